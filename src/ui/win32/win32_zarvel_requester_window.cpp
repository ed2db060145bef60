/*
 * Shows a tree of settings as a scrolling panel of Win32 controls, and help texts in a separate
 * pop-up. CreateRequesterWindow attaches a PanelState to the panel, and Relayout walks the
 * requester through LayoutRequester and LayoutItem, tying the controls it makes to their items by
 * bindings in the panel's arena. A user's change is written straight into the item, reported to
 * the owner's callback, and followed by UpdateRequesterWindow, which copies the items back into
 * the controls. A new width repeats the walk to move the controls, so both walks must ask for the
 * same controls in the same order. Bindings and paths live in the arena, so the controls go before
 * it is reset.
 */
#include "ui/win32/win32_zarvel_requester_window.h"

#include "rt/zarvel_format.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string.h"
#include "ui/win32/win32_zarvel_window_utils.h"

#include <commctrl.h>
#include <cstring>

namespace zarvel
{

namespace
{

const char PanelClassName[] = "ZarvelRequesterWindowClass";
const char PopupClassName[] = "ZarvelPopupHelpClass";
const char PopupCaption[] = "Zarvel Exporter Pop-up Help";

const char LockLabel[] = "Lock";
const char LockHelp[] =
    "When depressed, the lock buton makes sure this setting on this item can only be changed when directly "
    "modifying it.  If it is not depressed, the setting can be changed by changing the global properties for "
    "that item's type.  So, it is generally used for setting a special setting on a sub-item that you don't want "
    "to accidentally change when modifying the global properties for that item's type.";

// The window properties the panel's controls carry.
const char PanelStateProperty[] = "LayoutRequesterAtom";
// Holds a pointer into the panel's arena, so it must be taken off, or its control destroyed,
// before that arena is reset.
const char BindingProperty[] = "LayoutItemAtom";
const char ToolTipProperty[] = "LayoutToolTipAssociationAtom";
// Sent to the panel to lay it out again once a drop-down list's notification is over (the
// list itself is among the controls that go).
constexpr UINT RelayoutMessage = WM_APP + 1;

// The panel's layout measures, in pixels.
struct Scheme
{
    // Kept around the whole content, and also left below each group's frame.
    int32_t Margin = 6;
    int32_t RowHeight = 26;
    int32_t ControlHeight = 22;
    // With LockGap, the lock column takes 46 pixels before an item's label or check box starts.
    int32_t LockWidth = 40;
    int32_t LockGap = 6;
    // Added once per level of GetEnablingDepth, and once more for the sub-settings of a drop-down
    // list's choice.
    int32_t Indent = 16;
    int32_t SeparatorHeight = 10;
    int32_t GroupTop = 20;
    int32_t GroupSide = 8;
    int32_t GroupBottom = 8;
    // For a drop-down list the window height includes the opened list, so this is far more than
    // the row, which still takes only RowHeight.
    int32_t DropDownHeight = 200;
    // Counted twice in LayoutWidth: once for the label's half of a row and once for the value's.
    int32_t MinimumControlWidth = 60;
};
constexpr Scheme PanelScheme;

// A row has several controls bound to the same item; the role tells them apart. It also says which
// part of the item's Value may be used, since LayoutItem gives each value role to one kind of
// item.
enum ControlRole : uint32_t
{
    LabelRole,
    LockRole,
    CheckRole,
    EditRole,
    TrackRole,
    ComboRole,
    GroupRole,
};

// What one control of the panel shows, in the panel's arena.
struct ControlBinding
{
    uint32_t Order; // of the control among the panel's, as laid out
    uint32_t Role;
    RequesterItem* Item;   // null for a group
    Requester* Group;      // the framed requester of a group
    uint32_t PathLength;
    uint32_t* Path;
};

// One per panel, allocated by CreateRequesterWindow and freed by the panel's WM_NCDESTROY. It
// starts zeroed, apart from the fields set there.
struct PanelState
{
    // Not copied: the bindings point at its items and the panel writes into them, so the requester
    // must outlive the panel.
    Requester* Source;
    RequesterChangeFunction OnChange;
    void* Context;
    MemoryArena* Arena; // the bindings and paths of the current layout
    MemoryArena* Scratch; // the paths a move of the existing controls works out, dropped each time
    HWND ToolTip; // owned by nobody: the panel destroys it
    uint32_t ControlCount; // the controls of the current layout, in the order they were made
    HWND* Controls;        // in Arena
    // How far the content is scrolled down. A control's y in the panel is its layout y minus this,
    // so a change of it must go with a ScrollWindowEx of the children by the same distance.
    int32_t ScrollY;
    int32_t ContentHeight;
    // The client width of the last layout, before margins and the minimum are applied; -1 until
    // the first layout.
    int32_t LaidOutWidth;
    bool Updating;   // the panel itself is setting a control's text
    HWND Reporting;  // the edit box whose change is being reported
};

// Null while CreateWindowExA is still running, since the property is set only after it returns,
// and null again once WM_NCDESTROY has removed it.
PanelState* StateOf(HWND Panel)
{
    return static_cast<PanelState*>(GetPropA(Panel, PanelStateProperty));
}

// Null for a control whose binding could not be allocated, and for one whose properties were
// already removed; callers have to check.
ControlBinding* BindingOf(HWND Control)
{
    return static_cast<ControlBinding*>(GetPropA(Control, BindingProperty));
}

// Used both when an edit box loses the focus and when the panel is refreshed, so that a value
// reads the same either way.
void FormatNumber(char* Text, uint32_t Size, float Value)
{
    FormatText(Size, Text, "%f", static_cast<double>(Value));
}

// A layout either makes the controls (Move false) or, for the same requester at another width,
// moves the controls it made before, taken in the same order (Next counts them).
struct LayoutContext
{
    PanelState* State;
    HWND Panel;
    HFONT Font;
    // The panel's Arena when the controls are made, because the bindings keep the paths; its
    // Scratch on a move, where the paths are needed only during the walk.
    MemoryArena* Arena; // where the paths go
    bool Move;
    uint32_t* Next;
};

// Takes y in content coordinates and subtracts the scroll position itself. On a move the class,
// text and styles are ignored: the next recorded control is taken and only placed, sized and shown
// or hidden.
HWND MakeControl(const LayoutContext& Layout, const char* Class, const char* Text, DWORD Style, int32_t X, int32_t Y,
                 int32_t Width, int32_t Height, bool Visible, DWORD ExtendedStyle = 0)
{
    // Deep indents in a narrow group can use up the whole width and leave zero or less.
    if (Width < 1)
    {
        Width = 1;
    }
    if (Layout.Move)
    {
        PanelState& State = *Layout.State;
        // When the array of controls could not be allocated the count is 0, so a move leaves the
        // controls where they are.
        if (*Layout.Next >= State.ControlCount)
        {
            return nullptr;
        }
        HWND Existing = State.Controls[(*Layout.Next)++];
        // The slot is null when the control could not be made or bound, but it still uses up its
        // number so that those after it stay in step.
        if (Existing != nullptr)
        {
            // Visibility is set again too, as a drop-down choice's sub-settings are hidden unless
            // that choice is selected.
            SetWindowPos(Existing, nullptr, X, Y - State.ScrollY, Width, Height,
                         SWP_NOZORDER | SWP_NOACTIVATE | (Visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        }
        return Existing; // bound and filled already
    }
    HWND Control = CreateWindowExA(ExtendedStyle, Class, Text, WS_CHILD | Style | (Visible ? WS_VISIBLE : 0), X,
                                   Y - Layout.State->ScrollY, Width, Height, Layout.Panel, nullptr, GetZarvelModule(),
                                   nullptr);
    if (Control != nullptr)
    {
        SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Layout.Font), FALSE);
    }
    // Every control is counted, made or not, so that a move finds each in its place.
    ++*Layout.Next;
    return Control;
}

// Must directly follow the control's own MakeControl, because the order is taken from the counter
// that call has just raised. The path is stored by pointer, so the controls of one row share it.
// On a move it only returns the binding made earlier.
ControlBinding* Bind(const LayoutContext& Layout, HWND Control, uint32_t Role, RequesterItem* Item, Requester* Group,
                     uint32_t PathLength, const uint32_t* Path)
{
    if (Control == nullptr || Layout.Move)
    {
        return Control != nullptr ? BindingOf(Control) : nullptr;
    }
    auto* Binding = static_cast<ControlBinding*>(ArenaAllocate(Layout.State->Arena, sizeof(ControlBinding)));
    if (Binding == nullptr)
    {
        return nullptr;
    }
    // The first control raises the counter from 0 to 1 and so gets order 0, its index in
    // PanelState's Controls.
    Binding->Order = *Layout.Next - 1; // the control just made
    Binding->Role = Role;
    Binding->Item = Item;
    Binding->Group = Group;
    Binding->PathLength = PathLength;
    Binding->Path = const_cast<uint32_t*>(Path);
    SetPropA(Control, BindingProperty, Binding);
    if (Role == LockRole)
    {
        SetControlHelp(Control, LockLabel, LockHelp);
    }
    else if (Role == GroupRole)
    {
        SetControlHelp(Control, Group->Name, Group->Description);
    }
    else
    {
        SetControlHelp(Control, Item->Label, Item->Help);
    }
    return Binding;
}

// Prefix followed by Identifier, in the panel's arena; null when it is exhausted.
uint32_t* ExtendPath(const LayoutContext& Layout, const uint32_t* Prefix, uint32_t PrefixLength, uint32_t Identifier)
{
    // A path names an item by the identifiers leading to it. An item 9 at the top has the path
    // {9}; its choice 2 extends that to {9, 2}, and an item 4 among that choice's sub-settings has
    // {9, 2, 4}.
    auto* Path = static_cast<uint32_t*>(ArenaAllocate(Layout.Arena, (PrefixLength + 1) * sizeof(uint32_t)));
    if (Path != nullptr)
    {
        if (PrefixLength > 0)
        {
            CopyUInt32(PrefixLength, Prefix, Path);
        }
        Path[PrefixLength] = Identifier;
    }
    return Path;
}

// One tool tip window serves all sliders of the panel. It is made with the first slider and goes
// in DestroyControls, so the next layout starts a new one.
void AddTrackToolTip(const LayoutContext& Layout, HWND Track)
{
    if (Layout.Move)
    {
        return;
    }
    if (Layout.State->ToolTip == nullptr)
    {
        Layout.State->ToolTip =
            CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            GetZarvelModule(), nullptr);
    }
    if (Layout.State->ToolTip == nullptr)
    {
        return;
    }
    TOOLINFOA Tool;
    std::memset(&Tool, 0, sizeof(Tool));
    Tool.cbSize = sizeof(Tool);
    // The tool is identified by the track bar's handle, and the tool tip subclasses the track bar
    // to see its mouse messages, so the panel need not pass them on.
    Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    Tool.hwnd = Layout.Panel;
    Tool.uId = reinterpret_cast<UINT_PTR>(Track);
    // No fixed text: the tool tip asks the panel with TTN_GETDISPINFOA when it needs one, so it
    // shows the slider's position at that moment.
    Tool.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(Layout.State->ToolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Tool));
    SetPropA(Track, ToolTipProperty, Layout.State->ToolTip);
}

int32_t LayoutRequester(const LayoutContext& Layout, Requester* Source, int32_t X, int32_t Y, int32_t Width,
                        const uint32_t* Prefix, uint32_t PrefixLength, bool Visible);

// One item's row (and, for a drop-down list, its choices' sub-panels); the y below it.
int32_t LayoutItem(const LayoutContext& Layout, RequesterItem* Item, int32_t X, int32_t Y, int32_t Width,
                   const uint32_t* Prefix, uint32_t PrefixLength, bool Visible)
{
    const Scheme& Measures = PanelScheme;
    if (Item->Kind == SeparatorItem)
    {
        // Only space: no control is made, so the counter of controls does not move either.
        return Y + Measures.SeparatorHeight;
    }
    // Without memory for the path the item gets no controls and takes no room.
    uint32_t* Path = ExtendPath(Layout, Prefix, PrefixLength, Item->Identifier);
    if (Path == nullptr)
    {
        return Y;
    }
    const uint32_t PathLength = PrefixLength + 1;
    const int32_t Indent = GetEnablingDepth(Item) * Measures.Indent;
    // For X 6, Width 300 and depth 1 the lock starts at 22 and the rest at 22 + 40 + 6 = 68. That
    // leaves 306 - 68 = 238 pixels, split into a label of 119 and a value of 119 starting at 187.
    const int32_t LockX = X + Indent;
    HWND Lock = MakeControl(Layout, "Button", LockLabel, WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, LockX, Y,
                            Measures.LockWidth, Measures.ControlHeight, Visible);
    Bind(Layout, Lock, LockRole, Item, nullptr, PathLength, Path);

    const int32_t ControlX = LockX + Measures.LockWidth + Measures.LockGap;
    const int32_t ControlWidth = X + Width - ControlX;
    const int32_t LabelWidth = ControlWidth / 2;
    const int32_t ValueX = ControlX + LabelWidth;
    // What is left rather than another half, so with an odd width the value gets the extra pixel
    // and the right edges still line up.
    const int32_t ValueWidth = ControlWidth - LabelWidth;
    const char* Label = Item->Label != nullptr ? Item->Label : "";
    switch (Item->Kind)
    {
    case CheckboxItem:
    {
        HWND Check = MakeControl(Layout, "Button", Label, WS_TABSTOP | BS_AUTOCHECKBOX, ControlX, Y, ControlWidth,
                                 Measures.ControlHeight, Visible);
        Bind(Layout, Check, CheckRole, Item, nullptr, PathLength, Path);
        return Y + Measures.RowHeight;
    }
    case NumberItem:
    {
        HWND Text = MakeControl(Layout, "Static", Label, SS_LEFT | SS_CENTERIMAGE, ControlX, Y, LabelWidth,
                                Measures.ControlHeight, Visible);
        Bind(Layout, Text, LabelRole, Item, nullptr, PathLength, Path);
        // Made empty; UpdateRequesterWindow writes the number, which it does only while the box
        // does not have the focus.
        HWND Edit = MakeControl(Layout, "Edit", "", WS_TABSTOP | ES_AUTOHSCROLL, ValueX, Y, ValueWidth,
                                Measures.ControlHeight, Visible, WS_EX_CLIENTEDGE);
        Bind(Layout, Edit, EditRole, Item, nullptr, PathLength, Path);
        return Y + Measures.RowHeight;
    }
    case SliderItem:
    {
        HWND Text = MakeControl(Layout, "Static", Label, SS_LEFT | SS_CENTERIMAGE, ControlX, Y, LabelWidth,
                                Measures.ControlHeight, Visible);
        Bind(Layout, Text, LabelRole, Item, nullptr, PathLength, Path);
        HWND Track = MakeControl(Layout, TRACKBAR_CLASSA, "", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, ValueX, Y,
                                 ValueWidth, Measures.ControlHeight, Visible);
        if (Track != nullptr && !Layout.Move)
        {
            // The range has to be in place before UpdateRequesterWindow sets the position, because
            // a track bar holds its position within its range.
            SendMessageA(Track, TBM_SETRANGEMIN, FALSE, Item->Value.Slider.Minimum);
            SendMessageA(Track, TBM_SETRANGEMAX, FALSE, Item->Value.Slider.Maximum);
            Bind(Layout, Track, TrackRole, Item, nullptr, PathLength, Path);
            AddTrackToolTip(Layout, Track);
        }
        return Y + Measures.RowHeight;
    }
    case ComboBoxItem:
    {
        HWND Text = MakeControl(Layout, "Static", Label, SS_LEFT | SS_CENTERIMAGE, ControlX, Y, LabelWidth,
                                Measures.ControlHeight, Visible);
        Bind(Layout, Text, LabelRole, Item, nullptr, PathLength, Path);
        HWND List = MakeControl(Layout, "ComboBox", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, ValueX, Y,
                                ValueWidth, Measures.DropDownHeight, Visible);
        if (List != nullptr && !Layout.Move)
        {
            Requester* Choices = Item->Value.ComboBox.Choices;
            for (Requester* Choice = Choices != nullptr ? Choices->FirstChild : nullptr; Choice != nullptr;
                 Choice = Choice->NextSibling)
            {
                const LRESULT Index = SendMessageA(List, CB_ADDSTRING, 0,
                                                   reinterpret_cast<LPARAM>(Choice->Name != nullptr ? Choice->Name : ""));
                if (Index >= 0)
                {
                    // The choice itself is kept as the entry's data, so that a selection is turned
                    // into a Requester and back without counting entries.
                    SendMessageA(List, CB_SETITEMDATA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(Choice));
                }
            }
            Bind(Layout, List, ComboRole, Item, nullptr, PathLength, Path);
        }
        // The result when no choice is selected, or when the selected one has no sub-settings.
        int32_t Below = Y + Measures.RowHeight;
        // Every choice's sub-settings are laid out at the same place; only the selected
        // choice's are shown and take room.
        Requester* Choices = Item->Value.ComboBox.Choices;
        // Unselected choices are walked as well, only hidden. The number and order of controls
        // therefore do not depend on the selection, which a later move relies on.
        for (Requester* Choice = Choices != nullptr ? Choices->FirstChild : nullptr; Choice != nullptr;
             Choice = Choice->NextSibling)
        {
            if (Choice->FirstItem == nullptr && Choice->FirstChild == nullptr)
            {
                continue;
            }
            uint32_t* ChoicePath = ExtendPath(Layout, Path, PathLength, Choice->Identifier);
            if (ChoicePath == nullptr)
            {
                continue;
            }
            // A hidden outer choice hides everything below it: the flag passed down is true only
            // when each choice on the way is the selected one.
            const bool Selected = Choice == Item->Value.ComboBox.Selected;
            // Moving x right and narrowing the width by the same amount keeps the right edge: from
            // X 6 and Width 300 without indent, the sub-settings get 22 and 284, both ending at
            // 306.
            const int32_t End = LayoutRequester(Layout, Choice, X + Indent + Measures.Indent, Y + Measures.RowHeight,
                                                Width - Indent - Measures.Indent, ChoicePath, PathLength + 1,
                                                Visible && Selected);
            if (Selected)
            {
                Below = End;
            }
        }
        return Below;
    }
    default:
        return Y + Measures.RowHeight;
    }
}

// Places the items first and the child requesters, each in a frame, below them. The result is the
// y where the next thing may start; an empty requester gives back the y it was passed.
int32_t LayoutRequester(const LayoutContext& Layout, Requester* Source, int32_t X, int32_t Y, int32_t Width,
                        const uint32_t* Prefix, uint32_t PrefixLength, bool Visible)
{
    const Scheme& Measures = PanelScheme;
    for (RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        Y = LayoutItem(Layout, Item, X, Y, Width, Prefix, PrefixLength, Visible);
    }
    for (Requester* Child = Source->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        // The frame is made before its content, with a provisional height, since the height is
        // known only after the content has been laid out.
        HWND Frame = MakeControl(Layout, "Button", Child->Name != nullptr ? Child->Name : "", BS_GROUPBOX, X, Y, Width,
                                 Measures.GroupTop + Measures.GroupBottom, Visible);
        Bind(Layout, Frame, GroupRole, nullptr, Child, PrefixLength, Prefix);
        // The prefix goes on unchanged: a group's own identifier is not part of the paths of the
        // items in it.
        const int32_t End = LayoutRequester(Layout, Child, X + Measures.GroupSide, Y + Measures.GroupTop,
                                            Width - 2 * Measures.GroupSide, Prefix, PrefixLength, Visible);
        const int32_t Bottom = End + Measures.GroupBottom;
        if (Frame != nullptr)
        {
            // With Y 6 and two plain rows, the content runs from 26 to 78, the bottom is 86, the
            // frame is 80 high and the next group starts at 92. The frame goes to the bottom of
            // the z-order so that it lies beneath its controls; an outer frame is sent down after
            // its inner ones and ends below them.
            SetWindowPos(Frame, HWND_BOTTOM, X, Y - Layout.State->ScrollY, Width, Bottom - Y, SWP_NOACTIVATE);
        }
        Y = Bottom + Measures.Margin;
    }
    return Y;
}

// Run after each layout and when only the panel's height changed. Showing or hiding the scroll bar
// changes the client width, which can bring a WM_SIZE, and with it MoveControls, before
// SetScrollInfo returns.
void SetScrollRange(HWND Panel, PanelState& State)
{
    RECT Client;
    GetClientRect(Panel, &Client);
    const int32_t Page = Client.bottom - Client.top;
    const int32_t Highest = State.ContentHeight > Page ? State.ContentHeight - Page : 0;
    // The content became shorter or the panel taller. With 250 pixels of content, a page of 200
    // and a scroll position of 120, the highest position is 50, so the controls move down by 70.
    if (State.ScrollY > Highest)
    {
        const int32_t Back = State.ScrollY - Highest;
        State.ScrollY = Highest;
        ScrollWindowEx(Panel, 0, Back, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    }
    SCROLLINFO Info;
    std::memset(&Info, 0, sizeof(Info));
    Info.cbSize = sizeof(Info);
    Info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    Info.nMin = 0;
    // The range includes its last value, so the highest thumb position is nMax - nPage + 1: for
    // 500 pixels of content and a page of 200 that is 499 - 200 + 1 = 300, the same as Highest.
    Info.nMax = State.ContentHeight > 0 ? State.ContentHeight - 1 : 0;
    Info.nPage = static_cast<UINT>(Page > 0 ? Page : 0);
    Info.nPos = State.ScrollY;
    SetScrollInfo(Panel, SB_VERT, &Info, TRUE);
}

// The properties a control of the panel carries, removed before it goes.
void RemoveControlProperties(HWND Control)
{
    RemovePropA(Control, BindingProperty);
    RemovePropA(Control, ToolTipProperty);
    RemoveControlHelp(Control);
}

void DestroyControls(HWND Panel, PanelState& State)
{
    // The first child is asked for again each time, as the one just handled no longer exists.
    for (HWND Child = GetWindow(Panel, GW_CHILD); Child != nullptr; Child = GetWindow(Panel, GW_CHILD))
    {
        // Before DestroyWindow: a control that loses the focus while being destroyed still
        // notifies the panel, and OnCommand ignores it once it has no binding.
        RemoveControlProperties(Child);
        DestroyWindow(Child);
    }
    if (State.ToolTip != nullptr)
    {
        DestroyWindow(State.ToolTip);
        State.ToolTip = nullptr;
    }
    State.ControlCount = 0;
    // The array is in the arena, which Relayout resets next.
    State.Controls = nullptr;
}

// The width the panel's requester is laid out to.
int32_t LayoutWidth(HWND Panel, PanelState& State)
{
    RECT Client;
    GetClientRect(Panel, &Client);
    int32_t Width = Client.right - Client.left - 2 * PanelScheme.Margin;
    // 40 + 6 + 2 * 60 = 166. A client width of 150 leaves 138 after the margins and is raised to
    // 166, so the content is then cut off at the right rather than squeezed.
    const int32_t Least = PanelScheme.LockWidth + PanelScheme.LockGap + 2 * PanelScheme.MinimumControlWidth;
    if (Width < Least)
    {
        Width = Least;
    }
    // The plain client width, not the adjusted one, because WM_SIZE compares it with the client
    // width to see whether a move is needed.
    State.LaidOutWidth = Client.right - Client.left;
    return Width;
}

// The existing controls moved and sized for the panel's width; their texts, values and focus stay.
void MoveControls(HWND Panel, PanelState& State)
{
    // Nothing from the last move is kept, so the scratch arena does not grow with repeated
    // resizing. The requester must still have the items it had at the last Relayout, or controls
    // would be matched to the wrong rows.
    ResetMemoryArena(State.Scratch);
    uint32_t Next = 0;
    const LayoutContext Layout = {&State, Panel, GetSharedFont(), State.Scratch, true, &Next};
    const int32_t End = LayoutRequester(Layout, State.Source, PanelScheme.Margin, PanelScheme.Margin,
                                        LayoutWidth(Panel, State), nullptr, 0, true);
    State.ContentHeight = End + PanelScheme.Margin;
    SetScrollRange(Panel, State);
    InvalidateRect(Panel, nullptr, TRUE);
}

// Every control made again (the shown choices' sub-settings may have changed); the focus goes
// back to the new control of the item and role that had it.
void Relayout(HWND Panel, PanelState& State)
{
    const RequesterItem* FocusItem = nullptr;
    uint32_t FocusRole = 0;
    HWND Focus = GetFocus();
    // Only a direct child of this panel counts; a focus elsewhere is left alone.
    const ControlBinding* Focused = Focus != nullptr && GetParent(Focus) == Panel ? BindingOf(Focus) : nullptr;
    bool GiveFocus = Focused != nullptr;
    if (GiveFocus)
    {
        // Copied out now, because the binding itself is lost when the arena is reset. The item
        // belongs to the requester and can still be compared afterwards.
        FocusItem = Focused->Item;
        FocusRole = Focused->Role;
    }
    // The controls go first, since their properties point into the arena that is reset next.
    DestroyControls(Panel, State);
    ResetMemoryArena(State.Arena);
    uint32_t Next = 0;
    const LayoutContext Layout = {&State, Panel, GetSharedFont(), State.Arena, false, &Next};
    const int32_t End = LayoutRequester(Layout, State.Source, PanelScheme.Margin, PanelScheme.Margin,
                                        LayoutWidth(Panel, State), nullptr, 0, true);
    State.ContentHeight = End + PanelScheme.Margin;
    // The controls by the order they were made in, for the moves.
    State.Controls = Next > 0 ? static_cast<HWND*>(ArenaAllocate(State.Arena, Next * sizeof(HWND))) : nullptr;
    if (State.Controls != nullptr)
    {
        // A control without a binding cannot be placed in the array; its slot stays null and a
        // move skips it.
        std::memset(State.Controls, 0, Next * sizeof(HWND));
        State.ControlCount = Next;
    }
    // Windows lists children by z-order, which the frames sent to the bottom have changed, so each
    // control is put in its slot by the order in its binding.
    for (HWND Child = GetWindow(Panel, GW_CHILD); Child != nullptr; Child = GetWindow(Child, GW_HWNDNEXT))
    {
        const ControlBinding* Binding = BindingOf(Child);
        if (Binding != nullptr && Binding->Order < State.ControlCount)
        {
            State.Controls[Binding->Order] = Child;
        }
        if (GiveFocus && Binding != nullptr && Binding->Item == FocusItem && Binding->Role == FocusRole)
        {
            SetFocus(Child);
            GiveFocus = false;
        }
    }
    // After the array is filled: if the scroll bar appears or goes here, the resulting WM_SIZE
    // moves the controls by that array.
    SetScrollRange(Panel, State);
    UpdateRequesterWindow(Panel);
    InvalidateRect(Panel, nullptr, TRUE);
}

// The item already holds the new value when the callback runs. The refresh afterwards shows what
// the callback changed in other items and which items are now enabled.
void Report(HWND Panel, PanelState& State, const ControlBinding& Binding, bool LockChanged)
{
    if (State.OnChange != nullptr)
    {
        State.OnChange(State.Context, Binding.Item, Binding.PathLength, Binding.Path, LockChanged);
    }
    UpdateRequesterWindow(Panel);
}

void OnCommand(HWND Panel, PanelState& State, HWND Control, UINT Code)
{
    ControlBinding* Binding = Control != nullptr ? BindingOf(Control) : nullptr;
    if (Binding == nullptr || Binding->Item == nullptr)
    {
        return;
    }
    RequesterItem* Item = Binding->Item;
    // Meaningful only for the lock and check box roles, the two cases that use it. The buttons are
    // automatic, so the state has already changed when BN_CLICKED arrives.
    const bool Checked = SendMessageA(Control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    switch (Binding->Role)
    {
    case LockRole:
        if (Code == BN_CLICKED)
        {
            Item->Locked = Checked ? 1u : 0u;
            Report(Panel, State, *Binding, true);
        }
        break;
    case CheckRole:
        if (Code == BN_CLICKED && Item->Kind == CheckboxItem)
        {
            Item->Value.Checkbox.Value = Checked ? 1u : 0u;
            Report(Panel, State, *Binding, false);
        }
        break;
    case EditRole:
        // SetWindowTextA sends EN_CHANGE before it returns, so without the flag the panel's own
        // refresh would be parsed and reported as if the user had typed it.
        if (Code == EN_CHANGE && !State.Updating)
        {
            char Text[128];
            GetWindowTextA(Control, Text, sizeof(Text));
            SetItemReal(Item, static_cast<float>(ParseReal(Text, true)));
            // The box keeps what the user typed until it loses focus.
            State.Reporting = Control;
            Report(Panel, State, *Binding, false);
            State.Reporting = nullptr;
        }
        else if (Code == EN_KILLFOCUS)
        {
            // Typing is over, so the typed text is replaced by the number the item really holds.
            char Text[64];
            FormatNumber(Text, sizeof(Text), Item->Value.Number.Value);
            State.Updating = true;
            SetWindowTextA(Control, Text);
            State.Updating = false;
        }
        break;
    case ComboRole:
        if (Code == CBN_SELCHANGE)
        {
            const LRESULT Index = SendMessageA(Control, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives -1 when nothing is selected.
            if (Index >= 0)
            {
                Item->Value.ComboBox.Selected =
                    reinterpret_cast<Requester*>(SendMessageA(Control, CB_GETITEMDATA, static_cast<WPARAM>(Index), 0));
                Report(Panel, State, *Binding, false);
                // Posted only after Report has finished, because Relayout frees the binding that
                // Report works with.
                PostMessageA(Panel, RelayoutMessage, 0, 0);
            }
        }
        break;
    default:
        break;
    }
}

// Turns a scroll code into a target between 0 and Highest and moves the children there. The mouse
// wheel comes through here too, as a line up or down.
void OnScroll(HWND Panel, PanelState& State, UINT Code)
{
    RECT Client;
    GetClientRect(Panel, &Client);
    const int32_t Page = Client.bottom - Client.top;
    const int32_t Highest = State.ContentHeight > Page ? State.ContentHeight - Page : 0;
    int32_t Target = State.ScrollY;
    SCROLLINFO Info;
    std::memset(&Info, 0, sizeof(Info));
    Info.cbSize = sizeof(Info);
    // Read from the scroll bar because the position in the message's WParam has only 16 bits.
    Info.fMask = SIF_TRACKPOS;
    GetScrollInfo(Panel, SB_VERT, &Info);
    switch (Code)
    {
    case SB_LINEUP: Target -= PanelScheme.RowHeight; break;
    case SB_LINEDOWN: Target += PanelScheme.RowHeight; break;
    case SB_PAGEUP: Target -= Page; break;
    case SB_PAGEDOWN: Target += Page; break;
    case SB_TOP: Target = 0; break;
    case SB_BOTTOM: Target = Highest; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: Target = Info.nTrackPos; break;
    default: break;
    }
    // The upper limit is applied first; Highest is never negative, so the lower limit cannot break
    // it.
    if (Target > Highest)
    {
        Target = Highest;
    }
    if (Target < 0)
    {
        Target = 0;
    }
    if (Target != State.ScrollY)
    {
        // A line down from 100 gives a target of 126 and a delta of -26: the controls move up
        // while the position grows.
        const int32_t Delta = State.ScrollY - Target;
        State.ScrollY = Target;
        ScrollWindowEx(Panel, 0, Delta, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        SetScrollPos(Panel, SB_VERT, Target, TRUE);
    }
}

LRESULT CALLBACK PanelProcedure(HWND Panel, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // Messages sent during creation and after the state is gone get the system's handling.
    PanelState* State = StateOf(Panel);
    if (State == nullptr)
    {
        return DefWindowProcA(Panel, Message, WParam, LParam);
    }
    switch (Message)
    {
    case WM_COMMAND:
        OnCommand(Panel, *State, reinterpret_cast<HWND>(LParam), HIWORD(WParam));
        return 0;
    case WM_HSCROLL:
    {
        HWND Track = reinterpret_cast<HWND>(LParam);
        ControlBinding* Binding = Track != nullptr ? BindingOf(Track) : nullptr;
        // Taken only at the end of a drag or key press, so the owner hears of one change rather
        // than each position passed on the way.
        if (Binding != nullptr && Binding->Role == TrackRole && LOWORD(WParam) == TB_ENDTRACK)
        {
            Binding->Item->Value.Slider.Position = static_cast<int32_t>(SendMessageA(Track, TBM_GETPOS, 0, 0));
            Report(Panel, *State, *Binding, false);
        }
        return 0;
    }
    case WM_VSCROLL:
        OnScroll(Panel, *State, LOWORD(WParam));
        return 0;
    case WM_MOUSEWHEEL:
        // One row per message, whatever the size of the wheel's delta; a positive delta is a turn
        // away from the user.
        OnScroll(Panel, *State, GET_WHEEL_DELTA_WPARAM(WParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
        return 0;
    case WM_NOTIFY:
    {
        auto* Header = reinterpret_cast<NMHDR*>(LParam);
        if (Header->code == TTN_GETDISPINFOA)
        {
            auto* Display = reinterpret_cast<NMTTDISPINFOA*>(LParam);
            // With TTF_IDISHWND the tool's identifier is the handle given as uId, which is the
            // track bar's.
            HWND Track = reinterpret_cast<HWND>(Header->idFrom);
            ControlBinding* Binding = BindingOf(Track);
            if (Binding != nullptr && Binding->Role == TrackRole)
            {
                const int32_t Position = static_cast<int32_t>(SendMessageA(Track, TBM_GETPOS, 0, 0));
                SliderMapFunction Map = Binding->Item->Value.Slider.Map;
                // Shows the mapped value when the slider has a map, otherwise the bare position.
                // The text is written into the notification's own buffer, so nothing has to be
                // kept or freed.
                FormatText(sizeof(Display->szText), Display->szText, "%d",
                           Map != nullptr ? Map(Position) : Position);
                Display->lpszText = Display->szText;
            }
        }
        return 0;
    }
    case WM_SIZE:
    {
        RECT Client;
        GetClientRect(Panel, &Client);
        // No layout yet, so there are no controls to move and they are made first.
        if (State->LaidOutWidth < 0)
        {
            Relayout(Panel, *State);
        }
        else if (Client.right - Client.left != State->LaidOutWidth)
        {
            MoveControls(Panel, *State);
        }
        else
        {
            // Only the height can differ: the controls stay, but the page size and the highest
            // scroll position change.
            SetScrollRange(Panel, *State);
        }
        return 0;
    }
    case RelayoutMessage:
        Relayout(Panel, *State);
        return 0;
    case WM_DESTROY:
        // Before the children's own destruction, while their handles are still good; the
        // tool tip has no owner, so only this destroys it.
        for (HWND Child = GetWindow(Panel, GW_CHILD); Child != nullptr; Child = GetWindow(Child, GW_HWNDNEXT))
        {
            RemoveControlProperties(Child);
        }
        if (State->ToolTip != nullptr)
        {
            DestroyWindow(State->ToolTip);
            State->ToolTip = nullptr;
        }
        return 0;
    case WM_PRINT:
        // The frame and background by the system, then every control into the same target.
        return PrintWindowAndChildren(Panel, reinterpret_cast<HDC>(WParam), LParam);
    case WM_NCDESTROY:
        // The children are already gone at this point, so nothing refers to the arenas any more.
        // The property goes first so that a later message finds no state instead of freed memory.
        RemovePropA(Panel, PanelStateProperty);
        DestroyMemoryArena(State->Arena);
        DestroyMemoryArena(State->Scratch);
        DeallocateCallback(ZARVEL_HERE, State);
        return DefWindowProcA(Panel, Message, WParam, LParam);
    default:
        return DefWindowProcA(Panel, Message, WParam, LParam);
    }
}

// The pop-up help's texts, copied.
struct PopupState
{
    char* Name;
    char* Text;
};

constexpr int32_t PopupMargin = 10;
constexpr int32_t PopupGap = 6;

// Works out the two text areas for a width of 320 - 2 * 10 = 300, the text starting 6 pixels below
// the name. DT_CALCRECT only measures. ShowPopupHelp sizes the window by it and WM_PAINT draws by
// it, so font and flags must match those used for drawing.
void MeasurePopup(HWND Popup, const PopupState& State, RECT* NameRect, RECT* TextRect)
{
    HDC Context = GetDC(Popup);
    HGDIOBJ Previous = SelectObject(Context, GetSharedFont());
    const int32_t Width = 320 - 2 * PopupMargin;
    *NameRect = {PopupMargin, PopupMargin, PopupMargin + Width, PopupMargin};
    DrawTextA(Context, State.Name, -1, NameRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    *TextRect = {PopupMargin, NameRect->bottom + PopupGap, PopupMargin + Width, NameRect->bottom + PopupGap};
    DrawTextA(Context, State.Text, -1, TextRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(Context, Previous);
    ReleaseDC(Popup, Context);
}

// Posted rather than destroyed at once, because it is called from within focus, activation and
// capture changes that Windows has not finished yet.
void ClosePopup(HWND Popup)
{
    PostMessageA(Popup, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK PopupProcedure(HWND Popup, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // Null until ShowPopupHelp stores the state after creation, so messages sent by
    // CreateWindowExA must cope without it.
    auto* State = reinterpret_cast<PopupState*>(GetWindowLongPtrA(Popup, GWLP_USERDATA));
    switch (Message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT Paint;
        HDC Context = BeginPaint(Popup, &Paint);
        if (State != nullptr)
        {
            RECT Client;
            GetClientRect(Popup, &Client);
            FrameRect(Context, &Client, GetSysColorBrush(COLOR_INFOTEXT));
            HGDIOBJ Previous = SelectObject(Context, GetSharedFont());
            SetTextColor(Context, GetSysColor(COLOR_INFOTEXT));
            SetBkMode(Context, TRANSPARENT);
            RECT NameRect;
            RECT TextRect;
            MeasurePopup(Popup, *State, &NameRect, &TextRect);
            DrawTextA(Context, State->Name, -1, &NameRect, DT_WORDBREAK | DT_NOPREFIX);
            DrawTextA(Context, State->Text, -1, &TextRect, DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(Context, Previous);
        }
        EndPaint(Popup, &Paint);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the mouse (a click in another program, the task switcher).
        if (reinterpret_cast<HWND>(LParam) != Popup)
        {
            ClosePopup(Popup);
        }
        return 0;
    case WM_KILLFOCUS:
        ClosePopup(Popup);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(WParam) == WA_INACTIVE)
        {
            ClosePopup(Popup);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        ClosePopup(Popup);
        return 0;
    case WM_CLOSE:
        DestroyWindow(Popup);
        return 0;
    case WM_NCDESTROY:
        if (GetCapture() == Popup)
        {
            ReleaseCapture();
        }
        RemoveControlHelp(Popup);
        if (State != nullptr)
        {
            // Cleared before the state is freed, so that a message after this one does not find
            // it.
            SetWindowLongPtrA(Popup, GWLP_USERDATA, 0);
            DeallocateCallback(ZARVEL_HERE, State->Name);
            DeallocateCallback(ZARVEL_HERE, State->Text);
            DeallocateCallback(ZARVEL_HERE, State);
        }
        return DefWindowProcA(Popup, Message, WParam, LParam);
    default:
        return DefWindowProcA(Popup, Message, WParam, LParam);
    }
}

char* CopyText(const char* Text)
{
    return CloneString(Text != nullptr ? Text : "");
}

} // namespace

// Returns null without a requester, or when the class, the memory or the window cannot be had;
// nothing stays allocated for the panel then. The requester and Context are kept by pointer and
// used for as long as the panel lives.
HWND CreateRequesterWindow(HWND Parent, Requester* Source, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                           RequesterChangeFunction OnChange, void* Context)
{
    // The track bar and tool tip classes must be registered before LayoutItem makes such windows.
    INITCOMMONCONTROLSEX Controls = {sizeof(Controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Controls);
    if (Source == nullptr ||
        !RegisterZarvelWindowClass(PanelClassName, PanelProcedure, GetSysColorBrush(COLOR_BTNFACE), false))
    {
        return nullptr;
    }
    auto* State = static_cast<PanelState*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(PanelState)));
    if (State == nullptr)
    {
        return nullptr;
    }
    std::memset(State, 0, sizeof(*State));
    State->Source = Source;
    State->OnChange = OnChange;
    State->Context = Context;
    State->Arena = CreateMemoryArena();
    State->Scratch = CreateMemoryArena();
    State->LaidOutWidth = -1;
    HWND Panel = State->Arena == nullptr || State->Scratch == nullptr
                     ? nullptr
                     : CreateWindowExA(WS_EX_CONTROLPARENT, PanelClassName, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL |
                                       WS_CLIPCHILDREN, X, Y, Width, Height, Parent, nullptr, GetZarvelModule(), nullptr);
    if (Panel == nullptr)
    {
        if (State->Arena != nullptr)
        {
            // The state was never attached to a window, so WM_NCDESTROY cannot free it and this
            // path has to.
            DestroyMemoryArena(State->Arena);
        }
        if (State->Scratch != nullptr)
        {
            DestroyMemoryArena(State->Scratch);
        }
        DeallocateCallback(ZARVEL_HERE, State);
        return nullptr;
    }
    SetPropA(Panel, PanelStateProperty, State);
    // The size messages sent during creation found no state, so the first layout is made here.
    Relayout(Panel, *State);
    return Panel;
}

// Copies the items' values into the controls and enables or disables them, without reporting a
// change. Setting a check, a track position or a list selection by message sends no notification
// for it; only the edit box needs the Updating flag.
void UpdateRequesterWindow(HWND Panel)
{
    PanelState* State = Panel != nullptr ? StateOf(Panel) : nullptr;
    if (State == nullptr)
    {
        return;
    }
    HWND Focus = GetFocus();
    for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        const ControlBinding* Binding = BindingOf(Control);
        if (Binding == nullptr || Binding->Item == nullptr)
        {
            continue;
        }
        const RequesterItem* Item = Binding->Item;
        switch (Binding->Role)
        {
        case LockRole:
            SendMessageA(Control, BM_SETCHECK, Item->Locked != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case CheckRole:
            SendMessageA(Control, BM_SETCHECK, Item->Value.Checkbox.Value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case EditRole:
            // A box the user is in keeps its typed text. The one being reported is left alone too,
            // as its text can change without it having the focus.
            if (Control != Focus && Control != State->Reporting)
            {
                char Text[64];
                FormatNumber(Text, sizeof(Text), Item->Value.Number.Value);
                State->Updating = true;
                SetWindowTextA(Control, Text);
                State->Updating = false;
            }
            break;
        case TrackRole:
            SendMessageA(Control, TBM_SETPOS, TRUE, Item->Value.Slider.Position);
            break;
        case ComboRole:
        {
            const LRESULT Count = SendMessageA(Control, CB_GETCOUNT, 0, 0);
            LRESULT Chosen = -1;
            for (LRESULT Index = 0; Index < Count; ++Index)
            {
                if (reinterpret_cast<Requester*>(SendMessageA(Control, CB_GETITEMDATA, static_cast<WPARAM>(Index),
                                                              0)) == Item->Value.ComboBox.Selected)
                {
                    Chosen = Index;
                }
            }
            // When no entry matches the item's selection this passes -1, which leaves the list
            // showing nothing.
            SendMessageA(Control, CB_SETCURSEL, static_cast<WPARAM>(Chosen), 0);
            break;
        }
        default:
            break;
        }
        // Labels have no value to set but are also enabled or disabled here, together with the
        // lock and value of their row.
        EnableWindow(Control, IsItemEnabled(Item) ? TRUE : FALSE);
    }
}

// Compares rectangles instead of asking which window gets the mouse, so disabled controls are
// found too. The texts are not copied: the caller must not free them. When nothing is found the
// result is false and both outputs stay unset.
bool GetRequesterHelpAt(HWND Panel, POINT ScreenPoint, const char** Name, const char** Text)
{
    HWND Found = nullptr;
    for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        const ControlBinding* Binding = BindingOf(Control);
        RECT Bounds;
        // The visibility test matters because the sub-settings of unselected choices occupy the
        // same place as the shown ones.
        if (Binding == nullptr || !IsWindowVisible(Control) || !GetWindowRect(Control, &Bounds) ||
            !PtInRect(&Bounds, ScreenPoint))
        {
            continue;
        }
        // A frame holds its group's controls: they win over it.
        if (Found == nullptr || BindingOf(Found)->Role == GroupRole)
        {
            Found = Control;
        }
    }
    if (Found == nullptr)
    {
        return false;
    }
    const ControlBinding* Binding = BindingOf(Found);
    // A drop-down list explains the choice now selected rather than the item as a whole.
    if (Binding->Role == ComboRole && Binding->Item->Value.ComboBox.Selected != nullptr)
    {
        *Name = Binding->Item->Value.ComboBox.Selected->Name;
        *Text = Binding->Item->Value.ComboBox.Selected->Description;
        return true;
    }
    *Name = GetControlHelpName(Found);
    *Text = GetControlHelpText(Found);
    return true;
}

// The caller's texts are copied and need not outlive the call. The window frees the copies in its
// WM_NCDESTROY; if it cannot be made, they are freed here and the result is null.
HWND ShowPopupHelp(HWND Owner, POINT ScreenPoint, const char* Name, const char* Text)
{
    if (!RegisterZarvelWindowClass(PopupClassName, PopupProcedure, GetSysColorBrush(COLOR_INFOBK), false))
    {
        return nullptr;
    }
    auto* State = static_cast<PopupState*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(PopupState)));
    if (State == nullptr)
    {
        return nullptr;
    }
    State->Name = CopyText(Name);
    State->Text = CopyText(Text);
    // Made hidden and with a provisional size, because the texts can be measured only with a
    // window to take a device context from.
    HWND Popup = State->Name == nullptr || State->Text == nullptr
                     ? nullptr
                     : CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, PopupClassName, PopupCaption, WS_POPUP,
                                       ScreenPoint.x, ScreenPoint.y, 320, 200, Owner, nullptr, GetZarvelModule(),
                                       nullptr);
    if (Popup == nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, State->Name);
        DeallocateCallback(ZARVEL_HERE, State->Text);
        DeallocateCallback(ZARVEL_HERE, State);
        return nullptr;
    }
    SetWindowLongPtrA(Popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(State));
    // What it shows, readable as the texts of any control's help are.
    SetControlHelp(Popup, State->Name, State->Text);
    RECT NameRect;
    RECT TextRect;
    MeasurePopup(Popup, *State, &NameRect, &TextRect);
    // The rectangles already start at the left margin, so only the right one is added: a widest
    // edge of 310 gives 320. Short texts can give a narrower window.
    const int32_t Width = (NameRect.right > TextRect.right ? NameRect.right : TextRect.right) + PopupMargin;
    const int32_t Height = TextRect.bottom + PopupMargin;
    // Kept inside the work area of the monitor the pointer is on (or nearest to).
    RECT Work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO Monitor;
    std::memset(&Monitor, 0, sizeof(Monitor));
    Monitor.cbSize = sizeof(Monitor);
    if (GetMonitorInfoA(MonitorFromPoint(ScreenPoint, MONITOR_DEFAULTTONEAREST), &Monitor))
    {
        Work = Monitor.rcWork;
    }
    int32_t X = ScreenPoint.x;
    int32_t Y = ScreenPoint.y;
    // With a work area ending at 1920, a width of 320 and the pointer at 1800, the window moves
    // left to 1600.
    if (X + Width > Work.right)
    {
        X = Work.right - Width;
    }
    if (Y + Height > Work.bottom)
    {
        Y = Work.bottom - Height;
    }
    // Left and top are checked last and so win: a pop-up larger than the work area keeps its upper
    // left corner, where the name is, in view.
    X = X < Work.left ? Work.left : X;
    Y = Y < Work.top ? Work.top : Y;
    SetWindowPos(Popup, HWND_TOPMOST, X, Y, Width, Height, 0);
    ShowWindow(Popup, SW_SHOW);
    // The focus brings key presses to the pop-up and the capture brings mouse clicks beside it, so
    // that either closes it.
    SetFocus(Popup);
    SetCapture(Popup);
    return Popup;
}

} // namespace zarvel
