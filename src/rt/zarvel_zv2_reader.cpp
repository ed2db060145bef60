/*
 * Reads a whole file held in memory into a ZV2File, stopping at the first check that fails with a
 * message. ReadZV2File runs the stages in a fixed order, each leaning on what the earlier ones
 * proved: headers, section layout and expansion, fixups, the root, then the extents of
 * mixed-marshalling objects. Fixups are not written into the section bytes; they fill the map
 * File->Pointers, from a field's (section, offset) to its target, and following a pointer means
 * looking its field up there. Strings, type definitions and switch tables are decoded on demand
 * from that state, with their bounds checked at each call.
 */
#include "rt/zarvel_zv2_reader.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_printf_format.h"
#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_crc.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_zimble.h"
#include "rt/zarvel_zv2_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

namespace zarvel
{

namespace
{

// Declared apart from the definition to carry the attribute, whose numbers give the format
// parameter and the first variadic argument, so that the compiler can match values to the format.
bool Fail(std::string* Error, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);

// Returns false in every case, so a check can report and leave in one statement. Error may be
// null, and then the message is dropped.
bool Fail(std::string* Error, const char* Format, ...)
{
    // vsnprintf cuts a longer message at 511 characters and still ends it with a zero.
    char Text[512];
    va_list Arguments;
    va_start(Arguments, Format);
    std::vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Error != nullptr)
    {
        *Error = Text;
    }
    return false;
}

// uint64_t is unsigned long on some platforms, and variadic arguments are not converted to match
// the format, so each 64-bit value printed with %llu goes through here.
unsigned long long U64(uint64_t Value)
{
    return static_cast<unsigned long long>(Value);
}

// Each size check comes before the decode that needs those bytes, and the CRC over nearly the
// whole file comes last, after the cheap comparisons.
bool CheckHeaders(const uint8_t* Bytes, size_t Size, ZV2File* File, std::string* Error)
{
    // Also stops a null Bytes with Size 0, which ReadZV2File lets through, before anything is
    // read.
    if (Size < ZV2MagicBlockSize)
    {
        return Fail(Error, "the file is %llu %s long, too short for the %u-byte magic block", U64(Size),
                    ByteNoun(Size), ZV2MagicBlockSize);
    }
    if (!DecodeMagicBlock(Bytes, &File->Magic))
    {
        return Fail(Error, "not a ZV2 file (the magic value does not match)");
    }
    if (Size < ZV2CRCStart)
    {
        return Fail(Error, "the file is %llu bytes long, too short for the file header (%u bytes)", U64(Size),
                    ZV2CRCStart);
    }
    // Tested before the file header is decoded, because another format would mean that the bytes
    // there are not a plain header.
    if (File->Magic.HeaderFormat != 0)
    {
        return Fail(Error, "header format %u is not readable (only 0, an uncompressed header)",
                    File->Magic.HeaderFormat);
    }
    File->Header = DecodeFileHeader(Bytes + ZV2MagicBlockSize);
    const ZV2FileHeader& Header = File->Header;
    if (Header.Version != ZV2Version)
    {
        return Fail(Error, "version %u is not supported (only %u)", Header.Version, ZV2Version);
    }
    if (Header.SectionArrayOffset != ZV2FileHeaderSize)
    {
        return Fail(Error, "SectionArrayOffset is %u, not %u", Header.SectionArrayOffset, ZV2FileHeaderSize);
    }
    // Computed in 64 bits because SectionCount comes from the file and the product could wrap in
    // 32. A count whose headers need more than 32 bits can then never equal the stored HeaderSize.
    const uint64_t HeaderSize = uint64_t(ZV2CRCStart) + uint64_t(ZV2SectionHeaderSize) * Header.SectionCount;
    if (File->Magic.HeaderSize != HeaderSize)
    {
        return Fail(Error, "HeaderSize is %u, but %u sections need %llu", File->Magic.HeaderSize, Header.SectionCount,
                    U64(HeaderSize));
    }
    // This ties SectionCount to the bytes really present, so CheckSections can allocate and decode
    // that many headers without a bounds check of its own.
    if (Size < HeaderSize)
    {
        return Fail(Error, "the file is %llu bytes long, too short for its %u section %s (%llu bytes)", U64(Size),
                    Header.SectionCount, CountedNoun(Header.SectionCount, "header", "headers"), U64(HeaderSize));
    }
    // From here on Size is known to fit in 32 bits, as the file's own offsets do.
    if (Header.TotalSize != Size)
    {
        return Fail(Error, "TotalSize is %u, but the file is %llu bytes long", Header.TotalSize, U64(Size));
    }
    // The sum runs from the first section header to the last byte. The file header, which holds
    // the CRC itself, lies before that range.
    const uint32_t CRC = ComputeCRC32(Bytes + ZV2CRCStart, Size - ZV2CRCStart);
    if (CRC != Header.CRC)
    {
        return Fail(Error, "CRC mismatch: the header says 0x%08X, the bytes give 0x%08X", Header.CRC, CRC);
    }
    return true;
}

// Turns a section's stored bytes into its expanded data. This is where decompressors go.
bool ExpandSection(uint32_t Index, const ZV2SectionHeader& Header, const uint8_t* Stored,
                   std::vector<uint8_t>* Expanded, std::string* Error)
{
    // The caller has already shown that DataSize bytes from Stored lie inside the file, and that
    // the part offsets are in order.
    switch (Header.Compression)
    {
    case NoCompression:
        Expanded->assign(Stored, Stored + Header.DataSize);
        return true;
    case Zimble0Compression:
    case Zimble1Compression:
        break;
    default:
        return Fail(Error, "section %u: unknown compression type %u", Index, Header.Compression);
    }
    // An empty section is written without a stored block, whatever its type.
    if (Header.ExpandedDataSize == 0 && Header.DataSize == 0)
    {
        Expanded->clear();
        return true;
    }
    // The three parts (32-, 16- and 8-bit data) were coded as three contents.
    const uint32_t Sizes[3] = {Header.First16BitOffset, Header.First8BitOffset - Header.First16BitOffset,
                               Header.ExpandedDataSize - Header.First8BitOffset};
    // As an example of the sizes above, First16BitOffset 100, First8BitOffset 140 and
    // ExpandedDataSize 150 give parts of 100, 40 and 10 bytes. A part may be empty.
    const ZimbleType Type =
        Header.Compression == Zimble0Compression ? ZimbleType::Zimble0 : ZimbleType::Zimble1;
    bool Decoded;
    // The expanded size is the file's claim and can be large even within the memory limit, so a
    // failed allocation is reported like any other read error instead of escaping as an exception.
    try
    {
        Decoded = ZimbleDecompress(Type, Stored, Header.DataSize, Sizes, 3, Expanded);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(Error, "section %u: no memory for its %u expanded %s", Index, Header.ExpandedDataSize,
                    ByteNoun(Header.ExpandedDataSize));
    }
    if (!Decoded)
    {
        return Fail(Error, "section %u: the compressed data (type %u, %u %s) does not decode to %u %s", Index,
                    Header.Compression, Header.DataSize, ByteNoun(Header.DataSize), Header.ExpandedDataSize,
                    ByteNoun(Header.ExpandedDataSize));
    }
    return true;
}

// Works in two passes: the first compares every section's offsets and adds up the claimed sizes
// without expanding anything, the second expands the data and decodes the fixups. The second pass
// reads at file offsets without further bounds checks, because the first has proved them.
bool CheckSections(const uint8_t* Bytes, size_t Size, uint64_t MemoryLimit, ZV2File* File, std::string* Error)
{
    const uint32_t Count = File->Header.SectionCount;
    std::vector<ZV2SectionHeader> Headers(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Headers[Index] = DecodeSectionHeader(Bytes + ZV2CRCStart + uint64_t(ZV2SectionHeaderSize) * Index);
    }

    // The arrays must lie exactly where the one-pass layout puts them; then, with the total
    // equal to the byte count, every array lies inside the file.
    std::vector<ZV2SectionHeader> Expected = Headers;
    uint32_t Total = 0;
    // Works on the copy, so Headers keeps the offsets stored in the file while Expected holds the
    // computed ones to compare with.
    if (!LayOutSections(Expected, &Total))
    {
        return Fail(Error, "the sections' arrays do not fit in 32-bit file offsets");
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const ZV2SectionHeader& Is = Headers[Index];
        const ZV2SectionHeader& Should = Expected[Index];
        if (Is.PointerFixupOffset != Should.PointerFixupOffset)
        {
            return Fail(Error, "section %u: PointerFixupOffset is %u, the arrays before it end at %u", Index,
                        Is.PointerFixupOffset, Should.PointerFixupOffset);
        }
        if (Is.MarshallingFixupOffset != Should.MarshallingFixupOffset)
        {
            return Fail(Error, "section %u: MarshallingFixupOffset is %u, the pointer fixups end at %u", Index,
                        Is.MarshallingFixupOffset, Should.MarshallingFixupOffset);
        }
        if (Is.DataOffset != Should.DataOffset)
        {
            return Fail(Error, "section %u: DataOffset is %u, the marshalling fixups end at %u", Index, Is.DataOffset,
                        Should.DataOffset);
        }
    }
    // Matching offsets alone would still allow the last array to run past the file, or bytes to be
    // left over after it; this equality rules out both.
    if (Total != Size)
    {
        return Fail(Error, "the sections' arrays end at %u, but the file is %llu bytes long", Total, U64(Size));
    }
    // Checked before anything is expanded: the claims cost nothing to add up, the expansion
    // allocates what they claim.
    uint64_t Expanded = 0;
    // Neither the count nor any single size reaches 2^32, so the 64-bit sum cannot wrap. A sum
    // equal to the limit is accepted.
    for (const ZV2SectionHeader& Header : Headers)
    {
        Expanded += Header.ExpandedDataSize;
    }
    if (Expanded > MemoryLimit)
    {
        return Fail(Error, "the sections expand to %llu %s, more than the memory limit of %llu %s", U64(Expanded),
                    ByteNoun(Expanded), U64(MemoryLimit), ByteNoun(MemoryLimit));
    }

    File->Sections.resize(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const ZV2SectionHeader& Header = Headers[Index];
        // CheckRoot divides by the alignment, so zero must not get past this point.
        if (Header.Alignment == 0)
        {
            return Fail(Error, "section %u: alignment 0", Index);
        }
        // Uncompressed data is copied as DataSize bytes, while everything later counts on
        // ExpandedDataSize bytes being there.
        if (Header.Compression == NoCompression && Header.DataSize != Header.ExpandedDataSize)
        {
            return Fail(Error, "section %u: uncompressed, but DataSize %u differs from ExpandedDataSize %u", Index,
                        Header.DataSize, Header.ExpandedDataSize);
        }
        // ExpandSection subtracts these values from each other, and out of order they would wrap
        // to huge part sizes. Equal offsets are fine and mean an empty part.
        if (Header.First16BitOffset > Header.First8BitOffset || Header.First8BitOffset > Header.ExpandedDataSize)
        {
            return Fail(Error,
                        "section %u: the parts are out of order (First16BitOffset %u, First8BitOffset %u, "
                        "ExpandedDataSize %u)",
                        Index, Header.First16BitOffset, Header.First8BitOffset, Header.ExpandedDataSize);
        }
        ZV2Section& Section = File->Sections[Index];
        Section.Header = Header;
        if (!ExpandSection(Index, Header, Bytes + Header.DataOffset, &Section.Data, Error))
        {
            return false;
        }
        // Holds whichever branch filled Data. Later checks take Data.size() as the section's
        // bound, and the cast to 32-bit offsets in ReadTypeDefinition relies on it fitting.
        if (Section.Data.size() != Header.ExpandedDataSize)
        {
            return Fail(Error, "section %u: expanded to %llu %s instead of %u", Index, U64(Section.Data.size()),
                        ByteNoun(Section.Data.size()), Header.ExpandedDataSize);
        }
        // The count cannot ask for an absurd reservation, since the fixup array has been shown to
        // lie inside the file.
        Section.PointerFixups.reserve(Header.PointerFixupCount);
        for (uint32_t Fixup = 0; Fixup < Header.PointerFixupCount; ++Fixup)
        {
            Section.PointerFixups.push_back(
                DecodePointerFixup(Bytes + Header.PointerFixupOffset + uint64_t(ZV2PointerFixupSize) * Fixup));
        }
        Section.MarshallingFixups.reserve(Header.MarshallingFixupCount);
        for (uint32_t Fixup = 0; Fixup < Header.MarshallingFixupCount; ++Fixup)
        {
            Section.MarshallingFixups.push_back(DecodeMarshallingFixup(
                Bytes + Header.MarshallingFixupOffset + uint64_t(ZV2MarshallingFixupSize) * Fixup));
        }
    }
    return true;
}

// An offset equal to the section's size is accepted, so a reference may point at the very end,
// where nothing is left to read: with 64 bytes, 64 passes and 65 does not. Code that reads at a
// target must therefore also check how many bytes follow.
bool IsTarget(const ZV2File& File, FileReference Reference)
{
    return Reference.SectionIndex < File.Sections.size() &&
           Reference.Offset <= File.Sections[Reference.SectionIndex].Data.size();
}

// Needs every section expanded first, because a fixup may point into a later section than its own.
bool CheckFixups(ZV2File* File, std::string* Error)
{
    for (uint32_t Index = 0; Index < File->Sections.size(); ++Index)
    {
        const ZV2Section& Section = File->Sections[Index];
        const uint64_t SectionSize = Section.Data.size();
        for (uint32_t Number = 0; Number < Section.PointerFixups.size(); ++Number)
        {
            const ZV2PointerFixup& Fixup = Section.PointerFixups[Number];
            // A pointer field takes four bytes. In a 16-byte section the last offset that fits is
            // 12, and the 64-bit sum keeps an offset near the 32-bit maximum from wrapping to a
            // small one.
            if (uint64_t(Fixup.FromOffset) + 4 > SectionSize)
            {
                return Fail(Error, "section %u: pointer fixup %u: the field at %u does not fit in the section (%llu %s)",
                            Index, Number, Fixup.FromOffset, U64(SectionSize), ByteNoun(SectionSize));
            }
            if (!IsTarget(*File, Fixup.To))
            {
                return Fail(Error, "section %u: pointer fixup %u: target %u:%u lies outside every section", Index,
                            Number, Fixup.To.SectionIndex, Fixup.To.Offset);
            }
            // emplace leaves an existing entry alone and reports false, so a second fixup for a
            // field is an error even when both name the same target.
            if (!File->Pointers.emplace(std::make_pair(Index, Fixup.FromOffset), Fixup.To).second)
            {
                return Fail(Error, "section %u: pointer fixup %u: the field at %u has a fixup already", Index, Number,
                            Fixup.FromOffset);
            }
        }
        for (uint32_t Number = 0; Number < Section.MarshallingFixups.size(); ++Number)
        {
            const ZV2MarshallingFixup& Fixup = Section.MarshallingFixups[Number];
            // A mixed-marshalling object holds members of two widths at least, so it is never
            // empty; its full extent is checked against its type below.
            if (Fixup.Count == 0 || Fixup.ObjectOffset >= SectionSize)
            {
                return Fail(Error, "section %u: marshalling fixup %u: %u %s at %u %s not fit in the section (%llu %s)",
                            Index, Number, Fixup.Count, CountedNoun(Fixup.Count, "object", "objects"),
                            Fixup.ObjectOffset, CountedNoun(Fixup.Count, "does", "do"), U64(SectionSize),
                            ByteNoun(SectionSize));
            }
            // Only the place is checked here. Decoding the type means following pointers that may
            // lie in sections this loop has not reached, so that waits for
            // CheckMarshallingExtents.
            if (!IsTarget(*File, Fixup.TypeReference))
            {
                return Fail(Error, "section %u: marshalling fixup %u: type %u:%u lies outside every section", Index,
                            Number, Fixup.TypeReference.SectionIndex, Fixup.TypeReference.Offset);
            }
        }
    }
    return true;
}

// Object sizes with the types in progress and the sizes already known, so that a definition
// reached along many paths is summed once and one that inlines itself is caught.
struct SizeWalk
{
    // Held by reference, so the file must outlive the walk, and its Pointers must be complete
    // before Size is called.
    const ZV2File& File;
    // Keyed by (section, offset) of the definition. Only finished sums are stored, and none
    // exceeds UINT32_MAX.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> Known;
    // The definitions on the path from the outermost type to the current one. A failing Size
    // leaves its keys behind, so a walk must not be used again after a failure; both users stop at
    // the first one.
    std::set<std::pair<uint32_t, uint32_t>> InProgress;

    // Adds up the members in order and recurses only into inline ones; a reference adds just its
    // own field, so a type may point at itself freely. An inline type of 12 bytes followed by a
    // 4-byte kind with ArrayWidth 3 gives 12 + 12 = 24. Result is written only on success.
    bool Size(FileReference Reference, uint32_t Depth, uint64_t* Result, std::string* Error)
    {
        const std::pair<uint32_t, uint32_t> Key(Reference.SectionIndex, Reference.Offset);
        if (const auto Found = Known.find(Key); Found != Known.end())
        {
            *Result = Found->second;
            return true;
        }
        // Comes before the depth test, so that a cycle is reported as one and not as deep nesting.
        if (InProgress.count(Key) != 0)
        {
            return Fail(Error, "type definition at %u:%u inlines itself", Reference.SectionIndex, Reference.Offset);
        }
        // Bounds the recursion, and with it the stack, for long chains of distinct types. The
        // outermost type has depth 0, so MaxInlineNesting levels are allowed in all.
        if (Depth >= MaxInlineNesting)
        {
            return Fail(Error, "type definition at %u:%u: inline members nest deeper than %u levels",
                        Reference.SectionIndex, Reference.Offset, MaxInlineNesting);
        }
        ZV2TypeDefinition Type;
        if (!ReadTypeDefinition(File, Reference, &Type, Error))
        {
            return false;
        }
        InProgress.insert(Key);
        uint64_t Total = 0;
        for (const ZV2Member& Member : Type.Members)
        {
            uint64_t MemberBytes = 0;
            // An inline member has the size of its referenced type, and adds nothing when it has
            // none.
            if (Member.Kind == InlineMember)
            {
                if (Member.HasReferencedType && !Size(Member.ReferencedType, Depth + 1, &MemberBytes, Error))
                {
                    return false;
                }
            }
            else
            {
                // A width of 0, 1 or below zero counts as a single element: a 4-byte kind takes 4
                // bytes with width 0 and 64 with width 16.
                MemberBytes = uint64_t(MemberElementSize(Member.Kind)) *
                              uint64_t(Member.ArrayWidth > 1 ? Member.ArrayWidth : 1);
            }
            Total += MemberBytes;
            // Tested after each member, so the running sum stays far from 64-bit overflow however
            // many members there are. The limit also keeps size times count within 64 bits for
            // CheckMarshallingExtents.
            if (Total > UINT32_MAX)
            {
                return Fail(Error, "type definition at %u:%u: objects would be larger than 4 GiB",
                            Reference.SectionIndex, Reference.Offset);
            }
        }
        InProgress.erase(Key);
        Known.emplace(Key, Total);
        *Result = Total;
        return true;
    }
};

// One SizeWalk serves all fixups of the file, so a type shared by many of them is decoded and
// summed once.
bool CheckMarshallingExtents(const ZV2File& File, std::string* Error)
{
    SizeWalk Sizes{File, {}, {}};
    for (uint32_t Index = 0; Index < File.Sections.size(); ++Index)
    {
        const ZV2Section& Section = File.Sections[Index];
        for (uint32_t Number = 0; Number < Section.MarshallingFixups.size(); ++Number)
        {
            const ZV2MarshallingFixup& Fixup = Section.MarshallingFixups[Number];
            uint64_t Size = 0;
            // Size writes its message here first, so that the final one can name the section and
            // the fixup as well.
            std::string Reason;
            if (!Sizes.Size(Fixup.TypeReference, 0, &Size, &Reason))
            {
                return Fail(Error, "section %u: marshalling fixup %u: %s", Index, Number, Reason.c_str());
            }
            // Size and Count both fit in 32 bits, so the product plus the offset cannot pass 64.
            // Four objects of 24 bytes at offset 16 end at 112, which a section of 112 bytes just
            // holds.
            if (uint64_t(Fixup.ObjectOffset) + Size * Fixup.Count > Section.Data.size())
            {
                return Fail(Error,
                            "section %u: marshalling fixup %u: %u %s of %llu %s at %u %s past the section's end "
                            "(%llu %s)",
                            Index, Number, Fixup.Count, CountedNoun(Fixup.Count, "object", "objects"), U64(Size),
                            ByteNoun(Size), Fixup.ObjectOffset, CountedNoun(Fixup.Count, "runs", "run"),
                            U64(Section.Data.size()), ByteNoun(Section.Data.size()));
            }
        }
    }
    return true;
}

// Settles whether there is a root and whether its two references can be starting points. The root
// type is not decoded here, only given room for one record.
bool CheckRoot(ZV2File* File, std::string* Error)
{
    const FileReference Type = File->Header.RootTypeReference;
    const FileReference Object = File->Header.RootObjectReference;
    // All zeros is also a valid reference to the start of section 0, so it means "no root" only
    // when that section is missing or empty.
    const bool Unset = Type.SectionIndex == 0 && Type.Offset == 0 && Object.SectionIndex == 0 && Object.Offset == 0;
    if (Unset && (File->Sections.empty() || File->Sections[0].Data.empty()))
    {
        File->HasRoot = false;
        return true;
    }
    if (!IsTarget(*File, Type))
    {
        return Fail(Error, "the root type reference %u:%u lies outside every section", Type.SectionIndex, Type.Offset);
    }
    if (!IsTarget(*File, Object))
    {
        return Fail(Error, "the root object reference %u:%u lies outside every section", Object.SectionIndex,
                    Object.Offset);
    }
    // A definition holds its end record at least.
    if (uint64_t(Type.Offset) + ZV2MemberRecordSize > File->Sections[Type.SectionIndex].Data.size())
    {
        return Fail(Error,
                    "the root type reference %u:%u leaves no room for a type definition in its section (%llu %s)",
                    Type.SectionIndex, Type.Offset, U64(File->Sections[Type.SectionIndex].Data.size()),
                    ByteNoun(File->Sections[Type.SectionIndex].Data.size()));
    }
    // Every record starts at a multiple of its section's alignment (each part of a section is
    // padded to one), so a root anywhere else points into the middle of something.
    const uint32_t TypeAlignment = File->Sections[Type.SectionIndex].Header.Alignment;
    // With an alignment of 4, offset 8 passes and 10 does not. The divisor is not zero, because
    // CheckSections refuses such a section.
    if (Type.Offset % TypeAlignment != 0)
    {
        return Fail(Error, "the root type reference %u:%u is not a multiple of its section's alignment %u",
                    Type.SectionIndex, Type.Offset, TypeAlignment);
    }
    const uint32_t ObjectAlignment = File->Sections[Object.SectionIndex].Header.Alignment;
    if (Object.Offset % ObjectAlignment != 0)
    {
        return Fail(Error, "the root object reference %u:%u is not a multiple of its section's alignment %u",
                    Object.SectionIndex, Object.Offset, ObjectAlignment);
    }
    File->HasRoot = true;
    return true;
}

// Used for messages only, after ReadTypeDefinition has refused kinds at or above MemberKindCount.
const char* MemberKindName(uint32_t Kind)
{
    return GetMemberKindInfo(Kind).Name;
}

} // namespace

// File is reset first, so nothing from an earlier read survives. After a failure it holds whatever
// the finished stages filled in and must not be used as a file. Section data and fixups are copied
// out of Bytes.
bool ReadZV2File(const uint8_t* Bytes, size_t Size, ZV2File* File, std::string* Error, uint64_t MemoryLimit)
{
    *File = ZV2File();
    File->FileSize = Size;
    if (Bytes == nullptr && Size != 0)
    {
        return Fail(Error, "no bytes given");
    }
    // The && chain fixes the order and stops at the first failure. CheckMarshallingExtents decodes
    // type definitions, so it needs the pointer map that CheckFixups builds.
    return CheckHeaders(Bytes, Size, File, Error) && CheckSections(Bytes, Size, MemoryLimit, File, Error) &&
           CheckFixups(File, Error) && CheckRoot(File, Error) && CheckMarshallingExtents(*File, Error);
}

// False means that the field has no fixup, which is how a null pointer appears here; the bytes
// stored in the field are not consulted. Field must be the exact start of the pointer.
bool FindPointerTarget(const ZV2File& File, FileReference Field, FileReference* Target)
{
    const auto Found = File.Pointers.find(std::make_pair(Field.SectionIndex, Field.Offset));
    if (Found == File.Pointers.end())
    {
        return false;
    }
    *Target = Found->second;
    return true;
}

// Succeeds with a count of 0 for a reference to the very end of a section, so callers have to look
// at the count as well as the result.
bool BytesAvailable(const ZV2File& File, FileReference Reference, uint64_t* Count)
{
    if (!IsTarget(File, Reference))
    {
        return false;
    }
    *Count = File.Sections[Reference.SectionIndex].Data.size() - Reference.Offset;
    return true;
}

bool ReadZV2String(const ZV2File& File, FileReference Reference, std::string* Text, std::string* Error)
{
    uint64_t Available = 0;
    if (!BytesAvailable(File, Reference, &Available))
    {
        return Fail(Error, "string at %u:%u lies outside every section", Reference.SectionIndex, Reference.Offset);
    }
    const uint8_t* Start = File.Sections[Reference.SectionIndex].Data.data() + Reference.Offset;
    // The search is limited to the section's remaining bytes. It is skipped when there are none,
    // since the data pointer of an empty section may be null.
    const void* End = Available != 0 ? std::memchr(Start, 0, Available) : nullptr;
    if (End == nullptr)
    {
        return Fail(Error, "string at %u:%u does not end inside its section", Reference.SectionIndex,
                    Reference.Offset);
    }
    Text->assign(reinterpret_cast<const char*>(Start), static_cast<const uint8_t*>(End) - Start);
    return true;
}

// Members come out in stored order, without the end record. On failure Type keeps the members read
// so far, so it is usable only when the result is true.
bool ReadTypeDefinition(const ZV2File& File, FileReference Reference, ZV2TypeDefinition* Type, std::string* Error)
{
    Type->Location = Reference;
    Type->Members.clear();
    uint64_t Available = 0;
    if (!BytesAvailable(File, Reference, &Available))
    {
        return Fail(Error, "type definition at %u:%u lies outside every section", Reference.SectionIndex,
                    Reference.Offset);
    }
    const uint8_t* Records = File.Sections[Reference.SectionIndex].Data.data() + Reference.Offset;
    // Each pass reads one 32-byte record that lies in the section, so the loop ends.
    for (uint64_t Index = 0;; ++Index)
    {
        const uint64_t At = Index * ZV2MemberRecordSize;
        // The whole record must fit before any field of it is read. With 64 bytes available, the
        // records at 0 and 32 can be read, and a list without an end record by then fails at 64.
        if (At + ZV2MemberRecordSize > Available)
        {
            return Fail(Error, "type definition at %u:%u has no end record inside its section",
                        Reference.SectionIndex, Reference.Offset);
        }
        const uint8_t* Record = Records + At;
        const uint32_t Kind = ReadUInt32LE(Record + ZV2MemberKindOffset);
        // Tested before the name, because an end record needs none.
        if (Kind == EndMember)
        {
            return true;
        }
        if (Kind >= MemberKindCount)
        {
            return Fail(Error, "type definition at %u:%u: member %llu has unknown member type %u",
                        Reference.SectionIndex, Reference.Offset, U64(Index), Kind);
        }
        // The record lies inside the section, whose size fits in 32 bits, so the cast loses
        // nothing. Pointer lookups need this offset from the section's start, not from the
        // definition's.
        const uint32_t RecordOffset = static_cast<uint32_t>(Reference.Offset + At);
        ZV2Member Member;
        Member.Kind = Kind;
        // Taken as stored, negative values included, so users of the member have to treat anything
        // up to 1 as a single element, as SizeWalk does.
        Member.ArrayWidth = ReadInt32LE(Record + ZV2MemberArrayWidthOffset);
        FileReference Name;
        if (!FindPointerTarget(File, {Reference.SectionIndex, RecordOffset + ZV2MemberNameOffset}, &Name))
        {
            return Fail(Error, "type definition at %u:%u: member %llu (%s) has no name", Reference.SectionIndex,
                        Reference.Offset, U64(Index), MemberKindName(Kind));
        }
        if (!ReadZV2String(File, Name, &Member.Name, Error))
        {
            return false;
        }
        // For any other kind the type field is not looked up, even if it has a fixup.
        const bool TakesType = Kind == InlineMember || Kind == ReferenceMember || Kind == ReferenceToArrayMember ||
                               Kind == ArrayOfReferencesMember || Kind == SwitchableTypeMember;
        if (TakesType)
        {
            // A missing type is recorded, not refused, and what it means is left to the caller.
            Member.HasReferencedType = FindPointerTarget(
                File, {Reference.SectionIndex, RecordOffset + ZV2MemberReferencedTypeOffset}, &Member.ReferencedType);
        }
        Type->Members.push_back(std::move(Member));
    }
}

// Collects the targets in slot order, so an entry's index is its slot: three slots with fixups
// followed by one without give three entries. A null first slot gives an empty list and still
// succeeds.
bool ReadSwitchTable(const ZV2File& File, FileReference Reference, std::vector<FileReference>* Entries,
                     std::string* Error)
{
    Entries->clear();
    uint64_t Available = 0;
    if (!BytesAvailable(File, Reference, &Available))
    {
        return Fail(Error, "switch table at %u:%u lies outside every section", Reference.SectionIndex,
                    Reference.Offset);
    }
    // Every entry before the null one has a fixup, so the table is no longer than the
    // section's fixups; the loop stops at the first slot without one.
    for (uint64_t At = 0;; At += ZV2SwitchTableEntrySize)
    {
        // The closing null slot must lie inside the section too, so a table that fills the section
        // to its end without one is an error.
        if (At + ZV2SwitchTableEntrySize > Available)
        {
            return Fail(Error, "switch table at %u:%u has no null entry inside its section", Reference.SectionIndex,
                        Reference.Offset);
        }
        FileReference Entry;
        if (!FindPointerTarget(File, {Reference.SectionIndex, static_cast<uint32_t>(Reference.Offset + At)}, &Entry))
        {
            return true;
        }
        Entries->push_back(Entry);
    }
}

// Starts a new walk for each call, so sizes are not kept between calls and shared inline types are
// decoded again for each one.
bool ZV2ObjectSize(const ZV2File& File, FileReference Reference, uint64_t* Size, std::string* Error)
{
    SizeWalk Walk{File, {}, {}};
    return Walk.Size(Reference, 0, Size, Error);
}

} // namespace zarvel
