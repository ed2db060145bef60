#pragma once

// Adaptive frequency models over the entropy coders: the AdaptiveEscapeModel (updated on
// every symbol, coded with the ArithmeticBitEncoder) and the DeferredModel (coded from a table
// rebuilt at growing intervals, with the RangeEncoder). Both start empty and learn symbols
// through an escape: the coding call returns EscapeMarker and the caller codes the symbol by
// its own means.
//
// Decoding mirrors encoding step for step. A decoding call that returns EscapeMarker must be
// followed by the caller decoding the symbol and then Complete...Escape with it, which makes
// the model updates the encoder made before returning (they do not touch the coder, so the
// order against the caller's own code is free).
//
// Memory: plain std::vector per model. Each model keeps its slot-to-symbol map up to date at
// all times (the decoder needs it on every symbol), instead of rebuilding a shared scratch
// table at each rescale; the contents are the same.

#include "rt/zarvel_entropy_coders.h"

#include <cstdint>
#include <vector>

namespace zarvel
{

constexpr uint32_t EscapeMarker = 0x20000u;

struct AdaptiveEscapeModel
{
    uint32_t S;    // symbols the model can learn, 1 .. 65535
    uint32_t Used; // learned symbols, in slots 1 .. Used; slot 0 is the escape
    uint32_t Total; // sum of Count; equals Cum[15]; below 16384 + 3
    uint32_t MaxUsed; // largest Used seen at a rescale
    uint32_t Shift;
    uint32_t BucketSize; // 0: one linear bucket (bucket 15) for every slot
    uint32_t Overflow;   // first slot of bucket 15
    uint16_t Cum[16];    // Cum[b]: counts of buckets 0 .. b
    std::vector<uint16_t> Count;        // per slot, S + 1
    std::vector<uint16_t> Slot;         // per symbol, 0 when not learned
    std::vector<uint16_t> SymbolOfSlot; // per slot
};

void InitModel(AdaptiveEscapeModel& Model, uint32_t S);
// Returns Symbol (< S), or EscapeMarker when it had not been learned.
uint32_t EncodeAdaptiveSymbol(AdaptiveEscapeModel& Model, ArithmeticBitEncoder& Coder, uint32_t Symbol);
// Returns the symbol, or EscapeMarker.
uint32_t DecodeAdaptiveSymbol(AdaptiveEscapeModel& Model, ArithmeticBitDecoder& Decoder);
// Learns the escaped symbol; false (model unchanged) when it cannot be the escaped symbol:
// out of the alphabet or already learned.
bool CompleteAdaptiveEscape(AdaptiveEscapeModel& Model, uint32_t Symbol);
// The parser's cost: -(Count + 1) / (Total + 1) for a learned symbol, -1 / Alphabet if not.
double EstimateAdaptiveSymbol(const AdaptiveEscapeModel& Model, uint32_t Symbol, uint32_t Alphabet);
// Adds Amount to a learned symbol's count and to Total (the bucket totals are left alone: the
// parser undoes the change before coding); an unlearned symbol is left alone.
void AdjustAdaptiveSymbol(AdaptiveEscapeModel& Model, uint32_t Symbol, int32_t Amount);
// The cumulative frequency of Slot; adds 1 to the bucket totals that contain it.
uint32_t CumFreq(AdaptiveEscapeModel& Model, uint32_t Slot);
void RescaleModel(AdaptiveEscapeModel& Model);
// Sets the bucket geometry for SlotCount slots.
void SetBucketShift(AdaptiveEscapeModel& Model, uint32_t SlotCount);
// The largest number of learned symbols so far, rescales or not.
uint32_t LargestUsed(const AdaptiveEscapeModel& Model);

struct DeferredModel
{
    uint32_t Total;
    uint32_t NextRebuild; // Total at which the table is rebuilt
    uint32_t Interval;
    uint32_t IntervalCap;
    uint32_t TotalCap; // a rebuild whose NextRebuild reached it halves the counts first
    uint32_t Used;
    uint32_t Covered; // slots 0 .. Covered are in the table
    uint32_t S;
    uint32_t MaxUsed; // largest Used seen at a halving
    std::vector<uint16_t> Count;        // per slot, S + 1
    std::vector<uint16_t> Bound;        // S + 2: slot i codes [Bound[i], Bound[i + 1]) - 32768 of 16384
    std::vector<uint16_t> Slot;         // per symbol
    std::vector<uint16_t> SymbolOfSlot; // per slot
};

void InitDeferredModel(DeferredModel& Model, uint32_t MaxSymbol, uint32_t S);
uint32_t EncodeDeferredSymbol(DeferredModel& Model, RangeEncoder& Coder, uint32_t Symbol);
uint32_t DecodeDeferredSymbol(DeferredModel& Model, RangeDecoder& Decoder);
bool CompleteDeferredEscape(DeferredModel& Model, uint32_t Symbol);
void RebuildTable(DeferredModel& Model);
void HalveModel(DeferredModel& Model);
// The parser's cost factor: Total / Count for a learned symbol of nonzero count, else
// (Total / Count[0]) * Alphabet, in single precision (infinite when the escape has no count).
float EstimateDeferredSymbol(const DeferredModel& Model, uint32_t Symbol, uint32_t Alphabet);
// Adds Amount to the symbol's count and Total, first giving an unlearned symbol a slot (with
// one escape count). A slot whose count drops to 0 is given up again; when it is not the last
// slot, the last slot moves into it, so undoing in any order restores the model.
void AdjustDeferredSymbol(DeferredModel& Model, uint32_t Symbol, int32_t Amount);
uint32_t LargestUsed(const DeferredModel& Model);

} // namespace zarvel
