// Conversions side by side in one process: each has its own context (memory budget, log
// callback, cancellation), and what one does never shows in another.

#include "export/zvn2zv2/zvn2zv2_conversion.h"

#include "export/zarvel_settings_text.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_file_compressor.h"
#include "rt/zarvel_zv2_format.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/test_files.h"
#include "support/zvn_amplifying_scenes.h"
#include "support/zvn_sample.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zarvel;
using zvntest::Bytes;

// A chain of BoneCount bones with one animated bone, a texture and a triangle bound to the
// first bone: intact scenes of different sizes for different threads.
Bytes ChainScene(uint32_t BoneCount)
{
    using namespace zvntest;
    LegacySceneWriter Writer;
    // The tool's own axes, right-handed and Y up at one unit per meter: a scene without an axis
    // system is not converted to the chosen coordinates, which the conversion warns about.
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    const std::vector<SceneBone> Bones = BoneChain(BoneCount);
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    Writer.AddTexture({.Name = "Skin" + std::to_string(BoneCount),
                       .FileName = "skin.tga",
                       .Images = {{.Width = 1, .Height = 1, .Format = 1, .Payload = {1, 2, 3, 4}}}});
    SceneVertexSet Set;
    Set.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Set.Normals = {{0, 0, 1}};
    SceneMesh Mesh;
    Mesh.VertexSets = {Set};
    Mesh.Triangles = {{.Positions = {0, 1, 2}}};
    const uint32_t MeshIndex = Writer.AddMesh(Mesh);
    const uint32_t Material = Writer.AddMaterial({});
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = MeshIndex, .MeshBones = {0}}}});
    SceneRenderPass Pass;
    Pass.Material = Material;
    Pass.Triangles = {{.MeshTriangle = 0}};
    Writer.AddModel(Form, {Pass});
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[BoneCount - 1], .TrackType = 0,
                                              .Payload = Real32Bytes({0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0,
                                                                      1})}}});
    return Writer.Write();
}

// The messages one conversion's callback received.
struct Collected
{
    std::vector<std::string> Texts;

    static void Collect(int32_t Type, int32_t, const char* Text, void* UserData)
    {
        if (Type >= WarningLogMessage)
        {
            static_cast<Collected*>(UserData)->Texts.push_back(Text);
        }
    }
};

bool UseZimble0(SettingsNode* Root, void*)
{
    SettingAssignment Item;
    std::string Error;
    return ParseSettingAssignment("File/File compression=Zimble-0 Compression", &Item, &Error) &&
           ApplySettingAssignment(Root, Item, &Error);
}

// Every mesh stored by name only, so that nothing of a mesh's own size reaches the file.
bool MeshesByName(SettingsNode* Root, void*)
{
    SettingAssignment Item;
    std::string Error;
    return ParseSettingAssignment("Meshes/Include data in export=off", &Item, &Error) &&
           ApplySettingAssignment(Root, Item, &Error);
}

class ConversionContextTest : public ::testing::Test
{
  protected:
    zvntest::TempDirectory Scratch;
    std::FILE* Sink = std::tmpfile();
    ~ConversionContextTest() override { std::fclose(Sink); }

    // The request keeps the names' texts: both strings must outlive it.
    zvn2zv2::ConversionRequest Request(const std::string& Source, const std::string& Destination)
    {
        zvn2zv2::ConversionRequest Made;
        Made.SourceFileName = Source.c_str();
        Made.DestFileName = Destination.c_str();
        Made.Out = Sink;
        return Made;
    }
};

// Eight threads convert eight different scenes at once, twice over: every output is byte for
// byte the file a conversion alone writes, each callback hears only its own conversion (its
// texture's warning, and for the odd ones, which choose Zimble0, that it is obsolete),
// and no temporary file is left behind.
TEST_F(ConversionContextTest, EightConversionsAtOnceWriteWhatOneWritesAlone)
{
    constexpr uint32_t Count = 8;
    const ExportSettingsHook Zimble0 = {UseZimble0, nullptr};
    std::vector<std::string> Sources;
    std::vector<Bytes> Expected;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Sources.push_back(Scratch.Path("scene" + std::to_string(Index) + ".zvn"));
        zvntest::WriteFileBytes(Sources.back(), Index == 0 ? zvntest::WriteZVN(zvntest::MakeSampleSpec())
                                                           : ChainScene(2 + 5 * Index));
        const std::string Alone = Scratch.Path("alone" + std::to_string(Index) + ".zv2");
        zvn2zv2::ConversionRequest Single = Request(Sources.back(), Alone);
        Single.Hook = Index % 2 == 1 ? &Zimble0 : nullptr;
        ASSERT_EQ(zvn2zv2::ConvertZVNFile(Single), zvn2zv2::ConversionResult::Written);
        Expected.push_back(zvntest::ReadFileBytes(Alone));
    }

    const std::string Temporary = Scratch.Path("tmp");
    std::filesystem::create_directory(Temporary);
    std::optional<zvntest::ScopedTemporaryDirectoryVariable> TemporaryVariable(std::in_place, Temporary);
    for (uint32_t Round = 0; Round < 2; ++Round)
    {
        std::vector<std::string> Destinations;
        std::vector<Collected> Messages(Count);
        std::vector<zvn2zv2::ConversionResult> Results(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            Destinations.push_back(Scratch.Path("round" + std::to_string(Round) + "_" + std::to_string(Index) + ".zv2"));
        }
        std::vector<std::thread> Threads;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            Threads.emplace_back([&, Index] {
                zvn2zv2::ConversionRequest Each = Request(Sources[Index], Destinations[Index]);
                Each.Hook = Index % 2 == 1 ? &Zimble0 : nullptr;
                Each.Log = {Collected::Collect, &Messages[Index]};
                Results[Index] = zvn2zv2::ConvertZVNFile(Each);
            });
        }
        for (std::thread& Thread : Threads)
        {
            Thread.join();
        }
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            SCOPED_TRACE(Destinations[Index]);
            ASSERT_EQ(Results[Index], zvn2zv2::ConversionResult::Written);
            EXPECT_EQ(zvntest::ReadFileBytes(Destinations[Index]), Expected[Index]);
            // Every scene has one texture, encoded with its default (compressed) choice
            // without a message; the Zimble 0 scenes say once that it is obsolete.
            const std::vector<std::string>& Texts = Messages[Index].Texts;
            EXPECT_EQ(Texts.size(), Index % 2 == 1 ? 1u : 0u) << ::testing::PrintToString(Texts);
            const auto Has = [&Texts](const char* Part)
            { return std::any_of(Texts.begin(), Texts.end(), [Part](const std::string& Text)
                                 { return Text.find(Part) != std::string::npos; }); };
            EXPECT_FALSE(Has("stored by reference only"));
            EXPECT_EQ(Has("Zimble 0 compression is obsolete"), Index % 2 == 1);
        }
    }
    TemporaryVariable.reset();
    EXPECT_TRUE(std::filesystem::is_empty(Temporary));
}

TEST_F(ConversionContextTest, ACancelledContextWritesNothing)
{
    const std::string Source = Scratch.Path("scene.zvn");
    const std::string Destination = Scratch.Path("scene.zv2");
    zvntest::WriteFileBytes(Source, ChainScene(3));
    ConversionContext Context(zvn2zv2::DefaultConversionMemoryLimit);
    CancelConversion(&Context);
    zvn2zv2::ConversionRequest Cancelled = Request(Source, Destination);
    Cancelled.Context = &Context;
    EXPECT_EQ(zvn2zv2::ConvertZVNFile(Cancelled), zvn2zv2::ConversionResult::ExportFailed);
    EXPECT_FALSE(std::filesystem::exists(Destination));
    EXPECT_FALSE(ConversionCancelled()); // the caller's own context is untouched
}

// A conversion past its limit fails with one message naming the limit, leaves its budget
// empty, and another conversion at the same time is not affected.
TEST_F(ConversionContextTest, AConversionPastItsMemoryLimitFailsAndSaysSo)
{
    const std::string Source = Scratch.Path("scene.zvn");
    zvntest::WriteFileBytes(Source, ChainScene(40));
    ConversionContext Small(64 * 1024);
    Collected Messages;
    Small.Callback = {Collected::Collect, &Messages};
    const std::string SmallDestination = Scratch.Path("small.zv2");
    const std::string PlainDestination = Scratch.Path("plain.zv2");
    zvn2zv2::ConversionRequest Limited = Request(Source, SmallDestination);
    Limited.Context = &Small;
    zvn2zv2::ConversionResult Other = zvn2zv2::ConversionResult::NoScene;
    std::thread Beside([&] {
        zvn2zv2::ConversionRequest Plain = Request(Source, PlainDestination);
        Other = zvn2zv2::ConvertZVNFile(Plain);
    });
    EXPECT_EQ(zvn2zv2::ConvertZVNFile(Limited), zvn2zv2::ConversionResult::MemoryLimit);
    Beside.join();
    EXPECT_EQ(Other, zvn2zv2::ConversionResult::Written);
    EXPECT_FALSE(std::filesystem::exists(SmallDestination));
    size_t LimitMessages = 0;
    for (const std::string& Text : Messages.Texts)
    {
        LimitMessages += Text.find("the memory limit of 65536 bytes is reached") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(LimitMessages, 1u);
    EXPECT_EQ(Small.Budget->Used.load(), 0u);
    EXPECT_GT(Small.Budget->Peak.load(), 0u);
    EXPECT_LE(Small.Budget->Peak.load(), 64u * 1024);
}

// Files whose objects are used many times over: converted within a 32 MB limit when the
// converter shares what it only reads (a mesh drawn by a thousand models is held once), and
// failing with the limit's message where the records are really that many.
TEST_F(ConversionContextTest, AmplifyingFilesConvertWithinTheLimitOrFailWithItsMessage)
{
    constexpr uint64_t Limit = 32u << 20;
    const ExportSettingsHook ByName = {MeshesByName, nullptr};
    // The tool scene holds the shared mesh's positions once for all its models; exported
    // with their data, the models' meshes are each a vertex array of all those positions,
    // which the file cannot hold within the limit.
    const struct
    {
        const char* Name;
        Bytes Data;
        const ExportSettingsHook* Hook;
        zvn2zv2::ConversionResult Expected;
    } Cases[] = {
        {"shared mesh by name", zvntest::SharedMeshScene(60000, 1000), &ByName, zvn2zv2::ConversionResult::Written},
        {"shared mesh with its data", zvntest::SharedMeshScene(60000, 1000), nullptr,
         zvn2zv2::ConversionResult::MemoryLimit},
        {"shared skeleton", zvntest::SharedSkeletonScene(200, 2000), nullptr, zvn2zv2::ConversionResult::MemoryLimit},
        {"bones x animations", zvntest::BonesTimesAnimationsScene(200, 1000), nullptr,
         zvn2zv2::ConversionResult::MemoryLimit},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Source = Scratch.Path("amplifying.zvn");
        const std::string Destination = Scratch.Path("amplifying.zv2");
        zvntest::WriteFileBytes(Source, Case.Data);
        ASSERT_LT(Case.Data.size(), 2u << 20);
        ConversionContext Context(Limit);
        Collected Messages;
        Context.Callback = {Collected::Collect, &Messages};
        zvn2zv2::ConversionRequest Limited = Request(Source, Destination);
        Limited.Context = &Context;
        Limited.Hook = Case.Hook;
        EXPECT_EQ(zvn2zv2::ConvertZVNFile(Limited), Case.Expected);
        EXPECT_LE(Context.Budget->Peak.load(), Limit);
        EXPECT_EQ(std::filesystem::exists(Destination), Case.Expected == zvn2zv2::ConversionResult::Written);
        if (Case.Expected == zvn2zv2::ConversionResult::MemoryLimit)
        {
            ASSERT_FALSE(Messages.Texts.empty());
            EXPECT_NE(Messages.Texts[0].find("the memory limit of 33554432 bytes is reached"), std::string::npos)
                << Messages.Texts[0];
        }
        std::filesystem::remove(Destination);
    }
}

// Wherever the limit strikes (in the reader, the tool scene, the settings, a stage, the
// writer or the compressor), the conversion fails with the limit's message and nothing else:
// never the fatal error box of an unexpected fault, never a written file.
TEST_F(ConversionContextTest, TheLimitStrikingAnywhereIsReportedAsTheLimit)
{
    const std::string Source = Scratch.Path("sample.zvn");
    const std::string Destination = Scratch.Path("sample.zv2");
    zvntest::WriteFileBytes(Source, zvntest::WriteZVN(zvntest::MakeSampleSpec()));
    uint32_t Refused = 0;
    uint32_t Written = 0;
    for (uint64_t Limit = 64 << 10; Limit <= 8 << 20; Limit += 32 << 10)
    {
        SCOPED_TRACE(Limit);
        ConversionContext Context(Limit);
        Collected Messages;
        Context.Callback = {Collected::Collect, &Messages};
        zvn2zv2::ConversionRequest Limited = Request(Source, Destination);
        Limited.Context = &Context;
        const zvn2zv2::ConversionResult Result = zvn2zv2::ConvertZVNFile(Limited);
        ASSERT_TRUE(Result == zvn2zv2::ConversionResult::Written || Result == zvn2zv2::ConversionResult::MemoryLimit);
        EXPECT_EQ(std::filesystem::exists(Destination), Result == zvn2zv2::ConversionResult::Written);
        for (const std::string& Text : Messages.Texts)
        {
            EXPECT_EQ(Text.find("unexpected fatal error"), std::string::npos) << Text;
        }
        Refused += Result == zvn2zv2::ConversionResult::MemoryLimit ? 1 : 0;
        Written += Result == zvn2zv2::ConversionResult::Written ? 1 : 0;
        std::filesystem::remove(Destination);
    }
    EXPECT_GT(Refused, 0u);
    EXPECT_GT(Written, 0u);
}

// A container refused inside the export throws through it; the fault guard knows the limit
// from an unexpected fault and shows no fatal error box for it.
TEST_F(ConversionContextTest, AContainerRefusedInsideTheExportIsNoFatalError)
{
    struct Greedy
    {
        static bool Apply(SettingsNode*, void*)
        {
            Vector<uint8_t> Big(4 << 20);
            return !Big.empty();
        }
    };
    const ExportSettingsHook Hook = {Greedy::Apply, nullptr};
    const std::string Source = Scratch.Path("scene.zvn");
    const std::string Destination = Scratch.Path("scene.zv2");
    zvntest::WriteFileBytes(Source, ChainScene(3));
    for (const uint64_t Limit : {uint64_t(2) << 20, uint64_t(64) << 20})
    {
        SCOPED_TRACE(Limit);
        ConversionContext Context(Limit);
        Collected Messages;
        Context.Callback = {Collected::Collect, &Messages};
        zvn2zv2::ConversionRequest Limited = Request(Source, Destination);
        Limited.Context = &Context;
        Limited.Hook = &Hook;
        const bool Fits = Limit > (uint64_t(8) << 20);
        EXPECT_EQ(zvn2zv2::ConvertZVNFile(Limited),
                  Fits ? zvn2zv2::ConversionResult::Written : zvn2zv2::ConversionResult::MemoryLimit);
        // The refusal is the one message; once the export runs, the scene's texture is
        // encoded with its default (compressed) choice without a message.
        ASSERT_EQ(Messages.Texts.size(), Fits ? 0u : 1u) << ::testing::PrintToString(Messages.Texts);
        if (!Fits)
        {
            EXPECT_NE(Messages.Texts[0].find("for a container: the memory limit of 2097152 bytes is reached"),
                      std::string::npos)
                << Messages.Texts[0];
        }
        std::filesystem::remove(Destination);
    }
}

TEST(MemoryBudgetTest, ChargesStopAtTheLimitAndContainersReturnWhatTheyTook)
{
    ConversionContext Context(1000);
    EXPECT_TRUE(ChargeMemory(Context.Budget, 600));
    EXPECT_FALSE(ChargeMemory(Context.Budget, 401));
    EXPECT_TRUE(Context.Budget->LimitReached.load());
    EXPECT_TRUE(ChargeMemory(Context.Budget, 400));
    ReleaseMemory(Context.Budget, 1000 - 600);
    ReleaseMemory(Context.Budget, 600);
    EXPECT_EQ(Context.Budget->Used.load(), 0u);
    EXPECT_EQ(Context.Budget->Peak.load(), 1000u);

    // A vector made under the context is charged to it, and gives it back even when freed on
    // a thread bound to no context.
    ConversionContext Roomy(1 << 20);
    Vector<uint32_t>* Made = nullptr;
    {
        const ContextScope Scope(&Roomy);
        Made = new Vector<uint32_t>(1000, 7);
        EXPECT_GE(Roomy.Budget->Used.load(), 4000u);
        EXPECT_THROW(Vector<uint8_t>(2 << 20), std::bad_alloc);
    }
    std::thread([&] { delete Made; }).join();
    EXPECT_EQ(Roomy.Budget->Used.load(), 0u);
}

// The sections of one conversion compressed on several threads: whatever the number of
// jobs, the file is the one a single thread writes, byte for byte, for scenes of every kind
// and both compressors.
TEST_F(ConversionContextTest, SectionThreadsWriteTheFileOfOneThread)
{
    const ExportSettingsHook Zimble0 = {UseZimble0, nullptr};
    const struct
    {
        const char* Name;
        Bytes Data;
        const ExportSettingsHook* Hook;
    } Scenes[] = {
        {"sample", zvntest::WriteZVN(zvntest::MakeSampleSpec()), nullptr},
        {"sample, Zimble 0", zvntest::WriteZVN(zvntest::MakeSampleSpec()), &Zimble0},
        {"bone chain", ChainScene(30), nullptr},
        {"shared mesh", zvntest::SharedMeshScene(3000, 4), nullptr},
        {"bones x animations, Zimble 0", zvntest::BonesTimesAnimationsScene(20, 6), &Zimble0},
    };
    const std::string Source = Scratch.Path("scene.zvn");
    for (const auto& Scene : Scenes)
    {
        SCOPED_TRACE(Scene.Name);
        zvntest::WriteFileBytes(Source, Scene.Data);
        Bytes Single;
        for (const uint32_t Jobs : {1u, 2u, 8u})
        {
            SCOPED_TRACE("jobs " + std::to_string(Jobs));
            const std::string Destination = Scratch.Path("jobs" + std::to_string(Jobs) + ".zv2");
            zvn2zv2::ConversionRequest Each = Request(Source, Destination);
            Each.Hook = Scene.Hook;
            Each.Jobs = Jobs;
            ASSERT_EQ(zvn2zv2::ConvertZVNFile(Each), zvn2zv2::ConversionResult::Written);
            const Bytes File = zvntest::ReadFileBytes(Destination);
            if (Jobs == 1)
            {
                Single = File;
                ZV2File Read;
                std::string Error;
                ASSERT_TRUE(ReadZV2File(Single.data(), Single.size(), &Read, &Error)) << Error;
                const uint32_t Expected = Scene.Hook != nullptr ? Zimble0Compression : Zimble1Compression;
                EXPECT_EQ(Read.Sections.at(0).Header.Compression, Expected);
            }
            else
            {
                EXPECT_TRUE(File == Single);
            }
        }
    }
}

// Whether a conversion reached its packaging.
struct LastStage
{
    bool Packaging = false;
    static int Note(void* User, const char* Stage, double)
    {
        LastStage& Seen = *static_cast<LastStage*>(User);
        Seen.Packaging = Seen.Packaging || (Stage != nullptr && std::string(Stage) == "Packaging file");
        return 1;
    }
};

// Wherever a memory limit strikes, a conversion on eight threads fails as one on a single
// thread does: the limit's message once, no file, nothing left charged. It needs more memory
// than one thread only while it packages, so where it is written the single thread's is too,
// byte for byte the same.
TEST_F(ConversionContextTest, SectionThreadsPastTheLimitFailCleanly)
{
    const std::string Source = Scratch.Path("mesh.zvn");
    zvntest::WriteFileBytes(Source, zvntest::SharedMeshScene(20000, 2));
    // A file written under a limit is the whole file: never one whose stages dropped what the
    // limit refused them.
    const std::string Unlimited = Scratch.Path("unlimited.zv2");
    ASSERT_EQ(zvn2zv2::ConvertZVNFile(Request(Source, Unlimited)), zvn2zv2::ConversionResult::Written);
    const Bytes Whole = zvntest::ReadFileBytes(Unlimited);
    uint32_t Refused = 0;
    uint32_t RefusedWhilePackaging = 0;
    uint32_t Written = 0;
    for (uint64_t Limit = 1 << 20; Limit <= 25 << 20; Limit += 2 << 20)
    {
        SCOPED_TRACE(Limit);
        zvn2zv2::ConversionResult Results[2];
        Bytes Files[2];
        for (const uint32_t Jobs : {1u, 8u})
        {
            const size_t Run = Jobs == 1 ? 0 : 1;
            const std::string Destination = Scratch.Path("jobs" + std::to_string(Jobs) + ".zv2");
            ConversionContext Context(Limit);
            Context.Jobs = Jobs;
            Collected Messages;
            LastStage Stage;
            Context.Callback = {Collected::Collect, &Messages};
            Context.Progress = {LastStage::Note, &Stage};
            zvn2zv2::ConversionRequest Limited = Request(Source, Destination);
            Limited.Context = &Context;
            Results[Run] = zvn2zv2::ConvertZVNFile(Limited);
            ASSERT_TRUE(Results[Run] == zvn2zv2::ConversionResult::Written ||
                        Results[Run] == zvn2zv2::ConversionResult::MemoryLimit);
            EXPECT_EQ(std::filesystem::exists(Destination), Results[Run] == zvn2zv2::ConversionResult::Written);
            if (Results[Run] == zvn2zv2::ConversionResult::Written)
            {
                Files[Run] = zvntest::ReadFileBytes(Destination);
            }
            else if (Jobs == 8)
            {
                ++Refused;
                RefusedWhilePackaging += Stage.Packaging ? 1 : 0;
                uint32_t LimitMessages = 0;
                for (const std::string& Text : Messages.Texts)
                {
                    LimitMessages += Text.find("the memory limit of") != std::string::npos ? 1 : 0;
                    EXPECT_EQ(Text.find("unexpected fatal error"), std::string::npos) << Text;
                }
                EXPECT_EQ(LimitMessages, 1u);
            }
            EXPECT_EQ(Context.Budget->Used.load(), 0u);
            EXPECT_LE(Context.Budget->Peak.load(), Limit);
            std::filesystem::remove(Destination);
        }
        if (Results[1] == zvn2zv2::ConversionResult::Written)
        {
            ++Written;
            ASSERT_EQ(Results[0], zvn2zv2::ConversionResult::Written);
            EXPECT_TRUE(Files[1] == Files[0]);
        }
        if (Results[0] == zvn2zv2::ConversionResult::Written)
        {
            EXPECT_TRUE(Files[0] == Whole);
        }
    }
    EXPECT_GT(Refused, 0u);
    // The packaging had begun for some.
    EXPECT_GT(RefusedWhilePackaging, 0u);
    EXPECT_GT(Written, 0u);
}

} // namespace

namespace
{

// The compressor's output buffer, reserved for the whole section at its start, is charged to
// the conversion: a section too large for the budget cannot start, a small one gives back
// what it took when it ends.
TEST(MemoryBudgetTest, TheCompressorsOutputBufferIsCharged)
{
    zvntest::TempDirectory Scratch;
    ConversionContext Context(1 << 20);
    const ContextScope Scope(&Context);
    EXPECT_EQ(BeginFileCompression(16u << 20, 1, Zimble1Compression, nullptr), nullptr);
    EXPECT_TRUE(Context.Budget->LimitReached.load());

    const uint64_t Before = Context.Budget->Used.load();
    FileWriter* Writer = OpenFileForWriting(Scratch.Path("section").c_str(), true);
    ASSERT_NE(Writer, nullptr);
    FileCompression* Small = BeginFileCompression(100000, 1, Zimble1Compression, Writer);
    ASSERT_NE(Small, nullptr);
    EXPECT_GE(Context.Budget->Used.load(), Before + 100000 * 9 / 8);
    uint32_t CompressedSize = 0;
    EndFileCompression(Small, &CompressedSize); // no contents came: not whole, but freed all the same
    CloseFileWriter(Writer);
    EXPECT_EQ(Context.Budget->Used.load(), Before);
}

} // namespace
