#pragma once

// Native records and their file images.
//
// A record in memory is a C++ struct with native pointers; its file image is the packed
// 32-bit layout of its type definition. This module is the one place where the two meet:
//  - Plain members (numbers, arrays of numbers, transforms) have the same bytes in both
//    forms on a little-endian host, so they are copied as they are.
//  - Pointer members have a native form of their own (below: a pointer, or a struct of count
//    and pointer, ...) and a packed form in the image where every pointer is a 32-bit field.
//    PackObject writes counts and selectors and leaves every pointer field 0; the pointers
//    themselves become fixups, reported member by member to the caller, who knows where the
//    targets land. UnpackObject does the reverse with pointers the caller resolves.
// Compiled-in record types are declared with ZARVEL_MEMBER (zarvel_record_types.h), which
// takes each member's kind, width and native offset from the C++ field itself, so a
// definition cannot drift from its struct.

#include "rt/zarvel_data_type.h"

#include <bit>
#include <cstdint>

namespace zarvel
{

static_assert(std::endian::native == std::endian::little, "plain members are copied byte for byte into files");

// The value of a pointer-kind member of a native record, one shape for every kind:
// StringMember and ReferenceMember fill Target; the array kinds Count and Target; the
// variant kinds Type as well; SwitchableTypeMember Selector and Target.
struct ReferenceValue
{
    const MemberDefinition* Type;
    uint32_t Selector;
    int32_t Count;
    const void* Target;
};

bool IsPointerKind(uint32_t Kind); // the reference kinds (2 to 7) and StringMember
ReferenceValue ReadReference(const MemberDefinition& Member, const void* MemberAddress);
void WriteReference(const MemberDefinition& Member, void* MemberAddress, const ReferenceValue& Value);

// Where the pointer fields of a pointer-kind member lie in its packed form: Offsets[0..Count).
// ReferenceMember and StringMember: +0; the two array kinds: +4; VariantReferenceMember:
// +0 (type) and +4 (object); SwitchableTypeMember: +4; ReferenceToVariantArrayMember: +0
// (type) and +8 (items).
struct PackedPointerFields
{
    uint32_t Count;
    uint32_t Offsets[2];
};
PackedPointerFields GetPackedPointerFields(uint32_t Kind);

// Writes the ObjectSize(Type) bytes of Object's file image to Image.
void PackObject(const MemberDefinition* Type, const void* Object, uint8_t* Image);

// Fills the native Object (NativeObjectSize(Type) bytes, which it first zeroes) from Image.
// Resolve is asked for every pointer field, with the field's offset in the image, and
// returns the native address it stands for (null for none).
using ResolvePointerFunction = const void* (*)(void* Context, uint32_t ImageOffset);
void UnpackObject(const MemberDefinition* Type, const uint8_t* Image, uint32_t ImageOffset, void* Object,
                  ResolvePointerFunction Resolve, void* Context);

} // namespace zarvel
