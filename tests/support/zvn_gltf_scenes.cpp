/*
 * Turns descriptions of bones, meshes, a texture and tracks into one encoded figure, then pairs it
 * with several lists of convert settings, next to scenes that other functions make. MakeFigure
 * adds objects to a LegacySceneWriter in order of dependence, because the number returned for a
 * channel, texture, material or mesh is stored in objects added after it. AddMesh splits a mesh
 * into render passes by material, and the passes of both meshes end up in one model. The figure is
 * encoded once, so its entries differ only in name and settings.
 */
#include "zvn_gltf_scenes.h"

#include "zvn_feature_scenes.h"

#include "zvn_sample.h"
#include "zvn_scene_writer.h"

#include <cmath>
#include <map>

namespace zvntest
{

namespace
{

// Quaternion x, y, z, w of a turn about axis 0, 1 or 2. About(2, 90) has a half angle of 45
// degrees and gives {0, 0, 0.7071, 0.7071}. An Axis of 3 would overwrite the cosine.
std::array<float, 4> About(int Axis, double Degrees)
{
    // Dividing by 360 rather than 180 halves the angle while converting it to radians.
    const double Half = Degrees * 3.14159265358979323846 / 360;
    std::array<float, 4> Q = {0, 0, 0, static_cast<float>(std::cos(Half))};
    Q[size_t(Axis)] = static_cast<float>(std::sin(Half));
    return Q;
}

// Z up: the chain stands along z. Tip's rest scale-shear has a shear.
const std::vector<SceneBone> ChainBones = {
    {.Name = "Root", .Parent = 0, .Position = {0, 0, 1}, .Orientation = About(2, 90)},
    {.Name = "Spine", .Parent = 0, .Position = {0, 0, 0.5f}, .Orientation = About(0, 20)},
    {.Name = "Arm", .Parent = 1, .Position = {0.4f, 0, 0.25f}, .Orientation = About(1, -45),
     .ScaleShear = {1, 0, 0, 0, 1.25f, 0, 0, 0, 1}},
    {.Name = "Tip", .Parent = 2, .Position = {0.25f, 0, 0}, .ScaleShear = {1, 0.2f, 0, 0, 1, 0, 0, 0, 1}},
};

struct Corner
{
    // Index into the Positions of the same Mesh. The other members are held by value and get their
    // indices in AddMesh.
    uint32_t Position;
    Vector3 Normal;
    std::array<float, 2> Coordinates;
    Vector3 Color;
};

struct Triangle
{
    // Chooses the material, and also whether the render pass refers to the corners' coordinates
    // and colours.
    bool Textured;
    std::array<Corner, 3> Corners;
};

struct Mesh
{
    std::vector<Vector3> Positions;
    std::vector<std::vector<SceneVertexWeight>> Weights; // empty: bound to its one bone
    // Belongs to the form, not to the mesh object: MakeFigure hands it to AddForm, and AddMesh
    // does not read it.
    std::vector<uint32_t> MeshBones;
    std::vector<Triangle> Triangles;
};

// The same vector as the back axis that MakeFigure gives to SetAxisSystem.
const Vector3 Front = {0, -1, 0};
const Vector3 Side = {1, 0, 0};

Mesh SkinnedMesh()
{
    Mesh Out;
    Out.Positions = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 1.5f}, {0.5f, 0, 1.5f}, {0, -0.25f, 2}};
    // One list per position, in the same order, each adding up to 1. Position 2 has 0.2 + 0.5 +
    // 0.3 on three bones, sorted neither by bone nor by size.
    Out.Weights = {{{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}, {{1, 0.2f}, {2, 0.5f}, {0, 0.3f}}, {{2, 1.0f}},
                   {{0, 0.5f}, {2, 0.5f}}};
    Out.MeshBones = {0, 1, 2};
    // Positions 0 to 3 form a textured quad cut along the edge 1-2, and the plain triangle stands
    // on its top edge 2-3. The zero coordinates and colours of the plain corners are still stored
    // in the fields, but no pass refers to them.
    Out.Triangles = {
        {true, {{{0, Front, {0, 1}, {1, 0, 0}}, {1, Front, {1, 1}, {0, 1, 0}}, {2, Front, {0, 0}, {0, 0, 1}}}}},
        {true, {{{1, Front, {1, 1}, {0, 1, 0}}, {3, Front, {1, 0}, {1, 1, 0}}, {2, Front, {0, 0}, {0, 0, 1}}}}},
        {false, {{{2, Front, {0, 0}, {0, 0, 0}}, {3, Front, {0, 0}, {0, 0, 0}}, {4, Front, {0, 0}, {0, 0, 0}}}}},
    };
    return Out;
}

// Weights stays empty, so AddMesh writes none. Both triangles use positions 0 and 2 but with
// different normals, which works because normals are indexed apart from positions.
Mesh RigidMesh()
{
    Mesh Out;
    Out.Positions = {{0.6f, 0, 1.5f}, {0.9f, 0, 1.5f}, {0.6f, 0, 1.8f}, {0.6f, -0.3f, 1.5f}};
    Out.MeshBones = {2};
    Out.Triangles = {
        {false, {{{0, Front, {0, 0}, {0, 0, 0}}, {1, Front, {0, 0}, {0, 0, 0}}, {2, Front, {0, 0}, {0, 0, 0}}}}},
        {false, {{{0, Side, {0, 0}, {0, 0, 0}}, {3, Side, {0, 0}, {0, 0, 0}}, {2, Side, {0, 0}, {0, 0, 0}}}}},
    };
    return Out;
}

// The legacy mesh and one render pass per material; textured passes take field 0 (texture
// coordinates) and field 1 (colours), one element per corner.
void AddMesh(LegacySceneWriter& Writer, const Mesh& Source, uint32_t FormMesh, uint32_t Textured, uint32_t Plain,
             std::vector<uint32_t>* Meshes, std::vector<SceneRenderPass>* Passes)
{
    SceneMesh Legacy;
    SceneVertexSet Set;
    Set.Positions = Source.Positions;
    SceneMeshField Coordinates = {.Dimension = 2}, Colors = {.Dimension = 3};
    // False sorts before true, so the plain pass comes before the textured one. A pass is created
    // by the first triangle of its kind, so the rigid mesh gets a single pass.
    std::map<bool, SceneRenderPass> ByMaterial;
    for (const Triangle& Each : Source.Triangles)
    {
        SceneTriangle Faces;
        SceneRenderPass& Pass = ByMaterial[Each.Textured];
        Pass.FormMesh = FormMesh;
        Pass.Material = Each.Textured ? Textured : Plain;
        // Read before Faces is appended below, so the size is this triangle's own index.
        SceneRenderPassTriangle Drawn = {.MeshTriangle = uint32_t(Legacy.Triangles.size())};
        for (size_t At = 0; At < 3; ++At)
        {
            const Corner& From = Each.Corners[At];
            Faces.Positions[At] = From.Position;
            // Each corner gets its own normal, with no merging: the second triangle has normals 3,
            // 4 and 5.
            Faces.Normals[At] = uint32_t(Set.Normals.size());
            Set.Normals.push_back(From.Normal);
            // Values is a flat list of floats, so its length over the dimension is the index of
            // the element about to be added: 6 / 2 = 3 and 9 / 3 = 3 for the fourth corner.
            // Coordinates come before colours to match the order of Pass.Fields.
            Drawn.FieldIndices.push_back(uint32_t(Coordinates.Values.size() / 2));
            Drawn.FieldIndices.push_back(uint32_t(Colors.Values.size() / 3));
            Coordinates.Values.insert(Coordinates.Values.end(), From.Coordinates.begin(), From.Coordinates.end());
            Colors.Values.insert(Colors.Values.end(), From.Color.begin(), From.Color.end());
        }
        if (Each.Textured)
        {
            Pass.Fields = {SceneAssignedField{0}, SceneAssignedField{1}};
        }
        else
        {
            // A plain pass has no fields, and indices are written without a count, so any left
            // here would shift the triangles that follow.
            Drawn.FieldIndices.clear();
        }
        Pass.Triangles.push_back(Drawn);
        Legacy.Triangles.push_back(Faces);
    }
    Set.Fields = {Coordinates, Colors};
    Legacy.VertexSets = {Set};
    if (!Source.Weights.empty())
    {
        Legacy.Weights = Source.Weights;
    }
    Meshes->push_back(Writer.AddMesh(Legacy));
    for (auto& [Material, Pass] : ByMaterial)
    {
        Passes->push_back(Pass);
    }
}

// A spline track over the knots 0, 0.25, ..., 1: position of PositionDegree, orientation of
// OrientationDegree, no scale-shear curve.
Bytes SplineTrack(uint32_t PositionDegree, uint32_t OrientationDegree, const std::vector<Vector3>& Points,
                  const std::vector<std::array<float, 4>>& Rotations)
{
    // The parts follow each other whole: ten header words, knots, points, rotations. Header and
    // knots are fixed for five, so both lists need five entries, which gives 40 + 20 + 60 + 80 =
    // 200 bytes.
    Bytes Out;
    for (uint32_t Word : {PositionDegree, OrientationDegree, 0u, 5u, 0u, 0u, 0u, 0u, 1u, 0u})
    {
        PutUInt32(Out, Word);
    }
    for (float Knot : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        PutReal32(Out, Knot);
    }
    for (const Vector3& Point : Points)
    {
        for (float Value : Point)
        {
            PutReal32(Out, Value);
        }
    }
    for (const auto& Rotation : Rotations)
    {
        for (float Value : Rotation)
        {
            PutReal32(Out, Value);
        }
    }
    return Out;
}

Bytes MakeFigure()
{
    LegacySceneWriter Writer;
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(ChainBones);
    const uint32_t Skeleton = Writer.AddSkeleton(ChainBones);
    Bytes Pixels;
    for (int Pixel = 0; Pixel < 16; ++Pixel)
    {
        // Column plus row decides the shade: pixel 5 is column 1, row 1, and the even sum 2 makes
        // it light.
        const bool Light = ((Pixel % 4) + (Pixel / 4)) % 2 == 0;
        Pixels.insert(Pixels.end(), {uint8_t(Light ? 230 : 40), uint8_t(Light ? 200 : 60), 90, 255});
    }
    const uint32_t Texture = Writer.AddTexture(
        {.Name = "Cloth", .FileName = "cloth.tga", .Images = {{.Width = 4, .Height = 4, .Format = 1, .Payload = Pixels}}});
    // The field numbers follow the order of Pass.Fields in AddMesh: coordinates are 0, colours 1.
    const uint32_t Textured = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 1, .Texture = Texture, .TextureCoordinateField = 0}});
    const uint32_t Plain = Writer.AddMaterial({});
    std::vector<uint32_t> Meshes;
    std::vector<SceneRenderPass> Passes;
    // The 0 and 1 are places in the form's Meshes list below, so these calls and that list must
    // keep the same order.
    AddMesh(Writer, SkinnedMesh(), 0, Textured, Plain, &Meshes, &Passes);
    AddMesh(Writer, RigidMesh(), 1, Textured, Plain, &Meshes, &Passes);
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = Meshes[0], .MeshBones = SkinnedMesh().MeshBones},
                                                     {.Mesh = Meshes[1], .MeshBones = RigidMesh().MeshBones}}});
    Writer.AddModel(Form, Passes);
    // Walk and Lean both start at the rest position and orientation of their bones, Root and
    // Spine. The other two bones have channels but no track.
    const Bytes Walk = SplineTrack(3, 2, {{0, 0, 1}, {0.2f, 0, 1.1f}, {0.4f, 0.1f, 0.9f}, {0.6f, 0.1f, 1.1f}, {0.8f, 0, 1}},
                                   {About(2, 90), About(2, 110), About(2, 135), About(2, 160), About(2, 180)});
    const Bytes Lean =
        SplineTrack(1, 1, {{0, 0, 0.5f}, {0, 0, 0.5f}, {0, 0, 0.55f}, {0, 0, 0.5f}, {0, 0, 0.5f}},
                    {About(0, 20), About(0, 10), About(0, 0), About(0, -10), About(0, 5)});
    Writer.AddAnimation({.TransformTracks = {{.Channel = Channels[0], .TrackType = 1, .Payload = Walk},
                                             {.Channel = Channels[1], .TrackType = 1, .Payload = Lean}}});
    // Origin, right, up, back: right-handed, Z up.
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0});
    return Writer.Write();
}

} // namespace

std::vector<GltfTestScene> MakeGltfTestScenes()
{
    const Bytes Figure = MakeFigure();
    const std::string Colors = "Meshes/Allow vertex colors=on";
    return {
        {"sample", WriteZVN(MakeSampleSpec()), {}},
        {"figure", Figure, {Colors}},
        {"figure-y-up", Figure, {Colors, "File/Coordinate system=Right-handed, Y up"}},
        {"figure-left-handed", Figure, {Colors, "File/Coordinate system=Left-handed, Z up"}},
        {"figure-centimetres", Figure,
         {Colors, "File/Rescale scene on export=on", "File/Units per Meter=100",
          "Meshes/Truncate vertex indices to 16-bit=on"}},
        {"mesh", MeshScene(), {}},
        {"textures", TextureScene(), {}},
        {"animation", AnimationScene(), {}},
    };
}

} // namespace zvntest
