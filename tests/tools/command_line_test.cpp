// The command line tool and the shared library, run as a user runs them.

#include "export/zvn2zv2/zvn2zv2_dump.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_zv2_format.h"
#include "zvn2zv2_command_line.h"
#include "zvn2zv2_tool_support.h"

#include "support/capture.h"
#include "support/test_files.h"
#include "support/zvn_sample.h"
#include "support/zv2_test_writer.h"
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
