// Writes the scenes that the 32-bit Windows DLL converts and dumps beside the 64-bit Linux
// build, so that the two can be compared byte for byte: zvn2zv2_write_scenes DIR
//
// DIR/sample.zvn            the bundled sample (skinned, textured, animated)
// DIR/shared-skeleton.zvn   one skeleton of 6 bones referenced by 3 forms
// DIR/bone-animations.zvn   8 bones and 5 animations
// DIR/shared-mesh.zvn       one mesh of 300 vertices drawn by 4 models

#include "zvn_amplifying_scenes.h"
#include "zvn_sample.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 2)
    {
        std::fprintf(stderr, "usage: zvn2zv2_write_scenes DIR\n");
        return 2;
    }
    const std::string Directory = Arguments[1];
    try
    {
        zvntest::WriteFileBytes(Directory + "/sample.zvn", zvntest::WriteZVN(zvntest::MakeSampleSpec()));
        zvntest::WriteFileBytes(Directory + "/shared-skeleton.zvn", zvntest::SharedSkeletonScene(6, 3));
        zvntest::WriteFileBytes(Directory + "/bone-animations.zvn", zvntest::BonesTimesAnimationsScene(8, 5));
        zvntest::WriteFileBytes(Directory + "/shared-mesh.zvn", zvntest::SharedMeshScene(300, 4));
    }
    catch (const std::exception& Failure)
    {
        std::fprintf(stderr, "zvn2zv2_write_scenes: %s\n", Failure.what());
        return 1;
    }
    return 0;
}
