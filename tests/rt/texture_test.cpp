// Pixel layouts and their conversion, the sizes of encoded levels and the power-of-two helpers.

#include "rt/zarvel_texture.h"

#include "support/log_capture.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_record_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

struct NamedLayout
{
    const char* Name;
    const pixel_layout* Layout;
};

const NamedLayout AllLayouts[] = {
    {"RGB555", &RGB555PixelLayout},   {"RGB565", &RGB565PixelLayout},   {"RGBA5551", &RGBA5551PixelLayout},
    {"RGBA4444", &RGBA4444PixelLayout}, {"RGB888", &RGB888PixelLayout}, {"RGBA8888", &RGBA8888PixelLayout},
    {"BGR555", &BGR555PixelLayout},   {"BGR565", &BGR565PixelLayout},   {"BGRA5551", &BGRA5551PixelLayout},
    {"BGRA4444", &BGRA4444PixelLayout}, {"BGR888", &BGR888PixelLayout}, {"BGRA8888", &BGRA8888PixelLayout},
};

uint32_t ReadLE(const uint8_t* Bytes, int32_t Count)
{
    uint32_t Value = 0;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        Value |= uint32_t(Bytes[Index]) << (8 * Index);
    }
    return Value;
}

// The expected pixel, one component at a time: the source field's value, widened by adding
// zero bits below it or narrowed by keeping its top bits, placed in the destination field.
uint32_t ExpectedPixel(uint32_t Source, const pixel_layout& From, const pixel_layout& To)
{
    uint32_t Result = 0;
    for (int Component = 0; Component < 4; ++Component)
    {
        const int32_t SourceBits = From.BitsForComponent[Component];
        const int32_t DestBits = To.BitsForComponent[Component];
        if (SourceBits == 0 || DestBits == 0)
        {
            continue;
        }
        uint32_t Value = (Source >> From.ShiftForComponent[Component]) & ((1u << SourceBits) - 1);
        Value = DestBits >= SourceBits ? Value << (DestBits - SourceBits) : Value >> (SourceBits - DestBits);
        Result |= Value << To.ShiftForComponent[Component];
    }
    return Result;
}

TEST(PixelLayouts, MatchTheirDefinitions)
{
    // The table of layouts: bytes per pixel; shifts R, G, B, A; bits R, G, B, A.
    struct Case
    {
        const pixel_layout* Layout;
        pixel_layout Expected;
    };
    const Case Cases[] = {
        {&RGB555PixelLayout, {2, {0, 5, 10, 0}, {5, 5, 5, 0}}},
        {&RGB565PixelLayout, {2, {0, 5, 11, 0}, {5, 6, 5, 0}}},
        {&RGBA5551PixelLayout, {2, {0, 5, 10, 15}, {5, 5, 5, 1}}},
        {&RGBA4444PixelLayout, {2, {0, 4, 8, 12}, {4, 4, 4, 4}}},
        {&RGB888PixelLayout, {3, {0, 8, 16, 0}, {8, 8, 8, 0}}},
        {&RGBA8888PixelLayout, {4, {0, 8, 16, 24}, {8, 8, 8, 8}}},
        {&BGR555PixelLayout, {2, {10, 5, 0, 0}, {5, 5, 5, 0}}},
        {&BGR565PixelLayout, {2, {11, 5, 0, 0}, {5, 6, 5, 0}}},
        {&BGRA5551PixelLayout, {2, {10, 5, 0, 15}, {5, 5, 5, 1}}},
        {&BGRA4444PixelLayout, {2, {8, 4, 0, 12}, {4, 4, 4, 4}}},
        {&BGR888PixelLayout, {3, {16, 8, 0, 0}, {8, 8, 8, 0}}},
        {&BGRA8888PixelLayout, {4, {16, 8, 0, 24}, {8, 8, 8, 8}}},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(Each.Layout->BytesPerPixel, Each.Expected.BytesPerPixel);
        for (int Component = 0; Component < 4; ++Component)
        {
            EXPECT_EQ(Each.Layout->ShiftForComponent[Component], Each.Expected.ShiftForComponent[Component]);
            EXPECT_EQ(Each.Layout->BitsForComponent[Component], Each.Expected.BitsForComponent[Component]);
        }
    }
}

TEST(ConvertPixelFormat, RGB888ToRGBA8888GivesAlphaZero)
{
    const uint8_t Source[6] = {0x11, 0x22, 0x33, 0xA4, 0xB5, 0xC6};
    uint8_t Dest[8];
    std::fill(std::begin(Dest), std::end(Dest), uint8_t(0xEE));
    ConvertPixelFormat(2, 1, RGB888PixelLayout, 6, Source, RGBA8888PixelLayout, 8, Dest);
    const uint8_t Expected[8] = {0x11, 0x22, 0x33, 0x00, 0xA4, 0xB5, 0xC6, 0x00};
    for (int Index = 0; Index < 8; ++Index)
    {
        EXPECT_EQ(Dest[Index], Expected[Index]) << Index;
    }
}

TEST(ConvertPixelFormat, RGBA8888ToRGB565KeepsTheTopBits)
{
    // R 0xFF -> 31, G 0x84 (1000 0100) -> 100001 = 33, B 0x0F (0000 1111) -> 00001 = 1.
    const uint8_t Source[4] = {0xFF, 0x84, 0x0F, 0x77};
    uint8_t Dest[2] = {};
    ConvertPixelFormat(1, 1, RGBA8888PixelLayout, 4, Source, RGB565PixelLayout, 2, Dest);
    const uint32_t Pixel = ReadLE(Dest, 2);
    EXPECT_EQ(Pixel & 31u, 31u);
    EXPECT_EQ((Pixel >> 5) & 63u, 33u);
    EXPECT_EQ(Pixel >> 11, 1u);
}

TEST(ConvertPixelFormat, WideningLeavesTheLowBitsZero)
{
    // A 4-bit field of 0xF becomes 0xF0 in 8 bits: no replication of its bits.
    const uint8_t Source[2] = {0xFF, 0xFF};
    uint8_t Dest[4] = {};
    ConvertPixelFormat(1, 1, RGBA4444PixelLayout, 2, Source, RGBA8888PixelLayout, 4, Dest);
    for (int Index = 0; Index < 4; ++Index)
    {
        EXPECT_EQ(Dest[Index], 0xF0) << Index;
    }
}

// Every pair of layouts on a small image with padded rows: each pixel as the per-component
// computation above gives it, and the padding of the destination rows untouched.
TEST(ConvertPixelFormat, EveryLayoutPairMatchesAPerComponentConversion)
{
    constexpr int32_t Width = 5;
    constexpr int32_t Height = 3;
    constexpr uint8_t Guard = 0x5A;
    for (const NamedLayout& From : AllLayouts)
    {
        for (const NamedLayout& To : AllLayouts)
        {
            const int32_t SourceStride = From.Layout->BytesPerPixel * Width + 3;
            const int32_t DestStride = To.Layout->BytesPerPixel * Width + 5;
            std::vector<uint8_t> Source(size_t(SourceStride) * Height);
            uint32_t Seed = 0x1234567u;
            for (uint8_t& Byte : Source)
            {
                Seed = Seed * 1103515245u + 12345u;
                Byte = static_cast<uint8_t>(Seed >> 16);
            }
            std::vector<uint8_t> Dest(size_t(DestStride) * Height, Guard);
            ConvertPixelFormat(Width, Height, *From.Layout, SourceStride, Source.data(), *To.Layout, DestStride,
                               Dest.data());
            for (int32_t Row = 0; Row < Height; ++Row)
            {
                for (int32_t Column = 0; Column < Width; ++Column)
                {
                    const uint32_t SourcePixel = ReadLE(
                        &Source[size_t(Row) * SourceStride + size_t(Column) * From.Layout->BytesPerPixel],
                        From.Layout->BytesPerPixel);
                    const uint32_t DestPixel =
                        ReadLE(&Dest[size_t(Row) * DestStride + size_t(Column) * To.Layout->BytesPerPixel],
                               To.Layout->BytesPerPixel);
                    EXPECT_EQ(DestPixel, ExpectedPixel(SourcePixel, *From.Layout, *To.Layout))
                        << From.Name << " -> " << To.Name << " at " << Column << ", " << Row;
                }
                for (int32_t Pad = To.Layout->BytesPerPixel * Width; Pad < DestStride; ++Pad)
                {
                    EXPECT_EQ(Dest[size_t(Row) * DestStride + size_t(Pad)], Guard)
                        << From.Name << " -> " << To.Name << " row " << Row;
                }
            }
        }
    }
}

// A one-row image in buffers of exactly its size (a sanitizer run sees any read past the
// source), with guard bytes after the destination row.
TEST(ConvertPixelFormat, TheLastPixelOfARowTouchesNothingPastIt)
{
    for (const NamedLayout& From : AllLayouts)
    {
        for (const NamedLayout& To : AllLayouts)
        {
            for (int32_t Width = 1; Width <= 3; ++Width)
            {
                std::vector<uint8_t> Source(size_t(From.Layout->BytesPerPixel) * Width, 0xFF);
                const size_t DestBytes = size_t(To.Layout->BytesPerPixel) * Width;
                std::vector<uint8_t> Dest(DestBytes + 4, 0xA5);
                ConvertPixelFormat(Width, 1, *From.Layout, 0, Source.data(), *To.Layout, 0, Dest.data());
                for (size_t Index = DestBytes; Index < Dest.size(); ++Index)
                {
                    EXPECT_EQ(Dest[Index], 0xA5) << From.Name << " -> " << To.Name << " width " << Width;
                }
            }
        }
    }
}

TEST(ConvertPixelFormat, AnEmptyRectangleWritesNothing)
{
    const uint8_t Source[4] = {1, 2, 3, 4};
    uint8_t Dest[4] = {9, 9, 9, 9};
    ConvertPixelFormat(0, 1, RGBA8888PixelLayout, 4, Source, RGBA8888PixelLayout, 4, Dest);
    ConvertPixelFormat(1, 0, RGBA8888PixelLayout, 4, Source, RGBA8888PixelLayout, 4, Dest);
    for (uint8_t Byte : Dest)
    {
        EXPECT_EQ(Byte, 9);
    }
}

TEST(TextureSizes, RawIsStrideTimesHeight)
{
    EXPECT_EQ(GetRawImageSize(RGB888PixelLayout, 16, 5, 3), 48u);
    EXPECT_EQ(GetRawImageSize(RGB888PixelLayout, 16, 5, 0), 0u);
    // Past 32 bits the size saturates instead of wrapping to a small number.
    EXPECT_EQ(GetRawImageSize(RGBA8888PixelLayout, 0x40000000, 0x10000000, 8), UINT32_MAX);
}

TEST(TextureSizes, S3TCHalvesTheProductForTheFirstTwoFormats)
{
    struct Case
    {
        int32_t Format, Width, Height;
        uint32_t Expected;
    };
    const Case Cases[] = {
        {S3TCRGB555, 8, 4, 16},  {S3TCRGBA5551, 8, 4, 16}, {S3TCRGBA8888Mapped, 8, 4, 32},
        {S3TCRGBA8888Interpolated, 8, 4, 32},
        {S3TCRGB555, 3, 3, 4}, // the product first, then halved: 9 / 2
        {S3TCRGB555, 1, 0, 0},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(GetS3TCImageSize(Each.Format, Each.Width, Each.Height), Each.Expected)
            << Each.Format << " " << Each.Width << " x " << Each.Height;
    }
}

TEST(TextureSizes, AnUnknownS3TCFormatIsReported)
{
    zvntest::LogCapture Capture;
    EXPECT_EQ(GetS3TCImageSize(S3TCBestMatch, 8, 8), 0u);
    EXPECT_EQ(GetS3TCImageSize(4, 8, 8), 0u);
    ASSERT_EQ(Capture.Messages.size(), 2u);
    EXPECT_EQ(Capture.Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Capture.Messages[0].Origin, TextureLogOrigin);
    EXPECT_NE(Capture.Messages[0].Text.find("zarvel_texture.cpp("), std::string::npos);
    EXPECT_NE(Capture.Messages[0].Text.find("): Unrecognized S3TC texture format (65535)"), std::string::npos);
    EXPECT_NE(Capture.Messages[1].Text.find("Unrecognized S3TC texture format (4)"), std::string::npos);
}

TEST(TextureSizes, FjornBound)
{
    struct Case
    {
        int32_t Width, Height;
        uint32_t Flags;
        int32_t Compression;
        uint32_t Expected;
    };
    // Worked from the bound's definition: up to 256 pixels stored plainly; otherwise padded
    // to 16, Budget = BPP x PW x PH / max(Compression, 1), then the larger of the capped
    // budget, 1.5 x BPP bytes per 256 padded pixels and 16384.
    const Case Cases[] = {
        {16, 16, 0, 10, 768},                 // 256 pixels, RGB: plain
        {16, 16, FjornHasAlpha, 10, 1024},    // plain RGBA
        {0, 5, 0, 10, 0},
        // 17 x 16 pads to 32 x 16: Budget 1536 / 10 = 153; (153 + 216) x 30 = 11070,
        // cap 6144, blocks (2 x 3 x 3) / 2 = 9: 16384.
        {17, 16, 0, 10, 16384},
        // 256 x 256 RGB, compression 0 counted as 1: Budget 196608; (196608 + 216) x 30
        // = 5904720, cap 786432; blocks 256 x 3 x 3 / 2 = 1152: 786432.
        {256, 256, 0, 0, 786432},
        // The same with the second codec: (196608 + 216) x 3 = 590472.
        {256, 256, FjornUseFjorn1, 0, 590472},
        // 256 x 256 RGBA at compression 100: Budget 2621; (2621 + 288) x 30 = 87270.
        {256, 256, FjornHasAlpha, 100, 87270},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(GetFjornImageSizeBound(Each.Width, Each.Height, Each.Flags, Each.Compression), Each.Expected)
            << Each.Width << " x " << Each.Height << " flags " << Each.Flags << " compression " << Each.Compression;
    }
}

TEST(PowerOf2, ClosestPowerOf2TiesGoUp)
{
    struct Case
    {
        int32_t Value, Expected;
    };
    const Case Cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 4}, {6, 8}, {7, 8}, {12, 16}, {11, 8}, {1024, 1024}, {-5, 1},
        {0x40000000, 0x40000000},
        // Past the largest power of 2 that fits, that one is kept.
        {0x7FFFFFFF, 0x40000000},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(ClosestPowerOf2(Each.Value), Each.Expected) << Each.Value;
    }
}

TEST(PowerOf2, FindAllowedTextureDimensions)
{
    struct Case
    {
        uint32_t Flags;
        int32_t Width, Height, ExpectedWidth, ExpectedHeight;
    };
    const Case Cases[] = {
        {0, 100, 3, 100, 3},   {1, 100, 3, 128, 3},  {2, 100, 3, 100, 4}, {3, 100, 3, 128, 4},
        {3, 5000, 1, 2048, 1}, // clamped to the maximum after rounding
        {0, 0, -7, 1, 1},      // clamped to the minimum
    };
    for (const Case& Each : Cases)
    {
        int32_t Width = Each.Width;
        int32_t Height = Each.Height;
        FindAllowedTextureDimensions(1, 1, 2048, 1024, Each.Flags, Width, Height);
        EXPECT_EQ(Width, Each.ExpectedWidth) << Each.Flags << " " << Each.Width;
        EXPECT_EQ(Height, Each.ExpectedHeight) << Each.Flags << " " << Each.Height;
    }
}

} // namespace
