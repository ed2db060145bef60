// Time to decode one 1024 x 1024 Fjorn frame (luma, both chroma planes, an alpha plane) whose
// planes use every block type, as the container writer of the tests makes it; the counters
// give the frame's bytes and the time per pixel. FjornOpen and FjornClose are outside the loop;
// each iteration makes the frame current again so that FjornDoFrame decodes it.
//
//   bench_fjorn_video [Google Benchmark options]

#include "fjorn_container_writer.h"

#include "video_decoder/fjorn_container.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

void DecodeEveryBlockFrame(benchmark::State& State)
{
    using namespace zarvel;
    // Two frames, so that moving to the next frame makes the decoder decode again.
    const std::vector<uint8_t> Container = fjorn_test::WriteFjornContainer(
        fjorn_test::FjornEveryBlockContainer('i', 1024, 1024, fjorn_test::FjornAlphaFlag, 2, 5));
    FjornDecoder* Decoder = FjornOpen(Container.data(), Container.size(), FjornOpenTextureWithAlpha);
    if (!Decoder)
    {
        State.SkipWithError(FjornGetLastError());
        return;
    }
    for (auto _ : State)
    {
        FjornNextFrame(Decoder);
        if (FjornDoFrame(Decoder) != 0)
        {
            State.SkipWithError(FjornGetLastError());
            break;
        }
        benchmark::DoNotOptimize(FjornCurrentFrame(Decoder).Luma);
    }
    FjornClose(Decoder);
    State.counters["container_bytes"] = double(Container.size());
    State.counters["ns_per_pixel"] = benchmark::Counter(double(State.iterations()) * 1024.0 * 1024.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DecodeEveryBlockFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
