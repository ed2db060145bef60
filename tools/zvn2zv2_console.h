#pragma once

// The console the tool runs in, behind the platform: whether a stream is a terminal, and
// an interrupt (Ctrl-C) caught while a conversion runs. One implementation per platform
// (tools/posix/); the commands use only this.

#include <cstdio>

// True when Stream writes to a terminal, where progress is drawn.
bool StreamIsTerminal(std::FILE* Stream);

// While one lives, an interrupt from the console sets a flag instead of ending the process;
// the previous handling is restored afterwards. Not nested.
class InterruptCatcher
{
  public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // True once an interrupt arrived while this catcher lived.
    bool Interrupted() const;

  private:
    void (*Saved)(int);
};
