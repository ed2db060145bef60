#pragma once

// A stack of fixed-size units carved from blocks, addressed by a running index from 0. A
// unit's address never changes; units are only popped from the top.

#include <cstdint>

namespace zarvel
{

struct StackBlock
{
    uint32_t UsedUnits;
    uint32_t FirstIndex; // index of the block's first unit
    StackBlock* Previous;
    uint8_t* Data; // UnitsPerBlock * UnitSize bytes, right after the block record
};

struct StackAllocator
{
    uint32_t UnitSize;
    uint32_t UnitsPerBlock;
    uint32_t TotalUnits;
    StackBlock* Newest;
};

void InitStackAllocator(StackAllocator& Stack, uint32_t UnitSize, uint32_t UnitsPerBlock);
// A new unit at the top; false when no block could be allocated.
bool AllocateUnit(StackAllocator& Stack, uint32_t* Index);
void* GetUnit(const StackAllocator& Stack, uint32_t Index);
uint32_t UnitCount(const StackAllocator& Stack);
void PopUnits(StackAllocator& Stack, uint32_t Count);
void FreeStack(StackAllocator& Stack);
// Copies every unit, oldest first, into Destination; returns the count.
uint32_t CopyUnitsOut(const StackAllocator& Stack, void* Destination);

} // namespace zarvel
