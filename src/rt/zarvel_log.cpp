#include "rt/zarvel_log.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_format.h"

#include <cstdarg>

namespace zarvel
{

namespace
{

// Formats on the calling thread's stack, so that threads logging for different conversions
// (or for one) never share a buffer, and hands the text to the context's callback under the
// context's lock.
void Deliver(ConversionContext* Context, int32_t Type, int32_t Origin, const char* Format, va_list Arguments)
{
    std::lock_guard<std::recursive_mutex> Lock(Context->LogLock);
    if (Context->Callback.Function == nullptr)
    {
        return;
    }
    char Buffer[LogBufferSize];
    FormatTextV(LogBufferSize, Buffer, Format, Arguments);
    Context->Callback.Function(Type, Origin, Buffer, Context->Callback.UserData);
}

} // namespace

void Log(int32_t Type, int32_t Origin, const char* Format, ...)
{
    if (Type == IgnoredLogMessage)
    {
        return;
    }
    va_list Arguments;
    va_start(Arguments, Format);
    Deliver(CurrentContext(), Type, Origin, Format, Arguments);
    va_end(Arguments);
}

void LogDamage(int32_t Origin, const char* Format, ...)
{
    ConversionContext* Context = CurrentContext();
    Context->DamageCount.fetch_add(1, std::memory_order_relaxed);
    va_list Arguments;
    va_start(Arguments, Format);
    Deliver(Context, WarningLogMessage, Origin, Format, Arguments);
    va_end(Arguments);
}

void SetLogCallback(const LogCallback* Callback)
{
    ConversionContext* Context = CurrentContext();
    std::lock_guard<std::recursive_mutex> Lock(Context->LogLock);
    Context->Callback = *Callback;
}

LogCallback GetLogCallback()
{
    ConversionContext* Context = CurrentContext();
    std::lock_guard<std::recursive_mutex> Lock(Context->LogLock);
    return Context->Callback;
}

} // namespace zarvel
