// The separable resampler. Each axis gets a table of (weight, source index) pairs per
// destination sample; the horizontal pass filters source rows into float rows of DestWidth
// pixels, the vertical pass combines those rows into each destination row.
//
// Memory is walked row by row: a horizontally filtered source row is kept in a small
// direct-mapped cache of rows (slot = source row mod the cache's row count) and the vertical
// sums accumulate into one float row per destination row. Every output channel is still the
// same single-precision sums in the same order as filtering column by column through a
// buffer of SourceHeight filtered values: the horizontal value of (source row, destination
// column) is the x sum in table order, and the vertical value adds weight × that value in y
// table order starting from 0. The cache only decides how often a row is filtered, never what
// is summed: a row needed again after eviction is filtered again, identically.

#include "rt/zarvel_image_operations.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zarvel
{
namespace
{

constexpr int32_t PixelFilterCount = 3;

// Support radius of each filter, in source samples at magnification.
constexpr float FilterSupport[PixelFilterCount] = {2.0f, 1.0f, 0.5f};

uint64_t Align8(uint64_t Size)
{
    return (Size + 7u) & ~uint64_t(7u);
}

bool ValidFilter(int32_t Filter)
{
    return Filter >= 0 && Filter < PixelFilterCount;
}

void ReportInvalidFilter(int32_t Filter)
{
    Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Invalid pixel filter specified (%d)", ZARVEL_HERE, Filter);
}

// Sizes go into the log as %.0f: the log's formatter has no 64-bit integer directive.
void* AllocateWork(uint64_t Size)
{
    if (Size > UINT32_MAX)
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Resampling needs %.0f bytes, more than one block can hold",
            ZARVEL_HERE, double(Size));
        return nullptr;
    }
    void* Block = AllocateCallback(ZARVEL_HERE, DefaultAlignment, uint32_t(Size));
    if (Block == nullptr)
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Out of memory for %.0f bytes of resampling tables",
            ZARVEL_HERE, double(Size));
    }
    return Block;
}

// Source index j mirrored into [0, Count) without repeating the edge sample.
int32_t MirrorIndex(int64_t Index, int32_t Count)
{
    if (Index < 0)
    {
        return int32_t((-Index) % Count);
    }
    if (Index >= Count)
    {
        return int32_t(Count - 1 - ((Index + 1 - Count) % Count));
    }
    return int32_t(Index);
}

} // namespace

double EvaluatePixelFilter(int32_t Filter, float X)
{
    const double Distance = std::fabs(double(X));
    switch (Filter)
    {
    case CubicFilter:
        if (Distance < 1.0)
        {
            return 1.1666666666666667 * Distance * Distance * Distance + -2.0 * Distance * Distance +
                   0.8888888888888888;
        }
        if (Distance < 2.0)
        {
            return -0.3888888888888889 * Distance * Distance * Distance + 2.0 * Distance * Distance +
                   -3.3333333333333335 * Distance + 1.7777777777777777;
        }
        return 0.0;
    case LinearFilter:
        return Distance < 1.0 ? 1.0 - Distance : 0.0;
    case BoxFilter:
        return (X >= -0.5f && X < 0.5f) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

uint8_t FilteredChannelToByte(float Value)
{
    if (!(Value > 0.0f))
    {
        return 0;
    }
    if (Value >= 254.5f)
    {
        return 255;
    }
    // Exact in single precision for 0 < Value < 254.5: Floor and Value share their exponent
    // range (or Floor is 0), so the difference is representable.
    const float Floor = std::floor(Value);
    const float Fraction = Value - Floor;
    uint32_t Integer = uint32_t(Floor);
    if (Fraction > 0.5f || (Fraction == 0.5f && (Integer & 1u) != 0))
    {
        ++Integer;
    }
    return uint8_t(Integer);
}

bool MakeFilterContributions(int32_t Filter, int32_t SourceCount, int32_t DestCount, FilterContributions* Table)
{
    *Table = {0, 0, 0, nullptr, nullptr};
    if (!ValidFilter(Filter))
    {
        ReportInvalidFilter(Filter);
        return false;
    }
    if (SourceCount < 1 || DestCount < 1)
    {
        return false;
    }

    const double ScaleInDouble = (DestCount == 1 || SourceCount == 1)
                                     ? double(DestCount) / double(SourceCount)
                                     : double(DestCount - 1) / double(SourceCount - 1);
    const float Scale = float(ScaleInDouble);
    const float InvScale = 1.0f / Scale;
    const float Support = FilterSupport[Filter];
    const bool Minifying = Scale < 1.0f;
    const float Reach = Minifying ? InvScale * Support : Support;
    const int64_t Width = Minifying ? int64_t(std::ceil(2.0f * Reach + 1.0f)) : int64_t(2.0f * Support + 1.0f);

    // The pair count of a sample is Right - Left + 1; in exact arithmetic it never passes
    // Width, but Centre ± Reach are rounded, so the stride is the larger of the two.
    int64_t Stride = Width;
    for (int32_t Index = 0; Index < DestCount; ++Index)
    {
        const float Centre = float(Index) * InvScale;
        const int64_t Right = int64_t(std::floor(Centre + Reach));
        const int64_t Left = int64_t(std::ceil(Centre - Reach));
        if (Right - Left + 1 > Stride)
        {
            Stride = Right - Left + 1;
        }
    }

    const uint64_t CountsBytes = Align8(uint64_t(DestCount) * sizeof(int32_t));
    const uint64_t PairsBytes = uint64_t(DestCount) * uint64_t(Stride) * sizeof(FilterContribution);
    if (Stride > INT32_MAX || PairsBytes / sizeof(FilterContribution) / uint64_t(DestCount) != uint64_t(Stride))
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): A filter of %.0f samples cannot be tabled", ZARVEL_HERE,
            double(Stride));
        return false;
    }
    auto* Block = static_cast<uint8_t*>(AllocateWork(CountsBytes + PairsBytes));
    if (Block == nullptr)
    {
        return false;
    }
    Table->SourceCount = SourceCount;
    Table->DestCount = DestCount;
    Table->Stride = int32_t(Stride);
    Table->Counts = reinterpret_cast<int32_t*>(Block);
    Table->Pairs = reinterpret_cast<FilterContribution*>(Block + CountsBytes);

    for (int32_t Index = 0; Index < DestCount; ++Index)
    {
        const float Centre = float(Index) * InvScale;
        const int64_t Right = int64_t(std::floor(Centre + Reach));
        const int64_t Left = int64_t(std::ceil(Centre - Reach));
        FilterContribution* Pairs = Table->Pairs + uint64_t(Index) * uint64_t(Stride);
        float Sum = 0.0f;
        int32_t Count = 0;
        for (int64_t Position = Left; Position <= Right; ++Position)
        {
            const float Distance = Centre - float(Position);
            const float Weight = Minifying ? float(EvaluatePixelFilter(Filter, Distance * Scale) * double(Scale))
                                           : float(EvaluatePixelFilter(Filter, Distance));
            Pairs[Count] = {Weight, MirrorIndex(Position, SourceCount)};
            Sum += Weight;
            ++Count;
        }
        // A sum of 0 would turn every weight into NaN; the weights stay 0 then.
        if (Sum != 0.0f)
        {
            const float InvSum = 1.0f / Sum;
            for (int32_t Pair = 0; Pair < Count; ++Pair)
            {
                Pairs[Pair].Weight *= InvSum;
            }
        }
        Table->Counts[Index] = Count;
    }
    return true;
}

void FreeFilterContributions(FilterContributions* Table)
{
    if (Table->Counts != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Table->Counts);
    }
    *Table = {0, 0, 0, nullptr, nullptr};
}

namespace
{

// Filters source row Row horizontally into DestWidth × 4 floats, channel by channel.
void FilterRow(const FilterContributions& Across, const uint8_t* SourceRow, float* Filtered)
{
    for (int32_t Column = 0; Column < Across.DestCount; ++Column)
    {
        const FilterContribution* Pairs = Across.Pairs + uint64_t(Column) * uint64_t(Across.Stride);
        const int32_t Count = Across.Counts[Column];
        float Sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t Pair = 0; Pair < Count; ++Pair)
        {
            const uint8_t* Pixel = SourceRow + uint64_t(Pairs[Pair].SourceIndex) * 4u;
            const float Weight = Pairs[Pair].Weight;
            for (int32_t Channel = 0; Channel < 4; ++Channel)
            {
                Sum[Channel] += Weight * float(Pixel[Channel]);
            }
        }
        float* Out = Filtered + uint64_t(Column) * 4u;
        for (int32_t Channel = 0; Channel < 4; ++Channel)
        {
            Out[Channel] = Sum[Channel];
        }
    }
}

} // namespace

bool ResampleImage(int32_t Filter, int32_t SourceWidth, int32_t SourceHeight, int32_t SourceStride,
                   const void* SourcePixels, int32_t DestWidth, int32_t DestHeight, int32_t DestStride,
                   void* DestPixels)
{
    if (!ValidFilter(Filter))
    {
        ReportInvalidFilter(Filter);
        return false;
    }
    if (SourceWidth < 1 || SourceHeight < 1 || DestWidth < 1 || DestHeight < 1 || SourcePixels == nullptr ||
        DestPixels == nullptr)
    {
        return false;
    }

    FilterContributions Across;
    FilterContributions Down;
    if (!MakeFilterContributions(Filter, SourceWidth, DestWidth, &Across))
    {
        return false;
    }
    if (!MakeFilterContributions(Filter, SourceHeight, DestHeight, &Down))
    {
        FreeFilterContributions(&Across);
        return false;
    }

    // Enough cached rows for every distinct row one destination row reads in the usual case
    // (a window of at most Down.Stride consecutive rows), never more rows than the source has.
    const int32_t CacheRows = Down.Stride < SourceHeight ? Down.Stride : SourceHeight;
    const uint64_t RowFloats = uint64_t(DestWidth) * 4u;
    const uint64_t TagsBytes = Align8(uint64_t(CacheRows) * sizeof(int32_t));
    const uint64_t CacheBytes = uint64_t(CacheRows) * RowFloats * sizeof(float);
    const uint64_t SumBytes = RowFloats * sizeof(float);
    auto* Work = static_cast<uint8_t*>(AllocateWork(TagsBytes + CacheBytes + SumBytes));
    if (Work == nullptr)
    {
        FreeFilterContributions(&Down);
        FreeFilterContributions(&Across);
        return false;
    }
    auto* Tags = reinterpret_cast<int32_t*>(Work);
    auto* Cache = reinterpret_cast<float*>(Work + TagsBytes);
    auto* Sums = reinterpret_cast<float*>(Work + TagsBytes + CacheBytes);
    for (int32_t Slot = 0; Slot < CacheRows; ++Slot)
    {
        Tags[Slot] = -1;
    }

    const auto* Source = static_cast<const uint8_t*>(SourcePixels);
    auto* Dest = static_cast<uint8_t*>(DestPixels);
    for (int32_t Row = 0; Row < DestHeight; ++Row)
    {
        const FilterContribution* Pairs = Down.Pairs + uint64_t(Row) * uint64_t(Down.Stride);
        const int32_t Count = Down.Counts[Row];
        for (uint64_t Value = 0; Value < RowFloats; ++Value)
        {
            Sums[Value] = 0.0f;
        }
        for (int32_t Pair = 0; Pair < Count; ++Pair)
        {
            const int32_t SourceRow = Pairs[Pair].SourceIndex;
            const int32_t Slot = SourceRow % CacheRows;
            float* Filtered = Cache + uint64_t(Slot) * RowFloats;
            if (Tags[Slot] != SourceRow)
            {
                FilterRow(Across, Source + int64_t(SourceRow) * int64_t(SourceStride), Filtered);
                Tags[Slot] = SourceRow;
            }
            const float Weight = Pairs[Pair].Weight;
            for (uint64_t Value = 0; Value < RowFloats; ++Value)
            {
                Sums[Value] += Weight * Filtered[Value];
            }
        }
        uint8_t* Out = Dest + int64_t(Row) * int64_t(DestStride);
        for (uint64_t Value = 0; Value < RowFloats; ++Value)
        {
            Out[Value] = FilteredChannelToByte(Sums[Value]);
        }
    }

    DeallocateCallback(ZARVEL_HERE, Work);
    FreeFilterContributions(&Down);
    FreeFilterContributions(&Across);
    return true;
}

} // namespace zarvel
