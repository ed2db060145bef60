// The fault tests' own operator new and delete: every allocation of the language's own (the
// legacy reader's containers, the compressors' buffers, the standard library's) asks the fault
// plan first, as the runtime's hooks do, and the live blocks are counted so that a run can be
// checked for leaks in any build.

#include "fault/replaced_operator_new.h"

#include "rt/zarvel_fault_injection.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{

// The constructor of std::atomic is constexpr, so the count is ready before any static initializer
// elsewhere calls operator new.
std::atomic<int64_t> LiveBlocks{0};

// Null stands for a planned failure and for real exhaustion alike; the caller turns it into
// std::bad_alloc or hands it back.
void* Allocate(std::size_t Size, std::size_t Alignment)
{
    // The plan is asked before memory is taken, so a planned failure leaves nothing to release and
    // the count unchanged.
    if (zarvel::FaultDue(zarvel::FaultPoint::Allocation) == zarvel::FaultAction::Fail)
    {
        return nullptr;
    }
    void* Memory = nullptr;
    // malloc already aligns to max_align_t, so only stricter requests need posix_memalign. Memory
    // from both is released with free, which lets all the deletes share one path.
    if (Alignment <= alignof(std::max_align_t))
    {
        // malloc(0) may return null, which would pass for a failure, while operator new owes a
        // non-null pointer even for size 0.
        Memory = std::malloc(Size != 0 ? Size : 1);
    }
    else if (posix_memalign(&Memory, Alignment, Size != 0 ? Size : 1) != 0)
    {
        // A failed posix_memalign need not leave the pointer null.
        Memory = nullptr;
    }
    if (Memory != nullptr)
    {
        LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return Memory;
}

// The first null throws at once, without calling a new handler, so one planned failure reaches the
// caller as one exception.
void* AllocateOrThrow(std::size_t Size, std::size_t Alignment)
{
    void* Memory = Allocate(Size, Alignment);
    if (Memory == nullptr)
    {
        throw std::bad_alloc();
    }
    return Memory;
}

// Deleting null is legal and was never counted, so it must not lower the count.
void Free(void* Memory) noexcept
{
    if (Memory != nullptr)
    {
        LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(Memory);
    }
}

// Alignment passed by the forms that take none; it selects the malloc branch.
constexpr std::size_t Plain = alignof(std::max_align_t);

} // namespace

namespace faulttest
{

int64_t LiveOperatorNewBlocks()
{
    return LiveBlocks.load();
}

} // namespace faulttest

void* operator new(std::size_t Size)
{
    return AllocateOrThrow(Size, Plain);
}
void* operator new[](std::size_t Size)
{
    return AllocateOrThrow(Size, Plain);
}
// The nothrow forms skip the throwing wrapper: an exception leaving a noexcept function would end
// the program.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    return Allocate(Size, Plain);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return Allocate(Size, Plain);
}
void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AllocateOrThrow(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AllocateOrThrow(Size, static_cast<std::size_t>(Alignment));
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void operator delete(void* Memory) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory) noexcept
{
    Free(Memory);
}
// The size is not needed, since free knows the block.
void operator delete(void* Memory, std::size_t) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory, std::size_t) noexcept
{
    Free(Memory);
}
// Reached when a constructor throws inside a nothrow new expression.
void operator delete(void* Memory, const std::nothrow_t&) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory, const std::nothrow_t&) noexcept
{
    Free(Memory);
}
void operator delete(void* Memory, std::align_val_t) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory, std::align_val_t) noexcept
{
    Free(Memory);
}
void operator delete(void* Memory, std::size_t, std::align_val_t) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory, std::size_t, std::align_val_t) noexcept
{
    Free(Memory);
}
void operator delete(void* Memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(Memory);
}
void operator delete[](void* Memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(Memory);
}
