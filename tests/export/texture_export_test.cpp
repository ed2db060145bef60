// The texture stage over the test tool: allowed sizes, MIP level counts, the format choices
// and what is stored by reference only (with its warning), and the material's texture.

#include "export/zarvel_material_export.h"

#include "export/settings_tree.h"
#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_texture.h"
#include "support/log_capture.h"
#include "ui/zarvel_requester.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;
using testtool::TestScene;

// Identifiers of the items in a texture's settings, looked up with FindSettingItem. They have to
// agree with the identifiers the settings tree uses; when one is not found, Set stops with a
// failed assertion.
constexpr uint32_t IncludeData = 2;
constexpr uint32_t ForceWidth = 12;
constexpr uint32_t MaximumWidth = 13;
constexpr uint32_t ForceHeight = 15;
constexpr uint32_t MaximumHeight = 16;
// This combobox and AlphaFormat each hold a format choice; which of the two the export reads
// depends on whether the texture has alpha, so a test has to set the one that matches its texture.
constexpr uint32_t NoAlphaFormat = 19;
constexpr uint32_t GenerateMIPMaps = 27;
constexpr uint32_t MaximumMIPLevels = 29;
constexpr uint32_t MinimumWidth = 30;
constexpr uint32_t MinimumHeight = 31;
constexpr uint32_t AlphaFormat = 36;

// Unlike the identifiers above, these name choices inside the two format comboboxes. They are
// passed to Set as the value, not as the identifier.
constexpr uint32_t RawRGB888 = 20;
constexpr uint32_t RawRGBA8888 = 42;
constexpr uint32_t RawBGR565 = 44;

// Builds a texture record whose bytes are all 0x80, so resizing it cannot change its colour and
// each channel, alpha included, reads 128. The file name is the name plus ".png", which the tests
// expect back in FromFileName.
testtool::TestTexture Texture(std::string Name, int32_t Width, int32_t Height, bool HasAlpha = false)
{
    testtool::TestTexture Made;
    Made.Name = Name;
    Made.FileName = Name + ".png";
    Made.HasPixels = true;
    Made.HasAlpha = HasAlpha;
    Made.Width = Width;
    Made.Height = Height;
    // A negative size is clamped to 0 before the conversion to size_t, where it would otherwise
    // turn into a huge count.
    Made.Pixels.assign(size_t(Width > 0 ? Width : 0) * size_t(Height > 0 ? Height : 0) * 4u, 0x80);
    // With a zero side the product is 0. Four bytes are put in so that the record still has an
    // image, and the size alone is what rules out encoding.
    if (Made.Pixels.empty())
    {
        Made.Pixels = {1, 2, 3, 4}; // pixels, but no area
    }
    return Made;
}

// The texture lands at index 0, the default Index of Settings, Set and Export, so tests with one
// texture can leave the index out.
TestScene OneTexture(testtool::TestTexture Made)
{
    TestScene Scene;
    Scene.Textures = {std::move(Made)};
    return Scene;
}

// A ParseContext over a settings tree of the scene, with the file's texture list sized as the
// scene parser sizes it, and no writer (nothing is placed).
class TextureStage
{
  public:
    // Takes over the scene, then points Context at parts of Tree and at the buffer of TextureList.
    // Those are raw pointers into this object, so a stage is used where it was built; a copy's
    // Context would still refer to the original.
    explicit TextureStage(TestScene Scene) : Tree(std::move(Scene))
    {
        // The defaults go in first, so that filling the whole FileInfo cannot undo the texture
        // list set up below.
        InitializeDefaultObject(FileInfoType, &Context.FileInfo);
        Context.Arena = Tree.Arena;
        Context.Tool = &Tree.Tool;
        Context.NodeGraph = Tree.Graph;
        Context.FileSettings = FindSettingsChild(Tree.Root, FileSettingsIdentifier);
        // One null slot for each texture in the graph. Textures.Count is not set here: the export
        // raises it as it adds records, which the first test checks by expecting 1 after one
        // Export.
        TextureList.assign(static_cast<size_t>(Tree.Graph->TextureCount), nullptr);
        Context.FileInfo.Textures.Items = TextureList.data();
        // Must equal the length of TextureList, since Items is a bare pointer and carries no size
        // of its own.
        Context.Capacity.Textures = Tree.Graph->TextureCount;
    }

    // Goes through the record's Node, which is filled in when the graph is built; the scene's
    // texture vector must therefore keep its size while the stage lives.
    SettingsNode* Settings(size_t Index = 0) { return Tree.Scene.Textures[Index].Node->Settings; }
    // Checkboxes take the value, sliders their position (a power-of-two slider's value is 2 to
    // that power), comboboxes the choice of that identifier.
    void Set(uint32_t Identifier, int32_t Value, size_t Index = 0)
    {
        // A fatal assertion in here leaves Set but not the calling test, which goes on with the
        // setting unchanged and is still reported as failed.
        RequesterItem* Item = FindSettingItem(Settings(Index), Identifier);
        ASSERT_NE(Item, nullptr) << Identifier;
        if (Item->Kind == SliderItem)
        {
            // The position is written as it is, without conversion: 7 for MaximumWidth means a
            // limit of 128, while 2 for MaximumMIPLevels means two halvings.
            Item->Value.Slider.Position = Value;
        }
        else if (Item->Kind == ComboBoxItem)
        {
            Item->Value.ComboBox.Selected =
                FindChildRequester(Item->Value.ComboBox.Choices, static_cast<uint32_t>(Value));
            // Reads the choice back, so an identifier the combobox does not offer fails here and
            // not later as an unexplained wrong format.
            ASSERT_EQ(GetSettingChoice(Settings(Index), Identifier), static_cast<uint32_t>(Value));
        }
        else
        {
            SetItemInteger(Item, Value);
        }
    }

    // Runs the texture stage for one texture and returns what it left in the node, so each test
    // also checks that the record is linked to its node.
    texture* Export(size_t Index = 0)
    {
        TextureNode* Node = Tree.Scene.Textures[Index].Node;
        ExportTexture(Context, Node);
        return Node->Texture;
    }

    settingstest::SettingsTree Tree;
    ParseContext Context = {};

  private:
    // Storage behind Context.FileInfo.Textures.Items. It must not be resized after the
    // constructor, or Items would point to freed memory.
    std::vector<texture*> TextureList;
};

// Compares the layouts byte for byte, so two formats with the same pixel size but another channel
// order count as different.
bool SameLayout(const pixel_layout& A, const pixel_layout& B)
{
    return std::memcmp(&A, &B, sizeof(pixel_layout)) == 0;
}

// A texture stored by reference only: 0 x 0 raw RGBA 8888 without images.
void ExpectByReference(const texture* Texture, const char* FileName)
{
    // Ends the helper before the pointer is used; the calling test still continues with its own
    // checks.
    ASSERT_NE(Texture, nullptr);
    EXPECT_EQ(Texture->Width, 0);
    EXPECT_EQ(Texture->Height, 0);
    EXPECT_EQ(Texture->Encoding, RawEncoding);
    EXPECT_TRUE(SameLayout(Texture->Layout, RGBA8888PixelLayout));
    EXPECT_EQ(Texture->Images.Count, 0);
    ASSERT_NE(Texture->FromFileName, nullptr);
    EXPECT_STREQ(Texture->FromFileName, FileName);
}

// Counts warnings of the exporter that contain Text. A message with the right words but another
// type or origin is not counted, so a test that wants no other output also checks the size of
// Log.Messages.
int CountMessages(const zvntest::LogCapture& Log, const std::string& Text)
{
    int Count = 0;
    for (const zvntest::LoggedMessage& Message : Log.Messages)
    {
        if (Message.Text.find(Text) != std::string::npos && Message.Type == WarningLogMessage &&
            Message.Origin == ExporterLogOrigin)
        {
            ++Count;
        }
    }
    return Count;
}

// Sets nothing but the format: the forcing to powers of two, the limit of 256 and the single MIP
// level all come from the default settings, so a changed default shows up here.
TEST(TextureExportTest, ARawChoiceForcesPowersOfTwoWithinTheMaxima)
{
    TextureStage Stage(OneTexture(Texture("wall", 300, 200)));
    Stage.Set(NoAlphaFormat, RawRGB888);
    // Created after the settings are made, so that it holds what the export itself logs.
    zvntest::LogCapture Log;
    const texture* Made = Stage.Export();

    ASSERT_NE(Made, nullptr);
    EXPECT_TRUE(Log.Messages.empty());
    // 300 -> 256 (closest power of two), 200 -> 256 (ties and nearer go up), both at the
    // default maximum of 256.
    EXPECT_EQ(Made->Width, 256);
    // 200 is 72 above 128 but 56 below 256, so it goes up; 300 is 44 above 256 and 212 below 512,
    // so it goes down.
    EXPECT_EQ(Made->Height, 256);
    EXPECT_EQ(Made->Encoding, RawEncoding);
    EXPECT_TRUE(SameLayout(Made->Layout, RGB888PixelLayout));
    EXPECT_STREQ(Made->FromFileName, "wall.png");
    ASSERT_EQ(Made->Images.Count, 1);
    const ArrayReference<texture_mip_level>& Levels = Made->Images.Items[0].MIPLevels;
    ASSERT_EQ(Levels.Count, 1);
    // A row is 768 bytes, already a multiple of 4, so no padding is added and the level takes 768
    // x 256 = 196608 bytes.
    EXPECT_EQ(Levels.Items[0].Stride, 256 * 3);
    EXPECT_EQ(Levels.Items[0].Pixels.Count, 256 * 3 * 256);
    ASSERT_EQ(Stage.Context.FileInfo.Textures.Count, 1);
    EXPECT_EQ(Stage.Context.FileInfo.Textures.Items[0], Made);
}

TEST(TextureExportTest, SizesFollowTheForcingFlagsAndMaxima)
{
    struct Case
    {
        int32_t Width, Height;
        bool ForceW, ForceH;
        // Powers of two: 7 is 128 and 6 is 64. 12 is 4096, far above both sides, so in those rows
        // the maximum has no influence and the forcing flags are tested alone.
        int32_t MaxWidthPower, MaxHeightPower; // slider positions
        int32_t ExpectedWidth, ExpectedHeight;
    };
    // The rows switch forcing for width and height separately, to show that neither side affects
    // the other. 3 lies midway between 2 and 4 and goes up; 5 is 1 away from 4 and 3 away from 8.
    const Case Cases[] = {
        {300, 200, false, false, 12, 12, 300, 200}, // kept as it is
        {300, 200, true, false, 12, 12, 256, 200},  // width alone forced
        {300, 200, false, true, 12, 12, 300, 256},  // height alone forced
        {300, 200, false, false, 7, 6, 128, 64},    // limited to the maxima
        {3, 5, true, true, 8, 8, 4, 4},             // 3 -> 4 (tie goes up), 5 -> 4
        {1, 1, true, true, 8, 8, 1, 1},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(::testing::Message() << Each.Width << " x " << Each.Height);
        // Each case gets a fresh stage, so no setting or exported record carries over from the
        // case before.
        TextureStage Stage(OneTexture(Texture("t", Each.Width, Each.Height)));
        Stage.Set(NoAlphaFormat, RawRGBA8888);
        Stage.Set(ForceWidth, Each.ForceW ? 1 : 0);
        Stage.Set(ForceHeight, Each.ForceH ? 1 : 0);
        Stage.Set(MaximumWidth, Each.MaxWidthPower);
        Stage.Set(MaximumHeight, Each.MaxHeightPower);
        const texture* Made = Stage.Export();
        ASSERT_NE(Made, nullptr);
        EXPECT_EQ(Made->Width, Each.ExpectedWidth);
        EXPECT_EQ(Made->Height, Each.ExpectedHeight);
    }
}

TEST(TextureExportTest, MIPLevelsStopAtTheMinimaOrTheMaximumLevelCount)
{
    struct Case
    {
        int32_t Width, Height;
        bool Generate;
        // The minima are powers of two (5 is 32, 0 is 1), but MaximumLevels is a plain count of
        // halvings below the top level: 2 gives three levels and 0 just the top. 12 exceeds the 8
        // halvings from 256 to 1, so there it does not cut anything off.
        int32_t MinWidthPower, MinHeightPower, MaximumLevels;
        std::vector<std::pair<int32_t, int32_t>> Levels; // expected sizes, top first
    };
    const Case Cases[] = {
        {256, 64, false, 0, 0, 12, {{256, 64}}},
        // Halving while both sides are at least 1: 256 x 64 down to 4 x 1.
        {256, 64, true, 0, 0, 12, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}}},
        // 300 x 200 is 256 x 256: 9 levels down to 1 x 1.
        {300, 200, true, 0, 0, 12, {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {256, 64, true, 5, 0, 12, {{256, 64}, {128, 32}, {64, 16}, {32, 8}}}, // minimum width 32
        {256, 64, true, 0, 3, 12, {{256, 64}, {128, 32}, {64, 16}, {32, 8}}}, // minimum height 8
        {256, 64, true, 0, 0, 2, {{256, 64}, {128, 32}, {64, 16}}},           // top level and 2 halvings
        {256, 64, true, 0, 0, 0, {{256, 64}}},
        {1, 1, true, 0, 0, 12, {{1, 1}}},
        // Below the minima from the start: the top level is still stored.
        {2, 2, true, 4, 4, 12, {{2, 2}}},
    };
    for (const Case& Each : Cases)
    {
        // The level count is part of the trace because the size 256 x 64 appears in several cases.
        SCOPED_TRACE(::testing::Message() << Each.Width << " x " << Each.Height << " levels " << Each.Levels.size());
        TextureStage Stage(OneTexture(Texture("t", Each.Width, Each.Height)));
        Stage.Set(NoAlphaFormat, RawRGBA8888);
        Stage.Set(GenerateMIPMaps, Each.Generate ? 1 : 0);
        Stage.Set(MinimumWidth, Each.MinWidthPower);
        Stage.Set(MinimumHeight, Each.MinHeightPower);
        Stage.Set(MaximumMIPLevels, Each.MaximumLevels);
        const texture* Made = Stage.Export();
        ASSERT_NE(Made, nullptr);
        ASSERT_EQ(Made->Images.Count, 1);
        const ArrayReference<texture_mip_level>& Levels = Made->Images.Items[0].MIPLevels;
        // Checked before the loop, which indexes the expected list by the exported level number
        // and would run past its end if there were more levels.
        ASSERT_EQ(Levels.Count, static_cast<int32_t>(Each.Levels.size()));
        for (int32_t Level = 0; Level < Levels.Count; ++Level)
        {
            const auto [Width, Height] = Each.Levels[static_cast<size_t>(Level)];
            // At 4 bytes a pixel a row needs no alignment padding, so the sizes follow directly:
            // the 4 x 1 level has a stride of 16 and 16 bytes in all.
            EXPECT_EQ(Levels.Items[Level].Stride, Width * 4) << Level;
            EXPECT_EQ(Levels.Items[Level].Pixels.Count, Width * Height * 4) << Level;
        }
    }
}

// The two comboboxes get different formats, so the layout tells which one was read. BGR 565 has no
// alpha itself: the texture's alpha selects the combobox, not the kind of format found in it.
TEST(TextureExportTest, TheAlphaChoiceIsUsedForAnAlphaTexture)
{
    TextureStage Stage(OneTexture(Texture("glass", 2, 2, true)));
    Stage.Set(NoAlphaFormat, RawRGBA8888);
    Stage.Set(AlphaFormat, RawBGR565);
    const texture* Made = Stage.Export();
    ASSERT_NE(Made, nullptr);
    EXPECT_TRUE(SameLayout(Made->Layout, BGR565PixelLayout));
    ASSERT_EQ(Made->Images.Count, 1);
    EXPECT_EQ(Made->Images.Items[0].MIPLevels.Items[0].Stride, 4); // 2 x 2 bytes, aligned to 4
}

// The four bytes differ from each other, so swapped channels would show. MIP maps are switched on
// to prove that a 1 x 1 image gets no further level.
TEST(TextureExportTest, AOneByOneRawImageKeepsItsPixel)
{
    testtool::TestTexture Made = Texture("dot", 1, 1);
    Made.Pixels = {10, 20, 30, 40};
    TextureStage Stage(OneTexture(Made));
    Stage.Set(NoAlphaFormat, RawRGBA8888);
    Stage.Set(GenerateMIPMaps, 1);
    const texture* Exported = Stage.Export();
    ASSERT_NE(Exported, nullptr);
    ASSERT_EQ(Exported->Images.Count, 1);
    const ArrayReference<texture_mip_level>& Levels = Exported->Images.Items[0].MIPLevels;
    ASSERT_EQ(Levels.Count, 1);
    // Fixes the length before the next line builds a vector from a pointer range of four bytes.
    ASSERT_EQ(Levels.Items[0].Pixels.Count, 4);
    EXPECT_EQ(std::vector<uint8_t>(Levels.Items[0].Pixels.Items, Levels.Items[0].Pixels.Items + 4),
              (std::vector<uint8_t>{10, 20, 30, 40}));
}

// What is stored by reference only, and what each case says.
TEST(TextureExportTest, TexturesWithoutAnEncodableImageAreStoredByReference)
{
    struct Case
    {
        const char* What;
        testtool::TestTexture Made;
        bool SetRawChoice;
        const char* Message; // null: no message
    };
    // Keeps its size and its bytes; just the HasPixels flag is cleared, so the tool's answer that
    // there is no image is what decides.
    testtool::TestTexture NoPixels = Texture("plain", 4, 4);
    NoPixels.HasPixels = false;
    const Case Cases[] = {
        {"no image", NoPixels, true, "Texture plain stored by reference only"},
        {"zero width", Texture("thin", 0, 4), true, "Texture thin stored by reference only"},
        {"zero height", Texture("flat", 4, 0), true, "Texture flat stored by reference only"},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        TextureStage Stage(OneTexture(Each.Made));
        if (Each.SetRawChoice)
        {
            // A raw format could be encoded, so the missing image or the zero side is the one
            // reason left for storing by reference.
            Stage.Set(NoAlphaFormat, RawRGBA8888);
        }
        zvntest::LogCapture Log;
        const texture* Made = Stage.Export();
        ExpectByReference(Made, Each.Made.FileName.c_str());
        // The total count rules out extra messages, and the next line checks that the single one
        // is an exporter warning with the expected text.
        EXPECT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(CountMessages(Log, Each.Message), 1);
    }
}

// The Fjorn choices begin Fjorn textures: the flags from the choice, plus FjornRGBSpace when
// "Compress in YUV space" is off; the level is compressed (stride 0, a stream whose header
// word is 2 x PW x PH + PH for the padded plane size) and nothing is logged.
TEST(TextureExportTest, FjornChoicesEncodeWithTheirFlags)
{
    constexpr uint32_t Fjorn0WithAlpha = 37;
    constexpr uint32_t Fjorn1 = 134;
    constexpr uint32_t CompressInYUV = 106;
    struct Case
    {
        const char* What;
        bool HasAlpha;
        // With 0 the combobox is left untouched, so the first case tests the default choice
        // itself.
        uint32_t Choice; // 0: the default
        bool YUV;
        int32_t Width, Height; // the texture's allowed size
        // Compared with SubFormat as a whole, so a surplus flag fails as well as a missing one:
        // Fjorn1 with YUV on must give FjornUseFjorn1 and nothing else.
        uint32_t Flags;
        pixel_layout Layout;
    };
    const Case Cases[] = {
        // All defaults: "No alpha" is Fjorn1 with YUV on; 300 x 200 is forced to powers of two
        // and limited to 256.
        {"default", false, 0, true, 256, 256, FjornUseFjorn1, RGB888PixelLayout},
        {"Fjorn1, RGB", false, Fjorn1, false, 256, 256, FjornUseFjorn1 | FjornRGBSpace, RGB888PixelLayout},
        {"Fjorn0 with alpha, RGB", true, Fjorn0WithAlpha, false, 256, 256, FjornHasAlpha | FjornRGBSpace,
         RGBA8888PixelLayout},
        {"Fjorn0 with alpha, YUV", true, Fjorn0WithAlpha, true, 256, 256, FjornHasAlpha, RGBA8888PixelLayout},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.What);
        TextureStage Stage(OneTexture(Texture("wall", 300, 200, Each.HasAlpha)));
        const uint32_t Format = Each.HasAlpha ? AlphaFormat : NoAlphaFormat;
        if (Each.Choice != 0)
        {
            Stage.Set(Format, static_cast<int32_t>(Each.Choice));
        }
        const RequesterItem* Combo = FindSettingItem(Stage.Settings(), Format);
        ASSERT_NE(Combo, nullptr);
        // The checkbox belongs to the selected choice, not to the texture's settings directly. It
        // is looked up after the choice is set, since selecting another choice brings another
        // requester with its own items.
        RequesterItem* YUV = FindItem(Combo->Value.ComboBox.Selected, CompressInYUV);
        ASSERT_NE(YUV, nullptr);
        SetItemInteger(YUV, Each.YUV ? 1 : 0);
        zvntest::LogCapture Log;
        const texture* Made = Stage.Export();
        ASSERT_NE(Made, nullptr);
        EXPECT_TRUE(Log.Messages.empty());
        EXPECT_EQ(Made->Encoding, FjornEncoding);
        EXPECT_EQ(Made->SubFormat, static_cast<int32_t>(Each.Flags));
        EXPECT_TRUE(SameLayout(Made->Layout, Each.Layout));
        EXPECT_EQ(Made->Width, Each.Width);
        EXPECT_EQ(Made->Height, Each.Height);
        ASSERT_EQ(Made->Images.Count, 1);
        ASSERT_EQ(Made->Images.Items[0].MIPLevels.Count, 1);
        const texture_mip_level& Level = Made->Images.Items[0].MIPLevels.Items[0];
        EXPECT_EQ(Level.Stride, 0);
        ASSERT_GE(Level.Pixels.Count, 4);
        // Puts the word together from bytes, lowest first, so the result does not depend on the
        // byte order of the machine running the test.
        const uint32_t Header = uint32_t(Level.Pixels.Items[0]) | uint32_t(Level.Pixels.Items[1]) << 8 |
                                uint32_t(Level.Pixels.Items[2]) << 16 | uint32_t(Level.Pixels.Items[3]) << 24;
        // 256 needs no padding, so PW and PH are both 256 and the word is 131072 + 256 = 131328,
        // stored as the bytes 0, 1, 2, 0.
        EXPECT_EQ(Header, 2u * 256u * 256u + 256u);
    }
}

// The S3TC choices begin S3TC textures of their format and encode every block. The texture is
// 8 x 8 of bytes 0x80: key (16, 32, 16), RGB 565 0x8410, one colour, so each colour block is
// 0x8410, 0, indices 0. Alpha 128 is opaque for 1-bit alpha, nibble 8 explicit (8 off) and
// exact interpolated (128, 0), which auto alpha therefore keeps.
TEST(TextureExportTest, S3TCChoicesEncodeInTheirFormat)
{
    struct Case
    {
        uint32_t Choice;
        bool HasAlpha;
        int32_t SubFormat;
        pixel_layout Layout;
        // Bytes of a row of blocks divided by its 4 pixel rows: 8 pixels are two blocks, so 8-byte
        // blocks give 16 / 4 = 4 and 16-byte blocks give 32 / 4 = 8.
        int32_t Stride;
        std::vector<uint8_t> Block;
    };
    // Low byte first: 0x10, 0x84 is the first colour 0x8410, followed by the second colour 0 and
    // four bytes of indices, all choosing the first colour.
    const std::vector<uint8_t> Color = {0x10, 0x84, 0, 0, 0, 0, 0, 0};
    // Alpha comes before colour in a 16-byte block. The parameter is a copy, so extending it
    // leaves the caller's bytes and Color alone.
    const auto After = [&](std::vector<uint8_t> Alpha)
    {
        Alpha.insert(Alpha.end(), Color.begin(), Color.end());
        return Alpha;
    };
    // Choice 34 has to give the same result as 51: an explicit nibble of 8 expands to 136, 8 away
    // from 128, while the interpolated block stores 128 itself.
    const Case Cases[] = {
        {22, false, S3TCRGB555, BGR565PixelLayout, 4, Color},
        {49, true, S3TCRGBA5551, BGRA5551PixelLayout, 4, Color},
        {50, true, S3TCRGBA8888Mapped, BGRA8888PixelLayout, 8, After(std::vector<uint8_t>(8, 0x88))},
        {51, true, S3TCRGBA8888Interpolated, BGRA8888PixelLayout, 8, After({128, 0, 0, 0, 0, 0, 0, 0})},
        {34, true, S3TCRGBA8888Interpolated, BGRA8888PixelLayout, 8, After({128, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Choice);
        TextureStage Stage(OneTexture(Texture("stone", 8, 8, Each.HasAlpha)));
        Stage.Set(Each.HasAlpha ? AlphaFormat : NoAlphaFormat, static_cast<int32_t>(Each.Choice));
        zvntest::LogCapture Log;
        const texture* Made = Stage.Export();
        ASSERT_NE(Made, nullptr);
        EXPECT_TRUE(Log.Messages.empty());
        EXPECT_EQ(Made->Encoding, S3TCEncoding);
        EXPECT_EQ(Made->SubFormat, Each.SubFormat);
        EXPECT_TRUE(SameLayout(Made->Layout, Each.Layout));
        EXPECT_EQ(Made->Width, 8);
        EXPECT_EQ(Made->Height, 8);
        ASSERT_EQ(Made->Images.Count, 1);
        ASSERT_EQ(Made->Images.Items[0].MIPLevels.Count, 1);
        const texture_mip_level& Level = Made->Images.Items[0].MIPLevels.Items[0];
        EXPECT_EQ(Level.Stride, Each.Stride);
        std::vector<uint8_t> Expected;
        // 8 x 8 pixels are 2 x 2 blocks, and with a uniform image all four are equal, giving 32 or
        // 64 bytes in total.
        for (int Block = 0; Block < 4; ++Block)
        {
            Expected.insert(Expected.end(), Each.Block.begin(), Each.Block.end());
        }
        ASSERT_EQ(Level.Pixels.Count, static_cast<int32_t>(Expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(Level.Pixels.Items, Level.Pixels.Items + Level.Pixels.Count), Expected);
    }
}

TEST(TextureExportTest, AChoiceOutsideTheTableIsReported)
{
    TextureStage Stage(OneTexture(Texture("odd", 2, 2)));
    Stage.Set(NoAlphaFormat, RawRGBA8888);
    // Written directly because Set would fail on a choice it cannot find. The image is otherwise
    // encodable, so the choice alone causes the fallback.
    FindSettingItem(Stage.Settings(), NoAlphaFormat)->Value.ComboBox.Selected = nullptr; // choice 0
    zvntest::LogCapture Log;
    ExpectByReference(Stage.Export(), "odd.png");
    // Looks for this text alone; unlike the test of missing images, it does not limit the total
    // number of messages.
    EXPECT_EQ(CountMessages(Log, "Unrecognized image format identifier for texture odd"), 1);
}

// The texture has pixels and an encodable format, so IncludeData is what keeps the image out. The
// record looks like the fallback of the tests above, but as this was asked for, no warning is
// expected.
TEST(TextureExportTest, ATextureWithoutDataIsAnEmptyReferenceWithoutMessage)
{
    TextureStage Stage(OneTexture(Texture("skip", 8, 8)));
    Stage.Set(NoAlphaFormat, RawRGBA8888);
    Stage.Set(IncludeData, 0);
    zvntest::LogCapture Log;
    ExpectByReference(Stage.Export(), "skip.png");
    EXPECT_TRUE(Log.Messages.empty());
    // The tool must not have been asked to attach data for this texture either.
    EXPECT_TRUE(Stage.Tree.Scene.ToolDataRequests.empty());
}

// The stage as ParseScene runs it: the texture record is made before the materials, so the
// material that uses it points at it.
TEST(TextureStagesTest, ParseSceneExportsTexturesBeforeMaterials)
{
    TestScene Scene = testtool::ChainScene(); // material "Skin" with texture "skin.png"
    // The tool keeps Scene as its context, so Scene has to stay in place and outlive the parser.
    const ToolInterface Tool = testtool::Interface(Scene);
    SceneParser* Parser = CreateSceneParser(Tool);
    ASSERT_NE(Parser, nullptr);
    // The settings are reached through the node, which exists once the parser is created; the
    // choice must then be changed before ParseScene reads it.
    RequesterItem* Choice = FindSettingItem(Scene.Textures[0].Node->Settings, NoAlphaFormat);
    ASSERT_NE(Choice, nullptr);
    // There is no check of the lookup here, but a null choice would store the texture by reference
    // as 0 x 0 and fail the size checks below.
    Choice->Value.ComboBox.Selected = FindChildRequester(Choice->Value.ComboBox.Choices, RawRGBA8888);
    // Unlike TextureStage, this test gives the parser a real file builder, so the stages run in
    // their actual order with the records being placed.
    FileBuilder* Builder = BeginFile(8, 0x80000011, testing::TempDir().c_str(), "TextureStagesTest");
    ASSERT_NE(Builder, nullptr);

    EXPECT_TRUE(ParseScene(Parser, Builder, nullptr));

    const texture* Skin = Scene.Textures[0].Node->Texture;
    ASSERT_NE(Skin, nullptr);
    // 2 and 1 are already powers of two and below the maximum, so the size is kept.
    EXPECT_EQ(Skin->Width, 2);
    EXPECT_EQ(Skin->Height, 1);
    EXPECT_NE(Scene.Textures[1].Node->Texture, nullptr); // "Blank", by reference
    const material* Material = Scene.Materials[0].Node->Material;
    ASSERT_NE(Material, nullptr);
    // Compares addresses: the material must refer to the very record the texture stage made. Had
    // the materials run first, the node would have had no texture to point to yet.
    EXPECT_EQ(Material->Texture, Skin);
    // Comes after the last check, because the records are no longer needed then; the builder is
    // released before the parser that used it.
    AbortFile(Builder);
    FreeSceneParser(Parser);
}

} // namespace
