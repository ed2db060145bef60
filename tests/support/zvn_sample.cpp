/*
 * Builds a small three-bone figure and returns it as a spec, not yet as bytes. Skeleton, channels,
 * texture, mesh and material go to the writer before the form, model and animation, which store
 * the numbers returned for them. Strip vertices are numbered 2 * row + column, and the positions,
 * coordinates, weights and triangles all rely on that numbering.
 */
#include "zvn_sample.h"

#include "zvn_scene_writer.h"


namespace zvntest
{

namespace
{

// One raw key: Time, Position f32[3], Orientation f32[4], ScaleShear f32[9] (68 bytes). The
// orientation turns about z by an angle whose half has the sine and cosine given (literal
// values, so the bytes do not depend on a math library).
void PutRawKey(Bytes& Out, float Time, const Vector3& Position, float HalfSine, float HalfCosine)
{
    PutReal32(Out, Time);
    for (float Value : Position)
    {
        PutReal32(Out, Value);
    }
    for (float Value : {0.0f, 0.0f, HalfSine, HalfCosine})
    {
        PutReal32(Out, Value);
    }
    for (float Value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
    {
        PutReal32(Out, Value);
    }
}

// Rest, a swing of 0.5 radians (sine and cosine of 0.25: 0.247404, 0.968912) to the side
// Direction gives, and back, over one second.
Bytes RawKeys(const Vector3& Position, float Direction)
{
    // Three keys back to back with no count before them, 3 * 68 = 204 bytes. The first and last
    // hold the same pose, so the motion ends where it began.
    Bytes Keys;
    PutRawKey(Keys, 0.0f, Position, 0.0f, 1.0f);
    // Direction scales the sine alone, so -1 turns by the same angle the other way. The quaternion
    // keeps unit length for 1 and -1 only.
    PutRawKey(Keys, 0.5f, Position, Direction * 0.247404f, 0.968912f);
    PutRawKey(Keys, 1.0f, Position, 0.0f, 1.0f);
    return Keys;
}

// A 4 x 4 checker of two colours, RGBA with alpha.
Bytes CheckerPixels()
{
    Bytes Pixels;
    for (int Y = 0; Y < 4; ++Y)
    {
        for (int X = 0; X < 4; ++X)
        {
            const bool Light = (X + Y) % 2 == 0;
            Pixels.insert(Pixels.end(), {static_cast<uint8_t>(Light ? 230 : 40), static_cast<uint8_t>(Light ? 200 : 60),
                                         static_cast<uint8_t>(Light ? 170 : 90), 255});
        }
    }
    return Pixels;
}

} // namespace

ZVNFileSpec MakeSampleSpec()
{
    LegacySceneWriter Writer;
    // Root names itself as parent. The other bones each sit one unit above their parent, so the
    // chain stands at heights 0, 1 and 2, level with the strip's rows.
    const std::vector<SceneBone> Bones = {
        {.Name = "Root", .Parent = 0, .Position = {0.0f, 0.0f, 0.0f}},
        {.Name = "Spine", .Parent = 0, .Position = {0.0f, 1.0f, 0.0f}},
        {.Name = "Head", .Parent = 1, .Position = {0.0f, 1.0f, 0.0f}},
    };
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Texture =
        Writer.AddTexture({.Name = "Checker", .FileName = "checker.tga",
                           .Images = {{.Width = 4, .Height = 4, .Format = 1, .Payload = CheckerPixels()}}});

    // A strip of two columns, three rows high, one row per bone.
    SceneMesh Strip;
    SceneVertexSet Set;
    std::vector<float> Coordinates;
    for (uint32_t Row = 0; Row < 3; ++Row)
    {
        for (uint32_t Column = 0; Column < 2; ++Column)
        {
            Set.Positions.push_back({Column == 0 ? -0.25f : 0.25f, static_cast<float>(Row), 0.0f});
            // The second coordinate runs 0, 0.5, 1 up the three rows.
            Coordinates.insert(Coordinates.end(), {static_cast<float>(Column), static_cast<float>(Row) / 2.0f});
        }
    }
    // The strip is flat, so one normal serves it all and each triangle corner uses index 0.
    Set.Normals = {{0.0f, 0.0f, 1.0f}};
    Set.Fields = {{.Dimension = 2, .Values = Coordinates}};
    Strip.VertexSets = {Set};
    std::vector<std::vector<SceneVertexWeight>> Weights;
    for (uint32_t Row = 0; Row < 3; ++Row)
    {
        for (uint32_t Column = 0; Column < 2; ++Column)
        {
            // Lists must be added in the order of the positions. The middle row is shared evenly
            // by bones 0 and 1, while row 0 follows bone 0 alone and row 2 bone 2 alone.
            Weights.push_back(Row == 1 ? std::vector<SceneVertexWeight>{{0, 0.5f}, {1, 0.5f}}
                                       : std::vector<SceneVertexWeight>{{Row == 0 ? 0u : 2u, 1.0f}});
        }
    }
    Strip.Weights = Weights;
    SceneRenderPass Pass;
    Pass.FormMesh = 0;
    // Field 0 reads the mesh's field 0. Field 1 is one constant for the whole pass and takes no
    // indices, so a triangle carries three, not six.
    Pass.Fields = {SceneAssignedField{0}, SceneConstantField{Real32Bytes({1.0f, 1.0f, 1.0f, 1.0f})}};
    for (uint32_t Row = 0; Row < 2; ++Row)
    {
        // Row 1 gives A = 2 and the triangles {2, 3, 4} and {3, 5, 4}. Both run counter-clockwise
        // seen from +z, the side the normal faces.
        const uint32_t A = 2 * Row;
        const std::array<std::array<uint32_t, 3>, 2> Corners = {{{A, A + 1, A + 2}, {A + 1, A + 3, A + 2}}};
        for (const auto& Triangle : Corners)
        {
            // The size is read before the append below. Position indices also serve as coordinate
            // indices, since there is one coordinate pair per vertex in the same order.
            Pass.Triangles.push_back({.MeshTriangle = static_cast<uint32_t>(Strip.Triangles.size()),
                                      .FieldIndices = {Triangle[0], Triangle[1], Triangle[2]}});
            Strip.Triangles.push_back({.Positions = Triangle, .Normals = {0, 0, 0}});
        }
    }
    // The writer encodes the mesh during this call, so the triangles must be complete by now.
    const uint32_t Mesh = Writer.AddMesh(Strip);
    Pass.Material = Writer.AddMaterial(
        {.DiffuseTexture = SceneDiffuseTexture{.ColorField = 1, .Texture = Texture, .TextureCoordinateField = 0}});
    const uint32_t Form = Writer.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}},
                                          .Meshes = {{.Mesh = Mesh, .MeshBones = {0, 1, 2}}}});
    Writer.AddModel(Form, {Pass});
    Writer.AddAnimation({.TransformTracks = {
                             {.Channel = Channels[1], .TrackType = 0, .Payload = RawKeys(Bones[1].Position, 1.0f)},
                             {.Channel = Channels[2], .TrackType = 0, .Payload = RawKeys(Bones[2].Position, -1.0f)},
                         }});
    // Origin, then right along x, up along y and back along z.
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    Writer.SetExporterVersion({"2", "1", "sample"});

    ZVNFileSpec Spec = Writer.Build();
    // Build leaves Prefix alone, so it is set on the finished spec: 16 + 496 = 512 bytes.
    Spec.Prefix = Concat({NonZeroBytes(16, 0x7E), ZeroBytes(496)});
    return Spec;
}

} // namespace zvntest
