#pragma once

// The progress window of an export: a title, the current stage and item, the steps done of
// the steps expected, a log box that receives every message logged while it exists, and a
// Cancel that the export polls with ContinueExport. Every operation accepts a null window and
// then does nothing (ContinueExport answers true, unless the conversion the calling thread
// works for was cancelled through its context: then it answers false, window or not).
//
// The window is the platform's own when its owner asks for one and the platform has windows
// (Win32), else lines on the console its owner names (zarvel_window.h), or nothing headless.

#include "ui/zarvel_window.h"

#include <cstdint>

namespace zarvel
{

struct ProgressWindow;

// Null when it cannot be made. AutoClose: the window closes by itself when the export ends.
// Installs a log callback that shows every message until the window is destroyed.
ProgressWindow* CreateProgressWindow(WindowHandle Parent, bool AutoClose);
void SetProgressTitle(ProgressWindow* Window, const char* Text);
void SetProgressTotal(ProgressWindow* Window, int32_t Total);
void BeginProgressStage(ProgressWindow* Window, const char* Text);
// Name null is shown as "(unnamed)".
void AdvanceProgress(ProgressWindow* Window, const char* Name);
bool ContinueExport(ProgressWindow* Window);
// Unless the window closes by itself, waits until the user closes it.
void FinishProgressWindow(ProgressWindow* Window);
// Restores the log callback installed before the window and frees it.
void DestroyProgressWindow(ProgressWindow* Window);

// Presses Cancel (what the user's click does): the next ContinueExport answers false.
void CancelProgressWindow(ProgressWindow* Window);

} // namespace zarvel
