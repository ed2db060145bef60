#pragma once

// The b-spline solver: fits a curve of a chosen degree with as few knots as a tolerance allows
// to a channel sampled at a fixed time step.

#include <cstdint>

namespace zarvel
{

enum CurveFitFlags : uint32_t
{
    FitQuaternion = 1,        // the error of a sample is |1 - q . c|, not the squared distance
    FitJumpKnots = 2,         // Degree + 1 equal knots where a step exceeds the jump threshold
    FitCreaseKnots = 4,       // Degree equal knots where a bend exceeds the crease threshold
    FitKnotAtWorstSample = 8, // refinement puts a knot at the worst sample, not the middle
    FitStartKnots = 16,       // Degree - 1 extra knots at 0.1, 0.2, ... after the first
    FitPinEnds = 32,          // the first and last controls are the first and last samples
};

struct BSplineSolver;

// Buffers for curves of degree up to MaxDegree over up to MaxSampleCount samples; null when
// they cannot be allocated.
BSplineSolver* NewSolver(int32_t MaxDegree, int32_t MaxSampleCount);
void FreeSolver(BSplineSolver* Solver); // null is ignored
// The most knots FitCurve writes for SampleCount samples of Degree: the size of the caller's
// knot buffer (its control buffer holds that many times the dimension). At most
// 4 x SampleCount for Degree <= 3 and SampleCount >= 1.
int32_t MaximumFittedKnots(int32_t Degree, int32_t SampleCount);
// Fits SampleCount samples of Dimension floats each, sample s taken at time s x dT. Writes the
// knots (in time units) and the controls and returns the knot count; 0 when nothing could be
// fitted (no samples, more than the solver was made for, a degree above its maximum, or a
// degree/dimension without an evaluator, which is logged as evaluation logs it).
//
// The fit starts from the knots 0 and SampleCount - 1 (in samples), the start knots of
// FitStartKnots, and Degree + 1 knots at every inner sample whose larger step to a neighbour
// exceeds JumpThreshold (FitJumpKnots) or Degree knots where the second difference exceeds
// CreaseThreshold (FitCreaseKnots); a vector of two knots is spread evenly to
// max(Degree + 1, 2) knots. It then alternates a least-squares solve with a refinement pass
// that puts one knot into each interval whose worst sample exceeds the tolerance (squared
// distance above MaxError^2; for FitQuaternion |1 - q . c| above MaxError^2, with the curve
// evaluated renormalised), until no interval takes a knot. Only intervals at least 3 samples
// wide (6 for the first, or after a repeated knot) are split, so errors may remain in
// narrower ones. The curve evaluates through EvaluateCurveValues exactly as it was fitted.
// Finite samples never give a NaN or an infinity; controls that the samples do not determine
// take their neighbours' values. The work is linear in samples and knots per pass.
int32_t FitCurve(BSplineSolver* Solver, float dT, int32_t SampleCount, const float* Samples, uint32_t Flags,
                 float MaxError, float JumpThreshold, float CreaseThreshold, int32_t Dimension, int32_t Degree,
                 float* Knots, float* Controls);
// Over Count values of Dimension floats: the largest sum of absolute component differences
// from Identity, and from the first value (both 0 when Count < 1).
void MeasureDeviation(int32_t Dimension, int32_t Count, const float* Values, const float* Identity,
                      float* MaxFromIdentity, float* MaxFromFirst);
// Simplifies a fitted curve whose controls all lie within Tolerance of Identity (degree 0, no
// knots) or of its first control (degree 0, one knot); true when it was reduced.
bool ReduceCurve(int32_t Degree, int32_t Dimension, int32_t KnotCount, const float* Knots, const float* Controls,
                 const float* Identity, float Tolerance, int32_t* DegreeOut, int32_t* KnotCountOut);

} // namespace zarvel
