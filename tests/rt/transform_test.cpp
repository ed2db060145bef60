#include "rt/zarvel_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using namespace zarvel;

const float Half = static_cast<float>(std::sqrt(0.5)); // cos and sin of 45 degrees
const float NotANumber = std::numeric_limits<float>::quiet_NaN();

// Reference math in double, independent of the library: 4 x 4 homogeneous matrices indexed
// [row][column] (the library's Matrix4 is [column][row]).
using Matrix4d = std::array<std::array<double, 4>, 4>;

Matrix4d Identity4()
{
    Matrix4d M = {};
    for (int Index = 0; Index < 4; ++Index)
    {
        M[Index][Index] = 1.0;
    }
    return M;
}

Matrix4d Product4(const Matrix4d& A, const Matrix4d& B)
{
    Matrix4d C = {};
    for (int Row = 0; Row < 4; ++Row)
    {
        for (int Column = 0; Column < 4; ++Column)
        {
            for (int Index = 0; Index < 4; ++Index)
            {
                C[Row][Column] += A[Row][Index] * B[Index][Column];
            }
        }
    }
    return C;
}

// Gauss-Jordan elimination with partial pivoting.
Matrix4d Inverse4(Matrix4d A)
{
    Matrix4d Result = Identity4();
    for (int Column = 0; Column < 4; ++Column)
    {
        int Pivot = Column;
        for (int Row = Column + 1; Row < 4; ++Row)
        {
            if (std::fabs(A[Row][Column]) > std::fabs(A[Pivot][Column]))
            {
                Pivot = Row;
            }
        }
        std::swap(A[Column], A[Pivot]);
        std::swap(Result[Column], Result[Pivot]);
        const double Scale = A[Column][Column];
        for (int Index = 0; Index < 4; ++Index)
        {
            A[Column][Index] /= Scale;
            Result[Column][Index] /= Scale;
        }
        for (int Row = 0; Row < 4; ++Row)
        {
            if (Row != Column)
            {
                const double Factor = A[Row][Column];
                for (int Index = 0; Index < 4; ++Index)
                {
                    A[Row][Index] -= Factor * A[Column][Index];
                    Result[Row][Index] -= Factor * Result[Column][Index];
                }
            }
        }
    }
    return Result;
}

// Rotates the basis vectors by the unit quaternion with v' = v + 2w (u x v) + 2 u x (u x v),
// a different route from the library's matrix formula.
void ReferenceRotation(double R[3][3], const float Q[4])
{
    const double U[3] = {Q[0], Q[1], Q[2]};
    const double W = Q[3];
    for (int Column = 0; Column < 3; ++Column)
    {
        double V[3] = {0.0, 0.0, 0.0};
        V[Column] = 1.0;
        const double T[3] = {2.0 * (U[1] * V[2] - U[2] * V[1]), 2.0 * (U[2] * V[0] - U[0] * V[2]),
                             2.0 * (U[0] * V[1] - U[1] * V[0])};
        const double UxT[3] = {U[1] * T[2] - U[2] * T[1], U[2] * T[0] - U[0] * T[2], U[0] * T[1] - U[1] * T[0]};
        for (int Row = 0; Row < 3; ++Row)
        {
            R[Row][Column] = V[Row] + W * T[Row] + UxT[Row];
        }
    }
}

// The homogeneous matrix of x -> R(Orientation) (ScaleShear x) + Position.
Matrix4d Homogeneous(const Transform& T)
{
    double R[3][3];
    ReferenceRotation(R, T.Orientation);
    Matrix4d M = Identity4();
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            M[Row][Column] = 0.0;
            for (int Index = 0; Index < 3; ++Index)
            {
                M[Row][Column] += R[Row][Index] * T.ScaleShear[Index][Column];
            }
        }
        M[Row][3] = T.Position[Row];
    }
    return M;
}

// The library's column-major Matrix4 as a [row][column] matrix.
Matrix4d FromColumns(const float Matrix[4][4])
{
    Matrix4d M;
    for (int Row = 0; Row < 4; ++Row)
    {
        for (int Column = 0; Column < 4; ++Column)
        {
            M[Row][Column] = Matrix[Column][Row];
        }
    }
    return M;
}

// The largest difference, relative to 1 + |expected| so that large and small entries are
// judged alike.
double RelativeError(const Matrix4d& Actual, const Matrix4d& Expected)
{
    double Error = 0.0;
    for (int Row = 0; Row < 4; ++Row)
    {
        for (int Column = 0; Column < 4; ++Column)
        {
            Error = std::max(Error, std::fabs(Actual[Row][Column] - Expected[Row][Column]) /
                                        (1.0 + std::fabs(Expected[Row][Column])));
        }
    }
    return Error;
}

class RandomSource
{
  public:
    explicit RandomSource(uint32_t Seed) : Engine(Seed) {}

    double Uniform(double Low, double High) { return std::uniform_real_distribution<double>(Low, High)(Engine); }

    // Any rotation, with w of either sign.
    void UnitQuaternion(float Q[4])
    {
        double Axis[3];
        double Length;
        do
        {
            for (double& Component : Axis)
            {
                Component = Uniform(-1.0, 1.0);
            }
            Length = std::sqrt(Axis[0] * Axis[0] + Axis[1] * Axis[1] + Axis[2] * Axis[2]);
        } while (Length < 0.1 || Length > 1.0);
        const double Angle = Uniform(0.0, 2.0 * 3.14159265358979323846);
        for (int Index = 0; Index < 3; ++Index)
        {
            Q[Index] = static_cast<float>(Axis[Index] / Length * std::sin(Angle / 2.0));
        }
        Q[3] = static_cast<float>(std::cos(Angle / 2.0));
    }

    // Identity plus entries of at most 0.2: singular values between 0.4 and 1.6, so the
    // inverse is well conditioned.
    void ScaleShear(float S[3][3])
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                S[Row][Column] = static_cast<float>((Row == Column ? 1.0 : 0.0) + Uniform(-0.2, 0.2));
            }
        }
    }

    // Random flags too: the operations must use every part whatever the flags say.
    Transform AnyTransform()
    {
        Transform T;
        T.Flags = static_cast<uint32_t>(Engine() % 8);
        for (float& Component : T.Position)
        {
            Component = static_cast<float>(Uniform(-10.0, 10.0));
        }
        UnitQuaternion(T.Orientation);
        ScaleShear(T.ScaleShear);
        return T;
    }

    std::mt19937 Engine;
};

// Bit for bit, for results that must be identical (aliasing, stored parts).
template <typename T>
bool SameBytes(const T& A, const T& B)
{
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}

// Q and Expected describe the same rotation: equal up to the sign of the whole quaternion.
void ExpectSameRotation(const float Q[4], const float Expected[4], float Tolerance)
{
    const double Dot = double(Q[0]) * Expected[0] + double(Q[1]) * Expected[1] + double(Q[2]) * Expected[2] +
                       double(Q[3]) * Expected[3];
    const float Sign = Dot < 0.0 ? -1.0f : 1.0f;
    for (int Index = 0; Index < 4; ++Index)
    {
        EXPECT_NEAR(Q[Index], Sign * Expected[Index], Tolerance) << "component " << Index;
    }
}

// Four equal values, a quaternion or a Matrix4 column (a zero of either sign matches).
void ExpectEqual4(const float Q[4], const float Expected[4])
{
    for (int Index = 0; Index < 4; ++Index)
    {
        EXPECT_EQ(Q[Index], Expected[Index]) << "component " << Index;
    }
}

void ExpectMatrixNear(const float Actual[3][3], const float Expected[3][3], float Tolerance)
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            EXPECT_NEAR(Actual[Row][Column], Expected[Row][Column], Tolerance) << "element " << Row << ", " << Column;
        }
    }
}

const uint32_t AllFlags = HasPosition | HasOrientation | HasScaleShear;
const float IdentityMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float IdentityQuaternion[4] = {0, 0, 0, 1};
const float ZeroVector[3] = {0, 0, 0};
// Swaps x and y: its own inverse, and a reflection.
const float SwapXY[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};

struct IdentityCheckCase
{
    const char* Name;
    float Position[3];
    float Orientation[4];
    float ScaleShear[3][3];
    uint32_t Flags;
};

TEST(TransformIdentityCheck, FlagsOnlyPartsAwayFromTheIdentity)
{
    // Each distance is the sum of absolute differences, against 0.001 (position), 0.0001
    // (orientation) and 0.001 (scale-shear).
    const IdentityCheckCase Cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
        {"position 0.0008", {0.0004f, 0.0004f, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
        {"position 0.0012", {0.0006f, 0.0006f, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasPosition},
        {"position mixed signs", {-0.0006f, 0.0006f, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasPosition},
        {"position NaN", {NotANumber, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasPosition},
        {"rotation 0.00008", {0, 0, 0}, {0.00004f, 0, -0.00004f, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
        {"rotation 0.00012", {0, 0, 0}, {0.00006f, 0, -0.00006f, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasOrientation},
        {"rotation w 0.99988", {0, 0, 0}, {0, 0, 0, 0.99988f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasOrientation},
        // The same rotation as the identity, but not the identity quaternion.
        {"rotation w -1", {0, 0, 0}, {0, 0, 0, -1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasOrientation},
        {"rotation NaN", {0, 0, 0}, {0, 0, 0, NotANumber}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, HasOrientation},
        {"scale 0.0008", {0, 0, 0}, {0, 0, 0, 1}, {{1.0004f, 0, 0}, {0, 0.9996f, 0}, {0, 0, 1}}, 0},
        {"scale 0.0012", {0, 0, 0}, {0, 0, 0, 1}, {{1.0006f, 0, 0}, {0, 0.9994f, 0}, {0, 0, 1}}, HasScaleShear},
        {"shear 0.0012", {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0.0006f}, {0, 1, 0}, {-0.0006f, 0, 1}}, HasScaleShear},
        {"scale-shear NaN", {0, 0, 0}, {0, 0, 0, 1}, {{1, 0, 0}, {0, 1, NotANumber}, {0, 0, 1}}, HasScaleShear},
        {"all parts", {0, 0, 1}, {0, 1, 0, 0}, {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, AllFlags},
    };
    for (const IdentityCheckCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Transform T;
        std::memset(&T, 0xFF, sizeof(T));
        SetTransformWithIdentityCheck(T, Case.Position, Case.Orientation, Case.ScaleShear);
        EXPECT_EQ(T.Flags, Case.Flags);
        // The parts are stored as given, whatever the flags.
        EXPECT_TRUE(SameBytes(T.Position, Case.Position));
        EXPECT_TRUE(SameBytes(T.Orientation, Case.Orientation));
        EXPECT_TRUE(SameBytes(T.ScaleShear, Case.ScaleShear));
    }
}

TEST(TransformSet, IdentityAndUncheckedSet)
{
    Transform T;
    std::memset(&T, 0xFF, sizeof(T));
    MakeIdentityTransform(T);
    EXPECT_EQ(T.Flags, 0u);
    EXPECT_TRUE(SameBytes(T.Position, ZeroVector));
    EXPECT_TRUE(SameBytes(T.Orientation, IdentityQuaternion));
    EXPECT_TRUE(SameBytes(T.ScaleShear, IdentityMatrix));

    // SetTransform flags every part, even identity parts.
    const float Position[3] = {1, 2, 3};
    const float Orientation[4] = {0, 0, Half, Half};
    const float ScaleShear[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
    SetTransform(T, ZeroVector, IdentityQuaternion, IdentityMatrix);
    EXPECT_EQ(T.Flags, AllFlags);
    SetTransform(T, Position, Orientation, ScaleShear);
    EXPECT_EQ(T.Flags, 7u);
    EXPECT_TRUE(SameBytes(T.Position, Position));
    EXPECT_TRUE(SameBytes(T.Orientation, Orientation));
    EXPECT_TRUE(SameBytes(T.ScaleShear, ScaleShear));
}

TEST(TransformMultiply, IdentityAndFlags)
{
    Transform Identity;
    MakeIdentityTransform(Identity);
    Transform D;
    std::memset(&D, 0xFF, sizeof(D));
    Multiply(D, Identity, Identity);
    EXPECT_TRUE(SameBytes(D, Identity));

    // A translation keeps its flag on either side of the identity.
    Transform Moved = Identity;
    Moved.Flags = HasPosition;
    Moved.Position[0] = 1.5f;
    Moved.Position[2] = -4.0f;
    Multiply(D, Moved, Identity);
    EXPECT_TRUE(SameBytes(D, Moved));
    Multiply(D, Identity, Moved);
    EXPECT_TRUE(SameBytes(D, Moved));

    // Flags combine even where the parts themselves would pass the identity check.
    Transform A = Identity;
    Transform B = Identity;
    A.Flags = HasOrientation;
    B.Flags = HasScaleShear;
    Multiply(D, A, B);
    EXPECT_EQ(D.Flags, uint32_t(HasOrientation | HasScaleShear));
}

TEST(TransformMultiply, AppliesTheRightOperandFirst)
{
    // A turns 90 degrees about z; B moves by (1, 0, 0). A(B(0)) = A((1, 0, 0)) = (0, 1, 0).
    Transform A;
    Transform B;
    MakeIdentityTransform(A);
    MakeIdentityTransform(B);
    A.Orientation[2] = Half;
    A.Orientation[3] = Half;
    B.Position[0] = 1.0f;
    Transform D;
    Multiply(D, A, B);
    EXPECT_NEAR(D.Position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(D.Position[1], 1.0f, 1e-6f);
    EXPECT_NEAR(D.Position[2], 0.0f, 1e-6f);
}

// The tolerance of the comparisons with the double-precision homogeneous matrices below,
// relative to 1 + |expected value|. The reference starts from the very same float inputs,
// so the differences come only from the library storing its results as float (relative
// rounding 6e-8 per value) and from the input quaternions being unit only to about 1e-7
// (the inverse relies on R(conj q) being the inverse of R(q), which holds for unit q only).
// Carried through positions of up to about 40 and scale-shears with singular values in 0.4
// to 1.6, that gives differences of up to about 1e-6, the inverse being the worst case.
// 1e-5 leaves margin for that, while a wrong convention (a transposed rotation, a reversed
// product, a dropped or misplaced term) shows up as differences of order 0.1 and more.
constexpr double HomogeneousTolerance = 1e-5;

TEST(TransformMultiply, MatchesHomogeneousMatricesInDouble)
{
    RandomSource Random(0x5EED1);
    double MultiplyError = 0.0;
    double InvertError = 0.0;
    double PointError = 0.0;
    for (int Iteration = 0; Iteration < 300; ++Iteration)
    {
        const Transform A = Random.AnyTransform();
        const Transform B = Random.AnyTransform();

        Transform D;
        Multiply(D, A, B);
        EXPECT_EQ(D.Flags, A.Flags | B.Flags);
        MultiplyError =
            std::max(MultiplyError, RelativeError(Homogeneous(D), Product4(Homogeneous(A), Homogeneous(B))));

        Transform Inverse;
        InvertTransform(Inverse, A);
        InvertError = std::max(InvertError, RelativeError(Homogeneous(Inverse), Inverse4(Homogeneous(A))));

        const float Point[3] = {static_cast<float>(Random.Uniform(-10.0, 10.0)),
                                static_cast<float>(Random.Uniform(-10.0, 10.0)),
                                static_cast<float>(Random.Uniform(-10.0, 10.0))};
        float Moved[3];
        TransformPoint(Moved, A, Point);
        const Matrix4d H = Homogeneous(A);
        for (int Row = 0; Row < 3; ++Row)
        {
            const double Expected = H[Row][0] * Point[0] + H[Row][1] * Point[1] + H[Row][2] * Point[2] + H[Row][3];
            PointError = std::max(PointError, std::fabs(Moved[Row] - Expected) / (1.0 + std::fabs(Expected)));
        }
    }
    EXPECT_LE(MultiplyError, HomogeneousTolerance);
    EXPECT_LE(InvertError, HomogeneousTolerance);
    EXPECT_LE(PointError, HomogeneousTolerance);
}

TEST(TransformInvert, InverseTimesTransformIsTheIdentity)
{
    RandomSource Random(0x1DE47);
    for (int Iteration = 0; Iteration < 100; ++Iteration)
    {
        const Transform T = Random.AnyTransform();
        Transform Inverse;
        InvertTransform(Inverse, T);
        for (const bool InverseFirst : {true, false})
        {
            SCOPED_TRACE(InverseFirst ? "inverse first" : "inverse last");
            Transform D;
            if (InverseFirst)
            {
                Multiply(D, Inverse, T);
            }
            else
            {
                Multiply(D, T, Inverse);
            }
            // Positions of up to about 40 pass through the products, hence the looser bound.
            for (int Index = 0; Index < 3; ++Index)
            {
                EXPECT_NEAR(D.Position[Index], 0.0f, 2e-5f);
            }
            ExpectSameRotation(D.Orientation, IdentityQuaternion, 1e-6f);
            ExpectMatrixNear(D.ScaleShear, IdentityMatrix, 2e-6f);
        }
    }
}

TEST(TransformInvert, FlagsComeFromTheIdentityCheck)
{
    // A pure translation flagged as everything inverts to a translation flagged as such.
    Transform T;
    MakeIdentityTransform(T);
    T.Flags = AllFlags;
    T.Position[0] = 1.0f;
    T.Position[1] = -2.0f;
    Transform Inverse;
    InvertTransform(Inverse, T);
    EXPECT_EQ(Inverse.Flags, uint32_t(HasPosition));
    EXPECT_EQ(Inverse.Position[0], -1.0f);
    EXPECT_EQ(Inverse.Position[1], 2.0f);
    EXPECT_EQ(Inverse.Position[2], 0.0f);
    ExpectMatrixNear(Inverse.ScaleShear, IdentityMatrix, 0.0f);
}

TEST(TransformInvert, SingularScaleShearStandsInForItsInverse)
{
    // Flattening z cannot be undone; the inverse keeps the flattening and undoes the rest.
    const float Position[3] = {1, 2, 3};
    const float ScaleShear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    Transform T;
    SetTransform(T, Position, IdentityQuaternion, ScaleShear);
    Transform Inverse;
    InvertTransform(Inverse, T);
    EXPECT_EQ(Inverse.Flags, uint32_t(HasPosition | HasScaleShear));
    ExpectMatrixNear(Inverse.ScaleShear, ScaleShear, 0.0f);
    EXPECT_EQ(Inverse.Position[0], -1.0f);
    EXPECT_EQ(Inverse.Position[1], -2.0f);
    EXPECT_EQ(Inverse.Position[2], 0.0f);
}

TEST(TransformAliasing, OutputsMayBeInputs)
{
    RandomSource Random(0xA11A5);
    const Transform A = Random.AnyTransform();
    const Transform B = Random.AnyTransform();

    Transform Expected;
    Multiply(Expected, A, B);
    Transform Copy = A;
    Multiply(Copy, Copy, B);
    EXPECT_TRUE(SameBytes(Copy, Expected));
    Copy = B;
    Multiply(Copy, A, Copy);
    EXPECT_TRUE(SameBytes(Copy, Expected));
    Copy = B;
    PreMultiplyBy(Copy, A);
    EXPECT_TRUE(SameBytes(Copy, Expected));
    Copy = A;
    Multiply(Copy, Copy, Copy);
    Multiply(Expected, A, A);
    EXPECT_TRUE(SameBytes(Copy, Expected));

    InvertTransform(Expected, A);
    Copy = A;
    InvertTransform(Copy, Copy);
    EXPECT_TRUE(SameBytes(Copy, Expected));

    const float Point[3] = {1.5f, -2.0f, 0.25f};
    float ExpectedPoint[3];
    TransformPoint(ExpectedPoint, A, Point);
    float InPlace[3] = {Point[0], Point[1], Point[2]};
    TransformPoint(InPlace, A, InPlace);
    EXPECT_TRUE(SameBytes(InPlace, ExpectedPoint));

    float ExpectedMatrix[3][3];
    float Matrix[3][3];
    Multiply3x3(ExpectedMatrix, A.ScaleShear, B.ScaleShear);
    std::memcpy(Matrix, A.ScaleShear, sizeof(Matrix));
    Multiply3x3(Matrix, Matrix, B.ScaleShear);
    EXPECT_TRUE(SameBytes(Matrix, ExpectedMatrix));
    std::memcpy(Matrix, B.ScaleShear, sizeof(Matrix));
    Multiply3x3(Matrix, A.ScaleShear, Matrix);
    EXPECT_TRUE(SameBytes(Matrix, ExpectedMatrix));
    MultiplyTransposed3x3(ExpectedMatrix, A.ScaleShear, B.ScaleShear);
    std::memcpy(Matrix, A.ScaleShear, sizeof(Matrix));
    MultiplyTransposed3x3(Matrix, Matrix, B.ScaleShear);
    EXPECT_TRUE(SameBytes(Matrix, ExpectedMatrix));
    Invert3x3(ExpectedMatrix, A.ScaleShear);
    std::memcpy(Matrix, A.ScaleShear, sizeof(Matrix));
    Invert3x3(Matrix, Matrix);
    EXPECT_TRUE(SameBytes(Matrix, ExpectedMatrix));

    float ExpectedQuaternion[4];
    float Quaternion[4];
    QuaternionMultiply(ExpectedQuaternion, A.Orientation, B.Orientation);
    std::memcpy(Quaternion, A.Orientation, sizeof(Quaternion));
    QuaternionMultiply(Quaternion, Quaternion, B.Orientation);
    EXPECT_TRUE(SameBytes(Quaternion, ExpectedQuaternion));
    std::memcpy(Quaternion, B.Orientation, sizeof(Quaternion));
    QuaternionMultiply(Quaternion, A.Orientation, Quaternion);
    EXPECT_TRUE(SameBytes(Quaternion, ExpectedQuaternion));
    ConjugateMultiply(ExpectedQuaternion, A.Orientation, B.Orientation);
    std::memcpy(Quaternion, A.Orientation, sizeof(Quaternion));
    ConjugateMultiply(Quaternion, Quaternion, B.Orientation);
    EXPECT_TRUE(SameBytes(Quaternion, ExpectedQuaternion));

    float ExpectedComposite[4][4];
    float Composite[4][4];
    BuildCompositeMatrix(A, Composite);
    InvertAffineMatrix4(ExpectedComposite, Composite);
    InvertAffineMatrix4(Composite, Composite);
    EXPECT_TRUE(SameBytes(Composite, ExpectedComposite));
}

TEST(TransformCompositeMatrix, ColumnsOfRotationScaleShearAndPosition)
{
    // 90 degrees about z, position (1, 2, 3), scale (2, 3, 4). Position and orientation are
    // used whatever the flags; the scale-shear only with its flag.
    const float Position[3] = {1, 2, 3};
    const float Orientation[4] = {0, 0, Half, Half};
    const float ScaleShear[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
    Transform T;
    SetTransform(T, Position, Orientation, ScaleShear);

    T.Flags = 0;
    float Matrix[4][4];
    BuildCompositeMatrix(T, Matrix);
    const float Rotation[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    for (int Column = 0; Column < 4; ++Column)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            EXPECT_NEAR(Matrix[Column][Row], Rotation[Column][Row], 1e-6f) << "column " << Column << ", row " << Row;
        }
    }

    T.Flags = HasScaleShear;
    BuildCompositeMatrix(T, Matrix);
    const float Scaled[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
    for (int Column = 0; Column < 4; ++Column)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            EXPECT_NEAR(Matrix[Column][Row], Scaled[Column][Row], 1e-6f) << "column " << Column << ", row " << Row;
        }
    }
}

TEST(TransformCompositeMatrix, InvertAffineMatrix4UndoesTheComposite)
{
    RandomSource Random(0xC0117);
    double Error = 0.0;
    for (int Iteration = 0; Iteration < 100; ++Iteration)
    {
        Transform T = Random.AnyTransform();
        T.Flags |= HasScaleShear;
        float Matrix[4][4];
        BuildCompositeMatrix(T, Matrix);
        // With the scale-shear flag the composite is the transform's homogeneous matrix.
        Error = std::max(Error, RelativeError(FromColumns(Matrix), Homogeneous(T)));
        float Inverse[4][4];
        InvertAffineMatrix4(Inverse, Matrix);
        EXPECT_EQ(Inverse[0][3], 0.0f);
        EXPECT_EQ(Inverse[1][3], 0.0f);
        EXPECT_EQ(Inverse[2][3], 0.0f);
        EXPECT_EQ(Inverse[3][3], 1.0f);
        Error = std::max(Error, RelativeError(Product4(FromColumns(Inverse), FromColumns(Matrix)), Identity4()));
    }
    // As for the comparisons above: float storage of values of size up to about 40.
    EXPECT_LE(Error, HomogeneousTolerance);
}

TEST(Matrix3x3, ProductsAgainstHandComputedValues)
{
    const float A[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    const float B[3][3] = {{1, 0, 2}, {0, 1, 0}, {3, 0, 1}};
    float C[3][3];
    Multiply3x3(C, A, B);
    const float AB[3][3] = {{10, 2, 5}, {22, 5, 14}, {37, 8, 24}};
    ExpectMatrixNear(C, AB, 0.0f);
    MultiplyTransposed3x3(C, A, B);
    const float ATB[3][3] = {{22, 4, 9}, {26, 5, 12}, {33, 6, 16}};
    ExpectMatrixNear(C, ATB, 0.0f);
}

TEST(Matrix3x3, InverseTimesMatrixIsTheIdentity)
{
    // Determinant -3, so the inverse has thirds in it.
    const float A[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    float Inverse[3][3];
    Invert3x3(Inverse, A);
    float Product[3][3];
    Multiply3x3(Product, A, Inverse);
    ExpectMatrixNear(Product, IdentityMatrix, 1e-5f);
    Multiply3x3(Product, Inverse, A);
    ExpectMatrixNear(Product, IdentityMatrix, 1e-5f);
    // Exact for a diagonal of powers of two.
    const float Diagonal[3][3] = {{2, 0, 0}, {0, 0.25f, 0}, {0, 0, -8}};
    const float DiagonalInverse[3][3] = {{0.5f, 0, 0}, {0, 4, 0}, {0, 0, -0.125f}};
    Invert3x3(Inverse, Diagonal);
    ExpectMatrixNear(Inverse, DiagonalInverse, 0.0f);
}

TEST(Matrix3x3, SingularMatrixLeavesTheOutputUntouched)
{
    const float Singulars[][3][3] = {
        {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}, // second row twice the first
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
    };
    for (const auto& Singular : Singulars)
    {
        float Output[3][3];
        std::memset(Output, 0x5A, sizeof(Output));
        float Before[3][3];
        std::memcpy(Before, Output, sizeof(Before));
        Invert3x3(Output, Singular);
        EXPECT_TRUE(SameBytes(Output, Before));
    }
}

TEST(Matrix3x3, AffinePointAndConjugation)
{
    const float Offset[3] = {1, 2, 3};
    const float Linear[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 2}};
    float V[3] = {1, 2, 3};
    TransformPointAffine(Offset, Linear, V);
    EXPECT_EQ(V[0], -1.0f);
    EXPECT_EQ(V[1], 3.0f);
    EXPECT_EQ(V[2], 9.0f);

    // A M B with different A and B, so that swapping them shows.
    const float A[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float B[3][3] = {{1, 0, 0}, {0, 3, 0}, {0, 0, 1}};
    float M[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ConjugateMatrix(A, B, M);
    const float Expected[3][3] = {{2, 12, 6}, {4, 15, 6}, {7, 24, 9}};
    ExpectMatrixNear(M, Expected, 0.0f);
}

TEST(QuaternionMatrix, RotationMatrixOfHandPickedQuaternions)
{
    // 90 degrees about z turns x into y: column 0 is (0, 1, 0).
    const float AboutZ[4] = {0, 0, Half, Half};
    float M[3][3];
    QuaternionToMatrix(M, AboutZ);
    const float RotationZ[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    ExpectMatrixNear(M, RotationZ, 1e-7f);

    // Not normalised first: (1, 0, 0, 1) gives 1 - 2(x^2 + z^2) = -1 and 2(yz - xw) = -2,
    // not the 90-degree rotation about x that its normalised form would give.
    const float Long[4] = {1, 0, 0, 1};
    QuaternionToMatrix(M, Long);
    const float Unnormalised[3][3] = {{1, 0, 0}, {0, -1, -2}, {0, 2, -1}};
    ExpectMatrixNear(M, Unnormalised, 0.0f);
}

struct MatrixQuaternionCase
{
    const char* Name;
    float Matrix[3][3];
    float Quaternion[4];
};

TEST(QuaternionMatrix, MatrixToQuaternionOfExactRotations)
{
    // Worked by hand from the largest-component method; the two tie cases return the sign
    // that choosing the lower index gives (the other choice negates the quaternion).
    const MatrixQuaternionCase Cases[] = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0, 1}},
        {"90 about z", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, Half, Half}},
        {"180 about x", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 0, 0, 0}},
        {"180 about y", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 0, 0}},
        {"180 about z", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 1, 0}},
        {"180 about (1, -1, 0), x and y tie", {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}, {Half, -Half, 0, 0}},
        {"180 about (0, 1, -1), y and z tie", {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {0, Half, -Half, 0}},
        // Trace 0 takes the largest-component branch, which makes x positive here; the
        // trace branch would return the negation, with w positive.
        {"120 about (1, 1, 1), trace 0", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"240 about (1, 1, 1), trace 0", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {0.5f, 0.5f, 0.5f, -0.5f}},
    };
    for (const MatrixQuaternionCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        float Q[4];
        MatrixToQuaternion(Q, Case.Matrix);
        for (int Index = 0; Index < 4; ++Index)
        {
            EXPECT_FLOAT_EQ(Q[Index], Case.Quaternion[Index]) << "component " << Index;
        }
    }
}

TEST(QuaternionMatrix, RoundTripGivesPlusOrMinusTheQuaternion)
{
    RandomSource Random(0x0B17);
    for (int Iteration = 0; Iteration < 200; ++Iteration)
    {
        float Q[4];
        Random.UnitQuaternion(Q);
        float M[3][3];
        QuaternionToMatrix(M, Q);
        float Back[4];
        MatrixToQuaternion(Back, M);
        ExpectSameRotation(Back, Q, 2e-6f);
    }

    // Half turns have w = 0 and trace -1: the method must not divide by a vanishing w.
    const float Third = static_cast<float>(1.0 / std::sqrt(3.0));
    const float HalfTurns[][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {Half, Half, 0, 0}, {0, -Half, Half, 0}, {Third, Third, Third, 0},
    };
    for (const auto& Q : HalfTurns)
    {
        float M[3][3];
        QuaternionToMatrix(M, Q);
        float Back[4];
        MatrixToQuaternion(Back, M);
        ExpectSameRotation(Back, Q, 2e-6f);
    }
    for (int Iteration = 0; Iteration < 20; ++Iteration)
    {
        float Q[4];
        Random.UnitQuaternion(Q);
        const double Length = std::sqrt(double(Q[0]) * Q[0] + double(Q[1]) * Q[1] + double(Q[2]) * Q[2]);
        for (int Index = 0; Index < 3; ++Index)
        {
            Q[Index] = static_cast<float>(Q[Index] / Length);
        }
        Q[3] = 0.0f;
        float M[3][3];
        QuaternionToMatrix(M, Q);
        float Back[4];
        MatrixToQuaternion(Back, M);
        ExpectSameRotation(Back, Q, 2e-6f);
    }
}

TEST(QuaternionProduct, HamiltonProductAndConjugate)
{
    const float I[4] = {1, 0, 0, 0};
    const float J[4] = {0, 1, 0, 0};
    const float K[4] = {0, 0, 1, 0};
    const float MinusK[4] = {0, 0, -1, 0};
    const float MinusOne[4] = {0, 0, 0, -1};
    float Q[4];
    QuaternionMultiply(Q, I, J);
    ExpectEqual4(Q, K);
    QuaternionMultiply(Q, J, I);
    ExpectEqual4(Q, MinusK);
    QuaternionMultiply(Q, K, K);
    ExpectEqual4(Q, MinusOne);
    // conj(i) j = -i j = -k.
    ConjugateMultiply(Q, I, J);
    ExpectEqual4(Q, MinusK);
    // conj(k) k = 1.
    ConjugateMultiply(Q, K, K);
    ExpectEqual4(Q, IdentityQuaternion);
}

TEST(QuaternionProduct, ProductRotatesLikeTheMatrixProduct)
{
    RandomSource Random(0x9A17);
    for (int Iteration = 0; Iteration < 100; ++Iteration)
    {
        float A[4];
        float B[4];
        Random.UnitQuaternion(A);
        Random.UnitQuaternion(B);
        float AB[4];
        QuaternionMultiply(AB, A, B);
        double RA[3][3];
        double RB[3][3];
        ReferenceRotation(RA, A);
        ReferenceRotation(RB, B);
        float Product[3][3];
        QuaternionToMatrix(Product, AB);
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                const double Expected =
                    RA[Row][0] * RB[0][Column] + RA[Row][1] * RB[1][Column] + RA[Row][2] * RB[2][Column];
                EXPECT_NEAR(Product[Row][Column], Expected, 2e-6);
            }
        }
        // conj(A) (A B) = B.
        float Back[4];
        ConjugateMultiply(Back, A, AB);
        for (int Index = 0; Index < 4; ++Index)
        {
            EXPECT_NEAR(Back[Index], B[Index], 1e-6f);
        }
    }
}

TEST(QuaternionRotateVector, RotatesInPlace)
{
    const float AboutZ[4] = {0, 0, Half, Half};
    float V[3] = {1, 0, 2};
    RotateVector(V, AboutZ);
    EXPECT_NEAR(V[0], 0.0f, 1e-6f);
    EXPECT_NEAR(V[1], 1.0f, 1e-6f);
    EXPECT_NEAR(V[2], 2.0f, 1e-6f);
    const float AboutX[4] = {Half, 0, 0, Half};
    float W[3] = {0, 1, 0};
    RotateVector(W, AboutX);
    EXPECT_NEAR(W[0], 0.0f, 1e-6f);
    EXPECT_NEAR(W[1], 0.0f, 1e-6f);
    EXPECT_NEAR(W[2], 1.0f, 1e-6f);
}

TEST(QuaternionContinuity, NegatesAgainstTheProcessedPrevious)
{
    float Pair[2][4] = {{0, 0, 0, 1}, {0, 0, 0, -1}};
    EnsureQuaternionContinuity(2, &Pair[0][0]);
    const float Expected[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    ExpectEqual4(Pair[0], Expected[0]);
    ExpectEqual4(Pair[1], Expected[1]);

    // The first is never negated, whatever its sign. The second flips against it, and the
    // third, compared with the second as flipped, stays (against the second as given it
    // would flip).
    float Chain[3][4] = {{0, 0, 0, -1}, {0, 0, 0, 1}, {0, 0, 0.1f, -0.99f}};
    EnsureQuaternionContinuity(3, &Chain[0][0]);
    const float ExpectedChain[3][4] = {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0.1f, -0.99f}};
    for (int Index = 0; Index < 3; ++Index)
    {
        SCOPED_TRACE(Index);
        ExpectEqual4(Chain[Index], ExpectedChain[Index]);
    }

    // A run on the far side is flipped whole, each one against its flipped neighbour.
    float Steps[3][4] = {{0, 0, 0, 1}, {0, 0, -0.1f, -0.99f}, {0, 0, -0.2f, -0.98f}};
    EnsureQuaternionContinuity(3, &Steps[0][0]);
    const float ExpectedSteps[3][4] = {{0, 0, 0, 1}, {0, 0, 0.1f, 0.99f}, {0, 0, 0.2f, 0.98f}};
    for (int Index = 0; Index < 3; ++Index)
    {
        SCOPED_TRACE(Index);
        ExpectEqual4(Steps[Index], ExpectedSteps[Index]);
    }

    EnsureQuaternionContinuity(0, nullptr);
}

TEST(TransformChangeOfBasis, QuaternionUnderAnAxisSwap)
{
    // Swapping x and y reverses handedness: a turn of +90 degrees about z becomes -90 about
    // z, and +90 about x becomes -90 about y. The length of the quaternion is kept.
    float AboutZ[4] = {0, 0, Half, Half};
    TransformQuaternion(SwapXY, SwapXY, AboutZ);
    const float MinusAboutZ[4] = {0, 0, -Half, Half};
    ExpectSameRotation(AboutZ, MinusAboutZ, 1e-6f);

    const float Root2 = static_cast<float>(std::sqrt(2.0));
    float LongAboutX[4] = {Root2, 0, 0, Root2};
    TransformQuaternion(SwapXY, SwapXY, LongAboutX);
    const float LongMinusAboutY[4] = {0, -Root2, 0, Root2};
    ExpectSameRotation(LongAboutX, LongMinusAboutY, 2e-6f);

    // A change of unit (metres to centimetres) leaves orientations alone.
    const float ToCentimetres[3][3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    const float ToMetres[3][3] = {{0.01f, 0, 0}, {0, 0.01f, 0}, {0, 0, 0.01f}};
    RandomSource Random(0xBA515);
    for (int Iteration = 0; Iteration < 20; ++Iteration)
    {
        float Q[4];
        Random.UnitQuaternion(Q);
        float Changed[4] = {Q[0], Q[1], Q[2], Q[3]};
        TransformQuaternion(ToCentimetres, ToMetres, Changed);
        ExpectSameRotation(Changed, Q, 2e-6f);
    }

    float Zero[4] = {0, 0, 0, 0};
    TransformQuaternion(SwapXY, SwapXY, Zero);
    for (const float Component : Zero)
    {
        EXPECT_EQ(Component, 0.0f);
    }
}

TEST(TransformChangeOfBasis, ComponentsUnderAShear)
{
    // Linear maps (x, y, z) to (x + y, y, z); its inverse subtracts again. Using either one
    // in the other's place changes every result below.
    const float Offset[3] = {10, 0, 0};
    const float Linear[3][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    const float InverseLinear[3][3] = {{1, -1, 0}, {0, 1, 0}, {0, 0, 1}};
    float Position[3] = {1, 2, 3};
    float Orientation[4] = {0, 0, 0, 1};
    float ScaleShear[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
    TransformComponents(Offset, Linear, InverseLinear, Position, Orientation, ScaleShear);
    EXPECT_EQ(Position[0], 13.0f);
    EXPECT_EQ(Position[1], 2.0f);
    EXPECT_EQ(Position[2], 3.0f);
    ExpectEqual4(Orientation, IdentityQuaternion);
    const float Sheared[3][3] = {{2, 1, 0}, {0, 3, 0}, {0, 0, 4}};
    ExpectMatrixNear(ScaleShear, Sheared, 0.0f);

    // The same on the columns of an affine Matrix4; the last row stays as it was.
    float Matrix[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
    TransformAffineMatrix4(Offset, Linear, InverseLinear, Matrix);
    const float ExpectedMatrix[4][4] = {{2, 0, 0, 0}, {1, 3, 0, 0}, {0, 0, 4, 0}, {13, 2, 3, 1}};
    for (int Column = 0; Column < 4; ++Column)
    {
        SCOPED_TRACE(Column);
        ExpectEqual4(Matrix[Column], ExpectedMatrix[Column]);
    }
}

TEST(TransformChangeOfBasis, TransformKeepsFlagsAndMapsPoints)
{
    const float Offset[3] = {1, 2, 3};
    const float Position[3] = {4, 5, 6};
    const float Orientation[4] = {0, 0, Half, Half};
    const float ScaleShear[3][3] = {{2, 0, 0.5f}, {0, 3, 0}, {0, 0, 4}};
    Transform T;
    SetTransform(T, Position, Orientation, ScaleShear);
    T.Flags = HasPosition;
    TransformTransform(T, Offset, SwapXY, SwapXY);
    EXPECT_EQ(T.Flags, uint32_t(HasPosition));
    EXPECT_EQ(T.Position[0], 6.0f);
    EXPECT_EQ(T.Position[1], 6.0f);
    EXPECT_EQ(T.Position[2], 9.0f);
    const float MinusAboutZ[4] = {0, 0, -Half, Half};
    ExpectSameRotation(T.Orientation, MinusAboutZ, 1e-6f);
    const float Swapped[3][3] = {{3, 0, 0}, {0, 2, 0.5f}, {0, 0, 4}};
    ExpectMatrixNear(T.ScaleShear, Swapped, 0.0f);

    // Without an offset, the changed transform applied to a changed point is the changed
    // image of the point: T'(A x) = A T(x), here with A = 2 SwapXY.
    const float Doubled[3][3] = {{0, 2, 0}, {2, 0, 0}, {0, 0, 2}};
    const float Halved[3][3] = {{0, 0.5f, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}};
    RandomSource Random(0xFACE);
    for (int Iteration = 0; Iteration < 50; ++Iteration)
    {
        const Transform Original = Random.AnyTransform();
        Transform Changed = Original;
        TransformTransform(Changed, ZeroVector, Doubled, Halved);
        const float Point[3] = {static_cast<float>(Random.Uniform(-5.0, 5.0)),
                                static_cast<float>(Random.Uniform(-5.0, 5.0)),
                                static_cast<float>(Random.Uniform(-5.0, 5.0))};
        float Image[3];
        TransformPoint(Image, Original, Point);
        TransformPointAffine(ZeroVector, Doubled, Image);
        float ChangedPoint[3] = {Point[0], Point[1], Point[2]};
        TransformPointAffine(ZeroVector, Doubled, ChangedPoint);
        float ChangedImage[3];
        TransformPoint(ChangedImage, Changed, ChangedPoint);
        for (int Index = 0; Index < 3; ++Index)
        {
            // Values up to about 60, float storage: see HomogeneousTolerance.
            EXPECT_NEAR(ChangedImage[Index], Image[Index], HomogeneousTolerance * (1.0 + std::fabs(Image[Index])));
        }
    }
}

} // namespace
