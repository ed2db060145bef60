// The settings tree: its shape for a scene, the graph's links into it, the getters by
// identifier, and values pushed down the tree past locks and enabling items.

#include "export/zarvel_export_ui.h"

#include "export/settings_tree.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_ui_tunneling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using settingstest::SettingsTree;

// The chain scene with a second animation, added after "Wave".
testtool::TestScene TwoAnimationScene()
{
    // Both animations end up with the same track groups and bones, because the second is a copy of
    // the first with another name.
    testtool::TestScene Scene = testtool::ChainScene();
    // Taken by value, not by reference: push_back below may move the vector's storage, and
    // renaming a reference would rename "Wave" itself.
    testtool::TestAnimation Walk = Scene.Animations[0];
    Walk.Name = "Walk";
    Scene.Animations.push_back(Walk);
    return Scene;
}

// Follows FirstChild and then NextSibling, so the names come out in the order the tree holds them.
// A node without children gives an empty list. A null name is written as "(null)", since a
// std::string cannot be made from a null pointer, and the count of children stays right.
std::vector<std::string> ChildNames(const SettingsNode* Node)
{
    std::vector<std::string> Names;
    for (const SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        Names.push_back(Child->Name != nullptr ? Child->Name : "(null)");
    }
    return Names;
}

// Follows the group's own bone chain and takes the names from the test tool's records, not from
// the settings tree, so the tree can be checked against an independent order. The cast only
// satisfies RecordOf's parameter; nothing is written through it.
std::vector<std::string> BoneNames(const NodeGroup* Group)
{
    std::vector<std::string> Names;
    for (const BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
    {
        Names.push_back(testtool::RecordOf(const_cast<BoneNode*>(Bone)).Name);
    }
    return Names;
}

TEST(SettingsTree, HasTheSixTopLevelNodesAndOneNodePerObjectInWalkOrder)
{
    // Two animations are needed to show that each gets its own track group and bone nodes.
    SettingsTree Tree(TwoAnimationScene());
    ASSERT_NE(Tree.Root, nullptr);
    EXPECT_STREQ(Tree.Root->Name, "Settings");
    EXPECT_EQ(Tree.Root->Requester->Identifier, 1u);
    EXPECT_EQ(ChildNames(Tree.Root),
              (std::vector<std::string>{"File", "Textures", "Materials", "Meshes", "Models", "Animations"}));
    // In the same order as the names just checked: 69 goes with File, 10 with Textures, 9 with
    // Materials, 6 with Meshes, 17 with Models and 4 with Animations. Top steps along in parallel
    // with this list.
    const uint32_t TopIdentifiers[] = {69, 10, 9, 6, 17, 4};
    const SettingsNode* Top = Tree.Root->FirstChild;
    for (uint32_t Identifier : TopIdentifiers)
    {
        EXPECT_EQ(Top->Requester->Identifier, Identifier) << Top->Name;
        EXPECT_STREQ(Top->ChildListName, Top->Name);
        EXPECT_EQ(Top->Parent, Tree.Root);
        Top = Top->NextSibling;
    }
    // The file's settings apply to the export as a whole, so no object nodes hang below it.
    EXPECT_EQ(CountChildNodes(Tree.At({"File"})), 0);
    // The graph lists are walked latest added first.
    EXPECT_EQ(ChildNames(Tree.At({"Textures"})), (std::vector<std::string>{"Blank", "skin"}));
    EXPECT_EQ(ChildNames(Tree.At({"Materials"})), (std::vector<std::string>{"Skin"}));
    EXPECT_EQ(ChildNames(Tree.At({"Meshes"})), (std::vector<std::string>{"M"}));
    EXPECT_EQ(ChildNames(Tree.At({"Animations"})), (std::vector<std::string>{"Walk", "Wave"}));

    // One group, named by its root bone, with its bones in the group's order.
    const NodeGroup* Group = FirstGroup(Tree.Graph);
    // Asserted, not merely expected, because BoneNames reads through the pointer.
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(ChildNames(Tree.At({"Models"})), (std::vector<std::string>{"A"}));
    // The node count is checked along with the order: one settings node per bone of the group,
    // with none missing or doubled.
    EXPECT_EQ(ChildNames(Tree.At({"Models", "A"})), BoneNames(Group));
    EXPECT_STREQ(Tree.At({"Models", "A"})->ChildListName, "Bones");
    for (const char* Animation : {"Walk", "Wave"})
    {
        // Both paths end in a track group "A", but they lead to different nodes, one below each
        // animation.
        SettingsNode* Node = Tree.At({"Animations", Animation});
        EXPECT_STREQ(Node->ChildListName, "Track Groups");
        EXPECT_EQ(ChildNames(Node), (std::vector<std::string>{"A"}));
        EXPECT_STREQ(Tree.At({"Animations", Animation, "A"})->ChildListName, "Bones");
        EXPECT_EQ(ChildNames(Tree.At({"Animations", Animation, "A"})), BoneNames(Group));
        // Bones below a track group change kind: their requester is 65, while the nodes above them
        // carry the 4 of "Animations".
        EXPECT_EQ(Tree.At({"Animations", Animation, "A", "B"})->Requester->Identifier, 65u);
    }
}

TEST(SettingsTree, EveryObjectNodeHasItsOwnCopyOfItsKindsRequester)
{
    SettingsTree Tree;
    for (SettingsNode* Node : settingstest::AllNodes(Tree.Root))
    {
        ASSERT_NE(Node->Requester, nullptr) << Node->Name;
        // The root and its direct children are passed over below, since they hold the requesters
        // that the deeper nodes copy.
        if (Node->Parent != nullptr && Node->Parent != Tree.Root)
        {
            // A different address shows that the node does not share its parent's requester, so
            // editing one object cannot change its siblings or its parent.
            EXPECT_NE(Node->Requester, Node->Parent->Requester) << Node->Name;
            // A bone animation node sits below a node of another kind, so neither its identifier
            // nor its block can be matched with the parent's. For the other object nodes both must
            // agree.
            const bool BoneAnimation = Node->Requester->Identifier == 65;
            EXPECT_TRUE(BoneAnimation || Node->Requester->Identifier == Node->Parent->Requester->Identifier)
                << Node->Name;
            EXPECT_EQ(settingstest::BlockOf(Node->Requester),
                      settingstest::BlockOf(BoneAnimation ? Node->Requester : Node->Parent->Requester));
        }
    }
    // A copy's items are its own: allowing vertex colors on one mesh enables only its own
    // dependants.
    SetSettingInteger(Tree.At({"Meshes", "M"}), 84, 1);
    // Item 85 follows 84 within the same requester: it is enabled on "M", where 84 was set, and
    // stays disabled on "Meshes", where it was not.
    EXPECT_TRUE(IsItemEnabled(FindSettingItem(Tree.At({"Meshes", "M"}), 85)));
    EXPECT_FALSE(IsItemEnabled(FindSettingItem(Tree.At({"Meshes"}), 85)));
}

TEST(SettingsTree, GraphNodesPointAtTheirSettingsNodes)
{
    SettingsTree Tree(TwoAnimationScene());
    // The loops go over the tree's own scene by reference, because the Node links are filled in on
    // those records and not on the scene passed in.
    for (testtool::TestTexture& Texture : Tree.Scene.Textures)
    {
        EXPECT_EQ(Texture.Node->Settings, Tree.At({"Textures", Texture.Name}));
    }
    EXPECT_EQ(Tree.Scene.Materials[0].Node->Settings, Tree.At({"Materials", "Skin"}));
    EXPECT_EQ(Tree.Scene.Meshes[0].Node->Settings, Tree.At({"Meshes", "M"}));
    for (testtool::TestAnimation& Animation : Tree.Scene.Animations)
    {
        EXPECT_EQ(Animation.Node->Settings, Tree.At({"Animations", Animation.Name}));
    }
    NodeGroup* Group = FirstGroup(Tree.Graph);
    // A group has two links, one to its node below "Models" and one to a track group node below an
    // animation.
    EXPECT_EQ(Group->Settings, Tree.At({"Models", "A"}));
    // The group and its bones keep the nodes of the animation walked last ("Wave").
    EXPECT_EQ(Group->AnimationSettings, Tree.At({"Animations", "Wave", "A"}));
    // Bones carry the same pair of links as their group. With a single AnimationSettings pointer
    // per bone, "Wave" replaces what "Walk" stored, as it is walked after it.
    for (testtool::TestBone& Bone : Tree.Scene.Bones)
    {
        EXPECT_EQ(Bone.Node->Settings, Tree.At({"Models", "A", Bone.Name}));
        EXPECT_EQ(Bone.Node->AnimationSettings, Tree.At({"Animations", "Wave", "A", Bone.Name}));
    }
}

TEST(SettingsTree, AGroupWithoutBonesHasNoName)
{
    SettingsTree Tree(testtool::UnboundMeshScene());
    // The unnamed group still counts here, since ChildNames replaces its null name.
    EXPECT_EQ(ChildNames(Tree.At({"Models"})).size(), 2u);
    int Unnamed = 0;
    for (const SettingsNode* Group = Tree.At({"Models"})->FirstChild; Group != nullptr; Group = Group->NextSibling)
    {
        // Adds one for each null name. A total of 1 out of 2 groups shows that the group with
        // bones did get a name.
        Unnamed += Group->Name == nullptr ? 1 : 0;
    }
    EXPECT_EQ(Unnamed, 1);
    EXPECT_EQ(ChildNames(Tree.At({"Animations"})).size(), 0u);
}

TEST(SettingsGetters, AFreshTreeGivesTheDefaults)
{
    SettingsTree Tree;
    const SettingsNode* File = FindSettingsChild(Tree.Root, FileSettingsIdentifier);
    // The search by requester identifier and the search by name must end at the same node.
    EXPECT_EQ(File, Tree.At({"File"}));
    EXPECT_EQ(GetSettingInteger(File, 74), 4);
    EXPECT_EQ(GetSettingInteger(File, 87), 32);
    EXPECT_EQ(GetSettingChoice(File, 70), 133u);
    EXPECT_EQ(GetSettingChoice(File, 136), 142u);
    EXPECT_EQ(GetSettingReal(File, 145), 1.0f);
    EXPECT_TRUE(GetSettingBool(File, 95));
    EXPECT_EQ(GetSettingChoice(File, 74), 0u); // not a combobox
    // 65 belongs to bone nodes deep below the animations and not to a direct child of the root, so
    // the search gives null.
    EXPECT_EQ(FindSettingsChild(Tree.Root, 65), nullptr);

    // What a requester lacks reads as 0 or off: a material has no mesh settings.
    const SettingsNode* Material = Tree.At({"Materials", "Skin"});
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), 7));
    EXPECT_FALSE(GetSettingBool(Material, 7));
    EXPECT_EQ(GetSettingInteger(Material, 8), 0);
    EXPECT_EQ(GetSettingReal(Material, 166), 0.0f);
    EXPECT_EQ(GetSettingChoice(Material, 19), 0u);
    EXPECT_EQ(GetChoiceItemInteger(Material, 19, 24), 0);
    // The getters accept a null node and answer as for a missing item, so callers need not check
    // for one first.
    EXPECT_EQ(GetSettingInteger(nullptr, 74), 0);
    EXPECT_FALSE(IsIncluded(nullptr));

    // A node without a requester of its own reads its nearest ancestor's.
    SettingsNode* Bare = NewSettingsNode(Tree.Arena, "Bare", Tree.At({"Meshes", "M"}), nullptr);
    // The node was made with a null requester, so the lookup climbs to its parent "M".
    EXPECT_EQ(GetEffectiveRequester(Bare), Tree.At({"Meshes", "M"})->Requester);
    SetSettingInteger(Tree.At({"Meshes", "M"}), 8, 9);
    EXPECT_EQ(GetSettingInteger(Bare, 8), 4); // a slider is not set through SetSettingInteger
    SetSettingInteger(Tree.At({"Meshes", "M"}), 7, 0);
    // Item 7 was switched off on "M" and reads as off through the bare node, so the value is
    // looked up at each read.
    EXPECT_FALSE(GetSettingBool(Bare, 7));
}

TEST(SettingsGetters, ChoiceItemsAreReadFromTheSelectedChoiceOnly)
{
    SettingsTree Tree;
    SettingsNode* Texture = Tree.At({"Textures", "skin"});
    // Read in two steps: combobox 19 gives its selected choice, and item 24 is then looked up
    // inside that choice.
    EXPECT_EQ(GetChoiceItemInteger(Texture, 19, 24), 15);
    EXPECT_TRUE(GetChoiceItemBool(Texture, 19, 106));
    // The same 106 read through item 103 is off, so the result depends on the combobox named and
    // not on the sub-setting's identifier alone.
    EXPECT_FALSE(GetChoiceItemBool(Texture, 103, 106));

    // FindItem meets the first Fjorn choice's item; the getter keeps to the selected one.
    FindSettingItem(Texture, 24)->Value.Slider.Position = 40;
    // Several choices hold an item 24. The plain getter finds the one just moved to 40, which is
    // not in the selected choice, where 24 still stands at 15.
    EXPECT_EQ(GetSettingInteger(Texture, 24), 40);
    EXPECT_EQ(GetChoiceItemInteger(Texture, 19, 24), 15);

    RequesterItem* NoAlpha = FindSettingItem(Texture, 19);
    // Selected must point at one of the combobox's own choices, so it is looked up by identifier
    // in the item's list. Choice 21 is the one whose item 24 was moved to 40.
    NoAlpha->Value.ComboBox.Selected = FindChildRequester(NoAlpha->Value.ComboBox.Choices, 21);
    EXPECT_EQ(GetSettingChoice(Texture, 19), 21u);
    EXPECT_EQ(GetChoiceItemInteger(Texture, 19, 24), 40);
    NoAlpha->Value.ComboBox.Selected = FindChildRequester(NoAlpha->Value.ComboBox.Choices, 22);
    EXPECT_EQ(GetChoiceItemInteger(Texture, 19, 24), 0); // S3TC has no sub-settings
    // With no selection there is no identifier to report and no sub-setting to look into, so the
    // getters fall back to 0 and off.
    NoAlpha->Value.ComboBox.Selected = nullptr;
    EXPECT_EQ(GetSettingChoice(Texture, 19), 0u);
    EXPECT_FALSE(GetChoiceItemBool(Texture, 19, 106));
}

TEST(SettingsGetters, DataIsIncludedOnlyWithItsReference)
{
    SettingsTree Tree;
    SettingsNode* Mesh = Tree.At({"Meshes", "M"});
    EXPECT_TRUE(IsIncluded(Mesh));
    EXPECT_TRUE(IsDataIncluded(Mesh));
    EXPECT_TRUE(IsToolDataIncluded(Mesh));
    SetSettingInteger(Mesh, 75, 0);
    // Switching off the reference (75) leaves the data item (2) on but disabled. The raw value
    // alone therefore does not tell whether data is exported; IsDataIncluded has to be asked.
    EXPECT_TRUE(GetSettingBool(Mesh, 2));
    EXPECT_FALSE(IsIncluded(Mesh));
    EXPECT_FALSE(IsDataIncluded(Mesh));
    EXPECT_FALSE(IsItemEnabled(FindSettingItem(Mesh, 2)));
    SetSettingInteger(Mesh, 75, 1);
    // The other way round the dependence does not hold: the reference can stay in the export
    // without its data.
    SetSettingInteger(Mesh, 2, 0);
    EXPECT_TRUE(IsIncluded(Mesh));
    EXPECT_FALSE(IsDataIncluded(Mesh));
    SetSettingInteger(Mesh, 66, 0);
    EXPECT_FALSE(IsToolDataIncluded(Mesh));
}

TEST(SettingsPropagation, ALockedItemKeepsItsValueUnlessTheValueIsForcedDown)
{
    SettingsTree Tree;
    SettingsNode* Meshes = Tree.At({"Meshes"});
    SettingsNode* Mesh = Tree.At({"Meshes", "M"});
    SetSettingInteger(Meshes, 84, 1); // "Allow vertex colors"
    SetSettingInteger(Meshes, 143, 1); // "Use clockwise triangles"
    FindSettingItem(Mesh, 84)->Locked = 1;

    // With both force flags false the push respects locks. Item 143 arrives at the mesh, while 84
    // keeps its 0 there.
    ApplyRequesterToTree(Meshes->Requester, Meshes, false, false);
    EXPECT_FALSE(GetSettingBool(Mesh, 84));
    EXPECT_TRUE(GetSettingBool(Mesh, 143));
    EXPECT_FALSE(IsItemEnabled(FindSettingItem(Mesh, 85))); // still disabled by its own 84
    // The push neither removes the lock nor adds another.
    EXPECT_EQ(CountLockedItems(Mesh), 1);

    // The item pushed on its own: Force reaches only the node itself, ChildForce the rest.
    const uint32_t Path[] = {84};
    // The path has one entry because 84 lies directly in the requester. Forcing the starting node
    // alone does not get past the lock on the mesh below it.
    ApplyItemToTree(FindSettingItem(Meshes, 84), Meshes, 1, Path, true, false);
    EXPECT_FALSE(GetSettingBool(Mesh, 84));
    ApplyItemToTree(FindSettingItem(Meshes, 84), Meshes, 1, Path, true, true);
    EXPECT_TRUE(GetSettingBool(Mesh, 84));
    EXPECT_EQ(FindSettingItem(Mesh, 84)->Locked, 0u); // forced: the parent's lock state came too
    EXPECT_TRUE(IsItemEnabled(FindSettingItem(Mesh, 85)));

    // Forcing the whole requester overrides every lock.
    SetSettingInteger(Meshes, 84, 0);
    // Locked again, since the forced push above cleared the lock.
    FindSettingItem(Mesh, 84)->Locked = 1;
    ApplyRequesterToTree(Meshes->Requester, Meshes, false, true);
    EXPECT_FALSE(GetSettingBool(Mesh, 84));
    // Enabling follows the pushed value: with 84 back at 0, its dependant 85 is disabled again.
    EXPECT_FALSE(IsItemEnabled(FindSettingItem(Mesh, 85)));
}

TEST(SettingsPropagation, ValuesReachEveryLevelBelowExceptLockedOnes)
{
    SettingsTree Tree;
    SettingsNode* Models = Tree.At({"Models"});
    SetSettingInteger(Models, 97, 0); // "Move to Origin"
    // The lock is set on one bone only, so its sibling "A" shows what an unlocked bone receives at
    // the same depth.
    FindSettingItem(Tree.At({"Models", "A", "B"}), 97)->Locked = 1;
    ApplyRequesterToTree(Models->Requester, Models, false, false);
    EXPECT_FALSE(GetSettingBool(Tree.At({"Models", "A"}), 97));
    EXPECT_FALSE(GetSettingBool(Tree.At({"Models", "A", "A"}), 97));
    // A lock protects just its own node: the group above and the other bone both took the 0.
    EXPECT_TRUE(GetSettingBool(Tree.At({"Models", "A", "B"}), 97));
    // The axes stay on but are no longer usable below an unlocked node.
    EXPECT_TRUE(GetSettingBool(Tree.At({"Models", "A", "A"}), 167));
    EXPECT_FALSE(IsItemEnabled(FindSettingItem(Tree.At({"Models", "A", "A"}), 167)));
    // Bone "B" kept item 97 on, so the axis item that depends on it stays usable there.
    EXPECT_TRUE(IsItemEnabled(FindSettingItem(Tree.At({"Models", "A", "B"}), 167)));

    // A sub-setting of a choice reaches the objects by its path through the choice.
    SettingsNode* Textures = Tree.At({"Textures"});
    RequesterItem* Compression =
        FindItem(FindChildRequester(FindSettingItem(Textures, 19)->Value.ComboBox.Choices, 134), 24);
    Compression->Value.Slider.Position = 33;
    // The path names the combobox 19, then its choice 134, then the slider 24 in that choice. The
    // length passed below must match its 3 entries.
    const uint32_t Path[] = {19, 134, 24};
    ApplyItemToTree(Compression, Textures, 3, Path, true, false);
    EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "skin"}), 19, 24), 33);
    // Combobox 36 has its own item 24, which keeps its 15: the path led through 19, so an equal
    // identifier elsewhere is not touched.
    EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "Blank"}), 36, 24), 15);
}

TEST(SettingsTree, CountsForTheSettingsWindow)
{
    SettingsTree Tree;
    // Direct children only, as the two texture nodes one level further down are not added.
    EXPECT_EQ(CountChildNodes(Tree.Root), 6);
    EXPECT_EQ(CountChildNodes(Tree.At({"Textures"})), 2);
    EXPECT_EQ(CountChildNodes(nullptr), 0);
    SettingsNode* Texture = Tree.At({"Textures", "skin"});
    EXPECT_EQ(CountLockedItems(Texture), 0);
    FindSettingItem(Texture, 12)->Locked = 1;
    FindSettingItem(Texture, 24)->Locked = 1; // a sub-setting of a choice
    // One lock on a plain item and one inside a choice make 2, so the count looks into the choices
    // as well.
    EXPECT_EQ(CountLockedItems(Texture), 2);
    EXPECT_EQ(CountLockedItems(Tree.At({"Textures", "Blank"})), 0);
    EXPECT_EQ(CountLockedItems(nullptr), 0);
}

// Allocation failures at every point of the build: each gives no tree, never a crash, and
// the arena still releases what was made.
int AllocationsLeft = 0;
// Serves AllocationsLeft requests and then fails. With 2 left, the first two calls get memory and
// the third gets null. The counter goes on below zero, so every later request fails too.
void* FailingAllocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
{
    return AllocationsLeft-- > 0 ? DefaultAllocate(SourceFile, SourceLine, Alignment, Size) : nullptr;
}

TEST(SettingsTree, AnExhaustedArenaGivesNoTree)
{
    testtool::TestScene Scene = testtool::ChainScene();
    const ToolInterface Tool = testtool::Interface(Scene);
    // The graph is built once, with the default allocator still in place, and is used again by
    // every round below.
    ToolNodeGraph* Graph = Tool.BuildToolNodeGraph(Tool.Context);
    int Needed = 0;
    // Tries 0, 1, 2 and so on up to 64 allocations, then goes on in steps of 61 (125, 186, ...) to
    // keep the run short. The loop ends at the first count that yields a tree.
    for (int Allowed = 0; Needed == 0; Allowed += Allowed < 64 ? 1 : 61)
    {
        // Made before the failing allocator is installed, so creating the arena does not use up
        // the allowance.
        MemoryArena* Arena = CreateMemoryArena();
        AllocationsLeft = Allowed;
        AllocateCallback = FailingAllocate;
        SettingsNode* Root = BuildExportSettings(nullptr, Graph, Tool, Arena);
        // The callback is global, so it is put back before the checks and the arena's release.
        AllocateCallback = DefaultAllocate;
        if (Root != nullptr)
        {
            Needed = Allowed;
            EXPECT_EQ(CountChildNodes(Root), 6);
        }
        // Done in every round, with or without a tree: an abandoned build must leave the arena in
        // a state that can still be released.
        DestroyMemoryArena(Arena);
        // Stops the loop if no allowance ever gives a tree.
        ASSERT_LT(Allowed, 100000);
    }
    // More than 64 means that each of the single steps from 0 to 64 was a failing build, so the
    // first 65 failure points were all tried.
    EXPECT_GT(Needed, 64);
    Tool.ReleaseToolNodeGraph(Tool.Context, Graph);
}

} // namespace
