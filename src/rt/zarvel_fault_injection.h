#pragma once

// Failures made on purpose, for the tests that prove every failure branch: the platform
// layer asks FaultDue at each of its allocation, open, read, write, seek, close and rename
// calls, and fails the call (with the plan's error code) when the answer says so. No plan is
// set in production, where each call costs one relaxed atomic load.
//
// A plan counts the calls of every point from the moment it is set; the chosen point fails
// at its Index-th call (1-based) alone, or at every call from the Index-th on. A plan with
// Index 0 fails nothing and only counts, which is how a test learns how many points a run
// has. Points are counted across all threads, so a test that wants "the N-th allocation" to
// be the same one every time runs its work on one thread.

#include <cstdint>

namespace zarvel
{

enum class FaultPoint : uint32_t
{
    Allocation,
    Open,
    Read,
    Write,
    Seek,
    Close,
    Rename,
};
constexpr uint32_t FaultPointCount = 7;

enum class FaultMode : uint32_t
{
    Once,      // the Index-th call fails
    FromIndex, // the Index-th call and every later one fail
    Shorten,   // the Index-th call moves fewer bytes than asked (reads and writes), and succeeds
};

struct FaultPlan
{
    FaultPoint Point;
    FaultMode Mode;
    uint64_t Index;    // 1-based; 0: nothing fails
    int32_t ErrorCode; // the platform error a failed call leaves (errno on POSIX)
};

enum class FaultAction : uint32_t
{
    None,
    Fail,
    Shorten,
};

// Sets the plan and zeroes every point's count. Not to be called while another thread is
// inside the work the plan is meant for.
void SetFaultPlan(const FaultPlan& Plan);
void ClearFaultPlan();

// The calls of Point since the plan was set (0 without a plan).
uint64_t GetFaultPointCount(FaultPoint Point);
// True when the plan made at least one call fail or shorten since it was set.
bool FaultFired();

// Counts one call of Point and says what to do with it. With Fail, the caller fails the call
// as the platform would, leaving FaultErrorCode() as the platform error.
FaultAction FaultDue(FaultPoint Point);
int32_t FaultErrorCode();

} // namespace zarvel
