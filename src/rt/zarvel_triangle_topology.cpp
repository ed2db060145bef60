#include "rt/zarvel_triangle_topology.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace zarvel
{

namespace
{

bool IsIndexWidth(int32_t BytesPerIndex)
{
    return BytesPerIndex == 1 || BytesPerIndex == 2 || BytesPerIndex == 4;
}

uint32_t ReadIndex(const uint8_t* Bytes, int32_t BytesPerIndex)
{
    switch (BytesPerIndex)
    {
    case 1:
        return Bytes[0];
    case 2:
        return ReadUInt16LE(Bytes);
    default:
        return ReadUInt32LE(Bytes);
    }
}

// Keeps the low bytes of Value.
void WriteIndex(uint8_t* Bytes, int32_t BytesPerIndex, uint32_t Value)
{
    switch (BytesPerIndex)
    {
    case 1:
        Bytes[0] = static_cast<uint8_t>(Value);
        break;
    case 2:
        WriteUInt16LE(Bytes, static_cast<uint16_t>(Value));
        break;
    default:
        WriteUInt32LE(Bytes, Value);
        break;
    }
}

template <typename Index>
void ReverseTriangles(ArrayReference<Index>& Indices)
{
    if (Indices.Items == nullptr)
    {
        return;
    }
    for (int32_t First = 0; First + 3 <= Indices.Count; First += 3)
    {
        std::swap(Indices.Items[First], Indices.Items[First + 2]);
    }
}

// A side code is 4 x triangle + side; reversing a triangle turns its side 0 (corners 0-1)
// into side 1 and side 1 into side 0, while side 2 (corners 2-0) stays side 2.
int32_t ReversedSideCode(int32_t Code)
{
    if (Code < 0)
    {
        return Code;
    }
    const int32_t Side = Code & 3;
    if (Side == 0 || Side == 1)
    {
        return (Code & ~3) | (Side ^ 1);
    }
    return Code;
}

} // namespace

void ConvertIndices(int32_t Count, int32_t FromBytesPerIndex, const void* From, int32_t ToBytesPerIndex, void* To)
{
    if (!IsIndexWidth(FromBytesPerIndex))
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): Illegal value for FromBytesPerIndex (%d)", ZARVEL_HERE,
            FromBytesPerIndex);
        return;
    }
    if (!IsIndexWidth(ToBytesPerIndex))
    {
        Log(ErrorLogMessage, VertexDataLogOrigin, "%s(%d): Illegal value for ToBytesPerIndex (%d)", ZARVEL_HERE,
            ToBytesPerIndex);
        return;
    }
    if (Count <= 0)
    {
        return;
    }
    const uint8_t* Source = static_cast<const uint8_t*>(From);
    uint8_t* Destination = static_cast<uint8_t*>(To);
    if (FromBytesPerIndex == ToBytesPerIndex)
    {
        std::memmove(Destination, Source, static_cast<size_t>(Count) * static_cast<size_t>(ToBytesPerIndex));
        return;
    }
    // In place, narrowing forwards never writes past what it has read, and widening
    // backwards never overwrites an index it has still to read.
    if (ToBytesPerIndex < FromBytesPerIndex)
    {
        for (int64_t Index = 0; Index < Count; ++Index)
        {
            WriteIndex(Destination + Index * ToBytesPerIndex, ToBytesPerIndex,
                       ReadIndex(Source + Index * FromBytesPerIndex, FromBytesPerIndex));
        }
    }
    else
    {
        for (int64_t Index = static_cast<int64_t>(Count) - 1; Index >= 0; --Index)
        {
            WriteIndex(Destination + Index * ToBytesPerIndex, ToBytesPerIndex,
                       ReadIndex(Source + Index * FromBytesPerIndex, FromBytesPerIndex));
        }
    }
}

void InvertTriTopologyWinding(tri_topology& Topology)
{
    ReverseTriangles(Topology.Indices);
    ReverseTriangles(Topology.Indices16);

    ArrayReference<int32_t>& Sides = Topology.SideToNeighborMap;
    if (Sides.Items == nullptr)
    {
        return;
    }
    for (int32_t First = 0; First + 3 <= Sides.Count; First += 3)
    {
        std::swap(Sides.Items[First], Sides.Items[First + 1]);
    }
    // Every entry names a side of some triangle, and every triangle was reversed.
    for (int32_t Index = 0; Index < Sides.Count; ++Index)
    {
        Sides.Items[Index] = ReversedSideCode(Sides.Items[Index]);
    }
}

} // namespace zarvel
