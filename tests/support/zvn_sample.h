#pragma once

#include "zvn_test_writer.h"

namespace zvntest
{

// The bundled sample in examples/: a version frame directory and a standard frame directory
// holding a string table, a skeleton section with bones, a mesh section, a material, a
// texture and an animation. The object payloads are placeholders until the writer of whole
// legacy scenes exists; the directory structure is what a real file of this kind has.
ZVNFileSpec MakeSampleSpec();

} // namespace zvntest
