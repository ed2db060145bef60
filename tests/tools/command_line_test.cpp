// The command line tool and the shared library, run as a user runs them.

#include "export/zvn2zv2/zvn2zv2_dump.h"

#include "support/capture.h"
#include "support/test_files.h"
#include "support/zvn_sample.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

TEST(SharedLibrary, ExportsTheDumpEntryPointByItsDecoratedName)
{
    void* Library = dlopen(ZVN2ZV2_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << dlerror();
    using DumpFunction = void (*)(const char*);
    auto Dump = reinterpret_cast<DumpFunction>(dlsym(Library, "_Z15ZVN2ZV2DumpFilePKc"));
    ASSERT_NE(Dump, nullptr);
    EXPECT_EQ(dlsym(Library, "ZVN2ZV2DumpFile"), nullptr);

    // The entry point prints on standard output: point it at a file for the call.
    TempDirectory Directory;
    const std::string OutPath = Directory.Path("stdout");
    std::fflush(stdout);
    const int Saved = dup(1);
    const int Redirected = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(Redirected, 0);
    dup2(Redirected, 1);
    Dump(SamplePath.c_str());
    std::fflush(stdout);
    dup2(Saved, 1);
    close(Saved);
    close(Redirected);
    dlclose(Library);

    std::ifstream File(OutPath, std::ios::binary);
    const std::string Printed((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Printed, ExpectedDump(SamplePath));
}

// The conversion entry point prints only its "Writing" line and nothing on standard error.
TEST(SharedLibrary, TheConversionEntryPointWritesTheFileSilently)
{
    void* Library = dlopen(ZVN2ZV2_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr) << dlerror();
    using ConvertFunction = void (*)(const char*, const char*, bool, const char*);
    auto Convert = reinterpret_cast<ConvertFunction>(dlsym(Library, "_Z21ZVN2ZV2ConvertZVNFilePKcS0_bS0_"));
    ASSERT_NE(Convert, nullptr);

    TempDirectory Directory;
    const std::string Destination = Directory.Path("sample.zv2");
    const std::string OutPath = Directory.Path("stdout");
    const std::string ErrPath = Directory.Path("stderr");
    std::fflush(stdout);
    std::fflush(stderr);
    const int SavedOut = dup(1);
    const int SavedErr = dup(2);
    const int Out = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(Out, 0);
    ASSERT_GE(Err, 0);
    dup2(Out, 1);
    dup2(Err, 2);
    // A settings file that does not exist leaves the defaults; a missing source writes nothing.
    const std::string Settings = Directory.Path("missing.zes");
    Convert(SamplePath.c_str(), Destination.c_str(), false, Settings.c_str());
    Convert(Directory.Path("missing.zvn").c_str(), Directory.Path("never.zv2").c_str(), false, nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(SavedOut, 1);
    dup2(SavedErr, 2);
    close(SavedOut);
    close(SavedErr);
    close(Out);
    close(Err);
    dlclose(Library);

    const Bytes Printed = ReadFileBytes(OutPath);
    EXPECT_EQ(std::string(Printed.begin(), Printed.end()), "Writing " + Destination + "...\n");
    EXPECT_TRUE(ReadFileBytes(ErrPath).empty());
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
