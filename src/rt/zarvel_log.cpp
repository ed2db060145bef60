#include "rt/zarvel_log.h"

#include "rt/zarvel_format.h"

#include <cstdarg>

namespace zarvel
{

namespace
{
LogCallback CurrentLogCallback = {nullptr, nullptr};
char LogBuffer[LogBufferSize];
} // namespace

void Log(int32_t Type, int32_t Origin, const char* Format, ...)
{
    if (Type == IgnoredLogMessage || CurrentLogCallback.Function == nullptr)
    {
        return;
    }
    va_list Arguments;
    va_start(Arguments, Format);
    FormatTextV(LogBufferSize, LogBuffer, Format, Arguments);
    va_end(Arguments);
    CurrentLogCallback.Function(Type, Origin, LogBuffer, CurrentLogCallback.UserData);
}

void LogDamage(int32_t Origin, const char* Format, ...)
{
    if (CurrentLogCallback.Function == nullptr)
    {
        return;
    }
    va_list Arguments;
    va_start(Arguments, Format);
    FormatTextV(LogBufferSize, LogBuffer, Format, Arguments);
    va_end(Arguments);
    CurrentLogCallback.Function(WarningLogMessage, Origin, LogBuffer, CurrentLogCallback.UserData);
}

void SetLogCallback(const LogCallback* Callback)
{
    CurrentLogCallback = *Callback;
}

LogCallback GetLogCallback()
{
    return CurrentLogCallback;
}

} // namespace zarvel
