#pragma once

// The mesh stage: every included mesh node becomes one mesh record with its vertex data,
// topology, bone bindings (boxes in bone space, per-bone triangle lists), material bindings,
// morph targets and annotations.

#include <cstdint>

namespace zarvel
{

struct MeshNode;
struct NodeGroup;
struct ParseContext;
struct ToolInterface;

void ExportMesh(ParseContext& Context, NodeGroup* Group, MeshNode* Mesh);
// The morph targets the mesh will get (its settings and the tool's snapshot count), known
// before the stages run so that the file's vertex data list can be sized.
int32_t MeshSnapshotCount(const ToolInterface& Tool, MeshNode* Mesh);

} // namespace zarvel
