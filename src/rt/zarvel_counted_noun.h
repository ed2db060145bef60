#pragma once

// The noun that follows a count in a message: "1 byte", "0 bytes", "2 bytes".

#include <cstdint>

namespace zarvel
{

constexpr const char* CountedNoun(uint64_t Count, const char* One, const char* Many)
{
    return Count == 1 ? One : Many;
}

constexpr const char* ByteNoun(uint64_t Count)
{
    return CountedNoun(Count, "byte", "bytes");
}

} // namespace zarvel
