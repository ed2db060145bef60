#pragma once

// The photographs the image benchmarks encode: loaded as RGBA, resampled with the texture
// builder's cubic filter, and tiled for the largest size.

#include <cstdint>
#include <string>
#include <vector>

namespace benchphotos
{

struct Image
{
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> RGBA; // 4 bytes per pixel, rows packed
};

// False when the file cannot be read as an image.
bool LoadPhoto(const std::string& Path, Image* Out);
// From resampled to Size x Size.
Image Resized(const Image& From, int32_t Size);
// Tile repeated Times x Times.
Image Tiled(const Image& Tile, int32_t Times);

} // namespace benchphotos
