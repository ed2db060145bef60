#include "export/zvn2zv2/legacy/zvn_read_stream.h"

#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

namespace zvn2zv2
{

LegacyReadStream::LegacyReadStream(const char* FileName)
    : Reader(zarvel::OpenFileReaderCallback(ZARVEL_HERE, FileName))
{
}

LegacyReadStream::~LegacyReadStream()
{
    if (Reader != nullptr)
    {
        Reader->CloseFileReader(ZARVEL_HERE, Reader);
    }
}

int64_t LegacyReadStream::GetPosition()
{
    return Position;
}

void LegacyReadStream::SetBase(int64_t NewBase)
{
    Base = static_cast<int32_t>(static_cast<uint32_t>(NewBase));
}

bool LegacyReadStream::SetPosition(int64_t NewPosition)
{
    Position = static_cast<int32_t>(static_cast<uint32_t>(NewPosition));
    return true;
}

uint32_t LegacyReadStream::ReadAtMost(uint32_t ByteCount, void* Buffer)
{
    if (Reader == nullptr)
    {
        return 0;
    }
    const uint32_t At = static_cast<uint32_t>(Base) + static_cast<uint32_t>(Position);
    // The reader clears the platform error before each call it makes, so an error left after
    // a short read is that read's (or its positioning's), not the end of the file.
    zarvel::SetLastPlatformError(0);
    const uint32_t Got = Reader->ReadAtMost(ZARVEL_HERE, Reader, At, ByteCount, Buffer);
    if (Got < ByteCount && zarvel::GetLastPlatformError() != 0)
    {
        PlatformFailed = true;
    }
    return Got;
}

bool LegacyReadStream::Read(uint32_t ByteCount, void* Buffer)
{
    if (Reader == nullptr)
    {
        return false;
    }
    const uint32_t Got = ReadAtMost(ByteCount, Buffer);
    Position = static_cast<int32_t>(static_cast<uint32_t>(Position) + ByteCount);
    return Got == ByteCount;
}

bool LegacyReadStream::ReadBytes(uint32_t ByteCount, void* Buffer)
{
    return Read(ByteCount, Buffer);
}

} // namespace zvn2zv2
