// Writes the bundled sample ZVN file: zvn2zv2_make_sample OUTPUT.zvn

#include "zvn_sample.h"

#include <cstdio>
#include <exception>

// Returns 2 for a wrong number of arguments and 1 when making or writing the sample throws, so a
// calling script can tell misuse from failure.
int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 2)
    {
        std::fprintf(stderr, "usage: zvn2zv2_make_sample OUTPUT.zvn\n");
        return 2;
    }
    try
    {
        zvntest::WriteFileBytes(Arguments[1], zvntest::WriteZVN(zvntest::MakeSampleSpec()));
    }
    catch (const std::exception& Failure)
    {
        std::fprintf(stderr, "zvn2zv2_make_sample: %s\n", Failure.what());
        return 1;
    }
    return 0;
}
