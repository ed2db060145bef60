#pragma once

// The tool interface: the plain functions through which the exporter learns the art tool's
// scene. Exactly one tool implements them and is linked with the exporter (the converter's
// implementation answers from its tool scene; the exporter's tests link a small hand-made
// tool). The ToolScene is opaque here; nodes are the tool node graph's, and several queries
// return a node itself as the handle for a further set of queries (a texture's image, a
// material's maps, a mesh's geometry and skin).
//
// Queries a tool cannot answer say there is nothing: 0, false, null, or no action.

#include "export/zarvel_tool_node_graph.h"

#include <cstdint>

namespace zarvel
{

struct TriangleIterator;
struct VariantReference;

// Scene and axes.
ToolNodeGraph* BuildToolNodeGraph(ToolScene* Tool);
void ReleaseToolNodeGraph(ToolScene* Tool, ToolNodeGraph* Graph);
const char* GetArtToolName(ToolScene* Tool);
void GetArtToolRevision(ToolScene* Tool, int32_t* Major, int32_t* Minor);
void GetArtToolAxes(ToolScene* Tool, float* UnitsPerMeter, float RightVector[3], float UpVector[3], float BackVector[3]);
const char* GetSourceFileName(ToolScene* Tool);

// Bones.
const char* GetBoneName(ToolScene* Tool, BoneNode* Bone, StringTable* Strings);
BoneNode* GetBoneParent(ToolScene* Tool, BoneNode* Bone);
int32_t GetBoneDepth(ToolScene* Tool, BoneNode* Bone); // number of ancestors
// The bone's current local transform parts, and its world transform parts.
void GetBoneTransforms(ToolScene* Tool, BoneNode* Bone, float LocalPosition[3], float LocalOrientation[4],
                       float LocalScaleShear[9], float WorldPosition[3], float WorldOrientation[4],
                       float WorldScaleShear[9]);
void ResetToRestPose(ToolScene* Tool);
bool BoneHasLightInfo(ToolScene* Tool, BoneNode* Bone);
bool BoneHasCameraInfo(ToolScene* Tool, BoneNode* Bone);

// Textures; the image handle is null for a texture without pixels.
const char* GetTextureName(ToolScene* Tool, TextureNode* Texture, StringTable* Strings);
const char* GetTextureFileName(ToolScene* Tool, TextureNode* Texture);
TextureNode* GetTextureImage(ToolScene* Tool, TextureNode* Texture);
bool TextureHasAlpha(TextureNode* Image);
int32_t GetTextureWidth(TextureNode* Image);
int32_t GetTextureHeight(TextureNode* Image);
int32_t GetTextureStride(TextureNode* Image);
const uint8_t* GetTexturePixels(TextureNode* Image);

// Materials.
const char* GetMaterialName(ToolScene* Tool, MaterialNode* Material, StringTable* Strings);
TextureNode* GetMaterialTexture(ToolScene* Tool, MaterialNode* Material);
MaterialNode* GetMaterialMaps(ToolScene* Tool, MaterialNode* Material);
int32_t GetMaterialMapCount(MaterialNode* Maps);
MaterialNode* GetMaterialMap(ToolScene* Tool, MaterialNode* Maps, int32_t Index);
const char* GetMaterialMapUsage(MaterialNode* Maps, StringTable* Strings, int32_t Index);

// Meshes.
const char* GetMeshName(ToolScene* Tool, MeshNode* Mesh, StringTable* Strings);
int32_t GetMeshType(ToolScene* Tool, MeshNode* Mesh);
MeshNode* GetMeshGeometry(ToolScene* Tool, MeshNode* Mesh);
void ReleaseMeshGeometry(ToolScene* Tool, MeshNode* Geometry);
int32_t GetMeshVertexCount(MeshNode* Geometry);
int32_t GetMeshTriangleCount(MeshNode* Geometry);
int32_t GetMeshMaterialCount(MeshNode* Geometry);
int32_t GetMeshColorChannelCount(MeshNode* Geometry);
int32_t GetMeshTextureCoordinateChannelCount(MeshNode* Geometry);
void GetMeshVertexPosition(MeshNode* Geometry, int32_t Vertex, float Position[3]);
MaterialNode* GetMeshMaterial(ToolScene* Tool, MeshNode* Geometry, int32_t Slot);
// Null when the mesh hangs rigidly on one bone (GetMeshRigidBone), else the skin handle.
MeshNode* GetMeshSkin(ToolScene* Tool, MeshNode* Mesh);
void ReleaseMeshSkin(ToolScene* Tool, MeshNode* Skin);
BoneNode* GetMeshRigidBone(ToolScene* Tool, MeshNode* Mesh);
int32_t GetSkinBoneCount(MeshNode* Skin);
BoneNode* GetSkinBone(ToolScene* Tool, MeshNode* Skin, int32_t Index);
int32_t GetVertexWeightCount(MeshNode* Skin, int32_t Vertex);
// Weight pair Index of Vertex: a bone (an index into the skin's bones) and its weight. False
// when there is no such pair.
bool GetVertexWeight(ToolScene* Tool, MeshNode* Skin, int32_t Vertex, int32_t Index, uint32_t* Bone, float* Weight);
int32_t GetMeshSnapshotCount(ToolScene* Tool, MeshNode* Mesh);
int32_t GetTriangleAnnotationSetCount(ToolScene* Tool, MeshNode* Geometry);
int32_t GetVertexAnnotationSetCount(ToolScene* Tool, MeshNode* Geometry);

// Triangles of a mesh's geometry.
TriangleIterator* NewTriangleIterator(MeshNode* Geometry); // null when it cannot be allocated
bool IsTriangleIteratorValid(TriangleIterator* Iterator);
void AdvanceTriangleIterator(TriangleIterator* Iterator);
void FreeTriangleIterator(TriangleIterator* Iterator);
uint32_t GetTriangleMaterialSlot(TriangleIterator* Iterator);
uint32_t GetTriangleVertexIndex(TriangleIterator* Iterator, int32_t Corner);
void GetTriangleNormal(TriangleIterator* Iterator, int32_t Corner, float Normal[3]);
void GetTriangleColor(TriangleIterator* Iterator, int32_t Corner, int32_t Channel, float Color[4]);
void GetTriangleTextureCoordinates(TriangleIterator* Iterator, int32_t Corner, int32_t Channel,
                                   float TextureCoordinates[4]);
bool IsTriangleTwoSided(TriangleIterator* Iterator);

// Animations.
const char* GetAnimationName(ToolScene* Tool, AnimationNode* Animation, StringTable* Strings);
int32_t GetAnimationFrameCount(AnimationNode* Animation);
float GetAnimationTimeStep(AnimationNode* Animation);
void SampleAnimation(ToolScene* Tool, AnimationNode* Animation, int32_t Frame, int32_t FrameCountForSampling);
const char* GetVectorTrackName(ToolScene* Tool, AnimationNode* Animation, int32_t Track);
void SampleVectorTrack(float* Value, ToolScene* Tool, AnimationNode* Animation, int32_t Track, int32_t Frame);

// Data a tool may attach to exported records, and per-object user data.
void AttachToolData(ToolScene* Tool, void* Node, VariantReference* ExtendedData);
int32_t GetUserDataCount(ToolScene* Tool, void* Node);

} // namespace zarvel
