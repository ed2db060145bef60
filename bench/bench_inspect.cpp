// Times `inspect` on files in which one array is reached K times with the counts 1, 2, ..., K
// (each holder of an array of K holders refers to the same array of K items with its own
// count), for growing K: the walk that the summary does, and the JSON written to a sink that
// only counts its bytes. Prints, for each K, the file's size, the element visits of the walk
// (2K when every holder and every item is walked once), the times, and the JSON's size.
//
//   bench_inspect [LARGEST_K]     (default 12800; K doubles from 100)

#include "zv2_test_writer.h"

#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace
{

class CountingSink final : public zarvel::ZV2JsonSink
{
  public:
    uint64_t Bytes = 0;
    bool Write(const char*, size_t Size) override
    {
        Bytes += Size;
        return true;
    }
};

double MillisecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    const unsigned long Largest = ArgumentCount > 1 ? std::strtoul(Arguments[1], nullptr, 10) : 12800;
    std::printf("%8s %12s %12s %10s %10s %14s\n", "K", "file bytes", "visits", "walk ms", "json ms", "json bytes");
    for (uint32_t K = 100; K <= Largest; K *= 2)
    {
        std::vector<uint32_t> Counts(K);
        std::iota(Counts.begin(), Counts.end(), 1u);
        const zvntest::Bytes Data = zvntest::MakeSharedArrayFile(Counts).File.Write();
        zarvel::ZV2File File;
        std::string Error;
        if (!zarvel::ReadZV2File(Data.data(), Data.size(), &File, &Error))
        {
            std::fprintf(stderr, "bench_inspect: %s\n", Error.c_str());
            return 1;
        }
        auto Start = std::chrono::steady_clock::now();
        zarvel::ZV2WalkStatistics Statistics;
        if (!zarvel::WalkZV2Tree(File, &Statistics, &Error))
        {
            std::fprintf(stderr, "bench_inspect: %s\n", Error.c_str());
            return 1;
        }
        const double WalkTime = MillisecondsSince(Start);
        Start = std::chrono::steady_clock::now();
        CountingSink Sink;
        if (!zarvel::WriteZV2Json(File, Sink, &Error))
        {
            std::fprintf(stderr, "bench_inspect: %s\n", Error.c_str());
            return 1;
        }
        const double JsonTime = MillisecondsSince(Start);
        std::printf("%8u %12zu %12llu %10.2f %10.2f %14llu\n", K, Data.size(),
                    static_cast<unsigned long long>(Statistics.ElementVisits), WalkTime, JsonTime,
                    static_cast<unsigned long long>(Sink.Bytes));
    }
    return 0;
}
