#pragma once

// Little-endian access to byte buffers. Files on disk are little-endian whatever the host;
// these helpers are the only way bytes from outside become integers and floats.

#include <bit>
#include <cstdint>
#include <cstring>

namespace zarvel
{

inline uint16_t ReadUInt16LE(const uint8_t* Bytes)
{
    return static_cast<uint16_t>(Bytes[0] | (Bytes[1] << 8));
}

inline uint32_t ReadUInt32LE(const uint8_t* Bytes)
{
    return static_cast<uint32_t>(Bytes[0]) | (static_cast<uint32_t>(Bytes[1]) << 8) |
           (static_cast<uint32_t>(Bytes[2]) << 16) | (static_cast<uint32_t>(Bytes[3]) << 24);
}

inline int32_t ReadInt32LE(const uint8_t* Bytes)
{
    return static_cast<int32_t>(ReadUInt32LE(Bytes));
}

inline float ReadReal32LE(const uint8_t* Bytes)
{
    return std::bit_cast<float>(ReadUInt32LE(Bytes));
}

inline void WriteUInt16LE(uint8_t* Bytes, uint16_t Value)
{
    Bytes[0] = static_cast<uint8_t>(Value);
    Bytes[1] = static_cast<uint8_t>(Value >> 8);
}

inline void WriteUInt32LE(uint8_t* Bytes, uint32_t Value)
{
    Bytes[0] = static_cast<uint8_t>(Value);
    Bytes[1] = static_cast<uint8_t>(Value >> 8);
    Bytes[2] = static_cast<uint8_t>(Value >> 16);
    Bytes[3] = static_cast<uint8_t>(Value >> 24);
}

inline void WriteReal32LE(uint8_t* Bytes, float Value)
{
    WriteUInt32LE(Bytes, std::bit_cast<uint32_t>(Value));
}

} // namespace zarvel
