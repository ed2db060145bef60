#pragma once

// The owner of an export's windows (settings window, progress window, message boxes). An
// owner either names a console the windows write to as lines (Stream), or asks for the
// platform's own windows (PlatformWindows: on Windows the Win32 windows, owned by the window
// PlatformParent, or by none and centred on the screen when it is null). A null handle, an
// owner with neither, and an owner asking for platform windows where the platform has none
// (POSIX) are headless: the library shows nothing, and what a window would show reaches only
// the log callback the host installed.

#include <csignal>
#include <cstdio>

namespace zarvel
{

struct ConsoleWindow
{
    std::FILE* Stream;  // where messages, stage and item lines and message boxes go
    bool ShowProgress;  // stage and item lines and the progress bar (a terminal)
    // Set (by a signal handler) when the user interrupts: the next ContinueExport answers
    // false, as after a click on Cancel. Null: never.
    const volatile std::sig_atomic_t* Interrupted;
    bool PlatformWindows = false; // the platform's windows instead of Stream's lines
    void* PlatformParent = nullptr; // their owner window (an HWND on Windows); may be null
};

using WindowHandle = ConsoleWindow*;

enum MessageBoxKind
{
    InformationMessageBox, // owned by the owner's window, an information icon
    WarningMessageBox,     // owned by no window, an exclamation icon
    ErrorMessageBox,       // owned by the owner's window, a stop icon
};

// Shows a message box and returns when it is dismissed: the platform's task-modal box brought
// to the foreground; on a console, its caption and text on the owner's stream; headless, a
// warning message through Log.
void ShowMessageBox(WindowHandle Owner, const char* Caption, const char* Text, MessageBoxKind Kind);

} // namespace zarvel
