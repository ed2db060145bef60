/*
 * Grows a stack by chaining blocks from Newest back to the oldest. A block is added only when the
 * newest is full and freed once its last unit is popped, so every block below Newest is full and
 * the indices run on without gaps. Lookup, popping and copying rely on this.
 */
#include "rt/zarvel_stack_allocator.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstring>

namespace zarvel
{

void InitStackAllocator(StackAllocator& Stack, uint32_t UnitSize, uint32_t UnitsPerBlock)
{
    Stack = {UnitSize, UnitsPerBlock == 0 ? 1 : UnitsPerBlock, 0, nullptr};
}

bool AllocateUnit(StackAllocator& Stack, uint32_t* Index)
{
    if (Stack.Newest == nullptr || Stack.Newest->UsedUnits == Stack.UnitsPerBlock)
    {
        const uint64_t DataSize = uint64_t(Stack.UnitsPerBlock) * Stack.UnitSize;
        if (DataSize > UINT32_MAX - sizeof(StackBlock) || Stack.TotalUnits == UINT32_MAX)
        {
            return false;
        }
        StackBlock* Block = nullptr;
        uint8_t* Data = nullptr;
        // Record and data share one allocation, so freeing Block in PopUnits releases both.
        AggregateAddPointer(&Block, sizeof(StackBlock));
        AggregateAddPointer(&Data, static_cast<uint32_t>(DataSize));
        if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
        {
            return false;
        }
        *Block = {0, Stack.TotalUnits, Stack.Newest, Data};
        Stack.Newest = Block;
    }
    ++Stack.Newest->UsedUnits;
    *Index = Stack.TotalUnits++;
    return true;
}

void* GetUnit(const StackAllocator& Stack, uint32_t Index)
{
    for (StackBlock* Block = Stack.Newest; Block != nullptr; Block = Block->Previous)
    {
        // The first block found starting at or below Index is the only one that can hold it: with
        // 1024 units per block, index 1030 is slot 6 of the second.
        if (Block->FirstIndex <= Index)
        {
            return Index - Block->FirstIndex < Block->UsedUnits
                       ? Block->Data + size_t(Index - Block->FirstIndex) * Stack.UnitSize
                       : nullptr;
        }
    }
    return nullptr;
}

uint32_t UnitCount(const StackAllocator& Stack)
{
    return Stack.TotalUnits;
}

void PopUnits(StackAllocator& Stack, uint32_t Count)
{
    while (Count != 0 && Stack.Newest != nullptr)
    {
        StackBlock* Block = Stack.Newest;
        // With 1500 units in blocks of 1024, popping 500 frees the newest block of 476 and takes
        // 24 from the older one, leaving 1000.
        if (Block->UsedUnits <= Count)
        {
            Count -= Block->UsedUnits;
            Stack.TotalUnits -= Block->UsedUnits;
            Stack.Newest = Block->Previous;
            DeallocateCallback(ZARVEL_HERE, Block);
        }
        else
        {
            Block->UsedUnits -= Count;
            Stack.TotalUnits -= Count;
            Count = 0;
        }
    }
}

void FreeStack(StackAllocator& Stack)
{
    PopUnits(Stack, Stack.TotalUnits);
}

uint32_t CopyUnitsOut(const StackAllocator& Stack, void* Destination)
{
    uint8_t* End = static_cast<uint8_t*>(Destination) + size_t(Stack.TotalUnits) * Stack.UnitSize;
    for (StackBlock* Block = Stack.Newest; Block != nullptr; Block = Block->Previous)
    {
        const size_t Bytes = size_t(Block->UsedUnits) * Stack.UnitSize;
        // Filling backwards from the end puts the oldest units first, though the chain runs from
        // the newest.
        End -= Bytes;
        std::memcpy(End, Block->Data, Bytes);
    }
    return Stack.TotalUnits;
}

} // namespace zarvel
