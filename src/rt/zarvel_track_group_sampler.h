#pragma once

// A buffer in which the animation export collects, frame by frame, the sampled local
// transform of every transform track of a track group before the channels are fitted: per
// track one position (3 floats), orientation (4) and scale/shear (9) per frame, each track's
// frames consecutive.

#include <cstdint>

namespace zarvel
{

struct TrackGroupSampler;

// Null when it cannot be allocated: the size (TrackCount x FrameCount x 64 bytes) is formed in
// 64 bits and refused when the allocator or the memory limit cannot hold it.
TrackGroupSampler* NewTrackGroupSampler(int32_t TrackCount, int32_t FrameCount);
void FreeTrackGroupSampler(TrackGroupSampler* Sampler); // null is ignored
// The first float of a track's samples (FrameCount x 3, x 4 and x 9 floats); null for a track
// outside [0, TrackCount).
float* GetPositionSamples(TrackGroupSampler* Sampler, int32_t Track);
float* GetOrientationSamples(TrackGroupSampler* Sampler, int32_t Track);
float* GetScaleShearSamples(TrackGroupSampler* Sampler, int32_t Track);
// Stores the track's values at the current frame; refused (nothing written) for a track
// outside [0, TrackCount) or when the current frame is at or beyond FrameCount.
void SetTransformSample(TrackGroupSampler* Sampler, int32_t Track, const float Position[3],
                        const float Orientation[4], const float ScaleShear[3][3]);
// Moves to the next frame, once every track of the current one is stored.
void NextSamplerFrame(TrackGroupSampler* Sampler);

} // namespace zarvel
