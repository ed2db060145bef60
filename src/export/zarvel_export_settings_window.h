#pragma once

// The modal settings window, shown before an export when the user asks for it: true when the
// user pressed "Export" (AutoClose then tells whether the progress window closes by itself).
// It is an exporter dialog (it shows the settings tree and asks the tool for names), so it is
// declared here and not with the ui's windows; the ui below knows nothing of the exporter.

#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"
#include "ui/zarvel_window.h"

namespace zarvel
{

struct SettingsNode;
struct ToolNodeGraph;

bool ShowExportSettingsWindow(StringTable* Strings, ToolNodeGraph* Graph, const ToolInterface& Tool,
                              MemoryArena* Arena, SettingsNode* Settings, WindowHandle Parent, bool* AutoClose);

} // namespace zarvel
