#pragma once

// The ToolScene: the converter's answer to the exporter's questions, built once from the
// legacy scene as flat records in which every bone, texture, material, mesh and animation
// already has its final form. It also carries the pose state the exporter changes while it
// samples animations.
//
// Every record and array lives in the conversion's arena and is zero-filled when allocated;
// only the track objects are heap objects (ReleaseAnimationTracks frees them).
//
// Choices for damaged files:
//  - a missing name or file name is the empty string, never null;
//  - MeshCount is the number of mesh records written, one per (model, form mesh) pair whose
//    mesh exists, so no record is unwritten and none lies past the array;
//  - an index outside its array is a missing reference: a bone parent or a mesh bone
//    becomes null, a channel or material is ignored, a normal or field value reads as 0, and
//    a triangle whose position indices leave the vertex set is left out;
//  - bone parents that form a cycle are cut: the first bone of the cycle met while walking
//    the bones in order becomes a root.

#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/legacy/zvn_legacy_tracks.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_transform.h"

#include <cstdint>

namespace zarvel
{
struct AnimationNode;
struct BoneNode;
struct MaterialNode;
struct MeshNode;
struct TextureNode;
} // namespace zarvel

namespace zvn2zv2
{

struct BoneRecord
{
    zarvel::BoneNode* Node;
    const char* Name;
    BoneRecord* Parent;
    zarvel::Transform RestTransform;
    bool WorldValid;
    zarvel::Transform CurrentTransform; // the pose the exporter reads
    zarvel::Transform WorldTransform;   // valid only while WorldValid
};

struct TextureRecord
{
    zarvel::TextureNode* Node;
    const char* Name;
    const char* FileName;
    uint8_t HasAlpha;
    int32_t Width;
    int32_t Height;
    uint8_t* Pixels; // Width * Height * 4 bytes, stride Width * 4; null without an image
};

struct MaterialRecord
{
    zarvel::MaterialNode* Node;
    const char* Name;
    TextureRecord* Texture;
    MaterialRecord* Map;
};

struct TriangleCorner
{
    uint32_t VertexIndex;
    float Normal[3];
    float Color[4];              // the fourth value is 0
    float TextureCoordinates[4]; // the fourth value is 0
};

struct TriangleRecord
{
    uint32_t MaterialSlot; // index into the mesh's Materials
    TriangleCorner Corners[3];
};

struct MeshRecord
{
    zarvel::MeshNode* Node;
    const char* Name;
    int32_t VertexCount;
    float (*Positions)[3];
    int32_t TriangleCount;
    TriangleRecord* Triangles;
    int32_t TextureCoordinateChannelCount;
    int32_t ColorChannelCount;
    int32_t BoneCount;
    BoneRecord** Bones; // null where the mesh bone names no bone
    const zvn2zv2::LegacyMesh* LegacyMesh; // for the weights
    int32_t MaterialCount;
    MaterialRecord** Materials; // one per render pass, in pass order
};

struct AnimationTrackEntry
{
    uint32_t Channel; // a transform channel
    LegacyTransformTrack* Track; // null for track types without an object
};

struct AnimationRecord
{
    zarvel::AnimationNode* Node;
    int32_t FrameCount; // at 60 frames per second
    float TimeStep;     // seconds: Duration / FrameCount (1 without a duration)
    float Duration;     // seconds
    int32_t TrackCount;
    AnimationTrackEntry* Tracks;
};

struct ToolScene
{
    const char* FromArtToolName; // "zvn2zv2"
    int32_t ArtToolMajorRevision;
    int32_t ArtToolMinorRevision;
    float UnitsPerMeter; // length of the legacy right vector
    float RightVector[3];
    float UpVector[3];
    float BackVector[3];
    const char* FromFileName;
    int32_t BoneCount;
    BoneRecord* Bones;
    int32_t TextureCount;
    TextureRecord* Textures;
    int32_t MaterialCount; // two per legacy material
    MaterialRecord* Materials;
    int32_t MeshCount;
    MeshRecord* Meshes;
    int32_t BoneByChannelCount;
    BoneRecord** BoneByChannel; // per transform channel, the bone it drives (or null)
    int32_t AnimationCount;
    AnimationRecord* Animations;
};

// Builds the ToolScene in Arena; null when the arena cannot supply it. SourceFileName is kept
// as given (not copied).
ToolScene* BuildToolScene(const char* SourceFileName, const LegacyScene& Scene, zarvel::MemoryArena* Arena);

// Every bone back to its rest pose, world transforms invalid.
void ResetToRestPose(ToolScene& Scene);
// Makes Bone's world transform (and its ancestors') valid: the parent's world transform
// applied after the bone's current one.
void ComputeWorldTransform(BoneRecord& Bone);
// Poses every bone at Frame of FrameCountForSampling equal intervals over the animation:
// time Frame x Duration / FrameCountForSampling (in single precision, at most Duration), and
// time 0 when FrameCountForSampling is 0 or less.
void SampleAnimation(ToolScene& Scene, const AnimationRecord& Animation, int32_t Frame, int32_t FrameCountForSampling);
// Releases every track object of every animation.
void ReleaseAnimationTracks(ToolScene& Scene);

} // namespace zvn2zv2
