#include "zvn2zv2_tool_support.h"

#include <windows.h>

namespace
{

// The volume's serial number and the file's index on it name one file, whatever path (or
// link) reaches it; the C runtime's stat has no such number (its st_ino is always 0).
bool Identify(const char* Name, BY_HANDLE_FILE_INFORMATION* Information)
{
    const HANDLE Handle = CreateFileA(Name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    const bool Known = GetFileInformationByHandle(Handle, Information) != 0;
    CloseHandle(Handle);
    return Known;
}

} // namespace

bool IsSameFile(const char* First, const char* Second)
{
    BY_HANDLE_FILE_INFORMATION A;
    BY_HANDLE_FILE_INFORMATION B;
    return Identify(First, &A) && Identify(Second, &B) && A.dwVolumeSerialNumber == B.dwVolumeSerialNumber &&
           A.nFileIndexHigh == B.nFileIndexHigh && A.nFileIndexLow == B.nFileIndexLow;
}
