/*
 * Tests the runtime's CRC-32, file writer, file operations and random byte source against real
 * files on disk. The fixture gives a test scratch paths and a log capture, and compares the counts
 * of live blocks and open readers before and after it, so a writer that is not closed fails its
 * test. A typical test prepares files with Spill, works through a FileWriter, closes it, then
 * reads the result back with Slurp, which goes through the standard library and not the code under
 * test. Failures are provoked by swapping or closing the handle under a writer, and the captured
 * messages are then matched by call, error text and module. Platform differences are held in one
 * block of constants and helpers; tests about permission bits, umask or TMPDIR are skipped on
 * Windows.
 */
#include "rt/zarvel_crc.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_file_writer.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"

#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/system_error_text.h"

#include <filesystem>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

using namespace zarvel;

const std::string Digits = "123456789";
constexpr uint32_t DigitsCheckValue = 0xCBF43926u; // the standard CRC-32 check value

// Walks the circular list from the sentinel until it comes round again; the sentinel is not
// counted, so an empty list gives 0. The cap of 100000 ends the walk if a damaged list never leads
// back.
size_t LiveBlockCount()
{
    size_t Count = 0;
    const AllocationHeader* Sentinel = &GetLiveBlockSentinel();
    for (const AllocationHeader* At = Sentinel->Next; At != Sentinel && Count < 100000; At = At->Next)
    {
        ++Count;
    }
    return Count;
}

// The same walk over the list of open readers, with the same cap against a list that never closes.
size_t OpenReaderCount()
{
    size_t Count = 0;
    const FileReader* Sentinel = &GetOpenFileReaderSentinel();
    for (const FileReader* At = Sentinel->Next; At != Sentinel && Count < 100000; At = At->Next)
    {
        ++Count;
    }
    return Count;
}

// Binary mode keeps Windows from translating line ends. A missing file also reads as an empty
// string, so a test that must tell the two apart needs Exists.
std::string Slurp(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. The stream is a temporary, destroyed at the end of the statement,
// so the bytes are flushed and the file closed before the caller goes on.
void Spill(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}

// stat follows symbolic links, so a link whose target is missing counts as not existing.
bool Exists(const std::string& Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0;
}

// Checks a single platform warning naming Call, with the system's text for Error, reported
// from the file Module.
void ExpectPlatformWarning(const zvntest::LoggedMessage& Message, const char* Call, int Error, const char* Module)
{
    EXPECT_EQ(Message.Type, WarningLogMessage);
    EXPECT_EQ(Message.Origin, PlatformLogOrigin);
    // The expected text stops at the bracket before the line number, and it is searched for rather
    // than compared whole, so edits that move the reporting line do not break the tests.
    const std::string Expected =
        std::string(": ") + Call + " failed with error \"" + zvntest::SystemErrorText(Error) + "\" at " + Module + "(";
    EXPECT_NE(Message.Text.find(Expected), std::string::npos) << Message.Text;
}

// The platform's error codes for the failures the tests provoke, and its handles.
#if defined(_WIN32)
constexpr const char* WriterModule = "win32_zarvel_file_writer.cpp";
constexpr const char* OperationsModule = "win32_zarvel_file_operations.cpp";
constexpr const char* ReaderModule = "win32_zarvel_file_reader.cpp";
// Windows tells a missing directory from a missing file, while the POSIX block below has ENOENT
// for both. The constants are therefore named for the situation and not for the code.
constexpr int MissingDirectoryError = ERROR_PATH_NOT_FOUND;
constexpr int MissingFileError = ERROR_FILE_NOT_FOUND;
constexpr int ClosedHandleError = ERROR_INVALID_HANDLE;
constexpr int ReadOnlyHandleError = ERROR_ACCESS_DENIED;
constexpr int NegativeSeekError = ERROR_NEGATIVE_SEEK;
constexpr int DirectoryDeleteError = ERROR_ACCESS_DENIED;

HANDLE Win32Handle(PlatformFileHandle Handle)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle));
}

// Leaves Writer->Handle as it was, so the writer goes on using a number that no longer refers to
// an open file.
bool CloseBehindTheBack(PlatformFileHandle Handle)
{
    return CloseHandle(Win32Handle(Handle)) != 0;
}

// A query that fails counts as not inherited.
bool IsInheritedByChildren(PlatformFileHandle Handle)
{
    DWORD Flags = 0;
    return GetHandleInformation(Win32Handle(Handle), &Flags) && (Flags & HANDLE_FLAG_INHERIT) != 0;
}

// Puts a handle that may only read Name behind the writer (its own handle closed).
bool PutReadOnlyHandleBehind(FileWriter* Writer, const std::string& Name)
{
    // Opened before the old handle is closed, so a failure here returns with the writer untouched.
    const HANDLE ReadOnly = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ReadOnly == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    CloseHandle(Win32Handle(Writer->Handle));
    // The writer now owns the read-only handle, and CloseFileWriter will close it.
    Writer->Handle = static_cast<PlatformFileHandle>(reinterpret_cast<intptr_t>(ReadOnly));
    return true;
}
#else
constexpr const char* WriterModule = "posix_zarvel_file_writer.cpp";
constexpr const char* OperationsModule = "posix_zarvel_file_operations.cpp";
constexpr const char* ReaderModule = "posix_zarvel_file_reader.cpp";
constexpr int MissingDirectoryError = ENOENT;
constexpr int MissingFileError = ENOENT;
constexpr int ClosedHandleError = EBADF;
// The same code as for a closed descriptor: on POSIX, write answers EBADF in both cases, so the
// two failures cannot be told apart by the error alone.
constexpr int ReadOnlyHandleError = EBADF;
constexpr int NegativeSeekError = EINVAL;
// This is Linux's answer to unlink on a directory. POSIX names EPERM for it, so another system may
// need a different value here.
constexpr int DirectoryDeleteError = EISDIR;

bool CloseBehindTheBack(PlatformFileHandle Handle)
{
    return close(Handle) == 0;
}

// A descriptor is inherited across exec unless FD_CLOEXEC is set. If fcntl fails it returns -1,
// which has that bit set too, so the result is false.
bool IsInheritedByChildren(PlatformFileHandle Handle)
{
    return (fcntl(Handle, F_GETFD) & FD_CLOEXEC) == 0;
}

// Puts a descriptor that may only read Name behind the writer's descriptor number.
bool PutReadOnlyHandleBehind(FileWriter* Writer, const std::string& Name)
{
    const int ReadOnly = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    if (ReadOnly < 0)
    {
        return false;
    }
    // dup2 closes the writer's own file and makes the same number refer to the read-only one, so
    // the FileWriter record needs no change.
    const bool Put = dup2(ReadOnly, Writer->Handle) == Writer->Handle;
    // Closes only the extra descriptor. The duplicate stays open under the writer's number until
    // CloseFileWriter.
    close(ReadOnly);
    return Put;
}
#endif

// Scratch files, a log collector, and a check that every writer record and reader opened by
// the test is released again.
class FileWriterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The baselines need not be zero: blocks and readers that were live before the test are
        // allowed, and only a difference at the end counts.
        BlocksAtStart = LiveBlockCount();
        ReadersAtStart = OpenReaderCount();
    }
    void TearDown() override
    {
        // Also runs after an ASSERT has ended the test early, so a failed assertion between open
        // and close can bring these messages along with it.
        EXPECT_EQ(LiveBlockCount(), BlocksAtStart) << "the test left blocks allocated";
        EXPECT_EQ(OpenReaderCount(), ReadersAtStart) << "the test left readers open";
    }

    std::string Path(const std::string& Name) const { return Files.Path(Name); }
    // The caller owns the returned writer and has to pass it to CloseFileWriter, or TearDown finds
    // its record still allocated.
    FileWriter* Open(const std::string& Name, bool Replace = true)
    {
        return OpenFileForWriting(Path(Name).c_str(), Replace);
    }
    // The length is cut to 32 bits, so Bytes must be shorter than 4 GiB. An empty string still
    // reaches WriteBytes, with size 0.
    static bool Write(FileWriter* Writer, const std::string& Bytes)
    {
        return WriteBytes(Writer, static_cast<uint32_t>(Bytes.size()), Bytes.data());
    }

    zvntest::TempDirectory Files;
    zvntest::LogCapture Log;
    // Refers to the list inside Log, so it must be declared after Log, as members are initialised
    // in order of declaration. Clearing it empties the capture itself.
    std::vector<zvntest::LoggedMessage>& Messages = Log.Messages;
    size_t BlocksAtStart = 0;
    size_t ReadersAtStart = 0;
};

using FileOperationsTest = FileWriterTest;

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST(CRC32, KnownValues)
{
    // Values of the standard CRC-32 (reflected 0xEDB88320, initial ~0, final complement).
    struct Case
    {
        std::string Bytes;
        uint32_t Expected;
    };
    // The one-byte zero case is built with an explicit length, because a string made from a
    // literal would end at the zero and be empty.
    const Case Cases[] = {
        {Digits, DigitsCheckValue},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {std::string(1, '\0'), 0xD202EF8Du},
        {std::string(4, '\xFF'), 0xFFFFFFFFu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE("\"" + Each.Bytes + "\" (" + std::to_string(Each.Bytes.size()) + " bytes)");
        EXPECT_EQ(ComputeCRC32(Each.Bytes.data(), Each.Bytes.size()), Each.Expected);
        // UpdateCRC32 returns the running value without the final complement, so the test applies
        // it. For the empty string the value stays at its initial ~0, and the complement gives 0.
        EXPECT_EQ(~UpdateCRC32(CRC32InitialValue, Each.Bytes.data(), Each.Bytes.size()), Each.Expected);
    }
}

// A null pointer is allowed when the size is 0. The running value must come back as it was, with
// no complement applied on the way.
TEST(CRC32, EmptyUpdateKeepsTheRunningValue)
{
    EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 0), 0x12345678u);
    EXPECT_EQ(ComputeCRC32(nullptr, 0), 0u);
}

// Tries every cut of the 43-character text, including 0 and 43, where one half is empty. The value
// of the first part is fed in as the start of the second, which is what lets a writer sum its
// bytes piece by piece.
TEST(CRC32, SplitUpdatesEqualOneUpdate)
{
    const std::string Text = "The quick brown fox jumps over the lazy dog";
    const uint32_t Whole = UpdateCRC32(CRC32InitialValue, Text.data(), Text.size());
    for (size_t Split = 0; Split <= Text.size(); ++Split)
    {
        SCOPED_TRACE("split at " + std::to_string(Split));
        const uint32_t First = UpdateCRC32(CRC32InitialValue, Text.data(), Split);
        EXPECT_EQ(UpdateCRC32(First, Text.data() + Split, Text.size() - Split), Whole);
    }
}

// ---------------------------------------------------------------------------------------------
// File writer

TEST_F(FileWriterTest, ReplaceTruncatesAnExistingFile)
{
    Spill(Path("out.bin"), "0123456789");
    FileWriter* Writer = Open("out.bin", true);
    ASSERT_NE(Writer, nullptr);
    // Read while the writer is still open and before any write: the truncation happens at the open
    // and not at the first write or the close.
    EXPECT_EQ(Slurp(Path("out.bin")), "");
    EXPECT_TRUE(Write(Writer, "ab"));
    CloseFileWriter(Writer);
    EXPECT_EQ(Slurp(Path("out.bin")), "ab");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, WithoutReplaceTheOldBytesStayAndAreWrittenOverFromTheStart)
{
    Spill(Path("out.bin"), "0123456789");
    FileWriter* Writer = Open("out.bin", false);
    ASSERT_NE(Writer, nullptr);
    EXPECT_EQ(GetWriterPosition(Writer), 0);
    EXPECT_TRUE(Write(Writer, "ab"));
    EXPECT_EQ(SeekWriterAbsolute(Writer, 6), 6);
    EXPECT_TRUE(Write(Writer, "XY"));
    CloseFileWriter(Writer);
    // "ab" replaced bytes 0 and 1, and "XY" bytes 6 and 7. The rest is the old content, and the
    // length stays 10 because nothing was written past the end.
    EXPECT_EQ(Slurp(Path("out.bin")), "ab2345XY89");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, BothModesCreateAMissingFile)
{
    for (const bool Replace : {true, false})
    {
        SCOPED_TRACE(Replace ? "replace" : "keep");
        // Each mode gets its own name. With a shared one, the second round would find the file
        // made by the first and no longer test creation.
        const std::string Name = Replace ? "new_replace.bin" : "new_keep.bin";
        FileWriter* Writer = Open(Name, Replace);
        ASSERT_NE(Writer, nullptr);
        // The descriptor is not inherited by programs the process starts.
        EXPECT_FALSE(IsInheritedByChildren(Writer->Handle));
        EXPECT_TRUE(Write(Writer, "new"));
        CloseFileWriter(Writer);
        EXPECT_EQ(Slurp(Path(Name)), "new");
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, PositionsFollowWritesAndTheThreeSeeks)
{
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    EXPECT_EQ(GetWriterPosition(Writer), 0);
    EXPECT_TRUE(Write(Writer, "0123456789"));
    EXPECT_EQ(GetWriterPosition(Writer), 10);

    // The ten digits become "012ab56789", and the position moves from 3 to 5. Each seek returns
    // the new position counted from the start of the file, whichever origin it was given.
    EXPECT_EQ(SeekWriterAbsolute(Writer, 3), 3);
    EXPECT_TRUE(Write(Writer, "ab"));
    EXPECT_EQ(GetWriterPosition(Writer), 5);
    EXPECT_EQ(SeekWriterRelative(Writer, -2), 3);
    EXPECT_EQ(SeekWriterRelative(Writer, 4), 7);
    EXPECT_EQ(SeekWriterRelative(Writer, 0), 7);
    // Offset -1 from the end of 10 bytes is position 9, so "Z" replaces the last digit and the
    // length stays 10.
    EXPECT_EQ(SeekWriterFromEnd(Writer, -1), 9);
    EXPECT_TRUE(Write(Writer, "Z"));
    EXPECT_EQ(SeekWriterFromEnd(Writer, 0), 10);
    // Past the end: the gap reads back as zero bytes.
    EXPECT_EQ(SeekWriterFromEnd(Writer, 2), 12);
    EXPECT_TRUE(Write(Writer, "!"));
    EXPECT_EQ(GetWriterPosition(Writer), 13);
    CloseFileWriter(Writer);

    // The length is given because the text holds two zero bytes, at 10 and 11, where a plain
    // literal would end. With "!" at 12 the file has 13 bytes.
    EXPECT_EQ(Slurp(Path("out.bin")), std::string("012ab5678Z\0\0!", 13));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, RefusedSeekIsReportedAndLeavesThePosition)
{
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    ASSERT_TRUE(Write(Writer, "0123"));
    // The file has 4 bytes and the position is 4, so the three seeks all aim at -1: directly, as 4
    // - 5 from the position, and as 4 - 5 from the end. The -1 returned is the failure result and
    // not a position.
    EXPECT_EQ(SeekWriterAbsolute(Writer, -1), -1);
    EXPECT_EQ(SeekWriterRelative(Writer, -5), -1);
    EXPECT_EQ(SeekWriterFromEnd(Writer, -5), -1);
    ASSERT_EQ(Messages.size(), 3u);
    for (const zvntest::LoggedMessage& Message : Messages)
    {
        // Seeks are reported from the reader's module even when made through a writer, and the
        // call is named lseek on Windows as well.
        ExpectPlatformWarning(Message, "lseek", NegativeSeekError, ReaderModule);
    }
    // Emptied here so that the last check covers only the position query and the close.
    Messages.clear();
    EXPECT_EQ(GetWriterPosition(Writer), 4);
    CloseFileWriter(Writer);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, ZeroByteWriteSucceedsAndChangesNothing)
{
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    ASSERT_TRUE(Write(Writer, "abc"));
    // Null data is accepted when the size is 0. Neither of these two writes may move the position
    // or log anything.
    EXPECT_TRUE(WriteBytes(Writer, 0, nullptr));
    EXPECT_TRUE(WriteBytes(Writer, 0, "ignored"));
    EXPECT_EQ(GetWriterPosition(Writer), 3);
    CloseFileWriter(Writer);
    EXPECT_EQ(Slurp(Path("out.bin")), "abc");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, LargeWriteArrivesWhole)
{
    // One mebibyte and 3 bytes, so the length is not a multiple of any likely block size.
    std::string Bytes((1u << 20) + 3, '\0');
    for (size_t Index = 0; Index < Bytes.size(); ++Index)
    {
        // Index * 7 alone would repeat every 256 bytes. The added Index / 251 makes bytes 256
        // apart differ, as with index 0, which gives 0, and index 256, which gives 1793 and so 1
        // after the cut to a byte. A lost or doubled block therefore shows.
        Bytes[Index] = static_cast<char>(Index * 7 + Index / 251);
    }
    FileWriter* Writer = Open("big.bin");
    ASSERT_NE(Writer, nullptr);
    EXPECT_TRUE(Write(Writer, Bytes));
    CloseFileWriter(Writer);
    EXPECT_EQ(Slurp(Path("big.bin")), Bytes);
}

TEST_F(FileWriterTest, CRCCoversOnlyTheBytesWrittenWhileOn)
{
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    ASSERT_TRUE(Write(Writer, "header")); // before the CRC: not counted
    BeginWriterCRC(Writer);
    // Joined, the pieces are the nine digits, so the sum must not depend on how the bytes were
    // divided. The empty piece checks that a zero-byte write leaves the sum alone.
    for (const std::string Piece : {"1", "234", "", "5678", "9"})
    {
        EXPECT_TRUE(Write(Writer, Piece));
    }
    // EndWriterCRC gives the finished value, with the final complement already applied, unlike
    // UpdateCRC32.
    EXPECT_EQ(EndWriterCRC(Writer), DigitsCheckValue);
    ASSERT_TRUE(Write(Writer, "trailer")); // after the CRC: not counted

    // A new CRC starts afresh; over no bytes it is 0.
    BeginWriterCRC(Writer);
    EXPECT_EQ(EndWriterCRC(Writer), 0u);
    BeginWriterCRC(Writer);
    ASSERT_TRUE(Write(Writer, Digits));
    EXPECT_EQ(EndWriterCRC(Writer), DigitsCheckValue);
    CloseFileWriter(Writer);

    EXPECT_EQ(Slurp(Path("out.bin")), "header123456789trailer123456789");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileWriterTest, OpenInAMissingDirectoryGivesNullAndReportsOpen)
{
    EXPECT_EQ(Open("missing/out.bin"), nullptr);
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "open", MissingDirectoryError, WriterModule);
    // A failed open must not create the parent directory.
    EXPECT_FALSE(Exists(Path("missing")));
    // TearDown checks that no record was left allocated.
}

TEST_F(FileWriterTest, WriteAfterTheDescriptorWasClosedFailsAndReportsWrite)
{
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    // No file may be opened between this and the write: it could be given the number just freed,
    // and the write would then meet that file instead of a closed descriptor.
    ASSERT_TRUE(CloseBehindTheBack(Writer->Handle)); // behind the writer's back
    EXPECT_FALSE(Write(Writer, "abc"));
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "write", ClosedHandleError, WriterModule);

    // The writer's own close now fails too: reported, and the record is still freed.
    Messages.clear();
    CloseFileWriter(Writer);
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "close", ClosedHandleError, WriterModule);
}

TEST_F(FileWriterTest, WriteToAReadOnlyDescriptorFails)
{
    Spill(Path("in.bin"), "0123");
    FileWriter* Writer = Open("out.bin");
    ASSERT_NE(Writer, nullptr);
    ASSERT_TRUE(PutReadOnlyHandleBehind(Writer, Path("in.bin")));
    EXPECT_FALSE(Write(Writer, "abc"));
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "write", ReadOnlyHandleError, WriterModule);
    CloseFileWriter(Writer);
    // The refused write must leave the file behind the swapped handle as it was.
    EXPECT_EQ(Slurp(Path("in.bin")), "0123");
}

TEST_F(FileWriterTest, CloseOfNullIsIgnored)
{
    CloseFileWriter(nullptr);
    EXPECT_TRUE(Messages.empty());
}

// ---------------------------------------------------------------------------------------------
// File operations

std::string Pattern(size_t Size)
{
    // The letters run in steps of 23 and shift by one every 97 bytes, so neighbouring blocks of
    // the sizes used here differ and a copy with blocks out of order is noticed. Index 100 gives
    // 'A' + 8 + 1, which is 'J'.
    std::string Bytes(Size, '\0');
    for (size_t Index = 0; Index < Size; ++Index)
    {
        Bytes[Index] = static_cast<char>('A' + Index % 23 + Index / 97);
    }
    return Bytes;
}

TEST_F(FileOperationsTest, CopyFileToWriterCopiesInBlocks)
{
    constexpr uint32_t BufferSize = 64;
    // No bytes, a single one, each side of one full block, and 1000, which is 15 blocks of 64 and
    // a last one of 40.
    const size_t Sizes[] = {0, 1, BufferSize - 1, BufferSize, BufferSize + 1, 1000};
    for (const size_t Size : Sizes)
    {
        SCOPED_TRACE("file of " + std::to_string(Size) + " bytes");
        const std::string Source = Pattern(Size);
        Spill(Path("source.bin"), Source);
        FileWriter* Writer = Open("copy.bin");
        ASSERT_NE(Writer, nullptr);
        ASSERT_TRUE(Write(Writer, "HDR"));
        // The 8 bytes past the block size act as a guard: they must still be '#' after the copy.
        std::vector<char> Buffer(BufferSize + 8, '#');
        // A start value that is none of the sizes, so the count must be set by the call even for
        // an empty file.
        uint32_t Copied = 12345;
        EXPECT_TRUE(CopyFileToWriter(Writer, Path("source.bin").c_str(), BufferSize, Buffer.data(), &Copied));
        EXPECT_EQ(Copied, Size);
        // The block size is respected: nothing past BufferSize was touched.
        EXPECT_EQ(std::string(Buffer.data() + BufferSize, 8), std::string(8, '#'));
        // The copy goes in at the writer's current position, after the 3-byte header, and leaves
        // the position at the end of what it copied.
        EXPECT_EQ(GetWriterPosition(Writer), int64_t(3 + Size));
        CloseFileWriter(Writer);
        EXPECT_EQ(Slurp(Path("copy.bin")), "HDR" + Source);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileOperationsTest, CopiedBytesEnterTheWriterCRC)
{
    const std::string Source = Pattern(500);
    Spill(Path("source.bin"), Source);
    FileWriter* Writer = Open("copy.bin");
    ASSERT_NE(Writer, nullptr);
    // 500 bytes through 48 take ten full blocks and one of 20, so the writer's sum is carried
    // across eleven writes.
    char Buffer[48];
    uint32_t Copied = 0;
    BeginWriterCRC(Writer);
    EXPECT_TRUE(CopyFileToWriter(Writer, Path("source.bin").c_str(), sizeof(Buffer), Buffer, &Copied));
    EXPECT_EQ(EndWriterCRC(Writer), ComputeCRC32(Source.data(), Source.size()));
    CloseFileWriter(Writer);
    EXPECT_EQ(Copied, 500u);
}

// Counts the opens and passes them on to the default function, so the copy still reads a real
// file. The members are static because the callback is called without an object; the count must be
// reset before use.
struct CountingOpen
{
    static inline int Calls = 0;
    static FileReader* Open(const char* SourceFile, int32_t SourceLine, const char* FileName)
    {
        ++Calls;
        return DefaultOpenFileReader(SourceFile, SourceLine, FileName);
    }
};

TEST_F(FileOperationsTest, CopyFileToWriterOpensThroughTheCallback)
{
    Spill(Path("source.bin"), "abc");
    FileWriter* Writer = Open("copy.bin");
    ASSERT_NE(Writer, nullptr);
    // The callback is shared by the whole program, so the old one is kept and put back straight
    // after the copy, before any result is checked. Otherwise later tests would open through
    // CountingOpen too.
    const OpenFileReaderFunction Previous = OpenFileReaderCallback;
    CountingOpen::Calls = 0;
    OpenFileReaderCallback = CountingOpen::Open;
    // Two bytes for a three-byte file force a second block, yet the file must be opened only once.
    char Buffer[2];
    uint32_t Copied = 0;
    const bool Copy = CopyFileToWriter(Writer, Path("source.bin").c_str(), sizeof(Buffer), Buffer, &Copied);
    OpenFileReaderCallback = Previous;
    EXPECT_TRUE(Copy);
    EXPECT_EQ(CountingOpen::Calls, 1);
    EXPECT_EQ(Copied, 3u);
    CloseFileWriter(Writer);
    EXPECT_EQ(Slurp(Path("copy.bin")), "abc");
}

TEST_F(FileOperationsTest, CopyOfAMissingFileFailsWithoutWriting)
{
    FileWriter* Writer = Open("copy.bin");
    ASSERT_NE(Writer, nullptr);
    char Buffer[16];
    uint32_t Copied = 12345;
    EXPECT_FALSE(CopyFileToWriter(Writer, Path("missing.bin").c_str(), sizeof(Buffer), Buffer, &Copied));
    // On failure the count is set to 0 and does not keep the caller's old value.
    EXPECT_EQ(Copied, 0u);
    EXPECT_EQ(GetWriterPosition(Writer), 0);
    // The count is optional: null may be passed by a caller who does not need it.
    EXPECT_FALSE(CopyFileToWriter(Writer, Path("missing.bin").c_str(), sizeof(Buffer), Buffer, nullptr));
    CloseFileWriter(Writer);
    EXPECT_TRUE(Messages.empty()); // the open callback fails silently
}

TEST_F(FileOperationsTest, CopyStopsWritingAfterAFailedWriteButCountsAllBytesRead)
{
    Spill(Path("source.bin"), Pattern(100));
    FileWriter* Writer = Open("copy.bin");
    ASSERT_NE(Writer, nullptr);
    ASSERT_TRUE(CloseBehindTheBack(Writer->Handle)); // every write now fails
    // The 100 bytes make six blocks of 16 and one of 4. The first write fails, and the remaining
    // blocks are still read but no longer written.
    char Buffer[16];
    uint32_t Copied = 0;
    EXPECT_FALSE(CopyFileToWriter(Writer, Path("source.bin").c_str(), sizeof(Buffer), Buffer, &Copied));
    // The count is of bytes read, so it can equal the file's size although nothing was written.
    // Only the return value tells whether the copy succeeded.
    EXPECT_EQ(Copied, 100u);
    ASSERT_EQ(Messages.size(), 1u) << "one write attempt only";
    // Both platforms hand the reader the lowest free handle, the one just closed, so the
    // writes meet a handle open for reading only.
    ExpectPlatformWarning(Messages[0], "write", ReadOnlyHandleError, WriterModule);
    Messages.clear();
    CloseFileWriter(Writer);
    ASSERT_EQ(Messages.size(), 1u);
    // The reader had taken over the writer's number and released it when the copy ended, so the
    // writer's own close finds that number closed again.
    ExpectPlatformWarning(Messages[0], "close", ClosedHandleError, WriterModule);
}

TEST_F(FileOperationsTest, GetFileSizeByName)
{
    struct Case
    {
        const char* Name;
        size_t Size;
    };
    // 70000 does not fit in 16 bits, so a size cut that short would show.
    for (const Case& Each : {Case{"empty.bin", 0}, Case{"one.bin", 1}, Case{"ten.bin", 10}, Case{"big.bin", 70000}})
    {
        SCOPED_TRACE(Each.Name);
        Spill(Path(Each.Name), Pattern(Each.Size));
        EXPECT_EQ(GetFileSizeByName(Path(Each.Name).c_str()), Each.Size);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileOperationsTest, SizeOfAMissingFileIsZeroWithAnError)
{
    const std::string Name = Path("missing.bin");
    // An empty file gives 0 too. Only the logged error tells a caller that the size could not be
    // read.
    EXPECT_EQ(GetFileSizeByName(Name.c_str()), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Messages[0].Origin, FileFormatLogOrigin);
    const std::string Expected = std::string(OperationsModule) + "(";
    // rfind with position 0 matches only at the start of the text. The line number between the
    // module name and the tail varies, so the two ends are checked apart.
    EXPECT_EQ(Messages[0].Text.rfind(Expected, 0), 0u) << Messages[0].Text;
    const std::string Tail = "): Unable to get file size for " + Name;
    // Must hold before the next line, whose unsigned subtraction would wrap round if the text were
    // shorter than the tail.
    ASSERT_GE(Messages[0].Text.size(), Tail.size());
    EXPECT_EQ(Messages[0].Text.substr(Messages[0].Text.size() - Tail.size()), Tail) << Messages[0].Text;
}

TEST_F(FileOperationsTest, SizesAroundFourGigabytes)
{
    // Sparse files: no disk space is used for their contents.
    const std::string Largest = Path("largest.bin");
    const std::string TooLong = Path("toolong.bin");
    Spill(Largest, "");
    Spill(TooLong, "");
    std::error_code Refused;
    // This is the largest length that fits in 32 bits; the other file is one byte longer. The
    // error code overload does not throw, so a file system that refuses the size leads to a skip
    // and not a failure.
    std::filesystem::resize_file(Largest, 0xFFFFFFFFull, Refused);
    if (!Refused)
    {
        std::filesystem::resize_file(TooLong, 0x100000000ull, Refused);
    }
    if (Refused)
    {
        GTEST_SKIP() << "the file system does not take files of 4 GiB";
    }
    EXPECT_EQ(GetFileSizeByName(Largest.c_str()), 0xFFFFFFFFu);
    EXPECT_TRUE(Messages.empty());

    // Cutting 0x100000000 to 32 bits would give 0 as well, so it is the message below that shows
    // the length was noticed and refused.
    EXPECT_EQ(GetFileSizeByName(TooLong.c_str()), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Messages[0].Origin, FileFormatLogOrigin);
    const std::string Tail = "): File " + TooLong + " is too long (> 4 gigs)";
    ASSERT_GE(Messages[0].Text.size(), Tail.size());
    EXPECT_EQ(Messages[0].Text.substr(Messages[0].Text.size() - Tail.size()), Tail) << Messages[0].Text;
}

TEST_F(FileOperationsTest, DeleteFileByName)
{
    Spill(Path("victim.bin"), "x");
    EXPECT_TRUE(DeleteFileByName(Path("victim.bin").c_str()));
    EXPECT_FALSE(Exists(Path("victim.bin")));
    // Already gone: false, but not worth a report (temporary names are deleted whether or
    // not they were ever created).
    EXPECT_FALSE(DeleteFileByName(Path("victim.bin").c_str()));
    EXPECT_TRUE(Messages.empty());

    // Any other failure is reported.
    ASSERT_TRUE(std::filesystem::create_directory(Path("folder")));
    EXPECT_FALSE(DeleteFileByName(Path("folder").c_str()));
    EXPECT_TRUE(Exists(Path("folder")));
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "unlink", DirectoryDeleteError, OperationsModule);
}

TEST_F(FileOperationsTest, RenameFileByNameReplacesTheDestination)
{
    Spill(Path("result.tmp"), "complete");
    Spill(Path("result.bin"), "old");
    EXPECT_TRUE(RenameFileByName(Path("result.tmp").c_str(), Path("result.bin").c_str()));
    EXPECT_FALSE(Exists(Path("result.tmp")));
    EXPECT_EQ(Slurp(Path("result.bin")), "complete");

    EXPECT_TRUE(RenameFileByName(Path("result.bin").c_str(), Path("fresh.bin").c_str())); // no destination yet
    EXPECT_EQ(Slurp(Path("fresh.bin")), "complete");
    EXPECT_TRUE(Messages.empty());

    EXPECT_FALSE(RenameFileByName(Path("missing.tmp").c_str(), Path("result.bin").c_str()));
    // result.bin was moved to fresh.bin above, and a failed rename must not bring it back.
    EXPECT_FALSE(Exists(Path("result.bin")));
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "rename", MissingFileError, OperationsModule);
}

#if !defined(_WIN32)
// Sets or clears TMPDIR for one scope and puts the old value back afterwards.
class ScopedTemporaryDirectoryVariable
{
  public:
    explicit ScopedTemporaryDirectoryVariable(const char* Value)
    {
        // The text is copied into Previous before the variable changes, because the pointer from
        // getenv may not stay valid after setenv or unsetenv.
        if (const char* Old = std::getenv("TMPDIR"))
        {
            Previous = Old;
        }
        // Null removes the variable, while an empty string sets it to nothing. The tests need
        // both, as they are separate cases for the code under test.
        if (Value != nullptr)
        {
            setenv("TMPDIR", Value, 1);
        }
        else
        {
            unsetenv("TMPDIR");
        }
    }
    ~ScopedTemporaryDirectoryVariable()
    {
        if (Previous)
        {
            setenv("TMPDIR", Previous->c_str(), 1);
        }
        else
        {
            unsetenv("TMPDIR");
        }
    }
    // A copy would restore the variable a second time, possibly after a later scope had changed
    // it.
    ScopedTemporaryDirectoryVariable(const ScopedTemporaryDirectoryVariable&) = delete;
    ScopedTemporaryDirectoryVariable& operator=(const ScopedTemporaryDirectoryVariable&) = delete;

  private:
    // Empty when TMPDIR was not set at the start, in which case the destructor unsets it again.
    std::optional<std::string> Previous;
};
#endif

TEST(FileOperations, TemporaryDirectoryHonoursTMPDIRAndEndsWithOneSlash)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the temporary directory comes from TMP and GetTempPath on Windows, not TMPDIR";
#else
    // Lengths around the 259-character limit: the text, slash included, must fit.
    const std::string Fits = "/" + std::string(257, 'f');                // 258 + added slash = 259
    const std::string FitsWithSlash = "/" + std::string(257, 'g') + "/"; // 259
    const std::string TooLong = "/" + std::string(258, 'h');             // 259 + added slash = 260
    struct Case
    {
        std::optional<std::string> Variable; // nullopt: TMPDIR unset
        std::string Expected;
    };
    // Backslashes become slashes, and a slash is added only if the text does not end in one. An
    // unset, empty or too long value gives "/tmp/"; a long one is dropped whole, since a shortened
    // path would name some other directory.
    const Case Cases[] = {
        {std::nullopt, "/tmp/"},
        {"", "/tmp/"},
        {"/var/scratch", "/var/scratch/"},
        {"/var/scratch/", "/var/scratch/"},
        {"C:\\Users\\me\\Temp\\", "C:/Users/me/Temp/"},
        {"/mixed\\dir", "/mixed/dir/"},
        {"/", "/"},
        {Fits, Fits + "/"},
        {FitsWithSlash, FitsWithSlash},
        {TooLong, "/tmp/"},
        {std::string(5000, 'x'), "/tmp/"},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Variable ? "TMPDIR=\"" + Each.Variable->substr(0, 40) + "\" (" +
                                         std::to_string(Each.Variable->size()) + " characters)"
                                   : std::string("TMPDIR unset"));
        // Lives for one round of the loop, so the old value is back before the next case. It must
        // come before GetTemporaryDirectory, which reads the variable when called.
        const ScopedTemporaryDirectoryVariable Variable(Each.Variable ? Each.Variable->c_str() : nullptr);
        const TemporaryDirectoryName Directory = GetTemporaryDirectory();
        EXPECT_EQ(std::string(Directory.Text), Each.Expected);
        EXPECT_LE(std::strlen(Directory.Text), MaximumTemporaryDirectoryLength);
    }
#endif
}

// Each caller gets its own copy: a later call (on this thread or another) changes nothing
// an earlier caller holds.
TEST(FileOperations, EachTemporaryDirectoryResultIsTheCallersOwn)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the temporary directory comes from TMP and GetTempPath on Windows, not TMPDIR";
#else
    const ScopedTemporaryDirectoryVariable First("/first");
    const TemporaryDirectoryName Before = GetTemporaryDirectory();
    const ScopedTemporaryDirectoryVariable Second("/second");
    const TemporaryDirectoryName After = GetTemporaryDirectory();
    // Read only after the second call: if both results shared one buffer, this would now be
    // "/second/". The two scopes end in reverse order, so "/first" comes back before the original
    // value.
    EXPECT_STREQ(Before.Text, "/first/");
    EXPECT_STREQ(After.Text, "/second/");
#endif
}


#if !defined(_WIN32) // Windows files carry no permission bits
uint32_t PermissionsOf(const std::string& Path)
{
    // lstat looks at the name itself, so a symbolic link would show its own bits and not pass for
    // its target.
    struct stat Status = {};
    EXPECT_EQ(lstat(Path.c_str(), &Status), 0) << Path;
    // Keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits, so
    // an unwanted special bit also fails a comparison.
    return Status.st_mode & 07777;
}
#endif

TEST(FileOperations, TheFileCreationMaskIsReadWithoutChangingIt)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows processes have no file creation mask";
#else
    for (const mode_t Mask : {mode_t(0), mode_t(02), mode_t(022), mode_t(027), mode_t(077), mode_t(0777), mode_t(0501)})
    {
        // The mask is printed in decimal: 022 appears as 18.
        SCOPED_TRACE("umask " + std::to_string(Mask));
        const zvntest::ScopedUmask Umask(Mask);
        // Not one of the masks tried, so a call that returned true without storing anything would
        // be noticed.
        uint32_t Read = 0xFFFF;
        ASSERT_TRUE(GetFileCreationMask(&Read));
        EXPECT_EQ(Read, uint32_t(Mask));
        // umask can be read only by setting it, and returns the value before. Setting the same
        // mask again checks it without changing it.
        EXPECT_EQ(umask(Mask), Mask); // still what the test set
    }
#endif
}

TEST_F(FileOperationsTest, AReplacementTakesTheExistingFilesPermissionsElseTheUmasks)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files carry no permission bits";
#else
    Spill(Path("existing"), "x");
    // Set explicitly, because the bits Spill leaves depend on the umask of whoever runs the tests.
    ASSERT_EQ(chmod(Path("existing").c_str(), 0640), 0);
    Spill(Path("target"), "y");
    ASSERT_EQ(chmod(Path("target").c_str(), 0604), 0);
    ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
    struct Case
    {
        const char* Name;
        mode_t Umask;
        uint32_t Expected;
    };
    // An existing file keeps its own bits whatever the umask is. Otherwise the result is 0666
    // without the umask's bits: 027 leaves 0640, and 0277 leaves 0400.
    const Case Cases[] = {
        {"existing", 0, 0640},   {"existing", 077, 0640}, {"link", 022, 0604}, // a link's target's
        {"missing", 027, 0640},  {"missing", 0, 0666},    {"missing", 0277, 0400},
        {"dangling", 022, 0644}, // nothing there yet: as a new file
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(std::string(Each.Name) + ", umask " + std::to_string(Each.Umask));
        const zvntest::ScopedUmask Umask(Each.Umask);
        EXPECT_EQ(GetReplacementPermissions(Path(Each.Name).c_str()), Each.Expected);
    }
    EXPECT_TRUE(Messages.empty());

    // A file the user names and the writer creates in place gets the same bits as a new
    // replacement, so a destination looks the same whichever way it was written.
    for (const mode_t Mask : {mode_t(0), mode_t(022), mode_t(027)})
    {
        SCOPED_TRACE(Mask);
        const zvntest::ScopedUmask Umask(Mask);
        // A new name for each mask, since opening a file that already exists would keep the bits
        // it was created with.
        const std::string Name = Path("direct" + std::to_string(Mask));
        FileWriter* Writer = OpenFileForWriting(Name.c_str(), true);
        ASSERT_NE(Writer, nullptr);
        CloseFileWriter(Writer);
        EXPECT_EQ(PermissionsOf(Name), GetReplacementPermissions(Path("missing").c_str()));
        EXPECT_EQ(PermissionsOf(Name), 0666u & ~uint32_t(Mask));
    }
#endif
}

TEST_F(FileWriterTest, SetWriterPermissionsSetsTheOpenFilesBits)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files carry no permission bits";
#else
    FileWriter* Writer = Open("file");
    ASSERT_NE(Writer, nullptr);
    EXPECT_TRUE(SetWriterPermissions(Writer, 0640));
    EXPECT_EQ(PermissionsOf(Path("file")), 0640u);
    // The value has the form of a whole st_mode: 0100000 for a regular file, 04000 for
    // set-user-ID, and 0604. PermissionsOf keeps the 04000 bit, so had it been passed on, the
    // result would be 04604.
    EXPECT_TRUE(SetWriterPermissions(Writer, 0104604)); // only the nine permission bits count
    EXPECT_EQ(PermissionsOf(Path("file")), 0604u);
    CloseFileWriter(Writer);
#endif
}

// CreatePrivateFile takes a name only when nothing is there; what is there is left as it was.
TEST_F(FileWriterTest, CreatePrivateFileNeverOpensWhatIsAlreadyThere)
{
    Spill(Path("victim"), "victim");
    Spill(Path("regular"), "mine");
    std::vector<const char*> Names = {"regular", "directory"};
#if !defined(_WIN32) // the C runtime there makes no symbolic links
    ASSERT_EQ(symlink(Path("victim").c_str(), Path("link").c_str()), 0);
    // This link's target does not exist, but the name is still taken. Creating through it would
    // make "not-yet", which the last check rules out.
    ASSERT_EQ(symlink(Path("not-yet").c_str(), Path("dangling").c_str()), 0);
    Names.insert(Names.end(), {"link", "dangling"});
#endif
    ASSERT_TRUE(std::filesystem::create_directory(Path("directory")));
    for (const char* Name : Names)
    {
        SCOPED_TRACE(Name);
        // Starts as the opposite of what is expected, so the call itself must set it.
        bool Taken = false;
        EXPECT_EQ(CreatePrivateFile(Path(Name).c_str(), &Taken), nullptr);
        EXPECT_TRUE(Taken);
    }
    EXPECT_TRUE(Messages.empty()); // a taken name is the caller's to handle, not a warning
    EXPECT_EQ(Slurp(Path("regular")), "mine");
    EXPECT_EQ(Slurp(Path("victim")), "victim");
    EXPECT_FALSE(Exists(Path("not-yet")));
}

TEST_F(FileWriterTest, CreatePrivateFileMakesAFileOnlyItsOwnerCanUse)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows files carry no permission bits";
#else
    // With 0377 a file created as 0600 would come out as 0400. The expected 0600 shows that the
    // umask must not decide the final bits.
    for (const mode_t Mask : {mode_t(0), mode_t(022), mode_t(0377)})
    {
        SCOPED_TRACE("umask " + std::to_string(Mask));
        const zvntest::ScopedUmask Umask(Mask);
        const std::string Name = Path("private" + std::to_string(Mask));
        bool Taken = true;
        FileWriter* Writer = CreatePrivateFile(Name.c_str(), &Taken);
        ASSERT_NE(Writer, nullptr);
        EXPECT_FALSE(Taken);
        EXPECT_EQ(PermissionsOf(Name), 0600u);
        EXPECT_TRUE(Write(Writer, Digits));
        CloseFileWriter(Writer);
        EXPECT_EQ(Slurp(Name), Digits);
        // The name is now taken, by this very file.
        EXPECT_EQ(CreatePrivateFile(Name.c_str(), &Taken), nullptr);
        EXPECT_TRUE(Taken);
        EXPECT_EQ(Slurp(Name), Digits);
    }
    EXPECT_TRUE(Messages.empty());
#endif
}

// Taken starts true and must be cleared. That is how a caller tells a name in use, where another
// name may help, from a failure that another name in the same place would not cure.
TEST_F(FileWriterTest, CreatePrivateFileReportsOtherFailures)
{
    bool Taken = true;
    EXPECT_EQ(CreatePrivateFile(Path("missing/file").c_str(), &Taken), nullptr);
    EXPECT_FALSE(Taken);
    ASSERT_EQ(Messages.size(), 1u);
    ExpectPlatformWarning(Messages[0], "open", MissingDirectoryError, WriterModule);
}

// ---------------------------------------------------------------------------------------------
// Random bytes

bool ForcedRandomBytes(void* Buffer, uint32_t Size)
{
    std::memset(Buffer, 0xA5, Size);
    return true;
}

TEST(RandomBytes, TheSourceCanBeReplacedAndPutBack)
{
    uint8_t Forced[8] = {};
    // The source is shared by the whole program, so null must be passed afterwards to bring back
    // the default one for later users.
    SetRandomBytesSource(ForcedRandomBytes);
    ASSERT_TRUE(GetRandomBytes(Forced, sizeof(Forced)));
    SetRandomBytesSource(nullptr);
    EXPECT_EQ(std::vector<uint8_t>(Forced, Forced + 8), std::vector<uint8_t>(8, 0xA5));

    // The kernel's again: two draws of 128 bits are equal once in 2^128.
    uint8_t First[16] = {};
    uint8_t Second[16] = {};
    ASSERT_TRUE(GetRandomBytes(First, sizeof(First)));
    ASSERT_TRUE(GetRandomBytes(Second, sizeof(Second)));
    EXPECT_NE(std::memcmp(First, Second, sizeof(First)), 0);
    // Shows that the forced source is really gone; together with the check above, it also rules
    // out a buffer left unfilled in both draws.
    EXPECT_NE(std::memcmp(First, std::vector<uint8_t>(16, 0xA5).data(), sizeof(First)), 0);
}

} // namespace
