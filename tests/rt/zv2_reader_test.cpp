// The ZV2 reader and the inspect walk on files built by hand: every expected place and value
// below follows from the layout the test itself lays down (objects packed member by member,
// pointers by their fixups).

#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_crc.h"
#include "rt/zarvel_data_type.h"

#include "support/test_files.h"
#include "support/zv2_test_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

using namespace zarvel;
using namespace zvntest;

// Gives a reference the "section:offset" form that the JSON uses in "$at" and "$ref", so section
// 6, offset 0 becomes "6:0". Expected strings are built from the references the writer returned
// and need no fixed offsets.
std::string Place(FileReference Reference)
{
    return std::to_string(Reference.SectionIndex) + ":" + std::to_string(Reference.Offset);
}

// Counts occurrences by searching again one character after each hit, so overlapping matches count
// too: "aa" is found twice in "aaa". The parts searched for below cannot overlap themselves.
size_t CountOf(const std::string& Text, const std::string& Part)
{
    size_t Count = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
    {
        ++Count;
    }
    return Count;
}

// Overwrites four bytes in place and does not grow the buffer. The caller must make sure that
// Offset + 4 is within Data; the last word written into the root this way starts at 98 and ends at
// 102, inside its 104 bytes.
void PutAt(Bytes& Data, uint32_t Offset, uint32_t Value)
{
    WriteUInt32LE(Data.data() + Offset, Value);
}

// What one run of Inspect leaves behind. Walked can be true only if Read is, and Error holds the
// reason from whichever of the two stages failed. Tests pass a temporary buffer to Inspect and
// query File afterwards, so File must stay usable once the input bytes are gone.
struct Outcome
{
    bool Read = false;
    bool Walked = false;
    std::string Error;
    std::string Json;
    std::string Summary;
    ZV2File File;
};

// Reads the bytes, then walks the tree both ways.
Outcome Inspect(const Bytes& Data)
{
    Outcome Result;
    Result.Read = ReadZV2File(Data.data(), Data.size(), &Result.File, &Result.Error);
    if (Result.Read)
    {
        // The summary walk gets its own error string so that it cannot overwrite the reason left
        // by the JSON walk, which is the one the tests compare. Both walks must agree on whether
        // the tree is acceptable; a file that one refuses and the other prints fails the test
        // here.
        std::string SummaryError;
        Result.Walked = WriteZV2Json(Result.File, &Result.Json, &Result.Error);
        const bool Summarised = WriteZV2Summary(Result.File, &Result.Summary, &SummaryError);
        EXPECT_EQ(Summarised, Result.Walked) << SummaryError;
    }
    return Result;
}

// A file_info-like tree: a root with a reference to a nested object, a string, an array of
// references (A, null, A), a reference to an array of Int32 elements, a transform, plain
// arrays and an inline member. Types in section 6, everything else in section 0.
struct TreeFixture
{
    // The references are kept beside the file because offsets depend on what was added before.
    // Tests use them to aim extra fixups, to patch single fields and to build the expected "$at"
    // places.
    ZV2TestFile File;
    FileReference RootType, ExporterType, MaterialType;
    FileReference Exporter, Material, Block, Values;
};

// Terms in member order: ExporterInfo pointer, FromFileName pointer, Materials count and pointer,
// Values count and pointer, the transform of 17 four-byte values, two Int16, two UInt8, and Nested
// as Int32 plus UInt16. The members therefore start at 0, 4, 8, 16, 24, 92, 96 and 98. A change to
// the root type must change this sum and the offsets written in MakeTree.
constexpr uint32_t RootSize = 4 + 4 + 8 + 8 + 68 + 4 + 2 + 6; // 104

// Builds the types first, since a member can name another type only by a reference that already
// exists, then the objects, and last the fixups that join them. The order of additions fixes the
// offsets, and several malformed-file cases depend on it: the exporter type must be first in
// section 6, the root first in section 0 and the string "Red" last there.
TreeFixture MakeTree()
{
    TreeFixture Tree;
    ZV2TestFile& File = Tree.File;
    // As the first addition to section 6 this definition lies at 6:0, the place named in the
    // expected message for an unknown member kind.
    Tree.ExporterType = File.AddType(6, {{StringMember, "ExporterName"}, {Int32Member, "ExporterMajorRevision"}});
    Tree.MaterialType = File.AddType(6, {{StringMember, "Name"}, {Real32Member, "Shine"}});
    const FileReference Int32Type = File.AddType(6, {{Int32Member, "Int32"}});
    const FileReference NestedType = File.AddType(6, {{Int32Member, "A"}, {UInt16Member, "B"}});
    // The last number of a member is its array width: Small and Tiny hold two values each and
    // print as JSON arrays. Nested is given a width of 5 but still takes up 6 bytes and prints as
    // a single object.
    Tree.RootType = File.AddType(6, {{ReferenceMember, "ExporterInfo", Tree.ExporterType},
                                     {StringMember, "FromFileName"},
                                     {ArrayOfReferencesMember, "Materials", Tree.MaterialType},
                                     {ReferenceToArrayMember, "Values", Int32Type},
                                     {TransformMember, "Placement"},
                                     {Int16Member, "Small", std::nullopt, 2},
                                     {UInt8Member, "Tiny", std::nullopt, 2},
                                     {InlineMember, "Nested", NestedType, 5}}); // ArrayWidth ignored

    // Starting from zeros makes each pointer field null until a fixup is added for it, and leaves
    // the members not written below at zero.
    Bytes Root(RootSize, 0);
    // An array member is a count followed by a pointer. This count at 8 belongs with the fixup at
    // 12, and the count at 16 with the fixup at 20.
    PutAt(Root, 8, 3);  // Materials.Count
    PutAt(Root, 16, 2); // Values.Count
    // Element 0 only keeps the indexes in step with the words of the transform. That word is the
    // integer Flags, written separately, so the loop starts at 1. Elements 1 to 3 are the
    // position, 4 to 7 the orientation and 8 to 16 the nine scale and shear values.
    const float Placement[17] = {0, 1, 2, 3, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    PutAt(Root, 24, 1); // Flags
    for (int Index = 1; Index < 17; ++Index)
    {
        WriteReal32LE(Root.data() + 24 + 4 * Index, Placement[Index]);
    }
    // Stored as 65534, so the expected -2 appears only if the reader treats Int16 as signed. In
    // the same way the 255 in Tiny must not come out as -1.
    WriteUInt16LE(Root.data() + 92, static_cast<uint16_t>(-2));
    WriteUInt16LE(Root.data() + 94, 300);
    Root[96] = 255;
    Root[97] = 7;
    // Nested starts directly after the two bytes of Tiny, at 98, which is not a multiple of 4.
    // Members are packed without padding, so a reader that aligned the Int32 to 100 would show
    // wrong values for A and B.
    PutAt(Root, 98, 42);
    WriteUInt16LE(Root.data() + 102, 65535);
    // Being the first addition to section 0, the root lands at 0:0. The fixups below rely on this
    // when they name root fields by plain offsets such as {0, 12}.
    File.RootObject = File.Add(0, Root);
    File.RootType = Tree.RootType;

    // The first four bytes are the name pointer, filled by a fixup further down, and the revision
    // follows at 4. The material has the same shape, with a float in place of the integer.
    Bytes Exporter(8, 0);
    PutAt(Exporter, 4, 7);
    Tree.Exporter = File.Add(0, Exporter);
    Bytes Material(8, 0);
    WriteReal32LE(Material.data() + 4, 0.5f);
    Tree.Material = File.Add(0, Material);
    // Room for three pointers of four bytes. The entries at 0 and 8 get fixups to the same
    // material and the one at 4 gets none, which gives the sequence A, null, A.
    Tree.Block = File.Add(0, Bytes(12, 0));
    Tree.Values = File.Add(0, UInt32Bytes({static_cast<uint32_t>(-5), 9}));

    // Each call names the field that holds a pointer and the place it leads to. Strings are added
    // to section 0 at this point, after all the objects, so they do not move any offset used
    // above.
    File.AddPointer({0, 0}, Tree.Exporter);
    File.AddPointer({0, 4}, File.AddString(0, "sample.zvn"));
    File.AddPointer({0, 12}, Tree.Block);
    File.AddPointer({0, 20}, Tree.Values);
    File.AddPointer({0, Tree.Block.Offset}, Tree.Material);
    File.AddPointer({0, Tree.Block.Offset + 8}, Tree.Material);
    File.AddPointer({0, Tree.Exporter.Offset}, File.AddString(0, "Zarvel \"exp\"\t\xE9"));
    File.AddPointer({0, Tree.Material.Offset}, File.AddString(0, "Red"));
    return Tree;
}

// Pins the fixed part of the layout: 88 bytes of magic block and file header, then eight section
// headers of 44 bytes, 88 + 352 = 440. Later cases count on these numbers.
TEST(ZV2Reader, EmptyFileOfEightSectionsReads)
{
    const Bytes Data = ZV2TestFile().Write();
    // Must stop the test on a mismatch, because the checksum below reads 352 bytes from offset 88
    // and would run past a shorter buffer.
    ASSERT_EQ(Data.size(), 440u);
    const Outcome Result = Inspect(Data);
    ASSERT_TRUE(Result.Read) << Result.Error;
    ASSERT_TRUE(Result.Walked) << Result.Error;
    EXPECT_EQ(Result.File.Sections.size(), 8u);
    // The checksum starts after the first 88 bytes. Fields in that leading part can therefore be
    // changed without a CRC mismatch, which the header cases in RefusesMalformedFiles make use of.
    EXPECT_EQ(Result.File.Header.CRC, ComputeCRC32(Data.data() + 88, 352));
    EXPECT_FALSE(Result.File.HasRoot);
    EXPECT_NE(Result.Json.find("\"root\": null"), std::string::npos);
    EXPECT_NE(Result.Summary.find("Size: 440 bytes\n"), std::string::npos);
    EXPECT_NE(Result.Summary.find("  7 - StandardUnloadedSection:\n    compression 0 (none), data 0 bytes, expanded 0 bytes\n"),
              std::string::npos)
        << Result.Summary;
    EXPECT_NE(Result.Summary.find("Root: none"), std::string::npos);
}

// Checks one tree from three sides: the fixup lookup by field, the exact JSON text, and the totals
// of the summary. Together they show that a pointer is resolved from the place of its field and
// not from the bytes stored there, which are zero.
TEST(ZV2Reader, TreeShowsValuesAndFixupsLandWhereAimed)
{
    const TreeFixture Tree = MakeTree();
    const Outcome Result = Inspect(Tree.File.Write());
    ASSERT_TRUE(Result.Read) << Result.Error;
    ASSERT_TRUE(Result.Walked) << Result.Error;

    FileReference Target;
    // The third entry of the pointer block must lead to the same material as the first. The second
    // has no fixup, and the lookup reports that by returning false, which is how null is told
    // apart from a target at 0:0.
    ASSERT_TRUE(FindPointerTarget(Result.File, {0, Tree.Block.Offset + 8}, &Target));
    EXPECT_EQ(Place(Target), Place(Tree.Material));
    EXPECT_FALSE(FindPointerTarget(Result.File, {0, Tree.Block.Offset + 4}, &Target)); // the null entry

    // The material is written out in full at its first appearance and as a "$ref" at the second,
    // while the null entry keeps its position in Items. Elements of Values carry no "$at" of their
    // own, since they lie one after another inside the array.
    const std::string Root =
        "\"root\": {\"$at\": \"0:0\", "
        "\"ExporterInfo\": {\"$at\": \"" + Place(Tree.Exporter) +
        "\", \"ExporterName\": \"Zarvel \\\"exp\\\"\\u0009\\u00E9\", \"ExporterMajorRevision\": 7}, "
        "\"FromFileName\": \"sample.zvn\", "
        "\"Materials\": {\"$at\": \"" + Place(Tree.Block) + "\", \"Count\": 3, \"Items\": [{\"$at\": \"" +
        Place(Tree.Material) + "\", \"Name\": \"Red\", \"Shine\": 0.5}, null, {\"$ref\": \"" + Place(Tree.Material) +
        "\"}]}, "
        "\"Values\": {\"$at\": \"" + Place(Tree.Values) + "\", \"Count\": 2, \"Items\": [{\"Int32\": -5}, {\"Int32\": 9}]}, "
        "\"Placement\": {\"Flags\": 1, \"Position\": [1, 2, 3], \"Orientation\": [0, 0, 0, 1], "
        "\"ScaleShear\": [1, 0, 0, 0, 1, 0, 0, 0, 1]}, "
        "\"Small\": [-2, 300], \"Tiny\": [255, 7], \"Nested\": {\"A\": 42, \"B\": 65535}}\n}\n";
    // Keeps the subtraction below from wrapping around when the output is shorter than expected;
    // substr would then throw instead of giving a readable failure.
    ASSERT_GE(Result.Json.size(), Root.size());
    // Compares the end of the document exactly, so a stray member after the root or a missing
    // closing brace is caught as well as a wrong value.
    EXPECT_EQ(Result.Json.substr(Result.Json.size() - Root.size()), Root) << Result.Json;
    EXPECT_NE(Result.Json.find("\"rootType\": {\"$at\": \"" + Place(Tree.RootType) +
                               "\", \"source\": \"stored\", \"members\": [\"ExporterInfo\", \"FromFileName\", "
                               "\"Materials\", \"Values\", \"Placement\", \"Small\", \"Tiny\", \"Nested\"]}"),
              std::string::npos)
        << Result.Json;

    EXPECT_NE(Result.Summary.find("Root type at " + Place(Tree.RootType) + ": 8 members\n"), std::string::npos)
        << Result.Summary;
    // The objects are the root, the exporter and the material; the arrays are the pointer block of
    // Materials and the elements of Values. The second pointer to the material is the one shared
    // reference. Nested and the transform are part of the root and add nothing to the counts.
    EXPECT_NE(Result.Summary.find("Records: 3 objects, 2 arrays, 3 strings, 1 shared references\n"),
              std::string::npos)
        << Result.Summary;
    EXPECT_EQ(Result.Summary.find("file_info arrays"), std::string::npos); // not file_info-shaped

    uint64_t Size = 0;
    std::string Error;
    // The size worked out from the stored type must match the sum of the packed members. If the
    // width of 5 on Nested were applied, the result would be 128 instead of 104.
    ASSERT_TRUE(ZV2ObjectSize(Result.File, Tree.RootType, &Size, &Error)) << Error;
    EXPECT_EQ(Size, RootSize);
}

// Reads a definition directly, without the walk, so a mistake in decoding the member records is
// seen apart from mistakes in printing.
TEST(ZV2Reader, TypeDefinitionDecodesKindsNamesAndReferencedTypes)
{
    const TreeFixture Tree = MakeTree();
    const Bytes Data = Tree.File.Write();
    ZV2File File;
    std::string Error;
    ASSERT_TRUE(ReadZV2File(Data.data(), Data.size(), &File, &Error)) << Error;
    ZV2TypeDefinition Type;
    ASSERT_TRUE(ReadTypeDefinition(File, Tree.RootType, &Type, &Error)) << Error;
    ASSERT_EQ(Type.Members.size(), 8u);
    EXPECT_EQ(Type.Members[0].Kind, uint32_t(ReferenceMember));
    EXPECT_TRUE(Type.Members[0].HasReferencedType);
    EXPECT_EQ(Place(Type.Members[0].ReferencedType), Place(Tree.ExporterType));
    EXPECT_EQ(Type.Members[1].Name, "FromFileName");
    // HasReferencedType is the flag to test before using ReferencedType; a member without a type
    // pointer leaves it false.
    EXPECT_FALSE(Type.Members[1].HasReferencedType); // strings take no type
    EXPECT_EQ(Type.Members[5].ArrayWidth, 2);
}

// Every malformed file fails with its reason, whether the reader or the walk finds it.
TEST(ZV2Reader, RefusesMalformedFiles)
{
    using BuilderEdit = std::function<void(TreeFixture&)>;
    using BytesEdit = std::function<void(Bytes&)>;
    // Measures the section when the edit runs, so cases can aim at its exact end. A pointer field
    // at size - 3, for example, needs four bytes and has three.
    const auto Section0 = [](TreeFixture& Tree) { return static_cast<uint32_t>(Tree.File.Sections[0].Data.size()); };
    // Adds Delta to one 32-bit word of a section header and then renews the checksum. Without the
    // renewal the file would be refused for its CRC and the check of the header field would not be
    // reached. Field counts words: 1 is DataOffset and 7 is PointerFixupOffset.
    const auto PatchSection = [](uint32_t Section, uint32_t Field, uint32_t Delta) {
        return [=](Bytes& Data) {
            const size_t At = ZV2SectionHeaderOffset(Section) + 4 * Field;
            WriteUInt32LE(Data.data() + At, ReadUInt32LE(Data.data() + At) + Delta);
            UpdateZV2CRC(Data);
        };
    };
    // Leaves the checksum as it was. That is enough for the header words at 16, 20 and 44, which
    // lie before byte 88 where the checksum starts; a word in a section header needs PatchSection
    // instead.
    const auto Patch = [](size_t At, uint32_t Value) { return [=](Bytes& Data) { WriteUInt32LE(Data.data() + At, Value); }; };
    const auto Truncate = [](size_t Size) { return [=](Bytes& Data) { Data.resize(Size); }; };
    const struct
    {
        // One fault per case. EditTree changes the tree before it is written, so the checksum
        // already covers the fault and the file is refused for the fault itself; EditBytes changes
        // the finished bytes. A null entry is skipped. Message needs to be just a part of the
        // error, but one that tells this check from the others.
        const char* Name;
        BuilderEdit EditTree;
        BytesEdit EditBytes;
        std::string Message;
    } Cases[] = {
        {"empty input", nullptr, Truncate(0), "the file is 0 bytes long, too short for the 32-byte magic block"},
        {"one byte", nullptr, Truncate(1), "the file is 1 byte long, too short for the 32-byte magic block"},
        {"cut in the magic block", nullptr, Truncate(31), "too short for the 32-byte magic block"},
        {"cut in the file header", nullptr, Truncate(60), "too short for the file header"},
        {"cut in the section headers", nullptr, Truncate(200), "too short for its 8 section headers (440 bytes)"},
        {"cut in the data", nullptr, [](Bytes& Data) { Data.pop_back(); }, "TotalSize is"},
        {"wrong magic", nullptr, [](Bytes& Data) { Data[3] ^= 0xFF; }, "magic value does not match"},
        {"header format 1", nullptr, Patch(20, 1), "header format 1 is not readable"},
        {"wrong version", nullptr, Patch(ZV2VersionOffset, 5), "version 5 is not supported"},
        {"section array offset", nullptr, Patch(44, 60), "SectionArrayOffset is 60"},
        {"header size", nullptr, Patch(16, 441), "HeaderSize is 441, but 8 sections need 440"},
        {"total size", nullptr, [](Bytes& Data) { WriteUInt32LE(Data.data() + ZV2TotalSizeOffset, uint32_t(Data.size()) + 4); },
         "TotalSize is"},
        {"one data byte flipped", nullptr, [](Bytes& Data) { Data[Data.size() - 40] ^= 0x10; }, "CRC mismatch"},
        {"pointer fixups moved", nullptr, PatchSection(0, 7, 12), "section 0: PointerFixupOffset is"},
        {"a gap before the data", nullptr, PatchSection(1, 1, 4), "section 1: DataOffset is"},
        {"alignment 0", [](TreeFixture& Tree) { Tree.File.Sections[2].Alignment = 0; }, nullptr, "section 2: alignment 0"},
        {"uncompressed sizes differ",
         [&](TreeFixture& Tree) { Tree.File.Sections[0].ExpandedDataSize = Section0(Tree) + 4; }, nullptr,
         "section 0: uncompressed, but DataSize"},
        {"parts out of order",
         [](TreeFixture& Tree) {
             // Puts the start of the 16-bit part at 8, behind the start of the 8-bit part at 4.
             // Both offsets are inside the data, so the order is what gets refused and not the
             // range.
             Tree.File.Sections[0].First16BitOffset = 8;
             Tree.File.Sections[0].First8BitOffset = 4;
         },
         nullptr, "section 0: the parts are out of order"},
        {"8-bit part beyond the data",
         [&](TreeFixture& Tree) { Tree.File.Sections[0].First8BitOffset = Section0(Tree) + 1; }, nullptr,
         "section 0: the parts are out of order"},
        {"unknown compression", [](TreeFixture& Tree) { Tree.File.Sections[0].Compression = 3; }, nullptr,
         "section 0: unknown compression type 3"},
        {"stored data marked Zimble0", [](TreeFixture& Tree) { Tree.File.Sections[0].Compression = 1; }, nullptr,
         "section 0: the compressed data (type 1"},
        {"stored data marked Zimble1", [](TreeFixture& Tree) { Tree.File.Sections[0].Compression = 2; }, nullptr,
         "section 0: the compressed data (type 2"},
        {"fixup field across the section's end",
         [&](TreeFixture& Tree) { Tree.File.AddPointer({0, Section0(Tree) - 3}, {0, 0}); }, nullptr,
         "does not fit in the section"},
        {"fixup field far outside", [](TreeFixture& Tree) { Tree.File.AddPointer({0, 0xFFFFFFFE}, {0, 0}); }, nullptr,
         "does not fit in the section"},
        {"target past the section", [&](TreeFixture& Tree) { Tree.File.AddPointer({0, 100}, {0, Section0(Tree) + 1}); },
         nullptr, "lies outside every section"},
        {"target in no section", [](TreeFixture& Tree) { Tree.File.AddPointer({0, 100}, {8, 0}); }, nullptr,
         "target 8:0 lies outside every section"},
        {"two fixups for one field", [](TreeFixture& Tree) { Tree.File.AddPointer({0, 0}, Tree.Material); }, nullptr,
         "the field at 0 has a fixup already"},
        {"marshalling fixup past the section",
         [&](TreeFixture& Tree) { Tree.File.Sections[0].MarshallingFixups.push_back({1, Section0(Tree), Tree.MaterialType}); },
         nullptr, "marshalling fixup 0: 1 object at "},
        {"marshalling fixup of no objects",
         [](TreeFixture& Tree) { Tree.File.Sections[0].MarshallingFixups.push_back({0, 0, Tree.MaterialType}); }, nullptr,
         "marshalling fixup 0: 0 objects at 0 do not fit in the section"},
        {"marshalled objects run past the end",
         [](TreeFixture& Tree) { Tree.File.Sections[0].MarshallingFixups.push_back({1000, 0, Tree.MaterialType}); },
         nullptr, "1000 objects of 8 bytes at 0 run past the section's end"},
        {"root object outside", [&](TreeFixture& Tree) { Tree.File.RootObject = {0, Section0(Tree) + 4}; }, nullptr,
         "the root object reference"},
        {"root type in an empty section", [](TreeFixture& Tree) { Tree.File.RootType = {7, 1}; }, nullptr,
         "the root type reference 7:1"},
        {"unknown member kind",
         [](TreeFixture& Tree) { Tree.File.Sections[6].Data[Tree.ExporterType.Offset + 32] = 21; }, nullptr,
         "type definition at 6:0: member 1 has unknown member type 21"}, // the first definition
        {"string without its NUL", [](TreeFixture& Tree) { Tree.File.Sections[0].Data.back() = 'x'; }, nullptr,
         "does not end inside its section"},
        {"array beyond the section", [](TreeFixture& Tree) { PutAt(Tree.File.Sections[0].Data, 16, 1000); }, nullptr,
         "array at"},
        {"negative array count", [](TreeFixture& Tree) { PutAt(Tree.File.Sections[0].Data, 16, 0xFFFFFFFF); }, nullptr,
         "negative count -1"},
        {"pointer block beyond the section", [](TreeFixture& Tree) { PutAt(Tree.File.Sections[0].Data, 8, 0x40000000); },
         nullptr, "pointer block at"},
        {"type without an end record",
         [](TreeFixture& Tree) {
             // ExporterInfo's type pointer moved to the last word of section 6.
             for (ZV2PointerFixup& Fixup : Tree.File.Sections[6].PointerFixups)
             {
                 // The first member record of the root type belongs to ExporterInfo, and the
                 // pointer to its referenced type is 8 bytes into that record.
                 if (Fixup.FromOffset == Tree.RootType.Offset + 8)
                 {
                     // A member record takes 32 bytes and four are left here, so no end record can
                     // follow. The target itself is inside the section, which lets the file pass
                     // the fixup checks and leaves the fault for the reading of the type.
                     Fixup.To = {6, uint32_t(Tree.File.Sections[6].Data.size()) - 4};
                 }
             }
         },
         nullptr, "has no end record inside its section"},
        {"root type without room for its end record",
         [](TreeFixture& Tree) { Tree.File.RootType = {6, uint32_t(Tree.File.Sections[6].Data.size()) - 4}; }, nullptr,
         "leaves no room for a type definition"},
        {"root type misaligned", [](TreeFixture& Tree) { Tree.File.RootType.Offset += 2; }, nullptr,
         "is not a multiple of its section's alignment 4"},
        {"root object misaligned", [](TreeFixture& Tree) { Tree.File.RootObject = {0, 6}; }, nullptr,
         "the root object reference 0:6 is not a multiple of its section's alignment 4"},
        {"root object misaligned for a wider alignment",
         [](TreeFixture& Tree) {
             // Offset 8 would satisfy the alignment of 4 that section 0 has otherwise, but not 16.
             // The case shows that the check uses the alignment of the section in question and not
             // a fixed one.
             Tree.File.Sections[0].Alignment = 16;
             Tree.File.RootObject = {0, 8};
         },
         nullptr, "the root object reference 0:8 is not a multiple of its section's alignment 16"},
        {"root object one past its section",
         [&](TreeFixture& Tree) { Tree.File.RootObject = {0, Section0(Tree) + 1}; }, nullptr,
         "the root object reference"},
    };
    for (const auto& Case : Cases)
    {
        // A fresh tree for each case, because the edits change it and must not add up from one
        // case to the next.
        TreeFixture Tree = MakeTree();
        if (Case.EditTree)
        {
            Case.EditTree(Tree);
        }
        Bytes Data = Tree.File.Write();
        if (Case.EditBytes)
        {
            Case.EditBytes(Data);
        }
        const Outcome Result = Inspect(Data);
        // A fault may be found by the reader or by the walk, so it is enough that one of them
        // refuses. The message check after it makes sure that the refusal came from the intended
        // fault.
        EXPECT_FALSE(Result.Read && Result.Walked) << Case.Name;
        EXPECT_NE(Result.Error.find(Case.Message), std::string::npos) << Case.Name << ": " << Result.Error;
    }
}

// A count of one takes the singular, in the messages of counts that can be one.
TEST(ZV2Reader, CountsOfOneReadInTheSingular)
{
    {
        // The marshalling fixup starts exactly at the section's end, so there is no byte left for
        // its object. This is reported before the size of the type comes into it, which is why the
        // message gives no object size.
        TreeFixture Tree = MakeTree();
        const uint32_t Size = static_cast<uint32_t>(Tree.File.Sections[0].Data.size());
        Tree.File.Sections[0].MarshallingFixups.push_back({1, Size, Tree.MaterialType});
        const Outcome Result = Inspect(Tree.File.Write());
        EXPECT_NE(Result.Error.find("marshalling fixup 0: 1 object at " + std::to_string(Size) +
                                    " does not fit in the section (" + std::to_string(Size) + " bytes)"),
                  std::string::npos)
            << Result.Error;
    }
    {
        // One material (8 bytes) that starts 4 bytes before the section's end.
        TreeFixture Tree = MakeTree();
        const uint32_t Size = static_cast<uint32_t>(Tree.File.Sections[0].Data.size());
        // Here the start is inside the section, so the first range check passes. The object needs
        // 8 bytes, a name pointer and a float, and would end at Size + 4, which brings up the
        // other message, with its verb in the singular.
        Tree.File.Sections[0].MarshallingFixups.push_back({1, Size - 4, Tree.MaterialType});
        const Outcome Result = Inspect(Tree.File.Write());
        EXPECT_NE(Result.Error.find("marshalling fixup 0: 1 object of 8 bytes at " + std::to_string(Size - 4) +
                                    " runs past the section's end (" + std::to_string(Size) + " bytes)"),
                  std::string::npos)
            << Result.Error;
    }
    {
        // A section of one byte with a pointer field in it.
        ZV2TestFile File;
        File.Sections[1].Data = {7};
        // The target 1:0 is valid, so the complaint can only be about the field: a pointer takes
        // four bytes and the section has one.
        File.AddPointer({1, 0}, {1, 0});
        const Outcome Result = Inspect(File.Write());
        EXPECT_NE(Result.Error.find("section 1: pointer fixup 0: the field at 0 does not fit in the section (1 byte)"),
                  std::string::npos)
            << Result.Error;
    }
    {
        // The last argument of ReadZV2File limits the total expanded size. Two bytes against a
        // limit of one gives both the plural and the singular in a single message, which is
        // compared whole.
        ZV2TestFile File;
        File.Sections[1].Data = {7, 7};
        const Bytes Data = File.Write();
        ZV2File Read;
        std::string Error;
        EXPECT_FALSE(ReadZV2File(Data.data(), Data.size(), &Read, &Error, 1));
        EXPECT_EQ(Error, "the sections expand to 2 bytes, more than the memory limit of 1 byte");
    }
}

// Types that nest through inline members: a type inlining itself, and a chain longer than the
// nesting the walk follows. Both must end with a report, not recurse until the stack is gone.
TEST(ZV2Reader, InlineNestingIsBounded)
{
    {
        ZV2TestFile File;
        File.RootObject = File.Add(0, Bytes(4, 0));
        // The reference has to be written down before the type exists, since the type names
        // itself. The assertion after AddType confirms that the guess was right; otherwise the
        // test would inline some other place and prove nothing.
        const FileReference Self = {6, 0}; // the first thing in section 6
        File.RootType = File.AddType(6, {{Int32Member, "Count"}, {InlineMember, "Again", Self}});
        ASSERT_EQ(Place(File.RootType), Place(Self));
        const Outcome Result = Inspect(File.Write());
        // The self-inlining type passes the reader, because its pointers are all in range. It is
        // the walk that has to notice the loop.
        ASSERT_TRUE(Result.Read) << Result.Error;
        EXPECT_FALSE(Result.Walked);
        EXPECT_NE(Result.Error.find("type definition at 6:0 inlines itself"), std::string::npos) << Result.Error;
        // The size calculation follows inline members by itself, apart from the walk, and so needs
        // its own stop. It is called directly here to show that it reports the loop as well.
        uint64_t Size = 0;
        std::string Error;
        EXPECT_FALSE(ZV2ObjectSize(Result.File, Self, &Size, &Error));
        EXPECT_NE(Error.find("inlines itself"), std::string::npos) << Error;
    }
    // One chain just below the limit and one clearly above it. With the limit of 64 named in the
    // message these are 63 levels, which must print, and 70, which must be refused.
    for (const uint32_t Levels : {MaxInlineNesting - 1, MaxInlineNesting + 6})
    {
        ZV2TestFile File;
        File.RootObject = File.Add(0, Bytes(4, 0));
        FileReference Inner = File.AddType(6, {{Int32Member, "Leaf"}});
        for (uint32_t Level = 0; Level < Levels; ++Level)
        {
            // Wraps the chain from the inside out, each new type inlining the one before. A
            // wrapper adds no bytes, so the whole nest is still the single Int32 of Leaf and the
            // four-byte root object fits at any depth.
            Inner = File.AddType(6, {{InlineMember, "Down", Inner}});
        }
        File.RootType = Inner;
        const Outcome Result = Inspect(File.Write());
        ASSERT_TRUE(Result.Read) << Result.Error;
        EXPECT_EQ(Result.Walked, Levels < MaxInlineNesting) << Levels << ": " << Result.Error;
        if (Levels < MaxInlineNesting)
        {
            // The pattern includes the colon and brace so that it matches the nested objects and
            // not the name "Down" in the member list of the root type.
            EXPECT_EQ(CountOf(Result.Json, "\"Down\": {"), Levels);
        }
        else
        {
            EXPECT_NE(Result.Error.find("inline members nest deeper than 64 levels"), std::string::npos) << Result.Error;
        }
    }
}

// A chain of objects each holding two pointers to the next: printed naively it doubles at every
// level. Each object is printed once, the second pointer as a $ref; a pointer back to the root
// closes a cycle that must also end.
TEST(ZV2Reader, SharedObjectsAndCyclesArePrintedOnce)
{
    // With two pointers at each step, a walk without memory of what it has printed would reach the
    // last of 40 objects 2^39 times. Enough to make such a walk hang, yet small for one that
    // prints each object once.
    constexpr uint32_t Links = 40;
    ZV2TestFile File;
    // The type refers to itself, so its place is assumed in advance: the first addition to section
    // 6 lies at 6:0.
    const FileReference Type = {6, 0};
    File.RootType = File.AddType(6, {{ReferenceMember, "Left", Type}, {ReferenceMember, "Right", Type}});
    for (uint32_t Index = 0; Index < Links; ++Index)
    {
        // Objects of 8 bytes added back to back, so number Index starts at 8 * Index. Left is at
        // its start and Right four bytes later, which the fixups below compute directly.
        File.Add(0, Bytes(8, 0));
    }
    for (uint32_t Index = 0; Index + 1 < Links; ++Index)
    {
        File.AddPointer({0, 8 * Index}, {0, 8 * (Index + 1)});
        File.AddPointer({0, 8 * Index + 4}, {0, 8 * (Index + 1)});
    }
    // The last object's Left leads back to the root and its Right has no fixup, so it stays null.
    // The walk meets the root again while still inside it, so an object must count as printed when
    // it is entered and not when it is finished.
    File.AddPointer({0, 8 * (Links - 1)}, {0, 0});
    const Outcome Result = Inspect(File.Write());
    ASSERT_TRUE(Result.Read) << Result.Error;
    ASSERT_TRUE(Result.Walked) << Result.Error;
    // Looks for places in section 0 only, which leaves out the "$at" of the root type in section
    // 6. The references are 39 from the Right pointers of all objects but the last, plus the one
    // back to the root, 40 in all.
    EXPECT_EQ(CountOf(Result.Json, "\"$at\": \"0:"), Links);
    EXPECT_EQ(CountOf(Result.Json, "\"$ref\""), Links);
    EXPECT_NE(Result.Json.find("\"Left\": {\"$ref\": \"0:0\"}, \"Right\": null}"), std::string::npos);
    EXPECT_NE(Result.Summary.find("Records: 40 objects, 0 arrays, 0 strings, 40 shared references"),
              std::string::npos)
        << Result.Summary;
}

TEST(ZV2Reader, DeepPointerChainsAreRefused)
{
    // Tests both sides of the limit: a chain of exactly MaxReferenceNesting objects must print,
    // and one more must be refused. The root counts as the first level.
    for (const uint32_t Links : {MaxReferenceNesting, MaxReferenceNesting + 1})
    {
        ZV2TestFile File;
        File.RootType = File.AddType(6, {{ReferenceMember, "Next", FileReference{6, 0}}});
        for (uint32_t Index = 0; Index < Links; ++Index)
        {
            File.Add(0, Bytes(4, 0));
            // The last object gets no fixup, so its Next is null and the chain ends there. For the
            // others the target is added in the next round, so it exists by the time the file is
            // written.
            if (Index + 1 < Links)
            {
                File.AddPointer({0, 4 * Index}, {0, 4 * (Index + 1)});
            }
        }
        const Outcome Result = Inspect(File.Write());
        ASSERT_TRUE(Result.Read) << Result.Error;
        EXPECT_EQ(Result.Walked, Links <= MaxReferenceNesting) << Links << ": " << Result.Error;
        if (Links > MaxReferenceNesting)
        {
            EXPECT_NE(Result.Error.find("pointers nest deeper than 256 levels"), std::string::npos) << Result.Error;
        }
    }
}

// Variant members carry their type: a stored one is shown by its member names and used for the
// object; an empty one (variant types left out) shows where the object is and no more.
TEST(ZV2Reader, VariantsUseTheirStoredTypes)
{
    ZV2TestFile File;
    const FileReference Level = File.AddType(6, {{Int32Member, "Level"}, {UInt8Member, "Mark"}});
    // A definition made of nothing but zeros: its first record is already the end record, so the
    // type has no members.
    const FileReference Empty = File.Add(6, Bytes(32, 0));
    File.RootType = File.AddType(6, {{VariantReferenceMember, "Extended"},
                                     {VariantReferenceMember, "Hidden"},
                                     {ReferenceToVariantArrayMember, "Items"},
                                     {VariantReferenceMember, "Unset"}});
    // A variant reference is a type pointer and an object pointer, and a variant array has a count
    // between the two. The members start at 0, 8, 16 and 28, and the root ends at 36. Unset keeps
    // both of its pointers null.
    Bytes Root(36, 0);
    PutAt(Root, 20, 2); // Items.Count
    File.RootObject = File.Add(0, Root);
    // Level as four bytes and Mark as one, 5 bytes in all without padding.
    Bytes Object = UInt32Bytes({12});
    Object.push_back(3);
    const FileReference Single = File.Add(0, Object);
    // Two elements of 5 bytes, the second starting at byte 5. If the reader rounded the element
    // size up to 8, the second element would be read from the wrong place.
    const FileReference Two = File.Add(0, {1, 0, 0, 0, 1, 2, 0, 0, 0, 2});
    File.AddPointer({0, 0}, Level);
    File.AddPointer({0, 4}, Single);
    File.AddPointer({0, 8}, Empty);
    // Hidden points to the same object as Extended, which has been printed by then. It must still
    // show "$at" with the note and not a "$ref", because without a type there are no contents to
    // refer to.
    File.AddPointer({0, 12}, Single);
    File.AddPointer({0, 16}, Level);
    File.AddPointer({0, 24}, Two);
    const Outcome Result = Inspect(File.Write());
    ASSERT_TRUE(Result.Read) << Result.Error;
    ASSERT_TRUE(Result.Walked) << Result.Error;
    const std::string Expected =
        "\"Extended\": {\"$type\": [\"Level\", \"Mark\"], \"value\": {\"$at\": \"" + Place(Single) +
        "\", \"Level\": 12, \"Mark\": 3}}, "
        "\"Hidden\": {\"$type\": [], \"value\": {\"$at\": \"" + Place(Single) + "\", \"$note\": \"type not stored\"}}, "
        "\"Items\": {\"$type\": [\"Level\", \"Mark\"], \"value\": {\"$at\": \"" + Place(Two) +
        "\", \"Count\": 2, \"Items\": [{\"Level\": 1, \"Mark\": 1}, {\"Level\": 2, \"Mark\": 2}]}}, "
        "\"Unset\": null}";
    EXPECT_NE(Result.Json.find(Expected), std::string::npos) << Result.Json;
}

// With the root type left out, the root is read as the compiled-in file_info and what it
// references by the compiled-in record types.
TEST(ZV2Reader, EmptyRootTypeFallsBackToTheCompiledInFileInfo)
{
    ZV2TestFile File;
    // The root type reference is valid but leads to a definition with no members. This is what
    // triggers the fallback.
    File.RootType = File.Add(6, Bytes(32, 0));
    // file_info: ArtToolInfo 0, ExporterInfo 4, FromFileName 8, nine arrays of references
    // (count, pointer) from 12, ExtendedData 84: 92 bytes. Materials is the second array (20).
    Bytes Root(92, 0);
    // The count of Materials; its pointer is the word at 24, which gets the fixup to Block. The
    // other eight arrays keep a count of zero and are expected to print as empty lists.
    PutAt(Root, 20, 1);
    File.RootObject = File.Add(0, Root);
    // exporter_info: ExporterName, then four Int32 revisions and numbers.
    const FileReference Exporter = File.Add(0, UInt32Bytes({0, 2, 7, 0, 1234}));
    // A block of one pointer. The fixup from Block itself therefore fills entry 0, just as a fixup
    // from Material or Exporter fills the name at the start of those objects.
    const FileReference Block = File.Add(0, Bytes(4, 0));
    // material: Name 0, Maps 4 (count, pointer), Texture 12, ExtendedData 16: 24 bytes.
    const FileReference Material = File.Add(0, Bytes(24, 0));
    File.AddPointer({0, 4}, Exporter);
    File.AddPointer({0, 8}, File.AddString(0, "figure.zvn"));
    File.AddPointer({0, 24}, Block);
    File.AddPointer(Block, Material);
    File.AddPointer(Material, File.AddString(0, "Skin"));
    File.AddPointer(Exporter, File.AddString(0, "zvn2zv2"));
    const Outcome Result = Inspect(File.Write());
    ASSERT_TRUE(Result.Read) << Result.Error;
    ASSERT_TRUE(Result.Walked) << Result.Error;
    EXPECT_NE(Result.Json.find("\"source\": \"compiled-in file_info (the stored root type is empty)\""),
              std::string::npos);
    // The member names expected here are stored nowhere in the file, so their presence shows that
    // the compiled-in types were used for the root, the exporter and the material.
    EXPECT_NE(Result.Json.find("\"ArtToolInfo\": null, \"ExporterInfo\": {\"$at\": \"" + Place(Exporter) +
                               "\", \"ExporterName\": \"zvn2zv2\", \"ExporterMajorRevision\": 2, "
                               "\"ExporterMinorRevision\": 7, \"ExporterCustomization\": 0, "
                               "\"ExporterBuildNumber\": 1234}, \"FromFileName\": \"figure.zvn\", "
                               "\"Textures\": [], \"Materials\": {\"$at\": \"" + Place(Block) +
                               "\", \"Count\": 1, \"Items\": [{\"$at\": \"" + Place(Material) +
                               "\", \"Name\": \"Skin\", \"Maps\": []"),
              std::string::npos)
        << Result.Json;
    EXPECT_NE(Result.Summary.find("empty; read as the compiled-in file_info\n"), std::string::npos);
    // This line belongs to a root of file_info shape. TreeShowsValuesAndFixupsLandWhereAimed
    // checks the opposite, that it is absent for another root type.
    EXPECT_NE(Result.Summary.find("file_info arrays: Textures 0 Materials 1 Skeletons 0 VertexDatas 0 "
                                  "TriTopologies 0 Meshes 0 Models 0 TrackGroups 0 Animations 0\n"),
              std::string::npos)
        << Result.Summary;
}

// The command line tool on a written file and on a corrupt one.
TEST(ZV2Reader, InspectCommandExitCodes)
{
    TempDirectory Directory;
    const Bytes Good = MakeTree().File.Write();
    WriteFileBytes(Directory.Path("good.zv2"), Good);
    Bytes Bad = Good;
    // One flipped bit in the last byte. The size and headers stay correct, so the checksum is what
    // has to notice it.
    Bad.back() ^= 1;
    WriteFileBytes(Directory.Path("bad.zv2"), Bad);

    const ToolRun Summary = RunTool({"inspect", Directory.Path("good.zv2")});
    EXPECT_EQ(Summary.ExitCode, 0) << Summary.Err;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the output begins with this text. The same form is used for the error prefix and the
    // usage line below.
    EXPECT_EQ(Summary.Out.rfind("Size: " + std::to_string(Good.size()) + " bytes\nVersion: 6\nType tag: 0x80000011\n", 0),
              0u)
        << Summary.Out;
    EXPECT_NE(Summary.Out.find("  members: ExporterInfo FromFileName Materials Values Placement Small Tiny Nested\n"),
              std::string::npos)
        << Summary.Out;
    EXPECT_TRUE(Summary.Err.empty());

    const ToolRun Json = RunTool({"inspect", "--json", Directory.Path("good.zv2")});
    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"FromFileName\": \"sample.zvn\""), std::string::npos);

    // A file that is refused and one that cannot be opened must look alike to a script: exit code
    // 1, nothing on standard output, and a single line on the error stream that names the path.
    for (const char* Name : {"bad.zv2", "missing.zv2", ""})
    {
        const ToolRun Run = RunTool({"inspect", Directory.Path(Name)});
        EXPECT_EQ(Run.ExitCode, 1) << Name;
        EXPECT_TRUE(Run.Out.empty()) << Name;
        EXPECT_EQ(Run.Err.rfind("zvn2zv2: inspect: " + Directory.Path(Name) + ": ", 0), 0u) << Run.Err;
        EXPECT_EQ(CountOf(Run.Err, "\n"), 1u) << Run.Err;
    }
    EXPECT_NE(RunTool({"inspect", Directory.Path("bad.zv2")}).Err.find("CRC mismatch"), std::string::npos);

    const ToolRun Help = RunTool({"inspect", "--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_EQ(Help.Out.rfind("Usage: zvn2zv2 inspect FILE.zv2 [--json]", 0), 0u);
    // No file, two files and an unknown option are mistakes in the command line and give exit code
    // 2, apart from the 1 of a file that fails. The named files are not created, so the arguments
    // have to be judged before anything is opened.
    for (const std::vector<std::string>& Arguments : std::vector<std::vector<std::string>>{
             {"inspect"}, {"inspect", "a.zv2", "b.zv2"}, {"inspect", "--yaml", "a.zv2"}})
    {
        const ToolRun Run = RunTool(Arguments);
        EXPECT_EQ(Run.ExitCode, 2) << ::testing::PrintToString(Arguments);
        EXPECT_FALSE(Run.Err.empty());
    }
}

} // namespace
