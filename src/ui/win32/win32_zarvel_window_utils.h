#pragma once

// What the Win32 windows of the export share: the module they belong to, the window classes,
// the shared font, named control properties, the notification and fatal-error boxes and the
// file dialogs.

#include "rt/zarvel_printf_format.h"

#include <cstdint>
#include <windows.h>

namespace zarvel
{

// The module (the DLL, or the program it is linked into) that holds this code, its windows'
// classes and its icon resource.
HINSTANCE GetZarvelModule();

// The module's icon (resource 101), or null when the module has none.
HICON GetZarvelModuleIcon();

// Registers the class once per process, removing any older registration of the name first
// (a class left by an earlier copy of the module). Several threads may ask at once. False
// when the class cannot be registered.
bool RegisterZarvelWindowClass(const char* ClassName, WNDPROC Procedure, HBRUSH Background, bool ModuleIcon);

// "MS Sans Serif", height 16, normal weight, default character set: made once per process.
HFONT GetSharedFont();
void SetFontOfChildren(HWND Window, HFONT Font);

// Named window properties of a control: a name and help text for the pop-up help. The texts
// are kept, not copied: they must outlive the control.
void SetControlHelp(HWND Control, const char* Name, const char* Help);
// Removes both properties: before the control's WM_NCDESTROY returns.
void RemoveControlHelp(HWND Control);
const char* GetControlHelpName(HWND Control);
const char* GetControlHelpText(HWND Control);

// The text is formatted printf-style into a 65536-byte buffer and shown task-modal and in the
// foreground: captioned "Zarvel Notification" with an information icon, or "Zarvel Fatal
// Error" with a stop icon.
void NotifyBox(HWND Owner, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);
void FatalErrorBox(HWND Owner, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);

// A window procedure's answer to WM_PRINT (Dc and Flags as the message gives them): the
// system's default printing of the window itself, then, when Flags has PRF_CHILDREN, every
// visible child printed at its place, lowest first, with its own children, so a printed picture of the window
// (PrintWindow) shows its controls whatever the system's default printing leaves out.
LRESULT PrintWindowAndChildren(HWND Window, HDC Dc, LPARAM Flags);

// The platform's open and save dialogs, titled Title, for the files with Extension ("zes":
// "*.zes") described by FilterDescription, and "All Files (*.*)". Buffer (BufferSize bytes)
// holds the name the dialog starts with and receives the choice. The current directory is
// kept; the path must exist; saving asks before replacing a file. False when the user
// cancelled or the dialog failed (then the platform's last error, if any, is logged).
bool ChooseFileToOpen(HWND Owner, const char* Title, uint32_t BufferSize, char* Buffer, const char* FilterDescription,
                      const char* Extension);
bool ChooseFileToSave(HWND Owner, const char* Title, uint32_t BufferSize, char* Buffer, const char* FilterDescription,
                      const char* Extension);


} // namespace zarvel
