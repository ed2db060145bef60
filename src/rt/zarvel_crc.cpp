// Table-driven CRC-32 over the reflected polynomial 0xEDB88320.

#include "rt/zarvel_crc.h"

#include <array>

namespace zarvel
{

namespace
{

constexpr uint32_t ReflectedPolynomial = 0xEDB88320u;

// Entry i is the running-value change caused by the byte i entering the low end: eight
// shifts of i, each dropping a bit and folding in the polynomial when that bit was set.
constexpr std::array<uint32_t, 256> MakeCRC32Table()
{
    std::array<uint32_t, 256> Table{};
    for (uint32_t Index = 0; Index < 256; ++Index)
    {
        uint32_t Value = Index;
        for (int Bit = 0; Bit < 8; ++Bit)
        {
            Value = (Value & 1u) != 0 ? (Value >> 1) ^ ReflectedPolynomial : Value >> 1;
        }
        Table[Index] = Value;
    }
    return Table;
}

constexpr std::array<uint32_t, 256> CRC32Table = MakeCRC32Table();

static_assert(CRC32Table[1] == 0x77073096u && CRC32Table[128] == 0xEDB88320u && CRC32Table[255] == 0x2D02EF8Du,
              "CRC-32 table does not match the reflected polynomial");

} // namespace

uint32_t UpdateCRC32(uint32_t Running, const void* Data, size_t Count)
{
    const uint8_t* Bytes = static_cast<const uint8_t*>(Data);
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Running = CRC32Table[(Running ^ Bytes[Index]) & 0xFFu] ^ (Running >> 8);
    }
    return Running;
}

uint32_t ComputeCRC32(const void* Data, size_t Count)
{
    return ~UpdateCRC32(CRC32InitialValue, Data, Count);
}

} // namespace zarvel
