#pragma once

// The platform's own windows behind the progress window and the message boxes: the Win32
// windows on Windows (src/ui/win32/), none on POSIX (src/ui/posix/, where every owner asking
// for them is headless). The platform-neutral progress window (zarvel_progress_window.cpp)
// keeps the steps, the log callback, the context's progress and cancellation, and hands what
// is shown to these.

#include "ui/zarvel_window.h"

#include <cstdint>

namespace zarvel
{

struct PlatformProgressWindow;

// False where the platform has no windows: an owner asking for them is headless.
bool PlatformHasWindows();

// Null when the window cannot be made. Parent may be null (centred on the screen).
PlatformProgressWindow* CreatePlatformProgressWindow(void* Parent, bool AutoClose);
// Each repaints the window and processes the thread's pending messages.
void SetPlatformProgressTitle(PlatformProgressWindow* Window, const char* Text);
void SetPlatformProgressTotal(PlatformProgressWindow* Window, int32_t Total);
void BeginPlatformProgressStage(PlatformProgressWindow* Window, const char* Text);
// Name is never null here ("(unnamed)" is decided by the caller).
void AdvancePlatformProgress(PlatformProgressWindow* Window, const char* Name);
// One logged message: a line of the log box.
void AppendPlatformProgressLog(PlatformProgressWindow* Window, const char* Message);
// Repaints and processes messages; true once Cancel (or Close) was pressed.
bool PlatformProgressCancelled(PlatformProgressWindow* Window);
// What a click on Cancel does.
void CancelPlatformProgressWindow(PlatformProgressWindow* Window);
// Unless "Close when complete" is checked, turns Cancel into Close and waits for it.
void FinishPlatformProgressWindow(PlatformProgressWindow* Window);
// Re-enables the parent, destroys the window and frees it.
void DestroyPlatformProgressWindow(PlatformProgressWindow* Window);

// A task-modal box brought to the foreground; returns when it is dismissed.
void ShowPlatformMessageBox(void* Owner, const char* Caption, const char* Text, MessageBoxKind Kind);

} // namespace zarvel
