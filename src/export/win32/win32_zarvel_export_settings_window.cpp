// The Win32 settings window: a contents list of one level of the settings tree beside the
// settings panel of the selected nodes, with Back, Cancel and Export, "Close when complete",
// loading and saving of the top-level settings and context help. It is modal: its message loop
// runs inside ShowExportSettingsWindow on the calling thread.

#include "export/zarvel_export_settings_window.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_export_ui_tunneling.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_string.h"
#include "ui/win32/win32_zarvel_requester_window.h"
#include "ui/win32/win32_zarvel_window_utils.h"

#include <windows.h>

#include <commctrl.h>
#include <cstring>
#include <mutex>

namespace zarvel
{

namespace
{

const char MainClassName[] = "ZarvelRootSettingsWindowClass";
const char MainCaption[] = "Zarvel Export Settings";

// Identifiers under which the top-level settings keep the client width, client height and
// auto-close choice. ShowExportSettingsWindow reads them before it creates the window and writes
// them back when the window closes.
constexpr uint32_t MainWindowWidthIdentifier = 147;
constexpr uint32_t MainWindowHeightIdentifier = 148;
constexpr uint32_t AutoCloseIdentifier = 67;

// Menu commands and controls share one range of numbers, because MainProcedure switches on the low
// word of WM_COMMAND alone. A new value must differ from all of these.
enum CommandIdentifier : int
{
    LoadCommand = 101,
    SaveCommand = 102,
    BackControl = 201,
    ExportControl = 202,
    CancelControl = 203,
    AutoCloseControl = 204,
    ListControl = 205,
    LocationControl = 206,
};

// Each label serves three times: as the menu item's text, as the title of its file dialog and as
// the heading of its help popup.
const char LoadLabel[] = "Load top-level settings from file";
const char LoadHelp[] = "Selecting this command allows you to load a Zarvel exporter settings file (*.zes) into the "
                        "current scene, which will replace all your current settings with the settings from the file.";
const char SaveLabel[] = "Save top-level settings to file";
const char SaveHelp[] = "Selecting this command allows you to save the current top-level exporter settings to a "
                        "Zarvel export settings file (*.zes).";
const char FilterDescription[] = "Zarvel Exporter Settings Files (*.zes)";
const char SettingsExtension[] = "zes";

const char BackHelp[] =
    "Clicking on this button moves back up the settings hierarchy to the previous settings category listed to the "
    "right of the button.  Once you are at the top level of settings, this button is grayed out since you can go no "
    "further back.  The opposite of clicking on the back button is double-clicking on an item listed in the list "
    "window, which will go down that branch of the settings hierarchy where you can control the settings of its "
    "sub-items.";
const char LocationHelp[] = "This string describes your current location in the settings hierarchy.  It is "
                            "controlled by the Back button and the list window.";
const char CancelHelp[] = "Clicking on this button will cancel the settings changes you have made, and the export "
                          "process, and return you to the art tool as it was before you began exporting.";
const char ExportHelp[] =
    "Clicking on this button will save the settings changes you have made, and begin exporting the scene.  You will "
    "be presented with a progress window which will describe the state of the export process, and allow you to "
    "cancel mid-export at any time.";
const char AutoCloseHelp[] = "If this checkbox is checked, the export progress window will automatically close "
                             "itself when the export is complete.";

// The index is the column number used throughout: RefreshRow writes columns 1 to 3, CompareRows
// sorts by it and FindHelpAt indexes both arrays with it. The two arrays must keep the same order.
// The first caption is only a start value, since FillList replaces it at each level.
const char* const ColumnNames[4] = {"Item", "Included", "Locked Properties", "Sub-items"};
const char* const ColumnHelp[4] = {
    "This column shows the items at this level of the settings hierarchy.  To edit the settings of an item, select "
    "it.  To edit multiple items, select them all.  To edit sub-items of an item, double-click on the item.",
    "This column shows at-a-glance the included status of each contents item.  If it reads \"yes\", then the item "
    "will be included in the export.  If it reads \"name only\", the item will be included by reference, but its "
    "data will not be embedded in the file.  If it is blank, the item will not be in the file (or it is not an item "
    "that can be included).  To change the inclusion state, select the item, and click on the various include "
    "option checkboxes in the settings window.",
    "This column shows at-a-glance how many properties of a particular item have their \"Lock\" buttons depressed.",
    "This column shows how many sub-items this item has.  If this number is not zero, then you can double-click on "
    "the item to modify settings for it's sub-items directly.",
};
const char ContentsName[] = "Contents List";
const char ContentsHelp[] =
    "This window lists all the items at the current hierarchy level that have settings.  You can move down the "
    "hierarchy by double-clicking on one of the items in this list, or move up the hierarchy by clicking on the Back "
    "button above the list.  The contents location string next to the Back button always shows your current "
    "location in the hierarchy.";
const char DividerName[] = "Contents / Settings divider bar";
const char DividerHelp[] =
    "This divider separates the contents list window from the settings window.  By clicking and dragging this bar, "
    "you can change the relative sizes of the contents list and the settings list to suit your tastes.";
const char EmptyPanelText[] =
    "Select an item from the contents window on the left and its properties will appear here.  If you select "
    "multiple items, only their common properties will be shown.\r\n\r\nDouble-clicking on an item in the contents "
    "window will bring up a list of its sub-items if it has any.  Use the 'Back' button to move up from a sub-item "
    "list.";

// The file name the Load and Save dialogs start with, kept for the rest of the process; exports
// on several threads share it.
constexpr uint32_t FileNameSize = 512;
// Held only while the name is copied in or out, not while a dialog is open.
std::mutex FileNameLock;
char LastFileName[FileNameSize] = "settings.zes";

// The main window's layout, in pixels.
constexpr int32_t Margin = 8;
constexpr int32_t TopBarHeight = 26;
constexpr int32_t ButtonWidth = 80;
constexpr int32_t ButtonHeight = 26;
constexpr int32_t DividerWidth = 6;
constexpr int32_t AutoCloseWidth = 180;

// Posted once for any number of selection changes of the list: the panel is rebuilt when it
// arrives (sent, it applies a pending change at once).
constexpr UINT SelectionChangedMessage = WM_APP + 2;

// The main window's styles; its size setting is of the client area.
constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
// Puts the question mark button in the caption. A click made with it arrives as WM_HELP with the
// mouse position, which OnHelp handles.
constexpr DWORD MainExtendedStyle = WS_EX_CONTEXTHELP;

// Open keeps RunMessageLoop going, and either other value ends it. Handlers finish the window by
// setting the result, not by destroying it.
enum class WindowResult
{
    Open = 0,
    Export = 1,
    Cancel = 2,
};

// The state of one window. It lives on the stack of ShowExportSettingsWindow and is reached from
// the window procedure through the window's user data. It is cleared with memset, so its members
// must stay plain data without constructors.
struct SettingsWindow
{
    // Set during WM_NCCREATE, before CreateWindowExA returns, and null again after WM_DESTROY. A
    // null value after the message loop means the window is already gone.
    HWND Window;
    HWND Parent;
    WindowResult Result;
    // Holds the requester the panel shows and is reset at each rebuild, so nothing allocated here
    // may be kept beyond the next change of selection.
    MemoryArena* PanelArena;
    // A private copy reduced to what the selected nodes share. Null while the panel is only the
    // explanatory text.
    Requester* PanelRequester;
    bool Dragging;
    float Split; // the list's share of the width
    // True while FillList replaces the rows, so the change notifications this causes do not start
    // panel rebuilds.
    bool Filling;
    bool PanelPending; // a SelectionChangedMessage is on its way
    HWND List;
    HWND Panel;
    HWND Back;
    HWND Location;
    HWND Cancel;
    HWND Export;
    HWND AutoClose;
    // The tree that Load and Save work on, whichever level is being shown.
    SettingsNode* Root;
    // The node whose children are listed. Back moves it to its parent, and at the root, which has
    // none, Back is disabled.
    SettingsNode* Current;
};

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
// MainProcedure then leaves the message to the system.
SettingsWindow* WindowOf(HWND Window)
{
    return reinterpret_cast<SettingsWindow*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
}

// The client rectangles of the list, the divider and the panel.
void GetAreas(const SettingsWindow& State, RECT* ListArea, RECT* DividerArea, RECT* PanelArea)
{
    RECT Client;
    GetClientRect(State.Window, &Client);
    // Example with a client area of 800 by 600 and a split of 0.5: Top is 42 and Bottom 558, Room
    // is 800 - 16 - 6 = 778 and the list is 389 wide. The list spans 8 to 397, the divider 397 to
    // 403 and the panel 403 to 792.
    const int32_t Top = Margin + TopBarHeight + Margin;
    const int32_t Bottom = Client.bottom - Margin - ButtonHeight - Margin;
    const int32_t Room = Client.right - 2 * Margin - DividerWidth;
    // The split shares out only the width left after margins and divider. In a window too narrow
    // for those the list gets width 0, and the panel's right edge is likewise kept from falling
    // left of its left edge.
    const int32_t ListWidth = Room > 0 ? static_cast<int32_t>(static_cast<float>(Room) * State.Split) : 0;
    *ListArea = {Margin, Top, Margin + ListWidth, Bottom};
    *DividerArea = {ListArea->right, Top, ListArea->right + DividerWidth, Bottom};
    *PanelArea = {DividerArea->right, Top, Client.right - Margin > DividerArea->right ? Client.right - Margin
                                                                                      : DividerArea->right,
                  Bottom};
}

// Skips a control that does not exist. The panel has none until the first RebuildPanel, and its
// creation may fail.
void MoveTo(HWND Control, const RECT& Area)
{
    if (Control != nullptr)
    {
        MoveWindow(Control, Area.left, Area.top, Area.right - Area.left, Area.bottom - Area.top, TRUE);
    }
}

// Places every control from the current client size and split. It must run after either changes,
// because MakeChild gives the controls only a provisional position and size.
void LayoutWindow(const SettingsWindow& State)
{
    RECT Client;
    GetClientRect(State.Window, &Client);
    MoveTo(State.Back, {Margin, Margin, Margin + ButtonWidth, Margin + TopBarHeight});
    MoveTo(State.Location, {2 * Margin + ButtonWidth, Margin + 4, Client.right - Margin, Margin + TopBarHeight});
    RECT ListArea;
    RECT DividerArea;
    RECT PanelArea;
    GetAreas(State, &ListArea, &DividerArea, &PanelArea);
    MoveTo(State.List, ListArea);
    MoveTo(State.Panel, PanelArea);
    const int32_t ButtonTop = Client.bottom - Margin - ButtonHeight;
    MoveTo(State.AutoClose, {Margin, ButtonTop, Margin + AutoCloseWidth, ButtonTop + ButtonHeight});
    MoveTo(State.Export, {Client.right - Margin - ButtonWidth, ButtonTop, Client.right - Margin, ButtonTop + ButtonHeight});
    // Cancel sits one button and one margin left of Export. In a client area 800 wide Export spans
    // 712 to 792 and Cancel 624 to 704.
    MoveTo(State.Cancel, {Client.right - 2 * (Margin + ButtonWidth), ButtonTop, Client.right - 2 * Margin - ButtonWidth,
                          ButtonTop + ButtonHeight});
    // The divider is no window of its own but a strip of the main window's background, so it has
    // to be repainted where it now lies.
    InvalidateRect(State.Window, &DividerArea, TRUE);
}

// Takes the node from the row's own data, not from its position among the children, so it stays
// right after the list has been sorted. Null when the list has no such row.
SettingsNode* NodeOfRow(const SettingsWindow& State, int Row)
{
    LVITEMA Item;
    std::memset(&Item, 0, sizeof(Item));
    Item.mask = LVIF_PARAM;
    Item.iItem = Row;
    if (!SendMessageA(State.List, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Item)))
    {
        return nullptr;
    }
    return reinterpret_cast<SettingsNode*>(Item.lParam);
}

// The search starts below After, so -1 starts at the top. The result is -1 when no further row is
// selected, which ends the loops over the selection.
int NextSelectedRow(const SettingsWindow& State, int After)
{
    return static_cast<int>(SendMessageA(State.List, LVM_GETNEXTITEM, static_cast<WPARAM>(After), LVNI_SELECTED));
}

// Included data is tested first, since a node that is included without its data must read
// differently from one with it.
const char* IncludedText(const SettingsNode* Node)
{
    if (IsDataIncluded(Node))
    {
        return "yes";
    }
    return IsIncluded(Node) ? "name only" : "";
}

void SetRowText(const SettingsWindow& State, int Row, int Column, const char* Text)
{
    LVITEMA Item;
    std::memset(&Item, 0, sizeof(Item));
    Item.iSubItem = Column;
    // The structure wants a pointer to writable text, but setting an item only reads it.
    Item.pszText = const_cast<char*>(Text);
    SendMessageA(State.List, LVM_SETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
}

// The counted columns of a row, from its node.
void RefreshRow(const SettingsWindow& State, int Row)
{
    const SettingsNode* Node = NodeOfRow(State, Row);
    if (Node == nullptr)
    {
        return;
    }
    // One buffer serves both counts, because the list keeps its own copy of each text.
    char Number[16];
    SetRowText(State, Row, 1, IncludedText(Node));
    FormatText(sizeof(Number), Number, "%d", CountLockedItems(Node));
    SetRowText(State, Row, 2, Number);
    FormatText(sizeof(Number), Number, "%d", CountChildNodes(Node));
    SetRowText(State, Row, 3, Number);
}

// Appends Text at *At, leaving room for the terminator before End.
void AppendText(char** At, char* End, const char* Text)
{
    // The loop stops while one byte is still free. With 4 bytes "abcdef" becomes "abc" and its
    // terminator. *At is left on that terminator, so the next call carries on from there, and a
    // full buffer simply takes no more.
    for (const char* From = Text != nullptr ? Text : ""; *From != '\0' && *At + 1 < End; ++From)
    {
        *(*At)++ = *From;
    }
    **At = '\0';
}

// Recurses up to the root before adding anything, so the names come out from the top down: a node
// "Meshes" under "Settings" gives "Settings\Meshes". A node without a name adds nothing but its
// separator.
void AppendNodePath(const SettingsNode* Node, char** At, char* End)
{
    if (Node->Parent != nullptr)
    {
        AppendNodePath(Node->Parent, At, End);
        AppendText(At, End, "\\");
    }
    AppendText(At, End, Node->Name);
}

// The panel edits a copy, so a change made there reaches the tree only through this callback. It
// is applied to each selected node, with Path passed on to say where the item is, and each row is
// then refreshed because its included text or lock count may have changed.
void OnPanelChange(void* Context, const RequesterItem* Item, uint32_t PathLength, const uint32_t* Path,
                   bool LockChanged)
{
    SettingsWindow& State = *static_cast<SettingsWindow*>(Context);
    for (int Row = NextSelectedRow(State, -1); Row >= 0; Row = NextSelectedRow(State, Row))
    {
        ApplyItemToTree(Item, NodeOfRow(State, Row), PathLength, Path, true, LockChanged);
        RefreshRow(State, Row);
    }
}

// Replaces the panel by one for the present selection. OnNotify has it run through a posted
// message, while FillList calls it directly.
void RebuildPanel(SettingsWindow& State)
{
    // Cleared first, so a message still on its way after a direct rebuild finds nothing pending
    // and does no second one.
    State.PanelPending = false;
    if (State.Panel != nullptr)
    {
        // The old window goes before the arena is reset, because it was created on a requester
        // that lives in that arena.
        DestroyWindow(State.Panel);
        State.Panel = nullptr;
    }
    State.PanelRequester = nullptr;
    ResetMemoryArena(State.PanelArena);
    RECT ListArea;
    RECT DividerArea;
    RECT PanelArea;
    GetAreas(State, &ListArea, &DividerArea, &PanelArea);
    const int32_t Width = PanelArea.right - PanelArea.left;
    const int32_t Height = PanelArea.bottom - PanelArea.top;
    const int First = NextSelectedRow(State, -1);
    if (First >= 0)
    {
        // Starts from a copy of the first selected node's requester, since the reduction below
        // would otherwise change the node's own settings.
        State.PanelRequester = CloneRequester(State.PanelArena, GetEffectiveRequester(NodeOfRow(State, First)), nullptr);
        for (int Row = NextSelectedRow(State, First); Row >= 0 && State.PanelRequester != nullptr;
             Row = NextSelectedRow(State, Row))
        {
            // Each further row narrows the copy again. With rows A, B and C selected, the copy of
            // A is compared with B, and what is left with C.
            KeepCommonItems(GetEffectiveRequester(NodeOfRow(State, Row)), State.PanelRequester);
        }
    }
    if (State.PanelRequester != nullptr)
    {
        State.Panel = CreateRequesterWindow(State.Window, State.PanelRequester, PanelArea.left, PanelArea.top, Width,
                                            Height, OnPanelChange, &State);
    }
    else
    {
        // Reached when nothing is selected and also when no copy could be made. The text control
        // then takes the panel's place in the layout.
        State.Panel = CreateWindowExA(0, "Static", EmptyPanelText, WS_CHILD | WS_VISIBLE | SS_LEFT, PanelArea.left,
                                      PanelArea.top, Width, Height, State.Window, nullptr, GetZarvelModule(), nullptr);
        if (State.Panel != nullptr)
        {
            SendMessageA(State.Panel, WM_SETFONT, reinterpret_cast<WPARAM>(GetSharedFont()), FALSE);
        }
    }
}

// Lists the children of State.Current and brings all that depends on the level up to date: the
// first column's title, the location text, the Back button and the panel.
void FillList(SettingsWindow& State)
{
    State.Filling = true;
    SendMessageA(State.List, LVM_DELETEALLITEMS, 0, 0);
    LVCOLUMNA Column;
    std::memset(&Column, 0, sizeof(Column));
    Column.mask = LVCF_TEXT;
    // The first column is headed by the node's name for its list of children, or by the node's own
    // name where it has none.
    const char* Title = State.Current->ChildListName != nullptr ? State.Current->ChildListName : State.Current->Name;
    Column.pszText = const_cast<char*>(Title != nullptr ? Title : "");
    SendMessageA(State.List, LVM_SETCOLUMNA, 0, reinterpret_cast<LPARAM>(&Column));
    int Row = 0;
    for (SettingsNode* Child = State.Current->FirstChild; Child != nullptr; Child = Child->NextSibling, ++Row)
    {
        LVITEMA Item;
        std::memset(&Item, 0, sizeof(Item));
        Item.mask = LVIF_TEXT | LVIF_PARAM;
        Item.iItem = Row;
        Item.pszText = const_cast<char*>(Child->Name != nullptr ? Child->Name : "");
        // The row carries its node, which is how NodeOfRow and CompareRows get back to the tree.
        // The nodes must therefore outlive the rows.
        Item.lParam = reinterpret_cast<LPARAM>(Child);
        // The list answers with the index it gave the row, or -1 on failure. The other columns are
        // filled at that index, and a row that was not inserted is passed over.
        const int Inserted = static_cast<int>(SendMessageA(State.List, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Item)));
        if (Inserted >= 0)
        {
            RefreshRow(State, Inserted);
        }
    }
    State.Filling = false;
    // A path that does not fit is cut to 1023 characters by AppendText.
    char Location[1024];
    char* At = Location;
    Location[0] = '\0';
    AppendNodePath(State.Current, &At, Location + sizeof(Location));
    SetWindowTextA(State.Location, Location);
    EnableWindow(State.Back, State.Current->Parent != nullptr ? TRUE : FALSE);
    // Called directly because the notifications were ignored during the refill. The new rows start
    // unselected, so this shows the explanatory text.
    RebuildPanel(State);
}

// Goes to another level, down from the list or up with Back. A null node leaves the window as it
// is.
void MakeCurrent(SettingsWindow& State, SettingsNode* Node)
{
    if (Node != nullptr)
    {
        State.Current = Node;
        FillList(State);
    }
}

// Case-blind order of two names (null as empty).
int CompareNames(const char* A, const char* B)
{
    const char* Left = A != nullptr ? A : "";
    const char* Right = B != nullptr ? B : "";
    for (;; ++Left, ++Right)
    {
        // Compared as unsigned, so characters above 127 sort after the ASCII ones whether or not
        // char is signed.
        const unsigned char L = static_cast<unsigned char>(ToLower(*Left));
        const unsigned char R = static_cast<unsigned char>(ToLower(*Right));
        // The terminator is the lowest value, so a name sorts before a longer one it begins:
        // "mesh" comes before "Mesh01". When both names end together the result is 0.
        if (L != R || L == '\0')
        {
            return L < R ? -1 : (L > R ? 1 : 0);
        }
    }
}

// Puts the larger number first. Comparing instead of subtracting cannot overflow.
int Descending(int32_t A, int32_t B)
{
    return A > B ? -1 : (A < B ? 1 : 0);
}

// Called by the list for LVM_SORTITEMS with the data of two rows, which are their nodes, and the
// number of the clicked column. Names sort upwards and the other columns downwards.
int CALLBACK CompareRows(LPARAM First, LPARAM Second, LPARAM Column)
{
    const auto* A = reinterpret_cast<const SettingsNode*>(First);
    const auto* B = reinterpret_cast<const SettingsNode*>(Second);
    switch (Column)
    {
    case 0:
        return CompareNames(A->Name, B->Name);
    case 1:
        // The two answers are added up: 2 for a node included with its data, 1 for one included by
        // name only and 0 for one left out. Rows reading "yes" therefore come first and blank ones
        // last.
        return Descending(static_cast<int32_t>(IsIncluded(A)) + static_cast<int32_t>(IsDataIncluded(A)),
                          static_cast<int32_t>(IsIncluded(B)) + static_cast<int32_t>(IsDataIncluded(B)));
    case 2:
        return Descending(CountLockedItems(A), CountLockedItems(B));
    default:
        return Descending(CountChildNodes(A), CountChildNodes(B));
    }
}

// The Load or Save dialog, starting at the name last chosen in this process and keeping the
// new choice; false when the user cancelled or the dialog failed.
bool ChooseSettingsFile(HWND Owner, bool Save, char (&Name)[FileNameSize])
{
    {
        const std::lock_guard<std::mutex> Hold(FileNameLock);
        std::memcpy(Name, LastFileName, FileNameSize);
    }
    // The lock is free while the dialog is open, so an export on another thread need not wait for
    // this user's choice. If two choose at once, the later choice is the one kept.
    const bool Chosen =
        Save ? ChooseFileToSave(Owner, SaveLabel, FileNameSize, Name, FilterDescription, SettingsExtension)
             : ChooseFileToOpen(Owner, LoadLabel, FileNameSize, Name, FilterDescription, SettingsExtension);
    if (!Chosen)
    {
        return false;
    }
    // Makes sure the name ends inside the buffer before it is shared with later dialogs.
    Name[FileNameSize - 1] = '\0';
    const std::lock_guard<std::mutex> Hold(FileNameLock);
    std::memcpy(LastFileName, Name, FileNameSize);
    return true;
}

// Cancelling the dialog leaves both the tree and the list untouched.
void LoadSettings(SettingsWindow& State)
{
    char Name[FileNameSize];
    if (!ChooseSettingsFile(State.Window, false, Name))
    {
        return;
    }
    // A load that fails part-way may have changed the tree: the list is refilled either way.
    if (!LoadSettingsFile(State.Root, Name))
    {
        FatalErrorBox(State.Window, "Unable to read settings file");
    }
    // The refill also drops the selection and rebuilds the panel, which would otherwise go on
    // showing a copy of the values from before the load.
    FillList(State);
}

// Saves from the root whatever level is listed. The file is written only after a choice was made,
// so cancelling shows no error.
void SaveSettings(SettingsWindow& State)
{
    char Name[FileNameSize];
    if (ChooseSettingsFile(State.Window, true, Name) && !SaveSettingsFile(State.Root, Name))
    {
        FatalErrorBox(State.Window, "Unable to write settings file");
    }
}

// Takes screen coordinates. A control that is missing or hidden contains no point, so it gives no
// help.
bool Contains(HWND Control, POINT ScreenPoint)
{
    RECT Bounds;
    return Control != nullptr && IsWindowVisible(Control) && GetWindowRect(Control, &Bounds) &&
           PtInRect(&Bounds, ScreenPoint);
}

// The name and help of what is at ScreenPoint; false when there is none.
bool FindHelpAt(const SettingsWindow& State, POINT ScreenPoint, const char** Name, const char** Text)
{
    if (Contains(State.List, ScreenPoint))
    {
        // The header is a child lying inside the list, so it is tested before the rows. Otherwise
        // the list's own help would answer for the column titles.
        HWND Header = reinterpret_cast<HWND>(SendMessageA(State.List, LVM_GETHEADER, 0, 0));
        if (Contains(Header, ScreenPoint))
        {
            HDHITTESTINFO Hit;
            std::memset(&Hit, 0, sizeof(Hit));
            Hit.pt = ScreenPoint;
            ScreenToClient(Header, &Hit.pt);
            // The hit test is negative when the point is on no column, for example right of the
            // last one. The search then goes on with the list itself.
            const LRESULT Column = SendMessageA(Header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit));
            if (Column >= 0 && Column < 4)
            {
                *Name = ColumnNames[Column];
                *Text = ColumnHelp[Column];
                return true;
            }
        }
        LVHITTESTINFO Hit;
        std::memset(&Hit, 0, sizeof(Hit));
        Hit.pt = ScreenPoint;
        ScreenToClient(State.List, &Hit.pt);
        const int Row = static_cast<int>(SendMessageA(State.List, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit)));
        // A row is described by its node's own settings. The empty area below the rows, or a node
        // without a requester, falls back to the help for the whole list.
        const Requester* Settings = Row >= 0 ? GetEffectiveRequester(NodeOfRow(State, Row)) : nullptr;
        if (Settings != nullptr)
        {
            *Name = Settings->Name;
            *Text = Settings->Description;
            return true;
        }
        *Name = ContentsName;
        *Text = ContentsHelp;
        return true;
    }
    // Only a real settings panel is asked. The explanatory text has no requester and no help of
    // its own.
    if (State.PanelRequester != nullptr && Contains(State.Panel, ScreenPoint))
    {
        return GetRequesterHelpAt(State.Panel, ScreenPoint, Name, Text);
    }
    RECT ListArea;
    RECT DividerArea;
    RECT PanelArea;
    GetAreas(State, &ListArea, &DividerArea, &PanelArea);
    POINT ClientPoint = ScreenPoint;
    // The divider has no window to test, so its area is computed and the point brought into client
    // coordinates to match.
    ScreenToClient(State.Window, &ClientPoint);
    if (PtInRect(&DividerArea, ClientPoint))
    {
        *Name = DividerName;
        *Text = DividerHelp;
        return true;
    }
    // The list and panel are missing here because they were dealt with above. The name is checked
    // first, since a control without one has nothing to show.
    const HWND Controls[] = {State.Back, State.Location, State.Cancel, State.Export, State.AutoClose};
    for (HWND Control : Controls)
    {
        if (Contains(Control, ScreenPoint) && GetControlHelpName(Control) != nullptr)
        {
            *Name = GetControlHelpName(Control);
            *Text = GetControlHelpText(Control);
            return true;
        }
    }
    return false;
}

// Shared by F1 and WM_HELP. Where nothing has help, no popup appears.
void ShowHelpAt(const SettingsWindow& State, POINT ScreenPoint)
{
    const char* Name = nullptr;
    const char* Text = nullptr;
    if (FindHelpAt(State, ScreenPoint, &Name, &Text))
    {
        ShowPopupHelp(State.Window, ScreenPoint, Name, Text);
    }
}

void OnHelp(const SettingsWindow& State, const HELPINFO& Help)
{
    // A menu item is known by its identifier, not by its place on the screen. Items other than
    // Load and Save show nothing.
    if (Help.iContextType == HELPINFO_MENUITEM)
    {
        if (Help.iCtrlId == LoadCommand || Help.iCtrlId == SaveCommand)
        {
            const bool Load = Help.iCtrlId == LoadCommand;
            ShowPopupHelp(State.Window, Help.MousePos, Load ? LoadLabel : SaveLabel, Load ? LoadHelp : SaveHelp);
        }
        return;
    }
    // Goes by the mouse position and not by the control named in the request, so columns, rows and
    // the divider can each have help of their own.
    ShowHelpAt(State, Help.MousePos);
}

// Creates a visible child at a provisional place and size, which LayoutWindow corrects. Help
// attached here is taken off again in WM_DESTROY. Null when the control cannot be created.
HWND MakeChild(HWND Window, const char* Class, const char* Text, DWORD Style, int Identifier, const char* HelpName,
               const char* Help, DWORD ExtendedStyle = 0)
{
    // For a child window the menu argument carries the control's identifier, which WM_COMMAND
    // later reports.
    HWND Control = CreateWindowExA(ExtendedStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 10, 10, Window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(Identifier)), GetZarvelModule(),
                                   nullptr);
    if (Control != nullptr && HelpName != nullptr)
    {
        SetControlHelp(Control, HelpName, Help);
    }
    return Control;
}

// Runs inside WM_CREATE. A false result becomes -1 there, which makes the system destroy the
// window and CreateWindowExA return null, so the window does not open with controls missing. The
// panel is not made here but by the first FillList.
bool CreateControls(SettingsWindow& State)
{
    HWND Window = State.Window;
    State.List = MakeChild(Window, WC_LISTVIEWA, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, ListControl,
                           ContentsName, ContentsHelp, WS_EX_CLIENTEDGE);
    State.Back = MakeChild(Window, "Button", "Back", WS_TABSTOP | BS_PUSHBUTTON, BackControl, "Back", BackHelp);
    State.Location = MakeChild(Window, "Static", "", SS_LEFT | SS_NOPREFIX, LocationControl, "Settings location",
                               LocationHelp);
    State.Cancel = MakeChild(Window, "Button", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, CancelControl, "Cancel",
                             CancelHelp);
    State.Export = MakeChild(Window, "Button", "Export", WS_TABSTOP | BS_DEFPUSHBUTTON, ExportControl, "Export",
                             ExportHelp);
    State.AutoClose = MakeChild(Window, "Button", "Close when complete", WS_TABSTOP | BS_AUTOCHECKBOX,
                                AutoCloseControl, "Close when complete", AutoCloseHelp);
    if (State.List == nullptr || State.Back == nullptr || State.Location == nullptr || State.Cancel == nullptr ||
        State.Export == nullptr || State.AutoClose == nullptr)
    {
        return false;
    }
    SendMessageA(State.List, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int Index = 0; Index < 4; ++Index)
    {
        LVCOLUMNA Column;
        std::memset(&Column, 0, sizeof(Column));
        Column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        Column.fmt = Index == 0 ? LVCFMT_LEFT : LVCFMT_CENTER;
        Column.cx = Index == 0 ? 125 : 50;
        Column.pszText = const_cast<char*>(ColumnNames[Index]);
        Column.iSubItem = Index;
        SendMessageA(State.List, LVM_INSERTCOLUMNA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Column));
    }
    // Reaches only the children that exist by now, so it must follow their creation. The text
    // panel made later is given its font in RebuildPanel.
    SetFontOfChildren(Window, GetSharedFont());
    return true;
}

void OnNotify(SettingsWindow& State, const NMHDR& Header)
{
    // Codes such as a double click can come from other controls too, and only those of the list
    // have a meaning here.
    if (Header.hwndFrom != State.List)
    {
        return;
    }
    switch (Header.code)
    {
    case LVN_ITEMCHANGED:
    {
        // The notification structures begin with the header, so the code decides which larger type
        // may be read.
        const auto& Change = reinterpret_cast<const NMLISTVIEW&>(Header);
        if (!State.Filling && (Change.uChanged & LVIF_STATE) != 0 &&
            ((Change.uNewState ^ Change.uOldState) & LVIS_SELECTED) != 0 && !State.PanelPending)
        {
            // One rebuild for a whole run of changes (a shift-click reports every row).
            State.PanelPending = PostMessageA(State.Window, SelectionChangedMessage, 0, 0) != FALSE;
            // If the message cannot be posted, nothing would ever rebuild the panel, so it is done
            // at once.
            if (!State.PanelPending)
            {
                RebuildPanel(State);
            }
        }
        break;
    }
    case NM_DBLCLK:
    {
        const auto& Activation = reinterpret_cast<const NMITEMACTIVATE&>(Header);
        // The item is -1 when the double click landed beside the rows.
        SettingsNode* Node = Activation.iItem >= 0 ? NodeOfRow(State, Activation.iItem) : nullptr;
        // A node without children is not opened, as its list would be empty.
        if (Node != nullptr && Node->FirstChild != nullptr)
        {
            MakeCurrent(State, Node);
        }
        break;
    }
    case LVN_KEYDOWN:
    {
        const auto& Key = reinterpret_cast<const NMLVKEYDOWN&>(Header);
        const int First = NextSelectedRow(State, -1);
        // Return goes into the first selected row only, even when several are selected.
        if (Key.wVKey == VK_RETURN && First >= 0)
        {
            MakeCurrent(State, NodeOfRow(State, First));
        }
        break;
    }
    case LVN_COLUMNCLICK:
    {
        const auto& Click = reinterpret_cast<const NMLISTVIEW&>(Header);
        // The column number is handed through to CompareRows as its third argument. Only the rows
        // change places, while the tree and the data of each row stay as they are.
        SendMessageA(State.List, LVM_SORTITEMS, static_cast<WPARAM>(Click.iSubItem),
                     reinterpret_cast<LPARAM>(&CompareRows));
        break;
    }
    default:
        break;
    }
}

// Takes client coordinates, as GetAreas gives them. PtInRect leaves out the right and bottom
// edges, so the panel's first pixel does not count as divider.
bool OverDivider(const SettingsWindow& State, int32_t X, int32_t Y)
{
    RECT ListArea;
    RECT DividerArea;
    RECT PanelArea;
    GetAreas(State, &ListArea, &DividerArea, &PanelArea);
    const POINT Point = {X, Y};
    return PtInRect(&DividerArea, Point) != 0;
}

// The window procedure. It leaves the state in place until the window is gone, and reports the
// user's decision through State->Result alone.
LRESULT CALLBACK MainProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE)
    {
        auto* Create = reinterpret_cast<CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
        // Stored now because WM_CREATE, which creates the controls on this window, comes before
        // CreateWindowExA returns the handle.
        static_cast<SettingsWindow*>(Create->lpCreateParams)->Window = Window;
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
    SettingsWindow* State = WindowOf(Window);
    // Some messages arrive before WM_NCCREATE, WM_GETMINMAXINFO among them, when there is no state
    // to work with yet.
    if (State == nullptr)
    {
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
    switch (Message)
    {
    case WM_CREATE:
        return CreateControls(*State) ? 0 : -1;
    case WM_SIZE:
        LayoutWindow(*State);
        return 0;
    case WM_GETMINMAXINFO:
    {
        auto* Limits = reinterpret_cast<MINMAXINFO*>(LParam);
        // These limits are for the whole window with its frame, unlike the stored size, which is
        // the client area's.
        Limits->ptMinTrackSize.x = 600;
        Limits->ptMinTrackSize.y = 300;
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(WParam))
        {
        case ExportControl:
            // Only the result is set. The loop ends after this message, and
            // ShowExportSettingsWindow still has to read the size and the checkbox before it
            // destroys the window.
            State->Result = WindowResult::Export;
            break;
        case CancelControl:
            State->Result = WindowResult::Cancel;
            break;
        case BackControl:
            if (State->Current->Parent != nullptr)
            {
                MakeCurrent(*State, State->Current->Parent);
            }
            break;
        case LoadCommand:
            LoadSettings(*State);
            break;
        case SaveCommand:
            SaveSettings(*State);
            break;
        default:
            break;
        }
        return 0;
    case WM_NOTIFY:
        OnNotify(*State, *reinterpret_cast<const NMHDR*>(LParam));
        return 0;
    case WM_HELP:
        OnHelp(*State, *reinterpret_cast<const HELPINFO*>(LParam));
        return TRUE;
    case WM_SETCURSOR:
        // Only the main window's own client area is handled, so the child controls keep their own
        // cursors.
        if (reinterpret_cast<HWND>(WParam) == Window && LOWORD(LParam) == HTCLIENT)
        {
            POINT Point;
            GetCursorPos(&Point);
            ScreenToClient(Window, &Point);
            if (State->Dragging || OverDivider(*State, Point.x, Point.y))
            {
                SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32644))); // IDC_SIZEWE
                return TRUE;
            }
        }
        return DefWindowProcA(Window, Message, WParam, LParam);
    case WM_LBUTTONDOWN:
        // The halves are cast to short because client coordinates can be negative.
        if (OverDivider(*State, static_cast<short>(LOWORD(LParam)), static_cast<short>(HIWORD(LParam))))
        {
            State->Dragging = true;
            // With the capture the drag goes on receiving moves when the pointer leaves the narrow
            // divider or the window itself.
            SetCapture(Window);
        }
        return 0;
    case WM_MOUSEMOVE:
        // Only moves with the button held drag: the system also reports moves of its own
        // (when the capture changes) without it.
        if (State->Dragging && (WParam & MK_LBUTTON) != 0)
        {
            RECT Client;
            GetClientRect(Window, &Client);
            const float X = static_cast<float>(static_cast<short>(LOWORD(LParam)));
            // The pointer's place becomes a share of the client width: 200 of 800 gives 0.25.
            // Keeping a share and not a width lets the list and panel scale together when the
            // window is resized.
            float Share = Client.right > 0 ? X / static_cast<float>(Client.right) : 0.5f;
            // While captured the pointer may be left or right of the window, which would give a
            // share below 0 or above 1.
            Share = Share < 0.0f ? 0.0f : (Share > 1.0f ? 1.0f : Share);
            State->Split = Share;
            LayoutWindow(*State);
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (State->Dragging)
        {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back to this
            // procedure. That nested message then finds no drag to end.
            State->Dragging = false;
            // On WM_CAPTURECHANGED the capture has already gone elsewhere and must not be released
            // again.
            if (Message == WM_LBUTTONUP)
            {
                ReleaseCapture();
            }
        }
        return 0;
    case WM_PRINT:
        // The frame and background by the system, then every control into the same target.
        return PrintWindowAndChildren(Window, reinterpret_cast<HDC>(WParam), LParam);
    case SelectionChangedMessage:
        // A rebuild done in the meantime, such as by FillList, has already cleared the flag, and
        // the message is then out of date.
        if (State->PanelPending)
        {
            RebuildPanel(*State);
        }
        return 0;
    case WM_CLOSE:
        // Not passed on to the system, which would destroy the window before its size and checkbox
        // were read.
        State->Result = WindowResult::Cancel;
        return 0;
    case WM_DESTROY:
        // Also when the owner goes first: the modal loop must end, and nothing may read the
        // controls afterwards.
        for (HWND Child = GetWindow(Window, GW_CHILD); Child != nullptr; Child = GetWindow(Child, GW_HWNDNEXT))
        {
            // The children still exist at this point, as a parent gets WM_DESTROY before they do.
            RemoveControlHelp(Child);
        }
        // A result still open means the window is being destroyed from outside. After Export or
        // Cancel the result must be kept, because ShowExportSettingsWindow returns it after
        // destroying the window.
        if (State->Result == WindowResult::Open)
        {
            State->Result = WindowResult::Cancel;
            PostMessageA(nullptr, WM_NULL, 0, 0); // wakes the modal loop
        }
        // Tells ShowExportSettingsWindow not to read from the window or destroy it a second time.
        State->Window = nullptr;
        State->Panel = nullptr;
        return 0;
    case WM_NCDESTROY:
        // The state belongs to a stack frame that ends soon, so the window lets go of it with its
        // last message.
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        return DefWindowProcA(Window, Message, WParam, LParam);
    default:
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
}

// Returns the menu bar, or null with nothing left allocated. Once the window is created with the
// bar, the window destroys it.
HMENU MakeMenu()
{
    HMENU Bar = CreateMenu();
    HMENU Files = CreatePopupMenu();
    // Either menu may fail alone, so the one that was created has to be released.
    if (Bar == nullptr || Files == nullptr)
    {
        if (Bar != nullptr)
        {
            DestroyMenu(Bar);
        }
        if (Files != nullptr)
        {
            DestroyMenu(Files);
        }
        return nullptr;
    }
    AppendMenuA(Files, MF_STRING, LoadCommand, LoadLabel);
    AppendMenuA(Files, MF_STRING, SaveCommand, SaveLabel);
    // From here the bar owns the popup, and destroying the bar destroys both.
    AppendMenuA(Bar, MF_POPUP, reinterpret_cast<UINT_PTR>(Files), "Files");
    return Bar;
}

// Runs until a handler sets a result. It serves every window of the thread, so the application's
// other windows go on painting while this one is open.
void RunMessageLoop(SettingsWindow& State)
{
    while (State.Result == WindowResult::Open)
    {
        MSG Message;
        // No window is given as a filter. The wake-up message from WM_DESTROY belongs to no window
        // and would be missed otherwise.
        const BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
        // The value is 0 for WM_QUIT and -1 for an error. Both end the window as cancelled, but
        // only a quit is posted again.
        if (Got <= 0)
        {
            if (Got == 0)
            {
                PostQuitMessage(static_cast<int>(Message.wParam)); // for the loop further out
            }
            State.Result = WindowResult::Cancel;
            break;
        }
        // F1 asks for help on what is under the pointer, wherever the focus is.
        if (Message.message == WM_KEYDOWN && Message.wParam == VK_F1 &&
            (Message.hwnd == State.Window || IsChild(State.Window, Message.hwnd)))
        {
            POINT Pointer;
            GetCursorPos(&Pointer);
            ShowHelpAt(State, Pointer);
            // The key is not passed on, so the control with the focus does not answer F1 as well.
            continue;
        }
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
}

} // namespace

// Opens the window, runs it to its end and returns true only when Export was chosen. Cancelling,
// closing and a failure to open all give false. The size and the auto-close choice are stored
// after a cancel too, provided the window still exists.
bool ShowExportSettingsWindow(StringTable*, ToolNodeGraph*, const ToolInterface&, MemoryArena*, SettingsNode* Settings,
                              WindowHandle Parent, bool* AutoClose)
{
    if (AutoClose != nullptr)
    {
        *AutoClose = false;
    }
    // The caller must allow platform windows. A null PlatformParent inside Parent is accepted: the
    // window then has no owner and is centred on the screen.
    if (Parent == nullptr || !Parent->PlatformWindows || Settings == nullptr)
    {
        return false;
    }
    INITCOMMONCONTROLSEX Controls = {sizeof(Controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Controls);
    if (!RegisterZarvelWindowClass(MainClassName, MainProcedure, GetSysColorBrush(COLOR_BTNFACE), true))
    {
        return false;
    }
    SettingsWindow State;
    // Clears the control handles and flags, which the layout and the window procedure test before
    // the controls exist.
    std::memset(&State, 0, sizeof(State));
    State.Parent = static_cast<HWND>(Parent->PlatformParent);
    State.Result = WindowResult::Open;
    State.Split = 0.5f;
    State.Root = Settings;
    State.Current = Settings;
    State.PanelArena = CreateMemoryArena();
    if (State.PanelArena == nullptr)
    {
        return false;
    }
    if (State.Parent != nullptr)
    {
        // Disabling the owner is what makes the window modal. Each way out from here has to enable
        // it again.
        EnableWindow(State.Parent, FALSE);
    }
    const bool InitialAutoClose = GetSettingBool(Settings, AutoCloseIdentifier);
    const int32_t Width = GetSettingInteger(Settings, MainWindowWidthIdentifier);
    const int32_t Height = GetSettingInteger(Settings, MainWindowHeightIdentifier);
    RECT Over = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (State.Parent != nullptr)
    {
        GetWindowRect(State.Parent, &Over);
    }
    // The stored size is the client area's (what is stored on closing): the frame, caption and
    // menu bar are added around it.
    const DWORD Style = MainStyle | (State.Parent != nullptr ? WS_POPUP : 0);
    RECT Outer = {0, 0, Width, Height};
    // TRUE makes room for the menu bar, which the client area does not include.
    AdjustWindowRectEx(&Outer, Style, TRUE, MainExtendedStyle);
    const int32_t OuterWidth = Outer.right - Outer.left;
    const int32_t OuterHeight = Outer.bottom - Outer.top;
    // Half the spare room goes on each side. An owner from 100 to 900 and a window 600 wide give
    // 100 + (800 - 600) / 2 = 200.
    const int32_t X = Over.left + (Over.right - Over.left - OuterWidth) / 2;
    const int32_t Y = Over.top + (Over.bottom - Over.top - OuterHeight) / 2;
    HMENU Menu = MakeMenu();
    HWND Window = Menu == nullptr ? nullptr
                                  : CreateWindowExA(MainExtendedStyle, MainClassName, MainCaption, Style, X, Y,
                                                    OuterWidth, OuterHeight, State.Parent, Menu, GetZarvelModule(),
                                                    &State);
    if (Window == nullptr)
    {
        if (Menu != nullptr)
        {
            DestroyMenu(Menu);
        }
        if (State.Parent != nullptr)
        {
            EnableWindow(State.Parent, TRUE);
        }
        DestroyMemoryArena(State.PanelArena);
        return false;
    }
    // Needs the controls made in WM_CREATE. It also creates the panel, so the layout that follows
    // can place all of them.
    FillList(State);
    SendMessageA(State.AutoClose, BM_SETCHECK, InitialAutoClose ? BST_CHECKED : BST_UNCHECKED, 0);
    LayoutWindow(State);
    ShowWindow(Window, SW_SHOW);
    UpdateWindow(Window);
    RunMessageLoop(State);

    // Gone already when its owner was destroyed: then nothing is read back and the settings
    // keep what they had.
    bool CloseWhenComplete = InitialAutoClose;
    if (State.Window != nullptr)
    {
        // Has to happen while the window still exists, which is why it comes before DestroyWindow.
        RECT Client;
        GetClientRect(Window, &Client);
        SetSettingInteger(Settings, MainWindowWidthIdentifier, Client.right - Client.left);
        SetSettingInteger(Settings, MainWindowHeightIdentifier, Client.bottom - Client.top);
        CloseWhenComplete = SendMessageA(State.AutoClose, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SetSettingInteger(Settings, AutoCloseIdentifier, CloseWhenComplete ? 1 : 0);
    }
    if (AutoClose != nullptr)
    {
        *AutoClose = CloseWhenComplete;
    }
    // The owner may itself have been destroyed while the loop ran.
    if (State.Parent != nullptr && IsWindow(State.Parent))
    {
        // Enabled before the window is destroyed, because the system would otherwise pass
        // activation to some other window.
        EnableWindow(State.Parent, TRUE);
    }
    if (State.Window != nullptr)
    {
        DestroyWindow(Window);
    }
    // Comes after the window's end, since the panel uses the requester stored in this arena.
    DestroyMemoryArena(State.PanelArena);
    return State.Result == WindowResult::Export;
}

} // namespace zarvel
