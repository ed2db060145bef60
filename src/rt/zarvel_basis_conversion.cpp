#include "rt/zarvel_basis_conversion.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_transform.h"
#include "rt/zarvel_triangle_topology.h"
#include "rt/zarvel_vertex_data.h"

#include <cmath>
#include <cstdint>

namespace zarvel
{

namespace
{

// One affine change of basis: p' = Linear p + Offset for points, Linear v for vectors,
// Linear M InverseLinear for linear maps.
struct BasisChange
{
    const float* Offset;
    const float (*Linear)[3];
    const float (*InverseLinear)[3];
    uint32_t Flags;
    bool Mirrors;      // det(Linear) < 0
    double LoopScale;  // |det(Linear)|^(1/3), the map's mean change of length
};

double Determinant(const float M[3][3])
{
    const double A = M[0][0], B = M[0][1], C = M[0][2];
    const double D = M[1][0], E = M[1][1], F = M[1][2];
    const double G = M[2][0], H = M[2][1], I = M[2][2];
    return A * (E * I - F * H) - B * (D * I - F * G) + C * (D * H - E * G);
}

bool AllFinite(const float* Values, int Count)
{
    for (int Index = 0; Index < Count; ++Index)
    {
        if (!std::isfinite(Values[Index]))
        {
            return false;
        }
    }
    return true;
}

bool MatrixFinite(const float M[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        if (!AllFinite(M[Row], 3))
        {
            return false;
        }
    }
    return true;
}

void SetIdentityConversion(float Offset[3], float Linear[3][3], float InverseLinear[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        Offset[Row] = 0.0f;
        for (int Column = 0; Column < 3; ++Column)
        {
            Linear[Row][Column] = InverseLinear[Row][Column] = Row == Column ? 1.0f : 0.0f;
        }
    }
}

// V = Linear V, in double precision, rounded once.
void MapVector(const BasisChange& Change, float V[3])
{
    const float NoOffset[3] = {0.0f, 0.0f, 0.0f};
    TransformPointAffine(NoOffset, Change.Linear, V);
}

void MovePoint(const BasisChange& Change, float P[3])
{
    TransformPointAffine(Change.Offset, Change.Linear, P);
}

// A transform value: its parts by the change of basis, and its flags the old ones OR those
// the new parts call for, so a part that the change moves off its identity is not lost and
// a part flagged before stays flagged. (A zero quaternion stays zero: it has no rotation
// to change.)
void TransformValue(const BasisChange& Change, Transform& T)
{
    const uint32_t OldFlags = T.Flags;
    TransformComponents(Change.Offset, Change.Linear, Change.InverseLinear, T.Position, T.Orientation, T.ScaleShear);
    Transform Checked;
    SetTransformWithIdentityCheck(Checked, T.Position, T.Orientation, T.ScaleShear);
    T.Flags = OldFlags | Checked.Flags;
}

void TransformBone(const BasisChange& Change, bone& Bone)
{
    TransformValue(Change, Bone.Transform);
    // The inverse world matrix is four columns of four values: its linear part is conjugated
    // and its translation (column 3) moved like a point.
    float Matrix[4][4];
    for (int Column = 0; Column < 4; ++Column)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            Matrix[Column][Row] = Bone.InverseWorldTransform[4 * Column + Row];
        }
    }
    TransformAffineMatrix4(Change.Offset, Change.Linear, Change.InverseLinear, Matrix);
    for (int Column = 0; Column < 4; ++Column)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            Bone.InverseWorldTransform[4 * Column + Row] = Matrix[Column][Row];
        }
    }
}

void TransformVertexData(const BasisChange& Change, vertex_data* Data)
{
    if (Data == nullptr || Data->Vertices.Items == nullptr)
    {
        return;
    }
    TransformVertices(Data->Vertices.Count, Data->Vertices.Type, Data->Vertices.Items, Change.Offset, Change.Linear,
                      Change.InverseLinear, (Change.Flags & RenormalizeVertexFrames) != 0);
}

// The box of a bone binding: its eight corners moved, and the box around them.
void TransformBox(const BasisChange& Change, bone_binding& Binding)
{
    float Minimum[3];
    float Maximum[3];
    for (int Corner = 0; Corner < 8; ++Corner)
    {
        float Point[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            Point[Axis] = (Corner & (1 << Axis)) != 0 ? Binding.OBBMax[Axis] : Binding.OBBMin[Axis];
        }
        MovePoint(Change, Point);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            Minimum[Axis] = Corner == 0 || Point[Axis] < Minimum[Axis] ? Point[Axis] : Minimum[Axis];
            Maximum[Axis] = Corner == 0 || Point[Axis] > Maximum[Axis] ? Point[Axis] : Maximum[Axis];
        }
    }
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Binding.OBBMin[Axis] = Minimum[Axis];
        Binding.OBBMax[Axis] = Maximum[Axis];
    }
}

void TransformMesh(const BasisChange& Change, mesh& Mesh)
{
    TransformVertexData(Change, Mesh.PrimaryVertexData);
    if (Mesh.MorphTargets.Items != nullptr)
    {
        for (int32_t Index = 0; Index < Mesh.MorphTargets.Count; ++Index)
        {
            TransformVertexData(Change, Mesh.MorphTargets.Items[Index].VertexData);
        }
    }
    // A mirror turns every triangle inside out; reversing the corners turns it back.
    if ((Change.Flags & ReverseWindingWhenMirrored) != 0 && Change.Mirrors && Mesh.PrimaryTopology != nullptr)
    {
        InvertTriTopologyWinding(*Mesh.PrimaryTopology);
    }
    if (Mesh.BoneBindings.Items != nullptr)
    {
        for (int32_t Index = 0; Index < Mesh.BoneBindings.Count; ++Index)
        {
            TransformBox(Change, Mesh.BoneBindings.Items[Index]);
        }
    }
}

// Every control the curve holds, Dimension floats each: a curve without knots (one control
// per sample) holds controls as well.
template <typename Operation>
void ForEachControl(curve& Curve, int32_t Dimension, Operation&& Apply)
{
    if (Curve.Controls.Items == nullptr || Curve.Controls.Count <= 0)
    {
        return;
    }
    const int32_t Count = Curve.Controls.Count / Dimension;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        Apply(Curve.Controls.Items + static_cast<int64_t>(Index) * Dimension);
    }
}

void TransformTrack(const BasisChange& Change, transform_track& Track)
{
    ForEachControl(Track.PositionCurve, 3, [&](float* Control) { MovePoint(Change, Control); });
    ForEachControl(Track.OrientationCurve, 4,
                   [&](float* Control) { TransformQuaternion(Change.Linear, Change.InverseLinear, Control); });
    ForEachControl(Track.ScaleShearCurve, 9,
                   [&](float* Control)
                   {
                       float Matrix[3][3];
                       for (int Element = 0; Element < 9; ++Element)
                       {
                           Matrix[Element / 3][Element % 3] = Control[Element];
                       }
                       ConjugateMatrix(Change.Linear, Change.InverseLinear, Matrix);
                       for (int Element = 0; Element < 9; ++Element)
                       {
                           Control[Element] = Matrix[Element / 3][Element % 3];
                       }
                   });
}

// A periodic loop turns by dAngle about Axis per cycle (a right-handed turn) while it moves
// dZ along Axis, on a circle of Radius in the plane of BasisX and BasisY. The directions go
// through the map as vectors and back to unit length. The lengths take the map's mean
// change of length, |det Linear|^(1/3), which is exact for a uniform scale and keeps the
// loop's volume for any other map. A mirror maps the axis as a vector but reverses the sense
// of a turn about it, so dAngle changes sign and the loop mirrors with everything else.
void TransformLoop(const BasisChange& Change, periodic_loop& Loop)
{
    Loop.Radius = static_cast<float>(Loop.Radius * Change.LoopScale);
    Loop.dZ = static_cast<float>(Loop.dZ * Change.LoopScale);
    if (Change.Mirrors)
    {
        Loop.dAngle = -Loop.dAngle;
    }
    float* Directions[] = {Loop.BasisX, Loop.BasisY, Loop.Axis};
    for (float* Direction : Directions)
    {
        MapVector(Change, Direction);
        NormalizeVector3(Direction);
    }
}

void TransformTrackGroup(const BasisChange& Change, track_group& Group)
{
    if (Group.TransformTracks.Items != nullptr)
    {
        for (int32_t Index = 0; Index < Group.TransformTracks.Count; ++Index)
        {
            TransformTrack(Change, Group.TransformTracks.Items[Index]);
        }
    }
    MapVector(Change, Group.LoopTranslation);
    if (Group.PeriodicLoop != nullptr)
    {
        TransformLoop(Change, *Group.PeriodicLoop);
    }
    TransformValue(Change, Group.InitialPlacement);
}

template <typename Record, typename Operation>
void ForEachReferenced(ArrayOfReferences<Record>& Array, Operation&& Apply)
{
    if (Array.Items == nullptr)
    {
        return;
    }
    for (int32_t Index = 0; Index < Array.Count; ++Index)
    {
        if (Array.Items[Index] != nullptr)
        {
            Apply(*Array.Items[Index]);
        }
    }
}

} // namespace

bool ComputeBasisConversion(const file_info& FileInfo, float DesiredUnitsPerMeter, const float DesiredOrigin[3],
                            const float DesiredRight[3], const float DesiredUp[3], const float DesiredBack[3],
                            float Offset[3], float Linear[3][3], float InverseLinear[3][3])
{
    if (FileInfo.ArtToolInfo == nullptr)
    {
        Log(ErrorLogMessage, BasisConversionLogOrigin, "%s(%d): FileInfo.ArtToolInfo is not allowed to be 0",
            ZARVEL_HERE);
        return false;
    }
    const art_tool_info& Tool = *FileInfo.ArtToolInfo;
    // A basis that cannot be inverted, or one of no size, would fill the file with NaN and
    // infinities: such a conversion is refused and the outputs are the identity.
    if (!(Tool.UnitsPerMeter > 0.0f) || !std::isfinite(Tool.UnitsPerMeter))
    {
        Log(WarningLogMessage, BasisConversionLogOrigin,
            "%s(%d): The art tool's UnitsPerMeter (%f) is not a positive number; the coordinate system is not "
            "converted",
            ZARVEL_HERE, static_cast<double>(Tool.UnitsPerMeter));
        SetIdentityConversion(Offset, Linear, InverseLinear);
        return false;
    }

    // Desired holds the desired axes as its columns, Current the tool's axes as its rows:
    // Current takes a tool vector to its components along the tool's axes, Desired turns
    // those components into the desired axes.
    const float* DesiredAxes[3] = {DesiredRight, DesiredUp, DesiredBack};
    const float* ToolAxes[3] = {Tool.RightVector, Tool.UpVector, Tool.BackVector};
    const double Scale = static_cast<double>(DesiredUnitsPerMeter) / Tool.UnitsPerMeter;
    float Map[3][3];
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            double Sum = 0.0;
            for (int Inner = 0; Inner < 3; ++Inner)
            {
                Sum += static_cast<double>(DesiredAxes[Inner][Row]) * ToolAxes[Inner][Column];
            }
            Map[Row][Column] = static_cast<float>(Sum * Scale);
        }
    }
    float Shift[3];
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Shift[Axis] = static_cast<float>(static_cast<double>(DesiredOrigin[Axis]) - Tool.Origin[Axis]);
    }
    const double MapDeterminant = Determinant(Map);
    float Inverse[3][3] = {};
    const bool Finite = MatrixFinite(Map) && AllFinite(Shift, 3) && std::isfinite(MapDeterminant);
    if (Finite && MapDeterminant != 0.0)
    {
        Invert3x3(Inverse, Map);
    }
    if (!Finite || !MatrixFinite(Inverse))
    {
        Log(WarningLogMessage, BasisConversionLogOrigin,
            "%s(%d): The coordinate system conversion is not finite; the coordinate system is not converted",
            ZARVEL_HERE);
        SetIdentityConversion(Offset, Linear, InverseLinear);
        return false;
    }
    // (Invert3x3 leaves its output as it was when it finds the determinant 0 itself.)
    if (MapDeterminant == 0.0 || Determinant(Inverse) == 0.0)
    {
        Log(WarningLogMessage, BasisConversionLogOrigin,
            "%s(%d): The coordinate system conversion is singular; the coordinate system is not converted",
            ZARVEL_HERE);
        SetIdentityConversion(Offset, Linear, InverseLinear);
        return false;
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        Offset[Row] = Shift[Row];
        for (int Column = 0; Column < 3; ++Column)
        {
            Linear[Row][Column] = Map[Row][Column];
            InverseLinear[Row][Column] = Inverse[Row][Column];
        }
    }
    return true;
}

void TransformFile(file_info& FileInfo, const float Offset[3], const float Linear[3][3],
                   const float InverseLinear[3][3], uint32_t Flags)
{
    const double MapDeterminant = Determinant(Linear);
    const BasisChange Change = {Offset, Linear, InverseLinear, Flags, MapDeterminant < 0.0,
                                std::cbrt(std::fabs(MapDeterminant))};

    // Shared records are converted once per reference met: a vertex data used by two meshes
    // or a track group used by two animations is converted twice.
    ForEachReferenced(FileInfo.Skeletons,
                      [&](skeleton& Skeleton)
                      {
                          if (Skeleton.Bones.Items == nullptr)
                          {
                              return;
                          }
                          for (int32_t Index = 0; Index < Skeleton.Bones.Count; ++Index)
                          {
                              TransformBone(Change, Skeleton.Bones.Items[Index]);
                          }
                      });
    ForEachReferenced(FileInfo.Meshes, [&](mesh& Mesh) { TransformMesh(Change, Mesh); });
    ForEachReferenced(FileInfo.Models, [&](model& Model) { TransformValue(Change, Model.InitialPlacement); });
    ForEachReferenced(FileInfo.Animations,
                      [&](animation& Animation)
                      {
                          ForEachReferenced(Animation.TrackGroups,
                                            [&](track_group& Group) { TransformTrackGroup(Change, Group); });
                      });
}

} // namespace zarvel
