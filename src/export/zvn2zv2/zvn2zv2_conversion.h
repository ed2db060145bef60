#pragma once

// The conversion driver: one ZVN file to one ZV2 file. It owns every object of the
// conversion (the arena of the tool scene, the read stream, the ZVN directory, the legacy
// scene, the animation track objects), calls the legacy reader, the tool scene builder and
// the export operation in that order, and releases everything before returning.
//
// The exported entry point runs it headless and returns nothing; the command line tool and
// the tests use this API, which reports what happened.

#include "export/zarvel_export_operations.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"
#include "ui/zarvel_window.h"

#include <cstdint>
#include <cstdio>

namespace zvn2zv2
{

enum class ConversionResult
{
    Written,       // the destination was written
    SourceMissing, // the source cannot be opened; nothing was printed or written
    SourceUnreadable, // a read of the source failed (an I/O error); nothing was written
    NotZVN,        // the source holds no readable ZVN directory; nothing was exported
    NoScene,       // no tool scene could be built from the source
    ExportFailed,  // the export failed or was cancelled; the destination is as it was
    MemoryLimit,   // the conversion needed more memory than its limit; nothing was written
    Damaged,       // strict, and the source is damaged; nothing was written
};

// Memory one conversion may hold at once unless its caller says otherwise: 2 GiB.
constexpr uint64_t DefaultConversionMemoryLimit = uint64_t(2) << 30;

struct ConversionRequest
{
    const char* SourceFileName;
    const char* DestFileName;
    bool ShowSettingsWindow = false;
    const char* SettingsFileName = nullptr;       // may be null
    zarvel::WindowHandle Console = nullptr;       // null: headless
    std::FILE* Out = stdout;                      // the "Writing %s...\n" line; null: not printed
    const zarvel::ExportSettingsHook* Hook = nullptr; // settings adjustments, may be null
    // The conversion's own context is made from these five, unless Context is given.
    uint64_t MemoryLimit = DefaultConversionMemoryLimit; // bytes; zarvel::NoMemoryLimit: none
    bool Strict = false;                                 // damaged input fails the conversion
    // Threads the conversion may use at once, the calling thread included (today the
    // packaging compresses that many sections at once); 0: one per processor; 1: the calling
    // thread alone. The file written is the same whatever the number.
    uint32_t Jobs = 0;
    zarvel::LogCallback Log = {nullptr, nullptr};        // null: the caller's current callback
    zarvel::ProgressCallback Progress = {nullptr, nullptr}; // null: no progress reported
    // A context the caller made (to cancel the conversion from another thread, or to read
    // its memory figures afterwards); it is used as it stands, and the five above are not.
    // One context serves one conversion: its limit, damage and cancellation stay as the
    // conversion left them.
    zarvel::ConversionContext* Context = nullptr;
};

// Runs on the calling thread, bound to the conversion's context for the whole call; several
// conversions may run at once on different threads.
ConversionResult ConvertZVNFile(const ConversionRequest& Request);

} // namespace zvn2zv2
