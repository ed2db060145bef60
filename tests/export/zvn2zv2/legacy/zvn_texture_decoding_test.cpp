// Legacy texture images decoded to RGBA 8888: raw formats copied or widened, S3TC blocks
// decoded, payloads cut or short, the formats without an image, and alpha by format.

#include "export/zvn2zv2/legacy/zvn_texture_decoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

using namespace zvn2zv2;

// The decoded pixels of a Width x Height image, starting from bytes that are not 0 so that
// the zeroing before decoding shows.
std::vector<uint8_t> Decode(uint32_t Format, int32_t Width, int32_t Height, const std::vector<uint8_t>& Payload,
                            bool* Decoded = nullptr)
{
    std::vector<uint8_t> Pixels(size_t(Width) * size_t(Height) * 4u, 0xEE);
    const TextureImageInfo Info = {Format, Width, Height, static_cast<uint32_t>(Payload.size())};
    const bool Result = DecodeTextureImage(Info, Payload.data(), Pixels.data());
    if (Decoded != nullptr)
    {
        *Decoded = Result;
    }
    return Pixels;
}

TEST(TextureDecoding, RawImages)
{
    struct Case
    {
        const char* What;
        uint32_t Format;
        int32_t Width, Height;
        std::vector<uint8_t> Payload;
        std::vector<uint8_t> Expected;
    };
    const std::vector<uint8_t> FourPixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Case Cases[] = {
        {"2 x 2, format 0", 0, 2, 2, FourPixels, FourPixels},
        {"2 x 2, format 1", 1, 2, 2, FourPixels, FourPixels},
        {"2 x 1, format 6: alpha becomes 0", 6, 2, 1, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 0, 40, 50, 60, 0}},
        {"short payload fills what it holds", 0, 2, 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0, 0, 0}},
        {"short 3-byte payload", 6, 2, 1, {10, 20, 30, 40}, {10, 20, 30, 0, 40, 0, 0, 0}},
        {"empty payload", 1, 1, 2, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"longer payload is cut", 0, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}},
        {"longer 3-byte payload is cut", 6, 1, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        bool Decoded = false;
        EXPECT_EQ(Decode(Each.Format, Each.Width, Each.Height, Each.Payload, &Decoded), Each.Expected);
        EXPECT_TRUE(Decoded);
    }
}

// S3TC images: every pixel inside the decoded area (DecodedWidth x DecodedHeight at the top
// left) is Inside, in RGBA order, and every other pixel stays zeroed.
TEST(TextureDecoding, S3TCImages)
{
    struct Case
    {
        const char* What;
        uint32_t Format;
        int32_t Width, Height;
        std::vector<uint8_t> Payload;
        int32_t DecodedWidth, DecodedHeight;
        std::array<uint8_t, 4> Inside;
    };
    // Colour 0 red (0xF800), colour 1 blue (0x001F), four-colour form.
    const std::vector<uint8_t> Red = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Every index 2: (2 x red + blue) / 3 = red 170, blue 85.
    const std::vector<uint8_t> RedBlue = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
    // Colour 0 < colour 1 and every index 3: transparent black in DXT1, but the four-colour
    // c3 = (blue + 2 x red) / 3 (red 170, blue 85) in DXT2/3 and DXT4/5.
    const std::vector<uint8_t> BlueRedThree = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    // Explicit alpha nibble 6 everywhere: 102.
    const std::vector<uint8_t> Nibbles6 = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
    // Alpha 255 over 0 with every index 2: (6 x 255) / 7 = 218; index 2 is 0b010 repeated,
    // 48 bits of 0x492492492492.
    const std::vector<uint8_t> Alpha218 = {255, 0, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49};
    auto Join = [](std::vector<uint8_t> First, const std::vector<uint8_t>& Second) {
        First.insert(First.end(), Second.begin(), Second.end());
        return First;
    };
    const Case Cases[] = {
        {"DXT1 red block", 8, 4, 4, Red, 4, 4, {255, 0, 0, 255}},
        {"DXT1 interpolated", 8, 4, 4, RedBlue, 4, 4, {170, 0, 85, 255}},
        {"DXT1 transparent black", 8, 4, 4, BlueRedThree, 4, 4, {0, 0, 0, 0}},
        {"DXT2/3", 9, 4, 4, Join(Nibbles6, RedBlue), 4, 4, {170, 0, 85, 102}},
        {"DXT2/3 colour 0 < colour 1 keeps four colours", 9, 4, 4, Join(Nibbles6, BlueRedThree), 4, 4,
         {170, 0, 85, 102}},
        {"DXT4/5", 10, 4, 4, Join(Alpha218, Red), 4, 4, {255, 0, 0, 218}},
        {"DXT4/5 colour 0 < colour 1 keeps four colours", 10, 4, 4, Join(Alpha218, BlueRedThree), 4, 4,
         {170, 0, 85, 218}},
        {"6 x 6 decodes its top-left block", 8, 6, 6, Join(Red, Red), 4, 4, {255, 0, 0, 255}},
        {"short payload: the whole blocks only", 10, 8, 8, Join(Join(Alpha218, Red), Alpha218), 4, 4,
         {255, 0, 0, 218}},
        {"short payload: one block row of two", 8, 8, 8, Join(Join(Red, Red), {1, 2, 3, 4, 5, 6, 7}), 8, 4,
         {255, 0, 0, 255}},
        {"less than a block", 9, 4, 4, Nibbles6, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        bool Decoded = false;
        const std::vector<uint8_t> Pixels = Decode(Each.Format, Each.Width, Each.Height, Each.Payload, &Decoded);
        EXPECT_TRUE(Decoded);
        for (int32_t Y = 0; Y < Each.Height; ++Y)
        {
            for (int32_t X = 0; X < Each.Width; ++X)
            {
                const bool Inside = X < Each.DecodedWidth && Y < Each.DecodedHeight;
                const size_t At = (size_t(Y) * size_t(Each.Width) + size_t(X)) * 4;
                const std::array<uint8_t, 4> Pixel = {Pixels[At], Pixels[At + 1], Pixels[At + 2], Pixels[At + 3]};
                const std::array<uint8_t, 4> Expected = Inside ? Each.Inside : std::array<uint8_t, 4>{};
                EXPECT_EQ(Pixel, Expected) << X << ", " << Y;
            }
        }
    }
}

TEST(TextureDecoding, FormatsWithoutADecoderLeaveZeroedPixels)
{
    // 7 and above 10 carry no image.
    for (const uint32_t Format : {7u, 11u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(Format);
        EXPECT_FALSE(CanDecodeTextureImage(Format));
        bool Decoded = true;
        EXPECT_EQ(Decode(Format, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, &Decoded), std::vector<uint8_t>(8, 0));
        EXPECT_FALSE(Decoded);
    }
    for (const uint32_t Format : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u})
    {
        EXPECT_TRUE(CanDecodeTextureImage(Format)) << Format;
    }
}

TEST(TextureDecoding, AlphaByFormat)
{
    for (uint32_t Format = 0; Format < 13; ++Format)
    {
        const bool Alpha = Format == 1 || Format == 3 || Format == 5 || Format == 9 || Format == 10;
        EXPECT_EQ(TextureFormatHasAlpha(Format), Alpha) << Format;
    }
}

TEST(TextureDecoding, AnImageWithoutAreaIsNotDecoded)
{
    uint8_t Untouched = 0xEE;
    for (const auto& [Width, Height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}})
    {
        const TextureImageInfo Info = {0, Width, Height, 4};
        const uint8_t Payload[4] = {1, 2, 3, 4};
        EXPECT_FALSE(DecodeTextureImage(Info, Payload, &Untouched));
        EXPECT_EQ(Untouched, 0xEE);
    }
}

} // namespace
