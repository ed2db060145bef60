#pragma once

// The LZ layer of the two Zimble section compressors: each contents is cut into literals and
// back-references to earlier bytes of the same contents, chosen by estimated cost, and every
// symbol is coded with adaptive models. Zimble0 (compression type 1) codes with the
// ArithmeticBitEncoder and AdaptiveEscapeModels, Zimble1 (type 2) with the RangeEncoder and
// DeferredModels.
//
// Stored block: ContentsCount contents headers of 12 bytes (three little-endian u32), then the
// coded stream of all contents as one continuous code (the coder is flushed once, at the end).
//
// Encoding, as the file compressor drives it:
//     ZimbleEncoder Encoder;
//     BeginZimbleEncoder(Encoder, ZimbleType::Zimble1, 3);
//     ZimbleCompressContents(Encoder, Data, Size, &Header); // once per contents, in order
//     FinishZimbleEncoder(Encoder);                         // flushes the coder
//     // Encoder.Stored is now the stored block (headers, then the stream).
// Models and the match finder are rebuilt for every contents; the coder is kept across them.
//
// Decoding: ZimbleDecompress with the contents' expanded sizes (as the reader knows them)
// writes the contents one after the other into Out, which holds their sum. It fails on any
// inconsistency; it never reads outside Stored, never writes more than the sizes given, and
// every decoded symbol produces at least one byte, so it always ends.

#include "rt/zarvel_entropy_coders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvel
{

enum class ZimbleType : uint32_t
{
    Zimble0 = 1,
    Zimble1 = 2,
};

constexpr uint32_t ZimbleContentsHeaderSize = 12; // bytes

// The sizes a decoder needs for its models; see ZimbleCompressContents.
struct ZimbleContentsHeader
{
    uint32_t Words[3];
};

// One coded step, as the parser chose it (for tests and diagnostics).
struct ZimbleStep
{
    uint32_t Length;   // bytes the step codes; 1 for a literal
    uint32_t Symbol;   // length symbol + 1 coded in the length model; 0 for a literal
    uint32_t Distance; // d of a match (0 copies the previous byte); 0 for a literal
};

// The work of the match finder, counted for tests and diagnostics (per encoder, so encoders on
// different threads count apart). A search is one FindMatch: up to three chain searches, each
// visiting at most ZimbleChainStepLimit entries (see zarvel_zimble.cpp).
struct ZimbleSearchCounts
{
    uint64_t Searches = 0;    // FindMatch calls
    uint64_t ChainSteps = 0;  // chain entries visited, over all searches
    uint64_t MostSteps = 0;   // most chain entries visited by one search
    uint64_t MostTies = 0;    // most candidates one chain search priced at its best length
    uint64_t Bounded = 0;     // chain searches ended by a bound before their chain ended
};

// The bounds of one chain search: the entries it visits, and the candidates it prices at a
// length equal to its best one (ties on length) before it ends. The chain search itself walks
// to the chain's end; these caps bound it, so that a search costs at most
// 3 * ZimbleChainStepLimit entry visits (three chains) and a contents of n bytes at most
// 2 * n searches (each position, and the lookahead of each short match). The ordinary data
// this was measured on (mixed data, legacy scenes, the sample, every converted test scene)
// never reaches either cap: its longest chain search visited 21846 entries (Zimble0; 16963 for
// Zimble1) and priced 13004 ties, so its coded streams are those of the unbounded search. Only inputs whose chains hold
// nearly every earlier position of a period (period-3 data, runs of equal records) are cut.
constexpr uint32_t ZimbleChainStepLimit = 32768;
constexpr uint32_t ZimbleTiedPriceLimit = 16384;

struct ZimbleEncoder
{
    ZimbleType Type;
    uint32_t ContentsCount;
    uint32_t NextContents;
    bool Finished;
    std::vector<uint8_t> Stored; // ContentsCount headers, then the coded stream
    ArithmeticBitEncoder BitCoder;  // Zimble0
    RangeEncoder RangeCoder;        // Zimble1
    std::vector<ZimbleStep>* Trace = nullptr; // when set, receives every step coded
    ZimbleSearchCounts* Counts = nullptr;     // when set, receives the match finder's work
};

// Reserves the headers and starts the coder right after them.
void BeginZimbleEncoder(ZimbleEncoder& Encoder, ZimbleType Type, uint32_t ContentsCount);

// Codes the next contents (Data may be null when Size is 0) and stores its header both in the
// block and in *Header (when not null):
//   word 0: WindowSize * 512 + 256
//   word 1: Zimble0: min(OffsetHigh slots + 1, WindowSize) * 512 + min(Literal slots + 1, 256)
//           Zimble1: min((OffsetHigh slots + 1) * 1024, WindowSize) * 512
//                    + min(largest Literal slots + 1 of the four literal models, 256)
//   word 2: one byte per group of 16 length contexts, most significant first: the largest
//           slots + 1 in the group, capped at 65; the last byte is raised to the slots + 1 of
//           context 64 when larger.
// The slots of a model are the most symbols it held at any time. False when every contents
// was already given or the encoder is finished.
bool ZimbleCompressContents(ZimbleEncoder& Encoder, const uint8_t* Data, uint32_t Size,
                            ZimbleContentsHeader* Header);

// Flushes the coder; false (nothing flushed) unless exactly ContentsCount contents were given.
bool FinishZimbleEncoder(ZimbleEncoder& Encoder);

// The largest distance + 1 of a back-reference.
uint32_t ZimbleWindowSize(ZimbleType Type);

// Decodes a whole stored block. ContentsSizes[i] is the expanded size of contents i; Out
// receives the contents in order and must hold their sum.
bool ZimbleDecompress(ZimbleType Type, const uint8_t* Stored, size_t StoredSize, const uint32_t* ContentsSizes,
                      uint32_t ContentsCount, uint8_t* Out);
// The same into *Out, which grows with the bytes decoded so far and holds exactly their sum
// on success: a block that claims far more than it holds fails before much is allocated.
bool ZimbleDecompress(ZimbleType Type, const uint8_t* Stored, size_t StoredSize, const uint32_t* ContentsSizes,
                      uint32_t ContentsCount, std::vector<uint8_t>* Out);

} // namespace zarvel
