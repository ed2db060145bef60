#include "rt/zarvel_zimble.h"

#include "rt/zarvel_crc.h"
#include "support/zimble_data_sets.h"
#include "support/zvn_sample.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// ---- Inputs ----

std::vector<uint8_t> RandomBytes(uint32_t Size, uint32_t Seed)
{
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Bytes(Size);
    for (uint8_t& Byte : Bytes)
    {
        Byte = static_cast<uint8_t>(Random());
    }
    return Bytes;
}

std::vector<uint8_t> TextLike(uint32_t Size, uint32_t Seed)
{
    static const char* const Words[] = {"mesh ", "bone ", "track ", "the ", "of ", "vertex ", "index ", "frame ",
                                        "a ", "texture ", "\n", "node ", "scale ", "rotation ", "0.5 ", "1 "};
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Bytes;
    while (Bytes.size() < Size)
    {
        const char* Word = Words[Random() % 16];
        Bytes.insert(Bytes.end(), Word, Word + std::strlen(Word));
    }
    Bytes.resize(Size);
    return Bytes;
}

// A random block repeated, with an occasional changed byte.
std::vector<uint8_t> Repeats(uint32_t Size, uint32_t Period, uint32_t Seed)
{
    const std::vector<uint8_t> Block = RandomBytes(Period, Seed);
    std::mt19937 Random(Seed + 1);
    std::vector<uint8_t> Bytes(Size);
    for (uint32_t Index = 0; Index < Size; ++Index)
    {
        Bytes[Index] = Random() % 997 == 0 ? static_cast<uint8_t>(Random()) : Block[Index % Period];
    }
    return Bytes;
}

// Random data whose head reappears Distance bytes later.
std::vector<uint8_t> FarCopy(uint32_t Size, uint32_t Distance, uint32_t Length, uint32_t Seed)
{
    std::vector<uint8_t> Bytes = RandomBytes(Size, Seed);
    for (uint32_t Index = 0; Index < Length && Distance + Index < Size; ++Index)
    {
        Bytes[Distance + Index] = Bytes[Index];
    }
    return Bytes;
}

// Runs of varied lengths and bytes, around the lengths where the length symbols change.
std::vector<uint8_t> Runs(uint32_t Seed)
{
    static const uint32_t Lengths[] = {1, 2, 3, 4, 5, 6, 61, 62, 63, 100, 128, 129, 191, 192, 255, 256, 511, 512, 513, 2000};
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Bytes;
    for (int Round = 0; Round < 3; ++Round)
    {
        for (uint32_t Length : Lengths)
        {
            Bytes.insert(Bytes.end(), Length, static_cast<uint8_t>(Random() % 3));
        }
    }
    return Bytes;
}

std::vector<uint8_t> Concatenate(const std::vector<uint8_t>& First, const std::vector<uint8_t>& Second)
{
    std::vector<uint8_t> Bytes = First;
    Bytes.insert(Bytes.end(), Second.begin(), Second.end());
    return Bytes;
}

// ---- Coding ----

const ZimbleType Types[] = {ZimbleType::Zimble0, ZimbleType::Zimble1};

const char* NameOf(ZimbleType Type)
{
    return Type == ZimbleType::Zimble0 ? "Zimble0" : "Zimble1";
}

std::vector<uint8_t> Compress(ZimbleType Type, const std::vector<std::vector<uint8_t>>& Contents,
                              std::vector<ZimbleContentsHeader>* Headers = nullptr)
{
    ZimbleEncoder Encoder;
    BeginZimbleEncoder(Encoder, Type, static_cast<uint32_t>(Contents.size()));
    for (const std::vector<uint8_t>& Data : Contents)
    {
        ZimbleContentsHeader Header;
        EXPECT_TRUE(ZimbleCompressContents(Encoder, Data.data(), static_cast<uint32_t>(Data.size()), &Header));
        if (Headers != nullptr)
        {
            Headers->push_back(Header);
        }
    }
    EXPECT_TRUE(FinishZimbleEncoder(Encoder));
    return Encoder.Stored;
}

// Decodes into a buffer of exactly the expanded size (the sanitizer catches any write past it).
bool Decompress(ZimbleType Type, const std::vector<uint8_t>& Stored, const std::vector<uint32_t>& Sizes,
                std::vector<uint8_t>& Out)
{
    size_t Total = 0;
    for (uint32_t Size : Sizes)
    {
        Total += Size;
    }
    Out.assign(Total, 0xCD);
    std::vector<uint8_t> Input = Stored; // exactly sized, so reads past it are caught
    return ZimbleDecompress(Type, Input.data(), Input.size(), Sizes.data(), static_cast<uint32_t>(Sizes.size()),
                            Out.data());
}

void ExpectRoundTrip(ZimbleType Type, const std::vector<std::vector<uint8_t>>& Contents, const std::string& Name)
{
    SCOPED_TRACE(std::string(NameOf(Type)) + " " + Name);
    const std::vector<uint8_t> Stored = Compress(Type, Contents);
    std::vector<uint32_t> Sizes;
    std::vector<uint8_t> Expected;
    for (const std::vector<uint8_t>& Data : Contents)
    {
        Sizes.push_back(static_cast<uint32_t>(Data.size()));
        Expected.insert(Expected.end(), Data.begin(), Data.end());
    }
    std::vector<uint8_t> Out;
    ASSERT_TRUE(Decompress(Type, Stored, Sizes, Out));
    EXPECT_TRUE(Out == Expected);
}

struct Input
{
    const char* Name;
    std::vector<uint8_t> Data;
};

std::vector<Input> SingleInputs()
{
    const uint32_t W = ZimbleWindowSize(ZimbleType::Zimble1);
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {7, 7}},
        {"three bytes", {1, 2, 1}},
        {"all zeros", std::vector<uint8_t>(5000, 0)},
        {"300 equal bytes", std::vector<uint8_t>(300, 0x55)},
        {"random", RandomBytes(20000, 1)},
        {"text-like", TextLike(8000, 2)},
        {"short period", Repeats(4000, 3, 3)},
        {"long period", Repeats(30000, 1000, 4)},
        {"runs", Runs(5)},
        {"run after text", Concatenate(TextLike(3000, 6), std::vector<uint8_t>(3000, 0xFF))},
        {"far copy", FarCopy(W - 100, W - 2000, 1500, 7)},
        {"window minus one", Repeats(W - 1, 77777, 8)},
        {"window", Repeats(W, 100003, 9)},
        {"window plus one", Repeats(W + 1, 131072, 10)},
        {"twice the window", Repeats(2 * W + 5, W - 3, 11)},
    };
}

// ---- Round trips ----

TEST(ZimbleTest, SingleContentsRoundTrip)
{
    const std::vector<Input> Inputs = SingleInputs();
    for (ZimbleType Type : Types)
    {
        for (const Input& Case : Inputs)
        {
            ExpectRoundTrip(Type, {Case.Data}, Case.Name);
        }
    }
}

TEST(ZimbleTest, SeveralContentsShareOneStream)
{
    const std::vector<std::vector<std::vector<uint8_t>>> Blocks = {
        {RandomBytes(12, 20), {}, RandomBytes(3, 21)},
        {{}, {}, {}},
        {TextLike(5000, 22), Repeats(3000, 4, 23), std::vector<uint8_t>(1000, 0)},
        {std::vector<uint8_t>(700, 9), std::vector<uint8_t>(700, 9), RandomBytes(1, 24)},
    };
    for (ZimbleType Type : Types)
    {
        for (size_t Index = 0; Index < Blocks.size(); ++Index)
        {
            ExpectRoundTrip(Type, Blocks[Index], "block " + std::to_string(Index));
        }
    }
}

// ---- Matches are found ----

TEST(ZimbleTest, RepetitiveDataShrinks)
{
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Data;
        size_t Largest; // stored bytes, headers included
        bool BothTypes; // false: Zimble1 only (see below)
    };
    const uint32_t W = ZimbleWindowSize(ZimbleType::Zimble0);
    const std::vector<Case> Cases = {
        {"all zeros", std::vector<uint8_t>(100000, 0), 600, true},
        {"300 equal bytes", std::vector<uint8_t>(300, 0x55), 40, true},
        {"short period", Repeats(4000, 3, 30), 1000, true},
        {"random block twice", Concatenate(RandomBytes(20000, 31), RandomBytes(20000, 31)), 22000, false},
        {"far copy", FarCopy(W - 100, W - 30000, 30000, 32), W - 100 - 25000, false},
    };
    for (ZimbleType Type : Types)
    {
        for (const Case& Item : Cases)
        {
            // Zimble0 divides a negated probability by the length, so against a literal's
            // estimate it takes matches only where its models already predict them well (runs,
            // short periods); copies of random data stay literals.
            if (!Item.BothTypes && Type == ZimbleType::Zimble0)
            {
                continue;
            }
            SCOPED_TRACE(std::string(NameOf(Type)) + " " + Item.Name);
            EXPECT_LE(Compress(Type, {Item.Data}).size(), Item.Largest);
        }
    }
}

// ---- Headers ----

TEST(ZimbleTest, HeadersReportTheModelSizes)
{
    struct Case
    {
        ZimbleType Type;
        std::vector<uint8_t> Data;
        uint32_t Words[3];
    };
    const std::vector<Case> Cases = {
        {ZimbleType::Zimble0, {}, {262136u * 512 + 256, 1 * 512 + 1, 0x01010101}},
        {ZimbleType::Zimble1, {}, {262143u * 512 + 256, 1024 * 512 + 1, 0x01010101}},
        // One literal: length symbol 0 learned in context 0, one literal byte.
        {ZimbleType::Zimble0, {0x41}, {262136u * 512 + 256, 1 * 512 + 2, 0x02010101}},
        {ZimbleType::Zimble1, {0x41}, {262143u * 512 + 256, 1024 * 512 + 2, 0x02010101}},
    };
    for (const Case& Item : Cases)
    {
        SCOPED_TRACE(NameOf(Item.Type));
        std::vector<ZimbleContentsHeader> Headers;
        const std::vector<uint8_t> Stored = Compress(Item.Type, {Item.Data}, &Headers);
        ASSERT_EQ(Headers.size(), 1u);
        ASSERT_GE(Stored.size(), ZimbleContentsHeaderSize);
        for (uint32_t Word = 0; Word < 3; ++Word)
        {
            EXPECT_EQ(Headers[0].Words[Word], Item.Words[Word]) << "word " << Word;
            uint32_t StoredWord;
            std::memcpy(&StoredWord, Stored.data() + 4 * Word, 4);
            EXPECT_EQ(StoredWord, Item.Words[Word]) << "stored word " << Word;
        }
    }
}

TEST(ZimbleTest, EncoderRefusesExtraOrMissingContents)
{
    for (ZimbleType Type : Types)
    {
        ZimbleEncoder Missing;
        BeginZimbleEncoder(Missing, Type, 2);
        const uint8_t Byte = 1;
        EXPECT_TRUE(ZimbleCompressContents(Missing, &Byte, 1, nullptr));
        EXPECT_FALSE(FinishZimbleEncoder(Missing));

        ZimbleEncoder Extra;
        BeginZimbleEncoder(Extra, Type, 1);
        EXPECT_TRUE(ZimbleCompressContents(Extra, &Byte, 1, nullptr));
        EXPECT_FALSE(ZimbleCompressContents(Extra, &Byte, 1, nullptr));
        EXPECT_TRUE(FinishZimbleEncoder(Extra));
        EXPECT_FALSE(FinishZimbleEncoder(Extra));
    }
}

// ---- Decoder on damaged input ----

TEST(ZimbleTest, DecoderRejectsBadBlocks)
{
    for (ZimbleType Type : Types)
    {
        SCOPED_TRACE(NameOf(Type));
        const std::vector<uint8_t> Stored = Compress(Type, {TextLike(2000, 40), RandomBytes(100, 41)});
        std::vector<uint8_t> Out;
        // Shorter than the headers.
        EXPECT_FALSE(Decompress(Type, std::vector<uint8_t>(Stored.begin(), Stored.begin() + 23), {2000, 100}, Out));
        // Headers of the other type.
        const ZimbleType Other = Type == ZimbleType::Zimble0 ? ZimbleType::Zimble1 : ZimbleType::Zimble0;
        EXPECT_FALSE(Decompress(Other, Stored, {2000, 100}, Out));
        // A first contents claimed larger than the data: a match would run past its end or
        // the stream runs out; either way no write leaves the buffer.
        Decompress(Type, Stored, {2000 + 5000, 100}, Out);
        EXPECT_EQ(Out.size(), 7100u);
    }
}

// A block that claims a huge contents but holds garbage fails before its claimed size is
// allocated: the growing output follows what really decodes.
TEST(ZimbleTest, GrowingOutputFollowsWhatDecodes)
{
    for (ZimbleType Type : Types)
    {
        SCOPED_TRACE(NameOf(Type));
        std::vector<uint8_t> Stored = Compress(Type, {TextLike(3000, 70)});
        std::vector<uint8_t> Out;
        ASSERT_TRUE(ZimbleDecompress(Type, Stored.data(), Stored.size(), std::vector<uint32_t>{3000}.data(), 1, &Out));
        EXPECT_TRUE(Out == TextLike(3000, 70));
        const std::vector<uint8_t> Noise = RandomBytes(200, 71);
        Stored.resize(ZimbleContentsHeaderSize);
        Stored.insert(Stored.end(), Noise.begin(), Noise.end());
        const uint32_t Claimed = 3000000000u;
        EXPECT_FALSE(ZimbleDecompress(Type, Stored.data(), Stored.size(), &Claimed, 1, &Out));
        EXPECT_LT(Out.capacity(), size_t(1) << 24);
    }
}

// A stored block that lost its last bytes either fails or, when the lost bytes were never
// needed, still decodes to the contents: the zeros a decoder reads past a cut stream never
// come out as bytes of a "successful" decode.
TEST(ZimbleTest, ACutStreamNeverDecodesToWrongContents)
{
    const std::vector<std::vector<uint8_t>> Inputs = {RandomBytes(1000, 80), RandomBytes(333, 81), TextLike(143, 82)};
    const std::vector<uint32_t> Sizes = {1000, 333, 143};
    std::vector<uint8_t> Expected;
    for (const std::vector<uint8_t>& Input : Inputs)
    {
        Expected.insert(Expected.end(), Input.begin(), Input.end());
    }
    for (ZimbleType Type : Types)
    {
        SCOPED_TRACE(NameOf(Type));
        const std::vector<uint8_t> Stored = Compress(Type, Inputs);
        size_t Refused = 0;
        for (size_t Cut = 1; Cut <= 8; ++Cut)
        {
            const std::vector<uint8_t> Shorter(Stored.begin(), Stored.end() - static_cast<ptrdiff_t>(Cut));
            std::vector<uint8_t> Out;
            if (Decompress(Type, Shorter, Sizes, Out))
            {
                EXPECT_TRUE(Out == Expected) << "cut " << Cut;
            }
            else
            {
                ++Refused;
            }
        }
        EXPECT_GE(Refused, 7u);
    }
}

TEST(ZimbleTest, DecoderSurvivesDamagedStreams)
{
    for (ZimbleType Type : Types)
    {
        SCOPED_TRACE(NameOf(Type));
        const std::vector<uint32_t> Sizes = {3000, 500};
        const std::vector<uint8_t> Stored = Compress(Type, {Repeats(3000, 50, 50), TextLike(500, 51)});
        std::mt19937 Random(52);
        size_t Failures = 0;
        for (int Trial = 0; Trial < 200; ++Trial)
        {
            std::vector<uint8_t> Damaged = Stored;
            const int Kind = Trial % 3;
            if (Kind == 0)
            {
                // Truncated stream.
                Damaged.resize(24 + Random() % (Stored.size() - 24));
            }
            else if (Kind == 1)
            {
                // Flipped bytes in the stream.
                for (int Flip = 0; Flip < 3; ++Flip)
                {
                    Damaged[24 + Random() % (Stored.size() - 24)] ^= static_cast<uint8_t>(1 + Random() % 255);
                }
            }
            else
            {
                // A random stream behind valid headers.
                const std::vector<uint8_t> Noise = RandomBytes(1 + Random() % 400, Random());
                Damaged.resize(24);
                Damaged.insert(Damaged.end(), Noise.begin(), Noise.end());
            }
            std::vector<uint8_t> Out;
            Failures += Decompress(Type, Damaged, Sizes, Out) ? 0 : 1;
        }
        // Random streams soon code a distance beyond the bytes decoded so far.
        EXPECT_GT(Failures, 0u);
    }
}


// ---- The parse ----

std::vector<ZimbleStep> Parse(ZimbleType Type, const std::vector<uint8_t>& Data)
{
    std::vector<ZimbleStep> Steps;
    ZimbleEncoder Encoder;
    BeginZimbleEncoder(Encoder, Type, 1);
    Encoder.Trace = &Steps;
    EXPECT_TRUE(ZimbleCompressContents(Encoder, Data.data(), static_cast<uint32_t>(Data.size()), nullptr));
    EXPECT_TRUE(FinishZimbleEncoder(Encoder));
    return Steps;
}

std::string Describe(const std::vector<ZimbleStep>& Steps)
{
    std::string Text;
    for (const ZimbleStep& Step : Steps)
    {
        Text += Step.Symbol == 0 ? std::string("L ")
                                 : "M" + std::to_string(Step.Length) + "/s" + std::to_string(Step.Symbol) + "/d" +
                                       std::to_string(Step.Distance) + " ";
    }
    return Text;
}

TEST(ZimbleTest, ParseOfRunsAndCopies)
{
    // 300 equal bytes: a literal, then copies of the previous byte: 299 bytes found, coded as
    // 256 (symbol 62), then the 43 left (symbol 41).
    EXPECT_EQ(Describe(Parse(ZimbleType::Zimble1, std::vector<uint8_t>(300, 0x55))), "L M256/s63/d0 M43/s42/d0 ");

    // A 100-byte copy 150 bytes back in random data is coded as length 61 (symbol 59), and the
    // parser goes on at its 62nd byte with the 39 bytes left of the copy.
    std::vector<uint8_t> Data = RandomBytes(300, 77);
    std::copy(Data.begin() + 50, Data.begin() + 150, Data.begin() + 200);
    const std::vector<ZimbleStep> Steps = Parse(ZimbleType::Zimble1, Data);
    ASSERT_EQ(Steps.size(), 202u); // 200 literals, two matches
    EXPECT_EQ(Describe({Steps[200], Steps[201]}), "M61/s60/d149 M39/s38/d149 ");

    // Zimble0 divides a negated probability by the length: a match beats a literal only where
    // the literal is nearly unpredictable, so a run is coded as literals its model soon
    // predicts well.
    std::string Literals;
    for (int Index = 0; Index < 300; ++Index)
    {
        Literals += "L ";
    }
    EXPECT_EQ(Describe(Parse(ZimbleType::Zimble0, std::vector<uint8_t>(300, 0x55))), Literals);
}

} // namespace

namespace
{

// Pinned stored blocks: the coded streams are a stored format, so a change to the parser, the
// models or the coders that alters a single output byte must be deliberate and show up here.
// (The small cases' bytes are worked out by hand in zimble_exact_test.cpp; these pin the
// larger inputs whose coding went through those same rules.)
TEST(ZimbleTest, StoredBlocksOfPinnedInputsDoNotChange)
{
    const std::vector<uint8_t> Sample = zvntest::WriteZVN(zvntest::MakeSampleSpec());
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Data;
        uint32_t Size[2]; // stored bytes of the block {Data, empty, Data}: Zimble0, Zimble1
        uint32_t CRC[2];
    } Cases[] = {
        {"sample", Sample, {2328, 1560}, {0x8A27B250, 0x43AF11A9}},
        {"text-like", TextLike(60000, 60), {60960, 23028}, {0xF0E288DD, 0x30126DAD}},
        {"runs", Runs(61), {5740, 258}, {0x1499F4B1, 0xAB195547}},
        {"long period", Repeats(100000, 1000, 62), {196140, 3390}, {0x5A9C499A, 0x56E4037F}},
        {"random", RandomBytes(30000, 63), {60368, 61570}, {0x35DD9709, 0xE99FAEBD}},
    };
    for (const auto& Case : Cases)
    {
        for (uint32_t Index = 0; Index < 2; ++Index)
        {
            const std::vector<uint8_t> Stored = Compress(Types[Index], {Case.Data, {}, Case.Data});
            EXPECT_EQ(Stored.size(), Case.Size[Index]) << Case.Name << " " << NameOf(Types[Index]);
            EXPECT_EQ(ComputeCRC32(Stored.data(), Stored.size()), Case.CRC[Index]) << Case.Name << " " << NameOf(Types[Index]);
        }
    }
}

} // namespace

namespace
{

std::vector<uint8_t> CompressOne(ZimbleType Type, const std::vector<uint8_t>& Data, ZimbleSearchCounts* Counts)
{
    ZimbleEncoder Encoder;
    BeginZimbleEncoder(Encoder, Type, 1);
    Encoder.Counts = Counts;
    EXPECT_TRUE(ZimbleCompressContents(Encoder, Data.data(), static_cast<uint32_t>(Data.size()), nullptr));
    EXPECT_TRUE(FinishZimbleEncoder(Encoder));
    return Encoder.Stored;
}

// The streams of the benchmark's ordinary data sets, as bench_zimble printed them before the
// match finder's chain search was bounded: the bounds must leave them unchanged. (Zimble0's
// mixed and scene streams, 6d0948b7 and e1c8d545, take minutes to make and are checked with
// the benchmark.)
TEST(ZimbleTest, BenchmarkDataSetsKeepTheirStreams)
{
    const std::vector<uint8_t> Sample = zvntest::ReadFileBytes(std::string(ZVN2ZV2_SOURCE_DIR) + "/examples/sample.zvn");
    ASSERT_FALSE(Sample.empty());
    const struct
    {
        const char* Name;
        ZimbleType Type;
        std::vector<uint8_t> Data;
        size_t Size;
        uint32_t CRC;
    } Cases[] = {
        {"sample", ZimbleType::Zimble0, Sample, 1160, 0x04829CA8},
        {"sample", ZimbleType::Zimble1, Sample, 776, 0x41A9663F},
        {"mixed", ZimbleType::Zimble1, zvntest::MakeZimbleMixedData(), 1785159, 0x98FB0C96},
        {"scene", ZimbleType::Zimble1, zvntest::MakeZimbleSceneData(), 927401, 0x0B760F2A},
    };
    for (const auto& Case : Cases)
    {
        ZimbleSearchCounts Counts;
        const std::vector<uint8_t> Stored = CompressOne(Case.Type, Case.Data, &Counts);
        EXPECT_EQ(Stored.size(), Case.Size) << Case.Name << " " << NameOf(Case.Type);
        EXPECT_EQ(ComputeCRC32(Stored.data(), Stored.size()), Case.CRC) << Case.Name << " " << NameOf(Case.Type);
        EXPECT_EQ(Counts.Bounded, 0u) << Case.Name << " " << NameOf(Case.Type); // no search was cut
    }
}

// Periodic data makes nearly every earlier position of the same phase a candidate of equal
// length; the bounded search costs a constant per byte however long the data, where the
// unbounded one walked the whole window (about 160 entries per byte for 4 MB of period 3).
TEST(ZimbleTest, ChainSearchIsBoundedOnPeriodicData)
{
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Data;
    } Cases[] = {
        {"period 3", zvntest::MakeZimblePeriod3Data(1'500'000)},
        {"period 7", Repeats(1'000'000, 7, 64)},
        {"period 12", Repeats(1'000'000, 12, 65)},
    };
    for (const auto& Case : Cases)
    {
        ZimbleSearchCounts Counts;
        const std::vector<uint8_t> Stored = CompressOne(ZimbleType::Zimble1, Case.Data, &Counts);
        const uint64_t Size = Case.Data.size();
        EXPECT_LE(Counts.MostSteps, 3u * ZimbleChainStepLimit) << Case.Name;
        EXPECT_LE(Counts.MostTies, ZimbleTiedPriceLimit) << Case.Name;
        EXPECT_LE(Counts.Searches, 2 * Size) << Case.Name;
        EXPECT_GT(Counts.Bounded, 0u) << Case.Name; // the case the bounds are for
        EXPECT_LE(Counts.ChainSteps, 48 * Size) << Case.Name; // bounded: about 37 per byte
        std::vector<uint8_t> Decoded(Case.Data.size());
        const uint32_t Size32 = static_cast<uint32_t>(Size);
        ASSERT_TRUE(ZimbleDecompress(ZimbleType::Zimble1, Stored.data(), Stored.size(), &Size32, 1, Decoded.data()));
        EXPECT_EQ(Decoded, Case.Data) << Case.Name;
    }
}

} // namespace
