#pragma once

// Entropy coders: a raw bit writer, a bit-oriented arithmetic coder with 31-bit registers and
// a byte-oriented range coder with carry propagation, each with its decoder. The coded
// streams are stored in files and read back by the decoders here and in every other reader,
// so each encoder's output is fixed bit for bit: the same symbols give the same bytes.
//
// Memory: encoders append to a caller-owned std::vector<uint8_t> (which may already hold
// headers; the stream starts at its size when the coder is initialised). Decoders read a
// caller-owned byte buffer and never read outside it.
//
// Bit packing (RawBitWriter and the arithmetic coder's code bits): bit i of a stream is bit
// i % 8 of byte i / 8, which is the same as filling 32-bit accumulators from bit 0 upwards
// and storing them as little-endian words. Every such stream is padded to whole words.
//
// Decoders on exhausted input read zeros and count the missing units (OverrunBits,
// OverrunBytes). The arithmetic decoder legitimately looks up to 29 bits past the flushed
// code (it holds 31 bits ahead, the flush writes 2 bits past the last decided one), so only
// the range decoder's count is zero for every complete stream. ArithmeticStreamComplete and
// RangeStreamComplete tell, once every symbol was decoded, whether the stream had them all.

#include <cstdint>
#include <vector>

namespace zarvel
{

// ---- Raw bits -------------------------------------------------------------------------

struct RawBitWriter
{
    std::vector<uint8_t>* Output;
    uint32_t Accumulator; // the next bits, from bit 0 up
    uint32_t BitCount;    // bits held in Accumulator, 0 .. 31
};

void InitRawBitWriter(RawBitWriter& Writer, std::vector<uint8_t>* Output);
// Appends the low BitCount bits of Value (BitCount 0 .. 32), lowest bit first.
void WriteRawBits(RawBitWriter& Writer, uint32_t Value, uint32_t BitCount);
// Pads with zero bits to a whole word and stores it; nothing when already on a word.
void PadRawBits(RawBitWriter& Writer);

struct RawBitReader
{
    const uint8_t* Data;
    uint32_t Size;        // bytes
    uint64_t BitPosition; // next bit to read
    uint64_t OverrunBits; // bits read past the end (as zeros)
};

void InitRawBitReader(RawBitReader& Reader, const uint8_t* Data, uint32_t Size);
// Reads BitCount bits (0 .. 32), the first read becoming the lowest bit of the result.
uint32_t ReadRawBits(RawBitReader& Reader, uint32_t BitCount);

// ---- Arithmetic bit coder -------------------------------------------------------------

struct ArithmeticBitEncoder
{
    uint32_t Low;     // 31-bit
    uint32_t High;    // 31-bit
    uint32_t Pending; // deferred bits awaiting the next decided bit
    RawBitWriter Writer;
    uint32_t Start; // first byte of this stream in the output
};

void InitArithmeticBitEncoder(ArithmeticBitEncoder& Coder, std::vector<uint8_t>* Output);
// Narrows to [CumLow, CumLow + Freq) of Total. Requires 0 < Freq, CumLow + Freq <= Total and
// Total <= 2^29 (the interval is always wider than a quarter of the register).
void EncodeRange(ArithmeticBitEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total);
void EncodeUniform(ArithmeticBitEncoder& Coder, uint32_t Value, uint32_t N);
void FlushArithmetic(ArithmeticBitEncoder& Coder);
// Bytes stored by this coder so far; after the flush, the coded length.
uint32_t ArithmeticBytesWritten(const ArithmeticBitEncoder& Coder);

struct ArithmeticBitDecoder
{
    uint32_t Low;
    uint32_t High;
    uint32_t Code; // the 31 stream bits at the register's window; Low <= Code <= High
    RawBitReader Reader;
};

void InitArithmeticBitDecoder(ArithmeticBitDecoder& Decoder, const uint8_t* Data, uint32_t Size);
// After the last symbol: false when the stream cannot have been a whole flushed code for the
// symbols decoded (not whole words, or read further past its end than a flush allows).
bool ArithmeticStreamComplete(const ArithmeticBitDecoder& Decoder);
// The cumulative frequency the next symbol's interval contains, 0 .. Total - 1 (Total >= 1).
// The caller finds the symbol whose [CumLow, CumLow + Freq) holds it and calls DecodeRange.
uint32_t DecodeTarget(const ArithmeticBitDecoder& Decoder, uint32_t Total);
void DecodeRange(ArithmeticBitDecoder& Decoder, uint32_t CumLow, uint32_t Freq, uint32_t Total);
// The value coded by EncodeUniform; 0 when N is 0 (nothing is read).
uint32_t DecodeUniform(ArithmeticBitDecoder& Decoder, uint32_t N);

// ---- Range coder ----------------------------------------------------------------------

struct RangeEncoder
{
    uint32_t Low;     // bit 31 is a carry into the bytes already written
    uint32_t Range;
    uint32_t Pending; // deferred bytes: 0xFF, or 0x00 if a carry reaches them
    uint32_t Written; // bytes written from Start; the last byte written is Start + Written - 1
    uint32_t Start;
    std::vector<uint8_t>* Output;
};

void InitRangeEncoder(RangeEncoder& Coder, std::vector<uint8_t>* Output);
// Each requires 0 < Freq, CumLow + Freq <= Total, 1 <= Total <= 2^16 (Total = 2^Shift).
void EncodeFraction(RangeEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total);
void EncodeShift(RangeEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Shift, uint32_t Total);
void EncodeBitShift(RangeEncoder& Coder, uint32_t Bit, uint32_t Shift, uint32_t Total);
void EncodeUniformRange(RangeEncoder& Coder, uint32_t Value, uint32_t N);
void FlushRange(RangeEncoder& Coder);
uint32_t BytesWritten(const RangeEncoder& Coder);

struct RangeDecoder
{
    uint32_t Code;  // stream value minus Low; always below Range
    uint32_t Range;
    uint32_t Step;  // Range / Total of the operation in progress
    uint32_t Previous; // last byte read: the stream is one bit out of step with the bytes
    const uint8_t* Data;
    uint32_t Size;
    uint32_t Position;
    uint32_t OverrunBytes; // bytes read past the end (as zeros)
};

void InitRangeDecoder(RangeDecoder& Decoder, const uint8_t* Data, uint32_t Size);
// After the last symbol: false when bytes were read past the end of the stream, which a
// flushed code never needs.
bool RangeStreamComplete(const RangeDecoder& Decoder);
// Two-step decoding of EncodeFraction / EncodeShift: the target (0 .. Total - 1), then the
// update with the interval of the symbol that holds it. Total of 0 is treated as 1.
uint32_t DecodeFractionTarget(RangeDecoder& Decoder, uint32_t Total);
uint32_t DecodeShiftTarget(RangeDecoder& Decoder, uint32_t Shift);
void DecodeRangeUpdate(RangeDecoder& Decoder, uint32_t CumLow, uint32_t Freq, uint32_t Total);
uint32_t DecodeBitShift(RangeDecoder& Decoder, uint32_t Shift, uint32_t Total);
// The value coded by EncodeUniformRange; 0 when N is 0.
uint32_t DecodeUniformRange(RangeDecoder& Decoder, uint32_t N);

} // namespace zarvel
