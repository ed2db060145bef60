/*
 * Assembles ZV2 files in memory from sections that tests fill by hand. The Add functions append
 * bytes and return a section and offset, which later calls use as pointer fields or targets;
 * pointers are kept as fixups beside the data and never written into it. Write then derives the
 * headers from the sections, lays the file out, encodes everything and stores the CRC.
 * MakeSharedArrayFile shows the whole path on a small object graph.
 */
#include "zv2_test_writer.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_crc.h"
#include "rt/zarvel_data_type.h"

#include <algorithm>
#include <stdexcept>

namespace zvntest
{

using namespace zarvel;

ZV2TestFile::ZV2TestFile(uint32_t SectionCount) : Sections(SectionCount)
{
}

FileReference ZV2TestFile::Add(uint32_t Section, const Bytes& Data)
{
    // at() throws for a section that does not exist, so the plain indexing on the next line is
    // within range.
    Bytes& Into = Sections.at(Section).Data;
    const uint32_t Alignment = Sections[Section].Alignment;
    // Alignment must not be 0. With alignment 4, a section of 5 bytes gets three zeros and the new
    // data starts at offset 8.
    while (Into.size() % Alignment != 0)
    {
        Into.push_back(0);
    }
    const FileReference At = {Section, static_cast<uint32_t>(Into.size())};
    Into.insert(Into.end(), Data.begin(), Data.end());
    return At;
}

FileReference ZV2TestFile::AddString(uint32_t Section, const std::string& Text)
{
    Bytes Data(Text.begin(), Text.end());
    Data.push_back(0);
    return Add(Section, Data);
}

FileReference ZV2TestFile::AddType(uint32_t Section, const std::vector<ZV2TestMember>& Members)
{
    Bytes Records;
    for (const ZV2TestMember& Member : Members)
    {
        // MemberType, Name, ReferencedType, ArrayWidth, Reserved[3], ReservedPointer.
        PutUInt32(Records, Member.Kind);
        // The name and referenced type stay 0 here; their targets are recorded as fixups at bytes
        // 4 and 8 of the record once its place is known.
        PutUInt32(Records, 0);
        PutUInt32(Records, 0);
        PutUInt32(Records, static_cast<uint32_t>(Member.ArrayWidth));
        // Pads the 16 bytes written so far to the 32-byte record size that the offsets below rely
        // on.
        Records.resize(Records.size() + 16, 0);
    }
    // An all-zero record ends the list.
    Records.resize(Records.size() + 32, 0);
    const FileReference At = Add(Section, Records);
    for (size_t Index = 0; Index < Members.size(); ++Index)
    {
        const uint32_t Record = At.Offset + 32 * static_cast<uint32_t>(Index);
        // Adding strings grows the section but moves no offset, so At stays valid throughout the
        // loop.
        AddPointer({Section, Record + 4}, AddString(Section, Members[Index].Name));
        if (Members[Index].Type)
        {
            AddPointer({Section, Record + 8}, *Members[Index].Type);
        }
    }
    return At;
}

// The target is not checked, so tests can also record references that lead nowhere.
void ZV2TestFile::AddPointer(FileReference Field, FileReference Target)
{
    Sections.at(Field.SectionIndex).PointerFixups.push_back({Field.Offset, Target});
}

// Leaves the object unchanged, so a test can write, alter a section and write again.
Bytes ZV2TestFile::Write() const
{
    std::vector<ZV2SectionHeader> Headers;
    for (const ZV2TestSection& Section : Sections)
    {
        ZV2SectionHeader Header = {};
        const uint32_t Size = static_cast<uint32_t>(Section.Data.size());
        Header.Compression = Section.Compression;
        Header.DataSize = Size;
        Header.ExpandedDataSize = Section.ExpandedDataSize.value_or(Size);
        Header.Alignment = Section.Alignment;
        // Both marks default to the end of the expanded data, which leaves the 16-bit and 8-bit
        // parts empty.
        Header.First16BitOffset = Section.First16BitOffset.value_or(Header.ExpandedDataSize);
        Header.First8BitOffset = Section.First8BitOffset.value_or(Header.ExpandedDataSize);
        Header.PointerFixupCount = static_cast<uint32_t>(Section.PointerFixups.size());
        Header.MarshallingFixupCount = static_cast<uint32_t>(Section.MarshallingFixups.size());
        Headers.push_back(Header);
    }
    uint32_t Total = 0;
    // Needs the sizes and fixup counts set above, and fills in the offsets that the encoding below
    // reads from Headers.
    if (!LayOutSections(Headers, &Total))
    {
        throw std::runtime_error("test ZV2 file too large");
    }
    // Starts as zeros, so gaps between the laid-out parts are zero too.
    Bytes File(Total, 0);
    const uint32_t Count = static_cast<uint32_t>(Sections.size());
    EncodeMagicBlock({ZV2HeaderSize(Count), 0}, File.data());
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const ZV2TestSection& Section = Sections[Index];
        const ZV2SectionHeader& Header = Headers[Index];
        EncodeSectionHeader(Header, File.data() + ZV2SectionHeaderOffset(Index));
        for (size_t Fixup = 0; Fixup < Section.PointerFixups.size(); ++Fixup)
        {
            EncodePointerFixup(Section.PointerFixups[Fixup],
                               File.data() + Header.PointerFixupOffset + ZV2PointerFixupSize * Fixup);
        }
        for (size_t Fixup = 0; Fixup < Section.MarshallingFixups.size(); ++Fixup)
        {
            EncodeMarshallingFixup(Section.MarshallingFixups[Fixup],
                                   File.data() + Header.MarshallingFixupOffset + ZV2MarshallingFixupSize * Fixup);
        }
        std::copy(Section.Data.begin(), Section.Data.end(), File.begin() + Header.DataOffset);
    }
    ZV2FileHeader Header = {};
    Header.Version = ZV2Version;
    Header.TotalSize = Total;
    Header.SectionArrayOffset = ZV2FileHeaderSize;
    Header.SectionCount = Count;
    Header.RootTypeReference = RootType;
    Header.RootObjectReference = RootObject;
    Header.TypeTag = TypeTag;
    EncodeFileHeader(Header, File.data() + ZV2MagicBlockSize);
    // Comes last, since the checksum covers the section headers, fixups and data written above.
    UpdateZV2CRC(File);
    return File;
}

ZV2SharedArrayFile MakeSharedArrayFile(const std::vector<uint32_t>& Counts)
{
    ZV2SharedArrayFile Shared;
    ZV2TestFile& File = Shared.File;
    // Types are added from the innermost outwards, because each definition needs the reference of
    // the one it points to.
    const FileReference ItemType = File.AddType(6, {{StringMember, "Name"}, {Int32Member, "Index"}});
    const FileReference HolderType = File.AddType(6, {{ReferenceToArrayMember, "Items", ItemType}});
    File.RootType = File.AddType(6, {{ReferenceToArrayMember, "Holders", HolderType}});
    for (const uint32_t Count : Counts)
    {
        // Counts of 2 and 5 give 5 items, so every holder's count fits the shared array.
        Shared.ItemCount = std::max(Shared.ItemCount, Count);
    }
    File.RootObject = File.Add(0, UInt32Bytes({static_cast<uint32_t>(Counts.size()), 0}));
    Bytes Holders;
    for (const uint32_t Count : Counts)
    {
        // Each holder is 8 bytes, a count and then a pointer field at offset 4; the fixup loop
        // below uses the same stride.
        PutUInt32(Holders, Count);
        PutUInt32(Holders, 0);
    }
    Shared.Holders = File.Add(0, Holders);
    Bytes Items;
    for (uint32_t Index = 0; Index < Shared.ItemCount; ++Index)
    {
        // The name pointer comes first and the index at offset 4, in the order of ItemType's
        // members.
        PutUInt32(Items, 0);
        PutUInt32(Items, Index);
    }
    Shared.Items = File.Add(0, Items);
    const FileReference Name = File.AddString(0, "item");
    File.AddPointer({0, File.RootObject.Offset + 4}, Shared.Holders);
    for (uint32_t Index = 0; Index < Counts.size(); ++Index)
    {
        File.AddPointer({0, Shared.Holders.Offset + 8 * Index + 4}, Shared.Items);
    }
    for (uint32_t Index = 0; Index < Shared.ItemCount; ++Index)
    {
        // All items point to one string.
        File.AddPointer({0, Shared.Items.Offset + 8 * Index}, Name);
    }
    return Shared;
}

void UpdateZV2CRC(Bytes& File)
{
    // File must reach past ZV2CRCStart, as the length is an unsigned difference.
    WriteUInt32LE(File.data() + ZV2CRCOffset, ComputeCRC32(File.data() + ZV2CRCStart, File.size() - ZV2CRCStart));
}

} // namespace zvntest
