#pragma once

// The mesh builder: positions with bone weights, then triangles whose corners carry their
// own normal and channel values, welded into one vertex array in the mesh's vertex format (a
// position splits into as many vertices as its corners need) and a tri_topology with the
// triangles grouped by material, the vertex ring map and the side-neighbour map; on request
// tangent frames, with vertices split where triangles of opposite handedness meet.
//
// Every operation accepts a null builder and then does nothing.

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

struct MeshBuilder;

// Room for PositionCount positions and TriangleCapacity triangles (the caller counts a
// two-sided triangle twice); VertexFormat must outlive the builder. Null when it cannot be
// allocated.
MeshBuilder* BeginMesh(int32_t PositionCount, int32_t TriangleCapacity, int32_t MaterialCount, int32_t BoneCount,
                       const MemberDefinition* VertexFormat);
// The position being pushed, its weights (added per bone), and the push.
void SetPosition(MeshBuilder* Builder, float X, float Y, float Z);
void AddWeight(MeshBuilder* Builder, int32_t Bone, float Weight);
void PushVertex(MeshBuilder* Builder);
// The corners of the triangle being built (Corner 0 ... 2); a channel gets four floats.
void SetCornerPosition(MeshBuilder* Builder, int32_t Corner, int32_t PositionIndex);
void SetCornerNormal(MeshBuilder* Builder, int32_t Corner, float X, float Y, float Z);
void SetCornerChannel(MeshBuilder* Builder, int32_t Corner, int32_t ChannelIndex, const float Values[4]);
void SetMaterial(MeshBuilder* Builder, int32_t MaterialIndex);
void AddTriangle(MeshBuilder* Builder);
void GenerateTangentFrames(MeshBuilder* Builder);

// What the mesh export reads before the end: the vertex count, per vertex the next vertex of
// its position's ring (-1 for a position no corner used) and the triangle that created it
// (-1 for such a position), and the vertex array (VertexCount objects of the format).
int32_t GetMeshBuilderVertexCount(const MeshBuilder* Builder);
const int32_t* GetMeshBuilderVertexRing(const MeshBuilder* Builder);
const int32_t* GetMeshBuilderVertexTriangle(const MeshBuilder* Builder);
const void* GetMeshBuilderVertices(const MeshBuilder* Builder);

// Native bytes of the two finished blocks.
uint32_t GetResultingVertexDataSize(const MeshBuilder* Builder);
uint32_t GetResultingTopologySize(const MeshBuilder* Builder);
// Lays out the vertex_data (its own copy of the format, then the vertices) and the
// tri_topology in the two blocks and frees the builder. With either memory null the builder is
// only freed and both results are null.
void EndMeshInPlace(MeshBuilder* Builder, void* VertexDataMemory, vertex_data** VertexData, void* TopologyMemory,
                    tri_topology** Topology);

} // namespace zarvel
