/*
 * Checks a section file builder by writing real files to disk, then decoding them and comparing
 * offsets, checksums and bytes. The tests share one fixture: a builder spools each section into
 * three part files in a temporary directory, and ending it joins the parts, resolves references
 * into section offsets and writes the destination. Ending or aborting finishes a builder, and no
 * test touches it afterwards. Later tests replace process-wide state, namely the random source,
 * the file open callback and the umask, so each puts it back before the next test can run.
 */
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
    // Must stay the first member: the two paths below are computed from it, and members initialize
    // in declaration order. GoogleTest makes a new fixture for each test, so tests do not see each
    // other's files.
    zvntest::TempDirectory Scratch;
    std::string TemporaryDirectory = Scratch.Path("tmp");
    std::string Destination = Scratch.Path("out.zv2");

    // The directory has to exist before Begin, because BeginFile returns null for a missing
    // directory and does not create it.
    void SetUp() override { std::filesystem::create_directory(TemporaryDirectory); }

    // Returns null when the spool files cannot be created. Otherwise three files per section exist
    // on return, and the builder has to be finished with EndFile, EndFileToWriter or AbortFile,
    // which remove them.
    FileBuilder* Begin(int32_t Sections = 8)
    {
        return BeginFile(Sections, 0x80000011, TemporaryDirectory.c_str(), "ZarvelExport");
    }

    // Directory iteration has no defined order, so a test comparing several names must sort them
    // or check them one by one.
    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(TemporaryDirectory))
        {
            Names.push_back(Entry.path().filename().string());
        }
        return Names;
    }

    // An empty name makes Path give the scratch directory itself, so the list holds "tmp" beside
    // the destination. Partial files are created next to the destination, so a leftover one would
    // show up here.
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

// Section headers lie back to back after the 32-byte magic block and the 56-byte file header, so
// they start at byte 88 and take 44 bytes each: section 3 is at 88 + 3 * 44 = 220. File must begin
// at the magic block and be long enough for Index, as neither is checked.
ZV2SectionHeader SectionOf(const Bytes& File, uint32_t Index)
{
    return DecodeSectionHeader(File.data() + ZV2CRCStart + ZV2SectionHeaderSize * Index);
}

// With no data the size is pure header arithmetic: 32 + 56 + 8 * 44 = 440. Changing the default
// section count in Begin changes this number and the spool file count.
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
    // Counted from the file header at byte 32, not from the start of the file, so the array begins
    // at 32 + 56 = 88.
    EXPECT_EQ(Header.SectionArrayOffset, 56u);
    EXPECT_EQ(Header.SectionCount, 8u);
    EXPECT_EQ(Header.TypeTag, 0x80000011u);
    EXPECT_EQ(Header.RootObjectReference.SectionIndex, 0u);
    EXPECT_EQ(Header.RootObjectReference.Offset, 0u);
    // The checksum starts after the file header, which keeps the CRC field out of its own input:
    // 440 - 88 = 352 bytes.
    EXPECT_EQ(Header.CRC, ComputeCRC32(File.data() + 88, 352));
    for (uint32_t Index = 0; Index < 8; ++Index)
    {
        const ZV2SectionHeader Section = SectionOf(File, Index);
        EXPECT_EQ(Section.DataSize, 0u);
        // An empty section still gets an offset, the point where its data would go. Nothing is
        // written for the sections before it either, so the eight share the end of the headers.
        EXPECT_EQ(Section.DataOffset, 440u);
        EXPECT_EQ(Section.Alignment, 4u);
    }
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(DestinationDirectory().size(), 2u); // the file and the temporary directory, nothing else
}

// Flags 4 and 0 both select part 0, so the two records follow each other there. The 12 bytes are
// padded to 32, the second record ends at 32 + 40 = 72, and that is padded to 96.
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
    // Parts 1 and 2 are empty, so both start where part 0 ends, at the section's full size.
    EXPECT_EQ(Section.First16BitOffset, 96u);
    EXPECT_EQ(Section.First8BitOffset, 96u);
    const Bytes Data(File.begin() + Section.DataOffset, File.begin() + Section.DataOffset + 96);
    Bytes Expected(96, 0);
    std::fill(Expected.begin(), Expected.begin() + 12, 0xA1);
    std::fill(Expected.begin() + 32, Expected.begin() + 72, 0xB2);
    EXPECT_EQ(Data, Expected);
    // The CRC field is 8 bytes into the file header. Once there is data the sum runs to the end of
    // the file, padding included.
    EXPECT_EQ(ReadUInt32LE(File.data() + 32 + 8), ComputeCRC32(File.data() + 88, File.size() - 88));
}

// Flag 1 selects part 2 even when combined with 4, as the mixed value 5 shows. Flag 2 alone
// selects part 1, and 4 alone selects part 0.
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
    // The single byte before it was padded to the default alignment of 4. Offsets returned here
    // count from the start of the part, since part sizes are not final until the end.
    EXPECT_EQ(Mixed.Offset, 4u);
    EXPECT_EQ(Mixed.SectionIndex, 2u);
    // A pointer in part 2 aimed at part 1: both resolve past the parts before them.
    AddPointerFixup(Builder, Mixed, 4, Half);
    const Bytes Word(4, 0x22);
    // Written last but placed first in the finished section, because part 0 comes before the other
    // two. This moves the earlier blocks, so their references can only be resolved when the file
    // is ended.
    const BuilderReference Plain = WriteSectionData(Builder, 2, 4, 4, Word.data());
    // The type reference comes first, then the object, then the count; swapping the two references
    // would still compile.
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
    // Part 2 starts at 8, the mixed block is 4 into it, and the pointer is 4 into the block: 16.
    EXPECT_EQ(Fixup.FromOffset, 8u + 4 + 4);
    EXPECT_EQ(Fixup.To.SectionIndex, 2u);
    // The half block is at 0 in part 1, and part 1 starts at 4, after the word.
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
    // Expected layout of the 20 bytes: word at 0 to 3, two half bytes at 4 with zeros to 7, one
    // byte at 8 with zeros to 11, mixed block at 12 to 19.
    EXPECT_EQ(ReadUInt32LE(Expanded), 0x22222222u);
    EXPECT_EQ(Expanded[4], 0x11);
    EXPECT_EQ(Expanded[6], 0x00);
    EXPECT_EQ(Expanded[8], 0x11);
    EXPECT_EQ(Expanded[9], 0x00);
    EXPECT_EQ(Expanded[19], 0x11);
}

// A bad section index costs the one call that used it: it is logged as an error and dropped, and
// the builder can still be ended successfully.
TEST_F(FileBuilderTest, OutOfRangeSectionsAreReportedAndNotRecorded)
{
    zvntest::LogCapture Log;
    FileBuilder* Builder = Begin();
    const Bytes Data(4, 1);
    const BuilderReference Good = WriteSectionData(Builder, 0, 4, 4, Data.data());
    // Eight sections are numbered 0 to 7, so 8 is the first index past the end.
    const BuilderReference Outside = {8, 0, 0};
    AddPointerFixup(Builder, Good, 0, Outside);
    AddPointerFixup(Builder, Outside, 0, Good);
    AddMarshallingFixup(Builder, Outside, Good, 1);
    AddMarshallingFixup(Builder, Good, Outside, 1);
    const BuilderReference Nowhere = WriteSectionData(Builder, 9, 4, 4, Data.data());
    SetSectionFormat(Builder, -1, 0, 4);
    // The refused write returns the same section and offset as the good one above, so a caller
    // cannot tell failure from the returned reference by these two fields.
    EXPECT_EQ(Nowhere.SectionIndex, 0u);
    EXPECT_EQ(Nowhere.Offset, 0u);
    ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
    const Bytes File = Written();
    EXPECT_EQ(SectionOf(File, 0).PointerFixupCount, 0u);
    EXPECT_EQ(SectionOf(File, 0).MarshallingFixupCount, 0u);
    // Just the four bytes of the good write: the data meant for section 9 did not land in section
    // 0, despite the reference that came back.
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
        // Each message begins with a prefix ending in "): ". Cutting it off leaves the part that
        // does not depend on where the message was raised.
        EXPECT_EQ(Text.substr(Text.find("): ") + 3), Expected[Index]);
        EXPECT_EQ(Log.Messages[Index].Type, ErrorLogMessage);
    }
}

TEST_F(FileBuilderTest, AbortingLeavesNothingBehind)
{
    FileBuilder* Builder = Begin();
    const Bytes Data(100, 7);
    WriteSectionData(Builder, 1, 4, 100, Data.data());
    // Shows that there was something to remove; without it the check after the abort would pass on
    // a builder that made no files.
    EXPECT_FALSE(TemporaryFiles().empty());
    AbortFile(Builder);
    // Null is accepted, so cleanup code can abort without first testing whether Begin succeeded.
    AbortFile(nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FileBuilderTest, AFailedEndLeavesTheDestinationAsItWas)
{
    zvntest::WriteFileBytes(Destination, Bytes{1, 2, 3});
    zvntest::LogCapture Log;
    FileBuilder* Builder = Begin();
    // The unknown type 7 does not stop the build here; writing goes on and EndFile is what returns
    // false.
    SetSectionFormat(Builder, 0, 7, 4);
    const Bytes Data(16, 9);
    WriteSectionData(Builder, 0, 4, 16, Data.data());
    // A failed EndFile finishes the builder too. The spool files are gone afterwards without a
    // call to AbortFile.
    EXPECT_FALSE(EndFile(Builder, Destination.c_str()));
    EXPECT_EQ(Written(), (Bytes{1, 2, 3}));
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(DestinationDirectory().size(), 2u); // no partial file beside it
    ASSERT_FALSE(Log.Messages.empty());
    EXPECT_NE(Log.Messages[0].Text.find("Unrecognized compression type 7"), std::string::npos);
}

// The spool directory is valid here, so the builder starts normally and the failure comes from
// opening a file in the destination's directory. The message therefore carries the platform
// layer's origin and not the builder's.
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
    // Checked together with the line after it: the result is null and the missing directory has
    // not been made as a side effect.
    EXPECT_EQ(BeginFile(8, 0, Missing.c_str(), "ZarvelExport"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Missing));
    EXPECT_FALSE(Log.Messages.empty());
}

// Both builders get the same directory and the same name prefix, so nothing but the generated end
// of the base name keeps their spool files apart. The writes alternate so that a shared file would
// mix the two byte values.
TEST_F(FileBuilderTest, TwoBuildersInOneDirectoryAtOnce)
{
    FileBuilder* First = Begin();
    FileBuilder* Second = Begin();
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_STRNE(GetBuilderBaseName(First), GetBuilderBaseName(Second));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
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
    // Section 0 is the one section with data, so its bytes are the last in the file: three rounds
    // of 8 give 24, and three of 12 give 36. Both are multiples of 4, so there is no padding to
    // allow for.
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
    // One section makes the headers 88 + 44 = 132 bytes, and the four data bytes bring the built
    // file to 136.
    FileBuilder* Builder = Begin(1);
    const Bytes Data(4, 3);
    WriteSectionData(Builder, 0, 4, 4, Data.data());
    ASSERT_TRUE(EndFileToWriter(Builder, Writer));
    // The writer still belongs to the caller after EndFileToWriter, which leaves it open.
    CloseFileWriter(Writer);
    const Bytes File = Written();
    ASSERT_EQ(File.size(), 10u + 88 + 44 + 4);
    EXPECT_EQ(Bytes(File.begin(), File.begin() + 10), Lead);
    ZV2MagicBlock Magic = {};
    EXPECT_TRUE(DecodeMagicBlock(File.data() + 10, &Magic));
    const ZV2FileHeader Header = DecodeFileHeader(File.data() + 10 + 32);
    // The ten lead bytes are not counted in the size, and the checksum below likewise starts from
    // the built file's own beginning: 136 - 88 = 48 bytes.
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
    // Each record is two 4-byte pointers, Name at 0 and Next at 4. They are written as zeros and
    // given their targets by the fixups added below.
    const BuilderReference First = WriteSectionData(Builder, 0, 0, 8, Zero);  // Name, Next
    const BuilderReference Second = WriteSectionData(Builder, 0, 0, 8, Zero);
    // The size counts the terminating zero. Six bytes are padded to the section's alignment of 8,
    // so "beta" starts 8 into the byte part.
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
    // The second member's type pointer aims back at the start of the definition, so whatever walks
    // the types has to cope with a cycle.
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
    // Section 0, offset 4 is the first record's Next.
    ASSERT_TRUE(FindPointerTarget(Read, {0, 4}, &Target));
    EXPECT_EQ(Target.Offset, 8u); // the second record
    std::string Text;
    // Section 0, offset 8 is the second record's Name, since that record starts at 8.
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
    // The self-reference must come back as the root type's own offset.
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
    // An empty contents file is valid and must add nothing to the output, while still counting as
    // one of the three announced contents.
    zvntest::WriteFileBytes(Parts[1], Bytes{});
    zvntest::WriteFileBytes(Parts[2], Bytes{7, 8, 9});
    FileWriter* Writer = zarvel::OpenFileForWriting(Destination.c_str(), true);
    ASSERT_NE(Writer, nullptr);
    zarvel::FileCompression* Compression = zarvel::BeginFileCompression(15, 3, zarvel::NoCompression, Writer);
    ASSERT_NE(Compression, nullptr);
    // Smaller than the 12-byte contents, so the first file cannot pass through the buffer in one
    // piece.
    uint8_t Buffer[5];
    const uint32_t Sizes[3] = {12, 0, 3};
    for (int Part = 0; Part < 3; ++Part)
    {
        EXPECT_TRUE(zarvel::CompressContentsOfFile(Compression, Sizes[Part], Parts[Part].c_str(), sizeof(Buffer), Buffer));
    }
    uint32_t Stored = 0;
    EXPECT_TRUE(zarvel::EndFileCompression(Compression, &Stored));
    zarvel::CloseFileWriter(Writer);
    // The stored size is the plain sum of the contents, 12 + 0 + 3, with no headers or padding
    // between them.
    EXPECT_EQ(Stored, 15u);
    EXPECT_EQ(Written(), zvntest::Concat({Bytes(12, 1), Bytes{7, 8, 9}}));

    zvntest::LogCapture Log;
    // The type is refused with a null result and a single message, even though no writer is given,
    // so there is nothing to end afterwards.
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
    // A fixed seed gives the same bytes on each run, which keeps the size checks below repeatable.
    std::mt19937 Random(5);
    Bytes Noise(30000);
    for (uint8_t& Byte : Noise)
    {
        Byte = static_cast<uint8_t>(Random());
    }
    Bytes Text;
    // Each turn adds 29 characters and one digit, so the loop stops after 667 turns with 20010
    // bytes. The varying digit keeps the text from being one exact repetition, yet it stays highly
    // compressible.
    while (Text.size() < 20000)
    {
        static const char Words[] = "vertex bone mesh track frame ";
        Text.insert(Text.end(), Words, Words + sizeof(Words) - 1);
        Text.push_back(static_cast<uint8_t>('0' + Random() % 10));
    }
    // Each call overwrites the same destination, so the bytes are read back and returned before
    // the next build. Apart from the compression type the input is identical from call to call.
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
    // The uncompressed build serves as the reference that both compressed builds are compared
    // with.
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
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing tens of thousands of
            // bytes.
            EXPECT_TRUE(Read.Sections[Section].Data == Expected.Sections[Section].Data) << "section " << Section;
        }
        EXPECT_EQ(Read.Sections[1].Header.DataSize, 0u); // empty sections have no block
        // The repeated words must shrink to under half, here below 10005 bytes; a section stored
        // unchanged would fail this.
        EXPECT_LT(Read.Sections[0].Header.DataSize, Text.size() / 2);

        // Section 0's block: three headers, the 16-bit part's empty (no symbols learned).
        const ZV2SectionHeader Header = SectionOf(File, 0);
        const uint8_t* Block = File.data() + Header.DataOffset;
        // The two types differ in the window value they put in each part's header, and in the
        // value used for a part with no offsets.
        const uint32_t Window = Compression == Zimble0Compression ? 262136 : 262143;
        const uint32_t NoOffsets = Compression == Zimble0Compression ? 1 : 1024;
        for (uint32_t Part = 0; Part < 3; ++Part)
        {
            // Headers are three 32-bit words, 12 bytes apart. The first word packs two numbers:
            // the low nine bits hold 256, and the window value sits above them.
            EXPECT_EQ(ReadUInt32LE(Block + 12 * Part), Window * 512 + 256) << "part " << Part;
        }
        // Second word of the second header, at 12 + 4, packed the same way with 1 in the low nine
        // bits. Part 1 of section 0 received no data, so these are the values for an empty part.
        EXPECT_EQ(ReadUInt32LE(Block + 12 + 4), NoOffsets * 512 + 1);
        EXPECT_EQ(ReadUInt32LE(Block + 12 + 8), 0x01010101u);
        // The output buffer's size, (expanded * 9 + 7) / 8 plus the headers, holds random data too.
        const ZV2SectionHeader NoiseHeader = SectionOf(File, 2);
        // The parts pad to 30000 + 8 + 8 = 30016 bytes. Nine bits for each gives (30016 * 9 + 7) /
        // 8 = 33768, and 72 more bytes bring the limit to 33840. Noise may grow when compressed,
        // but not beyond this.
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
        // Announces three contents with 30 bytes in total. The calls below supply just one of them
        // successfully.
        zarvel::FileCompression* State = zarvel::BeginFileCompression(30, 3, Compression, Writer);
        ASSERT_NE(State, nullptr);
        uint8_t Buffer[4];
        EXPECT_TRUE(zarvel::CompressContentsOfFile(State, 10, Part.c_str(), sizeof(Buffer), Buffer));
        // The file holds 10 bytes and 11 are promised, so the call fails. The state stays usable,
        // as the further calls on it show.
        EXPECT_FALSE(zarvel::CompressContentsOfFile(State, 11, Part.c_str(), sizeof(Buffer), Buffer)); // short
        EXPECT_FALSE(zarvel::CompressContentsOfFile(State, 10, Scratch.Path("missing").c_str(), sizeof(Buffer), Buffer));
        // Starts at 1 so that the later check for 0 proves that a failing end writes the output
        // value.
        uint32_t Stored = 1;
        EXPECT_FALSE(zarvel::EndFileCompression(State, &Stored)); // two contents never given
        zarvel::CloseFileWriter(Writer);
        EXPECT_EQ(Stored, 0u);
    }
}

} // namespace

#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace zarvel;
using RandomDraw = std::array<uint8_t, 8>;
namespace fs = std::filesystem;

// The random source the builder draws its names from, forced: the queued draws first, in
// order, then (when Repeat is set) the last one again and again, else the kernel's. Set
// before any builder starts and only on the test's thread.
struct ForcedDraws
{
    // The state is static because the source is installed as a plain function pointer, which
    // cannot carry an object with it.
    static inline std::deque<RandomDraw> Queue;
    static inline std::optional<RandomDraw> Repeat;
    static inline uint32_t Calls = 0;

    static bool Source(void* Buffer, uint32_t Size)
    {
        // Counted before the branch, so draws passed on to the kernel are included as well.
        ++Calls;
        if (Queue.empty() && !Repeat)
        {
            return GetKernelRandomBytes(Buffer, Size);
        }
        // A copy, not a reference: the entry is popped from the queue before its bytes are used.
        const RandomDraw Draw = Queue.empty() ? *Repeat : Queue.front();
        if (!Queue.empty())
        {
            Queue.pop_front();
        }
        EXPECT_EQ(Size, Draw.size());
        // Limits the copy to the smaller of the two sizes, so a request of another length fails
        // the check above without overrunning either buffer.
        std::memcpy(Buffer, Draw.data(), std::min<size_t>(Size, Draw.size()));
        return true;
    }
};

// Installs the forced draws for one scope. The queue is filled before the source is set, and the
// source is removed before the queue is cleared, so a draw cannot meet half-prepared state.
class ScopedForcedDraws
{
  public:
    explicit ScopedForcedDraws(std::deque<RandomDraw> Draws, std::optional<RandomDraw> Repeat = std::nullopt)
    {
        ForcedDraws::Queue = std::move(Draws);
        ForcedDraws::Repeat = Repeat;
        // Reset here and not in the destructor, so each scope counts from zero.
        ForcedDraws::Calls = 0;
        SetRandomBytesSource(ForcedDraws::Source);
    }
    ~ScopedForcedDraws()
    {
        SetRandomBytesSource(nullptr);
        ForcedDraws::Queue.clear();
        ForcedDraws::Repeat.reset();
    }
    // A copy's destructor would remove the source while the first object still relies on it.
    ScopedForcedDraws(const ScopedForcedDraws&) = delete;
    ScopedForcedDraws& operator=(const ScopedForcedDraws&) = delete;
};


// The temporary files' base name for a draw, from the name the tests give BeginFile: that
// name, "_", the process id, "_" and the draw's 8 bytes as 16 lower-case hex digits.
std::string BaseNameFor(const RandomDraw& Draw)
{
    std::string Name = "ZarvelExport_" + std::to_string(getpid()) + "_";
    static const char Hex[] = "0123456789abcdef";
    for (uint8_t Byte : Draw)
    {
        Name += Hex[Byte >> 4];
        Name += Hex[Byte & 15];
    }
    return Name;
}

const RandomDraw FirstDraw = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const RandomDraw SecondDraw = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

#if !defined(_WIN32) // Windows files carry no permission bits
// lstat looks at the entry itself and does not follow a link. The mask drops the file type bits
// and keeps the permission bits, including set-id and sticky. If the call fails, the test records
// it and the result is 0.
uint32_t PermissionsOf(const std::string& Path)
{
    struct stat Status = {};
    EXPECT_EQ(lstat(Path.c_str(), &Status), 0) << Path;
    return Status.st_mode & 07777;
}
#endif

// The kinds matter because opening a link follows it: a builder that opened a taken name
// carelessly would overwrite the link's target or create the missing one.
enum class Plant
{
    LinkToFile,    // a symbolic link to someone's file
    DanglingLink,  // a symbolic link to a name that does not exist yet
    RegularFile,   // a file of someone else's
};

const char* PlantName(Plant Kind)
{
    return Kind == Plant::LinkToFile     ? "link to a file"
           : Kind == Plant::DanglingLink ? "dangling link"
                                         : "regular file";
}

// Something put at a name the builder will want, and the file a link of it aims at; Check
// tells whether both are as they were put there.
class Planted
{
  public:
    Planted(Plant What, const std::string& Where, const std::string& Target) : Kind(What), At(Where), Victim(Target)
    {
        // A regular file uses no victim, so the constructor returns before a link or target is
        // made.
        if (Kind == Plant::RegularFile)
        {
            zvntest::WriteFileBytes(At, Bytes{'m', 'i', 'n', 'e'});
#if !defined(_WIN32)
            // Sets the mode outright, since the one given at creation depends on the process umask
            // and Check compares it exactly.
            chmod(At.c_str(), 0644);
#endif
            return;
        }
        if (Kind == Plant::LinkToFile)
        {
            zvntest::WriteFileBytes(Victim, Bytes{'v', 'i', 'c', 't', 'i', 'm'});
        }
        // The target comes first and the link second. For a dangling link the target has
        // deliberately not been created.
        fs::create_symlink(Victim, At);
    }
    // Removal acts on the link and not on what it points to, so the victim needs a call of its
    // own. The error codes are ignored because a victim may never have existed.
    ~Planted()
    {
        std::error_code Ignored;
        fs::remove(At, Ignored);
        fs::remove(Victim, Ignored);
    }
    Planted(const Planted&) = delete;
    Planted& operator=(const Planted&) = delete;

    // An ASSERT that fails here leaves just this method; the calling test carries on.
    void Check() const
    {
        if (Kind == Plant::RegularFile)
        {
            // Tested before the contents, because reading would follow a link and could show the
            // right bytes from another file.
            ASSERT_FALSE(fs::is_symlink(At));
            EXPECT_EQ(zvntest::ReadFileBytes(At), (Bytes{'m', 'i', 'n', 'e'}));
#if !defined(_WIN32)
            EXPECT_EQ(PermissionsOf(At), 0644u);
#endif
            return;
        }
        ASSERT_TRUE(fs::is_symlink(At)) << At;
        EXPECT_EQ(fs::read_symlink(At).string(), Victim);
        if (Kind == Plant::LinkToFile)
        {
            EXPECT_EQ(zvntest::ReadFileBytes(Victim), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
        }
        else
        {
            // Looks at the name without following it, so anything that appeared there counts, even
            // another link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(Victim))) << "the link's target was created";
        }
    }

    std::string FileName() const { return fs::path(At).filename().string(); }

  private:
    Plant Kind;
    std::string At;
    std::string Victim;
};

#if defined(_WIN32)
// The C++ runtime there makes no symbolic links: only a file can be planted.
constexpr Plant EveryPlant[] = {Plant::RegularFile};
#else
constexpr Plant EveryPlant[] = {Plant::LinkToFile, Plant::DanglingLink, Plant::RegularFile};
#endif

// A name taken at the first or the last spool file the builder would create: the builder
// draws a new base name, leaves the planted thing alone and deletes only its own files.
TEST_F(FileBuilderTest, ATakenSpoolNameIsLeftAloneAndANewBaseNameDrawn)
{
    struct Where
    {
        int32_t Section;
        int32_t Stream;
    };
    for (Plant Kind : EveryPlant)
    {
        // With eight sections of three parts, 0/0 and 7/2 are the two ends of the set. A collision
        // at the last one finds the other files already made under the first base name, and these
        // must be removed again.
        for (const Where At : {Where{0, 0}, Where{7, 2}})
        {
            SCOPED_TRACE(std::string(PlantName(Kind)) + " at section " + std::to_string(At.Section) + " part " +
                         std::to_string(At.Stream));
            const std::string Name = BaseNameFor(FirstDraw) + "_" + std::to_string(At.Section) + "_" +
                                     std::to_string(At.Stream) + ".utf";
            const Planted Thing(Kind, TemporaryDirectory + "/" + Name, Scratch.Path("victim"));
            // The first draw leads to the planted name and the second to a free one. Declared
            // after the planted thing, so the random source is back to normal before that thing is
            // removed.
            const ScopedForcedDraws Draws({FirstDraw, SecondDraw});
            FileBuilder* Builder = Begin();
            ASSERT_NE(Builder, nullptr);
            EXPECT_EQ(std::string(GetBuilderBaseName(Builder)), BaseNameFor(SecondDraw));
            Thing.Check();
            std::vector<std::string> Files = TemporaryFiles();
            // A full set of 24 under the second name plus the planted entry. Files left over from
            // the abandoned first name would raise the count.
            EXPECT_EQ(Files.size(), 24u + 1);
            for (const std::string& File : Files)
            {
                EXPECT_TRUE(File == Name || File.rfind(BaseNameFor(SecondDraw) + "_", 0) == 0) << File;
            }
            const Bytes Data(8, 0x5A);
            // Flag 4 puts the data in part 0 whatever part the collision was at.
            WriteSectionData(Builder, At.Section, 4, 8, Data.data());
            ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
            Thing.Check();
            // Ending the builder deletes its own 24 files and leaves the planted one.
            EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{Name});
            EXPECT_EQ(SectionOf(Written(), uint32_t(At.Section)).ExpandedDataSize, 8u);
        }
    }
}

TEST_F(FileBuilderTest, WhenEveryDrawnNameIsTakenBeginFailsAndLeavesOnlyWhatWasThere)
{
    for (Plant Kind : EveryPlant)
    {
        SCOPED_TRACE(PlantName(Kind));
        const Planted Thing(Kind, TemporaryDirectory + "/" + BaseNameFor(FirstDraw) + "_3_1.utf",
                            Scratch.Path("victim"));
        // An empty queue with a repeat value means each retry produces the same taken name, so
        // Begin can return only if its number of attempts is limited.
        const ScopedForcedDraws Draws({}, FirstDraw); // the same draw, always
        zvntest::LogCapture Log;
        EXPECT_EQ(Begin(), nullptr);
        EXPECT_GT(ForcedDraws::Calls, 1u); // it did try again
        Thing.Check();
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{Thing.FileName()});
        // One message for the whole failure, not one for each attempt.
        ASSERT_EQ(Log.Messages.size(), 1u);
        EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
        EXPECT_EQ(Log.Messages[0].Origin, FileBuilderLogOrigin);
        EXPECT_NE(Log.Messages[0].Text.find("Every spool file name tried in"), std::string::npos)
            << Log.Messages[0].Text;
    }
}

TEST_F(FileBuilderTest, ATakenPartialNameIsLeftAloneAndTheFileWrittenUnderAnother)
{
    for (Plant Kind : EveryPlant)
    {
        SCOPED_TRACE(PlantName(Kind));
        const ScopedForcedDraws Draws({FirstDraw, SecondDraw});
        FileBuilder* Builder = Begin();
        ASSERT_NE(Builder, nullptr);
        // The first partial name is the destination's with the builder's own base name.
        const Planted Thing(Kind, Destination + "." + BaseNameFor(FirstDraw) + ".partial", Scratch.Path("victim"));
        const Bytes Data(12, 0x3C);
        WriteSectionData(Builder, 1, 4, 12, Data.data());
        // The partial name reuses the builder's base name first, which is taken here, so a second
        // draw is needed. The finished file must still end up at the requested destination.
        ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
        EXPECT_EQ(ForcedDraws::Calls, 2u); // the builder's name, then the partial file's second
        Thing.Check();
        EXPECT_EQ(SectionOf(Written(), 1).ExpandedDataSize, 12u);
        EXPECT_TRUE(TemporaryFiles().empty());
        // The names allowed here include no second partial file: the one that was really written
        // must have been renamed or removed.
        for (const std::string& Name : DestinationDirectory())
        {
            EXPECT_TRUE(Name == "out.zv2" || Name == "tmp" || Name == "victim" || Name == Thing.FileName()) << Name;
        }
        // Lets the next round start without a destination, as this one did.
        fs::remove(Destination);
    }
}

// The ".ctf" files are made only at the end, after the spool files' names (and so the base
// name) could be seen in the directory.
TEST_F(FileBuilderTest, ATakenCompressedNameIsLeftAloneAndTheSectionCompressedUnderAnother)
{
    for (Plant Kind : EveryPlant)
    {
        SCOPED_TRACE(PlantName(Kind));
        FileBuilder* Builder = Begin();
        ASSERT_NE(Builder, nullptr);
        const std::string Base = GetBuilderBaseName(Builder);
        // These names carry a section number but no part number, as there is one such file per
        // section. Section 0 keeps the default format and section 5 is compressed, which covers
        // both ways of producing one.
        const Planted First(Kind, TemporaryDirectory + "/" + Base + "_0.ctf", Scratch.Path("victim0"));
        const Planted Second(Kind, TemporaryDirectory + "/" + Base + "_5.ctf", Scratch.Path("victim5"));
        SetSectionFormat(Builder, 5, Zimble1Compression, 4);
        // Section 0 holds where the root type points (0:0): room for its 32-byte end record.
        const Bytes Zeros(32, 0);
        // Twelve bytes, a multiple of the alignment of 4, so the section reads back without
        // padding and can be compared directly.
        const Bytes Text = {'s', 'e', 'c', 't', 'i', 'o', 'n', ' ', 'f', 'i', 'v', 'e'};
        WriteSectionData(Builder, 0, 4, uint32_t(Zeros.size()), Zeros.data());
        WriteSectionData(Builder, 5, 1, uint32_t(Text.size()), Text.data());
        ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
        First.Check();
        Second.Check();
        std::vector<std::string> Left = TemporaryFiles();
        // Directory order is unspecified, so the two names are sorted before the comparison.
        std::sort(Left.begin(), Left.end());
        EXPECT_EQ(Left, (std::vector<std::string>{First.FileName(), Second.FileName()}));

        const Bytes File = Written();
        ZV2File Read;
        std::string Error;
        ASSERT_TRUE(ReadZV2File(File.data(), File.size(), &Read, &Error)) << Error;
        EXPECT_TRUE(Read.Sections[0].Data == Zeros);
        EXPECT_TRUE(Read.Sections[5].Data == Text);
    }
}

#if !defined(_WIN32)
// What the builder's own files look like while EndFile writes: the open callback runs when
// each spool file is compressed and each ".ctf" copied, the partial file open meanwhile.
struct FilesSeenWhileWriting
{
    static inline std::string TemporaryDirectory;
    static inline std::string DestinationDirectory;
    // Keyed by file name, so a file seen several times keeps the mode from the latest look.
    static inline std::map<std::string, uint32_t> Modes; // file name → permission bits

    static void Look(const std::string& Directory)
    {
        for (const auto& Entry : fs::directory_iterator(Directory))
        {
            // Skips the temporary directory, which is itself an entry of the destination's
            // directory.
            if (Entry.is_regular_file())
            {
                Modes[Entry.path().filename().string()] = PermissionsOf(Entry.path().string());
            }
        }
    }
    static FileReader* Open(const char* SourceFile, int32_t SourceLine, const char* FileName)
    {
        Look(TemporaryDirectory);
        Look(DestinationDirectory);
        // Passes the call on to the default function, so watching does not change what EndFile
        // reads.
        return DefaultOpenFileReader(SourceFile, SourceLine, FileName);
    }
};
#endif

TEST_F(FileBuilderTest, SpoolCompressedAndPartialFilesArePrivateWhateverTheUmask)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files carry no permission bits and processes no umask";
#else
    // Mode 0600 passes unchanged through 0 and 022, but 0277 would cut it to 0400. That round
    // shows that the mode does not come from creation alone. A umask of 0 would expose files
    // created with wider permissions.
    for (const mode_t Mask : {mode_t(0), mode_t(022), mode_t(0277)})
    {
        // The number appears in decimal, so 022 is shown as 18 and 0277 as 191.
        SCOPED_TRACE("umask " + std::to_string(Mask));
        const zvntest::ScopedUmask Umask(Mask);
        FileBuilder* Builder = Begin();
        ASSERT_NE(Builder, nullptr);
        for (const std::string& Name : TemporaryFiles())
        {
            EXPECT_EQ(PermissionsOf(TemporaryDirectory + "/" + Name), 0600u) << Name;
        }
        const Bytes Data(40, 0x77);
        WriteSectionData(Builder, 2, 4, 40, Data.data());

        FilesSeenWhileWriting::TemporaryDirectory = TemporaryDirectory;
        FilesSeenWhileWriting::DestinationDirectory = Scratch.Path("");
        FilesSeenWhileWriting::Modes.clear();
        const OpenFileReaderFunction Previous = OpenFileReaderCallback;
        OpenFileReaderCallback = FilesSeenWhileWriting::Open;
        // The result is kept and asserted only after the callback is put back; asserting here
        // could leave the test with the callback still installed.
        const bool Ended = EndFile(Builder, Destination.c_str());
        OpenFileReaderCallback = Previous;
        ASSERT_TRUE(Ended);

        bool SawPartial = false;
        bool SawCompressed = false;
        for (const auto& [Name, Mode] : FilesSeenWhileWriting::Modes)
        {
            if (Name == "out.zv2")
            {
                continue; // left from the round before
            }
            // These two flags prove that both kinds of file were really observed, since the mode
            // check alone would pass on an empty map. No format was set for section 2, so
            // uncompressed sections go through a ".ctf" file as well.
            SawPartial = SawPartial || Name.ends_with(".partial");
            SawCompressed = SawCompressed || Name.ends_with("_2.ctf");
            EXPECT_EQ(Mode, 0600u) << Name;
        }
        EXPECT_TRUE(SawPartial);
        EXPECT_TRUE(SawCompressed);
        fs::remove(Destination);
    }
#endif
}

// An existing destination keeps its permission bits; a new one gets 0666 less the umask, as
// a file created there directly would.
TEST_F(FileBuilderTest, TheDestinationGetsTheModeItWouldHaveHadIfWrittenInPlace)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files carry no permission bits and processes no umask";
#else
    struct Case
    {
        std::optional<uint32_t> Existing; // the mode of the destination before, if there is one
        mode_t Umask;
        uint32_t Expected;
    };
    // The telling cases are 0604 with umask 077, which masking would reduce to 0600, and 0640 with
    // umask 0, where a new file would get 0666. For a new file 0666 less 027 is 0640.
    const Case Cases[] = {
        {0640, 022, 0640}, {0640, 0, 0640},   {0600, 0, 0600},   {0604, 077, 0604},
        {std::nullopt, 027, 0640}, {std::nullopt, 0, 0666}, {std::nullopt, 002, 0664}, {std::nullopt, 077, 0600},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE((Each.Existing ? "existing " + std::to_string(*Each.Existing) : std::string("new")) + ", umask " +
                     std::to_string(Each.Umask));
        fs::remove(Destination);
        if (Each.Existing)
        {
            zvntest::WriteFileBytes(Destination, Bytes{1, 2, 3});
            // chmod ignores the umask, so the starting mode is exact whatever the process had set
            // before.
            ASSERT_EQ(chmod(Destination.c_str(), *Each.Existing), 0);
        }
        // Set after the old destination is in place, so it affects just what the builder creates.
        const zvntest::ScopedUmask Umask(Each.Umask);
        FileBuilder* Builder = Begin();
        ASSERT_NE(Builder, nullptr);
        ASSERT_TRUE(EndFile(Builder, Destination.c_str()));
        EXPECT_EQ(Written().size(), 440u);
        EXPECT_EQ(PermissionsOf(Destination), Each.Expected);
    }
#endif
}

// Builders on several threads at once, all in one directory: each gets names of its own
// and writes its own file.
TEST_F(FileBuilderTest, BuildersOnSeveralThreadsAtOnce)
{
    constexpr int ThreadCount = 4;
    constexpr int FilesPerThread = 6;
    std::atomic<int> Failures{0};
    std::vector<std::thread> Threads;
    for (int Thread = 0; Thread < ThreadCount; ++Thread)
    {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run. The rest is captured by reference, so the threads must be joined before these
        // locals go away.
        Threads.emplace_back([&, Thread] {
            for (int Round = 0; Round < FilesPerThread; ++Round)
            {
                // Gives each file its own number from 1 to 24; the last is 3 * 6 + 5 + 1. It sets
                // the file name, the fill byte and the length, so data that strayed between
                // builders would not match.
                const uint8_t Mark = uint8_t(Thread * FilesPerThread + Round + 1);
                FileBuilder* Builder = BeginFile(2, 0, TemporaryDirectory.c_str(), "ZarvelExport");
                if (Builder == nullptr)
                {
                    ++Failures;
                    continue;
                }
                const Bytes Data(4 * size_t(Mark), Mark); // a whole number of 4-byte units: no padding
                // Flag 1 selects part 2. The other parts are empty, so the bytes still begin at
                // the start of the section.
                WriteSectionData(Builder, 1, 1, uint32_t(Data.size()), Data.data());
                const std::string Name = Scratch.Path("out" + std::to_string(Mark) + ".zv2");
                if (!EndFile(Builder, Name.c_str()))
                {
                    ++Failures;
                }
            }
        });
    }
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
    // Read after the joins, when no thread can change it any more.
    EXPECT_EQ(Failures.load(), 0);
    EXPECT_TRUE(TemporaryFiles().empty());
    for (int Mark = 1; Mark <= ThreadCount * FilesPerThread; ++Mark)
    {
        const Bytes File = zvntest::ReadFileBytes(Scratch.Path("out" + std::to_string(Mark) + ".zv2"));
        ZV2File Read;
        std::string Error;
        ASSERT_TRUE(ReadZV2File(File.data(), File.size(), &Read, &Error)) << Mark << ": " << Error;
        // File 24, for example, must hold 96 bytes of value 24 in section 1.
        EXPECT_TRUE(Read.Sections[1].Data == Bytes(4 * size_t(Mark), uint8_t(Mark))) << Mark;
    }
}

} // namespace
