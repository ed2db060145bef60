#include "rt/zarvel_entropy_coders.h"

namespace zarvel
{

namespace
{

constexpr uint32_t RegisterMask = 0x7FFFFFFFu; // 31-bit arithmetic coder registers
constexpr uint32_t Quarter = 0x20000000u;
constexpr uint32_t RangeBottom = 0x800000u; // the range coder renormalises at or below 2^23

void StoreWord(std::vector<uint8_t>& Output, uint32_t Word)
{
    Output.push_back(static_cast<uint8_t>(Word));
    Output.push_back(static_cast<uint8_t>(Word >> 8));
    Output.push_back(static_cast<uint8_t>(Word >> 16));
    Output.push_back(static_cast<uint8_t>(Word >> 24));
}

// Appends Count bits of Value, its bit Count - 1 first (the arithmetic coder emits the top of
// its registers first).
void WriteBitsHighFirst(RawBitWriter& Writer, uint32_t Value, uint32_t Count)
{
    uint32_t Reversed = 0;
    for (uint32_t Bit = 0; Bit < Count; ++Bit)
    {
        Reversed |= ((Value >> Bit) & 1u) << (Count - 1 - Bit);
    }
    WriteRawBits(Writer, Reversed, Count);
}

void WriteRepeatedBit(RawBitWriter& Writer, uint32_t Bit, uint32_t Count)
{
    const uint32_t Pattern = Bit != 0 ? 0xFFFFFFFFu : 0u;
    while (Count != 0)
    {
        const uint32_t Now = Count < 32 ? Count : 32;
        WriteRawBits(Writer, Pattern, Now);
        Count -= Now;
    }
}

uint32_t ReadBit(RawBitReader& Reader)
{
    const uint64_t Byte = Reader.BitPosition >> 3;
    uint32_t Bit = 0;
    if (Byte < Reader.Size)
    {
        Bit = (Reader.Data[Byte] >> (Reader.BitPosition & 7u)) & 1u;
    }
    else
    {
        ++Reader.OverrunBits;
    }
    ++Reader.BitPosition;
    return Bit;
}

// ---- Range coder helpers ----

void PutByte(RangeEncoder& Coder, uint8_t Byte)
{
    Coder.Output->push_back(Byte);
    ++Coder.Written;
}

// Resolves the deferred bytes: without a carry they stay 0xFF, with one the last byte written
// grows by one and they become 0x00.
void ReleasePending(RangeEncoder& Coder, bool Carry)
{
    if (Carry && Coder.Written != 0)
    {
        // With valid arguments Low + Range never exceeds the initial 2^31, so a carry always
        // finds a byte of this stream; the guard only keeps bytes before Start untouched.
        ++(*Coder.Output)[Coder.Start + Coder.Written - 1];
    }
    for (; Coder.Pending != 0; --Coder.Pending)
    {
        PutByte(Coder, Carry ? 0x00 : 0xFF);
    }
}

void NormaliseRange(RangeEncoder& Coder)
{
    while (Coder.Range <= RangeBottom)
    {
        if (Coder.Low < 0x7F800000u)
        {
            ReleasePending(Coder, false);
            PutByte(Coder, static_cast<uint8_t>(Coder.Low >> 23));
        }
        else if (Coder.Low >= 0x80000000u)
        {
            ReleasePending(Coder, true);
            PutByte(Coder, static_cast<uint8_t>(Coder.Low >> 23));
        }
        else
        {
            ++Coder.Pending;
        }
        Coder.Low = (Coder.Low & 0x7FFFFFu) << 8;
        Coder.Range <<= 8;
    }
}

void NarrowRange(RangeEncoder& Coder, uint32_t Step, uint32_t CumLow, uint32_t Freq, uint32_t Total)
{
    const uint32_t Offset = Step * CumLow;
    Coder.Low += Offset;
    // The interval that reaches the top of the total takes what the truncation left.
    Coder.Range = CumLow + Freq >= Total ? Coder.Range - Offset : Step * Freq;
}

uint32_t NextAlignedByte(RangeDecoder& Decoder)
{
    uint32_t Current = 0;
    if (Decoder.Position < Decoder.Size)
    {
        Current = Decoder.Data[Decoder.Position];
    }
    else
    {
        ++Decoder.OverrunBytes;
    }
    ++Decoder.Position;
    // The first stream bit is bit 30 of the register: every register byte straddles two
    // stream bytes.
    const uint32_t Result = ((Decoder.Previous << 7) | (Current >> 1)) & 0xFFu;
    Decoder.Previous = Current;
    return Result;
}

void NormaliseDecoder(RangeDecoder& Decoder)
{
    while (Decoder.Range <= RangeBottom)
    {
        Decoder.Code = (Decoder.Code << 8) | NextAlignedByte(Decoder);
        Decoder.Range <<= 8;
    }
}

} // namespace

// ---- Raw bits ----

void InitRawBitWriter(RawBitWriter& Writer, std::vector<uint8_t>* Output)
{
    Writer = {Output, 0, 0};
}

void WriteRawBits(RawBitWriter& Writer, uint32_t Value, uint32_t BitCount)
{
    if (BitCount == 0)
    {
        return;
    }
    const uint64_t Bits = BitCount >= 32 ? uint64_t(Value) : uint64_t(Value) & ((uint64_t(1) << BitCount) - 1);
    const uint64_t Combined = uint64_t(Writer.Accumulator) | (Bits << Writer.BitCount);
    const uint32_t Total = Writer.BitCount + (BitCount > 32 ? 32 : BitCount);
    if (Total >= 32)
    {
        StoreWord(*Writer.Output, static_cast<uint32_t>(Combined));
        Writer.Accumulator = static_cast<uint32_t>(Combined >> 32);
        Writer.BitCount = Total - 32;
    }
    else
    {
        Writer.Accumulator = static_cast<uint32_t>(Combined);
        Writer.BitCount = Total;
    }
}

void PadRawBits(RawBitWriter& Writer)
{
    if (Writer.BitCount != 0)
    {
        StoreWord(*Writer.Output, Writer.Accumulator);
        Writer.Accumulator = 0;
        Writer.BitCount = 0;
    }
}

void InitRawBitReader(RawBitReader& Reader, const uint8_t* Data, uint32_t Size)
{
    Reader = {Data, Data == nullptr ? 0u : Size, 0, 0};
}

uint32_t ReadRawBits(RawBitReader& Reader, uint32_t BitCount)
{
    uint32_t Value = 0;
    for (uint32_t Bit = 0; Bit < BitCount && Bit < 32; ++Bit)
    {
        Value |= ReadBit(Reader) << Bit;
    }
    return Value;
}

// ---- Arithmetic bit coder ----

void InitArithmeticBitEncoder(ArithmeticBitEncoder& Coder, std::vector<uint8_t>* Output)
{
    Coder.Low = 0;
    Coder.High = RegisterMask;
    Coder.Pending = 0;
    InitRawBitWriter(Coder.Writer, Output);
    Coder.Start = static_cast<uint32_t>(Output->size());
}

void EncodeRange(ArithmeticBitEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
{
    const uint64_t Width = uint64_t(Coder.High) - Coder.Low + 1;
    uint32_t NewHigh = static_cast<uint32_t>(Coder.Low + (Width * (CumLow + Freq)) / Total - 1);
    uint32_t NewLow = static_cast<uint32_t>(Coder.Low + (Width * CumLow) / Total);

    if (((NewLow ^ NewHigh) & 0x40000000u) == 0)
    {
        if (Coder.Pending > 0)
        {
            const uint32_t Bit = (NewHigh >> 30) & 1u;
            WriteRawBits(Coder.Writer, Bit, 1);
            WriteRepeatedBit(Coder.Writer, Bit ^ 1u, Coder.Pending);
            Coder.Pending = 0;
            NewLow = (NewLow << 1) & RegisterMask;
            NewHigh = ((NewHigh << 1) | 1u) & RegisterMask;
        }
        // Runs of agreeing top bits leave eight, then four, then one at a time.
        while (((NewLow ^ NewHigh) & 0x7F800000u) == 0)
        {
            WriteBitsHighFirst(Coder.Writer, (NewHigh >> 23) & 0xFFu, 8);
            NewLow = (NewLow << 8) & RegisterMask;
            NewHigh = ((NewHigh << 8) | 0xFFu) & RegisterMask;
        }
        if (((NewLow ^ NewHigh) & 0x78000000u) == 0)
        {
            WriteBitsHighFirst(Coder.Writer, (NewHigh >> 27) & 0xFu, 4);
            NewLow = (NewLow << 4) & RegisterMask;
            NewHigh = ((NewHigh << 4) | 0xFu) & RegisterMask;
        }
        while (((NewLow ^ NewHigh) & 0x40000000u) == 0)
        {
            WriteRawBits(Coder.Writer, (NewHigh >> 30) & 1u, 1);
            NewLow = (NewLow << 1) & RegisterMask;
            NewHigh = ((NewHigh << 1) | 1u) & RegisterMask;
        }
    }
    // Straddling the middle within the two central quarters: expand around the middle and
    // defer the bit.
    while ((NewLow & Quarter) != 0 && (NewHigh & Quarter) == 0)
    {
        NewLow = (NewLow & 0x1FFFFFFFu) << 1;
        NewHigh = ((NewHigh << 1) | 0x40000001u) & RegisterMask;
        ++Coder.Pending;
    }
    Coder.Low = NewLow & RegisterMask;
    Coder.High = NewHigh & RegisterMask;
}

void EncodeUniform(ArithmeticBitEncoder& Coder, uint32_t Value, uint32_t N)
{
    EncodeRange(Coder, Value, 1, N);
}

void FlushArithmetic(ArithmeticBitEncoder& Coder)
{
    const uint32_t Bit = (Coder.Low >> 29) & 1u;
    WriteRawBits(Coder.Writer, Bit, 1);
    WriteRepeatedBit(Coder.Writer, Bit ^ 1u, Coder.Pending + 1);
    Coder.Pending = 0;
    PadRawBits(Coder.Writer);
}

uint32_t ArithmeticBytesWritten(const ArithmeticBitEncoder& Coder)
{
    return static_cast<uint32_t>(Coder.Writer.Output->size()) - Coder.Start;
}

void InitArithmeticBitDecoder(ArithmeticBitDecoder& Decoder, const uint8_t* Data, uint32_t Size)
{
    Decoder.Low = 0;
    Decoder.High = RegisterMask;
    Decoder.Code = 0;
    InitRawBitReader(Decoder.Reader, Data, Size);
    for (uint32_t Bit = 0; Bit < 31; ++Bit)
    {
        Decoder.Code = (Decoder.Code << 1) | ReadBit(Decoder.Reader);
    }
}

bool ArithmeticStreamComplete(const ArithmeticBitDecoder& Decoder)
{
    // The decoder reads 31 bits ahead plus one per shift; the encoder writes one per shift
    // plus 2 at the flush, padded to a word: at most 29 bits are read past a whole stream,
    // at least 30 past one that lost a word.
    return Decoder.Reader.Size % 4 == 0 && Decoder.Reader.OverrunBits <= 29;
}

uint32_t DecodeTarget(const ArithmeticBitDecoder& Decoder, uint32_t Total)
{
    if (Total == 0)
    {
        return 0;
    }
    const uint64_t Width = uint64_t(Decoder.High) - Decoder.Low + 1;
    // Code never leaves [Low, High]; the clamp only guards the arithmetic.
    const uint64_t Offset = Decoder.Code >= Decoder.Low ? uint64_t(Decoder.Code) - Decoder.Low : 0;
    const uint64_t Target = ((Offset + 1) * Total - 1) / Width;
    return Target < Total ? static_cast<uint32_t>(Target) : Total - 1;
}

void DecodeRange(ArithmeticBitDecoder& Decoder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
{
    if (Total == 0)
    {
        return;
    }
    const uint64_t Width = uint64_t(Decoder.High) - Decoder.Low + 1;
    uint32_t NewHigh = static_cast<uint32_t>(Decoder.Low + (Width * (uint64_t(CumLow) + Freq)) / Total - 1);
    uint32_t NewLow = static_cast<uint32_t>(Decoder.Low + (Width * CumLow) / Total);
    uint32_t Code = Decoder.Code;
    // One bit at a time: the same shifts as the encoder's runs, in the same order.
    for (;;)
    {
        if (((NewLow ^ NewHigh) & 0x40000000u) == 0)
        {
            NewLow = (NewLow << 1) & RegisterMask;
            NewHigh = ((NewHigh << 1) | 1u) & RegisterMask;
            Code = ((Code << 1) & RegisterMask) | ReadBit(Decoder.Reader);
        }
        else if ((NewLow & Quarter) != 0 && (NewHigh & Quarter) == 0)
        {
            NewLow = (NewLow & 0x1FFFFFFFu) << 1;
            NewHigh = ((NewHigh << 1) | 0x40000001u) & RegisterMask;
            Code = (((Code - Quarter) << 1) & RegisterMask) | ReadBit(Decoder.Reader);
        }
        else
        {
            break;
        }
    }
    Decoder.Low = NewLow;
    Decoder.High = NewHigh;
    Decoder.Code = Code;
}

uint32_t DecodeUniform(ArithmeticBitDecoder& Decoder, uint32_t N)
{
    if (N == 0)
    {
        return 0;
    }
    const uint32_t Value = DecodeTarget(Decoder, N);
    DecodeRange(Decoder, Value, 1, N);
    return Value;
}

// ---- Range coder ----

void InitRangeEncoder(RangeEncoder& Coder, std::vector<uint8_t>* Output)
{
    Coder.Low = 0;
    Coder.Range = 0x80000000u;
    Coder.Pending = 0;
    Coder.Written = 0;
    Coder.Start = static_cast<uint32_t>(Output->size());
    Coder.Output = Output;
}

void EncodeFraction(RangeEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
{
    NormaliseRange(Coder);
    NarrowRange(Coder, Coder.Range / Total, CumLow, Freq, Total);
}

void EncodeShift(RangeEncoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Shift, uint32_t Total)
{
    NormaliseRange(Coder);
    NarrowRange(Coder, Coder.Range >> Shift, CumLow, Freq, Total);
}

void EncodeBitShift(RangeEncoder& Coder, uint32_t Bit, uint32_t Shift, uint32_t Total)
{
    EncodeShift(Coder, Bit, 1, Shift, Total);
}

void EncodeUniformRange(RangeEncoder& Coder, uint32_t Value, uint32_t N)
{
    EncodeFraction(Coder, Value, 1, N);
}

void FlushRange(RangeEncoder& Coder)
{
    NormaliseRange(Coder);
    ReleasePending(Coder, Coder.Low >= 0x80000000u);
    PutByte(Coder, static_cast<uint8_t>(Coder.Low >> 23));
    PutByte(Coder, static_cast<uint8_t>(Coder.Low >> 15));
    PutByte(Coder, static_cast<uint8_t>(Coder.Low >> 7));
    PutByte(Coder, static_cast<uint8_t>(Coder.Low << 1));
}

uint32_t BytesWritten(const RangeEncoder& Coder)
{
    return Coder.Written;
}

void InitRangeDecoder(RangeDecoder& Decoder, const uint8_t* Data, uint32_t Size)
{
    Decoder.Code = 0;
    Decoder.Range = 0x80000000u;
    Decoder.Step = 1;
    Decoder.Previous = 0;
    Decoder.Data = Data;
    Decoder.Size = Data == nullptr ? 0u : Size;
    Decoder.Position = 0;
    Decoder.OverrunBytes = 0;
    // The first 31 stream bits, below an implicit 0 where the encoder keeps its carry.
    for (uint32_t Byte = 0; Byte < 4; ++Byte)
    {
        Decoder.Code = (Decoder.Code << 8) | NextAlignedByte(Decoder);
    }
}

bool RangeStreamComplete(const RangeDecoder& Decoder)
{
    // The decoder reads 4 bytes plus one per normalisation; the encoder writes one per
    // normalisation plus 4 at the flush.
    return Decoder.OverrunBytes == 0;
}

uint32_t DecodeFractionTarget(RangeDecoder& Decoder, uint32_t Total)
{
    NormaliseDecoder(Decoder);
    if (Total == 0)
    {
        Total = 1;
    }
    // Totals above 2^23 are outside the coder's contract; a step of 1 keeps garbage safe.
    Decoder.Step = Decoder.Range / Total != 0 ? Decoder.Range / Total : 1;
    const uint32_t Target = Decoder.Code / Decoder.Step;
    return Target < Total ? Target : Total - 1;
}

uint32_t DecodeShiftTarget(RangeDecoder& Decoder, uint32_t Shift)
{
    NormaliseDecoder(Decoder);
    // Shifts above 16 are outside the coder's contract; clamping keeps the step above 0.
    const uint32_t Bits = Shift < 16 ? Shift : 16u;
    const uint32_t Total = uint32_t(1) << Bits;
    Decoder.Step = Decoder.Range >> Bits;
    const uint32_t Target = Decoder.Code / Decoder.Step;
    return Target < Total ? Target : Total - 1;
}

void DecodeRangeUpdate(RangeDecoder& Decoder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
{
    const uint32_t Offset = Decoder.Step * CumLow;
    // Offset <= Code whenever CumLow <= the target just returned.
    Decoder.Code -= Offset;
    Decoder.Range = CumLow + Freq >= Total ? Decoder.Range - Offset : Decoder.Step * Freq;
}

uint32_t DecodeBitShift(RangeDecoder& Decoder, uint32_t Shift, uint32_t Total)
{
    const uint32_t Target = DecodeShiftTarget(Decoder, Shift);
    const uint32_t Bit = Target != 0 ? 1u : 0u;
    DecodeRangeUpdate(Decoder, Bit, 1, Total);
    return Bit;
}

uint32_t DecodeUniformRange(RangeDecoder& Decoder, uint32_t N)
{
    if (N == 0)
    {
        return 0;
    }
    const uint32_t Value = DecodeFractionTarget(Decoder, N);
    DecodeRangeUpdate(Decoder, Value, 1, N);
    return Value;
}

} // namespace zarvel
