/*
 * Composes, inverts and re-bases transforms made of a position P, a quaternion for a rotation R
 * and a 3x3 scale-shear S, which together take a point x to R S x + P. Most operations load their
 * float inputs, chain a few helpers such as RotationOf, MatrixProduct and QuaternionOf, and store
 * the result last. Plain 3x3 matrices are indexed [row][column] and act on column vectors, while
 * the 4x4 matrices are indexed [column][row] with the translation in Matrix[3]. The flags of a
 * Transform say which parts count as different from identity; the values are stored whether
 * flagged or not, and only BuildCompositeMatrix lets a flag decide its arithmetic.
 */
#include "rt/zarvel_transform.h"

#include <cmath>

namespace zarvel
{

namespace
{

// Working copies in double precision. The helpers write to arrays distinct from their
// inputs; the public operations load their inputs into locals first, which is what lets
// their outputs alias their inputs.

void LoadVector(double D[3], const float V[3])
{
    for (int Index = 0; Index < 3; ++Index)
    {
        D[Index] = V[Index];
    }
}

// The narrowing back to float happens here, once per result, so rounding to float does not build
// up between the steps of one operation.
void StoreVector(float V[3], const double D[3])
{
    for (int Index = 0; Index < 3; ++Index)
    {
        V[Index] = static_cast<float>(D[Index]);
    }
}

void LoadQuaternion(double D[4], const float Q[4])
{
    for (int Index = 0; Index < 4; ++Index)
    {
        D[Index] = Q[Index];
    }
}

void StoreQuaternion(float Q[4], const double D[4])
{
    for (int Index = 0; Index < 4; ++Index)
    {
        Q[Index] = static_cast<float>(D[Index]);
    }
}

void LoadMatrix(double D[3][3], const float M[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            D[Row][Column] = M[Row][Column];
        }
    }
}

void StoreMatrix(float M[3][3], const double D[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            M[Row][Column] = static_cast<float>(D[Row][Column]);
        }
    }
}

void CopyMatrix(double D[3][3], const double M[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            D[Row][Column] = M[Row][Column];
        }
    }
}

// C = A B; each element sums its three products in index order.
void MatrixProduct(double C[3][3], const double A[3][3], const double B[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            C[Row][Column] = A[Row][0] * B[0][Column] + A[Row][1] * B[1][Column] + A[Row][2] * B[2][Column];
        }
    }
}

// C = A^T B.
void TransposedProduct(double C[3][3], const double A[3][3], const double B[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            C[Row][Column] = A[0][Row] * B[0][Column] + A[1][Row] * B[1][Column] + A[2][Row] * B[2][Column];
        }
    }
}

void Transpose(double T[3][3], const double M[3][3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            T[Row][Column] = M[Column][Row];
        }
    }
}

// R = M V.
void MatrixVector(double R[3], const double M[3][3], const double V[3])
{
    for (int Row = 0; Row < 3; ++Row)
    {
        R[Row] = M[Row][0] * V[0] + M[Row][1] * V[1] + M[Row][2] * V[2];
    }
}

// R(q) for q = (x, y, z, w), w the scalar part, term by term from q as given: q is not
// normalised first, so R is a rotation only for a unit q.
void RotationOf(double R[3][3], const double Q[4])
{
    const double X = Q[0];
    const double Y = Q[1];
    const double Z = Q[2];
    const double W = Q[3];
    // Every term multiplies two components of q, so q and -q give the same matrix, and negating
    // only x, y and z gives the transpose. For q = (0, 0, s, s) with s x s = 1/2, R[0][0] is 0,
    // R[1][0] is 1 and R[0][1] is -1: a quarter turn about z that takes the x axis to the y axis.
    R[0][0] = 1.0 - 2.0 * (Y * Y + Z * Z);
    R[0][1] = 2.0 * (X * Y - Z * W);
    R[0][2] = 2.0 * (X * Z + Y * W);
    R[1][0] = 2.0 * (X * Y + Z * W);
    R[1][1] = 1.0 - 2.0 * (X * X + Z * Z);
    R[1][2] = 2.0 * (Y * Z - X * W);
    R[2][0] = 2.0 * (X * Z - Y * W);
    R[2][1] = 2.0 * (Y * Z + X * W);
    R[2][2] = 1.0 - 2.0 * (X * X + Y * Y);
}

// Cofactor inverse; false (C untouched) when the determinant is exactly 0.
bool InverseOf(double C[3][3], const double A[3][3])
{
    // These are the cofactors of the first row; expanding along that row gives the determinant
    // without further products, and all three are used again for the first column of the inverse.
    const double Cofactor00 = A[1][1] * A[2][2] - A[1][2] * A[2][1];
    const double Cofactor01 = A[1][2] * A[2][0] - A[1][0] * A[2][2];
    const double Cofactor02 = A[1][0] * A[2][1] - A[1][1] * A[2][0];
    const double Determinant = A[0][0] * Cofactor00 + A[0][1] * Cofactor01 + A[0][2] * Cofactor02;
    // Only an exact zero is refused. A nearly singular matrix is still divided through and can
    // give very large elements, and a NaN determinant compares unequal to 0 and spreads into the
    // result.
    if (Determinant == 0.0)
    {
        return false;
    }
    // The inverse is the transposed cofactor matrix over the determinant.
    C[0][0] = Cofactor00 / Determinant;
    C[1][0] = Cofactor01 / Determinant;
    C[2][0] = Cofactor02 / Determinant;
    C[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) / Determinant;
    C[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / Determinant;
    C[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) / Determinant;
    C[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) / Determinant;
    C[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) / Determinant;
    C[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / Determinant;
    return true;
}

// The inverse, or A itself when A is singular (what inverting A in place leaves).
void InverseOrSelf(double C[3][3], const double A[3][3])
{
    if (!InverseOf(C, A))
    {
        CopyMatrix(C, A);
    }
}

// Builds the quaternion around its largest component so that the division is by a value
// of at least 1/2 and the result stays accurate for every rotation, 180 degrees included.
void QuaternionOf(double Q[4], const double M[3][3])
{
    // For the matrix of a unit quaternion the trace is 4ww - 1, so a positive trace means that |w|
    // is above 1/2.
    const double Trace = M[0][0] + M[1][1] + M[2][2];
    if (Trace > 0.0)
    {
        // S is 2w here and T is 1 / (4w). The difference M[2][1] - M[1][2] is 4xw, so multiplying
        // by T leaves x, and likewise for y and z. The root is taken positive, so w comes out
        // positive.
        const double S = std::sqrt(Trace + 1.0);
        const double T = 0.5 / S;
        Q[3] = S / 2.0;
        Q[0] = (M[2][1] - M[1][2]) * T;
        Q[1] = (M[0][2] - M[2][0]) * T;
        Q[2] = (M[1][0] - M[0][1]) * T;
        return;
    }
    // Strict comparisons: ties go to the lower index.
    int I = M[1][1] > M[0][0] ? 1 : 0;
    if (M[2][2] > M[I][I])
    {
        I = 2;
    }
    const int J = (I + 1) % 3;
    const int K = (I + 2) % 3;
    const double S = std::sqrt(M[I][I] - (M[J][J] + M[K][K]) + 1.0);
    const double T = 0.5 / S;
    Q[I] = S / 2.0;
    Q[J] = (M[J][I] + M[I][J]) * T;
    Q[K] = (M[K][I] + M[I][K]) * T;
    Q[3] = (M[K][J] - M[J][K]) * T;
}

// Hamilton product Q = A B.
void QuaternionProduct(double Q[4], const double A[4], const double B[4])
{
    // The order matters: for unit quaternions R(A B) = R(A) R(B), so the product turns by B first
    // and then by A.
    Q[0] = A[3] * B[0] + A[0] * B[3] + A[1] * B[2] - A[2] * B[1];
    Q[1] = A[3] * B[1] + A[1] * B[3] + A[2] * B[0] - A[0] * B[2];
    Q[2] = A[3] * B[2] + A[2] * B[3] + A[0] * B[1] - A[1] * B[0];
    Q[3] = A[3] * B[3] - A[0] * B[0] - A[1] * B[1] - A[2] * B[2];
}

// Q = MatrixToQuaternion(A R(Q / |Q|) B) |Q|, in place.
void ChangeQuaternionBasis(const double A[3][3], const double B[3][3], double Q[4])
{
    // The length is taken out before the matrix is built, because RotationOf needs a unit
    // quaternion, and is multiplied back in at the end. The sign of Q does not survive the trip
    // through a matrix: Q and -Q both give the one that QuaternionOf picks.
    const double Length = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
    if (Length == 0.0)
    {
        // The formula's limit: a zero quaternion stays zero.
        return;
    }
    const double Unit[4] = {Q[0] / Length, Q[1] / Length, Q[2] / Length, Q[3] / Length};
    double Rotation[3][3];
    RotationOf(Rotation, Unit);
    double Left[3][3];
    MatrixProduct(Left, A, Rotation);
    double Changed[3][3];
    // When B is the inverse of A, the product is again a rotation for a uniform scale or a
    // mirroring, since the factors cancel. With A = B = diag(-1, 1, 1), a turn of 90 degrees about
    // z becomes one of -90 degrees.
    MatrixProduct(Changed, Left, B);
    double Result[4];
    QuaternionOf(Result, Changed);
    for (int Index = 0; Index < 4; ++Index)
    {
        Q[Index] = Result[Index] * Length;
    }
}

// Whether a part is far enough from its identity to be flagged; NaN counts as far.
bool DiffersFromIdentity(double Distance, double Threshold)
{
    // Written as a negated "less than" because every comparison with NaN is false; a plain
    // "greater or equal" would leave a NaN part unflagged. A distance equal to the threshold is
    // flagged too.
    return !(Distance < Threshold);
}

} // namespace

void MakeIdentityTransform(Transform& T)
{
    // No part is flagged, yet all of them are filled in below, because operations such as Multiply
    // and TransformPoint read the values without looking at the flags.
    T.Flags = 0;
    for (int Row = 0; Row < 3; ++Row)
    {
        T.Position[Row] = 0.0f;
        for (int Column = 0; Column < 3; ++Column)
        {
            T.ScaleShear[Row][Column] = Row == Column ? 1.0f : 0.0f;
        }
    }
    T.Orientation[0] = 0.0f;
    T.Orientation[1] = 0.0f;
    T.Orientation[2] = 0.0f;
    T.Orientation[3] = 1.0f;
}

// Flags all three parts as present whatever their values; SetTransformWithIdentityCheck is the
// variant that derives the flags from the values.
void SetTransform(Transform& T, const float Position[3], const float Orientation[4], const float ScaleShear[3][3])
{
    // Through a local so that the parts may come from T itself.
    Transform Result;
    Result.Flags = HasPosition | HasOrientation | HasScaleShear;
    for (int Row = 0; Row < 3; ++Row)
    {
        Result.Position[Row] = Position[Row];
        for (int Column = 0; Column < 3; ++Column)
        {
            Result.ScaleShear[Row][Column] = ScaleShear[Row][Column];
        }
    }
    for (int Index = 0; Index < 4; ++Index)
    {
        Result.Orientation[Index] = Orientation[Index];
    }
    T = Result;
}

void SetTransformWithIdentityCheck(Transform& T, const float Position[3], const float Orientation[4],
                                   const float ScaleShear[3][3])
{
    // Each distance is the sum of the absolute differences of a part's elements, not the largest
    // one. A position of (0.0004, 0.0004, 0.0004) sums to 0.0012 and is flagged, although each
    // coordinate alone is below 0.001.
    double PositionDistance = 0.0;
    double ScaleShearDistance = 0.0;
    for (int Row = 0; Row < 3; ++Row)
    {
        PositionDistance += std::fabs(static_cast<double>(Position[Row]));
        for (int Column = 0; Column < 3; ++Column)
        {
            const double Identity = Row == Column ? 1.0 : 0.0;
            ScaleShearDistance += std::fabs(ScaleShear[Row][Column] - Identity);
        }
    }
    // The distance is measured to (0, 0, 0, 1) only. The quaternion (0, 0, 0, -1) stands for the
    // same rotation but lies at distance 2, so it is flagged.
    const double OrientationDistance = std::fabs(static_cast<double>(Orientation[0])) +
                                       std::fabs(static_cast<double>(Orientation[1])) +
                                       std::fabs(static_cast<double>(Orientation[2])) + std::fabs(Orientation[3] - 1.0);
    uint32_t Flags = 0;
    if (DiffersFromIdentity(PositionDistance, 0.001))
    {
        Flags |= HasPosition;
    }
    if (DiffersFromIdentity(OrientationDistance, 0.0001))
    {
        Flags |= HasOrientation;
    }
    if (DiffersFromIdentity(ScaleShearDistance, 0.001))
    {
        Flags |= HasScaleShear;
    }
    // SetTransform raises all three flags, so the computed ones must be written after it. Values
    // below a threshold are stored as they are, not snapped to identity.
    SetTransform(T, Position, Orientation, ScaleShear);
    T.Flags = Flags;
}

// D = A B, the transform that applies B first and then A. D may be A or B, since nothing is
// written to it before every input has been read.
void Multiply(Transform& D, const Transform& A, const Transform& B)
{
    double RotationA[3][3];
    double RotationB[3][3];
    double OrientationA[4];
    double OrientationB[4];
    double ScaleShearA[3][3];
    double ScaleShearB[3][3];
    double PositionA[3];
    double PositionB[3];
    LoadQuaternion(OrientationA, A.Orientation);
    LoadQuaternion(OrientationB, B.Orientation);
    RotationOf(RotationA, OrientationA);
    RotationOf(RotationB, OrientationB);
    LoadMatrix(ScaleShearA, A.ScaleShear);
    LoadMatrix(ScaleShearB, B.ScaleShear);
    LoadVector(PositionA, A.Position);
    LoadVector(PositionB, B.Position);
    // The union is not worked out from the result: a transform times its inverse can come out as
    // identity and still carry the flags of its factors.
    const uint32_t Flags = A.Flags | B.Flags;

    // A(B(x)) = RA SA RB SB x + RA SA PB + PA, and RA RB = R(qA qB), so the combined
    // scale-shear is RB^T SA RB SB.
    double Inner[3][3];
    MatrixProduct(Inner, RotationB, ScaleShearB);
    double Middle[3][3];
    MatrixProduct(Middle, ScaleShearA, Inner);
    double ScaleShear[3][3];
    // The transpose stands in for the inverse of B's rotation, which holds only when B's
    // orientation has unit length.
    TransposedProduct(ScaleShear, RotationB, Middle);

    double Scaled[3];
    // B's position goes through A just as a point would. With no rotation, a scale of 2 and
    // position (1, 0, 0) in A, and position (3, 0, 0) in B, the result is 2 x 3 + 1 = 7 along x.
    MatrixVector(Scaled, ScaleShearA, PositionB);
    double Position[3];
    MatrixVector(Position, RotationA, Scaled);
    for (int Index = 0; Index < 3; ++Index)
    {
        Position[Index] += PositionA[Index];
    }

    double Orientation[4];
    QuaternionProduct(Orientation, OrientationA, OrientationB);

    D.Flags = Flags;
    StoreVector(D.Position, Position);
    StoreQuaternion(D.Orientation, Orientation);
    StoreMatrix(D.ScaleShear, ScaleShear);
}

// T becomes A T, so A takes effect after what T already did. This relies on Multiply accepting its
// output as an input.
void PreMultiplyBy(Transform& T, const Transform& A)
{
    Multiply(T, A, T);
}

void InvertTransform(Transform& D, const Transform& T)
{
    double Orientation[4];
    LoadQuaternion(Orientation, T.Orientation);
    // The conjugate is the inverse rotation only for a unit quaternion; T's orientation is not
    // normalised here.
    const double Conjugate[4] = {-Orientation[0], -Orientation[1], -Orientation[2], Orientation[3]};
    double Rotation[3][3];
    RotationOf(Rotation, Orientation);
    double Transposed[3][3];
    Transpose(Transposed, Rotation);

    // T^-1(x) = S^-1 R^T (x - P) = R^T (R S^-1 R^T) x - S^-1 R^T P.
    double ScaleShear[3][3];
    LoadMatrix(ScaleShear, T.ScaleShear);
    double Inverse[3][3];
    // With a singular scale-shear the matrix itself is used in place of its inverse, so the result
    // is finite for finite input but does not undo T.
    InverseOrSelf(Inverse, ScaleShear);
    double Left[3][3];
    MatrixProduct(Left, Rotation, Inverse);
    double InverseScaleShear[3][3];
    // An inverse has to undo the scale before the rotation, whereas a Transform applies its
    // scale-shear first. Turning S^-1 into R S^-1 R^T makes up for that swap.
    MatrixProduct(InverseScaleShear, Left, Transposed);

    const double Negated[3] = {-static_cast<double>(T.Position[0]), -static_cast<double>(T.Position[1]),
                               -static_cast<double>(T.Position[2])};
    double Scaled[3];
    // InverseScaleShear already holds the factor R, which the conjugate rotation below cancels,
    // leaving -S^-1 R^T P. With no rotation, a scale of 2 and position 4, this gives 0.5 x -4 =
    // -2: the point 1 goes to 6, and 0.5 x 6 - 2 is 1 again.
    MatrixVector(Scaled, InverseScaleShear, Negated);
    double ConjugateRotation[3][3];
    RotationOf(ConjugateRotation, Conjugate);
    double Position[3];
    MatrixVector(Position, ConjugateRotation, Scaled);

    float ResultPosition[3];
    float ResultOrientation[4];
    float ResultScaleShear[3][3];
    StoreVector(ResultPosition, Position);
    StoreQuaternion(ResultOrientation, Conjugate);
    StoreMatrix(ResultScaleShear, InverseScaleShear);
    // The flags come from the inverse's own values, not from T.Flags, so the inverse may flag
    // other parts than T does.
    SetTransformWithIdentityCheck(D, ResultPosition, ResultOrientation, ResultScaleShear);
}

// Scales, rotates and then moves the point, using all three parts whatever the flags say. With
// scale 2, a quarter turn about z and position (1, 0, 0), the point (1, 0, 0) becomes (2, 0, 0),
// then (0, 2, 0), then (1, 2, 0). Result may be the same array as Point.
void TransformPoint(float Result[3], const Transform& T, const float Point[3])
{
    double Orientation[4];
    LoadQuaternion(Orientation, T.Orientation);
    double Rotation[3][3];
    RotationOf(Rotation, Orientation);
    double ScaleShear[3][3];
    LoadMatrix(ScaleShear, T.ScaleShear);
    double Input[3];
    LoadVector(Input, Point);
    double Scaled[3];
    MatrixVector(Scaled, ScaleShear, Input);
    double Output[3];
    MatrixVector(Output, Rotation, Scaled);
    for (int Index = 0; Index < 3; ++Index)
    {
        Output[Index] += T.Position[Index];
    }
    StoreVector(Result, Output);
}

void BuildCompositeMatrix(const Transform& T, float Matrix[4][4])
{
    double Orientation[4];
    LoadQuaternion(Orientation, T.Orientation);
    double Linear[3][3];
    RotationOf(Linear, Orientation);
    // An unflagged scale-shear is left out even if its values differ slightly from identity, while
    // the orientation and position are used without asking their flags.
    if ((T.Flags & HasScaleShear) != 0)
    {
        double ScaleShear[3][3];
        LoadMatrix(ScaleShear, T.ScaleShear);
        double Rotation[3][3];
        // MatrixProduct writes its output while it still reads its inputs, so the rotation is
        // copied before Linear is overwritten.
        CopyMatrix(Rotation, Linear);
        MatrixProduct(Linear, Rotation, ScaleShear);
    }
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            // The indices swap here: the first index of the 4x4 matrix is the column, so Matrix[0]
            // to Matrix[2] hold the images of the three axes.
            Matrix[Column][Row] = static_cast<float>(Linear[Row][Column]);
        }
        Matrix[Column][3] = 0.0f;
        Matrix[3][Column] = T.Position[Column];
    }
    Matrix[3][3] = 1.0f;
}

// Inverts x -> L x + t as L^-1 x - L^-1 t. The fourth element of each column is not read, so the
// input is taken to be affine. D may be Matrix itself, because the input is copied out first.
void InvertAffineMatrix4(float D[4][4], const float Matrix[4][4])
{
    double Linear[3][3];
    double Translation[3];
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            Linear[Row][Column] = Matrix[Column][Row];
        }
        Translation[Column] = Matrix[3][Column];
    }
    double Inverse[3][3];
    // For a singular linear part L is kept as it is, and the translation then becomes -L t.
    InverseOrSelf(Inverse, Linear);
    double Moved[3];
    MatrixVector(Moved, Inverse, Translation);
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            D[Column][Row] = static_cast<float>(Inverse[Row][Column]);
        }
        D[Column][3] = 0.0f;
        // The translation has to be carried through the inverse, not merely negated: with scale 2
        // and translation 6 the result is scale 0.5 and translation -3.
        D[3][Column] = static_cast<float>(-Moved[Column]);
    }
    D[3][3] = 1.0f;
}

void Multiply3x3(float C[3][3], const float A[3][3], const float B[3][3])
{
    double Left[3][3];
    double Right[3][3];
    LoadMatrix(Left, A);
    LoadMatrix(Right, B);
    double Product[3][3];
    MatrixProduct(Product, Left, Right);
    StoreMatrix(C, Product);
}

// C = A^T B. When A is a rotation this is A^-1 B, without the cost of an inversion or its singular
// case.
void MultiplyTransposed3x3(float C[3][3], const float A[3][3], const float B[3][3])
{
    double Left[3][3];
    double Right[3][3];
    LoadMatrix(Left, A);
    LoadMatrix(Right, B);
    double Product[3][3];
    TransposedProduct(Product, Left, Right);
    StoreMatrix(C, Product);
}

void Invert3x3(float C[3][3], const float A[3][3])
{
    double Input[3][3];
    LoadMatrix(Input, A);
    double Inverse[3][3];
    // A singular A leaves C as it was, and the caller is not told. Inverting in place therefore
    // keeps A, while a separate C keeps whatever it held before the call.
    if (InverseOf(Inverse, Input))
    {
        StoreMatrix(C, Inverse);
    }
}

void QuaternionToMatrix(float M[3][3], const float Q[4])
{
    double Quaternion[4];
    LoadQuaternion(Quaternion, Q);
    double Rotation[3][3];
    RotationOf(Rotation, Quaternion);
    StoreMatrix(M, Rotation);
}

// Of the two quaternions for one rotation, this returns the one whose component chosen by
// QuaternionOf is positive. Neighbouring samples of a smooth motion can therefore come out with
// opposite signs, which EnsureQuaternionContinuity evens out.
void MatrixToQuaternion(float Q[4], const float M[3][3])
{
    double Input[3][3];
    LoadMatrix(Input, M);
    double Quaternion[4];
    QuaternionOf(Quaternion, Input);
    StoreQuaternion(Q, Quaternion);
}

void QuaternionMultiply(float Q[4], const float A[4], const float B[4])
{
    double Left[4];
    double Right[4];
    LoadQuaternion(Left, A);
    LoadQuaternion(Right, B);
    double Product[4];
    QuaternionProduct(Product, Left, Right);
    StoreQuaternion(Q, Product);
}

// Q = conjugate(A) B, for a unit A the rotation that satisfies A Q = B. With A at 30 degrees and B
// at 90 degrees about the same axis, Q is a turn of 60 degrees.
void ConjugateMultiply(float Q[4], const float A[4], const float B[4])
{
    const double Left[4] = {-static_cast<double>(A[0]), -static_cast<double>(A[1]), -static_cast<double>(A[2]), A[3]};
    double Right[4];
    LoadQuaternion(Right, B);
    double Product[4];
    QuaternionProduct(Product, Left, Right);
    StoreQuaternion(Q, Product);
}

// Q is used as given; a quaternion that is not of unit length also distorts the vector.
void RotateVector(float V[3], const float Q[4])
{
    double Quaternion[4];
    LoadQuaternion(Quaternion, Q);
    double Rotation[3][3];
    RotationOf(Rotation, Quaternion);
    double Input[3];
    LoadVector(Input, V);
    double Output[3];
    MatrixVector(Output, Rotation, Input);
    StoreVector(V, Output);
}

// Negates quaternions in place so that each has a dot product of at least 0 with the one before
// it, which leaves the rotations themselves unchanged. Interpolating between neighbours then does
// not pass the long way round. Quaternions holds 4 x Count floats; a Count of 0 touches nothing.
void EnsureQuaternionContinuity(uint32_t Count, float* Quaternions)
{
    // Starting from the zero quaternion makes the first dot product 0, so the first
    // quaternion is never negated.
    float Previous[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        // The index is widened before the multiplication, so on a 64-bit platform 4 x Index does
        // not wrap for a large Count.
        float* Current = Quaternions + 4 * size_t(Index);
        const double Dot =
            static_cast<double>(Previous[0]) * Current[0] + static_cast<double>(Previous[1]) * Current[1] +
            static_cast<double>(Previous[2]) * Current[2] + static_cast<double>(Previous[3]) * Current[3];
        const bool Negate = Dot < 0.0;
        for (int Component = 0; Component < 4; ++Component)
        {
            if (Negate)
            {
                Current[Component] = -Current[Component];
            }
            // The comparison value is the corrected quaternion, not the original. For w values 1,
            // -1, -1 with zero vector parts, the second becomes 1, and the third is then negated
            // as well; against the original second it would have stayed at -1.
            Previous[Component] = Current[Component];
        }
    }
}

void TransformPointAffine(const float Offset[3], const float Linear[3][3], float V[3])
{
    double Matrix[3][3];
    LoadMatrix(Matrix, Linear);
    double Input[3];
    LoadVector(Input, V);
    double Output[3];
    MatrixVector(Output, Matrix, Input);
    for (int Index = 0; Index < 3; ++Index)
    {
        Output[Index] += Offset[Index];
    }
    StoreVector(V, Output);
}

// Replaces M by A M B. This is M expressed in another basis only if B is the inverse of A, which
// is not checked.
void ConjugateMatrix(const float A[3][3], const float B[3][3], float M[3][3])
{
    double Left[3][3];
    double Right[3][3];
    double Middle[3][3];
    LoadMatrix(Left, A);
    LoadMatrix(Right, B);
    LoadMatrix(Middle, M);
    double Partial[3][3];
    MatrixProduct(Partial, Left, Middle);
    double Result[3][3];
    MatrixProduct(Result, Partial, Right);
    StoreMatrix(M, Result);
}

// The length of Q is kept and a zero quaternion stays zero, but the sign may change, so a sequence
// treated this way may need EnsureQuaternionContinuity again.
void TransformQuaternion(const float A[3][3], const float B[3][3], float Q[4])
{
    double Left[3][3];
    double Right[3][3];
    LoadMatrix(Left, A);
    LoadMatrix(Right, B);
    double Quaternion[4];
    LoadQuaternion(Quaternion, Q);
    ChangeQuaternionBasis(Left, Right, Quaternion);
    StoreQuaternion(Q, Quaternion);
}

// Re-expresses a transform in the coordinates L x + Offset. Because L R S L^-1 = (L R L^-1)(L S
// L^-1), orientation and scale-shear can be changed separately. InverseLinear must be the inverse
// of Linear; it is used as passed. For a change of units with L = 100 I, the position (1, 2, 3)
// becomes (100, 200, 300), while in the other two parts 100 x 0.01 cancels.
void TransformComponents(const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3],
                         float Position[3], float Orientation[4], float ScaleShear[3][3])
{
    double Basis[3][3];
    double InverseBasis[3][3];
    double Shift[3];
    LoadMatrix(Basis, Linear);
    LoadMatrix(InverseBasis, InverseLinear);
    LoadVector(Shift, Offset);
    double InputPosition[3];
    double Quaternion[4];
    double InputScaleShear[3][3];
    LoadVector(InputPosition, Position);
    LoadQuaternion(Quaternion, Orientation);
    LoadMatrix(InputScaleShear, ScaleShear);

    double OutputPosition[3];
    MatrixVector(OutputPosition, Basis, InputPosition);
    for (int Index = 0; Index < 3; ++Index)
    {
        OutputPosition[Index] += Shift[Index];
    }
    ChangeQuaternionBasis(Basis, InverseBasis, Quaternion);
    double Partial[3][3];
    MatrixProduct(Partial, Basis, InputScaleShear);
    double OutputScaleShear[3][3];
    MatrixProduct(OutputScaleShear, Partial, InverseBasis);

    StoreVector(Position, OutputPosition);
    StoreQuaternion(Orientation, Quaternion);
    StoreMatrix(ScaleShear, OutputScaleShear);
}

// T.Flags stays as it was; the flags are not worked out again from the new values.
void TransformTransform(Transform& T, const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3])
{
    TransformComponents(Offset, Linear, InverseLinear, T.Position, T.Orientation, T.ScaleShear);
}

void TransformAffineMatrix4(const float Offset[3], const float Linear[3][3], const float InverseLinear[3][3],
                            float Matrix[4][4])
{
    float Translation[3];
    // The matrix's whole linear part travels in the scale-shear slot, which gets the same L M L^-1
    // treatment, so no split into rotation and scale is needed. The identity orientation only
    // fills the parameter and its result is dropped.
    float Orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Part[3][3];
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            Part[Row][Column] = Matrix[Column][Row];
        }
        Translation[Column] = Matrix[3][Column];
    }
    TransformComponents(Offset, Linear, InverseLinear, Translation, Orientation, Part);
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            Matrix[Column][Row] = Part[Row][Column];
        }
        // The fourth element of each column is neither read nor written, so an affine matrix keeps
        // its last row of 0, 0, 0, 1.
        Matrix[3][Column] = Translation[Column];
    }
}

} // namespace zarvel
