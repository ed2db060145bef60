/*
 * Reads, measures and rewrites vertices whose layout is known only at run time, by handing the
 * work to object conversion that matches members by name. A vertex is located by its format's
 * object size, converted or merged into a small float record described by one of the constant
 * layout tables, worked on there, and in the transform merged back through the same table. Weight
 * correction is the exception: it works directly on the stored integer elements of one member. The
 * functions share no writable state, only constant tables, so no call depends on an earlier one.
 */
#include "rt/zarvel_vertex_data.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_member_inference.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zarvel
{

// The closing EndOfRecord entry is what stops a walk over a member list, as in VertexChannelCount,
// so it has to stay last.
const MemberDefinition PositionOnlyLayout[] = {
    ZARVEL_MEMBER(PositionOnlyVertex, Position),
    EndOfRecord<PositionOnlyVertex>(),
};

// TransformVertices uses this table in both directions, as the target when it unpacks a vertex and
// as the source when it merges the result back. The member names are the link to the vertex
// format, so renaming a field here would cut it off from its component.
const MemberDefinition TangentFrameLayout[] = {
    ZARVEL_MEMBER(TangentFrameVertex, Position),
    ZARVEL_MEMBER(TangentFrameVertex, Normal),
    ZARVEL_MEMBER(TangentFrameVertex, Tangent),
    ZARVEL_MEMBER(TangentFrameVertex, Binormal),
    ZARVEL_MEMBER(TangentFrameVertex, TangentBinormalCross),
    EndOfRecord<TangentFrameVertex>(),
};

const MemberDefinition CornerFrameLayout[] = {
    ZARVEL_MEMBER(CornerFrameVertex, Normal),
    ZARVEL_MEMBER(CornerFrameVertex, Tangent),
    ZARVEL_MEMBER(CornerFrameVertex, Binormal),
    ZARVEL_MEMBER(CornerFrameVertex, TangentBinormalCross),
    EndOfRecord<CornerFrameVertex>(),
};

const MemberDefinition TangentTripleLayout[] = {
    ZARVEL_MEMBER(TangentTripleVertex, Tangent),
    ZARVEL_MEMBER(TangentTripleVertex, Binormal),
    ZARVEL_MEMBER(TangentTripleVertex, TangentBinormalCross),
    EndOfRecord<TangentTripleVertex>(),
};

const MemberDefinition ChannelLayout[] = {
    ZARVEL_MEMBER(ChannelVertex, Channel),
    EndOfRecord<ChannelVertex>(),
};

const MemberDefinition BoneWeightsLayout[] = {
    ZARVEL_MEMBER(BoneWeightsVertex, BoneWeights),
    ZARVEL_MEMBER(BoneWeightsVertex, BoneIndices),
    EndOfRecord<BoneWeightsVertex>(),
};

const MemberDefinition PositionNormalTextureLayout[] = {
    ZARVEL_MEMBER(PositionNormalTextureVertex, Position),
    ZARVEL_MEMBER(PositionNormalTextureVertex, Normal),
    ZARVEL_MEMBER(PositionNormalTextureVertex, TextureCoordinates0),
    EndOfRecord<PositionNormalTextureVertex>(),
};

// The fixed layouts hold only 4-byte members, so their native records have no padding and
// their file images are their memory.
static_assert(sizeof(TangentFrameVertex) == 15 * sizeof(float));
// With 256 weights this is 2 x 256 x 4 = 2048 bytes: the weights fill the first 1024 and the bone
// indices start right behind them.
static_assert(sizeof(BoneWeightsVertex) == 2 * MaximumBoneWeights * 4);
static_assert(sizeof(PositionNormalTextureVertex) == 8 * sizeof(float));

namespace
{

// Frame vectors this short are taken as no direction at all.
constexpr double ShortestUnitVector = 0.00001;

// VertexChannelCount counts a member as a channel when its name is missing here, so dropping an
// entry would raise the count by one for a format that has that component.
constexpr const char* SpatialComponentNames[] = {
    "Position", "Normal", "Tangent", "Binormal", "TangentBinormalCross", "BoneWeights", "BoneIndices",
};

// Vertex Index of an array of objects of Format (run-time formats are packed: the stride is
// the object size).
const uint8_t* VertexAt(const MemberDefinition* Format, const void* Vertices, int64_t Index)
{
    // The product is formed in 64 bits: vertex 100,000,000 of a 60-byte format lies at byte
    // 6,000,000,000, which 32 bits cannot hold.
    return static_cast<const uint8_t*>(Vertices) + Index * static_cast<int64_t>(ObjectSize(Format));
}

uint8_t* VertexAt(const MemberDefinition* Format, void* Vertices, int64_t Index)
{
    return static_cast<uint8_t*>(Vertices) + Index * static_cast<int64_t>(ObjectSize(Format));
}

// Merges the component Name (up to three elements) of Vertex into Dest. The one-member
// definition the component is read through is made here on every call: a shared writable
// definition would be state every thread of every conversion writes.
void CopyComponent(const MemberDefinition* Format, const void* Vertex, const char* Name, float Dest[3])
{
    // The width of 3 and the closing size of 12 bytes describe Dest exactly, so a wider component,
    // such as a four-element colour, cannot run past its end.
    const MemberDefinition Extraction[] = {
        {Real32Member, Name, nullptr, nullptr, 3, 0},
        {EndMember, nullptr, nullptr, nullptr, 0, 3 * sizeof(float)},
    };
    // A merge, unlike a full conversion, leaves Dest alone when the format has no such member, so
    // callers can preset a fallback value.
    MergeObject(Format, Vertex, Extraction, Dest);
}

void CopyNumberedComponent(const MemberDefinition* Format, const void* Vertex, const char* Prefix, int32_t Channel,
                           float Dest[3])
{
    // The longest prefix passed in this code has 18 characters and an int32_t prints as at most
    // 11, so 64 bytes leave ample room.
    char Name[64];
    FormatText(sizeof(Name), Name, "%s%d", Prefix, Channel);
    CopyComponent(Format, Vertex, Name, Dest);
}

// Widens one stored element to a signed integer so that the four kinds can be summed alike. The
// signed kinds need their cast: byte 0xFF is -1 as BinormalInt8Member but 255 as
// NormalUInt8Member. The default case stands for NormalUInt16Member, because EnsureExactOneNorm
// turns other kinds away first.
int32_t ReadWeight(uint32_t Kind, const uint8_t* Element)
{
    switch (Kind)
    {
    case BinormalInt8Member:
        return static_cast<int8_t>(Element[0]);
    case NormalUInt8Member:
        return Element[0];
    case BinormalInt16Member:
        return static_cast<int16_t>(ReadUInt16LE(Element));
    default:
        return ReadUInt16LE(Element);
    }
}

// Signed and unsigned kinds of one width share a branch, since keeping the low bits stores the
// right pattern for both.
void WriteWeight(uint32_t Kind, uint8_t* Element, int32_t Value)
{
    if (Kind == BinormalInt8Member || Kind == NormalUInt8Member)
    {
        Element[0] = static_cast<uint8_t>(Value);
    }
    else
    {
        WriteUInt16LE(Element, static_cast<uint16_t>(Value));
    }
}

// V = M V + Shift, in double precision, rounded once.
void MultiplyVector(float V[3], const float M[3][3], const float* Shift = nullptr)
{
    // Results are collected apart from V because each row reads all three old components; writing
    // V[0] early would spoil rows 1 and 2.
    double Result[3];
    for (int Row = 0; Row < 3; ++Row)
    {
        Result[Row] = static_cast<double>(M[Row][0]) * V[0] + static_cast<double>(M[Row][1]) * V[1] +
                      static_cast<double>(M[Row][2]) * V[2];
        if (Shift != nullptr)
        {
            Result[Row] += Shift[Row];
        }
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        V[Row] = static_cast<float>(Result[Row]);
    }
}

void MultiplyTransposedVector(float V[3], const float M[3][3])
{
    double Result[3];
    for (int Row = 0; Row < 3; ++Row)
    {
        // The row index of M runs while its column stays fixed, which gives the transposed product
        // without building a transposed matrix.
        Result[Row] = static_cast<double>(M[0][Row]) * V[0] + static_cast<double>(M[1][Row]) * V[1] +
                      static_cast<double>(M[2][Row]) * V[2];
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        V[Row] = static_cast<float>(Result[Row]);
    }
}

} // namespace

// Case matters here: a member named "position" is not spatial and so counts as a channel.
bool IsSpatialComponent(const char* Name)
{
    for (const char* Spatial : SpatialComponentNames)
    {
        if (StringsAreEqual(Name, Spatial))
        {
            return true;
        }
    }
    return false;
}

uint32_t VertexChannelCount(const MemberDefinition* Format)
{
    uint32_t Count = 0;
    // A null format ends the loop at once and gives 0. A format with Position, Normal,
    // DiffuseColor0 and TextureCoordinates0 gives 2.
    for (const MemberDefinition* Member = Format; Member != nullptr && Member->MemberType != EndMember; ++Member)
    {
        if (!IsSpatialComponent(Member->Name))
        {
            ++Count;
        }
    }
    return Count;
}

uint32_t VertexBoneCount(const MemberDefinition* Format)
{
    // The weights decide when both members exist; their width is not compared with that of the
    // indices.
    const MemberDefinition* Member = FindMemberByName(Format, 0, "BoneWeights", nullptr);
    if (Member == nullptr)
    {
        Member = FindMemberByName(Format, 0, "BoneIndices", nullptr);
    }
    return Member != nullptr ? static_cast<uint32_t>(Member->ArrayWidth) : 0;
}

// Index is not checked against a vertex count here, so the caller must keep it in range;
// GetSingleVertexFromVertexData does so before calling.
void GetSingleVertex(const MemberDefinition* Format, const void* Vertices, int32_t Index, const MemberDefinition* As,
                     void* Dest)
{
    ConvertObject(Format, VertexAt(Format, Vertices, Index), As, Dest);
}

void GetSingleVertexFromVertexData(const vertex_data& Data, int32_t Index, const MemberDefinition* As, void* Dest)
{
    // As and Dest are checked before the index because the out-of-range path already writes a
    // default object through both.
    if (As == nullptr)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): As is not allowed to be 0", ZARVEL_HERE);
        return;
    }
    if (Dest == nullptr)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): Dest is not allowed to be 0", ZARVEL_HERE);
        return;
    }
    // A null array counts as empty whatever its Count says, so every index is then rejected and
    // Items is never dereferenced.
    const int32_t Count = Data.Vertices.Items != nullptr ? Data.Vertices.Count : 0;
    if (Index < 0 || Index >= Count)
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): VertexIndex %d is out of range [0, %d)", ZARVEL_HERE, Index,
            Count);
        InitializeDefaultObject(As, Dest);
        return;
    }
    GetSingleVertex(Data.Vertices.Type, Data.Vertices.Items, Index, As, Dest);
}

void CopyVertexPosition(const MemberDefinition* Format, const void* Vertex, float Dest[3])
{
    CopyComponent(Format, Vertex, "Position", Dest);
}

void CopyVertexNormal(const MemberDefinition* Format, const void* Vertex, float Dest[3])
{
    CopyComponent(Format, Vertex, "Normal", Dest);
}

void CopyVertexDiffuseColor(const MemberDefinition* Format, const void* Vertex, int32_t Channel, float Dest[3])
{
    CopyNumberedComponent(Format, Vertex, "DiffuseColor", Channel, Dest);
}

void CopyVertexTextureCoordinates(const MemberDefinition* Format, const void* Vertex, int32_t Channel, float Dest[3])
{
    CopyNumberedComponent(Format, Vertex, "TextureCoordinates", Channel, Dest);
}

void EnsureExactOneNorm(const MemberDefinition& Member, void* Data)
{
    // The full scale is the stored integer that means 1.0 for the kind. Real32 weights have no
    // such integer step and are left as they are.
    int32_t FullScale = 0;
    switch (Member.MemberType)
    {
    case BinormalInt8Member:
        FullScale = 127;
        break;
    case NormalUInt8Member:
        FullScale = 255;
        break;
    case BinormalInt16Member:
        FullScale = 32767;
        break;
    case NormalUInt16Member:
        FullScale = 65535;
        break;
    case Real32Member:
        return;
    default:
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): EnsureExactOneNorm called on unsupported type %d\n",
            ZARVEL_HERE, static_cast<int32_t>(Member.MemberType));
        return;
    }
    const int32_t Width = Member.ArrayWidth;
    if (Width <= 0)
    {
        return;
    }
    const uint32_t Step = MemberElementSize(Member.MemberType);
    uint8_t* Elements = static_cast<uint8_t*>(Data);
    int64_t Sum = 0;
    for (int32_t Index = 0; Index < Width; ++Index)
    {
        Sum += ReadWeight(Member.MemberType, Elements + Index * Step);
    }
    // Only a gap of at most one unit per element is treated as rounding; a larger one leaves the
    // weights untouched. For NormalUInt8Member, 64, 64, 64, 62 sum to 254, so Difference is 1 and
    // the first element becomes 65.
    int64_t Difference = FullScale - Sum;
    if (Difference > 0 && Difference <= Width)
    {
        // Short of full scale: one more on each element from the first that has room.
        for (int32_t Index = 0; Index < Width && Difference > 0; ++Index)
        {
            uint8_t* Element = Elements + Index * Step;
            const int32_t Value = ReadWeight(Member.MemberType, Element);
            if (Value < FullScale)
            {
                WriteWeight(Member.MemberType, Element, Value + 1);
                --Difference;
            }
        }
    }
    else if (Difference < 0 && -Difference <= Width)
    {
        // Over full scale: one less on each element from the last that is above zero.
        for (int32_t Index = Width - 1; Index >= 0 && Difference < 0; --Index)
        {
            // Going from the back and skipping zeros keeps unused trailing weights at zero: 128,
            // 128, 0, 0 sum to 256, and the second element drops to 127.
            uint8_t* Element = Elements + Index * Step;
            const int32_t Value = ReadWeight(Member.MemberType, Element);
            if (Value > 0)
            {
                WriteWeight(Member.MemberType, Element, Value - 1);
                ++Difference;
            }
        }
    }
}

float NormalizeVector3(float V[3])
{
    // Squares of floats fit easily in double precision, so very large or very small components
    // neither overflow nor vanish before the root is taken.
    const double Length = std::sqrt(static_cast<double>(V[0]) * V[0] + static_cast<double>(V[1]) * V[1] +
                                    static_cast<double>(V[2]) * V[2]);
    // The old length is returned even when V is zeroed. A NaN length fails this comparison and
    // takes the division, so NaN stays visible in V.
    if (Length <= ShortestUnitVector)
    {
        V[0] = V[1] = V[2] = 0.0f;
    }
    else
    {
        for (int Index = 0; Index < 3; ++Index)
        {
            V[Index] = static_cast<float>(V[Index] / Length);
        }
    }
    return static_cast<float>(Length);
}

// InverseLinear must be the inverse of Linear; it is taken as given and not checked. A Count of
// zero or less changes nothing.
void TransformVertices(int32_t Count, const MemberDefinition* Format, void* Vertices, const float Offset[3],
                       const float Linear[3][3], const float InverseLinear[3][3], bool Renormalize)
{
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        uint8_t* Vertex = VertexAt(Format, Vertices, Index);
        TangentFrameVertex Frame;
        ConvertObject(Format, Vertex, TangentFrameLayout, &Frame);

        // Only the position takes Offset, since the other vectors are directions and a shift of
        // the origin does not affect them.
        MultiplyVector(Frame.Position, Linear, Offset);
        MultiplyVector(Frame.Tangent, Linear);
        MultiplyVector(Frame.Binormal, Linear);
        // Normals and cross vectors are covectors: they go by the inverse transpose.
        MultiplyTransposedVector(Frame.Normal, InverseLinear);
        MultiplyTransposedVector(Frame.TangentBinormalCross, InverseLinear);

        // Without this step the vectors keep the stretch of the matrices. With it, a vector of
        // length 0.00001 or less becomes zero instead of being blown up to unit length.
        if (Renormalize)
        {
            NormalizeVector3(Frame.Tangent);
            NormalizeVector3(Frame.Binormal);
            NormalizeVector3(Frame.TangentBinormalCross);
            NormalizeVector3(Frame.Normal);
        }
        // Merging writes back only the components the format has.
        MergeObject(TangentFrameLayout, &Frame, Format, Vertex);
    }
}

} // namespace zarvel
