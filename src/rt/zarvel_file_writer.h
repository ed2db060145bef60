#pragma once

// The file writer under the ZV2 writer: a platform file opened for writing, with an
// optional running CRC-32 over the bytes written, and a few whole-file operations.
//
// Platform failures are reported as warnings (type 2, origin 2) naming the failed call
// ("open", "write", "close", "lseek", "unlink", "rename") with the system's error text.

#include "rt/zarvel_file_reader.h"

#include <cstdint>

namespace zarvel
{

// Allocated through the AllocateCallback by OpenFileForWriting, freed by CloseFileWriter.
struct FileWriter
{
    PlatformFileHandle Handle;
    bool CRCActive;      // bytes written are folded into RunningCRC
    uint32_t RunningCRC; // not complemented while active
    bool WriteFailed;    // a write or a move of the file failed: it does not hold what was meant
};

// The mode a user's file is created with, before the umask takes its bits away: the
// equivalent of normal attributes. A destination written under a temporary name gets the
// same when it is new, so it looks as if it had been created in place.
constexpr uint32_t NewFileMode = 0666;

// Opens FileName for writing. Replace true creates the file or empties an existing one;
// false opens it without truncating (writing starts at offset 0 over the old bytes),
// creating it if missing. Returns null (the failure reported) when it cannot be opened or
// the record cannot be allocated.
FileWriter* OpenFileForWriting(const char* FileName, bool Replace);

// Creates FileName for writing, private to its owner (mode 0600 whatever the umask), and
// only when nothing exists under that name: a file, a directory or a symbolic link there
// (dangling or not) is never opened, followed or changed. When the name is taken, returns
// null with *NameTaken true and reports nothing, so the caller can try another name; any
// other failure is reported as by OpenFileForWriting, with *NameTaken false. For temporary
// and partial files, whose names others could predict or see.
FileWriter* CreatePrivateFile(const char* FileName, bool* NameTaken);

// Sets the permission bits of the writer's file to the low nine bits of Mode. False
// (reported, "fchmod") when the platform refused.
bool SetWriterPermissions(FileWriter* Writer, uint32_t Mode);

// Closes the file and frees the record; a failed close is reported and gives false (a file
// system may report only there that the data did not reach the disk). Null is ignored (true).
bool CloseFileWriter(FileWriter* Writer);

// Byte offsets from the start of the file. Each returns the new position, or -1 (reported)
// when the platform refused the move. Positions past the end are allowed; a later write
// fills the gap with zero bytes.
int64_t GetWriterPosition(FileWriter* Writer);
int64_t SeekWriterAbsolute(FileWriter* Writer, int64_t Offset);
int64_t SeekWriterRelative(FileWriter* Writer, int64_t Delta);
int64_t SeekWriterFromEnd(FileWriter* Writer, int64_t Delta);

// Writes Count bytes at the current position, folding them into the CRC first when it is
// on. True only when all Count bytes were written; writing 0 bytes succeeds (Data may then
// be null).
bool WriteBytes(FileWriter* Writer, uint32_t Count, const void* Data);

// BeginWriterCRC starts a CRC over the bytes written from now on; EndWriterCRC stops it and
// returns the standard CRC-32 of those bytes (0 when none were written).
void BeginWriterCRC(FileWriter* Writer);
uint32_t EndWriterCRC(FileWriter* Writer);

// Opens FileName through the OpenFileReaderCallback and writes its bytes to Writer in blocks
// of up to BufferSize bytes passed through Buffer, until a read returns nothing. After the
// first failed write nothing more is written, but reading goes on to the end. BytesCopied
// (may be null) receives the number of bytes read. False when the file cannot be opened or
// a write failed. A BufferSize of 0 copies nothing.
bool CopyFileToWriter(FileWriter* Writer, const char* FileName, uint32_t BufferSize, void* Buffer,
                      uint32_t* BytesCopied);

// Longest text GetTemporaryDirectory returns, without its terminating NUL.
constexpr uint32_t MaximumTemporaryDirectoryLength = 259;

// The platform's temporary directory, as text, returned by value so that callers on
// several threads never share it.
struct TemporaryDirectoryName
{
    char Text[MaximumTemporaryDirectoryLength + 1];
};

// The platform's temporary directory: $TMPDIR when set and not empty, else "/tmp". Every
// backslash becomes '/', and the text always ends with one '/' (added when missing), so a
// name can be appended directly. A TMPDIR that would not fit in
// MaximumTemporaryDirectoryLength characters is not cut (a cut path names another
// directory); "/tmp/" is returned instead.
TemporaryDirectoryName GetTemporaryDirectory();

// Removes FileName. False when it could not be removed; a missing file is not reported
// (callers delete names that may never have been created), any other failure is.
bool DeleteFileByName(const char* FileName);

// Renames From to To, replacing an existing To in one step, so that a file written under
// a temporary name appears at To only when complete. False (reported) on failure.
bool RenameFileByName(const char* From, const char* To);

// The permission bits (nine) that a file written to replace FileName should be given: those
// of the file FileName names now (a symbolic link is followed), else 0666 less the process's
// file creation mask, as if the file were created there directly; 0600 when that mask
// cannot be read (more private rather than less).
uint32_t GetReplacementPermissions(const char* FileName);

// The size of FileName in bytes; 0, with an error logged, when it cannot be found or its
// size does not fit in 32 bits.
uint32_t GetFileSizeByName(const char* FileName);

} // namespace zarvel
