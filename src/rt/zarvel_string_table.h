#pragma once

// A string table: interns strings by content, so that equal texts share one copy (and the
// tree writer writes them once). Copies live in character blocks of StringBlockSize bytes;
// a string longer than a block gets a block of its own. Copies never move and are freed only
// with the table.

#include <cstdint>

namespace zarvel
{

struct StringTable;

constexpr uint32_t StringBlockSize = 4000; // bytes

StringTable* NewStringTable(); // null when memory runs out
void FreeStringTable(StringTable* Table); // null is ignored

// The table's copy of Text: the existing copy of equal content, else a new one entered into
// the table. A null Text is never found: each call copies it as a new empty string. Null only
// when memory runs out.
const char* InternString(StringTable* Table, const char* Text);

// A copy of Length characters of Source (none when Source is null) and a terminating NUL,
// not entered into the table; null when memory runs out.
char* AllocateStringCopy(StringTable* Table, uint32_t Length, const char* Source);

} // namespace zarvel
