// Times the whole conversion of a large generated scene and reports its peak memory, so the
// pipeline can be tracked as its stages arrive.
//
//   bench_convert [DIRECTORY]     (default: the system's temporary directory)
//
// The scene, made with the test scene writer: 4 textures of 1024 x 1024 RGBA (16 MB), 4
// skinned meshes of 125000 vertices and 249002 triangles each (about 37 MB with their
// weights), and an animation of 64 bones with 600 raw keys each (2.6 MB): about 56 MB of
// ZVN file.
//
// The scene is generated in a child process, so the peak resident memory reported (the
// process's maximum resident set size after the conversion) is the conversion's own.

#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"

#include "export/zvn2zv2/zvn2zv2_conversion.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

using namespace zvntest;

long PeakKilobytes()
{
    rusage Usage = {};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

Bytes RawKeys(uint32_t Count)
{
    Bytes Keys;
    for (uint32_t Key = 0; Key < Count; ++Key)
    {
        const float Time = float(Key) / 60.0f;
        for (float Value : {Time, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                            1.0f})
        {
            PutReal32(Keys, Value);
        }
    }
    return Keys;
}

Bytes LargeScene()
{
    LegacySceneWriter Writer;
    std::vector<SceneBone> Bones;
    for (uint32_t Bone = 0; Bone < 64; ++Bone)
    {
        Bones.push_back({.Name = "Bone" + std::to_string(Bone), .Parent = Bone == 0 ? 0 : Bone - 1,
                         .Position = {0.0f, 0.1f, 0.0f}});
    }
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    std::vector<uint32_t> Textures;
    for (uint32_t Texture = 0; Texture < 4; ++Texture)
    {
        Bytes Pixels(1024u * 1024 * 4);
        for (size_t Byte = 0; Byte < Pixels.size(); ++Byte)
        {
            Pixels[Byte] = static_cast<uint8_t>((Byte * 2654435761u) >> 24);
        }
        Textures.push_back(Writer.AddTexture({.Name = "Texture" + std::to_string(Texture),
                                              .FileName = "texture" + std::to_string(Texture) + ".tga",
                                              .Images = {{.Width = 1024, .Height = 1024, .Format = 1, .Payload = Pixels}}}));
    }
    SceneForm Form = {.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}};
    std::vector<SceneRenderPass> Passes;
    for (uint32_t MeshIndex = 0; MeshIndex < 4; ++MeshIndex)
    {
        const uint32_t Columns = 250;
        const uint32_t Rows = 500;
        SceneVertexSet Set;
        std::vector<std::vector<SceneVertexWeight>> Weights;
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            for (uint32_t Column = 0; Column < Columns; ++Column)
            {
                Set.Positions.push_back({float(Column) * 0.01f, float(Row) * 0.01f, float(MeshIndex)});
                Weights.push_back({{Row * 64 / Rows, 1.0f}});
            }
        }
        Set.Normals = {{0.0f, 0.0f, 1.0f}};
        SceneMesh Mesh;
        Mesh.VertexSets = {Set};
        for (uint32_t Row = 0; Row + 1 < Rows; ++Row)
        {
            for (uint32_t Column = 0; Column + 1 < Columns; ++Column)
            {
                const uint32_t A = Row * Columns + Column;
                Mesh.Triangles.push_back({.Positions = {A, A + 1, A + Columns}});
                Mesh.Triangles.push_back({.Positions = {A + 1, A + Columns + 1, A + Columns}});
            }
        }
        Mesh.Weights = Weights;
        std::vector<uint32_t> MeshBones;
        for (uint32_t Bone = 0; Bone < 64; ++Bone)
        {
            MeshBones.push_back(Bone);
        }
        Form.Meshes.push_back({.Mesh = Writer.AddMesh(Mesh), .MeshBones = MeshBones});
        SceneRenderPass Pass;
        Pass.FormMesh = MeshIndex;
        Pass.Material = Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{.Texture = Textures[MeshIndex]}});
        Passes.push_back(Pass);
    }
    Writer.AddModel(Writer.AddForm(Form), Passes);
    SceneAnimation Animation;
    for (uint32_t Bone = 0; Bone < 64; ++Bone)
    {
        Animation.TransformTracks.push_back({.Channel = Channels[Bone], .TrackType = 0, .Payload = RawKeys(600)});
    }
    Writer.AddAnimation(Animation);
    Writer.SetAxisSystem({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    return Writer.Write();
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    const std::filesystem::path Directory =
        ArgumentCount > 1 ? std::filesystem::path(Arguments[1]) : std::filesystem::temp_directory_path();
    const std::string Source = (Directory / "bench_convert.zvn").string();
    const std::string Destination = (Directory / "bench_convert.zv2").string();
    const pid_t Child = fork();
    if (Child == 0)
    {
        WriteFileBytes(Source, LargeScene());
        _exit(0);
    }
    int Status = 0;
    if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    {
        std::fprintf(stderr, "bench_convert: cannot generate the scene\n");
        return 1;
    }
    std::printf("source: %.1f MB\n", double(std::filesystem::file_size(Source)) / 1e6);
    const long Before = PeakKilobytes();
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Source.c_str();
    Request.DestFileName = Destination.c_str();
    const auto Start = std::chrono::steady_clock::now();
    const zvn2zv2::ConversionResult Result = zvn2zv2::ConvertZVNFile(Request);
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    const long After = PeakKilobytes();
    std::printf("result: %s\n", Result == zvn2zv2::ConversionResult::Written ? "written" : "failed");
    std::printf("wall time: %.3f s\n", Took.count());
    std::printf("peak resident memory: %.1f MB (%.1f MB before the conversion)\n", double(After) / 1e3,
                double(Before) / 1e3);
    std::printf("destination: %.1f KB\n", double(std::filesystem::file_size(Destination)) / 1e3);
    std::filesystem::remove(Source);
    std::filesystem::remove(Destination);
    return Result == zvn2zv2::ConversionResult::Written ? 0 : 1;
}
