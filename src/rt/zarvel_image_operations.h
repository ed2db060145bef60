#pragma once

// The resampler that makes MIP levels and resized levels: three separable filter kernels, the
// per-axis contribution tables and the two-pass filter over 32-bit pixels whose four bytes are
// filtered as independent channels.

#include <cstdint>

namespace zarvel
{

enum PixelFilter : int32_t
{
    CubicFilter = 0,
    LinearFilter = 1,
    BoxFilter = 2,
};

// Strides in bytes. False (with a message) for a bad filter or when working memory cannot be
// had; nothing is written then. A zero (or negative) width or height of either image, or a
// null pixel pointer, writes nothing and returns false without a message.
bool ResampleImage(int32_t Filter, int32_t SourceWidth, int32_t SourceHeight, int32_t SourceStride,
                   const void* SourcePixels, int32_t DestWidth, int32_t DestHeight, int32_t DestStride,
                   void* DestPixels);

// The kernel of Filter at distance X, evaluated in double precision; 0 for a filter outside
// [0, 2].
double EvaluatePixelFilter(int32_t Filter, float X);

// A filtered channel value back into a byte: 0 at or below 0 (and for NaN), 255 from 254.5 on,
// otherwise the nearest integer with ties to even, whatever the floating-point rounding mode.
uint8_t FilteredChannelToByte(float Value);

struct FilterContribution
{
    float Weight;        // normalised: the weights of one destination sample sum to 1
    int32_t SourceIndex; // already mirrored into [0, SourceCount)
};

// The contributions of one axis mapping SourceCount samples to DestCount samples. The pairs of
// destination i are Pairs[i × Stride] to Pairs[i × Stride + Counts[i] − 1], in the order of
// their unmirrored source positions, left to right. Stride is at least the filter's width.
struct FilterContributions
{
    int32_t SourceCount;
    int32_t DestCount;
    int32_t Stride;
    int32_t* Counts;           // DestCount entries
    FilterContribution* Pairs; // DestCount × Stride entries
};

// Builds the table in one block from the memory hooks. False, with *Table emptied, for a bad
// filter (with the resampler's message), a count below 1, or when the block cannot be had
// (with a message).
bool MakeFilterContributions(int32_t Filter, int32_t SourceCount, int32_t DestCount, FilterContributions* Table);
void FreeFilterContributions(FilterContributions* Table);

} // namespace zarvel
