// The converter's tool interface: every question the exporter asks, answered from the tool
// scene. Nodes carry back pointers to the tool scene's records and the records to their
// nodes; the table's context is the converter's ToolScene.

#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"

#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstring>

namespace zarvel
{

using zvn2zv2::AnimationRecord;
using zvn2zv2::BoneRecord;
using zvn2zv2::MaterialRecord;
using zvn2zv2::MeshRecord;
using zvn2zv2::TextureRecord;
using zvn2zv2::TriangleRecord;

namespace
{

// The context MakeToolInterface put in the table.
zvn2zv2::ToolScene* SceneOf(void* Tool)
{
    // The table stores its context as an untyped pointer, so this cast is right only because
    // TableFor puts a ToolScene there.
    return static_cast<zvn2zv2::ToolScene*>(Tool);
}

// A node's tool field is assigned in BuildToolNodeGraph, which pairs each node type with its own
// record type. These casts rely on that pairing and on the node coming from that graph.
BoneRecord* RecordOf(BoneNode* Node) { return static_cast<BoneRecord*>(Node->ToolBone); }
MeshRecord* RecordOf(MeshNode* Node) { return static_cast<MeshRecord*>(Node->ToolMesh); }
MaterialRecord* RecordOf(MaterialNode* Node) { return static_cast<MaterialRecord*>(Node->ToolMaterial); }
TextureRecord* RecordOf(TextureNode* Node) { return static_cast<TextureRecord*>(Node->ToolTexture); }
AnimationRecord* RecordOf(AnimationNode* Node) { return static_cast<AnimationRecord*>(Node->ToolAnimation); }

// Null passes straight through, so a root's parent or an unresolved mesh bone becomes a null node.
// The Node field is filled in by BuildToolNodeGraph, so the graph must exist before an answer from
// here means anything.
BoneNode* NodeOf(const BoneRecord* Record) { return Record != nullptr ? Record->Node : nullptr; }

// The shared answers for what the legacy format does not hold.
int32_t NothingToCount() { return 0; }
bool NotSo() { return false; }
void NothingToDo() {}

// The index is used as it stands, so the iterator must have passed IsTriangleIteratorValid since
// its last advance. The reference points into the mesh record, not into the iterator.
const TriangleRecord& CurrentTriangle(TriangleIterator* Iterator)
{
    return RecordOf(Iterator->Node)->Triangles[Iterator->Index];
}

// Sizes are taken from the members of From because the array parameters are really pointers, and
// sizeof on those would give the size of a pointer.
void CopyTransformParts(const Transform& From, float Position[3], float Orientation[4], float ScaleShear[9])
{
    std::memcpy(Position, From.Position, sizeof(From.Position));
    std::memcpy(Orientation, From.Orientation, sizeof(From.Orientation));
    std::memcpy(ScaleShear, From.ScaleShear, sizeof(From.ScaleShear));
}

// Works in two stages: first a node for every record, then the merging of groups. The merges read
// the Group of nodes at both ends of a link, so no merge may come before all bones and meshes have
// their nodes.
ToolNodeGraph* BuildToolNodeGraph(void* Tool)
{
    zvn2zv2::ToolScene& Scene = *SceneOf(Tool);
    ToolNodeGraph* Graph = NewToolNodeGraph();
    if (Graph == nullptr)
    {
        return nullptr;
    }
    // One node per record, in record order; record and node point at each other.
    const auto AddNodes = [](auto* Records, int32_t Count, auto&& AddNode, auto ToolField) {
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            // The record is handed to the callback because a texture node is created from its file
            // name; the other kinds ignore it.
            auto* Node = AddNode(Records[Index]);
            if (Node == nullptr)
            {
                return false;
            }
            // The field is a pointer to member, which lets this one lambda link five different
            // node types to their records.
            Node->*ToolField = &Records[Index];
            Records[Index].Node = Node;
        }
        return true;
    };
    // The && chain stops at the first kind that fails, so later kinds are not attempted once a
    // node could not be added.
    const bool Complete =
        AddNodes(Scene.Bones, Scene.BoneCount, [&](BoneRecord&) { return AddBoneNode(Graph); }, &BoneNode::ToolBone) &&
        AddNodes(Scene.Textures, Scene.TextureCount,
                 [&](TextureRecord& Texture) { return AddTextureNode(Graph, Texture.FileName); },
                 &TextureNode::ToolTexture) &&
        AddNodes(Scene.Materials, Scene.MaterialCount, [&](MaterialRecord&) { return AddMaterialNode(Graph); },
                 &MaterialNode::ToolMaterial) &&
        AddNodes(Scene.Meshes, Scene.MeshCount, [&](MeshRecord&) { return AddMeshNode(Graph); }, &MeshNode::ToolMesh) &&
        AddNodes(Scene.Animations, Scene.AnimationCount, [&](AnimationRecord&) { return AddAnimationNode(Graph); },
                 &AnimationNode::ToolAnimation);
    if (!Complete)
    {
        // A half-filled graph is never handed out: it is freed here and the exporter sees null.
        FreeToolNodeGraph(Graph);
        return nullptr;
    }
    // Puts a mesh in the same group as the bones it names. A mesh whose bones are 2, null and 5
    // causes two merges, after which both bones share the mesh's group.
    for (int32_t Index = 0; Index < Scene.MeshCount; ++Index)
    {
        const MeshRecord& Mesh = Scene.Meshes[Index];
        for (int32_t Bone = 0; Bone < Mesh.BoneCount; ++Bone)
        {
            if (Mesh.Bones[Bone] != nullptr)
            {
                MergeNodeGroups(Graph, Mesh.Bones[Bone]->Node->Group, Mesh.Node->Group);
            }
        }
    }
    // Joins each bone to its parent, so a whole hierarchy ends up in one group. In a chain where 0
    // is the parent of 1 and 1 of 2, the merges are (0, 1) and (1, 2).
    for (int32_t Index = 0; Index < Scene.BoneCount; ++Index)
    {
        const BoneRecord& Bone = Scene.Bones[Index];
        if (Bone.Parent != nullptr)
        {
            MergeNodeGroups(Graph, Bone.Parent->Node->Group, Bone.Node->Group);
        }
    }
    return Graph;
}

// Frees the nodes but leaves the records alone, since those belong to the arena. The records' Node
// pointers must not be followed afterwards.
void ReleaseToolNodeGraph(void*, ToolNodeGraph* Graph)
{
    FreeToolNodeGraph(Graph);
}

const char* GetArtToolName(void* Tool)
{
    return SceneOf(Tool)->FromArtToolName;
}

void GetArtToolRevision(void* Tool, int32_t* Major, int32_t* Minor)
{
    *Major = SceneOf(Tool)->ArtToolMajorRevision;
    *Minor = SceneOf(Tool)->ArtToolMinorRevision;
}

void GetArtToolAxes(void* Tool, float* UnitsPerMeter, float RightVector[3], float UpVector[3], float BackVector[3])
{
    const zvn2zv2::ToolScene& Scene = *SceneOf(Tool);
    *UnitsPerMeter = Scene.UnitsPerMeter;
    std::memcpy(RightVector, Scene.RightVector, sizeof(Scene.RightVector));
    std::memcpy(UpVector, Scene.UpVector, sizeof(Scene.UpVector));
    std::memcpy(BackVector, Scene.BackVector, sizeof(Scene.BackVector));
}

const char* GetSourceFileName(void* Tool)
{
    // This is the caller's own string, kept uncopied by BuildToolScene, so it has to stay alive
    // for as long as the exporter may ask for it.
    return SceneOf(Tool)->FromFileName;
}

const char* GetBoneName(void*, BoneNode* Bone, StringTable*)
{
    // The name comes straight from the record, so the string table argument is not needed.
    return RecordOf(Bone)->Name;
}

BoneNode* GetBoneParent(void*, BoneNode* Bone)
{
    return NodeOf(RecordOf(Bone)->Parent);
}

int32_t GetBoneDepth(void*, BoneNode* Bone)
{
    int32_t Depth = 0;
    // Counts the ancestors: a root gives 0, its child 1, its grandchild 2. The walk ends because
    // building the scene cuts every cycle of parents.
    for (const BoneRecord* At = RecordOf(Bone)->Parent; At != nullptr; At = At->Parent)
    {
        ++Depth;
    }
    return Depth;
}

void GetBoneTransforms(void*, BoneNode* Bone, float LocalPosition[3], float LocalOrientation[4],
                       float LocalScaleShear[9], float WorldPosition[3], float WorldOrientation[4],
                       float WorldScaleShear[9])
{
    // The record is taken as mutable because a query for transforms can write to it: computing the
    // world transform fills in cached values on this bone and its ancestors.
    BoneRecord& Record = *RecordOf(Bone);
    CopyTransformParts(Record.CurrentTransform, LocalPosition, LocalOrientation, LocalScaleShear);
    // Has to run before the world parts are copied, as WorldTransform holds a usable value only
    // while WorldValid is set. Both sets of parts describe the current pose, whether that is the
    // rest pose or the last sampled frame.
    zvn2zv2::ComputeWorldTransform(Record);
    CopyTransformParts(Record.WorldTransform, WorldPosition, WorldOrientation, WorldScaleShear);
}

void ResetToRestPose(void* Tool)
{
    // The namespace must be spelled out, since the plain name would find this wrapper first. The
    // pose is shared by the whole scene, so this also discards the last sampled frame.
    zvn2zv2::ResetToRestPose(*SceneOf(Tool));
}

bool BoneHasLightInfo(void*, BoneNode*)
{
    return NotSo();
}

bool BoneHasCameraInfo(void*, BoneNode*)
{
    return NotSo();
}

const char* GetTextureName(void*, TextureNode* Texture, StringTable*)
{
    return RecordOf(Texture)->Name;
}

const char* GetTextureFileName(void*, TextureNode* Texture)
{
    return RecordOf(Texture)->FileName;
}

TextureNode* GetTextureImage(void*, TextureNode* Texture)
{
    // The image handle is the texture node itself, or null when the record has no pixels. The
    // size, stride and pixel queries below take that same handle.
    return RecordOf(Texture)->Pixels != nullptr ? Texture : nullptr;
}

bool TextureHasAlpha(void*, TextureNode* Image) { return RecordOf(Image)->HasAlpha != 0; }
int32_t GetTextureWidth(void*, TextureNode* Image) { return RecordOf(Image)->Width; }
int32_t GetTextureHeight(void*, TextureNode* Image) { return RecordOf(Image)->Height; }
// Rows are packed at four bytes per pixel without padding, so a width of 256 gives a stride of
// 1024.
int32_t GetTextureStride(void*, TextureNode* Image) { return RecordOf(Image)->Width * 4; }
const uint8_t* GetTexturePixels(void*, TextureNode* Image) { return RecordOf(Image)->Pixels; }

// The image is the texture record itself, which lives as long as the tool scene.
void ReleaseTextureImage(void*, TextureNode*)
{
    NothingToDo();
}

const char* GetMaterialName(void*, MaterialNode* Material, StringTable*)
{
    return RecordOf(Material)->Name;
}

TextureNode* GetMaterialTexture(void*, MaterialNode* Material)
{
    const TextureRecord* Texture = RecordOf(Material)->Texture;
    return Texture != nullptr ? Texture->Node : nullptr;
}

MaterialNode* GetMaterialMaps(void*, MaterialNode* Material)
{
    // The material serves as its own map list, even when it has no map; a count of 0 from
    // GetMaterialMapCount then says so.
    return Material;
}

int32_t GetMaterialMapCount(void*, MaterialNode* Maps)
{
    return RecordOf(Maps)->Map != nullptr ? 1 : 0;
}

MaterialNode* GetMaterialMap(void*, MaterialNode* Maps, int32_t)
{
    // The map index is ignored because a material has at most one map.
    const MaterialRecord* Map = RecordOf(Maps)->Map;
    return Map != nullptr ? Map->Node : nullptr;
}

const char* GetMaterialMapUsage(void*, MaterialNode*, StringTable*, int32_t)
{
    return "Diffuse Color";
}

// The map handle is the material record itself.
void ReleaseMaterialMaps(void*, MaterialNode*)
{
    NothingToDo();
}

const char* GetMeshName(void*, MeshNode* Mesh, StringTable*)
{
    return RecordOf(Mesh)->Name;
}

int32_t GetMeshType(void*, MeshNode*)
{
    return 1;
}

MeshNode* GetMeshGeometry(void*, MeshNode* Mesh)
{
    // Geometry and mesh share one node, so every geometry query below finds the mesh record
    // through the same back pointer.
    return Mesh;
}

void ReleaseMeshGeometry(void*, MeshNode*)
{
    NothingToDo();
}

int32_t GetMeshVertexCount(void*, MeshNode* Geometry) { return RecordOf(Geometry)->VertexCount; }
int32_t GetMeshTriangleCount(void*, MeshNode* Geometry) { return RecordOf(Geometry)->TriangleCount; }
int32_t GetMeshMaterialCount(void*, MeshNode* Geometry) { return RecordOf(Geometry)->MaterialCount; }
int32_t GetMeshColorChannelCount(void*, MeshNode* Geometry) { return RecordOf(Geometry)->ColorChannelCount; }
int32_t GetMeshTextureCoordinateChannelCount(void*, MeshNode* Geometry)
{
    return RecordOf(Geometry)->TextureCoordinateChannelCount;
}

void GetMeshVertexPosition(void*, MeshNode* Geometry, int32_t Vertex, float Position[3])
{
    const MeshRecord& Mesh = *RecordOf(Geometry);
    // With 8 vertices, 0 to 7 are read from the array, while -1 and 8 give the origin.
    if (Vertex >= 0 && Vertex < Mesh.VertexCount)
    {
        std::memcpy(Position, Mesh.Positions[Vertex], 3 * sizeof(float));
    }
    else
    {
        Position[0] = Position[1] = Position[2] = 0.0f;
    }
}

MaterialNode* GetMeshMaterial(void*, MeshNode* Geometry, int32_t Slot)
{
    const MeshRecord& Mesh = *RecordOf(Geometry);
    // A slot outside the array and a slot without a material get the same answer, null. Slots are
    // the values GetTriangleMaterialSlot returns.
    if (Slot < 0 || Slot >= Mesh.MaterialCount || Mesh.Materials[Slot] == nullptr)
    {
        return nullptr;
    }
    return Mesh.Materials[Slot]->Node;
}

MeshNode* GetMeshSkin(void*, MeshNode* Mesh)
{
    // Exactly one bone means the mesh is rigid and has no skin; GetMeshRigidBone then names that
    // bone. A mesh with no bones or with two or more is its own skin, and in the first case the
    // skin reports 0 bones.
    return RecordOf(Mesh)->BoneCount == 1 ? nullptr : Mesh;
}

void ReleaseMeshSkin(void*, MeshNode*)
{
    NothingToDo();
}

BoneNode* GetMeshRigidBone(void*, MeshNode* Mesh)
{
    const MeshRecord& Record = *RecordOf(Mesh);
    return Record.BoneCount > 0 ? NodeOf(Record.Bones[0]) : nullptr;
}

int32_t GetSkinBoneCount(void*, MeshNode* Skin)
{
    // Null entries are counted too, so that positions in this list stay equal to the bone numbers
    // stored with the weights.
    return RecordOf(Skin)->BoneCount;
}

BoneNode* GetSkinBone(void*, MeshNode* Skin, int32_t Index)
{
    const MeshRecord& Mesh = *RecordOf(Skin);
    // Null can mean an index out of range or a mesh bone that names no bone.
    return Index >= 0 && Index < Mesh.BoneCount ? NodeOf(Mesh.Bones[Index]) : nullptr;
}

int32_t GetVertexWeightCount(void*, MeshNode* Skin, int32_t Vertex)
{
    const MeshRecord& Mesh = *RecordOf(Skin);
    // Negative vertices must be turned away before the cast below, where -1 would become
    // 4294967295.
    if (Vertex < 0 || Mesh.LegacyMesh == nullptr)
    {
        return 0;
    }
    const uint32_t Count = zvn2zv2::GetVertexWeightCount(*Mesh.LegacyMesh, static_cast<uint32_t>(Vertex));
    // Clamps the unsigned count so that it cannot turn negative: 3000000000 is reported as
    // 2147483647.
    return Count < INT32_MAX ? static_cast<int32_t>(Count) : INT32_MAX;
}

bool GetVertexWeight(void* Tool, MeshNode* Skin, int32_t Vertex, int32_t Index, uint32_t* Bone, float* Weight)
{
    // A pair that is not there, or names a bone the skin does not have, is no weight.
    const MeshRecord& Mesh = *RecordOf(Skin);
    // This check also covers a negative vertex and an absent legacy mesh, because the count is 0
    // for both. It must stay ahead of the legacy calls, which dereference LegacyMesh.
    if (Index < 0 || Index >= GetVertexWeightCount(Tool, Skin, Vertex))
    {
        return false;
    }
    // The number is an index into this mesh's own bones, not into the scene's.
    const uint32_t Named = zvn2zv2::GetVertexWeightBone(*Mesh.LegacyMesh, Vertex, Index);
    // With 4 bones, 3 is accepted and 4 refused. On refusal Bone and Weight are left unwritten, so
    // callers must look at the result first.
    if (Named >= uint32_t(Mesh.BoneCount))
    {
        return false;
    }
    *Bone = Named;
    *Weight = zvn2zv2::GetVertexWeight(*Mesh.LegacyMesh, Vertex, Index);
    // Success promises an index within the skin, not a bone: GetSkinBone can still answer null for
    // it.
    return true;
}

int32_t GetMeshSnapshotCount(void*, MeshNode*)
{
    return NothingToCount();
}

// The legacy format keeps no snapshots and no annotations: no poses, no sets.
void PoseMeshSnapshot(void*, MeshNode*, int32_t, int32_t)
{
    NothingToDo();
}

int32_t GetTriangleAnnotationSetCount(void*, MeshNode*)
{
    return NothingToCount();
}

ToolAnnotationSet* GetTriangleAnnotationSet(void*, MeshNode*, int32_t)
{
    return nullptr;
}

const char* GetTriangleAnnotationSetName(void*, ToolAnnotationSet*, StringTable*)
{
    return nullptr;
}

const MemberDefinition* GetTriangleAnnotationType(void*, ToolAnnotationSet*)
{
    return nullptr;
}

bool GetTriangleAnnotation(void*, ToolAnnotationSet*, int32_t, void*)
{
    return NotSo();
}

void ReleaseTriangleAnnotationSet(void*, ToolAnnotationSet*)
{
    NothingToDo();
}

int32_t GetVertexAnnotationSetCount(void*, MeshNode*)
{
    return NothingToCount();
}

ToolAnnotationSet* GetVertexAnnotationSet(void*, MeshNode*, int32_t)
{
    return nullptr;
}

const char* GetVertexAnnotationSetName(void*, ToolAnnotationSet*, StringTable*)
{
    return nullptr;
}

const MemberDefinition* GetVertexAnnotationType(void*, ToolAnnotationSet*)
{
    return nullptr;
}

bool GetVertexAnnotation(void*, ToolAnnotationSet*, int32_t, void*)
{
    return NotSo();
}

void ReleaseVertexAnnotationSet(void*, ToolAnnotationSet*)
{
    NothingToDo();
}

TriangleIterator* NewTriangleIterator(void*, MeshNode* Geometry)
{
    // The iterator comes from the allocation callback rather than the arena, so each one has to be
    // given back through FreeTriangleIterator. Null is returned if the allocation fails.
    TriangleIterator* Iterator =
        static_cast<TriangleIterator*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(TriangleIterator)));
    if (Iterator != nullptr)
    {
        *Iterator = {Geometry, 0};
    }
    return Iterator;
}

bool IsTriangleIteratorValid(void*, TriangleIterator* Iterator)
{
    // Testing the upper bound is enough because the index starts at 0 and only moves up. With 2
    // triangles, indices 0 and 1 are valid and the second advance ends the walk; an empty mesh is
    // finished at once.
    return Iterator->Index < RecordOf(Iterator->Node)->TriangleCount;
}

void AdvanceTriangleIterator(void*, TriangleIterator* Iterator)
{
    ++Iterator->Index;
}

void FreeTriangleIterator(void*, TriangleIterator* Iterator)
{
    DeallocateCallback(ZARVEL_HERE, Iterator);
}

uint32_t GetTriangleMaterialSlot(void*, TriangleIterator* Iterator)
{
    return CurrentTriangle(Iterator).MaterialSlot;
}

uint32_t GetTriangleVertexIndex(void*, TriangleIterator* Iterator, int32_t Corner)
{
    // Corner must be 0, 1 or 2, here and in the three corner queries that follow.
    return CurrentTriangle(Iterator).Corners[Corner].VertexIndex;
}

void GetTriangleNormal(void*, TriangleIterator* Iterator, int32_t Corner, float Normal[3])
{
    std::memcpy(Normal, CurrentTriangle(Iterator).Corners[Corner].Normal, 3 * sizeof(float));
}

void GetTriangleColor(void*, TriangleIterator* Iterator, int32_t Corner, int32_t, float Color[4])
{
    // The channel number is ignored: a corner stores a single color, so any channel gets the same
    // one.
    std::memcpy(Color, CurrentTriangle(Iterator).Corners[Corner].Color, 4 * sizeof(float));
}

void GetTriangleTextureCoordinates(void*, TriangleIterator* Iterator, int32_t Corner, int32_t,
                                   float TextureCoordinates[4])
{
    // As with colors, one set is stored per corner and the channel number plays no part.
    std::memcpy(TextureCoordinates, CurrentTriangle(Iterator).Corners[Corner].TextureCoordinates, 4 * sizeof(float));
}

bool IsTriangleTwoSided(void*, TriangleIterator*)
{
    return NotSo();
}

const char* GetAnimationName(void*, AnimationNode*, StringTable*)
{
    // Animation records carry no name, so all animations share this one.
    return "(unnamed)";
}

int32_t GetAnimationFrameCount(void*, AnimationNode* Animation)
{
    return RecordOf(Animation)->FrameCount;
}

float GetAnimationTimeStep(void*, AnimationNode* Animation)
{
    return RecordOf(Animation)->TimeStep;
}

void SampleAnimation(void* Tool, AnimationNode* Animation, int32_t Frame, int32_t FrameCountForSampling)
{
    // Overwrites the current pose of every bone, which later GetBoneTransforms calls then read.
    // The sampling count is the caller's choice and need not match the record's FrameCount: over 2
    // seconds with a count of 120, frame 30 is the pose at 0.5 seconds.
    zvn2zv2::SampleAnimation(*SceneOf(Tool), *RecordOf(Animation), Frame, FrameCountForSampling);
}

const char* GetVectorTrackName(void*, AnimationNode*, int32_t)
{
    return "Error - ZVN has no vector tracks";
}

void SampleVectorTrack(void*, float* Value, AnimationNode*, int32_t, int32_t)
{
    *Value = 0.0f;
}

// The legacy format has no text tracks.
int32_t GetBoneTextTrackCount(void*, AnimationNode*, BoneNode*)
{
    return NothingToCount();
}

int32_t GetTextTrackEntryCount(void*, AnimationNode*, BoneNode*, int32_t)
{
    return NothingToCount();
}

float GetTextTrackEntryTime(void*, AnimationNode*, BoneNode*, int32_t, int32_t)
{
    return 0.0f;
}

const char* GetTextTrackEntryText(void*, AnimationNode*, BoneNode*, int32_t, int32_t)
{
    return nullptr;
}

void AttachToolData(void*, void*, VariantReference*)
{
    NothingToDo();
}

int32_t GetUserDataCount(void*, void*)
{
    return NothingToCount();
}

ToolInterface TableFor(zvn2zv2::ToolScene& Scene)
{
    // Starting from an empty table keeps any member that the query list does not name at zero.
    ToolInterface Interface = {};
    // The table only borrows the scene, which therefore has to outlive every copy of the table.
    Interface.Context = &Scene;
#define ZVN2ZV2_SET_QUERY(Name) Interface.Name = Name;
    // The list runs the macro once per query, and a listed name X becomes Interface.X = X. The
    // functions above must therefore match the listed names and signatures exactly, and a query
    // added to the list needs a function here before this compiles.
    ZARVEL_TOOL_INTERFACE_QUERIES(ZVN2ZV2_SET_QUERY)
#undef ZVN2ZV2_SET_QUERY
    return Interface;
}

} // namespace

} // namespace zarvel

namespace zvn2zv2
{

// The one entry point visible outside this source; the query functions have internal linkage and
// are reached through the returned table.
zarvel::ToolInterface MakeToolInterface(ToolScene& Scene)
{
    return zarvel::TableFor(Scene);
}

} // namespace zvn2zv2
