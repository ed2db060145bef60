/*
 * Answers size, layout and lookup questions about record types described by arrays of member
 * definitions ending in an EndMember entry, and fills native records with defaults. Two layouts
 * run side by side: stored sizes come from a per-kind table with 4-byte references, native ones
 * from the host's pointer width and the offsets held in the definitions. Inline members recurse
 * into their own type, so sizes, flags and defaults cover nested records. Native offsets must be
 * in place before native sizes, default filling or name lookup mean anything.
 */
#include "rt/zarvel_data_type.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_string.h"
#include "rt/zarvel_transform.h"
#include "rt/zarvel_zv2_format.h"

#include <cstring>

namespace zarvel
{

namespace
{

// Indexed by member kind, so the rows must stay in the order of the kind values. The first number
// is the stored size of one element, the second its marshalling width. A transform is 17 values of
// 4 bytes, hence 68 and 4. InlineMember has 0 because its size comes from the type it refers to.
const MemberKindInfo MemberKindTable[MemberKindCount] = {
    {"EndMember", 0, 0, ""},
    {"InlineMember", 0, 0, ""},
    {"ReferenceMember", 4, 0, "void *"},
    {"ReferenceToArrayMember", 8, 4, "void *"},
    {"ArrayOfReferencesMember", 8, 4, "void **"},
    {"VariantReferenceMember", 8, 0, "void *"},
    {"SwitchableTypeMember", 8, 4, "void *"},
    {"ReferenceToVariantArrayMember", 12, 4, "void *"},
    {"StringMember", 4, 0, "char *"},
    {"TransformMember", 68, 4, "zarvel_transform"},
    {"Real32Member", 4, 4, "zarvel_real32"},
    {"Int8Member", 1, 1, "zarvel_int8"},
    {"UInt8Member", 1, 1, "zarvel_uint8"},
    {"BinormalInt8Member", 1, 1, "zarvel_int8"},
    {"NormalUInt8Member", 1, 1, "zarvel_uint8"},
    {"Int16Member", 2, 2, "zarvel_int16"},
    {"UInt16Member", 2, 2, "zarvel_uint16"},
    {"BinormalInt16Member", 2, 2, "zarvel_int16"},
    {"NormalUInt16Member", 2, 2, "zarvel_uint16"},
    {"Int32Member", 4, 4, "zarvel_int32"},
    {"UInt32Member", 4, 4, "zarvel_uint32"},
};

const Transform IdentityTransform = {0, {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

} // namespace

const MemberDefinition EmptyType[1] = {{EndMember, nullptr, nullptr, nullptr, 0, 0}};

const MemberKindInfo& GetMemberKindInfo(uint32_t Kind)
{
    // A kind outside the table gets row 0, whose sizes are 0, so it adds nothing to a total
    // instead of reading past the end.
    return MemberKindTable[Kind < MemberKindCount ? Kind : 0];
}

uint32_t MemberElementSize(uint32_t Kind)
{
    return GetMemberKindInfo(Kind).ElementSize;
}

uint32_t MemberArrayWidth(const MemberDefinition& Member)
{
    // A width of 0, 1 or less means a single element, not an empty member.
    return Member.ArrayWidth > 1 ? static_cast<uint32_t>(Member.ArrayWidth) : 1u;
}

uint32_t MemberSize(const MemberDefinition& Member)
{
    // The array width is not applied here: an inline member counts as one nested object.
    if (Member.MemberType == InlineMember)
    {
        return ObjectSize(Member.ReferencedType);
    }
    return MemberElementSize(Member.MemberType) * MemberArrayWidth(Member);
}

// Sums stored sizes without padding: three Real32 in one member (12), a string (4) and an inline
// type of four UInt8 (4) give 20. A null type gives 0.
uint32_t ObjectSize(const MemberDefinition* Type)
{
    uint32_t Size = 0;
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        Size += MemberSize(*Member);
    }
    return Size;
}

uint32_t MemberCount(const MemberDefinition* Type)
{
    uint32_t Count = 0;
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        ++Count;
    }
    return Count;
}

uint32_t TypeDefinitionSize(const MemberDefinition* Type)
{
    // The extra record is the EndMember entry, so three members take four records.
    return Type == nullptr ? 0 : ZV2MemberRecordSize * (MemberCount(Type) + 1);
}

uint32_t NativeObjectSize(const MemberDefinition* Type)
{
    // The end entry's NativeOffset holds the size of the whole native record; MemberCount is the
    // index of that entry.
    return Type == nullptr ? 0 : Type[MemberCount(Type)].NativeOffset;
}

// Recurses through inline members only. A reference answers true at once without being followed,
// so types that refer to themselves still terminate.
bool TypeContainsPointers(const MemberDefinition* Type)
{
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        switch (Member->MemberType)
        {
        case VariantReferenceMember:
        case ReferenceToVariantArrayMember:
        case StringMember:
            return true;
        case InlineMember:
            if (TypeContainsPointers(Member->ReferencedType))
            {
                return true;
            }
            break;
        default:
            // A switch table is stored where ReferencedType is, so it counts the same way.
            if (Member->ReferencedType != nullptr || Member->SwitchTable != nullptr)
            {
                return true;
            }
            break;
        }
    }
    return false;
}

// The widths 1, 2 and 4 are separate bits, so the result tells which occur: an Int16 and a Real32
// give 2 | 4 = 6. Array widths play no part.
uint32_t TypeMarshallingFlags(const MemberDefinition* Type)
{
    uint32_t Flags = 0;
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        Flags |= Member->MemberType == InlineMember ? TypeMarshallingFlags(Member->ReferencedType)
                                                    : GetMemberKindInfo(Member->MemberType).MarshallingWidth;
    }
    return Flags;
}

// The table ends at its first null entry; a null table counts as empty.
uint32_t SwitchTableCount(const MemberDefinition* const* SwitchTable)
{
    uint32_t Count = 0;
    while (SwitchTable != nullptr && SwitchTable[Count] != nullptr)
    {
        ++Count;
    }
    return Count;
}

// Lays members end to end by their stored sizes, not their native ones. Type must not be null.
void SetPackedNativeOffsets(MemberDefinition* Type)
{
    uint32_t Offset = 0;
    MemberDefinition* Member = Type;
    for (; Member->MemberType != EndMember; ++Member)
    {
        Member->NativeOffset = Offset;
        Offset += MemberSize(*Member);
    }
    // The end entry receives the total, which NativeObjectSize reads back.
    Member->NativeOffset = Offset;
}

uint32_t NativeElementSize(uint32_t Kind)
{
    // Kinds that hold pointers take the size of their host structs, so a string stored in 4 bytes
    // takes 8 with 64-bit pointers. Other kinds are the same size in both layouts.
    switch (Kind)
    {
    case ReferenceMember:
    case StringMember:
        return sizeof(void*);
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        return sizeof(ArrayReference<void>);
    case VariantReferenceMember:
        return sizeof(VariantReference);
    case SwitchableTypeMember:
        return sizeof(SwitchableReference);
    case ReferenceToVariantArrayMember:
        return sizeof(VariantArrayReference);
    default:
        return MemberElementSize(Kind);
    }
}

uint32_t NativeMemberSize(const MemberDefinition& Member)
{
    if (Member.MemberType == InlineMember)
    {
        return NativeObjectSize(Member.ReferencedType);
    }
    return NativeElementSize(Member.MemberType) * MemberArrayWidth(Member);
}

void InitializeDefaultMember(const MemberDefinition& Member, void* MemberAddress)
{
    uint8_t* Bytes = static_cast<uint8_t*>(MemberAddress);
    if (Member.MemberType == InlineMember)
    {
        InitializeDefaultObject(Member.ReferencedType, Bytes);
        return;
    }
    FillBytes(NativeMemberSize(Member), 0, Bytes);
    // All zeros is not a neutral transform: the quaternion needs its last component 1 and the
    // matrix its diagonal, so each array element gets the identity.
    if (Member.MemberType == TransformMember)
    {
        for (uint32_t Element = 0; Element < MemberArrayWidth(Member); ++Element)
        {
            std::memcpy(Bytes + Element * sizeof(Transform), &IdentityTransform, sizeof(Transform));
        }
    }
}

uint32_t InitializeDefaultObject(const MemberDefinition* Type, void* Object)
{
    uint8_t* Bytes = static_cast<uint8_t*>(Object);
    const uint32_t Size = NativeObjectSize(Type);
    // Zero first, so that bytes between members in a native record are zero as well.
    FillBytes(Size, 0, Bytes);
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        InitializeDefaultMember(*Member, Bytes + Member->NativeOffset);
    }
    return Size;
}

// Returns the first match and does not look inside inline members. BaseOffset lets a caller
// searching a nested type get an offset from the outer record: base 16 and member offset 8 give
// 24. Offset may be null, and stays untouched when nothing matches.
const MemberDefinition* FindMemberByName(const MemberDefinition* Type, uint32_t BaseOffset, const char* Name,
                                         uint32_t* Offset)
{
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        if (StringsAreEqualLowercase(Member->Name, Name))
        {
            if (Offset != nullptr)
            {
                *Offset = BaseOffset + Member->NativeOffset;
            }
            return Member;
        }
    }
    return nullptr;
}

} // namespace zarvel
