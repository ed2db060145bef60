// The file writer over Win32 file handles: opening, writing (folding the bytes into the
// running CRC-32) and closing; positioning and the CRC are zarvel_file_writer.cpp's.

#include "rt/zarvel_file_writer.h"

#include "rt/win32/win32_zarvel_handles.h"
#include "rt/zarvel_crc.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <windows.h>

namespace zarvel
{

namespace
{

FileWriter* WriterFor(HANDLE Handle)
{
    FileWriter* Writer = static_cast<FileWriter*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileWriter)));
    if (Writer == nullptr)
    {
        return nullptr;
    }
    *Writer = {FromWin32Handle(Handle), false, CRC32InitialValue, false};
    return Writer;
}

} // namespace

FileWriter* OpenFileForWriting(const char* FileName, bool Replace)
{
    // No sharing while the file is written, normal attributes. The name is the caller's own
    // (a user's file); temporary files are made by CreatePrivateFile instead.
    SetLastPlatformError(0);
    const HANDLE Handle = CreateFileA(FileName, GENERIC_WRITE, 0, nullptr, Replace ? CREATE_ALWAYS : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
    {
        ReportPlatformError(false, ZARVEL_HERE, "open");
        return nullptr;
    }
    FileWriter* Writer = WriterFor(Handle);
    if (Writer == nullptr)
    {
        CloseHandle(Handle);
    }
    return Writer;
}

FileWriter* CreatePrivateFile(const char* FileName, bool* NameTaken)
{
    *NameTaken = false;
    // CREATE_NEW fails on anything at the name (a file, a directory, a link), so nothing
    // planted there is opened or truncated. No sharing: nobody else opens it while it is
    // written.
    SetLastPlatformError(0);
    const HANDLE Handle = CreateFileA(FileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
    {
        const DWORD Error = GetLastError();
        if (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS)
        {
            *NameTaken = true; // expected now and then: the caller draws another name
        }
        else
        {
            ReportPlatformError(false, ZARVEL_HERE, "open");
        }
        return nullptr;
    }
    FileWriter* Writer = WriterFor(Handle);
    if (Writer == nullptr)
    {
        CloseHandle(Handle);
        DeleteFileA(FileName); // made just now, by this call: nobody else's
    }
    return Writer;
}

bool SetWriterPermissions(FileWriter*, uint32_t)
{
    // Windows files carry no permission bits: a new file gets its directory's access rules,
    // and MoveFileEx keeps them when the file replaces the destination.
    return true;
}

bool CloseFileWriter(FileWriter* Writer)
{
    if (Writer == nullptr)
    {
        return true;
    }
    SetLastPlatformError(0);
    const bool Closed = CloseHandle(ToWin32Handle(Writer->Handle)) != 0;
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
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    uint32_t Written = 0;
    while (Written < Count)
    {
        DWORD Put = 0;
        SetLastPlatformError(0);
        if (!WriteFile(ToWin32Handle(Writer->Handle), Bytes + Written, Count - Written, &Put, nullptr) || Put == 0)
        {
            // A write of nothing for a non-zero count is a failure too (there is then no
            // error code, and nothing is reported); retrying it could loop forever.
            ReportPlatformError(false, ZARVEL_HERE, "write");
            Writer->WriteFailed = true;
            return false;
        }
        Written += Put;
    }
    return true;
}

} // namespace zarvel
