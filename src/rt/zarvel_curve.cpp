#include "rt/zarvel_curve.h"

#include "rt/zarvel_curve_basis.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

namespace zarvel
{

namespace
{

constexpr int32_t DegreeBound = MaximumCurveDegree + 1;
constexpr int32_t DimensionBound = 10;

// A basis ratio. Within the window every denominator spans the interval that holds the time,
// so it is 0 only when the numerator is too (a time at the first knot, or repeated knots);
// 0 / 0 counts as 0, which keeps the weights a partition of unity instead of NaN.
inline float Ratio(float Numerator, float Denominator)
{
    return Denominator == 0.0f ? 0.0f : Numerator / Denominator;
}

inline float WindowKnot(int32_t KnotCount, const float* Knots, int32_t Index)
{
    return Knots[Index < 0 ? 0 : (Index >= KnotCount ? KnotCount - 1 : Index)];
}

inline const float* WindowControl(int32_t KnotCount, int32_t Dimension, const float* Controls, int32_t Index)
{
    return Controls + int64_t(Index < 0 ? 0 : (Index >= KnotCount ? KnotCount - 1 : Index)) * Dimension;
}

bool HasPlainEvaluator(int32_t Dimension)
{
    return Dimension == 1 || Dimension == 3 || Dimension == 4 || Dimension == 9;
}

} // namespace

bool CheckCurveEvaluator(int32_t Dimension, bool Normalize, int32_t Degree)
{
    if (Degree < 0 || Degree >= DegreeBound)
    {
        Log(ErrorLogMessage, BSplineLogOrigin, "%s(%d): Degree %d is out of range [0, %d)", ZARVEL_HERE, Degree,
            DegreeBound);
        return false;
    }
    if (Dimension < 0 || Dimension >= DimensionBound)
    {
        Log(ErrorLogMessage, BSplineLogOrigin, "%s(%d): Dimension %d is out of range [0, %d)", ZARVEL_HERE, Dimension,
            DimensionBound);
        return false;
    }
    // Normalised evaluators: degree 0 (a copy) for every plain dimension, degrees 1 to 3 for
    // quaternions only.
    const bool Available = HasPlainEvaluator(Dimension) && (!Normalize || Degree == 0 || Dimension == 4);
    if (!Available)
    {
        Log(ErrorLogMessage, BSplineLogOrigin, "%s(%d): Unrecognized degree/dimension combination (%d/%d)",
            ZARVEL_HERE, Degree, Dimension);
    }
    return Available;
}

void ComputeCurveWeights(int32_t Degree, int32_t KnotCount, const float* Knots, int32_t KnotIndex, float Time,
                         float Weights[MaximumCurveDegree + 1])
{
    // k(-2) ... k3 relative to the interval [k0, k1] that holds Time.
    const float K0 = WindowKnot(KnotCount, Knots, KnotIndex - 1);
    const float K1 = WindowKnot(KnotCount, Knots, KnotIndex);
    switch (Degree)
    {
    case 0:
        Weights[0] = 1.0f;
        break;
    case 1:
    {
        const float A = Ratio(Time - K0, K1 - K0);
        Weights[0] = 1.0f - A;
        Weights[1] = A;
        break;
    }
    case 2:
    {
        const float KM1 = WindowKnot(KnotCount, Knots, KnotIndex - 2);
        const float K2 = WindowKnot(KnotCount, Knots, KnotIndex + 1);
        const float A = Ratio(Time - K0, K1 - K0);
        const float B = Ratio(Time - KM1, K1 - KM1);
        const float C = Ratio(Time - K0, K2 - K0);
        // The middle weight in its recursion form (1 - a) b + (1 - c) a, the same value as
        // (a + b - a b) - c a; at the interval's ends it is exactly 0 or 1.
        Weights[0] = (1.0f - A) * (1.0f - B);
        Weights[1] = (1.0f - A) * B + (1.0f - C) * A;
        Weights[2] = C * A;
        break;
    }
    default:
    {
        const float KM2 = WindowKnot(KnotCount, Knots, KnotIndex - 3);
        const float KM1 = WindowKnot(KnotCount, Knots, KnotIndex - 2);
        const float K2 = WindowKnot(KnotCount, Knots, KnotIndex + 1);
        const float K3 = WindowKnot(KnotCount, Knots, KnotIndex + 2);
        const float A = Ratio(Time - K0, K1 - K0);
        const float B = Ratio(Time - KM1, K1 - KM1);
        const float C = Ratio(Time - K0, K2 - K0);
        const float E = Ratio(Time - KM2, K1 - KM2);
        const float F = Ratio(Time - KM1, K2 - KM1);
        const float G = Ratio(Time - K0, K3 - K0);
        const float Middle = (1.0f - C) * A + (1.0f - A) * B;
        Weights[0] = (1.0f - E) * (1.0f - B) * (1.0f - A);
        Weights[1] = (1.0f - B) * (1.0f - A) * E + (1.0f - F) * Middle;
        Weights[2] = Middle * F + (1.0f - G) * C * A;
        Weights[3] = C * A * G;
        break;
    }
    }
}

void EvaluateCurveAtKnot(int32_t Dimension, bool Normalize, int32_t Degree, int32_t KnotCount, const float* Knots,
                         const float* Controls, int32_t KnotIndex, float Time, float* Value)
{
    if (Degree == 0)
    {
        // The control of the first knot at or after the time; the normalised variant is a copy too.
        const float* Control = WindowControl(KnotCount, Dimension, Controls, KnotIndex);
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Value[Component] = Control[Component];
        }
        return;
    }
    float Weights[MaximumCurveDegree + 1];
    ComputeCurveWeights(Degree, KnotCount, Knots, KnotIndex, Time, Weights);
    float Window[MaximumCurveDegree + 1][MaximumCurveDimension];
    for (int32_t Slot = 0; Slot <= Degree; ++Slot)
    {
        const float* Control = WindowControl(KnotCount, Dimension, Controls, KnotIndex - Degree + Slot);
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Window[Slot][Component] = Control[Component];
        }
    }
    if (Dimension == 4)
    {
        // q and -q are the same rotation: each quaternion takes the sign nearer its predecessor
        // (as already corrected), so the blend does not pass through zero.
        for (int32_t Slot = 1; Slot <= Degree; ++Slot)
        {
            const float Dot = Window[Slot][0] * Window[Slot - 1][0] + Window[Slot][1] * Window[Slot - 1][1] +
                              Window[Slot][2] * Window[Slot - 1][2] + Window[Slot][3] * Window[Slot - 1][3];
            if (Dot < 0.0f)
            {
                for (int32_t Component = 0; Component < 4; ++Component)
                {
                    Window[Slot][Component] = -Window[Slot][Component];
                }
            }
        }
    }
    float Sum[MaximumCurveDimension];
    for (int32_t Component = 0; Component < Dimension; ++Component)
    {
        float Total = 0.0f;
        for (int32_t Slot = 0; Slot <= Degree; ++Slot)
        {
            Total += Weights[Slot] * Window[Slot][Component];
        }
        Sum[Component] = Total;
    }
    if (Normalize && Dimension == 4)
    {
        // First-order renormalisation towards unit length: q (3 - |q|^2) / 2.
        const float Scale = (3.0f - (Sum[0] * Sum[0] + Sum[1] * Sum[1] + Sum[2] * Sum[2] + Sum[3] * Sum[3])) * 0.5f;
        for (int32_t Component = 0; Component < 4; ++Component)
        {
            Sum[Component] *= Scale;
        }
    }
    for (int32_t Component = 0; Component < Dimension; ++Component)
    {
        Value[Component] = Sum[Component];
    }
}

int32_t FindKnot(int32_t Count, const float* Knots, float Time)
{
    if (Count < 2)
    {
        return 1;
    }
    // Lower bound: the first knot not below Time, so of equal knots the first.
    int32_t Low = 0;
    int32_t High = Count;
    while (Low < High)
    {
        const int32_t Middle = Low + (High - Low) / 2;
        if (Knots[Middle] < Time)
        {
            Low = Middle + 1;
        }
        else
        {
            High = Middle;
        }
    }
    return Low;
}

bool EvaluateCurveValues(int32_t Dimension, bool Normalize, int32_t Degree, int32_t KnotCount, const float* Knots,
                         const float* Controls, float Time, float* Value)
{
    if (!CheckCurveEvaluator(Dimension, Normalize, Degree) || KnotCount < 1)
    {
        return false;
    }
    if (KnotCount == 1)
    {
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Value[Component] = Controls[Component];
        }
        return true;
    }
    // Outside the knot range the curve holds its end values (a NaN time counts as the start).
    const float First = Knots[0];
    const float Last = Knots[KnotCount - 1];
    const float Clamped = !(Time > First) ? First : (Time > Last ? Last : Time);
    const int32_t KnotIndex = FindKnot(KnotCount, Knots, Clamped);
    EvaluateCurveAtKnot(Dimension, Normalize, Degree, KnotCount, Knots, Controls,
                        KnotIndex < KnotCount ? KnotIndex : KnotCount - 1, Clamped, Value);
    return true;
}

bool EvaluateCurve(int32_t Dimension, bool Normalize, const curve& Curve, float Time, float* Value)
{
    const int32_t KnotCount = Curve.Knots.Count;
    // The record's arrays are checked against each other: a control array shorter than one
    // control per knot gives no value rather than a read past its end.
    if (KnotCount > 0 && Dimension > 0 && (Curve.Knots.Items == nullptr || Curve.Controls.Items == nullptr ||
                                           int64_t(Curve.Controls.Count) < int64_t(KnotCount) * Dimension))
    {
        return false;
    }
    return EvaluateCurveValues(Dimension, Normalize, Curve.Degree, KnotCount, Curve.Knots.Items, Curve.Controls.Items,
                               Time, Value);
}

} // namespace zarvel
