// The Fjorn0 and Fjorn1 still-image encoders: rate and distortion estimates, the candidate
// search and the greedy allocation on hand-worked bands, the retry arithmetic, and the coded
// streams of small planes checked against the entropy coders and raw bit fields they are made of.

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_entropy_coders.h"
#include "rt/zarvel_fjorn0_compression.h"
#include "rt/zarvel_fjorn1_compression.h"
#include "rt/zarvel_fjorn_allocation.h"
#include "rt/zarvel_fjorn_bands.h"
#include "rt/zarvel_fjorn_plane_encoder.h"
#include "rt/zarvel_fjorn_wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;

// A band's statistics from its magnitudes, prefix sums built the plain way.
fjorn_band_histogram HistogramOf(const std::vector<uint32_t>& Magnitudes, bool Flat = false)
{
    fjorn_band_histogram H;
    H.Flat = Flat;
    H.Samples = Magnitudes.size();
    for (const uint32_t M : Magnitudes)
    {
        H.Max = M > H.Max ? M : H.Max;
    }
    H.CountBelow.assign(H.Max + 2, 0);
    H.ValueBelow.assign(H.Max + 2, 0);
    for (uint32_t V = 0; V <= H.Max + 1; ++V)
    {
        for (const uint32_t M : Magnitudes)
        {
            if (M < V)
            {
                ++H.CountBelow[V];
                H.ValueBelow[V] += M;
            }
        }
    }
    return H;
}

// Magnitudes 0, 0, 1, 1, 2, 3, 5, 8 (N = 8) and 0 x 6, 4, 4.
const std::vector<uint32_t> BandA = {0, 0, 1, 1, 2, 3, 5, 8};
const std::vector<uint32_t> BandB = {0, 0, 0, 0, 0, 0, 4, 4};

TEST(FjornAllocation, RateAndDistortion)
{
    struct Case
    {
        const std::vector<uint32_t>* Band;
        uint32_t Q;
        double Fjorn0, Fjorn1;
        uint64_t Distortion;
    };
    // Band A, q = 1: intervals of 2, 2, 1, 1, 1, 1 samples: Fjorn0 -(4+4+1+1+1+1)/8 + 6 = 4.5;
    // Fjorn1 2 x 2 x log2(4) + 4 x log2(8) + 6 = 26. q = 2: 4, 2, 1, 0, 1 samples: Fjorn0
    // -(16+4+1+1)/8 + 4 = 1.25; Fjorn1 4 x 1 + 2 x 2 + 3 + 3 + 4 = 18; the remainders 0 0 1 1 0 1 1
    // 0 lose 4. q = 4: 6, 1, 1: -(36+1+1)/8 + 2 = -2.75; remainders 0 0 1 1 2 3 1 0 = 8. q = 9:
    // everything in interval 0: -8 and 0 bits, losing all 20.
    // Band B, q = 4: 6 and 2 samples: -(36+4)/8 + 2 = -3 and 6 log2(8/6) + 2 x 2 + 2; nothing
    // lost. q = 5: all in interval 0.
    const Case Cases[] = {
        {&BandA, 1, 4.5, 26.0, 0},
        {&BandA, 2, 1.25, 18.0, 4},
        {&BandA, 4, -2.75, 6 * 0.4150374992788438 + 1 * 3 + 1 * 3 + 2, 8},
        {&BandA, 9, -8.0, 0.0, 20},
        {&BandA, 100, -8.0, 0.0, 20},
        {&BandB, 4, -3.0, 6 * 0.4150374992788438 + 2 * 2 + 2, 0},
        {&BandB, 5, -8.0, 0.0, 8},
    };
    for (const Case& C : Cases)
    {
        const fjorn_band_histogram H = HistogramOf(*C.Band);
        EXPECT_DOUBLE_EQ(FjornRate(fjorn_codec::Fjorn0, H, C.Q), C.Fjorn0) << C.Q;
        EXPECT_DOUBLE_EQ(FjornRate(fjorn_codec::Fjorn1, H, C.Q), C.Fjorn1) << C.Q;
        EXPECT_EQ(FjornDistortion(H, C.Q), C.Distortion) << C.Q;
    }
}

TEST(FjornAllocation, OneIntervalCostsOnlyItsSigns)
{
    // Every magnitude in interval 1 of q = 4: no entropy, one sign bit each (Fjorn1); Fjorn0's
    // quadratic term is -N^2 / N = -N.
    const fjorn_band_histogram H = HistogramOf({4, 5, 6, 7, 7});
    EXPECT_DOUBLE_EQ(FjornRate(fjorn_codec::Fjorn1, H, 4), 5.0);
    EXPECT_DOUBLE_EQ(FjornRate(fjorn_codec::Fjorn0, H, 4), -5.0 + 5.0);
    EXPECT_EQ(FjornDistortion(H, 4), 0u + 1 + 2 + 3 + 3);
}

TEST(FjornAllocation, CandidateSearch)
{
    // Band A from q = 1 (4.5 bits, 0 lost): q = 2 saves bits but loses 4, and is cheaper than
    // the current rate, so the search stops there. Band B from q = 1 (-3, 0): q = 2 and q = 4
    // cost the same and lose nothing, so they become current on the way; q = 3 loses 2; q = 5 is
    // past Max and ends the search as the candidate.
    struct Case
    {
        const std::vector<uint32_t>* Band;
        uint32_t Q, NextQ;
        double Rate, NextRate;
        uint64_t Distortion, NextDistortion;
    };
    const Case Cases[] = {
        {&BandA, 1, 2, 4.5, 1.25, 0, 4},
        {&BandB, 4, 5, -3.0, -8.0, 0, 8},
    };
    for (const Case& C : Cases)
    {
        const fjorn_band_histogram H = HistogramOf(*C.Band);
        fjorn_band_allocation Band;
        Band.Rate = FjornRate(fjorn_codec::Fjorn0, H, 1);
        Band.Distortion = 0;
        FindNextFjornCandidate(fjorn_codec::Fjorn0, H, Band);
        EXPECT_EQ(Band.Q, C.Q);
        EXPECT_DOUBLE_EQ(Band.Rate, C.Rate);
        EXPECT_EQ(Band.Distortion, C.Distortion);
        EXPECT_EQ(Band.NextQ, C.NextQ);
        EXPECT_DOUBLE_EQ(Band.NextRate, C.NextRate);
        EXPECT_EQ(Band.NextDistortion, C.NextDistortion);
    }
}

// One plane whose bands 1 and 2 are A and B, all others flat.
std::vector<fjorn_band_histogram> Plane(const std::vector<uint32_t>& One, const std::vector<uint32_t>& Two)
{
    std::vector<fjorn_band_histogram> Bands(FjornBandCount, HistogramOf({0}, true));
    Bands[1] = HistogramOf(One);
    Bands[2] = HistogramOf(Two);
    return Bands;
}

TEST(FjornAllocation, GreedyStepsWorkedByHand)
{
    // Start: A at q 1 (4.5, candidate 2 at 1.25 / 4 lost), B at q 4 (-3, candidate 5 at -8 / 8
    // lost): Total 1.5. Ratios: A 3.25 / 4 = 0.8125, B 5 / 8 = 0.625 -> A to q 2 (Total -1.75),
    // its next candidate q 3 (-0.75, 8). A 2 / 4 = 0.5 < B -> B to q 5 (Total -6.75), past Max,
    // and its search passes on to q 6 at no cost. Then A alone: to q 3 (Total -8.75; the search
    // makes q 4 current for free, candidate 5 at -3 / 10), to q 5 (-9; candidate 6 at -5.25 /
    // 14), to q 6 (-11.25; q 7 and 8 lose less and cost the same, candidate 9 at -8 / 20), to q 9
    // (-14), where the search makes q 10 current at no cost. Then nothing is left.
    std::vector<fjorn_band_histogram> H = Plane(BandA, BandB);
    std::vector<fjorn_band_allocation> Bands(FjornBandCount);
    const float Weight[1] = {1.0f};
    double Total = StartFjornAllocation(fjorn_codec::Fjorn0, H.data(), Bands.data(), 1);
    EXPECT_DOUBLE_EQ(Total, 1.5);
    struct Step
    {
        uint32_t QA, QB;
        double Total;
    };
    const Step Steps[] = {{2, 4, -1.75}, {2, 6, -6.75}, {4, 6, -8.75}, {5, 6, -9.0}, {8, 6, -11.25}, {10, 6, -14.0}};
    for (const Step& S : Steps)
    {
        ASSERT_TRUE(FjornGreedyStep(fjorn_codec::Fjorn0, H.data(), Bands.data(), Weight, 1, Total));
        EXPECT_EQ(Bands[1].Q, S.QA);
        EXPECT_EQ(Bands[2].Q, S.QB);
        EXPECT_DOUBLE_EQ(Total, S.Total);
    }
    EXPECT_FALSE(FjornGreedyStep(fjorn_codec::Fjorn0, H.data(), Bands.data(), Weight, 1, Total));
    EXPECT_DOUBLE_EQ(Total, -14.0);
}

TEST(FjornAllocation, WeightsOrderTheMovesAndAZeroWeightIsSkipped)
{
    // The same band A in band 1 of two planes. Equal weights: the first plane wins the tie. A
    // heavier first plane: the second moves. A zero weight makes the first plane's ratio divide
    // by zero: that band is left out and never moves.
    struct Case
    {
        float Weight[2];
        uint32_t FirstQ, SecondQ;
    };
    const Case Cases[] = {{{1.0f, 1.0f}, 2, 1}, {{6.0f, 1.0f}, 1, 2}, {{0.0f, 1.0f}, 1, 2}};
    for (const Case& C : Cases)
    {
        std::vector<fjorn_band_histogram> H = Plane(BandA, {0});
        H[2].Flat = true;
        const std::vector<fjorn_band_histogram> Second = H;
        H.insert(H.end(), Second.begin(), Second.end());
        std::vector<fjorn_band_allocation> Bands(2 * FjornBandCount);
        double Total = StartFjornAllocation(fjorn_codec::Fjorn1, H.data(), Bands.data(), 2);
        ASSERT_TRUE(FjornGreedyStep(fjorn_codec::Fjorn1, H.data(), Bands.data(), C.Weight, 2, Total));
        EXPECT_EQ(Bands[1].Q, C.FirstQ) << C.Weight[0];
        EXPECT_EQ(Bands[FjornBandCount + 1].Q, C.SecondQ) << C.Weight[0];
    }
    // With a zero weight the first plane's band stays at q 1 however often the step runs.
    std::vector<fjorn_band_histogram> H = Plane(BandA, {0});
    H[2].Flat = true;
    const std::vector<fjorn_band_histogram> Second = H;
    H.insert(H.end(), Second.begin(), Second.end());
    std::vector<fjorn_band_allocation> Bands(2 * FjornBandCount);
    const float Weight[2] = {0.0f, 1.0f};
    double Total = StartFjornAllocation(fjorn_codec::Fjorn1, H.data(), Bands.data(), 2);
    while (FjornGreedyStep(fjorn_codec::Fjorn1, H.data(), Bands.data(), Weight, 2, Total))
    {
    }
    EXPECT_EQ(Bands[1].Q, 1u);
    EXPECT_GT(Bands[FjornBandCount + 1].Q, 8u);
}

TEST(FjornRetry, MissesAndNextTargets)
{
    struct Miss
    {
        int64_t Written, T0;
        bool Retried;
    };
    // Integer percent: 2 of 100 is 2%, 19 of 1000 is 1%.
    const Miss Misses[] = {{102, 100, true},    {101, 100, false},  {98, 100, true},  {99, 100, false},
                           {1019, 1000, false}, {1020, 1000, true}, {980, 1000, true}};
    for (const Miss& M : Misses)
    {
        EXPECT_EQ(FjornMissesBudget(M.Written, M.T0), M.Retried) << M.Written << " of " << M.T0;
    }
    struct Case
    {
        int64_t Target, T0, Written;
        int64_t Fjorn0;
        double Fjorn1;
    };
    const Case Cases[] = {
        // n = 8000 x 1000 / (1250 x 8) = 800.
        {8000, 1000, 1250, 6400, 6400.0},
        // n = 8 x 5 / 16 = 2.5: Fjorn0 rounds to the even 2, Fjorn1 keeps 2.5.
        {8, 5, 2, 16, 20.0},
        // n = 3.5: to the even 4.
        {8, 7, 2, 32, 28.0},
        // 8000000 / 10560 = 757.58: 758.
        {8000, 1000, 1320, 6064, 1000.0 * 8000 / 10560 * 8},
        // 100000 / 264 = 378.79 is above 2.5 x T0 = 250: 20 x T0 for both.
        {1000, 100, 33, 2000, 2000.0},
        // T0 = 101: 5 x T0 = 505, rounded down to even 504; n = 252 stays (2n = 504), n = 253
        // gives 20 x 101. Fjorn1: (5 x 101) / 2 = 252 against the byte figure 252 / 253.
        {2016, 101, 101, 2016, 2016.0},
        {2024, 101, 101, 2020, 2020.0},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(NextFjorn0Target(C.Target, C.T0, C.Written), C.Fjorn0) << C.Target << " " << C.T0;
        EXPECT_DOUBLE_EQ(NextFjorn1Target(double(C.Target), C.T0, C.Written), C.Fjorn1) << C.Target << " " << C.T0;
    }
    EXPECT_EQ(FjornRoundHalfEven(2.5), 2.0);
    EXPECT_EQ(FjornRoundHalfEven(3.5), 4.0);
    EXPECT_EQ(FjornRoundHalfEven(-2.5), -2.0);
    EXPECT_EQ(FjornRoundHalfEven(-2.6), -3.0);
}

// ---- Coded streams ---------------------------------------------------------------------

uint32_t Word(const std::vector<uint8_t>& Bytes, size_t At)
{
    return uint32_t(Bytes[At]) | uint32_t(Bytes[At + 1]) << 8 | uint32_t(Bytes[At + 2]) << 16 |
           uint32_t(Bytes[At + 3]) << 24;
}

struct PlaneRecord
{
    std::vector<uint8_t> A, B;
};

// Splits a stream into its header word and plane records, checking every length against the
// bytes.
std::vector<PlaneRecord> Records(const std::vector<uint8_t>& Stream, int32_t Planes, uint32_t& Header)
{
    std::vector<PlaneRecord> Result;
    EXPECT_GE(Stream.size(), 4u);
    Header = Word(Stream, 0);
    size_t At = 4;
    for (int32_t Plane = 0; Plane < Planes; ++Plane)
    {
        if (At + 8 > Stream.size())
        {
            ADD_FAILURE() << "plane " << Plane << " header past the end";
            return Result;
        }
        const uint32_t A = Word(Stream, At);
        const uint32_t B = Word(Stream, At + 4);
        At += 8;
        if (At + uint64_t(A) + B > Stream.size())
        {
            ADD_FAILURE() << "plane " << Plane << " past the end";
            return Result;
        }
        PlaneRecord Record;
        Record.A.assign(Stream.begin() + long(At), Stream.begin() + long(At + A));
        Record.B.assign(Stream.begin() + long(At + A), Stream.begin() + long(At + A + B));
        At += A + B;
        Result.push_back(std::move(Record));
    }
    EXPECT_EQ(At, Stream.size());
    return Result;
}

struct Field
{
    uint32_t Value, Bits;
};

std::vector<uint8_t> RawBits(const std::vector<Field>& Fields)
{
    std::vector<uint8_t> Bytes;
    RawBitWriter Writer;
    InitRawBitWriter(Writer, &Bytes);
    for (const Field& F : Fields)
    {
        WriteRawBits(Writer, F.Value, F.Bits);
    }
    PadRawBits(Writer);
    return Bytes;
}

using Compressor = uint32_t (*)(std::vector<uint8_t>&, uint32_t, int16_t* const*, const float*, int32_t, int32_t,
                                int32_t, fjorn_coded_plane*);

struct Codec
{
    const char* Name;
    Compressor Compress;
    bool Range;
};
const Codec Codecs[] = {{"Fjorn0", CompressFjorn0, false}, {"Fjorn1", CompressFjorn1, true}};

// The entropy-coded half of a plane with nothing but row flags, all rows empty: the count of
// empty rows, then one interval per row.
std::vector<uint8_t> AllRowsEmpty(bool Range, uint32_t Rows)
{
    std::vector<uint8_t> Bytes;
    if (Range)
    {
        RangeEncoder Coder;
        InitRangeEncoder(Coder, &Bytes);
        EncodeUniformRange(Coder, Rows, Rows + 1);
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            EncodeFraction(Coder, 0, Rows, Rows);
        }
        FlushRange(Coder);
        Bytes.resize((Bytes.size() + 3) / 4 * 4, 0); // zero padding to a word
    }
    else
    {
        ArithmeticBitEncoder Coder;
        InitArithmeticBitEncoder(Coder, &Bytes);
        EncodeUniform(Coder, Rows, Rows + 1);
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            EncodeRange(Coder, 0, Rows, Rows);
        }
        FlushArithmetic(Coder);
    }
    return Bytes;
}

// A constant plane keeps only LL, which is flat: 1 bit and its 16-bit value; every detail band
// is flat at 0 with quantiser 1: 16 + 1 + 16 raw bits. Every row is empty. LL of a constant
// c: each 9/7 pass multiplies by 92681 / 65536 with rounding (worked in the wavelet tests).
TEST(FjornCompression, ConstantPlanesCodeEveryBandFlat)
{
    struct Case
    {
        int32_t Width, Height;
        std::vector<int16_t> Constants;
        std::vector<int16_t> LL;
    };
    const Case Cases[] = {
        {16, 16, {100, -20, 0}, {199, -40, 0}},
        {64, 32, {100, -20, 0, 7}, {561, -115, 0, 40}},
    };
    for (const Codec& K : Codecs)
    {
        for (const Case& C : Cases)
        {
            SCOPED_TRACE(::testing::Message() << K.Name << " " << C.Width << " x " << C.Height);
            const int32_t Count = static_cast<int32_t>(C.Constants.size());
            std::vector<std::vector<int16_t>> Planes;
            std::vector<int16_t*> Pointers;
            for (const int16_t Constant : C.Constants)
            {
                Planes.emplace_back(size_t(C.Width * C.Height), Constant);
            }
            for (std::vector<int16_t>& Plane : Planes)
            {
                Pointers.push_back(Plane.data());
            }
            const float Weight[4] = {6.0f, 1.0f, 1.0f, 1.0f};
            std::vector<uint8_t> Stream = {0xAB}; // bytes already there stay
            const uint32_t Written =
                K.Compress(Stream, 1000, Pointers.data(), Weight, Count, C.Width, C.Height, nullptr);
            ASSERT_EQ(Written + 1u, Stream.size());
            EXPECT_EQ(Stream[0], 0xAB);
            Stream.erase(Stream.begin());
            uint32_t Header = 0;
            const std::vector<PlaneRecord> Got = Records(Stream, Count, Header);
            ASSERT_EQ(Got.size(), size_t(Count));
            EXPECT_EQ(Header, uint32_t(2 * C.Width * C.Height + C.Height));
            for (int32_t Plane = 0; Plane < Count; ++Plane)
            {
                std::vector<Field> Fields = {{1, 1}, {uint16_t(C.LL[size_t(Plane)]), 16}};
                for (int32_t Band = 1; Band < FjornBandCount; ++Band)
                {
                    Fields.insert(Fields.end(), {{1, 16}, {1, 1}, {0, 16}});
                }
                EXPECT_EQ(Got[size_t(Plane)].B, RawBits(Fields)) << "plane " << Plane;
                EXPECT_EQ(Got[size_t(Plane)].B.size(), size_t((17 + 12 * 33 + 31) / 32 * 4));
                EXPECT_EQ(Got[size_t(Plane)].A, AllRowsEmpty(K.Range, uint32_t(C.Height))) << "plane " << Plane;
            }
        }
    }
}

// Band HL1 of a transformed plane (every other sample zero, so every other band is flat at 0):
// its raw stream shows the run segmentation through the escapes of first-seen run and zero
// symbols (6 and 8 raw bits) and the literals' sign bits.
struct RunCase
{
    const char* Name;
    int32_t Side;                                    // plane side; HL1 is Side / 2 square
    std::vector<std::pair<size_t, int16_t>> Samples; // index in HL1, value
    std::vector<Field> Band;                         // HL1's raw fields after Q, the flat bit and M
};

TEST(FjornCompression, RunSegmentationInTheRawStream)
{
    const RunCase Cases[] = {
        // 5, 1, four zeros, -2, 56 zeros, 1. Literal run 1 (escape 1), zero run 4 as symbol 2
        // (escape 2), sign of 1; literal run 1 again (learned), zero run 56 as 54 (escape), sign
        // of -2; literal run 1, no zero run: symbol 0 (escape), sign of 1.
        {"zero run of 4",
         16,
         {{0, 5}, {1, 1}, {6, -2}, {63, 1}},
         {{0, 1}, {1, 6}, {2, 8}, {0, 1}, {54, 8}, {1, 1}, {0, 8}, {0, 1}}},
        // 5, 1000 zeros, 3, 22 zeros to the end. Zero run 1000: symbols 252 (514 zeros), 251
        // (253), 231 (233), each after a literal run of 0; then 23 literals to the end of the
        // band (trailing zeros are literals), no zero run (symbol 0), sign of 3.
        {"zero run of 1000",
         64,
         {{0, 5}, {1001, 3}},
         {{0, 1}, {0, 6}, {252, 8}, {251, 8}, {231, 8}, {23, 6}, {0, 8}, {0, 1}}},
        // 5, 515 zeros, 3, 506 zeros, 1. Symbol 252 takes 514 zeros; the one left joins the
        // next literals (0 and 3: literal run 2), then 506 zeros as 251 (253) and 251 again
        // (253, both learned after the first); then 1 literal and no zero run.
        {"a leftover zero joins the literals",
         64,
         {{0, 5}, {516, 3}, {1023, 1}},
         {{0, 1}, {0, 6}, {252, 8}, {2, 6}, {251, 8}, {0, 1}, {1, 6}, {0, 8}, {0, 1}}},
    };
    for (const Codec& K : Codecs)
    {
        for (const RunCase& C : Cases)
        {
            SCOPED_TRACE(::testing::Message() << K.Name << ": " << C.Name);
            std::vector<int16_t> Plane(size_t(C.Side * C.Side), 0);
            const fjorn_band HL1 = GetFjornBand(10, C.Side, C.Side);
            for (const auto& [Index, Value] : C.Samples)
            {
                const size_t X = Index % size_t(HL1.Width);
                const size_t Y = Index / size_t(HL1.Width);
                Plane[(size_t(HL1.FirstRow) + size_t(HL1.RowStep) * Y) * size_t(C.Side) + size_t(HL1.FirstColumn) + X] =
                    Value;
            }
            std::vector<fjorn_band_histogram> Histograms(FjornBandCount);
            for (int32_t Band = 0; Band < FjornBandCount; ++Band)
            {
                MeasureFjornBand(Plane.data(), C.Side, C.Side, Band, Histograms[size_t(Band)]);
            }
            const std::vector<fjorn_band_allocation> Bands(FjornBandCount);
            const int16_t* Pointer = Plane.data();
            std::vector<uint8_t> Stream;
            fjorn_coded_plane Coded;
            EncodeFjornPlanes(K.Range ? fjorn_codec::Fjorn1 : fjorn_codec::Fjorn0, Stream, &Pointer, Histograms.data(),
                              Bands.data(), 1, C.Side, C.Side, &Coded);
            uint32_t Header = 0;
            const std::vector<PlaneRecord> Got = Records(Stream, 1, Header);
            ASSERT_EQ(Got.size(), 1u);
            std::vector<Field> Fields = {{1, 1}, {0, 16}};
            for (int32_t Band = 1; Band < FjornBandCount; ++Band)
            {
                if (Band == 10)
                {
                    Fields.insert(Fields.end(), {{1, 16}, {0, 1}, {5, 16}});
                    Fields.insert(Fields.end(), C.Band.begin(), C.Band.end());
                }
                else
                {
                    Fields.insert(Fields.end(), {{1, 16}, {1, 1}, {0, 16}});
                }
            }
            EXPECT_EQ(Got[0].B, RawBits(Fields));
            ASSERT_EQ(Coded.Values[10].size(), size_t(HL1.Width * HL1.Height));
            for (const auto& [Index, Value] : C.Samples)
            {
                EXPECT_EQ(Coded.Values[10][Index], Value);
            }
        }
    }
}

// LL of a 64 x 32 plane (4 x 2, rows 0 and 16) with everything else zero:
//   10  -3   9   9
//   -4   0   5   9
// Residuals: row 0 against the left sample: -13, 12, 0; column 0 against the sample above:
// -14; the rest against the truncated mean of above and left: 0 - (-3 + -4) / 2 = 0 - (-3) = 3
// (a floor would give 4), 5 - (9 + 0) / 2 = 1, 9 - (9 + 5) / 2 = 2. M = 14. Raw: bit 0, M,
// v(0,0), then a sign bit per non-zero residual. The magnitudes, all seen for the first time,
// escape and follow as uniform values of 15; then the row flags say all 32 rows are empty.
TEST(FjornCompression, LowBandPrediction)
{
    constexpr int32_t Width = 64;
    constexpr int32_t Height = 32;
    const int16_t LL[2][4] = {{10, -3, 9, 9}, {-4, 0, 5, 9}};
    const uint32_t Magnitudes[] = {13, 12, 0, 14, 3, 1, 2};
    for (const Codec& K : Codecs)
    {
        SCOPED_TRACE(K.Name);
        std::vector<int16_t> Plane(size_t(Width * Height), 0);
        for (int32_t Y = 0; Y < 2; ++Y)
        {
            for (int32_t X = 0; X < 4; ++X)
            {
                Plane[size_t(Y * 16 * Width + X)] = LL[Y][X];
            }
        }
        std::vector<fjorn_band_histogram> Histograms(FjornBandCount);
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            MeasureFjornBand(Plane.data(), Width, Height, Band, Histograms[size_t(Band)]);
        }
        EXPECT_FALSE(Histograms[0].Flat);
        EXPECT_EQ(Histograms[0].Max, 10u);
        const std::vector<fjorn_band_allocation> Bands(FjornBandCount);
        const int16_t* Pointer = Plane.data();
        std::vector<uint8_t> Stream;
        EncodeFjornPlanes(K.Range ? fjorn_codec::Fjorn1 : fjorn_codec::Fjorn0, Stream, &Pointer, Histograms.data(),
                          Bands.data(), 1, Width, Height, nullptr);
        uint32_t Header = 0;
        const std::vector<PlaneRecord> Got = Records(Stream, 1, Header);
        ASSERT_EQ(Got.size(), 1u);
        std::vector<Field> Fields = {{0, 1}, {14, 16}, {10, 16}, {1, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}};
        for (int32_t Band = 1; Band < FjornBandCount; ++Band)
        {
            Fields.insert(Fields.end(), {{1, 16}, {1, 1}, {0, 16}});
        }
        EXPECT_EQ(Got[0].B, RawBits(Fields));

        const std::vector<uint8_t>& A = Got[0].A;
        ASSERT_EQ(A.size() % 4, 0u);
        std::vector<uint32_t> Decoded;
        uint32_t EmptyRows = 0;
        bool Complete = false;
        if (K.Range)
        {
            RangeDecoder Decoder;
            InitRangeDecoder(Decoder, A.data(), uint32_t(A.size()));
            DeferredModel Model;
            InitDeferredModel(Model, 14, 15);
            for (size_t Index = 0; Index < std::size(Magnitudes); ++Index)
            {
                uint32_t Symbol = DecodeDeferredSymbol(Model, Decoder);
                if (Symbol == EscapeMarker)
                {
                    Symbol = DecodeUniformRange(Decoder, 15);
                    EXPECT_TRUE(CompleteDeferredEscape(Model, Symbol));
                }
                Decoded.push_back(Symbol);
            }
            EmptyRows = DecodeUniformRange(Decoder, Height + 1);
            for (int32_t Row = 0; Row < Height; ++Row)
            {
                EXPECT_LT(DecodeFractionTarget(Decoder, Height), EmptyRows);
                DecodeRangeUpdate(Decoder, 0, EmptyRows, Height);
            }
            Complete = RangeStreamComplete(Decoder);
        }
        else
        {
            ArithmeticBitDecoder Decoder;
            InitArithmeticBitDecoder(Decoder, A.data(), uint32_t(A.size()));
            AdaptiveEscapeModel Model;
            InitModel(Model, 15);
            for (size_t Index = 0; Index < std::size(Magnitudes); ++Index)
            {
                uint32_t Symbol = DecodeAdaptiveSymbol(Model, Decoder);
                if (Symbol == EscapeMarker)
                {
                    Symbol = DecodeUniform(Decoder, 15);
                    EXPECT_TRUE(CompleteAdaptiveEscape(Model, Symbol));
                }
                Decoded.push_back(Symbol);
            }
            EmptyRows = DecodeUniform(Decoder, Height + 1);
            for (int32_t Row = 0; Row < Height; ++Row)
            {
                EXPECT_LT(DecodeTarget(Decoder, Height), EmptyRows);
                DecodeRange(Decoder, 0, EmptyRows, Height);
            }
            Complete = ArithmeticStreamComplete(Decoder);
        }
        EXPECT_EQ(Decoded, std::vector<uint32_t>(std::begin(Magnitudes), std::end(Magnitudes)));
        EXPECT_EQ(EmptyRows, uint32_t(Height));
        EXPECT_TRUE(Complete);
    }
}

// A noise-like plane: the transformed bands, taken out directly, are what the encoders report
// as coded: unchanged at quantiser 1 when the budget is generous, divided by each band's
// quantiser (truncating) when it is tight.
std::vector<int16_t> NoisePlane(int32_t Width, int32_t Height, uint32_t Seed)
{
    std::vector<int16_t> Plane(size_t(Width * Height));
    for (int16_t& Sample : Plane)
    {
        Seed = Seed * 1103515245u + 12345u;
        Sample = static_cast<int16_t>((Seed >> 16) % 256);
    }
    return Plane;
}

TEST(FjornCompression, CodedValuesAreTheQuantisedBands)
{
    constexpr int32_t Width = 48;
    constexpr int32_t Height = 32;
    for (const Codec& K : Codecs)
    {
        for (const uint32_t Budget : {1u << 24, 100u})
        {
            SCOPED_TRACE(::testing::Message() << K.Name << " budget " << Budget);
            std::vector<int16_t> Planes[2] = {NoisePlane(Width, Height, 1), NoisePlane(Width, Height, 2)};
            std::vector<int16_t> Transformed[2] = {Planes[0], Planes[1]};
            for (std::vector<int16_t>& Plane : Transformed)
            {
                FjornWaveletTransform(Plane.data(), Width, Height);
            }
            int16_t* Pointers[2] = {Planes[0].data(), Planes[1].data()};
            const float Weight[2] = {6.0f, 1.0f};
            std::vector<uint8_t> Stream;
            fjorn_coded_plane Coded[2];
            const uint32_t Written = K.Compress(Stream, Budget, Pointers, Weight, 2, Width, Height, Coded);
            EXPECT_EQ(Written, Stream.size());
            bool AnyQuantised = false;
            for (int32_t Plane = 0; Plane < 2; ++Plane)
            {
                EXPECT_EQ(Planes[Plane], Transformed[Plane]); // transformed in place
                EXPECT_EQ(Coded[Plane].Quantiser[0], 1u);
                for (int32_t Band = 0; Band < FjornBandCount; ++Band)
                {
                    const fjorn_band B = GetFjornBand(Band, Width, Height);
                    const int32_t Q = static_cast<int32_t>(Coded[Plane].Quantiser[Band]);
                    ASSERT_GE(Q, 1);
                    AnyQuantised = AnyQuantised || Q > 1;
                    ASSERT_EQ(Coded[Plane].Values[Band].size(), size_t(B.Width * B.Height));
                    for (int32_t Y = 0; Y < B.Height; ++Y)
                    {
                        for (int32_t X = 0; X < B.Width; ++X)
                        {
                            const int32_t Sample =
                                Transformed[Plane][size_t((B.FirstRow + B.RowStep * Y) * Width + B.FirstColumn + X)];
                            ASSERT_EQ(Coded[Plane].Values[Band][size_t(Y * B.Width + X)], Sample / Q)
                                << "plane " << Plane << " band " << Band << " at " << X << "," << Y;
                        }
                    }
                }
            }
            // A budget above the unquantised estimate keeps every band at quantiser 1; 100 bytes
            // (plus 72 per plane) for 3072 noise samples cannot: both estimates cost about a bit
            // or more per non-zero sample.
            EXPECT_EQ(AnyQuantised, Budget == 100u);
        }
    }
}

// When the unquantised estimate fits the first target, no retry is made even if the bytes
// written then miss the budget: every band stays at quantiser 1. The budget here is the
// smallest that fits the estimate, and the estimates undercount the coded bytes of a small
// noise plane by more than the 2% a retry would answer.
TEST(FjornCompression, ABudgetAboveTheUnquantisedEstimateEncodesOnce)
{
    constexpr int32_t Side = 64;
    for (const Codec& K : Codecs)
    {
        SCOPED_TRACE(K.Name);
        const fjorn_codec Kind = K.Range ? fjorn_codec::Fjorn1 : fjorn_codec::Fjorn0;
        std::vector<int16_t> Plane = NoisePlane(Side, Side, 7);
        std::vector<int16_t> Transformed = Plane;
        FjornWaveletTransform(Transformed.data(), Side, Side);
        std::vector<fjorn_band_histogram> Histograms(FjornBandCount);
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            MeasureFjornBand(Transformed.data(), Side, Side, Band, Histograms[size_t(Band)]);
        }
        std::vector<fjorn_band_allocation> Bands(FjornBandCount);
        const double Total = StartFjornAllocation(Kind, Histograms.data(), Bands.data(), 1);
        const int64_t T0 = static_cast<int64_t>(std::ceil(Total / 8.0));
        const uint32_t Budget = static_cast<uint32_t>(T0 - 72);
        ASSERT_GE(double(8 * T0), Total);

        int16_t* Pointer = Plane.data();
        const float Weight[1] = {1.0f};
        std::vector<uint8_t> Stream;
        fjorn_coded_plane Coded;
        const uint32_t Written = K.Compress(Stream, Budget, &Pointer, Weight, 1, Side, Side, &Coded);
        ASSERT_TRUE(FjornMissesBudget(Written, T0)) << Written << " bytes against " << T0;
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            EXPECT_EQ(Coded.Quantiser[Band], 1u) << Band;
        }
    }
}

TEST(FjornCompression, ATighterBudgetWritesFewerBytes)
{
    constexpr int32_t Side = 64;
    for (const Codec& K : Codecs)
    {
        std::vector<uint32_t> Sizes;
        // Fjorn0's estimate costs about a bit per non-zero sample, so its budgets must fall
        // below 4096 bits (512 bytes) to quantise anything.
        for (const uint32_t Budget : {8000u, 300u, 50u})
        {
            std::vector<int16_t> Plane = NoisePlane(Side, Side, 7);
            int16_t* Pointer = Plane.data();
            const float Weight[1] = {1.0f};
            std::vector<uint8_t> Stream;
            Sizes.push_back(K.Compress(Stream, Budget, &Pointer, Weight, 1, Side, Side, nullptr));
        }
        // Fjorn0's estimate reaches the lowest target (0 bits) while its bands still hold
        // non-zero values, so its smaller budgets may end at the same floor.
        EXPECT_GE(Sizes[0], Sizes[1]) << K.Name;
        EXPECT_GE(Sizes[1], Sizes[2]) << K.Name;
        EXPECT_GT(Sizes[0], Sizes[2]) << K.Name;
        if (K.Range)
        {
            EXPECT_GT(Sizes[1], Sizes[2]) << K.Name;
        }
    }
}

TEST(FjornCompression, SizesOutOfRangeWriteNothing)
{
    struct Case
    {
        int32_t Planes, Width, Height;
    };
    const Case Cases[] = {{0, 16, 16},
                          {5, 16, 16},
                          {1, 8, 16},
                          {1, 24, 16},
                          {1, 16, 0},
                          {1, 16, -16},
                          {1, FjornMaximumPlaneSide + 16, 16}};
    std::vector<int16_t> Plane(16 * 16, 0);
    int16_t* Pointers[5] = {Plane.data(), Plane.data(), Plane.data(), Plane.data(), Plane.data()};
    const float Weight[5] = {1, 1, 1, 1, 1};
    for (const Codec& K : Codecs)
    {
        for (const Case& C : Cases)
        {
            std::vector<uint8_t> Stream;
            EXPECT_EQ(K.Compress(Stream, 100, Pointers, Weight, C.Planes, C.Width, C.Height, nullptr), 0u);
            EXPECT_TRUE(Stream.empty());
        }
    }
}

} // namespace
