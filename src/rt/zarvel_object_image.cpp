/*
 * Converts a record between its native struct and its packed image by walking the type's member
 * table until EndMember. Two positions advance differently: the native one is read from each
 * definition, the packed one is the running sum of the member sizes. Plain members are copied
 * whole and inline records recurse, while pointer members pass through a ReferenceValue, so the
 * native layouts stay in ReadReference and WriteReference. Packing and unpacking must step through
 * the table identically, or every member after the first difference lands on the wrong bytes.
 */
#include "rt/zarvel_object_image.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_transform.h"

#include <cstddef>
#include <cstring>

namespace zarvel
{

namespace
{

// Every ArrayReference<T> and ArrayOfReferences<T> has one layout, whatever T is; the
// generic code reads them through these.
using NativeArray = ArrayReference<void>;
// ReadReference and WriteReference treat both array kinds in one case through NativeArray; if the
// pointer sat elsewhere in one form, they would load and store the wrong bytes for it.
static_assert(sizeof(ArrayOfReferences<void>) == sizeof(NativeArray) &&
                  offsetof(ArrayOfReferences<void>, Items) == offsetof(NativeArray, Items),
              "both array forms share one layout");

// Copying the bytes out, instead of casting the address, lets NativeArray stand in for an
// ArrayReference of another T without breaking the aliasing rules.
template <typename Form>
Form Load(const void* Address)
{
    Form Value;
    std::memcpy(&Value, Address, sizeof(Form));
    return Value;
}

// Writes one field of a native form in place. Forms are written field by field into
// zeroed memory, so their padding is always zero (a copied struct need not carry its
// padding along).
template <typename Field>
void StoreField(void* Address, size_t Offset, const Field& Value)
{
    // The number of bytes written follows from the argument's type, so a caller must pass a value
    // exactly as wide as the field at Offset.
    std::memcpy(static_cast<uint8_t*>(Address) + Offset, &Value, sizeof(Field));
}

} // namespace

// The reference kinds are tested as a range, so a kind numbered between these two is treated as a
// pointer too. InlineMember is handled by recursion before this test is reached.
bool IsPointerKind(uint32_t Kind)
{
    return (Kind >= ReferenceMember && Kind <= ReferenceToVariantArrayMember) || Kind == StringMember;
}

ReferenceValue ReadReference(const MemberDefinition& Member, const void* Address)
{
    // Parts that a kind lacks keep these zeros, and a kind that holds no pointer returns them all.
    ReferenceValue Value = {nullptr, 0, 0, nullptr};
    switch (Member.MemberType)
    {
    case ReferenceMember:
    case StringMember:
        Value.Target = Load<const void*>(Address);
        break;
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    {
        const NativeArray Array = Load<NativeArray>(Address);
        Value.Count = Array.Count;
        Value.Target = Array.Items;
        break;
    }
    case VariantReferenceMember:
    {
        const VariantReference Variant = Load<VariantReference>(Address);
        Value.Type = Variant.Type;
        Value.Target = Variant.Object;
        break;
    }
    case SwitchableTypeMember:
    {
        const SwitchableReference Switchable = Load<SwitchableReference>(Address);
        Value.Selector = Switchable.Selector;
        Value.Target = Switchable.Object;
        break;
    }
    case ReferenceToVariantArrayMember:
    {
        const VariantArrayReference Array = Load<VariantArrayReference>(Address);
        Value.Type = Array.Type;
        Value.Count = Array.Count;
        Value.Target = Array.Items;
        break;
    }
    default:
        break;
    }
    return Value;
}

void WriteReference(const MemberDefinition& Member, void* Address, const ReferenceValue& Value)
{
    // The native structs hold non-const pointers; the cast only matches their type, and nothing is
    // written through Target here.
    void* Target = const_cast<void*>(Value.Target);
    switch (Member.MemberType)
    {
    case ReferenceMember:
    case StringMember:
        StoreField(Address, 0, Value.Target);
        break;
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        std::memset(Address, 0, sizeof(NativeArray));
        StoreField(Address, offsetof(NativeArray, Count), Value.Count);
        StoreField(Address, offsetof(NativeArray, Items), Target);
        break;
    case VariantReferenceMember:
        std::memset(Address, 0, sizeof(VariantReference));
        StoreField(Address, offsetof(VariantReference, Type), Value.Type);
        StoreField(Address, offsetof(VariantReference, Object), Target);
        break;
    case SwitchableTypeMember:
        std::memset(Address, 0, sizeof(SwitchableReference));
        StoreField(Address, offsetof(SwitchableReference, Selector), Value.Selector);
        StoreField(Address, offsetof(SwitchableReference, Object), Target);
        break;
    case ReferenceToVariantArrayMember:
        std::memset(Address, 0, sizeof(VariantArrayReference));
        StoreField(Address, offsetof(VariantArrayReference, Type), Value.Type);
        StoreField(Address, offsetof(VariantArrayReference, Count), Value.Count);
        StoreField(Address, offsetof(VariantArrayReference, Items), Target);
        break;
    default:
        break;
    }
}

// For the variant kinds the type comes first and the target second; UnpackReference relies on that
// order when it assigns the resolved pointers.
PackedPointerFields GetPackedPointerFields(uint32_t Kind)
{
    switch (Kind)
    {
    case ReferenceMember:
    case StringMember:
        return {1, {0, 0}};
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    case SwitchableTypeMember:
        return {1, {4, 0}};
    case VariantReferenceMember:
        return {2, {0, 4}};
    case ReferenceToVariantArrayMember:
        return {2, {0, 8}};
    default:
        return {0, {0, 0}};
    }
}

namespace
{

// The packed form of one pointer-kind element: counts and selectors in place, pointers 0.
void PackReference(const MemberDefinition& Member, const void* Native, uint8_t* Packed)
{
    const ReferenceValue Value = ReadReference(Member, Native);
    // Clearing the whole element is what leaves its pointer fields 0; kinds with neither count nor
    // selector need nothing more.
    std::memset(Packed, 0, MemberElementSize(Member.MemberType));
    switch (Member.MemberType)
    {
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        WriteUInt32LE(Packed, static_cast<uint32_t>(Value.Count));
        break;
    case SwitchableTypeMember:
        WriteUInt32LE(Packed, Value.Selector);
        break;
    case ReferenceToVariantArrayMember:
        // The count lies between the two pointer fields: type at +0, count at +4, items at +8.
        WriteUInt32LE(Packed + 4, static_cast<uint32_t>(Value.Count));
        break;
    default:
        break;
    }
}

// Packed and PackedOffset name the same place, once as memory for reading counts and once as the
// offset given to Resolve. A variant array at offset 40 asks for 40 and 48 and reads its count
// from the bytes at 44.
void UnpackReference(const MemberDefinition& Member, const uint8_t* Packed, uint32_t PackedOffset, void* Native,
                     ResolvePointerFunction Resolve, void* Context)
{
    const PackedPointerFields Fields = GetPackedPointerFields(Member.MemberType);
    const void* Pointers[2] = {nullptr, nullptr};
    for (uint32_t Field = 0; Field < Fields.Count; ++Field)
    {
        Pointers[Field] = Resolve(Context, PackedOffset + Fields.Offsets[Field]);
    }
    // The first pointer is the target for the single-pointer kinds; the variant cases below
    // replace it, since theirs is the type.
    ReferenceValue Value = {nullptr, 0, 0, Pointers[0]};
    switch (Member.MemberType)
    {
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
        Value.Count = ReadInt32LE(Packed);
        break;
    case SwitchableTypeMember:
        Value.Selector = ReadUInt32LE(Packed);
        break;
    case VariantReferenceMember:
        Value.Type = static_cast<const MemberDefinition*>(Pointers[0]);
        Value.Target = Pointers[1];
        break;
    case ReferenceToVariantArrayMember:
        Value.Type = static_cast<const MemberDefinition*>(Pointers[0]);
        Value.Count = ReadInt32LE(Packed + 4);
        Value.Target = Pointers[1];
        break;
    default:
        break;
    }
    WriteReference(Member, Native, Value);
}

} // namespace

// A null Type, or one that starts with EndMember, writes nothing.
void PackObject(const MemberDefinition* Type, const void* Object, uint8_t* Image)
{
    const uint8_t* Native = static_cast<const uint8_t*>(Object);
    uint32_t Offset = 0;
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        const uint8_t* Field = Native + Member->NativeOffset;
        if (Member->MemberType == InlineMember)
        {
            PackObject(Member->ReferencedType, Field, Image + Offset);
        }
        else if (IsPointerKind(Member->MemberType))
        {
            const uint32_t PackedSize = MemberElementSize(Member->MemberType);
            const uint32_t NativeSize = NativeElementSize(Member->MemberType);
            // The strides differ: on a 64-bit host a plain reference takes 8 native bytes but 4
            // packed ones, so element 2 goes from Field + 16 to Offset + 8.
            for (uint32_t Element = 0; Element < MemberArrayWidth(*Member); ++Element)
            {
                PackReference(*Member, Field + Element * NativeSize, Image + Offset + Element * PackedSize);
            }
        }
        else
        {
            std::memcpy(Image + Offset, Field, MemberSize(*Member));
        }
        // Packed members follow each other without alignment gaps: after a 4-byte number a
        // reference packs at 4 and the next member at 8, wherever the struct places them.
        Offset += MemberSize(*Member);
    }
}

void UnpackObject(const MemberDefinition* Type, const uint8_t* Image, uint32_t ImageOffset, void* Object,
                  ResolvePointerFunction Resolve, void* Context)
{
    uint8_t* Native = static_cast<uint8_t*>(Object);
    // This must precede the loop, as it would erase the members already filled. An inline record
    // is cleared again by its own call, before its fields are written.
    FillBytes(NativeObjectSize(Type), 0, Native);
    uint32_t Offset = 0;
    for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        uint8_t* Field = Native + Member->NativeOffset;
        if (Member->MemberType == InlineMember)
        {
            // ImageOffset advances together with Image, so nested pointers are still reported
            // relative to the outermost image: with ImageOffset 100, an inline record at 16 and
            // its pointer at 4, Resolve receives 120.
            UnpackObject(Member->ReferencedType, Image + Offset, ImageOffset + Offset, Field, Resolve, Context);
        }
        else if (IsPointerKind(Member->MemberType))
        {
            const uint32_t PackedSize = MemberElementSize(Member->MemberType);
            const uint32_t NativeSize = NativeElementSize(Member->MemberType);
            for (uint32_t Element = 0; Element < MemberArrayWidth(*Member); ++Element)
            {
                UnpackReference(*Member, Image + Offset + Element * PackedSize,
                                ImageOffset + Offset + Element * PackedSize, Field + Element * NativeSize, Resolve,
                                Context);
            }
        }
        else
        {
            std::memcpy(Field, Image + Offset, MemberSize(*Member));
        }
        Offset += MemberSize(*Member);
    }
}

} // namespace zarvel
