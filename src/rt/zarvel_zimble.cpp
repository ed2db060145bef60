#include "rt/zarvel_zimble.h"

#include "rt/zarvel_context.h"

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_binary_logarithm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace zarvel
{

namespace
{

constexpr uint32_t LengthAlphabet = 65;   // 0: literal, s + 1: match with length symbol s
constexpr uint32_t LengthContexts = 65;   // 0 after a literal, s + 1 after a match
constexpr uint32_t LiteralAlphabet = 256;
constexpr uint32_t OffsetLowAlphabet = 4;
constexpr uint32_t LargestMatch = 512;

// ---- Symbols --------------------------------------------------------------------------

// The length symbol of a found length (2 or more) and the length it codes.
uint32_t LengthSymbol(uint32_t Length, uint32_t& Coded)
{
    if (Length <= 61)
    {
        Coded = Length;
        return Length - 2;
    }
    if (Length <= 128)
    {
        Coded = 61;
        return 59;
    }
    if (Length <= 191)
    {
        Coded = 128;
        return 60;
    }
    if (Length <= 255)
    {
        Coded = 192;
        return 61;
    }
    if (Length <= 511)
    {
        Coded = 256;
        return 62;
    }
    Coded = 512;
    return 63;
}

uint32_t CodedLengthOfSymbol(uint32_t Symbol)
{
    static constexpr uint32_t Long[4] = {128, 192, 256, 512};
    return Symbol <= 59 ? Symbol + 2 : Long[Symbol - 60];
}

uint32_t Smaller(uint32_t A, uint32_t B)
{
    return A < B ? A : B;
}

// ---- Parameter sets -------------------------------------------------------------------

struct Zimble0Traits
{
    using Model = AdaptiveEscapeModel;
    using Encoder = ArithmeticBitEncoder;
    using Decoder = ArithmeticBitDecoder;
    using Cost = double; // a sum of negated probability estimates

    static constexpr uint32_t Window = 262136;
    static constexpr uint32_t LiteralModels = 1;
    static constexpr uint32_t MidModels = 0;

    static void InitLiteral(Model& M) { InitModel(M, LiteralAlphabet); }
    static void InitLength(Model& M) { InitModel(M, LengthAlphabet); }
    static void InitLow(Model& M) { InitModel(M, OffsetLowAlphabet); }
    static void InitHigh(Model& M) { InitModel(M, 65535); }
    static void InitMid(Model& M) { InitModel(M, 256); }

    static uint32_t High(uint32_t Distance) { return Distance / 4; }
    static uint32_t Mid(uint32_t) { return 0; }
    static uint32_t HighAlphabet(uint32_t Coded) { return Smaller(Window, Coded) / 4 + 1; }
    static uint32_t MidAlphabet(uint32_t) { return 1; }
    static uint32_t Distance(uint32_t Low, uint32_t HighPart, uint32_t) { return HighPart * 4 + Low; }

    static void Encode(Model& M, Encoder& Coder, uint32_t Symbol, uint32_t Alphabet)
    {
        if (EncodeAdaptiveSymbol(M, Coder, Symbol) == EscapeMarker)
        {
            EncodeUniform(Coder, Symbol, Alphabet);
        }
    }

    static bool Decode(Model& M, Decoder& Coder, uint32_t Alphabet, uint32_t& Symbol)
    {
        Symbol = DecodeAdaptiveSymbol(M, Coder);
        if (Symbol != EscapeMarker)
        {
            return true;
        }
        Symbol = DecodeUniform(Coder, Alphabet);
        return CompleteAdaptiveEscape(M, Symbol);
    }

    static void InitEncoder(Encoder& Coder, std::vector<uint8_t>* Output) { InitArithmeticBitEncoder(Coder, Output); }
    static void Flush(Encoder& Coder) { FlushArithmetic(Coder); }
    static void InitDecoder(Decoder& Coder, const uint8_t* Data, uint32_t Size)
    {
        InitArithmeticBitDecoder(Coder, Data, Size);
    }
    static bool Complete(const Decoder& Coder) { return ArithmeticStreamComplete(Coder); }

    static Cost Estimate(const Model& M, uint32_t Symbol, uint32_t Alphabet)
    {
        return EstimateAdaptiveSymbol(M, Symbol, Alphabet);
    }
    static void Adjust(Model& M, uint32_t Symbol, int32_t Amount) { AdjustAdaptiveSymbol(M, Symbol, Amount); }
    static Cost Combine(Cost A, Cost B) { return A + B; }
    static double Value(Cost C) { return C; }
    static uint32_t LargestSlots(const Model& M) { return LargestUsed(M); }

    // L / M < (L' + 1) / A'; both costs are negative sums, never zero.
    static bool LookaheadWins(uint32_t Length, Cost Match, uint32_t NextLength, Cost Next)
    {
        return double(Length) / Match < double(NextLength + 1) / Next;
    }

    static uint32_t HeaderHigh(uint32_t Slots) { return Smaller(Slots + 1, Window); }
};

struct Zimble1Traits
{
    using Model = DeferredModel;
    using Encoder = RangeEncoder;
    using Decoder = RangeDecoder;
    using Cost = float; // a product of T / f factors; its base-2 logarithm is the bit count

    static constexpr uint32_t Window = 262143;
    static constexpr uint32_t LiteralModels = 4;
    static constexpr uint32_t MidModels = 256;

    static void InitLiteral(Model& M) { InitDeferredModel(M, 255, 256); }
    static void InitLength(Model& M) { InitDeferredModel(M, 64, LengthAlphabet); }
    static void InitLow(Model& M) { InitDeferredModel(M, 3, OffsetLowAlphabet); }
    static void InitHigh(Model& M) { InitDeferredModel(M, 255, 256); }
    static void InitMid(Model& M) { InitDeferredModel(M, 255, 256); }

    static uint32_t High(uint32_t Distance) { return Distance / 1024; }
    static uint32_t Mid(uint32_t Distance) { return (Distance / 4) & 255; }
    static uint32_t HighAlphabet(uint32_t Coded) { return Smaller(Window, Coded) / 1024 + 1; }
    static uint32_t MidAlphabet(uint32_t Coded)
    {
        const uint32_t Reach = Smaller(Window, Coded);
        return Reach < 1024 ? Reach / 4 + 1 : 256;
    }
    static uint32_t Distance(uint32_t Low, uint32_t HighPart, uint32_t MidPart)
    {
        return HighPart * 1024 + MidPart * 4 + Low;
    }

    static void Encode(Model& M, Encoder& Coder, uint32_t Symbol, uint32_t Alphabet)
    {
        if (EncodeDeferredSymbol(M, Coder, Symbol) == EscapeMarker)
        {
            EncodeUniformRange(Coder, Symbol, Alphabet);
        }
    }

    static bool Decode(Model& M, Decoder& Coder, uint32_t Alphabet, uint32_t& Symbol)
    {
        Symbol = DecodeDeferredSymbol(M, Coder);
        if (Symbol != EscapeMarker)
        {
            return true;
        }
        Symbol = DecodeUniformRange(Coder, Alphabet);
        return CompleteDeferredEscape(M, Symbol);
    }

    static void InitEncoder(Encoder& Coder, std::vector<uint8_t>* Output) { InitRangeEncoder(Coder, Output); }
    static void Flush(Encoder& Coder) { FlushRange(Coder); }
    static void InitDecoder(Decoder& Coder, const uint8_t* Data, uint32_t Size)
    {
        InitRangeDecoder(Coder, Data, Size);
    }
    static bool Complete(const Decoder& Coder) { return RangeStreamComplete(Coder); }

    static Cost Estimate(const Model& M, uint32_t Symbol, uint32_t Alphabet)
    {
        return EstimateDeferredSymbol(M, Symbol, Alphabet);
    }
    static void Adjust(Model& M, uint32_t Symbol, int32_t Amount) { AdjustDeferredSymbol(M, Symbol, Amount); }
    static Cost Combine(Cost A, Cost B) { return A * B; }
    static double Value(Cost C) { return double(BinaryLogarithm(C)); }
    static uint32_t LargestSlots(const Model& M) { return LargestUsed(M); }

    // L / M < (L' + 1) / A' in bits, cross-multiplied: bit counts are never negative and may
    // be zero (an infinite quotient), which the products order the same way.
    static bool LookaheadWins(uint32_t Length, Cost Match, uint32_t NextLength, Cost Next)
    {
        return double(Length) * Value(Next) < double(NextLength + 1) * Value(Match);
    }

    static uint32_t HeaderHigh(uint32_t Slots) { return Smaller((Slots + 1) * 1024, Window); }
};

template <typename Traits>
struct Models
{
    using Model = typename Traits::Model;

    Model Literal[Traits::LiteralModels];
    Model Length[LengthContexts];
    Model OffsetLow;
    Model OffsetHigh;
    Vector<Model> OffsetMid; // Zimble1: indexed by Distance / 1024

    void Init()
    {
        for (Model& M : Literal)
        {
            Traits::InitLiteral(M);
        }
        for (Model& M : Length)
        {
            Traits::InitLength(M);
        }
        Traits::InitLow(OffsetLow);
        Traits::InitHigh(OffsetHigh);
        OffsetMid.resize(Traits::MidModels);
        for (Model& M : OffsetMid)
        {
            Traits::InitMid(M);
        }
    }

    Model& LiteralAt(uint32_t Position) { return Literal[Position % Traits::LiteralModels]; }
};

template <typename Traits>
ZimbleContentsHeader MakeHeader(const Models<Traits>& M)
{
    ZimbleContentsHeader Header;
    Header.Words[0] = Traits::Window * 512 + LiteralAlphabet;
    uint32_t LiteralSlots = 0;
    for (const typename Traits::Model& Literal : M.Literal)
    {
        const uint32_t Slots = Traits::LargestSlots(Literal);
        LiteralSlots = Slots > LiteralSlots ? Slots : LiteralSlots;
    }
    Header.Words[1] = Traits::HeaderHigh(Traits::LargestSlots(M.OffsetHigh)) * 512 + Smaller(LiteralSlots + 1, 256);
    uint32_t Groups[4] = {};
    for (uint32_t Context = 0; Context < 64; ++Context)
    {
        const uint32_t Slots = Smaller(Traits::LargestSlots(M.Length[Context]) + 1, 65);
        Groups[Context / 16] = Slots > Groups[Context / 16] ? Slots : Groups[Context / 16];
    }
    const uint32_t LastSlots = Smaller(Traits::LargestSlots(M.Length[64]) + 1, 65);
    Groups[3] = LastSlots > Groups[3] ? LastSlots : Groups[3];
    Header.Words[2] = (Groups[0] << 24) | (Groups[1] << 16) | (Groups[2] << 8) | Groups[3];
    return Header;
}

// ---- Match finder ---------------------------------------------------------------------

constexpr uint32_t None = 0xFFFFFFFFu;
constexpr uint32_t HeadFlag = 0x80000000u; // a back link to a bucket head, not to an entry
constexpr uint32_t ChainCount = 3;          // chains of the 2-, 3- and 4-byte keys

// Besides the three key chains, every entry is linked into a long chain by the 8 bytes at its
// anchor (Position + Run, which moving the entry on keeps), a shortcut for the 4-byte chain
// search: see SearchLongMatches. It is never searched on its own and changes no result.
constexpr uint32_t LongChain = 3;
constexpr uint32_t LinkCount = 4;
constexpr uint32_t LongAnchorBytes = 8;

// What a chain search reads of a ring entry, in one 32-byte block, so that each step along a
// chain touches one cache line. The back links, needed only to unlink, live apart (BackLinks).
struct alignas(32) Entry
{
    // The 8 bytes at Position (byte 0 lowest), zero past the end of the contents, as At reads
    // them. It answers the first-byte test, the key comparisons of the insertion and the
    // lengths of short matches without reading the data at Position.
    uint64_t Prefix;
    uint32_t Position; // None when empty
    uint32_t Run;      // bytes after Position equal to its byte, as known at insertion
    uint32_t Next[LinkCount]; // older entry of each chain, the long chain last
};

struct BackLinks
{
    uint32_t Back[LinkCount]; // newer entry, or HeadFlag | bucket
};

constexpr Entry EmptyEntry{0, None, 0, {None, None, None, None}};
constexpr BackLinks NoBackLinks{{None, None, None, None}};

struct Match
{
    uint32_t Length; // coded length; below 2 when there is none
    uint32_t Symbol;
    uint32_t Position; // where it copies from
    double CostPerByte;
};

constexpr uint32_t BucketCount(uint32_t Window, uint32_t Chain)
{
    constexpr uint32_t Divisor[3] = {16, 8, 4};
    constexpr uint32_t Less[3] = {7, 29, 41};
    const uint32_t Base = Window / Divisor[Chain];
    const bool Small = Chain == 0 ? Base < 15 : (Chain == 1 ? Base <= 36 : Base < 49);
    return Small ? 7 : Base - Less[Chain];
}

// The modulus is a constant of the parameter set, so the divisions become multiplications.
template <uint32_t Modulus>
uint32_t ReduceKey(uint32_t Key)
{
    while (Key >= Modulus)
    {
        Key = Key / Modulus + Key % Modulus;
    }
    return Key;
}

// Bytes [Start, 8) of A and B agree: the index of the first byte of A and B that differs at
// or after Start, or 8. Byte i of a prefix is bits 8i .. 8i + 7.
uint32_t FirstDifference(uint64_t A, uint64_t B, uint32_t Start)
{
    const uint64_t Diff = (A ^ B) & (~uint64_t(0) << (8 * Start));
    return Diff == 0 ? 8u : static_cast<uint32_t>(std::countr_zero(Diff)) / 8;
}

// The parser's estimates that one FindMatch reads again and again. Nothing is coded and no
// length or offset model is adjusted during a search, so each estimate keeps its value for the
// whole search and a remembered one is the very value a new call would return.
template <typename Traits>
class SearchCosts
{
public:
    using Cost = typename Traits::Cost;

    // Context: the current length context; Coded: bytes coded before the current step.
    SearchCosts(const Models<Traits>& M, uint32_t Context, uint32_t Coded)
        : M_(M), Length_(M.Length[Context]), Coded_(Coded), HighAlphabet_(Traits::HighAlphabet(Coded))
    {
    }

    // The estimate of length symbol Symbol (0 .. 63), coded as Symbol + 1.
    Cost Length(uint32_t Symbol)
    {
        const uint64_t Bit = uint64_t(1) << Symbol;
        if ((LengthKnown_ & Bit) == 0)
        {
            LengthCost_[Symbol] = Traits::Estimate(Length_, Symbol + 1, LengthAlphabet);
            LengthKnown_ |= Bit;
        }
        return LengthCost_[Symbol];
    }

    // Combined in the order the offset is coded: OffsetLow, OffsetHigh, then OffsetMid.
    Cost Offset(uint32_t Distance)
    {
        const uint32_t Low = Distance & 3;
        if ((LowKnown_ & (1u << Low)) == 0)
        {
            LowCost_[Low] = Traits::Estimate(M_.OffsetLow, Low, OffsetLowAlphabet);
            LowKnown_ |= 1u << Low;
        }
        const uint32_t High = Traits::High(Distance);
        Cost Sum = Traits::Combine(LowCost_[Low], Traits::Estimate(M_.OffsetHigh, High, HighAlphabet_));
        if constexpr (Traits::MidModels != 0)
        {
            Sum = Traits::Combine(Sum, Traits::Estimate(M_.OffsetMid[High], Traits::Mid(Distance),
                                                        Traits::MidAlphabet(Coded_)));
        }
        return Sum;
    }

private:
    const Models<Traits>& M_;
    const typename Traits::Model& Length_;
    uint32_t Coded_;
    uint32_t HighAlphabet_;
    uint64_t LengthKnown_ = 0;
    uint32_t LowKnown_ = 0;
    Cost LengthCost_[64];
    Cost LowCost_[4];
};

template <typename Traits>
class ContentsCompressor
{
public:
    using Cost = typename Traits::Cost;
    using Model = typename Traits::Model;

    static constexpr uint32_t Modulus[ChainCount] = {BucketCount(Traits::Window, 0), BucketCount(Traits::Window, 1),
                                                     BucketCount(Traits::Window, 2)};

    ContentsCompressor(const uint8_t* Data, uint32_t Size, Models<Traits>& M, typename Traits::Encoder& Coder,
                       std::vector<ZimbleStep>* Trace, ZimbleSearchCounts* Counts)
        : Data_(Data), Size_(Size), M_(M), Coder_(Coder), Trace_(Trace), Counts_(Counts)
    {
        // Every position is inserted at most once, so a contents shorter than the window never
        // wraps the ring (and never evicts): it needs Size entries, the one past them untouched.
        const uint32_t RingSize = Size < Traits::Window ? Size + 1 : Traits::Window;
        Ring_.assign(RingSize, EmptyEntry);
        Back_.assign(RingSize, NoBackLinks);
        for (uint32_t Chain = 0; Chain < ChainCount; ++Chain)
        {
            Heads_[Chain].assign(Modulus[Chain], None);
        }
        // About one long bucket per entry, at most 2^15: a larger head array costs more cache
        // misses on every insertion than its shorter chains save.
        LongBits_ = static_cast<uint32_t>(std::bit_width(RingSize));
        LongBits_ = LongBits_ < 8 ? 8 : (LongBits_ > 15 ? 15 : LongBits_);
        Heads_[LongChain].assign(size_t(1) << LongBits_, None);
    }

    void Run()
    {
        uint32_t Position = 0;
        while (Position < Size_)
        {
            Position += Step(Position);
        }
    }

private:
    uint8_t At(uint32_t Index) const { return Index < Size_ ? Data_[Index] : uint8_t(0); }

    // The 8 bytes at Position, byte 0 lowest, zero past the end.
    uint64_t PrefixAt(uint32_t Position) const
    {
        uint64_t Value = 0;
        if constexpr (std::endian::native == std::endian::little)
        {
            if (Position < Size_ && Size_ - Position >= 8)
            {
                std::memcpy(&Value, Data_ + Position, 8);
                return Value;
            }
        }
        for (uint32_t Byte = 0; Byte < 8; ++Byte)
        {
            Value |= uint64_t(At(Position + Byte)) << (8 * Byte);
        }
        return Value;
    }

    // The bucket of the Chain + 2 first bytes of Prefix (read little-endian).
    static uint32_t Bucket(uint64_t Prefix, uint32_t Chain)
    {
        const uint32_t Bytes = static_cast<uint32_t>(Prefix);
        switch (Chain)
        {
        case 0:
            return ReduceKey<Modulus[0]>(Bytes & 0xFFFFu);
        case 1:
            return ReduceKey<Modulus[1]>(Bytes & 0xFFFFFFu);
        default:
            return ReduceKey<Modulus[2]>(Bytes);
        }
    }

    // The long bucket of the 8 bytes at an anchor (given as PrefixAt(anchor)): a
    // multiplicative hash, its top LongBits_ bits.
    uint32_t LongBucket(uint64_t Anchor) const
    {
        return static_cast<uint32_t>((Anchor * 0x9E3779B97F4A7C15ull) >> (64 - LongBits_));
    }

    // ---- Costs ----

    Cost LengthCost(uint32_t Context, uint32_t Symbol) const
    {
        return Traits::Estimate(M_.Length[Context], Symbol, LengthAlphabet);
    }

    Cost LiteralCost(uint32_t Position) const
    {
        return Traits::Estimate(M_.LiteralAt(Position), Data_[Position], LiteralAlphabet);
    }

    // Coded: bytes of the contents coded before the current step (the escape alphabets).
    Cost OffsetCost(uint32_t Distance, uint32_t Coded) const
    {
        Cost Sum = Traits::Combine(Traits::Estimate(M_.OffsetLow, Distance & 3, OffsetLowAlphabet),
                                   Traits::Estimate(M_.OffsetHigh, Traits::High(Distance),
                                                    Traits::HighAlphabet(Coded)));
        if constexpr (Traits::MidModels != 0)
        {
            Sum = Traits::Combine(Sum, Traits::Estimate(M_.OffsetMid[Traits::High(Distance)], Traits::Mid(Distance),
                                                        Traits::MidAlphabet(Coded)));
        }
        return Sum;
    }

    // ---- Runs ----

    // R at Position: the bytes after it equal to its byte, within the contents.
    void ComputeRun(uint32_t Position)
    {
        uint32_t Count = 0;
        while (Position + 1 + Count < Size_ && Data_[Position + 1 + Count] == Data_[Position])
        {
            ++Count;
        }
        Run_ = Count;
        RunPosition_ = Position;
    }

    void EnsureRun(uint32_t Position)
    {
        if (RunPosition_ != Position)
        {
            ComputeRun(Position);
        }
    }

    // ---- Chains ----

    void Unlink(uint32_t Index, uint32_t Chain)
    {
        uint32_t& BackLink = Back_[Index].Back[Chain];
        uint32_t& NextLink = Ring_[Index].Next[Chain];
        const uint32_t Back = BackLink;
        const uint32_t Next = NextLink;
        if (Back != None)
        {
            if ((Back & HeadFlag) != 0)
            {
                Heads_[Chain][Back & ~HeadFlag] = Next;
            }
            else
            {
                Ring_[Back].Next[Chain] = Next;
            }
        }
        if (Next != None)
        {
            Back_[Next].Back[Chain] = Back;
        }
        BackLink = None;
        NextLink = None;
    }

    void Clear(uint32_t Index)
    {
        for (uint32_t Chain = 0; Chain < LinkCount; ++Chain)
        {
            Unlink(Index, Chain);
        }
        Ring_[Index].Position = None;
        Ring_[Index].Run = 0;
    }

    void LinkFront(uint32_t Index, uint32_t Chain, uint32_t Bucket)
    {
        const uint32_t Old = Heads_[Chain][Bucket];
        Ring_[Index].Next[Chain] = Old;
        Back_[Index].Back[Chain] = HeadFlag | Bucket;
        if (Old != None)
        {
            Back_[Old].Back[Chain] = Index;
        }
        Heads_[Chain][Bucket] = Index;
    }

    // An evicted entry inside a long run lives on for the next byte of the run, in the next
    // ring entry (whose own occupant, the oldest, is dropped). Its neighbours are relinked to
    // the new place; the 3-byte bucket head is cleared, leaving that chain without a head but
    // with mutual links, so later unlinks stay consistent.
    void MoveOn(uint32_t From, uint32_t To)
    {
        if (Ring_[To].Position != None)
        {
            Clear(To);
        }
        Entry Moved = Ring_[From];
        BackLinks MovedBack = Back_[From];
        for (uint32_t Chain = 0; Chain < LinkCount; ++Chain)
        {
            const uint32_t Back = MovedBack.Back[Chain];
            const uint32_t Next = Moved.Next[Chain];
            if (Back != None && (Back & HeadFlag) != 0)
            {
                if (Chain == 1)
                {
                    Heads_[Chain][Back & ~HeadFlag] = None;
                    MovedBack.Back[Chain] = None;
                }
                else
                {
                    Heads_[Chain][Back & ~HeadFlag] = To;
                }
            }
            else if (Back != None)
            {
                Ring_[Back].Next[Chain] = To;
            }
            if (Next != None)
            {
                Back_[Next].Back[Chain] = To;
            }
        }
        Moved.Position += 1;
        Moved.Run -= 1;
        Moved.Prefix = PrefixAt(Moved.Position);
        Ring_[To] = Moved;
        Back_[To] = MovedBack;
        Ring_[From] = EmptyEntry;
        Back_[From] = NoBackLinks;
    }

    // Unlinks the older entries of Index's chain whose first Chain + 2 bytes equal its own
    // (compared through the prefixes, which hold those bytes as At reads them).
    //
    // There is at most one: every chain reached from a bucket head holds one entry per distinct
    // key. Each insertion keeps it so; evictions only remove entries; an entry moved on keeps
    // its key (it moves only with Run >= 4, so its next bytes are the same run bytes) and its
    // place; a 3-byte chain whose head was cleared is no longer reached, and the entries
    // inserted after it start a chain of their own. So the walk ends at the first match.
    void DropSameKeys(uint32_t Index, uint32_t Chain)
    {
        const uint64_t KeyMask = Chain == 0 ? 0xFFFFu : 0xFFFFFFu;
        const uint64_t Key = Ring_[Index].Prefix & KeyMask;
        for (uint32_t Other = Ring_[Index].Next[Chain]; Other != None; Other = Ring_[Other].Next[Chain])
        {
            if ((Ring_[Other].Prefix & KeyMask) == Key)
            {
                Unlink(Other, Chain);
                return;
            }
        }
    }

    // Remaining: bytes from Position to the end. Requires R to be that of Position.
    void Insert(uint32_t Position, uint32_t Remaining)
    {
        const uint32_t Index = Insertion_;
        Insertion_ = Insertion_ + 1 == Traits::Window ? 0 : Insertion_ + 1;
        if (Ring_[Index].Position != None)
        {
            if (Ring_[Index].Run >= 4)
            {
                MoveOn(Index, Insertion_);
            }
            else
            {
                Clear(Index);
            }
        }
        if (Skip_ < 3)
        {
            Entry& E = Ring_[Index];
            E.Position = Position;
            E.Run = Run_;
            E.Prefix = PrefixAt(Position);
            for (uint32_t Chain = 0; Chain < ChainCount; ++Chain)
            {
                LinkFront(Index, Chain, Bucket(E.Prefix, Chain));
            }
            LinkFront(Index, LongChain, LongBucket(Run_ == 0 ? E.Prefix : PrefixAt(Position + Run_)));
            DropSameKeys(Index, 0);
            DropSameKeys(Index, 1);
            Skip_ = Run_;
        }
        // R for Position + 1: it stays when the byte after the known run repeats the run's
        // byte. That byte may be the first of the zero bytes that follow the contents, which
        // the finder reads as its keys' slack: a run of zeros that reaches the end is then
        // one longer than the bytes present (matches are still cut at the end, and every
        // match is checked to copy before it is coded).
        const bool Continues = Run_ > 0 && Run_ < Remaining && At(Position + Run_ + 1) == Data_[Position];
        if (!Continues && Run_ > 0)
        {
            --Run_;
        }
        RunPosition_ = Position + 1;
        if (Skip_ > 0)
        {
            --Skip_;
        }
        if (Run_ == 0)
        {
            ComputeRun(Position + 1);
        }
    }

    // ---- Search ----

    // Length grown while below Limit and the bytes at Position + Length and From + Length
    // agree. From < Position and Position + Limit <= Size_ whenever Length < Limit.
    uint32_t Extend(uint32_t Position, uint32_t From, uint32_t Length, uint32_t Limit) const
    {
        if constexpr (std::endian::native == std::endian::little)
        {
            // Eight bytes at a time; the lowest differing byte is the first mismatch.
            while (Length + 8 <= Limit)
            {
                uint64_t Ahead;
                uint64_t Behind;
                std::memcpy(&Ahead, Data_ + Position + Length, 8);
                std::memcpy(&Behind, Data_ + From + Length, 8);
                if (Ahead != Behind)
                {
                    return Length + static_cast<uint32_t>(std::countr_zero(Ahead ^ Behind)) / 8;
                }
                Length += 8;
            }
        }
        while (Length < Limit && Data_[Position + Length] == Data_[From + Length])
        {
            ++Length;
        }
        return Length;
    }

    // The work of one chain search, against its bounds.
    struct SearchWork
    {
        uint32_t Steps = 0;   // entries visited
        uint32_t Ties = 0;    // candidates priced at TieLength, the best length
        uint32_t TieLength = 0;
        uint32_t MostTies = 0;
        bool Bounded = false; // ended by a bound
    };

    // One search: the position searched from and the best match so far.
    struct Search
    {
        uint32_t Position;
        uint64_t Here; // PrefixAt(Position)
        uint32_t Remaining;
        uint32_t Limit;
        SearchCosts<Traits>& Costs;
        Match& Best;
        SearchWork& Work;
    };

    // Counts one more entry visited; false when the search must end before visiting it.
    static bool TakeStep(const Search& S)
    {
        if (S.Work.Steps >= ZimbleChainStepLimit)
        {
            S.Work.Bounded = true;
            return false;
        }
        ++S.Work.Steps;
        return true;
    }

    // How many insertions ago Index was filled: every chain runs from lower to higher ages.
    // (An entry is linked in front when inserted, and an entry moved on goes from the oldest
    // ring place to the next oldest, so ring order is insertion order and chain order too.)
    uint32_t Age(uint32_t Index) const
    {
        uint32_t Age = Insertion_ + Traits::Window - 1 - Index;
        return Age >= Traits::Window ? Age - Traits::Window : Age;
    }

    // One entry of the plain chain search; true when the search stops. An entry can change
    // the best only when its length reaches the best length (Length >= Best.Length) and its
    // distance is inside the window; entries shown to fail either are passed over before their
    // length is measured to the end or their cost is estimated, which changes nothing: the
    // plain search passes over them too, and its stop test depends on the best alone.
    bool Visit(const Entry& E, const Search& S) const
    {
        Match& Best = S.Best;
        const uint32_t Position = S.Position;
        const uint32_t Limit = S.Limit;
        const uint32_t Q = E.Position;
        if (Best.Length >= Limit && Q + E.Run <= Best.Position)
        {
            return true;
        }
        if (Q >= Position || static_cast<uint8_t>(E.Prefix) != static_cast<uint8_t>(S.Here))
        {
            return false;
        }
        uint32_t From;
        uint32_t Length;
        if (E.Run >= Run_)
        {
            Length = Run_ + 1;
            if (Q + E.Run < Position + Run_)
            {
                // The ends of the two runs aligned, then byte by byte.
                From = Q + E.Run - Run_;
                if (Position - From - 1 >= Traits::Window)
                {
                    return false;
                }
                bool Grows = Length < Limit;
                if (From == Q && Length < 8 && Grows)
                {
                    // The prefixes hold bytes Length .. 7 of both sides (real bytes below Limit,
                    // which does not pass the end of the contents).
                    const uint32_t Differs = FirstDifference(E.Prefix, S.Here, Length);
                    Length = Differs < Limit ? Differs : Limit;
                    Grows = Differs == 8 && Length < Limit;
                }
                if (Grows)
                {
                    if (Best.Length > Length &&
                        (Best.Length > Limit || Data_[Position + Best.Length - 1] != Data_[From + Best.Length - 1]))
                    {
                        return false; // the growth stops before Best.Length
                    }
                    Length = Extend(Position, From, Length, Limit);
                }
            }
            else
            {
                From = Position - 1;
            }
        }
        else
        {
            From = Q;
            Length = E.Run + 1;
        }
        if (Length < Best.Length || Length < 2)
        {
            return false;
        }
        const uint32_t Distance = Position - From - 1;
        if (Distance >= Traits::Window)
        {
            return false;
        }
        uint32_t CodedLength;
        const uint32_t Symbol = LengthSymbol(Smaller(Length, S.Remaining), CodedLength);
        if (Best.Length >= 2 && CodedLength == Best.Length)
        {
            SearchWork& Work = S.Work;
            if (Work.TieLength != Best.Length)
            {
                Work.TieLength = Best.Length;
                Work.Ties = 0;
            }
            if (Work.Ties >= ZimbleTiedPriceLimit)
            {
                Work.Bounded = true;
                return true;
            }
            ++Work.Ties;
            Work.MostTies = Work.Ties > Work.MostTies ? Work.Ties : Work.MostTies;
        }
        const double PerByte =
            Traits::Value(Traits::Combine(S.Costs.Length(Symbol), S.Costs.Offset(Distance))) / double(CodedLength);
        if (PerByte < Best.CostPerByte || (PerByte == Best.CostPerByte && Best.Length >= 2 && From > Best.Position))
        {
            Best = Match{CodedLength, Symbol, From, PerByte};
            return CodedLength >= Limit;
        }
        return false;
    }

    // The plain search of one chain, newest entry first: the search whose choices the stored
    // streams record.
    void SearchChain(uint32_t Chain, const Search& S) const
    {
        for (uint32_t Index = Heads_[Chain][Bucket(S.Here, Chain)]; Index != None; Index = Ring_[Index].Next[Chain])
        {
            if (!TakeStep(S) || Visit(Ring_[Index], S))
            {
                return;
            }
            if (Chain == 2 && Run_ == 0 && S.Best.Length >= LongAnchorBytes)
            {
                SearchLongMatches(Index, S);
                return;
            }
        }
    }

    // The rest of the 4-byte chain search after entry Last, once the best is 8 bytes or longer
    // and R is 0: only the entries whose 8 bytes at the anchor equal the 8 bytes at Position
    // can still change the best, and those are all in one long chain, in the same order.
    //
    // Why: with R = 0 an entry either copies from its anchor (From = Q + Run, when Q + Run <
    // Position) or yields a length of 1; copying from the anchor reaches 8 bytes only when the
    // 8 bytes there equal those at Position (all inside the contents, since Best.Length < Limit
    // <= Remaining, or the search would have stopped); and a length below Best.Length changes
    // nothing. The best length never shrinks: a new best has length >= Best.Length, and coding
    // a length never takes it below a coded length it reaches. The stop test cannot fire in the
    // 4-byte chain (it needs Best.Length >= Limit, and reaching the limit ends the search). So
    // the entries passed over here would have been passed over by the plain search.
    //
    // The long chain holds every live entry, by the bucket of its anchor bytes, from the newest:
    // the entries older than Last in it, that are also in the 4-byte chain searched (same key
    // bucket: an entry keeps its 4 key bytes when moved on, since it moves only with Run >= 4),
    // are the remaining 4-byte chain entries that can matter, in the plain search's order.
    void SearchLongMatches(uint32_t Last, const Search& S) const
    {
        const uint32_t LastAge = Age(Last);
        const uint32_t KeyBucket = Bucket(S.Here, 2);
        for (uint32_t Index = Heads_[LongChain][LongBucket(S.Here)]; Index != None;
             Index = Ring_[Index].Next[LongChain])
        {
            if (!TakeStep(S))
            {
                return;
            }
            const Entry& E = Ring_[Index];
            if (Age(Index) <= LastAge || Bucket(E.Prefix, 2) != KeyBucket)
            {
                continue;
            }
            if (Visit(E, S))
            {
                return;
            }
        }
    }

    // One chain search with a fresh budget; its work is added to the counts when asked.
    void SearchBounded(uint32_t Chain, uint32_t Position, uint64_t Here, uint32_t Remaining, uint32_t Limit,
                       SearchCosts<Traits>& Costs, Match& Best, uint64_t& Steps) const
    {
        SearchWork Work;
        SearchChain(Chain, Search{Position, Here, Remaining, Limit, Costs, Best, Work});
        Steps += Work.Steps;
        if (Counts_ != nullptr)
        {
            Counts_->MostTies = std::max<uint64_t>(Counts_->MostTies, Work.MostTies);
            Counts_->Bounded += Work.Bounded ? 1 : 0;
        }
    }

    // Best: the cost per byte to beat (a literal's estimate). R must be that of Position.
    Match FindMatch(uint32_t Position, uint32_t Remaining, double Literal, uint32_t Coded) const
    {
        Match Best{0, 0, 0, Literal};
        SearchCosts<Traits> Costs(M_, Context_, Coded);
        const uint64_t Here = PrefixAt(Position);
        uint64_t Steps = 0;
        if (Remaining >= 3)
        {
            SearchBounded(2, Position, Here, Remaining, Smaller(Remaining, LargestMatch), Costs, Best, Steps);
            if (Best.Length < 4)
            {
                SearchBounded(1, Position, Here, Remaining, Smaller(Remaining, 3), Costs, Best, Steps);
            }
        }
        if (Remaining >= 2 && (Remaining < 3 || Best.Length <= 2))
        {
            SearchBounded(0, Position, Here, Remaining, Smaller(Remaining, 2), Costs, Best, Steps);
        }
        if (Counts_ != nullptr)
        {
            ++Counts_->Searches;
            Counts_->ChainSteps += Steps;
            Counts_->MostSteps = std::max(Counts_->MostSteps, Steps);
        }
        return Best;
    }

    // The coded stream must reproduce the data whatever the finder believed about runs.
    bool Copies(const Match& Found, uint32_t Position, uint32_t Remaining) const
    {
        if (Found.Position >= Position || Found.Length > Remaining || Position - Found.Position - 1 >= Traits::Window)
        {
            return false;
        }
        return std::memcmp(Data_ + Found.Position, Data_ + Position, Found.Length) == 0;
    }

    // True when the literal run test or the lookahead test prefers a literal at Position.
    bool LiteralIsCheaper(const Match& Found, uint32_t Position, uint32_t Remaining, Cost Literal)
    {
        const uint32_t Distance = Position - Found.Position - 1;
        const Cost MatchCost = Traits::Combine(LengthCost(Context_, Found.Symbol + 1), OffsetCost(Distance, Position));
        const double MatchValue = Traits::Value(MatchCost);

        Cost Literals = Literal;
        uint32_t Adjusted = 0;
        for (uint32_t Offset = 1; Offset < Found.Length && Traits::Value(Literals) <= MatchValue; ++Offset)
        {
            Traits::Adjust(M_.LiteralAt(Position + Offset - 1), Data_[Position + Offset - 1], 1);
            ++Adjusted;
            Literals = Traits::Combine(Literals, Traits::Combine(LiteralCost(Position + Offset), LengthCost(Context_, 0)));
        }
        while (Adjusted > 0)
        {
            Traits::Adjust(M_.LiteralAt(Position + Adjusted - 1), Data_[Position + Adjusted - 1], -1);
            --Adjusted;
        }
        if (Traits::Value(Literals) < MatchValue)
        {
            return true;
        }

        const Cost NextLiteral = Traits::Combine(LiteralCost(Position + 1), LengthCost(Context_, 0));
        const Match Next = FindMatch(Position + 1, Remaining - 1, Traits::Value(NextLiteral), Position);
        Cache_ = Next;
        CachePosition_ = Position + 1;
        if (Next.Length < 2)
        {
            return false;
        }
        // Zimble0 prices the offset of the next match, Zimble1 the offset of this one.
        const uint32_t PricedDistance = Traits::MidModels == 0 ? Position - Next.Position : Distance;
        const Cost Ahead = Traits::Combine(Traits::Combine(LengthCost(0, Next.Symbol + 1), Literal),
                                           OffsetCost(PricedDistance, Position));
        return Traits::LookaheadWins(Found.Length, MatchCost, Next.Length, Ahead);
    }

    // Codes one step at Position; returns its length in bytes.
    uint32_t Step(uint32_t Position)
    {
        const uint32_t Remaining = Size_ - Position;
        EnsureRun(Position);
        const Cost Literal = Traits::Combine(LengthCost(Context_, 0), LiteralCost(Position));
        const Match Found =
            CachePosition_ == Position ? Cache_ : FindMatch(Position, Remaining, Traits::Value(Literal), Position);
        Insert(Position, Remaining);

        bool CodeLiteral = Found.Length < 2 || !Copies(Found, Position, Remaining);
        if (!CodeLiteral && Found.Length <= 5)
        {
            CodeLiteral = LiteralIsCheaper(Found, Position, Remaining, Literal);
        }
        if (CodeLiteral)
        {
            Traits::Encode(M_.Length[Context_], Coder_, 0, LengthAlphabet);
            Context_ = 0;
            Traits::Encode(M_.LiteralAt(Position), Coder_, Data_[Position], LiteralAlphabet);
            if (Trace_ != nullptr)
            {
                Trace_->push_back(ZimbleStep{1, 0, 0});
            }
            return 1;
        }

        const uint32_t Distance = Position - Found.Position - 1;
        Traits::Encode(M_.Length[Context_], Coder_, Found.Symbol + 1, LengthAlphabet);
        Traits::Encode(M_.OffsetLow, Coder_, Distance & 3, OffsetLowAlphabet);
        Traits::Encode(M_.OffsetHigh, Coder_, Traits::High(Distance), Traits::HighAlphabet(Position));
        if constexpr (Traits::MidModels != 0)
        {
            Traits::Encode(M_.OffsetMid[Traits::High(Distance)], Coder_, Traits::Mid(Distance),
                           Traits::MidAlphabet(Position));
        }
        Context_ = Found.Symbol + 1;
        if (Trace_ != nullptr)
        {
            Trace_->push_back(ZimbleStep{Found.Length, Found.Symbol + 1, Distance});
        }
        for (uint32_t Offset = 1; Offset < Found.Length && Remaining - Offset > 2; ++Offset)
        {
            Insert(Position + Offset, Remaining - Offset);
        }
        return Found.Length;
    }

    const uint8_t* Data_;
    uint32_t Size_;
    Models<Traits>& M_;
    typename Traits::Encoder& Coder_;
    std::vector<ZimbleStep>* Trace_;
    ZimbleSearchCounts* Counts_;
    Vector<Entry> Ring_;
    Vector<BackLinks> Back_; // beside Ring_, entry for entry
    Vector<uint32_t> Heads_[LinkCount];
    uint32_t LongBits_ = 8;
    uint32_t Insertion_ = 0;
    uint32_t Run_ = 0;
    uint32_t RunPosition_ = None;
    uint32_t Skip_ = 0;
    uint32_t Context_ = 0;
    Match Cache_{0, 0, 0, 0.0};
    uint32_t CachePosition_ = None;
};

template <typename Traits>
ZimbleContentsHeader CompressContents(const uint8_t* Data, uint32_t Size, typename Traits::Encoder& Coder,
                                      std::vector<ZimbleStep>* Trace, ZimbleSearchCounts* Counts)
{
    auto M = std::make_unique<Models<Traits>>();
    M->Init();
    if (Size != 0)
    {
        auto Compressor = std::make_unique<ContentsCompressor<Traits>>(Data, Size, *M, Coder, Trace, Counts);
        Compressor->Run();
    }
    return MakeHeader(*M);
}

// ---- Decoder --------------------------------------------------------------------------

// Where decoded contents go: a caller's buffer of the whole expanded size, or a vector that
// grows with the bytes decoded so far, so that a damaged block claiming a huge size costs
// memory only for what really decodes.
class DecodedOutput
{
public:
    explicit DecodedOutput(uint8_t* Fixed) : Fixed_(Fixed) {}
    DecodedOutput(std::vector<uint8_t>* Growing, size_t Total) : Growing_(Growing), Total_(Total)
    {
        Growing_->clear();
    }

    // The first byte of the contents at Base, with room for its first End bytes. Base + End
    // never exceeds the total: the decoder checks every step against the contents' size.
    uint8_t* Room(size_t Base, size_t End)
    {
        if (Fixed_ != nullptr)
        {
            return Fixed_ + Base;
        }
        if (Base + End > Growing_->size())
        {
            const size_t Doubled = std::max<size_t>(2 * Growing_->size(), size_t(1) << 16);
            Growing_->resize(std::max(Base + End, std::min(Total_, Doubled)));
        }
        return Growing_->data() + Base;
    }

    void Finish()
    {
        if (Growing_ != nullptr)
        {
            Growing_->resize(Total_);
        }
    }

private:
    uint8_t* Fixed_ = nullptr;
    std::vector<uint8_t>* Growing_ = nullptr;
    size_t Total_ = 0;
};

template <typename Traits>
bool DecompressContents(Models<Traits>& M, typename Traits::Decoder& Coder, uint32_t Size, DecodedOutput& Output,
                        size_t Base)
{
    M.Init();
    uint32_t Context = 0;
    uint32_t Position = 0;
    while (Position < Size)
    {
        uint32_t Symbol;
        if (!Traits::Decode(M.Length[Context], Coder, LengthAlphabet, Symbol))
        {
            return false;
        }
        if (Symbol == 0)
        {
            uint32_t Byte;
            if (!Traits::Decode(M.LiteralAt(Position), Coder, LiteralAlphabet, Byte))
            {
                return false;
            }
            Output.Room(Base, size_t(Position) + 1)[Position] = static_cast<uint8_t>(Byte);
            ++Position;
            Context = 0;
            continue;
        }
        const uint32_t Length = CodedLengthOfSymbol(Symbol - 1);
        uint32_t Low;
        uint32_t High;
        uint32_t Mid = 0;
        if (!Traits::Decode(M.OffsetLow, Coder, OffsetLowAlphabet, Low) ||
            !Traits::Decode(M.OffsetHigh, Coder, Traits::HighAlphabet(Position), High))
        {
            return false;
        }
        if (Traits::MidModels != 0 &&
            (High >= M.OffsetMid.size() || !Traits::Decode(M.OffsetMid[High], Coder, Traits::MidAlphabet(Position), Mid)))
        {
            return false;
        }
        const uint64_t Distance = Traits::Distance(Low, High, Mid);
        if (Length > Size - Position || Distance >= Position)
        {
            return false;
        }
        const uint32_t From = Position - static_cast<uint32_t>(Distance) - 1;
        uint8_t* Out = Output.Room(Base, size_t(Position) + Length);
        if (Distance + 1 >= Length)
        {
            std::memcpy(Out + Position, Out + From, Length); // source and target do not overlap
        }
        else
        {
            // An overlapping copy repeats the last Distance + 1 bytes: byte by byte, in order.
            for (uint32_t Byte = 0; Byte < Length; ++Byte)
            {
                Out[Position + Byte] = Out[From + Byte];
            }
        }
        Position += Length;
        Context = Symbol;
    }
    return true;
}

template <typename Traits>
bool Decompress(const uint8_t* Stream, uint32_t StreamSize, const uint32_t* ContentsSizes, uint32_t ContentsCount,
                DecodedOutput& Output)
{
    auto M = std::make_unique<Models<Traits>>();
    typename Traits::Decoder Coder;
    Traits::InitDecoder(Coder, Stream, StreamSize);
    size_t Base = 0;
    for (uint32_t Contents = 0; Contents < ContentsCount; ++Contents)
    {
        if (!DecompressContents(*M, Coder, ContentsSizes[Contents], Output, Base))
        {
            return false;
        }
        Base += ContentsSizes[Contents];
    }
    // Bytes decoded from zeros read past a cut stream are not the contents.
    if (!Traits::Complete(Coder))
    {
        return false;
    }
    Output.Finish();
    return true;
}

uint32_t ReadWord(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | (uint32_t(Bytes[1]) << 8) | (uint32_t(Bytes[2]) << 16) | (uint32_t(Bytes[3]) << 24);
}

void WriteWord(uint8_t* Bytes, uint32_t Value)
{
    for (uint32_t Byte = 0; Byte < 4; ++Byte)
    {
        Bytes[Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
    }
}

} // namespace

uint32_t ZimbleWindowSize(ZimbleType Type)
{
    return Type == ZimbleType::Zimble0 ? Zimble0Traits::Window : Zimble1Traits::Window;
}

void BeginZimbleEncoder(ZimbleEncoder& Encoder, ZimbleType Type, uint32_t ContentsCount)
{
    Encoder.Type = Type;
    Encoder.ContentsCount = ContentsCount;
    Encoder.NextContents = 0;
    Encoder.Finished = false;
    Encoder.Stored.assign(size_t(ContentsCount) * ZimbleContentsHeaderSize, 0);
    if (Type == ZimbleType::Zimble0)
    {
        Zimble0Traits::InitEncoder(Encoder.BitCoder, &Encoder.Stored);
    }
    else
    {
        Zimble1Traits::InitEncoder(Encoder.RangeCoder, &Encoder.Stored);
    }
}

bool ZimbleCompressContents(ZimbleEncoder& Encoder, const uint8_t* Data, uint32_t Size, ZimbleContentsHeader* Header)
{
    if (Encoder.Finished || Encoder.NextContents >= Encoder.ContentsCount || (Data == nullptr && Size != 0))
    {
        return false;
    }
    const ZimbleContentsHeader Made = Encoder.Type == ZimbleType::Zimble0
                                          ? CompressContents<Zimble0Traits>(Data, Size, Encoder.BitCoder, Encoder.Trace,
                                                                            Encoder.Counts)
                                          : CompressContents<Zimble1Traits>(Data, Size, Encoder.RangeCoder, Encoder.Trace,
                                                                            Encoder.Counts);
    uint8_t* Slot = Encoder.Stored.data() + size_t(Encoder.NextContents) * ZimbleContentsHeaderSize;
    for (uint32_t Word = 0; Word < 3; ++Word)
    {
        WriteWord(Slot + 4 * Word, Made.Words[Word]);
    }
    ++Encoder.NextContents;
    if (Header != nullptr)
    {
        *Header = Made;
    }
    return true;
}

bool FinishZimbleEncoder(ZimbleEncoder& Encoder)
{
    if (Encoder.Finished || Encoder.NextContents != Encoder.ContentsCount)
    {
        return false;
    }
    if (Encoder.Type == ZimbleType::Zimble0)
    {
        Zimble0Traits::Flush(Encoder.BitCoder);
    }
    else
    {
        Zimble1Traits::Flush(Encoder.RangeCoder);
    }
    Encoder.Finished = true;
    return true;
}

namespace
{

bool DecompressBlock(ZimbleType Type, const uint8_t* Stored, size_t StoredSize, const uint32_t* ContentsSizes,
                     uint32_t ContentsCount, DecodedOutput& Output)
{
    if (Type != ZimbleType::Zimble0 && Type != ZimbleType::Zimble1)
    {
        return false;
    }
    const size_t HeadersSize = size_t(ContentsCount) * ZimbleContentsHeaderSize;
    if (Stored == nullptr || StoredSize < HeadersSize || StoredSize - HeadersSize > 0xFFFFFFFFu)
    {
        return false;
    }
    const uint32_t Expected = ZimbleWindowSize(Type) * 512 + LiteralAlphabet;
    for (uint32_t Contents = 0; Contents < ContentsCount; ++Contents)
    {
        if (ReadWord(Stored + size_t(Contents) * ZimbleContentsHeaderSize) != Expected)
        {
            return false;
        }
    }
    const uint8_t* Stream = Stored + HeadersSize;
    const uint32_t StreamSize = static_cast<uint32_t>(StoredSize - HeadersSize);
    return Type == ZimbleType::Zimble0
               ? Decompress<Zimble0Traits>(Stream, StreamSize, ContentsSizes, ContentsCount, Output)
               : Decompress<Zimble1Traits>(Stream, StreamSize, ContentsSizes, ContentsCount, Output);
}

} // namespace

bool ZimbleDecompress(ZimbleType Type, const uint8_t* Stored, size_t StoredSize, const uint32_t* ContentsSizes,
                      uint32_t ContentsCount, uint8_t* Out)
{
    DecodedOutput Output(Out);
    return DecompressBlock(Type, Stored, StoredSize, ContentsSizes, ContentsCount, Output);
}

bool ZimbleDecompress(ZimbleType Type, const uint8_t* Stored, size_t StoredSize, const uint32_t* ContentsSizes,
                      uint32_t ContentsCount, std::vector<uint8_t>* Out)
{
    size_t Total = 0;
    for (uint32_t Contents = 0; Contents < ContentsCount; ++Contents)
    {
        Total += ContentsSizes[Contents];
    }
    DecodedOutput Output(Out, Total);
    return DecompressBlock(Type, Stored, StoredSize, ContentsSizes, ContentsCount, Output);
}

} // namespace zarvel
