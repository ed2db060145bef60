#include "rt/zarvel_binary_logarithm.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace zarvel
{

namespace
{

constexpr double InverseLn2 = 1.4426950408889634074; // 1 / ln 2
constexpr double Sqrt2 = 1.4142135623730950488;
// Terms of the series below: with |s| < 0.1716, s^2 < 0.0295 and the 13th term is below
// 2^-70 of the first, far past a double's precision.
constexpr int SeriesTerms = 13;

} // namespace

float BinaryLogarithm(float Value)
{
    if (Value != Value || Value < 0.0f)
    {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (Value == 0.0f)
    {
        return -std::numeric_limits<float>::infinity();
    }
    if (Value == std::numeric_limits<float>::infinity())
    {
        return Value;
    }
    // Value = Mantissa * 2^Exponent with Mantissa in [1, 2); subnormals are scaled by 2^32
    // first, which is exact.
    int32_t Exponent = 0;
    float Normal = Value;
    if (Normal < std::numeric_limits<float>::min())
    {
        Normal *= 4294967296.0f;
        Exponent -= 32;
    }
    const uint32_t Bits = std::bit_cast<uint32_t>(Normal);
    Exponent += int32_t((Bits >> 23) & 0xFF) - 127;
    double Mantissa = double(std::bit_cast<float>((Bits & 0x007FFFFFu) | 0x3F800000u));
    // Centred on 1, in [sqrt(1/2), sqrt(2)), so the series converges fast.
    if (Mantissa >= Sqrt2)
    {
        Mantissa *= 0.5;
        Exponent += 1;
    }
    // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1).
    const double S = (Mantissa - 1.0) / (Mantissa + 1.0);
    const double S2 = S * S;
    double Power = S;
    double Sum = S;
    for (int Term = 1; Term < SeriesTerms; ++Term)
    {
        Power *= S2;
        Sum += Power / double(2 * Term + 1);
    }
    return static_cast<float>(double(Exponent) + 2.0 * Sum * InverseLn2);
}

} // namespace zarvel
