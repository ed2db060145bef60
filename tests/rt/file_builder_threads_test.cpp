// The file builder compressing its sections on several threads: the file is the one a single
// thread writes, the threads work for the builder's conversion, and a section that fails
// fails the file and leaves nothing behind.

#include "rt/zarvel_context.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_file_compressor.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zarvel;
using zvntest::Bytes;

Bytes Noise(size_t Size, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    Bytes Data(Size);
    for (uint8_t& Byte : Data)
    {
        Byte = static_cast<uint8_t>(Random());
    }
    return Data;
}

// Words and numbers: data the LZ types shrink.
Bytes Text(size_t Size, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    Bytes Data;
    static const char Words[] = "vertex bone mesh track frame ";
    while (Data.size() < Size)
    {
        Data.insert(Data.end(), Words, Words + sizeof(Words) - 1);
        Data.push_back(static_cast<uint8_t>('0' + Random() % 10));
    }
    Data.resize(Size);
    return Data;
}

// The messages of one conversion's context; its callback is called under the context's lock,
// whichever thread logs.
struct Messages
{
    std::vector<std::string> Texts;
    static void Collect(int32_t Type, int32_t, const char* Text, void* User)
    {
        if (Type >= ErrorLogMessage)
        {
            static_cast<Messages*>(User)->Texts.push_back(Text);
        }
    }
    bool Has(const std::string& Part) const
    {
        for (const std::string& Each : Texts)
        {
            if (Each.find(Part) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
};

// Which threads opened the builder's spool files, and for which conversion they worked.
struct SpoolOpens
{
    static inline std::mutex Lock;
    static inline std::set<std::thread::id> Threads;
    static inline std::set<ConversionContext*> Contexts;
    static inline uint32_t Count = 0;

    static FileReader* Open(const char* SourceFile, int32_t SourceLine, const char* FileName)
    {
        if (std::string(FileName).ends_with(".utf"))
        {
            const std::lock_guard<std::mutex> Guard(Lock);
            Threads.insert(std::this_thread::get_id());
            Contexts.insert(CurrentContext());
            ++Count;
        }
        return DefaultOpenFileReader(SourceFile, SourceLine, FileName);
    }
};

class ScopedSpoolOpens
{
  public:
    ScopedSpoolOpens() : Previous(OpenFileReaderCallback)
    {
        SpoolOpens::Threads.clear();
        SpoolOpens::Contexts.clear();
        SpoolOpens::Count = 0;
        OpenFileReaderCallback = SpoolOpens::Open;
    }
    ~ScopedSpoolOpens() { OpenFileReaderCallback = Previous; }
    ScopedSpoolOpens(const ScopedSpoolOpens&) = delete;
    ScopedSpoolOpens& operator=(const ScopedSpoolOpens&) = delete;

  private:
    OpenFileReaderFunction Previous;
};

class FileBuilderThreadsTest : public ::testing::Test
{
  protected:
    zvntest::TempDirectory Scratch;
    std::string TemporaryDirectory = Scratch.Path("tmp");
    std::string Destination = Scratch.Path("out.zv2");

    void SetUp() override { std::filesystem::create_directory(TemporaryDirectory); }

    bool NoTemporaryFiles() const { return std::filesystem::is_empty(TemporaryDirectory); }

    // Only the destination (when written) is left in its directory.
    std::vector<std::string> DestinationDirectory() const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Scratch.Path("")))
        {
            if (Entry.path().filename() != "tmp")
            {
                Names.push_back(Entry.path().filename().string());
            }
        }
        return Names;
    }
};

// Eight sections of different sizes and kinds, every compression type among them, one empty,
// with pointer fixups across sections: sizes in an order unlike the sections' own, so
// that the threads finish them in another order than they are written.
struct SectionPlan
{
    uint32_t Compression;
    Bytes Part0; // 32-bit part
    Bytes Part2; // 8-bit part
};

std::vector<SectionPlan> MixedPlan()
{
    return {
        {Zimble1Compression, Text(800, 1), Noise(7, 2)},
        {Zimble1Compression, Text(20000, 3), Text(1500, 4)},
        {Zimble0Compression, Noise(5000, 5), Text(300, 6)},
        {NoCompression, Noise(150000, 7), {}}, // more than two transfer buffers
        {Zimble1Compression, {}, {}},
        {NoCompression, Text(1000, 8), Noise(33, 9)},
        {Zimble0Compression, Text(12000, 10), {}},
        {Zimble1Compression, Noise(3000, 11), Text(15000, 12)},
    };
}

// Builds the plan with the given jobs; true when EndFile wrote the destination.
bool BuildPlan(const std::string& TemporaryDirectory, const std::vector<SectionPlan>& Plan, uint32_t Jobs,
               const std::string& Destination)
{
    FileBuilder* Builder =
        BeginFile(int32_t(Plan.size()), 0x80000011, TemporaryDirectory.c_str(), "ZarvelExport");
    if (Builder == nullptr)
    {
        return false;
    }
    SetBuilderJobs(Builder, Jobs);
    std::vector<BuilderReference> Firsts;
    for (size_t Index = 0; Index < Plan.size(); ++Index)
    {
        const SectionPlan& Section = Plan[Index];
        SetSectionFormat(Builder, int32_t(Index), Section.Compression, 4);
        Firsts.push_back(WriteSectionData(Builder, int32_t(Index), 0, uint32_t(Section.Part0.size()),
                                          Section.Part0.data()));
        WriteSectionData(Builder, int32_t(Index), 1, uint32_t(Section.Part2.size()), Section.Part2.data());
    }
    for (size_t Index = 0; Index + 1 < Plan.size(); ++Index)
    {
        if (!Plan[Index].Part0.empty() && !Plan[Index + 1].Part0.empty())
        {
            AddPointerFixup(Builder, Firsts[Index], 0, Firsts[Index + 1]);
        }
    }
    return EndFile(Builder, Destination.c_str());
}

TEST_F(FileBuilderThreadsTest, EveryJobCountWritesTheBytesOfOneThread)
{
    const std::vector<SectionPlan> Plan = MixedPlan();
    ASSERT_TRUE(BuildPlan(TemporaryDirectory, Plan, 1, Destination));
    const Bytes Single = zvntest::ReadFileBytes(Destination);

    // The single thread's file is right in itself: every section reads back as written.
    ZV2File Read;
    std::string Error;
    ASSERT_TRUE(ReadZV2File(Single.data(), Single.size(), &Read, &Error)) << Error;
    for (size_t Index = 0; Index < Plan.size(); ++Index)
    {
        // Each part padded with zeros to the alignment of 4; the 16-bit part is empty.
        Bytes Expected = Plan[Index].Part0;
        Expected.resize((Expected.size() + 3) / 4 * 4, 0);
        Expected.insert(Expected.end(), Plan[Index].Part2.begin(), Plan[Index].Part2.end());
        Expected.resize((Expected.size() + 3) / 4 * 4, 0);
        EXPECT_EQ(Read.Sections[Index].Header.Compression, Plan[Index].Compression) << Index;
        EXPECT_TRUE(Read.Sections[Index].Data == Expected) << Index;
    }

    for (const uint32_t Jobs : {2u, 3u, 8u, 0u})
    {
        SCOPED_TRACE("jobs " + std::to_string(Jobs));
        const std::string Parallel = Scratch.Path("jobs" + std::to_string(Jobs) + ".zv2");
        ASSERT_TRUE(BuildPlan(TemporaryDirectory, Plan, Jobs, Parallel));
        EXPECT_TRUE(zvntest::ReadFileBytes(Parallel) == Single);
        EXPECT_TRUE(NoTemporaryFiles());
    }
}

// The threads bind the conversion the builder works for: they open the spool files in its
// context, no more of them than its jobs, and every byte they charged goes back to its budget.
TEST_F(FileBuilderThreadsTest, TheThreadsWorkForTheBuildersConversion)
{
    const std::vector<SectionPlan> Plan = MixedPlan();
    for (const uint32_t Jobs : {1u, 2u, 4u})
    {
        SCOPED_TRACE("jobs " + std::to_string(Jobs));
        ConversionContext Context(64u << 20);
        Context.Jobs = Jobs; // the builder takes the conversion's jobs at BeginFile
        const ScopedSpoolOpens Watch;
        bool Written = false;
        uint64_t Before = 0;
        {
            const ContextScope Scope(&Context);
            Before = Context.Budget->Used.load();
            FileBuilder* Builder = BeginFile(2, 0x80000011, TemporaryDirectory.c_str(), "ZarvelExport");
            ASSERT_NE(Builder, nullptr);
            SetSectionFormat(Builder, 0, Zimble1Compression, 4);
            SetSectionFormat(Builder, 1, Zimble1Compression, 4);
            WriteSectionData(Builder, 0, 0, uint32_t(Plan[1].Part0.size()), Plan[1].Part0.data());
            WriteSectionData(Builder, 1, 0, uint32_t(Plan[6].Part0.size()), Plan[6].Part0.data());
            Written = EndFile(Builder, Destination.c_str());
        }
        EXPECT_TRUE(Written);
        EXPECT_EQ(SpoolOpens::Count, 6u); // three parts of two sections
        EXPECT_EQ(SpoolOpens::Contexts, std::set<ConversionContext*>{&Context});
        EXPECT_GE(SpoolOpens::Threads.size(), 1u);
        EXPECT_LE(SpoolOpens::Threads.size(), size_t(Jobs));
        if (Jobs == 1)
        {
            EXPECT_EQ(SpoolOpens::Threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_EQ(Context.Budget->Used.load(), Before);
        // The compressors' output buffers, at least the smaller section's, were charged here.
        EXPECT_GT(Context.Budget->Peak.load(), Before + Plan[6].Part0.size());
    }
}

// One section that cannot be compressed fails the whole file, with every job count: its
// reason is logged to the conversion, the destination keeps what it held and no temporary or
// partial file is left.
TEST_F(FileBuilderThreadsTest, AFailingSectionFailsTheFileAndLeavesNothing)
{
    struct Case
    {
        const char* Name;
        uint64_t MemoryLimit;
        uint32_t FailingCompression; // of section 6
        size_t FailingSize;
        const char* Message;
    };
    const Case Cases[] = {
        // The output buffer of 12 MiB of data is 13.5 MiB, past the limit of 8 MiB.
        {"memory limit", 8u << 20, Zimble1Compression, 12u << 20, "the memory limit of 8388608 bytes is reached"},
        {"unknown compression", NoMemoryLimit, 7, 5000, "Unrecognized compression type 7"},
    };
    const Bytes Old = {1, 2, 3};
    for (const Case& Each : Cases)
    {
        for (const uint32_t Jobs : {1u, 2u, 8u})
        {
            SCOPED_TRACE(std::string(Each.Name) + ", jobs " + std::to_string(Jobs));
            zvntest::WriteFileBytes(Destination, Old);
            std::vector<SectionPlan> Plan = MixedPlan();
            Plan[6] = {Each.FailingCompression, Text(Each.FailingSize, 13), {}};
            ConversionContext Context(Each.MemoryLimit);
            Messages Heard;
            Context.Callback = {Messages::Collect, &Heard};
            bool Written = true;
            {
                const ContextScope Scope(&Context);
                Written = BuildPlan(TemporaryDirectory, Plan, Jobs, Destination);
            }
            EXPECT_FALSE(Written);
            EXPECT_TRUE(Heard.Has(Each.Message));
            EXPECT_TRUE(zvntest::ReadFileBytes(Destination) == Old);
            EXPECT_TRUE(NoTemporaryFiles());
            EXPECT_EQ(DestinationDirectory(), std::vector<std::string>{"out.zv2"});
            EXPECT_EQ(Context.Budget->Used.load(), 0u);
        }
    }
}

} // namespace
