// The command line tool and the shared library, run as a user runs them.

#include "export/zvn2zv2/zvn2zv2.h"
#include "export/zvn2zv2/zvn2zv2_dump.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_zv2_format.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_file_data_tree_writer.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_texture.h"
#include "zvn2zv2_command_line.h"
#include "zvn2zv2_texture_files.h"
#include "zvn2zv2_tool_support.h"

#include "support/capture.h"
#include "support/test_files.h"
#include "support/zvn_sample.h"
#include "support/fjorn_test_writer.h"
#include "support/zv2_test_writer.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

namespace
{

using namespace zvntest;

const std::string SamplePath = std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn";

std::string ExpectedDump(const std::string& Path)
{
    CapturedOutput Out;
    zvn2zv2::DumpZVNFile(Path.c_str(), Out.File());
    return Out.Text();
}

TEST(CommandLine, HelpVersionAndUsageErrors)
{
    const ToolRun Help = RunTool({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_EQ(Help.Out.rfind("Usage: zvn2zv2 COMMAND", 0), 0u);
    EXPECT_NE(Help.Out.find("dump SRC.zvn"), std::string::npos);

    const ToolRun Version = RunTool({"--version"});
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(Version.Out, std::string("zvn2zv2 ") + ZVN2ZV2_VERSION + "\n");

    const ToolRun DumpHelp = RunTool({"dump", "--help"});
    EXPECT_EQ(DumpHelp.ExitCode, 0);
    EXPECT_EQ(DumpHelp.Out.rfind("Usage: zvn2zv2 dump SRC.zvn", 0), 0u);

    for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"dump"}, {"dump", "a.zvn", "b.zvn"}, {"dump", "--bogus", "a.zvn"}})
    {
        const ToolRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << ::testing::PrintToString(Arguments);
        EXPECT_TRUE(Run.Out.empty());
        EXPECT_FALSE(Run.Err.empty());
    }
}

// What the commands take as usage errors, with the word the message uses for each: options
// that do not exist are "unknown option" (a word that is no command is "unknown command"),
// --help and --version take nothing after them, and an empty file name is never a file.
TEST(CommandLine, UsageErrorsNameWhatIsWrong)
{
    const struct
    {
        std::vector<std::string> Arguments;
        const char* Said;
    } Cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"--help", "extra"}, "--help takes no arguments"},
        {{"-h", "convert"}, "-h takes no arguments"},
        {{"--version", "extra"}, "--version takes no arguments"},
        {{"convert", "--frobnicate", "a.zvn", "b.zv2"}, "unknown option --frobnicate"},
        {{"convert", "", "b.zv2"}, "the source file name is empty"},
        {{"convert", "a.zvn", ""}, "the destination file name is empty"},
        {{"convert", "a.zvn", "b.zv2", "--settings", ""}, "--settings: the file name is empty"},
        {{"dump", ""}, "the file name is empty"},
        {{"inspect", ""}, "the file name is empty"},
        {{"settings", ""}, "the file name is empty"},
        {{"settings", SamplePath, "--save", ""}, "the file name is empty"},
        {{"settings", "--frobnicate", SamplePath}, "unknown option --frobnicate"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(::testing::PrintToString(Case.Arguments));
        const ToolRun Run = RunTool(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_TRUE(Run.Out.empty()) << Run.Out;
        EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
    }
}

// After "--" every argument is a file name, even one that begins with '-': the command then
// fails on the file, not on an option.
TEST(CommandLine, DoubleDashEndsTheOptions)
{
    const struct
    {
        std::vector<std::string> Arguments;
        const char* OnOutput; // where the command says it cannot open the file
        const char* Said;
    } Cases[] = {
        {{"dump", "--", "-missing.zvn"}, "Out", "Unable to open file."},
        {{"inspect", "--", "-missing.zv2"}, "Err", "-missing.zv2: cannot open the file"},
        {{"settings", "--", "-missing.zvn"}, "Err", "-missing.zvn"},
        {{"convert", "--", "-missing.zvn", "-out.zv2"}, "Err", "-missing.zvn: cannot open the source file"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(::testing::PrintToString(Case.Arguments));
        const ToolRun Run = RunTool(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 1) << Run.Err;
        const std::string& Text = std::string(Case.OnOutput) == "Out" ? Run.Out : Run.Err;
        EXPECT_NE(Text.find(Case.Said), std::string::npos) << Run.Out << Run.Err;
        EXPECT_EQ(Run.Err.find("unknown option"), std::string::npos) << Run.Err;
        // Without "--" the same argument is an option.
        std::vector<std::string> Unended = Case.Arguments;
        Unended.erase(Unended.begin() + 1);
        EXPECT_EQ(RunTool(Unended).ExitCode, 2);
    }
    EXPECT_FALSE(std::filesystem::exists("-out.zv2"));
}

TEST(CommandLine, DumpPrintsTheDirectoryAndExitsZero)
{
    const ToolRun Run = RunTool({"dump", SamplePath});
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Out, ExpectedDump(SamplePath));
    EXPECT_NE(Run.Out.find("  FileBase: 0x200\n"), std::string::npos);
    EXPECT_TRUE(Run.Err.empty());
}

TEST(CommandLine, DumpFailuresExitOneWithTheirMessageOnStandardOutput)
{
    TempDirectory Directory;
    WriteFileBytes(Directory.Path("junk.zvn"), NonZeroBytes(1000));
    const struct
    {
        std::string Path;
        const char* Text;
    } Cases[] = {
        {Directory.Path("missing.zvn"), "Unable to open file.\n"},
        {Directory.Path(""), "Unable to open file.\n"}, // a directory is not a file
        {Directory.Path("junk.zvn"), "Unable to locate ZVN file marker.\n"},
    };
    for (const auto& Case : Cases)
    {
        const ToolRun Run = RunTool({"dump", Case.Path});
        EXPECT_EQ(Run.ExitCode, 1) << Case.Path;
        EXPECT_EQ(Run.Out, Case.Text) << Case.Path;
    }
}

// Without --verbose the tool drops the runtime's source locations from messages: the leading
// "file(line): " and a platform error's closing " at file(line)", nothing that merely looks
// a little like them.
TEST(CommandLine, SourceLocationsAreDroppedFromMessages)
{
    const struct
    {
        const char* Text;
        const char* Shown;
    } Cases[] = {
        {"zvn_file.cpp(12): Frame directory 1 cannot be read", "Frame directory 1 cannot be read"},
        {"open failed with error \"No such file or directory\" at posix_zarvel_file_writer.cpp(68)",
         "open failed with error \"No such file or directory\""},
        {"posix_zarvel_error.cpp(61): open failed at posix_zarvel_file_writer.cpp(68)", "open failed"},
        {"no location here", "no location here"},
        {"", ""},
        {"a name(12): text", "a name(12): text"},  // a space: no file name
        {"zvn_file.cpp(): text", "zvn_file.cpp(): text"}, // no line
        {"zvn_file.cpp(1x): text", "zvn_file.cpp(1x): text"},
        {"zvn_file.cpp(12) text", "zvn_file.cpp(12) text"}, // no ": "
        {"meet at noon", "meet at noon"},
        {"failed at b.cpp(2) later", "failed at b.cpp(2) later"}, // not at the end
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(WithoutSourceLocation(Case.Text), Case.Shown) << Case.Text;
    }
}

// Sizes of `--memory-limit`: decimal bytes with an optional K, M or G of either case for
// powers of 1024; nothing else, and nothing that is zero or past 64 bits.
TEST(CommandLine, MemorySizesParse)
{
    const struct
    {
        const char* Text;
        uint64_t Bytes; // 0: refused
    } Cases[] = {
        {"1", 1},
        {"4096", 4096},
        {"64K", 64 * 1024},
        {"64k", 64 * 1024},
        {"3M", 3 * 1024 * 1024},
        {"3m", 3 * 1024 * 1024},
        {"2G", 2ull << 30},
        {"2g", 2ull << 30},
        {"007", 7},
        {"18446744073709551614", UINT64_MAX - 1},
        {"18446744073709551615", 0}, // 2^64 - 1 stands for "no limit" inside the library
        {"17179869183G", 17179869183ull << 30}, // the largest G that fits
        {"0", 0},
        {"0K", 0},
        {"", 0},
        {"K", 0},
        {"-1", 0},
        {"+1", 0},
        {"1.5M", 0},
        {"1KB", 0},
        {"1 M", 0},
        {" 1", 0},
        {"1T", 0},
        {"1MK", 0},
        {"0x10", 0},
        {"18446744073709551616", 0}, // 2^64
        {"17179869184G", 0},         // 2^64 bytes
        {"99999999999999999999999", 0},
    };
    for (const auto& Case : Cases)
    {
        uint64_t Bytes = 12345;
        EXPECT_EQ(ParseMemorySize(Case.Text, &Bytes), Case.Bytes != 0) << "'" << Case.Text << "'";
        EXPECT_EQ(Bytes, Case.Bytes != 0 ? Case.Bytes : 12345u) << "'" << Case.Text << "'";
    }
}

// `inspect --memory-limit`: a file whose sections expand past the limit fails with the limit's
// message, the same file is read under a larger one; a size that does not parse is a usage error.
TEST(CommandLine, InspectHonoursTheMemoryLimit)
{
    ZV2TestFile File;
    File.RootType = File.AddType(6, {{zarvel::Int32Member, "Value"}});
    File.RootObject = File.Add(0, UInt32Bytes({5}));
    uint64_t Expanded = 0;
    for (const ZV2TestSection& Section : File.Sections)
    {
        Expanded += Section.Data.size();
    }
    ASSERT_GT(Expanded, 50u);
    ASSERT_LT(Expanded, 1024u);
    TempDirectory Directory;
    const std::string Path = Directory.Path("small.zv2");
    WriteFileBytes(Path, File.Write());

    const ToolRun Refused = RunTool({"inspect", "--memory-limit", "50", Path});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_TRUE(Refused.Out.empty());
    EXPECT_EQ(Refused.Err, "zvn2zv2: inspect: " + Path + ": the sections expand to " + std::to_string(Expanded) +
                               " bytes, more than the memory limit of 50 bytes\n");
    const ToolRun RefusedJson = RunTool({"inspect", Path, "--json", "--memory-limit", "50"});
    EXPECT_EQ(RefusedJson.ExitCode, 1);
    EXPECT_TRUE(RefusedJson.Out.empty());

    for (const std::string& Limit : std::vector<std::string>{"1K", "1k", std::to_string(Expanded)})
    {
        const ToolRun Run = RunTool({"inspect", "--memory-limit", Limit, Path});
        EXPECT_EQ(Run.ExitCode, 0) << Limit << ": " << Run.Err;
        EXPECT_NE(Run.Out.find("Root object at 0:0\n"), std::string::npos) << Run.Out;
    }
    const ToolRun Json = RunTool({"inspect", "--memory-limit", "1M", "--json", Path});
    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"root\": {\"$at\": \"0:0\", \"Value\": 5}\n}\n"), std::string::npos) << Json.Out;

    for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
             {"inspect", Path, "--memory-limit"},
             {"inspect", "--memory-limit", "0", Path},
             {"inspect", "--memory-limit", "-1", Path},
             {"inspect", "--memory-limit", "1.5M", Path},
             {"inspect", "--memory-limit", "1KB", Path},
             {"inspect", "--memory-limit", "", Path},
             {"inspect", "--memory-limit=1M", Path}})
    {
        const ToolRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << ::testing::PrintToString(Arguments);
        EXPECT_TRUE(Run.Out.empty());
        EXPECT_EQ(Run.Err.rfind("zvn2zv2: inspect: ", 0), 0u) << Run.Err;
    }
    EXPECT_NE(RunTool({"inspect", "--memory-limit", "1.5M", Path}).Err.find("not '1.5M'"), std::string::npos);
    const ToolRun Help = RunTool({"inspect", "--help"});
    EXPECT_EQ(Help.Out.rfind("Usage: zvn2zv2 inspect FILE.zv2 [--json] [--memory-limit SIZE]\n", 0), 0u);
}

// ---- Texture files ----

// Ten textures: raw RGBA 8888 2 x 2 with a 1 x 1 level, raw BGR 565 3 x 1 (rows padded to
// 8 bytes) named "../x", one stored by reference, a Fjorn one whose plain pixels are cut
// short, a Fjorn one of plain RGB pixels (2 x 1), a Fjorn1 one of 20 x 20 of one colour, an
// S3TC DXT1 one (4 x 4, no alpha in its layout), one in an encoding without a decoder
// (user-defined), an S3TC DXT4/5 one of 6 x 6 and an S3TC one of an unknown S3TC format.
struct TextureFileTree
{
    uint8_t Top[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    uint8_t Half[4] = {1, 2, 3, 4};
    // Red 31, green 63, blue 31 alone, each in its 565 field (blue lowest), then 2 bytes
    // of row padding.
    uint8_t Wide[8] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xEE, 0xEE};
    uint8_t Packed[4] = {};
    uint8_t Plain[6] = {1, 2, 3, 250, 251, 252};
    // Unconverted planes 4R, 4G, 4B of (200, 100, 50), all bands flat; on 32 x 32 planes LL
    // holds 4 x the plane value (two levels of the 9/7 pair, two of the two-tap pair).
    std::vector<uint8_t> Wave = fjorntest::WriteFjornLevel(
        zarvel::fjorn_codec::Fjorn1,
        {fjorntest::FlatFjornPlane(32, 32, 4 * 800), fjorntest::FlatFjornPlane(32, 32, 4 * 400),
         fjorntest::FlatFjornPlane(32, 32, 4 * 200)},
        32, 32);
    // Colour 0 red (0xF800) > colour 1 blue (0x001F); every row takes indices 0, 1, 2, 3.
    uint8_t Blocks[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint8_t User[4] = {1, 2, 3, 4};
    // Alpha 0 = 1 <= alpha 1 = 255 (six levels), every index 2: (4 x 1 + 255) / 5 = 51; index
    // 2 is 0b010, 48 bits of 0x492492492492. The colour half is blue (0x001F) < red (0xF800)
    // with every index 2: four colours still, (2 x blue + red) / 3 = red 85, blue 170. The
    // level also holds a second block, which lies outside the 6 x 6 image's one whole block.
    uint8_t AlphaBlocks[32] = {1,    255,  0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x1F, 0x00, 0x00,
                               0xF8, 0xAA, 0xAA, 0xAA, 0xAA, 7,    7,    7,    7,    7,    7,
                               7,    7,    7,    7,    7,    7,    7,    7,    7,    7};
    zarvel::texture_mip_level ColorLevels[2] = {};
    zarvel::texture_mip_level WideLevel = {}, PackedLevel = {}, PlainLevel = {}, WaveLevel = {}, BlockLevel = {},
                              UserLevel = {}, AlphaBlockLevel = {};
    zarvel::texture_image ColorImage = {}, WideImage = {}, PackedImage = {}, PlainImage = {}, WaveImage = {},
                          BlockImage = {}, UserImage = {}, AlphaBlockImage = {};
    zarvel::texture Color = {}, Escape = {}, Far = {}, Compressed = {}, PlainFjorn = {}, WaveFjorn = {}, S3TC = {},
                    UserDefined = {}, S3TCAlpha = {}, S3TCUnknown = {};
    zarvel::texture* Textures[10] = {&Color,     &Escape, &Far,         &Compressed, &PlainFjorn,
                                     &WaveFjorn, &S3TC,   &UserDefined, &S3TCAlpha,  &S3TCUnknown};
    zarvel::file_info Info = {};

    TextureFileTree()
    {
        using namespace zarvel;
        ColorLevels[0] = {8, {16, Top}};
        ColorLevels[1] = {4, {4, Half}};
        WideLevel = {8, {8, Wide}};
        PackedLevel = {0, {4, Packed}};
        ColorImage = {{2, ColorLevels}};
        WideImage = {{1, &WideLevel}};
        PackedImage = {{1, &PackedLevel}};
        PlainLevel = {0, {6, Plain}};
        PlainImage = {{1, &PlainLevel}};
        WaveLevel = {0, {int32_t(Wave.size()), Wave.data()}};
        WaveImage = {{1, &WaveLevel}};
        BlockLevel = {4, {8, Blocks}};
        BlockImage = {{1, &BlockLevel}};
        UserLevel = {0, {4, User}};
        UserImage = {{1, &UserLevel}};
        AlphaBlockLevel = {6, {32, AlphaBlocks}};
        AlphaBlockImage = {{1, &AlphaBlockLevel}};
        InitializeDefaultObject(TextureType, &Color);
        Color.FromFileName = "skin.png";
        Color.Width = 2;
        Color.Height = 2;
        Color.Encoding = 1;
        Color.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        Color.Images = {1, &ColorImage};
        InitializeDefaultObject(TextureType, &Escape);
        Escape.FromFileName = "../x";
        Escape.Width = 3;
        Escape.Height = 1;
        Escape.Encoding = 1;
        Escape.Layout = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
        Escape.Images = {1, &WideImage};
        InitializeDefaultObject(TextureType, &Far);
        Far.FromFileName = "far.png";
        Far.Encoding = 1;
        Far.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        InitializeDefaultObject(TextureType, &Compressed);
        Compressed.FromFileName = "packed.png";
        Compressed.Width = 2;
        Compressed.Height = 2;
        Compressed.Encoding = 3;
        Compressed.SubFormat = 1;
        Compressed.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        Compressed.Images = {1, &PackedImage};
        InitializeDefaultObject(TextureType, &PlainFjorn);
        PlainFjorn.FromFileName = "plain.png";
        PlainFjorn.Width = 2;
        PlainFjorn.Height = 1;
        PlainFjorn.Encoding = 3;
        PlainFjorn.Layout = {3, {0, 8, 16, 0}, {8, 8, 8, 0}};
        PlainFjorn.Images = {1, &PlainImage};
        InitializeDefaultObject(TextureType, &WaveFjorn);
        WaveFjorn.FromFileName = "wave.png";
        WaveFjorn.Width = 20;
        WaveFjorn.Height = 20;
        WaveFjorn.Encoding = 3;
        WaveFjorn.SubFormat = FjornRGBSpace | FjornUseFjorn1;
        WaveFjorn.Layout = {3, {0, 8, 16, 0}, {8, 8, 8, 0}};
        WaveFjorn.Images = {1, &WaveImage};
        InitializeDefaultObject(TextureType, &S3TC);
        S3TC.FromFileName = "s3.png";
        S3TC.Width = 4;
        S3TC.Height = 4;
        S3TC.Encoding = 2;
        S3TC.Layout = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
        S3TC.Images = {1, &BlockImage};
        InitializeDefaultObject(TextureType, &UserDefined);
        UserDefined.FromFileName = "user.png";
        UserDefined.Width = 1;
        UserDefined.Height = 1;
        UserDefined.Encoding = 0;
        UserDefined.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        UserDefined.Images = {1, &UserImage};
        InitializeDefaultObject(TextureType, &S3TCAlpha);
        S3TCAlpha.FromFileName = "s3a.png";
        S3TCAlpha.Width = 6;
        S3TCAlpha.Height = 6;
        S3TCAlpha.Encoding = 2;
        S3TCAlpha.SubFormat = 3;
        S3TCAlpha.Layout = {4, {16, 8, 0, 24}, {8, 8, 8, 8}};
        S3TCAlpha.Images = {1, &AlphaBlockImage};
        InitializeDefaultObject(TextureType, &S3TCUnknown);
        S3TCUnknown.FromFileName = "s3x.png";
        S3TCUnknown.Width = 4;
        S3TCUnknown.Height = 4;
        S3TCUnknown.Encoding = 2;
        S3TCUnknown.SubFormat = 4;
        S3TCUnknown.Layout = {4, {16, 8, 0, 24}, {8, 8, 8, 8}};
        S3TCUnknown.Images = {1, &BlockImage};
        InitializeDefaultObject(FileInfoType, &Info);
        Info.Textures = {10, Textures};
    }
};

std::string WriteTextureFile(const TempDirectory& Directory)
{
    const TextureFileTree Tree;
    zarvel::FileDataTreeWriter* Writer = zarvel::BeginFileDataTreeWriting(zarvel::FileInfoType, &Tree.Info, 6, 0);
    zarvel::FileBuilder* Builder = zarvel::BeginFile(8, 0x80000011, Directory.Path("").c_str(), "ZarvelExport");
    EXPECT_NE(Builder, nullptr);
    EXPECT_TRUE(zarvel::WriteFileDataTree(Writer, Builder));
    const std::string Path = Directory.Path("textures.zv2");
    EXPECT_TRUE(zarvel::EndFile(Builder, Path.c_str()));
    zarvel::EndFileDataTreeWriting(Writer);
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

// The pixels of a PNG file read back, with its size and channel count.
struct ReadImage
{
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Pixels;
};

ReadImage ReadPng(const std::string& Path)
{
    ReadImage Image;
    unsigned char* Pixels = stbi_load(Path.c_str(), &Image.Width, &Image.Height, &Image.Channels, 0);
    EXPECT_NE(Pixels, nullptr) << Path;
    if (Pixels != nullptr)
    {
        Image.Pixels.assign(Pixels, Pixels + size_t(Image.Width) * size_t(Image.Height) * size_t(Image.Channels));
        stbi_image_free(Pixels);
    }
    return Image;
}

TEST(CommandLine, ExtractTexturesWritesTheTopLevelOfEveryDecodableTexture)
{
    TempDirectory Directory;
    const std::string Path = WriteTextureFile(Directory);
    const std::string Out = Directory.Path("out");
    const ToolRun Run = RunTool({"inspect", Path, "--extract-textures", Out});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("texture 0 \"skin.png\": 2 x 2, raw, layout RGBA 8888, 1 image, 2 levels, 20 bytes\n"),
              std::string::npos)
        << Run.Out;
    // "../x": '/' becomes '_' and the leading dot '_', so the file stays inside the directory.
    EXPECT_EQ(FilesIn(Out), (std::set<std::string>{"000-skin.png.png", "001-_._x.png", "004-plain.png.png",
                                                   "005-wave.png.png", "006-s3.png.png", "008-s3a.png.png"}));
    EXPECT_FALSE(std::filesystem::exists(Directory.Path("x.png")));

    const ReadImage Color = ReadPng(Out + "/000-skin.png.png");
    EXPECT_EQ(Color.Width, 2);
    EXPECT_EQ(Color.Height, 2);
    EXPECT_EQ(Color.Channels, 4); // the layout has alpha
    const TextureFileTree Tree;
    EXPECT_EQ(Color.Pixels, std::vector<uint8_t>(Tree.Top, Tree.Top + 16));

    const ReadImage Wide = ReadPng(Out + "/001-_._x.png");
    EXPECT_EQ(Wide.Width, 3);
    EXPECT_EQ(Wide.Height, 1);
    EXPECT_EQ(Wide.Channels, 3); // no alpha
    // 5 and 6 bits at the top of 8, the low bits zero; the row padding is not a pixel.
    EXPECT_EQ(Wide.Pixels, (std::vector<uint8_t>{248, 0, 0, 0, 252, 0, 0, 0, 248}));

    const ReadImage Plain = ReadPng(Out + "/004-plain.png.png");
    EXPECT_EQ(Plain.Width, 2);
    EXPECT_EQ(Plain.Height, 1);
    EXPECT_EQ(Plain.Channels, 3);
    EXPECT_EQ(Plain.Pixels, (std::vector<uint8_t>{1, 2, 3, 250, 251, 252}));

    const ReadImage Wave = ReadPng(Out + "/005-wave.png.png");
    EXPECT_EQ(Wave.Width, 20);
    EXPECT_EQ(Wave.Height, 20);
    EXPECT_EQ(Wave.Channels, 3);
    std::vector<uint8_t> Colour;
    for (int Pixel = 0; Pixel < 400; ++Pixel)
    {
        Colour.insert(Colour.end(), {200, 100, 50});
    }
    EXPECT_EQ(Wave.Pixels, Colour);

    // DXT1, four colours: red, blue, (2 x red + blue) / 3 and (red + 2 x blue) / 3 in each row;
    // RGB, as the layout (BGR 565) has no alpha.
    const ReadImage Blocks = ReadPng(Out + "/006-s3.png.png");
    EXPECT_EQ(Blocks.Width, 4);
    EXPECT_EQ(Blocks.Height, 4);
    EXPECT_EQ(Blocks.Channels, 3);
    std::vector<uint8_t> BlockRows;
    for (int Row = 0; Row < 4; ++Row)
    {
        BlockRows.insert(BlockRows.end(), {255, 0, 0, 0, 0, 255, 170, 0, 85, 85, 0, 170});
    }
    EXPECT_EQ(Blocks.Pixels, BlockRows);

    // DXT4/5 in 6 x 6: the top-left 4 x 4 block decoded, the rest 0; RGBA.
    const ReadImage AlphaBlocks = ReadPng(Out + "/008-s3a.png.png");
    EXPECT_EQ(AlphaBlocks.Width, 6);
    EXPECT_EQ(AlphaBlocks.Height, 6);
    EXPECT_EQ(AlphaBlocks.Channels, 4);
    std::vector<uint8_t> AlphaRows;
    for (int Y = 0; Y < 6; ++Y)
    {
        for (int X = 0; X < 6; ++X)
        {
            const bool Inside = X < 4 && Y < 4;
            AlphaRows.insert(AlphaRows.end(), {uint8_t(Inside ? 85 : 0), 0, uint8_t(Inside ? 170 : 0),
                                               uint8_t(Inside ? 51 : 0)});
        }
    }
    EXPECT_EQ(AlphaBlocks.Pixels, AlphaRows);

    // One warning each for the texture stored by reference, the damaged Fjorn level, the
    // encoding without a decoder and the unknown S3TC format.
    EXPECT_NE(Run.Err.find("warning: texture 2 \"far.png\": stored by reference; no file written\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find("warning: texture 3 \"packed.png\": level 0 cannot be decoded: its 4 bytes are not the "
                           "16 bytes of its plain pixels; no file written\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find("warning: texture 7 \"user.png\": its user-defined encoding cannot be decoded; no file "
                           "written\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_NE(Run.Err.find("warning: texture 9 \"s3x.png\": level 0 cannot be decoded: its S3TC format 4 is not 0 "
                           "to 3; no file written\n"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 4) << Run.Err;

    const std::string All = Directory.Path("all");
    const ToolRun AllRun = RunTool({"inspect", Path, "--extract-textures", All, "--all-levels"});
    EXPECT_EQ(AllRun.ExitCode, 0) << AllRun.Err;
    EXPECT_EQ(FilesIn(All), (std::set<std::string>{"000-skin.png.png", "000-skin.png-level1.png", "001-_._x.png",
                                                   "004-plain.png.png", "005-wave.png.png", "006-s3.png.png",
                                                   "008-s3a.png.png"}));
    const ReadImage Half = ReadPng(All + "/000-skin.png-level1.png");
    EXPECT_EQ(Half.Width, 1);
    EXPECT_EQ(Half.Height, 1);
    EXPECT_EQ(Half.Pixels, std::vector<uint8_t>(Tree.Half, Tree.Half + 4));
}

// The memory limit covers what the Fjorn decoder holds while it decodes, not only the output:
// the 20 x 20 Fjorn1 level needs 1600 output bytes, and the decoder 3 planes x 32 x 32 x 6 =
// 18432 bytes beside its own 1600 bytes of RGBA pixels.
TEST(CommandLine, ExtractTexturesCountsTheFjornDecodersMemory)
{
    TempDirectory Directory;
    const std::string Path = WriteTextureFile(Directory);
    const std::string Out = Directory.Path("out");
    const ToolRun Run = RunTool({"inspect", Path, "--memory-limit", "16000", "--extract-textures", Out});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("warning: texture 5 \"wave.png\": level 0 needs 21632 bytes, more than the memory limit"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(FilesIn(Out).count("005-wave.png.png"), 0u);
    EXPECT_EQ(FilesIn(Out).count("000-skin.png.png"), 1u);
}

TEST(CommandLine, ExtractTexturesNeverOverwrite)
{
    TempDirectory Directory;
    const std::string Path = WriteTextureFile(Directory);
    const std::string Out = Directory.Path("out");
    std::filesystem::create_directory(Out);
    WriteFileBytes(Out + "/000-skin.png.png", {'k', 'e', 'e', 'p'});

    const ToolRun Run = RunTool({"inspect", Path, "--extract-textures", Out});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(ReadFileBytes(Out + "/000-skin.png.png"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_NE(Run.Err.find("000-skin.png.png: the file exists already"), std::string::npos) << Run.Err;
    EXPECT_TRUE(std::filesystem::exists(Out + "/001-_._x.png")); // the others are written
}

TEST(CommandLine, ExtractTexturesNeverFollowALink)
{
#if defined(_WIN32)
    GTEST_SKIP() << "symbolic links on Windows need a privilege the tests do not have";
#endif
    TempDirectory Directory;
    const std::string Path = WriteTextureFile(Directory);
    const std::string Out = Directory.Path("out");
    std::filesystem::create_directory(Out);
    const std::string Outside = Directory.Path("outside.png");
    std::filesystem::create_symlink(Outside, Out + "/001-_._x.png");

    const ToolRun Run = RunTool({"inspect", Path, "--extract-textures", Out});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Outside)); // the dangling link was not written through
    EXPECT_TRUE(std::filesystem::is_symlink(Out + "/001-_._x.png"));
    EXPECT_NE(Run.Err.find("001-_._x.png: the file exists already"), std::string::npos) << Run.Err;
}

TEST(CommandLine, ExtractTexturesUsageErrors)
{
    const struct
    {
        std::vector<std::string> Arguments;
        const char* Said;
    } Cases[] = {
        {{"inspect", "a.zv2", "--extract-textures"}, "--extract-textures needs a directory"},
        {{"inspect", "a.zv2", "--extract-textures", ""}, "the directory name is empty"},
        {{"inspect", "a.zv2", "--all-levels"}, "--all-levels needs --extract-textures"},
    };
    for (const auto& Case : Cases)
    {
        const ToolRun Run = RunTool(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << Case.Said;
        EXPECT_NE(Run.Err.find(Case.Said), std::string::npos) << Run.Err;
    }
}

TEST(TextureFiles, NamesKeepOnlySafeCharacters)
{
    const struct
    {
        const char* Name;
        const char* Safe;
    } Cases[] = {
        {"skin.png", "skin.png"},
        {"../x", "_._x"},
        {".hidden", "_hidden"},
        {"a b/c\\d:e", "a_b_c_d_e"},
        {"Zz09._-", "Zz09._-"},
        {"caf\xC3\xA9", "caf__"},
        {"", ""},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(SanitisedTextureName(Case.Name), Case.Safe) << Case.Name;
    }
    EXPECT_EQ(SanitisedTextureName(std::string(100, 'a')), std::string(64, 'a'));
    EXPECT_EQ(TextureFileName(7, "a", 0, 0), "007-a.png");
    EXPECT_EQ(TextureFileName(1234, "a", 1, 2), "1234-a-image1-level2.png");
}

// Decoding by the layout rule: a narrower field at the top of 8 bits, a wider one keeps its
// top 8, an absent one is 0; a payload shorter than the image leaves the rest 0.
TEST(TextureFiles, RawLevelsDecodeByTheLayoutRule)
{
    std::vector<uint8_t> Pixels;
    std::string Why;
    const zarvel::pixel_layout RGBA4444 = {2, {0, 4, 8, 12}, {4, 4, 4, 4}};
    const uint8_t Four[2] = {0x21, 0xF3}; // red 1, green 2, blue 3, alpha 15
    ASSERT_TRUE(DecodeRawLevel(RGBA4444, 2, Four, 2, 1, 1, true, &Pixels, &Why)) << Why;
    EXPECT_EQ(Pixels, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xF0}));

    const zarvel::pixel_layout BGR888 = {3, {16, 8, 0, 0}, {8, 8, 8, 0}};
    const uint8_t Three[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(DecodeRawLevel(BGR888, 6, Three, 4, 2, 1, true, &Pixels, &Why)) << Why;
    // Pixel 0 whole (blue in the lowest byte); pixel 1 lies past the 4 bytes present.
    EXPECT_EQ(Pixels, (std::vector<uint8_t>{3, 2, 1, 0, 0, 0, 0, 0}));

    const zarvel::pixel_layout Wide = {4, {0, 16, 0, 0}, {16, 16, 0, 0}};
    const uint8_t Words[4] = {0x34, 0x12, 0x78, 0x56};
    ASSERT_TRUE(DecodeRawLevel(Wide, 4, Words, 4, 1, 1, false, &Pixels, &Why)) << Why;
    EXPECT_EQ(Pixels, (std::vector<uint8_t>{0x12, 0x56, 0}));

    const struct
    {
        zarvel::pixel_layout Layout;
        int32_t Stride;
        const char* Said;
    } Refused[] = {
        {{0, {0, 0, 0, 0}, {8, 8, 8, 8}}, 4, "bytes per pixel"},
        {{5, {0, 8, 16, 24}, {8, 8, 8, 8}}, 10, "bytes per pixel"},
        {{2, {0, 8, 16, 0}, {8, 8, 8, 0}}, 4, "component 2"},
        {{4, {0, 8, 16, 24}, {8, 8, 8, 9}}, 8, "component 3"},
        {{4, {0, 8, 16, 24}, {8, 8, 8, 8}}, 7, "stride"},
    };
    for (const auto& Case : Refused)
    {
        EXPECT_FALSE(DecodeRawLevel(Case.Layout, Case.Stride, Words, 4, 2, 1, true, &Pixels, &Why)) << Case.Said;
        EXPECT_NE(Why.find(Case.Said), std::string::npos) << Why;
    }
}

using DumpFunction = void(ZVN2ZV2_CALL*)(const char*);
using ConvertFunction = void(ZVN2ZV2_CALL*)(const char*, const char*, bool, const char*);

TEST(SharedLibrary, ExportsTheDumpEntryPointByItsDecoratedName)
{
    const LoadedLibrary Library(ZVN2ZV2_LIBRARY_PATH);
    ASSERT_TRUE(Library.Loaded()) << Library.Error();
    const auto Dump = reinterpret_cast<DumpFunction>(Library.Find(DumpEntryPointName));
    ASSERT_NE(Dump, nullptr);
    EXPECT_EQ(Library.Find("ZVN2ZV2DumpFile"), nullptr);

    // The entry point prints on standard output: point it at a file for the call.
    TempDirectory Directory;
    const std::string OutPath = Directory.Path("stdout");
    {
        const RedirectedStandardStreams Redirected(OutPath, Directory.Path("stderr"));
        ASSERT_TRUE(Redirected.Redirected());
        Dump(SamplePath.c_str());
    }
    EXPECT_EQ(ReadWholeFile(OutPath), ExpectedDump(SamplePath));
}

// The conversion entry point prints only its "Writing" line and nothing on standard error.
TEST(SharedLibrary, TheConversionEntryPointWritesTheFileSilently)
{
    const LoadedLibrary Library(ZVN2ZV2_LIBRARY_PATH);
    ASSERT_TRUE(Library.Loaded()) << Library.Error();
    const auto Convert = reinterpret_cast<ConvertFunction>(Library.Find(ConvertEntryPointName));
    ASSERT_NE(Convert, nullptr);
    EXPECT_EQ(Library.Find("ZVN2ZV2ConvertZVNFile"), nullptr);

    TempDirectory Directory;
    const std::string Destination = Directory.Path("sample.zv2");
    const std::string OutPath = Directory.Path("stdout");
    const std::string ErrPath = Directory.Path("stderr");
    {
        const RedirectedStandardStreams Redirected(OutPath, ErrPath);
        ASSERT_TRUE(Redirected.Redirected());
        // A settings file that does not exist leaves the defaults; a missing source writes nothing.
        const std::string Settings = Directory.Path("missing.zes");
        Convert(SamplePath.c_str(), Destination.c_str(), false, Settings.c_str());
        Convert(Directory.Path("missing.zvn").c_str(), Directory.Path("never.zv2").c_str(), false, nullptr);
    }

    EXPECT_EQ(ReadWholeFile(OutPath), "Writing " + Destination + "...\n");
    EXPECT_TRUE(ReadWholeFile(ErrPath).empty());
    EXPECT_TRUE(std::filesystem::exists(Destination));
    EXPECT_FALSE(std::filesystem::exists(Directory.Path("never.zv2")));
    const ToolRun Inspect = RunTool({"inspect", Destination});
    EXPECT_EQ(Inspect.ExitCode, 0) << Inspect.Err;
}

TEST(Sample, CommittedSampleIsWhatTheWriterMakes)
{
    EXPECT_EQ(ReadFileBytes(SamplePath), WriteZVN(MakeSampleSpec()))
        << "regenerate with: zvn2zv2_make_sample examples/sample.zvn";
}

} // namespace
