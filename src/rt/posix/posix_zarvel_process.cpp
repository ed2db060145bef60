// The process: its heap and its identifier.

#include "rt/zarvel_platform.h"

#include <cstdlib>
#include <unistd.h>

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
    return static_cast<int32_t>(getpid());
}

} // namespace zarvel
