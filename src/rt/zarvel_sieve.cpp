/*
 * Routes adds, counts and copies to the stack of the group named, after checking the number
 * against GroupCount. NewSieve must come first, as it sets up every stack; a group takes its first
 * block only when AddToSieveGroup needs one. ClearSieve gives the blocks back but leaves the
 * stacks usable, while FreeSieve also releases the record.
 */
#include "rt/zarvel_sieve.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_stack_allocator.h"

namespace zarvel
{

// The group stacks follow the record in the same allocation.
struct Sieve
{
    uint32_t GroupCount;
    StackAllocator* Groups;
};

Sieve* NewSieve(uint32_t GroupCount, uint32_t UnitSize)
{
    const uint64_t Size = sizeof(Sieve) + uint64_t(GroupCount) * sizeof(StackAllocator);
    // The sum is made in 64 bits because the allocation takes a 32-bit size, and the cast below
    // would cut a larger one short.
    if (Size > 0xFFFFFFFFu)
    {
        return nullptr;
    }
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, static_cast<uint32_t>(Size));
    if (Memory == nullptr)
    {
        return nullptr;
    }
    Sieve* Result = static_cast<Sieve*>(Memory);
    Result->GroupCount = GroupCount;
    Result->Groups = reinterpret_cast<StackAllocator*>(static_cast<uint8_t*>(Memory) + sizeof(Sieve));
    for (uint32_t Group = 0; Group < GroupCount; ++Group)
    {
        InitStackAllocator(Result->Groups[Group], UnitSize, SieveUnitsPerBlock);
    }
    return Result;
}

void ClearSieve(Sieve* Sieve)
{
    for (uint32_t Group = 0; Group < Sieve->GroupCount; ++Group)
    {
        FreeStack(Sieve->Groups[Group]);
    }
}

void FreeSieve(Sieve* Sieve)
{
    if (Sieve != nullptr)
    {
        // The blocks are separate allocations reached only through the stacks, so they go before
        // the record.
        ClearSieve(Sieve);
        DeallocateCallback(ZARVEL_HERE, Sieve);
    }
}

void* AddToSieveGroup(Sieve* Sieve, uint32_t Group)
{
    uint32_t Index = 0;
    if (Group >= Sieve->GroupCount || !AllocateUnit(Sieve->Groups[Group], &Index))
    {
        return nullptr;
    }
    return GetUnit(Sieve->Groups[Group], Index);
}

uint32_t SieveGroupCount(const Sieve* Sieve, uint32_t Group)
{
    return Group < Sieve->GroupCount ? UnitCount(Sieve->Groups[Group]) : 0;
}

uint32_t CopySieveGroup(const Sieve* Sieve, uint32_t Group, void* Destination)
{
    return Group < Sieve->GroupCount ? CopyUnitsOut(Sieve->Groups[Group], Destination) : 0;
}

} // namespace zarvel
