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
// had; nothing is written then.
bool ResampleImage(int32_t Filter, int32_t SourceWidth, int32_t SourceHeight, int32_t SourceStride,
                   const void* SourcePixels, int32_t DestWidth, int32_t DestHeight, int32_t DestStride,
                   void* DestPixels);

} // namespace zarvel
