#pragma once

// The texture builder: one or more RGBA 8888 source images turned into a finished texture
// record, every MIP level resampled from the source and encoded in the chosen encoding (raw
// pixels in a layout, S3TC blocks, or Fjorn0/Fjorn1 still-image compression).
//
// Calling order: one Begin..., EncodeImage per image, GetResultingTextureSize, then
// EndTextureInPlace into memory of that size. Every operation accepts a null builder.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

struct TextureBuilder;

// Null when memory runs out (or a dimension is negative).
TextureBuilder* BeginRawTexture(int32_t Width, int32_t Height, const pixel_layout& Layout, int32_t StrideAlignment);
TextureBuilder* BeginS3TCTexture(int32_t Width, int32_t Height, int32_t S3TCFormat);
TextureBuilder* BeginBestMatchS3TCTexture(int32_t Width, int32_t Height);
TextureBuilder* BeginFjornTexture(int32_t Width, int32_t Height, int32_t Compression, uint32_t FjornFlags);
// Adds one image of MIPLevelCount levels (at most 32) from SourcePixels (RGBA 8888,
// SourceStride bytes per row).
void EncodeImage(TextureBuilder* Builder, int32_t SourceWidth, int32_t SourceHeight, int32_t SourceStride,
                 int32_t MIPLevelCount, const void* SourcePixels);
// Native bytes of the finished block.
uint32_t GetResultingTextureSize(const TextureBuilder* Builder);
// Lays the texture out in Memory and frees the builder (also when Memory is null, which
// returns null).
texture* EndTextureInPlace(TextureBuilder* Builder, void* Memory);

} // namespace zarvel
