#pragma once

// Small legacy scenes of one feature each, for tests that run a whole conversion over every
// kind of content: a skinned mesh with a textured material, textures of every legacy format the
// reader decodes, and an animation.

#include "zvn_test_writer.h"

namespace zvntest
{

// A skinned 6 x 6 grid on three bones with a textured material.
Bytes MeshScene();
// One texture of each legacy format the reader decodes (raw 0, 1 and 6, Fjorn 2 to 5, S3TC 8
// to 10), each referenced by a material.
Bytes TextureScene();
// Three bones and an animation of 40 raw keys on each.
Bytes AnimationScene();

} // namespace zvntest
