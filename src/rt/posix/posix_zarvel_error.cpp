// Platform error codes and their texts, and the report of the last platform error.

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <cerrno>
#include <cstring>

namespace zarvel
{

int32_t GetLastPlatformError()
{
    return errno;
}

void SetLastPlatformError(int32_t Code)
{
    errno = Code;
}

bool GetPlatformErrorText(int32_t Code, char* Buffer, uint32_t BufferSize)
{
    if (BufferSize == 0)
    {
        return false;
    }
    Buffer[0] = 0;
    // The GNU strerror_r may return a static string instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* Text = strerror_r(Code, Buffer, BufferSize);
#else
    const char* Text = strerror_r(Code, Buffer, BufferSize) == 0 ? Buffer : nullptr;
#endif
    if (Text == nullptr || Text[0] == 0)
    {
        return false;
    }
    if (Text != Buffer)
    {
        std::strncpy(Buffer, Text, BufferSize - 1);
        Buffer[BufferSize - 1] = 0;
    }
    return true;
}

void ReportPlatformError(bool IsError, const char* SourceFile, int32_t SourceLine, const char* OperationName)
{
    const int32_t Code = GetLastPlatformError();
    if (Code == 0)
    {
        return;
    }
    char Text[512];
    if (!GetPlatformErrorText(Code, Text, sizeof(Text)))
    {
        std::strcpy(Text, "unknown win32 error");
    }
    Log(IsError ? ErrorLogMessage : WarningLogMessage, PlatformLogOrigin,
        "%s(%d): %s failed with error \"%s\" at %s(%d)", ZARVEL_HERE, OperationName, Text, SourceFile, SourceLine);
}

} // namespace zarvel
