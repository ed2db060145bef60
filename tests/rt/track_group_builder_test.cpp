// The track group builder: tracks ordered by name, curves copied into the finished block,
// the record's fixed fields; and the periodic loop fitted to a turn and stepped along it.

#include "rt/zarvel_track_group_builder.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

constexpr double Pi = 3.14159265358979323846;

uint32_t LiveBlocks()
{
    uint32_t Count = 0;
    const AllocationHeader* Sentinel = &GetLiveBlockSentinel();
    for (const AllocationHeader* Block = Sentinel->Next; Block != Sentinel; Block = Block->Next)
    {
        ++Count;
    }
    return Count;
}

// A finished track group in a block of exactly the size the builder reported, so that a write
// past that size is caught by the sanitizers.
class FinishedGroup
{
  public:
    explicit FinishedGroup(TrackGroupBuilder* Builder)
    {
        Size = GetResultingTrackGroupSize(Builder);
        Block.reset(static_cast<uint8_t*>(::operator new(Size, std::align_val_t(alignof(track_group)))));
        Group = EndTrackGroupInPlace(Builder, Block.get());
    }

    // Whether Count bytes at Address lie inside the block.
    bool Inside(const void* Address, size_t Count) const
    {
        const uint8_t* At = static_cast<const uint8_t*>(Address);
        return At >= Block.get() && At + Count <= Block.get() + Size;
    }

    struct Deleter
    {
        void operator()(uint8_t* Memory) const
        {
            ::operator delete(Memory, std::align_val_t(alignof(track_group)));
        }
    };

    uint32_t Size = 0;
    std::unique_ptr<uint8_t, Deleter> Block;
    track_group* Group = nullptr;
};

std::vector<float> Floats(const ArrayReference<float>& Array)
{
    return Array.Count > 0 ? std::vector<float>(Array.Items, Array.Items + Array.Count) : std::vector<float>();
}

void ExpectEmptyCurve(const curve& Curve, const std::string& What)
{
    EXPECT_EQ(Curve.Degree, 0) << What;
    EXPECT_EQ(Curve.Knots.Count, 0) << What;
    EXPECT_EQ(Curve.Knots.Items, nullptr) << What;
    EXPECT_EQ(Curve.Controls.Count, 0) << What;
    EXPECT_EQ(Curve.Controls.Items, nullptr) << What;
}

// ---- Name order ----

enum class TrackKind
{
    Vector,
    Transform,
    Text,
};

// The names of a group's tracks of one kind in the order they come out, each with the index
// of the push that made it (kept in the degree, or in a text entry's time stamp).
std::vector<std::pair<std::string, int>> OrderOf(TrackKind Kind, const std::vector<const char*>& Names)
{
    TrackGroupBuilder* Builder = BeginTrackGroup("Group", false);
    EXPECT_NE(Builder, nullptr);
    for (size_t Index = 0; Index < Names.size(); ++Index)
    {
        const int32_t Tag = static_cast<int32_t>(Index);
        switch (Kind)
        {
        case TrackKind::Vector:
            PushVectorTrack(Builder, Names[Index], 1, Tag, 0, nullptr, 0, nullptr);
            break;
        case TrackKind::Transform:
            BeginTransformTrack(Builder, Names[Index]);
            SetTransformTrackPosition(Builder, Tag, 0, nullptr, 0, nullptr);
            EndTransformTrack(Builder);
            break;
        case TrackKind::Text:
            BeginTextTrack(Builder, Names[Index]);
            AddTextEntry(Builder, static_cast<float>(Tag), "x");
            EndTextTrack(Builder);
            break;
        }
    }
    FinishedGroup Finished(Builder);
    std::vector<std::pair<std::string, int>> Order;
    const track_group* Group = Finished.Group;
    if (Group == nullptr)
    {
        ADD_FAILURE() << "no track group";
        return Order;
    }
    auto Name = [](const char* Text) { return std::string(Text != nullptr ? Text : "(null)"); };
    switch (Kind)
    {
    case TrackKind::Vector:
        for (int32_t Index = 0; Index < Group->VectorTracks.Count; ++Index)
        {
            const vector_track& Track = Group->VectorTracks.Items[Index];
            Order.emplace_back(Name(Track.Name), Track.ValueCurve.Degree);
        }
        break;
    case TrackKind::Transform:
        for (int32_t Index = 0; Index < Group->TransformTracks.Count; ++Index)
        {
            const transform_track& Track = Group->TransformTracks.Items[Index];
            Order.emplace_back(Name(Track.Name), Track.PositionCurve.Degree);
        }
        break;
    case TrackKind::Text:
        for (int32_t Index = 0; Index < Group->TextTracks.Count; ++Index)
        {
            const text_track& Track = Group->TextTracks.Items[Index];
            Order.emplace_back(Name(Track.Name), static_cast<int>(Track.Entries.Items[0].TimeStamp));
        }
        break;
    }
    return Order;
}

TEST(TrackGroupBuilder, TracksOfEveryKindComeOutInNameOrder)
{
    using Order = std::vector<std::pair<std::string, int>>;
    const struct
    {
        const char* What;
        std::vector<const char*> Names;
        Order Expected;
    } Cases[] = {
        {"plain names", {"Spine", "Head", "Arm"}, {{"Arm", 2}, {"Head", 1}, {"Spine", 0}}},
        // Signed bytes: 0xC3 is negative and sorts before every ASCII letter.
        {"a byte above 127 first", {"Zed", "\xC3\xA9paule", "abc"}, {{"\xC3\xA9paule", 1}, {"Zed", 0}, {"abc", 2}}},
        {"upper case before lower case", {"b", "B", "a", "A"}, {{"A", 3}, {"B", 1}, {"a", 2}, {"b", 0}}},
        {"a prefix before its extensions", {"Arm2", "Arm", "Arm10"}, {{"Arm", 1}, {"Arm10", 2}, {"Arm2", 0}}},
        // After a common prefix a high byte is below the end of the shorter name.
        {"a high byte after a prefix", {"Arm", "Arm\xC3\xA9"}, {{"Arm\xC3\xA9", 1}, {"Arm", 0}}},
        {"equal names keep their push order",
         {"Leg", "Arm", "Leg", "Arm", "Leg"},
         {{"Arm", 1}, {"Arm", 3}, {"Leg", 0}, {"Leg", 2}, {"Leg", 4}}},
        {"a null name reads as empty", {"Arm", nullptr, ""}, {{"(null)", 1}, {"", 2}, {"Arm", 0}}},
        {"one track", {"Root"}, {{"Root", 0}}},
        {"no tracks", {}, {}},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(OrderOf(TrackKind::Transform, Case.Names), Case.Expected) << "transform tracks, " << Case.What;
        EXPECT_EQ(OrderOf(TrackKind::Vector, Case.Names), Case.Expected) << "vector tracks, " << Case.What;
        EXPECT_EQ(OrderOf(TrackKind::Text, Case.Names), Case.Expected) << "text tracks, " << Case.What;
    }
}

// Many tracks with few distinct names: a merge that takes from the wrong run, or a run split
// in the wrong place, shows as an unsorted name or as equal names out of their push order.
TEST(TrackGroupBuilder, TenThousandTracksComeOutSortedAndStable)
{
    constexpr int TrackCount = 10000;
    std::vector<std::string> Names(TrackCount);
    uint32_t Random = 12345;
    for (std::string& Name : Names)
    {
        Random = Random * 1103515245u + 12345u;
        Name = "Bone" + std::to_string((Random >> 16) % 97);
    }
    std::vector<const char*> Pointers;
    for (const std::string& Name : Names)
    {
        Pointers.push_back(Name.c_str());
    }
    const auto Order = OrderOf(TrackKind::Transform, Pointers);
    ASSERT_EQ(Order.size(), size_t(TrackCount));
    for (size_t Index = 1; Index < Order.size(); ++Index)
    {
        const auto& Previous = Order[Index - 1];
        const auto& Current = Order[Index];
        ASSERT_LE(std::strcmp(Previous.first.c_str(), Current.first.c_str()), 0) << "at " << Index;
        if (Previous.first == Current.first)
        {
            ASSERT_LT(Previous.second, Current.second) << Current.first << " at " << Index;
        }
        ASSERT_EQ(Names[size_t(Current.second)], Current.first) << "at " << Index;
    }
}

// ---- Curves and the record ----

TEST(TrackGroupBuilder, CurvesAreCopiedIntoTheBlockAndUnsetOnesAreEmpty)
{
    float PositionKnots[] = {0.0f, 0.5f, 1.0f};
    float PositionControls[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float OrientationControls[] = {0, 0, 0, 1};
    float VectorKnots[] = {0.0f, 2.0f};
    float VectorControls[] = {10, 20, 30, 40};

    TrackGroupBuilder* Builder = BeginTrackGroup("Walk", false);
    BeginTransformTrack(Builder, "Hips");
    SetTransformTrackPosition(Builder, 2, 3, PositionKnots, 3, PositionControls);
    SetTransformTrackOrientation(Builder, 0, 0, nullptr, 1, OrientationControls);
    EndTransformTrack(Builder);
    PushVectorTrack(Builder, "Blink", 2, 1, 2, VectorKnots, 2, VectorControls);
    // The builder holds copies: the caller's buffers are free to change after each call.
    std::fill(std::begin(PositionKnots), std::end(PositionKnots), -1.0f);
    std::fill(std::begin(PositionControls), std::end(PositionControls), -1.0f);
    std::fill(std::begin(VectorControls), std::end(VectorControls), -1.0f);

    FinishedGroup Finished(Builder);
    const track_group* Group = Finished.Group;
    ASSERT_NE(Group, nullptr);
    ASSERT_EQ(Group->TransformTracks.Count, 1);
    const transform_track& Hips = Group->TransformTracks.Items[0];
    EXPECT_STREQ(Hips.Name, "Hips");
    EXPECT_EQ(Hips.PositionCurve.Degree, 2);
    EXPECT_EQ(Floats(Hips.PositionCurve.Knots), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(Floats(Hips.PositionCurve.Controls), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Hips.OrientationCurve.Knots.Count, 0);
    EXPECT_EQ(Hips.OrientationCurve.Knots.Items, nullptr);
    EXPECT_EQ(Floats(Hips.OrientationCurve.Controls), (std::vector<float>{0, 0, 0, 1}));
    ExpectEmptyCurve(Hips.ScaleShearCurve, "scale/shear never set");

    ASSERT_EQ(Group->VectorTracks.Count, 1);
    const vector_track& Blink = Group->VectorTracks.Items[0];
    EXPECT_STREQ(Blink.Name, "Blink");
    EXPECT_EQ(Blink.Dimension, 2);
    EXPECT_EQ(Blink.ValueCurve.Degree, 1);
    EXPECT_EQ(Floats(Blink.ValueCurve.Knots), (std::vector<float>{0.0f, 2.0f}));
    EXPECT_EQ(Floats(Blink.ValueCurve.Controls), (std::vector<float>{10, 20, 30, 40}));

    // Every array lies in the caller's block.
    EXPECT_TRUE(Finished.Inside(Hips.PositionCurve.Knots.Items, 3 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Hips.PositionCurve.Controls.Items, 9 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Hips.OrientationCurve.Controls.Items, 4 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Blink.ValueCurve.Controls.Items, 4 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Group->TransformTracks.Items, sizeof(transform_track)));
    EXPECT_TRUE(Finished.Inside(Group->VectorTracks.Items, sizeof(vector_track)));
}

// An uncompressed track: degree 0, no knots, one control per sample. The control count is
// given apart from the knot count, so all samples are kept.
TEST(TrackGroupBuilder, AnUncompressedTrackKeepsOneControlPerSample)
{
    constexpr int32_t Samples = 5;
    std::vector<float> Positions(Samples * 3), Orientations(Samples * 4), ScaleShears(Samples * 9), Values(Samples * 2);
    for (size_t Index = 0; Index < Positions.size(); ++Index)
    {
        Positions[Index] = float(Index);
    }
    for (size_t Index = 0; Index < Orientations.size(); ++Index)
    {
        Orientations[Index] = float(100 + Index);
    }
    for (size_t Index = 0; Index < ScaleShears.size(); ++Index)
    {
        ScaleShears[Index] = float(200 + Index);
    }
    for (size_t Index = 0; Index < Values.size(); ++Index)
    {
        Values[Index] = float(300 + Index);
    }
    TrackGroupBuilder* Builder = BeginTrackGroup("Raw", false);
    BeginTransformTrack(Builder, "Hips");
    SetTransformTrackPosition(Builder, 0, 0, nullptr, Samples, Positions.data());
    SetTransformTrackOrientation(Builder, 0, 0, nullptr, Samples, Orientations.data());
    SetTransformTrackScaleShear(Builder, 0, 0, nullptr, Samples, ScaleShears.data());
    EndTransformTrack(Builder);
    PushVectorTrack(Builder, "Pair", 2, 0, 0, nullptr, Samples, Values.data());
    FinishedGroup Finished(Builder);
    ASSERT_NE(Finished.Group, nullptr);
    const transform_track& Hips = Finished.Group->TransformTracks.Items[0];
    EXPECT_EQ(Hips.PositionCurve.Knots.Count, 0);
    EXPECT_EQ(Floats(Hips.PositionCurve.Controls), Positions);
    EXPECT_EQ(Floats(Hips.OrientationCurve.Controls), Orientations);
    EXPECT_EQ(Floats(Hips.ScaleShearCurve.Controls), ScaleShears);
    const vector_track& Pair = Finished.Group->VectorTracks.Items[0];
    EXPECT_EQ(Pair.ValueCurve.Knots.Count, 0);
    EXPECT_EQ(Floats(Pair.ValueCurve.Controls), Values);
}

TEST(TrackGroupBuilder, LODErrorsOnlyWithTheFlagAndTransformTracks)
{
    const struct
    {
        bool IncludeLODErrors;
        int TransformTracks;
        int32_t Expected;
    } Cases[] = {
        {true, 0, 0}, // a vector track alone: no entries, even with the flag
        {true, 1, 1},
        {true, 3, 3},
        {false, 3, 0},
    };
    const float Value = 1.0f;
    for (const auto& Case : Cases)
    {
        TrackGroupBuilder* Builder = BeginTrackGroup("Group", Case.IncludeLODErrors);
        PushVectorTrack(Builder, "Value", 1, 0, 0, nullptr, 1, &Value);
        for (int Index = 0; Index < Case.TransformTracks; ++Index)
        {
            BeginTransformTrack(Builder, "Bone");
            EndTransformTrack(Builder);
        }
        FinishedGroup Finished(Builder);
        ASSERT_NE(Finished.Group, nullptr);
        const ArrayReference<float>& Errors = Finished.Group->TransformLODErrors;
        EXPECT_EQ(Errors.Count, Case.Expected) << Case.IncludeLODErrors << " " << Case.TransformTracks;
        EXPECT_EQ(Errors.Items == nullptr, Case.Expected == 0);
        for (int32_t Index = 0; Index < Errors.Count; ++Index)
        {
            uint32_t Bits = 0;
            std::memcpy(&Bits, &Errors.Items[Index], 4);
            EXPECT_EQ(Bits, 0x7F0FFFFFu) << Index;
            EXPECT_NEAR(Errors.Items[Index], 1.914e38f, 0.001e38f);
        }
    }
}

TEST(TrackGroupBuilder, TheRecordsFixedFieldsAndTextEntriesInTheirOrder)
{
    const char* const Name = "Walk";
    TrackGroupBuilder* Builder = BeginTrackGroup(Name, true);
    BeginTextTrack(Builder, "Events");
    AddTextEntry(Builder, 0.5f, "step");
    AddTextEntry(Builder, 0.25f, "lift"); // kept where it was added, not ordered by time
    AddTextEntry(Builder, 1.0f, nullptr);
    EndTextTrack(Builder);
    AddTextEntry(Builder, 2.0f, "no track is open");               // ignored
    SetTransformTrackPosition(Builder, 1, 0, nullptr, 0, nullptr); // ignored: no transform track is open
    BeginTextTrack(Builder, "Empty");
    EndTextTrack(Builder);

    FinishedGroup Finished(Builder);
    const track_group* Group = Finished.Group;
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->Name, Name); // the caller's string, not a copy
    EXPECT_EQ(Group->AccumulationFlags, 2);
    EXPECT_EQ(Group->PeriodicLoop, nullptr);
    EXPECT_EQ(Group->RootMotion, nullptr);
    EXPECT_EQ(Group->ExtendedData.Type, nullptr);
    EXPECT_EQ(Group->ExtendedData.Object, nullptr);
    EXPECT_EQ(Group->InitialPlacement.Flags, 0u);
    EXPECT_EQ(Group->InitialPlacement.Orientation[3], 1.0f);
    EXPECT_EQ(Group->InitialPlacement.ScaleShear[1][1], 1.0f);
    EXPECT_EQ(Group->InitialPlacement.Position[0], 0.0f);
    EXPECT_EQ(Group->LoopTranslation[0], 0.0f);
    EXPECT_EQ(Group->LoopTranslation[2], 0.0f);
    EXPECT_EQ(Group->VectorTracks.Count, 0);
    EXPECT_EQ(Group->VectorTracks.Items, nullptr);
    EXPECT_EQ(Group->TransformTracks.Count, 0);
    EXPECT_EQ(Group->TransformLODErrors.Count, 0);

    ASSERT_EQ(Group->TextTracks.Count, 2);
    const text_track& Empty = Group->TextTracks.Items[0];
    EXPECT_STREQ(Empty.Name, "Empty");
    EXPECT_EQ(Empty.Entries.Count, 0);
    EXPECT_EQ(Empty.Entries.Items, nullptr);
    const text_track& Events = Group->TextTracks.Items[1];
    EXPECT_STREQ(Events.Name, "Events");
    ASSERT_EQ(Events.Entries.Count, 3);
    EXPECT_EQ(Events.Entries.Items[0].TimeStamp, 0.5f);
    EXPECT_STREQ(Events.Entries.Items[0].Text, "step");
    EXPECT_EQ(Events.Entries.Items[1].TimeStamp, 0.25f);
    EXPECT_STREQ(Events.Entries.Items[1].Text, "lift");
    EXPECT_EQ(Events.Entries.Items[2].TimeStamp, 1.0f);
    EXPECT_EQ(Events.Entries.Items[2].Text, nullptr);
    EXPECT_TRUE(Finished.Inside(Events.Entries.Items, 3 * sizeof(text_track_entry)));
}

// The size covers the native record and every array, with no more than alignment padding
// between them.
TEST(TrackGroupBuilder, TheSizeCoversTheRecordAndEveryArray)
{
    const float Values[36] = {};
    TrackGroupBuilder* Builder = BeginTrackGroup("Group", true);
    PushVectorTrack(Builder, "A", 3, 1, 2, Values, 2, Values);  // 2 + 6 floats
    PushVectorTrack(Builder, "B", 1, 0, 0, nullptr, 5, Values); // 5 floats
    for (const char* Name : {"C", "D"})
    {
        BeginTransformTrack(Builder, Name);
        SetTransformTrackPosition(Builder, 1, 4, Values, 4, Values);    // 4 + 12
        SetTransformTrackScaleShear(Builder, 0, 0, nullptr, 1, Values); // 9
        EndTransformTrack(Builder);
    }
    BeginTextTrack(Builder, "E");
    AddTextEntry(Builder, 0.0f, "a");
    AddTextEntry(Builder, 1.0f, "b");
    EndTextTrack(Builder);
    const uint64_t FloatCount = 2 + 6 + 5 + 2 * (4 + 12 + 9);
    const uint64_t Parts = sizeof(track_group) + 2 * sizeof(vector_track) + 2 * sizeof(transform_track) +
                           2 * sizeof(float) + sizeof(text_track) + 2 * sizeof(text_track_entry) +
                           FloatCount * sizeof(float);
    const uint32_t Size = GetResultingTrackGroupSize(Builder);
    EXPECT_GE(Size, Parts);
    EXPECT_LE(Size, Parts + 7 * (DefaultAlignment - 1));
    FinishedGroup Finished(Builder);
    ASSERT_NE(Finished.Group, nullptr);
    EXPECT_EQ(Finished.Size, Size);
    const track_group& Group = *Finished.Group;
    EXPECT_TRUE(Finished.Inside(Group.TransformLODErrors.Items, 2 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Group.TransformTracks.Items[1].ScaleShearCurve.Controls.Items, 9 * sizeof(float)));
    EXPECT_TRUE(Finished.Inside(Group.VectorTracks.Items[1].ValueCurve.Controls.Items, 5 * sizeof(float)));
}

TEST(TrackGroupBuilder, ANullBuilderDoesNothingAndEveryEndFreesTheBuilder)
{
    const float Value[9] = {1.0f}; // one control of any kind
    PushVectorTrack(nullptr, "A", 1, 0, 0, nullptr, 1, Value);
    BeginTransformTrack(nullptr, "A");
    SetTransformTrackPosition(nullptr, 0, 0, nullptr, 1, Value);
    SetTransformTrackOrientation(nullptr, 0, 0, nullptr, 1, Value);
    SetTransformTrackScaleShear(nullptr, 0, 0, nullptr, 1, Value);
    EndTransformTrack(nullptr);
    BeginTextTrack(nullptr, "A");
    AddTextEntry(nullptr, 0.0f, "a");
    EndTextTrack(nullptr);
    EXPECT_EQ(GetResultingTrackGroupSize(nullptr), 0u);
    uint8_t Memory[256];
    EXPECT_EQ(EndTrackGroupInPlace(nullptr, Memory), nullptr);

    const uint32_t Before = LiveBlocks();
    {
        TrackGroupBuilder* Builder = BeginTrackGroup("Group", true);
        ASSERT_NE(Builder, nullptr);
        BeginTransformTrack(Builder, "A");
        SetTransformTrackPosition(Builder, 0, 0, nullptr, 1, Value);
        EXPECT_GT(LiveBlocks(), Before);
        EXPECT_EQ(EndTrackGroupInPlace(Builder, nullptr), nullptr);
        EXPECT_EQ(LiveBlocks(), Before);
    }
    {
        TrackGroupBuilder* Builder = BeginTrackGroup("Group", false);
        PushVectorTrack(Builder, "A", 1, 0, 0, nullptr, 1, Value);
        FinishedGroup Finished(Builder);
        EXPECT_NE(Finished.Group, nullptr);
        EXPECT_EQ(LiveBlocks(), Before);
    }
}

// Counts whose floats could never be held are refused before anything is read from the
// caller's (one-float) buffer, and the group is then not laid out.
TEST(TrackGroupBuilder, ACurveTooLargeToCopyFailsTheGroup)
{
    const float Value = 1.0f;
    const struct
    {
        const char* What;
        int32_t KnotCount;
        int32_t ControlCount;
        int32_t Dimension;
    } Cases[] = {
        {"knots", INT32_MAX, 0, 1},
        {"controls times their dimension", 0, 0x40000000, 9},
    };
    for (const auto& Case : Cases)
    {
        TrackGroupBuilder* Builder = BeginTrackGroup("Group", false);
        PushVectorTrack(Builder, "A", Case.Dimension, 0, Case.KnotCount, &Value, Case.ControlCount, &Value);
        alignas(track_group) uint8_t Memory[4096];
        EXPECT_EQ(EndTrackGroupInPlace(Builder, Memory), nullptr) << Case.What;
    }
}

// ---- Periodic loop ----

struct Placement
{
    float Position[3];
    float Orientation[4];
};

// The rotation by Angle radians about a unit axis.
void AxisAngle(const double Axis[3], double Angle, float Q[4])
{
    for (int Index = 0; Index < 3; ++Index)
    {
        Q[Index] = static_cast<float>(Axis[Index] * std::sin(Angle / 2));
    }
    Q[3] = static_cast<float>(std::cos(Angle / 2));
}

// A placement P0, Q0 turned by Angle about the local Y axis round a centre at local (-R, 0, 0)
// and lifted by Lift along local Y: the end Pn, Qn.
Placement Turned(const Placement& Start, double Angle, float R, float Lift)
{
    const double Y[3] = {0, 1, 0};
    float Turn[4];
    AxisAngle(Y, Angle, Turn);
    // The start is at +R X from the centre; turning X about Y by Angle gives (cos, 0, -sin).
    float Local[3] = {static_cast<float>(R * (std::cos(Angle) - 1.0)), Lift, static_cast<float>(-R * std::sin(Angle))};
    RotateVector(Local, Start.Orientation);
    Placement End;
    for (int Index = 0; Index < 3; ++Index)
    {
        End.Position[Index] = Start.Position[Index] + Local[Index];
    }
    QuaternionMultiply(End.Orientation, Start.Orientation, Turn);
    return End;
}

void ExpectPlacementNear(const Placement& Is, const Placement& Should, float Tolerance, const std::string& What)
{
    for (int Index = 0; Index < 3; ++Index)
    {
        EXPECT_NEAR(Is.Position[Index], Should.Position[Index], Tolerance) << What << ", position " << Index;
    }
    for (int Index = 0; Index < 4; ++Index)
    {
        EXPECT_NEAR(Is.Orientation[Index], Should.Orientation[Index], Tolerance) << What << ", orientation " << Index;
    }
}

const Placement Origin = {{0, 0, 0}, {0, 0, 0, 1}};

Placement TiltedStart()
{
    const double Axis[3] = {0.6, 0.0, 0.8};
    Placement Start = {{1.5f, -2.0f, 0.25f}, {}};
    AxisAngle(Axis, 0.7, Start.Orientation);
    return Start;
}

// Turns round a centre at distance 2 about local Y: the loop's rate, radius and axis, and
// stepping the start by the whole duration (in one step and in many) reaches the end. A
// turn past a half turn puts the centre on the far side of the chord; the wrong side would
// miss the end.
TEST(PeriodicLoop, ATurnRoundACentreIsFittedAndSteppedToItsEnd)
{
    const struct
    {
        const char* What;
        double Angle;
        Placement Start;
    } Cases[] = {
        {"quarter turn", Pi / 2, Origin},
        {"quarter turn from a tilted placement", Pi / 2, TiltedStart()},
        {"small turn", 0.3, Origin},
        {"three quarters", 3 * Pi / 2, Origin},
        {"three quarters from a tilted placement", 3 * Pi / 2, TiltedStart()},
    };
    const float Duration = 2.0f;
    const float Radius = 2.0f;
    for (const auto& Case : Cases)
    {
        const Placement End = Turned(Case.Start, Case.Angle, Radius, 0.0f);
        periodic_loop Loop;
        FitPeriodicLoop(Case.Start.Position, Case.Start.Orientation, End.Position, End.Orientation, Duration, Loop);
        EXPECT_NEAR(Loop.dAngle, Case.Angle / Duration, 1e-5) << Case.What;
        EXPECT_NEAR(Loop.dZ, 0.0f, 1e-5) << Case.What;
        EXPECT_NEAR(Loop.Radius, Radius, 1e-4) << Case.What;
        EXPECT_NEAR(Loop.Axis[0], 0.0f, 1e-5) << Case.What;
        EXPECT_NEAR(Loop.Axis[1], 1.0f, 1e-5) << Case.What;
        EXPECT_NEAR(Loop.Axis[2], 0.0f, 1e-5) << Case.What;
        // The centre is at local (-R, 0, 0): BasisX points from it to the start.
        EXPECT_NEAR(Loop.BasisX[0], 1.0f, 1e-4) << Case.What;
        EXPECT_NEAR(Loop.BasisX[1], 0.0f, 1e-4) << Case.What;
        EXPECT_NEAR(Loop.BasisX[2], 0.0f, 1e-4) << Case.What;
        EXPECT_NEAR(Loop.BasisY[2], -1.0f, 1e-4) << Case.What; // Y x X

        Placement Stepped = Case.Start;
        StepPeriodicLoop(Loop, Duration, Stepped.Position, Stepped.Orientation);
        ExpectPlacementNear(Stepped, End, 2e-4f, std::string(Case.What) + ", one step");

        // As the constant motion extraction steps it: n - 1 steps of Duration / (n - 1).
        Placement Walked = Case.Start;
        for (int Step = 0; Step < 60; ++Step)
        {
            StepPeriodicLoop(Loop, Duration / 60, Walked.Position, Walked.Orientation);
        }
        ExpectPlacementNear(Walked, End, 5e-4f, std::string(Case.What) + ", 60 steps");
    }
}

// A half turn: the centre is the midpoint of P0 and Pn, in Q0's frame.
TEST(PeriodicLoop, AHalfTurnHasItsCentreAtTheMidpoint)
{
    for (const Placement& Start : {Origin, TiltedStart()})
    {
        const Placement End = Turned(Start, Pi, 1.5f, 0.0f);
        periodic_loop Loop;
        FitPeriodicLoop(Start.Position, Start.Orientation, End.Position, End.Orientation, 1.0f, Loop);
        EXPECT_NEAR(Loop.dAngle, Pi, 1e-5);
        EXPECT_NEAR(Loop.Radius, 1.5f, 1e-4);
        // The chord in Q0's frame, and the centre at -Radius BasisX from the start.
        float Chord[3] = {End.Position[0] - Start.Position[0], End.Position[1] - Start.Position[1],
                          End.Position[2] - Start.Position[2]};
        const float Inverse[4] = {-Start.Orientation[0], -Start.Orientation[1], -Start.Orientation[2],
                                  Start.Orientation[3]};
        RotateVector(Chord, Inverse);
        for (int Index = 0; Index < 3; ++Index)
        {
            EXPECT_NEAR(-Loop.Radius * Loop.BasisX[Index], Chord[Index] / 2, 1e-4) << Index;
        }
        Placement Stepped = Start;
        StepPeriodicLoop(Loop, 1.0f, Stepped.Position, Stepped.Orientation);
        ExpectPlacementNear(Stepped, End, 2e-4f, "half turn");
    }
}

// A turn whose displacement lies along its axis: no circle, a pure screw motion.
TEST(PeriodicLoop, ATurnAlongItsAxisIsAScrew)
{
    const Placement End = Turned(Origin, Pi / 2, 0.0f, 3.0f);
    ASSERT_NEAR(End.Position[1], 3.0f, 1e-6);
    periodic_loop Loop;
    FitPeriodicLoop(Origin.Position, Origin.Orientation, End.Position, End.Orientation, 0.5f, Loop);
    EXPECT_EQ(Loop.Radius, 0.0f);
    for (int Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(Loop.BasisX[Index], 0.0f) << Index;
        EXPECT_EQ(Loop.BasisY[Index], 0.0f) << Index;
    }
    EXPECT_NEAR(Loop.dZ, 3.0f / 0.5f, 1e-4);
    EXPECT_NEAR(Loop.dAngle, (Pi / 2) / 0.5, 1e-5);
    EXPECT_NEAR(Loop.Axis[1], 1.0f, 1e-6);
    Placement Stepped = Origin;
    StepPeriodicLoop(Loop, 0.5f, Stepped.Position, Stepped.Orientation);
    ExpectPlacementNear(Stepped, End, 1e-5f, "screw");
}

TEST(PeriodicLoop, WithoutADurationTheRatesArePerLoop)
{
    const Placement End = Turned(Origin, Pi / 2, 1.0f, 2.0f);
    for (const float Duration : {0.0f, -1.0f})
    {
        periodic_loop Loop;
        FitPeriodicLoop(Origin.Position, Origin.Orientation, End.Position, End.Orientation, Duration, Loop);
        EXPECT_NEAR(Loop.dAngle, Pi / 2, 1e-5) << Duration;
        EXPECT_NEAR(Loop.dZ, 2.0f, 1e-5) << Duration;
        EXPECT_NEAR(Loop.Radius, 1.0f, 1e-5) << Duration;
    }
}

// No rotation leaves no axis to turn about: the loop holds nothing and stepping moves nothing.
TEST(PeriodicLoop, WithoutARotationTheLoopStaysPut)
{
    const Placement Start = TiltedStart();
    const float Pn[3] = {4.0f, 5.0f, 6.0f};
    periodic_loop Loop;
    FitPeriodicLoop(Start.Position, Start.Orientation, Pn, Start.Orientation, 1.0f, Loop);
    EXPECT_EQ(Loop.Radius, 0.0f);
    EXPECT_EQ(Loop.dAngle, 0.0f);
    EXPECT_EQ(Loop.dZ, 0.0f);
    EXPECT_EQ(Loop.Axis[0] * Loop.Axis[0] + Loop.Axis[1] * Loop.Axis[1] + Loop.Axis[2] * Loop.Axis[2], 0.0f);
    Placement Stepped = Start;
    StepPeriodicLoop(Loop, 1.0f, Stepped.Position, Stepped.Orientation);
    ExpectPlacementNear(Stepped, Start, 0.0f, "no rotation");
}

} // namespace
