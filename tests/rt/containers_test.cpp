/*
 * Checks the containers that hand out memory piece by piece: a string table that gives equal
 * strings one address, a map from addresses to integers, and a sieve that collects fixed-size
 * units by group. Pointer comparisons show where strings are placed inside the blocks, not just
 * that their text is right. The last test swaps the global allocation callback for one that
 * refuses, to see that constructors and insertions report null and that a table works again once
 * memory is back.
 */
#include "rt/zarvel_memory.h"
#include "rt/zarvel_pointer_map.h"
#include "rt/zarvel_sieve.h"
#include "rt/zarvel_string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

TEST(StringTable, InternsByExactContent)
{
    StringTable* Table = NewStringTable();
    ASSERT_NE(Table, nullptr);
    const char* Bone = InternString(Table, "Bone");
    std::string Again = "Bone"; // another address, same content
    // Equality of pointers, not of text: callers may compare interned strings by address.
    EXPECT_EQ(InternString(Table, Again.c_str()), Bone);
    EXPECT_NE(InternString(Table, "bone"), Bone);
    EXPECT_NE(InternString(Table, "Bones"), Bone);
    EXPECT_NE(InternString(Table, "Bon"), Bone);
    EXPECT_STREQ(Bone, "Bone");
    // Null is never found: each time a new empty copy.
    const char* FirstNull = InternString(Table, nullptr);
    const char* SecondNull = InternString(Table, nullptr);
    ASSERT_NE(FirstNull, nullptr);
    EXPECT_STREQ(FirstNull, "");
    EXPECT_NE(FirstNull, SecondNull);
    // Characters above 127 order as negative, but a prefix still comes first: both found.
    const char* High = InternString(Table, "a\x80");
    EXPECT_EQ(InternString(Table, "a"), InternString(Table, "a"));
    EXPECT_EQ(InternString(Table, "a\x80"), High);
    FreeStringTable(Table);
    FreeStringTable(nullptr);
}

TEST(StringTable, LongStringsGetABlockOfTheirOwn)
{
    StringTable* Table = NewStringTable();
    const char* Short = InternString(Table, "abc");
    const std::string Long(5000, 'x');
    const char* LongCopy = InternString(Table, Long.c_str());
    ASSERT_NE(LongCopy, nullptr);
    EXPECT_EQ(std::strlen(LongCopy), 5000u);
    // The next short string continues the block that was being filled.
    const char* Next = InternString(Table, "de");
    // "abc" takes 4 bytes with its terminator, so the long string in between has used none of this
    // block.
    EXPECT_EQ(Next, Short + 4);
    // A string that fits no more starts a new block; the one after it follows in it.
    const std::string Filler(StringBlockSize - 8 - 10, 'f');
    const char* Fill = AllocateStringCopy(Table, static_cast<uint32_t>(Filler.size()), Filler.c_str());
    // "de" takes 3 bytes with its terminator. After this copy the strings fill StringBlockSize -
    // 10 bytes, so the 21 needed next cannot fit.
    EXPECT_EQ(Fill, Next + 3);
    const char* Fresh = AllocateStringCopy(Table, 20, "0123456789abcdefghij");
    EXPECT_STREQ(Fresh, "0123456789abcdefghij");
    // Twenty characters and the terminator make 21, which shows that later copies go on in the new
    // block.
    EXPECT_EQ(AllocateStringCopy(Table, 3, "xyz"), Fresh + 21);
    // A copy without source is NUL-terminated; the table does not enter it.
    const char* Blank = AllocateStringCopy(Table, 0, nullptr);
    EXPECT_STREQ(Blank, "");
    FreeStringTable(Table);
}

TEST(PointerMap, MapsAddressesAndReportsMissingKeys)
{
    PointerMap* Map = NewPointerMap();
    ASSERT_NE(Map, nullptr);
    int Objects[3];
    // A value other than 0, so that the check after the failed lookup proves a miss writes 0.
    uintptr_t Value = 99;
    EXPECT_FALSE(LookupPointerMap(Map, &Objects[0], &Value));
    EXPECT_EQ(Value, 0u);
    EXPECT_TRUE(AddToPointerMap(Map, &Objects[0], 10));
    EXPECT_TRUE(AddToPointerMap(Map, &Objects[2], 30));
    // Null is a key like any other, not a mark for an empty entry.
    EXPECT_TRUE(AddToPointerMap(Map, nullptr, 5));
    ASSERT_TRUE(LookupPointerMap(Map, &Objects[2], &Value));
    EXPECT_EQ(Value, 30u);
    ASSERT_TRUE(LookupPointerMap(Map, nullptr, &Value));
    EXPECT_EQ(Value, 5u);
    EXPECT_FALSE(LookupPointerMap(Map, &Objects[1], &Value));
    // Adding a key again succeeds, and the lookup then gives the newer value.
    EXPECT_TRUE(AddToPointerMap(Map, &Objects[0], 11));
    ASSERT_TRUE(LookupPointerMap(Map, &Objects[0], &Value));
    EXPECT_EQ(Value, 11u);
    FreePointerMap(Map);
    FreePointerMap(nullptr);
}

TEST(Sieve, GroupsKeepTheirUnitsInOrder)
{
    Sieve* Units = NewSieve(4, sizeof(uint32_t));
    ASSERT_NE(Units, nullptr);
    for (uint32_t Value = 0; Value < 3; ++Value)
    {
        uint32_t* Unit = static_cast<uint32_t*>(AddToSieveGroup(Units, 2));
        ASSERT_NE(Unit, nullptr);
        *Unit = 100 + Value;
    }
    for (uint32_t Value = 0; Value < 1500; ++Value) // across a block boundary
    {
        *static_cast<uint32_t*>(AddToSieveGroup(Units, 0)) = Value;
    }
    // Four groups are numbered 0 to 3, so 4 is refused without adding a unit.
    EXPECT_EQ(AddToSieveGroup(Units, 4), nullptr);
    EXPECT_EQ(SieveGroupCount(Units, 1), 0u);
    uint32_t Three[3] = {};
    EXPECT_EQ(CopySieveGroup(Units, 2, Three), 3u);
    EXPECT_EQ(Three[0], 100u);
    EXPECT_EQ(Three[1], 101u);
    EXPECT_EQ(Three[2], 102u);
    // CopySieveGroup is given no capacity, so the buffer must hold the whole group.
    std::vector<uint32_t> Many(1500);
    EXPECT_EQ(CopySieveGroup(Units, 0, Many.data()), 1500u);
    // Units 1023 and 1024 are checked as a pair to show that order holds from one block to the
    // next.
    EXPECT_EQ(Many[1023], 1023u);
    EXPECT_EQ(Many[1024], 1024u);
    EXPECT_EQ(Many[1499], 1499u);
    ClearSieve(Units);
    EXPECT_EQ(SieveGroupCount(Units, 0), 0u);
    EXPECT_EQ(SieveGroupCount(Units, 2), 0u);
    FreeSieve(Units);
    FreeSieve(nullptr);
}

void* RefuseAllocation(const char*, int32_t, uint32_t, uint32_t)
{
    return nullptr;
}

TEST(Containers, ConstructorsReturnNullWithoutMemory)
{
    // The callback is global, so it must be put back before the test ends. Only non-fatal checks
    // run while it is replaced, as an early return would leave every later test without memory.
    const AllocateCallbackFunction Saved = AllocateCallback;
    AllocateCallback = RefuseAllocation;
    EXPECT_EQ(NewStringTable(), nullptr);
    EXPECT_EQ(NewPointerMap(), nullptr);
    EXPECT_EQ(NewSieve(2, 4), nullptr);
    AllocateCallback = Saved;

    // Both are made while memory is available, so the refusals below fall on adding content rather
    // than on construction.
    StringTable* Table = NewStringTable();
    Sieve* Units = NewSieve(1, 8);
    AllocateCallback = RefuseAllocation;
    EXPECT_EQ(InternString(Table, "text"), nullptr);
    EXPECT_EQ(AllocateStringCopy(Table, 3, "abc"), nullptr);
    EXPECT_EQ(AddToSieveGroup(Units, 0), nullptr);
    AllocateCallback = Saved;
    // The failed attempt must not have left a broken entry behind, and the same text can now be
    // added.
    EXPECT_STREQ(InternString(Table, "text"), "text");
    FreeStringTable(Table);
    FreeSieve(Units);
}

} // namespace
