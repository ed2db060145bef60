#pragma once

// Pixel layouts, the conversion between them, and the sizes of encoded texture levels. A pixel
// is an unsigned little-endian integer of BytesPerPixel bytes; component c (red, green, blue,
// alpha) occupies BitsForComponent[c] bits from bit ShiftForComponent[c]; 0 bits: absent.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

enum TextureEncoding : int32_t
{
    UserEncoding = 0,
    RawEncoding = 1,
    S3TCEncoding = 2,
    FjornEncoding = 3,
};

enum S3TCFormat : int32_t
{
    S3TCRGB555 = 0,          // DXT1, opaque
    S3TCRGBA5551 = 1,        // DXT1 with 1-bit alpha
    S3TCRGBA8888Mapped = 2,  // DXT2/3, explicit alpha
    S3TCRGBA8888Interpolated = 3, // DXT4/5, interpolated alpha
    S3TCBestMatch = 65535,   // inside the builder only: 2 or 3, chosen while encoding
};

enum FjornFlags : uint32_t
{
    FjornHasAlpha = 1,
    FjornRGBSpace = 2, // compress R, G, B unconverted (else luma/chroma)
    FjornUseFjorn1 = 4,
};

extern const pixel_layout RGB555PixelLayout;
extern const pixel_layout RGB565PixelLayout;
extern const pixel_layout RGBA5551PixelLayout;
extern const pixel_layout RGBA4444PixelLayout;
extern const pixel_layout RGB888PixelLayout;
extern const pixel_layout RGBA8888PixelLayout; // every source image's layout
extern const pixel_layout BGR555PixelLayout;
extern const pixel_layout BGR565PixelLayout;
extern const pixel_layout BGRA5551PixelLayout;
extern const pixel_layout BGRA4444PixelLayout;
extern const pixel_layout BGR888PixelLayout;
extern const pixel_layout BGRA8888PixelLayout;

// Converts a Width x Height rectangle; rows advance by their strides (bytes). Nothing past a
// row's last pixel is read or written; a component the source lacks becomes 0.
void ConvertPixelFormat(int32_t Width, int32_t Height, const pixel_layout& SourceLayout, int32_t SourceStride,
                        const void* SourcePixels, const pixel_layout& DestLayout, int32_t DestStride, void* DestPixels);

uint32_t GetRawImageSize(const pixel_layout& Layout, int32_t Stride, int32_t Width, int32_t Height);
uint32_t GetS3TCImageSize(int32_t Format, int32_t Width, int32_t Height); // 0, with a message, for a bad format
uint32_t GetFjornImageSizeBound(int32_t Width, int32_t Height, uint32_t Flags, int32_t Compression);

int32_t ClosestPowerOf2(int32_t Value); // ties go up; 0 gives 1
// Flags bit 0: force Width to the closest power of 2; bit 1: Height. Then each is clamped to
// [Min, Max].
void FindAllowedTextureDimensions(int32_t MinWidth, int32_t MinHeight, int32_t MaxWidth, int32_t MaxHeight,
                                  uint32_t Flags, int32_t& Width, int32_t& Height);

} // namespace zarvel
