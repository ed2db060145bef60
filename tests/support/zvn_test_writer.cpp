/*
 * Encodes a ZVNFileSpec into the bytes of a ZVN file and moves byte buffers to and from disk.
 * WriteZVN encodes the frame directories first, because the file directory ahead of them holds
 * locations that follow from their encoded sizes. Within a frame directory, Flatten turns the
 * entry tree into one pre-order list that serves both the entry table and the data behind it. An
 * overridden count changes only the number written; offsets still follow from the real contents.
 */
#include "zvn_test_writer.h"

#include "export/zvn2zv2/legacy/zvn_container.h"
#include "rt/zarvel_bytes.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zvntest
{

void PutUInt32(Bytes& Out, uint32_t Value)
{
    uint8_t Word[4];
    zarvel::WriteUInt32LE(Word, Value);
    Out.insert(Out.end(), Word, Word + 4);
}

void PutReal32(Bytes& Out, float Value)
{
    uint8_t Word[4];
    zarvel::WriteReal32LE(Word, Value);
    Out.insert(Out.end(), Word, Word + 4);
}

namespace
{

// Entry points into the caller's tree, so a flat list is valid only while that tree stays
// unchanged.
struct FlatEntry
{
    const FrameEntry* Entry;
    uint32_t DescendantCount;
};

// Appends Entry and everything below it in pre-order and returns how many entries are below it. An
// entry with two children, one of which has a child of its own, gets 3.
uint32_t Flatten(const FrameEntry& Entry, std::vector<FlatEntry>& Out)
{
    // An index rather than a reference, because the recursive calls grow Out and may move its
    // elements.
    const size_t Slot = Out.size();
    Out.push_back({&Entry, 0});
    uint32_t Descendants = 0;
    for (const FrameEntry& Child : Entry.Children)
    {
        Descendants += 1 + Flatten(Child, Out);
    }
    Out[Slot].DescendantCount = Descendants;
    return Descendants;
}

std::vector<Bytes> EncodeAll(const ZVNFileSpec& Spec)
{
    std::vector<Bytes> Encoded;
    for (const FrameDirectory& Directory : Spec.FrameDirectories)
    {
        Encoded.push_back(EncodeFrameDirectory(Directory));
    }
    return Encoded;
}

uint32_t DirectoryEntryCount(const ZVNFileSpec& Spec)
{
    return static_cast<uint32_t>(Spec.FrameDirectories.size() + 1);
}

} // namespace

// The returned reference lasts until the next Add, which may reallocate Entries.
FrameEntry& FrameDirectory::Add(uint32_t Magic, Bytes Data)
{
    Entries.push_back({Magic, std::move(Data), {}});
    return Entries.back();
}

FrameDirectory& ZVNFileSpec::AddFrameDirectory(uint32_t Magic)
{
    FrameDirectories.emplace_back();
    FrameDirectories.back().MagicValue = Magic;
    return FrameDirectories.back();
}

Bytes ZeroBytes(size_t Count)
{
    return Bytes(Count, 0);
}

Bytes NonZeroBytes(size_t Count, uint8_t Value)
{
    return Bytes(Count, Value);
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes Out;
    for (const Bytes& Part : Parts)
    {
        Out.insert(Out.end(), Part.begin(), Part.end());
    }
    return Out;
}

Bytes UInt32Bytes(std::initializer_list<uint32_t> Words)
{
    Bytes Out;
    for (uint32_t Word : Words)
    {
        PutUInt32(Out, Word);
    }
    return Out;
}

Bytes EncodeFrameDirectory(const FrameDirectory& Directory)
{
    // Raw bytes win over everything else, so Entries, Reserved and the count override have no
    // effect on the result.
    if (Directory.RawBytes)
    {
        return *Directory.RawBytes;
    }
    std::vector<FlatEntry> Flat;
    for (const FrameEntry& Entry : Directory.Entries)
    {
        Flatten(Entry, Flat);
    }
    const uint32_t EntryCount = static_cast<uint32_t>(Flat.size() + 1);
    Bytes Out;
    PutUInt32(Out, Directory.NumberOfEntries.value_or(EntryCount));
    for (uint32_t Word : Directory.Reserved)
    {
        PutUInt32(Out, Word);
    }
    // Data begins right after the table, end entry included. Blocks of 4, 0 and 8 bytes starting
    // at S get the offsets S, S+4 and S+4, and the end entry gets S+12.
    uint32_t Offset = zvn2zv2::FrameDirectoryHeaderSize + EntryCount * zvn2zv2::FrameDirectoryEntrySize;
    for (const FlatEntry& Entry : Flat)
    {
        PutUInt32(Out, Entry.Entry->MagicValue);
        PutUInt32(Out, Offset);
        PutUInt32(Out, Entry.DescendantCount);
        Offset += static_cast<uint32_t>(Entry.Entry->Data.size());
    }
    PutUInt32(Out, Directory.EndMagicValue);
    PutUInt32(Out, Offset);
    PutUInt32(Out, 0);
    for (const FlatEntry& Entry : Flat)
    {
        Out.insert(Out.end(), Entry.Entry->Data.begin(), Entry.Entry->Data.end());
    }
    return Out;
}

uint32_t FileBaseOf(const ZVNFileSpec& Spec)
{
    return static_cast<uint32_t>(Spec.Prefix.size());
}

// Unlike the locations in the file directory, this counts the prefix. An Index equal to the number
// of frame directories gives the start of the suffix; a larger one throws from at().
uint32_t FrameDirectoryOffset(const ZVNFileSpec& Spec, size_t Index)
{
    uint32_t Offset = FileBaseOf(Spec) + zvn2zv2::ZVNMarkerSize + zvn2zv2::FileDirectoryHeaderSize +
                      DirectoryEntryCount(Spec) * zvn2zv2::FileDirectoryEntrySize;
    const std::vector<Bytes> Encoded = EncodeAll(Spec);
    for (size_t Before = 0; Before < Index; ++Before)
    {
        Offset += static_cast<uint32_t>(Encoded.at(Before).size());
    }
    return Offset;
}

Bytes WriteZVN(const ZVNFileSpec& Spec)
{
    const std::vector<Bytes> Encoded = EncodeAll(Spec);
    const uint32_t EntryCount = DirectoryEntryCount(Spec);

    Bytes Out = Spec.Prefix;
    Out.insert(Out.end(), zvn2zv2::ZVNMarker, zvn2zv2::ZVNMarker + zvn2zv2::ZVNMarkerSize);
    PutUInt32(Out, Spec.MagicValue);
    PutUInt32(Out, Spec.NumberOfEntries.value_or(EntryCount));
    PutUInt32(Out, Spec.FrameDirectoryCRC);
    PutUInt32(Out, Spec.TotalNumberOfBytesHigh);
    PutUInt32(Out, Spec.TotalNumberOfBytesLow);
    for (uint32_t Word : Spec.Reserved)
    {
        PutUInt32(Out, Word);
    }

    // Locations are relative to FileBase.
    uint32_t Location = zvn2zv2::ZVNMarkerSize + zvn2zv2::FileDirectoryHeaderSize +
                        EntryCount * zvn2zv2::FileDirectoryEntrySize;
    // Must walk the directories in the order in which their bytes are appended below, or the
    // locations would point at the wrong ones.
    for (size_t Index = 0; Index < Spec.FrameDirectories.size(); ++Index)
    {
        const FrameDirectory& Directory = Spec.FrameDirectories[Index];
        PutUInt32(Out, Directory.MagicValue);
        PutUInt32(Out, Spec.LocationHigh);
        PutUInt32(Out, Location);
        PutUInt32(Out, Directory.CRC);
        PutReal32(Out, Directory.ReadByTimeStamp);
        Location += static_cast<uint32_t>(Encoded[Index].size());
    }
    // The end entry's location is where the last frame directory stops, before any suffix.
    PutUInt32(Out, Spec.EndMagicValue);
    PutUInt32(Out, Spec.LocationHigh);
    PutUInt32(Out, Location);
    PutUInt32(Out, 0);
    PutReal32(Out, 0.0f);

    for (const Bytes& Directory : Encoded)
    {
        Out.insert(Out.end(), Directory.begin(), Directory.end());
    }
    Out.insert(Out.end(), Spec.Suffix.begin(), Spec.Suffix.end());
    return Out;
}

void WriteFileBytes(const std::string& Path, const Bytes& Data)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!File)
    {
        throw std::runtime_error("cannot write " + Path);
    }
}

Bytes ReadFileBytes(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    if (!File)
    {
        throw std::runtime_error("cannot read " + Path);
    }
    // Stream buffer iterators take the raw bytes; formatted reading would skip whitespace.
    return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

} // namespace zvntest
