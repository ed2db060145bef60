// Converts arbitrary bytes as a ZVN file end to end, as `zvn2zv2 convert` does: the legacy
// reader, the tool scene, the export with its default settings, the file builder with its
// temporary files and the destination, all under a small memory limit. Nothing is checked
// but that every path ends without a fault, a leak or a runaway allocation.

#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "rt/zarvel_context.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{

// One private directory per process holds the input, the output and the temporary files; it
// goes when the process ends. Plain characters, so nothing of it is destroyed before that.
char WorkDirectoryName[] = "/tmp/fuzz_zvn_convert.XXXXXX";

void RemoveWorkDirectory()
{
    std::error_code Ignored;
    std::filesystem::remove_all(WorkDirectoryName, Ignored);
}

std::string WorkDirectory()
{
    static const bool Made = [] {
        if (mkdtemp(WorkDirectoryName) == nullptr)
        {
            std::abort();
        }
        setenv("TMPDIR", WorkDirectoryName, 1);
        std::atexit(RemoveWorkDirectory);
        return true;
    }();
    (void)Made;
    return WorkDirectoryName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static FILE* Sink = std::fopen("/dev/null", "w");
    const std::string Source = WorkDirectory() + "/input.zvn";
    const std::string Destination = WorkDirectory() + "/output.zv2";
    std::FILE* File = std::fopen(Source.c_str(), "wb");
    if (File == nullptr)
    {
        std::abort();
    }
    if (Size != 0 && std::fwrite(Data, 1, Size, File) != Size)
    {
        std::abort();
    }
    std::fclose(File);
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Source.c_str();
    Request.DestFileName = Destination.c_str();
    Request.Out = Sink;
    // The export's work grows with what a file declares, not with its size: a few keys can
    // claim an animation of half an hour, which is sampled and fitted at 120 samples a second.
    // The memory limit bounds the samples a conversion may hold (the sampler and the solver
    // refuse past it), and so the time of one run; 32 MiB keeps every run of the
    // instrumented build well inside the fuzzer's per-input time limit.
    Request.MemoryLimit = 32u << 20;
    zvn2zv2::ConvertZVNFile(Request);
    unlink(Destination.c_str());
    return 0;
}
