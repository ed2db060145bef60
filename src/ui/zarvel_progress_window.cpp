// The progress window: the steps, the log callback, the context's progress and cancellation
// here, whatever shows it; what is shown goes to the platform's window when the owner asks for
// one and the platform has windows (zarvel_platform_windows.h), else to the owner's console.
// On a console, what the graphical window draws becomes lines:
//   - every message logged while the window exists: on the console's stream (warnings and
//     errors, type 2 and above), and to the log callback installed before the window when
//     the window has no console (a host's own callback);
//   - stage lines ("Textures") and item lines ("    Skin"), as the log box shows them, and a
//     bar with the percentage, redrawn in place: only when the console shows progress (a
//     terminal). The bar line: "[####    ]  50% (6/12)".

#include "ui/zarvel_progress_window.h"

#include "ui/zarvel_platform_windows.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace zarvel
{

// The conversion's worker threads log too, so a console's message lines (ShowMessage) may come
// from any thread while the export's thread draws stage and item lines and the bar:
// ConsoleLock orders the console's lines and guards Current, Total and BarShown. It is never
// held while calling out (the context's progress callback, the platform's window), which may
// log and so wait for the log lock a logging worker holds.
struct ProgressWindow
{
    std::mutex ConsoleLock;
    WindowHandle Console; // null: headless or a platform window
    PlatformProgressWindow* Platform; // null: none
    bool Cancelled;
    bool BarShown; // the bar is the current line of the console
    int32_t Current;
    int32_t Total;
    const char* Title;
    const char* Stage; // the last stage begun (a text that lives as long as the export)
    LogCallback SavedLogCallback;
};

namespace
{

constexpr int BarWidth = 40;

bool ShowsProgress(const ProgressWindow* Window)
{
    return Window->Console != nullptr && Window->Console->ShowProgress;
}

void ClearBar(ProgressWindow* Window)
{
    if (Window->BarShown)
    {
        std::fprintf(Window->Console->Stream, "\r%*s\r", BarWidth + 32, "");
        Window->BarShown = false;
    }
}

// Current is limited to Total when drawn; 0 % when Total is 0.
void DrawBar(ProgressWindow* Window)
{
    if (!ShowsProgress(Window))
    {
        return;
    }
    const int32_t Current = Window->Current < Window->Total ? Window->Current : Window->Total;
    const double Fraction = Window->Total > 0 ? double(Current) / double(Window->Total) : 0.0;
    const int Filled = static_cast<int>(Fraction * BarWidth + 0.5);
    std::fprintf(Window->Console->Stream, "\r[%.*s%*s] %3d%% (%d/%d)", Filled, "########################################",
                 BarWidth - Filled, "", static_cast<int>(Fraction * 100.0 + 0.5), static_cast<int>(Current),
                 static_cast<int>(Window->Total));
    std::fflush(Window->Console->Stream);
    Window->BarShown = true;
}

// The context's progress callback sees every stage and step, shown on a console or not.
void ReportStep(const ProgressWindow* Window)
{
    const int32_t Current = Window->Current < Window->Total ? Window->Current : Window->Total;
    // Before the first stage, the steps belong to the export as a whole: its title.
    const double Fraction = Window->Total > 0 ? double(Current) / double(Window->Total) : 0.0;
    ReportProgress(Window->Stage[0] != 0 ? Window->Stage : Window->Title, Fraction);
}

void Line(ProgressWindow* Window, const char* Indent, const char* Text)
{
    ClearBar(Window);
    std::fprintf(Window->Console->Stream, "%s%s\n", Indent, Text);
}

void ShowMessage(int32_t Type, int32_t Origin, const char* Message, void* UserData)
{
    ProgressWindow* Window = static_cast<ProgressWindow*>(UserData);
    if (Window->Platform != nullptr)
    {
        AppendPlatformProgressLog(Window->Platform, Message);
        return;
    }
    if (Window->Console == nullptr)
    {
        if (Window->SavedLogCallback.Function != nullptr)
        {
            Window->SavedLogCallback.Function(Type, Origin, Message, Window->SavedLogCallback.UserData);
        }
        return;
    }
    if (Type >= WarningLogMessage)
    {
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        Line(Window, "", Message);
        DrawBar(Window);
    }
}

bool Cancelled(ProgressWindow* Window)
{
    if (Window->Console != nullptr && Window->Console->Interrupted != nullptr && *Window->Console->Interrupted != 0)
    {
        Window->Cancelled = true;
    }
    if (Window->Platform != nullptr && PlatformProgressCancelled(Window->Platform))
    {
        Window->Cancelled = true;
    }
    return Window->Cancelled;
}

} // namespace

ProgressWindow* CreateProgressWindow(WindowHandle Parent, bool AutoClose)
{
    PlatformProgressWindow* Platform = nullptr;
    if (Parent != nullptr && Parent->PlatformWindows && PlatformHasWindows())
    {
        // A platform window that cannot be made leaves the export without a window.
        Platform = CreatePlatformProgressWindow(Parent->PlatformParent, AutoClose);
        if (Platform == nullptr)
        {
            return nullptr;
        }
    }
    const WindowHandle Console = Platform == nullptr && Parent != nullptr && Parent->Stream != nullptr ? Parent : nullptr;
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(ProgressWindow));
    if (Memory == nullptr)
    {
        DestroyPlatformProgressWindow(Platform);
        return nullptr;
    }
    ProgressWindow* Window = new (Memory) ProgressWindow();
    Window->Console = Console;
    Window->Platform = Platform;
    Window->Title = "";
    Window->Stage = "";
    Window->SavedLogCallback = GetLogCallback();
    const LogCallback Showing = {ShowMessage, Window};
    SetLogCallback(&Showing);
    return Window;
}

void SetProgressTitle(ProgressWindow* Window, const char* Text)
{
    if (Window != nullptr)
    {
        Window->Title = Text;
        if (Window->Platform != nullptr)
        {
            SetPlatformProgressTitle(Window->Platform, Text);
        }
        if (ShowsProgress(Window))
        {
            std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
            Line(Window, "", Text);
        }
    }
}

void SetProgressTotal(ProgressWindow* Window, int32_t Total)
{
    if (Window != nullptr)
    {
        {
            std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
            Window->Total = Total;
            Window->Current = 0;
        }
        ReportStep(Window);
        if (Window->Platform != nullptr)
        {
            SetPlatformProgressTotal(Window->Platform, Total);
        }
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        DrawBar(Window);
    }
}

void BeginProgressStage(ProgressWindow* Window, const char* Text)
{
    if (Window != nullptr)
    {
        Window->Stage = Text;
        ReportStep(Window);
        if (Window->Platform != nullptr)
        {
            BeginPlatformProgressStage(Window->Platform, Text);
        }
    }
    if (Window != nullptr && ShowsProgress(Window))
    {
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        Line(Window, "", Text);
        DrawBar(Window);
    }
}

void AdvanceProgress(ProgressWindow* Window, const char* Name)
{
    if (Window == nullptr)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        ++Window->Current;
    }
    ReportStep(Window);
    if (Window->Platform != nullptr)
    {
        AdvancePlatformProgress(Window->Platform, Name != nullptr ? Name : "(unnamed)");
    }
    if (ShowsProgress(Window))
    {
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        Line(Window, "    ", Name != nullptr ? Name : "(unnamed)");
        DrawBar(Window);
    }
}

bool ContinueExport(ProgressWindow* Window)
{
    // A conversion cancelled through its context stops as if Cancel had been pressed, with a
    // window or without one.
    if (ConversionCancelled())
    {
        CancelProgressWindow(Window);
        return false;
    }
    return Window == nullptr || !Cancelled(Window);
}

void CancelProgressWindow(ProgressWindow* Window)
{
    if (Window != nullptr)
    {
        Window->Cancelled = true;
        if (Window->Platform != nullptr)
        {
            CancelPlatformProgressWindow(Window->Platform);
        }
    }
}

// A console has no Close button to wait for: the window ends with the export.
void FinishProgressWindow(ProgressWindow* Window)
{
    if (Window != nullptr && Window->Platform != nullptr)
    {
        FinishPlatformProgressWindow(Window->Platform);
    }
    if (Window != nullptr && ShowsProgress(Window))
    {
        std::lock_guard<std::mutex> Lock(Window->ConsoleLock);
        ClearBar(Window);
    }
}

void DestroyProgressWindow(ProgressWindow* Window)
{
    if (Window == nullptr)
    {
        return;
    }
    // Taken under the log lock: once restored, no thread is in ShowMessage any more.
    SetLogCallback(&Window->SavedLogCallback);
    if (Window->Console != nullptr)
    {
        ClearBar(Window);
    }
    DestroyPlatformProgressWindow(Window->Platform);
    Window->~ProgressWindow();
    DeallocateCallback(ZARVEL_HERE, Window);
}

} // namespace zarvel
