// Random bytes from the system's generator, behind a replaceable source.

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <atomic>
#include <windows.h>
#include <bcrypt.h>

namespace zarvel
{

namespace
{

std::atomic<RandomBytesFunction> RandomBytesSource{GetKernelRandomBytes};

} // namespace

bool GetKernelRandomBytes(void* Buffer, uint32_t Size)
{
    if (Size == 0)
    {
        return true;
    }
    const NTSTATUS Status =
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(Buffer), Size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (Status < 0)
    {
        // An NTSTATUS, not a Win32 error code: the report says "unknown win32 error" for it
        // unless the system has a text under the same number.
        SetLastPlatformError(static_cast<int32_t>(Status));
        ReportPlatformError(false, ZARVEL_HERE, "getrandom");
        return false;
    }
    return true;
}

bool GetRandomBytes(void* Buffer, uint32_t Size)
{
    return RandomBytesSource.load(std::memory_order_acquire)(Buffer, Size);
}

void SetRandomBytesSource(RandomBytesFunction Source)
{
    RandomBytesSource.store(Source != nullptr ? Source : GetKernelRandomBytes, std::memory_order_release);
}

} // namespace zarvel
