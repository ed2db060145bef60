// Times the dump of a 100 MB ZVN file whose marker sits at the very end against
// `cat FILE > /dev/null` on the same file in the same run, and counts the reader's read calls.
//
//   bench_dump [DIRECTORY]     (default: the system's temporary directory)
//
// Two fillers before the marker: zero bytes, which the marker search steps over one at a
// time (its slowest case), and non-zero bytes, after which it jumps to the next 512-byte
// boundary.

#include "rt/zarvel_file_reader.h"
#include "zvn_test_writer.h"

#include "export/zvn2zv2/zvn2zv2_dump.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

constexpr size_t FillerSize = 100u * 1024 * 1024;

uint32_t ReadCalls = 0;
zarvel::ReadAtMostFunction PlatformReadAtMost = nullptr;

uint32_t CountingReadAtMost(const char* File, int32_t Line, zarvel::FileReader* Reader, uint32_t Position,
                            uint32_t Count, void* Buffer)
{
    ++ReadCalls;
    return PlatformReadAtMost(File, Line, Reader, Position, Count, Buffer);
}

zarvel::FileReader* CountingOpen(const char* File, int32_t Line, const char* Name)
{
    zarvel::FileReader* Reader = zarvel::DefaultOpenFileReader(File, Line, Name);
    if (Reader != nullptr)
    {
        PlatformReadAtMost = Reader->ReadAtMost;
        Reader->ReadAtMost = CountingReadAtMost;
    }
    return Reader;
}

template <typename Work>
double BestSeconds(Work&& Run)
{
    double Best = 1e30;
    for (int Round = 0; Round < 5; ++Round)
    {
        const auto Start = std::chrono::steady_clock::now();
        Run();
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        Best = std::min(Best, Took.count());
    }
    return Best;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    const std::filesystem::path Directory =
        ArgumentCount > 1 ? std::filesystem::path(Arguments[1]) : std::filesystem::temp_directory_path();
    FILE* Sink = std::fopen("/dev/null", "w");
    zarvel::OpenFileReaderCallback = CountingOpen;

    for (const uint8_t Filler : {uint8_t(0), uint8_t(0x5A)})
    {
        zvntest::ZVNFileSpec Spec;
        Spec.Prefix.assign(FillerSize, Filler);
        Spec.AddFrameDirectory().Add(zvn2zv2::MeshMagicValue, {1, 2, 3});
        const std::string Path = (Directory / "bench_dump.zvn").string();
        zvntest::WriteFileBytes(Path, zvntest::WriteZVN(Spec));

        ReadCalls = 0;
        zvn2zv2::DumpZVNFile(Path.c_str(), Sink); // warm the page cache
        const uint32_t CallsPerDump = ReadCalls;
        const double DumpSeconds = BestSeconds([&] { zvn2zv2::DumpZVNFile(Path.c_str(), Sink); });
        const std::string Cat = "cat '" + Path + "' > /dev/null";
        const double CatSeconds = BestSeconds([&] {
            if (std::system(Cat.c_str()) != 0)
            {
                std::fprintf(stderr, "cat failed\n");
            }
        });
        std::printf("filler %s: dump %.1f ms, cat %.1f ms, ratio %.2f, %u read calls (%.1f KiB per call)\n",
                    Filler == 0 ? "zeros   " : "non-zero", DumpSeconds * 1e3, CatSeconds * 1e3,
                    DumpSeconds / CatSeconds, CallsPerDump, FillerSize / 1024.0 / CallsPerDump);
        std::filesystem::remove(Path);
    }
    std::fclose(Sink);
    return 0;
}
