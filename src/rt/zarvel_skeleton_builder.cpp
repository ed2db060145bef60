#include "rt/zarvel_skeleton_builder.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstddef>
#include <cstring>

namespace zarvel
{

namespace
{

// Remap entries while the builder lives: -1 not placed yet; an index >= 0 once placed; and,
// while a chain of parents is being placed, a mark below -1 (see PlaceBone).
constexpr int32_t NotPlaced = -1;
constexpr int32_t PlacingTop = -2; // being placed; no child waits for it

struct BuilderBone
{
    int32_t ParentIndex; // -1 for a root
    Transform LocalTransform;
    Transform WorldTransform;
};

} // namespace

struct SkeletonBuilder
{
    int32_t BoneCapacity;
    int32_t BonesUsed;
    BuilderBone* Bones; // BoneCapacity entries
    int32_t* Remap;     // BoneCapacity entries
};

namespace
{

// The bones lie directly after the skeleton record in the finished block.
static_assert(sizeof(skeleton) % alignof(bone) == 0, "the bone array follows the skeleton record unpadded");
static_assert(sizeof(SkeletonBuilder) <= sizeof(skeleton) + sizeof(bone) &&
                  sizeof(BuilderBone) + sizeof(int32_t) + alignof(bone) <= sizeof(bone),
              "a builder is never larger than the block it lays out");

uint64_t ResultingSize(int64_t BoneCount)
{
    return uint64_t(sizeof(skeleton)) + uint64_t(BoneCount) * sizeof(bone);
}

// A bone waiting for its parent to be placed is marked on the parent's Remap entry as
// WaitingMark(child), so the chain can be walked back down without a stack of its own.
int32_t WaitingMark(int32_t Child)
{
    return -3 - Child;
}
int32_t WaitingChild(int32_t Mark)
{
    return -3 - Mark;
}
bool IsBeingPlaced(int32_t Entry)
{
    return Entry <= PlacingTop;
}

// The inverse of the 4 x 4 matrix of a transform (four columns of four values: the linear
// part R(q) ScaleShear, ScaleShear only with its flag, then the translation, last row
// (0, 0, 0, 1)). The affine inverse: the linear part by cofactors, the translation minus the
// inverted linear part times the old translation. A singular linear part (determinant exactly
// 0) inverts to the zero matrix, so its translation is 0 too; element 15 is 1 in every case.
// This differs on purpose from InvertAffineMatrix4, which keeps a singular part as it is.
void InverseWorldMatrix(const Transform& World, float Out[16])
{
    float Matrix[4][4];
    BuildCompositeMatrix(World, Matrix);
    double L[3][3];
    double Translation[3];
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            L[Row][Column] = Matrix[Column][Row];
        }
        Translation[Column] = Matrix[3][Column];
    }
    double Cofactor[3][3];
    for (int Row = 0; Row < 3; ++Row)
    {
        const int R1 = (Row + 1) % 3;
        const int R2 = (Row + 2) % 3;
        for (int Column = 0; Column < 3; ++Column)
        {
            const int C1 = (Column + 1) % 3;
            const int C2 = (Column + 2) % 3;
            Cofactor[Row][Column] = L[R1][C1] * L[R2][C2] - L[R1][C2] * L[R2][C1];
        }
    }
    const double Determinant = L[0][0] * Cofactor[0][0] + L[0][1] * Cofactor[0][1] + L[0][2] * Cofactor[0][2];
    double Inverse[3][3] = {};
    if (Determinant != 0.0)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                Inverse[Row][Column] = Cofactor[Column][Row] / Determinant;
            }
        }
    }
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            Out[4 * Column + Row] = static_cast<float>(Inverse[Row][Column]);
        }
        Out[4 * Column + 3] = 0.0f;
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        const double Moved =
            Inverse[Row][0] * Translation[0] + Inverse[Row][1] * Translation[1] + Inverse[Row][2] * Translation[2];
        Out[12 + Row] = static_cast<float>(-Moved);
    }
    Out[15] = 1.0f;
}

// Writes the result bone of builder bone Index at the next free place.
void WriteBone(const SkeletonBuilder& Builder, int32_t Index, int32_t NewParent, bone* Bones, int32_t& Next,
               int32_t* RemapOut)
{
    bone& Result = Bones[Next];
    InitializeDefaultObject(BoneType, &Result);
    Result.ParentIndex = NewParent;
    Result.Transform = Builder.Bones[Index].LocalTransform;
    InverseWorldMatrix(Builder.Bones[Index].WorldTransform, Result.InverseWorldTransform);
    Builder.Remap[Index] = Next;
    if (RemapOut != nullptr)
    {
        RemapOut[Index] = Next;
    }
    ++Next;
}

// Places bone Start after all of its not yet placed ancestors. The chain of parents is
// walked up first, each bone marking on its parent's Remap entry that it waits for it, and
// then written from the top down by following those marks, so a chain of any length needs
// no recursion. A parent that is itself being placed closes a circular chain: it is
// reported, and the bone whose parent it is is written as a root (-1), so every bone is
// still written exactly once and every parent index names a bone that is written.
void PlaceBone(SkeletonBuilder& Builder, int32_t Start, bone* Bones, int32_t& Next, int32_t* RemapOut)
{
    int32_t* Remap = Builder.Remap;
    // Every call finishes the chain it starts, so Start is never found half placed here.
    if (Remap[Start] != NotPlaced)
    {
        return;
    }
    Remap[Start] = PlacingTop;
    int32_t Top = Start;
    int32_t TopParent = NotPlaced; // the index in the result of Top's parent
    for (;;)
    {
        const int32_t Parent = Builder.Bones[Top].ParentIndex;
        if (Parent == NotPlaced)
        {
            break;
        }
        if (IsBeingPlaced(Remap[Parent]))
        {
            Log(ErrorLogMessage, SkeletonBuilderLogOrigin, "%s(%d): Circular parenting chain located at bone %d",
                ZARVEL_HERE, Parent);
            break;
        }
        if (Remap[Parent] != NotPlaced)
        {
            TopParent = Remap[Parent];
            break;
        }
        Remap[Parent] = WaitingMark(Top);
        Top = Parent;
    }
    // Down the chain: each written bone is the parent of the one that waited for it.
    for (int32_t Bone = Top, NewParent = TopParent;;)
    {
        const int32_t Mark = Remap[Bone];
        WriteBone(Builder, Bone, NewParent, Bones, Next, RemapOut);
        if (Mark == PlacingTop)
        {
            break;
        }
        NewParent = Remap[Bone];
        Bone = WaitingChild(Mark);
    }
}

} // namespace

SkeletonBuilder* BeginSkeleton(int32_t BoneCount)
{
    // Refused as well when the finished block could not be measured in 32 bits; the
    // builder's own block is smaller than that, so it fits then too.
    if (BoneCount < 0 || ResultingSize(BoneCount) > UINT32_MAX)
    {
        return nullptr;
    }
    const uint64_t BonesSize = uint64_t(BoneCount) * sizeof(BuilderBone);
    const uint64_t RemapSize = uint64_t(BoneCount) * sizeof(int32_t);
    SkeletonBuilder* Builder = nullptr;
    const uint32_t Offset = AggregateAddPointer(&Builder, sizeof(SkeletonBuilder));
    AggregateAddMemberPointer(Offset, offsetof(SkeletonBuilder, Bones), static_cast<uint32_t>(BonesSize));
    AggregateAddMemberPointer(Offset, offsetof(SkeletonBuilder, Remap), static_cast<uint32_t>(RemapSize));
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }
    Builder->BoneCapacity = BoneCount;
    Builder->BonesUsed = 0;
    for (int32_t Index = 0; Index < BoneCount; ++Index)
    {
        Builder->Remap[Index] = NotPlaced;
    }
    return Builder;
}

void AddBone(SkeletonBuilder* Builder, const float LocalPosition[3], const float LocalOrientation[4],
             const float LocalScaleShear[3][3], const float WorldPosition[3], const float WorldOrientation[4],
             const float WorldScaleShear[3][3])
{
    if (Builder == nullptr)
    {
        return;
    }
    if (Builder->BonesUsed >= Builder->BoneCapacity)
    {
        Log(ErrorLogMessage, SkeletonBuilderLogOrigin, "%s(%d): AddBone called after all allotted bones were already used",
            ZARVEL_HERE);
        return;
    }
    BuilderBone& Bone = Builder->Bones[Builder->BonesUsed++];
    Bone.ParentIndex = NotPlaced;
    SetTransformWithIdentityCheck(Bone.LocalTransform, LocalPosition, LocalOrientation, LocalScaleShear);
    SetTransformWithIdentityCheck(Bone.WorldTransform, WorldPosition, WorldOrientation, WorldScaleShear);
}

void SetBoneParent(SkeletonBuilder* Builder, int32_t BoneIndex, int32_t ParentIndex)
{
    if (Builder == nullptr)
    {
        return;
    }
    // Only an added bone can take a parent: beyond BonesUsed there is no bone yet (AddBone
    // would reset its parent anyway), and beyond the capacity the write would leave the
    // block. The domain named is the bound the index broke.
    if (BoneIndex < 0 || BoneIndex >= Builder->BonesUsed)
    {
        const bool WithinCapacity = BoneIndex >= 0 && BoneIndex < Builder->BoneCapacity;
        Log(ErrorLogMessage, SkeletonBuilderLogOrigin,
            "%s(%d): SetBoneParent bone index (%d) is out of specified bone domain (%d)", ZARVEL_HERE, BoneIndex,
            WithinCapacity ? Builder->BonesUsed : Builder->BoneCapacity);
        return;
    }
    if (ParentIndex >= Builder->BoneCapacity)
    {
        Log(ErrorLogMessage, SkeletonBuilderLogOrigin,
            "%s(%d): SetBoneParent parent index (%d) is out of specified bone domain (%d)", ZARVEL_HERE, ParentIndex,
            Builder->BoneCapacity);
        return;
    }
    // A parent that is never added, or one below -1, is made a root when the skeleton ends.
    Builder->Bones[BoneIndex].ParentIndex = ParentIndex;
}

uint32_t GetResultingSkeletonSize(const SkeletonBuilder* Builder)
{
    // BeginSkeleton made sure the size fits for every count up to the capacity.
    return Builder != nullptr ? static_cast<uint32_t>(ResultingSize(Builder->BonesUsed)) : 0u;
}

skeleton* EndSkeletonInPlace(SkeletonBuilder* Builder, void* Memory, int32_t* RemapOut)
{
    if (Builder == nullptr)
    {
        return nullptr;
    }
    skeleton* Result = nullptr;
    if (Memory != nullptr)
    {
        const int32_t Count = Builder->BonesUsed;
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            int32_t& Parent = Builder->Bones[Index].ParentIndex;
            if (Parent < NotPlaced || Parent >= Count)
            {
                Parent = NotPlaced;
            }
        }
        Result = static_cast<skeleton*>(Memory);
        InitializeDefaultObject(SkeletonType, Result);
        bone* Bones = reinterpret_cast<bone*>(static_cast<unsigned char*>(Memory) + sizeof(skeleton));
        Result->Bones.Count = Count;
        Result->Bones.Items = Count > 0 ? Bones : nullptr;
        // Roots first, in the order added; then every other bone after its parent.
        int32_t Next = 0;
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            if (Builder->Bones[Index].ParentIndex == NotPlaced)
            {
                PlaceBone(*Builder, Index, Bones, Next, RemapOut);
            }
        }
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            if (Builder->Bones[Index].ParentIndex != NotPlaced)
            {
                PlaceBone(*Builder, Index, Bones, Next, RemapOut);
            }
        }
    }
    DeallocateCallback(ZARVEL_HERE, Builder);
    return Result;
}

} // namespace zarvel
