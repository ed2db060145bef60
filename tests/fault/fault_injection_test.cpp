// Every allocation, I/O and cancellation point of a conversion (and of a dump, a settings file
// and inspect) made to fail in turn: each run must end without a crash or a leak, say that it
// failed (or succeed with a file our reader accepts), leave an existing destination as it was
// and leave no temporary file behind.
//
// A run counts its points first (a plan that fails nothing), then runs once per chosen point
// with that point failing. ZVN2ZV2_FAULT_STRIDE=N takes every N-th point (1: all of them); by
// default the stride keeps each case near FaultRunsPerCase runs, with an offset that moves
// with the case so that different cases try different points. ZVN2ZV2_FAULT_ONLY=N runs point N
// of each case alone.

#include "fault/replaced_operator_new.h"

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"
#include "rt/zarvel_fault_injection.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_zv2_reader.h"
#include "zvn2zv2/zvn2zv2.h"
#include "zvn2zv2_command_line.h"

#include "support/zvn_feature_scenes.h"
#include "support/zvn_sample.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace zvntest;
using zarvel::FaultMode;
using zarvel::FaultPoint;

constexpr uint64_t FaultRunsPerCase = 40;

struct NamedPoint
{
    FaultPoint Point;
    const char* Name;
};

const NamedPoint FileOperations[] = {{FaultPoint::Open, "open"},   {FaultPoint::Read, "read"},
                                     {FaultPoint::Write, "write"}, {FaultPoint::Seek, "seek"},
                                     {FaultPoint::Close, "close"}, {FaultPoint::Rename, "rename"}};

struct NamedScene
{
    const char* Name;
    Bytes (*Make)();
};

Bytes SampleScene()
{
    return WriteZVN(MakeSampleSpec());
}

const NamedScene Scenes[] = {
    {"sample", SampleScene}, {"meshes", MeshScene}, {"textures", TextureScene}, {"animation", AnimationScene}};

// ---- the runs ----

// Blocks the runtime's allocator holds (its live-block list) and operator new's.
struct LiveCounts
{
    int64_t HookBlocks;
    int64_t OperatorNewBlocks;
    const zarvel::AllocationHeader* Newest; // the runtime's last live block (new ones follow it)
    bool operator==(const LiveCounts& Other) const
    {
        return HookBlocks == Other.HookBlocks && OperatorNewBlocks == Other.OperatorNewBlocks;
    }
};

void PrintTo(const LiveCounts& Counts, std::ostream* Out)
{
    *Out << Counts.HookBlocks << " runtime blocks, " << Counts.OperatorNewBlocks << " operator new blocks";
}

LiveCounts Live()
{
    int64_t Hook = 0;
    const zarvel::AllocationHeader& Sentinel = zarvel::GetLiveBlockSentinel();
    for (const zarvel::AllocationHeader* At = Sentinel.Next; At != &Sentinel; At = At->Next)
    {
        ++Hook;
    }
    return {Hook, faulttest::LiveOperatorNewBlocks(), Sentinel.Prev};
}

// Where the runtime's live blocks made after Newest were asked for ("file:line ...").
std::string RuntimeBlocksAfter(const zarvel::AllocationHeader* Newest)
{
    std::string Text;
    const zarvel::AllocationHeader& Sentinel = zarvel::GetLiveBlockSentinel();
    bool Seen = Newest == &Sentinel;
    for (const zarvel::AllocationHeader* At = Sentinel.Next; At != &Sentinel; At = At->Next)
    {
        if (Seen)
        {
            Text += std::string(At->SourceFile != nullptr ? At->SourceFile : "?") + ":" +
                    std::to_string(At->SourceLine) + " ";
        }
        Seen = Seen || At == Newest;
    }
    return Text;
}

uint64_t StrideFor(uint64_t Count)
{
    if (const char* Text = std::getenv("ZVN2ZV2_FAULT_STRIDE"))
    {
        const uint64_t Stride = std::strtoull(Text, nullptr, 10);
        return Stride == 0 ? 1 : Stride;
    }
    return Count / FaultRunsPerCase + 1;
}

std::set<std::string> FilesBelow(const std::string& Directory)
{
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Directory))
    {
        Names.insert(std::filesystem::relative(Entry.path(), Directory).string());
    }
    return Names;
}

struct PointFigures
{
    uint64_t Points = 0; // the case's points of the kind
    uint64_t Runs = 0;   // runs made with one of them failing
};

// Runs Work with no fault (its points counted), then once per chosen point of Point failing in
// Mode with Error. Prepare runs before each run, outside the plan; Work returns what it reports;
// Check judges one run.
struct FaultCase
{
    std::string Name;
    std::function<void()> Prepare;
    std::function<int()> Work;
    std::function<void(int Result)> Check;
};

PointFigures EachPoint(const FaultCase& Run, FaultPoint Point, FaultMode Mode, int32_t Error)
{
    const std::string& Case = Run.Name;
    const auto Prepare = [&] {
        if (Run.Prepare)
        {
            Run.Prepare();
        }
    };
    Prepare();
    Run.Work(); // settles what the first run of anything allocates for good (caches, statics)
    Prepare();
    zarvel::SetFaultPlan({Point, Mode, 0, Error});
    Run.Work();
    zarvel::ClearFaultPlan();
    PointFigures Figures;
    Figures.Points = zarvel::GetFaultPointCount(Point);
    uint64_t Stride = StrideFor(Figures.Points);
    uint64_t Offset = Figures.Points == 0 ? 1 : std::hash<std::string>()(Case) % std::min(Stride, Figures.Points) + 1;
    if (const char* Only = std::getenv("ZVN2ZV2_FAULT_ONLY")) // one point, to look at it closely
    {
        Offset = std::strtoull(Only, nullptr, 10);
        Stride = Figures.Points + 1;
    }
    int Failures = 0;
    for (uint64_t Index = Offset; Index <= Figures.Points && Failures < 3; Index += Stride)
    {
        SCOPED_TRACE(Case + ": point " + std::to_string(Index) + " of " + std::to_string(Figures.Points));
        Prepare();
        const LiveCounts Before = Live();
        zarvel::SetFaultPlan({Point, Mode, Index, Error});
        int Result = -1;
        bool Escaped = false;
        try
        {
            Result = Run.Work();
        }
        catch (...)
        {
            Escaped = true;
        }
        const bool Fired = zarvel::FaultFired();
        zarvel::ClearFaultPlan();
        // Counted before any check: a failed check keeps its report in operator new's blocks.
        const LiveCounts After = Live();
        const int FailuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        EXPECT_FALSE(Escaped) << "an exception left the call";
        EXPECT_TRUE(Fired) << "the point was not reached again";
        EXPECT_EQ(After, Before) << "blocks left behind; the runtime's: " << RuntimeBlocksAfter(Before.Newest);
        Run.Check(Result);
        ++Figures.Runs;
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != FailuresBefore)
        {
            ++Failures;
        }
    }
    return Figures;
}

void Report(const std::string& What, const PointFigures& Figures)
{
    std::printf("[ points   ] %s: %llu points, %llu runs\n", What.c_str(),
                static_cast<unsigned long long>(Figures.Points), static_cast<unsigned long long>(Figures.Runs));
}

// A scratch folder that is also the temporary folder of the runs, with the source, an existing
// destination and the other files the runs may touch.
class FaultFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "zvn2zv2-fault-XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        Temporary = Root + "/tmp";
        std::filesystem::create_directories(Temporary);
        const char* Saved = std::getenv("TMPDIR");
        SavedTemporary = Saved != nullptr ? std::optional<std::string>(Saved) : std::nullopt;
        setenv("TMPDIR", Temporary.c_str(), 1);
        Work = Root + "/work";
        std::filesystem::create_directories(Work);
    }
    void TearDown() override
    {
        zarvel::ClearFaultPlan();
        if (SavedTemporary.has_value())
        {
            setenv("TMPDIR", SavedTemporary->c_str(), 1);
        }
        else
        {
            unsetenv("TMPDIR");
        }
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }

    std::string In(const std::string& Name) const { return Work + "/" + Name; }

    // Nothing but the files named is left in the work folder, and nothing in the temporary one.
    void ExpectOnly(const std::set<std::string>& Names) const
    {
        EXPECT_EQ(FilesBelow(Work), Names);
        EXPECT_TRUE(FilesBelow(Temporary).empty());
    }

    std::string Root;
    std::string Temporary;
    std::string Work;
    std::optional<std::string> SavedTemporary;
};

const Bytes OldDestination = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

struct ConversionCase
{
    zvn2zv2_options* Options;
    std::string Source;
    std::string Destination;
};

// A run that failed left the old destination; one that succeeded wrote a file our reader reads.
void ExpectDestination(const ConversionCase& Case, int Result)
{
    const Bytes Written = ReadFileBytes(Case.Destination);
    if (Result != ZVN2ZV2_OK)
    {
        EXPECT_EQ(Written, OldDestination) << "result " << zvn2zv2_result_name(Result);
        return;
    }
    zarvel::ZV2File File;
    std::string Error;
    EXPECT_TRUE(zarvel::ReadZV2File(Written.data(), Written.size(), &File, &Error)) << Error;
}

// The conversion's run: the destination exists beforehand.
FaultCase ConversionRun(const std::string& Name, const ConversionCase& Case, const std::function<void()>& Expect)
{
    return {Name,
            [&Case] {
                // A run that left something behind was reported; its leftovers must not fail
                // the runs after it too.
                const std::filesystem::path Work = std::filesystem::path(Case.Destination).parent_path();
                for (const auto& Entry : std::filesystem::directory_iterator(Work))
                {
                    if (Entry.path().string() != Case.Source)
                    {
                        std::filesystem::remove_all(Entry.path());
                    }
                }
                const char* Temporary = std::getenv("TMPDIR");
                for (const auto& Entry : std::filesystem::directory_iterator(Temporary))
                {
                    std::filesystem::remove_all(Entry.path());
                }
                WriteFileBytes(Case.Destination, OldDestination);
            },
            [&Case] { return zvn2zv2_convert(Case.Source.c_str(), Case.Destination.c_str(), Case.Options); },
            [&Case, Expect](int Result) {
                ExpectDestination(Case, Result);
                Expect();
            }};
}

zvn2zv2_options* OneThreadOptions()
{
    zvn2zv2_options* Options = zvn2zv2_options_new();
    zvn2zv2_options_set_jobs(Options, 1);
    return Options;
}

TEST_F(FaultFixture, EveryAllocationOfAConversionFailsInTurn)
{
    zvn2zv2_options* Options = OneThreadOptions();
    for (const NamedScene& Scene : Scenes)
    {
        const ConversionCase Case = {Options, In("scene.zvn"), In("scene.zv2")};
        WriteFileBytes(Case.Source, Scene.Make());
        for (const FaultMode Mode : {FaultMode::Once, FaultMode::FromIndex})
        {
            const std::string Name =
                std::string("convert ") + Scene.Name + (Mode == FaultMode::Once ? ", one allocation" : ", from one on");
            const PointFigures Figures =
                EachPoint(ConversionRun(Name, Case, [&] { ExpectOnly({"scene.zvn", "scene.zv2"}); }),
                          FaultPoint::Allocation, Mode, ENOMEM);
            EXPECT_GT(Figures.Points, 0u) << Name; // a conversion that reached no point tested nothing
            Report(Name, Figures);
        }
    }
    zvn2zv2_options_free(Options);
}

// Every open, read, write, seek, close and rename of a conversion fails in turn, with EIO and
// with ENOSPC; and every write is made short in turn, which the writer completes: the file is
// then the one an undisturbed conversion writes.
TEST_F(FaultFixture, EveryFileOperationOfAConversionFailsInTurn)
{
    zvn2zv2_options* Options = OneThreadOptions();
    for (const NamedScene& Scene : Scenes)
    {
        const ConversionCase Case = {Options, In("scene.zvn"), In("scene.zv2")};
        WriteFileBytes(Case.Source, Scene.Make());
        ASSERT_EQ(zvn2zv2_convert(Case.Source.c_str(), Case.Destination.c_str(), Options), ZVN2ZV2_OK);
        const Bytes Undisturbed = ReadFileBytes(Case.Destination);
        for (const NamedPoint& Each : FileOperations)
        {
            for (const int32_t Error : {EIO, ENOSPC})
            {
                const std::string Name = std::string("convert ") + Scene.Name + ", " + Each.Name +
                                         (Error == EIO ? " fails with EIO" : " fails with ENOSPC");
                FaultCase Run = ConversionRun(Name, Case, [&] { ExpectOnly({"scene.zvn", "scene.zv2"}); });
                // A failed file operation loses nothing silently: a conversion that still
                // succeeds (a close of the source that failed after every byte was read, a
                // read where the file had ended anyway) wrote the undisturbed file.
                Run.Check = [&, Check = Run.Check](int Result) {
                    Check(Result);
                    if (Result == ZVN2ZV2_OK)
                    {
                        EXPECT_EQ(ReadFileBytes(Case.Destination), Undisturbed);
                    }
                };
                const PointFigures Figures = EachPoint(Run, Each.Point, FaultMode::Once, Error);
                EXPECT_GT(Figures.Points, 0u) << Name; // every conversion opens, reads, writes, moves, closes, renames
                Report(Name, Figures);
            }
        }
        FaultCase Short = ConversionRun(std::string("convert ") + Scene.Name + ", a short write", Case, [] {});
        Short.Check = [&](int Result) {
            EXPECT_EQ(Result, ZVN2ZV2_OK);
            EXPECT_EQ(ReadFileBytes(Case.Destination), Undisturbed);
            ExpectOnly({"scene.zvn", "scene.zv2"});
        };
        const PointFigures ShortFigures = EachPoint(Short, FaultPoint::Write, FaultMode::Shorten, 0);
        EXPECT_GT(ShortFigures.Points, 0u) << Short.Name;
        Report(Short.Name, ShortFigures);
    }
    zvn2zv2_options_free(Options);
}

// Cancelling at each progress call of a conversion: the cancelled result, the old destination,
// nothing left behind, nothing leaked.
TEST_F(FaultFixture, CancellingAtEveryProgressCallLeavesNothingBehind)
{
    struct Countdown
    {
        uint64_t Calls = 0;
        uint64_t CancelAt = 0; // 0: never
    };
    Countdown State;
    zvn2zv2_options* Options = OneThreadOptions();
    zvn2zv2_options_on_progress(
        Options,
        [](void* User, const char*, double) {
            Countdown& Count = *static_cast<Countdown*>(User);
            ++Count.Calls;
            return Count.CancelAt != 0 && Count.Calls >= Count.CancelAt ? 0 : 1;
        },
        &State);
    for (const NamedScene& Scene : Scenes)
    {
        const ConversionCase Case = {Options, In("scene.zvn"), In("scene.zv2")};
        WriteFileBytes(Case.Source, Scene.Make());
        const FaultCase Run = ConversionRun(Scene.Name, Case, [] {});
        State = {};
        Run.Prepare();
        ASSERT_EQ(Run.Work(), ZVN2ZV2_OK);
        const uint64_t Calls = State.Calls;
        ASSERT_GT(Calls, 0u);
        for (uint64_t At = 1; At <= Calls; ++At)
        {
            SCOPED_TRACE(std::string(Scene.Name) + ": cancelled at progress call " + std::to_string(At) + " of " +
                         std::to_string(Calls));
            Run.Prepare();
            const LiveCounts Before = Live();
            State = {0, At};
            const int Result = Run.Work();
            const LiveCounts After = Live();
            EXPECT_EQ(Result, ZVN2ZV2_ERROR_CANCELLED);
            EXPECT_EQ(After, Before) << "blocks left behind; the runtime's: " << RuntimeBlocksAfter(Before.Newest);
            EXPECT_EQ(ReadFileBytes(Case.Destination), OldDestination);
            ExpectOnly({"scene.zvn", "scene.zv2"});
        }
        std::printf("[ points   ] cancel %s: %llu progress calls, each cancelled once\n", Scene.Name,
                    static_cast<unsigned long long>(Calls));
    }
    zvn2zv2_options_free(Options);
}

// The dump, a settings file saved and loaded, and inspect, under allocation and I/O faults.
TEST_F(FaultFixture, DumpSettingsAndInspectSurviveEveryFault)
{
    const std::string Source = In("scene.zvn");
    const std::string Converted = In("scene.zv2");
    const std::string SettingsFile = In("settings.zes");
    WriteFileBytes(Source, SampleScene());
    zvn2zv2_options* Options = OneThreadOptions();
    ASSERT_EQ(zvn2zv2_convert(Source.c_str(), Converted.c_str(), Options), ZVN2ZV2_OK);
    zvn2zv2_options_free(Options);
    zvn2zv2::SceneSettings Settings;
    ASSERT_EQ(zvn2zv2::BuildEmptySceneSettings(Settings), zvn2zv2::SceneSettingsResult::Built);
    ASSERT_TRUE(zarvel::SaveSettingsFile(Settings.Root, SettingsFile.c_str()));
    const Bytes OldSettings = ReadFileBytes(SettingsFile);
    // The runs save other settings, so the old file and the new one can be told apart.
    zarvel::SettingAssignment Changed;
    std::string Refused;
    ASSERT_TRUE(zarvel::ParseSettingAssignment("File/File compression=Zimble-0 Compression", &Changed, &Refused));
    ASSERT_TRUE(zarvel::ApplySettingAssignment(Settings.Root, Changed, &Refused)) << Refused;
    const std::string NewSettingsFile = Root + "/new.zes";
    ASSERT_TRUE(zarvel::SaveSettingsFile(Settings.Root, NewSettingsFile.c_str()));
    const Bytes NewSettings = ReadFileBytes(NewSettingsFile);
    ASSERT_NE(NewSettings, OldSettings);
    const std::set<std::string> Files = {"scene.zvn", "scene.zv2", "settings.zes"};
    // Strays of a run that failed its checks are removed, so they fail that run alone.
    const auto Tidy = [&] {
        for (const auto& Entry : std::filesystem::directory_iterator(Work))
        {
            if (Files.count(Entry.path().filename().string()) == 0)
            {
                std::filesystem::remove_all(Entry.path());
            }
        }
        WriteFileBytes(SettingsFile, OldSettings);
    };
    const auto Expect = [&](int) { ExpectOnly(Files); };

    std::string Dumped;
    const FaultCase Dump = {"dump", Tidy,
                            [&] {
                                Dumped.clear();
                                return zvn2zv2_dump(
                                    Source.c_str(),
                                    [](void* User, const char* Text, size_t Length) {
                                        static_cast<std::string*>(User)->append(Text, Length);
                                    },
                                    &Dumped);
                            },
                            Expect};
    // Saved, the file is the new one; not saved, the old one, whole.
    const FaultCase Save = {"save settings", Tidy,
                            [&] { return zarvel::SaveSettingsFile(Settings.Root, SettingsFile.c_str()) ? 1 : 0; },
                            [&](int Saved) {
                                EXPECT_EQ(ReadFileBytes(SettingsFile), Saved != 0 ? NewSettings : OldSettings);
                                ExpectOnly(Files);
                            }};
    const FaultCase Load = {"load settings", Tidy,
                            [&] { return zarvel::LoadSettingsFile(Settings.Root, SettingsFile.c_str()) ? 1 : 0; },
                            Expect};
    FILE* Null = std::fopen("/dev/null", "w");
    ASSERT_NE(Null, nullptr);
    const FaultCase Inspect = {"inspect", Tidy,
                               [&] {
                                   const char* Arguments[] = {"zvn2zv2", "inspect", Converted.c_str(), "--json"};
                                   return RunCommandLine(4, Arguments, Null, Null);
                               },
                               Expect};

    for (const FaultMode Mode : {FaultMode::Once, FaultMode::FromIndex})
    {
        const char* How = Mode == FaultMode::Once ? ", one allocation" : ", from one on";
        for (const FaultCase* Case : {&Dump, &Save, &Load, &Inspect})
        {
            FaultCase Named = *Case;
            Named.Name += How;
            Report(Named.Name, EachPoint(Named, FaultPoint::Allocation, Mode, ENOMEM));
        }
    }
    for (const NamedPoint& Each : FileOperations)
    {
        for (const FaultCase* Case : {&Dump, &Save, &Load, &Inspect})
        {
            FaultCase Named = *Case;
            Named.Name += std::string(", ") + Each.Name + " fails with EIO";
            const PointFigures Figures = EachPoint(Named, Each.Point, FaultMode::Once, EIO);
            if (Figures.Points != 0)
            {
                Report(Named.Name, Figures);
            }
        }
    }
    std::fclose(Null);
    zvn2zv2::FreeSceneSettings(Settings);
}

// Faults placed where the runs above found faults, so that each stays covered whatever share of
// the points a run takes: every allocation failing from some point of the animation scene's
// tool scene on (its tracks are the language's own objects), and every allocation, or every
// read, failing once packaging begins (a section's compressor throws; a stored section's copy
// ends early).
TEST_F(FaultFixture, FaultsWhereTheyWereFoundStayHandled)
{
    struct Arming
    {
        const char* Stage = nullptr; // the plan is set when this stage begins; null: never
        zarvel::FaultPlan Plan = {};
        uint64_t AllocationsBeforeExport = 0; // counted by a counting plan at the first call
        bool FirstCall = true;
    };
    Arming State;
    zvn2zv2_options* Options = OneThreadOptions();
    zvn2zv2_options_on_progress(
        Options,
        [](void* User, const char* Stage, double) {
            Arming& Arm = *static_cast<Arming*>(User);
            if (Arm.FirstCall)
            {
                Arm.AllocationsBeforeExport = zarvel::GetFaultPointCount(FaultPoint::Allocation);
                Arm.FirstCall = false;
            }
            if (Arm.Stage != nullptr && std::string(Stage) == Arm.Stage)
            {
                zarvel::SetFaultPlan(Arm.Plan);
                Arm.Stage = nullptr;
            }
            return 1;
        },
        &State);
    const ConversionCase Case = {Options, In("scene.zvn"), In("scene.zv2")};
    const FaultCase Run = ConversionRun("targeted", Case, [&] { ExpectOnly({"scene.zvn", "scene.zv2"}); });
    const auto Once = [&](const std::string& What) {
        SCOPED_TRACE(What);
        const LiveCounts Before = Live();
        const int Result = Run.Work();
        const bool Fired = zarvel::FaultFired();
        zarvel::ClearFaultPlan();
        // Counted before any check: a failed check keeps its report in operator new's blocks.
        const LiveCounts After = Live();
        EXPECT_TRUE(Fired);
        EXPECT_EQ(After, Before) << "blocks left behind; the runtime's: " << RuntimeBlocksAfter(Before.Newest);
        // A read that fails where the copy would read nothing anyway (after a file's last block)
        // does not stop the conversion: such a run is judged by its file.
        Run.Check(Result);
    };

    WriteFileBytes(Case.Source, AnimationScene());
    Run.Prepare();
    State = {};
    zarvel::SetFaultPlan({FaultPoint::Allocation, FaultMode::Once, 0, 0});
    ASSERT_EQ(Run.Work(), ZVN2ZV2_OK);
    zarvel::ClearFaultPlan();
    const uint64_t ToolSceneEnd = State.AllocationsBeforeExport;
    ASSERT_GT(ToolSceneEnd, 200u);
    for (uint64_t Index = ToolSceneEnd - 200; Index < ToolSceneEnd; ++Index)
    {
        Run.Prepare();
        State = {};
        zarvel::SetFaultPlan({FaultPoint::Allocation, FaultMode::FromIndex, Index, ENOMEM});
        Once("allocations fail from " + std::to_string(Index) + ", before the export's " +
             std::to_string(ToolSceneEnd));
    }

    for (const NamedScene& Scene : Scenes)
    {
        WriteFileBytes(Case.Source, Scene.Make());
        Run.Prepare();
        State = {.Stage = "Packaging file", .Plan = {FaultPoint::Allocation, FaultMode::FromIndex, 1, ENOMEM}};
        Once(std::string(Scene.Name) + ": allocations fail from packaging on");
        // Each read of packaging fails alone in turn.
        Run.Prepare();
        State = {.Stage = "Packaging file", .Plan = {FaultPoint::Read, FaultMode::Once, 0, EIO}};
        ASSERT_EQ(Run.Work(), ZVN2ZV2_OK);
        const uint64_t Reads = zarvel::GetFaultPointCount(FaultPoint::Read);
        zarvel::ClearFaultPlan();
        for (uint64_t Read = 1; Read <= Reads; ++Read)
        {
            Run.Prepare();
            State = {.Stage = "Packaging file", .Plan = {FaultPoint::Read, FaultMode::Once, Read, EIO}};
            Once(std::string(Scene.Name) + ": read " + std::to_string(Read) + " of packaging fails");
        }
    }
    zvn2zv2_options_free(Options);
}

} // namespace
