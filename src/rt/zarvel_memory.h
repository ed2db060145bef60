#pragma once

// Process-wide memory hooks, aggregate allocations, memory arenas, and fill/copy routines.
//
// Every request carries the requester's source file and line. The default allocator puts a
// header before every block and links all live blocks into one circular list with a static
// sentinel. It also keeps an index of the live blocks' addresses, so that a free of a pointer
// that was never allocated here (or was already freed) is detected and reported, without
// reading memory the allocator does not own, instead of corrupting the heap. The list and
// the index are shared by every thread and locked; every block is charged to the memory
// budget of the conversion the allocating thread works for (rt/zarvel_context.h), and a
// request past that budget's limit fails as one the heap refused.

#include <cstddef>
#include <cstdint>

namespace zarvel
{

// Alignment passed by every request in the system. On 32-bit hosts this is 4; on 64-bit
// hosts records hold 8-byte pointers, so the pointer alignment is used instead.
constexpr uint32_t DefaultAlignment = alignof(void*) > 4 ? static_cast<uint32_t>(alignof(void*)) : 4u;

using AllocateCallbackFunction = void* (*)(const char* SourceFile, int32_t SourceLine, uint32_t Alignment,
                                           uint32_t Size);
using DeallocateCallbackFunction = void (*)(const char* SourceFile, int32_t SourceLine, void* Memory);

// The two process-wide callbacks, set to the defaults below when the library loads.
extern AllocateCallbackFunction AllocateCallback;
extern DeallocateCallbackFunction DeallocateCallback;

void* DefaultAllocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size);
void DefaultDeallocate(const char* SourceFile, int32_t SourceLine, void* Memory);

// Header placed immediately before every block the default allocator returns. The fields
// keep the order of the 32-byte header of a 32-bit build (Marker first, then RequestedSize,
// so a free checks the same two words); on a 64-bit host it grows with the pointer fields.
struct AllocationHeader
{
    uint32_t Marker;
    int32_t RequestedSize; // -1 once the block is freed
    void* ActualPointer;   // start of the platform allocation
    uint32_t ActualSize;   // Alignment + RequestedSize + AllocationHeaderSize - 1
    const char* SourceFile;
    int32_t SourceLine;
    AllocationHeader* Prev;
    AllocationHeader* Next;
};

constexpr uint32_t AllocationHeaderSize = static_cast<uint32_t>(sizeof(AllocationHeader));
constexpr uint32_t AllocationMarker = 0x4B4C4244u;

// The sentinel of the live-block list (Prev and Next point to itself when no block is live).
const AllocationHeader& GetLiveBlockSentinel();

// Aggregate allocation: one structure laid out with the arrays and sub-objects it points
// to in one block. The table is the calling thread's own (a sequence runs on one thread from
// its first Add to its Finish); it is empty when a sequence starts and empty again after
// every Finish operation.
//
// AggregateAddPointer stores the member's offset into *Variable at once (as a pointer-sized
// value); the caller passes that offset as StructOffset to the member calls. At the finish
// the variable receives the member's address, or null when the allocation failed.
//
// The table holds AggregateMaximumMembers records; a sequence with more members is refused
// by FinishAllocate and FinishPlace (reported, null result, every variable null), while
// FinishMeasure still returns the full total.
constexpr uint32_t AggregateMaximumMembers = 64;

uint32_t AggregateAddPointer(void* VariableAddress, uint32_t Size);
template <typename T>
uint32_t AggregateAddPointer(T** Variable, uint32_t Size)
{
    return AggregateAddPointer(static_cast<void*>(Variable), Size);
}
uint32_t AggregateAddMemberPointer(uint32_t StructOffset, uint32_t MemberOffset, uint32_t Size);
uint32_t AggregateAddMemberArray(uint32_t StructOffset, uint32_t CountMemberOffset, uint32_t PointerMemberOffset,
                                 uint32_t Count, uint32_t ElementSize);
void* AggregateFinishAllocate(const char* SourceFile, int32_t SourceLine);
void* AggregateFinishPlace(const char* SourceFile, int32_t SourceLine, void* Memory);
uint32_t AggregateFinishMeasure(const char* SourceFile, int32_t SourceLine);

// Memory arena: a chain of blocks released together. Each block starts with a link to the
// next block; the arena record itself is the head of the chain.
struct MemoryArena
{
    void* FirstBlock;
};

MemoryArena* CreateMemoryArena();
void* ArenaAllocate(MemoryArena* Arena, uint32_t Size);
void* ArenaAllocateCopy(MemoryArena* Arena, uint32_t Size, const void* Source);
char* ArenaAllocateString(MemoryArena* Arena, const char* String);
void ResetMemoryArena(MemoryArena* Arena);
void DestroyMemoryArena(MemoryArena* Arena);

// Fill and copy: count first, destination last.
void FillBytes(uint32_t Count, uint8_t Value, void* Destination);
void FillUInt32(uint32_t Count, uint32_t Value, void* Destination);
void FillReal32(uint32_t Count, float Value, void* Destination);
void CopyBytes(uint32_t Count, const void* Source, void* Destination);
void CopyUInt32(uint32_t Count, const void* Source, void* Destination);

} // namespace zarvel
