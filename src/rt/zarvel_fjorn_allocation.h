#pragma once

// The rate-distortion allocation the Fjorn0 and Fjorn1 still-image encoders share: per wavelet
// band the largest magnitude, whether the band is flat, a histogram of magnitudes, the rate and
// distortion estimates for a quantiser, the search for the next candidate quantiser and the
// greedy step that moves the band with the best rate saving per weighted distortion increase.
//
// Rates are estimates in bits (Fjorn1: an entropy; Fjorn0: a cheaper quadratic stand-in);
// distortions are sums of the magnitude lost to truncating division, in sample units.

#include "rt/zarvel_context.h"
#include "rt/zarvel_fjorn_bands.h"

#include <cstdint>

namespace zarvel
{

enum class fjorn_codec
{
    Fjorn0,
    Fjorn1,
};

// Magnitude statistics of one band, as prefix sums over the magnitudes 0 .. Max: CountBelow[v]
// samples and ValueBelow[v] summed magnitudes have a magnitude below v (v = 0 .. Max + 1). Any
// interval of magnitudes then costs two look-ups, so a rate or distortion for quantiser q takes
// Max / q steps instead of Max.
struct fjorn_band_histogram
{
    uint32_t Max = 0;     // largest magnitude
    bool Flat = true;     // every sample equal (signs included)
    uint64_t Samples = 0; // N
    Vector<uint64_t> CountBelow;
    Vector<uint64_t> ValueBelow;
};

// The allocation state of one band: the current quantiser with its estimates, and the next
// candidate with its estimates.
struct fjorn_band_allocation
{
    uint32_t Q = 1;
    double Rate = 0.0;
    uint64_t Distortion = 0;
    uint32_t NextQ = 1;
    double NextRate = 0.0;
    uint64_t NextDistortion = 0;
};

// Max, Flat and the histogram of band Band of a transformed plane.
void MeasureFjornBand(const int16_t* Plane, int32_t PlaneWidth, int32_t PlaneHeight, int32_t Band,
                      fjorn_band_histogram& Histogram);

// Fjorn0: sum over intervals [kq, (k+1)q) of -n_k^2 / N, plus the samples outside interval 0.
// Fjorn1: sum of n_k log2(N / n_k) over the non-empty intervals, plus the samples outside
// interval 0. The first sum runs over k upwards; the second is an exact count added last.
// Q >= 1.
double FjornRate(fjorn_codec Codec, const fjorn_band_histogram& Histogram, uint32_t Q);
// The sum over samples of |v| - Q * floor(|v| / Q).
uint64_t FjornDistortion(const fjorn_band_histogram& Histogram, uint32_t Q);

// From the current quantiser q, tries q + 1, q + 2, ...: a quantiser no worse in rate and
// distortion becomes the current one; the search goes on while the tried quantiser is at most
// Max and costs no fewer bits than the current one. The last one tried is the candidate.
void FindNextFjornCandidate(fjorn_codec Codec, const fjorn_band_histogram& Histogram,
                            fjorn_band_allocation& Band);

// Sets every band that is not flat to quantiser 1 with its estimates and next candidate, and
// returns the summed rate of those bands (LL included: it counts, though it never moves).
// Histograms and Bands hold PlaneCount x FjornBandCount entries, plane by plane.
double StartFjornAllocation(fjorn_codec Codec, const fjorn_band_histogram* Histograms,
                            fjorn_band_allocation* Bands, int32_t PlaneCount);

// One greedy step over bands 1 .. 12 of every plane that are not flat and whose quantiser is at
// most Max: the band with the largest (rate - candidate rate) / ((candidate distortion -
// distortion) x weight of its plane), counting only ratios above 0, the first found winning
// ties, moves to its candidate, Total changes by the rate difference and the band's next
// candidate is found. A zero or non-finite denominator leaves that band out. False (nothing
// changed) when no band qualifies.
bool FjornGreedyStep(fjorn_codec Codec, const fjorn_band_histogram* Histograms, fjorn_band_allocation* Bands,
                     const float* Weight, int32_t PlaneCount, double& Total);

// Transforms every plane in place (PlaneWidth x PlaneHeight samples each) and measures its
// bands into Histograms (PlaneCount x FjornBandCount entries afterwards, plane by plane).
void TransformAndMeasureFjornPlanes(int16_t* const* Planes, int32_t PlaneCount, int32_t PlaneWidth,
                                    int32_t PlaneHeight, Vector<fjorn_band_histogram>& Histograms);

// Whether the encoders take planes of this size: multiples of 16 from 16 to FjornMaximumPlaneSide.
inline constexpr int32_t FjornMaximumPlaneSide = 16384;
bool IsFjornPlaneSize(int32_t PlaneWidth, int32_t PlaneHeight);

// Rounds to the nearest integer, ties to the even one, whatever the floating-point
// environment's rounding mode.
double FjornRoundHalfEven(double Value);

} // namespace zarvel
