/*
 * Writes small legacy scenes with LegacySceneWriter, turns them into tool scenes and checks what
 * the tool interface answers about groups, bones, skins, materials, textures, triangles and
 * animations. GraphedScene carries each scene the whole way: written bytes, legacy reader,
 * LegacyScene, ToolScene and finally the node graph. The tests take nodes from the scene's records
 * and hand them to the interface's callbacks together with Tool.Context. The graph and the
 * animation tracks have to be released before the arena is destroyed, which GraphedScene does in
 * its destructor.
 */
#include "export/zarvel_tool_interface.h"

#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"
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
    // Members are destroyed after the destructor's body has run, so the legacy data is still there
    // while the graph, the tracks and the arena are released.
    zvn2zv2::LegacyScene Legacy;
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    // Stays null when BuildToolScene gives no scene; Tool and Graph then keep their empty values
    // and the destructor skips both releases.
    zvn2zv2::ToolScene* Scene = nullptr;
    zarvel::ToolInterface Tool = {}; // answers from Scene
    zarvel::ToolNodeGraph* Graph = nullptr;

    // Runs the whole conversion. The files, the stream and the reader are locals that end with
    // this body, so the tests work from Legacy and Scene alone. The file has to be added before
    // the stream is opened under the same name.
    explicit GraphedScene(const LegacySceneWriter& Writer)
    {
        MemoryFiles Files;
        Files.Add("scene.zvn", Writer.Write());
        zvn2zv2::LegacyReadStream Stream("scene.zvn");
        zvn2zv2::ZVNFile Reader;
        Reader.Load(&Stream);
        zvn2zv2::LoadLegacyScene(Legacy, Reader, AllSectionsFilter);
        Scene = zvn2zv2::BuildToolScene("scene.zvn", Legacy, Arena);
        if (Scene != nullptr)
        {
            // The interface has to be filled first, because the graph is built through one of its
            // own function pointers.
            Tool = zvn2zv2::MakeToolInterface(*Scene);
            Graph = Tool.BuildToolNodeGraph(Tool.Context);
        }
    }
    // Undoes the constructor backwards. The graph is released through Tool, which answers from
    // Scene, and the tracks are released from Scene itself, so the arena the scene was built with
    // has to go last.
    ~GraphedScene()
    {
        if (Graph != nullptr)
        {
            Tool.ReleaseToolNodeGraph(Tool.Context, Graph);
        }
        if (Scene != nullptr)
        {
            zvn2zv2::ReleaseAnimationTracks(*Scene);
        }
        zarvel::DestroyMemoryArena(Arena);
    }
    // A copy would hold the same raw pointers and destroy the arena a second time.
    GraphedScene(const GraphedScene&) = delete;
    GraphedScene& operator=(const GraphedScene&) = delete;

    // Index runs through the bones of the whole scene, not of one skeleton: with TwoSkeletons, 0
    // and 1 are A's bones, 2 and 3 are B's. Nothing is checked here, so the scene must have been
    // built and the index must be in range.
    zarvel::BoneNode* Bone(int Index) const { return Scene->Bones[Index].Node; }
    zarvel::MeshNode* Mesh(int Index) const { return Scene->Meshes[Index].Node; }

    // Copies the graph's linked list of groups into a vector without changing its order, so a test
    // can check the order by index.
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

    // Both bones give parent 0. For bone 0 that is itself, which makes it a root; for bone 1 it is
    // the root, one unit below it in y. The prefix "A" gives the names ARoot and ATip.
    uint32_t AddForm(const std::string& Prefix)
    {
        const std::vector<SceneBone> Bones = {{.Name = Prefix + "Root", .Parent = 0},
                                              {.Name = Prefix + "Tip", .Parent = 0, .Position = {0, 1, 0}}};
        const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
        const uint32_t Skeleton = Writer.AddSkeleton(Bones);
        // The form ties the skeleton to the channels its bones are named through, one channel per
        // bone.
        return Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    }
};

// One triangle over three vertices whose corners share the single normal (0, 0, 1). Weights holds
// one list per vertex, each of pairs of a mesh bone index and a weight; when it is empty the mesh
// keeps the writer's default and has no skin.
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

// Material is an index as AddMaterial returns it, counted from 1, so 0 stands for no material. The
// triangle is the mesh's first and picks no field elements.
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
    // Four bones, but each tip is joined to its root by the parent link, which leaves one group
    // per skeleton.
    EXPECT_EQ(Separate.Graph->GroupCount, 2);
    EXPECT_EQ(Separate.Bone(0)->Group, Separate.Bone(1)->Group);
    EXPECT_NE(Separate.Bone(0)->Group, Separate.Bone(2)->Group);
    // The latest created group first: the surviving group of the second skeleton.
    const std::vector<zarvel::NodeGroup*> Order = Separate.Groups();
    // Asserted rather than expected, because the lines below index the vector.
    ASSERT_EQ(Order.size(), 2u);
    EXPECT_EQ(Order[0], Separate.Bone(2)->Group);
    // A group takes the name of its root bone, so the tips' names do not appear.
    EXPECT_STREQ(zarvel::GetGroupName(Separate.Tool, Order[0], nullptr), "BRoot");
    EXPECT_STREQ(zarvel::GetGroupName(Separate.Tool, Order[1], nullptr), "ARoot");

}

TEST(ToolInterface, AMeshBoundToBonesOfTwoHierarchiesJoinsThem)
{
    // One skeleton with two roots; a mesh bound to both makes one group of the two.
    LegacySceneWriter Writer;
    // Left (0) and Right (1) name themselves as parent and are roots; RightTip hangs under Right.
    // Without the mesh these would be two separate hierarchies.
    const std::vector<SceneBone> Bones = {{.Name = "Left", .Parent = 0},
                                          {.Name = "Right", .Parent = 1},
                                          {.Name = "RightTip", .Parent = 1}};
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    // Vertex 0 hangs on mesh bone 0 and the other two on mesh bone 1. The form's MeshBones {0, 1}
    // turn these into Left and Right.
    const uint32_t Mesh = Writer.AddMesh(Triangle({{{0, 1.0f}}, {{1, 1.0f}}, {{1, 1.0f}}}));
    const uint32_t Plain = Writer.AddMesh(Triangle());
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = Mesh, .MeshBones = {0, 1}}, {.Mesh = Plain}}});
    Writer.AddModel(Form, {DrawTriangle(0)});
    const GraphedScene Built(Writer);
    // Three bones and the bound mesh make one group, the plain mesh the other.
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
    // With no bones there is no root to find, and so no root name to give the group.
    EXPECT_EQ(zarvel::FindRootBone(Built.Tool, Alone), nullptr);
    EXPECT_EQ(zarvel::GetGroupName(Built.Tool, Alone, nullptr), nullptr);
    EXPECT_EQ(Built.Tool.GetMeshRigidBone(Built.Tool.Context, Built.Mesh(1)), nullptr);
    // Graph lists walk the latest added first.
    EXPECT_EQ(Built.Graph->FirstBone, Built.Bone(2));
    EXPECT_EQ(Built.Graph->FirstMesh, Built.Mesh(1));
}

// Meshes bound to bones come in two kinds: one bone and no weights makes a rigid mesh, weights
// make a skin. The skin callbacks must also cope with indexes outside the skin.
TEST(ToolInterface, SkinsRigidBonesAndWeights)
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0}, {.Name = "Arm", .Parent = 0}};
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Rigid = Writer.AddMesh(Triangle());
    // The three vertices cover three cases: two valid pairs, one pair naming bone 7 of a mesh with
    // only two bones, and no pairs at all.
    const uint32_t Skinned = Writer.AddMesh(Triangle({{{0, 0.25f}, {1, 0.75f}}, {{7, 1.0f}}, {}}));
    const uint32_t Form =
        Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                        .Meshes = {{.Mesh = Rigid, .MeshBones = {1}}, {.Mesh = Skinned, .MeshBones = {0, 1}}}});
    // A model without render passes still gives both form meshes a record, so bindings can be
    // asked about without a single triangle.
    Writer.AddModel(Form, {});
    GraphedScene Built(Writer);
    const zarvel::ToolInterface& Tool = Built.Tool;

    zarvel::MeshNode* RigidNode = Built.Mesh(0);
    EXPECT_EQ(Tool.GetMeshSkin(Tool.Context, RigidNode), nullptr);
    EXPECT_EQ(Tool.GetMeshRigidBone(Tool.Context, RigidNode), Built.Bone(1));

    zarvel::MeshNode* Skin = Tool.GetMeshSkin(Tool.Context, Built.Mesh(1));
    // A skin is the mesh's own node, not a separate one; the calls below depend on it.
    ASSERT_EQ(Skin, Built.Mesh(1));
    EXPECT_EQ(Tool.GetSkinBoneCount(Tool.Context, Skin), 2);
    EXPECT_EQ(Tool.GetSkinBone(Tool.Context, Skin, 1), Built.Bone(1));
    // The skin has bones 0 and 1, so 2 is the first index past them.
    EXPECT_EQ(Tool.GetSkinBone(Tool.Context, Skin, 2), nullptr);
    EXPECT_EQ(Tool.GetVertexWeightCount(Tool.Context, Skin, 0), 2);
    // A starting value that no bone here has, so the 1 checked below must have been written by the
    // call.
    uint32_t Bone = 99;
    float Weight = 0;
    EXPECT_TRUE(Tool.GetVertexWeight(Tool.Context, Skin, 0, 1, &Bone, &Weight));
    EXPECT_EQ(Bone, 1u);
    // 0.25 and 0.75 are exact in binary, so an exact comparison holds.
    EXPECT_EQ(Weight, 0.75f);
    EXPECT_FALSE(Tool.GetVertexWeight(Tool.Context, Skin, 0, 2, &Bone, &Weight)); // no third pair
    EXPECT_FALSE(Tool.GetVertexWeight(Tool.Context, Skin, 1, 0, &Bone, &Weight)); // bone 7 is not in the skin
    EXPECT_EQ(Tool.GetVertexWeightCount(Tool.Context, Skin, 2), 0);
    // Vertex 50 lies far past the mesh's three vertices and counts as having no weights.
    EXPECT_EQ(Tool.GetVertexWeightCount(Tool.Context, Skin, 50), 0);
    // Both meshes bind bones of the one skeleton: a single group.
    EXPECT_EQ(Built.Graph->GroupCount, 1);
}

TEST(ToolInterface, BonesAnswerFromTheirRecords)
{
    TwoSkeletons Spec;
    GraphedScene Built(Spec.Writer);
    const zarvel::ToolInterface& Tool = Built.Tool;
    EXPECT_STREQ(Tool.GetBoneName(Tool.Context, Built.Bone(1), nullptr), "ATip");
    EXPECT_EQ(Tool.GetBoneParent(Tool.Context, Built.Bone(1)), Built.Bone(0));
    EXPECT_EQ(Tool.GetBoneParent(Tool.Context, Built.Bone(0)), nullptr);
    // Depth counts the steps up to the root: one for the tip, none for the root itself.
    EXPECT_EQ(Tool.GetBoneDepth(Tool.Context, Built.Bone(1)), 1);
    EXPECT_EQ(Tool.GetBoneDepth(Tool.Context, Built.Bone(0)), 0);
    EXPECT_FALSE(Tool.BoneHasLightInfo(Tool.Context, Built.Bone(0)));
    EXPECT_FALSE(Tool.BoneHasCameraInfo(Tool.Context, Built.Bone(0)));

    // Puts the bones in their rest pose first, since the transforms asked for below describe the
    // current pose.
    Tool.ResetToRestPose(Tool.Context);
    // Row 0 takes a position, row 1 an orientation and row 2 a scale and shear matrix. Nine floats
    // fit the largest of them, so one array serves all three.
    float Local[3][9];
    float World[3][9];
    Tool.GetBoneTransforms(Tool.Context, Built.Bone(1), Local[0], Local[1], Local[2], World[0], World[1], World[2]);
    // ATip rests at (0, 1, 0) under a root at the origin, so its local and its world y are both 1.
    // World[1][3] is the w of an identity orientation.
    EXPECT_EQ(Local[0][1], 1.0f);
    EXPECT_EQ(World[0][1], 1.0f);
    EXPECT_EQ(World[1][3], 1.0f);
    // Asking for the transforms also computed the bone's world transform and left it marked as
    // valid in the record.
    EXPECT_TRUE(Built.Scene->Bones[1].WorldValid);

    EXPECT_STREQ(Tool.GetArtToolName(Tool.Context), "zvn2zv2");
    EXPECT_STREQ(Tool.GetSourceFileName(Tool.Context), "scene.zvn");
    // Starting at -1 shows that both numbers are written, as the expected answer is 0.
    int32_t Major = -1, Minor = -1;
    Tool.GetArtToolRevision(Tool.Context, &Major, &Minor);
    EXPECT_EQ(Major, 0);
    EXPECT_EQ(Minor, 0);
}

TEST(ToolInterface, MaterialsTexturesAndTriangles)
{
    LegacySceneWriter Writer;
    const uint32_t Texture = Writer.AddTexture({.Name = "Skin", .FileName = "skin.tga",
                                                .Images = {{.Width = 2, .Height = 2, .Format = 1, .Payload = {}}}});
    // The two field numbers index the render pass's Fields: field 0 gives the colour, field 1 the
    // texture coordinates.
    const uint32_t Material = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 0, .Texture = Texture, .TextureCoordinateField = 1}});
    const uint32_t Mesh = Writer.AddMesh(Triangle());
    const uint32_t Form = Writer.AddForm({.Meshes = {{.Mesh = Mesh}}});
    SceneRenderPass Pass = DrawTriangle(Material);
    // Constant fields of three and of two values. The corners have room for four, so the checks
    // below can also look at a value the field does not supply.
    Pass.Fields = {SceneConstantField{Real32Bytes({0.1f, 0.2f, 0.3f})}, SceneConstantField{Real32Bytes({0.5f, 0.6f})}};
    Writer.AddModel(Form, {Pass});
    // An animation without tracks, for the checks at the end.
    Writer.AddAnimation({});
    GraphedScene Built(Writer);
    const zarvel::ToolInterface& Tool = Built.Tool;

    // Textures: with pixels the node is its own image; without, there is no image.
    zarvel::TextureNode* TextureNode = Built.Scene->Textures[0].Node;
    EXPECT_STREQ(Tool.GetTextureName(Tool.Context, TextureNode, nullptr), "Skin");
    EXPECT_STREQ(Tool.GetTextureFileName(Tool.Context, TextureNode), "skin.tga");
    EXPECT_STREQ(TextureNode->FileName, "skin.tga");
    // Compares pointers: the node has its own copy of the text, not the record's string.
    EXPECT_NE(TextureNode->FileName, Built.Scene->Textures[0].FileName);
    ASSERT_NE(Built.Scene->Textures[0].Pixels, nullptr); // decoded from its (empty) raw payload
    // The record is changed after the graph was built, and the answer changes with it, so the
    // image callbacks look at the record when they are called.
    Built.Scene->Textures[0].Pixels = nullptr;
    EXPECT_EQ(Tool.GetTextureImage(Tool.Context, TextureNode), nullptr);
    // 2 x 2 pixels of 4 bytes make 16 bytes, and one row of two pixels gives the stride of 8
    // checked below.
    uint8_t Pixels[16] = {};
    Built.Scene->Textures[0].Pixels = Pixels;
    zarvel::TextureNode* Image = Tool.GetTextureImage(Tool.Context, TextureNode);
    ASSERT_EQ(Image, TextureNode);
    EXPECT_TRUE(Tool.TextureHasAlpha(Tool.Context, Image));
    EXPECT_EQ(Tool.GetTextureStride(Tool.Context, Image), 8);
    EXPECT_EQ(Tool.GetTexturePixels(Tool.Context, Image), Pixels);

    // Materials: the surface record's maps hold the map record, which has the texture.
    zarvel::MaterialNode* Surface = Built.Scene->Materials[0].Node;
    zarvel::MaterialNode* Maps = Tool.GetMaterialMaps(Tool.Context, Surface);
    ASSERT_EQ(Tool.GetMaterialMapCount(Tool.Context, Maps), 1);
    zarvel::MaterialNode* Map = Tool.GetMaterialMap(Tool.Context, Maps, 0);
    EXPECT_EQ(Map, Built.Scene->Materials[1].Node);
    EXPECT_STREQ(Tool.GetMaterialMapUsage(Tool.Context, Maps, nullptr, 0), "Diffuse Color");
    EXPECT_EQ(Tool.GetMaterialTexture(Tool.Context, Map), TextureNode);
    EXPECT_EQ(Tool.GetMaterialTexture(Tool.Context, Surface), nullptr);
    // A map record has no maps of its own, so the chain from surface to map ends after one step.
    EXPECT_EQ(Tool.GetMaterialMapCount(Tool.Context, Tool.GetMaterialMaps(Tool.Context, Map)), 0);
    // The map is named after its texture.
    EXPECT_STREQ(Tool.GetMaterialName(Tool.Context, Map, nullptr), "Skin");

    // The mesh and its triangles, through an iterator from the allocation callbacks.
    zarvel::MeshNode* Geometry = Tool.GetMeshGeometry(Tool.Context, Built.Mesh(0));
    EXPECT_EQ(Tool.GetMeshType(Tool.Context, Built.Mesh(0)), 1);
    EXPECT_EQ(Tool.GetMeshVertexCount(Tool.Context, Geometry), 3);
    EXPECT_EQ(Tool.GetMeshMaterialCount(Tool.Context, Geometry), 1);
    EXPECT_EQ(Tool.GetMeshMaterial(Tool.Context, Geometry, 0), Surface);
    // The mesh has one material, so slot 1 is already past the end.
    EXPECT_EQ(Tool.GetMeshMaterial(Tool.Context, Geometry, 1), nullptr);
    float Position[3];
    Tool.GetMeshVertexPosition(Tool.Context, Geometry, 1, Position);
    EXPECT_EQ(Position[0], 1.0f);
    EXPECT_EQ(Tool.GetMeshSnapshotCount(Tool.Context, Built.Mesh(0)), 0);
    EXPECT_EQ(Tool.GetTriangleAnnotationSetCount(Tool.Context, Geometry), 0);
    EXPECT_EQ(Tool.GetVertexAnnotationSetCount(Tool.Context, Geometry), 0);
    // No sets: a set asked for all the same is none, and so is everything asked of it.
    EXPECT_EQ(Tool.GetTriangleAnnotationSet(Tool.Context, Geometry, 0), nullptr);
    EXPECT_EQ(Tool.GetVertexAnnotationSet(Tool.Context, Geometry, 0), nullptr);
    EXPECT_EQ(Tool.GetTriangleAnnotationSetName(Tool.Context, nullptr, nullptr), nullptr);
    EXPECT_EQ(Tool.GetVertexAnnotationType(Tool.Context, nullptr), nullptr);
    // Must still be 7 after both calls fail, which shows that a failed call leaves the output
    // alone.
    int32_t Slot = 7;
    EXPECT_FALSE(Tool.GetTriangleAnnotation(Tool.Context, nullptr, 0, &Slot));
    EXPECT_FALSE(Tool.GetVertexAnnotation(Tool.Context, nullptr, 0, &Slot));
    EXPECT_EQ(Slot, 7);
    // Posing a snapshot changes nothing the geometry answers.
    Tool.PoseMeshSnapshot(Tool.Context, Built.Mesh(0), 0, 1);
    Tool.GetMeshVertexPosition(Tool.Context, Geometry, 1, Position);
    EXPECT_EQ(Position[0], 1.0f);
    // Counts the steps, because the checks inside the loop would pass unseen if the iterator were
    // invalid from the start.
    int Walked = 0;
    zarvel::TriangleIterator* Iterator = Tool.NewTriangleIterator(Tool.Context, Geometry);
    ASSERT_NE(Iterator, nullptr);
    for (; Tool.IsTriangleIteratorValid(Tool.Context, Iterator); Tool.AdvanceTriangleIterator(Tool.Context, Iterator))
    {
        ++Walked;
        EXPECT_EQ(Tool.GetTriangleMaterialSlot(Tool.Context, Iterator), 0u);
        EXPECT_EQ(Tool.GetTriangleVertexIndex(Tool.Context, Iterator, 2), 2u);
        float Normal[3];
        Tool.GetTriangleNormal(Tool.Context, Iterator, 0, Normal);
        EXPECT_EQ(Normal[2], 1.0f);
        float Color[4];
        float Again[4];
        // Both calls ask for corner 1 but for colour channels 0 and 3. The corner has one colour,
        // and the channel number does not change the answer.
        Tool.GetTriangleColor(Tool.Context, Iterator, 1, 0, Color);
        Tool.GetTriangleColor(Tool.Context, Iterator, 1, 3, Again);
        EXPECT_EQ(Color[2], 0.3f);
        EXPECT_EQ(std::vector<float>(Color, Color + 4), std::vector<float>(Again, Again + 4));
        float Coordinates[4];
        // Channel 5 is answered like any other. The field has two values, 0.5 and 0.6, so the
        // third coordinate is 0.
        Tool.GetTriangleTextureCoordinates(Tool.Context, Iterator, 1, 5, Coordinates);
        EXPECT_EQ(Coordinates[1], 0.6f);
        EXPECT_EQ(Coordinates[2], 0.0f);
        EXPECT_FALSE(Tool.IsTriangleTwoSided(Tool.Context, Iterator));
    }
    Tool.FreeTriangleIterator(Tool.Context, Iterator);
    EXPECT_EQ(Walked, 1);

    // Animations.
    zarvel::AnimationNode* Animation = Built.Scene->Animations[0].Node;
    // With no tracks there is no duration to divide, and the animation counts as one frame with a
    // time step of 1.
    EXPECT_EQ(Tool.GetAnimationFrameCount(Tool.Context, Animation), 1);
    EXPECT_EQ(Tool.GetAnimationTimeStep(Tool.Context, Animation), 1.0f);
    EXPECT_STREQ(Tool.GetAnimationName(Tool.Context, Animation, nullptr), "(unnamed)");
    EXPECT_STREQ(Tool.GetVectorTrackName(Tool.Context, Animation, 0), "Error - ZVN has no vector tracks");
    // Begins away from 0 so that the check shows the sample being written.
    float Value = 5.0f;
    Tool.SampleVectorTrack(Tool.Context, &Value, Animation, 0, 0);
    EXPECT_EQ(Value, 0.0f);
    EXPECT_EQ(Tool.GetUserDataCount(Tool.Context, Animation), 0);
    // The legacy format has no text tracks: the answers do not look at the bone (this scene
    // has none), and there are no entries either.
    zarvel::BoneNode* Bone = nullptr;
    EXPECT_EQ(Tool.GetBoneTextTrackCount(Tool.Context, Animation, Bone), 0);
    EXPECT_EQ(Tool.GetTextTrackEntryCount(Tool.Context, Animation, Bone, 0), 0);
    EXPECT_EQ(Tool.GetTextTrackEntryText(Tool.Context, Animation, Bone, 0, 0), nullptr);
}

} // namespace
