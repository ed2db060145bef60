/*
 * Turns wavelet-transformed planes into a quantiser choice for each band.
 * TransformAndMeasureFjornPlanes builds one prefix-sum histogram per band, and the later rate and
 * distortion estimates read those histograms, not the samples. StartFjornAllocation must then set
 * up the band states, because FjornGreedyStep compares candidates that FindNextFjornCandidate
 * stored there earlier and prepares a new one after each move. The remaining functions check plane
 * sizes, round, and correct the target size from the size an attempt produced.
 */
#include "rt/zarvel_fjorn_allocation.h"

#include "rt/zarvel_fjorn_wavelet.h"

#include <cmath>
#include <cstdlib>

namespace zarvel
{

// Two passes are needed because the counting array is sized by Max, which the first pass finds.
// Samples 0, -1, 3 give Max 3, counts 1, 1, 0, 1, CountBelow 0, 1, 2, 2, 3 and ValueBelow 0, 0, 1,
// 1, 4.
void MeasureFjornBand(const int16_t* Plane, int32_t PlaneWidth, int32_t PlaneHeight, int32_t Band,
                      fjorn_band_histogram& Histogram)
{
    const fjorn_band Layout = GetFjornBand(Band, PlaneWidth, PlaneHeight);
    const auto At = [&](int32_t X, int32_t Y)
    {
        return Plane[(static_cast<size_t>(Layout.FirstRow) +
                      static_cast<size_t>(Layout.RowStep) * static_cast<size_t>(Y)) *
                         static_cast<size_t>(PlaneWidth) +
                     static_cast<size_t>(Layout.FirstColumn) + static_cast<size_t>(X)];
    };
    Histogram.Max = 0;
    Histogram.Flat = true;
    Histogram.Samples = static_cast<uint64_t>(Layout.Width) * static_cast<uint64_t>(Layout.Height);
    // An empty band stays flat with Max 0, and At is not called, as there is no sample to read.
    const int16_t First = Layout.Width > 0 && Layout.Height > 0 ? At(0, 0) : int16_t(0);
    for (int32_t Y = 0; Y < Layout.Height; ++Y)
    {
        for (int32_t X = 0; X < Layout.Width; ++X)
        {
            const int16_t Value = At(X, Y);
            // Widening before abs lets -32768 become 32768, which a 16-bit result could not hold.
            const uint32_t Magnitude = static_cast<uint32_t>(std::abs(static_cast<int32_t>(Value)));
            Histogram.Max = Magnitude > Histogram.Max ? Magnitude : Histogram.Max;
            Histogram.Flat = Histogram.Flat && Value == First;
        }
    }
    // Counts per magnitude first, turned into prefix sums below.
    Vector<uint64_t> Count(static_cast<size_t>(Histogram.Max) + 1, 0);
    for (int32_t Y = 0; Y < Layout.Height; ++Y)
    {
        for (int32_t X = 0; X < Layout.Width; ++X)
        {
            ++Count[static_cast<size_t>(std::abs(static_cast<int32_t>(At(X, Y))))];
        }
    }
    // Index Max + 1 must exist: it holds the totals, and the estimates read it as the end of their
    // last interval.
    Histogram.CountBelow.assign(static_cast<size_t>(Histogram.Max) + 2, 0);
    Histogram.ValueBelow.assign(static_cast<size_t>(Histogram.Max) + 2, 0);
    for (uint32_t Value = 0; Value <= Histogram.Max; ++Value)
    {
        Histogram.CountBelow[Value + 1] = Histogram.CountBelow[Value] + Count[Value];
        Histogram.ValueBelow[Value + 1] = Histogram.ValueBelow[Value] + Count[Value] * Value;
    }
}

// Q must be at least 1, or the loop would not advance. Samples 0, 1, 3 with Q = 2 fall into
// intervals of 2 and 1 samples. Fjorn1 gives 2 log2(3/2) + log2(3) + 1, about 3.75; Fjorn0 gives
// -(4 + 1) / 3 + 1, about -0.67, so its rates can be negative and only their differences matter.
double FjornRate(fjorn_codec Codec, const fjorn_band_histogram& Histogram, uint32_t Q)
{
    const double N = static_cast<double>(Histogram.Samples);
    double Sum = 0.0;
    uint64_t Outside = 0; // samples in intervals k >= 1
    for (uint64_t Low = 0; Low <= Histogram.Max; Low += Q)
    {
        // The last interval is cut at Max + 1, the highest index of the prefix sums.
        const uint64_t High = Low + Q < uint64_t(Histogram.Max) + 1 ? Low + Q : uint64_t(Histogram.Max) + 1;
        const uint64_t Count = Histogram.CountBelow[High] - Histogram.CountBelow[Low];
        if (Count == 0)
        {
            // Fjorn1's n log2(N / n) has no value at n = 0; Fjorn0's term is zero.
            continue;
        }
        const double N_k = static_cast<double>(Count);
        Sum += Codec == fjorn_codec::Fjorn0 ? -(N_k * N_k) / N : N_k * std::log2(N / N_k);
        // A sample outside interval 0 quantises to a non-zero value, which costs one more bit for
        // its sign.
        if (Low > 0)
        {
            Outside += Count;
        }
    }
    return Sum + static_cast<double>(Outside);
}

// Samples 0, 1, 3 with Q = 2 lose 1 in interval 0 and 3 - 2 = 1 in interval 1, so the result is 2.
// The unsigned subtraction cannot wrap, as every magnitude in an interval is at least Low.
uint64_t FjornDistortion(const fjorn_band_histogram& Histogram, uint32_t Q)
{
    // Within interval k every magnitude v loses v - kQ: the interval's magnitude sum less kQ
    // times its count.
    uint64_t Sum = 0;
    for (uint64_t Low = 0; Low <= Histogram.Max; Low += Q)
    {
        const uint64_t High = Low + Q < uint64_t(Histogram.Max) + 1 ? Low + Q : uint64_t(Histogram.Max) + 1;
        const uint64_t Count = Histogram.CountBelow[High] - Histogram.CountBelow[Low];
        const uint64_t Values = Histogram.ValueBelow[High] - Histogram.ValueBelow[Low];
        Sum += Values - Low * Count;
    }
    return Sum;
}

// Adopting a quantiser makes both rates equal, so the loop goes on from there. It stops at the
// first quantiser that is strictly cheaper but loses more, or just past Max. At Max + 1 all
// samples lie in interval 0 and Fjorn1's rate is 0.
void FindNextFjornCandidate(fjorn_codec Codec, const fjorn_band_histogram& Histogram, fjorn_band_allocation& Band)
{
    uint32_t Tried = Band.Q;
    double TriedRate = 0.0;
    uint64_t TriedDistortion = 0;
    do
    {
        ++Tried;
        TriedRate = FjornRate(Codec, Histogram, Tried);
        TriedDistortion = FjornDistortion(Histogram, Tried);
        if (TriedRate <= Band.Rate && TriedDistortion <= Band.Distortion)
        {
            Band.Q = Tried;
            Band.Rate = TriedRate;
            Band.Distortion = TriedDistortion;
        }
    } while (Tried <= Histogram.Max && Band.Rate <= TriedRate);
    Band.NextQ = Tried;
    Band.NextRate = TriedRate;
    Band.NextDistortion = TriedDistortion;
}

double StartFjornAllocation(fjorn_codec Codec, const fjorn_band_histogram* Histograms, fjorn_band_allocation* Bands,
                            int32_t PlaneCount)
{
    double Total = 0.0;
    for (int32_t Index = 0; Index < PlaneCount * FjornBandCount; ++Index)
    {
        fjorn_band_allocation& Band = Bands[Index];
        Band = fjorn_band_allocation{};
        // A flat band needs no quantiser search, so it keeps the defaults, quantiser 1 and rate 0,
        // and adds nothing to Total.
        if (Histograms[Index].Flat)
        {
            continue;
        }
        Band.Rate = FjornRate(Codec, Histograms[Index], 1);
        Band.Distortion = FjornDistortion(Histograms[Index], 1);
        Total += Band.Rate;
        // LL is coded losslessly: it counts in Total but keeps quantiser 1.
        if (Index % FjornBandCount != 0)
        {
            FindNextFjornCandidate(Codec, Histograms[Index], Band);
        }
    }
    return Total;
}

bool FjornGreedyStep(fjorn_codec Codec, const fjorn_band_histogram* Histograms, fjorn_band_allocation* Bands,
                     const float* Weight, int32_t PlaneCount, double& Total)
{
    int32_t Best = -1;
    double BestRatio = 0.0;
    for (int32_t Plane = 0; Plane < PlaneCount; ++Plane)
    {
        for (int32_t Band = 1; Band < FjornBandCount; ++Band)
        {
            const int32_t Index = Plane * FjornBandCount + Band;
            const fjorn_band_allocation& State = Bands[Index];
            // Above Max the band already quantises to zeros only, so a larger quantiser has
            // nothing left to save.
            if (Histograms[Index].Flat || State.Q > Histograms[Index].Max)
            {
                continue;
            }
            const double Saving = State.Rate - State.NextRate;
            // Both distortions are converted before subtracting, since the unsigned difference
            // would wrap if the candidate's were smaller. A rate falling from 100 to 80 while
            // distortion rises from 50 to 60 at weight 2 gives 20 / (10 x 2) = 1.
            const double Denominator =
                (static_cast<double>(State.NextDistortion) - static_cast<double>(State.Distortion)) *
                static_cast<double>(Weight[Plane]);
            // A zero (or non-finite) denominator would give an infinite or undefined
            // ratio; such a band is not a candidate.
            if (Denominator == 0.0 || !std::isfinite(Denominator))
            {
                continue;
            }
            const double Ratio = Saving / Denominator;
            if (std::isfinite(Ratio) && Ratio > 0.0 && Ratio > BestRatio)
            {
                BestRatio = Ratio;
                Best = Index;
            }
        }
    }
    if (Best < 0)
    {
        return false;
    }
    fjorn_band_allocation& State = Bands[Best];
    // Total must change before State.Rate is overwritten, or the difference would be 0.
    Total += State.NextRate - State.Rate;
    State.Q = State.NextQ;
    State.Rate = State.NextRate;
    State.Distortion = State.NextDistortion;
    // The stored candidate is used up by the move, and the next step needs a new one. Other bands
    // keep theirs, so a step searches in one band only.
    FindNextFjornCandidate(Codec, Histograms[Best], State);
    return true;
}

void TransformAndMeasureFjornPlanes(int16_t* const* Planes, int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight,
                                    Vector<fjorn_band_histogram>& Histograms)
{
    Histograms.clear();
    Histograms.resize(static_cast<size_t>(PlaneCount) * FjornBandCount);
    for (int32_t Plane = 0; Plane < PlaneCount; ++Plane)
    {
        // The transform comes first because GetFjornBand describes positions in the transformed
        // plane.
        FjornWaveletTransform(Planes[Plane], PlaneWidth, PlaneHeight);
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            MeasureFjornBand(Planes[Plane], PlaneWidth, PlaneHeight, Band,
                             Histograms[static_cast<size_t>(Plane) * FjornBandCount + static_cast<size_t>(Band)]);
        }
    }
}

bool IsFjornPlaneSize(int32_t PlaneWidth, int32_t PlaneHeight)
{
    // Multiples of 16 let all four levels halve each side without a remainder.
    const auto Side = [](int32_t Value) { return Value >= 16 && Value <= FjornMaximumPlaneSide && Value % 16 == 0; };
    return Side(PlaneWidth) && Side(PlaneHeight);
}

// Working from the floor also covers negative values: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor
// -3, which is odd, so it gives -2.
double FjornRoundHalfEven(double Value)
{
    const double Floor = std::floor(Value);
    const double Fraction = Value - Floor;
    if (Fraction > 0.5)
    {
        return Floor + 1.0;
    }
    if (Fraction < 0.5)
    {
        return Floor;
    }
    return std::fmod(Floor, 2.0) == 0.0 ? Floor : Floor + 1.0;
}

bool FjornMissesBudget(int64_t Written, int64_t T0)
{
    const int64_t Error = Written > T0 ? Written - T0 : T0 - Written;
    // The T0 test comes first and guards the division. The percentage is truncated: with T0 =
    // 1000, 1019 written counts as 1 percent and passes, while 1020 counts as 2 and misses.
    return T0 > 0 && Error * 100 / T0 >= 2;
}

// Scales Target by how far Written missed T0; Written must not be 0. Target 8000, T0 1000 and
// Written 1250 give N = 800 and a new target of 6400. Once N exceeds two and a half times T0, the
// result is held at 20 x T0.
int64_t NextFjorn0Target(int64_t Target, int64_t T0, int64_t Written)
{
    const int64_t N = static_cast<int64_t>(FjornRoundHalfEven(double(Target) * double(T0) / (double(Written) * 8.0)));
    return 2 * N > (5 * T0) / 2 * 2 ? 20 * T0 : 8 * N;
}

// The cap compares with the new target (the one just computed), as Fjorn0's does with its n.
double NextFjorn1Target(double Target, int64_t T0, int64_t Written)
{
    // The same correction as in NextFjorn0Target, but kept in floating point without rounding to a
    // whole N.
    const double Next = (double(T0) * Target / (double(Written) * 8.0)) * 8.0;
    return double((5 * T0) / 2) < Next / 8.0 ? 20.0 * double(T0) : Next;
}

} // namespace zarvel
