#pragma once

// The settings tree an export of a ZVN file starts with, for looking at it and saving it
// without exporting: the file decoded into its tool scene, the tool node graph built through
// the tool interface, and the settings tree built for that graph with every default.

#include "export/zarvel_export_ui.h"
#include "export/zarvel_tool_node_graph.h"
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "rt/zarvel_memory.h"

namespace zvn2zv2
{

enum class SceneSettingsResult
{
    Built,
    SourceMissing, // the file cannot be opened
    NotZVN,        // the file holds no readable ZVN directory
    OutOfMemory,   // the tool scene, the graph or the tree could not be made
};

struct SceneSettings
{
    zarvel::MemoryArena* Arena = nullptr; // the tool scene and the settings tree
    LegacyScene Legacy;                   // the tool scene points into it
    ToolScene* Tool = nullptr;
    zarvel::ToolNodeGraph* Graph = nullptr;
    zarvel::SettingsNode* Root = nullptr; // the settings tree, when Built
};

// Fills an empty Scene from FileName, which must outlive it (the tool scene keeps the name).
// Whatever the result, FreeSceneSettings releases what was made.
SceneSettingsResult LoadSceneSettings(const char* FileName, SceneSettings& Scene);
// Fills an empty Scene with the settings tree of a scene without objects: the root and the
// six top-level nodes, which is all a settings file holds, so a settings file can be checked
// before a conversion reads its scene. Built or OutOfMemory.
SceneSettingsResult BuildEmptySceneSettings(SceneSettings& Scene);
void FreeSceneSettings(SceneSettings& Scene);

} // namespace zvn2zv2
