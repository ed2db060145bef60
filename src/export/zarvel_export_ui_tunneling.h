#pragma once

// The settings tree of one scene, and the settings file that carries the top of such a tree
// from one export to the next.
//
// A settings file (extension "zes") is one settings block (zarvel_export_ui.h) written to
// depth 1: the root's requester and one entry for each of the six top-level nodes ("File",
// "Textures", "Materials", "Meshes", "Models", "Animations"), never the object nodes. Values
// are matched by identifier, so a file stays readable when settings are added or removed.

#include "export/zarvel_export_ui.h"
#include "export/zarvel_tool_node_graph.h"

#include <cstdint>

namespace zarvel
{

// The settings tree for the scene behind Graph, every value at its default, made in Arena:
//
//   "Settings" (root settings)
//     "File" (file settings)
//     "Textures" (texture settings), one node per texture
//     "Materials" (material settings), one node per material
//     "Meshes" (mesh settings), one node per mesh
//     "Models" (model settings), one node per node group (children "Bones"), one per bone of it
//     "Animations" (animation settings), one node per animation (children "Track Groups"), one
//       per node group (children "Bones"), one per bone of it with bone animation settings
//
// in the graph's walking orders. Every object node without a requester of its own gets a copy
// of its effective requester, and the graph nodes are given their settings nodes (a group's
// and bone's AnimationSettings end up naming those under the animation walked last). Null
// when the arena is exhausted.
SettingsNode* BuildExportSettings(StringTable* Strings, ToolNodeGraph* Graph, const ToolInterface& Tool,
                                  MemoryArena* Arena);

// Writes the root and its children to FileName (created, or replaced when it exists: the file
// is written beside it and renamed into place, so a failed save leaves it as it was). False,
// with "Unable to allocate settings buffer" or "Unable to write settings file" logged (type
// 3, origin 10), when it could not.
bool SaveSettingsFile(const SettingsNode* Root, const char* FileName);

// Reads FileName (opened with the OpenFileReaderCallback) with LoadSettingsData. False, with
// "Unable to open settings file", "Unable to allocate file reading buffer" or "Unable to read
// settings from file" logged (type 3, origin 10), when it cannot be read whole.
bool LoadSettingsFile(SettingsNode* Root, const char* FileName);

// Reads the settings block in Data into the root and its children (values and locks as
// stored, unclamped), then pushes each top-level node's values down to every node below it
// without force, so locked items keep theirs. A block that does not start with its marker
// logs "Corrupted settings data encountered" and is skipped; the load still succeeds. Bytes
// whose counts or sizes run past Size are refused whole: "Corrupted settings data
// encountered" is logged, the tree is left unchanged and the result is false.
bool LoadSettingsData(SettingsNode* Root, const uint8_t* Data, uint32_t Size);

} // namespace zarvel
