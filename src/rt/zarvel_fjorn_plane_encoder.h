#pragma once

// The coded stream of the Fjorn0 and Fjorn1 still-image encoders, for quantisers already
// chosen: a 32-bit header 2 x PW x PH + PH, then per plane {32-bit length A, 32-bit length B,
// A bytes of entropy-coded stream, B bytes of raw bits}, all little-endian. Fjorn0 codes A
// with the arithmetic bit coder and escape models, Fjorn1 with the range coder and deferred
// models; the band scan, the raw fields, the contexts and the run segmentation are the same.
//
// A plane: the LL band losslessly with prediction from the left and above, then bands 1 .. 12
// (each quantised by truncating division unless flat or at quantiser 1) as a raw header and
// runs of literals between runs of zeros, then one flag per plane row telling whether the
// row's finest horizontal detail (columns PW / 2 .. PW - 1, unquantised) is all zero.

#include "rt/zarvel_fjorn_allocation.h"
#include "rt/zarvel_fjorn_bands.h"

#include <cstdint>
#include <vector>

namespace zarvel
{

// Appends the coded planes to Destination and returns the bytes appended. Planes hold the
// transformed planes (PW x PH each); Bands the PlaneCount x FjornBandCount allocation states
// (their Q) and Histograms the matching band statistics (Flat). Coded, when not null, gets the
// quantiser and coded values of every band of every plane (PlaneCount entries).
uint32_t EncodeFjornPlanes(fjorn_codec Codec, std::vector<uint8_t>& Destination, const int16_t* const* Planes,
                           const fjorn_band_histogram* Histograms, const fjorn_band_allocation* Bands,
                           int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight, fjorn_coded_plane* Coded);

} // namespace zarvel
