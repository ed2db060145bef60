#pragma once

// B-spline curves as stored in curve records: a degree (0 to 3), Count knot times in
// non-decreasing order and Count control points of a fixed dimension, control i belonging to
// knot i. A curve with one knot is constant; a curve without knots has no value.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

// The first index i with Knots[i] >= Time (of repeated knots, the first); 1 when Count < 2.
int32_t FindKnot(int32_t Count, const float* Knots, float Time);
// The value at Time of a curve of Degree with KnotCount knots and KnotCount controls of
// Dimension floats each; Normalize renormalises quaternions. False, with Value untouched, when
// nothing is written (no knots, or a degree/dimension without an evaluator, which is logged).
bool EvaluateCurveValues(int32_t Dimension, bool Normalize, int32_t Degree, int32_t KnotCount, const float* Knots,
                         const float* Controls, float Time, float* Value);
bool EvaluateCurve(int32_t Dimension, bool Normalize, const curve& Curve, float Time, float* Value);

} // namespace zarvel
