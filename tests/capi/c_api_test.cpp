// The C interface as a host uses it: every result, the callbacks of each call and no other,
// cancellation from the progress callback, and the options' checks.

#include "zvn2zv2/zvn2zv2.h"

#include "export/zvn2zv2/zvn2zv2_dump.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zvntest::Bytes;

// The directory comes from a build macro, so the path does not hang on where the test is started,
// as long as the macro holds an absolute path.
const std::string SamplePath = std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn";

// Owns one options handle for a scope. Copies are deleted because two owners would free the same
// handle twice; that also leaves no implicit move, so an aggregate holding Options, such as Job
// below, has to build it in place from {}.
struct Options
{
    // SetUp asserts that the fixture's handle is not null before a test body runs.
    zvn2zv2_options* Handle = zvn2zv2_options_new();
    // A null handle needs no check here: ArgumentsThatNameNothingAreRefused passes null to the
    // same call.
    ~Options() { zvn2zv2_options_free(Handle); }
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

// One call of the progress callback. The stage text is copied into a string, so the record does
// not depend on how long the library keeps its pointer valid.
struct Progress
{
    std::string Stage;
    double Fraction;
    // Compares the fraction exactly, without a tolerance. Two runs of the same conversion must
    // therefore report identical numbers for the thread test to pass.
    bool operator==(const Progress&) const = default;
};

// What one conversion's callbacks received, and on which threads and when.
struct Received
{
    std::vector<std::string> Messages; // warnings and errors
    std::vector<Progress> Steps;
    // A set, so repeated callbacks on one thread leave one entry. Comparing it with a set of one
    // id then proves that no other thread called.
    std::set<std::thread::id> Threads;
    // Convert holds this true for the length of the library call. It has no lock, because the
    // callbacks are expected on the thread that made the call.
    bool InCall = false;
    bool OutsideCall = false; // a callback came while no call of this host was running
    std::string CancelAt;     // the progress callback answers 0 at this stage
    bool ThrowAt = false;     // ... or throws at the first step

    // Static, so that it converts to the plain function pointer the C interface takes; User brings
    // the object back.
    static void Message(void* User, int Type, const char* Text)
    {
        // User is the pointer given in Attach, so the object has to stay at that address while it
        // is attached. Assigning a new value to it in place is fine.
        Received& Host = *static_cast<Received*>(User);
        // Noted ahead of the filter on the type, so messages below a warning also count in the
        // checks of thread and time.
        Host.Note();
        // Relies on the types being ordered by severity: a warning and whatever ranks above it are
        // kept.
        if (Type >= ZVN2ZV2_MESSAGE_WARNING)
        {
            Host.Messages.emplace_back(Text);
        }
    }
    // The answer steers the export: 0 asks it to cancel, 1 lets it go on. The step is recorded
    // before either the throw or the answer, so the step that cancels is itself in Steps.
    static int Step(void* User, const char* Stage, double Fraction)
    {
        Received& Host = *static_cast<Received*>(User);
        Host.Note();
        Host.Steps.push_back({Stage, Fraction});
        if (Host.ThrowAt)
        {
            throw std::runtime_error("host fault");
        }
        return Host.CancelAt == Stage ? 0 : 1;
    }
    // Both callbacks start with this. The set is changed without a lock, so one Received must not
    // serve two conversions running at the same time.
    void Note()
    {
        Threads.insert(std::this_thread::get_id());
        // Once true it stays true, so a single stray callback is still seen after many later calls
        // that were in order.
        OutsideCall = OutsideCall || !InCall;
    }
    // Leaves a raw pointer to this object in the options. The object must outlive the conversions
    // made with that handle, or be detached by setting null callbacks.
    void Attach(zvn2zv2_options* Handle)
    {
        zvn2zv2_options_on_message(Handle, Message, this);
        zvn2zv2_options_on_progress(Handle, Step, this);
    }
    // Brackets the library call with InCall, which is what lets Note tell a callback that arrives
    // before or after the call. Messages and steps are not cleared here: they add up over calls,
    // and a test that needs a fresh record clears them itself.
    int Convert(const std::string& Source, const std::string& Destination, const zvn2zv2_options* Handle)
    {
        InCall = true;
        const int Result = zvn2zv2_convert(Source.c_str(), Destination.c_str(), Handle);
        InCall = false;
        return Result;
    }
    // Looks for a part of a message, so a test can name the words that matter without the source
    // location in front. A message left from an earlier conversion also matches unless Messages
    // was cleared.
    bool Said(const std::string& Text) const
    {
        for (const std::string& Message : Messages)
        {
            if (Message.find(Text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
    std::string All() const
    {
        std::string Text;
        for (const std::string& Message : Messages)
        {
            Text += Message + "\n";
        }
        return Text;
    }
};

// Reads a written file back with the runtime's reader and returns the compression number in its
// first section's header. The tests below expect 0 for "No compression" and 2 for "Zimble-1
// Compression".
uint32_t FirstSectionCompression(const std::string& Path)
{
    const Bytes Data = zvntest::ReadFileBytes(Path);
    zarvel::ZV2File File;
    std::string Error;
    EXPECT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    // EXPECT_TRUE above does not stop the function, so a failed read may arrive here without
    // sections. 99 equals none of the values the tests expect, so the caller's comparison fails
    // instead of indexing an empty array.
    return File.Sections.empty() ? 99u : File.Sections[0].Header.Compression;
}

// Gives a test its own scratch directory, options handle and host, with the host already attached.
// What a test sets on the options cannot reach the next one.
class CApiTest : public ::testing::Test
{
  protected:
    // Declared first because members are initialized in order and Destination calls Scratch.Path.
    // It is also destroyed last.
    zvntest::TempDirectory Scratch;
    std::string Destination = Scratch.Path("out.zv2");
    Options Opts;
    Received Host;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // handle unchecked.
        ASSERT_NE(Opts.Handle, nullptr);
        Host.Attach(Opts.Handle);
    }

    // The sample cut short: its frame directories past byte 1000 cannot be read.
    std::string CutSample()
    {
        Bytes Cut = zvntest::ReadFileBytes(SamplePath);
        // Keeps the first 1000 bytes. This cuts only if the sample is longer; a shorter one would
        // be padded with zeros instead.
        Cut.resize(1000);
        const std::string Path = Scratch.Path("cut.zvn");
        zvntest::WriteFileBytes(Path, Cut);
        return Path;
    }
};

// The expected numbers are written out instead of being taken from the header. A host already
// built holds these numbers in its own binary, so reordering the results would change their
// meaning for it without a compile error.
TEST_F(CApiTest, ResultsHaveTheirFixedValuesAndNames)
{
    const struct
    {
        int Value;
        int Expected;
        const char* Name;
    } Cases[] = {{ZVN2ZV2_OK, 0, "ZVN2ZV2_OK"},
                 {ZVN2ZV2_ERROR_SOURCE, 1, "ZVN2ZV2_ERROR_SOURCE"},
                 {ZVN2ZV2_ERROR_NOT_ZVN, 2, "ZVN2ZV2_ERROR_NOT_ZVN"},
                 {ZVN2ZV2_ERROR_SETTINGS, 3, "ZVN2ZV2_ERROR_SETTINGS"},
                 {ZVN2ZV2_ERROR_DESTINATION, 4, "ZVN2ZV2_ERROR_DESTINATION"},
                 {ZVN2ZV2_ERROR_MEMORY_LIMIT, 5, "ZVN2ZV2_ERROR_MEMORY_LIMIT"},
                 {ZVN2ZV2_ERROR_CANCELLED, 6, "ZVN2ZV2_ERROR_CANCELLED"},
                 {ZVN2ZV2_ERROR_DAMAGED, 7, "ZVN2ZV2_ERROR_DAMAGED"},
                 {ZVN2ZV2_ERROR_INTERNAL, 8, "ZVN2ZV2_ERROR_INTERNAL"},
                 {ZVN2ZV2_ERROR_INVALID_ARGUMENT, 9, "ZVN2ZV2_ERROR_INVALID_ARGUMENT"}};
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Case.Value, Case.Expected) << Case.Name;
        EXPECT_STREQ(zvn2zv2_result_name(Case.Value), Case.Name);
    }
    // 10 lies just above the highest result and -1 just below the lowest, so both ends of the name
    // lookup are tried. A new result numbered 10 would need this line changed too.
    EXPECT_STREQ(zvn2zv2_result_name(10), "unknown result");
    EXPECT_STREQ(zvn2zv2_result_name(-1), "unknown result");
    // Compares the version the library reports with the one the header states at compile time, so
    // a library paired with another header shows here.
    EXPECT_STREQ(zvn2zv2_version(), ZVN2ZV2_VERSION);
}

TEST_F(CApiTest, ASampleConvertsWithProgressToTheEndAndNothingPrinted)
{
    ASSERT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
    EXPECT_TRUE(std::filesystem::exists(Destination));
    ASSERT_FALSE(Host.Steps.empty());
    EXPECT_EQ(Host.Steps.back(), (Progress{"Export Complete", 1.0}));
    // Starting at 0.0 makes the first comparison also refuse a negative fraction. Equal neighbours
    // pass: 0.5 after 0.5 is allowed, 0.4 after 0.5 is not.
    double Last = 0.0;
    bool Packaged = false;
    for (const Progress& Step : Host.Steps)
    {
        EXPECT_GE(Step.Fraction, Last) << Step.Stage; // never goes back
        EXPECT_LE(Step.Fraction, 1.0) << Step.Stage;
        Last = Step.Fraction;
        Packaged = Packaged || Step.Stage == "Packaging file";
    }
    EXPECT_TRUE(Packaged);
    EXPECT_FALSE(Host.OutsideCall);

    // Without options: the defaults, and no callback to reach.
    std::filesystem::remove(Destination);
    // The file was removed just above, so finding it again proves that this second call wrote it.
    EXPECT_EQ(zvn2zv2_convert(SamplePath.c_str(), Destination.c_str(), nullptr), ZVN2ZV2_OK);
    EXPECT_TRUE(std::filesystem::exists(Destination));
}

// Separates a source that cannot be opened from one that opens but holds something else. The
// destination must stay absent and no step may be reported in either case.
TEST_F(CApiTest, SourcesThatCannotBeReadOrAreNotZVN)
{
    const std::string Missing = Scratch.Path("missing.zvn");
    EXPECT_EQ(Host.Convert(Missing, Destination, Opts.Handle), ZVN2ZV2_ERROR_SOURCE);
    EXPECT_TRUE(Host.Said(Missing + ": cannot open the source file: No such file or directory")) << Host.All();
    // rfind with position 0 can match at index 0 alone, so this asks whether the message starts
    // with the source location.
    EXPECT_EQ(Host.Messages[0].rfind("zvn2zv2_c_api.cpp(", 0), 0u) << Host.Messages[0]; // its source location

    const std::string Text = Scratch.Path("text.zvn");
    // A readable file of 100 equal bytes: opening succeeds, so the refusal has to come from its
    // content.
    zvntest::WriteFileBytes(Text, Bytes(100, 'x'));
    EXPECT_EQ(Host.Convert(Text, Destination, Opts.Handle), ZVN2ZV2_ERROR_NOT_ZVN);
    EXPECT_TRUE(Host.Said(Text + ": not a ZVN file")) << Host.All();
    EXPECT_FALSE(std::filesystem::exists(Destination));
    // Steps was not cleared between the two conversions, so this one check covers both.
    EXPECT_TRUE(Host.Steps.empty()); // the export never began
}

TEST_F(CApiTest, ADestinationThatCannotBeWrittenIsLeftAsItWas)
{
    // The directory "none" is not created, so the file cannot be opened there. The later existence
    // check shows that the conversion did not leave a file behind.
    const std::string NoDirectory = Scratch.Path("none/out.zv2");
    EXPECT_EQ(Host.Convert(SamplePath, NoDirectory, Opts.Handle), ZVN2ZV2_ERROR_DESTINATION) << Host.All();
    EXPECT_TRUE(Host.Said(NoDirectory + ": cannot write the destination file")) << Host.All();
    EXPECT_FALSE(std::filesystem::exists(NoDirectory));

    // Here the path exists but is a directory. It has to be still a directory afterwards, not
    // replaced by a file.
    const std::string Directory = Scratch.Path("a-directory");
    std::filesystem::create_directory(Directory);
    EXPECT_EQ(Host.Convert(SamplePath, Directory, Opts.Handle), ZVN2ZV2_ERROR_DESTINATION) << Host.All();
    EXPECT_TRUE(std::filesystem::is_directory(Directory));

    // The source by another name: refused before anything is read.
    const std::string Copy = Scratch.Path("copy.zvn");
    std::filesystem::copy_file(SamplePath, Copy);
    std::filesystem::create_hard_link(Copy, Scratch.Path("link.zv2"));
    // A hard link shares its content with the file it was made from, so anything written through
    // link.zv2 would change copy.zvn. Comparing the bytes before and after shows that nothing was.
    const Bytes Before = zvntest::ReadFileBytes(Copy);
    EXPECT_EQ(Host.Convert(Copy, Scratch.Path("link.zv2"), Opts.Handle), ZVN2ZV2_ERROR_DESTINATION);
    EXPECT_TRUE(Host.Said("the destination is the source file")) << Host.All();
    EXPECT_EQ(zvntest::ReadFileBytes(Copy), Before);
}

TEST_F(CApiTest, TheMemoryLimitAndStrictModeFailTheirConversions)
{
    // 64 * 1024 is the 65536 that the message has to quote back.
    zvn2zv2_options_set_memory_limit(Opts.Handle, 64 * 1024);
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_ERROR_MEMORY_LIMIT);
    EXPECT_TRUE(Host.Said("the memory limit of 65536 bytes is reached")) << Host.All();
    EXPECT_FALSE(std::filesystem::exists(Destination));
    zvn2zv2_options_set_memory_limit(Opts.Handle, 0); // none
    // Success with the same handle shows that reaching the limit left nothing in the options and
    // that 0 lifts it.
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
    std::filesystem::remove(Destination);

    const std::string Cut = CutSample();
    // The damage is reported in both rounds; strict mode changes what follows. With 0 the
    // conversion succeeds and writes what could be read, with 1 it fails with
    // ZVN2ZV2_ERROR_DAMAGED and writes no file.
    for (const int Strict : {0, 1})
    {
        SCOPED_TRACE(Strict);
        Host.Messages.clear();
        zvn2zv2_options_set_strict(Opts.Handle, Strict);
        EXPECT_EQ(Host.Convert(Cut, Destination, Opts.Handle), Strict ? ZVN2ZV2_ERROR_DAMAGED : ZVN2ZV2_OK);
        EXPECT_TRUE(Host.Said("Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read")) << Host.All();
        EXPECT_EQ(std::filesystem::exists(Destination), Strict == 0);
        // Clears the file that the round with 0 wrote, since the round with 1 checks that none
        // exists. Removing a path that does not exist is not an error.
        std::filesystem::remove(Destination);
    }
}

// A cancel stops the export and leaves the destination at every stage, the packaging and its
// "Export Complete" included (the file replaces the destination only after that step).
TEST_F(CApiTest, TheProgressCallbackCancelsAtEveryStage)
{
    // The last row names a stage that no step reports, so nothing cancels. It shows that the same
    // setup does convert when the callback lets it.
    const struct
    {
        const char* Stage;
        int Result;
    } Cases[] = {{"Textures", ZVN2ZV2_ERROR_CANCELLED},
                 {"Animations", ZVN2ZV2_ERROR_CANCELLED},
                 {"Packaging file", ZVN2ZV2_ERROR_CANCELLED},
                 {"Export Complete", ZVN2ZV2_ERROR_CANCELLED},
                 {"no stage", ZVN2ZV2_OK}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Stage);
        // Three marker bytes stand at the destination before each case. If they are still there
        // afterwards, the conversion did not touch the file.
        zvntest::WriteFileBytes(Destination, Bytes{9, 9, 9});
        Host.Steps.clear();
        Host.Messages.clear();
        Host.CancelAt = Case.Stage;
        EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), Case.Result) << Host.All();
        // The bytes must be unchanged exactly when the row cancels. For "Textures" both sides are
        // true; for "no stage" the file was replaced, so both are false.
        EXPECT_EQ(zvntest::ReadFileBytes(Destination) == (Bytes{9, 9, 9}), Case.Result != ZVN2ZV2_OK);
        ASSERT_FALSE(Host.Steps.empty());
        // The callback is called again after it answered 0: the export closes with an "Export
        // Aborted" step. A host must therefore still accept a call after it has cancelled.
        EXPECT_EQ(Host.Steps.back().Stage, Case.Result == ZVN2ZV2_OK ? "Export Complete" : "Export Aborted");
        EXPECT_EQ(Host.Said(SamplePath + ": cancelled; " + Destination + " was not written"),
                  Case.Result != ZVN2ZV2_OK)
            << Host.All();
    }
    // A cancelled conversion leaves nothing behind in the options: the next one converts.
    Host.CancelAt.clear();
    // Takes away what the last row wrote, so that the existence check below speaks for the
    // conversion that follows.
    std::filesystem::remove(Destination);
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK);
    EXPECT_TRUE(std::filesystem::exists(Destination));
}

// A fault inside the export (here an exception from the host's own callback, thrown through
// the library) fails the conversion as an internal fault, and nothing escapes to the caller.
TEST_F(CApiTest, AFaultInsideTheExportIsAnInternalFault)
{
    // Step throws as soon as the first progress step arrives, from a frame that the library
    // called.
    Host.ThrowAt = true;
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_ERROR_INTERNAL);
    EXPECT_FALSE(std::filesystem::exists(Destination));
    EXPECT_TRUE(Host.Said(SamplePath + ": the export failed; " + Destination + " was not written")) << Host.All();
    EXPECT_TRUE(Host.Said("unexpected fatal error")) << Host.All(); // the fault's own message
}

// Null and empty strings are treated alike, and the result differs from the one for a path that
// cannot be opened. The calls that return a result refuse a null handle where they need one, while
// zvn2zv2_convert reads it as the defaults.
TEST_F(CApiTest, ArgumentsThatNameNothingAreRefused)
{
    EXPECT_EQ(zvn2zv2_convert(nullptr, Destination.c_str(), Opts.Handle), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_convert(SamplePath.c_str(), "", Opts.Handle), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_convert("", Destination.c_str(), nullptr), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_options_load_settings(Opts.Handle, ""), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_options_load_settings(nullptr, "x.zes"), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_options_set(nullptr, "File/File compression=No compression"), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_options_set(Opts.Handle, nullptr), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    // A lambda without captures converts to the writer's function pointer, so the path is the one
    // bad argument in this call.
    EXPECT_EQ(zvn2zv2_dump(nullptr, [](void*, const char*, size_t) {}, nullptr), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zvn2zv2_dump(SamplePath.c_str(), nullptr, nullptr), ZVN2ZV2_ERROR_INVALID_ARGUMENT);
    // This message can reach the host because the call with the empty destination was given
    // Opts.Handle. A call with a null handle has no callback to report to.
    EXPECT_TRUE(Host.Said("No destination file named.")) << Host.All();
    // Setters accept a null handle and do nothing.
    zvn2zv2_options_set_memory_limit(nullptr, 1);
    zvn2zv2_options_set_strict(nullptr, 1);
    zvn2zv2_options_set_jobs(nullptr, 4);
    zvn2zv2_options_on_message(nullptr, nullptr, nullptr);
    zvn2zv2_options_on_progress(nullptr, nullptr, nullptr);
    zvn2zv2_options_free(nullptr);
    EXPECT_FALSE(std::filesystem::exists(Destination));
}

// ---- Settings ----

TEST_F(CApiTest, AssignmentsAreCheckedWhenSet)
{
    // The rows run in order on one handle, and accepted ones stay in force, so the order matters.
    // "Textures/Compression=5" is refused while several selected choices have that setting. It
    // passes once three of them were switched to S3TC formats, and from then on "No
    // alpha/Compression" no longer exists.
    const struct
    {
        const char* Assignment;
        int Result;
        const char* Said; // in the refusal's message
    } Cases[] = {
        {"File/File compression=No compression", ZVN2ZV2_OK, nullptr},
        {"file/FILE COMPRESSION=no compression", ZVN2ZV2_OK, nullptr}, // names match without case
        {"File/Nope=1", ZVN2ZV2_ERROR_SETTINGS, "File compression"},   // names the valid labels
        {"Nowhere/File compression=No compression", ZVN2ZV2_ERROR_SETTINGS, "Nowhere"},
        {"File/File compression=Squeeze", ZVN2ZV2_ERROR_SETTINGS, "Zimble-1 Compression"},
        {"no slash", ZVN2ZV2_ERROR_SETTINGS, "no slash"},
        // Choice settings are checked against the choices the earlier assignments selected.
        {"Textures/Compression=5", ZVN2ZV2_ERROR_SETTINGS, "\"No alpha\", \"Alpha\""}, // four selected choices have it
        {"Textures/No alpha/Compression=5", ZVN2ZV2_OK, nullptr},
        {"Textures/No alpha=4-bit S3TC no alpha", ZVN2ZV2_OK, nullptr},
        {"Textures/Alpha=8-bit S3TC auto alpha", ZVN2ZV2_OK, nullptr},
        {"Textures/Normal/bump with alpha=8-bit S3TC auto alpha", ZVN2ZV2_OK, nullptr},
        {"Textures/Compression=5", ZVN2ZV2_OK, nullptr}, // "Normal/bump without alpha"'s alone
        {"Textures/No alpha/Compression=5", ZVN2ZV2_ERROR_SETTINGS, "no setting labelled \"No alpha/Compression\""},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Assignment);
        Host.Messages.clear();
        EXPECT_EQ(zvn2zv2_options_set(Opts.Handle, Case.Assignment), Case.Result);
        if (Case.Said != nullptr)
        {
            // Has to be fatal, since the next lines read Messages[0]. It also holds a refusal to
            // one message.
            ASSERT_EQ(Host.Messages.size(), 1u);
            // The assignment must follow the source location directly. In "file.cpp(12):
            // File/Nope=1: ..." the "): " ends three characters after it was found, and that is
            // where the assignment has to start.
            EXPECT_EQ(Host.Messages[0].find(std::string(Case.Assignment) + ": "), Host.Messages[0].find("): ") + 3)
                << Host.Messages[0];
            EXPECT_TRUE(Host.Said(Case.Said)) << Host.All();
        }
        else
        {
            EXPECT_TRUE(Host.Messages.empty()) << Host.All();
        }
    }
    // The refused ones were not kept: the two accepted ones apply.
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
    // The two accepted file compression rows both chose "No compression", which gives 0. Had
    // "Squeeze" or another refused row been kept, the conversion above would not have been clean.
    EXPECT_EQ(FirstSectionCompression(Destination), 0u);
}

// The settings file is read and checked when loaded, and applies before the assignments
// whatever order they were given in.
TEST_F(CApiTest, TheSettingsFileAppliesFirstThenTheAssignmentsInOrder)
{
    const std::string Stored = Scratch.Path("stored.zes");
    // The settings file is made by running the command line tool, so the test also shows that what
    // the tool saves can be loaded through the C interface.
    ASSERT_EQ(zvntest::RunTool({"settings", SamplePath, "--set", "File/File compression=No compression", "--save",
                                Stored})
                  .ExitCode,
              0);
    const struct
    {
        std::vector<const char*> Assignments;
        uint32_t Compression;
    } Cases[] = {
        {{}, 0},
        {{"File/File compression=Zimble-1 Compression"}, 2},
        {{"File/File compression=Zimble-1 Compression", "File/File compression=No compression"}, 0},
    };
    // The assignments are set first and the file is loaded after them, the reverse of the order in
    // which they apply. With "No compression" in the file and one Zimble-1 assignment the result
    // is 2, so the assignment won. With two assignments the later one wins and gives 0.
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Assignments.size());
        // A new handle for each case, so assignments from one row do not carry into the next.
        Options Own;
        for (const char* Assignment : Case.Assignments)
        {
            ASSERT_EQ(zvn2zv2_options_set(Own.Handle, Assignment), ZVN2ZV2_OK);
        }
        ASSERT_EQ(zvn2zv2_options_load_settings(Own.Handle, Stored.c_str()), ZVN2ZV2_OK);
        ASSERT_EQ(zvn2zv2_convert(SamplePath.c_str(), Destination.c_str(), Own.Handle), ZVN2ZV2_OK);
        EXPECT_EQ(FirstSectionCompression(Destination), Case.Compression);
    }

    // Its bytes are kept: the file may go once it was loaded.
    ASSERT_EQ(zvn2zv2_options_load_settings(Opts.Handle, Stored.c_str()), ZVN2ZV2_OK);
    std::filesystem::remove(Stored);
    ASSERT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
    EXPECT_EQ(FirstSectionCompression(Destination), 0u);
}

// Covers a path with nothing there, a directory, and a file whose content is not a settings file.
// The message must start from the path as the host gave it, which is why the scratch directory is
// passed as "." unresolved.
TEST_F(CApiTest, SettingsFilesThatCannotBeLoadedAreRefusedWithTheirPath)
{
    const std::string Damaged = Scratch.Path("damaged.zes");
    zvntest::WriteFileBytes(Damaged, Bytes(64, 0x5A));
    const std::string Missing = Scratch.Path("missing.zes");
    const struct
    {
        std::string Path;
        const char* Said;
    } Cases[] = {{Missing, ": cannot open the settings file: No such file or directory"},
                 {Scratch.Path("."), ": cannot open the settings file: it is a directory"},
                 {Damaged, ": the settings file cannot be loaded"}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Path);
        Host.Messages.clear();
        EXPECT_EQ(zvn2zv2_options_load_settings(Opts.Handle, Case.Path.c_str()), ZVN2ZV2_ERROR_SETTINGS);
        EXPECT_TRUE(Host.Said(Case.Path + Case.Said)) << Host.All();
    }
    // A refused file leaves the options as they were: the defaults convert.
    EXPECT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
    // 2 is what the defaults give, the same number as an explicit "Zimble-1 Compression". The 0
    // expected elsewhere therefore proves that a setting took effect.
    EXPECT_EQ(FirstSectionCompression(Destination), 2u);
}

// ---- Threads ----

// Two hosts convert at once on two threads, each several times: each receives exactly what
// it receives alone (the same messages, the same progress steps), on its own thread only,
// and only while its call runs.
TEST_F(CApiTest, TwoConversionsOnTwoThreadsEachReceiveOnlyTheirOwn)
{
    const std::string Cut = CutSample();
    // An aggregate, so the array below builds its elements in place. That matters because Options
    // can be neither copied nor moved.
    struct Job
    {
        std::string Source;
        const char* Assignment;
        std::string Destination;
        Options Opts;
        Received Host;
    };
    // The jobs differ in source, compression and destination, so a message or step delivered to
    // the wrong host would show in the comparison.
    Job Jobs[2] = {{Cut, "File/File compression=Zimble-1 Compression", Scratch.Path("a.zv2"), {}, {}},
                   {SamplePath, "File/File compression=Zimble-0 Compression", Scratch.Path("b.zv2"), {}, {}}};
    std::vector<std::string> AloneMessages[2];
    std::vector<Progress> AloneSteps[2];
    for (int Index = 0; Index < 2; ++Index)
    {
        Job& Each = Jobs[Index];
        Each.Host.Attach(Each.Opts.Handle);
        ASSERT_EQ(zvn2zv2_options_set(Each.Opts.Handle, Each.Assignment), ZVN2ZV2_OK);
        ASSERT_EQ(Each.Host.Convert(Each.Source, Each.Destination, Each.Opts.Handle), ZVN2ZV2_OK);
        AloneMessages[Index] = Each.Host.Messages;
        AloneSteps[Index] = Each.Host.Steps;
        // Empties the record at the same address, so the pointers that Attach stored stay valid.
        // It also drops this thread's id, which would otherwise sit in Threads beside the
        // worker's.
        Each.Host = {};
    }
    // What tells them apart: the damage of the cut file, the warning of Zimble-0.
    ASSERT_FALSE(AloneMessages[0].empty());
    ASSERT_FALSE(AloneMessages[1].empty());
    EXPECT_EQ(AloneMessages[0][0].find("Zimble 0"), std::string::npos);
    EXPECT_NE(AloneMessages[1][0].find("Zimble 0 compression is obsolete"), std::string::npos) << AloneMessages[1][0];

    constexpr int Rounds = 4;
    // Each thread writes only the element of its own index, and the main thread reads them after
    // the joins, so no lock is needed.
    int Failures[2] = {0, 0};
    std::thread::id Ids[2];
    auto Run = [&](int Index)
    {
        Job& Each = Jobs[Index];
        Ids[Index] = std::this_thread::get_id();
        for (int Round = 0; Round < Rounds; ++Round)
        {
            // The comparison adds 1 for a conversion that did not succeed, so 0 at the end means
            // that all four rounds passed.
            Failures[Index] += Each.Host.Convert(Each.Source, Each.Destination, Each.Opts.Handle) != ZVN2ZV2_OK;
        }
    };
    std::thread First(Run, 0);
    std::thread Second(Run, 1);
    First.join();
    Second.join();
    for (int Index = 0; Index < 2; ++Index)
    {
        SCOPED_TRACE(Index);
        const Received& Seen = Jobs[Index].Host;
        EXPECT_EQ(Failures[Index], 0);
        std::vector<std::string> Messages;
        std::vector<Progress> Steps;
        // The host was not cleared between rounds, so the expected record is the one taken alone,
        // repeated four times in a row. An extra, lost or reordered callback breaks the equality.
        for (int Round = 0; Round < Rounds; ++Round)
        {
            Messages.insert(Messages.end(), AloneMessages[Index].begin(), AloneMessages[Index].end());
            Steps.insert(Steps.end(), AloneSteps[Index].begin(), AloneSteps[Index].end());
        }
        EXPECT_EQ(Seen.Messages, Messages);
        EXPECT_TRUE(Seen.Steps == Steps);
        EXPECT_EQ(Seen.Threads, std::set<std::thread::id>{Ids[Index]});
        EXPECT_FALSE(Seen.OutsideCall);
    }
}

// One options object serves two conversions at once: it is only read while they run.
TEST_F(CApiTest, OneOptionsObjectServesTwoThreadsAtOnce)
{
    ASSERT_EQ(zvn2zv2_options_set(Opts.Handle, "File/File compression=No compression"), ZVN2ZV2_OK);
    // SetUp attached Host, whose containers have no lock. Two conversions through one handle would
    // call it from two threads, so the callbacks are taken off first.
    zvn2zv2_options_on_message(Opts.Handle, nullptr, nullptr);
    zvn2zv2_options_on_progress(Opts.Handle, nullptr, nullptr);
    // -1 is no result of the interface, so a thread that never stored its answer would fail the
    // check.
    int Results[2] = {-1, -1};
    const std::string Targets[2] = {Scratch.Path("x.zv2"), Scratch.Path("y.zv2")};
    std::thread First([&] { Results[0] = zvn2zv2_convert(SamplePath.c_str(), Targets[0].c_str(), Opts.Handle); });
    std::thread Second([&] { Results[1] = zvn2zv2_convert(SamplePath.c_str(), Targets[1].c_str(), Opts.Handle); });
    First.join();
    Second.join();
    for (int Index = 0; Index < 2; ++Index)
    {
        EXPECT_EQ(Results[Index], ZVN2ZV2_OK);
        EXPECT_EQ(FirstSectionCompression(Targets[Index]), 0u);
    }
    // Both conversions had the same source and options, so the files must match byte for byte.
    // Nothing in them may depend on the target's name or on the thread.
    EXPECT_EQ(zvntest::ReadFileBytes(Targets[0]), zvntest::ReadFileBytes(Targets[1]));
}

// The threads that open a conversion's spool files. With Meet set, the first of them waits
// in its open until a second thread opens one, so that two seen proves two at once; the wait
// is bounded only so that a conversion on one thread fails the test instead of hanging it.
struct SpoolThreads
{
    // The hook is a plain function without a user pointer, so its state has to be static. Lock
    // guards Seen and Meet.
    static inline std::mutex Lock;
    static inline std::condition_variable Arrived;
    static inline std::set<std::thread::id> Seen;
    static inline bool Meet = false;

    static zarvel::FileReader* Open(const char* SourceFile, int32_t SourceLine, const char* FileName)
    {
        // Other files also pass through this hook. The ending picks out the spool files, and the
        // rest go straight to the default open.
        if (std::string(FileName).ends_with(".utf"))
        {
            std::unique_lock<std::mutex> Guard(Lock);
            // Inserted before the notification, so a thread woken by it finds the new size. The
            // first thread sees 1 and waits, and wait_for gives up the lock meanwhile. The second
            // makes it 2, wakes the first, and finds its own condition already true.
            Seen.insert(std::this_thread::get_id());
            Arrived.notify_all();
            if (Meet)
            {
                Arrived.wait_for(Guard, std::chrono::seconds(60), [] { return Seen.size() >= 2; });
            }
        }
        return zarvel::DefaultOpenFileReader(SourceFile, SourceLine, FileName);
    }
};

// The jobs of the options reach the packaging: one job keeps it on the calling thread, two
// compress two sections at once; the file is the same whatever the number.
TEST_F(CApiTest, JobsCompressSectionsOnThatManyThreadsAndWriteOneFile)
{
    // The hook is one pointer for the whole process, so the former value is kept here and put back
    // at the end for the tests that follow.
    const zarvel::OpenFileReaderFunction Previous = zarvel::OpenFileReaderCallback;
    zarvel::OpenFileReaderCallback = SpoolThreads::Open;
    Bytes Single;
    // 1 has to come first, because its file is the one the others are compared with. For 0 and -3
    // no number of threads is checked, only that the conversion succeeds with the same file.
    for (const int Jobs : {1, 2, 0, -3})
    {
        SCOPED_TRACE(Jobs);
        {
            // The inner block releases the lock before the conversion. Open takes the same mutex,
            // so holding it across Convert would block the export.
            const std::lock_guard<std::mutex> Guard(SpoolThreads::Lock);
            SpoolThreads::Seen.clear();
            // Waiting for a second thread makes sense for two jobs alone: with one job it would
            // sit out the full 60 seconds.
            SpoolThreads::Meet = Jobs == 2;
        }
        zvn2zv2_options_set_jobs(Opts.Handle, Jobs);
        ASSERT_EQ(Host.Convert(SamplePath, Destination, Opts.Handle), ZVN2ZV2_OK) << Host.All();
        const std::lock_guard<std::mutex> Guard(SpoolThreads::Lock);
        if (Jobs == 1)
        {
            EXPECT_EQ(SpoolThreads::Seen, std::set<std::thread::id>{std::this_thread::get_id()});
            Single = zvntest::ReadFileBytes(Destination);
        }
        else
        {
            if (Jobs == 2)
            {
                EXPECT_EQ(SpoolThreads::Seen.size(), 2u);
            }
            EXPECT_TRUE(zvntest::ReadFileBytes(Destination) == Single);
        }
    }
    zarvel::OpenFileReaderCallback = Previous;
}

// ---- The dump ----

TEST_F(CApiTest, TheDumpReachesTheWriterAsTheInternalDumpPrintsIt)
{
    // The internal dump prints to a FILE, so it is sent to a temporary one and read back as the
    // expected text. Such a file is deleted when it is closed.
    std::FILE* Expected = std::tmpfile();
    ASSERT_EQ(zvn2zv2::DumpZVNFile(SamplePath.c_str(), Expected), zvn2zv2::DumpResult::Dumped);
    std::rewind(Expected);
    std::string ExpectedText;
    int Character;
    // Character is an int because EOF must differ from every byte value, 0xFF included.
    while ((Character = std::fgetc(Expected)) != EOF)
    {
        ExpectedText.push_back(static_cast<char>(Character));
    }
    std::fclose(Expected);

    // The writer gets the text in pieces with a length, so they are joined by Append and need no
    // ending zero.
    auto Append = [](void* User, const char* Text, size_t Length) { static_cast<std::string*>(User)->append(Text, Length); };
    std::string Text;
    EXPECT_EQ(zvn2zv2_dump(SamplePath.c_str(), Append, &Text), ZVN2ZV2_OK);
    // Keeps the comparison below from passing on two empty texts.
    EXPECT_NE(Text.find("FileBase: 0x"), std::string::npos) << Text;
    EXPECT_EQ(Text, ExpectedText);

    Text.clear();
    // The dump takes no options, so it has no message callback: its error text comes through the
    // writer, and the result tells it from a real dump.
    EXPECT_EQ(zvn2zv2_dump(Scratch.Path("missing.zvn").c_str(), Append, &Text), ZVN2ZV2_ERROR_SOURCE);
    EXPECT_EQ(Text, "Unable to open file.\n");
    const std::string NotZVN = Scratch.Path("text.zvn");
    zvntest::WriteFileBytes(NotZVN, Bytes(100, 'x'));
    Text.clear();
    EXPECT_EQ(zvn2zv2_dump(NotZVN.c_str(), Append, &Text), ZVN2ZV2_ERROR_NOT_ZVN);
    EXPECT_EQ(Text, "Unable to locate ZVN file marker.\n");
}

} // namespace
