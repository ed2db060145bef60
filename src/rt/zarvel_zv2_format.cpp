/*
 * Converts the fixed records of a ZV2 file to and from little-endian 32-bit words, and assigns the
 * file offsets that the section headers carry. Each encoder has a decoder that handles the same
 * fields in the same order, and both step through the bytes with a small word cursor, so the order
 * of the calls is the file layout. No function takes a buffer length, so the caller must supply a
 * whole record's bytes. When writing, LayOutSections has to run before the section headers are
 * encoded, because it fills in their offsets.
 */
#include "rt/zarvel_zv2_format.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <cstring>

namespace zarvel
{

// Compared byte for byte when reading, so changing any value makes existing files unreadable.
const uint8_t ZV2Magic[ZV2MagicSize] = {0xB8, 0x67, 0xB0, 0xCA, 0xF8, 0x6D, 0xB1, 0x0F,
                                        0x84, 0x72, 0x8C, 0x7E, 0x5E, 0x19, 0x00, 0x1E};

namespace
{

// Writes and reads consecutive words.
struct WordWriter
{
    // Borrowed position in the caller's buffer; it moves 4 bytes per word and has no end to check
    // against.
    uint8_t* At;
    void Put(uint32_t Value)
    {
        WriteUInt32LE(At, Value);
        At += 4;
    }
};

// Each Get depends on the ones before it, so a field that is not needed must still be read to
// reach those after it.
struct WordReader
{
    const uint8_t* At;
    uint32_t Get()
    {
        const uint32_t Value = ReadUInt32LE(At);
        At += 4;
        return Value;
    }
};

// Indexed directly by section number, so the order of the entries matters.
const char* const StandardSectionNames[StandardSectionCount] = {
    "0 - StandardMainSection",          "1 - StandardRigidVertexSection",
    "2 - StandardRigidIndexSection",    "3 - StandardDeformableVertexSection",
    "4 - StandardDeformableIndexSection", "5 - StandardTextureSection",
    "6 - StandardDiscardableSection",   "7 - StandardUnloadedSection",
};

} // namespace

void EncodeMagicBlock(const ZV2MagicBlock& Block, uint8_t* Bytes)
{
    std::memcpy(Bytes, ZV2Magic, ZV2MagicSize);
    WordWriter Out{Bytes + ZV2MagicSize};
    Out.Put(Block.HeaderSize);
    Out.Put(Block.HeaderFormat);
    // The last two words of the block are always written as zero; DecodeMagicBlock does not look
    // at them.
    Out.Put(0);
    Out.Put(0);
}

// Returns false on a magic mismatch and leaves *Block untouched. The sizes and format are passed
// on unchecked, so judging them is up to the caller.
bool DecodeMagicBlock(const uint8_t* Bytes, ZV2MagicBlock* Block)
{
    if (std::memcmp(Bytes, ZV2Magic, ZV2MagicSize) != 0)
    {
        return false;
    }
    WordReader In{Bytes + ZV2MagicSize};
    Block->HeaderSize = In.Get();
    Block->HeaderFormat = In.Get();
    return true;
}

// Writes the CRC and TotalSize as given; both must be final before this call, since nothing is
// computed here.
void EncodeFileHeader(const ZV2FileHeader& Header, uint8_t* Bytes)
{
    WordWriter Out{Bytes};
    Out.Put(Header.Version);
    Out.Put(Header.TotalSize);
    Out.Put(Header.CRC);
    Out.Put(Header.SectionArrayOffset);
    Out.Put(Header.SectionCount);
    Out.Put(Header.RootTypeReference.SectionIndex);
    Out.Put(Header.RootTypeReference.Offset);
    Out.Put(Header.RootObjectReference.SectionIndex);
    Out.Put(Header.RootObjectReference.Offset);
    Out.Put(Header.TypeTag);
    // The extra tags follow the ten fixed words, that is, from byte 40 of the header on.
    for (uint32_t Tag : Header.ExtraTags)
    {
        Out.Put(Tag);
    }
}

ZV2FileHeader DecodeFileHeader(const uint8_t* Bytes)
{
    WordReader In{Bytes};
    ZV2FileHeader Header;
    Header.Version = In.Get();
    Header.TotalSize = In.Get();
    Header.CRC = In.Get();
    Header.SectionArrayOffset = In.Get();
    Header.SectionCount = In.Get();
    Header.RootTypeReference.SectionIndex = In.Get();
    Header.RootTypeReference.Offset = In.Get();
    Header.RootObjectReference.SectionIndex = In.Get();
    Header.RootObjectReference.Offset = In.Get();
    Header.TypeTag = In.Get();
    for (uint32_t& Tag : Header.ExtraTags)
    {
        Tag = In.Get();
    }
    return Header;
}

void EncodeSectionHeader(const ZV2SectionHeader& Header, uint8_t* Bytes)
{
    WordWriter Out{Bytes};
    // The list is in file order: eleven words, 44 bytes. DecodeSectionHeader must be changed
    // together with it.
    for (uint32_t Value : {Header.Compression, Header.DataOffset, Header.DataSize, Header.ExpandedDataSize,
                           Header.Alignment, Header.First16BitOffset, Header.First8BitOffset,
                           Header.PointerFixupOffset, Header.PointerFixupCount, Header.MarshallingFixupOffset,
                           Header.MarshallingFixupCount})
    {
        Out.Put(Value);
    }
}

ZV2SectionHeader DecodeSectionHeader(const uint8_t* Bytes)
{
    WordReader In{Bytes};
    ZV2SectionHeader Header;
    Header.Compression = In.Get();
    Header.DataOffset = In.Get();
    Header.DataSize = In.Get();
    Header.ExpandedDataSize = In.Get();
    Header.Alignment = In.Get();
    Header.First16BitOffset = In.Get();
    Header.First8BitOffset = In.Get();
    Header.PointerFixupOffset = In.Get();
    Header.PointerFixupCount = In.Get();
    Header.MarshallingFixupOffset = In.Get();
    Header.MarshallingFixupCount = In.Get();
    return Header;
}

// Three words, 12 bytes: where the pointer lies, then the section and offset it refers to.
void EncodePointerFixup(const ZV2PointerFixup& Fixup, uint8_t* Bytes)
{
    WordWriter Out{Bytes};
    Out.Put(Fixup.FromOffset);
    Out.Put(Fixup.To.SectionIndex);
    Out.Put(Fixup.To.Offset);
}

ZV2PointerFixup DecodePointerFixup(const uint8_t* Bytes)
{
    WordReader In{Bytes};
    ZV2PointerFixup Fixup;
    Fixup.FromOffset = In.Get();
    Fixup.To.SectionIndex = In.Get();
    Fixup.To.Offset = In.Get();
    return Fixup;
}

// Four words, 16 bytes, with the count first, unlike the pointer fixup, which starts with its
// offset.
void EncodeMarshallingFixup(const ZV2MarshallingFixup& Fixup, uint8_t* Bytes)
{
    WordWriter Out{Bytes};
    Out.Put(Fixup.Count);
    Out.Put(Fixup.ObjectOffset);
    Out.Put(Fixup.TypeReference.SectionIndex);
    Out.Put(Fixup.TypeReference.Offset);
}

ZV2MarshallingFixup DecodeMarshallingFixup(const uint8_t* Bytes)
{
    WordReader In{Bytes};
    ZV2MarshallingFixup Fixup;
    Fixup.Count = In.Get();
    Fixup.ObjectOffset = In.Get();
    Fixup.TypeReference.SectionIndex = In.Get();
    Fixup.TypeReference.Offset = In.Get();
    return Fixup;
}

// Packs everything after the file's headers without padding: for each section its pointer fixups,
// its marshalling fixups, then its data. The counts and DataSize must already be set. With 12-byte
// and 16-byte fixups, a section starting at 1000 with 2 pointer fixups, 1 marshalling fixup and 50
// data bytes gets offsets 1000, 1024 and 1040, and the next one starts at 1090.
bool LayOutSections(std::vector<ZV2SectionHeader>& Sections, uint32_t* TotalSize)
{
    // Summed in 64 bits so that an overflow of the 32-bit file offsets can be seen instead of
    // wrapping.
    uint64_t Offset = ZV2HeaderSize(static_cast<uint32_t>(Sections.size()));
    for (ZV2SectionHeader& Section : Sections)
    {
        Section.PointerFixupOffset = static_cast<uint32_t>(Offset);
        Offset += uint64_t(ZV2PointerFixupSize) * Section.PointerFixupCount;
        Section.MarshallingFixupOffset = static_cast<uint32_t>(Offset);
        Offset += uint64_t(ZV2MarshallingFixupSize) * Section.MarshallingFixupCount;
        Section.DataOffset = static_cast<uint32_t>(Offset);
        Offset += Section.DataSize;
        // Checked once per section, after its offsets were stored. On failure the sections so far,
        // including this one, have been modified and may hold truncated offsets, and *TotalSize is
        // not written.
        if (Offset > UINT32_MAX)
        {
            return false;
        }
    }
    *TotalSize = static_cast<uint32_t>(Offset);
    return true;
}

const char* GetStandardSectionName(int32_t SectionIndex)
{
    // The index is signed, so a negative value is caught here as well; a bad index is logged and
    // yields a printable placeholder rather than null.
    if (SectionIndex < 0 || SectionIndex >= int32_t(StandardSectionCount))
    {
        Log(ErrorLogMessage, FileFormatLogOrigin, "%s(%d): SectionIndex %d is out of range [0, %d)", ZARVEL_HERE,
            SectionIndex, static_cast<int32_t>(StandardSectionCount));
        return "(non-standard section)";
    }
    return StandardSectionNames[SectionIndex];
}

} // namespace zarvel
