/*
 * Writes trees of native records through the file data tree writer and checks the ZV2 file that
 * comes out. The fixture runs writer, builder and reader in turn and hands back the parsed file,
 * which the tests then inspect in two ways. TreeComparer walks native memory and file image
 * together through the same member definitions, while the other checks follow pointer fixups from
 * the root object at fixed offsets. Scene supplies a linked tree that the tests alter before
 * writing, so its records have to stay alive until the write is over. The last test drives writer
 * and builder by hand, because there the write has to fail.
 */
#include "rt/zarvel_file_data_tree_writer.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_object_image.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/log_capture.h"
#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace zarvel
{
// For comparisons and messages in this file only.
static bool operator==(FileReference A, FileReference B)
{
    // Declared in namespace zarvel rather than the unnamed one, so that argument-dependent lookup
    // finds it from inside gtest's comparison templates.
    return A.SectionIndex == B.SectionIndex && A.Offset == B.Offset;
}

// gtest finds this by the same lookup when it prints a failed comparison, giving for example 6:0
// for offset 0 of section 6 instead of raw bytes.
static std::ostream& operator<<(std::ostream& Out, FileReference Reference)
{
    return Out << Reference.SectionIndex << ":" << Reference.Offset;
}
} // namespace zarvel

namespace
{

using namespace zarvel;

// ---- Writing and reading back ----

class TreeWriterTest : public ::testing::Test
{
  protected:
    // Holds both the builder's working files and the finished tree.zv2. A test that writes twice
    // reuses the name, which works because the first file has been read into memory by then.
    zvntest::TempDirectory Scratch;

    // Writes the tree with the given writer into a fresh file and reads it back.
    ZV2File WriteAndRead(FileDataTreeWriter* Writer)
    {
        // Eight sections, so section indices 0 to 7 exist. The tests send types to 6 and objects
        // to 0 unless they place something elsewhere.
        FileBuilder* Builder = BeginFile(8, 0x80000011, Scratch.Path("").c_str(), "ZarvelExport");
        EXPECT_NE(Builder, nullptr);
        // The order matters: the tree goes into the builder first, and EndFile then turns the
        // builder's contents into the destination file.
        EXPECT_TRUE(WriteFileDataTree(Writer, Builder));
        const std::string Destination = Scratch.Path("tree.zv2");
        EXPECT_TRUE(EndFile(Builder, Destination.c_str()));
        // Ends the writer that the caller began, so a test must do its placing and flag setting
        // before calling this and must not touch the writer afterwards.
        EndFileDataTreeWriting(Writer);
        const zvntest::Bytes Bytes = zvntest::ReadFileBytes(Destination);
        ZV2File File;
        std::string Error;
        EXPECT_TRUE(ReadZV2File(Bytes.data(), Bytes.size(), &File, &Error)) << Error;
        return File;
    }

    ZV2File Write(const file_info& Root, uint32_t Flags = 0)
    {
        // 6 is the section for type definitions and 0 the default section for objects; the
        // placement test checks both.
        FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Root, 6, 0);
        SetWriterFlags(Writer, Flags);
        return WriteAndRead(Writer);
    }
};

FileReference Field(FileReference Object, uint32_t Offset)
{
    return {Object.SectionIndex, Object.Offset + Offset};
}

// The target of a pointer field; (99, 99) for none.
FileReference Target(const ZV2File& File, FileReference PointerField)
{
    // The preset value survives when there is no fixup, which is how a missing pointer shows.
    // Section 99 cannot be a real target, since the files here have eight sections.
    FileReference To = {99, 99};
    FindPointerTarget(File, PointerField, &To);
    return To;
}

uint32_t WordAt(const ZV2File& File, FileReference At)
{
    // Does no range check: the reference has to lie in an existing section with four bytes left,
    // so it must not be the (99, 99) of a missing pointer.
    return ReadUInt32LE(File.Sections[At.SectionIndex].Data.data() + At.Offset);
}

// The root object is the first thing written to section 0. Most paths in the tests start from this
// reference, and the placement test compares it with the header's.
const FileReference Root = {0, 0};

// Offsets of file_info's members in its image.
constexpr uint32_t ExporterInfoField = 4;
constexpr uint32_t FromFileNameField = 8;
// A counted array takes eight bytes in the image: the count, then a 4-byte pointer. These
// constants name the count, so the tests add 4 to reach the pointer; the textures' count is at 12
// and their pointer at 16.
constexpr uint32_t TexturesField = 12;
constexpr uint32_t MaterialsField = 20;
constexpr uint32_t SkeletonsField = 28;
constexpr uint32_t VertexDatasField = 36;
// The step from 36 to 52 spans two arrays: the vertex datas at 36 and the topologies at 44, which
// one test addresses as a bare 44.
constexpr uint32_t MeshesField = 52;
constexpr uint32_t AnimationsField = 76;
constexpr uint32_t ExtendedDataField = 84;

// ---- Comparing a file's tree with the native tree it was written from ----

// Walks a native record and its file image side by side through the definition, following
// every pointer through its fixup, and lists every difference.
class TreeComparer
{
  public:
    // Keeps a reference to the file, so the ZV2File must outlive the comparer. EmptyVariantTypes
    // has to match the flags the file was written with, because it decides which stored types are
    // expected.
    TreeComparer(const ZV2File& File, bool EmptyVariantTypes) : File_(File), EmptyVariantTypes_(EmptyVariantTypes) {}

    // Differences are collected instead of asserted on the spot, so one run reports all that it
    // meets, each with the member path that leads to it.
    std::vector<std::string> Differences;

    // Checks that the whole object lies within its section before its members are read; the raw
    // reads in Compare depend on that.
    void Object(const MemberDefinition* Type, const uint8_t* Native, FileReference At, const std::string& Path)
    {
        uint64_t Available = 0;
        if (!BytesAvailable(File_, At, &Available) || Available < ObjectSize(Type))
        {
            Differences.push_back(Path + ": object outside its section");
            return;
        }
        if (++Depth_ > 64)
        {
            Differences.push_back(Path + ": too deep");
            return;
        }
        uint32_t Offset = 0;
        // The two sides advance differently. The native address comes from the member's
        // NativeOffset, which allows for the compiler's padding and 8-byte pointers, while the
        // file offset is the running sum of member sizes, since the image is packed.
        for (const MemberDefinition* Member = Type; Member->MemberType != EndMember; ++Member)
        {
            Compare(*Member, Native + Member->NativeOffset, Field(At, Offset), Path + "." + Member->Name);
            Offset += MemberSize(*Member);
        }
        --Depth_;
    }

  private:
    // Unchecked access; Object has already verified that the member's object fits in the section.
    const uint8_t* Bytes(FileReference At) const { return File_.Sections[At.SectionIndex].Data.data() + At.Offset; }

    void Expect(bool Condition, const std::string& Path, const char* What)
    {
        if (!Condition)
        {
            Differences.push_back(Path + ": " + What);
        }
    }

    // The fixup of a pointer field must exist exactly when the native pointer is set.
    bool Pointer(FileReference At, const void* Native, FileReference* To, const std::string& Path)
    {
        // Returns true only when both sides have a pointer, so a caller that goes on can follow
        // both. A mismatch is recorded here and the walk stops at that member.
        const bool Has = FindPointerTarget(File_, At, To);
        Expect(Has == (Native != nullptr), Path, Has ? "fixup for a null pointer" : "no fixup for a pointer");
        return Has && Native != nullptr;
    }

    void Elements(const MemberDefinition* Type, const void* Native, uint32_t Count, FileReference At,
                  const std::string& Path)
    {
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            // The strides differ as well: native elements are NativeObjectSize apart, file
            // elements ObjectSize apart.
            Object(Type, static_cast<const uint8_t*>(Native) + size_t(Index) * NativeObjectSize(Type),
                   Field(At, Index * ObjectSize(Type)), Path + "[" + std::to_string(Index) + "]");
        }
    }

    // Compares a stored definition by member count and then by kind, name and array width. The
    // types that its members refer to are not followed from here.
    void TypeEquals(FileReference At, const MemberDefinition* Type, const std::string& Path)
    {
        ZV2TypeDefinition Stored;
        std::string Error;
        if (!ReadTypeDefinition(File_, At, &Stored, &Error))
        {
            Differences.push_back(Path + ": " + Error);
            return;
        }
        // With empty variant types the file should hold a definition without members, whatever the
        // native type is.
        const MemberDefinition* Expected = EmptyVariantTypes_ ? EmptyType : Type;
        Expect(Stored.Members.size() == MemberCount(Expected), Path, "member count of the type");
        // Bounded by both counts, so a differing count gives its own message and neither list is
        // read past its end.
        for (uint32_t Index = 0; Index < Stored.Members.size() && Index < MemberCount(Expected); ++Index)
        {
            Expect(Stored.Members[Index].Kind == Expected[Index].MemberType &&
                       Stored.Members[Index].Name == Expected[Index].Name &&
                       Stored.Members[Index].ArrayWidth == Expected[Index].ArrayWidth,
                   Path, "member record of the type");
        }
    }

    void Compare(const MemberDefinition& Member, const uint8_t* Native, FileReference At, const std::string& Path)
    {
        // An inline member has no pointer and no fixup: its inner members lie directly in the
        // owner's image. The walk therefore stays in the same object and restarts the file offset
        // at the member's own position.
        if (Member.MemberType == InlineMember)
        {
            uint32_t Offset = 0;
            for (const MemberDefinition* Inner = Member.ReferencedType; Inner->MemberType != EndMember; ++Inner)
            {
                Compare(*Inner, Native + Inner->NativeOffset, Field(At, Offset), Path + "." + Inner->Name);
                Offset += MemberSize(*Inner);
            }
            return;
        }
        if (!IsPointerKind(Member.MemberType))
        {
            // Plain members are expected to have identical bytes in memory and in the file, and
            // MemberSize spans a whole fixed array, so one memcmp covers all its elements.
            Expect(std::memcmp(Native, Bytes(At), MemberSize(Member)) == 0, Path, "plain bytes differ");
            return;
        }
        const ReferenceValue Value = ReadReference(Member, Native);
        FileReference To;
        switch (Member.MemberType)
        {
        case ReferenceMember:
            if (Pointer(At, Value.Target, &To, Path))
            {
                Object(Member.ReferencedType, static_cast<const uint8_t*>(Value.Target), To, Path);
            }
            break;
        case StringMember:
        {
            std::string Text;
            std::string Error;
            // Strings bypass Pointer because the rule differs: a null native string is written as
            // an empty string, so a fixup must exist either way.
            Expect(FindPointerTarget(File_, At, &To) && ReadZV2String(File_, To, &Text, &Error), Path, "no string");
            Expect(Text == (Value.Target != nullptr ? static_cast<const char*>(Value.Target) : ""), Path, "string text");
            break;
        }
        case ReferenceToArrayMember:
            Expect(ReadUInt32LE(Bytes(At)) == uint32_t(Value.Count), Path, "count");
            // The count lies at +0 and the pointer at +4. A count of zero demands that there be no
            // fixup even if the native pointer is set, hence the null passed in that case.
            if (Pointer(Field(At, 4), Value.Count > 0 ? Value.Target : nullptr, &To, Path))
            {
                Elements(Member.ReferencedType, Value.Target, uint32_t(Value.Count), To, Path);
            }
            break;
        case ArrayOfReferencesMember:
            Expect(ReadUInt32LE(Bytes(At)) == uint32_t(Value.Count), Path, "count");
            if (Pointer(Field(At, 4), Value.Count > 0 ? Value.Target : nullptr, &To, Path))
            {
                // The file holds a block of 4-byte slots where memory holds native pointers, so
                // entry 2 is looked up at +8 of the block. A null entry keeps its slot but must
                // have no fixup.
                const void* const* Entries = static_cast<const void* const*>(Value.Target);
                for (int32_t Index = 0; Index < Value.Count; ++Index)
                {
                    const std::string Entry = Path + "[" + std::to_string(Index) + "]";
                    FileReference Item;
                    if (Pointer(Field(To, 4 * uint32_t(Index)), Entries[Index], &Item, Entry))
                    {
                        Object(Member.ReferencedType, static_cast<const uint8_t*>(Entries[Index]), Item, Entry);
                    }
                }
            }
            break;
        case VariantReferenceMember:
            // The type pointer is at +0 and the object pointer at +4. Without a native type the
            // object cannot be walked, so the second field is looked at only when a type is
            // present on both sides.
            if (Pointer(At, Value.Type, &To, Path))
            {
                TypeEquals(To, Value.Type, Path);
                if (Pointer(Field(At, 4), Value.Target, &To, Path))
                {
                    // Walks by the native type even if the stored definition is empty, since
                    // leaving out the type must not change the object's bytes.
                    Object(Value.Type, static_cast<const uint8_t*>(Value.Target), To, Path);
                }
            }
            break;
        case SwitchableTypeMember:
            // The selector word comes first and the object pointer follows at +4. The selector
            // indexes the member's switch table to find the type to walk by, so it has to be
            // within the table when the target is set.
            Expect(ReadUInt32LE(Bytes(At)) == Value.Selector, Path, "selector");
            if (Pointer(Field(At, 4), Value.Target, &To, Path))
            {
                Object(Member.SwitchTable[Value.Selector], static_cast<const uint8_t*>(Value.Target), To, Path);
            }
            break;
        case ReferenceToVariantArrayMember:
            // The layout differs from a plain array: type pointer at +0, count at +4 and items at
            // +8.
            Expect(ReadUInt32LE(Bytes(Field(At, 4))) == uint32_t(Value.Count), Path, "count");
            if (Pointer(At, Value.Type, &To, Path))
            {
                TypeEquals(To, Value.Type, Path);
                if (Pointer(Field(At, 8), Value.Count > 0 ? Value.Target : nullptr, &To, Path))
                {
                    Elements(Value.Type, Value.Target, uint32_t(Value.Count), To, Path);
                }
            }
            break;
        default:
            break;
        }
    }

    const ZV2File& File_;
    bool EmptyVariantTypes_;
    uint32_t Depth_ = 0;
};

// ---- A tree with every member kind ----

// Extended data whose one member picks its object's type from a switch table.
struct SwitchHolder
{
    SwitchableReference Choice;
    uint32_t Tag;
};
// The selector is the index into this table, so 1 means exporter_info. The null ends the table and
// is not a choice; the reader is expected to report two.
const MemberDefinition* const HolderChoices[] = {ArtToolInfoType, ExporterInfoType, nullptr};
// Each entry ends with the member's native offset; the end entry carries the native size of the
// whole struct in that place.
const MemberDefinition SwitchHolderType[] = {
    {SwitchableTypeMember, "Choice", nullptr, HolderChoices, 0, offsetof(SwitchHolder, Choice)},
    {UInt32Member, "Tag", nullptr, nullptr, 0, offsetof(SwitchHolder, Tag)},
    {EndMember, nullptr, nullptr, nullptr, 0, sizeof(SwitchHolder)},
};

// A vertex format made at run time: the plain kinds no compiled-in record uses, mixed
// marshalling (4-, 2- and 1-byte units). Its objects lie in memory as their file image.
struct VertexFormat
{
    // The fifth value is the array width, with 0 for a single value, and the last is the native
    // offset, which stays 0 until the constructor fills it in. Packed, the sizes are 12 + 1 + 3 +
    // 4 + 4 + 6 + 4 + 4 = 38 bytes, which puts Tag at offset 34, not aligned to 4.
    MemberDefinition Members[9] = {
        {Real32Member, "Position", nullptr, nullptr, 3, 0},
        {Int8Member, "Small", nullptr, nullptr, 0, 0},
        {BinormalInt8Member, "Tangent", nullptr, nullptr, 3, 0},
        {NormalUInt8Member, "BoneWeights", nullptr, nullptr, 4, 0},
        {UInt16Member, "Half", nullptr, nullptr, 2, 0},
        {BinormalInt16Member, "Normal", nullptr, nullptr, 3, 0},
        {NormalUInt16Member, "UV", nullptr, nullptr, 2, 0},
        {UInt32Member, "Tag", nullptr, nullptr, 0, 0},
        {EndMember, nullptr, nullptr, nullptr, 0, 0},
    };
    VertexFormat() { SetPackedNativeOffsets(Members); }
};

// Every record of the tree lives here; deques keep addresses stable.
struct Scene
{
    // The records refer to each other by address inside this one object. A copied Scene would
    // still point into the one it was copied from, so tests build one in place and change its
    // members.
    VertexFormat Format;
    art_tool_info ArtTool = {"zvn2zv2", 0, 0, 1.0f, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    exporter_info Exporter = {"exporter", 2, 4, 0, 30};
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(64, 0x7F);
    std::vector<uint8_t> SmallPixels = {1, 2, 3, 4};
    // The pixel pointers are null here and set in the constructor. Level 0 has 64 bytes at a
    // stride of 16, that is four rows; level 1 has 4 bytes.
    texture_mip_level Levels[2] = {{16, {64, nullptr}}, {8, {4, nullptr}}};
    texture_image Image = {{2, Levels}};
    texture Texture = {"skin.tga", 0, 4, 4, 0, 0, {4, {0, 8, 16, 24}, {8, 8, 8, 8}}, {1, &Image}, {}};
    material_map Map = {"Diffuse", nullptr};
    material Materials[2] = {{"Skin", {1, &Map}, &Texture, {}}, {"Detail", {0, nullptr}, nullptr, {}}};
    bone Bones[2];
    skeleton Skeleton = {"Body", {2, Bones}};
    std::vector<uint8_t> Vertices; // three vertices of Format
    vertex_data VertexData = {{Format.Members, 3, nullptr}, {0, nullptr}};
    int32_t Indices[3] = {0, 1, 2};
    int16_t Indices16[3] = {0, 1, 2};
    tri_material_group Group = {0, 0, 1};
    tri_topology Topology = {{1, &Group}, {3, Indices}, {3, Indices16}, {}, {}, {}, {}, {}, {}};
    int32_t Triangles[1] = {0};
    bone_binding Binding = {"Root", {0, 0, 0}, {1, 1, 1}, {1, Triangles}};
    material_binding MaterialBinding = {&Materials[0]};
    mesh Mesh = {"Figure", &VertexData, {0, nullptr}, &Topology, {1, &MaterialBinding}, {1, &Binding}, {}};
    model_mesh_binding MeshBinding = {&Mesh};
    model Model = {"Figure", &Skeleton, {}, {1, &MeshBinding}};
    float Knots[2] = {0.0f, 1.0f};
    float Controls[6] = {1, 2, 3, 4, 5, 6};
    transform_track Track = {"Root", {1, {2, Knots}, {6, Controls}}, {}, {}};
    text_track_entry Entry = {0.5f, "step"};
    text_track Text = {"Notes", {1, &Entry}};
    periodic_loop Loop = {1.0f, 0.5f, 0.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    track_group TrackGroup;
    track_group* Groups[3];
    animation Animation;
    // Selector 1 picks ExporterInfoType from HolderChoices, so the target must be an
    // exporter_info. It is the same record that file_info refers to directly.
    SwitchHolder Holder = {{1, &Exporter}, 77};
    texture* Textures[1];
    material* MaterialList[2];
    skeleton* Skeletons[1];
    vertex_data* VertexDatas[1];
    tri_topology* Topologies[1];
    mesh* Meshes[1];
    model* Models[1];
    track_group* TrackGroups[1];
    animation* Animations[1];
    file_info Info;

    Scene()
    {
        Levels[0].Pixels.Items = Pixels.data();
        Levels[1].Pixels.Items = SmallPixels.data();
        // Makes the second material reachable two ways, through the first one's map and through
        // the file's own list, so the comparison also covers a shared record.
        Map.Map = &Materials[1];
        for (uint32_t Index = 0; Index < 2; ++Index)
        {
            // The bones have no initializer, so this gives the members that are not set below a
            // defined value.
            InitializeDefaultObject(BoneType, &Bones[Index]);
            Bones[Index].Name = Index == 0 ? "Root" : "Tip";
            // Gives -1 for Root, which has no parent, and 0 for Tip, whose parent is Root.
            Bones[Index].ParentIndex = int32_t(Index) - 1;
            Bones[Index].Transform.Position[1] = 2.5f * float(Index);
            Bones[Index].InverseWorldTransform[15] = 1.0f;
        }
        Vertices.resize(3 * size_t(ObjectSize(Format.Members)));
        for (size_t Byte = 0; Byte < Vertices.size(); ++Byte)
        {
            // The factor 7 is odd, so the values repeat only after 256 bytes. The three vertices
            // take 3 * 38 = 114 bytes, all different, and a shifted or swapped byte shows in the
            // comparison.
            Vertices[Byte] = static_cast<uint8_t>(Byte * 7 + 1);
        }
        VertexData.Vertices.Items = Vertices.data();
        // Replaces what the member initializer gave, so the members that matter are assigned again
        // right after.
        InitializeDefaultObject(ModelType, &Model);
        Model.Name = "Figure";
        Model.Skeleton = &Skeleton;
        Model.MeshBindings = {1, &MeshBinding};
        InitializeDefaultObject(TrackGroupType, &TrackGroup);
        TrackGroup.Name = "Walk";
        TrackGroup.TransformTracks = {1, &Track};
        TrackGroup.TextTracks = {1, &Text};
        TrackGroup.PeriodicLoop = &Loop;
        // The same track is reached as a one-element array and through a plain reference.
        TrackGroup.RootMotion = &Track;
        Groups[0] = &TrackGroup;
        // A null between two uses of the same group: the file must keep the empty slot and point
        // both others at that group.
        Groups[1] = nullptr;
        Groups[2] = &TrackGroup;
        Animation = {"Walk", 1.0f, 1.0f / 60, {3, Groups}};
        Textures[0] = &Texture;
        MaterialList[0] = &Materials[0];
        MaterialList[1] = &Materials[1];
        Skeletons[0] = &Skeleton;
        VertexDatas[0] = &VertexData;
        Topologies[0] = &Topology;
        Meshes[0] = &Mesh;
        Models[0] = &Model;
        TrackGroups[0] = &TrackGroup;
        Animations[0] = &Animation;
        // The values are positional and must follow file_info's member order. The last pair is the
        // extended data, a type with the object it describes.
        Info = {&ArtTool,         &Exporter,        "figure.zvn",     {1, Textures},    {2, MaterialList},
                {1, Skeletons},   {1, VertexDatas}, {1, Topologies},  {1, Meshes},      {1, Models},
                {1, TrackGroups}, {1, Animations},  {SwitchHolderType, &Holder}};
    }
};

TEST_F(TreeWriterTest, AFullTreeReadsBackMemberByMember)
{
    // Runs once with real variant types and once with empty ones. The native tree is the same, so
    // the objects must compare equal both times while the expected stored types differ.
    for (uint32_t Flags : {0u, uint32_t(WriteEmptyVariantTypes)})
    {
        SCOPED_TRACE(Flags);
        Scene Tree;
        const ZV2File File = Write(Tree.Info, Flags);
        TreeComparer Compare(File, Flags != 0);
        Compare.Object(FileInfoType, reinterpret_cast<const uint8_t*>(&Tree.Info), Root, "file_info");
        for (const std::string& Difference : Compare.Differences)
        {
            ADD_FAILURE() << Difference;
        }
        // The stored root type is file_info's own definition, and the reader's walk agrees.
        ZV2TypeDefinition Stored;
        std::string Error;
        ASSERT_TRUE(ReadTypeDefinition(File, File.Header.RootTypeReference, &Stored, &Error)) << Error;
        ASSERT_EQ(Stored.Members.size(), MemberCount(FileInfoType));
        EXPECT_EQ(Stored.Members[2].Name, "FromFileName");
        std::string Json;
        EXPECT_TRUE(WriteZV2Json(File, &Json, &Error)) << Error;
        // The remaining checks read the definition of the extended data, which has no members
        // under this flag.
        if (Flags != 0)
        {
            continue;
        }
        // The extended data's type: its switch table lists the definitions of both choices.
        ZV2TypeDefinition Holder;
        ASSERT_TRUE(ReadTypeDefinition(File, Target(File, Field(Root, ExtendedDataField)), &Holder, &Error)) << Error;
        ASSERT_EQ(Holder.Members.size(), 2u);
        ASSERT_TRUE(Holder.Members[0].HasReferencedType);
        std::vector<FileReference> Choices;
        // For a switchable member the record's type reference leads to a switch table, not to a
        // definition, so it is read with ReadSwitchTable.
        ASSERT_TRUE(ReadSwitchTable(File, Holder.Members[0].ReferencedType, &Choices, &Error)) << Error;
        ASSERT_EQ(Choices.size(), 2u);
        ZV2TypeDefinition Choice;
        ASSERT_TRUE(ReadTypeDefinition(File, Choices[1], &Choice, &Error)) << Error;
        ASSERT_EQ(Choice.Members.size(), MemberCount(ExporterInfoType));
        EXPECT_EQ(Choice.Members[0].Name, "ExporterName");
        // file_info's member records point at the stored definitions of their targets.
        EXPECT_TRUE(Stored.Members[0].HasReferencedType);
        ZV2TypeDefinition ArtTool;
        ASSERT_TRUE(ReadTypeDefinition(File, Stored.Members[0].ReferencedType, &ArtTool, &Error)) << Error;
        EXPECT_EQ(ArtTool.Members.size(), MemberCount(ArtToolInfoType));
        EXPECT_EQ(Choices[0], Stored.Members[0].ReferencedType); // one copy of art_tool_info's type
    }
}

// ---- Sharing ----

TEST_F(TreeWriterTest, SharedRecordsAreWrittenOnceAndArraysOfReferencesKeepTheirNulls)
{
    Scene Tree;
    // A copy of the struct keeps its pointers, so all three meshes refer to the same vertex data,
    // topology and bindings.
    mesh Second = Tree.Mesh; // the same vertex_data
    Second.Name = nullptr;
    mesh Third = Second; // another null name
    mesh* Meshes[3] = {&Tree.Mesh, &Second, &Third};
    Tree.Info.Meshes = {3, Meshes};
    material* Repeated[3] = {&Tree.Materials[1], nullptr, &Tree.Materials[1]};
    Tree.Info.Materials = {3, Repeated};
    // The tree holds only the character pointer, so this string has to live until Write returns.
    std::string SkinCopy = "Skin"; // equal text at another address
    Tree.Materials[1].Name = SkinCopy.c_str();
    const ZV2File File = Write(Tree.Info);

    // One vertex_data, pointed at by the file's list and both meshes.
    const FileReference MeshBlock = Target(File, Field(Root, MeshesField + 4));
    const FileReference VertexData = Target(File, Target(File, Field(Root, VertexDatasField + 4)));
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        // The list block has 4-byte slots. In a mesh the name pointer is at +0 and the vertex data
        // pointer at +4.
        const FileReference Mesh = Target(File, Field(MeshBlock, 4 * Index));
        EXPECT_EQ(Target(File, Field(Mesh, 4)), VertexData) << Index;
    }
    // Equal strings share one copy: the listed material's name (text at another address)
    // and the name of the material the first mesh binds. The two null names are two separate
    // empty strings.
    const FileReference Block = Target(File, Field(Root, MaterialsField + 4));
    const FileReference ListedName = Target(File, Target(File, Block));
    const FileReference FirstMesh = Target(File, MeshBlock);
    // Follows three pointers: the mesh's material bindings at +24, the first binding's material,
    // and that material's name. This is Materials[0], whereas the listed one is Materials[1].
    const FileReference BoundName = Target(File, Target(File, Target(File, Field(FirstMesh, 24))));
    EXPECT_EQ(ListedName, BoundName);
    const FileReference SecondName = Target(File, Target(File, Field(MeshBlock, 4)));
    const FileReference ThirdName = Target(File, Target(File, Field(MeshBlock, 8)));
    EXPECT_FALSE(SecondName == ThirdName);
    for (FileReference Name : {SecondName, ThirdName})
    {
        // Starts as something other than the expected text, so the comparison proves that the
        // reader really set it to empty.
        std::string Text = "x";
        std::string Error;
        ASSERT_TRUE(ReadZV2String(File, Name, &Text, &Error)) << Error;
        EXPECT_EQ(Text, "");
    }

    // (A, null, A): a 12-byte block, one copy of A, fixups at +0 and +8 only.
    EXPECT_EQ(WordAt(File, Field(Root, MaterialsField)), 3u);
    EXPECT_EQ(Target(File, Block), Target(File, Field(Block, 8)));
    EXPECT_EQ(Target(File, Field(Block, 4)), (FileReference{99, 99}));
    EXPECT_EQ(Target(File, Field(Block, 8)).Offset, Block.Offset + 12); // A right after the block
}

// ---- Placement ----

TEST_F(TreeWriterTest, PlacedArraysStayWhereTheyWerePutAndOthersFollowTheirOwner)
{
    Scene Tree;
    std::vector<uint8_t> OtherPixels(16, 3);
    texture_mip_level OtherLevel = {4, {16, OtherPixels.data()}};
    texture_image OtherImage = {{1, &OtherLevel}};
    // Shares the first texture's name but has an image, level and pixels of its own. None of these
    // is placed, so it shows what happens to pixels without a placement.
    texture Other = Tree.Texture;
    Other.Images = {1, &OtherImage};
    texture* Textures[2] = {&Tree.Texture, &Other};
    Tree.Info.Textures = {2, Textures};

    FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Tree.Info, 6, 0);
    ASSERT_NE(Writer, nullptr);
    // The placement goes by native address, so it applies to this pixel array and not to the
    // smaller one of level 1. All placements are made before the tree is written.
    PlaceObject(Writer, Tree.Pixels.data(), 5);
    SetTypeSection(Writer, SkeletonType, 3);
    // StringsType stands for the text of all strings, which has no record type of its own.
    SetTypeSection(Writer, StringsType, 2);
    const ZV2File File = WriteAndRead(Writer);

    const FileReference Block = Target(File, Field(Root, TexturesField + 4));
    const FileReference First = Target(File, Block);
    // texture: Images at 60 (count, pointer); texture_image: MIPLevels (count, pointer);
    // texture_mip_level: Stride, then Pixels (count, pointer), 12 bytes.
    const auto LevelsOf = [&](FileReference Texture) {
        return Target(File, Field(Target(File, Field(Texture, 64)), 4));
    };
    const FileReference FirstLevels = LevelsOf(First);
    EXPECT_EQ(First.SectionIndex, 0u);
    EXPECT_EQ(FirstLevels.SectionIndex, 0u); // follows its owner
    EXPECT_EQ(Target(File, Field(FirstLevels, 4 + 4)).SectionIndex, 5u); // placed
    // Level 1 starts 12 bytes into the array, and its pixel pointer lies behind the stride and the
    // count, so 12 + 4 + 4 = 20.
    EXPECT_EQ(Target(File, Field(FirstLevels, 12 + 4 + 4)).SectionIndex, 0u); // level 1: follows
    const FileReference SecondLevels = LevelsOf(Target(File, Field(Block, 4)));
    EXPECT_EQ(Target(File, Field(SecondLevels, 4 + 4)).SectionIndex, 0u);
    // Exactly the 64 placed bytes, so nothing else was drawn into section 5.
    EXPECT_EQ(File.Sections[5].Data.size(), 64u);

    // Skeletons (and so their bone arrays) in section 3; strings in section 2's 8-bit part.
    const FileReference Skeleton = Target(File, Target(File, Field(Root, SkeletonsField + 4)));
    EXPECT_EQ(Skeleton.SectionIndex, 3u);
    // A skeleton's name pointer and bone count take four bytes each, so the pointer to its bones
    // is at 8.
    EXPECT_EQ(Target(File, Field(Skeleton, 4 + 4)).SectionIndex, 3u);
    const FileReference Name = Target(File, Field(Root, FromFileNameField));
    EXPECT_EQ(Name.SectionIndex, 2u);
    EXPECT_GE(Name.Offset, File.Sections[2].Header.First8BitOffset);
    // Type definitions in section 6, the root object first in section 0.
    EXPECT_EQ(File.Header.RootTypeReference.SectionIndex, 6u);
    EXPECT_EQ(File.Header.RootObjectReference, Root);
    // The object's own bytes come before what it refers to: art_tool_info right after it.
    EXPECT_EQ(Target(File, Root), (FileReference{0, ObjectSize(FileInfoType)}));
}

// An array shared by owners in different sections stays where it was first written: every
// fixup to it names that section.
TEST_F(TreeWriterTest, AnArraySharedAcrossSectionsIsWrittenOnceInTheFirstOwnersSection)
{
    Scene Tree;
    // Replaces the binding's own one-entry list, so two owners now hold the same address and the
    // same count.
    Tree.Binding.TriangleIndices = {3, Tree.Indices}; // the topology's Indices array
    FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Tree.Info, 6, 0);
    SetTypeSection(Writer, TriTopologyType, 4);
    const ZV2File File = WriteAndRead(Writer);
    // file_info lists its topologies at 44, ahead of the meshes at 52, so the topology is the
    // first owner of the array and its section 4 is the one that counts.
    const FileReference Topology = Target(File, Target(File, Field(Root, 44 + 4))); // TriTopologies
    const FileReference Indices = Target(File, Field(Topology, 12));
    EXPECT_EQ(Indices.SectionIndex, 4u);
    const FileReference Mesh = Target(File, Target(File, Field(Root, MeshesField + 4)));
    const FileReference Binding = Target(File, Field(Mesh, 32)); // BoneBindings pointer
    // The binding's name takes 4 bytes and its two corner vectors 12 each, so the count is at 28
    // and the pointer at 32. The mesh was not placed in section 4, yet its fixup has to lead
    // there.
    EXPECT_EQ(Target(File, Field(Binding, 32)), Indices);
    TreeComparer Compare(File, false);
    Compare.Object(FileInfoType, reinterpret_cast<const uint8_t*>(&Tree.Info), Root, "file_info");
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Compare.Differences.empty()) << Compare.Differences.front();
}

// ---- Writer flags ----

TEST_F(TreeWriterTest, EmptyRootTypeLeavesOutEveryDefinitionNotNeeded)
{
    art_tool_info ArtTool = {"tool", 1, 2, 1.0f, {}, {}, {}, {}};
    // Everything else is null and there is no variant data, so the flag leaves no definition that
    // the file would still need.
    file_info Info = {};
    Info.ArtToolInfo = &ArtTool;
    const ZV2File File = Write(Info, WriteEmptyRootType);
    EXPECT_EQ(File.Header.RootTypeReference, (FileReference{6, 0}));
    ASSERT_EQ(File.Sections[6].Data.size(), 32u); // the empty type alone: 32 zero bytes
    EXPECT_EQ(File.Sections[6].Data, std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(File.Sections[6].PointerFixups.empty());

    // Without the flag the root type comes after the object tree, first in its section.
    const ZV2File Typed = Write(Info);
    EXPECT_EQ(Typed.Header.RootTypeReference, (FileReference{6, 0}));
    // Larger than file_info's own definition, because the types its members refer to are stored in
    // the same section.
    EXPECT_GT(Typed.Sections[6].Data.size(), TypeDefinitionSize(FileInfoType));
}

TEST_F(TreeWriterTest, EmptyVariantTypesStillWriteTheVerticesAndTheirMarshallingType)
{
    Scene Tree;
    const ZV2File File = Write(Tree.Info, WriteEmptyVariantTypes);
    const FileReference VertexData = Target(File, Target(File, Field(Root, VertexDatasField + 4)));
    const FileReference VariantType = Target(File, VertexData);
    ZV2TypeDefinition Stored;
    std::string Error;
    ASSERT_TRUE(ReadTypeDefinition(File, VariantType, &Stored, &Error)) << Error;
    EXPECT_TRUE(Stored.Members.empty());
    // The vertices in full: count and bytes.
    EXPECT_EQ(WordAt(File, Field(VertexData, 4)), 3u);
    const FileReference Vertices = Target(File, Field(VertexData, 8));
    const std::vector<uint8_t>& Data = File.Sections[Vertices.SectionIndex].Data;
    // Must hold before the comparison below, which reads as many bytes from the section as the
    // native array has.
    ASSERT_LE(Vertices.Offset + Tree.Vertices.size(), Data.size());
    EXPECT_TRUE(std::equal(Tree.Vertices.begin(), Tree.Vertices.end(), Data.begin() + Vertices.Offset));
    // The format mixes 4-, 2- and 1-byte units: one marshalling fixup names its real
    // definition, written once.
    uint32_t Fixups = 0;
    for (const ZV2MarshallingFixup& Fixup : File.Sections[Vertices.SectionIndex].MarshallingFixups)
    {
        // The section can hold marshalling fixups for other objects too; this picks those that
        // start at the vertex array.
        if (Fixup.ObjectOffset == Vertices.Offset)
        {
            ++Fixups;
            EXPECT_EQ(Fixup.Count, 3u);
            ASSERT_TRUE(ReadTypeDefinition(File, Fixup.TypeReference, &Stored, &Error)) << Error;
            ASSERT_EQ(Stored.Members.size(), 8u);
            EXPECT_EQ(Stored.Members[0].Name, "Position");
            EXPECT_EQ(Stored.Members[7].Kind, uint32_t(UInt32Member));
            // The marshalling needs the real member kinds, so its type must not be the empty
            // definition that the variant field points to.
            EXPECT_FALSE(Fixup.TypeReference == VariantType);
        }
    }
    EXPECT_EQ(Fixups, 1u);
}

// ---- Empty arrays and the record limit ----

TEST_F(TreeWriterTest, AZeroCountArrayWritesNothingWhateverItsPointer)
{
    bone Bone;
    InitializeDefaultObject(BoneType, &Bone);
    // The count is zero but the pointer leads to a real bone, which must be neither written nor
    // pointed at.
    skeleton Empty = {"Empty", {0, &Bone}};
    skeleton* Skeletons[1] = {&Empty};
    file_info Info = {};
    Info.Skeletons = {1, Skeletons};
    const ZV2File File = Write(Info);
    const FileReference Skeleton = Target(File, Target(File, Field(Root, SkeletonsField + 4)));
    EXPECT_EQ(Target(File, Field(Skeleton, 8)), (FileReference{99, 99}));

    // The same tree with a null pointer has to give the same section size and number of fixups, so
    // the pointer's value made no difference.
    Empty.Bones.Items = nullptr;
    const ZV2File Null = Write(Info);
    EXPECT_EQ(Null.Sections[0].Data.size(), File.Sections[0].Data.size());
    EXPECT_EQ(Null.Sections[0].PointerFixups.size(), File.Sections[0].PointerFixups.size());
}

TEST_F(TreeWriterTest, MoreRecordsThanTheInitialArrayAreAllWritten)
{
    // 70000 materials with null names: two records each (the material and its empty name).
    const uint32_t Count = 70000;
    std::vector<material> Materials(Count);
    std::vector<material*> List(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        // Null names are not shared, so each of these adds an empty string as a record of its own,
        // giving about 140000 records in all.
        Materials[Index] = {nullptr, {0, nullptr}, nullptr, {}};
        List[Index] = &Materials[Index];
    }
    // Only the final material has a text, so reading it back through the last slot shows that the
    // end of the list was written and linked correctly.
    Materials[Count - 1].Name = "Last";
    file_info Info = {};
    Info.Materials = {int32_t(Count), List.data()};
    const ZV2File File = Write(Info);
    const FileReference Block = Target(File, Field(Root, MaterialsField + 4));
    const FileReference Last = Target(File, Field(Block, 4 * (Count - 1)));
    // Stops before the name is followed, as a missing target would refer to section 99.
    ASSERT_FALSE(Last == (FileReference{99, 99}));
    std::string Text;
    std::string Error;
    ASSERT_TRUE(ReadZV2String(File, Target(File, Last), &Text, &Error)) << Error;
    EXPECT_EQ(Text, "Last");
    // Every material is its own object.
    EXPECT_EQ(Target(File, Field(Block, 4)).Offset - Target(File, Block).Offset, ObjectSize(MaterialType));
}

// Stands in for the global allocation callback and makes each request fail.
void* RefuseAllocation(const char*, int32_t, uint32_t, uint32_t)
{
    return nullptr;
}

TEST_F(TreeWriterTest, WithoutMemoryNothingStartsAndTheWriteFails)
{
    file_info Info = {};
    // The callback is global, so the saved one is put back before anything else in the test needs
    // memory.
    const AllocateCallbackFunction Saved = AllocateCallback;
    AllocateCallback = RefuseAllocation;
    EXPECT_EQ(BeginFileDataTreeWriting(FileInfoType, &Info, 6, 0), nullptr);
    AllocateCallback = Saved;

    // Writer and builder are made while allocation works, so the failure that follows comes from
    // the write itself.
    FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Info, 6, 0);
    FileBuilder* Builder = BeginFile(8, 0x80000011, Scratch.Path("").c_str(), "ZarvelExport");
    zvntest::LogCapture Log;
    AllocateCallback = RefuseAllocation;
    EXPECT_FALSE(WriteFileDataTree(Writer, Builder));
    // Restored ahead of the checks, because a failing ASSERT leaves the test at once and would
    // pass the refusing callback on to later tests.
    AllocateCallback = Saved;
    ASSERT_EQ(Log.Messages.size(), 1u);
    EXPECT_NE(Log.Messages[0].Text.find("): Unable to create file string table builder"), std::string::npos);
    EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
    // After a failed write the builder still has to be ended by the caller; AbortFile does so
    // without producing a destination file.
    AbortFile(Builder);
    EndFileDataTreeWriting(Writer);
    // Ending a null writer must be accepted, since BeginFileDataTreeWriting returns null when it
    // has no memory.
    EndFileDataTreeWriting(nullptr);
}

} // namespace
