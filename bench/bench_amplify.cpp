// Peak memory and time of converting small files whose objects are used many times over
// (tests/support/zvn_amplifying_scenes.h), each under the default memory limit, in process.
// With --write DIR it only writes the files, so another build of the tool can be measured on
// the same inputs (e.g. with /usr/bin/time -v).
//
//   bench_amplify [--write DIR]

#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "rt/zarvel_context.h"
#include "support/zvn_amplifying_scenes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

// Name serves both as the table's row label and as the base name of the scene files, so it must be
// unique and valid in a path. Make is a plain function pointer, so the lambdas below cannot
// capture.
struct Shape
{
    const char* Name;
    zvntest::Bytes (*Make)();
};

const Shape Shapes[] = {
    {"shared-skeleton", [] { return zvntest::SharedSkeletonScene(400, 4000); }},
    {"bones-x-animations", [] { return zvntest::BonesTimesAnimationsScene(400, 1500); }},
    {"shared-mesh", [] { return zvntest::SharedMeshScene(60000, 1000); }},
};

void Write(const std::string& Path, const zvntest::Bytes& Data)
{
    std::FILE* File = std::fopen(Path.c_str(), "wb");
    // With an item size of 1, fwrite returns bytes, so a short write shows up as a count below
    // Data.size().
    if (File == nullptr || std::fwrite(Data.data(), 1, Data.size(), File) != Data.size())
    {
        std::fprintf(stderr, "cannot write %s\n", Path.c_str());
        std::exit(1);
    }
    std::fclose(File);
}

// Hitting the memory limit is told apart from the other failures, which all read as "failed".
const char* Describe(zvn2zv2::ConversionResult Result)
{
    switch (Result)
    {
    case zvn2zv2::ConversionResult::Written:
        return "written";
    case zvn2zv2::ConversionResult::MemoryLimit:
        return "memory limit";
    default:
        return "failed";
    }
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    // Any other argument list falls through to measuring in /tmp.
    const bool WriteOnly = ArgumentCount == 3 && std::strcmp(Arguments[1], "--write") == 0;
    const std::string Directory = WriteOnly ? Arguments[2] : "/tmp";
    std::printf("%-20s %10s %14s %10s  %s\n", "shape", "file KB", "peak MB", "seconds", "result");
    for (const Shape& Each : Shapes)
    {
        const zvntest::Bytes Data = Each.Make();
        const std::string Source = Directory + "/" + Each.Name + ".zvn";
        Write(Source, Data);
        if (WriteOnly)
        {
            std::printf("%-20s %10.1f  (written to %s)\n", Each.Name, Data.size() / 1024.0, Source.c_str());
            continue;
        }
        const std::string Destination = Directory + "/" + Each.Name + ".zv2";
        // A context for each shape, so that one shape's peak does not carry into the next row.
        zarvel::ConversionContext Context(zvn2zv2::DefaultConversionMemoryLimit);
        zvn2zv2::ConversionRequest Request;
        // The request borrows these pointers; both strings outlive the call.
        Request.SourceFileName = Source.c_str();
        Request.DestFileName = Destination.c_str();
        Request.Out = std::fopen("/dev/null", "w");
        Request.Context = &Context;
        // Started after the scene is generated and written, so the time covers the conversion
        // alone.
        const auto Start = std::chrono::steady_clock::now();
        const zvn2zv2::ConversionResult Result = zvn2zv2::ConvertZVNFile(Request);
        const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        std::fclose(Request.Out);
        // A failed conversion still gets its row, and the exit code stays 0. Peak is in bytes:
        // 52428800 prints as 50.0.
        std::printf("%-20s %10.1f %14.1f %10.2f  %s\n", Each.Name, Data.size() / 1024.0,
                    Context.Budget->Peak.load() / 1048576.0, Seconds, Describe(Result));
        unlink(Source.c_str());
        // After a failed conversion there may be no such file; unlink then just returns an error,
        // which is ignored.
        unlink(Destination.c_str());
    }
    return 0;
}
