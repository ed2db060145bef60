/*
 * Builds and tears down the graph of bones, meshes, materials, textures and animations, and keeps
 * bones and meshes partitioned into groups. A new bone or mesh starts alone in a fresh group;
 * MergeNodeGroups then joins groups as connections are found, so the partition is only as coarse
 * as the merges made. Nodes and groups are heap records owned by the graph and released together
 * by FreeToolNodeGraph. The root bone and group name are not stored but worked out from the tool's
 * answers on each call.
 */
#include "export/zarvel_tool_node_graph.h"

#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string.h"

namespace zarvel
{

namespace
{

// One zero-filled record from the general-purpose heap.
template <typename Record>
Record* NewRecord()
{
    // No constructor runs, so this suits only plain records for which zero bytes are a valid
    // start. The Add functions rely on the zero fill for null links and zero counts, and set only
    // what differs.
    Record* Made = static_cast<Record*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(Record)));
    if (Made != nullptr)
    {
        FillBytes(sizeof(Record), 0, Made);
    }
    return Made;
}

void FreeRecord(void* Record)
{
    DeallocateCallback(ZARVEL_HERE, Record);
}

// A new group at the tail of the circular list.
NodeGroup* NewGroup(ToolNodeGraph* Graph)
{
    NodeGroup* Group = NewRecord<NodeGroup>();
    if (Group == nullptr)
    {
        return nullptr;
    }
    // The anchor's Prev is the tail. In an empty list the anchor points at itself, so the first
    // group needs no special case.
    Group->Prev = Graph->Groups.Prev;
    Group->Next = &Graph->Groups;
    Graph->Groups.Prev->Next = Group;
    Graph->Groups.Prev = Group;
    ++Graph->GroupCount;
    return Group;
}

// Takes the group off the list without freeing it; either neighbour may be the anchor.
void UnlinkGroup(ToolNodeGraph* Graph, NodeGroup* Group)
{
    Group->Prev->Next = Group->Next;
    Group->Next->Prev = Group->Prev;
    --Graph->GroupCount;
}

template <typename Node>
void FreeList(Node* First, Node* Node::*Next)
{
    while (First != nullptr)
    {
        // The link lives inside the record, so it must be read before the record is freed.
        Node* Following = First->*Next;
        FreeRecord(First);
        First = Following;
    }
}

} // namespace

ToolNodeGraph* NewToolNodeGraph()
{
    ToolNodeGraph* Graph = NewRecord<ToolNodeGraph>();
    if (Graph != nullptr)
    {
        Graph->Groups.Next = &Graph->Groups;
        Graph->Groups.Prev = &Graph->Groups;
    }
    return Graph;
}

void FreeToolNodeGraph(ToolNodeGraph* Graph)
{
    if (Graph == nullptr)
    {
        return;
    }
    // Every bone and mesh node is on exactly one group's list.
    NodeGroup* Group = Graph->Groups.Next;
    while (Group != &Graph->Groups)
    {
        NodeGroup* Following = Group->Next;
        FreeList(Group->FirstMesh, &MeshNode::NextInGroup);
        FreeList(Group->FirstBone, &BoneNode::NextInGroup);
        FreeRecord(Group);
        Group = Following;
    }
    FreeList(Graph->FirstMaterial, &MaterialNode::Next);
    // File names are separate allocations reachable only through their nodes, so they go before
    // the nodes do.
    for (TextureNode* Texture = Graph->FirstTexture; Texture != nullptr; Texture = Texture->Next)
    {
        DeallocateCallback(ZARVEL_HERE, Texture->FileName);
    }
    FreeList(Graph->FirstTexture, &TextureNode::Next);
    FreeList(Graph->FirstAnimation, &AnimationNode::Next);
    // The group anchor is embedded in the graph, so the graph must outlive the group walk above.
    FreeRecord(Graph);
}

BoneNode* AddBoneNode(ToolNodeGraph* Graph)
{
    BoneNode* Node = NewRecord<BoneNode>();
    if (Node == nullptr)
    {
        return nullptr;
    }
    NodeGroup* Group = NewGroup(Graph);
    if (Group == nullptr)
    {
        // Nothing is linked until both allocations succeed, so freeing the node is enough to undo
        // the failed call.
        FreeRecord(Node);
        return nullptr;
    }
    // Zero is a valid bone index, so the zero fill cannot stand for "not exported".
    Node->BoneIndex = -1;
    Node->Group = Group;
    Node->NextInGraph = Graph->FirstBone;
    Graph->FirstBone = Node;
    ++Graph->BoneCount;
    Group->FirstBone = Node;
    Group->BoneCount = 1;
    return Node;
}

MeshNode* AddMeshNode(ToolNodeGraph* Graph)
{
    MeshNode* Node = NewRecord<MeshNode>();
    if (Node == nullptr)
    {
        return nullptr;
    }
    NodeGroup* Group = NewGroup(Graph);
    if (Group == nullptr)
    {
        FreeRecord(Node);
        return nullptr;
    }
    Node->Group = Group;
    Node->NextInGraph = Graph->FirstMesh;
    Graph->FirstMesh = Node;
    ++Graph->MeshCount;
    Group->FirstMesh = Node;
    Group->MeshCount = 1;
    return Node;
}

MaterialNode* AddMaterialNode(ToolNodeGraph* Graph)
{
    MaterialNode* Node = NewRecord<MaterialNode>();
    if (Node != nullptr)
    {
        Node->Next = Graph->FirstMaterial;
        Graph->FirstMaterial = Node;
        ++Graph->MaterialCount;
    }
    return Node;
}

TextureNode* AddTextureNode(ToolNodeGraph* Graph, const char* FileName)
{
    TextureNode* Node = NewRecord<TextureNode>();
    if (Node == nullptr)
    {
        return nullptr;
    }
    if (FileName != nullptr)
    {
        Node->FileName = CloneString(FileName);
        if (Node->FileName == nullptr)
        {
            FreeRecord(Node);
            return nullptr;
        }
    }
    Node->Next = Graph->FirstTexture;
    Graph->FirstTexture = Node;
    ++Graph->TextureCount;
    return Node;
}

AnimationNode* AddAnimationNode(ToolNodeGraph* Graph)
{
    AnimationNode* Node = NewRecord<AnimationNode>();
    if (Node != nullptr)
    {
        Node->Next = Graph->FirstAnimation;
        Graph->FirstAnimation = Node;
        ++Graph->AnimationCount;
    }
    return Node;
}

void MergeNodeGroups(ToolNodeGraph* Graph, NodeGroup* A, NodeGroup* B)
{
    // Merging a group with itself would put each head straight back on the same list, and the
    // loops below would never end.
    if (A == B)
    {
        return;
    }
    NodeGroup* Survivor = A;
    NodeGroup* Other = B;
    if (B->MeshCount + B->BoneCount > A->MeshCount + A->BoneCount)
    {
        Survivor = B;
        Other = A;
    }
    // Moving head by head reverses the moved part: survivor m1, m2 and other m3, m4 give m4, m3,
    // m1, m2.
    while (MeshNode* Mesh = Other->FirstMesh)
    {
        Other->FirstMesh = Mesh->NextInGroup;
        Mesh->NextInGroup = Survivor->FirstMesh;
        Survivor->FirstMesh = Mesh;
        Mesh->Group = Survivor;
    }
    while (BoneNode* Bone = Other->FirstBone)
    {
        Other->FirstBone = Bone->NextInGroup;
        Bone->NextInGroup = Survivor->FirstBone;
        Survivor->FirstBone = Bone;
        Bone->Group = Survivor;
    }
    Survivor->MeshCount += Other->MeshCount;
    Survivor->BoneCount += Other->BoneCount;
    UnlinkGroup(Graph, Other);
    // Pointers to the absorbed group dangle from here on, and its settings and skeleton pointers
    // are not carried over. Callers should reread Group from a node after a merge.
    FreeRecord(Other);
}

BoneNode* FindRootBone(const ToolInterface& Tool, NodeGroup* Group)
{
    BoneNode* Root = nullptr;
    int32_t Smallest = 65536;
    for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        const int32_t Depth = Tool.GetBoneDepth(Tool.Context, Bone);
        // With depths 2, 0, 0 the third bone wins, as equality also replaces the choice. A bone
        // deeper than 65536 is never chosen.
        if (Depth <= Smallest)
        {
            Smallest = Depth;
            Root = Bone;
        }
    }
    return Root;
}

const char* GetGroupName(const ToolInterface& Tool, NodeGroup* Group, StringTable* Strings)
{
    BoneNode* Root = FindRootBone(Tool, Group);
    // A group holding only meshes has no root and so no name.
    return Root != nullptr ? Tool.GetBoneName(Tool.Context, Root, Strings) : nullptr;
}

} // namespace zarvel
