/*
 * Holds the layout and modelling rules that encoder and decoder must compute identically: band
 * positions, the split of runs into symbols, and the context that picks a literal's model. The
 * functions keep no state, and a change to any of them changes the meaning of coded streams.
 */
#include "rt/zarvel_fjorn_bands.h"

#include <algorithm>
#include <cstdlib>

namespace zarvel
{

fjorn_band GetFjornBand(int32_t Band, int32_t PlaneWidth, int32_t PlaneHeight)
{
    if (Band <= 0)
    {
        return {0, 0, 16, PlaneWidth / 16, PlaneHeight / 16};
    }
    // Bands 1..12 come in threes per level, coarsest level (4) first: HL, LH, HH.
    const int32_t Level = 4 - (Band - 1) / 3;
    // Band 5 has level 3, kind 1 and step 8: in a 32 x 32 plane it is 4 x 4 samples from row 4,
    // column 0, on every eighth row.
    const int32_t Kind = (Band - 1) % 3;
    const int32_t Step = 1 << Level;
    fjorn_band Result;
    Result.RowStep = Step;
    Result.Width = PlaneWidth / Step;
    Result.Height = PlaneHeight / Step;
    Result.FirstRow = Kind == 0 ? 0 : Step / 2;
    Result.FirstColumn = Kind == 1 ? 0 : PlaneWidth / Step;
    return Result;
}

uint32_t FjornBitLength(uint64_t Value)
{
    uint32_t Bits = 0;
    while (Value != 0)
    {
        ++Bits;
        Value >>= 1;
    }
    return Bits;
}

// A chunk may cover less than N, leaving the rest for further symbols. With the literal limits,
// 100 gives chunk 59 and symbol 59, and 300 gives chunk 256 and symbol 61.
fjorn_run_chunk FjornRunChunk(uint32_t N, uint32_t Limit, const uint32_t (&Thresholds)[4])
{
    if (N < Thresholds[0])
    {
        const uint32_t Symbol = std::min(N, Limit - 4);
        return {Symbol, Symbol};
    }
    for (uint32_t Index = 1; Index < 4; ++Index)
    {
        if (N < Thresholds[Index])
        {
            return {Thresholds[Index - 1], Limit - 4 + Index};
        }
    }
    return {Thresholds[3], Limit};
}

uint32_t FjornLiteralContext(const int16_t* Band, int32_t Width, int32_t X, int32_t Y, bool AfterZeroRun,
                             uint32_t Q)
{
    const auto At = [&](int32_t Column, int32_t Row) -> uint64_t {
        return static_cast<uint64_t>(std::abs(static_cast<int32_t>(Band[static_cast<int64_t>(Row) * Width + Column])));
    };
    uint64_t Left = 0;
    uint64_t AboveLeft = 0;
    uint64_t Above = 0;
    uint64_t AboveRight = 0;
    if (Y == 0)
    {
        Left = At(std::max(X - 1, 0), 0);
        AboveRight = At(std::max(X - 1, 0), 0);
        Above = At(std::max(X - 2, 0), 0);
        AboveLeft = At(std::max(X - 3, 0), 0);
    }
    else
    {
        Left = X > 0 ? At(X - 1, Y) : 0;
        Above = At(X, Y - 1);
        AboveLeft = X > 0 ? At(X - 1, Y - 1) : 0;
        AboveRight = X + 1 < Width ? At(X + 1, Y - 1) : 0;
    }
    if (AfterZeroRun)
    {
        Left = 0;
    }
    // This must follow the zero-run rule, since it overrides it in the first column.
    if (X == 0)
    {
        Left = Above;
        AboveLeft = Above;
    }
    // The last column has no above-right neighbour, so Left counts twice and the sum keeps four
    // terms.
    const uint64_t Sum = X == Width - 1 ? 2 * Left + AboveLeft + Above : AboveRight + Left + AboveLeft + Above;
    // A sum of 10 with Q = 3 gives 30 >> 2 = 7, hence context 3.
    return std::min<uint32_t>(FjornBitLength((Sum * Q) >> 2), 15);
}

} // namespace zarvel
