// The texture builder: level sizes and halving, raw strides, level 0 taken from the source as
// it is, and the layout of the finished block.

#include "rt/zarvel_texture_builder.h"

#include "support/log_capture.h"

#include "rt/zarvel_image_operations.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;

std::vector<uint8_t> SourceImage(int32_t Height, int32_t Stride)
{
    std::vector<uint8_t> Pixels(size_t(Stride) * Height);
    for (size_t Index = 0; Index < Pixels.size(); ++Index)
    {
        Pixels[Index] = static_cast<uint8_t>(Index * 37 + 11);
    }
    return Pixels;
}

// Finishes Builder into a block of exactly the size it asks for; the block is checked to
// stay inside that size by the fields' addresses.
struct FinishedTexture
{
    std::vector<uint8_t> Block;
    texture* Texture = nullptr;
};

FinishedTexture Finish(TextureBuilder* Builder)
{
    FinishedTexture Result;
    Result.Block.assign(GetResultingTextureSize(Builder), 0xCD);
    Result.Texture = EndTextureInPlace(Builder, Result.Block.data());
    return Result;
}

bool Inside(const FinishedTexture& Finished, const void* Address, size_t Bytes)
{
    const auto* Byte = static_cast<const uint8_t*>(Address);
    return Byte >= Finished.Block.data() && Byte + Bytes <= Finished.Block.data() + Finished.Block.size();
}

TEST(TextureBuilder, RawRGB888OfWidth5HasStride16)
{
    const std::vector<uint8_t> Source = SourceImage(2, 20);
    TextureBuilder* Builder = BeginRawTexture(5, 2, RGB888PixelLayout, 4);
    ASSERT_NE(Builder, nullptr);
    EncodeImage(Builder, 5, 2, 20, 1, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    ASSERT_EQ(Finished.Texture->Images.Count, 1);
    const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
    EXPECT_EQ(Level.Stride, 16);
    EXPECT_EQ(Level.Pixels.Count, 32);
}

TEST(TextureBuilder, HalvingStopsAtZeroAndEmptyLevelsHaveNoBytes)
{
    // 4 x 1 with 3 levels: 4 x 1, 2 x 0, 1 x 0. Level 0 is at the source's size, so no level
    // is resampled.
    const std::vector<uint8_t> Source = SourceImage(1, 16);
    TextureBuilder* Builder = BeginRawTexture(4, 1, RGBA8888PixelLayout, 4);
    ASSERT_NE(Builder, nullptr);
    EncodeImage(Builder, 4, 1, 16, 3, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    const texture_image& Image = Finished.Texture->Images.Items[0];
    ASSERT_EQ(Image.MIPLevels.Count, 3);
    EXPECT_EQ(Image.MIPLevels.Items[0].Stride, 16);
    EXPECT_EQ(Image.MIPLevels.Items[0].Pixels.Count, 16);
    for (int Index = 1; Index < 3; ++Index)
    {
        const texture_mip_level& Level = Image.MIPLevels.Items[Index];
        EXPECT_EQ(Level.Stride, 0) << Index;
        EXPECT_EQ(Level.Pixels.Count, 0) << Index;
        EXPECT_EQ(Level.Pixels.Items, nullptr) << Index;
    }
}

TEST(TextureBuilder, SameSizeLevel0IsTheConvertedSource)
{
    struct Case
    {
        const pixel_layout* Layout;
        int32_t Width, Height, SourceStride;
    };
    const Case Cases[] = {
        {&RGBA8888PixelLayout, 3, 2, 12}, {&RGBA8888PixelLayout, 3, 2, 16}, {&BGR565PixelLayout, 3, 3, 20},
        {&RGB888PixelLayout, 5, 2, 24},
    };
    for (const Case& Each : Cases)
    {
        const std::vector<uint8_t> Source = SourceImage(Each.Height, Each.SourceStride);
        TextureBuilder* Builder = BeginRawTexture(Each.Width, Each.Height, *Each.Layout, 4);
        ASSERT_NE(Builder, nullptr);
        EncodeImage(Builder, Each.Width, Each.Height, Each.SourceStride, 1, Source.data());
        const FinishedTexture Finished = Finish(Builder);
        ASSERT_NE(Finished.Texture, nullptr);
        const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
        const int32_t Stride = (Each.Layout->BytesPerPixel * Each.Width + 3) / 4 * 4;
        ASSERT_EQ(Level.Stride, Stride);
        ASSERT_EQ(Level.Pixels.Count, Stride * Each.Height);
        std::vector<uint8_t> Expected(size_t(Stride) * Each.Height, 0);
        ConvertPixelFormat(Each.Width, Each.Height, RGBA8888PixelLayout, Each.SourceStride, Source.data(),
                           *Each.Layout, Stride, Expected.data());
        const std::vector<uint8_t> Got(Level.Pixels.Items, Level.Pixels.Items + Level.Pixels.Count);
        EXPECT_EQ(Got, Expected) << Each.Layout->BytesPerPixel << " bytes, " << Each.Width << " x " << Each.Height;
    }
}

TEST(TextureBuilder, RGBA8888Level0CopiesTheSourceRows)
{
    // Checked against the source itself rather than the conversion: the same layout at a
    // stride that needs no padding is a row-by-row copy.
    const std::vector<uint8_t> Source = SourceImage(3, 12);
    TextureBuilder* Builder = BeginRawTexture(2, 3, RGBA8888PixelLayout, 4);
    EncodeImage(Builder, 2, 3, 12, 1, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
    ASSERT_EQ(Level.Stride, 8);
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Byte = 0; Byte < 8; ++Byte)
        {
            EXPECT_EQ(Level.Pixels.Items[Row * 8 + Byte], Source[size_t(Row) * 12 + size_t(Byte)]) << Row << " " << Byte;
        }
    }
}

TEST(TextureBuilder, TheFinishedBlockHoldsEveryField)
{
    // Two images of a 4 x 1 texture: two levels (4 x 1 and an empty 2 x 0), then one.
    const std::vector<uint8_t> Source = SourceImage(1, 16);
    TextureBuilder* Builder = BeginRawTexture(4, 1, RGB565PixelLayout, 4);
    ASSERT_NE(Builder, nullptr);
    EncodeImage(Builder, 4, 1, 16, 2, Source.data());
    EncodeImage(Builder, 4, 1, 16, 1, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    const texture* Texture = Finished.Texture;
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(static_cast<const void*>(Texture), Finished.Block.data());
    EXPECT_EQ(Texture->FromFileName, nullptr);
    EXPECT_EQ(Texture->TextureType, 0);
    EXPECT_EQ(Texture->Width, 4);
    EXPECT_EQ(Texture->Height, 1);
    EXPECT_EQ(Texture->Encoding, RawEncoding);
    EXPECT_EQ(Texture->SubFormat, 0);
    EXPECT_EQ(Texture->Layout.BytesPerPixel, 2);
    EXPECT_EQ(Texture->Layout.ShiftForComponent[2], 11);
    EXPECT_EQ(Texture->Layout.BitsForComponent[1], 6);
    EXPECT_EQ(Texture->ExtendedData.Type, nullptr);
    EXPECT_EQ(Texture->ExtendedData.Object, nullptr);
    ASSERT_EQ(Texture->Images.Count, 2);
    ASSERT_TRUE(Inside(Finished, Texture->Images.Items, 2 * sizeof(texture_image)));

    // In order: the record, the image array, the pixel bytes (back to back), the records.
    const texture_image& First = Texture->Images.Items[0];
    const texture_image& Second = Texture->Images.Items[1];
    ASSERT_EQ(First.MIPLevels.Count, 2);
    ASSERT_EQ(Second.MIPLevels.Count, 1);
    const texture_mip_level& A = First.MIPLevels.Items[0];
    const texture_mip_level& Empty = First.MIPLevels.Items[1];
    const texture_mip_level& B = Second.MIPLevels.Items[0];
    EXPECT_EQ(A.Stride, 8);
    EXPECT_EQ(A.Pixels.Count, 8);
    EXPECT_EQ(Empty.Pixels.Count, 0);
    EXPECT_EQ(Empty.Pixels.Items, nullptr);
    EXPECT_EQ(B.Stride, 8);
    EXPECT_EQ(B.Pixels.Count, 8);
    const auto* ImagesEnd = reinterpret_cast<const uint8_t*>(Texture->Images.Items + 2);
    const auto* RecordsStart = reinterpret_cast<const uint8_t*>(First.MIPLevels.Items);
    EXPECT_GE(A.Pixels.Items, ImagesEnd);
    EXPECT_EQ(B.Pixels.Items, A.Pixels.Items + 8);
    EXPECT_LE(B.Pixels.Items + 8, RecordsStart);
    EXPECT_EQ(Second.MIPLevels.Items, First.MIPLevels.Items + 2);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Second.MIPLevels.Items + 1),
              Finished.Block.data() + Finished.Block.size());
    // The block was filled with 0xCD before: the alignment gaps are written as zeros.
    for (const uint8_t* Byte = ImagesEnd; Byte < A.Pixels.Items; ++Byte)
    {
        EXPECT_EQ(*Byte, 0);
    }
    for (const uint8_t* Byte = B.Pixels.Items + 8; Byte < RecordsStart; ++Byte)
    {
        EXPECT_EQ(*Byte, 0);
    }
}

TEST(TextureBuilder, EveryFurtherLevelIsResampledFromTheSource)
{
    // An 8 x 4 RGBA 8888 texture with 4 levels: 8 x 4 (the source), then 4 x 2, 2 x 1 and
    // 1 x 0. Each resampled level equals the cubic resampling of the whole source to its
    // size, not of the level before it; the last is empty.
    const std::vector<uint8_t> Source = SourceImage(4, 32);
    TextureBuilder* Builder = BeginRawTexture(8, 4, RGBA8888PixelLayout, 4);
    EncodeImage(Builder, 8, 4, 32, 4, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    const texture_image& Image = Finished.Texture->Images.Items[0];
    ASSERT_EQ(Image.MIPLevels.Count, 4);
    const int32_t Sizes[2][2] = {{4, 2}, {2, 1}};
    for (int Index = 1; Index <= 2; ++Index)
    {
        const int32_t Width = Sizes[Index - 1][0];
        const int32_t Height = Sizes[Index - 1][1];
        std::vector<uint8_t> Expected(size_t(Width) * Height * 4, 0);
        ASSERT_TRUE(ResampleImage(CubicFilter, 8, 4, 32, Source.data(), Width, Height, Width * 4, Expected.data()));
        const texture_mip_level& Level = Image.MIPLevels.Items[Index];
        ASSERT_EQ(Level.Stride, Width * 4);
        ASSERT_EQ(Level.Pixels.Count, int32_t(Expected.size()));
        const std::vector<uint8_t> Got(Level.Pixels.Items, Level.Pixels.Items + Level.Pixels.Count);
        EXPECT_EQ(Got, Expected) << "level " << Index;
    }
    EXPECT_EQ(Image.MIPLevels.Items[3].Pixels.Count, 0);
    EXPECT_EQ(Image.MIPLevels.Items[3].Pixels.Items, nullptr);
}

TEST(TextureBuilder, BeginsSetEncodingSubFormatAndLayout)
{
    struct Case
    {
        TextureBuilder* Builder;
        int32_t Encoding, SubFormat;
        const pixel_layout* Layout;
    };
    const Case Cases[] = {
        {BeginS3TCTexture(8, 8, S3TCRGB555), S3TCEncoding, S3TCRGB555, &BGR565PixelLayout},
        {BeginS3TCTexture(8, 8, S3TCRGBA5551), S3TCEncoding, S3TCRGBA5551, &BGRA5551PixelLayout},
        {BeginS3TCTexture(8, 8, S3TCRGBA8888Interpolated), S3TCEncoding, S3TCRGBA8888Interpolated,
         &BGRA8888PixelLayout},
        {BeginBestMatchS3TCTexture(8, 8), S3TCEncoding, S3TCBestMatch, &BGRA8888PixelLayout},
        {BeginFjornTexture(8, 8, 10, FjornHasAlpha), FjornEncoding, int32_t(FjornHasAlpha), &RGBA8888PixelLayout},
        {BeginFjornTexture(8, 8, 10, FjornUseFjorn1), FjornEncoding, int32_t(FjornUseFjorn1), &RGB888PixelLayout},
    };
    for (const Case& Each : Cases)
    {
        ASSERT_NE(Each.Builder, nullptr);
        const FinishedTexture Finished = Finish(Each.Builder); // no image: the record alone
        ASSERT_NE(Finished.Texture, nullptr);
        EXPECT_EQ(Finished.Texture->Encoding, Each.Encoding);
        EXPECT_EQ(Finished.Texture->SubFormat, Each.SubFormat);
        EXPECT_EQ(Finished.Texture->Layout.BytesPerPixel, Each.Layout->BytesPerPixel);
        EXPECT_EQ(Finished.Texture->Layout.ShiftForComponent[0], Each.Layout->ShiftForComponent[0]);
        EXPECT_EQ(Finished.Texture->Images.Count, 0);
        EXPECT_EQ(Finished.Texture->Images.Items, nullptr);
    }
    EXPECT_EQ(BeginRawTexture(-1, 4, RGB888PixelLayout, 4), nullptr);
    EXPECT_EQ(EndTextureInPlace(nullptr, nullptr), nullptr);
}

TEST(TextureBuilder, S3TCAndFjornLevelsHaveTheirDocumentedSizes)
{
    // Level 0 at the source's size (no resampling). S3TC: Width x Height / 2 with stride
    // Width / 2 for the first two formats, Width x Height and Width for the others; a best
    // match counts as the explicit-alpha format. Fjorn: 16 x 16 is plain pixels, stride 0.
    struct Case
    {
        TextureBuilder* Builder;
        int32_t Width, Height;
        int32_t Stride, Bytes, SubFormat;
    };
    const Case Cases[] = {
        {BeginS3TCTexture(8, 4, S3TCRGB555), 8, 4, 4, 16, S3TCRGB555},
        {BeginS3TCTexture(8, 4, S3TCRGBA8888Mapped), 8, 4, 8, 32, S3TCRGBA8888Mapped},
        {BeginBestMatchS3TCTexture(8, 4), 8, 4, 8, 32, S3TCRGBA8888Mapped},
        {BeginFjornTexture(16, 16, 10, 0), 16, 16, 0, 768, 0},
        {BeginFjornTexture(16, 16, 10, FjornHasAlpha), 16, 16, 0, 1024, int32_t(FjornHasAlpha)},
    };
    for (const Case& Each : Cases)
    {
        ASSERT_NE(Each.Builder, nullptr);
        const std::vector<uint8_t> Source = SourceImage(Each.Height, Each.Width * 4);
        EncodeImage(Each.Builder, Each.Width, Each.Height, Each.Width * 4, 1, Source.data());
        const FinishedTexture Finished = Finish(Each.Builder);
        ASSERT_NE(Finished.Texture, nullptr);
        const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
        EXPECT_EQ(Level.Stride, Each.Stride) << Each.Width << " x " << Each.Height;
        EXPECT_EQ(Level.Pixels.Count, Each.Bytes) << Each.Width << " x " << Each.Height;
        EXPECT_EQ(Finished.Texture->SubFormat, Each.SubFormat);
    }
}

uint32_t Word(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

// From 257 pixels on a Fjorn level is compressed: padded to multiples of 16, one plane record
// per byte of the decoded pixel, and the level holds exactly the stream's bytes (not the size
// bound: 16384 for these).
TEST(TextureBuilder, FjornLevelsFromTwoHundredFiftySevenPixelsAreCompressed)
{
    struct Case
    {
        int32_t Width, Height;
        uint32_t Flags;
        uint32_t PlaneWidth, PlaneHeight, Planes;
    };
    const Case Cases[] = {
        {17, 16, 0, 32, 16, 3},
        {17, 16, FjornUseFjorn1, 32, 16, 3},
        {16, 17, FjornHasAlpha | FjornRGBSpace, 16, 32, 4},
        {40, 33, FjornUseFjorn1 | FjornHasAlpha, 48, 48, 4},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(::testing::Message() << Each.Width << " x " << Each.Height << " flags " << Each.Flags);
        TextureBuilder* Builder = BeginFjornTexture(Each.Width, Each.Height, 10, Each.Flags);
        ASSERT_NE(Builder, nullptr);
        const std::vector<uint8_t> Source = SourceImage(Each.Height, Each.Width * 4);
        EncodeImage(Builder, Each.Width, Each.Height, Each.Width * 4, 1, Source.data());
        const FinishedTexture Finished = Finish(Builder);
        ASSERT_NE(Finished.Texture, nullptr);
        EXPECT_EQ(Finished.Texture->SubFormat, int32_t(Each.Flags));
        const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
        EXPECT_EQ(Level.Stride, 0);
        ASSERT_GE(Level.Pixels.Count, 4);
        EXPECT_LE(uint32_t(Level.Pixels.Count), GetFjornImageSizeBound(Each.Width, Each.Height, Each.Flags, 10));
        const uint8_t* Bytes = Level.Pixels.Items;
        EXPECT_EQ(Word(Bytes), 2 * Each.PlaneWidth * Each.PlaneHeight + Each.PlaneHeight);
        // The plane records fill the level exactly.
        uint64_t Offset = 4;
        for (uint32_t Plane = 0; Plane < Each.Planes; ++Plane)
        {
            ASSERT_LE(Offset + 8, uint64_t(Level.Pixels.Count));
            const uint32_t A = Word(Bytes + Offset);
            const uint32_t B = Word(Bytes + Offset + 4);
            EXPECT_EQ(A % 4, 0u);
            EXPECT_EQ(B % 4, 0u);
            Offset += 8 + uint64_t(A) + uint64_t(B);
        }
        EXPECT_EQ(Offset, uint64_t(Level.Pixels.Count));
    }
}

// Compressed and plain Fjorn levels lie back to back at their actual sizes.
TEST(TextureBuilder, FjornLevelsLieBackToBack)
{
    TextureBuilder* Builder = BeginFjornTexture(64, 64, 10, FjornUseFjorn1);
    const std::vector<uint8_t> Source = SourceImage(64, 64 * 4);
    EncodeImage(Builder, 64, 64, 64 * 4, 3, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    const ArrayReference<texture_mip_level>& Levels = Finished.Texture->Images.Items[0].MIPLevels;
    ASSERT_EQ(Levels.Count, 3);
    EXPECT_EQ(Word(Levels.Items[0].Pixels.Items), 2u * 64 * 64 + 64);
    EXPECT_EQ(Word(Levels.Items[1].Pixels.Items), 2u * 32 * 32 + 32);
    EXPECT_EQ(Levels.Items[2].Pixels.Count, 16 * 16 * 3); // plain pixels
    for (int32_t Index = 1; Index < 3; ++Index)
    {
        const texture_mip_level& Previous = Levels.Items[Index - 1];
        EXPECT_EQ(Levels.Items[Index].Pixels.Items, Previous.Pixels.Items + Previous.Pixels.Count);
    }
}

TEST(TextureBuilder, SmallFjornLevelsArePlainPixels)
{
    // 2 x 2 without alpha: RGB 888 rows of 6 bytes, the source's first three bytes of each
    // pixel.
    const std::vector<uint8_t> Source = SourceImage(2, 8);
    TextureBuilder* Builder = BeginFjornTexture(2, 2, 10, 0);
    EncodeImage(Builder, 2, 2, 8, 1, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
    ASSERT_EQ(Level.Pixels.Count, 12);
    for (int Pixel = 0; Pixel < 4; ++Pixel)
    {
        for (int Byte = 0; Byte < 3; ++Byte)
        {
            EXPECT_EQ(Level.Pixels.Items[Pixel * 3 + Byte], Source[size_t(Pixel) * 4 + size_t(Byte)]);
        }
    }
}

} // namespace

namespace
{

std::vector<uint8_t> SolidImage(int32_t Width, int32_t Height, std::array<uint8_t, 4> Pixel)
{
    std::vector<uint8_t> Pixels;
    for (int32_t Index = 0; Index < Width * Height; ++Index)
    {
        Pixels.insert(Pixels.end(), Pixel.begin(), Pixel.end());
    }
    return Pixels;
}

std::vector<uint8_t> LevelBytes(const texture_mip_level& Level)
{
    return std::vector<uint8_t>(Level.Pixels.Items, Level.Pixels.Items + Level.Pixels.Count);
}

// One solid block of colour (200, 100, 50) — key (25, 25, 6), RGB 565 0xCB26, colour 1 = 0,
// indices 0 — behind the given alpha half.
std::vector<uint8_t> SolidBlock(std::vector<uint8_t> AlphaHalf)
{
    AlphaHalf.insert(AlphaHalf.end(), {0x26, 0xCB, 0, 0, 0, 0, 0, 0});
    return AlphaHalf;
}

} // namespace

// A best-match texture chooses on its first level that holds a whole block and encodes every
// level in that form; smaller levels hold no block and their bytes are zero. Solid alpha 8 is
// exact interpolated (8, 0) but 8 off in explicit nibbles, so the texture is interpolated,
// although its 2 x 2 and 1 x 1 levels on their own would choose explicit alpha. Alpha 34 is
// exact in nibbles (0x22).
TEST(TextureBuilder, BestMatchChoosesOnTheFirstLevelWithAWholeBlock)
{
    struct Case
    {
        const char* What;
        int32_t Side, Levels;
        uint8_t Alpha;
        int32_t SubFormat;
        std::vector<std::vector<uint8_t>> Expected; // per level
    };
    const std::vector<uint8_t> Interpolated = SolidBlock({8, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> Explicit = SolidBlock(std::vector<uint8_t>(8, 0x22));
    const auto Times = [](const std::vector<uint8_t>& Block, int Count)
    {
        std::vector<uint8_t> All;
        for (int Index = 0; Index < Count; ++Index)
        {
            All.insert(All.end(), Block.begin(), Block.end());
        }
        return All;
    };
    const Case Cases[] = {
        {"interpolated down to 1 x 1", 8, 4, 8, S3TCRGBA8888Interpolated,
         {Times(Interpolated, 4), Interpolated, std::vector<uint8_t>(4, 0), std::vector<uint8_t>(1, 0)}},
        {"explicit down to 1 x 1", 8, 4, 34, S3TCRGBA8888Mapped,
         {Times(Explicit, 4), Explicit, std::vector<uint8_t>(4, 0), std::vector<uint8_t>(1, 0)}},
        {"one level", 4, 1, 8, S3TCRGBA8888Interpolated, {Interpolated}},
        {"no whole block", 2, 2, 8, S3TCRGBA8888Mapped, {std::vector<uint8_t>(4, 0), std::vector<uint8_t>(1, 0)}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        const std::vector<uint8_t> Source = SolidImage(Each.Side, Each.Side, {200, 100, 50, Each.Alpha});
        TextureBuilder* Builder = BeginBestMatchS3TCTexture(Each.Side, Each.Side);
        ASSERT_NE(Builder, nullptr);
        EncodeImage(Builder, Each.Side, Each.Side, Each.Side * 4, Each.Levels, Source.data());
        const FinishedTexture Finished = Finish(Builder);
        ASSERT_NE(Finished.Texture, nullptr);
        EXPECT_EQ(Finished.Texture->SubFormat, Each.SubFormat);
        const ArrayReference<texture_mip_level>& Levels = Finished.Texture->Images.Items[0].MIPLevels;
        ASSERT_EQ(Levels.Count, Each.Levels);
        for (int32_t Index = 0; Index < Levels.Count; ++Index)
        {
            EXPECT_EQ(Levels.Items[Index].Stride, Each.Side >> Index) << "level " << Index;
            EXPECT_EQ(LevelBytes(Levels.Items[Index]), Each.Expected[size_t(Index)]) << "level " << Index;
        }
    }
}

// Levels hold only whole blocks: the bytes past them are zero in the finished block (which
// Finish fills with 0xCD first).
TEST(TextureBuilder, S3TCBytesPastTheWholeBlocksAreZero)
{
    const std::vector<uint8_t> Source = SolidImage(6, 6, {200, 100, 50, 255});
    struct Case
    {
        int32_t Format;
        std::vector<uint8_t> Block;
        size_t Bytes;
    };
    const Case Cases[] = {
        {S3TCRGB555, {0x26, 0xCB, 0, 0, 0, 0, 0, 0}, 18},
        {S3TCRGBA5551, {0x26, 0xCB, 0, 0, 0, 0, 0, 0}, 18},
        {S3TCRGBA8888Mapped, SolidBlock(std::vector<uint8_t>(8, 0xFF)), 36},
        {S3TCRGBA8888Interpolated, SolidBlock({255, 0, 0, 0, 0, 0, 0, 0}), 36},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Format);
        TextureBuilder* Builder = BeginS3TCTexture(6, 6, Each.Format);
        EncodeImage(Builder, 6, 6, 24, 1, Source.data());
        const FinishedTexture Finished = Finish(Builder);
        ASSERT_NE(Finished.Texture, nullptr);
        std::vector<uint8_t> Expected = Each.Block;
        Expected.resize(Each.Bytes, 0);
        EXPECT_EQ(LevelBytes(Finished.Texture->Images.Items[0].MIPLevels.Items[0]), Expected);
    }
}

// The value S3TCBestMatch asks for the choice whichever Begin passes it: an S3TC texture begun
// with it encodes like a best-match texture and records the format it kept, never 65535.
// Solid alpha 8 is exact interpolated (8, 0) and 8 off in explicit nibbles.
TEST(TextureBuilder, S3TCTextureBegunWithBestMatchChooses)
{
    const std::vector<uint8_t> Source = SolidImage(4, 4, {200, 100, 50, 8});
    TextureBuilder* Builder = BeginS3TCTexture(4, 4, S3TCBestMatch);
    ASSERT_NE(Builder, nullptr);
    EncodeImage(Builder, 4, 4, 16, 1, Source.data());
    const FinishedTexture Finished = Finish(Builder);
    ASSERT_NE(Finished.Texture, nullptr);
    EXPECT_EQ(Finished.Texture->SubFormat, S3TCRGBA8888Interpolated);
    ASSERT_EQ(Finished.Texture->Images.Count, 1);
    const texture_mip_level& Level = Finished.Texture->Images.Items[0].MIPLevels.Items[0];
    EXPECT_EQ(Level.Stride, 4);
    EXPECT_EQ(LevelBytes(Level), SolidBlock({8, 0, 0, 0, 0, 0, 0, 0}));
}
