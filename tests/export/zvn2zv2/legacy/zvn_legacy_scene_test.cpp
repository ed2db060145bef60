/*
 * Tests how a ZVN file becomes a LegacyScene, and what is logged when the file is damaged. Most
 * tests describe objects to a LegacySceneWriter, encode them, sometimes after altering the built
 * spec or the bytes, and read the result back through the scene's getters. Scene arrays keep an
 * empty element 0 in front of the objects, so the indexes the writer returns start at 1 and counts
 * are one higher than the number of objects. The damage tests run the whole path up to the tool
 * scene under a LogCapture and compare the warnings.
 */
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "rt/zarvel_log.h"
#include "support/log_capture.h"
#include "support/memory_file_reader.h"
#include "support/zvn_sample.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

// Loads a scene from file bytes through the converter's reader.
struct LoadedScene
{
    LegacyScene Scene;

    explicit LoadedScene(const Bytes& File, uint32_t Filter = AllSectionsFilter)
    {
        MemoryFiles Files;
        Files.Add("scene.zvn", File);
        LegacyReadStream Stream("scene.zvn");
        ZVNFile Reader;
        Reader.Load(&Stream);
        // This is an EXPECT because ASSERT macros contain a return with a value of type void,
        // which a constructor cannot use. Loading therefore goes on even if the check fails.
        EXPECT_TRUE(Reader.IsLoaded());
        LoadLegacyScene(Scene, Reader, Filter);
        // The reader and its stream go away here: the scene must not need them any more.
    }
};

// Copies the first three reals of an element into an array so that a test can compare them in one
// expression. The element must not be null and must hold at least three reals.
std::array<float, 3> Vector(const uint8_t* Element)
{
    return {ReadElementReal(Element, 0), ReadElementReal(Element, 1), ReadElementReal(Element, 2)};
}

// A scene with one object of every kind, referring to each other as a real file does.
struct EveryKindScene
{
    LegacySceneWriter Writer;
    // Prop gives its own index, 2, as its parent. The getters must hand the stored parent back
    // unchanged, so it is compared as written and not resolved.
    std::vector<SceneBone> Bones = {
        {.Name = "Hips", .Parent = 0, .Position = {0, 1, 0}},
        {.Name = "Spine", .Parent = 0, .Position = {0, 0.5f, 0}, .Orientation = {0, 0.6f, 0, 0.8f},
         .ScaleShear = {2, 0, 0, 0, 3, 0, 0, 0, 4}},
        {.Name = "Prop", .Parent = 2, .Position = {5, 0, 0}},
    };
    std::vector<uint32_t> Channels;
    // These hold the indexes the writer returns. Later objects store them as references, which is
    // why the constructor adds channels, skeleton, texture and mesh before the materials, form and
    // model that point at them.
    uint32_t Skeleton = 0, Mesh = 0, Texture = 0, TexturedMaterial = 0, PlainMaterial = 0, Form = 0, Model = 0,
             Animation = 0;

    EveryKindScene()
    {
        Channels = Writer.AddBoneChannels(Bones);
        Skeleton = Writer.AddSkeleton(Bones);
        Texture = Writer.AddTexture({.Name = "Skin", .FileName = "skin.tga",
                                     .Images = {{.Width = 2, .Height = 1, .Format = 7, .Payload = {1, 2, 3, 4, 5, 6, 7, 8}}}});
        SceneMesh MeshSpec;
        // A field's element count is its number of values divided by its dimension: 8 / 2 = 4
        // elements for field 0 and 4 / 4 = 1 for field 1. The one normal is shared by the corners
        // of both triangles.
        MeshSpec.VertexSets = {{
            .Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
            .Normals = {{0, 0, 1}},
            .Fields = {{.Dimension = 2, .Values = {0, 0, 1, 0, 0, 1, 1, 1}}, {.Dimension = 4, .Values = {1, 0, 0, 1}}},
        }};
        MeshSpec.Triangles = {{.Positions = {0, 1, 2}, .Normals = {0, 0, 0}}, {.Positions = {1, 3, 2}, .Normals = {0, 0, 0}}};
        // There is one list for each of the four vertices, with bone and weight pairs. The empty
        // list for vertex 2 checks that a record without pairs still takes its place, so that
        // vertex 3 finds its own.
        MeshSpec.Weights = std::vector<std::vector<SceneVertexWeight>>{
            {{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}, {}, {{1, 1.0f}}};
        Mesh = Writer.AddMesh(MeshSpec);
        // The two field numbers differ, so a reader that swapped the colour field and the texture
        // coordinate field would be noticed.
        TexturedMaterial = Writer.AddMaterial(
            {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 2, .Texture = Texture, .TextureCoordinateField = 1}});
        PlainMaterial = Writer.AddMaterial({.DiffuseColor = Bytes{9, 9, 9, 9}});
        Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels, .PoseWeights = {1}}},
                               .Meshes = {{.Mesh = Mesh, .MeshBones = {0, 1}, .VertexSetWeights = {1}}}});
        SceneRenderPass Pass;
        Pass.FormMesh = 0;
        Pass.Material = TexturedMaterial;
        // Pass fields 0 and 2 are assigned and field 1 is constant, so a corner stores two indices
        // and a triangle six. In {4, 1, 5, 3, 6, 2} the corners read 4, 5, 6 for field 0 and 1, 3,
        // 2 for field 2.
        Pass.Fields = {SceneAssignedField{1}, SceneConstantField{Real32Bytes({0.5f, 0.25f, 1.0f, 1.0f})},
                       SceneAssignedField{0}};
        // Per corner: the element of assigned field 0 (mesh field 1), then of field 2 (mesh field 0).
        Pass.Triangles = {{.MeshTriangle = 1, .FieldIndices = {4, 1, 5, 3, 6, 2}},
                          {.MeshTriangle = 0, .FieldIndices = {0, 0, 0, 1, 0, 2}}};
        Model = Writer.AddModel(Form, {Pass});
        Animation = Writer.AddAnimation(
            {.TransformTracks = {{.Channel = Channels[1], .TrackType = 1, .Payload = {1, 2, 3, 4}}},
             .VectorTracks = {{.Header = {7, 8, 9}, .Payload = {5, 6}}}});
        // Entries 3, 8 and 10 are the ones that are not zero. Up is stored in entries 6 to 8, so
        // this file has +z up, unlike the bundled sample with its +y.
        Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0});
    }
};

TEST(LegacyScene, EveryObjectKindReadsBackAsWritten)
{
    EveryKindScene Spec;
    Spec.Writer.SetVersionPlacement(VersionPlacement::AfterStandard); // object data must survive it
    const LoadedScene Loaded(Spec.Writer.Write());
    const LegacyScene& Scene = Loaded.Scene;

    // Bones and their names through the form's channels.
    ASSERT_EQ(GetSkeletonCount(Scene), 2u);
    // The count of 2 is the empty element 0 plus the one skeleton written, which has index 1.
    EXPECT_EQ(GetBoneCount(Scene.Skeletons[0]), 0u);
    const LegacySkeleton& Skeleton = *GetSkeleton(Scene, Spec.Skeleton);
    ASSERT_EQ(GetBoneCount(Skeleton), 3u);
    const LegacyForm& Form = *GetForm(Scene, Spec.Form);
    const LegacyFormSkeleton& FormSkeleton = *GetFormSkeleton(Form, 0);
    EXPECT_EQ(GetFormSkeletonIndex(FormSkeleton), Spec.Skeleton);
    ASSERT_EQ(GetBoneChannelCount(FormSkeleton), 3u);
    // A bone's name is reached through the form: the form skeleton gives the bone's channel, and
    // the channel leads through its data extension to the string table.
    for (uint32_t Bone = 0; Bone < 3; ++Bone)
    {
        EXPECT_STREQ(GetTransformChannelName(Scene, GetBoneChannel(FormSkeleton, Bone)), Spec.Bones[Bone].Name.c_str());
        EXPECT_EQ(GetBoneParentIndex(Skeleton, Bone), Spec.Bones[Bone].Parent);
        float Position[3];
        GetBonePosition(Skeleton, Bone, Position);
        EXPECT_EQ(Position[1], Spec.Bones[Bone].Position[1]);
    }
    float Orientation[4];
    float ScaleShear[9];
    GetBoneOrientation(Skeleton, 1, Orientation);
    GetBoneScaleShear(Skeleton, 1, ScaleShear);
    EXPECT_EQ(Orientation[1], 0.6f);
    EXPECT_EQ(Orientation[3], 0.8f);
    EXPECT_EQ(ScaleShear[4], 3.0f);
    EXPECT_EQ(ScaleShear[8], 4.0f);

    // Mesh: positions, normals, fields, triangles, weights.
    const LegacyMesh& Mesh = *GetMesh(Scene, Spec.Mesh);
    const LegacyVertexSet& Set = *GetVertexSet(Mesh, 0);
    ASSERT_EQ(GetPositionCount(Set), 4u);
    EXPECT_EQ(Vector(GetPosition(Set, 3)), (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(GetNormalCount(Set), 1u);
    EXPECT_EQ(Vector(GetNormal(Set, 0)), (std::array<float, 3>{0, 0, 1}));
    ASSERT_EQ(GetFieldCount(Set), 2u);
    EXPECT_EQ(GetFieldDimension(Set, 0), 2u);
    EXPECT_EQ(GetFieldElementCount(Set, 0), 4u);
    // Element 3 of the two-dimensional field holds the last two values, 1 and 1, and the final
    // argument picks the component.
    EXPECT_EQ(ReadElementReal(GetFieldElement(Set, 0, 3), 1), 1.0f);
    EXPECT_EQ(GetFieldElementCount(Set, 1), 1u);
    EXPECT_EQ(ReadElementReal(GetFieldElement(Set, 1, 0), 3), 1.0f);
    EXPECT_EQ(GetTriangleCount(Mesh), 2u);
    // The arguments are triangle and corner. Triangle 1 is {1, 3, 2}, so corner 1 is position 3.
    EXPECT_EQ(GetTrianglePositionIndex(Mesh, 1, 1), 3u);
    EXPECT_EQ(GetTriangleNormalIndex(Mesh, 1, 2), 0u);
    const uint32_t WeightCounts[4] = {1, 2, 0, 1};
    for (uint32_t Vertex = 0; Vertex < 4; ++Vertex)
    {
        EXPECT_EQ(GetVertexWeightCount(Mesh, Vertex), WeightCounts[Vertex]) << Vertex;
    }
    EXPECT_EQ(GetVertexWeightBone(Mesh, 1, 1), 1u);
    EXPECT_EQ(GetVertexWeight(Mesh, 1, 1), 0.75f);
    EXPECT_EQ(GetVertexWeight(Mesh, 3, 0), 1.0f);

    const LegacyFormMesh& FormMesh = *GetFormMesh(Form, 0);
    EXPECT_EQ(GetFormMeshIndex(FormMesh), Spec.Mesh);
    ASSERT_EQ(GetMeshBoneCount(FormMesh), 2u);
    EXPECT_EQ(GetMeshBone(FormMesh, 1), 1u);

    // Model and render pass: field 1 is constant, fields 0 and 2 assigned.
    const LegacyModel& Model = *GetModel(Scene, Spec.Model);
    EXPECT_EQ(GetModelFormIndex(Model), Spec.Form);
    const LegacyRenderPass& Pass = *GetRenderPass(Model, 0);
    EXPECT_EQ(GetRenderPassFormMesh(Pass), 0u);
    EXPECT_EQ(GetRenderPassMaterial(Pass), Spec.TexturedMaterial);
    EXPECT_EQ(Pass.AssignedCount, 2u);
    ASSERT_EQ(GetRenderPassTriangleCount(Pass), 2u);
    // The pass lists its triangles in its own order, so its triangle 0 is mesh triangle 1. The
    // field indices below are looked up by the pass's numbering.
    EXPECT_EQ(GetRenderPassMeshTriangle(Pass, 0), 1u);
    EXPECT_EQ(GetRenderPassMeshTriangle(Pass, 1), 0u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 0, 0, 0), 4u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 0, 0, 1), 5u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 0, 0, 2), 6u);
    // Field 2 is the second assigned field, since the constant field 1 takes no slot. Corner 1
    // therefore reads stored value 1 * 2 + 1 = 3 of {4, 1, 5, 3, 6, 2}, which is 3. For triangle 1
    // the search starts six values further on.
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 2, 0, 1), 3u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 2, 0, 2), 2u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 2, 1, 2), 2u);
    EXPECT_EQ(GetRenderPassFieldIndex(Pass, 1, 0, 1), 0u); // constant
    EXPECT_EQ(GetRenderPassConstantCount(Pass, 1), 4u);
    EXPECT_EQ(ReadElementReal(GetRenderPassConstant(Pass, 1), 1), 0.25f);
    // Assigned and constant fields answer through different getters: the constant getter gives
    // null for an assigned field, and the index getter gives 0 for a constant one.
    EXPECT_EQ(GetRenderPassConstant(Pass, 0), nullptr);
    EXPECT_EQ(GetRenderPassMeshField(Pass, 0), 1u);
    EXPECT_EQ(GetRenderPassMeshField(Pass, 2), 0u);

    // Materials and the texture.
    const LegacyMaterial& Textured = *GetMaterial(Scene, Spec.TexturedMaterial);
    EXPECT_TRUE(MaterialHasTexture(Textured));
    EXPECT_EQ(GetMaterialColorField(Textured), 2u);
    EXPECT_EQ(GetMaterialTextureIndex(Textured), Spec.Texture);
    EXPECT_EQ(GetMaterialTextureCoordinateField(Textured), 1u);
    const LegacyMaterial& Plain = *GetMaterial(Scene, Spec.PlainMaterial);
    EXPECT_FALSE(MaterialHasTexture(Plain));
    // Without a texture the index is 0, which is the empty element and so cannot be mistaken for a
    // real texture.
    EXPECT_EQ(GetMaterialTextureIndex(Plain), 0u);
    EXPECT_EQ(Plain.DiffuseColor.Size, 4u);
    const LegacyTexture& Texture = *GetTexture(Scene, Spec.Texture);
    EXPECT_STREQ(GetTextureName(Scene, Texture), "Skin");
    EXPECT_STREQ(GetTextureFileName(Scene, Texture), "skin.tga");
    ASSERT_EQ(Texture.Images.size(), 1u);
    EXPECT_EQ(GetTextureImageWidth(Texture.Images[0]), 2u);
    EXPECT_EQ(GetTextureImageHeight(Texture.Images[0]), 1u);
    EXPECT_EQ(GetTextureImageFormat(Texture.Images[0]), 7u);
    ASSERT_EQ(Texture.Images[0].Payload.Size, 8u);
    EXPECT_EQ(Texture.Images[0].Payload.Data[7], 8);

    // Animation tracks.
    const LegacyAnimation& Animation = *GetAnimation(Scene, Spec.Animation);
    ASSERT_EQ(Animation.TransformTracks.size(), 1u);
    EXPECT_EQ(GetTransformTrackChannel(Animation.TransformTracks[0]), Spec.Channels[1]);
    EXPECT_EQ(GetTrackType(Animation.TransformTracks[0]), 1u);
    EXPECT_EQ(Animation.TransformTracks[0].Payload.Size, 4u);
    ASSERT_EQ(Animation.VectorTracks.size(), 1u);
    // Word takes a byte offset, so 8 is the third 32-bit word of {7, 8, 9}.
    EXPECT_EQ(Animation.VectorTracks[0].Header.Word(8), 9u);
    EXPECT_EQ(Animation.VectorTracks[0].Payload.Size, 2u);

    // The axis system from the version frame directory.
    EXPECT_EQ(Scene.Version.AxisSystem[3], 1.0f);
    EXPECT_EQ(Scene.Version.AxisSystem[10], -1.0f);

    // Past every array: nothing.
    EXPECT_EQ(GetSkeleton(Scene, 2), nullptr);
    // Two materials and the empty element make three, so index 3 is the first one past the end.
    EXPECT_EQ(GetMaterial(Scene, 3), nullptr);
    EXPECT_EQ(GetRenderPass(Model, 1), nullptr);
    EXPECT_EQ(GetFormSkeleton(Form, 1), nullptr);
}

TEST(LegacyScene, SectionsOfSeveralObjectsKeepElementZeroEmpty)
{
    LegacySceneWriter Writer;
    Writer.AddSkeleton({{.Parent = 0}, {.Parent = 1}, {.Parent = 0}}); // two roots
    Writer.AddSkeleton({{.Parent = 0}});
    const LoadedScene Loaded(Writer.Write());
    ASSERT_EQ(GetSkeletonCount(Loaded.Scene), 3u);
    EXPECT_TRUE(Loaded.Scene.Skeletons[0].Bones.empty());
    const LegacySkeleton& First = *GetSkeleton(Loaded.Scene, 1);
    ASSERT_EQ(GetBoneCount(First), 3u);
    EXPECT_EQ(GetBoneParentIndex(First, 0), 0u);
    EXPECT_EQ(GetBoneParentIndex(First, 1), 1u);
    EXPECT_EQ(GetBoneCount(*GetSkeleton(Loaded.Scene, 2)), 1u);
}

TEST(LegacyScene, StringTables)
{
    // Only a string table: an empty scene with the table loaded.
    LegacySceneWriter Writer;
    Writer.InternString("alpha");
    const LoadedScene Only(Writer.Write());
    EXPECT_STREQ(Only.Scene.MainStringTable.Lookup(0), "alpha");
    // A section that does not occur leaves its array with no elements at all, not even the empty
    // element 0, so the count is 0 and not 1.
    EXPECT_EQ(GetSkeletonCount(Only.Scene), 0u);

    // A second table in the same frame directory replaces the first; a StringCount beyond the
    // strings present leaves the rest null.
    ZVNFileSpec Spec = Writer.Build();
    for (FrameDirectory& Directory : Spec.FrameDirectories)
    {
        if (Directory.MagicValue == StandardFrameDirectoryMagicValue)
        {
            // The two words are the string count and the byte count. The 8 bytes hold just "one"
            // and "two" with their zeros, although 5 strings are claimed.
            Directory.Add(StringTableMagicValue, Concat({UInt32Bytes({5, 8}), Bytes{'o', 'n', 'e', 0, 't', 'w', 'o', 0}}));
        }
    }
    const LoadedScene Replaced(WriteZVN(Spec));
    EXPECT_STREQ(Replaced.Scene.MainStringTable.Lookup(0), "one");
    EXPECT_STREQ(Replaced.Scene.MainStringTable.Lookup(1), "two");
    // Indexes 2 and 4 lie within the stated count of 5 but have no string, so a caller must expect
    // null even for an index below the count.
    EXPECT_EQ(Replaced.Scene.MainStringTable.Lookup(2), nullptr);
    EXPECT_EQ(Replaced.Scene.MainStringTable.Lookup(4), nullptr);

    // A ByteCount beyond the data and a last string without its zero stay within the bytes.
    StringTable Table;
    // Two strings and 1000 bytes are stated, but 4 bytes follow. The first string ends at its zero
    // and the second at the end of the data, which gives "a" and "bc".
    const Bytes Cut = Concat({UInt32Bytes({2, 1000}), Bytes{'a', 0, 'b', 'c'}});
    Table.Load({Cut.data(), static_cast<uint32_t>(Cut.size())});
    EXPECT_STREQ(Table.Lookup(0), "a");
    EXPECT_STREQ(Table.Lookup(1), "bc");
}

TEST(LegacyScene, PropertyLookupWithoutReferencesOrWithMissingExtensions)
{
    LegacySceneWriter Writer;
    const uint32_t Named = Writer.AddTransformChannel("Bone");
    // Extension 7 does not exist and 0 is the empty element. Neither may be followed, so the name
    // lookup ends in null.
    const uint32_t Dangling = Writer.AddTransformChannelReferencing({7, 0});
    const uint32_t Empty = Writer.AddTransformChannelReferencing({});
    const uint32_t Other = Writer.AddDataExtension("__Other", {{"__ObjectName", {"NotMe"}}});
    // This extension does carry an __ObjectName, but the extension itself is called __Other. The
    // channel still has no name, so the lookup must go by the extension's name as well as the
    // property's.
    const uint32_t Wrong = Writer.AddTransformChannelReferencing({Other});
    const LoadedScene Loaded(Writer.Write());
    EXPECT_STREQ(GetTransformChannelName(Loaded.Scene, Named), "Bone");
    EXPECT_EQ(GetTransformChannelName(Loaded.Scene, Dangling), nullptr);
    EXPECT_EQ(GetTransformChannelName(Loaded.Scene, Empty), nullptr);
    EXPECT_EQ(GetTransformChannelName(Loaded.Scene, Wrong), nullptr);
    EXPECT_EQ(GetTransformChannelName(Loaded.Scene, 99), nullptr);
    const DataExtension* Extension = GetDataExtension(Loaded.Scene, Other);
    ASSERT_NE(Extension, nullptr);
    // Asked directly, the same extension gives up its property. This shows that the null for Wrong
    // comes from the extension's name and not from a value that failed to load.
    EXPECT_STREQ(GetPropertyString(Loaded.Scene.MainStringTable, Extension, "__ObjectName"), "NotMe");
    EXPECT_EQ(GetPropertyString(Loaded.Scene.MainStringTable, Extension, "__FileName"), nullptr);
}

TEST(LegacyScene, VersionFrameDirectoryWithAndWithoutAxisSystem)
{
    LegacySceneWriter Without;
    Without.SetExporterVersion({"2", "7", "x"});
    const LoadedScene Missing(Without.Write());
    // With no axis system in the version directory the numbers stay zero, which a caller can tell
    // apart from a real axis system, as that has non-zero directions.
    for (float Value : Missing.Scene.Version.AxisSystem)
    {
        EXPECT_EQ(Value, 0.0f);
    }
    EXPECT_STREQ(Missing.Scene.Version.ExporterVersion[1].Get(), "7");
    EXPECT_STREQ(Missing.Scene.Version.RuntimeVersion[0].Get(), "");

    EveryKindScene With;
    const LoadedScene Present(With.Writer.Write());
    EXPECT_EQ(Present.Scene.Version.AxisSystem[4], 0.0f);
    EXPECT_EQ(Present.Scene.Version.AxisSystem[8], 1.0f);
}

TEST(LegacyScene, ATextureChildOfAnotherMagicIsStillATexture)
{
    LegacySceneWriter Writer;
    Writer.AddTexture({.Name = "T", .FileName = "t.png", .Images = {{.Width = 4, .Height = 4}}});
    ZVNFileSpec Spec = Writer.Build();
    for (FrameDirectory& Directory : Spec.FrameDirectories)
    {
        for (FrameEntry& Section : Directory.Entries)
        {
            if (Section.MagicValue == TextureSectionMagicValue)
            {
                // The change is made in the built spec because the writer sets the magic itself. A
                // texture section's child is taken as a texture whatever its magic is, whereas a
                // skeleton section checks the magic of its children.
                Section.Children[0].MagicValue = 0xCA5E0399;
            }
        }
    }
    const LoadedScene Loaded(WriteZVN(Spec));
    ASSERT_EQ(GetTextureCount(Loaded.Scene), 2u);
    EXPECT_STREQ(GetTextureName(Loaded.Scene, *GetTexture(Loaded.Scene, 1)), "T");
    EXPECT_EQ(GetTextureImageWidth(GetTexture(Loaded.Scene, 1)->Images.at(0)), 4u);
}

TEST(LegacyScene, AnObjectOfTheWrongKindStaysEmptyButCounts)
{
    LegacySceneWriter Writer;
    Writer.AddSkeleton({{.Parent = 0}});
    Writer.AddSkeleton({{.Parent = 0}, {.Parent = 0}});
    ZVNFileSpec Spec = Writer.Build();
    for (FrameDirectory& Directory : Spec.FrameDirectories)
    {
        for (FrameEntry& Section : Directory.Entries)
        {
            if (Section.MagicValue == SkeletonSectionMagicValue)
            {
                // The first skeleton now claims to be a mesh. It must stay as an empty element at
                // index 1, because dropping it would move the second skeleton from index 2 to 1
                // and break references by index.
                Section.Children[0].MagicValue = MeshMagicValue;
            }
        }
    }
    const LoadedScene Loaded(WriteZVN(Spec));
    ASSERT_EQ(GetSkeletonCount(Loaded.Scene), 3u);
    EXPECT_EQ(GetBoneCount(*GetSkeleton(Loaded.Scene, 1)), 0u);
    EXPECT_EQ(GetBoneCount(*GetSkeleton(Loaded.Scene, 2)), 2u);
}

TEST(LegacyScene, ALaterSectionReplacesAnEarlierOne)
{
    LegacySceneWriter First;
    First.AddSkeleton({{.Parent = 0}});
    First.AddSkeleton({{.Parent = 0}});
    LegacySceneWriter Second;
    Second.AddSkeleton({{.Parent = 0}, {.Parent = 0}, {.Parent = 1}});
    ZVNFileSpec Spec = First.Build();
    Spec.FrameDirectories.push_back(Second.BuildStandardFrameDirectory());
    const LoadedScene Loaded(WriteZVN(Spec));
    // The first section had two skeletons and would give a count of 3. The later section has one,
    // so a count of 2 shows that the array was replaced and neither appended to nor merged element
    // by element.
    ASSERT_EQ(GetSkeletonCount(Loaded.Scene), 2u);
    EXPECT_EQ(GetBoneCount(*GetSkeleton(Loaded.Scene, 1)), 3u);
    EXPECT_EQ(GetBoneParentIndex(*GetSkeleton(Loaded.Scene, 1), 2), 1u);
}

TEST(LegacyScene, TheFilterSelectsSectionsButStringTablesAlwaysLoad)
{
    EveryKindScene Spec;
    // The filter is a set of bits joined with |. Sections left out keep a count of 0, while the
    // two chosen ones count their empty element too: 1 + 1 meshes and 1 + 2 materials.
    const LoadedScene Loaded(Spec.Writer.Write(), MeshSectionFilter | MaterialSectionFilter);
    EXPECT_EQ(GetSkeletonCount(Loaded.Scene), 0u);
    EXPECT_EQ(GetTextureCount(Loaded.Scene), 0u);
    EXPECT_EQ(GetDataExtensionCount(Loaded.Scene), 0u);
    EXPECT_EQ(GetMeshCount(Loaded.Scene), 2u);
    EXPECT_EQ(GetMaterialCount(Loaded.Scene), 3u);
    EXPECT_STREQ(Loaded.Scene.MainStringTable.Lookup(0), "__Standard");
}

TEST(LegacyScene, DamagedObjectsReadAsMissingOrEmpty)
{
    LegacySceneWriter Writer;
    SceneMesh Mesh;
    // Dimension 0 would be the divisor when the field's elements are counted, so the reader must
    // treat such a field as having none.
    Mesh.VertexSets = {{.Positions = {{1, 2, 3}}, .Fields = {{.Dimension = 0, .Values = {1, 2, 3}}}}};
    Mesh.Triangles = {{.Positions = {0, 9, 0}}};
    Mesh.Weights = std::vector<std::vector<SceneVertexWeight>>{{{0, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}};
    Writer.AddMesh(Mesh);
    Writer.AddSkeleton({{.Parent = 0}});
    SceneRenderPass Pass;
    Pass.Fields = {SceneAssignedField{0}};
    Pass.Triangles = {{.MeshTriangle = 0, .FieldIndices = {1, 2, 3}}};
    // The model refers to form 1, and no form is written. Loading does not follow the reference,
    // so the model and its pass still read.
    Writer.AddModel(1, {Pass});
    ZVNFileSpec Spec = Writer.Build();
    for (FrameDirectory& Directory : Spec.FrameDirectories)
    {
        for (FrameEntry& Section : Directory.Entries)
        {
            if (Section.MagicValue == MeshSectionMagicValue)
            {
                // The second vertex's weight record claims a thousand pairs.
                FrameEntry& Weights = Section.Children[0].Children.back();
                // The weights begin with 12 bytes, followed by a count and 8 bytes per pair for
                // each vertex. Vertex 0's record takes 4 + 8 = 12 bytes, so vertex 1's count is at
                // 12 + 12 = 24. Removing 8 bytes takes away its second pair before the count is
                // overwritten.
                Weights.Data.resize(Weights.Data.size() - 8);
                zarvel::WriteUInt32LE(Weights.Data.data() + 12 + 12, 1000);
            }
            // The bone keeps 8 of its 68 bytes: parent 0 and the first position number, whose bits
            // 0x40400000 are 3.0. The other position numbers must read 0, and the orientation must
            // become the identity with 1 in its last place.
            if (Section.MagicValue == SkeletonSectionMagicValue)
            {
                // A bone with a cut record: what is present reads, the rest defaults.
                Section.Children[0].Children[0].Children[0].Data = UInt32Bytes({0, 0x40400000});
            }
            if (Section.MagicValue == ModelSectionMagicValue)
            {
                // A triangle count far beyond the records present.
                FrameEntry& Triangles = Section.Children[0].Children[0].Children[0].Children.back();
                // The count is the first word. One record follows it, so the reader must report 1
                // triangle whatever the word says.
                zarvel::WriteUInt32LE(Triangles.Data.data(), 0x7FFFFFFF);
            }
        }
    }
    const LoadedScene Loaded(WriteZVN(Spec));
    const LegacyMesh& Read = *GetMesh(Loaded.Scene, 1);
    const LegacyVertexSet& Set = *GetVertexSet(Read, 0);
    EXPECT_EQ(GetFieldElementCount(Set, 0), 0u);
    EXPECT_EQ(GetFieldElement(Set, 0, 0), nullptr);
    EXPECT_EQ(GetFieldElementCount(Set, 5), 0u);
    EXPECT_EQ(GetPosition(Set, 1), nullptr);
    EXPECT_EQ(GetTrianglePositionIndex(Read, 0, 1), 9u); // written as given; resolving it is the caller's
    EXPECT_EQ(GetTrianglePositionIndex(Read, 1, 0), 0u);
    // Vertex 0 comes before the damage and keeps its weight. Records are of varying length and
    // follow one another, so trouble in one can affect those behind it but not those in front.
    EXPECT_EQ(GetVertexWeightCount(Read, 0), 1u);
    EXPECT_EQ(GetVertexWeightCount(Read, 1), 0u); // runs past the data: unweighted
    EXPECT_EQ(GetVertexWeight(Read, 1, 0), 0.0f);
    EXPECT_EQ(GetVertexWeightCount(Read, 7), 0u);

    const LegacySkeleton& Skeleton = *GetSkeleton(Loaded.Scene, 1);
    float Position[3];
    float Orientation[4];
    GetBonePosition(Skeleton, 0, Position);
    GetBoneOrientation(Skeleton, 0, Orientation);
    EXPECT_EQ(Position[0], 3.0f);
    EXPECT_EQ(Position[1], 0.0f);
    EXPECT_EQ(Orientation[3], 1.0f);
    // The skeleton has one bone, so index 5 does not exist. The getter still fills the output with
    // the identity, which spares callers from using uninitialised numbers.
    GetBoneOrientation(Skeleton, 5, Orientation);
    EXPECT_EQ(Orientation[3], 1.0f);

    const LegacyRenderPass& ReadPass = *GetRenderPass(*GetModel(Loaded.Scene, 1), 0);
    EXPECT_EQ(GetRenderPassTriangleCount(ReadPass), 1u);
    EXPECT_EQ(GetRenderPassFieldIndex(ReadPass, 0, 0, 2), 3u);
    // The pass has one triangle left and one field, so triangle 1 and field 3 are both out of
    // range. They read as 0, as a constant field does, so a 0 here does not prove that an index
    // was stored.
    EXPECT_EQ(GetRenderPassFieldIndex(ReadPass, 0, 1, 0), 0u);
    EXPECT_EQ(GetRenderPassFieldIndex(ReadPass, 3, 0, 0), 0u);
}

TEST(LegacyScene, AFrameDirectoryThatDidNotArriveWholeIsSkipped)
{
    LegacySceneWriter Writer;
    Writer.AddSkeleton({{.Parent = 0}});
    // With no version directory there is a single frame directory, and its bytes end the file.
    // Removing the last byte of the file is then certain to cut that directory.
    Writer.SetVersionPlacement(VersionPlacement::Omitted);
    Bytes File = Writer.Write();
    File.resize(File.size() - 1);
    const LoadedScene Loaded(File);
    EXPECT_EQ(GetSkeletonCount(Loaded.Scene), 0u);
    // The string table was complete, but it is dropped with the rest: a frame directory is used as
    // a whole or not at all.
    EXPECT_EQ(Loaded.Scene.MainStringTable.Lookup(0), nullptr);
}

TEST(LegacyScene, TheBundledSampleIsAWholeFigure)
{
    const LoadedScene Loaded(ReadFileBytes(std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn"));
    const LegacyScene& Scene = Loaded.Scene;
    ASSERT_EQ(GetSkeletonCount(Scene), 2u);
    ASSERT_EQ(GetFormCount(Scene), 2u);
    const LegacyFormSkeleton& FormSkeleton = *GetFormSkeleton(*GetForm(Scene, 1), 0);
    const char* Names[3] = {"Root", "Spine", "Head"};
    for (uint32_t Bone = 0; Bone < 3; ++Bone)
    {
        EXPECT_STREQ(GetTransformChannelName(Scene, GetBoneChannel(FormSkeleton, Bone)), Names[Bone]);
    }
    const LegacyMesh& Mesh = *GetMesh(Scene, 1);
    EXPECT_EQ(GetPositionCount(*GetVertexSet(Mesh, 0)), 6u);
    EXPECT_EQ(GetTriangleCount(Mesh), 4u);
    EXPECT_EQ(GetVertexWeightCount(Mesh, 2), 2u);
    EXPECT_EQ(GetRenderPassTriangleCount(*GetRenderPass(*GetModel(Scene, 1), 0)), 4u);
    EXPECT_TRUE(MaterialHasTexture(*GetMaterial(Scene, 1)));
    const LegacyTexture& Texture = *GetTexture(Scene, 1);
    EXPECT_STREQ(GetTextureFileName(Scene, Texture), "checker.tga");
    // The expected 64 bytes are a 4 by 4 image at 4 bytes a pixel.
    EXPECT_EQ(Texture.Images.at(0).Payload.Size, 4u * 4 * 4);
    const LegacyAnimation& Animation = *GetAnimation(Scene, 1);
    ASSERT_EQ(Animation.TransformTracks.size(), 2u);
    EXPECT_EQ(Animation.TransformTracks[1].Payload.Size, 3u * 68);
    EXPECT_EQ(Scene.Version.AxisSystem[7], 1.0f); // up is +y
}

// The damage messages among Messages: type 2 from the legacy reader.
std::vector<std::string> DamageMessages(const LogCapture& Log)
{
    std::vector<std::string> Texts;
    for (const LoggedMessage& Message : Log.Messages)
    {
        // Type and origin are both compared because the tool scene is built under the same log,
        // and a warning from that step is not a statement about damage in the file.
        if (Message.Type == zarvel::WarningLogMessage && Message.Origin == zarvel::LegacyReaderLogOrigin)
        {
            Texts.push_back(Message.Text);
        }
    }
    return Texts;
}

// The messages among Texts that contain Part.
std::vector<std::string> Containing(const std::vector<std::string>& Texts, const std::string& Part)
{
    std::vector<std::string> Found;
    for (const std::string& Text : Texts)
    {
        if (Text.find(Part) != std::string::npos)
        {
            Found.push_back(Text);
        }
    }
    return Found;
}

// Reads File as a conversion does, directory, legacy scene and tool scene, whether or not the
// directory loads.
void ReadAsAConversion(const Bytes& File)
{
    MemoryFiles Files;
    Files.Add("scene.zvn", File);
    LegacyReadStream Stream("scene.zvn");
    ZVNFile Reader;
    Reader.Load(&Stream);
    // When the file directory cannot be read there is nothing to build from. The message about it
    // has been logged by then, so tests that cut the file this early still find theirs.
    if (!Reader.IsLoaded())
    {
        return;
    }
    LegacyScene Scene;
    LoadLegacyScene(Scene, Reader, AllSectionsFilter);
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    // Building may give null, in which case there are no tracks to release but the arena must
    // still be destroyed.
    if (ToolScene* Tool = BuildToolScene("scene.zvn", Scene, Arena))
    {
        // The tool scene was built with the arena, so its animation tracks are released before the
        // arena goes away.
        ReleaseAnimationTracks(*Tool);
    }
    zarvel::DestroyMemoryArena(Arena);
}

Bytes SampleBytes()
{
    return ReadFileBytes(std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn");
}

TEST(LegacySceneDamage, TheIntactSampleReportsNothing)
{
    // The capture has to exist before the reading starts, or messages logged during the load would
    // be missed.
    LogCapture Log;
    ReadAsAConversion(SampleBytes());
    // The streamed part is evaluated just when the check fails. Messages then has at least one
    // element, so front() is not called on an empty list.
    EXPECT_TRUE(Log.Messages.empty()) << Log.Messages.front().Text;
}

// The sample (3236 bytes): 512 bytes before the marker, the file directory at 576 with its
// three entries at 608, the Version frame directory at 668 and the Standard one from 852 to
// the end. Every cut drops something, and the reader says what.
TEST(LegacySceneDamage, ASampleCutAnywhereSaysWhatWasDropped)
{
    // The sizes follow from the layout: 3 entries * 20 bytes = 60, 852 - 668 = 184 for the Version
    // directory and 3236 - 852 = 2384 for the Standard one. The last row removes a single byte,
    // and that is enough to lose the whole directory.
    const struct
    {
        uint32_t Size;
        const char* Says;
    } Cuts[] = {
        {512 + 30, "The file ends 30 bytes into the ZVN marker at byte 512"},
        {576 + 10, "The file directory header at byte 576 runs past the end of the file"},
        {608 + 30, "The file directory's 3 entries (60 bytes at byte 608) run past the end of the file"},
        {700, "Frame directory 0 (VersionFrameDirectoryMagicValue) cannot be read: its 184 bytes at byte 668"},
        {900, "Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read: its 2384 bytes at byte 852"},
        {1000, "Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read"},
        {3000, "Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read"}, // inside a track's keys
        {3235, "Frame directory 1 (StandardFrameDirectoryMagicValue) cannot be read"},
    };
    const Bytes Whole = SampleBytes();
    // The cuts are fixed offsets into this sample, so a changed sample must stop the test here.
    // The table then needs new numbers.
    ASSERT_EQ(Whole.size(), 3236u);
    for (const auto& Cut : Cuts)
    {
        SCOPED_TRACE(Cut.Size);
        LogCapture Log;
        ReadAsAConversion(Bytes(Whole.begin(), Whole.begin() + Cut.Size));
        const std::vector<std::string> Damage = DamageMessages(Log);
        // Only messages with the expected text are counted, since one cut can cause several. At
        // 700 bytes, for instance, the Standard directory at 852 is out of reach as well.
        EXPECT_EQ(Containing(Damage, Cut.Says).size(), 1u) << (Damage.empty() ? "no damage message" : Damage[0]);
    }
}

TEST(LegacySceneDamage, ObjectsRunningPastTheDirectorysDataAreOneMessagePerSection)
{
    LegacySceneWriter Writer;
    for (int Skeleton = 0; Skeleton < 4; ++Skeleton)
    {
        Writer.AddSkeleton({{.Parent = 0}, {.Parent = 0}});
    }
    // Leaving out the version directory makes the Standard one number 0, which the index below and
    // the expected message text both rely on.
    Writer.SetVersionPlacement(VersionPlacement::Omitted);
    ZVNFileSpec Spec = Writer.Build();
    // The skeleton section is the last one: its eight 68-byte bones end the data. Cut the
    // directory inside the second bone of skeleton 2, so that skeletons 2, 3 and 4 lose data.
    Bytes Directory = EncodeFrameDirectory(Spec.FrameDirectories[0]);
    // The eight bones take 8 * 68 = 544 bytes. Taking off 5 * 68 - 30 = 310 leaves 234, which is
    // three whole bones and 30 bytes of the fourth. The header and entries in front are untouched
    // and still describe four skeletons.
    Directory.resize(Directory.size() - 5 * 68 + 30);
    Spec.FrameDirectories[0].RawBytes = Directory;
    LogCapture Log;
    ReadAsAConversion(WriteZVN(Spec));
    const std::vector<std::string> Damage = DamageMessages(Log);
    const std::vector<std::string> Skeletons = Containing(Damage, "skeleton");
    // Three skeletons lose data, yet they must share one message that carries the count, so that a
    // badly cut file does not flood the log.
    ASSERT_EQ(Skeletons.size(), 1u);
    EXPECT_NE(Skeletons[0].find("Frame directory 0 (StandardFrameDirectoryMagicValue): 3 skeletons "
                                "(SkeletonSectionMagicValue) run past the directory's data"),
              std::string::npos)
        << Skeletons[0];
    EXPECT_TRUE(Containing(Damage, "bones are shorter").empty()); // counted once, with their skeletons
}

TEST(LegacySceneDamage, CutObjectsAreOneMessagePerKindWithTheirCount)
{
    LegacySceneWriter Writer;
    Writer.AddSkeleton({{.Parent = 0}, {.Parent = 0}, {.Parent = 1}, {.Parent = 2}});
    SceneMesh Mesh;
    Mesh.VertexSets = {{.Positions = {{1, 2, 3}, {4, 5, 6}}}};
    Writer.AddMesh(Mesh);
    Writer.SetVersionPlacement(VersionPlacement::Omitted);
    ZVNFileSpec Spec = Writer.Build();
    for (FrameEntry& Section : Spec.FrameDirectories[0].Entries)
    {
        if (Section.MagicValue == SkeletonSectionMagicValue)
        {
            // Three of the four bones lose their scale-shear.
            for (int Bone = 1; Bone < 4; ++Bone)
            {
                // A bone is a 4-byte parent, 12 bytes of position, 16 of orientation and 36 of
                // scale-shear. Stopping at 32 keeps the first three parts whole.
                Section.Children[0].Children[0].Children[Bone].Data.resize(32);
            }
        }
        // Two positions take 2 * 12 = 24 bytes, so resizing to 28 adds 4 bytes and does not cut.
        // The two whole positions remain, and the leftover bytes are what gets reported.
        if (Section.MagicValue == MeshSectionMagicValue)
        {
            // The positions end 4 bytes into a third position.
            Section.Children[0].Children[0].Children[0].Children[0].Data.resize(28);
        }
    }
    LogCapture Log;
    ReadAsAConversion(WriteZVN(Spec));
    const std::vector<std::string> Damage = DamageMessages(Log);
    // The exact total matters here: four damaged objects of two kinds must give two messages, with
    // nothing further from the tool scene's use of the same data.
    ASSERT_EQ(Damage.size(), 2u);
    EXPECT_EQ(Containing(Damage, "Frame directory 0 (StandardFrameDirectoryMagicValue): 3 bones are shorter than "
                                 "their 68 bytes")
                  .size(),
              1u);
    EXPECT_EQ(Containing(Damage, ": 1 vertex position array ends inside a position").size(), 1u);
}

TEST(LegacySceneDamage, DamagedFrameDirectoriesAreOneMessageEach)
{
    // Runs one damage case: builds a small file with a single frame directory, lets Damage alter
    // the spec before it is encoded, reads it as a conversion does, and expects exactly one
    // message containing Says.
    const auto Case = [](const char* Name, auto&& Damage, const char* Says) {
        SCOPED_TRACE(Name);
        LegacySceneWriter Writer;
        Writer.AddSkeleton({{.Parent = 0}});
        Writer.SetVersionPlacement(VersionPlacement::Omitted);
        ZVNFileSpec Spec = Writer.Build();
        Damage(Spec);
        LogCapture Log;
        ReadAsAConversion(WriteZVN(Spec));
        // The entries a cut count lets in are the directory's data read as entries, and may
        // be damaged in their own right; the one message about the directory is there.
        const std::vector<std::string> Found = DamageMessages(Log);
        EXPECT_EQ(Containing(Found, Says).size(), 1u) << (Found.empty() ? "no damage message" : Found[0]);
    };
    // The expected text stops before the number of entries present, because that number depends on
    // how many bytes the writer produces for the directory.
    Case(
        "more entries stated than present",
        [](ZVNFileSpec& Spec) { Spec.FrameDirectories[0].NumberOfEntries = 1000; },
        "Frame directory 0 (StandardFrameDirectoryMagicValue) states 1000 entries, but its bytes hold only ");
    // Ten raw bytes take the place of the encoded directory. They are all present in the file, so
    // the complaint is about the length and not about a read past the end.
    Case(
        "shorter than its header", [](ZVNFileSpec& Spec) { Spec.FrameDirectories[0].RawBytes = Bytes(10, 0); },
        "Frame directory 0 (StandardFrameDirectoryMagicValue) is 10 bytes long, shorter than its 16-byte header");
    Case(
        "a descendant count past the directory",
        [](ZVNFileSpec& Spec) {
            // The encoder derives descendant counts from the children, so a false one has to be
            // written into the encoded bytes. Entry 1's third word is at 16 + 12 + 8 = 36.
            Bytes Directory = EncodeFrameDirectory(Spec.FrameDirectories[0]);
            // Entry 1 is the skeleton section; its descendant count is the third word.
            zarvel::WriteUInt32LE(Directory.data() + 16 + 12 * 1 + 8, 500);
            // The altered bytes go back as raw bytes, so that the directory is not encoded again
            // from its entries with the correct count.
            Spec.FrameDirectories[0].RawBytes = Directory;
        },
        "1 top-level entry (SkeletonSectionMagicValue) claims more entries than its parent holds");
}

} // namespace
