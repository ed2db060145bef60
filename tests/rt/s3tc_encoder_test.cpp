// The S3TC encoders: blocks worked out by hand for the special cases and the search's tie
// rules, the image geometry, the best-match choice, and the fast encoder held byte for byte to
// the plain reference encoder of s3tc_reference_encoder.h on many kinds of blocks.

#include "rt/zarvel_s3tc_encoder.h"

#include "rt/s3tc_reference_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

using namespace zarvel;

struct RGBA
{
    uint8_t R, G, B, A;
};

// 16 pixels, row by row, as RGBA bytes (stride 4 pixels).
std::vector<uint8_t> BlockOf(const std::array<RGBA, 16>& Pixels)
{
    std::vector<uint8_t> Bytes;
    for (const RGBA& P : Pixels)
    {
        Bytes.insert(Bytes.end(), {P.R, P.G, P.B, P.A});
    }
    return Bytes;
}

std::array<RGBA, 16> Solid(RGBA Pixel)
{
    std::array<RGBA, 16> Pixels;
    Pixels.fill(Pixel);
    return Pixels;
}

// The 8 bytes of a colour block with the given per-pixel indices.
std::array<uint8_t, 8> ColorBytes(uint16_t Color0, uint16_t Color1, const std::array<int, 16>& Index)
{
    uint32_t Bits = 0;
    for (int P = 0; P < 16; ++P)
    {
        Bits |= uint32_t(Index[size_t(P)]) << (2 * P);
    }
    return {uint8_t(Color0), uint8_t(Color0 >> 8), uint8_t(Color1), uint8_t(Color1 >> 8),
            uint8_t(Bits),   uint8_t(Bits >> 8),   uint8_t(Bits >> 16), uint8_t(Bits >> 24)};
}

std::array<uint8_t, 8> AlphaBytes(uint8_t Alpha0, uint8_t Alpha1, const std::array<int, 16>& Index)
{
    uint64_t Bits = 0;
    for (int P = 0; P < 16; ++P)
    {
        Bits |= uint64_t(Index[size_t(P)]) << (3 * P);
    }
    return {Alpha0,          Alpha1,          uint8_t(Bits),       uint8_t(Bits >> 8),
            uint8_t(Bits >> 16), uint8_t(Bits >> 24), uint8_t(Bits >> 32), uint8_t(Bits >> 40)};
}

using Encoder = uint32_t (*)(const uint8_t*, int32_t, uint8_t*);

std::array<uint8_t, 8> Encode(Encoder Function, const std::array<RGBA, 16>& Pixels, uint32_t* Error = nullptr)
{
    const std::vector<uint8_t> Bytes = BlockOf(Pixels);
    std::array<uint8_t, 8> Block = {};
    const uint32_t Got = Function(Bytes.data(), 4, Block.data());
    if (Error != nullptr)
    {
        *Error = Got;
    }
    return Block;
}

std::array<int, 16> AllIndices(int Index)
{
    std::array<int, 16> All;
    All.fill(Index);
    return All;
}

// One and two distinct keys, and blocks with transparent pixels that need no search.
TEST(S3TCEncoder, BlocksWithoutASearch)
{
    std::array<RGBA, 16> Pair = Solid({255, 255, 255, 255});
    std::array<int, 16> PairIndex = AllIndices(0);
    for (int P = 0; P < 16; P += 3)
    {
        Pair[size_t(P)] = {8, 4, 8, 255}; // key (1, 1, 1): RGB 565 0x0821
        PairIndex[size_t(P)] = 1;
    }
    std::array<RGBA, 16> Holes = Solid({255, 0, 0, 200}); // opaque red 0xF800
    std::array<int, 16> HoleIndex = AllIndices(1);
    for (int P : {0, 5, 15})
    {
        Holes[size_t(P)] = {255, 0, 0, 127};
        HoleIndex[size_t(P)] = 3;
    }
    std::array<RGBA, 16> BlackHoles = Holes;
    for (RGBA& P : BlackHoles)
    {
        P.R = 7; // still key 0
    }
    std::array<int, 16> BlackHoleIndex = HoleIndex;
    for (int& I : BlackHoleIndex)
    {
        I = I == 3 ? 3 : 0;
    }
    std::array<RGBA, 16> TwoWithHoles = Pair;
    std::array<int, 16> TwoWithHolesIndex = {};
    for (int P = 0; P < 16; ++P)
    {
        // Three-colour mode: colour 0 the smaller key, index 1 the larger.
        TwoWithHolesIndex[size_t(P)] = PairIndex[size_t(P)] == 1 ? 0 : 1;
    }
    TwoWithHoles[1].A = 100;
    TwoWithHolesIndex[1] = 3;

    struct Case
    {
        const char* What;
        Encoder Function;
        std::array<RGBA, 16> Pixels;
        std::array<uint8_t, 8> Expected;
        uint32_t Error;
    };
    const Case Cases[] = {
        // Black as colour 0 with colour 1 = 0 would read as three colours: 0xFFFF and index 1.
        {"solid black", EncodeS3TCColorBlock, Solid({0, 0, 0, 255}), ColorBytes(0xFFFF, 0, AllIndices(1)), 0},
        {"solid near-black", EncodeS3TCColorBlock, Solid({7, 3, 7, 9}), ColorBytes(0xFFFF, 0, AllIndices(1)), 0},
        {"solid colour", EncodeS3TCColorBlock, Solid({255, 130, 16, 255}), ColorBytes(0xFC02, 0, AllIndices(0)), 0},
        {"two keys", EncodeS3TCColorBlock, Pair, ColorBytes(0xFFFF, 0x0821, PairIndex), 0},
        {"opaque, with alpha", EncodeS3TCColorBlockWithAlpha, Solid({0, 0, 0, 250}),
         ColorBytes(0xFFFF, 0, AllIndices(1)), 16 * 5},
        {"all transparent", EncodeS3TCColorBlockWithAlpha, Solid({90, 20, 200, 0}),
         ColorBytes(0, 0xFFFF, AllIndices(3)), 0},
        {"all transparent, alpha 100", EncodeS3TCColorBlockWithAlpha, Solid({90, 20, 200, 100}),
         ColorBytes(0, 0xFFFF, AllIndices(3)), 1600},
        {"one colour and holes", EncodeS3TCColorBlockWithAlpha, Holes, ColorBytes(0, 0xF800, HoleIndex),
         13 * 55 + 3 * 127},
        {"black and holes", EncodeS3TCColorBlockWithAlpha, BlackHoles, ColorBytes(0, 0xFFFF, BlackHoleIndex),
         13 * 55 + 3 * 127},
        {"two keys and a hole", EncodeS3TCColorBlockWithAlpha, TwoWithHoles,
         ColorBytes(0x0821, 0xFFFF, TwoWithHolesIndex),
         100},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        uint32_t Error = 0;
        EXPECT_EQ(Encode(Each.Function, Each.Pixels, &Error), Each.Expected);
        EXPECT_EQ(Error, Each.Error);
    }
}

// Three keys along red, R5 = 0 (6 pixels), 10 (5) and 20 (5). Red refines over 0, 1, 19, 20:
// the pairs (0, 19) and (0, 20) both cost 15 and the earlier one, (0, 19), is kept. Its
// combination A = 0, B = 19 has points 0, 19, 6, 12: error 0 + 5 x 2 + 5 x 1. The block is
// colour 0 = 19 << 11, colour 1 = 0; R5 0 takes index 1 (A), 10 index 2 (12), 20 index 0 (19).
TEST(S3TCEncoder, ThreeKeysKeepTheEarlierOfTwoTiedChannelPairs)
{
    std::array<RGBA, 16> Pixels;
    std::array<int, 16> Index;
    for (int P = 0; P < 16; ++P)
    {
        const int Group = P < 6 ? 0 : (P < 11 ? 1 : 2);
        Pixels[size_t(P)] = {uint8_t(80 * Group), 0, 0, 255};
        Index[size_t(P)] = Group == 0 ? 1 : (Group == 1 ? 2 : 0);
    }
    uint32_t Error = 0;
    EXPECT_EQ(Encode(EncodeS3TCColorBlock, Pixels, &Error), ColorBytes(19 << 11, 0, Index));
    EXPECT_EQ(Error, 15u);
}

// Keys (R5, G6, B5) = (0, 3, 0) x 5, (2, 0, 0) x 6, (2, 6, 0) x 5. Red refines to (0, 2) (exact),
// green over 0, 1, 5, 6 to (0, 5) ((0, 6) ties at 5 and comes later). Combination 6 (A = (0, 5,
// 0), B = (2, 0, 0), points adding (0, 3, 0) and (1, 1, 0)) and combination 11 (A = (2, 0, 0),
// B = (2, 5, 0)) both cost 15 and nothing costs less; the earlier, 6, is written: colour 0 =
// 0x1000, colour 1 = 0x00A0, palette B, A, (1, 1, 0), (0, 3, 0).
TEST(S3TCEncoder, TheEarlierOfTwoTiedCombinationsWins)
{
    std::array<RGBA, 16> Pixels;
    std::array<int, 16> Index;
    for (int P = 0; P < 16; ++P)
    {
        if (P < 5)
        {
            Pixels[size_t(P)] = {0, 12, 0, 255};
            Index[size_t(P)] = 3;
        }
        else if (P < 11)
        {
            Pixels[size_t(P)] = {16, 0, 0, 255};
            Index[size_t(P)] = 0;
        }
        else
        {
            Pixels[size_t(P)] = {16, 24, 0, 255};
            Index[size_t(P)] = 1; // A at 3; B and (1, 1, 0) at 6, (0, 3, 0) at 5
        }
    }
    uint32_t Error = 0;
    EXPECT_EQ(Encode(EncodeS3TCColorBlock, Pixels, &Error), ColorBytes(0x1000, 0x00A0, Index));
    EXPECT_EQ(Error, 15u);
}

TEST(S3TCEncoder, ChannelRefinementCandidatesAndTies)
{
    struct Case
    {
        const char* What;
        std::vector<uint8_t> Values, Counts;
        int32_t Limit;
        S3TCChannelPair Pair, Expected;
    };
    const Case Cases[] = {
        {"one apart is kept", {4, 5}, {8, 8}, 31, {4, 5}, {4, 5}},
        // Two apart: candidates 5 .. 8; (5, 7) has the thirds 5, 6 and fits exactly.
        {"two apart", {5, 6, 7}, {1, 1, 1}, 31, {5, 7}, {5, 7}},
        // Two apart at the top: candidates 28 .. 31. (28, 29) and (28, 30) miss 31 by 1 and 2;
        // (28, 31) has thirds 29 and 30 and fits exactly.
        {"two apart at the top", {29, 31}, {1, 1}, 31, {29, 31}, {28, 31}},
        {"two apart at the top of green", {61, 63}, {1, 1}, 63, {61, 63}, {60, 63}},
        // 0 x 6, 10 x 5, 20 x 5: (0, 19) and (0, 20) both cost 15; the first is kept.
        {"a tie keeps the first pair", {0, 10, 20}, {6, 5, 5}, 31, {0, 20}, {0, 19}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        const S3TCChannelPair Got = RefineChannelEndpoints(Each.Values.data(), Each.Counts.data(),
                                                           int32_t(Each.Values.size()), Each.Limit, Each.Pair);
        EXPECT_EQ(Got.Low, Each.Expected.Low);
        EXPECT_EQ(Got.High, Each.Expected.High);
    }
}

std::array<RGBA, 16> WithAlpha(const std::array<int, 16>& Alpha)
{
    std::array<RGBA, 16> Pixels;
    for (int P = 0; P < 16; ++P)
    {
        Pixels[size_t(P)] = {50, 60, 70, uint8_t(Alpha[size_t(P)])};
    }
    return Pixels;
}

TEST(S3TCEncoder, AlphaBlocks)
{
    struct Case
    {
        const char* What;
        Encoder Function;
        std::array<int, 16> Alpha;
        std::array<uint8_t, 8> Expected;
        uint32_t Error;
    };
    const Case Cases[] = {
        // Top nibbles, pixel p at bits 4p; errors |A - 17 (A >> 4)|: 18 - 17, 31 - 17 and 15 - 0,
        // the others none.
        {"explicit", EncodeS3TCExplicitAlphaBlock,
         {0, 255, 18, 31, 15, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187},
         {0xF0, 0x11, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA},
         0 + 0 + 1 + 14 + 15},
        {"one value", EncodeS3TCInterpolatedAlphaBlock, AllIndices(77), AlphaBytes(77, 0, AllIndices(0)), 0},
        // Two values: alpha 0 is the first pixel's.
        {"two values", EncodeS3TCInterpolatedAlphaBlock,
         {9, 200, 9, 9, 200, 200, 9, 9, 9, 9, 9, 9, 9, 9, 9, 200},
         AlphaBytes(9, 200, {0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 0},
        // No eight-value pair fits 100 and 120 beside 0 and 255 exactly; the six-value pair
        // (100, 120) has levels 100, 120, 104, 108, 112, 116, 0, 255 and fits.
        {"0, 100, 120, 255", EncodeS3TCInterpolatedAlphaBlock,
         {0, 100, 120, 255, 0, 100, 120, 255, 0, 100, 120, 255, 0, 100, 120, 255},
         AlphaBytes(100, 120, {6, 0, 1, 7, 6, 0, 1, 7, 6, 0, 1, 7, 6, 0, 1, 7}), 0},
        // (4, 0) fits 0 .. 4 with coinciding levels 4, 0, 3, 2, 2, 1, 1, 0: equal values take
        // the lowest index (0 -> 1, 1 -> 5, 2 -> 3).
        {"coinciding levels", EncodeS3TCInterpolatedAlphaBlock,
         {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
         AlphaBytes(4, 0, {1, 5, 3, 2, 0, 1, 5, 3, 2, 0, 1, 5, 3, 2, 0, 1}), 0},
        // 0, 1 and 255: lo 0 costs at least 4 (255 - hi >= 3, and 1 off by 1 unless hi is 7 .. 13);
        // lo 1 with hi 253 costs 1 + 2 and is the first at 3. No six-value range (2 .. 253 is
        // empty). Levels 253, 1, 217, 181, 145, 109, 73, 37.
        {"0, 1, 255", EncodeS3TCInterpolatedAlphaBlock,
         {0, 1, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         AlphaBytes(253, 1, {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 3},
        // Only 253, 254, 255: every hi from lo + 4 passes 255; the pair (255, 251) has levels
        // 255, 251, 254, 253, 253, 252, 252, 251 and fits.
        {"253, 254, 255", EncodeS3TCInterpolatedAlphaBlock,
         {253, 254, 255, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253, 253},
         AlphaBytes(255, 251, {3, 2, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}), 0},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        uint32_t Error = 0;
        EXPECT_EQ(Encode(Each.Function, WithAlpha(Each.Alpha), &Error), Each.Expected);
        EXPECT_EQ(Error, Each.Error);
    }
}

// An image of Width x Height pixels of pseudo-random noise (RGBA, stride Width x 4 + Pad).
std::vector<uint8_t> Noise(int32_t Width, int32_t Height, int32_t Pad, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Pixels(size_t(Width * 4 + Pad) * size_t(Height));
    for (uint8_t& Byte : Pixels)
    {
        Byte = static_cast<uint8_t>(Random());
    }
    return Pixels;
}

// Only whole blocks are encoded: a 6 x 6 image has one (the top-left 4 x 4), 3 x 8 and 8 x 3
// none; the bytes past them are not touched.
TEST(S3TCEncoder, ImagesEncodeOnlyWholeBlocks)
{
    struct Case
    {
        int32_t Format, Width, Height;
        size_t Blocks;
    };
    const Case Cases[] = {{0, 6, 6, 1}, {1, 6, 6, 1}, {2, 6, 6, 1}, {3, 6, 6, 1}, {0, 3, 8, 0},
                          {3, 8, 3, 0}, {2, 9, 5, 2}, {1, 8, 12, 6}, {0, 0, 0, 0}};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(::testing::Message() << "format " << Each.Format << ", " << Each.Width << " x " << Each.Height);
        const int32_t Stride = Each.Width * 4 + 8;
        const std::vector<uint8_t> Source = Noise(Each.Width, Each.Height, 8, 7);
        const std::vector<uint8_t> Expected =
            s3tcref::EncodeImage(Each.Format, Source.data(), Stride, Each.Width, Each.Height);
        const size_t BlockSize = Each.Format <= 1 ? 8 : 16;
        ASSERT_EQ(Expected.size(), Each.Blocks * BlockSize);
        EXPECT_EQ(S3TCBlockBytes(Each.Format, Each.Width, Each.Height), Expected.size());
        std::vector<uint8_t> Destination(Expected.size() + 24, 0xAA);
        EncodeS3TCImage(Each.Format, Destination.data(), Destination.size(), Source.data(), Stride, Each.Width,
                        Each.Height);
        EXPECT_EQ(std::vector<uint8_t>(Destination.begin(), Destination.begin() + std::ptrdiff_t(Expected.size())),
                  Expected);
        EXPECT_EQ(std::vector<uint8_t>(Destination.begin() + std::ptrdiff_t(Expected.size()), Destination.end()),
                  std::vector<uint8_t>(24, 0xAA));
    }
}

TEST(S3TCEncoder, ImagesStayInsideTheirDestinationAndRefuseUnknownFormats)
{
    const std::vector<uint8_t> Source = Noise(8, 8, 0, 3);
    std::vector<uint8_t> Destination(40, 0xAA); // room for two 16-byte blocks of four
    bool Known = false;
    EncodeS3TCImage(3, Destination.data(), 40, Source.data(), 32, 8, 8, &Known);
    EXPECT_TRUE(Known);
    const std::vector<uint8_t> Expected = s3tcref::EncodeImage(3, Source.data(), 32, 8, 8);
    EXPECT_TRUE(std::equal(Expected.begin(), Expected.begin() + 32, Destination.begin()));
    EXPECT_EQ(std::vector<uint8_t>(Destination.begin() + 32, Destination.end()), std::vector<uint8_t>(8, 0xAA));

    std::vector<uint8_t> Untouched(64, 0xAA);
    EXPECT_EQ(EncodeS3TCImage(4, Untouched.data(), 64, Source.data(), 32, 8, 8, &Known), 0u);
    EXPECT_FALSE(Known);
    EXPECT_EQ(Untouched, std::vector<uint8_t>(64, 0xAA));
    EXPECT_EQ(S3TCBlockBytes(65535, 8, 8), 0u);
}

// The best match keeps explicit alpha when it is exact (without trying interpolated alpha),
// and otherwise the form with the smaller error, interpolated alpha on a tie. Every case is
// one block of grey pixels. 0, 1, 255 costs 3 interpolated (see AlphaBlocks) and 1 per pixel of
// alpha 1 explicit.
TEST(S3TCEncoder, BestMatchKeepsTheFormWithTheSmallerAlphaError)
{
    struct Case
    {
        const char* What;
        std::array<int, 16> Alpha;
        int32_t Kept;
        uint64_t AlphaError;
    };
    const Case Cases[] = {
        {"multiples of 17", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}, 2, 0},
        {"one pixel of 1", {0, 1, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 1},
        {"two pixels of 1", {0, 1, 255, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 2},
        {"three: a tie", {0, 1, 255, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 3},
        {"four", {0, 1, 255, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 3},
        {"one value off the nibbles", AllIndices(8), 3, 0},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        const std::vector<uint8_t> Source = BlockOf(WithAlpha(Each.Alpha));
        std::vector<uint8_t> Destination(16, 0xAA);
        int32_t Kept = 0;
        const uint64_t Error = EncodeBestMatchS3TCImage(Destination.data(), 16, Source.data(), 16, 4, 4, Kept);
        EXPECT_EQ(Kept, Each.Kept);
        EXPECT_EQ(Error, Each.AlphaError); // one colour: no colour error
        EXPECT_EQ(Destination, s3tcref::EncodeImage(Each.Kept, Source.data(), 16, 4, 4));
    }
}

// Blocks of many kinds: noise, gradients, a few distinct colours, alpha patterns.
std::vector<std::vector<uint8_t>> VariedBlocks()
{
    std::mt19937 Random(2024);
    const auto Byte = [&] { return static_cast<uint8_t>(Random()); };
    std::vector<std::vector<uint8_t>> Blocks;
    for (int Round = 0; Round < 1500; ++Round)
    {
        std::vector<uint8_t> Block(64);
        const int Kind = Round % 10;
        // A small palette of 2, 3 or 16 colours, or quantised neighbours.
        std::vector<std::array<uint8_t, 4>> Palette(Kind == 2 ? 2 : (Kind == 3 ? 3 : 16));
        for (auto& Color : Palette)
        {
            Color = {Byte(), Byte(), Byte(), Byte()};
        }
        const uint8_t Base[4] = {Byte(), Byte(), Byte(), Byte()};
        const int Step[4] = {int(Random() % 9) - 4, int(Random() % 9) - 4, int(Random() % 9) - 4,
                             int(Random() % 17) - 8};
        for (int P = 0; P < 16; ++P)
        {
            uint8_t* Pixel = &Block[size_t(P) * 4];
            const int X = P % 4, Y = P / 4;
            for (int C = 0; C < 4; ++C)
            {
                int Value = 0;
                switch (Kind)
                {
                case 0: // noise
                    Value = Byte();
                    break;
                case 1: // gradient
                    Value = Base[C] + Step[C] * (X + 2 * Y);
                    break;
                case 2:
                case 3:
                    Value = Palette[Random() % Palette.size()][size_t(C)];
                    break;
                case 4: // sixteen colours
                    Value = Palette[size_t(P)][size_t(C)];
                    break;
                case 5: // small noise about one colour: keys one or two apart
                    Value = Base[C] + int(Random() % 12) - 6;
                    break;
                case 6: // colours near the ends of the range
                    Value = (Random() & 1) != 0 ? int(Random() % 12) : 255 - int(Random() % 12);
                    break;
                case 7: // a gradient with alpha in steps that straddle 128
                    Value = C == 3 ? 96 + 16 * ((X + Y) % 5) : Base[C] + Step[C] * X;
                    break;
                case 8: // alpha 0 or 255 with a few values between
                    Value = C == 3 ? ((Random() % 5) == 0 ? Byte() : ((Random() & 1) != 0 ? 255 : 0)) : Byte();
                    break;
                default: // three or four greys, alpha near 0 and 255
                    Value = C == 3 ? (Random() % 3 == 0 ? int(Random() % 4) : 252 + int(Random() % 4))
                                   : 60 * int(Random() % 4);
                    break;
                }
                Pixel[C] = static_cast<uint8_t>(Value < 0 ? 0 : (Value > 255 ? 255 : Value));
            }
        }
        Blocks.push_back(Block);
    }
    return Blocks;
}

TEST(S3TCEncoder, FastBlocksEqualTheReferenceEncoder)
{
    using Reference = long (*)(const s3tcref::Pixels16&, s3tcref::Block8&);
    struct Pair
    {
        const char* What;
        Encoder Fast;
        Reference Plain;
    };
    const Pair Pairs[] = {
        {"colour", EncodeS3TCColorBlock, s3tcref::EncodeColor},
        {"colour with alpha", EncodeS3TCColorBlockWithAlpha, s3tcref::EncodeColorWithAlpha},
        {"explicit alpha", EncodeS3TCExplicitAlphaBlock, s3tcref::EncodeExplicitAlpha},
        {"interpolated alpha", EncodeS3TCInterpolatedAlphaBlock, s3tcref::EncodeInterpolatedAlpha},
    };
    const std::vector<std::vector<uint8_t>> Blocks = VariedBlocks();
    for (const Pair& Each : Pairs)
    {
        SCOPED_TRACE(Each.What);
        int Failures = 0;
        for (size_t Index = 0; Index < Blocks.size() && Failures < 5; ++Index)
        {
            std::array<uint8_t, 8> Fast = {};
            const uint32_t FastError = Each.Fast(Blocks[Index].data(), 4, Fast.data());
            s3tcref::Block8 Plain = {};
            const long PlainError = Each.Plain(s3tcref::ReadBlock(Blocks[Index].data(), 16), Plain);
            if (Fast != Plain || long(FastError) != PlainError)
            {
                ++Failures;
                ADD_FAILURE() << "block " << Index << " (kind " << Index % 10 << ")";
            }
        }
    }
}

TEST(S3TCEncoder, FastImagesEqualTheReferenceEncoder)
{
    // A 32 x 20 image whose left half is noise and right half a smooth gradient with alpha,
    // with a padded stride.
    const int32_t Width = 32, Height = 20, Stride = Width * 4 + 12;
    std::vector<uint8_t> Source = Noise(Width, Height, 12, 11);
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = Width / 2; X < Width; ++X)
        {
            uint8_t* Pixel = &Source[size_t(Y * Stride + X * 4)];
            Pixel[0] = uint8_t(8 * X);
            Pixel[1] = uint8_t(12 * Y);
            Pixel[2] = uint8_t(255 - 7 * X);
            Pixel[3] = uint8_t(13 * (X + Y));
        }
    }
    for (int32_t Format = 0; Format < 4; ++Format)
    {
        SCOPED_TRACE(Format);
        long PlainError = 0;
        const std::vector<uint8_t> Plain =
            s3tcref::EncodeImage(Format, Source.data(), Stride, Width, Height, &PlainError);
        std::vector<uint8_t> Fast(Plain.size());
        EXPECT_EQ(EncodeS3TCImage(Format, Fast.data(), Fast.size(), Source.data(), Stride, Width, Height),
                  uint64_t(PlainError));
        EXPECT_EQ(Fast, Plain);
    }
    int32_t PlainKept = 0, FastKept = 0;
    const std::vector<uint8_t> Plain = s3tcref::EncodeBestMatch(Source.data(), Stride, Width, Height, PlainKept);
    std::vector<uint8_t> Fast(Plain.size());
    EncodeBestMatchS3TCImage(Fast.data(), Fast.size(), Source.data(), Stride, Width, Height, FastKept);
    EXPECT_EQ(FastKept, PlainKept);
    EXPECT_EQ(Fast, Plain);
}

} // namespace
