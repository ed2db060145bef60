#pragma once

// The track group builder: collects the fitted curves of one animated object (a skeleton's
// bones, or a set of named values) and lays out a track_group record with its tracks sorted
// by name. Also the periodic loop, the helix that constant motion extraction fits to a root
// that turns while it moves, and how a placement is stepped along it.
//
// Names and texts are kept as pointers: pass strings that outlive the record (the export's
// string table). Every operation accepts a null builder and then does nothing.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

struct TrackGroupBuilder;

// Null when it cannot be allocated.
TrackGroupBuilder* BeginTrackGroup(const char* Name, bool IncludeLODErrors);
// ControlCount is the number of control points, each Dimension floats, given explicitly: an
// uncompressed curve has degree 0, no knots and one control per sample. Knots and controls
// are copied.
void PushVectorTrack(TrackGroupBuilder* Builder, const char* Name, int32_t Dimension, int32_t Degree,
                     int32_t KnotCount, const float* Knots, int32_t ControlCount, const float* Controls);
// A transform track's three curves (3, 4 and 9 floats per control) start empty; each Set
// replaces one. The Sets do nothing while no transform track is open.
void BeginTransformTrack(TrackGroupBuilder* Builder, const char* Name);
void SetTransformTrackPosition(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                               int32_t ControlCount, const float* Controls);
void SetTransformTrackOrientation(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                                  int32_t ControlCount, const float* Controls);
void SetTransformTrackScaleShear(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                                 int32_t ControlCount, const float* Controls);
void EndTransformTrack(TrackGroupBuilder* Builder);
void BeginTextTrack(TrackGroupBuilder* Builder, const char* Name);
void AddTextEntry(TrackGroupBuilder* Builder, float TimeStamp, const char* Text); // TimeStamp in seconds
void EndTextTrack(TrackGroupBuilder* Builder);
// Native bytes of the finished block.
uint32_t GetResultingTrackGroupSize(const TrackGroupBuilder* Builder);
// Lays the record and its arrays out in Memory (GetResultingTrackGroupSize bytes, aligned for
// a track_group) and frees the builder; with Memory null it is only freed and null returned.
// AccumulationFlags is 2; InitialPlacement (identity) and LoopTranslation (zero) are the
// caller's to fill.
track_group* EndTrackGroupInPlace(TrackGroupBuilder* Builder, void* Memory);

// The loop that carries a placement from P0, Q0 to Pn, Qn in Duration seconds (dAngle in
// radians and dZ in units per second; per loop when Duration is not positive).
void FitPeriodicLoop(const float P0[3], const float Q0[4], const float Pn[3], const float Qn[4], float Duration,
                     periodic_loop& Loop);
// Advances a placement by the loop's motion over Time seconds.
void StepPeriodicLoop(const periodic_loop& Loop, float Time, float Position[3], float Orientation[4]);

} // namespace zarvel
