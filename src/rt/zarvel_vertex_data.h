#pragma once

// Vertices are objects of a vertex format: a type definition whose members are named by
// convention ("Position", "Normal", "Tangent", "Binormal", "TangentBinormalCross",
// "BoneWeights", "BoneIndices", "DiffuseColor<n>", "TextureCoordinates<n>"). Every operation
// here works through object conversion by member names, so it works for any vertex format.
// Vertex formats made at run time are plain data whose memory layout is their packed file
// layout (SetPackedNativeOffsets), so a vertex array in memory is its file image.

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

// The fixed layouts the builders read and write vertices through, all Real32 members except
// the bone indices, each with its native record.
struct PositionOnlyVertex
{
    float Position[3];
};
struct TangentFrameVertex
{
    float Position[3], Normal[3], Tangent[3], Binormal[3], TangentBinormalCross[3];
};
struct CornerFrameVertex
{
    float Normal[3], Tangent[3], Binormal[3], TangentBinormalCross[3];
};
struct TangentTripleVertex
{
    float Tangent[3], Binormal[3], TangentBinormalCross[3];
};
struct ChannelVertex
{
    float Channel[4];
};
constexpr uint32_t MaximumBoneWeights = 256;
struct BoneWeightsVertex
{
    float BoneWeights[MaximumBoneWeights];
    uint32_t BoneIndices[MaximumBoneWeights];
};
struct PositionNormalTextureVertex
{
    float Position[3], Normal[3], TextureCoordinates0[2];
};

extern const MemberDefinition PositionOnlyLayout[];
extern const MemberDefinition TangentFrameLayout[];
extern const MemberDefinition CornerFrameLayout[];
extern const MemberDefinition TangentTripleLayout[];
extern const MemberDefinition ChannelLayout[];
extern const MemberDefinition BoneWeightsLayout[];
extern const MemberDefinition PositionNormalTextureLayout[];

// One of the seven spatial component names (exact comparison).
bool IsSpatialComponent(const char* Name);
// Members that are not spatial: colours, texture coordinates and anything else.
uint32_t VertexChannelCount(const MemberDefinition* Format);
// The width of "BoneWeights", else of "BoneIndices", else 0 (names without regard to case).
uint32_t VertexBoneCount(const MemberDefinition* Format);

// Vertex Index of Vertices (objects of Format) converted into Dest laid out as As.
void GetSingleVertex(const MemberDefinition* Format, const void* Vertices, int32_t Index, const MemberDefinition* As,
                     void* Dest);
// The same for the "Vertices" of a vertex_data record; an index outside the vertices is
// logged and gives the default object of As.
void GetSingleVertexFromVertexData(const vertex_data& Data, int32_t Index, const MemberDefinition* As, void* Dest);

// One component of Vertex copied into Dest as up to three floats; Dest keeps its values when
// the format lacks the component.
void CopyVertexPosition(const MemberDefinition* Format, const void* Vertex, float Dest[3]);
void CopyVertexNormal(const MemberDefinition* Format, const void* Vertex, float Dest[3]);
void CopyVertexDiffuseColor(const MemberDefinition* Format, const void* Vertex, int32_t Channel, float Dest[3]);
void CopyVertexTextureCoordinates(const MemberDefinition* Format, const void* Vertex, int32_t Channel, float Dest[3]);

// Corrects the rounding of a member of normalised weights (at Data, the member's first element)
// so that its elements sum to the kind's full scale.
void EnsureExactOneNorm(const MemberDefinition& Member, void* Data);
// Scales V to unit length and returns the old length; 0.00001 or less sets V to zero.
float NormalizeVector3(float V[3]);
// Positions and tangents by Linear (then Offset for positions); normals and cross vectors by
// the transpose of InverseLinear; with Renormalize every frame vector to unit length. Only the
// components the format has are written.
void TransformVertices(int32_t Count, const MemberDefinition* Format, void* Vertices, const float Offset[3],
                       const float Linear[3][3], const float InverseLinear[3][3], bool Renormalize);

} // namespace zarvel
