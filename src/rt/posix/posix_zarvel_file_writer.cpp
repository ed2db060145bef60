// The file writer over POSIX file descriptors: opening, writing (folding the bytes into the
// running CRC-32) and closing; positioning and the CRC are zarvel_file_writer.cpp's.

#include "rt/zarvel_file_writer.h"

#include "rt/zarvel_crc.h"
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

FileWriter* OpenFileForWriting(const char* FileName, bool Replace)
{
    // The original platform opens the file with no sharing; POSIX has no mandatory locks
    // to ask for, so nothing is done for it. The name is the caller's own (a user's file): an
    // existing file, or a link's target, is opened as it is. Temporary files are made by
    // CreatePrivateFile instead.
    const int Flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Replace ? O_TRUNC : 0);
    int Handle = InvalidPlatformFileHandle;
    do
    {
        SetLastPlatformError(0);
        Handle = FailedByPlan(FaultPoint::Open) ? -1 : open(FileName, Flags, static_cast<mode_t>(NewFileMode));
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0)
    {
        ReportPlatformError(false, ZARVEL_HERE, "open");
        return nullptr;
    }
    FileWriter* Writer = static_cast<FileWriter*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileWriter)));
    if (Writer == nullptr)
    {
        close(Handle);
        return nullptr;
    }
    *Writer = {Handle, false, CRC32InitialValue, false};
    return Writer;
}

FileWriter* CreatePrivateFile(const char* FileName, bool* NameTaken)
{
    *NameTaken = false;
    // O_EXCL fails on anything at the name, a symbolic link (dangling or not) included, so
    // nothing planted there is opened, followed or truncated; O_NOFOLLOW says the same for
    // the last component once more.
    const int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int Handle = InvalidPlatformFileHandle;
    do
    {
        SetLastPlatformError(0);
        Handle = FailedByPlan(FaultPoint::Open) ? -1 : open(FileName, Flags, 0600);
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0)
    {
        if (errno == EEXIST)
        {
            *NameTaken = true; // expected now and then: the caller draws another name
        }
        else
        {
            ReportPlatformError(false, ZARVEL_HERE, "open");
        }
        return nullptr;
    }
    // The umask may only have taken bits away; the file is the owner's to read and write,
    // whatever the mask (the spool files are read back by name).
    SetLastPlatformError(0);
    if (fchmod(Handle, 0600) != 0)
    {
        ReportPlatformError(false, ZARVEL_HERE, "fchmod");
        close(Handle);
        unlink(FileName);
        return nullptr;
    }
    FileWriter* Writer = static_cast<FileWriter*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileWriter)));
    if (Writer == nullptr)
    {
        close(Handle);
        unlink(FileName); // made just now, by this call: nobody else's
        return nullptr;
    }
    *Writer = {Handle, false, CRC32InitialValue, false};
    return Writer;
}

bool SetWriterPermissions(FileWriter* Writer, uint32_t Mode)
{
    SetLastPlatformError(0);
    if (fchmod(Writer->Handle, static_cast<mode_t>(Mode & 0777)) != 0)
    {
        ReportPlatformError(false, ZARVEL_HERE, "fchmod");
        return false;
    }
    return true;
}

bool CloseFileWriter(FileWriter* Writer)
{
    if (Writer == nullptr)
    {
        return true;
    }
    // Not retried on EINTR: Linux releases the descriptor even then, and a retry could
    // close a descriptor another thread has just been given.
    SetLastPlatformError(0);
    // A failure the plan makes still closes the descriptor, as a failed close on Linux does.
    // The plan is asked before closing, so every close is one point of it.
    const bool Planned = FailedByPlan(FaultPoint::Close);
    const bool Closed = close(Writer->Handle) == 0 && !Planned;
    if (!Closed)
    {
        ReportPlatformError(false, ZARVEL_HERE, "close");
    }
    DeallocateCallback(ZARVEL_HERE, Writer);
    return Closed;
}

bool WriteBytes(FileWriter* Writer, uint32_t Count, const void* Data)
{
    if (Count == 0)
    {
        return true;
    }
    if (Writer->CRCActive)
    {
        Writer->RunningCRC = UpdateCRC32(Writer->RunningCRC, Data, Count);
    }
    // write() may take fewer bytes than asked (a signal, a full device); go on from where
    // it stopped until everything is written or the platform fails.
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    uint32_t Written = 0;
    while (Written < Count)
    {
        SetLastPlatformError(0);
        const int64_t Ask = PlannedTransfer(FaultPoint::Write, Count - Written);
        const ssize_t Put = Ask < 0 ? -1 : write(Writer->Handle, Bytes + Written, static_cast<size_t>(Ask));
        if (Put < 0 && errno == EINTR)
        {
            continue;
        }
        if (Put <= 0)
        {
            // A write of nothing for a non-zero count is a failure too (there is then no
            // error code, and nothing is reported); retrying it could loop forever.
            ReportPlatformError(false, ZARVEL_HERE, "write");
            Writer->WriteFailed = true;
            return false;
        }
        Written += static_cast<uint32_t>(Put);
    }
    return true;
}

} // namespace zarvel
