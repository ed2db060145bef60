#pragma once

// Vectors, quaternions, 3 x 3 matrices and the 68-byte transform.
//
// Conventions: a quaternion is (x, y, z, w) with w the scalar part; a Matrix3 is stored row
// by row and acts on column vectors (v' = M v), so M[r][c] is element 3r + c; a Matrix4 is
// written as four columns of four values. A transform maps a point x to
// R(Orientation) (ScaleShear x) + Position. Arithmetic is done in double precision on the
// single-precision inputs; results are stored in single precision.

#include <cstdint>

namespace zarvel
{

enum TransformFlags : uint32_t
{
    HasPosition = 1,
    HasOrientation = 2,
    HasScaleShear = 4,
};

// The transform value as it lies in memory and in files (68 bytes, no padding).
struct Transform
{
    uint32_t Flags;
    float Position[3];
    float Orientation[4];
    float ScaleShear[3][3];
};
static_assert(sizeof(Transform) == 68, "a transform is 68 bytes in memory and in files");

// Every operation reads all of its inputs before it writes an output, so an output may be
// the same array or record as an input. Within one operation intermediate values stay in
// double precision; only the results are rounded to float.

// Transforms. Operations that combine transforms use all parts whatever the flags.

// Flags 0, Position 0, Orientation (0, 0, 0, 1), ScaleShear identity.
void MakeIdentityTransform(Transform& T);
// Copies the parts; Flags = HasPosition | HasOrientation | HasScaleShear.
void SetTransform(Transform& T, const float Position[3], const float Orientation[4], const float ScaleShear[3][3]);
// Copies the parts unchanged and sets a part's flag only when the sum of the absolute
// differences of its components from the identity part is at least 0.001 (Position),
// 0.0001 (Orientation) or 0.001 (ScaleShear); a NaN counts as different.
void SetTransformWithIdentityCheck(Transform& T, const float Position[3], const float Orientation[4],
                                   const float ScaleShear[3][3]);
// D = A applied after B: D(x) = A(B(x)), Flags = A.Flags | B.Flags. A bone's world transform
// is Multiply(World, ParentWorld, Local).
void Multiply(Transform& D, const Transform& A, const Transform& B);
// T = Multiply(A, T).
void PreMultiplyBy(Transform& T, const Transform& A);
// The inverse of T, with flags from the identity check. A singular scale-shear stands in for
// its own inverse (Invert3x3 leaves it as it is).
void InvertTransform(Transform& D, const Transform& T);
// Result = R(T.Orientation) (T.ScaleShear Point) + T.Position, whatever the flags.
void TransformPoint(float Result[3], const Transform& T, const float Point[3]);
// Matrix4 columns: R(Orientation) times ScaleShear (only with HasScaleShear) with 0 below,
// then (Position, 1). Position and Orientation are used whatever the flags.
void BuildCompositeMatrix(const Transform& T, float Matrix[4][4]);
// Inverse of an affine Matrix4: linear part inverted, translation -inverse x translation,
// last row (0, 0, 0, 1). A singular linear part stands in for its own inverse.
void InvertAffineMatrix4(float D[4][4], const float Matrix[4][4]);

// Matrices and quaternions.

void Multiply3x3(float C[3][3], const float A[3][3], const float B[3][3]);           // C = A B
void MultiplyTransposed3x3(float C[3][3], const float A[3][3], const float B[3][3]); // C = A^T B
// C = A^-1 by cofactors; C is left unchanged when the determinant is exactly 0.
void Invert3x3(float C[3][3], const float A[3][3]);
// M = R(Q); Q is not normalised first.
void QuaternionToMatrix(float M[3][3], const float Q[4]);
// The quaternion of a rotation matrix, built around the largest of w, x, y, z (ties go to
// the lower index). For R(q) of a unit q the result is q or -q.
void MatrixToQuaternion(float Q[4], const float M[3][3]);
void QuaternionMultiply(float Q[4], const float A[4], const float B[4]); // Hamilton product A B
void ConjugateMultiply(float Q[4], const float A[4], const float B[4]);  // conj(A) B
void RotateVector(float V[3], const float Q[4]);                         // V = R(Q) V
// Quaternions holds Count quaternions of four floats each. Negates every quaternion whose dot
// product with the (already processed) previous one is negative, so that interpolating
// between neighbours takes the short way round. The first is never negated.
void EnsureQuaternionContinuity(uint32_t Count, float* Quaternions);
void TransformPointAffine(const float Offset[3], const float Linear[3][3], float V[3]); // V = Linear V + Offset

// Change of basis: Linear and InverseLinear are the basis matrix and its inverse, Offset the
// shift of the origin.

void ConjugateMatrix(const float A[3][3], const float B[3][3], float M[3][3]); // M = A M B
// Q = MatrixToQuaternion(A R(Q / |Q|) B) |Q|; a zero quaternion stays zero.
void TransformQuaternion(const float A[3][3], const float B[3][3], float Q[4]);
// Position = Linear Position + Offset; Orientation = TransformQuaternion(Linear,
// InverseLinear, Orientation); ScaleShear = Linear ScaleShear InverseLinear.
void TransformComponents(const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3],
                         float Position[3], float Orientation[4], float ScaleShear[3][3]);
// TransformComponents on T's parts; the flags are not changed.
void TransformTransform(Transform& T, const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3]);
// TransformComponents on the translation (column 3) and linear part of Matrix with an
// identity orientation; the last row is left as it is.
void TransformAffineMatrix4(const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3],
                            float Matrix[4][4]);

} // namespace zarvel
