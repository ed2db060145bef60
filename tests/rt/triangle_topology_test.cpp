// Index width conversion (also in place) and the reversal of triangle winding with the
// side-neighbour map.

#include "rt/zarvel_triangle_topology.h"

#include "support/log_capture.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Packs each value little-endian into Width bytes and keeps only its low bits when it is wider.
// Width must be 1, 2 or 4: any other value takes the four-byte branch, while the buffer is sized
// by Width.
std::vector<uint8_t> Encode(const std::vector<uint32_t>& Indices, int32_t Width)
{
    std::vector<uint8_t> Bytes(Indices.size() * static_cast<size_t>(Width));
    for (size_t Index = 0; Index < Indices.size(); ++Index)
    {
        uint8_t* At = Bytes.data() + Index * static_cast<size_t>(Width);
        if (Width == 1)
            At[0] = static_cast<uint8_t>(Indices[Index]);
        else if (Width == 2)
            WriteUInt16LE(At, static_cast<uint16_t>(Indices[Index]));
        else
            WriteUInt32LE(At, Indices[Index]);
    }
    return Bytes;
}

// The inverse of Encode. Every element is widened to 32 bits without sign, so a stored byte 0xff
// reads back as 255. Count is in elements, not bytes.
std::vector<uint32_t> Decode(const uint8_t* Bytes, size_t Count, int32_t Width)
{
    std::vector<uint32_t> Indices;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        const uint8_t* At = Bytes + Index * static_cast<size_t>(Width);
        Indices.push_back(Width == 1 ? At[0] : Width == 2 ? ReadUInt16LE(At) : ReadUInt32LE(At));
    }
    return Indices;
}

// Expected is held as 32-bit values whatever To is, so it can be compared directly with what
// Decode returns. Each Source value must fit From, or Encode would cut it before the conversion
// under test.
struct WidthCase
{
    int32_t From;
    int32_t To;
    std::vector<uint32_t> Source;
    std::vector<uint32_t> Expected;
};

// Shared by the separate-buffer and in-place tests. Narrowing keeps the low bits: 70000 - 65536 =
// 4464, and 258 = 0x102 leaves 2.
const WidthCase WidthCases[] = {
    {4, 2, {70000, 1, 65535}, {4464, 1, 65535}}, // the low 16 bits; the caller checks the range
    {4, 1, {258, 7, 255}, {2, 7, 255}},
    {2, 1, {0x1234, 0x00ff}, {0x34, 0xff}},
    {2, 4, {65535, 0, 12}, {65535, 0, 12}}, // widened with zeros, never sign-extended
    {1, 4, {200, 1, 0, 255}, {200, 1, 0, 255}},
    {1, 2, {128, 3}, {128, 3}},
    {4, 4, {70000, 5}, {70000, 5}},
};

TEST(ConvertIndices, BetweenSeparateBuffers)
{
    for (const WidthCase& Case : WidthCases)
    {
        const std::vector<uint8_t> From = Encode(Case.Source, Case.From);
        // The 0xcd fill makes an element that was never written differ from the expected values,
        // where a zero fill could pass for a result.
        std::vector<uint8_t> To(Case.Source.size() * static_cast<size_t>(Case.To), 0xcd);
        ConvertIndices(static_cast<int32_t>(Case.Source.size()), Case.From, From.data(), Case.To, To.data());
        EXPECT_EQ(Decode(To.data(), Case.Source.size(), Case.To), Case.Expected)
            << Case.From << " to " << Case.To << " bytes";
    }
}

// Input and output share one address, so the direction of the walk matters. In the {1, 4} case,
// writing the first element front to back would cover all four source bytes before three of them
// were read; narrowing has the opposite hazard.
TEST(ConvertIndices, InPlace)
{
    for (const WidthCase& Case : WidthCases)
    {
        const size_t Count = Case.Source.size();
        // The buffer must hold the wider of the two forms. Four elements from 1 to 4 bytes need 16
        // bytes, of which the source fills the first four.
        const int32_t Widest = Case.From > Case.To ? Case.From : Case.To;
        std::vector<uint8_t> Buffer(Count * static_cast<size_t>(Widest), 0xcd);
        const std::vector<uint8_t> Source = Encode(Case.Source, Case.From);
        std::copy(Source.begin(), Source.end(), Buffer.begin());
        ConvertIndices(static_cast<int32_t>(Count), Case.From, Buffer.data(), Case.To, Buffer.data());
        EXPECT_EQ(Decode(Buffer.data(), Count, Case.To), Case.Expected) << Case.From << " to " << Case.To << " bytes";
    }
}

// Each case has one bad width and one legal one, so exactly one error is expected and its text
// must name the right parameter and value.
TEST(ConvertIndices, IllegalWidthsCopyNothing)
{
    const struct
    {
        int32_t From;
        int32_t To;
        std::string Message;
    } Cases[] = {
        {3, 2, "Illegal value for FromBytesPerIndex (3)"},
        {0, 4, "Illegal value for FromBytesPerIndex (0)"},
        {4, 8, "Illegal value for ToBytesPerIndex (8)"},
        {2, -1, "Illegal value for ToBytesPerIndex (-1)"},
    };
    for (const auto& Case : Cases)
    {
        const std::vector<uint8_t> From(32, 0x11);
        std::vector<uint8_t> To(32, 0xcd);
        zvntest::LogCapture Log;
        ConvertIndices(2, Case.From, From.data(), Case.To, To.data());
        ASSERT_EQ(Log.Messages.size(), 1u) << Case.Message;
        EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
        EXPECT_NE(Log.Messages[0].Text.find(Case.Message), std::string::npos) << Log.Messages[0].Text;
        // The fill must survive whole: a refused width may not leave even a partial result.
        EXPECT_EQ(To, std::vector<uint8_t>(32, 0xcd));
    }
}

// Two triangles sharing the edge 1-2: (0, 1, 2) and (2, 1, 3). Triangle 0's side 1 (corners
// 1-2) and triangle 1's side 0 (corners 2-1) are neighbours; every other side is alone and
// its own neighbour.
struct TwoTriangles
{
    std::vector<int32_t> Indices = {0, 1, 2, 2, 1, 3};
    std::vector<int16_t> Indices16 = {0, 1, 2, 2, 1, 3};
    // The position in the map is 3 * triangle + side, but the stored value is 4 * triangle + side.
    // Entry 1 therefore holds 4 (triangle 1, side 0) and entry 3 holds 1 (triangle 0, side 1).
    std::vector<int32_t> Sides = {0, 4, 2, 1, 5, 6};
    tri_topology Topology = {};

    // Topology points into this object's own vectors, with counts in elements, so an inversion
    // shows up in them directly. A copied TwoTriangles would still point at the vectors of the
    // object it came from.
    TwoTriangles()
    {
        Topology.Indices = {static_cast<int32_t>(Indices.size()), Indices.data()};
        Topology.Indices16 = {static_cast<int32_t>(Indices16.size()), Indices16.data()};
        Topology.SideToNeighborMap = {static_cast<int32_t>(Sides.size()), Sides.data()};
    }
};

TEST(InvertTriTopologyWinding, ReversesTrianglesAndRenamesSides)
{
    TwoTriangles Mesh;
    InvertTriTopologyWinding(Mesh.Topology);
    EXPECT_EQ(Mesh.Indices, (std::vector<int32_t>{2, 1, 0, 3, 1, 2}));
    EXPECT_EQ(Mesh.Indices16, (std::vector<int16_t>{2, 1, 0, 3, 1, 2}));
    // Now triangle 0 is (2, 1, 0) with the shared edge 2-1 as side 0, and triangle 1 is
    // (3, 1, 2) with it as side 1 (corners 1-2).
    EXPECT_EQ(Mesh.Sides, (std::vector<int32_t>{5, 1, 2, 4, 0, 6}));
}

// Swapping corners 0 and 2 undoes itself, and so does the exchange of sides 0 and 1 that follows
// from it. Original has vectors of its own, so it stays a valid reference.
TEST(InvertTriTopologyWinding, TwiceRestoresEverything)
{
    TwoTriangles Mesh;
    const TwoTriangles Original;
    InvertTriTopologyWinding(Mesh.Topology);
    InvertTriTopologyWinding(Mesh.Topology);
    EXPECT_EQ(Mesh.Indices, Original.Indices);
    EXPECT_EQ(Mesh.Indices16, Original.Indices16);
    EXPECT_EQ(Mesh.Sides, Original.Sides);
}

// Only whole groups of three are reversed: two indices hold none, and of four the last one, 7,
// keeps its place. The other two arrays stay empty, so the call must also cope with a topology
// that has only Indices.
TEST(InvertTriTopologyWinding, IncompleteTrianglesStay)
{
    std::vector<int32_t> Short = {4, 5};
    std::vector<int32_t> Longer = {0, 1, 2, 7};
    tri_topology Topology = {};
    Topology.Indices = {static_cast<int32_t>(Short.size()), Short.data()};
    InvertTriTopologyWinding(Topology);
    EXPECT_EQ(Short, (std::vector<int32_t>{4, 5}));

    Topology.Indices = {static_cast<int32_t>(Longer.size()), Longer.data()};
    InvertTriTopologyWinding(Topology);
    EXPECT_EQ(Longer, (std::vector<int32_t>{2, 1, 0, 7}));
}

} // namespace
