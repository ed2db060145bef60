#include "rt/zarvel_fault_injection.h"

#include <atomic>

namespace zarvel
{

namespace
{

// Armed is read first and alone on every call; the rest is only read while it is set. A plan
// is set and cleared between runs, never while work is going on, so the fields need no more
// than atomics of their own.
std::atomic<bool> Armed{false};
std::atomic<uint32_t> PlannedPoint{0};
std::atomic<uint32_t> PlannedMode{0};
std::atomic<uint64_t> PlannedIndex{0};
std::atomic<int32_t> PlannedError{0};
std::atomic<bool> Fired{false};
std::atomic<uint64_t> Counts[FaultPointCount];

} // namespace

void SetFaultPlan(const FaultPlan& Plan)
{
    Armed.store(false);
    for (std::atomic<uint64_t>& Count : Counts)
    {
        Count.store(0);
    }
    PlannedPoint.store(static_cast<uint32_t>(Plan.Point));
    PlannedMode.store(static_cast<uint32_t>(Plan.Mode));
    PlannedIndex.store(Plan.Index);
    PlannedError.store(Plan.ErrorCode);
    Fired.store(false);
    Armed.store(true);
}

void ClearFaultPlan()
{
    Armed.store(false);
}

uint64_t GetFaultPointCount(FaultPoint Point)
{
    return Counts[static_cast<uint32_t>(Point)].load();
}

bool FaultFired()
{
    return Fired.load();
}

FaultAction FaultDue(FaultPoint Point)
{
    if (!Armed.load(std::memory_order_relaxed))
    {
        return FaultAction::None;
    }
    const uint64_t Call = Counts[static_cast<uint32_t>(Point)].fetch_add(1) + 1;
    const uint64_t Index = PlannedIndex.load();
    if (Index == 0 || static_cast<uint32_t>(Point) != PlannedPoint.load())
    {
        return FaultAction::None;
    }
    const FaultMode Mode = static_cast<FaultMode>(PlannedMode.load());
    if (Call == Index || (Mode == FaultMode::FromIndex && Call > Index))
    {
        Fired.store(true);
        return Mode == FaultMode::Shorten ? FaultAction::Shorten : FaultAction::Fail;
    }
    return FaultAction::None;
}

int32_t FaultErrorCode()
{
    return PlannedError.load();
}

} // namespace zarvel
