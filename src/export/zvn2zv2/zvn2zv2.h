#pragma once

// The product's exported entry points. They return nothing: a host learns what happened from
// standard output and the file written. Tools and tests use the internal API behind them
// (zvn2zv2_dump.h, zvn2zv2_conversion.h), which reports a result.
//
// On 32-bit Windows the entry points use the standard calling convention and are exported by
// their decorated C++ names (zvn2zv2_exports.def); elsewhere the platform's default
// convention applies.

#if defined(_WIN32)
#define ZVN2ZV2_CALL __stdcall
#if defined(ZVN2ZV2_BUILDING_LIBRARY)
// The module-definition file exports them under the decorated names hosts look up; a
// dllexport here would add this compiler's own names beside those.
#define ZVN2ZV2_API
#else
#define ZVN2ZV2_API __declspec(dllimport)
#endif
#else
#define ZVN2ZV2_CALL
#define ZVN2ZV2_API __attribute__((visibility("default")))
#endif

// Converts the ZVN file SourceFileName into the ZV2 file DestFileName, after the settings file
// SettingsFileName (when not null) and, when ShowSettingsWindow is set, the settings window.
// Prints "Writing DestFileName..." on standard output when the scene was read; nothing on
// standard error. What went wrong reaches the log callback a host installed.
ZVN2ZV2_API void ZVN2ZV2_CALL ZVN2ZV2ConvertZVNFile(const char* SourceFileName, const char* DestFileName,
                                                   bool ShowSettingsWindow, const char* SettingsFileName);

// Prints the directory of the ZVN file FileName on standard output.
ZVN2ZV2_API void ZVN2ZV2_CALL ZVN2ZV2DumpFile(const char* FileName);
