// Vertex formats read by member names: bone counts, component extraction, the correction of
// quantised weights and the transform of positions and frames.

#include "rt/zarvel_vertex_data.h"

#include "support/log_capture.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Builds one member of Width elements with the remaining fields null or zero. The norm tests pass
// such a member on its own, whereas a whole format also needs the terminator that Format appends.
MemberDefinition Member(MemberKind Kind, const char* Name, int32_t Width)
{
    return {Kind, Name, nullptr, nullptr, Width, 0};
}

// Formats are handed over as a bare pointer without a count, so this entry is what marks where the
// list stops.
MemberDefinition End()
{
    return {EndMember, nullptr, nullptr, nullptr, 0, 0};
}

// A vertex format as the exporter makes one at run time: packed, its memory its file image.
struct Format
{
    explicit Format(std::vector<MemberDefinition> Members) : Definition(std::move(Members))
    {
        // The terminator goes in first because the offset pass receives only a pointer. Appending
        // can also move the vector's storage, so data() is taken afterwards.
        Definition.push_back(End());
        SetPackedNativeOffsets(Definition.data());
    }
    const MemberDefinition* Type() const { return Definition.data(); }
    // A missing name is recorded as a failure but does not stop the test: the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    uint32_t OffsetOf(const char* Name) const
    {
        uint32_t Offset = 0;
        EXPECT_NE(FindMemberByName(Type(), 0, Name, &Offset), nullptr) << Name;
        return Offset;
    }
    std::vector<MemberDefinition> Definition;
};

// Offset is in bytes and the values follow each other four bytes apart, so one call can fill
// several adjacent float members. The caller must see to it that they fit in Vertex.
void PutFloats(std::vector<uint8_t>& Vertex, uint32_t Offset, std::vector<float> Values)
{
    for (size_t Index = 0; Index < Values.size(); ++Index)
    {
        WriteReal32LE(Vertex.data() + Offset + 4 * Index, Values[Index]);
    }
}

// Offset is in bytes but Count is in floats. Values come back in the order PutFloats stored them.
std::vector<float> GetFloats(const std::vector<uint8_t>& Vertex, uint32_t Offset, size_t Count)
{
    std::vector<float> Values;
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Values.push_back(ReadReal32LE(Vertex.data() + Offset + 4 * Index));
    }
    return Values;
}

// The size check protects the indexing below. On a mismatch it leaves only this helper, and the
// calling test goes on. The tolerance is absolute, not relative to the values.
void ExpectNear(const std::vector<float>& Actual, const std::vector<float>& Expected, float Tolerance = 1e-6f)
{
    ASSERT_EQ(Actual.size(), Expected.size());
    for (size_t Index = 0; Index < Actual.size(); ++Index)
    {
        EXPECT_NEAR(Actual[Index], Expected[Index], Tolerance) << "element " << Index;
    }
}

// The match is on the whole name and its case: "position" and "Positions" both fail. The bone
// count below is looser and accepts "boneweights".
TEST(VertexComponents, SpatialNamesAreExact)
{
    const struct
    {
        const char* Name;
        bool Spatial;
    } Cases[] = {
        {"Position", true},          {"Normal", true},       {"Tangent", true},
        {"Binormal", true},          {"TangentBinormalCross", true},
        {"BoneWeights", true},       {"BoneIndices", true},  {"position", false},
        {"DiffuseColor0", false},    {"TextureCoordinates0", false},
        {"Positions", false},        {"", false},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(IsSpatialComponent(Case.Name), Case.Spatial) << Case.Name;
    }
}

// Of the seven members, four are spatial, which leaves the colour and the two texture coordinate
// sets: 3. A null format counts as having no channels.
TEST(VertexComponents, ChannelsAreTheMembersThatAreNotSpatial)
{
    const Format Vertex({Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3),
                         Member(NormalUInt8Member, "BoneWeights", 4), Member(UInt8Member, "BoneIndices", 4),
                         Member(NormalUInt8Member, "DiffuseColor0", 4), Member(Real32Member, "TextureCoordinates0", 2),
                         Member(Real32Member, "TextureCoordinates1", 2)});
    EXPECT_EQ(VertexChannelCount(Vertex.Type()), 3u);
    EXPECT_EQ(VertexChannelCount(nullptr), 0u);
}

// The width of the weights member decides when there is one, so 3 weights beside 4 indices give 3
// bones. The indices count only when weights are absent, and a format with neither gives 0.
TEST(VertexComponents, BoneCountComesFromTheWeightsThenTheIndices)
{
    const struct
    {
        const char* Label;
        std::vector<MemberDefinition> Members;
        uint32_t Bones;
    } Cases[] = {
        {"indices only", {Member(Real32Member, "Position", 3), Member(UInt8Member, "BoneIndices", 4)}, 4},
        {"weights before indices",
         {Member(NormalUInt8Member, "BoneWeights", 3), Member(UInt8Member, "BoneIndices", 4)},
         3},
        {"weights named in another case", {Member(NormalUInt8Member, "boneweights", 2)}, 2},
        {"rigid", {Member(Real32Member, "Position", 3)}, 0},
    };
    for (const auto& Case : Cases)
    {
        const Format Vertex(Case.Members);
        EXPECT_EQ(VertexBoneCount(Vertex.Type()), Case.Bones) << Case.Label;
    }
}

struct ExtractionFixture : testing::Test
{
    const Format Vertex{{Member(Real32Member, "Position", 3), Member(NormalUInt8Member, "DiffuseColor0", 4),
                         Member(Real32Member, "TextureCoordinates0", 2)}};
    // Sized from Vertex, which must therefore be declared first, since members are initialised in
    // declaration order. The packed size is 12 + 4 + 8 = 24 bytes.
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(ObjectSize(Vertex.Type()));

    void SetUp() override
    {
        PutFloats(Bytes, Vertex.OffsetOf("Position"), {1.0f, 2.0f, 3.0f});
        const uint32_t Color = Vertex.OffsetOf("DiffuseColor0");
        // Chosen to give easy quotients: 255 / 255 = 1, 0 / 255 = 0 and 51 / 255 = 0.2. The fourth
        // byte is non-zero so that it would be noticed if it were taken for one of the three.
        Bytes[Color] = 255;
        Bytes[Color + 1] = 0;
        Bytes[Color + 2] = 51;
        Bytes[Color + 3] = 17;
        PutFloats(Bytes, Vertex.OffsetOf("TextureCoordinates0"), {0.25f, 0.75f});
    }
};

TEST_F(ExtractionFixture, CopiesTheNamedComponentAsFloats)
{
    // Starting from -1 shows whether each element was really written, as no expected value is
    // negative.
    float Position[3] = {-1.0f, -1.0f, -1.0f};
    CopyVertexPosition(Vertex.Type(), Bytes.data(), Position);
    ExpectNear({Position[0], Position[1], Position[2]}, {1.0f, 2.0f, 3.0f});

    // Four normalised bytes: only the first three reach Dest, each as value / 255.
    float Color[3] = {-1.0f, -1.0f, -1.0f};
    CopyVertexDiffuseColor(Vertex.Type(), Bytes.data(), 0, Color);
    ExpectNear({Color[0], Color[1], Color[2]}, {1.0f, 0.0f, 0.2f});
}

TEST_F(ExtractionFixture, ShortOrMissingComponentsLeaveTheRestOfDest)
{
    float Coordinates[3] = {-1.0f, -1.0f, -1.0f};
    // The member has two elements, so only two are written and the third keeps its -1.
    CopyVertexTextureCoordinates(Vertex.Type(), Bytes.data(), 0, Coordinates);
    ExpectNear({Coordinates[0], Coordinates[1], Coordinates[2]}, {0.25f, 0.75f, -1.0f});

    float Missing[3] = {7.0f, 8.0f, 9.0f};
    // Set 1 does not exist in this format, and neither do the normal and the second colour asked
    // for below. Missing is not refilled between the calls, so its last check covers all three.
    CopyVertexTextureCoordinates(Vertex.Type(), Bytes.data(), 1, Missing);
    ExpectNear({Missing[0], Missing[1], Missing[2]}, {7.0f, 8.0f, 9.0f});
    CopyVertexNormal(Vertex.Type(), Bytes.data(), Missing);
    CopyVertexDiffuseColor(Vertex.Type(), Bytes.data(), 1, Missing);
    ExpectNear({Missing[0], Missing[1], Missing[2]}, {7.0f, 8.0f, 9.0f});
}

TEST(VertexAccess, SingleVertexOfVertexData)
{
    const Format Vertex({Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3)});
    std::vector<uint8_t> Bytes(2 * ObjectSize(Vertex.Type()));
    // Only the second vertex is filled, starting one object size (24 bytes) in. A wrong stride
    // would read the zeros of the first one instead.
    PutFloats(Bytes, ObjectSize(Vertex.Type()), {4.0f, 5.0f, 6.0f, 0.0f, 1.0f, 0.0f});
    vertex_data Data = {};
    Data.Vertices = {Vertex.Type(), 2, Bytes.data()};

    PositionNormalTextureVertex Read = {};
    GetSingleVertexFromVertexData(Data, 1, PositionNormalTextureLayout, &Read);
    ExpectNear({Read.Position[0], Read.Position[1], Read.Position[2], Read.Normal[1]}, {4.0f, 5.0f, 6.0f, 1.0f});

    const struct
    {
        int32_t Index;
        std::string Message;
    } OutOfRange[] = {
        {2, "VertexIndex 2 is out of range [0, 2)"},
        {-1, "VertexIndex -1 is out of range [0, 2)"},
    };
    for (const auto& Case : OutOfRange)
    {
        // A new capture for each case keeps the earlier case's message out of the count.
        zvntest::LogCapture Log;
        // The nines show that a bad index clears the destination rather than leaving it alone; one
        // element of each member is sampled.
        PositionNormalTextureVertex Defaulted = {{9, 9, 9}, {9, 9, 9}, {9, 9}};
        GetSingleVertexFromVertexData(Data, Case.Index, PositionNormalTextureLayout, &Defaulted);
        ASSERT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
        EXPECT_NE(Log.Messages[0].Text.find(Case.Message), std::string::npos) << Log.Messages[0].Text;
        ExpectNear({Defaulted.Position[0], Defaulted.Normal[2], Defaulted.TextureCoordinates0[1]}, {0, 0, 0});
    }

    // Index 0 is valid here, so the only thing wrong in each call is its null argument. The
    // messages are expected in call order.
    zvntest::LogCapture Log;
    GetSingleVertexFromVertexData(Data, 0, nullptr, &Read);
    GetSingleVertexFromVertexData(Data, 0, PositionNormalTextureLayout, nullptr);
    ASSERT_EQ(Log.Messages.size(), 2u);
    EXPECT_NE(Log.Messages[0].Text.find("As is not allowed to be 0"), std::string::npos);
    EXPECT_NE(Log.Messages[1].Text.find("Dest is not allowed to be 0"), std::string::npos);
}

// Before and After hold plain element values, signed where the kind is signed. The test turns them
// into stored bits and back, so both lists must have the same length.
struct NormCase
{
    const char* Label;
    MemberKind Kind;
    std::vector<int32_t> Before;
    std::vector<int32_t> After;
};

TEST(EnsureExactOneNorm, CorrectsRoundingToFullScale)
{
    // The sum is compared with full scale: 255, 65535, 127 or 32767 by kind. A shortfall adds one
    // per element from the front, and an excess takes one per element from the back. 128 + 128 + 1
    // = 257 is over by 2, so the 1 becomes 0 and the second 128 becomes 127. 127 - 2 + 0 = 125 is
    // short by 2: the 127 cannot grow, so -2 becomes -1 and 0 becomes 1. A gap of 5 over two
    // elements is larger than one step each can close, so nothing changes.
    const NormCase Cases[] = {
        {"short by one", NormalUInt8Member, {128, 126}, {129, 126}},
        {"over by two, taken from the last non-zero", NormalUInt8Member, {128, 128, 1}, {128, 127, 0}},
        {"short by more than the width", NormalUInt8Member, {250, 0}, {250, 0}},
        {"exact", NormalUInt8Member, {255, 0, 0}, {255, 0, 0}},
        {"sixteen-bit elements", NormalUInt16Member, {65534, 0}, {65535, 0}},
        {"signed sixteen-bit elements", BinormalInt16Member, {16384, 16384}, {16384, 16383}},
        {"signed elements sum with their sign", BinormalInt8Member, {127, -1, 0}, {127, 0, 0}},
        {"an element at full scale is passed over", BinormalInt8Member, {127, -2, 0}, {127, -1, 1}},
        {"a negative element is not taken from", BinormalInt8Member, {64, 65, -1}, {64, 64, -1}},
    };
    for (const NormCase& Case : Cases)
    {
        const MemberDefinition Weights = Member(Case.Kind, "BoneWeights", static_cast<int32_t>(Case.Before.size()));
        const uint32_t Step = MemberElementSize(Case.Kind);
        std::vector<uint8_t> Bytes(Case.Before.size() * Step);
        for (size_t Index = 0; Index < Case.Before.size(); ++Index)
        {
            // The unsigned casts keep the two's complement bits, so -1 is stored as 0xff.
            if (Step == 1)
                Bytes[Index] = static_cast<uint8_t>(Case.Before[Index]);
            else
                WriteUInt16LE(Bytes.data() + 2 * Index, static_cast<uint16_t>(Case.Before[Index]));
        }
        zvntest::LogCapture Log;
        EnsureExactOneNorm(Weights, Bytes.data());
        // No case may log, including the one whose gap is too large to correct.
        EXPECT_TRUE(Log.Messages.empty()) << Case.Label;
        for (size_t Index = 0; Index < Case.After.size(); ++Index)
        {
            int32_t Value = 0;
            // The kind decides how the stored bits are read: 0xff is -1 for BinormalInt8Member but
            // 255 for NormalUInt8Member. The default branch serves the unsigned sixteen-bit kind.
            switch (Case.Kind)
            {
            case BinormalInt8Member:
                Value = static_cast<int8_t>(Bytes[Index]);
                break;
            case NormalUInt8Member:
                Value = Bytes[Index];
                break;
            case BinormalInt16Member:
                Value = static_cast<int16_t>(ReadUInt16LE(Bytes.data() + 2 * Index));
                break;
            default:
                Value = ReadUInt16LE(Bytes.data() + 2 * Index);
                break;
            }
            EXPECT_EQ(Value, Case.After[Index]) << Case.Label << ", element " << Index;
        }
    }
}

// A width of 0 and a float member are passed over in silence, while a plain integer member is
// reported as an error. In all three calls the bytes must stay as they were.
TEST(EnsureExactOneNorm, LeavesOtherMembersAlone)
{
    uint8_t Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t Original[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    zvntest::LogCapture Log;
    EnsureExactOneNorm(Member(NormalUInt8Member, "BoneWeights", 0), Bytes);
    EnsureExactOneNorm(Member(Real32Member, "BoneWeights", 2), Bytes);
    EXPECT_TRUE(Log.Messages.empty());

    EnsureExactOneNorm(Member(UInt8Member, "BoneWeights", 4), Bytes);
    ASSERT_EQ(Log.Messages.size(), 1u);
    EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
    EXPECT_NE(Log.Messages[0].Text.find("EnsureExactOneNorm called on unsupported type 12"), std::string::npos)
        << Log.Messages[0].Text;
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 8), std::vector<uint8_t>(Original, Original + 8));
}

// The length before scaling is returned: (3, 0, 4) gives 5 and becomes (0.6, 0, 0.8). A length of
// 0.000005 counts as zero, so that vector is cleared exactly instead of being blown up to (1, 0,
// 0).
TEST(NormalizeVector3, ScalesToUnitOrZero)
{
    float V[3] = {3.0f, 0.0f, 4.0f};
    EXPECT_FLOAT_EQ(NormalizeVector3(V), 5.0f);
    ExpectNear({V[0], V[1], V[2]}, {0.6f, 0.0f, 0.8f});

    float Short[3] = {0.000005f, 0.0f, 0.0f};
    NormalizeVector3(Short);
    EXPECT_EQ(Short[0], 0.0f);
    EXPECT_EQ(Short[1], 0.0f);
    EXPECT_EQ(Short[2], 0.0f);
}

struct TransformFixture : testing::Test
{
    // A frame without "Binormal" and with a channel, so that the merge must write only
    // what the format has.
    const Format Vertex{{Member(Real32Member, "Position", 3), Member(Real32Member, "Normal", 3),
                         Member(Real32Member, "Tangent", 3), Member(Real32Member, "TextureCoordinates0", 2)}};
    // Two vertices of 11 floats, 44 bytes each, so the tests can check both the stride and the
    // vertex count. Vertex must be declared before this and Stride.
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(2 * ObjectSize(Vertex.Type()));
    const uint32_t Stride = ObjectSize(Vertex.Type());

    const float Offset[3] = {1.0f, 0.0f, 0.0f};
    const float Scale[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    // TransformVertices is given the inverse rather than working it out, so each test must pass a
    // pair of matrices that belong together.
    const float InverseScale[3][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}};

    void SetUp() override
    {
        for (uint32_t Index = 0; Index < 2; ++Index)
        {
            const float Shift = static_cast<float>(Index);
            // Fills all four members in one run, in the order of the format. The two vertices
            // differ only in the x of their position, 1 and 2.
            PutFloats(Bytes, Index * Stride,
                      {1.0f + Shift, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f, 0.6f, 0.8f, 0.0f, 0.25f, 0.5f});
        }
    }
    std::vector<float> Read(uint32_t Index, const char* Name, size_t Count) const
    {
        return GetFloats(Bytes, Index * Stride + Vertex.OffsetOf(Name), Count);
    }
};

TEST_F(TransformFixture, UniformScaleWithRenormalizing)
{
    TransformVertices(2, Vertex.Type(), Bytes.data(), Offset, Scale, InverseScale, true);
    for (uint32_t Index = 0; Index < 2; ++Index)
    {
        // The offset is added after the matrix is applied: x = 2 * 1 + 1 = 3 for the first vertex
        // and 2 * 2 + 1 = 5 for the second. Adding it first would give 4 and 6.
        ExpectNear(Read(Index, "Position", 3), {3.0f + 2.0f * static_cast<float>(Index), 4.0f, 6.0f});
        ExpectNear(Read(Index, "Normal", 3), {0.0f, 0.0f, 1.0f});
        // Scaling gives (1.2, 1.6, 0), whose length is 2, and renormalising brings it back to
        // (0.6, 0.8, 0). The normal is halved to 0.5 and restored in the same way.
        ExpectNear(Read(Index, "Tangent", 3), {0.6f, 0.8f, 0.0f});
        ExpectNear(Read(Index, "TextureCoordinates0", 2), {0.25f, 0.5f});
    }
}

TEST_F(TransformFixture, WithoutRenormalizingNormalsGoByTheInverseTranspose)
{
    TransformVertices(1, Vertex.Type(), Bytes.data(), Offset, Scale, InverseScale, false);
    // Without renormalising the two rules become visible: the normal is multiplied by the
    // inverse's 0.5, while the tangent is multiplied by the matrix's own 2.
    ExpectNear(Read(0, "Normal", 3), {0.0f, 0.0f, 0.5f});
    ExpectNear(Read(0, "Tangent", 3), {1.2f, 1.6f, 0.0f});
    // Only the first vertex was asked for.
    ExpectNear(Read(1, "Position", 3), {2.0f, 2.0f, 3.0f});
}

TEST_F(TransformFixture, ShearMovesNormalsOffTheirTangents)
{
    // x' = x + y: a tangent along y leans, and the normal must stay perpendicular to it.
    const float Shear[3][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    const float InverseShear[3][3] = {{1, -1, 0}, {0, 1, 0}, {0, 0, 1}};
    // Six floats starting at the normal also fill the tangent that follows it: normal (1, 0, 0),
    // tangent (0, 1, 0).
    PutFloats(Bytes, Vertex.OffsetOf("Normal"), {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    const float NoOffset[3] = {0, 0, 0};
    TransformVertices(1, Vertex.Type(), Bytes.data(), NoOffset, Shear, InverseShear, false);
    ExpectNear(Read(0, "Tangent", 3), {1.0f, 1.0f, 0.0f});
    // The transposed inverse turns (1, 0, 0) into the inverse's first row, (1, -1, 0), and its dot
    // product with the tangent (1, 1, 0) is 1 - 1 = 0. The shear matrix itself would leave the
    // normal at (1, 0, 0), with a dot product of 1.
    ExpectNear(Read(0, "Normal", 3), {1.0f, -1.0f, 0.0f});
}

TEST_F(TransformFixture, ShortNormalBecomesZero)
{
    PutFloats(Bytes, Vertex.OffsetOf("Normal"), {0.0f, 0.000005f, 0.0f});
    const float Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float NoOffset[3] = {0, 0, 0};
    TransformVertices(1, Vertex.Type(), Bytes.data(), NoOffset, Identity, Identity, true);
    // The tolerance of 0 asks for exact zeros. Even with renormalising on, a normal this short is
    // cleared rather than scaled up to unit length.
    ExpectNear(Read(0, "Normal", 3), {0.0f, 0.0f, 0.0f}, 0.0f);
    ExpectNear(Read(0, "Position", 3), {1.0f, 2.0f, 3.0f});
}

TEST(TransformVertices, QuantisedFramesAreWrittenInTheirOwnKind)
{
    const Format Vertex({Member(Real32Member, "Position", 3), Member(BinormalInt16Member, "Normal", 3)});
    std::vector<uint8_t> Bytes(ObjectSize(Vertex.Type()));
    const uint32_t Normal = Vertex.OffsetOf("Normal");
    // 32767 is full scale, so the normal starts as (1, 0, 0); the rest of the buffer is already
    // zero.
    WriteUInt16LE(Bytes.data() + Normal, 32767);
    // A quarter turn about z: x goes to y.
    const float Turn[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    const float InverseTurn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const float NoOffset[3] = {0, 0, 0};
    TransformVertices(1, Vertex.Type(), Bytes.data(), NoOffset, Turn, InverseTurn, true);
    EXPECT_EQ(static_cast<int16_t>(ReadUInt16LE(Bytes.data() + Normal)), 0);
    // The turned normal must come back as full scale in y, in two-byte elements. Written as
    // floats, it would need 12 bytes where the member has only 6.
    EXPECT_EQ(static_cast<int16_t>(ReadUInt16LE(Bytes.data() + Normal + 2)), 32767);
    EXPECT_EQ(static_cast<int16_t>(ReadUInt16LE(Bytes.data() + Normal + 4)), 0);
}

// The layouts are descriptions kept apart from the C++ structs, so a field added to only one of
// them, or padding put in by the compiler, would make the two disagree.
TEST(FixedLayouts, NativeOffsetsMatchTheirRecords)
{
    EXPECT_EQ(ObjectSize(TangentFrameLayout), sizeof(TangentFrameVertex));
    EXPECT_EQ(NativeObjectSize(TangentFrameLayout), sizeof(TangentFrameVertex));
    EXPECT_EQ(ObjectSize(BoneWeightsLayout), sizeof(BoneWeightsVertex));
    uint32_t Offset = 0;
    const MemberDefinition* Indices = FindMemberByName(BoneWeightsLayout, 0, "BoneIndices", &Offset);
    // A fatal check, because the pointer is dereferenced on the next lines.
    ASSERT_NE(Indices, nullptr);
    EXPECT_EQ(Indices->MemberType, UInt32Member);
    EXPECT_EQ(Indices->ArrayWidth, 256);
    // The indices start behind 256 weights of four bytes each, at byte 1024.
    EXPECT_EQ(Offset, 256u * 4u);
    const MemberDefinition* Coordinates = FindMemberByName(PositionNormalTextureLayout, 0, "TextureCoordinates0", &Offset);
    ASSERT_NE(Coordinates, nullptr);
    EXPECT_EQ(Coordinates->ArrayWidth, 2);
    // Three position floats and three normal floats come first, so the coordinates start at byte
    // 24.
    EXPECT_EQ(Offset, 6u * 4u);
    // These four layouts are held to fixed byte counts rather than to the size of a struct.
    EXPECT_EQ(ObjectSize(ChannelLayout), 16u);
    EXPECT_EQ(ObjectSize(CornerFrameLayout), 48u);
    EXPECT_EQ(ObjectSize(TangentTripleLayout), 36u);
    EXPECT_EQ(ObjectSize(PositionOnlyLayout), 12u);
}

} // namespace
