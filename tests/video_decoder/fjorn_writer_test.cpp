// The test writer of Fjorn containers, checked against values worked by hand from the bitstream
// rules, so that the round-trip tests against the decoder stand on a writer that is right.

#include "fjorn_container_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{

using namespace zarvel::fjorn_test;

// Reads fields of the little-endian, least-significant-bit-first words at Bytes + Start.
struct field_reader
{
    const std::vector<uint8_t>& Bytes;
    size_t Start;
    uint64_t Bit = 0;
    uint32_t Read(uint32_t Count)
    {
        uint32_t Value = 0;
        for (uint32_t I = 0; I < Count; ++I, ++Bit)
        {
            const size_t Byte = Start + size_t(Bit / 32) * 4 + size_t(Bit % 32) / 8;
            Value |= uint32_t((Bytes.at(Byte) >> (Bit % 8)) & 1u) << I;
        }
        return Value;
    }
};

uint32_t U32(const std::vector<uint8_t>& B, size_t At)
{
    return uint32_t(B.at(At)) | uint32_t(B.at(At + 1)) << 8 | uint32_t(B.at(At + 2)) << 16 | uint32_t(B.at(At + 3)) << 24;
}

TEST(FjornWriter, SymbolMapsFollowTheSelectionRules)
{
    struct map_case
    {
        const char* Name;
        fjorn_code_selection Selection;
        std::array<uint8_t, 16> Map;
    };
    const map_case Cases[] = {
        {"identity", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"explicit, the rest ascending",
         {3, fjorn_map_kind::Explicit, {5, 3}, 0, 0, {}},
         {5, 3, 0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Duplicates leave more unlisted values than places: the map stops at 16 (15 is lost).
        {"explicit with a duplicate",
         {3, fjorn_map_kind::Explicit, {7, 7}, 0, 0, {}},
         {7, 7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}},
        // Pair 0 swapped: 1 0 2 3 ...; one merge level: (1 0)+(2 3) with choices 1, 0, 0 takes
        // 2, 1, 0 and then the rest 3; later merges read 0 and keep their order.
        {"merge shuffle",
         {5, fjorn_map_kind::Merge, {}, 0x01, 1, {1, 0, 0}},
         {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // All pairs swapped, then three levels with every choice 0: the swapped order stays.
        {"merge, all pairs swapped",
         {9, fjorn_map_kind::Merge, {}, 0xFF, 3, {}},
         {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14}},
    };
    for (const map_case& C : Cases)
    {
        EXPECT_EQ(FjornSymbolMap(C.Selection), C.Map) << C.Name;
    }
}

TEST(FjornWriter, OlderVariantColoursAreCodedByTheInverseTransform)
{
    // 0x85 decodes to 123 and 0x05 to 133; 128 + b for b < 128, 128 - (b AND 0x7F) above.
    EXPECT_EQ(FjornCodedColor(123, true), 0x85);
    EXPECT_EQ(FjornCodedColor(133, true), 0x05);
    EXPECT_EQ(FjornCodedColor(255, true), 0x7F);
    EXPECT_EQ(FjornCodedColor(1, true), 0xFF);
    EXPECT_EQ(FjornCodedColor(0, false), 0);
    EXPECT_THROW(FjornCodedColor(0, true), std::invalid_argument);
}

TEST(FjornWriter, InverseTransformOfADcAlone)
{
    // Intra level 0 has 65536 at the DC: d = c * 65536 >> 11 = 32c, spread unchanged through both
    // passes; the pixel is the low 8 bits of (32c + 127) >> 8.
    struct dc_case
    {
        int32_t DC;
        int32_t Pixel;
    };
    const dc_case Cases[] = {{0, 0}, {8, 1}, {2047, 0} /* 65504 + 127 >> 8 = 256 */, {-8, 255}, {1000, 125}};
    for (const dc_case& C : Cases)
    {
        std::array<int32_t, 64> Natural{};
        Natural[0] = C.DC;
        const std::array<int32_t, 64> Out = FjornModelInverseTransform(Natural, true, 0);
        for (int32_t P : Out)
        {
            ASSERT_EQ(P, C.Pixel) << "DC " << C.DC;
        }
    }
}

TEST(FjornWriter, GeometryOfSmallAndOddSizes)
{
    struct geometry_case
    {
        uint32_t W, H;
        int32_t LW, LH, CW, CH, CodedW, CodedH;
    };
    const geometry_case Cases[] = {
        {1, 1, 16, 16, 8, 8, 8, 8},
        {16, 16, 16, 16, 8, 8, 16, 16},
        {17, 17, 32, 32, 16, 16, 24, 24},
        {20, 20, 32, 32, 16, 16, 24, 24},
    };
    for (const geometry_case& C : Cases)
    {
        const fjorn_geometry G = FjornGeometry(C.W, C.H);
        EXPECT_EQ(G.LW, C.LW);
        EXPECT_EQ(G.LH, C.LH);
        EXPECT_EQ(G.CW, C.CW);
        EXPECT_EQ(G.CH, C.CH);
        EXPECT_EQ(G.LumaCodedWidth, C.CodedW);
        EXPECT_EQ(G.LumaCodedHeight, C.CodedH);
    }
}

// An 8 x 8 version 'i' grayscale container with one Fill block, read back field by field.
TEST(FjornWriter, OneFillBlockLaysOutHeaderIndexAndBundles)
{
    fjorn_container C;
    C.Width = 8;
    C.Height = 8;
    C.VideoFlags = FjornGrayscaleFlag;
    fjorn_frame F;
    F.Luma.Blocks = {FjornFill(0x9C)};
    C.Frames = {F};
    const std::vector<uint8_t> Bytes = WriteFjornContainer(C);

    EXPECT_EQ(U32(Bytes, 0), 0x694F4A46u); // "FJOi"
    EXPECT_EQ(U32(Bytes, 8), 1u);
    EXPECT_EQ(U32(Bytes, 20), 8u);
    EXPECT_EQ(U32(Bytes, 36), FjornGrayscaleFlag);
    EXPECT_EQ(U32(Bytes, 40), 0u);
    const uint32_t First = U32(Bytes, 44);
    EXPECT_EQ(First, 52u | 1u) << "frame 1 after the two index entries, a key frame";
    EXPECT_EQ(U32(Bytes, 48), uint32_t(Bytes.size()));
    EXPECT_EQ(U32(Bytes, 4), uint32_t(Bytes.size() - 8));

    // 23 identity selections (4 bits each); then row 0: BlockTypes count 1 in 10 bits
    // (bitlength(511 + 1)), list form, symbol 6 as four plain bits; SubBlockTypes count 0 in 9 bits
    // (bitlength(511 + 0)); Colors count 1 in 10 bits (511 + 64), list form, nibbles 9 and C;
    // zero counts of 10 bits for Patterns (519), both motions, both DCs and Runs (559).
    const uint64_t Bits = 23 * 4 + (10 + 1 + 4) + 9 + (10 + 1 + 4 + 4) + 6 * 10;
    EXPECT_EQ(FjornPlaneBits(C, F.Luma, false), Bits);
    const uint32_t LumaSize = U32(Bytes, 52);
    EXPECT_EQ(LumaSize, 4 + 4 * ((Bits + 31) / 32)) << "the size counts itself";
    field_reader R{Bytes, 56};
    for (int I = 0; I < 23; ++I)
    {
        ASSERT_EQ(R.Read(4), 0u);
    }
    EXPECT_EQ(R.Read(10), 1u);
    EXPECT_EQ(R.Read(1), 0u);
    EXPECT_EQ(R.Read(4), 6u);
    EXPECT_EQ(R.Read(9), 0u);
    EXPECT_EQ(R.Read(10), 1u);
    EXPECT_EQ(R.Read(1), 0u);
    EXPECT_EQ(R.Read(4), 9u);
    EXPECT_EQ(R.Read(4), 0xCu);
    for (int I = 0; I < 6; ++I)
    {
        EXPECT_EQ(R.Read(10), 0u);
    }
    EXPECT_EQ(Bytes.size(), 52 + LumaSize);
}

// A Run block's bits: the scan, then per run its flag (the lengths go to the Runs bundle).
TEST(FjornWriter, RunBlockBitsAndColourCount)
{
    fjorn_block B;
    B.Type = RunBlock;
    B.Scan = 11;
    B.Runs = {{true, 15}, {true, 15}, {true, 15}, {false, 14}}; // 16 + 16 + 16 + 15 = 63
    B.Colors.assign(3 + 15 + 1, 7); // one per repeat run, 15 new ones, one for the 64th pixel
    fjorn_container C;
    C.VideoFlags = FjornGrayscaleFlag;
    fjorn_frame F;
    F.Luma.Blocks = {B};
    C.Frames = {F};
    EXPECT_NO_THROW(WriteFjornContainer(C));
    C.Frames[0].Luma.Blocks[0].Colors.pop_back();
    EXPECT_THROW(WriteFjornContainer(C), std::invalid_argument) << "the 64th pixel's colour is missing";
}

TEST(FjornWriter, RefusesWhatTheBitstreamCannotHold)
{
    fjorn_container C;
    C.VideoFlags = FjornGrayscaleFlag;
    fjorn_frame F;
    F.Luma.Blocks = {FjornFill(3), FjornFill(3)}; // one block too many for 8 x 8
    C.Frames = {F};
    EXPECT_THROW(WriteFjornContainer(C), std::invalid_argument);
    C.Frames[0].Luma.Blocks = {FjornFill(0x0F)};
    C.Frames[0].Luma.Selections[ColorsLowSelection] = {3, fjorn_map_kind::Explicit, {7, 7}, 0, 0, {}};
    EXPECT_THROW(WriteFjornContainer(C), std::invalid_argument) << "15 is unreachable through that map";
    C.Frames[0].Luma.Blocks = {FjornFill(0x3E)};
    EXPECT_NO_THROW(WriteFjornContainer(C));
}

// The scenes of the decoding tests and the benchmark: encodable in every version and size they
// use, and their model writes the coded area.
TEST(FjornWriter, EveryBlockScenesEncodeAndModel)
{
    struct scene_case
    {
        char Version;
        uint32_t W, H, Flags;
    };
    const scene_case Cases[] = {{'i', 1, 1, 0}, {'f', 17, 17, FjornAlphaFlag}, {'h', 64, 48, 0}, {'i', 256, 256, 0}};
    for (const scene_case& S : Cases)
    {
        for (uint32_t Seed = 1; Seed <= 4; ++Seed)
        {
            const fjorn_container C = FjornEveryBlockContainer(S.Version, S.W, S.H, S.Flags, 2, Seed);
            std::vector<uint8_t> Bytes;
            ASSERT_NO_THROW(Bytes = WriteFjornContainer(C)) << S.Version << " " << S.W << " seed " << Seed;
            const fjorn_model_frame M = ModelFjornFrames(C, 1, true);
            EXPECT_EQ(M.Luma.size(), size_t(M.LW) * size_t(M.LH));
            EXPECT_EQ(M.Alpha.empty(), (S.Flags & FjornAlphaFlag) == 0);
            EXPECT_TRUE(std::any_of(M.Luma.begin(), M.Luma.end(), [](uint8_t P) { return P != 0; }));
        }
    }
}

} // namespace
