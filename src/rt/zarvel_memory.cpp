#include "rt/zarvel_memory.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>

namespace zarvel
{

namespace
{

// The sentinel of the circular list of live blocks. Its self-links are set up statically,
// so the list is valid before the first allocation.
AllocationHeader LiveBlockSentinel = {AllocationMarker, 0, nullptr, 0, __FILE_NAME__, 67, &LiveBlockSentinel,
                                      &LiveBlockSentinel};

// Guards the live-block list and the live-block set, which every thread of every conversion
// shares.
std::mutex LiveBlockLock;

void LinkBeforeSentinel(AllocationHeader* Header)
{
    Header->Prev = LiveBlockSentinel.Prev;
    Header->Next = &LiveBlockSentinel;
    LiveBlockSentinel.Prev->Next = Header;
    LiveBlockSentinel.Prev = Header;
}

void Unlink(AllocationHeader* Header)
{
    Header->Prev->Next = Header->Next;
    Header->Next->Prev = Header->Prev;
}

// The addresses of the headers of all live blocks. A free is validated by finding its header
// here before any byte of it is read: a block that was already freed has gone back to the
// platform heap, so its old header is memory this allocator no longer owns (and once the heap
// reuses it, it may even look valid), and a pointer that was never allocated here may have
// nothing readable in front of it. Open addressing with linear probing, at most half full;
// removal shifts the following entries back, so there are no tombstones. The storage comes
// straight from the platform heap, never from the allocator it serves. Each entry also names
// the budget the block was charged to, so that its free is returned to that budget whichever
// thread frees it.
struct LiveBlockSlot
{
    uintptr_t Key; // 0 marks an empty slot
    MemoryBudget* Budget;
};

struct LiveBlockSet
{
    LiveBlockSlot* Slots;
    size_t Capacity;  // a power of two, or 0 before the first block
    size_t Count;
};

LiveBlockSet LiveBlocks = {nullptr, 0, 0};

size_t HomeSlot(uintptr_t Key, size_t Capacity)
{
    // Fibonacci hashing: the low bits of a header address are mostly alignment.
    return static_cast<size_t>((uint64_t(Key) * 0x9E3779B97F4A7C15ull) >> 32) & (Capacity - 1);
}

// The slot holding Key, or the empty slot where it would go.
size_t ProbeSlot(const LiveBlockSlot* Slots, size_t Capacity, uintptr_t Key)
{
    size_t Slot = HomeSlot(Key, Capacity);
    while (Slots[Slot].Key != 0 && Slots[Slot].Key != Key)
    {
        Slot = (Slot + 1) & (Capacity - 1);
    }
    return Slot;
}

// The budget of a live block, or null when Key is no live block.
MemoryBudget* FindLiveBlock(uintptr_t Key)
{
    if (LiveBlocks.Capacity == 0)
    {
        return nullptr;
    }
    const LiveBlockSlot& Slot = LiveBlocks.Slots[ProbeSlot(LiveBlocks.Slots, LiveBlocks.Capacity, Key)];
    return Slot.Key == Key ? Slot.Budget : nullptr;
}

// False when the set cannot grow; the block must then not be handed out.
bool AddLiveBlock(uintptr_t Key, MemoryBudget* Budget)
{
    if (2 * (LiveBlocks.Count + 1) > LiveBlocks.Capacity)
    {
        const size_t Capacity = LiveBlocks.Capacity == 0 ? 64 : 2 * LiveBlocks.Capacity;
        LiveBlockSlot* Slots = static_cast<LiveBlockSlot*>(PlatformHeapAllocate(Capacity * sizeof(LiveBlockSlot)));
        if (Slots == nullptr)
        {
            return false;
        }
        std::fill_n(Slots, Capacity, LiveBlockSlot{0, nullptr});
        for (size_t Index = 0; Index < LiveBlocks.Capacity; ++Index)
        {
            if (LiveBlocks.Slots[Index].Key != 0)
            {
                Slots[ProbeSlot(Slots, Capacity, LiveBlocks.Slots[Index].Key)] = LiveBlocks.Slots[Index];
            }
        }
        PlatformHeapFree(LiveBlocks.Slots);
        LiveBlocks.Slots = Slots;
        LiveBlocks.Capacity = Capacity;
    }
    LiveBlocks.Slots[ProbeSlot(LiveBlocks.Slots, LiveBlocks.Capacity, Key)] = {Key, Budget};
    ++LiveBlocks.Count;
    return true;
}

// Key must be in the set.
void RemoveLiveBlock(uintptr_t Key)
{
    const size_t Mask = LiveBlocks.Capacity - 1;
    size_t Hole = ProbeSlot(LiveBlocks.Slots, LiveBlocks.Capacity, Key);
    // An entry further along the run moves into the hole when the hole lies on its probe path,
    // that is, when its home slot is not cyclically within (Hole, Next].
    for (size_t Next = (Hole + 1) & Mask; LiveBlocks.Slots[Next].Key != 0; Next = (Next + 1) & Mask)
    {
        const size_t Home = HomeSlot(LiveBlocks.Slots[Next].Key, LiveBlocks.Capacity);
        if (((Next - Home) & Mask) >= ((Next - Hole) & Mask))
        {
            LiveBlocks.Slots[Hole] = LiveBlocks.Slots[Next];
            Hole = Next;
        }
    }
    LiveBlocks.Slots[Hole] = {0, nullptr};
    // With no live block left the storage goes back, so that nothing of the allocator's own
    // outlives its last block (the library may be unloaded right after).
    if (--LiveBlocks.Count == 0)
    {
        PlatformHeapFree(LiveBlocks.Slots);
        LiveBlocks = {nullptr, 0, 0};
    }
}

struct AggregateMember
{
    uint32_t Offset;
    void* ResultAddress; // caller variable receiving the member address, or null
    uint32_t PointerLocation;
    bool HasCount;
    uint32_t Count;
    uint32_t CountLocation;
};

struct AggregateTable
{
    AggregateMember Members[AggregateMaximumMembers];
    uint32_t MemberCount;
    uint64_t TotalSize;
    uint32_t Alignment;
    bool Overflowed; // more members were added than the table holds
};

// An aggregate sequence runs from its first Add to its Finish on one thread with nothing in
// between, so each thread's table belongs to the sequence running on it: sequences of
// different conversions never meet.
thread_local AggregateTable Aggregate = {{}, 0, 0, DefaultAlignment, false};

void ResetAggregate()
{
    Aggregate.MemberCount = 0;
    Aggregate.TotalSize = 0;
    Aggregate.Alignment = DefaultAlignment;
    Aggregate.Overflowed = false;
}

uint32_t AddAggregateMember(uint64_t Size, const AggregateMember& Member)
{
    const uint64_t Alignment = Aggregate.Alignment;
    const uint64_t Offset = (Aggregate.TotalSize + Alignment - 1) / Alignment * Alignment;
    Aggregate.TotalSize = Offset + Size;
    if (Aggregate.MemberCount == AggregateMaximumMembers)
    {
        Aggregate.Overflowed = true;
    }
    else
    {
        AggregateMember& Slot = Aggregate.Members[Aggregate.MemberCount++];
        Slot = Member;
        Slot.Offset = static_cast<uint32_t>(Offset);
    }
    return static_cast<uint32_t>(Offset);
}

void StorePointer(void* Location, void* Value)
{
    std::memcpy(Location, &Value, sizeof(Value));
}

void PatchAggregate(uint8_t* Block)
{
    for (uint32_t Index = 0; Index < Aggregate.MemberCount; ++Index)
    {
        const AggregateMember& Member = Aggregate.Members[Index];
        void* Address = Block + Member.Offset;
        if (Member.ResultAddress != nullptr)
        {
            StorePointer(Member.ResultAddress, Address);
        }
        else
        {
            StorePointer(Block + Member.PointerLocation, Address);
        }
        if (Member.HasCount)
        {
            std::memcpy(Block + Member.CountLocation, &Member.Count, sizeof(Member.Count));
        }
    }
}

} // namespace

AllocateCallbackFunction AllocateCallback = DefaultAllocate;
DeallocateCallbackFunction DeallocateCallback = DefaultDeallocate;

const AllocationHeader& GetLiveBlockSentinel()
{
    return LiveBlockSentinel;
}

void* DefaultAllocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
{
    // The header sits right before the result, so the result is also kept aligned for the
    // header's pointer fields; every request in the system passes DefaultAlignment anyway.
    Alignment = std::lcm(Alignment == 0 ? 1u : Alignment, static_cast<uint32_t>(alignof(AllocationHeader)));
    const uint64_t ActualSize = uint64_t(Alignment) + Size + AllocationHeaderSize - 1;
    // The block is charged to the conversion the calling thread works for; a request past its
    // memory limit fails like one the heap refused, after saying why (once per conversion).
    MemoryBudget* const Budget = CurrentContext()->Budget;
    if (!ChargeMemory(Budget, ActualSize))
    {
        ReportMemoryLimit(Budget, ActualSize, SourceFile, SourceLine);
        return nullptr;
    }
    uint8_t* Actual = nullptr;
    if (ActualSize <= UINT32_MAX && Size <= INT32_MAX)
    {
        Actual = static_cast<uint8_t*>(PlatformHeapAllocate(static_cast<size_t>(ActualSize)));
    }
    uint8_t* Result = nullptr;
    if (Actual != nullptr)
    {
        const uintptr_t Earliest = reinterpret_cast<uintptr_t>(Actual) + AllocationHeaderSize;
        const uintptr_t Aligned = (Earliest + Alignment - 1) / Alignment * Alignment;
        Result = Actual + (Aligned - reinterpret_cast<uintptr_t>(Actual));
        AllocationHeader* Header = reinterpret_cast<AllocationHeader*>(Result - AllocationHeaderSize);
        *Header = {AllocationMarker,
                   static_cast<int32_t>(Size),
                   Actual,
                   static_cast<uint32_t>(ActualSize),
                   SourceFile,
                   SourceLine,
                   nullptr,
                   nullptr};
        std::lock_guard<std::mutex> Lock(LiveBlockLock);
        if (AddLiveBlock(Aligned - AllocationHeaderSize, Budget))
        {
            LinkBeforeSentinel(Header);
        }
        else
        {
            PlatformHeapFree(Actual);
            Result = nullptr;
        }
    }
    if (Result == nullptr)
    {
        ReleaseMemory(Budget, ActualSize);
        Log(ErrorLogMessage, MemoryLogOrigin, "%s(%d): Unable to allocate %d bytes (%d requested by %s:%d).",
            ZARVEL_HERE, static_cast<int32_t>(ActualSize), static_cast<int32_t>(Size), SourceFile, SourceLine);
        return nullptr;
    }
    return Result;
}

void DefaultDeallocate(const char* SourceFile, int32_t SourceLine, void* Memory)
{
    if (Memory == nullptr)
    {
        return;
    }
    // Only a header known to be live is read; the marker and size then guard against a
    // caller that wrote in front of its block.
    const uintptr_t Key = reinterpret_cast<uintptr_t>(Memory) - AllocationHeaderSize;
    std::unique_lock<std::mutex> Lock(LiveBlockLock);
    MemoryBudget* const Budget = FindLiveBlock(Key);
    AllocationHeader* Header = Budget != nullptr ? reinterpret_cast<AllocationHeader*>(Key) : nullptr;
    if (Header == nullptr || Header->Marker != AllocationMarker || Header->RequestedSize == -1)
    {
        Lock.unlock();
        Log(ErrorLogMessage, MemoryLogOrigin,
            "%s(%d): %s:%d Attempted to free 0x%x, which was not allocated by this allocator.", ZARVEL_HERE, SourceFile,
            SourceLine, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Memory)));
        return;
    }
    Header->RequestedSize = -1;
    Unlink(Header);
    RemoveLiveBlock(Key);
    Lock.unlock();
    const uint32_t ActualSize = Header->ActualSize;
    PlatformHeapFree(Header->ActualPointer);
    ReleaseMemory(Budget, ActualSize);
}

uint32_t AggregateAddPointer(void* VariableAddress, uint32_t Size)
{
    const uint32_t Offset = AddAggregateMember(Size, {0, VariableAddress, 0, false, 0, 0});
    // A member beyond the table is never recorded, so the finish could not reach its
    // variable; it fails anyway, and the variable gets the failure's null right away.
    void* const Held = Aggregate.Overflowed ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(Offset));
    StorePointer(VariableAddress, Held);
    return Offset;
}

uint32_t AggregateAddMemberPointer(uint32_t StructOffset, uint32_t MemberOffset, uint32_t Size)
{
    return AddAggregateMember(Size, {0, nullptr, StructOffset + MemberOffset, false, 0, 0});
}

uint32_t AggregateAddMemberArray(uint32_t StructOffset, uint32_t CountMemberOffset, uint32_t PointerMemberOffset,
                                 uint32_t Count, uint32_t ElementSize)
{
    return AddAggregateMember(uint64_t(Count) * ElementSize,
                              {0, nullptr, StructOffset + PointerMemberOffset, true, Count,
                               StructOffset + CountMemberOffset});
}

namespace
{

void ReportAggregateOverflow(const char* SourceFile, int32_t SourceLine)
{
    Log(ErrorLogMessage, MemoryLogOrigin, "%s(%d): Aggregate allocation requested by %s:%d has more than %d members.",
        ZARVEL_HERE, SourceFile, SourceLine, static_cast<int32_t>(AggregateMaximumMembers));
}

// A failed finish: every result variable becomes null, nothing else is written.
void FailAggregate()
{
    for (uint32_t Index = 0; Index < Aggregate.MemberCount; ++Index)
    {
        if (Aggregate.Members[Index].ResultAddress != nullptr)
        {
            StorePointer(Aggregate.Members[Index].ResultAddress, nullptr);
        }
    }
    ResetAggregate();
}

} // namespace

void* AggregateFinishAllocate(const char* SourceFile, int32_t SourceLine)
{
    uint8_t* Block = nullptr;
    if (Aggregate.Overflowed)
    {
        ReportAggregateOverflow(SourceFile, SourceLine);
    }
    else
    {
        // A total beyond 32 bits is passed as the largest size, which the allocator refuses.
        const uint32_t Total = Aggregate.TotalSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Aggregate.TotalSize);
        Block = static_cast<uint8_t*>(AllocateCallback(SourceFile, SourceLine, Aggregate.Alignment, Total));
    }
    if (Block == nullptr)
    {
        FailAggregate();
        return nullptr;
    }
    PatchAggregate(Block);
    ResetAggregate();
    return Block;
}

void* AggregateFinishPlace(const char* SourceFile, int32_t SourceLine, void* Memory)
{
    // The members beyond the table were never recorded and could not be patched.
    if (Aggregate.Overflowed)
    {
        ReportAggregateOverflow(SourceFile, SourceLine);
        FailAggregate();
        return nullptr;
    }
    PatchAggregate(static_cast<uint8_t*>(Memory));
    ResetAggregate();
    return Memory;
}

uint32_t AggregateFinishMeasure(const char*, int32_t)
{
    const uint32_t Total = Aggregate.TotalSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Aggregate.TotalSize);
    ResetAggregate();
    return Total;
}

MemoryArena* CreateMemoryArena()
{
    MemoryArena* Arena = static_cast<MemoryArena*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(MemoryArena)));
    if (Arena != nullptr)
    {
        Arena->FirstBlock = nullptr;
    }
    return Arena;
}

namespace
{
// Each arena block starts with the link to the next block.
void* NextArenaBlock(void* Block)
{
    void* Next;
    std::memcpy(&Next, Block, sizeof(Next));
    return Next;
}
} // namespace

void* ArenaAllocate(MemoryArena* Arena, uint32_t Size)
{
    void* Block = nullptr;
    void* Payload = nullptr;
    AggregateAddPointer(&Block, sizeof(void*));
    AggregateAddPointer(&Payload, Size);
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }
    StorePointer(Block, Arena->FirstBlock);
    Arena->FirstBlock = Block;
    return Payload;
}

void* ArenaAllocateCopy(MemoryArena* Arena, uint32_t Size, const void* Source)
{
    void* Memory = ArenaAllocate(Arena, Size);
    if (Memory != nullptr)
    {
        CopyBytes(Size, Source, Memory);
    }
    return Memory;
}

char* ArenaAllocateString(MemoryArena* Arena, const char* String)
{
    return static_cast<char*>(ArenaAllocateCopy(Arena, static_cast<uint32_t>(std::strlen(String) + 1), String));
}

void ResetMemoryArena(MemoryArena* Arena)
{
    void* Block = Arena->FirstBlock;
    while (Block != nullptr)
    {
        void* Next = NextArenaBlock(Block);
        DeallocateCallback(ZARVEL_HERE, Block);
        Block = Next;
    }
    Arena->FirstBlock = nullptr;
}

void DestroyMemoryArena(MemoryArena* Arena)
{
    // The arena record is the head of its own chain: its first field is the first link.
    void* Block = Arena;
    while (Block != nullptr)
    {
        void* Next = NextArenaBlock(Block);
        DeallocateCallback(ZARVEL_HERE, Block);
        Block = Next;
    }
}

void FillBytes(uint32_t Count, uint8_t Value, void* Destination)
{
    // An empty array may have no storage, and memset must not be given a null pointer even
    // for zero bytes.
    if (Count != 0)
    {
        std::memset(Destination, Value, Count);
    }
}

void FillUInt32(uint32_t Count, uint32_t Value, void* Destination)
{
    uint8_t* Bytes = static_cast<uint8_t*>(Destination);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        std::memcpy(Bytes + 4 * size_t(Index), &Value, 4);
    }
}

void FillReal32(uint32_t Count, float Value, void* Destination)
{
    uint8_t* Bytes = static_cast<uint8_t*>(Destination);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        std::memcpy(Bytes + 4 * size_t(Index), &Value, 4);
    }
}

void CopyBytes(uint32_t Count, const void* Source, void* Destination)
{
    // Front to back, byte by byte: when Destination starts inside Source, each byte is read after
    // any earlier write to it, so the copy repeats the first Destination - Source bytes.
    const uint8_t* From = static_cast<const uint8_t*>(Source);
    uint8_t* To = static_cast<uint8_t*>(Destination);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        To[Index] = From[Index];
    }
}

void CopyUInt32(uint32_t Count, const void* Source, void* Destination)
{
    const uint8_t* From = static_cast<const uint8_t*>(Source);
    uint8_t* To = static_cast<uint8_t*>(Destination);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        uint32_t Word;
        std::memcpy(&Word, From + 4 * size_t(Index), 4);
        std::memcpy(To + 4 * size_t(Index), &Word, 4);
    }
}

} // namespace zarvel
