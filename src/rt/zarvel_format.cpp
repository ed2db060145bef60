/*
 * Expands a printf-style format into a caller's buffer through a sink that drops characters once
 * the buffer is full. FormatText wraps its variable arguments for FormatTextV, which walks the
 * format once, copying plain characters and parsing directives in the order flags, width,
 * precision, conversion letter. Converted values reach the buffer only through the sink, whose
 * running count also serves %n, the position of the terminator and the return value.
 */
#include "rt/zarvel_format.h"

#include "rt/zarvel_string.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zarvel
{

namespace
{

// Bounded output: keeps counting what fits, never writes past Size - 1 characters.
struct TextSink
{
    char* Buffer;
    uint32_t Capacity; // characters that may be written (BufferSize - 1)
    // Never exceeds Capacity, so it is also a valid index for the terminator that FormatTextV
    // adds.
    uint32_t Written;

    void Put(char Character)
    {
        if (Written < Capacity)
        {
            Buffer[Written++] = Character;
        }
    }

    // The count is tested before the character is read, so a text of at least MaximumCount
    // characters needs no terminator. Text must not be null; a full sink does not end the scan.
    void PutText(const char* Text, uint32_t MaximumCount)
    {
        for (uint32_t Index = 0; Index < MaximumCount && Text[Index] != 0; ++Index)
        {
            Put(Text[Index]);
        }
    }

    void PutUnsigned(uint64_t Value, uint32_t Base, bool Upper)
    {
        const char* Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
        // The longest 64-bit value takes 22 digits in base 8, the smallest base used here.
        char Reversed[24];
        uint32_t Count = 0;
        // Runs at least once, so that 0 prints as "0".
        do
        {
            Reversed[Count++] = Digits[Value % Base];
            Value /= Base;
        } while (Value != 0);
        while (Count != 0)
        {
            Put(Reversed[--Count]);
        }
    }

    // The integer part of a non-negative, finite value, digit by digit.
    void PutWholeNumber(double Value)
    {
        // Below 2^64 the value fits the integer path; converting a larger double to uint64_t would
        // be undefined.
        if (Value < 18446744073709551616.0)
        {
            PutUnsigned(static_cast<uint64_t>(Value), 10, false);
            return;
        }
        // The largest finite double has 309 digits before the point.
        char Reversed[320];
        uint32_t Count = 0;
        while (Value >= 1.0 && Count < sizeof(Reversed))
        {
            Reversed[Count++] = static_cast<char>('0' + static_cast<int>(std::fmod(Value, 10.0)));
            Value = std::floor(Value / 10.0);
        }
        while (Count != 0)
        {
            Put(Reversed[--Count]);
        }
    }

    void PutReal(double Value, uint32_t Precision)
    {
        const uint64_t Bits = std::bit_cast<uint64_t>(Value);
        if (std::isnan(Value))
        {
            // The top mantissa bit tells quiet from signalling NaNs.
            PutText((Bits & (uint64_t(1) << 51)) != 0 ? "(qnan)" : "(snan)", UINT32_MAX);
            return;
        }
        // The sign goes out before the infinity test, so negative infinity prints as
        // "-(infinity)". Negative zero is not below 0 and prints without a sign.
        if (Value < 0)
        {
            Put('-');
            Value = -Value;
        }
        if (std::isinf(Value))
        {
            PutText("(infinity)", UINT32_MAX);
            return;
        }
        // The fraction is rounded to the nearest printable value (ties to even) using up to
        // 15 digits, which a double holds exactly; further digits print as zeros.
        const uint32_t ExactDigits = Precision < 15 ? Precision : 15;
        double Whole = std::floor(Value);
        const double Scale = std::pow(10.0, ExactDigits);
        double Fraction = std::nearbyint((Value - Whole) * Scale);
        // Rounding can carry into the whole part: 1.9999999 at precision 6 gives a fraction of
        // 1000000, which becomes 0 while Whole goes from 1 to 2, printing "2.000000".
        if (Fraction >= Scale)
        {
            Fraction -= Scale;
            Whole += 1.0;
        }
        PutWholeNumber(Whole);
        // Written even at precision 0, so 2.7 then prints as "3.".
        Put('.');
        char Digits[16];
        uint64_t FractionDigits = static_cast<uint64_t>(Fraction);
        // Filled from the back to a fixed length, which keeps leading zeros: 0.05 at precision 3
        // gives 50 and prints "050".
        for (uint32_t Index = ExactDigits; Index != 0; --Index)
        {
            Digits[Index - 1] = static_cast<char>('0' + FractionDigits % 10);
            FractionDigits /= 10;
        }
        for (uint32_t Index = 0; Index < ExactDigits; ++Index)
        {
            Put(Digits[Index]);
        }
        for (uint32_t Index = ExactDigits; Index < Precision; ++Index)
        {
            Put('0');
        }
    }
};

} // namespace

uint32_t FormatTextV(uint32_t BufferSize, char* Buffer, const char* Format, va_list Arguments)
{
    // With a BufferSize of 0 the capacity is 0 as well, so Buffer is never touched.
    TextSink Sink = {Buffer, BufferSize == 0 ? 0 : BufferSize - 1, 0};
    const char* At = Format;
    while (*At != 0)
    {
        if (*At != '%')
        {
            Sink.Put(*At++);
            continue;
        }
        ++At;
        // strchr also finds the terminating zero of its set, so without the first test the loop
        // would run past the end of Format.
        while (*At != 0 && std::strchr(" #+-0*", *At) != nullptr)
        {
            if (*At == '*')
            {
                (void)va_arg(Arguments, int);
            }
            ++At;
        }
        while (IsDigit(*At))
        {
            ++At;
        }
        uint32_t Precision = 6;
        if (*At == '.')
        {
            ++At;
            Precision = 0;
            while (IsDigit(*At))
            {
                // Saturates far beyond any buffer, so an absurd precision cannot overflow.
                Precision = Precision < 100000 ? Precision * 10 + static_cast<uint32_t>(*At - '0') : Precision;
                ++At;
            }
        }
        const char Conversion = *At;
        // A format that ends inside a directive stops here, before At can step past the
        // terminator.
        if (Conversion == 0)
        {
            break;
        }
        ++At;
        if (Conversion < 32 || Conversion > 120)
        {
            Sink.Put(Conversion);
            continue;
        }
        switch (Conversion)
        {
        case 'd':
        case 'i':
        {
            const int32_t Value = va_arg(Arguments, int32_t);
            if (Value < 0)
            {
                Sink.Put('-');
            }
            // Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 gives
            // 2147483648.
            Sink.PutUnsigned(Value < 0 ? uint32_t(0) - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value), 10,
                             false);
            break;
        }
        case 'u':
            Sink.PutUnsigned(va_arg(Arguments, uint32_t), 10, false);
            break;
        case 'x':
            Sink.PutUnsigned(va_arg(Arguments, uint32_t), 16, false);
            break;
        case 'X':
            Sink.PutUnsigned(va_arg(Arguments, uint32_t), 16, true);
            break;
        case 'o':
            Sink.PutUnsigned(va_arg(Arguments, uint32_t), 8, false);
            break;
        case 'c':
            Sink.Put(static_cast<char>(va_arg(Arguments, uint32_t) & 0xFF));
            break;
        case 's':
        {
            const char* Text = va_arg(Arguments, const char*);
            if (Text != nullptr)
            {
                Sink.PutText(Text, UINT32_MAX);
            }
            break;
        }
        // A complete directive here, not a length modifier: "%ld" would take a count and a text
        // pointer, then print a plain "d". Both arguments are fetched before the null test, so
        // later directives stay aligned.
        case 'l':
        {
            const uint32_t Count = va_arg(Arguments, uint32_t);
            const char* Text = va_arg(Arguments, const char*);
            if (Text != nullptr)
            {
                Sink.PutText(Text, Count);
            }
            break;
        }
        case 'f':
            Sink.PutReal(va_arg(Arguments, double), Precision);
            break;
        case 'n':
            *va_arg(Arguments, int32_t*) = static_cast<int32_t>(Sink.Written);
            break;
        case 'C':
        case 'E':
        case 'G':
        case 'S':
        case 'e':
        case 'g':
            break;
        default:
            Sink.Put(Conversion);
            break;
        }
    }
    if (BufferSize != 0)
    {
        Buffer[Sink.Written] = 0;
    }
    // Counts the characters stored, not the length the full text would have had, so BufferSize - 1
    // can mean either an exact fit or a cut text.
    return Sink.Written;
}

uint32_t FormatText(uint32_t BufferSize, char* Buffer, const char* Format, ...)
{
    va_list Arguments;
    va_start(Arguments, Format);
    const uint32_t Written = FormatTextV(BufferSize, Buffer, Format, Arguments);
    va_end(Arguments);
    return Written;
}

} // namespace zarvel
