#pragma once

// Track objects for the transform tracks of legacy animations: raw keys (TrackType 0) or
// three B-spline curves (TrackType 1). They report their duration and the channel's local
// transform at any time; they own copies of their keys, knots and control points and do not
// point into the file data.

#include <cstdint>

namespace zvn2zv2
{

class LegacyTransformTrack
{
  public:
    // Seconds: raw, the time of the last key; spline, the last real knot of knot vector 0
    // (0 without keys or knots).
    virtual float GetDuration() const = 0;
    // Writes the parts the track has at Time; the caller fills all three with the identity
    // parts first, and parts the track lacks keep them. True when anything was written.
    virtual bool Sample(double Time, float Position[3], float Orientation[4], float ScaleShear[9]) const = 0;
    // Destroys the track.
    virtual void Release() = 0;
    virtual ~LegacyTransformTrack() = default;
};

// A RawTransformTrack for TrackType 0, a SplineTransformTrack for TrackType 1, and null for
// every other type. The payload is read only within PayloadSize bytes. A damaged spline payload
// still gives a track, with less in it: shorter than its ten header words, or with knots that do
// not fit, it has no knots and no curves; a knot-vector index above 2 leaves that curve and the
// ones after it absent; a curve whose control points do not fit is absent; and a sample whose
// evaluation would divide by a zero knot difference writes nothing for that curve. When Damaged
// is given it is set to whether the payload was damaged so: raw keys ending inside a key, or a
// spline payload that lost its knots or a curve (a sample's zero knot difference is not
// counted: it depends on the time asked for).
LegacyTransformTrack* CreateTransformTrack(uint32_t TrackType, uint32_t PayloadSize, const uint8_t* Payload,
                                           bool* Damaged = nullptr);

// Releases Track; null is ignored.
void ReleaseTransformTrack(LegacyTransformTrack* Track);

} // namespace zvn2zv2
