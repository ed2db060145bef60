#pragma once

// Writes ZVN files for tests: the marker anywhere in the file, the file directory, and frame
// directories with entry trees of any shape, arbitrary magic values and payloads. Damaged
// files are made by overriding single fields or by patching the written bytes.

#include "export/zvn2zv2/legacy/zvn_magic_values.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvntest
{

using Bytes = std::vector<uint8_t>;

// One object of a frame directory: its data and the objects below it.
struct FrameEntry
{
    uint32_t MagicValue = 0;
    Bytes Data = {};
    std::vector<FrameEntry> Children = {};
};

struct FrameDirectory
{
    uint32_t MagicValue = zvn2zv2::StandardFrameDirectoryMagicValue; // in the file directory
    uint32_t CRC = 0;
    float ReadByTimeStamp = 0.0f;
    uint32_t Reserved[3] = {0, 0, 0};
    std::vector<FrameEntry> Entries = {}; // top level, written in pre-order
    uint32_t EndMagicValue = zvn2zv2::NullTerminatorMagicValue; // of the entry that ends the data

    std::optional<uint32_t> NumberOfEntries = {}; // overrides the count in the header
    std::optional<Bytes> RawBytes = {};           // replaces the whole encoded frame directory

    FrameEntry& Add(uint32_t Magic, Bytes Data = {});
};

struct ZVNFileSpec
{
    Bytes Prefix = {}; // bytes before the marker (FileBase is their count)
    uint32_t MagicValue = zvn2zv2::FileDirectoryMagicValue;
    uint32_t FrameDirectoryCRC = 0;
    uint32_t TotalNumberOfBytesHigh = 0;
    uint32_t TotalNumberOfBytesLow = 0;
    uint32_t Reserved[3] = {0, 0, 0};
    std::vector<FrameDirectory> FrameDirectories = {};
    uint32_t EndMagicValue = zvn2zv2::NullTerminatorMagicValue; // of the file directory's last entry
    std::optional<uint32_t> NumberOfEntries = {}; // overrides the file directory's count
    uint32_t LocationHigh = 0;                    // written into every entry's high half
    Bytes Suffix = {};                            // bytes after the last frame directory

    FrameDirectory& AddFrameDirectory(uint32_t Magic = zvn2zv2::StandardFrameDirectoryMagicValue);
};

// Helpers for prefixes: junk bytes that keep the marker search moving as the test wants.
Bytes ZeroBytes(size_t Count);
Bytes NonZeroBytes(size_t Count, uint8_t Value = 0x55);
Bytes Concat(std::initializer_list<Bytes> Parts);
Bytes UInt32Bytes(std::initializer_list<uint32_t> Words);
// Appends one little-endian word.
void PutUInt32(Bytes& Out, uint32_t Value);
void PutReal32(Bytes& Out, float Value);

// The frame directory's bytes: header, entries in pre-order plus the end entry, then data.
Bytes EncodeFrameDirectory(const FrameDirectory& Directory);

// The whole file.
Bytes WriteZVN(const ZVNFileSpec& Spec);

// Byte offsets in a file written by WriteZVN, for patching.
uint32_t FileBaseOf(const ZVNFileSpec& Spec);
uint32_t FrameDirectoryOffset(const ZVNFileSpec& Spec, size_t Index); // absolute, in the file

void WriteFileBytes(const std::string& Path, const Bytes& Data);
Bytes ReadFileBytes(const std::string& Path);

} // namespace zvntest
