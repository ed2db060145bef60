#pragma once

// The export operation: the one call that turns a tool scene into a written ZV2 file. It owns
// everything one export needs and releases it before returning: the scene parser with its
// settings tree, the progress window and the file builder. Order: the settings (a settings
// file, then the caller's adjustments, then the settings window), the progress window, the
// file builder and its section formats, the scene parse, and the packaging of the file.
//
// Any C++ exception thrown between the builder's creation and the end of the packaging is
// caught by the fault guard (zarvel_export_fault_guard.h): the export fails with the fatal
// error box, and the destination is not written.
//
// The tool is the table of the art tool's queries (zarvel_tool_interface.h); the export copies
// it, and the tool's context must stay valid until the export returns.

#include "export/zarvel_tool_interface.h"
#include "ui/zarvel_window.h"

namespace zarvel
{

struct SettingsNode;

// Optional adjustments of the settings, made after the settings file was loaded and before
// the settings window; returning false fails the export before anything is shown or written.
struct ExportSettingsHook
{
    bool (*Apply)(SettingsNode* Root, void* UserData);
    void* UserData;
};

// True only when the file was packaged and written. Parent owns the export's windows (null:
// headless). SettingsFileName may be null. Hook may be null.
bool ExportSceneToFile(const ToolInterface& Tool, WindowHandle Parent, const char* DestFileName,
                       bool ShowSettingsWindow, const char* SettingsFileName,
                       const ExportSettingsHook* Hook = nullptr);

// Compression type and alignments the file settings give the seven sections they format.
struct SectionFormats
{
    uint32_t Compression;     // 0, 1 (Zimble0) or 2 (Zimble1)
    uint32_t ObjectAlignment; // bytes, a power of two
    uint32_t VertexAlignment; // bytes, a power of two
};

constexpr const char* SupportAddress = "support@zvn2zv2.invalid"; // quoted by the fatal error box

} // namespace zarvel
