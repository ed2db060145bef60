#pragma once

// A small hand-made art tool for the exporter's own tests. It fills every query of the tool
// interface (export/zarvel_tool_interface.h) with answers from a TestScene the test fills in
// by hand, so the exporter can be tested without the converter. The scene's records refer to each other
// by index into the scene's vectors (-1 for none); an index that is out of range counts as
// none.
//
// BuildToolNodeGraph stores pointers to the records in the nodes and the nodes in the
// records, so the scene's vectors must not change size while a graph built from it lives,
// and the scene must outlive the graph.

#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_transform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testtool
{

// Identity parts, flags 0.
zarvel::Transform IdentityTransform();
// A pure translation, with all three flags set.
zarvel::Transform Translation(float X, float Y, float Z);

struct TestBone
{
    std::string Name;
    int Parent = -1; // -1 for a root
    zarvel::Transform Rest = IdentityTransform();
    zarvel::Transform Current = IdentityTransform(); // the pose the tool shows now
    zarvel::BoneNode* Node = nullptr;
    bool HasLightInfo = false;  // what BoneHasLightInfo answers
    bool HasCameraInfo = false; // what BoneHasCameraInfo answers
};

struct TestTexture
{
    std::string Name;
    std::string FileName; // empty: the texture has no file name (null to the exporter)
    bool HasPixels = false; // false: the texture has no image
    bool HasAlpha = false;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels = {}; // Width x Height x 4 bytes, rows top first
    zarvel::TextureNode* Node = nullptr;
};

struct TestMaterialMap
{
    std::string Usage;
    int Material = -1;
};

struct TestMaterial
{
    std::string Name;
    int Texture = -1;
    std::vector<TestMaterialMap> Maps = {};
    zarvel::MaterialNode* Node = nullptr;
};

struct TestTriangle
{
    std::array<int32_t, 3> Vertices{};
    int32_t MaterialSlot = 0;
    std::array<std::array<float, 3>, 3> Normals{}; // per corner
    // Per corner; the same for every channel.
    std::array<std::array<float, 4>, 3> Colors{};
    std::array<std::array<float, 4>, 3> TextureCoordinates{};
    bool TwoSided = false; // what IsTriangleTwoSided answers
};

struct TestWeight
{
    int32_t Bone = 0; // index into the mesh's Bones
    float Weight = 0.0f;
};

// The mesh as the tool shows it at one snapshot of a deformation: an empty list keeps the
// mesh's own positions or triangles (the triangles carry the corners' normals and channels).
struct TestSnapshot
{
    std::vector<std::array<float, 3>> Positions = {};
    std::vector<TestTriangle> Triangles = {};
};

// A set of per-triangle or per-vertex annotations, each one object of Type (by default one
// int32); Values[i] is the annotation of triangle or vertex i, or none.
struct TestAnnotationSet
{
    std::string Name;
    const zarvel::MemberDefinition* Type = nullptr; // null: Int32ElementType
    std::vector<std::optional<int32_t>> Values = {};
};

struct TestMesh
{
    std::string Name;
    int32_t Type = 1;       // what GetMeshType answers; 1 is a polygon mesh
    std::vector<int> Bones; // bound bones, by index; exactly one: rigidly attached, no skin
    std::vector<std::array<float, 3>> Positions;
    std::vector<TestTriangle> Triangles;
    std::vector<int> Materials;                 // material slot -> material index
    std::vector<std::vector<TestWeight>> Weights; // per vertex
    // Whether GetVertexWeight refuses a pair naming a bone the skin lacks; a damaged tool
    // hands such pairs out.
    bool CheckWeightBones = true;
    int32_t ColorChannelCount = 0;
    int32_t TextureCoordinateChannelCount = 0;
    // What GetMeshSnapshotCount counts; PoseMeshSnapshot k shows Snapshots[k] (the mesh's own
    // geometry for a k it does not have) until the next pose or ResetToRestPose.
    std::vector<TestSnapshot> Snapshots = {};
    int32_t PosedSnapshot = -1;
    std::vector<std::pair<int32_t, int32_t>> SnapshotPoses = {}; // every pose: (Snapshot, SnapshotCount)
    std::vector<TestAnnotationSet> TriangleAnnotationSets = {};
    std::vector<TestAnnotationSet> VertexAnnotationSets = {};
    int32_t ReleasedAnnotationSets = 0; // triangle and vertex sets handed back
    zarvel::MeshNode* Node = nullptr;
};

struct TestTextEntry
{
    float TimeStamp = 0.0f; // seconds
    std::string Text;
};

// A text track of one bone under an animation.
struct TestTextTrack
{
    int Bone = -1; // index into the scene's bones
    std::vector<TestTextEntry> Entries = {};
};

struct TestAnimation
{
    std::string Name;
    int32_t FrameCount = 0;
    float TimeStep = 1.0f / 30.0f;
    // Poses[Frame][Bone]: the local transform SampleAnimation gives each bone, Frame being the
    // sample asked for; a missing frame or bone leaves the bone as it is.
    std::vector<std::vector<zarvel::Transform>> Poses = {};
    // A bone's text tracks are those naming it, numbered in this order.
    std::vector<TestTextTrack> TextTracks = {};
    // Every SampleAnimation call on this animation: (Frame, FrameCountForSampling).
    std::vector<std::pair<int32_t, int32_t>> SampleCalls = {};
    zarvel::AnimationNode* Node = nullptr;
};

struct TestScene
{
    std::string ArtToolName = "test tool";
    int32_t MajorRevision = 1;
    int32_t MinorRevision = 0;
    std::string SourceFileName = "test scene";
    float UnitsPerMeter = 1.0f;
    float RightVector[3] = {1.0f, 0.0f, 0.0f};
    float UpVector[3] = {0.0f, 1.0f, 0.0f};
    float BackVector[3] = {0.0f, 0.0f, 1.0f};

    std::vector<TestBone> Bones;
    std::vector<TestTexture> Textures;
    std::vector<TestMaterial> Materials;
    std::vector<TestMesh> Meshes;
    std::vector<TestAnimation> Animations;

    // The nodes AttachToolData was called with, in order (the tool attaches nothing).
    std::vector<void*> ToolDataRequests = {};
};

// The tool interface answering from Scene, which is its context.
zarvel::ToolInterface Interface(TestScene& Scene);

// The tool's records behind nodes.
TestBone& RecordOf(zarvel::BoneNode* Node);
TestMesh& RecordOf(zarvel::MeshNode* Node);
TestMaterial& RecordOf(zarvel::MaterialNode* Node);
TestTexture& RecordOf(zarvel::TextureNode* Node);
TestAnimation& RecordOf(zarvel::AnimationNode* Node);

// Ready-made scenes.

// Bones A (root) and B (child of A, one unit up); mesh "M" (one triangle) rigidly bound to
// B with material "Skin"; texture "skin.png" (2 x 1 pixels, the material's) and texture
// "Blank" without file name or pixels; animation "Wave" of two frames that moves B.
TestScene ChainScene();
// Bones A, C, B (child of A), D (child of C), in this order; mesh "MB" bound to B.
TestScene TwoHierarchiesScene();
// Bones A, B (child of A), C, D (child of C); mesh "Bridge" skinned to B and D.
TestScene JoinedHierarchiesScene();
// Bone A; mesh "Loose" bound to no bone.
TestScene UnboundMeshScene();

} // namespace testtool
