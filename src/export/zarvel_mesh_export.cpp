#include "export/zarvel_mesh_export.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_skeleton_export.h"
#include "export/zarvel_tool_interface.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_file_data_tree_writer.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_mesh_builder.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_sieve.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_stack_allocator.h"
#include "rt/zarvel_string.h"
#include "rt/zarvel_transform.h"
#include "rt/zarvel_triangle_topology.h"
#include "rt/zarvel_vertex_data.h"
#include "rt/zarvel_zv2_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvel
{

namespace
{

// The settings of a mesh node the stage reads.
constexpr uint32_t AllowVertexWeightingSetting = 7;
constexpr uint32_t BonesPerVertexSetting = 8;
constexpr uint32_t TruncateIndicesSetting = 76;
constexpr uint32_t IncludeTopologySetting = 77;
constexpr uint32_t AllowCoordinatesSetting = 81;
constexpr uint32_t CoordinatesPerVertexSetting = 82;
constexpr uint32_t ElementsPerCoordinateSetting = 83;
constexpr uint32_t AllowColorsSetting = 84;
constexpr uint32_t ColorsPerVertexSetting = 85;
constexpr uint32_t ElementsPerColorSetting = 86;
constexpr uint32_t InsertDummyCoordinatesSetting = 88;
constexpr uint32_t InsertDummyColorsSetting = 89;
constexpr uint32_t IncludeVertexAnnotationSetting = 90;
constexpr uint32_t IndexedVertexAnnotationSetting = 91;
constexpr uint32_t IncludeTriangleAnnotationSetting = 92;
constexpr uint32_t IndexedTriangleAnnotationSetting = 93;
constexpr uint32_t SwapRedBlueSetting = 96; // on a mesh node; the file node's 96 is another item
constexpr uint32_t PerBoneTrianglesSetting = 98;
constexpr uint32_t IncludeTangentsSetting = 99;
constexpr uint32_t IncludeBinormalsSetting = 100;
constexpr uint32_t IncludeCrossVectorsSetting = 101;
constexpr uint32_t ClockwiseTrianglesSetting = 143;
constexpr uint32_t ExtractFramesSetting = 164;
constexpr uint32_t SetFrameCountSetting = 165;
constexpr uint32_t FrameCountSetting = 166;
constexpr uint32_t BindToNearestParentSetting = 174;
constexpr uint32_t DoubleTwoSidedSetting = 186;

// Section settings of the file node, with their defaults.
constexpr uint32_t RigidVerticesSetting = 127;
constexpr uint32_t RigidIndicesSetting = 128;
constexpr uint32_t DeformableVerticesSetting = 129;
constexpr uint32_t DeformableIndicesSetting = 130;

// The mesh type of polygon meshes, the only one with data; type 2 is known and has none.
constexpr int32_t PolygonMeshType = 1;
constexpr int32_t DataLessMeshType = 2;

// The mesh builder keeps at most this many channels, and a corner channel four floats.
constexpr int32_t MaximumChannels = 256;
constexpr int32_t CornerChannelFloats = 4;
// The largest vertex number a 16-bit index can hold, plus one.
constexpr int32_t SixteenBitVertexLimit = 65536;
// Units of the per-triangle bone stack are carved in blocks of this many.
constexpr uint32_t BoneStackBlockUnits = 4096;

constexpr float LargestReal32 = 3.4028235e38f;

// What the stage reads of a mesh node's settings, once.
struct MeshOptions
{
    bool AllowWeighting;
    int32_t BonesPerVertex;
    bool TruncateIndices;
    bool IncludeTopology;
    bool AllowCoordinates;
    int32_t CoordinatesPerVertex;
    int32_t ElementsPerCoordinate;
    bool InsertDummyCoordinates;
    bool AllowColors;
    int32_t ColorsPerVertex;
    int32_t ElementsPerColor;
    bool InsertDummyColors;
    bool IncludeVertexAnnotation;
    bool IndexedVertexAnnotation;
    bool IncludeTriangleAnnotation;
    bool IndexedTriangleAnnotation;
    bool SwapRedBlue;
    bool PerBoneTriangles;
    bool Tangents;
    bool Binormals;
    bool CrossVectors;
    bool Clockwise;
    bool DoubleTwoSided;
};

int32_t Clamp(int32_t Value, int32_t Low, int32_t High)
{
    return Value < Low ? Low : Value > High ? High : Value;
}

MeshOptions ReadOptions(const SettingsNode* Settings)
{
    MeshOptions Options = {};
    Options.AllowWeighting = GetSettingBool(Settings, AllowVertexWeightingSetting);
    // The builder keeps at most MaximumBoneWeights heaviest weights per vertex.
    Options.BonesPerVertex =
        Clamp(GetSettingInteger(Settings, BonesPerVertexSetting), 0, static_cast<int32_t>(MaximumBoneWeights));
    Options.TruncateIndices = GetSettingBool(Settings, TruncateIndicesSetting);
    Options.IncludeTopology = GetSettingBool(Settings, IncludeTopologySetting);
    Options.AllowCoordinates = GetSettingBool(Settings, AllowCoordinatesSetting);
    Options.CoordinatesPerVertex = GetSettingInteger(Settings, CoordinatesPerVertexSetting);
    // A corner carries four floats per channel, so no channel member is wider.
    Options.ElementsPerCoordinate =
        Clamp(GetSettingInteger(Settings, ElementsPerCoordinateSetting), 1, CornerChannelFloats);
    Options.InsertDummyCoordinates = GetSettingBool(Settings, InsertDummyCoordinatesSetting);
    Options.AllowColors = GetSettingBool(Settings, AllowColorsSetting);
    Options.ColorsPerVertex = GetSettingInteger(Settings, ColorsPerVertexSetting);
    Options.ElementsPerColor = Clamp(GetSettingInteger(Settings, ElementsPerColorSetting), 1, CornerChannelFloats);
    Options.InsertDummyColors = GetSettingBool(Settings, InsertDummyColorsSetting);
    Options.IncludeVertexAnnotation = GetSettingBool(Settings, IncludeVertexAnnotationSetting);
    Options.IndexedVertexAnnotation = GetSettingBool(Settings, IndexedVertexAnnotationSetting);
    Options.IncludeTriangleAnnotation = GetSettingBool(Settings, IncludeTriangleAnnotationSetting);
    Options.IndexedTriangleAnnotation = GetSettingBool(Settings, IndexedTriangleAnnotationSetting);
    Options.SwapRedBlue = GetSettingBool(Settings, SwapRedBlueSetting);
    Options.PerBoneTriangles = GetSettingBool(Settings, PerBoneTrianglesSetting);
    Options.Tangents = GetSettingBool(Settings, IncludeTangentsSetting);
    Options.Binormals = GetSettingBool(Settings, IncludeBinormalsSetting);
    Options.CrossVectors = GetSettingBool(Settings, IncludeCrossVectorsSetting);
    Options.Clockwise = GetSettingBool(Settings, ClockwiseTrianglesSetting);
    Options.DoubleTwoSided = GetSettingBool(Settings, DoubleTwoSidedSetting);
    return Options;
}

// A channel count from the tool's, by Allow, Limit and Insert: none when not allowed, cut to
// Limit, or raised to Limit with dummy channels (the tool answers for any channel number).
int32_t AdjustChannelCount(int32_t ToolCount, bool Allow, int32_t Limit, bool Insert)
{
    if (!Allow)
    {
        return 0;
    }
    const int32_t Count = ToolCount > 0 ? ToolCount : 0;
    if (Limit < Count)
    {
        return Limit > 0 ? Limit : 0;
    }
    if (Count < Limit && Insert)
    {
        return Limit;
    }
    return Count;
}

// Count objects of Size bytes from the arena; null for no objects, a size past 32 bits or an
// exhausted arena.
void* ArenaArray(MemoryArena* Arena, int64_t Count, uint64_t Size)
{
    if (Count <= 0 || Size == 0)
    {
        return nullptr;
    }
    const uint64_t Bytes = uint64_t(Count) * Size;
    if (Bytes / Size != uint64_t(Count) || Bytes > UINT32_MAX)
    {
        return nullptr;
    }
    return ArenaAllocate(Arena, static_cast<uint32_t>(Bytes));
}

template <typename T>
T* ArenaArrayOf(MemoryArena* Arena, int64_t Count)
{
    return static_cast<T*>(ArenaArray(Arena, Count, sizeof(T)));
}

// Temporaries of one mesh from the runtime's allocation hooks, freed before the stage returns.
void* AllocateTemporary(int64_t Count, uint64_t Size)
{
    if (Count <= 0 || Size == 0)
    {
        return nullptr;
    }
    const uint64_t Bytes = uint64_t(Count) * Size;
    if (Bytes / Size != uint64_t(Count) || Bytes > UINT32_MAX)
    {
        return nullptr;
    }
    return AllocateCallback(ZARVEL_HERE, DefaultAlignment, static_cast<uint32_t>(Bytes));
}

void FreeTemporary(void* Memory)
{
    if (Memory != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Memory);
    }
}

template <typename T>
T* NewRecord(MemoryArena* Arena, const MemberDefinition* Type)
{
    T* Record = static_cast<T*>(ArenaAllocate(Arena, sizeof(T)));
    if (Record != nullptr)
    {
        InitializeDefaultObject(Type, Record);
    }
    return Record;
}

template <typename T>
void Append(ArrayOfReferences<T>& List, int32_t Capacity, T* Item)
{
    // The lists were sized before the stages from the meshes and their snapshot counts.
    if (List.Count < Capacity)
    {
        List.Items[List.Count++] = Item;
    }
}

void Place(ParseContext& Context, const void* Address, int32_t Section)
{
    if (Context.Writer != nullptr && Address != nullptr)
    {
        PlaceObject(Context.Writer, Address, Section);
    }
}

// "Prefix<Channel>" copied into the arena.
const char* ChannelName(MemoryArena* Arena, const char* Prefix, int32_t Channel)
{
    char Name[64];
    FormatText(sizeof(Name), Name, "%s%d", Prefix, Channel);
    return ArenaAllocateString(Arena, Name);
}

void SetMember(MemberDefinition& Member, MemberKind Kind, const char* Name, int32_t Width)
{
    Member.MemberType = Kind;
    Member.Name = Name;
    Member.ArrayWidth = Width;
}

// The vertex format: position, bone members when skinned (a single UInt32 index for one bone
// per vertex, else normalised 8-bit weights and 8-bit indices), normal, the tangent frame
// members asked for, then one member per colour and per texture channel. Laid out packed, so
// a vertex in memory is its file image. Null when the arena is exhausted.
MemberDefinition* MakeVertexFormat(MemoryArena* Arena, const MeshOptions& Options, int32_t BonesPerVertex,
                                   bool Skinned, int32_t Colors, int32_t Coordinates)
{
    const int32_t Room = Colors + Coordinates + 8;
    MemberDefinition* Format = ArenaArrayOf<MemberDefinition>(Arena, Room);
    if (Format == nullptr)
    {
        return nullptr;
    }
    std::memset(static_cast<void*>(Format), 0, sizeof(MemberDefinition) * static_cast<size_t>(Room));
    int32_t Next = 0;
    SetMember(Format[Next++], Real32Member, "Position", 3);
    if (Skinned && BonesPerVertex == 1)
    {
        SetMember(Format[Next++], UInt32Member, "BoneIndices", 1);
    }
    else if (Skinned && BonesPerVertex >= 2)
    {
        SetMember(Format[Next++], NormalUInt8Member, "BoneWeights", BonesPerVertex);
        SetMember(Format[Next++], UInt8Member, "BoneIndices", BonesPerVertex);
    }
    SetMember(Format[Next++], Real32Member, "Normal", 3);
    if (Options.Tangents)
    {
        SetMember(Format[Next++], Real32Member, "Tangent", 3);
    }
    if (Options.Binormals)
    {
        SetMember(Format[Next++], Real32Member, "Binormal", 3);
    }
    if (Options.CrossVectors)
    {
        SetMember(Format[Next++], Real32Member, "TangentBinormalCross", 3);
    }
    for (int32_t Channel = 0; Channel < Colors; ++Channel)
    {
        const char* Name = ChannelName(Arena, "DiffuseColor", Channel);
        if (Name == nullptr)
        {
            return nullptr;
        }
        SetMember(Format[Next++], Real32Member, Name, Options.ElementsPerColor);
    }
    for (int32_t Channel = 0; Channel < Coordinates; ++Channel)
    {
        const char* Name = ChannelName(Arena, "TextureCoordinates", Channel);
        if (Name == nullptr)
        {
            return nullptr;
        }
        SetMember(Format[Next++], Real32Member, Name, Options.ElementsPerCoordinate);
    }
    // The rest, the end record included, stays zero: EndMember.
    SetPackedNativeOffsets(Format);
    return Format;
}

// What a snapshot writes into a vertex: position, normal and every channel of Format with
// four floats each, in the format's order (colours, then texture coordinates: the builder's
// channel numbers). Its objects are Real32 arrays: 6 + 4 x channels floats.
MemberDefinition* MakeSnapshotLayout(MemoryArena* Arena, const MemberDefinition* Format, int32_t Channels)
{
    MemberDefinition* Layout = ArenaArrayOf<MemberDefinition>(Arena, 3 + Channels);
    if (Layout == nullptr)
    {
        return nullptr;
    }
    std::memset(static_cast<void*>(Layout), 0, sizeof(MemberDefinition) * static_cast<size_t>(3 + Channels));
    SetMember(Layout[0], Real32Member, "Position", 3);
    SetMember(Layout[1], Real32Member, "Normal", 3);
    int32_t Next = 2;
    for (const MemberDefinition* Member = Format; Member->MemberType != EndMember && Next < 2 + Channels; ++Member)
    {
        if (!IsSpatialComponent(Member->Name))
        {
            SetMember(Layout[Next++], Real32Member, Member->Name, CornerChannelFloats);
        }
    }
    SetPackedNativeOffsets(Layout);
    return Layout;
}

// Everything ParseMesh works with, so the steps can be their own functions.
struct MeshWork
{
    ParseContext* Context;
    const ToolInterface* Tool;
    MeshNode* Node;
    MeshNode* Skin;
    MeshNode* Geometry; // ParseMesh's own geometry handle
    mesh* Mesh;
    const Transform* InverseWorld;
    const char* Name;
    MeshOptions Options;

    int32_t VertexCount;   // the tool's positions
    int32_t TriangleCount; // the tool's triangles
    int32_t MaterialCount;
    int32_t SkinBoneCount;
    int32_t VertexSection;
    int32_t IndexSection;
    int32_t Colors;
    int32_t Coordinates;
    MemberDefinition* Format;
    MeshBuilder* Builder;

    // The builder's triangle of each tool triangle's front and back pass (-1: none), for the
    // snapshots; null when there are none.
    int32_t* FrontTriangle;
    int32_t* BackTriangle;
    int32_t BuilderTriangles; // triangles added to the builder

    // Triangle annotation sets: the records (arena) and the tool's handles (temporary).
    tri_annotation_set* TriangleSets;
    ToolAnnotationSet** TriangleSetHandles;
    int32_t TriangleSetCount;
};

void ReleaseTriangleSets(MeshWork& Work)
{
    if (Work.TriangleSetHandles != nullptr)
    {
        for (int32_t Set = 0; Set < Work.TriangleSetCount; ++Set)
        {
            if (Work.TriangleSetHandles[Set] != nullptr)
            {
                Work.Tool->ReleaseTriangleAnnotationSet(Work.Tool->Context, Work.TriangleSetHandles[Set]);
            }
        }
    }
    FreeTemporary(Work.TriangleSetHandles);
    Work.TriangleSetHandles = nullptr;
}

void FreeWork(MeshWork& Work)
{
    ReleaseTriangleSets(Work);
    FreeTemporary(Work.FrontTriangle);
    FreeTemporary(Work.BackTriangle);
    Work.FrontTriangle = nullptr;
    Work.BackTriangle = nullptr;
}

// An annotation array of Count objects of Type from the arena (Type null: none).
void* NewAnnotationData(MemoryArena* Arena, const MemberDefinition* Type, int32_t Count)
{
    return Type != nullptr ? ArenaArray(Arena, Count, NativeObjectSize(Type)) : nullptr;
}

// Step 7: the tool's triangle annotation sets, each with room for one object per triangle.
void BeginTriangleAnnotations(MeshWork& Work)
{
    const ToolInterface& Tool = *Work.Tool;
    const int32_t Count = Tool.GetTriangleAnnotationSetCount(Tool.Context, Work.Geometry);
    if (Count <= 0)
    {
        return;
    }
    MemoryArena* Arena = Work.Context->Arena;
    Work.TriangleSets = ArenaArrayOf<tri_annotation_set>(Arena, Count);
    Work.TriangleSetHandles =
        static_cast<ToolAnnotationSet**>(AllocateTemporary(Count, sizeof(ToolAnnotationSet*)));
    if (Work.TriangleSets == nullptr || Work.TriangleSetHandles == nullptr)
    {
        FreeTemporary(Work.TriangleSetHandles);
        Work.TriangleSets = nullptr;
        Work.TriangleSetHandles = nullptr;
        return;
    }
    Work.TriangleSetCount = Count;
    for (int32_t Set = 0; Set < Count; ++Set)
    {
        tri_annotation_set& Record = Work.TriangleSets[Set];
        InitializeDefaultObject(TriAnnotationSetType, &Record);
        ToolAnnotationSet* Handle = Tool.GetTriangleAnnotationSet(Tool.Context, Work.Geometry, Set);
        Work.TriangleSetHandles[Set] = Handle;
        if (Handle == nullptr)
        {
            continue;
        }
        Record.Name = Tool.GetTriangleAnnotationSetName(Tool.Context, Handle, Work.Context->StringTable);
        const MemberDefinition* Type = Tool.GetTriangleAnnotationType(Tool.Context, Handle);
        Record.TriAnnotations = {Type, 0, NewAnnotationData(Arena, Type, Work.TriangleCount)};
        if (Work.Options.IndexedTriangleAnnotation && Record.TriAnnotations.Items != nullptr)
        {
            Record.TriAnnotationIndices = {0, ArenaArrayOf<int32_t>(Arena, Work.TriangleCount)};
        }
    }
}

// One item's annotation into the next slot of a set's data: the tool's, or with no index
// array the default object; with an index array only the tool's, with its item number.
void AddAnnotation(VariantArrayReference& Data, ArrayReference<int32_t>& Indices, bool Indexed, int32_t Capacity,
                   int32_t Item, const ToolInterface& Tool, ToolAnnotationSet* Handle,
                   bool (*Query)(void*, ToolAnnotationSet*, int32_t, void*))
{
    if (Data.Items == nullptr || Data.Type == nullptr || Data.Count >= Capacity)
    {
        return;
    }
    void* Slot = static_cast<uint8_t*>(Data.Items) + uint64_t(Data.Count) * NativeObjectSize(Data.Type);
    if (Query(Tool.Context, Handle, Item, Slot))
    {
        if (Indexed)
        {
            if (Indices.Items == nullptr)
            {
                return; // no room to say whose annotation it is
            }
            Indices.Items[Indices.Count++] = Item;
        }
        ++Data.Count;
    }
    else if (!Indexed)
    {
        InitializeDefaultObject(Data.Type, Slot);
        ++Data.Count;
    }
}

void AddTriangleAnnotations(MeshWork& Work, int32_t Triangle)
{
    for (int32_t Set = 0; Set < Work.TriangleSetCount; ++Set)
    {
        tri_annotation_set& Record = Work.TriangleSets[Set];
        AddAnnotation(Record.TriAnnotations, Record.TriAnnotationIndices, Work.Options.IndexedTriangleAnnotation,
                      Work.TriangleCount, Triangle, *Work.Tool, Work.TriangleSetHandles[Set],
                      Work.Tool->GetTriangleAnnotation);
    }
}

// A triangle all of whose corners name a vertex of the mesh; a corner outside it cannot be
// made into a vertex, so its triangle is left out.
bool CornersInRange(const MeshWork& Work, TriangleIterator* Iterator)
{
    for (int32_t Corner = 0; Corner < 3; ++Corner)
    {
        const uint32_t Vertex = Work.Tool->GetTriangleVertexIndex(Work.Tool->Context, Iterator, Corner);
        if (Vertex >= uint32_t(Work.VertexCount))
        {
            return false;
        }
    }
    return true;
}

void ReadColor(const MeshWork& Work, TriangleIterator* Iterator, int32_t Corner, int32_t Channel, float Color[4])
{
    Work.Tool->GetTriangleColor(Work.Tool->Context, Iterator, Corner, Channel, Color);
    if (Work.Options.SwapRedBlue)
    {
        const float Red = Color[0];
        Color[0] = Color[2];
        Color[2] = Red;
    }
}

// One pass over the current tool triangle: the front pass takes corners 0, 1, 2; the back
// pass 2, 1, 0 with negated normals, so it faces the other way.
void AddTrianglePass(MeshWork& Work, TriangleIterator* Iterator, bool Back)
{
    const ToolInterface& Tool = *Work.Tool;
    for (int32_t Corner = 0; Corner < 3; ++Corner)
    {
        const int32_t Source = Back ? 2 - Corner : Corner;
        const uint32_t Vertex = Tool.GetTriangleVertexIndex(Tool.Context, Iterator, Source);
        SetCornerPosition(Work.Builder, Corner, static_cast<int32_t>(Vertex));
        float Normal[3];
        Tool.GetTriangleNormal(Tool.Context, Iterator, Source, Normal);
        const float Sign = Back ? -1.0f : 1.0f;
        SetCornerNormal(Work.Builder, Corner, Sign * Normal[0], Sign * Normal[1], Sign * Normal[2]);
        for (int32_t Channel = 0; Channel < Work.Colors; ++Channel)
        {
            float Color[4];
            ReadColor(Work, Iterator, Source, Channel, Color);
            SetCornerChannel(Work.Builder, Corner, Channel, Color);
        }
        for (int32_t Channel = 0; Channel < Work.Coordinates; ++Channel)
        {
            float Coordinates[4];
            Tool.GetTriangleTextureCoordinates(Tool.Context, Iterator, Source, Channel, Coordinates);
            SetCornerChannel(Work.Builder, Corner, Work.Colors + Channel, Coordinates);
        }
    }
    SetMaterial(Work.Builder, static_cast<int32_t>(Tool.GetTriangleMaterialSlot(Tool.Context, Iterator)));
    AddTriangle(Work.Builder);
    ++Work.BuilderTriangles;
}

// The tool's two-sided triangles, counted before the builder is begun so that it has room
// for their back passes. -1 when the triangles cannot be walked.
int64_t CountTwoSidedTriangles(const ToolInterface& Tool, MeshNode* Geometry, int32_t TriangleCount)
{
    TriangleIterator* Iterator = Tool.NewTriangleIterator(Tool.Context, Geometry);
    if (Iterator == nullptr)
    {
        return -1;
    }
    int64_t TwoSided = 0;
    for (int32_t Triangle = 0; Triangle < TriangleCount && Tool.IsTriangleIteratorValid(Tool.Context, Iterator);
         ++Triangle, Tool.AdvanceTriangleIterator(Tool.Context, Iterator))
    {
        TwoSided += Tool.IsTriangleTwoSided(Tool.Context, Iterator) ? 1 : 0;
    }
    Tool.FreeTriangleIterator(Tool.Context, Iterator);
    return TwoSided;
}

// Step 8: the triangles. The walk stops at the tool's triangle count, the room the builder
// and the annotation sets were given.
void AddTriangles(MeshWork& Work)
{
    const ToolInterface& Tool = *Work.Tool;
    TriangleIterator* Iterator = Tool.NewTriangleIterator(Tool.Context, Work.Geometry);
    if (Iterator == nullptr)
    {
        return;
    }
    int32_t OutsideVertices = 0;
    int32_t OutsideMaterials = 0;
    for (int32_t Triangle = 0; Triangle < Work.TriangleCount && Tool.IsTriangleIteratorValid(Tool.Context, Iterator);
         ++Triangle, Tool.AdvanceTriangleIterator(Tool.Context, Iterator))
    {
        AddTriangleAnnotations(Work, Triangle);
        const bool TwoSided = Work.Options.DoubleTwoSided && Tool.IsTriangleTwoSided(Tool.Context, Iterator);
        if (!CornersInRange(Work, Iterator))
        {
            ++OutsideVertices;
            continue;
        }
        // A triangle is grouped by its material slot; one outside the mesh's materials has no
        // group, and the builder would refuse it.
        if (Tool.GetTriangleMaterialSlot(Tool.Context, Iterator) >= uint32_t(Work.MaterialCount))
        {
            ++OutsideMaterials;
            continue;
        }
        if (Work.FrontTriangle != nullptr)
        {
            Work.FrontTriangle[Triangle] = Work.BuilderTriangles;
        }
        AddTrianglePass(Work, Iterator, false);
        if (TwoSided)
        {
            if (Work.BackTriangle != nullptr)
            {
                Work.BackTriangle[Triangle] = Work.BuilderTriangles;
            }
            AddTrianglePass(Work, Iterator, true);
        }
    }
    Tool.FreeTriangleIterator(Tool.Context, Iterator);
    if (OutsideVertices > 0)
    {
        LogDamage(ExporterLogOrigin, "%s(%d): Mesh %s: %d triangles with a corner outside its %d vertices dropped",
                  ZARVEL_HERE, Work.Name, OutsideVertices, Work.VertexCount);
    }
    if (OutsideMaterials > 0)
    {
        LogDamage(ExporterLogOrigin,
                  "%s(%d): Mesh %s: %d triangles with a material slot outside its %d materials dropped", ZARVEL_HERE,
                  Work.Name, OutsideMaterials, Work.MaterialCount);
    }
}

// Step 6: every position with its weights. A weight on a bone the skin does not have cannot
// be bound to anything and is left out.
void AddVertices(MeshWork& Work)
{
    const ToolInterface& Tool = *Work.Tool;
    int32_t Dropped = 0;
    for (int32_t Vertex = 0; Vertex < Work.VertexCount; ++Vertex)
    {
        float Position[3];
        Tool.GetMeshVertexPosition(Tool.Context, Work.Geometry, Vertex, Position);
        SetPosition(Work.Builder, Position[0], Position[1], Position[2]);
        if (Work.Skin != nullptr)
        {
            const int32_t Weights = Tool.GetVertexWeightCount(Tool.Context, Work.Skin, Vertex);
            for (int32_t Pair = 0; Pair < Weights; ++Pair)
            {
                uint32_t Bone = 0;
                float Weight = 0.0f;
                if (!Tool.GetVertexWeight(Tool.Context, Work.Skin, Vertex, Pair, &Bone, &Weight))
                {
                    continue;
                }
                if (Bone >= uint32_t(Work.SkinBoneCount))
                {
                    ++Dropped;
                    continue;
                }
                AddWeight(Work.Builder, static_cast<int32_t>(Bone), Weight);
            }
        }
        PushVertex(Work.Builder);
    }
    if (Dropped > 0)
    {
        LogDamage(ExporterLogOrigin, "%s(%d): Mesh %s: %d weights on bones outside its %d-bone skin dropped",
                  ZARVEL_HERE, Work.Name, Dropped, Work.SkinBoneCount);
    }
}

// A private vertex_data of VertexCount vertices copied from Vertices, with its own copy of
// Format's member records (the names are shared: they live in the arena or are constants).
vertex_data* CopyVertexData(MemoryArena* Arena, const MemberDefinition* Format, int32_t VertexCount,
                            const void* Vertices)
{
    vertex_data* Data = NewRecord<vertex_data>(Arena, VertexDataType);
    MemberDefinition* FormatCopy = ArenaArrayOf<MemberDefinition>(Arena, int64_t(MemberCount(Format)) + 1);
    if (Data == nullptr || FormatCopy == nullptr)
    {
        return nullptr;
    }
    std::memcpy(static_cast<void*>(FormatCopy), Format, sizeof(MemberDefinition) * (size_t(MemberCount(Format)) + 1));
    void* Copy = nullptr;
    if (VertexCount > 0)
    {
        Copy = ArenaArray(Arena, VertexCount, ObjectSize(Format));
        if (Copy == nullptr)
        {
            return nullptr;
        }
        std::memcpy(Copy, Vertices, size_t(VertexCount) * ObjectSize(Format));
    }
    Data->Vertices = {FormatCopy, Copy != nullptr ? VertexCount : 0, Copy};
    return Data;
}

// The vertex of the ring of Start (the vertices made from one tool position) that Triangle
// created, or -1. The walk is bounded by the vertex count, so a broken ring cannot hang it.
int32_t CreatedVertex(const int32_t* Ring, const int32_t* CreatedBy, int32_t VertexCount, int32_t Start,
                      int32_t Triangle)
{
    if (Ring == nullptr || CreatedBy == nullptr || Triangle < 0 || Start < 0 || Start >= VertexCount)
    {
        return -1;
    }
    int32_t Vertex = Start;
    for (int32_t Step = 0; Step < VertexCount; ++Step)
    {
        if (CreatedBy[Vertex] == Triangle)
        {
            return Vertex;
        }
        Vertex = Ring[Vertex];
        if (Vertex < 0 || Vertex >= VertexCount || Vertex == Start)
        {
            break;
        }
    }
    return -1;
}

// The snapshot's values of one corner into the layout's floats: position, normal (negated
// for a back pass), then every channel.
void ReadSnapshotCorner(const MeshWork& Work, MeshNode* Geometry, TriangleIterator* Iterator, int32_t Corner,
                        uint32_t Vertex, float* Values)
{
    const ToolInterface& Tool = *Work.Tool;
    Tool.GetMeshVertexPosition(Tool.Context, Geometry, static_cast<int32_t>(Vertex), Values);
    Tool.GetTriangleNormal(Tool.Context, Iterator, Corner, Values + 3);
    float* Channel = Values + 6;
    for (int32_t Color = 0; Color < Work.Colors; ++Color, Channel += CornerChannelFloats)
    {
        ReadColor(Work, Iterator, Corner, Color, Channel);
    }
    for (int32_t Coordinate = 0; Coordinate < Work.Coordinates; ++Coordinate, Channel += CornerChannelFloats)
    {
        Tool.GetTriangleTextureCoordinates(Tool.Context, Iterator, Corner, Coordinate, Channel);
    }
}

// What the snapshots remember of the first one, to tell a differently triangulated later one.
struct SnapshotReference
{
    bool Taken;
    int32_t VertexCount, TriangleCount, MaterialCount;
    uint32_t* Corners; // 3 x TriangleCount tool vertex indices; null when it could not be made
};

// One snapshot's geometry written into its copy of the primary vertices; true when it
// matches the first snapshot's triangulation.
bool WriteSnapshot(MeshWork& Work, MeshNode* Geometry, vertex_data& Copy, SnapshotReference& First,
                   const MemberDefinition* Layout, float* Values)
{
    const ToolInterface& Tool = *Work.Tool;
    const int32_t Positions = Tool.GetMeshVertexCount(Tool.Context, Geometry);
    const int32_t Triangles = Tool.GetMeshTriangleCount(Tool.Context, Geometry);
    TriangleIterator* Iterator = Tool.NewTriangleIterator(Tool.Context, Geometry);
    if (Iterator == nullptr)
    {
        return false;
    }
    const bool Recording = !First.Taken;
    bool Matches = true;
    const int32_t* Ring = GetMeshBuilderVertexRing(Work.Builder);
    const int32_t* CreatedBy = GetMeshBuilderVertexTriangle(Work.Builder);
    const uint32_t VertexSize = ObjectSize(Work.Format);
    uint8_t* Vertices = static_cast<uint8_t*>(Copy.Vertices.Items);
    for (int32_t Triangle = 0; Triangle < Triangles && Tool.IsTriangleIteratorValid(Tool.Context, Iterator);
         ++Triangle, Tool.AdvanceTriangleIterator(Tool.Context, Iterator))
    {
        for (int32_t Corner = 0; Corner < 3; ++Corner)
        {
            const uint32_t Vertex = Tool.GetTriangleVertexIndex(Tool.Context, Iterator, Corner);
            if (Recording && First.Corners == nullptr && First.TriangleCount > 0)
            {
                Matches = false; // no table to compare later snapshots with
            }
            else if (First.Corners != nullptr || First.TriangleCount == 0)
            {
                if (Triangle >= First.TriangleCount)
                {
                    Matches = false;
                }
                else if (Recording)
                {
                    First.Corners[3 * Triangle + Corner] = Vertex;
                }
                else if (First.Corners[3 * Triangle + Corner] != Vertex)
                {
                    Matches = false;
                }
            }
            // The primary triangle of the same number, in each of its passes; a corner outside
            // the primary's or the snapshot's vertices has nothing to write or to read.
            if (Triangle >= Work.TriangleCount || Work.FrontTriangle == nullptr ||
                Vertex >= uint32_t(Work.VertexCount) || int64_t(Vertex) >= int64_t(Positions))
            {
                continue;
            }
            const int32_t Passes[2] = {Work.FrontTriangle[Triangle], Work.BackTriangle[Triangle]};
            for (int32_t Pass = 0; Pass < 2; ++Pass)
            {
                const int32_t Target = CreatedVertex(Ring, CreatedBy, Copy.Vertices.Count, static_cast<int32_t>(Vertex),
                                                     Passes[Pass]);
                if (Target < 0)
                {
                    continue;
                }
                ReadSnapshotCorner(Work, Geometry, Iterator, Corner, Vertex, Values);
                if (Pass == 1)
                {
                    for (int32_t Axis = 3; Axis < 6; ++Axis)
                    {
                        Values[Axis] = -Values[Axis];
                    }
                }
                MergeObject(Layout, Values, Work.Format, Vertices + uint64_t(Target) * VertexSize);
            }
        }
    }
    Tool.FreeTriangleIterator(Tool.Context, Iterator);
    return Matches;
}

// Step 10: the snapshots as morph targets, each a copy of the builder's final vertices with
// the snapshot's positions, normals and channels; bone weights and tangent frames stay the
// primary's. The scene is returned to its rest pose afterwards.
void ExportSnapshots(MeshWork& Work)
{
    ParseContext& Context = *Work.Context;
    const ToolInterface& Tool = *Work.Tool;
    ArrayReference<morph_target>& Targets = Work.Mesh->MorphTargets;
    if (Targets.Count <= 0)
    {
        return;
    }
    const int32_t Channels = Work.Colors + Work.Coordinates;
    const MemberDefinition* Layout = MakeSnapshotLayout(Context.Arena, Work.Format, Channels);
    float* Values = static_cast<float*>(AllocateTemporary(6 + int64_t(CornerChannelFloats) * Channels, sizeof(float)));
    SnapshotReference First = {false, 0, 0, 0, nullptr};
    bool Mismatch = Layout == nullptr || Values == nullptr;
    const int32_t VertexCount = GetMeshBuilderVertexCount(Work.Builder);
    for (int32_t Snapshot = 0; Snapshot < Targets.Count && Layout != nullptr && Values != nullptr; ++Snapshot)
    {
        Targets.Items[Snapshot] = {nullptr, nullptr};
        Tool.PoseMeshSnapshot(Tool.Context, Work.Node, Snapshot, Targets.Count);
        MeshNode* Geometry = Tool.GetMeshGeometry(Tool.Context, Work.Node);
        if (Geometry == nullptr)
        {
            continue;
        }
        const int32_t Vertices = Tool.GetMeshVertexCount(Tool.Context, Geometry);
        const int32_t Triangles = Tool.GetMeshTriangleCount(Tool.Context, Geometry);
        const int32_t Materials = Tool.GetMeshMaterialCount(Tool.Context, Geometry);
        if (!First.Taken)
        {
            First.VertexCount = Vertices;
            First.TriangleCount = Triangles > 0 ? Triangles : 0;
            First.MaterialCount = Materials;
        }
        else if (Vertices != First.VertexCount || Triangles != First.TriangleCount ||
                 Materials != First.MaterialCount)
        {
            Mismatch = true;
        }
        vertex_data* Copy =
            CopyVertexData(Context.Arena, Work.Format, VertexCount, GetMeshBuilderVertices(Work.Builder));
        if (Copy == nullptr)
        {
            Mismatch = true;
            Tool.ReleaseMeshGeometry(Tool.Context, Geometry);
            continue;
        }
        Append(Context.FileInfo.VertexDatas, Context.Capacity.VertexDatas, Copy);
        if (!First.Taken && First.TriangleCount > 0)
        {
            First.Corners =
                static_cast<uint32_t*>(AllocateTemporary(3 * int64_t(First.TriangleCount), sizeof(uint32_t)));
        }
        Mismatch = !WriteSnapshot(Work, Geometry, *Copy, First, Layout, Values) || Mismatch;
        First.Taken = true;
        Place(Context, Copy->Vertices.Items, Work.VertexSection);
        Tool.ReleaseMeshGeometry(Tool.Context, Geometry);
        Targets.Items[Snapshot] = {nullptr, Copy};
    }
    FreeTemporary(First.Corners);
    FreeTemporary(Values);
    Tool.ResetToRestPose(Tool.Context);
    if (Mismatch)
    {
        Log(ErrorLogMessage, ExporterLogOrigin,
            "%s(%d): ERROR: Different frames of a morph-target animation have differently triangulated meshes. \n"
            "To use morph-targets, you need to triangulate the mesh manually before \n"
            "deforming the mesh. The export succeeded, but some keyframes may have problems.",
            ZARVEL_HERE);
    }
}

// Step 12: the tool's vertex annotation sets on the primary vertex data.
void ExportVertexAnnotations(MeshWork& Work, vertex_data& Data)
{
    const ToolInterface& Tool = *Work.Tool;
    MemoryArena* Arena = Work.Context->Arena;
    const int32_t Count = Tool.GetVertexAnnotationSetCount(Tool.Context, Work.Geometry);
    vertex_annotation_set* Sets = ArenaArrayOf<vertex_annotation_set>(Arena, Count);
    if (Sets == nullptr)
    {
        return;
    }
    Data.VertexAnnotationSets = {Count, Sets};
    const bool Indexed = Work.Options.IndexedVertexAnnotation;
    for (int32_t Set = 0; Set < Count; ++Set)
    {
        vertex_annotation_set& Record = Sets[Set];
        InitializeDefaultObject(VertexAnnotationSetType, &Record);
        ToolAnnotationSet* Handle = Tool.GetVertexAnnotationSet(Tool.Context, Work.Geometry, Set);
        if (Handle == nullptr)
        {
            continue;
        }
        Record.Name = Tool.GetVertexAnnotationSetName(Tool.Context, Handle, Work.Context->StringTable);
        const MemberDefinition* Type = Tool.GetVertexAnnotationType(Tool.Context, Handle);
        Record.VertexAnnotations = {Type, 0, NewAnnotationData(Arena, Type, Work.VertexCount)};
        if (Indexed && Record.VertexAnnotations.Items != nullptr)
        {
            Record.VertexAnnotationIndices = {0, ArenaArrayOf<int32_t>(Arena, Work.VertexCount)};
        }
        for (int32_t Vertex = 0; Vertex < Work.VertexCount; ++Vertex)
        {
            AddAnnotation(Record.VertexAnnotations, Record.VertexAnnotationIndices, Indexed, Work.VertexCount, Vertex,
                          Tool, Handle, Tool.GetVertexAnnotation);
        }
        Tool.ReleaseVertexAnnotationSet(Tool.Context, Handle);
    }
}

void GrowBox(bone_binding& Binding, const Transform& InverseWorld, const float Position[3])
{
    float InBoneSpace[3];
    TransformPoint(InBoneSpace, InverseWorld, Position);
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Binding.OBBMin[Axis] = InBoneSpace[Axis] < Binding.OBBMin[Axis] ? InBoneSpace[Axis] : Binding.OBBMin[Axis];
        Binding.OBBMax[Axis] = InBoneSpace[Axis] > Binding.OBBMax[Axis] ? InBoneSpace[Axis] : Binding.OBBMax[Axis];
    }
}

// Step 14: the bindings' boxes in bone space, each binding's triangles, and per triangle the
// distinct bones that weigh on any of its corners ("BonesForTriangle" says where each
// triangle's run in "TriangleToBoneIndices" starts, with a final end entry).
void ExportBoneBindingData(MeshWork& Work, vertex_data& Data, tri_topology& Topology)
{
    ArrayReference<bone_binding>& Bindings = Work.Mesh->BoneBindings;
    // The bindings the mesh really has: a rigid mesh whose tool gave no bone has none, and
    // then there is no binding 0 to grow.
    const int32_t BindingCount = Bindings.Count;
    if (BindingCount <= 0)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): WARNING: Mesh has no bones", ZARVEL_HERE);
        return;
    }
    if (Data.Vertices.Items == nullptr || Topology.Indices.Items == nullptr)
    {
        return;
    }
    const int32_t Triangles = Topology.Indices.Count / 3;
    const uint32_t BoneCount = VertexBoneCount(Data.Vertices.Type);
    uint32_t WeightsOffset = 0;
    // One bone per vertex is stored without weights: that bone has all of the vertex.
    const bool HasWeights = FindMemberByName(Data.Vertices.Type, 0, "BoneWeights", &WeightsOffset) != nullptr;

    MemoryArena* Arena = Work.Context->Arena;
    bool* Flagged = static_cast<bool*>(AllocateTemporary(BindingCount, sizeof(bool)));
    Sieve* PerBinding = NewSieve(uint32_t(BindingCount), sizeof(int32_t));
    StackAllocator Bones;
    InitStackAllocator(Bones, sizeof(int32_t), BoneStackBlockUnits);
    if (Flagged == nullptr || PerBinding == nullptr)
    {
        FreeTemporary(Flagged);
        FreeSieve(PerBinding);
        return;
    }
    int32_t* BonesForTriangle =
        Work.Options.IncludeTopology ? ArenaArrayOf<int32_t>(Arena, int64_t(Triangles) + 1) : nullptr;
    int32_t Entries = 0;
    BoneWeightsVertex Weights;
    PositionOnlyVertex Position;
    for (int32_t Triangle = 0; Triangle < Triangles; ++Triangle)
    {
        if (BonesForTriangle != nullptr)
        {
            BonesForTriangle[Triangle] = Entries;
        }
        std::memset(Flagged, 0, sizeof(bool) * size_t(BindingCount));
        for (int32_t Corner = 0; Corner < 3; ++Corner)
        {
            const int32_t Vertex = Topology.Indices.Items[3 * Triangle + Corner];
            GetSingleVertexFromVertexData(Data, Vertex, PositionOnlyLayout, &Position);
            if (BoneCount == 0)
            {
                GrowBox(Bindings.Items[0], Work.InverseWorld[0], Position.Position);
                continue;
            }
            GetSingleVertexFromVertexData(Data, Vertex, BoneWeightsLayout, &Weights);
            for (uint32_t Slot = 0; Slot < BoneCount && Slot < MaximumBoneWeights; ++Slot)
            {
                const float Weight = HasWeights ? Weights.BoneWeights[Slot] : 1.0f;
                const uint32_t Bone = Weights.BoneIndices[Slot];
                if (!(Weight > 0.0f) || Bone >= uint32_t(BindingCount))
                {
                    continue;
                }
                GrowBox(Bindings.Items[Bone], Work.InverseWorld[Bone], Position.Position);
                if (Flagged[Bone])
                {
                    continue;
                }
                Flagged[Bone] = true;
                if (int32_t* Listed = static_cast<int32_t*>(AddToSieveGroup(PerBinding, Bone)))
                {
                    *Listed = Triangle;
                }
                uint32_t Unit = 0;
                if (BonesForTriangle != nullptr && AllocateUnit(Bones, &Unit))
                {
                    *static_cast<int32_t*>(GetUnit(Bones, Unit)) = static_cast<int32_t>(Bone);
                    ++Entries;
                }
            }
        }
    }
    if (BonesForTriangle != nullptr)
    {
        BonesForTriangle[Triangles] = Entries;
        Topology.BonesForTriangle = {Triangles + 1, BonesForTriangle};
        int32_t* Listed = ArenaArrayOf<int32_t>(Arena, int32_t(UnitCount(Bones)));
        if (Listed != nullptr)
        {
            Topology.TriangleToBoneIndices = {static_cast<int32_t>(CopyUnitsOut(Bones, Listed)), Listed};
        }
    }
    if (Work.Options.PerBoneTriangles)
    {
        for (int32_t Binding = 0; Binding < BindingCount; ++Binding)
        {
            const uint32_t Count = SieveGroupCount(PerBinding, uint32_t(Binding));
            int32_t* Listed = ArenaArrayOf<int32_t>(Arena, Count);
            if (Listed != nullptr)
            {
                Bindings.Items[Binding].TriangleIndices = {
                    static_cast<int32_t>(CopySieveGroup(PerBinding, uint32_t(Binding), Listed)), Listed};
            }
        }
    }
    FreeStack(Bones);
    FreeSieve(PerBinding);
    FreeTemporary(Flagged);
}

// Steps 15 to 18: winding, index width, topology maps and the sections of the arrays.
void FinishTopology(MeshWork& Work, vertex_data& Data, tri_topology& Topology)
{
    if (Work.Options.Clockwise)
    {
        InvertTriTopologyWinding(Topology);
    }
    if (Work.Options.TruncateIndices && Data.Vertices.Count > SixteenBitVertexLimit)
    {
        // Vertex numbers past 65535 would be cut to their low bits and name other vertices.
        Log(WarningLogMessage, ExporterLogOrigin,
            "%s(%d): Mesh %s has %d vertices, too many for 16-bit indices; its indices stay 32-bit", ZARVEL_HERE,
            Work.Name, Data.Vertices.Count);
    }
    else if (Work.Options.TruncateIndices && Topology.Indices.Items != nullptr)
    {
        const int32_t Count = Topology.Indices.Count;
        void* Memory = Topology.Indices.Items;
        ConvertIndices(Count, 4, Memory, 2, Memory);
        Topology.Indices16 = {Count, static_cast<int16_t*>(Memory)};
        Topology.Indices = {0, nullptr};
    }
    if (!Work.Options.IncludeTopology)
    {
        Topology.VertexToVertexMap = {0, nullptr};
        Topology.VertexToTriangleMap = {0, nullptr};
        Topology.SideToNeighborMap = {0, nullptr};
    }
    Place(*Work.Context, Data.Vertices.Items, Work.VertexSection);
    Place(*Work.Context, Topology.Indices.Items, Work.IndexSection);
    Place(*Work.Context, Topology.Indices16.Items, Work.IndexSection);
}

// Steps 6 to 18 with a begun builder, which is ended (and freed) on the way. Without the
// builder's blocks the mesh keeps no vertex data or topology.
void BuildMesh(MeshWork& Work)
{
    ParseContext& Context = *Work.Context;
    AddVertices(Work);
    if (Work.Options.IncludeTriangleAnnotation)
    {
        BeginTriangleAnnotations(Work);
    }
    if (Work.Mesh->MorphTargets.Count > 0 && Work.TriangleCount > 0)
    {
        Work.FrontTriangle = static_cast<int32_t*>(AllocateTemporary(Work.TriangleCount, sizeof(int32_t)));
        Work.BackTriangle = static_cast<int32_t*>(AllocateTemporary(Work.TriangleCount, sizeof(int32_t)));
        if (Work.FrontTriangle == nullptr || Work.BackTriangle == nullptr)
        {
            FreeTemporary(Work.FrontTriangle);
            FreeTemporary(Work.BackTriangle);
            Work.FrontTriangle = nullptr;
            Work.BackTriangle = nullptr;
        }
        else
        {
            std::memset(Work.FrontTriangle, 0xFF, sizeof(int32_t) * size_t(Work.TriangleCount));
            std::memset(Work.BackTriangle, 0xFF, sizeof(int32_t) * size_t(Work.TriangleCount));
        }
    }
    AddTriangles(Work);
    ReleaseTriangleSets(Work);
    if (Work.Options.Tangents || Work.Options.Binormals || Work.Options.CrossVectors)
    {
        GenerateTangentFrames(Work.Builder);
    }
    ExportSnapshots(Work);

    const uint32_t DataSize = GetResultingVertexDataSize(Work.Builder);
    const uint32_t TopologySize = GetResultingTopologySize(Work.Builder);
    void* DataMemory = DataSize > 0 ? ArenaAllocate(Context.Arena, DataSize) : nullptr;
    void* TopologyMemory = TopologySize > 0 && DataMemory != nullptr ? ArenaAllocate(Context.Arena, TopologySize)
                                                                     : nullptr;
    vertex_data* Data = nullptr;
    tri_topology* Topology = nullptr;
    EndMeshInPlace(Work.Builder, DataMemory, &Data, TopologyMemory, &Topology); // frees the builder
    Work.Builder = nullptr;
    if (Data == nullptr || Topology == nullptr)
    {
        return;
    }
    if (Work.Options.IncludeVertexAnnotation)
    {
        ExportVertexAnnotations(Work, *Data);
    }
    Work.Mesh->PrimaryVertexData = Data;
    Append(Context.FileInfo.VertexDatas, Context.Capacity.VertexDatas, Data);
    if (Work.TriangleSets != nullptr)
    {
        Topology->TriAnnotationSets = {Work.TriangleSetCount, Work.TriangleSets};
    }
    Work.Mesh->PrimaryTopology = Topology;
    Append(Context.FileInfo.TriTopologies, Context.Capacity.TriTopologies, Topology);
    ExportBoneBindingData(Work, *Data, *Topology);
    FinishTopology(Work, *Data, *Topology);
}

// ParseMesh for meshes of type 1.
void ParseMesh(ParseContext& Context, MeshNode* Node, MeshNode* Skin, mesh* Mesh, const Transform* InverseWorld)
{
    const ToolInterface& Tool = *Context.Tool;
    MeshWork Work = {};
    Work.Context = &Context;
    Work.Tool = &Tool;
    Work.Node = Node;
    Work.Skin = Skin;
    Work.Mesh = Mesh;
    Work.InverseWorld = InverseWorld;
    Work.Name = Tool.GetMeshName(Tool.Context, Node, Context.StringTable);
    Work.Options = ReadOptions(Node->Settings);
    const int32_t BonesPerVertex = Skin != nullptr && Work.Options.AllowWeighting ? Work.Options.BonesPerVertex : 0;

    Work.Geometry = Tool.GetMeshGeometry(Tool.Context, Node);
    if (Work.Geometry == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Unable to parse mesh %s", ZARVEL_HERE, Work.Name);
        return;
    }
    const auto NotNegative = [](int32_t Count) { return Count > 0 ? Count : 0; };
    Work.VertexCount = NotNegative(Tool.GetMeshVertexCount(Tool.Context, Work.Geometry));
    Work.TriangleCount = NotNegative(Tool.GetMeshTriangleCount(Tool.Context, Work.Geometry));
    Work.MaterialCount = NotNegative(Tool.GetMeshMaterialCount(Tool.Context, Work.Geometry));
    Work.SkinBoneCount = Skin != nullptr ? NotNegative(Tool.GetSkinBoneCount(Tool.Context, Skin)) : 0;
    const bool Deformable = Work.SkinBoneCount > 1;
    Work.VertexSection =
        SectionSetting(Context.FileSettings, Deformable ? DeformableVerticesSetting : RigidVerticesSetting,
                       Deformable ? StandardDeformableVertexSection : StandardRigidVertexSection);
    Work.IndexSection =
        SectionSetting(Context.FileSettings, Deformable ? DeformableIndicesSetting : RigidIndicesSetting,
                       Deformable ? StandardDeformableIndexSection : StandardRigidIndexSection);

    // Both channel lists share the builder's MaximumChannels.
    const MeshOptions& Options = Work.Options;
    Work.Colors = Clamp(AdjustChannelCount(Tool.GetMeshColorChannelCount(Tool.Context, Work.Geometry),
                                           Options.AllowColors, Options.ColorsPerVertex, Options.InsertDummyColors),
                        0, MaximumChannels / 2);
    Work.Coordinates = Clamp(AdjustChannelCount(Tool.GetMeshTextureCoordinateChannelCount(Tool.Context, Work.Geometry),
                                                Options.AllowCoordinates, Options.CoordinatesPerVertex,
                                                Options.InsertDummyCoordinates),
                             0, MaximumChannels / 2);
    const bool Skinned = BonesPerVertex >= 1 && Work.SkinBoneCount >= 2;
    Work.Format = MakeVertexFormat(Context.Arena, Options, BonesPerVertex, Skinned, Work.Colors, Work.Coordinates);

    // A two-sided triangle doubled into a back pass takes a second triangle of the builder.
    const int64_t BackPasses =
        Options.DoubleTwoSided ? CountTwoSidedTriangles(Tool, Work.Geometry, Work.TriangleCount) : 0;
    const int64_t TriangleCapacity = int64_t(Work.TriangleCount) + BackPasses;
    if (Work.Format != nullptr && BackPasses >= 0 && TriangleCapacity <= INT32_MAX)
    {
        Work.Builder = BeginMesh(Work.VertexCount, static_cast<int32_t>(TriangleCapacity), Work.MaterialCount,
                                 Work.SkinBoneCount, Work.Format);
    }
    if (Work.Builder == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Unable to convert mesh %s", ZARVEL_HERE, Work.Name);
        Tool.ReleaseMeshGeometry(Tool.Context, Work.Geometry);
        return;
    }
    BuildMesh(Work);
    FreeWork(Work);
    Tool.ReleaseMeshGeometry(Tool.Context, Work.Geometry);
}

// Step 5: the bone bindings and their bones' inverse world transforms (temporary). A skin
// binds each of its bones with an empty box; a rigid mesh binds its one bone (or, asked to,
// its nearest included ancestor) with a box from the origin. Returns the transforms, one per
// binding (null for none).
Transform* MakeBoneBindings(ParseContext& Context, MeshNode* Node, MeshNode* Skin, mesh& Mesh)
{
    const ToolInterface& Tool = *Context.Tool;
    BoneNode* RigidBone = nullptr;
    int32_t Count = 0;
    if (Skin != nullptr)
    {
        Count = Tool.GetSkinBoneCount(Tool.Context, Skin);
    }
    else
    {
        RigidBone = Tool.GetMeshRigidBone(Tool.Context, Node);
        if (GetSettingBool(Node->Settings, BindToNearestParentSetting))
        {
            BoneNode* Included = RigidBone;
            // Bounded by the graph's bone count, so a parent cycle in the tool cannot hang it.
            for (int32_t Step = 0; Included != nullptr && !IsDataIncluded(Included->Settings) &&
                                   Step <= Context.NodeGraph->BoneCount;
                 ++Step)
            {
                Included = Tool.GetBoneParent(Tool.Context, Included);
            }
            if (Included != nullptr && IsDataIncluded(Included->Settings))
            {
                RigidBone = Included;
            }
        }
        Count = RigidBone != nullptr ? 1 : 0;
    }
    bone_binding* Bindings = ArenaArrayOf<bone_binding>(Context.Arena, Count);
    Transform* InverseWorld = static_cast<Transform*>(AllocateTemporary(Count, sizeof(Transform)));
    if (Bindings == nullptr || InverseWorld == nullptr)
    {
        FreeTemporary(InverseWorld);
        return nullptr;
    }
    Mesh.BoneBindings = {Count, Bindings};
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        BoneNode* Bone = Skin != nullptr ? Tool.GetSkinBone(Tool.Context, Skin, Index) : RigidBone;
        bone_binding& Binding = Bindings[Index];
        InitializeDefaultObject(BoneBindingType, &Binding);
        Binding.BoneName = Bone != nullptr ? Tool.GetBoneName(Tool.Context, Bone, Context.StringTable) : nullptr;
        if (Skin != nullptr)
        {
            // Empty until a vertex grows it; a box left empty ends as (0, 0, 0).
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                Binding.OBBMin[Axis] = LargestReal32;
                Binding.OBBMax[Axis] = -LargestReal32;
            }
        }
        MakeIdentityTransform(InverseWorld[Index]);
        if (Bone != nullptr)
        {
            Transform Local;
            Transform World;
            GetBoneTransformPair(Tool, Bone, Local, World);
            InvertTransform(InverseWorld[Index], World);
        }
    }
    return InverseWorld;
}

void MakeMaterialBindings(ParseContext& Context, MeshNode* Geometry, mesh& Mesh)
{
    const ToolInterface& Tool = *Context.Tool;
    const int32_t Count = Tool.GetMeshMaterialCount(Tool.Context, Geometry);
    material_binding* Bindings = ArenaArrayOf<material_binding>(Context.Arena, Count);
    if (Bindings == nullptr)
    {
        return;
    }
    Mesh.MaterialBindings = {Count, Bindings};
    for (int32_t Slot = 0; Slot < Count; ++Slot)
    {
        const MaterialNode* Material = Tool.GetMeshMaterial(Tool.Context, Geometry, Slot);
        Bindings[Slot].Material = Material != nullptr ? Material->Material : nullptr;
    }
}

} // namespace

int32_t MeshSnapshotCount(const ToolInterface& Tool, MeshNode* Mesh)
{
    const SettingsNode* Settings = Mesh->Settings;
    if (!GetSettingBool(Settings, ExtractFramesSetting))
    {
        return 0;
    }
    if (!GetSettingBool(Settings, SetFrameCountSetting))
    {
        const int32_t Count = Tool.GetMeshSnapshotCount(Tool.Context, Mesh);
        return Count > 0 ? Count : 0;
    }
    // The nearest integer, ties to even (the default rounding mode).
    const double Rounded = std::nearbyint(double(GetSettingReal(Settings, FrameCountSetting)));
    if (!(Rounded > 0.0)) // NaN too
    {
        return 0;
    }
    return Rounded < double(INT32_MAX) ? static_cast<int32_t>(Rounded) : INT32_MAX;
}

void ExportMesh(ParseContext& Context, NodeGroup*, MeshNode* Node)
{
    const ToolInterface& Tool = *Context.Tool;
    mesh* Mesh = NewRecord<mesh>(Context.Arena, MeshType);
    if (Mesh == nullptr)
    {
        return;
    }
    Append(Context.FileInfo.Meshes, Context.Capacity.Meshes, Mesh);
    Node->Mesh = Mesh;
    Mesh->Name = Tool.GetMeshName(Tool.Context, Node, Context.StringTable);
    if (!IsDataIncluded(Node->Settings))
    {
        return; // stored by name only
    }

    const int32_t Snapshots = MeshSnapshotCount(Tool, Node);
    if (morph_target* Targets = ArenaArrayOf<morph_target>(Context.Arena, Snapshots))
    {
        for (int32_t Snapshot = 0; Snapshot < Snapshots; ++Snapshot)
        {
            Targets[Snapshot] = {nullptr, nullptr};
        }
        Mesh->MorphTargets = {Snapshots, Targets};
    }

    MeshNode* Geometry = Tool.GetMeshGeometry(Tool.Context, Node);
    if (Geometry != nullptr)
    {
        MakeMaterialBindings(Context, Geometry, *Mesh);
    }
    MeshNode* Skin = Tool.GetMeshSkin(Tool.Context, Node);
    Transform* InverseWorld = MakeBoneBindings(Context, Node, Skin, *Mesh);

    const int32_t Type = Tool.GetMeshType(Tool.Context, Node);
    if (Type == PolygonMeshType)
    {
        ParseMesh(Context, Node, Skin, Mesh, InverseWorld);
    }
    else if (Type != DataLessMeshType)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Unrecognized mesh type encountered", ZARVEL_HERE);
    }
    if (Skin != nullptr)
    {
        Tool.ReleaseMeshSkin(Tool.Context, Skin);
    }
    if (Geometry != nullptr)
    {
        Tool.ReleaseMeshGeometry(Tool.Context, Geometry);
    }

    // A binding no vertex reached still holds its empty box; it ends as (0, 0, 0), per axis.
    for (int32_t Index = 0; Index < Mesh->BoneBindings.Count; ++Index)
    {
        bone_binding& Binding = Mesh->BoneBindings.Items[Index];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            if (Binding.OBBMax[Axis] < Binding.OBBMin[Axis])
            {
                Binding.OBBMin[Axis] = 0.0f;
                Binding.OBBMax[Axis] = 0.0f;
            }
        }
    }
    FreeTemporary(InverseWorld);
    if (IsToolDataIncluded(Node->Settings))
    {
        Tool.AttachToolData(Tool.Context, Node, &Mesh->ExtendedData);
    }
}

} // namespace zarvel
