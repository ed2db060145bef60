#pragma once

// The pieces of curve evaluation that the b-spline solver shares with the evaluator, so that
// the solver's least-squares rows are exactly the weights the evaluator later applies: a
// fitted curve evaluates as it was fitted.
//
// Window layout. For a time t the knot index i is the first knot at or after t (FindKnot,
// of repeated knots the first). The window holds the 2 x Degree knots i - Degree to
// i + Degree - 1 and the Degree + 1 controls i - Degree to i; where an index falls before the
// first knot the first knot and control stand in, past the last knot the last ones. Control
// i's basis function starts at knot i - 1, so the weight of control i - Degree + m is
// Weights[m].

#include <cstdint>

namespace zarvel
{

constexpr int32_t MaximumCurveDegree = 3;
constexpr int32_t MaximumCurveDimension = 9;

// True when an evaluator exists for the triple; otherwise logs why (degree out of range,
// dimension out of range, or an unrecognised combination) and returns false.
bool CheckCurveEvaluator(int32_t Dimension, bool Normalize, int32_t Degree);

// The Degree + 1 weights of the controls KnotIndex - Degree to KnotIndex at Time, with
// Knots[KnotIndex - 1] <= Time <= Knots[KnotIndex] (KnotIndex 0 means Time is at the first
// knot). Knot spans of zero length give 0 / 0, which counts as 0, so repeated knots never give
// NaN. KnotCount >= 1, 0 <= KnotIndex < KnotCount, 0 <= Degree <= 3.
void ComputeCurveWeights(int32_t Degree, int32_t KnotCount, const float* Knots, int32_t KnotIndex, float Time,
                         float Weights[MaximumCurveDegree + 1]);

// The value at Time of a curve whose knot index for Time is already known (the solver walks
// its samples with a moving index instead of searching). The evaluator must exist
// (CheckCurveEvaluator) and the arguments obey ComputeCurveWeights's conditions.
void EvaluateCurveAtKnot(int32_t Dimension, bool Normalize, int32_t Degree, int32_t KnotCount, const float* Knots,
                         const float* Controls, int32_t KnotIndex, float Time, float* Value);

} // namespace zarvel
