#pragma once

// The export's fault guard: runs a step of the export and catches whatever fault the platform
// can catch inside it, so that nothing of a fault leaves the export. This build's guard
// (src/export/posix/) catches every C++ exception; a processor fault is not caught there,
// since a POSIX signal handler cannot resume the export safely.

#include <type_traits>

namespace zarvel
{

enum class GuardedStep
{
    Completed,   // the step ran to its end
    Fault,       // the step was left by a fault
    OutOfMemory, // the step was left by an allocation that was refused (std::bad_alloc)
};

GuardedStep RunUnderFaultGuard(void (*Step)(void* Data), void* Data) noexcept;

// Runs Step() under the guard.
template <typename Callable>
GuardedStep RunUnderFaultGuard(Callable&& Step) noexcept
{
    using StepType = std::remove_reference_t<Callable>;
    return RunUnderFaultGuard([](void* Data) { (*static_cast<StepType*>(Data))(); }, &Step);
}

} // namespace zarvel
