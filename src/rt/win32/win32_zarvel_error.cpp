// Platform error codes (the thread's last Win32 error) and their texts, and the report of the
// last platform error.

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <cstring>
#include <windows.h>

namespace zarvel
{

int32_t GetLastPlatformError()
{
    return static_cast<int32_t>(GetLastError());
}

void SetLastPlatformError(int32_t Code)
{
    SetLastError(static_cast<DWORD>(Code));
}

bool GetPlatformErrorText(int32_t Code, char* Buffer, uint32_t BufferSize)
{
    if (BufferSize == 0)
    {
        return false;
    }
    Buffer[0] = 0;
    const DWORD Length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, static_cast<DWORD>(Code), 0, Buffer, BufferSize, nullptr);
    if (Length == 0 || Length >= BufferSize)
    {
        Buffer[0] = 0;
        return false;
    }
    // The system's texts end in a line break (or, with the width mask, a blank): the message
    // puts the text in quotes, so it is cut off.
    uint32_t End = Length;
    while (End > 0 && (Buffer[End - 1] == '\r' || Buffer[End - 1] == '\n' || Buffer[End - 1] == ' '))
    {
        --End;
    }
    Buffer[End] = 0;
    return End > 0;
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
