#pragma once

// Hand-built ZV2 files for the reader's tests and the fuzz seeds: sections filled with bytes,
// type definitions and strings, pointer fixups between them, then laid out in one pass with
// LayOutSections, the CRC computed and the headers encoded.

#include "rt/zarvel_zv2_format.h"
#include "zvn_test_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvntest
{

struct ZV2TestSection
{
    Bytes Data = {}; // the expanded data, stored as it is unless a test overrides the header below
    std::vector<zarvel::ZV2PointerFixup> PointerFixups = {};
    std::vector<zarvel::ZV2MarshallingFixup> MarshallingFixups = {};
    uint32_t Compression = zarvel::NoCompression;
    uint32_t Alignment = 4;
    // Unset: the data's size, as for a section of 32-bit data only.
    std::optional<uint32_t> ExpandedDataSize = {};
    std::optional<uint32_t> First16BitOffset = {};
    std::optional<uint32_t> First8BitOffset = {};
};

// One member record of a definition built by AddType.
struct ZV2TestMember
{
    uint32_t Kind = 0;
    std::string Name = {};
    std::optional<zarvel::FileReference> Type = {}; // the ReferencedType pointer's target
    int32_t ArrayWidth = 0;
};

class ZV2TestFile
{
  public:
    explicit ZV2TestFile(uint32_t SectionCount = zarvel::StandardSectionCount);

    std::vector<ZV2TestSection> Sections;
    zarvel::FileReference RootType = {0, 0};
    zarvel::FileReference RootObject = {0, 0};
    uint32_t TypeTag = 0x80000011;

    // Appends Data at the next multiple of the section's alignment (zeros between).
    zarvel::FileReference Add(uint32_t Section, const Bytes& Data);
    zarvel::FileReference AddString(uint32_t Section, const std::string& Text);
    // Member records and the end record, then each name as a string after them, with the
    // fixups of the names and of the given referenced types.
    zarvel::FileReference AddType(uint32_t Section, const std::vector<ZV2TestMember>& Members);
    void AddPointer(zarvel::FileReference Field, zarvel::FileReference Target);

    Bytes Write() const;
};

// One array reached through many references with counts of their own: the root holds an
// array of holders (type "holder": a ReferenceToArrayMember "Items"), holder i refers to the
// same array of items with count Counts[i]; the array holds as many items as the largest
// count, item i is {StringMember "Name" -> "item", Int32Member "Index" = i}. Types lie in
// section 6, the root, the holders, the items and the string in section 0. An inspection
// that walks the array once per reference does sum(Counts) item visits; one that keys
// visits by place and type does max(Counts).
struct ZV2SharedArrayFile
{
    ZV2TestFile File;
    zarvel::FileReference Holders; // the root's array
    zarvel::FileReference Items;   // the shared array
    uint32_t ItemCount = 0;
};
ZV2SharedArrayFile MakeSharedArrayFile(const std::vector<uint32_t>& Counts);

// Puts the right CRC into an encoded file after a test changed bytes past the file header.
void UpdateZV2CRC(Bytes& File);

// Offsets of header fields in an encoded file, for tests that patch them.
constexpr size_t ZV2VersionOffset = 32;
constexpr size_t ZV2TotalSizeOffset = 36;
constexpr size_t ZV2CRCOffset = 40;
inline size_t ZV2SectionHeaderOffset(uint32_t Section)
{
    return zarvel::ZV2CRCStart + zarvel::ZV2SectionHeaderSize * size_t(Section);
}

} // namespace zvntest
