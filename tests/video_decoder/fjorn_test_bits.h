#pragma once

// A tiny bit packer for hand-made Fjorn bitstreams and containers: fields least significant bit first, words
// little-endian, codewords written as the strings of bits in the order they are read. It
// knows nothing of the format beyond that, so a test spells every field it writes.

#include "rt/zarvel_bytes.h"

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

// Containers assembled byte by byte.
inline void Put32(std::vector<uint8_t>& Bytes, uint32_t Value)
{
    const size_t At = Bytes.size();
    Bytes.resize(At + 4);
    zarvel::WriteUInt32LE(Bytes.data() + At, Value);
}

inline void Append(std::vector<uint8_t>& Bytes, const std::vector<uint8_t>& More)
{
    Bytes.insert(Bytes.end(), More.begin(), More.end());
}

struct container_spec
{
    char Version = 'i';
    uint32_t Width = 8;
    uint32_t Height = 8;
    uint32_t VideoFlags = 0;
    uint32_t Tracks = 0;
    std::vector<std::vector<uint8_t>> Frames; // each frame's bytes (audio packets included)
    std::vector<bool> KeyFrames;              // default: all key frames
};

// The 44-byte header, the three track tables, the index of Frames + 1 entries and the frames.
inline std::vector<uint8_t> MakeContainer(const container_spec& Spec)
{
    std::vector<uint8_t> Bytes = {'F', 'J', 'O', static_cast<uint8_t>(Spec.Version)};
    const uint32_t Frames = static_cast<uint32_t>(Spec.Frames.size());
    const uint32_t IndexAt = 44 + 12 * Spec.Tracks;
    uint32_t Size = IndexAt + 4 * (Frames + 1);
    for (const auto& Frame : Spec.Frames)
    {
        Size += static_cast<uint32_t>(Frame.size());
    }
    Put32(Bytes, Size - 8);
    Put32(Bytes, Frames);
    Put32(Bytes, 0);
    Put32(Bytes, Frames);
    Put32(Bytes, Spec.Width);
    Put32(Bytes, Spec.Height);
    Put32(Bytes, 30);
    Put32(Bytes, 1);
    Put32(Bytes, Spec.VideoFlags);
    Put32(Bytes, Spec.Tracks);
    for (uint32_t I = 0; I < 3 * Spec.Tracks; ++I)
    {
        Put32(Bytes, 0);
    }
    uint32_t Offset = IndexAt + 4 * (Frames + 1);
    for (uint32_t I = 0; I < Frames; ++I)
    {
        const bool Key = Spec.KeyFrames.empty() || Spec.KeyFrames[I];
        Put32(Bytes, Offset | (Key ? 1u : 0u));
        Offset += static_cast<uint32_t>(Spec.Frames[I].size());
    }
    Put32(Bytes, Offset);
    for (const auto& Frame : Spec.Frames)
    {
        Append(Bytes, Frame);
    }
    return Bytes;
}

// A plane whose every block is a Fill of Colour: one BlockTypes segment filled with 6 for all
// Blocks blocks and one Colors value, the other bundles ended. Count widths are
// bitlength(511 + (W / 8) x per block): 10 bits for coded widths 8 to 24 except SubBlockTypes
// at width 8 (511: 9 bits).
inline std::vector<uint8_t> FillPlane(uint32_t Blocks, uint8_t Colour, uint32_t CodedWidth = 8)
{
    bit_packer Bits;
    IdentitySelections(Bits);
    Bits.Put(Blocks, 10).Put(1, 1).Put(6, 4);
    Bits.Put(0, CodedWidth < 16 ? 9 : 10);
    Bits.Put(Blocks, 10).Put(1, 1).Put(Colour >> 4, 4).Put(Colour & 15, 4);
    for (int I = 0; I < 6; ++I)
    {
        Bits.Put(0, 10);
    }
    return Bits.Words();
}

// The video part of an 8 x 8 frame (one block per plane) of version 'i' or older.
inline std::vector<uint8_t> VideoPart(bool SizePrefix, uint8_t Y, uint8_t First, uint8_t Second)
{
    std::vector<uint8_t> Bytes;
    const std::vector<uint8_t> Luma = FillPlane(1, Y);
    if (SizePrefix)
    {
        Put32(Bytes, static_cast<uint32_t>(Luma.size()) + 4);
    }
    Append(Bytes, Luma);
    Append(Bytes, FillPlane(1, First));
    Append(Bytes, FillPlane(1, Second));
    return Bytes;
}

} // namespace fjorn_test
