#include "rt/zarvel_fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

using namespace zarvel;

std::string Fixed(double Value, uint32_t Precision = 6)
{
    char Text[FixedTextSize];
    const uint32_t Length = FormatFixed(Value, Precision, Text);
    EXPECT_EQ(Length, std::strlen(Text));
    return Text;
}

// Decimal expansions worked out by hand: binary fractions are exact decimals, so the
// rounding at the sixth digit can be checked digit by digit.
TEST(FixedText, PrintsTheExactValueRoundedTiesToEven)
{
    struct Case
    {
        double Value;
        const char* Expected;
    };
    const Case Cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {1.0, "1.000000"},
        {-2.5, "-2.500000"},
        {0.0078125, "0.007812"},  // 1/128: ...12|5, a tie, kept even
        {0.0234375, "0.023438"},  // 3/128: ...37|5, a tie, rounded up to even
        {0.0000005, "0.000000"},  // the double lies just below 5e-7 (4.99999999999999977e-7)
        {0.00000051, "0.000001"},
        {0.99999949, "0.999999"},
        {0.9999995, "1.000000"},  // just above the tie (0.99999950000000004): the carry runs
                                  // into the whole part
        {1e-320, "0.000000"},     // subnormal
        {16777217.0, "16777217.000000"},
        {1.0e20, "100000000000000000000.000000"},
        {static_cast<double>(3.4028234663852886e38f), "340282346638528859811704183484516925440.000000"},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(Fixed(Each.Value), Each.Expected) << Each.Value;
    }
    EXPECT_EQ(Fixed(0.5, 0), "0"); // a tie at the units, kept even
    EXPECT_EQ(Fixed(1.5, 0), "2");
    EXPECT_EQ(Fixed(0.125, 2), "0.12");
}

TEST(FixedText, NamesWhatIsNoNumberAsTheCLibraryOfThisSystemDoes)
{
    EXPECT_EQ(Fixed(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(Fixed(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(Fixed(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(Fixed(-std::numeric_limits<double>::quiet_NaN()), "-nan");
}

TEST(FixedText, TheLargestDoubleFitsWithEveryDigit)
{
    const std::string Text = Fixed(std::numeric_limits<double>::max(), MaximumFixedPrecision);
    EXPECT_EQ(Text.size(), 309u + 1u + MaximumFixedPrecision);
    EXPECT_EQ(Text.substr(0, 10), "1797693134");
}

// Finite floats widened to double, as the dump prints its time stamps, against the C
// library's own "%f" (exact on the platforms built for).
TEST(FixedText, FloatsPrintAsTheCLibraryPrintsThem)
{
    std::mt19937 Random(24);
    std::uniform_int_distribution<uint32_t> AnyBits;
    for (int Index = 0; Index < 20000; ++Index)
    {
        uint32_t Bits = AnyBits(Random);
        if (Index % 2 == 0)
        {
            Bits = (Bits & 0x807FFFFFu) | ((100u + Bits % 40u) << 23); // near 1, where the digits are
        }
        float Value;
        std::memcpy(&Value, &Bits, sizeof(Value));
        if (!std::isfinite(Value))
        {
            continue;
        }
        char Expected[400];
        std::snprintf(Expected, sizeof(Expected), "%f", static_cast<double>(Value));
        ASSERT_EQ(Fixed(static_cast<double>(Value)), Expected) << Bits;
    }
}

} // namespace
