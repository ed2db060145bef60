/*
 * Finds windows of the test's own process, reads and clicks them by messages, and captures them as
 * PNG files. The two searches pass a small record through the enumeration callbacks, which fill in
 * the handle found and stop. DriveWhileModal runs the test's steps on a second thread while the
 * calling thread stays in a modal call, and PumpMessages keeps that thread answering once the call
 * has returned.
 */
#include "window_test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstring>
#include <vector>

namespace zarvel_test
{

namespace
{

struct ChildSearch
{
    const char* ClassName;
    const char* Text;
    HWND Found;
};

BOOL CALLBACK MatchChild(HWND Child, LPARAM Parameter)
{
    ChildSearch& Search = *reinterpret_cast<ChildSearch*>(Parameter);
    char Class[128];
    // The class is compared first, ignoring case, so WindowText sends its message only to children
    // of the right class.
    if (GetClassNameA(Child, Class, sizeof(Class)) > 0 && lstrcmpiA(Class, Search.ClassName) == 0 &&
        (Search.Text == nullptr || WindowText(Child) == Search.Text))
    {
        Search.Found = Child;
        return FALSE;
    }
    return TRUE;
}

struct TopLevelSearch
{
    const char* ClassName;
    HWND Found;
};

BOOL CALLBACK MatchTopLevel(HWND Window, LPARAM Parameter)
{
    TopLevelSearch& Search = *reinterpret_cast<TopLevelSearch*>(Parameter);
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    char Class[128];
    // Hidden windows are passed over, so a window still being set up is not returned before it is
    // shown. The class must match in case here.
    if (Process == GetCurrentProcessId() && GetClassNameA(Window, Class, sizeof(Class)) > 0 &&
        std::strcmp(Class, Search.ClassName) == 0 && IsWindowVisible(Window))
    {
        Search.Found = Window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND WaitForWindow(const char* ClassName, DWORD TimeoutMs)
{
    const DWORD Start = GetTickCount();
    for (;;)
    {
        TopLevelSearch Search = {ClassName, nullptr};
        EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&Search));
        // The search comes before the time check, so a timeout of 0 still looks once. The unsigned
        // difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (Search.Found != nullptr || GetTickCount() - Start > TimeoutMs)
        {
            return Search.Found;
        }
        // No messages are dispatched during this wait, so the awaited window has to be created and
        // shown by another thread.
        Sleep(20);
    }
}

HWND FindChild(HWND Parent, const char* ClassName, const char* Text)
{
    ChildSearch Search = {ClassName, Text, nullptr};
    EnumChildWindows(Parent, MatchChild, reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
}

std::string WindowText(HWND Window)
{
    char Text[1024];
    // Waits until the window's thread answers. At most 1023 characters fit, and the length
    // returned leaves out the terminator.
    const LRESULT Length = SendMessageA(Window, WM_GETTEXT, sizeof(Text), reinterpret_cast<LPARAM>(Text));
    return std::string(Text, Length > 0 ? static_cast<size_t>(Length) : 0);
}

void PumpMessages()
{
    MSG Message;
    // PeekMessageA also delivers messages sent from other threads, even when nothing is queued;
    // DriveWhileModal relies on this.
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
}

void Click(HWND Button)
{
    // Returns only after the button's thread has handled the click, including any modal dialog the
    // click opens.
    SendMessageA(Button, BM_CLICK, 0, 0);
}

std::string ScreenshotFolder()
{
    return ZVN2ZV2_SCREENSHOT_DIR;
}

bool SaveScreenshot(HWND Window, const char* Name)
{
    RECT Bounds;
    if (!GetWindowRect(Window, &Bounds))
    {
        return false;
    }
    const int Width = Bounds.right - Bounds.left;
    const int Height = Bounds.bottom - Bounds.top;
    if (Width <= 0 || Height <= 0)
    {
        return false;
    }
    BITMAPINFO Info;
    std::memset(&Info, 0, sizeof(Info));
    Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height; // top-down rows
    Info.bmiHeader.biPlanes = 1;
    // Four bytes per pixel leave rows without padding (3 pixels take 12 bytes), so the copy below
    // can run straight through them.
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    HDC Screen = GetDC(nullptr);
    HDC Memory = CreateCompatibleDC(Screen);
    HBITMAP Bitmap = CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    bool Saved = false;
    if (Memory != nullptr && Bitmap != nullptr && Bits != nullptr)
    {
        HGDIOBJ Previous = SelectObject(Memory, Bitmap);
        if (PrintWindow(Window, Memory, 0))
        {
            // GDI may batch drawing calls; they must be finished before the bitmap's memory is
            // read directly.
            GdiFlush();
            // Blue, green, red, unused per pixel: the PNG takes red, green, blue, opaque.
            std::vector<unsigned char> Pixels(static_cast<size_t>(Width) * Height * 4);
            const unsigned char* From = static_cast<const unsigned char*>(Bits);
            for (size_t Index = 0; Index < Pixels.size(); Index += 4)
            {
                Pixels[Index] = From[Index + 2];
                Pixels[Index + 1] = From[Index + 1];
                Pixels[Index + 2] = From[Index];
                Pixels[Index + 3] = 255;
            }
            // The result is ignored because the folder usually exists already; if it cannot be
            // made, the write below fails and false is returned.
            CreateDirectoryA(ScreenshotFolder().c_str(), nullptr);
            const std::string Path = ScreenshotFolder() + "/" + Name + ".png";
            Saved = stbi_write_png(Path.c_str(), Width, Height, 4, Pixels.data(), Width * 4) != 0;
        }
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(Memory, Previous);
    }
    if (Bitmap != nullptr)
    {
        DeleteObject(Bitmap);
    }
    if (Memory != nullptr)
    {
        DeleteDC(Memory);
    }
    ReleaseDC(nullptr, Screen);
    return Saved;
}

void DriveWhileModal(const std::function<void()>& Drive, const std::function<void()>& Modal)
{
    // Set by the driver when Drive has returned.
    const HANDLE Done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Drive is captured by reference, which holds because the thread is joined before this
    // function returns.
    std::thread Driver(
        [&Drive, Done]
        {
            Drive();
            if (Done != nullptr)
            {
                SetEvent(Done);
            }
        });
    Modal();
    // The driver may still wait in a message it sent to one of this thread's windows (the
    // modal side returned early, on a fault): wait for it while letting those messages
    // through, so a fault fails the test instead of hanging it.
    while (Done != nullptr && MsgWaitForMultipleObjects(1, &Done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    {
        PumpMessages();
    }
    // Without an event the loop above is skipped and this join alone does the waiting.
    Driver.join();
    if (Done != nullptr)
    {
        CloseHandle(Done);
    }
}

} // namespace zarvel_test
