#pragma once

// File reading through a small reader record that carries its own close and read
// operations; callers call them through the record and pass their own source location.
// Readers are made by the process-wide OpenFileReaderCallback, which tests and tools may
// replace (for example with readers over memory).

#include <cstdint>

namespace zarvel
{

using PlatformFileHandle = int;
constexpr PlatformFileHandle InvalidPlatformFileHandle = -1;

struct FileReader;

using CloseFileReaderFunction = void (*)(const char* SourceFile, int32_t SourceLine, FileReader* Reader);
// Reads up to ByteCount bytes at FilePosition (from the start of the file); returns the
// number of bytes read, 0 when positioning failed.
using ReadAtMostFunction = uint32_t (*)(const char* SourceFile, int32_t SourceLine, FileReader* Reader,
                                        uint32_t FilePosition, uint32_t ByteCount, void* Buffer);
using OpenFileReaderFunction = FileReader* (*)(const char* SourceFile, int32_t SourceLine, const char* FileName);

struct FileReader
{
    const char* SourceFile; // who opened the reader
    int32_t SourceLine;
    CloseFileReaderFunction CloseFileReader;
    ReadAtMostFunction ReadAtMost;
    FileReader* Prev; // process-wide list of open readers (locked)
    FileReader* Next;
    PlatformFileHandle Handle;
    void* UserData; // for readers that are not platform files
};

// The process-wide open callback; DefaultOpenFileReader when the library loads.
extern OpenFileReaderFunction OpenFileReaderCallback;

// Opens an existing regular file for reading. Returns null, silently, when it cannot be
// opened or the record cannot be allocated.
FileReader* DefaultOpenFileReader(const char* SourceFile, int32_t SourceLine, const char* FileName);

// The list of open readers: every reader made by DefaultOpenFileReader is linked in before
// the sentinel and unlinked when closed. Other open callbacks may use the same list.
FileReader& GetOpenFileReaderSentinel();
void LinkFileReader(FileReader* Reader);
void UnlinkFileReader(FileReader* Reader);

enum SeekOrigin : int32_t
{
    SeekFromStart = 0,
    SeekFromCurrent = 1,
    SeekFromEnd = 2,
};

// Moves the file position; returns the new position, or -1 (reported as a warning) when the
// platform refused.
int64_t SeekFile(PlatformFileHandle Handle, int64_t Offset, SeekOrigin Origin);

} // namespace zarvel
