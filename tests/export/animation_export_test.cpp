// The animation stage against the test tool: the sample grid, which bones get tracks, move to
// origin, root motion, inclusion by the animation's own settings nodes, text tracks and the
// curves.

#include "export/test_tool/test_tool.h"
#include "export/zarvel_animation_export.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_curve.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_transform.h"
#include "ui/zarvel_requester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using testtool::TestScene;
using zarvel::Transform;

// Numbers of the settings items, given to FindSettingItem and the getters. They have to match the
// settings tree that the parser builds; a number the node does not have fails the assertion in
// SetInteger or SetReal.
constexpr uint32_t IncludeReference = 75;
constexpr uint32_t IncludeData = 2;
constexpr uint32_t Oversampling = 173;
constexpr uint32_t MoveToOrigin = 97;
constexpr uint32_t RootMotionType = 185;
constexpr uint32_t XPositionTolerance = 158;
constexpr uint32_t Compress = 52;
constexpr uint32_t StoreUnchanging = 107;
constexpr uint32_t Reduce = 68;
constexpr uint32_t PositionDegree = 53;
constexpr uint32_t OrientationDegree = 56;

// The choices of the RootMotionType combo box, passed to Choose. They are requester numbers, not
// the bits that end up in AccumulationFlags.
constexpr uint32_t NoRootMotion = 176;
constexpr uint32_t ConstantMotion = 177;
constexpr uint32_t VariableDelta = 178;

constexpr double Pi = 3.14159265358979323846;

// Builds a transform from three position floats and a quaternion in the order x, y, z, w, by
// default the identity. Both vectors are read through raw pointers, so they must hold at least 3
// and 4 values. Scale and shear stay the identity.
Transform Placement(std::vector<float> Position, std::vector<float> Orientation = {0, 0, 0, 1})
{
    const float ScaleShear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Transform Made;
    zarvel::SetTransform(Made, Position.data(), Orientation.data(), ScaleShear);
    return Made;
}

// A rotation of Degrees about the Y axis.
std::vector<float> AboutY(double Degrees)
{
    // A quaternion holds half the angle, so degrees are divided by 360, not 180. 90 degrees gives
    // 0.7854 radians and {0, 0.7071, 0, 0.7071}.
    const double Half = Degrees * Pi / 360.0;
    return {0.0f, static_cast<float>(std::sin(Half)), 0.0f, static_cast<float>(std::cos(Half))};
}

// The animation's poses: Pose(Sample) gives every bone's local transform at that sample.
testtool::TestAnimation Animation(std::string Name, int32_t FrameCount, float TimeStep, int32_t SampleCount,
                                  const std::function<std::vector<Transform>(int32_t)>& Pose)
{
    testtool::TestAnimation Made;
    Made.Name = std::move(Name);
    Made.FrameCount = FrameCount;
    Made.TimeStep = TimeStep;
    // Pose runs once per sample, in order, while this function runs. Tests rely on that when their
    // lambda also records the poses in Old. SampleCount has to agree with the export's grid of
    // frames x oversampling + 1: 4 frames at the default oversampling of 2 need 9.
    for (int32_t Sample = 0; Sample < SampleCount; ++Sample)
    {
        Made.Poses.push_back(Pose(Sample));
    }
    return Made;
}

// A chain Root -> Child, with one animation given by the test.
TestScene ChainOf(testtool::TestAnimation Made)
{
    // The child rests one unit above the root. A pose given by a test lists the root first and the
    // child second, in the order of Bones.
    TestScene Scene;
    Scene.Bones = {{.Name = "Root"}, {.Name = "Child", .Parent = 0, .Rest = testtool::Translation(0, 1, 0)}};
    Scene.Animations = {std::move(Made)};
    return Scene;
}

// A scene, its parser (graph and settings tree) and a parse context with the file's arrays,
// as the scene parser hands them to the animation stage.
class AnimationExport : public ::testing::Test
{
  protected:
    void Build(TestScene Made)
    {
        // Moved into the member before the interface is made from it. The tool works on this
        // object, and the tests later read from it what was recorded there, such as the nodes and
        // the sample calls.
        Scene = std::move(Made);
        Tool = testtool::Interface(Scene);
        Parser = zarvel::CreateSceneParser(Tool);
        ASSERT_NE(Parser, nullptr);
        // Starts the file's counts at zero again, since several tests build more than once in one
        // body.
        Context = {};
        Context.Arena = Parser->Arena;
        Context.StringTable = Parser->StringTable;
        Context.Tool = &Parser->Tool;
        Context.NodeGraph = Parser->NodeGraph;
        // Room for every animation to be exported a few times over.
        const int32_t Animations = 4 * Parser->NodeGraph->AnimationCount;
        // A track group is made per animation and group. With one animation and two groups there
        // is room for 4 animations and 8 track groups.
        const int32_t TrackGroups = Animations * Parser->NodeGraph->GroupCount;
        Context.Capacity.Animations = Animations;
        Context.Capacity.TrackGroups = TrackGroups;
        // The array comes from the parser's arena and so lives as long as the parser: results must
        // not be read after TearDown. The extra slot keeps the request above zero bytes for a
        // scene without animations.
        Context.FileInfo.Animations.Items = static_cast<zarvel::animation**>(
            zarvel::ArenaAllocate(Parser->Arena, sizeof(void*) * uint32_t(Animations + 1)));
        Context.FileInfo.TrackGroups.Items = static_cast<zarvel::track_group**>(
            zarvel::ArenaAllocate(Parser->Arena, sizeof(void*) * uint32_t(TrackGroups + 1)));
        Tool.ResetToRestPose(Tool.Context);
    }
    // Tests that build once per case call this themselves and then set Parser to null, so that the
    // call the framework makes at the end does not free the same parser twice.
    void TearDown() override { zarvel::FreeSceneParser(Parser); }

    // Index counts the animations as the test listed them, whatever order the settings tree walks
    // them in.
    zarvel::AnimationNode* AnimationNodeOf(size_t Index) { return Scene.Animations[Index].Node; }
    // The group's node under the animation (the graph's only group unless a name is given).
    zarvel::SettingsNode* GroupSettings(size_t Animation, const char* Group = nullptr)
    {
        // The children of an animation's settings node are its groups. Without a name the first
        // one is returned, which is enough for a graph with one group; an unknown name gives null.
        for (zarvel::SettingsNode* Node = AnimationNodeOf(Animation)->Settings->FirstChild; Node != nullptr;
             Node = Node->NextSibling)
        {
            if (Group == nullptr || std::string(Node->Name) == Group)
            {
                return Node;
            }
        }
        return nullptr;
    }
    zarvel::SettingsNode* BoneSettings(size_t Animation, const std::string& Bone)
    {
        // Bones sit one level below the groups, so both levels are searched and the first match is
        // returned. Bone names have to be unique across the groups for this to find the right
        // node.
        for (zarvel::SettingsNode* Group = AnimationNodeOf(Animation)->Settings->FirstChild; Group != nullptr;
             Group = Group->NextSibling)
        {
            for (zarvel::SettingsNode* Node = Group->FirstChild; Node != nullptr; Node = Node->NextSibling)
            {
                if (Bone == Node->Name)
                {
                    return Node;
                }
            }
        }
        return nullptr;
    }
    // Sets an item on every bone under every animation.
    void SetOnAllBones(uint32_t Identifier, int32_t Value)
    {
        for (zarvel::SettingsNode* Animation = AnimationNodeOf(0)->Settings; Animation != nullptr;
             Animation = Animation->NextSibling)
        {
            for (zarvel::SettingsNode* Group = Animation->FirstChild; Group != nullptr; Group = Group->NextSibling)
            {
                for (zarvel::SettingsNode* Bone = Group->FirstChild; Bone != nullptr; Bone = Bone->NextSibling)
                {
                    SetInteger(Bone, Identifier, Value);
                }
            }
        }
    }
    // Checkboxes and numbers take the value; sliders (whose map is the identity for the
    // items used here) their position.
    static void SetInteger(zarvel::SettingsNode* Node, uint32_t Identifier, int32_t Value)
    {
        zarvel::RequesterItem* Item = zarvel::FindSettingItem(Node, Identifier);
        ASSERT_NE(Item, nullptr) << Identifier;
        // A slider keeps a position instead of a number, so it is set through another field.
        if (Item->Kind == zarvel::SliderItem)
        {
            Item->Value.Slider.Position = Value;
        }
        else
        {
            zarvel::SetItemInteger(Item, Value);
        }
        // Reads the value back through the getter. A slider whose position does not map to the
        // same number is caught here, and not later as a puzzling export result.
        ASSERT_EQ(zarvel::GetSettingInteger(Node, Identifier), Value) << Identifier;
    }
    static void SetReal(zarvel::SettingsNode* Node, uint32_t Identifier, float Value)
    {
        zarvel::RequesterItem* Item = zarvel::FindSettingItem(Node, Identifier);
        ASSERT_NE(Item, nullptr) << Identifier;
        // Set without reading it back, unlike the integers.
        zarvel::SetItemReal(Item, Value);
    }
    static void Choose(zarvel::SettingsNode* Node, uint32_t Combo, uint32_t Choice)
    {
        zarvel::RequesterItem* Item = zarvel::FindSettingItem(Node, Combo);
        ASSERT_NE(Item, nullptr);
        // A combo box stores its selection as a requester, so the number is first looked up among
        // the choices. The getter then confirms that the wanted one is selected.
        Item->Value.ComboBox.Selected = zarvel::FindChildRequester(Item->Value.ComboBox.Choices, Choice);
        ASSERT_EQ(zarvel::GetSettingChoice(Node, Combo), Choice);
    }

    // Exports one animation into Context and returns it. The new entry is recognized by the
    // growing count: if it was 1 before and is 2 after, the result is at index 1. Null means that
    // nothing was added. Repeated calls append, so earlier results stay valid.
    zarvel::animation* Export(size_t Index = 0)
    {
        const int32_t Before = Context.FileInfo.Animations.Count;
        zarvel::ExportAnimation(Parser->Tool, AnimationNodeOf(Index), Context);
        return Context.FileInfo.Animations.Count > Before ? Context.FileInfo.Animations.Items[Before] : nullptr;
    }

    // The test's scene, kept for the whole test because the tool and the node lookups refer to it.
    TestScene Scene;
    zarvel::ToolInterface Tool = {};
    zarvel::SceneParser* Parser = nullptr;
    zarvel::ParseContext Context = {};
};

// Finds a track by its bone's name, so the tests do not depend on the order of tracks within a
// group. Null means that the bone got no track, which several tests expect.
const zarvel::transform_track* TrackNamed(const zarvel::track_group* Group, const std::string& Name)
{
    for (int32_t Index = 0; Index < Group->TransformTracks.Count; ++Index)
    {
        if (Name == Group->TransformTracks.Items[Index].Name)
        {
            return &Group->TransformTracks.Items[Index];
        }
    }
    return nullptr;
}

// The value of a degree-0 uncompressed curve at a sample: its control of that index.
std::vector<float> ControlOf(const zarvel::curve& Curve, int32_t Dimension, int32_t Sample)
{
    // The controls lie in one flat array, Dimension floats to a sample: for a position, sample 4
    // takes floats 12 to 14. There is no range check, so the sample must be below Controls.Count /
    // Dimension.
    const float* At = Curve.Controls.Items + Dimension * Sample;
    return std::vector<float>(At, At + Dimension);
}

void ExpectNear(const std::vector<float>& Actual, const std::vector<float>& Expected, float Tolerance,
                const std::string& What)
{
    // Fatal, so that the loop cannot index past a shorter vector. A tolerance of 0 asks for equal
    // values.
    ASSERT_EQ(Actual.size(), Expected.size()) << What;
    for (size_t Index = 0; Index < Actual.size(); ++Index)
    {
        EXPECT_NEAR(Actual[Index], Expected[Index], Tolerance) << What << " [" << Index << "]";
    }
}

// --- the sample grid -------------------------------------------------------------------------

TEST_F(AnimationExport, SamplesFrameCountTimesOversamplingIntervalsOfTheToolsTimeStep)
{
    // First row: 30 x 2 intervals have 61 sample points, the step is 1/60 / 2 = 1/120, and the
    // duration is 30 / 60 = 0.5. Oversampling makes the steps finer but leaves the duration alone.
    // Zero frames still give 0 x 2 + 1 = 1 sample.
    const struct
    {
        int32_t FrameCount;
        float TimeStep;
        int32_t Oversampling;
        int32_t SampleCount;
        float ExportedTimeStep, Duration;
    } Cases[] = {
        {30, 1.0f / 60, 2, 61, 1.0f / 120, 0.5f},
        {4, 0.25f, 3, 13, 0.25f / 3, 1.0f},
        {5, 0.1f, 1, 6, 0.1f, 0.5f},
        {0, 1.0f / 60, 2, 1, 1.0f / 120, 0.0f}, // one sample at time 0
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.FrameCount << " frames x " << Case.Oversampling);
        // The child moves along X by 0.1 a sample, so its samples are known.
        Build(ChainOf(Animation("Walk", Case.FrameCount, Case.TimeStep, Case.SampleCount, [](int32_t Sample) {
            return std::vector<Transform>{testtool::IdentityTransform(),
                                          testtool::Translation(0.1f * float(Sample), 1, 0)};
        })));
        // The poses were made for exactly this grid, so the item must be set before the export.
        SetInteger(AnimationNodeOf(0)->Settings, Oversampling, Case.Oversampling);
        // Turns curve fitting off. The stored controls are then the samples themselves and can be
        // compared one by one.
        SetOnAllBones(Compress, 0);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        EXPECT_STREQ(Exported->Name, "Walk");
        EXPECT_FLOAT_EQ(Exported->TimeStep, Case.ExportedTimeStep);
        EXPECT_FLOAT_EQ(Exported->Duration, Case.Duration);

        // One SampleAnimation per sample, for all groups together, of FrameCount x Oversampling.
        const auto& Calls = Scene.Animations[0].SampleCalls;
        // Fatal, because the loop below indexes the calls by sample.
        ASSERT_EQ(Calls.size(), size_t(Case.SampleCount));
        for (int32_t Sample = 0; Sample < Case.SampleCount; ++Sample)
        {
            EXPECT_EQ(Calls[size_t(Sample)].first, Sample);
            // The tool is told the number of intervals, not of samples. With 4 frames x 3 the last
            // call is sample 12 of 12, the very end of the animation.
            EXPECT_EQ(Calls[size_t(Sample)].second, Case.FrameCount * Case.Oversampling);
        }

        // Without compression every curve has degree 0, no knots and the samples as controls.
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        const zarvel::transform_track* Child = TrackNamed(Exported->TrackGroups.Items[0], "Child");
        ASSERT_NE(Child, nullptr);
        for (const zarvel::curve* Curve : {&Child->PositionCurve, &Child->OrientationCurve, &Child->ScaleShearCurve})
        {
            EXPECT_EQ(Curve->Degree, 0);
            EXPECT_EQ(Curve->Knots.Count, 0);
        }
        // A sample takes 3 floats of position, 4 of orientation and 9 of scale and shear. 13
        // samples therefore give 39, 52 and 117 controls.
        EXPECT_EQ(Child->PositionCurve.Controls.Count, 3 * Case.SampleCount);
        EXPECT_EQ(Child->OrientationCurve.Controls.Count, 4 * Case.SampleCount);
        EXPECT_EQ(Child->ScaleShearCurve.Controls.Count, 9 * Case.SampleCount);
        for (int32_t Sample = 0; Sample < Case.SampleCount; ++Sample)
        {
            ExpectNear(ControlOf(Child->PositionCurve, 3, Sample), {0.1f * float(Sample), 1, 0}, 0, "position");
            ExpectNear(ControlOf(Child->OrientationCurve, 4, Sample), {0, 0, 0, 1}, 0, "orientation");
        }
        // Frees this case's parser, which the next Build would otherwise overwrite. Exported
        // points into its arena, so this comes after the last check.
        TearDown();
        Parser = nullptr;
    }
}

TEST_F(AnimationExport, AnAnimationTooLongToSampleKeepsItsNameDurationAndTimeStepOnly)
{
    // 100 000 000 frames x 2: 4 x 200 000 001 knots of 4 bytes already pass 32 bits; the
    // largest frame count passes the 32-bit sample count itself.
    for (const int32_t FrameCount : {100000000, INT32_MAX})
    {
        SCOPED_TRACE(FrameCount);
        // No poses are made, since a sample count of 0 means the lambda is not called. The test
        // can therefore name a huge frame count without using memory for it.
        Build(ChainOf(Animation("Endless", FrameCount, 0.5f, 0, [](int32_t) { return std::vector<Transform>{}; })));
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        EXPECT_STREQ(Exported->Name, "Endless");
        // The tool's 0.5 divided by the default oversampling of 2. The time step is still filled
        // in although no sample is taken.
        EXPECT_EQ(Exported->TimeStep, 0.25f);
        EXPECT_FLOAT_EQ(Exported->Duration, 0.5f * float(FrameCount));
        EXPECT_EQ(Exported->TrackGroups.Count, 0);
        EXPECT_EQ(Context.FileInfo.TrackGroups.Count, 0);
        // The size is refused before the tool is asked for a single pose.
        EXPECT_TRUE(Scene.Animations[0].SampleCalls.empty());
        TearDown();
        Parser = nullptr;
    }
}

TEST_F(AnimationExport, TwoGroupsAreSampledTogetherAndEachGetsItsTrackGroup)
{
    TestScene Made = testtool::TwoHierarchiesScene(); // groups A (with B) and C (with D)
    // Four bones share one pose per sample. The test looks at how the tracks are divided between
    // the groups, not at their values.
    Made.Animations = {Animation("Both", 2, 0.5f, 5, [](int32_t Sample) {
        return std::vector<Transform>(4, testtool::Translation(float(Sample), 0, 0));
    })};
    Build(std::move(Made));
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    // 2 frames x 2 + 1 = 5 calls, not 10: one call to the tool serves both groups.
    EXPECT_EQ(Scene.Animations[0].SampleCalls.size(), 5u);
    ASSERT_EQ(Exported->TrackGroups.Count, 2);
    EXPECT_EQ(Context.FileInfo.TrackGroups.Count, 2);
    // In group walk order, each named after its root.
    int32_t Index = 0;
    // Walks the graph as the exporter is expected to, so Index is the place that each group's
    // result should have.
    for (zarvel::NodeGroup* Walked = zarvel::FirstGroup(Parser->NodeGraph); Walked != nullptr;
         Walked = zarvel::NextGroup(Parser->NodeGraph, Walked), ++Index)
    {
        const zarvel::track_group* Group = Exported->TrackGroups.Items[Index];
        // The animation and the file's list hold the same pointer: one track group is shared, not
        // copied.
        EXPECT_EQ(Context.FileInfo.TrackGroups.Items[Index], Group);
        EXPECT_STREQ(Group->Name, zarvel::GetGroupName(Parser->Tool, Walked, nullptr));
        EXPECT_EQ(Group->TransformTracks.Count, 2);
        EXPECT_EQ(Group->TransformLODErrors.Count, 0); // no level-of-detail errors are stored
    }
    // Without this the loop would pass if the walk ended early.
    EXPECT_EQ(Index, 2);
    // The names also have to differ, or the check on them would hold even with the two track
    // groups swapped.
    EXPECT_STRNE(Exported->TrackGroups.Items[0]->Name, Exported->TrackGroups.Items[1]->Name);
}

// --- which bones get tracks ------------------------------------------------------------------

TEST_F(AnimationExport, AnUnchangingBoneGetsATrackOnlyWhenUnchangingTracksAreStored)
{
    // The first two rows switch the setting on a child that does not move. The others leave it off
    // and move the child to either side of the 0.01 tolerance, so what decides there is the
    // motion.
    const struct
    {
        const char* Name;
        bool Store;
        float Move; // how far the child moves along X over the animation
        bool Track;
    } Cases[] = {
        {"still, stored", true, 0.0f, true},
        {"still, not stored", false, 0.0f, false},
        {"within the position tolerance (0.01)", false, 0.005f, false},
        {"beyond it", false, 0.02f, true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // The lambda takes Case by reference, which is fine because Animation calls it before it
        // returns. Over samples 0 to 8 the child goes from 0 to Move along X.
        Build(ChainOf(Animation("Still", 4, 0.25f, 9, [&](int32_t Sample) {
            return std::vector<Transform>{testtool::IdentityTransform(),
                                          testtool::Translation(Case.Move * float(Sample) / 8, 1, 0)};
        })));
        // Set on the child alone. The root keeps its own setting, and the test makes no claim
        // about it.
        SetInteger(BoneSettings(0, "Child"), StoreUnchanging, Case.Store);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        EXPECT_EQ(TrackNamed(Exported->TrackGroups.Items[0], "Child") != nullptr, Case.Track);
        TearDown();
        Parser = nullptr;
    }
}

TEST_F(AnimationExport, ExcludedBonesTakeNoSlotAndExcludedDataLeavesAnEmptyTrackGroup)
{
    TestScene Made;
    Made.Bones = {{.Name = "Root"}, {.Name = "Middle", .Parent = 0}, {.Name = "Tip", .Parent = 1}};
    // The bones differ in X (1, 2, 3) and move along different axes, so samples stored under the
    // wrong bone would show at once.
    Made.Animations = {Animation("Wave", 2, 0.5f, 5, [](int32_t Sample) {
        return std::vector<Transform>{testtool::Translation(1, 0, 0), testtool::Translation(2, float(Sample), 0),
                                      testtool::Translation(3, 0, float(Sample))};
    })};
    Build(std::move(Made));
    SetOnAllBones(Compress, 0);
    // Left on, this would take the root's first placement out of its samples, and the root would
    // no longer read (1, 0, 0) below.
    SetInteger(GroupSettings(0), MoveToOrigin, 0);
    // Middle lies between Root and Tip. Its child still has to get a track: leaving a bone out
    // does not reach down the chain.
    SetInteger(BoneSettings(0, "Middle"), IncludeData, 0);
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->TrackGroups.Count, 1);
    const zarvel::track_group* Group = Exported->TrackGroups.Items[0];
    EXPECT_EQ(Group->TransformTracks.Count, 2);
    EXPECT_EQ(TrackNamed(Group, "Middle"), nullptr);
    const zarvel::transform_track* Tip = TrackNamed(Group, "Tip");
    const zarvel::transform_track* Root = TrackNamed(Group, "Root");
    ASSERT_NE(Tip, nullptr);
    ASSERT_NE(Root, nullptr);
    // Each keeps its own samples.
    ExpectNear(ControlOf(Tip->PositionCurve, 3, 4), {3, 0, 4}, 0, "Tip");
    ExpectNear(ControlOf(Root->PositionCurve, 3, 4), {1, 0, 0}, 0, "Root");

    // The group's data excluded: a track group without transform tracks.
    SetInteger(GroupSettings(0), IncludeData, 0);
    // A second export from the same build, which lands in the next free slot of the context.
    const zarvel::animation* Again = Export();
    ASSERT_NE(Again, nullptr);
    // The group still takes part in the animation. Only its data is left out, unlike the case
    // where IncludeReference is off and no track group is made.
    ASSERT_EQ(Again->TrackGroups.Count, 1);
    EXPECT_EQ(Again->TrackGroups.Items[0]->TransformTracks.Count, 0);
}

TEST_F(AnimationExport, OrientationSamplesAreMadeContinuousBeforeTheyAreStored)
{
    // The tool answers the same turn as q and -q in turn; the stored samples all take the
    // sign of the first, so that neighbours interpolate the short way round.
    const std::vector<float> Turn = AboutY(40);
    // A quaternion and its negative describe the same rotation, so the child does not in fact
    // move. Only the signs alternate: Turn at samples 0, 2 and 4, Negated at 1 and 3.
    const std::vector<float> Negated = {-Turn[0], -Turn[1], -Turn[2], -Turn[3]};
    Build(ChainOf(Animation("Flip", 2, 0.5f, 5, [&](int32_t Sample) {
        return std::vector<Transform>{testtool::IdentityTransform(),
                                      Placement({0, 1, 0}, Sample % 2 == 0 ? Turn : Negated)};
    })));
    SetOnAllBones(Compress, 0);
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->TrackGroups.Count, 1);
    const zarvel::transform_track* Child = TrackNamed(Exported->TrackGroups.Items[0], "Child");
    ASSERT_NE(Child, nullptr);
    for (int32_t Sample = 0; Sample < 5; ++Sample)
    {
        // A tolerance of 0 is possible because making the samples continuous flips signs, and
        // negating a float is exact.
        ExpectNear(ControlOf(Child->OrientationCurve, 4, Sample), Turn, 0, "orientation");
    }
}

// --- inclusion, by the animation's own settings ------------------------------------------------

TEST_F(AnimationExport, AGroupNotIncludedUnderItsAnimationYieldsNoTrackGroup)
{
    TestScene Made = ChainOf(Animation("First", 2, 0.5f, 5, [](int32_t) {
        return std::vector<Transform>{testtool::IdentityTransform(), testtool::IdentityTransform()};
    }));
    // A copy with the same poses under another name, so a difference between the two results can
    // come only from the settings.
    Made.Animations.push_back(Made.Animations[0]);
    Made.Animations[1].Name = "Second";
    Build(std::move(Made));
    // The settings tree walks the animations latest added first, so the graph's group
    // settings name the nodes under "First". Each animation still reads its own: "Second"
    // loses its track group, "First" keeps it.
    ASSERT_EQ(zarvel::FirstGroup(Parser->NodeGraph)->AnimationSettings, GroupSettings(0));
    // Changes the second animation's own group node and leaves the first one's as it was.
    SetInteger(GroupSettings(1), IncludeReference, 0);
    const zarvel::animation* First = Export(0);
    const zarvel::animation* Second = Export(1);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(First->TrackGroups.Count, 1);
    EXPECT_EQ(Second->TrackGroups.Count, 0);
    // The file's list gets no entry for the group left out, not even an empty one, although both
    // animations were added.
    EXPECT_EQ(Context.FileInfo.TrackGroups.Count, 1);
    EXPECT_EQ(Context.FileInfo.TrackGroups.Items[0], First->TrackGroups.Items[0]);
}

// --- text tracks ------------------------------------------------------------------------------

TEST_F(AnimationExport, TextTracksReachTheTrackGroupAndKeepTheirBone)
{
    // Neither bone moves, so motion gives no reason to store a transform track.
    TestScene Made = ChainOf(Animation("Talk", 2, 0.5f, 5, [](int32_t) {
        return std::vector<Transform>{testtool::IdentityTransform(), testtool::Translation(0, 1, 0)};
    }));
    // Bone is an index into the scene's bones: 1 is Child, 0 is Root. One track has entries and
    // the two empty ones must vanish.
    Made.Animations[0].TextTracks = {{.Bone = 1, .Entries = {{0.25f, "step"}, {0.75f, "stop"}}},
                                     {.Bone = 1, .Entries = {}}, // no entries: no track
                                     {.Bone = 0, .Entries = {}}};
    Build(std::move(Made));
    // With unchanging tracks switched off, a still bone normally loses its transform track. One
    // that remains is there because of its text.
    SetOnAllBones(StoreUnchanging, 0);
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->TrackGroups.Count, 1);
    const zarvel::track_group* Group = Exported->TrackGroups.Items[0];
    ASSERT_EQ(Group->TextTracks.Count, 1);
    const zarvel::text_track& Text = Group->TextTracks.Items[0];
    // The text track is tied to its bone by name, so it carries the bone's name and needs no
    // index.
    EXPECT_STREQ(Text.Name, "Child");
    ASSERT_EQ(Text.Entries.Count, 2);
    EXPECT_EQ(Text.Entries.Items[0].TimeStamp, 0.25f);
    EXPECT_STREQ(Text.Entries.Items[0].Text, "step");
    EXPECT_EQ(Text.Entries.Items[1].TimeStamp, 0.75f);
    EXPECT_STREQ(Text.Entries.Items[1].Text, "stop");
    // The still child keeps its transform track for its text; the still root, whose text
    // track is empty, has none.
    EXPECT_NE(TrackNamed(Group, "Child"), nullptr);
    EXPECT_EQ(TrackNamed(Group, "Root"), nullptr);
}

// --- move to origin and root motion ------------------------------------------------------------

TEST_F(AnimationExport, MoveToOriginTakesTheRootsFirstPlacementIntoTheInitialPlacement)
{
    // The root starts turned and away from the origin, so both parts of the placement have
    // something to carry.
    const std::vector<float> Turned = AboutY(90);
    std::vector<Transform> Old;
    Build(ChainOf(Animation("Turn", 4, 0.25f, 9, [&](int32_t Sample) {
        // The root goes from (5, 0, 2) at 90 degrees to (13, 0, 2) at 90 + 5 x 8 = 130 degrees.
        // Sample 0 uses Turned itself, the vector that the placement is compared with.
        const Transform Root = Placement({5 + float(Sample), 0, 2}, Sample == 0 ? Turned : AboutY(90 + 5 * Sample));
        // Pose is called in sample order, so Old[Sample] is the root's placement before the
        // export.
        Old.push_back(Root);
        return std::vector<Transform>{Root, testtool::Translation(0, 1, 0)};
    })));
    SetOnAllBones(Compress, 0);
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->TrackGroups.Count, 1);
    const zarvel::track_group* Group = Exported->TrackGroups.Items[0];
    // The placement is the root's first sample; the track then starts from the origin without
    // rotation, as the checks after it show.
    ExpectNear(std::vector<float>(Group->InitialPlacement.Position, Group->InitialPlacement.Position + 3), {5, 0, 2},
               1e-6f, "placement position");
    ExpectNear(std::vector<float>(Group->InitialPlacement.Orientation, Group->InitialPlacement.Orientation + 4), Turned,
               1e-6f, "placement orientation");
    const zarvel::transform_track* Root = TrackNamed(Group, "Root");
    ASSERT_NE(Root, nullptr);
    ExpectNear(ControlOf(Root->PositionCurve, 3, 0), {0, 0, 0}, 1e-6f, "first position");
    ExpectNear(ControlOf(Root->OrientationCurve, 4, 0), {0, 0, 0, 1}, 1e-6f, "first orientation");
    // Multiply(InitialPlacement, new sample) is the old sample, at every sample.
    for (int32_t Sample = 0; Sample < 9; ++Sample)
    {
        const std::vector<float> P = ControlOf(Root->PositionCurve, 3, Sample);
        const std::vector<float> Q = ControlOf(Root->OrientationCurve, 4, Sample);
        Transform Back = Placement(P, Q);
        // Puts the placement in front of the new sample. The order matters: the walk is stored
        // relative to the first placement, so multiplying the other way round would turn it about
        // the wrong point.
        zarvel::PreMultiplyBy(Back, Group->InitialPlacement);
        const Transform& Was = Old[size_t(Sample)];
        ExpectNear(std::vector<float>(Back.Position, Back.Position + 3),
                   std::vector<float>(Was.Position, Was.Position + 3), 1e-5f, "position back");
        // Compared component by component, so the quaternion's sign has to come back too, not just
        // the rotation it stands for.
        ExpectNear(std::vector<float>(Back.Orientation, Back.Orientation + 4),
                   std::vector<float>(Was.Orientation, Was.Orientation + 4), 1e-5f, "orientation back");
    }
    // The child is not the root: unchanged.
    ExpectNear(ControlOf(TrackNamed(Group, "Child")->PositionCurve, 3, 0), {0, 1, 0}, 0, "child");
}

TEST_F(AnimationExport, ConstantMotionExtractionTakesOutAStraightWalk)
{
    // 20 units along X and 0.5 along Z: beyond the default X tolerance (10), within the Z one;
    // with an X tolerance of 30 the walk along X is within it too.
    const struct
    {
        float XTolerance;
        float LoopX; // also the drift taken out of the samples along X
    } Cases[] = {{10, 20}, {30, 0}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.XTolerance);
        const int32_t n = 9;
        // Fraction runs from 0 to 1 over 8 intervals, so sample 4 stands at (10, 0, 0.25) and
        // sample 8 at (20, 0, 0.5).
        Build(ChainOf(Animation("Walk", 4, 0.25f, n, [&](int32_t Sample) {
            const float Fraction = float(Sample) / float(n - 1);
            return std::vector<Transform>{Placement({20 * Fraction, 0, 0.5f * Fraction}),
                                          testtool::Translation(0, 1, 0)};
        })));
        SetOnAllBones(Compress, 0);
        // Set after Build, because the settings nodes belong to the parser that Build makes anew
        // for each case.
        Choose(GroupSettings(0), RootMotionType, ConstantMotion);
        SetReal(GroupSettings(0), XPositionTolerance, Case.XTolerance);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        const zarvel::track_group* Group = Exported->TrackGroups.Items[0];
        // Drift beyond an axis' tolerance moves into the loop translation, and drift within it
        // counts as none. Z therefore stays 0 in both cases, while X depends on the tolerance: 20
        // is beyond 10 but within 30.
        ExpectNear(std::vector<float>(Group->LoopTranslation, Group->LoopTranslation + 3), {Case.LoopX, 0, 0}, 1e-5f,
                   "loop translation");
        // 2 from the builder with the 1 of constant motion;
        // RootMotionBitsAreOredIntoTheBuildersAccumulationFlags has the other choices. The flags
        // are the same when no drift was large enough to be taken out.
        EXPECT_EQ(Group->AccumulationFlags, 3);
        // The root does not turn, so there is no rotation to fit a loop to.
        EXPECT_EQ(Group->PeriodicLoop, nullptr);
        const zarvel::transform_track* Root = TrackNamed(Group, "Root");
        ASSERT_NE(Root, nullptr);
        for (int32_t Sample = 0; Sample < n; ++Sample)
        {
            // The straight line is gone along X; the drift within tolerance stays in the samples.
            const float Fraction = float(Sample) / float(n - 1);
            // At sample 4 with a tolerance of 10, (20 - 20) x 0.5 leaves 0 along X. With 30
            // nothing is taken out and 20 x 0.5 = 10 stays. The 0.25 along Z stays in both.
            ExpectNear(ControlOf(Root->PositionCurve, 3, Sample), {(20 - Case.LoopX) * Fraction, 0, 0.5f * Fraction},
                       1e-5f, "root position");
        }
        TearDown();
        Parser = nullptr;
    }
}

TEST_F(AnimationExport, ConstantMotionExtractionFitsAPeriodicLoopToATurn)
{
    // The default rotation tolerance (10 degrees) converts to 1 - cos(5 degrees), which the
    // turn's 1 - cos(angle) is compared with: only turns of more than 5 degrees count.
    const struct
    {
        double Degrees;
        bool Loop;
    } Cases[] = {{90, true}, {6, true}, {4, false}};
    // In numbers the bound is 1 - cos(5 degrees) = 0.0038. A turn of 6 degrees gives 0.0055 and
    // gets a loop; 4 degrees gives 0.0024 and does not.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Degrees << " degrees");
        const int32_t n = 9;
        // The root turns in place about Y in eight equal steps, from 0 to Case.Degrees at the last
        // sample.
        Build(ChainOf(Animation("Turn", 4, 0.25f, n, [&](int32_t Sample) {
            return std::vector<Transform>{Placement({0, 0, 0}, AboutY(Case.Degrees * Sample / (n - 1))),
                                          testtool::Translation(0, 1, 0)};
        })));
        SetOnAllBones(Compress, 0);
        Choose(GroupSettings(0), RootMotionType, ConstantMotion);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        const zarvel::track_group* Group = Exported->TrackGroups.Items[0];
        EXPECT_EQ(Group->AccumulationFlags, 3);
        // Turning on the spot moves nothing, so the translation must be exactly zero whether or
        // not a loop was fitted.
        ExpectNear(std::vector<float>(Group->LoopTranslation, Group->LoopTranslation + 3), {0, 0, 0}, 0,
                   "loop translation");
        // Fatal in both directions, since the branch below reads through the pointer.
        ASSERT_EQ(Group->PeriodicLoop != nullptr, Case.Loop);
        if (Case.Loop)
        {
            // dAngle is a speed in radians per second. 4 frames of 0.25 last one second, so 90
            // degrees gives about 1.5708.
            EXPECT_NEAR(Group->PeriodicLoop->dAngle, Case.Degrees * Pi / 180 / Exported->Duration, 1e-4);
            // The loop carries the turn: what is left of the root's last orientation is none.
            const zarvel::transform_track* Root = TrackNamed(Group, "Root");
            ASSERT_NE(Root, nullptr);
            // The sign of the last component is dropped because {0, 0, 0, -1} is the identity as
            // well.
            std::vector<float> Last = ControlOf(Root->OrientationCurve, 4, n - 1);
            ExpectNear({Last[0], Last[1], Last[2], std::fabs(Last[3])}, {0, 0, 0, 1}, 1e-5f, "last orientation");
        }
        TearDown();
        Parser = nullptr;
    }
}

TEST_F(AnimationExport, RootMotionBitsAreOredIntoTheBuildersAccumulationFlags)
{
    // The value without root motion, 2, is present in every row. Constant motion adds 1 to make 3,
    // and variable delta adds 4 to make 6.
    const struct
    {
        uint32_t Choice;
        int32_t Flags;
    } Cases[] = {{NoRootMotion, 2}, {ConstantMotion, 3}, {VariableDelta, 6}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Choice);
        // A root that stays put, so the flags can come only from the choice and not from motion
        // that was found.
        Build(ChainOf(Animation("Still", 2, 0.5f, 5, [](int32_t) {
            return std::vector<Transform>{testtool::IdentityTransform(), testtool::IdentityTransform()};
        })));
        Choose(GroupSettings(0), RootMotionType, Case.Choice);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        EXPECT_EQ(Exported->TrackGroups.Items[0]->AccumulationFlags, Case.Flags);
        TearDown();
        Parser = nullptr;
    }
}

// --- fitted curves ------------------------------------------------------------------------------

TEST_F(AnimationExport, FittedCurvesStayWithinTheirTolerancesAndEndAtTheDuration)
{
    // 30 frames x 2 + 1 = 61 samples, 1/120 of a second apart, which is where the 120.0 in the
    // pose comes from.
    const int32_t n = 61;
    std::vector<Transform> Old;
    // Compression is left at its default, so unlike in the grid test the curves are fitted and
    // have knots. The child's path is smooth but not a polynomial, so the fit has a real error to
    // keep within bounds.
    Build(ChainOf(Animation("Swing", 30, 1.0f / 60, n, [&](int32_t Sample) {
        const double Time = Sample / 120.0;
        const Transform Child = Placement({static_cast<float>(std::sin(4 * Time)), 1, static_cast<float>(Time)},
                                          AboutY(60 * std::sin(3 * Time)));
        Old.push_back(Child);
        return std::vector<Transform>{testtool::IdentityTransform(), Child};
    })));
    const zarvel::animation* Exported = Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->TrackGroups.Count, 1);
    const zarvel::transform_track* Child = TrackNamed(Exported->TrackGroups.Items[0], "Child");
    ASSERT_NE(Child, nullptr);
    // Fatal, because the last knot is read next. Two knots is the least for a curve with a start
    // and an end.
    ASSERT_GE(Child->PositionCurve.Knots.Count, 2);
    ASSERT_GE(Child->OrientationCurve.Knots.Count, 2);
    // Compared exactly. The last knot has to be the duration itself, so that the curve covers the
    // animation to its end and no further.
    EXPECT_EQ(Child->PositionCurve.Knots.Items[Child->PositionCurve.Knots.Count - 1], Exported->Duration);
    EXPECT_EQ(Child->OrientationCurve.Knots.Items[Child->OrientationCurve.Knots.Count - 1], Exported->Duration);
    EXPECT_LE(Child->PositionCurve.Degree, 2);
    // The default tolerances: 0.01 units of distance in position, and in orientation an error
    // 1 - |q . c| within 1 - cos(0.5 degrees), 1 degree converted (the solver holds it to the
    // square of that, so this is the looser bound).
    const double OrientationTolerance = 1 - std::cos(0.5 * Pi / 180);
    for (int32_t Sample = 0; Sample < n; ++Sample)
    {
        // Multiplied as double and rounded once, so the time does not collect an error towards the
        // last samples.
        const float Time = static_cast<float>(Sample * double(Exported->TimeStep));
        float P[3], Q[4];
        // Fatal, because P and Q are not initialized and would hold garbage after a failed
        // evaluation.
        ASSERT_TRUE(zarvel::EvaluateCurve(3, false, Child->PositionCurve, Time, P));
        ASSERT_TRUE(zarvel::EvaluateCurve(4, true, Child->OrientationCurve, Time, Q));
        const Transform& Was = Old[size_t(Sample)];
        double Distance = 0;
        double Dot = 0;
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            // Adds up the squares of the three differences, so that the limit applies to the
            // distance between the points and not to one axis at a time.
            Distance += (P[Axis] - Was.Position[Axis]) * double(P[Axis] - Was.Position[Axis]);
        }
        Distance = std::sqrt(Distance);
        for (int32_t Axis = 0; Axis < 4; ++Axis)
        {
            // For unit quaternions the dot product is 1 or -1 when both are the same rotation,
            // hence the absolute value in the check below.
            Dot += double(Q[Axis]) * Was.Orientation[Axis];
        }
        // One percent is allowed above the tolerance for rounding in single precision: 0.0101
        // units.
        EXPECT_LE(Distance, 0.01 * 1.01) << "position at sample " << Sample;
        EXPECT_LE(1 - std::fabs(Dot), OrientationTolerance * 1.01) << "orientation at sample " << Sample;
    }
}

// Fits the same still child with reduction on and off. Without it the curves keep the requested
// degree and their knots although nothing changes.
TEST_F(AnimationExport, ReducedCurvesOfStillChannelsAreConstantsOrEmpty)
{
    // The still child sits at (0, 1, 0) with the identity orientation and scale/shear: its
    // position curve reduces to one knot holding that place, the others to nothing.
    const struct
    {
        bool Reduce;
        int32_t PositionKnots; // -1: at least the fit's initial knots
        int32_t OrientationKnots;
    } Cases[] = {{true, 1, 0}, {false, -1, -1}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Reduce ? "reduce" : "keep");
        Build(ChainOf(Animation("Still", 4, 0.25f, 9, [](int32_t) {
            return std::vector<Transform>{testtool::IdentityTransform(), testtool::Translation(0, 1, 0)};
        })));
        SetOnAllBones(Reduce, Case.Reduce);
        // Asks for degree 3, so the degree 0 expected in the reduced case can only come from the
        // reduction, and the other case can show that 3 was kept.
        SetOnAllBones(PositionDegree, 3);
        SetOnAllBones(OrientationDegree, 3);
        const zarvel::animation* Exported = Export();
        ASSERT_NE(Exported, nullptr);
        ASSERT_EQ(Exported->TrackGroups.Count, 1);
        const zarvel::transform_track* Child = TrackNamed(Exported->TrackGroups.Items[0], "Child");
        ASSERT_NE(Child, nullptr);
        if (Case.Reduce)
        {
            EXPECT_EQ(Child->PositionCurve.Degree, 0);
            // One knot with one control of three floats holds the place. It is checked first
            // because ControlOf reads that control without looking at the count.
            ASSERT_EQ(Child->PositionCurve.Knots.Count, Case.PositionKnots);
            ExpectNear(ControlOf(Child->PositionCurve, 3, 0), {0, 1, 0}, 1e-5f, "constant");
            EXPECT_EQ(Child->OrientationCurve.Degree, 0);
            // No knots at all stands for the identity, so nothing is stored for it. The position
            // needs its knot because (0, 1, 0) is not the identity.
            EXPECT_EQ(Child->OrientationCurve.Knots.Count, Case.OrientationKnots);
            EXPECT_EQ(Child->ScaleShearCurve.Knots.Count, 0);
        }
        else
        {
            EXPECT_EQ(Child->PositionCurve.Degree, 3);
            // The exact number of knots is left to the fit; what matters is that there are at
            // least two and the curve was not collapsed to a constant.
            EXPECT_GE(Child->PositionCurve.Knots.Count, 2);
            EXPECT_EQ(Child->OrientationCurve.Degree, 3);
            EXPECT_GE(Child->OrientationCurve.Knots.Count, 2);
        }
        TearDown();
        Parser = nullptr;
    }
}

} // namespace
