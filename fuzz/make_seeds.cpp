// Writes the seed corpora of the fuzz targets: zvn2zv2_fuzz_seeds DIR

#include "zvn_sample.h"
#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace zvntest;
using namespace zvn2zv2;

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 2)
    {
        std::fprintf(stderr, "usage: zvn2zv2_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path Dump = std::filesystem::path(Arguments[1]) / "fuzz_zvn_dump";
    std::filesystem::create_directories(Dump);
    int Count = 0;
    auto Seed = [&](const Bytes& File) { WriteFileBytes((Dump / ("seed" + std::to_string(Count++))).string(), File); };

    Seed(WriteZVN(MakeSampleSpec()));

    ZVNFileSpec Empty;
    Seed(WriteZVN(Empty));

    ZVNFileSpec AfterZeros;
    AfterZeros.Prefix = ZeroBytes(37);
    FrameDirectory& Nested = AfterZeros.AddFrameDirectory();
    FrameEntry& Section = Nested.Add(MeshSectionMagicValue, {1, 2, 3, 4});
    Section.Children.push_back({MeshMagicValue, {5, 6}, {{MeshVertexSetMagicValue, {7}, {}}}});
    Nested.Add(0xCA5E7777, {8});
    Seed(WriteZVN(AfterZeros));

    ZVNFileSpec Damaged;
    Damaged.Prefix = Concat({NonZeroBytes(1), ZeroBytes(511)});
    FrameDirectory& Cut = Damaged.AddFrameDirectory();
    Cut.NumberOfEntries = 40;
    Cut.Add(BoneMagicValue, {1});
    FrameDirectory Tiny;
    Tiny.RawBytes = Bytes{9, 0, 0, 0};
    Damaged.FrameDirectories.push_back(Tiny);
    Seed(WriteZVN(Damaged));
    // A figure animated by a spline track: degree 3 curves sharing one knot vector of 4 knots.
    LegacySceneWriter Splined;
    const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0}, {.Name = "Tip", .Parent = 0}};
    const std::vector<uint32_t> Channels = Splined.AddBoneChannels(Bones);
    const uint32_t Skeleton = Splined.AddSkeleton(Bones);
    Splined.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    Bytes Spline = UInt32Bytes({3, 3, 3, 4, 0, 0, 0, 0, 0, 0});
    for (float Knot : {0.0f, 0.25f, 0.75f, 1.0f})
    {
        PutReal32(Spline, Knot);
    }
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {float(Point), 0.0f, 0.0f})
            PutReal32(Spline, Value);
    }
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {0.0f, 0.0f, 0.1f * float(Point), 1.0f})
            PutReal32(Spline, Value);
    }
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            PutReal32(Spline, Value);
    }
    Splined.AddAnimation({.TransformTracks = {{.Channel = Channels[1], .TrackType = 1, .Payload = Spline}}});
    Seed(Splined.Write());
    return 0;
}
