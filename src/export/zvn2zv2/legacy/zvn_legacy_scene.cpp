#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"

namespace zvn2zv2
{

namespace
{

// Calls Handle(child cursor) for each child of Cursor whose magic is Magic.
template <typename Handler>
void ForEachChild(const FrameCursor& Cursor, uint32_t Magic, Handler&& Handle)
{
    for (FrameCursor Child = FirstChild(Cursor); IsValid(Child); Next(Child))
    {
        if (GetMagic(Child) == Magic)
        {
            Handle(Child);
        }
    }
}

template <typename Element>
const Element* ElementAt(const std::vector<Element>& Array, uint32_t Index)
{
    return Index < Array.size() ? &Array[Index] : nullptr;
}

void DecodeTransformChannel(ReferenceList& Channel, const FrameCursor& Cursor)
{
    Channel = ReferenceList();
    ForEachChild(Cursor, DataExtensionReferenceMagicValue,
                 [&](const FrameCursor& Child) { ReadReferenceList(Channel, Child); });
}

void DecodeSkeleton(LegacySkeleton& Skeleton, const FrameCursor& Cursor)
{
    Skeleton = LegacySkeleton();
    if (GetMagic(Cursor) != SkeletonMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, BoneSectionMagicValue, [&](const FrameCursor& Section) {
        Skeleton.Bones.clear();
        ForEachChild(Section, BoneMagicValue, [&](const FrameCursor& Bone) { Skeleton.Bones.push_back(GetObject(Bone)); });
    });
}

void DecodeForm(LegacyForm& Form, const FrameCursor& Cursor)
{
    Form = LegacyForm();
    if (GetMagic(Cursor) != FormMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, FormSkeletonSectionMagicValue, [&](const FrameCursor& Section) {
        Form.FormSkeletons.clear();
        ForEachChild(Section, FormSkeletonMagicValue, [&](const FrameCursor& Child) {
            LegacyFormSkeleton& Skeleton = Form.FormSkeletons.emplace_back();
            Skeleton.Data = GetObject(Child);
            ForEachChild(Child, FormPoseWeightsMagicValue,
                         [&](const FrameCursor& Weights) { Skeleton.PoseWeights = GetObject(Weights); });
            ForEachChild(Child, FormBoneChannelsMagicValue,
                         [&](const FrameCursor& Channels) { Skeleton.BoneChannels = GetObject(Channels); });
        });
    });
    ForEachChild(Cursor, FormMeshSectionMagicValue, [&](const FrameCursor& Section) {
        Form.FormMeshes.clear();
        ForEachChild(Section, FormMeshMagicValue, [&](const FrameCursor& Child) {
            LegacyFormMesh& Mesh = Form.FormMeshes.emplace_back();
            Mesh.Data = GetObject(Child);
            ForEachChild(Child, FormVertexSetWeightsMagicValue,
                         [&](const FrameCursor& Weights) { Mesh.VertexSetWeights = GetObject(Weights); });
            ForEachChild(Child, FormMeshBoneSectionMagicValue, [&](const FrameCursor& Bones) {
                Mesh.MeshBones.clear();
                ForEachChild(Bones, FormMeshBoneMagicValue,
                             [&](const FrameCursor& Bone) { Mesh.MeshBones.push_back(GetObject(Bone)); });
            });
        });
    });
}

// One position per vertex, in 32-bit words from the start of the records, for every record
// that lies whole within the data. The walk stops at the first record that runs past the end,
// so that vertex and all after it are unweighted.
std::vector<uint32_t> FindWeightRecords(ObjectBytes Weights)
{
    std::vector<uint32_t> Positions;
    const uint32_t VertexCount = Weights.Word(0);
    const ObjectBytes Records = Weights.From(12);
    const uint64_t WordCount = Records.Size / 4;
    uint64_t At = 0;
    while (Positions.size() < VertexCount && At < WordCount)
    {
        const uint64_t End = At + 1 + 2 * uint64_t(Records.Word(static_cast<uint32_t>(4 * At)));
        if (End > WordCount)
        {
            break;
        }
        Positions.push_back(static_cast<uint32_t>(At));
        At = End;
    }
    return Positions;
}

void DecodeMesh(LegacyMesh& Mesh, const FrameCursor& Cursor)
{
    Mesh = LegacyMesh();
    if (GetMagic(Cursor) != MeshMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, MeshVertexSetSectionMagicValue, [&](const FrameCursor& Section) {
        Mesh.VertexSets.clear();
        ForEachChild(Section, MeshVertexSetMagicValue, [&](const FrameCursor& Child) {
            LegacyVertexSet& Set = Mesh.VertexSets.emplace_back();
            for (FrameCursor Part = FirstChild(Child); IsValid(Part); Next(Part))
            {
                switch (GetMagic(Part))
                {
                case MeshVerticesMagicValue:
                    Set.Positions = GetObject(Part);
                    break;
                case MeshNormalsMagicValue:
                    Set.Normals = GetObject(Part);
                    break;
                case MeshFieldSectionMagicValue:
                    Set.Fields.clear();
                    for (FrameCursor Field = FirstChild(Part); IsValid(Field); Next(Field))
                    {
                        Set.Fields.push_back(GetObject(Field)); // one field per child, whatever its magic
                    }
                    break;
                default:
                    break;
                }
            }
        });
    });
    ForEachChild(Cursor, MeshTrianglesMagicValue, [&](const FrameCursor& Child) { Mesh.Triangles = GetObject(Child); });
    ForEachChild(Cursor, MeshWeightsMagicValue, [&](const FrameCursor& Child) {
        Mesh.Weights = GetObject(Child);
        Mesh.WeightRecords = FindWeightRecords(Mesh.Weights);
    });
}

void DecodeRenderPass(LegacyRenderPass& Pass, const FrameCursor& Cursor)
{
    Pass.Data = GetObject(Cursor);
    ForEachChild(Cursor, RenderPassFieldSectionMagicValue, [&](const FrameCursor& Section) {
        Pass.Fields.clear();
        Pass.AssignedCount = 0;
        for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
        {
            LegacyRenderPassField& Field = Pass.Fields.emplace_back();
            Field.Data = GetObject(Child);
            Field.ConstantCount = 0;
            if (GetMagic(Child) == RenderPassFieldConstantMagicValue)
            {
                Field.Constant = Field.Data;
                Field.ConstantCount = Field.Data.CountOf(4);
            }
            Field.AssignedOrdinal = Field.ConstantCount == 0 ? Pass.AssignedCount++ : 0;
        }
    });
    ForEachChild(Cursor, RenderPassTrianglesMagicValue,
                 [&](const FrameCursor& Child) { Pass.Triangles = GetObject(Child); });
}

void DecodeModel(LegacyModel& Model, const FrameCursor& Cursor)
{
    Model = LegacyModel();
    if (GetMagic(Cursor) != ModelMagicValue)
    {
        return;
    }
    Model.Data = GetObject(Cursor);
    ForEachChild(Cursor, RenderPassSectionMagicValue, [&](const FrameCursor& Section) {
        Model.RenderPasses.clear();
        ForEachChild(Section, RenderPassMagicValue,
                     [&](const FrameCursor& Child) { DecodeRenderPass(Model.RenderPasses.emplace_back(), Child); });
    });
}

void DecodeMaterial(LegacyMaterial& Material, const FrameCursor& Cursor)
{
    Material = LegacyMaterial();
    if (GetMagic(Cursor) != MaterialMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, DEP_MaterialSimpleDiffuseColor,
                 [&](const FrameCursor& Child) { Material.DiffuseColor = GetObject(Child); });
    ForEachChild(Cursor, DEP_MaterialSimpleDiffuseTexture, [&](const FrameCursor& Child) {
        Material.DiffuseTexture = GetObject(Child);
        Material.HasDiffuseTexture = true;
    });
}

void DecodeTexture(LegacyTexture& Texture, const FrameCursor& Cursor)
{
    Texture = LegacyTexture();
    ForEachChild(Cursor, DataExtensionReferenceMagicValue,
                 [&](const FrameCursor& Child) { ReadReferenceList(Texture.References, Child); });
    ForEachChild(Cursor, TextureImageSectionMagicValue, [&](const FrameCursor& Section) {
        Texture.Images.clear();
        ForEachChild(Section, TextureMapImageMagicValue, [&](const FrameCursor& Child) {
            Texture.Images.push_back({GetObject(Child), GetObject(Child, 12)});
        });
    });
}

void DecodeTracks(std::vector<LegacyTrack>& Tracks, const FrameCursor& Section, uint32_t KeysMagic)
{
    Tracks.clear();
    ForEachChild(Section, KeysMagic,
                 [&](const FrameCursor& Child) { Tracks.push_back({GetObject(Child), GetObject(Child, 12)}); });
}

void DecodeAnimation(LegacyAnimation& Animation, const FrameCursor& Cursor)
{
    Animation = LegacyAnimation();
    if (GetMagic(Cursor) != AnimationMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, AnimationVectorTrackSectionMagicValue, [&](const FrameCursor& Section) {
        DecodeTracks(Animation.VectorTracks, Section, AnimationVectorTrackKeysMagicValue);
    });
    ForEachChild(Cursor, AnimationTransformTrackSectionMagicValue, [&](const FrameCursor& Section) {
        DecodeTracks(Animation.TransformTracks, Section, AnimationTransformTrackKeysMagicValue);
    });
}

// Sizes the array to the section's children plus the empty element 0 and decodes child k
// into element k.
template <typename Element, typename Decoder>
void DecodeSection(std::vector<Element>& Array, const FrameCursor& Section, Decoder&& Decode)
{
    Array.clear();
    Array.resize(size_t(CountChildren(Section)) + 1);
    size_t Index = 1;
    for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
    {
        Decode(Array[Index++], Child);
    }
}

void ReadVersionSection(LegacyScene& Scene, const FrameCursor& Section)
{
    for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
    {
        const ObjectBytes Data = GetObject(Child);
        if (GetMagic(Child) == RuntimeVersionMagicValue)
        {
            for (uint32_t Index = 0; Index < 4; ++Index)
            {
                Scene.Version.RuntimeVersion[Index] = GetString(Child, Data.Word(4 * Index, UINT32_MAX));
            }
        }
        else if (GetMagic(Child) == ExporterVersionMagicValue)
        {
            for (uint32_t Index = 0; Index < 3; ++Index)
            {
                Scene.Version.ExporterVersion[Index] = GetString(Child, Data.Word(4 * Index, UINT32_MAX));
            }
            ForEachChild(Child, ModelerAxisSystemMagicValue, [&](const FrameCursor& Axes) {
                const ObjectBytes AxisData = GetObject(Axes);
                // Only a whole axis system is taken; a cut one would mix old and new values.
                if (AxisData.Has(0, 48))
                {
                    for (uint32_t Index = 0; Index < 12; ++Index)
                    {
                        Scene.Version.AxisSystem[Index] = AxisData.Real(4 * Index);
                    }
                }
            });
        }
    }
}

void ReadVersionFrameDirectory(LegacyScene& Scene, const FrameDirectoryView& View)
{
    for (FrameCursor Cursor = RootCursor(&View, &Scene.VersionStringTable); IsValid(Cursor); Next(Cursor))
    {
        if (GetMagic(Cursor) == StringTableMagicValue)
        {
            Scene.VersionStringTable.Load(GetObject(Cursor));
        }
        else if (GetMagic(Cursor) == VersionSectionMagicValue)
        {
            ReadVersionSection(Scene, Cursor);
        }
    }
}

} // namespace

void DispatchSection(LegacyScene& Scene, const FrameCursor& Cursor, uint32_t SectionFilter)
{
    switch (GetMagic(Cursor))
    {
    case StringTableMagicValue:
        Scene.MainStringTable.Load(GetObject(Cursor));
        break;
    case DataExtensionSectionMagicValue:
        if (SectionFilter & DataExtensionSectionFilter)
            DecodeSection(Scene.DataExtensions, Cursor, DecodeDataExtension);
        break;
    case TransformChannelSectionMagicValue:
        if (SectionFilter & TransformChannelSectionFilter)
            DecodeSection(Scene.TransformChannels, Cursor, DecodeTransformChannel);
        break;
    case MeshSectionMagicValue:
        if (SectionFilter & MeshSectionFilter)
            DecodeSection(Scene.Meshes, Cursor, DecodeMesh);
        break;
    case SkeletonSectionMagicValue:
        if (SectionFilter & SkeletonSectionFilter)
            DecodeSection(Scene.Skeletons, Cursor, DecodeSkeleton);
        break;
    case TextureSectionMagicValue:
        if (SectionFilter & TextureSectionFilter)
            DecodeSection(Scene.Textures, Cursor, DecodeTexture);
        break;
    case MaterialSectionMagicValue:
        if (SectionFilter & MaterialSectionFilter)
            DecodeSection(Scene.Materials, Cursor, DecodeMaterial);
        break;
    case FormSectionMagicValue:
        if (SectionFilter & FormSectionFilter)
            DecodeSection(Scene.Forms, Cursor, DecodeForm);
        break;
    case ModelSectionMagicValue:
        if (SectionFilter & ModelSectionFilter)
            DecodeSection(Scene.Models, Cursor, DecodeModel);
        break;
    case AnimationSectionMagicValue:
        if (SectionFilter & AnimationSectionFilter)
            DecodeSection(Scene.Animations, Cursor, DecodeAnimation);
        break;
    default:
        break;
    }
}

void LoadLegacyScene(LegacyScene& Scene, ZVNFile& File, uint32_t SectionFilter)
{
    Scene = LegacyScene();
    for (uint32_t Index = 0; Index < File.GetFrameDirectoryCount(); ++Index)
    {
        const uint32_t Magic = File.GetFileDirectoryEntry(Index).MagicValue;
        if (Magic != StandardFrameDirectoryMagicValue && Magic != VersionFrameDirectoryMagicValue)
        {
            continue;
        }
        if (!File.LoadFrameDirectory(Index))
        {
            continue; // did not arrive whole
        }
        // The scene keeps the bytes; moving the buffer keeps its address.
        Scene.FrameDirectoryBytes.push_back(File.TakeFrameDirectory());
        const std::vector<uint8_t>& Bytes = Scene.FrameDirectoryBytes.back();
        const FrameDirectoryView View(Bytes.data(), static_cast<uint32_t>(Bytes.size()));
        if (Magic == VersionFrameDirectoryMagicValue)
        {
            ReadVersionFrameDirectory(Scene, View);
            continue;
        }
        for (FrameCursor Cursor = RootCursor(&View, &Scene.MainStringTable); IsValid(Cursor); Next(Cursor))
        {
            DispatchSection(Scene, Cursor, SectionFilter);
        }
    }
}

uint32_t GetDataExtensionCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.DataExtensions.size()); }
const DataExtension* GetDataExtension(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.DataExtensions, Index); }
uint32_t GetTransformChannelCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.TransformChannels.size()); }
const ReferenceList* GetTransformChannel(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.TransformChannels, Index); }
uint32_t GetTextureCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Textures.size()); }
const LegacyTexture* GetTexture(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Textures, Index); }
uint32_t GetSkeletonCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Skeletons.size()); }
const LegacySkeleton* GetSkeleton(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Skeletons, Index); }
uint32_t GetMeshCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Meshes.size()); }
const LegacyMesh* GetMesh(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Meshes, Index); }
uint32_t GetFormCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Forms.size()); }
const LegacyForm* GetForm(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Forms, Index); }
uint32_t GetMaterialCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Materials.size()); }
const LegacyMaterial* GetMaterial(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Materials, Index); }
uint32_t GetModelCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Models.size()); }
const LegacyModel* GetModel(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Models, Index); }
uint32_t GetAnimationCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Animations.size()); }
const LegacyAnimation* GetAnimation(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Animations, Index); }

const char* GetTransformChannelName(const LegacyScene& Scene, uint32_t Channel)
{
    const ReferenceList* List = GetTransformChannel(Scene, Channel);
    return List == nullptr ? nullptr
                           : GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, *List, "__ObjectName");
}

const char* GetTextureName(const LegacyScene& Scene, const LegacyTexture& Texture)
{
    return GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, Texture.References, "__ObjectName");
}

const char* GetTextureFileName(const LegacyScene& Scene, const LegacyTexture& Texture)
{
    return GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, Texture.References, "__FileName");
}

uint32_t GetBoneCount(const LegacySkeleton& Skeleton)
{
    return static_cast<uint32_t>(Skeleton.Bones.size());
}

namespace
{
// Bone data: ParentIndex u32 at 0, Position f32[3] at 4, Orientation f32[4] at 16,
// ScaleShear f32[9] at 32; each field defaults on its own when the data is short.
ObjectBytes BoneData(const LegacySkeleton& Skeleton, uint32_t Bone)
{
    return Bone < Skeleton.Bones.size() ? Skeleton.Bones[Bone] : ObjectBytes{};
}

void ReadReals(ObjectBytes Data, uint32_t Offset, uint32_t Count, const float* Defaults, float* Values)
{
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Values[Index] = Data.Real(Offset + 4 * Index, Defaults[Index]);
    }
}
} // namespace

uint32_t GetBoneParentIndex(const LegacySkeleton& Skeleton, uint32_t Bone)
{
    return BoneData(Skeleton, Bone).Word(0);
}

void GetBonePosition(const LegacySkeleton& Skeleton, uint32_t Bone, float Position[3])
{
    static const float Zero[3] = {0, 0, 0};
    ReadReals(BoneData(Skeleton, Bone), 4, 3, Zero, Position);
}

void GetBoneOrientation(const LegacySkeleton& Skeleton, uint32_t Bone, float Orientation[4])
{
    static const float Identity[4] = {0, 0, 0, 1};
    ReadReals(BoneData(Skeleton, Bone), 16, 4, Identity, Orientation);
}

void GetBoneScaleShear(const LegacySkeleton& Skeleton, uint32_t Bone, float ScaleShear[9])
{
    static const float Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ReadReals(BoneData(Skeleton, Bone), 32, 9, Identity, ScaleShear);
}

const LegacyFormSkeleton* GetFormSkeleton(const LegacyForm& Form, uint32_t Index) { return ElementAt(Form.FormSkeletons, Index); }
const LegacyFormMesh* GetFormMesh(const LegacyForm& Form, uint32_t Index) { return ElementAt(Form.FormMeshes, Index); }
uint32_t GetFormSkeletonIndex(const LegacyFormSkeleton& FormSkeleton) { return FormSkeleton.Data.Word(0); }
uint32_t GetBoneChannelCount(const LegacyFormSkeleton& FormSkeleton) { return FormSkeleton.BoneChannels.CountOf(4); }
uint32_t GetBoneChannel(const LegacyFormSkeleton& FormSkeleton, uint32_t Bone)
{
    return Bone < GetBoneChannelCount(FormSkeleton) ? FormSkeleton.BoneChannels.Word(4 * Bone) : 0;
}
uint32_t GetFormMeshIndex(const LegacyFormMesh& FormMesh) { return FormMesh.Data.Word(0); }
uint32_t GetMeshBoneCount(const LegacyFormMesh& FormMesh) { return static_cast<uint32_t>(FormMesh.MeshBones.size()); }
uint32_t GetMeshBone(const LegacyFormMesh& FormMesh, uint32_t Index)
{
    return Index < FormMesh.MeshBones.size() ? FormMesh.MeshBones[Index].Word(0) : 0;
}

namespace
{
const uint8_t* ElementOf(ObjectBytes Data, uint32_t ElementSize, uint32_t Index)
{
    return Index < Data.CountOf(ElementSize) ? Data.Data + size_t(Index) * ElementSize : nullptr;
}
} // namespace

uint32_t GetPositionCount(const LegacyVertexSet& Set) { return Set.Positions.CountOf(12); }
const uint8_t* GetPosition(const LegacyVertexSet& Set, uint32_t Index) { return ElementOf(Set.Positions, 12, Index); }
uint32_t GetNormalCount(const LegacyVertexSet& Set) { return Set.Normals.CountOf(12); }
const uint8_t* GetNormal(const LegacyVertexSet& Set, uint32_t Index) { return ElementOf(Set.Normals, 12, Index); }
uint32_t GetFieldCount(const LegacyVertexSet& Set) { return static_cast<uint32_t>(Set.Fields.size()); }

uint32_t GetFieldDimension(const LegacyVertexSet& Set, uint32_t Field)
{
    return Field < Set.Fields.size() ? Set.Fields[Field].Word(0) : 0;
}

uint32_t GetFieldElementCount(const LegacyVertexSet& Set, uint32_t Field)
{
    const uint64_t ElementSize = uint64_t(GetFieldDimension(Set, Field)) * 4;
    if (ElementSize == 0 || ElementSize > UINT32_MAX)
    {
        return 0; // a field without floats per element has no elements
    }
    return Set.Fields[Field].From(4).CountOf(static_cast<uint32_t>(ElementSize));
}

const uint8_t* GetFieldElement(const LegacyVertexSet& Set, uint32_t Field, uint32_t Element)
{
    if (Element >= GetFieldElementCount(Set, Field))
    {
        return nullptr;
    }
    return Set.Fields[Field].Data + 4 + size_t(Element) * GetFieldDimension(Set, Field) * 4;
}

float ReadElementReal(const uint8_t* Element, uint32_t Index)
{
    return Element != nullptr ? zarvel::ReadReal32LE(Element + 4 * size_t(Index)) : 0.0f;
}

const LegacyVertexSet* GetVertexSet(const LegacyMesh& Mesh, uint32_t Index) { return ElementAt(Mesh.VertexSets, Index); }
uint32_t GetTriangleCount(const LegacyMesh& Mesh) { return Mesh.Triangles.CountOf(24); }

uint32_t GetTrianglePositionIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner)
{
    return Triangle < GetTriangleCount(Mesh) && Corner < 3 ? Mesh.Triangles.Word(24 * Triangle + 4 * Corner) : 0;
}

uint32_t GetTriangleNormalIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner)
{
    return Triangle < GetTriangleCount(Mesh) && Corner < 3 ? Mesh.Triangles.Word(24 * Triangle + 12 + 4 * Corner) : 0;
}

namespace
{
// The word at Word of the weight records.
uint32_t WeightWord(const LegacyMesh& Mesh, uint64_t Word)
{
    return Word < UINT32_MAX / 4 ? Mesh.Weights.From(12).Word(static_cast<uint32_t>(4 * Word)) : 0;
}
} // namespace

uint32_t GetVertexWeightCount(const LegacyMesh& Mesh, uint32_t Vertex)
{
    return Vertex < Mesh.WeightRecords.size() ? WeightWord(Mesh, Mesh.WeightRecords[Vertex]) : 0;
}

uint32_t GetVertexWeightBone(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair)
{
    if (Pair >= GetVertexWeightCount(Mesh, Vertex))
    {
        return 0;
    }
    return WeightWord(Mesh, Mesh.WeightRecords[Vertex] + 1 + 2 * uint64_t(Pair));
}

float GetVertexWeight(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair)
{
    if (Pair >= GetVertexWeightCount(Mesh, Vertex))
    {
        return 0.0f;
    }
    return std::bit_cast<float>(WeightWord(Mesh, Mesh.WeightRecords[Vertex] + 2 + 2 * uint64_t(Pair)));
}

uint32_t GetModelFormIndex(const LegacyModel& Model) { return Model.Data.Word(0); }
const LegacyRenderPass* GetRenderPass(const LegacyModel& Model, uint32_t Index) { return ElementAt(Model.RenderPasses, Index); }
uint32_t GetRenderPassFormMesh(const LegacyRenderPass& Pass) { return Pass.Data.Word(0); }
uint32_t GetRenderPassMaterial(const LegacyRenderPass& Pass) { return Pass.Data.Word(4); }

namespace
{
uint32_t RecordWords(const LegacyRenderPass& Pass)
{
    return 1 + 3 * Pass.AssignedCount;
}
} // namespace

uint32_t GetRenderPassTriangleCount(const LegacyRenderPass& Pass)
{
    const uint32_t Stated = Pass.Triangles.Word(0);
    const uint32_t Present = Pass.Triangles.From(4).CountOf(4 * RecordWords(Pass));
    return Stated < Present ? Stated : Present;
}

uint32_t GetRenderPassMeshTriangle(const LegacyRenderPass& Pass, uint32_t Triangle)
{
    return Triangle < GetRenderPassTriangleCount(Pass) ? Pass.Triangles.Word(4 + 4 * RecordWords(Pass) * Triangle) : 0;
}

uint32_t GetRenderPassFieldIndex(const LegacyRenderPass& Pass, uint32_t Field, uint32_t Triangle, uint32_t Corner)
{
    if (Field >= Pass.Fields.size() || Pass.Fields[Field].ConstantCount != 0 || Corner >= 3 ||
        Triangle >= GetRenderPassTriangleCount(Pass))
    {
        return 0;
    }
    const uint32_t Word = 1 + Pass.AssignedCount * Corner + Pass.Fields[Field].AssignedOrdinal;
    return Pass.Triangles.Word(4 + 4 * (RecordWords(Pass) * Triangle + Word));
}

const uint8_t* GetRenderPassConstant(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() && Pass.Fields[Field].ConstantCount != 0 ? Pass.Fields[Field].Constant.Data
                                                                                : nullptr;
}

uint32_t GetRenderPassConstantCount(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() ? Pass.Fields[Field].ConstantCount : 0;
}

uint32_t GetRenderPassMeshField(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() ? Pass.Fields[Field].Data.Word(0) : 0;
}

bool MaterialHasTexture(const LegacyMaterial& Material) { return Material.HasDiffuseTexture; }
uint32_t GetMaterialColorField(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(0); }
uint32_t GetMaterialTextureIndex(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(4); }
uint32_t GetMaterialTextureCoordinateField(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(8); }

uint32_t GetTextureImageWidth(const LegacyTextureImage& Image) { return Image.Header.Word(0); }
uint32_t GetTextureImageHeight(const LegacyTextureImage& Image) { return Image.Header.Word(4); }
uint32_t GetTextureImageFormat(const LegacyTextureImage& Image) { return Image.Header.Word(8); }
uint32_t GetTransformTrackChannel(const LegacyTrack& Track) { return Track.Header.Word(0); }
uint32_t GetTrackType(const LegacyTrack& Track) { return Track.Header.Word(8); }

} // namespace zvn2zv2
