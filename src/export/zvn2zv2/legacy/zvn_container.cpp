/*
 * Reads the fixed-layout directory records of a container and finds where the container begins
 * inside a larger run of bytes. FindZVNMarker pulls the bytes through a caller's read function,
 * one block at a time, and reports the offset of the marker's first byte. The decoders turn
 * little-endian bytes into structs and check neither length nor content, so the caller must supply
 * enough bytes. GetFrameDirectoryExtent then derives a frame directory's size from two
 * neighbouring entries.
 */
#include "export/zvn2zv2/legacy/zvn_container.h"

#include "rt/zarvel_bytes.h"

#include <cstring>
#include <memory>

namespace zvn2zv2
{

using zarvel::ReadReal32LE;
using zarvel::ReadUInt32LE;

const uint8_t ZVNMarker[ZVNMarkerSize] = {
    0x2A, 0x30, 0x39, 0x04, 0x18, 0x46, 0x6C, 0x66, 0x8D, 0x6D, 0x26, 0x23, 0x9A, 0x52, 0xC1, 0x7A,
    0x70, 0x10, 0xE0, 0x44, 0x84, 0x23, 0x26, 0x32, 0x25, 0x3C, 0x0A, 0x64, 0xF7, 0x26, 0x61, 0x1F,
    0x25, 0x3C, 0x0A, 0x64, 0xF7, 0x26, 0x61, 0x1F, 0x44, 0x68, 0x2A, 0x3B, 0xA8, 0x78, 0xE4, 0x61,
    0x58, 0x58, 0x71, 0x5F, 0x08, 0x39, 0xAC, 0x1D, 0x7A, 0x3D, 0x21, 0x7F, 0x60, 0x4A, 0xF6, 0x37,
};

// Consumes 32 bytes: five 32-bit fields, then three reserved ones at offsets 20, 24 and 28.
// Reading by explicit offset keeps the result independent of struct padding and host byte order.
FileDirectoryHeader DecodeFileDirectoryHeader(const uint8_t* Bytes)
{
    FileDirectoryHeader Header;
    Header.MagicValue = ReadUInt32LE(Bytes + 0);
    Header.NumberOfEntries = ReadUInt32LE(Bytes + 4);
    Header.FrameDirectoryCRC = ReadUInt32LE(Bytes + 8);
    Header.TotalNumberOfBytesHigh = ReadUInt32LE(Bytes + 12);
    Header.TotalNumberOfBytesLow = ReadUInt32LE(Bytes + 16);
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        Header.Reserved[Index] = ReadUInt32LE(Bytes + 20 + 4 * Index);
    }
    return Header;
}

// Consumes 20 bytes. The braces fill members by position, so the struct's member order must match
// these offsets.
FileDirectoryEntry DecodeFileDirectoryEntry(const uint8_t* Bytes)
{
    return {ReadUInt32LE(Bytes + 0), ReadUInt32LE(Bytes + 4), ReadUInt32LE(Bytes + 8), ReadUInt32LE(Bytes + 12),
            ReadReal32LE(Bytes + 16)};
}

FrameDirectoryEntry DecodeFrameDirectoryEntry(const uint8_t* Bytes)
{
    return {ReadUInt32LE(Bytes + 0), ReadUInt32LE(Bytes + 4), ReadUInt32LE(Bytes + 8)};
}

// Only the current block is held. A marker that straddles two blocks is still found, because
// MatchIndex carries the progress across the read and matched bytes are never revisited.
bool FindZVNMarker(ReadBlockFunction ReadBlock, void* Context, uint32_t* FileBase, uint32_t* PartialLength,
                   uint32_t* PartialStart)
{
    constexpr uint32_t BlockSize = 64 * 1024;
    const std::unique_ptr<uint8_t[]> Block(new uint8_t[BlockSize]);
    uint64_t BlockStart = 0;
    uint32_t BlockLength = 0;
    bool BlockWasShort = false; // the last block read ended at the end of the bytes

    uint64_t Position = 0;
    uint32_t MatchIndex = 0;
    // The bytes ended: say whether they ended inside a match.
    const auto Fail = [&]() {
        // If the bytes end at position 105 with 5 marker bytes matched, this reports length 5 and
        // start 100. With no match under way both are 0.
        if (PartialLength != nullptr)
        {
            *PartialLength = MatchIndex;
        }
        if (PartialStart != nullptr)
        {
            *PartialStart = MatchIndex != 0 ? static_cast<uint32_t>(Position - MatchIndex) : 0;
        }
        return false;
    };
    for (;;)
    {
        if (Position < BlockStart || Position >= BlockStart + BlockLength)
        {
            // A short block marks the end, so a position past it, perhaps reached by a stride
            // jump, fails without another read.
            if (BlockWasShort && Position >= BlockStart + BlockLength)
            {
                return Fail();
            }
            if (Position > UINT32_MAX)
            {
                return Fail();
            }
            // Offsets handed to ReadBlock are 32-bit, so the request is cut at the 4 GiB boundary:
            // at position 0xFFFFFFF0, Room is 16.
            const uint64_t Room = uint64_t(UINT32_MAX) + 1 - Position;
            const uint32_t Wanted = Room < BlockSize ? static_cast<uint32_t>(Room) : BlockSize;
            BlockStart = Position;
            BlockLength = ReadBlock(Context, static_cast<uint32_t>(Position), Wanted, Block.get());
            BlockWasShort = BlockLength < Wanted;
            if (BlockLength == 0)
            {
                return Fail();
            }
        }
        if (MatchIndex == 0)
        {
            // The marker holds no zero byte, so every zero byte is a mismatch that moves on
            // by one: a run of them is skipped at once, a word at a time.
            uint32_t Offset = static_cast<uint32_t>(Position - BlockStart);
            uint64_t Word = 0;
            // The length test comes first so that the 8-byte copy stays inside the block; memcpy
            // avoids an unaligned load. The byte loop finishes the tail or the last partly zero
            // word.
            while (Offset + 8 <= BlockLength && (std::memcpy(&Word, &Block[Offset], 8), Word == 0))
            {
                Offset += 8;
            }
            while (Offset < BlockLength && Block[Offset] == 0)
            {
                ++Offset;
            }
            Position = BlockStart + Offset;
            if (Offset == BlockLength)
            {
                // The zero run reached the block's end, so the next pass must load another block
                // before a byte can be read.
                continue;
            }
        }
        const uint8_t Byte = Block[Position - BlockStart];
        ++Position;
        if (Byte == ZVNMarker[MatchIndex])
        {
            if (++MatchIndex == ZVNMarkerSize)
            {
                *FileBase = static_cast<uint32_t>(Position - ZVNMarkerSize);
                return true;
            }
        }
        else
        {
            MatchIndex = 0;
            if (Byte != 0)
            {
                // A nonzero mismatch abandons the rest of the stride, while a zero one resumes at
                // the next byte. Position has already moved past the byte, and the result is
                // strictly greater than it.
                Position = (Position / MarkerSearchStride + 1) * MarkerSearchStride;
            }
        }
    }
}

bool GetFrameDirectoryExtent(const FileDirectoryEntry* Entries, uint32_t EntryCount, uint32_t Index,
                             uint32_t* Location, uint32_t* Size)
{
    // The last entry only marks where the previous one ends: with 3 entries, indices 0 and 1
    // succeed and 2 fails. Adding in 64 bits stops index 0xFFFFFFFF from wrapping to 0.
    if (Index + uint64_t(1) >= EntryCount)
    {
        return false;
    }
    const uint32_t Start = Entries[Index].FileRelativeLocationLow;
    const uint32_t End = Entries[Index + 1].FileRelativeLocationLow;
    // Descending locations would wrap the unsigned subtraction into a huge size. Equal ones pass,
    // giving size 0. On failure the outputs are left unwritten.
    if (End < Start)
    {
        return false;
    }
    *Location = Start;
    *Size = End - Start;
    return true;
}

} // namespace zvn2zv2
