#include "export/zarvel_tool_interface.h"

#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "support/memory_file_reader.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace zvntest;
using zvn2zv2::AllSectionsFilter;

// A legacy scene, its tool scene and the node graph built through the tool interface.
struct GraphedScene
{
    zvn2zv2::LegacyScene Legacy;
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    zvn2zv2::ToolScene* Scene = nullptr;
    zarvel::ToolScene* Tool = nullptr;
    zarvel::ToolNodeGraph* Graph = nullptr;

    explicit GraphedScene(const LegacySceneWriter& Writer)
    {
        MemoryFiles Files;
        Files.Add("scene.zvn", Writer.Write());
        zvn2zv2::LegacyReadStream Stream("scene.zvn");
        zvn2zv2::ZVNFile Reader;
        Reader.Load(&Stream);
        zvn2zv2::LoadLegacyScene(Legacy, Reader, AllSectionsFilter);
        Scene = zvn2zv2::BuildToolScene("scene.zvn", Legacy, Arena);
        Tool = reinterpret_cast<zarvel::ToolScene*>(Scene);
        Graph = zarvel::BuildToolNodeGraph(Tool);
    }
    ~GraphedScene()
    {
        zarvel::ReleaseToolNodeGraph(Tool, Graph);
        if (Scene != nullptr)
        {
            zvn2zv2::ReleaseAnimationTracks(*Scene);
        }
        zarvel::DestroyMemoryArena(Arena);
    }
    GraphedScene(const GraphedScene&) = delete;
    GraphedScene& operator=(const GraphedScene&) = delete;

    zarvel::BoneNode* Bone(int Index) const { return Scene->Bones[Index].Node; }
    zarvel::MeshNode* Mesh(int Index) const { return Scene->Meshes[Index].Node; }

    std::vector<zarvel::NodeGroup*> Groups() const
    {
        std::vector<zarvel::NodeGroup*> All;
        for (zarvel::NodeGroup* Group = zarvel::FirstGroup(Graph); Group != nullptr;
             Group = zarvel::NextGroup(Graph, Group))
        {
            All.push_back(Group);
        }
        return All;
    }
};

// Two skeletons of two bones each (Root and child), each in its own form.
struct TwoSkeletons
{
    LegacySceneWriter Writer;
    uint32_t FormA = 0, FormB = 0;

    TwoSkeletons()
    {
        FormA = AddForm("A");
        FormB = AddForm("B");
    }

    uint32_t AddForm(const std::string& Prefix)
    {
        const std::vector<SceneBone> Bones = {{.Name = Prefix + "Root", .Parent = 0},
                                              {.Name = Prefix + "Tip", .Parent = 0, .Position = {0, 1, 0}}};
        const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
        const uint32_t Skeleton = Writer.AddSkeleton(Bones);
        return Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    }
};

SceneMesh Triangle(std::vector<std::vector<SceneVertexWeight>> Weights = {})
{
    SceneMesh Mesh;
    Mesh.VertexSets = {{.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .Normals = {{0, 0, 1}}}};
    Mesh.Triangles = {{.Positions = {0, 1, 2}, .Normals = {0, 0, 0}}};
    if (!Weights.empty())
    {
        Mesh.Weights = Weights;
    }
    return Mesh;
}

SceneRenderPass DrawTriangle(uint32_t Material)
{
    SceneRenderPass Pass;
    Pass.Material = Material;
    Pass.Triangles = {{.MeshTriangle = 0, .FieldIndices = {}}};
    return Pass;
}

TEST(ToolInterface, TwoUnconnectedSkeletonsAreTwoGroupsLatestFirst)
{
    TwoSkeletons Apart;
    const GraphedScene Separate(Apart.Writer);
    ASSERT_NE(Separate.Graph, nullptr);
    EXPECT_EQ(Separate.Graph->GroupCount, 2);
    EXPECT_EQ(Separate.Bone(0)->Group, Separate.Bone(1)->Group);
    EXPECT_NE(Separate.Bone(0)->Group, Separate.Bone(2)->Group);
    // The latest created group first: the surviving group of the second skeleton.
    const std::vector<zarvel::NodeGroup*> Order = Separate.Groups();
    ASSERT_EQ(Order.size(), 2u);
    EXPECT_EQ(Order[0], Separate.Bone(2)->Group);
    EXPECT_STREQ(zarvel::GetGroupName(Separate.Tool, Order[0], nullptr), "BRoot");
    EXPECT_STREQ(zarvel::GetGroupName(Separate.Tool, Order[1], nullptr), "ARoot");

}

TEST(ToolInterface, AMeshBoundToBonesOfTwoHierarchiesJoinsThem)
{
    // One skeleton with two roots; a mesh bound to both makes one group of the two.
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = {{.Name = "Left", .Parent = 0},
                                          {.Name = "Right", .Parent = 1},
                                          {.Name = "RightTip", .Parent = 1}};
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Mesh = Writer.AddMesh(Triangle({{{0, 1.0f}}, {{1, 1.0f}}, {{1, 1.0f}}}));
    const uint32_t Plain = Writer.AddMesh(Triangle());
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = Mesh, .MeshBones = {0, 1}}, {.Mesh = Plain}}});
    Writer.AddModel(Form, {DrawTriangle(0)});
    const GraphedScene Built(Writer);
    EXPECT_EQ(Built.Graph->GroupCount, 2);
    zarvel::NodeGroup* Figure = Built.Mesh(0)->Group;
    EXPECT_EQ(Figure, Built.Bone(0)->Group);
    EXPECT_EQ(Figure, Built.Bone(2)->Group);
    EXPECT_EQ(Figure->BoneCount, 3);
    EXPECT_EQ(Figure->MeshCount, 1);
    // The mesh bound to no bone is a group of its own, without a name.
    zarvel::NodeGroup* Alone = Built.Mesh(1)->Group;
    EXPECT_NE(Alone, Figure);
    EXPECT_EQ(Alone->BoneCount, 0);
    EXPECT_EQ(zarvel::FindRootBone(Built.Tool, Alone), nullptr);
    EXPECT_EQ(zarvel::GetGroupName(Built.Tool, Alone, nullptr), nullptr);
    EXPECT_EQ(zarvel::GetMeshRigidBone(Built.Tool, Built.Mesh(1)), nullptr);
    // Graph lists walk the latest added first.
    EXPECT_EQ(Built.Graph->FirstBone, Built.Bone(2));
    EXPECT_EQ(Built.Graph->FirstMesh, Built.Mesh(1));
}

TEST(ToolInterface, SkinsRigidBonesAndWeights)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0}, {.Name = "Arm", .Parent = 0}};
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Rigid = Writer.AddMesh(Triangle());
    const uint32_t Skinned = Writer.AddMesh(Triangle({{{0, 0.25f}, {1, 0.75f}}, {{7, 1.0f}}, {}}));
    const uint32_t Form =
        Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                        .Meshes = {{.Mesh = Rigid, .MeshBones = {1}}, {.Mesh = Skinned, .MeshBones = {0, 1}}}});
    Writer.AddModel(Form, {});
    GraphedScene Built(Writer);
    zarvel::ToolScene* Tool = Built.Tool;

    zarvel::MeshNode* RigidNode = Built.Mesh(0);
    EXPECT_EQ(zarvel::GetMeshSkin(Tool, RigidNode), nullptr);
    EXPECT_EQ(zarvel::GetMeshRigidBone(Tool, RigidNode), Built.Bone(1));

    zarvel::MeshNode* Skin = zarvel::GetMeshSkin(Tool, Built.Mesh(1));
    ASSERT_EQ(Skin, Built.Mesh(1));
    EXPECT_EQ(zarvel::GetSkinBoneCount(Skin), 2);
    EXPECT_EQ(zarvel::GetSkinBone(Tool, Skin, 1), Built.Bone(1));
    EXPECT_EQ(zarvel::GetSkinBone(Tool, Skin, 2), nullptr);
    EXPECT_EQ(zarvel::GetVertexWeightCount(Skin, 0), 2);
    uint32_t Bone = 99;
    float Weight = 0;
    EXPECT_TRUE(zarvel::GetVertexWeight(Tool, Skin, 0, 1, &Bone, &Weight));
    EXPECT_EQ(Bone, 1u);
    EXPECT_EQ(Weight, 0.75f);
    EXPECT_FALSE(zarvel::GetVertexWeight(Tool, Skin, 0, 2, &Bone, &Weight)); // no third pair
    EXPECT_FALSE(zarvel::GetVertexWeight(Tool, Skin, 1, 0, &Bone, &Weight)); // bone 7 is not in the skin
    EXPECT_EQ(zarvel::GetVertexWeightCount(Skin, 2), 0);
    EXPECT_EQ(zarvel::GetVertexWeightCount(Skin, 50), 0);
    // Both meshes bind bones of the one skeleton: a single group.
    EXPECT_EQ(Built.Graph->GroupCount, 1);
}

TEST(ToolInterface, BonesAnswerFromTheirRecords)
{
    TwoSkeletons Spec;
    GraphedScene Built(Spec.Writer);
    zarvel::ToolScene* Tool = Built.Tool;
    EXPECT_STREQ(zarvel::GetBoneName(Tool, Built.Bone(1), nullptr), "ATip");
    EXPECT_EQ(zarvel::GetBoneParent(Tool, Built.Bone(1)), Built.Bone(0));
    EXPECT_EQ(zarvel::GetBoneParent(Tool, Built.Bone(0)), nullptr);
    EXPECT_EQ(zarvel::GetBoneDepth(Tool, Built.Bone(1)), 1);
    EXPECT_EQ(zarvel::GetBoneDepth(Tool, Built.Bone(0)), 0);
    EXPECT_FALSE(zarvel::BoneHasLightInfo(Tool, Built.Bone(0)));
    EXPECT_FALSE(zarvel::BoneHasCameraInfo(Tool, Built.Bone(0)));

    zarvel::ResetToRestPose(Tool);
    float Local[3][9];
    float World[3][9];
    zarvel::GetBoneTransforms(Tool, Built.Bone(1), Local[0], Local[1], Local[2], World[0], World[1], World[2]);
    EXPECT_EQ(Local[0][1], 1.0f);
    EXPECT_EQ(World[0][1], 1.0f);
    EXPECT_EQ(World[1][3], 1.0f);
    EXPECT_TRUE(Built.Scene->Bones[1].WorldValid);

    EXPECT_STREQ(zarvel::GetArtToolName(Tool), "zvn2zv2");
    EXPECT_STREQ(zarvel::GetSourceFileName(Tool), "scene.zvn");
    int32_t Major = -1, Minor = -1;
    zarvel::GetArtToolRevision(Tool, &Major, &Minor);
    EXPECT_EQ(Major, 0);
    EXPECT_EQ(Minor, 0);
}

TEST(ToolInterface, MaterialsTexturesAndTriangles)
{
    LegacySceneWriter Writer;
    const uint32_t Texture = Writer.AddTexture({.Name = "Skin", .FileName = "skin.tga",
                                                .Images = {{.Width = 2, .Height = 2, .Format = 1, .Payload = {}}}});
    const uint32_t Material = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 0, .Texture = Texture, .TextureCoordinateField = 1}});
    const uint32_t Mesh = Writer.AddMesh(Triangle());
    const uint32_t Form = Writer.AddForm({.Meshes = {{.Mesh = Mesh}}});
    SceneRenderPass Pass = DrawTriangle(Material);
    Pass.Fields = {SceneConstantField{Real32Bytes({0.1f, 0.2f, 0.3f})}, SceneConstantField{Real32Bytes({0.5f, 0.6f})}};
    Writer.AddModel(Form, {Pass});
    Writer.AddAnimation({});
    GraphedScene Built(Writer);
    zarvel::ToolScene* Tool = Built.Tool;

    // Textures: no pixels yet, so no image; with pixels the node is its own image.
    zarvel::TextureNode* TextureNode = Built.Scene->Textures[0].Node;
    EXPECT_STREQ(zarvel::GetTextureName(Tool, TextureNode, nullptr), "Skin");
    EXPECT_STREQ(zarvel::GetTextureFileName(Tool, TextureNode), "skin.tga");
    EXPECT_STREQ(TextureNode->FileName, "skin.tga");
    EXPECT_NE(TextureNode->FileName, Built.Scene->Textures[0].FileName);
    EXPECT_EQ(zarvel::GetTextureImage(Tool, TextureNode), nullptr);
    uint8_t Pixels[16] = {};
    Built.Scene->Textures[0].Pixels = Pixels;
    zarvel::TextureNode* Image = zarvel::GetTextureImage(Tool, TextureNode);
    ASSERT_EQ(Image, TextureNode);
    EXPECT_TRUE(zarvel::TextureHasAlpha(Image));
    EXPECT_EQ(zarvel::GetTextureStride(Image), 8);
    EXPECT_EQ(zarvel::GetTexturePixels(Image), Pixels);

    // Materials: the surface record's maps hold the map record, which has the texture.
    zarvel::MaterialNode* Surface = Built.Scene->Materials[0].Node;
    zarvel::MaterialNode* Maps = zarvel::GetMaterialMaps(Tool, Surface);
    ASSERT_EQ(zarvel::GetMaterialMapCount(Maps), 1);
    zarvel::MaterialNode* Map = zarvel::GetMaterialMap(Tool, Maps, 0);
    EXPECT_EQ(Map, Built.Scene->Materials[1].Node);
    EXPECT_STREQ(zarvel::GetMaterialMapUsage(Maps, nullptr, 0), "Diffuse Color");
    EXPECT_EQ(zarvel::GetMaterialTexture(Tool, Map), TextureNode);
    EXPECT_EQ(zarvel::GetMaterialTexture(Tool, Surface), nullptr);
    EXPECT_EQ(zarvel::GetMaterialMapCount(zarvel::GetMaterialMaps(Tool, Map)), 0);
    EXPECT_STREQ(zarvel::GetMaterialName(Tool, Map, nullptr), "Skin");

    // The mesh and its triangles, through an iterator from the allocation callbacks.
    zarvel::MeshNode* Geometry = zarvel::GetMeshGeometry(Tool, Built.Mesh(0));
    EXPECT_EQ(zarvel::GetMeshType(Tool, Built.Mesh(0)), 1);
    EXPECT_EQ(zarvel::GetMeshVertexCount(Geometry), 3);
    EXPECT_EQ(zarvel::GetMeshMaterialCount(Geometry), 1);
    EXPECT_EQ(zarvel::GetMeshMaterial(Tool, Geometry, 0), Surface);
    EXPECT_EQ(zarvel::GetMeshMaterial(Tool, Geometry, 1), nullptr);
    float Position[3];
    zarvel::GetMeshVertexPosition(Geometry, 1, Position);
    EXPECT_EQ(Position[0], 1.0f);
    EXPECT_EQ(zarvel::GetMeshSnapshotCount(Tool, Built.Mesh(0)), 0);
    EXPECT_EQ(zarvel::GetTriangleAnnotationSetCount(Tool, Geometry), 0);
    EXPECT_EQ(zarvel::GetVertexAnnotationSetCount(Tool, Geometry), 0);
    int Walked = 0;
    zarvel::TriangleIterator* Iterator = zarvel::NewTriangleIterator(Geometry);
    ASSERT_NE(Iterator, nullptr);
    for (; zarvel::IsTriangleIteratorValid(Iterator); zarvel::AdvanceTriangleIterator(Iterator))
    {
        ++Walked;
        EXPECT_EQ(zarvel::GetTriangleMaterialSlot(Iterator), 0u);
        EXPECT_EQ(zarvel::GetTriangleVertexIndex(Iterator, 2), 2u);
        float Normal[3];
        zarvel::GetTriangleNormal(Iterator, 0, Normal);
        EXPECT_EQ(Normal[2], 1.0f);
        float Color[4];
        float Again[4];
        zarvel::GetTriangleColor(Iterator, 1, 0, Color);
        zarvel::GetTriangleColor(Iterator, 1, 3, Again);
        EXPECT_EQ(Color[2], 0.3f);
        EXPECT_EQ(std::vector<float>(Color, Color + 4), std::vector<float>(Again, Again + 4));
        float Coordinates[4];
        zarvel::GetTriangleTextureCoordinates(Iterator, 1, 5, Coordinates);
        EXPECT_EQ(Coordinates[1], 0.6f);
        EXPECT_EQ(Coordinates[2], 0.0f);
        EXPECT_FALSE(zarvel::IsTriangleTwoSided(Iterator));
    }
    zarvel::FreeTriangleIterator(Iterator);
    EXPECT_EQ(Walked, 1);

    // Animations.
    zarvel::AnimationNode* Animation = Built.Scene->Animations[0].Node;
    EXPECT_EQ(zarvel::GetAnimationFrameCount(Animation), 1);
    EXPECT_EQ(zarvel::GetAnimationTimeStep(Animation), 1.0f);
    EXPECT_STREQ(zarvel::GetAnimationName(Tool, Animation, nullptr), "(unnamed)");
    EXPECT_STREQ(zarvel::GetVectorTrackName(Tool, Animation, 0), "Error - ZVN has no vector tracks");
    float Value = 5.0f;
    zarvel::SampleVectorTrack(&Value, Tool, Animation, 0, 0);
    EXPECT_EQ(Value, 0.0f);
    EXPECT_EQ(zarvel::GetUserDataCount(Tool, Animation), 0);
}

} // namespace
