// Threads and the processor count, over Win32 threads (started through the C runtime, so
// its per-thread state is set up and freed with them).

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <cerrno>
#include <cstring>
#include <process.h>
#include <windows.h>

namespace zarvel
{

namespace
{

static_assert(sizeof(HANDLE) <= sizeof(PlatformThread::Handle), "the handle storage holds a HANDLE");

// Reads Function and Argument from the caller's record, which must therefore stay in place until
// the new thread has read them. Handle may still be unset when the thread starts, so it is not
// read here.
unsigned __stdcall RunThread(void* Record)
{
    const PlatformThread* Thread = static_cast<const PlatformThread*>(Record);
    Thread->Function(Thread->Argument);
    return 0;
}

HANDLE HandleOf(const PlatformThread* Thread)
{
    HANDLE Handle = nullptr;
    std::memcpy(&Handle, Thread->Handle, sizeof(Handle));
    return Handle;
}

} // namespace

bool StartPlatformThread(PlatformThread* Thread, ThreadFunction Function, void* Argument)
{
    // Both fields are set before the thread is created, because it may run at once.
    Thread->Function = Function;
    Thread->Argument = Argument;
    SetLastPlatformError(0);
    const uintptr_t Started = _beginthreadex(nullptr, 0, RunThread, Thread, 0, nullptr);
    if (Started == 0)
    {
        // ReportPlatformError says nothing for code 0, so a failure without a Win32 code is given
        // one first.
        if (GetLastPlatformError() == 0)
        {
            SetLastPlatformError(ERROR_NOT_ENOUGH_MEMORY); // _beginthreadex may set only errno
        }
        ReportPlatformError(false, ZARVEL_HERE, "pthread_create");
        return false;
    }
    const HANDLE Handle = reinterpret_cast<HANDLE>(Started);
    std::memcpy(Thread->Handle, &Handle, sizeof(Handle));
    return true;
}

// Call once for each started thread: the handle is closed here and cannot be waited on again.
void JoinPlatformThread(PlatformThread* Thread)
{
    const HANDLE Handle = HandleOf(Thread);
    WaitForSingleObject(Handle, INFINITE);
    CloseHandle(Handle);
}

uint32_t GetProcessorCount()
{
    DWORD_PTR Process = 0;
    DWORD_PTR System = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) && Process != 0)
    {
        uint32_t Count = 0;
        // Clearing the lowest set bit each time takes a mask of 1011 to 1010, 1000 and 0, which
        // counts 3 processors.
        for (DWORD_PTR Mask = Process; Mask != 0; Mask &= Mask - 1)
        {
            ++Count;
        }
        return Count;
    }
    SYSTEM_INFO Info;
    GetSystemInfo(&Info);
    return Info.dwNumberOfProcessors > 0 ? static_cast<uint32_t>(Info.dwNumberOfProcessors) : 1u;
}

} // namespace zarvel
