#pragma once

// The conversion driver: one ZVN file to one ZV2 file. It owns every object of the
// conversion (the arena of the tool scene, the read stream, the ZVN directory, the legacy
// scene, the animation track objects), calls the legacy reader, the tool scene builder and
// the export operation in that order, and releases everything before returning.
//
// The exported entry point runs it headless and returns nothing; the command line tool and
// the tests use this API, which reports what happened.

#include "export/zarvel_export_operations.h"
#include "ui/zarvel_window.h"

#include <cstdio>

namespace zvn2zv2
{

enum class ConversionResult
{
    Written,       // the destination was written
    SourceMissing, // the source cannot be opened; nothing was printed or written
    NotZVN,        // the source holds no readable ZVN directory; nothing was exported
    NoScene,       // no tool scene could be built from the source
    ExportFailed,  // the export failed or was cancelled; the destination is as it was
};

struct ConversionRequest
{
    const char* SourceFileName;
    const char* DestFileName;
    bool ShowSettingsWindow = false;
    const char* SettingsFileName = nullptr;       // may be null
    zarvel::WindowHandle Console = nullptr;       // null: headless
    std::FILE* Out = stdout;                      // the "Writing %s...\n" line
    const zarvel::ExportSettingsHook* Hook = nullptr; // settings adjustments, may be null
};

ConversionResult ConvertZVNFile(const ConversionRequest& Request);

} // namespace zvn2zv2
