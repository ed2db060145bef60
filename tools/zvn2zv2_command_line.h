#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// Exit codes of the command line tool.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Runs the command line tool: Out receives the commands' documented output, Err the tool's
// own messages.
int RunCommandLine(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err);

// A memory size: a positive integer of bytes with an optional K, M or G (powers of 1024).
bool ParseMemorySize(std::string_view Text, uint64_t* Bytes);
