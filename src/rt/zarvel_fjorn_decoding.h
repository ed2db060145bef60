#pragma once

// Decoders of the Fjorn0 and Fjorn1 still-image codecs: the coded values of every plane,
// exactly as the encoder coded them, and from those an approximation of the texture level's
// pixels (dequantised bands, the inverse wavelet, the inverse colour transform).
//
// A coded level is a 32-bit little-endian header 2 x PW x PH + PH, then one record per plane:
// 32-bit A length, 32-bit B length (both multiples of 4), A bytes (the plane's arithmetic- or
// range-coded stream), B bytes (its raw bit stream). Everything read is checked against the
// bytes given: a damaged level makes the decoders return false with a reason, never read
// outside the buffer.

#include "rt/zarvel_fjorn_allocation.h" // fjorn_codec
#include "rt/zarvel_fjorn_bands.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarvel
{

// Texture levels of fewer pixels than this are stored as plain pixels, not compressed.
inline constexpr int64_t FjornPlainPixelLimit = 257;

// Recovers the coded values of PlaneCount (1 .. 4) planes of PlaneWidth x PlaneHeight
// (positive multiples of 16) into Planes[0 .. PlaneCount - 1]. Bytes must be exactly the
// level's bytes: a level that does not end where its last plane record ends is damaged. On
// false, *Why says what is wrong and Planes holds whatever was decoded.
bool DecodeFjornPlanes(fjorn_codec Codec, const uint8_t* Bytes, uint64_t Size, int32_t PlaneCount,
                       int32_t PlaneWidth, int32_t PlaneHeight, fjorn_coded_plane* Planes, std::string* Why);

// The inverse of FjornWaveletTransform in floating point: Plane holds the PlaneWidth x
// PlaneHeight transformed (dequantised) samples in row order and receives the reconstructed
// samples, not rounded.
void FjornInverseWaveletTransform(float* Plane, int32_t PlaneWidth, int32_t PlaneHeight);

// Puts the coded values back in their bands of a PlaneWidth x PlaneHeight plane, each detail
// value dequantised (see the definition for the reconstruction point).
void DequantiseFjornPlane(const fjorn_coded_plane& Coded, int32_t PlaneWidth, int32_t PlaneHeight, float* Plane);

// Turns reconstructed planes (PlaneWidth x PlaneHeight each; 3 planes, or 4 with
// FjornHasAlpha) into Width x Height RGBA 8888 pixels (4 bytes per pixel, rows of 4 x Width
// bytes; alpha 255 without FjornHasAlpha), dropping the padding. With FjornRGBSpace the planes
// are 4R, 4G, 4B (and 4A); otherwise luma (R + 2G + B) >> 2, R - G, B - G (and A).
void FjornPlanesToPixels(const float* const* Planes, int32_t PlaneWidth, int32_t PlaneHeight, int32_t Width,
                         int32_t Height, uint32_t FjornFlags, uint8_t* Pixels);

// The most memory DecodeFjornImage holds while it decodes a compressed Width x Height level:
// per padded pixel and plane 2 bytes of coded values and 4 bytes of samples, and the 4-byte
// output pixels (0 for a level of plain pixels or no area, which need only the output).
uint64_t FjornImageDecodingBytes(int32_t Width, int32_t Height, uint32_t FjornFlags);

// Decodes one Fjorn texture level of Width x Height pixels with the texture's FjornFlags
// into *Out as RGBA 8888 (4 x Width x Height bytes). A level of fewer than
// FjornPlainPixelLimit pixels holds its pixels as stored: RGBA 8888 with FjornHasAlpha, else
// RGB 888, rows without gaps. False (with *Why) for a damaged level.
bool DecodeFjornImage(const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height, uint32_t FjornFlags,
                      std::vector<uint8_t>* Out, std::string* Why);

} // namespace zarvel
