/*
 * Tests the lowest layer of ZVN reading: finding the marker, naming magic values, decoding a file
 * directory entry and working out where a frame directory lies. The marker search gets its bytes
 * through a callback, so ReadFromBytes can serve them from a byte vector and count the calls. The
 * magic value tests go through a whole 16-bit range and then check chosen names, while the
 * container tests use small records written by hand.
 */
#include "export/zvn2zv2/legacy/zvn_container.h"
#include "export/zvn2zv2/legacy/zvn_magic_values.h"

#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace
{

using namespace zvn2zv2;
using zvntest::Bytes;
using zvntest::Concat;
using zvntest::NonZeroBytes;
using zvntest::ZeroBytes;

// Data is borrowed, so the bytes must outlive the search. Calls lets a test limit how often the
// search reads.
struct ByteSource
{
    const Bytes* Data;
    uint32_t Calls = 0;
};

uint32_t ReadFromBytes(void* Context, uint32_t Position, uint32_t Count, uint8_t* Buffer)
{
    ByteSource* Source = static_cast<ByteSource*>(Context);
    ++Source->Calls;
    // This check comes first because the unsigned subtraction below would wrap for a position past
    // the end. Reads that cross the end come back short, and reads beyond it return 0.
    if (Position >= Source->Data->size())
    {
        return 0;
    }
    const uint32_t Available = static_cast<uint32_t>(Source->Data->size() - Position);
    const uint32_t Got = Count < Available ? Count : Available;
    std::memcpy(Buffer, Source->Data->data() + Position, Got);
    return Got;
}

Bytes Marker()
{
    return Bytes(ZVNMarker, ZVNMarker + ZVNMarkerSize);
}

Bytes MarkerPrefix(size_t Count)
{
    return Bytes(ZVNMarker, ZVNMarker + Count);
}

struct MarkerCase
{
    const char* Name;
    Bytes File;
    bool Found;
    uint32_t FileBase;
};

TEST(ZVNMarkerSearch, FindsTheMarkerExactlyWhereTheSearchRulesAllow)
{
    // The cases pin down one rule. A zero byte moves the search on by one, while a non-zero byte
    // that does not match sends it to a later multiple of 512. Which multiple depends on the byte
    // after the mismatch: from 510 that is 511, so the search goes to 512; from 511 it is 512, so
    // the search goes to 1024.
    const MarkerCase Cases[] = {
        {"at 0", Concat({Marker(), ZeroBytes(32)}), true, 0},
        {"at 512 after a non-zero byte", Concat({NonZeroBytes(1), ZeroBytes(511), Marker()}), true, 512},
        {"at 100 after zeros", Concat({ZeroBytes(100), Marker()}), true, 100},
        {"at 100 after a non-zero byte", Concat({NonZeroBytes(1), ZeroBytes(99), Marker()}), false, 0},
        // A non-zero byte at 511 moves the search to 1024, past a marker at 512 ...
        {"at 512 after a non-zero byte at 511", Concat({ZeroBytes(511), NonZeroBytes(1), Marker()}), false, 0},
        {"at 1024 after a non-zero byte at 511",
         Concat({ZeroBytes(511), NonZeroBytes(1), Marker(), ZeroBytes(448), Marker()}), true, 1024},
        // ... and the same byte at 510 moves it to 512.
        {"at 512 after a non-zero byte at 510", Concat({ZeroBytes(510), NonZeroBytes(2), Marker()}), true, 512},
        {"cut off by the end of the file", Concat({ZeroBytes(512), MarkerPrefix(63)}), false, 0},
        {"empty file", {}, false, 0},
        // The mismatching byte is not compared with the first marker byte again.
        {"right after a lone first marker byte", Concat({MarkerPrefix(1), Marker()}), false, 0},
        {"after a partial match broken by a zero byte", Concat({MarkerPrefix(5), ZeroBytes(1), Marker()}), true, 6},
        {"after a partial match broken by a non-zero byte",
         Concat({MarkerPrefix(20), NonZeroBytes(1), ZeroBytes(491), Marker()}), true, 512},
        {"after non-zero junk over several 512-byte strides",
         Concat({NonZeroBytes(4096, 0xC3), Marker()}), true, 4096},
    };
    for (const MarkerCase& Case : Cases)
    {
        ByteSource Source{&Case.File};
        // Starts with a value that no case expects, so a search that reports success without
        // storing a position fails even where the marker is at 0.
        uint32_t FileBase = 0xDEADBEEF;
        EXPECT_EQ(FindZVNMarker(ReadFromBytes, &Source, &FileBase), Case.Found) << Case.Name;
        if (Case.Found)
        {
            EXPECT_EQ(FileBase, Case.FileBase) << Case.Name;
        }
    }
}

TEST(ZVNMarkerSearch, MarkerHoldsNoZeroByteSoZeroRunsCanBeSkippedWhole)
{
    // A zero byte can therefore neither start nor continue a match, so skipping a whole run of
    // zeros cannot miss a marker.
    EXPECT_EQ(std::count(ZVNMarker, ZVNMarker + ZVNMarkerSize, 0), 0);
    // Zero runs of every length around a word boundary, and a partial match broken by zeros.
    for (size_t Zeros = 0; Zeros < 20; ++Zeros)
    {
        const Bytes File = Concat({MarkerPrefix(3), ZeroBytes(Zeros), Marker()});
        ByteSource Source{&File};
        uint32_t FileBase = 0;
        // With no zeros, the first byte of the full marker breaks the partial match and sends the
        // search to 512, beyond this 67-byte file. With one or more, the search steps over them
        // and finds the marker right behind, for example at 3 + 8 = 11.
        ASSERT_EQ(FindZVNMarker(ReadFromBytes, &Source, &FileBase), Zeros > 0) << Zeros;
        if (Zeros > 0)
        {
            EXPECT_EQ(FileBase, 3 + Zeros);
        }
    }
}

TEST(ZVNMarkerSearch, ReadsInLargeBlocksNotByteByByte)
{
    // The worst case for the search: zero bytes, which it steps over one at a time.
    const Bytes File = Concat({ZeroBytes(1 << 20), Marker()});
    ByteSource Source{&File};
    uint32_t FileBase = 0;
    ASSERT_TRUE(FindZVNMarker(ReadFromBytes, &Source, &FileBase));
    EXPECT_EQ(FileBase, 1u << 20);
    // Allows 1048576 / 65536 + 2 = 18 calls; reading byte by byte would take over a million. The
    // two extra calls leave room for the bytes after the last full block.
    EXPECT_LE(Source.Calls, (1u << 20) / (64 * 1024) + 2);
}

TEST(ZVNMagicValues, NamesAllNinetyThreeValuesAndNothingElse)
{
    // Known counts the values that have a name and Names the distinct names. Both must be 93, so
    // two values sharing one name would fail the test.
    std::set<std::string> Names;
    uint32_t Known = 0;
    for (uint32_t Group = 0; Group <= 0xFF; ++Group)
    {
        for (uint32_t Index = 0; Index <= 0xFF; ++Index)
        {
            // Covers the 65536 values from 0xCA5E0000 to 0xCA5EFFFF, with the group in the third
            // byte and the index in the last.
            const char* Name = GetMagicValueName(0xCA5E0000u + Group * 0x100 + Index);
            if (std::string(Name) != "(unknown enum)")
            {
                ++Known;
                Names.insert(Name);
            }
        }
    }
    EXPECT_EQ(Known, 93u);
    EXPECT_EQ(Names.size(), 93u);
    EXPECT_STREQ(GetMagicValueName(0x12345678), "(unknown enum)");
    EXPECT_STREQ(GetMagicValueName(0xCA5E0013), "(unknown enum)");
}

TEST(ZVNMagicValues, ValuesFollowGroupAndIndex)
{
    // In 0xCA5E0507 the group is 5 and the index 7. The spaces at the end of the
    // DEP_TextTrackEntryMagicValue name belong to it and show up in the dump's text, so they must
    // stay.
    const struct
    {
        uint32_t Value;
        const char* Name;
    } Cases[] = {
        {0xCA5E0000, "FileDirectoryMagicValue"},
        {0xCA5E0103, "StandardFrameDirectoryMagicValue"},
        {0xCA5E0102, "VersionFrameDirectoryMagicValue"},
        {0xCA5E0200, "StringTableMagicValue"},
        {0xCA5E0503, "DEP_TransformExtents"},
        {0xCA5E0507, "SkeletonSectionMagicValue"},
        {0xCA5E0701, "RESERVED_Weights"},
        {0xCA5E0C0A, "FormMeshBoneMagicValue"},
        {0xCA5E0D03, "DEP_MaterialSimpleDiffuseTexture"},
        {0xCA5E0E07, "RenderPassSectionMagicValue"},
        {0xCA5E0F06, "DataExtensionValueSectionMagicValue"},
        {0xCA5E1002, "ModelerAxisSystemMagicValue"},
        {0xCA5E1105, "DEP_TextTrackEntryMagicValue      "},
        {0xCA5E1107, "DEP_TextTrackSectionMagicValue"},
        {0xCA5E1205, "AnimationSectionMagicValue"},
        {0xCA5EA000, "VARExtensionMagicValue"},
        {0xCA5EF000, "ApplicationExtensionMagicValue"},
        {0xCA5EFFFF, "NullTerminatorMagicValue"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_STREQ(GetMagicValueName(Case.Value), Case.Name) << std::hex << Case.Value;
    }
    EXPECT_EQ(uint32_t(SkeletonSectionMagicValue), 0xCA5E0507u);
    EXPECT_EQ(uint32_t(AnimationSectionMagicValue), 0xCA5E1205u);
}

TEST(ZVNContainer, DecodesLittleEndianRecords)
{
    // Every field has a different value, so fields read in the wrong order are noticed. 0x3FC00000
    // is the bit pattern of the float 1.5.
    const Bytes Entry = zvntest::UInt32Bytes({0xCA5E0103, 0x11, 0x22, 0x33, 0x3FC00000});
    const FileDirectoryEntry Decoded = DecodeFileDirectoryEntry(Entry.data());
    EXPECT_EQ(Decoded.MagicValue, 0xCA5E0103u);
    EXPECT_EQ(Decoded.FileRelativeLocationHigh, 0x11u);
    EXPECT_EQ(Decoded.FileRelativeLocationLow, 0x22u);
    EXPECT_EQ(Decoded.CRC, 0x33u);
    EXPECT_EQ(Decoded.ReadByTimeStamp, 1.5f);
}

TEST(ZVNContainer, FrameDirectoryExtentRefusesReversedLocations)
{
    // Only the low locations matter here: 100, 150 and 120. A size is the distance to the next
    // entry's location, so entry 0 gets 150 - 100 = 50. For entry 1 the unsigned subtraction 120 -
    // 150 would wrap to a huge size, and entry 2 has no successor to measure against.
    const FileDirectoryEntry Entries[3] = {{0, 0, 100, 0, 0}, {0, 0, 150, 0, 0}, {0, 0, 120, 0, 0}};
    uint32_t Location = 0;
    uint32_t Size = 0;
    ASSERT_TRUE(GetFrameDirectoryExtent(Entries, 3, 0, &Location, &Size));
    EXPECT_EQ(Location, 100u);
    EXPECT_EQ(Size, 50u);
    EXPECT_FALSE(GetFrameDirectoryExtent(Entries, 3, 1, &Location, &Size)); // 150 -> 120
    EXPECT_FALSE(GetFrameDirectoryExtent(Entries, 3, 2, &Location, &Size)); // the end entry
    // The end entry is not a frame directory, so the count is one less than the number of entries,
    // but 0 must stay 0 and not wrap.
    EXPECT_EQ(GetFrameDirectoryCountFor(0), 0u);
    EXPECT_EQ(GetFrameDirectoryCountFor(1), 0u);
    EXPECT_EQ(GetFrameDirectoryCountFor(3), 2u);
}

} // namespace
