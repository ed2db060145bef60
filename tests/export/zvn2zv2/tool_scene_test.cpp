/*
 * Writes legacy scenes with LegacySceneWriter, reads them back and checks the records
 * BuildToolScene makes of axes, bones, materials, textures, meshes and animations, as well as its
 * messages about broken references. BuiltScene takes the bytes through the reader and LegacyScene
 * to a ToolScene, whose records the tests read directly. Poses depend on order: ResetToRestPose or
 * SampleAnimation sets the current transforms, and ComputeWorldTransform then derives world
 * transforms from them. The damage tests start their LogCapture before the scene is built, because
 * the messages come out during the build.
 */
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"

#include "rt/zarvel_log.h"
#include "support/log_capture.h"
#include "support/memory_file_reader.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

// A legacy scene read from the writer's bytes and the tool scene built from it. The tracks
// are released and the arena freed when it goes.
struct BuiltScene
{
    LegacyScene Legacy;
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    // Null when no scene could be built, which the destructor allows for; tests that depend on it
    // assert it first.
    ToolScene* Tool = nullptr;

    // Both constructors end in the one taking bytes, so a scene from the writer and a file read
    // from disk go through the same steps.
    explicit BuiltScene(const LegacySceneWriter& Writer) : BuiltScene(Writer.Write()) {}
    explicit BuiltScene(const Bytes& File)
    {
        // Must hold the file before the stream opens that name. Like the stream and the reader it
        // ends with this body; Legacy and the arena live on with the object.
        MemoryFiles Files;
        Files.Add("scene.zvn", File);
        LegacyReadStream Stream("scene.zvn");
        ZVNFile Reader;
        Reader.Load(&Stream);
        LoadLegacyScene(Legacy, Reader, AllSectionsFilter);
        Tool = BuildToolScene("scene.zvn", Legacy, Arena);
    }
    ~BuiltScene()
    {
        if (Tool != nullptr)
        {
            // The tracks are released through the scene's records, so this comes before the arena
            // the scene was built with is destroyed.
            ReleaseAnimationTracks(*Tool);
        }
        zarvel::DestroyMemoryArena(Arena);
    }
    // Two copies would both release the tracks and destroy the same arena.
    BuiltScene(const BuiltScene&) = delete;
    BuiltScene& operator=(const BuiltScene&) = delete;
};

// One raw key (68 bytes): Time, Position, Orientation, ScaleShear.
void PutKey(Bytes& Out, float Time, std::array<float, 3> Position, std::array<float, 4> Orientation = {0, 0, 0, 1})
{
    // The values go out in the raw order, and 1 + 3 + 4 + 9 of them at 4 bytes each make the 68. A
    // value too few or too many would shift all the keys after it.
    PutReal32(Out, Time);
    for (float Value : Position)
        PutReal32(Out, Value);
    for (float Value : Orientation)
        PutReal32(Out, Value);
    // The identity matrix, so a key made here has no scale or shear.
    for (float Value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        PutReal32(Out, Value);
}

// A form over a skeleton of the given bones, each named through its own channel.
uint32_t AddFigure(LegacySceneWriter& Writer, const std::vector<SceneBone>& Bones, std::vector<uint32_t>* Channels = nullptr)
{
    // Animation tracks name the channel they drive, so a test that animates these bones asks for
    // the indexes through Channels; others leave it null.
    const std::vector<uint32_t> Made = Writer.AddBoneChannels(Bones);
    if (Channels != nullptr)
    {
        *Channels = Made;
    }
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    return Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Made}}});
}

TEST(ToolScene, AxesAndUnits)
{
    // A scene written without its version section has no axis system, and the units and the
    // vectors stay 0 instead of getting a made-up default.
    LegacySceneWriter Missing;
    Missing.SetVersionPlacement(VersionPlacement::Omitted);
    const BuiltScene Without(Missing);
    ASSERT_NE(Without.Tool, nullptr);
    EXPECT_EQ(Without.Tool->UnitsPerMeter, 0.0f);
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        EXPECT_EQ(Without.Tool->RightVector[Axis], 0.0f);
        EXPECT_EQ(Without.Tool->UpVector[Axis], 0.0f);
        EXPECT_EQ(Without.Tool->BackVector[Axis], 0.0f);
    }
    EXPECT_STREQ(Without.Tool->FromArtToolName, "zvn2zv2");
    EXPECT_STREQ(Without.Tool->FromFileName, "scene.zvn");

    LegacySceneWriter Scaled;
    // Twelve values in groups of three. The first group, the nines, shows in none of the results;
    // then come right (2, 0, 0), up (0, 0, 3) and back (0, 0.000001, 0). The length of the right
    // vector gives 2 units per metre, and the vectors themselves come out with length 1, so up is
    // (0, 0, 1).
    Scaled.SetAxisSystem({9, 9, 9, 2, 0, 0, 0, 0, 3, 0, 0.000001f, 0});
    const BuiltScene With(Scaled);
    EXPECT_EQ(With.Tool->UnitsPerMeter, 2.0f);
    EXPECT_EQ(With.Tool->RightVector[0], 1.0f);
    EXPECT_EQ(With.Tool->UpVector[2], 1.0f);
    EXPECT_EQ(With.Tool->BackVector[1], 0.0f); // too short to have a direction
}

TEST(ToolScene, BonesWithNamesParentsAndRestTransforms)
{
    LegacySceneWriter Writer;
    // Parents are indexes within the skeleton. Root names itself and so has no parent; Loose names
    // bone 40 of a skeleton of four.
    AddFigure(Writer, {{.Name = "Root", .Parent = 0},
                       {.Name = "Arm", .Parent = 0, .Position = {1, 0, 0}},
                       {.Name = "", .Parent = 1, .Position = {0.0004f, 0.0004f, 0}},
                       {.Name = "Loose", .Parent = 40}});
    const BuiltScene Built(Writer);
    ASSERT_EQ(Built.Tool->BoneCount, 4);
    const BoneRecord* Bones = Built.Tool->Bones;
    EXPECT_STREQ(Bones[0].Name, "Root");
    EXPECT_EQ(Bones[0].Parent, nullptr);
    EXPECT_EQ(Bones[1].Parent, &Bones[0]);
    // The flags name the parts that differ from the identity. Arm is moved but neither turned nor
    // scaled, so the position flag stands alone.
    EXPECT_EQ(Bones[1].RestTransform.Flags, zarvel::HasPosition);
    EXPECT_EQ(Bones[2].Parent, &Bones[1]);
    EXPECT_EQ(Bones[2].RestTransform.Flags, 0u); // below the identity threshold
    // An empty name is kept as an empty string and not replaced by the "(unnamed)" that materials
    // and meshes get.
    EXPECT_STREQ(Bones[2].Name, "");
    EXPECT_EQ(Bones[3].Parent, nullptr); // a parent past the skeleton is missing
    // No world transform has been computed yet, but the orientation is already a valid identity
    // with w = 1.
    EXPECT_EQ(Bones[0].WorldTransform.Orientation[3], 1.0f);
}

TEST(ToolScene, ParentCyclesAreBrokenAndWorldTransformsTerminate)
{
    LegacySceneWriter Writer;
    // A and B name each other, and C hangs under B without being part of the loop. Following
    // parents from any of the three would never end if the loop were kept.
    AddFigure(Writer, {{.Name = "A", .Parent = 1, .Position = {1, 0, 0}},
                       {.Name = "B", .Parent = 0, .Position = {0, 1, 0}},
                       {.Name = "C", .Parent = 1, .Position = {0, 0, 1}}});
    BuiltScene Built(Writer);
    BoneRecord* Bones = Built.Tool->Bones;
    // Cutting one link is enough: A becomes the root and the chain A, B, C remains.
    EXPECT_EQ(Bones[0].Parent, nullptr); // A's chain came back to A
    EXPECT_EQ(Bones[1].Parent, &Bones[0]);
    EXPECT_EQ(Bones[2].Parent, &Bones[1]);
    ResetToRestPose(*Built.Tool);
    // Asked for C alone, this also computes the world transforms of B and A, on which C's depends.
    ComputeWorldTransform(Bones[2]);
    EXPECT_TRUE(Bones[0].WorldValid && Bones[1].WorldValid && Bones[2].WorldValid);
    // The bones move by one unit along x, y and z in turn, so the end of the chain is at (1, 1,
    // 1). A link lost in the cut would leave one of these at 0.
    EXPECT_EQ(Bones[2].WorldTransform.Position[0], 1.0f);
    EXPECT_EQ(Bones[2].WorldTransform.Position[1], 1.0f);
    EXPECT_EQ(Bones[2].WorldTransform.Position[2], 1.0f);
}

// World transforms against an independent computation with 4 x 4 matrices in double.
using Matrix4 = std::array<std::array<double, 4>, 4>; // [row][column]

// Turns a transform into a matrix for column vectors: scale and shear act first, then the
// rotation, then the translation in column 3. The orientation is x, y, z, w.
Matrix4 MatrixOf(const zarvel::Transform& T)
{
    const double X = T.Orientation[0], Y = T.Orientation[1], Z = T.Orientation[2], W = T.Orientation[3];
    // The usual rotation matrix of a quaternion. It is a pure rotation only for a quaternion of
    // length 1, so the test normalises its random ones.
    const double R[3][3] = {{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W)},
                            {2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W)},
                            {2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y)}};
    Matrix4 M = {};
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            for (int K = 0; K < 3; ++K)
            {
                // Rotation times scale and shear, in that order; swapping the factors would give
                // another matrix as soon as both differ from the identity.
                M[Row][Column] += R[Row][K] * T.ScaleShear[K][Column];
            }
        }
        M[Row][3] = T.Position[Row];
    }
    // Makes the bottom row 0 0 0 1, so that products carry the translation along.
    M[3][3] = 1;
    return M;
}

// Applied to a point, the product does B first and then A, so a parent's matrix belongs on the
// left and its child's on the right.
Matrix4 Product(const Matrix4& A, const Matrix4& B)
{
    // Has to start at zero, because the loops add into it.
    Matrix4 C = {};
    for (int Row = 0; Row < 4; ++Row)
        for (int Column = 0; Column < 4; ++Column)
            for (int K = 0; K < 4; ++K)
                C[Row][Column] += A[Row][K] * B[K][Column];
    return C;
}

TEST(ToolScene, WorldTransformsOfAChainMatchMatrixProducts)
{
    // The fixed seed gives the same sequence on each run, so a failure reported for some Round can
    // be repeated.
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
    for (int Round = 0; Round < 20; ++Round)
    {
        std::vector<SceneBone> Bones;
        for (uint32_t Bone = 0; Bone < 3; ++Bone)
        {
            std::array<float, 4> Q = {Unit(Random), Unit(Random), Unit(Random), Unit(Random)};
            // Dividing four random values by their length makes them a unit quaternion, that is, a
            // rotation.
            const float Length = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
            for (float& Value : Q)
                Value /= Length;
            // Bone 0 is its own parent and so the root, bone 1 hangs under 0 and bone 2 under 1.
            // The scales lie between 0.75 and 1.25 and the shears between -0.25 and 0.25, which
            // keeps the matrices well away from collapsing.
            Bones.push_back({.Name = "B" + std::to_string(Bone), .Parent = Bone == 0 ? 0 : Bone - 1,
                             .Position = {Unit(Random), Unit(Random), Unit(Random)}, .Orientation = Q,
                             .ScaleShear = {1 + Unit(Random) / 4, Unit(Random) / 4, 0, 0, 1 + Unit(Random) / 4, 0,
                                            Unit(Random) / 4, 0, 1}});
        }
        LegacySceneWriter Writer;
        AddFigure(Writer, Bones);
        BuiltScene Built(Writer);
        // The world transforms are built from the current pose, while the expected value below
        // uses the rest transforms, so the two must be made equal first.
        ResetToRestPose(*Built.Tool);
        BoneRecord* Records = Built.Tool->Bones;
        ComputeWorldTransform(Records[2]);
        // Starts at the root and multiplies each child on the right: the end is M0 x M1 x M2.
        Matrix4 Expected = MatrixOf(Records[0].RestTransform);
        for (int Bone = 1; Bone < 3; ++Bone)
        {
            Expected = Product(Expected, MatrixOf(Records[Bone].RestTransform));
        }
        // Comparing matrices instead of the separate parts leaves open how a product is split into
        // rotation and scale.
        const Matrix4 Actual = MatrixOf(Records[2].WorldTransform);
        // The fourth row is 0 0 0 1 in both matrices and needs no check.
        for (int Row = 0; Row < 3; ++Row)
            for (int Column = 0; Column < 4; ++Column)
                // Single-precision storage of each product: a few units of 1e-7 per step.
                EXPECT_NEAR(Actual[Row][Column], Expected[Row][Column], 1e-5) << Round << " " << Row << Column;
    }
}

TEST(ToolScene, MaterialsComeInPairs)
{
    LegacySceneWriter Writer;
    // The writer's texture indexes count from 1, which leaves 0 free to mean none; the materials
    // below use both.
    const uint32_t Texture = Writer.AddTexture({.Name = "Skin", .FileName = "skin.tga",
                                                .Images = {{.Width = 8, .Height = 4, .Format = 1, .Payload = {}}}});
    Writer.AddTexture({.Name = "", .FileName = "", .Images = {}});
    // Four materials for four cases: no texture part at all, a valid texture, texture index 0, and
    // index 77 where there are two textures.
    Writer.AddMaterial({});
    Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = Texture}});
    Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = 0}});
    Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = 77}});
    const BuiltScene Built(Writer);
    const ToolScene& Tool = *Built.Tool;
    ASSERT_EQ(Tool.TextureCount, 2);
    EXPECT_STREQ(Tool.Textures[0].Name, "Skin");
    EXPECT_STREQ(Tool.Textures[0].FileName, "skin.tga");
    EXPECT_EQ(Tool.Textures[0].Width, 8);
    EXPECT_EQ(Tool.Textures[0].Height, 4);
    // Format 1 is an image with alpha.
    EXPECT_EQ(Tool.Textures[0].HasAlpha, 1);
    // A raw image with an empty payload: its pixels are there, all zero.
    ASSERT_NE(Tool.Textures[0].Pixels, nullptr);
    // 8 x 4 pixels of 4 bytes each make 128 bytes, although the payload supplied none of them.
    EXPECT_EQ(std::vector<uint8_t>(Tool.Textures[0].Pixels, Tool.Textures[0].Pixels + 8 * 4 * 4),
              std::vector<uint8_t>(8 * 4 * 4, 0));
    EXPECT_EQ(Tool.Textures[1].Pixels, nullptr); // no image
    EXPECT_EQ(Tool.Textures[1].Width, 0);

    // Each legacy material n becomes record 2n, the surface, and record 2n + 1, its map. Four
    // materials give eight records.
    ASSERT_EQ(Tool.MaterialCount, 8);
    for (int Material = 0; Material < 4; ++Material)
    {
        const MaterialRecord& Surface = Tool.Materials[2 * Material];
        EXPECT_STREQ(Surface.Name, "(unnamed)");
        EXPECT_EQ(Surface.Map, &Tool.Materials[2 * Material + 1]);
        // The texture hangs on the map record, so the surface's own pointer stays null even for
        // the textured material.
        EXPECT_EQ(Surface.Texture, nullptr);
    }
    EXPECT_STREQ(Tool.Materials[1].Name, "(unnamed)");
    EXPECT_EQ(Tool.Materials[1].Texture, nullptr);
    EXPECT_EQ(Tool.Materials[3].Texture, &Tool.Textures[0]);
    // A map with a texture takes the texture's name; one without is "(unnamed)".
    EXPECT_STREQ(Tool.Materials[3].Name, "Skin");
    EXPECT_EQ(Tool.Materials[5].Texture, nullptr); // texture index 0
    EXPECT_EQ(Tool.Materials[7].Texture, nullptr); // texture index past the textures
}

// A texture whose rows of 4-byte pixels pass a 32-bit signed stride (2^29 pixels wide, one
// row: 2 GiB) has no image, and nothing is allocated for it.
TEST(ToolScene, ATextureTooWideForItsStrideHasNoImage)
{
    LegacySceneWriter Writer;
    // 2^29 pixels of 4 bytes are 2147483648 bytes, one more than the largest signed 32-bit number.
    Writer.AddTexture({.Name = "Wide", .FileName = "wide.tga",
                       .Images = {{.Width = 1u << 29, .Height = 1, .Format = 0, .Payload = {1, 2, 3, 4}}}});
    Writer.AddTexture({.Name = "Fits", .FileName = "fits.tga",
                       .Images = {{.Width = 1, .Height = 1, .Format = 0, .Payload = {1, 2, 3, 4}}}});
    const BuiltScene Built(Writer);
    ASSERT_NE(Built.Tool, nullptr);
    ASSERT_EQ(Built.Tool->TextureCount, 2);
    // The width is still recorded as read; only the pixels are left out. Code that uses the size
    // must therefore look at Pixels first.
    EXPECT_EQ(Built.Tool->Textures[0].Width, 1 << 29);
    EXPECT_EQ(Built.Tool->Textures[0].Pixels, nullptr);
    // The control: the same format and payload at 1 x 1 does give an image, so it was the width
    // that ruled out the first one.
    ASSERT_NE(Built.Tool->Textures[1].Pixels, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(Built.Tool->Textures[1].Pixels, Built.Tool->Textures[1].Pixels + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A quad of four vertices drawn by two passes: a textured one with per-corner coordinates
// from a two-value field and a constant colour, and a plain one.
struct TwoPassScene
{
    LegacySceneWriter Writer;
    // Indexes as the writer returns them, counted from 1, for tests to work out the material
    // records.
    uint32_t Textured = 0, Plain = 0;

    TwoPassScene()
    {
        std::vector<uint32_t> Channels;
        const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0}, {.Name = "Tip", .Parent = 0}};
        const uint32_t Skeleton = Writer.AddSkeleton(Bones);
        Channels = Writer.AddBoneChannels(Bones);
        const uint32_t Texture = Writer.AddTexture({.Name = "T", .FileName = "t.tga", .Images = {}});
        SceneMesh Mesh;
        // Two normals, facing up and down, let a test see which one a corner picked. The field
        // holds four elements of two values each: (0, 0), (1, 0), (1, 1) and (0, 1).
        Mesh.VertexSets = {{.Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                            .Normals = {{0, 0, 1}, {0, 0, -1}},
                            .Fields = {{.Dimension = 2, .Values = {0, 0, 1, 0, 1, 1, 0, 1}}}}};
        // The third triangle names position 9 of a vertex set with four, so it cannot be drawn.
        Mesh.Triangles = {{.Positions = {0, 1, 2}, .Normals = {0, 0, 1}}, {.Positions = {0, 2, 3}, .Normals = {1, 1, 1}},
                          {.Positions = {0, 2, 9}, .Normals = {0, 0, 0}}};
        const uint32_t MeshIndex = Writer.AddMesh(Mesh);
        // The colour is field 1 and the coordinates are field 0 of the pass that draws with this
        // material, so mixing up the two numbers would show in the corners.
        Textured = Writer.AddMaterial(
            {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 1, .Texture = Texture, .TextureCoordinateField = 0}});
        Plain = Writer.AddMaterial({});
        // Mesh bones 0 and 1 are listed against the skeleton's order and the third is past its two
        // bones, so the record has to go through this list.
        const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                              .Meshes = {{.Mesh = MeshIndex, .MeshBones = {1, 0, 5}}}});
        SceneRenderPass First;
        First.FormMesh = 0;
        First.Material = Textured;
        // Field 0 reads the vertex set's field 0 at the element each corner names, here 0, 1 and
        // 2. Field 1 is the same four values for all the corners.
        First.Fields = {SceneAssignedField{0}, SceneConstantField{Real32Bytes({0.25f, 0.5f, 0.75f, 1.0f})}};
        First.Triangles = {{.MeshTriangle = 0, .FieldIndices = {0, 1, 2}}};
        SceneRenderPass Second;
        Second.FormMesh = 0;
        Second.Material = Plain;
        // Of these three triangles only mesh triangle 1 can be used: 2 names a vertex past the set
        // and 7 is past the mesh's three triangles.
        Second.Triangles = {{.MeshTriangle = 1, .FieldIndices = {}}, {.MeshTriangle = 2, .FieldIndices = {}},
                            {.MeshTriangle = 7, .FieldIndices = {}}};
        Writer.AddModel(Form, {First, Second});
    }
};

TEST(ToolScene, AMeshDrawnByTwoPassesWithTwoMaterials)
{
    TwoPassScene Spec;
    const BuiltScene Built(Spec.Writer);
    ASSERT_EQ(Built.Tool->MeshCount, 1);
    const MeshRecord& Mesh = Built.Tool->Meshes[0];
    EXPECT_STREQ(Mesh.Name, "(unnamed)");
    EXPECT_EQ(Mesh.VertexCount, 4);
    EXPECT_EQ(Mesh.Positions[2][1], 1.0f);
    ASSERT_EQ(Mesh.MaterialCount, 2);
    // Writer index n belongs to surface record 2(n - 1): Textured is 1 and gives record 0, Plain
    // is 2 and gives record 2. The slots follow the order of the passes.
    EXPECT_EQ(Mesh.Materials[0], &Built.Tool->Materials[2 * (Spec.Textured - 1)]);
    EXPECT_EQ(Mesh.Materials[1], &Built.Tool->Materials[2 * (Spec.Plain - 1)]);
    EXPECT_NE(Mesh.LegacyMesh, nullptr);
    // The channel counts stay 0 even though the corners checked below do carry coordinates and a
    // colour.
    EXPECT_EQ(Mesh.TextureCoordinateChannelCount, 0);
    EXPECT_EQ(Mesh.ColorChannelCount, 0);

    // Bones through the form's channels; a mesh bone past the skeleton names no bone.
    ASSERT_EQ(Mesh.BoneCount, 3);
    EXPECT_EQ(Mesh.Bones[0], &Built.Tool->Bones[1]);
    EXPECT_EQ(Mesh.Bones[1], &Built.Tool->Bones[0]);
    EXPECT_EQ(Mesh.Bones[2], nullptr);

    // Triangle of pass 0, then pass 1's first; the triangle with a position past the vertex
    // set and the one naming no mesh triangle are left out.
    ASSERT_EQ(Mesh.TriangleCount, 2);
    const TriangleRecord& First = Mesh.Triangles[0];
    EXPECT_EQ(First.MaterialSlot, 0u);
    EXPECT_EQ(First.Corners[2].VertexIndex, 2u);
    // The corner names normal 1, which faces down, while the other two corners of this triangle
    // use normal 0.
    EXPECT_EQ(First.Corners[2].Normal[2], -1.0f);
    EXPECT_EQ(First.Corners[2].TextureCoordinates[0], 1.0f); // field element 2 is (1, 1)
    EXPECT_EQ(First.Corners[2].TextureCoordinates[1], 1.0f);
    EXPECT_EQ(First.Corners[2].TextureCoordinates[2], 0.0f); // a two-value field: the third is 0
    EXPECT_EQ(First.Corners[1].TextureCoordinates[0], 1.0f);
    EXPECT_EQ(First.Corners[1].TextureCoordinates[1], 0.0f);
    EXPECT_EQ(First.Corners[0].Color[0], 0.25f); // the constant's first three words
    EXPECT_EQ(First.Corners[0].Color[2], 0.75f);
    // The constant's fourth value is 1, but a corner's colour takes three values and leaves the
    // fourth at 0.
    EXPECT_EQ(First.Corners[0].Color[3], 0.0f);
    const TriangleRecord& Second = Mesh.Triangles[1];
    EXPECT_EQ(Second.MaterialSlot, 1u);
    // Mesh triangle 1 has the vertices 0, 2 and 3, so its last corner is vertex 3.
    EXPECT_EQ(Second.Corners[2].VertexIndex, 3u);
    EXPECT_EQ(Second.Corners[0].Normal[2], -1.0f);
    EXPECT_EQ(Second.Corners[1].Color[0], 0.0f); // without a texture child: the constant 0
    EXPECT_EQ(Second.Corners[1].TextureCoordinates[1], 0.0f);
}

TEST(ToolScene, MeshRecordsFollowTheModelsFormMeshes)
{
    // Two models drawing one legacy mesh give two records; a form mesh naming no mesh none.
    LegacySceneWriter Writer;
    const uint32_t Mesh = Writer.AddMesh({.VertexSets = {{.Positions = {{0, 0, 0}}}}});
    // The second form mesh names mesh 50, which does not exist, and is skipped rather than given
    // an empty record.
    const uint32_t Form = Writer.AddForm({.Meshes = {{.Mesh = Mesh}, {.Mesh = 50}}});
    Writer.AddModel(Form, {});
    Writer.AddModel(Form, {});
    // Form 99 does not exist, so this model adds no records: two good models with one good form
    // mesh each make two.
    Writer.AddModel(99, {});
    const BuiltScene Built(Writer);
    ASSERT_EQ(Built.Tool->MeshCount, 2);
    EXPECT_EQ(Built.Tool->Meshes[0].VertexCount, 1);
    EXPECT_EQ(Built.Tool->Meshes[1].VertexCount, 1);
    EXPECT_EQ(Built.Tool->Meshes[1].TriangleCount, 0);
    EXPECT_EQ(Built.Tool->BoneCount, 0); // a form without skeletons has no bones
}

TEST(ToolScene, AnimationFrameCounts)
{
    // FrameCount is the time of the latest key times 60, rounded: 0.3 s gives 18. TimeStep is that
    // time divided by FrameCount. An end at 0 counts as one frame with step 1, while 0.005 s is
    // 0.3 of a frame, rounds to 0 frames and keeps the step of 1.
    const struct
    {
        const char* Name;
        std::vector<float> TrackEnds; // the time of each track's last key
        int32_t FrameCount;
        float TimeStep;
    } Cases[] = {
        // TimeStep x FrameCount is the duration: the samples end at the last key.
        {"ends at 1.0 s", {0.25f, 1.0f}, 60, static_cast<float>(1.0 / 60)},
        {"ends at 0.5 s", {0.5f}, 30, static_cast<float>(0.5 / 30)},
        {"no tracks", {}, 1, 1.0f},
        {"tracks without time", {0.0f}, 1, 1.0f},
        {"0.3 s rounds to 18 frames", {0.3f}, 18, static_cast<float>(double(0.3f) / 18)},
        {"1/60 s is one frame", {1.0f / 60}, 1, 1.0f / 60},
        {"too short for a frame keeps 1.0", {0.005f}, 0, 1.0f},
    };
    for (const auto& Case : Cases)
    {
        LegacySceneWriter Writer;
        SceneAnimation Animation;
        for (float End : Case.TrackEnds)
        {
            // Two keys, at 0 and at End, so the track's last key lies exactly at End.
            Bytes Keys;
            PutKey(Keys, 0.0f, {0, 0, 0});
            PutKey(Keys, End, {1, 0, 0});
            Animation.TransformTracks.push_back({.Channel = 1, .TrackType = 0, .Payload = Keys});
        }
        // A track type that is not converted still takes its place among the tracks, with a null
        // object. Code that walks the tracks has to test for it.
        Animation.TransformTracks.push_back({.Channel = 1, .TrackType = 9, .Payload = {}}); // no object
        Writer.AddAnimation(Animation);
        const BuiltScene Built(Writer);
        ASSERT_EQ(Built.Tool->AnimationCount, 1) << Case.Name;
        const AnimationRecord& Record = Built.Tool->Animations[0];
        EXPECT_EQ(Record.FrameCount, Case.FrameCount) << Case.Name;
        EXPECT_FLOAT_EQ(Record.TimeStep, Case.TimeStep) << Case.Name;
        // The extra one is the track without an object, which comes last.
        ASSERT_EQ(Record.TrackCount, static_cast<int32_t>(Case.TrackEnds.size() + 1)) << Case.Name;
        EXPECT_EQ(Record.Tracks[Record.TrackCount - 1].Track, nullptr);
    }
}

TEST(ToolScene, SamplingDrivesTheBonesOfTheLaterFormAndRestoresTheRest)
{
    LegacySceneWriter Writer;
    std::vector<uint32_t> Channels;
    const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0, .Position = {0, 5, 0}},
                                          {.Name = "Arm", .Parent = 0, .Position = {1, 0, 0}}};
    // The channels are kept so that the second form and the track below can name them.
    AddFigure(Writer, Bones, &Channels);
    // A second form over its own skeleton but the same channels.
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    // Gives four bones in all: 0 and 1 belong to the first form, 2 and 3 to this one.
    Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    Bytes Keys;
    PutKey(Keys, 0.0f, {0, 0, 0});
    PutKey(Keys, 0.5f, {2, 0, 0});
    PutKey(Keys, 1.0f, {3, 0, 0});
    // Drives the channel of Arm alone; Root has no track.
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[1], .TrackType = 0, .Payload = Keys}}});
    BuiltScene Built(Writer);
    ToolScene& Tool = *Built.Tool;
    ASSERT_EQ(Tool.BoneCount, 4);
    // A channel leads to one bone, and the later form's Arm has taken the place of the earlier
    // one's.
    EXPECT_EQ(Tool.BoneByChannel[Channels[1]], &Tool.Bones[3]);
    const AnimationRecord& Animation = Tool.Animations[0];

    // Frame 1 of 2 intervals over a duration of 1.0 is time 0.5, where the second key puts x at 2.
    SampleAnimation(Tool, Animation, 1, 2); // time 0.5
    EXPECT_EQ(Tool.Bones[3].CurrentTransform.Position[0], 2.0f);
    EXPECT_EQ(Tool.Bones[1].CurrentTransform.Position[0], 1.0f); // the earlier form's bone rests
    EXPECT_EQ(Tool.Bones[2].CurrentTransform.Position[1], 5.0f); // a bone without a track rests
    ComputeWorldTransform(Tool.Bones[3]);
    // The parent, Root, rests at y = 5 and Arm's sampled position is (2, 0, 0), so the 5 can only
    // come from the parent.
    EXPECT_EQ(Tool.Bones[3].WorldTransform.Position[1], 5.0f);

    SampleAnimation(Tool, Animation, 0, 1); // one frame: time 0
    EXPECT_EQ(Tool.Bones[3].CurrentTransform.Position[0], 0.0f);
    // The key at time 0 has position (0, 0, 0), so the position flag left by the previous sample
    // must be cleared as well.
    EXPECT_EQ(Tool.Bones[3].CurrentTransform.Flags & zarvel::HasPosition, 0u);
    // Sampling makes the world transform computed above out of date; it has to be computed again
    // before it is read.
    EXPECT_FALSE(Tool.Bones[3].WorldValid);

    ResetToRestPose(Tool);
    // Sampling changes the current transform and leaves the rest transform alone, so Arm is back
    // at x = 1.
    EXPECT_EQ(Tool.Bones[3].CurrentTransform.Position[0], 1.0f);
}

TEST(ToolScene, SampleTimesSpreadFramesOverTheDurationAndStopAtItsEnd)
{
    // A degree-1 position curve from x = 0 at time 0 to x = 1 at time 1, which extrapolates
    // beyond its knots: the sampled x is the time the frame was sampled at.
    Bytes Payload;
    for (uint32_t Word : {1u, 0u, 0u, 2u, 0u, 0u, 0u, 1u, 1u, 0u}) // degrees, knot counts, vectors, unused
        PutUInt32(Payload, Word);
    for (float Value : {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) // knots, then two points
        PutReal32(Payload, Value);
    LegacySceneWriter Writer;
    std::vector<uint32_t> Channels;
    AddFigure(Writer, {{.Name = "Root", .Parent = 0}}, &Channels);
    // Track type 1 carries a curve, unlike the raw keys of type 0 that PutKey writes.
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[0], .TrackType = 1, .Payload = Payload}}});
    BuiltScene Built(Writer);
    ToolScene& Tool = *Built.Tool;
    ASSERT_EQ(Tool.AnimationCount, 1);
    const AnimationRecord& Animation = Tool.Animations[0];
    // The duration comes from the curve's last knot, at 1.
    ASSERT_EQ(Animation.Duration, 1.0f);
    EXPECT_EQ(Animation.FrameCount, 60);

    // The time is Duration x Frame / Intervals, held to the duration: 1 of 4 gives 0.25, and 6 of
    // 4 would give 1.5 but stops at 1.0. With zero or negative intervals there is nothing to
    // divide by, and the time is 0.
    const struct
    {
        int32_t Frame, Intervals;
        float Time;
    } Cases[] = {
        {0, 4, 0.0f},  {1, 4, 0.25f}, {4, 4, 1.0f},  {1, 3, static_cast<float>(1.0 / 3)},
        {120, 120, 1.0f}, // the last of FrameCount x Oversampling + 1 samples is the end
        {6, 4, 1.0f},  // never beyond the duration
        {0, 1, 0.0f},  {1, 1, 1.0f},
        {3, 0, 0.0f},  {3, -2, 0.0f}, // no intervals: the start
    };
    for (const auto& Case : Cases)
    {
        // The cases go back and forth in time, so a sample must not depend on the one before it.
        SampleAnimation(Tool, Animation, Case.Frame, Case.Intervals);
        EXPECT_FLOAT_EQ(Tool.Bones[0].CurrentTransform.Position[0], Case.Time)
            << Case.Frame << " of " << Case.Intervals;
    }
}

TEST(ToolScene, TheBundledSampleBuilds)
{
    // Reads a real file from the source tree instead of the writer's bytes, so the build has to
    // define the directory.
    BuiltScene Built(ReadFileBytes(std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn"));
    ASSERT_NE(Built.Tool, nullptr);
    EXPECT_EQ(Built.Tool->BoneCount, 3);
    EXPECT_STREQ(Built.Tool->Bones[2].Name, "Head");
    EXPECT_EQ(Built.Tool->Bones[2].Parent, &Built.Tool->Bones[1]);
    EXPECT_EQ(Built.Tool->MeshCount, 1);
    EXPECT_EQ(Built.Tool->Meshes[0].TriangleCount, 4);
    EXPECT_EQ(Built.Tool->Meshes[0].BoneCount, 3);
    EXPECT_EQ(Built.Tool->TextureCount, 1);
    EXPECT_EQ(Built.Tool->AnimationCount, 1);
    // Sixty frames is what an animation of one second gets.
    EXPECT_EQ(Built.Tool->Animations[0].FrameCount, 60);
    EXPECT_EQ(Built.Tool->UnitsPerMeter, 1.0f);
}

// The texts of the damage messages in Log: type 2 from the legacy reader.
std::vector<std::string> DamageTexts(const LogCapture& Log)
{
    std::vector<std::string> Texts;
    for (const LoggedMessage& Message : Log.Messages)
    {
        // Both the type and the origin are tested, so messages of other kinds or from other parts
        // do not add to the count.
        if (Message.Type == zarvel::WarningLogMessage && Message.Origin == zarvel::LegacyReaderLogOrigin)
        {
            Texts.push_back(Message.Text);
        }
    }
    return Texts;
}

TEST(ToolSceneDamage, ReferencesOutsideTheirArraysAreReportedOncePerKindWithACount)
{
    LegacySceneWriter Writer;
    // Lost and Astray name parents 9 and 17 in a skeleton of four. They are two cases of one kind,
    // so a single message with the count 2 is expected.
    const uint32_t Form = AddFigure(Writer, {{.Name = "Root", .Parent = 0},
                                             {.Name = "Lost", .Parent = 9},
                                             {.Name = "Astray", .Parent = 17},
                                             {.Name = "Arm", .Parent = 0}});
    SceneMesh Mesh;
    Mesh.VertexSets = {{.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    // The second triangle is part of the mesh but names vertex 7 of three; the damage shows when a
    // pass draws it.
    Mesh.Triangles = {{.Positions = {0, 1, 2}}, {.Positions = {0, 2, 7}}};
    const uint32_t MeshIndex = Writer.AddMesh(Mesh);
    (void)Form;
    const uint32_t Drawn = Writer.AddForm({.Meshes = {{.Mesh = MeshIndex}}});
    SceneRenderPass Pass;
    // Index 0 names no material, and here that counts as damage because the pass needs one.
    Pass.Material = 0;
    // Triangle 0 is whole; 1 names a vertex past the three positions; 4, 5 and 6 name no
    // triangle of the mesh.
    Pass.Triangles = {{.MeshTriangle = 0}, {.MeshTriangle = 4}, {.MeshTriangle = 1}, {.MeshTriangle = 5},
                      {.MeshTriangle = 6}};
    Writer.AddModel(Drawn, {Pass});
    // Five past the last form added, so this model has no form and is dropped.
    Writer.AddModel(Drawn + 5, {});

    // Has to exist before the scene is built, or the messages would be gone before anything
    // collected them.
    LogCapture Log;
    const BuiltScene Built(Writer);
    ASSERT_NE(Built.Tool, nullptr);
    ASSERT_EQ(Built.Tool->MeshCount, 1);
    // Five triangles are listed, three name none of the mesh's and one names a bad vertex, which
    // leaves one.
    EXPECT_EQ(Built.Tool->Meshes[0].TriangleCount, 1);
    const std::vector<std::string> Damage = DamageTexts(Log);
    // The wording follows the count: "2 bones refer" but "1 model refers".
    const std::vector<std::string> Expected = {
        "2 bones refer to a parent outside their skeleton; they became roots.",
        "1 model refers to a form outside the form array; it was dropped.",
        "3 render-pass triangles refer to a triangle outside their mesh; they were left out.",
        "1 triangle refers to a vertex outside its mesh's positions; it was left out.",
        "1 render pass refers to a material outside the material array; it has no material.",
    };
    for (const std::string& Text : Expected)
    {
        size_t Found = 0;
        for (const std::string& Message : Damage)
        {
            // The text is looked for right after the closing bracket and colon that end the
            // message's prefix, so the count at its start must match in full.
            Found += Message.find("): " + Text) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(Found, 1u) << Text;
    }
    // Together with the single match for each text above, this rules out further damage messages.
    EXPECT_EQ(Damage.size(), Expected.size());
}

TEST(ToolSceneDamage, CutParentCyclesAreDamage)
{
    LegacySceneWriter Writer;
    // Two separate loops: A with B, and C with D.
    AddFigure(Writer, {{.Name = "A", .Parent = 1}, {.Name = "B", .Parent = 0}, {.Name = "C", .Parent = 3},
                       {.Name = "D", .Parent = 2}});
    LogCapture Log;
    const BuiltScene Built(Writer);
    const std::vector<std::string> Damage = DamageTexts(Log);
    // Both loops are reported in one message that carries the count.
    ASSERT_EQ(Damage.size(), 1u);
    EXPECT_NE(Damage[0].find("): 2 bone parent cycles were cut"), std::string::npos) << Damage[0];
}

TEST(ToolSceneDamage, AWholeSceneWithEmptyArraysReportsNothing)
{
    // Empty arrays and missing optional parts are shapes of their own, not damage: a mesh
    // without normals, a form without skeletons, a material without a texture, an animation
    // without tracks, a track of a type the reader does not convert.
    LegacySceneWriter Writer;
    SceneMesh Mesh;
    Mesh.VertexSets = {{.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    Mesh.Triangles = {{.Positions = {0, 1, 2}}};
    const uint32_t MeshIndex = Writer.AddMesh(Mesh);
    const uint32_t Material = Writer.AddMaterial({});
    const uint32_t Form = Writer.AddForm({.Meshes = {{.Mesh = MeshIndex}}});
    SceneRenderPass Pass;
    Pass.Material = Material;
    Pass.Triangles = {{.MeshTriangle = 0}};
    Writer.AddModel(Form, {Pass});
    Writer.AddAnimation({});
    const uint32_t Channel = Writer.AddTransformChannel("Root");
    // Type 7 is not converted, which gives a track without an object but no message.
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channel, .TrackType = 7}}});
    LogCapture Log;
    const BuiltScene Built(Writer);
    ASSERT_NE(Built.Tool, nullptr);
    // Stricter than DamageTexts: no message of any type or origin may appear. The first message is
    // read only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(Log.Messages.empty()) << Log.Messages.front().Text;
}

} // namespace
