#pragma once

#include <cstdio>

// Exit codes of the command line tool.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Runs the command line tool: Out receives the commands' documented output, Err the tool's
// own messages.
int RunCommandLine(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err);
