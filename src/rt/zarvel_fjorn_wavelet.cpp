#include "rt/zarvel_fjorn_wavelet.h"

#include "rt/zarvel_context.h"

namespace zarvel
{

namespace
{

// Rounds a 16.16 fixed-point sum to an integer: half-way values away from zero by one step
// less than a half on the positive side (v + 32767) and a full half on the negative side
// (v - 32768), the division truncating toward zero.
int64_t Fix16(int64_t Value)
{
    return Value >= 0 ? (Value + 32767) / 65536 : (Value - 32768) / 65536;
}

// Samples are stored as 16-bit; wider results keep their low 16 bits.
int16_t Store16(int64_t Value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(Value) & 0xFFFFu));
}

} // namespace

void FjornAnalysis97Line(const int16_t* In, int32_t Count, int16_t* Low, int16_t* High)
{
    // Symmetric extension about the first and last samples: x[-k] = x[k], x[n-1+k] = x[n-1-k].
    // Count >= 10, so one reflection covers the widest tap (4).
    const auto X = [&](int32_t Index) -> int64_t {
        if (Index < 0)
        {
            Index = -Index;
        }
        if (Index > Count - 1)
        {
            Index = 2 * (Count - 1) - Index;
        }
        return In[Index];
    };
    // The sums reach about 2^32 for 16-bit input: they are accumulated in 64 bits.
    for (int32_t I = 0; I < Count / 2; ++I)
    {
        const int32_t E = 2 * I;
        const int64_t LowSum = 55883 * X(E) + 24733 * (X(E - 1) + X(E + 1)) - 7250 * (X(E - 2) + X(E + 2)) -
                               1563 * (X(E - 3) + X(E + 3)) + 2479 * (X(E - 4) + X(E + 4));
        const int64_t HighSum = -51674 * X(E + 1) + 27400 * (X(E) + X(E + 2)) + 2667 * (X(E - 1) + X(E + 3)) -
                                4230 * (X(E - 2) + X(E + 4));
        Low[I] = Store16(Fix16(LowSum));
        High[I] = Store16(Fix16(HighSum));
    }
}

void FjornAnalysisTwoTapLine(const int16_t* In, int32_t Count, int16_t* Low, int16_t* High)
{
    for (int32_t I = 0; I < Count / 2; ++I)
    {
        const int32_t A = In[2 * I];
        const int32_t B = In[2 * I + 1];
        Low[I] = Store16((A + B) / 2);
        High[I] = Store16(A - B);
    }
}

void FjornWaveletTransform(int16_t* Plane, int32_t PlaneWidth, int32_t PlaneHeight)
{
    const int32_t Longest = PlaneWidth > PlaneHeight ? PlaneWidth : PlaneHeight;
    Vector<int16_t> Line(static_cast<size_t>(Longest));
    Vector<int16_t> Low(static_cast<size_t>(Longest / 2));
    Vector<int16_t> High(static_cast<size_t>(Longest / 2));
    const auto At = [&](int32_t Row, int32_t Column) -> int16_t& {
        return Plane[static_cast<size_t>(Row) * static_cast<size_t>(PlaneWidth) + static_cast<size_t>(Column)];
    };
    for (int32_t Level = 1; Level <= 4; ++Level)
    {
        const int32_t RowStep = 1 << (Level - 1);
        const int32_t Width = PlaneWidth >> (Level - 1);
        const int32_t Height = PlaneHeight >> (Level - 1);
        const auto Vertical = Height >= 10 ? FjornAnalysis97Line : FjornAnalysisTwoTapLine;
        const auto Horizontal = Width >= 12 ? FjornAnalysis97Line : FjornAnalysisTwoTapLine;
        // Vertical pass: low-pass values to the even rows, high-pass to the odd rows of the
        // band's row set.
        for (int32_t Column = 0; Column < Width; ++Column)
        {
            for (int32_t Row = 0; Row < Height; ++Row)
            {
                Line[static_cast<size_t>(Row)] = At(Row * RowStep, Column);
            }
            Vertical(Line.data(), Height, Low.data(), High.data());
            for (int32_t I = 0; I < Height / 2; ++I)
            {
                At(2 * I * RowStep, Column) = Low[static_cast<size_t>(I)];
                At((2 * I + 1) * RowStep, Column) = High[static_cast<size_t>(I)];
            }
        }
        // Horizontal pass over every row of the vertical result: low-pass values to the left
        // half, high-pass to the right half.
        for (int32_t Row = 0; Row < Height; ++Row)
        {
            int16_t* Samples = &At(Row * RowStep, 0);
            Horizontal(Samples, Width, Low.data(), High.data());
            for (int32_t I = 0; I < Width / 2; ++I)
            {
                Samples[I] = Low[static_cast<size_t>(I)];
                Samples[Width / 2 + I] = High[static_cast<size_t>(I)];
            }
        }
    }
}

} // namespace zarvel
