// The constant tables of the video bitstream: the stated examples and the properties a decoder
// relies on (every prefix code complete and prefix-free, scans permutations).

#include "video_decoder/fjorn_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;

TEST(FjornTables, PrefixCodesAreCompleteAndPrefixFree)
{
    const int Longest[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};
    for (int Table = 0; Table < 16; ++Table)
    {
        // Kraft sum of exactly 1 and no codeword a prefix of another.
        uint32_t Kraft = 0;
        int MaxLength = 0;
        for (int Index = 0; Index < 16; ++Index)
        {
            const fjorn_code_word Word = FjornCodeWords[Table][Index];
            Kraft += 1u << (7 - Word.Length);
            MaxLength = std::max<int>(MaxLength, Word.Length);
            for (int Other = 0; Other < 16; ++Other)
            {
                const fjorn_code_word O = FjornCodeWords[Table][Other];
                if (Other == Index || O.Length < Word.Length)
                {
                    continue;
                }
                const uint32_t Mask = (1u << Word.Length) - 1;
                EXPECT_NE(O.Bits & Mask, Word.Bits) << "table " << Table << " codes " << Index << ", " << Other;
            }
        }
        EXPECT_EQ(Kraft, 128u) << Table;
        EXPECT_EQ(MaxLength, Longest[Table]) << Table;
    }
    // Table 0 is four plain bits, least significant first: index 1 reads 1, 0, 0, 0.
    for (int Index = 0; Index < 16; ++Index)
    {
        EXPECT_EQ(FjornCodeWords[0][Index].Bits, Index);
        EXPECT_EQ(FjornCodeWords[0][Index].Length, 4);
    }
    // Table 1, index 2 is "11000": bits read 1, 1, 0, 0, 0.
    EXPECT_EQ(FjornCodeWords[1][2].Bits, 0x3);
    EXPECT_EQ(FjornCodeWords[1][2].Length, 5);
}

TEST(FjornTables, ScansArePermutations)
{
    const auto IsPermutation = [](const uint8_t* Values) {
        std::vector<uint8_t> Sorted(Values, Values + 64);
        std::sort(Sorted.begin(), Sorted.end());
        for (int I = 0; I < 64; ++I)
        {
            if (Sorted[I] != I)
            {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(IsPermutation(FjornScanIndex));
    for (int Scan = 0; Scan < 16; ++Scan)
    {
        EXPECT_TRUE(IsPermutation(FjornRunScans[Scan])) << Scan;
    }
    // Scan indices come in groups of four forming 2 x 2 squares of natural positions.
    for (int Group = 0; Group < 16; ++Group)
    {
        int Positions[4] = {};
        int Found = 0;
        for (int P = 0; P < 64; ++P)
        {
            if (FjornScanIndex[P] / 4 == Group)
            {
                Positions[Found++] = P;
            }
        }
        ASSERT_EQ(Found, 4);
        EXPECT_EQ(Positions[1] - Positions[0], 1);
        EXPECT_EQ(Positions[2] - Positions[0], 8);
        EXPECT_EQ(Positions[3] - Positions[0], 9);
        EXPECT_EQ(Positions[0] % 2, 0);
    }
}

TEST(FjornTables, DequantisationExamples)
{
    const uint32_t IntraLevel0[8] = {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862};
    for (int U = 0; U < 8; ++U)
    {
        EXPECT_EQ(FjornIntraDequantisation[0][U], IntraLevel0[U]) << U;
    }
    const uint32_t IntraLevel15[4] = {2883584, 3999646, 3767584, 4026499};
    for (int U = 0; U < 4; ++U)
    {
        EXPECT_EQ(FjornIntraDequantisation[15][U], IntraLevel15[U]) << U;
    }
    // The DC entry is M[q] x 16 x 4096 in both tables (A[0] = 1, B[0] = 16): level 3 has M = 2.
    EXPECT_EQ(FjornInterDequantisation[3][0], 2u * 16u * 4096u);
    EXPECT_EQ(FjornIntraDequantisation[3][0], 2u * 16u * 4096u);
}

} // namespace
