#include "zvn2zv2_console.h"

#include <atomic>
#include <csignal>
#include <io.h>

namespace
{

// Written by the handler (the C runtime runs it on a thread of its own for Ctrl-C), read by
// the threads of a batch: a lock-free atomic serves both.
std::atomic<int> InterruptSeen = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void Interrupt(int)
{
    InterruptSeen = 1;
}

} // namespace

bool StreamIsTerminal(std::FILE* Stream)
{
    return _isatty(_fileno(Stream)) != 0;
}

InterruptCatcher::InterruptCatcher()
{
    InterruptSeen = 0;
    Saved = std::signal(SIGINT, Interrupt);
}

InterruptCatcher::~InterruptCatcher()
{
    std::signal(SIGINT, Saved == SIG_ERR ? SIG_DFL : Saved);
}

bool InterruptCatcher::Interrupted() const
{
    return InterruptSeen != 0;
}
