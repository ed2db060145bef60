// The S3TC image decoders: hand-worked blocks of every kind, whose expected pixels are worked
// out here from the block rules (5- and 6-bit expansion v x 255 / 31 and v x 255 / 63
// truncated, then truncating interpolation), the order of blocks in an image, and the blocks
// that are not decoded (outside the image, beyond the bytes given).

#include "rt/zarvel_s3tc_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{

using zarvel::DecodeS3TCImage;

struct rgba
{
    uint32_t R;
    uint32_t G;
    uint32_t B;
    uint32_t A;
    bool operator==(const rgba&) const = default;
};

std::ostream& operator<<(std::ostream& Stream, const rgba& Pixel)
{
    return Stream << "(" << Pixel.R << ", " << Pixel.G << ", " << Pixel.B << ", " << Pixel.A << ")";
}

// The decoders write B, G, R, A bytes (the 32-bit value A << 24 | R << 16 | G << 8 | B stored
// little-endian).
rgba PixelAt(const std::vector<uint8_t>& Image, int32_t Width, int32_t X, int32_t Y)
{
    const uint8_t* Pixel = Image.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
    return {Pixel[2], Pixel[1], Pixel[0], Pixel[3]};
}

const uint8_t Fill = 0xCD;

std::vector<uint8_t> Decode(int32_t Format, const std::vector<uint8_t>& Blocks, int32_t Width, int32_t Height)
{
    std::vector<uint8_t> Image(size_t(Width) * size_t(Height) * 4, Fill);
    DecodeS3TCImage(Format, Blocks.data(), Blocks.size(), Width, Height, Image.data());
    return Image;
}

// A colour block whose rows all take indices 0, 1, 2, 3 from left to right (0xE4 per row).
void AppendColourBlock(std::vector<uint8_t>& Bytes, uint16_t Colour0, uint16_t Colour1, uint32_t Indices = 0xE4E4E4E4)
{
    const uint8_t Block[8] = {uint8_t(Colour0), uint8_t(Colour0 >> 8), uint8_t(Colour1), uint8_t(Colour1 >> 8),
                              uint8_t(Indices), uint8_t(Indices >> 8), uint8_t(Indices >> 16), uint8_t(Indices >> 24)};
    Bytes.insert(Bytes.end(), Block, Block + 8);
}

// Two RGB 565 colours whose channels exercise the truncating expansion:
// P = (R5 4, G6 1, B5 16) expands to (32, 4, 131) (1020 / 31, 255 / 63, 4080 / 31);
// Q = (R5 0, G6 63, B5 1) expands to (0, 255, 8).
const uint16_t P565 = 4 << 11 | 1 << 5 | 16; // 0x2030
const uint16_t Q565 = 63 << 5 | 1;           // 0x07E1

struct ColourCase
{
    const char* Name;
    int32_t Format;
    uint16_t Colour0;
    uint16_t Colour1;
    std::array<rgba, 4> Palette; // the pixels of indices 0 .. 3
};

const ColourCase ColourCases[] = {
    // colour 0 > colour 1: c2 = (2 c0 + c1) / 3 = (64 / 3, 263 / 3, 270 / 3), c3 = (c0 + 2 c1) / 3
    // = (32 / 3, 514 / 3, 147 / 3).
    {"DXT1 four colours", 0, P565, Q565,
     {{{32, 4, 131, 255}, {0, 255, 8, 255}, {21, 87, 90, 255}, {10, 171, 49, 255}}}},
    {"DXT1 with alpha, four colours", 1, P565, Q565,
     {{{32, 4, 131, 255}, {0, 255, 8, 255}, {21, 87, 90, 255}, {10, 171, 49, 255}}}},
    // colour 0 < colour 1: c2 = (c0 + c1) / 2 = (32 / 2, 259 / 2, 139 / 2), c3 transparent black.
    {"DXT1 three colours", 0, Q565, P565,
     {{{0, 255, 8, 255}, {32, 4, 131, 255}, {16, 129, 69, 255}, {0, 0, 0, 0}}}},
    {"DXT1 with alpha, three colours", 1, Q565, P565,
     {{{0, 255, 8, 255}, {32, 4, 131, 255}, {16, 129, 69, 255}, {0, 0, 0, 0}}}},
    // Equal colours are not "colour 0 > colour 1": three-colour form.
    {"DXT1 equal colours", 0, 0xFFFF, 0xFFFF,
     {{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}}}},
    // Solid black as the encoder writes it: 0xFFFF, 0 stays in four-colour mode, c3 = 255 / 3.
    {"DXT1 black key", 0, 0xFFFF, 0x0000,
     {{{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}}},
};

TEST(S3TCDecoder, ColourBlocksFollowTheFourAndThreeColourRules)
{
    for (const ColourCase& Case : ColourCases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Blocks;
        AppendColourBlock(Blocks, Case.Colour0, Case.Colour1);
        const std::vector<uint8_t> Image = Decode(Case.Format, Blocks, 4, 4);
        for (int32_t Y = 0; Y < 4; ++Y)
        {
            for (int32_t X = 0; X < 4; ++X)
            {
                EXPECT_EQ(PixelAt(Image, 4, X, Y), Case.Palette[X]) << X << ", " << Y;
            }
        }
    }
}

TEST(S3TCDecoder, IndicesAreTwoBitsPerPixelInRowOrder)
{
    // Pixel p at bits 2p: pixel 5 (row 1, column 1) index 1, pixel 14 (row 3, column 2)
    // index 2, pixel 15 index 3, the others 0.
    const uint32_t Indices = 1u << 10 | 2u << 28 | 3u << 30;
    std::vector<uint8_t> Blocks;
    AppendColourBlock(Blocks, 0xF800, 0x001F, Indices); // red, blue; four colours
    const std::vector<uint8_t> Image = Decode(0, Blocks, 4, 4);
    for (int32_t P = 0; P < 16; ++P)
    {
        rgba Expected{255, 0, 0, 255};
        if (P == 5)
        {
            Expected = {0, 0, 255, 255};
        }
        else if (P == 14)
        {
            Expected = {170, 0, 85, 255};
        }
        else if (P == 15)
        {
            Expected = {85, 0, 170, 255};
        }
        EXPECT_EQ(PixelAt(Image, 4, P % 4, P / 4), Expected) << P;
    }
}

TEST(S3TCDecoder, ExplicitAlphaNibblesTimesSeventeenWithFourColourBlocks)
{
    // Pixel p has nibble p (pixel p at bits 4p), so alpha 17 p. The colour half has colour
    // 0 < colour 1, which DXT2/3 still decodes with the four-colour rule:
    // c2 = (2 Q + P) / 3 = (32 / 3, 514 / 3, 147 / 3), c3 = (Q + 2 P) / 3 = (64 / 3, 263 / 3, 270 / 3).
    std::vector<uint8_t> Blocks = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    AppendColourBlock(Blocks, Q565, P565);
    const std::vector<uint8_t> Image = Decode(2, Blocks, 4, 4);
    const rgba Colours[4] = {{0, 255, 8, 0}, {32, 4, 131, 0}, {10, 171, 49, 0}, {21, 87, 90, 0}};
    for (int32_t P = 0; P < 16; ++P)
    {
        rgba Expected = Colours[P % 4];
        Expected.A = 17 * uint32_t(P);
        EXPECT_EQ(PixelAt(Image, 4, P % 4, P / 4), Expected) << P;
    }
}

struct AlphaCase
{
    const char* Name;
    uint8_t Alpha0;
    uint8_t Alpha1;
    std::array<uint32_t, 8> Levels;
};

const AlphaCase AlphaCases[] = {
    // a0 > a1: (6 x 255) / 7 = 218, 1275 / 7 = 182, 1020 / 7 = 145, 765 / 7 = 109, 510 / 7 = 72,
    // 255 / 7 = 36 (all truncated; rounding would give 219, 182, 146, 109, 73, 36).
    {"eight levels", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
    {"eight levels, 200 over 60", 200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
    // a0 <= a1: (4 + 255) / 5 = 51, 513 / 5 = 102, 767 / 5 = 153, 1021 / 5 = 204, then 0 and 255.
    {"six levels", 1, 255, {1, 255, 51, 102, 153, 204, 0, 255}},
    {"six levels, equal ends", 100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
};

TEST(S3TCDecoder, InterpolatedAlphaLevelsInBothModes)
{
    for (const AlphaCase& Case : AlphaCases)
    {
        SCOPED_TRACE(Case.Name);
        // Pixel p takes index p mod 8 (3 bits each from bit 3p): 0 .. 7 in 24 bits is 0xFAC688.
        std::vector<uint8_t> Blocks = {Case.Alpha0, Case.Alpha1, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        // An opaque-looking colour half with colour 0 < colour 1, decoded with four colours.
        AppendColourBlock(Blocks, 0x001F, 0xF800, 0);
        const std::vector<uint8_t> Image = Decode(3, Blocks, 4, 4);
        for (int32_t P = 0; P < 16; ++P)
        {
            EXPECT_EQ(PixelAt(Image, 4, P % 4, P / 4), (rgba{0, 0, 255, Case.Levels[P % 8]})) << P;
        }
    }
}

TEST(S3TCDecoder, InterpolatedAlphaIndicesCrossByteBoundaries)
{
    // Pixel 5 sits at bits 15 .. 17 (across bytes 2 and 3 of the indices), pixel 10 at bits
    // 30 .. 32, pixel 15 at bits 45 .. 47; each takes index 7, the others 0.
    const uint64_t Indices = uint64_t(7) << 15 | uint64_t(7) << 30 | uint64_t(7) << 45;
    std::vector<uint8_t> Blocks = {255, 0};
    for (int32_t Byte = 0; Byte < 6; ++Byte)
    {
        Blocks.push_back(uint8_t(Indices >> (8 * Byte)));
    }
    AppendColourBlock(Blocks, 0xF800, 0x0000, 0);
    const std::vector<uint8_t> Image = Decode(3, Blocks, 4, 4);
    for (int32_t P = 0; P < 16; ++P)
    {
        const uint32_t Alpha = P == 5 || P == 10 || P == 15 ? 36 : 255;
        EXPECT_EQ(PixelAt(Image, 4, P % 4, P / 4), (rgba{255, 0, 0, Alpha})) << P;
    }
}

// Solid blocks of one colour each, index 0 everywhere: red, green, blue, white.
const uint16_t SolidColours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
const rgba SolidPixels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

// Blocks of the format, each solid in SolidColours[n % 4]; alpha halves opaque.
std::vector<uint8_t> SolidBlocks(int32_t Format, int32_t Count)
{
    std::vector<uint8_t> Blocks;
    for (int32_t Block = 0; Block < Count; ++Block)
    {
        if (Format == 2)
        {
            Blocks.insert(Blocks.end(), 8, 0xFF);
        }
        else if (Format == 3)
        {
            const uint8_t Alpha[8] = {255, 0, 0, 0, 0, 0, 0, 0};
            Blocks.insert(Blocks.end(), Alpha, Alpha + 8);
        }
        AppendColourBlock(Blocks, SolidColours[Block % 4], 0, 0);
    }
    return Blocks;
}

TEST(S3TCDecoder, BlocksRunLeftToRightThenTopToBottom)
{
    for (int32_t Format = 0; Format < 4; ++Format)
    {
        SCOPED_TRACE(Format);
        const std::vector<uint8_t> Image = Decode(Format, SolidBlocks(Format, 4), 8, 8);
        for (int32_t Y = 0; Y < 8; ++Y)
        {
            for (int32_t X = 0; X < 8; ++X)
            {
                EXPECT_EQ(PixelAt(Image, 8, X, Y), SolidPixels[(Y / 4) * 2 + X / 4]) << X << ", " << Y;
            }
        }
    }
}

struct PartialCase
{
    const char* Name;
    int32_t Format;
    int32_t Width;
    int32_t Height;
    int32_t BlocksGiven; // whole blocks in the bytes handed over
    int32_t ExtraBytes;  // and a partial block after them
    int32_t BlocksDecoded;
};

const PartialCase PartialCases[] = {
    // 6 x 6 holds one whole block (a row holds 6 / 4 = 1 block); the bytes of more are ignored.
    {"6 x 6 DXT1", 0, 6, 6, 4, 0, 1},
    {"6 x 6 DXT4/5", 3, 6, 6, 4, 0, 1},
    {"short DXT1 payload", 0, 8, 8, 3, 7, 3},
    {"short DXT2/3 payload", 2, 8, 8, 2, 15, 2},
    {"short DXT4/5 payload", 3, 8, 8, 1, 0, 1},
    {"less than a block", 1, 8, 8, 0, 7, 0},
    {"3 x 8 has no whole block", 0, 3, 8, 4, 0, 0},
    {"8 x 3 has no whole block", 3, 8, 3, 4, 0, 0},
    {"12 x 5: one row of three", 0, 12, 5, 6, 0, 3},
};

TEST(S3TCDecoder, OnlyWholeBlocksInsideTheImageAndTheBytesAreDecoded)
{
    for (const PartialCase& Case : PartialCases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<uint8_t> Blocks = SolidBlocks(Case.Format, Case.BlocksGiven);
        Blocks.insert(Blocks.end(), size_t(Case.ExtraBytes), 0);
        const std::vector<uint8_t> Image = Decode(Case.Format, Blocks, Case.Width, Case.Height);
        const int32_t BlocksPerRow = Case.Width / 4;
        for (int32_t Y = 0; Y < Case.Height; ++Y)
        {
            for (int32_t X = 0; X < Case.Width; ++X)
            {
                const int32_t Block = BlocksPerRow > 0 && X / 4 < BlocksPerRow ? (Y / 4) * BlocksPerRow + X / 4 : -1;
                const bool Decoded = Block >= 0 && Y < (Case.Height / 4) * 4 && Block < Case.BlocksDecoded;
                const rgba Untouched{Fill, Fill, Fill, Fill};
                EXPECT_EQ(PixelAt(Image, Case.Width, X, Y), Decoded ? SolidPixels[Block % 4] : Untouched)
                    << X << ", " << Y;
            }
        }
    }
}

TEST(S3TCDecoder, UnknownFormatsAndNoBytesDecodeNothing)
{
    const std::vector<uint8_t> Blocks = SolidBlocks(2, 1);
    for (const int32_t Format : {-1, 4, 65535})
    {
        SCOPED_TRACE(Format);
        EXPECT_EQ(Decode(Format, Blocks, 4, 4), std::vector<uint8_t>(64, Fill));
    }
    std::vector<uint8_t> Image(64, Fill);
    DecodeS3TCImage(0, nullptr, 8, 4, 4, Image.data());
    EXPECT_EQ(Image, std::vector<uint8_t>(64, Fill));
    DecodeS3TCImage(0, Blocks.data(), 0, 4, 4, Image.data());
    EXPECT_EQ(Image, std::vector<uint8_t>(64, Fill));
    DecodeS3TCImage(0, Blocks.data(), Blocks.size(), -4, 4, Image.data());
    EXPECT_EQ(Image, std::vector<uint8_t>(64, Fill));
}

} // namespace
