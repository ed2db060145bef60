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
