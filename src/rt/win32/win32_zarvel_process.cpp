// The process: its heap, its identifier and (absent on Windows) its file creation mask.

#include "rt/zarvel_platform.h"

#include <cstdlib>
#include <windows.h>

namespace zarvel
{

void* PlatformHeapAllocate(size_t Size)
{
    return std::malloc(Size);
}

void PlatformHeapFree(void* Memory)
{
    std::free(Memory);
}

int32_t GetProcessIdentifier()
{
    return static_cast<int32_t>(GetCurrentProcessId());
}

bool GetFileCreationMask(uint32_t*)
{
    return false; // Windows files have access lists, not mode bits taken away by a mask
}

} // namespace zarvel
