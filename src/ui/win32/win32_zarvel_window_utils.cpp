/*
 * Gives the export's windows one shared set of Win32 helpers, so that class registration, fonts,
 * help texts, message boxes, printing and file dialogs behave alike everywhere. The state kept for
 * the process is a mutex-guarded table of registered class names and one font; help texts live as
 * properties on the controls themselves. A window class has to be registered here before a window
 * of it is created, and help properties are set while a control lives and removed before it is
 * gone. Printing recurses down the child tree, and the open and save dialogs run through one
 * common routine.
 */
#include "ui/win32/win32_zarvel_window_utils.h"

#include "rt/zarvel_format.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"
#include "ui/zarvel_platform_windows.h"

#include <commdlg.h>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace zarvel
{

namespace
{

constexpr uint32_t BoxTextSize = 65536;
constexpr int ModuleIconResource = 101;

// The classes this process registered: each name once, whichever thread asks first.
std::mutex ClassesLock;
constexpr int MaximumClasses = 16;
// Pointers, not copies: a name passed for registration must stay valid for the life of the
// process, as later calls compare against it. This table and its count are touched only under
// ClassesLock.
const char* RegisteredClasses[MaximumClasses];
int RegisteredClassCount = 0;

// MessageBoxA returns only once the user dismisses the box, so the buffer can be freed right after
// it. Arguments is consumed by the formatting; starting and ending it is the caller's job.
void ShowBox(HWND Owner, const char* Caption, UINT Icon, const char* Format, va_list Arguments)
{
    // Not on the stack: the box may be shown from deep inside an export.
    char* Text = static_cast<char*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, BoxTextSize));
    if (Text == nullptr)
    {
        // The buffer is charged to the conversion's memory, which may be what ran out: the
        // box still shows, with the text as the caller wrote it, unformatted.
        MessageBoxA(Owner, Format, Caption, Icon | MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
        return;
    }
    FormatTextV(BoxTextSize, Text, Format, Arguments);
    MessageBoxA(Owner, Text, Caption, Icon | MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
    DeallocateCallback(ZARVEL_HERE, Text);
}

// Prints the children into a WM_PRINT's device context, each at its place, lowest first. Not
// every implementation of the system's default handling prints them itself, and a printed
// picture of the window (PrintWindow) should show the log box and the buttons. Each child is
// printed into a bitmap of its own size first: controls clip their drawing to their own
// rectangle in device units, which a moved origin would put elsewhere.
void PrintChildren(HWND Window, HDC Dc, LPARAM Flags)
{
    RECT Bounds;
    GetWindowRect(Window, &Bounds);
    POINT Origin = {Bounds.left, Bounds.top};
    // Origin is the screen point that Dc's (0, 0) stands for: the window's corner when the frame
    // is printed too, otherwise the client area's. With the window at (100, 100), its client area
    // at (108, 131) and a child at (118, 151), the child lands at (18, 51) or at (10, 20).
    if ((Flags & PRF_NONCLIENT) == 0)
    {
        Origin = {0, 0};
        ClientToScreen(Window, &Origin);
    }
    const HDC Memory = CreateCompatibleDC(Dc);
    if (Memory == nullptr)
    {
        return;
    }
    // GW_CHILD gives the topmost child and GW_HWNDLAST the bottom one; walking back with
    // GW_HWNDPREV lets higher siblings paint over lower ones.
    const HWND Top = GetWindow(Window, GW_CHILD);
    for (HWND Child = Top != nullptr ? GetWindow(Top, GW_HWNDLAST) : nullptr; Child != nullptr;
         Child = GetWindow(Child, GW_HWNDPREV))
    {
        RECT Place;
        GetWindowRect(Child, &Place);
        const int Width = Place.right - Place.left;
        const int Height = Place.bottom - Place.top;
        // IsWindowVisible is also false when a parent is hidden, so nothing below a hidden window
        // is printed.
        if (!IsWindowVisible(Child) || Width <= 0 || Height <= 0)
        {
            continue;
        }
        const HBITMAP Picture = CreateCompatibleBitmap(Dc, Width, Height);
        if (Picture == nullptr)
        {
            continue;
        }
        const HGDIOBJ Saved = SelectObject(Memory, Picture);
        // What the child's own printing leaves out stays in the window's colours.
        RECT Whole = {0, 0, Width, Height};
        FillRect(Memory, &Whole, GetSysColorBrush(COLOR_BTNFACE));
        if ((GetWindowLongA(Child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0)
        {
            DrawEdge(Memory, &Whole, EDGE_SUNKEN, BF_RECT);
        }
        // The child's own children are printed here, not left to its handling of PRF_CHILDREN,
        // which not every control has (a list view's header would be missing).
        SendMessageA(Child, WM_PRINT, reinterpret_cast<WPARAM>(Memory),
                     (Flags | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND) &
                         ~static_cast<LPARAM>(PRF_OWNED | PRF_CHECKVISIBLE | PRF_CHILDREN));
        // The bitmap's (0, 0) is the child's window corner, not its client corner, so
        // PRF_NONCLIENT is forced on to make the next level measure from there.
        PrintChildren(Child, Memory, Flags | PRF_NONCLIENT);
        BitBlt(Dc, Place.left - Origin.x, Place.top - Origin.y, Width, Height, Memory, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first. This also frees Memory for the next sibling.
        SelectObject(Memory, Saved);
        DeleteObject(Picture);
    }
    DeleteDC(Memory);
}

// "Description\0*.ext\0All Files (*.*)\0*.*\0\0"; false when it does not fit.
bool MakeFilter(char* Filter, size_t FilterSize, const char* Description, const char* Extension)
{
    const char AllFiles[] = "All Files (*.*)\0*.*\0";
    const size_t DescriptionLength = std::strlen(Description) + 1;
    // Counts "*.", the extension and its terminator: "zes" gives 6. With the description
    // "Settings" (9) and the 21 bytes of AllFiles, the filter takes 36 bytes.
    const size_t PatternLength = 2 + std::strlen(Extension) + 1;
    if (DescriptionLength + PatternLength + sizeof(AllFiles) > FilterSize)
    {
        return false;
    }
    char* At = Filter;
    std::memcpy(At, Description, DescriptionLength);
    At += DescriptionLength;
    std::memcpy(At, "*.", 2);
    std::memcpy(At + 2, Extension, PatternLength - 2);
    At += PatternLength;
    std::memcpy(At, AllFiles, sizeof(AllFiles)); // ends with the list's second terminator
    return true;
}

// Buffer must hold a terminated string on entry, empty for no suggested name, because the dialog
// reads it before writing the choice.
bool ChooseFile(bool Save, HWND Owner, const char* Title, uint32_t BufferSize, char* Buffer,
                const char* FilterDescription, const char* Extension)
{
    char Filter[512];
    if (BufferSize == 0 || !MakeFilter(Filter, sizeof(Filter), FilterDescription, Extension))
    {
        return false;
    }
    OPENFILENAMEA Dialog;
    std::memset(&Dialog, 0, sizeof(Dialog));
    Dialog.lStructSize = sizeof(Dialog);
    Dialog.hwndOwner = Owner;
    Dialog.lpstrFilter = Filter;
    Dialog.nFilterIndex = 1;
    Dialog.lpstrFile = Buffer;
    Dialog.nMaxFile = BufferSize;
    Dialog.lpstrTitle = Title;
    // Added by the dialog when the user types a name without an extension, and given without the
    // dot: "zes" turns "a" into "a.zes".
    Dialog.lpstrDefExt = Extension;
    Dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | (Save ? OFN_OVERWRITEPROMPT : 0);
    // Cancelling also reaches the failure branch below, so an error left over from an earlier call
    // must not be reported as the dialog's.
    SetLastError(0);
    const BOOL Chosen = Save ? GetSaveFileNameA(&Dialog) : GetOpenFileNameA(&Dialog);
    if (!Chosen)
    {
        ReportPlatformError(false, ZARVEL_HERE, Save ? "GetSaveFileName" : "GetOpenFileName");
        return false;
    }
    return true;
}

BOOL CALLBACK SetFontOfChild(HWND Child, LPARAM Font)
{
    // FALSE means the control does not redraw at once; one already on screen shows the new font at
    // its next repaint.
    SendMessageA(Child, WM_SETFONT, static_cast<WPARAM>(Font), FALSE);
    return TRUE;
}

} // namespace

HINSTANCE GetZarvelModule()
{
    HMODULE Module = nullptr;
    // Looking the module up by an address inside it finds the DLL even when the host program is
    // another module. The reference count is left alone, so callers have nothing to release.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&GetZarvelModule), &Module);
    return Module;
}

HICON GetZarvelModuleIcon()
{
    return LoadIconA(GetZarvelModule(), MAKEINTRESOURCEA(ModuleIconResource));
}

// The first registration of a name wins: a later call with the same name returns true and ignores
// its other arguments. The lock is held throughout, so two threads cannot both find the name
// absent and register it.
bool RegisterZarvelWindowClass(const char* ClassName, WNDPROC Procedure, HBRUSH Background, bool ModuleIcon)
{
    const std::lock_guard<std::mutex> Hold(ClassesLock);
    for (int Index = 0; Index < RegisteredClassCount; ++Index)
    {
        if (std::strcmp(RegisteredClasses[Index], ClassName) == 0)
        {
            return true;
        }
    }
    // Tested before registering, so no class is registered without being recorded; a 17th distinct
    // name is refused.
    if (RegisteredClassCount == MaximumClasses)
    {
        return false;
    }
    const HINSTANCE Module = GetZarvelModule();
    // The result is ignored, since normally there is nothing to remove. If windows of the old
    // class still exist it stays registered, and the registration below then fails.
    UnregisterClassA(ClassName, Module);
    WNDCLASSEXA Class;
    std::memset(&Class, 0, sizeof(Class));
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = Procedure;
    Class.hInstance = Module;
    Class.hIcon = ModuleIcon ? GetZarvelModuleIcon() : nullptr;
    Class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
    Class.hbrBackground = Background;
    Class.lpszClassName = ClassName;
    if (RegisterClassExA(&Class) == 0)
    {
        return false;
    }
    RegisteredClasses[RegisteredClassCount++] = ClassName;
    return true;
}

HFONT GetSharedFont()
{
    // Initialised once even when several threads call first. All callers get the same handle, so
    // none may delete it. The positive 16 is the cell height, internal leading included.
    static const HFONT Font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                          DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    return Font;
}

void SetFontOfChildren(HWND Window, HFONT Font)
{
    // EnumChildWindows visits nested descendants too, not just direct children. The controls do
    // not own the font, which must outlive them.
    EnumChildWindows(Window, SetFontOfChild, reinterpret_cast<LPARAM>(Font));
}

namespace
{

// Despite the names, the values stored under these properties are plain text pointers, not atoms.
const char HelpNameProperty[] = "ButtonNameAtom";
const char HelpTextProperty[] = "ButtonDescriptionAtom";

} // namespace

void SetControlHelp(HWND Control, const char* Name, const char* Help)
{
    SetPropA(Control, HelpNameProperty, reinterpret_cast<HANDLE>(const_cast<char*>(Name)));
    SetPropA(Control, HelpTextProperty, reinterpret_cast<HANDLE>(const_cast<char*>(Help)));
}

// Only the properties go; the texts still belong to whoever passed them in.
void RemoveControlHelp(HWND Control)
{
    RemovePropA(Control, HelpNameProperty);
    RemovePropA(Control, HelpTextProperty);
}

const char* GetControlHelpName(HWND Control)
{
    // Null when the control has no such property, so callers can ask about any control.
    return static_cast<const char*>(GetPropA(Control, HelpNameProperty));
}

const char* GetControlHelpText(HWND Control)
{
    return static_cast<const char*>(GetPropA(Control, HelpTextProperty));
}

void NotifyBox(HWND Owner, const char* Format, ...)
{
    va_list Arguments;
    va_start(Arguments, Format);
    ShowBox(Owner, "Zarvel Notification", MB_ICONINFORMATION, Format, Arguments);
    va_end(Arguments);
}

// Only shows the box: control returns to the caller, which decides whether to stop.
void FatalErrorBox(HWND Owner, const char* Format, ...)
{
    va_list Arguments;
    va_start(Arguments, Format);
    ShowBox(Owner, "Zarvel Fatal Error", MB_ICONSTOP, Format, Arguments);
    va_end(Arguments);
}

LRESULT PrintWindowAndChildren(HWND Window, HDC Dc, LPARAM Flags)
{
    // PRF_CHILDREN is masked out so that a system which does print children does not draw them a
    // second time.
    const LRESULT Result = DefWindowProcA(Window, WM_PRINT, reinterpret_cast<WPARAM>(Dc),
                                          Flags & ~static_cast<LPARAM>(PRF_CHILDREN));
    if ((Flags & PRF_CHILDREN) != 0)
    {
        PrintChildren(Window, Dc, Flags);
    }
    return Result;
}

bool ChooseFileToOpen(HWND Owner, const char* Title, uint32_t BufferSize, char* Buffer, const char* FilterDescription,
                      const char* Extension)
{
    return ChooseFile(false, Owner, Title, BufferSize, Buffer, FilterDescription, Extension);
}

bool ChooseFileToSave(HWND Owner, const char* Title, uint32_t BufferSize, char* Buffer, const char* FilterDescription,
                      const char* Extension)
{
    return ChooseFile(true, Owner, Title, BufferSize, Buffer, FilterDescription, Extension);
}

bool PlatformHasWindows()
{
    return true;
}

// Text is shown as it is, without formatting, so percent signs in it are harmless.
void ShowPlatformMessageBox(void* Owner, const char* Caption, const char* Text, MessageBoxKind Kind)
{
    UINT Icon = MB_ICONINFORMATION;
    HWND OwnerWindow = static_cast<HWND>(Owner);
    if (Kind == WarningMessageBox)
    {
        Icon = MB_ICONEXCLAMATION;
        // A warning gets no owner window; MB_TASKMODAL then disables the calling thread's
        // top-level windows while the box is up.
        OwnerWindow = nullptr;
    }
    else if (Kind == ErrorMessageBox)
    {
        Icon = MB_ICONSTOP;
    }
    MessageBoxA(OwnerWindow, Text, Caption, Icon | MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
}

} // namespace zarvel
