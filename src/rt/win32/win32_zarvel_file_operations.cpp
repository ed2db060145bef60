// Whole-file operations on Win32: the temporary directory, deleting, replacing and measuring
// files.

#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_file_writer.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include <cstring>
#include <windows.h>

namespace zarvel
{

namespace
{

// Where the platform names no usable temporary directory.
constexpr char FallbackTemporaryDirectory[] = "C:/Windows/Temp/";

} // namespace

TemporaryDirectoryName GetTemporaryDirectory()
{
    TemporaryDirectoryName Name = {};
    // GetTempPathA ends the path in a backslash; it returns the length without the NUL, or
    // the size needed when the buffer is too small.
    char Directory[MAX_PATH + 2] = {};
    const DWORD Length = GetTempPathA(sizeof(Directory), Directory);
    const char* From = Directory;
    if (Length == 0 || Length >= sizeof(Directory) || Length + (Directory[Length - 1] == '\\' ? 0 : 1) >
                                                          MaximumTemporaryDirectoryLength)
    {
        From = FallbackTemporaryDirectory;
    }
    char* Out = Name.Text;
    for (const char* In = From; *In != 0; ++In)
    {
        *Out++ = *In == '\\' ? '/' : *In;
    }
    if (Out[-1] != '/')
    {
        *Out++ = '/';
    }
    *Out = 0;
    return Name;
}

bool DeleteFileByName(const char* FileName)
{
    SetLastPlatformError(0);
    if (!DeleteFileA(FileName))
    {
        const DWORD Error = GetLastError();
        if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND)
        {
            ReportPlatformError(false, ZARVEL_HERE, "unlink");
        }
        return false;
    }
    return true;
}

bool RenameFileByName(const char* From, const char* To)
{
    // Replaces an existing destination in one step, as rename() does on POSIX.
    SetLastPlatformError(0);
    if (!MoveFileExA(From, To, MOVEFILE_REPLACE_EXISTING))
    {
        ReportPlatformError(false, ZARVEL_HERE, "rename");
        return false;
    }
    return true;
}

uint32_t GetReplacementPermissions(const char*)
{
    // No permission bits to carry over (see SetWriterPermissions).
    return NewFileMode;
}

uint32_t GetFileSizeByName(const char* FileName)
{
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExA(FileName, GetFileExInfoStandard, &Data))
    {
        Log(ErrorLogMessage, FileFormatLogOrigin, "%s(%d): Unable to get file size for %s", ZARVEL_HERE, FileName);
        return 0;
    }
    if (Data.nFileSizeHigh != 0)
    {
        Log(ErrorLogMessage, FileFormatLogOrigin, "%s(%d): File %s is too long (> 4 gigs)", ZARVEL_HERE, FileName);
        return 0;
    }
    return Data.nFileSizeLow;
}

} // namespace zarvel
