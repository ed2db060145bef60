// Measures the whole conversion of a large generated scene, stage by stage, beside general
// purpose compressors given the same data.
//
//   bench_convert [--keep] [DIRECTORY]   (default: the system's temporary directory)
//
// --keep leaves the scene and the outputs in DIRECTORY for a look (bench_convert.zvn, .zv2 and
// .stored.zv2).
//
// The scene, made with the test scene writer: 4 textures of 1024 x 1024 RGBA (16 MB), 4
// skinned meshes of 87500 vertices and 173802 triangles each, drawn by one render pass with
// texture coordinates at every corner (with their weights and corners about 35 MB), and an
// animation of 64 bones with 600 raw keys each (2.6 MB).
//
// It prints, for a default conversion on one thread (jobs 1) and on the default number of
// threads (jobs 0: one per processor), the wall time, CPU time (all threads) and peak memory
// of every stage: reading the legacy file, building the tool scene, each export stage as the
// export's progress names it, and packaging. Peak memory is given twice: resident (the
// process's high-water mark, reset at each stage through /proc/self/clear_refs) and charged
// (what the conversion's memory budget held at most). Each conversion runs in a child process
// of its own, so one run's memory does not inflate the next.
//
// Beside them it converts the scene once more with file compression off and times xz -6 -T0
// and zstd -19 -T0 (all cores) on that stored output, and zlib level 9 in this process where
// zlib is linked, and prints the ratio of each conversion's wall time to theirs. Finally it
// reads the default output back (expanding every Zimble-1 section) and prints that speed.

#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"

#include "export/zarvel_export_operations.h"
#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/legacy/zvn_read_stream.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_zv2_reader.h"

#if ZVN2ZV2_HAVE_ZLIB
#include <zlib.h>
#endif

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace zvntest;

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
        const uint32_t Rows = 350;
        SceneVertexSet Set;
        SceneMeshField Coordinates = {.Dimension = 2};
        std::vector<std::vector<SceneVertexWeight>> Weights;
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            for (uint32_t Column = 0; Column < Columns; ++Column)
            {
                Set.Positions.push_back({float(Column) * 0.01f, float(Row) * 0.01f, float(MeshIndex)});
                Coordinates.Values.insert(Coordinates.Values.end(),
                                          {float(Column) / float(Columns - 1), float(Row) / float(Rows - 1)});
                Weights.push_back({{Row * 64 / Rows, 1.0f}});
            }
        }
        Set.Normals = {{0.0f, 0.0f, 1.0f}};
        Set.Fields = {Coordinates};
        SceneMesh Mesh;
        Mesh.VertexSets = {Set};
        // One render pass draws every triangle, with texture coordinates at each corner.
        SceneRenderPass Pass;
        Pass.FormMesh = MeshIndex;
        Pass.Fields = {SceneAssignedField{0}};
        for (uint32_t Row = 0; Row + 1 < Rows; ++Row)
        {
            for (uint32_t Column = 0; Column + 1 < Columns; ++Column)
            {
                const uint32_t A = Row * Columns + Column;
                for (const std::array<uint32_t, 3>& Corners :
                     {std::array<uint32_t, 3>{A, A + 1, A + Columns},
                      std::array<uint32_t, 3>{A + 1, A + Columns + 1, A + Columns}})
                {
                    Pass.Triangles.push_back({.MeshTriangle = uint32_t(Mesh.Triangles.size()),
                                              .FieldIndices = {Corners[0], Corners[1], Corners[2]}});
                    Mesh.Triangles.push_back({.Positions = Corners});
                }
            }
        }
        Mesh.Weights = Weights;
        std::vector<uint32_t> MeshBones;
        for (uint32_t Bone = 0; Bone < 64; ++Bone)
        {
            MeshBones.push_back(Bone);
        }
        Form.Meshes.push_back({.Mesh = Writer.AddMesh(Mesh), .MeshBones = MeshBones});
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


double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CPUSeconds(const rusage& Usage)
{
    return double(Usage.ru_utime.tv_sec) + double(Usage.ru_stime.tv_sec) +
           (double(Usage.ru_utime.tv_usec) + double(Usage.ru_stime.tv_usec)) / 1e6;
}

double ProcessCPUSeconds()
{
    rusage Usage = {};
    getrusage(RUSAGE_SELF, &Usage);
    return CPUSeconds(Usage);
}

// The resident high-water mark since the last reset, in bytes (VmHWM of /proc/self/status).
double ResidentPeak()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
    {
        if (Line.rfind("VmHWM:", 0) == 0)
        {
            return std::stod(Line.substr(6)) * 1024.0;
        }
    }
    return 0.0;
}

// Sets the high-water mark back to what the process holds now.
void ResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct StageFigures
{
    std::string Name;
    double Wall = 0.0;
    double CPU = 0.0;
    double Resident = 0.0; // bytes
    double Charged = 0.0;  // bytes
};

// Splits one conversion into stages: Begin closes the stage running (if any) and opens the
// next one.
struct StageClock
{
    zarvel::ConversionContext* Context = nullptr;
    std::vector<StageFigures> Stages;
    double StartWall = 0.0;
    double StartCPU = 0.0;

    void End()
    {
        if (Stages.empty())
        {
            return;
        }
        StageFigures& Stage = Stages.back();
        Stage.Wall = Now() - StartWall;
        Stage.CPU = ProcessCPUSeconds() - StartCPU;
        Stage.Resident = ResidentPeak();
        Stage.Charged = double(Context->Budget->Peak.load());
    }

    void Begin(const std::string& Name)
    {
        End();
        ResetResidentPeak();
        Context->Budget->Peak.store(Context->Budget->Used.load());
        Stages.push_back({.Name = Name});
        StartWall = Now();
        StartCPU = ProcessCPUSeconds();
    }
};

int OnProgress(void* User, const char* Stage, double)
{
    StageClock* Clock = static_cast<StageClock*>(User);
    if (Clock->Stages.empty() || Clock->Stages.back().Name != Stage)
    {
        Clock->Begin(Stage);
    }
    return 1;
}

struct SettingsText
{
    const char* Assignment; // null: the default settings
};

bool ApplySetting(zarvel::SettingsNode* Root, void* User)
{
    const SettingsText* Text = static_cast<const SettingsText*>(User);
    if (Text->Assignment == nullptr)
    {
        return true;
    }
    zarvel::SettingAssignment Item;
    std::string Error;
    return zarvel::ParseSettingAssignment(Text->Assignment, &Item, &Error) &&
           zarvel::ApplySettingAssignment(Root, Item, &Error);
}

// The conversion driver's steps, one stage each, on a context of Jobs threads. False when no
// file was written.
bool ConvertInStages(const std::string& Source, const std::string& Destination, uint32_t Jobs,
                     const char* Assignment, StageClock& Clock)
{
    zarvel::ConversionContext Context;
    Context.Jobs = Jobs;
    Context.Progress = {OnProgress, &Clock};
    Clock.Context = &Context;
    const zarvel::ContextScope Scope(&Context);
    bool Written = false;
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    {
        Clock.Begin("Reading the legacy file");
        zvn2zv2::LegacyReadStream Stream(Source.c_str());
        zvn2zv2::ZVNFile File;
        File.Load(&Stream);
        {
            zvn2zv2::LegacyScene Scene;
            zvn2zv2::LoadLegacyScene(Scene, File, zvn2zv2::AllSectionsFilter);
            Clock.Begin("Building the tool scene");
            zvn2zv2::ToolScene* Tool = zvn2zv2::BuildToolScene(Source.c_str(), Scene, Arena);
            if (Tool != nullptr)
            {
                const SettingsText Text = {Assignment};
                const zarvel::ExportSettingsHook Hook = {ApplySetting, const_cast<SettingsText*>(&Text)};
                Clock.Begin("Export (settings)");
                Written = zarvel::ExportSceneToFile(zvn2zv2::MakeToolInterface(*Tool), nullptr, Destination.c_str(),
                                                    false, nullptr, &Hook);
                Clock.Begin("Releasing");
                zvn2zv2::ReleaseAnimationTracks(*Tool);
            }
        }
        File.Destroy();
    }
    zarvel::DestroyMemoryArena(Arena);
    Clock.End();
    Clock.Context = nullptr;
    return Written;
}

// Prints the table and returns the peak resident memory of all stages.
double PrintStages(const std::vector<StageFigures>& Stages)
{
    std::printf("  %-32s %9s %9s %12s %12s\n", "stage", "wall s", "CPU s", "resident MB", "charged MB");
    StageFigures Total = {.Name = "total"};
    for (const StageFigures& Stage : Stages)
    {
        std::printf("  %-32s %9.3f %9.3f %12.1f %12.1f\n", Stage.Name.c_str(), Stage.Wall, Stage.CPU,
                    Stage.Resident / 1e6, Stage.Charged / 1e6);
        Total.Wall += Stage.Wall;
        Total.CPU += Stage.CPU;
        Total.Resident = std::max(Total.Resident, Stage.Resident);
        Total.Charged = std::max(Total.Charged, Stage.Charged);
    }
    std::printf("  %-32s %9.3f %9.3f %12.1f %12.1f\n", Total.Name.c_str(), Total.Wall, Total.CPU,
                Total.Resident / 1e6, Total.Charged / 1e6);
    return Total.Resident;
}

struct RunFigures
{
    double Wall = 0.0;
    double CPU = 0.0;
    double Resident = 0.0; // bytes, the peak of the whole run
};

// Runs Work in a child process. Its wall time and peak resident memory, in the child's own
// measure (the peak is reset at each stage, so the kernel's figure is the last stage's alone),
// come back through a pipe; its CPU time from wait4.
template <typename Function>
bool RunInChild(Function Work, RunFigures* Figures)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
    {
        return false;
    }
    std::fflush(stdout);
    const pid_t Child = fork();
    if (Child == 0)
    {
        close(Pipe[0]);
        double Sent[2] = {0.0, 0.0};
        const bool Done = Work(&Sent[0], &Sent[1]);
        const ssize_t Count = write(Pipe[1], Sent, sizeof Sent);
        std::fflush(stdout);
        _exit(Done && Count == ssize_t(sizeof Sent) ? 0 : 1);
    }
    close(Pipe[1]);
    double Received[2] = {0.0, 0.0};
    const bool Complete = Child > 0 && read(Pipe[0], Received, sizeof Received) == ssize_t(sizeof Received);
    close(Pipe[0]);
    int Status = 0;
    rusage Usage = {};
    if (Child < 0 || wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0 ||
        !Complete)
    {
        return false;
    }
    *Figures = {.Wall = Received[0], .CPU = CPUSeconds(Usage), .Resident = Received[1]};
    return true;
}

// Runs a command with its standard input and output redirected to files and times it.
bool RunCommand(const std::vector<std::string>& Command, const std::string& Input, const std::string& Output,
                RunFigures* Figures)
{
    const double Start = Now();
    std::fflush(stdout);
    const pid_t Child = fork();
    if (Child == 0)
    {
        const int In = open(Input.c_str(), O_RDONLY);
        const int Out = open(Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (In < 0 || Out < 0 || dup2(In, 0) < 0 || dup2(Out, 1) < 0)
        {
            _exit(127);
        }
        std::vector<char*> Arguments;
        for (const std::string& Argument : Command)
        {
            Arguments.push_back(const_cast<char*>(Argument.c_str()));
        }
        Arguments.push_back(nullptr);
        execvp(Arguments[0], Arguments.data());
        _exit(127);
    }
    int Status = 0;
    rusage Usage = {};
    if (Child < 0 || wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    {
        return false;
    }
    *Figures = {.Wall = Now() - Start, .CPU = CPUSeconds(Usage), .Resident = double(Usage.ru_maxrss) * 1024.0};
    return true;
}

struct Compressor
{
    std::string Name;
    RunFigures Figures;
    double Size = 0.0; // bytes
};

#if ZVN2ZV2_HAVE_ZLIB
bool Zlib9(const Bytes& Data, Compressor* Result)
{
    uLongf Size = compressBound(uLong(Data.size()));
    std::vector<uint8_t> Packed(Size);
    const double Start = Now();
    const double StartCPU = ProcessCPUSeconds();
    if (compress2(Packed.data(), &Size, Data.data(), uLong(Data.size()), 9) != Z_OK)
    {
        return false;
    }
    *Result = {.Name = "zlib -9 (this process)",
               .Figures = {.Wall = Now() - Start, .CPU = ProcessCPUSeconds() - StartCPU},
               .Size = double(Size)};
    return true;
}
#endif

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    int First = 1;
    const bool Keep = ArgumentCount > 1 && std::strcmp(Arguments[1], "--keep") == 0;
    First += Keep ? 1 : 0;
    const std::filesystem::path Directory =
        ArgumentCount > First ? std::filesystem::path(Arguments[First]) : std::filesystem::temp_directory_path();
    const std::string Source = (Directory / "bench_convert.zvn").string();
    const std::string Stored = (Directory / "bench_convert.stored.zv2").string();
    const std::string Destination = (Directory / "bench_convert.zv2").string();
    const std::string Packed = (Directory / "bench_convert.packed").string();
    RunFigures Ignored;
    if (!RunInChild(
            [&](double*, double*) {
                WriteFileBytes(Source, LargeScene());
                return true;
            },
            &Ignored))
    {
        std::fprintf(stderr, "bench_convert: cannot generate the scene\n");
        return 1;
    }
    const double SourceSize = double(std::filesystem::file_size(Source));
    std::printf("source: %.1f MB; %u processors for jobs 0\n\n", SourceSize / 1e6, zarvel::ResolveJobs(0));

    // The stored output: the same conversion with file compression off.
    RunFigures StoredRun;
    if (!RunInChild(
            [&](double* Wall, double*) {
                StageClock Clock;
                const double Start = Now();
                const bool Written = ConvertInStages(Source, Stored, 0, "File/File compression=No compression", Clock);
                *Wall = Now() - Start;
                return Written;
            },
            &StoredRun))
    {
        std::fprintf(stderr, "bench_convert: the stored conversion failed\n");
        return 1;
    }
    Bytes StoredBytes = ReadFileBytes(Stored);
    const double StoredSize = double(StoredBytes.size());
    double LargestSection = 0.0;
    {
        zarvel::ZV2File File;
        std::string Error;
        if (!zarvel::ReadZV2File(StoredBytes.data(), StoredBytes.size(), &File, &Error))
        {
            std::fprintf(stderr, "bench_convert: the stored output does not read: %s\n", Error.c_str());
            return 1;
        }
        std::printf("stored output: %.1f MB; sections (expanded MB):", StoredSize / 1e6);
        for (const zarvel::ZV2Section& Section : File.Sections)
        {
            std::printf(" %.2f", double(Section.Header.ExpandedDataSize) / 1e6);
            LargestSection = std::max(LargestSection, double(Section.Header.ExpandedDataSize));
        }
        std::printf("\n\n");
    }

    std::vector<Compressor> Others;
    for (const std::vector<std::string>& Command :
         {std::vector<std::string>{"xz", "-6", "-T0", "-c"}, std::vector<std::string>{"zstd", "-19", "-T0", "-q", "-c"}})
    {
        Compressor Other = {.Name = Command[0] + " " + Command[1] + " " + Command[2], .Figures = {}, .Size = 0.0};
        if (!RunCommand(Command, Stored, Packed, &Other.Figures))
        {
            std::printf("%s: not run (is it installed?)\n", Command[0].c_str());
            continue;
        }
        Other.Size = double(std::filesystem::file_size(Packed));
        Others.push_back(Other);
    }
#if ZVN2ZV2_HAVE_ZLIB
    Compressor Zlib;
    if (Zlib9(StoredBytes, &Zlib))
    {
        Others.push_back(Zlib);
    }
#endif
    // Given back before the conversions fork, so that their resident figures are their own.
    Bytes().swap(StoredBytes);

    struct Conversion
    {
        uint32_t Jobs;
        RunFigures Figures;
        double Size;
    };
    std::vector<Conversion> Conversions;
    for (const uint32_t Jobs : {1u, 0u})
    {
        std::printf("default conversion, jobs %u (%u threads):\n", Jobs, zarvel::ResolveJobs(Jobs));
        Conversion Run = {.Jobs = Jobs, .Figures = {}, .Size = 0.0};
        if (!RunInChild(
                [&](double* Wall, double* Resident) {
                    StageClock Clock;
                    const double Start = Now();
                    const bool Written = ConvertInStages(Source, Destination, Jobs, nullptr, Clock);
                    *Wall = Now() - Start;
                    *Resident = PrintStages(Clock.Stages);
                    return Written;
                },
                &Run.Figures))
        {
            std::fprintf(stderr, "bench_convert: the conversion with jobs %u failed\n", Jobs);
            return 1;
        }
        Run.Size = double(std::filesystem::file_size(Destination));
        std::printf("  file %.3f MB\n\n", Run.Size / 1e6);
        Conversions.push_back(Run);
    }

    std::printf("%-24s %9s %9s %12s %12s\n", "the stored output by", "wall s", "CPU s", "MB", "ratio");
    for (const Compressor& Other : Others)
    {
        std::printf("%-24s %9.3f %9.3f %12.3f %12.3f\n", Other.Name.c_str(), Other.Figures.Wall, Other.Figures.CPU,
                    Other.Size / 1e6, StoredSize / Other.Size);
    }
    for (const Conversion& Run : Conversions)
    {
        std::printf("%-24s %9.3f %9.3f %12.3f %12.3f\n", ("conversion, jobs " + std::to_string(Run.Jobs)).c_str(),
                    Run.Figures.Wall, Run.Figures.CPU, Run.Size / 1e6, StoredSize / Run.Size);
    }
    std::printf("\nconversion wall time / compressor wall time:\n");
    for (const Conversion& Run : Conversions)
    {
        for (const Compressor& Other : Others)
        {
            std::printf("  jobs %u / %-24s %.2f\n", Run.Jobs, Other.Name.c_str(), Run.Figures.Wall / Other.Figures.Wall);
        }
    }
    const double Bound = SourceSize + 2.0 * LargestSection;
    std::printf("\npeak resident against the scene's size plus twice its largest section (%.1f MB):\n", Bound / 1e6);
    for (const Conversion& Run : Conversions)
    {
        std::printf("  jobs %u: %.1f MB (%.2f of it)\n", Run.Jobs, Run.Figures.Resident / 1e6,
                    Run.Figures.Resident / Bound);
    }

    // Reading the default output back expands every compressed section.
    const Bytes Written = ReadFileBytes(Destination);
    double Expanded = 0.0;
    double Best = 1e30;
    for (int Round = 0; Round < 3; ++Round)
    {
        zarvel::ZV2File File;
        std::string Error;
        const double Start = Now();
        if (!zarvel::ReadZV2File(Written.data(), Written.size(), &File, &Error))
        {
            std::fprintf(stderr, "bench_convert: the output does not read: %s\n", Error.c_str());
            return 1;
        }
        Best = std::min(Best, Now() - Start);
        Expanded = 0.0;
        for (const zarvel::ZV2Section& Section : File.Sections)
        {
            Expanded += Section.Header.Compression != 0 ? double(Section.Header.ExpandedDataSize) : 0.0;
        }
    }
    std::printf("\nreading the default output: %.1f MB expanded in %.3f s (best of 3): %.1f MB/s\n", Expanded / 1e6,
                Best, Expanded / 1e6 / Best);
    std::filesystem::remove(Packed);
    for (const std::string& Name : {Source, Stored, Destination})
    {
        if (!Keep)
        {
            std::filesystem::remove(Name);
        }
    }
    return 0;
}
