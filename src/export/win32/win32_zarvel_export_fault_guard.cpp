#include "export/zarvel_export_fault_guard.h"

#include <new>

namespace zarvel
{

// A C++ exception out of a step (an allocation refused, a fault the code threw) ends that
// step only; mingw-w64 code unwinds with its own tables, so this is the same guard as on
// POSIX.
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
