// The resampler: kernel values, contribution tables (centres, mirrored edges, normalised
// weights), the rounding of filtered channels, and whole resamples checked against values
// worked out by hand and against a column-by-column pass over the same tables.

#include "rt/zarvel_image_operations.h"

#include "rt/zarvel_context.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using namespace zarvel;

// An image of Width x Height 32-bit pixels, rows Stride bytes apart; the bytes past each row's
// last pixel hold a marker that a resample must never change.
struct Image
{
    int32_t Width = 0;
    int32_t Height = 0;
    // Bytes from the start of one row to the next, padding included, so it can exceed Width * 4.
    int32_t Stride = 0;
    std::vector<uint8_t> Bytes = {};
};

// Fills padding and unwritten pixels alike, so a destination that still equals a fresh MakeImage
// was not written to.
constexpr uint8_t Marker = 0xA5;

Image MakeImage(int32_t Width, int32_t Height, int32_t Padding = 0)
{
    // With Width 37 and Padding 12 the stride is 37 * 4 + 12 = 160 bytes. The last row is padded
    // too, since Bytes holds Stride * Height bytes.
    Image Result{Width, Height, Width * 4 + Padding, {}};
    Result.Bytes.assign(size_t(Result.Stride) * size_t(Height), Marker);
    return Result;
}

// X may equal the width when the image has padding: the result is then the first padding byte of
// row Y, which the identity test reads.
uint8_t* PixelAt(Image& Target, int32_t X, int32_t Y)
{
    return Target.Bytes.data() + size_t(Y) * size_t(Target.Stride) + size_t(X) * 4u;
}

// The standard fixes the output of mt19937 for a given seed, so a failing case gives the same
// pixels on each run and platform. The loop stops at Width * 4, which leaves the padding at
// Marker.
Image RandomImage(int32_t Width, int32_t Height, uint32_t Seed, int32_t Padding = 0)
{
    Image Result = MakeImage(Width, Height, Padding);
    std::mt19937 Random(Seed);
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t Byte = 0; Byte < Width * 4; ++Byte)
        {
            Result.Bytes[size_t(Y) * size_t(Result.Stride) + size_t(Byte)] = uint8_t(Random() & 0xFFu);
        }
    }
    return Result;
}

// The scale is not passed anywhere. It follows from the sizes of the two images, so a test picks
// it through the size it gives Dest.
bool Resample(int32_t Filter, const Image& Source, Image& Dest)
{
    return ResampleImage(Filter, Source.Width, Source.Height, Source.Stride, Source.Bytes.data(), Dest.Width,
                         Dest.Height, Dest.Stride, Dest.Bytes.data());
}

// Owns a table for one test.
struct Table
{
    // Keeps the outcome in Made because a fatal gtest assertion cannot be used in a constructor.
    // The test has to assert Made before it reads any pairs.
    Table(int32_t Filter, int32_t SourceCount, int32_t DestCount)
    {
        Made = MakeFilterContributions(Filter, SourceCount, DestCount, &Contributions);
    }
    ~Table() { FreeFilterContributions(&Contributions); }
    // A copy would hold the same Counts and Pairs pointers, and both destructors would then free
    // them.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Row Dest starts at Pairs[Dest * Stride], with Stride counted in pairs and not in bytes: with
    // a stride of 5, the pairs of sample 2 start at Pairs[10]. Counts[Dest] tells how many of them
    // are in use. The stored order is kept, since the mirroring test compares whole sequences.
    std::vector<int32_t> Indices(int32_t Dest) const
    {
        std::vector<int32_t> Result;
        for (int32_t Pair = 0; Pair < Contributions.Counts[Dest]; ++Pair)
        {
            Result.push_back(Contributions.Pairs[size_t(Dest) * size_t(Contributions.Stride) + size_t(Pair)].SourceIndex);
        }
        return Result;
    }
    // Walks the pairs in the same order as Indices, so element i of both results describes the
    // same pair. The search for the heaviest pair depends on that.
    std::vector<float> Weights(int32_t Dest) const
    {
        std::vector<float> Result;
        for (int32_t Pair = 0; Pair < Contributions.Counts[Dest]; ++Pair)
        {
            Result.push_back(Contributions.Pairs[size_t(Dest) * size_t(Contributions.Stride) + size_t(Pair)].Weight);
        }
        return Result;
    }

    bool Made = false;
    FilterContributions Contributions = {};
};

// The cubic has two pieces that meet at distance 1: 7/6 - 2 + 8/9 and -7/18 + 2 - 10/3 + 16/9 both
// give 1/18. The box is half open, 1 at -0.5 but 0 at 0.5, so a sample on the border between two
// boxes is counted once. A filter number outside the three kernels evaluates to 0.
TEST(PixelFilterKernel, ValuesAtKnownDistances)
{
    struct Case
    {
        int32_t Filter;
        float X;
        double Expected;
    };
    // Cubic: (7/6)x^3 - 2x^2 + 8/9 inside 1, -(7/18)x^3 + 2x^2 - (10/3)x + 16/9 up to 2.
    const Case Cases[] = {
        {CubicFilter, 0.0f, 8.0 / 9.0},     {CubicFilter, 0.5f, 77.0 / 144.0}, {CubicFilter, -0.5f, 77.0 / 144.0},
        {CubicFilter, 1.0f, 1.0 / 18.0},    {CubicFilter, -1.0f, 1.0 / 18.0},  {CubicFilter, 1.5f, -5.0 / 144.0},
        {CubicFilter, 2.0f, 0.0},           {CubicFilter, -3.0f, 0.0},         {LinearFilter, 0.0f, 1.0},
        {LinearFilter, 0.25f, 0.75},        {LinearFilter, -0.5f, 0.5},        {LinearFilter, 1.0f, 0.0},
        {LinearFilter, -1.5f, 0.0},         {BoxFilter, 0.0f, 1.0},            {BoxFilter, -0.5f, 1.0},
        {BoxFilter, 0.49f, 1.0},            {BoxFilter, 0.5f, 0.0},            {BoxFilter, -0.51f, 0.0},
        {3, 0.0f, 0.0},                     {-1, 0.0f, 0.0},
    };
    for (const Case& Each : Cases)
    {
        // The tolerance asks for double arithmetic: 8/9 rounded to a float is already off by about
        // 7e-9. The inputs of the cubic cases are exact as floats, so they add no error of their
        // own.
        EXPECT_NEAR(EvaluatePixelFilter(Each.Filter, Each.X), Each.Expected, 1e-12)
            << "filter " << Each.Filter << " at " << Each.X;
    }
}

// Ties show the rounding: 0.5 and 2.5 go down to 0 and 2, while 1.5 and 3.5 go up to 2 and 4. At
// the top, 254.5 is expected to give 255 although 254 is its even neighbour, and the linear row in
// HandWorkedRowsOfEachKernel expects the same. NaN and the infinities need defined results here
// because converting them straight to an integer is undefined in C++.
TEST(FilteredChannelToByte, RoundsToNearestWithTiesToEvenAndClamps)
{
    struct Case
    {
        float Value;
        uint8_t Expected;
    };
    const Case Cases[] = {
        {-1.0f, 0},    {0.0f, 0},       {0.49f, 0},      {0.5f, 0},      {0.51f, 1},   {1.5f, 2},
        {2.5f, 2},     {3.5f, 4},       {127.5f, 128},   {253.5f, 254},  {254.49f, 254}, {254.5f, 255},
        {255.0f, 255}, {1000.0f, 255},  {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},   {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& Each : Cases)
    {
        EXPECT_EQ(FilteredChannelToByte(Each.Value), Each.Expected) << Each.Value;
    }
}

TEST(FilterContributions, SameSizeCubicWeighsASampleAndItsNeighbours)
{
    // Sample 2 of five is the one whose reach of 2 stays inside the axis, so no mirrored index
    // appears in the expected list.
    Table Same(CubicFilter, 5, 5);
    ASSERT_TRUE(Same.Made);
    // Scale 1, so the pairs run from centre - 2 to centre + 2; those at distance 2 weigh 0.
    EXPECT_EQ(Same.Indices(2), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    const std::vector<float> Weights = Same.Weights(2);
    // The raw weights 1/18 + 16/18 + 1/18 already add up to 1, so normalising leaves the kernel
    // values as they are.
    const double Expected[] = {0.0, 1.0 / 18.0, 8.0 / 9.0, 1.0 / 18.0, 0.0};
    ASSERT_EQ(Weights.size(), 5u);
    for (size_t Pair = 0; Pair < 5; ++Pair)
    {
        EXPECT_NEAR(Weights[Pair], Expected[Pair], 1e-6) << Pair;
    }
}

// The sequences also fix that pairs are neither merged nor dropped: a source sample reached from
// several positions appears several times, and pairs of weight 0 stay in the list.
TEST(FilterContributions, MirrorsBeyondTheEdgesWithoutRepeatingTheEdgeSample)
{
    struct Case
    {
        int32_t Filter, SourceCount, DestCount, Dest;
        std::vector<int32_t> Indices;
    };
    // In the 4 -> 2 case the low side wraps instead of reflecting again: -3 reads 3, then -4 reads
    // 4 % 4 = 0, -5 reads 1 and -6 reads 2. On the high side 4, 5 and 6 read 2, 1 and 0.
    const Case Cases[] = {
        // Positions -2..2 and 2..6 of five samples: -1 reads 1, 5 (= S) reads 3 (= S - 2).
        {CubicFilter, 5, 5, 0, {2, 1, 0, 1, 2}},
        {CubicFilter, 5, 5, 4, {2, 3, 4, 3, 2}},
        // Four samples to two: Reach 6 around centre 0, positions -6..6, mirrored modulo 4.
        {CubicFilter, 4, 2, 0, {2, 1, 0, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0}},
        // Linear magnification 2 -> 3, centre 1: position 2 (= S) reads 0 (= S - 2).
        {LinearFilter, 2, 3, 2, {0, 1, 0}},
        // A single sample: everything reads it.
        {CubicFilter, 1, 1, 0, {0, 0, 0, 0, 0}},
    };
    for (const Case& Each : Cases)
    {
        Table Axis(Each.Filter, Each.SourceCount, Each.DestCount);
        ASSERT_TRUE(Axis.Made);
        EXPECT_EQ(Axis.Indices(Each.Dest), Each.Indices)
            << Each.SourceCount << " -> " << Each.DestCount << " at " << Each.Dest;
    }
}

// The first and last destination samples sit on the first and last source samples, so the step is
// (S - 1) / (D - 1): 9 -> 3 gives 8 / 2 = 4 and the centres 0, 4, 8. With one destination sample
// that divisor would be 0, which is why the size 1 cases have their own expected centre.
TEST(FilterContributions, CornersAlignAndASinglePixelCentresOnTheFirstSample)
{
    struct Case
    {
        int32_t Filter, SourceCount, DestCount;
        std::vector<int32_t> Centres; // the source index of each destination's heaviest pair
    };
    const Case Cases[] = {
        {CubicFilter, 4, 2, {0, 3}},
        {LinearFilter, 4, 2, {0, 3}},
        {CubicFilter, 4, 1, {0}},
        {LinearFilter, 9, 1, {0}},
        // Centres 0, 0.5, 1, 1.5, 2: at a half-way centre both neighbours weigh the same and
        // the first (left) one is taken.
        {CubicFilter, 3, 5, {0, 0, 1, 1, 2}},
        {CubicFilter, 9, 3, {0, 4, 8}},
    };
    for (const Case& Each : Cases)
    {
        Table Axis(Each.Filter, Each.SourceCount, Each.DestCount);
        ASSERT_TRUE(Axis.Made);
        for (int32_t Dest = 0; Dest < Each.DestCount; ++Dest)
        {
            const std::vector<float> Weights = Axis.Weights(Dest);
            const std::vector<int32_t> Indices = Axis.Indices(Dest);
            size_t Heaviest = 0;
            for (size_t Pair = 1; Pair < Weights.size(); ++Pair)
            {
                // The strict comparison keeps the earlier pair on a tie, which the half-way
                // centres of the 3 -> 5 case rely on. Single pairs are compared, not the total
                // weight of a source index that occurs more than once.
                Heaviest = Weights[Pair] > Weights[Heaviest] ? Pair : Heaviest;
            }
            EXPECT_EQ(Indices[Heaviest], Each.Centres[size_t(Dest)])
                << Each.SourceCount << " -> " << Each.DestCount << " at " << Dest;
        }
    }
}

// Kernel values alone do not add up to 1 when the kernel is stretched. Linear 4 -> 2 samples it at
// thirds, 1/3 + 2/3 + 1 + 2/3 + 1/3 = 3, so the weights must be divided by their sum or the image
// would become three times as bright along that axis.
TEST(FilterContributions, WeightsOfEverySampleSumToOne)
{
    const int32_t Sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {4, 2}, {2, 4}, {100, 13}, {13, 100}, {64, 64}};
    for (int32_t Filter = 0; Filter < 3; ++Filter)
    {
        for (const auto& Size : Sizes)
        {
            Table Axis(Filter, Size[0], Size[1]);
            ASSERT_TRUE(Axis.Made);
            for (int32_t Dest = 0; Dest < Size[1]; ++Dest)
            {
                // Summing in double leaves the rounding of the stored float weights as the main
                // error, which the tolerance of 1e-5 has to cover.
                double Sum = 0.0;
                for (const float Weight : Axis.Weights(Dest))
                {
                    Sum += Weight;
                }
                EXPECT_NEAR(Sum, 1.0, 1e-5) << "filter " << Filter << ", " << Size[0] << " -> " << Size[1];
            }
        }
    }
}

TEST(FilterContributions, RefusesBadFiltersAndEmptyAxes)
{
    zvntest::LogCapture Log;
    // Nothing is freed in this test. That is right as long as a refused call leaves Counts and
    // Pairs null, which the two pointer checks confirm.
    FilterContributions Contributions;
    EXPECT_FALSE(MakeFilterContributions(3, 4, 4, &Contributions));
    EXPECT_EQ(Contributions.Counts, nullptr);
    EXPECT_FALSE(MakeFilterContributions(CubicFilter, 0, 4, &Contributions));
    EXPECT_FALSE(MakeFilterContributions(CubicFilter, 4, 0, &Contributions));
    EXPECT_EQ(Contributions.Pairs, nullptr);
}

TEST(ResampleImage, BoxFilterAtTheSameSizeIsAnIdentity)
{
    // Source and destination get different paddings, strides of 160 and 156 bytes, so using one
    // stride for both images would shift the rows and fail the comparison.
    const Image Source = RandomImage(37, 23, 19u, 12);
    Image Dest = MakeImage(37, 23, 8);
    ASSERT_TRUE(Resample(BoxFilter, Source, Dest));
    for (int32_t Y = 0; Y < 23; ++Y)
    {
        ASSERT_EQ(std::memcmp(PixelAt(Dest, 0, Y), Source.Bytes.data() + size_t(Y) * size_t(Source.Stride), 37 * 4),
                  0)
            << "row " << Y;
        for (int32_t Pad = 0; Pad < 8; ++Pad)
        {
            EXPECT_EQ(PixelAt(Dest, 37, Y)[Pad], Marker) << "row " << Y;
        }
    }
}

TEST(ResampleImage, SameSizeCubicBlursAPointIntoItsNeighbours)
{
    Image Source = MakeImage(5, 5);
    // MakeImage leaves the pixels at Marker, so they must be cleared first or the background would
    // add to every expected value.
    std::fill(Source.Bytes.begin(), Source.Bytes.end(), uint8_t(0));
    // Four different channel values make a swapped channel visible, and the 0 shows that no
    // channel leaks into another.
    const uint8_t Point[4] = {255, 0, 90, 180};
    std::memcpy(PixelAt(Source, 2, 2), Point, 4);
    Image Dest = MakeImage(5, 5);
    ASSERT_TRUE(Resample(CubicFilter, Source, Dest));
    // Per channel v: centre v (8/9)^2, edge neighbours v (8/9)(1/18), corners v (1/18)^2.
    const uint8_t Centre[4] = {201, 0, 71, 142};   // 201.48, 0, 71.11, 142.22
    const uint8_t Side[4] = {13, 0, 4, 9};         // 12.59, 0, 4.44, 8.89
    const uint8_t Corner[4] = {1, 0, 0, 1};        // 0.79, 0, 0.28, 0.56
    const uint8_t Zero[4] = {0, 0, 0, 0};
    for (int32_t Y = 0; Y < 5; ++Y)
    {
        for (int32_t X = 0; X < 5; ++X)
        {
            const int32_t Away = std::abs(X - 2) + std::abs(Y - 2);
            const bool Near = std::abs(X - 2) <= 1 && std::abs(Y - 2) <= 1;
            // Near has to be tested first: the pixel two steps straight to the side also has Away
            // 2 and would otherwise be taken for a corner.
            const uint8_t* Expected = !Near ? Zero : Away == 0 ? Centre : Away == 1 ? Side : Corner;
            for (int32_t Channel = 0; Channel < 4; ++Channel)
            {
                EXPECT_EQ(PixelAt(Dest, X, Y)[Channel], Expected[Channel]) << X << ", " << Y << " channel " << Channel;
            }
        }
    }
}

// Source and destination are one row high, so the vertical pass reads that single row with weights
// that sum to 1 and the results show the horizontal kernel alone.
TEST(ResampleImage, HandWorkedRowsOfEachKernel)
{
    struct Case
    {
        const char* Name;
        int32_t Filter;
        std::vector<uint8_t> Source; // one row of pixels, four channels each
        std::vector<uint8_t> Expected;
    };
    const Case Cases[] = {
        // Box 4 -> 2: centres 0 and 3, reach 1.5: (p1 + p0 + p1) / 3 and (p2 + p3 + p2) / 3.
        {"box 4 to 2",
         BoxFilter,
         {0, 3, 30, 90, 30, 6, 60, 90, 60, 9, 90, 90, 90, 12, 120, 90},
         {20, 5, 50, 90, 70, 10, 100, 90}},
        // Linear 2 -> 3: p0, (p0 + p1) / 2, p1; the middle values 55.5, 0.5, 1.5, 254.5 round
        // to 56, 0, 2 and 255.
        {"linear 2 to 3", LinearFilter, {10, 0, 1, 254, 101, 1, 2, 255}, {10, 0, 1, 254, 56, 0, 2, 255, 101, 1, 2, 255}},
    };
    for (const Case& Each : Cases)
    {
        Image Source = MakeImage(int32_t(Each.Source.size() / 4), 1);
        std::memcpy(Source.Bytes.data(), Each.Source.data(), Each.Source.size());
        Image Dest = MakeImage(int32_t(Each.Expected.size() / 4), 1);
        ASSERT_TRUE(Resample(Each.Filter, Source, Dest)) << Each.Name;
        // Neither image has padding, so the whole buffer can be compared with the listed pixels.
        EXPECT_EQ(Dest.Bytes, Each.Expected) << Each.Name;
    }
}

TEST(ResampleImage, SinglePixelFromAWholeImage)
{
    // Box 2x2 -> 1x1: weights 0 (mirrored position -1), 1/2, 1/2 on each axis, so the four
    // pixels are averaged: rows 15 and 35.5, then 25.25.
    Image Square = MakeImage(2, 2);
    // The 41 catches rounding between the two passes: if the row mean 35.5 were stored as 36, the
    // result would be (15 + 36) / 2 = 25.5, which rounds to 26 and not 25.
    const uint8_t Values[4] = {10, 20, 30, 41};
    for (int32_t Pixel = 0; Pixel < 4; ++Pixel)
    {
        std::memset(PixelAt(Square, Pixel % 2, Pixel / 2), Values[Pixel], 4);
    }
    Image One = MakeImage(1, 1);
    ASSERT_TRUE(Resample(BoxFilter, Square, One));
    EXPECT_EQ(One.Bytes, (std::vector<uint8_t>{25, 25, 25, 25}));

    // Every kernel keeps a uniform image uniform, however far it reaches.
    Image Uniform = MakeImage(300, 170);
    for (size_t Byte = 0; Byte < Uniform.Bytes.size(); Byte += 4)
    {
        const uint8_t Pixel[4] = {77, 0, 255, 128};
        std::memcpy(Uniform.Bytes.data() + Byte, Pixel, 4);
    }
    // Going from 300 x 170 to one pixel stretches the kernel over the whole image and past its
    // edges, so mirroring runs over long distances and a weight sum away from 1 would change the
    // 77 or the 128.
    for (int32_t Filter = 0; Filter < 3; ++Filter)
    {
        Image Level = MakeImage(1, 1);
        ASSERT_TRUE(Resample(Filter, Uniform, Level));
        EXPECT_EQ(Level.Bytes, (std::vector<uint8_t>{77, 0, 255, 128})) << "filter " << Filter;
    }
}

// The same tables applied column by column: for each destination column every source row is
// filtered horizontally into a column of SourceHeight values, then each destination row sums
// weight x column value. The row-by-row resampler must give exactly these bytes.
Image ColumnByColumn(int32_t Filter, const Image& Source, int32_t DestWidth, int32_t DestHeight)
{
    Image Dest = MakeImage(DestWidth, DestHeight);
    FilterContributions Across;
    FilterContributions Down;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    EXPECT_TRUE(MakeFilterContributions(Filter, Source.Width, DestWidth, &Across));
    EXPECT_TRUE(MakeFilterContributions(Filter, Source.Height, DestHeight, &Down));
    // One unrounded float per channel and source row. The negative lobes of the cubic can push
    // these values below 0 or above 255, and they must be kept that way until the vertical sum.
    std::vector<float> Column(size_t(Source.Height) * 4u);
    for (int32_t X = 0; X < DestWidth; ++X)
    {
        for (int32_t Row = 0; Row < Source.Height; ++Row)
        {
            for (int32_t Channel = 0; Channel < 4; ++Channel)
            {
                // The sum has to be float and follow the pair order. Float addition depends on
                // order and precision, so a double or a reordered loop could tip a value near a
                // tie into the next byte and break the exact match.
                float Sum = 0.0f;
                for (int32_t Pair = 0; Pair < Across.Counts[X]; ++Pair)
                {
                    const FilterContribution& Each = Across.Pairs[size_t(X) * size_t(Across.Stride) + size_t(Pair)];
                    Sum += Each.Weight * float(Source.Bytes[size_t(Row) * size_t(Source.Stride) +
                                                            size_t(Each.SourceIndex) * 4u + size_t(Channel)]);
                }
                Column[size_t(Row) * 4u + size_t(Channel)] = Sum;
            }
        }
        for (int32_t Y = 0; Y < DestHeight; ++Y)
        {
            for (int32_t Channel = 0; Channel < 4; ++Channel)
            {
                float Sum = 0.0f;
                for (int32_t Pair = 0; Pair < Down.Counts[Y]; ++Pair)
                {
                    const FilterContribution& Each = Down.Pairs[size_t(Y) * size_t(Down.Stride) + size_t(Pair)];
                    // In this pass SourceIndex is a row number, so it selects an entry of Column
                    // and not a pixel in the image.
                    Sum += Each.Weight * Column[size_t(Each.SourceIndex) * 4u + size_t(Channel)];
                }
                // The single place where a value is rounded and clamped, after both passes.
                PixelAt(Dest, X, Y)[Channel] = FilteredChannelToByte(Sum);
            }
        }
    }
    FreeFilterContributions(&Down);
    FreeFilterContributions(&Across);
    return Dest;
}

// The cases mix shrinking and enlarging, also with a different direction per axis as in 17 x 9 ->
// 4 x 30, so exchanging the two tables or their sizes cannot go unnoticed.
TEST(ResampleImage, RowByRowGivesTheBytesOfTheColumnByColumnPass)
{
    struct Case
    {
        int32_t Filter, SourceWidth, SourceHeight, DestWidth, DestHeight;
    };
    const Case Cases[] = {
        {CubicFilter, 37, 23, 8, 5},   {CubicFilter, 5, 5, 5, 5},    {CubicFilter, 13, 7, 29, 17},
        {CubicFilter, 64, 64, 1, 1},   {CubicFilter, 1, 1, 3, 4},    {CubicFilter, 300, 2, 7, 2},
        {CubicFilter, 4, 40, 2, 1},    {CubicFilter, 3, 200, 3, 9},  {LinearFilter, 17, 9, 4, 30},
        {LinearFilter, 2, 2, 31, 31},  {BoxFilter, 9, 31, 20, 3},    {BoxFilter, 128, 96, 16, 12},
    };
    uint32_t Seed = 1;
    for (const Case& Each : Cases)
    {
        // A new seed per case gives each its own pixels. The 4 bytes of padding hold Marker, which
        // would show up in the sums if rows were read as if they were packed.
        const Image Source = RandomImage(Each.SourceWidth, Each.SourceHeight, Seed++, 4);
        Image Dest = MakeImage(Each.DestWidth, Each.DestHeight);
        ASSERT_TRUE(Resample(Each.Filter, Source, Dest));
        EXPECT_EQ(Dest.Bytes, ColumnByColumn(Each.Filter, Source, Each.DestWidth, Each.DestHeight).Bytes)
            << "filter " << Each.Filter << ", " << Each.SourceWidth << "x" << Each.SourceHeight << " -> "
            << Each.DestWidth << "x" << Each.DestHeight;
    }
}

TEST(ResampleImage, RefusesWithoutWritingAnything)
{
    const Image Source = RandomImage(8, 8, 5u);
    struct Case
    {
        const char* Name;
        int32_t Filter, SourceWidth, SourceHeight, DestWidth, DestHeight;
        // True when the refusal must log one message. An unknown filter is reported, while an
        // empty or negative size returns false silently.
        bool Reported;
    };
    const Case Cases[] = {
        {"filter 3", 3, 8, 8, 4, 4, true},          {"filter -1", -1, 8, 8, 4, 4, true},
        {"zero source width", CubicFilter, 0, 8, 4, 4, false},
        {"zero source height", CubicFilter, 8, 0, 4, 4, false},
        {"zero destination width", CubicFilter, 8, 8, 0, 4, false},
        {"zero destination height", BoxFilter, 8, 8, 4, 0, false},
        {"negative width", LinearFilter, -8, 8, 4, 4, false},
    };
    for (const Case& Each : Cases)
    {
        // Created anew for each case, so the message count is not affected by the refusals before
        // it.
        zvntest::LogCapture Log;
        Image Dest = MakeImage(4, 4);
        EXPECT_FALSE(ResampleImage(Each.Filter, Each.SourceWidth, Each.SourceHeight, Source.Stride,
                                   Source.Bytes.data(), Each.DestWidth, Each.DestHeight, Dest.Stride,
                                   Dest.Bytes.data()))
            << Each.Name;
        EXPECT_EQ(Dest.Bytes, MakeImage(4, 4).Bytes) << Each.Name;
        if (Each.Reported)
        {
            // Fatal, because the lines below read Messages[0].
            ASSERT_EQ(Log.Messages.size(), 1u) << Each.Name;
            EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
            // Starts at the closing bracket of the message prefix. The prefix itself is checked
            // just for the module name, so its other parts may change without failing the test.
            const std::string Tail = "): Invalid pixel filter specified (" + std::to_string(Each.Filter) + ")";
            EXPECT_NE(Log.Messages[0].Text.find("zarvel_image_operations"), std::string::npos) << Log.Messages[0].Text;
            EXPECT_NE(Log.Messages[0].Text.find(Tail), std::string::npos) << Log.Messages[0].Text;
        }
        else
        {
            EXPECT_TRUE(Log.Messages.empty()) << Each.Name;
        }
    }
}

TEST(ResampleImage, FailsWithAMessageWhenWorkingMemoryIsRefused)
{
    ConversionContext Context(64);
    // Declared after Context, so it is destroyed first and never outlives the context it points
    // to.
    ContextScope Scope(&Context);
    zvntest::LogCapture Log;
    const Image Source = RandomImage(32, 32, 7u);
    Image Dest = MakeImage(16, 16);
    EXPECT_FALSE(Resample(CubicFilter, Source, Dest));
    // The destination still holds nothing but Marker, so the failure must come before the first
    // row is written.
    EXPECT_EQ(Dest.Bytes, MakeImage(16, 16).Bytes);
    EXPECT_TRUE(Context.Budget->LimitReached.load());
    // Messages without the module name are allowed too, so the loop looks for at least one that
    // has it and does not fix their number or order.
    bool Named = false;
    for (const zvntest::LoggedMessage& Message : Log.Messages)
    {
        Named = Named || Message.Text.find("zarvel_image_operations") != std::string::npos;
    }
    EXPECT_TRUE(Named);
}

} // namespace
