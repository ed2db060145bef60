/*
 * Turns 4 x 4 blocks of RGBA pixels into 8-byte S3TC blocks and returns the error of each choice.
 * ReadBlock feeds the four block encoders. The two colour encoders reduce pixels to 5-6-5 keys,
 * settle blocks of one or two keys directly and send the rest through SearchCombinations, which
 * calls Refine once per channel. The order of the two stored endpoints selects the block's mode,
 * so it must survive every path to the packing. EncodeImage joins alpha and colour blocks and sums
 * their errors, and EncodeBestMatch compares two such runs. Nothing is shared between calls except
 * arguments and results.
 */
#pragma once

// A plain S3TC encoder written straight from the description of the search, for the tests to
// hold the fast encoder to: running sums that abandon a candidate when they reach the best,
// nearest points found by trying each, keys compared as integers. It favours being obviously
// right over being quick.

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace s3tcref
{

using Block8 = std::array<uint8_t, 8>;

struct Pixel
{
    // Ints rather than bytes, so that differences may go negative and std::min and std::max take
    // them beside int bounds without casts.
    int R, G, B, A;
};
using Pixels16 = std::array<Pixel, 16>;

// The 16 pixels of a block at Pixels (RGBA bytes), StrideBytes bytes per row.
inline Pixels16 ReadBlock(const uint8_t* Pixels, int StrideBytes)
{
    // The stride is in bytes and is applied to the row, P / 4: pixel 6 is row 1, column 2, at
    // StrideBytes + 8. The source must hold 16 readable bytes in each of the four rows.
    Pixels16 Block = {};
    for (int P = 0; P < 16; ++P)
    {
        const uint8_t* At = Pixels + (P / 4) * StrideBytes + (P % 4) * 4;
        Block[size_t(P)] = {At[0], At[1], At[2], At[3]};
    }
    return Block;
}

// Drops the low bits and puts each channel in a byte of its own, red highest. Two keys therefore
// compare in the same order as their RGB 565 values, which lets the encoders choose a block mode
// by comparing keys. (8, 4, 8) gives 65536 + 256 + 1.
inline int KeyOf(const Pixel& P)
{
    return (P.R >> 3) * 65536 + (P.G >> 2) * 256 + (P.B >> 3);
}
inline int Channel(int Key, int C)
{
    return C == 0 ? Key / 65536 : (C == 1 ? Key / 256 % 256 : Key % 256);
}
// Nothing is masked, so a channel over 255 would carry into the next one. Callers pass channels of
// keys or averages of them, which stay within 31, 63 and 31.
inline int MakeKey(int R, int G, int B)
{
    return R * 65536 + G * 256 + B;
}
inline int RGB565(int Key)
{
    return Channel(Key, 0) * 2048 + Channel(Key, 1) * 32 + Channel(Key, 2);
}
// Distance in key steps, where one step of green weighs as much as one of red or blue. From (0, 3,
// 0) to (1, 1, 0) it is 1 + 2 + 0 = 3.
inline int Sad(int K1, int K2)
{
    return std::abs(Channel(K1, 0) - Channel(K2, 0)) + std::abs(Channel(K1, 1) - Channel(K2, 1)) +
           std::abs(Channel(K1, 2) - Channel(K2, 2));
}

struct KeyCount
{
    int Key;
    int Count;
};

// Keys come in order of first appearance, and their counts add up to the pixels considered. With
// OpaqueOnly, pixels of alpha below 128 are left out, so the result can be empty.
inline std::vector<KeyCount> DistinctKeys(const Pixels16& Block, bool OpaqueOnly)
{
    std::vector<KeyCount> Keys;
    for (const Pixel& P : Block)
    {
        if (OpaqueOnly && P.A < 128)
        {
            continue;
        }
        const int Key = KeyOf(P);
        auto Found = std::find_if(Keys.begin(), Keys.end(), [&](const KeyCount& K) { return K.Key == Key; });
        if (Found == Keys.end())
        {
            Keys.push_back({Key, 1});
        }
        else
        {
            ++Found->Count;
        }
    }
    return Keys;
}

// Pixel 0 takes the lowest two bits, and all fields are written low byte first. Each index must be
// 0 .. 3, or it would spill into the next pixel's bits.
inline Block8 ColorBlock(int C0, int C1, const std::array<int, 16>& Index)
{
    uint32_t Indices = 0;
    for (int P = 0; P < 16; ++P)
    {
        Indices |= uint32_t(Index[size_t(P)]) << (2 * P);
    }
    return {uint8_t(C0), uint8_t(C0 >> 8), uint8_t(C1), uint8_t(C1 >> 8),
            uint8_t(Indices), uint8_t(Indices >> 8), uint8_t(Indices >> 16), uint8_t(Indices >> 24)};
}

// One channel's refinement: (value, count) pairs, limit 31 or 63.
inline std::pair<int, int> Refine(const std::vector<std::pair<int, int>>& Values, int Limit, int Lo, int Hi)
{
    // Equal or adjacent ends already hit every value in the channel, so there is nothing to gain.
    if (Hi - Lo < 2)
    {
        return {Lo, Hi};
    }
    std::array<int, 4> C;
    // With a gap of 3 or more, the two inner candidates pull either end in by one. A gap of 2
    // would make Lo + 1 and Hi - 1 the same, so four consecutive values are used instead, moved
    // down where they would pass Limit: 29 and 31 under limit 31 give 28 .. 31.
    if (Hi - Lo >= 3)
    {
        C = {Lo, Lo + 1, Hi - 1, Hi};
    }
    else if (Lo >= Limit - 3)
    {
        C = {Limit - 3, Limit - 2, Limit - 1, Limit};
    }
    else
    {
        C = {Lo, Lo + 1, Lo + 2, Lo + 3};
    }
    // The order of trial decides ties, because the comparison below is strict and keeps the first
    // pair with the lowest error.
    const int Order[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    long Best = LONG_MAX;
    std::pair<int, int> Result = {Lo, Hi};
    for (const auto& O : Order)
    {
        const int Ci = C[size_t(O[0])];
        const int Cj = C[size_t(O[1])];
        // Thirds are truncated as in the final palette: 1 and 6 give 8 / 3 = 2 and 13 / 3 = 4.
        const int T1 = (Cj + 2 * Ci) / 3;
        const int T2 = (Ci + 2 * Cj) / 3;
        long Error = 0;
        for (const auto& [V, Count] : Values)
        {
            const int Near = std::min({std::abs(Ci - V), std::abs(T1 - V), std::abs(T2 - V), std::abs(Cj - V)});
            Error += long(Near) * Count;
        }
        if (Error < Best)
        {
            Best = Error;
            Result = {Ci, Cj};
            if (Best == 0)
            {
                break;
            }
        }
    }
    return Result;
}

// A never exceeds B as a key. Error is the sum over the pixels counted, in Sad units.
struct Search
{
    int A, B; // keys
    long Error;
};

// The 64 combinations over the refined pairs, with four points (thirds) or three (half).
inline Search SearchCombinations(const std::vector<KeyCount>& Keys, bool ThreePoints)
{
    // Each channel is refined on its own, over one entry per key. Two keys may share a channel
    // value, and their weights then simply add up.
    std::pair<int, int> Pair[3];
    for (int C = 0; C < 3; ++C)
    {
        std::vector<std::pair<int, int>> Values;
        int Lo = INT_MAX, Hi = INT_MIN;
        for (const KeyCount& K : Keys)
        {
            Values.push_back({Channel(K.Key, C), K.Count});
            Lo = std::min(Lo, Channel(K.Key, C));
            Hi = std::max(Hi, Channel(K.Key, C));
        }
        Pair[C] = Refine(Values, C == 1 ? 63 : 31, Lo, Hi);
    }
    const auto Pick = [&](int C, int Bit) { return Bit != 0 ? Pair[C].second : Pair[C].first; };
    Search Best = {0, 0, LONG_MAX};
    for (int I = 0; I < 64; ++I)
    {
        const int A = MakeKey(Pick(0, I & 1), Pick(1, I >> 2 & 1), Pick(2, I >> 4 & 1));
        const int B = MakeKey(Pick(0, I >> 1 & 1), Pick(1, I >> 3 & 1), Pick(2, I >> 5 & 1));
        // Skips the mirror image of a combination that is tried with A and B swapped. I = 0 gives
        // A equal to B and passes, so Best is always filled in.
        if (A > B)
        {
            continue;
        }
        std::vector<int> Points = {A, B};
        if (ThreePoints)
        {
            Points.push_back(MakeKey((Channel(A, 0) + Channel(B, 0)) / 2, (Channel(A, 1) + Channel(B, 1)) / 2,
                                     (Channel(A, 2) + Channel(B, 2)) / 2));
        }
        else
        {
            Points.push_back(MakeKey((Channel(B, 0) + 2 * Channel(A, 0)) / 3, (Channel(B, 1) + 2 * Channel(A, 1)) / 3,
                                     (Channel(B, 2) + 2 * Channel(A, 2)) / 3));
            Points.push_back(MakeKey((Channel(A, 0) + 2 * Channel(B, 0)) / 3, (Channel(A, 1) + 2 * Channel(B, 1)) / 3,
                                     (Channel(A, 2) + 2 * Channel(B, 2)) / 3));
        }
        long Sum = 0;
        bool Abandoned = false;
        for (const KeyCount& K : Keys)
        {
            int Near = INT_MAX;
            for (int Point : Points)
            {
                Near = std::min(Near, Sad(K.Key, Point));
            }
            Sum += long(K.Count) * Near;
            // Terms are never negative, so a sum that has reached the best cannot end below it.
            // Stopping on equality too is what keeps the earlier of two tied combinations.
            if (Sum >= Best.Error)
            {
                Abandoned = true;
                break;
            }
        }
        if (!Abandoned)
        {
            Best = {A, B, Sum};
            if (Sum == 0)
            {
                break;
            }
        }
    }
    return Best;
}

// Ties keep the lowest index, so the order of Palette matters and must be the order of the block's
// indices. Palette must not be empty.
inline int Nearest(int Key, const std::vector<int>& Palette)
{
    int Index = 0;
    for (int I = 1; I < int(Palette.size()); ++I)
    {
        if (Sad(Key, Palette[size_t(I)]) < Sad(Key, Palette[size_t(Index)]))
        {
            Index = I;
        }
    }
    return Index;
}

// The error counts key steps only: what the reduction to 5-6-5 loses is not in it, so blocks of
// one or two keys return 0.
inline long EncodeColor(const Pixels16& Block, Block8& Out)
{
    const std::vector<KeyCount> Keys = DistinctKeys(Block, false);
    std::array<int, 16> Index = {};
    if (Keys.size() == 1)
    {
        const int C = RGB565(Keys[0].Key);
        Index.fill(C == 0 ? 1 : 0);
        // Colour 0 must be greater than colour 1 for four-colour mode. Black cannot be, so it is
        // stored as colour 1 and reached through index 1.
        Out = ColorBlock(C == 0 ? 0xFFFF : C, 0, Index);
        return 0;
    }
    if (Keys.size() == 2)
    {
        const int Large = std::max(Keys[0].Key, Keys[1].Key);
        const int Small = std::min(Keys[0].Key, Keys[1].Key);
        for (int P = 0; P < 16; ++P)
        {
            const int K = KeyOf(Block[size_t(P)]);
            Index[size_t(P)] = Sad(K, Large) > Sad(K, Small) ? 1 : 0;
        }
        // The larger key goes first, which selects four-colour mode. Both keys are stored exactly.
        Out = ColorBlock(RGB565(Large), RGB565(Small), Index);
        return 0;
    }
    const Search S = SearchCombinations(Keys, false);
    const int A = S.A, B = S.B;
    // B is colour 0, so index 2 is the third nearer B and index 3 the one nearer A. These are the
    // points the search measured, in another order, so S.Error holds for the indices chosen here.
    // With A = 0 and B = 19 in red, they are 12 and 6.
    const int C2 = MakeKey((2 * Channel(B, 0) + Channel(A, 0)) / 3, (2 * Channel(B, 1) + Channel(A, 1)) / 3,
                           (2 * Channel(B, 2) + Channel(A, 2)) / 3);
    const int C3 = MakeKey((Channel(B, 0) + 2 * Channel(A, 0)) / 3, (Channel(B, 1) + 2 * Channel(A, 1)) / 3,
                           (Channel(B, 2) + 2 * Channel(A, 2)) / 3);
    for (int P = 0; P < 16; ++P)
    {
        Index[size_t(P)] = Nearest(KeyOf(Block[size_t(P)]), {B, A, C2, C3});
    }
    Out = ColorBlock(RGB565(B), RGB565(A), Index);
    return S.Error;
}

// Alpha is one bit here: 128 and above decodes as 255, anything below as 0. Alpha 200 costs 55 and
// alpha 127 costs 127. A block without transparent pixels keeps the four-colour mode of
// EncodeColor.
inline long EncodeColorWithAlpha(const Pixels16& Block, Block8& Out)
{
    long AlphaError = 0;
    bool AnyTransparent = false;
    for (const Pixel& P : Block)
    {
        AlphaError += P.A >= 128 ? 255 - P.A : P.A;
        AnyTransparent = AnyTransparent || P.A < 128;
    }
    if (!AnyTransparent)
    {
        return AlphaError + EncodeColor(Block, Out);
    }
    const std::vector<KeyCount> Keys = DistinctKeys(Block, true);
    std::array<int, 16> Index = {};
    if (Keys.size() < 2)
    {
        const int C = Keys.empty() ? 0 : RGB565(Keys[0].Key);
        for (int P = 0; P < 16; ++P)
        {
            Index[size_t(P)] = Block[size_t(P)].A < 128 ? 3 : (C != 0 ? 1 : 0);
        }
        // Colour 0 = 0 is below either choice of colour 1, which selects three-colour mode, where
        // index 3 is transparent. Black pixels use colour 0 itself, so colour 1 only has to be
        // something greater.
        Out = ColorBlock(0, C != 0 ? C : 0xFFFF, Index);
        return AlphaError;
    }
    if (Keys.size() == 2)
    {
        const int Large = std::max(Keys[0].Key, Keys[1].Key);
        const int Small = std::min(Keys[0].Key, Keys[1].Key);
        for (int P = 0; P < 16; ++P)
        {
            const int K = KeyOf(Block[size_t(P)]);
            // The alpha test comes first because a transparent pixel's key was left out of Keys
            // and may match neither colour.
            Index[size_t(P)] = Block[size_t(P)].A < 128 ? 3 : (Sad(K, Small) > Sad(K, Large) ? 1 : 0);
        }
        Out = ColorBlock(RGB565(Small), RGB565(Large), Index);
        return AlphaError;
    }
    const Search S = SearchCombinations(Keys, true);
    const int Mid = MakeKey((Channel(S.A, 0) + Channel(S.B, 0)) / 2, (Channel(S.A, 1) + Channel(S.B, 1)) / 2,
                            (Channel(S.A, 2) + Channel(S.B, 2)) / 2);
    for (int P = 0; P < 16; ++P)
    {
        Index[size_t(P)] = Block[size_t(P)].A < 128 ? 3 : Nearest(KeyOf(Block[size_t(P)]), {S.A, S.B, Mid});
    }
    // A is not greater than B, so writing it first gives three-colour mode, the reverse of
    // EncodeColor.
    Out = ColorBlock(RGB565(S.A), RGB565(S.B), Index);
    return AlphaError + S.Error;
}

inline long EncodeExplicitAlpha(const Pixels16& Block, Block8& Out)
{
    uint64_t Bits = 0;
    long Error = 0;
    for (int P = 0; P < 16; ++P)
    {
        const int A = Block[size_t(P)].A;
        // The nibble is cut, not rounded, and decodes as 17 times itself: 31 becomes 1, reads back
        // as 17 and costs 14.
        Bits |= uint64_t(A >> 4) << (4 * P);
        Error += std::abs(A - 17 * (A >> 4));
    }
    for (int I = 0; I < 8; ++I)
    {
        Out[size_t(I)] = uint8_t(Bits >> (8 * I));
    }
    return Error;
}

// The levels of alpha 0 and alpha 1 in index order.
inline std::array<int, 8> AlphaPalette(int A0, int A1)
{
    // The order of the two values picks the mode: greater first gives six steps between them,
    // otherwise four steps plus fixed 0 and 255. (70, 0) gives 70, 0, 60, 50, 40, 30, 20, 10, and
    // (0, 50) gives 0, 50, 10, 20, 30, 40, 0, 255.
    if (A0 > A1)
    {
        return {A0, A1, (6 * A0 + A1) / 7, (5 * A0 + 2 * A1) / 7, (4 * A0 + 3 * A1) / 7, (3 * A0 + 4 * A1) / 7,
                (2 * A0 + 5 * A1) / 7, (A0 + 6 * A1) / 7};
    }
    return {A0, A1, (4 * A0 + A1) / 5, (3 * A0 + 2 * A1) / 5, (2 * A0 + 3 * A1) / 5, (A0 + 4 * A1) / 5, 0, 255};
}

inline long EncodeInterpolatedAlpha(const Pixels16& Block, Block8& Out)
{
    std::vector<int> Distinct;
    // S is the smallest value from 2 up and M the largest below 254: the range left for the
    // six-value form, whose palette has 0 and 255 for free. If nothing qualifies, the starting
    // values leave S above M.
    int Min = 255, Max = 0, S = 255, M = 0;
    for (const Pixel& P : Block)
    {
        if (std::find(Distinct.begin(), Distinct.end(), P.A) == Distinct.end())
        {
            Distinct.push_back(P.A);
        }
        Min = std::min(Min, P.A);
        Max = std::max(Max, P.A);
        if (P.A >= 2)
        {
            S = std::min(S, P.A);
        }
        if (P.A < 254)
        {
            M = std::max(M, P.A);
        }
    }
    const auto Pack = [&](int A0, int A1, const std::array<int, 16>& Index)
    {
        uint64_t Bits = 0;
        for (int P = 0; P < 16; ++P)
        {
            Bits |= uint64_t(Index[size_t(P)]) << (3 * P);
        }
        Out = {uint8_t(A0), uint8_t(A1), uint8_t(Bits), uint8_t(Bits >> 8), uint8_t(Bits >> 16),
               uint8_t(Bits >> 24), uint8_t(Bits >> 32), uint8_t(Bits >> 40)};
    };
    std::array<int, 16> Index = {};
    if (Distinct.size() == 1)
    {
        Pack(Distinct[0], 0, Index);
        return 0;
    }
    if (Distinct.size() == 2)
    {
        const int A0 = Block[0].A;
        const int A1 = Distinct[0] == A0 ? Distinct[1] : Distinct[0];
        for (int P = 0; P < 16; ++P)
        {
            Index[size_t(P)] = std::abs(Block[size_t(P)].A - A1) < std::abs(Block[size_t(P)].A - A0) ? 1 : 0;
        }
        // Indices 0 and 1 are the stored values in both modes, so the order of A0 and A1 does not
        // matter here.
        Pack(A0, A1, Index);
        return 0;
    }
    // Each distinct value counts once, however many pixels have it, unlike the per-pixel sum of
    // EncodeExplicitAlpha.
    const auto ErrorOf = [&](const std::array<int, 8>& Levels)
    {
        long Error = 0;
        for (int V : Distinct)
        {
            int Near = INT_MAX;
            for (int L : Levels)
            {
                Near = std::min(Near, std::abs(V - L));
            }
            Error += Near;
        }
        return Error;
    };
    long Best = LONG_MAX;
    int A0 = -1, A1 = -1;
    bool Done = false;
    for (int Lo : {Min - 1, Min, Min + 1})
    {
        if (Done || Lo < 0 || Lo > 255)
        {
            continue;
        }
        int Hi = Lo + 4;
        int Previous;
        // Hi climbs by 4 and the last one tried is the first above Max: from Lo = 0 with Max = 10,
        // it takes 4, 8 and 12. Values over 255 are stepped past without being measured.
        do
        {
            if (Hi <= 255)
            {
                const long Error = ErrorOf(AlphaPalette(Hi, Lo));
                if (Error < Best)
                {
                    Best = Error;
                    A0 = Hi;
                    A1 = Lo;
                    if (Error == 0)
                    {
                        Done = true;
                        break;
                    }
                }
            }
            Previous = Hi;
            Hi += 4;
        } while (Previous <= Max);
    }
    if (A0 < 0) // only 253, 254 and 255: no hi fits; the nearest pair that does
    {
        A0 = 255;
        A1 = 251;
        // Best is still LONG_MAX here, and it both gates the six-value search and is returned.
        Best = ErrorOf(AlphaPalette(A0, A1));
    }
    // The six-value form must be strictly better to replace the pair found above. S < M puts both
    // within 2 .. 253, so Lo needs no range check in this loop.
    if (Best != 0 && S < M)
    {
        for (int Lo : {S - 1, S, S + 1})
        {
            int Hi = Lo + 4;
            int Previous;
            do
            {
                if (Hi <= 255)
                {
                    const long Error = ErrorOf(AlphaPalette(Lo, Hi));
                    if (Error < Best)
                    {
                        Best = Error;
                        A0 = Lo;
                        A1 = Hi;
                    }
                }
                Previous = Hi;
                Hi += 4;
            } while (Previous <= M);
        }
    }
    const std::array<int, 8> Levels = AlphaPalette(A0, A1);
    for (int P = 0; P < 16; ++P)
    {
        const int V = Block[size_t(P)].A;
        int Pick = 0;
        for (int I = 1; I < 8; ++I)
        {
            const int D = std::abs(V - Levels[size_t(I)]);
            const int BestD = std::abs(V - Levels[size_t(Pick)]);
            // Unlike Nearest, an equal distance goes to the lower level, and only equal levels
            // keep the lower index. With (70, 0), alpha 65 is 5 from both 70 and 60 and takes
            // index 2, the 60.
            if (D < BestD || (D == BestD && Levels[size_t(I)] < Levels[size_t(Pick)]))
            {
                Pick = I;
            }
        }
        Index[size_t(P)] = Pick;
    }
    Pack(A0, A1, Index);
    return Best;
}

// A whole image in format 0 .. 3, blocks in storage order.
inline std::vector<uint8_t> EncodeImage(int Format, const uint8_t* Pixels, int StrideBytes, int Width, int Height,
                                        long* Error = nullptr)
{
    std::vector<uint8_t> Out;
    long Total = 0;
    // Rows and columns that do not fill a block are dropped: 10 x 7 gives two blocks, and a side
    // under 4 gives an empty result.
    for (int By = 0; By + 4 <= Height; By += 4)
    {
        for (int Bx = 0; Bx + 4 <= Width; Bx += 4)
        {
            const Pixels16 Block = ReadBlock(Pixels + By * StrideBytes + Bx * 4, StrideBytes);
            Block8 First = {}, Second = {};
            if (Format == 0)
            {
                Total += EncodeColor(Block, First);
            }
            else if (Format == 1)
            {
                Total += EncodeColorWithAlpha(Block, First);
            }
            else
            {
                Total += Format == 2 ? EncodeExplicitAlpha(Block, First) : EncodeInterpolatedAlpha(Block, First);
                // The alpha block comes first and the colour block second. Colour is coded from
                // all 16 pixels here, whatever their alpha.
                Total += EncodeColor(Block, Second);
            }
            Out.insert(Out.end(), First.begin(), First.end());
            if (Format >= 2)
            {
                Out.insert(Out.end(), Second.begin(), Second.end());
            }
        }
    }
    if (Error != nullptr)
    {
        *Error = Total;
    }
    return Out;
}

// The best match: the format kept (2 or 3) and its blocks.
inline std::vector<uint8_t> EncodeBestMatch(const uint8_t* Pixels, int StrideBytes, int Width, int Height,
                                            int& Kept)
{
    long Color = 0, Explicit = 0, Interpolated = 0;
    // Run only for its error, which is subtracted below to leave the alpha part of each total.
    EncodeImage(0, Pixels, StrideBytes, Width, Height, &Color);
    std::vector<uint8_t> Three = EncodeImage(2, Pixels, StrideBytes, Width, Height, &Explicit);
    Explicit -= Color; // the colour blocks of formats 0, 2 and 3 are the same
    if (Explicit == 0)
    {
        Kept = 2;
        return Three;
    }
    std::vector<uint8_t> Five = EncodeImage(3, Pixels, StrideBytes, Width, Height, &Interpolated);
    Interpolated -= Color;
    // One form is kept for the whole image, by total error, and a tie goes to format 3.
    Kept = Interpolated > Explicit ? 2 : 3;
    return Kept == 2 ? Three : Five;
}

} // namespace s3tcref
