#pragma once

// The dump's reader of the ZVN directory: reads through a FileReader into arena memory and
// prints its own failure messages on the dump's output.

#include "export/zvn2zv2/legacy/zvn_container.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_memory.h"

#include <cstdint>
#include <cstdio>

namespace zvn2zv2
{

struct FileDirectoryInfo
{
    uint32_t FileBase; // file position of the marker
    FileDirectoryHeader Header;
    uint32_t EntryCount; // copy of Header.NumberOfEntries
    FileDirectoryEntry* Entries; // EntryCount entries in the arena
};

struct FrameDirectoryBuffer
{
    uint32_t Size;
    uint8_t* Data;   // Size bytes in the arena
    uint8_t* Header; // Data
    uint32_t NumberOfEntries; // first word of Data (0 when Size is below 4)
    uint8_t* Entries; // Data + 16 (null when Size is below the 16-byte header)
};

// Finds the marker and reads the header and the entry array. Prints "Unable to locate ZVN
// file marker.\n", "Unable to read file directory.\n", "File has magic value of 0x%x - must
// be 0x%x.\n" or "Unable to read file directory entry array.\n" on Out and fails.
bool ReadFileDirectory(zarvel::FileReader* Reader, zarvel::MemoryArena* Arena, FileDirectoryInfo* Info, FILE* Out);

// Reads frame directory Index; true when every byte arrived.
bool ReadFrameDirectory(zarvel::FileReader* Reader, zarvel::MemoryArena* Arena, const FileDirectoryInfo* Info,
                        uint32_t Index, FrameDirectoryBuffer* Buffer);

} // namespace zvn2zv2
