#include "export/zvn2zv2/legacy/zvn_legacy_tracks.h"

#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;

struct TrackReleaser
{
    void operator()(LegacyTransformTrack* Track) const
    {
        ReleaseTransformTrack(Track);
    }
};
using TrackPointer = std::unique_ptr<LegacyTransformTrack, TrackReleaser>;

// Creates a track from a copy of Payload in an allocation of exactly its size, freed again
// before the track is used: AddressSanitizer then reports a read past PayloadSize as well as a
// track that kept pointing into the file data.
TrackPointer Create(uint32_t TrackType, const Bytes& Payload)
{
    std::unique_ptr<uint8_t[]> Exact(new uint8_t[Payload.size()]);
    if (!Payload.empty())
    {
        std::memcpy(Exact.get(), Payload.data(), Payload.size());
    }
    return TrackPointer(CreateTransformTrack(TrackType, static_cast<uint32_t>(Payload.size()), Exact.get()));
}

constexpr std::array<float, 3> IdentityPosition = {0, 0, 0};
constexpr std::array<float, 4> IdentityOrientation = {0, 0, 0, 1};
constexpr std::array<float, 9> IdentityScaleShear = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The outputs as the caller fills them before sampling: the identity transform's parts.
struct Pose
{
    std::array<float, 3> Position = IdentityPosition;
    std::array<float, 4> Orientation = IdentityOrientation;
    std::array<float, 9> ScaleShear = IdentityScaleShear;
    bool Wrote = false;
};

Pose SampleAt(const LegacyTransformTrack& Track, double Time)
{
    Pose Result;
    Result.Wrote = Track.Sample(Time, Result.Position.data(), Result.Orientation.data(), Result.ScaleShear.data());
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Raw keys

struct RawKey
{
    float Time = 0;
    std::array<float, 3> Position{};
    std::array<float, 4> Orientation{};
    std::array<float, 9> ScaleShear{};
};

// A key whose every value is distinct and derived from Seed, so a wrong key shows.
RawKey MakeKey(float Time, float Seed)
{
    RawKey Key;
    Key.Time = Time;
    float Value = Seed;
    for (float& Component : Key.Position)
    {
        Component = Value += 0.5f;
    }
    for (float& Component : Key.Orientation)
    {
        Component = Value += 0.5f;
    }
    for (float& Component : Key.ScaleShear)
    {
        Component = Value += 0.5f;
    }
    return Key;
}

Bytes EncodeKeys(const std::vector<RawKey>& Keys)
{
    Bytes Out;
    for (const RawKey& Key : Keys)
    {
        PutReal32(Out, Key.Time);
        for (float Component : Key.Position)
        {
            PutReal32(Out, Component);
        }
        for (float Component : Key.Orientation)
        {
            PutReal32(Out, Component);
        }
        for (float Component : Key.ScaleShear)
        {
            PutReal32(Out, Component);
        }
    }
    return Out;
}

void ExpectKey(const Pose& Sampled, const RawKey& Key)
{
    EXPECT_TRUE(Sampled.Wrote);
    EXPECT_EQ(Sampled.Position, Key.Position);
    EXPECT_EQ(Sampled.Orientation, Key.Orientation);
    EXPECT_EQ(Sampled.ScaleShear, Key.ScaleShear);
}

void ExpectUntouched(const Pose& Sampled)
{
    EXPECT_FALSE(Sampled.Wrote);
    EXPECT_EQ(Sampled.Position, IdentityPosition);
    EXPECT_EQ(Sampled.Orientation, IdentityOrientation);
    EXPECT_EQ(Sampled.ScaleShear, IdentityScaleShear);
}

TEST(LegacyTrackCreate, OnlyTypesZeroAndOneGiveObjects)
{
    for (uint32_t Type : {2u, 3u, 0x100u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(Type);
        EXPECT_EQ(Create(Type, EncodeKeys({MakeKey(0, 0)})), nullptr);
    }
    ReleaseTransformTrack(nullptr);

    // Empty payloads, also with no pointer at all, still give (empty) objects of both types.
    for (uint32_t Type : {0u, 1u})
    {
        SCOPED_TRACE(Type);
        TrackPointer Track(CreateTransformTrack(Type, 0, nullptr));
        ASSERT_NE(Track, nullptr);
        EXPECT_EQ(Track->GetDuration(), 0.0f);
        ExpectUntouched(SampleAt(*Track, 0.0));
    }
}

TEST(LegacyTrackRaw, SamplesTheFirstKeyNotEarlierThanTheTime)
{
    const std::vector<RawKey> Keys = {MakeKey(0.5f, 0), MakeKey(1.0f, 100), MakeKey(2.0f, 200)};
    TrackPointer Track = Create(0, EncodeKeys(Keys));
    ASSERT_NE(Track, nullptr);
    EXPECT_EQ(Track->GetDuration(), 2.0f);

    struct Case
    {
        double Time;
        size_t Key;
    };
    const Case Cases[] = {
        {-10.0, 0},    // before the first key: the first key
        {0.5, 0},      // exactly at a key: that key
        {0.5000001, 1}, // just after a key: the next one, no interpolation
        {0.75, 1},     // between two keys: the later key
        {1.0, 1},
        {1.5, 2},
        {2.0, 2},
        {2.0000001, 2}, // after the last key: the last key
        {1e30, 2},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Time);
        ExpectKey(SampleAt(*Track, Each.Time), Keys[Each.Key]);
    }
}

TEST(LegacyTrackRaw, KeysOutOfOrderStillGiveTheFirstKeyNotEarlier)
{
    // Keys are expected in order but not checked; the rule stays "the first key in the payload
    // whose Time is not less than the time", which a binary search would get wrong here.
    const std::vector<RawKey> Keys = {MakeKey(2.0f, 0), MakeKey(1.0f, 100), MakeKey(3.0f, 200)};
    TrackPointer Track = Create(0, EncodeKeys(Keys));
    ASSERT_NE(Track, nullptr);
    ExpectKey(SampleAt(*Track, 1.5), Keys[0]);
    ExpectKey(SampleAt(*Track, 0.5), Keys[0]);
    ExpectKey(SampleAt(*Track, 2.5), Keys[2]);
    EXPECT_EQ(Track->GetDuration(), 3.0f);
}

TEST(LegacyTrackRaw, PartialKeysAreIgnored)
{
    // 67 bytes: not one whole key.
    const Bytes OneKey = EncodeKeys({MakeKey(4.0f, 0)});
    TrackPointer Short = Create(0, Bytes(OneKey.begin(), OneKey.end() - 1));
    ASSERT_NE(Short, nullptr);
    EXPECT_EQ(Short->GetDuration(), 0.0f);
    ExpectUntouched(SampleAt(*Short, 0.0));
    ExpectUntouched(SampleAt(*Short, 4.0));

    // Two whole keys and 67 bytes of a third: two keys, the last being the second.
    const std::vector<RawKey> Keys = {MakeKey(1.0f, 0), MakeKey(2.0f, 100), MakeKey(9.0f, 200)};
    const Bytes Three = EncodeKeys(Keys);
    TrackPointer Track = Create(0, Bytes(Three.begin(), Three.end() - 1));
    ASSERT_NE(Track, nullptr);
    EXPECT_EQ(Track->GetDuration(), 2.0f);
    ExpectKey(SampleAt(*Track, 5.0), Keys[1]);
}

// ---------------------------------------------------------------------------------------------
// Spline payloads

struct SplineLayout
{
    uint32_t Degrees[3] = {0, 0, 0};               // position, orientation, scale-shear
    std::vector<float> Knots[3];                   // knot vectors 0, 1, 2
    uint32_t KnotVectors[3] = {0, 0, 0};           // the vector each curve uses
    std::vector<float> Points[3];                  // each curve's control points, flattened
    std::optional<uint32_t> KnotCounts[3];         // overrides the written counts
};

Bytes EncodeSpline(const SplineLayout& Layout)
{
    Bytes Out;
    for (uint32_t Degree : Layout.Degrees)
    {
        PutUInt32(Out, Degree);
    }
    for (int Vector = 0; Vector < 3; ++Vector)
    {
        PutUInt32(Out, Layout.KnotCounts[Vector].value_or(static_cast<uint32_t>(Layout.Knots[Vector].size())));
    }
    for (uint32_t Vector : Layout.KnotVectors)
    {
        PutUInt32(Out, Vector);
    }
    PutUInt32(Out, 0xDEADBEEF); // not used
    for (const std::vector<float>& Knots : Layout.Knots)
    {
        for (float Knot : Knots)
        {
            PutReal32(Out, Knot);
        }
    }
    for (const std::vector<float>& Points : Layout.Points)
    {
        for (float Value : Points)
        {
            PutReal32(Out, Value);
        }
    }
    return Out;
}

TEST(LegacyTrackSpline, OnlyAnOrientationCurveLeavesTheOtherPartsAlone)
{
    SplineLayout Layout;
    Layout.Knots[0] = {0.0f, 1.0f};
    // Position and scale-shear use the empty vector 1, so they are absent.
    Layout.KnotVectors[0] = Layout.KnotVectors[2] = 1;
    Layout.Degrees[1] = 0;
    Layout.Points[1] = {0, 0, 0, 0.5f, 0, 0.5f, 0, 0};
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);
    EXPECT_EQ(Track->GetDuration(), 1.0f);

    const Pose Sampled = SampleAt(*Track, 0.5);
    EXPECT_TRUE(Sampled.Wrote);
    EXPECT_EQ(Sampled.Position, IdentityPosition);
    EXPECT_EQ(Sampled.ScaleShear, IdentityScaleShear);
    // Degree 0 takes the second point (0, 0.5, 0, 0); the Newton step scales it by
    // (3 − 0.25) ÷ 2 = 1.375, so y = 0.6875 exactly.
    EXPECT_EQ(Sampled.Orientation, (std::array<float, 4>{0, 0.6875f, 0, 0}));
}

TEST(LegacyTrackSpline, DegreeOneInterpolatesAndExtrapolatesLinearly)
{
    SplineLayout Layout;
    Layout.Knots[0] = {0.0f, 1.0f};
    Layout.KnotVectors[1] = Layout.KnotVectors[2] = 1; // position only
    Layout.Degrees[0] = 1;
    Layout.Points[0] = {1, 2, 3, 5, -2, 7}; // A, B
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);

    struct Case
    {
        double Time;
        std::array<float, 3> Position;
    };
    const Case Cases[] = {
        {0.5, {3, 0, 5}},      // (A + B) ÷ 2
        {0.25, {2, 1, 4}},     // 3/4 A + 1/4 B
        {0.0, {1, 2, 3}},      // A
        {1.0, {5, -2, 7}},     // B
        {2.0, {9, -6, 11}},    // past the end the last span extrapolates: 2B − A
        {-1.0, {1, 2, 3}},     // before the start the span is between two copies of A
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Time);
        const Pose Sampled = SampleAt(*Track, Each.Time);
        EXPECT_TRUE(Sampled.Wrote);
        EXPECT_EQ(Sampled.Position, Each.Position);
        EXPECT_EQ(Sampled.Orientation, IdentityOrientation);
        EXPECT_EQ(Sampled.ScaleShear, IdentityScaleShear);
    }
}

TEST(LegacyTrackSpline, DegreeZeroTakesThePointOfTheFirstKnotNotEarlier)
{
    SplineLayout Layout;
    Layout.Knots[2] = {0.0f, 1.0f, 2.0f};
    Layout.KnotVectors[0] = Layout.KnotVectors[1] = 0; // empty vector 0: absent
    Layout.KnotVectors[2] = 2;
    Layout.Degrees[2] = 0;
    for (float Point : {10.0f, 20.0f, 30.0f})
    {
        for (int Component = 0; Component < 9; ++Component)
        {
            Layout.Points[2].push_back(Point + static_cast<float>(Component));
        }
    }
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);
    // Knot vector 0 is empty: no duration, even though vector 2 has knots.
    EXPECT_EQ(Track->GetDuration(), 0.0f);

    struct Case
    {
        double Time;
        float Point;
    };
    const Case Cases[] = {{-1.0, 10}, {0.0, 10}, {0.5, 20}, {1.0, 20}, {1.5, 30}, {2.0, 30}, {7.0, 30}};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Time);
        const Pose Sampled = SampleAt(*Track, Each.Time);
        EXPECT_TRUE(Sampled.Wrote);
        EXPECT_EQ(Sampled.Position, IdentityPosition);
        EXPECT_EQ(Sampled.Orientation, IdentityOrientation);
        for (int Component = 0; Component < 9; ++Component)
        {
            EXPECT_EQ(Sampled.ScaleShear[Component], Each.Point + static_cast<float>(Component));
        }
    }
}

TEST(LegacyTrackSpline, DurationIsTheLastRealKnotOfVectorZero)
{
    SplineLayout Layout;
    Layout.Knots[0] = {0.5f, 1.25f, 2.5f};
    Layout.Knots[1] = {0.0f, 9.0f};
    // No curve uses vector 0; it still gives the duration.
    Layout.KnotVectors[0] = Layout.KnotVectors[1] = Layout.KnotVectors[2] = 1;
    Layout.Points[0] = std::vector<float>(2 * 3, 1.0f);
    Layout.Points[1] = std::vector<float>(2 * 4, 0.5f);
    Layout.Points[2] = std::vector<float>(2 * 9, 1.0f);
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);
    EXPECT_EQ(Track->GetDuration(), 2.5f);

    Layout.Knots[0].clear();
    TrackPointer Empty = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty->GetDuration(), 0.0f);
    EXPECT_TRUE(SampleAt(*Empty, 1.0).Wrote);
}

TEST(LegacyTrackSpline, DegreeAboveThreeWritesNothingForThatCurve)
{
    SplineLayout Layout;
    Layout.Knots[0] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    Layout.Degrees[0] = 4;
    Layout.Degrees[1] = 0;
    Layout.Degrees[2] = 0xFFFFFFFF;
    Layout.Points[0] = std::vector<float>(5 * 3, 7.0f);
    Layout.Points[1] = std::vector<float>(5 * 4, 0.0f);
    Layout.Points[2] = std::vector<float>(5 * 9, 7.0f);
    for (size_t Point = 0; Point < 5; ++Point)
    {
        Layout.Points[1][Point * 4 + 3] = 1.0f; // identity would not show: use w = 1, x = 0.5
        Layout.Points[1][Point * 4 + 0] = 0.5f;
    }
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);
    const Pose Sampled = SampleAt(*Track, 2.0);
    EXPECT_TRUE(Sampled.Wrote);
    EXPECT_EQ(Sampled.Position, IdentityPosition);
    EXPECT_EQ(Sampled.ScaleShear, IdentityScaleShear);
    // |q|² = 1.25, Newton factor 0.875.
    EXPECT_EQ(Sampled.Orientation, (std::array<float, 4>{0.4375f, 0, 0, 0.875f}));

    Layout.Degrees[1] = 4;
    TrackPointer None = Create(1, EncodeSpline(Layout));
    ASSERT_NE(None, nullptr);
    ExpectUntouched(SampleAt(*None, 2.0));
}

TEST(LegacyTrackSpline, DegreesTwoAndThreeRoundEachQuotientToSingle)
{
    // Knots 0, 3, 7, 10 and time 1: the span is from knot 0 to knot 3, and with all points but
    // the second zero, the curve's value is that point's weight alone. In the recursion it is
    // the product of (1 − 0) ÷ (3 − 0), (1 − 0) ÷ (7 − 0) and, at degree 3, (1 − 0) ÷ (10 − 0),
    // each quotient rounded to f32 and the products taken in double; the copies of the first
    // point weigh zero.
    SplineLayout Layout;
    Layout.Knots[0] = {0.0f, 3.0f, 7.0f, 10.0f};
    Layout.KnotVectors[1] = 1; // no orientation
    Layout.Degrees[0] = 2;
    Layout.Degrees[2] = 3;
    Layout.Points[0] = {0, 0, 0, 1, 1, 1, 5, 5, 5, 5, 5, 5};
    Layout.Points[2] = std::vector<float>(4 * 9, 5.0f);
    std::fill(Layout.Points[2].begin(), Layout.Points[2].begin() + 9, 0.0f);
    std::fill(Layout.Points[2].begin() + 9, Layout.Points[2].begin() + 18, 1.0f);
    TrackPointer Track = Create(1, EncodeSpline(Layout));
    ASSERT_NE(Track, nullptr);

    const double Third = static_cast<float>(1.0 / 3.0);
    const double Seventh = static_cast<float>(1.0 / 7.0);
    const double Tenth = static_cast<float>(1.0 / 10.0);
    const float Quadratic = static_cast<float>(Seventh * Third);
    const float Cubic = static_cast<float>(Tenth * (Seventh * Third));
    // The inputs are chosen so that the rounding shows in the f32 result.
    ASSERT_NE(Quadratic, static_cast<float>(1.0 / 21.0));
    ASSERT_NE(Cubic, static_cast<float>(1.0 / 210.0));

    const Pose Sampled = SampleAt(*Track, 1.0);
    EXPECT_TRUE(Sampled.Wrote);
    EXPECT_EQ(Sampled.Position, (std::array<float, 3>{Quadratic, Quadratic, Quadratic}));
    for (float Value : Sampled.ScaleShear)
    {
        EXPECT_EQ(Value, Cubic);
    }
}

// ---------------------------------------------------------------------------------------------
// Comparison with an independent evaluation

// A curve extended the way a spline track stores it once built, in double: three leading
// knots 1.0 apart below the first, two trailing copies of the last; three leading copies of
// the first point, two of the last, so control point j and knot j correspond.
struct ReferenceCurve
{
    int Degree = 0;
    std::vector<double> Knots;
    std::vector<std::vector<double>> Points;
};

ReferenceCurve ExtendCurve(int Degree, const std::vector<float>& Knots, const std::vector<float>& Flat, size_t Width)
{
    ReferenceCurve Curve;
    Curve.Degree = Degree;
    const double First = Knots.front();
    Curve.Knots = {First - 3.0, First - 2.0, First - 1.0};
    Curve.Knots.insert(Curve.Knots.end(), Knots.begin(), Knots.end());
    Curve.Knots.push_back(Knots.back());
    Curve.Knots.push_back(Knots.back());
    std::vector<std::vector<double>> Real;
    for (size_t Point = 0; Point < Knots.size(); ++Point)
    {
        Real.emplace_back(Flat.begin() + static_cast<std::ptrdiff_t>(Point * Width),
                          Flat.begin() + static_cast<std::ptrdiff_t>((Point + 1) * Width));
    }
    Curve.Points = {Real.front(), Real.front(), Real.front()};
    Curve.Points.insert(Curve.Points.end(), Real.begin(), Real.end());
    Curve.Points.push_back(Real.back());
    Curve.Points.push_back(Real.back());
    return Curve;
}

// The B-spline basis function N(J, P) by the textbook Cox–de Boor recursion in double, as the
// polynomial it is on the span from knot Span to knot Span + 1 (N(j, 0) is 1 for j = Span and 0
// otherwise), so a time outside that span extrapolates the span's piece. N(J, P) is not zero on
// that span only when J ≤ Span ≤ J + P; a term whose lower-degree factor vanishes is skipped
// (the 0/0 = 0 convention), which also keeps J = −1 (possible for the first span) from
// reading a knot.
double Basis(const std::vector<double>& Knots, int J, int P, int Span, double Time)
{
    if (Span < J || Span > J + P)
    {
        return 0.0;
    }
    if (P == 0)
    {
        return 1.0;
    }
    auto Knot = [&Knots](int Index) { return Knots.at(static_cast<size_t>(Index)); };
    double Result = 0.0;
    const double Left = Basis(Knots, J, P - 1, Span, Time);
    if (Left != 0.0)
    {
        Result += (Time - Knot(J)) / (Knot(J + P) - Knot(J)) * Left;
    }
    const double Right = Basis(Knots, J + 1, P - 1, Span, Time);
    if (Right != 0.0)
    {
        Result += (Knot(J + P + 1) - Time) / (Knot(J + P + 1) - Knot(J + 1)) * Right;
    }
    return Result;
}

struct ReferenceValue
{
    std::vector<double> Value;
    double WeightSum = 0.0; // Σ |weight|: 1 inside the knots, larger when extrapolating
};

ReferenceValue EvaluateReference(const ReferenceCurve& Curve, double Time)
{
    // The span ends at the first real knot not less than Time, or at the last real knot.
    const int Count = static_cast<int>(Curve.Knots.size());
    int I = 3;
    while (I < Count - 3 && Curve.Knots[static_cast<size_t>(I)] < Time)
    {
        ++I;
    }
    // On the span from knot I − 1 to knot I the basis functions N(I − 1 − d .. I − 1, d) are
    // the ones not zero; they weigh control points I − d .. I in that order.
    ReferenceValue Result;
    Result.Value.assign(Curve.Points.front().size(), 0.0);
    for (int Point = I - Curve.Degree; Point <= I; ++Point)
    {
        const double Weight = Basis(Curve.Knots, Point - 1, Curve.Degree, I - 1, Time);
        Result.WeightSum += std::abs(Weight);
        for (size_t Component = 0; Component < Result.Value.size(); ++Component)
        {
            Result.Value[Component] += Weight * Curve.Points[static_cast<size_t>(Point)][Component];
        }
    }
    return Result;
}

std::vector<double> NewtonNormalised(std::vector<double> Quaternion)
{
    double SquaredLength = 0.0;
    for (double Component : Quaternion)
    {
        SquaredLength += Component * Component;
    }
    for (double& Component : Quaternion)
    {
        Component *= (3.0 - SquaredLength) / 2.0;
    }
    return Quaternion;
}

// Smooth but irregular values, so that neighbouring control points differ.
std::vector<float> MakePoints(size_t Count, size_t Width, double Amplitude, double Phase)
{
    std::vector<float> Points;
    for (size_t Point = 0; Point < Count; ++Point)
    {
        for (size_t Component = 0; Component < Width; ++Component)
        {
            const double Angle = 1.7 * static_cast<double>(Point) + 0.9 * static_cast<double>(Component) + Phase;
            Points.push_back(static_cast<float>(Amplitude * std::sin(Angle)));
        }
    }
    return Points;
}

struct CurveSetup
{
    uint32_t Degree;
    uint32_t KnotVector;
};

struct SplineSetup
{
    const char* Name;
    std::vector<float> Knots[3];
    CurveSetup Curves[3]; // position, orientation, scale-shear
};

TEST(LegacyTrackSpline, MatchesAnIndependentCoxDeBoorEvaluation)
{
    const SplineSetup Setups[] = {
        {"NonUniformCubicAndQuadratic",
         {{0.0f, 0.4f, 0.5f, 1.3f, 2.0f, 2.25f, 3.0f},
          {0.25f, 1.0f, 1.125f, 2.5f, 2.75f},
          {0.0f, 0.75f, 1.0f, 1.1f, 3.0f, 3.5f}},
         {{3, 1}, {3, 0}, {2, 2}}},
        // Shared vectors, a doubled knot (legitimate multiplicity) and a first knot below 0.
        {"SharedVectorsAndDoubleKnot",
         {{-0.5f, 0.0f, 0.2f, 0.2f, 1.7f, 2.0f, 4.0f, 4.5f}, {0.0f, 3.0f}, {1.0f, 1.5f, 2.5f, 2.625f, 2.75f}},
         {{2, 0}, {2, 2}, {3, 0}}},
        {"FewKnots", {{0.0f, 1.0f, 3.0f}, {2.0f}, {0.0f, 0.5f}}, {{3, 0}, {3, 1}, {2, 2}}},
    };
    constexpr size_t Widths[3] = {3, 4, 9};

    for (const SplineSetup& Setup : Setups)
    {
        SCOPED_TRACE(Setup.Name);
        SplineLayout Layout;
        ReferenceCurve Reference[3];
        for (int Vector = 0; Vector < 3; ++Vector)
        {
            Layout.Knots[Vector] = Setup.Knots[Vector];
        }
        for (int Curve = 0; Curve < 3; ++Curve)
        {
            const CurveSetup& Each = Setup.Curves[Curve];
            const std::vector<float>& Knots = Setup.Knots[Each.KnotVector];
            Layout.Degrees[Curve] = Each.Degree;
            Layout.KnotVectors[Curve] = Each.KnotVector;
            // Orientation points are about 0.6 to 0.7 long, so the Newton step visibly changes
            // them; the other parts range over ±3.
            Layout.Points[Curve] = MakePoints(Knots.size(), Widths[Curve], Curve == 1 ? 0.45 : 3.0, Curve);
            Reference[Curve] = ExtendCurve(static_cast<int>(Each.Degree), Knots, Layout.Points[Curve], Widths[Curve]);
        }
        TrackPointer Track = Create(1, EncodeSpline(Layout));
        ASSERT_NE(Track, nullptr);
        EXPECT_EQ(Track->GetDuration(), Setup.Knots[0].back());

        double LargestNewtonChange = 0.0;
        for (int Curve = 0; Curve < 3; ++Curve)
        {
            SCOPED_TRACE(Curve);
            const std::vector<float>& Knots = Setup.Knots[Setup.Curves[Curve].KnotVector];
            // Many times through the knot range and a little beyond it, plus every knot
            // exactly. Before the first knot the curve is constant (its span lies on copies of
            // the first point), so half a second there; past the end the last piece is
            // extrapolated, so up to one more span of the same length.
            const double LastSpan = Knots.size() > 1 ? Knots.back() - Knots[Knots.size() - 2] : 0.5;
            std::vector<double> Times;
            for (double Time = Knots.front() - 0.5; Time <= Knots.back() + LastSpan; Time += 1.0 / 64.0)
            {
                Times.push_back(Time);
            }
            Times.insert(Times.end(), Knots.begin(), Knots.end());

            double ControlScale = 1.0;
            for (float Value : Layout.Points[Curve])
            {
                ControlScale = std::max(ControlScale, static_cast<double>(std::abs(Value)));
            }
            for (double Time : Times)
            {
                const Pose Sampled = SampleAt(*Track, Time);
                ASSERT_TRUE(Sampled.Wrote) << Time;
                const ReferenceValue Expected = EvaluateReference(Reference[Curve], Time);
                std::vector<double> Value = Expected.Value;
                const float* Actual = Sampled.Position.data();
                if (Curve == 1)
                {
                    Value = NewtonNormalised(Expected.Value);
                    for (size_t Component = 0; Component < 4; ++Component)
                    {
                        LargestNewtonChange =
                            std::max(LargestNewtonChange, std::abs(Value[Component] - Expected.Value[Component]));
                    }
                    Actual = Sampled.Orientation.data();
                }
                else if (Curve == 2)
                {
                    Actual = Sampled.ScaleShear.data();
                }
                // Each ratio the track rounds to f32 is off by up to 2^-24 ≈ 6e-8 relative, and
                // storing the result as f32 adds as much again. Inside the knots the weights are
                // non-negative and sum to 1, so the error stays at a few 1e-7 of the control
                // points' size. Extrapolating, the weights and the terms that make them grow
                // (Σ|weight| reaches about 16 one span past the end here) and the error grows
                // with them, to about 1e-6 of point size × Σ|weight|; the Newton step scales by
                // at most ~1.4. So 1e-5 of that leaves a margin of about 8, while a wrong span,
                // knot or control point, or a missing Newton step, is off by 1e-2 or more.
                const double Tolerance = 1e-5 * ControlScale * std::max(1.0, Expected.WeightSum);
                for (size_t Component = 0; Component < Value.size(); ++Component)
                {
                    EXPECT_NEAR(Actual[Component], Value[Component], Tolerance)
                        << "time " << Time << " component " << Component;
                }
            }
        }
        // The Newton step must matter for the orientation check to mean anything.
        EXPECT_GT(LargestNewtonChange, 1e-2);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged spline payloads

// A track with all three curves on knot vector 0 = {0, 1}: position of degree 1 from (1, 2, 3)
// to (3, 4, 5), orientation and scale-shear of degree 0.
SplineLayout WellFormedSpline()
{
    SplineLayout Layout;
    Layout.Knots[0] = {0.0f, 1.0f};
    Layout.Degrees[0] = 1;
    Layout.Points[0] = {1, 2, 3, 3, 4, 5};
    Layout.Points[1] = {0, 0.6f, 0, 0.8f, 0, 0.6f, 0, 0.8f};
    Layout.Points[2] = {2, 0, 0, 0, 3, 0, 0, 0, 4, 2, 0, 0, 0, 3, 0, 0, 0, 4};
    return Layout;
}

Bytes Truncated(const Bytes& Payload, size_t Size)
{
    return Bytes(Payload.begin(), Payload.begin() + static_cast<std::ptrdiff_t>(Size));
}

TEST(LegacyTrackDamaged, SplinePayloadsStayInsideTheirBytes)
{
    const Bytes WellFormed = EncodeSpline(WellFormedSpline());
    auto With = [](auto Change) {
        SplineLayout Layout = WellFormedSpline();
        Change(Layout);
        return EncodeSpline(Layout);
    };

    struct Case
    {
        const char* Name;
        Bytes Payload;
        double Time;
        float Duration;
        bool Position, Orientation, ScaleShear; // which parts are written
    };
    const Case Cases[] = {
        {"WellFormed", WellFormed, 0.5, 1.0f, true, true, true},
        // Knots that do not fit: the track has no knot data at all.
        {"KnotCountFarBeyondPayload", With([](SplineLayout& S) { S.KnotCounts[0] = 0xFFFFFFFF; }), 0.5, 0.0f,
         false, false, false},
        {"KnotCountsThatWrapIn32Bits", // 3 × 0x55555556 = 2^32 + 2
         With([](SplineLayout& S) { S.KnotCounts[0] = S.KnotCounts[1] = S.KnotCounts[2] = 0x55555556; }), 0.5,
         0.0f, false, false, false},
        {"KnotBytesThatWrapIn32Bits", // 4 × 0x40000000 = 2^32
         With([](SplineLayout& S) { S.KnotCounts[1] = 0x40000000; }), 0.5, 0.0f, false, false, false},
        {"KnotsFitButNoPoints", Truncated(WellFormed, 40 + 2 * 4), 0.5, 1.0f, false, false, false},
        // Points that do not fit: that curve is absent, the ones before it are not.
        {"LastPointShort", Truncated(WellFormed, WellFormed.size() - 4), 0.5, 1.0f, true, true, false},
        // The position's 24 bytes do not fit in the 20 left; the orientation on the one-knot
        // vector 1 would fit in those 20, but its points lie after the position's.
        {"FirstCurveShort",
         Truncated(With([](SplineLayout& S) {
                       S.Knots[1] = {0.0f};
                       S.KnotVectors[1] = 1;
                       S.Points[1] = {0, 0.6f, 0, 0.8f};
                   }),
                   40 + 3 * 4 + 20),
         0.5, 1.0f, false, false, false},
        // An unknown knot-vector index leaves that curve's size, and so where the later curves
        // start, unknown: it and the curves after it are absent.
        {"OrientationKnotVectorThree", With([](SplineLayout& S) { S.KnotVectors[1] = 3; }), 0.5, 1.0f, true,
         false, false},
        {"PositionKnotVectorHuge", With([](SplineLayout& S) { S.KnotVectors[0] = 0xFFFFFFFF; }), 0.5, 1.0f, false,
         false, false},
        // A zero-length last span, sampled past the end where it is used: the degree-1
        // position and the degree-2 scale-shear would divide by zero and write nothing; the
        // degree-0 orientation divides by nothing.
        {"ZeroLengthSpan",
         With([](SplineLayout& S) {
             S.Knots[0] = {0.0f, 1.0f, 1.0f};
             S.Degrees[2] = 2;
             S.Points[0].insert(S.Points[0].end(), {3, 4, 5});
             S.Points[1].insert(S.Points[1].end(), {0, 0.6f, 0, 0.8f});
             S.Points[2].insert(S.Points[2].end(), {2, 0, 0, 0, 3, 0, 0, 0, 4});
         }),
         2.0, 1.0f, false, true, false},
        // Knots out of order: the degree-2 scale-shear meets knot 5 − knot 3 = 0 − 0; degree 1
        // only divides by the span itself, which is 1.
        {"KnotsOutOfOrder",
         With([](SplineLayout& S) {
             S.Knots[0] = {0.0f, 1.0f, 0.0f};
             S.Degrees[2] = 2;
             S.Points[0].insert(S.Points[0].end(), {9, 9, 9});
             S.Points[1].insert(S.Points[1].end(), {0, 0.6f, 0, 0.8f});
             S.Points[2].insert(S.Points[2].end(), {2, 0, 0, 0, 3, 0, 0, 0, 4});
         }),
         0.5, 0.0f, true, true, false},
        // Shorter than the ten header words: nothing at all.
        {"HeaderOnly", Truncated(WellFormed, 40), 0.5, 0.0f, false, false, false},
        {"HeaderOneByteShort", Truncated(WellFormed, 39), 0.5, 0.0f, false, false, false},
        {"OneWord", Truncated(WellFormed, 4), 0.5, 0.0f, false, false, false},
        {"Empty", Bytes{}, 0.5, 0.0f, false, false, false},
    };
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Name);
        TrackPointer Track = Create(1, Each.Payload);
        ASSERT_NE(Track, nullptr);
        EXPECT_EQ(Track->GetDuration(), Each.Duration);
        const Pose Sampled = SampleAt(*Track, Each.Time);
        EXPECT_EQ(Sampled.Wrote, Each.Position || Each.Orientation || Each.ScaleShear);
        // Where written, the position is halfway from (1, 2, 3) to (3, 4, 5): every case that
        // writes it samples at 0.5, on the span from the first real knot 0 to knot 1.
        constexpr std::array<float, 3> Halfway = {2, 3, 4};
        EXPECT_EQ(Sampled.Position, Each.Position ? Halfway : IdentityPosition);
        if (Each.Orientation)
        {
            // (0, 0.6, 0, 0.8) is unit length up to f32 rounding, so the Newton step keeps it.
            EXPECT_NEAR(Sampled.Orientation[1], 0.6f, 1e-6f);
            EXPECT_NEAR(Sampled.Orientation[3], 0.8f, 1e-6f);
            EXPECT_EQ(Sampled.Orientation[0], 0.0f);
            EXPECT_EQ(Sampled.Orientation[2], 0.0f);
        }
        else
        {
            EXPECT_EQ(Sampled.Orientation, IdentityOrientation);
        }
        constexpr std::array<float, 9> Diagonal = {2, 0, 0, 0, 3, 0, 0, 0, 4};
        EXPECT_EQ(Sampled.ScaleShear, Each.ScaleShear ? Diagonal : IdentityScaleShear);
        for (float Value : Sampled.Orientation)
        {
            EXPECT_TRUE(std::isfinite(Value));
        }
    }
}

TEST(LegacyTracks, DamagedPayloadsAreSaidToBeDamaged)
{
    // Spline payload: ten header words (degrees, knot counts, knot-vector indices, unused).
    const auto Spline = [](std::initializer_list<uint32_t> Header, size_t ExtraBytes) {
        Bytes Payload = UInt32Bytes(Header);
        Payload.resize(Payload.size() + ExtraBytes, 0);
        return Payload;
    };
    const struct
    {
        const char* Name;
        uint32_t TrackType;
        Bytes Payload;
        bool Damaged;
    } Cases[] = {
        {"no raw keys", 0, {}, false},
        {"two whole raw keys", 0, Bytes(2 * 68, 0), false},
        {"a raw key cut short", 0, Bytes(67, 0), true},
        {"raw keys and a partial one", 0, Bytes(68 + 20, 0), true},
        {"a type not converted", 5, Bytes(3, 0), false},
        {"a spline shorter than its header", 1, Bytes(39, 0), true},
        {"a spline without knots or curves", 1, Spline({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0), false},
        // One knot vector of two knots, all three curves on it: 2 knots, then 2 points of 3, 4
        // and 9 floats.
        {"a whole spline", 1, Spline({1, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 4 * (2 + 2 * (3 + 4 + 9))), false},
        {"knots past the payload", 1, Spline({1, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 4), true},
        {"control points past the payload", 1, Spline({1, 0, 0, 2, 0, 0, 0, 0, 0, 0}, 4 * (2 + 3)), true},
        {"a knot-vector index above 2", 1, Spline({1, 0, 0, 2, 0, 0, 3, 0, 0, 0}, 4 * (2 + 2 * 3)), true},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        bool Damaged = !Case.Damaged;
        const TrackPointer Track(CreateTransformTrack(Case.TrackType, static_cast<uint32_t>(Case.Payload.size()),
                                                      Case.Payload.empty() ? nullptr : Case.Payload.data(), &Damaged));
        EXPECT_EQ(Damaged, Case.Damaged);
        EXPECT_EQ(Track == nullptr, Case.TrackType > 1);
    }
}

} // namespace
