// The forward wavelet of the Fjorn still-image codecs: the 9/7 pair in 16.16 fixed point with
// its rounding and symmetric extension, the two-tap pair, and which levels use which.

#include "rt/zarvel_fjorn_wavelet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace
{

using namespace zarvel;

struct LineCase
{
    const char* Name;
    std::vector<int16_t> In;
    std::vector<int16_t> Low, High;
};

// Expected values worked by hand from the filter taps: e.g. an impulse of 1000 at sample 6 gives
// low 3 = Fix16(55883000) = (55883000 + 32767) / 65536 = 853 and low 2 = Fix16(-7250000) =
// (-7250000 - 32768) / 65536 = -111 (truncated toward zero).
TEST(FjornWavelet, NineSevenLine)
{
    const LineCase Cases[] = {
        // Low gain 92681 / 65536: Fix16(9268100) = 141; the high taps sum to 0.
        {"constant", std::vector<int16_t>(12, 100), std::vector<int16_t>(6, 141), std::vector<int16_t>(6, 0)},
        {"impulse at an even sample",
         {0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0},
         {0, 38, -111, 853, -111, 38},
         {0, -65, 418, 418, -65, 0}},
        // x[-k] = x[k]: low 0 sees the impulse twice (2 x 24733) = Fix16(49466000) = 755; low 1
        // sees it through 24733 at x[1] and -1563 at x[-1]: Fix16(23170000) = 354; high 0
        // through -51674 at x[1] and 2667 at x[-1]: Fix16(-49007000) = -748.
        {"impulse at sample 1, reflected at the start",
         {0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {755, 354, -24, 0, 0, 0},
         {-748, 41, 0, 0, 0, 0}},
        // x[11 + k] = x[11 - k]: low 5 sees 55883 at x[10] and -7250 at x[12] = x[10]:
        // Fix16(48633000) = 742; low 4 sees -7250 at x[10] and 2479 at x[12] = x[10]:
        // Fix16(-4771000) = -73; high 5 sees 27400 at x[10] and at x[12]: Fix16(54800000) = 836;
        // high 4 sees 27400 at x[10] and -4230 at x[12]: Fix16(23170000) = 354.
        {"impulse at sample 10, reflected at the end",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0},
         {0, 0, 0, 38, -73, 742},
         {0, 0, 0, -65, 354, 836}},
        // Negative sums take the -32768 bias before truncating toward zero:
        // Fix16(-9268100) = -9300868 / 65536 = -141.
        {"negative constant", std::vector<int16_t>(10, -100), std::vector<int16_t>(5, -141),
         std::vector<int16_t>(5, 0)},
    };
    for (const LineCase& C : Cases)
    {
        const int32_t Count = static_cast<int32_t>(C.In.size());
        std::vector<int16_t> Low(static_cast<size_t>(Count / 2), 7);
        std::vector<int16_t> High(static_cast<size_t>(Count / 2), 7);
        FjornAnalysis97Line(C.In.data(), Count, Low.data(), High.data());
        EXPECT_EQ(Low, C.Low) << C.Name;
        EXPECT_EQ(High, C.High) << C.Name;
    }
}

TEST(FjornWavelet, NineSevenSumsDoNotOverflow32Bits)
{
    // Even samples +32767, odd samples -32767. Low = 32767 x (55883 - 2 x 24733 - 2 x 7250 +
    // 2 x 1563 + 2 x 2479) = 32767 x 1 -> Fix16 = 0. High = 32767 x (51674 + 2 x 27400 -
    // 2 x 2667 - 2 x 4230) = 32767 x 92680 = 3036845560, beyond 32 bits -> Fix16 = 46339,
    // stored as 16 bits: 46339 - 65536 = -19197.
    std::vector<int16_t> In(12);
    for (size_t I = 0; I < In.size(); ++I)
    {
        In[I] = I % 2 == 0 ? 32767 : -32767;
    }
    std::vector<int16_t> Low(6), High(6);
    FjornAnalysis97Line(In.data(), 12, Low.data(), High.data());
    EXPECT_EQ(Low[2], 0);
    EXPECT_EQ(High[2], -19197);
}

TEST(FjornWavelet, TwoTapLine)
{
    const int16_t In[] = {3, 4, -3, 0, -3, -4, 10, -10, -32768, -32768};
    int16_t Low[5], High[5];
    FjornAnalysisTwoTapLine(In, 10, Low, High);
    // (a + b) / 2 truncates toward zero: -3 / 2 = -1, not -2.
    const int16_t ExpectedLow[] = {3, -1, -3, 0, -32768};
    const int16_t ExpectedHigh[] = {-1, -3, 1, 20, 0};
    for (int I = 0; I < 5; ++I)
    {
        EXPECT_EQ(Low[I], ExpectedLow[I]) << I;
        EXPECT_EQ(High[I], ExpectedHigh[I]) << I;
    }
}

// A constant plane keeps all its energy in LL; each level with the 9/7 pair in both directions
// multiplies it by 92681 / 65536 twice (100 -> 141 -> 199 -> 281 -> 397 -> 561 -> 793 -> 1121
// -> 1585), a two-tap pass keeps it. So LL tells which levels used which pair.
TEST(FjornWavelet, LevelsChooseTheirFilterByBandSize)
{
    struct Case
    {
        int32_t Width, Height;
        int16_t LL;
    };
    const Case Cases[] = {
        {16, 16, 199},  // level 1 only: level 2 is 8 x 8
        {64, 64, 793},  // levels 1-3; level 4 is 8 x 8
        {32, 16, 281},  // level 2 is 16 wide (9/7) and 8 high (two-tap)
        {16, 32, 281},  // level 2 is 8 wide (two-tap) and 16 high (9/7)
        {48, 80, 1121}, // level 3 is 12 x 20 (both 9/7), level 4 is 6 wide and 10 high (vertical 9/7)
        {256, 256, 1585},
    };
    for (const Case& C : Cases)
    {
        std::vector<int16_t> Plane(static_cast<size_t>(C.Width * C.Height), 100);
        FjornWaveletTransform(Plane.data(), C.Width, C.Height);
        for (int32_t Row = 0; Row < C.Height; ++Row)
        {
            for (int32_t Column = 0; Column < C.Width; ++Column)
            {
                const bool InLL = Row % 16 == 0 && Column < C.Width / 16;
                ASSERT_EQ(Plane[static_cast<size_t>(Row * C.Width + Column)], InLL ? C.LL : 0)
                    << C.Width << "x" << C.Height << " row " << Row << " column " << Column;
            }
        }
    }
}

// A 16 x 16 plane with row 6 all 1000, worked level by level:
// level 1 (9/7 both ways): the vertical pass gives each column low [0, 38, -111, 853, -111, 38,
// 0, 0] on rows 0, 2, .., 14 and high [0, -65, 418, 418, -65, 0, 0, 0] on rows 1, 3, .., 15;
// the horizontal pass turns each constant row v into Fix16(92681 v) on columns 0..7 and 0 on
// 8..15: 38 -> 54, -111 -> -157, 853 -> 1206, -65 -> -92, 418 -> 591.
// level 2 (two-tap, 8 x 8 on even rows): pairs of rows (0,2) (4,6) (8,10) (12,14) = (0,54)
// (-157,1206) (-157,54) (0,0) give low 27, 524, -51 (-103 / 2 truncated), 0 on rows 0, 4, 8, 12
// and high -54, -1363, -211, 0 on rows 2, 6, 10, 14, over columns 0..3.
// level 3: (27,524) (-51,0) -> low 275, -25 on rows 0, 8 and high -497, -51 on rows 4, 12,
// columns 0..1. level 4: (275,-25) -> low 125 on row 0, high 300 on row 8, column 0.
std::vector<int16_t> RowImpulseResult()
{
    std::vector<int16_t> Plane(256, 0);
    const auto Fill = [&](int32_t Row, int32_t Columns, int16_t Value) {
        for (int32_t Column = 0; Column < Columns; ++Column)
        {
            Plane[static_cast<size_t>(Row * 16 + Column)] = Value;
        }
    };
    Fill(0, 1, 125);
    Fill(8, 1, 300);
    Fill(4, 2, -497);
    Fill(12, 2, -51);
    Fill(2, 4, -54);
    Fill(6, 4, -1363);
    Fill(10, 4, -211);
    Fill(3, 8, -92);
    Fill(5, 8, 591);
    Fill(7, 8, 591);
    Fill(9, 8, -92);
    return Plane;
}

TEST(FjornWavelet, RowImpulsePlane)
{
    std::vector<int16_t> Plane(256, 0);
    for (int32_t Column = 0; Column < 16; ++Column)
    {
        Plane[static_cast<size_t>(6 * 16 + Column)] = 1000;
    }
    FjornWaveletTransform(Plane.data(), 16, 16);
    EXPECT_EQ(Plane, RowImpulseResult());
}

// A 16 x 16 plane with column 6 all 1000: the same pairs, but the rounding falls differently,
// so the result is not the transpose of the row case. Level 1: the vertical pass leaves
// Fix16(92681000) = 1414 on the even rows of column 6; the horizontal pass over that impulse
// gives low [0, 53, -156, 1206, -156, 53, 0, 0] on columns 0..7 and high [0, -91, 591, 591,
// -91, 0, 0, 0] on columns 8..15 of every even row. Level 2 (two-tap): the even rows agree, so
// rows 0, 4, 8, 12 keep them and rows 2, 6, 10, 14 get 0 on columns 0..7; the pairs (0,53)
// (-156,1206) (-156,53) (0,0) give low 26, 525, -51, 0 and high -53, -1362, -209, 0. Level 3:
// rows 0 and 8 get low 275, -25 and high -499, -51 on columns 0..3, rows 4 and 12 zero there.
// Level 4: row 0 gets 125, 300 on columns 0..1, row 8 zero there.
TEST(FjornWavelet, ColumnImpulsePlane)
{
    std::vector<int16_t> Plane(256, 0);
    for (int32_t Row = 0; Row < 16; ++Row)
    {
        Plane[static_cast<size_t>(Row * 16 + 6)] = 1000;
    }
    FjornWaveletTransform(Plane.data(), 16, 16);
    std::vector<int16_t> Expected(256, 0);
    const auto Put = [&](int32_t Row, int32_t Column, std::initializer_list<int16_t> Values) {
        for (int16_t Value : Values)
        {
            Expected[static_cast<size_t>(Row * 16 + Column++)] = Value;
        }
    };
    for (int32_t Row = 0; Row < 16; Row += 2)
    {
        Put(Row, 8, {0, -91, 591, 591, -91, 0, 0, 0});
    }
    for (int32_t Row = 0; Row < 16; Row += 4)
    {
        Put(Row, 4, {-53, -1362, -209, 0});
    }
    Put(0, 2, {-499, -51});
    Put(8, 2, {-499, -51});
    Put(0, 0, {125, 300});
    EXPECT_EQ(Plane, Expected);
}

} // namespace
