/*
 * Codes symbols with frequencies learned on the way, in two models that share one layout: slots
 * are handed out as symbols first appear, and slot 0 is the escape that stands for a symbol not
 * yet known. AdaptiveEscapeModel codes from its current counts and keeps 16 running sums to
 * shorten the search, while DeferredModel codes from a table of bounds that is rebuilt only now
 * and then. Encoder and decoder must make the same changes in the same order, so after an escape
 * the decoding side has to complete it with the symbol before it decodes the next one.
 */
#include "rt/zarvel_adaptive_models.h"

#include <cstddef>
#include <limits>

namespace zarvel
{

namespace
{

constexpr uint32_t RescaleTotal = 16384; // AdaptiveEscapeModel totals stay below 2^14 + 3
constexpr uint32_t TableBase = 32768;    // DeferredModel bounds are offset by 2^15
constexpr uint32_t TableTop = 49152;     // 2^15 + 2^14
constexpr uint32_t TableShift = 14;      // the table codes out of 2^14

// ---- AdaptiveEscapeModel ----

uint32_t BucketOf(const AdaptiveEscapeModel& Model, uint32_t Slot)
{
    // With Shift 2 and Overflow 60, slot 9 falls in bucket 2 and slot 61 in bucket 15. An Overflow
    // of 0 puts every slot in bucket 15, which turns the search into a plain scan.
    return Slot < Model.Overflow ? Slot >> Model.Shift : 15u;
}

uint32_t FirstSlotOfBucket(const AdaptiveEscapeModel& Model, uint32_t Bucket)
{
    return Bucket == 15 ? Model.Overflow : Bucket << Model.Shift;
}

// Adds Amount (modulo 2^16, so it may subtract) to the totals of Slot's bucket and above.
void AddToBuckets(AdaptiveEscapeModel& Model, uint32_t Slot, uint32_t Amount)
{
    // Cum[b] holds the counts of buckets 0 to b together, so a change in one bucket shows in all
    // those above it.
    for (uint32_t Bucket = BucketOf(Model, Slot); Bucket < 16; ++Bucket)
    {
        Model.Cum[Bucket] = static_cast<uint16_t>(Model.Cum[Bucket] + Amount);
    }
}

// Gives the next free slot to a symbol that has none; Used must still be below S. The count, the
// bucket sums and the total have to grow together, or coding ranges would no longer add up to
// Total.
void LearnAdaptive(AdaptiveEscapeModel& Model, uint32_t Symbol)
{
    ++Model.Used;
    Model.Slot[Symbol] = static_cast<uint16_t>(Model.Used);
    Model.SymbolOfSlot[Model.Used] = static_cast<uint16_t>(Symbol);
    Model.Count[Model.Used] = 2;
    AddToBuckets(Model, Model.Used, 2);
    Model.Total += 2;
    if (Model.Used == Model.S)
    {
        // Every symbol is known: the escape can no longer occur and gives up its count.
        AddToBuckets(Model, 0, static_cast<uint32_t>(-int32_t(Model.Count[0])));
        Model.Total -= Model.Count[0];
        Model.Count[0] = 0;
    }
}

void ForgetSlotSymbol(std::vector<uint16_t>& SlotOfSymbol, const std::vector<uint16_t>& SymbolOfSlot,
                      uint32_t Slot)
{
    // Slot 0 belongs to the escape, so a 0 in this map can mean that the symbol is unknown.
    SlotOfSymbol[SymbolOfSlot[Slot]] = 0;
}

// Moves the last slot into Slot (its count and symbol), forgetting the symbol that was there.
void MoveLastSlotInto(std::vector<uint16_t>& Count, std::vector<uint16_t>& SlotOfSymbol,
                      std::vector<uint16_t>& SymbolOfSlot, uint32_t Slot, uint32_t& Used)
{
    ForgetSlotSymbol(SlotOfSymbol, SymbolOfSlot, Slot);
    if (Slot != Used)
    {
        Count[Slot] = Count[Used];
        SymbolOfSlot[Slot] = SymbolOfSlot[Used];
        SlotOfSymbol[SymbolOfSlot[Slot]] = static_cast<uint16_t>(Slot);
    }
    // A vacated slot must be left at 0: LearnDeferred adds to the count it finds there, and the
    // adaptive decoder's scan counts on empty slots past Used.
    Count[Used] = 0;
    SymbolOfSlot[Used] = 0;
    --Used;
}

// Drops the slots with a count below 2 and halves the others (the shared step of the rescale
// and the halving). Calls Visit(Slot) for every kept slot after halving it; returns the first
// slot with the largest halved count, and that count through Largest.
template <typename VisitFunction>
uint32_t HalveSlots(std::vector<uint16_t>& Count, std::vector<uint16_t>& SlotOfSymbol,
                    std::vector<uint16_t>& SymbolOfSlot, uint32_t& Used, uint32_t& Largest, VisitFunction Visit)
{
    uint32_t LargestSlot = 0;
    Largest = 0;
    for (uint32_t Slot = 1; Slot <= Used; ++Slot)
    {
        // A loop, since the slot moved in may be too small as well. Counts 5, 1, 1 in slots 1 to 3
        // give 2 in slot 1; slot 2 takes over slot 3, is still below 2, is now the last and goes
        // too, leaving Used at 1.
        while (Count[Slot] < 2)
        {
            // Taken before the move, which lowers Used. Once the last slot is dropped nothing is
            // left to fill the gap, so the pass must end there.
            const bool WasLast = Slot == Used;
            MoveLastSlotInto(Count, SlotOfSymbol, SymbolOfSlot, Slot, Used);
            if (WasLast)
            {
                return LargestSlot;
            }
        }
        Count[Slot] = static_cast<uint16_t>(Count[Slot] >> 1);
        if (Count[Slot] > Largest)
        {
            Largest = Count[Slot];
            LargestSlot = Slot;
        }
        Visit(Slot);
    }
    return LargestSlot;
}

void SwapSlots(std::vector<uint16_t>& Count, std::vector<uint16_t>& SlotOfSymbol,
               std::vector<uint16_t>& SymbolOfSlot, uint32_t First, uint32_t Second)
{
    const uint16_t FirstCount = Count[First];
    Count[First] = Count[Second];
    Count[Second] = FirstCount;
    const uint16_t FirstSymbol = SymbolOfSlot[First];
    SymbolOfSlot[First] = SymbolOfSlot[Second];
    SymbolOfSlot[Second] = FirstSymbol;
    SlotOfSymbol[SymbolOfSlot[First]] = static_cast<uint16_t>(First);
    SlotOfSymbol[SymbolOfSlot[Second]] = static_cast<uint16_t>(Second);
}

// ---- DeferredModel ----

void LearnDeferred(DeferredModel& Model, uint32_t Symbol)
{
    // The bounds are not touched: the new slot lies above Covered and is reached through the
    // escape until the next rebuild.
    ++Model.Used;
    Model.Slot[Symbol] = static_cast<uint16_t>(Model.Used);
    Model.SymbolOfSlot[Model.Used] = static_cast<uint16_t>(Symbol);
    if (Model.Used == Model.S)
    {
        Model.Total -= Model.Count[0];
        Model.Count[0] = 0;
    }
    Model.Count[Model.Used] = static_cast<uint16_t>(Model.Count[Model.Used] + 2);
    Model.Total += 2;
}

// Encoder and decoder both call this before they code a symbol, so their tables change at the same
// point. Halving comes first because it renumbers slots, and the table must be built from the
// final numbers.
void RebuildIfDue(DeferredModel& Model)
{
    if (Model.Total >= Model.NextRebuild)
    {
        if (Model.NextRebuild >= Model.TotalCap)
        {
            HalveModel(Model);
        }
        RebuildTable(Model);
    }
}

} // namespace

// ---- AdaptiveEscapeModel ----

void SetBucketShift(AdaptiveEscapeModel& Model, uint32_t SlotCount)
{
    // Picks the bucket size that keeps the longest bucket shortest, the last one taking whatever
    // 15 others leave. For 40 slots, sizes 1, 2, 4 and 8 give 25, 10, 4 and 8, so Shift becomes 2
    // and Overflow 60. On a tie the smaller size stays. Below 6 slots no buckets are used.
    if (SlotCount < 6)
    {
        Model.Shift = 0;
        Model.BucketSize = 0;
        Model.Overflow = 0;
        return;
    }
    const int64_t N = SlotCount;
    uint32_t BestShift = 0;
    int64_t BestLast = std::numeric_limits<int64_t>::max();
    for (uint32_t Shift = 0;; ++Shift)
    {
        const int64_t B = int64_t(1) << Shift;
        const int64_t Buckets = (N + B - 1) / B < 16 ? (N + B - 1) / B : 16;
        const int64_t Remaining = N - (Buckets - 1) * B;
        const int64_t Last = Remaining > B ? Remaining : B;
        if (Last < BestLast)
        {
            BestLast = Last;
            BestShift = Shift;
        }
        if (B > N || Shift >= 15)
        {
            break;
        }
    }
    Model.Shift = BestShift;
    Model.BucketSize = 1u << BestShift;
    Model.Overflow = 15u << BestShift;
}

void InitModel(AdaptiveEscapeModel& Model, uint32_t S)
{
    Model.S = S;
    Model.Used = 0;
    Model.Total = 0;
    Model.MaxUsed = 0;
    for (uint16_t& Sum : Model.Cum)
    {
        Sum = 0;
    }
    Model.Count.assign(size_t(S) + 1, 0);
    Model.Slot.assign(S, 0);
    Model.SymbolOfSlot.assign(size_t(S) + 1, 0);
    // Must precede AddToBuckets, which looks up the bucket through Overflow. A slot count of 1
    // puts everything in bucket 15 until the first rescale.
    SetBucketShift(Model, 1);
    Model.Count[0] = 3;
    AddToBuckets(Model, 0, 3);
    Model.Total = 3;
}

// Sums the counts below Slot from the preceding bucket's running sum and the slots between; it
// also adds 1 to the bucket sums. The caller must therefore add 1 to Count[Slot] and Total itself,
// after coding with the old values.
uint32_t CumFreq(AdaptiveEscapeModel& Model, uint32_t Slot)
{
    const uint32_t Bucket = BucketOf(Model, Slot);
    uint32_t Sum = Bucket == 0 ? 0u : Model.Cum[Bucket - 1];
    for (uint32_t Other = FirstSlotOfBucket(Model, Bucket); Other < Slot; ++Other)
    {
        Sum += Model.Count[Other];
    }
    AddToBuckets(Model, Slot, 1);
    return Sum;
}

// Returns the symbol when it was coded, or EscapeMarker when only the escape was; the caller then
// has to pass the symbol on by other means. It is already learned by that time. Symbol must be
// below S. On a fresh model with S above 1, the escape is coded as 3 out of 3, after which its
// count is 4, the new symbol's is 2 and Total is 6.
uint32_t EncodeAdaptiveSymbol(AdaptiveEscapeModel& Model, ArithmeticBitEncoder& Coder, uint32_t Symbol)
{
    if (Model.Total >= RescaleTotal)
    {
        RescaleModel(Model);
    }
    const uint32_t Slot = Model.Slot[Symbol];
    const uint32_t Total = Model.Total;
    const uint32_t CumLow = CumFreq(Model, Slot);
    EncodeRange(Coder, CumLow, Model.Count[Slot], Total);
    ++Model.Count[Slot];
    ++Model.Total;
    if (Slot > 0)
    {
        return Symbol;
    }
    LearnAdaptive(Model, Symbol);
    return EscapeMarker;
}

// Finds the bucket whose range holds the target, then walks its slots. With counts 4 and 2 in
// slots 0 and 1 and a target of 4, slot 0 is passed and slot 1 is taken, with a lower end of 4.
// After EscapeMarker, call CompleteAdaptiveEscape before decoding again, as the encoder has
// already learned the symbol.
uint32_t DecodeAdaptiveSymbol(AdaptiveEscapeModel& Model, ArithmeticBitDecoder& Decoder)
{
    if (Model.Total >= RescaleTotal)
    {
        RescaleModel(Model);
    }
    const uint32_t Total = Model.Total;
    const uint32_t Target = DecodeTarget(Decoder, Total);
    uint32_t Bucket = 0;
    while (Bucket < 15 && Model.Cum[Bucket] <= Target)
    {
        ++Bucket;
    }
    uint32_t Slot = FirstSlotOfBucket(Model, Bucket);
    uint32_t Sum = Bucket == 0 ? 0u : Model.Cum[Bucket - 1];
    // Slots past Used have count 0, so the scan ends at Used at the latest.
    while (Slot < Model.Used && Sum + Model.Count[Slot] <= Target)
    {
        Sum += Model.Count[Slot];
        ++Slot;
    }
    const uint32_t CumLow = CumFreq(Model, Slot);
    DecodeRange(Decoder, CumLow, Model.Count[Slot], Total);
    ++Model.Count[Slot];
    ++Model.Total;
    return Slot > 0 ? Model.SymbolOfSlot[Slot] : EscapeMarker;
}

// Refuses a symbol that is out of range or already has a slot, and a full model, any of which
// would break the one-to-one match of slots and symbols or index past the arrays.
bool CompleteAdaptiveEscape(AdaptiveEscapeModel& Model, uint32_t Symbol)
{
    if (Symbol >= Model.S || Model.Slot[Symbol] != 0 || Model.Used >= Model.S)
    {
        return false;
    }
    LearnAdaptive(Model, Symbol);
    return true;
}

void RescaleModel(AdaptiveEscapeModel& Model)
{
    // Recorded now because the halving below can lower Used.
    Model.MaxUsed = Model.Used > Model.MaxUsed ? Model.Used : Model.MaxUsed;
    SetBucketShift(Model, Model.Used + 1);
    uint32_t BucketSum[16] = {};
    const uint32_t EscapeBucket = BucketOf(Model, 0);
    Model.Count[0] = static_cast<uint16_t>(Model.Count[0] >> 1);
    BucketSum[EscapeBucket] += Model.Count[0];

    uint32_t Largest = 0;
    // Slots are visited only after gaps are filled, so each count is added to the bucket of its
    // final slot.
    const uint32_t LargestSlot =
        HalveSlots(Model.Count, Model.Slot, Model.SymbolOfSlot, Model.Used, Largest,
                   [&](uint32_t Slot) { BucketSum[BucketOf(Model, Slot)] += Model.Count[Slot]; });

    if (Largest > 0)
    {
        // The largest count goes to the first slot of the last bucket in use, where CumFreq has no
        // slots to add up. With Shift 2 and Used 37 that is slot 36. Slot 0 stays with the escape,
        // so 1 replaces it.
        uint32_t Target = Model.Used < Model.Overflow ? (Model.Used >> Model.Shift) << Model.Shift : Model.Overflow;
        if (Target == 0 || Model.BucketSize == 0)
        {
            Target = 1;
        }
        if (LargestSlot != Target)
        {
            // The swap may move counts between buckets, so both are taken out first and added back
            // afterwards; within one bucket this cancels out.
            BucketSum[BucketOf(Model, LargestSlot)] -= Model.Count[LargestSlot];
            BucketSum[BucketOf(Model, Target)] -= Model.Count[Target];
            SwapSlots(Model.Count, Model.Slot, Model.SymbolOfSlot, LargestSlot, Target);
            BucketSum[BucketOf(Model, LargestSlot)] += Model.Count[LargestSlot];
            BucketSum[BucketOf(Model, Target)] += Model.Count[Target];
        }
    }
    // While a symbol is unknown the escape needs a count, or it could not be coded. This also
    // brings it back when a full model has just lost symbols.
    if (Model.Used < Model.S && Model.Count[0] == 0)
    {
        Model.Count[0] = 2;
        BucketSum[EscapeBucket] += 2;
    }
    uint32_t Sum = 0;
    for (uint32_t Bucket = 0; Bucket < 16; ++Bucket)
    {
        Sum += BucketSum[Bucket];
        Model.Cum[Bucket] = static_cast<uint16_t>(Sum);
    }
    Model.Total = Sum;
}

// Returns a negated probability, so the lower value is the likelier symbol: a count of 5 in a
// total of 11 gives -6/12, or -0.5. Unknown symbols get an even share of Alphabet, whatever the
// escape's count.
double EstimateAdaptiveSymbol(const AdaptiveEscapeModel& Model, uint32_t Symbol, uint32_t Alphabet)
{
    const uint32_t Slot = Symbol < Model.S ? Model.Slot[Symbol] : 0u;
    if (Slot == 0)
    {
        return -1.0 / double(Alphabet);
    }
    return -(double(Model.Count[Slot]) + 1.0) / (double(Model.Total) + 1.0);
}

void AdjustAdaptiveSymbol(AdaptiveEscapeModel& Model, uint32_t Symbol, int32_t Amount)
{
    const uint32_t Slot = Symbol < Model.S ? Model.Slot[Symbol] : 0u;
    if (Slot == 0)
    {
        return;
    }
    Model.Count[Slot] = static_cast<uint16_t>(int32_t(Model.Count[Slot]) + Amount);
    Model.Total = static_cast<uint32_t>(int32_t(Model.Total) + Amount);
}

// Used can fall at a rescale and MaxUsed is updated only there, so the peak is the larger of the
// two.
uint32_t LargestUsed(const AdaptiveEscapeModel& Model)
{
    return Model.Used > Model.MaxUsed ? Model.Used : Model.MaxUsed;
}

// ---- DeferredModel ----

void InitDeferredModel(DeferredModel& Model, uint32_t MaxSymbol, uint32_t S)
{
    Model.Count.assign(size_t(S) + 1, 0);
    // One bound for each slot including the escape, plus the upper end of the last; at least 6,
    // because the loop below fills indexes 1 to 5.
    Model.Bound.assign(size_t(S) + 2 < 6 ? 6 : size_t(S) + 2, 0);
    Model.Slot.assign(S, 0);
    Model.SymbolOfSlot.assign(size_t(S) + 1, 0);
    // Until the first rebuild the escape owns the whole range, so every symbol is coded through
    // it.
    Model.Bound[0] = TableBase;
    for (uint32_t Index = 1; Index <= 5; ++Index)
    {
        Model.Bound[Index] = TableTop;
    }
    Model.Total = 4;
    Model.Count[0] = 4;
    Model.NextRebuild = 8;
    Model.Interval = 4;
    const uint32_t Scaled = MaxSymbol * 32;
    // MaxSymbol 100 gives a TotalCap of 3200 and, as 200 lies between 128 and 1568, an IntervalCap
    // of 200.
    Model.TotalCap = Scaled < 256 ? 256 : (Scaled > 15160 ? 15160 : Scaled);
    const uint32_t Doubled = MaxSymbol * 2;
    const uint32_t Limit = Model.TotalCap / 2 - 32;
    Model.IntervalCap = Doubled < 128 ? 128 : (Doubled < Limit ? Doubled : Limit);
    Model.Used = 0;
    Model.Covered = 0;
    Model.S = S;
    Model.MaxUsed = 0;
}

// Shares out the 2^14 range by count. Counts 6, 2, 2 (Total 10) give Scale 13107 and widths 9830
// and 3276, so the bounds are 32768, 42598, 45874 and 49152, and the last slot gets 3278. A Total
// of up to 16384 keeps Scale at 8 or more, so even a count of 1 has a width.
void RebuildTable(DeferredModel& Model)
{
    // Total >= 1 always (the escape or a learned slot has a count); the guard keeps it so.
    const uint32_t Scale = 131072 / (Model.Total != 0 ? Model.Total : 1);
    uint32_t Position = TableBase + (Model.Count[0] * Scale) / 8;
    for (uint32_t Slot = 1; Slot <= Model.Used; ++Slot)
    {
        Model.Bound[Slot] = static_cast<uint16_t>(Position);
        Position += (Model.Count[Slot] * Scale) / 8;
    }
    // The last slot takes what the truncations left.
    Model.Bound[Model.Used + 1] = TableTop;
    Model.Covered = Model.Used;
    // Rebuilds start out frequent and grow rarer: the interval doubles from 4 while it fits the
    // cap, after which the cap itself is used.
    if (Model.Interval * 2 <= Model.IntervalCap)
    {
        Model.Interval *= 2;
        Model.NextRebuild = Model.Total + Model.Interval;
    }
    else
    {
        Model.NextRebuild = Model.Total + Model.IntervalCap;
    }
}

// Renumbers slots but leaves Bound and Covered alone, so RebuildTable has to follow before
// anything is coded.
void HalveModel(DeferredModel& Model)
{
    Model.MaxUsed = Model.Used > Model.MaxUsed ? Model.Used : Model.MaxUsed;
    Model.Count[0] = static_cast<uint16_t>(Model.Count[0] >> 1);
    Model.Total = Model.Count[0];
    uint32_t Largest = 0;
    const uint32_t LargestSlot = HalveSlots(Model.Count, Model.Slot, Model.SymbolOfSlot, Model.Used, Largest,
                                            [&](uint32_t Slot) { Model.Total += Model.Count[Slot]; });
    // The largest count goes last because RebuildTable gives the last slot the rounding remainder.
    if (Largest > 0 && Model.Used != 0 && LargestSlot != Model.Used)
    {
        SwapSlots(Model.Count, Model.Slot, Model.SymbolOfSlot, LargestSlot, Model.Used);
    }
    if (Model.Used < Model.S && Model.Count[0] == 0)
    {
        Model.Count[0] = 1;
        Model.Total += 1;
    }
}

uint32_t EncodeDeferredSymbol(DeferredModel& Model, RangeEncoder& Coder, uint32_t Symbol)
{
    RebuildIfDue(Model);
    uint32_t Slot = Model.Slot[Symbol];
    // A slot above Covered has no bounds yet, so it is coded as the escape, whose count then rises
    // as well.
    const uint32_t Coded = Slot > Model.Covered ? 0u : Slot;
    EncodeShift(Coder, Model.Bound[Coded] - TableBase, Model.Bound[Coded + 1] - Model.Bound[Coded], TableShift,
                1u << TableShift);
    ++Model.Count[Coded];
    ++Model.Total;
    if (Coded != 0)
    {
        return Symbol;
    }
    if (Slot != 0)
    {
        // Learned after the last rebuild: a flag 1 and the rank among the untabled slots.
        EncodeBitShift(Coder, 1, 1, 2);
        // With Covered 5 and Used 8, slot 7 is sent as rank 1 out of 3.
        EncodeUniformRange(Coder, Slot - Model.Covered - 1, Model.Used - Model.Covered);
        Model.Count[Slot] = static_cast<uint16_t>(Model.Count[Slot] + 2);
        Model.Total += 2;
        return Symbol;
    }
    // The flag is needed only if untabled slots exist; otherwise the escape can only mean a new
    // symbol. It must be written before LearnDeferred raises Used, since the decoder tests the old
    // value.
    if (Model.Used != Model.Covered)
    {
        EncodeBitShift(Coder, 0, 1, 2);
    }
    LearnDeferred(Model, Symbol);
    return EscapeMarker;
}

uint32_t DecodeDeferredSymbol(DeferredModel& Model, RangeDecoder& Decoder)
{
    RebuildIfDue(Model);
    const uint32_t Target = DecodeShiftTarget(Decoder, TableShift) + TableBase;
    // The last slot whose lower bound is at or below the target; empty slots (an escape with
    // no count) are passed over because the next slot has the same bound. The bounds of slots
    // 0 .. Covered rise monotonically from Bound[0] = TableBase <= Target, so the answer lies in
    // [Low, Low + Length) throughout; the halving takes a conditional move instead of a branch
    // the target makes unpredictable (this search is most of a decoder's time).
    const uint16_t* Bound = Model.Bound.data();
    uint32_t Low = 0;
    uint32_t Length = Model.Covered + 1;
    // With bounds 32768, 42598, 45874 and Target 42768, Low moves to 1, then stays because 45874
    // is above the target: slot 1.
    while (Length > 1)
    {
        const uint32_t Half = Length / 2;
        Low = Bound[Low + Half] <= Target ? Low + Half : Low;
        Length -= Half;
    }
    const uint32_t Coded = Low;
    DecodeRangeUpdate(Decoder, Model.Bound[Coded] - TableBase, Model.Bound[Coded + 1] - Model.Bound[Coded],
                      1u << TableShift);
    ++Model.Count[Coded];
    ++Model.Total;
    if (Coded != 0)
    {
        return Model.SymbolOfSlot[Coded];
    }
    if (Model.Used != Model.Covered && DecodeBitShift(Decoder, 1, 2) != 0)
    {
        const uint32_t Slot = Model.Covered + 1 + DecodeUniformRange(Decoder, Model.Used - Model.Covered);
        Model.Count[Slot] = static_cast<uint16_t>(Model.Count[Slot] + 2);
        Model.Total += 2;
        return Model.SymbolOfSlot[Slot];
    }
    // The encoder has already learned this symbol, so CompleteDeferredEscape must be called before
    // the next one is decoded.
    return EscapeMarker;
}

bool CompleteDeferredEscape(DeferredModel& Model, uint32_t Symbol)
{
    if (Symbol >= Model.S || Model.Slot[Symbol] != 0 || Model.Used >= Model.S)
    {
        return false;
    }
    LearnDeferred(Model, Symbol);
    return true;
}

// Returns an inverse probability, so here too the lower value is likelier: a count of 2 in a total
// of 10 gives 5. An unknown symbol costs the escape times Alphabet, or infinity when the escape
// has no count.
float EstimateDeferredSymbol(const DeferredModel& Model, uint32_t Symbol, uint32_t Alphabet)
{
    const uint32_t Slot = Symbol < Model.S ? Model.Slot[Symbol] : 0u;
    if (Slot != 0 && Model.Count[Slot] != 0)
    {
        return float(Model.Total) / float(Model.Count[Slot]);
    }
    if (Model.Count[0] == 0)
    {
        return std::numeric_limits<float>::infinity();
    }
    return (float(Model.Total) / float(Model.Count[0])) * float(Alphabet);
}

// Amount must not take the count below 0, since counts are unsigned 16-bit values. An unknown
// symbol gets a slot and adds 1 to the escape; when a count returns to 0, both are taken back.
// Adding 3 to a new symbol and then removing 3 leaves Total as it was.
void AdjustDeferredSymbol(DeferredModel& Model, uint32_t Symbol, int32_t Amount)
{
    if (Symbol >= Model.S)
    {
        return;
    }
    uint32_t Slot = Model.Slot[Symbol];
    if (Slot == 0)
    {
        if (Model.Used >= Model.S)
        {
            return;
        }
        ++Model.Count[0];
        ++Model.Total;
        ++Model.Used;
        Slot = Model.Used;
        Model.Slot[Symbol] = static_cast<uint16_t>(Slot);
        Model.SymbolOfSlot[Slot] = static_cast<uint16_t>(Symbol);
        Model.Count[Slot] = 0;
    }
    Model.Count[Slot] = static_cast<uint16_t>(int32_t(Model.Count[Slot]) + Amount);
    Model.Total = static_cast<uint32_t>(int32_t(Model.Total) + Amount);
    if (Model.Count[Slot] == 0)
    {
        --Model.Count[0];
        --Model.Total;
        // The last slot fills the gap, so another symbol's slot number may change here.
        MoveLastSlotInto(Model.Count, Model.Slot, Model.SymbolOfSlot, Slot, Model.Used);
    }
}

uint32_t LargestUsed(const DeferredModel& Model)
{
    return Model.Used > Model.MaxUsed ? Model.Used : Model.MaxUsed;
}

} // namespace zarvel
