#pragma once

// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// complement), table-driven. Used by the file writer's running CRC and by ZV2 readers.

#include <cstddef>
#include <cstdint>

namespace zarvel
{

// The running value a CRC starts from; the finished CRC is the complement of the running value.
constexpr uint32_t CRC32InitialValue = 0xFFFFFFFFu;

// Folds Count bytes into a running (not complemented) value and returns the new running
// value. Splitting the bytes over several calls gives the same result as one call.
uint32_t UpdateCRC32(uint32_t Running, const void* Data, size_t Count);

// The complete CRC-32 of Count bytes: ~UpdateCRC32(CRC32InitialValue, Data, Count).
// The CRC of no bytes is 0.
uint32_t ComputeCRC32(const void* Data, size_t Count);

} // namespace zarvel
