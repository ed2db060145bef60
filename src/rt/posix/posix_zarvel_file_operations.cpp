// Whole-file operations on POSIX: the temporary directory, deleting, renaming and measuring
// files.

#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_file_writer.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"
#include "rt/posix/posix_zarvel_fault.h"
#include "rt/zarvel_source_location.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvel
{

namespace
{

constexpr char FallbackTemporaryDirectory[] = "/tmp/";

} // namespace

// The result ends in exactly one added or existing '/', so a file name can be appended directly:
// TMPDIR "/var/tmp" gives "/var/tmp/". An unset, empty or overlong value falls back to the
// constant.
TemporaryDirectoryName GetTemporaryDirectory()
{
    TemporaryDirectoryName Name = {};
    const char* Directory = std::getenv("TMPDIR");
    if (Directory == nullptr || Directory[0] == 0)
    {
        Directory = FallbackTemporaryDirectory;
    }
    const size_t Length = std::strlen(Directory);
    // The empty value was replaced above, so Length - 1 indexes a real character. The length test
    // below counts a separator still to be added, but not the terminating null.
    const bool EndsWithSeparator = Directory[Length - 1] == '/' || Directory[Length - 1] == '\\';
    if (Length + (EndsWithSeparator ? 0 : 1) > MaximumTemporaryDirectoryLength)
    {
        Directory = FallbackTemporaryDirectory;
    }
    char* Out = Name.Text;
    for (const char* In = Directory; *In != 0; ++In)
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
    if (unlink(FileName) != 0)
    {
        // A file that is already absent also returns false, but without a report.
        if (errno != ENOENT)
        {
            ReportPlatformError(false, ZARVEL_HERE, "unlink");
        }
        return false;
    }
    return true;
}

bool RenameFileByName(const char* From, const char* To)
{
    SetLastPlatformError(0);
    // The plan is asked first, so a planned failure leaves both names untouched.
    if (FailedByPlan(FaultPoint::Rename) || std::rename(From, To) != 0)
    {
        ReportPlatformError(false, ZARVEL_HERE, "rename");
        return false;
    }
    return true;
}

// An existing file keeps its own permission bits; otherwise the result is what the creation mask
// leaves of NewFileMode. If the mask cannot be read, access is limited to the owner.
uint32_t GetReplacementPermissions(const char* FileName)
{
    struct stat Status;
    if (stat(FileName, &Status) == 0)
    {
        // Drops the file type and the set-id and sticky bits: 0100644 becomes 0644.
        return static_cast<uint32_t>(Status.st_mode) & 0777;
    }
    uint32_t Mask = 0;
    if (!GetFileCreationMask(&Mask))
    {
        return 0600;
    }
    return NewFileMode & ~Mask;
}

// Zero means either an empty file or a failure; only the failure is logged.
uint32_t GetFileSizeByName(const char* FileName)
{
    struct stat Status;
    if (stat(FileName, &Status) != 0)
    {
        Log(ErrorLogMessage, FileFormatLogOrigin, "%s(%d): Unable to get file size for %s", ZARVEL_HERE, FileName);
        return 0;
    }
    if (static_cast<uint64_t>(Status.st_size) > UINT32_MAX)
    {
        Log(ErrorLogMessage, FileFormatLogOrigin, "%s(%d): File %s is too long (> 4 gigs)", ZARVEL_HERE, FileName);
        return 0;
    }
    return static_cast<uint32_t>(Status.st_size);
}

} // namespace zarvel
