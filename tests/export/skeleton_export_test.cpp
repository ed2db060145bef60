// The skeleton and model stages over the test tool: which bones a skeleton holds and in what
// order, the numbering of groups left out, move to origin, mesh bindings, what the tool adds
// to bone records, failed allocations, and the stages as the scene parser runs them.

#include "export/zarvel_skeleton_export.h"

#include "export/settings_tree.h"
#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_transform.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;

// Turned off on a group's settings, it makes ParseScene leave the group out: its bones are
// numbered but it gets no skeleton.
constexpr uint32_t IncludeReference = 75;
// What it governs depends on the node. On a bone it decides whether the bone gets a record in the
// skeleton; on a group's settings it decides whether the model gets mesh bindings, while the
// skeleton is still exported.
constexpr uint32_t IncludeData = 2;
// With this off for a bone, its record gets no light or camera information and the tool is not
// asked to attach data to it.
constexpr uint32_t IncludeToolData = 66;
constexpr uint32_t MoveToOrigin = 97;
// Each of the six switches lets one component of the root's position or orientation go into the
// model's placement. A component that is switched off stays in the root bone.
constexpr uint32_t XTranslation = 167, YTranslation = 168, ZTranslation = 169;
constexpr uint32_t XOrientation = 170, YOrientation = 171, ZOrientation = 172;
constexpr uint32_t AxisItems[] = {XTranslation, YTranslation, ZTranslation, XOrientation, YOrientation, ZOrientation};

// Position must hold at least three floats and Orientation at least four, x, y, z, w, because the
// copies take their sizes from the Transform and not from the vectors. Without a ScaleShear the
// identity stays in place, but the flags still declare all three parts present.
Transform MakeTransform(const std::vector<float>& Position, const std::vector<float>& Orientation,
                        const float ScaleShear[3][3] = nullptr)
{
    Transform Made = testtool::IdentityTransform();
    std::memcpy(Made.Position, Position.data(), sizeof(Made.Position));
    std::memcpy(Made.Orientation, Orientation.data(), sizeof(Made.Orientation));
    if (ScaleShear != nullptr)
    {
        std::memcpy(Made.ScaleShear, ScaleShear, sizeof(Made.ScaleShear));
    }
    Made.Flags = HasPosition | HasOrientation | HasScaleShear;
    return Made;
}

// Parent is an index into the scene's list of bones, with -1 for a root. Rest and current pose are
// the same, so a test gets the same bone whichever of the two is read.
testtool::TestBone Bone(std::string Name, int Parent, const Transform& Rest = testtool::IdentityTransform())
{
    testtool::TestBone Made;
    Made.Name = std::move(Name);
    Made.Parent = Parent;
    Made.Rest = Rest;
    Made.Current = Rest;
    return Made;
}

// A ParseContext over a settings tree of Scene, with room for one skeleton and model per
// group, as the scene parser sizes it.
class StageContext
{
  public:
    // The defaults are filled in first and the arrays hooked up afterwards, so the defaults cannot
    // overwrite the pointers. The arena, tool and graph are borrowed from Tree, which is declared
    // before Context and therefore outlives it.
    explicit StageContext(testtool::TestScene Scene) : Tree(std::move(Scene))
    {
        InitializeDefaultObject(FileInfoType, &Context.FileInfo);
        Context.Arena = Tree.Arena;
        Context.Tool = &Tree.Tool;
        Context.NodeGraph = Tree.Graph;
        // One empty slot per group. The vectors are sized once and not resized later, which keeps
        // the Items pointers taken from them below valid.
        Skeletons.assign(static_cast<size_t>(Tree.Graph->GroupCount), nullptr);
        Models.assign(static_cast<size_t>(Tree.Graph->GroupCount), nullptr);
        Context.FileInfo.Skeletons.Items = Skeletons.data();
        Context.FileInfo.Models.Items = Models.data();
        Context.Capacity.Skeletons = Tree.Graph->GroupCount;
        Context.Capacity.Models = Tree.Graph->GroupCount;
    }

    // Finds the graph node through the scene's bone, whose Node was set when the graph was built.
    // An unknown name records a test failure and gives null, and the callers use the result
    // without checking it, so names must come from the scene.
    BoneNode* Node(const std::string& Name)
    {
        for (testtool::TestBone& Each : Tree.Scene.Bones)
        {
            if (Each.Name == Name)
            {
                return Each.Node;
            }
        }
        ADD_FAILURE() << "no bone " << Name;
        return nullptr;
    }
    NodeGroup* GroupOf(const std::string& BoneName) { return Node(BoneName)->Group; }

    void ExportSkeletonOf(const std::string& BoneName) { ExportSkeleton(Tree.Tool, GroupOf(BoneName), Context); }
    // Returns the record this call added, recognised by the count having grown by one, or null
    // when none was added. Run ExportSkeletonOf for the group first if the model is to have a
    // skeleton: the model stage takes it from the group and may move its root.
    model* ExportModelOf(const std::string& BoneName)
    {
        const int32_t Before = Context.FileInfo.Models.Count;
        ExportModel(Tree.Tool, GroupOf(BoneName), Context);
        return Context.FileInfo.Models.Count == Before + 1 ? Context.FileInfo.Models.Items[Before] : nullptr;
    }

    settingstest::SettingsTree Tree;
    ParseContext Context = {};

  private:
    std::vector<skeleton*> Skeletons;
    std::vector<model*> Models;
};

// A -> B -> C, one unit apart along x, y and z.
testtool::TestScene ChainOfThree()
{
    testtool::TestScene Scene;
    // The translations are relative to the parent, so the world positions are (1, 0, 0) for A, (1,
    // 1, 0) for B and (1, 1, 1) for C. The inverse world checks rely on these sums.
    Scene.Bones = {Bone("A", -1, testtool::Translation(1.0f, 0.0f, 0.0f)),
                   Bone("B", 0, testtool::Translation(0.0f, 1.0f, 0.0f)),
                   Bone("C", 1, testtool::Translation(0.0f, 0.0f, 1.0f))};
    return Scene;
}

TEST(SkeletonExportTest, IncludedBonesAndTheirParents)
{
    struct Case
    {
        std::vector<std::string> Excluded;
        std::map<std::string, std::string> ParentOf; // included bone -> its parent's name, "" for a root
    };
    const Case Cases[] = {
        {{}, {{"A", ""}, {"B", "A"}, {"C", "B"}}},
        {{"B"}, {{"A", ""}, {"C", ""}}}, // C becomes a root, not a child of A
        {{"A"}, {{"B", ""}, {"C", "B"}}},
        {{"A", "B", "C"}, {}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(testing::Message() << Each.Excluded.size() << " excluded");
        StageContext Stage(ChainOfThree());
        for (const std::string& Name : Each.Excluded)
        {
            // The graph and the settings exist already; the stage reads the switch when it runs,
            // so it has to be changed before the export below.
            SetSettingInteger(Stage.Node(Name)->Settings, IncludeData, 0);
        }
        Stage.ExportSkeletonOf("A");

        NodeGroup* Group = Stage.GroupOf("A");
        ASSERT_EQ(Stage.Context.FileInfo.Skeletons.Count, 1);
        skeleton* Skeleton = Stage.Context.FileInfo.Skeletons.Items[0];
        ASSERT_NE(Skeleton, nullptr);
        EXPECT_EQ(Group->Skeleton, Skeleton);
        EXPECT_STREQ(Skeleton->Name, "A"); // the group's name: its root bone's
        ASSERT_EQ(Skeleton->Bones.Count, static_cast<int32_t>(Each.ParentOf.size()));

        std::map<std::string, std::string> Found;
        for (int32_t Index = 0; Index < Skeleton->Bones.Count; ++Index)
        {
            const bone& Record = Skeleton->Bones.Items[Index];
            ASSERT_NE(Record.Name, nullptr);
            const int32_t Parent = Record.ParentIndex;
            // Parents come before their children in the array, so one forward pass can resolve the
            // hierarchy. With B left out, C has -1 here and not the index of A.
            ASSERT_TRUE(Parent == -1 || (Parent >= 0 && Parent < Index)) << Record.Name << " parent " << Parent;
            // Parents are compared by name, which leaves the test independent of the exact index a
            // bone gets.
            Found[Record.Name] = Parent >= 0 ? Skeleton->Bones.Items[Parent].Name : "";
        }
        EXPECT_EQ(Found, Each.ParentOf);

        for (testtool::TestBone& Record : Stage.Tree.Scene.Bones)
        {
            SCOPED_TRACE(Record.Name);
            if (Each.ParentOf.count(Record.Name) == 0)
            {
                // Minus one marks a bone without a record. The skeleton stage has to clear the
                // number as well as the pointer, or a later stage could take an old number for a
                // valid index.
                EXPECT_EQ(Record.Node->BoneIndex, -1);
                EXPECT_EQ(Record.Node->Bone, nullptr);
                continue;
            }
            ASSERT_GE(Record.Node->BoneIndex, 0);
            // The node points into the skeleton's own array, so index and pointer must agree.
            EXPECT_EQ(Record.Node->Bone, &Skeleton->Bones.Items[Record.Node->BoneIndex]);
            EXPECT_EQ(Record.Node->Bone->Name, Record.Name);
        }
    }
}

TEST(SkeletonExportTest, BoneRecordsKeepTheirOwnTransforms)
{
    // With B left out, C is a root whose transform is still its local one (relative to B),
    // and whose inverse world undoes its world position (1, 1, 1).
    StageContext Stage(ChainOfThree());
    SetSettingInteger(Stage.Node("B")->Settings, IncludeData, 0);
    Stage.ExportSkeletonOf("A");
    const bone* C = Stage.Node("C")->Bone;
    const bone* A = Stage.Node("A")->Bone;
    ASSERT_NE(C, nullptr);
    ASSERT_NE(A, nullptr);
    // Only the position flag is set, as in the scene: leaving out the parent does not fold its
    // transform into C.
    EXPECT_EQ(C->Transform.Flags, uint32_t(HasPosition));
    EXPECT_FLOAT_EQ(C->Transform.Position[2], 1.0f);
    // Elements 12 to 14 hold the translation. C stands at (1, 1, 1) in the world, B's share
    // included, so its inverse has -1 in all three. A stands at (1, 0, 0), which gives -1 and 0
    // below.
    EXPECT_FLOAT_EQ(C->InverseWorldTransform[12], -1.0f);
    EXPECT_FLOAT_EQ(C->InverseWorldTransform[13], -1.0f);
    EXPECT_FLOAT_EQ(C->InverseWorldTransform[14], -1.0f);
    EXPECT_FLOAT_EQ(A->InverseWorldTransform[12], -1.0f);
    EXPECT_FLOAT_EQ(A->InverseWorldTransform[13], 0.0f);
}

TEST(SkeletonExportTest, GroupLeftOutIsNumberedInWalkOrder)
{
    StageContext Stage(ChainOfThree());
    NodeGroup* Group = Stage.GroupOf("A");
    // Some bones left out too: numbering ignores every setting.
    SetSettingInteger(Stage.Node("B")->Settings, IncludeData, 0);
    // Called in place of the skeleton stage and not after it. It numbers the bones along the
    // NextInGroup list, here 0, 1, 2 with B counted too, and creates no record.
    NumberGroupBones(Stage.Tree.Tool, Group);
    int32_t Expected = 0;
    for (BoneNode* Node = Group->FirstBone; Node != nullptr; Node = Node->NextInGroup)
    {
        EXPECT_EQ(Node->BoneIndex, Expected++);
        EXPECT_EQ(Node->Bone, nullptr);
    }
    EXPECT_EQ(Expected, 3);
    EXPECT_EQ(Group->Skeleton, nullptr);
    EXPECT_EQ(Stage.Context.FileInfo.Skeletons.Count, 0);
}

TEST(SkeletonExportTest, ToolInformationOnBoneRecords)
{
    testtool::TestScene Scene = ChainOfThree();
    Scene.Bones[0].HasLightInfo = true;
    Scene.Bones[1].HasCameraInfo = true;
    StageContext Stage(std::move(Scene));
    // C has neither a light nor a camera, so for C this switch shows in the list of requests to
    // the tool and not in the record.
    SetSettingInteger(Stage.Node("C")->Settings, IncludeToolData, 0);
    Stage.ExportSkeletonOf("A");

    const bone* A = Stage.Node("A")->Bone;
    const bone* B = Stage.Node("B")->Bone;
    const bone* C = Stage.Node("C")->Bone;
    ASSERT_TRUE(A != nullptr && B != nullptr && C != nullptr);
    ASSERT_NE(A->LightInfo, nullptr);
    EXPECT_EQ(A->LightInfo->ExtendedData.Object, nullptr);
    EXPECT_EQ(A->CameraInfo, nullptr);
    EXPECT_EQ(B->LightInfo, nullptr);
    ASSERT_NE(B->CameraInfo, nullptr);
    EXPECT_EQ(B->CameraInfo->ExtendedData.Object, nullptr);
    EXPECT_EQ(C->LightInfo, nullptr);
    EXPECT_EQ(C->CameraInfo, nullptr);
    // The tool is asked to attach its data to A and B, whose tool data is included, not to C.
    const std::vector<void*>& Asked = Stage.Tree.Scene.ToolDataRequests;
    // The set ignores the order of the requests. The count checked after it catches a bone that
    // was asked about twice, which the set would hide.
    EXPECT_EQ(std::set<void*>(Asked.begin(), Asked.end()),
              (std::set<void*>{Stage.Node("A"), Stage.Node("B")}));
    EXPECT_EQ(Asked.size(), 2u);
}

// The allocation hook refuses every request made from one source file.
const char* RefusedSourceFile = nullptr;
// The hook that was installed before; requests that are not refused go there.
AllocateCallbackFunction PassedOn = nullptr;
// Stands in for the allocation hook while a stage runs. RefusedSourceFile and PassedOn must both
// be set before it is installed, since it uses them without a check. A null result is how it
// reports failure; a request without a source file name is passed on.
void* RefuseFrom(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
{
    if (SourceFile != nullptr && std::strcmp(SourceFile, RefusedSourceFile) == 0)
    {
        return nullptr;
    }
    return PassedOn(SourceFile, SourceLine, Alignment, Size);
}

TEST(SkeletonExportTest, FailedAllocationStoresTheSkeletonByReferenceOnly)
{
    // The skeleton stage allocates in three places, each in its own source file. Refusing one file
    // at a time makes a different step fail in each round, and the outcome must be the same.
    const char* const Sources[] = {
        "zarvel_skeleton_builder.cpp", // the builder
        "zarvel_skeleton_export.cpp",  // the remapping table
        "zarvel_memory.cpp",           // the arena, for the skeleton's block
    };
    for (const char* Source : Sources)
    {
        SCOPED_TRACE(Source);
        // Built while the normal hook is still installed, because the tree, graph and arena need
        // memory of their own.
        StageContext Stage(ChainOfThree());
        zvntest::LogCapture Log;
        RefusedSourceFile = Source;
        PassedOn = AllocateCallback;
        AllocateCallback = RefuseFrom;
        Stage.ExportSkeletonOf("A");
        // Put back before the first assertion. A failing ASSERT leaves the test at once, and the
        // refusing hook would otherwise stay active for the tests that follow.
        AllocateCallback = PassedOn;

        // Exactly one message: the failure is reported once as a warning and not repeated by the
        // steps around it.
        ASSERT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(Log.Messages[0].Type, WarningLogMessage);
        EXPECT_EQ(Log.Messages[0].Origin, ExporterLogOrigin);
        // The search starts at the closing bracket, so the text in front of it may differ between
        // the three sources.
        EXPECT_NE(Log.Messages[0].Text.find("): Skeleton A stored by reference only"), std::string::npos)
            << Log.Messages[0].Text;
        EXPECT_EQ(Stage.GroupOf("A")->Skeleton, nullptr);
        EXPECT_EQ(Stage.Context.FileInfo.Skeletons.Count, 0);
        // The bones keep the numbers of the first walk; no records.
        std::set<int32_t> Indices;
        for (const char* Name : {"A", "B", "C"})
        {
            Indices.insert(Stage.Node(Name)->BoneIndex);
            EXPECT_EQ(Stage.Node(Name)->Bone, nullptr);
        }
        EXPECT_EQ(Indices, (std::set<int32_t>{0, 1, 2}));

        // The model still comes, without a skeleton and without a move to origin.
        const model* Model = Stage.ExportModelOf("A");
        // The hook is back to normal here, so the model is allocated as usual; what it lacks comes
        // from the missing skeleton alone.
        ASSERT_NE(Model, nullptr);
        EXPECT_EQ(Model->Skeleton, nullptr);
        // No flags means an identity placement. There is no root bone record to take the movement
        // out of, so nothing may be put into the placement either.
        EXPECT_EQ(Model->InitialPlacement.Flags, 0u);
    }
}

// One root bone at (5, 0, 2) with Orientation and a scale/shear; the model's settings as given.
struct MoveCase
{
    const char* Name;
    std::vector<float> Orientation;
    std::vector<uint32_t> Off; // settings turned off
    // What the model's placement should be after masking and normalising.
    std::vector<float> PlacementPosition;
    std::vector<float> PlacementOrientation;
};

TEST(ModelExportTest, MoveToOrigin)
{
    // Neither the identity nor symmetric, so a change to the scale/shear or a swap of rows and
    // columns would be noticed.
    const float Sheared[3][3] = {{2.0f, 0.25f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.5f}};
    // In the first case (0.6, 0, 0, 0.8) is already of unit length, 0.36 + 0.64 = 1, and passes
    // unchanged. In the second, masking y leaves (0, 0, 0, 0.7071), which normalises to the
    // identity, so the root keeps the whole quarter turn while its position still moves out.
    const MoveCase Cases[] = {
        {"all axes", {0.6f, 0.0f, 0.0f, 0.8f}, {}, {5, 0, 2}, {0.6f, 0.0f, 0.0f, 0.8f}},
        // A quarter turn about y, to full float precision: the rotation matrix of a quaternion
        // that is not quite of unit length would change the scale/shear checked below.
        {"no Y orientation", {0.0f, 0.70710678f, 0.0f, 0.70710678f}, {YOrientation}, {5, 0, 2}, {0, 0, 0, 1}},
        {"no axis",
         {0.6f, 0.0f, 0.0f, 0.8f},
         {XTranslation, YTranslation, ZTranslation, XOrientation, YOrientation, ZOrientation},
         {0, 0, 0},
         {0, 0, 0, 1}},
        {"move to origin off", {0.6f, 0.0f, 0.0f, 0.8f}, {MoveToOrigin}, {0, 0, 0}, {0, 0, 0, 1}},
    };
    for (const MoveCase& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        testtool::TestScene Scene;
        const Transform Old = MakeTransform({5.0f, 0.0f, 2.0f}, Each.Orientation, Sheared);
        Scene.Bones = {Bone("Root", -1, Old), Bone("Child", 0, testtool::Translation(0.0f, 1.0f, 0.0f))};
        StageContext Stage(std::move(Scene));
        NodeGroup* Group = Stage.GroupOf("Root");
        for (uint32_t Item : Each.Off)
        {
            SetSettingInteger(Group->Settings, Item, 0);
        }
        Stage.ExportSkeletonOf("Root");
        // Copied between the two stages, because the model stage is the one that edits the
        // skeleton's records in place.
        const Transform ChildBefore = Stage.Node("Child")->Bone->Transform;
        const model* Model = Stage.ExportModelOf("Root");
        ASSERT_NE(Model, nullptr);
        EXPECT_STREQ(Model->Name, "Root");
        EXPECT_EQ(Model->Skeleton, Group->Skeleton);

        const Transform& Placement = Model->InitialPlacement;
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            EXPECT_NEAR(Placement.Position[Axis], Each.PlacementPosition[static_cast<size_t>(Axis)], 1e-6);
        }
        for (int Part = 0; Part < 4; ++Part)
        {
            EXPECT_NEAR(Placement.Orientation[Part], Each.PlacementOrientation[static_cast<size_t>(Part)], 1e-4);
        }
        // Scale and shear stay in the root bone; only position and orientation can move to the
        // placement.
        EXPECT_EQ(Placement.Flags & HasScaleShear, 0u);

        // The root is bone 0; placement after the new root gives the old root.
        const Transform& Root = Group->Skeleton->Bones.Items[0].Transform;
        ASSERT_EQ(Stage.Node("Root")->BoneIndex, 0);
        Transform Recomposed;
        // Moving to origin must not change the pose: the placement combined with the new root has
        // to give the old root again, whatever was masked. With "no axis" the placement is the
        // identity and the root itself must be unchanged.
        Multiply(Recomposed, Placement, Root);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            EXPECT_NEAR(Recomposed.Position[Axis], Old.Position[Axis], 1e-5);
        }
        for (int Part = 0; Part < 4; ++Part)
        {
            EXPECT_NEAR(Recomposed.Orientation[Part], Old.Orientation[Part], 1e-5);
        }
        // The scale/shear is untouched, and no other bone changes.
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                EXPECT_NEAR(Root.ScaleShear[Row][Column], Sheared[Row][Column], 1e-5);
            }
        }
        // Compared byte for byte, since the stage has no reason to write to this record at all.
        // The child is relative to the root, and the placement makes up for the root's change.
        EXPECT_EQ(std::memcmp(&Stage.Node("Child")->Bone->Transform, &ChildBefore, sizeof(Transform)), 0);
        if (Each.Off.empty())
        {
            // Everything moved out: the root is the identity in position and orientation.
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                EXPECT_NEAR(Root.Position[Axis], 0.0f, 1e-5);
            }
            // A quaternion and its negative describe the same rotation, so w may be 1 or -1 here.
            EXPECT_NEAR(std::fabs(Root.Orientation[3]), 1.0f, 1e-5);
            EXPECT_NEAR(Root.Orientation[0], 0.0f, 1e-5);
        }
    }
}

TEST(ModelExportTest, ComputeMoveToOriginMasksAndNormalises)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* Name;
        std::vector<uint32_t> Off;
        std::vector<float> Position, Orientation, ExpectedPosition, ExpectedOrientation;
        uint32_t ExpectedFlags;
    };
    // Components are masked first and the remaining orientation is then scaled to unit length. (0,
    // 1.2, 0, 1.6) has length 2 and becomes (0, 0.6, 0, 0.8). With x, y and z masked, (0.5, 0.5,
    // 0.5, -0.5) leaves w = -0.5, which becomes -1 with its sign kept. A remainder shorter than
    // 0.0001, or one that is not a number, gives the identity. A flag is set only for a part that
    // differs from its default, so a zero position or (0, 0, 0, 1) leaves its flag clear.
    const Case Cases[] = {
        {"normalised", {}, {1, 2, 3}, {0, 1.2f, 0, 1.6f}, {1, 2, 3}, {0, 0.6f, 0, 0.8f}, HasPosition | HasOrientation},
        {"X and Z translation off", {XTranslation, ZTranslation}, {1, 2, 3}, {0, 0, 0, 1}, {0, 2, 0}, {0, 0, 0, 1},
         HasPosition},
        {"w is never masked",
         {XOrientation, YOrientation, ZOrientation},
         {0, 0, 0},
         {0.5f, 0.5f, 0.5f, -0.5f},
         {0, 0, 0},
         {0, 0, 0, -1},
         HasOrientation},
        {"nothing left of the orientation", {XOrientation}, {0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}, 0},
        {"shorter than 0.0001", {}, {0, 0, 0}, {0, 0, 0, 0.00009f}, {0, 0, 0}, {0, 0, 0, 1}, 0},
        {"not a number", {}, {0, 0, 0}, {NaN, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}, 0},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        StageContext Stage(ChainOfThree());
        SettingsNode* Settings = Stage.GroupOf("A")->Settings;
        for (uint32_t Item : AxisItems)
        {
            // The cases list only what is switched off, so their expected values hold only if all
            // six axes start switched on.
            ASSERT_TRUE(GetSettingBool(Settings, Item)) << "item " << Item << " is on by default";
        }
        for (uint32_t Item : Each.Off)
        {
            SetSettingInteger(Settings, Item, 0);
        }
        // Handed over without being filled first; the checks below cover the flags, position,
        // orientation and scale/shear that the function must supply.
        Transform Placement;
        ComputeMoveToOrigin(Settings, Each.Position.data(), Each.Orientation.data(), Placement);
        EXPECT_EQ(Placement.Flags, Each.ExpectedFlags);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            EXPECT_FLOAT_EQ(Placement.Position[Axis], Each.ExpectedPosition[static_cast<size_t>(Axis)]);
        }
        for (int Part = 0; Part < 4; ++Part)
        {
            EXPECT_FLOAT_EQ(Placement.Orientation[Part], Each.ExpectedOrientation[static_cast<size_t>(Part)]);
        }
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                // The function takes no scale/shear, so it has to write an exact identity there
                // even though the flag stays clear.
                EXPECT_EQ(Placement.ScaleShear[Row][Column], Row == Column ? 1.0f : 0.0f);
            }
        }
    }
}

TEST(ModelExportTest, MeshBindings)
{
    // A binding needs both the group's data switch and a mesh record. Each of the first two cases
    // lacks one of them.
    struct Case
    {
        const char* Name;
        bool DataIncluded;
        bool MeshExported;
        int32_t Bindings;
    };
    const Case Cases[] = {
        {"data not included", false, true, 0},
        {"mesh not exported", true, false, 0},
        {"mesh exported", true, true, 1},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        StageContext Stage(testtool::ChainScene()); // bones A, B; mesh M bound to B
        NodeGroup* Group = Stage.GroupOf("A");
        ASSERT_EQ(Group->MeshCount, 1);
        // Stands for the exported mesh. Only its address matters, and it has to stay alive until
        // the binding is compared with it.
        mesh Exported = {};
        if (Each.MeshExported)
        {
            Group->FirstMesh->Mesh = &Exported; // as the mesh stage would leave it
        }
        if (!Each.DataIncluded)
        {
            // Set on the group's settings and not on a bone, so the skeleton is still exported and
            // the model still refers to it.
            SetSettingInteger(Group->Settings, IncludeData, 0);
        }
        Stage.ExportSkeletonOf("A");
        const model* Model = Stage.ExportModelOf("A");
        ASSERT_NE(Model, nullptr);
        EXPECT_STREQ(Model->Name, "A");
        EXPECT_NE(Model->Skeleton, nullptr);
        ASSERT_EQ(Model->MeshBindings.Count, Each.Bindings);
        // With the data included the array exists even if no mesh was exported: that case has a
        // count of 0 and a pointer that is not null. Code that reads the bindings must go by the
        // count.
        EXPECT_EQ(Model->MeshBindings.Items != nullptr, Each.DataIncluded);
        if (Each.Bindings == 1)
        {
            EXPECT_EQ(Model->MeshBindings.Items[0].Mesh, &Exported);
        }
    }
}

// The two stages as ParseScene runs them: an included group gets its skeleton, moved to the
// origin by the model stage; a group left out is only numbered.
TEST(SkeletonStagesTest, ParseSceneExportsIncludedGroupsAndNumbersTheOthers)
{
    // Two roots make two groups, A with B and C, and D with E, so one run shows an included group
    // next to one that is left out.
    testtool::TestScene Scene;
    Scene.Bones = {Bone("A", -1, testtool::Translation(5.0f, 0.0f, 2.0f)), Bone("B", 0), Bone("C", 1),
                   Bone("D", -1, testtool::Translation(0.0f, 3.0f, 0.0f)), Bone("E", 3)};
    const ToolInterface Tool = testtool::Interface(Scene);
    // Creating the parser builds the graph and sets the Node of the scene's bones, so the groups
    // can be looked up only after it.
    SceneParser* Parser = CreateSceneParser(Tool);
    ASSERT_NE(Parser, nullptr);
    NodeGroup* Included = Scene.Bones[0].Node->Group;
    NodeGroup* LeftOut = Scene.Bones[3].Node->Group;
    ASSERT_NE(Included, LeftOut);
    // Has to come after the parser has made the settings and before ParseScene reads them.
    SetSettingInteger(LeftOut->Settings, IncludeReference, 0);
    FileBuilder* Builder = BeginFile(8, 0x80000011, testing::TempDir().c_str(), "SkeletonStagesTest");
    ASSERT_NE(Builder, nullptr);

    EXPECT_TRUE(ParseScene(Parser, Builder, nullptr));

    ASSERT_NE(Included->Skeleton, nullptr);
    EXPECT_STREQ(Included->Skeleton->Name, "A");
    ASSERT_EQ(Included->Skeleton->Bones.Count, 3);
    const Transform& Root = Included->Skeleton->Bones.Items[0].Transform;
    // The root started at (5, 0, 2). Zero here shows that ParseScene ran the model stage after the
    // skeleton stage, as that is where the position is taken out of the root.
    EXPECT_NEAR(Root.Position[0], 0.0f, 1e-6);
    EXPECT_NEAR(Root.Position[2], 0.0f, 1e-6);
    EXPECT_EQ(LeftOut->Skeleton, nullptr);
    // Numbers start at 0 again in each group: D is 0 and E is 1, not 3 and 4.
    int32_t Expected = 0;
    for (BoneNode* Node = LeftOut->FirstBone; Node != nullptr; Node = Node->NextInGroup)
    {
        EXPECT_EQ(Node->BoneIndex, Expected++);
        EXPECT_EQ(Node->Bone, nullptr);
    }
    EXPECT_EQ(Expected, 2);
    // The test examines only the records and the graph, so the file is dropped and not finished.
    // The parser goes last, after the final use of the two groups.
    AbortFile(Builder);
    FreeSceneParser(Parser);
}

} // namespace
