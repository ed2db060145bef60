#pragma once

// Driving the export's Win32 windows from a test: find them by class, press their buttons by
// messages, and save what they show as PNG under the build's screenshots folder.

#include <functional>
#include <string>
#include <thread>
#include <windows.h>

namespace zarvel_test
{

// The top-level window of ClassName owned by this process, waiting up to TimeoutMs for it;
// null when none appeared.
HWND WaitForWindow(const char* ClassName, DWORD TimeoutMs = 10000);
// The first child of Parent (at any depth) of ClassName ("Button", "Edit", …) whose text is
// Text (null: any); null when none.
HWND FindChild(HWND Parent, const char* ClassName, const char* Text);
// The text of a window, as WM_GETTEXT gives it.
std::string WindowText(HWND Window);
// Removes and dispatches every pending message of the calling thread.
void PumpMessages();
// Presses a push button or toggles a check box as a click does (BM_CLICK), from any thread.
void Click(HWND Button);

// Draws Window with PrintWindow into a 32-bit bitmap and writes it as
// <build>/screenshots/<Name>.png; false when the window could not be drawn or written.
bool SaveScreenshot(HWND Window, const char* Name);
// The folder the screenshots are written to.
std::string ScreenshotFolder();

// Runs Drive on a thread of its own while the calling thread runs Modal (a call with its own
// message loop), and joins it afterwards, dispatching the messages Drive sends to this
// thread's windows meanwhile.
void DriveWhileModal(const std::function<void()>& Drive, const std::function<void()>& Modal);

} // namespace zarvel_test
