#pragma once

// Logging: every problem the runtime and the exporter detect is reported through Log, which
// formats the message with FormatText and hands it to the log callback of the context the
// calling thread works for (rt/zarvel_context.h): each conversion's callback receives only
// that conversion's messages. Without a callback a message has no effect.
//
// Every format begins with "%s(%d): " and its first two arguments are the reporting
// module's file and line (pass ZARVEL_HERE).

#include "rt/zarvel_printf_format.h"

#include <cstdint>

namespace zarvel
{

enum LogMessageType : int32_t
{
    IgnoredLogMessage = 0, // discarded
    NoteLogMessage = 1,    // valid, never used by the system itself
    WarningLogMessage = 2, // the operation carried on
    ErrorLogMessage = 3,   // the operation failed
    FatalLogMessage = 4,   // valid, never used by the system itself
};

// The area that reports a message.
enum LogOrigin : int32_t
{
    PlatformLogOrigin = 2,
    FileOutputLogOrigin = 5,
    FileBuilderLogOrigin = 8,
    FileFormatLogOrigin = 9,
    ExporterLogOrigin = 10,
    FileCompressionLogOrigin = 11,
    StringLogOrigin = 12,
    VertexDataLogOrigin = 14,
    DataConversionLogOrigin = 15,
    SkeletonBuilderLogOrigin = 17,
    TextureLogOrigin = 20,
    BSplineLogOrigin = 21,
    PointerHashLogOrigin = 22,
    BasisConversionLogOrigin = 38,
    MemoryLogOrigin = 40,
    LegacyReaderLogOrigin = 41, // the converter's ZVN reader (damaged input it skipped or cut)
};

constexpr int32_t LogOriginCount = 44;

// Size of Log's formatting buffer; longer messages are cut to fit.
constexpr uint32_t LogBufferSize = 32768;

using LogCallbackFunction = void (*)(int32_t Type, int32_t Origin, const char* Message, void* UserData);

struct LogCallback
{
    LogCallbackFunction Function;
    void* UserData;
};

void Log(int32_t Type, int32_t Origin, const char* Format, ...) ZARVEL_PRINTF_FORMAT(3, 4);
// Damaged input that a reader skipped or cut (a frame directory it could not read, an object
// or array running past its data, a reference outside its array): logged as a warning (type 2)
// and counted for the conversion, so that a strict conversion fails. Only messages about
// damaged input use this; other warnings go through Log.
void LogDamage(int32_t Origin, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);
// The callback of the calling thread's context (the process's default context when none is
// bound); both fields are copied.
void SetLogCallback(const LogCallback* Callback);
LogCallback GetLogCallback();

// Reports the calling thread's last platform error (errno) through Log: type 3 when IsError,
// type 2 otherwise, origin 2, naming the failed platform call and where it failed. Nothing
// is reported when the last error is 0.
void ReportPlatformError(bool IsError, const char* SourceFile, int32_t SourceLine, const char* OperationName);

} // namespace zarvel
