/*
 * Creates new files inside an existing directory and creates that directory when it is missing, in
 * both cases without replacing anything already there. A write checks the name and the directory,
 * claims the name by creating the file exclusively, writes the bytes in pieces, and deletes its
 * own file again if a later step fails. Failures come back as false with a text built from the
 * thread's last Win32 error, so that error has to be read before another call can change it.
 */
#include "zvn2zv2_exclusive_file.h"

#include <windows.h>

namespace
{

std::string Reason(const char* What)
{
    const DWORD Code = GetLastError();
    char Text[512] = {};
    const DWORD Length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, Code, 0, Text, sizeof(Text), nullptr);
    // A failed call returns 0 and gives an empty text, which the error number then replaces.
    std::string Message(Text, Length < sizeof(Text) ? Length : 0);
    while (!Message.empty() && (Message.back() == ' ' || Message.back() == '\r' || Message.back() == '\n'))
    {
        Message.pop_back();
    }
    if (Message.empty())
    {
        Message = "error " + std::to_string(Code);
    }
    return std::string(What) + ": " + Message;
}

bool IsDirectory(const std::string& Directory)
{
    const DWORD Attributes = GetFileAttributesA(Directory.c_str());
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool WriteNewFileInDirectory(const std::string& Directory, const std::string& Name, const std::vector<uint8_t>& Bytes,
                             bool* NameTaken, std::string* Error)
{
    *NameTaken = false;
    // A separator or a colon could lead out of Directory, to another drive or to a file's
    // alternate stream.
    if (Name.empty() || Name.find_first_of("/\\:") != std::string::npos || Name == "." || Name == "..")
    {
        *Error = "not a file name: " + Name;
        return false;
    }
    if (!IsDirectory(Directory))
    {
        // An existing plain file also lands here, and then the attribute query succeeded and left
        // no error to report.
        SetLastError(ERROR_PATH_NOT_FOUND);
        *Error = Reason("cannot open the directory");
        return false;
    }
    const std::string Path = Directory + "\\" + Name;
    // CREATE_NEW fails on anything at the name, a link included, so nothing planted there is
    // opened or overwritten.
    const HANDLE Handle =
        CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE)
    {
        const DWORD Code = GetLastError();
        *NameTaken = Code == ERROR_FILE_EXISTS || Code == ERROR_ALREADY_EXISTS;
        *Error = *NameTaken ? std::string("the file exists already; it is left as it is") : Reason("cannot create the file");
        return false;
    }
    size_t Written = 0;
    while (Written < Bytes.size())
    {
        const size_t Left = Bytes.size() - Written;
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
        const DWORD Chunk = Left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(Left);
        DWORD Count = 0;
        if (!WriteFile(Handle, Bytes.data() + Written, Chunk, &Count, nullptr) || Count == 0)
        {
            break;
        }
        Written += Count;
    }
    bool Done = Written == Bytes.size();
    if (!Done)
    {
        *Error = Reason("cannot write the file");
    }
    // The handle is closed even after a failed write; testing Done second keeps the first reason.
    if (!CloseHandle(Handle) && Done)
    {
        *Error = Reason("cannot write the file");
        Done = false;
    }
    if (!Done)
    {
        // The delete has to follow the close, since the handle was opened without sharing.
        DeleteFileA(Path.c_str());
    }
    return Done;
}

bool EnsureDirectory(const std::string& Directory, std::string* Error)
{
    if (!CreateDirectoryA(Directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    {
        *Error = Reason("cannot create the directory");
        return false;
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives.
    if (!IsDirectory(Directory))
    {
        *Error = "not a directory";
        return false;
    }
    return true;
}
