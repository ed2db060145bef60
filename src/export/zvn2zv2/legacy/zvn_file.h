#pragma once

// The converter's reader of the ZVN directory. It holds the file directory and one frame
// directory at a time (loading another replaces it); its storage is its own.
//
// Every accessor stays within the bytes that were read: a frame directory's entry count is
// the number of entries actually present, and an entry whose data lies outside the frame
// directory has no data (null, size 0).

#include "export/zvn2zv2/legacy/zvn_container.h"
#include "export/zvn2zv2/legacy/zvn_read_stream.h"
#include "rt/zarvel_context.h"

#include <cstdint>
#include <vector>

namespace zvn2zv2
{

// The entries and object data of one frame directory held in memory. Every accessor stays
// within the bytes it was given.
class FrameDirectoryView
{
  public:
    FrameDirectoryView() = default;
    FrameDirectoryView(const uint8_t* Bytes, uint32_t ByteCount) : Data(Bytes), Size(ByteCount) {}

    const uint8_t* GetData() const { return Data; }
    uint32_t GetSize() const { return Size; }
    // NumberOfEntries, cut to the entries present in the bytes.
    uint32_t GetEntryCount() const;
    // NumberOfEntries as the header states it (0 without a whole header).
    uint32_t GetStatedEntryCount() const;
    // Entry j, or an all-zero entry when j is not below GetEntryCount().
    FrameDirectoryEntry GetEntry(uint32_t Index) const;
    // The data of entry j: from its Offset to the next entry's. Null when the Offset lies
    // outside the frame directory.
    const uint8_t* GetObjectData(uint32_t Index) const;
    // Offset of entry j + 1 minus Offset of entry j; 0 when j + 1 is not below the entry
    // count or when the range is reversed or leaves the frame directory.
    uint32_t GetObjectSize(uint32_t Index) const;
    // False when entry j's data is damaged: its Offset lies outside the frame directory, or
    // (for every entry but the last present one) the next entry's Offset lies before it or
    // outside. The last entry has no end of its own and is only checked for its Offset.
    bool HasDataInside(uint32_t Index) const;

  private:
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;
};

class ZVNFile
{
  public:
    // Finds the marker, reads the header and the entry array, and sets the stream's base to
    // the marker. Loaded is set only when all of it was read.
    void Load(LegacyReadStream* Stream);
    bool IsLoaded() const { return Loaded; }
    const FileDirectoryHeader& GetHeader() const { return Header; }
    uint32_t GetFileBase() const { return FileBase; }

    uint32_t GetFrameDirectoryCount() const;
    // The entry at Index, or an all-zero entry when Index is not below the entry count.
    FileDirectoryEntry GetFileDirectoryEntry(uint32_t Index) const;

    // Reads frame directory Index into the buffer; the result is also kept in
    // FrameDirectoryRead.
    bool LoadFrameDirectory(uint32_t Index);
    bool IsFrameDirectoryRead() const { return FrameDirectoryRead; }

    const uint8_t* GetFrameDirectoryData() const { return FrameDirectory.data(); }
    uint32_t GetFrameDirectorySize() const { return static_cast<uint32_t>(FrameDirectory.size()); }
    FrameDirectoryView GetFrameDirectoryView() const { return {FrameDirectory.data(), GetFrameDirectorySize()}; }
    uint32_t GetFrameEntryCount() const { return GetFrameDirectoryView().GetEntryCount(); }
    FrameDirectoryEntry GetFrameEntry(uint32_t Index) const { return GetFrameDirectoryView().GetEntry(Index); }
    const uint8_t* GetObjectData(uint32_t Index) const { return GetFrameDirectoryView().GetObjectData(Index); }
    uint32_t GetObjectSize(uint32_t Index) const { return GetFrameDirectoryView().GetObjectSize(Index); }
    // Hands the bytes of the current frame directory to the caller (their address stays the
    // same) and leaves the buffer empty.
    zarvel::Vector<uint8_t> TakeFrameDirectory();

    void Destroy();

  private:
    bool Loaded = false;
    bool FrameDirectoryRead = false;
    LegacyReadStream* Stream = nullptr;
    uint32_t FileBase = 0; // file position of the marker; the stream's base once loaded
    FileDirectoryHeader Header = {};
    zarvel::Vector<FileDirectoryEntry> Entries;
    zarvel::Vector<uint8_t> FrameDirectory;
};

} // namespace zvn2zv2
