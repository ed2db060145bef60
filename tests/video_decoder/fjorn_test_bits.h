#pragma once

// A tiny bit packer for hand-made Fjorn bitstreams: fields least significant bit first, words
// little-endian, codewords written as the strings of bits in the order they are read. It
// knows nothing of the format beyond that, so a test spells every field it writes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace fjorn_test
{

struct bit_packer
{
    std::vector<uint8_t> Bytes;
    uint64_t Count = 0;

    // Value's low Width bits, least significant first.
    bit_packer& Put(uint32_t Value, uint32_t Width)
    {
        for (uint32_t I = 0; I < Width; ++I)
        {
            Bit((Value >> I) & 1);
        }
        return *this;
    }
    // Bits in reading order, e.g. "11000".
    bit_packer& Code(std::string_view Bits)
    {
        for (char C : Bits)
        {
            Bit(C == '1' ? 1 : 0);
        }
        return *this;
    }
    bit_packer& Bit(uint32_t Value)
    {
        if (Count % 8 == 0)
        {
            Bytes.push_back(0);
        }
        Bytes.back() |= static_cast<uint8_t>((Value & 1) << (Count % 8));
        ++Count;
        return *this;
    }
    // The bytes padded to whole 32-bit words.
    std::vector<uint8_t> Words() const
    {
        std::vector<uint8_t> Result = Bytes;
        while (Result.size() % 4 != 0)
        {
            Result.push_back(0);
        }
        return Result;
    }
};

// A plane's 23 code table selections, all "table 0, identity" (4 zero bits each), so every
// symbol is four plain bits.
inline void IdentitySelections(bit_packer& Bits)
{
    for (int I = 0; I < 23; ++I)
    {
        Bits.Put(0, 4);
    }
}

} // namespace fjorn_test
