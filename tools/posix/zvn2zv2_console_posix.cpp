/*
 * Turns Ctrl+C into a flag while an InterruptCatcher lives, and tells whether a stream is a
 * terminal. The flag is shared by the process, so a new catcher clears it.
 */
#include "zvn2zv2_console.h"

#include <csignal>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t InterruptSeen = 0;

void Interrupt(int)
{
    InterruptSeen = 1;
}

} // namespace

bool StreamIsTerminal(std::FILE* Stream)
{
    return isatty(fileno(Stream)) != 0;
}

InterruptCatcher::InterruptCatcher()
{
    InterruptSeen = 0;
    Saved = std::signal(SIGINT, Interrupt);
}

InterruptCatcher::~InterruptCatcher()
{
    // SIG_ERR means there is no earlier handler to put back, so the default is set.
    std::signal(SIGINT, Saved == SIG_ERR ? SIG_DFL : Saved);
}

bool InterruptCatcher::Interrupted() const
{
    return InterruptSeen != 0;
}
