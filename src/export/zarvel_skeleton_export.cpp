#include "export/zarvel_skeleton_export.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_interface.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_skeleton_builder.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_transform.h"

#include <cmath>
#include <cstdint>

namespace zarvel
{

namespace
{

// Move-to-origin items of a "Models" (or animation) settings node.
constexpr uint32_t MoveToOriginSetting = 97;
constexpr uint32_t TranslationAxisSettings[3] = {167, 168, 169}; // "X/Y/Z Translation"
constexpr uint32_t OrientationAxisSettings[3] = {170, 171, 172}; // "X/Y/Z Orientation"

// A masked orientation shorter than this has no direction left to keep.
constexpr double ShortestPlacementOrientation = 0.0001;

constexpr float IdentityScaleShear[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

template <typename T>
void Append(ArrayOfReferences<T>& List, int32_t Capacity, T* Item)
{
    // The lists were sized for one entry per node group; the check only keeps a second call
    // for the same group from writing past them.
    if (List.Count < Capacity)
    {
        List.Items[List.Count++] = Item;
    }
}

// A default object of T from the arena, or null when it is exhausted.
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

// The temporary table from the order bones were added to the order in the skeleton: from
// the runtime's allocation hooks, not the arena, since it is freed when the skeleton is made.
int32_t* NewRemapTable(int32_t BoneCount)
{
    const uint64_t Size = uint64_t(BoneCount > 0 ? BoneCount : 0) * sizeof(int32_t);
    if (Size == 0 || Size > UINT32_MAX)
    {
        return nullptr;
    }
    return static_cast<int32_t*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, static_cast<uint32_t>(Size)));
}

void FreeRemapTable(int32_t* Remap)
{
    if (Remap != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Remap);
    }
}

// Steps 1 and 2 of a skeleton: every bone whose data is included is numbered in walk order
// and added to the builder with its current transforms; the others get -1.
void AddIncludedBones(const ToolInterface& Tool, NodeGroup* Group, SkeletonBuilder* Builder)
{
    int32_t Next = 0;
    for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        if (!IsDataIncluded(Bone->Settings))
        {
            Bone->BoneIndex = -1;
            continue;
        }
        Bone->BoneIndex = Next++;
        Transform Local;
        Transform World;
        GetBoneTransformPair(Tool, Bone, Local, World);
        AddBone(Builder, Local.Position, Local.Orientation, Local.ScaleShear, World.Position, World.Orientation,
                World.ScaleShear);
    }
}

// A bone whose parent is left out becomes a root: it is not hung on a further ancestor.
void SetIncludedParents(const ToolInterface& Tool, NodeGroup* Group, SkeletonBuilder* Builder)
{
    for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        if (Bone->BoneIndex >= 0)
        {
            const BoneNode* Parent = Tool.GetBoneParent(Tool.Context, Bone);
            SetBoneParent(Builder, Bone->BoneIndex, Parent != nullptr ? Parent->BoneIndex : -1);
        }
    }
}

// The final bone indices, the names and what the tool adds to each bone record.
void FillBoneRecords(const ToolInterface& Tool, NodeGroup* Group, ParseContext& Context, skeleton* Skeleton,
                     const int32_t* Remap)
{
    int32_t Added = 0;
    for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        if (Bone->BoneIndex < 0)
        {
            continue;
        }
        Bone->BoneIndex = Remap[Added++];
        bone& Record = Skeleton->Bones.Items[Bone->BoneIndex];
        Record.Name = Tool.GetBoneName(Tool.Context, Bone, Context.StringTable);
        Bone->Bone = &Record;
        if (Tool.BoneHasLightInfo(Tool.Context, Bone))
        {
            Record.LightInfo = NewRecord<light_info>(Context.Arena, LightInfoType);
        }
        if (Tool.BoneHasCameraInfo(Tool.Context, Bone))
        {
            Record.CameraInfo = NewRecord<camera_info>(Context.Arena, CameraInfoType);
        }
        if (IsToolDataIncluded(Bone->Settings))
        {
            Tool.AttachToolData(Tool.Context, Bone, &Record.ExtendedData);
        }
    }
}

} // namespace

void GetBoneTransformPair(const ToolInterface& Tool, BoneNode* Bone, Transform& Local, Transform& World)
{
    float LocalPosition[3];
    float LocalOrientation[4];
    float LocalScaleShear[3][3];
    float WorldPosition[3];
    float WorldOrientation[4];
    float WorldScaleShear[3][3];
    Tool.GetBoneTransforms(Tool.Context, Bone, LocalPosition, LocalOrientation, &LocalScaleShear[0][0], WorldPosition,
                           WorldOrientation, &WorldScaleShear[0][0]);
    SetTransformWithIdentityCheck(Local, LocalPosition, LocalOrientation, LocalScaleShear);
    SetTransformWithIdentityCheck(World, WorldPosition, WorldOrientation, WorldScaleShear);
}

void ExportSkeleton(const ToolInterface& Tool, NodeGroup* Group, ParseContext& Context)
{
    // The builder accepts being null, so the bones are numbered even when it could not be
    // made; its failure then takes the same path as an exhausted arena below.
    SkeletonBuilder* Builder = BeginSkeleton(Group->BoneCount);
    AddIncludedBones(Tool, Group, Builder);
    SetIncludedParents(Tool, Group, Builder);

    int32_t* Remap = NewRemapTable(Group->BoneCount);
    const bool RemapReady = Remap != nullptr || Group->BoneCount == 0;
    void* Memory = Builder != nullptr && RemapReady
                       ? ArenaAllocate(Context.Arena, GetResultingSkeletonSize(Builder))
                       : nullptr;
    skeleton* Skeleton = EndSkeletonInPlace(Builder, Memory, Remap); // frees the builder in every case
    if (Skeleton == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Skeleton %s stored by reference only", ZARVEL_HERE,
            GetGroupName(Tool, Group, Context.StringTable));
        FreeRemapTable(Remap);
        return;
    }
    Group->Skeleton = Skeleton;
    Append(Context.FileInfo.Skeletons, Context.Capacity.Skeletons, Skeleton);
    Skeleton->Name = GetGroupName(Tool, Group, Context.StringTable);
    FillBoneRecords(Tool, Group, Context, Skeleton, Remap);
    FreeRemapTable(Remap);
}

void NumberGroupBones(const ToolInterface&, NodeGroup* Group)
{
    int32_t Next = 0;
    for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        Bone->BoneIndex = Next++;
    }
}

void ExportModel(const ToolInterface& Tool, NodeGroup* Group, ParseContext& Context)
{
    model* Model = NewRecord<model>(Context.Arena, ModelType);
    if (Model == nullptr)
    {
        return;
    }
    Append(Context.FileInfo.Models, Context.Capacity.Models, Model);
    Model->Name = GetGroupName(Tool, Group, Context.StringTable);
    Model->Skeleton = Group->Skeleton;

    // The placement comes out of bone 0, the first root after the builder's ordering, in the
    // skeleton record itself, so that InitialPlacement applied after the new root transform
    // gives the old one. No other bone changes.
    skeleton* Skeleton = Model->Skeleton;
    if (Skeleton != nullptr && Skeleton->Bones.Count > 0 && GetSettingBool(Group->Settings, MoveToOriginSetting))
    {
        Transform& Root = Skeleton->Bones.Items[0].Transform;
        ComputeMoveToOrigin(Group->Settings, Root.Position, Root.Orientation, Model->InitialPlacement);
        Transform Inverse;
        InvertTransform(Inverse, Model->InitialPlacement);
        PreMultiplyBy(Root, Inverse);
    }

    if (!IsDataIncluded(Group->Settings) || Group->MeshCount <= 0)
    {
        return;
    }
    // One binding per mesh of the group that the mesh stage exported.
    const uint64_t Size = uint64_t(Group->MeshCount) * sizeof(model_mesh_binding);
    model_mesh_binding* Bindings =
        Size <= UINT32_MAX ? static_cast<model_mesh_binding*>(ArenaAllocate(Context.Arena, static_cast<uint32_t>(Size)))
                           : nullptr;
    if (Bindings == nullptr)
    {
        return;
    }
    Model->MeshBindings.Items = Bindings;
    for (MeshNode* Mesh = Group->FirstMesh; Mesh != nullptr; Mesh = Mesh->NextInGroup)
    {
        if (Mesh->Mesh != nullptr)
        {
            Bindings[Model->MeshBindings.Count++].Mesh = Mesh->Mesh;
        }
    }
}

void ComputeMoveToOrigin(const SettingsNode* Settings, const float Position[3], const float Orientation[4],
                         Transform& Placement)
{
    float Translation[3];
    double Masked[4];
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const float Keep = GetSettingBool(Settings, TranslationAxisSettings[Axis]) ? 1.0f : 0.0f;
        Translation[Axis] = Position[Axis] * Keep;
        Masked[Axis] = GetSettingBool(Settings, OrientationAxisSettings[Axis]) ? double(Orientation[Axis]) : 0.0;
    }
    Masked[3] = Orientation[3]; // the scalar part is never masked
    const double Length =
        std::sqrt(Masked[0] * Masked[0] + Masked[1] * Masked[1] + Masked[2] * Masked[2] + Masked[3] * Masked[3]);
    float Rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (Length >= ShortestPlacementOrientation) // false for a NaN too
    {
        for (int Part = 0; Part < 4; ++Part)
        {
            Rotation[Part] = static_cast<float>(Masked[Part] / Length);
        }
    }
    SetTransformWithIdentityCheck(Placement, Translation, Rotation, IdentityScaleShear);
}

} // namespace zarvel
