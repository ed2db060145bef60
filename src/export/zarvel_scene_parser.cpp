#include "export/zarvel_scene_parser.h"

#include "export/zarvel_animation_export.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_material_export.h"
#include "export/zarvel_mesh_export.h"
#include "export/zarvel_skeleton_export.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_basis_conversion.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_zv2_format.h"

#include <cstdint>
#include <memory>

namespace zarvel
{

namespace
{

// Settings the parser reads from the file settings.
constexpr uint32_t TypesDefaultSetting = 125;   // "Types default"
constexpr uint32_t ObjectsDefaultSetting = 126; // "Objects default"
constexpr uint32_t IncludeExporterInfoSetting = 94;
constexpr uint32_t IncludeTypeTableSetting = 95;
constexpr uint32_t IncludeVariantTypesSetting = 96;
constexpr uint32_t AllowDefaultPlacementChoice = 124;
constexpr uint32_t CoordinateSystemSetting = 136; // "Coordinate system"
constexpr uint32_t RescaleSceneSetting = 144;     // "Rescale scene on export"
constexpr uint32_t UnitsPerMeterSetting = 145;    // "Units per Meter"
constexpr uint32_t SectionChoiceBase = 0x20000; // a section choice's identifier is this plus its index

// Count entries from the arena (none for a capacity of 0); false when it is exhausted.
template <typename T>
bool AllocateList(MemoryArena* Arena, int32_t Capacity, ArrayOfReferences<T>& List)
{
    List.Count = 0;
    List.Items = nullptr;
    if (Capacity <= 0)
    {
        return true;
    }
    const uint64_t Size = uint64_t(Capacity) * sizeof(T*);
    if (Size > 0xFFFFFFFFu)
    {
        return false;
    }
    List.Items = static_cast<T**>(ArenaAllocate(Arena, static_cast<uint32_t>(Size)));
    return List.Items != nullptr;
}

bool AllocateFileInfo(ParseContext& Context)
{
    const ToolNodeGraph* Graph = Context.NodeGraph;
    // The sums and products are formed in 64 bits: a scene with tens of thousands of meshes
    // or snapshots, or of animations and groups, would overflow them, and no array that
    // large can be made.
    const int64_t VertexDatas = VertexDataCapacityOf(*Context.Tool, Graph);
    const int64_t TrackGroups = int64_t(Graph->AnimationCount) * int64_t(Graph->GroupCount);
    if (VertexDatas > INT32_MAX || TrackGroups > INT32_MAX)
    {
        return false;
    }
    Context.Capacity = {Graph->TextureCount,
                        Graph->MaterialCount,
                        Graph->GroupCount,
                        static_cast<int32_t>(VertexDatas),
                        Graph->MeshCount,
                        Graph->MeshCount,
                        Graph->GroupCount,
                        static_cast<int32_t>(TrackGroups),
                        Graph->AnimationCount};
    file_info& Info = Context.FileInfo;
    MemoryArena* Arena = Context.Arena;
    return AllocateList(Arena, Context.Capacity.Textures, Info.Textures) &&
           AllocateList(Arena, Context.Capacity.Materials, Info.Materials) &&
           AllocateList(Arena, Context.Capacity.Skeletons, Info.Skeletons) &&
           AllocateList(Arena, Context.Capacity.VertexDatas, Info.VertexDatas) &&
           AllocateList(Arena, Context.Capacity.TriTopologies, Info.TriTopologies) &&
           AllocateList(Arena, Context.Capacity.Meshes, Info.Meshes) &&
           AllocateList(Arena, Context.Capacity.Models, Info.Models) &&
           AllocateList(Arena, Context.Capacity.TrackGroups, Info.TrackGroups) &&
           AllocateList(Arena, Context.Capacity.Animations, Info.Animations);
}

// The art tool's axes and units; its name and revisions only when tool data is included.
art_tool_info* MakeArtToolInfo(ParseContext& Context)
{
    art_tool_info* Info = static_cast<art_tool_info*>(ArenaAllocate(Context.Arena, sizeof(art_tool_info)));
    if (Info == nullptr)
    {
        return nullptr;
    }
    InitializeDefaultObject(ArtToolInfoType, Info);
    const ToolInterface& Tool = *Context.Tool;
    Tool.GetArtToolAxes(Tool.Context, &Info->UnitsPerMeter, Info->RightVector, Info->UpVector, Info->BackVector);
    if (IsToolDataIncluded(Context.FileSettings))
    {
        Info->FromArtToolName = Tool.GetArtToolName(Tool.Context);
        Tool.GetArtToolRevision(Tool.Context, &Info->ArtToolMajorRevision, &Info->ArtToolMinorRevision);
    }
    return Info;
}

// The fixed choices of "Coordinate system": origin (0, 0, 0) and right (1, 0, 0) for all of
// them. "Use tool's coordinates" (142), and any other choice, keeps the tool's own axes.
struct CoordinateSystemChoice
{
    uint32_t Identifier;
    float Up[3];
    float Back[3];
};
constexpr uint32_t RightHandedYUpChoice = 138;
constexpr CoordinateSystemChoice CoordinateSystemChoices[] = {
    {RightHandedYUpChoice, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {139, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},  // "Right-handed, Z up"
    {140, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},  // "Left-handed, Y up"
    {141, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},   // "Left-handed, Z up"
};

// Converts every exported record from the tool's axes and units (the art tool information)
// to the chosen ones, and records the chosen ones in the art tool information. The default
// "Use tool's coordinates" converts too: the map is the identity, but quaternions come back
// through their matrices and frame vectors are renormalised. A conversion that cannot be made
// (see ComputeBasisConversion) is logged and leaves the file in the tool's values.
void ConvertCoordinateSystem(ParseContext& Context)
{
    art_tool_info& Tool = *Context.FileInfo.ArtToolInfo;
    const uint32_t Choice = GetSettingChoice(Context.FileSettings, CoordinateSystemSetting);
    const bool Rescale = GetSettingBool(Context.FileSettings, RescaleSceneSetting);
    if (Choice == RightHandedYUpChoice && !Rescale)
    {
        return;
    }
    float Origin[3] = {Tool.Origin[0], Tool.Origin[1], Tool.Origin[2]};
    float Right[3] = {Tool.RightVector[0], Tool.RightVector[1], Tool.RightVector[2]};
    float Up[3] = {Tool.UpVector[0], Tool.UpVector[1], Tool.UpVector[2]};
    float Back[3] = {Tool.BackVector[0], Tool.BackVector[1], Tool.BackVector[2]};
    for (const CoordinateSystemChoice& Fixed : CoordinateSystemChoices)
    {
        if (Fixed.Identifier == Choice)
        {
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                Origin[Axis] = 0.0f;
                Right[Axis] = Axis == 0 ? 1.0f : 0.0f;
                Up[Axis] = Fixed.Up[Axis];
                Back[Axis] = Fixed.Back[Axis];
            }
        }
    }
    const float UnitsPerMeter = Rescale ? GetSettingReal(Context.FileSettings, UnitsPerMeterSetting) : Tool.UnitsPerMeter;
    float Offset[3];
    float Linear[3][3];
    float InverseLinear[3][3];
    if (!ComputeBasisConversion(Context.FileInfo, UnitsPerMeter, Origin, Right, Up, Back, Offset, Linear,
                                InverseLinear))
    {
        return;
    }
    TransformFile(Context.FileInfo, Offset, Linear, InverseLinear, RenormalizeVertexFrames | ReverseWindingWhenMirrored);
    Tool.UnitsPerMeter = UnitsPerMeter;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Tool.Origin[Axis] = Origin[Axis];
        Tool.RightVector[Axis] = Right[Axis];
        Tool.UpVector[Axis] = Up[Axis];
        Tool.BackVector[Axis] = Back[Axis];
    }
}

exporter_info* MakeExporterInfo(ParseContext& Context)
{
    exporter_info* Info = static_cast<exporter_info*>(ArenaAllocate(Context.Arena, sizeof(exporter_info)));
    if (Info != nullptr)
    {
        const ExporterVersion& Version = CurrentExporterVersion;
        *Info = {ExporterName, Version.MajorRevision, Version.MinorRevision, Version.Customization,
                 Version.BuildNumber};
    }
    return Info;
}

// A stage walk: the stage line, then one progress line per object in the graph's walk order,
// each followed by the stage's work on the object. ContinueExport is asked before every
// object and the walk stops at the first No, so after a Cancel every later walk stops at
// once. The stages' own work (textures, materials, skeletons, meshes, models, animations) is
// done by their exporters, which join here one by one.
template <typename Node, typename NextOf, typename NameOf, typename ExportOf>
void WalkStage(ProgressWindow* Progress, const char* Stage, Node* First, NextOf Next, NameOf Name, ExportOf Export)
{
    BeginProgressStage(Progress, Stage);
    for (Node* Object = First; Object != nullptr && ContinueExport(Progress); Object = Next(Object))
    {
        AdvanceProgress(Progress, Name(Object));
        Export(Object);
    }
}

// A stage whose exporter has not joined yet: the progress lines only.
template <typename Node, typename NextOf, typename NameOf>
void WalkStage(ProgressWindow* Progress, const char* Stage, Node* First, NextOf Next, NameOf Name)
{
    WalkStage(Progress, Stage, First, Next, Name, [](Node*) {});
}

void WalkStages(ParseContext& Context, ProgressWindow* Progress)
{
    const ToolInterface& Tool = *Context.Tool;
    zarvel::StringTable* Strings = Context.StringTable;
    ToolNodeGraph* Graph = Context.NodeGraph;
    const auto NextGroupOf = [Graph](NodeGroup* Group) { return NextGroup(Graph, Group); };
    const auto GroupName = [&](NodeGroup* Group) { return GetGroupName(Tool, Group, Strings); };
    WalkStage(
        Progress, "Textures", Graph->FirstTexture, [](TextureNode* Node) { return Node->Next; },
        [&](TextureNode* Node) { return Tool.GetTextureName(Tool.Context, Node, Strings); },
        [&](TextureNode* Node)
        {
            if (IsIncluded(Node->Settings))
            {
                ExportTexture(Context, Node);
            }
        });
    // Every material record is made before any is filled, so that a material's maps may name
    // any included material, one later in the walk too; the first pass shows no progress.
    BeginProgressStage(Progress, "Materials");
    for (MaterialNode* Node = Graph->FirstMaterial; Node != nullptr && ContinueExport(Progress); Node = Node->Next)
    {
        if (IsIncluded(Node->Settings))
        {
            CreateMaterialRecord(Context, Node);
        }
    }
    int32_t MaterialIndex = 0;
    for (MaterialNode* Node = Graph->FirstMaterial; Node != nullptr && ContinueExport(Progress); Node = Node->Next)
    {
        AdvanceProgress(Progress, Tool.GetMaterialName(Tool.Context, Node, Strings));
        if (IsIncluded(Node->Settings))
        {
            ExportMaterial(Context, Node, MaterialIndex);
        }
    }
    // Every group's bones are numbered here, included or not: meshes and animations refer to them.
    WalkStage(Progress, "Skeletons", FirstGroup(Graph), NextGroupOf, GroupName,
              [&](NodeGroup* Group)
              {
                  if (IsIncluded(Group->Settings))
                  {
                      ExportSkeleton(Tool, Group, Context);
                  }
                  else
                  {
                      NumberGroupBones(Tool, Group);
                  }
              });
    WalkStage(
        Progress, "Meshes", Graph->FirstMesh, [](MeshNode* Node) { return Node->NextInGraph; },
        [&](MeshNode* Node) { return Tool.GetMeshName(Tool.Context, Node, Strings); },
        [&](MeshNode* Node)
        {
            if (IsIncluded(Node->Settings))
            {
                ExportMesh(Context, Node->Group, Node);
            }
        });
    WalkStage(Progress, "Models", FirstGroup(Graph), NextGroupOf, GroupName,
              [&](NodeGroup* Group)
              {
                  if (IsIncluded(Group->Settings))
                  {
                      ExportModel(Tool, Group, Context);
                  }
              });
    WalkStage(
        Progress, "Animations", Graph->FirstAnimation, [](AnimationNode* Node) { return Node->Next; },
        [&](AnimationNode* Node) { return Tool.GetAnimationName(Tool.Context, Node, Strings); },
        [&](AnimationNode* Node)
        {
            if (IsIncluded(Node->Settings))
            {
                ExportAnimation(Tool, Node, Context);
            }
        });
}

void PlaceTypes(ParseContext& Context)
{
    for (const NamedRecordType& Named : NamedRecordTypes)
    {
        const uint32_t Choice = GetSettingChoice(Context.FileSettings, Named.PlacementSettingIdentifier);
        if (Choice != AllowDefaultPlacementChoice && Choice >= SectionChoiceBase)
        {
            SetTypeSection(Context.Writer, Named.Type, static_cast<int32_t>(Choice - SectionChoiceBase));
        }
    }
}

uint32_t WriterFlags(const SettingsNode* FileSettings)
{
    uint32_t Flags = 0;
    if (!GetSettingBool(FileSettings, IncludeTypeTableSetting))
    {
        Flags |= WriteEmptyRootType;
    }
    if (!GetSettingBool(FileSettings, IncludeVariantTypesSetting))
    {
        Flags |= WriteEmptyVariantTypes;
    }
    return Flags;
}

void FreeParts(const ToolInterface& Tool, MemoryArena* Arena, zarvel::StringTable* Strings, ToolNodeGraph* Graph)
{
    if (Graph != nullptr)
    {
        Tool.ReleaseToolNodeGraph(Tool.Context, Graph);
    }
    FreeStringTable(Strings);
    if (Arena != nullptr)
    {
        DestroyMemoryArena(Arena);
    }
}

} // namespace

// A section choice's identifier is SectionChoiceBase plus the section's index.
int32_t SectionSetting(const SettingsNode* Settings, uint32_t Identifier, int32_t Default)
{
    const uint32_t Choice = GetSettingChoice(Settings, Identifier);
    if (Choice == AllowDefaultPlacementChoice || Choice < SectionChoiceBase)
    {
        return Default;
    }
    return static_cast<int32_t>(Choice - SectionChoiceBase);
}

int64_t VertexDataCapacityOf(const ToolInterface& Tool, const ToolNodeGraph* Graph)
{
    int64_t Capacity = 0;
    for (MeshNode* Mesh = Graph->FirstMesh; Mesh != nullptr && Capacity <= INT32_MAX; Mesh = Mesh->NextInGraph)
    {
        Capacity += 1 + int64_t(MeshSnapshotCount(Tool, Mesh));
    }
    return Capacity;
}

int32_t ProgressTotalOf(const ToolNodeGraph* Graph)
{
    return Graph->TextureCount + Graph->MaterialCount + Graph->MeshCount + Graph->AnimationCount +
           2 * Graph->GroupCount + 3;
}

SceneParser* CreateSceneParser(const ToolInterface& Tool)
{
    // The tool's answers may throw (the export's fault guard catches it): whatever was made
    // by then is released first, so a failed export leaves nothing behind.
    MemoryArena* Arena = nullptr;
    zarvel::StringTable* Strings = nullptr;
    ToolNodeGraph* Graph = nullptr;
    SceneParser* Parser = nullptr;
    try
    {
        Arena = CreateMemoryArena();
        Strings = NewStringTable();
        Graph = Tool.BuildToolNodeGraph(Tool.Context);
        if (Arena == nullptr || Strings == nullptr || Graph == nullptr)
        {
            Log(ErrorLogMessage, ExporterLogOrigin,
                "%s(%d): Unable to create arena, string table builder and scene graph", ZARVEL_HERE);
            FreeParts(Tool, Arena, Strings, Graph);
            return nullptr;
        }
        Parser = static_cast<SceneParser*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(SceneParser)));
        if (Parser == nullptr)
        {
            FreeParts(Tool, Arena, Strings, Graph);
            return nullptr;
        }
        *Parser = {nullptr, Arena, Strings, Tool, Graph};
        Parser->Settings = BuildExportSettings(Strings, Graph, Parser->Tool, Arena);
    }
    catch (...)
    {
        FreeParts(Tool, Arena, Strings, Graph);
        if (Parser != nullptr)
        {
            DeallocateCallback(ZARVEL_HERE, Parser);
        }
        throw;
    }
    if (Parser->Settings == nullptr)
    {
        // Without its settings tree every setting would read as 0 and the export would
        // write a file nobody asked for.
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to build the export settings", ZARVEL_HERE);
        FreeSceneParser(Parser);
        return nullptr;
    }
    return Parser;
}

void FreeSceneParser(SceneParser* Parser)
{
    if (Parser != nullptr)
    {
        FreeParts(Parser->Tool, Parser->Arena, Parser->StringTable, Parser->NodeGraph);
        DeallocateCallback(ZARVEL_HERE, Parser);
    }
}

// The converter's tool offers no place to keep settings, so nothing is serialised.
void StoreSceneSettings(SceneParser*)
{
}

bool ParseScene(SceneParser* Parser, FileBuilder* Builder, ProgressWindow* Progress)
{
    ParseContext Context = {};
    Context.FileSettings = FindSettingsChild(Parser->Settings, FileSettingsIdentifier);
    Context.Arena = Parser->Arena;
    Context.StringTable = Parser->StringTable;
    Context.Tool = &Parser->Tool;
    Context.NodeGraph = Parser->NodeGraph;
    Context.Writer = BeginFileDataTreeWriting(
        FileInfoType, &Context.FileInfo, SectionSetting(Context.FileSettings, TypesDefaultSetting, StandardDiscardableSection),
        SectionSetting(Context.FileSettings, ObjectsDefaultSetting, StandardMainSection));
    if (Context.Writer == nullptr)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to begin file data tree writing", ZARVEL_HERE);
        return false;
    }
    // The writer is ended on every path from here, also when the tool or an allocation throws.
    const std::unique_ptr<FileDataTreeWriter, decltype(&EndFileDataTreeWriting)> WriterGuard(
        Context.Writer, &EndFileDataTreeWriting);
    InitializeDefaultObject(FileInfoType, &Context.FileInfo);
    bool Done = AllocateFileInfo(Context);
    art_tool_info* ArtTool = Done ? MakeArtToolInfo(Context) : nullptr;
    Done = Done && ArtTool != nullptr;
    if (!Done)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to allocate the file information", ZARVEL_HERE);
        return false;
    }
    Context.FileInfo.ArtToolInfo = ArtTool;
    if (GetSettingBool(Context.FileSettings, IncludeExporterInfoSetting))
    {
        Context.FileInfo.ExporterInfo = MakeExporterInfo(Context);
    }
    Context.FileInfo.FromFileName = Parser->Tool.GetSourceFileName(Parser->Tool.Context);

    SetProgressTotal(Progress, ProgressTotalOf(Context.NodeGraph));
    Parser->Tool.ResetToRestPose(Parser->Tool.Context);
    WalkStages(Context, Progress);

    ConvertCoordinateSystem(Context);
    // The art tool information was needed for the conversion even when it is not written.
    if (!IsToolDataIncluded(Context.FileSettings))
    {
        Context.FileInfo.ArtToolInfo = nullptr;
    }
    PlaceTypes(Context);
    SetWriterFlags(Context.Writer, WriterFlags(Context.FileSettings));
    if (ContinueExport(Progress))
    {
        BeginProgressStage(Progress, "I/O");
        AdvanceProgress(Progress, "Writing file");
        Done = WriteFileDataTree(Context.Writer, Builder);
    }
    return Done;
}

} // namespace zarvel
