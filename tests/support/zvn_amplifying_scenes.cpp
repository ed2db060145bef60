/*
 * Builds compact scene files in which one skeleton, form or mesh is referenced repeatedly. Each
 * scene adds a bone chain's channels and skeleton to a LegacySceneWriter first, then passes the
 * returned indices to the forms, tracks or models that share them, and finally returns the written
 * bytes.
 */
#include "zvn_amplifying_scenes.h"

#include <string>
#include <vector>

namespace zvntest
{

namespace
{

// One raw key of 17 floats: time 0, position (0, 1, 0) as in BoneChain, the identity orientation
// and an identity 3 x 3 scale.
Bytes OneKey()
{
    return Real32Bytes({0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1});
}

} // namespace

std::vector<SceneBone> BoneChain(uint32_t BoneCount)
{
    std::vector<SceneBone> Bones;
    for (uint32_t Index = 0; Index < BoneCount; ++Index)
    {
        // Bone 0 names itself as parent, which marks the root.
        Bones.push_back({.Name = "Bone" + std::to_string(Index), .Parent = Index == 0 ? 0 : Index - 1,
                         .Position = {0, 1, 0}});
    }
    return Bones;
}

Bytes SharedSkeletonScene(uint32_t BoneCount, uint32_t FormCount)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = BoneChain(BoneCount);
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    for (uint32_t Form = 0; Form < FormCount; ++Form)
    {
        Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    }
    return Writer.Write();
}

Bytes BonesTimesAnimationsScene(uint32_t BoneCount, uint32_t AnimationCount)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = BoneChain(BoneCount);
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    for (uint32_t Animation = 0; Animation < AnimationCount; ++Animation)
    {
        // Tracks take the bones in turn: with 8 bones, animation 9 moves bone 1. BoneCount must
        // not be 0 if there are animations.
        Writer.AddAnimation(
            {.TransformTracks = {{.Channel = Channels[Animation % BoneCount], .TrackType = 0, .Payload = OneKey()}}});
    }
    return Writer.Write();
}

Bytes SharedMeshScene(uint32_t VertexCount, uint32_t ModelCount)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = BoneChain(1);
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    SceneVertexSet Set;
    for (uint32_t Vertex = 0; Vertex < VertexCount; ++Vertex)
    {
        Set.Positions.push_back({float(Vertex), 0, 0});
    }
    Set.Normals = {{0, 0, 1}};
    SceneMesh Mesh;
    Mesh.VertexSets = {Set};
    // Uses vertices 0 to 2, so VertexCount must be at least 3. The other vertices are stored but
    // not drawn.
    Mesh.Triangles = {{.Positions = {0, 1, 2}}};
    const uint32_t MeshIndex = Writer.AddMesh(Mesh);
    const uint32_t Material = Writer.AddMaterial({});
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = MeshIndex, .MeshBones = {0}}}});
    SceneRenderPass Pass;
    Pass.Material = Material;
    Pass.Triangles = {{.MeshTriangle = 0}};
    for (uint32_t Model = 0; Model < ModelCount; ++Model)
    {
        // Every model repeats the same form and pass; only the model entry is new.
        Writer.AddModel(Form, {Pass});
    }
    return Writer.Write();
}

} // namespace zvntest
