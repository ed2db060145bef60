// zvn2zv2 settings, run as a user runs it.

#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using namespace zvntest;

// Runs the settings command as a separate tool call and judges it by exit code, standard output
// and standard error. Success is 0 with either a listing or a saved file, a bad command line or
// refused value is 2, and a file that can't be read or written is 1. Listing checks first cut out
// one node's paragraph, so a line found under another node can't satisfy them. Tests share only
// the sample scene, which they read, and put every file they create in a temporary directory of
// their own.
const std::string SamplePath = std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn";

// The paragraph of the node at Path: its heading and item lines, up to the blank line.
std::string Paragraph(const std::string& Listing, const std::string& Heading)
{
    // The added " (" makes the heading match whole: "Textures" doesn't stop at "Textures/Checker
    // (". Only the first hit is examined, and one in the middle of a line gives an empty string,
    // which fails the caller's search.
    const size_t Start = Listing.find(Heading + " (");
    if (Start == std::string::npos || (Start != 0 && Listing[Start - 1] != '\n'))
    {
        return "";
    }
    // The cut falls before the blank line, so the last item keeps no newline and a search ending
    // in "\n" can't match it. In the last paragraph find may return npos; the count is then huge
    // and substr stops at the end of the text.
    return Listing.substr(Start, Listing.find("\n\n", Start) - Start);
}

TEST(SettingsCommand, HelpAndUsageErrors)
{
    const ToolRun Help = RunTool({"settings", "--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(Help.Out.rfind("Usage: zvn2zv2 settings SRC.zvn", 0), 0u);
    EXPECT_NE(RunTool({"--help"}).Out.find("  settings SRC.zvn"), std::string::npos);

    // In order: no source, two sources, an unknown option, two options lacking their value, and
    // two assignments without a value. In the last one the first "=" only separates --set from its
    // argument.
    for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
             {"settings"},
             {"settings", SamplePath, SamplePath},
             {"settings", "--bogus", SamplePath},
             {"settings", SamplePath, "--set"},
             {"settings", SamplePath, "--save"},
             {"settings", SamplePath, "--set", "File"},
             {"settings", SamplePath, "--set=File/Include exporter info"},
         })
    {
        const ToolRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << ::testing::PrintToString(Arguments);
        EXPECT_TRUE(Run.Out.empty());
        EXPECT_NE(Run.Err.find("zvn2zv2: settings: "), std::string::npos) << Run.Err;
    }
}

TEST(SettingsCommand, PrintsTheTopLevelAndObjectNodesWithEverySetting)
{
    const ToolRun Run = RunTool({"settings", SamplePath});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_TRUE(Run.Err.empty());
    EXPECT_EQ(Run.Out.rfind("Settings (Root settings, 1)\n  147 Main window width = 640\n", 0), 0u);
    // Object nodes list as many settings as the top-level node of their kind: 10 for Textures and
    // Textures/Checker, 17 for Models and Models/Root/Head.
    for (const char* Heading : {"File (File settings, 69)", "Textures (Texture settings, 10)",
                                "Materials (Material settings, 9)", "Meshes (Mesh settings, 6)",
                                "Models (Model settings, 17)", "Animations (Animation settings, 4)",
                                "Textures/Checker (Texture settings, 10)", "Models/Root/Head (Model settings, 17)"})
    {
        // The leading blank line proves the heading opens its own paragraph. The root heading
        // stands at offset 0 with no blank line before it, so it is checked separately above.
        EXPECT_NE(Run.Out.find(std::string("\n\n") + Heading + "\n"), std::string::npos) << Heading;
    }
    EXPECT_NE(Paragraph(Run.Out, "File").find("\n  70 File compression = Zimble-1 Compression\n"), std::string::npos);
    EXPECT_NE(Paragraph(Run.Out, "Textures/Checker").find("\n  13 Maximum width = 256\n"), std::string::npos);
}

TEST(SettingsCommand, SetChangesTheTopLevelNodeAndTheObjectsBelowIt)
{
    // Both spellings, "--set X" and "--set=X", are used. The two adjacent literals join into one
    // argument, "--set=File/File compression=No compression".
    const ToolRun Run = RunTool({"settings", SamplePath, "--set", "Meshes/Allow vertex colors=on", "--set=File/File "
                                 "compression=No compression", "--set", "Textures/Maximum width=64",
                                 "--set", "Textures/No alpha/Compression=5"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_NE(Paragraph(Run.Out, "Meshes").find("\n  84 Allow vertex colors = on\n"), std::string::npos);
    EXPECT_NE(Paragraph(Run.Out, "File").find("\n  70 File compression = No compression\n"), std::string::npos);
    // The value was set on Textures, yet it shows on the object below, where the listing without
    // --set has 256.
    EXPECT_NE(Paragraph(Run.Out, "Textures/Checker").find("\n  13 Maximum width = 64\n"), std::string::npos);
    // A choice's setting is listed under the path --set takes.
    EXPECT_NE(Paragraph(Run.Out, "Textures/Checker")
                  .find("\n  19 No alpha = Fjorn1 still-image compression\n    24 No alpha/Compression = 5\n"),
              std::string::npos);
    // Both choices have a setting named Compression; setting the one under "No alpha" must leave
    // this one at 15.
    EXPECT_NE(Paragraph(Run.Out, "Textures/Checker").find("\n    24 Alpha/Compression = 15\n"), std::string::npos);
    size_t MeshNodes = 0;
    for (size_t At = Run.Out.find("\nMeshes/"); At != std::string::npos; At = Run.Out.find("\nMeshes/", At + 1))
    {
        // At is the newline before the heading, so the name starts at At + 1. With At = 100 and "
        // (" at 112, the length is 112 - 100 - 1 = 11, positions 101 to 111.
        const std::string Mesh = Paragraph(Run.Out, Run.Out.substr(At + 1, Run.Out.find(" (", At) - At - 1));
        EXPECT_NE(Mesh.find("\n  84 Allow vertex colors = on\n"), std::string::npos) << Mesh;
        ++MeshNodes;
    }
    // Without this the loop would pass on a listing that has no mesh nodes.
    EXPECT_GT(MeshNodes, 0u);
}

TEST(SettingsCommand, ASetThatMatchesNothingNamesTheValidOnes)
{
    // The cases go from an unknown node to an unknown setting, an unknown choice, a name shared by
    // two comboboxes and a number out of range.
    const struct
    {
        const char* Assignment;
        const char* Mention;
    } Cases[] = {
        {"Lights/Intensity=1", "Settings, File, Textures, Materials, Meshes, Models, Animations"},
        {"File/Compression=on", "\"File compression\""},
        {"File/File compression=gzip", "\"Zimble-1 Compression\""},
        {"Textures/Compression=5", "several comboboxes of \"Textures\": \"No alpha\", \"Alpha\""},
        {"Textures/No alpha/Compression=99", "\"Compression\" takes a whole number from 1 to 64"},
    };
    for (const auto& Case : Cases)
    {
        const ToolRun Run = RunTool({"settings", SamplePath, "--set", Case.Assignment});
        EXPECT_EQ(Run.ExitCode, 2) << Case.Assignment;
        EXPECT_TRUE(Run.Out.empty());
        EXPECT_NE(Run.Err.find(Case.Mention), std::string::npos) << Run.Err;
    }
}

TEST(SettingsCommand, ASavedFileLoadsBackToTheSameSettings)
{
    TempDirectory Directory;
    const std::string Saved = Directory.Path("saved.zes");
    // Kept in one list so that the saving run and the direct run get identical assignments.
    const std::vector<std::string> Sets = {"--set", "Meshes/Allow vertex colors=on", "--set",
                                           "Textures/No alpha=8-bit S3TC auto alpha", "--set",
                                           "Settings/Auto close on exit=on"};
    std::vector<std::string> Save = {"settings", SamplePath, "--save", Saved};
    Save.insert(Save.end(), Sets.begin(), Sets.end());
    const ToolRun Written = RunTool(Save);
    ASSERT_EQ(Written.ExitCode, 0) << Written.Err;
    // With --save the settings go to the file and no listing is printed.
    EXPECT_TRUE(Written.Out.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(Saved));

    std::vector<std::string> Direct = {"settings", SamplePath};
    Direct.insert(Direct.end(), Sets.begin(), Sets.end());
    // No --set here, so the changed values can come only from the file.
    const ToolRun Loaded = RunTool({"settings", SamplePath, "--settings", Saved});
    ASSERT_EQ(Loaded.ExitCode, 0) << Loaded.Err;
    EXPECT_EQ(Loaded.Out, RunTool(Direct).Out);
    // Guards the comparison above: if the assignments had no effect, the two listings would match
    // even with the file ignored.
    EXPECT_NE(Loaded.Out, RunTool({"settings", SamplePath}).Out);

    // --set applies after the file, and saving again writes the same bytes for the same values.
    const ToolRun Both = RunTool({"settings", SamplePath, "--settings", Saved, "--set", "Meshes/Allow vertex colors=off",
                                  "--save", Directory.Path("again.zes")});
    ASSERT_EQ(Both.ExitCode, 0) << Both.Err;
    // Vertex colors are on in the first file and overridden to off in the second, so the bytes
    // must differ.
    EXPECT_NE(ReadFileBytes(Directory.Path("again.zes")), ReadFileBytes(Saved));
}

TEST(SettingsCommand, FailuresExitOneWithTheirReason)
{
    TempDirectory Directory;
    WriteFileBytes(Directory.Path("junk.zvn"), NonZeroBytes(1000));
    WriteFileBytes(Directory.Path("cut.zes"), NonZeroBytes(3));
    Bytes Unmarked(64, 0);
    WriteFileBytes(Directory.Path("unmarked.zes"), Unmarked);
    // Reasons begin with the bare file name because the temporary directory's path varies between
    // runs.
    const struct
    {
        std::vector<std::string> Arguments;
        const char* Reason;
    } Cases[] = {
        {{"settings", Directory.Path("missing.zvn")}, "missing.zvn: cannot open the file"},
        {{"settings", Directory.Path("junk.zvn")}, "junk.zvn: not a ZVN file"},
        {{"settings", SamplePath, "--settings", Directory.Path("missing.zes")},
         "missing.zes: Unable to open settings file"},
        {{"settings", SamplePath, "--settings", Directory.Path("cut.zes")},
         "cut.zes: Corrupted settings data encountered"},
        {{"settings", SamplePath, "--settings", Directory.Path("unmarked.zes")},
         "unmarked.zes: Corrupted settings data encountered"},
        {{"settings", SamplePath, "--save", Directory.Path("no/such/dir.zes")}, "dir.zes: Unable to write settings file"},
    };
    for (const auto& Case : Cases)
    {
        const ToolRun Run = RunTool(Case.Arguments);
        EXPECT_EQ(Run.ExitCode, 1) << Case.Reason;
        EXPECT_TRUE(Run.Out.empty()) << Case.Reason;
        EXPECT_NE(Run.Err.find(Case.Reason), std::string::npos) << Run.Err;
    }
}

} // namespace

namespace
{

// A settings file saved over the scene, or over any ZVN file, would destroy it.
TEST(SettingsCommand, SaveRefusesTheSourceAndZVNFiles)
{
    // The scene is copied first, so a save that isn't refused overwrites the copy and not the
    // sample.
    TempDirectory Scratch;
    const std::string Source = Scratch.Path("scene.zvn");
    const std::string Other = Scratch.Path("other.zes");
    const Bytes Scene = ReadFileBytes(SamplePath);
    WriteFileBytes(Source, Scene);
    WriteFileBytes(Other, Scene); // a ZVN file, whatever its name says
    // A second path to the same file, which comparing path text alone would not recognise as the
    // source.
    std::filesystem::create_hard_link(Source, Scratch.Path("link.zes"));
    for (const std::string& Target : {Source, Scratch.Path("link.zes"), Other})
    {
        const ToolRun Run = RunTool({"settings", Source, "--save", Target});
        EXPECT_EQ(Run.ExitCode, 2) << Target;
        EXPECT_NE(Run.Err.find("zvn2zv2: settings: --save " + Target), std::string::npos) << Run.Err;
    }
    EXPECT_EQ(ReadFileBytes(Source), Scene);
    EXPECT_EQ(ReadFileBytes(Other), Scene);
    // A fresh path must still work, which shows the refusals above depend on the target.
    EXPECT_EQ(RunTool({"settings", Source, "--save", Scratch.Path("new.zes")}).ExitCode, 0);
}

} // namespace
