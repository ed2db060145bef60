#pragma once

// The tool node graph: the exporter's index of the art tool's scene. One node per bone, mesh,
// material, texture and animation the tool offers, each pointing back at the tool's own
// record; bones and meshes are sorted into node groups, each a connected set of bones (by
// parent links) and meshes (by their bone bindings) that becomes one skeleton and one model.
//
// Every list is singly linked with new members added at the head, so walking a list visits
// the latest added first. Groups sit on a circular doubly linked list whose anchor is
// ToolNodeGraph::Groups; new groups go in at the tail, and they are walked from the tail
// backwards (the latest created first). These orders decide the order of records in files.
//
// Invariants: every bone and mesh node belongs to exactly one live group; a group's counts
// equal the lengths of its lists; GroupCount equals the number of groups on the list.

#include <cstdint>

namespace zarvel
{

struct SettingsNode;
struct ToolInterface;
struct StringTable;
struct bone;
struct material;
struct mesh;
struct skeleton;
struct texture;

struct BoneNode;
struct MeshNode;

struct NodeGroup
{
    SettingsNode* Settings;          // the group's node under "Models"
    SettingsNode* AnimationSettings; // the group's node under the current animation
    uint32_t Reserved;
    skeleton* Skeleton; // the skeleton exported for the group
    NodeGroup* Next;
    NodeGroup* Prev;
    int32_t MeshCount;
    MeshNode* FirstMesh;
    int32_t BoneCount;
    BoneNode* FirstBone;
};

struct BoneNode
{
    SettingsNode* Settings;
    SettingsNode* AnimationSettings;
    int32_t BoneIndex; // in the exported skeleton; -1 until exported
    bone* Bone;        // the exported bone record
    NodeGroup* Group;
    BoneNode* NextInGroup;
    BoneNode* NextInGraph;
    void* ToolBone;
};

struct MeshNode
{
    SettingsNode* Settings;
    mesh* Mesh; // the exported mesh record
    NodeGroup* Group;
    MeshNode* NextInGroup;
    MeshNode* NextInGraph;
    void* ToolMesh;
};

struct MaterialNode
{
    SettingsNode* Settings;
    material* Material; // the exported material record
    MaterialNode* Next;
    void* ToolMaterial;
};

struct TextureNode
{
    SettingsNode* Settings;
    char* FileName;   // the graph's own copy, or null
    texture* Texture; // the exported texture record
    TextureNode* Next;
    void* ToolTexture;
};

struct AnimationNode
{
    SettingsNode* Settings;
    AnimationNode* Next;
    void* ToolAnimation;
};

struct ToolNodeGraph
{
    int32_t MeshCount;
    MeshNode* FirstMesh;
    int32_t BoneCount;
    BoneNode* FirstBone;
    int32_t MaterialCount;
    MaterialNode* FirstMaterial;
    int32_t TextureCount;
    TextureNode* FirstTexture;
    int32_t GroupCount;
    NodeGroup Groups; // anchor of the circular group list; not a group itself
    int32_t AnimationCount;
    AnimationNode* FirstAnimation;
};

ToolNodeGraph* NewToolNodeGraph();
void FreeToolNodeGraph(ToolNodeGraph* Graph); // null is ignored

// Each Add returns the new node, or null (leaving the graph as it was) when memory runs out.
// Bone and mesh nodes start in a new group of their own.
BoneNode* AddBoneNode(ToolNodeGraph* Graph);
MeshNode* AddMeshNode(ToolNodeGraph* Graph);
MaterialNode* AddMaterialNode(ToolNodeGraph* Graph);
TextureNode* AddTextureNode(ToolNodeGraph* Graph, const char* FileName);
AnimationNode* AddAnimationNode(ToolNodeGraph* Graph);

// Joins two groups. The survivor is the larger (MeshCount + BoneCount; A on a tie) and keeps
// its place on the group list; the other's meshes and then bones move, one by one from their
// list heads, to the heads of the survivor's lists, and the other group is freed.
void MergeNodeGroups(ToolNodeGraph* Graph, NodeGroup* A, NodeGroup* B);

// The group's bone with the fewest ancestors (the last visited among equals), or null.
BoneNode* FindRootBone(const ToolInterface& Tool, NodeGroup* Group);
// The tool's name of FindRootBone's bone, or null.
const char* GetGroupName(const ToolInterface& Tool, NodeGroup* Group, StringTable* Strings);

// The group list in walking order: from the tail backwards, the latest created first.
inline NodeGroup* FirstGroup(ToolNodeGraph* Graph)
{
    return Graph->Groups.Prev != &Graph->Groups ? Graph->Groups.Prev : nullptr;
}
inline NodeGroup* NextGroup(ToolNodeGraph* Graph, NodeGroup* Group)
{
    return Group->Prev != &Graph->Groups ? Group->Prev : nullptr;
}

} // namespace zarvel
