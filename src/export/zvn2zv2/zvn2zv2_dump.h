#pragma once

// The directory dump: the file directory and every frame directory of a ZVN file, printed
// as text with the names of their magic values.

#include <cstdio>

namespace zvn2zv2
{

enum class DumpResult
{
    Dumped,              // the directory was read and printed
    CannotOpen,          // "Unable to open file.\n"
    DirectoryUnreadable, // the directory reader printed why
};

// Prints the dump of FileName on Out. Frame directories that cannot be read whole, or are
// shorter than their 16-byte header, are skipped; an entry tree is printed up to the last
// entry that lies within the directory and whose subtree fits its parent's.
DumpResult DumpZVNFile(const char* FileName, FILE* Out);

} // namespace zvn2zv2
