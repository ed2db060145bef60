#pragma once

// The system's text for a platform error code, as the platform layer quotes it in its
// reports: strerror's on POSIX, FormatMessage's on Windows (without its closing line break).

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstring>
#endif

namespace zvntest
{

inline std::string SystemErrorText(int32_t Code)
{
#if defined(_WIN32)
    char Text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(Code), 0, Text,
                   sizeof(Text), nullptr);
    std::string Trimmed = Text;
    while (!Trimmed.empty() && (Trimmed.back() == '\n' || Trimmed.back() == '\r' || Trimmed.back() == ' '))
    {
        Trimmed.pop_back();
    }
    return Trimmed;
#else
    return std::strerror(Code);
#endif
}

} // namespace zvntest
