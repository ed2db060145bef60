/*
 * Checks the curve evaluator against hand-worked values and against a reference calculation. The
 * tests build small arrays of ascending knots and packed controls, pass them to
 * EvaluateCurveValues, and look at both the returned flag and the value written. The first tests
 * fix the arithmetic and the refused combinations, the middle ones cover repeated knots and times
 * outside the range, and a randomised run compares results with ReferenceValue. The knot search
 * and the record form of the call are tested on their own.
 */
#include "rt/zarvel_curve.h"

#include "rt/curve_reference.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

TEST(Curve, LinearCurveInterpolatesBetweenItsKnots)
{
    const float Knots[] = {0.0f, 2.0f};
    const float Controls[] = {0.0f, 4.0f};
    float Value = -1.0f;
    // After the dimension and the normalise flag come the degree and the number of knots. Time 0.5
    // is a quarter of the way from knot 0 to knot 2, so the value is 0.25 * 4 = 1.
    ASSERT_TRUE(EvaluateCurveValues(1, false, 1, 2, Knots, Controls, 0.5f, &Value));
    EXPECT_FLOAT_EQ(Value, 1.0f);
}

TEST(Curve, NormalisedQuaternionHalfwayIsRescaledTowardsUnitLength)
{
    // Halfway the blend is (0, 0, 0.5, 0.5) with |q|^2 = 0.5, rescaled by (3 - 0.5) / 2.
    const float Knots[] = {0.0f, 1.0f};
    const float Controls[] = {0, 0, 0, 1, 0, 0, 1, 0};
    float Value[4] = {};
    ASSERT_TRUE(EvaluateCurveValues(4, true, 1, 2, Knots, Controls, 0.5f, Value));
    EXPECT_FLOAT_EQ(Value[0], 0.0f);
    EXPECT_FLOAT_EQ(Value[1], 0.0f);
    EXPECT_FLOAT_EQ(Value[2], 0.625f);
    EXPECT_FLOAT_EQ(Value[3], 0.625f);
}

TEST(Curve, QuaternionControlsAreMadeSignConsistentBeforeBlending)
{
    // (0, 0, 0, -1) is the same rotation as (0, 0, 0, 1): blended without the sign correction
    // the halfway value would be zero.
    const float Knots[] = {0.0f, 1.0f};
    const float Controls[] = {0, 0, 0, 1, 0, 0, 0, -1};
    float Value[4] = {};
    ASSERT_TRUE(EvaluateCurveValues(4, false, 1, 2, Knots, Controls, 0.5f, Value));
    EXPECT_FLOAT_EQ(Value[3], 1.0f);
    // Other dimensions are blended as they are.
    const float Vectors[] = {0, 0, 1, 0, 0, -1};
    // 0.5 * 1 + 0.5 * -1 = 0; a sign flip applied here as well would give 1.
    float Vector[3] = {};
    ASSERT_TRUE(EvaluateCurveValues(3, false, 1, 2, Knots, Vectors, 0.5f, Vector));
    EXPECT_FLOAT_EQ(Vector[2], 0.0f);
}

TEST(Curve, CombinationsWithoutAnEvaluatorAreLoggedAndWriteNothing)
{
    struct Case
    {
        int32_t Dimension;
        bool Normalize;
        int32_t Degree;
        const char* Message;
    };
    // The first four rows are within both limits but have no evaluator; the last four break a
    // limit. The first kind of message puts the degree before the dimension, the reverse of the
    // argument order: {0, false, 1} gives (1/0).
    const Case Cases[] = {
        {2, false, 2, "Unrecognized degree/dimension combination (2/2)"},
        {0, false, 1, "Unrecognized degree/dimension combination (1/0)"},
        {3, true, 2, "Unrecognized degree/dimension combination (2/3)"},
        {9, true, 1, "Unrecognized degree/dimension combination (1/9)"},
        {3, false, 4, "Degree 4 is out of range [0, 4)"},
        {3, false, -1, "Degree -1 is out of range [0, 4)"},
        {10, false, 1, "Dimension 10 is out of range [0, 10)"},
        {-2, false, 0, "Dimension -2 is out of range [0, 10)"},
    };
    const float Knots[] = {0.0f, 1.0f};
    const float Controls[20] = {};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Message);
        // Made anew for each case, so the single message expected below belongs to this call
        // alone.
        zvntest::LogCapture Capture;
        // All ten floats are marked before the call and compared after it, so a partial write
        // before the refusal would show.
        float Value[10];
        for (float& Component : Value)
        {
            Component = 7.0f;
        }
        EXPECT_FALSE(EvaluateCurveValues(Each.Dimension, Each.Normalize, Each.Degree, 2, Knots, Controls, 0.5f, Value));
        for (float Component : Value)
        {
            EXPECT_EQ(Component, 7.0f);
        }
        ASSERT_EQ(Capture.Messages.size(), 1u);
        EXPECT_EQ(Capture.Messages[0].Type, 3);
        EXPECT_EQ(Capture.Messages[0].Origin, 21);
        const std::string& Text = Capture.Messages[0].Text;
        // With position 0, rfind tests for a prefix. The text between this prefix and the expected
        // ending is left free.
        EXPECT_EQ(Text.rfind("zarvel_curve.cpp(", 0), 0u) << Text;
        const std::string Expected = std::string("): ") + Each.Message;
        // This has to stop the test: with a shorter text the unsigned subtraction below would wrap
        // and substr would throw.
        ASSERT_GE(Text.size(), Expected.size());
        EXPECT_EQ(Text.substr(Text.size() - Expected.size()), Expected);
    }
}

TEST(Curve, EveryDocumentedCombinationHasAnEvaluator)
{
    const float Knots[] = {0.0f, 1.0f, 2.0f};
    const float Controls[27] = {};
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        for (int32_t Dimension : {1, 3, 4, 9})
        {
            zvntest::LogCapture Capture;
            float Value[9];
            EXPECT_TRUE(EvaluateCurveValues(Dimension, false, Degree, 3, Knots, Controls, 0.5f, Value));
            // Normalising is accepted at degree 0 for each dimension tried, and for dimension 4 at
            // each degree: 0/3 and 2/4 succeed, while 2/3 returns false.
            EXPECT_EQ(EvaluateCurveValues(Dimension, true, Degree, 3, Knots, Controls, 0.5f, Value),
                      Degree == 0 || Dimension == 4)
                << Degree << "/" << Dimension;
        }
    }
}

TEST(Curve, FindKnotGivesTheFirstOfRepeatedKnots)
{
    const float Knots[] = {0.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f};
    struct Case
    {
        float Time;
        int32_t Index;
    };
    // The index is that of the first knot not below the time, or the count if there is none: 1.0
    // stops at 1, 1.5 passes the three equal knots to reach 4, and 3.0 gives 6.
    const Case Cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 1}, {1.0f, 1}, {1.5f, 4}, {2.0f, 4}, {3.0f, 6}};
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(FindKnot(6, Knots, Each.Time), Each.Index) << Each.Time;
    }
    EXPECT_EQ(FindKnot(1, Knots, 5.0f), 1);
    // An empty array gives 1 rather than its count, and the null pointer must not be read.
    EXPECT_EQ(FindKnot(0, nullptr, 0.0f), 1);
}

TEST(Curve, RepeatedKnotsGiveAJumpAndNoNaN)
{
    // Four knots at 1 make a cubic discontinuous there. At t = 1 the window's knots are
    // 0 0 0 1 1 1, every ratio is 1, and only the control of the first knot 1 (control 1)
    // counts; just after 1 the window is 1 1 1 1 2 2 and control 2 takes over.
    const float Knots[] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f};
    const float Controls[] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};
    float Value = 0.0f;
    ASSERT_TRUE(EvaluateCurveValues(1, false, 3, 6, Knots, Controls, 1.0f, &Value));
    EXPECT_FLOAT_EQ(Value, 11.0f);
    ASSERT_TRUE(EvaluateCurveValues(1, false, 3, 6, Knots, Controls, 1.0f + 1e-6f, &Value));
    EXPECT_NEAR(Value, 12.0f, 1e-4f);
    // Sampled on and between the repeated knots, where a ratio over a span of zero length would be
    // 0 / 0 if it were simply divided out.
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        for (float Time : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f})
        {
            ASSERT_TRUE(EvaluateCurveValues(1, false, Degree, 6, Knots, Controls, Time, &Value));
            EXPECT_TRUE(std::isfinite(Value)) << Degree << " " << Time;
        }
    }
}

TEST(Curve, OneKnotIsConstantAndNoKnotsHaveNoValue)
{
    const float Knots[] = {3.0f};
    const float Controls[] = {1.0f, 2.0f, 3.0f};
    float Value[3] = {9.0f, 9.0f, 9.0f};
    // Without knots the call fails and leaves the output alone, even though the arrays hold data.
    EXPECT_FALSE(EvaluateCurveValues(3, false, 2, 0, Knots, Controls, 0.0f, Value));
    EXPECT_EQ(Value[0], 9.0f);
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        ASSERT_TRUE(EvaluateCurveValues(3, false, Degree, 1, Knots, Controls, 100.0f, Value));
        EXPECT_EQ(Value[0], 1.0f);
        EXPECT_EQ(Value[2], 3.0f);
    }
}

TEST(Curve, TimesOutsideTheKnotsGiveTheEndValues)
{
    const float Knots[] = {1.0f, 2.0f, 4.0f, 5.0f};
    const float Controls[] = {1.0f, 3.0f, -2.0f, 6.0f};
    const float NotANumber = std::numeric_limits<float>::quiet_NaN();
    for (int32_t Degree = 0; Degree <= 3; ++Degree)
    {
        float Value = 0.0f;
        float End = 0.0f;
        // The end values come from the evaluator itself at the first and last knot, so the
        // comparisons below can be exact.
        ASSERT_TRUE(EvaluateCurveValues(1, false, Degree, 4, Knots, Controls, 1.0f, &End));
        // NaN compares false with every knot, yet it must give the start value and not spread into
        // the result.
        for (float Time : {0.0f, -1e30f, NotANumber})
        {
            ASSERT_TRUE(EvaluateCurveValues(1, false, Degree, 4, Knots, Controls, Time, &Value));
            EXPECT_EQ(Value, End) << Degree << " " << Time;
        }
        ASSERT_TRUE(EvaluateCurveValues(1, false, Degree, 4, Knots, Controls, 5.0f, &End));
        ASSERT_TRUE(EvaluateCurveValues(1, false, Degree, 4, Knots, Controls, 1e30f, &Value));
        EXPECT_EQ(Value, End) << Degree;
    }
}

TEST(Curve, ClosedFormsAgreeWithTheGeneralRecursion)
{
    std::mt19937 Random(1717);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    for (int32_t Round = 0; Round < 200; ++Round)
    {
        // Sixteen rounds cover each pair of degree and dimension. Round 9, for instance, has
        // degree 1 and dimension 4, and is normalised because 9 divides by 3.
        const int32_t Degree = Round % 4;
        const int32_t Dimension = std::vector<int32_t>{1, 3, 4, 9}[(Round / 4) % 4];
        const bool Normalize = Dimension == 4 && Round % 3 == 0;
        const int32_t Count = 1 + static_cast<int32_t>(Random() % 9);
        std::vector<float> Knots(Count);
        float Time = 0.0f;
        // Time never decreases, which keeps the knots ascending. A knot that is not a repeat lies
        // at least 0.25 after the one before.
        for (float& Knot : Knots)
        {
            // About one knot in four repeats the one before it.
            Time += Unit(Random) < 0.25f ? 0.0f : 0.25f + Unit(Random);
            Knot = Time;
        }
        std::vector<float> Controls(size_t(Count) * Dimension);
        for (float& Control : Controls)
        {
            Control = 2.0f * Unit(Random) - 1.0f;
        }
        for (int32_t Step = 0; Step <= 40; ++Step)
        {
            // Forty equal steps with both ends included; with a single knot the span is zero and
            // all 41 samples fall on it.
            const float At = Knots.front() + (Knots.back() - Knots.front()) * float(Step) / 40.0f;
            std::vector<float> Value(Dimension);
            ASSERT_TRUE(EvaluateCurveValues(Dimension, Normalize, Degree, Count, Knots.data(), Controls.data(), At,
                                            Value.data()));
            const std::vector<double> Expected =
                curvetest::ReferenceValue(Dimension, Normalize, Degree, Knots, Controls, At);
            for (int32_t Component = 0; Component < Dimension; ++Component)
            {
                ASSERT_NEAR(Value[Component], Expected[Component], 2e-5)
                    << "round " << Round << " degree " << Degree << " time " << At;
            }
        }
    }
}

TEST(Curve, CurveRecordNeedsAControlPerKnot)
{
    float Knots[] = {0.0f, 1.0f};
    float Controls[] = {0.0f, 0.0f, 0.0f, 3.0f, 3.0f, 3.0f};
    // Degree 1, two knots and six controls. Controls are counted in floats, so two knots of
    // dimension 3 need 2 * 3 = 6, and five are refused below.
    curve Record = {1, {2, Knots}, {6, Controls}};
    float Value[3] = {};
    ASSERT_TRUE(EvaluateCurve(3, false, Record, 0.5f, Value));
    EXPECT_FLOAT_EQ(Value[1], 1.5f);
    Record.Controls.Count = 5;
    EXPECT_FALSE(EvaluateCurve(3, false, Record, 0.5f, Value));
}

} // namespace
