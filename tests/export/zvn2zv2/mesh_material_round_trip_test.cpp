// Legacy meshes and materials converted and read back by our reader: every source triangle
// is found with its corner positions, normals, texture coordinates and colours, in the
// winding the settings ask for; bone weights are the heaviest legacy weights in bytes that
// sum to 255; bone binding boxes are the tight boxes, in each bone's space, of the corners
// that bone influences; vertex and index arrays lie in the rigid or deformable sections; the
// materials come in their pairs with their texture and map. A scene without an axis system
// converts without a NaN anywhere in the file.

#include "export/zarvel_export_operations.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_ui.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"
#include "support/test_files.h"
#include "support/zvn_scene_writer.h"
#include "ui/zarvel_requester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace zvntest;

constexpr double Pi = 3.14159265358979323846;

std::array<float, 4> About(int Axis, double Degrees)
{
    std::array<float, 4> Q = {0, 0, 0, static_cast<float>(std::cos(Degrees * Pi / 360))};
    Q[size_t(Axis)] = static_cast<float>(std::sin(Degrees * Pi / 360));
    return Q;
}

// Four bones in a chain, turned and moved so that bone space is not world space. Tip drives
// no vertex.
const std::vector<SceneBone> ChainBones = {
    {.Name = "Root", .Parent = 0, .Position = {0, 1, 0}, .Orientation = About(1, 90)},
    {.Name = "Arm", .Parent = 0, .Position = {1, 0, 0}, .Orientation = About(2, 30)},
    {.Name = "Hand", .Parent = 1, .Position = {0.5f, 0, 0.25f}, .Orientation = About(0, -45)},
    {.Name = "Tip", .Parent = 2, .Position = {0.25f, 0, 0}},
};

using UV = std::array<float, 2>;

// What one corner of a source triangle carries, as the tool gives it to the exporter.
struct SourceCorner
{
    uint32_t Position;
    Vector3 Normal;
    UV Coordinates;
    Vector3 Color;
};

struct SourceTriangle
{
    uint32_t Material; // legacy material, from 1
    std::array<SourceCorner, 3> Corners;
};

struct SourceMesh
{
    std::vector<Vector3> Positions;
    std::vector<std::vector<SceneVertexWeight>> Weights; // empty: the mesh is bound to one bone
    std::vector<uint32_t> MeshBones;                     // indices into ChainBones
    std::vector<SourceTriangle> Triangles;
};

const Vector3 Up = {0, 0, 1};
const Vector3 Slope = {0, 0.6f, 0.8f};
const Vector3 Side = {0.6f, 0, 0.8f};
const Vector3 Left = {-1, 0, 0};
const Vector3 Black = {0, 0, 0};
const UV Origin = {0, 0};

// Material 1 has a texture, and the corners of its triangles take their texture coordinates
// and colours from the mesh's fields; material 2 has none, so its corners get zeros. The
// shared positions 1 and 2 meet with equal values in triangles 0 and 1 except the colour at
// position 2, so that position is split; triangle 2 meets them with other normals.
SourceMesh SkinnedMesh()
{
    SourceMesh Mesh;
    Mesh.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5f, 0.5f, 1}};
    Mesh.Weights = {
        {{0, 1.0f}},
        {{0, 0.25f}, {1, 0.75f}},
        {{1, 0.2f}, {2, 0.5f}, {0, 0.3f}},
        {{2, 1.0f}},
        {{0, 0.5f}, {2, 0.5f}}, // a tie: the earlier bone comes first
    };
    Mesh.MeshBones = {0, 1, 2, 3};
    Mesh.Triangles = {
        {1,
         {{{0, Up, {0, 0}, {1, 0, 0}}, {1, Up, {1, 0}, {0, 1, 0}}, {2, Up, {0, 1}, {0, 0, 1}}}}},
        {1,
         {{{1, Up, {1, 0}, {0, 1, 0}}, {3, Up, {1, 1}, {0.5f, 0.25f, 0.125f}}, {2, Up, {0, 1}, {1, 1, 0}}}}},
        {2, {{{2, Slope, Origin, Black}, {3, Slope, Origin, Black}, {4, Side, Origin, Black}}}},
    };
    return Mesh;
}

// Bound to Arm alone: a rigid mesh.
SourceMesh RigidMesh()
{
    SourceMesh Mesh;
    Mesh.Positions = {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {2, 0, -1}};
    Mesh.MeshBones = {1};
    Mesh.Triangles = {
        {2, {{{0, Up, Origin, Black}, {1, Up, Origin, Black}, {2, Up, Origin, Black}}}},
        {2, {{{0, Left, Origin, Black}, {2, Left, Origin, Black}, {3, Left, Origin, Black}}}},
    };
    return Mesh;
}

// The legacy mesh and its render passes, one per material in the order first used. The
// textured passes assign field 0 (coordinates) and field 1 (colours), one element per corner.
void AddMesh(LegacySceneWriter& Writer, const SourceMesh& Source, uint32_t FormMesh, uint32_t Textured,
             uint32_t Plain, std::vector<uint32_t>* Meshes, std::vector<SceneRenderPass>* Passes)
{
    SceneMesh Mesh;
    SceneVertexSet Set;
    Set.Positions = Source.Positions;
    SceneMeshField Coordinates = {.Dimension = 2}, Colors = {.Dimension = 3};
    std::map<uint32_t, SceneRenderPass> ByMaterial;
    for (const SourceTriangle& Triangle : Source.Triangles)
    {
        SceneTriangle Legacy;
        SceneRenderPass& Pass = ByMaterial[Triangle.Material];
        Pass.FormMesh = FormMesh;
        Pass.Material = Triangle.Material == 1 ? Textured : Plain;
        SceneRenderPassTriangle Drawn = {.MeshTriangle = uint32_t(Mesh.Triangles.size())};
        for (size_t Corner = 0; Corner < 3; ++Corner)
        {
            const SourceCorner& From = Triangle.Corners[Corner];
            Legacy.Positions[Corner] = From.Position;
            Legacy.Normals[Corner] = uint32_t(Set.Normals.size());
            Set.Normals.push_back(From.Normal);
            Drawn.FieldIndices.push_back(uint32_t(Coordinates.Values.size() / 2));
            Drawn.FieldIndices.push_back(uint32_t(Colors.Values.size() / 3));
            Coordinates.Values.insert(Coordinates.Values.end(), From.Coordinates.begin(), From.Coordinates.end());
            Colors.Values.insert(Colors.Values.end(), From.Color.begin(), From.Color.end());
        }
        if (Triangle.Material == 1)
        {
            Pass.Fields = {SceneAssignedField{0}, SceneAssignedField{1}};
        }
        else
        {
            Drawn.FieldIndices.clear();
        }
        Pass.Triangles.push_back(Drawn);
        Mesh.Triangles.push_back(Legacy);
    }
    Set.Fields = {Coordinates, Colors};
    Mesh.VertexSets = {Set};
    if (!Source.Weights.empty())
    {
        Mesh.Weights = Source.Weights;
    }
    Meshes->push_back(Writer.AddMesh(Mesh));
    for (auto& [Material, Pass] : ByMaterial)
    {
        Passes->push_back(Pass);
    }
}

Bytes MakeScene(bool WithAxisSystem)
{
    LegacySceneWriter Writer;
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(ChainBones);
    const uint32_t Skeleton = Writer.AddSkeleton(ChainBones);
    Bytes Pixels;
    for (int Pixel = 0; Pixel < 4; ++Pixel)
    {
        Pixels.insert(Pixels.end(), {uint8_t(60 * Pixel), 100, 200, 255});
    }
    const uint32_t Texture = Writer.AddTexture(
        {.Name = "Skin", .FileName = "skin.tga", .Images = {{.Width = 2, .Height = 2, .Format = 1, .Payload = Pixels}}});
    // Render-pass fields: 0 the coordinates, 1 the colours.
    const uint32_t Textured = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 1, .Texture = Texture, .TextureCoordinateField = 0}});
    const uint32_t Plain = Writer.AddMaterial({});
    std::vector<uint32_t> Meshes;
    std::vector<SceneRenderPass> Passes;
    AddMesh(Writer, SkinnedMesh(), 0, Textured, Plain, &Meshes, &Passes);
    AddMesh(Writer, RigidMesh(), 1, Textured, Plain, &Meshes, &Passes);
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = Meshes[0], .MeshBones = SkinnedMesh().MeshBones},
                                                     {.Mesh = Meshes[1], .MeshBones = RigidMesh().MeshBones}}});
    Writer.AddModel(Form, Passes);
    if (WithAxisSystem)
    {
        Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    }
    return Writer.Write();
}

// The settings a case changes: on every mesh node, and on the file node.
struct MeshSettings
{
    bool Colors = false;
    bool SwapRedBlue = false;
    bool Clockwise = false;
    bool Indices16 = false;
    int32_t BonesPerVertex = 4;
    bool VariantTypes = true; // the file node's setting of the same identifier as SwapRedBlue
};

void ApplyToMeshNode(zarvel::SettingsNode* Node, const MeshSettings& Settings)
{
    zarvel::SetSettingInteger(Node, 84, Settings.Colors ? 1 : 0);      // "Allow vertex colors"
    zarvel::SetSettingInteger(Node, 96, Settings.SwapRedBlue ? 1 : 0); // "Swap R and B channels"
    zarvel::SetSettingInteger(Node, 143, Settings.Clockwise ? 1 : 0);  // "Use clockwise triangles"
    zarvel::SetSettingInteger(Node, 76, Settings.Indices16 ? 1 : 0);   // "Truncate vertex indices to 16-bit"
    zarvel::RequesterItem* Bones = zarvel::FindSettingItem(Node, 8);   // "Bones per vertex", a plain slider
    if (Bones != nullptr && Bones->Kind == zarvel::SliderItem)
    {
        Bones->Value.Slider.Position = Settings.BonesPerVertex;
    }
}

// The mesh node and every node below it (each mesh has its own copy of the settings).
void ApplyToSubtree(zarvel::SettingsNode* Node, const MeshSettings& Settings)
{
    ApplyToMeshNode(Node, Settings);
    for (zarvel::SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        ApplyToSubtree(Child, Settings);
    }
}

bool ApplyMeshSettings(zarvel::SettingsNode* Root, void* UserData)
{
    const MeshSettings& Settings = *static_cast<const MeshSettings*>(UserData);
    zarvel::SettingsNode* Meshes = zarvel::FindSettingsChild(Root, zarvel::MeshSettingsIdentifier);
    if (Meshes == nullptr)
    {
        return false;
    }
    ApplyToSubtree(Meshes, Settings);
    zarvel::SetSettingInteger(zarvel::FindSettingsChild(Root, zarvel::FileSettingsIdentifier), 96,
                              Settings.VariantTypes ? 1 : 0); // "Include variant types"
    return true;
}

struct Converted
{
    zarvel::ZV2File File;
    zarvel::ZV2Records Records;
};

Converted Convert(const TempDirectory& Scratch, const Bytes& Scene, const MeshSettings& Settings)
{
    const std::string Source = Scratch.Path("meshes.zvn");
    const std::string Destination = Scratch.Path("meshes.zv2");
    WriteFileBytes(Source, Scene);
    const zarvel::ExportSettingsHook Hook = {ApplyMeshSettings, const_cast<MeshSettings*>(&Settings)};
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Source.c_str();
    Request.DestFileName = Destination.c_str();
    Request.Out = nullptr;
    Request.Hook = &Hook;
    Converted Out;
    EXPECT_EQ(zvn2zv2::ConvertZVNFile(Request), zvn2zv2::ConversionResult::Written);
    const Bytes Data = ReadFileBytes(Destination);
    std::string Error;
    EXPECT_TRUE(zarvel::ReadZV2File(Data.data(), Data.size(), &Out.File, &Error)) << Error;
    EXPECT_TRUE(zarvel::ReadZV2Records(Out.File, &Out.Records, &Error)) << Error;
    return Out;
}

std::vector<float> Component(const zarvel::ZV2VertexData& Data, uint32_t Vertex, const char* Name)
{
    std::vector<float> Values;
    EXPECT_TRUE(zarvel::ReadVertexComponent(Data, Vertex, Name, &Values)) << Name << " of vertex " << Vertex;
    return Values;
}

bool Near(const std::vector<float>& Is, const std::vector<float>& Should, double Tolerance = 1e-5)
{
    if (Is.size() != Should.size())
    {
        return false;
    }
    for (size_t Index = 0; Index < Is.size(); ++Index)
    {
        if (!(std::fabs(double(Is[Index]) - double(Should[Index])) <= Tolerance))
        {
            return false;
        }
    }
    return true;
}

// The corners of every output triangle, in stored order.
std::vector<std::array<uint32_t, 3>> OutputTriangles(const zarvel::ZV2Topology& Topology)
{
    std::vector<std::array<uint32_t, 3>> Triangles;
    const size_t Count = Topology.Indices.empty() ? Topology.Indices16.size() : Topology.Indices.size();
    for (size_t At = 0; At + 2 < Count; At += 3)
    {
        std::array<uint32_t, 3> Triangle;
        for (size_t Corner = 0; Corner < 3; ++Corner)
        {
            Triangle[Corner] = Topology.Indices.empty() ? uint32_t(uint16_t(Topology.Indices16[At + Corner]))
                                                        : uint32_t(Topology.Indices[At + Corner]);
        }
        Triangles.push_back(Triangle);
    }
    return Triangles;
}

// The members of a vertex format, as "Name[width]" in order.
std::vector<std::string> FormatNames(const zarvel::ZV2VertexData& Data)
{
    std::vector<std::string> Names;
    for (const zarvel::ZV2VertexMember& Member : Data.Format)
    {
        Names.push_back(Member.Name + "[" + std::to_string(Member.Width) + "]");
    }
    return Names;
}

// The heaviest legacy weights of a position as the file should store them: the weights summed
// per bone, scanned in bone order into at most Slots places where only a strictly greater
// weight displaces one (so of equal weights the earlier bone stays), scaled to sum 1, in units
// of 1/255.
std::map<uint32_t, double> ExpectedWeights(const std::vector<SceneVertexWeight>& Legacy, int32_t Slots)
{
    std::map<uint32_t, float> PerBone;
    for (const SceneVertexWeight& Weight : Legacy)
    {
        PerBone[Weight.Bone] += Weight.Weight;
    }
    std::vector<SceneVertexWeight> Top;
    for (const auto& [Bone, Value] : PerBone)
    {
        const SceneVertexWeight Weight = {Bone, Value};
        auto At = std::find_if(Top.begin(), Top.end(), [&](const SceneVertexWeight& Kept) {
            return Weight.Weight > Kept.Weight;
        });
        Top.insert(At, Weight);
        if (Top.size() > size_t(Slots))
        {
            Top.pop_back();
        }
    }
    double Sum = 0;
    for (const SceneVertexWeight& Weight : Top)
    {
        Sum += Weight.Weight;
    }
    std::map<uint32_t, double> Out;
    for (const SceneVertexWeight& Weight : Top)
    {
        Out[Weight.Bone] += 255.0 * Weight.Weight / Sum;
    }
    return Out;
}

// x -> M x with the file's inverse world matrix (four columns of four values).
Vector3 ToBoneSpace(const float (&Matrix)[16], const std::vector<float>& Point)
{
    Vector3 Out;
    for (int Row = 0; Row < 3; ++Row)
    {
        double Sum = Matrix[12 + Row];
        for (int Column = 0; Column < 3; ++Column)
        {
            Sum += double(Matrix[4 * Column + Row]) * Point[size_t(Column)];
        }
        Out[size_t(Row)] = float(Sum);
    }
    return Out;
}

// The source corner that output corner Corner of a triangle stands for, when the output
// starts at source corner Rotation: counter-clockwise keeps the source's order, clockwise
// walks it backwards.
size_t CornerOf(const MeshSettings& Settings, size_t Rotation, size_t Corner)
{
    return Settings.Clockwise ? (3 + Rotation - Corner) % 3 : (Rotation + Corner) % 3;
}

class MeshMaterialRoundTrip : public ::testing::Test
{
  protected:
    TempDirectory Scratch;

    // Finds every source triangle among the output triangles, corner by corner in the winding
    // asked for (a rotation of the source's corners, reversed for clockwise), and checks the
    // corners' stored attributes, the material of the triangle's group, the weights and the
    // boxes of the bone bindings.
    void CheckMesh(const Converted& Out, const zarvel::ZV2Mesh& Mesh, const SourceMesh& Source,
                   const MeshSettings& Settings, const std::vector<int32_t>& MaterialOfLegacy)
    {
        const bool Skinned = !Source.Weights.empty();
        ASSERT_TRUE(Mesh.PrimaryVertexData.has_value());
        ASSERT_TRUE(Mesh.PrimaryTopology.has_value());
        const zarvel::ZV2VertexData& Data = *Mesh.PrimaryVertexData;
        const zarvel::ZV2Topology& Topology = *Mesh.PrimaryTopology;

        // The documented sections: rigid 1 and 2, deformable 3 and 4.
        ASSERT_TRUE(Data.Vertices.has_value());
        EXPECT_EQ(Data.Vertices->SectionIndex, Skinned ? 3u : 1u);
        const std::optional<zarvel::FileReference>& IndexArray =
            Settings.Indices16 ? Topology.Indices16At : Topology.IndicesAt;
        ASSERT_TRUE(IndexArray.has_value());
        EXPECT_EQ(IndexArray->SectionIndex, Skinned ? 4u : 2u);
        EXPECT_EQ(Settings.Indices16 ? Topology.Indices.size() : Topology.Indices16.size(), 0u);

        // A format of 4-byte members only is lost with the variant types.
        const bool Mixed = Skinned && Settings.BonesPerVertex >= 2;
        if (!Settings.VariantTypes && !Mixed)
        {
            EXPECT_FALSE(Data.FormatKnown);
            return;
        }
        std::vector<std::string> Format = {"Position[3]"};
        if (Skinned)
        {
            if (Settings.BonesPerVertex >= 2)
            {
                Format.push_back("BoneWeights[" + std::to_string(Settings.BonesPerVertex) + "]");
            }
            Format.push_back("BoneIndices[" + std::to_string(Settings.BonesPerVertex) + "]");
        }
        Format.push_back("Normal[3]");
        if (Settings.Colors)
        {
            Format.push_back("DiffuseColor0[3]");
        }
        Format.push_back("TextureCoordinates0[2]");
        EXPECT_EQ(FormatNames(Data), Format);
        ASSERT_TRUE(Data.FormatKnown);

        const std::vector<std::array<uint32_t, 3>> Triangles = OutputTriangles(Topology);
        ASSERT_EQ(Triangles.size(), Source.Triangles.size());
        for (const auto& Triangle : Triangles)
        {
            for (uint32_t Vertex : Triangle)
            {
                ASSERT_LT(Vertex, Data.VertexCount);
            }
        }
        // The material group of each output triangle.
        std::vector<int32_t> GroupMaterial(Triangles.size(), -2);
        for (const zarvel::ZV2MaterialGroup& Group : Topology.Groups)
        {
            for (int32_t At = Group.TriFirst; At < Group.TriFirst + Group.TriCount; ++At)
            {
                ASSERT_GE(At, 0);
                ASSERT_LT(size_t(At), GroupMaterial.size());
                ASSERT_GE(Group.MaterialIndex, 0);
                ASSERT_LT(size_t(Group.MaterialIndex), Mesh.MaterialBindings.size());
                GroupMaterial[size_t(At)] = Mesh.MaterialBindings[size_t(Group.MaterialIndex)];
            }
        }

        // Output corner -> source position, for the weights and boxes below.
        std::map<uint32_t, uint32_t> SourceOfVertex;
        std::vector<bool> Used(Triangles.size(), false);
        for (size_t Index = 0; Index < Source.Triangles.size(); ++Index)
        {
            SCOPED_TRACE("source triangle " + std::to_string(Index));
            const SourceTriangle& From = Source.Triangles[Index];
            bool Found = false;
            for (size_t Candidate = 0; Candidate < Triangles.size() && !Found; ++Candidate)
            {
                for (size_t Rotation = 0; Rotation < 3 && !Found && !Used[Candidate]; ++Rotation)
                {
                    bool Same = true;
                    for (size_t Corner = 0; Corner < 3 && Same; ++Corner)
                    {
                        // Clockwise walks the source corners backwards.
                        const SourceCorner& Should = From.Corners[CornerOf(Settings, Rotation, Corner)];
                        const uint32_t Vertex = Triangles[Candidate][Corner];
                        const Vector3& P = Source.Positions[Should.Position];
                        Vector3 Color = Should.Color;
                        if (Settings.SwapRedBlue)
                        {
                            std::swap(Color[0], Color[2]);
                        }
                        Same = Near(Component(Data, Vertex, "Position"), {P[0], P[1], P[2]}) &&
                               Near(Component(Data, Vertex, "Normal"),
                                    {Should.Normal[0], Should.Normal[1], Should.Normal[2]}) &&
                               Near(Component(Data, Vertex, "TextureCoordinates0"),
                                    {Should.Coordinates[0], Should.Coordinates[1]}) &&
                               (!Settings.Colors ||
                                Near(Component(Data, Vertex, "DiffuseColor0"), {Color[0], Color[1], Color[2]}));
                    }
                    if (Same)
                    {
                        Found = true;
                        Used[Candidate] = true;
                        EXPECT_EQ(GroupMaterial[Candidate], MaterialOfLegacy[From.Material]);
                        for (size_t Corner = 0; Corner < 3; ++Corner)
                        {
                            SourceOfVertex[Triangles[Candidate][Corner]] =
                                From.Corners[CornerOf(Settings, Rotation, Corner)].Position;
                        }
                    }
                }
            }
            EXPECT_TRUE(Found) << "no output triangle has its corners in the expected winding";
        }

        // Bone bindings: the mesh's bones in order.
        ASSERT_EQ(Mesh.BoneBindings.size(), Source.MeshBones.size());
        for (size_t Binding = 0; Binding < Source.MeshBones.size(); ++Binding)
        {
            EXPECT_EQ(Mesh.BoneBindings[Binding].BoneName, ChainBones[Source.MeshBones[Binding]].Name);
        }

        // Weights: per corner, the heaviest legacy weights of its position, summing to 255.
        std::vector<std::vector<uint32_t>> BindingsOfVertex(Data.VertexCount);
        for (const auto& [Vertex, Position] : SourceOfVertex)
        {
            SCOPED_TRACE("vertex " + std::to_string(Vertex) + " of position " + std::to_string(Position));
            if (!Skinned)
            {
                EXPECT_EQ(zarvel::FindVertexMember(Data, "BoneWeights"), nullptr);
                EXPECT_EQ(zarvel::FindVertexMember(Data, "BoneIndices"), nullptr);
                BindingsOfVertex[Vertex] = {0};
                continue;
            }
            const std::vector<float> Bones = Component(Data, Vertex, "BoneIndices");
            std::vector<float> Weights(1, 1.0f); // one bone, no weights: weight 1
            if (Settings.BonesPerVertex >= 2)
            {
                Weights = Component(Data, Vertex, "BoneWeights");
            }
            ASSERT_EQ(Bones.size(), Weights.size());
            int32_t Sum = 0;
            std::map<uint32_t, double> Stored;
            for (size_t Slot = 0; Slot < Weights.size(); ++Slot)
            {
                const int32_t Bytes = int32_t(std::lround(Weights[Slot] * 255.0f));
                Sum += Bytes;
                if (Bytes > 0)
                {
                    Stored[uint32_t(Bones[Slot])] += Bytes;
                    BindingsOfVertex[Vertex].push_back(uint32_t(Bones[Slot]));
                }
            }
            EXPECT_EQ(Sum, 255);
            const std::map<uint32_t, double> Expected =
                ExpectedWeights(Source.Weights[Position], Settings.BonesPerVertex);
            ASSERT_EQ(Stored.size(), Expected.size());
            for (const auto& [Bone, Weight] : Expected)
            {
                ASSERT_EQ(Stored.count(Bone), 1u) << "bone " << Bone;
                EXPECT_NEAR(Stored[Bone], Weight, 1.0) << "bone " << Bone; // rounding and the exact-sum fix
            }
        }

        // Boxes: tight around the corners of each binding, in the bone's own space; a rigid
        // binding's box starts at the origin; one no corner reaches is zero.
        ASSERT_EQ(Out.Records.Skeletons.size(), 1u);
        const zarvel::ZV2Skeleton& Skeleton = Out.Records.Skeletons[0];
        for (size_t Binding = 0; Binding < Mesh.BoneBindings.size(); ++Binding)
        {
            const zarvel::ZV2BoneBinding& Box = Mesh.BoneBindings[Binding];
            SCOPED_TRACE(Box.BoneName);
            const zarvel::ZV2Bone* Bone = nullptr;
            for (const zarvel::ZV2Bone& Each : Skeleton.Bones)
            {
                Bone = Each.Name == Box.BoneName ? &Each : Bone;
            }
            ASSERT_NE(Bone, nullptr);
            std::array<double, 3> Min = {1e30, 1e30, 1e30}, Max = {-1e30, -1e30, -1e30};
            if (!Skinned)
            {
                Min = {0, 0, 0};
                Max = {0, 0, 0};
            }
            bool Reached = !Skinned;
            for (const auto& Triangle : Triangles)
            {
                for (uint32_t Vertex : Triangle)
                {
                    const std::vector<uint32_t>& Bound = BindingsOfVertex[Vertex];
                    if (std::find(Bound.begin(), Bound.end(), uint32_t(Binding)) == Bound.end())
                    {
                        continue;
                    }
                    Reached = true;
                    const Vector3 Q = ToBoneSpace(Bone->InverseWorldTransform, Component(Data, Vertex, "Position"));
                    for (size_t Axis = 0; Axis < 3; ++Axis)
                    {
                        Min[Axis] = std::min(Min[Axis], double(Q[Axis]));
                        Max[Axis] = std::max(Max[Axis], double(Q[Axis]));
                    }
                }
            }
            if (!Reached)
            {
                Min = {0, 0, 0};
                Max = {0, 0, 0};
            }
            for (size_t Axis = 0; Axis < 3; ++Axis)
            {
                EXPECT_NEAR(Box.OBBMin[Axis], Min[Axis], 1e-4) << "axis " << Axis;
                EXPECT_NEAR(Box.OBBMax[Axis], Max[Axis], 1e-4) << "axis " << Axis;
            }
        }
        EXPECT_EQ(Settings.Indices16 ? Topology.Indices16.size() : Topology.Indices.size(), 3 * Triangles.size());
    }
};

// The textures the file lists (the root's "Textures" count).
int32_t FileTextureCount(const zarvel::ZV2File& File)
{
    const zarvel::FileReference Root = File.Header.RootObjectReference;
    return zarvel::ReadInt32LE(File.Sections[Root.SectionIndex].Data.data() + Root.Offset + 12);
}

// The materials in the file's order: the tool's material records, latest first (the node
// graph's lists are walked head first). Legacy material m gives the tool's records 2(m - 1)
// (the surface, which meshes bind, with one "Diffuse Color" map) and 2(m - 1) + 1 (the map,
// named after its texture when there is one); with two legacy materials the file holds map 2,
// surface 2, map 1, surface 1.
void CheckMaterials(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records)
{
    ASSERT_EQ(Records.Materials.size(), 4u);
    const std::vector<std::string> Names = {"(unnamed)", "(unnamed)", "Skin", "(unnamed)"};
    for (size_t Index = 0; Index < 4; ++Index)
    {
        SCOPED_TRACE("material " + std::to_string(Index));
        const zarvel::ZV2Material& Material = Records.Materials[Index];
        EXPECT_EQ(Material.Name, Names[Index]);
        const bool Surface = Index % 2 == 1;
        ASSERT_EQ(Material.Maps.size(), Surface ? 1u : 0u);
        if (Surface)
        {
            EXPECT_EQ(Material.Maps[0].Usage, "Diffuse Color");
            EXPECT_EQ(Material.Maps[0].Map, int32_t(Index - 1));
            EXPECT_FALSE(Material.HasTexture);
        }
    }
    EXPECT_FALSE(Records.Materials[0].HasTexture);
    // The map of the textured material holds the texture once the texture stage exports
    // textures; while the file lists none, its texture reference is null.
    if (FileTextureCount(File) > 0)
    {
        EXPECT_TRUE(Records.Materials[2].HasTexture);
        EXPECT_EQ(Records.Materials[2].TextureFromFileName, "skin.tga");
    }
    else
    {
        EXPECT_FALSE(Records.Materials[2].HasTexture);
    }
}

// Legacy material m -> the file's index of its surface record (above).
const std::vector<int32_t> MaterialOfLegacy = {-1, 3, 1};

// The meshes come latest first too: the rigid one (Arm alone) before the skinned one (the
// four chain bones). Both are "(unnamed)", as the tool names them.
void FindMeshes(const zarvel::ZV2Records& Records, const zarvel::ZV2Mesh** Skinned, const zarvel::ZV2Mesh** Rigid)
{
    ASSERT_EQ(Records.Meshes.size(), 2u);
    *Rigid = &Records.Meshes[0];
    *Skinned = &Records.Meshes[1];
    for (const zarvel::ZV2Mesh& Mesh : Records.Meshes)
    {
        EXPECT_EQ(Mesh.Name, "(unnamed)");
        EXPECT_TRUE(Mesh.MorphTargets.empty());
    }
    EXPECT_EQ((*Skinned)->MaterialBindings, (std::vector<int32_t>{3, 1})) << "in pass order";
    EXPECT_EQ((*Rigid)->MaterialBindings, (std::vector<int32_t>{1}));
}

TEST_F(MeshMaterialRoundTrip, TrianglesWeightsBoxesSectionsAndMaterialsComeBackAsTheSettingsAsk)
{
    const Bytes Scene = MakeScene(true);
    const struct
    {
        const char* What;
        MeshSettings Settings;
    } Cases[] = {
        {"the defaults", {}},
        {"colours with red and blue swapped, clockwise, 16-bit indices",
         {.Colors = true, .SwapRedBlue = true, .Clockwise = true, .Indices16 = true}},
        {"two bones per vertex", {.BonesPerVertex = 2}},
        {"one bone per vertex", {.BonesPerVertex = 1}},
        // The file node's setting of the identifier that swaps colours on a mesh node.
        {"colours, without variant types", {.Colors = true, .VariantTypes = false}},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const Converted Out = Convert(Scratch, Scene, Case.Settings);
        CheckMaterials(Out.File, Out.Records);
        const zarvel::ZV2Mesh* Skinned = nullptr;
        const zarvel::ZV2Mesh* Rigid = nullptr;
        FindMeshes(Out.Records, &Skinned, &Rigid);
        ASSERT_NE(Skinned, nullptr);
        {
            SCOPED_TRACE("skinned mesh");
            CheckMesh(Out, *Skinned, SkinnedMesh(), Case.Settings, MaterialOfLegacy);
        }
        {
            SCOPED_TRACE("rigid mesh");
            CheckMesh(Out, *Rigid, RigidMesh(), Case.Settings, MaterialOfLegacy);
        }
    }
}
// Without an axis system the tool's basis is degenerate (no units, zero axes): the conversion
// is not applied, so the file keeps the tool's values, and no NaN or infinity reaches any
// real of the file the type table describes.
TEST_F(MeshMaterialRoundTrip, ASceneWithoutAnAxisSystemHasNoNaNAnywhere)
{
    const MeshSettings Defaults;
    const Converted Out = Convert(Scratch, MakeScene(false), Defaults);
    std::string Json, Error;
    ASSERT_TRUE(zarvel::WriteZV2Json(Out.File, &Json, &Error)) << Error;
    EXPECT_EQ(Json.find("NaN"), std::string::npos);
    EXPECT_EQ(Json.find("Infinity"), std::string::npos);
    const zarvel::ZV2Mesh* Skinned = nullptr;
    const zarvel::ZV2Mesh* Rigid = nullptr;
    FindMeshes(Out.Records, &Skinned, &Rigid);
    ASSERT_NE(Skinned, nullptr);
    CheckMesh(Out, *Skinned, SkinnedMesh(), Defaults, MaterialOfLegacy);
    CheckMesh(Out, *Rigid, RigidMesh(), Defaults, MaterialOfLegacy);
}

// inspect's lines for the two meshes, counted by hand: the rigid mesh's positions 0 and 2
// meet with two normals (6 vertices); the skinned mesh's positions 2 and 3 meet triangle 2
// with other normals (7 vertices), and without colours positions 1 and 2 are shared by
// triangles 0 and 1.
TEST_F(MeshMaterialRoundTrip, TheSummaryHasALinePerConvertedMesh)
{
    const MeshSettings Defaults;
    const Converted Out = Convert(Scratch, MakeScene(true), Defaults);
    std::string Summary, Error;
    ASSERT_TRUE(zarvel::WriteZV2Summary(Out.File, &Summary, &Error)) << Error;
    const std::string Lines =
        "mesh \"(unnamed)\": 6 vertices (Position[3] Normal[3] TextureCoordinates0[2]), 2 triangles, 1 material "
        "group, 1 bone binding, 32-bit indices\n"
        "mesh \"(unnamed)\": 7 vertices (Position[3] BoneWeights[4] BoneIndices[4] Normal[3] TextureCoordinates0[2]), "
        "3 triangles, 2 material groups, 4 bone bindings, 32-bit indices\n";
    EXPECT_NE(Summary.find(Lines), std::string::npos) << Summary;
}

} // namespace
