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

// One level of one line: Count (even) input samples give Count / 2 low-pass and Count / 2
// high-pass outputs; output i is centred on input 2i (low) and 2i + 1 (high). The 9/7 pair
// needs Count >= 10.
void FjornAnalysis97Line(const int16_t* In, int32_t Count, int16_t* Low, int16_t* High);
void FjornAnalysisTwoTapLine(const int16_t* In, int32_t Count, int16_t* Low, int16_t* High);

} // namespace zarvel
