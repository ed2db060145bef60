#include "rt/zarvel_fjorn0_compression.h"

#include "rt/zarvel_fjorn_allocation.h"
#include "rt/zarvel_fjorn_plane_encoder.h"

namespace zarvel
{

uint32_t CompressFjorn0(std::vector<uint8_t>& Destination, uint32_t Budget, int16_t* const* Planes,
                        const float* Weight, int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight,
                        fjorn_coded_plane* Coded)
{
    if (Planes == nullptr || Weight == nullptr || PlaneCount < 1 || PlaneCount > 4 ||
        !IsFjornPlaneSize(PlaneWidth, PlaneHeight))
    {
        return 0;
    }
    Vector<fjorn_band_histogram> Histograms;
    TransformAndMeasureFjornPlanes(Planes, PlaneCount, PlaneWidth, PlaneHeight, Histograms);
    Vector<fjorn_band_allocation> Bands(Histograms.size());

    // The targets are bits, in signed 64-bit integers; the estimates are compared after
    // rounding to the nearest integer (ties to even).
    const int64_t T0 = int64_t(Budget) + 72 * int64_t(PlaneCount);
    int64_t Target = T0 * 8;
    int64_t BestTarget = Target;
    int64_t BestError = int64_t(UINT32_MAX);
    int32_t Attempts = 0;
    bool FirstPass = true;
    const size_t Start = Destination.size();
    while (true)
    {
        Destination.resize(Start);
        double Total = StartFjornAllocation(fjorn_codec::Fjorn0, Histograms.data(), Bands.data(), PlaneCount);
        // Reading: whether the unquantised bands already fit is decided on the first pass
        // only; later passes aim at retargeted budgets.
        if (FirstPass && Total <= double(Target))
        {
            Attempts = 100;
        }
        FirstPass = false;
        while (FjornRoundHalfEven(Total) > double(Target) &&
               FjornGreedyStep(fjorn_codec::Fjorn0, Histograms.data(), Bands.data(), Weight, PlaneCount, Total))
        {
        }
        const int64_t Written = EncodeFjornPlanes(fjorn_codec::Fjorn0, Destination, Planes, Histograms.data(),
                                                  Bands.data(), PlaneCount, PlaneWidth, PlaneHeight, Coded);
        ++Attempts;
        if (Attempts < 3)
        {
            const int64_t Error = Written > T0 ? Written - T0 : T0 - Written;
            if (Error < BestError)
            {
                BestError = Error;
                BestTarget = Target;
                Attempts = 0;
            }
            if (Error * 100 / T0 >= 2)
            {
                // Scale the target by how far the bytes missed the budget. Reading: the
                // quotient is rounded to the nearest integer, ties to even.
                const int64_t N = static_cast<int64_t>(
                    FjornRoundHalfEven(double(Target) * double(T0) / (double(Written) * 8.0)));
                Target = 8 * N;
                if (2 * N > (5 * T0) / 2 * 2)
                {
                    Target = 20 * T0;
                }
                continue;
            }
        }
        if (Target == BestTarget)
        {
            return static_cast<uint32_t>(Written);
        }
        Target = BestTarget;
    }
}

} // namespace zarvel
