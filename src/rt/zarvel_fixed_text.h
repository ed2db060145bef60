#pragma once

// A double printed as the C library's "%.Nf" prints it: the exact decimal value rounded to
// Precision fraction digits, ties to even; "-" for a negative value (negative zero
// included); "inf", "-inf", "nan" and "-nan" for what is no number. Computed here with
// integer arithmetic only, so every platform prints the same digits.

#include <cstdint>

namespace zarvel
{

// Longest text for a precision of up to MaximumFixedPrecision: a sign, 309 whole digits, the
// point, the fraction digits and the terminating NUL.
constexpr uint32_t MaximumFixedPrecision = 17;
constexpr uint32_t FixedTextSize = 1 + 309 + 1 + MaximumFixedPrecision + 1;

// Writes the text and its terminating NUL into Text (FixedTextSize bytes); returns its
// length. A Precision above MaximumFixedPrecision is taken as MaximumFixedPrecision.
uint32_t FormatFixed(double Value, uint32_t Precision, char (&Text)[FixedTextSize]);

} // namespace zarvel
