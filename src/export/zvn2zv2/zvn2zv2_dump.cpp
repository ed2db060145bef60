#include "export/zvn2zv2/zvn2zv2_dump.h"

#include "export/zvn2zv2/legacy/zvn_dump_reader.h"
#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_fixed_text.h"
#include "rt/zarvel_source_location.h"

#include <vector>

namespace zvn2zv2
{

using namespace zarvel;

namespace
{

void PrintFileDirectory(const FileDirectoryInfo& Info, FILE* Out)
{
    const FileDirectoryHeader& Header = Info.Header;
    std::fprintf(Out, "  FileBase: 0x%x\n", Info.FileBase);
    std::fprintf(Out, "  Directory:\n");
    std::fprintf(Out, "    MagicValue: %s\n", GetMagicValueName(Header.MagicValue));
    std::fprintf(Out, "    NumberOfEntries: %d\n", static_cast<int32_t>(Header.NumberOfEntries));
    std::fprintf(Out, "    FrameDirectoryCRC: 0x%x\n", Header.FrameDirectoryCRC);
    std::fprintf(Out, "    TotalNumberOfBytesHigh: %d\n", static_cast<int32_t>(Header.TotalNumberOfBytesHigh));
    std::fprintf(Out, "    TotalNumberOfBytesLow: %d\n", static_cast<int32_t>(Header.TotalNumberOfBytesLow));
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        std::fprintf(Out, "    Reserved[%d]: 0x%x\n", static_cast<int32_t>(Index), Header.Reserved[Index]);
    }
    std::fprintf(Out, "  Entries[%d]:\n", static_cast<int32_t>(Header.NumberOfEntries));
    for (uint32_t Index = 0; Index < Info.EntryCount; ++Index)
    {
        const FileDirectoryEntry& Entry = Info.Entries[Index];
        std::fprintf(Out, "    Entry %d:\n", static_cast<int32_t>(Index));
        std::fprintf(Out, "      MagicValue: %s\n", GetMagicValueName(Entry.MagicValue));
        std::fprintf(Out, "      FileRelativeLocationHigh: 0x%x\n", Entry.FileRelativeLocationHigh);
        std::fprintf(Out, "      FileRelativeLocationLow: 0x%x\n", Entry.FileRelativeLocationLow);
        std::fprintf(Out, "      CRC: 0x%x\n", Entry.CRC);
        // "%f" of the float widened to double, with digits of our own: the C libraries'
        // texts for it differ between platforms (NaN's sign among them).
        char TimeStamp[zarvel::FixedTextSize];
        zarvel::FormatFixed(static_cast<double>(Entry.ReadByTimeStamp), 6, TimeStamp);
        std::fprintf(Out, "      ReadByTimeStamp: %s\n", TimeStamp);
    }
}

// The entry tree in pre-order: the first NumberOfEntries - 1 entries (the last only marks
// the end of the data). An entry's subtree is the DescendantCount entries after it. The walk
// keeps the end of every open subtree on a stack instead of recursing, so a deep tree from a
// damaged file cannot exhaust the call stack.
void PrintEntryTree(const FrameDirectoryBuffer& Buffer, FILE* Out)
{
    const uint32_t TreeCount = Buffer.NumberOfEntries == 0 ? 0 : Buffer.NumberOfEntries - 1;
    const uint32_t Present = (Buffer.Size - FrameDirectoryHeaderSize) / FrameDirectoryEntrySize;
    std::vector<uint32_t> OpenSubtreeEnds;
    for (uint32_t Index = 0; Index < TreeCount && Index < Present; ++Index)
    {
        while (!OpenSubtreeEnds.empty() && OpenSubtreeEnds.back() <= Index)
        {
            OpenSubtreeEnds.pop_back();
        }
        const uint32_t ParentEnd = OpenSubtreeEnds.empty() ? TreeCount : OpenSubtreeEnds.back();
        const FrameDirectoryEntry Entry =
            DecodeFrameDirectoryEntry(Buffer.Entries + size_t(Index) * FrameDirectoryEntrySize);
        if (Entry.DescendantCount > ParentEnd - Index - 1)
        {
            return; // the subtree runs past its parent's: the tree is damaged from here on
        }
        const size_t Depth = 2 + OpenSubtreeEnds.size();
        for (size_t Level = 0; Level < Depth; ++Level)
        {
            std::fputs("  ", Out);
        }
        std::fprintf(Out, "%s at 0x%x [%d]\n", GetMagicValueName(Entry.MagicValue), Entry.Offset,
                     static_cast<int32_t>(Entry.DescendantCount));
        if (Entry.DescendantCount != 0)
        {
            OpenSubtreeEnds.push_back(Index + 1 + Entry.DescendantCount);
        }
    }
}

void PrintFrameDirectory(const FrameDirectoryBuffer& Buffer, FILE* Out)
{
    const uint8_t* Header = Buffer.Header;
    std::fprintf(Out, "  NumberOfEntries: %x\n", Buffer.NumberOfEntries);
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        std::fprintf(Out, "  Reserved[%d]: %d\n", static_cast<int32_t>(Index), ReadInt32LE(Header + 4 + 4 * Index));
    }
    std::fprintf(Out, "  Entries[%d]:\n", static_cast<int32_t>(Buffer.NumberOfEntries));
    PrintEntryTree(Buffer, Out);
}

} // namespace

DumpResult DumpZVNFile(const char* FileName, FILE* Out)
{
    MemoryArena* Arena = CreateMemoryArena();
    if (Arena == nullptr)
    {
        return DumpResult::DirectoryUnreadable;
    }
    FileReader* Reader = OpenFileReaderCallback(ZARVEL_HERE, FileName);
    if (Reader == nullptr)
    {
        std::fprintf(Out, "Unable to open file.\n");
        DestroyMemoryArena(Arena);
        return DumpResult::CannotOpen;
    }

    DumpResult Result = DumpResult::DirectoryUnreadable;
    // The entry tree's walk keeps its open subtrees in a container, which throws when the heap
    // refuses it: the reader and the arena are released before that goes on to the caller.
    try
    {
        FileDirectoryInfo Info;
        if (ReadFileDirectory(Reader, Arena, &Info, Out))
        {
            Result = DumpResult::Dumped;
            PrintFileDirectory(Info, Out);
            const uint32_t FrameDirectoryCount = GetFrameDirectoryCountFor(Info.EntryCount);
            for (uint32_t Index = 0; Index < FrameDirectoryCount; ++Index)
            {
                FrameDirectoryBuffer Buffer;
                if (ReadFrameDirectory(Reader, Arena, &Info, Index, &Buffer) &&
                    Buffer.Size >= FrameDirectoryHeaderSize)
                {
                    PrintFrameDirectory(Buffer, Out);
                }
            }
        }
    }
    catch (...)
    {
        Reader->CloseFileReader(ZARVEL_HERE, Reader);
        DestroyMemoryArena(Arena);
        throw;
    }

    Reader->CloseFileReader(ZARVEL_HERE, Reader);
    DestroyMemoryArena(Arena);
    return Result;
}

} // namespace zvn2zv2
