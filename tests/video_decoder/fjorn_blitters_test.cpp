// The colour conversion and every surface's packing on a small frame, the older-version rule,
// negative pitch, clipping to the destination and the change mask.

#include "video_decoder/fjorn_blitters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;

TEST(FjornBlitters, ColourTermsTruncateTowardZero)
{
    EXPECT_EQ(FjornRedFromV(0), -204); // -204.1 (a shift would give -205)
    EXPECT_EQ(FjornRedFromV(255), 202);
    EXPECT_EQ(FjornBlueFromU(0), -258);
    EXPECT_EQ(FjornBlueFromU(255), 256);
    EXPECT_EQ(FjornRedFromV(128), 0);
    EXPECT_EQ(FjornGreenFromV(240), -91);
    EXPECT_EQ(FjornGreenFromU(90), 14);
}

TEST(FjornBlitters, PixelConversion)
{
    struct Case
    {
        uint8_t Y, V, U;
        fjorn_rgb Expected;
    };
    const Case Cases[] = {
        {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {254, 254, 254}}, {236, 128, 128, {255, 255, 255}},
        {255, 128, 128, {255, 255, 255}}, {0, 128, 128, {0, 0, 0}},         {81, 240, 90, {253, 0, 0}},
    };
    for (const Case& Each : Cases)
    {
        const fjorn_rgb Color = FjornConvertPixel(Each.Y, Each.V, Each.U, false, false);
        EXPECT_EQ(Color.R, Each.Expected.R) << int(Each.Y);
        EXPECT_EQ(Color.G, Each.Expected.G) << int(Each.Y);
        EXPECT_EQ(Color.B, Each.Expected.B) << int(Each.Y);
    }
    // The older rule exchanges red and blue only; grayscale ignores chroma.
    const fjorn_rgb Older = FjornConvertPixel(81, 240, 90, true, false);
    EXPECT_EQ(Older.R, 0);
    EXPECT_EQ(Older.B, 253);
    const fjorn_rgb Gray = FjornConvertPixel(235, 0, 255, false, true);
    EXPECT_EQ(Gray.R, 254);
    EXPECT_EQ(Gray.G, 254);
    EXPECT_EQ(Gray.B, 254);
}

// A 2 x 2 frame in planes of stride 16: luma 81, 82 / 83, 84, one chroma sample V = 240,
// U = 90, alpha 10, 130 / 200, 255.
struct small_frame
{
    std::vector<uint8_t> Luma = std::vector<uint8_t>(16 * 16, 0);
    std::vector<uint8_t> First = std::vector<uint8_t>(8 * 8, 0);
    std::vector<uint8_t> Second = std::vector<uint8_t>(8 * 8, 0);
    std::vector<uint8_t> Alpha = std::vector<uint8_t>(16 * 16, 0);
    std::vector<uint8_t> Mask = std::vector<uint8_t>(1, 1);
    small_frame()
    {
        Luma[0] = 81;
        Luma[1] = 82;
        Luma[16] = 83;
        Luma[17] = 84;
        First[0] = 240;
        Second[0] = 90;
        Alpha[0] = 10;
        Alpha[1] = 130;
        Alpha[16] = 200;
        Alpha[17] = 255;
    }
    fjorn_blit_source Source(bool WithAlpha) const
    {
        return {Luma.data(), First.data(), Second.data(), WithAlpha ? Alpha.data() : nullptr, 16, 2, 2, Mask.data(), 1};
    }
};

struct surface_case
{
    uint32_t Surface;
    bool WithAlpha;
    std::vector<uint8_t> TopLeft; // the bytes of pixel (0, 0)
    uint32_t BytesPerPixel;
};

class FjornSurfaces : public ::testing::TestWithParam<surface_case>
{
};

// Pixel (0, 0): Y 81 -> (R, G, B) = (253, 0, 0); alpha 10.
TEST_P(FjornSurfaces, PackTheTopLeftPixel)
{
    const surface_case& Case = GetParam();
    small_frame Frame;
    std::vector<uint8_t> Dest(2 * 2 * Case.BytesPerPixel + 1, 0xEE);
    const fjorn_blit_destination Destination = {Dest.data(), int32_t(2 * Case.BytesPerPixel), 2, 0, 0};
    FjornBlit(Frame.Source(Case.WithAlpha), Destination, Case.Surface | FjornCopyAllFlag);
    const std::vector<uint8_t> TopLeft(Dest.begin(), Dest.begin() + Case.TopLeft.size());
    EXPECT_EQ(TopLeft, Case.TopLeft);
    EXPECT_EQ(Dest.back(), 0xEE); // nothing past the buffer's rows
}

// 16-bit values: R 253, G 0, B 0 -> 555: 31 << 10 = 0x7C00; 565: 31 << 11 = 0xF800;
// 655: 31 << 11; 664: 15 << 12 = 0xF000; 4444: 15 << 8 | A 10 >> 4 = 0 -> 0x0F00;
// 5551: 0x7C00 with bit 15 clear for A 10.
INSTANTIATE_TEST_SUITE_P(
    All, FjornSurfaces,
    ::testing::Values(surface_case{1, false, {0, 0, 253}, 3}, surface_case{2, false, {253, 0, 0}, 3},
                      surface_case{3, true, {0, 0, 253, 0}, 4}, surface_case{4, true, {253, 0, 0, 0}, 4},
                      surface_case{5, true, {0, 0, 253, 10}, 4}, surface_case{5, false, {0, 0, 253, 0}, 4},
                      surface_case{6, true, {253, 0, 0, 10}, 4}, surface_case{7, true, {0x00, 0x0F}, 2},
                      surface_case{7, false, {0x00, 0x0F}, 2}, surface_case{8, true, {0x00, 0x7C}, 2},
                      surface_case{9, false, {0x00, 0x7C}, 2}, surface_case{10, false, {0x00, 0xF8}, 2},
                      surface_case{11, false, {0x00, 0xF8}, 2}, surface_case{12, false, {0x00, 0xF0}, 2},
                      // YUY2: Y0 U Y1 V; UYVY: U Y0 V Y1.
                      surface_case{13, false, {81, 90, 82, 240}, 2},
                      surface_case{14, false, {90, 81, 240, 82}, 2}));

TEST(FjornBlitters, Surface8SetsBit15FromAlpha128)
{
    small_frame Frame;
    std::vector<uint8_t> Dest(8, 0);
    FjornBlit(Frame.Source(true), {Dest.data(), 4, 2, 0, 0}, 8 | FjornCopyAllFlag);
    EXPECT_EQ(Dest[1] & 0x80, 0);    // alpha 10
    EXPECT_EQ(Dest[3] & 0x80, 0x80); // alpha 130
    EXPECT_EQ(Dest[5] & 0x80, 0x80); // alpha 200
}

TEST(FjornBlitters, NegativePitchWritesBottomUp)
{
    small_frame Frame;
    std::vector<uint8_t> Up(16, 0);
    std::vector<uint8_t> Down(16, 0);
    FjornBlit(Frame.Source(true), {Down.data(), 8, 2, 0, 0}, 5 | FjornCopyAllFlag);
    FjornBlit(Frame.Source(true), {Up.data(), -8, 2, 0, 0}, 5 | FjornCopyAllFlag);
    // Row 0 of the frame is the last row of the bottom-up buffer.
    EXPECT_EQ(std::vector<uint8_t>(Up.begin() + 8, Up.end()), std::vector<uint8_t>(Down.begin(), Down.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(Up.begin(), Up.begin() + 8), std::vector<uint8_t>(Down.begin() + 8, Down.end()));
}

TEST(FjornBlitters, CopiesAreClippedToTheDestination)
{
    small_frame Frame;
    struct Case
    {
        int32_t Pitch;
        uint32_t Height, X, Y;
        std::vector<uint8_t> Expected; // 24-bit, buffer of Height x |Pitch| bytes
    };
    const Case Cases[] = {
        // Pixel (1, 0): Y 82, L = 76: (254, 0, 0); pixel (0, 1): Y 83, L = 78: (255, 1, 2).
        // One pixel per row (pitch 3): the second column is clipped, no fourth byte stored.
        {3, 2, 0, 0, {0, 0, 253, 2, 1, 255}},
        // Pitch 7 holds two pixels and a spare byte that stays untouched.
        {7, 1, 0, 0, {0, 0, 253, 0, 0, 254, 0xEE}},
        // At (1, 1) in a 2 x 2 destination only the frame's pixel (0, 0) fits.
        {6, 2, 1, 1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 253}},
        // Bottom-up, at y 1 of 2 rows: frame row 0 lands on buffer row 0, row 1 is clipped.
        {-6, 2, 0, 1, {0, 0, 253, 0, 0, 254, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        // Past the destination: nothing.
        {6, 2, 2, 0, std::vector<uint8_t>(12, 0xEE)},
        {6, 2, 0, 2, std::vector<uint8_t>(12, 0xEE)},
    };
    for (const Case& Each : Cases)
    {
        std::vector<uint8_t> Dest(Each.Expected.size(), 0xEE);
        FjornBlit(Frame.Source(false), {Dest.data(), Each.Pitch, Each.Height, Each.X, Each.Y}, 1 | FjornCopyAllFlag);
        EXPECT_EQ(Dest, Each.Expected) << Each.Pitch << " " << Each.X << "," << Each.Y;
    }
}

TEST(FjornBlitters, MaskedCopiesConvertOnlyChangedBlocks)
{
    small_frame Frame;
    std::vector<uint8_t> Dest(16, 0xEE);
    Frame.Mask[0] = 0;
    FjornBlit(Frame.Source(true), {Dest.data(), 8, 2, 0, 0}, 5);
    EXPECT_EQ(Dest, std::vector<uint8_t>(16, 0xEE));
    Frame.Mask[0] = 1;
    FjornBlit(Frame.Source(true), {Dest.data(), 8, 2, 0, 0}, 5);
    EXPECT_EQ(Dest[2], 253);
}

TEST(FjornBlitters, ExchangeFlagConvertsAlphaAsLuma)
{
    small_frame Frame;
    std::vector<uint8_t> Dest(16, 0);
    FjornBlit(Frame.Source(true), {Dest.data(), 8, 2, 0, 0}, 5 | FjornCopyAllFlag | FjornExchangeLumaAlphaFlag);
    EXPECT_EQ(Dest[3], 81);  // luma written as alpha
    EXPECT_EQ(Dest[15], 84);
    // Luma 10 (alpha of pixel 0): L = 0; red = clamp(0 + 178) = 178.
    EXPECT_EQ(Dest[2], 178);
}

TEST(FjornBlitters, DoubledWidthWritesEveryPixelTwice)
{
    small_frame Frame;
    std::vector<uint8_t> Dest(4 * 4 * 2, 0);
    FjornBlit(Frame.Source(false), {Dest.data(), 16, 2, 0, 0}, 3 | FjornCopyAllFlag | (3u << 28));
    EXPECT_EQ(std::vector<uint8_t>(Dest.begin(), Dest.begin() + 4), std::vector<uint8_t>(Dest.begin() + 4, Dest.begin() + 8));
    EXPECT_EQ(Dest[2], 253);
    EXPECT_NE(Dest[8 + 2], 0); // the second source pixel
}

TEST(FjornBlitters, YV12CopiesThePlanesVThenU)
{
    small_frame Frame;
    // Pitch 2, height 2: luma 4 bytes, then V (1 byte), then U (1 byte).
    std::vector<uint8_t> Dest(6, 0);
    FjornBlit(Frame.Source(false), {Dest.data(), 2, 2, 0, 0}, 15 | FjornCopyAllFlag);
    EXPECT_EQ(Dest, (std::vector<uint8_t>{81, 82, 83, 84, 240, 90}));
    FjornBlit(Frame.Source(false), {Dest.data(), 2, 2, 0, 0}, 15 | FjornCopyAllFlag | FjornCopyOlderColorsFlag);
    EXPECT_EQ(Dest, (std::vector<uint8_t>{81, 82, 83, 84, 90, 240}));
}

} // namespace
