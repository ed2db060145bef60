#pragma once

// The byte layout of a ZV2 file. All integers are little-endian 32-bit.
//
//   0                     magic block (32 bytes)
//   32                    file header (56 bytes)
//   88                    SectionCount section headers (44 bytes each)
//   88 + 44 SectionCount  for each section in index order: its pointer fixups (12 bytes each),
//                         its marshalling fixups (16 bytes each), then its stored data
//
// Nothing pads or separates these arrays. The CRC covers every byte from offset 88 to the end.
// A section's expanded data is three parts: objects swapped in 32-bit units or not at all,
// then those swapped in 16-bit units, then bytes and objects of mixed marshalling.

#include <cstdint>
#include <vector>

namespace zarvel
{

constexpr uint32_t ZV2MagicSize = 16;
extern const uint8_t ZV2Magic[ZV2MagicSize];

constexpr uint32_t ZV2MagicBlockSize = 32;
constexpr uint32_t ZV2FileHeaderSize = 56;
constexpr uint32_t ZV2SectionHeaderSize = 44;
constexpr uint32_t ZV2PointerFixupSize = 12;
constexpr uint32_t ZV2MarshallingFixupSize = 16;
constexpr uint32_t ZV2Version = 6;
constexpr uint32_t ZV2CRCStart = ZV2MagicBlockSize + ZV2FileHeaderSize; // 88
constexpr uint32_t StandardSectionCount = 8;

// A stored type definition is an array of member records ending with one whose kind is
// EndMember. A member record is 32 bytes: the member kind at 0, a pointer to the member's
// name at 4, a pointer to the referenced type definition (or, for a switchable member, to
// its switch table) at 8, the array width at 12, and 16 reserved bytes, always zero.
constexpr uint32_t ZV2MemberRecordSize = 32;
constexpr uint32_t ZV2MemberKindOffset = 0;
constexpr uint32_t ZV2MemberNameOffset = 4;
constexpr uint32_t ZV2MemberReferencedTypeOffset = 8;
constexpr uint32_t ZV2MemberArrayWidthOffset = 12;
// A stored switch table is an array of pointers to type definitions, one per selector value,
// ending with a null entry.
constexpr uint32_t ZV2SwitchTableEntrySize = 4;

enum StandardSection : uint32_t
{
    StandardMainSection = 0,
    StandardRigidVertexSection = 1,
    StandardRigidIndexSection = 2,
    StandardDeformableVertexSection = 3,
    StandardDeformableIndexSection = 4,
    StandardTextureSection = 5,
    StandardDiscardableSection = 6,
    StandardUnloadedSection = 7,
};

enum SectionCompression : uint32_t
{
    NoCompression = 0,
    Zimble0Compression = 1,
    Zimble1Compression = 2,
};

// A place in a section's expanded data.
struct FileReference
{
    uint32_t SectionIndex;
    uint32_t Offset;
};

struct ZV2MagicBlock
{
    uint32_t HeaderSize;   // 88 + 44 * SectionCount
    uint32_t HeaderFormat; // 0: the header is stored uncompressed
};

struct ZV2FileHeader
{
    uint32_t Version;
    uint32_t TotalSize;
    uint32_t CRC;
    uint32_t SectionArrayOffset; // 56
    uint32_t SectionCount;
    FileReference RootTypeReference;
    FileReference RootObjectReference;
    uint32_t TypeTag;
    uint32_t ExtraTags[4];
};

struct ZV2SectionHeader
{
    uint32_t Compression;
    uint32_t DataOffset;
    uint32_t DataSize; // stored
    uint32_t ExpandedDataSize;
    uint32_t Alignment;
    uint32_t First16BitOffset;
    uint32_t First8BitOffset;
    uint32_t PointerFixupOffset;
    uint32_t PointerFixupCount;
    uint32_t MarshallingFixupOffset;
    uint32_t MarshallingFixupCount;
};

struct ZV2PointerFixup
{
    uint32_t FromOffset; // in this section's expanded data
    FileReference To;
};

struct ZV2MarshallingFixup
{
    uint32_t Count;
    uint32_t ObjectOffset;
    FileReference TypeReference;
};

// Encoding into and decoding from the exact byte images; Bytes holds the record's size.
void EncodeMagicBlock(const ZV2MagicBlock& Block, uint8_t* Bytes);
bool DecodeMagicBlock(const uint8_t* Bytes, ZV2MagicBlock* Block); // false when the magic differs
void EncodeFileHeader(const ZV2FileHeader& Header, uint8_t* Bytes);
ZV2FileHeader DecodeFileHeader(const uint8_t* Bytes);
void EncodeSectionHeader(const ZV2SectionHeader& Header, uint8_t* Bytes);
ZV2SectionHeader DecodeSectionHeader(const uint8_t* Bytes);
void EncodePointerFixup(const ZV2PointerFixup& Fixup, uint8_t* Bytes);
ZV2PointerFixup DecodePointerFixup(const uint8_t* Bytes);
void EncodeMarshallingFixup(const ZV2MarshallingFixup& Fixup, uint8_t* Bytes);
ZV2MarshallingFixup DecodeMarshallingFixup(const uint8_t* Bytes);

inline uint32_t ZV2HeaderSize(uint32_t SectionCount)
{
    return ZV2CRCStart + ZV2SectionHeaderSize * SectionCount;
}

// The one-pass layout: fills PointerFixupOffset, MarshallingFixupOffset and DataOffset of
// every section from the counts and DataSize it already holds, and returns the total file
// size; false when the file would not fit in 32-bit offsets.
bool LayOutSections(std::vector<ZV2SectionHeader>& Sections, uint32_t* TotalSize);

// The user-visible name of a standard section ("0 - StandardMainSection", ...). Any other
// index logs "SectionIndex %d is out of range [0, %d)" and gives "(non-standard section)".
const char* GetStandardSectionName(int32_t SectionIndex);

} // namespace zarvel
