#pragma once

// The skeleton builder: collects bones in any order (each with its local transform, its
// rest-pose world transform and, separately, its parent) and lays out a skeleton record whose
// bones come parent first, with every parent index rewritten to the new order and every
// bone's inverse world matrix computed from its world transform.
//
// Every operation accepts a null builder and then does nothing (the size is 0, the end null),
// so a caller may chain the calls after a failed BeginSkeleton and check once.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

struct SkeletonBuilder;

// Room for BoneCount bones, in one allocation; null when it cannot be allocated or BoneCount
// is negative.
SkeletonBuilder* BeginSkeleton(int32_t BoneCount);
// Appends a bone with no parent. Each transform gets its flags from the identity check.
void AddBone(SkeletonBuilder* Builder, const float LocalPosition[3], const float LocalOrientation[4],
             const float LocalScaleShear[3][3], const float WorldPosition[3], const float WorldOrientation[4],
             const float WorldScaleShear[3][3]);
// ParentIndex -1 makes the bone a root; a parent may be a bone added later. BoneIndex must
// name an added bone and ParentIndex lie below the capacity, else the call is reported and
// ignored. A parent that is never added, or one below -1, is taken as -1 at the end.
void SetBoneParent(SkeletonBuilder* Builder, int32_t BoneIndex, int32_t ParentIndex);
// Native bytes of the finished block: the skeleton record followed by its bones.
uint32_t GetResultingSkeletonSize(const SkeletonBuilder* Builder);
// Lays the skeleton out in Memory (GetResultingSkeletonSize bytes, aligned for a skeleton) and
// frees the builder. With Memory null the builder is only freed and null returned. RemapOut,
// when given, receives for each bone in the order added its index in the result.
// Roots come first in the order added, every other bone after its parent. A circular chain
// of parents is reported and broken: the bone whose parent closes it becomes a root. Each
// bone's InverseWorldTransform is the affine inverse of its world matrix (four columns of
// four values); a singular world matrix gives a zero linear part and translation.
skeleton* EndSkeletonInPlace(SkeletonBuilder* Builder, void* Memory, int32_t* RemapOut);

} // namespace zarvel
