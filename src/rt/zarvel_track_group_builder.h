#pragma once

// The track group builder: collects the fitted curves of one animated object (a skeleton's
// bones, or a set of named values) and lays out a track_group record with its tracks sorted
// by name. Also the periodic loop, the helix that constant motion extraction fits to a root
// that turns while it moves, and how a placement is stepped along it.
//
// Names and texts are kept as pointers: pass strings that outlive the record (the export's
// string table). Every operation accepts a null builder and then does nothing.
//
// Tracks of each kind come out ordered by name: byte-wise comparison of signed characters (so
// a name beginning with a byte above 127 comes before plain ASCII), a null name reading as
// empty; tracks of equal names keep the order in which they were pushed or begun.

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
// A track takes its place when it is begun: one left open still comes out. A Begin while a
// track of its kind is open closes that one first. AddTextEntry does nothing while no text
// track is open.
//
// Native bytes of the finished block (the record, its track arrays, the text entries and every
// curve's knots and controls); UINT32_MAX for a block larger than 32 bits can say.
uint32_t GetResultingTrackGroupSize(const TrackGroupBuilder* Builder);
// Lays the record and its arrays out in Memory (GetResultingTrackGroupSize bytes, aligned for
// a track_group) and frees the builder; with Memory null it is only freed and null returned,
// and so it is when a copy of knots or controls could not be made earlier (the allocator has
// said why). Empty arrays are null with count 0. TransformLODErrors holds one entry per
// transform track, the float with bits 0x7F0FFFFF (no error known), only with
// IncludeLODErrors. AccumulationFlags is 2; PeriodicLoop, RootMotion and ExtendedData are
// null; InitialPlacement (identity) and LoopTranslation (zero) are the caller's to fill.
track_group* EndTrackGroupInPlace(TrackGroupBuilder* Builder, void* Memory);

// The loop that carries a placement from P0, Q0 to Pn, Qn in Duration seconds (dAngle in
// radians and dZ in units per second; per loop when Duration is not positive). Axis, BasisX
// and BasisY are in Q0's frame; BasisX points from the circle's centre to the start, and both
// bases are zero when Radius is 0.0001 or less. With Q0 equal to Qn (no axis to turn about)
// the loop is all zero: stepping it moves nothing.
//
// Computed in double precision, stored as floats.
void FitPeriodicLoop(const float P0[3], const float Q0[4], const float Pn[3], const float Qn[4], float Duration,
                     periodic_loop& Loop);
// Advances a placement by the loop's motion over Time seconds: Position moves by the helix's
// displacement turned into Orientation's frame, then Orientation turns by Time x dAngle about
// Axis. Stepping by t1 and then t2 is stepping by t1 + t2.
void StepPeriodicLoop(const periodic_loop& Loop, float Time, float Position[3], float Orientation[4]);

} // namespace zarvel
