// Whole stored blocks of tiny contents, byte for byte. Each expected stream was worked out
// by hand from the coding rules (contents headers, first-symbol escapes, uniform codes over
// the escape alphabets, coder arithmetic and flushes), not taken from the encoder's output.
//
// Shared facts used below:
// - A fresh AdaptiveEscapeModel (Zimble0) has only the escape, count 3 of total 3, so every
//   first symbol is coded as [0, 3) of 3: the whole interval, no bits. After it the escape
//   has 4 and the new slot 2 (total 6); a second new symbol escapes as [0, 4) of 6.
// - A fresh DeferredModel (Zimble1) codes the escape as [0, 16384) of 16384: nothing but the
//   normalisation. A symbol learned since the last table rebuild (the first rebuild comes at
//   total 8) is an escape, flag 1 (EncodeBitShift) and its rank among the untabled slots,
//   here a uniform over 1, which changes nothing.
// - Zimble0 bits are stored lowest bit first in little-endian words; a literal is the length
//   model of context 0 coding 0 (uniform over 65 on escape), then the byte (over 256).

#include "rt/zarvel_entropy_coders.h"
#include "rt/zarvel_zimble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

constexpr uint32_t Word0Zimble0 = 262136u * 512 + 256; // WindowSize * 512 + literal alphabet
constexpr uint32_t Word0Zimble1 = 262143u * 512 + 256;
constexpr uint32_t NoLengths = 0x01010101; // every group of length models: 0 slots + 1

struct Contents
{
    std::vector<uint8_t> Data;
    ZimbleContentsHeader Header;
};

struct BlockCase
{
    const char* Name;
    ZimbleType Type;
    std::vector<Contents> Items;
    std::vector<uint8_t> Stream; // the coded stream after the headers
    std::string Steps;           // the parse, "L" for a literal, "M<length>/d<distance>"
};

std::vector<uint8_t> Block(const BlockCase& Case)
{
    std::vector<uint8_t> Bytes;
    for (const Contents& Item : Case.Items)
    {
        for (uint32_t Word : Item.Header.Words)
        {
            for (uint32_t Shift = 0; Shift < 32; Shift += 8)
            {
                Bytes.push_back(static_cast<uint8_t>(Word >> Shift));
            }
        }
    }
    Bytes.insert(Bytes.end(), Case.Stream.begin(), Case.Stream.end());
    return Bytes;
}

std::string Describe(const std::vector<ZimbleStep>& Steps)
{
    std::string Text;
    for (const ZimbleStep& Step : Steps)
    {
        Text += Text.empty() ? "" : " ";
        Text += Step.Symbol == 0 ? std::string("L")
                                 : "M" + std::to_string(Step.Length) + "/d" + std::to_string(Step.Distance);
    }
    return Text;
}

const ZimbleContentsHeader Empty0 = {{Word0Zimble0, 1 * 512 + 1, NoLengths}};
const ZimbleContentsHeader Empty1 = {{Word0Zimble1, 1024 * 512 + 1, NoLengths}};
// One literal model slot (+1 = 2) and context 0 having learned length symbol 0 (+1 = 2).
const ZimbleContentsHeader OneByte0 = {{Word0Zimble0, 1 * 512 + 2, 0x02010101}};
const ZimbleContentsHeader OneByte1 = {{Word0Zimble1, 1024 * 512 + 2, 0x02010101}};

const BlockCase BlockCases[] = {
    // No symbol: the flush emits bit 29 of Low (0) and one complement (1): word 2.
    {"one empty", ZimbleType::Zimble0, {{{}, Empty0}}, {0x02, 0, 0, 0}, ""},
    // The coder is flushed once for the whole block, so three empty contents are still one word.
    {"three empty", ZimbleType::Zimble0, {{{}, Empty0}, {{}, Empty0}, {{}, Empty0}}, {0x02, 0, 0, 0}, ""},
    // Length 0 uniform over 65: [0, 2^31 / 65) shares its top six bits 0 -> 000000. Byte 0x41
    // uniform over 256: [65/256, 66/256) of the rest emits 0 and defers six bits. Flush: bit 29
    // of Low is 1 -> 1 and seven 0s. Bits 0..6 are 0, bit 7 is 1: word 0x80.
    {"one byte", ZimbleType::Zimble0, {{{0x41}, OneByte0}}, {0x80, 0, 0, 0}, "L"},
    // As above, then length 0 is learned: [4, 6) of 6 emits 1, the six deferred 0s, then 1.
    // 0x42 escapes as [0, 4) of 6 (no bits), 66 of 256 emits 0110110 and defers one bit; flush:
    // bit 29 of Low is 1 -> 100. Bits 7, 14, 16, 17, 19, 20, 22: 0x005B4080.
    {"two bytes", ZimbleType::Zimble0, {{{0x41, 0x42}, {{Word0Zimble0, 1 * 512 + 3, 0x02010101}}}},
     {0x80, 0x40, 0x5B, 0x00}, "L L"},
    // Zimble0 never takes the run match at byte 1 here: its cost per byte (-1/65 - 1/4 - 1/1) / 2
    // is above the literal's -3/7 - 3/7. Bits: 000000 (0 of 65), 0000011 (7 of 256); then the
    // learned symbols: [4, 6) of 6 -> 11, [4, 6) of 6 -> 1, [4, 7) of 7 twice -> two deferred;
    // flush: bit 29 of Low is 0 -> 0 and three 1s. Bits 11..15 and 17..19: 0x000EF800.
    {"three equal bytes", ZimbleType::Zimble0, {{{7, 7, 7}, OneByte0}}, {0x00, 0xF8, 0x0E, 0x00}, "L L L"},
    // The file compressor's shape. After the first contents (seven bits, six deferred) the empty
    // one codes nothing; the third starts fresh models: 0 of 65 narrows inside the middle and
    // defers six more (twelve); 65 of 256 emits 1, the twelve 0s and 0011111; then [4, 6) of 6
    // -> 11, the escape [0, 4) of 6 defers one, 66 of 256 -> 01011111; flush: bit 29 of Low is
    // 0 -> 01.
    {"one, none, two", ZimbleType::Zimble0, {{{0x41}, OneByte0}, {{}, Empty0}, {{0x41, 0x42},
     {{Word0Zimble0, 1 * 512 + 3, 0x02010101}}}}, {0x80, 0x00, 0xC0, 0x5F, 0x5F, 0x00, 0x00, 0x00}, "L L L"},

    // No symbol: normalising does nothing and Low = 0 gives four zero bytes.
    {"one empty", ZimbleType::Zimble1, {{{}, Empty1}}, {0, 0, 0, 0}, ""},
    {"three empty", ZimbleType::Zimble1, {{{}, Empty1}, {{}, Empty1}, {{}, Empty1}}, {0, 0, 0, 0}, ""},
    // 0 of 65: Range = 2^31 / 65 = 0x1F81F81. 65 of 256: r = 0x1F81F, Low = 65 r = 0x7FFFDF.
    // Flush: normalising writes Low >> 23 = 00 (Low = 0x7FFFDF00), then its four bytes
    // FF FF BE 00.
    {"one byte", ZimbleType::Zimble1, {{{0x41}, OneByte1}}, {0x00, 0xFF, 0xFF, 0xBE, 0x00}, "L"},
    // Then length 0 again, learned at total 7 < 8 (no table yet): normalising writes 00
    // (Low = 0x7FFFDF00), escape, flag 1 adds r = 0xFC0F80 (Low = 0x80FBEE80, a carry in
    // bit 31). 0x42 goes to the fresh literal model of position 1: escape without flag, 66 of
    // 256 (Low = 0x813CEA5E). Flush: normalising meets the carry: 00 -> 01, writes 02; then
    // 0x3CEA5E00 gives 79 D4 BC 00.
    {"two bytes", ZimbleType::Zimble1, {{{0x41, 0x42}, OneByte1}}, {0x01, 0x02, 0x79, 0xD4, 0xBC, 0x00}, "L L"},
    // Byte 1 takes the run match: length 2, d = 0. In bits, the literal would cost
    // log2(7/2 * 256) = 9.8 (length 0 learned, fresh literal model of position 1); the match
    // log2(91 * 4 * 1 * 1) / 2 = 4.25 per byte (length symbol 1 unseen: 7/5 * 65; OffsetLow
    // fresh: 4; OffsetHigh and OffsetMid over escape alphabets of 1 value). Literal 7:
    // Low = 7 * 0x1F81F = 0xDC8D9. The match: normalising writes 00; escape; flag 0 (a slot
    // since the last rebuild); 1 of 65 (Low = 0x0DCCB9BB, Range = 0x3E0BB); OffsetLow's
    // escape writes 1B; 0 of 4; the two uniforms over 1 change nothing. Flush: 0x4CB9BB00
    // gives 99 73 76 00. Header: OffsetHigh learned 1 slot, (1 + 1) * 1024; context 0 learned
    // length symbols 0 and 1.
    {"three equal bytes", ZimbleType::Zimble1, {{{7, 7, 7}, {{Word0Zimble1, 2048 * 512 + 2, 0x03010101}}}},
     {0x00, 0x1B, 0x99, 0x73, 0x76, 0x00}, "L M2/d0"},
    // Byte 1 takes the 3-byte match of length 3 (8.51 / 3 bits per byte); the lookahead's
    // length 2 at byte 2 does not win: 3 / 8.51 is not below 3 / log2(91 * 896 * 4). As above
    // with 2 of 65 (Low = 0x0DD09A76); flush of 0x509A7600: A1 34 EC 00.
    {"four equal bytes", ZimbleType::Zimble1, {{{7, 7, 7, 7}, {{Word0Zimble1, 2048 * 512 + 2, 0x03010101}}}},
     {0x00, 0x1B, 0xA1, 0x34, 0xEC, 0x00}, "L M3/d0"},
    // The file compressor's shape. After the first contents (Low = 0x7FFFDF, nothing written)
    // the empty one codes nothing; the third, with fresh models: normalising writes 00
    // (Low = 0x7FFFDF00); 0 of 65; normalising defers a byte (Low in [0x7F800000, 2^31));
    // 65 of 256 gives Low = 0x81D71EF6; the next normalisation carries: 00 -> 01, the deferred
    // byte 00, then 03; flag 1; 66 of 256 in the fresh literal model of position 1; flush:
    // B7, then 0x7FA13600 gives FF 42 6C 00.
    {"one, none, two", ZimbleType::Zimble1, {{{0x41}, OneByte1}, {{}, Empty1}, {{0x41, 0x42}, OneByte1}},
     {0x01, 0x00, 0x03, 0xB7, 0xFF, 0x42, 0x6C, 0x00}, "L L L"},
    // A run of zeros reaching the end: the byte after the known run is read from the zero
    // slack past the contents, so at byte 17 the run stays 4 and at byte 18 it is 3; the
    // last match (length 3) is then found 7 back, not 6. This block was computed with an
    // independent model of the coding rules, not taken from the encoder.
    {"zero run to the end", ZimbleType::Zimble1,
     {{{0, 0, 1, 7, 1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 3, 7, 0, 0, 0, 0, 0}, {{Word0Zimble1, 2048 * 512 + 3, 0x03010101}}}},
     {0x00, 0x01, 0xF9, 0x4E, 0xA8, 0x68, 0x68, 0x60, 0x15, 0x39, 0x69, 0xAE, 0x4E, 0x52, 0xFA, 0xB5, 0xCD, 0x63, 0x9C},
     "L L L L L L L L L M3/d4 M3/d6 L L L M3/d7"},
};

TEST(ZimbleExactBlocks, TinyContentsGiveTheWorkedOutBytes)
{
    for (const BlockCase& Case : BlockCases)
    {
        SCOPED_TRACE(std::string(Case.Type == ZimbleType::Zimble0 ? "Zimble0 " : "Zimble1 ") + Case.Name);
        const uint32_t Count = static_cast<uint32_t>(Case.Items.size());
        ZimbleEncoder Encoder;
        std::vector<ZimbleStep> Trace;
        BeginZimbleEncoder(Encoder, Case.Type, Count);
        Encoder.Trace = &Trace;
        uint32_t Expanded = 0;
        std::vector<uint32_t> Sizes;
        std::vector<uint8_t> Concatenated;
        for (const Contents& Item : Case.Items)
        {
            ZimbleContentsHeader Header = {};
            const uint32_t Size = static_cast<uint32_t>(Item.Data.size());
            ASSERT_TRUE(ZimbleCompressContents(Encoder, Size != 0 ? Item.Data.data() : nullptr, Size, &Header));
            for (uint32_t Word = 0; Word < 3; ++Word)
            {
                EXPECT_EQ(Header.Words[Word], Item.Header.Words[Word]) << "word " << Word;
            }
            Expanded += Size;
            Sizes.push_back(Size);
            Concatenated.insert(Concatenated.end(), Item.Data.begin(), Item.Data.end());
        }
        ASSERT_TRUE(FinishZimbleEncoder(Encoder));
        EXPECT_EQ(Encoder.Stored, Block(Case));
        EXPECT_EQ(Describe(Trace), Case.Steps);
        // The file compressor's output buffer bound.
        EXPECT_LE(Encoder.Stored.size(), (Expanded * 9 + 7) / 8 + (Count * 3 + 9) * 4);

        std::vector<uint8_t> Decoded(Concatenated.size() + 1, 0xEE);
        ASSERT_TRUE(ZimbleDecompress(Case.Type, Encoder.Stored.data(), Encoder.Stored.size(), Sizes.data(), Count,
                                     Decoded.data()));
        EXPECT_EQ(std::vector<uint8_t>(Decoded.begin(), Decoded.end() - 1), Concatenated);
        EXPECT_EQ(Decoded.back(), 0xEE); // nothing written past the contents
    }
}

TEST(ZimbleExactRangeCoder, CarryThroughThreeDeferredBytesAndAtTheFlush)
{
    // Coded symbols (EncodeShift over 2^16, so r = Range >> 16) that defer three bytes and
    // then carry into them during a normalisation, and then carry once more at the flush.
    std::vector<uint8_t> Output = {0xAA}; // a header byte before the stream stays untouched
    RangeEncoder Coder;
    InitRangeEncoder(Coder, &Output);
    struct Step
    {
        uint32_t CumLow, Freq;
    };
    const Step Steps[] = {
        {0x4180, 0x100}, // r = 0x8000: Low = 0x20C00000, Range = 2^23
        {0x7F20, 0x100}, // writes 41, Low = 2^30; then Low = 0x7F900000, Range = 2^23
        {0xDF20, 0x100}, // defers a byte, Low = 0x10000000; then Low = 0x7F900000 again
        {0xDF20, 0x100}, // second deferred byte
        {0xF080, 0x100}, // third; Low = 0x10000000 + 0xF080 * 0x8000 = 0x88400000
        {0x8000, 0x8000}, // carry: 41 -> 42, three 00, then (0x88400000 >> 23) & 0xFF = 10;
                          // Low = 0x40000000 + 0x40000000 = 2^31, the top symbol keeps 2^30
    };
    for (const Step& Item : Steps)
    {
        EncodeShift(Coder, Item.CumLow, Item.Freq, 16, 65536);
    }
    EXPECT_EQ(Coder.Low, 0x80000000u);
    EXPECT_EQ(Coder.Range, 0x40000000u);
    EXPECT_EQ(Coder.Pending, 0u);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0xAA, 0x42, 0x00, 0x00, 0x00, 0x10}));
    // Range 2^30 needs no normalisation; Low >= 2^31 at the flush itself: 10 -> 11, and
    // Low's four bytes are 00 00 00 00.
    FlushRange(Coder);
    EXPECT_EQ(Output, (std::vector<uint8_t>{0xAA, 0x42, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(BytesWritten(Coder), 9u);

    RangeDecoder Decoder;
    InitRangeDecoder(Decoder, Output.data() + 1, static_cast<uint32_t>(Output.size() - 1));
    for (const Step& Item : Steps)
    {
        const uint32_t Target = DecodeShiftTarget(Decoder, 16);
        EXPECT_GE(Target, Item.CumLow);
        EXPECT_LT(Target, Item.CumLow + Item.Freq);
        DecodeRangeUpdate(Decoder, Item.CumLow, Item.Freq, 65536);
    }
    EXPECT_EQ(Decoder.OverrunBytes, 0u);
}

} // namespace
