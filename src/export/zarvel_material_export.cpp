#include "export/zarvel_material_export.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_interface.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

namespace
{

// The map list of Material: Count entries from the arena, none filled yet. False when the
// arena is exhausted (the material then keeps no maps).
bool AllocateMaps(MemoryArena* Arena, int32_t Count, material& Material)
{
    Material.Maps = {0, nullptr};
    if (Count <= 0)
    {
        return true;
    }
    const uint64_t Size = uint64_t(Count) * sizeof(material_map);
    if (Size > UINT32_MAX)
    {
        return false;
    }
    Material.Maps.Items = static_cast<material_map*>(ArenaAllocate(Arena, static_cast<uint32_t>(Size)));
    return Material.Maps.Items != nullptr;
}

// A map is kept only when it leads to an exported material and says what it is used for.
void FillMaps(ParseContext& Context, MaterialNode* Node, material& Material)
{
    const ToolInterface& Tool = *Context.Tool;
    MaterialNode* Maps = Tool.GetMaterialMaps(Tool.Context, Node);
    if (Maps == nullptr)
    {
        return;
    }
    const int32_t Count = Tool.GetMaterialMapCount(Tool.Context, Maps);
    if (AllocateMaps(Context.Arena, Count, Material))
    {
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            MaterialNode* Map = Tool.GetMaterialMap(Tool.Context, Maps, Index);
            if (Map == nullptr || Map->Material == nullptr)
            {
                continue;
            }
            const char* Usage = Tool.GetMaterialMapUsage(Tool.Context, Maps, Context.StringTable, Index);
            if (Usage == nullptr || Usage[0] == '\0')
            {
                continue;
            }
            material_map& Entry = Material.Maps.Items[Material.Maps.Count++];
            InitializeDefaultObject(MaterialMapType, &Entry);
            Entry.Usage = Usage;
            Entry.Map = Map->Material;
        }
    }
    // The tool's map handle is the material node itself, which needs no release.
}

} // namespace

void CreateMaterialRecord(ParseContext& Context, MaterialNode* Node)
{
    material* Material = static_cast<material*>(ArenaAllocate(Context.Arena, sizeof(material)));
    if (Material == nullptr)
    {
        return;
    }
    InitializeDefaultObject(MaterialType, Material);
    ArrayOfReferences<material>& Materials = Context.FileInfo.Materials;
    // The list holds one entry per material node, and this runs once per included node.
    if (Materials.Count < Context.Capacity.Materials)
    {
        Materials.Items[Materials.Count++] = Material;
    }
    const ToolInterface& Tool = *Context.Tool;
    Material->Name = Tool.GetMaterialName(Tool.Context, Node, Context.StringTable);
    Node->Material = Material;
}

void ExportMaterial(ParseContext& Context, MaterialNode* Node, int32_t& MaterialIndex)
{
    // The first pass made the records in this same order, so record MaterialIndex of the
    // file's list is the node's own; it is reached through the node, so that a record the
    // first pass could not make (the node has none) shifts no other material's filling.
    ++MaterialIndex;
    if (Node->Material == nullptr)
    {
        return;
    }
    material& Material = *Node->Material;
    const ToolInterface& Tool = *Context.Tool;
    if (IsDataIncluded(Node->Settings))
    {
        FillMaps(Context, Node, Material);
    }
    if (TextureNode* Texture = Tool.GetMaterialTexture(Tool.Context, Node))
    {
        Material.Texture = Texture->Texture; // null until that texture is exported
    }
    if (IsToolDataIncluded(Node->Settings))
    {
        Tool.AttachToolData(Tool.Context, Node, &Material.ExtendedData);
    }
}

} // namespace zarvel
