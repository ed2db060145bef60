// Legacy texture images of formats 2 to 5: a Fjorn container's first frame through surface 5,
// red and blue exchanged between formats 2/3 and 4/5, the alpha plane, frames of another size
// than the texture, and damaged containers. Containers are assembled in the test.

#include "export/zvn2zv2/legacy/zvn_texture_decoding.h"

#include "support/log_capture.h"
#include "video_decoder/fjorn_test_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace fjorn_test;

// Y = 81, V = 240, U = 90 convert to (R, G, B) = (253, 0, 0): L = 75, CR = 178, CGV = -91,
// CGU = 14, CB = -76.
std::vector<uint8_t> RedContainer(uint32_t Size, bool WithAlpha, uint8_t Alpha = 200)
{
    // Every plane is all Fill blocks; coded widths 8 to 24.
    const uint32_t Coded = (Size + 7) & ~7u;
    const uint32_t Blocks = (Coded / 8) * (Coded / 8);
    std::vector<uint8_t> Video;
    if (WithAlpha)
    {
        const std::vector<uint8_t> Plane = FillPlane(Blocks, Alpha, Coded);
        Put32(Video, static_cast<uint32_t>(Plane.size()) + 4);
        Append(Video, Plane);
    }
    const std::vector<uint8_t> Luma = FillPlane(Blocks, 81, Coded);
    Put32(Video, static_cast<uint32_t>(Luma.size()) + 4);
    Append(Video, Luma);
    const uint32_t ChromaCoded = (((Size + 1) / 2) + 7) & ~7u;
    const uint32_t ChromaBlocks = (ChromaCoded / 8) * (ChromaCoded / 8);
    Append(Video, FillPlane(ChromaBlocks, 240, ChromaCoded));
    Append(Video, FillPlane(ChromaBlocks, 90, ChromaCoded));
    container_spec Spec;
    Spec.Width = Size;
    Spec.Height = Size;
    Spec.VideoFlags = WithAlpha ? 0x00100000 : 0;
    Spec.Frames = {Video};
    return MakeContainer(Spec);
}

std::vector<uint8_t> Decode(uint32_t Format, int32_t Width, int32_t Height, const std::vector<uint8_t>& Payload)
{
    std::vector<uint8_t> Pixels(size_t(Width) * size_t(Height) * 4u, 0xEE);
    const TextureImageInfo Info = {Format, Width, Height, static_cast<uint32_t>(Payload.size()), "Brick"};
    EXPECT_TRUE(DecodeTextureImage(Info, Payload.data(), Pixels.data()));
    return Pixels;
}

std::vector<uint8_t> Repeat(std::vector<uint8_t> Pixel, size_t Count)
{
    std::vector<uint8_t> Result;
    for (size_t I = 0; I < Count; ++I)
    {
        Result.insert(Result.end(), Pixel.begin(), Pixel.end());
    }
    return Result;
}

TEST(FjornTextures, FormatsTwoAndFourExchangeRedAndBlue)
{
    struct Case
    {
        uint32_t Format;
        bool WithAlpha;
        std::vector<uint8_t> Pixel; // bytes in memory
    };
    // Surface 5 writes blue, green, red, alpha; formats 2 and 3 keep those bytes, 4 and 5
    // read them as BGRA and store RGBA. Without an alpha plane byte 3 is 0.
    const Case Cases[] = {
        {2, false, {0, 0, 253, 0}},   {4, false, {253, 0, 0, 0}},   {3, true, {0, 0, 253, 200}},
        {5, true, {253, 0, 0, 200}},  {3, false, {0, 0, 253, 0}},   {5, false, {253, 0, 0, 0}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(std::to_string(Each.Format) + (Each.WithAlpha ? " with alpha" : ""));
        zvntest::LogCapture Log;
        EXPECT_EQ(Decode(Each.Format, 8, 8, RedContainer(8, Each.WithAlpha)), Repeat(Each.Pixel, 64));
        EXPECT_TRUE(Log.Messages.empty());
    }
}

TEST(FjornTextures, AFrameOfAnotherSizeIsCroppedOrPaddedWithAWarning)
{
    struct Case
    {
        uint32_t FrameSize;
        int32_t TextureSize;
    };
    for (const Case Each : {Case{20, 16}, Case{8, 16}})
    {
        SCOPED_TRACE(Each.FrameSize);
        zvntest::LogCapture Log;
        const std::vector<uint8_t> Pixels = Decode(2, Each.TextureSize, Each.TextureSize, RedContainer(Each.FrameSize, false));
        for (int32_t Y = 0; Y < Each.TextureSize; ++Y)
        {
            for (int32_t X = 0; X < Each.TextureSize; ++X)
            {
                const bool Inside = uint32_t(X) < Each.FrameSize && uint32_t(Y) < Each.FrameSize;
                EXPECT_EQ(Pixels[size_t(Y * Each.TextureSize + X) * 4 + 2], Inside ? 253 : 0) << X << "," << Y;
            }
        }
        ASSERT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(Log.Messages[0].Type, 2);
        EXPECT_NE(Log.Messages[0].Text.find("Texture Brick"), std::string::npos) << Log.Messages[0].Text;
    }
}

TEST(FjornTextures, ADamagedContainerLeavesZeroedPixelsWithAWarning)
{
    std::vector<uint8_t> Cut = RedContainer(8, false);
    Cut.resize(Cut.size() - 40);
    zarvel::WriteUInt32LE(Cut.data() + 48, static_cast<uint32_t>(Cut.size()));
    std::vector<uint8_t> NotAContainer = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& Payload : {Cut, NotAContainer})
    {
        zvntest::LogCapture Log;
        EXPECT_EQ(Decode(3, 8, 8, Payload), std::vector<uint8_t>(256, 0));
        ASSERT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(Log.Messages[0].Type, 2);
        EXPECT_NE(Log.Messages[0].Text.find("Texture Brick"), std::string::npos) << Log.Messages[0].Text;
    }
}

} // namespace
