// Legacy texture images decoded to RGBA 8888: raw formats copied or widened, payloads cut or
// short, the formats without an image, and alpha by format.

#include "export/zvn2zv2/legacy/zvn_texture_decoding.h"

#include <gtest/gtest.h>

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

TEST(TextureDecoding, FormatsWithoutADecoderLeaveZeroedPixels)
{
    // 7 and above 10 carry no image; 8 to 10 have no decoder yet.
    for (const uint32_t Format : {7u, 8u, 9u, 10u, 11u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(Format);
        EXPECT_FALSE(CanDecodeTextureImage(Format));
        bool Decoded = true;
        EXPECT_EQ(Decode(Format, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, &Decoded), std::vector<uint8_t>(8, 0));
        EXPECT_FALSE(Decoded);
    }
    for (const uint32_t Format : {0u, 1u, 2u, 3u, 4u, 5u, 6u})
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
