#pragma once

// The modal settings window, shown before an export when the user asks for it: true when the
// user pressed "Export" (AutoClose then tells whether the progress window closes by itself).

#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"
#include "ui/zarvel_window.h"

namespace zarvel
{

struct SettingsNode;
struct ToolNodeGraph;

bool ShowExportSettingsWindow(StringTable* Strings, ToolNodeGraph* Graph, ToolScene* Tool, MemoryArena* Arena,
                              SettingsNode* Settings, WindowHandle Parent, bool* AutoClose);

} // namespace zarvel
