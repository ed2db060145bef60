/*
 * Decodes a picture file with stb_image into packed RGBA and derives resampled or tiled copies,
 * each returned as a new Image.
 */
#include "bench_photographs.h"

#include "rt/zarvel_image_operations.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <cstring>

namespace benchphotos
{

bool LoadPhoto(const std::string& Path, Image* Out)
{
    int Width = 0, Height = 0, Channels = 0;
    // The final 4 forces RGBA output whatever the file holds, so the file's own count in Channels
    // goes unused.
    unsigned char* Pixels = stbi_load(Path.c_str(), &Width, &Height, &Channels, 4);
    if (Pixels == nullptr)
    {
        // Out is still untouched here.
        return false;
    }
    Out->Width = Width;
    Out->Height = Height;
    Out->RGBA.assign(Pixels, Pixels + size_t(Width) * size_t(Height) * 4);
    stbi_image_free(Pixels);
    return true;
}

Image Resized(const Image& From, int32_t Size)
{
    Image Out;
    Out.Width = Size;
    Out.Height = Size;
    Out.RGBA.assign(size_t(Size) * size_t(Size) * 4, 0);
    // Strides are in bytes; a source that is not square gets stretched, since both sides become
    // Size.
    zarvel::ResampleImage(0, From.Width, From.Height, From.Width * 4, From.RGBA.data(), Size, Size, Size * 4,
                          Out.RGBA.data());
    return Out;
}

Image Tiled(const Image& Tile, int32_t Times)
{
    Image Out;
    Out.Width = Tile.Width * Times;
    Out.Height = Tile.Height * Times;
    Out.RGBA.resize(size_t(Out.Width) * size_t(Out.Height) * 4);
    for (int32_t Y = 0; Y < Out.Height; ++Y)
    {
        for (int32_t T = 0; T < Times; ++T)
        {
            // With a 1024 x 1024 tile, Y = 1500 and T = 2 copy tile row 476 to column 2048.
            std::memcpy(&Out.RGBA[(size_t(Y) * Out.Width + size_t(T) * Tile.Width) * 4],
                        &Tile.RGBA[size_t(Y % Tile.Height) * Tile.Width * 4], size_t(Tile.Width) * 4);
        }
    }
    return Out;
}

} // namespace benchphotos
