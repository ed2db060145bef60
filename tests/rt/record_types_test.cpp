/*
 * Checks the record type definitions in two ways: against sizes, flags and members stated by hand,
 * and by sending objects through PackObject and UnpackObject. For the generic checks, Filler walks
 * a definition, writes recognisable values into a zeroed native buffer and records which pointer
 * belongs at which image offset. ExpectRoundTrip then packs that buffer and unpacks it again, with
 * ResolveFromMap handing the recorded pointers back. ExpectImageOfStatedSize uses the same filler
 * but measures the image against the hand-written sizes, so an error shared by ObjectSize and
 * PackObject still shows. The last tests use real structs, which ties the C++ field layout to the
 * definitions.
 */
#include "rt/zarvel_record_types.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_object_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Object sizes as the file format states them; flags 0 for the types made only of pointers
// and strings, 4 for every other. In the order of the placement settings.
struct StatedRecordType
{
    const char* Name;
    uint32_t Size;
    uint32_t Flags;
};
// Entry n is compared with NamedRecordTypes[n], so the order here matters as much as the values. A
// new record type needs its row at the same position in both tables.
const StatedRecordType StatedRecordTypes[NamedRecordTypeCount] = {
    {"animation", 20, 4},          {"art_tool_info", 64, 4},     {"curve", 20, 4},
    {"exporter_info", 20, 4},      {"material_map", 8, 0},       {"material", 24, 4},
    {"bone_binding", 36, 4},       {"material_binding", 4, 0},   {"morph_target", 8, 0},
    {"mesh", 44, 4},               {"model_mesh_binding", 4, 0}, {"model", 84, 4},
    {"periodic_loop", 48, 4},      {"pixel_layout", 36, 4},      {"light_info", 8, 0},
    {"camera_info", 8, 0},         {"bone", 156, 4},             {"skeleton", 12, 4},
    {"strings", 4, 0},             {"texture_mip_level", 12, 4}, {"texture_image", 8, 4},
    {"texture", 76, 4},            {"vector_track", 28, 4},      {"transform_track", 64, 4},
    {"text_track_entry", 8, 4},    {"text_track", 12, 4},        {"track_group", 136, 4},
    {"tri_material_group", 12, 4}, {"tri_annotation_set", 24, 4}, {"tri_topology", 72, 4},
    {"vertex_annotation_set", 24, 4}, {"vertex_data", 20, 4},
};
// Kept apart because file_info has no row in the named table and no placement setting; both size
// tests check it separately after their loops.
constexpr uint32_t FileInfoSize = 92;

// Placement identifiers run without gaps from 0x10001 in table order, so inserting a type in the
// middle renumbers all those after it. With 32 types the last one, index 31, gets 0x10001 + 31 =
// 0x10020.
TEST(RecordTypes, NamedTypesInSettingsOrderWithTheirSizesAndFlags)
{
    for (uint32_t Index = 0; Index < NamedRecordTypeCount; ++Index)
    {
        const NamedRecordType& Named = NamedRecordTypes[Index];
        EXPECT_STREQ(Named.Name, StatedRecordTypes[Index].Name) << Index;
        EXPECT_EQ(Named.PlacementSettingIdentifier, 0x10001u + Index) << Named.Name;
        EXPECT_EQ(ObjectSize(Named.Type), StatedRecordTypes[Index].Size) << Named.Name;
        EXPECT_EQ(TypeMarshallingFlags(Named.Type), StatedRecordTypes[Index].Flags) << Named.Name;
        EXPECT_FALSE(IsMixedMarshalling(TypeMarshallingFlags(Named.Type))) << Named.Name;
    }
    // Pins the end of the range to a literal, so that adding or removing a type fails here even if
    // both tables were changed together.
    EXPECT_EQ(NamedRecordTypes[NamedRecordTypeCount - 1].PlacementSettingIdentifier, 0x10020u);
    EXPECT_EQ(ObjectSize(FileInfoType), FileInfoSize);
    EXPECT_EQ(TypeMarshallingFlags(FileInfoType), 4u);
}

TEST(RecordTypes, MembersInFileOrderWithTheirKinds)
{
    // The expected bone members in image order. Their sizes of 4, 4, 68, 64, 4, 4 and 8 bytes put
    // them at offsets 0, 4, 8, 76, 140, 144 and 148, and add up to the stated 156.
    const struct
    {
        const char* Name;
        MemberKind Kind;
        int32_t Width;
        const MemberDefinition* Referenced;
    } Bone[] = {
        {"Name", StringMember, 0, nullptr},
        {"ParentIndex", Int32Member, 0, nullptr},
        {"Transform", TransformMember, 0, nullptr},
        {"InverseWorldTransform", Real32Member, 16, nullptr},
        {"LightInfo", ReferenceMember, 0, LightInfoType},
        {"CameraInfo", ReferenceMember, 0, CameraInfoType},
        {"ExtendedData", VariantReferenceMember, 0, nullptr},
    };
    // Must stop the test on failure: the loop below indexes seven members and would run past the
    // end of a shorter definition.
    ASSERT_EQ(MemberCount(BoneType), 7u);
    for (uint32_t Index = 0; Index < 7; ++Index)
    {
        EXPECT_STREQ(BoneType[Index].Name, Bone[Index].Name);
        EXPECT_EQ(BoneType[Index].MemberType, Bone[Index].Kind) << Bone[Index].Name;
        EXPECT_EQ(BoneType[Index].ArrayWidth, Bone[Index].Width) << Bone[Index].Name;
        EXPECT_EQ(BoneType[Index].ReferencedType, Bone[Index].Referenced) << Bone[Index].Name;
    }
    // From here on single members are picked by index, so these checks also fail when a member is
    // inserted or removed ahead of them.
    EXPECT_EQ(TextureType[6].MemberType, InlineMember);
    EXPECT_EQ(TextureType[6].ReferencedType, PixelLayoutType);
    EXPECT_EQ(SkeletonType[1].MemberType, ReferenceToArrayMember);
    EXPECT_EQ(SkeletonType[1].ReferencedType, BoneType);
    EXPECT_EQ(AnimationType[3].MemberType, ArrayOfReferencesMember);
    EXPECT_EQ(AnimationType[3].ReferencedType, TrackGroupType);
    EXPECT_EQ(CurveType[1].ReferencedType, Real32ElementType);
    // The element type decides how many bytes each array item takes: Int16 here means 2 per item,
    // where Int32 would mean 4.
    EXPECT_EQ(TriTopologyType[2].ReferencedType, Int16ElementType);
    EXPECT_EQ(TextureMipLevelType[1].ReferencedType, UInt8ElementType);
    EXPECT_EQ(VertexDataType[0].MemberType, ReferenceToVariantArrayMember);
    EXPECT_EQ(FileInfoType[12].MemberType, VariantReferenceMember);
}

TEST(RecordTypes, EveryReferenceAndInlineMemberHasItsTarget)
{
    std::vector<std::pair<std::string, const MemberDefinition*>> Types = {{"file_info", FileInfoType}};
    for (const NamedRecordType& Named : NamedRecordTypes)
    {
        Types.emplace_back(Named.Name, Named.Type);
    }
    for (const auto& [Name, Type] : Types)
    {
        // Definitions carry no length; a member of kind EndMember closes each one, and without it
        // this walk would not stop.
        for (const MemberDefinition* Member = Type; Member->MemberType != EndMember; ++Member)
        {
            // The two variant kinds are left out on purpose: their type is a pointer stored in the
            // object beside the data, so the definition has none to name.
            const bool NeedsTarget = Member->MemberType == InlineMember || Member->MemberType == ReferenceMember ||
                                     Member->MemberType == ReferenceToArrayMember ||
                                     Member->MemberType == ArrayOfReferencesMember;
            // Comparing for equality tests both directions: a missing target fails, and so does a
            // target on a kind that should not have one.
            EXPECT_EQ(Member->ReferencedType != nullptr, NeedsTarget) << Name << "." << Member->Name;
            EXPECT_EQ(Member->SwitchTable, nullptr) << Name << "." << Member->Name;
        }
        // A pointer takes 4 bytes in the image but the platform's pointer size in memory, so the
        // native object may be larger than its image but not smaller.
        EXPECT_EQ(NativeObjectSize(Type) >= ObjectSize(Type), true) << Name;
    }
}

TEST(RecordTypes, ElementTypesAreNamedAfterTheirKind)
{
    // An element type is a definition with a single member. The array width is not part of the
    // name, so the three Real32 rows differ only in width and size: 4, 3 x 4 = 12 and 4 x 4 = 16
    // bytes. A transform is 4 bytes of flags, 12 of position, 16 of orientation and 36 of scale
    // and shear, 68 in all.
    const struct
    {
        const MemberDefinition* Type;
        const char* Name;
        MemberKind Kind;
        int32_t Width;
        uint32_t Size;
    } Elements[] = {
        {StringsType, "String", StringMember, 0, 4},         {Int16ElementType, "Int16", Int16Member, 0, 2},
        {Int32ElementType, "Int32", Int32Member, 0, 4},      {UInt8ElementType, "UInt8", UInt8Member, 0, 1},
        {UInt32ElementType, "UInt32", UInt32Member, 0, 4},   {Real32ElementType, "Real32", Real32Member, 0, 4},
        {Real32x3ElementType, "Real32", Real32Member, 3, 12}, {Real32x4ElementType, "Real32", Real32Member, 4, 16},
        {TransformElementType, "Transform", TransformMember, 0, 68},
    };
    for (const auto& Element : Elements)
    {
        ASSERT_EQ(MemberCount(Element.Type), 1u) << Element.Name;
        EXPECT_STREQ(Element.Type[0].Name, Element.Name);
        EXPECT_EQ(Element.Type[0].MemberType, Element.Kind) << Element.Name;
        EXPECT_EQ(Element.Type[0].ArrayWidth, Element.Width) << Element.Name;
        EXPECT_EQ(ObjectSize(Element.Type), Element.Size) << Element.Name;
    }
}

// Fills every member of a native object with values that tell its bytes apart: plain data
// with a running byte pattern, references with distinct addresses, counts and selectors with
// small numbers. Returns, by image offset, the pointer the packed image must stand for.
class Filler
{
  public:
    // Keys count from the start of the outermost image, also for members of inlined types, because
    // UnpackObject is later asked to resolve offsets on that same scale.
    std::map<uint32_t, const void*> Pointers;

    // Tracks two positions at once: the native one comes from each member's NativeOffset, the
    // image one is summed from member sizes. Object must be zeroed beforehand, since padding
    // between native members is not written here.
    void Fill(const MemberDefinition* Type, uint8_t* Object, uint32_t ImageOffset)
    {
        for (const MemberDefinition* Member = Type; Member->MemberType != EndMember; ++Member)
        {
            uint8_t* Field = Object + Member->NativeOffset;
            if (Member->MemberType == InlineMember)
            {
                // The nested call advances its own copy of ImageOffset; the addition at the end of
                // the loop then steps this level over the whole inlined object.
                Fill(Member->ReferencedType, Field, ImageOffset);
            }
            else if (IsPointerKind(Member->MemberType))
            {
                ReferenceValue Value = {nullptr, 0, 0, NextAddress()};
                if (Member->MemberType == VariantReferenceMember || Member->MemberType == ReferenceToVariantArrayMember)
                {
                    // This is an address inside Storage, not a real definition, so it may be
                    // compared but must not be walked as a type.
                    Value.Type = static_cast<const MemberDefinition*>(NextAddress());
                }
                Value.Count = static_cast<int32_t>(++Counter);
                Value.Selector = ++Counter;
                WriteReference(*Member, Field, Value);
                const PackedPointerFields Fields = GetPackedPointerFields(Member->MemberType);
                // Read back because a member kind may have no room for everything in Value; the
                // map has to hold what the field really keeps.
                const ReferenceValue Stored = ReadReference(*Member, Field);
                // With two pointer fields the first is the type and the second the data, as in a
                // variant array with its type at 0, count at 4 and items at 8. With one field,
                // only entry 0 is used and it must be the data pointer.
                const void* Targets[2] = {Fields.Count == 2 ? Stored.Type : Stored.Target, Stored.Target};
                for (uint32_t Index = 0; Index < Fields.Count; ++Index)
                {
                    Pointers[ImageOffset + Fields.Offsets[Index]] = Targets[Index];
                }
            }
            else
            {
                // Plain data has the same width in memory and in the image, so the image size also
                // bounds the native write.
                for (uint32_t Byte = 0; Byte < MemberSize(*Member); ++Byte)
                {
                    Field[Byte] = static_cast<uint8_t>(++Counter);
                }
            }
            ImageOffset += MemberSize(*Member);
        }
    }

  private:
    // The remainder keeps the result within the 251 bytes of Storage, and it is never null, so a
    // pointer lost on the way cannot pass for a stored one.
    const void* NextAddress() { return Storage + (++Counter % sizeof(Storage)); }
    uint32_t Counter = 0;
    uint8_t Storage[251] = {};
};

// Callback for UnpackObject. Context must be the address of a map of exactly this type. An offset
// that was not recorded yields null, which then shows up as a difference in the round trip.
const void* ResolveFromMap(void* Context, uint32_t ImageOffset)
{
    const auto& Pointers = *static_cast<std::map<uint32_t, const void*>*>(Context);
    const auto Found = Pointers.find(ImageOffset);
    return Found == Pointers.end() ? nullptr : Found->second;
}

void ExpectRoundTrip(const char* Name, const MemberDefinition* Type)
{
    std::vector<uint8_t> Native(NativeObjectSize(Type), 0);
    Filler Fill;
    Fill.Fill(Type, Native.data(), 0);

    // The non-zero background proves that the zeros expected in pointer fields were written by
    // PackObject.
    std::vector<uint8_t> Image(ObjectSize(Type), 0xEE);
    PackObject(Type, Native.data(), Image.data());
    for (const auto& [Offset, Pointer] : Fill.Pointers)
    {
        // Guards the 4-byte read below. A failure leaves only this helper, so the calling test
        // still goes on to its next type.
        ASSERT_LE(Offset + 4, Image.size()) << Name;
        EXPECT_EQ(ReadUInt32LE(Image.data() + Offset), 0u) << Name << " pointer field at " << Offset;
    }

    // Native started from zeros and this buffer from 0x77, so comparing them whole also requires
    // UnpackObject to clear any padding. The image holds only zeros for pointers, so those can
    // come back solely through the resolver.
    std::vector<uint8_t> Back(NativeObjectSize(Type), 0x77);
    // The base offset 0 matches the one given to Fill; another value here would shift the lookups
    // away from the recorded keys.
    UnpackObject(Type, Image.data(), 0, Back.data(), ResolveFromMap, &Fill.Pointers);
    EXPECT_EQ(Back, Native) << Name;
}

TEST(RecordTypes, EveryTypeRoundTripsThroughItsFileImage)
{
    for (const NamedRecordType& Named : NamedRecordTypes)
    {
        ExpectRoundTrip(Named.Name, Named.Type);
    }
    ExpectRoundTrip("file_info", FileInfoType);
    ExpectRoundTrip("Transform element", TransformElementType);
}

// A record's image is written whole and nothing past it: packing over two different
// backgrounds gives the same stated number of bytes, and the bytes after them stay as they were.
void ExpectImageOfStatedSize(const char* Name, const MemberDefinition* Type, uint32_t StatedSize)
{
    SCOPED_TRACE(Name);
    // An overrun of up to 16 bytes lands in this margin, where it can be detected, instead of
    // outside the vector.
    constexpr uint32_t Guard = 16;
    std::vector<uint8_t> Native(NativeObjectSize(Type), 0);
    Filler Fill;
    Fill.Fill(Type, Native.data(), 0);

    // A byte that PackObject skips keeps 0x00 in one buffer and 0xFF in the other, so the two
    // images differ there. Two margins are needed as well: a stray zero written past the end is
    // invisible over zeros but shows over 0xFF.
    std::vector<uint8_t> OverZeros(StatedSize + Guard, 0x00);
    std::vector<uint8_t> OverOnes(StatedSize + Guard, 0xFF);
    PackObject(Type, Native.data(), OverZeros.data());
    PackObject(Type, Native.data(), OverOnes.data());
    EXPECT_TRUE(std::equal(OverZeros.begin(), OverZeros.begin() + StatedSize, OverOnes.begin()))
        << "a byte of the image is left unwritten";
    EXPECT_EQ(std::vector<uint8_t>(OverZeros.begin() + StatedSize, OverZeros.end()), std::vector<uint8_t>(Guard, 0x00));
    EXPECT_EQ(std::vector<uint8_t>(OverOnes.begin() + StatedSize, OverOnes.end()), std::vector<uint8_t>(Guard, 0xFF));
}

TEST(RecordTypes, EveryTypeWritesAnImageOfItsStatedSize)
{
    for (uint32_t Index = 0; Index < NamedRecordTypeCount; ++Index)
    {
        const StatedRecordType& Stated = StatedRecordTypes[Index];
        ExpectImageOfStatedSize(Stated.Name, NamedRecordTypes[Index].Type, Stated.Size);
    }
    ExpectImageOfStatedSize("file_info", FileInfoType, FileInfoSize);
}

TEST(RecordTypes, ImagesLieWhereTheFileFormatSays)
{
    bone Bone = {};
    Bone.Name = "root";
    Bone.ParentIndex = -1;
    Bone.Transform.Flags = 7;
    Bone.Transform.Position[2] = 2.5f;
    Bone.Transform.ScaleShear[2][2] = 3.0f;
    Bone.InverseWorldTransform[15] = 1.0f;
    light_info Light = {};
    // A real address is set so that the zero expected at offset 140 shows that pointers are not
    // copied into the image.
    Bone.LightInfo = &Light;
    std::vector<uint8_t> Image(156, 0xEE);
    PackObject(BoneType, &Bone, Image.data());
    EXPECT_EQ(ReadUInt32LE(Image.data() + 0), 0u);           // Name: a fixup
    EXPECT_EQ(ReadInt32LE(Image.data() + 4), -1);            // ParentIndex
    EXPECT_EQ(ReadUInt32LE(Image.data() + 8), 7u);           // Transform.Flags
    // The transform starts at 8 and its position 4 bytes in, after the flags; z is two floats
    // further, 4 + 8 = 12.
    EXPECT_EQ(ReadReal32LE(Image.data() + 8 + 12), 2.5f);    // Position z
    // The 3 x 3 matrix starts 32 bytes into the transform, and element [2][2] is the ninth float,
    // 8 x 4 = 32 bytes further.
    EXPECT_EQ(ReadReal32LE(Image.data() + 8 + 32 + 32), 3.0f); // ScaleShear[2][2]
    // The matrix follows the 68-byte transform at 8 + 68 = 76, and its last float is 15 x 4 = 60
    // bytes in.
    EXPECT_EQ(ReadReal32LE(Image.data() + 76 + 60), 1.0f);   // InverseWorldTransform[15]
    EXPECT_EQ(ReadUInt32LE(Image.data() + 140), 0u);         // LightInfo: a fixup

    int32_t Indices[3] = {4, 5, 6};
    tri_topology Topology = {};
    Topology.Indices = {3, Indices};
    std::vector<uint8_t> TopologyImage(72, 0xEE);
    PackObject(TriTopologyType, &Topology, TopologyImage.data());
    EXPECT_EQ(ReadInt32LE(TopologyImage.data() + 8), 3);      // Indices count
    EXPECT_EQ(ReadUInt32LE(TopologyImage.data() + 12), 0u);   // Indices pointer: a fixup

    vertex_data Vertices = {};
    // Indices serves only as a non-null address here; the 20-byte image has room for the pointer
    // field but not for the items.
    Vertices.Vertices = {Real32x3ElementType, 9, Indices};
    std::vector<uint8_t> VertexImage(20, 0xEE);
    PackObject(VertexDataType, &Vertices, VertexImage.data());
    EXPECT_EQ(ReadUInt32LE(VertexImage.data() + 0), 0u); // type: a fixup
    EXPECT_EQ(ReadInt32LE(VertexImage.data() + 4), 9);   // count
    EXPECT_EQ(ReadUInt32LE(VertexImage.data() + 8), 0u); // items: a fixup
}

TEST(RecordTypes, DefaultObjectsHoldIdentityTransforms)
{
    track_group Group;
    // Filling with junk first means that each null, zero and one found below was written by
    // InitializeDefaultObject.
    std::memset(&Group, 0x5A, sizeof(Group));
    EXPECT_EQ(InitializeDefaultObject(TrackGroupType, &Group), sizeof(track_group));
    EXPECT_EQ(Group.Name, nullptr);
    EXPECT_EQ(Group.VectorTracks.Count, 0);
    EXPECT_EQ(Group.InitialPlacement.Flags, 0u);
    // Zero bytes alone would not do for a transform: identity needs a 1 in the last orientation
    // component and on the diagonal of the scale and shear matrix, even though the flags stay 0.
    EXPECT_EQ(Group.InitialPlacement.Orientation[3], 1.0f);
    EXPECT_EQ(Group.InitialPlacement.ScaleShear[1][1], 1.0f);
    EXPECT_EQ(Group.InitialPlacement.ScaleShear[0][1], 0.0f);
    EXPECT_EQ(Group.RootMotion, nullptr);
}

} // namespace
