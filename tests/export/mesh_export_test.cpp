// The mesh stage over the test tool: the vertex format the settings make, bone bindings and
// their boxes in bone space, per-bone triangle lists and per-triangle bone runs, winding and
// index width, two-sided triangles, snapshots as morph targets, annotation sets, and what is
// dropped from damaged tool data.

#include "export/zarvel_mesh_export.h"

#include "export/settings_tree.h"
#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_material_export.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_vertex_data.h"
#include "support/log_capture.h"
#include "ui/zarvel_requester.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;
using testtool::TestScene;

// These numbers identify items in the requesters and must agree with those in the requester
// tables. Set and SetReal assert that the item exists, so a wrong number fails the test at once.
// IncludeData is also used on bones and materials, which have an item with the same identifier.
constexpr uint32_t IncludeData = 2;
constexpr uint32_t AllowVertexWeighting = 7;
constexpr uint32_t BonesPerVertex = 8;
constexpr uint32_t TruncateIndices = 76;
constexpr uint32_t IncludeTopology = 77;
constexpr uint32_t AllowCoordinates = 81;
constexpr uint32_t CoordinatesPerVertex = 82;
constexpr uint32_t AllowColors = 84;
constexpr uint32_t ColorsPerVertex = 85;
constexpr uint32_t InsertDummyCoordinates = 88;
constexpr uint32_t InsertDummyColors = 89;
constexpr uint32_t IncludeVertexAnnotation = 90;
constexpr uint32_t IndexedVertexAnnotation = 91;
constexpr uint32_t IncludeTriangleAnnotation = 92;
constexpr uint32_t IndexedTriangleAnnotation = 93;
constexpr uint32_t SwapRedBlue = 96;
constexpr uint32_t PerBoneTriangles = 98;
constexpr uint32_t ClockwiseTriangles = 143;
constexpr uint32_t ExtractFrames = 164;
constexpr uint32_t SetFrameCount = 165;
constexpr uint32_t FrameCount = 166;
constexpr uint32_t BindToNearestParent = 174;
constexpr uint32_t DoubleTwoSided = 186;

// Current is set equal to Rest, so the skeleton stands in its rest pose. Parent is an index into
// the scene's bones, with -1 for a root.
testtool::TestBone Bone(std::string Name, int Parent, const Transform& Rest = testtool::IdentityTransform())
{
    testtool::TestBone Made;
    Made.Name = std::move(Name);
    Made.Parent = Parent;
    Made.Rest = Rest;
    Made.Current = Rest;
    return Made;
}

// Gives all three corners the same normal and opaque white. Fields not set here, such as the
// material slot and the two-sided flag, keep the defaults of TestTriangle.
testtool::TestTriangle Triangle(std::array<int32_t, 3> Vertices, std::array<float, 3> Normal = {0.0f, 0.0f, 1.0f})
{
    testtool::TestTriangle Made;
    Made.Vertices = Vertices;
    for (size_t Corner = 0; Corner < 3; ++Corner)
    {
        Made.Normals[Corner] = Normal;
        Made.Colors[Corner] = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    return Made;
}

// A one-triangle mesh in the z = 0 plane, facing +z: (0, 0, 0), (1, 0, 0), (0, 1, 0); its one
// material slot names no material.
testtool::TestMesh TriangleMesh(std::string Name, std::vector<int> Bones)
{
    // Bones holds indices into the scene's bone list, so {1} in a scene from TwoBones binds the
    // mesh to B.
    testtool::TestMesh Mesh;
    Mesh.Name = std::move(Name);
    Mesh.Bones = std::move(Bones);
    Mesh.Materials = {-1};
    Mesh.Positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    Mesh.Triangles = {Triangle({0, 1, 2})};
    return Mesh;
}

// Bones A, B (child of A, at (0, 1, 0)), C (at (5, 0, 0)), D (child of C, at (5, 1, 0)); mesh
// "Bridge" skinned to B and D, its vertices weighing on B, on D, and half on each; one
// material slot.
TestScene Joined()
{
    TestScene Scene = testtool::JoinedHierarchiesScene();
    // The slot names no material, so these tests can export the mesh without running the material
    // stage first.
    Scene.Meshes[0].Materials = {-1};
    return Scene;
}

// Bone A at the origin, B one unit up (child of A); the mesh on B alone (rigid) or on both.
TestScene TwoBones(testtool::TestMesh Mesh)
{
    TestScene Scene;
    // B stands away from the origin so that positions in bone space differ from positions in the
    // scene. Without the offset, a box left in scene space would pass unnoticed.
    Scene.Bones = {Bone("A", -1), Bone("B", 0, testtool::Translation(0.0f, 1.0f, 0.0f))};
    Scene.Meshes = {std::move(Mesh)};
    return Scene;
}

// A ParseContext over a settings tree of the scene, with the file's lists sized as the scene
// parser sizes them (the vertex data list when the mesh is exported, after the test has set
// its settings).
class MeshStage
{
  public:
    // Building the tree comes first, as the list sizes and the settings links both depend on its
    // graph. Afterwards the context holds pointers into Tree and into the vectors below.
    explicit MeshStage(TestScene Scene) : Tree(std::move(Scene))
    {
        InitializeDefaultObject(FileInfoType, &Context.FileInfo);
        // What the stages allocate lives in the tree's arena, so exported meshes may be read only
        // while the stage object exists.
        Context.Arena = Tree.Arena;
        Context.Tool = &Tree.Tool;
        Context.NodeGraph = Tree.Graph;
        Context.FileSettings = FindSettingsChild(Tree.Root, FileSettingsIdentifier);
        const size_t Meshes = static_cast<size_t>(Tree.Graph->MeshCount);
        // The file's lists point straight at this storage and are filled in place, so the vectors
        // must not grow or shrink once their addresses are handed out.
        MeshList.assign(Meshes, nullptr);
        Topologies.assign(Meshes, nullptr);
        MaterialList.assign(static_cast<size_t>(Tree.Graph->MaterialCount), nullptr);
        Context.FileInfo.Meshes.Items = MeshList.data();
        Context.FileInfo.TriTopologies.Items = Topologies.data();
        Context.FileInfo.Materials.Items = MaterialList.data();
        // Capacities are set apart from the counts: the counts start at 0 and rise as records are
        // added. One topology per mesh is enough, because the snapshots of a mesh add vertex data
        // only.
        Context.Capacity.Meshes = Tree.Graph->MeshCount;
        Context.Capacity.TriTopologies = Tree.Graph->MeshCount;
        Context.Capacity.Materials = Tree.Graph->MaterialCount;
    }

    testtool::TestMesh& Record(size_t Index = 0) { return Tree.Scene.Meshes[Index]; }
    // Goes through the Settings link that the tree build left on the graph node, so it edits the
    // same node that the export reads.
    SettingsNode* Settings(size_t Index = 0) { return Record(Index).Node->Settings; }
    // Checkboxes and numbers take the value; sliders (whose map is the identity for the
    // items used here) their position.
    void Set(uint32_t Identifier, int32_t Value, size_t Index = 0)
    {
        // The item is part of this mesh's own requester copy, so other meshes in the scene keep
        // their values.
        RequesterItem* Item = FindSettingItem(Settings(Index), Identifier);
        ASSERT_NE(Item, nullptr) << Identifier;
        if (Item->Kind == SliderItem)
        {
            Item->Value.Slider.Position = Value;
        }
        else
        {
            SetItemInteger(Item, Value);
        }
        // Reads the value back through the getter that export code can use, which catches a slider
        // whose map would change the number. A failed assertion here leaves this helper but not
        // the calling test.
        ASSERT_EQ(GetSettingInteger(Settings(Index), Identifier), Value) << Identifier;
    }
    void SetReal(uint32_t Identifier, float Value, size_t Index = 0)
    {
        RequesterItem* Item = FindSettingItem(Settings(Index), Identifier);
        ASSERT_NE(Item, nullptr) << Identifier;
        // The value is stored unrounded; turning it into a whole number of frames is left to
        // MeshSnapshotCount.
        SetItemReal(Item, Value);
    }

    // Runs the mesh stage for one mesh and returns the record it left on the graph node. Settings
    // that change the number of snapshots have to be made before the first call, because that call
    // fixes the size of the vertex data list.
    mesh* Export(size_t Index = 0)
    {
        // Done once per stage, so exporting a second mesh appends to the same list and keeps the
        // first mesh's entries.
        if (VertexDatas.empty())
        {
            VertexDatas.assign(static_cast<size_t>(VertexDataCapacityOf(Tree.Tool, Tree.Graph)), nullptr);
            Context.FileInfo.VertexDatas.Items = VertexDatas.data();
            Context.Capacity.VertexDatas = static_cast<int32_t>(VertexDatas.size());
        }
        MeshNode* Node = Record(Index).Node;
        ExportMesh(Context, Node->Group, Node);
        return Node->Mesh;
    }

    // Declared first, so it is built before the context that points into it and destroyed after
    // the vectors.
    settingstest::SettingsTree Tree;
    ParseContext Context = {};

  private:
    std::vector<mesh*> MeshList;
    std::vector<tri_topology*> Topologies;
    std::vector<material*> MaterialList;
    std::vector<vertex_data*> VertexDatas;
};

// The members of a vertex format: name, kind and width, in order.
struct Member
{
    std::string Name;
    MemberKind Kind;
    int32_t Width;
    // Lets gtest compare whole vectors of members, so order, kind and width are checked in one
    // expectation.
    bool operator==(const Member&) const = default;
};

// A format is an array closed by an EndMember entry and carries no count. A null format gives an
// empty list.
std::vector<Member> MembersOf(const MemberDefinition* Format)
{
    std::vector<Member> Members;
    for (const MemberDefinition* Each = Format; Each != nullptr && Each->MemberType != EndMember; ++Each)
    {
        Members.push_back({Each->Name, Each->MemberType, Each->ArrayWidth});
    }
    return Members;
}

// For tests that care which channels exist and in what order, but not how they are stored.
std::vector<std::string> NamesOf(const MemberDefinition* Format)
{
    std::vector<std::string> Names;
    for (const Member& Each : MembersOf(Format))
    {
        Names.push_back(Each.Name);
    }
    return Names;
}

// Vertices are untyped bytes, so the step between them comes from the format. Position, normal and
// one coordinate pair make eight 32-bit floats, or 32 bytes, which puts vertex 2 at byte 64.
const void* VertexAt(const vertex_data& Data, int32_t Index)
{
    return static_cast<const uint8_t*>(Data.Vertices.Items) + size_t(Index) * ObjectSize(Data.Vertices.Type);
}

std::array<float, 3> PositionOf(const vertex_data& Data, int32_t Index)
{
    // The starting values are ones that no test expects, so a component that was never written
    // cannot pass for a real position. NormalOf and ColorOf do the same.
    std::array<float, 3> Position = {-99.0f, -99.0f, -99.0f};
    CopyVertexPosition(Data.Vertices.Type, VertexAt(Data, Index), Position.data());
    return Position;
}

std::array<float, 3> NormalOf(const vertex_data& Data, int32_t Index)
{
    std::array<float, 3> Normal = {-99.0f, -99.0f, -99.0f};
    CopyVertexNormal(Data.Vertices.Type, VertexAt(Data, Index), Normal.data());
    return Normal;
}

std::array<float, 3> ColorOf(const vertex_data& Data, int32_t Index)
{
    std::array<float, 3> Color = {-99.0f, -99.0f, -99.0f};
    // Takes the first colour channel, the one called DiffuseColor0 in the format.
    CopyVertexDiffuseColor(Data.Vertices.Type, VertexAt(Data, Index), 0, Color.data());
    return Color;
}

std::vector<int32_t> Indices32(const tri_topology& Topology)
{
    return std::vector<int32_t>(Topology.Indices.Items, Topology.Indices.Items + Topology.Indices.Count);
}

template <typename T>
std::vector<T> ListOf(const ArrayReference<T>& Array)
{
    // A null array gives an empty list whatever its count says. Absent and empty arrays therefore
    // compare equal, and a test that must tell them apart looks at Items itself.
    return Array.Items != nullptr ? std::vector<T>(Array.Items, Array.Items + Array.Count) : std::vector<T>{};
}

// Copies the three floats into a std::array, because EXPECT_EQ on the raw arrays would compare
// addresses.
std::array<float, 3> Triple(const float Values[3])
{
    return {Values[0], Values[1], Values[2]};
}

// Type, origin and text must all match in the same message. The text is searched for as a part, so
// a test can leave out the details it does not depend on.
bool Logged(const zvntest::LogCapture& Log, int32_t Type, const std::string& Part)
{
    for (const zvntest::LoggedMessage& Message : Log.Messages)
    {
        if (Message.Type == Type && Message.Origin == ExporterLogOrigin && Message.Text.find(Part) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

TEST(MeshExportTest, MeshWithoutDataKeepsItsNameOnly)
{
    MeshStage Stage(TwoBones(TriangleMesh("M", {1})));
    // Only the data is switched off; the reference stays included, which is why a record is still
    // made.
    Stage.Set(IncludeData, 0);
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh, nullptr);
    EXPECT_STREQ(Mesh->Name, "M");
    EXPECT_EQ(Mesh->PrimaryVertexData, nullptr);
    EXPECT_EQ(Mesh->PrimaryTopology, nullptr);
    EXPECT_EQ(Mesh->BoneBindings.Count, 0);
    EXPECT_EQ(Mesh->MaterialBindings.Count, 0);
    // The mesh is listed in the file, while its vertex data is not made at all and takes no place
    // in that list.
    EXPECT_EQ(Stage.Context.FileInfo.Meshes.Count, 1);
    EXPECT_EQ(Stage.Context.FileInfo.VertexDatas.Count, 0);
}

// One bone: no skin, so no bone members, and one binding whose box starts at (0, 0, 0). B
// stands at (0, 1, 0), so the corners lie at (0, -1, 0), (1, -1, 0), (0, 0, 0) in its space.
TEST(MeshExportTest, RigidMeshHasOneBindingWhoseBoxHoldsTheBoneOrigin)
{
    testtool::TestMesh Made = TriangleMesh("M", {1});
    TestScene Scene = TwoBones(Made);
    // Raised by half a unit so that the mesh lies on both sides of B, which makes the box extend
    // below and above the bone.
    Scene.Meshes[0].Positions = {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, {0.0f, 1.5f, 0.0f}};
    MeshStage Stage(std::move(Scene));
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    // Defaults: no colours, one texture channel of two elements (inserted: the tool has none).
    const std::vector<Member> Expected = {{"Position", Real32Member, 3},
                                          {"Normal", Real32Member, 3},
                                          {"TextureCoordinates0", Real32Member, 2}};
    EXPECT_EQ(MembersOf(Mesh->PrimaryVertexData->Vertices.Type), Expected);
    // Asserted because the binding is read through Items[0] just below.
    ASSERT_EQ(Mesh->BoneBindings.Count, 1);
    const bone_binding& Binding = Mesh->BoneBindings.Items[0];
    EXPECT_STREQ(Binding.BoneName, "B");
    // In B's space the corners are (0, -0.5, 0), (1, -0.5, 0), (0, 0.5, 0); the box started at
    // the origin, so its minimum x stays 0 and it holds y from -0.5 to 0.5.
    EXPECT_EQ(Triple(Binding.OBBMin), (std::array<float, 3>{0.0f, -0.5f, 0.0f}));
    EXPECT_EQ(Triple(Binding.OBBMax), (std::array<float, 3>{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Stage.Context.FileInfo.VertexDatas.Count, 1);
    // Exporting one mesh without snapshots adds exactly one vertex data record and one topology.
    EXPECT_EQ(Stage.Context.FileInfo.TriTopologies.Count, 1);
}

TEST(MeshExportTest, NearestIncludedParentBindsARigidMesh)
{
    struct Case
    {
        const char* Name;
        bool Nearest;
        std::vector<std::string> Excluded;
        const char* Bound;
    };
    // The search starts at the mesh's own bone and climbs. With C and B left out it passes both
    // and stops at A. With all three left out it finds nothing and falls back to the mesh's own
    // bone C, and without the setting C is used even though it is left out.
    const Case Cases[] = {
        {"own bone included", true, {}, "C"},
        {"own bone excluded", true, {"C"}, "B"},
        {"own bone and parent excluded", true, {"C", "B"}, "A"},
        {"no included ancestor", true, {"C", "B", "A"}, "C"},
        {"not asked", false, {"C"}, "C"},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        TestScene Scene;
        // A chain A, B, C given by parent index, with the mesh on C at its end, so that there are
        // two ancestors to climb to.
        Scene.Bones = {Bone("A", -1), Bone("B", 0), Bone("C", 1)};
        Scene.Meshes = {TriangleMesh("M", {2})};
        MeshStage Stage(std::move(Scene));
        for (testtool::TestBone& Record : Stage.Tree.Scene.Bones)
        {
            for (const std::string& Excluded : Each.Excluded)
            {
                if (Record.Name == Excluded)
                {
                    // A bone counts as left out once its data is off. This goes to the bone's own
                    // settings node, not to the mesh's.
                    SetSettingInteger(Record.Node->Settings, IncludeData, 0);
                }
            }
        }
        Stage.Set(BindToNearestParent, Each.Nearest ? 1 : 0);
        const mesh* Mesh = Stage.Export();
        ASSERT_EQ(Mesh->BoneBindings.Count, 1);
        EXPECT_STREQ(Mesh->BoneBindings.Items[0].BoneName, Each.Bound);
    }
}

// A mesh bound to no bone has no binding, and says so.
TEST(MeshExportTest, MeshWithoutBonesIsReported)
{
    zvntest::LogCapture Log;
    MeshStage Stage(testtool::UnboundMeshScene());
    const mesh* Mesh = Stage.Export();
    EXPECT_EQ(Mesh->BoneBindings.Count, 0);
    // The vertices are still exported: a missing bone costs the mesh its bindings and not its
    // geometry.
    EXPECT_NE(Mesh->PrimaryVertexData, nullptr);
    EXPECT_TRUE(Logged(Log, ErrorLogMessage, "WARNING: Mesh has no bones"));
}

// Bridge is skinned to B (at (0, 1, 0)) and D (at (5, 1, 0)); its vertices weigh on B, on D,
// and half on each.
TEST(MeshExportTest, OneBonePerVertexStoresOneIndexAndBindsWithWeightOne)
{
    MeshStage Stage(Joined());
    // With a single bone per vertex the weight would be 1 throughout, so the format has no weight
    // member and stores one 32-bit index.
    Stage.Set(BonesPerVertex, 1);
    Stage.Set(PerBoneTriangles, 1);
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    const std::vector<Member> Expected = {{"Position", Real32Member, 3},
                                          {"BoneIndices", UInt32Member, 1},
                                          {"Normal", Real32Member, 3},
                                          {"TextureCoordinates0", Real32Member, 2}};
    EXPECT_EQ(MembersOf(Mesh->PrimaryVertexData->Vertices.Type), Expected);
    ASSERT_EQ(Mesh->BoneBindings.Count, 2);
    // Equal weights keep the earlier bone, so vertex 2 (0, 1, 0) is B's with vertex 0; D has
    // vertex 1 (1, 0, 0) alone, at (-4, -1, 0) in its space.
    const bone_binding& B = Mesh->BoneBindings.Items[0];
    const bone_binding& D = Mesh->BoneBindings.Items[1];
    EXPECT_EQ(Triple(B.OBBMin), (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Triple(B.OBBMax), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Triple(D.OBBMin), (std::array<float, 3>{-4.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Triple(D.OBBMax), (std::array<float, 3>{-4.0f, -1.0f, 0.0f}));
    // The triangle's corners belong to both bones, so it is listed under both. A bone's list holds
    // each triangle that touches it, not only those it owns entirely.
    EXPECT_EQ(ListOf(B.TriangleIndices), std::vector<int32_t>{0});
    EXPECT_EQ(ListOf(D.TriangleIndices), std::vector<int32_t>{0});
}

TEST(MeshExportTest, SkinnedFormatAndWeightingOff)
{
    struct Case
    {
        const char* Name;
        bool Weighting;
        int32_t Bones;
        std::vector<Member> Expected;
    };
    // With weighting on, weights and indices are packed into bytes, four of each. With it off both
    // members disappear, although the limit of four bones is still set.
    const Case Cases[] = {
        {"four bones per vertex",
         true,
         4,
         {{"Position", Real32Member, 3},
          {"BoneWeights", NormalUInt8Member, 4},
          {"BoneIndices", UInt8Member, 4},
          {"Normal", Real32Member, 3},
          {"TextureCoordinates0", Real32Member, 2}}},
        {"weighting off",
         false,
         4,
         {{"Position", Real32Member, 3}, {"Normal", Real32Member, 3}, {"TextureCoordinates0", Real32Member, 2}}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        // This mesh has two bones and at most two weights on a vertex, yet the members are four
        // wide: the width follows the setting and not the data.
        MeshStage Stage(Joined());
        Stage.Set(AllowVertexWeighting, Each.Weighting ? 1 : 0);
        Stage.Set(BonesPerVertex, Each.Bones);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
        EXPECT_EQ(MembersOf(Mesh->PrimaryVertexData->Vertices.Type), Each.Expected);
    }
}

TEST(MeshExportTest, ChannelCountsFollowAllowLimitAndInsert)
{
    // One row holds what the tool offers, what the settings allow and the channels that must
    // result, named in the order of the format.
    struct Case
    {
        const char* Name;
        int32_t ToolColors, ToolCoordinates;
        bool AllowColor, AllowCoordinate;
        int32_t ColorLimit, CoordinateLimit;
        bool InsertColor, InsertCoordinate;
        std::vector<std::string> Channels;
    };
    // The rows follow one rule for each kind of channel. If not allowed, there are none; if
    // dummies are inserted, the count is the limit; otherwise it is the smaller of the tool's
    // count and the limit. So 1 coordinate channel with limit 2 gives 2 with insertion and 1
    // without, and 3 channels with limit 2 are cut to 2.
    const Case Cases[] = {
        {"two coords inserted for one", 0, 1, false, true, 1, 2, true, true,
         {"TextureCoordinates0", "TextureCoordinates1"}},
        {"no insertion", 0, 1, false, true, 1, 2, true, false, {"TextureCoordinates0"}},
        {"cut to the limit", 0, 3, false, true, 1, 2, true, true, {"TextureCoordinates0", "TextureCoordinates1"}},
        {"coords not allowed", 0, 3, false, false, 1, 2, true, true, {}},
        {"colours not allowed", 2, 0, false, false, 2, 1, true, true, {}},
        {"a dummy colour", 0, 0, true, false, 1, 1, true, true, {"DiffuseColor0"}},
        {"colours before coords", 2, 1, true, true, 2, 1, true, true,
         {"DiffuseColor0", "DiffuseColor1", "TextureCoordinates0"}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        testtool::TestMesh Made = TriangleMesh("M", {1});
        Made.ColorChannelCount = Each.ToolColors;
        Made.TextureCoordinateChannelCount = Each.ToolCoordinates;
        MeshStage Stage(TwoBones(Made));
        Stage.Set(AllowColors, Each.AllowColor ? 1 : 0);
        Stage.Set(AllowCoordinates, Each.AllowCoordinate ? 1 : 0);
        Stage.Set(ColorsPerVertex, Each.ColorLimit);
        Stage.Set(CoordinatesPerVertex, Each.CoordinateLimit);
        Stage.Set(InsertDummyColors, Each.InsertColor ? 1 : 0);
        Stage.Set(InsertDummyCoordinates, Each.InsertCoordinate ? 1 : 0);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
        // Position and normal do not depend on the channel settings and come before the channels.
        // The mesh is bound to one bone, so no bone members stand between them.
        std::vector<std::string> Expected = {"Position", "Normal"};
        Expected.insert(Expected.end(), Each.Channels.begin(), Each.Channels.end());
        EXPECT_EQ(NamesOf(Mesh->PrimaryVertexData->Vertices.Type), Expected);
    }
}

// One triangle: the builder gives it vertices 0, 1, 2; clockwise swaps its corners 0 and 2.
TEST(MeshExportTest, WindingAndIndexWidth)
{
    struct Case
    {
        const char* Name;
        bool Clockwise, Truncate;
        std::vector<int32_t> Indices;
        std::vector<int16_t> Indices16;
    };
    // The indices go into one of the two lists and the other stays empty. The winding is applied
    // in both widths alike.
    const Case Cases[] = {
        {"defaults", false, false, {0, 1, 2}, {}},
        {"clockwise", true, false, {2, 1, 0}, {}},
        {"16-bit", false, true, {}, {0, 1, 2}},
        {"clockwise 16-bit", true, true, {}, {2, 1, 0}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        MeshStage Stage(TwoBones(TriangleMesh("M", {1})));
        Stage.Set(ClockwiseTriangles, Each.Clockwise ? 1 : 0);
        Stage.Set(TruncateIndices, Each.Truncate ? 1 : 0);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryTopology, nullptr);
        EXPECT_EQ(ListOf(Mesh->PrimaryTopology->Indices), Each.Indices);
        // ListOf cannot tell a null list from an empty one, so the pointer is checked as well: the
        // unused 32-bit list must not be allocated.
        EXPECT_EQ(Mesh->PrimaryTopology->Indices.Items == nullptr, Each.Indices.empty());
        EXPECT_EQ(ListOf(Mesh->PrimaryTopology->Indices16), Each.Indices16);
        // Topology information is off by default: no maps.
        EXPECT_EQ(Mesh->PrimaryTopology->VertexToVertexMap.Items, nullptr);
        EXPECT_EQ(Mesh->PrimaryTopology->VertexToTriangleMap.Items, nullptr);
        EXPECT_EQ(Mesh->PrimaryTopology->SideToNeighborMap.Items, nullptr);
    }
}

// 16-bit indices name vertices 0 to 65535; a mesh with more keeps 32-bit indices.
TEST(MeshExportTest, TruncationNeedsVertexNumbersThatFitSixteenBits)
{
    struct Case
    {
        int32_t Positions;
        bool Truncated;
    };
    // With 65536 vertices the highest number is 65535, which just fits. One vertex more makes
    // 65536, which does not.
    for (const Case& Each : {Case{65536, true}, Case{65537, false}})
    {
        SCOPED_TRACE(Each.Positions);
        zvntest::LogCapture Log;
        testtool::TestMesh Made = TriangleMesh("Large", {1});
        // The added vertices share one position and most belong to no triangle. The count checked
        // after the export shows that they are neither merged nor dropped.
        Made.Positions.resize(static_cast<size_t>(Each.Positions), {2.0f, 2.0f, 2.0f});
        // The last corner names the highest vertex, so the limit is tested on an index that is
        // really stored.
        Made.Triangles = {Triangle({0, 1, Each.Positions - 1})};
        MeshStage Stage(TwoBones(Made));
        Stage.Set(TruncateIndices, 1);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryTopology, nullptr);
        ASSERT_EQ(Mesh->PrimaryVertexData->Vertices.Count, Each.Positions);
        const tri_topology& Topology = *Mesh->PrimaryTopology;
        if (Each.Truncated)
        {
            EXPECT_EQ(Topology.Indices.Count, 0);
            ASSERT_EQ(Topology.Indices16.Count, 3);
            // The list has signed 16-bit elements, in which 65535 is held as -1. The cast brings
            // back the unsigned number, and readers of this list need to do the same.
            EXPECT_EQ(static_cast<uint16_t>(Topology.Indices16.Items[2]), 65535u);
        }
        else
        {
            EXPECT_EQ(Indices32(Topology), (std::vector<int32_t>{0, 1, 65536}));
            EXPECT_EQ(Topology.Indices16.Items, nullptr);
            // The request is not met silently: the warning names the mesh and its vertex count.
            EXPECT_TRUE(Logged(Log, WarningLogMessage, "Mesh Large has 65537 vertices"));
        }
    }
}

// Every corner weighs 0.6 on bone 3 and 0.4 on bone 1 of a four-bone skin.
TEST(MeshExportTest, PerTriangleBonesInTheOrderFirstMet)
{
    TestScene Scene;
    // A stays at the origin and each of the other bones is moved along an axis of its own, so a
    // mix-up between bones would show in the boxes.
    Scene.Bones = {Bone("A", -1), Bone("B", 0, testtool::Translation(1.0f, 0.0f, 0.0f)),
                   Bone("C", 0, testtool::Translation(0.0f, 1.0f, 0.0f)),
                   Bone("D", 0, testtool::Translation(0.0f, 0.0f, 1.0f))};
    testtool::TestMesh Made = TriangleMesh("Skinned", {0, 1, 2, 3});
    // The heavier bone 3 is listed first, although its number is higher. This separates the order
    // first met from ascending order.
    Made.Weights.assign(3, {{3, 0.6f}, {1, 0.4f}});
    Scene.Meshes = {Made};
    MeshStage Stage(std::move(Scene));
    Stage.Set(IncludeTopology, 1);
    Stage.Set(PerBoneTriangles, 1);
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh->PrimaryTopology, nullptr);
    const tri_topology& Topology = *Mesh->PrimaryTopology;
    // Despite its name, this list holds the bones themselves, run after run. Bones 3 and 1 appear
    // once each, although all three corners name them.
    EXPECT_EQ(ListOf(Topology.TriangleToBoneIndices), (std::vector<int32_t>{3, 1}));
    // These are the starts of the runs, with one closing entry: triangle i uses the bones from
    // entry i up to entry i + 1. The single triangle takes places 0 and 1, so the list is 0, 2.
    EXPECT_EQ(ListOf(Topology.BonesForTriangle), (std::vector<int32_t>{0, 2}));
    ASSERT_EQ(Mesh->BoneBindings.Count, 4);
    // The inverse of the runs above: bindings 1 and 3 list triangle 0, and the untouched bones 0
    // and 2 have empty lists.
    const std::vector<std::vector<int32_t>> Triangles = {{}, {0}, {}, {0}};
    for (size_t Binding = 0; Binding < 4; ++Binding)
    {
        SCOPED_TRACE(Binding);
        EXPECT_EQ(ListOf(Mesh->BoneBindings.Items[Binding].TriangleIndices), Triangles[Binding]);
    }
    // Bones A and C are touched by no vertex: their boxes end at the origin. B (at x = 1)
    // and D (at z = 1) see the corners moved by their own offsets.
    for (size_t Untouched : {size_t(0), size_t(2)})
    {
        EXPECT_EQ(Triple(Mesh->BoneBindings.Items[Untouched].OBBMin), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(Triple(Mesh->BoneBindings.Items[Untouched].OBBMax), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
    // B at x = 1 sees the corners at (-1, 0, 0), (0, 0, 0) and (-1, 1, 0), which span this box.
    EXPECT_EQ(Triple(Mesh->BoneBindings.Items[1].OBBMin), (std::array<float, 3>{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Triple(Mesh->BoneBindings.Items[1].OBBMax), (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    // The z range is -1 to -1 and leaves out the bone's origin. In a skinned mesh the box holds
    // just the vertices that weigh on the bone, unlike the box of a rigid mesh.
    EXPECT_EQ(Triple(Mesh->BoneBindings.Items[3].OBBMin), (std::array<float, 3>{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(Triple(Mesh->BoneBindings.Items[3].OBBMax), (std::array<float, 3>{1.0f, 1.0f, -1.0f}));
    // The topology maps stay with topology information on.
    EXPECT_NE(Topology.VertexToVertexMap.Items, nullptr);
}

TEST(MeshExportTest, TwoSidedTrianglesAreDoubledWhenAsked)
{
    for (const bool Double : {false, true})
    {
        SCOPED_TRACE(Double);
        testtool::TestMesh Made = TriangleMesh("Leaf", {1});
        // The flag is set on the tool's triangle in both runs, so the setting alone decides
        // whether a back side is made.
        Made.Triangles[0].TwoSided = true;
        MeshStage Stage(TwoBones(Made));
        Stage.Set(DoubleTwoSided, Double ? 1 : 0);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryTopology, nullptr);
        const std::vector<int32_t> Indices = Indices32(*Mesh->PrimaryTopology);
        // Three indices for each triangle, so 3 for the front alone and 6 with its back.
        ASSERT_EQ(Indices.size(), Double ? 6u : 3u);
        const vertex_data& Data = *Mesh->PrimaryVertexData;
        // Each triangle by its corners' positions and normals, in whatever order the groups
        // hold them: the front as the tool gave it, the back reversed and facing -z.
        using Corners = std::vector<std::array<float, 3>>;
        const Corners Front = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // The front's corners in reverse order, which turns the winding round so that the triangle
        // faces the other way.
        const Corners Back = {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
        bool SawFront = false;
        bool SawBack = false;
        // Each step takes one triangle. Positions are compared instead of vertex numbers, because
        // the back needs other normals and so cannot use the front's vertices.
        for (size_t First = 0; First < Indices.size(); First += 3)
        {
            Corners Positions;
            for (size_t Corner = 0; Corner < 3; ++Corner)
            {
                Positions.push_back(PositionOf(Data, Indices[First + Corner]));
            }
            // The z of the first corner's normal decides the side: 1 for the front and -1 for the
            // back. The loop below checks that the other corners agree and that x and y are 0.
            const float Facing = NormalOf(Data, Indices[First])[2];
            for (size_t Corner = 0; Corner < 3; ++Corner)
            {
                EXPECT_EQ(NormalOf(Data, Indices[First + Corner]), (std::array<float, 3>{0.0f, 0.0f, Facing}));
            }
            SawFront = SawFront || (Facing == 1.0f && Positions == Front);
            SawBack = SawBack || (Facing == -1.0f && Positions == Back);
        }
        EXPECT_TRUE(SawFront);
        // Also checks the opposite case: without the setting no back side may appear.
        EXPECT_EQ(SawBack, Double);
    }
}

// A corner naming a vertex the mesh does not have, or a material slot it does not have, drops
// its triangle, naming the mesh.
TEST(MeshExportTest, CornerOutsideTheMeshDropsItsTriangle)
{
    zvntest::LogCapture Log;
    testtool::TestMesh Made = TriangleMesh("Torn", {1});
    // Vertex 7 does not exist in a mesh of 3 vertices.
    Made.Triangles.push_back(Triangle({0, 7, 2}));
    // A good triangle between the two damaged ones, which shows that the export goes on after
    // dropping one.
    Made.Triangles.push_back(Triangle({2, 1, 0}, {0.0f, 0.0f, -1.0f}));
    Made.Triangles.push_back(Triangle({1, 2, 0}));
    Made.Triangles.back().MaterialSlot = 1; // the mesh has one slot
    MeshStage Stage(TwoBones(Made));
    // The count belongs to the shared context and may already hold damage from elsewhere, so the
    // test compares the difference.
    const uint32_t DamageBefore = CurrentContext()->DamageCount.load();
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh->PrimaryTopology, nullptr);
    // Of the four triangles two are dropped, and the remaining two have 3 indices each.
    EXPECT_EQ(Mesh->PrimaryTopology->Indices.Count, 6);
    EXPECT_TRUE(Logged(Log, WarningLogMessage, "Mesh Torn: 1 triangles with a corner outside its 3 vertices"));
    EXPECT_TRUE(Logged(Log, WarningLogMessage, "Mesh Torn: 1 triangles with a material slot outside its 1"));
    // Each kind of damage found in the mesh adds one: one for the corner and one for the slot.
    EXPECT_EQ(CurrentContext()->DamageCount.load(), DamageBefore + 2);
}

// A weight on a bone the skin does not have is dropped, naming the mesh; the vertex keeps
// its other weight, on D (at (5, 1, 0)), which holds vertex 1 (1, 0, 0) and the half-weighted
// vertex 2 (0, 1, 0): (-4, -1, 0) and (-5, 0, 0) in its space.
TEST(MeshExportTest, WeightOutsideTheSkinIsDropped)
{
    TestScene Scene = Joined();
    // The skin has two bones, so 5 is out of range. The remaining weight of 0.25 on bone 1, which
    // is D, must still tie the vertex to D even though it was the smaller one.
    Scene.Meshes[0].Weights[1] = {{5, 0.75f}, {1, 0.25f}};
    Scene.Meshes[0].CheckWeightBones = false;
    zvntest::LogCapture Log;
    MeshStage Stage(std::move(Scene));
    const uint32_t DamageBefore = CurrentContext()->DamageCount.load();
    const mesh* Mesh = Stage.Export();
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    EXPECT_TRUE(Logged(Log, WarningLogMessage, "Mesh Bridge"));
    // Only a rise is required, not an exact number.
    EXPECT_GT(CurrentContext()->DamageCount.load(), DamageBefore);
    ASSERT_EQ(Mesh->BoneBindings.Count, 2);
    const bone_binding& D = Mesh->BoneBindings.Items[1];
    // Both vertices are needed to get this box: x = -5 comes from vertex 2 and y = -1 from vertex
    // 1. Had vertex 1 lost its good weight too, the box would shrink to a point.
    EXPECT_EQ(Triple(D.OBBMin), (std::array<float, 3>{-5.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Triple(D.OBBMax), (std::array<float, 3>{-4.0f, 0.0f, 0.0f}));
}

TEST(MeshExportTest, FrameCountRoundsToTheNearestEvenInteger)
{
    struct Case
    {
        float Frames;
        int32_t Targets;
    };
    // Exact halves go to the even neighbour, so 10.5 gives 10 while 11.5 gives 12. Adding a half
    // and cutting off would give 11 for the first.
    for (const Case& Each : {Case{10.4f, 10}, Case{10.5f, 10}, Case{11.5f, 12}, Case{1.0f, 1}})
    {
        SCOPED_TRACE(Each.Frames);
        MeshStage Stage(TwoBones(TriangleMesh("M", {1})));
        Stage.Set(ExtractFrames, 1);
        // The "Frame count" value is used when both switches are on. With extraction alone, the
        // number of snapshots comes from the tool.
        Stage.Set(SetFrameCount, 1);
        Stage.SetReal(FrameCount, Each.Frames);
        // The count comes from the settings and the tool, so it can be asked for before anything
        // is exported. The sizing of the vertex data list relies on this.
        EXPECT_EQ(MeshSnapshotCount(Stage.Tree.Tool, Stage.Record().Node), Each.Targets);
    }
}

// "Frame count" 10.4 makes 10 morph targets, each a copy of the primary's vertices; the tool
// is posed for each snapshot of 10 and the scene returns to rest.
TEST(MeshExportTest, SnapshotsBecomeMorphTargets)
{
    MeshStage Stage(TwoBones(TriangleMesh("M", {1})));
    Stage.Set(ExtractFrames, 1);
    Stage.Set(SetFrameCount, 1);
    Stage.SetReal(FrameCount, 10.4f);
    zvntest::LogCapture Log;
    const mesh* Mesh = Stage.Export();
    ASSERT_EQ(Mesh->MorphTargets.Count, 10);
    ASSERT_NE(Mesh->PrimaryVertexData, nullptr);
    for (int32_t Target = 0; Target < 10; ++Target)
    {
        SCOPED_TRACE(Target);
        const morph_target& Morph = Mesh->MorphTargets.Items[Target];
        // These targets come from frames and not from a named control, so they carry no name.
        EXPECT_EQ(Morph.ScalarName, nullptr);
        ASSERT_NE(Morph.VertexData, nullptr);
        EXPECT_EQ(Morph.VertexData->Vertices.Count, Mesh->PrimaryVertexData->Vertices.Count);
        // Each target has a format definition of its own: the pointers differ while the member
        // names agree.
        EXPECT_NE(Morph.VertexData->Vertices.Type, Mesh->PrimaryVertexData->Vertices.Type);
        EXPECT_EQ(NamesOf(Morph.VertexData->Vertices.Type), NamesOf(Mesh->PrimaryVertexData->Vertices.Type));
    }
    // The tool is asked in order for (0, 10), (1, 10) up to (9, 10), each pair giving the snapshot
    // and the total.
    std::vector<std::pair<int32_t, int32_t>> Poses;
    for (int32_t Snapshot = 0; Snapshot < 10; ++Snapshot)
    {
        Poses.emplace_back(Snapshot, 10);
    }
    EXPECT_EQ(Stage.Record().SnapshotPoses, Poses);
    // The value -1 means that no snapshot is posed, so the scene is back at rest after the export.
    EXPECT_EQ(Stage.Record().PosedSnapshot, -1);
    // The snapshots, then the primary.
    EXPECT_EQ(Stage.Context.FileInfo.VertexDatas.Count, 11);
    EXPECT_EQ(Stage.Context.FileInfo.VertexDatas.Items[10], Mesh->PrimaryVertexData);
    EXPECT_FALSE(Logged(Log, ErrorLogMessage, "morph-target"));
}

// The tool's own snapshots: each moves the mesh and turns its colours; red and blue are
// swapped in every one, as in the primary.
TEST(MeshExportTest, SnapshotsCarryTheToolsPositionsNormalsAndSwappedColours)
{
    testtool::TestMesh Made = TriangleMesh("Wobble", {1});
    Made.ColorChannelCount = 1;
    // Three different values are used so that a swap of the first and third can be seen.
    for (std::array<float, 4>& Color : Made.Triangles[0].Colors)
    {
        Color = {0.1f, 0.2f, 0.3f, 1.0f};
    }
    testtool::TestSnapshot Moved;
    Moved.Positions = {{0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 1.0f, 2.0f}};
    // The triangles are copied first and then given new normals and colours. Their corners stay
    // the same, so the snapshot still counts as triangulated like the first.
    Moved.Triangles = Made.Triangles;
    for (size_t Corner = 0; Corner < 3; ++Corner)
    {
        Moved.Triangles[0].Normals[Corner] = {0.0f, 1.0f, 0.0f};
        Moved.Triangles[0].Colors[Corner] = {0.4f, 0.5f, 0.6f, 1.0f};
    }
    // The first snapshot has no geometry of its own and therefore shows the rest shape; the second
    // shows the moved one.
    Made.Snapshots = {testtool::TestSnapshot{}, Moved};
    MeshStage Stage(TwoBones(Made));
    // Without this the format has no colour member and there would be nothing to compare.
    Stage.Set(AllowColors, 1);
    Stage.Set(SwapRedBlue, 1);
    // No frame count is set, so the tool's own number of snapshots is used, which is 2 here.
    Stage.Set(ExtractFrames, 1);
    const mesh* Mesh = Stage.Export();
    ASSERT_EQ(Mesh->MorphTargets.Count, 2);
    const vertex_data& Primary = *Mesh->PrimaryVertexData;
    ASSERT_NE(Mesh->MorphTargets.Items[1].VertexData, nullptr);
    const vertex_data& Second = *Mesh->MorphTargets.Items[1].VertexData;
    for (int32_t Vertex = 0; Vertex < 3; ++Vertex)
    {
        SCOPED_TRACE(Vertex);
        // The stored 0.1, 0.2, 0.3 is read back as 0.3, 0.2, 0.1. The snapshot must show the same
        // swap, or its colours would jump against the primary's.
        EXPECT_EQ(ColorOf(Primary, Vertex), (std::array<float, 3>{0.3f, 0.2f, 0.1f}));
        EXPECT_EQ(ColorOf(Second, Vertex), (std::array<float, 3>{0.6f, 0.5f, 0.4f}));
        EXPECT_EQ(NormalOf(Second, Vertex), (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
        const std::array<float, 3> Rest = PositionOf(Primary, Vertex);
        // The snapshot lies 2 units higher in z, while x and y stay as in the primary.
        EXPECT_EQ(PositionOf(Second, Vertex), (std::array<float, 3>{Rest[0], Rest[1], 2.0f}));
        // The first snapshot shows the rest geometry: a copy of the primary.
        EXPECT_EQ(PositionOf(*Mesh->MorphTargets.Items[0].VertexData, Vertex), Rest);
    }
}

TEST(MeshExportTest, DifferentlyTriangulatedSnapshotsAreReported)
{
    struct Case
    {
        const char* Name;
        std::vector<testtool::TestTriangle> Later;
        bool Reported;
    };
    // The first snapshot always has the triangle 0, 1, 2. An equal number of triangles is not
    // enough, as the second row shows: its corners come in another order and it is reported.
    const Case Cases[] = {
        {"same triangles", {Triangle({0, 1, 2})}, false},
        {"other corners", {Triangle({0, 2, 1})}, true},
        {"more triangles", {Triangle({0, 1, 2}), Triangle({2, 1, 0})}, true},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        testtool::TestMesh Made = TriangleMesh("Morph", {1});
        testtool::TestSnapshot Later;
        Later.Triangles = Each.Later;
        Made.Snapshots = {testtool::TestSnapshot{}, Later};
        MeshStage Stage(TwoBones(Made));
        Stage.Set(ExtractFrames, 1);
        zvntest::LogCapture Log;
        const mesh* Mesh = Stage.Export();
        // The mismatch is reported but does not stop the export, so both targets are still made.
        EXPECT_EQ(Mesh->MorphTargets.Count, 2);
        EXPECT_EQ(Logged(Log, ErrorLogMessage,
                         "ERROR: Different frames of a morph-target animation have differently triangulated meshes."),
                  Each.Reported);
    }
}

// Annotation sets of one int32 per item: triangle 0 and vertex 1 have none.
TEST(MeshExportTest, AnnotationSetsPlainAndIndexed)
{
    // Both layouts are made from the same data, so they can be set side by side: plain has one
    // value for each item, indexed has just the values present together with their item numbers.
    for (const bool Indexed : {false, true})
    {
        SCOPED_TRACE(Indexed);
        testtool::TestMesh Made = TriangleMesh("Notes", {1});
        Made.Triangles.push_back(Triangle({2, 1, 0}, {0.0f, 0.0f, -1.0f}));
        // Triangle 0 has no value and triangle 1 has 7.
        Made.TriangleAnnotationSets = {{"Hardness", nullptr, {std::nullopt, 7}}};
        Made.VertexAnnotationSets = {{"Heat", nullptr, {4, std::nullopt, 6}}};
        MeshStage Stage(TwoBones(Made));
        Stage.Set(IncludeTriangleAnnotation, 1);
        Stage.Set(IncludeVertexAnnotation, 1);
        Stage.Set(IndexedTriangleAnnotation, Indexed ? 1 : 0);
        Stage.Set(IndexedVertexAnnotation, Indexed ? 1 : 0);
        const mesh* Mesh = Stage.Export();
        ASSERT_NE(Mesh->PrimaryTopology, nullptr);

        ASSERT_EQ(Mesh->PrimaryTopology->TriAnnotationSets.Count, 1);
        const tri_annotation_set& Triangles = Mesh->PrimaryTopology->TriAnnotationSets.Items[0];
        EXPECT_STREQ(Triangles.Name, "Hardness");
        // The element type is checked before the untyped values are read as 32-bit integers.
        EXPECT_EQ(Triangles.TriAnnotations.Type, Int32ElementType);
        const int32_t* TriangleValues = static_cast<const int32_t*>(Triangles.TriAnnotations.Items);
        // In the plain layout the value's place is the triangle's number, so a missing one must be
        // filled with 0: 0, 7. The indexed layout stores 7 alone and triangle number 1 beside it.
        const std::vector<int32_t> ExpectedTriangles = Indexed ? std::vector<int32_t>{7} : std::vector<int32_t>{0, 7};
        ASSERT_EQ(Triangles.TriAnnotations.Count, static_cast<int32_t>(ExpectedTriangles.size()));
        EXPECT_EQ(std::vector<int32_t>(TriangleValues, TriangleValues + Triangles.TriAnnotations.Count),
                  ExpectedTriangles);
        EXPECT_EQ(ListOf(Triangles.TriAnnotationIndices), Indexed ? std::vector<int32_t>{1} : std::vector<int32_t>{});

        ASSERT_EQ(Mesh->PrimaryVertexData->VertexAnnotationSets.Count, 1);
        const vertex_annotation_set& Vertices = Mesh->PrimaryVertexData->VertexAnnotationSets.Items[0];
        EXPECT_STREQ(Vertices.Name, "Heat");
        const int32_t* VertexValues = static_cast<const int32_t*>(Vertices.VertexAnnotations.Items);
        // Vertex 1 has no value, so plain gives 4, 0, 6 and indexed gives 4, 6 with the vertex
        // numbers 0 and 2.
        const std::vector<int32_t> ExpectedVertices = Indexed ? std::vector<int32_t>{4, 6}
                                                              : std::vector<int32_t>{4, 0, 6};
        ASSERT_EQ(Vertices.VertexAnnotations.Count, static_cast<int32_t>(ExpectedVertices.size()));
        EXPECT_EQ(std::vector<int32_t>(VertexValues, VertexValues + Vertices.VertexAnnotations.Count),
                  ExpectedVertices);
        const std::vector<int32_t> ExpectedIndices = Indexed ? std::vector<int32_t>{0, 2} : std::vector<int32_t>{};
        EXPECT_EQ(ListOf(Vertices.VertexAnnotationIndices), ExpectedIndices);
        // Both sets were handed back to the tool.
        EXPECT_EQ(Stage.Record().ReleasedAnnotationSets, 2);
    }
}

// The file's vertex data list holds every mesh's primary and its snapshots: far more than 256
// for a mesh of many frames.
TEST(MeshExportTest, VertexDataCapacityCountsEverySnapshot)
{
    TestScene Scene = TwoBones(TriangleMesh("Many", {1}));
    Scene.Meshes.push_back(TriangleMesh("Still", {1}));
    testtool::TestMesh Own = TriangleMesh("Own", {1});
    // Three snapshots supplied by the tool, as opposed to the count that the settings give "Many".
    Own.Snapshots.resize(3);
    Scene.Meshes.push_back(Own);
    MeshStage Stage(std::move(Scene));
    // Extraction is still off, so each of the three meshes needs its primary only, even the one
    // with snapshots of its own.
    EXPECT_EQ(VertexDataCapacityOf(Stage.Tree.Tool, Stage.Tree.Graph), 3);
    Stage.Set(ExtractFrames, 1, 0);
    Stage.Set(SetFrameCount, 1, 0);
    Stage.SetReal(FrameCount, 300.0f, 0);
    Stage.Set(ExtractFrames, 1, 2); // the tool's own three
    // "Many" needs 300 snapshots and its primary, "Still" its primary, and "Own" 3 snapshots and
    // its primary: 306 in all.
    EXPECT_EQ(VertexDataCapacityOf(Stage.Tree.Tool, Stage.Tree.Graph), 301 + 1 + 4);
    const mesh* Mesh = Stage.Export(0);
    ASSERT_EQ(Mesh->MorphTargets.Count, 300);
    EXPECT_NE(Mesh->MorphTargets.Items[299].VertexData, nullptr);
    // Only the first mesh is exported here, so it fills its own 301 of the 306 places.
    EXPECT_EQ(Stage.Context.FileInfo.VertexDatas.Count, 301);
}

// The materials stage: every included material's record first, so a map may name a material
// later in the walk; maps to materials left out, or without a usage, are left out; a
// material without its data keeps its texture but no maps.
TEST(MaterialExportTest, MapsMayNameAnyIncludedMaterial)
{
    TestScene Scene;
    testtool::TestMaterial Base;
    Base.Name = "Base";
    testtool::TestMaterial Hidden;
    Hidden.Name = "Hidden";
    testtool::TestMaterial Layered;
    Layered.Name = "Layered";
    Layered.Texture = 0;
    // Walked latest added first: Layered, Hidden, Base; Layered's maps name the two after it.
    Layered.Maps = {{"Diffuse Color", 0}, {"Bump", 1}, {"", 0}, {"Nothing", -1}};
    testtool::TestTexture Skin;
    Skin.Name = "Skin";
    Scene.Textures = {Skin};
    Scene.Materials = {Base, Hidden, Layered};
    MeshStage Stage(std::move(Scene));
    std::vector<testtool::TestMaterial>& Materials = Stage.Tree.Scene.Materials;
    SetSettingInteger(Materials[1].Node->Settings, 75, 0); // "Include reference in export"
    // An empty record is enough, as the test compares its address and never reads its contents.
    texture Exported = {};
    Stage.Tree.Scene.Textures[0].Node->Texture = &Exported; // as the texture stage leaves it
    ParseContext& Context = Stage.Context;
    // This pass has to finish before the next one starts. "Layered" is walked first, and its map
    // to "Base" can be resolved only once "Base" has a record.
    for (MaterialNode* Node = Stage.Tree.Graph->FirstMaterial; Node != nullptr; Node = Node->Next)
    {
        if (IsIncluded(Node->Settings))
        {
            CreateMaterialRecord(Context, Node);
        }
    }
    ASSERT_EQ(Context.FileInfo.Materials.Count, 2);
    // ExportMaterial moves this on by one for each material. Both passes must leave out the same
    // materials in the same order, or the index would no longer match the record's place in the
    // file's list.
    int32_t Index = 0;
    for (MaterialNode* Node = Stage.Tree.Graph->FirstMaterial; Node != nullptr; Node = Node->Next)
    {
        if (IsIncluded(Node->Settings))
        {
            ExportMaterial(Context, Node, Index);
        }
    }
    EXPECT_EQ(Index, 2);
    // A material that is left out never gets a record, which is how a map to it comes to be
    // dropped.
    EXPECT_EQ(Materials[1].Node->Material, nullptr);
    const material* Top = Materials[2].Node->Material;
    ASSERT_NE(Top, nullptr);
    EXPECT_EQ(Context.FileInfo.Materials.Items[0], Top);
    EXPECT_STREQ(Top->Name, "Layered");
    EXPECT_EQ(Top->Texture, &Exported);
    // Of the four maps only the one to "Base" remains. The others name a material left out, have
    // no usage, or name no material.
    ASSERT_EQ(Top->Maps.Count, 1);
    EXPECT_STREQ(Top->Maps.Items[0].Usage, "Diffuse Color");
    EXPECT_EQ(Top->Maps.Items[0].Map, Materials[0].Node->Material);
    EXPECT_EQ(Materials[0].Node->Material->Maps.Count, 0);
}

TEST(MaterialExportTest, MaterialWithoutDataKeepsItsTextureButNoMaps)
{
    TestScene Scene = testtool::ChainScene(); // material "Skin" with texture "skin.png"
    // The copy gives the map below an included target, so the map would be kept if the data were
    // included. Its absence must then come from the setting.
    Scene.Materials.push_back(Scene.Materials[0]);
    Scene.Materials[0].Maps = {{"Diffuse Color", 1}};
    MeshStage Stage(std::move(Scene));
    testtool::TestMaterial& Record = Stage.Tree.Scene.Materials[0];
    SetSettingInteger(Record.Node->Settings, IncludeData, 0);
    texture Exported = {};
    Stage.Tree.Scene.Textures[0].Node->Texture = &Exported;
    // No check for inclusion is needed, as both materials are included.
    for (MaterialNode* Node = Stage.Tree.Graph->FirstMaterial; Node != nullptr; Node = Node->Next)
    {
        CreateMaterialRecord(Stage.Context, Node);
    }
    int32_t Index = 0;
    for (MaterialNode* Node = Stage.Tree.Graph->FirstMaterial; Node != nullptr; Node = Node->Next)
    {
        ExportMaterial(Stage.Context, Node, Index);
    }
    ASSERT_NE(Record.Node->Material, nullptr);
    EXPECT_EQ(Record.Node->Material->Texture, &Exported);
    // The map list is left empty although both its target and its usage are present.
    EXPECT_EQ(Record.Node->Material->Maps.Count, 0);
}

// The mesh binds the material records the material stage made.
TEST(MeshExportTest, MaterialBindingsNameTheExportedMaterials)
{
    TestScene Scene = testtool::ChainScene(); // mesh "M" with slot 0 -> material "Skin"
    Scene.Meshes[0].Materials = {0, 5};       // slot 1 names no material
    MeshStage Stage(std::move(Scene));
    MaterialNode* Skin = Stage.Tree.Scene.Materials[0].Node;
    // Has to come before the mesh export: the binding takes over the record's pointer from the
    // graph node, and without a record there would be none to take.
    CreateMaterialRecord(Stage.Context, Skin);
    const mesh* Mesh = Stage.Export();
    ASSERT_EQ(Mesh->MaterialBindings.Count, 2);
    EXPECT_EQ(Mesh->MaterialBindings.Items[0].Material, Skin->Material);
    // The slot without a material keeps its place with a null pointer. Slot numbers stored in
    // triangles then still match positions in this list.
    EXPECT_EQ(Mesh->MaterialBindings.Items[1].Material, nullptr);
}

// The two stages as ParseScene runs them: both material passes (a map to a material later
// in the walk is kept), then every included mesh with its group.
TEST(MeshStagesTest, ParseSceneExportsMaterialsThenMeshes)
{
    TestScene Scene = TwoBones(TriangleMesh("M", {1}));
    Scene.Meshes.push_back(TriangleMesh("Left out", {1}));
    testtool::TestMaterial Base;
    Base.Name = "Base";
    testtool::TestMaterial Layered;
    Layered.Name = "Layered";
    Layered.Maps = {{"Diffuse Color", 0}}; // Base is walked after Layered
    Scene.Materials = {Base, Layered};
    // Index 1 is "Layered", the material whose own map names "Base".
    Scene.Meshes[0].Materials = {1};
    const ToolInterface Tool = testtool::Interface(Scene);
    // Creating the parser builds the graph and the settings tree, so the Node links used below are
    // valid only from here on. The scene must outlive the parser, since the tool interface refers
    // to it.
    SceneParser* Parser = CreateSceneParser(Tool);
    ASSERT_NE(Parser, nullptr);
    // Must stand between creating the parser and parsing: earlier there is no settings node, and
    // later the mesh would already be exported.
    SetSettingInteger(Scene.Meshes[1].Node->Settings, 75, 0); // "Include reference in export"
    FileBuilder* Builder = BeginFile(8, 0x80000011, testing::TempDir().c_str(), "MeshStagesTest");
    ASSERT_NE(Builder, nullptr);

    EXPECT_TRUE(ParseScene(Parser, Builder, nullptr));

    const material* Top = Scene.Materials[1].Node->Material;
    ASSERT_NE(Top, nullptr);
    ASSERT_EQ(Top->Maps.Count, 1);
    // Shows that the material passes were run one after the other over the whole list, because the
    // target of this map is walked after the material that holds it.
    EXPECT_EQ(Top->Maps.Items[0].Map, Scene.Materials[0].Node->Material);
    const mesh* Mesh = Scene.Meshes[0].Node->Mesh;
    ASSERT_NE(Mesh, nullptr);
    EXPECT_NE(Mesh->PrimaryVertexData, nullptr);
    ASSERT_EQ(Mesh->MaterialBindings.Count, 1);
    // The binding holds the very record made by the material stage, so the materials were ready
    // before the mesh was exported.
    EXPECT_EQ(Mesh->MaterialBindings.Items[0].Material, Top);
    // The mesh whose reference is off is passed over entirely and gets no record, unlike a mesh
    // that only lacks its data.
    EXPECT_EQ(Scene.Meshes[1].Node->Mesh, nullptr);
    // The test looks at the records in memory and needs no finished file, so the builder is
    // abandoned. Both releases come last, after everything has been read.
    AbortFile(Builder);
    FreeSceneParser(Parser);
}

} // namespace
