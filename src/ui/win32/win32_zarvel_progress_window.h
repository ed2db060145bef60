#pragma once

// What the Win32 progress window answers besides the platform's window operations
// (ui/zarvel_platform_windows.h): the percentage it last drew on its bar, so a program that
// drives the window (its tests) can tell what the user sees without reading pixels.

#include <windows.h>

namespace zarvel
{

// The progress window's class.
constexpr const char* ProgressWindowClassName = "ZarvelProgressWindowClass";

// Sent to the progress window (wParam and lParam 0): the result is the percentage (0 to 100)
// of the text last drawn on the bar, or -1 when the bar was not drawn yet.
constexpr UINT ShownPercentMessage = WM_APP + 0x2A1;

} // namespace zarvel
