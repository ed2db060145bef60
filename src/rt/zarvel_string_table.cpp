/*
 * Looks a text up in an ordered set of character pointers and, on a miss, appends a copy to a
 * block of characters and enters the copy's pointer in the set. The set owns no characters: they
 * belong to a chain of blocks linked from newest to oldest. The blocks come from the allocation
 * callback but the set's nodes from the standard allocator, so running out of memory shows up both
 * as null and as an exception.
 */
#include "rt/zarvel_string_table.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstring>
#include <new>
#include <set>

namespace zarvel
{

namespace
{

// Byte-wise order of signed characters; a string before every longer string it starts.
struct SignedLess
{
    bool operator()(const char* A, const char* B) const
    {
        for (;; ++A, ++B)
        {
            if (*A != *B)
            {
                // The terminator needs its own case: a byte such as 0xE9 is negative when signed
                // and would otherwise sort before the end of the shorter string.
                if (*A == 0 || *B == 0)
                {
                    return *A == 0; // the prefix first
                }
                return static_cast<signed char>(*A) < static_cast<signed char>(*B);
            }
            if (*A == 0)
            {
                return false;
            }
        }
    }
};

struct CharacterBlock
{
    CharacterBlock* Older;
    uint32_t Size; // bytes of Characters
    uint32_t Used;
    char* Characters; // right after the block record
};

} // namespace

struct StringTable
{
    std::set<const char*, SignedLess> Strings;
    CharacterBlock* Newest = nullptr;
};

namespace
{

// Record and characters share one allocation, so freeing the record frees both. The caller links
// the block into the table.
CharacterBlock* NewBlock(uint32_t Size)
{
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, uint32_t(sizeof(CharacterBlock)) + Size);
    if (Memory == nullptr)
    {
        return nullptr;
    }
    CharacterBlock* Block = static_cast<CharacterBlock*>(Memory);
    *Block = {nullptr, Size, 0, static_cast<char*>(Memory) + sizeof(CharacterBlock)};
    return Block;
}

} // namespace

StringTable* NewStringTable()
{
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(StringTable));
    return Memory == nullptr ? nullptr : new (Memory) StringTable();
}

void FreeStringTable(StringTable* Table)
{
    if (Table == nullptr)
    {
        return;
    }
    for (CharacterBlock* Block = Table->Newest; Block != nullptr;)
    {
        CharacterBlock* Older = Block->Older;
        DeallocateCallback(ZARVEL_HERE, Block);
        Block = Older;
    }
    // The set still holds pointers into the freed blocks, but destroying it compares no strings,
    // so none is read.
    Table->~StringTable();
    DeallocateCallback(ZARVEL_HERE, Table);
}

char* AllocateStringCopy(StringTable* Table, uint32_t Length, const char* Source)
{
    // Keeps both Length + 1 and the block record added to it within 32 bits.
    if (Length >= 0xFFFFFFFFu - sizeof(CharacterBlock))
    {
        return nullptr;
    }
    const uint32_t Needed = Length + 1;
    CharacterBlock* Block = Table->Newest;
    if (Needed > StringBlockSize)
    {
        // A block of its own, behind the newest one, so that the newest keeps taking the
        // short strings that follow.
        Block = NewBlock(Needed);
        if (Block == nullptr)
        {
            return nullptr;
        }
        if (Table->Newest == nullptr)
        {
            Table->Newest = Block;
        }
        else
        {
            Block->Older = Table->Newest->Older;
            Table->Newest->Older = Block;
        }
    }
    else if (Block == nullptr || Block->Size - Block->Used < Needed)
    {
        // The old block's remaining bytes stay unused: with 3990 of 4000 taken, a 10-character
        // string needs 11 and starts a new block.
        Block = NewBlock(StringBlockSize);
        if (Block == nullptr)
        {
            return nullptr;
        }
        Block->Older = Table->Newest;
        Table->Newest = Block;
    }
    char* Copy = Block->Characters + Block->Used;
    if (Source != nullptr && Length != 0)
    {
        std::memcpy(Copy, Source, Length);
    }
    Copy[Length] = 0;
    Block->Used += Needed;
    return Copy;
}

const char* InternString(StringTable* Table, const char* Text)
{
    if (Text == nullptr)
    {
        return AllocateStringCopy(Table, 0, nullptr);
    }
    const auto Found = Table->Strings.find(Text);
    if (Found != Table->Strings.end())
    {
        return *Found;
    }
    const size_t Length = std::strlen(Text);
    if (Length > 0xFFFFFFF0u)
    {
        return nullptr;
    }
    const char* Copy = AllocateStringCopy(Table, static_cast<uint32_t>(Length), Text);
    if (Copy == nullptr)
    {
        return nullptr;
    }
    try
    {
        // The key must be the table's copy, since the caller's Text may not outlive the call.
        Table->Strings.insert(Copy);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return Copy;
}

} // namespace zarvel
