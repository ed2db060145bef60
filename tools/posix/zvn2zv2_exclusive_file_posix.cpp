/*
 * Creates directories and writes new files into them without replacing anything that is there. The
 * directory is opened first and the file is created and, on failure, removed relative to that
 * handle, so both steps act on the same directory even if its path is renamed in between.
 */
#include "zvn2zv2_exclusive_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Reads errno, so it must run before any other call that could change it.
std::string Reason(const char* What)
{
    return std::string(What) + ": " + std::strerror(errno);
}

} // namespace

bool WriteNewFileInDirectory(const std::string& Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                             bool* NameTaken, std::string* Error)
{
    *NameTaken = false;
    // A slash or a dot name would lead out of Directory, so only a single plain component passes.
    if (Name.empty() || Name.find('/') != std::string::npos || Name == "." || Name == "..")
    {
        *Error = "not a file name: " + Name;
        return false;
    }
    const int Folder = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Folder < 0)
    {
        *Error = Reason("cannot open the directory");
        return false;
    }
    // O_EXCL fails on anything at the name, a symbolic link (dangling or not) included;
    // O_NOFOLLOW says the same once more for the last component.
    int Handle = -1;
    do
    {
        Handle = openat(Folder, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0)
    {
        *NameTaken = errno == EEXIST;
        *Error = *NameTaken ? std::string("the file exists already; it is left as it is") : Reason("cannot create the file");
        close(Folder);
        return false;
    }
    size_t Written = 0;
    while (Written < Bytes.size())
    {
        // write may take fewer bytes than asked, so the loop goes on from Written.
        const ssize_t Count = write(Handle, Bytes.data() + Written, Bytes.size() - Written);
        if (Count < 0 && errno == EINTR)
        {
            continue;
        }
        if (Count <= 0)
        {
            break;
        }
        Written += size_t(Count);
    }
    bool Done = Written == Bytes.size();
    if (!Done)
    {
        *Error = Reason("cannot write the file");
    }
    // close runs even after a failed write; its own error counts only if none was reported before.
    if (close(Handle) != 0 && Done)
    {
        *Error = Reason("cannot write the file");
        Done = false;
    }
    if (!Done)
    {
        // A partial file would make the next attempt fail with NameTaken.
        unlinkat(Folder, Name.c_str(), 0);
    }
    close(Folder);
    return Done;
}

bool EnsureDirectory(const std::string& Directory, std::string* Error)
{
    // EEXIST also comes back for a plain file at the path, so stat decides below.
    if (mkdir(Directory.c_str(), 0777) != 0 && errno != EEXIST)
    {
        *Error = Reason("cannot create the directory");
        return false;
    }
    struct stat Status = {};
    if (stat(Directory.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode))
    {
        *Error = "not a directory";
        return false;
    }
    return true;
}
