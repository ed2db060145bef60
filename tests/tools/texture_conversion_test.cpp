// Textures from a legacy scene to the file and back out as pictures: raw legacy images
// converted with raw choices reach the file pixel for pixel, formats without an image are
// stored by reference with a warning naming them, and `inspect --extract-textures` writes the
// converted levels as PNG files holding the source pixels. With the default settings textures
// are Fjorn1-compressed; the reader decodes them close to the source and the pictures hold
// exactly what it decodes. S3TC legacy images reach the file as their blocks decode.

#include "rt/zarvel_fjorn_decoding.h"
#include "rt/s3tc_reference_encoder.h"
#include "rt/zarvel_texture.h"
#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"

#include "support/test_files.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace
{

using namespace zvntest;

// RGBA bytes of Width x Height pixels, every byte distinct from its neighbours.
Bytes Pattern(uint32_t Width, uint32_t Height, uint32_t Channels, uint8_t Seed)
{
    Bytes Pixels(size_t(Width) * Height * Channels);
    for (size_t Index = 0; Index < Pixels.size(); ++Index)
    {
        Pixels[Index] = uint8_t(Seed + 37 * Index);
    }
    return Pixels;
}

struct Source
{
    std::string FileName;
    uint32_t Width, Height, Format;
    Bytes Payload;
};

// Powers of two throughout, so the raw choices keep every size and level 0 is the source.
std::vector<Source> Sources()
{
    return {
        {"opaque.tga", 4, 2, 0, Pattern(4, 2, 4, 1)},  // RGBA 8888, no alpha flag
        {"cutout.tga", 2, 4, 1, Pattern(2, 4, 4, 2)},  // RGBA 8888 with alpha
        {"../x", 2, 2, 6, Pattern(2, 2, 3, 3)},        // RGB 888
        {"later.tga", 2, 2, 7, Pattern(2, 2, 4, 4)},   // a format without a decoder
        {"unknown.tga", 2, 2, 12, Pattern(2, 2, 4, 5)}, // a format beyond the table
    };
}

// The RGBA pixels the scene's tool holds for a source: RGB 888 gains alpha 0.
Bytes ExpectedRGBA(const Source& From)
{
    if (From.Format != 6)
    {
        return From.Payload;
    }
    Bytes Out;
    for (size_t Index = 0; Index < From.Payload.size(); Index += 3)
    {
        Out.insert(Out.end(), {From.Payload[Index], From.Payload[Index + 1], From.Payload[Index + 2], 0});
    }
    return Out;
}

std::string WriteScene(const TempDirectory& Scratch)
{
    LegacySceneWriter Writer;
    for (const Source& From : Sources())
    {
        Writer.AddTexture({.Name = From.FileName,
                           .FileName = From.FileName,
                           .Images = {{.Width = From.Width, .Height = From.Height, .Format = From.Format,
                                       .Payload = From.Payload}}});
    }
    const std::string Path = Scratch.Path("textures.zvn");
    WriteFileBytes(Path, Writer.Write());
    return Path;
}

std::set<std::string> FilesIn(const std::string& Directory)
{
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    {
        Names.insert(Entry.path().filename().string());
    }
    return Names;
}

Bytes ReadPngRGBA(const std::string& Path, int* Width, int* Height)
{
    int Channels = 0;
    unsigned char* Pixels = stbi_load(Path.c_str(), Width, Height, &Channels, 4);
    EXPECT_NE(Pixels, nullptr) << Path;
    Bytes Out;
    if (Pixels != nullptr)
    {
        Out.assign(Pixels, Pixels + size_t(*Width) * size_t(*Height) * 4);
        stbi_image_free(Pixels);
    }
    return Out;
}

TEST(TextureConversion, RawLegacyImagesReachTheFileAndComeBackAsPictures)
{
    TempDirectory Scratch;
    const std::string Scene = WriteScene(Scratch);
    const std::string Converted = Scratch.Path("textures.zv2");
    const ToolRun Run = RunTool({"convert", Scene, Converted, "--set", "Textures/No alpha=Raw RGBA 8888", "--set",
                                 "Textures/Alpha=Raw RGBA 8888"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    // The two textures without an image are named once each.
    for (const std::string Name : {"later.tga", "unknown.tga"})
    {
        const std::string Warning = "Texture " + Name + " stored by reference only";
        const size_t At = Run.Err.find(Warning);
        EXPECT_NE(At, std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Err.find(Warning, At + 1), std::string::npos) << Run.Err;
    }

    const Bytes Data = ReadFileBytes(Converted);
    zarvel::ZV2File File;
    zarvel::ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    ASSERT_TRUE(zarvel::ReadZV2Records(File, &Records, &Error)) << Error;
    const std::vector<Source> From = Sources();
    ASSERT_EQ(Records.Textures.size(), From.size());

    // Each source by its name; the decodable ones raw RGBA 8888 with level 0 the source pixels.
    std::vector<size_t> IndexOf(From.size(), SIZE_MAX);
    for (size_t Index = 0; Index < Records.Textures.size(); ++Index)
    {
        for (size_t Which = 0; Which < From.size(); ++Which)
        {
            if (Records.Textures[Index].FromFileName == From[Which].FileName)
            {
                IndexOf[Which] = Index;
            }
        }
    }
    for (size_t Which = 0; Which < From.size(); ++Which)
    {
        SCOPED_TRACE(From[Which].FileName);
        ASSERT_NE(IndexOf[Which], SIZE_MAX);
        const zarvel::ZV2Texture& Texture = Records.Textures[IndexOf[Which]];
        if (From[Which].Format >= 7)
        {
            EXPECT_TRUE(zarvel::IsStoredByReference(Texture));
            continue;
        }
        EXPECT_FALSE(zarvel::IsStoredByReference(Texture));
        EXPECT_EQ(Texture.Encoding, 1);
        EXPECT_EQ(Texture.Width, int32_t(From[Which].Width));
        EXPECT_EQ(Texture.Height, int32_t(From[Which].Height));
        EXPECT_EQ(Texture.Layout.BytesPerPixel, 4);
        ASSERT_EQ(Texture.Images.size(), 1u);
        ASSERT_FALSE(Texture.Images[0].Levels.empty());
        const zarvel::ZV2TextureLevel& Top = Texture.Images[0].Levels[0];
        EXPECT_EQ(Top.Stride, int32_t(4 * From[Which].Width));
        const uint8_t* Stored = zarvel::TextureLevelBytes(File, Top);
        ASSERT_NE(Stored, nullptr);
        const Bytes Pixels = ExpectedRGBA(From[Which]);
        ASSERT_EQ(Top.ByteCount, Pixels.size());
        EXPECT_EQ(Bytes(Stored, Stored + Top.ByteCount), Pixels);
    }

    // The pictures: the three decodable textures, "../x" kept inside the directory.
    const std::string Pictures = Scratch.Path("pictures");
    const ToolRun Inspect = RunTool({"inspect", Converted, "--extract-textures", Pictures});
    EXPECT_EQ(Inspect.ExitCode, 0) << Inspect.Err;
    std::set<std::string> Expected;
    for (size_t Which = 0; Which < 3; ++Which)
    {
        char Number[16];
        std::snprintf(Number, sizeof(Number), "%03zu-", IndexOf[Which]);
        const std::string Name = Number + std::string(Which == 2 ? "_._x" : From[Which].FileName) + ".png";
        Expected.insert(Name);
        int Width = 0, Height = 0;
        const Bytes Pixels = ReadPngRGBA(Pictures + "/" + Name, &Width, &Height);
        EXPECT_EQ(Width, int(From[Which].Width)) << Name;
        EXPECT_EQ(Height, int(From[Which].Height)) << Name;
        EXPECT_EQ(Pixels, ExpectedRGBA(From[Which])) << Name;
    }
    EXPECT_EQ(FilesIn(Pictures), Expected);
    EXPECT_FALSE(std::filesystem::exists(Scratch.Path("x.png")));
    EXPECT_NE(Inspect.Err.find("\"later.tga\": stored by reference"), std::string::npos) << Inspect.Err;
    EXPECT_NE(Inspect.Err.find("\"unknown.tga\": stored by reference"), std::string::npos) << Inspect.Err;
}

// ---- S3TC legacy images ----

// The RGBA pixel p (4 x row + column) of one S3TC block, decoded here from the block rules
// on their own: Kind 8 DXT1, 9 DXT2/3, 10 DXT4/5 (the legacy formats).
std::array<uint8_t, 4> ReferenceS3TCPixel(uint32_t Kind, const uint8_t* Block, uint32_t P)
{
    const uint8_t* Colour = Kind == 8 ? Block : Block + 8;
    const uint32_t C0 = Colour[0] | Colour[1] << 8;
    const uint32_t C1 = Colour[2] | Colour[3] << 8;
    const uint32_t Index = (uint32_t(Colour[4 + P / 4]) >> (2 * (P % 4))) & 3;
    // Red, green, blue of each end: 5, 6 and 5 bits scaled by 255 / 31 or 255 / 63, truncated.
    const uint32_t E0[3] = {(C0 >> 11) * 255 / 31, ((C0 >> 5) & 63) * 255 / 63, (C0 & 31) * 255 / 31};
    const uint32_t E1[3] = {(C1 >> 11) * 255 / 31, ((C1 >> 5) & 63) * 255 / 63, (C1 & 31) * 255 / 31};
    const bool FourColours = Kind != 8 || C0 > C1;
    std::array<uint8_t, 4> Pixel = {};
    if (!FourColours && Index == 3)
    {
        return Pixel; // transparent black
    }
    for (int Channel = 0; Channel < 3; ++Channel)
    {
        const uint32_t A = E0[Channel], B = E1[Channel];
        const uint32_t Mixed[4] = {A, B, FourColours ? (A + A + B) / 3 : (A + B) / 2, (A + B + B) / 3};
        Pixel[Channel] = uint8_t(Mixed[Index]);
    }
    if (Kind == 8)
    {
        Pixel[3] = 255;
    }
    else if (Kind == 9)
    {
        Pixel[3] = uint8_t(17 * ((Block[P / 2] >> (P % 2 == 0 ? 0 : 4)) & 15));
    }
    else
    {
        const uint32_t A0 = Block[0], A1 = Block[1];
        // Bit 3P of the 48 index bits in bytes 2 to 7: its byte, and the next while that is
        // still an index byte.
        const uint32_t Bit = 3 * P;
        const uint32_t Byte = 2 + Bit / 8;
        const uint32_t Pair = Block[Byte] | (Byte + 1 < 8 ? Block[Byte + 1] << 8 : 0);
        const uint32_t Level = (Pair >> (Bit % 8)) & 7;
        uint32_t Alpha = 0;
        if (Level == 0 || Level == 1)
        {
            Alpha = Level == 0 ? A0 : A1;
        }
        else if (A0 > A1)
        {
            // Level 2 is 6/7 of the way from a1 to a0, level 7 is 1/7.
            Alpha = ((8 - Level) * A0 + (Level - 1) * A1) / 7;
        }
        else
        {
            Alpha = Level == 6 ? 0 : Level == 7 ? 255 : ((6 - Level) * A0 + (Level - 1) * A1) / 5;
        }
        Pixel[3] = uint8_t(Alpha);
    }
    return Pixel;
}

// The RGBA image the blocks give: every whole block held by the payload, the rest 0.
Bytes ReferenceS3TCImage(uint32_t Kind, const Bytes& Payload, uint32_t Width, uint32_t Height)
{
    const size_t BlockSize = Kind == 8 ? 8 : 16;
    Bytes Pixels(size_t(Width) * Height * 4, 0);
    for (uint32_t Y = 0; Y + 4 <= Height; Y += 4)
    {
        for (uint32_t X = 0; X + 4 <= Width; X += 4)
        {
            const size_t At = (size_t(Y / 4) * (Width / 4) + X / 4) * BlockSize;
            if (At + BlockSize > Payload.size())
            {
                continue;
            }
            for (uint32_t P = 0; P < 16; ++P)
            {
                const std::array<uint8_t, 4> Pixel = ReferenceS3TCPixel(Kind, &Payload[At], P);
                std::copy(Pixel.begin(), Pixel.end(), &Pixels[((Y + P / 4) * size_t(Width) + X + P % 4) * 4]);
            }
        }
    }
    return Pixels;
}

// Blocks of pseudo-random bytes; in the first block colour 0 > colour 1 (and alpha 0 > alpha
// 1), in the second the opposite, so both forms of each kind occur.
Bytes S3TCBlocks(uint32_t Kind, uint32_t Count, uint32_t Seed)
{
    const size_t BlockSize = Kind == 8 ? 8 : 16;
    Bytes Out(BlockSize * Count);
    uint32_t State = Seed;
    for (uint8_t& Byte : Out)
    {
        State = State * 1664525u + 1013904223u;
        Byte = uint8_t(State >> 24);
    }
    const size_t Colour = Kind == 8 ? 0 : 8;
    for (uint32_t Block = 0; Block < 2 && Block < Count; ++Block)
    {
        uint8_t* At = &Out[Block * BlockSize];
        const uint32_t C0 = At[Colour] | At[Colour + 1] << 8;
        const uint32_t C1 = At[Colour + 2] | At[Colour + 3] << 8;
        if ((Block == 0) != (C0 > C1))
        {
            std::swap(At[Colour], At[Colour + 2]);
            std::swap(At[Colour + 1], At[Colour + 3]);
        }
        if (Kind == 10 && (Block == 0) != (At[0] > At[1]))
        {
            std::swap(At[0], At[1]);
        }
    }
    return Out;
}

TEST(TextureConversion, S3TCLegacyImagesReachTheFileAsTheirDecodedBlocks)
{
    struct Texture
    {
        std::string FileName;
        uint32_t Width, Height, Format;
        Bytes Payload;
    };
    Bytes Short = S3TCBlocks(10, 4, 4);
    Short.resize(2 * 16 + 15); // two whole blocks of four, and most of a third
    const Texture Textures[] = {
        {"dxt1.tga", 16, 8, 8, S3TCBlocks(8, 8, 1)},
        {"dxt3.tga", 8, 8, 9, S3TCBlocks(9, 4, 2)},
        {"dxt5.tga", 8, 16, 10, S3TCBlocks(10, 8, 3)},
        {"short.tga", 8, 8, 10, Short},
    };
    LegacySceneWriter Writer;
    for (const Texture& Each : Textures)
    {
        Writer.AddTexture({.Name = Each.FileName,
                           .FileName = Each.FileName,
                           .Images = {{.Width = Each.Width, .Height = Each.Height, .Format = Each.Format,
                                       .Payload = Each.Payload}}});
    }
    TempDirectory Scratch;
    const std::string Scene = Scratch.Path("s3tc.zvn");
    WriteFileBytes(Scene, Writer.Write());
    const std::string Converted = Scratch.Path("s3tc.zv2");
    const ToolRun Run = RunTool({"convert", Scene, Converted, "--set", "Textures/No alpha=Raw RGBA 8888", "--set",
                                 "Textures/Alpha=Raw RGBA 8888"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;

    const Bytes Data = ReadFileBytes(Converted);
    zarvel::ZV2File File;
    zarvel::ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    ASSERT_TRUE(zarvel::ReadZV2Records(File, &Records, &Error)) << Error;
    for (const Texture& Each : Textures)
    {
        SCOPED_TRACE(Each.FileName);
        size_t Index = 0;
        while (Index < Records.Textures.size() && Records.Textures[Index].FromFileName != Each.FileName)
        {
            ++Index;
        }
        ASSERT_LT(Index, Records.Textures.size());
        const zarvel::ZV2Texture& Record = Records.Textures[Index];
        EXPECT_EQ(Record.Encoding, 1);
        EXPECT_EQ(Record.Width, int32_t(Each.Width));
        EXPECT_EQ(Record.Height, int32_t(Each.Height));
        ASSERT_EQ(Record.Images.size(), 1u);
        ASSERT_FALSE(Record.Images[0].Levels.empty());
        const zarvel::ZV2TextureLevel& Top = Record.Images[0].Levels[0];
        const uint8_t* Stored = zarvel::TextureLevelBytes(File, Top);
        ASSERT_NE(Stored, nullptr);
        const Bytes Expected = ReferenceS3TCImage(Each.Format, Each.Payload, Each.Width, Each.Height);
        ASSERT_EQ(Top.ByteCount, Expected.size());
        EXPECT_EQ(Bytes(Stored, Stored + Top.ByteCount), Expected);
    }
}

// A smooth picture with a sharp-edged disc and some texture, RGBA; alpha (when Alpha) a
// gradient with a hard-edged hole, else 255.
Bytes Picture(uint32_t Width, uint32_t Height, bool Alpha)
{
    Bytes Pixels(size_t(Width) * Height * 4);
    for (uint32_t Y = 0; Y < Height; ++Y)
    {
        for (uint32_t X = 0; X < Width; ++X)
        {
            uint8_t* Pixel = &Pixels[(size_t(Y) * Width + X) * 4];
            const double U = double(X) / Width;
            const double V = double(Y) / Height;
            const bool Disc = std::hypot(U - 0.6, V - 0.5) < 0.25;
            const double Ripple = 12 * std::sin(X * 0.9) * std::cos(Y * 0.7);
            Pixel[0] = uint8_t(std::lround(Disc ? 220 : 40 + 150 * U + Ripple));
            Pixel[1] = uint8_t(std::lround(Disc ? 60 : 70 + 120 * V + Ripple));
            Pixel[2] = uint8_t(std::lround(Disc ? 40 : 190 - 100 * U * V));
            Pixel[3] = !Alpha ? 255 : (X < Width / 4 && Y < Height / 4) ? 0 : uint8_t(255 - 200 * V);
        }
    }
    return Pixels;
}

// PSNR in dB of the RGB (or RGBA) channels of two RGBA images of the same size.
double PSNR(const Bytes& Source, const Bytes& Decoded, bool WithAlpha)
{
    double Sum = 0.0;
    size_t Count = 0;
    for (size_t At = 0; At < Source.size(); ++At)
    {
        if (At % 4 != 3 || WithAlpha)
        {
            const double Error = double(Source[At]) - double(Decoded[At]);
            Sum += Error * Error;
            ++Count;
        }
    }
    return Sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / (Sum / double(Count)));
}

// Default settings: "No alpha" and "Alpha" choose Fjorn1 at compression 15 in luma/chroma
// planes, textures keep power-of-two sizes up to 256 and get no MIP levels.
TEST(TextureConversion, DefaultSettingsGiveFjorn1TexturesThatDecodeAndExtract)
{
    struct Texture
    {
        std::string FileName;
        uint32_t Width, Height, Format; // legacy formats: 0 RGBA, 1 RGBA with alpha, 6 RGB
        bool Alpha;
        bool Plain; // at most 256 pixels: stored as they are
    };
    const Texture Textures[] = {
        {"wall.tga", 64, 32, 0, false, false},
        {"leaf.tga", 32, 32, 1, true, false},
        {"tile.tga", 16, 16, 6, false, true},
        {"mark.tga", 8, 4, 1, true, true},
    };
    std::vector<Bytes> Sources; // RGBA, as the scene's tool holds them
    LegacySceneWriter Writer;
    for (const Texture& Each : Textures)
    {
        Bytes Source = Picture(Each.Width, Each.Height, Each.Alpha);
        Bytes Payload = Source;
        if (Each.Format == 6)
        {
            Payload.clear();
            for (size_t At = 0; At < Source.size(); At += 4)
            {
                Payload.insert(Payload.end(), Source.begin() + long(At), Source.begin() + long(At) + 3);
            }
        }
        Writer.AddTexture({.Name = Each.FileName,
                           .FileName = Each.FileName,
                           .Images = {{.Width = Each.Width, .Height = Each.Height, .Format = Each.Format,
                                       .Payload = Payload}}});
        Sources.push_back(Source);
    }
    TempDirectory Scratch;
    const std::string Scene = Scratch.Path("defaults.zvn");
    WriteFileBytes(Scene, Writer.Write());
    const std::string Converted = Scratch.Path("defaults.zv2");
    const ToolRun Run = RunTool({"convert", Scene, Converted});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;

    const Bytes Data = ReadFileBytes(Converted);
    zarvel::ZV2File File;
    zarvel::ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    ASSERT_TRUE(zarvel::ReadZV2Records(File, &Records, &Error)) << Error;
    ASSERT_EQ(Records.Textures.size(), std::size(Textures));
    const std::string Pictures = Scratch.Path("pictures");
    const ToolRun Inspect = RunTool({"inspect", Converted, "--extract-textures", Pictures});
    EXPECT_EQ(Inspect.ExitCode, 0) << Inspect.Err;

    for (size_t Which = 0; Which < std::size(Textures); ++Which)
    {
        const Texture& Each = Textures[Which];
        SCOPED_TRACE(Each.FileName);
        size_t Index = 0;
        while (Index < Records.Textures.size() && Records.Textures[Index].FromFileName != Each.FileName)
        {
            ++Index;
        }
        ASSERT_LT(Index, Records.Textures.size());
        const zarvel::ZV2Texture& Record = Records.Textures[Index];
        EXPECT_EQ(Record.Encoding, 3);
        EXPECT_EQ(uint32_t(Record.SubFormat), zarvel::FjornUseFjorn1 | (Each.Alpha ? zarvel::FjornHasAlpha : 0u));
        const zarvel::pixel_layout& Layout = Each.Alpha ? zarvel::RGBA8888PixelLayout : zarvel::RGB888PixelLayout;
        EXPECT_EQ(std::memcmp(&Record.Layout, &Layout, sizeof(Layout)), 0);
        EXPECT_EQ(Record.Width, int32_t(Each.Width));
        EXPECT_EQ(Record.Height, int32_t(Each.Height));
        ASSERT_EQ(Record.Images.size(), 1u);
        ASSERT_EQ(Record.Images[0].Levels.size(), 1u);

        const zarvel::ZV2TextureLevel& Level = Record.Images[0].Levels[0];
        const uint8_t* Stored = zarvel::TextureLevelBytes(File, Level);
        ASSERT_NE(Stored, nullptr);
        if (Each.Plain)
        {
            EXPECT_EQ(Level.ByteCount, Each.Width * Each.Height * (Each.Alpha ? 4u : 3u));
        }
        Bytes Decoded;
        ASSERT_TRUE(zarvel::DecodeFjornImage(Stored, Level.ByteCount, Record.Width, Record.Height,
                                             uint32_t(Record.SubFormat), &Decoded, &Error))
            << Error;
        ASSERT_EQ(Decoded.size(), Sources[Which].size());
        // Plain levels hold the source exactly. Compressed ones must beat 20 dB: a flat image of
        // the source's mean colour scores about 13 dB on these pictures, and a decoding fault (a
        // band or plane misplaced, a wrong dequantisation or colour transform) scores near that
        // or below; at compression 15 the codec has about 2.4 (RGB, 64 x 32) and 4.4 (RGBA,
        // 32 x 32) bits per pixel, headers and the 72 bytes per plane included, and reaches
        // about 29 and 25 dB here.
        const double Quality = PSNR(Sources[Which], Decoded, Each.Alpha);
        if (Each.Plain)
        {
            EXPECT_EQ(Quality, INFINITY);
        }
        else
        {
            EXPECT_GT(Quality, 20.0);
        }

        char Number[16];
        std::snprintf(Number, sizeof(Number), "%03zu-", Index);
        int Width = 0, Height = 0;
        const Bytes Png = ReadPngRGBA(Pictures + "/" + Number + Each.FileName + ".png", &Width, &Height);
        EXPECT_EQ(Width, Record.Width);
        EXPECT_EQ(Height, Record.Height);
        EXPECT_TRUE(Png == Decoded) << "the picture is not the decoded level";
    }
}

// Each S3TC choice converts into S3TC texture records that our reader reads back: the format
// the choice names (auto alpha: the one its first level keeps), every MIP level down to 1 x 1
// with its size and stride, and level 0 holding the blocks the plain reference encoder makes of
// the source.
TEST(TextureConversion, EachS3TCChoiceReadsBackThroughTheReader)
{
    struct Run
    {
        const char* NoAlpha;
        const char* Alpha;
        int32_t OpaqueFormat, AlphaFormat; // -1: the best match's choice
    };
    const Run Runs[] = {
        {"4-bit S3TC no alpha", "4-bit S3TC 1-bit alpha", 0, 1},
        {"8-bit S3TC explicit alpha", "8-bit S3TC interpolated alpha", 2, 3},
        {"8-bit S3TC auto alpha", "8-bit S3TC auto alpha", -1, -1},
    };
    const Bytes Opaque = Picture(32, 32, false);
    const Bytes Cutout = Picture(32, 32, true);
    LegacySceneWriter Writer;
    Writer.AddTexture({.Name = "opaque.tga", .FileName = "opaque.tga",
                       .Images = {{.Width = 32, .Height = 32, .Format = 0, .Payload = Opaque}}});
    Writer.AddTexture({.Name = "cutout.tga", .FileName = "cutout.tga",
                       .Images = {{.Width = 32, .Height = 32, .Format = 1, .Payload = Cutout}}});
    TempDirectory Scratch;
    const std::string Scene = Scratch.Path("s3tc.zvn");
    WriteFileBytes(Scene, Writer.Write());
    for (const Run& Each : Runs)
    {
        SCOPED_TRACE(Each.Alpha);
        const std::string Converted = Scratch.Path("s3tc.zv2");
        std::filesystem::remove(Converted);
        const ToolRun Convert =
            RunTool({"convert", Scene, Converted, "--set", std::string("Textures/No alpha=") + Each.NoAlpha, "--set",
                     std::string("Textures/Alpha=") + Each.Alpha, "--set", "Textures/Generate MIP maps=on"});
        ASSERT_EQ(Convert.ExitCode, 0) << Convert.Err;
        const Bytes Data = ReadFileBytes(Converted);
        zarvel::ZV2File File;
        zarvel::ZV2Records Records;
        std::string Error;
        ASSERT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
        ASSERT_TRUE(zarvel::ReadZV2Records(File, &Records, &Error)) << Error;
        ASSERT_EQ(Records.Textures.size(), 2u);
        for (const zarvel::ZV2Texture& Record : Records.Textures)
        {
            SCOPED_TRACE(Record.FromFileName);
            const bool HasAlpha = Record.FromFileName == "cutout.tga";
            const Bytes& Source = HasAlpha ? Cutout : Opaque;
            int32_t Format = HasAlpha ? Each.AlphaFormat : Each.OpaqueFormat;
            std::vector<uint8_t> Expected;
            if (Format < 0)
            {
                Expected = s3tcref::EncodeBestMatch(Source.data(), 128, 32, 32, Format);
            }
            else
            {
                Expected = s3tcref::EncodeImage(Format, Source.data(), 128, 32, 32);
            }
            EXPECT_EQ(Record.Encoding, zarvel::S3TCEncoding);
            EXPECT_EQ(Record.SubFormat, Format);
            EXPECT_EQ(Record.Width, 32);
            EXPECT_EQ(Record.Height, 32);
            ASSERT_EQ(Record.Images.size(), 1u);
            const std::vector<zarvel::ZV2TextureLevel>& Levels = Record.Images[0].Levels;
            ASSERT_EQ(Levels.size(), 6u); // 32 x 32 down to 1 x 1
            for (size_t Index = 0; Index < Levels.size(); ++Index)
            {
                const uint32_t Side = 32u >> Index;
                EXPECT_EQ(Levels[Index].ByteCount, Format <= 1 ? Side * Side / 2 : Side * Side) << Index;
                EXPECT_EQ(Levels[Index].Stride, int32_t(Format <= 1 ? Side / 2 : Side)) << Index;
            }
            const uint8_t* Stored = zarvel::TextureLevelBytes(File, Levels[0]);
            ASSERT_NE(Stored, nullptr);
            ASSERT_EQ(Levels[0].ByteCount, Expected.size());
            EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Stored));
        }
    }
}

} // namespace
