/*
 * Turns a double into decimal text with integer arithmetic on a wide limb array. FormatFixed
 * splits the bits into sign, exponent and mantissa, multiplies the mantissa by ten once per
 * fraction digit, then applies the binary exponent as a shift, so bits are dropped in one place,
 * where the rounding is decided. The resulting integer is divided by ten until it is used up,
 * which yields the digits backwards, and they are copied out in reverse with the point inserted.
 * The helpers rely on limbs at and above Used being zero.
 */
#include "rt/zarvel_fixed_text.h"

#include <bit>
#include <cstring>

namespace zarvel
{

namespace
{

// An unsigned integer of up to 1152 bits in 32-bit limbs, least significant first: room for
// the largest double (below 2^1024) times 10^17 (below 2^57).
struct BigNumber
{
    static constexpr uint32_t LimbCount = 36;
    uint32_t Limbs[LimbCount] = {};
    uint32_t Used = 0; // limbs in use; the top one is not zero

    void Trim()
    {
        // Zero ends with Used at 0, which is what the digit loop in FormatFixed tests for.
        while (Used != 0 && Limbs[Used - 1] == 0)
        {
            --Used;
        }
    }
};

BigNumber FromUnsigned(uint64_t Value)
{
    BigNumber Number;
    Number.Limbs[0] = static_cast<uint32_t>(Value);
    Number.Limbs[1] = static_cast<uint32_t>(Value >> 32);
    Number.Used = 2;
    Number.Trim();
    return Number;
}

void MultiplySmall(BigNumber& Number, uint32_t Factor)
{
    uint64_t Carry = 0;
    for (uint32_t Index = 0; Index < Number.Used; ++Index)
    {
        // The largest product plus the largest carry still fits in 64 bits, so no carry is lost.
        const uint64_t Product = uint64_t(Number.Limbs[Index]) * Factor + Carry;
        Number.Limbs[Index] = static_cast<uint32_t>(Product);
        Carry = Product >> 32;
    }
    if (Carry != 0)
    {
        Number.Limbs[Number.Used++] = static_cast<uint32_t>(Carry);
    }
}

void ShiftLeft(BigNumber& Number, uint32_t Bits)
{
    const uint32_t Whole = Bits / 32;
    const uint32_t Part = Bits % 32;
    BigNumber Result;
    for (uint32_t Index = 0; Index < Number.Used; ++Index)
    {
        const uint64_t Moved = uint64_t(Number.Limbs[Index]) << Part;
        Result.Limbs[Index + Whole] |= static_cast<uint32_t>(Moved);
        // With Part 0 the upper half is zero. The largest shift, 971 bits on a four-limb number,
        // reaches index 34, inside the array.
        Result.Limbs[Index + Whole + 1] |= static_cast<uint32_t>(Moved >> 32);
    }
    Result.Used = Number.Used + Whole + 1;
    Result.Trim();
    Number = Result;
}

bool BitIsSet(const BigNumber& Number, uint32_t Bit)
{
    return Bit / 32 < Number.Used && ((Number.Limbs[Bit / 32] >> (Bit % 32)) & 1) != 0;
}

// True when any of the bits below Bit is set.
bool AnyBitBelow(const BigNumber& Number, uint32_t Bit)
{
    for (uint32_t Index = 0; Index < Number.Used && Index * 32 < Bit; ++Index)
    {
        const uint32_t Below = Bit - Index * 32;
        // Shifting a 32-bit value by 32 is undefined, so limbs wholly below Bit take the full
        // mask.
        const uint32_t Mask = Below >= 32 ? 0xFFFFFFFFu : (1u << Below) - 1;
        if ((Number.Limbs[Index] & Mask) != 0)
        {
            return true;
        }
    }
    return false;
}

void ShiftRight(BigNumber& Number, uint32_t Bits)
{
    const uint32_t Whole = Bits / 32;
    const uint32_t Part = Bits % 32;
    BigNumber Result;
    for (uint32_t Index = Whole; Index < Number.Used; ++Index)
    {
        const uint64_t Pair = uint64_t(Number.Limbs[Index]) |
                              (Index + 1 < Number.Used ? uint64_t(Number.Limbs[Index + 1]) << 32 : 0);
        Result.Limbs[Index - Whole] = static_cast<uint32_t>(Pair >> Part);
    }
    Result.Used = Number.Used > Whole ? Number.Used - Whole : 0;
    Result.Trim();
    Number = Result;
}

void AddOne(BigNumber& Number)
{
    for (uint32_t Index = 0; Index < BigNumber::LimbCount; ++Index)
    {
        if (++Number.Limbs[Index] != 0)
        {
            break;
        }
    }
    // The carry may have reached a limb above Used, or the number may have been zero, so Used is
    // found again from the top.
    Number.Used = BigNumber::LimbCount;
    Number.Trim();
}

// Divides by Divisor in place and returns the remainder.
uint32_t DivideSmall(BigNumber& Number, uint32_t Divisor)
{
    uint64_t Remainder = 0;
    for (uint32_t Index = Number.Used; Index != 0; --Index)
    {
        // Remainder is below Divisor, so each quotient fits in one limb.
        const uint64_t Part = (Remainder << 32) | Number.Limbs[Index - 1];
        Number.Limbs[Index - 1] = static_cast<uint32_t>(Part / Divisor);
        Remainder = Part % Divisor;
    }
    Number.Trim();
    return static_cast<uint32_t>(Remainder);
}

uint32_t Copy(char* Out, const char* Text)
{
    const uint32_t Length = static_cast<uint32_t>(std::strlen(Text));
    std::memcpy(Out, Text, Length + 1);
    return Length;
}

} // namespace

uint32_t FormatFixed(double Value, uint32_t Precision, char (&Text)[FixedTextSize])
{
    if (Precision > MaximumFixedPrecision)
    {
        Precision = MaximumFixedPrecision;
    }
    // The sign is read from the bits because a comparison with zero would miss negative zero and
    // the sign of a NaN.
    const uint64_t Bits = std::bit_cast<uint64_t>(Value);
    const bool Negative = (Bits >> 63) != 0;
    const uint32_t ExponentField = static_cast<uint32_t>(Bits >> 52) & 0x7FF;
    const uint64_t Fraction = Bits & ((uint64_t(1) << 52) - 1);
    char* Out = Text;
    if (Negative)
    {
        *Out++ = '-';
    }
    if (ExponentField == 0x7FF)
    {
        return uint32_t(Out - Text) + Copy(Out, Fraction == 0 ? "inf" : "nan");
    }

    // |Value| = Mantissa * 2^Exponent exactly; the printed number is |Value| * 10^Precision
    // rounded to an integer, ties to even.
    const uint64_t Mantissa = ExponentField == 0 ? Fraction : Fraction | (uint64_t(1) << 52);
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. Subnormals use field 1 without the
    // implicit top bit. For 1.0 the field is 1023, giving 2^52 * 2^-52.
    const int32_t Exponent = (ExponentField == 0 ? 1 : int32_t(ExponentField)) - 1075;
    BigNumber Scaled = FromUnsigned(Mantissa);
    for (uint32_t Digit = 0; Digit < Precision; ++Digit)
    {
        MultiplySmall(Scaled, 10);
    }
    if (Exponent >= 0)
    {
        ShiftLeft(Scaled, static_cast<uint32_t>(Exponent));
    }
    else
    {
        const uint32_t Shift = static_cast<uint32_t>(-Exponent);
        // Both tests must precede the shift, which discards these bits. For 2.5 at precision 0,
        // Shift is 51 and bit 50 is set with nothing below: a tie, and the quotient 2 is even, so
        // it stays 2; 3.5 gives 3, which is odd, and becomes 4.
        const bool Half = BitIsSet(Scaled, Shift - 1);
        const bool MoreThanHalf = Half && AnyBitBelow(Scaled, Shift - 1);
        ShiftRight(Scaled, Shift);
        if (MoreThanHalf || (Half && BitIsSet(Scaled, 0)))
        {
            AddOne(Scaled);
        }
    }

    // Digits from the least significant; at least one whole digit before the point.
    char Reversed[FixedTextSize];
    uint32_t Count = 0;
    // Running on while Count <= Precision pads with zeros: 0.05 at precision 2 scales to 5 and
    // yields 5, 0, 0, printed as 0.05.
    while (Scaled.Used != 0 || Count <= Precision)
    {
        Reversed[Count++] = static_cast<char>('0' + DivideSmall(Scaled, 10));
    }
    while (Count != 0)
    {
        if (Count == Precision && Precision != 0)
        {
            *Out++ = '.';
        }
        *Out++ = Reversed[--Count];
    }
    *Out = 0;
    return uint32_t(Out - Text);
}

} // namespace zarvel
