/*
 * Reads the ZVN file directory from a stream and then one frame directory at a time into a buffer,
 * and gives bounded access to the entries and object data in such a buffer. Load must succeed
 * first, because LoadFrameDirectory takes its extents from the entries and relies on the stream's
 * base lying at the marker. A FrameDirectoryView only points at bytes, so it lasts no longer than
 * the buffer it was made from. TakeFrameDirectory passes that buffer on to a caller who wants to
 * keep it.
 */
#include "export/zvn2zv2/legacy/zvn_file.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <string>

namespace zvn2zv2
{

namespace
{

// One past the last 32-bit position: a span may end here but not beyond.
constexpr uint64_t PositionLimit = uint64_t(UINT32_MAX) + 1;

uint32_t ReadFromStream(void* Context, uint32_t Position, uint32_t Count, uint8_t* Buffer)
{
    LegacyReadStream* Stream = static_cast<LegacyReadStream*>(Context);
    Stream->SetPosition(Position);
    return Stream->ReadAtMost(Count, Buffer);
}

// Reads Size bytes at Position (relative to the stream's base, which is Base) into Bytes.
// The last byte is read first, so a size taken from a damaged file cannot make a large
// allocation for bytes that are not there.
bool ReadSpan(LegacyReadStream* Stream, uint64_t Base, uint64_t Position, uint64_t Size, zarvel::Vector<uint8_t>* Bytes)
{
    Bytes->clear();
    // Base takes part only in this range check; the positions given to the stream below leave it
    // out, since the stream adds its base itself.
    if (Base + Position + Size > PositionLimit)
    {
        return false;
    }
    if (Size == 0)
    {
        return true;
    }
    uint8_t Last;
    Stream->SetPosition(static_cast<int64_t>(Position + Size - 1));
    if (!Stream->Read(1, &Last))
    {
        return false;
    }
    Bytes->resize(static_cast<size_t>(Size));
    Stream->SetPosition(static_cast<int64_t>(Position));
    if (!Stream->Read(static_cast<uint32_t>(Size), Bytes->data()))
    {
        Bytes->clear();
        return false;
    }
    return true;
}

} // namespace

void ZVNFile::Load(LegacyReadStream* NewStream)
{
    Loaded = false;
    Stream = NewStream;
    Header = {};
    Entries.clear();
    FileBase = 0;

    uint32_t PartialLength = 0;
    uint32_t PartialStart = 0;
    if (!FindZVNMarker(ReadFromStream, Stream, &FileBase, &PartialLength, &PartialStart))
    {
        // Bytes that end inside the marker are a ZVN file cut short; bytes without any start
        // of a marker are simply not a ZVN file.
        if (PartialLength != 0)
        {
            zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                              "%s(%d): The file ends %u %s into the ZVN marker at byte %u: it has no file "
                              "directory, so nothing was read.",
                              ZARVEL_HERE, PartialLength, zarvel::ByteNoun(PartialLength), PartialStart);
        }
        return;
    }
    zarvel::Vector<uint8_t> Bytes;
    // The base is moved to the marker only at the end of Load, so FileBase is added by hand here
    // and Base is 0.
    if (!ReadSpan(Stream, 0, uint64_t(FileBase) + ZVNMarkerSize, FileDirectoryHeaderSize, &Bytes))
    {
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                          "%s(%d): The file directory header at byte %s runs past the end of the file: no frame "
                          "directory was read.",
                          ZARVEL_HERE, std::to_string(uint64_t(FileBase) + ZVNMarkerSize).c_str());
        return;
    }
    // Decoded into a local first: Bytes is reused for the entry array, and Header must stay zero
    // if that read fails.
    const FileDirectoryHeader Read = DecodeFileDirectoryHeader(Bytes.data());
    // A wrong magic value ends the load without a message, with IsLoaded false.
    if (Read.MagicValue != FileDirectoryMagicValue)
    {
        return;
    }
    const uint64_t ArraySize = uint64_t(Read.NumberOfEntries) * FileDirectoryEntrySize;
    if (!ReadSpan(Stream, 0, uint64_t(FileBase) + ZVNMarkerSize + FileDirectoryHeaderSize, ArraySize, &Bytes))
    {
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                          "%s(%d): The file directory's %u entries (%s bytes at byte %s) run past the end of the "
                          "file: no frame directory was read.",
                          ZARVEL_HERE, Read.NumberOfEntries, std::to_string(ArraySize).c_str(),
                          std::to_string(uint64_t(FileBase) + ZVNMarkerSize + FileDirectoryHeaderSize).c_str());
        return;
    }
    Header = Read;
    Entries.resize(Read.NumberOfEntries);
    for (uint32_t Index = 0; Index < Read.NumberOfEntries; ++Index)
    {
        Entries[Index] = DecodeFileDirectoryEntry(Bytes.data() + size_t(Index) * FileDirectoryEntrySize);
    }
    // From here on positions count from the marker, as the locations in the entries do;
    // LoadFrameDirectory depends on it.
    Stream->SetBase(FileBase);
    Stream->SetPosition(0);
    Loaded = true;
}

uint32_t ZVNFile::GetFrameDirectoryCount() const
{
    return GetFrameDirectoryCountFor(static_cast<uint32_t>(Entries.size()));
}

FileDirectoryEntry ZVNFile::GetFileDirectoryEntry(uint32_t Index) const
{
    return Index < Entries.size() ? Entries[Index] : FileDirectoryEntry{};
}

bool ZVNFile::LoadFrameDirectory(uint32_t Index)
{
    // Cleared first, so that a failed load does not leave the previous frame directory's bytes
    // behind.
    FrameDirectoryRead = false;
    FrameDirectory.clear();
    uint32_t Location;
    uint32_t Size;
    // Loaded is tested first, since without it neither the entries nor the stream's base are set
    // up.
    if (!Loaded ||
        !GetFrameDirectoryExtent(Entries.data(), static_cast<uint32_t>(Entries.size()), Index, &Location, &Size))
    {
        return false;
    }
    FrameDirectoryRead = ReadSpan(Stream, FileBase, Location, Size, &FrameDirectory);
    return FrameDirectoryRead;
}

uint32_t FrameDirectoryView::GetEntryCount() const
{
    if (Size < FrameDirectoryHeaderSize)
    {
        return 0;
    }
    const uint32_t Stated = zarvel::ReadUInt32LE(Data);
    // With 50 bytes, (50 - 16) / 12 leaves 2 whole entries; if the header states 3, the result is
    // 2.
    const uint32_t Present = (Size - FrameDirectoryHeaderSize) / FrameDirectoryEntrySize;
    return Stated < Present ? Stated : Present;
}

uint32_t FrameDirectoryView::GetStatedEntryCount() const
{
    return Size < FrameDirectoryHeaderSize ? 0 : zarvel::ReadUInt32LE(Data);
}

bool FrameDirectoryView::HasDataInside(uint32_t Index) const
{
    const uint32_t Count = GetEntryCount();
    if (Index >= Count)
    {
        return false;
    }
    const uint32_t Start = GetEntry(Index).Offset;
    // An Offset equal to Size passes: such an entry starts at the very end and simply has no
    // bytes.
    if (Start > Size)
    {
        return false;
    }
    // The last present entry has nothing after it to compare with. The sum is formed in 64 bits so
    // that the largest index cannot wrap to 0.
    if (uint64_t(Index) + 1 >= Count)
    {
        return true;
    }
    const uint32_t End = GetEntry(Index + 1).Offset;
    return End >= Start && End <= Size;
}

FrameDirectoryEntry FrameDirectoryView::GetEntry(uint32_t Index) const
{
    if (Index >= GetEntryCount())
    {
        return {};
    }
    return DecodeFrameDirectoryEntry(Data + FrameDirectoryHeaderSize + size_t(Index) * FrameDirectoryEntrySize);
}

const uint8_t* FrameDirectoryView::GetObjectData(uint32_t Index) const
{
    if (Index >= GetEntryCount())
    {
        return nullptr;
    }
    const uint32_t Offset = GetEntry(Index).Offset;
    // With an Offset equal to Size this is the end pointer, not null, and no byte may be read
    // through it.
    return Offset <= Size ? Data + Offset : nullptr;
}

uint32_t FrameDirectoryView::GetObjectSize(uint32_t Index) const
{
    if (uint64_t(Index) + 1 >= GetEntryCount())
    {
        return 0;
    }
    const uint32_t Start = GetEntry(Index).Offset;
    const uint32_t End = GetEntry(Index + 1).Offset;
    // Offsets 40 and 64 give 24 bytes. Start needs no check of its own: once it is not above End,
    // and End is not above Size, it lies inside too.
    if (End < Start || End > Size)
    {
        return 0;
    }
    return End - Start;
}

zarvel::Vector<uint8_t> ZVNFile::TakeFrameDirectory()
{
    zarvel::Vector<uint8_t> Taken = std::move(FrameDirectory);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    FrameDirectory.clear();
    return Taken;
}

// With both arrays empty, the frame directory count is 0 and each entry lookup gives an all-zero
// entry.
void ZVNFile::Destroy()
{
    Entries = {};
    FrameDirectory = {};
}

} // namespace zvn2zv2
