// The export operation and the scene parser's driver over the test tool: progress, the
// file information settings, Cancel, the fault guard, and the tool interface table it asks.

#include "export/zarvel_export_operations.h"

#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_settings_text.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// 2 textures, 3 materials, 1 mesh skinned to a chain of 4 bones (one node group) and 1
// animation: the progress total is 2 + 3 + 1 + 1 + 2 x 1 + 3 = 12.
testtool::TestScene ExampleScene()
{
    testtool::TestScene Scene;
    Scene.Bones = {{.Name = "A"}, {.Name = "B", .Parent = 0}, {.Name = "C", .Parent = 1}, {.Name = "D", .Parent = 2}};
    Scene.Textures = {{.Name = "Skin", .FileName = "skin.png"}, {.Name = "Eyes", .FileName = "eyes.png"}};
    Scene.Materials = {{.Name = "Body", .Texture = 0}, {.Name = "Face", .Texture = 1}, {.Name = "Cloth"}};
    testtool::TestMesh Mesh;
    Mesh.Name = "Figure";
    Mesh.Bones = {0, 1, 2, 3};
    Mesh.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Mesh.Triangles = {{.Vertices = {0, 1, 2}}};
    Mesh.Materials = {0};
    Mesh.Weights = {{{0, 1.0f}}, {{1, 1.0f}}, {{3, 1.0f}}};
    Scene.Meshes = {Mesh};
    Scene.Animations = {{.Name = "Walk", .FrameCount = 2}};
    return Scene;
}

std::string Slurp(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
}

// What a console window was shown, with a user who interrupts the export when a given line
// appears, as a Cancel between two objects would.
struct Recorder
{
    std::string Text;
    std::string InterruptAt;
    volatile std::sig_atomic_t Interrupted = 0;

    static void Watch(const std::string& TextSoFar, void* Self)
    {
        Recorder* Console = static_cast<Recorder*>(Self);
        if (!Console->InterruptAt.empty() && TextSoFar.find(Console->InterruptAt) != std::string::npos)
        {
            Console->Interrupted = 1;
        }
    }
};

class ExportOperationTest : public ::testing::Test
{
  protected:
    zvntest::TempDirectory Directory;
    std::string Destination = Directory.Path("out.zv2");

    bool Export(testtool::TestScene& Scene, Recorder* Console = nullptr, const ExportSettingsHook* Hook = nullptr)
    {
        std::optional<zvntest::WatchedStream> Stream;
        if (Console != nullptr)
        {
            Stream.emplace(Recorder::Watch, Console);
        }
        ConsoleWindow Window = {Stream ? Stream->File() : nullptr, true,
                                Console != nullptr ? &Console->Interrupted : nullptr};
        const bool Written = ExportSceneToFile(testtool::Interface(Scene), Console != nullptr ? &Window : nullptr,
                                               Destination.c_str(), false, nullptr, Hook);
        if (Console != nullptr)
        {
            Console->Text = Stream->Text();
        }
        return Written;
    }

    ZV2File Read()
    {
        const std::string Bytes = Slurp(Destination);
        ZV2File File;
        std::string Error;
        EXPECT_TRUE(ReadZV2File(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), &File, &Error)) << Error;
        return File;
    }
};

TEST_F(ExportOperationTest, ProgressTotalAndStagesOfTheExample)
{
    testtool::TestScene Scene = ExampleScene();
    Recorder Console;
    ASSERT_TRUE(Export(Scene, &Console));
    EXPECT_NE(Console.Text.find("100% (12/12)"), std::string::npos) << Console.Text;
    EXPECT_EQ(Console.Text.find("(13/12)"), std::string::npos);
    // Every object has its line, in the graph's walk order (latest added first).
    size_t Position = 0;
    for (const char* Line : {"Textures\n", "    Eyes\n", "    Skin\n", "Materials\n", "    Cloth\n", "    Face\n",
                             "    Body\n", "Skeletons\n", "    A\n", "Meshes\n", "    Figure\n", "Models\n", "    A\n",
                             "Animations\n", "    Walk\n", "I/O\n", "    Writing file\n", "Packaging file\n",
                             "Export Complete\n"})
    {
        const size_t Found = Console.Text.find(Line, Position);
        ASSERT_NE(Found, std::string::npos) << "missing or out of order: " << Line << Console.Text;
        Position = Found;
    }
}

TEST_F(ExportOperationTest, ACancelDuringMeshesSkipsTheRestAndWritesNothing)
{
    if (!zvntest::WatchedStream::SeesEveryWrite())
    {
        GTEST_SKIP() << "the C runtime here cannot watch a stream's writes, so no line can interrupt the export";
    }
    testtool::TestScene Scene = ExampleScene();
    Recorder Console;
    Console.InterruptAt = "Meshes\n";
    EXPECT_FALSE(Export(Scene, &Console));
    EXPECT_NE(Console.Text.find("Export Aborted\n"), std::string::npos) << Console.Text;
    for (const char* Skipped : {"    Figure\n", "Models\n    A", "    Walk\n", "Writing file", "Packaging file"})
    {
        EXPECT_EQ(Console.Text.find(Skipped), std::string::npos) << Skipped << Console.Text;
    }
    EXPECT_FALSE(std::filesystem::exists(Destination));
}

// The file settings of the file information, set through a hook as a command line does.
TEST_F(ExportOperationTest, FileInformationFollowsItsSettings)
{
    struct Settings
    {
        std::vector<SettingAssignment> Items;
        static bool Apply(SettingsNode* Root, void* Self)
        {
            std::string Error;
            for (const SettingAssignment& Item : static_cast<Settings*>(Self)->Items)
            {
                EXPECT_TRUE(ApplySettingAssignment(Root, Item, &Error)) << Error;
            }
            return true;
        }
    };
    const struct
    {
        std::vector<SettingAssignment> Items;
        bool ArtToolInfo;
        bool ExporterInfo;
        bool ToolName;
    } Cases[] = {
        {{}, true, true, true},
        {{{"File", "Include exporter info", "off"}}, true, false, true},
        {{{"File", "Include art tool specific data", "off"}}, false, true, false},
    };
    for (const auto& Case : Cases)
    {
        testtool::TestScene Scene = ExampleScene();
        Settings Values = {Case.Items};
        const ExportSettingsHook Hook = {Settings::Apply, &Values};
        ASSERT_TRUE(Export(Scene, nullptr, &Hook));
        const ZV2File File = Read();
        FileReference Target;
        EXPECT_EQ(FindPointerTarget(File, File.Header.RootObjectReference, &Target), Case.ArtToolInfo);
        if (Case.ArtToolInfo)
        {
            FileReference Name;
            EXPECT_EQ(FindPointerTarget(File, Target, &Name), Case.ToolName);
        }
        FileReference Exporter;
        EXPECT_EQ(FindPointerTarget(File, {0, File.Header.RootObjectReference.Offset + 4}, &Exporter),
                  Case.ExporterInfo);
    }
}

// The export asks the table it is handed, and only that table: two tables in one process,
// one of them with its own answer for the source name, give each file its own name.
TEST_F(ExportOperationTest, TheExportAsksTheTableItIsHanded)
{
    const auto SourceNameOf = [this](const ToolInterface& Tool) {
        EXPECT_TRUE(ExportSceneToFile(Tool, nullptr, Destination.c_str(), false, nullptr));
        const ZV2File File = Read();
        FileReference Name;
        std::string Text;
        std::string Error;
        EXPECT_TRUE(FindPointerTarget(File, {0, File.Header.RootObjectReference.Offset + 8}, &Name));
        EXPECT_TRUE(ReadZV2String(File, Name, &Text, &Error)) << Error;
        return Text;
    };
    testtool::TestScene First = ExampleScene();
    First.SourceFileName = "first scene";
    testtool::TestScene Second = ExampleScene();
    Second.SourceFileName = "second scene";
    ToolInterface Renaming = testtool::Interface(First);
    Renaming.GetSourceFileName = [](void*) { return "named by the table"; };

    EXPECT_EQ(SourceNameOf(Renaming), "named by the table");
    EXPECT_EQ(SourceNameOf(testtool::Interface(Second)), "second scene");
    EXPECT_EQ(SourceNameOf(testtool::Interface(First)), "first scene");
}

TEST_F(ExportOperationTest, SectionFormatsFollowTheFileSettings)
{
    struct Alignment
    {
        static bool Apply(SettingsNode* Root, void*)
        {
            std::string Error;
            return ApplySettingAssignment(Root, {"File", "Object alignment", "1"}, &Error) &&
                   ApplySettingAssignment(Root, {"File", "Vertex object alignment", "4096"}, &Error) &&
                   ApplySettingAssignment(Root, {"File", "File compression", "No compression"}, &Error);
        }
    };
    testtool::TestScene Scene = ExampleScene();
    const ExportSettingsHook Hook = {Alignment::Apply, nullptr};
    ASSERT_TRUE(Export(Scene, nullptr, &Hook));
    const ZV2File File = Read();
    const uint32_t Expected[8] = {1, 4096, 1, 4096, 1, 4, 1, 1};
    for (uint32_t Section = 0; Section < 8; ++Section)
    {
        EXPECT_EQ(File.Sections[Section].Header.Alignment, Expected[Section]) << Section;
        EXPECT_EQ(File.Sections[Section].Header.Compression, 0u) << Section;
    }
}

// Blocks of the runtime's allocator that are live now.
size_t LiveBlockCount()
{
    const AllocationHeader* Sentinel = &GetLiveBlockSentinel();
    size_t Count = 0;
    for (const AllocationHeader* Block = Sentinel->Next; Block != Sentinel; Block = Block->Next)
    {
        ++Count;
    }
    return Count;
}

// Any exception inside the guarded steps (here the scene parse) becomes the fatal error box;
// the destination is not written and the temporary files are gone. One thrown earlier, while
// the settings are built, fails the export with the same box instead of leaving the call.
// Either way everything the export allocated is released.
TEST_F(ExportOperationTest, AnExceptionBecomesTheFatalErrorBox)
{
    const std::string Temporary = Directory.Path("tmp");
    std::filesystem::create_directory(Temporary);
    const zvntest::ScopedTemporaryDirectoryVariable Variable(Temporary);
    for (bool InParse : {true, false})
    {
        SCOPED_TRACE(InParse);
        testtool::TestScene Scene = ExampleScene();
        (InParse ? Scene.SourceFileName : Scene.Meshes[0].Name) = "throw";
        Recorder Console;
        const size_t LiveBefore = LiveBlockCount();
        EXPECT_FALSE(Export(Scene, &Console));
        EXPECT_EQ(LiveBlockCount(), LiveBefore);
        EXPECT_NE(Console.Text.find("Zarvel Notification\nThe Zarvel exporter reported an unexpected fatal error "
                                    "condition.  Please report this error to "),
                  std::string::npos)
            << Console.Text;
        EXPECT_FALSE(std::filesystem::exists(Destination));
        EXPECT_TRUE(std::filesystem::is_empty(Temporary));
    }
}

} // namespace
