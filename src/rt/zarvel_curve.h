#pragma once

// B-spline curves as stored in curve records: a degree (0 to 3), Count knot times in
// non-decreasing order and Count control points of a fixed dimension, control i belonging to
// knot i. A curve with one knot is constant; a curve without knots has no value.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

// The first index i with Knots[i] >= Time, by binary search; of repeated knots the first, so
// the interval [Knots[i - 1], Knots[i]] that holds Time has a positive length (Count when every
// knot is below Time). 1 when Count < 2.
int32_t FindKnot(int32_t Count, const float* Knots, float Time);
// The value at Time of a curve of Degree with KnotCount knots and KnotCount controls of
// Dimension floats each (times in the knots' units). Evaluators exist for degrees 0 to 3 with
// dimensions 1, 3, 4 and 9; Normalize renormalises quaternions by (3 - |q|^2) / 2 and exists
// for degree 0 (a copy) and for dimension 4. Quaternion controls (dimension 4) are made
// sign-consistent within the evaluation window. One knot gives control 0; outside the knot
// range the value is that at the nearer end. False, with Value untouched, when nothing is
// written: no knots, or a degree or dimension without an evaluator, logged (type 3, origin 21)
// as "Degree %d is out of range [0, 4)", "Dimension %d is out of range [0, 10)" or
// "Unrecognized degree/dimension combination (%d/%d)".
bool EvaluateCurveValues(int32_t Dimension, bool Normalize, int32_t Degree, int32_t KnotCount, const float* Knots,
                         const float* Controls, float Time, float* Value);
// The same for a curve record; also false when its control array holds fewer than one control
// per knot.
bool EvaluateCurve(int32_t Dimension, bool Normalize, const curve& Curve, float Time, float* Value);

} // namespace zarvel
