#pragma once

// The kernel calls the runtime needs, behind one thin layer: implemented in posix/ on POSIX
// hosts. Nothing above this layer calls the operating system directly.

#include <cstddef>
#include <cstdint>

namespace zarvel
{

void* PlatformHeapAllocate(size_t Size); // null on failure
void PlatformHeapFree(void* Memory);

// The identifier of the running process (for names that must differ between processes).
int32_t GetProcessIdentifier();

// The calling thread's last platform error code; 0 when none.
int32_t GetLastPlatformError();
void SetLastPlatformError(int32_t Code);

// Writes the system's text for an error code into Buffer (cut to fit, always terminated).
// Returns false when the system has no text for the code.
bool GetPlatformErrorText(int32_t Code, char* Buffer, uint32_t BufferSize);

} // namespace zarvel
