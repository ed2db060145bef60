/*
 * Checks the B-spline curve fitter: how many knots it places and where, how close the curve comes
 * to the samples, and which input it refuses. The fitting tests build a row-by-row sample array,
 * often with Channel, and hand it to FitSamples, which creates a solver, fits, frees it and
 * returns knots and controls trimmed to the fitted size. Results are then compared directly,
 * through the library's EvaluateCurveValues, or through ReferenceError, which uses a separate
 * double-precision evaluation so that a mistake shared by solver and evaluator would still show.
 * Knot times are sample indices times dT, which ties expected knots to samples.
 */
#include "rt/zarvel_bspline_solver.h"

#include "rt/curve_reference.h"
#include "rt/zarvel_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

constexpr uint32_t ExporterFlags = FitStartKnots | FitPinEnds; // what the animation export always sets

// A fitted curve: the solver's output, sized by MaximumFittedKnots.
struct Fit
{
    int32_t Degree = 0;
    int32_t Dimension = 0;
    // Ascending times, where sample i lies at i * dT. Equal neighbours are allowed and mark jumps
    // or creases.
    std::vector<float> Knots;
    // One control per knot, stored row by row: component c of control k is at k * Dimension + c.
    std::vector<float> Controls;
};

// Runs one complete fit with a solver of its own, so no state passes from one fit to the next. The
// buffers get the worst-case size first, because FitCurve is told no capacity, and are cut to the
// returned knot count afterwards.
Fit FitSamples(const std::vector<float>& Samples, int32_t Dimension, int32_t Degree, uint32_t Flags, float MaxError,
               float dT = 1.0f, float Jump = 0.0f, float Crease = 0.0f)
{
    // Samples must hold whole rows, since the division drops a remainder.
    const int32_t Count = static_cast<int32_t>(Samples.size()) / Dimension;
    Fit Result;
    Result.Degree = Degree;
    Result.Dimension = Dimension;
    const int32_t Room = MaximumFittedKnots(Degree, Count);
    // Knot times start at 0 in these fits, so a slot the solver left at -1 would stand out in the
    // knot checks.
    Result.Knots.assign(Room, -1.0f);
    Result.Controls.assign(size_t(Room) * Dimension, -1.0f);
    // The solver is made for degree 3 whatever Degree is, so lower degrees also run on a solver
    // with room to spare. The sample capacity is exactly Count.
    BSplineSolver* Solver = NewSolver(3, Count);
    // ASSERT_NE cannot be used here, as a fatal assertion needs a function that returns void. With
    // a null solver the run goes on, FitCurve returns 0 and the count check below fails too.
    EXPECT_NE(Solver, nullptr);
    const int32_t KnotCount = FitCurve(Solver, dT, Count, Samples.data(), Flags, MaxError, Jump, Crease, Dimension,
                                       Degree, Result.Knots.data(), Result.Controls.data());
    FreeSolver(Solver);
    EXPECT_GE(KnotCount, 1);
    EXPECT_LE(KnotCount, Room);
    // A refused fit becomes an empty curve. Without the test for a positive count, a negative one
    // would turn into a huge size_t.
    Result.Knots.resize(KnotCount > 0 ? KnotCount : 0);
    Result.Controls.resize(size_t(Result.Knots.size()) * Dimension);
    return Result;
}

// The error the solver works to, by the independent evaluation: |1 - q . c| for quaternions,
// the squared distance otherwise.
double ReferenceError(const Fit& Curve, bool Quaternion, const float* Sample, double Time)
{
    // Time is in the units of the knots, not in samples. The two agree only when dT is 1.
    const std::vector<double> Value =
        curvetest::ReferenceValue(Curve.Dimension, Quaternion, Curve.Degree, Curve.Knots, Curve.Controls, Time);
    double Sum = 0.0;
    for (int32_t Component = 0; Component < Curve.Dimension; ++Component)
    {
        // For unit quaternions the dot product is 1 when both are equal, so a product of 0.9999
        // gives an error of 1e-4. The sign counts: the opposite quaternion, though the same
        // rotation, would give 2.
        Sum += Quaternion ? Sample[Component] * Value[Component]
                          : (Sample[Component] - Value[Component]) * (Sample[Component] - Value[Component]);
    }
    // Rounding can lift the dot product slightly above 1, hence the absolute value. The squared
    // distance needs no such step.
    return Quaternion ? std::fabs(1.0 - Sum) : Sum;
}

// Calls Function once for each component of each sample and stores the rows one after another.
// Function is a plain pointer, so only lambdas without captures can be passed.
std::vector<float> Channel(int32_t Count, int32_t Dimension, float (*Function)(int32_t Sample, int32_t Component))
{
    std::vector<float> Samples(size_t(Count) * Dimension);
    for (int32_t Sample = 0; Sample < Count; ++Sample)
    {
        for (int32_t Component = 0; Component < Dimension; ++Component)
        {
            Samples[size_t(Sample) * Dimension + Component] = Function(Sample, Component);
        }
    }
    return Samples;
}

TEST(BSplineSolver, ConstantChannelKeepsItsInitialKnots)
{
    // The components hold 0.5, 1.5 and 2.5 throughout. The initial knots already fit that, so
    // refinement has no reason to add one.
    const std::vector<float> Samples = Channel(50, 3, [](int32_t, int32_t Component) { return 0.5f + Component; });
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        SCOPED_TRACE(Degree);
        const Fit Curve = FitSamples(Samples, 3, Degree, 0, 1e-4f, 0.5f);
        // Degree + 1 knots spread evenly over the 49 samples (two for degree 0), in time units.
        const int32_t Expected = Degree == 0 ? 2 : Degree + 1;
        ASSERT_EQ(Curve.Knots.size(), size_t(Expected));
        for (int32_t Index = 0; Index < Expected; ++Index)
        {
            // With dT 0.5 the last sample lies at 24.5, so degree 2 expects 0, 12.25 and 24.5.
            EXPECT_FLOAT_EQ(Curve.Knots[Index], 0.5f * 49.0f * float(Index) / float(Expected - 1));
        }
        for (size_t Index = 0; Index < Curve.Controls.size(); ++Index)
        {
            // Controls are stored in rows of three, so Index % 3 is the component.
            EXPECT_NEAR(Curve.Controls[Index], 0.5f + float(Index % 3), 1e-5f);
        }
    }
}

TEST(BSplineSolver, LinearRampFitsExactlyWithTwoLinearKnots)
{
    // The slopes per sample are -0.25, 0 and 0.25, so falling, flat and rising components go
    // through the same knots.
    const std::vector<float> Samples =
        Channel(40, 3, [](int32_t Sample, int32_t Component) { return 2.0f + 0.25f * Sample * (Component - 1); });
    const Fit Curve = FitSamples(Samples, 3, 1, 0, 1e-4f);
    ASSERT_EQ(Curve.Knots.size(), 2u);
    EXPECT_EQ(Curve.Knots[0], 0.0f);
    EXPECT_EQ(Curve.Knots[1], 39.0f);
    for (int32_t Component = 0; Component < 3; ++Component)
    {
        EXPECT_NEAR(Curve.Controls[Component], 2.0f, 1e-5f);
        // The last sample is number 39, so the expected end values are -7.75, 2 and 11.75.
        EXPECT_NEAR(Curve.Controls[3 + Component], 2.0f + 0.25f * 39.0f * (Component - 1), 1e-4f);
    }
}

TEST(BSplineSolver, AShortMoveBeforeALongHoldFitsExactlyWhateverTheLength)
{
    // A ramp over the first four samples and a hold after it: with the crease knot at sample 4
    // the knots 0, 4 and the last sample carry it exactly at degree 1 (controls 0, 400, 400), so
    // the least-squares fit must reproduce every sample, however long the hold. The first
    // interval is too narrow to split, so an error there could not be mended by refinement.
    const int32_t Counts[] = {50, 20000, 100000};
    for (const int32_t Count : Counts)
    {
        SCOPED_TRACE(Count);
        const std::vector<float> Samples =
            Channel(Count, 1, [](int32_t Sample, int32_t) { return Sample <= 4 ? 100.0f * Sample : 400.0f; });
        // The slope drops from 100 to 0 at sample 4, a second difference of 100 against the crease
        // threshold of 50. The jump threshold is out of reach, and FitJumpKnots is not set either.
        const Fit Curve = FitSamples(Samples, 1, 1, FitCreaseKnots, 1e-3f, 1.0f, 1e9f, 50.0f);
        // Exact comparison works because dT is 1 and whole numbers of this size are exact in a
        // float.
        ASSERT_EQ(Curve.Knots, (std::vector<float>{0.0f, 4.0f, float(Count - 1)}));
        // These eight samples cover the whole ramp, its corner at 4 and the start of the hold,
        // where a badly balanced fit over a long hold would show first.
        for (int32_t Sample = 0; Sample < 8; ++Sample)
        {
            const double Error = ReferenceError(Curve, false, &Samples[size_t(Sample)], Sample);
            EXPECT_LE(Error, 1e-6) << "sample " << Sample << ", squared error";
        }
    }
}

TEST(BSplineSolver, JumpGetsDegreePlusOneEqualKnots)
{
    // The value steps between samples 19 and 20; each of the two has a step to a neighbour above
    // the threshold, so each gets Degree + 1 knots, and the two flat pieces fit exactly.
    const std::vector<float> Samples =
        Channel(40, 3, [](int32_t Sample, int32_t Component) { return Sample < 20 ? 0.0f : 1.0f + Component; });
    for (int32_t Degree = 1; Degree <= 3; ++Degree)
    {
        SCOPED_TRACE(Degree);
        // The components step by 1, 2 and 3, all above the jump threshold of 0.5. With dT 0.5,
        // samples 19 and 20 lie at 9.5 and 10.
        const Fit Curve = FitSamples(Samples, 3, Degree, FitJumpKnots, 1e-3f, 0.5f, 0.5f);
        int32_t At19 = 0;
        int32_t At20 = 0;
        for (float Knot : Curve.Knots)
        {
            // The comparison adds 0 or 1 to the count. It can be exact because multiples of 0.5
            // have no rounding error.
            At19 += Knot == 9.5f;
            At20 += Knot == 10.0f;
        }
        EXPECT_EQ(At19, Degree + 1);
        EXPECT_EQ(At20, Degree + 1);
        for (int32_t Sample = 0; Sample < 40; ++Sample)
        {
            float Value[3];
            // This goes through the library's own evaluator, so it also shows that solver and
            // evaluator agree on how repeated knots are read.
            ASSERT_TRUE(EvaluateCurveValues(3, false, Degree, int32_t(Curve.Knots.size()), Curve.Knots.data(),
                                            Curve.Controls.data(), 0.5f * float(Sample), Value));
            // Component 2 has the largest step, from 0 to 3, so a curve that smoothed the jump
            // would miss here most clearly.
            EXPECT_NEAR(Value[2], Samples[size_t(Sample) * 3 + 2], 1e-3f) << Sample;
        }
    }
}

TEST(BSplineSolver, CreaseGetsDegreeEqualKnots)
{
    // A bend at sample 15: the second difference there is 1, elsewhere 0.
    const std::vector<float> Samples =
        Channel(31, 1, [](int32_t Sample, int32_t) { return Sample < 15 ? 0.0f : float(Sample - 15); });
    for (int32_t Degree = 1; Degree <= 3; ++Degree)
    {
        // The crease threshold of 0.5 lies between the bend's 1 and the 0 elsewhere. The jump
        // threshold is 0, but FitJumpKnots is not set, so it must not add knots.
        const Fit Curve = FitSamples(Samples, 1, Degree, FitCreaseKnots, 1e-3f, 1.0f, 0.0f, 0.5f);
        int32_t At15 = 0;
        for (float Knot : Curve.Knots)
        {
            At15 += Knot == 15.0f;
        }
        // One knot fewer than at a jump: Degree equal knots let the slope break while the value
        // stays continuous.
        EXPECT_EQ(At15, Degree) << Degree;
    }
}

TEST(BSplineSolver, ThreeSamplesKeepTheirInitialKnots)
{
    // No interval of three samples is 3 samples wide, so nothing is ever split, whatever the error.
    const std::vector<float> Samples = {0.0f, 5.0f, -3.0f};
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        // At degree 1 no straight line passes through 0, 5 and -3, so the error stays far above
        // 1e-6 and only the width rule stops refinement.
        const Fit Curve = FitSamples(Samples, 1, Degree, FitKnotAtWorstSample, 1e-6f);
        const int32_t Expected = Degree == 0 ? 2 : Degree + 1;
        ASSERT_EQ(Curve.Knots.size(), size_t(Expected)) << Degree;
        for (int32_t Index = 0; Index < Expected; ++Index)
        {
            // The last sample lies at 2, so degree 3 expects 0, 2/3, 4/3 and 2.
            EXPECT_FLOAT_EQ(Curve.Knots[Index], 2.0f * float(Index) / float(Expected - 1));
        }
    }
}

TEST(BSplineSolver, PinnedEndsPassThroughTheFirstAndLastSamples)
{
    // The fixed seed repeats the same noise on each run with a given standard library.
    std::mt19937 Random(32);
    std::normal_distribution<float> Noise(0.0f, 1.0f);
    std::vector<float> Samples(60 * 3);
    for (float& Sample : Samples)
    {
        Sample = Noise(Random);
    }
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        SCOPED_TRACE(Degree);
        // A loose tolerance: the least-squares fit alone would miss the ends.
        const Fit Curve = FitSamples(Samples, 3, Degree, FitPinEnds, 10.0f, 0.25f);
        const int32_t Count = int32_t(Curve.Knots.size());
        for (int32_t Component = 0; Component < 3; ++Component)
        {
            // Exact equality: a pinned end control is the sample itself, not a solved value close
            // to it.
            EXPECT_EQ(Curve.Controls[Component], Samples[Component]);
            EXPECT_EQ(Curve.Controls[size_t(Count - 1) * 3 + Component], Samples[59 * 3 + Component]);
        }
        float First[3];
        float Last[3];
        ASSERT_TRUE(EvaluateCurveValues(3, false, Degree, Count, Curve.Knots.data(), Curve.Controls.data(), 0.0f, First));
        ASSERT_TRUE(EvaluateCurveValues(3, false, Degree, Count, Curve.Knots.data(), Curve.Controls.data(),
                                        Curve.Knots.back(), Last));
        for (int32_t Component = 0; Component < 3; ++Component)
        {
            // At the first knot the value is control 0 alone, so it too must match exactly. The
            // last value comes out of the blend and is allowed a rounding error.
            EXPECT_EQ(First[Component], Samples[Component]);
            EXPECT_NEAR(Last[Component], Samples[59 * 3 + Component], 1e-6f);
        }
    }
}

TEST(BSplineSolver, StartKnotsFollowTheFirstKnot)
{
    const std::vector<float> Samples = Channel(20, 1, [](int32_t, int32_t) { return 1.0f; });
    for (int32_t Degree = 1; Degree <= 3; ++Degree)
    {
        const Fit Curve = FitSamples(Samples, 1, Degree, FitStartKnots, 1e-3f, 2.0f);
        // 0, then 0.1 ... 0.1 (Degree - 1) in samples, then the last; a degree-1 vector has only
        // two knots and is spread evenly (which leaves it as it is).
        std::vector<float> Expected = {0.0f};
        for (int32_t Extra = 1; Extra < Degree; ++Extra)
        {
            // The spacing is 0.1 of a sample, scaled by dT. With dT 2, degree 3 expects 0, 0.2,
            // 0.4 and 38.
            Expected.push_back(2.0f * (0.1f * float(Extra)));
        }
        // The last of the 20 samples lies at 19 * 2.
        Expected.push_back(38.0f);
        ASSERT_EQ(Curve.Knots.size(), Expected.size()) << Degree;
        for (size_t Index = 0; Index < Expected.size(); ++Index)
        {
            EXPECT_FLOAT_EQ(Curve.Knots[Index], Expected[Index]);
        }
    }
}

TEST(BSplineSolver, DegenerateSystemsStayFinite)
{
    // Fewer samples than controls, a single sample, and a jump at every inner sample (Degree + 1
    // coincident knots each, so several controls share one sample): no NaN or infinity.
    struct Case
    {
        const char* Name;
        std::vector<float> Samples;
        uint32_t Flags;
    };
    // The huge values are near the float limit of about 3.4e38, so the difference of two
    // neighbours, 6e38, already overflows a float. The sums have to be formed in a wider type to
    // stay finite.
    const Case Cases[] = {
        {"one sample", {4.0f}, ExporterFlags},
        {"two samples", {4.0f, -1.0f}, ExporterFlags},
        {"three samples", {4.0f, -1.0f, 2.0f}, 0},
        {"jump everywhere", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, FitJumpKnots | FitCreaseKnots},
        {"huge values", {3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f}, ExporterFlags},
    };
    for (const Case& Each : Cases)
    {
        for (int32_t Degree = 0; Degree <= 3; ++Degree)
        {
            SCOPED_TRACE(std::string(Each.Name) + " degree " + std::to_string(Degree));
            // The same thresholds go to every case, but only the case that sets the jump and
            // crease flags is meant to react to them.
            const Fit Curve = FitSamples(Each.Samples, 1, Degree, Each.Flags, 1e-4f, 0.5f, 0.5f, 0.5f);
            for (float Knot : Curve.Knots)
            {
                ASSERT_TRUE(std::isfinite(Knot));
            }
            for (float Control : Curve.Controls)
            {
                ASSERT_TRUE(std::isfinite(Control));
            }
            if (Each.Samples.size() == 1)
            {
                // A single sample is a constant curve.
                for (float Control : Curve.Controls)
                {
                    // Holds for however many knots the degree starts with, and exactly, since
                    // there is nothing to average.
                    EXPECT_EQ(Control, 4.0f);
                }
            }
        }
    }
}

TEST(BSplineSolver, EverySampleAtACoincidentKnotIsMatched)
{
    // With Degree + 1 knots at every inner sample, the value at each sample is the control of the
    // first of its knots alone (every ratio of the window is 1), so the fit meets every sample.
    const std::vector<float> Samples = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    for (int32_t Degree = 1; Degree <= 3; ++Degree)
    {
        // Neighbours differ by 1, above the jump threshold of 0.5, so all ten inner samples count
        // as jumps.
        const Fit Curve = FitSamples(Samples, 1, Degree, FitJumpKnots, 1e-3f, 1.0f, 0.5f);
        // Ten inner samples with Degree + 1 knots each, plus one knot at either end: 22, 32 and 42
        // knots for degrees 1 to 3.
        EXPECT_EQ(Curve.Knots.size(), size_t((Degree + 1) * 10 + 2));
        for (int32_t Sample = 0; Sample < 12; ++Sample)
        {
            EXPECT_LE(ReferenceError(Curve, false, &Samples[Sample], Sample), 1e-6) << Degree << " " << Sample;
        }
    }
}

TEST(BSplineSolver, RefusesWhatItCannotFit)
{
    // The accepted range is degree 0 to 3 with at least one sample.
    EXPECT_EQ(NewSolver(-1, 10), nullptr);
    EXPECT_EQ(NewSolver(4, 10), nullptr);
    EXPECT_EQ(NewSolver(3, 0), nullptr);
    // Sizes that an allocation cannot hold are refused before anything is requested.
    EXPECT_EQ(NewSolver(3, INT32_MAX), nullptr);
    EXPECT_EQ(NewSolver(3, 20000000), nullptr);
    FreeSolver(nullptr);

    // The limits fixed here, degree 1 and 8 samples, are what the refused calls below go beyond.
    BSplineSolver* Solver = NewSolver(1, 8);
    ASSERT_NE(Solver, nullptr);
    const float Samples[10] = {};
    // Large enough for each call below even if it were carried out: nine samples need at most 4 *
    // 9 = 36 knots, and the two-component call at most 16 knots with 32 control floats.
    float Knots[64];
    float Controls[64];
    EXPECT_EQ(FitCurve(Solver, 1.0f, 9, Samples, 0, 0.1f, 0, 0, 1, 1, Knots, Controls), 0); // too many samples
    EXPECT_EQ(FitCurve(Solver, 1.0f, 8, Samples, 0, 0.1f, 0, 0, 1, 2, Knots, Controls), 0); // degree above 1
    EXPECT_EQ(FitCurve(Solver, 1.0f, 0, Samples, 0, 0.1f, 0, 0, 1, 1, Knots, Controls), 0);
    EXPECT_EQ(FitCurve(Solver, 1.0f, 4, Samples, 0, 0.1f, 0, 0, 2, 1, Knots, Controls), 0); // no evaluator
    // The same solver must still work after four refusals. The samples are all zero, so a degree 1
    // fit keeps its two initial knots.
    EXPECT_EQ(FitCurve(Solver, 1.0f, 8, Samples, 0, 0.1f, 0, 0, 1, 1, Knots, Controls), 2);
    FreeSolver(Solver);
    EXPECT_EQ(FitCurve(nullptr, 1.0f, 8, Samples, 0, 0.1f, 0, 0, 1, 1, Knots, Controls), 0);
}

TEST(BSplineSolver, MaximumFittedKnotsStaysWithinFourPerSample)
{
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        for (int32_t Count : {1, 2, 3, 10, 1000})
        {
            // The bound must cover the initial knots even for one sample. At degree 3 with one
            // sample both limits meet, so the result has to be exactly 4.
            EXPECT_GE(MaximumFittedKnots(Degree, Count), Degree == 0 ? 2 : Degree + 1);
            EXPECT_LE(MaximumFittedKnots(Degree, Count), 4 * Count);
        }
    }
    // Without samples there is no curve, so the minimum of Degree + 1 does not apply.
    EXPECT_EQ(MaximumFittedKnots(1, 0), 0);
}

TEST(BSplineSolver, MeasureDeviationSumsAbsoluteDifferences)
{
    const float Identity[3] = {0.0f, 0.0f, 0.0f};
    const float Values[] = {1.0f, 0.0f, 0.0f, 1.0f, -2.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    float FromIdentity = -1.0f;
    float FromFirst = -1.0f;
    // The sums are taken per row and the largest is returned, not the total. Against the identity
    // the rows give 1, 3.5 and 0; against the first row they give 0, 2.5 and 1.
    MeasureDeviation(3, 3, Values, Identity, &FromIdentity, &FromFirst);
    EXPECT_FLOAT_EQ(FromIdentity, 3.5f); // |1| + |-2| + |0.5|
    EXPECT_FLOAT_EQ(FromFirst, 2.5f);    // |0| + |-2| + |0.5|
    // With no rows both outputs must be set to 0 rather than keep the values of the call before.
    MeasureDeviation(3, 0, Values, Identity, &FromIdentity, &FromFirst);
    EXPECT_EQ(FromIdentity, 0.0f);
    EXPECT_EQ(FromFirst, 0.0f);
}

TEST(BSplineSolver, ReduceCurveComparesStrictly)
{
    const float Identity[4] = {0, 0, 0, 1};
    const float Knots[2] = {0.0f, 1.0f};
    struct Case
    {
        const char* Name;
        float Controls[8];
        bool Reduced;
        int32_t Degree;
        int32_t KnotCount;
    };
    // A curve near the identity needs no knots, one near its first control needs one, and any
    // other keeps degree 3 and both knots. The identity is tried first. All distances are exact in
    // binary, so 0.25 against a tolerance of 0.25 really tests equality, which must not count as
    // near.
    const Case Cases[] = {
        {"near the identity", {0, 0, 0, 1, 0.125f, 0, 0, 1}, true, 0, 0},
        {"near the first control", {0.5f, 0, 0, 1, 0.5f, 0.125f, 0, 1}, true, 0, 1},
        {"at the tolerance from the identity", {0.25f, 0, 0, 1, 0.25f, 0, 0, 1}, true, 0, 1},
        {"at the tolerance from the first", {0.5f, 0, 0, 1, 0.75f, 0, 0, 1}, false, 3, 2},
        {"far from both", {0.5f, 0, 0, 1, 0, 0, 1, 0}, false, 3, 2},
    };
    for (const Case& Each : Cases)
    {
        // Starting at -1 shows that both outputs are written even when the curve is not reduced.
        int32_t Degree = -1;
        int32_t KnotCount = -1;
        EXPECT_EQ(ReduceCurve(3, 4, 2, Knots, Each.Controls, Identity, 0.25f, &Degree, &KnotCount), Each.Reduced)
            << Each.Name;
        EXPECT_EQ(Degree, Each.Degree) << Each.Name;
        EXPECT_EQ(KnotCount, Each.KnotCount) << Each.Name;
    }
}

// Smooth and noisy channels of every dimension at every degree, with the flags the exporter
// uses and the others: every sample lies within the tolerance by an independent evaluation of
// the written curve, except in intervals too narrow to split, where refinement has to stop.
TEST(BSplineSolver, FitsMeetTheToleranceWhereverAKnotCouldGo)
{
    struct Shape
    {
        int32_t Dimension;
        bool Quaternion;
        // A distance, which is squared before it is compared. For quaternions the same square
        // bounds |1 - q . c|, so 0.01 allows 1e-4.
        float MaxError;
    };
    const Shape Shapes[] = {{1, false, 0.01f}, {3, false, 0.02f}, {4, true, 0.01f}, {9, false, 0.05f}};
    const uint32_t FlagSets[] = {ExporterFlags, FitKnotAtWorstSample, ExporterFlags | FitJumpKnots | FitCreaseKnots,
                                 0};
    const float dT = 1.0f / 30.0f;
    for (uint32_t Seed = 1; Seed <= 4; ++Seed)
    {
        std::mt19937 Random(Seed);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        std::normal_distribution<float> Noise(0.0f, 1.0f);
        for (const Shape& Each : Shapes)
        {
            for (int32_t Noisy = 0; Noisy < 2; ++Noisy)
            {
                // Between 30 and 179 samples.
                const int32_t Count = 30 + static_cast<int32_t>(Random() % 150);
                std::vector<float> Samples(size_t(Count) * Each.Dimension);
                std::vector<float> Phase(Each.Dimension);
                std::vector<float> Rate(Each.Dimension);
                for (int32_t Component = 0; Component < Each.Dimension; ++Component)
                {
                    Phase[Component] = 6.0f * Unit(Random);
                    // At most 0.17 radians per sample, so a full wave takes at least 36 samples
                    // and the smooth channels are well sampled.
                    Rate[Component] = 0.02f + 0.15f * Unit(Random);
                }
                for (int32_t Sample = 0; Sample < Count; ++Sample)
                {
                    float* Value = &Samples[size_t(Sample) * Each.Dimension];
                    if (Each.Quaternion)
                    {
                        // A slow rotation about a wobbling axis (unit quaternions, x y z w);
                        // the noisy channel shakes the angle.
                        const float Angle = Rate[0] * Sample + 0.3f * std::sin(Phase[1] + Rate[1] * Sample) +
                                            (Noisy != 0 ? 0.05f * Noise(Random) : 0.0f);
                        // The x part is fixed at 1, so the length is at least 1 and the division
                        // below cannot be by zero.
                        float Axis[3] = {1.0f, std::sin(Phase[2] + Rate[2] * Sample),
                                         std::cos(Phase[3] + Rate[3] * Sample)};
                        const float Length = std::sqrt(Axis[0] * Axis[0] + Axis[1] * Axis[1] + Axis[2] * Axis[2]);
                        for (int32_t Component = 0; Component < 3; ++Component)
                        {
                            Value[Component] = Axis[Component] / Length * std::sin(0.5f * Angle);
                        }
                        // With a unit axis, the squared sine and cosine of the half angle add up
                        // to 1, which the quaternion error measure relies on.
                        Value[3] = std::cos(0.5f * Angle);
                        continue;
                    }
                    for (int32_t Component = 0; Component < Each.Dimension; ++Component)
                    {
                        Value[Component] = std::sin(Phase[Component] + Rate[Component] * Sample) +
                                           (Noisy != 0 ? 0.05f * Noise(Random) : 0.0f);
                    }
                }
                for (int32_t Degree = 0; Degree <= 3; ++Degree)
                {
                    for (uint32_t Flags : FlagSets)
                    {
                        // Flags is a copy, so the quaternion bit does not leak into FlagSets and
                        // on to the next shape.
                        Flags |= Each.Quaternion ? FitQuaternion : 0u;
                        SCOPED_TRACE(::testing::Message() << "seed " << Seed << " dimension " << Each.Dimension
                                                          << (Noisy != 0 ? " noisy" : " smooth") << " degree "
                                                          << Degree << " flags " << Flags);
                        const Fit Curve =
                            FitSamples(Samples, Each.Dimension, Degree, Flags, Each.MaxError, dT, 0.5f, 0.2f);
                        ASSERT_GE(Curve.Knots.size(), 2u);
                        EXPECT_EQ(Curve.Knots.front(), 0.0f);
                        EXPECT_EQ(Curve.Knots.back(), float(Count - 1) * dT);
                        for (size_t Index = 1; Index < Curve.Knots.size(); ++Index)
                        {
                            // Equal neighbours are valid, as jumps and creases repeat knots; only
                            // a step backwards is wrong.
                            ASSERT_LE(Curve.Knots[Index - 1], Curve.Knots[Index]);
                        }
                        const double Tolerance = double(Each.MaxError) * Each.MaxError;
                        for (int32_t Sample = 0; Sample < Count; ++Sample)
                        {
                            // The product is rounded to float before widening, as in the expected
                            // last knot, so the last sample falls exactly on it.
                            const double Time = double(float(Sample) * dT);
                            const double Error = ReferenceError(Curve, Each.Quaternion,
                                                                &Samples[size_t(Sample) * Each.Dimension], Time);
                            ASSERT_TRUE(std::isfinite(Error));
                            // The small allowance covers the rounding between the solver's
                            // arithmetic and this evaluation. For a tolerance of 0.01 the limit is
                            // about 1.011e-4.
                            if (Error <= Tolerance * 1.001 + 1e-6)
                            {
                                continue;
                            }
                            // Refinement walks the samples from 1: sample 0 is met only when it
                            // is pinned.
                            if (Sample == 0)
                            {
                                EXPECT_EQ(Flags & FitPinEnds, 0u) << "error " << Error;
                                continue;
                            }
                            // The interval that holds the sample: the first knot at or after it.
                            size_t Right = 0;
                            // Stops at the last knot at the latest, so Right stays a valid index.
                            while (Right + 1 < Curve.Knots.size() && Curve.Knots[Right] < float(Sample) * dT)
                            {
                                ++Right;
                            }
                            ASSERT_GE(Right, 1u) << "sample " << Sample;
                            // Dividing by dT turns the width from time into samples, the unit of
                            // the splitting rule.
                            const double Width = (Curve.Knots[Right] - Curve.Knots[Right - 1]) / dT;
                            const bool RepeatedLeft = Right >= 2 && Curve.Knots[Right - 2] == Curve.Knots[Right - 1];
                            // The first interval, or one that begins at a repeated knot, must be 6
                            // samples wide to be split, any other 3. A miss in an interval 5 wide
                            // is therefore accepted after a repeated knot but fails between single
                            // knots.
                            const double Narrowest = Right == 1 || RepeatedLeft ? 6.0 : 3.0;
                            // The margin allows for rounded knot times: a width of 3 that comes
                            // out as 2.99997 still counts as wide enough to split, so the miss is
                            // reported.
                            EXPECT_LT(Width, Narrowest - 1e-4)
                                << "sample " << Sample << " error " << Error << " tolerance " << Tolerance;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
