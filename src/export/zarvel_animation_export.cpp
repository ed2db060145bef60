// The animation stage. One animation record per included animation; per node group one
// track_group whose transform tracks are fitted from the bones' local transforms, sampled
// once per sample for all groups together.
//
// Decisions:
// - Each animation reads its group and bone settings from the nodes under its OWN settings
//   node: Animation->Settings has one child per node group in group walk order, and each of
//   those one child per bone in the group's bone order (see BuildExportSettings). The graph's
//   AnimationSettings fields name the nodes of the animation walked last, so reading them would
//   give every animation that one's settings; with default settings both readings give the
//   same file.
// - No level-of-detail errors are stored (the builder is begun without them).
// - Constant motion extraction uses its formulas as written: an axis rotates when
//   1 - cos(angle about it) exceeds the axis' converted rotation tolerance, which for the
//   default of 10 degrees means a turn of more than 5 degrees.

#include "export/zarvel_animation_export.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_skeleton_export.h"
#include "export/zarvel_tool_interface.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_bspline_solver.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string_table.h"
#include "rt/zarvel_track_group_builder.h"
#include "rt/zarvel_track_group_sampler.h"
#include "rt/zarvel_transform.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarvel
{

namespace
{

// Settings of the animation (and, by their copies, of its groups).
constexpr uint32_t OversamplingSetting = 173;
constexpr uint32_t MoveToOriginSetting = 97;
constexpr uint32_t RootMotionSetting = 185;
constexpr uint32_t ConstantMotionExtractionChoice = 177;
constexpr uint32_t VariableDeltaAccumulationChoice = 178;
constexpr uint32_t PositionToleranceSettings[3] = {158, 159, 160}; // CME, per axis, units
constexpr uint32_t RotationToleranceSettings[3] = {161, 162, 163}; // CME, per axis, degrees
constexpr uint32_t FirstVDAMaskSetting = 179;                     // 179 ... 184: mask bits 0 ... 5

// Curve settings of a bone.
constexpr uint32_t CompressSetting = 52;
constexpr uint32_t ReduceSetting = 68;
constexpr uint32_t StoreUnchangingSetting = 107;

// Accumulation flags over the builder's: bit 0 for CME, bit 2 for VDA with its mask above.
constexpr int32_t ConstantMotionFlag = 1;
constexpr int32_t VariableDeltaFlag = 4;

// One of a transform track's three channels: its dimension, identity value and the settings
// that steer its fit.
struct ChannelSettings
{
    int32_t Dimension;
    const float* Identity;
    uint32_t Degree, Tolerance, JumpTolerance, CreaseTolerance, AllowJumps, AllowCreases;
    bool Angles; // tolerances in degrees, converted with AngleTolerance
    uint32_t ExtraFlags;
};

constexpr float IdentityPosition[3] = {0.0f, 0.0f, 0.0f};
constexpr float IdentityOrientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float IdentityScaleShear[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

constexpr ChannelSettings PositionChannel = {3, IdentityPosition, 53, 149, 152, 153, 114, 115, false, 0};
constexpr ChannelSettings OrientationChannel = {4, IdentityOrientation, 56, 150, 154, 155, 117, 118, true,
                                                FitQuaternion};
constexpr ChannelSettings ScaleShearChannel = {9, IdentityScaleShear, 59, 151, 156, 157, 120, 121, false, 0};

constexpr int32_t MaximumDegree = 3;

// 1 - cos(half the angle): the measure a quaternion's deviation is compared with. The constants
// are those the tolerances were always converted with.
float AngleTolerance(double Degrees)
{
    return static_cast<float>(1.0 - std::cos(3.1415927 * Degrees * 0.0055555557 * 0.5));
}

float ChannelTolerance(const SettingsNode* Bone, const ChannelSettings& Channel, uint32_t Identifier)
{
    const float Value = GetSettingReal(Bone, Identifier);
    return Channel.Angles ? AngleTolerance(Value) : Value;
}

// The fit flags of a channel: pinned ends and start knots always, jumps and creases when the
// bone allows them.
uint32_t CurveFlags(const SettingsNode* Bone, const ChannelSettings& Channel)
{
    uint32_t Flags = FitStartKnots | FitPinEnds | Channel.ExtraFlags;
    if (GetSettingBool(Bone, Channel.AllowJumps))
    {
        Flags |= FitJumpKnots;
    }
    if (GetSettingBool(Bone, Channel.AllowCreases))
    {
        Flags |= FitCreaseKnots;
    }
    return Flags;
}

// True when some sample lies further than Tolerance (sum of absolute component differences)
// from the first.
bool Changes(const float* Samples, int32_t SampleCount, const ChannelSettings& Channel, float Tolerance)
{
    float FromIdentity = 0.0f;
    float FromFirst = 0.0f;
    MeasureDeviation(Channel.Dimension, SampleCount, Samples, Channel.Identity, &FromIdentity, &FromFirst);
    return FromFirst > Tolerance;
}

// The buffers one animation's curves are fitted with, made once and reused for every curve.
struct FitBuffers
{
    BSplineSolver* Solver;
    float* Knots;    // KnotCapacity floats
    float* Controls; // KnotCapacity x 9 floats
};

struct FittedCurve
{
    int32_t Degree;
    int32_t KnotCount; // also the control count
};

// Fits SampleCount samples taken dt apart and, with Reduce, simplifies the curve against the
// channel's identity. The last of two or more knots is put at Duration, so the curve ends with
// the animation whatever the rounding of the knot times.
FittedCurve FitTrackCurve(float Duration, FitBuffers& Buffers, float dt, int32_t SampleCount, const float* Samples,
                          uint32_t Flags, float Tolerance, float JumpTolerance, float CreaseTolerance, bool Reduce,
                          const float* Identity, int32_t Dimension, int32_t Degree)
{
    FittedCurve Curve = {Degree, 0};
    Curve.KnotCount = FitCurve(Buffers.Solver, dt, SampleCount, Samples, Flags, Tolerance, JumpTolerance,
                               CreaseTolerance, Dimension, Degree, Buffers.Knots, Buffers.Controls);
    if (Reduce && Curve.KnotCount > 0)
    {
        int32_t Reduced = Curve.Degree;
        int32_t ReducedKnots = Curve.KnotCount;
        if (ReduceCurve(Curve.Degree, Dimension, Curve.KnotCount, Buffers.Knots, Buffers.Controls, Identity, Tolerance,
                        &Reduced, &ReducedKnots))
        {
            Curve = {Reduced, ReducedKnots};
        }
    }
    if (Curve.KnotCount >= 2)
    {
        Buffers.Knots[Curve.KnotCount - 1] = Duration;
    }
    return Curve;
}

using SetChannel = void (*)(TrackGroupBuilder*, int32_t, int32_t, const float*, int32_t, const float*);

// One channel of a transform track: the samples themselves (degree 0, one control per sample,
// no knots) when the bone does not compress, else the fitted curve.
void PushChannel(TrackGroupBuilder* Builder, SetChannel Set, const SettingsNode* Bone, const ChannelSettings& Channel,
                 const float* Samples, int32_t SampleCount, float dt, float Duration, FitBuffers& Buffers)
{
    if (!GetSettingBool(Bone, CompressSetting))
    {
        Set(Builder, 0, 0, nullptr, SampleCount, Samples);
        return;
    }
    // The solver's buffers are made for degrees up to 3; a settings file may hold any number.
    int32_t Degree = GetSettingInteger(Bone, Channel.Degree);
    Degree = Degree < 0 ? 0 : (Degree > MaximumDegree ? MaximumDegree : Degree);
    const FittedCurve Curve = FitTrackCurve(
        Duration, Buffers, dt, SampleCount, Samples, CurveFlags(Bone, Channel), ChannelTolerance(Bone, Channel, Channel.Tolerance),
        ChannelTolerance(Bone, Channel, Channel.JumpTolerance), ChannelTolerance(Bone, Channel, Channel.CreaseTolerance),
        GetSettingBool(Bone, ReduceSetting), Channel.Identity, Channel.Dimension, Degree);
    Set(Builder, Curve.Degree, Curve.KnotCount, Buffers.Knots, Curve.KnotCount, Buffers.Controls);
}

// Normalises a 4-vector; a length of 1e-5 or less gives zero.
void NormalizeOrZero(float Q[4])
{
    const double Length = std::sqrt(double(Q[0]) * Q[0] + double(Q[1]) * Q[1] + double(Q[2]) * Q[2] + double(Q[3]) * Q[3]);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        Q[Index] = Length > 1e-5 ? static_cast<float>(Q[Index] / Length) : 0.0f;
    }
}

void Conjugate(float Q[4], const float From[4])
{
    Q[0] = -From[0];
    Q[1] = -From[1];
    Q[2] = -From[2];
    Q[3] = From[3];
}

// P = R(conj(Rotation)) (P - Offset) and Q = conj(Rotation) Q for one sample.
void TakeOutPlacement(float P[3], float Q[4], const float Offset[3], const float Rotation[4])
{
    float Inverse[4];
    Conjugate(Inverse, Rotation);
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        P[Axis] -= Offset[Axis];
    }
    RotateVector(P, Inverse);
    QuaternionMultiply(Q, Inverse, Q);
}

// What the root's motion leaves in its track group.
struct RootMotion
{
    Transform InitialPlacement;
    float LoopTranslation[3];
    periodic_loop Loop;
    bool HasLoop;
};

// The root's first placement (masked by the group's axis items) becomes the initial placement,
// and every sample is expressed relative to it: Multiply(InitialPlacement, new) is the old.
void MoveToOrigin(const SettingsNode* Group, float* P, float* Q, int32_t SampleCount, RootMotion& Motion)
{
    ComputeMoveToOrigin(Group, P, Q, Motion.InitialPlacement);
    const Transform& Placement = Motion.InitialPlacement;
    for (int32_t Sample = 0; Sample < SampleCount; ++Sample)
    {
        TakeOutPlacement(P + 3 * Sample, Q + 4 * Sample, Placement.Position, Placement.Orientation);
    }
}

// Constant motion extraction: the motion from the first to the last sample is taken out of the
// root's samples, as a straight line (LoopTranslation) or, when the root turns, as a helix
// (the periodic loop), so that a cycle can be repeated with the motion accumulated.
void ExtractConstantMotion(const float PositionTolerance[3], const float RotationTolerance[3], float Duration,
                           float* P, float* Q, int32_t SampleCount, RootMotion& Motion)
{
    const int32_t n = SampleCount;
    if (n < 2)
    {
        return;
    }
    float P0[3], Pn[3], Q0[4], Qn[4], D[4];
    std::memcpy(P0, P, sizeof(P0));
    std::memcpy(Pn, P + 3 * (n - 1), sizeof(Pn));
    std::memcpy(Q0, Q, sizeof(Q0));
    std::memcpy(Qn, Q + 4 * (n - 1), sizeof(Qn));
    ConjugateMultiply(D, Q0, Qn);

    // An axis rotates when the part of D about it turns by more than its tolerance; the
    // rotation about the others is dropped from both ends.
    bool Rotates = false;
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        float T[4] = {0.0f, 0.0f, 0.0f, D[3]};
        T[Axis] = D[Axis];
        NormalizeOrZero(T);
        const double Cosine = std::cos(2.0 * std::atan2(double(T[Axis]), double(T[3])));
        if (1.0 - Cosine <= RotationTolerance[Axis])
        {
            Q0[Axis] = 0.0f;
            Qn[Axis] = 0.0f;
        }
        else
        {
            Rotates = true;
        }
    }
    NormalizeOrZero(Q0);
    NormalizeOrZero(Qn);
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        if (std::fabs(P0[Axis] - Pn[Axis]) < PositionTolerance[Axis])
        {
            Pn[Axis] = P0[Axis];
        }
    }

    if (Rotates)
    {
        Motion.LoopTranslation[0] = Motion.LoopTranslation[1] = Motion.LoopTranslation[2] = 0.0f;
        FitPeriodicLoop(P0, Q0, Pn, Qn, Duration, Motion.Loop);
        Motion.HasLoop = true;
        float Offset[3] = {0.0f, 0.0f, 0.0f};
        float Rotation[4];
        std::memcpy(Rotation, Q0, sizeof(Rotation));
        const float Step = Duration / static_cast<float>(n - 1);
        for (int32_t Sample = 0; Sample < n; ++Sample)
        {
            TakeOutPlacement(P + 3 * Sample, Q + 4 * Sample, Offset, Rotation);
            StepPeriodicLoop(Motion.Loop, Step, Offset, Rotation);
        }
        return;
    }
    Motion.Loop = {};
    Motion.HasLoop = false;
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        Motion.LoopTranslation[Axis] = Pn[Axis] - P0[Axis];
    }
    for (int32_t Sample = 0; Sample < n; ++Sample)
    {
        const double Fraction = double(Sample) / double(n - 1);
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            P[3 * Sample + Axis] = static_cast<float>(P[3 * Sample + Axis] - Fraction * Motion.LoopTranslation[Axis]);
        }
    }
}

// A group of the graph with what the stage keeps for it.
struct GroupWork
{
    NodeGroup* Group;
    SettingsNode* Settings; // the group's node under this animation
    TrackGroupSampler* Sampler; // null when the group's data is not included
    int32_t FirstBone;          // into the animation's BoneWork array: the group's included bones
    int32_t BoneCount;
};

struct BoneWork
{
    BoneNode* Bone;
    SettingsNode* Settings; // the bone's node under this animation
};

// Everything one animation works with, made in one piece and freed in one piece.
struct AnimationWork
{
    const ToolInterface* Tool;
    ParseContext* Context;
    AnimationNode* Animation;
    animation* Record;
    int32_t SampleCount;
    float dt;
    FitBuffers Buffers;
    int32_t GroupCount;
    GroupWork* Groups;
    BoneWork* Bones;
};

// Bytes for Count elements of Size, or 0 when the product passes what one request can hold.
uint32_t RequestSize(uint64_t Count, uint64_t Size)
{
    const uint64_t Bytes = Count * Size;
    return Count != 0 && (Bytes / Count != Size || Bytes > UINT32_MAX) ? 0 : static_cast<uint32_t>(Bytes);
}

void* AllocateArray(uint64_t Count, uint64_t Size)
{
    const uint32_t Bytes = RequestSize(Count, Size);
    return Bytes != 0 ? AllocateCallback(ZARVEL_HERE, DefaultAlignment, Bytes) : nullptr;
}

void FreeWork(AnimationWork& Work)
{
    if (Work.Groups != nullptr)
    {
        for (int32_t Index = 0; Index < Work.GroupCount; ++Index)
        {
            FreeTrackGroupSampler(Work.Groups[Index].Sampler);
        }
        DeallocateCallback(ZARVEL_HERE, Work.Groups);
    }
    if (Work.Bones != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Work.Bones);
    }
    if (Work.Buffers.Knots != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Work.Buffers.Knots);
    }
    if (Work.Buffers.Controls != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Work.Buffers.Controls);
    }
    FreeSolver(Work.Buffers.Solver);
}

// The solver, its buffers, the group and bone lists and the samplers; false when any of them
// cannot be made. Walks the groups and bones beside their settings nodes under the animation.
bool MakeWork(AnimationWork& Work, bool& AnyBoneIncluded)
{
    ToolNodeGraph* Graph = Work.Context->NodeGraph;
    // The buffers first: their sizes are refused in 64 bits before the solver is asked for
    // working memory of the same order.
    const uint64_t KnotCapacity = 4 * uint64_t(Work.SampleCount);
    Work.Buffers.Knots = static_cast<float*>(AllocateArray(KnotCapacity, sizeof(float)));
    Work.Buffers.Controls = static_cast<float*>(AllocateArray(KnotCapacity * 9, sizeof(float)));
    if (Work.Buffers.Knots != nullptr && Work.Buffers.Controls != nullptr)
    {
        Work.Buffers.Solver = NewSolver(MaximumDegree, Work.SampleCount);
    }
    Work.GroupCount = Graph->GroupCount;
    Work.Groups = static_cast<GroupWork*>(AllocateArray(Work.GroupCount > 0 ? Work.GroupCount : 1, sizeof(GroupWork)));
    Work.Bones = static_cast<BoneWork*>(AllocateArray(Graph->BoneCount > 0 ? Graph->BoneCount : 1, sizeof(BoneWork)));
    if (Work.Buffers.Solver == nullptr || Work.Buffers.Knots == nullptr || Work.Buffers.Controls == nullptr ||
        Work.Groups == nullptr || Work.Bones == nullptr ||
        MaximumFittedKnots(MaximumDegree, Work.SampleCount) > static_cast<int64_t>(KnotCapacity))
    {
        if (Work.Groups != nullptr)
        {
            std::memset(Work.Groups, 0, sizeof(GroupWork) * size_t(Work.GroupCount));
        }
        return false;
    }
    std::memset(Work.Groups, 0, sizeof(GroupWork) * size_t(Work.GroupCount));

    AnyBoneIncluded = false;
    int32_t Group = 0;
    int32_t BoneCount = 0;
    SettingsNode* GroupSettings = Work.Animation->Settings != nullptr ? Work.Animation->Settings->FirstChild : nullptr;
    for (NodeGroup* Each = FirstGroup(Graph); Each != nullptr && Group < Work.GroupCount;
         Each = NextGroup(Graph, Each), ++Group)
    {
        GroupWork& Entry = Work.Groups[Group];
        Entry = {Each, GroupSettings, nullptr, BoneCount, 0};
        SettingsNode* BoneSettings = GroupSettings != nullptr ? GroupSettings->FirstChild : nullptr;
        for (BoneNode* Bone = Each->FirstBone; Bone != nullptr && BoneCount < Graph->BoneCount;
             Bone = Bone->NextInGroup)
        {
            if (IsDataIncluded(BoneSettings))
            {
                Work.Bones[BoneCount++] = {Bone, BoneSettings};
                ++Entry.BoneCount;
                AnyBoneIncluded = true;
            }
            BoneSettings = BoneSettings != nullptr ? BoneSettings->NextSibling : nullptr;
        }
        if (IsDataIncluded(GroupSettings))
        {
            Entry.Sampler = NewTrackGroupSampler(Each->BoneCount, Work.SampleCount);
            if (Entry.Sampler == nullptr)
            {
                return false;
            }
        }
        GroupSettings = GroupSettings != nullptr ? GroupSettings->NextSibling : nullptr;
    }
    Work.GroupCount = Group;
    return true;
}

// One SampleAnimation per sample poses the whole scene; every included bone of every sampled
// group is then read.
void SampleGroups(AnimationWork& Work)
{
    const ToolInterface& Tool = *Work.Tool;
    const int32_t Intervals = Work.SampleCount - 1;
    for (int32_t Sample = 0; Sample < Work.SampleCount; ++Sample)
    {
        Tool.SampleAnimation(Tool.Context, Work.Animation, Sample, Intervals);
        for (int32_t Group = 0; Group < Work.GroupCount; ++Group)
        {
            const GroupWork& Entry = Work.Groups[Group];
            if (Entry.Sampler == nullptr)
            {
                continue;
            }
            for (int32_t Slot = 0; Slot < Entry.BoneCount; ++Slot)
            {
                float LocalPosition[3], LocalOrientation[4], LocalScaleShear[3][3];
                float WorldPosition[3], WorldOrientation[4], WorldScaleShear[9];
                Tool.GetBoneTransforms(Tool.Context, Work.Bones[Entry.FirstBone + Slot].Bone, LocalPosition,
                                       LocalOrientation, LocalScaleShear[0], WorldPosition, WorldOrientation,
                                       WorldScaleShear);
                SetTransformSample(Entry.Sampler, Slot, LocalPosition, LocalOrientation, LocalScaleShear);
            }
            NextSamplerFrame(Entry.Sampler);
        }
    }
}

// The bone's text tracks with at least one entry, named after the bone; true when it got one.
bool PushTextTracks(AnimationWork& Work, TrackGroupBuilder* Builder, BoneNode* Bone, const char* Name)
{
    const ToolInterface& Tool = *Work.Tool;
    zarvel::StringTable* Strings = Work.Context->StringTable;
    bool Pushed = false;
    const int32_t TrackCount = Tool.GetBoneTextTrackCount(Tool.Context, Work.Animation, Bone);
    for (int32_t Track = 0; Track < TrackCount; ++Track)
    {
        const int32_t EntryCount = Tool.GetTextTrackEntryCount(Tool.Context, Work.Animation, Bone, Track);
        if (EntryCount < 1)
        {
            continue;
        }
        BeginTextTrack(Builder, Name);
        for (int32_t Entry = 0; Entry < EntryCount; ++Entry)
        {
            // The builder keeps the text's pointer: the string table's copy outlives the record.
            const float Time = Tool.GetTextTrackEntryTime(Tool.Context, Work.Animation, Bone, Track, Entry);
            const char* Text = Tool.GetTextTrackEntryText(Tool.Context, Work.Animation, Bone, Track, Entry);
            AddTextEntry(Builder, Time, InternString(Strings, Text));
        }
        EndTextTrack(Builder);
        Pushed = true;
    }
    return Pushed;
}

// The root-motion settings of a group under the animation.
struct GroupMotionSettings
{
    float PositionTolerance[3];
    float RotationTolerance[3]; // converted with AngleTolerance
    uint32_t RootMotion;
    bool MoveToOrigin;
};

GroupMotionSettings ReadGroupMotionSettings(const SettingsNode* Group)
{
    GroupMotionSettings Settings = {};
    for (int32_t Axis = 0; Axis < 3; ++Axis)
    {
        Settings.PositionTolerance[Axis] = GetSettingReal(Group, PositionToleranceSettings[Axis]);
        Settings.RotationTolerance[Axis] = AngleTolerance(GetSettingReal(Group, RotationToleranceSettings[Axis]));
    }
    Settings.RootMotion = GetSettingChoice(Group, RootMotionSetting);
    Settings.MoveToOrigin = GetSettingBool(Group, MoveToOriginSetting);
    return Settings;
}

// The track group's accumulation flags: the builder's, with the root-motion bits ORed in.
int32_t AccumulationFlags(int32_t Built, const SettingsNode* Group, uint32_t RootMotion)
{
    int32_t Flags = Built;
    if (RootMotion == ConstantMotionExtractionChoice)
    {
        Flags |= ConstantMotionFlag;
    }
    else if (RootMotion == VariableDeltaAccumulationChoice)
    {
        uint32_t Mask = 0;
        for (uint32_t Bit = 0; Bit < 6; ++Bit)
        {
            if (GetChoiceItemBool(Group, RootMotionSetting, FirstVDAMaskSetting + Bit))
            {
                Mask |= 1u << Bit;
            }
        }
        Flags |= VariableDeltaFlag | static_cast<int32_t>(Mask << 16);
    }
    return Flags;
}

void ExportTrackGroup(AnimationWork& Work, const GroupWork& Entry)
{
    const ToolInterface& Tool = *Work.Tool;
    ParseContext& Context = *Work.Context;
    const GroupMotionSettings Settings = ReadGroupMotionSettings(Entry.Settings);
    TrackGroupBuilder* Builder = BeginTrackGroup(GetGroupName(Tool, Entry.Group, Context.StringTable), false);
    BoneNode* Root = FindRootBone(Tool, Entry.Group);
    RootMotion Motion = {};
    MakeIdentityTransform(Motion.InitialPlacement);

    for (int32_t Slot = 0; Slot < Entry.BoneCount; ++Slot)
    {
        const BoneWork& Bone = Work.Bones[Entry.FirstBone + Slot];
        const char* Name = Tool.GetBoneName(Tool.Context, Bone.Bone, Context.StringTable);
        const bool Keep = PushTextTracks(Work, Builder, Bone.Bone, Name) ||
                          GetSettingBool(Bone.Settings, StoreUnchangingSetting);
        if (Entry.Sampler == nullptr)
        {
            continue;
        }
        float* P = GetPositionSamples(Entry.Sampler, Slot);
        float* Q = GetOrientationSamples(Entry.Sampler, Slot);
        float* S = GetScaleShearSamples(Entry.Sampler, Slot);
        const int32_t n = Work.SampleCount;
        if (Bone.Bone == Root && Settings.MoveToOrigin)
        {
            MoveToOrigin(Entry.Settings, P, Q, n, Motion);
        }
        EnsureQuaternionContinuity(static_cast<uint32_t>(n), Q);
        if (Bone.Bone == Root && Settings.RootMotion == ConstantMotionExtractionChoice)
        {
            ExtractConstantMotion(Settings.PositionTolerance, Settings.RotationTolerance, Work.Record->Duration, P, Q,
                                  n, Motion);
        }
        const SettingsNode* BoneSettings = Bone.Settings;
        if (!Keep &&
            !Changes(P, n, PositionChannel, ChannelTolerance(BoneSettings, PositionChannel, PositionChannel.Tolerance)) &&
            !Changes(Q, n, OrientationChannel,
                     ChannelTolerance(BoneSettings, OrientationChannel, OrientationChannel.Tolerance)) &&
            !Changes(S, n, ScaleShearChannel,
                     ChannelTolerance(BoneSettings, ScaleShearChannel, ScaleShearChannel.Tolerance)))
        {
            continue;
        }
        const float Duration = Work.Record->Duration;
        BeginTransformTrack(Builder, Name);
        PushChannel(Builder, SetTransformTrackPosition, BoneSettings, PositionChannel, P, n, Work.dt, Duration,
                    Work.Buffers);
        PushChannel(Builder, SetTransformTrackOrientation, BoneSettings, OrientationChannel, Q, n, Work.dt, Duration,
                    Work.Buffers);
        PushChannel(Builder, SetTransformTrackScaleShear, BoneSettings, ScaleShearChannel, S, n, Work.dt, Duration,
                    Work.Buffers);
        EndTransformTrack(Builder);
    }

    const uint32_t Size = GetResultingTrackGroupSize(Builder);
    void* Memory = Builder != nullptr && Size != 0 ? ArenaAllocate(Context.Arena, Size) : nullptr;
    track_group* Group = EndTrackGroupInPlace(Builder, Memory);
    if (Group == nullptr)
    {
        return;
    }
    std::memcpy(Group->LoopTranslation, Motion.LoopTranslation, sizeof(Group->LoopTranslation));
    Group->InitialPlacement = Motion.InitialPlacement;
    Group->AccumulationFlags = AccumulationFlags(Group->AccumulationFlags, Entry.Settings, Settings.RootMotion);
    if (Motion.HasLoop)
    {
        Group->PeriodicLoop =
            static_cast<periodic_loop*>(ArenaAllocateCopy(Context.Arena, sizeof(periodic_loop), &Motion.Loop));
    }
    if (IsIncluded(Entry.Settings))
    {
        file_info& Info = Context.FileInfo;
        if (Info.TrackGroups.Count < Context.Capacity.TrackGroups)
        {
            Info.TrackGroups.Items[Info.TrackGroups.Count++] = Group;
        }
        if (Work.Record->TrackGroups.Count < Work.GroupCount)
        {
            Work.Record->TrackGroups.Items[Work.Record->TrackGroups.Count++] = Group;
        }
    }
}

} // namespace

void ExportAnimation(const ToolInterface& Tool, AnimationNode* Animation, ParseContext& Context)
{
    file_info& Info = Context.FileInfo;
    animation* Record = static_cast<animation*>(ArenaAllocate(Context.Arena, sizeof(animation)));
    if (Record == nullptr || Info.Animations.Count >= Context.Capacity.Animations)
    {
        return;
    }
    InitializeDefaultObject(AnimationType, Record);
    Info.Animations.Items[Info.Animations.Count++] = Record;
    Record->Name = Tool.GetAnimationName(Tool.Context, Animation, Context.StringTable);
    const int32_t GroupCount = Context.NodeGraph->GroupCount;
    const uint32_t ListSize = RequestSize(uint64_t(GroupCount > 0 ? GroupCount : 0), sizeof(track_group*));
    Record->TrackGroups.Items =
        ListSize != 0 ? static_cast<track_group**>(ArenaAllocate(Context.Arena, ListSize)) : nullptr;

    // A tool's negative frame count is none; "Oversampling" is at least 1 (a settings file may
    // hold anything).
    const int32_t FrameCount = Tool.GetAnimationFrameCount(Tool.Context, Animation);
    int32_t Oversampling = GetSettingInteger(Animation->Settings, OversamplingSetting);
    Oversampling = Oversampling < 1 ? 1 : Oversampling;
    const int64_t Intervals = int64_t(FrameCount > 0 ? FrameCount : 0) * Oversampling;
    const float TimeStep = Tool.GetAnimationTimeStep(Tool.Context, Animation);
    const float dt = TimeStep / static_cast<float>(Oversampling);
    Record->TimeStep = dt;
    Record->Duration = static_cast<float>(double(Intervals) * dt);

    // Sample s lies at s x dt for s = 0 ... Intervals. The sample count must fit the solver and
    // samplers' 32-bit counts; the allocations refuse sizes past what can be allocated.
    if (Intervals + 1 > INT32_MAX || (GroupCount > 0 && Record->TrackGroups.Items == nullptr))
    {
        return;
    }
    AnimationWork Work = {};
    Work.Tool = &Tool;
    Work.Context = &Context;
    Work.Animation = Animation;
    Work.Record = Record;
    Work.SampleCount = static_cast<int32_t>(Intervals + 1);
    Work.dt = dt;
    bool AnyBoneIncluded = false;
    if (MakeWork(Work, AnyBoneIncluded))
    {
        if (AnyBoneIncluded)
        {
            SampleGroups(Work);
        }
        for (int32_t Group = 0; Group < Work.GroupCount; ++Group)
        {
            ExportTrackGroup(Work, Work.Groups[Group]);
            FreeTrackGroupSampler(Work.Groups[Group].Sampler);
            Work.Groups[Group].Sampler = nullptr;
        }
    }
    FreeWork(Work);
}

} // namespace zarvel
