// Times the mesh builder on a 1,000,000-triangle mesh: a rolling height field of 1000 x 500
// quads (501,501 positions) with smooth normals, four bone weights per position out of five
// bones that touch it, texture coordinates with a seam every 100 columns and the right half
// mirrored (so the tangent pass splits the middle column by handedness), and tangent frames.
//
//   bench_mesh_builder [COLUMNS ROWS] [REPEATS]     (default 1000 500, 3 repeats)
//
// Reports per run the time of each stage (positions, triangles with the welding, tangent
// frames, the end with the side-neighbour map), the vertex counts, the conversion context's
// peak memory (every block the builder and its results take is charged to it), and a digest
// of the output, so that a change to what the builder makes shows up beside its timing.
//
// Where meshoptimizer is installed (scripts/install-bench-deps), it also times
// meshopt_generateVertexRemap on the same corner stream (position, normal, texture
// coordinates of every corner, unindexed) and reports the ratio of the builder's triangle
// stage to it. The two do not do the same work: the builder welds within a tolerance, through
// the generic conversion of the vertex format, and also builds rings and material lists;
// the remap hashes exact bytes. The ratio says what the generality costs.

#include "rt/zarvel_context.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_mesh_builder.h"
#include "rt/zarvel_record_types.h"

#if ZVN2ZV2_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using namespace zarvel;
using Clock = std::chrono::steady_clock;

constexpr int32_t BoneCount = 16;
constexpr int32_t SeamColumns = 100;

double Seconds(Clock::time_point Start, Clock::time_point End)
{
    return std::chrono::duration<double>(End - Start).count();
}

struct CornerInput
{
    int32_t Position;
    float Normal[3];
    float Uv[2];
};

struct Grid
{
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::vector<float> Positions; // three per position
    std::vector<float> Normals;   // three per position
    std::vector<CornerInput> Corners; // three per triangle
    int32_t PositionCount() const { return (Columns + 1) * (Rows + 1); }
    int32_t TriangleCount() const { return 2 * Columns * Rows; }
};

float Height(float X, float Y)
{
    return 0.05f * std::sin(0.07f * X) * std::cos(0.05f * Y);
}

Grid MakeGrid(int32_t Columns, int32_t Rows)
{
    Grid G;
    G.Columns = Columns;
    G.Rows = Rows;
    for (int32_t Y = 0; Y <= Rows; ++Y)
    {
        for (int32_t X = 0; X <= Columns; ++X)
        {
            const float Fx = float(X);
            const float Fy = float(Y);
            G.Positions.insert(G.Positions.end(), {Fx, Fy, Height(Fx, Fy)});
            // The analytic normal of the height field.
            const float Dx = 0.05f * 0.07f * std::cos(0.07f * Fx) * std::cos(0.05f * Fy);
            const float Dy = -0.05f * 0.05f * std::sin(0.07f * Fx) * std::sin(0.05f * Fy);
            const float Length = std::sqrt(Dx * Dx + Dy * Dy + 1.0f);
            G.Normals.insert(G.Normals.end(), {-Dx / Length, -Dy / Length, 1.0f / Length});
        }
    }
    const auto Corner = [&](int32_t QuadColumn, int32_t X, int32_t Y) {
        const int32_t Position = Y * (Columns + 1) + X;
        // Each band of SeamColumns quads has its own u from 0 to 1; the right half of the grid
        // runs u backwards.
        const int32_t BandStart = QuadColumn / SeamColumns * SeamColumns;
        float U = float(X - BandStart) / float(SeamColumns);
        if (QuadColumn >= Columns / 2)
        {
            U = 1.0f - U;
        }
        CornerInput In = {Position, {}, {U, float(Y) / float(Rows)}};
        for (int32_t Axis = 0; Axis < 3; ++Axis)
        {
            In.Normal[Axis] = G.Normals[3 * size_t(Position) + size_t(Axis)];
        }
        return In;
    };
    G.Corners.reserve(3 * size_t(G.TriangleCount()));
    for (int32_t Y = 0; Y < Rows; ++Y)
    {
        for (int32_t X = 0; X < Columns; ++X)
        {
            G.Corners.push_back(Corner(X, X, Y));
            G.Corners.push_back(Corner(X, X + 1, Y));
            G.Corners.push_back(Corner(X, X + 1, Y + 1));
            G.Corners.push_back(Corner(X, X, Y));
            G.Corners.push_back(Corner(X, X + 1, Y + 1));
            G.Corners.push_back(Corner(X, X, Y + 1));
        }
    }
    return G;
}

// The format the mesh export makes for a skinned mesh with four bones per vertex, tangent,
// binormal and cross vectors, and one texture channel of two coordinates.
std::vector<MemberDefinition> MakeFormat()
{
    std::vector<MemberDefinition> Format = {
        {Real32Member, "Position", nullptr, nullptr, 3, 0},
        {NormalUInt8Member, "BoneWeights", nullptr, nullptr, 4, 0},
        {UInt8Member, "BoneIndices", nullptr, nullptr, 4, 0},
        {Real32Member, "Normal", nullptr, nullptr, 3, 0},
        {Real32Member, "Tangent", nullptr, nullptr, 3, 0},
        {Real32Member, "Binormal", nullptr, nullptr, 3, 0},
        {Real32Member, "TangentBinormalCross", nullptr, nullptr, 3, 0},
        {Real32Member, "TextureCoordinates0", nullptr, nullptr, 2, 0},
        {EndMember, nullptr, nullptr, nullptr, 0, 0},
    };
    SetPackedNativeOffsets(Format.data());
    return Format;
}

struct Run
{
    double Positions, Triangles, Tangents, End;
    int32_t WeldedVertices, FinalVertices;
    uint64_t PeakBytes;
    uint64_t Digest; // of the vertices and index and map arrays: a change of output shows
    bool Ok;
};

// FNV-1a over Size bytes, continuing from Hash.
uint64_t Digest(uint64_t Hash, const void* Bytes, size_t Size)
{
    const uint8_t* At = static_cast<const uint8_t*>(Bytes);
    for (size_t Index = 0; Index < Size; ++Index)
    {
        Hash = (Hash ^ At[Index]) * 1099511628211ull;
    }
    return Hash;
}

uint64_t DigestOf(const vertex_data& Data, const tri_topology& Topology)
{
    uint64_t Hash = 14695981039346656037ull;
    Hash = Digest(Hash, Data.Vertices.Items, size_t(Data.Vertices.Count) * ObjectSize(Data.Vertices.Type));
    Hash = Digest(Hash, Topology.Groups.Items, size_t(Topology.Groups.Count) * sizeof(tri_material_group));
    for (const ArrayReference<int32_t>* Array : {&Topology.Indices, &Topology.VertexToVertexMap,
                                                 &Topology.VertexToTriangleMap, &Topology.SideToNeighborMap})
    {
        Hash = Digest(Hash, Array->Items, size_t(Array->Count) * sizeof(int32_t));
    }
    return Hash;
}

Run BuildOnce(const Grid& G, const MemberDefinition* Format)
{
    Run Result = {};
    ConversionContext Conversion;
    ContextScope Scope(&Conversion);
    const Clock::time_point Start = Clock::now();
    MeshBuilder* Builder = BeginMesh(G.PositionCount(), G.TriangleCount(), 1, BoneCount, Format);
    if (Builder == nullptr)
    {
        return Result;
    }
    for (int32_t Position = 0; Position < G.PositionCount(); ++Position)
    {
        const float* P = &G.Positions[3 * size_t(Position)];
        SetPosition(Builder, P[0], P[1], P[2]);
        // Five bones along x touch every position; the builder keeps the heaviest four.
        const float Along = P[0] / float(G.Columns) * float(BoneCount - 5);
        const int32_t First = int32_t(Along);
        for (int32_t Bone = First; Bone < First + 5; ++Bone)
        {
            const float Distance = Along + 2.0f - float(Bone);
            AddWeight(Builder, Bone, 1.0f / (1.0f + Distance * Distance));
        }
        PushVertex(Builder);
    }
    const Clock::time_point Pushed = Clock::now();
    for (int32_t Triangle = 0; Triangle < G.TriangleCount(); ++Triangle)
    {
        for (int32_t Corner = 0; Corner < 3; ++Corner)
        {
            const CornerInput& In = G.Corners[3 * size_t(Triangle) + size_t(Corner)];
            SetCornerPosition(Builder, Corner, In.Position);
            SetCornerNormal(Builder, Corner, In.Normal[0], In.Normal[1], In.Normal[2]);
            const float Uv[4] = {In.Uv[0], In.Uv[1], 0.0f, 0.0f};
            SetCornerChannel(Builder, Corner, 0, Uv);
        }
        SetMaterial(Builder, 0);
        AddTriangle(Builder);
    }
    Result.WeldedVertices = GetMeshBuilderVertexCount(Builder);
    const Clock::time_point Added = Clock::now();
    GenerateTangentFrames(Builder);
    Result.FinalVertices = GetMeshBuilderVertexCount(Builder);
    const Clock::time_point Framed = Clock::now();
    const uint32_t DataSize = GetResultingVertexDataSize(Builder);
    const uint32_t TopologySize = GetResultingTopologySize(Builder);
    // The results live where the mesh export puts them: memory through the hooks.
    void* DataMemory = AllocateCallback(__FILE__, __LINE__, DefaultAlignment, DataSize);
    void* TopologyMemory = AllocateCallback(__FILE__, __LINE__, DefaultAlignment, TopologySize);
    vertex_data* Data = nullptr;
    tri_topology* Topology = nullptr;
    EndMeshInPlace(Builder, DataMemory, &Data, TopologyMemory, &Topology);
    const Clock::time_point Ended = Clock::now();
    Result.Ok = Data != nullptr && Topology != nullptr && Topology->Indices.Count == 3 * G.TriangleCount();
    Result.Digest = Result.Ok ? DigestOf(*Data, *Topology) : 0;
    DeallocateCallback(__FILE__, __LINE__, DataMemory);
    DeallocateCallback(__FILE__, __LINE__, TopologyMemory);
    Result.Positions = Seconds(Start, Pushed);
    Result.Triangles = Seconds(Pushed, Added);
    Result.Tangents = Seconds(Added, Framed);
    Result.End = Seconds(Framed, Ended);
    Result.PeakBytes = Conversion.Budget->Peak.load();
    return Result;
}

#if ZVN2ZV2_HAVE_MESHOPTIMIZER
struct StreamVertex
{
    float Position[3];
    float Normal[3];
    float Uv[2];
};

// Seconds of one remap of the whole corner stream, and the unique vertices it found.
double RemapOnce(const std::vector<StreamVertex>& Stream, std::vector<unsigned int>& Remap, size_t& Unique)
{
    const Clock::time_point Start = Clock::now();
    Unique = meshopt_generateVertexRemap(Remap.data(), nullptr, Stream.size(), Stream.data(), Stream.size(),
                                         sizeof(StreamVertex));
    return Seconds(Start, Clock::now());
}
#endif

} // namespace

int main(int argc, char** argv)
{
    int32_t Columns = 1000;
    int32_t Rows = 500;
    int32_t Repeats = 3;
    if (argc >= 3)
    {
        Columns = std::atoi(argv[1]);
        Rows = std::atoi(argv[2]);
    }
    if (argc == 2 || argc >= 4)
    {
        Repeats = std::atoi(argv[argc == 2 ? 1 : 3]);
    }
    if (Columns < 2 || Rows < 1 || Repeats < 1)
    {
        std::fprintf(stderr, "usage: bench_mesh_builder [COLUMNS ROWS] [REPEATS]\n");
        return 2;
    }
    const Grid G = MakeGrid(Columns, Rows);
    const std::vector<MemberDefinition> Format = MakeFormat();
    std::printf("mesh: %d x %d quads, %d positions, %d triangles, vertex %u bytes\n", Columns, Rows,
                G.PositionCount(), G.TriangleCount(), ObjectSize(Format.data()));

    double BestTriangles = 0.0;
    double BestTotal = 0.0;
    for (int32_t Repeat = 0; Repeat < Repeats; ++Repeat)
    {
        const Run R = BuildOnce(G, Format.data());
        if (!R.Ok)
        {
            std::printf("run %d: the builder failed\n", Repeat + 1);
            return 1;
        }
        const double Total = R.Positions + R.Triangles + R.Tangents + R.End;
        std::printf("run %d: positions %.3f s, triangles %.3f s, tangents %.3f s, end %.3f s, total %.3f s; "
                    "%d vertices welded, %d after the tangent split; peak %.1f MiB; output digest %016llx\n",
                    Repeat + 1, R.Positions, R.Triangles, R.Tangents, R.End, Total, R.WeldedVertices,
                    R.FinalVertices, R.PeakBytes / 1048576.0, static_cast<unsigned long long>(R.Digest));
        BestTriangles = Repeat == 0 || R.Triangles < BestTriangles ? R.Triangles : BestTriangles;
        BestTotal = Repeat == 0 || Total < BestTotal ? Total : BestTotal;
    }

#if ZVN2ZV2_HAVE_MESHOPTIMIZER
    std::vector<StreamVertex> Stream(G.Corners.size());
    for (size_t Index = 0; Index < G.Corners.size(); ++Index)
    {
        const CornerInput& In = G.Corners[Index];
        const float* P = &G.Positions[3 * size_t(In.Position)];
        Stream[Index] = {{P[0], P[1], P[2]}, {In.Normal[0], In.Normal[1], In.Normal[2]}, {In.Uv[0], In.Uv[1]}};
    }
    std::vector<unsigned int> Remap(Stream.size());
    double BestRemap = 0.0;
    size_t Unique = 0;
    for (int32_t Repeat = 0; Repeat < Repeats; ++Repeat)
    {
        const double Time = RemapOnce(Stream, Remap, Unique);
        BestRemap = Repeat == 0 || Time < BestRemap ? Time : BestRemap;
    }
    std::printf("meshopt_generateVertexRemap: %.3f s for %zu corners, %zu unique vertices\n", BestRemap, Stream.size(),
                Unique);
    std::printf("ratio (best of %d): builder triangle stage / remap %.1fx, whole builder / remap %.1fx\n", Repeats,
                BestTriangles / BestRemap, BestTotal / BestRemap);
#else
    std::printf("meshoptimizer not installed: no comparison (scripts/install-bench-deps installs it)\n");
#endif
    return 0;
}
