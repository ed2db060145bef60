// Feeds arbitrary bytes to every reader of ZVN files: the dump (marker search, file
// directory, every frame directory and its entry tree), the converter's ZVNFile with every
// accessor of every frame directory, and the legacy scene loader with every query of every
// decoded object, and the tool scene built from it with every animation sampled.

#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "export/zvn2zv2/zvn2zv2_dump.h"

#include "rt/zarvel_context.h"
#include "support/memory_file_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

namespace
{

// Loads the named file and goes through its frame directories one at a time. The entry accessors
// take no directory index, so they answer for the one loaded last, and LoadFrameDirectory has to
// come before the queries on it.
void WalkFrameDirectories(const char* Name)
{
    zvn2zv2::LegacyReadStream Stream(Name);
    zvn2zv2::ZVNFile File;
    File.Load(&Stream);
    // Volatile, so the compiler must keep the sums and with them the byte reads that feed them.
    volatile uint32_t Sum = 0;
    for (uint32_t Index = 0; Index < File.GetFrameDirectoryCount(); ++Index)
    {
        // A directory that does not load is skipped and the walk goes on, so one damaged directory
        // does not hide those after it.
        if (!File.LoadFrameDirectory(Index))
        {
            continue;
        }
        const uint32_t Count = File.GetFrameEntryCount();
        // Runs to Count inclusive: with 3 entries it asks for 0 to 3, and the accessors need an
        // answer for 3 as well. An empty directory is still asked for entry 0.
        for (uint32_t Entry = 0; Entry <= Count; ++Entry)
        {
            const uint8_t* Data = File.GetObjectData(Entry);
            const uint32_t Size = File.GetObjectSize(Entry);
            Sum = Sum + File.GetFrameEntry(Entry).MagicValue;
            if (Data != nullptr && Size != 0)
            {
                // Touching both ends is enough to show a size that overruns the data. The test for
                // a size of 0 keeps Size - 1 from wrapping to the largest uint32_t.
                Sum = Sum + Data[0] + Data[Size - 1];
            }
        }
    }
    File.Destroy();
}

// Asks every query of every object, a little past every count, so that any read outside the
// frame-directory bytes shows up under the sanitizers.
uint32_t QueryScene(const zvn2zv2::LegacyScene& Scene)
{
    using namespace zvn2zv2;
    uint32_t Sum = 0;
    float Values[9];
    for (uint32_t Index = 0; Index < GetTransformChannelCount(Scene) + 1; ++Index)
    {
        Sum += GetTransformChannelName(Scene, Index) != nullptr;
    }
    for (const LegacySkeleton& Skeleton : Scene.Skeletons)
    {
        for (uint32_t Bone = 0; Bone <= GetBoneCount(Skeleton); ++Bone)
        {
            Sum += GetBoneParentIndex(Skeleton, Bone);
            GetBonePosition(Skeleton, Bone, Values);
            GetBoneOrientation(Skeleton, Bone, Values);
            GetBoneScaleShear(Skeleton, Bone, Values);
        }
    }
    for (const LegacyForm& Form : Scene.Forms)
    {
        for (const LegacyFormSkeleton& Skeleton : Form.FormSkeletons)
        {
            // Passing the count itself as the index asks for the channel one past the last.
            Sum += GetFormSkeletonIndex(Skeleton) + GetBoneChannel(Skeleton, GetBoneChannelCount(Skeleton));
        }
        for (const LegacyFormMesh& Mesh : Form.FormMeshes)
        {
            Sum += GetFormMeshIndex(Mesh) + GetMeshBone(Mesh, 0) + GetMeshBone(Mesh, GetMeshBoneCount(Mesh));
        }
    }
    for (const LegacyMesh& Mesh : Scene.Meshes)
    {
        for (const LegacyVertexSet& Set : Mesh.VertexSets)
        {
            for (uint32_t Index = 0; Index <= GetPositionCount(Set); ++Index)
            {
                // Component 2 is the last of the three, so it reads the farthest bytes of the
                // element. On the final round Index equals the count, and whatever the getters
                // return for it goes into ReadElementReal.
                Values[0] = ReadElementReal(GetPosition(Set, Index), 2) + ReadElementReal(GetNormal(Set, Index), 2);
            }
            for (uint32_t Field = 0; Field <= GetFieldCount(Set); ++Field)
            {
                const uint32_t Dimension = GetFieldDimension(Set, Field);
                // The cap of 4096 bounds the time spent on one field, whatever count the file
                // leads to.
                for (uint32_t Element = 0; Element <= GetFieldElementCount(Set, Field) && Element < 4096; ++Element)
                {
                    const uint8_t* Data = GetFieldElement(Set, Field, Element);
                    // A field without components is not read: Dimension - 1 would wrap for 0.
                    Values[0] = Dimension != 0 ? ReadElementReal(Data, Dimension - 1) : 0.0f;
                }
            }
        }
        for (uint32_t Triangle = 0; Triangle <= GetTriangleCount(Mesh); ++Triangle)
        {
            Sum += GetTrianglePositionIndex(Mesh, Triangle, 2) + GetTriangleNormalIndex(Mesh, Triangle, 2);
        }
        for (uint32_t Vertex = 0; Vertex <= Mesh.WeightRecords.size(); ++Vertex)
        {
            const uint32_t Count = GetVertexWeightCount(Mesh, Vertex);
            // Asks for the last weight's bone; a vertex without weights is asked for index 0,
            // which is then already past its end. The next line asks for index Count, past the end
            // for every vertex.
            Sum += GetVertexWeightBone(Mesh, Vertex, Count ? Count - 1 : 0);
            Values[0] = GetVertexWeight(Mesh, Vertex, Count);
        }
    }
    for (const LegacyModel& Model : Scene.Models)
    {
        Sum += GetModelFormIndex(Model);
        for (const LegacyRenderPass& Pass : Model.RenderPasses)
        {
            Sum += GetRenderPassFormMesh(Pass) + GetRenderPassMaterial(Pass);
            for (uint32_t Triangle = 0; Triangle <= GetRenderPassTriangleCount(Pass) && Triangle < 4096; ++Triangle)
            {
                Sum += GetRenderPassMeshTriangle(Pass, Triangle);
                for (uint32_t Field = 0; Field <= Pass.Fields.size(); ++Field)
                {
                    Sum += GetRenderPassFieldIndex(Pass, Field, Triangle, 2) + GetRenderPassMeshField(Pass, Field);
                    const uint8_t* Constant = GetRenderPassConstant(Pass, Field);
                    const uint32_t Count = GetRenderPassConstantCount(Pass, Field);
                    // Count - 1 is the last component, and it is read only where the pass has a
                    // constant for the field.
                    Values[0] = Constant != nullptr ? ReadElementReal(Constant, Count - 1) : 0.0f;
                }
            }
        }
    }
    for (const LegacyMaterial& Material : Scene.Materials)
    {
        Sum += GetMaterialColorField(Material) + GetMaterialTextureIndex(Material) +
               GetMaterialTextureCoordinateField(Material);
    }
    for (const LegacyTexture& Texture : Scene.Textures)
    {
        Sum += GetTextureName(Scene, Texture) != nullptr;
        Sum += GetTextureFileName(Scene, Texture) != nullptr;
        for (const LegacyTextureImage& Image : Texture.Images)
        {
            Sum += GetTextureImageWidth(Image) + GetTextureImageHeight(Image) + GetTextureImageFormat(Image);
            if (Image.Payload.Size != 0)
            {
                Sum += Image.Payload.Data[Image.Payload.Size - 1];
            }
        }
    }
    for (const LegacyAnimation& Animation : Scene.Animations)
    {
        for (const LegacyTrack& Track : Animation.TransformTracks)
        {
            Sum += GetTransformTrackChannel(Track) + GetTrackType(Track);
            if (Track.Payload.Size != 0)
            {
                Sum += Track.Payload.Data[Track.Payload.Size - 1];
            }
        }
    }
    // The bits are taken as they are, because converting a negative, huge or NaN float to uint32_t
    // is undefined.
    return Sum + std::bit_cast<uint32_t>(Values[0]);
}

// Loads the legacy scene, queries it, then builds the tool scene from it and samples that. It runs
// inside LoadScene's context scope, and a std::bad_alloc thrown here is caught there.
void LoadSceneWithinTheBudget(const char* Name)
{
    zvn2zv2::LegacyReadStream Stream(Name);
    zvn2zv2::ZVNFile File;
    File.Load(&Stream);
    zvn2zv2::LegacyScene Scene;
    zvn2zv2::LoadLegacyScene(Scene, File, zvn2zv2::AllSectionsFilter);
    volatile uint32_t Sum = QueryScene(Scene);
    (void)Sum;

    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    zvn2zv2::ToolScene* Tool = zvn2zv2::BuildToolScene(Name, Scene, Arena);
    // A null tool scene leaves nothing to sample or release; the arena is still destroyed below.
    if (Tool != nullptr)
    {
        for (int32_t Index = 0; Index < Tool->AnimationCount; ++Index)
        {
            // The first, a middle and the last frame, and one past the end.
            const zvn2zv2::AnimationRecord& Animation = Tool->Animations[Index];
            // With FrameCount 10 this samples frames 0, 5, 9 and 10; with 0 it samples 0, 0, -1
            // and 0, so SampleAnimation meets a negative frame too.
            for (int32_t Frame : {0, Animation.FrameCount / 2, Animation.FrameCount - 1, Animation.FrameCount})
            {
                zvn2zv2::SampleAnimation(*Tool, Animation, Frame, Animation.FrameCount);
            }
        }
        for (int32_t Bone = 0; Bone < Tool->BoneCount; ++Bone)
        {
            zvn2zv2::ComputeWorldTransform(Tool->Bones[Bone]);
        }
        // Comes before the arena is destroyed, because the tool scene was built with that arena.
        zvn2zv2::ReleaseAnimationTracks(*Tool);
    }
    zarvel::DestroyMemoryArena(Arena);
}

// Under a small memory limit, as a conversion runs: a legacy header may declare an image of
// gigabytes (the tool scene's pixels follow the declared size), which the limit refuses
// instead of the fuzzer's memory ceiling.
void LoadScene(const char* Name)
{
    // The limit is 33554432 bytes. Scope is declared after Context and so is destroyed first,
    // while the context it was given still exists.
    zarvel::ConversionContext Context(32u << 20);
    const zarvel::ContextScope Scope(&Context);
    try
    {
        LoadSceneWithinTheBudget(Name);
    }
    catch (const std::bad_alloc&)
    {
        // The containers' refusal; the arena's is a null pointer the builder handles.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Opened on the first input and kept for the whole process, so a long run does not open a file
    // for each input.
    static FILE* Sink = std::fopen("/dev/null", "w");
    zvntest::MemoryFiles Files;
    // The three readers below open the input by this name, so Files has to stay alive until the
    // last of them returns. Each opens it afresh, and none depends on what an earlier one made of
    // it.
    Files.Add("input.zvn", std::vector<uint8_t>(Data, Data + Size));
    zvn2zv2::DumpZVNFile("input.zvn", Sink);
    WalkFrameDirectories("input.zvn");
    LoadScene("input.zvn");
    return 0;
}
