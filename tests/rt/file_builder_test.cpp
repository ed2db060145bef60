#include "rt/zarvel_file_builder.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_crc.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using zvntest::Bytes;

// A builder's temporary directory and destination, and the file it wrote, decoded.
class FileBuilderTest : public ::testing::Test
{
  protected:
    zvntest::TempDirectory Scratch;
    std::string TemporaryDirectory = Scratch.Path("tmp");
    std::string Destination = Scratch.Path("out.zv2");

    void SetUp() override { std::filesystem::create_directory(TemporaryDirectory); }

    FileBuilder* Begin(int32_t Sections = 8)
    {
        return BeginFile(Sections, 0x80000011, TemporaryDirectory.c_str(), "ZarvelExport");
    }

    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(TemporaryDirectory))
        {
            Names.push_back(Entry.path().filename().string());
        }
        return Names;
    }

    std::vector<std::string> DestinationDirectory() const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Scratch.Path("")))
        {
            Names.push_back(Entry.path().filename().string());
        }
        return Names;
    }

    Bytes Written() const { return zvntest::ReadFileBytes(Destination); }
};

ZV2SectionHeader SectionOf(const Bytes& File, uint32_t Index)
{
    return DecodeSectionHeader(File.data() + ZV2CRCStart + ZV2SectionHeaderSize * Index);
}

TEST_F(FileBuilderTest, AnEmptyFileIsHeadersOnlyWithTheirCRC)
{
    FileBuilder* Builder = Begin();
    ASSERT_NE(Builder, nullptr);
    EXPECT_EQ(TemporaryFiles().size(), 24u); // three parts of eight sections
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
    const Bytes File = Written();
    ASSERT_EQ(File.size(), 440u);
    ZV2MagicBlock Magic = {};
    ASSERT_TRUE(DecodeMagicBlock(File.data(), &Magic));
    EXPECT_EQ(Magic.HeaderSize, 440u);
    EXPECT_EQ(Magic.HeaderFormat, 0u);
    const ZV2FileHeader Header = DecodeFileHeader(File.data() + 32);
    EXPECT_EQ(Header.Version, 6u);
    EXPECT_EQ(Header.TotalSize, 440u);
    EXPECT_EQ(Header.SectionArrayOffset, 56u);
    EXPECT_EQ(Header.SectionCount, 8u);
    EXPECT_EQ(Header.TypeTag, 0x80000011u);
    EXPECT_EQ(Header.RootObjectReference.SectionIndex, 0u);
    EXPECT_EQ(Header.RootObjectReference.Offset, 0u);
    EXPECT_EQ(Header.CRC, ComputeCRC32(File.data() + 88, 352));
    for (uint32_t Index = 0; Index < 8; ++Index)
    {
        const ZV2SectionHeader Section = SectionOf(File, Index);
        EXPECT_EQ(Section.DataSize, 0u);
        EXPECT_EQ(Section.DataOffset, 440u);
        EXPECT_EQ(Section.Alignment, 4u);
    }
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(DestinationDirectory().size(), 2u); // the file and the temporary directory, nothing else
}

TEST_F(FileBuilderTest, RecordsStartAlignedAndPaddingIsZero)
{
    FileBuilder* Builder = Begin();
    SetSectionFormat(Builder, 3, NoCompression, 32);
    const Bytes Twelve(12, 0xA1);
    const Bytes Forty(40, 0xB2);
    const BuilderReference First = WriteSectionData(Builder, 3, 4, 12, Twelve.data());
    const BuilderReference Second = WriteSectionData(Builder, 3, 0, 40, Forty.data());
    EXPECT_EQ(First.Offset, 0u);
    EXPECT_EQ(Second.Offset, 32u);
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
    const Bytes File = Written();
    const ZV2SectionHeader Section = SectionOf(File, 3);
    ASSERT_EQ(Section.ExpandedDataSize, 96u);
    EXPECT_EQ(Section.DataSize, 96u);
    EXPECT_EQ(Section.Alignment, 32u);
    EXPECT_EQ(Section.First16BitOffset, 96u);
    EXPECT_EQ(Section.First8BitOffset, 96u);
    const Bytes Data(File.begin() + Section.DataOffset, File.begin() + Section.DataOffset + 96);
    Bytes Expected(96, 0);
    std::fill(Expected.begin(), Expected.begin() + 12, 0xA1);
    std::fill(Expected.begin() + 32, Expected.begin() + 72, 0xB2);
    EXPECT_EQ(Data, Expected);
    EXPECT_EQ(ReadUInt32LE(File.data() + 32 + 8), ComputeCRC32(File.data() + 88, File.size() - 88));
}

TEST_F(FileBuilderTest, MarshallingFlagsChooseTheParts)
{
    FileBuilder* Builder = Begin();
    const Bytes Data(8, 0x11);
    const BuilderReference Half = WriteSectionData(Builder, 2, 2, 2, Data.data());
    const BuilderReference Byte = WriteSectionData(Builder, 2, 1, 1, Data.data());
    const BuilderReference Mixed = WriteSectionData(Builder, 2, 5, 8, Data.data());
    EXPECT_EQ(Half.Stream, 1u);
    EXPECT_EQ(Half.Offset, 0u);
    EXPECT_EQ(Byte.Stream, 2u);
    EXPECT_EQ(Byte.Offset, 0u);
    EXPECT_EQ(Mixed.Stream, 2u);
    EXPECT_EQ(Mixed.Offset, 4u);
    EXPECT_EQ(Mixed.SectionIndex, 2u);
    // A pointer in part 2 aimed at part 1: both resolve past the parts before them.
    AddPointerFixup(Builder, Mixed, 4, Half);
    const Bytes Word(4, 0x22);
    const BuilderReference Plain = WriteSectionData(Builder, 2, 4, 4, Word.data());
    AddMarshallingFixup(Builder, Plain, Mixed, 3);
    SetRootReferences(Builder, Half, Mixed);
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));

    const Bytes File = Written();
    const ZV2SectionHeader Section = SectionOf(File, 2);
    EXPECT_EQ(Section.First16BitOffset, 4u);  // part 0: the 4-byte word
    EXPECT_EQ(Section.First8BitOffset, 8u);   // part 1: 2 bytes padded to 4
    EXPECT_EQ(Section.ExpandedDataSize, 20u); // part 2: 1 byte padded to 4, then 8
    ASSERT_EQ(Section.PointerFixupCount, 1u);
    const ZV2PointerFixup Fixup = DecodePointerFixup(File.data() + Section.PointerFixupOffset);
    EXPECT_EQ(Fixup.FromOffset, 8u + 4 + 4);
    EXPECT_EQ(Fixup.To.SectionIndex, 2u);
    EXPECT_EQ(Fixup.To.Offset, 4u);
    ASSERT_EQ(Section.MarshallingFixupCount, 1u);
    const ZV2MarshallingFixup Marshalling = DecodeMarshallingFixup(File.data() + Section.MarshallingFixupOffset);
    EXPECT_EQ(Marshalling.Count, 3u);
    EXPECT_EQ(Marshalling.ObjectOffset, 12u);
    EXPECT_EQ(Marshalling.TypeReference.Offset, 0u);
    const ZV2FileHeader Header = DecodeFileHeader(File.data() + 32);
    EXPECT_EQ(Header.RootTypeReference.Offset, 4u);
    EXPECT_EQ(Header.RootObjectReference.Offset, 12u);
    // The data: the word, the half block, the byte block, the mixed block.
    const uint8_t* Expanded = File.data() + Section.DataOffset;
    EXPECT_EQ(ReadUInt32LE(Expanded), 0x22222222u);
    EXPECT_EQ(Expanded[4], 0x11);
    EXPECT_EQ(Expanded[6], 0x00);
    EXPECT_EQ(Expanded[8], 0x11);
    EXPECT_EQ(Expanded[9], 0x00);
    EXPECT_EQ(Expanded[19], 0x11);
}

TEST_F(FileBuilderTest, OutOfRangeSectionsAreReportedAndNotRecorded)
{
    zvntest::LogCapture Log;
    FileBuilder* Builder = Begin();
    const Bytes Data(4, 1);
    const BuilderReference Good = WriteSectionData(Builder, 0, 4, 4, Data.data());
    const BuilderReference Outside = {8, 0, 0};
    AddPointerFixup(Builder, Good, 0, Outside);
    AddPointerFixup(Builder, Outside, 0, Good);
    AddMarshallingFixup(Builder, Outside, Good, 1);
    AddMarshallingFixup(Builder, Good, Outside, 1);
    const BuilderReference Nowhere = WriteSectionData(Builder, 9, 4, 4, Data.data());
    SetSectionFormat(Builder, -1, 0, 4);
    EXPECT_EQ(Nowhere.SectionIndex, 0u);
    EXPECT_EQ(Nowhere.Offset, 0u);
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
    const Bytes File = Written();
    EXPECT_EQ(SectionOf(File, 0).PointerFixupCount, 0u);
    EXPECT_EQ(SectionOf(File, 0).MarshallingFixupCount, 0u);
    EXPECT_EQ(SectionOf(File, 0).ExpandedDataSize, 4u);
    const std::vector<std::string> Expected = {
        "To.SectionIndex 8 is out of range [0, 8)",     "From.SectionIndex 8 is out of range [0, 8)",
        "Type.SectionIndex 8 is out of range [0, 8)",   "Object.SectionIndex 8 is out of range [0, 8)",
        "InSectionIndex 9 is out of range [0, 8)",      "SectionIndex -1 is out of range [0, 8)",
    };
    ASSERT_EQ(Log.Messages.size(), Expected.size());
    for (size_t Index = 0; Index < Expected.size(); ++Index)
    {
        const std::string& Text = Log.Messages[Index].Text;
        EXPECT_EQ(Text.substr(Text.find("): ") + 3), Expected[Index]);
        EXPECT_EQ(Log.Messages[Index].Type, ErrorLogMessage);
    }
}

TEST_F(FileBuilderTest, AbortingLeavesNothingBehind)
{
    FileBuilder* Builder = Begin();
    const Bytes Data(100, 7);
    WriteSectionData(Builder, 1, 4, 100, Data.data());
    EXPECT_FALSE(TemporaryFiles().empty());
    AbortFile(Builder);
    AbortFile(nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileBuilderTest, AFailedEndLeavesTheDestinationAsItWas)
{
    zvntest::WriteFileBytes(Destination, Bytes{1, 2, 3});
    zvntest::LogCapture Log;
    FileBuilder* Builder = Begin();
    SetSectionFormat(Builder, 0, 7, 4);
    const Bytes Data(16, 9);
    WriteSectionData(Builder, 0, 4, 16, Data.data());
    EXPECT_FALSE(EndFile(Builder, Destination.c_str()));
    EXPECT_EQ(Written(), (Bytes{1, 2, 3}));
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(DestinationDirectory().size(), 2u); // no partial file beside it
    ASSERT_FALSE(Log.Messages.empty());
    EXPECT_NE(Log.Messages[0].Text.find("Unrecognized compression type 7"), std::string::npos);
}

TEST_F(FileBuilderTest, ADestinationInAMissingDirectoryFailsWithThePlatformError)
{
    zvntest::LogCapture Log;
    FileBuilder* Builder = Begin();
    const std::string Missing = Scratch.Path("no/such/dir/out.zv2");
    EXPECT_FALSE(EndFile(Builder, Missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(Missing));
    EXPECT_TRUE(TemporaryFiles().empty());
    ASSERT_FALSE(Log.Messages.empty());
    EXPECT_EQ(Log.Messages[0].Origin, PlatformLogOrigin);
    EXPECT_NE(Log.Messages[0].Text.find("open failed with error"), std::string::npos) << Log.Messages[0].Text;
}

TEST_F(FileBuilderTest, AMissingTemporaryDirectoryFailsToBeginAndLeavesNothing)
{
    zvntest::LogCapture Log;
    const std::string Missing = Scratch.Path("absent");
    EXPECT_EQ(BeginFile(8, 0, Missing.c_str(), "ZarvelExport"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Missing));
    EXPECT_FALSE(Log.Messages.empty());
}

TEST_F(FileBuilderTest, TwoBuildersInOneDirectoryAtOnce)
{
    FileBuilder* First = Begin();
    FileBuilder* Second = Begin();
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_STRNE(GetBuilderBaseName(First), GetBuilderBaseName(Second));
    EXPECT_EQ(std::string(GetBuilderBaseName(First)).rfind("ZarvelExport_", 0), 0u);
    EXPECT_EQ(TemporaryFiles().size(), 48u);
    const Bytes A(8, 0xAA);
    const Bytes B(12, 0xBB);
    for (int Round = 0; Round < 3; ++Round)
    {
        WriteSectionData(First, 0, 4, 8, A.data());
        WriteSectionData(Second, 0, 4, 12, B.data());
    }
    const std::string Other = Scratch.Path("other.zv2");
    ASSERT_TRUE(EndFile(First, Destination.c_str()));
    ASSERT_TRUE(EndFile(Second, Other.c_str()));
    const Bytes FirstFile = Written();
    const Bytes SecondFile = zvntest::ReadFileBytes(Other);
    ASSERT_EQ(SectionOf(FirstFile, 0).ExpandedDataSize, 24u);
    ASSERT_EQ(SectionOf(SecondFile, 0).ExpandedDataSize, 36u);
    EXPECT_EQ(Bytes(FirstFile.end() - 24, FirstFile.end()), Bytes(24, 0xAA));
    EXPECT_EQ(Bytes(SecondFile.end() - 36, SecondFile.end()), Bytes(36, 0xBB));
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileBuilderTest, EndFileToWriterStartsAtTheWritersPosition)
{
    FileWriter* Writer = OpenFileForWriting(Destination.c_str(), true);
    ASSERT_NE(Writer, nullptr);
    const Bytes Lead(10, 0x5C);
    ASSERT_TRUE(WriteBytes(Writer, 10, Lead.data()));
    FileBuilder* Builder = Begin(1);
    const Bytes Data(4, 3);
    WriteSectionData(Builder, 0, 4, 4, Data.data());
    ASSERT_TRUE(EndFileToWriter(Builder, Writer));
    CloseFileWriter(Writer);
    const Bytes File = Written();
    ASSERT_EQ(File.size(), 10u + 88 + 44 + 4);
    EXPECT_EQ(Bytes(File.begin(), File.begin() + 10), Lead);
    ZV2MagicBlock Magic = {};
    EXPECT_TRUE(DecodeMagicBlock(File.data() + 10, &Magic));
    const ZV2FileHeader Header = DecodeFileHeader(File.data() + 10 + 32);
    EXPECT_EQ(Header.TotalSize, 136u);
    EXPECT_EQ(Header.CRC, ComputeCRC32(File.data() + 10 + 88, 48));
    // Offsets inside the file are from its own start.
    EXPECT_EQ(SectionOf(Bytes(File.begin() + 10, File.end()), 0).DataOffset, 132u);
}

} // namespace

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

namespace
{

using namespace zarvel;

// A two-record list built through the builder, as the tree writer will: records in section 0
// (alignment 8), their strings in its byte part, the record type in section 6 with its member
// names; then read back, every fixup landing where it was aimed.
TEST_F(FileBuilderTest, AHandBuiltFileReadsBackWithEveryFixupInPlace)
{
    FileBuilder* Builder = Begin();
    SetSectionFormat(Builder, 0, NoCompression, 8);
    const uint8_t Zero[8] = {};
    const BuilderReference First = WriteSectionData(Builder, 0, 0, 8, Zero);  // Name, Next
    const BuilderReference Second = WriteSectionData(Builder, 0, 0, 8, Zero);
    const BuilderReference Alpha = WriteSectionData(Builder, 0, 1, 6, "alpha");
    const BuilderReference Beta = WriteSectionData(Builder, 0, 1, 5, "beta");
    AddPointerFixup(Builder, First, 0, Alpha);
    AddPointerFixup(Builder, First, 4, Second);
    AddPointerFixup(Builder, Second, 0, Beta);

    // The type: {StringMember "Name", ReferenceMember "Next" to itself, end}.
    uint8_t Definition[96] = {};
    WriteUInt32LE(Definition + 0, StringMember);
    WriteUInt32LE(Definition + 32, ReferenceMember);
    const BuilderReference Type = WriteSectionData(Builder, 6, 4, sizeof(Definition), Definition);
    const BuilderReference NameText = WriteSectionData(Builder, 6, 1, 5, "Name");
    const BuilderReference NextText = WriteSectionData(Builder, 6, 1, 5, "Next");
    AddPointerFixup(Builder, Type, 4, NameText);
    AddPointerFixup(Builder, Type, 32 + 4, NextText);
    AddPointerFixup(Builder, Type, 32 + 8, Type);
    SetRootReferences(Builder, Type, First);
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));

    const Bytes File = Written();
    ZV2File Read;
    std::string Error;
    ASSERT_TRUE(ReadZV2File(File.data(), File.size(), &Read, &Error)) << Error;
    EXPECT_EQ(Read.Header.RootObjectReference.SectionIndex, 0u);
    EXPECT_EQ(Read.Header.RootObjectReference.Offset, 0u);
    FileReference Target = {};
    ASSERT_TRUE(FindPointerTarget(Read, {0, 4}, &Target));
    EXPECT_EQ(Target.Offset, 8u); // the second record
    std::string Text;
    ASSERT_TRUE(FindPointerTarget(Read, {0, 8}, &Target));
    ASSERT_TRUE(ReadZV2String(Read, Target, &Text, &Error)) << Error;
    EXPECT_EQ(Text, "beta");
    EXPECT_EQ(Target.Offset, 16u + 8); // the byte part starts after the two records; "alpha" took 8

    ZV2TypeDefinition Definitions;
    ASSERT_TRUE(ReadTypeDefinition(Read, Read.Header.RootTypeReference, &Definitions, &Error)) << Error;
    ASSERT_EQ(Definitions.Members.size(), 2u);
    EXPECT_EQ(Definitions.Members[0].Name, "Name");
    EXPECT_EQ(Definitions.Members[1].Name, "Next");
    EXPECT_EQ(Definitions.Members[1].Kind, uint32_t(ReferenceMember));
    EXPECT_EQ(Definitions.Members[1].ReferencedType.Offset, Read.Header.RootTypeReference.Offset);

    std::string Json;
    ASSERT_TRUE(WriteZV2Json(Read, &Json, &Error)) << Error;
    EXPECT_NE(Json.find("\"alpha\""), std::string::npos) << Json;
    EXPECT_NE(Json.find("\"beta\""), std::string::npos) << Json;
}

} // namespace

#include "rt/zarvel_file_compressor.h"

namespace
{

TEST_F(FileBuilderTest, StoredCompressionConcatenatesTheContentsAndUnknownTypesFail)
{
    const std::string Parts[3] = {Scratch.Path("a"), Scratch.Path("b"), Scratch.Path("c")};
    zvntest::WriteFileBytes(Parts[0], Bytes(12, 1));
    zvntest::WriteFileBytes(Parts[1], Bytes{});
    zvntest::WriteFileBytes(Parts[2], Bytes{7, 8, 9});
    FileWriter* Writer = zarvel::OpenFileForWriting(Destination.c_str(), true);
    ASSERT_NE(Writer, nullptr);
    zarvel::FileCompression* Compression = zarvel::BeginFileCompression(15, 3, zarvel::NoCompression, Writer);
    ASSERT_NE(Compression, nullptr);
    uint8_t Buffer[5];
    const uint32_t Sizes[3] = {12, 0, 3};
    for (int Part = 0; Part < 3; ++Part)
    {
        EXPECT_TRUE(zarvel::CompressContentsOfFile(Compression, Sizes[Part], Parts[Part].c_str(), sizeof(Buffer), Buffer));
    }
    uint32_t Stored = 0;
    EXPECT_TRUE(zarvel::EndFileCompression(Compression, &Stored));
    zarvel::CloseFileWriter(Writer);
    EXPECT_EQ(Stored, 15u);
    EXPECT_EQ(Written(), zvntest::Concat({Bytes(12, 1), Bytes{7, 8, 9}}));

    zvntest::LogCapture Log;
    EXPECT_EQ(zarvel::BeginFileCompression(15, 3, 3, nullptr), nullptr);
    ASSERT_EQ(Log.Messages.size(), 1u);
    EXPECT_EQ(Log.Messages[0].Origin, zarvel::FileCompressionLogOrigin);
    EXPECT_NE(Log.Messages[0].Text.find("Unrecognized compression type 3"), std::string::npos);
}

} // namespace

namespace
{

// The same sections built stored and with each LZ type expand to the same bytes; the
// compressed blocks start with one contents header per part, an empty part included.
TEST_F(FileBuilderTest, CompressedSectionsReadBackAsTheirStoredForm)
{
    std::mt19937 Random(5);
    Bytes Noise(30000);
    for (uint8_t& Byte : Noise)
    {
        Byte = static_cast<uint8_t>(Random());
    }
    Bytes Text;
    while (Text.size() < 20000)
    {
        static const char Words[] = "vertex bone mesh track frame ";
        Text.insert(Text.end(), Words, Words + sizeof(Words) - 1);
        Text.push_back(static_cast<uint8_t>('0' + Random() % 10));
    }
    const auto Build = [&](uint32_t Compression) {
        FileBuilder* Builder = Begin();
        for (int32_t Section = 0; Section < 8; ++Section)
        {
            SetSectionFormat(Builder, Section, Compression, 4);
        }
        WriteSectionData(Builder, 0, 0, static_cast<uint32_t>(Text.size()), Text.data()); // 32-bit part
        WriteSectionData(Builder, 0, 1, 3, "abc");                                         // 8-bit part
        WriteSectionData(Builder, 2, 0, static_cast<uint32_t>(Noise.size()), Noise.data());
        WriteSectionData(Builder, 2, 2, 6, "\x01\x02\x03\x04\x05\x06"); // 16-bit part
        WriteSectionData(Builder, 2, 1, 5, "tail");
        EXPECT_TRUE(EndFile(Builder, Destination.c_str()));
        return Written();
    };
    const Bytes Stored = Build(NoCompression);
    ZV2File Expected;
    std::string Error;
    ASSERT_TRUE(ReadZV2File(Stored.data(), Stored.size(), &Expected, &Error)) << Error;
    for (uint32_t Compression : {Zimble0Compression, Zimble1Compression})
    {
        SCOPED_TRACE(Compression);
        const Bytes File = Build(Compression);
        ZV2File Read;
        ASSERT_TRUE(ReadZV2File(File.data(), File.size(), &Read, &Error)) << Error;
        for (uint32_t Section = 0; Section < 8; ++Section)
        {
            EXPECT_EQ(Read.Sections[Section].Header.Compression, Compression);
            EXPECT_TRUE(Read.Sections[Section].Data == Expected.Sections[Section].Data) << "section " << Section;
        }
        EXPECT_EQ(Read.Sections[1].Header.DataSize, 0u); // empty sections have no block
        EXPECT_LT(Read.Sections[0].Header.DataSize, Text.size() / 2);

        // Section 0's block: three headers, the 16-bit part's empty (no symbols learned).
        const ZV2SectionHeader Header = SectionOf(File, 0);
        const uint8_t* Block = File.data() + Header.DataOffset;
        const uint32_t Window = Compression == Zimble0Compression ? 262136 : 262143;
        const uint32_t NoOffsets = Compression == Zimble0Compression ? 1 : 1024;
        for (uint32_t Part = 0; Part < 3; ++Part)
        {
            EXPECT_EQ(ReadUInt32LE(Block + 12 * Part), Window * 512 + 256) << "part " << Part;
        }
        EXPECT_EQ(ReadUInt32LE(Block + 12 + 4), NoOffsets * 512 + 1);
        EXPECT_EQ(ReadUInt32LE(Block + 12 + 8), 0x01010101u);
        // The output buffer's size, (expanded * 9 + 7) / 8 plus the headers, holds random data too.
        const ZV2SectionHeader NoiseHeader = SectionOf(File, 2);
        EXPECT_LE(NoiseHeader.DataSize, (uint64_t(NoiseHeader.ExpandedDataSize) * 9 + 7) / 8 + (3 * 3 + 9) * 4);
    }
}

} // namespace

namespace
{

TEST_F(FileBuilderTest, LZCompressionFailsOnContentsItCannotReadWhole)
{
    const std::string Part = Scratch.Path("part");
    zvntest::WriteFileBytes(Part, Bytes(10, 4));
    for (uint32_t Compression : {Zimble0Compression, Zimble1Compression})
    {
        FileWriter* Writer = zarvel::OpenFileForWriting(Destination.c_str(), true);
        ASSERT_NE(Writer, nullptr);
        zarvel::FileCompression* State = zarvel::BeginFileCompression(30, 3, Compression, Writer);
        ASSERT_NE(State, nullptr);
        uint8_t Buffer[4];
        EXPECT_TRUE(zarvel::CompressContentsOfFile(State, 10, Part.c_str(), sizeof(Buffer), Buffer));
        EXPECT_FALSE(zarvel::CompressContentsOfFile(State, 11, Part.c_str(), sizeof(Buffer), Buffer)); // short
        EXPECT_FALSE(zarvel::CompressContentsOfFile(State, 10, Scratch.Path("missing").c_str(), sizeof(Buffer), Buffer));
        uint32_t Stored = 1;
        EXPECT_FALSE(zarvel::EndFileCompression(State, &Stored)); // two contents never given
        zarvel::CloseFileWriter(Writer);
        EXPECT_EQ(Stored, 0u);
    }
}

} // namespace
