// The inspect walk's work and output on files that reach the same things many times: every
// element is visited once whatever the number of references, every array is shown once in
// full with its largest count, and the reader's memory limit. Expected figures follow from
// the layout each test lays down.

#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_data_type.h"

#include "support/zv2_test_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace
{

using namespace zarvel;
using namespace zvntest;

std::string Place(FileReference Reference)
{
    return std::to_string(Reference.SectionIndex) + ":" + std::to_string(Reference.Offset);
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

struct Inspection
{
    ZV2WalkStatistics Statistics;
    std::string Json;
    std::string Summary;
};

// Reads the file and walks it three ways; fails the test when any of them fails.
Inspection InspectOrFail(const Bytes& Data)
{
    Inspection Result;
    ZV2File File;
    std::string Error;
    EXPECT_TRUE(ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    EXPECT_TRUE(WalkZV2Tree(File, &Result.Statistics, &Error)) << Error;
    EXPECT_TRUE(WriteZV2Json(File, &Result.Json, &Error)) << Error;
    EXPECT_TRUE(WriteZV2Summary(File, &Result.Summary, &Error)) << Error;
    return Result;
}

std::vector<uint32_t> Ascending(uint32_t Last)
{
    std::vector<uint32_t> Counts(Last);
    std::iota(Counts.begin(), Counts.end(), 1u);
    return Counts;
}

// One array reached by K references whose counts run through 1..K (in several orders): the
// walk visits each of its elements once, and the JSON shows it once with the largest count,
// where it is first reached, and as a $ref from every other reference.
TEST(ZV2Inspect, AnArrayReachedWithGrowingCountsIsWalkedAndShownOnce)
{
    std::vector<uint32_t> Descending = Ascending(300);
    std::reverse(Descending.begin(), Descending.end());
    const struct
    {
        const char* Name;
        std::vector<uint32_t> Counts;
    } Cases[] = {
        {"1..300", Ascending(300)},
        {"300..1", Descending},
        {"largest in the middle", {2, 1, 5, 3, 5, 4}},
        {"one reference", {7}},
    };
    for (const auto& Case : Cases)
    {
        const ZV2SharedArrayFile Shared = MakeSharedArrayFile(Case.Counts);
        const uint64_t References = Case.Counts.size();
        const uint64_t Items = Shared.ItemCount;
        const Inspection Result = InspectOrFail(Shared.File.Write());

        // The holders are walked once each, and so is every item.
        EXPECT_EQ(Result.Statistics.ElementVisits, References + Items) << Case.Name;
        EXPECT_EQ(Result.Statistics.Objects, 1u) << Case.Name;
        EXPECT_EQ(Result.Statistics.Arrays, 2u) << Case.Name;
        EXPECT_EQ(Result.Statistics.Strings, Items) << Case.Name;
        EXPECT_EQ(Result.Statistics.SharedReferences, References - 1) << Case.Name;

        const std::string Shown = "{\"$at\": \"" + Place(Shared.Items) + "\", \"Count\": " + std::to_string(Items) +
                                  ", \"Items\": [{\"Name\": \"item\", \"Index\": 0}, ";
        EXPECT_EQ(CountOf(Result.Json, "\"$at\": \"" + Place(Shared.Items) + "\""), 1u) << Case.Name;
        EXPECT_EQ(CountOf(Result.Json, Shown), 1u) << Case.Name;
        // The first holder shows the array, whatever its own count.
        EXPECT_NE(Result.Json.find("\"Holders\": {\"$at\": \"" + Place(Shared.Holders) + "\", \"Count\": " +
                                   std::to_string(References) + ", \"Items\": [{\"Items\": " + Shown),
                  std::string::npos)
            << Case.Name;
        EXPECT_EQ(CountOf(Result.Json, "{\"Items\": {\"$ref\": \"" + Place(Shared.Items) + "\"}}"), References - 1)
            << Case.Name;
        EXPECT_EQ(CountOf(Result.Json, "\"Name\": \"item\""), Items) << Case.Name;
        EXPECT_NE(Result.Json.find("{\"Name\": \"item\", \"Index\": " + std::to_string(Items - 1) + "}]}"),
                  std::string::npos)
            << Case.Name;

        EXPECT_NE(Result.Summary.find("Records: 1 objects, 2 arrays, " + std::to_string(Items) + " strings, " +
                                      std::to_string(References - 1) + " shared references\n"),
                  std::string::npos)
            << Case.Name << ": " << Result.Summary;
    }
}

// An element that refers to its own array with a larger count than the reference that led to
// it: the new elements are walked once, the array is shown once with the larger count.
TEST(ZV2Inspect, AnArrayExtendedFromInsideItselfIsWalkedOnce)
{
    ZV2TestFile File;
    const FileReference ElementType = {6, 0}; // the first thing in section 6
    ASSERT_EQ(Place(File.AddType(6, {{ReferenceToArrayMember, "Self", ElementType}, {StringMember, "Name"}})),
              Place(ElementType));
    File.RootType = File.AddType(6, {{ReferenceToArrayMember, "Items", ElementType}});
    File.RootObject = File.Add(0, UInt32Bytes({1, 0}));
    const FileReference Items = File.Add(0, UInt32Bytes({3, 0, 0, 0, 0, 0, 0, 0, 0}) /* 3 x 12 bytes */);
    File.Sections[0].Data.resize(Items.Offset + 36, 0);
    File.AddPointer({0, 4}, Items);
    File.AddPointer({0, Items.Offset + 4}, Items); // element 0: Self, count 3
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        File.AddPointer({0, Items.Offset + 12 * Index + 8}, File.AddString(0, "e" + std::to_string(Index)));
    }
    const Inspection Result = InspectOrFail(File.Write());
    EXPECT_EQ(Result.Statistics.ElementVisits, 3u);
    EXPECT_EQ(Result.Statistics.Strings, 3u);
    EXPECT_EQ(Result.Statistics.SharedReferences, 1u);
    EXPECT_NE(Result.Json.find("\"Items\": {\"$at\": \"" + Place(Items) + "\", \"Count\": 3, \"Items\": [{\"Self\": "
                               "{\"$ref\": \"" + Place(Items) + "\"}, \"Name\": \"e0\"}, {\"Self\": [], \"Name\": "
                               "\"e1\"}, {\"Self\": [], \"Name\": \"e2\"}]}"),
              std::string::npos)
        << Result.Json;
}

// The pointer block of an ArrayOfReferencesMember reached with counts 1..K: each entry is
// followed once, the block shown once with K entries, each object in full once.
TEST(ZV2Inspect, APointerBlockReachedWithGrowingCountsIsWalkedOnce)
{
    constexpr uint32_t K = 200;
    ZV2TestFile File;
    const FileReference ThingType = File.AddType(6, {{Int32Member, "Value"}});
    const FileReference HolderType = File.AddType(6, {{ArrayOfReferencesMember, "Things", ThingType}});
    File.RootType = File.AddType(6, {{ReferenceToArrayMember, "Holders", HolderType}});
    File.RootObject = File.Add(0, UInt32Bytes({K, 0}));
    Bytes Holders;
    for (uint32_t Index = 0; Index < K; ++Index)
    {
        PutUInt32(Holders, Index + 1);
        PutUInt32(Holders, 0);
    }
    const FileReference HoldersAt = File.Add(0, Holders);
    const FileReference Block = File.Add(0, Bytes(4 * K, 0));
    File.AddPointer({0, 4}, HoldersAt);
    for (uint32_t Index = 0; Index < K; ++Index)
    {
        File.AddPointer({0, HoldersAt.Offset + 8 * Index + 4}, Block);
        File.AddPointer({0, Block.Offset + 4 * Index}, File.Add(0, UInt32Bytes({1000 + Index})));
    }
    const Inspection Result = InspectOrFail(File.Write());
    EXPECT_EQ(Result.Statistics.ElementVisits, 2u * K); // the holders, then the block's entries
    EXPECT_EQ(Result.Statistics.Objects, 1u + K);
    EXPECT_EQ(Result.Statistics.Arrays, 2u);
    EXPECT_EQ(Result.Statistics.SharedReferences, K - 1u);
    EXPECT_EQ(CountOf(Result.Json, "\"$at\": \"" + Place(Block) + "\", \"Count\": " + std::to_string(K) + ","), 1u);
    EXPECT_EQ(CountOf(Result.Json, "{\"$ref\": \"" + Place(Block) + "\"}"), K - 1u);
    EXPECT_EQ(CountOf(Result.Json, "\"Value\": "), K);
    EXPECT_NE(Result.Json.find("\"Value\": " + std::to_string(1000 + K - 1) + "}]}"), std::string::npos);
}

// An array member of count 0 is [] in the JSON, whether or not its pointer is set; a missing
// array of a non-zero count stays null, and a reference of count 0 does not claim the array
// it points at.
TEST(ZV2Inspect, AnArrayOfCountZeroIsAnEmptyJsonArray)
{
    ZV2TestFile File;
    const FileReference ElementType = File.AddType(6, {{Int32Member, "V"}});
    File.RootType = File.AddType(6, {{ReferenceToArrayMember, "Empty", ElementType},
                                     {ReferenceToArrayMember, "EmptyWithPointer", ElementType},
                                     {ArrayOfReferencesMember, "NoPointers", ElementType},
                                     {ReferenceToVariantArrayMember, "NoVertices"},
                                     {ReferenceToArrayMember, "Missing", ElementType},
                                     {ReferenceToArrayMember, "One", ElementType}});
    // Count and pointer pairs at 0, 8, 16; the variant array's type, count and pointer at 24,
    // 28, 32; then Missing (count 2, no pointer) at 36 and One (count 1) at 44.
    File.RootObject = File.Add(0, UInt32Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0}));
    const FileReference Element = File.Add(0, UInt32Bytes({9}));
    File.AddPointer({0, 12}, Element);
    File.AddPointer({0, 24}, ElementType);
    File.AddPointer({0, 48}, Element);
    // A section of one byte, all of it in the 8-bit part.
    File.Sections[1].Data = {7};
    File.Sections[1].First16BitOffset = 0;
    File.Sections[1].First8BitOffset = 0;

    const Inspection Result = InspectOrFail(File.Write());
    EXPECT_NE(Result.Json.find("\"Empty\": [], \"EmptyWithPointer\": [], \"NoPointers\": [], "
                               "\"NoVertices\": {\"$type\": [\"V\"], \"value\": []}, \"Missing\": null, "
                               "\"One\": {\"$at\": \"" +
                               Place(Element) + "\", \"Count\": 1, \"Items\": [{\"V\": 9}]}}"),
              std::string::npos)
        << Result.Json;
    EXPECT_EQ(Result.Statistics.Arrays, 1u);
    EXPECT_EQ(Result.Statistics.SharedReferences, 0u);
    EXPECT_NE(Result.Summary.find("data 1 byte, expanded 1 byte\n    parts: 32-bit 0, 16-bit 0, 8-bit 1 byte; "
                                  "alignment 4\n"),
              std::string::npos)
        << Result.Summary;
}

// K objects whose SwitchableTypeMember shares one stored switch table: the table is decoded
// once, and each object still gets the type its selector names.
TEST(ZV2Inspect, ASharedSwitchTableIsReadOnce)
{
    constexpr uint32_t K = 50;
    ZV2TestFile File;
    const FileReference First = File.AddType(6, {{Int32Member, "First"}});
    const FileReference Second = File.AddType(6, {{Int16Member, "Second"}});
    const FileReference Table = File.Add(6, Bytes(12, 0)); // two entries and the null one
    File.AddPointer(Table, First);
    File.AddPointer({6, Table.Offset + 4}, Second);
    const FileReference ItemType = File.AddType(6, {{SwitchableTypeMember, "Value", Table}});
    File.RootType = File.AddType(6, {{ReferenceToArrayMember, "Items", ItemType}});
    File.RootObject = File.Add(0, UInt32Bytes({K, 0}));
    Bytes Items;
    for (uint32_t Index = 0; Index < K; ++Index)
    {
        PutUInt32(Items, Index % 2);
        PutUInt32(Items, 0);
    }
    const FileReference ItemsAt = File.Add(0, Items);
    File.AddPointer({0, 4}, ItemsAt);
    for (uint32_t Index = 0; Index < K; ++Index)
    {
        File.AddPointer({0, ItemsAt.Offset + 8 * Index + 4}, File.Add(0, UInt32Bytes({Index})));
    }
    const Inspection Result = InspectOrFail(File.Write());
    EXPECT_EQ(Result.Statistics.SwitchTableReads, 1u);
    EXPECT_EQ(Result.Statistics.Objects, 1u + K);
    EXPECT_EQ(CountOf(Result.Json, "{\"$selector\": 0, \"value\": {\"$at\": "), K / 2);
    EXPECT_EQ(CountOf(Result.Json, "\"First\": "), K / 2);
    EXPECT_EQ(CountOf(Result.Json, "\"Second\": "), K / 2);
}

// An array first reached deep down with a small count and later near the root with a larger
// one: the check walk meets its second element near the root, the JSON prints it under the
// first reference, deep down, where a chain hanging from it passes the nesting guard. The file
// is refused whole, by the summary and the JSON alike, and no JSON is written.
TEST(ZV2Inspect, NestingIsCheckedInTheOrderThatTheJsonIsPrinted)
{
    constexpr uint32_t ChainLength = 200; // the first reference's depth
    constexpr uint32_t LinkLength = 100;  // the chain under the second element
    ZV2TestFile File;
    const FileReference LinkType = {6, 0};
    ASSERT_EQ(Place(File.AddType(6, {{ReferenceMember, "Next", LinkType}})), Place(LinkType));
    const FileReference ElementType = File.AddType(6, {{ReferenceMember, "Link", LinkType}});
    const FileReference HolderType = File.Add(6, Bytes()); // the next definition, made below
    ASSERT_EQ(Place(File.AddType(
                  6, {{ReferenceMember, "Next", HolderType}, {ReferenceToArrayMember, "Items", ElementType}})),
              Place(HolderType));
    File.RootType =
        File.AddType(6, {{ReferenceMember, "Deep", HolderType}, {ReferenceToArrayMember, "Items", ElementType}});

    File.RootObject = File.Add(0, UInt32Bytes({0, 2, 0}));
    std::vector<FileReference> Holders;
    for (uint32_t Index = 0; Index < ChainLength; ++Index)
    {
        Holders.push_back(File.Add(0, UInt32Bytes({0, Index + 1 == ChainLength ? 1u : 0u, 0})));
    }
    const FileReference Items = File.Add(0, Bytes(8, 0));
    std::vector<FileReference> Links;
    for (uint32_t Index = 0; Index < LinkLength; ++Index)
    {
        Links.push_back(File.Add(0, Bytes(4, 0)));
    }
    File.AddPointer({0, File.RootObject.Offset}, Holders[0]);
    File.AddPointer({0, File.RootObject.Offset + 8}, Items);
    for (uint32_t Index = 0; Index + 1 < ChainLength; ++Index)
    {
        File.AddPointer(Holders[Index], Holders[Index + 1]);
    }
    File.AddPointer({0, Holders.back().Offset + 8}, Items);
    File.AddPointer({0, Items.Offset + 4}, Links[0]); // element 1
    for (uint32_t Index = 0; Index + 1 < LinkLength; ++Index)
    {
        File.AddPointer(Links[Index], Links[Index + 1]);
    }

    const Bytes Data = File.Write();
    ZV2File Read;
    std::string Error;
    ASSERT_TRUE(ReadZV2File(Data.data(), Data.size(), &Read, &Error)) << Error;
    ZV2WalkStatistics Statistics;
    EXPECT_FALSE(WalkZV2Tree(Read, &Statistics, &Error));
    EXPECT_NE(Error.find("pointers nest deeper than 256 levels"), std::string::npos) << Error;
    std::string Json = "left over";
    EXPECT_FALSE(WriteZV2Json(Read, &Json, &Error));
    EXPECT_EQ(Json, "");
    std::string Summary;
    EXPECT_FALSE(WriteZV2Summary(Read, &Summary, &Error));
}

// The reader adds up the sections' claimed expanded sizes and refuses a file past the limit
// before it expands anything; a file exactly at the limit is read.
TEST(ZV2Inspect, TheMemoryLimitBoundsTheExpandedSections)
{
    const ZV2SharedArrayFile Shared = MakeSharedArrayFile({1, 2});
    uint64_t Expanded = 0;
    for (const ZV2TestSection& Section : Shared.File.Sections)
    {
        Expanded += Section.Data.size();
    }
    const Bytes Data = Shared.File.Write();
    ZV2File File;
    std::string Error;
    EXPECT_TRUE(ReadZV2File(Data.data(), Data.size(), &File, &Error, Expanded)) << Error;
    EXPECT_FALSE(ReadZV2File(Data.data(), Data.size(), &File, &Error, Expanded - 1));
    EXPECT_EQ(Error, "the sections expand to " + std::to_string(Expanded) + " bytes, more than the memory limit of " +
                         std::to_string(Expanded - 1) + " bytes");

    // A compressed section of eight bytes claiming 3 GiB: refused by the default limit of 1 GiB
    // on its claim alone, not by its decoder.
    ZV2TestFile Claim;
    Claim.Sections[1].Data = Bytes(8, 0x55);
    Claim.Sections[1].Compression = Zimble1Compression;
    Claim.Sections[1].ExpandedDataSize = 0xC0000000u;
    const Bytes Claimed = Claim.Write();
    EXPECT_FALSE(ReadZV2File(Claimed.data(), Claimed.size(), &File, &Error));
    EXPECT_EQ(Error, "the sections expand to 3221225472 bytes, more than the memory limit of 1073741824 bytes");
}

} // namespace
