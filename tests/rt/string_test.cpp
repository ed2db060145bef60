/*
 * Checks the string helpers: length, comparison, copying, cloning, number parsing and character
 * mapping. Most tests run a table of inputs through one or two functions, with a trace naming the
 * failing row. Two fixtures replace process-wide hooks for the length of a test: one captures log
 * messages to see truncation warnings, the other wraps the memory callbacks to see what a clone
 * requests. Null input is covered beside the ordinary cases because each function has its own
 * defined result for it.
 */
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_string.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

TEST(StringLength, CountsCharactersAndTreatsNullAsEmpty)
{
    EXPECT_EQ(StringLength(nullptr), 0);
    EXPECT_EQ(StringLength(""), 0);
    EXPECT_EQ(StringLength("Spine"), 5);
}

// One pair of texts with the result expected from the exact comparison and from the one that
// ignores case. Null equals only null, not an empty text.
struct EqualityCase
{
    const char* A;
    const char* B;
    bool Exact;
    bool Lowercase;
};

TEST(StringEquality, NullEmptyAndCaseRules)
{
    // Two arrays give two empty texts at different addresses; identical literals could be merged
    // into one by the compiler.
    static const char Empty[] = "";
    static const char OtherEmpty[] = "";
    // Separate buffers, so that equal texts are not equal pointers.
    static const char Word[] = "LeftHand";
    static const char SameWord[] = "LeftHand";
    const EqualityCase Cases[] = {
        {nullptr, nullptr, true, true},
        {nullptr, Empty, false, false},
        {Empty, nullptr, false, false},
        {Empty, OtherEmpty, true, true},
        {Word, SameWord, true, true},
        {Word, "LEFTHAND", false, true},
        {"lefthand", Word, false, true},
        {Word, "LeftHan", false, false},
        {"LeftHan", Word, false, false},
        {Word, "LeftHane", false, false},
        // A difference in case first, then a real one.
        {Word, "leftHanx", false, false},
        // '@' and '[' sit just outside A to Z and '`' and '{' just outside a to z.
        {"@[", "`{", false, false},
    };
    for (const EqualityCase& Case : Cases)
    {
        // A std::string must not be built from a null pointer, so null is replaced by a printable
        // word.
        SCOPED_TRACE(std::string(Case.A ? Case.A : "(null)") + " vs " + (Case.B ? Case.B : "(null)"));
        EXPECT_EQ(StringsAreEqual(Case.A, Case.B), Case.Exact);
        EXPECT_EQ(StringsAreEqualLowercase(Case.A, Case.B), Case.Lowercase);
    }
}

TEST(StringDifference, SignOfFirstDifferingCharacter)
{
    // The result is the character difference itself, not just its sign: 'm' is 109, so "Ar"
    // against "Arm" gives 0 - 109 = -109.
    EXPECT_EQ(StringDifference("Arm", "Arm"), 0);
    EXPECT_EQ(StringDifference("Arm", "Arn"), 'm' - 'n');
    EXPECT_EQ(StringDifference("Arn", "Arm"), 'n' - 'm');
    // A shorter text differs at its terminator.
    EXPECT_EQ(StringDifference("Ar", "Arm"), -'m');
    EXPECT_EQ(StringDifference("Arm", "Ar"), 'm');
    // Characters count as signed 8-bit values: 0xE9 is -23, so it sorts before 'a'.
    EXPECT_EQ(StringDifference("\xE9", "a"), -23 - 'a');
}

TEST(StringDifference, NullGivesTheDifferenceOfThePointers)
{
    static const char Text[] = "Root";
    // The comparison is made at pointer width, so a result cut to 32 bits would fail for an
    // address that needs more.
    const intptr_t Address = reinterpret_cast<intptr_t>(Text);
    EXPECT_EQ(StringDifference(nullptr, nullptr), 0);
    EXPECT_EQ(StringDifference(Text, nullptr), Address);
    EXPECT_EQ(StringDifference(nullptr, Text), -Address);
}

TEST(StringCopy, CopiesTheTerminatorAndCountsIt)
{
    char Dest[8];
    // The filler makes every byte the copy leaves alone recognisable.
    std::memset(Dest, 'X', sizeof(Dest));
    EXPECT_EQ(CopyString("Neck", Dest), 5);
    // memcmp looks past the terminator, where a string comparison would stop: four letters and the
    // terminator are written, three filler bytes remain.
    EXPECT_EQ(std::memcmp(Dest, "Neck\0XXX", 8), 0);
    EXPECT_EQ(CopyString("", Dest), 1);
    EXPECT_EQ(Dest[0], '\0');
    // The empty copy wrote one byte, so the 'e' of "Neck" is still there.
    EXPECT_EQ(Dest[1], 'e');
}

// Collects log messages during a test and reinstalls the previous callback afterwards.
class StringCopyMaximum : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::memset(Dest, 'X', sizeof(Dest));
    }

    // The bytes at and after Index were not written.
    bool UntouchedFrom(size_t Index) const
    {
        // This works because the texts copied in these tests contain no 'X'; a written 'X' would
        // pass as untouched.
        for (size_t At = Index; At < sizeof(Dest); ++At)
        {
            if (Dest[At] != 'X')
            {
                return false;
            }
        }
        return true;
    }

    zvntest::LogCapture Log;
    // Must stay declared after Log: members are initialised in declaration order, and this
    // reference binds to a part of Log.
    std::vector<zvntest::LoggedMessage>& Messages = Log.Messages;
    char Dest[8];
};

TEST_F(StringCopyMaximum, ExactFitIsCopiedWholeWithoutWarning)
{
    // The size counts the terminator, so three characters fit exactly in 4.
    CopyStringMaximum(Dest, 4, "Arm");
    EXPECT_STREQ(Dest, "Arm");
    EXPECT_TRUE(UntouchedFrom(4));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(StringCopyMaximum, SizeOneWritesOnlyTheTerminator)
{
    CopyStringMaximum(Dest, 1, "");
    EXPECT_EQ(Dest[0], '\0');
    EXPECT_TRUE(Messages.empty());

    CopyStringMaximum(Dest, 1, "Hip");
    EXPECT_EQ(Dest[0], '\0');
    EXPECT_TRUE(UntouchedFrom(1));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, WarningLogMessage);
    EXPECT_EQ(Messages[0].Origin, StringLogOrigin);
    // The line number in front of this text changes whenever the source is edited, so the start
    // and the end of the message are checked separately.
    const std::string Expected =
        "): String overflow in StringEquals (Source is 3 characters, but dest can only hold 1)";
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(Messages[0].Text.rfind("zarvel_string.cpp(", 0), 0u) << Messages[0].Text;
    // Without this check a shorter message would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(Messages[0].Text.size(), Expected.size());
    EXPECT_EQ(Messages[0].Text.substr(Messages[0].Text.size() - Expected.size()), Expected);
}

TEST_F(StringCopyMaximum, TruncatesOneCharacterTooManyAndWarns)
{
    // Four characters need five bytes, so 'd' is dropped. The warning counts characters without
    // the terminator, which is why it reports 4 against 4.
    CopyStringMaximum(Dest, 4, "Head");
    EXPECT_STREQ(Dest, "Hea");
    EXPECT_TRUE(UntouchedFrom(4));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].Text.find("(Source is 4 characters, but dest can only hold 4)"), std::string::npos)
        << Messages[0].Text;
}

TEST_F(StringCopyMaximum, NullSourceGivesAnEmptyText)
{
    CopyStringMaximum(Dest, 8, nullptr);
    EXPECT_EQ(Dest[0], '\0');
    EXPECT_TRUE(UntouchedFrom(1));
    EXPECT_TRUE(Messages.empty());
}

// Records the requests CloneString makes and passes them on to the default allocator.
struct AllocationRecord
{
    uint32_t Alignment = 0;
    uint32_t Size = 0;
    void* Allocated = nullptr;
    void* Freed = nullptr;
};
// Global because the callbacks receive no context argument through which a test could pass its own
// record.
AllocationRecord Recorded;

void* RecordingAllocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
{
    Recorded.Alignment = Alignment;
    Recorded.Size = Size;
    Recorded.Allocated = DefaultAllocate(SourceFile, SourceLine, Alignment, Size);
    return Recorded.Allocated;
}

void RecordingDeallocate(const char* SourceFile, int32_t SourceLine, void* Memory)
{
    Recorded.Freed = Memory;
    DefaultDeallocate(SourceFile, SourceLine, Memory);
}

// Installs the recording callbacks for a test and puts the previous ones back.
class StringClone : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The previous callbacks must be saved before the recorders are installed, or TearDown
        // would put the recorders back.
        PreviousAllocate = AllocateCallback;
        PreviousDeallocate = DeallocateCallback;
        AllocateCallback = RecordingAllocate;
        DeallocateCallback = RecordingDeallocate;
        // Clears what an earlier test recorded; the null test relies on Allocated starting out
        // null.
        Recorded = {};
    }
    // GoogleTest runs this even when an ASSERT ends the test body early, so the recorders do not
    // leak into later tests.
    void TearDown() override
    {
        AllocateCallback = PreviousAllocate;
        DeallocateCallback = PreviousDeallocate;
    }

    AllocateCallbackFunction PreviousAllocate = nullptr;
    DeallocateCallbackFunction PreviousDeallocate = nullptr;
};

TEST_F(StringClone, NullAllocatesNothing)
{
    EXPECT_EQ(CloneString(nullptr), nullptr);
    EXPECT_EQ(Recorded.Allocated, nullptr);
}

TEST_F(StringClone, CopiesIntoMemoryFromTheAllocateCallback)
{
    static const char Text[] = "Spine2";
    char* Clone = CloneString(Text);
    ASSERT_NE(Clone, nullptr);
    EXPECT_EQ(Clone, Recorded.Allocated);
    // Six characters and the terminator.
    EXPECT_EQ(Recorded.Size, 7u);
    EXPECT_EQ(Recorded.Alignment, DefaultAlignment);
    EXPECT_STREQ(Clone, Text);
    // The caller owns the clone and releases it through the callback matching the one that
    // allocated it.
    DeallocateCallback(__FILE_NAME__, __LINE__, Clone);
    EXPECT_EQ(Recorded.Freed, Clone);
}

// With AllowFraction false, parsing ends at the point: "-12.5" gives -12 and ".5" gives 0.
struct RealCase
{
    const char* Text;
    bool AllowFraction;
    double Expected;
};

TEST(StringParseReal, SignDigitsAndOneFraction)
{
    const RealCase Cases[] = {
        {"-12.5", true, -12.5},
        {"-12.5", false, -12.0},
        {"+7", true, 7.0},
        {"7", false, 7.0},
        {"abc", true, 0.0},
        {"", true, 0.0},
        {"1.2.3", true, 1.2},
        {"42 apples", true, 42.0},
        {"3.", true, 3.0},
        // A fraction may start without whole digits.
        {".5", true, 0.5},
        {".5", false, 0.0},
        // One sign only; the second ends the number.
        {"--5", true, 0.0},
        {"+-5", true, 0.0},
        {"1e5", true, 1.0},
    };
    for (const RealCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Text) + (Case.AllowFraction ? " with fraction" : " without fraction"));
        // This comparison tolerates a few units in the last place; the next test pins the exact
        // bits.
        EXPECT_DOUBLE_EQ(ParseReal(Case.Text, Case.AllowFraction), Case.Expected);
    }
    // Kept out of the table because the trace builds a std::string from each text.
    EXPECT_EQ(ParseReal(nullptr, true), 0.0);
}

TEST(StringParseReal, FractionDigitsAreScaledByRepeatedTenths)
{
    // 3 x 0.1 is 0.30000000000000004, one step above the double nearest to 0.3: the parser
    // follows its own fixed arithmetic, not correctly rounded decimal conversion.
    EXPECT_EQ(ParseReal("0.3", true), 3.0 * 0.1);
    // Fails if the parser is ever replaced by a correctly rounded conversion such as strtod.
    EXPECT_NE(ParseReal("0.3", true), 0.3);
    // The third place is 0.1 x 0.1 x 0.1, which is 0.0010000000000000002 and not 0.001.
    EXPECT_EQ(ParseReal("0.001", true), 0.1 * 0.1 * 0.1);
    EXPECT_NE(ParseReal("0.001", true), 0.001);
    EXPECT_EQ(ParseReal("-0.3", true), -(3.0 * 0.1));
}

TEST(StringParseInteger, StopsAtTheFractionAndSaturates)
{
    // The fraction is cut off towards zero, not rounded down to -13.
    EXPECT_EQ(ParseInteger("-12.5"), -12);
    EXPECT_EQ(ParseInteger("+7"), 7);
    // Leading zeros do not select octal, which would give 34.
    EXPECT_EQ(ParseInteger("0042"), 42);
    EXPECT_EQ(ParseInteger("abc"), 0);
    EXPECT_EQ(ParseInteger(nullptr), 0);
    EXPECT_EQ(ParseInteger("2147483647"), INT32_MAX);
    // This magnitude is one more than INT32_MAX, so it cannot be built as a positive int32_t and
    // then negated.
    EXPECT_EQ(ParseInteger("-2147483648"), INT32_MIN);
    // Values out of range stop at the nearer limit instead of wrapping.
    EXPECT_EQ(ParseInteger("99999999999"), INT32_MAX);
    EXPECT_EQ(ParseInteger("-99999999999"), INT32_MIN);
}

// Value is 0 for '0' and for every character that is not a digit, so only IsDigit tells them
// apart. The rows include the direct neighbours of the digit and capital ranges, such as '/' and
// ':', to catch a bound that is off by one.
struct CharacterCase
{
    char Character;
    bool Digit;
    int32_t Value;
    char Lower;
};

TEST(StringCharacters, OnlyAsciiDigitsAndLettersAreMapped)
{
    const CharacterCase Cases[] = {
        {'0', true, 0, '0'},
        {'7', true, 7, '7'},
        {'9', true, 9, '9'},
        {'/', false, 0, '/'},
        {':', false, 0, ':'},
        {'A', false, 0, 'a'},
        {'M', false, 0, 'm'},
        {'Z', false, 0, 'z'},
        {'@', false, 0, '@'},
        {'[', false, 0, '['},
        {'a', false, 0, 'a'},
        {'z', false, 0, 'z'},
        {'\0', false, 0, '\0'},
        {' ', false, 0, ' '},
        // 8-bit letters of the Latin-1 range are not ASCII and stay as they are.
        {'\xC4', false, 0, '\xC4'},
        {'\xE9', false, 0, '\xE9'},
    };
    for (const CharacterCase& Case : Cases)
    {
        // Traced as a number because some of the characters, such as the terminator, are not
        // printable.
        SCOPED_TRACE(static_cast<int>(Case.Character));
        EXPECT_EQ(IsDigit(Case.Character), Case.Digit);
        EXPECT_EQ(DigitValue(Case.Character), Case.Value);
        EXPECT_EQ(ToLower(Case.Character), Case.Lower);
    }
}

} // namespace
