// The track group sampler: where each track's samples lie, how frames advance, and what is
// refused.

#include "rt/zarvel_track_group_sampler.h"

#include "rt/zarvel_memory.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using namespace zarvel;

struct Sample
{
    float Position[3];
    float Orientation[4];
    float ScaleShear[3][3];
};

// A sample whose every float names its track, frame and place: 1000 track + 10 frame + place.
Sample Numbered(int Track, int Frame)
{
    Sample Values;
    const float Base = float(1000 * Track + 10 * Frame);
    for (int Index = 0; Index < 3; ++Index)
    {
        Values.Position[Index] = Base + float(Index) / 10;
    }
    for (int Index = 0; Index < 4; ++Index)
    {
        Values.Orientation[Index] = Base + float(Index) / 10;
    }
    for (int Index = 0; Index < 9; ++Index)
    {
        Values.ScaleShear[Index / 3][Index % 3] = Base + float(Index) / 10;
    }
    return Values;
}

class SamplerTest : public ::testing::Test
{
  protected:
    static constexpr int32_t Tracks = 2;
    static constexpr int32_t Frames = 10;

    void SetUp() override
    {
        Sampler = NewTrackGroupSampler(Tracks, Frames);
        ASSERT_NE(Sampler, nullptr);
    }
    void TearDown() override
    {
        FreeTrackGroupSampler(Sampler);
    }

    void Store(int Track, int Frame)
    {
        const Sample Values = Numbered(Track, Frame);
        SetTransformSample(Sampler, Track, Values.Position, Values.Orientation, Values.ScaleShear);
    }

    TrackGroupSampler* Sampler = nullptr;
};

// Each track's frames follow one another: with 10 frames, track 1 starts 30 positions, 40
// orientation floats and 90 scale/shear floats after track 0.
TEST_F(SamplerTest, EachTracksSamplesStartAfterTheFramesOfTheTracksBefore)
{
    EXPECT_EQ(GetPositionSamples(Sampler, 1) - GetPositionSamples(Sampler, 0), 3 * Frames);
    EXPECT_EQ(GetOrientationSamples(Sampler, 1) - GetOrientationSamples(Sampler, 0), 40);
    EXPECT_EQ(GetScaleShearSamples(Sampler, 1) - GetScaleShearSamples(Sampler, 0), 9 * Frames);
    for (int32_t Track : {-1, Tracks, INT32_MAX, INT32_MIN})
    {
        EXPECT_EQ(GetPositionSamples(Sampler, Track), nullptr) << Track;
        EXPECT_EQ(GetOrientationSamples(Sampler, Track), nullptr) << Track;
        EXPECT_EQ(GetScaleShearSamples(Sampler, Track), nullptr) << Track;
    }
}

// Samples before the first NextSamplerFrame are frame 0, after k calls frame k; a frame
// past the last and a track out of range are refused.
TEST_F(SamplerTest, FramesAdvanceAndStoresPastTheEndAreRefused)
{
    // Every float starts as a marker, so a store that lands anywhere it should not shows.
    const float Marker = -7.0f;
    for (int32_t Track = 0; Track < Tracks; ++Track)
    {
        std::fill(GetPositionSamples(Sampler, Track), GetPositionSamples(Sampler, Track) + 3 * Frames, Marker);
        std::fill(GetOrientationSamples(Sampler, Track), GetOrientationSamples(Sampler, Track) + 4 * Frames, Marker);
        std::fill(GetScaleShearSamples(Sampler, Track), GetScaleShearSamples(Sampler, Track) + 9 * Frames, Marker);
    }
    for (int Frame = 0; Frame < Frames; ++Frame)
    {
        Store(1, Frame); // the order of the tracks inside a frame does not matter
        Store(0, Frame);
        Store(-1, Frame);
        Store(Tracks, Frame);
        NextSamplerFrame(Sampler);
    }
    // Past the last frame: refused, however often the frame is advanced.
    Store(0, 99);
    NextSamplerFrame(Sampler);
    Store(1, 99);

    for (int32_t Track = 0; Track < Tracks; ++Track)
    {
        const float* P = GetPositionSamples(Sampler, Track);
        const float* Q = GetOrientationSamples(Sampler, Track);
        const float* S = GetScaleShearSamples(Sampler, Track);
        for (int Frame = 0; Frame < Frames; ++Frame)
        {
            const Sample Expected = Numbered(Track, Frame);
            for (int Index = 0; Index < 3; ++Index)
            {
                EXPECT_EQ(P[3 * Frame + Index], Expected.Position[Index]) << Track << " " << Frame;
            }
            for (int Index = 0; Index < 4; ++Index)
            {
                EXPECT_EQ(Q[4 * Frame + Index], Expected.Orientation[Index]) << Track << " " << Frame;
            }
            for (int Index = 0; Index < 9; ++Index)
            {
                EXPECT_EQ(S[9 * Frame + Index], Expected.ScaleShear[Index / 3][Index % 3]) << Track << " " << Frame;
            }
        }
    }
}

TEST(TrackGroupSampler, SizesThatCannotBeHeldAreRefused)
{
    zvntest::LogCapture Log;
    const struct
    {
        int32_t Tracks;
        int32_t Frames;
        bool Made;
    } Cases[] = {
        {-1, 10, false},
        {10, -1, false},
        {INT32_MAX, INT32_MAX, false}, // 64 x 2^62 bytes: the product must not wrap round
        {1 << 16, 1 << 12, false},     // exactly 2^34 bytes
        {0, 100, true},                // a group without bones
        {100, 0, true},
        {3, 1, true},
    };
    for (const auto& Case : Cases)
    {
        TrackGroupSampler* Sampler = NewTrackGroupSampler(Case.Tracks, Case.Frames);
        EXPECT_EQ(Sampler != nullptr, Case.Made) << Case.Tracks << " x " << Case.Frames;
        FreeTrackGroupSampler(Sampler);
    }
}

TEST(TrackGroupSampler, ANullSamplerIsIgnored)
{
    const float P[3] = {}, Q[4] = {}, S[3][3] = {};
    SetTransformSample(nullptr, 0, P, Q, S);
    NextSamplerFrame(nullptr);
    FreeTrackGroupSampler(nullptr);
    EXPECT_EQ(GetPositionSamples(nullptr, 0), nullptr);
    EXPECT_EQ(GetOrientationSamples(nullptr, 0), nullptr);
    EXPECT_EQ(GetScaleShearSamples(nullptr, 0), nullptr);
}

} // namespace
