#pragma once

// The converter's answers to the tool interface, read from a tool scene.

#include "export/zarvel_tool_interface.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"

namespace zvn2zv2
{

// The table for Scene, which is its context: Scene must outlive every use of the table (the
// node graph built through it points into the scene's records).
zarvel::ToolInterface MakeToolInterface(ToolScene& Scene);

} // namespace zvn2zv2
