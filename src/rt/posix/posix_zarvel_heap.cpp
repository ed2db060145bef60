/*
 * Passes heap requests straight to malloc and free, keeping no state.
 */
#include "rt/zarvel_platform.h"

#include <cstdlib>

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

} // namespace zarvel
