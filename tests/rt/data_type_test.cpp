/*
 * Tests records that are described at run time by arrays of member definitions closed by an
 * EndMember entry. The first group packs native objects into their file image with PackObject and
 * reads them back with UnpackObject, which asks a callback for the address behind each pointer
 * field. Further groups check the sizes, pointer and byte-swapping properties worked out from a
 * definition, default objects and lookup by name. The last group converts or merges objects
 * between two types whose members are paired by name.
 */
#include "rt/zarvel_data_type.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_object_image.h"
#include "rt/zarvel_transform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Builds one entry without a switch table and with native offset 0. The offset is only a
// placeholder until SetPackedNativeOffsets fills it in, so entries made here are meant to go
// through PackedType. Referenced is stored as a plain pointer and must outlive the entry.
constexpr MemberDefinition Member(MemberKind Kind, const char* Name, int32_t Width = 0,
                                  const MemberDefinition* Referenced = nullptr)
{
    return {Kind, Name, Referenced, nullptr, Width, 0};
}

// Closes a definition; there is no separate member count, so an array without this entry has no
// end. Types written out by hand below put the native size of the whole object in this entry's
// offset.
constexpr MemberDefinition End()
{
    return {EndMember, nullptr, nullptr, nullptr, 0, 0};
}

// A type whose objects in memory are laid out as their file image.
struct PackedType
{
    // Other definitions point straight into this array, for example through an inline member, so a
    // PackedType has to outlive the types built on it and must not grow once it is in use.
    std::vector<MemberDefinition> Members;
    explicit PackedType(std::vector<MemberDefinition> List) : Members(std::move(List))
    {
        // The end entry goes in before the offsets are set, because SetPackedNativeOffsets
        // receives only a pointer and needs the entry to know where to stop.
        Members.push_back(End());
        SetPackedNativeOffsets(Members.data());
    }
    // Hands out the raw array that the functions under test take, which is why the tests write
    // *Type. The pointer is valid as long as this object lives.
    const MemberDefinition* operator*() const { return Members.data(); }
};

// Copies the value out instead of casting the pointer, so alignment and aliasing rules do not
// matter. There is no bounds check: Offset + sizeof(T) must lie within Bytes, and T must be
// trivially copyable.
template <typename T>
T At(const std::vector<uint8_t>& Bytes, size_t Offset)
{
    T Value;
    std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
    return Value;
}

// The counterpart of At. It overwrites bytes in place and never grows the vector. For a const
// char* it stores the address of the text, not its characters.
template <typename T>
void Put(std::vector<uint8_t>& Bytes, size_t Offset, T Value)
{
    std::memcpy(Bytes.data() + Offset, &Value, sizeof(T));
}

TEST(DataTypeMemberKinds, SizesAndMarshallingWidthsAreTheFileFormats)
{
    // Rows are indexed by the numeric value of the kind, so their order has to be that of the
    // enumeration. If a kind is added without a row, the last row is left zeroed and its null name
    // fails the comparison.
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
    // A kind outside the table answers with the end entry's name instead of reading past the
    // table.
    EXPECT_STREQ(GetMemberKindInfo(999).Name, "EndMember");
}

// ---- Member kinds against the file image ----
//
// The tests below do not read the kind table back: they pack records of each kind into
// their file images and compare the bytes with the layout a ZV2 file holds (little-endian,
// 32-bit pointer fields, no padding), then read the images back.

// Asked for every pointer field while an image is read back: records the field's image
// offset and stands for it with an address of its own.
struct PointerFieldLog
{
    // Kept in the order of the calls, so a test can check the order of the fields as well as their
    // places.
    std::vector<uint32_t> Offsets;
    // Serves only as a range of distinct addresses. They belong to this log object, so expected
    // and actual addresses have to come from the same log.
    uint8_t Targets[256] = {};
    // Offsets that differ by a multiple of 256 share an address. The offsets 1000 to 1023 used
    // below map to 232 to 255 and stay distinct.
    const void* AddressFor(uint32_t Offset) const { return Targets + Offset % sizeof(Targets); }
};

// Context is the last argument given to UnpackObject and must point to a PointerFieldLog. The
// returned address is what ends up in the native pointer field.
const void* LogPointerField(void* Context, uint32_t ImageOffset)
{
    PointerFieldLog& Log = *static_cast<PointerFieldLog*>(Context);
    Log.Offsets.push_back(ImageOffset);
    return Log.AddressFor(ImageOffset);
}

// Gives the values in the byte order of the host. Callers name T explicitly, because bare integer
// literals would deduce int and produce four bytes per element.
template <typename T>
std::vector<uint8_t> NativeBytes(std::initializer_list<T> Values)
{
    std::vector<uint8_t> Bytes(Values.size() * sizeof(T));
    std::memcpy(Bytes.data(), Values.begin(), Bytes.size());
    return Bytes;
}

// On a little-endian host Native and Image hold the same bytes; on a big-endian one they differ
// for the kinds wider than one byte.
struct PlainKindCase
{
    MemberKind Kind;
    uint32_t ElementBytes;         // of one element in the file
    std::vector<uint8_t> Native;   // two elements as the C++ type holds them
    std::vector<uint8_t> Image;    // the same two elements as the file holds them
};

TEST(DataTypeMemberKinds, PlainKindsPackAsLittleEndianScalarsAndReadBack)
{
    // Each pair holds two different values, so swapped or repeated elements show. An Int16 of -2
    // is 0xFFFE and is stored low byte first as FE FF.
    const PlainKindCase Cases[] = {
        {Int8Member, 1, NativeBytes<int8_t>({-2, 127}), {0xFE, 0x7F}},
        {UInt8Member, 1, NativeBytes<uint8_t>({200, 1}), {0xC8, 0x01}},
        {BinormalInt8Member, 1, NativeBytes<int8_t>({-127, 127}), {0x81, 0x7F}},
        {NormalUInt8Member, 1, NativeBytes<uint8_t>({255, 0}), {0xFF, 0x00}},
        {Int16Member, 2, NativeBytes<int16_t>({-2, 0x1234}), {0xFE, 0xFF, 0x34, 0x12}},
        {UInt16Member, 2, NativeBytes<uint16_t>({0xBEEF, 1}), {0xEF, 0xBE, 0x01, 0x00}},
        {BinormalInt16Member, 2, NativeBytes<int16_t>({-32767, 32767}), {0x01, 0x80, 0xFF, 0x7F}},
        {NormalUInt16Member, 2, NativeBytes<uint16_t>({65535, 0x0102}), {0xFF, 0xFF, 0x02, 0x01}},
        {Int32Member, 4, NativeBytes<int32_t>({-2, 0x12345678}), {0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
        {UInt32Member, 4, NativeBytes<uint32_t>({0xDEADBEEF, 7}), {0xEF, 0xBE, 0xAD, 0xDE, 0x07, 0x00, 0x00, 0x00}},
        // IEEE single: 1.0 is 0x3F800000, -2.5 is 0xC0200000.
        {Real32Member, 4, NativeBytes<float>({1.0f, -2.5f}), {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}},
    };
    for (const PlainKindCase& Case : Cases)
    {
        SCOPED_TRACE(GetMemberKindInfo(Case.Kind).Name);
        const PackedType Type({Member(Case.Kind, "Value", 2)});
        ASSERT_EQ(ObjectSize(*Type), 2 * Case.ElementBytes);
        ASSERT_EQ(Case.Image.size(), 2 * Case.ElementBytes);
        // A loader of the other byte order swaps each scalar as a whole.
        EXPECT_EQ(TypeMarshallingFlags(*Type), Case.ElementBytes);

        // The fill value makes a byte that PackObject leaves unwritten stand out in the
        // comparison.
        std::vector<uint8_t> Image(ObjectSize(*Type), 0xEE);
        PackObject(*Type, Case.Native.data(), Image.data());
        EXPECT_EQ(Image, Case.Image);

        std::vector<uint8_t> Back(NativeObjectSize(*Type), 0xEE);
        PointerFieldLog Log;
        // The 0 is the position of this object within the whole image; it matters only for the
        // offsets reported to the callback.
        UnpackObject(*Type, Image.data(), 0, Back.data(), LogPointerField, &Log);
        EXPECT_EQ(Back, Case.Native);
        EXPECT_TRUE(Log.Offsets.empty()) << "a plain kind has no pointer field";
    }
}

TEST(DataTypeMemberKinds, TransformsPackAsSeventeenLittleEndianWords)
{
    // Flags at 0, Position at 4, Orientation at 16, ScaleShear row after row at 32; 68 bytes,
    // so the second element of a width-2 member starts at 68.
    Transform Pair[2] = {};
    Pair[0].Flags = 5;
    Pair[0].Position[0] = 1.5f;
    Pair[0].Orientation[3] = -1.0f;
    Pair[0].ScaleShear[0][1] = 2.0f;
    Pair[0].ScaleShear[2][2] = 4.0f;
    Pair[1].Flags = 2;
    Pair[1].Position[2] = -8.0f;
    const PackedType Type({Member(TransformMember, "Placement", 2)});
    ASSERT_EQ(ObjectSize(*Type), 136u);
    EXPECT_EQ(TypeMarshallingFlags(*Type), 4u); // every field is a 32-bit word

    std::vector<uint8_t> Image(136, 0xEE);
    PackObject(*Type, Pair, Image.data());
    std::vector<uint8_t> Expected(136, 0);
    WriteUInt32LE(Expected.data() + 0, 5);
    WriteReal32LE(Expected.data() + 4, 1.5f);
    // The fourth float of Orientation: 16 + 3 * 4 = 28.
    WriteReal32LE(Expected.data() + 16 + 12, -1.0f);
    WriteReal32LE(Expected.data() + 32 + 4, 2.0f);
    // Row 2, column 2 of ScaleShear is its ninth float, 8 * 4 = 32 bytes into the matrix.
    WriteReal32LE(Expected.data() + 32 + 32, 4.0f);
    WriteUInt32LE(Expected.data() + 68, 2);
    WriteReal32LE(Expected.data() + 68 + 4 + 8, -8.0f);
    EXPECT_EQ(Image, Expected);

    Transform Back[2];
    std::memset(Back, 0xEE, sizeof(Back));
    PointerFieldLog Log;
    UnpackObject(*Type, Image.data(), 0, Back, LogPointerField, &Log);
    EXPECT_EQ(std::memcmp(Back, Pair, sizeof(Pair)), 0);
    EXPECT_TRUE(Log.Offsets.empty());
}

// The image of one element of a pointer kind: 32-bit fields at these offsets, the rest of
// its bytes none (-1: the kind has no such field). Pointer fields are 0 in the image; the
// reader resolves them by their offset.
struct PointerKindCase
{
    MemberKind Kind;
    uint32_t ElementBytes;
    int32_t TypeField;   // pointer to a type definition
    int32_t TargetField; // pointer to the object, the array or the string
    int32_t CountField;  // signed 32-bit count
    int32_t SelectorField;
};

TEST(DataTypeMemberKinds, PointerKindsPackAsCountsAndSelectorsBesideZeroPointerFields)
{
    const PointerKindCase Cases[] = {
        {ReferenceMember, 4, -1, 0, -1, -1},
        {ReferenceToArrayMember, 8, -1, 4, 0, -1},
        {ArrayOfReferencesMember, 8, -1, 4, 0, -1},
        {VariantReferenceMember, 8, 0, 4, -1, -1},
        {SwitchableTypeMember, 8, -1, 4, -1, 0},
        {ReferenceToVariantArrayMember, 12, 0, 8, 4, -1},
        {StringMember, 4, -1, 0, -1, -1},
    };
    // 70000 is 0x00011170 and does not fit in 16 bits, so a count packed or read with too few
    // bytes would be noticed.
    const int32_t Counts[2] = {3, 70000};
    const uint32_t Selectors[2] = {2, 1};
    for (const PointerKindCase& Case : Cases)
    {
        SCOPED_TRACE(GetMemberKindInfo(Case.Kind).Name);
        const int32_t Fields[] = {Case.TypeField, Case.TargetField, Case.CountField, Case.SelectorField};
        uint32_t FieldCount = 0;
        for (int32_t Field : Fields)
        {
            // Adds 1 for each field the kind has, since the comparison converts to 0 or 1.
            FieldCount += Field >= 0;
        }
        ASSERT_EQ(FieldCount * 4, Case.ElementBytes) << "an element is its 32-bit fields and nothing else";

        // Two elements in a native record; the values tell the elements apart.
        const uint32_t NativeStride = NativeElementSize(Case.Kind);
        // Written out instead of using PackedType because the elements lie NativeStride apart, not
        // as in the image. The end entry carries the size of both elements together.
        const MemberDefinition Type[2] = {{Case.Kind, "Value", nullptr, nullptr, 2, 0},
                                          {EndMember, nullptr, nullptr, nullptr, 0, 2 * NativeStride}};
        ASSERT_EQ(ObjectSize(Type), 2 * Case.ElementBytes);
        // Counts and selectors are swapped as 32-bit words; pointer fields are rewritten by
        // the loader, not swapped.
        const bool HasNumbers = Case.CountField >= 0 || Case.SelectorField >= 0;
        // The flags are the widths to swap, combined. A kind made up of pointers alone contributes
        // 0, even though its fields take 4 bytes each.
        EXPECT_EQ(TypeMarshallingFlags(Type), HasNumbers ? 4u : 0u);

        PointerFieldLog Before;
        std::vector<uint8_t> Native(2 * NativeStride, 0);
        for (uint32_t Element = 0; Element < 2; ++Element)
        {
            // Type and target get different addresses, 100 and 200 for the first element, 101 and
            // 201 for the second. The type address leads into the log's zeroed bytes and not to a
            // real definition. All four parts are supplied for each kind, including those it has
            // no field for.
            const ReferenceValue Value = {static_cast<const MemberDefinition*>(Before.AddressFor(100 + Element)),
                                          Selectors[Element], Counts[Element], Before.AddressFor(200 + Element)};
            WriteReference(Type[0], Native.data() + Element * NativeStride, Value);
        }

        std::vector<uint8_t> Image(ObjectSize(Type), 0xEE);
        PackObject(Type, Native.data(), Image.data());
        // Starting from zeros also states what pointer fields must hold: the native addresses
        // written above must not leak into the image.
        std::vector<uint8_t> Expected(ObjectSize(Type), 0);
        std::vector<uint32_t> PointerOffsets;
        for (uint32_t Element = 0; Element < 2; ++Element)
        {
            const uint32_t Base = Element * Case.ElementBytes;
            if (Case.CountField >= 0)
            {
                WriteUInt32LE(Expected.data() + Base + static_cast<uint32_t>(Case.CountField),
                              static_cast<uint32_t>(Counts[Element]));
            }
            if (Case.SelectorField >= 0)
            {
                WriteUInt32LE(Expected.data() + Base + static_cast<uint32_t>(Case.SelectorField), Selectors[Element]);
            }
            // The type field comes before the target, as in the image, so PointerOffsets is in
            // ascending order and the comparison with Asked checks the order of the callbacks too.
            for (int32_t Field : {Case.TypeField, Case.TargetField})
            {
                if (Field >= 0)
                {
                    PointerOffsets.push_back(Base + static_cast<uint32_t>(Field));
                }
            }
        }
        EXPECT_EQ(Image, Expected);

        // Read back at an image offset of 1000: the reader asks for each pointer field by
        // its offset in the whole image and puts the address it gets where the field was.
        PointerFieldLog Log;
        // Filled with a nonzero pattern so that an address, count or selector left unset cannot
        // pass for a correct one.
        std::vector<uint8_t> Back(Native.size(), 0xEE);
        UnpackObject(Type, Image.data(), 1000, Back.data(), LogPointerField, &Log);
        std::vector<uint32_t> Asked;
        for (uint32_t Offset : Log.Offsets)
        {
            // Back to offsets within the object: a target field at 4 in the first element is
            // reported as 1004.
            Asked.push_back(Offset - 1000);
        }
        EXPECT_EQ(Asked, PointerOffsets);
        for (uint32_t Element = 0; Element < 2; ++Element)
        {
            SCOPED_TRACE("element " + std::to_string(Element));
            const uint32_t Base = 1000 + Element * Case.ElementBytes;
            // Parts the kind has no field for must come back as null or 0, although values for
            // them were given to WriteReference.
            const ReferenceValue Value = ReadReference(Type[0], Back.data() + Element * NativeStride);
            EXPECT_EQ(Value.Target, Log.AddressFor(Base + static_cast<uint32_t>(Case.TargetField)));
            EXPECT_EQ(Value.Type, Case.TypeField >= 0 ? Log.AddressFor(Base + static_cast<uint32_t>(Case.TypeField))
                                                      : nullptr);
            EXPECT_EQ(Value.Count, Case.CountField >= 0 ? Counts[Element] : 0);
            EXPECT_EQ(Value.Selector, Case.SelectorField >= 0 ? Selectors[Element] : 0u);
        }
    }
}

// A record whose native form has padding and 64-bit pointers where its image has neither.
struct MixedRecord
{
    // A 16-bit member has to start at an even address, so one byte of padding follows Tag in
    // memory. The image has none and puts Triple at 1.
    uint8_t Tag;
    int16_t Triple[3];
    const char* Name;
    float Weight;
    VariantArrayReference Items;
    int8_t Last;
};

TEST(DataTypeMemberKinds, MembersLieBackToBackInTheImageWhateverTheirNativeAlignment)
{
    // The native offsets come from the compiler through offsetof and sizeof, so this definition
    // follows MixedRecord on any host. A member added to the record needs an entry here, and the
    // sums below change with it.
    const MemberDefinition Type[] = {
        {UInt8Member, "Tag", nullptr, nullptr, 0, offsetof(MixedRecord, Tag)},
        {Int16Member, "Triple", nullptr, nullptr, 3, offsetof(MixedRecord, Triple)},
        {StringMember, "Name", nullptr, nullptr, 0, offsetof(MixedRecord, Name)},
        {Real32Member, "Weight", nullptr, nullptr, 0, offsetof(MixedRecord, Weight)},
        {ReferenceToVariantArrayMember, "Items", nullptr, nullptr, 0, offsetof(MixedRecord, Items)},
        {Int8Member, "Last", nullptr, nullptr, 0, offsetof(MixedRecord, Last)},
        {EndMember, nullptr, nullptr, nullptr, 0, sizeof(MixedRecord)},
    };
    // 1 + 3 * 2 + 4 + 4 + 12 + 1: Triple at 1, Name at 7, Weight at 11, Items at 15
    // (type at 15, count at 19, items at 23), Last at 27.
    ASSERT_EQ(ObjectSize(Type), 28u);
    EXPECT_EQ(TypeMarshallingFlags(Type), 1u | 2u | 4u);

    MixedRecord Record;
    std::memset(&Record, 0, sizeof(Record));
    Record.Tag = 0x9A;
    Record.Triple[0] = 0x0102;
    Record.Triple[1] = -1;
    Record.Triple[2] = 0x7F00;
    Record.Name = "name";
    Record.Weight = 0.75f;
    // The items address is that of the record itself; any address would do, since it is packed as
    // 0. The count of 6 is stored at byte 19.
    Record.Items = {EmptyType, 6, &Record};
    Record.Last = -3;

    std::vector<uint8_t> Image(28, 0xEE);
    PackObject(Type, &Record, Image.data());
    // Zeros stand for the name at 7 to 10, the type at 15 to 18 and the items at 23 to 26. The
    // last byte is -3 as 0xFD.
    const std::vector<uint8_t> Expected = {0x9A, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0x7F, 0, 0,   0,
                                           0,    0,    0,    0x40, 0x3F, 0,    0,    0, 0,   6,
                                           0,    0,    0,    0,    0,    0,    0,    0xFD};
    EXPECT_EQ(Image, Expected); // 0.75 is 0x3F400000

    PointerFieldLog Log;
    MixedRecord Back;
    // The fill covers the padding too, which is why the members are compared one by one below and
    // not the records as a whole.
    std::memset(&Back, 0xEE, sizeof(Back));
    UnpackObject(Type, Image.data(), 0, &Back, LogPointerField, &Log);
    // The callbacks come in member order, and within Items the type is asked for before the items.
    EXPECT_EQ(Log.Offsets, (std::vector<uint32_t>{7, 15, 23}));
    EXPECT_EQ(Back.Tag, Record.Tag);
    EXPECT_EQ(std::memcmp(Back.Triple, Record.Triple, sizeof(Record.Triple)), 0);
    EXPECT_EQ(Back.Name, Log.AddressFor(7));
    EXPECT_EQ(Back.Weight, 0.75f);
    EXPECT_EQ(static_cast<const void*>(Back.Items.Type), Log.AddressFor(15));
    EXPECT_EQ(Back.Items.Count, 6);
    EXPECT_EQ(Back.Items.Items, Log.AddressFor(23));
    EXPECT_EQ(Back.Last, -3);
}

TEST(DataTypeProperties, EmptyAndNullTypes)
{
    EXPECT_EQ(ObjectSize(EmptyType), 0u);
    // A definition takes 32 bytes per entry and the end entry counts, so even an empty type has a
    // size here, whereas a null type has none.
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
    // Widths 0 and 1 both mean a single element. The sizes add up to 2 + 2 + 6 + 5 = 15, with the
    // inline member counted once despite its width of 3.
    const PackedType Outer({Member(Int16Member, "W0", 0), Member(Int16Member, "W1", 1), Member(Int16Member, "W3", 3),
                            Member(InlineMember, "Nested", 3, *Inner)});
    EXPECT_EQ(MemberSize(Outer.Members[0]), 2u);
    EXPECT_EQ(MemberSize(Outer.Members[1]), 2u);
    EXPECT_EQ(MemberSize(Outer.Members[2]), 6u);
    EXPECT_EQ(MemberSize(Outer.Members[3]), 5u); // ArrayWidth ignored for inline members
    EXPECT_EQ(ObjectSize(*Outer), 15u);
    // Four members and the end entry; the entries of the nested type are not included.
    EXPECT_EQ(TypeDefinitionSize(*Outer), 5u * 32);
    EXPECT_EQ(Outer.Members[3].NativeOffset, 10u);
    EXPECT_EQ(NativeObjectSize(*Outer), 15u);
}

TEST(DataTypeProperties, PointersAndMarshallingFlags)
{
    // The flags combine the swap widths 1, 2 and 4 as bits. Reals uses only 4, Mixed gives 4 | 1 =
    // 5, and a 16-bit member beside an inline Mixed makes 7. Mixed marshalling means that more
    // than one bit is set.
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
    // Target refers to Reals, whose own flags are 4, but a reference does not pass on the flags of
    // the type it points to. An inline member does, as the next line shows.
    EXPECT_EQ(TypeMarshallingFlags(*PointersOnly), 0u);
    EXPECT_EQ(TypeMarshallingFlags(*InlineMixed), 7u);
    EXPECT_FALSE(TypeContainsPointers(*Reals));
    EXPECT_TRUE(TypeContainsPointers(*PointersOnly));
    EXPECT_FALSE(TypeContainsPointers(*InlinePlain)); // an inline member counts only by its type
    const PackedType InlinePointers({Member(InlineMember, "Inner", 0, *PointersOnly)});
    EXPECT_TRUE(TypeContainsPointers(*InlinePointers));

    // A switch table ends at its first null entry, so the count is 2 and the null is not part of
    // it.
    const MemberDefinition* Table[] = {*Reals, *Mixed, nullptr};
    EXPECT_EQ(SwitchTableCount(Table), 2u);
    MemberDefinition Switchable[2] = {{SwitchableTypeMember, "S", nullptr, Table, 0, 0}, End()};
    EXPECT_TRUE(TypeContainsPointers(Switchable));
    // Without a table the member has no type to choose from and is no longer counted as a pointer,
    // although its kind is unchanged.
    Switchable[0].SwitchTable = nullptr;
    EXPECT_FALSE(TypeContainsPointers(Switchable));
}

TEST(DataTypeDefaults, IdentityTransformAtTheNestedPositionAndZerosElsewhere)
{
    const PackedType Inner({Member(Int32Member, "Before"), Member(TransformMember, "Placement")});
    const PackedType Outer({Member(UInt8Member, "Tag"), Member(InlineMember, "Inner", 0, *Inner),
                            Member(Real32Member, "After", 2)});
    ASSERT_EQ(ObjectSize(*Outer), 1u + 4 + 68 + 8);
    // Starts from a nonzero pattern, so the zeros expected below must have been written by the
    // call.
    std::vector<uint8_t> Object(ObjectSize(*Outer), 0xAB);
    // The return value is the number of bytes initialised, which for a whole object equals its
    // size.
    EXPECT_EQ(InitializeDefaultObject(*Outer, Object.data()), Object.size());
    std::vector<uint8_t> Expected(Object.size(), 0);
    const Transform Identity = {0, {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // The transform starts after Tag and Before, at 1 + 4 = 5. The position is odd, so the bytes
    // are copied and not assigned through a Transform pointer.
    std::memcpy(Expected.data() + 5, &Identity, sizeof(Identity));
    EXPECT_EQ(Object, Expected);
}

TEST(DataTypeLookup, FindsMembersWithoutRegardToCaseButNotInsideInlineTypes)
{
    const PackedType Inner({Member(Int32Member, "Deep")});
    const PackedType Type({Member(Int16Member, "First"), Member(InlineMember, "Inner", 0, *Inner),
                           Member(Real32Member, "Normal", 3)});
    uint32_t Offset = 0;
    // The second argument is a base added to the result: 100 + 2 for First + 4 for Inner gives
    // 106.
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
    // Packed types have no padding, so plain arrays can serve as source and destination objects
    // here.
    const float Values[3] = {1.0f, -1.0f, 0.5f};
    int16_t Converted[3] = {};
    ConvertObject(*Source, Values, *Destination, Converted);
    EXPECT_EQ(Converted[0], 32767);
    EXPECT_EQ(Converted[1], -32767);
    // 0.5 * 32767 = 16383.5 lies halfway between two integers.
    EXPECT_EQ(Converted[2], 16384); // 16383.5 rounds to even
}

TEST(DataTypeConversion, ElementCountsFollowTheNarrowerWidth)
{
    const PackedType Four({Member(Real32Member, "V", 4)});
    const PackedType Two({Member(Int32Member, "V", 2)});
    const float FourValues[4] = {1, 2, 3, 4};
    int32_t TwoValues[2] = {-9, -9};
    // Two elements are converted, the smaller of 4 and 2, and the source's 3 and 4 are dropped.
    // Writing all four would run past TwoValues.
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
    // Restores the sevens, because the conversion above has overwritten all four elements.
    std::memcpy(Wide, Again, sizeof(Wide));
    // MergeObject converts the same two elements but skips the step that sets defaults, so the
    // rest of the destination keeps its old content.
    MergeObject(*Two, Pair, *FourInts, Wide);
    EXPECT_EQ(Wide[2], 7); // untouched
}

// Source and Expected are raw bytes, since the kinds differ from row to row and share no C++ type.
struct NumericCase
{
    const char* Name;
    MemberKind From;
    std::vector<uint8_t> Source;
    MemberKind To;
    std::vector<uint8_t> Expected;
};

// Chosen by the type of the literal: BytesOf(1.0f) gives the bits of a float, BytesOf(1) those of
// an integer. A wrong suffix in the table below would compile and change the case.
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

// Takes a wider integer so that signed and unsigned 16-bit values can share it: -1 and 0xFFFF both
// give FF FF. The casts drop the bits above.
std::vector<uint8_t> BytesOf16(int32_t Value)
{
    return {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
}

TEST(DataTypeConversion, NumericRules)
{
    // Normalised kinds scale by their largest value, then the result is rounded and cut to its low
    // bits. 1.5 * 255 = 382.5 rounds to 382, or 0x17E, leaving 0x7E = 126; -1.0 * 255 = -255
    // leaves 1. Turned into plain integers they become 0, 1 or -1 with the limit near one half: 64
    // / 127 is above it and 63 / 127 below.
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
        // Both members need the same name; otherwise the conversion would find no partner and
        // leave the default.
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
    // The destination holds A at 0, Placement at 4 to 71 and Other at 72. The fill of 0x11 tells a
    // written default from bytes left alone.
    std::vector<uint8_t> Object(ObjectSize(*Destination), 0x11);
    ConvertObject(*Source, &A, *Destination, Object.data());
    EXPECT_EQ(At<int32_t>(Object, 0), 42);
    EXPECT_EQ(At<float>(Object, 4 + 16 + 12), 1.0f); // identity quaternion w
    EXPECT_EQ(At<int32_t>(Object, 72), 0);

    std::vector<uint8_t> Merged(ObjectSize(*Destination), 0x11);
    MergeObject(*Source, &A, *Destination, Merged.data());
    EXPECT_EQ(At<int32_t>(Merged, 0), 42);
    // Four fill bytes read as one integer: the merge did not touch the member that the source
    // lacks.
    EXPECT_EQ(At<int32_t>(Merged, 72), 0x11111111);
}

TEST(DataTypeConversion, ReferencesAndTransformsAreNotMadeFromOtherKinds)
{
    const PackedType Source({Member(Real32Member, "Placement"), Member(Int32Member, "Target")});
    const PackedType Destination({Member(TransformMember, "Placement"), Member(ReferenceMember, "Target")});
    // Target is declared as an Int32, so the bits of 6.0f are read as an integer. The value does
    // not matter, as long as it does not end up in the reference.
    const float Values[2] = {5.0f, 6.0f};
    std::vector<uint8_t> Object(NativeObjectSize(*Destination) + 8, 0x22);
    // The names match in both members, but the kinds do not convert into a transform or a
    // reference, so the destination gets the same defaults as for a missing member.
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
    // The nested names differ in case and X sits behind Y in the destination, so the match has to
    // be made by name at both levels.
    const PackedType Destination({Member(UInt8Member, "Tag"), Member(InlineMember, "INNER", 0, *InnerDestination)});
    const float X = 7.0f;
    std::vector<uint8_t> Object(ObjectSize(*Destination), 0x33);
    ConvertObject(*Source, &X, *Destination, Object.data());
    // One byte for Tag, two for Y and two for X with 7 in the low byte. Tag and Y have no partner
    // and are zero.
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
    // Used is read and advanced by the conversion. The resulting strings point into Text, so they
    // are valid only while that array lives and is not reused.
    const ConversionStringBuffer Buffer = {Text, &Used, sizeof(Text)};
    std::vector<uint8_t> To(24, 0x44);
    ConvertObject(NativeSource, From.data(), Native, To.data(), &Buffer);
    EXPECT_STREQ(At<const char*>(To, 0), "1.500000");
    EXPECT_EQ(At<const char*>(To, 0), Text);
    EXPECT_STREQ(At<const char*>(To, 8), "-5");
    EXPECT_EQ(At<const char*>(To, 8), Text + 12); // 9 bytes rounded up to 12
    // 12 bytes for the first string and 4 for "-5", whose 3 bytes with the terminator are rounded
    // up as well.
    EXPECT_EQ(Used, 16u);
    EXPECT_EQ(At<float>(To, 16), 2.25f);
    EXPECT_EQ(At<int32_t>(To, 20), 7); // integers parse without a fraction

    // Without a buffer, and when the text does not fit, the string is null.
    ConvertObject(NativeSource, From.data(), Native, To.data());
    EXPECT_EQ(At<const char*>(To, 0), nullptr);
    // Leaves 64 - 60 = 4 bytes. The string that does not fit must leave the count alone, since the
    // next one is still placed at 60 and brings it to 64.
    uint32_t Full = 60;
    const ConversionStringBuffer Small = {Text, &Full, sizeof(Text)};
    ConvertObject(NativeSource, From.data(), Native, To.data(), &Small);
    EXPECT_EQ(At<const char*>(To, 0), nullptr); // nine bytes do not fit in four
    EXPECT_EQ(At<const char*>(To, 8), Text + 60); // three do
    EXPECT_EQ(Full, 64u);
}

} // namespace
