// Times the animation stage on its own: a chain of 60 bones animated for 10 s at 60 frames a
// second, exported with the default settings (oversampling 2, compressed curves, move to
// origin), through the test tool so that nothing but the stage is measured.
//
//   bench_animation_export [REPEATS]     (default 3)
//
// Reports, per run, the stage's wall time, the conversion context's peak memory while it ran
// (every block the export allocates is charged to it; the test tool's own scene is not), the
// number of curves fitted with their knots per channel, and the time per fitted curve (the
// stage's whole time, sampling included, over the curves).

#include "export/test_tool/test_tool.h"
#include "export/zarvel_animation_export.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_transform.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int32_t BoneCount = 60;
constexpr int32_t FrameCount = 600; // 10 s at 60 frames a second
constexpr int32_t Oversampling = 2; // the default
constexpr int32_t SampleCount = FrameCount * Oversampling + 1;

// Every bone swings about its own axis and the root walks: smooth motion, so the fits
// need a handful of knots per curve rather than one per sample.
testtool::TestScene MakeScene()
{
    testtool::TestScene Scene;
    for (int32_t Bone = 0; Bone < BoneCount; ++Bone)
    {
        Scene.Bones.push_back({.Name = "Bone" + std::to_string(Bone), .Parent = Bone - 1,
                               .Rest = testtool::Translation(0.0f, 0.1f, 0.0f)});
    }
    testtool::TestAnimation Walk;
    Walk.Name = "Walk";
    Walk.FrameCount = FrameCount;
    Walk.TimeStep = 1.0f / 60.0f;
    const float Identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t Sample = 0; Sample < SampleCount; ++Sample)
    {
        const double Time = Sample / (60.0 * Oversampling);
        std::vector<zarvel::Transform> Pose(BoneCount);
        for (int32_t Bone = 0; Bone < BoneCount; ++Bone)
        {
            const double Angle = 0.4 * std::sin(2.0 * Time + 0.1 * Bone);
            float Orientation[4] = {0, 0, 0, static_cast<float>(std::cos(Angle / 2))};
            Orientation[Bone % 3] = static_cast<float>(std::sin(Angle / 2));
            const float Position[3] = {Bone == 0 ? static_cast<float>(1.5 * Time) : 0.0f,
                                       Bone == 0 ? static_cast<float>(0.05 * std::sin(6.0 * Time)) : 0.1f, 0.0f};
            zarvel::SetTransform(Pose[size_t(Bone)], Position, Orientation, Identity);
        }
        Walk.Poses.push_back(std::move(Pose));
    }
    Scene.Animations = {std::move(Walk)};
    return Scene;
}

struct Run
{
    double Seconds;
    uint64_t PeakBytes;
    int32_t Curves;
    int32_t Knots[3]; // position, orientation, scale/shear
};

Run ExportOnce(testtool::TestScene& Scene)
{
    zarvel::ConversionContext Conversion;
    zarvel::ContextScope Scope(&Conversion);
    const zarvel::ToolInterface Tool = testtool::Interface(Scene);
    zarvel::SceneParser* Parser = zarvel::CreateSceneParser(Tool);
    if (Parser == nullptr)
    {
        std::fprintf(stderr, "bench_animation_export: the scene parser could not be made\n");
        std::exit(1);
    }
    zarvel::ParseContext Context = {};
    Context.Arena = Parser->Arena;
    Context.StringTable = Parser->StringTable;
    Context.Tool = &Parser->Tool;
    Context.NodeGraph = Parser->NodeGraph;
    Context.Capacity.Animations = 1;
    Context.Capacity.TrackGroups = Parser->NodeGraph->GroupCount;
    Context.FileInfo.Animations.Items =
        static_cast<zarvel::animation**>(zarvel::ArenaAllocate(Parser->Arena, sizeof(void*)));
    Context.FileInfo.TrackGroups.Items = static_cast<zarvel::track_group**>(
        zarvel::ArenaAllocate(Parser->Arena, uint32_t(sizeof(void*) * size_t(Context.Capacity.TrackGroups))));
    Parser->Tool.ResetToRestPose(Parser->Tool.Context);

    const auto Start = std::chrono::steady_clock::now();
    zarvel::ExportAnimation(Parser->Tool, Scene.Animations[0].Node, Context);
    const auto End = std::chrono::steady_clock::now();

    Run Result = {std::chrono::duration<double>(End - Start).count(), Conversion.Budget->Peak.load(), 0, {0, 0, 0}};
    for (int32_t Group = 0; Group < Context.FileInfo.TrackGroups.Count; ++Group)
    {
        const zarvel::track_group* Tracks = Context.FileInfo.TrackGroups.Items[Group];
        for (int32_t Track = 0; Track < Tracks->TransformTracks.Count; ++Track)
        {
            const zarvel::transform_track& Each = Tracks->TransformTracks.Items[Track];
            Result.Curves += 3;
            Result.Knots[0] += Each.PositionCurve.Knots.Count;
            Result.Knots[1] += Each.OrientationCurve.Knots.Count;
            Result.Knots[2] += Each.ScaleShearCurve.Knots.Count;
        }
    }
    zarvel::FreeSceneParser(Parser);
    return Result;
}

} // namespace

int main(int argc, char** argv)
{
    const int Repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    testtool::TestScene Scene = MakeScene();
    std::printf("animation export: %d bones, %d frames x %d oversampling = %d samples\n", BoneCount, FrameCount,
                Oversampling, SampleCount);
    for (int Repeat = 0; Repeat < Repeats; ++Repeat)
    {
        const Run Result = ExportOnce(Scene);
        std::printf("run %d: %.3f s, peak %.2f MB, %d curves (knots: %d position, %d orientation, %d scale/shear), "
                    "%.3f ms per fitted curve\n",
                    Repeat + 1, Result.Seconds, double(Result.PeakBytes) / (1024.0 * 1024.0), Result.Curves,
                    Result.Knots[0], Result.Knots[1], Result.Knots[2],
                    Result.Curves > 0 ? 1000.0 * Result.Seconds / Result.Curves : 0.0);
    }
    return 0;
}
