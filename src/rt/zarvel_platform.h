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

// The process's file creation mask (umask: the permission bits taken away from the mode of
// a file it creates), read from what the kernel publishes about the process, without
// changing it: setting the mask to learn it and putting it back would race other threads
// that create files meanwhile. False when the platform does not publish it.
bool GetFileCreationMask(uint32_t* Mask);

// Random bytes, for the parts of temporary names that nobody may predict.
//
// GetRandomBytes draws from the current source: the kernel's generator, unless a test put
// its own in place to know the next names. The source is held in an atomic pointer, so it
// may be replaced while other threads draw (each draw uses the source it found at its
// start); null puts the kernel's generator back. True when all Size bytes were filled.
using RandomBytesFunction = bool (*)(void* Buffer, uint32_t Size);
bool GetRandomBytes(void* Buffer, uint32_t Size);
void SetRandomBytesSource(RandomBytesFunction Source);

// The kernel's generator itself (the default source): blocks only until the kernel's pool
// was first seeded at boot. A failure is reported as a platform warning ("getrandom").
bool GetKernelRandomBytes(void* Buffer, uint32_t Size);

// Threads, for work a caller splits (the file builder compresses sections on several). The
// record is the caller's, so starting a thread allocates nothing beyond what the platform
// itself needs; it must stay in place until the thread was joined. A started thread runs
// Function(Argument) and must be joined exactly once.
using ThreadFunction = void (*)(void* Argument);
struct PlatformThread
{
    ThreadFunction Function;
    void* Argument;
    alignas(8) unsigned char Handle[16]; // the platform's own handle
};
// False, with nothing started and the failure reported as a platform warning
// ("pthread_create"), when the platform refused.
bool StartPlatformThread(PlatformThread* Thread, ThreadFunction Function, void* Argument);
void JoinPlatformThread(PlatformThread* Thread);

// The processors the process may run on now (its affinity, else those online); at least 1.
uint32_t GetProcessorCount();

// The calling thread's last platform error code; 0 when none.
int32_t GetLastPlatformError();
void SetLastPlatformError(int32_t Code);

// Writes the system's text for an error code into Buffer (cut to fit, always terminated).
// Returns false when the system has no text for the code.
bool GetPlatformErrorText(int32_t Code, char* Buffer, uint32_t BufferSize);

} // namespace zarvel
