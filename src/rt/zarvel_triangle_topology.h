#pragma once

// Index arrays of a tri_topology: conversion between 1, 2 and 4 bytes per index, and the
// reversal of every triangle's winding with its side-neighbour map.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

// Copies Count unsigned indices, widening with zeros or narrowing to the low bytes. From and
// To may be the same memory: narrowing runs forwards and widening backwards. A width other
// than 1, 2 or 4 is logged and nothing is copied.
void ConvertIndices(int32_t Count, int32_t FromBytesPerIndex, const void* From, int32_t ToBytesPerIndex, void* To);
// Swaps corners 0 and 2 of every triangle of "Indices" and "Indices16" and rewrites
// "SideToNeighborMap" to match (side codes are 4 x triangle + side).
void InvertTriTopologyWinding(tri_topology& Topology);

} // namespace zarvel
