#pragma once

// Member records of compiled-in record types, taken from the C++ fields themselves:
//
//   ZARVEL_MEMBER(bone, ParentIndex)   // Int32Member "ParentIndex" at offsetof(bone, ParentIndex)
//
// The kind follows the field's C++ type, the ArrayWidth its array extent, the name its
// spelling, the native offset its position; references and inline members find their
// target's definition through DefinitionOf<T>. So a definition cannot disagree with the
// struct it describes. (The normalised kinds have no C++ type of their own; only vertex
// formats made at run time use them.)

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_transform.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zarvel
{

// The definition of a record type or element type; specialised next to each definition.
template <typename T>
inline constexpr const MemberDefinition* DefinitionOf = nullptr;

namespace member_inference
{

template <typename T>
struct ArrayTarget
{
    using Element = void;
    static constexpr MemberKind Kind = EndMember;
};
template <typename T>
struct ArrayTarget<ArrayReference<T>>
{
    using Element = T;
    static constexpr MemberKind Kind = ReferenceToArrayMember;
};
template <typename T>
struct ArrayTarget<ArrayOfReferences<T>>
{
    using Element = T;
    static constexpr MemberKind Kind = ArrayOfReferencesMember;
};

// (Whether every target has a definition is checked by the record type tests: comparing an
// extern array's address with null is not a constant expression for every build.)
template <typename T>
constexpr const MemberDefinition* RequireDefinition()
{
    return DefinitionOf<T>;
}

template <typename T>
constexpr MemberKind PlainKind()
{
    if constexpr (std::is_same_v<T, float>)
        return Real32Member;
    else if constexpr (std::is_same_v<T, int8_t>)
        return Int8Member;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return UInt8Member;
    else if constexpr (std::is_same_v<T, int16_t>)
        return Int16Member;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return UInt16Member;
    else if constexpr (std::is_same_v<T, int32_t>)
        return Int32Member;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return UInt32Member;
    else if constexpr (std::is_same_v<T, Transform>)
        return TransformMember;
    else if constexpr (std::is_same_v<T, const char*>)
        return StringMember;
    else if constexpr (std::is_same_v<T, VariantReference>)
        return VariantReferenceMember;
    else if constexpr (std::is_same_v<T, VariantArrayReference>)
        return ReferenceToVariantArrayMember;
    else
        return EndMember;
}

} // namespace member_inference

template <typename Field>
constexpr MemberDefinition DescribeMember(const char* Name, size_t NativeOffset)
{
    using namespace member_inference;
    using Element = std::remove_all_extents_t<Field>;
    constexpr int32_t Width = std::is_array_v<Field> ? static_cast<int32_t>(std::extent_v<Field>) : 0;
    const uint32_t Offset = static_cast<uint32_t>(NativeOffset);
    if constexpr (PlainKind<Element>() != EndMember)
    {
        return {PlainKind<Element>(), Name, nullptr, nullptr, Width, Offset};
    }
    else if constexpr (ArrayTarget<Element>::Kind != EndMember)
    {
        static_assert(Width == 0, "arrays of references are not repeated");
        return {ArrayTarget<Element>::Kind, Name, RequireDefinition<typename ArrayTarget<Element>::Element>(), nullptr,
                0, Offset};
    }
    else if constexpr (std::is_pointer_v<Element>)
    {
        static_assert(Width == 0, "references are not repeated");
        return {ReferenceMember, Name, RequireDefinition<std::remove_cv_t<std::remove_pointer_t<Element>>>(), nullptr,
                0, Offset};
    }
    else
    {
        static_assert(std::is_class_v<Element> && Width == 0, "an inline member is one nested record");
        return {InlineMember, Name, RequireDefinition<Element>(), nullptr, 0, Offset};
    }
}

template <typename Record>
constexpr MemberDefinition EndOfRecord()
{
    return {EndMember, nullptr, nullptr, nullptr, 0, static_cast<uint32_t>(sizeof(Record))};
}

} // namespace zarvel

#define ZARVEL_MEMBER(Record, Field) ::zarvel::DescribeMember<decltype(Record::Field)>(#Field, offsetof(Record, Field))
