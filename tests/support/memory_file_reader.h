#pragma once

// File readers over bytes in memory. While a MemoryFiles object lives, the process-wide
// OpenFileReaderCallback opens the files registered with it (and nothing else), so the
// readers of the system can be driven without touching the disk.

#include "rt/zarvel_file_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvntest
{

class MemoryFiles
{
  public:
    MemoryFiles();
    ~MemoryFiles();
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;

    void Add(const std::string& Name, std::vector<uint8_t> Data);

    uint32_t ReadCalls = 0;   // ReadAtMost calls on readers opened here
    uint64_t BytesRead = 0;   // bytes they delivered
    uint32_t OpenReaders = 0; // readers opened here and not yet closed

  private:
    static zarvel::FileReader* Open(const char* SourceFile, int32_t SourceLine, const char* FileName);
    static void Close(const char* SourceFile, int32_t SourceLine, zarvel::FileReader* Reader);
    static uint32_t ReadAtMost(const char* SourceFile, int32_t SourceLine, zarvel::FileReader* Reader,
                               uint32_t FilePosition, uint32_t ByteCount, void* Buffer);

    std::map<std::string, std::vector<uint8_t>> Files;
    zarvel::OpenFileReaderFunction PreviousCallback;
};

} // namespace zvntest
