// File readers over Win32 file handles and SeekFile (the list of open
// readers is zarvel_file_reader.cpp's).

#include "rt/zarvel_file_reader.h"

#include "rt/win32/win32_zarvel_handles.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <windows.h>

namespace zarvel
{

namespace
{

// Frees the reader even when the handle fails to close, so the pointer is dead after the call
// either way; a null reader is accepted and does nothing.
void Win32CloseFileReader(const char*, int32_t, FileReader* Reader)
{
    if (Reader == nullptr)
    {
        return;
    }
    SetLastPlatformError(0);
    if (!CloseHandle(ToWin32Handle(Reader->Handle)))
    {
        ReportPlatformError(false, ZARVEL_HERE, "close");
    }
    UnlinkFileReader(Reader);
    DeallocateCallback(ZARVEL_HERE, Reader);
}

uint32_t Win32ReadAtMost(const char*, int32_t, FileReader* Reader, uint32_t FilePosition, uint32_t ByteCount,
                         void* Buffer)
{
    // Each call seeks first, so a read does not depend on where the last one stopped.
    if (SeekFile(Reader->Handle, FilePosition, SeekFromStart) != int64_t(FilePosition))
    {
        return 0;
    }
    // ReadFile may deliver less than asked; keep reading until the count is met, the file
    // ends (a read of nothing) or the platform fails.
    uint8_t* Bytes = static_cast<uint8_t*>(Buffer);
    uint32_t Total = 0;
    while (Total < ByteCount)
    {
        // With 50 bytes left and 100 asked for, the first pass gets 50, the second gets 0 and the
        // result is 50: a short total means the end of the file or a failed read.
        DWORD Got = 0;
        // ReportPlatformError stays silent on code 0, so the code is cleared to keep an older
        // error from being reported as this one.
        SetLastPlatformError(0);
        if (!ReadFile(ToWin32Handle(Reader->Handle), Bytes + Total, ByteCount - Total, &Got, nullptr))
        {
            ReportPlatformError(false, ZARVEL_HERE, "read");
            break;
        }
        if (Got == 0)
        {
            break;
        }
        Total += Got;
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
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so only files are.
    const HANDLE Handle = CreateFileA(FileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
    {
        return nullptr;
    }
    // A device or a pipe can be opened by name too, but reads here depend on seeking, so only disk
    // files go on.
    if (GetFileType(Handle) != FILE_TYPE_DISK)
    {
        CloseHandle(Handle);
        return nullptr;
    }
    FileReader* Reader = static_cast<FileReader*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileReader)));
    if (Reader == nullptr)
    {
        // No reader owns the handle yet, so it must be closed here.
        CloseHandle(Handle);
        return nullptr;
    }
    *Reader = {SourceFile, SourceLine, Win32CloseFileReader, Win32ReadAtMost, nullptr, nullptr,
               FromWin32Handle(Handle), nullptr};
    LinkFileReader(Reader);
    return Reader;
}

// Returns the new position counted from the file's start, or -1. As -1 equals no unsigned 32-bit
// position, Win32ReadAtMost catches a failure with its one comparison.
int64_t SeekFile(PlatformFileHandle Handle, int64_t Offset, SeekOrigin Origin)
{
    const DWORD Method = Origin == SeekFromStart ? FILE_BEGIN : Origin == SeekFromCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER Distance;
    Distance.QuadPart = Offset;
    LARGE_INTEGER Position;
    Position.QuadPart = 0;
    SetLastPlatformError(0);
    if (!SetFilePointerEx(ToWin32Handle(Handle), Distance, &Position, Method))
    {
        ReportPlatformError(false, ZARVEL_HERE, "lseek");
        return -1;
    }
    return Position.QuadPart;
}

} // namespace zarvel
