#pragma once

// The platform calls of this folder ask the fault plan before each call (tests only; see
// rt/zarvel_fault_injection.h).

#include "rt/zarvel_fault_injection.h"

#include <cerrno>

namespace zarvel
{

// True, with errno set to the plan's code, when the plan fails this call of Point.
inline bool FailedByPlan(FaultPoint Point)
{
    if (FaultDue(Point) != FaultAction::Fail)
    {
        return false;
    }
    errno = FaultErrorCode();
    return true;
}

// The bytes to ask of one read or write of Count bytes, or -1 when the plan fails it (errno
// set): half of them, at least one, when the plan shortens it.
inline int64_t PlannedTransfer(FaultPoint Point, uint32_t Count)
{
    switch (FaultDue(Point))
    {
    case FaultAction::Fail:
        errno = FaultErrorCode();
        return -1;
    case FaultAction::Shorten:
        return Count > 1 ? Count / 2 : Count;
    case FaultAction::None:
    default:
        return Count;
    }
}

} // namespace zarvel
