#pragma once

#include "zvn_test_writer.h"

namespace zvntest
{

// The bundled sample in examples/: a small skinned, textured, animated figure. Three bones
// (Root, Spine, Head) on a skeleton, a six-vertex strip weighted to them with texture
// coordinates, a 4 x 4 RGBA texture on its material, a model with one render pass, a
// one-second animation of raw keys on Spine and Head, and the modelling tool's axis system.
// The file starts with 512 bytes of other data before the marker.
ZVNFileSpec MakeSampleSpec();

} // namespace zvntest
