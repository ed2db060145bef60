#pragma once

// The scene parser: turns the tool's scene into one file_info record tree and writes it into
// a file builder. It lives for one export and owns the export's arena (the settings tree and
// every record the export makes), its string table, the tool node graph and the settings
// tree.
//
// ParseScene fixes what goes into the file and in which order: the art tool and exporter
// information, then the stages (textures, materials, skeletons, meshes, models,
// animations), each walking its objects with a progress line per object and asking
// ContinueExport before each one, then the placement of record types into sections, the
// writer flags and the write. A Cancel is not a failure of the parse: the remaining objects
// and the write are skipped, and the caller, asking ContinueExport again, aborts the file.

#include "export/zarvel_exporter_version.h"
#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_file_data_tree_writer.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_string_table.h"
#include "ui/zarvel_progress_window.h"

#include <cstdint>

namespace zarvel
{

struct SettingsNode;
struct ToolNodeGraph;

struct SceneParser
{
    SettingsNode* Settings; // root of the settings tree
    MemoryArena* Arena;
    zarvel::StringTable* StringTable;
    ToolInterface Tool; // the parser's own copy of the table it was made with
    ToolNodeGraph* NodeGraph;
};

// One per ParseScene, handed to every export stage. Each FileInfo array was allocated with
// the capacity beside it and grows only by appending.
struct ParseContext
{
    SettingsNode* FileSettings; // the "File settings" node
    FileDataTreeWriter* Writer;
    MemoryArena* Arena;
    zarvel::StringTable* StringTable;
    const ToolInterface* Tool; // the parser's
    ToolNodeGraph* NodeGraph;
    file_info FileInfo;
    struct
    {
        int32_t Textures, Materials, Skeletons, VertexDatas, TriTopologies, Meshes, Models, TrackGroups, Animations;
    } Capacity;
};

// Null, with a message, when the arena, string table or node graph cannot be made.
SceneParser* CreateSceneParser(const ToolInterface& Tool);
void FreeSceneParser(SceneParser* Parser); // null is ignored
// Progress may be null. False when the writer cannot be begun or the tree cannot be written.
bool ParseScene(SceneParser* Parser, FileBuilder* Builder, ProgressWindow* Progress);
// Hands the settings back to the tool; the converter's tool keeps none.
void StoreSceneSettings(SceneParser* Parser);

// A section combobox of Settings as a section index: its selected choice's index, or Default
// for "(allow default placement)" (and for a missing item).
int32_t SectionSetting(const SettingsNode* Settings, uint32_t Identifier, int32_t Default);

// The room FileInfo.VertexDatas needs: per mesh its primary vertex data and one per snapshot
// (MeshSnapshotCount). Summed in 64 bits; the parse refuses a sum past INT32_MAX. The sum
// stops growing once past that limit.
int64_t VertexDataCapacityOf(const ToolInterface& Tool, const ToolNodeGraph* Graph);

// The steps SetProgressTotal announces for Graph: one per texture, material, mesh and
// animation, two per node group, and three more ("Writing file" and the packaging's two).
int32_t ProgressTotalOf(const ToolNodeGraph* Graph);

} // namespace zarvel
