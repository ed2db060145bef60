/*
 * Checks the bytes LegacySceneWriter produces by taking them apart with small readers of its own.
 * WalkFile splits a file into frame directories and their entries, and OnlyStandard picks the
 * Standard one. Magics, Descendants and TopLevelMagics reduce a directory to lists that show the
 * shape of its tree, while Words and Strings decode the data of single entries. The tests address
 * entries by their pre-order index, so one more or one less entry in the writer's output shifts
 * the indices after it. Each test fills writers of its own and shares no state with the others.
 */
#include "export/zvn2zv2/legacy/zvn_container.h"
#include "export/zvn2zv2/legacy/zvn_magic_values.h"

#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

// The written bytes are walked here by hand, independently of the project's readers.

uint32_t WordAt(const Bytes& Data, size_t Offset)
{
    // Asking at() for the last of the four bytes covers the whole word: in a 4-byte block offset 0
    // passes, while offset 1 asks for index 4 and throws. The bytes are then put together with the
    // lowest first.
    const uint8_t* Byte = &Data.at(Offset + 3) - 3;
    return static_cast<uint32_t>(Byte[0]) | (static_cast<uint32_t>(Byte[1]) << 8) |
           (static_cast<uint32_t>(Byte[2]) << 16) | (static_cast<uint32_t>(Byte[3]) << 24);
}

// Comparing bit patterns makes the float checks exact. A plain 0 in the expected lists matches
// 0.0f, whose bits are all zero, but would not match -0.0f.
uint32_t F(float Value)
{
    return std::bit_cast<uint32_t>(Value);
}

// Bytes after the last whole word are dropped without notice, so data whose size is not a multiple
// of 4 has to be compared as Bytes.
std::vector<uint32_t> Words(const Bytes& Data)
{
    std::vector<uint32_t> Out;
    for (size_t Offset = 0; Offset + 4 <= Data.size(); Offset += 4)
    {
        Out.push_back(WordAt(Data, Offset));
    }
    return Out;
}

// DescendantCount covers the whole subtree and not just the direct children, so adding it plus 1
// to an entry's index leads to the next entry on the same level or a higher one.
struct WalkedEntry
{
    uint32_t Magic;
    uint32_t DescendantCount;
    Bytes Data; // from the entry's offset to the next entry's
};

struct WalkedDirectory
{
    uint32_t Magic;
    std::vector<WalkedEntry> Entries; // pre-order, the end entry left out
};

// File: marker at 0 (the scene writer adds no prefix), header at 64 (magic, NumberOfEntries),
// 20-byte entries at 96 {magic, location high, location low, CRC, time stamp}. Frame directory:
// NumberOfEntries at 0, 12-byte entries at 16 {magic, offset, descendant count}.
std::vector<WalkedDirectory> WalkFile(const Bytes& File)
{
    // These are EXPECT checks because ASSERT needs a function that returns void. The walk goes on
    // after a mismatch, and reads outside the data then throw in WordAt.
    EXPECT_GE(File.size(), ZVNMarkerSize);
    EXPECT_EQ(std::memcmp(File.data(), ZVNMarker, ZVNMarkerSize), 0);
    EXPECT_EQ(WordAt(File, 64), FileDirectoryMagicValue);
    const uint32_t FileEntries = WordAt(File, 68);
    std::vector<WalkedDirectory> Directories;
    // The last file entry gives no directory of its own; its location closes the block of the one
    // before. With 3 entries the loop walks 2 directories.
    for (uint32_t Index = 0; Index + 1 < FileEntries; ++Index)
    {
        // The + 8 picks the low half of the location. The high half is not read, so the walk is
        // for files whose offsets fit in 32 bits.
        const uint32_t Begin = WordAt(File, 96 + 20 * Index + 8);
        const uint32_t End = WordAt(File, 96 + 20 * (Index + 1) + 8);
        const Bytes Block(File.begin() + Begin, File.begin() + End);
        WalkedDirectory Directory{WordAt(File, 96 + 20 * Index), {}};
        const uint32_t Entries = WordAt(Block, 0);
        // The data follows the entries directly, object after object.
        EXPECT_EQ(WordAt(Block, 16 + 4), 16 + 12 * Entries);
        // Here too the last entry is an end mark, whose offset closes the data of the entry before
        // it.
        for (uint32_t Entry = 0; Entry + 1 < Entries; ++Entry)
        {
            const uint32_t Offset = WordAt(Block, 16 + 12 * Entry + 4);
            const uint32_t Next = WordAt(Block, 16 + 12 * (Entry + 1) + 4);
            EXPECT_LE(Offset, Next);
            // The data is cut at the next entry's offset, so any padding the writer adds behind an
            // object shows up as part of that object's data.
            Directory.Entries.push_back({WordAt(Block, 16 + 12 * Entry), WordAt(Block, 16 + 12 * Entry + 8),
                                         Bytes(Block.begin() + Offset, Block.begin() + Next)});
        }
        // The end entry has to carry the terminator magic and point exactly to the end of the
        // block, so no bytes are left unaccounted for after the last object.
        EXPECT_EQ(WordAt(Block, 16 + 12 * (Entries - 1)), NullTerminatorMagicValue);
        EXPECT_EQ(WordAt(Block, 16 + 12 * (Entries - 1) + 4), Block.size());
        Directories.push_back(std::move(Directory));
    }
    return Directories;
}

// Writes the scene once and returns a copy of the first Standard directory. Without one, the test
// is marked as failed and gets an empty directory, on which Entries.at() throws.
WalkedDirectory OnlyStandard(const LegacySceneWriter& Writer)
{
    const std::vector<WalkedDirectory> Directories = WalkFile(Writer.Write());
    for (const WalkedDirectory& Directory : Directories)
    {
        if (Directory.Magic == StandardFrameDirectoryMagicValue)
        {
            return Directory;
        }
    }
    ADD_FAILURE() << "no Standard frame directory";
    return {};
}

std::vector<uint32_t> Magics(const WalkedDirectory& Directory)
{
    std::vector<uint32_t> Out;
    for (const WalkedEntry& Entry : Directory.Entries)
    {
        Out.push_back(Entry.Magic);
    }
    return Out;
}

// Together with Magics this fixes the tree completely: the order of the entries alone would not
// show which one is the parent of which.
std::vector<uint32_t> Descendants(const WalkedDirectory& Directory)
{
    std::vector<uint32_t> Out;
    for (const WalkedEntry& Entry : Directory.Entries)
    {
        Out.push_back(Entry.DescendantCount);
    }
    return Out;
}

// The top-level entries: each subtree is skipped by its descendant count.
std::vector<uint32_t> TopLevelMagics(const WalkedDirectory& Directory)
{
    // With the counts 0, 6, 5, 4, 3, 2, 0, 0 the index goes from 0 to 1 and then to 8, the end, so
    // two magics come out.
    std::vector<uint32_t> Out;
    for (size_t Index = 0; Index < Directory.Entries.size(); Index += Directory.Entries.at(Index).DescendantCount + 1)
    {
        Out.push_back(Directory.Entries.at(Index).Magic);
    }
    return Out;
}

// String table data: StringCount, ByteCount, then zero-terminated strings.
std::vector<std::string> Strings(const Bytes& Table)
{
    const uint32_t Count = WordAt(Table, 0);
    const uint32_t ByteCount = WordAt(Table, 4);
    EXPECT_LE(8 + ByteCount, Table.size());
    std::vector<std::string> Out;
    size_t Start = 8;
    // The scan stops at ByteCount, so padding is not taken for one more empty string. With a
    // ByteCount of 11 it covers offsets 8 to 18 and leaves a pad byte at 19 alone.
    for (size_t Offset = 8; Offset < 8 + ByteCount && Out.size() < Count; ++Offset)
    {
        if (Table[Offset] == 0)
        {
            Out.emplace_back(Table.begin() + static_cast<std::ptrdiff_t>(Start),
                             Table.begin() + static_cast<std::ptrdiff_t>(Offset));
            Start = Offset + 1;
        }
    }
    // Too few terminators within ByteCount show up here as a smaller number of strings.
    EXPECT_EQ(Out.size(), Count);
    return Out;
}

// The nine words of a 3 x 3 identity matrix, expected for a bone that sets no ScaleShear.
const std::vector<uint32_t> IdentityScaleShear = {F(1), 0, 0, 0, F(1), 0, 0, 0, F(1)};

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> Parts)
{
    std::vector<uint32_t> Out;
    for (const std::vector<uint32_t>& Part : Parts)
    {
        Out.insert(Out.end(), Part.begin(), Part.end());
    }
    return Out;
}

// Covers both ways into the string table: texts that come in with an extension and a direct call
// of InternString. "alpha" and "beta" each appear twice in the extension but get one entry each,
// numbered in the order they were first used.
TEST(SceneWriter, StringTableComesFirstAndInternsEachTextOnce)
{
    LegacySceneWriter Writer;
    // Numbers returned for added objects start at 1, while string indices start at 0. So the 1
    // here is the first extension, and the 1 on the next line is the second string.
    EXPECT_EQ(Writer.AddDataExtension("alpha", {{.Name = "beta", .Values = {"alpha", "beta"}}}), 1u);
    EXPECT_EQ(Writer.InternString("beta"), 1u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    EXPECT_EQ(Magics(Standard),
              (std::vector<uint32_t>{StringTableMagicValue, DataExtensionSectionMagicValue, DataExtensionMagicValue,
                                     DataExtensionPropertySectionMagicValue, DataExtensionPropertyMagicValue,
                                     DataExtensionValueSectionMagicValue, DataExtensionPropertyValueMagicValue,
                                     DataExtensionPropertyValueMagicValue}));
    // A chain in which each entry holds the rest: the section has 6 entries below it, the
    // extension 5, the property section 4, the property 3 and the value section its 2 values.
    EXPECT_EQ(Descendants(Standard), (std::vector<uint32_t>{0, 6, 5, 4, 3, 2, 0, 0}));

    // Two strings, 11 bytes with their terminators, one zero byte of padding.
    const Bytes ExpectedTable = {2, 0, 0, 0, 11, 0, 0, 0, 'a', 'l', 'p', 'h', 'a', 0, 'b', 'e', 't', 'a', 0, 0};
    EXPECT_EQ(Standard.Entries.at(0).Data, ExpectedTable);
    EXPECT_EQ(Words(Standard.Entries.at(2).Data), (std::vector<uint32_t>{0})); // extension name "alpha"
    EXPECT_EQ(Words(Standard.Entries.at(4).Data), (std::vector<uint32_t>{1})); // property name "beta"
    EXPECT_EQ(Standard.Entries.at(6).Data, UInt32Bytes({0, 0}));               // value "alpha"
    EXPECT_EQ(Standard.Entries.at(7).Data, UInt32Bytes({0, 1}));               // value "beta"
}

// The size is 17 words of 4 bytes: 1 for the parent, 3 for the position, 4 for the orientation and
// 9 for scale and shear.
TEST(SceneWriter, BonesAre68BytesOfParentPositionOrientationScaleShear)
{
    LegacySceneWriter Writer;
    // The first bone leaves out orientation and scale, so the writer's defaults are checked
    // through it. The second sets both to values that would show swapped or transposed words.
    EXPECT_EQ(Writer.AddSkeleton({{.Name = "root", .Parent = 0, .Position = {1.0f, 2.0f, 3.0f}},
                                  {.Name = "arm",
                                   .Parent = 0,
                                   .Position = {0.0f, 0.0f, -1.5f},
                                   .Orientation = {0.0f, 0.6f, 0.0f, 0.8f},
                                   .ScaleShear = {2.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 2.0f}}}),
              1u);
    // A skeleton without bones still gets its bone section, with a descendant count of 0.
    EXPECT_EQ(Writer.AddSkeleton({}), 2u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    EXPECT_EQ(Magics(Standard), (std::vector<uint32_t>{StringTableMagicValue, SkeletonSectionMagicValue,
                                                       SkeletonMagicValue, BoneSectionMagicValue, BoneMagicValue,
                                                       BoneMagicValue, SkeletonMagicValue, BoneSectionMagicValue}));
    // The 6 is the first skeleton with its 3 descendants plus the second with its 1.
    EXPECT_EQ(Descendants(Standard), (std::vector<uint32_t>{0, 6, 3, 2, 0, 0, 1, 0}));
    // The bones above have names, yet none reaches the file: a skeleton stores the numbers of its
    // bones and no text.
    EXPECT_EQ(Standard.Entries.at(0).Data, UInt32Bytes({0, 0})); // an empty string table

    ASSERT_EQ(Standard.Entries.at(4).Data.size(), 68u);
    ASSERT_EQ(Standard.Entries.at(5).Data.size(), 68u);
    EXPECT_EQ(Words(Standard.Entries.at(4).Data), Join({{0, F(1), F(2), F(3)}, {0, 0, 0, F(1)}, IdentityScaleShear}));
    EXPECT_EQ(Words(Standard.Entries.at(5).Data),
              Join({{0, 0, 0, F(-1.5f)}, {0, F(0.6f), 0, F(0.8f)}, {F(2), 0, 0, F(0.5f), F(2), 0, 0, 0, F(2)}}));
    EXPECT_TRUE(Standard.Entries.at(2).Data.empty());
}

// The three vertices have one, two and no weights, so that the variable length of the weight
// records is covered, including a record that is just a count of 0.
TEST(SceneWriter, MeshHoldsVertexSetsTrianglesAndWeightRecords)
{
    LegacySceneWriter Writer;
    EXPECT_EQ(Writer.AddMesh({.VertexSets = {{.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                              .Normals = {{0, 0, 1}},
                                              .Fields = {{.Dimension = 2, .Values = {0, 0, 1, 0, 0, 1}}}}},
                              .Triangles = {{.Positions = {0, 1, 2}, .Normals = {0, 0, 0}}},
                              .Weights = {{{{.Bone = 0, .Weight = 1.0f}},
                                           {{.Bone = 0, .Weight = 0.25f}, {.Bone = 1, .Weight = 0.75f}},
                                           {}}}}),
              1u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    EXPECT_EQ(Magics(Standard),
              (std::vector<uint32_t>{StringTableMagicValue, MeshSectionMagicValue, MeshMagicValue,
                                     MeshVertexSetSectionMagicValue, MeshVertexSetMagicValue, MeshVerticesMagicValue,
                                     MeshNormalsMagicValue, MeshFieldSectionMagicValue, MeshFieldMagicValue,
                                     MeshTrianglesMagicValue, MeshWeightsMagicValue}));
    // The vertex set's 4 descendants are its vertices, its normals, the field section and the
    // field. The triangles and weights lie outside the vertex set section, as direct children of
    // the mesh.
    EXPECT_EQ(Descendants(Standard), (std::vector<uint32_t>{0, 9, 8, 5, 4, 0, 0, 1, 0, 0, 0}));

    EXPECT_EQ(Words(Standard.Entries.at(5).Data), (std::vector<uint32_t>{0, 0, 0, F(1), 0, 0, 0, F(1), 0}));
    EXPECT_EQ(Words(Standard.Entries.at(6).Data), (std::vector<uint32_t>{0, 0, F(1)}));
    // The field's dimension goes first, followed by the values: 2, then three pairs for the three
    // vertices.
    EXPECT_EQ(Words(Standard.Entries.at(8).Data), (std::vector<uint32_t>{2, 0, 0, F(1), 0, 0, F(1)}));
    // The three position indices come first, then the three normal indices.
    EXPECT_EQ(Words(Standard.Entries.at(9).Data), (std::vector<uint32_t>{0, 1, 2, 0, 0, 0}));
    // Header: 3 vertices and two unused words; then {count, {bone, weight}...} per vertex.
    EXPECT_EQ(Words(Standard.Entries.at(10).Data),
              (std::vector<uint32_t>{3, 0, 0, 1, 0, F(1), 2, 0, F(0.25f), 1, F(0.75f), 0}));

    // A mesh without weights has no weights entry at all, so its triangles entry, present even
    // when empty, is the last one in the file.
    LegacySceneWriter Unweighted;
    Unweighted.AddMesh({});
    EXPECT_EQ(TopLevelMagics(OnlyStandard(Unweighted)),
              (std::vector<uint32_t>{StringTableMagicValue, MeshSectionMagicValue}));
    EXPECT_EQ(Magics(OnlyStandard(Unweighted)).back(), MeshTrianglesMagicValue);
}

// Skeleton 1 and mesh 3 are not added to this writer, which stores the numbers in a form as they
// are given. The test can thus pick values that are easy to tell apart in the output.
TEST(SceneWriter, FormBindsSkeletonChannelsAndMeshBones)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = {{.Name = "hip", .Parent = 0}, {.Name = "knee", .Parent = 0}};
    // For each bone this adds a data extension with the bone's name and a transform channel that
    // refers to it, and it returns the channel numbers for use in AddForm.
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    EXPECT_EQ(Channels, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Writer.AddForm({.Skeletons = {{.Skeleton = 1, .BoneChannels = Channels, .PoseWeights = {7}}},
                              .Meshes = {{.Mesh = 3, .MeshBones = {1, 0}, .VertexSetWeights = {5, 6}}}}),
              1u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    EXPECT_EQ(TopLevelMagics(Standard),
              (std::vector<uint32_t>{StringTableMagicValue, DataExtensionSectionMagicValue,
                                     TransformChannelSectionMagicValue, FormSectionMagicValue}));

    // Each channel refers to its own "__Standard" extension whose "__ObjectName" is the bone.
    const std::vector<std::string> Table = Strings(Standard.Entries.at(0).Data);
    // Skips the string table, the extension section with its descendants and the channel section:
    // two extensions of 5 entries each give 1 + 10 + 1 + 1 = 13.
    const size_t FirstChannel = 1 + Standard.Entries.at(1).DescendantCount + 1 + 1;
    for (size_t Bone = 0; Bone < 2; ++Bone)
    {
        // A channel is followed by its reference, so channels are 2 entries apart.
        const size_t Channel = FirstChannel + 2 * Bone;
        EXPECT_EQ(Standard.Entries.at(Channel).Magic, TransformChannelMagicValue);
        EXPECT_EQ(Standard.Entries.at(Channel + 1).Magic, DataExtensionReferenceMagicValue);
        // The expected value is an extension number. It equals the channel number here because
        // both kinds are added once per bone and both count from 1.
        EXPECT_EQ(Words(Standard.Entries.at(Channel + 1).Data), (std::vector<uint32_t>{Channels[Bone]}));
        const size_t Extension = 2 + 5 * Bone; // DataExtension, PropertySection, Property, ValueSection, Value
        EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(Extension).Data, 0)), "__Standard");
        EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(Extension + 2).Data, 0)), "__ObjectName");
        EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(Extension + 4).Data, 4)), Bones[Bone].Name);
    }

    // The two channels with their references take 13 to 16 and the form section 17, so the form is
    // at 18. The list below starts one entry earlier, at the section.
    const size_t Form = FirstChannel + 4 + 1;
    const std::vector<uint32_t> All = Magics(Standard);
    const std::vector<uint32_t> FormMagics(All.begin() + static_cast<std::ptrdiff_t>(Form - 1), All.end());
    EXPECT_EQ(FormMagics,
              (std::vector<uint32_t>{FormSectionMagicValue, FormMagicValue, FormSkeletonSectionMagicValue,
                                     FormSkeletonMagicValue, FormBoneChannelsMagicValue, FormPoseWeightsMagicValue,
                                     FormMeshSectionMagicValue, FormMeshMagicValue, FormVertexSetWeightsMagicValue,
                                     FormMeshBoneSectionMagicValue, FormMeshBoneMagicValue, FormMeshBoneMagicValue}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 2).Data), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 3).Data), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 4).Data), (std::vector<uint32_t>{7}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 6).Data), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 7).Data), (std::vector<uint32_t>{5, 6}));
    // The mesh bones were given as 1, 0 and are written in that order, not sorted.
    EXPECT_EQ(Words(Standard.Entries.at(Form + 9).Data), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Words(Standard.Entries.at(Form + 10).Data), (std::vector<uint32_t>{0}));
}

// A record is the mesh triangle plus one index for each of the 3 corners and 2 assigned fields: 1
// + 3 * 2 = 7 words. The constant field has the same value everywhere and takes no indices.
TEST(SceneWriter, RenderPassWithOneConstantAndTwoAssignedFieldsHasSevenWordRecords)
{
    LegacySceneWriter Writer;
    // The constant sits between the two assigned fields, so the test also shows that fields keep
    // their given order and that a constant in the middle does not disturb the index count.
    EXPECT_EQ(Writer.AddModel(1, {{.FormMesh = 0,
                                   .Material = 2,
                                   .Fields = {SceneAssignedField{.MeshField = 1},
                                              SceneConstantField{Real32Bytes({1.0f, 0.5f, 0.25f, 1.0f})},
                                              SceneAssignedField{.MeshField = 0}},
                                   .Triangles = {{.MeshTriangle = 0, .FieldIndices = {0, 10, 1, 11, 2, 12}},
                                                 {.MeshTriangle = 4, .FieldIndices = {3, 13, 4, 14, 5, 15}}}}}),
              1u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    EXPECT_EQ(Magics(Standard), (std::vector<uint32_t>{
                                    StringTableMagicValue, ModelSectionMagicValue, ModelMagicValue,
                                    RenderPassSectionMagicValue, RenderPassMagicValue, RenderPassFieldSectionMagicValue,
                                    RenderPassFieldAssignmentMagicValue, RenderPassFieldConstantMagicValue,
                                    RenderPassFieldAssignmentMagicValue, RenderPassTrianglesMagicValue}));
    EXPECT_EQ(Descendants(Standard), (std::vector<uint32_t>{0, 8, 7, 6, 5, 3, 0, 0, 0, 0}));
    EXPECT_EQ(Words(Standard.Entries.at(2).Data), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Words(Standard.Entries.at(4).Data), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(Words(Standard.Entries.at(6).Data), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Words(Standard.Entries.at(7).Data), (std::vector<uint32_t>{F(1), F(0.5f), F(0.25f), F(1)}));
    EXPECT_EQ(Words(Standard.Entries.at(8).Data), (std::vector<uint32_t>{0}));

    const Bytes& Triangles = Standard.Entries.at(9).Data;
    // One word for the number of triangles and two records of 7 words make 60 bytes. This is an
    // ASSERT because Words would hide stray bytes at the end.
    ASSERT_EQ(Triangles.size(), 4u + 2u * 7u * 4u);
    EXPECT_EQ(Words(Triangles), (std::vector<uint32_t>{2, 0, 0, 10, 1, 11, 2, 12, 4, 3, 13, 4, 14, 5, 15}));
}

// One scene holds all three kinds, so the entry numbers below run on from the texture's extension
// to the last animation track.
TEST(SceneWriter, TexturesMaterialsAndAnimationsCarryTheirHeaders)
{
    LegacySceneWriter Writer;
    EXPECT_EQ(
        Writer.AddTexture({.Name = "skin",
                           .FileName = "skin.raw",
                           .Images = {{.Width = 2, .Height = 1, .Format = 6, .Payload = {10, 20, 30, 40, 50, 60}}}}),
        1u);
    // A material without any content still takes a number, which the next one shows by getting 2.
    EXPECT_EQ(Writer.AddMaterial({}), 1u);
    EXPECT_EQ(Writer.AddMaterial(
                  {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 2, .Texture = 1, .TextureCoordinateField = 1},
                   .DiffuseColor = Bytes{1, 2, 3, 4}}),
              2u);
    EXPECT_EQ(Writer.AddAnimation(
                  {.TransformTracks = {{.Channel = 3, .Unused = 9, .TrackType = 1, .Payload = Real32Bytes({0.5f})}},
                   .VectorTracks = {{.Header = {7, 8, 9}, .Payload = {0xAB}}}}),
              1u);

    const WalkedDirectory Standard = OnlyStandard(Writer);
    // 0 string table, 1 to 9 the texture's data extension, then the sections in order.
    const std::vector<uint32_t> All = Magics(Standard);
    // The 10 skips the string table and the extension's 9 entries: section, extension and property
    // section, then property, value section and value for each of the two names.
    const std::vector<uint32_t> AfterExtension(All.begin() + 10, All.end());
    // Two orders differ from the way the input was written: a material's colour comes before its
    // texture, and an animation's vector tracks come before its transform tracks.
    EXPECT_EQ(AfterExtension, (std::vector<uint32_t>{
                                  TextureSectionMagicValue, TextureMapMagicValue, DataExtensionReferenceMagicValue,
                                  TextureImageSectionMagicValue, TextureMapImageMagicValue, MaterialSectionMagicValue,
                                  MaterialMagicValue, MaterialMagicValue, DEP_MaterialSimpleDiffuseColor,
                                  DEP_MaterialSimpleDiffuseTexture, AnimationSectionMagicValue, AnimationMagicValue,
                                  AnimationVectorTrackSectionMagicValue, AnimationVectorTrackKeysMagicValue,
                                  AnimationTransformTrackSectionMagicValue, AnimationTransformTrackKeysMagicValue}));

    // The texture's extension: "__Standard" with "__ObjectName" and "__FileName".
    const std::vector<std::string> Table = Strings(Standard.Entries.at(0).Data);
    EXPECT_EQ(Magics(Standard)[2], DataExtensionMagicValue);
    EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(2).Data, 0)), "__Standard");
    EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(4).Data, 0)), "__ObjectName");
    EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(6).Data, 4)), "skin");
    EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(7).Data, 0)), "__FileName");
    EXPECT_EQ(Table.at(WordAt(Standard.Entries.at(9).Data, 4)), "skin.raw");

    EXPECT_EQ(Words(Standard.Entries.at(12).Data), (std::vector<uint32_t>{1}));
    // Width, height and format are stored as words ahead of the payload, which follows unchanged:
    // 12 + 6 = 18 bytes.
    EXPECT_EQ(Standard.Entries.at(14).Data, Concat({UInt32Bytes({2, 1, 6}), {10, 20, 30, 40, 50, 60}}));
    EXPECT_EQ(Standard.Entries.at(16).DescendantCount, 0u); // the empty material
    EXPECT_EQ(Standard.Entries.at(18).Data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Words(Standard.Entries.at(19).Data), (std::vector<uint32_t>{2, 1, 1}));
    // Compared as bytes because the payload is a single byte: the data is 13 bytes long, and Words
    // would drop the last one.
    EXPECT_EQ(Standard.Entries.at(23).Data, Concat({UInt32Bytes({7, 8, 9}), {0xAB}}));
    EXPECT_EQ(Words(Standard.Entries.at(25).Data), (std::vector<uint32_t>{3, 9, 1, F(0.5f)}));
}

// The calls are made in exactly the reverse of the expected order, so a writer that followed the
// order of the calls would fail here.
TEST(SceneWriter, SectionsFollowTheFixedOrderWhateverTheOrderOfAdding)
{
    LegacySceneWriter Empty;
    // With nothing added, just the string table is written; a section appears once something has
    // been put in it.
    EXPECT_EQ(TopLevelMagics(OnlyStandard(Empty)), (std::vector<uint32_t>{StringTableMagicValue}));

    LegacySceneWriter Writer;
    Writer.AddAnimation({});
    Writer.AddModel(1, {});
    Writer.AddForm({});
    Writer.AddMaterial({});
    Writer.AddMesh({});
    Writer.AddSkeleton({});
    Writer.AddTexture({});
    Writer.AddTransformChannelReferencing({});
    Writer.AddDataExtension("x", {});
    EXPECT_EQ(TopLevelMagics(OnlyStandard(Writer)),
              (std::vector<uint32_t>{StringTableMagicValue, DataExtensionSectionMagicValue,
                                     TransformChannelSectionMagicValue, TextureSectionMagicValue,
                                     SkeletonSectionMagicValue, MeshSectionMagicValue, MaterialSectionMagicValue,
                                     FormSectionMagicValue, ModelSectionMagicValue, AnimationSectionMagicValue}));
}

// The runtime and exporter versions share the strings "2" and "7", so that the test can see
// whether the version directory's own table stores a repeated text once.
TEST(SceneWriter, VersionFrameDirectoryHoldsItsStringsVersionsAndAxisSystem)
{
    LegacySceneWriter Writer;
    Writer.SetRuntimeVersion({"2", "7", "0", "11"});
    Writer.SetExporterVersion({"exporter", "2", "7"});
    Writer.SetAxisSystem({0.5f, -1.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f});

    const std::vector<WalkedDirectory> Directories = WalkFile(Writer.Write());
    // No placement is set, so this also checks the default: the version directory comes first. An
    // ASSERT is needed because both elements are indexed below.
    ASSERT_EQ(Directories.size(), 2u);
    const WalkedDirectory& Version = Directories[0];
    EXPECT_EQ(Version.Magic, VersionFrameDirectoryMagicValue);
    EXPECT_EQ(Magics(Version),
              (std::vector<uint32_t>{StringTableMagicValue, VersionSectionMagicValue, RuntimeVersionMagicValue,
                                     ExporterVersionMagicValue, ModelerAxisSystemMagicValue}));
    // The 1 belongs to the exporter version and makes the axis system its child, while the
    // section's 3 counts all the entries below it.
    EXPECT_EQ(Descendants(Version), (std::vector<uint32_t>{0, 3, 0, 1, 0}));

    const std::vector<std::string> Table = Strings(Version.Entries.at(0).Data);
    std::vector<std::string> Runtime;
    // The version entries hold string indices, which are turned back into text so that the check
    // does not depend on the order of the table.
    for (uint32_t Index : Words(Version.Entries.at(2).Data))
    {
        Runtime.push_back(Table.at(Index));
    }
    EXPECT_EQ(Runtime, (std::vector<std::string>{"2", "7", "0", "11"}));
    std::vector<std::string> Exporter;
    for (uint32_t Index : Words(Version.Entries.at(3).Data))
    {
        Exporter.push_back(Table.at(Index));
    }
    EXPECT_EQ(Exporter, (std::vector<std::string>{"exporter", "2", "7"}));
    EXPECT_EQ(Table.size(), 5u); // "2" and "7" once each
    EXPECT_EQ(Words(Version.Entries.at(4).Data),
              (std::vector<uint32_t>{F(0.5f), F(-1), F(2), F(1), 0, 0, 0, 0, F(1), 0, F(-1), 0}));

    // The version strings stay out of the main string table.
    EXPECT_EQ(Directories[1].Magic, StandardFrameDirectoryMagicValue);
    EXPECT_EQ(Directories[1].Entries.at(0).Data, UInt32Bytes({0, 0}));
}

// Covers both positions and leaving the version directory out, with a new writer for each case so
// that no setting carries over to the next.
TEST(SceneWriter, VersionPlacementOrdersTheFrameDirectories)
{
    struct PlacementCase
    {
        VersionPlacement Placement;
        std::vector<uint32_t> FrameDirectories;
    };
    const PlacementCase Cases[] = {
        {VersionPlacement::BeforeStandard, {VersionFrameDirectoryMagicValue, StandardFrameDirectoryMagicValue}},
        {VersionPlacement::AfterStandard, {StandardFrameDirectoryMagicValue, VersionFrameDirectoryMagicValue}},
        {VersionPlacement::Omitted, {StandardFrameDirectoryMagicValue}},
    };
    for (const PlacementCase& Case : Cases)
    {
        LegacySceneWriter Writer;
        Writer.SetVersionPlacement(Case.Placement);
        std::vector<uint32_t> Kinds;
        for (const WalkedDirectory& Directory : WalkFile(Writer.Write()))
        {
            Kinds.push_back(Directory.Magic);
            // The content check runs when a version directory is present. In the Omitted case it
            // is skipped, and the comparison of Kinds after the loop shows that the directory is
            // absent.
            if (Directory.Magic == VersionFrameDirectoryMagicValue)
            {
                // Without SetAxisSystem the exporter version has no ModelerAxisSystem child.
                EXPECT_EQ(Magics(Directory),
                          (std::vector<uint32_t>{StringTableMagicValue, VersionSectionMagicValue,
                                                 RuntimeVersionMagicValue, ExporterVersionMagicValue}));
            }
        }
        EXPECT_EQ(Kinds, Case.FrameDirectories);
    }
}

} // namespace
