#include "rt/zarvel_data_type.h"

#include "rt/zarvel_object_image.h"
#include "rt/zarvel_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

constexpr MemberDefinition Member(MemberKind Kind, const char* Name, int32_t Width = 0,
                                  const MemberDefinition* Referenced = nullptr)
{
    return {Kind, Name, Referenced, nullptr, Width, 0};
}

constexpr MemberDefinition End()
{
    return {EndMember, nullptr, nullptr, nullptr, 0, 0};
}

// A type whose objects in memory are laid out as their file image.
struct PackedType
{
    std::vector<MemberDefinition> Members;
    explicit PackedType(std::vector<MemberDefinition> List) : Members(std::move(List))
    {
        Members.push_back(End());
        SetPackedNativeOffsets(Members.data());
    }
    const MemberDefinition* operator*() const { return Members.data(); }
};

template <typename T>
T At(const std::vector<uint8_t>& Bytes, size_t Offset)
{
    T Value;
    std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    return Value;
}

template <typename T>
void Put(std::vector<uint8_t>& Bytes, size_t Offset, T Value)
{
    std::memcpy(Bytes.data() + Offset, &Value, sizeof(T));
}

TEST(DataTypeMemberKinds, SizesAndMarshallingWidthsAreTheFileFormats)
{
    const struct
    {
        const char* Name;
        uint32_t Size;
        uint32_t Width;
        const char* ElementTypeName;
    } Rows[MemberKindCount] = {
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
    for (uint32_t Kind = 0; Kind < MemberKindCount; ++Kind)
    {
        const MemberKindInfo& Info = GetMemberKindInfo(Kind);
        EXPECT_STREQ(Info.Name, Rows[Kind].Name) << Kind;
        EXPECT_EQ(Info.ElementSize, Rows[Kind].Size) << Kind;
        EXPECT_EQ(Info.MarshallingWidth, Rows[Kind].Width) << Kind;
        EXPECT_STREQ(Info.ElementTypeName, Rows[Kind].ElementTypeName) << Kind;
    }
    EXPECT_STREQ(GetMemberKindInfo(999).Name, "EndMember");
}

TEST(DataTypeProperties, EmptyAndNullTypes)
{
    EXPECT_EQ(ObjectSize(EmptyType), 0u);
    EXPECT_EQ(TypeDefinitionSize(EmptyType), 32u);
    EXPECT_FALSE(TypeContainsPointers(EmptyType));
    EXPECT_EQ(TypeMarshallingFlags(EmptyType), 0u);
    EXPECT_EQ(ObjectSize(nullptr), 0u);
    EXPECT_EQ(TypeDefinitionSize(nullptr), 0u);
    EXPECT_EQ(SwitchTableCount(nullptr), 0u);
}

TEST(DataTypeProperties, WidthsAndInlineSizes)
{
    const PackedType Inner({Member(Real32Member, "A"), Member(UInt8Member, "B")}); // 5 bytes
    const PackedType Outer({Member(Int16Member, "W0", 0), Member(Int16Member, "W1", 1), Member(Int16Member, "W3", 3),
                            Member(InlineMember, "Nested", 3, *Inner)});
    EXPECT_EQ(MemberSize(Outer.Members[0]), 2u);
    EXPECT_EQ(MemberSize(Outer.Members[1]), 2u);
    EXPECT_EQ(MemberSize(Outer.Members[2]), 6u);
    EXPECT_EQ(MemberSize(Outer.Members[3]), 5u); // ArrayWidth ignored for inline members
    EXPECT_EQ(ObjectSize(*Outer), 15u);
    EXPECT_EQ(TypeDefinitionSize(*Outer), 5u * 32);
    EXPECT_EQ(Outer.Members[3].NativeOffset, 10u);
    EXPECT_EQ(NativeObjectSize(*Outer), 15u);
}

TEST(DataTypeProperties, PointersAndMarshallingFlags)
{
    const PackedType Reals({Member(Real32Member, "X", 3), Member(Real32Member, "Y")});
    const PackedType Mixed({Member(Real32Member, "X"), Member(UInt8Member, "Y")});
    const PackedType PointersOnly({Member(StringMember, "Name"), Member(ReferenceMember, "Target", 0, *Reals),
                                   Member(VariantReferenceMember, "Extra")});
    const PackedType InlineMixed({Member(InlineMember, "Inner", 0, *Mixed), Member(Int16Member, "Z")});
    const PackedType InlinePlain({Member(InlineMember, "Inner", 0, *Reals)});
    EXPECT_EQ(TypeMarshallingFlags(*Reals), 4u);
    EXPECT_FALSE(IsMixedMarshalling(TypeMarshallingFlags(*Reals)));
    EXPECT_EQ(TypeMarshallingFlags(*Mixed), 5u);
    EXPECT_TRUE(IsMixedMarshalling(TypeMarshallingFlags(*Mixed)));
    EXPECT_EQ(TypeMarshallingFlags(*PointersOnly), 0u);
    EXPECT_EQ(TypeMarshallingFlags(*InlineMixed), 7u);
    EXPECT_FALSE(TypeContainsPointers(*Reals));
    EXPECT_TRUE(TypeContainsPointers(*PointersOnly));
    EXPECT_FALSE(TypeContainsPointers(*InlinePlain)); // an inline member counts only by its type
    const PackedType InlinePointers({Member(InlineMember, "Inner", 0, *PointersOnly)});
    EXPECT_TRUE(TypeContainsPointers(*InlinePointers));

    const MemberDefinition* Table[] = {*Reals, *Mixed, nullptr};
    EXPECT_EQ(SwitchTableCount(Table), 2u);
    MemberDefinition Switchable[2] = {{SwitchableTypeMember, "S", nullptr, Table, 0, 0}, End()};
    EXPECT_TRUE(TypeContainsPointers(Switchable));
    Switchable[0].SwitchTable = nullptr;
    EXPECT_FALSE(TypeContainsPointers(Switchable));
}

TEST(DataTypeDefaults, IdentityTransformAtTheNestedPositionAndZerosElsewhere)
{
    const PackedType Inner({Member(Int32Member, "Before"), Member(TransformMember, "Placement")});
    const PackedType Outer({Member(UInt8Member, "Tag"), Member(InlineMember, "Inner", 0, *Inner),
                            Member(Real32Member, "After", 2)});
    ASSERT_EQ(ObjectSize(*Outer), 1u + 4 + 68 + 8);
    std::vector<uint8_t> Object(ObjectSize(*Outer), 0xAB);
    EXPECT_EQ(InitializeDefaultObject(*Outer, Object.data()), Object.size());
    std::vector<uint8_t> Expected(Object.size(), 0);
    const Transform Identity = {0, {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::memcpy(Expected.data() + 5, &Identity, sizeof(Identity));
    EXPECT_EQ(Object, Expected);
}

TEST(DataTypeLookup, FindsMembersWithoutRegardToCaseButNotInsideInlineTypes)
{
    const PackedType Inner({Member(Int32Member, "Deep")});
    const PackedType Type({Member(Int16Member, "First"), Member(InlineMember, "Inner", 0, *Inner),
                           Member(Real32Member, "Normal", 3)});
    uint32_t Offset = 0;
    const MemberDefinition* Found = FindMemberByName(*Type, 100, "nORMAL", &Offset);
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found, &Type.Members[2]);
    EXPECT_EQ(Offset, 106u);
    EXPECT_EQ(FindMemberByName(*Type, 0, "Deep", &Offset), nullptr);
    EXPECT_EQ(FindMemberByName(*Type, 0, "Missing", &Offset), nullptr);
    EXPECT_EQ(FindMemberByName(nullptr, 0, "First", &Offset), nullptr);
}

TEST(DataTypeConversion, RealsToBinormalsMatchNamesWithoutRegardToCase)
{
    const PackedType Source({Member(Real32Member, "Normal", 3)});
    const PackedType Destination({Member(BinormalInt16Member, "normal", 3)});
    const float Values[3] = {1.0f, -1.0f, 0.5f};
    int16_t Converted[3] = {};
    ConvertObject(*Source, Values, *Destination, Converted);
    EXPECT_EQ(Converted[0], 32767);
    EXPECT_EQ(Converted[1], -32767);
    EXPECT_EQ(Converted[2], 16384); // 16383.5 rounds to even
}

TEST(DataTypeConversion, ElementCountsFollowTheNarrowerWidth)
{
    const PackedType Four({Member(Real32Member, "V", 4)});
    const PackedType Two({Member(Int32Member, "V", 2)});
    const float FourValues[4] = {1, 2, 3, 4};
    int32_t TwoValues[2] = {-9, -9};
    ConvertObject(*Four, FourValues, *Two, TwoValues);
    EXPECT_EQ(TwoValues[0], 1);
    EXPECT_EQ(TwoValues[1], 2);

    const PackedType FourInts({Member(Int32Member, "V", 4)});
    const int32_t Pair[2] = {5, 6};
    int32_t Wide[4] = {7, 7, 7, 7};
    ConvertObject(*Two, Pair, *FourInts, Wide);
    EXPECT_EQ(Wide[0], 5);
    EXPECT_EQ(Wide[1], 6);
    EXPECT_EQ(Wide[2], 0); // defaults
    EXPECT_EQ(Wide[3], 0);
    const int32_t Again[4] = {7, 7, 7, 7};
    std::memcpy(Wide, Again, sizeof(Wide));
    MergeObject(*Two, Pair, *FourInts, Wide);
    EXPECT_EQ(Wide[2], 7); // untouched
}

struct NumericCase
{
    const char* Name;
    MemberKind From;
    std::vector<uint8_t> Source;
    MemberKind To;
    std::vector<uint8_t> Expected;
};

std::vector<uint8_t> BytesOf(float Value)
{
    std::vector<uint8_t> Bytes(4);
    std::memcpy(Bytes.data(), &Value, 4);
    return Bytes;
}

std::vector<uint8_t> BytesOf(int32_t Value)
{
    std::vector<uint8_t> Bytes(4);
    std::memcpy(Bytes.data(), &Value, 4);
    return Bytes;
}

std::vector<uint8_t> BytesOf16(int32_t Value)
{
    return {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
}

TEST(DataTypeConversion, NumericRules)
{
    const NumericCase Cases[] = {
        {"1.5 to NormalUInt8 keeps the low bits of 382", Real32Member, BytesOf(1.5f), NormalUInt8Member, {126}},
        {"BinormalInt8 64 is positive", BinormalInt8Member, {64}, Int32Member, BytesOf(1)},
        {"BinormalInt8 63 is zero", BinormalInt8Member, {63}, Int32Member, BytesOf(0)},
        {"BinormalInt8 -64 is negative", BinormalInt8Member, {static_cast<uint8_t>(-64)}, Int32Member, BytesOf(-1)},
        {"NormalUInt8 128 is positive", NormalUInt8Member, {128}, Int16Member, BytesOf16(1)},
        {"NormalUInt8 127 is zero", NormalUInt8Member, {127}, Int16Member, BytesOf16(0)},
        {"NormalUInt16 32768 is positive", NormalUInt16Member, BytesOf16(32768), UInt8Member, {1}},
        {"BinormalInt16 -16384 is negative", BinormalInt16Member, BytesOf16(-16384), Int32Member, BytesOf(-1)},
        {"BinormalInt16 -16383 is zero", BinormalInt16Member, BytesOf16(-16383), Int32Member, BytesOf(0)},
        {"2.5 rounds to even", Real32Member, BytesOf(2.5f), Int32Member, BytesOf(2)},
        {"3.5 rounds to even", Real32Member, BytesOf(3.5f), Int32Member, BytesOf(4)},
        {"-2.5 rounds to even", Real32Member, BytesOf(-2.5f), Int32Member, BytesOf(-2)},
        {"300 into Int8 keeps the low bits", Real32Member, BytesOf(300.0f), Int8Member, {44}},
        {"-1 into UInt16 keeps the low bits", Int32Member, BytesOf(-1), UInt16Member, BytesOf16(0xFFFF)},
        {"UInt8 200 into Int8 keeps the low bits", UInt8Member, {200}, Int8Member, {200}},
        {"Int8 -1 as a signed real", Int8Member, {0xFF}, Real32Member, BytesOf(-1.0f)},
        {"UInt8 255 as an unsigned real", UInt8Member, {0xFF}, Real32Member, BytesOf(255.0f)},
        {"UInt16 65535 as an unsigned real", UInt16Member, BytesOf16(65535), Real32Member, BytesOf(65535.0f)},
        {"BinormalInt8 127 is one", BinormalInt8Member, {127}, Real32Member, BytesOf(127.0f * (1.0f / 127.0f))},
        {"-1.0 into NormalUInt8 is not clamped", Real32Member, BytesOf(-1.0f), NormalUInt8Member, {1}},
        {"BinormalInt8 -127 into BinormalInt16", BinormalInt8Member, {static_cast<uint8_t>(-127)}, BinormalInt16Member,
         BytesOf16(-32767)},
    };
    for (const NumericCase& Case : Cases)
    {
        const PackedType Source({Member(Case.From, "Value")});
        const PackedType Destination({Member(Case.To, "Value")});
        std::vector<uint8_t> Result(ObjectSize(*Destination), 0xCC);
        ConvertObject(*Source, Case.Source.data(), *Destination, Result.data());
        EXPECT_EQ(Result, Case.Expected) << Case.Name;
    }
}

TEST(DataTypeConversion, MissingMembersDefaultInConvertAndStayInMerge)
{
    const PackedType Source({Member(Int32Member, "A")});
    const PackedType Destination({Member(Int32Member, "A"), Member(TransformMember, "Placement"),
                                  Member(Int32Member, "Other")});
    const int32_t A = 42;
    std::vector<uint8_t> Object(ObjectSize(*Destination), 0x11);
    ConvertObject(*Source, &A, *Destination, Object.data());
    EXPECT_EQ(At<int32_t>(Object, 0), 42);
    EXPECT_EQ(At<float>(Object, 4 + 16 + 12), 1.0f); // identity quaternion w
    EXPECT_EQ(At<int32_t>(Object, 72), 0);

    std::vector<uint8_t> Merged(ObjectSize(*Destination), 0x11);
    MergeObject(*Source, &A, *Destination, Merged.data());
    EXPECT_EQ(At<int32_t>(Merged, 0), 42);
    EXPECT_EQ(At<int32_t>(Merged, 72), 0x11111111);
}

TEST(DataTypeConversion, ReferencesAndTransformsAreNotMadeFromOtherKinds)
{
    const PackedType Source({Member(Real32Member, "Placement"), Member(Int32Member, "Target")});
    const PackedType Destination({Member(TransformMember, "Placement"), Member(ReferenceMember, "Target")});
    const float Values[2] = {5.0f, 6.0f};
    std::vector<uint8_t> Object(NativeObjectSize(*Destination) + 8, 0x22);
    ConvertObject(*Source, Values, *Destination, Object.data());
    EXPECT_EQ(At<uint32_t>(Object, 0), 0u);       // identity flags
    EXPECT_EQ(At<float>(Object, 4 + 12 + 12), 1.0f); // identity w
    EXPECT_EQ(At<uint32_t>(Object, 68), 0u);        // reference left at its default
}

TEST(DataTypeConversion, InlineMembersConvertRecursively)
{
    const PackedType InnerSource({Member(Real32Member, "X")});
    const PackedType InnerDestination({Member(Int16Member, "Y"), Member(Int16Member, "X")});
    const PackedType Source({Member(InlineMember, "Inner", 0, *InnerSource)});
    const PackedType Destination({Member(UInt8Member, "Tag"), Member(InlineMember, "INNER", 0, *InnerDestination)});
    const float X = 7.0f;
    std::vector<uint8_t> Object(ObjectSize(*Destination), 0x33);
    ConvertObject(*Source, &X, *Destination, Object.data());
    EXPECT_EQ(Object, (std::vector<uint8_t>{0, 0, 0, 7, 0}));
}

TEST(DataTypeConversion, StringsFromValuesAndValuesFromStrings)
{
    // StringMember fields hold native pointers, so both types are laid out natively here.
    const MemberDefinition NativeSource[5] = {
        {Real32Member, "R", nullptr, nullptr, 0, 0}, {Int32Member, "I", nullptr, nullptr, 0, 4},
        {StringMember, "T", nullptr, nullptr, 0, 8}, {StringMember, "U", nullptr, nullptr, 0, 16},
        {EndMember, nullptr, nullptr, nullptr, 0, 24}};
    const MemberDefinition Native[5] = {
        {StringMember, "R", nullptr, nullptr, 0, 0},  {StringMember, "I", nullptr, nullptr, 0, 8},
        {Real32Member, "T", nullptr, nullptr, 0, 16}, {Int32Member, "U", nullptr, nullptr, 0, 20},
        {EndMember, nullptr, nullptr, nullptr, 0, 24}};
    std::vector<uint8_t> From(24, 0);
    Put<float>(From, 0, 1.5f);
    Put<int32_t>(From, 4, -5);
    Put<const char*>(From, 8, "2.25");
    Put<const char*>(From, 16, "7.6");

    char Text[64];
    uint32_t Used = 0;
    const ConversionStringBuffer Buffer = {Text, &Used, sizeof(Text)};
    std::vector<uint8_t> To(24, 0x44);
    ConvertObject(NativeSource, From.data(), Native, To.data(), &Buffer);
    EXPECT_STREQ(At<const char*>(To, 0), "1.500000");
    EXPECT_EQ(At<const char*>(To, 0), Text);
    EXPECT_STREQ(At<const char*>(To, 8), "-5");
    EXPECT_EQ(At<const char*>(To, 8), Text + 12); // 9 bytes rounded up to 12
    EXPECT_EQ(Used, 16u);
    EXPECT_EQ(At<float>(To, 16), 2.25f);
    EXPECT_EQ(At<int32_t>(To, 20), 7); // integers parse without a fraction

    // Without a buffer, and when the text does not fit, the string is null.
    ConvertObject(NativeSource, From.data(), Native, To.data());
    EXPECT_EQ(At<const char*>(To, 0), nullptr);
    uint32_t Full = 60;
    const ConversionStringBuffer Small = {Text, &Full, sizeof(Text)};
    ConvertObject(NativeSource, From.data(), Native, To.data(), &Small);
    EXPECT_EQ(At<const char*>(To, 0), nullptr); // nine bytes do not fit in four
    EXPECT_EQ(At<const char*>(To, 8), Text + 60); // three do
    EXPECT_EQ(Full, 64u);
}

} // namespace
