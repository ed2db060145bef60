#include "rt/zarvel_s3tc_encoder.h"

#include "rt/zarvel_bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarvel
{

namespace
{

// Division by 3, truncating, for 0 .. 255 (the largest dividend is 2 x 63 + 63). Built at
// compile time, so it is immutable and shared by every thread. Absolute differences are
// computed, not looked up: the distance loops below run over 16 lanes at once, which a table
// lookup would prevent.
constexpr std::array<uint8_t, 256> MakeDivideBy3()
{
    std::array<uint8_t, 256> Table = {};
    for (int32_t Value = 0; Value < 256; ++Value)
    {
        Table[size_t(Value)] = static_cast<uint8_t>(Value / 3);
    }
    return Table;
}
constexpr std::array<uint8_t, 256> DivideBy3 = MakeDivideBy3();

constexpr int32_t BlockPixels = 16;
constexpr int32_t ChannelLimit[3] = {31, 63, 31}; // R5, G6, B5

const uint8_t* PixelAt(const uint8_t* Pixels, int32_t StrideInPixels, int32_t Index)
{
    return Pixels + (std::ptrdiff_t(Index / 4) * StrideInPixels + Index % 4) * 4;
}

// The distinct quantised keys of a block (R5 << 16 | G6 << 8 | B5) in the order they first
// appear, with their channels and pixel counts. Lanes past Count are zero (count 0), so the
// 16-lane loops may run over them.
struct ColorKeys
{
    int32_t Count;
    uint32_t Key[BlockPixels];
    uint8_t Channel[3][BlockPixels];
    uint8_t Weight[BlockPixels];
    int8_t PixelKey[BlockPixels]; // the key of each pixel; -1 for a pixel left out
};

// Gathers the keys of the block's pixels; with OpaqueOnly, only pixels whose alpha is at least
// 128 take part.
void GatherKeys(const uint8_t* Pixels, int32_t StrideInPixels, bool OpaqueOnly, ColorKeys& Keys)
{
    Keys = ColorKeys{};
    for (int32_t Index = 0; Index < BlockPixels; ++Index)
    {
        const uint8_t* Pixel = PixelAt(Pixels, StrideInPixels, Index);
        Keys.PixelKey[Index] = -1;
        if (OpaqueOnly && Pixel[3] < 128)
        {
            continue;
        }
        const uint32_t Key = uint32_t(Pixel[0] >> 3) << 16 | uint32_t(Pixel[1] >> 2) << 8 | uint32_t(Pixel[2] >> 3);
        int32_t Found = 0;
        while (Found < Keys.Count && Keys.Key[Found] != Key)
        {
            ++Found;
        }
        if (Found == Keys.Count)
        {
            Keys.Key[Found] = Key;
            Keys.Channel[0][Found] = static_cast<uint8_t>(Key >> 16);
            Keys.Channel[1][Found] = static_cast<uint8_t>(Key >> 8 & 0xFF);
            Keys.Channel[2][Found] = static_cast<uint8_t>(Key & 0xFF);
            ++Keys.Count;
        }
        ++Keys.Weight[Found];
        Keys.PixelKey[Index] = static_cast<int8_t>(Found);
    }
}

uint16_t RGB565(const uint8_t Color[3])
{
    return static_cast<uint16_t>(Color[0] << 11 | Color[1] << 5 | Color[2]);
}

uint16_t RGB565OfKey(uint32_t Key)
{
    return static_cast<uint16_t>((Key >> 16) << 11 | (Key >> 8 & 0xFF) << 5 | (Key & 0xFF));
}

int32_t Absolute(int32_t Value)
{
    return Value < 0 ? -Value : Value;
}

// The sum of absolute channel differences between a key and a colour.
int32_t Distance(const ColorKeys& Keys, int32_t Key, const uint8_t Color[3])
{
    return Absolute(Keys.Channel[0][Key] - Color[0]) + Absolute(Keys.Channel[1][Key] - Color[1]) +
           Absolute(Keys.Channel[2][Key] - Color[2]);
}

void WriteColorBlock(uint8_t* Block, uint16_t Color0, uint16_t Color1, uint32_t Indices)
{
    WriteUInt16LE(Block, Color0);
    WriteUInt16LE(Block + 2, Color1);
    WriteUInt32LE(Block + 4, Indices);
}

// Endpoints A <= B of the search, per channel in quantised units.
struct ColorEndpoints
{
    uint8_t A[3];
    uint8_t B[3];
};

// The 64-combination search over the refined channel pairs. Choice bits, from bit 0: red of A,
// red of B, green of A, green of B, blue of A, blue of B; a bit 0 selects the channel's low
// value and 1 its high value. Only combinations with A <= B (red, then green, then blue) are
// evaluated; they are tried as 0 .. 63 ascending and a later one replaces the best only with a
// strictly smaller error, so the earliest wins a tie, and an error of 0 ends the search. The
// error of a combination is the count-weighted sum over the keys of the distance to the
// nearest of its points: A, B and their two thirds (B + 2A) / 3 and (A + 2B) / 3, or with
// ThreePoints A, B and their half (A + B) / 2, each per channel with truncating division.
//
// Every combination's total is computed in full over 16 lanes; abandoning a combination whose
// running sum reaches the best cannot change the winner, since only a strictly smaller total
// replaces it.
uint32_t SearchEndpoints(const ColorKeys& Keys, bool ThreePoints, ColorEndpoints& Result)
{
    uint8_t Low[3];
    uint8_t High[3];
    for (int32_t Channel = 0; Channel < 3; ++Channel)
    {
        int32_t Lo = Keys.Channel[Channel][0];
        int32_t Hi = Lo;
        for (int32_t Key = 1; Key < Keys.Count; ++Key)
        {
            const int32_t Value = Keys.Channel[Channel][Key];
            Lo = Value < Lo ? Value : Lo;
            Hi = Value > Hi ? Value : Hi;
        }
        const S3TCChannelPair Pair = RefineChannelEndpoints(Keys.Channel[Channel], Keys.Weight, Keys.Count,
                                                            ChannelLimit[Channel], S3TCChannelPair{Lo, Hi});
        Low[Channel] = static_cast<uint8_t>(Pair.Low);
        High[Channel] = static_cast<uint8_t>(Pair.High);
    }

    // The palette of every channel for each of its four choices (bit 0: A high, bit 1: B
    // high), and each key's distance to each point. Three-point palettes repeat A as a fourth
    // point, which leaves the nearest distance unchanged.
    alignas(16) uint16_t ChannelDistance[3][4][4][BlockPixels];
    for (int32_t Channel = 0; Channel < 3; ++Channel)
    {
        for (int32_t Choice = 0; Choice < 4; ++Choice)
        {
            const int32_t A = (Choice & 1) != 0 ? High[Channel] : Low[Channel];
            const int32_t B = (Choice & 2) != 0 ? High[Channel] : Low[Channel];
            const int32_t Points[4] = {A, B, ThreePoints ? (A + B) / 2 : DivideBy3[size_t(B + 2 * A)],
                                       ThreePoints ? A : DivideBy3[size_t(A + 2 * B)]};
            for (int32_t Point = 0; Point < 4; ++Point)
            {
                for (int32_t Key = 0; Key < BlockPixels; ++Key)
                {
                    ChannelDistance[Channel][Choice][Point][Key] =
                        static_cast<uint16_t>(Absolute(Keys.Channel[Channel][Key] - Points[Point]));
                }
            }
        }
    }

    uint32_t Best = UINT32_MAX;
    int32_t BestCombination = 0;
    for (int32_t Combination = 0; Combination < 64; ++Combination)
    {
        uint8_t A[3];
        uint8_t B[3];
        for (int32_t Channel = 0; Channel < 3; ++Channel)
        {
            A[Channel] = (Combination >> (2 * Channel) & 1) != 0 ? High[Channel] : Low[Channel];
            B[Channel] = (Combination >> (2 * Channel + 1) & 1) != 0 ? High[Channel] : Low[Channel];
        }
        const bool Ordered = A[0] != B[0] ? A[0] < B[0] : (A[1] != B[1] ? A[1] < B[1] : A[2] <= B[2]);
        if (!Ordered)
        {
            continue;
        }
        const uint16_t(*Red)[BlockPixels] = ChannelDistance[0][Combination & 3];
        const uint16_t(*Green)[BlockPixels] = ChannelDistance[1][Combination >> 2 & 3];
        const uint16_t(*Blue)[BlockPixels] = ChannelDistance[2][Combination >> 4 & 3];
        alignas(16) uint16_t Nearest[BlockPixels];
        for (int32_t Key = 0; Key < BlockPixels; ++Key)
        {
            Nearest[Key] = static_cast<uint16_t>(Red[0][Key] + Green[0][Key] + Blue[0][Key]);
        }
        for (int32_t Point = 1; Point < 4; ++Point)
        {
            for (int32_t Key = 0; Key < BlockPixels; ++Key)
            {
                const uint16_t Sum = static_cast<uint16_t>(Red[Point][Key] + Green[Point][Key] + Blue[Point][Key]);
                Nearest[Key] = Sum < Nearest[Key] ? Sum : Nearest[Key];
            }
        }
        uint32_t Total = 0;
        for (int32_t Key = 0; Key < BlockPixels; ++Key)
        {
            Total += uint32_t(Nearest[Key]) * Keys.Weight[Key];
        }
        if (Total < Best)
        {
            Best = Total;
            BestCombination = Combination;
            if (Best == 0)
            {
                break;
            }
        }
    }
    for (int32_t Channel = 0; Channel < 3; ++Channel)
    {
        Result.A[Channel] = (BestCombination >> (2 * Channel) & 1) != 0 ? High[Channel] : Low[Channel];
        Result.B[Channel] = (BestCombination >> (2 * Channel + 1) & 1) != 0 ? High[Channel] : Low[Channel];
    }
    return Best;
}

// The index of the nearest of Count palette colours to each pixel's key (ties to the lower
// index), for the pixels that have a key; the others keep Fill.
uint32_t NearestIndices(const ColorKeys& Keys, const uint8_t (*Palette)[3], int32_t Count, uint32_t Fill)
{
    uint8_t KeyIndex[BlockPixels] = {};
    for (int32_t Key = 0; Key < Keys.Count; ++Key)
    {
        int32_t BestIndex = 0;
        int32_t BestDistance = Distance(Keys, Key, Palette[0]);
        for (int32_t Index = 1; Index < Count; ++Index)
        {
            const int32_t Each = Distance(Keys, Key, Palette[Index]);
            if (Each < BestDistance)
            {
                BestDistance = Each;
                BestIndex = Index;
            }
        }
        KeyIndex[Key] = static_cast<uint8_t>(BestIndex);
    }
    uint32_t Indices = 0;
    for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
    {
        const int32_t Key = Keys.PixelKey[Pixel];
        Indices |= (Key < 0 ? Fill : uint32_t(KeyIndex[Key])) << (2 * Pixel);
    }
    return Indices;
}

// The four-colour block of Keys: the search's B as colour 0 and A as colour 1.
uint32_t EncodeFourColorBlock(const ColorKeys& Keys, uint8_t* Block)
{
    if (Keys.Count == 1)
    {
        // Black as colour 0 with colour 1 = 0 would read as three-colour mode; 0xFFFF with
        // index 1 (colour 1, black) keeps the block in four-colour mode.
        const uint16_t Color = RGB565OfKey(Keys.Key[0]);
        if (Color == 0)
        {
            WriteColorBlock(Block, 0xFFFF, 0, 0x55555555u);
        }
        else
        {
            WriteColorBlock(Block, Color, 0, 0);
        }
        return 0;
    }
    if (Keys.Count == 2)
    {
        const int32_t Larger = Keys.Key[0] > Keys.Key[1] ? 0 : 1;
        uint32_t Indices = 0;
        for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
        {
            // The pixel's key is one of the two, so it is strictly nearer to its own.
            Indices |= uint32_t(Keys.PixelKey[Pixel] == Larger ? 0 : 1) << (2 * Pixel);
        }
        WriteColorBlock(Block, RGB565OfKey(Keys.Key[Larger]), RGB565OfKey(Keys.Key[1 - Larger]), Indices);
        return 0;
    }
    ColorEndpoints Ends = {};
    const uint32_t Error = SearchEndpoints(Keys, false, Ends);
    uint8_t Palette[4][3];
    for (int32_t Channel = 0; Channel < 3; ++Channel)
    {
        const int32_t A = Ends.A[Channel];
        const int32_t B = Ends.B[Channel];
        Palette[0][Channel] = static_cast<uint8_t>(B);
        Palette[1][Channel] = static_cast<uint8_t>(A);
        Palette[2][Channel] = DivideBy3[size_t(2 * B + A)];
        Palette[3][Channel] = DivideBy3[size_t(B + 2 * A)];
    }
    // Keys order colours as their RGB 565 values do, so A <= B gives colour 0 >= colour 1;
    // when they are equal every pixel is nearest to index 0.
    WriteColorBlock(Block, RGB565(Ends.B), RGB565(Ends.A), NearestIndices(Keys, Palette, 4, 0));
    return Error;
}

// The distinct alpha values of a block, with the bounds the searches start from. Lanes past
// Count repeat the first value and are masked out of the error.
struct AlphaValues
{
    int32_t Count;
    uint8_t Value[BlockPixels];
    uint8_t Mask[BlockPixels]; // 0xFF for a distinct value, 0 for a padding lane
    uint8_t Pixel[BlockPixels];
    int32_t Minimum;
    int32_t Maximum;
    int32_t SmallestAbove1;  // the smallest value >= 2, 255 when none
    int32_t LargestBelow254; // the largest value < 254, 0 when none
};

void GatherAlpha(const uint8_t* Pixels, int32_t StrideInPixels, AlphaValues& Alpha)
{
    Alpha = AlphaValues{};
    Alpha.Minimum = 255;
    Alpha.SmallestAbove1 = 255;
    for (int32_t Index = 0; Index < BlockPixels; ++Index)
    {
        const uint8_t Value = PixelAt(Pixels, StrideInPixels, Index)[3];
        Alpha.Pixel[Index] = Value;
        Alpha.Minimum = Value < Alpha.Minimum ? Value : Alpha.Minimum;
        Alpha.Maximum = Value > Alpha.Maximum ? Value : Alpha.Maximum;
        if (Value >= 2 && Value < Alpha.SmallestAbove1)
        {
            Alpha.SmallestAbove1 = Value;
        }
        if (Value < 254 && Value > Alpha.LargestBelow254)
        {
            Alpha.LargestBelow254 = Value;
        }
        int32_t Found = 0;
        while (Found < Alpha.Count && Alpha.Value[Found] != Value)
        {
            ++Found;
        }
        if (Found == Alpha.Count)
        {
            Alpha.Value[Found] = Value;
            Alpha.Mask[Found] = 0xFF;
            ++Alpha.Count;
        }
    }
    for (int32_t Lane = Alpha.Count; Lane < BlockPixels; ++Lane)
    {
        Alpha.Value[Lane] = Alpha.Value[0];
    }
}

// The sum over the distinct values of the distance to the nearest of the eight levels.
uint32_t AlphaError(const AlphaValues& Alpha, const uint8_t Levels[8])
{
    alignas(16) uint8_t Nearest[BlockPixels];
    for (int32_t Lane = 0; Lane < BlockPixels; ++Lane)
    {
        Nearest[Lane] = 255;
    }
    for (int32_t Level = 0; Level < 8; ++Level)
    {
        const uint8_t At = Levels[Level];
        for (int32_t Lane = 0; Lane < BlockPixels; ++Lane)
        {
            const uint8_t Value = Alpha.Value[Lane];
            const uint8_t Difference = static_cast<uint8_t>(Value > At ? Value - At : At - Value);
            Nearest[Lane] = Difference < Nearest[Lane] ? Difference : Nearest[Lane];
        }
    }
    uint32_t Total = 0;
    for (int32_t Lane = 0; Lane < BlockPixels; ++Lane)
    {
        Total += uint32_t(Nearest[Lane] & Alpha.Mask[Lane]);
    }
    return Total;
}

// The levels an alpha pair represents, in index order: alpha 0 > alpha 1 gives the eight
// interpolated levels, otherwise six with 0 and 255 as levels 6 and 7.
void AlphaLevels(int32_t Alpha0, int32_t Alpha1, uint8_t Levels[8])
{
    Levels[0] = static_cast<uint8_t>(Alpha0);
    Levels[1] = static_cast<uint8_t>(Alpha1);
    if (Alpha0 > Alpha1)
    {
        for (int32_t Step = 1; Step <= 6; ++Step)
        {
            Levels[1 + Step] = static_cast<uint8_t>(((7 - Step) * Alpha0 + Step * Alpha1) / 7);
        }
    }
    else
    {
        for (int32_t Step = 1; Step <= 4; ++Step)
        {
            Levels[1 + Step] = static_cast<uint8_t>(((5 - Step) * Alpha0 + Step * Alpha1) / 5);
        }
        Levels[6] = 0;
        Levels[7] = 255;
    }
}

void WriteAlphaBlock(uint8_t* Block, int32_t Alpha0, int32_t Alpha1, uint64_t Indices)
{
    Block[0] = static_cast<uint8_t>(Alpha0);
    Block[1] = static_cast<uint8_t>(Alpha1);
    for (int32_t Byte = 0; Byte < 6; ++Byte)
    {
        Block[2 + Byte] = static_cast<uint8_t>(Indices >> (8 * Byte));
    }
}

} // namespace

S3TCChannelPair RefineChannelEndpoints(const uint8_t* Values, const uint8_t* Counts, int32_t ValueCount,
                                       int32_t Limit, S3TCChannelPair Pair)
{
    const int32_t Lo = Pair.Low;
    const int32_t Hi = Pair.High;
    if (Hi - Lo < 2)
    {
        return Pair;
    }
    int32_t Candidates[4];
    if (Hi - Lo >= 3)
    {
        Candidates[0] = Lo;
        Candidates[1] = Lo + 1;
        Candidates[2] = Hi - 1;
        Candidates[3] = Hi;
    }
    else
    {
        const int32_t First = Lo >= Limit - 3 ? Limit - 3 : Lo;
        for (int32_t Index = 0; Index < 4; ++Index)
        {
            Candidates[Index] = First + Index;
        }
    }
    static constexpr int32_t Pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    uint32_t Best = UINT32_MAX;
    S3TCChannelPair Result = Pair;
    for (const auto& Each : Pairs)
    {
        const int32_t Ci = Candidates[Each[0]];
        const int32_t Cj = Candidates[Each[1]];
        const int32_t T1 = (Cj + 2 * Ci) / 3;
        const int32_t T2 = (Ci + 2 * Cj) / 3;
        uint32_t Error = 0;
        for (int32_t Index = 0; Index < ValueCount; ++Index)
        {
            const int32_t V = Values[Index];
            int32_t Near;
            if (V < T1)
            {
                const int32_t ToEnd = Absolute(Ci - V);
                Near = ToEnd < T1 - V ? ToEnd : T1 - V;
            }
            else if (V < T2)
            {
                Near = V - T1 < T2 - V ? V - T1 : T2 - V;
            }
            else
            {
                const int32_t ToEnd = Absolute(Cj - V);
                Near = ToEnd < V - T2 ? ToEnd : V - T2;
            }
            Error += uint32_t(Near) * Counts[Index];
        }
        if (Error < Best)
        {
            Best = Error;
            Result = S3TCChannelPair{Ci, Cj};
            if (Best == 0)
            {
                break;
            }
        }
    }
    return Result;
}

uint32_t EncodeS3TCColorBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block)
{
    ColorKeys Keys;
    GatherKeys(Pixels, StrideInPixels, false, Keys);
    return EncodeFourColorBlock(Keys, Block);
}

uint32_t EncodeS3TCColorBlockWithAlpha(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block)
{
    uint32_t AlphaError = 0;
    bool AnyTransparent = false;
    for (int32_t Index = 0; Index < BlockPixels; ++Index)
    {
        const uint8_t Alpha = PixelAt(Pixels, StrideInPixels, Index)[3];
        const bool Opaque = Alpha >= 128;
        AlphaError += Opaque ? 255u - Alpha : Alpha;
        AnyTransparent = AnyTransparent || !Opaque;
    }
    ColorKeys Keys;
    GatherKeys(Pixels, StrideInPixels, true, Keys);
    if (!AnyTransparent)
    {
        // The opaque block, in four-colour mode; its error counts the alpha lost as well, like
        // every other block of this form.
        return AlphaError + EncodeFourColorBlock(Keys, Block);
    }
    // Three-colour mode (colour 0 <= colour 1): index 2 is the average, index 3 transparent.
    constexpr uint32_t Transparent = 3;
    if (Keys.Count < 2)
    {
        const uint16_t Color = Keys.Count == 0 ? 0 : RGB565OfKey(Keys.Key[0]);
        // A colour c goes in as colour 1 above colour 0 = 0. Black (or no opaque pixel) takes
        // 0xFFFF as colour 1 and index 0, colour 0, for its opaque pixels.
        const uint32_t Opaque = Color != 0 ? 1 : 0;
        uint32_t Indices = 0;
        for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
        {
            Indices |= (Keys.PixelKey[Pixel] < 0 ? Transparent : Opaque) << (2 * Pixel);
        }
        WriteColorBlock(Block, 0, Color != 0 ? Color : 0xFFFF, Indices);
        return AlphaError;
    }
    if (Keys.Count == 2)
    {
        const int32_t Smaller = Keys.Key[0] < Keys.Key[1] ? 0 : 1;
        uint32_t Indices = 0;
        for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
        {
            const int32_t Key = Keys.PixelKey[Pixel];
            Indices |= (Key < 0 ? Transparent : uint32_t(Key == Smaller ? 0 : 1)) << (2 * Pixel);
        }
        WriteColorBlock(Block, RGB565OfKey(Keys.Key[Smaller]), RGB565OfKey(Keys.Key[1 - Smaller]), Indices);
        return AlphaError;
    }
    ColorEndpoints Ends = {};
    const uint32_t Error = SearchEndpoints(Keys, true, Ends);
    uint8_t Palette[3][3];
    for (int32_t Channel = 0; Channel < 3; ++Channel)
    {
        Palette[0][Channel] = Ends.A[Channel];
        Palette[1][Channel] = Ends.B[Channel];
        Palette[2][Channel] = static_cast<uint8_t>((Ends.A[Channel] + Ends.B[Channel]) / 2);
    }
    WriteColorBlock(Block, RGB565(Ends.A), RGB565(Ends.B), NearestIndices(Keys, Palette, 3, Transparent));
    return AlphaError + Error;
}

uint32_t EncodeS3TCExplicitAlphaBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block)
{
    uint32_t Error = 0;
    for (int32_t Byte = 0; Byte < 8; ++Byte)
    {
        const uint8_t Even = PixelAt(Pixels, StrideInPixels, 2 * Byte)[3];
        const uint8_t Odd = PixelAt(Pixels, StrideInPixels, 2 * Byte + 1)[3];
        Block[Byte] = static_cast<uint8_t>((Even >> 4) | (Odd >> 4) << 4);
        Error += uint32_t(Absolute(Even - 17 * (Even >> 4)) + Absolute(Odd - 17 * (Odd >> 4)));
    }
    return Error;
}

uint32_t EncodeS3TCInterpolatedAlphaBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block)
{
    AlphaValues Alpha;
    GatherAlpha(Pixels, StrideInPixels, Alpha);
    if (Alpha.Count == 1)
    {
        WriteAlphaBlock(Block, Alpha.Value[0], 0, 0);
        return 0;
    }
    if (Alpha.Count == 2)
    {
        // Alpha 0 is the first pixel's value; each pixel holds one of the two exactly.
        uint64_t Indices = 0;
        for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
        {
            Indices |= uint64_t(Alpha.Pixel[Pixel] == Alpha.Value[1] ? 1 : 0) << (3 * Pixel);
        }
        WriteAlphaBlock(Block, Alpha.Value[0], Alpha.Value[1], Indices);
        return 0;
    }

    // Eight-value search: lo over min - 1 .. min + 1 (within 0 .. 255); for each lo, hi over
    // lo + 4, lo + 8, ... up to and including the first hi above max (lo + 4 is always tried), a
    // hi above 255 skipped. The first smallest error wins; 0 ends the whole search.
    uint32_t Best = UINT32_MAX;
    int32_t BestLo = -1;
    int32_t BestHi = -1;
    bool SixValues = false;
    uint8_t Levels[8];
    const int32_t FirstLo = Alpha.Minimum > 0 ? Alpha.Minimum - 1 : 0;
    const int32_t LastLo = Alpha.Minimum < 255 ? Alpha.Minimum + 1 : 255;
    for (int32_t Lo = FirstLo; Lo <= LastLo && Best != 0; ++Lo)
    {
        for (int32_t Hi = Lo + 4;; Hi += 4)
        {
            if (Hi <= 255)
            {
                AlphaLevels(Hi, Lo, Levels);
                const uint32_t Error = AlphaError(Alpha, Levels);
                if (Error < Best)
                {
                    Best = Error;
                    BestLo = Lo;
                    BestHi = Hi;
                    if (Best == 0)
                    {
                        break;
                    }
                }
            }
            if (Hi > Alpha.Maximum)
            {
                break;
            }
        }
    }
    if (BestLo < 0)
    {
        // Only the values 253, 254 and 255 leave every hi above 255 (and no six-value range):
        // the nearest pair the steps of 4 allow, 251 and 255, represents all three exactly.
        BestLo = 251;
        BestHi = 255;
        AlphaLevels(BestHi, BestLo, Levels);
        Best = AlphaError(Alpha, Levels);
    }

    // Six-value search, when no eight-value pair fits exactly: the same walk between the
    // smallest value >= 2 and the largest value < 254 (0 and 255 are levels of their own). It
    // replaces the result only with a strictly smaller error.
    if (Best != 0 && Alpha.SmallestAbove1 < Alpha.LargestBelow254)
    {
        const int32_t Bottom = Alpha.SmallestAbove1;
        for (int32_t Lo = Bottom - 1; Lo <= Bottom + 1 && Best != 0; ++Lo)
        {
            for (int32_t Hi = Lo + 4;; Hi += 4)
            {
                if (Hi <= 255)
                {
                    AlphaLevels(Lo, Hi, Levels);
                    const uint32_t Error = AlphaError(Alpha, Levels);
                    if (Error < Best)
                    {
                        Best = Error;
                        BestLo = Lo;
                        BestHi = Hi;
                        SixValues = true;
                        if (Best == 0)
                        {
                            break;
                        }
                    }
                }
                if (Hi > Alpha.LargestBelow254)
                {
                    break;
                }
            }
        }
    }

    const int32_t Alpha0 = SixValues ? BestLo : BestHi;
    const int32_t Alpha1 = SixValues ? BestHi : BestLo;
    AlphaLevels(Alpha0, Alpha1, Levels);
    // Levels may coincide (hi - lo = 4 makes level 7 equal level 1): scanning 0 .. 7 and taking
    // a level only when strictly nearer, or as near with a strictly lower value, gives a tie
    // to the lower value and equal values to the lowest index.
    uint64_t Indices = 0;
    for (int32_t Pixel = 0; Pixel < BlockPixels; ++Pixel)
    {
        const int32_t Value = Alpha.Pixel[Pixel];
        int32_t BestIndex = 0;
        int32_t BestDistance = Absolute(Value - Levels[0]);
        for (int32_t Index = 1; Index < 8; ++Index)
        {
            const int32_t Each = Absolute(Value - Levels[Index]);
            if (Each < BestDistance || (Each == BestDistance && Levels[Index] < Levels[BestIndex]))
            {
                BestDistance = Each;
                BestIndex = Index;
            }
        }
        Indices |= uint64_t(BestIndex) << (3 * Pixel);
    }
    WriteAlphaBlock(Block, Alpha0, Alpha1, Indices);
    return Best;
}

uint64_t S3TCBlockBytes(int32_t S3TCFormat, int32_t Width, int32_t Height)
{
    if (S3TCFormat < 0 || S3TCFormat > 3 || Width < 4 || Height < 4)
    {
        return 0;
    }
    return uint64_t(Width / 4) * uint64_t(Height / 4) * (S3TCFormat <= 1 ? 8u : 16u);
}

namespace
{

// Calls Encode(Block, Pixels) for each whole block that fits in the destination, in storage
// order: block rows top to bottom, blocks left to right.
template <typename EncodeBlock>
void ForEachBlock(uint8_t* Destination, uint64_t DestinationSize, uint32_t BlockSize, const uint8_t* SourcePixels,
                  int32_t SourceStride, int32_t Width, int32_t Height, EncodeBlock Encode)
{
    if (Destination == nullptr || SourcePixels == nullptr || Width < 4 || Height < 4)
    {
        return;
    }
    const int64_t Columns = Width / 4;
    const int64_t Rows = Height / 4;
    uint64_t Offset = 0;
    for (int64_t Row = 0; Row < Rows; ++Row)
    {
        const uint8_t* RowPixels = SourcePixels + std::ptrdiff_t(Row) * 4 * SourceStride;
        for (int64_t Column = 0; Column < Columns; ++Column, Offset += BlockSize)
        {
            if (Offset + BlockSize > DestinationSize)
            {
                return;
            }
            Encode(Destination + Offset, RowPixels + std::ptrdiff_t(Column) * 16);
        }
    }
}

} // namespace

uint64_t EncodeS3TCImage(int32_t S3TCFormat, uint8_t* Destination, uint64_t DestinationSize,
                         const uint8_t* SourcePixels, int32_t SourceStride, int32_t Width, int32_t Height, bool* Known)
{
    if (Known != nullptr)
    {
        *Known = S3TCFormat >= 0 && S3TCFormat <= 3;
    }
    const int32_t Stride = SourceStride / 4; // in pixels; source strides are multiples of 4
    uint64_t Error = 0;
    switch (S3TCFormat)
    {
    case 0:
        ForEachBlock(Destination, DestinationSize, 8, SourcePixels, SourceStride, Width, Height,
                     [&](uint8_t* Block, const uint8_t* Pixels)
                     { Error += EncodeS3TCColorBlock(Pixels, Stride, Block); });
        break;
    case 1:
        ForEachBlock(Destination, DestinationSize, 8, SourcePixels, SourceStride, Width, Height,
                     [&](uint8_t* Block, const uint8_t* Pixels)
                     { Error += EncodeS3TCColorBlockWithAlpha(Pixels, Stride, Block); });
        break;
    case 2:
    case 3:
        ForEachBlock(Destination, DestinationSize, 16, SourcePixels, SourceStride, Width, Height,
                     [&](uint8_t* Block, const uint8_t* Pixels)
                     {
                         Error += S3TCFormat == 2 ? EncodeS3TCExplicitAlphaBlock(Pixels, Stride, Block)
                                                  : EncodeS3TCInterpolatedAlphaBlock(Pixels, Stride, Block);
                         Error += EncodeS3TCColorBlock(Pixels, Stride, Block + 8);
                     });
        break;
    default:
        break;
    }
    return Error;
}

uint64_t EncodeBestMatchS3TCImage(uint8_t* Destination, uint64_t DestinationSize, const uint8_t* SourcePixels,
                                  int32_t SourceStride, int32_t Width, int32_t Height, int32_t& Kept)
{
    const int32_t Stride = SourceStride / 4;
    uint64_t ColorError = 0;
    uint64_t Explicit = 0;
    ForEachBlock(Destination, DestinationSize, 16, SourcePixels, SourceStride, Width, Height,
                 [&](uint8_t* Block, const uint8_t* Pixels)
                 {
                     Explicit += EncodeS3TCExplicitAlphaBlock(Pixels, Stride, Block);
                     ColorError += EncodeS3TCColorBlock(Pixels, Stride, Block + 8);
                 });
    Kept = 2;
    if (Explicit == 0)
    {
        return ColorError;
    }
    uint64_t Interpolated = 0;
    ForEachBlock(Destination, DestinationSize, 16, SourcePixels, SourceStride, Width, Height,
                 [&](uint8_t* Block, const uint8_t* Pixels)
                 { Interpolated += EncodeS3TCInterpolatedAlphaBlock(Pixels, Stride, Block); });
    if (Interpolated > Explicit)
    {
        ForEachBlock(Destination, DestinationSize, 16, SourcePixels, SourceStride, Width, Height,
                     [&](uint8_t* Block, const uint8_t* Pixels)
                     { EncodeS3TCExplicitAlphaBlock(Pixels, Stride, Block); });
        return ColorError + Explicit;
    }
    Kept = 3;
    return ColorError + Interpolated;
}

} // namespace zarvel
