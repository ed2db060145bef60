// The mesh builder: welding of corners into vertices, the top bone weights, material groups,
// the ring, triangle and side-neighbour maps, tangent frames with their handedness splits,
// and the counts it refuses.

#include "rt/zarvel_mesh_builder.h"

#include "support/log_capture.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_vertex_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace
{

using namespace zarvel;

// A vertex format made at run time, laid out as its file image.
struct Format
{
    // The list ends with an EndMember entry, since the functions that take a format get only a
    // pointer and no count. Members must not grow once Get has been called, because a reallocation
    // would leave that pointer dangling.
    std::vector<MemberDefinition> Members;
    const MemberDefinition* Get() const { return Members.data(); }
    uint32_t Size() const { return ObjectSize(Members.data()); }
    // A missing name is recorded as a failure but does not stop the test. The fatal assertions of
    // the test library return without a value, so they cannot be used in a function that returns
    // one. The other helpers here that return a result use the EXPECT forms for the same reason.
    uint32_t OffsetOf(const char* Name) const
    {
        uint32_t Offset = 0;
        EXPECT_NE(FindMemberByName(Members.data(), 0, Name, &Offset), nullptr) << Name;
        return Offset;
    }
};

// Builds the member list from kind, name and width, closes it and then has the offsets filled in.
// Only the name pointers are stored, so the names must outlive the format; the callers pass string
// literals.
Format MakeFormat(std::initializer_list<std::tuple<MemberKind, const char*, int32_t>> Members)
{
    Format Result;
    for (const auto& [Kind, Name, Width] : Members)
    {
        Result.Members.push_back({Kind, Name, nullptr, nullptr, Width, 0});
    }
    Result.Members.push_back({EndMember, nullptr, nullptr, nullptr, 0, 0});
    // This runs last because the offsets depend on the whole list. Every entry is pushed with
    // offset 0 and gets its real one here. For the textured format that puts Position at 0, Normal
    // at 12 and TextureCoordinates0 at 24, for a size of 32 bytes.
    SetPackedNativeOffsets(Result.Members.data());
    return Result;
}

Format PositionNormalFormat()
{
    return MakeFormat({{Real32Member, "Position", 3}, {Real32Member, "Normal", 3}});
}

Format TexturedFormat()
{
    return MakeFormat({{Real32Member, "Position", 3}, {Real32Member, "Normal", 3}, {Real32Member, "TextureCoordinates0", 2}});
}

Format TangentFormat()
{
    return MakeFormat({{Real32Member, "Position", 3},
                       {Real32Member, "Normal", 3},
                       {Real32Member, "Tangent", 3},
                       {Real32Member, "Binormal", 3},
                       {Real32Member, "TangentBinormalCross", 3},
                       {Real32Member, "TextureCoordinates0", 2}});
}

// With one bone per vertex there is nothing to weight, so the format has a single 32-bit index and
// no "BoneWeights" member. With more bones, each slot has a weight byte and an index byte. Tests
// that read the weights have to tell the two layouts apart.
Format SkinnedFormat(int32_t BonesPerVertex)
{
    if (BonesPerVertex == 1)
    {
        return MakeFormat({{Real32Member, "Position", 3}, {UInt32Member, "BoneIndices", 1}, {Real32Member, "Normal", 3}});
    }
    return MakeFormat({{Real32Member, "Position", 3},
                       {NormalUInt8Member, "BoneWeights", BonesPerVertex},
                       {UInt8Member, "BoneIndices", BonesPerVertex},
                       {Real32Member, "Normal", 3}});
}

struct Corner
{
    // An index into the pushed positions, not a coordinate.
    int32_t Position;
    std::array<float, 3> Normal;
    std::array<float, 2> Uv;
};

// Sets all three corners, then the material, then commits them with AddTriangle, which works on
// the values set so far. WithUv may be true only for a format that has a channel: setting a
// channel on a format without one is logged as an error.
void AddCorners(MeshBuilder* Builder, const std::array<Corner, 3>& Corners, int32_t Material = 0, bool WithUv = false)
{
    for (int32_t C = 0; C < 3; ++C)
    {
        SetCornerPosition(Builder, C, Corners[C].Position);
        SetCornerNormal(Builder, C, Corners[C].Normal[0], Corners[C].Normal[1], Corners[C].Normal[2]);
        if (WithUv)
        {
            // A channel is always passed as four floats, whatever width the format stores, so the
            // two texture coordinates are padded. Channel 0 is the first colour or texture member;
            // the position, normal and tangent members are not counted, which is why 0 also fits
            // the tangent format.
            const float Values[4] = {Corners[C].Uv[0], Corners[C].Uv[1], 0.0f, 0.0f};
            SetCornerChannel(Builder, C, 0, Values);
        }
    }
    SetMaterial(Builder, Material);
    AddTriangle(Builder);
}

// The order of the list fixes the numbering: the entry at index i becomes position i, the number
// the corners refer to later.
void PushPositions(MeshBuilder* Builder, const std::vector<std::array<float, 3>>& Positions)
{
    for (const auto& P : Positions)
    {
        SetPosition(Builder, P[0], P[1], P[2]);
        PushVertex(Builder);
    }
}

// The two finished blocks, each exactly as large as the builder reported.
struct Built
{
    // Words of 64 bits give the blocks 8-byte alignment. Data and Topology point into these two
    // vectors. Moving a Built keeps the vectors' buffers and so the pointers, but a copy would
    // still point into the memory of the object it was copied from.
    std::vector<uint64_t> DataMemory;
    std::vector<uint64_t> TopologyMemory;
    vertex_data* Data = nullptr;
    tri_topology* Topology = nullptr;
    // Vertices below this number stand for the positions themselves, in push order. Vertices made
    // by splitting a position are appended from this number on.
    int32_t PositionCount = 0;

    int32_t VertexCount() const { return Data->Vertices.Count; }
    const uint8_t* Vertex(int32_t Index) const
    {
        return static_cast<const uint8_t*>(Data->Vertices.Items) + size_t(Index) * ObjectSize(Data->Vertices.Type);
    }
    // Converts one vertex to a fixed struct, so that tests can read named float fields without
    // knowing the offsets of the format in use.
    TangentFrameVertex Frame(int32_t Index) const
    {
        TangentFrameVertex Result;
        ConvertObject(Data->Vertices.Type, Vertex(Index), TangentFrameLayout, &Result);
        return Result;
    }
    int32_t Index(int32_t Triangle, int32_t Corner) const { return Topology->Indices.Items[3 * Triangle + Corner]; }
    int32_t TriangleCount() const { return Topology->Indices.Count / 3; }
    // The position a vertex was made from: its ring, followed to an index below the
    // position count.
    int32_t PositionOf(int32_t Vertex) const
    {
        // With five positions and the ring 1 -> 5 -> 1, vertex 5 leads to 1 in one step, while
        // vertex 1 is returned at once. The step limit ends the loop if a faulty ring never gets
        // back to a position, so the test fails instead of hanging.
        for (int32_t Steps = 0; Vertex >= PositionCount && Steps <= VertexCount(); ++Steps)
        {
            Vertex = Topology->VertexToVertexMap.Items[Vertex];
        }
        return Vertex;
    }
};

// Sizes and allocates both blocks, then finishes the mesh into them. Callers make their checks on
// the builder, such as its vertex count or its vertex bytes, before this call and use only the
// result afterwards.
Built End(MeshBuilder* Builder, int32_t PositionCount)
{
    Built Result;
    Result.PositionCount = PositionCount;
    // Rounds up to whole 64-bit words: a size of 33 bytes gives 5 words, or 40 bytes. Both sizes
    // are asked for only after the last triangle and the tangent pass, since either can still add
    // vertices.
    Result.DataMemory.resize((GetResultingVertexDataSize(Builder) + 7) / 8);
    Result.TopologyMemory.resize((GetResultingTopologySize(Builder) + 7) / 8);
    EndMeshInPlace(Builder, Result.DataMemory.data(), &Result.Data, Result.TopologyMemory.data(), &Result.Topology);
    EXPECT_NE(Result.Data, nullptr);
    EXPECT_NE(Result.Topology, nullptr);
    return Result;
}

// The cube (-1..1)^3: position bits x = 1, y = 2, z = 4; six faces of two triangles.
const std::vector<std::array<float, 3>> CubePositions = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                                         {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
struct Face
{
    std::array<int32_t, 4> Corners;
    std::array<float, 3> Normal;
};
// The corners run around the edge of each face, so the triangles (0, 1, 2) and (0, 2, 3) of this
// list cover it and share the diagonal 0-2. All six faces turn the same way, so each cube edge is
// walked in opposite directions by its two faces.
const Face CubeFaces[6] = {{{0, 2, 6, 4}, {-1, 0, 0}}, {{1, 5, 7, 3}, {1, 0, 0}}, {{0, 4, 5, 1}, {0, -1, 0}},
                           {{2, 3, 7, 6}, {0, 1, 0}},  {{0, 1, 3, 2}, {0, 0, -1}}, {{4, 6, 7, 5}, {0, 0, 1}}};

// The two kinds of normal give the two extremes of welding on the same triangles. A smooth normal
// depends on the position alone, so all corners at a position agree. A face normal differs between
// the three faces that meet there.
Built BuildCube(bool SmoothNormals)
{
    const Format F = PositionNormalFormat();
    MeshBuilder* Builder = BeginMesh(8, 12, 1, 0, F.Get());
    EXPECT_NE(Builder, nullptr);
    PushPositions(Builder, CubePositions);
    const auto NormalOf = [&](int32_t Position, const Face& Face) {
        if (!SmoothNormals)
        {
            return Face.Normal;
        }
        // Every cube corner is (+-1, +-1, +-1), with length sqrt(3), so this scale makes the
        // position itself a unit normal.
        const float S = 1.0f / std::sqrt(3.0f);
        const auto& P = CubePositions[Position];
        return std::array<float, 3>{P[0] * S, P[1] * S, P[2] * S};
    };
    for (const Face& Face : CubeFaces)
    {
        const auto& C = Face.Corners;
        AddCorners(Builder, {{{C[0], NormalOf(C[0], Face), {}}, {C[1], NormalOf(C[1], Face), {}},
                              {C[2], NormalOf(C[2], Face), {}}}});
        AddCorners(Builder, {{{C[0], NormalOf(C[0], Face), {}}, {C[2], NormalOf(C[2], Face), {}},
                              {C[3], NormalOf(C[3], Face), {}}}});
    }
    return End(Builder, 8);
}

TEST(MeshBuilderWelding, CubeSplitsPositionsPerFaceNormalOnly)
{
    // Face normals give 6 faces x 4 corners = 24 vertices, as the two triangles of a face still
    // share the ends of their diagonal. Smooth normals leave one vertex per position, 8.
    for (const auto& [Smooth, Expected] : {std::pair{false, 24}, std::pair{true, 8}})
    {
        SCOPED_TRACE(Smooth ? "smooth normals" : "face normals");
        const Built Cube = BuildCube(Smooth);
        EXPECT_EQ(Cube.VertexCount(), Expected);
        // Every corner's vertex holds its position's coordinates.
        for (int32_t T = 0; T < Cube.TriangleCount(); ++T)
        {
            for (int32_t C = 0; C < 3; ++C)
            {
                const int32_t Vertex = Cube.Index(T, C);
                const auto& P = CubePositions[Cube.PositionOf(Vertex)];
                const TangentFrameVertex Frame = Cube.Frame(Vertex);
                // Exact comparison is right here: the coordinates are -1 or 1 and are stored as
                // floats, so nothing is rounded on the way.
                EXPECT_EQ(Frame.Position[0], P[0]);
                EXPECT_EQ(Frame.Position[1], P[1]);
                EXPECT_EQ(Frame.Position[2], P[2]);
            }
        }
    }
}

// The offsets bracket the tolerance from both sides: a difference of 0.0005 must weld and one of
// 0.002 must not. Normals and texture coordinates are tried separately, so a failure names the
// value that was compared wrongly.
TEST(MeshBuilderWelding, CornersWeldWithinTheToleranceOnly)
{
    struct Case
    {
        const char* Name;
        bool MoveUv; // else the normal moves
        float Offset;
        bool Welds;
    };
    const Case Cases[] = {
        {"normal 0.0005 apart", false, 0.0005f, true},
        {"normal 0.002 apart", false, 0.002f, false},
        {"texture coordinate 0.0005 apart", true, 0.0005f, true},
        {"texture coordinate 0.002 apart", true, 0.002f, false},
    };
    for (const Case& Row : Cases)
    {
        SCOPED_TRACE(Row.Name);
        const Format F = TexturedFormat();
        MeshBuilder* Builder = BeginMesh(4, 2, 1, 0, F.Get());
        ASSERT_NE(Builder, nullptr);
        PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
        const std::array<float, 3> Up = {0, 0, 1};
        AddCorners(Builder, {{{0, Up, {0.5f, 0.5f}}, {1, Up, {1, 0}}, {2, Up, {0, 1}}}}, 0, true);
        // Only one component moves, and the normal is not scaled back to unit length, so the
        // difference between the corners is exactly the offset of the row.
        Corner Moved = {0, Up, {0.5f, 0.5f}};
        (Row.MoveUv ? Moved.Uv[0] : Moved.Normal[0]) += Row.Offset;
        AddCorners(Builder, {{Moved, {2, Up, {0, 1}}, {3, Up, {1, 1}}}}, 0, true);
        const Built Mesh = End(Builder, 4);
        // Position 3 is used for the first time by the second triangle and takes its own vertex,
        // so it adds nothing to the count. The only possible extra vertex is the split of position
        // 0, which is appended behind the four positions as vertex 4.
        EXPECT_EQ(Mesh.VertexCount(), Row.Welds ? 4 : 5);
        // The newest triangle is listed first; its corner 0 is position 0's vertex or the split.
        EXPECT_EQ(Mesh.Index(0, 0), Row.Welds ? 0 : 4);
        EXPECT_EQ(Mesh.PositionOf(Mesh.Index(0, 0)), 0);
    }
}

// Materials 2, 0, 2 give the output order 1, 2, 0: triangle 1 for material 0, then triangles 2 and
// 0 for material 2. Material 1 has no triangles and gets no group, so there are two groups
// although three materials were announced.
TEST(MeshBuilderTopology, GroupsFollowMaterialOrderWithTheNewestTriangleFirst)
{
    const Format F = PositionNormalFormat();
    MeshBuilder* Builder = BeginMesh(9, 3, 3, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    // All nine positions have the same coordinates and yet must stay apart, as the index check at
    // the end shows. Welding goes by position number, never by place in space.
    PushPositions(Builder, std::vector<std::array<float, 3>>(9, {0, 0, 0}));
    const std::array<float, 3> Up = {0, 0, 1};
    const int32_t Materials[3] = {2, 0, 2};
    for (int32_t T = 0; T < 3; ++T)
    {
        AddCorners(Builder, {{{3 * T, Up, {}}, {3 * T + 1, Up, {}}, {3 * T + 2, Up, {}}}}, Materials[T]);
    }
    const Built Mesh = End(Builder, 9);
    ASSERT_EQ(Mesh.Topology->Groups.Count, 2);
    const tri_material_group* Groups = Mesh.Topology->Groups.Items;
    // The fields are material, first triangle and triangle count. The second group starts at
    // triangle 1, right behind the single triangle of the first.
    EXPECT_EQ(std::tie(Groups[0].MaterialIndex, Groups[0].TriFirst, Groups[0].TriCount), std::make_tuple(0, 0, 1));
    EXPECT_EQ(std::tie(Groups[1].MaterialIndex, Groups[1].TriFirst, Groups[1].TriCount), std::make_tuple(2, 1, 2));
    // Triangle t uses positions 3t ... 3t + 2 (no position splits here).
    const int32_t ExpectedOrder[3] = {1, 2, 0};
    ASSERT_EQ(Mesh.TriangleCount(), 3);
    for (int32_t Out = 0; Out < 3; ++Out)
    {
        for (int32_t C = 0; C < 3; ++C)
        {
            EXPECT_EQ(Mesh.Index(Out, C), 3 * ExpectedOrder[Out] + C);
        }
    }
}

// The unordered position pair of side code Side (4 x triangle + side).
std::pair<int32_t, int32_t> SidePositions(const Built& Mesh, int32_t Side)
{
    // Code 9 is 4 x 2 + 1: triangle 2, side 1, which runs from corner 1 to corner 2. Side 2 wraps
    // round to corner 0. The pair is sorted because two triangles may walk a shared side in
    // opposite directions.
    const int32_t T = Side >> 2;
    const int32_t K = Side & 3;
    const int32_t A = Mesh.PositionOf(Mesh.Index(T, K));
    const int32_t B = Mesh.PositionOf(Mesh.Index(T, (K + 1) % 3));
    return {std::min(A, B), std::max(A, B)};
}

TEST(MeshBuilderTopology, SidesOfAClosedMeshNeighbourSidesOfOtherTriangles)
{
    // With face normals every corner of the cube has its own vertex, so the sides meet only
    // through their positions.
    for (const bool Smooth : {false, true})
    {
        SCOPED_TRACE(Smooth ? "smooth normals" : "face normals");
        const Built Cube = BuildCube(Smooth);
        ASSERT_EQ(Cube.Topology->SideToNeighborMap.Count, 36);
        const int32_t* Map = Cube.Topology->SideToNeighborMap.Items;
        for (int32_t T = 0; T < 12; ++T)
        {
            for (int32_t K = 0; K < 3; ++K)
            {
                // The map is indexed by 3 x triangle + side, but its values are codes of 4 x
                // triangle + side, so an entry must be unpacked before it can serve as an index.
                // Triangles are numbered in output order here, the same order as the indices.
                const int32_t Neighbour = Map[3 * T + K];
                // These three checks are fatal because the value is used below to index both the
                // index list and the map.
                ASSERT_GE(Neighbour, 0);
                ASSERT_LT(Neighbour >> 2, 12);
                ASSERT_LT(Neighbour & 3, 3);
                EXPECT_NE(Neighbour >> 2, T) << "side " << K << " of triangle " << T;
                EXPECT_EQ(SidePositions(Cube, Neighbour), SidePositions(Cube, 4 * T + K));
                // Two triangles meet at every side of a closed manifold: the neighbour's
                // neighbour is the side itself.
                EXPECT_EQ(Map[3 * (Neighbour >> 2) + (Neighbour & 3)], 4 * T + K);
            }
        }
    }
}

// A side with no partner holds its own code rather than -1. For triangle 0 the code 4 x 0 + K is
// simply K.
TEST(MeshBuilderTopology, SidesOfASingleTriangleAreTheirOwnNeighbours)
{
    const Format F = PositionNormalFormat();
    MeshBuilder* Builder = BeginMesh(3, 1, 1, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddCorners(Builder, {{{0, {0, 0, 1}, {}}, {1, {0, 0, 1}, {}}, {2, {0, 0, 1}, {}}}});
    const Built Mesh = End(Builder, 3);
    ASSERT_EQ(Mesh.Topology->SideToNeighborMap.Count, 3);
    for (int32_t K = 0; K < 3; ++K)
    {
        EXPECT_EQ(Mesh.Topology->SideToNeighborMap.Items[K], K);
    }
}

TEST(MeshBuilderTopology, SidesSharedByThreeTrianglesChainInOrder)
{
    // Three triangles on the side (0, 1): each side's neighbour is the next one added to the
    // chain, the last wrapping to the first. Materials keep the output order equal to the
    // input order (one triangle per material).
    const Format F = PositionNormalFormat();
    MeshBuilder* Builder = BeginMesh(5, 3, 3, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}});
    const std::array<float, 3> Up = {0, 0, 1};
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {2, Up, {}}}}, 0);
    // This triangle walks the shared side from 1 to 0, the other two from 0 to 1. All three must
    // land in one chain, so the direction of a side plays no part in the matching.
    AddCorners(Builder, {{{1, Up, {}}, {0, Up, {}}, {3, Up, {}}}}, 1);
    AddCorners(Builder, {{{4, Up, {}}, {0, Up, {}}, {1, Up, {}}}}, 2);
    const Built Mesh = End(Builder, 5);
    const int32_t* Map = Mesh.Topology->SideToNeighborMap.Items;
    // The shared side is side 0 of triangle 0, side 0 of triangle 1 and side 1 of triangle 2.
    EXPECT_EQ(Map[0], 4 * 1 + 0);
    EXPECT_EQ(Map[3], 4 * 2 + 1);
    EXPECT_EQ(Map[3 * 2 + 1], 4 * 0 + 0);
    // The others are alone.
    EXPECT_EQ(Map[1], 1);
    EXPECT_EQ(Map[3 + 2], 4 + 2);
    EXPECT_EQ(Map[3 * 2 + 0], 4 * 2 + 0);
}

TEST(MeshBuilderTopology, UnusedPositionsAndSplitVerticesHaveDefinedMaps)
{
    const Format F = PositionNormalFormat();
    MeshBuilder* Builder = BeginMesh(5, 2, 1, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {7, 7, 7}, {1, 1, 0}});
    AddCorners(Builder, {{{0, {0, 0, 1}, {}}, {1, {0, 0, 1}, {}}, {2, {0, 0, 1}, {}}}});
    // Triangle 1 splits position 1 with another normal.
    AddCorners(Builder, {{{1, {1, 0, 0}, {}}, {4, {0, 0, 1}, {}}, {2, {0, 0, 1}, {}}}});
    // Five positions and one split. Position 3 counts although no triangle uses it, since each
    // pushed position has a vertex from the start.
    ASSERT_EQ(GetMeshBuilderVertexCount(Builder), 6);
    const Built Mesh = End(Builder, 5);
    const int32_t* Ring = Mesh.Topology->VertexToVertexMap.Items;
    const int32_t* Creator = Mesh.Topology->VertexToTriangleMap.Items;
    ASSERT_EQ(Mesh.Topology->VertexToTriangleMap.Count, 6);
    // An unused position is marked with -1 in both maps. A used but unsplit one is a ring of
    // length one that points to itself, as vertex 0 does below.
    EXPECT_EQ(Ring[3], -1);
    EXPECT_EQ(Creator[3], -1);
    // Position 1's ring: 1 -> 5 -> 1; the split was made by triangle 1.
    EXPECT_EQ(Ring[1], 5);
    EXPECT_EQ(Ring[5], 1);
    EXPECT_EQ(Creator[5], 1);
    // The creator is the triangle's number in the order of the AddTriangle calls, not its place in
    // the output. Both triangles share a material, so triangle 1 comes out first, and yet the
    // vertices it made still say 1.
    EXPECT_EQ(std::vector<int32_t>(Creator, Creator + 5), (std::vector<int32_t>{0, 0, 0, -1, 1}));
    EXPECT_EQ(Ring[0], 0);
}

// The bytes of "BoneWeights" and the values of "BoneIndices" of vertex 0 after one push.
struct WeightCase
{
    const char* Name;
    int32_t BonesPerVertex;
    int32_t BoneCount;
    // Pairs of bone and weight in the order of the AddWeight calls; a bone may appear more than
    // once.
    std::vector<std::pair<int32_t, float>> Weights;
    std::vector<uint32_t> ExpectedWeights; // empty: the format has no "BoneWeights"
    // One entry for each slot of the format. Slots left without a bone are expected to hold bone
    // 0.
    std::vector<uint32_t> ExpectedBones;
};

TEST(MeshBuilderWeights, TopWeightsAreChosenNormalisedAndQuantised)
{
    // The weights of a vertex must add up to 255 in every row, whatever the rounding did. The row
    // with repeated bones sums bone 2 to 0.75 against 0.5 for bone 1, so they become 0.6 and 0.4
    // of 255: 153 and 102. Without a positive weight, the vertex goes wholly to bone 0.
    const WeightCase Cases[] = {
        // 0.5 and 0.3 kept, scaled to 0.625 and 0.375, x 255 = 159.375 and 95.625.
        {"three weights into two slots", 2, 3, {{0, 0.5f}, {1, 0.3f}, {2, 0.2f}}, {159, 96}, {0, 1}},
        // Equal weights keep the earlier bone; 127.5 rounds to 128 twice, and the exact-one
        // correction takes the surplus from the last non-zero element.
        {"equal weights on bones 5 and 7", 4, 8, {{5, 0.5f}, {7, 0.5f}}, {128, 127, 0, 0}, {5, 7, 0, 0}},
        // Heavier bones come first whatever their order: 0.5 / 0.7 and 0.2 / 0.7 of 255.
        {"heavier later bone first", 2, 4, {{1, 0.2f}, {3, 0.5f}}, {182, 73}, {3, 1}},
        // Weights are summed per bone before they are chosen.
        {"weights added per bone", 2, 3, {{2, 0.25f}, {1, 0.5f}, {2, 0.5f}}, {153, 102}, {2, 1}},
        {"no weights", 2, 3, {}, {255, 0}, {0, 0}},
        {"only negative weights", 2, 3, {{1, -0.5f}}, {255, 0}, {0, 0}},
        {"one bone per vertex", 1, 4, {{2, 0.3f}, {3, 0.7f}}, {}, {3}},
        {"one bone per vertex without weights", 1, 4, {}, {}, {0}},
    };
    for (const WeightCase& Row : Cases)
    {
        SCOPED_TRACE(Row.Name);
        const Format F = SkinnedFormat(Row.BonesPerVertex);
        // One position and no triangles or materials is a valid mesh, so the weights can be tested
        // without any corners.
        MeshBuilder* Builder = BeginMesh(1, 0, 0, Row.BoneCount, F.Get());
        ASSERT_NE(Builder, nullptr);
        SetPosition(Builder, 1, 2, 3);
        for (const auto& [Bone, Weight] : Row.Weights)
        {
            // Weights gather for the vertex being prepared and are settled when it is pushed, so
            // they have to come before PushVertex.
            AddWeight(Builder, Bone, Weight);
        }
        PushVertex(Builder);
        const Built Mesh = End(Builder, 1);
        const uint8_t* Vertex = Mesh.Vertex(0);
        // The one-bone format has a 32-bit index instead of a list of bytes, so it is read on its
        // own and the byte comparisons below are skipped.
        if (Row.ExpectedWeights.empty())
        {
            uint32_t Offset = 0;
            EXPECT_EQ(FindMemberByName(F.Get(), 0, "BoneWeights", &Offset), nullptr);
            uint32_t Bone = 0;
            std::memcpy(&Bone, Vertex + F.OffsetOf("BoneIndices"), sizeof(Bone));
            EXPECT_EQ(std::vector<uint32_t>{Bone}, Row.ExpectedBones);
            continue;
        }
        const uint32_t WeightsAt = F.OffsetOf("BoneWeights");
        const uint32_t BonesAt = F.OffsetOf("BoneIndices");
        EXPECT_EQ(std::vector<uint32_t>(Vertex + WeightsAt, Vertex + WeightsAt + Row.BonesPerVertex), Row.ExpectedWeights);
        EXPECT_EQ(std::vector<uint32_t>(Vertex + BonesAt, Vertex + BonesAt + Row.BonesPerVertex), Row.ExpectedBones);
        float Position[3];
        std::memcpy(Position, Vertex, sizeof(Position));
        EXPECT_EQ(Position[0], 1.0f);
        EXPECT_EQ(Position[2], 3.0f);
    }
}

TEST(MeshBuilderWeights, CornersKeepTheirPositionsWeights)
{
    // A split vertex is a copy of its position's vertex with the corner's normal.
    const Format F = SkinnedFormat(2);
    MeshBuilder* Builder = BeginMesh(3, 2, 1, 2, F.Get());
    ASSERT_NE(Builder, nullptr);
    for (int32_t P = 0; P < 3; ++P)
    {
        SetPosition(Builder, float(P), 0, 0);
        // Only position 0 uses bone 1. An unused slot holds bone 0, so only a bone other than 0
        // can prove that the split vertex copied its weights.
        AddWeight(Builder, P == 0 ? 1 : 0, 1.0f);
        PushVertex(Builder);
    }
    AddCorners(Builder, {{{0, {0, 0, 1}, {}}, {1, {0, 0, 1}, {}}, {2, {0, 0, 1}, {}}}});
    // Corner 0 repeats position 0 with another normal and makes vertex 3, the first number behind
    // the three positions. The other two corners weld with those of the first triangle.
    AddCorners(Builder, {{{0, {0, 1, 0}, {}}, {2, {0, 0, 1}, {}}, {1, {0, 0, 1}, {}}}});
    const Built Mesh = End(Builder, 3);
    ASSERT_EQ(Mesh.VertexCount(), 4);
    const uint8_t* Split = Mesh.Vertex(3);
    EXPECT_EQ(Split[F.OffsetOf("BoneWeights")], 255);
    EXPECT_EQ(Split[F.OffsetOf("BoneIndices")], 1);
    EXPECT_EQ(Mesh.Frame(3).Normal[1], 1.0f);
    EXPECT_EQ(Mesh.Frame(0).Normal[2], 1.0f);
}

// A strip of two quads in the plane z = 0 along x = 0 ... 2; the texture's u runs with x on
// the left quad and against it on the right one, so the seam x = 1 mirrors the mapping.
Built BuildMirroredStrip()
{
    const Format F = TangentFormat();
    MeshBuilder* Builder = BeginMesh(6, 4, 1, 0, F.Get());
    EXPECT_NE(Builder, nullptr);
    // Positions 2x + y for x = 0, 1, 2 and y = 0, 1.
    PushPositions(Builder, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}});
    const auto At = [](int32_t X, int32_t Y) {
        // u is 0, 1, 0 for x = 0, 1, 2. Both quads therefore have u = 1 at the seam, and their
        // corners there are identical until tangents are computed.
        const float U = X <= 1 ? float(X) : float(2 - X);
        return Corner{2 * X + Y, {0, 0, 1}, {U, float(Y)}};
    };
    AddCorners(Builder, {{At(0, 0), At(1, 0), At(1, 1)}}, 0, true);
    AddCorners(Builder, {{At(0, 0), At(1, 1), At(0, 1)}}, 0, true);
    AddCorners(Builder, {{At(1, 0), At(2, 0), At(2, 1)}}, 0, true);
    AddCorners(Builder, {{At(1, 0), At(2, 1), At(1, 1)}}, 0, true);
    EXPECT_EQ(GetMeshBuilderVertexCount(Builder), 6) << "the seam corners weld before the tangent pass";
    // This comes after the last triangle and before the mesh is ended: it works from the finished
    // triangles and may still add vertices, here one for each of the two seam positions.
    GenerateTangentFrames(Builder);
    return End(Builder, 6);
}

// Computes (T x B) . N, with the stored cross vector as N. For unit vectors at right angles this
// is +1 or -1, and the sign changes when the texture is mirrored. With T = (1, 0, 0), B = (0, 1,
// 0) and N = (0, 0, 1) it is +1; turning T round makes it -1.
float Handedness(const TangentFrameVertex& V)
{
    const float* T = V.Tangent;
    const float* B = V.Binormal;
    const float Cross[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
    return Cross[0] * V.TangentBinormalCross[0] + Cross[1] * V.TangentBinormalCross[1] +
           Cross[2] * V.TangentBinormalCross[2];
}

TEST(MeshBuilderTangents, AMirroredSeamSplitsIntoFramesOfOppositeHandedness)
{
    const Built Strip = BuildMirroredStrip();
    ASSERT_EQ(Strip.VertexCount(), 8);
    // Output order is newest first: triangles 3, 2 (right quad), then 1, 0 (left quad).
    std::map<int32_t, std::set<int32_t>> SideOfVertex; // vertex -> quads using it (0 left, 1 right)
    for (int32_t Out = 0; Out < 4; ++Out)
    {
        for (int32_t C = 0; C < 3; ++C)
        {
            // Records which quads use each vertex. A set with both 0 and 1 would mean that a seam
            // vertex was left shared between the two handednesses.
            SideOfVertex[Strip.Index(Out, C)].insert(Out < 2 ? 1 : 0);
        }
    }
    float LeftSign = 0.0f;
    float RightSign = 0.0f;
    for (const auto& [Vertex, Quads] : SideOfVertex)
    {
        ASSERT_EQ(Quads.size(), 1u) << "vertex " << Vertex << " is used by both sides of the seam";
        const TangentFrameVertex Frame = Strip.Frame(Vertex);
        const float Sign = Handedness(Frame);
        EXPECT_NEAR(std::fabs(Sign), 1.0f, 1e-5f) << "an orthonormal frame";
        // Picks the reference sign of the quad this vertex belongs to. Zero means not set yet: the
        // first vertex of a side sets it and the later ones must agree. Which side is positive is
        // left open; only the opposite signs of the two sides are required.
        float& SideSign = *Quads.begin() == 0 ? LeftSign : RightSign;
        if (SideSign == 0.0f)
        {
            SideSign = Sign;
        }
        EXPECT_GT(SideSign * Sign, 0.0f) << "vertex " << Vertex << " has the handedness of its side";
        // The tangent lies along x and the cross vector is the normal.
        EXPECT_NEAR(std::fabs(Frame.Tangent[0]), 1.0f, 1e-5f);
        EXPECT_NEAR(Frame.TangentBinormalCross[2], 1.0f, 1e-6f);
    }
    EXPECT_LT(LeftSign * RightSign, 0.0f);
    // The seam positions 2 and 3 each have two vertices now, the split one made by the first
    // right-hand triangle that reached it (triangle 2 reaches position 2, triangle 3 position 3).
    for (const auto& [Seam, Creator] : {std::pair{2, 2}, std::pair{3, 3}})
    {
        // The left quad was added first and keeps the original vertices 2 and 3, so the right quad
        // gets the new ones, numbered from 6. Following the ring from the seam to the split and
        // back shows that it has exactly two members.
        const int32_t Split = Strip.Topology->VertexToVertexMap.Items[Seam];
        ASSERT_GE(Split, 6);
        EXPECT_EQ(Strip.Topology->VertexToVertexMap.Items[Split], Seam);
        EXPECT_EQ(Strip.Topology->VertexToTriangleMap.Items[Split], Creator);
    }
}

bool AllFinite(const TangentFrameVertex& V)
{
    const float* Values = V.Position;
    for (int32_t Index = 0; Index < 15; ++Index)
    {
        if (!std::isfinite(Values[Index]))
        {
            return false;
        }
    }
    return true;
}

TEST(MeshBuilderTangents, DegenerateTextureCoordinatesGiveZeroTangentsAndNoNaN)
{
    struct Case
    {
        const char* Name;
        std::array<std::array<float, 2>, 3> Uv;
    };
    // With the edges taken from corner 0, the determinant is 0 for the first row and 1 x 2 - 1 x 2
    // = 0 for the second. The third gives 1e-7 x 1e-6 = 1e-13, which is not zero but too small to
    // divide by. The last two rows give a determinant that is not finite.
    const Case Cases[] = {
        {"one point", {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}}},
        {"collinear", {{{0, 0}, {1, 1}, {2, 2}}}},
        {"determinant below 1e-12", {{{0, 0}, {1e-7f, 0}, {0, 1e-6f}}}},
        {"infinite", {{{0, 0}, {INFINITY, 0}, {0, 1}}}},
        {"not a number", {{{0, 0}, {NAN, 0}, {0, 1}}}},
    };
    for (const Case& Row : Cases)
    {
        SCOPED_TRACE(Row.Name);
        const Format F = TangentFormat();
        MeshBuilder* Builder = BeginMesh(3, 1, 1, 0, F.Get());
        ASSERT_NE(Builder, nullptr);
        PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        const std::array<float, 3> Up = {0, 0, 1};
        AddCorners(Builder, {{{0, Up, Row.Uv[0]}, {1, Up, Row.Uv[1]}, {2, Up, Row.Uv[2]}}}, 0, true);
        GenerateTangentFrames(Builder);
        const Built Mesh = End(Builder, 3);
        // Each corner is the first at its position, so no weld comparison meets the infinite or
        // NaN coordinates, and the tangent pass must not split anything for lack of a usable
        // tangent.
        ASSERT_EQ(Mesh.VertexCount(), 3);
        for (int32_t Vertex = 0; Vertex < 3; ++Vertex)
        {
            TangentFrameVertex Frame = Mesh.Frame(Vertex);
            // The texture coordinates themselves may be infinite in the last case.
            EXPECT_TRUE(AllFinite(Frame)) << "vertex " << Vertex;
            for (int32_t Axis = 0; Axis < 3; ++Axis)
            {
                EXPECT_EQ(Frame.Tangent[Axis], 0.0f);
                EXPECT_EQ(Frame.Binormal[Axis], 0.0f);
                // The cross vector falls back to the normal instead of being computed from the
                // zero tangents.
                EXPECT_EQ(Frame.TangentBinormalCross[Axis], Up[Axis]);
            }
        }
    }
}

TEST(MeshBuilderTangents, UnitFramesOnATexturedCube)
{
    // Each face mapped with its own unit square: every frame comes out orthonormal.
    const Format F = TangentFormat();
    MeshBuilder* Builder = BeginMesh(8, 12, 1, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    PushPositions(Builder, CubePositions);
    const std::array<float, 2> Square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Face& Face : CubeFaces)
    {
        const auto& C = Face.Corners;
        AddCorners(Builder, {{{C[0], Face.Normal, Square[0]}, {C[1], Face.Normal, Square[1]}, {C[2], Face.Normal, Square[2]}}},
                   0, true);
        AddCorners(Builder, {{{C[0], Face.Normal, Square[0]}, {C[2], Face.Normal, Square[2]}, {C[3], Face.Normal, Square[3]}}},
                   0, true);
    }
    GenerateTangentFrames(Builder);
    const Built Cube = End(Builder, 8);
    // The same 24 as with face normals alone. The two triangles of a face agree in normal and
    // texture coordinates at the ends of their diagonal, and in handedness too, so neither the
    // coordinates nor the tangent pass add a split.
    ASSERT_EQ(Cube.VertexCount(), 24);
    for (int32_t Vertex = 0; Vertex < 24; ++Vertex)
    {
        const TangentFrameVertex V = Cube.Frame(Vertex);
        const auto Dot = [](const float* A, const float* B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; };
        EXPECT_NEAR(Dot(V.Tangent, V.Tangent), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(V.Binormal, V.Binormal), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(V.Tangent, V.Binormal), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(V.Tangent, V.Normal), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(V.TangentBinormalCross, V.Normal), 1.0f, 1e-5f);
    }
}

// Random meshes whose corner values come from sets spaced wider than the weld tolerance (or
// quantised by the format), so two corners share a vertex exactly when the format stores the
// same values for them.
TEST(MeshBuilderRandom, EveryCornerIsReproducedByItsVertex)
{
    const Format F = MakeFormat({{Real32Member, "Position", 3},
                                 {Real32Member, "Normal", 3},
                                 {NormalUInt8Member, "DiffuseColor0", 3},
                                 {Real32Member, "TextureCoordinates0", 2}});
    const uint32_t NormalAt = F.OffsetOf("Normal");
    const uint32_t ColorAt = F.OffsetOf("DiffuseColor0");
    const uint32_t UvAt = F.OffsetOf("TextureCoordinates0");
    for (const uint32_t Seed : {1u, 2u, 3u, 4u, 5u})
    {
        // The trace prints the seed, so a failing mesh can be made again.
        SCOPED_TRACE(Seed);
        std::mt19937 Random(Seed);
        // At least one position and one material are needed, because both counts serve as divisors
        // below. The triangle count may be zero, which covers the mesh without triangles.
        const int32_t PositionCount = 1 + int32_t(Random() % 40);
        const int32_t TriangleCount = int32_t(Random() % 120);
        const int32_t MaterialCount = 1 + int32_t(Random() % 4);
        MeshBuilder* Builder = BeginMesh(PositionCount, TriangleCount, MaterialCount, 0, F.Get());
        ASSERT_NE(Builder, nullptr);
        std::vector<std::array<float, 3>> Positions;
        for (int32_t P = 0; P < PositionCount; ++P)
        {
            // The third coordinate is the position's own number, so no two positions are alike and
            // a corner given the wrong position shows up in the comparison.
            Positions.push_back({float(Random() % 1000) / 7.0f, float(Random() % 1000) / 3.0f, float(P)});
        }
        PushPositions(Builder, Positions);

        struct Input
        {
            int32_t Position;
            std::array<float, 3> Normal;
            std::array<float, 3> Color;
            std::array<float, 2> Uv;
        };
        std::vector<std::array<Input, 3>> Triangles;
        std::vector<int32_t> Materials;
        for (int32_t T = 0; T < TriangleCount; ++T)
        {
            std::array<Input, 3> Corners;
            for (int32_t C = 0; C < 3; ++C)
            {
                Input& In = Corners[C];
                // The same position can be drawn for two or three corners of one triangle, so
                // triangles with repeated positions are covered as well.
                In.Position = int32_t(Random() % uint32_t(PositionCount));
                const float Axis = float(Random() % 3) * 0.5f;
                In.Normal = {Axis, 1.0f - Axis, 0.25f * float(Random() % 2)};
                // The extra 0.001 is 0.255 of a byte step, too little to change the stored byte:
                // 1/3 gives 85 and 1/3 + 0.001 gives 85.255, again 85. Such corners differ as
                // input but must share a vertex.
                const float Grey = float(Random() % 4) / 3.0f + float(Random() % 2) * 0.001f;
                In.Color = {Grey, 0.5f, 1.0f - Grey};
                In.Uv = {0.125f * float(Random() % 3), 0.5f};
                SetCornerPosition(Builder, C, In.Position);
                SetCornerNormal(Builder, C, In.Normal[0], In.Normal[1], In.Normal[2]);
                const float Color[4] = {In.Color[0], In.Color[1], In.Color[2], 0.75f};
                // The format stores two floats for this channel, so the 9.0 values must not reach
                // the vertex, just as the fourth colour element must not.
                const float Uv[4] = {In.Uv[0], In.Uv[1], 9.0f, 9.0f};
                SetCornerChannel(Builder, C, 0, Color);
                SetCornerChannel(Builder, C, 1, Uv);
            }
            Materials.push_back(int32_t(Random() % uint32_t(MaterialCount)));
            SetMaterial(Builder, Materials.back());
            AddTriangle(Builder);
            Triangles.push_back(Corners);
        }
        const Built Mesh = End(Builder, PositionCount);

        // The output order: materials ascending, each material's triangles newest first.
        std::vector<int32_t> Order;
        for (int32_t M = 0; M < MaterialCount; ++M)
        {
            // Going down from the last triangle gives newest first within each material.
            for (int32_t T = TriangleCount - 1; T >= 0; --T)
            {
                if (Materials[T] == M)
                {
                    Order.push_back(T);
                }
            }
        }
        ASSERT_EQ(Mesh.TriangleCount(), TriangleCount);
        // What the format stores for a corner: its floats as given, and each colour element
        // times 255 rounded to the nearest integer.
        using Stored = std::tuple<int32_t, std::array<float, 3>, std::array<uint8_t, 3>, std::array<float, 2>>;
        std::set<Stored> Distinct;
        std::set<int32_t> UsedPositions;
        for (int32_t Out = 0; Out < TriangleCount; ++Out)
        {
            for (int32_t C = 0; C < 3; ++C)
            {
                // Out counts output triangles, while the inputs were saved in the order they were
                // added; Order leads from one to the other.
                const Input& In = Triangles[Order[Out]][C];
                const int32_t Vertex = Mesh.Index(Out, C);
                ASSERT_GE(Vertex, 0);
                ASSERT_LT(Vertex, Mesh.VertexCount());
                EXPECT_EQ(Mesh.PositionOf(Vertex), In.Position);
                const uint8_t* V = Mesh.Vertex(Vertex);
                std::array<float, 3> Position;
                std::array<float, 3> Normal;
                std::array<uint8_t, 3> Color;
                std::array<float, 2> Uv;
                std::memcpy(Position.data(), V, sizeof(Position));
                std::memcpy(Normal.data(), V + NormalAt, sizeof(Normal));
                std::memcpy(Color.data(), V + ColorAt, sizeof(Color));
                std::memcpy(Uv.data(), V + UvAt, sizeof(Uv));
                const std::array<uint8_t, 3> ExpectedColor = {uint8_t(std::nearbyint(In.Color[0] * 255.0f)),
                                                              uint8_t(std::nearbyint(In.Color[1] * 255.0f)),
                                                              uint8_t(std::nearbyint(In.Color[2] * 255.0f))};
                EXPECT_EQ(Position, Positions[In.Position]);
                EXPECT_EQ(Normal, In.Normal);
                EXPECT_EQ(Color, ExpectedColor);
                EXPECT_EQ(Uv, In.Uv);
                // The colour goes in as the expected bytes and not as the input floats, since
                // corners that differ only below the byte step count as one vertex.
                Distinct.insert({In.Position, In.Normal, ExpectedColor, In.Uv});
                UsedPositions.insert(In.Position);
            }
        }
        // A vertex for every distinct stored corner, and one for every position no corner used.
        EXPECT_EQ(Mesh.VertexCount(), int32_t(Distinct.size() + (PositionCount - UsedPositions.size())));
    }
}

TEST(MeshBuilderLimits, CallsBeyondTheAnnouncedCountsAreRefused)
{
    const Format F = SkinnedFormat(2);
    // The capture must exist before the first refused call, as the number of messages is checked
    // at the end.
    zvntest::LogCapture Log;
    MeshBuilder* Builder = BeginMesh(3, 1, 1, 2, F.Get());
    ASSERT_NE(Builder, nullptr);
    const std::array<float, 3> Up = {0, 0, 1};
    PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}); // one too many
    AddWeight(Builder, 2, 1.0f);                                        // no such bone
    AddWeight(Builder, -1, 1.0f);
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {3, Up, {}}}}); // position outside
    AddCorners(Builder, {{{0, Up, {}}, {-1, Up, {}}, {2, Up, {}}}});
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {2, Up, {}}}}, 1); // material outside
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {2, Up, {}}}}, -1);
    const float Values[4] = {1, 2, 3, 4};
    SetCornerChannel(Builder, 0, 0, Values); // the format has no channels
    SetCornerNormal(Builder, 3, 1, 1, 1);    // no such corner
    // The refused triangles above must not have used up the single triangle announced. This one
    // still fits, and its corners take the vertices of the three positions, so the mesh ends with
    // one triangle and three vertices.
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {2, Up, {}}}});  // accepted
    AddCorners(Builder, {{{0, Up, {}}, {1, Up, {}}, {2, Up, {}}}});  // beyond the capacity
    // One for the extra position, two for the weights, two for the position numbers, two for the
    // materials, one for the channel, one for the corner and one for the last triangle. Each
    // mistake is logged exactly once.
    EXPECT_EQ(Log.Messages.size(), 10u);
    for (const zvntest::LoggedMessage& Message : Log.Messages)
    {
        EXPECT_EQ(Message.Type, ErrorLogMessage) << Message.Text;
    }
    const Built Mesh = End(Builder, 3);
    EXPECT_EQ(Mesh.TriangleCount(), 1);
    EXPECT_EQ(Mesh.VertexCount(), 3);
    ASSERT_EQ(Mesh.Topology->Groups.Count, 1);
    EXPECT_EQ(Mesh.Topology->Groups.Items[0].MaterialIndex, 0);
}

TEST(MeshBuilderLimits, BeginMeshRefusesWhatItCannotHold)
{
    zvntest::LogCapture Log;
    // The format stores only pointers to the names, so they need storage that stays in place. The
    // longest, "TextureCoordinates256", takes 22 bytes with its terminator.
    static char Names[257][24];
    for (int32_t Channel = 0; Channel < 257; ++Channel)
    {
        std::snprintf(Names[Channel], sizeof(Names[Channel]), "TextureCoordinates%d", Channel);
    }
    Format TooManyChannels;
    TooManyChannels.Members.push_back({Real32Member, "Position", nullptr, nullptr, 3, 0});
    for (int32_t Channel = 0; Channel < 257; ++Channel)
    {
        TooManyChannels.Members.push_back({Real32Member, Names[Channel], nullptr, nullptr, 2, 0});
    }
    TooManyChannels.Members.push_back({EndMember, nullptr, nullptr, nullptr, 0, 0});
    SetPackedNativeOffsets(TooManyChannels.Members.data());
    const Format Plain = PositionNormalFormat();

    struct Case
    {
        const char* Name;
        int32_t Positions, Triangles, Materials, Bones;
        const MemberDefinition* VertexFormat;
    };
    // Each triangle can add up to three vertices, so one position and INT32_MAX triangles could
    // need 6442450942, more than 32 bits can count. In the last row the count does fit, but
    // 1073741823 positions of 24 bytes each come to about 24 GiB.
    const Case Cases[] = {
        {"negative positions", -1, 1, 1, 0, Plain.Get()},
        {"negative triangles", 3, -1, 1, 0, Plain.Get()},
        {"negative materials", 3, 1, -1, 0, Plain.Get()},
        {"negative bones", 3, 1, 1, -1, Plain.Get()},
        {"no format", 3, 1, 1, 0, nullptr},
        {"257 channels", 3, 1, 1, 0, TooManyChannels.Get()},
        {"more vertices than 32 bits count", 1, INT32_MAX, 1, 0, Plain.Get()},
        {"more memory than one block holds", INT32_MAX / 2, 0, 1, 0, Plain.Get()},
    };
    for (const Case& Row : Cases)
    {
        SCOPED_TRACE(Row.Name);
        // Cleared for each row, so that every refusal has to log a message of its own.
        Log.Messages.clear();
        EXPECT_EQ(BeginMesh(Row.Positions, Row.Triangles, Row.Materials, Row.Bones, Row.VertexFormat), nullptr);
        EXPECT_FALSE(Log.Messages.empty());
    }
}

TEST(MeshBuilderLimits, BeginMeshFailsCleanlyAtTheMemoryLimit)
{
    const Format F = PositionNormalFormat();
    // The limit is 1 MiB, while 100000 positions of 24 bytes need 2.4 million bytes on their own.
    // The context is declared before its scope and is therefore destroyed after it.
    ConversionContext Context(1u << 20);
    ContextScope Scope(&Context);
    zvntest::LogCapture Log;
    EXPECT_EQ(BeginMesh(100000, 100000, 1, 0, F.Get()), nullptr);
    EXPECT_TRUE(Context.Budget->LimitReached.load());
    // A mesh that fits still begins under the same limit.
    MeshBuilder* Small = BeginMesh(3, 1, 1, 0, F.Get());
    // A limit that was reached once must not block later, smaller meshes.
    ASSERT_NE(Small, nullptr);
    // No result is wanted here, so the builder is finished with null for both blocks.
    EndMeshInPlace(Small, nullptr, nullptr, nullptr, nullptr);
}

TEST(MeshBuilderLimits, EveryOperationAcceptsANullBuilder)
{
    const float Values[4] = {};
    SetPosition(nullptr, 1, 2, 3);
    AddWeight(nullptr, 0, 1);
    PushVertex(nullptr);
    SetCornerPosition(nullptr, 0, 0);
    SetCornerNormal(nullptr, 0, 0, 0, 1);
    SetCornerChannel(nullptr, 0, 0, Values);
    SetMaterial(nullptr, 0);
    AddTriangle(nullptr);
    GenerateTangentFrames(nullptr);
    EXPECT_EQ(GetMeshBuilderVertexCount(nullptr), 0);
    EXPECT_EQ(GetMeshBuilderVertexRing(nullptr), nullptr);
    EXPECT_EQ(GetMeshBuilderVertexTriangle(nullptr), nullptr);
    EXPECT_EQ(GetMeshBuilderVertices(nullptr), nullptr);
    EXPECT_EQ(GetResultingVertexDataSize(nullptr), 0u);
    EXPECT_EQ(GetResultingTopologySize(nullptr), 0u);
    // The pointers start with a dummy value that is not null and is never followed. Only a call
    // that really writes null to them can pass the checks below.
    vertex_data* Data = reinterpret_cast<vertex_data*>(1);
    tri_topology* Topology = reinterpret_cast<tri_topology*>(1);
    EndMeshInPlace(nullptr, nullptr, &Data, nullptr, &Topology);
    EXPECT_EQ(Data, nullptr);
    EXPECT_EQ(Topology, nullptr);
}

TEST(MeshBuilderResult, VertexDataOwnsItsFormatAndMatchesTheAccessors)
{
    Format F = TexturedFormat();
    MeshBuilder* Builder = BeginMesh(3, 1, 1, 0, F.Get());
    ASSERT_NE(Builder, nullptr);
    PushPositions(Builder, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddCorners(Builder, {{{0, {0, 0, 1}, {0, 0}}, {1, {0, 0, 1}, {1, 0}}, {2, {0, 0, 1}, {0, 1}}}}, 0, true);
    // Copies the vertex bytes while the builder still exists, 3 x 32 = 96 of them, to compare with
    // the finished mesh.
    std::vector<uint8_t> Before(static_cast<const uint8_t*>(GetMeshBuilderVertices(Builder)),
                                static_cast<const uint8_t*>(GetMeshBuilderVertices(Builder)) + 3 * F.Size());
    const Built Mesh = End(Builder, 3);
    // The copy of the format stands alone: the caller's format may go away.
    F.Members.assign(F.Members.size(), MemberDefinition{});
    const MemberDefinition* Copy = Mesh.Data->Vertices.Type;
    // The count leaves out the closing EndMember entry: the array has four entries and three
    // members.
    ASSERT_EQ(MemberCount(Copy), 3u);
    EXPECT_STREQ(Copy[2].Name, "TextureCoordinates0");
    EXPECT_EQ(ObjectSize(Copy), 32u);
    EXPECT_EQ(std::vector<uint8_t>(Mesh.Vertex(0), Mesh.Vertex(0) + 3 * 32), Before);
    // Parts of the result that the builder does not fill must be empty and not undefined; the
    // indices are in the 32-bit list, so the 16-bit one has no entries.
    EXPECT_EQ(Mesh.Data->VertexAnnotationSets.Count, 0);
    EXPECT_EQ(Mesh.Topology->Indices16.Count, 0);
    EXPECT_EQ(Mesh.Topology->BonesForTriangle.Count, 0);
    EXPECT_EQ(Mesh.Frame(1).Position[0], 1.0f);
}

} // namespace
