#pragma once

// Conversion of a decoded Fjorn frame (planar luma, two half-resolution chroma planes, an
// optional alpha plane) into one of fifteen pixel formats ("surfaces") in a caller's buffer.
// Colour surfaces share one studio-range YCbCr to RGB conversion (integer, table-driven);
// every chroma sample serves the 2 x 2 luma pixels it covers, without interpolation.
//
// Every write is clipped to the destination: columns to |Pitch| / bytes per pixel - X, rows to
// Height - Y.

#include <cstdint>

namespace zarvel
{

// Copy-flag bits the blitters read (the surface number is the low 4 bits).
inline constexpr uint32_t FjornExchangeLumaAlphaFlag = 0x00000800;
inline constexpr uint32_t FjornCopyOlderColorsFlag = 0x00010000;
inline constexpr uint32_t FjornCopyGrayscaleFlag = 0x00020000;
inline constexpr uint32_t FjornCopyDoublingField = 0x70000000;
inline constexpr uint32_t FjornCopyAllFlag = 0x80000000;

// The frame to convert: the planes (luma and alpha Stride bytes per row, chroma Stride / 2),
// the rectangle Width x Height at the top left, and the change mask (one byte per 16 x 16
// luma area) for copies without FjornCopyAllFlag. Alpha is null without an alpha plane.
struct fjorn_blit_source
{
    const uint8_t* Luma;
    const uint8_t* FirstChroma;
    const uint8_t* SecondChroma;
    const uint8_t* Alpha;
    uint32_t Stride;
    uint32_t Width;
    uint32_t Height;
    const uint8_t* Mask;
    uint32_t MaskStride;
};

// Rows Pitch bytes apart (negative: Bytes is the first row of a bottom-up buffer of Height
// rows, the frame's row 0 lands on row Height - Y - 1 and later rows run upward); the frame's
// top-left pixel goes to (X, Y).
struct fjorn_blit_destination
{
    uint8_t* Bytes;
    int32_t Pitch;
    uint32_t Height;
    uint32_t X;
    uint32_t Y;
};

// Converts the source into the destination in the surface CopyFlags & 15 selects (1..15;
// others copy nothing), with the doubling mode, grayscale, older-version and exchange bits of
// CopyFlags.
void FjornBlit(const fjorn_blit_source& Source, const fjorn_blit_destination& Destination, uint32_t CopyFlags);

// The colour terms: CR[V] red from V, CGV[V] and CGU[U] green, CB[U] blue, each
// (factor x (c - 128)) / 32768 truncated toward zero.
int32_t FjornRedFromV(uint8_t V);
int32_t FjornGreenFromV(uint8_t V);
int32_t FjornGreenFromU(uint8_t U);
int32_t FjornBlueFromU(uint8_t U);

struct fjorn_rgb
{
    uint8_t R;
    uint8_t G;
    uint8_t B;
};

// One pixel's colour. For containers of versions 'h' and 'i' the first chroma plane is V and
// the second U; Older (versions 'f' and 'g') exchanges the red and blue results.
fjorn_rgb FjornConvertPixel(uint8_t Y, uint8_t First, uint8_t Second, bool Older, bool Grayscale);

} // namespace zarvel
