#pragma once

// What the Fjorn0 and Fjorn1 still-image encoders and their decoders share: where the thirteen
// wavelet bands of a plane lie, the run chunking of the band coder and the context of a coded
// literal. Both codecs transform a plane in place with four levels (level 1 the finest); a
// level writes its vertical low-pass rows to the even rows and high-pass rows to the odd rows
// of its row set, and its horizontal low-pass columns to the left half and high-pass columns
// to the right half of its columns.

#include "rt/zarvel_context.h"

#include <cstdint>

namespace zarvel
{

inline constexpr int32_t FjornBandCount = 13;

// A band inside the transformed plane: its samples are at plane row FirstRow + RowStep * y and
// plane column FirstColumn + x, for x < Width and y < Height.
struct fjorn_band
{
    int32_t FirstRow = 0;
    int32_t FirstColumn = 0;
    int32_t RowStep = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Band 0 is LL, then HL4, LH4, HH4, HL3, LH3, HH3, HL2, LH2, HH2, HL1, LH1, HH1. PlaneWidth
// and PlaneHeight are multiples of 16; Band is within 0 .. FjornBandCount - 1.
fjorn_band GetFjornBand(int32_t Band, int32_t PlaneWidth, int32_t PlaneHeight);

// 0 for 0, else the position of the highest set bit plus one.
uint32_t FjornBitLength(uint64_t Value);

struct fjorn_run_chunk
{
    uint32_t Chunk = 0;  // samples the symbol stands for
    uint32_t Symbol = 0; // symbol coded
};

// Literal runs use the limit 63 with these thresholds; zero runs (coded as length - 2) the
// limit 255 with the second set.
inline constexpr uint32_t FjornLiteralRunLimit = 63;
inline constexpr uint32_t FjornLiteralRunThresholds[4] = {128, 256, 512, 1024};
inline constexpr uint32_t FjornZeroRunLimit = 255;
inline constexpr uint32_t FjornZeroRunThresholds[4] = {512, 1024, 2048, 3072};

// Below the first threshold a run is its own symbol (at most Limit - 4); from there the four
// largest symbols stand for the threshold values themselves.
fjorn_run_chunk FjornRunChunk(uint32_t N, uint32_t Limit, const uint32_t (&Thresholds)[4]);

// Magnitude-model context (0 .. 15) of the literal at column X of row Y of a band stored row by
// row, Width samples per row, holding the band's coded (quantised) values; Q is the band's
// quantiser. AfterZeroRun: the literal directly follows a skipped zero run, so its left
// neighbour counts as 0 — except in the first column, where the first-column rule (left =
// above-left = above) holds even right after a zero run. In row 0 the row itself stands in for
// the missing row above (above-right = v(x-1), above = v(x-2), above-left = v(x-3)); an index
// below 0 is clamped to 0, so v(0) of the row is used.
uint32_t FjornLiteralContext(const int16_t* Band, int32_t Width, int32_t X, int32_t Y, bool AfterZeroRun,
                             uint32_t Q);

// The values one plane's bands were coded with: band b's quantiser (1 for LL and for bands
// coded unquantised) and its Width x Height coded (quantised) samples in row order. The
// decoders recover exactly these; the encoders report them when asked, so that round trips can
// compare every coded value.
struct fjorn_coded_plane
{
    uint32_t Quantiser[FjornBandCount] = {};
    Vector<int16_t> Values[FjornBandCount];
};

} // namespace zarvel
