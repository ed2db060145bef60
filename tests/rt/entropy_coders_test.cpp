/*
 * Tests two entropy coders, the adaptive model paired with each one, and a raw bit packer. Small
 * inputs pin the coders to exact bytes and register values; longer streams are encoded and decoded
 * again. A symbol the model has not learned comes back as EscapeMarker, and the caller then writes
 * it as a plain uniform value; the decoding side reads that value and passes it to the matching
 * Complete call before the next symbol. Totals and alphabet sizes are not in the stream, so both
 * sides must start with the same setup and make matching calls in the same order. The last test
 * decodes random and truncated bytes.
 */
#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_entropy_coders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

using namespace zarvel;

// ---- Symbol streams ----

enum class StreamKind
{
    Uniform,
    Skewed,
    LongRuns,
    Drifting, // a small window sliding over the alphabet: learning, forgetting, relearning
};

// Returns exactly Count symbols, each below S; S must not be zero because it is the divisor.
// mt19937 yields the same sequence for the same seed on every platform, so a failing stream can be
// rebuilt from the four arguments. A and B are drawn on each pass even where the kind ignores
// them, so removing a draw changes the streams.
std::vector<uint32_t> MakeSymbols(StreamKind Kind, uint32_t S, uint32_t Count, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::vector<uint32_t> Symbols;
    while (Symbols.size() < Count)
    {
        const uint32_t A = Random() % S;
        const uint32_t B = Random() % S;
        switch (Kind)
        {
        case StreamKind::Uniform:
            Symbols.push_back(A);
            break;
        case StreamKind::Skewed:
            // Scaling by B / S twice pushes values towards zero: with S 256 and both draws 128,
            // 128 * 128 / 256 = 64, then 64 * 128 / 256 = 32. With S 4 only A = B = 3 reaches 1 (9
            // / 4 = 2, 2 * 3 / 4 = 1), so that stream holds just 0 and 1. The 64-bit operand keeps
            // the products from wrapping for a large S.
            Symbols.push_back(static_cast<uint32_t>(uint64_t(A) * B / S * B / S));
            break;
        case StreamKind::LongRuns:
            // A run is 0 to 699 long. A zero run adds nothing and the outer loop draws again; the
            // size test in here stops the last run from overshooting Count.
            for (uint32_t Run = Random() % 700; Run != 0 && Symbols.size() < Count; --Run)
            {
                Symbols.push_back(A);
            }
            break;
        case StreamKind::Drifting:
            // The window's base rises by one every 97 symbols and the draw adds 0 to 8. Over 60000
            // symbols the base reaches 618, so with S 256 it passes the whole alphabet twice and
            // meets forgotten symbols again; with S 3000 and 30000 symbols it stops at 309.
            Symbols.push_back((uint32_t(Symbols.size()) / 97 + Random() % 9) % S);
            break;
        }
    }
    return Symbols;
}

// One stream for the round-trip tests of both models, so a row added here runs through each coder.
struct StreamCase
{
    StreamKind Kind;
    uint32_t S;
    uint32_t Count;
    // Whether the stream is long enough to make the model halve its counts at least once. The
    // tests read this from MaxUsed, which is above zero after a halving.
    bool ExpectRescale;
};

// The rows reach different paths: S 1 fills its alphabet with the first symbol, while 6000 uniform
// draws from 65535 values are mostly new symbols and so mostly escapes.
const StreamCase StreamCases[] = {
    {StreamKind::Uniform, 256, 30000, true},   {StreamKind::Skewed, 256, 40000, true},
    {StreamKind::LongRuns, 65, 40000, true},   {StreamKind::Drifting, 256, 60000, true},
    {StreamKind::Uniform, 1, 20000, true},     {StreamKind::Skewed, 4, 20000, true},
    {StreamKind::Uniform, 65535, 6000, true}, {StreamKind::Drifting, 3000, 30000, true},
};

// ---- Raw bits ----

TEST(EntropyCodersRawBits, PacksLowestBitFirstIntoLittleEndianWords)
{
    std::vector<uint8_t> Output;
    RawBitWriter Writer;
    InitRawBitWriter(Writer, &Output);
    WriteRawBits(Writer, 1, 1);
    WriteRawBits(Writer, 0xFD, 3); // only the low 3 bits, 101
    WriteRawBits(Writer, 0xABCD, 16);
    // Only 20 bits are held so far, and nothing reaches Output before a 32-bit word is complete.
    // The padding then fills the other 12 bits with zeros.
    EXPECT_TRUE(Output.empty());
    PadRawBits(Writer);
    // bit 0: 1, bits 1-3: 101, bits 4-19: ABCD -> 0x000ABCDB
    EXPECT_EQ(Output, (std::vector<uint8_t>{0xDB, 0xBC, 0x0A, 0x00}));
    PadRawBits(Writer); // already on a word: nothing
    EXPECT_EQ(Output.size(), 4u);

    // A 32-bit field straddling two words.
    WriteRawBits(Writer, 0x3, 2);
    // The two bits already held push this value up by two: 0x89ABCDEF << 2 plus 3 has the low word
    // 0x26AF37BF and leaves 2 for the next word, which the padding completes.
    WriteRawBits(Writer, 0x89ABCDEFu, 32);
    PadRawBits(Writer);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0xDB, 0xBC, 0x0A, 0x00, 0xBF, 0x37, 0xAF, 0x26, 0x02, 0x00, 0x00,
                                            0x00}));
}

TEST(EntropyCodersRawBits, ReaderReturnsFieldsAndZerosPastTheEnd)
{
    std::mt19937 Random(7);
    std::vector<uint8_t> Output;
    RawBitWriter Writer;
    InitRawBitWriter(Writer, &Output);
    std::vector<std::pair<uint32_t, uint32_t>> Fields;
    for (uint32_t Index = 0; Index < 2000; ++Index)
    {
        // Widths run from 0 to 32 with both ends included: a zero-width field must add no bits,
        // and a full-width one must not lose its top bits.
        const uint32_t Width = Random() % 33;
        // Width 32 needs its own branch because shifting a 32-bit 1 by 32 is undefined in C++. The
        // mask makes Value equal to what the reader can return.
        const uint32_t Value = Width == 32 ? uint32_t(Random()) : uint32_t(Random()) & ((1u << Width) - 1);
        Fields.push_back({Value, Width});
        WriteRawBits(Writer, Value, Width);
    }
    PadRawBits(Writer);
    ASSERT_EQ(Output.size() % 4, 0u);
    RawBitReader Reader;
    InitRawBitReader(Reader, Output.data(), static_cast<uint32_t>(Output.size()));
    for (const auto& [Value, Width] : Fields)
    {
        ASSERT_EQ(ReadRawBits(Reader, Width), Value);
    }
    EXPECT_EQ(Reader.OverrunBits, 0u);
    // Walks over the padding one bit at a time so that the position stops exactly at the end of
    // the buffer. The 32-bit read after the loop then lies wholly outside it, which makes the
    // expected overrun exactly 32.
    while (Reader.BitPosition < uint64_t(Output.size()) * 8)
    {
        EXPECT_EQ(ReadRawBits(Reader, 1), 0u); // the padding is zero
    }
    EXPECT_EQ(ReadRawBits(Reader, 32), 0u);
    EXPECT_EQ(Reader.OverrunBits, 32u);
}

// ---- Arithmetic bit coder ----

TEST(EntropyCodersArithmetic, HalvesFlushAndOneValueUniformGiveTheirExactBits)
{
    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;

    // The lower half from the initial state: bit 0, registers back to the full range.
    InitArithmeticBitEncoder(Coder, &Output);
    // The arguments are the interval's start, its width and the total. The range 0 to 0x7FFFFFFF
    // shrinks to 0 to 0x3FFFFFFF; doubling it, with a 1 shifted into High, gives the full range
    // back once the bit is out.
    EncodeRange(Coder, 0, 1, 2);
    EXPECT_EQ(Coder.Low, 0u);
    EXPECT_EQ(Coder.High, 0x7FFFFFFFu);
    // BitCount has to be checked along with Accumulator, since a written 0 bit leaves the
    // accumulator looking the same as no bit at all.
    EXPECT_EQ(Coder.Writer.BitCount, 1u);
    EXPECT_EQ(Coder.Writer.Accumulator, 0u);
    // Then the flush: bit 29 of Low (0) and one complement: bits 0, 0, 1 -> word 4.
    FlushArithmetic(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{4, 0, 0, 0}));

    // The upper half emits bit 1.
    Output.clear();
    InitArithmeticBitEncoder(Coder, &Output);
    EncodeRange(Coder, 1, 1, 2);
    // The upper half is 0x40000000 to 0x7FFFFFFF. Taking 0x40000000 off both ends and doubling
    // leads back to the full range, so the registers end as they did for the lower half and only
    // the bit differs.
    EXPECT_EQ(Coder.Low, 0u);
    EXPECT_EQ(Coder.High, 0x7FFFFFFFu);
    EXPECT_EQ(Coder.Writer.Accumulator, 1u);
    EXPECT_EQ(Coder.Writer.BitCount, 1u);

    // No symbol: bit 0 then one bit 1, one word of value 2.
    Output.clear();
    InitArithmeticBitEncoder(Coder, &Output);
    FlushArithmetic(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(ArithmeticBytesWritten(Coder), 4u);

    // A uniform over one value carries no information and emits nothing.
    Output.clear();
    InitArithmeticBitEncoder(Coder, &Output);
    EncodeUniform(Coder, 0, 1);
    EXPECT_EQ(Coder.Low, 0u);
    EXPECT_EQ(Coder.High, 0x7FFFFFFFu);
    EXPECT_EQ(Coder.Pending, 0u);
    EXPECT_EQ(Coder.Writer.BitCount, 0u);
    EXPECT_TRUE(Output.empty());
}

TEST(EntropyCodersArithmetic, StraddlingTheMiddleDefersBitsUntilDecided)
{
    // [1/4, 3/4) straddles the middle inside the central quarters: one deferred bit.
    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &Output);
    // The interval becomes 0x20000000 to 0x5FFFFFFF, whose ends lie on different sides of the
    // middle, so the next bit is still open. Taking off a quarter, 0x20000000, and doubling
    // restores the full range, and Pending remembers the owed bit.
    EncodeRange(Coder, 1, 2, 4);
    EXPECT_EQ(Coder.Pending, 1u);
    EXPECT_EQ(Coder.Writer.BitCount, 0u);
    EXPECT_EQ(Coder.Low, 0u);
    EXPECT_EQ(Coder.High, 0x7FFFFFFFu);
    // The lower half now decides: bit 0 followed by the deferred 1.
    EncodeRange(Coder, 0, 1, 2);
    EXPECT_EQ(Coder.Pending, 0u);
    EXPECT_EQ(Coder.Writer.BitCount, 2u);
    // The first bit written sits lowest, so the sequence 0, 1 reads as the value 2.
    EXPECT_EQ(Coder.Writer.Accumulator, 2u);
}

// Values are drawn below totals of very different sizes and coded into one stream, so errors left
// by one width would spoil the fields after it.
TEST(EntropyCodersArithmetic, UniformValuesRoundTripAtEveryWidth)
{
    std::mt19937 Random(11);
    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &Output);
    std::vector<std::pair<uint32_t, uint32_t>> Values;
    for (uint32_t Index = 0; Index < 20000; ++Index)
    {
        // The index picks the size class in turn: totals of 1 or 2, of 1 to 300, and of 1 to 2^29,
        // the last being a quarter of the 2^31 values the registers span at the start. A total of
        // 1 mixes fields that take no bits in among the others.
        const uint32_t N = 1 + Random() % (Index % 3 == 0 ? 2u : Index % 3 == 1 ? 300u : (1u << 29));
        const uint32_t Value = Random() % N;
        Values.push_back({Value, N});
        EncodeUniform(Coder, Value, N);
    }
    FlushArithmetic(Coder);
    ASSERT_EQ(Output.size() % 4, 0u);
    ArithmeticBitDecoder Decoder;
    InitArithmeticBitDecoder(Decoder, Output.data(), static_cast<uint32_t>(Output.size()));
    for (const auto& [Value, N] : Values)
    {
        ASSERT_EQ(DecodeUniform(Decoder, N), Value);
    }
}

// ---- Range coder ----

TEST(EntropyCodersRange, EmptyStreamIsFourZeroBytes)
{
    std::vector<uint8_t> Output = {0xAA}; // a header before the stream stays untouched
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    FlushRange(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0xAA, 0, 0, 0, 0}));
    // The count covers the coder's own bytes only; the header byte already in Output is left out.
    EXPECT_EQ(BytesWritten(Coder), 4u);
}

TEST(EntropyCodersRange, CarryTurnsDeferredBytesToZeroAndIncrementsTheByteBefore)
{
    std::vector<uint8_t> Output = {0x12};
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    // State set by hand to reach a carry directly. With Start 0 and Written 1 the byte 0x12 counts
    // as the coder's own last byte, so it is there to take the carry, and BytesWritten later
    // includes it.
    Coder.Start = 0;
    Coder.Written = 1;
    Coder.Pending = 3;
    // Bit 31 is the carry and bits 23 to 30 are the next byte. Since Range is at the threshold,
    // the flush first moves that byte out: 0x12 becomes 0x13, the three pending bytes become 0x00,
    // 0x34 follows, and four closing bytes make nine in all.
    Coder.Low = 0x80000000u | (0x34u << 23); // a carry, next byte 0x34
    Coder.Range = 0x800000u;                 // at the normalisation threshold
    FlushRange(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0x13, 0x00, 0x00, 0x00, 0x34, 0, 0, 0, 0}));
    EXPECT_EQ(BytesWritten(Coder), 9u);

    // Without a carry the deferred bytes are 0xFF.
    Output = {0x12};
    InitRangeEncoder(Coder, &Output);
    Coder.Start = 0;
    Coder.Written = 1;
    Coder.Pending = 2;
    // The same next byte with bit 31 clear, so 0x12 must stay as it is.
    Coder.Low = 0x34u << 23;
    Coder.Range = 0x800000u;
    FlushRange(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0x12, 0xFF, 0xFF, 0x34, 0, 0, 0, 0}));
}

TEST(EntropyCodersRange, LongCarryChainFromCodedSymbolsRoundTrips)
{
    // Keep choosing the symbol whose interval holds the next byte boundary (2^31 in register
    // terms once a byte is out), so bytes pile up as deferred 0xFF; then step above it.
    constexpr uint32_t Total = 7;
    std::mt19937 Random(3);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    std::vector<uint32_t> Symbols;
    for (uint32_t Index = 0; Index < 40; ++Index)
    {
        Symbols.push_back(Random() % Total);
        EncodeFraction(Coder, Symbols.back(), 1, Total);
    }
    uint32_t LongestChain = 0;
    uint32_t Carries = 0;
    for (uint32_t Round = 0; Round < 50; ++Round)
    {
        for (uint32_t Index = 0; Index < 120; ++Index)
        {
            // Works on copies to see the registers as the next encode call will see them after its
            // normalisation. The threshold and the shift here must match the encoder's, or the
            // symbol is chosen for the wrong interval.
            uint32_t Low = Coder.Low;
            uint32_t Range = Coder.Range;
            while (Range <= 0x800000u)
            {
                // The mask drops the carry bit and the byte that leaves, keeping the low 23 bits.
                // Shifted up by 8 they stay below 2^31.
                Low = (Low & 0x7FFFFFu) << 8;
                Range <<= 8;
            }
            // Range is above 0x800000 once the loop ends, so Step cannot be zero in the divisions
            // below.
            const uint32_t Step = Range / Total;
            uint32_t Symbol = Total - 1;
            // Symbol k covers Low + k * Step up to Low + (k + 1) * Step, so the floored quotient
            // is the k whose interval holds 2^31. If Low is already at or past 2^31, or the
            // quotient reaches the last symbol, the top symbol is used.
            if (Low < 0x80000000u && (0x80000000u - Low) / Step < Total - 1)
            {
                Symbol = (0x80000000u - Low) / Step;
            }
            Symbols.push_back(Symbol);
            EncodeFraction(Coder, Symbol, 1, Total);
        }
        // Snapshot before the carry. The byte at WrittenBefore - 1 is the one a carry would raise,
        // and the Chain deferred bytes will land right behind it. Written serves as an index into
        // Output because this stream starts at offset zero.
        const uint32_t Chain = Coder.Pending;
        const uint32_t WrittenBefore = Coder.Written;
        const uint8_t LastBefore = WrittenBefore != 0 ? Output[WrittenBefore - 1] : 0;
        // Step above the boundary: the top symbol, then enough symbols to push the bytes out.
        for (uint32_t Index = 0; Index < 12; ++Index)
        {
            // Twelve symbols out of 7 carry about 33 bits, or four bytes, enough to move the
            // registers past the boundary and settle the deferred bytes.
            Symbols.push_back(Total - 1);
            EncodeFraction(Coder, Total - 1, 1, Total);
        }
        // Only a round whose deferred bytes have been written and whose earlier byte has changed
        // counts as a carry. Other rounds are passed over, so the checks on Carries and
        // LongestChain after the loop are needed to show that long chains did occur.
        if (Chain > 0 && WrittenBefore != 0 && Coder.Written >= WrittenBefore + Chain &&
            Output[WrittenBefore - 1] != LastBefore)
        {
            ++Carries;
            EXPECT_EQ(Output[WrittenBefore - 1], uint8_t(LastBefore + 1));
            for (uint32_t Byte = 0; Byte < Chain; ++Byte)
            {
                EXPECT_EQ(Output[WrittenBefore + Byte], 0x00);
            }
            LongestChain = Chain > LongestChain ? Chain : LongestChain;
        }
        for (uint32_t Index = 0; Index < 5; ++Index)
        {
            // Random symbols give the next round a different starting position. They are recorded
            // too, because the decoder has to replay every encoded symbol.
            Symbols.push_back(Random() % Total);
            EncodeFraction(Coder, Symbols.back(), 1, Total);
        }
    }
    FlushRange(Coder);
    EXPECT_GT(Carries, 0u);
    EXPECT_GE(LongestChain, 10u);
    ASSERT_EQ(BytesWritten(Coder), Output.size());

    RangeDecoder Decoder;
    InitRangeDecoder(Decoder, Output.data(), static_cast<uint32_t>(Output.size()));
    for (uint32_t Symbol : Symbols)
    {
        // A fraction of width 1 out of Total is the same interval as a uniform value below Total,
        // so the uniform decoder can read it back.
        ASSERT_EQ(DecodeUniformRange(Decoder, Total), Symbol);
    }
    EXPECT_EQ(Decoder.OverrunBytes, 0u);
}

// Mixes three ways of narrowing the range in one stream: a division by any total, a shift for
// power-of-two totals, and a single bit. The decoder learns the kind and total of each step from
// the recorded list, not from the stream.
TEST(EntropyCodersRange, MixedOperationsRoundTrip)
{
    std::mt19937 Random(5);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    struct Operation
    {
        uint32_t Kind, Value, Total;
    };
    std::vector<Operation> Operations;
    for (uint32_t Index = 0; Index < 30000; ++Index)
    {
        const uint32_t Kind = Random() % 3;
        // Kind 0 draws totals of 1 to 65536 and kind 1 powers of two from 1 to 65536. Both can
        // give 1, which leaves 0 as the only value.
        const uint32_t Total = Kind == 0 ? 1 + Random() % 65536 : Kind == 1 ? (1u << (Random() % 17)) : 2;
        const uint32_t Value = Random() % Total;
        Operations.push_back({Kind, Value, Total});
        if (Kind == 0)
        {
            EncodeUniformRange(Coder, Value, Total);
        }
        else if (Kind == 1)
        {
            uint32_t Shift = 0;
            // Finds the exponent of Total, 0 for 1 and 16 for 65536. The result is exact because
            // kind 1 only makes powers of two.
            while ((1u << Shift) < Total)
            {
                ++Shift;
            }
            EncodeShift(Coder, Value, 1, Shift, Total);
        }
        else
        {
            EncodeBitShift(Coder, Value, 1, 2);
        }
    }
    FlushRange(Coder);
    RangeDecoder Decoder;
    InitRangeDecoder(Decoder, Output.data(), static_cast<uint32_t>(Output.size()));
    for (const Operation& Step : Operations)
    {
        if (Step.Kind == 0)
        {
            ASSERT_EQ(DecodeUniformRange(Decoder, Step.Total), Step.Value);
        }
        else if (Step.Kind == 1)
        {
            uint32_t Shift = 0;
            while ((1u << Shift) < Step.Total)
            {
                ++Shift;
            }
            // Decoding by shift takes two calls. The first finds the position within the total,
            // which is the value itself as each value has width 1; the second removes that
            // interval and must come before the next decode.
            const uint32_t Value = DecodeShiftTarget(Decoder, Shift);
            ASSERT_EQ(Value, Step.Value);
            DecodeRangeUpdate(Decoder, Value, 1, Step.Total);
        }
        else
        {
            ASSERT_EQ(DecodeBitShift(Decoder, 1, 2), Step.Value);
        }
    }
    EXPECT_EQ(Decoder.OverrunBytes, 0u);
}

// ---- AdaptiveEscapeModel ----

TEST(AdaptiveModelsEscape, BucketGeometry)
{
    struct Case
    {
        // Where BucketSize is not zero it equals 1 << Shift, and Overflow is 15 times as large:
        // 100 slots give 8 and 120. Shift alone cannot tell buckets of one slot from no buckets,
        // as both have Shift 0; compare the rows for 5 and 6 slots.
        uint32_t Slots, Shift, BucketSize, Overflow;
    };
    // Worked by hand from the smallest-last-bucket rule.
    const Case Cases[] = {
        {1, 0, 0, 0},     {5, 0, 0, 0},        {6, 0, 1, 15},          {17, 0, 1, 15},
        {100, 3, 8, 120}, {256, 4, 16, 240},   {65536, 12, 4096, 61440},
    };
    for (const Case& Expected : Cases)
    {
        AdaptiveEscapeModel Model;
        InitModel(Model, 4);
        // Replaces the geometry that InitModel chose for its small alphabet. Only the derived
        // fields are looked at, so Slots may be far above 4 here.
        SetBucketShift(Model, Expected.Slots);
        EXPECT_EQ(Model.Shift, Expected.Shift) << Expected.Slots;
        EXPECT_EQ(Model.BucketSize, Expected.BucketSize) << Expected.Slots;
        EXPECT_EQ(Model.Overflow, Expected.Overflow) << Expected.Slots;
    }
}

TEST(AdaptiveModelsEscape, InitialStateAndFirstOccurrences)
{
    AdaptiveEscapeModel Model;
    InitModel(Model, 3);
    EXPECT_EQ(Model.Total, 3u);
    EXPECT_EQ(Model.Count[0], 3u);
    EXPECT_EQ(Model.BucketSize, 0u);
    // The last cumulative entry equals Total even while the bucket size is zero; the later tests
    // rely on this equality too.
    EXPECT_EQ(Model.Cum[15], 3u);

    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &Output);
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 2), EscapeMarker);
    EXPECT_EQ(Model.Total, 6u); // escape +1, new slot 2
    // The repeat adds 1 to slot 1, which is where the first 2 in the stream put the symbol, taking
    // its count from 2 to 3. That is the 3 in the final sum below.
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 2), 2u);
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 0), EscapeMarker);
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 1), EscapeMarker);
    // Every symbol learned: the escape gave up its count.
    EXPECT_EQ(Model.Used, 3u);
    EXPECT_EQ(Model.Count[0], 0u);
    EXPECT_EQ(Model.Total, Model.Cum[15]);
    EXPECT_EQ(Model.Total, 3u + 2u + 2u); // slots 1 .. 3
    for (uint32_t Symbol : {0u, 1u, 2u, 1u})
    {
        EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, Symbol), Symbol);
    }
}

// With both symbols learned the escape holds no count, so forgetting one of them has to bring it
// back; otherwise that symbol could not be coded again.
TEST(AdaptiveModelsEscape, RescaleForgetsRareSymbolsAndRestoresTheEscape)
{
    AdaptiveEscapeModel Model;
    InitModel(Model, 2);
    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &Output);
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 1), EscapeMarker); // count 2
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 0), EscapeMarker);
    EXPECT_EQ(Model.Count[0], 0u);
    // Only symbol 0 from now on: the first rescale halves symbol 1 to 1, the second drops it.
    uint32_t Rescales = 0;
    while (Rescales < 2)
    {
        const uint32_t Before = Model.Total;
        EncodeAdaptiveSymbol(Model, Coder, 0);
        // Coding a symbol raises Total unless the call also rescales, so a drop across the call
        // marks a rescale.
        Rescales += Model.Total < Before ? 1 : 0;
        if (Rescales == 1)
        {
            // Slot 0 belongs to the escape, so an unlearned symbol must not be looked up through
            // it; the 0 makes the check fail if symbol 1 is dropped too early. The check repeats
            // after each encode until the second rescale.
            EXPECT_EQ(Model.Slot[1] != 0 ? Model.Count[Model.Slot[1]] : 0u, 1u);
        }
    }
    EXPECT_EQ(Model.Slot[1], 0u);
    EXPECT_EQ(Model.Used, 1u);
    EXPECT_EQ(Model.Count[0], 2u);
    // MaxUsed still reports the two slots in use before the drop, while Used has gone down to 1.
    EXPECT_EQ(Model.MaxUsed, 2u);
    EXPECT_EQ(EncodeAdaptiveSymbol(Model, Coder, 1), EscapeMarker);
}

// The estimate is a negated probability, so a likelier symbol has a lower value. A learned symbol
// is rated as if it had just been counted once more: count 2 of total 6 gives 3 / 7.
TEST(AdaptiveModelsEscape, EstimateAndTemporaryAdjustment)
{
    AdaptiveEscapeModel Model;
    InitModel(Model, 256);
    EXPECT_DOUBLE_EQ(EstimateAdaptiveSymbol(Model, 5, 256), -1.0 / 256.0);
    std::vector<uint8_t> Output;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &Output);
    EncodeAdaptiveSymbol(Model, Coder, 5); // count 2, total 3 + 1 + 2
    EXPECT_DOUBLE_EQ(EstimateAdaptiveSymbol(Model, 5, 256), -3.0 / 7.0);
    AdjustAdaptiveSymbol(Model, 5, 1);
    EXPECT_DOUBLE_EQ(EstimateAdaptiveSymbol(Model, 5, 256), -4.0 / 8.0);
    AdjustAdaptiveSymbol(Model, 5, -1);
    EXPECT_DOUBLE_EQ(EstimateAdaptiveSymbol(Model, 5, 256), -3.0 / 7.0);
    AdjustAdaptiveSymbol(Model, 6, 1); // unlearned: left alone
    EXPECT_EQ(Model.Total, 6u);
    // An unlearned symbol costs 1 / 65 whatever the escape's share is: the escape holds 4 of 6
    // here and does not enter the result.
    EXPECT_DOUBLE_EQ(EstimateAdaptiveSymbol(Model, 6, 65), -1.0 / 65.0);
}

TEST(AdaptiveModelsEscape, StreamsRoundTripWithRawBitsAlongside)
{
    for (const StreamCase& Case : StreamCases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(Case.Kind) << " S " << Case.S);
        const std::vector<uint32_t> Symbols = MakeSymbols(Case.Kind, Case.S, Case.Count, Case.S * 31 + 1);
        std::vector<uint8_t> Coded;
        std::vector<uint8_t> Raw;
        ArithmeticBitEncoder Coder;
        RawBitWriter RawWriter;
        InitArithmeticBitEncoder(Coder, &Coded);
        InitRawBitWriter(RawWriter, &Raw);
        AdaptiveEscapeModel Model;
        InitModel(Model, Case.S);
        // Remembers which symbols escaped, so the decoder is checked for escaping at the same
        // places and not only for returning the right symbols.
        std::vector<bool> Escaped;
        for (uint32_t Index = 0; Index < Symbols.size(); ++Index)
        {
            const uint32_t Result = EncodeAdaptiveSymbol(Model, Coder, Symbols[Index]);
            Escaped.push_back(Result == EscapeMarker);
            if (Result == EscapeMarker)
            {
                EncodeUniform(Coder, Symbols[Index], Case.S);
            }
            else
            {
                ASSERT_EQ(Result, Symbols[Index]);
            }
            if (Index % 5 == 0)
            {
                EncodeUniform(Coder, Index % 37, 37);
                // The product wraps modulo 2^32 and is passed unmasked, so the writer itself has
                // to drop the bits above the width. Index is a multiple of 5, which shares no
                // factor with 33, so all widths from 0 to 32 occur.
                WriteRawBits(RawWriter, Index * 2654435761u, Index % 33);
            }
        }
        FlushArithmetic(Coder);
        PadRawBits(RawWriter);
        EXPECT_EQ(Coded.size() % 4, 0u);
        EXPECT_EQ(Case.ExpectRescale, Model.MaxUsed > 0);
        const uint32_t EncodedUsed = Model.Used;

        AdaptiveEscapeModel Decoded;
        InitModel(Decoded, Case.S);
        ArithmeticBitDecoder Decoder;
        RawBitReader RawReader;
        InitArithmeticBitDecoder(Decoder, Coded.data(), static_cast<uint32_t>(Coded.size()));
        InitRawBitReader(RawReader, Raw.data(), static_cast<uint32_t>(Raw.size()));
        for (uint32_t Index = 0; Index < Symbols.size(); ++Index)
        {
            uint32_t Symbol = DecodeAdaptiveSymbol(Decoded, Decoder);
            ASSERT_EQ(Symbol == EscapeMarker, Escaped[Index]) << Index;
            if (Symbol == EscapeMarker)
            {
                Symbol = DecodeUniform(Decoder, Case.S);
                // The encoder learns a new symbol within one call, but the decoder knows it only
                // after reading the uniform value. Without this call before the next decode the
                // two models would drift apart.
                ASSERT_TRUE(CompleteAdaptiveEscape(Decoded, Symbol));
            }
            ASSERT_EQ(Symbol, Symbols[Index]) << Index;
            if (Index % 5 == 0)
            {
                ASSERT_EQ(DecodeUniform(Decoder, 37), Index % 37);
                const uint32_t Width = Index % 33;
                const uint32_t Mask = Width == 32 ? 0xFFFFFFFFu : (1u << Width) - 1;
                ASSERT_EQ(ReadRawBits(RawReader, Width), (Index * 2654435761u) & Mask);
            }
        }
        EXPECT_EQ(Decoded.Used, EncodedUsed);
        // Equal counts at the end catch a difference between the models that has not yet led to a
        // wrong symbol.
        EXPECT_EQ(Decoded.Total, Model.Total);
        EXPECT_EQ(Decoded.Count, Model.Count);
        EXPECT_EQ(RawReader.OverrunBits, 0u);
    }
}

// ---- DeferredModel ----

TEST(AdaptiveModelsDeferred, InitialLimits)
{
    struct Case
    {
        // The rows fit 32 * MaxSymbol and 2 * MaxSymbol held within limits: 255 gives 8160 and
        // 510, 3 is raised to 256 and 128, and 5000 is held at 15160 and 7548.
        uint32_t MaxSymbol, TotalCap, IntervalCap;
    };
    const Case Cases[] = {
        {255, 8160, 510}, {64, 2048, 128}, {3, 256, 128}, {200, 6400, 400}, {500, 15160, 1000}, {5000, 15160, 7548},
    };
    for (const Case& Expected : Cases)
    {
        DeferredModel Model;
        InitDeferredModel(Model, Expected.MaxSymbol, Expected.MaxSymbol + 1);
        EXPECT_EQ(Model.TotalCap, Expected.TotalCap) << Expected.MaxSymbol;
        EXPECT_EQ(Model.IntervalCap, Expected.IntervalCap) << Expected.MaxSymbol;
        EXPECT_EQ(Model.Total, 4u);
        EXPECT_EQ(Model.NextRebuild, 8u);
        // The table spans 32768 to 49152, a width of 16384. With nothing learned the escape owns
        // all of it.
        EXPECT_EQ(Model.Bound[0], 32768u);
        EXPECT_EQ(Model.Bound[1], 49152u);
    }
}

TEST(AdaptiveModelsDeferred, RebuildTableTruncatesEachTermAndGivesTheRestToTheLastSlot)
{
    DeferredModel Model;
    InitDeferredModel(Model, 3, 4);
    // The table is built from counts set by hand, so Total must be their sum, 4 + 6 + 2 = 12.
    Model.Used = 2;
    Model.Count[0] = 4;
    Model.Count[1] = 6;
    Model.Count[2] = 2;
    Model.Total = 12;
    RebuildTable(Model);
    // Scale = 131072 / 12 = 10922; 4 * 10922 / 8 = 5461; 6 * 10922 / 8 = 8191.
    EXPECT_EQ(Model.Bound[0], 32768u);
    EXPECT_EQ(Model.Bound[1], 32768u + 5461u);
    EXPECT_EQ(Model.Bound[2], 32768u + 5461u + 8191u);
    // The last slot's own term would be 2 * 10922 / 8 = 2730, but it gets 16384 - 5461 - 8191 =
    // 2732. Fixing the end at 49152 leaves no gap in the table after the truncations.
    EXPECT_EQ(Model.Bound[3], 49152u);
    EXPECT_EQ(Model.Covered, 2u);
    EXPECT_EQ(Model.Interval, 8u);
    // The current total plus the interval: 12 + 8.
    EXPECT_EQ(Model.NextRebuild, 20u);
}

TEST(AdaptiveModelsDeferred, RebuildIntervalsDoubleUpToTheCap)
{
    DeferredModel Model;
    InitDeferredModel(Model, 255, 256);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    std::vector<uint32_t> Intervals;
    bool FirstRebuildAtEight = false;
    while (Intervals.size() < 9)
    {
        const uint32_t TotalBefore = Model.Total;
        const uint32_t NextBefore = Model.NextRebuild;
        EncodeDeferredSymbol(Model, Coder, 7);
        if (Model.NextRebuild != NextBefore)
        {
            // At least, not equal: one symbol can add more than 1 to Total, as the first does by
            // taking it from 4 to 7, and so step over the rebuild point.
            EXPECT_GE(TotalBefore, NextBefore);
            if (Intervals.empty())
            {
                FirstRebuildAtEight = NextBefore == 8;
            }
            // The rebuild ran before this symbol's own count (+1) was added.
            Intervals.push_back(Model.NextRebuild - (Model.Total - 1));
        }
        else
        {
            EXPECT_LT(TotalBefore, NextBefore);
        }
    }
    EXPECT_TRUE(FirstRebuildAtEight);
    // The cap of 510 is the IntervalCap that InitialLimits expects for a largest symbol of 255.
    EXPECT_EQ(Intervals, (std::vector<uint32_t>{8, 16, 32, 64, 128, 256, 510, 510, 510}));
}

TEST(AdaptiveModelsDeferred, SymbolLearnedAfterRebuildIsEscapeFlagAndRank)
{
    DeferredModel Model;
    InitDeferredModel(Model, 255, 256);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    // Two new symbols, then the first rebuild (total 10: escape 6, two slots of 2).
    for (uint32_t Symbol : {10u, 20u})
    {
        EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, Symbol), EscapeMarker);
        EncodeUniformRange(Coder, Symbol, 256);
    }
    // Total is 10, past the rebuild point of 8, so this call rebuilds the table first and then
    // codes 20 from it.
    EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 20), 20u);
    EXPECT_EQ(Model.Covered, 2u);
    // Scale = 131072 / 10 = 13107; the escape holds 6 * 13107 / 8 = 9830 of 16384.
    EXPECT_EQ(Model.Bound[1], 32768u + 9830u);
    // Two more new symbols: the first with nothing untabled (no flag), the second with flag 0.
    for (uint32_t Symbol : {30u, 40u})
    {
        EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, Symbol), EscapeMarker);
        EncodeUniformRange(Coder, Symbol, 256);
    }
    EXPECT_EQ(Model.Used, 4u);
    // Total has gone from 10 through 11 and 14 to 17, just short of the next rebuild at 10 + 8 =
    // 18. So 30 and 40 are learned but not yet in the table.
    EXPECT_EQ(Model.Covered, 2u);

    // Symbol 40 again, before the next rebuild: slot 4, rank 1 of the 2 untabled slots.
    std::vector<uint8_t> Manual = Output;
    RangeEncoder Copy = Coder;
    // The copied encoder still points at the first buffer. It has to be redirected before it
    // writes, or both encoders would append to the same bytes.
    Copy.Output = &Manual;
    // Spells out the three parts by hand: the escape's interval, 9830 of 2^14 from position 0;
    // flag 1 for a symbol that is known but untabled; and its rank, slot 4 less the 2 covered
    // slots less 1.
    EncodeShift(Copy, 0, 9830, 14, 16384);
    EncodeBitShift(Copy, 1, 1, 2);
    EncodeUniformRange(Copy, 1, 2);
    FlushRange(Copy);
    EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 40), 40u);
    EXPECT_EQ(Model.Covered, 2u);
    FlushRange(Coder);
    EXPECT_EQ(Output, Manual);
    // Learned with 2, and a hit through the escape adds another 2.
    EXPECT_EQ(Model.Count[4], 4u);

    RangeDecoder Decoder;
    InitRangeDecoder(Decoder, Output.data(), static_cast<uint32_t>(Output.size()));
    DeferredModel Decoded;
    InitDeferredModel(Decoded, 255, 256);
    for (uint32_t Expected : {10u, 20u, 20u, 30u, 40u, 40u})
    {
        uint32_t Symbol = DecodeDeferredSymbol(Decoded, Decoder);
        if (Symbol == EscapeMarker)
        {
            Symbol = DecodeUniformRange(Decoder, 256);
            ASSERT_TRUE(CompleteDeferredEscape(Decoded, Symbol));
        }
        EXPECT_EQ(Symbol, Expected);
    }
    EXPECT_EQ(Decoded.Count, Model.Count);
    EXPECT_FALSE(CompleteDeferredEscape(Decoded, 40)); // already learned
    EXPECT_FALSE(CompleteDeferredEscape(Decoded, 256)); // outside the alphabet
}

TEST(AdaptiveModelsDeferred, FullAlphabetDropsTheEscapeUntilAHalvingForgetsASlot)
{
    DeferredModel Model;
    InitDeferredModel(Model, 1, 2);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 1), EscapeMarker);
    EncodeUniformRange(Coder, 1, 2);
    EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 0), EscapeMarker);
    EncodeUniformRange(Coder, 0, 2);
    EXPECT_EQ(Model.Count[0], 0u);
    // With the escape at zero the two slots make up the whole total.
    EXPECT_EQ(Model.Total, Model.Count[1] + Model.Count[2]);
    // Only symbol 0: halvings take symbol 1's count to 1, then forget it.
    while (Model.Slot[1] != 0)
    {
        EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 0), 0u);
    }
    // The escape comes back with 1 as soon as a symbol is forgotten, so symbol 1 can be coded as
    // new again.
    EXPECT_EQ(Model.Count[0], 1u);
    EXPECT_EQ(Model.MaxUsed, 2u);
    EXPECT_EQ(EncodeDeferredSymbol(Model, Coder, 1), EscapeMarker);
}

// The estimate here is Total over count, an inverse probability, so a likelier symbol again has a
// lower value. For an unlearned symbol the escape's share is included: 7 / 5 times 256.
TEST(AdaptiveModelsDeferred, EstimateAndTemporaryAdjustmentInAnyOrder)
{
    DeferredModel Model;
    InitDeferredModel(Model, 255, 256);
    EXPECT_FLOAT_EQ(EstimateDeferredSymbol(Model, 9, 256), 256.0f);
    std::vector<uint8_t> Output;
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    EncodeDeferredSymbol(Model, Coder, 7); // escape 5, slot 1 count 2, total 7
    EXPECT_FLOAT_EQ(EstimateDeferredSymbol(Model, 7, 256), 7.0f / 2.0f);
    EXPECT_FLOAT_EQ(EstimateDeferredSymbol(Model, 9, 256), (7.0f / 5.0f) * 256.0f);

    const DeferredModel Before = Model;
    AdjustDeferredSymbol(Model, 9, 1); // new slot: escape 6, slot 2 count 1, total 9
    EXPECT_EQ(Model.Used, 2u);
    EXPECT_EQ(Model.Total, 9u);
    EXPECT_FLOAT_EQ(EstimateDeferredSymbol(Model, 9, 256), 9.0f);
    AdjustDeferredSymbol(Model, 10, 1);
    AdjustDeferredSymbol(Model, 7, 1);
    // Undone first in, first out.
    AdjustDeferredSymbol(Model, 9, -1);
    AdjustDeferredSymbol(Model, 10, -1);
    AdjustDeferredSymbol(Model, 7, -1);
    EXPECT_EQ(Model.Used, Before.Used);
    EXPECT_EQ(Model.Total, Before.Total);
    // Compares the whole arrays, so an undone adjustment must leave nothing behind in the slots it
    // used, nor in the escape's count.
    EXPECT_EQ(Model.Count, Before.Count);
    EXPECT_EQ(Model.Slot, Before.Slot);
}

TEST(AdaptiveModelsDeferred, StreamsRoundTripWithFlagsAndUniformsInterleaved)
{
    for (const StreamCase& Case : StreamCases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(Case.Kind) << " S " << Case.S);
        const std::vector<uint32_t> Symbols = MakeSymbols(Case.Kind, Case.S, Case.Count, Case.S * 17 + 5);
        std::vector<uint8_t> Coded = {0x5A, 0x5A}; // headers before the stream
        RangeEncoder Coder;
        InitRangeEncoder(Coder, &Coded);
        DeferredModel Model;
        // Takes the largest symbol and the alphabet size, so S 1 means a largest symbol of 0.
        InitDeferredModel(Model, Case.S - 1, Case.S);
        std::vector<bool> Escaped;
        for (uint32_t Index = 0; Index < Symbols.size(); ++Index)
        {
            const uint32_t Result = EncodeDeferredSymbol(Model, Coder, Symbols[Index]);
            Escaped.push_back(Result == EscapeMarker);
            if (Result == EscapeMarker)
            {
                EncodeUniformRange(Coder, Symbols[Index], Case.S);
            }
            else
            {
                ASSERT_EQ(Result, Symbols[Index]);
            }
            if (Index % 7 == 0)
            {
                EncodeUniformRange(Coder, Index % 37, 37);
                EncodeBitShift(Coder, Index & 1u, 1, 2);
            }
        }
        FlushRange(Coder);
        ASSERT_EQ(BytesWritten(Coder) + 2, Coded.size());
        EXPECT_EQ(Coded[0], 0x5A);
        EXPECT_EQ(Coded[1], 0x5A);
        if (Case.ExpectRescale)
        {
            EXPECT_GT(Model.MaxUsed, 0u); // at least one halving
        }

        // The decoder starts at the first byte it is given, so the two header bytes must be cut
        // off before it sees the stream.
        const std::vector<uint8_t> Stream(Coded.begin() + 2, Coded.end());
        RangeDecoder Decoder;
        InitRangeDecoder(Decoder, Stream.data(), static_cast<uint32_t>(Stream.size()));
        DeferredModel Decoded;
        InitDeferredModel(Decoded, Case.S - 1, Case.S);
        for (uint32_t Index = 0; Index < Symbols.size(); ++Index)
        {
            uint32_t Symbol = DecodeDeferredSymbol(Decoded, Decoder);
            ASSERT_EQ(Symbol == EscapeMarker, Escaped[Index]) << Index;
            if (Symbol == EscapeMarker)
            {
                Symbol = DecodeUniformRange(Decoder, Case.S);
                ASSERT_TRUE(CompleteDeferredEscape(Decoded, Symbol));
            }
            ASSERT_EQ(Symbol, Symbols[Index]) << Index;
            if (Index % 7 == 0)
            {
                ASSERT_EQ(DecodeUniformRange(Decoder, 37), Index % 37);
                ASSERT_EQ(DecodeBitShift(Decoder, 1, 2), Index & 1u);
            }
        }
        EXPECT_EQ(Decoder.OverrunBytes, 0u);
        EXPECT_EQ(Decoded.Count, Model.Count);
        // The tables must match as well as the counts: a rebuild done at a different symbol would
        // leave other bounds even with equal counts.
        EXPECT_EQ(Decoded.Bound, Model.Bound);
        EXPECT_EQ(LargestUsed(Decoded), LargestUsed(Model));
    }
}

// ---- Hostile input ----

TEST(AdaptiveModelsDecoders, GarbageAndTruncatedInputStaysInsideTheBuffer)
{
    std::mt19937 Random(99);
    // A valid stream of each kind, to truncate.
    const std::vector<uint32_t> Symbols = MakeSymbols(StreamKind::Skewed, 256, 3000, 1);
    std::vector<uint8_t> Arithmetic;
    std::vector<uint8_t> Range;
    {
        ArithmeticBitEncoder Coder;
        InitArithmeticBitEncoder(Coder, &Arithmetic);
        AdaptiveEscapeModel Model;
        InitModel(Model, 256);
        RangeEncoder RangeCoder;
        InitRangeEncoder(RangeCoder, &Range);
        DeferredModel Deferred;
        InitDeferredModel(Deferred, 255, 256);
        // Both models take the same symbols, but each writes to its own buffer through its own
        // coder.
        for (uint32_t Symbol : Symbols)
        {
            if (EncodeAdaptiveSymbol(Model, Coder, Symbol) == EscapeMarker)
            {
                EncodeUniform(Coder, Symbol, 256);
            }
            if (EncodeDeferredSymbol(Deferred, RangeCoder, Symbol) == EscapeMarker)
            {
                EncodeUniformRange(RangeCoder, Symbol, 256);
            }
        }
        FlushArithmetic(Coder);
        FlushRange(RangeCoder);
    }
    for (uint32_t Trial = 0; Trial < 300; ++Trial)
    {
        std::vector<uint8_t> Input;
        const uint32_t Size = Random() % 96;
        // A third of the inputs are random bytes, and the others are prefixes of the two valid
        // streams. Both decoders read each input, so each also meets the other's format.
        if (Trial % 3 == 0)
        {
            for (uint32_t Byte = 0; Byte < Size; ++Byte)
            {
                Input.push_back(static_cast<uint8_t>(Random()));
            }
        }
        else
        {
            const std::vector<uint8_t>& Source = Trial % 3 == 1 ? Arithmetic : Range;
            Input.assign(Source.begin(), Source.begin() + (Size < Source.size() ? Size : Source.size()));
        }
        // An empty input is passed as a null pointer with length zero, so the decoders must check
        // the length before reading.
        const uint8_t* Data = Input.empty() ? nullptr : Input.data();
        const uint32_t Bytes = static_cast<uint32_t>(Input.size());
        // Alphabets of one, a few and many symbols.
        const uint32_t S = Trial % 5 == 0 ? 1 : Trial % 5 == 1 ? 4 : 256;

        AdaptiveEscapeModel Model;
        InitModel(Model, S);
        ArithmeticBitDecoder Decoder;
        InitArithmeticBitDecoder(Decoder, Data, Bytes);
        DeferredModel Deferred;
        InitDeferredModel(Deferred, S - 1, S);
        RangeDecoder RangeIn;
        InitRangeDecoder(RangeIn, Data, Bytes);
        // 3000 symbols from at most 95 bytes let decoding go on long after the input has run out.
        for (uint32_t Index = 0; Index < 3000; ++Index)
        {
            uint32_t Symbol = DecodeAdaptiveSymbol(Model, Decoder);
            if (Symbol == EscapeMarker)
            {
                Symbol = DecodeUniform(Decoder, S);
                ASSERT_LT(Symbol, S);
                CompleteAdaptiveEscape(Model, Symbol); // false for a learned symbol: ignored
            }
            ASSERT_LT(Symbol, S);
            ASSERT_EQ(Model.Total, Model.Cum[15]);

            Symbol = DecodeDeferredSymbol(Deferred, RangeIn);
            if (Symbol == EscapeMarker)
            {
                Symbol = DecodeUniformRange(RangeIn, S);
                ASSERT_LT(Symbol, S);
                CompleteDeferredEscape(Deferred, Symbol);
            }
            ASSERT_LT(Symbol, S);
            // The code value must stay inside the current interval in both decoders. Outside it, a
            // later decode could land beyond the model's total and pick a slot that does not
            // exist.
            ASSERT_LT(RangeIn.Code, RangeIn.Range);
            ASSERT_GE(Decoder.Code, Decoder.Low);
            ASSERT_LE(Decoder.Code, Decoder.High);
        }
        // Every read past the end was counted instead of touching memory.
        EXPECT_EQ(RangeIn.Position, RangeIn.OverrunBytes > 0 ? Bytes + RangeIn.OverrunBytes : RangeIn.Position);
        EXPECT_LE(RangeIn.Position - RangeIn.OverrunBytes, Bytes);
    }
}

} // namespace
