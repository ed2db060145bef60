#pragma once

// The system's own bounded formatted printing. It understands a fixed set of directives
// (below) and never applies widths; it writes at most BufferSize - 1 characters and, when
// BufferSize is not 0, always terminates the text.
//
//   %d %i  32-bit signed       %u %x %X %o  32-bit unsigned      %c  32-bit, low byte
//   %s     text (null prints nothing)      %l  32-bit count, then text: at most count chars
//   %f     double, "(infinity)", "(qnan)", "(snan)"             %n  stores chars written
//   %C %E %G %S %e %g  print nothing and take no argument; any other character prints itself.
// Flags " #+-0" and widths are skipped, "*" takes one argument and ignores it, ".digits" sets
// the precision of %f (default 6).

#include "rt/zarvel_printf_format.h"

#include <cstdarg>
#include <cstdint>

namespace zarvel
{

uint32_t FormatText(uint32_t BufferSize, char* Buffer, const char* Format, ...)
    ZARVEL_PRINTF_FORMAT(3, 4);
uint32_t FormatTextV(uint32_t BufferSize, char* Buffer, const char* Format, va_list Arguments);

} // namespace zarvel
