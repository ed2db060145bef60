#include "rt/zarvel_binary_logarithm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using namespace zarvel;

TEST(BinaryLogarithm, PowersOfTwoAreExactAndTheEdgesAreIEEEs)
{
    for (int Exponent = -149; Exponent <= 127; ++Exponent)
    {
        EXPECT_EQ(BinaryLogarithm(std::ldexp(1.0f, Exponent)), float(Exponent)) << Exponent;
    }
    EXPECT_EQ(BinaryLogarithm(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(BinaryLogarithm(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(BinaryLogarithm(-1.0f)));
    EXPECT_TRUE(std::isnan(BinaryLogarithm(std::numeric_limits<float>::quiet_NaN())));
}

// Against the double logarithm rounded to float: the two agree but where the exact value
// lies within a hair of halfway between two floats, where either may round the other way.
TEST(BinaryLogarithm, WithinOneUnitInTheLastPlaceOfTheExactValue)
{
    std::mt19937 Random(7);
    std::uniform_int_distribution<uint32_t> PositiveBits(1, 0x7F7FFFFFu);
    int Different = 0;
    for (int Index = 0; Index < 100000; ++Index)
    {
        const uint32_t Bits = PositiveBits(Random);
        float Value;
        std::memcpy(&Value, &Bits, sizeof(Value));
        const double Exact = std::log2(double(Value));
        const float Got = BinaryLogarithm(Value);
        const float Rounded = static_cast<float>(Exact);
        if (Got != Rounded)
        {
            ++Different;
            EXPECT_LE(std::fabs(double(Got) - Exact), std::fabs(double(std::nextafter(Rounded, Got)) - double(Rounded)))
                << Value;
        }
    }
    EXPECT_LE(Different, 10);
}

} // namespace
