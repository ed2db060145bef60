/*
 * Runs the command line on the standard streams and returns its exit code once standard output is
 * flushed.
 */
#include "zvn2zv2_command_line.h"

#include <cstdio>

int main(int ArgumentCount, char** Arguments)
{
    const int Code = RunCommandLine(ArgumentCount, Arguments, stdout, stderr);
    std::fflush(stdout);
    return Code;
}
