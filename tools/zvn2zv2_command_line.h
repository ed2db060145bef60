#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// Exit codes of the command line tool.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// Runs the command line tool: Out receives what a command produces (the dump, the inspect
// summary or JSON, help and version text), Err the tool's own messages.
int RunCommandLine(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err);

// A memory size given on the command line (`--memory-limit SIZE`): a positive decimal number of
// bytes, optionally followed by K, M or G (or k, m, g) for 1024, 1024^2 or 1024^3 of them;
// nothing else (no sign, space, fraction or "B"). False for anything else, zero, or a size
// of 2^64 - 1 or more.
bool ParseMemorySize(std::string_view Text, uint64_t* Bytes);
