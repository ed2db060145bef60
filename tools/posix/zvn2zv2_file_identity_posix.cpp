/*
 * Paths name one file when device and inode both match; a failed stat gives false.
 */
#include "zvn2zv2_tool_support.h"

#include <sys/stat.h>

bool IsSameFile(const char* First, const char* Second)
{
    struct stat A;
    struct stat B;
    return stat(First, &A) == 0 && stat(Second, &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}
