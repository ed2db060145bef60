#pragma once

// The converter's byte source for a ZVN file: a position relative to a base, read through a
// FileReader. Positions and the base are 32-bit; the 64-bit arguments are cut to their low
// 32 bits.

#include "rt/zarvel_file_reader.h"

#include <cstdint>

namespace zvn2zv2
{

class LegacyReadStream
{
  public:
    // Opens FileName through the OpenFileReaderCallback; the stream is valid when it has a
    // reader.
    explicit LegacyReadStream(const char* FileName);
    LegacyReadStream(const LegacyReadStream&) = delete;
    LegacyReadStream& operator=(const LegacyReadStream&) = delete;

    virtual int64_t GetPosition();
    virtual void SetBase(int64_t Base);
    virtual bool SetPosition(int64_t Position);
    // Reads ByteCount bytes at base + position and advances the position by ByteCount
    // whatever was read; true when exactly ByteCount bytes arrived (false without a reader).
    virtual bool Read(uint32_t ByteCount, void* Buffer);
    virtual bool ReadBytes(uint32_t ByteCount, void* Buffer);
    virtual ~LegacyReadStream(); // closes the reader

    // Reads up to ByteCount bytes at base + position without moving the position; returns
    // how many arrived. The marker search uses it to read in large blocks.
    virtual uint32_t ReadAtMost(uint32_t ByteCount, void* Buffer);

    bool IsValid() const { return Reader != nullptr; }
    // True once a read came back short because the platform failed (an I/O error), not
    // because the file ended: what was read is then no picture of the file, damaged or not.
    bool ReadFailed() const { return PlatformFailed; }

  private:
    int32_t Base = 0;
    int32_t Position = 0;
    zarvel::FileReader* Reader = nullptr;
    bool PlatformFailed = false;
};

} // namespace zvn2zv2
