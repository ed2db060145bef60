// Textures from a legacy scene to the file and back out as pictures: raw legacy images
// converted with raw choices reach the file pixel for pixel, formats without an image are
// stored by reference with a warning naming them, and `inspect --extract-textures` writes the
// converted levels as PNG files holding the source pixels.

#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"

#include "support/test_files.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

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

} // namespace
