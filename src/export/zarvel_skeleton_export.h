#pragma once

// The skeleton and model stages: every included node group becomes one skeleton record and
// one model record. The skeleton stage gives every bone node its final bone index, which the
// mesh and animation stages use; the model stage ties a group's skeleton and meshes together
// and may move the model to the origin.

namespace zarvel
{

struct BoneNode;
struct NodeGroup;
struct ParseContext;
struct SettingsNode;
struct ToolInterface;
struct Transform;

// The bone's current local and world transforms, each made with the identity check.
void GetBoneTransformPair(const ToolInterface& Tool, BoneNode* Bone, Transform& Local, Transform& World);
// For an included group: the skeleton record, appended to the file's skeletons.
void ExportSkeleton(const ToolInterface& Tool, NodeGroup* Group, ParseContext& Context);
// For a group that is not included: bone indices 0, 1, 2, ... in walk order, no records.
void NumberGroupBones(const ToolInterface& Tool, NodeGroup* Group);
// For an included group, after the meshes: the model record, appended to the file's models.
void ExportModel(const ToolInterface& Tool, NodeGroup* Group, ParseContext& Context);
// The placement that move to origin takes out of a root at Position and Orientation, masked
// by the six axis items of Settings.
void ComputeMoveToOrigin(const SettingsNode* Settings, const float Position[3], const float Orientation[4],
                         Transform& Placement);

} // namespace zarvel
