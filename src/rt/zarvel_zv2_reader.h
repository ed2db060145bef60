#pragma once

// Reading ZV2 files from bytes in memory: the header checks, the expanded section data, the
// pointer fixups as a map from pointer fields to their targets, and the stored type
// definitions. Every count, size and offset taken from the file is checked against the bytes
// present before it is used; a malformed file gives false and one line of text in *Error.
//
// Pointer fields in section data hold no meaningful value: a field is a pointer to its fixup's
// target when a pointer fixup names it, and null when none does.
//
// Fixup targets: a target offset may equal its section's expanded size, because an object of
// a zero-size type written last in a section lies there. Every read through a target checks
// the target's own size (a definition record, a string, an object, an array) against the
// section, so such a target is only readable as a zero-size object.

#include "rt/zarvel_zv2_format.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarvel
{

struct ZV2Section
{
    ZV2SectionHeader Header;
    std::vector<uint8_t> Data; // the expanded data: ExpandedDataSize bytes
    std::vector<ZV2PointerFixup> PointerFixups;
    std::vector<ZV2MarshallingFixup> MarshallingFixups;
};

struct ZV2File
{
    uint64_t FileSize = 0;
    ZV2MagicBlock Magic = {};
    ZV2FileHeader Header = {};
    std::vector<ZV2Section> Sections;
    // (section, offset of the pointer field) -> target, from every section's pointer fixups.
    std::map<std::pair<uint32_t, uint32_t>, FileReference> Pointers;
    // False for a file whose writer never set the root: both root references (0, 0) and no
    // data in section 0 (or no section at all). When true, both root references lie inside
    // their sections at a multiple of their section's alignment.
    bool HasRoot = false;
};

// The sum of the sections' expanded sizes that ReadZV2File accepts unless told otherwise: a
// compressed section of a few bytes may claim up to 4 GiB of expanded data, so the reader
// refuses a file whose sections claim more than its caller allows before expanding any.
constexpr uint64_t DefaultZV2MemoryLimit = uint64_t(1) << 30; // 1 GiB

// Reads and checks a whole file; on failure *File is unspecified. MemoryLimit bounds the sum of
// the sections' ExpandedDataSize fields, in bytes; a file past it is refused with a message
// that names both figures.
bool ReadZV2File(const uint8_t* Bytes, size_t Size, ZV2File* File, std::string* Error,
                 uint64_t MemoryLimit = DefaultZV2MemoryLimit);

// The target of the pointer field at Field; false when no fixup names it (a null pointer).
bool FindPointerTarget(const ZV2File& File, FileReference Field, FileReference* Target);

// The NUL-terminated string at Reference; it must end inside its section.
bool ReadZV2String(const ZV2File& File, FileReference Reference, std::string* Text, std::string* Error);

// Bytes available from Reference to the end of its section; false for a reference outside
// every section.
bool BytesAvailable(const ZV2File& File, FileReference Reference, uint64_t* Count);

// One stored member record (32 bytes: MemberType, Name pointer, ReferencedType pointer,
// ArrayWidth, three reserved words, a reserved pointer).
struct ZV2Member
{
    uint32_t Kind = 0;
    std::string Name;
    // For InlineMember, ReferenceMember, ReferenceToArrayMember and ArrayOfReferencesMember:
    // the target's type definition; for SwitchableTypeMember: the switch table, a list of
    // type pointers ended by a null one. A null pointer (no fixup) leaves HasReferencedType
    // false, which for a type means a type with no members.
    bool HasReferencedType = false;
    FileReference ReferencedType = {};
    int32_t ArrayWidth = 0;
};

struct ZV2TypeDefinition
{
    FileReference Location = {};
    std::vector<ZV2Member> Members; // before the end record
};

// Decodes the definition at Reference: member records up to the end record, each of one of
// the 21 known kinds, each with a name.
bool ReadTypeDefinition(const ZV2File& File, FileReference Reference, ZV2TypeDefinition* Type, std::string* Error);

// The entries of the switch table at Reference: the type pointers before the first null one.
bool ReadSwitchTable(const ZV2File& File, FileReference Reference, std::vector<FileReference>* Entries,
                     std::string* Error);

// Nesting of inline members that object sizes and walks follow before they give up.
constexpr uint32_t MaxInlineNesting = 64;

// The object size of the stored definition at Reference by the packing rule, inline members
// contributing their types' sizes. Fails for a definition that inlines itself, nests inline
// members deeper than MaxInlineNesting, or gives objects larger than 4 GiB.
bool ZV2ObjectSize(const ZV2File& File, FileReference Reference, uint64_t* Size, std::string* Error);

} // namespace zarvel
