// The Win32 progress window and message boxes, driven through the platform-neutral API with an
// owner that asks for the platform's windows: what the bar shows, the log box's lines, Cancel,
// "Minimize until complete", "Close when complete" and Close, and one whole export.

#include "window_test_support.h"

#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_operations.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"
#include "ui/win32/win32_zarvel_progress_window.h"
#include "ui/win32/win32_zarvel_window_utils.h"
#include "ui/zarvel_progress_window.h"
#include "ui/zarvel_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zarvel;
using zarvel_test::Click;
using zarvel_test::DriveWhileModal;
using zarvel_test::FindChild;
using zarvel_test::WindowText;

// Waiting for what another thread shows is bounded, so a fault fails the test instead of
// hanging it; no test depends on how long anything takes.
constexpr DWORD PatienceMs = 20000;

// Parent becomes the owner of the progress window and of the message boxes that take one. With the
// default null the progress window stands alone, centred on the screen. The result is a plain
// value, so a test keeps it in a local and passes that local's address for as long as the window
// is in use.
ConsoleWindow PlatformOwner(HWND Parent = nullptr)
{
    return ConsoleWindow{nullptr, false, nullptr, true, Parent};
}

// CreateProgressWindow hands back no window handle, so the window is looked up by its class name.
// That works as long as one progress window exists at a time, which is why the tests destroy
// theirs before they end. The callers treat null as "no window appeared".
HWND ProgressWindowHandle()
{
    return zarvel_test::WaitForWindow(ProgressWindowClassName, 2000);
}

// Asks the window for the percentage it draws, so the tests check the displayed value and not a
// sum of their own.
int32_t ShownPercent(HWND Window)
{
    return static_cast<int32_t>(SendMessageA(Window, ShownPercentMessage, 0, 0));
}

// Reads a text of whatever length, as the log box needs. The buffer has one char more than the
// reported length, for the terminator, and is then cut to the chars copied: "late\r\n" takes 7
// chars and is cut to 6. A failed or empty read gives an empty string. Called from another thread,
// it needs the window's thread to be dispatching messages, because the text is fetched by a
// message.
std::string FullText(HWND Window)
{
    const int Length = GetWindowTextLengthA(Window);
    std::string Text(static_cast<size_t>(Length) + 1, '\0');
    const int Copied = GetWindowTextA(Window, Text.data(), Length + 1);
    Text.resize(static_cast<size_t>(Copied > 0 ? Copied : 0));
    return Text;
}

// Polls Condition (on the calling thread) until it holds or the patience runs out.
template <typename Condition> bool WaitUntil(Condition Holds)
{
    const DWORD Start = GetTickCount();
    while (!Holds())
    {
        // The subtraction is unsigned, so the elapsed time stays right when the tick count wraps
        // to 0 between the two readings. The condition is tested before the clock, so it is tried
        // at least once.
        if (GetTickCount() - Start > PatienceMs)
        {
            return false;
        }
        // Sleeping dispatches no messages, so a condition that depends on a window must be polled
        // from a thread other than the window's own.
        Sleep(20);
    }
    return true;
}

// A top-level window to own the export's windows, as an art tool's main window does.
struct ToolWindow
{
    // STATIC is a class that Windows predefines, so nothing has to be registered first. The
    // position and size are explicit because a test works out the centred position of the progress
    // window from them.
    HWND Window = CreateWindowExA(0, "STATIC", "art tool", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 800, 600,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Runs on the thread that created the window, as DestroyWindow requires. If a test has already
    // destroyed the window, the call fails and its result is ignored.
    ~ToolWindow()
    {
        DestroyWindow(Window);
    }
};

// Total goes to SetProgressTotal, Advances is how many times AdvanceProgress is called after it,
// and Percent is what the bar must then show.
struct PercentCase
{
    int32_t Total;
    int32_t Advances;
    int32_t Percent;
};

TEST(ProgressWindowTest, TheBarShowsTheStepsDoneLimitedToTheTotal)
{
    const PercentCase Cases[] = {
        {14, 7, 50},  // half
        {4, 9, 100},  // beyond the total: limited when drawn
        {3, 1, 33},   // rounded down
        {3, 2, 67},   // rounded up
        {0, 2, 0},    // no total: nothing done
        {5, 0, 0},
    };
    ConsoleWindow Owner = PlatformOwner();
    for (const PercentCase& Case : Cases)
    {
        // A new window for each case keeps the steps of one case out of the next, and destroying
        // it at the end of the loop body means the lookup by class name finds the new window.
        ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
        ASSERT_NE(Progress, nullptr);
        const HWND Window = ProgressWindowHandle();
        ASSERT_NE(Window, nullptr);
        SetProgressTotal(Progress, Case.Total);
        for (int32_t Step = 0; Step < Case.Advances; ++Step)
        {
            AdvanceProgress(Progress, "item");
        }
        // Together the cases fix rounding to the nearest percent: 1 of 3 is 33.3 and shows 33, 2
        // of 3 is 66.7 and shows 67. 9 of 4 would be 225 but shows 100, and a total of 0 must show
        // 0 instead of dividing by it.
        EXPECT_EQ(ShownPercent(Window), Case.Percent) << Case.Total << " steps, " << Case.Advances << " done";
        DestroyProgressWindow(Progress);
    }
}

TEST(ProgressWindowTest, SettingTheTotalAgainStartsTheStepsAtZero)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    SetProgressTotal(Progress, 2);
    AdvanceProgress(Progress, "a");
    AdvanceProgress(Progress, "b");
    EXPECT_EQ(ShownPercent(Window), 100);
    SetProgressTotal(Progress, 4);
    AdvanceProgress(Progress, "c");
    // One step of the new four is 25. If the two earlier steps still counted, three of four would
    // show 75.
    EXPECT_EQ(ShownPercent(Window), 25);
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, TheWindowIsCentredWithItsControlsAndTheTitleAsCaption)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    ASSERT_NE(Window, nullptr);
    RECT Bounds;
    GetWindowRect(Window, &Bounds);
    EXPECT_EQ(Bounds.right - Bounds.left, 600);
    EXPECT_EQ(Bounds.bottom - Bounds.top, 400);
    // Half of the 600 x 400 window is taken from the middle of the whole primary screen, not of
    // the area beside the taskbar. On a 1920 x 1080 screen this gives left 660 and top 340.
    EXPECT_EQ(Bounds.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 300);
    EXPECT_EQ(Bounds.top, GetSystemMetrics(SM_CYSCREEN) / 2 - 200);
    EXPECT_EQ(WindowText(Window), "");
    EXPECT_NE(GetClassLongPtrA(Window, GCLP_HICON), 0u) << "the module's icon 101";

    const HWND LogBox = FindChild(Window, "Edit", nullptr);
    ASSERT_NE(LogBox, nullptr);
    const LONG LogStyle = GetWindowLongA(LogBox, GWL_STYLE);
    EXPECT_TRUE(LogStyle & ES_READONLY);
    EXPECT_TRUE(LogStyle & ES_MULTILINE);
    EXPECT_TRUE(LogStyle & WS_VSCROLL);
    EXPECT_TRUE(LogStyle & WS_HSCROLL);
    EXPECT_NE(FindChild(Window, "Button", "Cancel"), nullptr);
    EXPECT_NE(FindChild(Window, "Button", "Minimize until complete"), nullptr);
    const HWND CloseWhenComplete = FindChild(Window, "Button", "Close when complete");
    ASSERT_NE(CloseWhenComplete, nullptr);
    EXPECT_EQ(SendMessageA(CloseWhenComplete, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "not AutoClose";
    // An edit control that was given no font answers WM_GETFONT with null, so this shows that the
    // shared font was really set on the box.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(LogBox, WM_GETFONT, 0, 0)), GetSharedFont());

    const char Title[] = "Zarvel 2.4.0.30 is Exporting a ZV2 File";
    SetProgressTitle(Progress, Title);
    EXPECT_EQ(WindowText(Window), Title);
    DestroyProgressWindow(Progress);
    EXPECT_FALSE(IsWindow(Window));
}

TEST(ProgressWindowTest, TheWindowKeepsItsMinimumSizeAndIgnoresTheTitleBarsClose)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    ASSERT_NE(Window, nullptr);
    // SWP_NOMOVE makes the call ignore the two zeros for the position, so just the size changes.
    // The 300 x 200 asked for is below the minimum in both directions and must come out as 500 x
    // 300.
    SetWindowPos(Window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT Bounds;
    GetWindowRect(Window, &Bounds);
    EXPECT_EQ(Bounds.right - Bounds.left, 500);
    EXPECT_EQ(Bounds.bottom - Bounds.top, 300);

    // The two messages are the two stages of closing from the title bar: the system command comes
    // first, and by default it leads to WM_CLOSE, whose default handling destroys the window. Both
    // are sent so that each stage is covered on its own. Closing must not count as Cancel either,
    // hence the ContinueExport check.
    SendMessageA(Window, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageA(Window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Window));
    EXPECT_TRUE(ContinueExport(Progress));
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, TheLogBoxShowsStagesItemsAndLoggedMessagesEachOnItsOwnLine)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND LogBox = FindChild(ProgressWindowHandle(), "Edit", nullptr);
    ASSERT_NE(LogBox, nullptr);
    SetProgressTotal(Progress, 3);
    BeginProgressStage(Progress, "Textures");
    AdvanceProgress(Progress, "skin.png");
    Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): %s", "here.cpp", 12, "a warning");
    AdvanceProgress(Progress, nullptr);
    BeginProgressStage(Progress, "Meshes");
    Log(ErrorLogMessage, ExporterLogOrigin, "an error");
    // Items are indented by four spaces, while stages and logged messages start at the margin. A
    // null item name becomes "(unnamed)". The last message has no progress call after it and still
    // must be in the box, so messages logged on the window's own thread do not wait for one. Lines
    // end in \r\n because an edit control needs both characters to break a line.
    EXPECT_EQ(FullText(LogBox), "Textures\r\n"
                                "    skin.png\r\n"
                                "here.cpp(12): a warning\r\n"
                                "    (unnamed)\r\n"
                                "Meshes\r\n"
                                "an error\r\n");
    DestroyProgressWindow(Progress);
}

// The conversion's worker threads log through the same callback while the window's thread
// waits for them without dispatching messages: their lines reach the log box when the window's
// thread next makes a progress call, in order, and nothing waits for the waiting thread.
TEST(ProgressWindowTest, MessagesLoggedOnAWorkerThreadReachTheLogBoxAtTheNextProgressCall)
{
    ConversionContext Context;
    // The context is bound before the window is created, and the worker binds the same one for its
    // own thread, so both threads log on behalf of one conversion.
    ContextScope Bound(&Context);
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND LogBox = FindChild(ProgressWindowHandle(), "Edit", nullptr);
    ASSERT_NE(LogBox, nullptr);
    SetProgressTotal(Progress, 2);
    BeginProgressStage(Progress, "Sections");
    std::thread Worker(
        [&Context]
        {
            ContextScope WorkerBound(&Context);
            Log(ErrorLogMessage, ExporterLogOrigin, "%s", "cannot make a temporary file");
            Log(WarningLogMessage, ExporterLogOrigin, "%s", "memory limit reached");
        });
    // This thread dispatches no messages while it joins. If logging on the worker sent text
    // straight to the box, the send would wait for this thread and this thread for the worker, and
    // the test would hang here.
    Worker.join();
    // The worker's two lines are waiting at this point, and this call is what brings them into the
    // box.
    AdvanceProgress(Progress, "section 1");
    const std::string Text = FullText(LogBox);
    EXPECT_NE(Text.find("Sections\r\n"
                        "cannot make a temporary file\r\n"
                        "memory limit reached\r\n"),
              std::string::npos)
        << Text;
    // Searched for separately, so the test leaves open whether the item's line comes before or
    // after the worker's lines.
    EXPECT_NE(Text.find("    section 1\r\n"), std::string::npos) << Text;
    DestroyProgressWindow(Progress);
}

// A worker's message that comes after the last progress call is written when the window is
// destroyed, not lost (and not written after the window went).
TEST(ProgressWindowTest, AWorkersLastMessageIsWrittenBeforeTheWindowGoes)
{
    ConversionContext Context;
    ContextScope Bound(&Context);
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    const HWND LogBox = FindChild(Window, "Edit", nullptr);
    ASSERT_NE(LogBox, nullptr);
    // The window was created without "Close when complete", so finishing would otherwise wait for
    // a press of Close that nobody makes in this test.
    Click(FindChild(Window, "Button", "Cancel"));
    std::thread Worker(
        [&Context]
        {
            ContextScope WorkerBound(&Context);
            Log(ErrorLogMessage, ExporterLogOrigin, "late");
        });
    Worker.join();
    // Cancelled already: finishing does not wait, and writes what waits.
    FinishProgressWindow(Progress);
    // The box has to be read between finishing and destroying, as its text goes with the window.
    // The comparison is exact, so finishing must add no line of its own.
    EXPECT_EQ(FullText(LogBox), "late\r\n");
    DestroyProgressWindow(Progress);
}

// An owner destroyed during the export takes the progress window with it: the export stops at
// its next ContinueExport, and destroying the progress window afterwards touches neither.
TEST(ProgressWindowTest, AWindowDestroyedWithItsOwnerCancelsTheExport)
{
    ToolWindow Tool;
    ASSERT_NE(Tool.Window, nullptr);
    ConsoleWindow Owner = PlatformOwner(Tool.Window);
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(ContinueExport(Progress));
    // Windows destroys the windows owned by a window along with it, so this takes the progress
    // window away without DestroyProgressWindow being called. Progress itself is still valid and
    // must be passed to DestroyProgressWindow later.
    ASSERT_TRUE(DestroyWindow(Tool.Window));
    EXPECT_FALSE(IsWindow(Window));
    EXPECT_FALSE(ContinueExport(Progress));
    // Progress calls and logging go on for a while after the window has gone, because an export
    // notices the cancellation when it next asks ContinueExport. Neither call may bring the export
    // back to life.
    AdvanceProgress(Progress, "after");
    Log(WarningLogMessage, ExporterLogOrigin, "after the window");
    EXPECT_FALSE(ContinueExport(Progress)) << "stays cancelled";
    FinishProgressWindow(Progress); // no window to wait in
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, CancelStopsTheExportAndCannotBePressedAgain)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    // The handles are taken before the press, because this button's caption later changes to
    // "Close" and a search for "Cancel" would then find nothing.
    const HWND Cancel = FindChild(Window, "Button", "Cancel");
    const HWND CloseWhenComplete = FindChild(Window, "Button", "Close when complete");
    ASSERT_NE(Cancel, nullptr);
    ASSERT_NE(CloseWhenComplete, nullptr);
    EXPECT_TRUE(ContinueExport(Progress));
    Click(Cancel);
    EXPECT_FALSE(ContinueExport(Progress));
    EXPECT_FALSE(IsWindowEnabled(Cancel));
    EXPECT_FALSE(IsWindowEnabled(CloseWhenComplete));
    EXPECT_FALSE(ContinueExport(Progress)) << "cancelled stays cancelled";
    // Already cancelled: finishing does not wait for Close.
    FinishProgressWindow(Progress);
    EXPECT_EQ(WindowText(Cancel), "Close");
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, WithCloseWhenCompleteCheckedFinishingReturnsAtOnce)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, true);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    const HWND CloseWhenComplete = FindChild(Window, "Button", "Close when complete");
    ASSERT_NE(CloseWhenComplete, nullptr);
    EXPECT_EQ(SendMessageA(CloseWhenComplete, BM_GETCHECK, 0, 0), BST_CHECKED);
    // No other thread is there to press a button, so if this call waited, the test would stop
    // here.
    FinishProgressWindow(Progress);
    // Nothing of the waiting window was set up.
    EXPECT_NE(FindChild(Window, "Button", "Cancel"), nullptr);
    // "Close when complete" is still among the children, so this expectation also relies on
    // FindChild comparing the whole caption and not just its beginning.
    EXPECT_EQ(FindChild(Window, "Button", "Close"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(CloseWhenComplete));
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, WithoutCloseWhenCompleteFinishingWaitsForClose)
{
    ConsoleWindow Owner = PlatformOwner();
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    const HWND Cancel = FindChild(Window, "Button", "Cancel");
    const HWND Minimize = FindChild(Window, "Button", "Minimize until complete");
    const HWND CloseWhenComplete = FindChild(Window, "Button", "Close when complete");
    ASSERT_NE(Cancel, nullptr);
    ASSERT_NE(Minimize, nullptr);
    ASSERT_NE(CloseWhenComplete, nullptr);
    // Without a parent, "Minimize until complete" minimises the progress window itself.
    Click(Minimize);
    EXPECT_TRUE(IsIconic(Window));

    std::atomic<bool> Finished{false};
    std::atomic<bool> SawClose{false};
    std::atomic<bool> FinishedBeforeClose{false};
    std::atomic<bool> ShownRestored{false};
    std::atomic<bool> ControlsDisabled{false};
    // The first function runs on another thread and plays the user, while the second runs here, on
    // the thread that owns the window, and blocks until Close is pressed. The flags are atomic
    // because both threads use them.
    DriveWhileModal(
        [&]
        {
            // The caption turning to "Close" is the sign that the window has begun to wait. If it
            // does not come in time, the steps below still run and press the button, so the test
            // fails on SawClose instead of blocking.
            SawClose = WaitUntil([&] { return WindowText(Cancel) == "Close"; });
            // This has to be read before the press, since the press is what lets
            // FinishProgressWindow return and Finished become true.
            FinishedBeforeClose = Finished.load();
            ShownRestored = !IsIconic(Window);
            ControlsDisabled = !IsWindowEnabled(Minimize) && !IsWindowEnabled(CloseWhenComplete);
            Click(Cancel);
        },
        [&]
        {
            FinishProgressWindow(Progress);
            Finished = true;
        });
    EXPECT_TRUE(SawClose);
    EXPECT_FALSE(FinishedBeforeClose);
    EXPECT_TRUE(ShownRestored);
    EXPECT_TRUE(ControlsDisabled);
    EXPECT_FALSE(ContinueExport(Progress)) << "Close counts as Cancel";
    DestroyProgressWindow(Progress);
}

TEST(ProgressWindowTest, AParentIsDisabledWhileTheWindowLivesAndMinimisedUntilTheEnd)
{
    ToolWindow Tool;
    ASSERT_NE(Tool.Window, nullptr);
    ConsoleWindow Owner = PlatformOwner(Tool.Window);
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Window = ProgressWindowHandle();
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(GetWindow(Window, GW_OWNER), Tool.Window);
    EXPECT_FALSE(IsWindowEnabled(Tool.Window));
    RECT Parent;
    RECT Bounds;
    GetWindowRect(Tool.Window, &Parent);
    GetWindowRect(Window, &Bounds);
    // Centred on the parent instead of the screen. With the tool window at 100, 80 and 800 x 600
    // in size, its middle is 500, 380, so the progress window's corner is at 200, 180.
    EXPECT_EQ(Bounds.left, (Parent.left + Parent.right) / 2 - 300);
    EXPECT_EQ(Bounds.top, (Parent.top + Parent.bottom) / 2 - 200);

    // With a parent the button minimises the parent, whereas without one it minimises the progress
    // window itself.
    Click(FindChild(Window, "Button", "Minimize until complete"));
    EXPECT_TRUE(IsIconic(Tool.Window));
    const HWND Cancel = FindChild(Window, "Button", "Cancel");
    std::atomic<bool> ParentShown{false};
    std::atomic<bool> ParentDisabled{false};
    DriveWhileModal(
        [&]
        {
            WaitUntil([&] { return WindowText(Cancel) == "Close"; });
            // Both states are sampled while the window still waits for Close: by then the parent
            // must be visible again but must not take input yet. It is enabled again when
            // DestroyProgressWindow is called, not when waiting ends.
            ParentShown = !IsIconic(Tool.Window);
            ParentDisabled = !IsWindowEnabled(Tool.Window);
            Click(Cancel);
        },
        [&] { FinishProgressWindow(Progress); });
    EXPECT_TRUE(ParentShown) << "shown again as it was before it was minimised";
    EXPECT_TRUE(ParentDisabled) << "until the progress window goes";
    DestroyProgressWindow(Progress);
    EXPECT_TRUE(IsWindowEnabled(Tool.Window));
}

// Without "Close when complete" and without "Minimize until complete", the end of the export
// shows a maximised owner as it was: maximised.
TEST(ProgressWindowTest, AMaximisedOwnerStaysMaximisedAtTheEnd)
{
    ToolWindow Tool;
    ASSERT_NE(Tool.Window, nullptr);
    ShowWindow(Tool.Window, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(Tool.Window));
    ConsoleWindow Owner = PlatformOwner(Tool.Window);
    ProgressWindow* Progress = CreateProgressWindow(&Owner, false);
    ASSERT_NE(Progress, nullptr);
    const HWND Cancel = FindChild(ProgressWindowHandle(), "Button", "Cancel");
    ASSERT_NE(Cancel, nullptr);
    std::atomic<bool> Maximised{false};
    DriveWhileModal(
        [&]
        {
            WaitUntil([&] { return WindowText(Cancel) == "Close"; });
            // Sampled during the wait, since that is when the owner is shown again. Showing it
            // with a plain restore would bring a maximised window back to its normal size, which
            // this check would catch.
            Maximised = IsZoomed(Tool.Window) != 0;
            Click(Cancel);
        },
        [&] { FinishProgressWindow(Progress); });
    EXPECT_TRUE(Maximised);
    DestroyProgressWindow(Progress);
    EXPECT_TRUE(IsZoomed(Tool.Window));
}

struct BoxCase
{
    MessageBoxKind Kind;
    bool Owned; // owned by the owner's window
};

// Shows a box with Show on this thread while another finds it, reads it and presses OK.
struct SeenBox
{
    // Stays false when no box appeared in time, and the other members then keep their defaults.
    // Tests assert it before they look at the rest.
    bool Found = false;
    std::string Caption;
    bool HasText = false;
    HWND Owner = nullptr;
    // Whether the call that shows the box had already returned while the box was still on screen.
    // It must be false for a box that blocks its caller.
    bool Returned = false;
};

// Text is the exact text expected in the box, and ShowBox is called once on this thread. Seen is
// filled in by the other thread and read after DriveWhileModal has returned.
template <typename Show> SeenBox ShowAndDismiss(const char* Text, Show ShowBox)
{
    SeenBox Seen;
    std::atomic<bool> Returned{false};
    DriveWhileModal(
        [&]
        {
            // #32770 is the window class of the system's dialogs, which message boxes use too. Any
            // such dialog would match, so no other one may be open during these tests.
            const HWND Box = zarvel_test::WaitForWindow("#32770", PatienceMs);
            if (Box == nullptr)
            {
                return;
            }
            Seen.Found = true;
            Seen.Caption = WindowText(Box);
            Seen.HasText = FindChild(Box, "Static", Text) != nullptr;
            Seen.Owner = GetWindow(Box, GW_OWNER);
            // Must be read before OK is pressed, because the press ends the call that sets it.
            Seen.Returned = Returned.load();
            Click(FindChild(Box, "Button", "OK"));
        },
        [&]
        {
            ShowBox();
            Returned = true;
        });
    EXPECT_TRUE(Returned);
    return Seen;
}

TEST(MessageBoxTest, TheBoxesShowTheirCaptionAndTextUntilOkIsPressed)
{
    ToolWindow Tool;
    ConsoleWindow Owner = PlatformOwner(Tool.Window);
    const BoxCase Cases[] = {
        {InformationMessageBox, true},
        {WarningMessageBox, false}, // the obsolete-compression warning has no owner
        {ErrorMessageBox, true},
    };
    for (const BoxCase& Case : Cases)
    {
        const SeenBox Seen = ShowAndDismiss(
            "Something happened.", [&] { ShowMessageBox(&Owner, "A caption", "Something happened.", Case.Kind); });
        ASSERT_TRUE(Seen.Found) << "kind " << Case.Kind;
        EXPECT_EQ(Seen.Caption, "A caption");
        EXPECT_TRUE(Seen.HasText);
        EXPECT_FALSE(Seen.Returned) << "the box blocks until it is dismissed";
        // The same owner is passed in every case, so the missing owner of the warning box is a
        // choice made by ShowMessageBox and not by its caller.
        EXPECT_EQ(Seen.Owner, Case.Owned ? Tool.Window : nullptr) << "kind " << Case.Kind;
    }
}

TEST(MessageBoxTest, NotificationAndFatalErrorBoxesFormatTheirText)
{
    const SeenBox Notified = ShowAndDismiss("3 meshes and 2 textures", []
                                            { NotifyBox(nullptr, "%d meshes and %d textures", 3, 2); });
    ASSERT_TRUE(Notified.Found);
    EXPECT_EQ(Notified.Caption, "Zarvel Notification");
    EXPECT_TRUE(Notified.HasText);
    const SeenBox Fatal =
        ShowAndDismiss("Unable to read settings file", [] { FatalErrorBox(nullptr, "%s", "Unable to read settings file"); });
    ASSERT_TRUE(Fatal.Found);
    EXPECT_EQ(Fatal.Caption, "Zarvel Fatal Error");
    EXPECT_TRUE(Fatal.HasText);
}

// The box's text buffer is charged to the conversion's memory: when that is refused, the box
// still shows, with the text unformatted.
TEST(MessageBoxTest, ABoxWhoseBufferIsRefusedShowsItsUnformattedText)
{
    ConversionContext Context(1024);
    ContextScope Bound(&Context);
    // The expected text contains the literal %d. Had the formatting worked, the box would read
    // "Out of memory: 65536 bytes" and HasText would be false.
    const SeenBox Seen = ShowAndDismiss("Out of memory: %d bytes", []
                                        { FatalErrorBox(nullptr, "Out of memory: %d bytes", 65536); });
    ASSERT_TRUE(Seen.Found);
    EXPECT_EQ(Seen.Caption, "Zarvel Fatal Error");
    EXPECT_TRUE(Seen.HasText);
}

// The export's tool with one query that, on the export's thread and while the progress window
// exists, unchecks "Close when complete" as the user would: the window then waits for Close.
ToolInterface UncheckingTool;
// The replacement is a plain function with no state of its own, so the query it stands in for is
// kept here. It must be set before the export starts.
MeshNode* (*OriginalGetMeshGeometry)(void*, MeshNode*) = nullptr;

MeshNode* GetMeshGeometryUnchecking(void* Tool, MeshNode* Mesh)
{
    const HWND Window = FindWindowA(ProgressWindowClassName, nullptr);
    const HWND CloseWhenComplete = Window != nullptr ? FindChild(Window, "Button", "Close when complete") : nullptr;
    // A click toggles the box, so a later mesh must not click it again and check it once more.
    // Testing for the checked state makes the calls after the first successful one leave it alone.
    if (CloseWhenComplete != nullptr && SendMessageA(CloseWhenComplete, BM_GETCHECK, 0, 0) == BST_CHECKED)
    {
        Click(CloseWhenComplete);
    }
    // The query is passed on unchanged, so the exported scene is the same as with the ordinary
    // tool.
    return OriginalGetMeshGeometry(Tool, Mesh);
}

TEST(ProgressWindowTest, AWholeExportEndsWithCloseAndWritesTheFile)
{
    testtool::TestScene Scene = testtool::ChainScene();
    UncheckingTool = testtool::Interface(Scene);
    // The original has to be saved before it is replaced. In the other order the replacement would
    // be stored as the original and would call itself without end.
    OriginalGetMeshGeometry = UncheckingTool.GetMeshGeometry;
    UncheckingTool.GetMeshGeometry = GetMeshGeometryUnchecking;
    char Folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof(Folder), Folder), 0u);
    // GetTempPathA returns the folder with its closing backslash, so the file name is joined on
    // directly.
    const std::string Destination = std::string(Folder) + "zarvel-progress-window-export.zv2";
    // Removes a file left by an earlier run, so that finding one at the end proves that this
    // export wrote it.
    DeleteFileA(Destination.c_str());

    ConsoleWindow Owner = PlatformOwner();
    bool Exported = false;
    std::atomic<bool> SawClose{false};
    std::atomic<bool> Saved{false};
    // Within this test the name hides the Log function. Log and Caption are plain strings, filled
    // in by the other thread and read after DriveWhileModal has returned.
    std::string Log;
    std::string Caption;
    DriveWhileModal(
        [&]
        {
            const HWND Window = zarvel_test::WaitForWindow(ProgressWindowClassName, PatienceMs);
            if (Window == nullptr)
            {
                return;
            }
            const HWND Cancel = FindChild(Window, "Button", "Cancel");
            SawClose = WaitUntil([&] { return WindowText(Cancel) == "Close"; });
            // The screenshot, the log text and the caption are all taken before the press, because
            // the export destroys the window once its wait is over.
            Saved = zarvel_test::SaveScreenshot(Window, "progress-window");
            Log = FullText(FindChild(Window, "Edit", nullptr));
            Caption = WindowText(Window);
            Click(Cancel);
        },
        [&] { Exported = ExportSceneToFile(UncheckingTool, &Owner, Destination.c_str(), false, nullptr); });
    EXPECT_TRUE(SawClose);
    EXPECT_TRUE(Saved);
    EXPECT_TRUE(Exported);
    EXPECT_EQ(Caption, "Zarvel 2.4.0.30 is Exporting a ZV2 File");
    EXPECT_NE(Log.find("Meshes\r\n    M\r\n"), std::string::npos) << Log;
    // The lines holding nothing but the indent are part of the expected text, and they differ from
    // the "(unnamed)" line that a null item gives.
    EXPECT_NE(Log.find("Packaging file\r\n    \r\nExport Complete\r\n    \r\n"), std::string::npos) << Log;
    const DWORD Attributes = GetFileAttributesA(Destination.c_str());
    EXPECT_NE(Attributes, INVALID_FILE_ATTRIBUTES) << "the file is written";
    DeleteFileA(Destination.c_str());
    EXPECT_EQ(FindWindowA(ProgressWindowClassName, nullptr), nullptr) << "the window is gone";
}

} // namespace
