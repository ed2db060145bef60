#include "rt/zarvel_track_group_builder.h"

#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace zarvel
{

namespace
{

// A curve while building: its arrays live in the builder's arena.
struct CurveCopy
{
    int32_t Degree;
    uint32_t KnotCount;
    float* Knots;
    uint32_t ControlFloats; // control points times their dimension
    float* Controls;
};

struct VectorTrackEntry
{
    const char* Name;
    int32_t Dimension;
    CurveCopy Curve;
    VectorTrackEntry* Next;
};

struct TransformTrackEntry
{
    const char* Name;
    CurveCopy Position;    // 3 floats per control
    CurveCopy Orientation; // 4
    CurveCopy ScaleShear;  // 9
    TransformTrackEntry* Next;
};

struct TextEntry
{
    float TimeStamp;
    const char* Text;
    TextEntry* Next;
};

struct TextTrackEntry
{
    const char* Name;
    uint32_t EntryCount;
    TextEntry* FirstEntry;
    TextEntry* LastEntry;
    TextTrackEntry* Next;
};

// Tracks of one kind in the order they were begun; EndTrackGroupInPlace orders them by name.
template <typename Entry>
struct TrackList
{
    Entry* First;
    Entry* Last;
    uint32_t Count;
};

template <typename Entry>
void Append(TrackList<Entry>& List, Entry* Track)
{
    Track->Next = nullptr;
    if (List.Last != nullptr)
    {
        List.Last->Next = Track;
    }
    else
    {
        List.First = Track;
    }
    List.Last = Track;
    ++List.Count;
}

} // namespace

struct TrackGroupBuilder
{
    MemoryArena* Arena;
    const char* Name;
    bool IncludeLODErrors;
    // A copy that could not be made: the group cannot be laid out whole.
    bool Failed;
    TrackList<VectorTrackEntry> VectorTracks;
    TrackList<TransformTrackEntry> TransformTracks;
    TrackList<TextTrackEntry> TextTracks;
    TransformTrackEntry* OpenTransformTrack; // null when none
    TextTrackEntry* OpenTextTrack;           // null when none
};

namespace
{

const CurveCopy EmptyCurve = {0, 0, nullptr, 0, nullptr};

// A count taken from a caller: negative counts and absent arrays give nothing.
uint64_t FloatCount(int64_t Count, int64_t Width, const float* Values)
{
    return Values == nullptr || Count <= 0 || Width <= 0 ? 0 : uint64_t(Count) * uint64_t(Width);
}

float* CopyFloats(TrackGroupBuilder* Builder, uint64_t Count, const float* Values)
{
    if (Count == 0)
    {
        return nullptr;
    }
    // Arrays of a record hold at most INT32_MAX entries; anything near that is refused here
    // before the arena is asked for it.
    if (Count > uint64_t(INT32_MAX) / sizeof(float))
    {
        Builder->Failed = true;
        return nullptr;
    }
    float* Copy =
        static_cast<float*>(ArenaAllocateCopy(Builder->Arena, static_cast<uint32_t>(Count * sizeof(float)), Values));
    if (Copy == nullptr)
    {
        Builder->Failed = true;
    }
    return Copy;
}

// Knots: KnotCount floats; controls: ControlCount points of Dimension floats each.
CurveCopy CopyCurve(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                    int32_t ControlCount, int32_t Dimension, const float* Controls)
{
    CurveCopy Curve = EmptyCurve;
    Curve.Degree = Degree;
    const uint64_t KnotFloats = FloatCount(KnotCount, 1, Knots);
    const uint64_t ControlFloats = FloatCount(ControlCount, Dimension, Controls);
    Curve.Knots = CopyFloats(Builder, KnotFloats, Knots);
    Curve.Controls = CopyFloats(Builder, ControlFloats, Controls);
    Curve.KnotCount = Curve.Knots != nullptr ? static_cast<uint32_t>(KnotFloats) : 0;
    Curve.ControlFloats = Curve.Controls != nullptr ? static_cast<uint32_t>(ControlFloats) : 0;
    return Curve;
}

template <typename T>
T* NewEntry(TrackGroupBuilder* Builder)
{
    T* Entry = static_cast<T*>(ArenaAllocate(Builder->Arena, sizeof(T)));
    if (Entry == nullptr)
    {
        Builder->Failed = true;
    }
    return Entry;
}

// Byte-wise comparison of signed characters (so bytes above 127 come before plain ASCII), a
// null name reading as empty.
int CompareNames(const char* A, const char* B)
{
    const char* Left = A != nullptr ? A : "";
    const char* Right = B != nullptr ? B : "";
    for (size_t Index = 0;; ++Index)
    {
        const signed char L = static_cast<signed char>(Left[Index]);
        const signed char R = static_cast<signed char>(Right[Index]);
        if (L != R)
        {
            return L < R ? -1 : 1;
        }
        if (L == 0)
        {
            return 0;
        }
    }
}

// A stable bottom-up merge sort of Count entries by name, O(n log n) whatever the names:
// equal names keep the order they were begun in. Scratch holds Count entries.
template <typename Entry>
void SortByName(Entry** Items, Entry** Scratch, uint32_t Count)
{
    Entry** From = Items;
    Entry** To = Scratch;
    for (uint64_t Width = 1; Width < Count; Width *= 2)
    {
        for (uint64_t Start = 0; Start < Count; Start += 2 * Width)
        {
            const uint64_t Middle = Start + Width < Count ? Start + Width : Count;
            const uint64_t End = Start + 2 * Width < Count ? Start + 2 * Width : Count;
            uint64_t Left = Start;
            uint64_t Right = Middle;
            uint64_t Out = Start;
            while (Left < Middle && Right < End)
            {
                // Only a strictly smaller right-hand name goes first: that keeps the sort stable.
                To[Out++] = CompareNames(From[Right]->Name, From[Left]->Name) < 0 ? From[Right++] : From[Left++];
            }
            while (Left < Middle)
            {
                To[Out++] = From[Left++];
            }
            while (Right < End)
            {
                To[Out++] = From[Right++];
            }
        }
        Entry** Swap = From;
        From = To;
        To = Swap;
    }
    if (From != Items)
    {
        std::memcpy(Items, From, sizeof(Entry*) * Count);
    }
}

// The tracks of a list ordered by name, in the arena; false when it cannot be allocated.
template <typename Entry>
bool SortedTracks(TrackGroupBuilder* Builder, const TrackList<Entry>& List, Entry*** Sorted)
{
    *Sorted = nullptr;
    if (List.Count == 0)
    {
        return true;
    }
    const uint64_t Bytes = uint64_t(List.Count) * sizeof(Entry*);
    if (Bytes > INT32_MAX)
    {
        return false;
    }
    Entry** Items = static_cast<Entry**>(ArenaAllocate(Builder->Arena, static_cast<uint32_t>(Bytes)));
    Entry** Scratch = static_cast<Entry**>(ArenaAllocate(Builder->Arena, static_cast<uint32_t>(Bytes)));
    if (Items == nullptr || Scratch == nullptr)
    {
        return false;
    }
    uint32_t Index = 0;
    for (Entry* Track = List.First; Track != nullptr; Track = Track->Next)
    {
        Items[Index++] = Track;
    }
    SortByName(Items, Scratch, List.Count);
    *Sorted = Items;
    return true;
}

uint64_t CurveFloats(const CurveCopy& Curve)
{
    return uint64_t(Curve.KnotCount) + Curve.ControlFloats;
}

// The pieces of the finished block: the record, one array per kind of track, the text
// entries of all text tracks together, and one pool for every curve's knots and controls.
struct BlockLayout
{
    track_group* Group;
    vector_track* VectorTracks;
    transform_track* TransformTracks;
    float* LODErrors;
    text_track* TextTracks;
    text_track_entry* Entries;
    float* Floats;
    uint32_t LODErrorCount;
    uint64_t EntryCount;
    uint64_t FloatCount;
};

// Adds the block's members to the calling thread's aggregate sequence; false when a count
// cannot be held by the 32-bit sizes of the sequence (the sequence is then left empty).
bool AddBlockMembers(const TrackGroupBuilder* Builder, BlockLayout* Layout)
{
    *Layout = BlockLayout();
    Layout->LODErrorCount = Builder->IncludeLODErrors ? Builder->TransformTracks.Count : 0;
    for (const VectorTrackEntry* Track = Builder->VectorTracks.First; Track != nullptr; Track = Track->Next)
    {
        Layout->FloatCount += CurveFloats(Track->Curve);
    }
    for (const TransformTrackEntry* Track = Builder->TransformTracks.First; Track != nullptr; Track = Track->Next)
    {
        Layout->FloatCount +=
            CurveFloats(Track->Position) + CurveFloats(Track->Orientation) + CurveFloats(Track->ScaleShear);
    }
    for (const TextTrackEntry* Track = Builder->TextTracks.First; Track != nullptr; Track = Track->Next)
    {
        Layout->EntryCount += Track->EntryCount;
    }
    const uint64_t Sizes[] = {
        sizeof(track_group),
        uint64_t(Builder->VectorTracks.Count) * sizeof(vector_track),
        uint64_t(Builder->TransformTracks.Count) * sizeof(transform_track),
        uint64_t(Layout->LODErrorCount) * sizeof(float),
        uint64_t(Builder->TextTracks.Count) * sizeof(text_track),
        Layout->EntryCount * sizeof(text_track_entry),
        Layout->FloatCount * sizeof(float),
    };
    for (const uint64_t Size : Sizes)
    {
        if (Size > UINT32_MAX)
        {
            return false;
        }
    }
    AggregateAddPointer(&Layout->Group, static_cast<uint32_t>(Sizes[0]));
    AggregateAddPointer(&Layout->VectorTracks, static_cast<uint32_t>(Sizes[1]));
    AggregateAddPointer(&Layout->TransformTracks, static_cast<uint32_t>(Sizes[2]));
    AggregateAddPointer(&Layout->LODErrors, static_cast<uint32_t>(Sizes[3]));
    AggregateAddPointer(&Layout->TextTracks, static_cast<uint32_t>(Sizes[4]));
    AggregateAddPointer(&Layout->Entries, static_cast<uint32_t>(Sizes[5]));
    AggregateAddPointer(&Layout->Floats, static_cast<uint32_t>(Sizes[6]));
    return true;
}

// Copies a curve's arrays from the arena into the block's pool, advancing *Pool.
void PlaceCurve(const CurveCopy& From, curve& To, float** Pool)
{
    To.Degree = From.Degree;
    To.Knots.Count = static_cast<int32_t>(From.KnotCount);
    To.Knots.Items = nullptr;
    To.Controls.Count = static_cast<int32_t>(From.ControlFloats);
    To.Controls.Items = nullptr;
    if (From.KnotCount != 0)
    {
        To.Knots.Items = *Pool;
        CopyBytes(From.KnotCount * uint32_t(sizeof(float)), From.Knots, *Pool);
        *Pool += From.KnotCount;
    }
    if (From.ControlFloats != 0)
    {
        To.Controls.Items = *Pool;
        CopyBytes(From.ControlFloats * uint32_t(sizeof(float)), From.Controls, *Pool);
        *Pool += From.ControlFloats;
    }
}

template <typename T>
void SetArray(ArrayReference<T>& Array, uint64_t Count, T* Items)
{
    Array.Count = static_cast<int32_t>(Count);
    Array.Items = Count != 0 ? Items : nullptr;
}

void FreeBuilder(TrackGroupBuilder* Builder)
{
    DestroyMemoryArena(Builder->Arena);
    DeallocateCallback(ZARVEL_HERE, Builder);
}

// Double-precision vector helpers for the periodic loop.
struct Vector3
{
    double X, Y, Z;
};

Vector3 Add(Vector3 A, Vector3 B)
{
    return {A.X + B.X, A.Y + B.Y, A.Z + B.Z};
}

Vector3 Subtract(Vector3 A, Vector3 B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}

Vector3 Scale(Vector3 A, double S)
{
    return {A.X * S, A.Y * S, A.Z * S};
}

double Dot(Vector3 A, Vector3 B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

Vector3 Cross(Vector3 A, Vector3 B)
{
    return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}

double Length(Vector3 A)
{
    return std::sqrt(Dot(A, A));
}

// A zero vector stays zero.
Vector3 Normalize(Vector3 A)
{
    const double L = Length(A);
    return L > 0.0 ? Scale(A, 1.0 / L) : Vector3{0.0, 0.0, 0.0};
}

// sqrt of a value that is non-negative in exact arithmetic but may come out slightly
// negative from rounding.
double ClampedSqrt(double Value)
{
    return Value > 0.0 ? std::sqrt(Value) : 0.0;
}

Vector3 FromFloats(const float V[3])
{
    return {V[0], V[1], V[2]};
}

void ToFloats(Vector3 V, float Out[3])
{
    Out[0] = static_cast<float>(V.X);
    Out[1] = static_cast<float>(V.Y);
    Out[2] = static_cast<float>(V.Z);
}

// R(Q) V for a quaternion (x, y, z, w), not normalised first (as the rotation matrix).
Vector3 Rotate(const double Q[4], Vector3 V)
{
    const double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    return {(1 - 2 * (Y * Y + Z * Z)) * V.X + 2 * (X * Y - Z * W) * V.Y + 2 * (X * Z + Y * W) * V.Z,
            2 * (X * Y + Z * W) * V.X + (1 - 2 * (X * X + Z * Z)) * V.Y + 2 * (Y * Z - X * W) * V.Z,
            2 * (X * Z - Y * W) * V.X + 2 * (Y * Z + X * W) * V.Y + (1 - 2 * (X * X + Y * Y)) * V.Z};
}

// The Hamilton product A B.
void Multiply(const double A[4], const double B[4], double Q[4])
{
    const double X = A[3] * B[0] + A[0] * B[3] + A[1] * B[2] - A[2] * B[1];
    const double Y = A[3] * B[1] + A[1] * B[3] + A[2] * B[0] - A[0] * B[2];
    const double Z = A[3] * B[2] + A[2] * B[3] + A[0] * B[1] - A[1] * B[0];
    const double W = A[3] * B[3] - A[0] * B[0] - A[1] * B[1] - A[2] * B[2];
    Q[0] = X;
    Q[1] = Y;
    Q[2] = Z;
    Q[3] = W;
}

} // namespace

TrackGroupBuilder* BeginTrackGroup(const char* Name, bool IncludeLODErrors)
{
    TrackGroupBuilder* Builder =
        static_cast<TrackGroupBuilder*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(TrackGroupBuilder)));
    if (Builder == nullptr)
    {
        return nullptr;
    }
    *Builder = TrackGroupBuilder();
    Builder->Arena = CreateMemoryArena();
    if (Builder->Arena == nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Builder);
        return nullptr;
    }
    Builder->Name = Name;
    Builder->IncludeLODErrors = IncludeLODErrors;
    return Builder;
}

void PushVectorTrack(TrackGroupBuilder* Builder, const char* Name, int32_t Dimension, int32_t Degree, int32_t KnotCount,
                     const float* Knots, int32_t ControlCount, const float* Controls)
{
    if (Builder == nullptr)
    {
        return;
    }
    VectorTrackEntry* Track = NewEntry<VectorTrackEntry>(Builder);
    if (Track == nullptr)
    {
        return;
    }
    Track->Name = Name;
    Track->Dimension = Dimension;
    Track->Curve = CopyCurve(Builder, Degree, KnotCount, Knots, ControlCount, Dimension, Controls);
    Append(Builder->VectorTracks, Track);
}

void BeginTransformTrack(TrackGroupBuilder* Builder, const char* Name)
{
    if (Builder == nullptr)
    {
        return;
    }
    TransformTrackEntry* Track = NewEntry<TransformTrackEntry>(Builder);
    Builder->OpenTransformTrack = Track;
    if (Track == nullptr)
    {
        return;
    }
    Track->Name = Name;
    Track->Position = EmptyCurve;
    Track->Orientation = EmptyCurve;
    Track->ScaleShear = EmptyCurve;
    // The track takes its place among the others when it is begun, so a track left open
    // still comes out, and equal names keep the order in which their tracks were begun.
    Append(Builder->TransformTracks, Track);
}

void SetTransformTrackPosition(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                               int32_t ControlCount, const float* Controls)
{
    if (Builder != nullptr && Builder->OpenTransformTrack != nullptr)
    {
        Builder->OpenTransformTrack->Position = CopyCurve(Builder, Degree, KnotCount, Knots, ControlCount, 3, Controls);
    }
}

void SetTransformTrackOrientation(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                                  int32_t ControlCount, const float* Controls)
{
    if (Builder != nullptr && Builder->OpenTransformTrack != nullptr)
    {
        Builder->OpenTransformTrack->Orientation =
            CopyCurve(Builder, Degree, KnotCount, Knots, ControlCount, 4, Controls);
    }
}

void SetTransformTrackScaleShear(TrackGroupBuilder* Builder, int32_t Degree, int32_t KnotCount, const float* Knots,
                                 int32_t ControlCount, const float* Controls)
{
    if (Builder != nullptr && Builder->OpenTransformTrack != nullptr)
    {
        Builder->OpenTransformTrack->ScaleShear =
            CopyCurve(Builder, Degree, KnotCount, Knots, ControlCount, 9, Controls);
    }
}

void EndTransformTrack(TrackGroupBuilder* Builder)
{
    if (Builder != nullptr)
    {
        Builder->OpenTransformTrack = nullptr;
    }
}

void BeginTextTrack(TrackGroupBuilder* Builder, const char* Name)
{
    if (Builder == nullptr)
    {
        return;
    }
    TextTrackEntry* Track = NewEntry<TextTrackEntry>(Builder);
    Builder->OpenTextTrack = Track;
    if (Track == nullptr)
    {
        return;
    }
    Track->Name = Name;
    Track->EntryCount = 0;
    Track->FirstEntry = nullptr;
    Track->LastEntry = nullptr;
    Append(Builder->TextTracks, Track);
}

void AddTextEntry(TrackGroupBuilder* Builder, float TimeStamp, const char* Text)
{
    if (Builder == nullptr || Builder->OpenTextTrack == nullptr)
    {
        return;
    }
    TextEntry* Entry = NewEntry<TextEntry>(Builder);
    if (Entry == nullptr)
    {
        return;
    }
    Entry->TimeStamp = TimeStamp;
    Entry->Text = Text;
    Entry->Next = nullptr;
    TextTrackEntry* Track = Builder->OpenTextTrack;
    if (Track->LastEntry != nullptr)
    {
        Track->LastEntry->Next = Entry;
    }
    else
    {
        Track->FirstEntry = Entry;
    }
    Track->LastEntry = Entry;
    ++Track->EntryCount;
}

void EndTextTrack(TrackGroupBuilder* Builder)
{
    if (Builder != nullptr)
    {
        Builder->OpenTextTrack = nullptr;
    }
}

uint32_t GetResultingTrackGroupSize(const TrackGroupBuilder* Builder)
{
    if (Builder == nullptr)
    {
        return 0;
    }
    BlockLayout Layout;
    if (!AddBlockMembers(Builder, &Layout))
    {
        // Larger than any allocation can be: the caller's request for it fails.
        return UINT32_MAX;
    }
    return AggregateFinishMeasure(ZARVEL_HERE);
}

track_group* EndTrackGroupInPlace(TrackGroupBuilder* Builder, void* Memory)
{
    if (Builder == nullptr)
    {
        return nullptr;
    }
    VectorTrackEntry** Vectors = nullptr;
    TransformTrackEntry** Transforms = nullptr;
    TextTrackEntry** Texts = nullptr;
    BlockLayout Layout;
    if (Memory == nullptr || Builder->Failed || !SortedTracks(Builder, Builder->VectorTracks, &Vectors) ||
        !SortedTracks(Builder, Builder->TransformTracks, &Transforms) ||
        !SortedTracks(Builder, Builder->TextTracks, &Texts) || !AddBlockMembers(Builder, &Layout))
    {
        FreeBuilder(Builder);
        return nullptr;
    }
    if (AggregateFinishPlace(ZARVEL_HERE, Memory) == nullptr)
    {
        FreeBuilder(Builder);
        return nullptr;
    }

    track_group* Group = Layout.Group;
    InitializeDefaultObject(TrackGroupType, Group); // zero, with an identity InitialPlacement
    Group->Name = Builder->Name;
    float* Pool = Layout.Floats;

    for (uint32_t Index = 0; Index < Builder->VectorTracks.Count; ++Index)
    {
        const VectorTrackEntry& From = *Vectors[Index];
        vector_track& To = Layout.VectorTracks[Index];
        To.Name = From.Name;
        To.Dimension = From.Dimension;
        PlaceCurve(From.Curve, To.ValueCurve, &Pool);
    }
    SetArray(Group->VectorTracks, Builder->VectorTracks.Count, Layout.VectorTracks);

    for (uint32_t Index = 0; Index < Builder->TransformTracks.Count; ++Index)
    {
        const TransformTrackEntry& From = *Transforms[Index];
        transform_track& To = Layout.TransformTracks[Index];
        To.Name = From.Name;
        PlaceCurve(From.Position, To.PositionCurve, &Pool);
        PlaceCurve(From.Orientation, To.OrientationCurve, &Pool);
        PlaceCurve(From.ScaleShear, To.ScaleShearCurve, &Pool);
    }
    SetArray(Group->TransformTracks, Builder->TransformTracks.Count, Layout.TransformTracks);

    // No level-of-detail error is known for any track yet: the float with bits 0x7F0FFFFF
    // (about 1.914e38), far above any error a track could have, says so.
    FillUInt32(Layout.LODErrorCount, 0x7F0FFFFFu, Layout.LODErrors);
    SetArray(Group->TransformLODErrors, Layout.LODErrorCount, Layout.LODErrors);

    text_track_entry* Entry = Layout.Entries;
    for (uint32_t Index = 0; Index < Builder->TextTracks.Count; ++Index)
    {
        const TextTrackEntry& From = *Texts[Index];
        text_track& To = Layout.TextTracks[Index];
        To.Name = From.Name;
        SetArray(To.Entries, From.EntryCount, Entry);
        for (const TextEntry* Item = From.FirstEntry; Item != nullptr; Item = Item->Next)
        {
            Entry->TimeStamp = Item->TimeStamp;
            Entry->Text = Item->Text;
            ++Entry;
        }
    }
    SetArray(Group->TextTracks, Builder->TextTracks.Count, Layout.TextTracks);

    Group->AccumulationFlags = 2;
    Group->PeriodicLoop = nullptr;
    Group->RootMotion = nullptr;
    Group->ExtendedData = {nullptr, nullptr};
    FreeBuilder(Builder);
    return Group;
}

void FitPeriodicLoop(const float P0[3], const float Q0[4], const float Pn[3], const float Qn[4], float Duration,
                     periodic_loop& Loop)
{
    // D = conj(Q0) Qn, the rotation from Q0 to Qn in Q0's frame.
    const double Conjugate0[4] = {-double(Q0[0]), -double(Q0[1]), -double(Q0[2]), double(Q0[3])};
    const double End[4] = {Qn[0], Qn[1], Qn[2], Qn[3]};
    double D[4];
    Multiply(Conjugate0, End, D);
    const Vector3 Imaginary = {D[0], D[1], D[2]};
    const double SinHalf = Length(Imaginary);

    Loop = periodic_loop();
    if (SinHalf == 0.0)
    {
        // No rotation, so no axis to turn about: a loop that stays where it is.
        return;
    }
    const Vector3 Axis = Scale(Imaginary, 1.0 / SinHalf);

    // The displacement in Q0's frame, split into the part along the axis and the chord of the
    // circle across it.
    Vector3 Chord = Rotate(Conjugate0, Subtract(FromFloats(Pn), FromFloats(P0)));
    const double AlongAxis = Dot(Chord, Axis);
    Chord = Subtract(Chord, Scale(Axis, AlongAxis));

    const double Pi = 3.14159265358979323846;
    const double Angle = 2.0 * std::atan2(SinHalf, D[3]); // in [0, 2 pi]
    const double K = 2.0 * (1.0 - std::cos(Angle));       // |chord|^2 / Radius^2
    const double ChordSquared = Dot(Chord, Chord);
    const double Radius = K > 0.0 ? ClampedSqrt(ChordSquared / K) : 0.0;

    Vector3 BasisX = {0.0, 0.0, 0.0};
    Vector3 BasisY = {0.0, 0.0, 0.0};
    if (Radius > 0.0001)
    {
        // The centre lies on the chord's perpendicular bisector, on the side the turn's size
        // says: the midpoint itself for a half turn, beyond it for more.
        Vector3 Centre = Scale(Chord, 0.5);
        const Vector3 Y = Normalize(Chord);
        const Vector3 X = Normalize(Cross(Y, Axis));
        if (std::fabs(Angle - Pi) > 1e-5)
        {
            const double Offset = ClampedSqrt(Radius * Radius - ChordSquared / 4.0);
            Centre = Add(Centre, Scale(X, Angle >= Pi ? Offset : -Offset));
        }
        BasisX = Normalize(Scale(Centre, -1.0));
        BasisY = Normalize(Cross(Axis, BasisX));
    }

    double dAngle = Angle;
    double dZ = AlongAxis;
    if (Duration > 0.0f)
    {
        dAngle /= Duration;
        dZ /= Duration;
    }
    Loop.Radius = static_cast<float>(Radius);
    Loop.dAngle = static_cast<float>(dAngle);
    Loop.dZ = static_cast<float>(dZ);
    ToFloats(BasisX, Loop.BasisX);
    ToFloats(BasisY, Loop.BasisY);
    ToFloats(Axis, Loop.Axis);
}

void StepPeriodicLoop(const periodic_loop& Loop, float Time, float Position[3], float Orientation[4])
{
    const double Angle = double(Time) * double(Loop.dAngle);
    const Vector3 Axis = FromFloats(Loop.Axis);
    // The displacement in the loop's frame: along the axis, and round the circle from its
    // start point (the circle's centre lies at -Radius BasisX from it).
    const Vector3 Displacement = Add(Scale(Axis, double(Time) * double(Loop.dZ)),
                                     Add(Scale(FromFloats(Loop.BasisX), (std::cos(Angle) - 1.0) * double(Loop.Radius)),
                                         Scale(FromFloats(Loop.BasisY), std::sin(Angle) * double(Loop.Radius))));
    const double Current[4] = {Orientation[0], Orientation[1], Orientation[2], Orientation[3]};
    const Vector3 Moved = Add(FromFloats(Position), Rotate(Current, Displacement));
    ToFloats(Moved, Position);

    const double Half = Angle / 2.0;
    const double Turn[4] = {std::sin(Half) * Axis.X, std::sin(Half) * Axis.Y, std::sin(Half) * Axis.Z, std::cos(Half)};
    double Turned[4];
    Multiply(Current, Turn, Turned);
    for (int Index = 0; Index < 4; ++Index)
    {
        Orientation[Index] = static_cast<float>(Turned[Index]);
    }
}

} // namespace zarvel
