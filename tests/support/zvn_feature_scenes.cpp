/*
 * Builds three small scene files, each centred on one feature: a skinned textured mesh, textures
 * in many formats, and keyframed bones. Each function fills a LegacySceneWriter from the bottom
 * up, since adding an object returns the index that the objects using it need, and ends with
 * Write. Pixel and key data come from small deterministic helpers, so the output does not vary
 * between runs.
 */
#include "zvn_feature_scenes.h"

#include "fjorn_container_writer.h"
#include "zvn_scene_writer.h"

#include <array>
#include <string>
#include <vector>

namespace zvntest
{

namespace
{

namespace fjorn = zarvel::fjorn_test;

// A chain in which each bone follows its parent; Root names itself. The scenes rely on there being
// exactly three.
std::vector<SceneBone> ThreeBones()
{
    return {{.Name = "Root", .Parent = 0, .Position = {0.0f, 0.0f, 0.0f}},
            {.Name = "Spine", .Parent = 0, .Position = {0.0f, 1.0f, 0.0f}},
            {.Name = "Head", .Parent = 1, .Position = {0.0f, 0.5f, 0.0f}}};
}

Bytes RawKeys(uint32_t Count)
{
    Bytes Keys;
    for (uint32_t Key = 0; Key < Count; ++Key)
    {
        const float Time = float(Key) / 30.0f;
        // Goes into the second position component, so the bone slides along that axis: key 10, at
        // a third of a second, lies at 1.0. Orientation and scale stay at identity.
        const float Angle = 0.1f * float(Key);
        for (float Value : {Time, 0.0f, Angle, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                            0.0f, 1.0f})
        {
            PutReal32(Keys, Value);
        }
    }
    return Keys;
}

Bytes Pattern(size_t Size, uint32_t Seed)
{
    Bytes Out(Size);
    uint32_t State = Seed;
    for (uint8_t& Byte : Out)
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        State = State * 1664525u + 1013904223u;
        Byte = uint8_t(State >> 24);
    }
    return Out;
}

} // namespace

// A skinned 6 x 6 grid on three bones with a textured material: one render pass drawing every
// triangle, with texture coordinates (field 0) at each corner.
Bytes MeshScene()
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = ThreeBones();
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    // The payload is 8 x 8 pixels of 4 bytes, 256 in all.
    const uint32_t Texture = Writer.AddTexture(
        {.Name = "Skin", .FileName = "skin.tga", .Images = {{.Width = 8, .Height = 8, .Format = 1, .Payload = Pattern(256, 1)}}});
    SceneVertexSet Set;
    SceneMeshField Coordinates = {.Dimension = 2};
    std::vector<std::vector<SceneVertexWeight>> Weights;
    for (uint32_t Row = 0; Row < 6; ++Row)
    {
        for (uint32_t Column = 0; Column < 6; ++Column)
        {
            Set.Positions.push_back({float(Column), float(Row), 0.0f});
            Coordinates.Values.insert(Coordinates.Values.end(), {float(Column) / 5.0f, float(Row) / 5.0f});
            // Two rows per bone, with a quarter of the weight on the next one. Row 5 has bone 2 as
            // its main bone, and the remainder wraps the second to bone 0. The weights add up to
            // 1.
            Weights.push_back({{Row / 2, 0.75f}, {(Row / 2 + 1) % 3, 0.25f}});
        }
    }
    // One normal serves the whole flat grid; the triangles below set only their positions.
    Set.Normals = {{0.0f, 0.0f, 1.0f}};
    Set.Fields = {Coordinates};
    SceneMesh Mesh;
    Mesh.VertexSets = {Set};
    SceneRenderPass Pass;
    Pass.FormMesh = 0;
    Pass.Fields = {SceneAssignedField{0}};
    for (uint32_t Row = 0; Row + 1 < 6; ++Row)
    {
        for (uint32_t Column = 0; Column + 1 < 6; ++Column)
        {
            const uint32_t A = Row * 6 + Column;
            // The cell at A = 0 becomes the triangles 0, 1, 6 and 1, 7, 6.
            for (const std::array<uint32_t, 3>& Corners : {std::array<uint32_t, 3>{A, A + 1, A + 6},
                                                            std::array<uint32_t, 3>{A + 1, A + 7, A + 6}})
            {
                // Must run before the push into Mesh.Triangles, so that the count is the index of
                // the triangle about to be added. Positions and coordinates were filled in the
                // same order, so one number serves both.
                Pass.Triangles.push_back({.MeshTriangle = uint32_t(Mesh.Triangles.size()),
                                          .FieldIndices = {Corners[0], Corners[1], Corners[2]}});
                Mesh.Triangles.push_back({.Positions = Corners});
            }
        }
    }
    // The mesh has to be complete here, because AddMesh is called within the form's initialiser
    // just below.
    Mesh.Weights = Weights;
    SceneForm Form = {.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                      .Meshes = {{.Mesh = Writer.AddMesh(Mesh), .MeshBones = {0, 1, 2}}}};
    Pass.Material = Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = Texture}});
    Writer.AddModel(Writer.AddForm(Form), {Pass});
    // Three zeros and then an identity 3 x 3 matrix.
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    return Writer.Write();
}

// One texture of every legacy format the reader decodes: raw 0, 1 and 6, Fjorn 2 to 5, S3TC
// 8 to 10, each referenced by a material.
Bytes TextureScene()
{
    LegacySceneWriter Writer;
    std::vector<uint32_t> Textures;
    // Records each texture's index, so that the loop at the end can give every one its material.
    const auto Add = [&](uint32_t Format, uint32_t Size, const Bytes& Payload) {
        Textures.push_back(Writer.AddTexture({.Name = "Format" + std::to_string(Format),
                                              .FileName = "format" + std::to_string(Format) + ".tga",
                                              .Images = {{.Width = Size, .Height = Size, .Format = Format,
                                                          .Payload = Payload}}}));
    };
    // Payload sizes follow the pixel layout: 4 bytes a pixel for formats 0 and 1, and 3 for format
    // 6. A different seed for each keeps the images distinct.
    Add(0, 8, Pattern(8 * 8 * 4, 2));
    Add(1, 8, Pattern(8 * 8 * 4, 3));
    Add(6, 8, Pattern(8 * 8 * 3, 4));
    for (uint32_t Format = 2; Format <= 5; ++Format)
    {
        // Formats 3 and 5 are the ones whose container carries the alpha flag.
        const bool Alpha = Format == 3 || Format == 5;
        Add(Format, 16,
            fjorn::WriteFjornContainer(
                fjorn::FjornEveryBlockContainer('i', 16, 16, Alpha ? fjorn::FjornAlphaFlag : 0, 1, 13 + Format)));
    }
    // An 8 x 8 image has four 4 x 4 blocks, of 8 bytes each in format 8 and 16 in formats 9 and
    // 10.
    Add(8, 8, Pattern(4 * 8, 5));
    Add(9, 8, Pattern(4 * 16, 6));
    Add(10, 8, Pattern(4 * 16, 7));
    for (const uint32_t Texture : Textures)
    {
        Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = Texture}});
    }
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    return Writer.Write();
}

// Three bones and an animation of 40 raw keys on each.
Bytes AnimationScene()
{
    LegacySceneWriter Writer;
    const std::vector<SceneBone> Bones = ThreeBones();
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    // The model has no render passes, as the form holds only a skeleton.
    Writer.AddModel(Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}}), {});
    SceneAnimation Animation;
    for (const uint32_t Channel : Channels)
    {
        // Every bone gets the same keys, running from 0 to 39 / 30 = 1.3 seconds.
        Animation.TransformTracks.push_back({.Channel = Channel, .TrackType = 0, .Payload = RawKeys(40)});
    }
    Writer.AddAnimation(Animation);
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    return Writer.Write();
}

} // namespace zvntest
