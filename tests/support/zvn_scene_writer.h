#pragma once

// Writes whole legacy scenes for tests: skeletons, meshes, forms, models, materials, textures,
// animations and the data extensions that name them, laid out as the legacy reader expects.
// Objects are described by plain structs (designated initializers read well; every field has
// a default, so an initializer may leave any of them out) and added one by one; every Add
// returns the object's 1-based index in its section, which is how legacy objects refer to
// each other (element 0 of every decoded array is empty).
//
// The writer checks nothing: indices, counts and record lengths are written as given, so tests
// can describe broken scenes too. Anything the structs cannot say is done on the result of
// Build(), which is the low-level ZVNFileSpec of zvn_test_writer.h.
//
// Standard frame directory, top-level entries in this order:
//   StringTable (always; the interned main string table)
//   DataExtensionSection, TransformChannelSection, TextureSection, SkeletonSection,
//   MeshSection, MaterialSection, FormSection, ModelSection, AnimationSection
//   (each only when at least one object of its kind was added)
//
// Version frame directory (before or after the Standard one, or left out):
//   StringTable (the version string table), VersionSection > RuntimeVersion,
//   ExporterVersion > ModelerAxisSystem (only after SetAxisSystem)
//
// Layout choices of this writer: string tables are padded with zero bytes to a multiple of
// four bytes after their ByteCount bytes, so every object's data stays 4-byte aligned within
// its frame directory. Section and container objects (sections, skeletons, meshes, forms,
// materials, textures, models, animations, transform channels) carry no data of their own.

#include "zvn_test_writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zvntest
{

using Vector3 = std::array<float, 3>;

Bytes Real32Bytes(std::initializer_list<float> Values);
Bytes Real32Bytes(const std::vector<float>& Values);

// Bone data: ParentIndex u32, Position f32[3], Orientation f32[4] (x, y, z, w), ScaleShear
// f32[9] row by row; 68 bytes. Name is not part of the bone: bones are named through the
// transform channels of a form; AddBoneChannels makes those channels from these names.
struct SceneBone
{
    std::string Name = {};
    uint32_t Parent = 0; // index within the skeleton; the bone's own index for a root
    Vector3 Position = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> Orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 9> ScaleShear = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

// Field data: Dimension u32, then the flat Values (Dimension floats per element).
struct SceneMeshField
{
    uint32_t Dimension = 0;
    std::vector<float> Values = {};
};

// Written as MeshVertices, MeshNormals (f32[3] each) and a MeshFieldSection of MeshField
// entries; all three children are written even when empty.
struct SceneVertexSet
{
    std::vector<Vector3> Positions = {};
    std::vector<Vector3> Normals = {};
    std::vector<SceneMeshField> Fields = {};
};

// Six u32: position indices of corners 0, 1, 2, then normal indices of corners 0, 1, 2.
struct SceneTriangle
{
    std::array<uint32_t, 3> Positions = {0, 0, 0};
    std::array<uint32_t, 3> Normals = {0, 0, 0};
};

struct SceneVertexWeight
{
    uint32_t Bone = 0; // position in the form mesh's MeshBones
    float Weight = 0.0f;
};

// Children in order: MeshVertexSetSection, MeshTriangles, then MeshWeights when Weights is
// set. Weights data: VertexCount u32 (= Weights->size()), two unused u32 (0), then per vertex
// WeightCount u32 followed by WeightCount pairs {u32 bone, f32 weight}.
struct SceneMesh
{
    std::vector<SceneVertexSet> VertexSets = {};
    std::vector<SceneTriangle> Triangles = {};
    std::optional<std::vector<std::vector<SceneVertexWeight>>> Weights = {};
};

// FormSkeleton data: skeleton index u32; children FormBoneChannels (u32 per bone: its
// transform channel) and FormPoseWeights (u32 array), both always written.
struct SceneFormSkeleton
{
    uint32_t Skeleton = 0;
    std::vector<uint32_t> BoneChannels = {};
    std::vector<uint32_t> PoseWeights = {};
};

// FormMesh data: mesh index u32; children FormVertexSetWeights (u32 array) and
// FormMeshBoneSection > FormMeshBone (data: a bone index in the form's skeleton).
struct SceneFormMesh
{
    uint32_t Mesh = 0;
    std::vector<uint32_t> MeshBones = {};
    std::vector<uint32_t> VertexSetWeights = {};
};

// Children in order: FormSkeletonSection, FormMeshSection.
struct SceneForm
{
    std::vector<SceneFormSkeleton> Skeletons = {};
    std::vector<SceneFormMesh> Meshes = {};
};

// A render-pass field that takes its values from a mesh field (data: the field index u32).
struct SceneAssignedField
{
    uint32_t MeshField = 0;
};

// A render-pass field with constant words (data: the words as given; see Real32Bytes).
struct SceneConstantField
{
    Bytes Words = {};
};

using SceneRenderPassField = std::variant<SceneAssignedField, SceneConstantField>;

// Record: the mesh triangle u32, then FieldIndices as given: for corner 0, 1, 2 in turn one
// element index per assigned field, so 3 × AssignedCount of them.
struct SceneRenderPassTriangle
{
    uint32_t MeshTriangle = 0;
    std::vector<uint32_t> FieldIndices = {};
};

// Data: form mesh index u32 (0-based, within the model's form), material index u32 (1-based).
// Children in order: RenderPassFieldSection, RenderPassTriangles (TriangleCount u32, then the
// records).
struct SceneRenderPass
{
    uint32_t FormMesh = 0;
    uint32_t Material = 0;
    std::vector<SceneRenderPassField> Fields = {};
    std::vector<SceneRenderPassTriangle> Triangles = {};
};

// DEP_MaterialSimpleDiffuseTexture data: ColorField, TextureIndex (1-based), TextureCoordinateField.
struct SceneDiffuseTexture
{
    uint32_t ColorField = 0;
    uint32_t Texture = 0;
    uint32_t TextureCoordinateField = 0;
};

// Children in order: DEP_MaterialSimpleDiffuseColor (bytes as given) and
// DEP_MaterialSimpleDiffuseTexture, each only when set.
struct SceneMaterial
{
    std::optional<SceneDiffuseTexture> DiffuseTexture = {};
    std::optional<Bytes> DiffuseColor = {};
};

// TextureMapImage data: Width, Height, Format (u32 each), then Payload.
struct SceneTextureImage
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Format = 0;
    Bytes Payload = {};
};

// A TextureMap entry with children DataExtensionReference (one "__Standard" extension holding
// "__ObjectName" = Name and "__FileName" = FileName) and TextureImageSection > TextureMapImage.
struct SceneTexture
{
    std::string Name = {};
    std::string FileName = {};
    std::vector<SceneTextureImage> Images = {};
};

// AnimationTransformTrackKeys data: the 12-byte header Channel, Unused, TrackType, then Payload.
struct SceneTransformTrack
{
    uint32_t Channel = 0;
    uint32_t Unused = 0;
    uint32_t TrackType = 0;
    Bytes Payload = {};
};

// AnimationVectorTrackKeys data: the 12-byte header as given, then Payload.
struct SceneVectorTrack
{
    std::array<uint32_t, 3> Header = {0, 0, 0};
    Bytes Payload = {};
};

// Children in order: AnimationVectorTrackSection, AnimationTransformTrackSection (both always).
struct SceneAnimation
{
    std::vector<SceneTransformTrack> TransformTracks = {};
    std::vector<SceneVectorTrack> VectorTracks = {};
};

// A data-extension property; each value is a string value (data: u32 0, string index u32).
struct SceneProperty
{
    std::string Name = {};
    std::vector<std::string> Values = {};
};

enum class VersionPlacement
{
    BeforeStandard,
    AfterStandard,
    Omitted,
};

class LegacySceneWriter
{
  public:
    // Index of Text in the main string table; the same text always gets the same index, and
    // new texts get the next index (a data extension's strings are met in pre-order).
    uint32_t InternString(const std::string& Text);

    // DataExtension (data: name string index) > DataExtensionPropertySection >
    // DataExtensionProperty (data: name string index) > DataExtensionValueSection >
    // DataExtensionPropertyValue.
    uint32_t AddDataExtension(const std::string& Name, const std::vector<SceneProperty>& Properties);

    // A "__Standard" extension with "__ObjectName" = BoneName, and a transform channel whose
    // DataExtensionReference names it.
    uint32_t AddTransformChannel(const std::string& BoneName);
    // A transform channel whose DataExtensionReference holds References as given.
    uint32_t AddTransformChannelReferencing(const std::vector<uint32_t>& References);
    // One AddTransformChannel per bone, by Name; the channel indices in bone order, ready for
    // SceneFormSkeleton::BoneChannels.
    std::vector<uint32_t> AddBoneChannels(const std::vector<SceneBone>& Bones);

    uint32_t AddTexture(const SceneTexture& Texture);
    // Skeleton > BoneSection > Bone per bone.
    uint32_t AddSkeleton(const std::vector<SceneBone>& Bones);
    uint32_t AddMesh(const SceneMesh& Mesh);
    uint32_t AddMaterial(const SceneMaterial& Material);
    uint32_t AddForm(const SceneForm& Form);
    // Model (data: form index u32) > RenderPassSection > RenderPass per pass.
    uint32_t AddModel(uint32_t Form, const std::vector<SceneRenderPass>& RenderPasses);
    uint32_t AddAnimation(const SceneAnimation& Animation);

    // Origin, RightVector, UpVector, BackVector; without a call no ModelerAxisSystem is written.
    void SetAxisSystem(const std::array<float, 12>& Axes);
    void SetRuntimeVersion(const std::array<std::string, 4>& Strings);  // default: all empty
    void SetExporterVersion(const std::array<std::string, 3>& Strings); // default: all empty
    void SetVersionPlacement(VersionPlacement Where);                   // default: BeforeStandard

    FrameDirectory BuildStandardFrameDirectory() const;
    FrameDirectory BuildVersionFrameDirectory() const;
    // The frame directories in file order, as SetVersionPlacement says.
    ZVNFileSpec Build() const;
    Bytes Write() const;

  private:
    struct StringTable
    {
        std::vector<std::string> Strings;
        std::map<std::string, uint32_t> Indices;

        uint32_t Intern(const std::string& Text);
        FrameEntry Encode() const;
    };

    uint32_t AddStandardExtension(const std::vector<SceneProperty>& Properties);
    static uint32_t Append(std::vector<FrameEntry>& Section, FrameEntry Object);

    StringTable MainStrings;
    std::vector<FrameEntry> DataExtensions;
    std::vector<FrameEntry> TransformChannels;
    std::vector<FrameEntry> Textures;
    std::vector<FrameEntry> Skeletons;
    std::vector<FrameEntry> Meshes;
    std::vector<FrameEntry> Materials;
    std::vector<FrameEntry> Forms;
    std::vector<FrameEntry> Models;
    std::vector<FrameEntry> Animations;

    std::array<std::string, 4> RuntimeVersion;
    std::array<std::string, 3> ExporterVersion;
    std::optional<std::array<float, 12>> AxisSystem;
    VersionPlacement Placement = VersionPlacement::BeforeStandard;
};

} // namespace zvntest
