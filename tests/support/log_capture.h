#pragma once

// Collects the log messages of a test: while a LogCapture lives, it is the process's log
// callback; the callback that was installed before comes back when it goes.

#include "rt/zarvel_log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvntest
{

struct LoggedMessage
{
    int32_t Type = 0;
    int32_t Origin = 0;
    std::string Text = {};
};

class LogCapture
{
  public:
    LogCapture() : Previous(zarvel::GetLogCallback())
    {
        const zarvel::LogCallback Collecting = {Collect, this};
        zarvel::SetLogCallback(&Collecting);
    }
    ~LogCapture() { zarvel::SetLogCallback(&Previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedMessage> Messages;

  private:
    static void Collect(int32_t Type, int32_t Origin, const char* Text, void* UserData)
    {
        static_cast<LogCapture*>(UserData)->Messages.push_back({Type, Origin, Text});
    }

    zarvel::LogCallback Previous;
};

} // namespace zvntest
