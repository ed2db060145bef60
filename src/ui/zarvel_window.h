#pragma once

// Windows of the export (progress window, message boxes) in this build are console windows:
// an owner handle names the console they write to. A null handle is a headless owner: the
// library called by a host shows nothing, and what a window would show reaches only the
// log callback the host installed.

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
};

using WindowHandle = ConsoleWindow*;

enum MessageBoxKind
{
    InformationMessageBox,
    WarningMessageBox,
};

// Shows a message box and returns when it is dismissed: on a console, its caption and text
// on the owner's stream; with no owner, a warning message through Log.
void ShowMessageBox(WindowHandle Owner, const char* Caption, const char* Text, MessageBoxKind Kind);

} // namespace zarvel
