#pragma once

// The system's own string utilities, with explicit behaviour for null pointers, a bounded
// copy that reports truncation, and a small decimal parser. Strings are 8-bit and
// zero-terminated.

#include <cstddef>
#include <cstdint>

namespace zarvel
{

int32_t StringLength(const char* String); // 0 for null
// Either null: whether the pointers are equal; otherwise whether the texts are identical.
bool StringsAreEqual(const char* A, const char* B);
// Either null: A - B as pointers; otherwise the difference of the first differing characters
// as signed 8-bit values, 0 when identical.
ptrdiff_t StringDifference(const char* A, const char* B);
// As StringsAreEqual, with ASCII letters compared without regard to case.
bool StringsAreEqualLowercase(const char* A, const char* B);
// Copies Source with its terminator; returns the bytes written, terminator included.
// Neither pointer may be null.
int32_t CopyString(const char* Source, char* Dest);
// Copies at most DestSize - 1 characters and terminates; warns (type 2, origin 12) when
// characters of Source were left out. Dest is not null and DestSize is at least 1.
void CopyStringMaximum(char* Dest, int32_t DestSize, const char* Source);
// A copy from the AllocateCallback, freed with the DeallocateCallback; null for null.
char* CloneString(const char* String);
// The decimal number at the start of String: optional sign, digits, and with AllowFraction
// one "." and more digits (".5" is 0.5). 0 when no digit is read (and for null); a sign
// alone gives a zero of that sign.
double ParseReal(const char* String, bool AllowFraction);
// ParseReal without fraction, rounded to the nearest integer; saturates at the int32 limits.
int32_t ParseInteger(const char* String);
bool IsDigit(char Character);
int32_t DigitValue(char Character); // 0 for anything but a digit
char ToLower(char Character);       // ASCII letters only

} // namespace zarvel
