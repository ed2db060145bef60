#pragma once

// The scenes the glTF preview is tested on, each with the convert settings (`--set` values)
// that make its ZV2 file: the bundled sample, and a figure with a chain of four bones, a
// skinned mesh of two materials (one textured) with vertex colours, a rigid mesh bound to one
// bone, and a spline animation (degrees 3, 2 and 1), modelled Z up. The figure is converted
// several ways (the tool's axes, Y up, left-handed, rescaled to centimetres, 16-bit indices),
// so the same figure reaches the preview through different axes and units. Beside them the
// scenes of one feature each (a skinned mesh, textures of every legacy format, an animation).

#include "zvn_test_writer.h"

#include <string>
#include <vector>

namespace zvntest
{

struct GltfTestScene
{
    std::string Name;                  // a file name stem: letters, digits and '-'
    Bytes File;                        // the ZVN file
    std::vector<std::string> Settings; // REQUESTER/LABEL=VALUE for `convert --set`
};

std::vector<GltfTestScene> MakeGltfTestScenes();

} // namespace zvntest
