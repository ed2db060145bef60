/*
 * Checks what the logger hands to its installed callback, and what the platform error report logs
 * through it. The fixture installs a collector whose user data is the test's own message list; a
 * test then logs and compares the recorded type, origin, text and user data. The installed
 * callback is shared state that outlives a test, so each change is undone in the test or in the
 * fixture's teardown. Error report tests set the platform error code immediately before reporting,
 * since the report is built from that code.
 */
#include "rt/zarvel_log.h"
#include "rt/zarvel_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// One delivered callback call. Text is an owned copy, so it can be checked after the pointer given
// to the callback is gone.
struct Message
{
    int32_t Type;
    int32_t Origin;
    std::string Text;
    void* UserData;
};

struct Messages
{
    std::vector<Message> Received;
};

// UserData must point to a Messages; the record installed beside this function has to supply one.
void Collect(int32_t Type, int32_t Origin, const char* Text, void* UserData)
{
    static_cast<Messages*>(UserData)->Received.push_back({Type, Origin, Text, UserData});
}

// Installs a collecting callback for the test and puts back whatever was installed before.
class LogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Read before the set below, which replaces the installed record.
        Previous = GetLogCallback();
        const LogCallback Collecting = {Collect, &Captured};
        // Collecting dies when SetUp returns, so the fixture relies on SetLogCallback copying the
        // record.
        SetLogCallback(&Collecting);
    }
    // Runs even after a failed ASSERT, so no later test logs into a Captured that has been
    // destroyed.
    void TearDown() override { SetLogCallback(&Previous); }

    Messages Captured;
    LogCallback Previous = {};
};

TEST_F(LogTest, TypeZeroIsDiscardedAndEveryOtherTypeIsDelivered)
{
    for (int32_t Type = 0; Type <= 4; ++Type)
    {
        Log(Type, MemoryLogOrigin, "%s(%d): type %d", "here.cpp", 1, Type);
    }
    // Five types are logged and four arrive. The ASSERT stops the test before the loop below could
    // index past the end.
    ASSERT_EQ(Captured.Received.size(), 4u);
    for (int32_t Type = 1; Type <= 4; ++Type)
    {
        // Type 0 left no entry, so type 1 sits at index 0 and type 4 at index 3.
        EXPECT_EQ(Captured.Received[size_t(Type) - 1].Type, Type);
        EXPECT_EQ(Captured.Received[size_t(Type) - 1].Text, "here.cpp(1): type " + std::to_string(Type));
    }
}

TEST_F(LogTest, MessageReachesTheCallbackFormattedWithOriginAndUserData)
{
    Log(ErrorLogMessage, StringLogOrigin, "%s(%d): %s has %u entries", "zarvel_string.cpp", 120, "table", 3u);
    ASSERT_EQ(Captured.Received.size(), 1u);
    EXPECT_EQ(Captured.Received[0].Type, ErrorLogMessage);
    EXPECT_EQ(Captured.Received[0].Origin, StringLogOrigin);
    EXPECT_EQ(Captured.Received[0].Text, "zarvel_string.cpp(120): table has 3 entries");
    EXPECT_EQ(Captured.Received[0].UserData, &Captured);
}

TEST_F(LogTest, WithoutACallbackNothingHappens)
{
    // A record with user data but no function is "no callback installed".
    const LogCallback None = {nullptr, &Captured};
    SetLogCallback(&None);
    for (int32_t Type = 0; Type <= 4; ++Type)
    {
        Log(Type, PlatformLogOrigin, "%s(%d): dropped", "here.cpp", 2);
    }
    const LogCallback Collecting = {Collect, &Captured};
    SetLogCallback(&Collecting);
    EXPECT_TRUE(Captured.Received.empty());
}

TEST_F(LogTest, SetCopiesTheRecordAndGetReturnsIt)
{
    Messages Other;
    LogCallback Replacement = {Collect, &Other};
    // Kept to reinstall the fixture's collector later in this test, which also shows that a record
    // from Get can go straight back into Set.
    const LogCallback Saved = GetLogCallback();
    EXPECT_EQ(Saved.Function, &Collect);
    EXPECT_EQ(Saved.UserData, &Captured);

    SetLogCallback(&Replacement);
    Replacement.UserData = nullptr; // the installed copy must not follow the caller's record
    const LogCallback Current = GetLogCallback();
    EXPECT_EQ(Current.Function, &Collect);
    EXPECT_EQ(Current.UserData, &Other);
    Log(WarningLogMessage, TextureLogOrigin, "%s(%d): to other", "here.cpp", 3);

    SetLogCallback(&Saved);
    Log(WarningLogMessage, TextureLogOrigin, "%s(%d): back", "here.cpp", 4);

    ASSERT_EQ(Other.Received.size(), 1u);
    EXPECT_EQ(Other.Received[0].Text, "here.cpp(3): to other");
    ASSERT_EQ(Captured.Received.size(), 1u);
    EXPECT_EQ(Captured.Received[0].Text, "here.cpp(4): back");
}

TEST_F(LogTest, OverLongMessageIsCutToTheBuffer)
{
    // Longer than the buffer even before the location prefix is added.
    const std::string Long(LogBufferSize + 100, 'x');
    Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): %s", "here.cpp", 5, Long.c_str());
    ASSERT_EQ(Captured.Received.size(), 1u);
    const std::string& Text = Captured.Received[0].Text;
    // One byte of the buffer goes to the terminator.
    ASSERT_EQ(Text.size(), LogBufferSize - 1);
    // The prefix is 13 characters long, so what follows from index 13 must be the surviving run of
    // x.
    EXPECT_EQ(Text.substr(0, 13), "here.cpp(5): ");
    EXPECT_EQ(Text.find_first_not_of('x', 13), std::string::npos);
}

// Splits "file(line): rest" into its parts; false when the text does not have that shape.
bool SplitLocation(const std::string& Text, std::string* File, int* Line, std::string* Rest)
{
    // For "a.cpp(12): rest", Open is 5 and Close is 8, so the digits are the two characters from 6
    // and the rest starts at 11.
    const size_t Open = Text.find('(');
    const size_t Close = Text.find("): ");
    // Close must lie at least two past Open. That rejects "f(): x", where std::stoi would throw on
    // empty digits, and keeps the subtraction below from wrapping.
    if (Open == std::string::npos || Close == std::string::npos || Close <= Open + 1)
    {
        return false;
    }
    const std::string Digits = Text.substr(Open + 1, Close - Open - 1);
    if (Digits.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    *File = Text.substr(0, Open);
    *Line = std::stoi(Digits);
    *Rest = Text.substr(Close + 3);
    return true;
}

TEST_F(LogTest, PlatformErrorZeroReportsNothing)
{
    // Code 0 means there is no failure to report, whichever severity the caller asks for.
    SetLastPlatformError(0);
    ReportPlatformError(true, "caller.cpp", 10, "open");
    ReportPlatformError(false, "caller.cpp", 11, "open");
    EXPECT_TRUE(Captured.Received.empty());
}

TEST_F(LogTest, PlatformErrorNamesTheCallTheSystemTextAndWhereItFailed)
{
    // IsError selects the expected log type: error when true, warning when false.
    struct Case
    {
        bool IsError;
        int32_t Code;
        const char* Operation;
        int32_t ExpectedType;
    };
#if defined(_WIN32)
    // The thread's last Win32 error, and its text as the system gives it (wine's differ
    // from Windows' own), without the line break that ends it.
    const Case Cases[] = {
        {true, ERROR_FILE_NOT_FOUND, "open", ErrorLogMessage},
        {false, ERROR_INVALID_HANDLE, "close", WarningLogMessage},
    };
    const auto SystemText = [](int32_t Code) {
        // Zeroed, so a failed lookup reads as an empty string.
        char Text[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(Code), 0, Text,
                       sizeof(Text), nullptr);
        std::string Trimmed = Text;
        while (!Trimmed.empty() && (Trimmed.back() == '\n' || Trimmed.back() == '\r' || Trimmed.back() == ' '))
        {
            Trimmed.pop_back();
        }
        return Trimmed;
    };
    const std::string ReportingFile = "win32_zarvel_error.cpp";
#else
    const Case Cases[] = {
        {true, ENOENT, "open", ErrorLogMessage},
        {false, EBADF, "close", WarningLogMessage},
    };
    // Copied at once, because a later strerror call may overwrite the returned text.
    const auto SystemText = [](int32_t Code) { return std::string(std::strerror(Code)); };
    const std::string ReportingFile = "posix_zarvel_error.cpp";
#endif
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Operation);
        // Each case expects exactly one message, so the previous one has to go.
        Captured.Received.clear();
        // Nothing may come between this and the report, since other calls can change the
        // platform's last error.
        SetLastPlatformError(Each.Code);
        ReportPlatformError(Each.IsError, "caller.cpp", 77, Each.Operation);
        ASSERT_EQ(Captured.Received.size(), 1u);
        EXPECT_EQ(Captured.Received[0].Type, Each.ExpectedType);
        EXPECT_EQ(Captured.Received[0].Origin, PlatformLogOrigin);

        std::string File;
        int Line = 0;
        std::string Rest;
        ASSERT_TRUE(SplitLocation(Captured.Received[0].Text, &File, &Line, &Rest)) << Captured.Received[0].Text;
        // The first location is where the report is formatted.
        EXPECT_EQ(File, ReportingFile);
        // Only the sign is checked, so moving code within the reporting file does not break the
        // test.
        EXPECT_GT(Line, 0);
        // The caller's location comes last: for the first case the rest reads open failed with
        // error, the quoted system text, then at caller.cpp(77).
        EXPECT_EQ(Rest, std::string(Each.Operation) + " failed with error \"" + SystemText(Each.Code) +
                            "\" at caller.cpp(77)");
    }
}

} // namespace
