#include "rt/zarvel_track_group_sampler.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cstddef>

namespace zarvel
{

struct TrackGroupSampler
{
    int32_t TrackCount;
    int32_t FrameCount;
    int32_t CurrentFrame; // starts at 0; never passes FrameCount
    // TrackCount x FrameCount x 3, x 4 and x 9 floats; track t's frames start at
    // t x FrameCount x 3 (4, 9) floats.
    float* Positions;
    float* Orientations;
    float* ScaleShears;
};

namespace
{

constexpr uint64_t PositionFloats = 3;
constexpr uint64_t OrientationFloats = 4;
constexpr uint64_t ScaleShearFloats = 9;

// The bytes of one array in 32 bits; a size past them is passed as the largest, so that the
// aggregate's total is refused by the allocator (which reports it).
uint32_t ArrayBytes(uint64_t Samples, uint64_t Floats)
{
    const uint64_t SampleBytes = Floats * sizeof(float);
    return Samples > UINT32_MAX / SampleBytes ? UINT32_MAX : static_cast<uint32_t>(Samples * SampleBytes);
}

bool HoldsTrack(const TrackGroupSampler* Sampler, int32_t Track)
{
    return Sampler != nullptr && Track >= 0 && Track < Sampler->TrackCount;
}

// The first float of a track's samples of Floats floats each; the track is one the sampler holds.
float* TrackStart(float* Array, const TrackGroupSampler* Sampler, int32_t Track, uint64_t Floats)
{
    return Array + size_t(uint64_t(Track) * uint64_t(Sampler->FrameCount) * Floats);
}

} // namespace

TrackGroupSampler* NewTrackGroupSampler(int32_t TrackCount, int32_t FrameCount)
{
    if (TrackCount < 0 || FrameCount < 0)
    {
        return nullptr;
    }
    const uint64_t Samples = uint64_t(TrackCount) * uint64_t(FrameCount);
    TrackGroupSampler* Sampler = nullptr;
    float* Positions = nullptr;
    float* Orientations = nullptr;
    float* ScaleShears = nullptr;
    AggregateAddPointer(&Sampler, sizeof(TrackGroupSampler));
    AggregateAddPointer(&Positions, ArrayBytes(Samples, PositionFloats));
    AggregateAddPointer(&Orientations, ArrayBytes(Samples, OrientationFloats));
    AggregateAddPointer(&ScaleShears, ArrayBytes(Samples, ScaleShearFloats));
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }
    Sampler->TrackCount = TrackCount;
    Sampler->FrameCount = FrameCount;
    Sampler->CurrentFrame = 0;
    Sampler->Positions = Positions;
    Sampler->Orientations = Orientations;
    Sampler->ScaleShears = ScaleShears;
    return Sampler;
}

void FreeTrackGroupSampler(TrackGroupSampler* Sampler)
{
    if (Sampler != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Sampler);
    }
}

float* GetPositionSamples(TrackGroupSampler* Sampler, int32_t Track)
{
    return HoldsTrack(Sampler, Track) ? TrackStart(Sampler->Positions, Sampler, Track, PositionFloats) : nullptr;
}

float* GetOrientationSamples(TrackGroupSampler* Sampler, int32_t Track)
{
    return HoldsTrack(Sampler, Track) ? TrackStart(Sampler->Orientations, Sampler, Track, OrientationFloats) : nullptr;
}

float* GetScaleShearSamples(TrackGroupSampler* Sampler, int32_t Track)
{
    return HoldsTrack(Sampler, Track) ? TrackStart(Sampler->ScaleShears, Sampler, Track, ScaleShearFloats) : nullptr;
}

void SetTransformSample(TrackGroupSampler* Sampler, int32_t Track, const float Position[3], const float Orientation[4],
                        const float ScaleShear[3][3])
{
    if (!HoldsTrack(Sampler, Track) || Sampler->CurrentFrame >= Sampler->FrameCount)
    {
        return;
    }
    const size_t Frame = size_t(Sampler->CurrentFrame);
    float* P = GetPositionSamples(Sampler, Track) + Frame * PositionFloats;
    float* Q = GetOrientationSamples(Sampler, Track) + Frame * OrientationFloats;
    float* S = GetScaleShearSamples(Sampler, Track) + Frame * ScaleShearFloats;
    for (uint32_t Index = 0; Index < PositionFloats; ++Index)
    {
        P[Index] = Position[Index];
    }
    for (uint32_t Index = 0; Index < OrientationFloats; ++Index)
    {
        Q[Index] = Orientation[Index];
    }
    for (uint32_t Row = 0; Row < 3; ++Row)
    {
        for (uint32_t Column = 0; Column < 3; ++Column)
        {
            S[3 * Row + Column] = ScaleShear[Row][Column];
        }
    }
}

void NextSamplerFrame(TrackGroupSampler* Sampler)
{
    // Stops at FrameCount: every later store is refused, and the count cannot wrap round.
    if (Sampler != nullptr && Sampler->CurrentFrame < Sampler->FrameCount)
    {
        ++Sampler->CurrentFrame;
    }
}

} // namespace zarvel
