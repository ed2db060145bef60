/*
 * Runs a step through its function pointer and turns whatever it throws into a result, so no
 * exception reaches the caller.
 */
#include "export/zarvel_export_fault_guard.h"

#include <new>

namespace zarvel
{

GuardedStep RunUnderFaultGuard(void (*Step)(void* Data), void* Data) noexcept
{
    try
    {
        Step(Data);
        return GuardedStep::Completed;
    }
    catch (const std::bad_alloc&)
    {
        return GuardedStep::OutOfMemory;
    }
    catch (...)
    {
        return GuardedStep::Fault;
    }
}

} // namespace zarvel
