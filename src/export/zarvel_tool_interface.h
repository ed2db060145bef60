#pragma once

// The tool interface: the queries through which the exporter learns the art tool's scene,
// as a table the exporter is handed with the tool's own context. Each tool fills one (the
// converter from its tool scene, the exporter's tests from a small hand-made scene), so the
// exporter knows no tool and several tools can live in one process.
//
// Every query takes the table's Context first, as the tool's own pointer; the exporter never
// looks behind it. Nodes are the tool node graph's, and several queries return a node itself
// as the handle for a further set of queries (a texture's image, a material's maps, a mesh's
// geometry and skin). A tool may throw from a query: the export's fault guard catches it.
//
// Queries a tool cannot answer say there is nothing: 0, false, null, or no action. Every
// member must be set (ZARVEL_TOOL_INTERFACE_QUERIES below sets them all); the exporter calls
// them without checking.

#include "export/zarvel_tool_node_graph.h"

#include <cstdint>

namespace zarvel
{

struct MemberDefinition;
struct VariantReference;

// A tool's set of per-triangle or per-vertex annotations of one mesh (non-rendering data of
// one type), opaque to the exporter: got from the tool, asked about, and handed back.
struct ToolAnnotationSet;

// A walk over the triangles of a mesh's geometry: the mesh node and the current triangle.
// Made by the tool's NewTriangleIterator and returned to its FreeTriangleIterator.
struct TriangleIterator
{
    MeshNode* Node;
    int32_t Index;
};

struct ToolInterface
{
    void* Context; // the tool's own scene, handed to every query as Tool

    // Scene and axes.
    ToolNodeGraph* (*BuildToolNodeGraph)(void* Tool);
    void (*ReleaseToolNodeGraph)(void* Tool, ToolNodeGraph* Graph);
    const char* (*GetArtToolName)(void* Tool);
    void (*GetArtToolRevision)(void* Tool, int32_t* Major, int32_t* Minor);
    void (*GetArtToolAxes)(void* Tool, float* UnitsPerMeter, float RightVector[3], float UpVector[3],
                           float BackVector[3]);
    const char* (*GetSourceFileName)(void* Tool);

    // Bones.
    const char* (*GetBoneName)(void* Tool, BoneNode* Bone, StringTable* Strings);
    BoneNode* (*GetBoneParent)(void* Tool, BoneNode* Bone);
    int32_t (*GetBoneDepth)(void* Tool, BoneNode* Bone); // number of ancestors
    // The bone's current local transform parts, and its world transform parts.
    void (*GetBoneTransforms)(void* Tool, BoneNode* Bone, float LocalPosition[3], float LocalOrientation[4],
                              float LocalScaleShear[9], float WorldPosition[3], float WorldOrientation[4],
                              float WorldScaleShear[9]);
    void (*ResetToRestPose)(void* Tool);
    bool (*BoneHasLightInfo)(void* Tool, BoneNode* Bone);
    bool (*BoneHasCameraInfo)(void* Tool, BoneNode* Bone);

    // Textures; the image handle is null for a texture without pixels.
    const char* (*GetTextureName)(void* Tool, TextureNode* Texture, StringTable* Strings);
    const char* (*GetTextureFileName)(void* Tool, TextureNode* Texture);
    TextureNode* (*GetTextureImage)(void* Tool, TextureNode* Texture);
    bool (*TextureHasAlpha)(void* Tool, TextureNode* Image);
    int32_t (*GetTextureWidth)(void* Tool, TextureNode* Image);
    int32_t (*GetTextureHeight)(void* Tool, TextureNode* Image);
    int32_t (*GetTextureStride)(void* Tool, TextureNode* Image);
    const uint8_t* (*GetTexturePixels)(void* Tool, TextureNode* Image);
    // Hands back an image got from GetTextureImage once the exporter is done with its pixels.
    void (*ReleaseTextureImage)(void* Tool, TextureNode* Image);

    // Materials.
    const char* (*GetMaterialName)(void* Tool, MaterialNode* Material, StringTable* Strings);
    TextureNode* (*GetMaterialTexture)(void* Tool, MaterialNode* Material);
    MaterialNode* (*GetMaterialMaps)(void* Tool, MaterialNode* Material);
    int32_t (*GetMaterialMapCount)(void* Tool, MaterialNode* Maps);
    MaterialNode* (*GetMaterialMap)(void* Tool, MaterialNode* Maps, int32_t Index);
    const char* (*GetMaterialMapUsage)(void* Tool, MaterialNode* Maps, StringTable* Strings, int32_t Index);
    // Hands back a map handle got from GetMaterialMaps.
    void (*ReleaseMaterialMaps)(void* Tool, MaterialNode* Maps);

    // Meshes.
    const char* (*GetMeshName)(void* Tool, MeshNode* Mesh, StringTable* Strings);
    int32_t (*GetMeshType)(void* Tool, MeshNode* Mesh);
    MeshNode* (*GetMeshGeometry)(void* Tool, MeshNode* Mesh);
    void (*ReleaseMeshGeometry)(void* Tool, MeshNode* Geometry);
    int32_t (*GetMeshVertexCount)(void* Tool, MeshNode* Geometry);
    int32_t (*GetMeshTriangleCount)(void* Tool, MeshNode* Geometry);
    int32_t (*GetMeshMaterialCount)(void* Tool, MeshNode* Geometry);
    int32_t (*GetMeshColorChannelCount)(void* Tool, MeshNode* Geometry);
    int32_t (*GetMeshTextureCoordinateChannelCount)(void* Tool, MeshNode* Geometry);
    void (*GetMeshVertexPosition)(void* Tool, MeshNode* Geometry, int32_t Vertex, float Position[3]);
    MaterialNode* (*GetMeshMaterial)(void* Tool, MeshNode* Geometry, int32_t Slot);
    // Null when the mesh hangs rigidly on one bone (GetMeshRigidBone), else the skin handle.
    MeshNode* (*GetMeshSkin)(void* Tool, MeshNode* Mesh);
    void (*ReleaseMeshSkin)(void* Tool, MeshNode* Skin);
    BoneNode* (*GetMeshRigidBone)(void* Tool, MeshNode* Mesh);
    int32_t (*GetSkinBoneCount)(void* Tool, MeshNode* Skin);
    BoneNode* (*GetSkinBone)(void* Tool, MeshNode* Skin, int32_t Index);
    int32_t (*GetVertexWeightCount)(void* Tool, MeshNode* Skin, int32_t Vertex);
    // Weight pair Index of Vertex: a bone (an index into the skin's bones) and its weight. False
    // when there is no such pair.
    bool (*GetVertexWeight)(void* Tool, MeshNode* Skin, int32_t Vertex, int32_t Index, uint32_t* Bone, float* Weight);
    // Snapshots of a deforming mesh, exported as morph targets: the tool's own count, and the
    // pose of the scene for snapshot Snapshot of SnapshotCount (0 first), after which the
    // mesh's geometry answers for that snapshot until the next pose or ResetToRestPose.
    int32_t (*GetMeshSnapshotCount)(void* Tool, MeshNode* Mesh);
    void (*PoseMeshSnapshot)(void* Tool, MeshNode* Mesh, int32_t Snapshot, int32_t SnapshotCount);
    // Annotation sets of a mesh's geometry, numbered from 0. A set is null when the tool has
    // no such set; its name (null for none) and its annotation type (a definition the tool
    // keeps alive until the file is written; null for none) are asked once. An annotation is
    // written as one object of the set's type into Slot; false when the triangle or vertex
    // has none (Slot is then left as it was). Every set got is handed back to its release.
    int32_t (*GetTriangleAnnotationSetCount)(void* Tool, MeshNode* Geometry);
    ToolAnnotationSet* (*GetTriangleAnnotationSet)(void* Tool, MeshNode* Geometry, int32_t Set);
    const char* (*GetTriangleAnnotationSetName)(void* Tool, ToolAnnotationSet* Set, StringTable* Strings);
    const MemberDefinition* (*GetTriangleAnnotationType)(void* Tool, ToolAnnotationSet* Set);
    bool (*GetTriangleAnnotation)(void* Tool, ToolAnnotationSet* Set, int32_t Triangle, void* Slot);
    void (*ReleaseTriangleAnnotationSet)(void* Tool, ToolAnnotationSet* Set);
    int32_t (*GetVertexAnnotationSetCount)(void* Tool, MeshNode* Geometry);
    ToolAnnotationSet* (*GetVertexAnnotationSet)(void* Tool, MeshNode* Geometry, int32_t Set);
    const char* (*GetVertexAnnotationSetName)(void* Tool, ToolAnnotationSet* Set, StringTable* Strings);
    const MemberDefinition* (*GetVertexAnnotationType)(void* Tool, ToolAnnotationSet* Set);
    bool (*GetVertexAnnotation)(void* Tool, ToolAnnotationSet* Set, int32_t Vertex, void* Slot);
    void (*ReleaseVertexAnnotationSet)(void* Tool, ToolAnnotationSet* Set);

    // Triangles of a mesh's geometry.
    TriangleIterator* (*NewTriangleIterator)(void* Tool, MeshNode* Geometry); // null when it cannot be allocated
    bool (*IsTriangleIteratorValid)(void* Tool, TriangleIterator* Iterator);
    void (*AdvanceTriangleIterator)(void* Tool, TriangleIterator* Iterator);
    void (*FreeTriangleIterator)(void* Tool, TriangleIterator* Iterator);
    uint32_t (*GetTriangleMaterialSlot)(void* Tool, TriangleIterator* Iterator);
    uint32_t (*GetTriangleVertexIndex)(void* Tool, TriangleIterator* Iterator, int32_t Corner);
    void (*GetTriangleNormal)(void* Tool, TriangleIterator* Iterator, int32_t Corner, float Normal[3]);
    void (*GetTriangleColor)(void* Tool, TriangleIterator* Iterator, int32_t Corner, int32_t Channel, float Color[4]);
    void (*GetTriangleTextureCoordinates)(void* Tool, TriangleIterator* Iterator, int32_t Corner, int32_t Channel,
                                          float TextureCoordinates[4]);
    bool (*IsTriangleTwoSided)(void* Tool, TriangleIterator* Iterator);

    // Animations.
    const char* (*GetAnimationName)(void* Tool, AnimationNode* Animation, StringTable* Strings);
    int32_t (*GetAnimationFrameCount)(void* Tool, AnimationNode* Animation);
    float (*GetAnimationTimeStep)(void* Tool, AnimationNode* Animation);
    void (*SampleAnimation)(void* Tool, AnimationNode* Animation, int32_t Frame, int32_t FrameCountForSampling);
    const char* (*GetVectorTrackName)(void* Tool, AnimationNode* Animation, int32_t Track);
    void (*SampleVectorTrack)(void* Tool, float* Value, AnimationNode* Animation, int32_t Track, int32_t Frame);
    // Text tracks of a bone under an animation: lists of timed strings (time stamps in seconds
    // from the animation's start). Track and Entry count from 0; a text is null when there is
    // no such entry, and is copied by the exporter before the next query.
    int32_t (*GetBoneTextTrackCount)(void* Tool, AnimationNode* Animation, BoneNode* Bone);
    int32_t (*GetTextTrackEntryCount)(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track);
    float (*GetTextTrackEntryTime)(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track,
                                   int32_t Entry);
    const char* (*GetTextTrackEntryText)(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track,
                                         int32_t Entry);

    // Data a tool may attach to exported records, and per-object user data.
    void (*AttachToolData)(void* Tool, void* Node, VariantReference* ExtendedData);
    int32_t (*GetUserDataCount)(void* Tool, void* Node);
};

// Every query of the table by name, in member order, for a tool that fills its table: with
// a one-line macro that sets the member Name to its own function Name,
// ZARVEL_TOOL_INTERFACE_QUERIES(ThatMacro) sets them all. The size check ties the list to the
// struct, so a query added to one and not the other fails to compile instead of being left
// null.
#define ZARVEL_TOOL_INTERFACE_QUERIES(Query) \
    Query(BuildToolNodeGraph) \
    Query(ReleaseToolNodeGraph) \
    Query(GetArtToolName) \
    Query(GetArtToolRevision) \
    Query(GetArtToolAxes) \
    Query(GetSourceFileName) \
    Query(GetBoneName) \
    Query(GetBoneParent) \
    Query(GetBoneDepth) \
    Query(GetBoneTransforms) \
    Query(ResetToRestPose) \
    Query(BoneHasLightInfo) \
    Query(BoneHasCameraInfo) \
    Query(GetTextureName) \
    Query(GetTextureFileName) \
    Query(GetTextureImage) \
    Query(TextureHasAlpha) \
    Query(GetTextureWidth) \
    Query(GetTextureHeight) \
    Query(GetTextureStride) \
    Query(GetTexturePixels) \
    Query(ReleaseTextureImage) \
    Query(GetMaterialName) \
    Query(GetMaterialTexture) \
    Query(GetMaterialMaps) \
    Query(GetMaterialMapCount) \
    Query(GetMaterialMap) \
    Query(GetMaterialMapUsage) \
    Query(ReleaseMaterialMaps) \
    Query(GetMeshName) \
    Query(GetMeshType) \
    Query(GetMeshGeometry) \
    Query(ReleaseMeshGeometry) \
    Query(GetMeshVertexCount) \
    Query(GetMeshTriangleCount) \
    Query(GetMeshMaterialCount) \
    Query(GetMeshColorChannelCount) \
    Query(GetMeshTextureCoordinateChannelCount) \
    Query(GetMeshVertexPosition) \
    Query(GetMeshMaterial) \
    Query(GetMeshSkin) \
    Query(ReleaseMeshSkin) \
    Query(GetMeshRigidBone) \
    Query(GetSkinBoneCount) \
    Query(GetSkinBone) \
    Query(GetVertexWeightCount) \
    Query(GetVertexWeight) \
    Query(GetMeshSnapshotCount) \
    Query(PoseMeshSnapshot) \
    Query(GetTriangleAnnotationSetCount) \
    Query(GetTriangleAnnotationSet) \
    Query(GetTriangleAnnotationSetName) \
    Query(GetTriangleAnnotationType) \
    Query(GetTriangleAnnotation) \
    Query(ReleaseTriangleAnnotationSet) \
    Query(GetVertexAnnotationSetCount) \
    Query(GetVertexAnnotationSet) \
    Query(GetVertexAnnotationSetName) \
    Query(GetVertexAnnotationType) \
    Query(GetVertexAnnotation) \
    Query(ReleaseVertexAnnotationSet) \
    Query(NewTriangleIterator) \
    Query(IsTriangleIteratorValid) \
    Query(AdvanceTriangleIterator) \
    Query(FreeTriangleIterator) \
    Query(GetTriangleMaterialSlot) \
    Query(GetTriangleVertexIndex) \
    Query(GetTriangleNormal) \
    Query(GetTriangleColor) \
    Query(GetTriangleTextureCoordinates) \
    Query(IsTriangleTwoSided) \
    Query(GetAnimationName) \
    Query(GetAnimationFrameCount) \
    Query(GetAnimationTimeStep) \
    Query(SampleAnimation) \
    Query(GetVectorTrackName) \
    Query(SampleVectorTrack) \
    Query(GetBoneTextTrackCount) \
    Query(GetTextTrackEntryCount) \
    Query(GetTextTrackEntryTime) \
    Query(GetTextTrackEntryText) \
    Query(AttachToolData) \
    Query(GetUserDataCount)

#define ZARVEL_COUNT_TOOL_INTERFACE_QUERY(Name) +1
static_assert(sizeof(ToolInterface) ==
                  sizeof(void*) * (1 ZARVEL_TOOL_INTERFACE_QUERIES(ZARVEL_COUNT_TOOL_INTERFACE_QUERY)),
              "ZARVEL_TOOL_INTERFACE_QUERIES must name every query of ToolInterface");
#undef ZARVEL_COUNT_TOOL_INTERFACE_QUERY

} // namespace zarvel
