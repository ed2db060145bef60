#include "rt/zarvel_string.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cmath>

namespace zarvel
{

int32_t StringLength(const char* String)
{
    if (String == nullptr)
    {
        return 0;
    }
    int32_t Length = 0;
    while (String[Length] != 0)
    {
        ++Length;
    }
    return Length;
}

bool StringsAreEqual(const char* A, const char* B)
{
    return StringDifference(A, B) == 0;
}

ptrdiff_t StringDifference(const char* A, const char* B)
{
    if (A == nullptr || B == nullptr)
    {
        // Subtracting unrelated pointers is undefined, so the addresses are compared as
        // integers; the result is 0 exactly when both are null.
        return static_cast<ptrdiff_t>(reinterpret_cast<intptr_t>(A) - reinterpret_cast<intptr_t>(B));
    }
    while (*A != 0 && *A == *B)
    {
        ++A;
        ++B;
    }
    // Characters are compared as signed 8-bit values whatever the signedness of char.
    return static_cast<int8_t>(*A) - static_cast<int8_t>(*B);
}

bool StringsAreEqualLowercase(const char* A, const char* B)
{
    if (A == nullptr || B == nullptr)
    {
        return A == B;
    }
    while (*A != 0 && ToLower(*A) == ToLower(*B))
    {
        ++A;
        ++B;
    }
    return ToLower(*A) == ToLower(*B);
}

int32_t CopyString(const char* Source, char* Dest)
{
    int32_t Count = 0;
    do
    {
        Dest[Count] = Source[Count];
    } while (Source[Count++] != 0);
    return Count;
}

void CopyStringMaximum(char* Dest, int32_t DestSize, const char* Source)
{
    int32_t Count = 0;
    if (Source != nullptr)
    {
        while (Count < DestSize - 1 && Source[Count] != 0)
        {
            Dest[Count] = Source[Count];
            ++Count;
        }
    }
    Dest[Count] = 0;
    if (Source != nullptr && Source[Count] != 0)
    {
        // The wording, function name included, is fixed: log readers match on it.
        Log(WarningLogMessage, StringLogOrigin,
            "%s(%d): String overflow in StringEquals (Source is %d characters, but dest can only hold %d)", ZARVEL_HERE,
            StringLength(Source), DestSize);
    }
}

char* CloneString(const char* String)
{
    if (String == nullptr)
    {
        return nullptr;
    }
    const uint32_t Size = static_cast<uint32_t>(StringLength(String)) + 1;
    char* Clone = static_cast<char*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, Size));
    if (Clone != nullptr)
    {
        CopyString(String, Clone);
    }
    return Clone;
}

double ParseReal(const char* String, bool AllowFraction)
{
    if (String == nullptr)
    {
        return 0.0;
    }
    double Sign = 1.0;
    if (*String == '-')
    {
        Sign = -1.0;
        ++String;
    }
    else if (*String == '+')
    {
        ++String;
    }
    // Digits accumulate as value * 10 + digit, and fraction digits as digit * place with the
    // place shrinking by a factor 0.1 per digit. This is not correctly rounded decimal
    // conversion; the results are fixed by this order of operations so that every build
    // reads the same numbers.
    double Value = 0.0;
    bool InFraction = false;
    double Place = 0.1;
    for (;; ++String)
    {
        const char Character = *String;
        if (IsDigit(Character))
        {
            if (InFraction)
            {
                Value += DigitValue(Character) * Place;
                Place *= 0.1;
            }
            else
            {
                Value = Value * 10.0 + DigitValue(Character);
            }
        }
        else if (Character == '.' && AllowFraction && !InFraction)
        {
            InFraction = true;
        }
        else
        {
            break;
        }
    }
    return Sign * Value;
}

int32_t ParseInteger(const char* String)
{
    const double Value = ParseReal(String, false);
    // Without a fraction the value is already whole, so std::nearbyint (ties to even in the
    // default rounding mode) never meets a tie; values beyond the int32 range saturate
    // instead of overflowing the conversion.
    if (!(Value < 2147483647.0))
    {
        return INT32_MAX;
    }
    if (!(Value > -2147483648.0))
    {
        return INT32_MIN;
    }
    return static_cast<int32_t>(std::nearbyint(Value));
}

bool IsDigit(char Character)
{
    return Character >= '0' && Character <= '9';
}

int32_t DigitValue(char Character)
{
    return IsDigit(Character) ? Character - '0' : 0;
}

char ToLower(char Character)
{
    return Character >= 'A' && Character <= 'Z' ? static_cast<char>(Character - 'A' + 'a') : Character;
}

} // namespace zarvel
