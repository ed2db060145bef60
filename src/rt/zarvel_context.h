#pragma once

// The context of one conversion (or dump, or any other piece of work a caller runs): its
// memory budget, its log callback, its cancellation and its strict flag. Several conversions
// may run at once in one process, each with its own context, and none sees another's state.
//
// The runtime's hooks (the allocator, Log) take no context argument, so a thread states whom
// it works for by binding a context with a ContextScope for the length of that work. The
// thread that starts a conversion binds it; a worker thread that does part of the work binds
// the same context while it does, so what it allocates is charged to that conversion and
// what it logs reaches that conversion's callback. The state itself lives in the context and
// is shared by every thread bound to it: counters are atomic, the callback is called under
// the context's lock.
//
// A thread with no context bound uses the process's default context: no memory limit, and
// the log callback that SetLogCallback installed with no context bound.

#include "rt/zarvel_log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace zarvel
{

// What one context may hold of memory at once, in bytes, and what it holds. Shared by the
// context and by every block charged to it, so a block freed after its context ended still
// finds a valid budget: the budget is released with the last of them.
struct MemoryBudget
{
    uint64_t Limit; // UINT64_MAX: none
    std::atomic<uint64_t> Used;
    std::atomic<uint64_t> Peak;
    std::atomic<uint64_t> References; // the context's own, and one per live charged block
    std::atomic<bool> LimitReached;   // a request was refused for the limit
    std::atomic<bool> LimitReported;  // ... and that was logged (once per budget)
};

constexpr uint64_t NoMemoryLimit = UINT64_MAX;

// Where a conversion's progress goes: the stage the export is in ("Textures", "Packaging
// file") and the fraction of the export's steps done, 0 to 1. A return of 0 asks the
// conversion to stop.
struct ProgressCallback
{
    int (*Function)(void* User, const char* Stage, double Fraction);
    void* User;
};

struct ConversionContext
{
    explicit ConversionContext(uint64_t MemoryLimit = NoMemoryLimit);
    // A context over a budget the caller keeps alive for longer than the context and every
    // block charged to it (the process's default context and its static budget).
    explicit ConversionContext(MemoryBudget* KeptBudget);
    ~ConversionContext();
    ConversionContext(const ConversionContext&) = delete;
    ConversionContext& operator=(const ConversionContext&) = delete;

    MemoryBudget* Budget;

    // The callback Log hands this context's messages to; called under LogLock, so the
    // messages of one conversion's threads reach it one at a time. Recursive, so that a
    // callback may itself log.
    std::recursive_mutex LogLock;
    LogCallback Callback = {nullptr, nullptr};
    // Called under LogLock too, so progress and messages never reach the host at once.
    ProgressCallback Progress = {nullptr, nullptr};

    std::atomic<bool> Cancelled{false};
    // The file builder could not write the destination (its partial file could not be made,
    // written, closed or renamed into place): set by EndFile, for the reason a caller reports.
    std::atomic<bool> DestinationFailed{false};

    // Strict: damaged input (LogDamage) fails the conversion instead of being dropped.
    // The flags and counts here are never reset: a context serves one conversion.
    bool Strict = false;
    std::atomic<uint32_t> DamageCount{0};

    // Threads the conversion's work may use at once, the binding thread included; 0: as many
    // as the machine gives the process. A context made without saying keeps its work on the
    // thread that binds it. Read when the work starts (the file builder takes it at BeginFile).
    uint32_t Jobs = 1;
};

// The threads Jobs asks for: Jobs itself, or the processors the process may run on when 0.
uint32_t ResolveJobs(uint32_t Jobs);

// The context the calling thread works for: the one bound last by a live ContextScope on
// this thread, else the process's default context.
ConversionContext* CurrentContext();
ConversionContext* DefaultContext();

// Binds Context to the calling thread for its lifetime (null binds the default context) and
// restores the previous binding afterwards. Scopes nest.
class ContextScope
{
  public:
    explicit ContextScope(ConversionContext* Context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    ConversionContext* Previous;
};

// Charges Size bytes to Budget. False, with nothing charged, when that would pass the limit
// (the budget then remembers that the limit was reached). A successful charge takes a
// reference to the budget, which ReleaseMemory gives back.
bool ChargeMemory(MemoryBudget* Budget, uint64_t Size);
void ReleaseMemory(MemoryBudget* Budget, uint64_t Size);

// Logs, once per budget, that a request of Size bytes made at SourceFile:SourceLine (null: by
// a container) was refused because it would pass the budget's limit (type 3, the memory
// allocator's origin).
void ReportMemoryLimit(MemoryBudget* Budget, uint64_t Size, const char* SourceFile, int32_t SourceLine);

// Hands Stage and Fraction to the current context's progress callback, if it has one, and
// cancels the conversion when the callback answers 0.
void ReportProgress(const char* Stage, double Fraction);

// Asks the context's conversion to stop; its export then fails at its next check.
void CancelConversion(ConversionContext* Context);
bool ConversionCancelled();

// True when the current context is strict and damaged input was reported to it.
bool StrictDamageFound();

// Memory for standard containers, charged to the calling thread's context when the block is
// made. The budget is recorded in front of the block, so a block freed on another thread or
// after a move into another context's container is returned to the budget it came from.
// Throws std::bad_alloc when the budget or the heap refuses.
void* AllocateCharged(size_t Size, size_t Alignment);
void FreeCharged(void* Memory, size_t Size, size_t Alignment) noexcept;

template <typename T>
struct BudgetAllocator
{
    using value_type = T;

    BudgetAllocator() noexcept = default;
    template <typename U>
    BudgetAllocator(const BudgetAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t Count)
    {
        if (Count > SIZE_MAX / sizeof(T))
        {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocateCharged(Count * sizeof(T), alignof(T)));
    }
    void deallocate(T* Memory, size_t Count) noexcept { FreeCharged(Memory, Count * sizeof(T), alignof(T)); }

    template <typename U>
    bool operator==(const BudgetAllocator<U>&) const noexcept
    {
        return true;
    }
};

// The vector of the modules whose sizes follow the input (the legacy reader, the writers,
// the compressors, the ZV2 reader).
template <typename T>
using Vector = std::vector<T, BudgetAllocator<T>>;

} // namespace zarvel
