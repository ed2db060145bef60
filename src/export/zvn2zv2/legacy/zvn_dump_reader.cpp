/*
 * Reads a ZVN file's directory and single frame directories through a FileReader into arena
 * memory. ReadFileDirectory comes first: it finds the marker, checks the header and decodes the
 * entry array into Info. ReadFrameDirectory then takes that Info, works out where one frame
 * directory lies and points Buffer into the bytes it read. Whatever either of them allocates stays
 * in the arena, also when a later step fails.
 */
#include "export/zvn2zv2/legacy/zvn_dump_reader.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_source_location.h"

namespace zvn2zv2
{

using namespace zarvel;

namespace
{

// Adapts the reader to the callback that FindZVNMarker takes; Context is the FileReader itself.
uint32_t ReadFromFileReader(void* Context, uint32_t Position, uint32_t Count, uint8_t* Buffer)
{
    FileReader* Reader = static_cast<FileReader*>(Context);
    return Reader->ReadAtMost(ZARVEL_HERE, Reader, Position, Count, Buffer);
}

// Reads Size bytes at Position into fresh arena memory. The last byte is read first, so a
// size taken from a damaged file cannot make a large allocation for bytes that are not there.
uint8_t* ReadIntoArena(FileReader* Reader, MemoryArena* Arena, uint64_t Position, uint32_t Size)
{
    // Positions have 32 bits, so a span may end at 2^32 at the latest. The sum is formed in 64
    // bits and cannot wrap, and the casts below lose nothing.
    if (Position + Size > uint64_t(UINT32_MAX) + 1)
    {
        return nullptr;
    }
    uint8_t Last;
    if (Size != 0 && Reader->ReadAtMost(ZARVEL_HERE, Reader, static_cast<uint32_t>(Position + Size - 1), 1, &Last) != 1)
    {
        return nullptr;
    }
    uint8_t* Bytes = static_cast<uint8_t*>(ArenaAllocate(Arena, Size));
    if (Bytes == nullptr)
    {
        return nullptr;
    }
    if (Size != 0 && Reader->ReadAtMost(ZARVEL_HERE, Reader, static_cast<uint32_t>(Position), Size, Bytes) != Size)
    {
        return nullptr;
    }
    return Bytes;
}

} // namespace

bool ReadFileDirectory(FileReader* Reader, MemoryArena* Arena, FileDirectoryInfo* Info, FILE* Out)
{
    *Info = {};
    if (!FindZVNMarker(ReadFromFileReader, Reader, &Info->FileBase))
    {
        std::fprintf(Out, "Unable to locate ZVN file marker.\n");
        return false;
    }

    const uint64_t HeaderPosition = uint64_t(Info->FileBase) + ZVNMarkerSize;
    uint8_t HeaderBytes[FileDirectoryHeaderSize];
    if (HeaderPosition + FileDirectoryHeaderSize > uint64_t(UINT32_MAX) + 1 ||
        Reader->ReadAtMost(ZARVEL_HERE, Reader, static_cast<uint32_t>(HeaderPosition), FileDirectoryHeaderSize,
                           HeaderBytes) != FileDirectoryHeaderSize)
    {
        std::fprintf(Out, "Unable to read file directory.\n");
        return false;
    }
    Info->Header = DecodeFileDirectoryHeader(HeaderBytes);
    if (Info->Header.MagicValue != FileDirectoryMagicValue)
    {
        std::fprintf(Out, "File has magic value of 0x%x - must be 0x%x.\n", Info->Header.MagicValue,
                     static_cast<uint32_t>(FileDirectoryMagicValue));
        return false;
    }

    const uint32_t Count = Info->Header.NumberOfEntries;
    const uint64_t ArraySize = uint64_t(Count) * FileDirectoryEntrySize;
    const uint64_t ArrayPosition = HeaderPosition + FileDirectoryHeaderSize;
    const uint8_t* Raw = nullptr;
    // 214748365 entries of 20 bytes are the first count whose size no longer fits 32 bits; Raw
    // then stays null and the failure is printed below like a failed read.
    if (ArraySize <= UINT32_MAX)
    {
        Raw = ReadIntoArena(Reader, Arena, ArrayPosition, static_cast<uint32_t>(ArraySize));
    }
    FileDirectoryEntry* Entries = nullptr;
    if (Raw != nullptr)
    {
        // A decoded entry has five 4-byte fields, 20 bytes like the raw one, so this 32-bit
        // product cannot overflow once ArraySize has passed the check above.
        Entries = static_cast<FileDirectoryEntry*>(ArenaAllocate(Arena, Count * uint32_t(sizeof(FileDirectoryEntry))));
    }
    if (Entries == nullptr)
    {
        std::fprintf(Out, "Unable to read file directory entry array.\n");
        return false;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Entries[Index] = DecodeFileDirectoryEntry(Raw + size_t(Index) * FileDirectoryEntrySize);
    }
    Info->EntryCount = Count;
    Info->Entries = Entries;
    return true;
}

bool ReadFrameDirectory(FileReader* Reader, MemoryArena* Arena, const FileDirectoryInfo* Info, uint32_t Index,
                        FrameDirectoryBuffer* Buffer)
{
    *Buffer = {};
    uint32_t Location;
    uint32_t Size;
    if (!GetFrameDirectoryExtent(Info->Entries, Info->EntryCount, Index, &Location, &Size))
    {
        return false;
    }
    // Locations count from the marker, so FileBase is added, in 64 bits, before ReadIntoArena
    // checks the range.
    uint8_t* Data = ReadIntoArena(Reader, Arena, uint64_t(Info->FileBase) + Location, Size);
    if (Data == nullptr)
    {
        return false;
    }
    Buffer->Size = Size;
    Buffer->Data = Data;
    Buffer->Header = Data;
    // The count as the file states it; it is not cut to the entries that Size has room for.
    Buffer->NumberOfEntries = Size >= 4 ? ReadUInt32LE(Data) : 0;
    Buffer->Entries = Size >= FrameDirectoryHeaderSize ? Data + FrameDirectoryHeaderSize : nullptr;
    return true;
}

} // namespace zvn2zv2
