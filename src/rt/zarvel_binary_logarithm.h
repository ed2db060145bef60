#pragma once

// The base-2 logarithm of a float, rounded to float, computed here with IEEE additions,
// multiplications and divisions only (no C library call), so that every platform gets the
// same bits: the C libraries' log2f differ in their last bit for some inputs. Within a
// unit in the last place of the exact value; exact for powers of two. 0 gives -inf,
// infinity gives infinity, a negative number or a NaN gives a NaN.

namespace zarvel
{

float BinaryLogarithm(float Value);

} // namespace zarvel
