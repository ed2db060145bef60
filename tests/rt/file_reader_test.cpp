/*
 * Exercises file readers against a small real file, covering opening, positioned reads, seeking,
 * closing and the warnings logged when the system refuses an operation. The fixture records the
 * open-reader list and the live block count before a test body runs and compares both afterwards,
 * so a leaked reader or block fails the test that caused it. Failures are provoked by swapping or
 * closing the system handle underneath a live reader, then checking the returned value and the
 * captured log text. Both Windows and POSIX branches expect the same message wording and differ in
 * the error code and module name.
 */
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "support/test_files.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/system_error_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{

using namespace zarvel;

// The open readers in list order; fails the test when a back link does not match.
std::vector<FileReader*> OpenReaders()
{
    FileReader* const Sentinel = &GetOpenFileReaderSentinel();
    std::vector<FileReader*> Readers;
    FileReader* Previous = Sentinel;
    // The list is circular and the sentinel is not a reader itself, so reaching it again ends the
    // walk. An empty list has the sentinel as its own neighbour and yields an empty vector.
    for (FileReader* At = Sentinel->Next; At != Sentinel; At = At->Next)
    {
        EXPECT_EQ(At->Prev, Previous) << "back link of reader " << Readers.size();
        Readers.push_back(At);
        Previous = At;
        // A damaged list could loop without ever meeting the sentinel. The cap turns that into a
        // test failure instead of a hang.
        if (Readers.size() > 10000)
        {
            ADD_FAILURE() << "the open-reader list does not return to its sentinel";
            break;
        }
    }
    // Closes the ring: the sentinel's back link must name the last reader visited, or the sentinel
    // itself when the list is empty.
    EXPECT_EQ(Sentinel->Prev, Previous);
    return Readers;
}

// Counts the allocation headers between the sentinel and itself by following forward links. The
// count stops at 100000, so a broken ring still returns a number.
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

// A temporary file "data.bin" holding the ten bytes "0123456789", a log collector, and a
// check that every reader opened by the test is closed again.
class FileReaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::ofstream(Files.Path("data.bin"), std::ios::binary) << "0123456789";
        // The baseline may hold readers opened outside the test, so later checks compare against
        // it and not against an empty list.
        ReadersAtStart = OpenReaders();
        BlocksAtStart = LiveBlockCount();
    }
    void TearDown() override
    {
        // Compares pointers in list order, so a lost or reordered baseline reader fails here as
        // well as a leaked one.
        EXPECT_EQ(OpenReaders(), ReadersAtStart) << "the test left readers open";
        EXPECT_EQ(LiveBlockCount(), BlocksAtStart) << "the test left blocks allocated";
    }

    FileReader* Open(const std::string& Name)
    {
        return DefaultOpenFileReader("caller.cpp", 31, Files.Path(Name).c_str());
    }
    // Goes through the function pointer stored in the reader. The reader's record is freed by this
    // call, so the pointer must not be used afterwards.
    static void Close(FileReader* Reader) { Reader->CloseFileReader(ZARVEL_HERE, Reader); }
    // Builds the expected list: new readers are linked at the tail, so the baseline goes in front
    // of those given. The parameter is a copy, which leaves the caller's vector alone.
    std::vector<FileReader*> ReadersAfterStart(std::vector<FileReader*> Readers) const
    {
        Readers.insert(Readers.begin(), ReadersAtStart.begin(), ReadersAtStart.end());
        return Readers;
    }

    zvntest::TempDirectory Files;
    zvntest::LogCapture Log;
    // Refers into Log, so it must stay declared after it: members are initialised in declaration
    // order.
    std::vector<zvntest::LoggedMessage>& Messages = Log.Messages;
    std::vector<FileReader*> ReadersAtStart;
    size_t BlocksAtStart = 0;
};

TEST_F(FileReaderTest, OpenCallbackStartsAsTheDefault)
{
    EXPECT_EQ(OpenFileReaderCallback, &DefaultOpenFileReader);
}

TEST_F(FileReaderTest, MissingFileOrDirectoryGivesNullSilently)
{
    EXPECT_EQ(Open("missing.bin"), nullptr);
    EXPECT_EQ(DefaultOpenFileReader(ZARVEL_HERE, Files.Path("").c_str()), nullptr); // the directory itself
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileReaderTest, ReaderCarriesTheCallerLocationAndIsLinkedBeforeTheSentinel)
{
    const char* const CallerFile = "caller.cpp";
    FileReader* Reader = DefaultOpenFileReader(CallerFile, 31, Files.Path("data.bin").c_str());
    ASSERT_NE(Reader, nullptr);
    // Both sides are char pointers, so this compares addresses, not text: the reader must keep the
    // very pointer it was given.
    EXPECT_EQ(Reader->SourceFile, CallerFile);
    EXPECT_EQ(Reader->SourceLine, 31);
    EXPECT_NE(Reader->CloseFileReader, nullptr);
    EXPECT_NE(Reader->ReadAtMost, nullptr);
    EXPECT_GE(Reader->Handle, 0);
    EXPECT_EQ(Reader->Next, &GetOpenFileReaderSentinel());
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({Reader}));
    Close(Reader);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileReaderTest, ReadAtMostReadsAtAbsolutePositionsUpToTheEnd)
{
    FileReader* Reader = Open("data.bin");
    ASSERT_NE(Reader, nullptr);
    struct Case
    {
        uint32_t Position;
        uint32_t Count;
        const char* Expected;
    };
    const Case Cases[] = {
        {0, 4, "0123"}, {6, 10, "6789"}, {2, 3, "234"}, // positions do not depend on earlier reads
        {0, 10, "0123456789"}, {9, 1, "9"}, {10, 4, ""}, {20, 4, ""}, {3, 0, ""},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE("position " + std::to_string(Each.Position) + ", count " + std::to_string(Each.Count));
        std::array<char, 16> Buffer;
        // The file holds no '#', so any byte written past the reported count shows up. For
        // position 6 and count 10, four bytes arrive and the other twelve must still be '#'.
        Buffer.fill('#');
        const uint32_t Read = Reader->ReadAtMost(ZARVEL_HERE, Reader, Each.Position, Each.Count, Buffer.data());
        EXPECT_EQ(std::string(Buffer.data(), Read), Each.Expected);
        // Nothing beyond what was reported was written.
        EXPECT_EQ(std::string(Buffer.data() + Read, Buffer.size() - Read), std::string(Buffer.size() - Read, '#'));
    }
    Close(Reader);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileReaderTest, OpenAndCloseInAnyOrderKeepTheListConsistent)
{
    FileReader* A = Open("data.bin");
    FileReader* B = Open("data.bin");
    FileReader* C = Open("data.bin");
    ASSERT_TRUE(A != nullptr && B != nullptr && C != nullptr);
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({A, B, C}));

    Close(B); // from the middle
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({A, C}));
    // Opened after a removal from the middle, D must still go to the tail and not into the gap B
    // left.
    FileReader* D = Open("data.bin");
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({A, C, D}));

    Close(A); // the head
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({C, D}));
    Close(D); // the tail
    EXPECT_EQ(OpenReaders(), ReadersAfterStart({C}));

    // Each reader has its own handle: the survivor still reads.
    char Byte = 0;
    EXPECT_EQ(C->ReadAtMost(ZARVEL_HERE, C, 5, 1, &Byte), 1u);
    EXPECT_EQ(Byte, '5');
    Close(C);
    EXPECT_EQ(OpenReaders(), ReadersAtStart);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(FileReaderTest, FailedCloseIsReportedAsAWarningAndStillReleasesTheReader)
{
    FileReader* Reader = Open("data.bin");
    ASSERT_NE(Reader, nullptr);
#if defined(_WIN32)
    ASSERT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(intptr_t(Reader->Handle)))); // the reader's own close now fails
    const int32_t Code = ERROR_INVALID_HANDLE;
    const char* const Module = "win32_zarvel_file_reader.cpp";
#else
    // Nothing may open a file between here and the reader's close: the system could hand out the
    // same descriptor number again, and that close would then succeed.
    ASSERT_EQ(close(Reader->Handle), 0); // the reader's own close now fails
    const int32_t Code = EBADF;
    const char* const Module = "posix_zarvel_file_reader.cpp";
#endif
    Close(Reader);

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, WarningLogMessage);
    EXPECT_EQ(Messages[0].Origin, PlatformLogOrigin);
    // Matches from the colon up to the opening parenthesis after the module name, leaving the text
    // before and after it unchecked.
    const std::string Expected =
        std::string(": close failed with error \"") + zvntest::SystemErrorText(Code) + "\" at " + Module + "(";
    EXPECT_NE(Messages[0].Text.find(Expected), std::string::npos) << Messages[0].Text;
    // TearDown checks that the reader was unlinked and its record freed.
}

TEST_F(FileReaderTest, FailedReadIsReportedAndGivesAShortRead)
{
    FileReader* Reader = Open("data.bin");
    ASSERT_NE(Reader, nullptr);
#if defined(_WIN32)
    // Put a handle that may only write behind the reader: positioning works, reading fails.
    // (The reader's own handle shares the file for reading only, so it goes first.)
    CloseHandle(reinterpret_cast<HANDLE>(intptr_t(Reader->Handle)));
    const HANDLE WriteOnly = CreateFileA(Files.Path("data.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Stored in the reader so that the final Close releases this handle.
    Reader->Handle = static_cast<PlatformFileHandle>(reinterpret_cast<intptr_t>(WriteOnly));
    ASSERT_NE(WriteOnly, INVALID_HANDLE_VALUE);
    const int32_t Code = ERROR_ACCESS_DENIED;
#else
    // Put a directory behind the reader's handle: positioning works, reading fails.
    const int Directory = open(Files.Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(Directory, 0);
    // dup2 closes the old file and makes the same descriptor number refer to the directory, so
    // Reader->Handle needs no change. The reader's close later releases that copy, and the extra
    // descriptor is closed next.
    ASSERT_EQ(dup2(Directory, Reader->Handle), Reader->Handle);
    close(Directory);
    const int32_t Code = EISDIR;
#endif

    char Buffer[4];
    // Zero is also what a read at the end of the file returns; the logged warning is what tells a
    // failure apart.
    EXPECT_EQ(Reader->ReadAtMost(ZARVEL_HERE, Reader, 0, sizeof(Buffer), Buffer), 0u);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, WarningLogMessage);
    EXPECT_EQ(Messages[0].Origin, PlatformLogOrigin);
    const std::string Expected = std::string(": read failed with error \"") + zvntest::SystemErrorText(Code) + "\"";
    EXPECT_NE(Messages[0].Text.find(Expected), std::string::npos) << Messages[0].Text;
    Close(Reader);
}

TEST_F(FileReaderTest, SeekFileMovesThePositionOrReportsTheFailure)
{
    FileReader* Reader = Open("data.bin");
    ASSERT_NE(Reader, nullptr);
    // The result is the new absolute position, here the file size of ten. The order of these calls
    // matters: the seek from the current position starts at the 3 set just before it, giving 3 + 2
    // = 5, while the last one counts back from the end, 10 - 1 = 9.
    EXPECT_EQ(SeekFile(Reader->Handle, 0, SeekFromEnd), 10);
    EXPECT_EQ(SeekFile(Reader->Handle, 3, SeekFromStart), 3);
    EXPECT_EQ(SeekFile(Reader->Handle, 2, SeekFromCurrent), 5);
    EXPECT_EQ(SeekFile(Reader->Handle, -1, SeekFromEnd), 9);
    EXPECT_TRUE(Messages.empty());

    struct Case
    {
        PlatformFileHandle Handle;
        int64_t Offset;
        int Error;
    };
#if defined(_WIN32)
    const Case Cases[] = {{InvalidPlatformFileHandle, 0, ERROR_INVALID_HANDLE}, {Reader->Handle, -1, ERROR_NEGATIVE_SEEK}};
#else
    // One case has a bad handle with a valid offset, the other a good handle with a target before
    // the start of the file.
    const Case Cases[] = {{InvalidPlatformFileHandle, 0, EBADF}, {Reader->Handle, -1, EINVAL}};
#endif
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(zvntest::SystemErrorText(Each.Error));
        // Captured messages accumulate, so without this the second case would find two and fail
        // the count below.
        Messages.clear();
        EXPECT_EQ(SeekFile(Each.Handle, Each.Offset, SeekFromStart), -1);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].Type, WarningLogMessage);
        EXPECT_EQ(Messages[0].Origin, PlatformLogOrigin);
        const std::string Expected =
            std::string(": lseek failed with error \"") + zvntest::SystemErrorText(Each.Error) + "\"";
        EXPECT_NE(Messages[0].Text.find(Expected), std::string::npos) << Messages[0].Text;
    }
    Close(Reader);
}

} // namespace
