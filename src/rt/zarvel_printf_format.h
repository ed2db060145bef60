#pragma once

// Argument checking for printf-style functions. mingw-w64's compiler reads "printf" as the
// Microsoft runtime's directives (no %zu, %lld, ...); the texts here go through C99
// formatting (the C++ runtime's own stdio there, or FormatText), which "gnu_printf" names.
#if defined(__MINGW32__)
#define ZARVEL_PRINTF_FORMAT(FormatIndex, FirstArgument) \
    __attribute__((format(gnu_printf, FormatIndex, FirstArgument)))
#else
#define ZARVEL_PRINTF_FORMAT(FormatIndex, FirstArgument) __attribute__((format(printf, FormatIndex, FirstArgument)))
#endif
