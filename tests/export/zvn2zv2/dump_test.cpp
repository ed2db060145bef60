/*
 * Compares the text DumpZVNFile prints for ZVN files built in memory with output worked out by
 * hand. Usually a test describes a file as a ZVNFileSpec, WriteZVN turns it into bytes, and Dump
 * returns the result code with the captured text. The expected locations follow from the layout: a
 * 64-byte marker, a 32-byte file directory header, 20 bytes per file directory entry, then frame
 * directories with a 16-byte header and 12 bytes per tree entry. DumpWithDamagedMiddle puts a
 * damaged frame directory between two intact ones, to show that the dump carries on past it.
 */
#include "export/zvn2zv2/zvn2zv2_dump.h"

#include "support/capture.h"
#include "support/memory_file_reader.h"
#include "support/zvn_test_writer.h"
#include "rt/zarvel_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

// An unreadable file directory shows in both members; a damaged frame directory shows in Text
// alone, as Result stays Dumped.
struct Dumped
{
    DumpResult Result;
    std::string Text;
};

Dumped Dump(const Bytes& File)
{
    MemoryFiles Files;
    Files.Add("file.zvn", File);
    CapturedOutput Out;
    const DumpResult Result = DumpZVNFile("file.zvn", Out.File());
    EXPECT_EQ(Files.OpenReaders, 0u) << "the dump closes its reader";
    return {Result, Out.Text()};
}

// The file directory's lines for a file written by WriteZVN with default header fields.
std::string DirectoryText(uint32_t FileBase, const std::vector<std::pair<std::string, uint32_t>>& Entries)
{
    char Line[256];
    std::string Text;
    std::snprintf(Line, sizeof(Line), "  FileBase: 0x%x\n", FileBase);
    Text += Line;
    Text += "  Directory:\n    MagicValue: FileDirectoryMagicValue\n";
    std::snprintf(Line, sizeof(Line), "    NumberOfEntries: %zu\n", Entries.size());
    Text += Line;
    // These values are fixed text, so the helper fits only specs that leave the CRC, byte totals
    // and reserved fields at zero.
    Text += "    FrameDirectoryCRC: 0x0\n    TotalNumberOfBytesHigh: 0\n    TotalNumberOfBytesLow: 0\n"
            "    Reserved[0]: 0x0\n    Reserved[1]: 0x0\n    Reserved[2]: 0x0\n";
    std::snprintf(Line, sizeof(Line), "  Entries[%zu]:\n", Entries.size());
    Text += Line;
    // Entries has to include the end entry, because the dump lists and counts it like the others.
    for (size_t Index = 0; Index < Entries.size(); ++Index)
    {
        std::snprintf(Line, sizeof(Line),
                      "    Entry %zu:\n      MagicValue: %s\n      FileRelativeLocationHigh: 0x0\n"
                      "      FileRelativeLocationLow: 0x%x\n      CRC: 0x0\n      ReadByTimeStamp: 0.000000\n",
                      Index, Entries[Index].first.c_str(), Entries[Index].second);
        Text += Line;
    }
    return Text;
}

TEST(Dump, PrintsTheDirectoryAndTheEntryTreeByteForByte)
{
    ZVNFileSpec Spec;
    // The prefix moves FileBase to 0x64 but not the locations, which count from the marker: the
    // frame directory still starts at 64 + 32 + 2 * 20 = 136 = 0x88.
    Spec.Prefix = ZeroBytes(100);
    Spec.FrameDirectoryCRC = 0xABCDEF01;
    Spec.TotalNumberOfBytesHigh = 0xFFFFFFFF; // printed with %d
    Spec.TotalNumberOfBytesLow = 1234;
    Spec.Reserved[1] = 0x2A;
    FrameDirectory& Directory = Spec.AddFrameDirectory();
    Directory.CRC = 0x99;
    Directory.ReadByTimeStamp = 1.5f;
    // A frame directory's reserved values are printed as signed decimals, unlike the file
    // directory's, which are printed in hexadecimal.
    Directory.Reserved[0] = static_cast<uint32_t>(-7);
    Directory.Reserved[2] = 12;
    FrameEntry& Skeletons = Directory.Add(SkeletonSectionMagicValue, {1, 2, 3, 4});
    // The number in brackets counts all descendants, not just children: the section shows [3] for
    // the skeleton and its two bones. Data follows the same depth-first order, so the section's 4
    // bytes put the skeleton at 0x68, and its 2 bytes put the first bone at 0x6a.
    FrameEntry Skeleton{SkeletonMagicValue, {5, 6}, {{BoneMagicValue, {7}, {}}, {BoneMagicValue, {8}, {}}}};
    Skeletons.Children.push_back(Skeleton);
    Directory.Add(0xCA5E0099, {9}); // not a known magic value
    // An entry without data gets the location where the next byte would go, here 0x6d after 9 data
    // bytes. The frame directory is 100 + 9 = 109 bytes long, so the file directory's end entry
    // lies at 136 + 109 = 245 = 0xf5.
    Directory.Add(DEP_TextTrackEntryMagicValue, {});

    // 6 entries plus the end entry: data starts at 16 + 7 * 12 = 100 = 0x64.
    const std::string Expected =
        "  FileBase: 0x64\n"
        "  Directory:\n"
        "    MagicValue: FileDirectoryMagicValue\n"
        "    NumberOfEntries: 2\n"
        "    FrameDirectoryCRC: 0xabcdef01\n"
        "    TotalNumberOfBytesHigh: -1\n"
        "    TotalNumberOfBytesLow: 1234\n"
        "    Reserved[0]: 0x0\n"
        "    Reserved[1]: 0x2a\n"
        "    Reserved[2]: 0x0\n"
        "  Entries[2]:\n"
        "    Entry 0:\n"
        "      MagicValue: StandardFrameDirectoryMagicValue\n"
        "      FileRelativeLocationHigh: 0x0\n"
        "      FileRelativeLocationLow: 0x88\n"
        "      CRC: 0x99\n"
        "      ReadByTimeStamp: 1.500000\n"
        "    Entry 1:\n"
        "      MagicValue: NullTerminatorMagicValue\n"
        "      FileRelativeLocationHigh: 0x0\n"
        "      FileRelativeLocationLow: 0xf5\n"
        "      CRC: 0x0\n"
        "      ReadByTimeStamp: 0.000000\n"
        "  NumberOfEntries: 7\n"
        "  Reserved[0]: -7\n"
        "  Reserved[1]: 0\n"
        "  Reserved[2]: 12\n"
        "  Entries[7]:\n"
        "    SkeletonSectionMagicValue at 0x64 [3]\n"
        "      SkeletonMagicValue at 0x68 [2]\n"
        "        BoneMagicValue at 0x6a [0]\n"
        "        BoneMagicValue at 0x6b [0]\n"
        "    (unknown enum) at 0x6c [0]\n"
        "    DEP_TextTrackEntryMagicValue       at 0x6d [0]\n";
    const Dumped Out = Dump(WriteZVN(Spec));
    EXPECT_EQ(Out.Result, DumpResult::Dumped);
    EXPECT_EQ(Out.Text, Expected);
}

TEST(Dump, HexadecimalEntryCountOfAFrameDirectory)
{
    ZVNFileSpec Spec;
    FrameDirectory& Directory = Spec.AddFrameDirectory();
    // 25 entries and the end entry make 26, large enough to tell the two formats apart: the frame
    // directory's count is in hexadecimal without a prefix (1a), the array length in decimal.
    // Below 10 they would look the same.
    for (int Index = 0; Index < 25; ++Index)
    {
        Directory.Add(MeshMagicValue);
    }
    const Dumped Out = Dump(WriteZVN(Spec));
    EXPECT_NE(Out.Text.find("  NumberOfEntries: 1a\n"), std::string::npos);
    EXPECT_NE(Out.Text.find("  Entries[26]:\n"), std::string::npos);
}

TEST(Dump, FileThatCannotBeOpened)
{
    MemoryFiles Files;
    CapturedOutput Out;
    // Called directly because Dump registers a file first, and here the name must have no bytes
    // behind it.
    EXPECT_EQ(DumpZVNFile("missing.zvn", Out.File()), DumpResult::CannotOpen);
    EXPECT_EQ(Out.Text(), "Unable to open file.\n");
}

TEST(Dump, DirectoryWithNoFrameDirectories)
{
    for (uint32_t Count : {0u, 1u})
    {
        ZVNFileSpec Spec;
        // Neither count leaves a frame directory to print: 1 is the end entry alone, located at 64
        // + 32 + 20 = 116 = 0x74.
        Spec.NumberOfEntries = Count;
        std::vector<std::pair<std::string, uint32_t>> Entries;
        if (Count == 1)
        {
            Entries.push_back({"NullTerminatorMagicValue", 0x74});
        }
        const Dumped Out = Dump(WriteZVN(Spec));
        EXPECT_EQ(Out.Result, DumpResult::Dumped);
        EXPECT_EQ(Out.Text, DirectoryText(0, Entries)) << Count;
    }
}

TEST(Dump, FrameDirectoryWithOnlyTheEndEntry)
{
    ZVNFileSpec Spec;
    Spec.AddFrameDirectory();
    const Dumped Out = Dump(WriteZVN(Spec));
    // The frame directory takes 16 + 12 = 28 bytes, which puts the end entry at 0x88 + 0x1c =
    // 0xa4. Its own end entry is counted but not printed, so no line follows "Entries[1]:".
    const std::string Expected =
        DirectoryText(0, {{"StandardFrameDirectoryMagicValue", 0x88}, {"NullTerminatorMagicValue", 0xa4}}) +
        "  NumberOfEntries: 1\n  Reserved[0]: 0\n  Reserved[1]: 0\n  Reserved[2]: 0\n  Entries[1]:\n";
    EXPECT_EQ(Out.Text, Expected);
}

TEST(Dump, DirectoryFailuresPrintTheirMessage)
{
    ZVNFileSpec BadMagic;
    BadMagic.MagicValue = 0x12345678;
    BadMagic.AddFrameDirectory().Add(MeshMagicValue);
    ZVNFileSpec HugeCount;
    HugeCount.NumberOfEntries = 0x7FFFFFFF; // 40 GB of entries: beyond 32-bit positions
    ZVNFileSpec LargeCount;
    LargeCount.NumberOfEntries = 0x07FFFFFF; // 2.5 GB of entries that are not there
    // Holds the marker, the header and one end entry, 116 bytes in all. The cuts below stop one
    // byte short of each part: at 63, 95 and 115.
    const Bytes Good = WriteZVN(ZVNFileSpec{});
    // In the first case the non-zero byte at 0 sends the marker search on to 512, past the marker
    // at 100 and past the end of the 216-byte file.
    const struct
    {
        const char* Name;
        Bytes File;
        const char* Text;
    } Cases[] = {
        {"no marker", Concat({NonZeroBytes(1), ZeroBytes(99), Bytes(Good.begin(), Good.end())}),
         "Unable to locate ZVN file marker.\n"},
        {"marker cut off", Bytes(Good.begin(), Good.begin() + 63), "Unable to locate ZVN file marker.\n"},
        {"header cut short", Bytes(Good.begin(), Good.begin() + 95), "Unable to read file directory.\n"},
        {"wrong magic", WriteZVN(BadMagic), "File has magic value of 0x12345678 - must be 0xca5e0000.\n"},
        {"entry array cut short", Bytes(Good.begin(), Good.end() - 1), "Unable to read file directory entry array.\n"},
        {"entry count beyond 32-bit positions", WriteZVN(HugeCount), "Unable to read file directory entry array.\n"},
        {"entry count far beyond the file", WriteZVN(LargeCount), "Unable to read file directory entry array.\n"},
    };
    for (const auto& Case : Cases)
    {
        const Dumped Out = Dump(Case.File);
        EXPECT_EQ(Out.Result, DumpResult::DirectoryUnreadable) << Case.Name;
        // The whole text is compared, so no part of the directory may be printed before the
        // message.
        EXPECT_EQ(Out.Text, Case.Text) << Case.Name;
    }
}

// Three frame directories where the middle one is damaged as given; the other two must
// still be printed, and nothing may be read outside the bytes of the damaged one.
std::string DumpWithDamagedMiddle(const FrameDirectory& Damaged)
{
    ZVNFileSpec Spec;
    // Tree locations count from the start of their own frame directory. Both intact ones hold one
    // entry and the end entry, so their data starts at 16 + 2 * 12 = 40 = 0x28, whatever lies
    // between them.
    Spec.AddFrameDirectory().Add(MeshMagicValue, {1});
    Spec.FrameDirectories.push_back(Damaged);
    Spec.AddFrameDirectory().Add(MaterialMagicValue, {2});
    const Dumped Out = Dump(WriteZVN(Spec));
    EXPECT_EQ(Out.Result, DumpResult::Dumped);
    EXPECT_NE(Out.Text.find("    MeshMagicValue at 0x28 [0]\n"), std::string::npos);
    EXPECT_NE(Out.Text.find("    MaterialMagicValue at 0x28 [0]\n"), std::string::npos);
    return Out.Text;
}

size_t CountOf(const std::string& Text, const std::string& Part)
{
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
    {
        ++Count;
    }
    return Count;
}

TEST(Dump, SkipsFrameDirectoriesShorterThanTheirHeader)
{
    FrameDirectory Tiny;
    Tiny.RawBytes = UInt32Bytes({5, 0, 0}); // 12 bytes
    const std::string Text = DumpWithDamagedMiddle(Tiny);
    // The two hits are the intact neighbours. The file directory's line ends in "0x0", so the
    // newline in the pattern keeps it out.
    EXPECT_EQ(CountOf(Text, "  Reserved[0]: 0\n"), 2u);
}

TEST(Dump, PrintsAnEntryTreeOnlyAsFarAsItsBytesGo)
{
    FrameDirectory Cut;
    Cut.NumberOfEntries = 1000; // 999 tree entries claimed, three present
    Cut.Add(MeshMagicValue, {1});
    Cut.Add(BoneMagicValue, {2});
    const std::string Text = DumpWithDamagedMiddle(Cut);
    // Data starts after three entries: 16 + 36 = 0x34. The end entry is within the claimed
    // count, so it is printed too; nothing after it is.
    EXPECT_NE(Text.find("  Entries[1000]:\n"
                        "    MeshMagicValue at 0x34 [0]\n"
                        "    BoneMagicValue at 0x35 [0]\n"
                        "    NullTerminatorMagicValue at 0x36 [0]\n"
                        "  NumberOfEntries: 2\n"),
              std::string::npos)
        << Text;
}

TEST(Dump, StopsTheTreeBeforeASubtreeThatRunsPastItsParent)
{
    // An entry is a magic value, a location and a descendant count. Location 64 is the end of the
    // frame directory, 16 + 4 * 12, so no entry has data and only the counts matter. In the first
    // case the mesh claims 5 descendants where its parent has room for none; in the second the
    // section claims 3 with only 2 tree entries after it.
    const struct
    {
        const char* Name;
        Bytes Entries;
        const char* Tree;
    } Cases[] = {
        {"child runs past its parent",
         UInt32Bytes({MeshSectionMagicValue, 64, 1, MeshMagicValue, 64, 5, MaterialMagicValue, 64, 0}),
         "    MeshSectionMagicValue at 0x40 [1]\n"},
        {"top level runs past the directory",
         UInt32Bytes({MeshSectionMagicValue, 64, 3, MeshMagicValue, 64, 0, MaterialMagicValue, 64, 0}), ""},
        {"well formed",
         UInt32Bytes({MeshSectionMagicValue, 64, 1, MeshMagicValue, 64, 0, MaterialMagicValue, 64, 0}),
         "    MeshSectionMagicValue at 0x40 [1]\n      MeshMagicValue at 0x40 [0]\n"
         "    MaterialMagicValue at 0x40 [0]\n"},
    };
    for (const auto& Case : Cases)
    {
        FrameDirectory Raw;
        Raw.RawBytes = Concat({UInt32Bytes({4, 0, 0, 0}), Case.Entries, UInt32Bytes({NullTerminatorMagicValue, 64, 0})});
        const std::string Text = DumpWithDamagedMiddle(Raw);
        // The next frame directory's first line has to follow the tree directly, so a line printed
        // after the stop fails the test too.
        const std::string Expected = std::string("  Entries[4]:\n") + Case.Tree + "  NumberOfEntries: 2\n";
        EXPECT_NE(Text.find(Expected), std::string::npos) << Case.Name << "\n" << Text;
    }
}

TEST(Dump, SkipsAFrameDirectoryWhoseLocationsAreOutOfOrder)
{
    ZVNFileSpec Spec;
    Spec.AddFrameDirectory().Add(MeshMagicValue, {1});
    Spec.AddFrameDirectory().Add(MaterialMagicValue, {2});
    // The frame directories lie at 96 + 3 * 20 = 156 and, 41 bytes later, at 197. Each one ends
    // where the next location begins, so lowering the end entry to 100 spoils the second and
    // leaves the first intact. The low location is 8 bytes into an entry, after the magic value
    // and the high half.
    Bytes File = WriteZVN(Spec);
    // The end entry (file directory entry 2, at 96 + 40) now lies before frame directory 1.
    zarvel::WriteUInt32LE(File.data() + 96 + 40 + 8, 100);
    const Dumped Out = Dump(File);
    EXPECT_EQ(Out.Result, DumpResult::Dumped);
    EXPECT_NE(Out.Text.find("    MeshMagicValue at 0x28 [0]\n"), std::string::npos);
    EXPECT_EQ(Out.Text.find("MaterialMagicValue"), std::string::npos);
    // The newline and two spaces match only frame directory counts; the file directory's line is
    // indented by four.
    EXPECT_EQ(CountOf(Out.Text, "\n  NumberOfEntries: "), 1u);
}

} // namespace
