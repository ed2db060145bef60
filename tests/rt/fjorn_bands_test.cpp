// Band placement, run chunking and literal contexts shared by the Fjorn still-image codecs.

#include "rt/zarvel_fjorn_bands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;

TEST(FjornBands, ThirteenBandsTileThePlane)
{
    struct Expected
    {
        int32_t Row, Column, Step, Width, Height;
    };
    // A 64 x 32 plane: the band table of the codec, written out.
    const Expected Table[FjornBandCount] = {
        {0, 0, 16, 4, 2},  {0, 4, 16, 4, 2},  {8, 0, 16, 4, 2},   {8, 4, 16, 4, 2},  {0, 8, 8, 8, 4},
        {4, 0, 8, 8, 4},   {4, 8, 8, 8, 4},   {0, 16, 4, 16, 8},  {2, 0, 4, 16, 8},  {2, 16, 4, 16, 8},
        {0, 32, 2, 32, 16}, {1, 0, 2, 32, 16}, {1, 32, 2, 32, 16},
    };
    std::vector<int> Covered(64 * 32, 0);
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        const fjorn_band B = GetFjornBand(Band, 64, 32);
        EXPECT_EQ(B.FirstRow, Table[Band].Row) << Band;
        EXPECT_EQ(B.FirstColumn, Table[Band].Column) << Band;
        EXPECT_EQ(B.RowStep, Table[Band].Step) << Band;
        EXPECT_EQ(B.Width, Table[Band].Width) << Band;
        EXPECT_EQ(B.Height, Table[Band].Height) << Band;
        for (int32_t Y = 0; Y < B.Height; ++Y)
        {
            for (int32_t X = 0; X < B.Width; ++X)
            {
                ++Covered[(B.FirstRow + Y * B.RowStep) * 64 + B.FirstColumn + X];
            }
        }
    }
    for (int Count : Covered)
    {
        ASSERT_EQ(Count, 1);
    }
}

TEST(FjornBands, RunChunks)
{
    struct Case
    {
        uint32_t N, Chunk, Symbol;
    };
    const Case Literal[] = {{0, 0, 0}, {59, 59, 59}, {60, 59, 59}, {127, 59, 59}, {128, 128, 60},
                            {255, 128, 60}, {256, 256, 61}, {512, 512, 62}, {1023, 512, 62}, {1024, 1024, 63},
                            {100000, 1024, 63}};
    for (const Case& C : Literal)
    {
        const fjorn_run_chunk R = FjornRunChunk(C.N, FjornLiteralRunLimit, FjornLiteralRunThresholds);
        EXPECT_EQ(R.Chunk, C.Chunk) << C.N;
        EXPECT_EQ(R.Symbol, C.Symbol) << C.N;
    }
    // A zero run Z is chunked as Z - 2; the chunk stands for Chunk + 2 zeros, and what remains
    // under 3 is left to the literals. A run of 4 is symbol 2; a run of 1000 is 252, 251, 231.
    const auto ZeroSymbols = [](uint32_t Z) {
        std::vector<uint32_t> Symbols;
        while (Z >= 3)
        {
            const fjorn_run_chunk R = FjornRunChunk(Z - 2, FjornZeroRunLimit, FjornZeroRunThresholds);
            Symbols.push_back(R.Symbol);
            Z -= R.Chunk + 2;
        }
        return Symbols;
    };
    EXPECT_EQ(ZeroSymbols(4), (std::vector<uint32_t>{2}));
    EXPECT_EQ(ZeroSymbols(1000), (std::vector<uint32_t>{252, 251, 231}));
}

TEST(FjornBands, BitLength)
{
    EXPECT_EQ(FjornBitLength(0), 0u);
    EXPECT_EQ(FjornBitLength(1), 1u);
    EXPECT_EQ(FjornBitLength(255), 8u);
    EXPECT_EQ(FjornBitLength(256), 9u);
    EXPECT_EQ(FjornBitLength(uint64_t{1} << 40), 41u);
}

TEST(FjornBands, LiteralContexts)
{
    // 4 x 3 band, values chosen so every neighbour contributes a distinct power of two.
    const int16_t Band[] = {
        1, -2, 4, -8,  //
        16, 32, -64, 128, //
        0, 0, 0, 0,
    };
    struct Case
    {
        int32_t X, Y;
        bool AfterZeroRun;
        uint32_t Q;
        uint64_t Sum; // expected context sum before scaling
    };
    const Case Cases[] = {
        // Row 0: AR = v(x-1), A = v(x-2), AL = v(x-3) (clamped at 0), L = v(x-1).
        {1, 0, false, 4, 1 + 1 + 1 + 1},
        {2, 0, false, 4, 2 + 2 + 1 + 1},
        // Row 0, last column (x = 3): 2|L| + |AL| + |A| with L = v2, A = v1, AL = v0.
        {3, 0, false, 4, 2 * 4 + 1 + 2},
        // First column: L = AL = A.
        {0, 1, false, 4, 2 + 1 + 1 + 1},
        {0, 1, true, 4, 2 + 1 + 1 + 1},
        // Interior: AR + L + AL + A.
        {1, 1, false, 4, 4 + 16 + 1 + 2},
        {1, 1, true, 4, 4 + 0 + 1 + 2},
        // Last column of row 1: 2|L| + |AL| + |A|.
        {3, 1, false, 4, 2 * 64 + 4 + 8},
        {2, 2, false, 4, 128 + 0 + 32 + 64},
    };
    for (const Case& C : Cases)
    {
        const uint32_t Expected = static_cast<uint32_t>(FjornBitLength((C.Sum * C.Q) >> 2));
        EXPECT_EQ(FjornLiteralContext(Band, 4, C.X, C.Y, C.AfterZeroRun, C.Q), Expected) << C.X << "," << C.Y;
    }
    // The context saturates at 15.
    const int16_t Large[] = {32767, 32767, 32767, 32767};
    EXPECT_EQ(FjornLiteralContext(Large, 2, 1, 1, false, 32767), 15u);
}

} // namespace
