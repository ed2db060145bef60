#pragma once

// Small legacy files whose objects are used many times over, so that a naive conversion
// makes far more than the file holds: the shapes the memory limit is tested and measured
// with.

#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"

#include <cstdint>
#include <vector>

namespace zvntest
{

// A chain of BoneCount bones named Bone0, Bone1, ..., each one unit above its parent.
std::vector<SceneBone> BoneChain(uint32_t BoneCount);

// One skeleton of BoneCount bones referenced by FormCount forms: every form has its own tool
// bones, so the tool scene holds BoneCount × FormCount of them.
Bytes SharedSkeletonScene(uint32_t BoneCount, uint32_t FormCount);

// One form of BoneCount bones and AnimationCount animations, each with one track: the
// settings tree holds a node per bone of every animation's track group.
Bytes BonesTimesAnimationsScene(uint32_t BoneCount, uint32_t AnimationCount);

// One mesh of VertexCount vertices drawn by ModelCount models (one triangle each).
Bytes SharedMeshScene(uint32_t VertexCount, uint32_t ModelCount);

} // namespace zvntest
