// A host program as the art tools and batch hosts are: it loads zvn2zv2.dll by name, finds
// both entry points by the decorated names their own compiler gives them, and calls them.
//
//   zvn2zv2_dll_host DLL convert SRC.zvn DST.zv2 [SETTINGS.zes]
//   zvn2zv2_dll_host DLL dump SRC.zvn
//
// Standard output is put in binary mode, so the text the DLL prints is passed on byte for
// byte (no carriage returns added) and can be compared with another platform's. Exit codes:
// 0 the entry point was called, 1 the DLL or an entry point was not found, 2 usage error.
//
// The DLL shows its windows: the progress window closes itself, but a message box (the
// warning about obsolete compression) waits for the user. A watcher thread stands in for
// one: it writes a line "zvn2zv2_dll_host: message box: CAPTION" for each box to standard error
// and presses OK.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <io.h>
#include <thread>
#include <windows.h>

namespace
{

// The class of the system's dialog boxes, message boxes among them.
constexpr char DialogClass[] = "#32770";

BOOL CALLBACK FindMessageBox(HWND Window, LPARAM Parameter)
{
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    char Class[64];
    if (Process == GetCurrentProcessId() && IsWindowVisible(Window) && GetClassNameA(Window, Class, sizeof(Class)) > 0 &&
        std::strcmp(Class, DialogClass) == 0)
    {
        *reinterpret_cast<HWND*>(Parameter) = Window;
        return FALSE;
    }
    return TRUE;
}

// Until Stop is set: every box that appears has its caption written and OK pressed, and is
// waited for until it has gone, so each is reported once.
void DismissMessageBoxes(const std::atomic<bool>& Stop)
{
    while (!Stop.load())
    {
        HWND Box = nullptr;
        EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&Box));
        if (Box == nullptr)
        {
            Sleep(50);
            continue;
        }
        char Caption[512];
        const int Length = GetWindowTextA(Box, Caption, sizeof(Caption));
        std::fprintf(stderr, "zvn2zv2_dll_host: message box: %.*s\n", Length > 0 ? Length : 0, Caption);
        std::fflush(stderr);
        PostMessageA(Box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        while (!Stop.load() && IsWindow(Box) && IsWindowVisible(Box))
        {
            Sleep(20);
        }
    }
}

using ConvertFunction = void(__stdcall*)(const char* SourceFileName, const char* DestFileName,
                                         bool ShowSettingsWindow, const char* SettingsFileName);
using DumpFunction = void(__stdcall*)(const char* FileName);

constexpr char ConvertName[] = "?ZVN2ZV2ConvertZVNFile@@YGXPBD0_N0@Z";
constexpr char DumpName[] = "?ZVN2ZV2DumpFile@@YGXPBD@Z";

int Usage()
{
    std::fprintf(stderr, "usage: zvn2zv2_dll_host DLL convert SRC.zvn DST.zv2 [SETTINGS.zes]\n"
                         "       zvn2zv2_dll_host DLL dump SRC.zvn\n");
    return 2;
}

// GetProcAddress returns a FARPROC; the entry point's own type is recovered through a copy
// of the address, which is what the platform documents for it.
template <typename Function> Function Find(HMODULE Library, const char* Name)
{
    const FARPROC Address = GetProcAddress(Library, Name);
    Function Result = nullptr;
    static_assert(sizeof(Result) == sizeof(Address));
    std::memcpy(&Result, &Address, sizeof(Result));
    return Result;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount < 4)
    {
        return Usage();
    }
    const char* Command = Arguments[2];
    const bool Convert = std::strcmp(Command, "convert") == 0 && (ArgumentCount == 5 || ArgumentCount == 6);
    const bool Dump = std::strcmp(Command, "dump") == 0 && ArgumentCount == 4;
    if (!Convert && !Dump)
    {
        return Usage();
    }
    const HMODULE Library = LoadLibraryA(Arguments[1]);
    if (Library == nullptr)
    {
        std::fprintf(stderr, "zvn2zv2_dll_host: cannot load %s (error %lu)\n", Arguments[1], GetLastError());
        return 1;
    }
    const ConvertFunction ConvertEntry = Find<ConvertFunction>(Library, ConvertName);
    const DumpFunction DumpEntry = Find<DumpFunction>(Library, DumpName);
    if (ConvertEntry == nullptr || DumpEntry == nullptr)
    {
        std::fprintf(stderr, "zvn2zv2_dll_host: %s lacks %s\n", Arguments[1], ConvertEntry == nullptr ? ConvertName : DumpName);
        FreeLibrary(Library);
        return 1;
    }
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::atomic<bool> Stop{false};
    std::thread Watcher(DismissMessageBoxes, std::cref(Stop));
    if (Convert)
    {
        ConvertEntry(Arguments[3], Arguments[4], false, ArgumentCount == 6 ? Arguments[5] : nullptr);
    }
    else
    {
        DumpEntry(Arguments[3]);
    }
    std::fflush(stdout);
    Stop = true;
    Watcher.join();
    FreeLibrary(Library);
    return 0;
}
