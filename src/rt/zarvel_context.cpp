/*
 * Keeps the state of a running conversion reachable from the thread that works on it, and charges
 * heap blocks against that conversion's memory limit. Each thread has one binding, set and
 * restored by ContextScope; a thread without one uses a shared default context. The budget is
 * counted by references: its context holds one and each successful charge adds another, so it
 * survives its context until the last charged block is freed. AllocateCharged stores the budget
 * pointer in front of the block, so FreeCharged credits the right budget whatever context is bound
 * by then.
 */
#include "rt/zarvel_context.h"

#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <new>

namespace zarvel
{

namespace
{

thread_local ConversionContext* BoundContext = nullptr;

// A budget with nothing charged and one reference, its owner's, made in Memory.
MemoryBudget* MakeBudget(void* Memory, uint64_t Limit)
{
    MemoryBudget* Budget = new (Memory) MemoryBudget;
    Budget->Limit = Limit;
    Budget->Used.store(0, std::memory_order_relaxed);
    Budget->Peak.store(0, std::memory_order_relaxed);
    Budget->References.store(1, std::memory_order_relaxed);
    Budget->LimitReached.store(false, std::memory_order_relaxed);
    Budget->LimitReported.store(false, std::memory_order_relaxed);
    return Budget;
}

MemoryBudget* CreateBudget(uint64_t Limit)
{
    void* Memory = PlatformHeapAllocate(sizeof(MemoryBudget));
    if (Memory == nullptr)
    {
        throw std::bad_alloc();
    }
    return MakeBudget(Memory, Limit);
}

void DropBudgetReference(MemoryBudget* Budget)
{
    // Acquire-release ordering makes the other holders' last writes visible to the thread that
    // sees the count fall from 1 and destroys the budget.
    if (Budget->References.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        Budget->~MemoryBudget();
        PlatformHeapFree(Budget);
    }
}

// In front of every block of AllocateCharged: the budget it was charged to. The prefix keeps
// the block aligned for any type the standard heap aligns for, and for Alignment.
size_t ChargedPrefixSize(size_t Alignment)
{
    const size_t Basic = alignof(std::max_align_t);
    return Alignment > Basic ? Alignment : Basic;
}

} // namespace

ConversionContext::ConversionContext(uint64_t MemoryLimit) : Budget(CreateBudget(MemoryLimit))
{
}

ConversionContext::ConversionContext(MemoryBudget* KeptBudget) : Budget(KeptBudget)
{
    Budget->References.fetch_add(1, std::memory_order_relaxed);
}

ConversionContext::~ConversionContext()
{
    DropBudgetReference(Budget);
}

ConversionContext* DefaultContext()
{
    // Both live in static storage and are never destroyed: blocks and messages may still
    // arrive while statics are torn down, and nothing of the heap may outlive the library,
    // which a host may unload. The budget's own reference keeps it from ever being released.
    alignas(MemoryBudget) static unsigned char BudgetStorage[sizeof(MemoryBudget)];
    alignas(ConversionContext) static unsigned char ContextStorage[sizeof(ConversionContext)];
    // Initialisation of a local static runs once even when several threads arrive together. The
    // budget starts with one reference and the constructor adds a second.
    static ConversionContext* const Default =
        new (ContextStorage) ConversionContext(MakeBudget(BudgetStorage, NoMemoryLimit));
    return Default;
}

ConversionContext* CurrentContext()
{
    ConversionContext* Context = BoundContext;
    return Context != nullptr ? Context : DefaultContext();
}

// Scopes nest, and each must end on the thread that opened it, in reverse order, because the
// binding is per thread. A null Context selects the default one.
ContextScope::ContextScope(ConversionContext* Context) : Previous(BoundContext)
{
    BoundContext = Context;
}

ContextScope::~ContextScope()
{
    BoundContext = Previous;
}

bool ChargeMemory(MemoryBudget* Budget, uint64_t Size)
{
    uint64_t Used = Budget->Used.load(std::memory_order_relaxed);
    do
    {
        // Subtracting avoids overflow in Used + Size, and the first test keeps Limit - Size from
        // wrapping. With Limit 100 and Used 70, a Size of 40 is refused because 70 > 60. A refusal
        // leaves Used and References unchanged.
        if (Size > Budget->Limit || Used > Budget->Limit - Size)
        {
            Budget->LimitReached.store(true, std::memory_order_relaxed);
            return false;
        }
    } while (!Budget->Used.compare_exchange_weak(Used, Used + Size, std::memory_order_relaxed));
    Budget->References.fetch_add(1, std::memory_order_relaxed);
    const uint64_t Now = Used + Size;
    uint64_t Peak = Budget->Peak.load(std::memory_order_relaxed);
    // A failed exchange reloads Peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (Now > Peak && !Budget->Peak.compare_exchange_weak(Peak, Now, std::memory_order_relaxed))
    {
    }
    return true;
}

void ReleaseMemory(MemoryBudget* Budget, uint64_t Size)
{
    // Used is lowered first because dropping the reference may destroy the budget.
    Budget->Used.fetch_sub(Size, std::memory_order_relaxed);
    DropBudgetReference(Budget);
}

namespace
{
// Decimal digits of Value; the formatted print handles 32-bit numbers only.
void FormatUInt64(uint64_t Value, char (&Text)[24])
{
    // The largest 64-bit value has 20 digits, so 24 characters also hold the terminator. Digits
    // come out lowest first: 305 is collected as 503, then reversed.
    char Reversed[24];
    int Length = 0;
    do
    {
        Reversed[Length++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value != 0);
    for (int Index = 0; Index < Length; ++Index)
    {
        Text[Index] = Reversed[Length - 1 - Index];
    }
    Text[Length] = 0;
}
} // namespace

void ReportMemoryLimit(MemoryBudget* Budget, uint64_t Size, const char* SourceFile, int32_t SourceLine)
{
    // The exchange lets one caller per budget through, so later failures add no further messages.
    if (Budget->LimitReported.exchange(true, std::memory_order_relaxed))
    {
        return;
    }
    char SizeText[24];
    char LimitText[24];
    FormatUInt64(Size, SizeText);
    FormatUInt64(Budget->Limit, LimitText);
    if (SourceFile == nullptr)
    {
        Log(ErrorLogMessage, MemoryLogOrigin,
            "%s(%d): Unable to allocate %s %s for a container: the memory limit of %s %s is reached.",
            ZARVEL_HERE, SizeText, ByteNoun(Size), LimitText, ByteNoun(Budget->Limit));
        return;
    }
    Log(ErrorLogMessage, MemoryLogOrigin,
        "%s(%d): Unable to allocate %s %s (requested by %s:%d): the memory limit of %s %s is reached.",
        ZARVEL_HERE, SizeText, ByteNoun(Size), SourceFile, SourceLine, LimitText, ByteNoun(Budget->Limit));
}

void CancelConversion(ConversionContext* Context)
{
    Context->Cancelled.store(true, std::memory_order_relaxed);
}

void ReportProgress(const char* Stage, double Fraction)
{
    ConversionContext* Context = CurrentContext();
    // Holding the lock across the callback keeps calls for one context from overlapping; being
    // recursive, it can be taken again by the same thread inside the callback. A callback result
    // of 0 cancels, which merely sets a flag that ConversionCancelled reads.
    const std::lock_guard<std::recursive_mutex> Lock(Context->LogLock);
    if (Context->Progress.Function != nullptr &&
        Context->Progress.Function(Context->Progress.User, Stage, Fraction) == 0)
    {
        CancelConversion(Context);
    }
}

bool ConversionCancelled()
{
    return CurrentContext()->Cancelled.load(std::memory_order_relaxed);
}

uint32_t ResolveJobs(uint32_t Jobs)
{
    return Jobs != 0 ? Jobs : GetProcessorCount();
}

bool StrictDamageFound()
{
    const ConversionContext* Context = CurrentContext();
    return Context->Strict && Context->DamageCount.load(std::memory_order_relaxed) != 0;
}

void* AllocateCharged(size_t Size, size_t Alignment)
{
    const size_t Prefix = ChargedPrefixSize(Alignment);
    if (Size > SIZE_MAX - Prefix)
    {
        throw std::bad_alloc();
    }
    // The prefix is charged too: with a prefix of 16, a Size of 100 costs 116.
    const size_t Total = Prefix + Size;
    MemoryBudget* Budget = CurrentContext()->Budget;
    if (!ChargeMemory(Budget, Total))
    {
        ReportMemoryLimit(Budget, Total, nullptr, 0);
        throw std::bad_alloc();
    }
    // The non-throwing form allows the charge and its reference to be given back before the
    // exception leaves.
    void* Block = ::operator new(Total, std::align_val_t(Prefix), std::nothrow);
    if (Block == nullptr)
    {
        ReleaseMemory(Budget, Total);
        throw std::bad_alloc();
    }
    *static_cast<MemoryBudget**>(Block) = Budget;
    return static_cast<uint8_t*>(Block) + Prefix;
}

// Size and Alignment must equal those given to AllocateCharged, since both the block's start and
// the amount released are computed from them.
void FreeCharged(void* Memory, size_t Size, size_t Alignment) noexcept
{
    if (Memory == nullptr)
    {
        return;
    }
    const size_t Prefix = ChargedPrefixSize(Alignment);
    void* Block = static_cast<uint8_t*>(Memory) - Prefix;
    // The pointer lies inside the block, so it is read before the delete; the block's own
    // reference keeps the budget alive until ReleaseMemory.
    MemoryBudget* Budget = *static_cast<MemoryBudget**>(Block);
    ::operator delete(Block, std::align_val_t(Prefix));
    ReleaseMemory(Budget, Prefix + Size);
}

} // namespace zarvel
