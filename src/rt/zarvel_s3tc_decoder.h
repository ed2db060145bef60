#pragma once

// Decoders of S3TC images: rows of 4 x 4 blocks, Width / 4 blocks to a row stored one after
// another, block rows top to bottom. DXT1 blocks are 8 bytes (S3TC formats 0 and 1), DXT2/3
// (explicit 4-bit alpha, format 2) and DXT4/5 (interpolated alpha, format 3) blocks 16.

#include <cstdint>

namespace zarvel
{

// Decodes the whole blocks of a Width x Height image of S3TCFormat (0 .. 3) held in the Size
// bytes at Blocks into 32-bit pixels A << 24 | R << 16 | G << 8 | B stored little-endian (the
// BGRA 8888 layout), rows Width x 4 bytes apart, at Destination (Width x Height x 4 bytes).
// Only blocks wholly inside the image and wholly inside Size are decoded; the pixels of the
// others are left as they are. A format outside 0 .. 3 decodes nothing.
void DecodeS3TCImage(int32_t S3TCFormat, const uint8_t* Blocks, uint64_t Size, int32_t Width, int32_t Height,
                     uint8_t* Destination);

} // namespace zarvel
