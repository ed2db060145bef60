// The Win32 settings window driven by messages from a thread of its own while the test's
// thread runs the modal window: the contents list and its navigation, the settings panel and
// what its changes do to the settings tree, sorting, loading and saving, and the results.
// The driving thread only records what it sees; the checks run once the window is gone.

#include "window_test_support.h"

#include "export/settings_tree.h"
#include "export/zarvel_export_settings_window.h"
#include "export/zarvel_export_ui.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using namespace zarvel_test;

// The driving thread finds the windows by these class names. If no window of MainClass turns up,
// WaitForWindow returns null and Run leaves without calling Drive, so the test's recorded values
// keep their starting state.
const char MainClass[] = "ZarvelRootSettingsWindowClass";
const char PanelClass[] = "ZarvelRequesterWindowClass";
const char PopupClass[] = "ZarvelPopupHelpClass";
// Sent to the main window, it applies a pending change of the list's selection to the panel
// at once (the window posts it to itself and rebuilds the panel once per run of changes).
constexpr UINT SelectionChangedMessage = WM_APP + 2;

// These identifiers name items in the settings tree, while the driving code finds the matching
// controls by label text. A test that clicks "Use clockwise triangles" and then reads 143
// therefore checks that label and identifier belong together.
constexpr uint32_t UseClockwiseTriangles = 143;
constexpr uint32_t AllowVertexColors = 84;
constexpr uint32_t IncludeReference = 75;
constexpr uint32_t IncludeData = 2;
constexpr uint32_t RescaleScene = 144;
constexpr uint32_t UnitsPerMeter = 145;
constexpr uint32_t IncludeExporterInfo = 94;

// The chain scene with a second mesh "N" (listed before "M") and a third texture "Zebra"
// (listed first: the graph lists the latest first).
testtool::TestScene WindowScene()
{
    // Second is a copy, not a reference: renaming through a reference would rename "M" itself, and
    // the scene would end up with two meshes called "N". The chain scene must hold at least one
    // mesh for Meshes[0] to exist.
    testtool::TestScene Scene = testtool::ChainScene();
    testtool::TestMesh Second = Scene.Meshes[0];
    Second.Name = "N";
    Scene.Meshes.push_back(Second);
    testtool::TestTexture Zebra;
    Zebra.Name = "Zebra";
    Scene.Textures.push_back(Zebra);
    return Scene;
}

int RowCount(HWND List)
{
    return static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0));
}

std::string CellText(HWND List, int Row, int Column)
{
    // The buffer lives on this thread's stack although another thread fills it. That works because
    // SendMessageA returns only after the list has handled the message. It starts as an empty
    // string, so a request that fills nothing in gives an empty result, and longer texts are cut
    // at 255 characters.
    char Text[256] = "";
    LVITEMA Item = {};
    Item.iSubItem = Column;
    Item.pszText = Text;
    Item.cchTextMax = sizeof(Text);
    SendMessageA(List, LVM_GETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
    return Text;
}

std::vector<std::string> Column(HWND List, int Index)
{
    // Rows are read by list-view index, which is the order shown, so after a header click the
    // result is the sorted order and can be compared as a whole.
    std::vector<std::string> Cells;
    for (int Row = 0; Row < RowCount(List); ++Row)
    {
        Cells.push_back(CellText(List, Row, Index));
    }
    return Cells;
}

std::string ColumnTitle(HWND List, int Index)
{
    char Text[128] = "";
    LVCOLUMNA Title = {};
    // The mask tells the list view which members of the structure are wanted. Without LVCF_TEXT
    // the buffer would stay empty.
    Title.mask = LVCF_TEXT;
    Title.pszText = Text;
    Title.cchTextMax = sizeof(Text);
    SendMessageA(List, LVM_GETCOLUMNA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Title));
    return Text;
}

int RowNamed(HWND List, const std::string& Name)
{
    for (int Row = 0; Row < RowCount(List); ++Row)
    {
        // The match is exact, including letter case, and the first one wins. A missing name gives
        // -1, which LVM_SETITEMSTATE takes to mean every row, so SelectRows needs names that are
        // in the list at that moment.
        if (CellText(List, Row, 0) == Name)
        {
            return Row;
        }
    }
    return -1;
}

// Exactly the named rows selected.
void SelectRows(HWND List, const std::vector<std::string>& Names)
{
    // A zero state with LVIS_SELECTED in the mask clears that one bit, and the row number -1
    // applies it to the whole list. Without this step an earlier selection would stay beside the
    // new one.
    LVITEMA None = {};
    None.stateMask = LVIS_SELECTED;
    SendMessageA(List, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&None));
    for (const std::string& Name : Names)
    {
        LVITEMA Selected = {};
        // Focus is set along with the selection. One row at a time can hold it, so with {"M", "N"}
        // both end up selected and the focus rests on "N".
        Selected.state = LVIS_SELECTED | LVIS_FOCUSED;
        Selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(List, LVM_SETITEMSTATE, static_cast<WPARAM>(RowNamed(List, Name)),
                     reinterpret_cast<LPARAM>(&Selected));
    }
    SendMessageA(GetParent(List), SelectionChangedMessage, 0, 0); // the panel now shows the selection
}

void PressEnter(HWND List)
{
    // The key goes straight to the list, so the list needs no real keyboard focus. Callers read or
    // select rows of the new level right after this returns, and so rely on the move down being
    // finished by then.
    SendMessageA(List, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageA(List, WM_KEYUP, VK_RETURN, 0);
}

// The pointer put at the client point of Window that a mouse message names, so that the moves
// the system makes up (when the capture changes) agree with the messages.
void PointAt(HWND Window, LPARAM Point)
{
    // The casts through short keep the sign of each coordinate. An x of -5 travels in the low word
    // as 65531 and becomes -5 again here; without the cast the pointer would be sent far to the
    // right.
    POINT At = {static_cast<short>(LOWORD(Point)), static_cast<short>(HIWORD(Point))};
    ClientToScreen(Window, &At);
    SetCursorPos(At.x, At.y);
}

void DoubleClickRow(HWND List, const std::string& Name)
{
    RECT Bounds = {};
    // LVM_GETITEMRECT reads the left member as a request for which part of the row to measure,
    // then overwrites the whole rectangle with the answer. It must be set before the call and
    // means something else after it.
    Bounds.left = LVIR_LABEL;
    SendMessageA(List, LVM_GETITEMRECT, static_cast<WPARAM>(RowNamed(List, Name)), reinterpret_cast<LPARAM>(&Bounds));
    const LPARAM At = MAKELPARAM((Bounds.left + Bounds.right) / 2, (Bounds.top + Bounds.bottom) / 2);
    PointAt(List, At);
    // The double-click message is sent ready-made, because the system builds one out of two clicks
    // only for real mouse input, not for button messages sent by a program.
    SendMessageA(List, WM_LBUTTONDBLCLK, MK_LBUTTON, At);
    SendMessageA(List, WM_LBUTTONUP, 0, At);
}

// A click on the list's column header Index.
void ClickHeader(HWND List, int Index)
{
    // The header is a window of its own inside the list. Its item rectangles are in its own client
    // coordinates, so the pointer and the click must both be aimed at Header rather than at List.
    HWND Header = reinterpret_cast<HWND>(SendMessageA(List, LVM_GETHEADER, 0, 0));
    RECT Bounds = {};
    SendMessageA(Header, HDM_GETITEMRECT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Bounds));
    const LPARAM At = MAKELPARAM((Bounds.left + Bounds.right) / 2, (Bounds.top + Bounds.bottom) / 2);
    PointAt(Header, At);
    SendMessageA(Header, WM_LBUTTONDOWN, MK_LBUTTON, At);
    SendMessageA(Header, WM_LBUTTONUP, 0, At);
}

HWND ListOf(HWND Main)
{
    return FindChild(Main, "SysListView32", nullptr);
}

HWND PanelOf(HWND Main)
{
    return FindChild(Main, PanelClass, nullptr);
}

// The control of Class on the row of the panel's label Label.
HWND ControlBeside(HWND Panel, const char* Label, const char* Class)
{
    // Label and control count as one row when their top edges are equal in screen coordinates,
    // which depends on the layout giving both the same top. A null result means that the label or
    // a visible control of the class is not there; callers that test for it leave Drive early and
    // let the final checks fail.
    HWND Text = FindChild(Panel, "Static", Label);
    RECT LabelBounds;
    if (Text == nullptr || !GetWindowRect(Text, &LabelBounds))
    {
        return nullptr;
    }
    for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        char Name[64];
        RECT Bounds;
        // Window class names ignore letter case, hence lstrcmpiA. The visibility test passes over
        // hidden controls at the same height, which nobody could click.
        if (GetClassNameA(Control, Name, sizeof(Name)) > 0 && lstrcmpiA(Name, Class) == 0 &&
            GetWindowRect(Control, &Bounds) && Bounds.top == LabelBounds.top && IsWindowVisible(Control))
        {
            return Control;
        }
    }
    return nullptr;
}

// The direct child whose pop-up help is named Name.
HWND ControlWithHelp(HWND Main, const char* Name)
{
    for (HWND Control = GetWindow(Main, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        // The property holds a plain pointer to the help name. Reading it from this thread works
        // because both threads share one address space.
        const char* Help = static_cast<const char*>(GetPropA(Control, "ButtonNameAtom"));
        if (Help != nullptr && std::string(Help) == Name)
        {
            return Control;
        }
    }
    return nullptr;
}

void Press(HWND Main, const char* Text)
{
    // A missing button is passed over without a message and shows up later in the results: with no
    // "Export" button, Run closes the window itself and the test sees false instead of true.
    HWND Button = FindChild(Main, "Button", Text);
    if (Button != nullptr)
    {
        Click(Button);
    }
}

// Waits for a top-level window of this process with the caption Caption.
HWND WaitForCaption(const char* Class, const char* Caption)
{
    // The wait is at most 500 rounds of 20 ms, about ten seconds. A window exists before it is
    // shown, so the visibility test keeps the caller from working on a dialog that is still being
    // set up.
    for (int Attempt = 0; Attempt < 500; ++Attempt)
    {
        HWND Window = FindWindowA(Class, Caption);
        if (Window != nullptr && IsWindowVisible(Window))
        {
            return Window;
        }
        Sleep(20);
    }
    return nullptr;
}

// Googletest builds a new fixture for each test, so every test starts with a fresh tree, owner and
// AutoClose, and changes made through the window do not carry over to the next one.
class SettingsWindowTest : public ::testing::Test
{
  protected:
    // Runs the window with Drive working it from another thread; Drive must end it.
    bool Run(const std::function<void(HWND)>& Drive)
    {
        // Result is set when the modal window returns, while Drive fills the test's own locals
        // through references. A test should read those locals only after Run has returned, when
        // nothing is still writing to them.
        bool Result = false;
        DriveWhileModal(
            [&]
            {
                // A null handle means that the window did not open, and Drive is then skipped. Run
                // returns false in that case just as it does after Cancel, so tests that expect
                // false also need a flag set inside Drive.
                HWND Main = WaitForWindow(MainClass);
                if (Main == nullptr)
                {
                    return;
                }
                Drive(Main);
                // Whatever Drive left open ends here (a second close changes nothing).
                if (IsWindow(Main))
                {
                    // The message is posted rather than sent, so this thread does not have to wait
                    // on a window that may be on its way out already.
                    PostMessageA(Main, WM_CLOSE, 0, 0);
                }
            },
            [&] { Result = ShowExportSettingsWindow(nullptr, Tree.Graph, Tree.Tool, Tree.Arena, Tree.Root, &Owner,
                                                    &AutoClose); });
        return Result;
    }

    RequesterItem* Item(const std::vector<std::string>& Path, uint32_t Identifier)
    {
        // The result is dereferenced without a test by its callers, so the path and the identifier
        // must exist in the scene's tree. Tests that prepare values through it do so before Run,
        // while no window is working on the tree.
        return FindSettingItem(Tree.At(Path), Identifier);
    }

    settingstest::SettingsTree Tree{WindowScene()};
    // With true as the fourth value the window opens, even with no parent. The first test passes
    // false there, along with stdout as the first value, and gets no window.
    ConsoleWindow Owner = {nullptr, false, nullptr, true, nullptr};
    // It starts as true so that a test can tell when the window has written false to it.
    bool AutoClose = true;
};

TEST_F(SettingsWindowTest, AnOwnerWithoutPlatformWindowsGetsNoWindow)
{
    // These calls do without Run because no window is expected. If one did open, there would be no
    // driving thread to close it and the test would wait here.
    ConsoleWindow Console = {stdout, false, nullptr, false, nullptr};
    EXPECT_FALSE(ShowExportSettingsWindow(nullptr, Tree.Graph, Tree.Tool, Tree.Arena, Tree.Root, &Console, &AutoClose));
    EXPECT_FALSE(AutoClose);
    // The first call has left false here. Without the reset the second check would pass even if
    // the second call wrote nothing.
    AutoClose = true;
    EXPECT_FALSE(ShowExportSettingsWindow(nullptr, Tree.Graph, Tree.Tool, Tree.Arena, Tree.Root, nullptr, &AutoClose));
    EXPECT_FALSE(AutoClose);
}

TEST_F(SettingsWindowTest, ExportReturnsTrueAndKeepsTheWindowsSizeAndCloseWhenComplete)
{
    std::string Caption;
    RECT Client = {};
    const bool Exported = Run(
        [&](HWND Main)
        {
            Caption = WindowText(Main);
            // The size is taken before the buttons are pressed, since "Export" ends the window and
            // there is nothing to measure afterwards. "Close when complete" has to come before
            // "Export" for the same reason.
            GetClientRect(Main, &Client);
            Press(Main, "Close when complete");
            Press(Main, "Export");
        });
    EXPECT_TRUE(Exported);
    EXPECT_EQ(Caption, "Zarvel Export Settings");
    // True is also the starting value, but it still proves something: with the box left off the
    // window writes false, as the Cancel test shows. Setting 67 below is the stored form of the
    // same check box.
    EXPECT_TRUE(AutoClose);
    EXPECT_TRUE(GetSettingBool(Tree.Root, 67));
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height that
    // settings 147 and 148 must hold.
    EXPECT_EQ(GetSettingInteger(Tree.Root, 147), Client.right);
    EXPECT_EQ(GetSettingInteger(Tree.Root, 148), Client.bottom);
}

TEST_F(SettingsWindowTest, TheStoredSizeIsTheClientSizeTheWindowOpensWith)
{
    const int32_t Width = GetSettingInteger(Tree.Root, 147);
    const int32_t Height = GetSettingInteger(Tree.Root, 148);
    // Two openings are needed to see drift. If the frame size were stored, or the client size used
    // as the frame size, borders and caption would be added or lost on each pass, and the second
    // opening would differ from the first.
    for (int Opening = 0; Opening < 2; ++Opening)
    {
        RECT Client = {};
        Run(
            [&](HWND Main)
            {
                GetClientRect(Main, &Client);
                Press(Main, "Cancel");
            });
        EXPECT_EQ(Client.right, Width) << Opening;
        EXPECT_EQ(Client.bottom, Height) << Opening;
        EXPECT_EQ(GetSettingInteger(Tree.Root, 147), Width) << Opening;
        EXPECT_EQ(GetSettingInteger(Tree.Root, 148), Height) << Opening;
    }
}

TEST_F(SettingsWindowTest, DestroyingTheOwnerEndsTheWindowWithoutTouchingItsSettings)
{
    // The owner is created here, on the test's thread, because a window can be destroyed only by
    // the thread that created it. The modal window's message loop then also serves the owner, so
    // the WM_CLOSE posted from Drive is handled there and destroys it, and an owned window goes
    // with its owner.
    HWND Parent = CreateWindowExA(0, "Static", "owner", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(Parent, nullptr);
    Owner.PlatformParent = Parent;
    // Setting 67 starts on so that the click in Drive, which turns the box off, leaves a trace if
    // it is stored: the check at the end would then read false instead of true.
    SetSettingInteger(Tree.Root, 67, 1);
    const int32_t Width = GetSettingInteger(Tree.Root, 147);
    const int32_t Height = GetSettingInteger(Tree.Root, 148);
    bool Found = false;
    bool Gone = false;
    const bool Exported = Run(
        [&](HWND Main)
        {
            Found = true;
            Press(Main, "Close when complete"); // now off, but never read back
            PostMessageA(Parent, WM_CLOSE, 0, 0); // the owner's thread destroys it, and so the window
            // The wait is at most 250 rounds of 20 ms, about five seconds. Gone is recorded inside
            // Drive, before Run gets the chance to close a window that is still open, so it shows
            // the effect of the owner's end alone.
            for (int Attempt = 0; Attempt < 250 && IsWindow(Main); ++Attempt)
            {
                Sleep(20);
            }
            Gone = !IsWindow(Main);
        });
    EXPECT_TRUE(Found);
    EXPECT_TRUE(Gone);
    EXPECT_FALSE(Exported);
    // The owner has gone too, which is why the test needs no DestroyWindow for it.
    EXPECT_FALSE(IsWindow(Parent));
    EXPECT_EQ(GetSettingInteger(Tree.Root, 147), Width);
    EXPECT_EQ(GetSettingInteger(Tree.Root, 148), Height);
    EXPECT_TRUE(GetSettingBool(Tree.Root, 67));
    EXPECT_TRUE(AutoClose);
}

TEST_F(SettingsWindowTest, CancelAndTheCloseButtonReturnFalse)
{
    // SC_CLOSE is the system command that the caption's close button gives, so the second way ends
    // the window without pressing one of its own buttons.
    const std::function<void(HWND)> Ways[] = {
        [](HWND Main) { Press(Main, "Cancel"); },
        [](HWND Main) { SendMessageA(Main, WM_SYSCOMMAND, SC_CLOSE, 0); },
    };
    for (const auto& Way : Ways)
    {
        AutoClose = true;
        // Run gives false when no window appears as well, so the false result alone would prove
        // nothing. Found shows that a window was really there to be closed.
        bool Found = false;
        EXPECT_FALSE(Run(
            [&](HWND Main)
            {
                Found = true;
                Way(Main);
            }));
        EXPECT_TRUE(Found);
        EXPECT_FALSE(AutoClose); // "Auto close on exit" is off by default
    }
}

TEST_F(SettingsWindowTest, EnterAndDoubleClickGoDownBackGoesUpAndTheLocationFollows)
{
    // This is a snapshot of one moment. The checks address the snapshots by number, so adding or
    // removing a Record call shifts the indexes used below.
    struct Step
    {
        std::string Location;
        bool BackEnabled;
        std::vector<std::string> Rows;
        std::string Title;
    };
    std::vector<Step> Steps;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            // The handles are fetched once and used on all the levels that follow, so the test
            // also depends on the window keeping these controls while the list's contents change.
            HWND Back = FindChild(Main, "Button", "Back");
            HWND Location = ControlWithHelp(Main, "Settings location");
            const auto Record = [&]
            { Steps.push_back({WindowText(Location), IsWindowEnabled(Back) != FALSE, Column(List, 0), ColumnTitle(List, 0)}); };
            Record(); // the root
            SelectRows(List, {"Textures"});
            PressEnter(List);
            Record(); // Textures
            DoubleClickRow(List, "skin"); // no children: nothing happens
            Record();
            // Enter and double-click differ on a row without children. The double-click above left
            // the location at Settings\Textures, while Enter goes down to Settings\Textures\skin
            // and shows an empty list there.
            SelectRows(List, {"skin"});
            PressEnter(List);
            Record(); // the texture itself, empty
            Click(Back);
            Record();
            Click(Back);
            Record();
            // Nothing is recorded between the two double-clicks, so the last snapshot must be two
            // levels below the root. The second one also needs the rows of "Models" to be in place
            // already, as it looks up "A" by name.
            DoubleClickRow(List, "Models");
            DoubleClickRow(List, "A");
            Record();
            Press(Main, "Cancel");
        });
    // This is an assertion and not an expectation because the lines below index into Steps. With a
    // window that did not open, Steps would be empty and those reads would go out of range.
    ASSERT_EQ(Steps.size(), 7u);
    EXPECT_EQ(Steps[0].Location, "Settings");
    EXPECT_FALSE(Steps[0].BackEnabled);
    EXPECT_EQ(Steps[0].Rows,
              (std::vector<std::string>{"File", "Textures", "Materials", "Meshes", "Models", "Animations"}));
    EXPECT_EQ(Steps[0].Title, "Settings");
    EXPECT_EQ(Steps[1].Location, "Settings\\Textures");
    EXPECT_TRUE(Steps[1].BackEnabled);
    EXPECT_EQ(Steps[1].Rows, (std::vector<std::string>{"Zebra", "Blank", "skin"}));
    EXPECT_EQ(Steps[1].Title, "Textures");
    EXPECT_EQ(Steps[2].Location, "Settings\\Textures");
    EXPECT_EQ(Steps[3].Location, "Settings\\Textures\\skin");
    EXPECT_TRUE(Steps[3].Rows.empty());
    EXPECT_EQ(Steps[4].Location, "Settings\\Textures");
    EXPECT_EQ(Steps[5].Location, "Settings");
    EXPECT_FALSE(Steps[5].BackEnabled);
    EXPECT_EQ(Steps[6].Location, "Settings\\Models\\A");
    // The column title names what is listed, not the item whose list it is: below model "A" it
    // reads "Bones". The "A" in the rows is therefore a bone that shares the model's name.
    EXPECT_EQ(Steps[6].Title, "Bones");
    EXPECT_EQ(Steps[6].Rows, (std::vector<std::string>{"A", "B"}));
}

TEST_F(SettingsWindowTest, TwoSelectedMeshesShareOnePanelAndACheckBoxChangesBoth)
{
    // The meshes differ in one value; the panel still shows their common items.
    Item({"Meshes", "N"}, AllowVertexColors)->Value.Checkbox.Value = 1;
    bool Shown = false;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"Meshes"});
            PressEnter(List);
            SelectRows(List, {"M", "N"});
            HWND Check = FindChild(PanelOf(Main), "Button", "Use clockwise triangles");
            Shown = Check != nullptr;
            if (Shown)
            {
                Click(Check);
            }
            Press(Main, "Export");
        });
    EXPECT_TRUE(Shown);
    // The click must reach both selected meshes and stop there: the "Meshes" entry above them
    // keeps its own value. The last check shows that sharing a panel does not copy the differing
    // value, since "M" stays off although "N" was on.
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), UseClockwiseTriangles));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "N"}), UseClockwiseTriangles));
    EXPECT_FALSE(GetSettingBool(Tree.At({"Meshes"}), UseClockwiseTriangles));
    EXPECT_FALSE(GetSettingBool(Tree.At({"Meshes", "M"}), AllowVertexColors));
}

TEST_F(SettingsWindowTest, AChangeOnMeshesReachesEveryMeshButALockedOne)
{
    // The lock goes on "N" alone before the window opens. With "M" left unlocked, the same click
    // shows both outcomes, the value handed down and the value held back.
    Item({"Meshes", "N"}, AllowVertexColors)->Locked = 1;
    bool Shown = false;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            // "Meshes" is selected at the root but not entered, so the panel edits the settings of
            // the whole category. Entering it and selecting the rows would be a direct change,
            // which is a different case.
            SelectRows(List, {"Meshes"});
            HWND Check = FindChild(PanelOf(Main), "Button", "Allow vertex colors");
            Shown = Check != nullptr;
            if (Shown)
            {
                Click(Check);
            }
            Press(Main, "Export");
        });
    EXPECT_TRUE(Shown);
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes"}), AllowVertexColors));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), AllowVertexColors));
    EXPECT_FALSE(GetSettingBool(Tree.At({"Meshes", "N"}), AllowVertexColors));
}

TEST_F(SettingsWindowTest, ALockBoxLocksTheItemAndTheRowCountsIt)
{
    std::string LockedBefore;
    std::string LockedAfter;
    bool Pressed = false;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"Meshes"});
            PressEnter(List);
            SelectRows(List, {"M"});
            // Column 2 is the count of locked items on the row. It is read before and after the
            // click while the window is open, so the cell must follow the change at once, not just
            // on the next opening.
            LockedBefore = CellText(List, RowNamed(List, "M"), 2);
            HWND Panel = PanelOf(Main);
            HWND Check = FindChild(Panel, "Button", "Allow vertex colors");
            RECT CheckBounds;
            if (Check != nullptr && GetWindowRect(Check, &CheckBounds))
            {
                // The Lock box on the check box's row.
                for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr;
                     Control = GetWindow(Control, GW_HWNDNEXT))
                {
                    RECT Bounds;
                    // The text "Lock" alone does not say which setting a box belongs to. The row
                    // is settled by comparing top edges with the check box, as ControlBeside does
                    // for labels.
                    if (WindowText(Control) == "Lock" && GetWindowRect(Control, &Bounds) &&
                        Bounds.top == CheckBounds.top)
                    {
                        Click(Control);
                        Pressed = true;
                        break;
                    }
                }
            }
            LockedAfter = CellText(List, RowNamed(List, "M"), 2);
            Press(Main, "Export");
        });
    EXPECT_TRUE(Pressed);
    EXPECT_EQ(LockedBefore, "0");
    EXPECT_EQ(LockedAfter, "1");
    // The lock must land on the selected mesh alone. "N" has the same item and would show a lock
    // that had spread to its neighbour.
    EXPECT_EQ(Item({"Meshes", "M"}, AllowVertexColors)->Locked, 1u);
    EXPECT_EQ(Item({"Meshes", "N"}, AllowVertexColors)->Locked, 0u);
}

TEST_F(SettingsWindowTest, UnitsPerMeterIsClampedAndRewrittenOnFocusLossAndDisabledWithoutRescaling)
{
    bool EnabledBefore = true;
    bool EnabledAfter = false;
    std::string WhileTyping;
    std::string AfterFocusLoss;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"File"});
            HWND Panel = PanelOf(Main);
            // The edit control is found before "Rescale scene on export" is clicked and used again
            // afterwards, so turning rescaling on must enable this same control and not replace
            // it.
            HWND Edit = ControlBeside(Panel, "Units per Meter", "Edit");
            HWND Rescale = FindChild(Panel, "Button", "Rescale scene on export");
            if (Edit == nullptr || Rescale == nullptr)
            {
                return;
            }
            EnabledBefore = IsWindowEnabled(Edit) != FALSE;
            Click(Rescale);
            EnabledAfter = IsWindowEnabled(Edit) != FALSE;
            SetWindowTextA(Edit, "5000");
            WhileTyping = WindowText(Edit);
            // The focus loss is sent by hand because the control may not have had the real focus.
            // It is the step that rewrites the text: 5000 stays as typed until here, then becomes
            // the upper limit, shown with six decimals as 1000.000000.
            SendMessageA(Edit, WM_KILLFOCUS, 0, 0);
            AfterFocusLoss = WindowText(Edit);
            Press(Main, "Export");
        });
    EXPECT_FALSE(EnabledBefore);
    EXPECT_TRUE(EnabledAfter);
    EXPECT_EQ(WhileTyping, "5000");
    EXPECT_EQ(AfterFocusLoss, "1000.000000");
    EXPECT_TRUE(GetSettingBool(Tree.At({"File"}), RescaleScene));
    // An exact comparison is fine here, since 1000 can be stored in a float without rounding.
    EXPECT_EQ(GetSettingReal(Tree.At({"File"}), UnitsPerMeter), 1000.0f);
}

TEST_F(SettingsWindowTest, TheIncludedCellFollowsTheIncludeSettingsOfTheSelectedRow)
{
    std::vector<std::string> Shown;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"Textures"});
            PressEnter(List);
            SelectRows(List, {"skin"});
            // The row is looked up by name on each call, so the reading does not depend on where
            // the row stands in the list.
            const auto Record = [&] { Shown.push_back(CellText(List, RowNamed(List, "skin"), 1)); };
            Record();
            HWND Panel = PanelOf(Main);
            HWND Data = FindChild(Panel, "Button", "Include data in export");
            HWND Reference = FindChild(Panel, "Button", "Include reference in export");
            if (Data == nullptr || Reference == nullptr)
            {
                return;
            }
            Click(Data); // off: by reference only
            Record();
            Click(Reference); // off: not in the file
            Record();
            Click(Reference);
            Click(Data);
            Record();
            Press(Main, "Cancel");
        });
    // The four entries follow the clicks: both boxes on, data off, both off, both on again.
    // Comparing the whole vector also catches the early return above, which would leave a single
    // entry.
    EXPECT_EQ(Shown, (std::vector<std::string>{"yes", "name only", "", "yes"}));
}

TEST_F(SettingsWindowTest, AWiderPanelKeepsItsControlsAndWhatIsTypedInThem)
{
    bool Kept = false;
    bool Wider = false;
    std::string Text;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"File"});
            HWND Panel = PanelOf(Main);
            HWND Rescale = FindChild(Panel, "Button", "Rescale scene on export");
            HWND Edit = ControlBeside(Panel, "Units per Meter", "Edit");
            if (Edit == nullptr || Rescale == nullptr)
            {
                return;
            }
            // The edit control is disabled until rescaling is on, so this click comes before
            // anything is typed into it.
            Click(Rescale);
            SendMessageA(Edit, WM_SETFOCUS, 0, 0);
            SetWindowTextA(Edit, "12.5"); // typed, not yet rewritten
            RECT Before;
            GetWindowRect(Edit, &Before);
            RECT Frame;
            GetWindowRect(Main, &Frame);
            // The frame grows by 200 pixels in width alone. SWP_NOMOVE makes the two zeros for the
            // position count for nothing, so the window stays where it is.
            SetWindowPos(Main, nullptr, 0, 0, Frame.right - Frame.left + 200, Frame.bottom - Frame.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // WM_NULL has no effect of its own, but the call returns only once the window's thread
            // has got round to it, and so the measurements below come after the resize.
            SendMessageA(Main, WM_NULL, 0, 0);
            RECT After;
            // The order of the terms matters: the rectangle is asked for only when the control
            // still exists, and the next line reads After only when Kept is true, so After is not
            // used unfilled.
            Kept = IsWindow(Edit) && PanelOf(Main) == Panel && GetWindowRect(Edit, &After);
            Wider = Kept && After.right - After.left > Before.right - Before.left;
            Text = WindowText(Edit);
            Press(Main, "Cancel");
        });
    EXPECT_TRUE(Kept);
    EXPECT_TRUE(Wider);
    // The unfinished text must survive as it is. A rewrite would turn it into the six-decimal
    // form, 12.500000, and a rebuilt control would not hold it either.
    EXPECT_EQ(Text, "12.5");
}

TEST_F(SettingsWindowTest, HeaderClicksSortTheList)
{
    // Textures listed Zebra, Blank, skin: Blank not included, Zebra by name only; two locked
    // items on Blank and one on Zebra.
    Item({"Textures", "Blank"}, IncludeReference)->Value.Checkbox.Value = 0;
    Item({"Textures", "Zebra"}, IncludeData)->Value.Checkbox.Value = 0;
    Item({"Textures", "Blank"}, IncludeReference)->Locked = 1;
    Item({"Textures", "Blank"}, IncludeData)->Locked = 1;
    Item({"Textures", "Zebra"}, IncludeReference)->Locked = 1;
    std::vector<std::string> Included;
    std::vector<std::vector<std::string>> Orders;
    std::vector<std::vector<std::string>> TopOrders;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            // Sub-item counts sort with the largest first, which puts "Textures" with 3 on top.
            // The following click on header 0 goes by name instead, showing that a second column
            // takes over from the first.
            ClickHeader(List, 3); // sub-items at the root
            TopOrders.push_back(Column(List, 0));
            ClickHeader(List, 0);
            TopOrders.push_back(Column(List, 0));
            SelectRows(List, {"Textures"});
            PressEnter(List);
            // This is read before a header is clicked on this level. The expected order is Zebra,
            // Blank, skin, so sorting the root by name must not carry over into the list of
            // textures.
            Included = Column(List, 1);
            // The three clicks run in one session, each starting from the order the last one left.
            // Column 1 puts "yes" before "name only" before blank, and column 2 puts the higher
            // lock count first: Blank 2, Zebra 1, skin 0.
            for (int Header : {0, 1, 2})
            {
                ClickHeader(List, Header);
                Orders.push_back(Column(List, 0));
            }
            Press(Main, "Cancel");
        });
    EXPECT_EQ(Included, (std::vector<std::string>{"name only", "", "yes"}));
    ASSERT_EQ(Orders.size(), 3u);
    // Compared by character code, "Z" (90) would come before "s" (115) and the order would be
    // Blank, Zebra, skin.
    EXPECT_EQ(Orders[0], (std::vector<std::string>{"Blank", "skin", "Zebra"})); // letter case ignored
    EXPECT_EQ(Orders[1], (std::vector<std::string>{"skin", "Zebra", "Blank"}));
    EXPECT_EQ(Orders[2], (std::vector<std::string>{"Blank", "Zebra", "skin"}));
    ASSERT_EQ(TopOrders.size(), 2u);
    // Textures 3, Meshes 2, Materials, Models and Animations 1, File 0; equal counts in any order.
    ASSERT_EQ(TopOrders[0].size(), 6u);
    EXPECT_EQ(TopOrders[0][0], "Textures");
    EXPECT_EQ(TopOrders[0][1], "Meshes");
    EXPECT_EQ(TopOrders[0][5], "File");
    EXPECT_EQ(TopOrders[1],
              (std::vector<std::string>{"Animations", "File", "Materials", "Meshes", "Models", "Textures"}));
}

std::string TemporaryFolder()
{
    char Folder[MAX_PATH];
    // The length returned leaves out the closing zero, and the path ends in a backslash, so
    // callers can add a file name directly. A failed call returns 0 and gives an empty string,
    // which makes the file name relative to the current folder.
    const DWORD Length = GetTempPathA(sizeof(Folder), Folder);
    return std::string(Folder, Length);
}

// Types Name into the open dialog captioned Caption and confirms it; false when no dialog came.
bool ChooseInDialog(const char* Caption, const std::string& Name, std::string* Shown)
{
    // "#32770" is the system's class for dialogs, shared by the file dialogs and message boxes, so
    // it is the caption that tells one from another.
    HWND Dialog = WaitForCaption("#32770", Caption);
    if (Dialog == nullptr)
    {
        return false;
    }
    HWND Edit = FindChild(Dialog, "Edit", nullptr);
    if (Edit == nullptr)
    {
        // The dialog is cancelled before giving up. Left open, it would keep the window's thread
        // inside the command, and the test could not end.
        PostMessageA(Dialog, WM_COMMAND, IDCANCEL, 0);
        return false;
    }
    *Shown = WindowText(Edit);
    SetWindowTextA(Edit, Name.c_str());
    // The confirmation is posted so that this thread goes straight on to watch the dialog close.
    // In the failing load another box follows, and this same thread has to answer it.
    PostMessageA(Dialog, WM_COMMAND, IDOK, 0);
    for (int Attempt = 0; Attempt < 500 && IsWindow(Dialog); ++Attempt)
    {
        Sleep(20);
    }
    // A dialog that refuses the name stays open, and after about ten seconds the result is false,
    // just as when no dialog came.
    return !IsWindow(Dialog);
}

TEST_F(SettingsWindowTest, SaveThenLoadBringsTheTopLevelSettingsBack)
{
    const std::string FileName = TemporaryFolder() + "zarvel-settings-window-test.zes";
    // A file left by an earlier run would make the wait below succeed without a save, and it could
    // bring up a question about overwriting.
    DeleteFileA(FileName.c_str());
    bool Saved = false;
    bool Loaded = false;
    std::string SaveStart;
    std::string LoadStart;
    bool FileWritten = false;
    Run(
        [&](HWND Main)
        {
            // The command is posted because its handler runs a modal dialog. SendMessageA would
            // not return until that dialog closed, and this is the thread that has to close it.
            PostMessageA(Main, WM_COMMAND, 102, 0); // "Save top-level settings to file"
            Saved = ChooseInDialog("Save top-level settings to file", FileName, &SaveStart);
            SendMessageA(Main, WM_NULL, 0, 0); // the command's handler has returned
            // The file is put in place by a rename, so it is whole once it is there.
            for (int Attempt = 0; Attempt < 250 && !FileWritten; ++Attempt)
            {
                // An attribute query is enough to see whether the file exists, and it does so
                // without opening the file while the save may still be working on it.
                FileWritten = GetFileAttributesA(FileName.c_str()) != INVALID_FILE_ATTRIBUTES;
                if (!FileWritten)
                {
                    Sleep(20);
                }
            }
            HWND List = ListOf(Main);
            SelectRows(List, {"File"});
            Click(FindChild(PanelOf(Main), "Button", "Include exporter info")); // now off
            PostMessageA(Main, WM_COMMAND, 101, 0); // "Load top-level settings from file"
            Loaded = ChooseInDialog("Load top-level settings from file", FileName, &LoadStart);
            SendMessageA(Main, WM_NULL, 0, 0); // the load has been handled
            Press(Main, "Export");
        });
    EXPECT_TRUE(Saved);
    EXPECT_TRUE(Loaded);
    EXPECT_TRUE(FileWritten);
    EXPECT_NE(SaveStart.find("settings"), std::string::npos) << SaveStart;
    // The load dialog must open with the name of the file just saved, so the window has to
    // remember it between the two commands.
    EXPECT_NE(LoadStart.find("zarvel-settings-window-test"), std::string::npos) << LoadStart;
    // Saved while on, turned off, loaded back on.
    EXPECT_TRUE(GetSettingBool(Tree.At({"File"}), IncludeExporterInfo));
    DeleteFileA(FileName.c_str());
}

TEST_F(SettingsWindowTest, ALoadThatFailsShowsTheFatalErrorBox)
{
    const std::string FileName = TemporaryFolder() + "zarvel-settings-window-missing.zes";
    // Removing the file is what makes the load fail. The dialog must still accept the name: if it
    // insisted on an existing file it would stay open, and Chosen would be false.
    DeleteFileA(FileName.c_str());
    bool Chosen = false;
    bool BoxShown = false;
    std::string Start;
    Run(
        [&](HWND Main)
        {
            PostMessageA(Main, WM_COMMAND, 101, 0);
            Chosen = ChooseInDialog("Load top-level settings from file", FileName, &Start);
            HWND Box = WaitForCaption("#32770", "Zarvel Fatal Error");
            if (Box == nullptr)
            {
                return;
            }
            BoxShown = FindChild(Box, "Static", "Unable to read settings file") != nullptr;
            PostMessageA(Box, WM_COMMAND, IDOK, 0);
            // The box must be gone before "Cancel" is pressed, so that the failed load is over
            // when the window is asked to end.
            for (int Attempt = 0; Attempt < 250 && IsWindow(Box); ++Attempt)
            {
                Sleep(20);
            }
            Press(Main, "Cancel");
        });
    EXPECT_TRUE(Chosen);
    EXPECT_TRUE(BoxShown);
}

// Visible statics of the panel with Text.
int CountVisibleLabels(HWND Panel, const char* Text)
{
    int Count = 0;
    for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        if (IsWindowVisible(Control) && WindowText(Control) == Text)
        {
            ++Count;
        }
    }
    return Count;
}

// The visible control of Class nearest below Above.
HWND VisibleBelow(HWND Panel, HWND Above, const char* Class)
{
    // The search keeps the smallest top edge that lies strictly below that of Above. With Above at
    // 100 and candidates at 100, 160 and 130, the first is skipped for being on the same row, 160
    // is taken, and then 130 replaces it. With no candidate the result is null.
    RECT AboveBounds;
    GetWindowRect(Above, &AboveBounds);
    HWND Best = nullptr;
    LONG BestTop = 0;
    for (HWND Control = GetWindow(Panel, GW_CHILD); Control != nullptr; Control = GetWindow(Control, GW_HWNDNEXT))
    {
        char Name[64];
        RECT Bounds;
        if (IsWindowVisible(Control) && GetClassNameA(Control, Name, sizeof(Name)) > 0 &&
            lstrcmpiA(Name, Class) == 0 && GetWindowRect(Control, &Bounds) && Bounds.top > AboveBounds.top &&
            (Best == nullptr || Bounds.top < BestTop))
        {
            Best = Control;
            BestTop = Bounds.top;
        }
    }
    return Best;
}

TEST_F(SettingsWindowTest, AChoicesSubSettingsFollowTheDropDownList)
{
    // Two kinds of identifier are mixed here: NoAlpha and NormalWithoutAlpha are drop-down
    // settings, RawRGB888 is one of the choices in such a list, and Compression is an item that
    // belongs to a choice.
    constexpr uint32_t NoAlpha = 19;
    constexpr uint32_t NormalWithoutAlpha = 103;
    constexpr uint32_t Compression = 24;
    constexpr uint32_t RawRGB888 = 20;
    int ShownBefore = -1;
    int ShownAfter = -1;
    bool Relaid = false;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"Textures"});
            PressEnter(List);
            SelectRows(List, {"skin"});
            HWND Panel = PanelOf(Main);
            HWND Combo = ControlBeside(Panel, "No alpha", "ComboBox");
            // A choice's sub-settings are laid out under its drop-down list, so the nearest track
            // bar below "No alpha" is taken as its compression slider. The values read back at the
            // end confirm that it was the right one.
            HWND Track = Combo != nullptr ? VisibleBelow(Panel, Combo, TRACKBAR_CLASSA) : nullptr;
            if (Track == nullptr)
            {
                return;
            }
            // One step right by the keyboard; the track bar reports the end of the move.
            SendMessageA(Track, WM_KEYDOWN, VK_RIGHT, 0);
            SendMessageA(Track, WM_KEYUP, VK_RIGHT, 0);
            ShownBefore = CountVisibleLabels(Panel, "Compression");
            // Starting at -1 searches the list from its first entry. The position is looked up by
            // text, so the test does not depend on the order of the choices.
            const LRESULT Raw = SendMessageA(Combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>("Raw RGB 888"));
            SendMessageA(Combo, CB_SETCURSEL, static_cast<WPARAM>(Raw), 0);
            // CB_SETCURSEL changes the selection without telling the parent, so the notification a
            // user's choice would cause is sent by hand. Its control number is 0, which leaves the
            // handle in the last argument to say which list changed.
            SendMessageA(Panel, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Combo));
            // The panel replaces its controls after such a change, and the end of the old
            // drop-down list is the sign of it. Combo and Track must not be used after this point.
            for (int Attempt = 0; Attempt < 250 && IsWindow(Combo); ++Attempt)
            {
                Sleep(20);
            }
            Relaid = !IsWindow(Combo);
            SendMessageA(Panel, WM_NULL, 0, 0); // the new layout is complete
            ShownAfter = CountVisibleLabels(Panel, "Compression");
            Press(Main, "Export");
        });
    // Every format list starts on a Fjorn1 choice, which has a compression slider.
    EXPECT_EQ(ShownBefore, 4);
    EXPECT_TRUE(Relaid);
    // One of the four format lists has moved to a raw format, which brings no compression slider,
    // so one label fewer is visible.
    EXPECT_EQ(ShownAfter, 3);
    const SettingsNode* Skin = Tree.At({"Textures", "skin"});
    EXPECT_EQ(GetSettingChoice(Skin, NoAlpha), RawRGB888);
    // The slider's step reached the Fjorn1 choice of "No alpha" only.
    constexpr uint32_t Fjorn1 = 134;
    // The slider is looked up under the Fjorn1 choice by identifier, not through the selected
    // choice. For "skin" the selection is now the raw format, yet the Fjorn1 choice keeps its
    // stored value in the tree.
    const auto CompressionOf = [&](const char* Texture, uint32_t Combo)
    {
        const RequesterItem* List = FindSettingItem(Tree.At({"Textures", Texture}), Combo);
        return GetItemInteger(FindItem(FindChildRequester(List->Value.ComboBox.Choices, Fjorn1), Compression));
    };
    // The slider starts at 15, as the two untouched ones still show, and one key step makes it 16.
    // The other two checks guard against choices sharing one value, within a texture or between
    // textures.
    EXPECT_EQ(CompressionOf("skin", NoAlpha), 16);
    EXPECT_EQ(CompressionOf("skin", NormalWithoutAlpha), 15);
    EXPECT_EQ(CompressionOf("Blank", NoAlpha), 15);
}

TEST_F(SettingsWindowTest, ATrackBarsToolTipShowsItsMappedValue)
{
    // "Maximum width" is a power-of-two slider at position 8.
    std::string Shown;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"Textures"});
            PressEnter(List);
            SelectRows(List, {"skin"});
            HWND Panel = PanelOf(Main);
            HWND Track = ControlBeside(Panel, "Maximum width", TRACKBAR_CLASSA);
            // The track bar carries the handle of its tool tip as a window property, which spares
            // the test a search among the top-level windows.
            HWND Tip = Track != nullptr ? static_cast<HWND>(GetPropA(Track, "LayoutToolTipAssociationAtom")) : nullptr;
            if (Tip == nullptr)
            {
                return;
            }
            // What the tool tip asks its tool's window when it is about to show.
            NMTTDISPINFOA Display = {};
            // The request is filled in by hand because a tool tip asks for its text only when the
            // pointer really rests on the tool. The tool is identified by the track bar's own
            // handle, so idFrom must be Track.
            Display.hdr.hwndFrom = Tip;
            Display.hdr.idFrom = reinterpret_cast<UINT_PTR>(Track);
            Display.hdr.code = TTN_GETDISPINFOA;
            SendMessageA(Panel, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&Display));
            // The text is copied at once, because the pointer may lead into Display itself or into
            // a buffer that the window will use again.
            Shown = Display.lpszText != nullptr ? Display.lpszText : "";
            Press(Main, "Cancel");
        });
    // The slider stands at 8 and the tool tip must show 2 to the power of 8, which is 256, and not
    // the bare position.
    EXPECT_EQ(Shown, "256");
}

TEST_F(SettingsWindowTest, DraggingTheDividerMovesItWithThePointer)
{
    RECT Client = {};
    RECT Start = {};
    RECT Quarter = {};
    RECT Beyond = {};
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            GetClientRect(Main, &Client);
            const auto ListBounds = [&]
            {
                RECT Bounds;
                GetWindowRect(List, &Bounds);
                // A RECT is laid out as two points, so a count of 2 converts both corners from
                // screen to client coordinates in one call. The mouse messages sent to Main need
                // coordinates of that kind.
                MapWindowPoints(nullptr, Main, reinterpret_cast<POINT*>(&Bounds), 2);
                return Bounds;
            };
            Start = ListBounds();
            const int Y = (Start.top + Start.bottom) / 2;
            const auto Mouse = [&](UINT Message, WPARAM Keys, int X)
            { SendMessageA(Main, Message, Keys, MAKELPARAM(X, Y)); };
            // The divider begins at the list's right edge and is 6 pixels wide, so 2 pixels
            // further lies on it. The button must go down there for the drag to begin.
            Mouse(WM_LBUTTONDOWN, MK_LBUTTON, Start.right + 2);
            Mouse(WM_MOUSEMOVE, MK_LBUTTON, Client.right / 4);
            Mouse(WM_LBUTTONUP, 0, Client.right / 4);
            SendMessageA(Main, WM_NULL, 0, 0);
            Quarter = ListBounds();
            // A move without the button pressed first changes nothing.
            Mouse(WM_MOUSEMOVE, 0, Client.right / 2);
            // The second drag grabs the divider where the first one left it. Had the move without
            // a button shifted it to the middle, this press would miss it and the list would not
            // grow to its full width.
            Mouse(WM_LBUTTONDOWN, MK_LBUTTON, Quarter.right + 2);
            Mouse(WM_MOUSEMOVE, MK_LBUTTON, Client.right + 100);
            Mouse(WM_LBUTTONUP, 0, Client.right + 100);
            SendMessageA(Main, WM_NULL, 0, 0);
            Beyond = ListBounds();
            Press(Main, "Cancel");
        });
    // The list's share is of the width between the window's margins less the divider's.
    const int Room = Client.right - (Start.left * 2) - 6;
    // For a client width of 820 and a margin of 7, Room is 820 - 14 - 6 = 800: the list opens at
    // 400 and goes to about 200, then to 800. The first two checks allow two pixels for rounding,
    // while the last is exact because the share is at its limit.
    EXPECT_NEAR(Start.right - Start.left, Room / 2, 2);
    EXPECT_NEAR(Quarter.right - Quarter.left, Room / 4, 2);
    EXPECT_EQ(Beyond.right - Beyond.left, Room); // the share stops at the whole width
}

// The centre of a window, in screen coordinates.
POINT CentreOf(HWND Window)
{
    RECT Bounds = {};
    GetWindowRect(Window, &Bounds);
    return {(Bounds.left + Bounds.right) / 2, (Bounds.top + Bounds.bottom) / 2};
}

// The defaults describe a pop-up that did not open, so AskForHelp can return the structure
// untouched when its wait ends with nothing.
struct HelpShown
{
    bool Opened = false;
    std::string Caption;
    std::string Name;
    std::string Text;
    bool ClosedByKey = false;
};

// Asks Main for help (on the window at Point, or on menu command Command when it is not 0),
// reads the pop-up and closes it with a key.
HelpShown AskForHelp(HWND Main, POINT Point, int Command)
{
    HelpShown Shown;
    HELPINFO Help = {};
    // WM_HELP carries its data in this structure, and MousePos is in screen coordinates, which is
    // why the points for the cases below are converted to the screen before they come here.
    Help.cbSize = sizeof(Help);
    Help.iContextType = Command != 0 ? HELPINFO_MENUITEM : HELPINFO_WINDOW;
    Help.iCtrlId = Command;
    Help.MousePos = Point;
    SendMessageA(Main, WM_HELP, 0, reinterpret_cast<LPARAM>(&Help));
    HWND Popup = WaitForWindow(PopupClass, 3000);
    if (Popup == nullptr)
    {
        return Shown;
    }
    Shown.Opened = true;
    Shown.Caption = WindowText(Popup);
    const auto Text = [&](const char* Property)
    {
        const char* Value = static_cast<const char*>(GetPropA(Popup, Property));
        return std::string(Value != nullptr ? Value : "<none>");
    };
    Shown.Name = Text("ButtonNameAtom");
    Shown.Text = Text("ButtonDescriptionAtom");
    SendMessageA(Popup, WM_KEYDOWN, VK_SPACE, 0);
    for (int Attempt = 0; Attempt < 250 && IsWindow(Popup); ++Attempt)
    {
        Sleep(20);
    }
    Shown.ClosedByKey = !IsWindow(Popup);
    return Shown;
}

TEST_F(SettingsWindowTest, HelpShowsTheNameAndTextOfWhatIsUnderThePointer)
{
    constexpr uint32_t NoAlpha = 19;
    const SettingsNode* Skin = Tree.At({"Textures", "skin"});
    const Requester* SkinSettings = GetEffectiveRequester(Skin);
    const Requester* Choice = FindSettingItem(Skin, NoAlpha)->Value.ComboBox.Selected;
    // Both pointers are used below to build the expected texts, so the test stops here if one is
    // null.
    ASSERT_NE(SkinSettings, nullptr);
    ASSERT_NE(Choice, nullptr);
    // Point is a function because the controls do not exist while this table is being built. It is
    // called on the driving thread, just before help is asked for.
    struct Case
    {
        const char* Where;
        std::function<POINT(HWND Main)> Point;
        int Command;
        std::string Name;
        std::string Text;
    };
    const std::vector<Case> Cases = {
        {"Back", [](HWND Main) { return CentreOf(FindChild(Main, "Button", "Back")); }, 0, "Back",
         "Clicking on this button moves back up the settings hierarchy to the previous settings category listed to "
         "the right of the button.  Once you are at the top level of settings, this button is grayed out since you "
         "can go no further back.  The opposite of clicking on the back button is double-clicking on an item listed "
         "in the list window, which will go down that branch of the settings hierarchy where you can control the "
         "settings of its sub-items."},
        {"location", [](HWND Main) { return CentreOf(ControlWithHelp(Main, "Settings location")); }, 0,
         "Settings location",
         "This string describes your current location in the settings hierarchy.  It is controlled by the Back "
         "button and the list window."},
        {"header",
         [](HWND Main)
         {
             HWND Header = reinterpret_cast<HWND>(SendMessageA(ListOf(Main), LVM_GETHEADER, 0, 0));
             RECT Bounds = {};
             SendMessageA(Header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Bounds));
             POINT At = {(Bounds.left + Bounds.right) / 2, (Bounds.top + Bounds.bottom) / 2};
             ClientToScreen(Header, &At);
             return At;
         },
         0, "Included",
         "This column shows at-a-glance the included status of each contents item.  If it reads \"yes\", then the "
         "item will be included in the export.  If it reads \"name only\", the item will be included by reference, "
         "but its data will not be embedded in the file.  If it is blank, the item will not be in the file (or it "
         "is not an item that can be included).  To change the inclusion state, select the item, and click on the "
         "various include option checkboxes in the settings window."},
        {"row",
         [](HWND Main)
         {
             HWND List = ListOf(Main);
             RECT Bounds = {};
             Bounds.left = LVIR_LABEL;
             SendMessageA(List, LVM_GETITEMRECT, static_cast<WPARAM>(RowNamed(List, "skin")),
                          reinterpret_cast<LPARAM>(&Bounds));
             POINT At = {(Bounds.left + Bounds.right) / 2, (Bounds.top + Bounds.bottom) / 2};
             ClientToScreen(List, &At);
             return At;
         },
         0, SkinSettings->Name != nullptr ? SkinSettings->Name : "",
         SkinSettings->Description != nullptr ? SkinSettings->Description : ""},
        {"divider",
         [](HWND Main)
         {
             RECT List = {};
             GetWindowRect(ListOf(Main), &List);
             // Three pixels to the right of the list is the middle of the 6-pixel divider.
             return POINT{List.right + 3, (List.top + List.bottom) / 2};
         },
         0, "Contents / Settings divider bar",
         "This divider separates the contents list window from the settings window.  By clicking and dragging this "
         "bar, you can change the relative sizes of the contents list and the settings list to suit your tastes."},
        {"Lock", [](HWND Main) { return CentreOf(FindChild(PanelOf(Main), "Button", "Lock")); }, 0, "Lock",
         "When depressed, the lock buton makes sure this setting on this item can only be changed when directly "
         "modifying it.  If it is not depressed, the setting can be changed by changing the global properties for "
         "that item's type.  So, it is generally used for setting a special setting on a sub-item that you don't "
         "want to accidentally change when modifying the global properties for that item's type."},
        {"combobox", [](HWND Main) { return CentreOf(ControlBeside(PanelOf(Main), "No alpha", "ComboBox")); }, 0,
         Choice->Name != nullptr ? Choice->Name : "", Choice->Description != nullptr ? Choice->Description : ""},
        {"menu", [](HWND Main) { return CentreOf(Main); }, 101, "Load top-level settings from file",
         "Selecting this command allows you to load a Zarvel exporter settings file (*.zes) into the current scene, "
         "which will replace all your current settings with the settings from the file."},
    };
    std::vector<HelpShown> Shown;
    Run(
        [&](HWND Main)
        {
            // The cases share this one state. "Lock" and "No alpha" are controls of the panel for
            // "skin", and the row case needs "skin" in the list, so the selection comes before the
            // loop.
            HWND List = ListOf(Main);
            SelectRows(List, {"Textures"});
            PressEnter(List);
            SelectRows(List, {"skin"});
            for (const Case& Each : Cases)
            {
                // The pop-ups are opened one after another, and AskForHelp waits for one to go
                // before it returns. One that stayed open could be taken for the answer to the
                // next case.
                Shown.push_back(AskForHelp(Main, Each.Point(Main), Each.Command));
            }
            Press(Main, "Cancel");
        });
    ASSERT_EQ(Shown.size(), Cases.size());
    for (size_t Index = 0; Index < Cases.size(); ++Index)
    {
        // The trace adds the case's name to a failure message, which would otherwise show just the
        // two texts.
        SCOPED_TRACE(Cases[Index].Where);
        EXPECT_TRUE(Shown[Index].Opened);
        EXPECT_EQ(Shown[Index].Caption, "Zarvel Exporter Pop-up Help");
        EXPECT_EQ(Shown[Index].Name, Cases[Index].Name);
        EXPECT_EQ(Shown[Index].Text, Cases[Index].Text);
        EXPECT_TRUE(Shown[Index].ClosedByKey);
    }
    // The row's and the choice's texts come from the tree: they must be ones the requesters have.
    EXPECT_FALSE(Cases[3].Name.empty());
    // The numbers 3 and 6 are the positions of "row" and "combobox" in the table, so a case added
    // before them moves these indexes. Without the checks, an empty name in the tree would match
    // an empty one in the pop-up.
    EXPECT_FALSE(Cases[6].Name.empty());
}

TEST_F(SettingsWindowTest, Screenshot)
{
    bool Saved = false;
    Run(
        [&](HWND Main)
        {
            HWND List = ListOf(Main);
            SelectRows(List, {"File"});
            // The picture is of a populated list and the selection's panel.
            EXPECT_EQ(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0), 6);
            EXPECT_NE(FindChild(PanelOf(Main), "Button", "Include exporter info"), nullptr);
            Sleep(300);
            // RDW_UPDATENOW has the window and its children painted before the call returns, so
            // the picture does not catch controls that are still waiting to be drawn.
            RedrawWindow(Main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            Saved = SaveScreenshot(Main, "settings-window");
            Press(Main, "Cancel");
        });
    EXPECT_TRUE(Saved);
}

} // namespace
