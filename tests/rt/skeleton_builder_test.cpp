// The skeleton builder: parent-first ordering and the remapping table, the inverse world
// matrices, circular chains and the indices it refuses.

#include "rt/zarvel_skeleton_builder.h"

#include "support/log_capture.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_record_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

using Matrix4 = std::array<double, 16>; // four columns of four values

// A default Parts is the identity transform: no translation, the unit quaternion (0, 0, 0, 1) and
// an identity scale/shear. The tests pass Parts{} wherever a transform doesn't matter.
struct Parts
{
    float Position[3] = {0.0f, 0.0f, 0.0f};
    float Orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Indexed as [row][column]: WorldMatrix multiplies it on the right of the rotation in that
    // layout.
    float ScaleShear[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

Parts At(float X, float Y, float Z)
{
    Parts Moved;
    Moved.Position[0] = X;
    Moved.Position[1] = Y;
    Moved.Position[2] = Z;
    return Moved;
}

// Bones are numbered from 0 in the order of these calls, and SetBoneParent takes those numbers,
// not the positions in the finished skeleton.
void Add(SkeletonBuilder* Builder, const Parts& Local, const Parts& World)
{
    AddBone(Builder, Local.Position, Local.Orientation, Local.ScaleShear, World.Position, World.Orientation,
            World.ScaleShear);
}

// A finished skeleton in memory the test owns, with its remapping table.
struct Finished
{
    std::vector<uint64_t> Memory; // 8-byte units keep the block aligned for the records
    // Indexed by the order added, it holds each bone's position in the finished array: {2, 1, 0}
    // means that the first bone added came out last.
    std::vector<int32_t> Remap;
    // Points into Memory, so it is valid only while that buffer lives. Moving a Finished keeps the
    // buffer; a copy would still point into the original's memory.
    skeleton* Skeleton = nullptr;

    // Takes and returns positions in the finished order. Skeleton is dereferenced unchecked, so
    // callers assert that it isn't null first.
    int32_t ParentOf(int32_t Bone) const { return Skeleton->Bones.Items[Bone].ParentIndex; }
};

// Ends the builder, which must not be used afterwards; anything asked of it, such as its resulting
// size, has to be asked before this call.
Finished End(SkeletonBuilder* Builder, int32_t BonesAdded)
{
    Finished Result;
    // The division rounds down and the extra unit covers the remainder: 20 bytes give 20 / 8 + 1 =
    // 3 units, or 24 bytes. The non-zero fill keeps a field that the builder forgets to write from
    // passing as null or zero.
    Result.Memory.assign(GetResultingSkeletonSize(Builder) / sizeof(uint64_t) + 1, 0xCDCDCDCDCDCDCDCDull);
    // -100 is neither a bone position nor the -1 of a root, so an entry left unwritten fails the
    // comparisons.
    Result.Remap.assign(static_cast<size_t>(BonesAdded), -100);
    Result.Skeleton = EndSkeletonInPlace(Builder, Result.Memory.data(), Result.Remap.data());
    return Result;
}

// Counts only errors from the skeleton builder's own origin, and matches Text anywhere in the
// message. Tests that must rule out other messages also check Log.Messages itself.
size_t CountContaining(const zvntest::LogCapture& Log, const std::string& Text)
{
    return static_cast<size_t>(std::count_if(Log.Messages.begin(), Log.Messages.end(),
                                             [&](const zvntest::LoggedMessage& Message)
                                             {
                                                 return Message.Type == ErrorLogMessage &&
                                                        Message.Origin == SkeletonBuilderLogOrigin &&
                                                        Message.Text.find(Text) != std::string::npos;
                                             }));
}

// Every bone written once, each parent written before its child (or -1).
void ExpectParentFirstPermutation(const Finished& Result, int32_t Count)
{
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
    ASSERT_NE(Result.Skeleton, nullptr);
    ASSERT_EQ(Result.Skeleton->Bones.Count, Count);
    // Once sorted, a permutation reads 0, 1, 2 and so on, so a repeated or missing position shows
    // up as a mismatch at some index.
    std::vector<int32_t> Sorted = Result.Remap;
    std::sort(Sorted.begin(), Sorted.end());
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        EXPECT_EQ(Sorted[static_cast<size_t>(Index)], Index);
        const int32_t Parent = Result.ParentOf(Index);
        EXPECT_TRUE(Parent == -1 || (Parent >= 0 && Parent < Index)) << "bone " << Index << " parent " << Parent;
    }
}

TEST(SkeletonBuilderTest, BonesAddedChildFirstComeOutParentFirst)
{
    // C (parent B), B (parent A), A (root), each with its own local and world position.
    SkeletonBuilder* Builder = BeginSkeleton(3);
    // The world positions are deliberately not the sums of the local ones (C's z is 3 locally but
    // 30 in the world), so the checks below show that the inverse comes from the world transform
    // passed in. Each bone also uses its own axis, so swapped bones would be noticed.
    Add(Builder, At(0.0f, 0.0f, 3.0f), At(0.0f, 0.0f, 30.0f)); // C
    Add(Builder, At(0.0f, 2.0f, 0.0f), At(0.0f, 20.0f, 0.0f)); // B
    Add(Builder, Parts{}, At(10.0f, 0.0f, 0.0f));              // A
    SetBoneParent(Builder, 0, 1);
    SetBoneParent(Builder, 1, 2);
    SetBoneParent(Builder, 2, -1);
    const Finished Result = End(Builder, 3);

    ASSERT_NE(Result.Skeleton, nullptr);
    // The skeleton record sits at the very start of the caller's block.
    EXPECT_EQ(static_cast<void*>(Result.Skeleton), static_cast<const void*>(Result.Memory.data()));
    EXPECT_EQ(Result.Skeleton->Name, nullptr);
    ASSERT_EQ(Result.Skeleton->Bones.Count, 3);
    EXPECT_EQ(Result.Remap, (std::vector<int32_t>{2, 1, 0}));
    const bone* Bones = Result.Skeleton->Bones.Items;
    EXPECT_EQ(Bones[0].ParentIndex, -1);
    EXPECT_EQ(Bones[1].ParentIndex, 0);
    EXPECT_EQ(Bones[2].ParentIndex, 1);
    // The transforms travel with their bones: A's local identity (no flags), B's local offset
    // (position flag only), and each inverse world translation undoing that bone's world.
    EXPECT_EQ(Bones[0].Transform.Flags, 0u);
    // Equality, not a bit test: a flag for the identity orientation or scale/shear would fail here
    // too.
    EXPECT_EQ(Bones[1].Transform.Flags, uint32_t(HasPosition));
    EXPECT_EQ(Bones[1].Transform.Position[1], 2.0f);
    EXPECT_EQ(Bones[2].Transform.Position[2], 3.0f);
    // Elements 12 to 14 are the translation, as the matrix is stored column by column.
    EXPECT_EQ(Bones[0].InverseWorldTransform[12], -10.0f);
    EXPECT_EQ(Bones[1].InverseWorldTransform[13], -20.0f);
    EXPECT_EQ(Bones[2].InverseWorldTransform[14], -30.0f);
    for (int32_t Index = 0; Index < 3; ++Index)
    {
        EXPECT_EQ(Bones[Index].Name, nullptr);
        EXPECT_EQ(Bones[Index].LightInfo, nullptr);
        EXPECT_EQ(Bones[Index].CameraInfo, nullptr);
        EXPECT_EQ(Bones[Index].ExtendedData.Object, nullptr);
    }
}

TEST(SkeletonBuilderTest, RootsComeFirstInTheOrderAdded)
{
    // Added: child of 1, root, child of 3, root.
    SkeletonBuilder* Builder = BeginSkeleton(4);
    for (int Bone = 0; Bone < 4; ++Bone)
    {
        Add(Builder, Parts{}, Parts{});
    }
    // Bones 1 and 3 get no SetBoneParent call, so this also checks that a bone without one is a
    // root.
    SetBoneParent(Builder, 0, 1);
    SetBoneParent(Builder, 2, 3);
    const Finished Result = End(Builder, 4);

    // The roots, added as 1 and 3, take positions 0 and 1; their children, added as 0 and 2,
    // follow at 2 and 3.
    EXPECT_EQ(Result.Remap, (std::vector<int32_t>{2, 0, 3, 1}));
    ASSERT_NE(Result.Skeleton, nullptr);
    EXPECT_EQ(Result.ParentOf(0), -1);
    EXPECT_EQ(Result.ParentOf(1), -1);
    EXPECT_EQ(Result.ParentOf(2), 0);
    EXPECT_EQ(Result.ParentOf(3), 1);
}

TEST(SkeletonBuilderTest, LongChainIsPlacedWithoutRecursion)
{
    // Bone i is the child of bone i + 1, the last one the root: placing bone 0 walks the
    // whole chain.
    constexpr int32_t Count = 100000;
    // At this depth, one stack frame per ancestor could exhaust the stack.
    SkeletonBuilder* Builder = BeginSkeleton(Count);
    for (int32_t Bone = 0; Bone < Count; ++Bone)
    {
        Add(Builder, Parts{}, Parts{});
    }
    for (int32_t Bone = 0; Bone + 1 < Count; ++Bone)
    {
        SetBoneParent(Builder, Bone, Bone + 1);
    }
    const Finished Result = End(Builder, Count);

    ASSERT_NE(Result.Skeleton, nullptr);
    for (int32_t Bone = 0; Bone < Count; ++Bone)
    {
        // The order is fully reversed: bone 0 ends at 99999 and bone 99999 at 0. ASSERT stops at
        // the first mismatch instead of reporting up to 100000 of them.
        ASSERT_EQ(Result.Remap[static_cast<size_t>(Bone)], Count - 1 - Bone);
        ASSERT_EQ(Result.ParentOf(Bone), Bone - 1);
    }
}

// An inverse computed apart from the builder: Gauss-Jordan elimination with partial pivoting
// on the whole 4 x 4 matrix (M[Row][Column] = Matrix[4 Column + Row]).
Matrix4 GaussJordanInverse(const Matrix4& Matrix)
{
    // The left half holds the matrix and the right half starts as the identity. The row operations
    // that turn the left half into the identity turn the right half into the inverse.
    double A[4][8] = {};
    for (int Row = 0; Row < 4; ++Row)
    {
        for (int Column = 0; Column < 4; ++Column)
        {
            A[Row][Column] = Matrix[static_cast<size_t>(4 * Column + Row)];
        }
        A[Row][4 + Row] = 1.0;
    }
    for (int Pivot = 0; Pivot < 4; ++Pivot)
    {
        // Taking the largest entry in the column avoids dividing by zero. The rotated case below
        // needs it: its first row is (0, 0, 0.5) before the translation, so the first pivot would
        // be 0 without the swap with row 1, which starts with 2.
        int Best = Pivot;
        for (int Row = Pivot + 1; Row < 4; ++Row)
        {
            if (std::fabs(A[Row][Pivot]) > std::fabs(A[Best][Pivot]))
            {
                Best = Row;
            }
        }
        std::swap(A[Pivot], A[Best]);
        // Copied first because the loop overwrites the pivot with 1 on its way along the row. A
        // singular matrix would make this 0, so the singular case has its expected values written
        // out by hand.
        const double Scale = A[Pivot][Pivot];
        for (double& Value : A[Pivot])
        {
            Value /= Scale;
        }
        for (int Row = 0; Row < 4; ++Row)
        {
            if (Row != Pivot)
            {
                // Also a copy: the inner loop clears A[Row][Pivot] before it reaches the later
                // columns.
                const double Factor = A[Row][Pivot];
                for (int Column = 0; Column < 8; ++Column)
                {
                    A[Row][Column] -= Factor * A[Pivot][Column];
                }
            }
        }
    }
    Matrix4 Inverse = {};
    for (int Row = 0; Row < 4; ++Row)
    {
        for (int Column = 0; Column < 4; ++Column)
        {
            Inverse[static_cast<size_t>(4 * Column + Row)] = A[Row][4 + Column];
        }
    }
    return Inverse;
}

// The world matrix written out from the rotation formula of a unit quaternion (x, y, z, w)
// times the scale/shear, translation in the last column.
Matrix4 WorldMatrix(const Parts& World)
{
    const double X = World.Orientation[0], Y = World.Orientation[1], Z = World.Orientation[2],
                 W = World.Orientation[3];
    const double R[3][3] = {{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W)},
                            {2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W)},
                            {2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y)}};
    Matrix4 Matrix = {};
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            double Sum = 0.0;
            for (int K = 0; K < 3; ++K)
            {
                // Rotation times scale/shear: a point is scaled and sheared first, then rotated,
                // and translated last.
                Sum += R[Row][K] * World.ScaleShear[K][Column];
            }
            Matrix[static_cast<size_t>(4 * Column + Row)] = Sum;
        }
        Matrix[static_cast<size_t>(12 + Row)] = World.Position[Row];
    }
    Matrix[15] = 1.0;
    return Matrix;
}

// The builder's inverse for a single bone, which can only land at position 0. The result is copied
// out because the skeleton's memory goes away with Result.
std::array<float, 16> InverseWorldOf(const Parts& World)
{
    SkeletonBuilder* Builder = BeginSkeleton(1);
    Add(Builder, Parts{}, World);
    const Finished Result = End(Builder, 1);
    // Stays all zeros if the build fails, which matches no expected matrix, since each has 1 in
    // element 15.
    std::array<float, 16> Inverse = {};
    if (Result.Skeleton != nullptr && Result.Skeleton->Bones.Count == 1)
    {
        std::copy(std::begin(Result.Skeleton->Bones.Items[0].InverseWorldTransform),
                  std::end(Result.Skeleton->Bones.Items[0].InverseWorldTransform), Inverse.begin());
    }
    return Inverse;
}

TEST(SkeletonBuilderTest, InverseWorldTransform)
{
    Parts Turned = At(1.5f, -2.0f, 4.0f);
    // A third of a turn about (1, 1, 1) / sqrt(3), with a scale and a shear.
    const float Half = 0.5f;
    // Four halves make a unit quaternion (4 x 0.25 = 1), as WorldMatrix requires. The turn takes x
    // to y, y to z and z to x.
    Turned.Orientation[0] = Half;
    Turned.Orientation[1] = Half;
    Turned.Orientation[2] = Half;
    Turned.Orientation[3] = Half;
    const float ScaleShear[3][3] = {{2.0f, 0.5f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.5f}};
    std::copy(&ScaleShear[0][0], &ScaleShear[0][0] + 9, &Turned.ScaleShear[0][0]);

    Parts Flattened = At(4.0f, 5.0f, 6.0f); // no extent along z: singular
    // The table expects a zero 3 x 3 part and a zero translation for this bone, despite its
    // position of (4, 5, 6).
    Flattened.ScaleShear[2][2] = 0.0f;

    Parts NearlyIdentityScale = At(0.0f, 0.0f, 0.0f); // below the flag's threshold: not used
    // If the scale were used, element 0 would be about 0.9995, which EXPECT_FLOAT_EQ tells apart
    // from the expected 1.
    NearlyIdentityScale.ScaleShear[0][0] = 1.0005f;

    constexpr std::array<float, 16> Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    struct Case
    {
        const char* Name;
        Parts World;
        std::array<float, 16> Expected;
    };
    const Case Cases[] = {
        {"identity", Parts{}, Identity},
        {"translation", At(1.0f, 2.0f, 3.0f), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1}},
        {"singular", Flattened, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"scale below threshold", NearlyIdentityScale, Identity},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        const std::array<float, 16> Inverse = InverseWorldOf(Each.World);
        for (size_t Element = 0; Element < 16; ++Element)
        {
            EXPECT_FLOAT_EQ(Inverse[Element], Each.Expected[Element]) << "element " << Element;
        }
    }

    SCOPED_TRACE("rotated, scaled and sheared");
    const Matrix4 Expected = GaussJordanInverse(WorldMatrix(Turned));
    const std::array<float, 16> Inverse = InverseWorldOf(Turned);
    for (size_t Element = 0; Element < 16; ++Element)
    {
        // A tolerance is needed because the builder's result is in floats while the reference is
        // worked out in doubles.
        EXPECT_NEAR(Inverse[Element], Expected[Element], 1e-5) << "element " << Element;
    }
    // The bottom row has to be exactly (0, 0, 0, 1), with no rounding allowed.
    EXPECT_EQ(Inverse[3], 0.0f);
    EXPECT_EQ(Inverse[7], 0.0f);
    EXPECT_EQ(Inverse[11], 0.0f);
    EXPECT_EQ(Inverse[15], 1.0f);
}

TEST(SkeletonBuilderTest, CircularChainsAreReportedAndEveryBoneWrittenOnce)
{
    struct Case
    {
        const char* Name;
        std::vector<int32_t> Parents; // by bone, in the order added
    };
    const Case Cases[] = {
        {"two bones", {1, 0}},
        {"a bone its own parent", {0}},
        {"three bones after a root, with a child hanging off the ring", {-1, 3, 1, 2, 2}},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        const int32_t Count = static_cast<int32_t>(Each.Parents.size());
        SkeletonBuilder* Builder = BeginSkeleton(Count);
        for (int32_t Bone = 0; Bone < Count; ++Bone)
        {
            Add(Builder, Parts{}, Parts{});
            // The parent may be a bone not added yet: in the first case bone 0 names bone 1 while
            // only bone 0 exists. The capacity, not the number added, limits it.
            SetBoneParent(Builder, Bone, Each.Parents[static_cast<size_t>(Bone)]);
        }
        zvntest::LogCapture Log;
        const Finished Result = End(Builder, Count);
        // One report per ring, however many bones lead into it. In the last case the ring is 1, 3,
        // 2 and back to 1, and bone 4 hangs off 2 without causing a second message.
        EXPECT_EQ(CountContaining(Log, "Circular parenting chain located at bone "), 1u);
        // The ring must also be cut somewhere, or no order could put each parent before its child.
        ExpectParentFirstPermutation(Result, Count);
    }
}

TEST(SkeletonBuilderTest, CircularChainNamesTheBoneWhereItCloses)
{
    SkeletonBuilder* Builder = BeginSkeleton(2);
    Add(Builder, Parts{}, Parts{});
    Add(Builder, Parts{}, Parts{});
    SetBoneParent(Builder, 0, 1);
    SetBoneParent(Builder, 1, 0);
    zvntest::LogCapture Log;
    const Finished Result = End(Builder, 2);
    // Placing bone 0 places its parent 1 first, whose parent 0 is being placed.
    EXPECT_EQ(CountContaining(Log, "Circular parenting chain located at bone 0"), 1u);
    // Bone 1 loses its link to bone 0 and is written first, as a root; bone 0 then follows as its
    // child.
    EXPECT_EQ(Result.Remap, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Result.ParentOf(0), -1);
    EXPECT_EQ(Result.ParentOf(1), 0);
}

TEST(SkeletonBuilderTest, SetBoneParentRefusesIndicesOutsideItsDomain)
{
    // Capacity 4, two bones added.
    struct Case
    {
        int32_t Bone;
        int32_t Parent;
        const char* Message; // null: accepted
    };
    // The number in brackets at the end of a message is the limit that was broken: 4, the
    // capacity, or 2, the bones added so far, when the bone index fits the capacity but isn't in
    // use yet.
    const Case Cases[] = {
        {-1, 0, "SetBoneParent bone index (-1) is out of specified bone domain (4)"},
        {2, 0, "SetBoneParent bone index (2) is out of specified bone domain (2)"}, // not added yet
        {4, 0, "SetBoneParent bone index (4) is out of specified bone domain (4)"},
        {1000000, 0, "SetBoneParent bone index (1000000) is out of specified bone domain (4)"},
        {1, 4, "SetBoneParent parent index (4) is out of specified bone domain (4)"},
        {1, 3, nullptr},  // within the capacity, never added: a root at the end
        {1, -7, nullptr}, // below -1: a root at the end
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(testing::Message() << "bone " << Each.Bone << " parent " << Each.Parent);
        SkeletonBuilder* Builder = BeginSkeleton(4);
        Add(Builder, Parts{}, Parts{});
        Add(Builder, Parts{}, Parts{});
        // Starting bone 1 under bone 0 makes the outcomes differ: a refused call must leave this
        // link alone, while the accepted ones replace it.
        SetBoneParent(Builder, 1, 0);
        zvntest::LogCapture Log;
        SetBoneParent(Builder, Each.Bone, Each.Parent);
        if (Each.Message != nullptr)
        {
            EXPECT_EQ(Log.Messages.size(), 1u);
            EXPECT_EQ(CountContaining(Log, Each.Message), 1u);
        }
        else
        {
            EXPECT_TRUE(Log.Messages.empty());
        }
        const Finished Result = End(Builder, 2);
        EXPECT_TRUE(Log.Messages.size() <= 1u) << "ending logs nothing more";
        ASSERT_NE(Result.Skeleton, nullptr);
        ASSERT_EQ(Result.Skeleton->Bones.Count, 2);
        EXPECT_EQ(Result.ParentOf(0), -1);
        // A refused call left bone 1 under bone 0; an accepted one made it a root.
        EXPECT_EQ(Result.ParentOf(1), Each.Message != nullptr ? 0 : -1);
    }
}

TEST(SkeletonBuilderTest, AddBoneBeyondCapacityLogsOncePerCall)
{
    SkeletonBuilder* Builder = BeginSkeleton(1);
    Add(Builder, At(1.0f, 0.0f, 0.0f), Parts{});
    zvntest::LogCapture Log;
    Add(Builder, At(2.0f, 0.0f, 0.0f), Parts{});
    Add(Builder, At(3.0f, 0.0f, 0.0f), Parts{});
    EXPECT_EQ(Log.Messages.size(), 2u);
    EXPECT_EQ(CountContaining(Log, "AddBone called after all allotted bones were already used"), 2u);
    // The refused calls don't grow the result: there is room for the header and one bone.
    EXPECT_EQ(GetResultingSkeletonSize(Builder), sizeof(skeleton) + sizeof(bone));
    const Finished Result = End(Builder, 1);
    ASSERT_NE(Result.Skeleton, nullptr);
    ASSERT_EQ(Result.Skeleton->Bones.Count, 1);
    // The first bone's x of 1 survives; the refused bones, with 2 and 3, didn't overwrite it.
    EXPECT_EQ(Result.Skeleton->Bones.Items[0].Transform.Position[0], 1.0f);
}

TEST(SkeletonBuilderTest, NullBuilderAndNullMemory)
{
    EXPECT_EQ(BeginSkeleton(-1), nullptr);
    // Every operation takes a null builder and does nothing.
    zvntest::LogCapture Log;
    Add(nullptr, Parts{}, Parts{});
    SetBoneParent(nullptr, 0, -1);
    EXPECT_EQ(GetResultingSkeletonSize(nullptr), 0u);
    int32_t Remap = 7;
    // The memory argument is a real address here, so the null result can come only from the null
    // builder; the 7 shows that nothing was written through either pointer.
    EXPECT_EQ(EndSkeletonInPlace(nullptr, &Remap, &Remap), nullptr);
    EXPECT_EQ(Remap, 7);
    EXPECT_TRUE(Log.Messages.empty());

    // Without memory the builder is only freed (the sanitizer run sees a leak otherwise).
    SkeletonBuilder* Builder = BeginSkeleton(2);
    ASSERT_NE(Builder, nullptr);
    Add(Builder, Parts{}, Parts{});
    // The remapping table is left alone too when there is no memory, even though one is passed.
    EXPECT_EQ(EndSkeletonInPlace(Builder, nullptr, &Remap), nullptr);
    EXPECT_EQ(Remap, 7);

    // No bones: a skeleton with an empty bone array.
    const Finished Empty = End(BeginSkeleton(0), 0);
    ASSERT_NE(Empty.Skeleton, nullptr);
    EXPECT_EQ(Empty.Skeleton->Bones.Count, 0);
}

} // namespace
