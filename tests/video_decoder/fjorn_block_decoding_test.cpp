// Plane decoding, block type by block type, on bitstreams written field by field in the tests
// (every code table 0 with the identity map, so each symbol is four plain bits) and pixels
// worked out by hand.

#include "video_decoder/fjorn_frame_decoding.h"

#include "video_decoder/fjorn_test_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;
using fjorn_test::bit_packer;
using fjorn_test::IdentitySelections;

// Segment count widths, bitlength(511 + (W / 8) x per block), in bundle order:
// one block column (W = 8; SubBlockTypes W / 2 = 4 gives 511, 9 bits) and two (W = 16).
constexpr uint32_t Widths8[9] = {10, 9, 10, 10, 10, 10, 10, 10, 10};
constexpr uint32_t Widths16[9] = {10, 10, 10, 10, 10, 10, 10, 10, 10};

enum : uint32_t
{
    BlockTypes,
    SubBlockTypes,
    Colors,
    Patterns,
    XMotion,
    YMotion,
    IntraDC,
    InterDC,
    Runs
};

// One plane with its own reference, change mask and bundles.
struct plane
{
    fjorn_plane_geometry Geometry;
    std::vector<uint8_t> Dest;
    std::vector<uint8_t> Ref;
    std::vector<uint8_t> MaskBytes;
    std::vector<std::vector<int16_t>> BundleMemory;
    fjorn_bundle_buffers Bundles;

    explicit plane(fjorn_plane_geometry G, uint32_t LumaWidth = 16)
        : Geometry(G), Dest(G.Stride * G.Height, 0), Ref(G.Stride * G.Height, 0), MaskBytes(4, 0)
    {
        BundleMemory.resize(FjornBundleCount);
        for (uint32_t B = 0; B < FjornBundleCount; ++B)
        {
            BundleMemory[B].resize(FjornBundleCapacity(B, LumaWidth));
            Bundles.Entries[B] = BundleMemory[B].data();
            Bundles.Capacity[B] = FjornBundleCapacity(B, LumaWidth);
        }
    }

    fjorn_decode_result Decode(const bit_packer& Bits, uint32_t OpenFlags = 0, bool OntoItself = false)
    {
        const std::vector<uint8_t> Data = Bits.Words();
        const fjorn_change_mask Mask = {MaskBytes.data(), 2, 2};
        return DecodeFjornPlane(Dest.data(), OntoItself ? Dest.data() : Ref.data(), Geometry, Data.data(),
                                static_cast<uint32_t>(Data.size()), 0, Mask, 1, Bundles, OpenFlags);
    }

    uint8_t At(uint32_t X, uint32_t Y) const { return Dest[Y * Geometry.Stride + X]; }
};

// An 8 x 8 coded area in a 16 x 16 luma plane (an image of 8 x 8 pixels).
constexpr fjorn_plane_geometry OneBlock = {8, 8, 16, 16};

// Writes the count of each bundle in order: Counts[b] or 0 (ended); Fill[b] writes that
// bundle's segment body right after its count.
template <typename BodyFunction>
void Segments(bit_packer& Bits, const uint32_t* Widths, const uint32_t (&Counts)[9], BodyFunction Body)
{
    for (uint32_t B = 0; B < 9; ++B)
    {
        Bits.Put(Counts[B], Widths[B]);
        if (Counts[B] != 0)
        {
            Body(B);
        }
    }
}

// A colour in the Colors bundle: high nibble then low nibble.
void Color(bit_packer& Bits, uint32_t Byte)
{
    Bits.Put(Byte >> 4, 4).Put(Byte & 15, 4);
}

// A block-types segment filled with one value: fill bit 1 and the 4-bit value.
void FillTypes(bit_packer& Bits, uint32_t Type)
{
    Bits.Put(1, 1).Put(Type, 4);
}

TEST(FjornBlocks, FillWritesOneColourAndMarksTheMask)
{
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 1, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 6);
        }
        else
        {
            Bits.Put(1, 1); // fill form
            Color(Bits, 0xA7);
        }
    });
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_EQ(Result.Damage, nullptr);
    for (uint32_t Y = 0; Y < 16; ++Y)
    {
        for (uint32_t X = 0; X < 16; ++X)
        {
            EXPECT_EQ(P.At(X, Y), X < 8 && Y < 8 ? 0xA7 : 0) << X << "," << Y;
        }
    }
    EXPECT_EQ(P.MaskBytes[0], 1);
    // 92 selection bits + 10 + 5 + 9 + 10 + 1 + 8 + 6 x 10 = 195 bits: seven words.
    EXPECT_EQ(Result.NextWord, 28u);
}

TEST(FjornBlocks, RawTakesSixtyFourColoursInRasterOrder)
{
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 64, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 9);
        }
        else
        {
            Bits.Put(0, 1);
            for (uint32_t I = 0; I < 64; ++I)
            {
                Color(Bits, 3 * I + 1);
            }
        }
    });
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t I = 0; I < 64; ++I)
    {
        EXPECT_EQ(P.At(I % 8, I / 8), 3 * I + 1) << I;
    }
}

TEST(FjornBlocks, PatternPicksTheSecondColourForSetBits)
{
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    const uint8_t Rows[8] = {0x01, 0x80, 0xFF, 0x00, 0x5A, 0x0F, 0xF0, 0x3C};
    Segments(Bits, Widths8, {1, 0, 2, 8, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 8);
        }
        else if (B == Colors)
        {
            Bits.Put(0, 1);
            Color(Bits, 10);
            Color(Bits, 200);
        }
        else
        {
            // Each pattern byte: low nibble symbol, then high nibble symbol (no fill bit).
            for (uint8_t Row : Rows)
            {
                Bits.Put(Row & 15, 4).Put(Row >> 4, 4);
            }
        }
    });
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 8; ++X)
        {
            EXPECT_EQ(P.At(X, Y), (Rows[Y] >> X) & 1 ? 200 : 10) << X << "," << Y;
        }
    }
}

// Scan 7 runs along row 0 left to right, row 1 right to left, and so on; its 64th pixel is
// row 7, column 0.
struct run_case
{
    const char* Name;
    std::vector<uint32_t> Lengths; // Runs entries (run of n + 1 pixels), each one colour
    bool TakesLastColour;
};

class FjornRunEndings : public ::testing::TestWithParam<run_case>
{
};

TEST_P(FjornRunEndings, SixtyThreePixelsTakeOneMoreColourSixtyFourNone)
{
    const run_case& Case = GetParam();
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    const uint32_t ColourCount = static_cast<uint32_t>(Case.Lengths.size()) + (Case.TakesLastColour ? 1 : 0);
    Segments(Bits, Widths8, {1, 0, ColourCount, 0, 0, 0, 0, 0, static_cast<uint32_t>(Case.Lengths.size())},
             [&](uint32_t B) {
                 if (B == BlockTypes)
                 {
                     FillTypes(Bits, 3);
                 }
                 else if (B == Colors)
                 {
                     Bits.Put(0, 1);
                     for (uint32_t I = 0; I < ColourCount; ++I)
                     {
                         Color(Bits, 10 + I);
                     }
                 }
                 else
                 {
                     Bits.Put(0, 1);
                     for (uint32_t Length : Case.Lengths)
                     {
                         Bits.Put(Length, 4);
                     }
                 }
             });
    Bits.Put(7, 4); // scan 7
    for (size_t I = 0; I < Case.Lengths.size(); ++I)
    {
        Bits.Put(1, 1); // one colour for the whole run
    }
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_EQ(Result.Damage, nullptr);
    // Runs of 16 cover two rows each.
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 8; ++X)
        {
            const uint32_t Expected = (Y == 7 && X == 0) ? 10 + ColourCount - 1 : 10 + Y / 2;
            EXPECT_EQ(P.At(X, Y), Expected) << X << "," << Y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, FjornRunEndings,
                         ::testing::Values(
                             // 16 + 16 + 16 + 15 = 63 pixels: the 64th takes a fifth colour.
                             run_case{"At63", {15, 15, 15, 14}, true},
                             // 16 + 16 + 16 + 15 + 1 = 64: no extra colour.
                             run_case{"At64", {15, 15, 15, 14, 0}, false}),
                         [](const auto& Info) { return Info.param.Name; });

TEST(FjornBlocks, RunWithSeparateColoursFollowsItsScan)
{
    // Scan 5 fills the left half (columns 0..3) row by row, then the right half. One run of
    // 16 with a colour each (f = 0), then three single-colour runs of 16.
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 19, 0, 0, 0, 0, 0, 4}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 3);
        }
        else if (B == Colors)
        {
            Bits.Put(0, 1);
            for (uint32_t I = 0; I < 19; ++I)
            {
                Color(Bits, 100 + I);
            }
        }
        else
        {
            Bits.Put(1, 1).Put(15, 4); // fill form: all four entries 15
        }
    });
    Bits.Put(5, 4).Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t Y = 0; Y < 4; ++Y)
    {
        for (uint32_t X = 0; X < 4; ++X)
        {
            EXPECT_EQ(P.At(X, Y), 100 + Y * 4 + X) << X << "," << Y;
        }
    }
    EXPECT_EQ(P.At(0, 4), 116); // rows 4..7 of the left half
    EXPECT_EQ(P.At(3, 7), 116);
    EXPECT_EQ(P.At(4, 0), 117); // the right half, rows 0..3
    EXPECT_EQ(P.At(7, 3), 117);
    EXPECT_EQ(P.At(4, 4), 118);
    EXPECT_EQ(P.At(7, 7), 118);
}

// Intra with the DC alone: d = c x 65536 >> 11 = 32c at level 0, every output (32c + 127) >> 8
// in its low 8 bits.
struct dc_case
{
    uint32_t DC;
    uint8_t Pixel;
};

class FjornIntraDC : public ::testing::TestWithParam<dc_case>
{
};

TEST_P(FjornIntraDC, DCOnlyIsFlat)
{
    const dc_case Case = GetParam();
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 0, 0, 0, 0, 1, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 5);
        }
        else
        {
            Bits.Put(Case.DC, 11);
        }
    });
    Bits.Put(0, 4); // N = 0 planes
    Bits.Put(0, 4); // q = 0
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t I = 0; I < 64; ++I)
    {
        ASSERT_EQ(P.At(I % 8, I / 8), Case.Pixel) << I;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, FjornIntraDC,
                         ::testing::Values(dc_case{800, 100},  // 25727 >> 8
                                           dc_case{64, 8},     // 2175 >> 8
                                           dc_case{2047, 0},   // 65631 >> 8 = 256, low byte 0
                                           dc_case{1000, 125})); // 32127 >> 8

TEST(FjornBlocks, IntraWithOneCoefficientMatchesTheHandWorkedTransform)
{
    // DC 800 and slot 1 (natural position 1: row 0, column 1) = 16, level 0:
    // d0 = 25600, d1 = 16 x 90901 >> 11 = 710. Columns are flat, so every row is the row
    // butterfly of (25600, 710, 0, ...): o7 = 710, z5 = 1311, o6 = 601, o5 = 402, o4 = -141,
    // r = 26310, 26201, 26002, 25741, 25459, 25198, 24999, 24890, >> 8 after adding 127.
    plane P(OneBlock);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 0, 0, 0, 0, 1, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 5);
        }
        else
        {
            Bits.Put(800, 11);
        }
    });
    Bits.Put(5, 4); // N = 5: planes 4..0
    // Plane 4: heads 4, 24, 44 stay (0); single 1 is hit: 4 magnitude bits 0, sign +;
    // singles 2, 3 stay.
    Bits.Code("000").Code("1").Put(0, 4).Code("0").Code("00");
    for (int Plane = 3; Plane >= 0; --Plane)
    {
        Bits.Code("00000"); // three heads and singles 2, 3
    }
    Bits.Put(0, 4); // q = 0
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    const uint8_t Row[8] = {103, 102, 102, 101, 99, 98, 98, 97};
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 8; ++X)
        {
            EXPECT_EQ(P.At(X, Y), Row[X]) << X << "," << Y;
        }
    }
}

TEST(FjornBlocks, SkipCopiesTheReferenceAndCountsUnmarkedBlocks)
{
    plane P(OneBlock);
    for (uint32_t I = 0; I < P.Ref.size(); ++I)
    {
        P.Ref[I] = static_cast<uint8_t>(I * 7);
    }
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 0, 0, 0, 0, 0, 0, 0}, [&](uint32_t) { FillTypes(Bits, 0); });
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_EQ(Result.Damage, nullptr);
    EXPECT_EQ(Result.SkipCount, 1u);
    EXPECT_EQ(P.MaskBytes[0], 0); // a Skip block marks nothing
    for (uint32_t Y = 0; Y < 16; ++Y)
    {
        for (uint32_t X = 0; X < 16; ++X)
        {
            EXPECT_EQ(P.At(X, Y), X < 8 && Y < 8 ? static_cast<uint8_t>((Y * 16 + X) * 7) : 0);
        }
    }
}

// A Motion block at (0, 0) with the vector given by fill-form motion segments.
void MotionFrame(bit_packer& Bits, uint32_t Type, uint32_t MX, bool MXNegative, uint32_t MY, bool MYNegative)
{
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 0, 0, 1, 1, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, Type);
        }
        else
        {
            const uint32_t M = B == XMotion ? MX : MY;
            const bool Negative = B == XMotion ? MXNegative : MYNegative;
            Bits.Put(1, 1).Put(M, 4);
            if (M != 0)
            {
                Bits.Put(Negative ? 1 : 0, 1);
            }
        }
    });
}

TEST(FjornBlocks, MotionCopiesTheDisplacedReference)
{
    plane P(OneBlock);
    for (uint32_t I = 0; I < P.Ref.size(); ++I)
    {
        P.Ref[I] = static_cast<uint8_t>(I);
    }
    bit_packer Bits;
    MotionFrame(Bits, 2, 3, false, 2, false);
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 8; ++X)
        {
            EXPECT_EQ(P.At(X, Y), (Y + 2) * 16 + X + 3);
        }
    }
}

struct outside_case
{
    uint32_t MX;
    bool MXNegative;
    uint32_t MY;
    bool MYNegative;
    uint32_t OriginX; // the clamped origin
    uint32_t OriginY;
};

class FjornMotionOutside : public ::testing::TestWithParam<outside_case>
{
};

TEST_P(FjornMotionOutside, OriginIsClampedIntoThePlaneAndReported)
{
    const outside_case Case = GetParam();
    plane P(OneBlock);
    for (uint32_t I = 0; I < P.Ref.size(); ++I)
    {
        P.Ref[I] = static_cast<uint8_t>(I);
    }
    bit_packer Bits;
    MotionFrame(Bits, 2, Case.MX, Case.MXNegative, Case.MY, Case.MYNegative);
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_NE(Result.Damage, nullptr);
    EXPECT_FALSE(Result.Stopped);
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 8; ++X)
        {
            EXPECT_EQ(P.At(X, Y), (Y + Case.OriginY) * 16 + X + Case.OriginX);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, FjornMotionOutside,
                         ::testing::Values(outside_case{15, false, 0, false, 8, 0},   // x 15 > 16 - 8
                                           outside_case{3, true, 0, false, 0, 0},     // x -3 < 0
                                           outside_case{1, false, 12, false, 1, 8},   // y 12 > 16 - 8
                                           outside_case{9, false, 9, true, 8, 0}));

TEST(FjornBlocks, MotionOntoItselfReadsTheWholeReferenceFirst)
{
    // Two blocks in one row, decoded onto the frame itself: a Fill of 50 at (0, 0), then a
    // Motion block at (8, 0) with vector (-4, 0), which reads columns 4..11: four of the fill
    // and four of the block being written, as they were before it (0).
    plane P({16, 8, 16, 16});
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths16, {2, 0, 1, 0, 1, 1, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            Bits.Put(0, 1).Put(6, 4).Put(2, 4); // two symbols: 6, 2
        }
        else if (B == Colors)
        {
            Bits.Put(1, 1);
            Color(Bits, 50);
        }
        else if (B == XMotion)
        {
            Bits.Put(1, 1).Put(4, 4).Put(1, 1);
        }
        else
        {
            Bits.Put(1, 1).Put(0, 4);
        }
    });
    EXPECT_EQ(P.Decode(Bits, 0, true).Damage, nullptr);
    for (uint32_t Y = 0; Y < 8; ++Y)
    {
        for (uint32_t X = 0; X < 16; ++X)
        {
            EXPECT_EQ(P.At(X, Y), X < 12 ? 50 : 0) << X << "," << Y;
        }
    }
}

// A Residue block on a flat prediction of 100 (no motion): pixel p = 100 + R[ScanIndex[p]];
// slot 0 lands at (0, 0), slot 1 at (1, 0), slot 2 at (0, 1).
TEST(FjornBlocks, ResidueWithLimitZeroAppliesOneChange)
{
    plane P(OneBlock);
    std::fill(P.Ref.begin(), P.Ref.end(), 100);
    bit_packer Bits;
    MotionFrame(Bits, 4, 0, false, 0, false);
    Bits.Put(0, 7);  // limit 0
    Bits.Put(0, 3);  // top plane 0: step 1
    // Heads stay; the group at 0 is hit; slot 0 becomes significant (0) with sign +: the one
    // change. Nothing more is read: the next block would start here.
    Bits.Code("000").Code("1").Code("0").Code("0");
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_EQ(Result.Damage, nullptr);
    EXPECT_EQ(P.At(0, 0), 101);
    EXPECT_EQ(P.At(1, 0), 100);
    EXPECT_EQ(P.At(7, 7), 100);
}

TEST(FjornBlocks, ResidueLimitReachedMidGroupStopsAtOnce)
{
    // Two blocks; the first stops after its second change (limit 1) in the middle of testing
    // slots 0..3, so the second block's fields follow at once.
    plane P({16, 8, 16, 16});
    std::fill(P.Ref.begin(), P.Ref.end(), 100);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths16, {2, 0, 1, 0, 1, 1, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            Bits.Put(0, 1).Put(4, 4).Put(6, 4); // Residue, then Fill
        }
        else if (B == Colors)
        {
            Bits.Put(1, 1);
            Color(Bits, 7);
        }
        else
        {
            Bits.Put(1, 1).Put(0, 4);
        }
    });
    Bits.Put(1, 7).Put(0, 3);
    // Slot 0 significant +1 (change 1), slot 1 significant -1 (change 2 = limit + 1: stop).
    Bits.Code("000").Code("1").Code("0").Code("0").Code("0").Code("1");
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    EXPECT_EQ(P.At(0, 0), 101);
    EXPECT_EQ(P.At(1, 0), 99);
    EXPECT_EQ(P.At(0, 1), 100);
    EXPECT_EQ(P.At(8, 0), 7); // the Fill block read nothing of the residue's
}

TEST(FjornBlocks, ResidueSlotsWrapAtEightBitsAndTestTheWrappedSign)
{
    // Top plane 7 (step -128): slot 0 becomes -128; the plane 6 refinement subtracts 64 from
    // a negative slot: -192 wraps to 64.
    plane P(OneBlock);
    std::fill(P.Ref.begin(), P.Ref.end(), 10);
    bit_packer Bits;
    MotionFrame(Bits, 4, 0, false, 0, false);
    Bits.Put(127, 7).Put(7, 3);
    Bits.Code("000").Code("1").Code("0").Code("0").Code("1").Code("1").Code("1"); // plane 7
    Bits.Code("1");                                                                 // refine slot 0
    Bits.Code("000").Code("000");                                                   // singles 3, 2, 1; heads
    for (int Plane = 5; Plane >= 0; --Plane)
    {
        Bits.Code("0").Code("000").Code("000");
    }
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    EXPECT_EQ(P.At(0, 0), 74); // 10 + 64
    EXPECT_EQ(P.At(1, 0), 10);
}

TEST(FjornBlocks, InterAddsTheTransformToThePrediction)
{
    // InterDC -800 at level 0: d = -25600, output (-25473 >> 8) = -100, low byte 156;
    // 150 + 156 = 50 modulo 256.
    plane P(OneBlock);
    std::fill(P.Ref.begin(), P.Ref.end(), 150);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 0, 0, 0, 1, 1, 0, 1, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 7);
        }
        else if (B == InterDC)
        {
            Bits.Put(800, 10).Put(1, 1);
        }
        else
        {
            Bits.Put(1, 1).Put(0, 4);
        }
    });
    Bits.Put(0, 4).Put(0, 4); // N = 0, q = 0
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t I = 0; I < 64; ++I)
    {
        ASSERT_EQ(P.At(I % 8, I / 8), 50) << I;
    }
}

TEST(FjornBlocks, ScaledRawIsDoubledOverSixteenBySixteen)
{
    // A 16 x 16 image: one Scaled block in block row 0 and its placeholder in row 1.
    plane P({16, 16, 16, 16});
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths16, {2, 1, 64, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 1);
        }
        else if (B == SubBlockTypes)
        {
            FillTypes(Bits, 9);
        }
        else
        {
            Bits.Put(0, 1);
            for (uint32_t I = 0; I < 64; ++I)
            {
                Color(Bits, I);
            }
        }
    });
    // Row 1: BlockTypes has its second entry left, the other bundles are ended: nothing read.
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint32_t Y = 0; Y < 16; ++Y)
    {
        for (uint32_t X = 0; X < 16; ++X)
        {
            EXPECT_EQ(P.At(X, Y), (Y / 2) * 8 + X / 2) << X << "," << Y;
        }
    }
    EXPECT_EQ(P.MaskBytes[0], 1);
}

TEST(FjornBlocks, ScaledBlockIsClippedToItsPlane)
{
    // A chroma-like plane whose coded width equals its stride (8) and height 8: the scaled
    // fill covers only the plane (the buffer is exactly 64 bytes, so a write past it would
    // fail under the sanitizers).
    plane P({8, 8, 8, 8});
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths8, {1, 1, 1, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            FillTypes(Bits, 1);
        }
        else if (B == SubBlockTypes)
        {
            FillTypes(Bits, 6);
        }
        else
        {
            Bits.Put(1, 1);
            Color(Bits, 33);
        }
    });
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint8_t Pixel : P.Dest)
    {
        EXPECT_EQ(Pixel, 33);
    }
}

TEST(FjornBlocks, ScaledWithAnInvalidSubTypeWritesNothing)
{
    plane P({16, 8, 16, 16});
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths16, {1, 1, 0, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        FillTypes(Bits, B == BlockTypes ? 1 : 4); // sub-type 4 is not a scaled kind
    });
    EXPECT_EQ(P.Decode(Bits).Damage, nullptr);
    for (uint8_t Pixel : P.Dest)
    {
        EXPECT_EQ(Pixel, 0);
    }
    EXPECT_EQ(P.MaskBytes[0], 1);
}

TEST(FjornBlocks, BlockTypesAboveNineWriteNothingAndTakeOneColumn)
{
    // Types 10 and 11 (list symbols below 12 are entries), then a Fill: in a row of three
    // columns the first two take one column each and the Fill lands at x = 16.
    plane P({24, 8, 32, 16}, 32);
    bit_packer Bits;
    IdentitySelections(Bits);
    Segments(Bits, Widths16, {3, 0, 1, 0, 0, 0, 0, 0, 0}, [&](uint32_t B) {
        if (B == BlockTypes)
        {
            Bits.Put(0, 1).Put(10, 4).Put(11, 4).Put(6, 4);
        }
        else
        {
            Bits.Put(1, 1);
            Color(Bits, 90);
        }
    });
    const fjorn_decode_result Result = P.Decode(Bits);
    EXPECT_NE(Result.Damage, nullptr);
    EXPECT_FALSE(Result.Stopped);
    EXPECT_EQ(P.At(0, 0), 0);
    EXPECT_EQ(P.At(15, 7), 0);
    EXPECT_EQ(P.At(16, 0), 90);
    EXPECT_EQ(P.At(23, 7), 90);
}

} // namespace
