#include "export/zvn2zv2/legacy/zvn_legacy_tracks.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_context.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zvn2zv2
{

namespace
{

// Raw keys: 68 bytes each, Time f32 (seconds), Position f32[3], Orientation f32[4] (x, y, z, w),
// ScaleShear f32[9] (row by row).
constexpr uint32_t RawKeySize = 68;
constexpr uint32_t RawKeyFloats = RawKeySize / 4;

// The spline payload starts with ten words: three degrees, three knot counts, three knot-vector
// indices and an unused word; the knots follow.
constexpr uint32_t SplineHeaderWords = 10;
constexpr uint64_t SplineHeaderSize = SplineHeaderWords * 4;
constexpr uint32_t KnotVectorCount = 3;
constexpr uint32_t CurveCount = 3; // position, orientation, scale-shear, in payload order

// A knot vector of K knots is stored with three leading and two trailing extra knots, so that
// the span search and degree-3 evaluation never index outside it.
constexpr uint32_t LeadingExtension = 3;
constexpr uint32_t TrailingExtension = 2;
constexpr uint32_t MaximumDegree = 3;

// The first index in [Begin, End) whose value Values[Index × Stride] is not less than Time, or
// End when there is none. Sorted says the values never decrease and are not NaN; then a binary
// search gives the same answer as the linear scan that out-of-order values need.
size_t FirstNotLess(const float* Values, size_t Stride, size_t Begin, size_t End, double Time, bool Sorted)
{
    auto IsLess = [&](size_t Index) { return static_cast<double>(Values[Index * Stride]) < Time; };
    if (Sorted)
    {
        while (Begin < End)
        {
            const size_t Middle = Begin + (End - Begin) / 2;
            if (IsLess(Middle))
            {
                Begin = Middle + 1;
            }
            else
            {
                End = Middle;
            }
        }
        return Begin;
    }
    while (Begin < End && IsLess(Begin))
    {
        ++Begin;
    }
    return Begin;
}

// True when Values[0], Values[Stride], ... never decrease and, when there are two or more, none
// is NaN.
bool IsNonDecreasing(const float* Values, size_t Count, size_t Stride)
{
    for (size_t Index = 0; Index + 1 < Count; ++Index)
    {
        // Written so that a NaN on either side fails.
        if (!(Values[Index * Stride] <= Values[(Index + 1) * Stride]))
        {
            return false;
        }
    }
    return true;
}

class RawTransformTrack final : public LegacyTransformTrack
{
  public:
    RawTransformTrack(uint32_t PayloadSize, const uint8_t* Payload)
    {
        // Any bytes after the last whole key are ignored.
        const uint32_t KeyCount = Payload != nullptr ? PayloadSize / RawKeySize : 0;
        Keys.resize(static_cast<size_t>(KeyCount) * RawKeyFloats);
        for (size_t Index = 0; Index < Keys.size(); ++Index)
        {
            Keys[Index] = zarvel::ReadReal32LE(Payload + Index * 4);
        }
        TimesSorted = IsNonDecreasing(Keys.data(), KeyCount, RawKeyFloats);
    }

    float GetDuration() const override
    {
        return Keys.empty() ? 0.0f : Keys[Keys.size() - RawKeyFloats];
    }

    bool Sample(double Time, float Position[3], float Orientation[4], float ScaleShear[9]) const override
    {
        const size_t KeyCount = Keys.size() / RawKeyFloats;
        if (KeyCount == 0)
        {
            return false;
        }
        // The first key not earlier than Time, else the last one; no interpolation, so between
        // two keys the later one is used.
        size_t Key = FirstNotLess(Keys.data(), RawKeyFloats, 0, KeyCount, Time, TimesSorted);
        if (Key == KeyCount)
        {
            Key = KeyCount - 1;
        }
        const float* Values = Keys.data() + Key * RawKeyFloats;
        std::copy(Values + 1, Values + 4, Position);
        std::copy(Values + 4, Values + 8, Orientation);
        std::copy(Values + 8, Values + 17, ScaleShear);
        return true;
    }

    void Release() override
    {
        delete this;
    }

  private:
    zarvel::Vector<float> Keys; // KeyCount × 17 floats, in the payload's layout
    bool TimesSorted = true;
};

struct ExtendedKnots
{
    zarvel::Vector<float> Knots; // empty, or K + 5 values
    bool Sorted = true;       // non-decreasing, so the span search may bisect
};

struct SplineCurve
{
    uint32_t Degree = 0;
    uint32_t KnotVector = 0;   // 0 to 2 when Points is not empty
    uint32_t Components = 0;   // 3, 4 or 9 floats per point
    zarvel::Vector<float> Points; // empty (absent curve), or (K + 5) × Components values
};

class SplineTransformTrack final : public LegacyTransformTrack
{
  public:
    SplineTransformTrack(uint32_t PayloadSize, const uint8_t* Payload, bool& Damaged)
    {
        static constexpr uint32_t Components[CurveCount] = {3, 4, 9};
        for (uint32_t Curve = 0; Curve < CurveCount; ++Curve)
        {
            Curves[Curve].Components = Components[Curve];
        }
        // A payload too short for the header has no curves at all.
        if (Payload == nullptr || PayloadSize < SplineHeaderSize)
        {
            Damaged = true;
            return;
        }
        uint32_t KnotCounts[KnotVectorCount];
        uint64_t TotalKnots = 0;
        for (uint32_t Vector = 0; Vector < KnotVectorCount; ++Vector)
        {
            KnotCounts[Vector] = zarvel::ReadUInt32LE(Payload + (3 + Vector) * 4);
            TotalKnots += KnotCounts[Vector];
        }
        // All sizes are compared in 64 bits: three counts near 2^32 must not wrap into a small
        // total and pass. When the knots do not all fit, the whole track has no knots and so no
        // curves, because every later offset depends on them.
        uint64_t Offset = SplineHeaderSize;
        if (TotalKnots * 4 > PayloadSize - Offset)
        {
            Damaged = true;
            return;
        }
        for (uint32_t Vector = 0; Vector < KnotVectorCount; ++Vector)
        {
            if (KnotCounts[Vector] > 0)
            {
                ReadKnots(KnotVectors[Vector], Payload + Offset, KnotCounts[Vector]);
            }
            Offset += static_cast<uint64_t>(KnotCounts[Vector]) * 4;
        }
        for (uint32_t Curve = 0; Curve < CurveCount; ++Curve)
        {
            SplineCurve& Target = Curves[Curve];
            Target.Degree = zarvel::ReadUInt32LE(Payload + Curve * 4);
            Target.KnotVector = zarvel::ReadUInt32LE(Payload + (6 + Curve) * 4);
            // Without a valid knot-vector index the curve's point count, and with it where the
            // following curves start, is unknown: this curve and the ones after it are absent
            // rather than read from a guessed offset.
            if (Target.KnotVector >= KnotVectorCount)
            {
                Damaged = true;
                break;
            }
            const uint32_t PointCount = KnotCounts[Target.KnotVector];
            const uint64_t Size = static_cast<uint64_t>(PointCount) * Target.Components * 4;
            // Points that do not fit leave the curve absent; the later curves start after it
            // and cannot fit either (unless they have no points, which is absent as well).
            if (Size > PayloadSize - Offset)
            {
                Damaged = true;
                break;
            }
            if (PointCount > 0)
            {
                ReadPoints(Target, Payload + Offset, PointCount);
            }
            Offset += Size;
        }
    }

    float GetDuration() const override
    {
        // The last real knot of vector 0: the last knot before the two trailing copies.
        const zarvel::Vector<float>& Knots = KnotVectors[0].Knots;
        return Knots.empty() ? 0.0f : Knots[Knots.size() - 1 - TrailingExtension];
    }

    bool Sample(double Time, float Position[3], float Orientation[4], float ScaleShear[9]) const override
    {
        bool Wrote = EvaluateCurve(Curves[0], Time, Position);
        if (EvaluateCurve(Curves[1], Time, Orientation))
        {
            // One Newton step towards unit length, q × (3 − |q|²) ÷ 2, in double from the stored
            // f32 result; the curve's blend of unit quaternions is slightly shorter than 1.
            double SquaredLength = 0.0;
            for (int Component = 0; Component < 4; ++Component)
            {
                SquaredLength += static_cast<double>(Orientation[Component]) * Orientation[Component];
            }
            const double Scale = (3.0 - SquaredLength) / 2.0;
            for (int Component = 0; Component < 4; ++Component)
            {
                Orientation[Component] = static_cast<float>(Orientation[Component] * Scale);
            }
            Wrote = true;
        }
        Wrote = EvaluateCurve(Curves[2], Time, ScaleShear) || Wrote;
        return Wrote;
    }

    void Release() override
    {
        delete this;
    }

  private:
    static void ReadKnots(ExtendedKnots& Target, const uint8_t* Bytes, uint32_t Count)
    {
        zarvel::Vector<float>& Knots = Target.Knots;
        Knots.resize(static_cast<size_t>(Count) + LeadingExtension + TrailingExtension);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            Knots[LeadingExtension + Index] = zarvel::ReadReal32LE(Bytes + static_cast<size_t>(Index) * 4);
        }
        // Three leading knots one second apart below the first, two copies of the last.
        const float First = Knots[LeadingExtension];
        Knots[0] = First - 3.0f;
        Knots[1] = First - 2.0f;
        Knots[2] = First - 1.0f;
        const float Last = Knots[LeadingExtension + Count - 1];
        Knots[LeadingExtension + Count] = Last;
        Knots[LeadingExtension + Count + 1] = Last;
        Target.Sorted = IsNonDecreasing(Knots.data(), Knots.size(), 1);
    }

    static void ReadPoints(SplineCurve& Target, const uint8_t* Bytes, uint32_t Count)
    {
        const size_t Width = Target.Components;
        zarvel::Vector<float>& Points = Target.Points;
        Points.resize((static_cast<size_t>(Count) + LeadingExtension + TrailingExtension) * Width);
        for (size_t Index = 0; Index < static_cast<size_t>(Count) * Width; ++Index)
        {
            Points[LeadingExtension * Width + Index] = zarvel::ReadReal32LE(Bytes + Index * 4);
        }
        // Same layout as the knots, so that control point j belongs to knot j: three copies of
        // the first point in front, two copies of the last behind.
        const float* First = Points.data() + LeadingExtension * Width;
        const float* Last = Points.data() + (LeadingExtension + Count - 1) * Width;
        for (size_t Copy = 0; Copy < LeadingExtension; ++Copy)
        {
            std::copy(First, First + Width, Points.data() + Copy * Width);
        }
        for (size_t Copy = 0; Copy < TrailingExtension; ++Copy)
        {
            std::copy(Last, Last + Width, Points.data() + (LeadingExtension + Count + Copy) * Width);
        }
    }

    // Writes the curve's value at Time into Out and returns true, or returns false and leaves
    // Out alone when the curve is absent, its degree is above 3, or the evaluation would divide
    // by a knot difference of zero. With non-decreasing knots that happens only past the end
    // when the last real span has zero length, since the span search never stops at an empty
    // span otherwise; out-of-order knots in a damaged payload can cause it anywhere. Such a
    // sample writes nothing for this curve instead of a NaN or an infinity.
    bool EvaluateCurve(const SplineCurve& Curve, double Time, float* Out) const
    {
        if (Curve.Points.empty() || Curve.Degree > MaximumDegree)
        {
            return false;
        }
        const ExtendedKnots& Vector = KnotVectors[Curve.KnotVector];
        const float* Knots = Vector.Knots.data();
        const size_t KnotCount = Vector.Knots.size(); // n = K + 5 ≥ 6
        const size_t Width = Curve.Components;

        // The span ends at knot I: the first real knot not less than Time, or the last real knot
        // when Time lies beyond it. I ranges over 3 .. n − 3, so that I − 3 ≥ 0 and I + 2 ≤ n − 1
        // cover every knot and point a degree-3 evaluation touches.
        size_t I = LeadingExtension;
        if (KnotCount >= 7)
        {
            const size_t LastReal = KnotCount - 1 - TrailingExtension;
            I = FirstNotLess(Knots, 1, LeadingExtension, LastReal, Time, Vector.Sorted);
        }

        const size_t Degree = Curve.Degree;
        // Weights[r] is the weight of control point I − Degree + r.
        double Weights[MaximumDegree + 1] = {1.0, 0.0, 0.0, 0.0};
        if (Degree == 1)
        {
            // Degree 1 stays in double throughout: u is not rounded to f32, which the rule for
            // degrees 2 and 3 asks only of their quotients.
            const double Span = static_cast<double>(Knots[I]) - Knots[I - 1];
            if (Span == 0.0)
            {
                return false;
            }
            const double U = (Time - Knots[I - 1]) / Span;
            Weights[0] = 1.0 - U;
            Weights[1] = U;
        }
        else if (Degree >= 2)
        {
            if (!BasisWeights(Knots, I - 1, Degree, Time, Weights))
            {
                return false;
            }
        }

        const float* Points = Curve.Points.data() + (I - Degree) * Width;
        if (Degree == 0)
        {
            std::copy(Points, Points + Width, Out);
            return true;
        }
        for (size_t Component = 0; Component < Width; ++Component)
        {
            double Sum = 0.0;
            for (size_t Point = 0; Point <= Degree; ++Point)
            {
                Sum += Weights[Point] * Points[Point * Width + Component];
            }
            Out[Component] = static_cast<float>(Sum);
        }
        return true;
    }

    // The Cox–de Boor recursion for the Degree + 1 basis functions that are not zero on the
    // span from knot Span to knot Span + 1, as polynomials (so a Time outside the span
    // extrapolates). N(j, p) = A(j, p) N(j, p−1) + (1 − A(j+1, p)) N(j+1, p−1) with
    // A(j, p) = (Time − knot j) ÷ (knot j+p − knot j). Each quotient A is rounded to f32; the
    // rest is double. Basis function N(j, Degree) weighs control point j + 1, so Weights[r]
    // receives N(Span − Degree + r, Degree). The knots read are Span − Degree + 1 through
    // Span + Degree. False when any quotient's denominator is zero.
    static bool BasisWeights(const float* Knots, size_t Span, size_t Degree, double Time, double* Weights)
    {
        // Basis[r] holds N(Span − p + r, p) for the current p; at p = 0 only N(Span, 0) = 1.
        double Basis[MaximumDegree + 1] = {1.0, 0.0, 0.0, 0.0};
        for (size_t P = 1; P <= Degree; ++P)
        {
            // Ratio[s] = A(Span − p + 1 + s, p) for s in 0 .. p − 1: the only ones level p needs.
            double Ratio[MaximumDegree];
            for (size_t S = 0; S < P; ++S)
            {
                const size_t J = Span - P + 1 + S;
                const double Denominator = static_cast<double>(Knots[J + P]) - Knots[J];
                if (Denominator == 0.0)
                {
                    return false;
                }
                Ratio[S] = static_cast<float>((Time - Knots[J]) / Denominator);
            }
            double Next[MaximumDegree + 1];
            for (size_t R = 0; R <= P; ++R)
            {
                // N(j, p) with j = Span − p + r: its left part uses N(j, p−1) = Basis[r − 1]
                // and A(j, p) = Ratio[r − 1]; its right part N(j+1, p−1) = Basis[r] and
                // A(j+1, p) = Ratio[r]. Terms outside the triangle are zero.
                const double Left = R >= 1 ? Ratio[R - 1] * Basis[R - 1] : 0.0;
                const double Right = R < P ? (1.0 - Ratio[R]) * Basis[R] : 0.0;
                Next[R] = Left + Right;
            }
            std::copy(Next, Next + P + 1, Basis);
        }
        std::copy(Basis, Basis + Degree + 1, Weights);
        return true;
    }

    ExtendedKnots KnotVectors[KnotVectorCount];
    SplineCurve Curves[CurveCount]; // position, orientation, scale-shear
};

} // namespace

LegacyTransformTrack* CreateTransformTrack(uint32_t TrackType, uint32_t PayloadSize, const uint8_t* Payload,
                                           bool* Damaged)
{
    bool Cut = false;
    LegacyTransformTrack* Track = nullptr;
    switch (TrackType)
    {
    case 0:
        Cut = PayloadSize % RawKeySize != 0;
        Track = new RawTransformTrack(PayloadSize, Payload);
        break;
    case 1:
        Track = new SplineTransformTrack(PayloadSize, Payload, Cut);
        break;
    default:
        break; // a type this reader does not convert: no track, and no damage
    }
    if (Damaged != nullptr)
    {
        *Damaged = Cut;
    }
    return Track;
}

void ReleaseTransformTrack(LegacyTransformTrack* Track)
{
    if (Track != nullptr)
    {
        Track->Release();
    }
}

} // namespace zvn2zv2
