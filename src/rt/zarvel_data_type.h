#pragma once

// The data type system: every record a ZV2 file holds is described at run time by a type
// definition, a flat array of member records ended by an EndMember record.
//
// Two layouts of one object exist:
//  - its file image: members in definition order, packed with no padding, little-endian,
//    pointers 32 bits wide. ObjectSize, marshalling flags and member offsets by the packing
//    rule all describe the file image.
//  - its native form in memory: a C++ record with native pointers and C++ alignment. Each
//    member record carries NativeOffset, where the member lies in that record, and the end
//    record carries the record's native size. Generic operations on objects in memory
//    (defaults, lookup by name, conversion) address members by NativeOffset.
// Types made at run time (vertex formats) have no pointers; their native form is their file
// image (SetPackedNativeOffsets), so both layouts coincide. zarvel_object_image.h turns one
// form into the other.

#include <cstdint>

namespace zarvel
{

enum MemberKind : uint32_t
{
    EndMember = 0,
    InlineMember = 1,
    ReferenceMember = 2,
    ReferenceToArrayMember = 3,
    ArrayOfReferencesMember = 4,
    VariantReferenceMember = 5,
    SwitchableTypeMember = 6,
    ReferenceToVariantArrayMember = 7,
    StringMember = 8,
    TransformMember = 9,
    Real32Member = 10,
    Int8Member = 11,
    UInt8Member = 12,
    BinormalInt8Member = 13,
    NormalUInt8Member = 14,
    Int16Member = 15,
    UInt16Member = 16,
    BinormalInt16Member = 17,
    NormalUInt16Member = 18,
    Int32Member = 19,
    UInt32Member = 20,
};

constexpr uint32_t MemberKindCount = 21;

struct MemberDefinition
{
    MemberKind MemberType;
    const char* Name; // matched without regard to letter case
    // InlineMember, ReferenceMember, ReferenceToArrayMember, ArrayOfReferencesMember: the
    // target's definition. Null for every other kind.
    const MemberDefinition* ReferencedType;
    // SwitchableTypeMember: a null-terminated list of definitions (stored in the file where
    // ReferencedType is). Null for every other kind.
    const MemberDefinition* const* SwitchTable;
    int32_t ArrayWidth; // consecutive elements; 0 and 1 both mean one; ignored for InlineMember
    // Where the member lies in the native record. In the end record: the native size of the
    // whole record (the stride of native arrays of it).
    uint32_t NativeOffset;
};

// Native forms of the pointer kinds.
template <typename T>
struct ArrayReference // ReferenceToArrayMember: Count consecutive objects
{
    int32_t Count;
    T* Items;
};

template <typename T>
struct ArrayOfReferences // ArrayOfReferencesMember: Count pointers, each may be null
{
    int32_t Count;
    T** Items;
};

struct VariantReference // VariantReferenceMember
{
    const MemberDefinition* Type;
    void* Object;
};

struct SwitchableReference // SwitchableTypeMember: Object's type is SwitchTable[Selector]
{
    uint32_t Selector;
    void* Object;
};

struct VariantArrayReference // ReferenceToVariantArrayMember
{
    const MemberDefinition* Type;
    int32_t Count;
    void* Items;
};

// Bytes of one element of Kind in a native record (InlineMember: 0, see NativeMemberSize).
uint32_t NativeElementSize(uint32_t Kind);
uint32_t NativeMemberSize(const MemberDefinition& Member);

// One row of the constant member type table.
struct MemberKindInfo
{
    const char* Name;          // "EndMember" ... "UInt32Member"
    uint32_t ElementSize;      // bytes of one element in the file image (InlineMember: 0, see MemberSize)
    uint32_t MarshallingWidth; // unit a loader of the other byte order swaps in; 0: nothing
    const char* ElementTypeName; // for tools that print definitions as declarations
};

// The row of Kind; the EndMember row for values outside the table.
const MemberKindInfo& GetMemberKindInfo(uint32_t Kind);

// The empty type: the end record alone.
extern const MemberDefinition EmptyType[1];

uint32_t MemberElementSize(uint32_t Kind);
uint32_t MemberArrayWidth(const MemberDefinition& Member); // ArrayWidth, or 1 where it is 0 or less
uint32_t MemberSize(const MemberDefinition& Member);       // in the file image

// Derived properties; a null definition is a type with no members.
uint32_t ObjectSize(const MemberDefinition* Type);         // file image size
uint32_t TypeDefinitionSize(const MemberDefinition* Type); // 32 bytes per member record, end included
uint32_t MemberCount(const MemberDefinition* Type);        // members before the end record
uint32_t NativeObjectSize(const MemberDefinition* Type);   // the end record's NativeOffset
bool TypeContainsPointers(const MemberDefinition* Type);
uint32_t TypeMarshallingFlags(const MemberDefinition* Type);
inline bool IsMixedMarshalling(uint32_t Flags)
{
    return (Flags & (Flags - 1)) != 0;
}
uint32_t SwitchTableCount(const MemberDefinition* const* SwitchTable); // 0 for null

// Fills NativeOffset of every member with its offset in the file image and the end record's
// with ObjectSize: for types whose objects in memory are laid out as their file image.
void SetPackedNativeOffsets(MemberDefinition* Type);

// Writes a default value for every member: inline members recursively, transforms the
// identity, everything else zero bytes. Returns the bytes written (the native size).
uint32_t InitializeDefaultObject(const MemberDefinition* Type, void* Object);
// The default value of one member at its native address.
void InitializeDefaultMember(const MemberDefinition& Member, void* MemberAddress);

// The first member whose name equals Name without regard to case; nested inline types are
// not searched. Offset receives BaseOffset plus the member's native offset.
const MemberDefinition* FindMemberByName(const MemberDefinition* Type, uint32_t BaseOffset, const char* Name,
                                         uint32_t* Offset);

// Where StringMember destinations of a conversion get their text: text is placed at
// Start + *UsedBytes and *UsedBytes advances by its length plus one, rounded up to 4.
struct ConversionStringBuffer
{
    char* Start;
    uint32_t* UsedBytes;
    uint32_t Capacity; // bytes at Start; text that does not fit gives a null string
};

// Fills Destination from Source by member names, after giving every destination member its
// default value. Without a string buffer, StringMember destinations of another kind of
// source become null.
void ConvertObject(const MemberDefinition* SourceType, const void* Source, const MemberDefinition* DestinationType,
                   void* Destination, const ConversionStringBuffer* Strings = nullptr);
// As ConvertObject without the defaulting step: destination members with no counterpart keep
// their values.
void MergeObject(const MemberDefinition* SourceType, const void* Source, const MemberDefinition* DestinationType,
                 void* Destination, const ConversionStringBuffer* Strings = nullptr);

} // namespace zarvel
