#pragma once

// The forward wavelet of the Fjorn still-image codecs: four levels in place over a plane of
// signed 16-bit samples (the band placement is in zarvel_fjorn_bands.h). Levels whose band is at
// least 10 rows high (vertical pass) or 12 columns wide (horizontal pass) use the 9/7 analysis
// pair in 16.16 fixed point with symmetric extension; narrower or lower ones the two-tap pair
// (low = (a + b) / 2 truncated, high = a - b).

#include <cstdint>

namespace zarvel
{

// PlaneWidth and PlaneHeight are multiples of 16; Plane holds PlaneWidth x PlaneHeight samples
// in row order.
void FjornWaveletTransform(int16_t* Plane, int32_t PlaneWidth, int32_t PlaneHeight);

} // namespace zarvel
