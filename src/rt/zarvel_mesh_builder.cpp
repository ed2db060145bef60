#include "rt/zarvel_mesh_builder.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_vertex_data.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zarvel
{

namespace
{

// Corners weld into a vertex when every frame vector and every channel lies within 0.001 of
// the vertex's (as the vertex format stores them).
constexpr float WeldTolerance = 0.001f;
// Positions, normals and texture coordinates count as equal in the tangent pass when the
// sum of their absolute differences stays below this.
constexpr float FrameEqualTolerance = 0.00001f;
// Tangent frames of one position are smoothed together when the smaller of |Tj . Tk| and
// |Bj . Bk| exceeds this.
constexpr float FrameSimilarity = 0.25f;
// Texture-coordinate triangles whose determinant is this small (or whose ratio is not
// finite) have no usable tangent direction.
constexpr float DegenerateDeterminant = 1e-12f;

constexpr int32_t MaximumChannels = 256;
constexpr int32_t NoVertex = -1;
constexpr int32_t EmptyList = -1;

// A corner record: the corner frame (normal, tangent, binormal, cross; three floats each),
// then four floats per channel of the vertex format.
constexpr uint32_t CornerFrameFloats = 12;
constexpr uint32_t ChannelFloats = 4;

// Handedness of a vertex in the tangent pass: none until the first triangle reaches it.
constexpr int8_t NoHandedness = 0;
constexpr int8_t PositiveHandedness = 1;
constexpr int8_t NegativeHandedness = -1;

// Twelve edge-table slots per triangle side keep linear probing short.
constexpr uint64_t EdgeSlotsPerTriangle = 36;

struct Frame
{
    float Tangent[3];
    float Binormal[3];
    float Normal[3];
};

// One triangle side in the edge table: its unordered position pair (A < = B; A = -1 marks an
// empty slot), its side code (4 x triangle + side) and the slot of the next side of the same
// pair, the last one pointing back to the first (a side alone points to itself).
struct EdgeSlot
{
    int32_t A;
    int32_t B;
    int32_t Side;
    int32_t Next;
};

// A conversion between two fixed definitions with its name lookups done once. Converting a
// vertex through ConvertObject finds every destination member's source by a case-blind
// name search, which dominates the welding and the tangent pass; a plan finds each source
// member once and then copies members of the same kind directly and hands every other pair
// to MergeObject as one-member definitions, so its results are those of ConvertObject and
// MergeObject, byte for byte.
struct PlannedMember
{
    uint32_t SourceOffset;
    uint32_t DestinationOffset;
    uint32_t CopyBytes; // same kind (not inline): bytes to copy; 0: through the definitions below
    MemberDefinition Source[2];
    MemberDefinition Destination[2];
};

struct ConversionPlan
{
    const MemberDefinition* DestinationType;
    uint32_t Count; // members found in the source
    PlannedMember* Members; // room for every destination member
};

uint64_t Align8(uint64_t Size)
{
    return (Size + 7u) & ~uint64_t(7u);
}

// The shared work area is used twice, never at once: by the tangent pass and then by the
// side-neighbour map at the end. Each use lays its arrays out from the start of the area.
struct TangentWorkLayout
{
    uint64_t TriangleFrames, TriangleHandedness, VertexFrames, VertexHandedness, Sums, Members, Qualifying, Size;
};
struct EdgeWorkLayout
{
    uint64_t Slots, VertexPosition, Size;
};

TangentWorkLayout MakeTangentWorkLayout(uint64_t Triangles, uint64_t Vertices)
{
    TangentWorkLayout Layout = {};
    uint64_t At = 0;
    Layout.TriangleFrames = At;
    At += Align8(Triangles * sizeof(Frame));
    Layout.TriangleHandedness = At;
    At += Align8(Triangles);
    Layout.VertexFrames = At;
    At += Align8(Vertices * sizeof(Frame));
    Layout.VertexHandedness = At;
    At += Align8(Vertices);
    Layout.Sums = At;
    At += Align8(Vertices * sizeof(Frame));
    Layout.Members = At;
    At += Align8(Vertices * sizeof(int32_t));
    Layout.Qualifying = At;
    At += Align8(Vertices * sizeof(int32_t));
    Layout.Size = At;
    return Layout;
}

EdgeWorkLayout MakeEdgeWorkLayout(uint64_t Triangles, uint64_t Vertices)
{
    EdgeWorkLayout Layout = {};
    Layout.Slots = 0;
    Layout.VertexPosition = Align8(Triangles * EdgeSlotsPerTriangle * sizeof(EdgeSlot));
    Layout.Size = Layout.VertexPosition + Align8(Vertices * sizeof(int32_t));
    return Layout;
}

} // namespace

struct MeshBuilder
{
    // Position and weights into a vertex; corner into vertex and back; vertex into the
    // surface layout of the tangent pass; tangent triple into a vertex.
    ConversionPlan PositionToVertex;
    ConversionPlan WeightsToVertex;
    ConversionPlan CornerToVertex;
    ConversionPlan VertexToCorner;
    ConversionPlan VertexToSurface;
    ConversionPlan TripleToVertex;

    float NormalTolerance;
    float TangentTolerance;
    float BinormalTolerance;
    float TangentBinormalCrossTolerance;
    float ChannelTolerance[MaximumChannels];

    const MemberDefinition* VertexFormat;
    uint32_t VertexSize;
    int32_t ChannelCount;
    int32_t BonesPerVertex;
    // The format's "BoneWeights" member and its offset in a vertex (null without one).
    const MemberDefinition* BoneWeightsMember;
    uint32_t BoneWeightsOffset;

    int32_t PositionCount;
    int32_t NextPosition;
    int32_t VertexCount;
    // Positions plus six vertices per triangle: AddTriangle makes at most one new vertex per
    // corner, and the tangent pass splits at most one more per corner.
    int32_t VertexCapacity;
    uint8_t* Vertices;      // VertexCapacity objects of the format
    int32_t* VertexRing;    // next vertex of the same position; -1 for a position no corner used
    int32_t* VertexTriangle; // the triangle that made the vertex; -1 for a position no corner used

    float CurrentPosition[3];
    int32_t BoneCount;
    float* BoneWeight; // BoneCount, summed per bone for the position being pushed
    BoneWeightsVertex Top; // the BonesPerVertex heaviest weights and their bones

    int32_t TriangleCapacity;
    int32_t TriangleCount;
    int32_t* Triangles; // three vertex indices per triangle

    int32_t MaterialCount;
    int32_t* MaterialHead; // each material's list of triangles, newest first; -1 ends a list
    int32_t* TriangleNext;
    int32_t MaterialsUsed;
    int32_t CurrentMaterial;

    int32_t CornerPosition[3];
    MemberDefinition* CornerFormat; // corner frame, then one Real32 x 4 member per channel
    uint32_t CornerFloatCount;
    float* Corners;       // three corner records
    float* ScratchCorner; // one corner record
    uint8_t* ScratchVertex;

    uint8_t* Work;
    bool CapacityReported;
};

namespace
{

void MakePlan(const MemberDefinition* SourceType, const MemberDefinition* DestinationType, ConversionPlan& Plan)
{
    Plan.DestinationType = DestinationType;
    Plan.Count = 0;
    for (const MemberDefinition* Member = DestinationType; Member->MemberType != EndMember; ++Member)
    {
        uint32_t SourceOffset = 0;
        const MemberDefinition* From = FindMemberByName(SourceType, 0, Member->Name, &SourceOffset);
        if (From == nullptr)
        {
            continue;
        }
        PlannedMember& Planned = Plan.Members[Plan.Count++];
        Planned.SourceOffset = SourceOffset;
        Planned.DestinationOffset = Member->NativeOffset;
        const uint32_t FromSize = NativeMemberSize(*From);
        const uint32_t ToSize = NativeMemberSize(*Member);
        Planned.CopyBytes = From->MemberType == Member->MemberType && Member->MemberType != InlineMember
                                ? std::min(FromSize, ToSize)
                                : 0u;
        Planned.Source[0] = *From;
        Planned.Source[0].NativeOffset = 0;
        Planned.Source[1] = {EndMember, nullptr, nullptr, nullptr, 0, FromSize};
        Planned.Destination[0] = *Member;
        Planned.Destination[0].NativeOffset = 0;
        Planned.Destination[1] = {EndMember, nullptr, nullptr, nullptr, 0, ToSize};
    }
}

// As MergeObject, or as ConvertObject when Defaulting.
void ApplyPlan(const ConversionPlan& Plan, const void* Source, void* Destination, bool Defaulting)
{
    const uint8_t* From = static_cast<const uint8_t*>(Source);
    uint8_t* To = static_cast<uint8_t*>(Destination);
    if (Defaulting)
    {
        InitializeDefaultObject(Plan.DestinationType, To);
    }
    for (uint32_t Index = 0; Index < Plan.Count; ++Index)
    {
        const PlannedMember& Member = Plan.Members[Index];
        if (Member.CopyBytes != 0)
        {
            std::memcpy(To + Member.DestinationOffset, From + Member.SourceOffset, Member.CopyBytes);
        }
        else
        {
            MergeObject(Member.Source, From + Member.SourceOffset, Member.Destination, To + Member.DestinationOffset);
        }
    }
}

void Convert(const ConversionPlan& Plan, const void* Source, void* Destination)
{
    ApplyPlan(Plan, Source, Destination, true);
}

void Merge(const ConversionPlan& Plan, const void* Source, void* Destination)
{
    ApplyPlan(Plan, Source, Destination, false);
}

uint8_t* VertexAt(MeshBuilder& Builder, int32_t Index)
{
    return Builder.Vertices + size_t(Index) * Builder.VertexSize;
}

float* CornerAt(MeshBuilder& Builder, int32_t Corner)
{
    return Builder.Corners + size_t(Corner) * Builder.CornerFloatCount;
}

void ResetCorners(MeshBuilder& Builder)
{
    for (int32_t Corner = 0; Corner < 3; ++Corner)
    {
        InitializeDefaultObject(Builder.CornerFormat, CornerAt(Builder, Corner));
        Builder.CornerPosition[Corner] = 0;
    }
    Builder.CurrentMaterial = 0;
}

void ClearPositionScratch(MeshBuilder& Builder)
{
    Builder.CurrentPosition[0] = Builder.CurrentPosition[1] = Builder.CurrentPosition[2] = 0.0f;
    for (int32_t Bone = 0; Bone < Builder.BoneCount; ++Bone)
    {
        Builder.BoneWeight[Bone] = 0.0f;
    }
}

// Writes the vertex of the position being pushed: the BonesPerVertex heaviest weights
// (scanned in bone order; the list starts as entries of weight 0 on bone 0, and an entry is
// displaced only by a strictly greater weight, so equal weights keep the earlier bone and
// weights on bones 5 and 7 with four slots give bones 5, 7, 0, 0), scaled to sum to 1 (or the
// first weight 1 when they sum to nothing, so a position without weights has weight 1 on bone
// 0). A format with one bone per vertex has no "BoneWeights": its one bone has weight 1.
void StorePositionVertex(MeshBuilder& Builder, uint8_t* Vertex)
{
    const int32_t Slots = Builder.BonesPerVertex;
    float* TopWeight = Builder.Top.BoneWeights;
    uint32_t* TopBone = Builder.Top.BoneIndices;
    for (int32_t Slot = 0; Slot < Slots; ++Slot)
    {
        TopWeight[Slot] = 0.0f;
        TopBone[Slot] = 0;
    }
    if (Slots > 0)
    {
        for (int32_t Bone = 0; Bone < Builder.BoneCount; ++Bone)
        {
            const float Weight = Builder.BoneWeight[Bone];
            // The list is in decreasing order: a weight that does not exceed its last entry
            // exceeds none.
            if (!(Weight > TopWeight[Slots - 1]))
            {
                continue;
            }
            int32_t Slot = 0;
            while (!(Weight > TopWeight[Slot]))
            {
                ++Slot;
            }
            for (int32_t Move = Slots - 1; Move > Slot; --Move)
            {
                TopWeight[Move] = TopWeight[Move - 1];
                TopBone[Move] = TopBone[Move - 1];
            }
            TopWeight[Slot] = Weight;
            TopBone[Slot] = static_cast<uint32_t>(Bone);
        }
        float Sum = 0.0f;
        for (int32_t Slot = 0; Slot < Slots; ++Slot)
        {
            Sum += TopWeight[Slot];
        }
        if (Sum > 0.0f)
        {
            for (int32_t Slot = 0; Slot < Slots; ++Slot)
            {
                TopWeight[Slot] = TopWeight[Slot] / Sum;
            }
        }
        else
        {
            TopWeight[0] = 1.0f;
        }
    }
    PositionOnlyVertex Position = {{Builder.CurrentPosition[0], Builder.CurrentPosition[1], Builder.CurrentPosition[2]}};
    Convert(Builder.PositionToVertex, &Position, Vertex);
    Merge(Builder.WeightsToVertex, &Builder.Top, Vertex);
    if (Builder.BoneWeightsMember != nullptr)
    {
        EnsureExactOneNorm(*Builder.BoneWeightsMember, Vertex + Builder.BoneWeightsOffset);
    }
}

float SquaredDistance(const float* A, const float* B, uint32_t Count)
{
    float Sum = 0.0f;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const float Difference = A[Index] - B[Index];
        Sum += Difference * Difference;
    }
    return Sum;
}

bool WithinTolerance(const float* A, const float* B, uint32_t Count, float Tolerance)
{
    return SquaredDistance(A, B, Count) <= Tolerance * Tolerance;
}

// Whether a vertex, converted into the corner format, is equivalent to a corner record.
bool CornerEquivalent(const MeshBuilder& Builder, const float* Stored, const float* Corner)
{
    if (!WithinTolerance(Stored + 0, Corner + 0, 3, Builder.NormalTolerance) ||
        !WithinTolerance(Stored + 3, Corner + 3, 3, Builder.TangentTolerance) ||
        !WithinTolerance(Stored + 6, Corner + 6, 3, Builder.BinormalTolerance) ||
        !WithinTolerance(Stored + 9, Corner + 9, 3, Builder.TangentBinormalCrossTolerance))
    {
        return false;
    }
    for (int32_t Channel = 0; Channel < Builder.ChannelCount; ++Channel)
    {
        const uint32_t At = CornerFrameFloats + ChannelFloats * static_cast<uint32_t>(Channel);
        if (!WithinTolerance(Stored + At, Corner + At, ChannelFloats, Builder.ChannelTolerance[Channel]))
        {
            return false;
        }
    }
    return true;
}

// The vertex corner Corner of triangle Triangle welds into: the first vertex of its
// position's ring that stores equivalent values, or a new one linked in after the last
// vertex walked. The corner is compared as the format stores it.
int32_t FindCornerVertex(MeshBuilder& Builder, int32_t Corner, int32_t Triangle)
{
    float* Record = CornerAt(Builder, Corner);
    Convert(Builder.CornerToVertex, Record, Builder.ScratchVertex);
    Convert(Builder.VertexToCorner, Builder.ScratchVertex, Record);

    const int32_t Position = Builder.CornerPosition[Corner];
    if (Builder.VertexRing[Position] == NoVertex)
    {
        Merge(Builder.CornerToVertex, Record, VertexAt(Builder, Position));
        Builder.VertexRing[Position] = Position;
        Builder.VertexTriangle[Position] = Triangle;
        return Position;
    }
    int32_t Last = Position;
    int32_t Vertex = Position;
    do
    {
        Convert(Builder.VertexToCorner, VertexAt(Builder, Vertex), Builder.ScratchCorner);
        if (CornerEquivalent(Builder, Builder.ScratchCorner, Record))
        {
            return Vertex;
        }
        Last = Vertex;
        Vertex = Builder.VertexRing[Vertex];
    } while (Vertex != Position);

    // The capacity holds one new vertex per corner, so this never runs out (AddTriangle
    // refuses triangles beyond the announced count).
    const int32_t Made = Builder.VertexCount++;
    std::memcpy(VertexAt(Builder, Made), VertexAt(Builder, Position), Builder.VertexSize);
    Merge(Builder.CornerToVertex, Record, VertexAt(Builder, Made));
    Builder.VertexRing[Made] = Builder.VertexRing[Last];
    Builder.VertexRing[Last] = Made;
    Builder.VertexTriangle[Made] = Triangle;
    return Made;
}

void Subtract3(const float A[3], const float B[3], float Out[3])
{
    Out[0] = A[0] - B[0];
    Out[1] = A[1] - B[1];
    Out[2] = A[2] - B[2];
}

void Cross3(const float A[3], const float B[3], float Out[3])
{
    const float X = A[1] * B[2] - A[2] * B[1];
    const float Y = A[2] * B[0] - A[0] * B[2];
    const float Z = A[0] * B[1] - A[1] * B[0];
    Out[0] = X;
    Out[1] = Y;
    Out[2] = Z;
}

float Dot3(const float A[3], const float B[3])
{
    return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
}

float AbsoluteDifference(const float* A, const float* B, uint32_t Count)
{
    float Sum = 0.0f;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Sum += std::fabs(A[Index] - B[Index]);
    }
    return Sum;
}

// Positive when (T x B) . N is 0 or above (so a frame without tangents is positive).
int8_t Handedness(const Frame& F)
{
    float Cross[3];
    Cross3(F.Tangent, F.Binormal, Cross);
    return Dot3(Cross, F.Normal) >= 0.0f ? PositiveHandedness : NegativeHandedness;
}

bool SameSurfacePoint(const PositionNormalTextureVertex& A, const PositionNormalTextureVertex& B)
{
    return AbsoluteDifference(A.Position, B.Position, 3) < FrameEqualTolerance &&
           AbsoluteDifference(A.Normal, B.Normal, 3) < FrameEqualTolerance &&
           AbsoluteDifference(A.TextureCoordinates0, B.TextureCoordinates0, 2) < FrameEqualTolerance;
}

// The frame of one triangle from its corners' positions and first texture coordinates.
// Degenerate texture coordinates (|det| <= 1e-12, or a determinant or ratio that is not
// finite, as infinite or NaN coordinates give) have no tangent direction: the tangent and
// binormal are zero and the frame counts as positive, so no NaN reaches the vertices.
Frame TriangleFrame(const PositionNormalTextureVertex& A, const PositionNormalTextureVertex& B,
                    const PositionNormalTextureVertex& C)
{
    Frame Result = {};
    float E1[3];
    float E2[3];
    Subtract3(B.Position, A.Position, E1);
    Subtract3(C.Position, A.Position, E2);
    const float Du1 = B.TextureCoordinates0[0] - A.TextureCoordinates0[0];
    const float Dv1 = B.TextureCoordinates0[1] - A.TextureCoordinates0[1];
    const float Du2 = C.TextureCoordinates0[0] - A.TextureCoordinates0[0];
    const float Dv2 = C.TextureCoordinates0[1] - A.TextureCoordinates0[1];
    const float Determinant = Du1 * Dv2 - Du2 * Dv1;
    const float Ratio = 1.0f / Determinant;
    if (std::fabs(Determinant) > DegenerateDeterminant && std::isfinite(Determinant) && std::isfinite(Ratio))
    {
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            Result.Tangent[Axis] = Ratio * (Dv1 * E2[Axis] - Dv2 * E1[Axis]);
            Result.Binormal[Axis] = Ratio * (Du1 * E2[Axis] - Du2 * E1[Axis]);
        }
    }
    Cross3(E1, E2, Result.Normal);
    NormalizeVector3(Result.Tangent);
    NormalizeVector3(Result.Binormal);
    NormalizeVector3(Result.Normal);
    return Result;
}

void AddFrame(Frame& To, const Frame& From)
{
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        To.Tangent[Axis] += From.Tangent[Axis];
        To.Binormal[Axis] += From.Binormal[Axis];
        To.Normal[Axis] += From.Normal[Axis];
    }
}

// Adds V to Sum with the sign that keeps their dot product non-negative.
void AddAligned(float Sum[3], const float V[3])
{
    const float Sign = Dot3(Sum, V) < 0.0f ? -1.0f : 1.0f;
    Sum[0] += Sign * V[0];
    Sum[1] += Sign * V[1];
    Sum[2] += Sign * V[2];
}

void NormalizeFrame(Frame& F)
{
    NormalizeVector3(F.Tangent);
    NormalizeVector3(F.Binormal);
    NormalizeVector3(F.Normal);
}

PositionNormalTextureVertex ReadSurfacePoint(MeshBuilder& Builder, int32_t Vertex)
{
    PositionNormalTextureVertex Point;
    Convert(Builder.VertexToSurface, VertexAt(Builder, Vertex), &Point);
    return Point;
}

// Smooths the frames of one ring (Count vertices in ring order). Vertex j gets the sum of
// the frames of the ring members k, walked from j, whose normal equals j's and whose
// tangent and binormal are similar; the walk is repeated once per ring member. The members
// that qualify for j are found once, so the pass costs Count x Count tests per ring, and the
// sums are added in the same order as the repeated walk adds them.
void SmoothRing(MeshBuilder& Builder, Frame* Frames, const int32_t* Members, int32_t Count, Frame* Sums,
                int32_t* Qualifying)
{
    for (int32_t J = 0; J < Count; ++J)
    {
        const Frame& Own = Frames[Members[J]];
        int32_t QualifyingCount = 0;
        for (int32_t Step = 0; Step < Count; ++Step)
        {
            const int32_t K = Members[(J + Step) % Count];
            const Frame& Other = Frames[K];
            const float TangentSimilarity = std::fabs(Dot3(Own.Tangent, Other.Tangent));
            const float BinormalSimilarity = std::fabs(Dot3(Own.Binormal, Other.Binormal));
            const float Similarity = TangentSimilarity < BinormalSimilarity ? TangentSimilarity : BinormalSimilarity;
            if (AbsoluteDifference(Own.Normal, Other.Normal, 3) < FrameEqualTolerance && Similarity > FrameSimilarity)
            {
                Qualifying[QualifyingCount++] = K;
            }
        }
        Frame Sum = {};
        for (int32_t Repeat = 0; Repeat < Count; ++Repeat)
        {
            for (int32_t Index = 0; Index < QualifyingCount; ++Index)
            {
                const Frame& Other = Frames[Qualifying[Index]];
                AddAligned(Sum.Tangent, Other.Tangent);
                AddAligned(Sum.Binormal, Other.Binormal);
                AddAligned(Sum.Normal, Other.Normal);
            }
        }
        Sums[J] = Sum;
    }
    for (int32_t J = 0; J < Count; ++J)
    {
        Frame& Target = Frames[Members[J]];
        Target = Sums[J];
        NormalizeFrame(Target);
        const PositionNormalTextureVertex Point = ReadSurfacePoint(Builder, Members[J]);
        std::memcpy(Target.Normal, Point.Normal, sizeof(Target.Normal));
    }
}

void Orthonormalize(Frame& F)
{
    float Cross[3];
    Cross3(F.Tangent, F.Binormal, Cross);
    if (Dot3(Cross, F.Normal) >= 0.0f)
    {
        Cross3(F.Tangent, F.Normal, F.Binormal);
        Cross3(F.Normal, F.Binormal, F.Tangent);
    }
    else
    {
        Cross3(F.Normal, F.Tangent, F.Binormal);
        Cross3(F.Binormal, F.Normal, F.Tangent);
    }
    NormalizeFrame(F);
}

uint64_t FormatNameBytes(const MemberDefinition* Format)
{
    uint64_t Bytes = 0;
    for (const MemberDefinition* Member = Format; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        Bytes += Member->Name != nullptr ? std::strlen(Member->Name) + 1 : 0;
    }
    return Align8(Bytes);
}

// The vertex_data block: the record, its copy of the format (with its names), the vertices.
struct VertexDataLayout
{
    uint64_t Format, Names, Vertices, Size;
};

VertexDataLayout MakeVertexDataLayout(const MemberDefinition* Format, uint64_t VertexCount)
{
    VertexDataLayout Layout = {};
    Layout.Format = Align8(sizeof(vertex_data));
    Layout.Names = Layout.Format + Align8(uint64_t(MemberCount(Format) + 1) * sizeof(MemberDefinition));
    Layout.Vertices = Layout.Names + FormatNameBytes(Format);
    Layout.Size = Layout.Vertices + VertexCount * ObjectSize(Format);
    return Layout;
}

// The tri_topology block: the record, then Groups, Indices, VertexToVertexMap,
// VertexToTriangleMap and SideToNeighborMap.
struct TopologyLayout
{
    uint64_t Groups, Indices, VertexToVertex, VertexToTriangle, SideToNeighbor, Size;
};

TopologyLayout MakeTopologyLayout(uint64_t Groups, uint64_t Triangles, uint64_t Vertices)
{
    TopologyLayout Layout = {};
    Layout.Groups = Align8(sizeof(tri_topology));
    Layout.Indices = Layout.Groups + Groups * sizeof(tri_material_group);
    Layout.VertexToVertex = Layout.Indices + 3 * Triangles * sizeof(int32_t);
    Layout.VertexToTriangle = Layout.VertexToVertex + Vertices * sizeof(int32_t);
    Layout.SideToNeighbor = Layout.VertexToTriangle + Vertices * sizeof(int32_t);
    Layout.Size = Layout.SideToNeighbor + 3 * Triangles * sizeof(int32_t);
    return Layout;
}

template <typename T>
T* At(void* Base, uint64_t Offset)
{
    return reinterpret_cast<T*>(static_cast<uint8_t*>(Base) + Offset);
}

// Every side of the output triangles (Indices in output order) entered under its unordered
// position pair; each side's neighbour is the next side of its pair, the last wrapping to the
// first, so a side alone is its own neighbour. Sides are written as 4 x triangle + side.
void BuildSideNeighbors(MeshBuilder& Builder, const int32_t* Indices, int32_t* SideToNeighbor)
{
    const int32_t TriangleCount = Builder.TriangleCount;
    const EdgeWorkLayout Layout = MakeEdgeWorkLayout(uint64_t(TriangleCount), uint64_t(Builder.VertexCount));
    EdgeSlot* Slots = At<EdgeSlot>(Builder.Work, Layout.Slots);
    int32_t* VertexPosition = At<int32_t>(Builder.Work, Layout.VertexPosition);

    for (int32_t Position = 0; Position < Builder.PositionCount; ++Position)
    {
        VertexPosition[Position] = Position;
        if (Builder.VertexRing[Position] == NoVertex)
        {
            continue;
        }
        for (int32_t Vertex = Builder.VertexRing[Position]; Vertex != Position; Vertex = Builder.VertexRing[Vertex])
        {
            VertexPosition[Vertex] = Position;
        }
    }

    const uint64_t SlotCount = uint64_t(TriangleCount) * EdgeSlotsPerTriangle;
    for (uint64_t Slot = 0; Slot < SlotCount; ++Slot)
    {
        Slots[Slot].A = -1;
    }
    for (int32_t Triangle = 0; Triangle < TriangleCount; ++Triangle)
    {
        for (int32_t Side = 0; Side < 3; ++Side)
        {
            const int32_t P = VertexPosition[Indices[3 * Triangle + Side]];
            const int32_t Q = VertexPosition[Indices[3 * Triangle + (Side + 1) % 3]];
            const int32_t Smaller = P < Q ? P : Q;
            const int32_t Larger = P < Q ? Q : P;
            uint64_t Slot = (17u * uint64_t(Larger) + uint64_t(Smaller)) % SlotCount;
            int32_t First = -1;
            int32_t Last = -1;
            while (Slots[Slot].A != -1)
            {
                if (Slots[Slot].A == Smaller && Slots[Slot].B == Larger)
                {
                    First = First == -1 ? static_cast<int32_t>(Slot) : First;
                    Last = static_cast<int32_t>(Slot);
                }
                Slot = Slot + 1 == SlotCount ? 0 : Slot + 1;
            }
            const int32_t Here = static_cast<int32_t>(Slot);
            Slots[Slot] = {Smaller, Larger, 4 * Triangle + Side, First == -1 ? Here : First};
            if (Last != -1)
            {
                Slots[Last].Next = Here;
            }
        }
    }
    for (uint64_t Slot = 0; Slot < SlotCount; ++Slot)
    {
        if (Slots[Slot].A != -1)
        {
            const int32_t Code = Slots[Slot].Side;
            SideToNeighbor[3 * (Code >> 2) + (Code & 3)] = Slots[Slots[Slot].Next].Side;
        }
    }
}

bool CornerIndexValid(int32_t Corner)
{
    if (Corner < 0 || Corner > 2)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): Corner index %d is outside [0, 3)", ZARVEL_HERE, Corner);
        return false;
    }
    return true;
}

} // namespace

MeshBuilder* BeginMesh(int32_t PositionCount, int32_t TriangleCapacity, int32_t MaterialCount, int32_t BoneCount,
                       const MemberDefinition* VertexFormat)
{
    if (PositionCount < 0 || TriangleCapacity < 0 || MaterialCount < 0 || BoneCount < 0 || VertexFormat == nullptr)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin,
            "%s(%d): BeginMesh called with %d positions, %d triangles, %d materials, %d bones%s", ZARVEL_HERE,
            PositionCount, TriangleCapacity, MaterialCount, BoneCount,
            VertexFormat == nullptr ? " and no vertex format" : "");
        return nullptr;
    }
    const uint32_t ChannelCount = VertexChannelCount(VertexFormat);
    const uint32_t BonesPerVertex = VertexBoneCount(VertexFormat);
    if (ChannelCount > uint32_t(MaximumChannels) || BonesPerVertex > MaximumBoneWeights)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin,
            "%s(%d): A vertex format with %u channels and %u bones per vertex is beyond the mesh builder's %d and %u",
            ZARVEL_HERE, ChannelCount, BonesPerVertex, MaximumChannels, MaximumBoneWeights);
        return nullptr;
    }

    // Sizes in 64 bits: the largest vertex count a mesh can reach, and every block measured
    // before anything is allocated; what cannot be allocated or measured in 32 bits is refused.
    const uint64_t VertexSize = ObjectSize(VertexFormat);
    const uint64_t Capacity = uint64_t(PositionCount) + 6u * uint64_t(TriangleCapacity);
    const uint64_t Triangles = uint64_t(TriangleCapacity);
    const uint64_t CornerFloats = CornerFrameFloats + ChannelFloats * uint64_t(ChannelCount);
    const uint64_t CornerFormatRecords = MemberCount(CornerFrameLayout) + uint64_t(ChannelCount) + 1;
    const uint64_t FormatMembers = MemberCount(VertexFormat);
    const uint64_t CornerMembers = CornerFormatRecords - 1;
    const uint64_t SurfaceMembers = MemberCount(PositionNormalTextureLayout);
    const uint64_t WorkSize = std::max(MakeTangentWorkLayout(Triangles, Capacity).Size,
                                       MakeEdgeWorkLayout(Triangles, Capacity).Size);
    const uint64_t Sizes[] = {
        sizeof(MeshBuilder),
        Capacity * VertexSize,
        Capacity * sizeof(int32_t),
        Capacity * sizeof(int32_t),
        uint64_t(BoneCount) * sizeof(float),
        3u * Triangles * sizeof(int32_t),
        Triangles * sizeof(int32_t),
        uint64_t(MaterialCount) * sizeof(int32_t),
        CornerFormatRecords * sizeof(MemberDefinition),
        3u * CornerFloats * sizeof(float),
        CornerFloats * sizeof(float),
        VertexSize,
        WorkSize,
        FormatMembers * sizeof(PlannedMember),
        FormatMembers * sizeof(PlannedMember),
        FormatMembers * sizeof(PlannedMember),
        CornerMembers * sizeof(PlannedMember),
        SurfaceMembers * sizeof(PlannedMember),
        FormatMembers * sizeof(PlannedMember),
    };
    uint64_t Total = 0;
    for (const uint64_t Size : Sizes)
    {
        Total += Align8(Size) + DefaultAlignment;
    }
    const uint64_t LargestVertexData = MakeVertexDataLayout(VertexFormat, Capacity).Size;
    const uint64_t LargestTopology = MakeTopologyLayout(uint64_t(MaterialCount), Triangles, Capacity).Size;
    if (Capacity > uint64_t(INT32_MAX) || Total > UINT32_MAX || LargestVertexData > UINT32_MAX ||
        LargestTopology > UINT32_MAX)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin,
            "%s(%d): A mesh of %d positions and %d triangles needs more memory than one block can hold", ZARVEL_HERE,
            PositionCount, TriangleCapacity);
        return nullptr;
    }

    MeshBuilder* Builder = nullptr;
    const uint32_t Base = AggregateAddPointer(&Builder, uint32_t(Sizes[0]));
    const uint32_t Members[] = {
        offsetof(MeshBuilder, Vertices),      offsetof(MeshBuilder, VertexRing),    offsetof(MeshBuilder, VertexTriangle),
        offsetof(MeshBuilder, BoneWeight),    offsetof(MeshBuilder, Triangles),     offsetof(MeshBuilder, TriangleNext),
        offsetof(MeshBuilder, MaterialHead),  offsetof(MeshBuilder, CornerFormat),  offsetof(MeshBuilder, Corners),
        offsetof(MeshBuilder, ScratchCorner), offsetof(MeshBuilder, ScratchVertex), offsetof(MeshBuilder, Work),
        offsetof(MeshBuilder, PositionToVertex.Members), offsetof(MeshBuilder, WeightsToVertex.Members),
        offsetof(MeshBuilder, CornerToVertex.Members),   offsetof(MeshBuilder, VertexToCorner.Members),
        offsetof(MeshBuilder, VertexToSurface.Members),  offsetof(MeshBuilder, TripleToVertex.Members),
    };
    for (size_t Index = 0; Index < sizeof(Members) / sizeof(Members[0]); ++Index)
    {
        AggregateAddMemberPointer(Base, Members[Index], uint32_t(Sizes[Index + 1]));
    }
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }

    MeshBuilder& B = *Builder;
    B.NormalTolerance = B.TangentTolerance = B.BinormalTolerance = B.TangentBinormalCrossTolerance = WeldTolerance;
    for (float& Tolerance : B.ChannelTolerance)
    {
        Tolerance = WeldTolerance;
    }
    B.VertexFormat = VertexFormat;
    B.VertexSize = uint32_t(VertexSize);
    B.ChannelCount = int32_t(ChannelCount);
    B.BonesPerVertex = int32_t(BonesPerVertex);
    B.BoneWeightsMember = FindMemberByName(VertexFormat, 0, "BoneWeights", &B.BoneWeightsOffset);
    if (B.BoneWeightsMember == nullptr)
    {
        B.BoneWeightsOffset = 0;
    }
    B.PositionCount = PositionCount;
    B.NextPosition = 0;
    B.VertexCount = PositionCount;
    B.VertexCapacity = int32_t(Capacity);
    B.BoneCount = BoneCount;
    std::memset(&B.Top, 0, sizeof(B.Top));
    B.TriangleCapacity = TriangleCapacity;
    B.TriangleCount = 0;
    B.MaterialCount = MaterialCount;
    for (int32_t Material = 0; Material < MaterialCount; ++Material)
    {
        B.MaterialHead[Material] = EmptyList;
    }
    B.MaterialsUsed = 0;
    B.CapacityReported = false;

    // The corner format: the corner frame, then each channel of the vertex format (in its
    // order) as four Real32 under the channel's name.
    MemberDefinition* Corner = B.CornerFormat;
    const uint32_t FrameMembers = MemberCount(CornerFrameLayout);
    for (uint32_t Index = 0; Index < FrameMembers; ++Index)
    {
        *Corner++ = CornerFrameLayout[Index];
    }
    for (const MemberDefinition* Member = VertexFormat; Member->MemberType != EndMember; ++Member)
    {
        if (!IsSpatialComponent(Member->Name))
        {
            *Corner++ = {Real32Member, Member->Name, nullptr, nullptr, int32_t(ChannelFloats), 0};
        }
    }
    *Corner = {EndMember, nullptr, nullptr, nullptr, 0, 0};
    SetPackedNativeOffsets(B.CornerFormat);
    B.CornerFloatCount = uint32_t(CornerFloats);
    MakePlan(PositionOnlyLayout, VertexFormat, B.PositionToVertex);
    MakePlan(BoneWeightsLayout, VertexFormat, B.WeightsToVertex);
    MakePlan(B.CornerFormat, VertexFormat, B.CornerToVertex);
    MakePlan(VertexFormat, B.CornerFormat, B.VertexToCorner);
    MakePlan(VertexFormat, PositionNormalTextureLayout, B.VertexToSurface);
    MakePlan(TangentTripleLayout, VertexFormat, B.TripleToVertex);
    ResetCorners(B);

    // Every position starts as if pushed at the origin without weights, so a position the
    // caller never pushes still holds a defined vertex.
    ClearPositionScratch(B);
    if (PositionCount > 0)
    {
        StorePositionVertex(B, VertexAt(B, 0));
        for (int32_t Position = 1; Position < PositionCount; ++Position)
        {
            std::memcpy(VertexAt(B, Position), VertexAt(B, 0), B.VertexSize);
        }
    }
    for (int32_t Position = 0; Position < PositionCount; ++Position)
    {
        B.VertexRing[Position] = NoVertex;
        B.VertexTriangle[Position] = NoVertex;
    }
    return Builder;
}

void SetPosition(MeshBuilder* Builder, float X, float Y, float Z)
{
    if (Builder == nullptr)
    {
        return;
    }
    Builder->CurrentPosition[0] = X;
    Builder->CurrentPosition[1] = Y;
    Builder->CurrentPosition[2] = Z;
}

void AddWeight(MeshBuilder* Builder, int32_t Bone, float Weight)
{
    if (Builder == nullptr)
    {
        return;
    }
    if (Bone < 0 || Bone >= Builder->BoneCount)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): AddWeight bone %d is outside [0, %d)", ZARVEL_HERE, Bone,
            Builder->BoneCount);
        return;
    }
    Builder->BoneWeight[Bone] += Weight;
}

void PushVertex(MeshBuilder* Builder)
{
    if (Builder == nullptr)
    {
        return;
    }
    if (Builder->NextPosition >= Builder->PositionCount)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): PushVertex called after all %d positions were pushed",
            ZARVEL_HERE, Builder->PositionCount);
    }
    else
    {
        StorePositionVertex(*Builder, VertexAt(*Builder, Builder->NextPosition));
        ++Builder->NextPosition;
    }
    ClearPositionScratch(*Builder);
}

void SetCornerPosition(MeshBuilder* Builder, int32_t Corner, int32_t PositionIndex)
{
    if (Builder == nullptr || !CornerIndexValid(Corner))
    {
        return;
    }
    Builder->CornerPosition[Corner] = PositionIndex;
}

void SetCornerNormal(MeshBuilder* Builder, int32_t Corner, float X, float Y, float Z)
{
    if (Builder == nullptr || !CornerIndexValid(Corner))
    {
        return;
    }
    float* Record = CornerAt(*Builder, Corner);
    Record[0] = X;
    Record[1] = Y;
    Record[2] = Z;
}

void SetCornerChannel(MeshBuilder* Builder, int32_t Corner, int32_t ChannelIndex, const float Values[4])
{
    if (Builder == nullptr || Values == nullptr || !CornerIndexValid(Corner))
    {
        return;
    }
    if (ChannelIndex < 0 || ChannelIndex >= Builder->ChannelCount)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): Channel %d is outside the vertex format's [0, %d)",
            ZARVEL_HERE, ChannelIndex, Builder->ChannelCount);
        return;
    }
    float* Record = CornerAt(*Builder, Corner) + CornerFrameFloats + ChannelFloats * uint32_t(ChannelIndex);
    std::memcpy(Record, Values, ChannelFloats * sizeof(float));
}

void SetMaterial(MeshBuilder* Builder, int32_t MaterialIndex)
{
    if (Builder == nullptr)
    {
        return;
    }
    Builder->CurrentMaterial = MaterialIndex;
}

void AddTriangle(MeshBuilder* Builder)
{
    if (Builder == nullptr)
    {
        return;
    }
    MeshBuilder& B = *Builder;
    bool Accepted = true;
    if (B.TriangleCount >= B.TriangleCapacity)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): AddTriangle called after all %d triangles were added",
            ZARVEL_HERE, B.TriangleCapacity);
        Accepted = false;
    }
    for (int32_t Corner = 0; Accepted && Corner < 3; ++Corner)
    {
        if (B.CornerPosition[Corner] < 0 || B.CornerPosition[Corner] >= B.PositionCount)
        {
            Log(ErrorLogMessage, VertexDataLogOrigin,
                "%s(%d): Triangle corner %d names position %d outside [0, %d); the triangle is dropped", ZARVEL_HERE,
                Corner, B.CornerPosition[Corner], B.PositionCount);
            Accepted = false;
        }
    }
    if (Accepted && (B.CurrentMaterial < 0 || B.CurrentMaterial >= B.MaterialCount))
    {
        Log(ErrorLogMessage, VertexDataLogOrigin,
            "%s(%d): Triangle material %d is outside [0, %d); the triangle is dropped", ZARVEL_HERE, B.CurrentMaterial,
            B.MaterialCount);
        Accepted = false;
    }
    if (Accepted)
    {
        const int32_t Triangle = B.TriangleCount;
        for (int32_t Corner = 0; Corner < 3; ++Corner)
        {
            B.Triangles[3 * Triangle + Corner] = FindCornerVertex(B, Corner, Triangle);
        }
        int32_t& Head = B.MaterialHead[B.CurrentMaterial];
        if (Head == EmptyList)
        {
            ++B.MaterialsUsed;
        }
        B.TriangleNext[Triangle] = Head;
        Head = Triangle;
        ++B.TriangleCount;
    }
    ResetCorners(B);
}

void GenerateTangentFrames(MeshBuilder* Builder)
{
    if (Builder == nullptr)
    {
        return;
    }
    MeshBuilder& B = *Builder;
    const TangentWorkLayout Layout = MakeTangentWorkLayout(uint64_t(B.TriangleCapacity), uint64_t(B.VertexCapacity));
    Frame* TriangleFrames = At<Frame>(B.Work, Layout.TriangleFrames);
    int8_t* TriangleHandedness = At<int8_t>(B.Work, Layout.TriangleHandedness);
    Frame* VertexFrames = At<Frame>(B.Work, Layout.VertexFrames);
    int8_t* VertexHandedness = At<int8_t>(B.Work, Layout.VertexHandedness);

    // 1. The frame of every triangle.
    for (int32_t Triangle = 0; Triangle < B.TriangleCount; ++Triangle)
    {
        const int32_t* Corners = &B.Triangles[3 * Triangle];
        const Frame F = TriangleFrame(ReadSurfacePoint(B, Corners[0]), ReadSurfacePoint(B, Corners[1]),
                                      ReadSurfacePoint(B, Corners[2]));
        TriangleFrames[Triangle] = F;
        TriangleHandedness[Triangle] = Handedness(F);
    }

    // 2. Sum the triangle frames into their corners' vertices, splitting a vertex where
    // triangles of opposite handedness meet. A vertex no triangle has reached yet takes the
    // handedness of the first one that does.
    std::memset(VertexFrames, 0, size_t(B.VertexCount) * sizeof(Frame));
    std::memset(VertexHandedness, NoHandedness, size_t(B.VertexCount));
    for (int32_t Triangle = 0; Triangle < B.TriangleCount; ++Triangle)
    {
        const int8_t Hand = TriangleHandedness[Triangle];
        for (int32_t Corner = 0; Corner < 3; ++Corner)
        {
            int32_t& Vertex = B.Triangles[3 * Triangle + Corner];
            const int32_t Start = Vertex;
            const PositionNormalTextureVertex Point = ReadSurfacePoint(B, Start);
            int32_t Found = NoVertex;
            int32_t Candidate = Start;
            do
            {
                const int8_t CandidateHand = VertexHandedness[Candidate];
                if ((CandidateHand == NoHandedness || CandidateHand == Hand) &&
                    (Candidate == Start || SameSurfacePoint(ReadSurfacePoint(B, Candidate), Point)))
                {
                    Found = Candidate;
                    break;
                }
                Candidate = B.VertexRing[Candidate];
            } while (Candidate != Start && Candidate != NoVertex);

            if (Found != NoVertex)
            {
                Vertex = Found;
            }
            else if (B.VertexCount < B.VertexCapacity)
            {
                const int32_t Made = B.VertexCount++;
                std::memcpy(VertexAt(B, Made), VertexAt(B, Start), B.VertexSize);
                VertexFrames[Made] = Frame{};
                VertexHandedness[Made] = NoHandedness;
                B.VertexRing[Made] = B.VertexRing[Start];
                B.VertexRing[Start] = Made;
                B.VertexTriangle[Made] = Triangle;
                Vertex = Made;
            }
            else if (!B.CapacityReported)
            {
                // Only a second tangent pass over one builder can get here.
                B.CapacityReported = true;
                Log(WarningLogMessage, VertexDataLogOrigin,
                    "%s(%d): No room for %d more split vertices; triangles of opposite handedness share them",
                    ZARVEL_HERE, B.VertexCapacity);
            }
            AddFrame(VertexFrames[Vertex], TriangleFrames[Triangle]);
            if (VertexHandedness[Vertex] == NoHandedness)
            {
                VertexHandedness[Vertex] = Hand;
            }
        }
    }

    // 3. Each frame takes its vertex's own normal.
    for (int32_t Vertex = 0; Vertex < B.VertexCount; ++Vertex)
    {
        const PositionNormalTextureVertex Point = ReadSurfacePoint(B, Vertex);
        std::memcpy(VertexFrames[Vertex].Normal, Point.Normal, sizeof(Point.Normal));
        NormalizeFrame(VertexFrames[Vertex]);
    }

    // 4. Smoothing within each position's ring (a position no corner used is a ring of one).
    Frame* Sums = At<Frame>(B.Work, Layout.Sums);
    int32_t* Members = At<int32_t>(B.Work, Layout.Members);
    int32_t* Qualifying = At<int32_t>(B.Work, Layout.Qualifying);
    for (int32_t Position = 0; Position < B.PositionCount; ++Position)
    {
        int32_t Count = 0;
        int32_t Vertex = Position;
        do
        {
            Members[Count++] = Vertex;
            Vertex = B.VertexRing[Vertex];
        } while (Vertex != Position && Vertex != NoVertex && Count < B.VertexCount);
        SmoothRing(B, VertexFrames, Members, Count, Sums, Qualifying);
    }

    // 5. and 6. Orthonormalise, and store tangent, binormal and normal as the tangent triple.
    for (int32_t Vertex = 0; Vertex < B.VertexCount; ++Vertex)
    {
        Frame& F = VertexFrames[Vertex];
        Orthonormalize(F);
        TangentTripleVertex Triple;
        std::memcpy(Triple.Tangent, F.Tangent, sizeof(Triple.Tangent));
        std::memcpy(Triple.Binormal, F.Binormal, sizeof(Triple.Binormal));
        std::memcpy(Triple.TangentBinormalCross, F.Normal, sizeof(Triple.TangentBinormalCross));
        Merge(B.TripleToVertex, &Triple, VertexAt(B, Vertex));
    }
}

int32_t GetMeshBuilderVertexCount(const MeshBuilder* Builder)
{
    return Builder != nullptr ? Builder->VertexCount : 0;
}

const int32_t* GetMeshBuilderVertexRing(const MeshBuilder* Builder)
{
    return Builder != nullptr ? Builder->VertexRing : nullptr;
}

const int32_t* GetMeshBuilderVertexTriangle(const MeshBuilder* Builder)
{
    return Builder != nullptr ? Builder->VertexTriangle : nullptr;
}

const void* GetMeshBuilderVertices(const MeshBuilder* Builder)
{
    return Builder != nullptr ? Builder->Vertices : nullptr;
}

uint32_t GetResultingVertexDataSize(const MeshBuilder* Builder)
{
    // BeginMesh made sure the largest possible block measures in 32 bits.
    return Builder != nullptr
               ? uint32_t(MakeVertexDataLayout(Builder->VertexFormat, uint64_t(Builder->VertexCount)).Size)
               : 0u;
}

uint32_t GetResultingTopologySize(const MeshBuilder* Builder)
{
    return Builder != nullptr ? uint32_t(MakeTopologyLayout(uint64_t(Builder->MaterialsUsed),
                                                            uint64_t(Builder->TriangleCount),
                                                            uint64_t(Builder->VertexCount))
                                             .Size)
                              : 0u;
}

void EndMeshInPlace(MeshBuilder* Builder, void* VertexDataMemory, vertex_data** VertexData, void* TopologyMemory,
                    tri_topology** Topology)
{
    if (VertexData != nullptr)
    {
        *VertexData = nullptr;
    }
    if (Topology != nullptr)
    {
        *Topology = nullptr;
    }
    if (Builder == nullptr)
    {
        return;
    }
    MeshBuilder& B = *Builder;
    if (VertexDataMemory != nullptr && TopologyMemory != nullptr)
    {
        // The vertex data: its own copy of the format, names included, then the vertices.
        const VertexDataLayout DataLayout = MakeVertexDataLayout(B.VertexFormat, uint64_t(B.VertexCount));
        vertex_data* Data = static_cast<vertex_data*>(VertexDataMemory);
        InitializeDefaultObject(VertexDataType, Data);
        MemberDefinition* Format = At<MemberDefinition>(VertexDataMemory, DataLayout.Format);
        char* Names = At<char>(VertexDataMemory, DataLayout.Names);
        const uint32_t Records = MemberCount(B.VertexFormat) + 1;
        for (uint32_t Index = 0; Index < Records; ++Index)
        {
            Format[Index] = B.VertexFormat[Index];
            if (Format[Index].Name != nullptr)
            {
                const size_t Length = std::strlen(Format[Index].Name) + 1;
                std::memcpy(Names, Format[Index].Name, Length);
                Format[Index].Name = Names;
                Names += Length;
            }
        }
        std::memset(Names, 0, size_t(At<char>(VertexDataMemory, DataLayout.Vertices) - Names));
        uint8_t* Vertices = At<uint8_t>(VertexDataMemory, DataLayout.Vertices);
        std::memcpy(Vertices, B.Vertices, size_t(B.VertexCount) * B.VertexSize);
        Data->Vertices.Type = Format;
        Data->Vertices.Count = B.VertexCount;
        Data->Vertices.Items = B.VertexCount > 0 ? Vertices : nullptr;

        // The topology: groups in material order, each group's triangles newest first.
        const TopologyLayout TopLayout = MakeTopologyLayout(uint64_t(B.MaterialsUsed), uint64_t(B.TriangleCount),
                                                            uint64_t(B.VertexCount));
        tri_topology* Result = static_cast<tri_topology*>(TopologyMemory);
        InitializeDefaultObject(TriTopologyType, Result);
        tri_material_group* Groups = At<tri_material_group>(TopologyMemory, TopLayout.Groups);
        int32_t* Indices = At<int32_t>(TopologyMemory, TopLayout.Indices);
        int32_t* VertexToVertex = At<int32_t>(TopologyMemory, TopLayout.VertexToVertex);
        int32_t* VertexToTriangle = At<int32_t>(TopologyMemory, TopLayout.VertexToTriangle);
        int32_t* SideToNeighbor = At<int32_t>(TopologyMemory, TopLayout.SideToNeighbor);
        int32_t GroupCount = 0;
        int32_t Written = 0;
        for (int32_t Material = 0; Material < B.MaterialCount; ++Material)
        {
            if (B.MaterialHead[Material] == EmptyList)
            {
                continue;
            }
            tri_material_group& Group = Groups[GroupCount++];
            Group.MaterialIndex = Material;
            Group.TriFirst = Written;
            for (int32_t Triangle = B.MaterialHead[Material]; Triangle != EmptyList; Triangle = B.TriangleNext[Triangle])
            {
                std::memcpy(&Indices[3 * Written], &B.Triangles[3 * Triangle], 3 * sizeof(int32_t));
                ++Written;
            }
            Group.TriCount = Written - Group.TriFirst;
        }
        std::memcpy(VertexToVertex, B.VertexRing, size_t(B.VertexCount) * sizeof(int32_t));
        std::memcpy(VertexToTriangle, B.VertexTriangle, size_t(B.VertexCount) * sizeof(int32_t));
        BuildSideNeighbors(B, Indices, SideToNeighbor);

        const auto SetArray = [](auto& Array, int32_t Count, auto* Items) {
            Array.Count = Count;
            Array.Items = Count > 0 ? Items : nullptr;
        };
        SetArray(Result->Groups, GroupCount, Groups);
        SetArray(Result->Indices, 3 * B.TriangleCount, Indices);
        SetArray(Result->VertexToVertexMap, B.VertexCount, VertexToVertex);
        SetArray(Result->VertexToTriangleMap, B.VertexCount, VertexToTriangle);
        SetArray(Result->SideToNeighborMap, 3 * B.TriangleCount, SideToNeighbor);

        if (VertexData != nullptr)
        {
            *VertexData = Data;
        }
        if (Topology != nullptr)
        {
            *Topology = Result;
        }
    }
    DeallocateCallback(ZARVEL_HERE, Builder);
}

} // namespace zarvel
