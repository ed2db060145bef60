#include "rt/zarvel_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{

using zarvel::FormatText;
using zarvel::FormatTextV;

// FormatText carries printf's format checking, which rejects the directives printf does not
// share ("%l" with its count, "%C", ...). This wrapper has no such attribute.
uint32_t FormatUnchecked(uint32_t BufferSize, char* Buffer, const char* Format, ...)
{
    va_list Arguments;
    va_start(Arguments, Format);
    const uint32_t Written = FormatTextV(BufferSize, Buffer, Format, Arguments);
    va_end(Arguments);
    return Written;
}

// Formats into a roomy buffer and checks that the returned count matches the text.
template <typename... Arguments>
std::string Formatted(const char* Format, Arguments... Values)
{
    char Buffer[512];
    std::memset(Buffer, '#', sizeof(Buffer));
    const uint32_t Written = FormatUnchecked(sizeof(Buffer), Buffer, Format, Values...);
    EXPECT_EQ(Written, std::strlen(Buffer)) << "format \"" << Format << "\"";
    return std::string(Buffer);
}

struct FormatCase
{
    const char* Expected;
    std::string Actual;
};

TEST(FormatText, IntegerDirectives)
{
    const FormatCase Cases[] = {
        {"0", Formatted("%d", 0)},
        {"42", Formatted("%d", 42)},
        {"-7", Formatted("%d", -7)},
        {"-2147483648", Formatted("%d", std::numeric_limits<int32_t>::min())},
        {"2147483647", Formatted("%i", std::numeric_limits<int32_t>::max())},
        {"-15", Formatted("%i", -15)},
        {"0", Formatted("%u", 0u)},
        {"4294967295", Formatted("%u", 0xFFFFFFFFu)},
        {"deadbeef", Formatted("%x", 0xDEADBEEFu)},
        {"DEADBEEF", Formatted("%X", 0xDEADBEEFu)},
        {"0", Formatted("%x", 0u)},
        {"0", Formatted("%X", 0u)},
        {"10", Formatted("%o", 8u)},
        {"37777777777", Formatted("%o", 0xFFFFFFFFu)},
        {"0", Formatted("%o", 0u)},
        {"[-1|ffffffff]", Formatted("[%d|%x]", -1, 0xFFFFFFFFu)},
    };
    for (const FormatCase& Case : Cases)
    {
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(FormatText, CharacterAndTextDirectives)
{
    const FormatCase Cases[] = {
        {"A", Formatted("%c", 'A')},
        {"A", Formatted("%c", 0x1241)}, // only the low byte counts
        {"abc", Formatted("%s", "abc")},
        {"[]", Formatted("[%s]", static_cast<const char*>(nullptr))},
        {"abc", Formatted("%l", 3, "abcdef")},
        {"ab", Formatted("%l", 10, "ab")}, // stops at the end of the text
        {"[]", Formatted("[%l]", 0, "abc")},
        {"ab|", Formatted("%l|", 2, "abc")},
    };
    for (const FormatCase& Case : Cases)
    {
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(FormatText, RealDirective)
{
    const FormatCase Cases[] = {
        {"1.500000", Formatted("%f", 1.5)},
        {"0.000000", Formatted("%f", 0.0)},
        {"1.50", Formatted("%.2f", 1.5)},
        {"1.50", Formatted("%5.2f", 1.5)}, // the width is never applied
        {"1.50", Formatted("%-08.2f", 1.5)},
        {"-2.250", Formatted("%.3f", -2.25)},
        {"3.", Formatted("%.0f", 3.0)},
        {"4294967296.5", Formatted("%.1f", 4294967296.5)},
        // Beyond 64 bits: 10^20 is exact in a double, so every digit is known.
        {"100000000000000000000.00", Formatted("%.2f", 1e20)},
        // 2^-10 is exact in ten decimal places, so no digit depends on rounding.
        {"0.0009765625", Formatted("%.10f", 0.0009765625)},
        // More digits than a double holds: the value is still exact, the tail zeros.
        {"0.5000000000000000000000000", Formatted("%.25f", 0.5)},
        {"(infinity)", Formatted("%f", std::numeric_limits<double>::infinity())},
        {"(qnan)", Formatted("%f", std::numeric_limits<double>::quiet_NaN())},
        {"(snan)", Formatted("%f", std::numeric_limits<double>::signaling_NaN())},
    };
    for (const FormatCase& Case : Cases)
    {
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(FormatText, RoundedFractionCarriesIntoTheWholePart)
{
    // Whether the last digit rounds or truncates is a free choice, but either way the result
    // must be a well-formed number next to the value.
    const std::string Text = Formatted("%.2f", 1.999);
    EXPECT_TRUE(Text == "2.00" || Text == "1.99") << Text;
    const std::string Nines = Formatted("%.1f", 9.96);
    EXPECT_TRUE(Nines == "10.0" || Nines == "9.9") << Nines;
}

TEST(FormatText, FlagsWidthsAndStarAreSkipped)
{
    const FormatCase Cases[] = {
        {"42", Formatted("%5d", 42)},
        {"42", Formatted("%-05d", 42)},
        {"5", Formatted("%+d", 5)},
        {"5", Formatted("% d", 5)},
        {"ff", Formatted("%#x", 255u)},
        {"ab", Formatted("%10s", "ab")},
        // "*" takes one argument and ignores it, so 42 is what %d prints.
        {"42", Formatted("%*d", 9, 42)},
        {"42|7", Formatted("%*d|%d", 9, 42, 7)},
    };
    for (const FormatCase& Case : Cases)
    {
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(FormatText, SilentDirectivesTakeNoArgument)
{
    // If any of them consumed an argument, %d would print something other than 7.
    EXPECT_EQ(Formatted("%C%E%G%S%e%g|%d", 7), "|7");
    EXPECT_EQ(Formatted("a%eb%gc", 1), "abc");
}

TEST(FormatText, OtherConversionCharactersPrintThemselves)
{
    const FormatCase Cases[] = {
        {"%", Formatted("%%")},
        {"100%", Formatted("100%%")},
        {"5%|6", Formatted("%d%%|%d", 5, 6)},
        {"y", Formatted("%y")},    // above the directive range
        {"k", Formatted("%k")},    // inside it, but no directive
        {"{", Formatted("%{")},
        {"\t", Formatted("%\t")}, // below the printable range
        {"abc", Formatted("abc%")}, // a lone "%" at the end has nothing to convert
    };
    for (const FormatCase& Case : Cases)
    {
        EXPECT_EQ(Case.Actual, Case.Expected);
    }
}

TEST(FormatText, NStoresTheCharactersWrittenSoFar)
{
    int32_t First = -1;
    int32_t Second = -1;
    EXPECT_EQ(Formatted("ab%ncde%n!", &First, &Second), "abcde!");
    EXPECT_EQ(First, 2);
    EXPECT_EQ(Second, 5);

    // Characters cut off by the buffer were not written.
    char Buffer[4];
    int32_t Cut = -1;
    EXPECT_EQ(FormatUnchecked(sizeof(Buffer), Buffer, "abcdef%n", &Cut), 3u);
    EXPECT_EQ(Cut, 3);
}

// A buffer with guard bytes around the part that FormatText may use.
struct GuardedBuffer
{
    static constexpr char Guard = '#';
    std::array<char, 32> Bytes;

    GuardedBuffer() { Bytes.fill(Guard); }
    char* Start() { return Bytes.data() + 8; }
    // True when nothing outside [Start, Start + Size) was touched.
    bool GuardsIntactAround(uint32_t Size) const
    {
        for (size_t Index = 0; Index < Bytes.size(); ++Index)
        {
            const bool Inside = Index >= 8 && Index < 8 + size_t(Size);
            if (!Inside && Bytes[Index] != Guard)
            {
                return false;
            }
        }
        return true;
    }
};

TEST(FormatText, OutputIsCutToTheBufferAndTerminated)
{
    GuardedBuffer Buffer;
    EXPECT_EQ(FormatText(8, Buffer.Start(), "%s/%s_%d.ctf", "a", "b", 3), 7u);
    EXPECT_STREQ(Buffer.Start(), "a/b_3.c");
    EXPECT_TRUE(Buffer.GuardsIntactAround(8));

    GuardedBuffer Number;
    EXPECT_EQ(FormatText(4, Number.Start(), "%d", 123456), 3u);
    EXPECT_STREQ(Number.Start(), "123");
    EXPECT_TRUE(Number.GuardsIntactAround(4));

    GuardedBuffer Exact;
    EXPECT_EQ(FormatText(4, Exact.Start(), "abc"), 3u);
    EXPECT_STREQ(Exact.Start(), "abc");
    EXPECT_TRUE(Exact.GuardsIntactAround(4));

    GuardedBuffer Real;
    EXPECT_EQ(FormatText(6, Real.Start(), "%f", 123.25), 5u);
    EXPECT_STREQ(Real.Start(), "123.2");
    EXPECT_TRUE(Real.GuardsIntactAround(6));
}

TEST(FormatText, BufferSizeOneWritesOnlyTheTerminator)
{
    GuardedBuffer Buffer;
    EXPECT_EQ(FormatText(1, Buffer.Start(), "%s%d", "abc", 12), 0u);
    EXPECT_EQ(Buffer.Start()[0], '\0');
    EXPECT_TRUE(Buffer.GuardsIntactAround(1));
}

TEST(FormatText, BufferSizeZeroWritesNothing)
{
    GuardedBuffer Buffer;
    EXPECT_EQ(FormatText(0, Buffer.Start(), "%s%d", "abc", 12), 0u);
    EXPECT_TRUE(Buffer.GuardsIntactAround(0));
    // With nothing to write, the buffer is never touched at all.
    EXPECT_EQ(FormatText(0, nullptr, "abc"), 0u);
}

} // namespace
