/*
 * Tests the two lowest layers of reading a ZVN file, a positioned stream and the directory reader
 * built on it, against files made in memory. A spec is encoded to bytes and stored in MemoryFiles
 * under a name, a stream opens that name, and ZVNFile loads the file directory from the stream.
 * After that a frame directory can be loaded by index and its objects asked for. The reader holds
 * one frame directory at a time, so the object getters answer for the last one loaded. Damaged
 * input must end in failed loads, zero counts or null pointers.
 */
#include "export/zvn2zv2/legacy/zvn_file.h"

#include "support/memory_file_reader.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

// A standard frame directory: two top-level objects, the first with one child.
ZVNFileSpec TwoObjectFile(Bytes Prefix)
{
    ZVNFileSpec Spec;
    Spec.Prefix = std::move(Prefix);
    FrameDirectory& Directory = Spec.AddFrameDirectory();
    // The child is attached through this reference before the second Add puts another entry into
    // the directory. Written out, the directory has four entries: this section with 3 bytes, its
    // child with 2, the material section with 4, and the end entry.
    FrameEntry& Skeletons = Directory.Add(SkeletonSectionMagicValue, {1, 2, 3});
    Skeletons.Children.push_back({SkeletonMagicValue, {4, 5}, {}});
    Directory.Add(MaterialSectionMagicValue, {6, 7, 8, 9});
    return Spec;
}

TEST(LegacyReadStream, ReadAdvancesByTheCountEvenWhenShort)
{
    MemoryFiles Files;
    Files.Add("file", {10, 11, 12, 13, 14});
    LegacyReadStream Stream("file");
    ASSERT_TRUE(Stream.IsValid());

    uint8_t Buffer[8] = {};
    Stream.SetBase(1);
    ASSERT_TRUE(Stream.SetPosition(1));
    // Base 1 plus position 1 is file byte 2, so the two bytes read are 12 and 13. The position is
    // counted from the base and moves to 3.
    EXPECT_TRUE(Stream.Read(2, Buffer));
    EXPECT_EQ(Buffer[0], 12);
    EXPECT_EQ(Buffer[1], 13);
    EXPECT_EQ(Stream.GetPosition(), 3);
    // Position 3 is file byte 4, the last one. The call fails but still delivers that byte, and
    // the position moves by the 4 bytes asked for, from 3 to 7, not by the 1 received.
    EXPECT_FALSE(Stream.ReadBytes(4, Buffer)); // one byte left
    EXPECT_EQ(Buffer[0], 14);
    EXPECT_EQ(Stream.GetPosition(), 7);

    // Base and position keep only the low 32 bits.
    Stream.SetBase(0x100000000ll);
    // Base 0x100000000 becomes 0 and position 0x100000002 becomes 2, so the read below lands on
    // file byte 2, which holds 12.
    Stream.SetPosition(0x100000002ll);
    EXPECT_EQ(Stream.GetPosition(), 2);
    EXPECT_TRUE(Stream.Read(1, Buffer));
    EXPECT_EQ(Buffer[0], 12);
}

TEST(LegacyReadStream, WithoutAReaderEveryReadFails)
{
    MemoryFiles Files;
    LegacyReadStream Stream("missing");
    EXPECT_FALSE(Stream.IsValid());
    uint8_t Byte;
    EXPECT_FALSE(Stream.Read(1, &Byte));
    EXPECT_EQ(Stream.ReadAtMost(1, &Byte), 0u);
}

TEST(LegacyReadStream, ClosesItsReader)
{
    MemoryFiles Files;
    Files.Add("file", {1});
    {
        // The inner scope ends the stream while Files is still alive, so the reader count can be
        // checked after the destructor has run.
        LegacyReadStream Stream("file");
        EXPECT_EQ(Files.OpenReaders, 1u);
    }
    EXPECT_EQ(Files.OpenReaders, 0u);
}

TEST(ZVNFile, LoadsTheDirectoryAndServesObjects)
{
    MemoryFiles Files;
    // The 3 + 509 = 512 bytes ahead of the marker are what GetFileBase must report, and locations
    // in the file must still resolve with them in front.
    ZVNFileSpec Spec = TwoObjectFile(Concat({NonZeroBytes(3), ZeroBytes(509)}));
    Spec.FrameDirectories[0].ReadByTimeStamp = 2.5f;
    Files.Add("file", WriteZVN(Spec));
    LegacyReadStream Stream("file");
    ZVNFile File;
    File.Load(&Stream);
    ASSERT_TRUE(File.IsLoaded());
    EXPECT_EQ(File.GetFileBase(), 512u);
    EXPECT_EQ(File.GetFrameDirectoryCount(), 1u);
    EXPECT_EQ(File.GetFileDirectoryEntry(0).MagicValue, uint32_t(StandardFrameDirectoryMagicValue));
    EXPECT_EQ(File.GetFileDirectoryEntry(0).ReadByTimeStamp, 2.5f);
    EXPECT_EQ(File.GetFileDirectoryEntry(1).MagicValue, uint32_t(NullTerminatorMagicValue));
    EXPECT_EQ(File.GetFileDirectoryEntry(2).MagicValue, 0u); // past the end: all zero

    ASSERT_TRUE(File.LoadFrameDirectory(0));
    EXPECT_TRUE(File.IsFrameDirectoryRead());
    ASSERT_EQ(File.GetFrameEntryCount(), 4u); // three objects and the end entry
    EXPECT_EQ(File.GetFrameEntry(0).MagicValue, uint32_t(SkeletonSectionMagicValue));
    EXPECT_EQ(File.GetFrameEntry(0).DescendantCount, 1u);
    EXPECT_EQ(File.GetFrameEntry(1).MagicValue, uint32_t(SkeletonMagicValue));
    EXPECT_EQ(File.GetFrameEntry(2).MagicValue, uint32_t(MaterialSectionMagicValue));

    // An object's size is the distance from its offset to the next entry's offset. The skeleton
    // section is therefore 3 bytes long and not 3 + 2, because its child's bytes start where its
    // own end. The end entry has no successor and gets 0.
    const uint32_t Sizes[] = {3, 2, 4, 0};
    const Bytes Data[] = {{1, 2, 3}, {4, 5}, {6, 7, 8, 9}};
    for (uint32_t Index = 0; Index < 4; ++Index)
    {
        ASSERT_EQ(File.GetObjectSize(Index), Sizes[Index]) << Index;
        if (Index < 3)
        {
            EXPECT_EQ(Bytes(File.GetObjectData(Index), File.GetObjectData(Index) + Sizes[Index]), Data[Index]);
        }
    }
    EXPECT_EQ(File.GetObjectData(4), nullptr);
    // The refused load also gives up directory 0, which was loaded until now, so a caller cannot
    // go on using the old objects after a failure.
    EXPECT_FALSE(File.LoadFrameDirectory(1)); // the end entry is not a frame directory
    EXPECT_FALSE(File.IsFrameDirectoryRead());
    File.Destroy();
}

TEST(ZVNFile, StaysUnloadedWhenTheDirectoryCannotBeRead)
{
    struct Case
    {
        const char* Name;
        Bytes File;
    };
    ZVNFileSpec BadMagic = TwoObjectFile({});
    BadMagic.MagicValue = 0x12345678;
    ZVNFileSpec HugeCount = TwoObjectFile({});
    // This count times the 20 bytes of an entry does not fit in 32 bits, so a size check done in
    // 32-bit arithmetic could wrap and accept it.
    HugeCount.NumberOfEntries = 0xFFFFFFFF;
    const Bytes Good = WriteZVN(TwoObjectFile({}));
    // Without a prefix the file starts with a 64-byte marker, a 32-byte header and two 20-byte
    // entries, one for the frame directory and one for the end. The cuts at 64 + 31 and 64 + 32 +
    // 39 each leave the part one byte short.
    const Case Cases[] = {
        {"no marker", NonZeroBytes(2000)},
        {"header cut short", Bytes(Good.begin(), Good.begin() + 64 + 31)},
        {"wrong header magic", WriteZVN(BadMagic)},
        {"entry array cut short", Bytes(Good.begin(), Good.begin() + 64 + 32 + 39)},
        {"entry count far beyond the file", WriteZVN(HugeCount)},
    };
    for (const Case& Each : Cases)
    {
        MemoryFiles Files;
        Files.Add("file", Each.File);
        LegacyReadStream Stream("file");
        ZVNFile File;
        File.Load(&Stream);
        EXPECT_FALSE(File.IsLoaded()) << Each.Name;
        EXPECT_EQ(File.GetFrameDirectoryCount(), 0u) << Each.Name;
        EXPECT_FALSE(File.LoadFrameDirectory(0)) << Each.Name;
    }
}

TEST(ZVNFile, NumberOfEntriesZeroAndOneHaveNoFrameDirectories)
{
    // The stored count includes the end entry, so 1 means no frame directories. For 0, subtracting
    // the end entry must not wrap round to 0xFFFFFFFF.
    for (uint32_t Count : {0u, 1u})
    {
        MemoryFiles Files;
        ZVNFileSpec Spec;
        Spec.NumberOfEntries = Count;
        Files.Add("file", WriteZVN(Spec));
        LegacyReadStream Stream("file");
        ZVNFile File;
        File.Load(&Stream);
        EXPECT_TRUE(File.IsLoaded()) << Count;
        EXPECT_EQ(File.GetFrameDirectoryCount(), 0u) << Count;
    }
}

TEST(ZVNFile, IgnoresTheHighHalfOfLocations)
{
    MemoryFiles Files;
    ZVNFileSpec Spec = TwoObjectFile({});
    Spec.LocationHigh = 0x7;
    Files.Add("file", WriteZVN(Spec));
    LegacyReadStream Stream("file");
    ZVNFile File;
    File.Load(&Stream);
    ASSERT_TRUE(File.IsLoaded());
    ASSERT_TRUE(File.LoadFrameDirectory(0));
    EXPECT_EQ(File.GetFrameEntryCount(), 4u);
}

TEST(ZVNFile, DamagedFrameDirectoriesStayWithinTheirBytes)
{
    // Entry count beyond the bytes: cut to the entries present.
    ZVNFileSpec Spec = TwoObjectFile({});
    Spec.FrameDirectories[0].NumberOfEntries = 1000;
    // An object whose offset lies outside the frame directory, and a reversed pair.
    FrameDirectory Raw;
    // A 16-byte header and three 12-byte entries of magic, offset and descendant count make 52
    // bytes. Offset 9999 is outside them, while 40 is inside and still yields a data pointer.
    Raw.RawBytes = Concat({UInt32Bytes({3, 0, 0, 0}), UInt32Bytes({SkeletonMagicValue, 9999, 0}),
                           UInt32Bytes({MeshMagicValue, 40, 0}), UInt32Bytes({NullTerminatorMagicValue, 20, 0})});
    Spec.FrameDirectories.push_back(Raw);
    // Shorter than the 16-byte header.
    FrameDirectory Tiny;
    Tiny.RawBytes = Bytes{1, 0, 0};
    Spec.FrameDirectories.push_back(Tiny);

    MemoryFiles Files;
    Files.Add("file", WriteZVN(Spec));
    LegacyReadStream Stream("file");
    ZVNFile File;
    File.Load(&Stream);
    ASSERT_TRUE(File.IsLoaded());
    ASSERT_EQ(File.GetFrameDirectoryCount(), 3u);

    ASSERT_TRUE(File.LoadFrameDirectory(0));
    const uint32_t Present = (File.GetFrameDirectorySize() - 16) / 12;
    EXPECT_EQ(File.GetFrameEntryCount(), Present);
    EXPECT_LT(Present, 1000u);
    // The loop runs two indexes past the entries so that out-of-range lookups are covered too.
    for (uint32_t Index = 0; Index < Present + 2; ++Index)
    {
        const uint8_t* Data = File.GetObjectData(Index);
        const uint32_t Size = File.GetObjectSize(Index);
        if (Data != nullptr)
        {
            EXPECT_LE(Data + Size, File.GetFrameDirectoryData() + File.GetFrameDirectorySize());
        }
    }

    ASSERT_TRUE(File.LoadFrameDirectory(1));
    EXPECT_EQ(File.GetFrameEntryCount(), 3u);
    EXPECT_EQ(File.GetObjectData(0), nullptr);
    EXPECT_EQ(File.GetObjectSize(0), 0u);  // 9999 -> 40: outside
    EXPECT_EQ(File.GetObjectSize(1), 0u);  // 40 -> 20: reversed
    EXPECT_NE(File.GetObjectData(1), nullptr);

    // A directory too short for its header still loads, but with no entries, so looking one up
    // gives the all-zero entry.
    ASSERT_TRUE(File.LoadFrameDirectory(2));
    EXPECT_EQ(File.GetFrameEntryCount(), 0u);
    EXPECT_EQ(File.GetFrameEntry(0).MagicValue, 0u);
}

TEST(ZVNFile, RefusesAFrameDirectoryWhoseLocationsAreOutOfOrder)
{
    ZVNFileSpec Spec = TwoObjectFile({});
    Spec.AddFrameDirectory().Add(MeshMagicValue, {1});
    Bytes File = WriteZVN(Spec);
    // Swap the two frame directories' locations in the file directory (entries at 96 + 20 i).
    for (int Byte = 0; Byte < 4; ++Byte)
    {
        // The location's low word is 8 bytes into each 20-byte entry. After the swap, entry 0
        // starts behind entry 1. The file directory itself still loads, and the order is judged
        // when the frame directory is asked for.
        std::swap(File[96 + 8 + Byte], File[96 + 20 + 8 + Byte]);
    }
    MemoryFiles Files;
    Files.Add("file", File);
    LegacyReadStream Stream("file");
    ZVNFile Reader;
    Reader.Load(&Stream);
    ASSERT_TRUE(Reader.IsLoaded());
    EXPECT_FALSE(Reader.LoadFrameDirectory(0));
    EXPECT_EQ(Reader.GetFrameEntryCount(), 0u);
}

} // namespace
