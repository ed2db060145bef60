#pragma once

// Decoding of the video part of one Fjorn frame into planar frame buffers: an optional alpha
// plane, a luma plane and two chroma planes at half resolution (4:2:0). Each plane is a
// sequence of 8 x 8 blocks in raster order whose values come from nine bundles refilled row by
// row from one bit stream (little-endian 32-bit words, each read from its least significant
// bit up).
//
// Input is never trusted: every read stays inside the frame's bytes and every write inside the
// plane. Malformed data is damage: the decode stops where it cannot go on (a read past the
// frame, a bundle count beyond its capacity, a read from an exhausted bundle) or mends and
// goes on (an overshooting repeat or run is clipped, a motion vector outside the plane is
// clamped into it, an out-of-range block type does nothing); either way the result names it.

#include <cstdint>

namespace zarvel
{

// Open-flag bits the frame decoder reads.
inline constexpr uint32_t FjornDecodeAlphaFlag = 0x00100000;
inline constexpr uint32_t FjornGrayscaleFlag = 0x00020000;
inline constexpr uint32_t FjornOlderBitstreamFlag = 0x00008000;
inline constexpr uint32_t FjornOlderColorsFlag = 0x00010000;
// VideoFlags bit: the frames carry an alpha plane.
inline constexpr uint32_t FjornVideoHasAlpha = 0x00100000;

enum FjornBundleIndex : uint32_t
{
    FjornBlockTypesBundle = 0,
    FjornSubBlockTypesBundle,
    FjornColorsBundle,
    FjornPatternsBundle,
    FjornXMotionBundle,
    FjornYMotionBundle,
    FjornIntraDCBundle,
    FjornInterDCBundle,
    FjornRunsBundle,
    FjornBundleCount
};

// The nine bundle buffers of a decoder, sized once for the luma width. Entries are held as
// 16 bits for every bundle (colours 0..255, motion -15..15, DC values as 16-bit patterns).
struct fjorn_bundle_buffers
{
    int16_t* Entries[FjornBundleCount] = {};
    uint32_t Capacity[FjornBundleCount] = {};
};

// Entries a bundle of a decoder for luma width LumaWidth holds: 512 + (LumaWidth / 8) x the
// most one block uses (for SubBlockTypes half the width).
uint32_t FjornBundleCapacity(uint32_t Bundle, uint32_t LumaWidth);

// The geometry of one plane: the coded area (a multiple of 8 each way), the row stride and the
// plane's full height; Stride x Height bytes are writable.
struct fjorn_plane_geometry
{
    uint32_t CodedWidth;
    uint32_t CodedHeight;
    uint32_t Stride;
    uint32_t Height;
};

// Outcome of a plane or a frame decode. Damage is null for a well-formed stream, else the
// first problem met (a constant text).
struct fjorn_decode_result
{
    uint32_t NextWord = 0;   // byte offset (from the frame's video part) of the word after the last one read
    uint32_t SkipCount = 0;  // Skip blocks whose change-mask byte was 0
    const char* Damage = nullptr;
    bool Stopped = false;    // the damage ended the decode (else it was mended and the decode went on)
};

// The change mask: one byte per 16 x 16 luma area, Stride bytes per row, Rows rows.
struct fjorn_change_mask
{
    uint8_t* Bytes;
    uint32_t Stride;
    uint32_t Rows;
};

// Decodes one plane from Data[Offset..Size) into Dest with Ref as the reference (the same
// memory for a frame decoded onto itself). MaskStep is 1 for luma and alpha planes, 2 for
// chroma. NextWord of the result counts from Data.
fjorn_decode_result DecodeFjornPlane(uint8_t* Dest, const uint8_t* Ref, const fjorn_plane_geometry& Plane,
                                     const uint8_t* Data, uint32_t Size, uint32_t Offset,
                                     const fjorn_change_mask& Mask, uint32_t MaskStep,
                                     const fjorn_bundle_buffers& Bundles, uint32_t OpenFlags);

// The buffers of one frame decode: planes laid out luma (LW x LH), first chroma, second chroma
// (each LW / 2 x LH / 2); alpha LW x LH. Ref may equal Dest.
struct fjorn_frame_buffers
{
    uint8_t* DestPlanes;
    const uint8_t* RefPlanes;
    uint8_t* DestAlpha;      // null when alpha is not decoded
    const uint8_t* RefAlpha;
    fjorn_change_mask Mask;  // (LW / 16) x (LH / 16) bytes
};

// Decodes the video part Data[0..Size) of a frame of Width x Height pixels (the header's size)
// into buffers for luma planes of LumaWidth x LumaHeight. OpenFlags are the adjusted open
// flags (alpha, grayscale, older bitstream); VideoFlags the header's. SkipCount is that of the
// last plane decoded (the luma's divided by 4 for a grayscale frame).
fjorn_decode_result DecodeFjornVideoFrame(const fjorn_frame_buffers& Buffers, uint32_t Width, uint32_t Height,
                                          uint32_t LumaWidth, uint32_t LumaHeight, const uint8_t* Data,
                                          uint32_t Size, const fjorn_bundle_buffers& Bundles, uint32_t OpenFlags,
                                          uint32_t VideoFlags);

} // namespace zarvel
