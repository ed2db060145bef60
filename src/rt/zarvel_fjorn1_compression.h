#pragma once

#include "rt/zarvel_fjorn_bands.h"

#include <cstdint>
#include <vector>

namespace zarvel
{

// Compresses PlaneCount (1 .. 4) planes of PlaneWidth x PlaneHeight signed 16-bit samples
// (multiples of 16, at most FjornMaximumPlaneSide) with the Fjorn1 codec, aiming at Budget
// bytes, and appends the stream to Destination. The planes are transformed in place. Weight
// holds one error weight per plane (a larger weight keeps its plane finer). Coded, when not
// null, receives PlaneCount records with the quantisers and coded values of the final
// attempt. Returns the bytes appended, header included; 0 (nothing appended) for sizes or
// counts out of range.
uint32_t CompressFjorn1(std::vector<uint8_t>& Destination, uint32_t Budget, int16_t* const* Planes,
                        const float* Weight, int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight,
                        fjorn_coded_plane* Coded = nullptr);

} // namespace zarvel
