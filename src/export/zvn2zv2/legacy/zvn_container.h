#pragma once

// Byte layout of the ZVN container, shared by the dump reader and the converter's reader.
//
//   FileBase        64-byte marker (anywhere in the file, see FindZVNMarker)
//   FileBase + 64   file directory header, 32 bytes
//   FileBase + 96   NumberOfEntries file directory entries, 20 bytes each
//
// Frame directory i runs from entry i's location to entry i + 1's (low halves, relative to
// FileBase); the last entry only marks the end. A frame directory is a 16-byte header, then
// 12-byte entries forming a pre-order tree, then the object data the entries point at.
// All integers and floats are little-endian.

#include <cstdint>

namespace zvn2zv2
{

constexpr uint32_t ZVNMarkerSize = 64;
extern const uint8_t ZVNMarker[ZVNMarkerSize];

constexpr uint32_t FileDirectoryHeaderSize = 32;
constexpr uint32_t FileDirectoryEntrySize = 20;
constexpr uint32_t FrameDirectoryHeaderSize = 16;
constexpr uint32_t FrameDirectoryEntrySize = 12;

// The marker search jumps to the next multiple of this after a non-zero mismatching byte.
constexpr uint32_t MarkerSearchStride = 512;

struct FileDirectoryHeader
{
    uint32_t MagicValue; // must be FileDirectoryMagicValue
    uint32_t NumberOfEntries;
    uint32_t FrameDirectoryCRC;
    uint32_t TotalNumberOfBytesHigh;
    uint32_t TotalNumberOfBytesLow;
    uint32_t Reserved[3];
};

struct FileDirectoryEntry
{
    uint32_t MagicValue;
    uint32_t FileRelativeLocationHigh; // ignored by every reader
    uint32_t FileRelativeLocationLow;
    uint32_t CRC;
    float ReadByTimeStamp;
};

struct FrameDirectoryEntry
{
    uint32_t MagicValue;
    uint32_t Offset; // relative to the first byte of the frame directory
    uint32_t DescendantCount;
};

FileDirectoryHeader DecodeFileDirectoryHeader(const uint8_t* Bytes);
FileDirectoryEntry DecodeFileDirectoryEntry(const uint8_t* Bytes);
FrameDirectoryEntry DecodeFrameDirectoryEntry(const uint8_t* Bytes);

// Reads up to Count bytes at Position (relative to where the search starts); returns how many
// arrived.
using ReadBlockFunction = uint32_t (*)(void* Context, uint32_t Position, uint32_t Count, uint8_t* Buffer);

// The marker search, byte by byte as the format defines it: a matching byte advances the
// match; a mismatching zero byte moves on by one; a mismatching non-zero byte moves on to the
// next multiple of 512 after the position that follows it. The bytes are fetched in large
// blocks, which gives the same result with one read per block. Returns false when the end of
// the bytes (or of 32-bit positions) comes first; then, when PartialLength is given, it is the
// number of marker bytes the bytes ended in (0 when they did not end inside a match) and
// PartialStart the position where that match began.
bool FindZVNMarker(ReadBlockFunction ReadBlock, void* Context, uint32_t* FileBase, uint32_t* PartialLength = nullptr,
                   uint32_t* PartialStart = nullptr);

// The size of frame directory Index (below EntryCount - 1) from the locations of its entry and
// the next; false when the next location lies before this one.
bool GetFrameDirectoryExtent(const FileDirectoryEntry* Entries, uint32_t EntryCount, uint32_t Index,
                             uint32_t* Location, uint32_t* Size);

// Number of frame directories: NumberOfEntries - 1, or 0 when NumberOfEntries is 0.
inline uint32_t GetFrameDirectoryCountFor(uint32_t NumberOfEntries)
{
    return NumberOfEntries == 0 ? 0 : NumberOfEntries - 1;
}

} // namespace zvn2zv2
