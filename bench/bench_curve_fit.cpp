// Time per sample of fitting a cubic curve to a long orientation channel: a unit quaternion
// turning slowly about a wobbling axis, fitted at a tight tolerance with the flags the
// animation export uses. One solver serves every fit, as in the export; the counters give the
// time per sample and the knots the fit needed.
//
//   bench_curve_fit [Google Benchmark options]

#include "rt/zarvel_bspline_solver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

std::vector<float> RotatingChannel(int32_t Count)
{
    std::vector<float> Samples(size_t(Count) * 4);
    for (int32_t Sample = 0; Sample < Count; ++Sample)
    {
        const float Time = float(Sample) / 60.0f; // seconds at 60 samples a second
        const float Angle = 0.8f * Time + 0.2f * std::sin(2.3f * Time);
        const float Axis[3] = {0.3f * std::sin(0.7f * Time), 1.0f, 0.2f * std::cos(1.1f * Time)};
        const float Length = std::sqrt(Axis[0] * Axis[0] + Axis[1] * Axis[1] + Axis[2] * Axis[2]);
        float* Value = &Samples[size_t(Sample) * 4];
        for (int32_t Component = 0; Component < 3; ++Component)
        {
            Value[Component] = Axis[Component] / Length * std::sin(0.5f * Angle);
        }
        Value[3] = std::cos(0.5f * Angle);
    }
    return Samples;
}

void FitOrientation(benchmark::State& State)
{
    const int32_t Count = static_cast<int32_t>(State.range(0));
    const std::vector<float> Samples = RotatingChannel(Count);
    const int32_t Room = zarvel::MaximumFittedKnots(3, Count);
    std::vector<float> Knots(static_cast<size_t>(Room));
    std::vector<float> Controls(static_cast<size_t>(Room) * 4);
    zarvel::BSplineSolver* Solver = zarvel::NewSolver(3, Count);
    if (Solver == nullptr)
    {
        State.SkipWithError("no solver");
        return;
    }
    // MaxError 1e-3 is squared by the solver: |1 - q . c| up to 1e-6, about 0.16 degrees.
    const uint32_t Flags = zarvel::FitQuaternion | zarvel::FitStartKnots | zarvel::FitPinEnds;
    int32_t KnotCount = 0;
    for (auto _ : State)
    {
        KnotCount = zarvel::FitCurve(Solver, 1.0f / 60.0f, Count, Samples.data(), Flags, 1e-3f, 0.0f, 0.0f, 4, 3,
                                     Knots.data(), Controls.data());
        benchmark::DoNotOptimize(KnotCount);
        benchmark::ClobberMemory();
    }
    zarvel::FreeSolver(Solver);
    State.counters["per_sample"] =
        benchmark::Counter(double(Count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    State.counters["knots"] = double(KnotCount);
}

} // namespace

BENCHMARK(FitOrientation)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
