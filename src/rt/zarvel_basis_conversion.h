#pragma once

// The conversion of a whole file from the art tool's coordinate system and units (its
// art_tool_info) to the chosen ones: an affine map applied to every position, vector, frame,
// bone transform, inverse world matrix, curve, bounding box and periodic loop of the tree.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zarvel
{

enum BasisConversionFlags : uint32_t
{
    RenormalizeVertexFrames = 1,   // frame vectors back to unit length after the map
    ReverseWindingWhenMirrored = 2, // triangle winding reversed when the map mirrors
};

// The map from the tool's basis (FileInfo.ArtToolInfo) to the desired one. False, with a
// message, when there is no art tool information (the outputs are not written), and when the
// tool's UnitsPerMeter is not positive or the map is singular or not finite (a warning; the
// outputs are the identity, and the caller leaves the file in the tool's values).
bool ComputeBasisConversion(const file_info& FileInfo, float DesiredUnitsPerMeter, const float DesiredOrigin[3],
                            const float DesiredRight[3], const float DesiredUp[3], const float DesiredBack[3],
                            float Offset[3], float Linear[3][3], float InverseLinear[3][3]);
// Converts everything the file information reaches, once per reference met.
void TransformFile(file_info& FileInfo, const float Offset[3], const float Linear[3][3],
                   const float InverseLinear[3][3], uint32_t Flags);

} // namespace zarvel
