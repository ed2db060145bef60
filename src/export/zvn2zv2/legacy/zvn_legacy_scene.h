#pragma once

// The legacy scene: every object of the Standard frame directories of a ZVN file, decoded
// into 1-based arrays, and the axis system of the Version frame directory.
//
// Decoded objects copy no bulk data: they keep ObjectBytes into the frame-directory bytes.
// The scene keeps the bytes of every frame directory it walked (FrameDirectoryBytes), so
// those stay valid until the scene is destroyed, whatever the ZVNFile loads afterwards.
//
// Every array has one element more than its section has children: element 0 is never
// decoded, the k-th child of a section is element k, and all references between objects are
// such indices. Accessors answer null for an index at or beyond the count.

#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_object_graph.h"
#include "rt/zarvel_context.h"

#include <cstdint>
#include <vector>

namespace zvn2zv2
{

struct LegacySkeleton
{
    zarvel::Vector<ObjectBytes> Bones; // 0-based within the skeleton
};

struct LegacyFormSkeleton
{
    ObjectBytes Data;         // word 0: the LegacySkeleton's index
    ObjectBytes PoseWeights;  // u32 array, not used further
    ObjectBytes BoneChannels; // u32 array: per bone of the skeleton, its transform channel
};

struct LegacyFormMesh
{
    ObjectBytes Data;             // word 0: the LegacyMesh's index
    ObjectBytes VertexSetWeights; // u32 array, not used further
    zarvel::Vector<ObjectBytes> MeshBones; // word 0 of each: a bone index in the form's skeleton
};

struct LegacyForm
{
    zarvel::Vector<LegacyFormSkeleton> FormSkeletons;
    zarvel::Vector<LegacyFormMesh> FormMeshes;
};

struct LegacyVertexSet
{
    ObjectBytes Positions; // f32[3] each
    ObjectBytes Normals;   // f32[3] each
    zarvel::Vector<ObjectBytes> Fields; // word 0 Dimension, then the elements
};

struct LegacyMesh
{
    zarvel::Vector<LegacyVertexSet> VertexSets;
    ObjectBytes Triangles; // six u32 each: position indices of corners 0-2, normal indices of corners 0-2
    ObjectBytes Weights;   // 12-byte header, then one record per vertex
    // Per vertex, the word position of its weight record (from the start of the records);
    // vertices beyond it have no record and are unweighted.
    zarvel::Vector<uint32_t> WeightRecords;
};

struct LegacyRenderPassField
{
    ObjectBytes Data;         // assigned fields: word 0 names the mesh field
    uint32_t ConstantCount;   // words of a constant field; 0 for every other field
    ObjectBytes Constant;
    uint32_t AssignedOrdinal; // among the fields whose ConstantCount is 0
};

struct LegacyRenderPass
{
    ObjectBytes Data; // word 0: FormMesh (0-based in the model's form); word 4: LegacyMaterial (1-based)
    zarvel::Vector<LegacyRenderPassField> Fields;
    uint32_t AssignedCount = 0;
    ObjectBytes Triangles; // word 0 TriangleCount, then records of 1 + 3 * AssignedCount words
};

struct LegacyModel
{
    ObjectBytes Data; // word 0: the LegacyForm's index
    zarvel::Vector<LegacyRenderPass> RenderPasses;
};

struct LegacyMaterial
{
    ObjectBytes DiffuseColor;   // not used further
    ObjectBytes DiffuseTexture; // ColorField, TextureIndex, TextureCoordinateField
    bool HasDiffuseTexture = false;
};

struct LegacyTextureImage
{
    ObjectBytes Header;  // Width, Height, Format
    ObjectBytes Payload; // after the 12-byte header
};

struct LegacyTexture
{
    ReferenceList References; // "__ObjectName" and "__FileName" standard properties
    zarvel::Vector<LegacyTextureImage> Images;
};

struct LegacyTrack
{
    ObjectBytes Header;  // transform tracks: word 0 channel, word 8 TrackType
    ObjectBytes Payload; // after the 12-byte header
};

struct LegacyAnimation
{
    zarvel::Vector<LegacyTrack> VectorTracks;
    zarvel::Vector<LegacyTrack> TransformTracks;
};

struct VersionInfo
{
    LegacyString RuntimeVersion[4];
    LegacyString ExporterVersion[3];
    // Origin, RightVector, UpVector, BackVector, three floats each; zeros until read.
    float AxisSystem[12] = {};
};

// Bits of the section filter; the converter sets all of them.
enum LegacySectionFilter : uint32_t
{
    DataExtensionSectionFilter = 0x2,
    TransformChannelSectionFilter = 0x8,
    MeshSectionFilter = 0x10,
    SkeletonSectionFilter = 0x20,
    TextureSectionFilter = 0x40,
    MaterialSectionFilter = 0x80,
    FormSectionFilter = 0x100,
    ModelSectionFilter = 0x200,
    AnimationSectionFilter = 0x400,
    AllSectionsFilter = 0xFFFFFFFF,
};

struct LegacyScene
{
    StringTable MainStringTable;
    StringTable VersionStringTable;
    VersionInfo Version;
    zarvel::Vector<DataExtension> DataExtensions;
    zarvel::Vector<ReferenceList> TransformChannels;
    zarvel::Vector<LegacyTexture> Textures;
    zarvel::Vector<LegacySkeleton> Skeletons;
    zarvel::Vector<LegacyMesh> Meshes;
    zarvel::Vector<LegacyForm> Forms;
    zarvel::Vector<LegacyMaterial> Materials;
    zarvel::Vector<LegacyModel> Models;
    zarvel::Vector<LegacyAnimation> Animations;
    zarvel::Vector<zarvel::Vector<uint8_t>> FrameDirectoryBytes; // every frame directory walked
};

// Clears Scene and decodes every Standard and Version frame directory of File, in order.
// Frame directories that did not arrive whole are skipped.
void LoadLegacyScene(LegacyScene& Scene, ZVNFile& File, uint32_t SectionFilter);
// Decodes the top-level entry at Cursor if it is a known section whose filter bit is set.
void DispatchSection(LegacyScene& Scene, const FrameCursor& Cursor, uint32_t SectionFilter);

// Count (element 0 included) and element of each array; null at or beyond the count.
uint32_t GetDataExtensionCount(const LegacyScene& Scene);
const DataExtension* GetDataExtension(const LegacyScene& Scene, uint32_t Index);
uint32_t GetTransformChannelCount(const LegacyScene& Scene);
const ReferenceList* GetTransformChannel(const LegacyScene& Scene, uint32_t Index);
uint32_t GetTextureCount(const LegacyScene& Scene);
const LegacyTexture* GetTexture(const LegacyScene& Scene, uint32_t Index);
uint32_t GetSkeletonCount(const LegacyScene& Scene);
const LegacySkeleton* GetSkeleton(const LegacyScene& Scene, uint32_t Index);
uint32_t GetMeshCount(const LegacyScene& Scene);
const LegacyMesh* GetMesh(const LegacyScene& Scene, uint32_t Index);
uint32_t GetFormCount(const LegacyScene& Scene);
const LegacyForm* GetForm(const LegacyScene& Scene, uint32_t Index);
uint32_t GetMaterialCount(const LegacyScene& Scene);
const LegacyMaterial* GetMaterial(const LegacyScene& Scene, uint32_t Index);
uint32_t GetModelCount(const LegacyScene& Scene);
const LegacyModel* GetModel(const LegacyScene& Scene, uint32_t Index);
uint32_t GetAnimationCount(const LegacyScene& Scene);
const LegacyAnimation* GetAnimation(const LegacyScene& Scene, uint32_t Index);

// Names: the "__ObjectName" of a transform channel (a bone's name) and of a texture, and a
// texture's "__FileName". Null when absent.
const char* GetTransformChannelName(const LegacyScene& Scene, uint32_t Channel);
const char* GetTextureName(const LegacyScene& Scene, const LegacyTexture& Texture);
const char* GetTextureFileName(const LegacyScene& Scene, const LegacyTexture& Texture);
// How many indices of List lie outside the scene's data extension array (index 0, the empty
// element, lies inside).
uint32_t CountReferencesOutside(const LegacyScene& Scene, const ReferenceList& List);

// Bones; a bone without data (or an index beyond the skeleton) reads as parent 0, position
// 0, the identity orientation and the identity scale-shear.
uint32_t GetBoneCount(const LegacySkeleton& Skeleton);
uint32_t GetBoneParentIndex(const LegacySkeleton& Skeleton, uint32_t Bone);
void GetBonePosition(const LegacySkeleton& Skeleton, uint32_t Bone, float Position[3]);
void GetBoneOrientation(const LegacySkeleton& Skeleton, uint32_t Bone, float Orientation[4]);
void GetBoneScaleShear(const LegacySkeleton& Skeleton, uint32_t Bone, float ScaleShear[9]);

// Forms; null or 0 when out of range.
const LegacyFormSkeleton* GetFormSkeleton(const LegacyForm& Form, uint32_t Index);
const LegacyFormMesh* GetFormMesh(const LegacyForm& Form, uint32_t Index);
uint32_t GetFormSkeletonIndex(const LegacyFormSkeleton& FormSkeleton); // the LegacySkeleton
uint32_t GetBoneChannelCount(const LegacyFormSkeleton& FormSkeleton);
uint32_t GetBoneChannel(const LegacyFormSkeleton& FormSkeleton, uint32_t Bone);
uint32_t GetFormMeshIndex(const LegacyFormMesh& FormMesh); // the LegacyMesh
uint32_t GetMeshBoneCount(const LegacyFormMesh& FormMesh);
uint32_t GetMeshBone(const LegacyFormMesh& FormMesh, uint32_t Index); // a bone of the form's skeleton

// Vertex sets: element pointers are null when out of range (positions and normals are
// f32[3]; field elements Dimension floats).
uint32_t GetPositionCount(const LegacyVertexSet& Set);
const uint8_t* GetPosition(const LegacyVertexSet& Set, uint32_t Index);
uint32_t GetNormalCount(const LegacyVertexSet& Set);
const uint8_t* GetNormal(const LegacyVertexSet& Set, uint32_t Index);
uint32_t GetFieldCount(const LegacyVertexSet& Set);
uint32_t GetFieldDimension(const LegacyVertexSet& Set, uint32_t Field);    // 0 for a missing field
uint32_t GetFieldElementCount(const LegacyVertexSet& Set, uint32_t Field); // 0 when Dimension is 0
const uint8_t* GetFieldElement(const LegacyVertexSet& Set, uint32_t Field, uint32_t Element);
// Reads float Index of a position, normal or field element (0 when absent).
float ReadElementReal(const uint8_t* Element, uint32_t Index);

// Triangles: indices of corner k (0 when out of range).
const LegacyVertexSet* GetVertexSet(const LegacyMesh& Mesh, uint32_t Index);
uint32_t GetTriangleCount(const LegacyMesh& Mesh);
uint32_t GetTrianglePositionIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner);
uint32_t GetTriangleNormalIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner);

// Weights of a vertex (0 when out of range or unweighted); bones index the FormMesh's MeshBones.
uint32_t GetVertexWeightCount(const LegacyMesh& Mesh, uint32_t Vertex);
uint32_t GetVertexWeightBone(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair);
float GetVertexWeight(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair);

// Models and render passes.
uint32_t GetModelFormIndex(const LegacyModel& Model);
const LegacyRenderPass* GetRenderPass(const LegacyModel& Model, uint32_t Index);
uint32_t GetRenderPassFormMesh(const LegacyRenderPass& Pass);
uint32_t GetRenderPassMaterial(const LegacyRenderPass& Pass);
uint32_t GetRenderPassTriangleCount(const LegacyRenderPass& Pass); // records present
uint32_t GetRenderPassMeshTriangle(const LegacyRenderPass& Pass, uint32_t Triangle);
// The element index of field f at corner k of pass triangle t; 0 for constant fields.
uint32_t GetRenderPassFieldIndex(const LegacyRenderPass& Pass, uint32_t Field, uint32_t Triangle, uint32_t Corner);
const uint8_t* GetRenderPassConstant(const LegacyRenderPass& Pass, uint32_t Field); // null unless constant
uint32_t GetRenderPassConstantCount(const LegacyRenderPass& Pass, uint32_t Field);
uint32_t GetRenderPassMeshField(const LegacyRenderPass& Pass, uint32_t Field);

// Materials: 0 for all three when the texture child is missing.
bool MaterialHasTexture(const LegacyMaterial& Material);
uint32_t GetMaterialColorField(const LegacyMaterial& Material);
uint32_t GetMaterialTextureIndex(const LegacyMaterial& Material);
uint32_t GetMaterialTextureCoordinateField(const LegacyMaterial& Material);

// Texture images and tracks.
uint32_t GetTextureImageWidth(const LegacyTextureImage& Image);
uint32_t GetTextureImageHeight(const LegacyTextureImage& Image);
uint32_t GetTextureImageFormat(const LegacyTextureImage& Image);
uint32_t GetTransformTrackChannel(const LegacyTrack& Track);
uint32_t GetTrackType(const LegacyTrack& Track);

} // namespace zvn2zv2
