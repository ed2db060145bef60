// The change of coordinate system and units of a whole file: the map from the tool's basis,
// the bases it refuses, and every record kind the conversion reaches, in a file built in
// memory.

#include "rt/zarvel_basis_conversion.h"

#include "support/log_capture.h"

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

using Vector = std::vector<float>;

// Expected sets how many elements are compared, so Actual must hold at least that many; a shorter
// list checks only the leading ones.
void ExpectNear(const float* Actual, const Vector& Expected, float Tolerance = 1e-5f)
{
    for (size_t Index = 0; Index < Expected.size(); ++Index)
    {
        EXPECT_NEAR(Actual[Index], Expected[Index], Tolerance) << "element " << Index;
    }
}

// The tool's basis: right-handed, Y up, one unit per meter.
art_tool_info YUpTool()
{
    art_tool_info Tool = {};
    Tool.UnitsPerMeter = 1.0f;
    Tool.RightVector[0] = 1.0f;
    Tool.UpVector[1] = 1.0f;
    Tool.BackVector[2] = 1.0f;
    return Tool;
}

// The arrays start as zeros, not as an identity, so an identity found after a refusal must have
// been written by the call.
struct Conversion
{
    float Offset[3] = {};
    float Linear[3][3] = {};
    float InverseLinear[3][3] = {};
    bool Made = false;
};

// The desired right axis is fixed at +x; up, back, units and origin vary. File points at a local
// copy of the tool, which lives only as long as this call, and only the computed numbers leave it.
Conversion Compute(const art_tool_info& Tool, float Units, const Vector& Up, const Vector& Back,
                   const Vector& Origin = {0, 0, 0})
{
    art_tool_info Copy = Tool;
    file_info File = {};
    File.ArtToolInfo = &Copy;
    const float Right[3] = {1.0f, 0.0f, 0.0f};
    Conversion Result;
    Result.Made = ComputeBasisConversion(File, Units, Origin.data(), Right, Up.data(), Back.data(), Result.Offset,
                                         Result.Linear, Result.InverseLinear);
    return Result;
}

// Right cross up gives back in a right-handed basis: x cross y is +z for Y up, and x cross z is -y
// for Z up.
const Vector YUp = {0, 1, 0}, YUpBack = {0, 0, 1};
const Vector ZUp = {0, 0, 1}, ZUpBack = {0, -1, 0};
// Used with Y up, where a right-handed back would be +z, so the map mirrors z.
const Vector LeftHandedBack = {0, 0, -1};

TEST(ComputeBasisConversion, SameBasisIsTheIdentity)
{
    const Conversion Same = Compute(YUpTool(), 1.0f, YUp, YUpBack);
    ASSERT_TRUE(Same.Made);
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            // Compared exactly: equal bases must bring in no rounding at all.
            EXPECT_EQ(Same.Linear[Row][Column], Row == Column ? 1.0f : 0.0f);
            EXPECT_EQ(Same.InverseLinear[Row][Column], Row == Column ? 1.0f : 0.0f);
        }
        EXPECT_EQ(Same.Offset[Row], 0.0f);
    }
}

TEST(ComputeBasisConversion, MapsAxesUnitsAndOrigin)
{
    const struct
    {
        const char* Label;
        float Units;
        Vector Up, Back, Origin;
        Vector Input, Mapped; // Linear x Input
        Vector Offset;
    } Cases[] = {
        {"Y up to Z up: up", 1.0f, ZUp, ZUpBack, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        {"Y up to Z up: back", 1.0f, ZUp, ZUpBack, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}},
        {"left-handed Y up mirrors z", 1.0f, YUp, LeftHandedBack, {0, 0, 0}, {1, 2, 3}, {1, 2, -3}, {0, 0, 0}},
        {"twice the units", 2.0f, YUp, YUpBack, {0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {0, 0, 0}},
        {"a new origin shifts without the map", 2.0f, ZUp, ZUpBack, {1, 2, 3}, {0, 1, 0}, {0, 0, 2}, {1, 2, 3}},
    };
    for (const auto& Case : Cases)
    {
        const Conversion Map = Compute(YUpTool(), Case.Units, Case.Up, Case.Back, Case.Origin);
        ASSERT_TRUE(Map.Made) << Case.Label;
        float V[3] = {Case.Input[0], Case.Input[1], Case.Input[2]};
        const float NoOffset[3] = {0, 0, 0};
        // The linear part is applied alone, so Mapped never includes the origin. In the last row
        // up (0, 1, 0) turns to z and doubles to (0, 0, 2), while the offset is expected as the
        // plain (1, 2, 3), neither turned nor scaled.
        TransformPointAffine(NoOffset, Map.Linear, V);
        SCOPED_TRACE(Case.Label);
        ExpectNear(V, Case.Mapped);
        ExpectNear(Map.Offset, Case.Offset);
        float Back[3] = {V[0], V[1], V[2]};
        // The inverse must undo the map: with twice the units, (1, 2, 3) goes to (2, 4, 6) and has
        // to return to (1, 2, 3).
        TransformPointAffine(NoOffset, Map.InverseLinear, Back);
        ExpectNear(Back, Case.Input);
    }
}

TEST(ComputeBasisConversion, WithoutArtToolInfoNothingIsMade)
{
    file_info File = {};
    // The sevens are a marker: this refusal leaves the offset as it was, unlike the refusals of a
    // bad basis, which write an identity.
    float Offset[3] = {7, 7, 7};
    float Linear[3][3] = {};
    float Inverse[3][3] = {};
    // One axis serves as origin, right, up and back. That basis is degenerate, but the absent tool
    // info has to be what is reported.
    const float Axis[3] = {1, 0, 0};
    zvntest::LogCapture Log;
    EXPECT_FALSE(ComputeBasisConversion(File, 1.0f, Axis, Axis, Axis, Axis, Offset, Linear, Inverse));
    ASSERT_EQ(Log.Messages.size(), 1u);
    // A missing tool info is an error, while an unusable basis is only a warning.
    EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
    EXPECT_NE(Log.Messages[0].Text.find("FileInfo.ArtToolInfo is not allowed to be 0"), std::string::npos);
    EXPECT_EQ(Offset[0], 7.0f);
}

TEST(ComputeBasisConversion, RefusesBasesThatWouldMakeNaN)
{
    const float NaN = std::nanf("");
    art_tool_info NoUnits = YUpTool();
    NoUnits.UnitsPerMeter = 0.0f;
    art_tool_info NegativeUnits = YUpTool();
    NegativeUnits.UnitsPerMeter = -2.0f;
    art_tool_info NaNUnits = YUpTool();
    // NaN is neither above nor below zero, so a check for values of zero or less would let it
    // through; this case asks for the same refusal as 0 and -2.
    NaNUnits.UnitsPerMeter = NaN;
    art_tool_info NoAxes = YUpTool();
    // These are the only three components that YUpTool sets, so all the axes become zero vectors.
    NoAxes.RightVector[0] = NoAxes.UpVector[1] = NoAxes.BackVector[2] = 0.0f;
    art_tool_info Flat = YUpTool();
    Flat.BackVector[1] = 1.0f; // up and back are the same direction
    Flat.BackVector[2] = 0.0f;
    art_tool_info NaNAxis = YUpTool();
    // A determinant with NaN in it does not compare equal to zero, so this case expects the
    // message about finiteness and not the one about a singular map.
    NaNAxis.UpVector[0] = NaN;
    const struct
    {
        const char* Label;
        art_tool_info Tool;
        float Units;
        std::string Why;
    } Cases[] = {
        {"units 0", NoUnits, 1.0f, "UnitsPerMeter (0.000000) is not a positive number"},
        {"negative units", NegativeUnits, 1.0f, "UnitsPerMeter (-2.000000) is not a positive number"},
        {"units not a number", NaNUnits, 1.0f, "is not a positive number"},
        {"zero axes", NoAxes, 1.0f, "is singular"},
        {"two axes alike", Flat, 1.0f, "is singular"},
        {"desired units 0", YUpTool(), 0.0f, "is singular"},
        {"an axis not a number", NaNAxis, 1.0f, "is not finite"},
    };
    for (const auto& Case : Cases)
    {
        // A new capture for each case keeps the expected count at one message.
        zvntest::LogCapture Log;
        // The target is Z up, whose proper map is not an identity, so the identity checked below
        // cannot come from a conversion that went through.
        const Conversion Map = Compute(Case.Tool, Case.Units, ZUp, ZUpBack);
        EXPECT_FALSE(Map.Made) << Case.Label;
        // Stops here when nothing was logged, since the lines below index the first message.
        ASSERT_EQ(Log.Messages.size(), 1u) << Case.Label;
        EXPECT_EQ(Log.Messages[0].Type, WarningLogMessage) << Case.Label;
        EXPECT_EQ(Log.Messages[0].Origin, BasisConversionLogOrigin) << Case.Label;
        EXPECT_NE(Log.Messages[0].Text.find(Case.Why), std::string::npos) << Log.Messages[0].Text;
        // The outputs are a harmless identity, never NaN.
        for (int Row = 0; Row < 3; ++Row)
        {
            EXPECT_EQ(Map.Offset[Row], 0.0f) << Case.Label;
            for (int Column = 0; Column < 3; ++Column)
            {
                EXPECT_EQ(Map.Linear[Row][Column], Row == Column ? 1.0f : 0.0f) << Case.Label;
                EXPECT_EQ(Map.InverseLinear[Row][Column], Row == Column ? 1.0f : 0.0f) << Case.Label;
            }
        }
    }
}

// A small file in memory: one skeleton of one bone, two meshes sharing one vertex data (each
// with its own topology and a bone binding), one model and one animation with one track
// group of one transform track and a periodic loop.
struct MemoryFile
{
    // The list of members ends at the EndMember row. Position and Normal take three floats each,
    // which makes one vertex six floats.
    MemberDefinition Format[3] = {
        {Real32Member, "Position", nullptr, nullptr, 3, 0},
        {Real32Member, "Normal", nullptr, nullptr, 3, 0},
        {EndMember, nullptr, nullptr, nullptr, 0, 0},
    };
    float Vertices[6] = {0, 1, 0, 0, 1, 0}; // position, normal
    vertex_data VertexData = {};
    // Each mesh has its own index array, so a reversal that is missed or done twice on one mesh
    // shows by itself.
    std::vector<int32_t> IndicesA = {0, 1, 2}, IndicesB = {0, 1, 2};
    std::vector<int32_t> SidesA = {0, 1, 2}, SidesB = {0, 1, 2};
    tri_topology TopologyA = {}, TopologyB = {};
    bone_binding BindingA = {}, BindingB = {};
    mesh MeshA = {}, MeshB = {};
    bone Bone = {};
    skeleton Skeleton = {};
    model Model = {};
    // Knot-less degree-0 curves: one control per sample.
    std::vector<float> Positions = {0, 1, 0, 0, 2, 0};
    std::vector<float> Orientations = {0, 0, 0, 0, 0, 0.70710678f, 0, 0.70710678f}; // zero, a quarter turn about y
    // One control of nine floats: the matrix diag(1, 2, 3), row by row. Unequal entries make a
    // swap of axes visible.
    std::vector<float> ScaleShears = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    transform_track Track = {};
    // Radius 2, angle step 0.5 and axial step 3, then BasisX along x, BasisY along z and the axis
    // along y.
    periodic_loop Loop = {2.0f, 0.5f, 3.0f, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    track_group Group = {};
    animation Animation = {};

    // These arrays, like the pointers set in the constructor, refer to members of this very
    // object. A copy would still point into the original, so each test builds its own and does not
    // copy it.
    skeleton* Skeletons[1] = {&Skeleton};
    mesh* Meshes[2] = {&MeshA, &MeshB};
    model* Models[1] = {&Model};
    track_group* Groups[1] = {&Group};
    animation* Animations[1] = {&Animation};
    file_info File = {};

    MemoryFile()
    {
        SetPackedNativeOffsets(Format);
        VertexData.Vertices = {Format, 1, Vertices};
        TopologyA.Indices = {3, IndicesA.data()};
        TopologyA.SideToNeighborMap = {3, SidesA.data()};
        TopologyB.Indices = {3, IndicesB.data()};
        TopologyB.SideToNeighborMap = {3, SidesB.data()};
        for (bone_binding* Binding : {&BindingA, &BindingB})
        {
            // The box is uneven in y and z, so that swapped axes and swapped corners both show in
            // the result.
            const float Min[3] = {-1, 0, -2}, Max[3] = {1, 3, 2};
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                Binding->OBBMin[Axis] = Min[Axis];
                Binding->OBBMax[Axis] = Max[Axis];
            }
        }
        // Sharing is deliberate: it shows how often vertex data is converted when two meshes hold
        // it.
        MeshA.PrimaryVertexData = MeshB.PrimaryVertexData = &VertexData;
        MeshA.PrimaryTopology = &TopologyA;
        MeshB.PrimaryTopology = &TopologyB;
        MeshA.BoneBindings = {1, &BindingA};
        MeshB.BoneBindings = {1, &BindingB};

        // The defaults go in first, because the assignments below replace only some of them;
        // ScaleShear[0][0], for one, is left as it comes.
        InitializeDefaultObject(BoneType, &Bone);
        // A bone one unit up whose scale-shear stretches y and z, and whose world transform
        // is a translation one unit up: its inverse moves one unit down.
        Bone.Transform.Flags = HasPosition | HasScaleShear;
        Bone.Transform.Position[1] = 1.0f;
        Bone.Transform.ScaleShear[1][1] = 2.0f;
        Bone.Transform.ScaleShear[2][2] = 3.0f;
        for (int Index = 0; Index < 16; ++Index)
        {
            // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4x4 matrix stored as 16 floats.
            Bone.InverseWorldTransform[Index] = Index % 5 == 0 ? 1.0f : 0.0f;
        }
        // The translation sits in the last row, elements 12 to 14, so 13 is its y.
        Bone.InverseWorldTransform[13] = -1.0f;
        Skeleton.Bones = {1, &Bone};

        InitializeDefaultObject(ModelType, &Model);
        Model.InitialPlacement.Flags = HasPosition;
        Model.InitialPlacement.Position[1] = 4.0f;

        // Counts are in floats, not samples: 6 floats are two positions, 8 are two quaternions and
        // 9 are one scale-shear matrix.
        Track.PositionCurve.Controls = {static_cast<int32_t>(Positions.size()), Positions.data()};
        Track.OrientationCurve.Controls = {static_cast<int32_t>(Orientations.size()), Orientations.data()};
        Track.ScaleShearCurve.Controls = {static_cast<int32_t>(ScaleShears.size()), ScaleShears.data()};
        InitializeDefaultObject(TrackGroupType, &Group);
        Group.TransformTracks = {1, &Track};
        Group.LoopTranslation[1] = 5.0f;
        Group.PeriodicLoop = &Loop;
        Animation.TrackGroups = {1, Groups};

        // Only these four lists are filled. The vertex data, topologies and bindings hang on the
        // meshes and the track group on the animation, so the conversion has to find them from
        // there.
        File.Skeletons = {1, Skeletons};
        File.Meshes = {2, Meshes};
        File.Models = {1, Models};
        File.Animations = {1, Animations};
    }

    void Convert(const Conversion& Map, uint32_t Flags)
    {
        // ASSERT_TRUE returns from this function only, which must be void for it. The calling test
        // goes on, and its checks then see unconverted values.
        ASSERT_TRUE(Map.Made);
        TransformFile(File, Map.Offset, Map.Linear, Map.InverseLinear, Flags);
    }
};

TEST(TransformFile, YUpToZUpTurnsEveryRecordKind)
{
    MemoryFile Memory;
    // Vertex data shared by both meshes would be turned twice; each mesh gets its own here,
    // so that one turn shows.
    vertex_data Own = Memory.VertexData;
    float OwnVertices[6] = {0, 1, 0, 0, 1, 0};
    // The copied structure still points at the first mesh's floats; without an array of its own
    // the same vertex would be turned twice after all.
    Own.Vertices.Items = OwnVertices;
    Memory.MeshB.PrimaryVertexData = &Own;
    Memory.Convert(Compute(YUpTool(), 1.0f, ZUp, ZUpBack), RenormalizeVertexFrames | ReverseWindingWhenMirrored);

    const bone& Bone = Memory.Bone;
    ExpectNear(Bone.Transform.Position, {0, 0, 1});
    // diag(1, 2, 3) in the new axes: old y is new z and old z new -y.
    ExpectNear(&Bone.Transform.ScaleShear[0][0], {1, 0, 0, 0, 3, 0, 0, 0, 2});
    // The translation turns like a vector: (0, -1, 0) becomes (0, 0, -1).
    ExpectNear(&Bone.InverseWorldTransform[12], {0, 0, -1, 1});
    // The rotation part was an identity, and changing the basis of an identity gives an identity
    // again.
    ExpectNear(&Bone.InverseWorldTransform[0], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});

    ExpectNear(OwnVertices, {0, 0, 1, 0, 0, 1});
    ExpectNear(Memory.Vertices, {0, 0, 1, 0, 0, 1});
    // The box (-1, 0, -2) .. (1, 3, 2): y in [0, 3] becomes z, z in [-2, 2] becomes -y.
    ExpectNear(Memory.BindingA.OBBMin, {-1, -2, 0});
    ExpectNear(Memory.BindingA.OBBMax, {1, 2, 3});
    // A proper rotation reverses no winding.
    EXPECT_EQ(Memory.IndicesA, (std::vector<int32_t>{0, 1, 2}));

    ExpectNear(Memory.Model.InitialPlacement.Position, {0, 0, 4});

    ExpectNear(Memory.Positions.data(), {0, 0, 1, 0, 0, 2});
    // The zero quaternion stays zero; a quarter turn about y becomes one about z.
    ExpectNear(Memory.Orientations.data(), {0, 0, 0, 0});
    const float* Turn = Memory.Orientations.data() + 4;
    // A quaternion and its negative are the same rotation, so the sign is settled by making w
    // positive before comparing.
    const float Sign = Turn[3] < 0 ? -1.0f : 1.0f;
    const float Unsigned[4] = {Sign * Turn[0], Sign * Turn[1], Sign * Turn[2], Sign * Turn[3]};
    ExpectNear(Unsigned, {0, 0, 0.70710678f, 0.70710678f});
    ExpectNear(Memory.ScaleShears.data(), {1, 0, 0, 0, 3, 0, 0, 0, 2});
    ExpectNear(Memory.Group.LoopTranslation, {0, 0, 5});
    ExpectNear(Memory.Loop.Axis, {0, 0, 1});
    ExpectNear(Memory.Loop.BasisY, {0, -1, 0});
    ExpectNear(Memory.Loop.BasisX, {1, 0, 0});
    // A rotation at equal units changes neither lengths nor the angle step.
    EXPECT_NEAR(Memory.Loop.Radius, 2.0f, 1e-6f);
    EXPECT_NEAR(Memory.Loop.dZ, 3.0f, 1e-6f);
    EXPECT_NEAR(Memory.Loop.dAngle, 0.5f, 1e-6f);
}

TEST(TransformFile, DoubledUnitsDoublePositionsAndKeepScaleShear)
{
    MemoryFile Memory;
    Memory.Convert(Compute(YUpTool(), 2.0f, YUp, YUpBack), RenormalizeVertexFrames | ReverseWindingWhenMirrored);

    ExpectNear(Memory.Bone.Transform.Position, {0, 2, 0});
    // Scale-shear is mapped as Linear x S x InverseLinear, where the factors 2 and 1/2 cancel, so
    // it has no units to convert.
    ExpectNear(&Memory.Bone.Transform.ScaleShear[0][0], {1, 0, 0, 0, 2, 0, 0, 0, 3});
    ExpectNear(&Memory.Bone.InverseWorldTransform[12], {0, -2, 0, 1});
    // Both meshes hold the vertex data: it is converted once per mesh.
    ExpectNear(Memory.Vertices, {0, 4, 0, 0, 1, 0});
    // The corners scale with the units: (-1, 0, -2) becomes (-2, 0, -4).
    ExpectNear(Memory.BindingB.OBBMin, {-2, 0, -4});
    ExpectNear(Memory.BindingB.OBBMax, {2, 6, 4});
    ExpectNear(Memory.Model.InitialPlacement.Position, {0, 8, 0});
    ExpectNear(Memory.Positions.data(), {0, 2, 0, 0, 4, 0});
    ExpectNear(Memory.ScaleShears.data(), {1, 0, 0, 0, 2, 0, 0, 0, 3});
    ExpectNear(Memory.Group.LoopTranslation, {0, 10, 0});
    // Radius and axial step are lengths and double, 2 to 4 and 3 to 6; the angle step is not a
    // length and stays 0.5.
    EXPECT_NEAR(Memory.Loop.Radius, 4.0f, 1e-5f);
    EXPECT_NEAR(Memory.Loop.dZ, 6.0f, 1e-5f);
    EXPECT_NEAR(Memory.Loop.dAngle, 0.5f, 1e-6f);
    // The axis is a direction and keeps length one, although the map doubles vectors.
    ExpectNear(Memory.Loop.Axis, {0, 1, 0});
}

TEST(TransformFile, MirroringReversesEachMeshOnceWhenAsked)
{
    const struct
    {
        const char* Label;
        uint32_t Flags;
        std::vector<int32_t> Indices;
    } Cases[] = {
        {"reversal asked for", RenormalizeVertexFrames | ReverseWindingWhenMirrored, {2, 1, 0}},
        {"reversal not asked for", RenormalizeVertexFrames, {0, 1, 2}},
    };
    for (const auto& Case : Cases)
    {
        MemoryFile Memory;
        Memory.Convert(Compute(YUpTool(), 1.0f, YUp, LeftHandedBack), Case.Flags);
        // Reversing (0, 1, 2) gives (2, 1, 0), and a second reversal would restore the first
        // order, so this also catches a mesh that is reversed twice.
        EXPECT_EQ(Memory.IndicesA, Case.Indices) << Case.Label;
        EXPECT_EQ(Memory.IndicesB, Case.Indices) << Case.Label;
        // The mirror turns the sense of rotation around, so the angle step changes sign with or
        // without the winding flag.
        EXPECT_NEAR(Memory.Loop.dAngle, -0.5f, 1e-6f) << Case.Label;
        ExpectNear(Memory.Loop.BasisY, {0, 0, -1});
    }
}

TEST(TransformFile, FlagsFollowTheNewValues)
{
    MemoryFile Memory;
    // A new origin gives the unflagged placements a position, and with it its flag; the
    // bone keeps its flags while its parts move.
    Memory.Model.InitialPlacement.Flags = 0;
    // The 4 set by the constructor has to go too, so that the position found afterwards is the new
    // origin alone.
    Memory.Model.InitialPlacement.Position[1] = 0.0f;
    // Z up is a proper rotation with no winding to reverse, so that flag is left out.
    Memory.Convert(Compute(YUpTool(), 1.0f, ZUp, ZUpBack, {3, 0, 0}), RenormalizeVertexFrames);
    EXPECT_EQ(Memory.Model.InitialPlacement.Flags, static_cast<uint32_t>(HasPosition));
    ExpectNear(Memory.Model.InitialPlacement.Position, {3, 0, 0});
    // The turned translation and scale-shear are still not trivial, and a rotation of the basis
    // gives the bone no orientation of its own, so no flag is added or lost.
    EXPECT_EQ(Memory.Bone.Transform.Flags, static_cast<uint32_t>(HasPosition | HasScaleShear));
    // The track group's placement stays the identity, unflagged but for its new position.
    EXPECT_EQ(Memory.Group.InitialPlacement.Flags, static_cast<uint32_t>(HasPosition));
}

} // namespace
