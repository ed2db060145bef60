// Random bytes from the kernel, behind a replaceable source.

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <atomic>
#include <cerrno>
#include <sys/random.h>

namespace zarvel
{

namespace
{

// Atomic, so the source can be replaced while other threads draw bytes.
std::atomic<RandomBytesFunction> RandomBytesSource{GetKernelRandomBytes};

} // namespace

bool GetKernelRandomBytes(void* Buffer, uint32_t Size)
{
    uint8_t* Bytes = static_cast<uint8_t*>(Buffer);
    uint32_t Filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from Filled. On failure the buffer may be partly filled; a Size of 0 succeeds
    // without a call.
    while (Filled < Size)
    {
        SetLastPlatformError(0);
        const ssize_t Got = getrandom(Bytes + Filled, Size - Filled, 0);
        if (Got < 0 && errno == EINTR)
        {
            continue;
        }
        if (Got <= 0)
        {
            ReportPlatformError(false, ZARVEL_HERE, "getrandom");
            return false;
        }
        Filled += static_cast<uint32_t>(Got);
    }
    return true;
}

bool GetRandomBytes(void* Buffer, uint32_t Size)
{
    return RandomBytesSource.load(std::memory_order_acquire)(Buffer, Size);
}

// Null restores the kernel source, so the pointer GetRandomBytes loads and calls is not null.
void SetRandomBytesSource(RandomBytesFunction Source)
{
    RandomBytesSource.store(Source != nullptr ? Source : GetKernelRandomBytes, std::memory_order_release);
}

} // namespace zarvel
