#pragma once

// Our reader's view of the skeletons, models and animations of a ZV2 file read by
// ReadZV2File: the root file_info followed through the compiled-in record layouts (the file
// images: packed, 4-byte pointers), every count and reference checked against the bytes
// present. Null strings read as empty; an array whose pointer is null reads as empty whatever
// its count; null entries of an array of references (the file's skeletons, models and
// animations, an animation's track groups) are skipped. Only these records are followed: the
// stored type definitions are not consulted, so a file whose records are of other layouts
// reads wrong or fails.

#include "rt/zarvel_record_types.h"
#include "rt/zarvel_zv2_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarvel
{

struct ZV2Curve
{
    int32_t Degree = 0;
    std::vector<float> Knots;
    std::vector<float> Controls;
};

struct ZV2Bone
{
    std::string Name;
    int32_t ParentIndex = -1;
    zarvel::Transform Transform = {};
    float InverseWorldTransform[16] = {};
};

struct ZV2Skeleton
{
    std::string Name;
    std::vector<ZV2Bone> Bones;
};

struct ZV2Model
{
    std::string Name;
    int32_t Skeleton = -1; // index into ZV2Records::Skeletons, -1 for none
    zarvel::Transform InitialPlacement = {};
    uint32_t MeshBindingCount = 0;
};

struct ZV2VectorTrack
{
    std::string Name;
    int32_t Dimension = 0;
    ZV2Curve Curve;
};

struct ZV2TransformTrack
{
    std::string Name;
    ZV2Curve Position, Orientation, ScaleShear;
};

struct ZV2TextEntry
{
    float TimeStamp = 0.0f;
    std::string Text;
};

struct ZV2TextTrack
{
    std::string Name;
    std::vector<ZV2TextEntry> Entries;
};

struct ZV2TrackGroup
{
    std::string Name;
    std::vector<ZV2VectorTrack> VectorTracks;
    std::vector<ZV2TransformTrack> TransformTracks;
    std::vector<float> TransformLODErrors;
    std::vector<ZV2TextTrack> TextTracks;
    zarvel::Transform InitialPlacement = {};
    int32_t AccumulationFlags = 0;
    float LoopTranslation[3] = {};
    bool HasPeriodicLoop = false;
    periodic_loop PeriodicLoop = {};
};

struct ZV2Animation
{
    std::string Name;
    float Duration = 0.0f;
    float TimeStep = 0.0f;
    std::vector<ZV2TrackGroup> TrackGroups;
};

struct ZV2Records
{
    std::vector<ZV2Skeleton> Skeletons;
    std::vector<ZV2Model> Models;
    std::vector<ZV2Animation> Animations;
};

// False, with one line in *Error, for a file whose records cannot be read: an object or array
// that does not lie whole in its section (a count that cannot fit in the bytes left is refused
// before anything of that size is allocated), a negative count, a string without its end. A
// hand-made file can reach the same data many times over through shared references; the
// reader refuses one that makes it copy more than 64 times the bytes of its sections (plus
// 16 MiB). A file without a root gives no records. *Records is replaced.
bool ReadZV2Records(const ZV2File& File, ZV2Records* Records, std::string* Error);

} // namespace zarvel
