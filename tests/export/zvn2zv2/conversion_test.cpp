/*
 * Checks the conversion of a small legacy scene from end to end, from the bytes of the source file
 * to the records, sections and messages that come out. Before each test the fixture writes the
 * scene into its own scratch directory; the test then converts it, either through ConvertZVNFile
 * with a request it fills in or through the convert command with its exit code and output
 * captured. Results are read back from disk as sections, and small helpers walk from the root
 * object through pointer fields at fixed byte offsets. A test therefore has to convert
 * successfully before it reads, and the expected counts and offsets depend on exactly what the
 * scene contains.
 */
#include "export/zvn2zv2/zvn2zv2_conversion.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/zvn_sample.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zarvel;
using zvntest::Bytes;

// ---- Scenes ----

// 2 textures, 3 materials, 1 mesh bound to a chain of 4 bones (the mesh and the bones form
// one node group) and 1 animation. Axes: right (2, 0, 0), so the tool reports 2 units per
// meter.
Bytes ExampleScene()
{
    using namespace zvntest;
    // The order of the calls matters: each Add call returns an index that later calls use, so
    // bones come before the form, the texture before its material, and the form before the model.
    LegacySceneWriter Writer;
    // Parents are indices into this same list. Hip is entry 0 and gives 0 as its parent, its own
    // index, while Spine gives 0 to hang from Hip.
    const std::vector<SceneBone> Bones = {{.Name = "Hip", .Parent = 0},
                                          {.Name = "Spine", .Parent = 0, .Position = {0, 1, 0}},
                                          {.Name = "Neck", .Parent = 1, .Position = {0, 1, 0}},
                                          {.Name = "Head", .Parent = 2, .Position = {0, 1, 0}}};
    // Kept for two later uses: the form ties the skeleton to these channels, and the animation
    // track drives Channels[1].
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Texture = Writer.AddTexture(
        {.Name = "Skin", .FileName = "skin.tga", .Images = {{.Width = 1, .Height = 1, .Format = 1, .Payload = {1, 2, 3, 4}}}});
    // No material uses this texture, so its index is dropped. It still has to come out as a
    // record, which is why the tests expect 2 textures.
    Writer.AddTexture(
        {.Name = "Eyes", .FileName = "eyes.tga", .Images = {{.Width = 1, .Height = 1, .Format = 1, .Payload = {5, 6, 7, 8}}}});
    SceneVertexSet Set;
    Set.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    Set.Normals = {{0, 0, 1}};
    SceneMesh Mesh;
    Mesh.VertexSets = {Set};
    // The two triangles share the edge between positions 1 and 2 and together cover the unit
    // square. Their 2 x 3 = 6 corners are the index count that the topology test expects.
    Mesh.Triangles = {{.Positions = {0, 1, 2}}, {.Positions = {1, 3, 2}}};
    // One inner list per position: position n follows bone n alone with weight 1. MeshBones below
    // lists the bones as 0 to 3, so these numbers match the skeleton's own order. Without weights
    // on the bones the mesh would not exercise the deformable sections.
    Mesh.Weights = std::vector<std::vector<SceneVertexWeight>>{{{0, 1.0f}}, {{1, 1.0f}}, {{2, 1.0f}}, {{3, 1.0f}}};
    const uint32_t MeshIndex = Writer.AddMesh(Mesh);
    const uint32_t Material = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 0, .Texture = Texture, .TextureCoordinateField = 0}});
    // Neither of these materials is used by the render pass, yet both count: three materials at
    // two records each give the 6 in the counts test and in the progress total.
    Writer.AddMaterial({});
    Writer.AddMaterial({});
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = MeshIndex, .MeshBones = {0, 1, 2, 3}}}});
    SceneRenderPass Pass;
    Pass.FormMesh = 0;
    Pass.Material = Material;
    Pass.Triangles = {{.MeshTriangle = 0}, {.MeshTriangle = 1}};
    Writer.AddModel(Form, {Pass});
    Bytes Keys;
    // The values are appended in this order as 17 four-byte floats, so the payload is 68 bytes
    // long.
    for (float Value : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                        1.0f})
    {
        PutReal32(Keys, Value);
    }
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[1], .TrackType = 0, .Payload = Keys}}});
    // Four vectors of three in the order origin, right, up, back. Only right has a length other
    // than 1, so the test can tell the unit scale from the normalized axes.
    Writer.SetAxisSystem({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1});
    return Writer.Write();
}

// ---- Converting and reading back ----

class ConversionTest : public ::testing::Test
{
  protected:
    // Must stay the first member: the initializers of Source and Destination call it, and members
    // are initialized in the order of their declaration.
    zvntest::TempDirectory Scratch;
    std::string Source = Scratch.Path("figure.zvn");
    std::string Destination = Scratch.Path("figure.zv2");

    // GoogleTest builds a new fixture for each test, so a test may point Source elsewhere or
    // change the files without affecting the others.
    void SetUp() override { zvntest::WriteFileBytes(Source, ExampleScene()); }

    // Converts through the internal API; Progress receives the console lines when set.
    zvn2zv2::ConversionResult Convert(std::FILE* Progress = nullptr, const ExportSettingsHook* Hook = nullptr)
    {
        // The last field is the interrupt flag, null here, so a conversion started through this
        // helper is not interrupted. The request holds plain pointers to this local and to the
        // path strings, which outlive the call below.
        ConsoleWindow Console = {Progress, true, nullptr};
        zvn2zv2::ConversionRequest Request;
        Request.SourceFileName = Source.c_str();
        Request.DestFileName = Destination.c_str();
        Request.Console = Progress != nullptr ? &Console : nullptr;
        // Takes the tool's ordinary output away from the test log and lets a test check afterwards
        // that nothing was printed.
        Request.Out = Sink;
        Request.Hook = Hook;
        return zvn2zv2::ConvertZVNFile(Request);
    }

    ZV2File Read(const std::string& Path)
    {
        const Bytes Data = zvntest::ReadFileBytes(Path);
        ZV2File File;
        std::string Error;
        // An ASSERT cannot be used here because the function returns a value. On a parse error the
        // test is marked as failed but goes on with whatever File holds.
        EXPECT_TRUE(ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
        return File;
    }

    // A temporary file, which the C library deletes when the destructor closes it.
    std::FILE* Sink = std::tmpfile();
    ~ConversionTest() override { std::fclose(Sink); }
};

std::string ReadAll(std::FILE* File)
{
    // The callers have just written to this stream. Rewinding makes the read start at the first
    // byte, and C also requires a repositioning between writing and reading on one stream. The
    // stream stays open for the caller to close.
    std::rewind(File);
    std::string Text;
    char Buffer[4096];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0)
    {
        Text.append(Buffer, Got);
    }
    return Text;
}

// Moves within the same section, so it reaches a field of an object but does not follow a pointer.
// With an object at offset 100, At(Object, 12) gives offset 112.
FileReference At(FileReference Object, uint32_t Offset)
{
    return {Object.SectionIndex, Object.Offset + Offset};
}

// Returns false when no target is found for the field, which is how the tests check that an
// optional field is null.
bool Pointer(const ZV2File& File, FileReference Field, FileReference* Target)
{
    return FindPointerTarget(File, Field, Target);
}

// Follows the pointer in Field and reads the string it leads to. A missing pointer and an
// unreadable string both give "(null)", so a failed comparison shows that text instead of ending
// the test.
std::string StringAt(const ZV2File& File, FileReference Field)
{
    FileReference Target;
    std::string Text;
    std::string Error;
    if (!FindPointerTarget(File, Field, &Target) || !ReadZV2String(File, Target, &Text, &Error))
    {
        return "(null)";
    }
    return Text;
}

// Reads the four bytes in place without following a pointer. The field has to lie inside its
// section with at least four bytes from its offset on.
uint32_t Word(const ZV2File& File, FileReference Field)
{
    return ReadUInt32LE(File.Sections[Field.SectionIndex].Data.data() + Field.Offset);
}

float Real(const ZV2File& File, FileReference Field)
{
    return ReadReal32LE(File.Sections[Field.SectionIndex].Data.data() + Field.Offset);
}

TEST_F(ConversionTest, TheFileInformationIsWrittenWithTheCountsOfTheStagesThatRan)
{
    ASSERT_EQ(Convert(), zvn2zv2::ConversionResult::Written);
    const ZV2File File = Read(Destination);
    const FileReference Root = File.Header.RootObjectReference;
    FileReference ArtTool;
    // The art tool record is read as a name pointer at 0, two words at 4 and 8, the units per
    // meter at 12 and twelve floats from 16 to 63.
    ASSERT_TRUE(Pointer(File, Root, &ArtTool));
    EXPECT_EQ(StringAt(File, ArtTool), "zvn2zv2");
    EXPECT_EQ(Word(File, At(ArtTool, 4)), 0u);
    EXPECT_EQ(Word(File, At(ArtTool, 8)), 0u);
    EXPECT_EQ(Real(File, At(ArtTool, 12)), 2.0f); // the legacy right vector's length
    const float Expected[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // origin, right, up, back
    for (uint32_t Index = 0; Index < 12; ++Index)
    {
        // Index 3 reads offset 28, the first component of right. It is 1 although the scene gives
        // 2, because the length has moved to the units value and the axis itself is stored
        // normalized.
        EXPECT_EQ(Real(File, At(ArtTool, 16 + 4 * Index)), Expected[Index]) << Index;
    }
    FileReference Exporter;
    ASSERT_TRUE(Pointer(File, At(Root, 4), &Exporter));
    EXPECT_EQ(StringAt(File, Exporter), "Zarvel Standard Exporter, SDK version 2.4.0.30");
    const uint32_t Revisions[4] = {2, 4, 0, 30};
    for (uint32_t Index = 0; Index < 4; ++Index)
    {
        // The four words follow the name pointer, at offsets 4, 8, 12 and 16, and repeat the
        // numbers in the version string.
        EXPECT_EQ(Word(File, At(Exporter, 4 + 4 * Index)), Revisions[Index]);
    }
    EXPECT_EQ(StringAt(File, At(Root, 8)), Source);
    // Textures to Animations: nine arrays of references; no extended data. The scene's
    // three legacy materials give two material records each; its one node group one
    // skeleton and one model; its one mesh (no snapshots) one mesh with one vertex data and
    // one topology; its animation one animation with one track group; its two textures
    // two texture records.
    const uint32_t Counts[9] = {2, 6, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t Array = 0; Array < 9; ++Array)
    {
        // Each array takes 8 bytes in the root, a count and then a pointer. Array 0 has its count
        // at 12 and array 8 at 76, so the arrays end at 84, where the extended data pointer is
        // checked below.
        EXPECT_EQ(Word(File, At(Root, 12 + 8 * Array)), Counts[Array]) << Array;
    }
    FileReference None;
    EXPECT_FALSE(Pointer(File, At(Root, 84), &None));
}

// The figure's mesh is skinned to its four bones, so its vertex array goes to the deformable
// vertex section (3) and its indices (two triangles) to the deformable index section (4),
// while the records themselves stay in the objects' section.
TEST_F(ConversionTest, TheMeshArraysGoToTheDeformableSections)
{
    ASSERT_EQ(Convert(), zvn2zv2::ConversionResult::Written);
    const ZV2File File = Read(Destination);
    const FileReference Root = File.Header.RootObjectReference;
    // Meshes are array 5 of the root, so the count is at 12 + 8 x 5 = 52 and the pointer to the
    // items at 56.
    ASSERT_EQ(Word(File, At(Root, 52)), 1u); // one mesh
    FileReference Meshes;
    FileReference Mesh;
    ASSERT_TRUE(Pointer(File, At(Root, 56), &Meshes));
    // A second hop is needed because the array holds references: its first entry is itself a
    // pointer to the mesh record.
    ASSERT_TRUE(Pointer(File, Meshes, &Mesh));
    EXPECT_EQ(Mesh.SectionIndex, 0u);
    // mesh: Name, PrimaryVertexData, MorphTargets (count, items), PrimaryTopology, ...
    FileReference Data;
    FileReference Vertices;
    // Fields are four bytes wide. The name is at 0 and the vertex data at 4; the morph target
    // count and items take 8 and 12, which puts the topology at 16.
    ASSERT_TRUE(Pointer(File, At(Mesh, 4), &Data));
    // vertex_data: Vertices as (type, count, items).
    ASSERT_TRUE(Pointer(File, At(Data, 8), &Vertices));
    EXPECT_EQ(Vertices.SectionIndex, 3u);
    FileReference Topology;
    FileReference Indices;
    // In the topology, the group count and items take 0 and 4, the index count is at 8 and its
    // items at 12. The 16-bit indices follow with a count at 16 and items at 20.
    ASSERT_TRUE(Pointer(File, At(Mesh, 16), &Topology));
    // tri_topology: Groups (count, items), Indices (count, items), Indices16, ...
    EXPECT_EQ(Word(File, At(Topology, 8)), 6u);
    ASSERT_TRUE(Pointer(File, At(Topology, 12), &Indices));
    EXPECT_EQ(Indices.SectionIndex, 4u);
    FileReference None;
    EXPECT_FALSE(Pointer(File, At(Topology, 20), &None)); // no 16-bit indices
}

TEST_F(ConversionTest, TheDefaultFileUsesZimble1AndAlignmentsOf4And32)
{
    ASSERT_EQ(Convert(), zvn2zv2::ConversionResult::Written);
    const ZV2File File = Read(Destination);
    ASSERT_EQ(File.Sections.size(), 8u);
    const uint32_t Alignments[8] = {4, 32, 4, 32, 4, 4, 4, 4};
    for (uint32_t Section = 0; Section < 8; ++Section)
    {
        // Compression is set for each section separately. Section 5 stays uncompressed whatever
        // the setting, which the command-line test checks for the other choices as well.
        EXPECT_EQ(File.Sections[Section].Header.Compression, Section == 5 ? 0u : 2u) << Section;
        EXPECT_EQ(File.Sections[Section].Header.Alignment, Alignments[Section]) << Section;
    }
    EXPECT_EQ(File.Header.TypeTag, 0x80000011u);
}

// Progress lines for the scene: 2 textures, 6 materials (two records per legacy material),
// 1 mesh, 1 animation and one node group: 2 + 6 + 1 + 1 + 2 x 1 + 3 = 15 steps, reached at
// the end, and the stages in their order.
TEST_F(ConversionTest, ProgressShowsEveryStageAndReachesItsTotal)
{
    std::FILE* Progress = std::tmpfile();
    ASSERT_EQ(Convert(Progress), zvn2zv2::ConversionResult::Written);
    const std::string Text = ReadAll(Progress);
    std::fclose(Progress);
    EXPECT_NE(Text.find("100% (15/15)"), std::string::npos) << Text;
    // Catches a stage that reports more steps than the total allowed for, which the check for
    // 15/15 alone would let through.
    EXPECT_EQ(Text.find("(16/15)"), std::string::npos);
    size_t Position = 0;
    for (const char* Stage : {"Zarvel 2.4.0.30 is Exporting a ZV2 File\n", "Textures\n", "    Skin\n", "Materials\n",
                              "Skeletons\n", "Meshes\n", "Models\n", "Animations\n", "I/O\n", "    Writing file\n",
                              "Packaging file\n", "Export Complete\n"})
    {
        // Each search starts at the previous match, so a stage printed too early is not found and
        // fails. The ASSERT stops the loop there, since the next search would have no position to
        // start from.
        const size_t Found = Text.find(Stage, Position);
        ASSERT_NE(Found, std::string::npos) << "missing or out of order: " << Stage << Text;
        Position = Found;
    }
}

TEST_F(ConversionTest, AnInterruptAbortsTheFileAndLeavesTheDestination)
{
    // Known bytes in place beforehand let the last check tell an untouched destination from one
    // that was truncated or replaced.
    zvntest::WriteFileBytes(Destination, Bytes{9, 9, 9});
    std::FILE* Progress = std::tmpfile();
    // The flag is set before the conversion starts, so the abort happens at the same point on
    // every run without a real signal. The Convert helper passes no flag, which is why the request
    // is filled in by hand.
    const volatile std::sig_atomic_t Interrupted = 1;
    ConsoleWindow Console = {Progress, true, &Interrupted};
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Source.c_str();
    Request.DestFileName = Destination.c_str();
    Request.Console = &Console;
    Request.Out = Sink;
    EXPECT_EQ(zvn2zv2::ConvertZVNFile(Request), zvn2zv2::ConversionResult::ExportFailed);
    const std::string Text = ReadAll(Progress);
    std::fclose(Progress);
    EXPECT_NE(Text.find("Export Aborted\n"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("    Skin\n"), std::string::npos); // stopped before the first object
    EXPECT_EQ(zvntest::ReadFileBytes(Destination), (Bytes{9, 9, 9}));
}

TEST_F(ConversionTest, SourcesThatAreMissingOrNotZVNWriteNothing)
{
    Source = Scratch.Path("missing.zvn");
    EXPECT_EQ(Convert(), zvn2zv2::ConversionResult::SourceMissing);
    Source = Scratch.Path("text.zvn");
    zvntest::WriteFileBytes(Source, Bytes(100, 'x'));
    EXPECT_EQ(Convert(), zvn2zv2::ConversionResult::NotZVN);
    EXPECT_FALSE(std::filesystem::exists(Destination));
    // Both conversions above wrote to the same sink, so one check covers them both.
    EXPECT_EQ(ReadAll(Sink), ""); // not even the "Writing" line
}

TEST_F(ConversionTest, AHookCanChangeTheSettingsOrStopTheExport)
{
    struct Choice
    {
        static bool Refuse(SettingsNode*, void*) { return false; }
    };
    // The hook is a plain function pointer with a context pointer. Returning false from it ends
    // the export, and the caller sees ExportFailed rather than a result of its own.
    const ExportSettingsHook Refusing = {Choice::Refuse, nullptr};
    EXPECT_EQ(Convert(nullptr, &Refusing), zvn2zv2::ConversionResult::ExportFailed);
    EXPECT_FALSE(std::filesystem::exists(Destination));
}

// ---- The command line ----

TEST_F(ConversionTest, ConvertCommandSetsCompressionAndReportsFailures)
{
    // Compression is the number expected in the section headers, and Warns says whether the choice
    // must produce the warning about obsolete compression.
    const struct
    {
        const char* Choice;
        uint32_t Compression;
        bool Warns;
    } Cases[] = {{"No compression", 0, false}, {"Zimble-0 Compression", 1, true}, {"Zimble-1 Compression", 2, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Choice);
        const zvntest::ToolRun Run =
            zvntest::RunTool({"convert", Source, Destination, "--set", std::string("File/File compression=") + Case.Choice});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        EXPECT_EQ(Run.Out, "Writing " + Destination + "...\n");
        // Comparing with the flag checks both directions: the warning has to appear for Zimble-0
        // and has to be absent for the other two.
        EXPECT_EQ(Run.Err.find("Zimble 0 compression is obsolete") != std::string::npos, Case.Warns) << Run.Err;
        const ZV2File File = Read(Destination);
        EXPECT_EQ(File.Sections[0].Header.Compression, Case.Compression);
        EXPECT_EQ(File.Sections[5].Header.Compression, 0u);
    }

    const std::string Before = "previous";
    zvntest::WriteFileBytes(Destination, Bytes(Before.begin(), Before.end()));
    const zvntest::ToolRun Missing = zvntest::RunTool({"convert", Scratch.Path("none.zvn"), Destination});
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_NE(Missing.Err.find("none.zvn: cannot open the source file"), std::string::npos) << Missing.Err;
    // The failure is tried on a new path too, to show that it does not leave an empty or partial
    // file behind.
    const std::string Fresh = Scratch.Path("fresh.zv2");
    EXPECT_EQ(zvntest::RunTool({"convert", Scratch.Path("none.zvn"), Fresh}).ExitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Fresh));

    // A failed export (the settings window cannot be shown on a console) leaves the
    // destination as it was.
    const zvntest::ToolRun Window = zvntest::RunTool({"convert", Source, Destination, "--show-settings"});
    EXPECT_EQ(Window.ExitCode, 1);
    EXPECT_NE(Window.Err.find("settings window"), std::string::npos) << Window.Err;
    EXPECT_EQ(zvntest::ReadFileBytes(Destination), Bytes(Before.begin(), Before.end()));

    // Exit code 2 marks a command line that is wrong in itself, such as an unknown label or a
    // missing destination. Code 1 marks a well-formed command that fails, such as one naming a
    // settings file that does not exist.
    const zvntest::ToolRun BadLabel = zvntest::RunTool({"convert", Source, Destination, "--set", "File/Colour=red"});
    EXPECT_EQ(BadLabel.ExitCode, 2);
    EXPECT_NE(BadLabel.Err.find("File compression"), std::string::npos) << BadLabel.Err; // names the labels
    EXPECT_EQ(zvntest::RunTool({"convert", Source}).ExitCode, 2);
    EXPECT_EQ(zvntest::RunTool({"convert", Source, Destination, "--settings", Scratch.Path("no.zes")}).ExitCode, 1);
}

// A --set that names no label is a usage error found before the scene is read: no "Writing"
// line, nothing written. Messages carry their source locations only with --verbose.
TEST_F(ConversionTest, ConvertCommandFindsUsageErrorsFirstAndHidesSourceLocations)
{
    const zvntest::ToolRun Nope = zvntest::RunTool({"convert", Source, Destination, "--set", "File/Nope=1"});
    EXPECT_EQ(Nope.ExitCode, 2);
    EXPECT_EQ(Nope.Out, "");
    // A search backwards from position 0 can match only at the very start, so this requires the
    // message to begin with the prefix.
    EXPECT_EQ(Nope.Err.rfind("zvn2zv2: convert: --set File/Nope=1: ", 0), 0u) << Nope.Err;
    EXPECT_NE(Nope.Err.find("File compression"), std::string::npos) << Nope.Err;
    EXPECT_FALSE(std::filesystem::exists(Destination));

    const std::string Missing = Scratch.Path("none.zvn");
    for (const bool Verbose : {false, true})
    {
        SCOPED_TRACE(Verbose);
        std::vector<std::string> Arguments = {"convert", Missing, Destination};
        if (Verbose)
        {
            Arguments.push_back("--verbose");
        }
        const zvntest::ToolRun Run = zvntest::RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 1);
        const std::string Reason = Missing + ": cannot open the source file: No such file or directory\n";
        if (Verbose)
        {
            const std::string Located = "zvn2zv2: convert: zvn2zv2_c_api.cpp(";
            EXPECT_EQ(Run.Err.rfind(Located, 0), 0u) << Run.Err;
            // The search starts after the opening bracket, so a result greater than the prefix
            // length means there is text between the brackets. In "cpp(120): reason" it finds the
            // closing bracket, and adding 3 skips "): " to leave the reason alone.
            const size_t Line = Run.Err.find("): ", Located.size());
            ASSERT_NE(Line, std::string::npos) << Run.Err;
            EXPECT_GT(Line, Located.size()); // a line number
            EXPECT_EQ(Run.Err.substr(Line + 3), Reason);
        }
        else
        {
            EXPECT_EQ(Run.Err, "zvn2zv2: convert: " + Reason);
        }
    }
}

// The command never writes over its own input, fails on a settings file it cannot load, and
// holds the conversion to its memory limit.
TEST_F(ConversionTest, ConvertCommandProtectsItsInputsAndKeepsItsLimits)
{
    const Bytes Scene = zvntest::ReadFileBytes(Source);
    std::filesystem::create_hard_link(Source, Scratch.Path("link.zvn"));
    // All of these lead to the same file, but only the first is spelled like Source. Comparing
    // path strings would miss the hard link and the path with the extra dot.
    std::vector<std::string> Targets = {Source, Scratch.Path("link.zvn"), Scratch.Path(".") + "/figure.zvn"};
#if !defined(_WIN32) // the C++ runtime there makes no symbolic links
    std::filesystem::create_symlink(Source, Scratch.Path("symlink.zv2"));
    Targets.push_back(Scratch.Path("symlink.zv2"));
#endif
    for (const std::string& Target : Targets)
    {
        const zvntest::ToolRun Same = zvntest::RunTool({"convert", Source, Target});
        EXPECT_EQ(Same.ExitCode, 2) << Target;
        EXPECT_NE(Same.Err.find("the destination is the source file"), std::string::npos) << Same.Err;
    }
    // The refusal must also come before the destination is opened for writing, since opening any
    // of these paths would truncate the scene.
    EXPECT_EQ(zvntest::ReadFileBytes(Source), Scene);

    // A settings file that opens but does not load (no block marker) fails before anything is
    // written; one saved by the settings command loads.
    const std::string Damaged = Scratch.Path("damaged.zes");
    zvntest::WriteFileBytes(Damaged, Bytes(64, 0x5A));
    const zvntest::ToolRun Loading = zvntest::RunTool({"convert", Source, Destination, "--settings", Damaged});
    EXPECT_EQ(Loading.ExitCode, 1);
    EXPECT_NE(Loading.Err.find("damaged.zes: the settings file cannot be loaded"), std::string::npos) << Loading.Err;
    EXPECT_EQ(Loading.Out, ""); // refused before the scene is read: no "Writing" line
    EXPECT_FALSE(std::filesystem::exists(Destination));
    const std::string Saved = Scratch.Path("saved.zes");
    ASSERT_EQ(zvntest::RunTool({"settings", Source, "--save", Saved}).ExitCode, 0);
    EXPECT_EQ(zvntest::RunTool({"convert", Source, Destination, "--settings", Saved}).ExitCode, 0);
    // Removed so that the check after the memory limit run shows what that run did, not what this
    // one left behind.
    std::filesystem::remove(Destination);

    // The suffix counts in units of 1024, so 64K is the 65536 bytes named in the messages.
    const zvntest::ToolRun Small = zvntest::RunTool({"convert", Source, Destination, "--memory-limit", "64K"});
    EXPECT_EQ(Small.ExitCode, 1);
    EXPECT_NE(Small.Err.find("the memory limit of 65536 bytes is reached"), std::string::npos) << Small.Err;
    EXPECT_NE(Small.Err.find("more memory than its limit of 65536 bytes (--memory-limit)"), std::string::npos)
        << Small.Err;
    EXPECT_FALSE(std::filesystem::exists(Destination));
    EXPECT_EQ(zvntest::RunTool({"convert", Source, Destination, "--memory-limit", "1G"}).ExitCode, 0);
    // In order: zero, a fraction, a two-letter suffix, a negative number, a suffix without digits,
    // and a number too large for 64 bits. Each is a usage error, so the exit code is 2 and not the
    // 1 of a limit that was reached.
    for (const char* Size : {"0", "1.5M", "12KB", "-1", "G", "99999999999999999999"})
    {
        const zvntest::ToolRun Bad = zvntest::RunTool({"convert", Source, Destination, "--memory-limit", Size});
        EXPECT_EQ(Bad.ExitCode, 2) << Size;
        EXPECT_NE(Bad.Err.find("--memory-limit"), std::string::npos) << Bad.Err;
    }
    EXPECT_EQ(zvntest::RunTool({"convert", Source, Destination, "--memory-limit"}).ExitCode, 2);
}

// A file cut short converts what could be read with a warning naming what was dropped; with
// --strict it writes nothing and fails. Other warnings never make --strict fail.
TEST_F(ConversionTest, StrictRefusesDamagedInputAndOnlyDamagedInput)
{
    const std::string SamplePath = std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn";
    Bytes Cut = zvntest::ReadFileBytes(SamplePath);
    // The size is fixed because the place of the cut decides which directory is lost. A changed
    // sample would move the damage and make the expected messages wrong.
    ASSERT_EQ(Cut.size(), 3236u);
    Cut.resize(1000);
    const std::string Damaged = Scratch.Path("cut.zvn");
    zvntest::WriteFileBytes(Damaged, Cut);

    const zvntest::ToolRun Lenient = zvntest::RunTool({"convert", Damaged, Destination});
    EXPECT_EQ(Lenient.ExitCode, 0) << Lenient.Err;
    EXPECT_NE(Lenient.Err.find("Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read"),
              std::string::npos)
        << Lenient.Err;
    // The lenient run has written this file; it has to go before the strict run can be shown to
    // write nothing.
    std::filesystem::remove(Destination);

    const zvntest::ToolRun Strict = zvntest::RunTool({"convert", Damaged, Destination, "--strict"});
    EXPECT_EQ(Strict.ExitCode, 1);
    EXPECT_NE(Strict.Err.find("Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read"),
              std::string::npos)
        << Strict.Err;
    EXPECT_NE(Strict.Err.find("cut.zvn: the file is damaged (--strict); " + Destination + " was not written"),
              std::string::npos)
        << Strict.Err;
    EXPECT_FALSE(std::filesystem::exists(Destination));

    // The obsolete compression is chosen to force a warning that has nothing to do with damage, so
    // success here shows that strict mode does not react to warnings in general.
    const zvntest::ToolRun Intact = zvntest::RunTool(
        {"convert", SamplePath, Destination, "--strict", "--set", "File/File compression=Zimble-0 Compression"});
    EXPECT_EQ(Intact.ExitCode, 0) << Intact.Err;
    EXPECT_NE(Intact.Err.find("Zimble 0 compression is obsolete"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Destination));
}

// Damage found while the export runs (reported by a stage) fails a strict export too, before
// the file is packaged.
TEST_F(ConversionTest, DamageReportedDuringTheExportFailsAStrictConversion)
{
    // The hook serves as a way to report damage while the export is running, although the source
    // itself is intact. It returns true so that the export goes on and only the report can make it
    // fail.
    struct Reporting
    {
        static bool Report(SettingsNode*, void*)
        {
            LogDamage(LegacyReaderLogOrigin, "%s(%d): a corner was dropped.", "test", 1);
            return true;
        }
    };
    const ExportSettingsHook Hook = {Reporting::Report, nullptr};
    for (const bool Strict : {false, true})
    {
        SCOPED_TRACE(Strict);
        zvn2zv2::ConversionRequest Request;
        Request.SourceFileName = Source.c_str();
        Request.DestFileName = Destination.c_str();
        Request.Out = Sink;
        Request.Hook = &Hook;
        Request.Strict = Strict;
        EXPECT_EQ(zvn2zv2::ConvertZVNFile(Request),
                  Strict ? zvn2zv2::ConversionResult::Damaged : zvn2zv2::ConversionResult::Written);
        EXPECT_EQ(std::filesystem::exists(Destination), !Strict);
        // The first, lenient pass leaves a file; without this the strict pass would find it and
        // seem to have written one.
        std::filesystem::remove(Destination);
    }
}

TEST_F(ConversionTest, TwoConversionsAtOnceInOneTemporaryDirectory)
{
    const std::string Temporary = Scratch.Path("tmp");
    std::filesystem::create_directory(Temporary);
    // Set before the threads start and reset after both have ended, so neither conversion sees it
    // change. The optional allows the reset before the end of the test.
    std::optional<zvntest::ScopedTemporaryDirectoryVariable> TemporaryVariable(std::in_place, Temporary);
    const std::string Other = Scratch.Path("other.zvn");
    zvntest::WriteFileBytes(Other, zvntest::WriteZVN(zvntest::MakeSampleSpec()));
    zvntest::ToolRun First;
    zvntest::ToolRun Second;
    // Each thread writes only its own result, and these are read after the joins. The ASSERTs wait
    // until then as well, because leaving the function with a running thread would end the
    // process.
    std::thread A([&] { First = zvntest::RunTool({"convert", Source, Scratch.Path("a.zv2")}); });
    std::thread B([&] { Second = zvntest::RunTool({"convert", Other, Scratch.Path("b.zv2")}); });
    A.join();
    B.join();
    TemporaryVariable.reset();
    ASSERT_EQ(First.ExitCode, 0) << First.Err;
    ASSERT_EQ(Second.ExitCode, 0) << Second.Err;
    // The root keeps the source path at offset 8. Comparing it in both outputs shows that the two
    // conversions did not mix up their data.
    EXPECT_EQ(StringAt(Read(Scratch.Path("a.zv2")), At(Read(Scratch.Path("a.zv2")).Header.RootObjectReference, 8)),
              Source);
    EXPECT_EQ(StringAt(Read(Scratch.Path("b.zv2")), At(Read(Scratch.Path("b.zv2")).Header.RootObjectReference, 8)),
              Other);
    // Both conversions must also have removed any temporary files they made there.
    EXPECT_TRUE(std::filesystem::is_empty(Temporary));
}

} // namespace
