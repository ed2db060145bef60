// The tool node graph: its lists and walking orders, group merging, the root bone search,
// what it does when memory runs out, and the graph the test tool builds from its scenes.

#include "export/zarvel_tool_node_graph.h"

#include "export/test_tool/test_tool.h"
#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;
using testtool::Interface;
using testtool::TestScene;

// Ownership sits in a smart pointer because a failed ASSERT returns from the test body at once.
// The graph is still freed on that path, before TearDown counts the blocks, so an early exit does
// not also show up as a leak.
struct GraphDeleter
{
    void operator()(ToolNodeGraph* Graph) const { FreeToolNodeGraph(Graph); }
};
using GraphPointer = std::unique_ptr<ToolNodeGraph, GraphDeleter>;

// The check here is an EXPECT because gtest's ASSERT macros expand to a bare return, which a
// function returning a value cannot contain. Callers therefore repeat it as ASSERT_NE before they
// dereference the graph.
GraphPointer NewGraph()
{
    GraphPointer Graph(NewToolNodeGraph());
    EXPECT_NE(Graph.get(), nullptr);
    return Graph;
}

// Blocks the runtime's default allocator holds right now.
size_t LiveBlockCount()
{
    size_t Count = 0;
    // The sentinel anchors a circular list and is no block itself. The walk starts behind it and
    // ends on coming back to it, so an empty list counts as 0. Each call costs one step per live
    // block.
    const AllocationHeader* Sentinel = &GetLiveBlockSentinel();
    for (const AllocationHeader* At = Sentinel->Next; At != Sentinel; At = At->Next)
    {
        ++Count;
    }
    return Count;
}

// Every test must give back every block it took: the graph owns all its records and names.
class LeakCheckedTest : public ::testing::Test
{
protected:
    // The baseline is taken per test rather than assumed to be zero, so blocks that were live
    // before the test are not blamed on it.
    void SetUp() override { Baseline = LiveBlockCount(); }
    // TearDown runs after the test body has returned, when its local GraphPointers have already
    // released their graphs. A graph held in a fixture member instead would still be alive here
    // and be counted.
    void TearDown() override { EXPECT_EQ(LiveBlockCount(), Baseline) << "blocks the test left allocated"; }

    size_t Baseline = 0;
};

// A list's members head first. Stops one past Limit, so that a list that runs in a circle
// shows up as too long instead of hanging the test.
template <typename Node>
std::vector<Node*> ListOf(Node* First, Node* Node::*Next, size_t Limit = 100000)
{
    std::vector<Node*> Members;
    // The link to follow is a member pointer, so one template serves both the graph-wide and the
    // per-group chains. With Limit 2 the loop still runs at size 2 and stops at size 3: a result
    // longer than Limit tells a caller that the list is too long.
    for (Node* At = First; At != nullptr && Members.size() <= Limit; At = At->*Next)
    {
        Members.push_back(At);
    }
    return Members;
}

// The result comes from the links alone and ignores BoneCount, which is what lets the checks below
// compare the count with the list as two independent facts.
std::vector<BoneNode*> BonesOf(NodeGroup* Group)
{
    return ListOf(Group->FirstBone, &BoneNode::NextInGroup);
}

std::vector<MeshNode*> MeshesOf(NodeGroup* Group)
{
    return ListOf(Group->FirstMesh, &MeshNode::NextInGroup);
}

// The groups from the anchor along the Next links: the order of creation.
std::vector<NodeGroup*> GroupsForward(ToolNodeGraph* Graph, size_t Limit = 100000)
{
    std::vector<NodeGroup*> Groups;
    // The anchor is a NodeGroup stored inside the graph and is not a real group. The links never
    // hold null here, so the end test compares with the anchor's address; an empty graph has Next
    // equal to the anchor and yields nothing.
    for (NodeGroup* At = Graph->Groups.Next; At != &Graph->Groups && Groups.size() <= Limit; At = At->Next)
    {
        Groups.push_back(At);
    }
    return Groups;
}

// The groups in walking order, through the header's FirstGroup and NextGroup.
std::vector<NodeGroup*> GroupsWalked(ToolNodeGraph* Graph, size_t Limit = 100000)
{
    std::vector<NodeGroup*> Groups;
    // This walk ends on null, not on the anchor, since NextGroup hides the anchor from its
    // callers. Groups created as G1, G2, G3 come out as G3, G2, G1, the reverse of GroupsForward.
    for (NodeGroup* At = FirstGroup(Graph); At != nullptr && Groups.size() <= Limit; At = NextGroup(Graph, At))
    {
        Groups.push_back(At);
    }
    return Groups;
}

// Tests record nodes in the order they add them, while the graph's lists run the other way; this
// turns one order into the other for a direct comparison.
template <typename Node>
std::vector<Node*> Reversed(std::vector<Node*> Members)
{
    return std::vector<Node*>(Members.rbegin(), Members.rend());
}

// Everything observable about a graph's structure, to compare before and after an operation.
struct GraphState
{
    // The order is bones, meshes, materials, textures, animations, groups. Tests compare this
    // vector with literal lists, so a change of order here must be made there too.
    std::vector<int32_t> Counts;
    std::vector<BoneNode*> Bones;
    std::vector<MeshNode*> Meshes;
    std::vector<MaterialNode*> Materials;
    std::vector<TextureNode*> Textures;
    std::vector<AnimationNode*> Animations;
    std::vector<NodeGroup*> Groups;
    // GroupBones, GroupMeshes and GroupCounts run parallel to Groups: entry i of each belongs to
    // Groups[i].
    std::vector<std::vector<BoneNode*>> GroupBones;
    std::vector<std::vector<MeshNode*>> GroupMeshes;
    std::vector<std::pair<int32_t, int32_t>> GroupCounts;
    std::vector<NodeGroup*> Homes; // every bone's, then every mesh's Group, in graph order

    // The pointers are compared as addresses and are not followed, so two states are equal only if
    // the same nodes are linked in the same order with the same counts. Contents such as settings
    // or file names are outside the comparison.
    bool operator==(const GraphState&) const = default;
};

GraphState StateOf(ToolNodeGraph* Graph)
{
    GraphState State;
    // The stored counters are copied as they stand and not recomputed from the lists, so an
    // operation that changes a list but not its counter, or the reverse, still makes two states
    // differ.
    State.Counts = {Graph->BoneCount,     Graph->MeshCount,      Graph->MaterialCount,
                    Graph->TextureCount,  Graph->AnimationCount, Graph->GroupCount};
    State.Bones = ListOf(Graph->FirstBone, &BoneNode::NextInGraph);
    State.Meshes = ListOf(Graph->FirstMesh, &MeshNode::NextInGraph);
    State.Materials = ListOf(Graph->FirstMaterial, &MaterialNode::Next);
    State.Textures = ListOf(Graph->FirstTexture, &TextureNode::Next);
    State.Animations = ListOf(Graph->FirstAnimation, &AnimationNode::Next);
    State.Groups = GroupsForward(Graph);
    for (NodeGroup* Group : State.Groups)
    {
        State.GroupBones.push_back(BonesOf(Group));
        State.GroupMeshes.push_back(MeshesOf(Group));
        State.GroupCounts.emplace_back(Group->BoneCount, Group->MeshCount);
    }
    for (BoneNode* Bone : State.Bones)
    {
        // A node's own Group pointer is recorded apart from the group lists, because a merge has
        // to update both and could get one right and the other wrong.
        State.Homes.push_back(Bone->Group);
    }
    for (MeshNode* Mesh : State.Meshes)
    {
        State.Homes.push_back(Mesh->Group);
    }
    return State;
}

// Every node of one kind (bones or meshes) is on exactly one live group's list, that group is
// its Group, the group's count is its list's length, and the groups hold no other nodes.
template <typename Node>
void CheckMembership(ToolNodeGraph* Graph, const std::vector<NodeGroup*>& Groups, Node* ToolNodeGraph::*GraphFirst,
                     int32_t ToolNodeGraph::*GraphCount, Node* NodeGroup::*GroupFirst,
                     int32_t NodeGroup::*GroupCount, Node* Node::*NextInGroup, Node* Node::*NextInGraph)
{
    // The graph-wide list serves as the reference, and its length is checked against the stored
    // count before anything is measured by it.
    const std::vector<Node*> All = ListOf(Graph->*GraphFirst, NextInGraph);
    ASSERT_EQ(static_cast<int32_t>(All.size()), Graph->*GraphCount) << "graph list length";
    std::unordered_map<const Node*, const NodeGroup*> Home;
    for (NodeGroup* Group : Groups)
    {
        // No group can hold more nodes than the graph does, so All.size() is a tight limit: a
        // group list that loops back on itself stops one past it and fails the count check.
        const std::vector<Node*> Members = ListOf(Group->*GroupFirst, NextInGroup, All.size());
        ASSERT_EQ(static_cast<int32_t>(Members.size()), Group->*GroupCount) << "group list length";
        for (const Node* Member : Members)
        {
            // emplace reports false when the key is already present, so the same node met a second
            // time fails here, whether it came from another group or from a repeat within this
            // one.
            ASSERT_TRUE(Home.emplace(Member, Group).second) << "a node on two group lists, or twice on one";
            ASSERT_EQ(Member->Group, Group) << "a node's Group is not the group whose list holds it";
        }
    }
    for (const Node* Member : All)
    {
        ASSERT_EQ(Home.count(Member), 1u) << "a node on no group's list";
    }
    // The loop above showed that every graph node has a home, so the sizes can differ only by
    // foreign nodes. With 3 nodes on the graph list and 4 entries in Home, one group member is
    // missing from the graph list.
    ASSERT_EQ(Home.size(), All.size()) << "a group holds a node that is not on the graph list";
}

// What must hold after every operation, checked from the graph alone: the group list is
// circular with matching Prev and Next links and GroupCount entries, every bone and mesh is on
// exactly one group's list and the graph's, no live group is empty, and each count matches its list.
void CheckInvariants(ToolNodeGraph* Graph)
{
    // Since no live group may be empty, there can be at most as many groups as bones and meshes
    // together. With 2 bones and 1 mesh the limit is 3, and a walk that never gets back to the
    // anchor stops after 4 groups.
    const size_t Limit = static_cast<size_t>(Graph->BoneCount) + static_cast<size_t>(Graph->MeshCount);
    // The circular list: both directions agree, and every link has its partner.
    const std::vector<NodeGroup*> Forward = GroupsForward(Graph, Limit);
    ASSERT_EQ(static_cast<int32_t>(Forward.size()), Graph->GroupCount) << "GroupCount and the group list";
    // The anchor is not part of Forward, so its two links are checked separately. On an empty
    // graph both links point to the anchor itself and these checks hold as well.
    ASSERT_EQ(Graph->Groups.Next->Prev, &Graph->Groups);
    ASSERT_EQ(Graph->Groups.Prev->Next, &Graph->Groups);
    for (NodeGroup* Group : Forward)
    {
        ASSERT_EQ(Group->Next->Prev, Group);
        ASSERT_EQ(Group->Prev->Next, Group);
    }
    std::vector<NodeGroup*> Backward;
    for (NodeGroup* At = Graph->Groups.Prev; At != &Graph->Groups && Backward.size() <= Limit; At = At->Prev)
    {
        Backward.push_back(At);
    }
    // Matching partners alone are not enough for the callers: this compares the complete
    // sequences, so both directions must visit the same groups and close at the same anchor.
    ASSERT_EQ(Backward, Reversed(Forward)) << "the Prev links do not retrace the Next links";
    ASSERT_EQ(GroupsWalked(Graph, Limit), Backward) << "FirstGroup and NextGroup walk from the tail";

    // A failed ASSERT leaves just the function it is in. The wrapper passes the failure on, so the
    // checks after this one do not walk lists already known to be damaged.
    ASSERT_NO_FATAL_FAILURE(CheckMembership(Graph, Forward, &ToolNodeGraph::FirstBone, &ToolNodeGraph::BoneCount,
                                            &NodeGroup::FirstBone, &NodeGroup::BoneCount, &BoneNode::NextInGroup,
                                            &BoneNode::NextInGraph));
    ASSERT_NO_FATAL_FAILURE(CheckMembership(Graph, Forward, &ToolNodeGraph::FirstMesh, &ToolNodeGraph::MeshCount,
                                            &NodeGroup::FirstMesh, &NodeGroup::MeshCount, &MeshNode::NextInGroup,
                                            &MeshNode::NextInGraph));
    for (NodeGroup* Group : Forward)
    {
        // The sum is tested, not each count, because a group of meshes without bones is valid, and
        // so is one of bones without meshes.
        ASSERT_GT(Group->BoneCount + Group->MeshCount, 0) << "a live group without members";
    }

    // Materials, textures and animations belong to no group, so the length of their single list is
    // all there is to compare.
    ASSERT_EQ(static_cast<int32_t>(ListOf(Graph->FirstMaterial, &MaterialNode::Next).size()), Graph->MaterialCount);
    ASSERT_EQ(static_cast<int32_t>(ListOf(Graph->FirstTexture, &TextureNode::Next).size()), Graph->TextureCount);
    ASSERT_EQ(static_cast<int32_t>(ListOf(Graph->FirstAnimation, &AnimationNode::Next).size()),
              Graph->AnimationCount);
}

// ---------------------------------------------------------------------------------------
// Adding nodes: the lists and their walking orders.

class ToolNodeGraphLists : public LeakCheckedTest
{
};

TEST_F(ToolNodeGraphLists, NewGraphIsEmptyAndFreeingNullIsIgnored)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    EXPECT_EQ(StateOf(Graph.get()).Counts, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Graph->FirstBone, nullptr);
    EXPECT_EQ(Graph->FirstMesh, nullptr);
    EXPECT_EQ(Graph->FirstMaterial, nullptr);
    EXPECT_EQ(Graph->FirstTexture, nullptr);
    EXPECT_EQ(Graph->FirstAnimation, nullptr);
    // An empty circular list is an anchor linked to itself. AddBoneNode and AddMeshNode can then
    // insert at the tail without a special case for the first group.
    EXPECT_EQ(Graph->Groups.Next, &Graph->Groups);
    EXPECT_EQ(Graph->Groups.Prev, &Graph->Groups);
    EXPECT_EQ(FirstGroup(Graph.get()), nullptr);
    // The graph pointer cannot cover this case, since unique_ptr does not call its deleter for
    // null. The free function is therefore called directly.
    FreeToolNodeGraph(nullptr);
}

TEST_F(ToolNodeGraphLists, BoneAndMeshNodesStartAloneInANewEmptyGroup)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    BoneNode* Bone = AddBoneNode(Graph.get());
    MeshNode* Mesh = AddMeshNode(Graph.get());
    ASSERT_NE(Bone, nullptr);
    ASSERT_NE(Mesh, nullptr);

    // The fresh node must carry no index and no links to tool or runtime data. -1 is used for the
    // index because 0 would look like the first bone.
    EXPECT_EQ(Bone->BoneIndex, -1);
    EXPECT_EQ(Bone->Bone, nullptr);
    EXPECT_EQ(Bone->Settings, nullptr);
    EXPECT_EQ(Bone->AnimationSettings, nullptr);
    EXPECT_EQ(Bone->ToolBone, nullptr);
    EXPECT_EQ(Mesh->Mesh, nullptr);
    EXPECT_EQ(Mesh->Settings, nullptr);
    EXPECT_EQ(Mesh->ToolMesh, nullptr);
    // Neither node knows of the other yet, so each must have made its own group. Sharing one would
    // join a bone and a mesh that nothing has related; joining is left to MergeNodeGroups.
    ASSERT_NE(Bone->Group, Mesh->Group);
    for (NodeGroup* Group : {Bone->Group, Mesh->Group})
    {
        EXPECT_EQ(Group->Settings, nullptr);
        EXPECT_EQ(Group->AnimationSettings, nullptr);
        EXPECT_EQ(Group->Reserved, 0u);
        EXPECT_EQ(Group->Skeleton, nullptr);
    }
    EXPECT_EQ(BonesOf(Bone->Group), std::vector<BoneNode*>{Bone});
    EXPECT_TRUE(MeshesOf(Bone->Group).empty());
    EXPECT_EQ(MeshesOf(Mesh->Group), std::vector<MeshNode*>{Mesh});
    EXPECT_TRUE(BonesOf(Mesh->Group).empty());
    EXPECT_EQ(Graph->GroupCount, 2);
    // The invariants are checked while just the bone and the mesh exist. The nodes added below
    // must then leave GroupCount at 2.
    CheckInvariants(Graph.get());

    MaterialNode* Material = AddMaterialNode(Graph.get());
    AnimationNode* Animation = AddAnimationNode(Graph.get());
    ASSERT_NE(Material, nullptr);
    ASSERT_NE(Animation, nullptr);
    EXPECT_EQ(Material->Settings, nullptr);
    EXPECT_EQ(Material->Material, nullptr);
    EXPECT_EQ(Material->ToolMaterial, nullptr);
    EXPECT_EQ(Animation->Settings, nullptr);
    EXPECT_EQ(Animation->ToolAnimation, nullptr);
    EXPECT_EQ(Graph->GroupCount, 2) << "only bones and meshes make groups";
}

TEST_F(ToolNodeGraphLists, GraphListsWalkLatestAddedFirst)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    std::vector<BoneNode*> Bones;
    std::vector<MeshNode*> Meshes;
    std::vector<MaterialNode*> Materials;
    std::vector<TextureNode*> Textures;
    std::vector<AnimationNode*> Animations;
    // Interleaved, so that one kind's list cannot borrow another's order.
    for (int Round = 0; Round < 3; ++Round)
    {
        Bones.push_back(AddBoneNode(Graph.get()));
        // All three textures get the same name on purpose: each call must still give a new node,
        // since names do not identify textures in the graph.
        Textures.push_back(AddTextureNode(Graph.get(), "t.png"));
        Meshes.push_back(AddMeshNode(Graph.get()));
        Animations.push_back(AddAnimationNode(Graph.get()));
        Materials.push_back(AddMaterialNode(Graph.get()));
    }
    EXPECT_EQ(ListOf(Graph->FirstBone, &BoneNode::NextInGraph), Reversed(Bones));
    EXPECT_EQ(ListOf(Graph->FirstMesh, &MeshNode::NextInGraph), Reversed(Meshes));
    EXPECT_EQ(ListOf(Graph->FirstMaterial, &MaterialNode::Next), Reversed(Materials));
    EXPECT_EQ(ListOf(Graph->FirstTexture, &TextureNode::Next), Reversed(Textures));
    EXPECT_EQ(ListOf(Graph->FirstAnimation, &AnimationNode::Next), Reversed(Animations));
    // Three rounds give 3 nodes of each kind. The last number is 6 because each of the 3 bones and
    // 3 meshes started its own group and nothing merged them.
    EXPECT_EQ(StateOf(Graph.get()).Counts, (std::vector<int32_t>{3, 3, 3, 3, 3, 6}));
    CheckInvariants(Graph.get());
}

TEST_F(ToolNodeGraphLists, GroupsWalkLatestCreatedFirst)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    BoneNode* First = AddBoneNode(Graph.get());
    MeshNode* Second = AddMeshNode(Graph.get());
    BoneNode* Third = AddBoneNode(Graph.get());
    // A mesh stands between the two bones to show that both kinds share one group list in creation
    // order, rather than bone groups and mesh groups being kept apart.
    const std::vector<NodeGroup*> Created = {First->Group, Second->Group, Third->Group};
    EXPECT_EQ(GroupsForward(Graph.get()), Created) << "new groups go in at the tail";
    EXPECT_EQ(GroupsWalked(Graph.get()), Reversed(Created));
    // The first group created lies right behind the anchor, so it is the last one a walk from the
    // tail reaches, and the step after it has to turn the anchor into null.
    EXPECT_EQ(NextGroup(Graph.get(), First->Group), nullptr) << "the walk ends at the anchor";
    CheckInvariants(Graph.get());
}

TEST_F(ToolNodeGraphLists, TextureFileNameIsAPrivateCopyAndNullStaysNull)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    TextureNode* Unnamed = AddTextureNode(Graph.get(), nullptr);
    ASSERT_NE(Unnamed, nullptr);
    // Null and the empty string must stay distinguishable, since a null FileName is how a texture
    // without a file is told from one whose name is empty.
    EXPECT_EQ(Unnamed->FileName, nullptr);
    EXPECT_EQ(Unnamed->Texture, nullptr);
    EXPECT_EQ(Unnamed->Settings, nullptr);
    EXPECT_EQ(Unnamed->ToolTexture, nullptr);

    TextureNode* Empty = AddTextureNode(Graph.get(), "");
    ASSERT_NE(Empty, nullptr);
    ASSERT_NE(Empty->FileName, nullptr) << "an empty name is a name";
    EXPECT_STREQ(Empty->FileName, "");

    char Source[] = "textures/skin.png";
    TextureNode* Named = AddTextureNode(Graph.get(), Source);
    ASSERT_NE(Named, nullptr);
    ASSERT_NE(Named->FileName, nullptr);
    // Equal text is not enough; the addresses must differ, or the node would still be reading the
    // caller's buffer.
    EXPECT_NE(Named->FileName, Source);
    EXPECT_STREQ(Named->FileName, "textures/skin.png");
    // The array holds 17 characters and a terminator. Overwriting sizeof - 1 bytes leaves the
    // terminator, so a node that had kept the caller's pointer would read a well-formed string of
    // x's and fail the comparison cleanly instead of running past the end.
    std::memset(Source, 'x', sizeof(Source) - 1);
    EXPECT_STREQ(Named->FileName, "textures/skin.png") << "the caller's buffer may change afterwards";
    // Freeing the graph frees the copies; the fixture sees any that stay behind.
}

// ---------------------------------------------------------------------------------------
// Merging groups.

class ToolNodeGraphMerge : public LeakCheckedTest
{
};

TEST_F(ToolNodeGraphMerge, EqualSizesKeepTheFirstGroupInItsPlace)
{
    struct Case
    {
        const char* Name;
        // Age and argument position are varied independently: on a tie the argument decides who
        // survives, and the group's age must not.
        bool FirstIsA; // whether the earlier-created group is passed as A
    };
    for (const Case& Each : {Case{"earlier group as A", true}, Case{"later group as A", false}})
    {
        SCOPED_TRACE(Each.Name);
        GraphPointer Graph = NewGraph();
        ASSERT_NE(Graph.get(), nullptr);
        BoneNode* Early = AddBoneNode(Graph.get());
        MeshNode* Between = AddMeshNode(Graph.get());
        BoneNode* Late = AddBoneNode(Graph.get());
        NodeGroup* A = Each.FirstIsA ? Early->Group : Late->Group;
        NodeGroup* B = Each.FirstIsA ? Late->Group : Early->Group;
        // This address is taken before the merge. The middle group takes no part in it and serves
        // as a fixed mark to tell whether the survivor stands before or behind it.
        NodeGroup* Middle = Between->Group;

        // Both groups have one member, a tie, so A survives and B is freed. From here on B is a
        // dangling pointer and must not be read.
        MergeNodeGroups(Graph.get(), A, B);
        // Asserted first: the test must not read a group that a faulty merge freed.
        ASSERT_EQ(Early->Group, A);
        ASSERT_EQ(Late->Group, A);
        EXPECT_EQ(A->BoneCount, 2);
        EXPECT_EQ(Graph->GroupCount, 2);
        // The survivor stays where it was created. If Early's group is A the list reads A, Middle;
        // if Late's group is A it reads Middle, A. A merge that moved the survivor to the other's
        // place would swap these two results.
        const std::vector<NodeGroup*> Expected =
            Each.FirstIsA ? std::vector<NodeGroup*>{A, Middle} : std::vector<NodeGroup*>{Middle, A};
        EXPECT_EQ(GroupsForward(Graph.get()), Expected) << "the survivor keeps its place";
        CheckInvariants(Graph.get());
    }
}

TEST_F(ToolNodeGraphMerge, LargerGroupSurvivesAsAOrAsBAndKeepsItsPlace)
{
    struct Case
    {
        const char* Name;
        bool LargerIsA;
    };
    for (const Case& Each : {Case{"larger as A", true}, Case{"larger as B", false}})
    {
        SCOPED_TRACE(Each.Name);
        GraphPointer Graph = NewGraph();
        ASSERT_NE(Graph.get(), nullptr);
        BoneNode* Big1 = AddBoneNode(Graph.get());
        MeshNode* Big2 = AddMeshNode(Graph.get());
        BoneNode* Between = AddBoneNode(Graph.get());
        BoneNode* Small = AddBoneNode(Graph.get());
        NodeGroup* Big = Big1->Group;
        // This tie keeps Big, which now has 2 members, a bone and a mesh. Mixing the kinds shows
        // that size means both counts together: by bones alone the next merge would be 1 against
        // 1.
        MergeNodeGroups(Graph.get(), Big, Big2->Group);
        ASSERT_EQ(Big2->Group, Big);
        ASSERT_EQ(Big->BoneCount + Big->MeshCount, 2);

        // The small group was created last, the big one first: a survivor that moved to the
        // tail or took the other's place would change the walking order.
        if (Each.LargerIsA)
        {
            MergeNodeGroups(Graph.get(), Big, Small->Group);
        }
        else
        {
            // Here A has 1 member and B has 2, so the rule that A wins a tie does not apply and B
            // must survive although it is the second argument.
            MergeNodeGroups(Graph.get(), Small->Group, Big);
        }
        ASSERT_EQ(Small->Group, Big);
        EXPECT_EQ(Big->BoneCount, 2);
        EXPECT_EQ(Big->MeshCount, 1);
        // Big was created before Between, so it must still come first. Had the survivor taken the
        // small group's place at the tail, the order would be Between, Big.
        EXPECT_EQ(GroupsForward(Graph.get()), (std::vector<NodeGroup*>{Big, Between->Group}));
        EXPECT_EQ(GroupsWalked(Graph.get()), (std::vector<NodeGroup*>{Between->Group, Big}));
        CheckInvariants(Graph.get());
    }
}

TEST_F(ToolNodeGraphMerge, MergingAGroupWithItselfChangesNothing)
{
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    BoneNode* Bone = AddBoneNode(Graph.get());
    MeshNode* Mesh = AddMeshNode(Graph.get());
    BoneNode* Alone = AddBoneNode(Graph.get());
    MergeNodeGroups(Graph.get(), Bone->Group, Mesh->Group);
    // Both readings are taken after the preparing merge, which itself frees a group, so that any
    // difference later comes from the self-merges alone.
    const size_t Blocks = LiveBlockCount();
    const GraphState Before = StateOf(Graph.get());

    // A merge that treated its arguments as two groups would move the members onto their own list
    // and then free the group that holds them. A group of two and a group of one are both tried.
    MergeNodeGroups(Graph.get(), Bone->Group, Bone->Group);
    MergeNodeGroups(Graph.get(), Alone->Group, Alone->Group);
    EXPECT_TRUE(StateOf(Graph.get()) == Before);
    EXPECT_EQ(LiveBlockCount(), Blocks) << "no group freed";
    CheckInvariants(Graph.get());
}

TEST_F(ToolNodeGraphMerge, MovesTheOthersMeshesThenBonesOneByOneFromTheirHeads)
{
    for (const bool SurvivorIsB : {false, true})
    {
        SCOPED_TRACE(SurvivorIsB ? "survivor passed as B" : "survivor passed as A (tie)");
        GraphPointer Graph = NewGraph();
        ASSERT_NE(Graph.get(), nullptr);
        // The group that will move: bones [Q, P], meshes [N, M].
        BoneNode* P = AddBoneNode(Graph.get());
        // P and Q, then M and N, are added before any merging, so each starts in its own group and
        // the merges below decide the order of the lists by themselves.
        BoneNode* Q = AddBoneNode(Graph.get());
        MeshNode* M = AddMeshNode(Graph.get());
        MeshNode* N = AddMeshNode(Graph.get());
        // Each merge names the groups through the nodes, so a faulty merge that frees the wrong
        // group fails the assertions below instead of handing a freed group to the next one.
        MergeNodeGroups(Graph.get(), P->Group, Q->Group);
        MergeNodeGroups(Graph.get(), P->Group, M->Group);
        MergeNodeGroups(Graph.get(), P->Group, N->Group);
        ASSERT_EQ(GroupsForward(Graph.get(), 1), std::vector<NodeGroup*>{P->Group});
        NodeGroup* Moving = P->Group;
        // P's group starts as [P]; merging in Q pushes it onto the head and gives [Q, P]. The
        // meshes grow the same way: M first, then N in front of it.
        ASSERT_EQ(BonesOf(Moving), (std::vector<BoneNode*>{Q, P}));
        ASSERT_EQ(MeshesOf(Moving), (std::vector<MeshNode*>{N, M}));

        // The survivor: bones [T, S, R] (and V in front when it must be the larger), mesh [U].
        BoneNode* R = AddBoneNode(Graph.get());
        BoneNode* S = AddBoneNode(Graph.get());
        MeshNode* U = AddMeshNode(Graph.get());
        BoneNode* T = AddBoneNode(Graph.get());
        MergeNodeGroups(Graph.get(), R->Group, S->Group);
        MergeNodeGroups(Graph.get(), R->Group, U->Group);
        MergeNodeGroups(Graph.get(), R->Group, T->Group);
        std::vector<BoneNode*> SurvivorBones = {T, S, R};
        // Both groups have 4 members at this point. Passed as A, the survivor wins that tie.
        // Passed as B it needs a strict majority, so V raises it to 5 against 4.
        if (SurvivorIsB)
        {
            BoneNode* V = AddBoneNode(Graph.get());
            MergeNodeGroups(Graph.get(), R->Group, V->Group);
            SurvivorBones.insert(SurvivorBones.begin(), V);
        }
        // The limit of 2 is the number of groups expected, so a list left longer or circular by a
        // faulty merge stops after three entries instead of running on.
        ASSERT_EQ(GroupsForward(Graph.get(), 2), (std::vector<NodeGroup*>{Moving, R->Group}));
        NodeGroup* Survivor = R->Group;
        ASSERT_EQ(BonesOf(Survivor), SurvivorBones);
        ASSERT_EQ(MeshesOf(Survivor), std::vector<MeshNode*>{U});

        // This is measured after all nodes and earlier merges, so the single block that goes
        // missing below can be put down to the final merge.
        const size_t Blocks = LiveBlockCount();
        if (SurvivorIsB)
        {
            MergeNodeGroups(Graph.get(), Moving, Survivor);
        }
        else
        {
            MergeNodeGroups(Graph.get(), Survivor, Moving);
        }
        ASSERT_EQ(GroupsForward(Graph.get(), 2), std::vector<NodeGroup*>{Survivor});
        // N goes to the head first, then M in front of it; likewise Q, then P.
        EXPECT_EQ(MeshesOf(Survivor), (std::vector<MeshNode*>{M, N, U}));
        std::vector<BoneNode*> ExpectedBones = {P, Q};
        // Taking [Q, P] from its head and pushing each onto the survivor's head reverses it: Q
        // gives [Q, T, S, R], then P gives [P, Q, T, S, R]. The survivor's own bones keep their
        // order behind them.
        ExpectedBones.insert(ExpectedBones.end(), SurvivorBones.begin(), SurvivorBones.end());
        EXPECT_EQ(BonesOf(Survivor), ExpectedBones);
        EXPECT_EQ(Survivor->MeshCount, 3);
        EXPECT_EQ(Survivor->BoneCount, static_cast<int32_t>(ExpectedBones.size()));
        EXPECT_EQ(Graph->GroupCount, 1);
        // Exactly one block goes: the emptied group's record. The nodes are relinked, not copied,
        // so none of them is allocated or freed by a merge.
        EXPECT_EQ(LiveBlockCount(), Blocks - 1) << "the other group is freed";
        CheckInvariants(Graph.get());
    }
}

// ---------------------------------------------------------------------------------------
// Random sequences of every operation, against a model: a new node goes to the head of its
// list and a new bone or mesh into a new group at the list's end; a merge keeps the group with
// more members (A on a tie) and pushes the other's members one by one onto the head of its lists.

// The graph as the model expects it: lists in walking order (head first), groups in the
// order of the circular list from the anchor.
struct ModelGroup
{
    // The address identifies the group and is compared, not followed. The lists are deques because
    // a merge pushes at the front.
    NodeGroup* Group;
    std::deque<BoneNode*> Bones;
    std::deque<MeshNode*> Meshes;
};

// The model takes node and group addresses from the graph but keeps its own lists and orders. It
// can therefore disagree with the graph, which is the point of comparing them after each step.
struct GraphModel
{
    std::deque<BoneNode*> Bones;
    std::deque<MeshNode*> Meshes;
    std::deque<MaterialNode*> Materials;
    std::deque<AnimationNode*> Animations;
    // The name is kept beside the node because it has to be compared later. An empty optional
    // stands for a null FileName and so stays distinct from an empty string.
    std::deque<std::pair<TextureNode*, std::optional<std::string>>> Textures;
    std::vector<ModelGroup> Groups;
    // Depth depends on the tool records' parents and not on groups, so an entry is written once
    // when the bone is added and stays right through every merge.
    std::unordered_map<const BoneNode*, int32_t> Depths; // of each bone's tool record

    size_t IndexOf(const NodeGroup* Group) const
    {
        for (size_t Index = 0; Index < Groups.size(); ++Index)
        {
            if (Groups[Index].Group == Group)
            {
                return Index;
            }
        }
        // ADD_FAILURE marks the test as failed without returning, which a function with a result
        // needs. The 0 that follows just lets the caller go on, and it can do that only while
        // Groups has at least one entry.
        ADD_FAILURE() << "a group the model does not know";
        return 0;
    }

    void Merge(const NodeGroup* A, const NodeGroup* B)
    {
        // Without this return, the loops below would push onto the deque they are iterating, which
        // invalidates its iterators, and the erase would then drop the group altogether.
        if (A == B)
        {
            return;
        }
        const size_t IndexA = IndexOf(A);
        const size_t IndexB = IndexOf(B);
        const auto SizeOf = [this](size_t Index) { return Groups[Index].Bones.size() + Groups[Index].Meshes.size(); };
        // The strict comparison is the tie rule: sizes 2 and 2 keep A, while 2 and 3 keep B.
        const bool KeepB = SizeOf(IndexB) > SizeOf(IndexA);
        ModelGroup& Survivor = Groups[KeepB ? IndexB : IndexA];
        const size_t OtherIndex = KeepB ? IndexA : IndexB;
        for (MeshNode* Mesh : Groups[OtherIndex].Meshes)
        {
            // Reading from the head and pushing to the front reverses the moved members: [N, M]
            // onto [U] becomes [N, U], then [M, N, U].
            Survivor.Meshes.push_front(Mesh);
        }
        for (BoneNode* Bone : Groups[OtherIndex].Bones)
        {
            Survivor.Bones.push_front(Bone);
        }
        // The erase comes last because it shifts the later entries, after which the Survivor
        // reference and both indices may name a different group. The groups that remain keep their
        // relative order, as in the graph.
        Groups.erase(Groups.begin() + static_cast<std::ptrdiff_t>(OtherIndex));
    }
};

template <typename Node>
std::vector<Node*> Listed(const std::deque<Node*>& Members)
{
    return std::vector<Node*>(Members.begin(), Members.end());
}

// This function reads the graph through its links, and the root through the tool, and compares
// each with the model. It relies on CheckInvariants having run before it, since its own walks use
// the large default limit.
void CheckMatchesModel(ToolNodeGraph* Graph, const ToolInterface& Tool, const GraphModel& Model)
{
    ASSERT_EQ(ListOf(Graph->FirstBone, &BoneNode::NextInGraph), Listed(Model.Bones));
    ASSERT_EQ(ListOf(Graph->FirstMesh, &MeshNode::NextInGraph), Listed(Model.Meshes));
    ASSERT_EQ(ListOf(Graph->FirstMaterial, &MaterialNode::Next), Listed(Model.Materials));
    ASSERT_EQ(ListOf(Graph->FirstAnimation, &AnimationNode::Next), Listed(Model.Animations));
    const std::vector<TextureNode*> Textures = ListOf(Graph->FirstTexture, &TextureNode::Next);
    // The sizes must agree first, because the loop indexes the model with positions from the
    // graph's list.
    ASSERT_EQ(Textures.size(), Model.Textures.size());
    for (size_t Index = 0; Index < Textures.size(); ++Index)
    {
        ASSERT_EQ(Textures[Index], Model.Textures[Index].first);
        const std::optional<std::string>& Name = Model.Textures[Index].second;
        if (Name.has_value())
        {
            ASSERT_NE(Textures[Index]->FileName, nullptr);
            ASSERT_EQ(std::string(Textures[Index]->FileName), *Name);
        }
        else
        {
            ASSERT_EQ(Textures[Index]->FileName, nullptr);
        }
    }

    const std::vector<NodeGroup*> Groups = GroupsForward(Graph);
    ASSERT_EQ(Groups.size(), Model.Groups.size());
    for (size_t Index = 0; Index < Groups.size(); ++Index)
    {
        const ModelGroup& Expected = Model.Groups[Index];
        ASSERT_EQ(Groups[Index], Expected.Group) << "group " << Index << " on the list";
        ASSERT_EQ(BonesOf(Groups[Index]), Listed(Expected.Bones)) << "bones of group " << Index;
        ASSERT_EQ(MeshesOf(Groups[Index]), Listed(Expected.Meshes)) << "meshes of group " << Index;

        // The root: the last bone on the list among those of the smallest depth.
        BoneNode* Root = nullptr;
        // The search under test starts from a lower bound than this. The difference cannot show
        // here: a sequence has 600 steps and adds at most one bone in each, so depths stay below
        // 600.
        int32_t Smallest = INT32_MAX;
        for (BoneNode* Bone : Expected.Bones)
        {
            const int32_t Depth = Model.Depths.at(Bone);
            // Accepting equal depths makes the later bone replace the earlier. For depths 1, 0, 0,
            // 2 along the list, the first 0 is taken, the second replaces it and the 2 is
            // rejected, so the third bone is the root.
            if (Depth <= Smallest)
            {
                Smallest = Depth;
                Root = Bone;
            }
        }
        ASSERT_EQ(FindRootBone(Tool, Groups[Index]), Root) << "root of group " << Index;
        const char* Name = GetGroupName(Tool, Groups[Index], nullptr);
        // ASSERT_EQ on two char pointers compares addresses, not text. The name must therefore be
        // the root's own record string, handed through without a copy; a group without bones
        // expects null.
        ASSERT_EQ(Name, Root != nullptr ? testtool::RecordOf(Root).Name.c_str() : nullptr);
    }
}

class ToolNodeGraphRandomised : public LeakCheckedTest
{
};

TEST_F(ToolNodeGraphRandomised, EveryStepKeepsTheInvariantsAndMatchesTheModel)
{
    struct Sequence
    {
        uint32_t Seed;
        // A step chosen for merging while there are no groups yet adds a node instead, so the real
        // share can be slightly lower at the start of a sequence.
        uint32_t MergePercent; // of the steps; the rest add nodes
    };
    const Sequence Sequences[] = {{1, 35}, {2, 10}, {77, 60}, {20240607, 45}, {3141592653u, 80}};
    constexpr int Steps = 600;

    for (const Sequence& Each : Sequences)
    {
        SCOPED_TRACE("seed " + std::to_string(Each.Seed));
        // Raw generator output only: the distributions are not the same in every library.
        std::mt19937 Random(Each.Seed);
        // Bound must not be zero, since the remainder would be undefined; callers pass a constant
        // or the size of a container they have found non-empty. The slight unevenness of a
        // remainder does not matter for choosing test steps.
        const auto Below = [&Random](size_t Bound) { return static_cast<size_t>(Random() % Bound); };

        // Every bone gets a tool record with a random parent among the earlier bones, so the
        // root search has depths to compare. Reserved, so the records never move.
        TestScene Scene;
        // Nodes keep addresses into this vector. A step adds at most one bone, so a capacity of
        // Steps is enough to rule out a reallocation that would leave those addresses dangling.
        Scene.Bones.reserve(Steps);
        GraphPointer Graph = NewGraph();
        ASSERT_NE(Graph.get(), nullptr);
        GraphModel Model;
        int Merges = 0, SelfMerges = 0, MergesWithBSurviving = 0;

        for (int Step = 0; Step < Steps; ++Step)
        {
            SCOPED_TRACE("step " + std::to_string(Step));
            const size_t Roll = Below(100);
            if (Roll < Each.MergePercent && !Model.Groups.empty())
            {
                NodeGroup* A = Model.Groups[Below(Model.Groups.size())].Group;
                // One merge in eight is made a self-merge on purpose, because with many groups the
                // random choice would seldom hit the same one twice. It can still do so by chance,
                // and the counter below includes those.
                NodeGroup* B = Below(8) == 0 ? A : Model.Groups[Below(Model.Groups.size())].Group;
                ++Merges;
                SelfMerges += A == B;
                // This reads the counts of both groups, so it has to come before the real merge,
                // which frees one of them. A bool adds 0 or 1 to the counter.
                MergesWithBSurviving += B->BoneCount + B->MeshCount > A->BoneCount + A->MeshCount;
                // The model can go first because it treats A and B as addresses and does not look
                // into the groups. It predicts the result from its own lists.
                Model.Merge(A, B);
                MergeNodeGroups(Graph.get(), A, B);
            }
            else
            {
                // Of the eight values, three add a bone, two a mesh, and one each a material, a
                // texture and an animation. Bones and meshes dominate because they alone create
                // groups to merge.
                switch (Below(8))
                {
                case 0:
                case 1:
                case 2:
                {
                    BoneNode* Bone = AddBoneNode(Graph.get());
                    ASSERT_NE(Bone, nullptr);
                    testtool::TestBone Record;
                    Record.Name = "bone " + std::to_string(Step);
                    int32_t Depth = 0;
                    // The first bone has no possible parent and stays a root. Later ones get a
                    // parent two times out of three, which leaves enough roots for ties at depth
                    // 0.
                    if (!Scene.Bones.empty() && Below(3) != 0)
                    {
                        Record.Parent = static_cast<int>(Below(Scene.Bones.size()));
                        // The parent is drawn from records already stored, so its depth is known
                        // and no cycle can arise. A child of a bone at depth 4 gets depth 5.
                        Depth = Model.Depths.at(Scene.Bones[static_cast<size_t>(Record.Parent)].Node) + 1;
                    }
                    // The node is set before push_back because the vector stores a copy; a later
                    // write to the local Record would not reach the scene. ToolBone, in turn, must
                    // point to the stored copy and not to the local one.
                    Record.Node = Bone;
                    Scene.Bones.push_back(Record);
                    Bone->ToolBone = &Scene.Bones.back();
                    Model.Depths[Bone] = Depth;
                    Model.Bones.push_front(Bone);
                    // The new group goes to the end of the model's list, matching insertion at the
                    // tail of the circular list, while the node itself went to the front of the
                    // graph-wide list one line earlier.
                    Model.Groups.push_back({Bone->Group, {Bone}, {}});
                    break;
                }
                case 3:
                case 4:
                {
                    MeshNode* Mesh = AddMeshNode(Graph.get());
                    ASSERT_NE(Mesh, nullptr);
                    Model.Meshes.push_front(Mesh);
                    Model.Groups.push_back({Mesh->Group, {}, {Mesh}});
                    break;
                }
                case 5:
                {
                    MaterialNode* Material = AddMaterialNode(Graph.get());
                    ASSERT_NE(Material, nullptr);
                    Model.Materials.push_front(Material);
                    break;
                }
                case 6:
                {
                    std::optional<std::string> Name;
                    if (Below(3) != 0)
                    {
                        Name = "texture " + std::to_string(Step) + ".png";
                    }
                    TextureNode* Texture = AddTextureNode(Graph.get(), Name ? Name->c_str() : nullptr);
                    ASSERT_NE(Texture, nullptr);
                    if (Name)
                    {
                        // The local string dies at the end of this case. Sharing its buffer would
                        // leave the node with a dangling name, which later steps would read in the
                        // model comparison.
                        ASSERT_NE(Texture->FileName, Name->c_str());
                    }
                    Model.Textures.emplace_front(Texture, Name);
                    break;
                }
                default:
                {
                    AnimationNode* Animation = AddAnimationNode(Graph.get());
                    ASSERT_NE(Animation, nullptr);
                    Model.Animations.push_front(Animation);
                    break;
                }
                }
            }
            // The invariants come first: they use tight limits and stop the test on a broken link
            // before the model comparison walks the same lists. Checking after each step names the
            // step that did the damage.
            ASSERT_NO_FATAL_FAILURE(CheckInvariants(Graph.get()));
            ASSERT_NO_FATAL_FAILURE(CheckMatchesModel(Graph.get(), Interface(Scene), Model));
        }
        // The sequence must have reached the cases it is meant for.
        EXPECT_GT(SelfMerges, 0);
        EXPECT_GT(MergesWithBSurviving, 0);
        // What remains are merges of two different groups in which A survived, by size or by a
        // tie. With the two checks above, each outcome of a merge has occurred at least once in
        // every sequence.
        EXPECT_GT(Merges - SelfMerges - MergesWithBSurviving, 0);
    }
}

// ---------------------------------------------------------------------------------------
// The root bone and the group's name, asked of the test tool.

class ToolNodeGraphRootBone : public LeakCheckedTest
{
};

// A scene of bones with the given parents.
TestScene BonesWithParents(const std::vector<int>& Parents)
{
    TestScene Scene;
    for (size_t Index = 0; Index < Parents.size(); ++Index)
    {
        testtool::TestBone Bone;
        Bone.Name = "bone " + std::to_string(Index);
        // A parent is an index into the same vector, and -1 marks a root. The nodes are not linked
        // yet, so returning the scene by value leaves no pointer to an old record.
        Bone.Parent = Parents[Index];
        Scene.Bones.push_back(Bone);
    }
    return Scene;
}

// A group record holding nodes for the given bones of Scene, in this list order; enough for
// the queries that only read a group.
struct HandMadeGroup
{
    // Each node holds the address of this member, so the object must stay where it was built: a
    // copy's nodes would still name the original's group. The braces zero the fields that the
    // constructor does not set.
    NodeGroup Group{};
    std::vector<BoneNode> Nodes;

    // The node vector gets its full size at once, since the nodes point to one another and growth
    // would move them. Order may name any subset of the scene's bones, which allows a group whose
    // shallowest bone is not a root.
    HandMadeGroup(TestScene& Scene, const std::vector<int>& Order) : Nodes(Order.size())
    {
        for (size_t Index = 0; Index < Order.size(); ++Index)
        {
            testtool::TestBone& Record = Scene.Bones[static_cast<size_t>(Order[Index])];
            Nodes[Index].ToolBone = &Record;
            Nodes[Index].Group = &Group;
            Nodes[Index].NextInGroup = Index + 1 < Order.size() ? &Nodes[Index + 1] : nullptr;
            // The record is pointed at this group's node, replacing whatever it named before. If
            // two such groups share a bone, the record follows the one built last.
            Record.Node = &Nodes[Index];
        }
        Group.FirstBone = Nodes.empty() ? nullptr : &Nodes[0];
        Group.BoneCount = static_cast<int32_t>(Nodes.size());
    }
};

TEST_F(ToolNodeGraphRootBone, FewestAncestorsWinsAndTheLastVisitedAmongEquals)
{
    struct Case
    {
        const char* Name;
        std::vector<int> Parents;
        std::vector<int> Order; // the group's bone list, head first
        int Root;
    };
    // Take the fourth case: the depths are 0, 0, 1, 1 and the list is bones 0, 2, 1, 3. Bone 0 is
    // taken, 2 is deeper, 1 ties with 0 and replaces it, 3 is deeper, so the root is 1.
    const Case Cases[] = {
        {"root in the middle of the list", {-1, 0, 1}, {2, 0, 1}, 0},
        {"a deeper bone after the shallowest", {-1, 0, 1}, {1, 2}, 1},
        {"a deeper bone before the shallowest", {-1, 0, 1}, {2, 1}, 1},
        {"two roots: the later on the list", {-1, -1, 0, 1}, {0, 2, 1, 3}, 1},
        {"two of depth one, no root in the group", {-1, 0, 0}, {1, 2}, 2},
        {"a single bone", {-1}, {0}, 0},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        TestScene Scene = BonesWithParents(Each.Parents);
        HandMadeGroup Made(Scene, Each.Order);
        // The node can be looked up only after Made exists, because its constructor is what fills
        // in Record.Node.
        BoneNode* Expected = Scene.Bones[static_cast<size_t>(Each.Root)].Node;
        EXPECT_EQ(FindRootBone(Interface(Scene), &Made.Group), Expected);
        // The name comes from the tool's GetBoneName: the record's own text.
        EXPECT_EQ(GetGroupName(Interface(Scene), &Made.Group, nullptr),
                  Scene.Bones[static_cast<size_t>(Each.Root)].Name.c_str());
    }
}

TEST_F(ToolNodeGraphRootBone, ThreeRootsInOneGroupGiveTheLastOnTheGroupList)
{
    TestScene Scene = BonesWithParents({-1, -1, -1});
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    // Iterating by reference matters: ToolBone stores the address of the scene's record, and a
    // loop copy would be gone after each pass.
    for (testtool::TestBone& Record : Scene.Bones)
    {
        Record.Node = AddBoneNode(Graph.get());
        ASSERT_NE(Record.Node, nullptr);
        Record.Node->ToolBone = &Record;
    }
    BoneNode* X = Scene.Bones[0].Node;
    BoneNode* Y = Scene.Bones[1].Node;
    BoneNode* Z = Scene.Bones[2].Node;
    MergeNodeGroups(Graph.get(), X->Group, Y->Group);
    MergeNodeGroups(Graph.get(), X->Group, Z->Group);
    // All three depths are 0, so list order alone decides. Merging pushed Y and then Z in front of
    // X, which leaves X last on the list, and the last among equals wins although X was created
    // first.
    ASSERT_EQ(BonesOf(X->Group), (std::vector<BoneNode*>{Z, Y, X}));
    EXPECT_EQ(FindRootBone(Interface(Scene), X->Group), X);
    EXPECT_STREQ(GetGroupName(Interface(Scene), X->Group, nullptr), "bone 0");
}

TEST_F(ToolNodeGraphRootBone, DepthsAboveTheStartingBoundAreNeverChosen)
{
    // The search starts from a smallest depth of 65536 and keeps depths up to and including
    // it, so a bone of depth 65536 can be a root and one of 65537 cannot.
    std::vector<int> Parents(65538);
    for (size_t Index = 0; Index < Parents.size(); ++Index)
    {
        // Each bone hangs from the one before it, and bone 0 gets parent -1. In this single chain
        // a bone's index is also its depth, so bones 65536 and 65537 lie exactly at the bound and
        // one past it.
        Parents[Index] = static_cast<int>(Index) - 1;
    }
    TestScene Scene = BonesWithParents(Parents);
    const ToolInterface Tool = Interface(Scene);
    // The tool must really report 65537. Otherwise the null result below might come from a depth
    // cut short in the tool rather than from the bound in the search.
    ASSERT_EQ(Tool.GetBoneDepth(Tool.Context, HandMadeGroup(Scene, {65537}).Nodes.data()), 65537);

    HandMadeGroup AtBound(Scene, {65536});
    EXPECT_EQ(FindRootBone(Interface(Scene), &AtBound.Group), &AtBound.Nodes[0]);
    HandMadeGroup BeyondBound(Scene, {65537});
    // The group does hold a bone, yet the result is null. Callers of FindRootBone therefore cannot
    // take a non-zero BoneCount as proof that there is a root.
    EXPECT_EQ(FindRootBone(Interface(Scene), &BeyondBound.Group), nullptr);
    EXPECT_EQ(GetGroupName(Interface(Scene), &BeyondBound.Group, nullptr), nullptr);
}

TEST_F(ToolNodeGraphRootBone, AGroupWithoutBonesHasNoRootAndNoName)
{
    // The scene stays empty because the group has no bones to ask the tool about; both queries
    // must answer without any record.
    TestScene Scene;
    GraphPointer Graph = NewGraph();
    ASSERT_NE(Graph.get(), nullptr);
    MeshNode* Mesh = AddMeshNode(Graph.get());
    ASSERT_NE(Mesh, nullptr);
    MeshNode* Other = AddMeshNode(Graph.get());
    MergeNodeGroups(Graph.get(), Mesh->Group, Other->Group);
    // The merged group has two members and still no bone. Its size counts meshes as well, so a
    // root search has to go by the bone list and not by the group being non-empty.
    EXPECT_EQ(Mesh->Group->BoneCount, 0);
    EXPECT_EQ(FindRootBone(Interface(Scene), Mesh->Group), nullptr);
    EXPECT_EQ(GetGroupName(Interface(Scene), Mesh->Group, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------
// Running out of memory.

// Makes the allocation numbered FailAt (counting from 0) fail from now until destruction;
// every other request goes to the default allocator.
class FailingAllocation
{
public:
    explicit FailingAllocation(int FailAt) : Saved(AllocateCallback)
    {
        // The counter is set before the callback is installed, so no request can meet the value
        // left by an earlier object.
        Remaining = FailAt;
        AllocateCallback = Allocate;
    }
    // Restoring in the destructor covers every way out of the scope, including a failed ASSERT, so
    // later tests do not inherit the failing allocator.
    ~FailingAllocation() { AllocateCallback = Saved; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Remaining drops below zero at the moment the chosen request fails. If fewer requests came
    // than FailAt + 1, it is still zero or more and nothing has failed.
    static bool Failed() { return Remaining < 0; }

private:
    static void* Allocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
    {
        // With FailAt 1 the first request sees 1 and passes, the second sees 0 and gets null, and
        // the third sees -1 and passes. Just one request fails, so code that cleans up or carries
        // on afterwards still gets memory.
        if (Remaining-- == 0)
        {
            return nullptr;
        }
        // Passing the rest to the default allocator keeps their blocks on the list that
        // LiveBlockCount walks, so leaks are seen while this callback is in place.
        return DefaultAllocate(SourceFile, SourceLine, Alignment, Size);
    }

    // The callback is a plain function with no object to reach, so the countdown has to be static.
    // As a result only one FailingAllocation can be meaningfully active at a time.
    static inline int Remaining = 0;
    AllocateCallbackFunction Saved;
};

class ToolNodeGraphAllocationFailure : public LeakCheckedTest
{
};

TEST_F(ToolNodeGraphAllocationFailure, AFailedAddReturnsNullAndLeavesTheGraphAsItWas)
{
    struct Case
    {
        const char* Name;
        std::function<bool(ToolNodeGraph*)> Add; // whether a node came back
    };
    const Case Cases[] = {
        {"bone", [](ToolNodeGraph* Graph) { return AddBoneNode(Graph) != nullptr; }},
        {"mesh", [](ToolNodeGraph* Graph) { return AddMeshNode(Graph) != nullptr; }},
        {"material", [](ToolNodeGraph* Graph) { return AddMaterialNode(Graph) != nullptr; }},
        {"unnamed texture", [](ToolNodeGraph* Graph) { return AddTextureNode(Graph, nullptr) != nullptr; }},
        {"named texture", [](ToolNodeGraph* Graph) { return AddTextureNode(Graph, "a.png") != nullptr; }},
        {"animation", [](ToolNodeGraph* Graph) { return AddAnimationNode(Graph) != nullptr; }},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        GraphPointer Graph = NewGraph();
        ASSERT_NE(Graph.get(), nullptr);
        // Something of every kind already there, so that a half-done Add has lists to spoil.
        AddBoneNode(Graph.get());
        AddMeshNode(Graph.get());
        AddMaterialNode(Graph.get());
        AddTextureNode(Graph.get(), "old.png");
        AddAnimationNode(Graph.get());

        bool Added = false;
        int FailAt = 0;
        // Each round fails one request later, until an Add gets through. An Add that needs two
        // blocks fails at 0 and 1 and succeeds at 2, so every one of its failure paths is taken.
        // The cap of 16 stops an Add that never succeeds.
        for (; !Added && FailAt < 16; ++FailAt)
        {
            SCOPED_TRACE("failing allocation " + std::to_string(FailAt));
            // The state is taken anew in each round, so a change made by one failing attempt is
            // reported for that attempt alone.
            const GraphState Before = StateOf(Graph.get());
            const size_t Blocks = LiveBlockCount();
            {
                // The inner scope puts the normal allocator back before the graph is compared and
                // checked.
                FailingAllocation Failing(FailAt);
                Added = Each.Add(Graph.get());
                EXPECT_EQ(Added, !FailingAllocation::Failed()) << "null exactly when an allocation failed";
            }
            if (!Added)
            {
                EXPECT_TRUE(StateOf(Graph.get()) == Before) << "the graph changed";
                EXPECT_EQ(LiveBlockCount(), Blocks) << "a failed Add kept memory";
            }
            CheckInvariants(Graph.get());
        }
        EXPECT_TRUE(Added);
        // The loop increments once more after success. An Add without allocations would succeed at
        // 0 and leave FailAt at 1, so a value above 1 proves that at least one failure was really
        // tried.
        EXPECT_GT(FailAt, 1) << "an Add that never allocates";
    }
}

TEST_F(ToolNodeGraphAllocationFailure, NewGraphAndBuildGiveNullAndKeepNothing)
{
    {
        // Request 0 is the graph record itself, so there is nothing to undo in this case; the loop
        // below covers failures further into a build.
        FailingAllocation Failing(0);
        EXPECT_EQ(NewToolNodeGraph(), nullptr);
    }
    bool Built = false;
    for (int FailAt = 0; !Built && FailAt < 64; ++FailAt)
    {
        SCOPED_TRACE("failing allocation " + std::to_string(FailAt));
        // Every round starts from a fresh scene, because a build writes node addresses into the
        // records and leftovers from one round would blur the checks of the next.
        TestScene Scene = testtool::ChainScene();
        const ToolInterface Tool = Interface(Scene);
        // The count is taken once the scene and its interface exist, so it covers just what the
        // build itself allocates.
        const size_t Blocks = LiveBlockCount();
        ToolNodeGraph* Graph = nullptr;
        {
            FailingAllocation Failing(FailAt);
            Graph = Tool.BuildToolNodeGraph(Tool.Context);
        }
        Built = Graph != nullptr;
        if (!Built)
        {
            EXPECT_EQ(LiveBlockCount(), Blocks);
            // A failed build has to undo more than memory. Records may already name nodes of the
            // abandoned graph, and those addresses must be cleared when the graph is freed.
            EXPECT_EQ(Scene.Bones[0].Node, nullptr) << "no record keeps a freed node";
            EXPECT_EQ(Scene.Meshes[0].Node, nullptr);
        }
        // In the failing rounds Graph is null, so this call also exercises releasing nothing. In
        // the last round it frees the finished graph.
        Tool.ReleaseToolNodeGraph(Tool.Context, Graph);
    }
    EXPECT_TRUE(Built);
}

// ---------------------------------------------------------------------------------------
// The graph the test tool builds from its ready-made scenes.

class ToolNodeGraphBuild : public LeakCheckedTest
{
};

// Each record's node leads back to it, and the graph list holds exactly these nodes, the
// latest added first.
template <typename Record, typename Node>
void CheckNodesOf(std::vector<Record>& Records, Node* First, Node* Node::*Next, void* Node::*ToolRecord)
{
    std::vector<Node*> Expected;
    for (Record& Each : Records)
    {
        ASSERT_NE(Each.Node, nullptr);
        ASSERT_EQ(Each.Node->*ToolRecord, &Each);
        // Inserting at the front turns record order into the list's order: records 0, 1, 2 must
        // appear on the graph as 2, 1, 0. This also pins down that the tool adds its nodes in
        // record order.
        Expected.insert(Expected.begin(), Each.Node);
    }
    ASSERT_EQ(ListOf(First, Next), Expected);
}

// The members are initialised in the order declared, and each needs the one before it: the
// interface must refer to the Scene stored here, not to the constructor's argument, and the build
// runs through that interface. Destruction goes the other way, so the graph is freed while the
// records its nodes point to still exist.
struct BuiltScene
{
    TestScene Scene;
    ToolInterface Tool; // answers from Scene
    GraphPointer Graph;

    explicit BuiltScene(TestScene Made)
        : Scene(std::move(Made)), Tool(Interface(Scene)), Graph(Tool.BuildToolNodeGraph(Tool.Context))
    {
    }
    // A copied Tool would go on answering from the first object's Scene. Declaring the copy
    // operations deleted also keeps the compiler from supplying moves.
    BuiltScene(const BuiltScene&) = delete;
    BuiltScene& operator=(const BuiltScene&) = delete;

    // The node is null until a build has succeeded, so tests assert that Graph is not null before
    // they use these shortcuts. The index is the record's position in the scene, not a position on
    // any list.
    BoneNode* Bone(size_t Index) { return Scene.Bones[Index].Node; }
    MeshNode* Mesh(size_t Index) { return Scene.Meshes[Index].Node; }

    void CheckBackPointers()
    {
        ASSERT_NE(Graph.get(), nullptr);
        ASSERT_NO_FATAL_FAILURE(CheckNodesOf(Scene.Bones, Graph->FirstBone, &BoneNode::NextInGraph,
                                             &BoneNode::ToolBone));
        ASSERT_NO_FATAL_FAILURE(CheckNodesOf(Scene.Meshes, Graph->FirstMesh, &MeshNode::NextInGraph,
                                             &MeshNode::ToolMesh));
        ASSERT_NO_FATAL_FAILURE(CheckNodesOf(Scene.Materials, Graph->FirstMaterial, &MaterialNode::Next,
                                             &MaterialNode::ToolMaterial));
        ASSERT_NO_FATAL_FAILURE(CheckNodesOf(Scene.Textures, Graph->FirstTexture, &TextureNode::Next,
                                             &TextureNode::ToolTexture));
        ASSERT_NO_FATAL_FAILURE(CheckNodesOf(Scene.Animations, Graph->FirstAnimation, &AnimationNode::Next,
                                             &AnimationNode::ToolAnimation));
    }
};

TEST_F(ToolNodeGraphBuild, EveryReadyMadeSceneLinksRecordsAndNodesBothWays)
{
    struct Case
    {
        const char* Name;
        TestScene (*Make)();
    };
    const Case Cases[] = {{"chain", testtool::ChainScene},
                          {"two hierarchies", testtool::TwoHierarchiesScene},
                          {"joined hierarchies", testtool::JoinedHierarchiesScene},
                          {"unbound mesh", testtool::UnboundMeshScene}};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        // Make returns a new scene for each case. It is moved into place before the interface is
        // created, so the interface does not refer to the temporary.
        BuiltScene Built(Each.Make());
        ASSERT_NO_FATAL_FAILURE(Built.CheckBackPointers());
        CheckInvariants(Built.Graph.get());
    }
}

TEST_F(ToolNodeGraphBuild, ChainWithABoundMeshIsOneGroup)
{
    BuiltScene Built(testtool::ChainScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(Built.Graph.get()));
    // The parent link and the mesh binding each cause a merge. Three groups, for A, B and the
    // mesh, become one after two merges.
    EXPECT_EQ(Built.Graph->GroupCount, 1);
    NodeGroup* Group = FirstGroup(Built.Graph.get());
    ASSERT_NE(Group, nullptr);
    // The mesh joins B's group (a tie, so B's survives), which then outweighs A's: A moves in.
    EXPECT_EQ(BonesOf(Group), (std::vector<BoneNode*>{Built.Bone(0), Built.Bone(1)}));
    EXPECT_EQ(MeshesOf(Group), std::vector<MeshNode*>{Built.Mesh(0)});
    EXPECT_EQ(FindRootBone(Built.Tool, Group), Built.Bone(0));
    EXPECT_STREQ(GetGroupName(Built.Tool, Group, nullptr), "A");

    // Textures carry their own copies of the file names; none stays none.
    TextureNode* Skin = Built.Scene.Textures[0].Node;
    TextureNode* Blank = Built.Scene.Textures[1].Node;
    ASSERT_NE(Skin->FileName, nullptr);
    EXPECT_STREQ(Skin->FileName, "skin.png");
    // The scene's string must not be shared, so that a change to the record cannot alter a name
    // the graph owns and will free.
    EXPECT_NE(Skin->FileName, Built.Scene.Textures[0].FileName.c_str());
    EXPECT_EQ(Blank->FileName, nullptr);
}

TEST_F(ToolNodeGraphBuild, TwoHierarchiesAreTwoGroupsLatestSurvivorFirst)
{
    // Bones A, C, B (of A), D (of C); mesh MB on B. B's group takes MB, then outweighs A's;
    // C's group takes D in a tie. B's group was created after C's, so it is walked first
    // although its root A came before C.
    BuiltScene Built(testtool::TwoHierarchiesScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(Built.Graph.get()));
    BoneNode* A = Built.Bone(0);
    BoneNode* C = Built.Bone(1);
    BoneNode* B = Built.Bone(2);
    BoneNode* D = Built.Bone(3);
    EXPECT_EQ(Built.Graph->GroupCount, 2);
    const std::vector<NodeGroup*> Groups = GroupsWalked(Built.Graph.get());
    ASSERT_EQ(Groups.size(), 2u);
    EXPECT_EQ(Groups[0], B->Group);
    EXPECT_EQ(Groups[1], C->Group);
    // A came from the smaller group and was pushed in front of B. In the second group D was pushed
    // in front of C, so both lists start with the bone that moved last, whether it is a parent or
    // a child.
    EXPECT_EQ(BonesOf(Groups[0]), (std::vector<BoneNode*>{A, B}));
    EXPECT_EQ(MeshesOf(Groups[0]), std::vector<MeshNode*>{Built.Mesh(0)});
    EXPECT_EQ(BonesOf(Groups[1]), (std::vector<BoneNode*>{D, C}));
    EXPECT_TRUE(MeshesOf(Groups[1]).empty());
    EXPECT_STREQ(GetGroupName(Built.Tool, Groups[0], nullptr), "A");
    EXPECT_STREQ(GetGroupName(Built.Tool, Groups[1], nullptr), "C");
}

TEST_F(ToolNodeGraphBuild, AMeshBoundIntoTwoHierarchiesJoinsThem)
{
    // Bones A, B (of A), C, D (of C); mesh Bridge on B and D. Bridge joins B's group, which
    // then takes D, A and C in turn, each moved to the head of the bone list.
    BuiltScene Built(testtool::JoinedHierarchiesScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(Built.Graph.get()));
    EXPECT_EQ(Built.Graph->GroupCount, 1);
    NodeGroup* Group = FirstGroup(Built.Graph.get());
    ASSERT_NE(Group, nullptr);
    // The list grows as [B], [D, B], [A, D, B], [C, A, D, B], which in scene indices is 2, 0, 3,
    // 1. The mesh list keeps one entry, since the four bones bring no meshes of their own.
    EXPECT_EQ(BonesOf(Group), (std::vector<BoneNode*>{Built.Bone(2), Built.Bone(0), Built.Bone(3), Built.Bone(1)}));
    EXPECT_EQ(MeshesOf(Group), std::vector<MeshNode*>{Built.Mesh(0)});
    // Two roots, C and A: A is the later on the list.
    EXPECT_EQ(FindRootBone(Built.Tool, Group), Built.Bone(0));
}

TEST_F(ToolNodeGraphBuild, AMeshBoundToNoBoneIsAGroupWithoutBones)
{
    BuiltScene Built(testtool::UnboundMeshScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(Built.Graph.get()));
    EXPECT_EQ(Built.Graph->GroupCount, 2);
    const std::vector<NodeGroup*> Groups = GroupsWalked(Built.Graph.get());
    ASSERT_EQ(Groups.size(), 2u);
    // The mesh's group was created after the bone's, so it comes first.
    NodeGroup* Loose = Groups[0];
    EXPECT_EQ(Loose, Built.Mesh(0)->Group);
    EXPECT_EQ(Loose->BoneCount, 0);
    EXPECT_EQ(Loose->MeshCount, 1);
    // Code that goes over all groups must expect this: a mesh bound to no bone makes a group that
    // has neither root nor name.
    EXPECT_EQ(FindRootBone(Built.Tool, Loose), nullptr);
    EXPECT_EQ(GetGroupName(Built.Tool, Loose, nullptr), nullptr);
    EXPECT_EQ(Groups[1], Built.Bone(0)->Group);
    EXPECT_EQ(Groups[1]->MeshCount, 0);
    EXPECT_STREQ(GetGroupName(Built.Tool, Groups[1], nullptr), "A");
}

// ---------------------------------------------------------------------------------------
// The test tool's own answers, which the exporter's tests rely on.

class ToolNodeGraphTestTool : public LeakCheckedTest
{
};

TEST_F(ToolNodeGraphTestTool, BonesAnswerParentDepthAndPoses)
{
    BuiltScene Built(testtool::TwoHierarchiesScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    BoneNode* C = Built.Bone(1);
    BoneNode* D = Built.Bone(3);
    EXPECT_EQ(Built.Tool.GetBoneParent(Built.Tool.Context, C), nullptr);
    EXPECT_EQ(Built.Tool.GetBoneParent(Built.Tool.Context, D), C);
    EXPECT_EQ(Built.Tool.GetBoneDepth(Built.Tool.Context, C), 0);
    EXPECT_EQ(Built.Tool.GetBoneDepth(Built.Tool.Context, D), 1);
    EXPECT_STREQ(Built.Tool.GetBoneName(Built.Tool.Context, D, nullptr), "D");

    // The three rows take position, rotation and a 3 by 3 matrix, which fill 3, 4 and 9 floats.
    // Each row has room for the largest, so the comparisons below read just the filled part.
    float Local[3][9];
    float World[3][9];
    const auto Transforms = [&](BoneNode* Bone) {
        Built.Tool.GetBoneTransforms(Built.Tool.Context, Bone, Local[0], Local[1], Local[2], World[0], World[1],
                                     World[2]);
    };
    // D is one unit above C, which stands five units along x.
    Transforms(D);
    EXPECT_EQ((std::vector<float>(Local[0], Local[0] + 3)), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    // The parent's offset of 5 along x and the child's own 1 along y add up, as neither bone is
    // rotated or scaled.
    EXPECT_EQ((std::vector<float>(World[0], World[0] + 3)), (std::vector<float>{5.0f, 1.0f, 0.0f}));
    EXPECT_EQ((std::vector<float>(World[1], World[1] + 4)), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ((std::vector<float>(World[2], World[2] + 9)),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}));

    // Only the parent C is moved, to z = 2. D's world position becomes (0, 0, 2) plus its local
    // (0, 1, 0), which shows that world transforms are worked out from the current poses at the
    // time of the call.
    Built.Scene.Bones[1].Current = testtool::Translation(0.0f, 0.0f, 2.0f);
    Transforms(D);
    EXPECT_EQ((std::vector<float>(World[0], World[0] + 3)), (std::vector<float>{0.0f, 1.0f, 2.0f}));
    // The reset must undo the write to C's current pose, bringing D's world position back to (5,
    // 1, 0).
    Built.Tool.ResetToRestPose(Built.Tool.Context);
    Transforms(D);
    EXPECT_EQ((std::vector<float>(World[0], World[0] + 3)), (std::vector<float>{5.0f, 1.0f, 0.0f}));
}

TEST_F(ToolNodeGraphTestTool, MeshesAnswerSkinGeometryAndTriangles)
{
    // Three scenes live side by side, each with its own interface and context. Every call has to
    // pair a tool with its own context and nodes.
    BuiltScene Chain(testtool::ChainScene());
    BuiltScene Joined(testtool::JoinedHierarchiesScene());
    BuiltScene Unbound(testtool::UnboundMeshScene());
    ASSERT_NE(Chain.Graph.get(), nullptr);
    ASSERT_NE(Joined.Graph.get(), nullptr);
    ASSERT_NE(Unbound.Graph.get(), nullptr);

    // One bound bone: rigid, no skin.
    MeshNode* M = Chain.Mesh(0);
    EXPECT_EQ(Chain.Tool.GetMeshSkin(Chain.Tool.Context, M), nullptr);
    EXPECT_EQ(Chain.Tool.GetMeshRigidBone(Chain.Tool.Context, M), Chain.Bone(1));
    EXPECT_EQ(Chain.Tool.GetMeshMaterial(Chain.Tool.Context, M, 0), Chain.Scene.Materials[0].Node);
    // The scene's mesh has one material, so index 1 is past the end and gives null; callers can
    // use this to detect a missing material.
    EXPECT_EQ(Chain.Tool.GetMeshMaterial(Chain.Tool.Context, M, 1), nullptr);
    EXPECT_EQ(Unbound.Tool.GetMeshRigidBone(Unbound.Tool.Context, Unbound.Mesh(0)), nullptr);

    MeshNode* Skin = Joined.Tool.GetMeshSkin(Joined.Tool.Context, Joined.Mesh(0));
    ASSERT_EQ(Skin, Joined.Mesh(0));
    EXPECT_EQ(Joined.Tool.GetSkinBoneCount(Joined.Tool.Context, Skin), 2);
    // Positions within a skin are not scene indices: entry 1 of this skin is D, which is bone 3 of
    // the scene. The mesh node doubles as its own skin, as the check above shows.
    EXPECT_EQ(Joined.Tool.GetSkinBone(Joined.Tool.Context, Skin, 1), Joined.Bone(3));
    EXPECT_EQ(Joined.Tool.GetSkinBone(Joined.Tool.Context, Skin, 2), nullptr);
    EXPECT_EQ(Joined.Tool.GetVertexWeightCount(Joined.Tool.Context, Skin, 2), 2);
    EXPECT_EQ(Joined.Tool.GetVertexWeightCount(Joined.Tool.Context, Skin, 3), 0);
    // Both outputs start with values that no correct answer gives, so a call that returned true
    // without writing them would fail the two comparisons below.
    uint32_t Bone = 99;
    float Weight = -1.0f;
    ASSERT_TRUE(Joined.Tool.GetVertexWeight(Joined.Tool.Context, Skin, 2, 1, &Bone, &Weight));
    EXPECT_EQ(Bone, 1u);
    EXPECT_EQ(Weight, 0.5f);
    // Vertex 2 has two weights, numbered 0 and 1. Asking for number 2 must return false rather
    // than repeat the last one.
    EXPECT_FALSE(Joined.Tool.GetVertexWeight(Joined.Tool.Context, Skin, 2, 2, &Bone, &Weight));

    MeshNode* Geometry = Chain.Tool.GetMeshGeometry(Chain.Tool.Context, M);
    EXPECT_EQ(Chain.Tool.GetMeshVertexCount(Chain.Tool.Context, Geometry), 3);
    EXPECT_EQ(Chain.Tool.GetMeshTriangleCount(Chain.Tool.Context, Geometry), 1);
    float Position[3];
    Chain.Tool.GetMeshVertexPosition(Chain.Tool.Context, Geometry, 2, Position);
    EXPECT_EQ((std::vector<float>(Position, Position + 3)), (std::vector<float>{0.0f, 1.0f, 0.0f}));

    // The iterator belongs to the caller and has to be given back through FreeTriangleIterator,
    // which is also called after it has run past the last triangle.
    TriangleIterator* Iterator = Chain.Tool.NewTriangleIterator(Chain.Tool.Context, Geometry);
    ASSERT_NE(Iterator, nullptr);
    ASSERT_TRUE(Chain.Tool.IsTriangleIteratorValid(Chain.Tool.Context, Iterator));
    EXPECT_EQ(Chain.Tool.GetTriangleVertexIndex(Chain.Tool.Context, Iterator, 1), 1u);
    EXPECT_EQ(Chain.Tool.GetTriangleVertexIndex(Chain.Tool.Context, Iterator, 2), 2u);
    float Color0[4];
    float Color3[4];
    Chain.Tool.GetTriangleColor(Chain.Tool.Context, Iterator, 0, 0, Color0);
    Chain.Tool.GetTriangleColor(Chain.Tool.Context, Iterator, 0, 3, Color3);
    // Channels 0 and 3 are compared byte by byte, so the colours must be the same values bit for
    // bit and not merely close.
    EXPECT_EQ(std::memcmp(Color0, Color3, sizeof(Color0)), 0) << "every channel gives the same";
    Chain.Tool.AdvanceTriangleIterator(Chain.Tool.Context, Iterator);
    // The mesh has a single triangle, so one advance ends the walk. A loop tests validity first,
    // reads, then advances.
    EXPECT_FALSE(Chain.Tool.IsTriangleIteratorValid(Chain.Tool.Context, Iterator));
    Chain.Tool.FreeTriangleIterator(Chain.Tool.Context, Iterator);
}

TEST_F(ToolNodeGraphTestTool, TexturesMaterialsAndAnimations)
{
    BuiltScene Built(testtool::ChainScene());
    ASSERT_NE(Built.Graph.get(), nullptr);
    TextureNode* Skin = Built.Scene.Textures[0].Node;
    TextureNode* Blank = Built.Scene.Textures[1].Node;
    TextureNode* Image = Built.Tool.GetTextureImage(Built.Tool.Context, Skin);
    ASSERT_NE(Image, nullptr);
    EXPECT_EQ(Built.Tool.GetTextureWidth(Built.Tool.Context, Image), 2);
    EXPECT_EQ(Built.Tool.GetTextureHeight(Built.Tool.Context, Image), 1);
    // The stride is in bytes: a row of 2 pixels at 4 bytes each gives 8.
    EXPECT_EQ(Built.Tool.GetTextureStride(Built.Tool.Context, Image), 8);
    // The pixels are handed out as the record's own buffer and not copied, so they stay valid only
    // as long as the scene's data is unchanged.
    EXPECT_EQ(Built.Tool.GetTexturePixels(Built.Tool.Context, Image), Built.Scene.Textures[0].Pixels.data());
    EXPECT_EQ(Built.Tool.GetTextureImage(Built.Tool.Context, Blank), nullptr) << "no pixels, no image";
    EXPECT_EQ(Built.Tool.GetTextureFileName(Built.Tool.Context, Blank), nullptr);
    EXPECT_STREQ(Built.Tool.GetTextureFileName(Built.Tool.Context, Skin), "skin.png");

    MaterialNode* Material = Built.Scene.Materials[0].Node;
    EXPECT_EQ(Built.Tool.GetMaterialTexture(Built.Tool.Context, Material), Skin);
    MaterialNode* Maps = Built.Tool.GetMaterialMaps(Built.Tool.Context, Material);
    EXPECT_EQ(Built.Tool.GetMaterialMapCount(Built.Tool.Context, Maps), 0);

    AnimationNode* Wave = Built.Scene.Animations[0].Node;
    EXPECT_EQ(Built.Tool.GetAnimationFrameCount(Built.Tool.Context, Wave), 2);
    // Frame 1 writes x = 1 into bone 1's current pose in the scene. Sampling returns nothing; its
    // effect is read from the records or through GetBoneTransforms.
    Built.Tool.SampleAnimation(Built.Tool.Context, Wave, 1, 2);
    EXPECT_EQ(Built.Scene.Bones[1].Current.Position[0], 1.0f);
    Built.Tool.SampleAnimation(Built.Tool.Context, Wave, 2, 2);
    // The 1 is left over from the previous sample. Poses persist from one sample to the next, so a
    // caller that needs the rest pose has to ask for it with ResetToRestPose, as the next step
    // does.
    EXPECT_EQ(Built.Scene.Bones[1].Current.Position[0], 1.0f) << "a frame without a pose changes nothing";
    Built.Tool.ResetToRestPose(Built.Tool.Context);
    EXPECT_EQ(Built.Scene.Bones[1].Current.Position[0], 0.0f);
}

} // namespace
