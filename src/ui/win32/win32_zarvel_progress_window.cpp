// The Win32 progress window: the export's title, stage and item, a bar with the percentage, a
// decorative activity figure, the log box, and the Cancel (later Close), "Minimize until
// complete" and "Close when complete" controls. It has no thread of its own: every operation
// draws the window directly and then dispatches every pending message of the thread, which is
// how a click on Cancel reaches the export between two of its steps.

#include "ui/win32/win32_zarvel_progress_window.h"

#include "ui/win32/win32_zarvel_window_utils.h"
#include "ui/zarvel_platform_windows.h"

#include "rt/zarvel_format.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace zarvel
{

namespace
{

constexpr int32_t LineSize = 256; // bytes of each text line kept, terminator included

// A message logged on another thread than the window's, waiting to be written to the log box:
// the header, then the text and its terminator.
struct PendingMessage
{
    PendingMessage* Next;
};

char* TextOf(PendingMessage* Pending)
{
    return reinterpret_cast<char*>(Pending + 1);
}

} // namespace

// The window lives on the thread that created it: only that thread draws it, changes its
// controls or reads this record, with one exception. The conversion's worker threads log too
// (through the log callback): their messages are copied onto the pending list under
// PendingLock, with at most one wake-up posted to the window, and the window's thread writes
// them to the log box at its next repaint, when finishing and when the window is destroyed.
// A thread that waits for a worker thus never waits for a message sent to its own window.
struct PlatformProgressWindow
{
    HWND Parent;             // owner, or null
    int32_t ParentShowState; // how the parent is shown again: SW_MAXIMIZE (3) or SW_RESTORE (9)
    HWND Window;             // null once destroyed; written under PendingLock
    DWORD Thread;            // the window's thread
    int32_t FigureA; // 0 to 100: segments of the figure drawn with the dotted pen
    int32_t FigureB; // 0 to 100: segments drawn with the solid pen
    // Copies of the three text lines, so a caller's text may go before the window repaints.
    char Title[LineSize];
    char Stage[LineSize];
    char Item[LineSize];
    int32_t Current; // steps done
    int32_t Total;   // steps expected
    int32_t FontHeight; // the shared font's height in pixels: the unit of the layout
    // Layout, in client coordinates (set on every resize).
    RECT TextArea; // the three lines together
    RECT Lines[3];
    RECT Bar; // outer rectangle, sunken edge included
    RECT Figure;
    HPEN DottedPen;
    HPEN SolidPen;
    HWND LogBox;
    HWND CloseWhenComplete;
    HWND Minimize;
    HWND Cancel;
    bool Cancelled;
    bool Destroying;      // DestroyPlatformProgressWindow destroys the window (not its owner)
    int32_t ShownPercent; // of the text last drawn on the bar; -1 before the first drawing
    std::mutex PendingLock;
    PendingMessage* FirstPending; // oldest first
    PendingMessage* LastPending;
    bool WakePosted; // a WakeMessage is on its way and the list was not drained since
};

namespace
{

constexpr int WindowWidth = 600;
constexpr int WindowHeight = 400;
constexpr int MinimumWidth = 500;
constexpr int MinimumHeight = 300;
constexpr UINT_PTR FigureTimer = 1;
constexpr UINT FigureTimerPeriod = 100; // milliseconds
constexpr int32_t FigureSegmentCount = 100;
constexpr double FigureWidthPerHeight = 0.82699;
constexpr int DefaultFontHeight = 16;

constexpr int LogBoxId = 100;
constexpr int CancelId = 101;
constexpr int MinimizeId = 102;
constexpr int CloseWhenCompleteId = 103;

// Posted to the window when another thread's message waits on the pending list.
constexpr UINT WakeMessage = WM_APP + 0x2A2;

PlatformProgressWindow* RecordOf(HWND Window)
{
    return reinterpret_cast<PlatformProgressWindow*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
}

// Removes and dispatches every pending message of the calling thread. A quit message is put
// back for the host's own message loop, which must still see it.
void DispatchPendingMessages()
{
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE))
    {
        if (Message.message == WM_QUIT)
        {
            PostQuitMessage(static_cast<int>(Message.wParam));
            return;
        }
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
}

// The figure: a Lissajous curve of frequencies 3 and 2 in the unit square, cut into
// FigureSegmentCount cubic Bézier segments whose inner control points follow the curve's
// tangents (a third of each segment's parameter step along them), clamped to the square.
void FigurePoints(const RECT& Area, POINT* Points)
{
    const double Pi = 3.14159265358979323846;
    const double Step = 2.0 * Pi / FigureSegmentCount;
    const double Width = static_cast<double>(Area.right - Area.left - 1);
    const double Height = static_cast<double>(Area.bottom - Area.top - 1);
    auto Place = [&](double X, double Y)
    {
        X = X < 0.0 ? 0.0 : (X > 1.0 ? 1.0 : X);
        Y = Y < 0.0 ? 0.0 : (Y > 1.0 ? 1.0 : Y);
        return POINT{Area.left + static_cast<LONG>(std::lround(X * Width)),
                     Area.top + static_cast<LONG>(std::lround(Y * Height))};
    };
    for (int32_t Segment = 0; Segment <= FigureSegmentCount; ++Segment)
    {
        const double T = Step * Segment;
        const double X = 0.5 + 0.45 * std::sin(3.0 * T);
        const double Y = 0.5 + 0.45 * std::sin(2.0 * T);
        const double DX = 1.35 * std::cos(3.0 * T) * Step / 3.0;
        const double DY = 0.90 * std::cos(2.0 * T) * Step / 3.0;
        Points[3 * Segment] = Place(X, Y);
        if (Segment > 0)
        {
            Points[3 * Segment - 1] = Place(X - DX, Y - DY);
        }
        if (Segment < FigureSegmentCount)
        {
            Points[3 * Segment + 1] = Place(X + DX, Y + DY);
        }
    }
}

void DrawFigure(const PlatformProgressWindow* Progress, HDC Dc)
{
    FillRect(Dc, &Progress->Figure, GetSysColorBrush(COLOR_BTNFACE));
    if (Progress->FigureA == 0 && Progress->FigureB == 0)
    {
        return;
    }
    POINT Points[1 + 3 * FigureSegmentCount];
    FigurePoints(Progress->Figure, Points);
    const int SavedMode = SetBkMode(Dc, TRANSPARENT);
    const HGDIOBJ SavedPen = SelectObject(Dc, Progress->DottedPen);
    if (Progress->FigureA > 0)
    {
        PolyBezier(Dc, Points, static_cast<DWORD>(1 + 3 * Progress->FigureA));
    }
    SelectObject(Dc, Progress->SolidPen);
    if (Progress->FigureB > 0)
    {
        PolyBezier(Dc, Points, static_cast<DWORD>(1 + 3 * Progress->FigureB));
    }
    SelectObject(Dc, SavedPen);
    SetBkMode(Dc, SavedMode);
}

// The text lines, the bar and the figure.
void Draw(PlatformProgressWindow* Progress, HDC Dc)
{
    if (Progress->Current > Progress->Total)
    {
        Progress->Current = Progress->Total;
    }
    const double Fraction =
        Progress->Total > 0 ? static_cast<double>(Progress->Current) / static_cast<double>(Progress->Total) : 0.0;
    const int32_t Percent = static_cast<int32_t>(Fraction * 100.0 + 0.5);

    const HGDIOBJ SavedFont = SelectObject(Dc, GetSharedFont());
    const int SavedMode = SetBkMode(Dc, TRANSPARENT);
    FillRect(Dc, &Progress->TextArea, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(Dc, GetSysColor(COLOR_BTNTEXT));
    const char* Texts[3] = {Progress->Title, Progress->Stage, Progress->Item};
    for (int Line = 0; Line < 3; ++Line)
    {
        RECT Bounds = Progress->Lines[Line];
        DrawTextA(Dc, Texts[Line], -1, &Bounds, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }

    RECT Inner = Progress->Bar;
    DrawEdge(Dc, &Inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    RECT Done = Inner;
    Done.right = Inner.left + static_cast<LONG>(Fraction * (Inner.right - Inner.left) + 0.5);
    RECT Rest = Inner;
    Rest.left = Done.right;
    FillRect(Dc, &Done, GetSysColorBrush(COLOR_ACTIVECAPTION));
    FillRect(Dc, &Rest, GetSysColorBrush(COLOR_BTNFACE));
    char Text[16];
    FormatText(sizeof(Text), Text, "%d%%", static_cast<int>(Percent));
    RECT Shadow = Inner;
    OffsetRect(&Shadow, 1, 1);
    SetTextColor(Dc, RGB(0, 0, 0));
    DrawTextA(Dc, Text, -1, &Shadow, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(Dc, RGB(255, 255, 255));
    DrawTextA(Dc, Text, -1, &Inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    Progress->ShownPercent = Percent;

    SetBkMode(Dc, SavedMode);
    SelectObject(Dc, SavedFont);
    DrawFigure(Progress, Dc);
}

void DrainPending(PlatformProgressWindow* Progress);

// Writes what other threads logged, draws directly, then lets the thread's messages through.
void Repaint(PlatformProgressWindow* Progress)
{
    DrainPending(Progress);
    const HDC Dc = GetDC(Progress->Window);
    if (Dc != nullptr)
    {
        Draw(Progress, Dc);
        ReleaseDC(Progress->Window, Dc);
    }
    DispatchPendingMessages();
}

// Appends the texts (each may be null: nothing) at the end of the log box.
void AppendToLogBox(PlatformProgressWindow* Progress, const char* First, const char* Second, const char* Third)
{
    const int Length = GetWindowTextLengthA(Progress->LogBox);
    SendMessageA(Progress->LogBox, EM_SETSEL, static_cast<WPARAM>(Length), static_cast<LPARAM>(Length));
    const char* const Texts[3] = {First, Second, Third};
    for (const char* Text : Texts)
    {
        if (Text != nullptr)
        {
            SendMessageA(Progress->LogBox, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text));
        }
    }
}

// Takes the pending list (on the window's thread) and writes its messages to the log box,
// oldest first, each on its own line.
void DrainPending(PlatformProgressWindow* Progress)
{
    PendingMessage* Pending = nullptr;
    {
        std::lock_guard<std::mutex> Lock(Progress->PendingLock);
        Pending = Progress->FirstPending;
        Progress->FirstPending = nullptr;
        Progress->LastPending = nullptr;
        Progress->WakePosted = false;
    }
    while (Pending != nullptr)
    {
        PendingMessage* Next = Pending->Next;
        if (Progress->LogBox != nullptr)
        {
            AppendToLogBox(Progress, TextOf(Pending), "\r\n", nullptr);
        }
        DeallocateCallback(ZARVEL_HERE, Pending);
        Pending = Next;
    }
}

// On another thread than the window's: copies Message onto the pending list and wakes the
// window's thread, once until it drains the list. A message that cannot be copied, or that
// comes after the window went, is dropped.
void QueueMessage(PlatformProgressWindow* Progress, const char* Message)
{
    const size_t Length = Message != nullptr ? std::strlen(Message) : 0;
    PendingMessage* Pending = static_cast<PendingMessage*>(
        AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(PendingMessage) + Length + 1));
    if (Pending == nullptr)
    {
        return;
    }
    Pending->Next = nullptr;
    if (Length > 0)
    {
        std::memcpy(TextOf(Pending), Message, Length);
    }
    TextOf(Pending)[Length] = 0;
    std::lock_guard<std::mutex> Lock(Progress->PendingLock);
    if (Progress->Window == nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Pending);
        return;
    }
    if (Progress->LastPending != nullptr)
    {
        Progress->LastPending->Next = Pending;
    }
    else
    {
        Progress->FirstPending = Pending;
    }
    Progress->LastPending = Pending;
    if (!Progress->WakePosted)
    {
        Progress->WakePosted = PostMessageA(Progress->Window, WakeMessage, 0, 0) != 0;
    }
}

// The layout follows the shared font's height F: the figure at the top left, F/3 from the
// edges; the text lines and the bar right of it; the log box in the middle; the buttons at the
// bottom right and the check box at the bottom left.
void Layout(PlatformProgressWindow* Progress)
{
    RECT Client;
    GetClientRect(Progress->Window, &Client);
    const int F = Progress->FontHeight;
    const int Margin = F / 3;
    const int FigureHeight = F * 4 + F / 2;
    const int FigureWidth = static_cast<int>(std::lround(FigureHeight * FigureWidthPerHeight));
    Progress->Figure = {Margin, Margin, Margin + FigureWidth, Margin + FigureHeight};

    const int TextLeft = Progress->Figure.right + F / 2;
    const int Right = Client.right - Margin > TextLeft + 1 ? Client.right - Margin : TextLeft + 1;
    Progress->TextArea = {TextLeft, Margin, Right, 3 * F};
    const int LineStep = (3 * F - Margin - F) / 2; // the last line ends at 3F
    for (int Line = 0; Line < 3; ++Line)
    {
        Progress->Lines[Line] = {TextLeft, Margin + Line * LineStep, Right, Margin + Line * LineStep + F};
    }
    Progress->Bar = {TextLeft, 3 * F + F / 2, Right, Progress->Figure.bottom};

    const int ButtonHeight = F + F / 2 + F / 4;
    const int ButtonTop = Client.bottom - Margin - ButtonHeight;
    const int CancelWidth = F * 6;
    const int MinimizeWidth = F * 11;
    MoveWindow(Progress->Cancel, Right - CancelWidth, ButtonTop, CancelWidth, ButtonHeight, TRUE);
    MoveWindow(Progress->Minimize, Right - CancelWidth - F / 2 - MinimizeWidth, ButtonTop, MinimizeWidth,
               ButtonHeight, TRUE);
    MoveWindow(Progress->CloseWhenComplete, Margin, ButtonTop, F * 12, ButtonHeight, TRUE);
    const int LogTop = Progress->Figure.bottom + F / 2;
    const int LogBottom = ButtonTop - F / 2 > LogTop ? ButtonTop - F / 2 : LogTop;
    MoveWindow(Progress->LogBox, Margin, LogTop, Right - Margin, LogBottom - LogTop, TRUE);
}

HWND MakeChild(HWND Parent, DWORD ExtendedStyle, const char* ClassName, const char* Text, DWORD Style, int Id)
{
    return CreateWindowExA(ExtendedStyle, ClassName, Text, WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, Parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetZarvelModule(), nullptr);
}

bool MakeChildren(PlatformProgressWindow* Progress)
{
    const HWND Window = Progress->Window;
    Progress->LogBox = MakeChild(Window, WS_EX_CLIENTEDGE, "EDIT", "",
                                 WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                                 LogBoxId);
    Progress->Cancel = MakeChild(Window, 0, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, CancelId);
    Progress->Minimize =
        MakeChild(Window, 0, "BUTTON", "Minimize until complete", WS_TABSTOP | BS_PUSHBUTTON, MinimizeId);
    Progress->CloseWhenComplete =
        MakeChild(Window, 0, "BUTTON", "Close when complete", WS_TABSTOP | BS_AUTOCHECKBOX, CloseWhenCompleteId);
    const COLORREF Caption = GetSysColor(COLOR_ACTIVECAPTION);
    Progress->DottedPen = CreatePen(PS_DOT, 1, Caption);
    Progress->SolidPen = CreatePen(PS_SOLID, 1, Caption);
    if (Progress->LogBox == nullptr || Progress->Cancel == nullptr || Progress->Minimize == nullptr ||
        Progress->CloseWhenComplete == nullptr || Progress->DottedPen == nullptr || Progress->SolidPen == nullptr)
    {
        return false;
    }
    // A multi-line edit box takes 32767 characters unless told otherwise; a long export logs more.
    SendMessageA(Progress->LogBox, EM_SETLIMITTEXT, 0, 0);
    const HFONT Font = GetSharedFont();
    Progress->FontHeight = DefaultFontHeight;
    const HDC Dc = GetDC(Window);
    if (Dc != nullptr && Font != nullptr)
    {
        const HGDIOBJ Saved = SelectObject(Dc, Font);
        TEXTMETRICA Metrics;
        if (GetTextMetricsA(Dc, &Metrics) && Metrics.tmHeight > 0)
        {
            Progress->FontHeight = Metrics.tmHeight;
        }
        SelectObject(Dc, Saved);
    }
    if (Dc != nullptr)
    {
        ReleaseDC(Window, Dc);
    }
    if (Font != nullptr)
    {
        SetFontOfChildren(Window, Font);
    }
    SetTimer(Window, FigureTimer, FigureTimerPeriod, nullptr);
    return true;
}

void PressCancel(PlatformProgressWindow* Progress)
{
    Progress->Cancelled = true;
    EnableWindow(Progress->Cancel, FALSE);
    EnableWindow(Progress->CloseWhenComplete, FALSE);
    // The loop that waits for Close sleeps in GetMessage, which returns only for a posted
    // message: a click delivered by a sent message alone would not wake it.
    PostMessageA(Progress->Window, WM_NULL, 0, 0);
}

void MinimizeUntilComplete(PlatformProgressWindow* Progress)
{
    if (Progress->Parent == nullptr)
    {
        ShowWindow(Progress->Window, SW_MINIMIZE);
        return;
    }
    Progress->ParentShowState = IsZoomed(Progress->Parent) ? SW_MAXIMIZE : SW_RESTORE;
    ShowWindow(Progress->Parent, SW_MINIMIZE);
}

void AdvanceFigure(PlatformProgressWindow* Progress)
{
    if (Progress->FigureA < FigureSegmentCount)
    {
        ++Progress->FigureA;
    }
    else if (Progress->FigureB < FigureSegmentCount)
    {
        ++Progress->FigureB;
    }
    else
    {
        Progress->FigureA = 0;
        Progress->FigureB = 0;
    }
    const HDC Dc = GetDC(Progress->Window);
    if (Dc != nullptr)
    {
        DrawFigure(Progress, Dc);
        ReleaseDC(Progress->Window, Dc);
    }
}

LRESULT CALLBACK ProgressWindowProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE)
    {
        const CREATESTRUCTA* Create = reinterpret_cast<const CREATESTRUCTA*>(LParam);
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Create->lpCreateParams));
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
    if (Message == WM_GETMINMAXINFO)
    {
        MINMAXINFO* Limits = reinterpret_cast<MINMAXINFO*>(LParam);
        Limits->ptMinTrackSize.x = MinimumWidth;
        Limits->ptMinTrackSize.y = MinimumHeight;
        return 0;
    }
    PlatformProgressWindow* Progress = RecordOf(Window);
    if (Progress == nullptr)
    {
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
    switch (Message)
    {
    case WM_CREATE:
        Progress->Window = Window;
        return MakeChildren(Progress) ? 0 : -1;
    case WM_SIZE:
        Layout(Progress);
        InvalidateRect(Window, nullptr, TRUE);
        return 0;
    case WM_CLOSE:
        // Only Cancel and Close end the window.
        return 0;
    case WM_COMMAND:
        if (HIWORD(WParam) == BN_CLICKED && LOWORD(WParam) == CancelId)
        {
            PressCancel(Progress);
            return 0;
        }
        if (HIWORD(WParam) == BN_CLICKED && LOWORD(WParam) == MinimizeId)
        {
            MinimizeUntilComplete(Progress);
            return 0;
        }
        break;
    case WM_TIMER:
        if (WParam == FigureTimer)
        {
            AdvanceFigure(Progress);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        // A read-only edit box asks with WM_CTLCOLORSTATIC.
        if (reinterpret_cast<HWND>(LParam) == Progress->LogBox)
        {
            SetBkColor(reinterpret_cast<HDC>(WParam), RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        break;
    case WM_PAINT:
    {
        PAINTSTRUCT Paint;
        const HDC Dc = BeginPaint(Window, &Paint);
        if (Dc != nullptr)
        {
            Draw(Progress, Dc);
        }
        EndPaint(Window, &Paint);
        return 0;
    }
    case WM_PRINT:
        return PrintWindowAndChildren(Window, reinterpret_cast<HDC>(WParam), LParam);
    case WM_PRINTCLIENT:
        // What PrintWindow asks for: the client area into the caller's device context.
        Draw(Progress, reinterpret_cast<HDC>(WParam));
        return 0;
    case ShownPercentMessage:
        return Progress->ShownPercent;
    case WakeMessage:
        DrainPending(Progress);
        return 0;
    case WM_DESTROY:
        // The log box still lives (children go after their parent's WM_DESTROY): what other
        // threads logged is written to it, not lost.
        DrainPending(Progress);
        // Destroyed with its owner, not by the export: the export must stop.
        if (!Progress->Destroying)
        {
            Progress->Cancelled = true;
        }
        KillTimer(Window, FigureTimer);
        if (Progress->DottedPen != nullptr)
        {
            DeleteObject(Progress->DottedPen);
            Progress->DottedPen = nullptr;
        }
        if (Progress->SolidPen != nullptr)
        {
            DeleteObject(Progress->SolidPen);
            Progress->SolidPen = nullptr;
        }
        // Whatever reaches the window from here on finds no record.
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        {
            std::lock_guard<std::mutex> Lock(Progress->PendingLock);
            Progress->Window = nullptr;
        }
        Progress->LogBox = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(Window, Message, WParam, LParam);
}

} // namespace

PlatformProgressWindow* CreatePlatformProgressWindow(void* Parent, bool AutoClose)
{
    if (!RegisterZarvelWindowClass(ProgressWindowClassName, ProgressWindowProcedure,
                                   reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)), true))
    {
        return nullptr;
    }
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(PlatformProgressWindow));
    if (Memory == nullptr)
    {
        return nullptr;
    }
    // Value-initialised: every plain field starts at zero.
    PlatformProgressWindow* Progress = new (Memory) PlatformProgressWindow();
    Progress->Parent = static_cast<HWND>(Parent);
    // Until "Minimize until complete" looks again: a maximised owner is shown maximised at the end.
    Progress->ParentShowState =
        Progress->Parent != nullptr && IsZoomed(Progress->Parent) ? SW_MAXIMIZE : SW_RESTORE;
    Progress->Thread = GetCurrentThreadId();
    Progress->ShownPercent = -1;

    RECT Around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    DWORD Style = WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (Progress->Parent != nullptr)
    {
        EnableWindow(Progress->Parent, FALSE);
        GetWindowRect(Progress->Parent, &Around);
        Style |= WS_POPUP;
    }
    const int CentreX = (Around.left + Around.right) / 2;
    const int CentreY = (Around.top + Around.bottom) / 2;
    const HWND Window = CreateWindowExA(0, ProgressWindowClassName, "", Style, CentreX - WindowWidth / 2,
                                        CentreY - WindowHeight / 2, WindowWidth, WindowHeight, Progress->Parent,
                                        nullptr, GetZarvelModule(), Progress);
    if (Window == nullptr)
    {
        if (Progress->Parent != nullptr)
        {
            EnableWindow(Progress->Parent, TRUE);
        }
        Progress->~PlatformProgressWindow();
        DeallocateCallback(ZARVEL_HERE, Progress);
        return nullptr;
    }
    if (AutoClose)
    {
        SendMessageA(Progress->CloseWhenComplete, BM_SETCHECK, BST_CHECKED, 0);
    }
    ShowWindow(Window, SW_SHOWNORMAL);
    UpdateWindow(Window);
    DispatchPendingMessages();
    return Progress;
}

void SetPlatformProgressTitle(PlatformProgressWindow* Progress, const char* Text)
{
    if (Progress == nullptr || Progress->Window == nullptr)
    {
        return;
    }
    CopyStringMaximum(Progress->Title, LineSize, Text != nullptr ? Text : "");
    SetWindowTextA(Progress->Window, Progress->Title);
    Repaint(Progress);
}

void SetPlatformProgressTotal(PlatformProgressWindow* Progress, int32_t Total)
{
    if (Progress == nullptr || Progress->Window == nullptr)
    {
        return;
    }
    Progress->Total = Total;
    Progress->Current = 0;
    Repaint(Progress);
}

void BeginPlatformProgressStage(PlatformProgressWindow* Progress, const char* Text)
{
    if (Progress == nullptr || Progress->Window == nullptr)
    {
        return;
    }
    DrainPending(Progress); // what was logged before comes first
    AppendToLogBox(Progress, Text, "\r\n", nullptr);
    CopyStringMaximum(Progress->Stage, LineSize, Text != nullptr ? Text : "");
    Repaint(Progress);
}

void AdvancePlatformProgress(PlatformProgressWindow* Progress, const char* Name)
{
    if (Progress == nullptr || Progress->Window == nullptr)
    {
        return;
    }
    DrainPending(Progress); // what was logged before comes first
    AppendToLogBox(Progress, "    ", Name, "\r\n");
    ++Progress->Current;
    CopyStringMaximum(Progress->Item, LineSize, Name != nullptr ? Name : "");
    Repaint(Progress);
}

void AppendPlatformProgressLog(PlatformProgressWindow* Progress, const char* Message)
{
    if (Progress == nullptr)
    {
        return;
    }
    if (GetCurrentThreadId() != Progress->Thread)
    {
        QueueMessage(Progress, Message);
        return;
    }
    if (Progress->Window == nullptr)
    {
        return;
    }
    DrainPending(Progress);
    AppendToLogBox(Progress, Message, "\r\n", nullptr);
    Repaint(Progress);
}

bool PlatformProgressCancelled(PlatformProgressWindow* Progress)
{
    if (Progress == nullptr)
    {
        return false;
    }
    // A window destroyed with its owner stays cancelled.
    if (Progress->Window != nullptr)
    {
        Repaint(Progress);
    }
    return Progress->Cancelled;
}

void CancelPlatformProgressWindow(PlatformProgressWindow* Progress)
{
    if (Progress != nullptr && Progress->Window != nullptr)
    {
        PressCancel(Progress);
    }
}

void FinishPlatformProgressWindow(PlatformProgressWindow* Progress)
{
    if (Progress == nullptr || Progress->Window == nullptr ||
        SendMessageA(Progress->CloseWhenComplete, BM_GETCHECK, 0, 0) == BST_CHECKED)
    {
        return;
    }
    DrainPending(Progress);
    EnableWindow(Progress->CloseWhenComplete, FALSE);
    EnableWindow(Progress->Minimize, FALSE);
    SetWindowTextA(Progress->Cancel, "Close");
    if (Progress->Parent != nullptr && IsWindow(Progress->Parent))
    {
        EnableWindow(Progress->Parent, TRUE);
        ShowWindow(Progress->Parent, Progress->ParentShowState);
        EnableWindow(Progress->Parent, FALSE);
    }
    ShowWindow(Progress->Window, SW_RESTORE);
    // Until Close is pressed, or the window went with its owner.
    while (!Progress->Cancelled && Progress->Window != nullptr)
    {
        MSG Message;
        const BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
        if (Got == 0)
        {
            // The host is quitting: its own loop must still see the quit message.
            PostQuitMessage(static_cast<int>(Message.wParam));
            return;
        }
        if (Got < 0)
        {
            return;
        }
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
}

void DestroyPlatformProgressWindow(PlatformProgressWindow* Progress)
{
    if (Progress == nullptr)
    {
        return;
    }
    // Enabled before the window goes, so the parent becomes the active window again; an owner
    // destroyed meanwhile (which took the window with it) is left alone.
    if (Progress->Parent != nullptr && IsWindow(Progress->Parent))
    {
        EnableWindow(Progress->Parent, TRUE);
    }
    if (Progress->Window != nullptr)
    {
        Progress->Destroying = true;
        DestroyWindow(Progress->Window);
    }
    // Nothing is queued once the window is gone; what was is freed.
    DrainPending(Progress);
    Progress->~PlatformProgressWindow();
    DeallocateCallback(ZARVEL_HERE, Progress);
}

} // namespace zarvel
