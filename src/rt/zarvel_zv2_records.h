#pragma once

// Our reader's view of the skeletons, models, animations, textures, materials and meshes of a ZV2 file
// read by ReadZV2File: the root file_info followed through the compiled-in record layouts (the
// file images: packed, 4-byte pointers), every count and reference checked against the bytes
// present. Null strings read as empty; an array whose pointer is null reads as empty whatever
// its count; null entries of an array of references (the file's skeletons, models,
// animations, textures, materials and meshes, an animation's track groups) are skipped. Only these
// records are followed: the stored type definitions are consulted for nothing but the vertex
// formats (which are made at run time and exist only as stored definitions), so a file whose
// records are of other layouts reads wrong or fails.

#include "rt/zarvel_record_types.h"
#include "rt/zarvel_zv2_reader.h"

#include <cstdint>
#include <optional>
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
    // Per mesh binding, the index of its mesh in ZV2Records::Meshes; -1 for a null mesh or one
    // the file's list of meshes does not hold.
    std::vector<int32_t> Meshes;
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

// One member of a stored vertex format, at its offset inside a vertex by the packing rule.
struct ZV2VertexMember
{
    std::string Name;
    uint32_t Kind = 0;   // the member type (Real32Member, NormalUInt8Member, ...)
    uint32_t Width = 1;  // elements: the stored ArrayWidth, 0 and below read as 1
    uint32_t Offset = 0; // bytes from the start of a vertex
    uint32_t Size = 0;   // bytes of the whole member
};

// A vertex_data record: its "Vertices" variant array.
struct ZV2VertexData
{
    // The members of the vertex format before its end record. A file written without its
    // variant types stores the empty type in the variant's type field; the format is then
    // taken from the marshalling fixup of the vertex array when there is one (a format of
    // mixed marshalling), and is otherwise unknown: FormatKnown false, VertexSize 0 and no
    // vertex bytes, although VertexCount keeps the stored count.
    std::vector<ZV2VertexMember> Format;
    bool FormatKnown = false;
    uint32_t VertexSize = 0; // object size of the format
    uint32_t VertexCount = 0;
    std::vector<uint8_t> Bytes;           // VertexCount × VertexSize bytes, the file image
    std::optional<FileReference> Vertices; // where the vertex array lies; none for a null one
    uint32_t AnnotationSetCount = 0;
};

// The first member of Data's format named Name exactly (letter case counts). Null for none.
const ZV2VertexMember* FindVertexMember(const ZV2VertexData& Data, const std::string& Name);

// The elements of the member Name of vertex Vertex as floats, by the stored kind: Real32 as
// it is, the integer kinds as their values, BinormalInt8/16 as value/127 and value/32767,
// NormalUInt8/16 as value/255 and value/65535. False, with *Values cleared, for a vertex
// outside the array, a format without that member, or a member of a kind that holds no
// number (references, strings, transforms, inline members).
bool ReadVertexComponent(const ZV2VertexData& Data, uint32_t Vertex, const std::string& Name,
                         std::vector<float>* Values);

struct ZV2MorphTarget
{
    std::string ScalarName;
    std::optional<ZV2VertexData> VertexData; // none for a null reference
};

struct ZV2MaterialGroup
{
    int32_t MaterialIndex = 0;
    int32_t TriFirst = 0;
    int32_t TriCount = 0;
};

struct ZV2Topology
{
    std::vector<ZV2MaterialGroup> Groups;
    std::vector<int32_t> Indices;
    std::vector<int16_t> Indices16;
    std::optional<FileReference> IndicesAt, Indices16At; // none for a null array
    std::vector<int32_t> VertexToVertexMap;
    std::vector<int32_t> VertexToTriangleMap;
    std::vector<int32_t> SideToNeighborMap;
    std::vector<int32_t> BonesForTriangle;
    std::vector<int32_t> TriangleToBoneIndices;
    uint32_t AnnotationSetCount = 0;
};

struct ZV2BoneBinding
{
    std::string BoneName;
    float OBBMin[3] = {};
    float OBBMax[3] = {};
    std::vector<int32_t> TriangleIndices;
};

struct ZV2Mesh
{
    std::string Name;
    std::optional<ZV2VertexData> PrimaryVertexData; // none for a mesh stored by name only
    std::vector<ZV2MorphTarget> MorphTargets;
    std::optional<ZV2Topology> PrimaryTopology;
    // Per binding, the index of its material in ZV2Records::Materials; -1 for a null material
    // or one the file's list of materials does not hold.
    std::vector<int32_t> MaterialBindings;
    std::vector<ZV2BoneBinding> BoneBindings;
};

struct ZV2MaterialMap
{
    std::string Usage;
    int32_t Map = -1; // index into ZV2Records::Materials; -1 as for a mesh's material bindings
};

// One MIP level of a texture image: its row stride and where its encoded bytes lie. The
// bytes are not copied; TextureLevelBytes finds them in the file's sections.
struct ZV2TextureLevel
{
    int32_t Stride = 0;
    uint32_t ByteCount = 0;              // 0 for a null pixel array whatever its stored count
    std::optional<FileReference> Pixels; // none for a null pixel array
};

struct ZV2TextureImage
{
    std::vector<ZV2TextureLevel> Levels; // level 0 (the largest) first
};

// A texture record. Its only name is FromFileName, the image file it came from.
struct ZV2Texture
{
    std::string FromFileName;
    int32_t TextureType = 0;
    int32_t Width = 0, Height = 0; // of level 0, pixels
    int32_t Encoding = 0;          // a TextureEncoding
    int32_t SubFormat = 0;         // raw 0, the S3TC format, or the FjornFlags
    pixel_layout Layout = {};
    std::vector<ZV2TextureImage> Images;
};

// A texture that holds no pixels of its own, only its file name: no image, or a zero width or
// height.
bool IsStoredByReference(const ZV2Texture& Texture);

// The bytes of a level read by ReadZV2Records from File (checked there to lie whole in their
// section); null for a level without bytes.
const uint8_t* TextureLevelBytes(const ZV2File& File, const ZV2TextureLevel& Level);

struct ZV2Material
{
    std::string Name;
    std::vector<ZV2MaterialMap> Maps;
    bool HasTexture = false;
    std::string TextureFromFileName; // the texture's FromFileName, when it has one
    // The index of the texture in ZV2Records::Textures; -1 for none or one the file's list of
    // textures does not hold.
    int32_t Texture = -1;
};

// The file's art_tool_info: the coordinate system and units the file's data is in.
struct ZV2ArtToolInfo
{
    std::string FromArtToolName;
    float UnitsPerMeter = 0.0f;
    float Origin[3] = {};
    float RightVector[3] = {};
    float UpVector[3] = {};
    float BackVector[3] = {};
};

struct ZV2Records
{
    std::vector<ZV2Skeleton> Skeletons;
    std::vector<ZV2Model> Models;
    std::vector<ZV2Animation> Animations;
    std::vector<ZV2Texture> Textures;
    std::vector<ZV2Material> Materials;
    std::vector<ZV2Mesh> Meshes;
    std::optional<ZV2ArtToolInfo> ArtToolInfo; // none for a null reference
};

// False, with one line in *Error, for a file whose records cannot be read: an object or array
// that does not lie whole in its section (a count that cannot fit in the bytes left is refused
// before anything of that size is allocated), a negative count (a texture's image or level count,
// a level's byte count included), a string without its end, a
// vertex format that cannot be decoded or whose vertices are larger than 4 GiB. A
// hand-made file can reach the same data many times over through shared references; the
// reader refuses one that makes it copy more than 64 times the bytes of its sections (plus
// 16 MiB). A file without a root gives no records. *Records is replaced.
bool ReadZV2Records(const ZV2File& File, ZV2Records* Records, std::string* Error);

} // namespace zarvel
