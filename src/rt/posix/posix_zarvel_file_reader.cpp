// File readers over POSIX file descriptors and SeekFile (the list of open
// readers is zarvel_file_reader.cpp's).

#include "rt/zarvel_file_reader.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/posix/posix_zarvel_fault.h"
#include "rt/zarvel_source_location.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvel
{

namespace
{

void PosixCloseFileReader(const char*, int32_t, FileReader* Reader)
{
    if (Reader == nullptr)
    {
        return;
    }
    SetLastPlatformError(0);
    // A failure the plan makes still closes the descriptor, as a failed close on Linux does.
    // The plan is asked before closing, so every close is one point of it.
    const bool Planned = FailedByPlan(FaultPoint::Close);
    if (close(Reader->Handle) != 0 || Planned)
    {
        ReportPlatformError(false, ZARVEL_HERE, "close");
    }
    UnlinkFileReader(Reader);
    DeallocateCallback(ZARVEL_HERE, Reader);
}

uint32_t PosixReadAtMost(const char*, int32_t, FileReader* Reader, uint32_t FilePosition, uint32_t ByteCount,
                         void* Buffer)
{
    if (SeekFile(Reader->Handle, FilePosition, SeekFromStart) != int64_t(FilePosition))
    {
        return 0;
    }
    // A regular file delivers everything up to its end, but read() may still return early;
    // keep reading until the count is met, the file ends, or the platform fails.
    uint8_t* Bytes = static_cast<uint8_t*>(Buffer);
    uint32_t Total = 0;
    while (Total < ByteCount)
    {
        SetLastPlatformError(0);
        const int64_t Ask = PlannedTransfer(FaultPoint::Read, ByteCount - Total);
        const ssize_t Got = Ask < 0 ? -1 : read(Reader->Handle, Bytes + Total, static_cast<size_t>(Ask));
        if (Got < 0 && errno == EINTR)
        {
            continue;
        }
        if (Got < 0)
        {
            ReportPlatformError(false, ZARVEL_HERE, "read");
            break;
        }
        if (Got == 0)
        {
            break;
        }
        Total += static_cast<uint32_t>(Got);
    }
    return Total;
}

} // namespace

FileReader* DefaultOpenFileReader(const char* SourceFile, int32_t SourceLine, const char* FileName)
{
    if (FileName == nullptr)
    {
        return nullptr;
    }
    const int Handle = FailedByPlan(FaultPoint::Open) ? -1 : open(FileName, O_RDONLY | O_CLOEXEC);
    if (Handle < 0)
    {
        return nullptr;
    }
    // Only existing regular files are opened for reading, as on the original platform,
    // where a directory cannot be opened as a file.
    struct stat Status;
    if (fstat(Handle, &Status) != 0 || !S_ISREG(Status.st_mode))
    {
        close(Handle);
        return nullptr;
    }
    FileReader* Reader = static_cast<FileReader*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileReader)));
    if (Reader == nullptr)
    {
        close(Handle);
        return nullptr;
    }
    *Reader = {SourceFile, SourceLine, PosixCloseFileReader, PosixReadAtMost, nullptr, nullptr, Handle, nullptr};
    LinkFileReader(Reader);
    return Reader;
}

int64_t SeekFile(PlatformFileHandle Handle, int64_t Offset, SeekOrigin Origin)
{
    const int Whence = Origin == SeekFromStart ? SEEK_SET : Origin == SeekFromCurrent ? SEEK_CUR : SEEK_END;
    SetLastPlatformError(0);
    const off_t Position = FailedByPlan(FaultPoint::Seek) ? -1 : lseek(Handle, static_cast<off_t>(Offset), Whence);
    if (Position < 0)
    {
        ReportPlatformError(false, ZARVEL_HERE, "lseek");
        return -1;
    }
    return Position;
}

} // namespace zarvel
