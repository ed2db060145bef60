// A legacy skeleton and animation converted and read back by our reader: the skeleton's
// names, parents and inverse world matrices against a 4 x 4 computation of their own, and
// every exported curve against the legacy track it was fitted to, at every sample time.

#include "export/zvn2zv2/legacy/zvn_legacy_tracks.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "rt/zarvel_curve.h"
#include "rt/zarvel_transform.h"
#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"
#include "support/test_files.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zvntest;
using Matrix4 = std::array<std::array<double, 4>, 4>; // [row][column]

constexpr double Pi = 3.14159265358979323846;

std::array<float, 4> About(int Axis, double Degrees)
{
    std::array<float, 4> Q = {0, 0, 0, static_cast<float>(std::cos(Degrees * Pi / 360))};
    Q[size_t(Axis)] = static_cast<float>(std::sin(Degrees * Pi / 360));
    return Q;
}

const std::vector<SceneBone> FigureBones = {
    {.Name = "Hip", .Parent = 0, .Position = {0, 1, 0}, .Orientation = About(1, 30)},
    {.Name = "Spine", .Parent = 0, .Position = {0, 0.5f, 0.1f}, .Orientation = About(0, 20),
     .ScaleShear = {1, 0, 0, 0, 1.25f, 0, 0, 0, 1}},
    {.Name = "Arm", .Parent = 1, .Position = {0.3f, 0.2f, 0}, .Orientation = About(2, -45)},
};

// A spline track payload over the knots 0, 0.25, ..., 1 (knot vector 0), with a position
// curve of PositionDegree and an orientation curve of OrientationDegree on it, and no
// scale/shear curve (knot vector 1 is empty).
Bytes SplineTrack(uint32_t PositionDegree, uint32_t OrientationDegree, const std::vector<std::array<float, 3>>& Points,
                  const std::vector<std::array<float, 4>>& Rotations)
{
    Bytes Out;
    for (uint32_t Word : {PositionDegree, OrientationDegree, 0u, 5u, 0u, 0u, 0u, 0u, 1u, 0u})
    {
        PutUInt32(Out, Word);
    }
    for (float Knot : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        PutReal32(Out, Knot);
    }
    for (const auto& Point : Points)
    {
        for (float Value : Point)
        {
            PutReal32(Out, Value);
        }
    }
    for (const auto& Rotation : Rotations)
    {
        for (float Value : Rotation)
        {
            PutReal32(Out, Value);
        }
    }
    return Out;
}

struct Figure
{
    Bytes File;
    std::map<std::string, Bytes> Tracks; // bone name -> its spline payload
};

// The three bones on one form; the hip walks, bobs and turns (degree 3 and 2), the spine
// leans (degree 1), the arm keeps its rest pose. The tracks end at 1.0 s.
Figure MakeFigure()
{
    Figure Made;
    Made.Tracks["Hip"] = SplineTrack(3, 2, {{0, 1, 0}, {0.5f, 1.1f, 0}, {1, 0.9f, 0.2f}, {1.5f, 1.1f, 0.3f}, {2, 1, 0.3f}},
                                     {About(1, 30), About(1, 50), About(1, 75), About(1, 100), About(1, 120)});
    Made.Tracks["Spine"] =
        SplineTrack(1, 1, {{0, 0.5f, 0.1f}, {0, 0.5f, 0.1f}, {0, 0.55f, 0.1f}, {0, 0.5f, 0.1f}, {0, 0.5f, 0.1f}},
                    {About(0, 20), About(0, 10), About(0, 0), About(0, -10), About(0, 5)});
    LegacySceneWriter Writer;
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(FigureBones);
    const uint32_t Skeleton = Writer.AddSkeleton(FigureBones);
    Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[0], .TrackType = 1, .Payload = Made.Tracks["Hip"]},
                                             {.Channel = Channels[1], .TrackType = 1, .Payload = Made.Tracks["Spine"]}}});
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    Made.File = Writer.Write();
    return Made;
}

// x -> R(q) S x + t as a 4 x 4 matrix, in double, from the legacy bone's parts.
Matrix4 LocalMatrix(const SceneBone& Bone)
{
    const double x = Bone.Orientation[0], y = Bone.Orientation[1], z = Bone.Orientation[2], w = Bone.Orientation[3];
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Matrix4 M = {};
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            for (int K = 0; K < 3; ++K)
            {
                M[Row][Column] += R[Row][K] * Bone.ScaleShear[size_t(3 * K + Column)];
            }
        }
        M[Row][3] = Bone.Position[size_t(Row)];
    }
    M[3][3] = 1;
    return M;
}

Matrix4 Product(const Matrix4& A, const Matrix4& B)
{
    Matrix4 C = {};
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            for (int K = 0; K < 4; ++K)
                C[Row][Column] += A[Row][K] * B[K][Column];
    return C;
}

// Gauss-Jordan with partial pivoting.
Matrix4 Inverse(Matrix4 A)
{
    Matrix4 I = {};
    for (int Index = 0; Index < 4; ++Index)
        I[Index][Index] = 1;
    for (int Column = 0; Column < 4; ++Column)
    {
        int Pivot = Column;
        for (int Row = Column + 1; Row < 4; ++Row)
            if (std::fabs(A[Row][Column]) > std::fabs(A[Pivot][Column]))
                Pivot = Row;
        std::swap(A[Column], A[Pivot]);
        std::swap(I[Column], I[Pivot]);
        const double Scale = A[Column][Column];
        for (int K = 0; K < 4; ++K)
        {
            A[Column][K] /= Scale;
            I[Column][K] /= Scale;
        }
        for (int Row = 0; Row < 4; ++Row)
        {
            if (Row == Column)
                continue;
            const double Factor = A[Row][Column];
            for (int K = 0; K < 4; ++K)
            {
                A[Row][K] -= Factor * A[Column][K];
                I[Row][K] -= Factor * I[Column][K];
            }
        }
    }
    return I;
}

class SkeletonAnimationRoundTrip : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Made = MakeFigure();
        const std::string Source = Scratch.Path("figure.zvn");
        const std::string Destination = Scratch.Path("figure.zv2");
        WriteFileBytes(Source, Made.File);
        zvn2zv2::ConversionRequest Request;
        Request.SourceFileName = Source.c_str();
        Request.DestFileName = Destination.c_str();
        Request.Out = nullptr;
        ASSERT_EQ(zvn2zv2::ConvertZVNFile(Request), zvn2zv2::ConversionResult::Written);
        const Bytes Data = ReadFileBytes(Destination);
        zarvel::ZV2File File;
        std::string Error;
        ASSERT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
        ASSERT_TRUE(zarvel::ReadZV2Records(File, &Records, &Error)) << Error;
    }

    TempDirectory Scratch;
    Figure Made;
    zarvel::ZV2Records Records;
};

TEST_F(SkeletonAnimationRoundTrip, TheSkeletonHasItsNamesParentsAndInverseWorldMatrices)
{
    ASSERT_EQ(Records.Skeletons.size(), 1u);
    const zarvel::ZV2Skeleton& Skeleton = Records.Skeletons[0];
    EXPECT_EQ(Skeleton.Name, "Hip");
    ASSERT_EQ(Skeleton.Bones.size(), FigureBones.size());
    std::map<std::string, size_t> Exported;
    for (size_t Index = 0; Index < Skeleton.Bones.size(); ++Index)
    {
        Exported[Skeleton.Bones[Index].Name] = Index;
    }
    ASSERT_EQ(Exported.size(), FigureBones.size());
    for (size_t Legacy = 0; Legacy < FigureBones.size(); ++Legacy)
    {
        const SceneBone& Bone = FigureBones[Legacy];
        SCOPED_TRACE(Bone.Name);
        ASSERT_EQ(Exported.count(Bone.Name), 1u);
        const zarvel::ZV2Bone& Out = Skeleton.Bones[Exported[Bone.Name]];
        // Parents come before their children, and the parent is the legacy one.
        if (Bone.Parent == Legacy)
        {
            EXPECT_EQ(Out.ParentIndex, -1);
        }
        else
        {
            ASSERT_GE(Out.ParentIndex, 0);
            EXPECT_LT(size_t(Out.ParentIndex), Exported[Bone.Name]);
            EXPECT_EQ(Skeleton.Bones[size_t(Out.ParentIndex)].Name, FigureBones[Bone.Parent].Name);
        }
        // World = parent's world x local, walked up the legacy parents.
        Matrix4 World = LocalMatrix(Bone);
        for (size_t At = Legacy; FigureBones[At].Parent != At;)
        {
            At = FigureBones[At].Parent;
            World = Product(LocalMatrix(FigureBones[At]), World);
        }
        const Matrix4 Expected = Inverse(World);
        // Stored as four columns of four values.
        for (int Column = 0; Column < 4; ++Column)
        {
            for (int Row = 0; Row < 4; ++Row)
            {
                EXPECT_NEAR(Out.InverseWorldTransform[4 * Column + Row], Expected[Row][Column], 1e-5)
                    << "row " << Row << ", column " << Column;
            }
        }
    }
}

// A curve's value at Time, or the channel's identity for a curve without knots.
std::vector<float> ValueAt(const zarvel::ZV2Curve& Curve, int32_t Dimension, bool Normalize, float Time,
                           std::vector<float> Identity)
{
    if (Curve.Knots.empty())
    {
        return Identity;
    }
    std::vector<float> Value(size_t(Dimension), 0.0f);
    EXPECT_EQ(Curve.Controls.size(), Curve.Knots.size() * size_t(Dimension));
    EXPECT_TRUE(zarvel::EvaluateCurveValues(Dimension, Normalize, Curve.Degree, int32_t(Curve.Knots.size()),
                                            Curve.Knots.data(), Curve.Controls.data(), Time, Value.data()));
    return Value;
}

TEST_F(SkeletonAnimationRoundTrip, EveryCurveFollowsItsLegacyTrackAtEverySample)
{
    ASSERT_EQ(Records.Animations.size(), 1u);
    const zarvel::ZV2Animation& Animation = Records.Animations[0];
    EXPECT_EQ(Animation.Duration, 1.0f); // the legacy duration
    EXPECT_FLOAT_EQ(Animation.TimeStep, 1.0f / 120); // 60 frames a second, oversampled twice
    ASSERT_EQ(Animation.TrackGroups.size(), 1u);
    const zarvel::ZV2TrackGroup& Group = Animation.TrackGroups[0];
    EXPECT_EQ(Group.Name, "Hip");
    ASSERT_EQ(Group.TransformTracks.size(), 3u); // unchanging tracks are stored by default

    std::map<std::string, std::unique_ptr<zvn2zv2::LegacyTransformTrack, void (*)(zvn2zv2::LegacyTransformTrack*)>>
        Legacy;
    for (const auto& [Name, Payload] : Made.Tracks)
    {
        Legacy.emplace(Name, std::unique_ptr<zvn2zv2::LegacyTransformTrack, void (*)(zvn2zv2::LegacyTransformTrack*)>(
                                 zvn2zv2::CreateTransformTrack(1, uint32_t(Payload.size()), Payload.data()),
                                 zvn2zv2::ReleaseTransformTrack));
        ASSERT_NE(Legacy.at(Name), nullptr);
    }
    // The default curve tolerances: 0.01 units, 1 degree (1 - |q . c| within 1 - cos 0.5
    // degrees, a looser bound than the fit's), 0.001 for scale/shear.
    const double PositionTolerance = 0.01;
    const double OrientationTolerance = 1 - std::cos(0.5 * Pi / 180);
    const double ScaleShearTolerance = 0.001;
    const int32_t SampleCount = 121;
    for (const zarvel::ZV2TransformTrack& Track : Group.TransformTracks)
    {
        SCOPED_TRACE(Track.Name);
        const SceneBone* Bone = nullptr;
        for (const SceneBone& Each : FigureBones)
        {
            Bone = Each.Name == Track.Name ? &Each : Bone;
        }
        ASSERT_NE(Bone, nullptr);
        for (int32_t Sample = 0; Sample < SampleCount; ++Sample)
        {
            const float Time = static_cast<float>(Sample * double(Animation.TimeStep));
            // The legacy pose at that time: the track's parts over the identity, or the rest.
            float P[3] = {0, 0, 0}, Q[4] = {0, 0, 0, 1}, S[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            const auto Found = Legacy.find(Track.Name);
            if (Found != Legacy.end())
            {
                ASSERT_TRUE(Found->second->Sample(Time, P, Q, S));
            }
            else
            {
                std::copy(Bone->Position.begin(), Bone->Position.end(), P);
                std::copy(Bone->Orientation.begin(), Bone->Orientation.end(), Q);
                std::copy(Bone->ScaleShear.begin(), Bone->ScaleShear.end(), S);
            }

            const std::vector<float> Position = ValueAt(Track.Position, 3, false, Time, {0, 0, 0});
            const std::vector<float> Orientation = ValueAt(Track.Orientation, 4, true, Time, {0, 0, 0, 1});
            const std::vector<float> ScaleShear =
                ValueAt(Track.ScaleShear, 9, false, Time, {1, 0, 0, 0, 1, 0, 0, 0, 1});
            // The group's initial placement applied after the curves' pose gives the tool's
            // pose (move to origin took it out of the root's curves; it is the identity for
            // a group without it).
            const float Rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            zarvel::Transform Pose;
            zarvel::SetTransform(Pose, Position.data(), Orientation.data(), Rows);
            if (Track.Name == Group.Name)
            {
                zarvel::PreMultiplyBy(Pose, Group.InitialPlacement);
            }
            // Rotations are compared as such: the legacy curves blend unit quaternions and
            // bring the result only near unit length.
            double Distance = 0, Dot = 0, ScaleDistance = 0, Length = 0, LegacyLength = 0;
            for (int Axis = 0; Axis < 3; ++Axis)
                Distance += std::pow(double(Pose.Position[Axis]) - P[Axis], 2);
            for (int Axis = 0; Axis < 4; ++Axis)
            {
                Dot += double(Pose.Orientation[Axis]) * Q[Axis];
                Length += double(Pose.Orientation[Axis]) * Pose.Orientation[Axis];
                LegacyLength += double(Q[Axis]) * Q[Axis];
            }
            Dot /= std::sqrt(Length * LegacyLength);
            for (int Index = 0; Index < 9; ++Index)
                ScaleDistance += std::pow(double(ScaleShear[size_t(Index)]) - S[Index], 2);
            EXPECT_LE(std::sqrt(Distance), PositionTolerance * 1.01) << "position at sample " << Sample;
            EXPECT_LE(1 - std::fabs(Dot), OrientationTolerance * 1.01) << "orientation at sample " << Sample;
            EXPECT_LE(std::sqrt(ScaleDistance), ScaleShearTolerance * 1.01) << "scale/shear at sample " << Sample;
        }
    }
    // Move to origin (on by default) took the hip's first placement out of its curves.
    EXPECT_NEAR(Group.InitialPlacement.Position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(Group.InitialPlacement.Position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(Group.InitialPlacement.Orientation[1]), About(1, 30)[1], 1e-6f);
}

} // namespace
