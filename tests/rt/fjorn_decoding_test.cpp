// Decoders of the Fjorn0 and Fjorn1 still-image codecs: levels written by the test writer
// (tests/support/fjorn_test_writer.h) from chosen coded values decode to exactly those values;
// damaged levels are refused; the reconstruction (dequantisation, inverse wavelet, colour
// inverse) gives back the pixels.

#include "fjorn_test_writer.h"

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_entropy_coders.h"
#include "rt/zarvel_fjorn0_compression.h"
#include "rt/zarvel_fjorn1_compression.h"
#include "rt/zarvel_fjorn_decoding.h"
#include "rt/zarvel_fjorn_wavelet.h"
#include "rt/zarvel_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using fjorntest::FjornWriteTrace;
using fjorntest::WriteFjornLevel;

const fjorn_codec BothCodecs[] = {fjorn_codec::Fjorn0, fjorn_codec::Fjorn1};

std::string CodecName(fjorn_codec Codec)
{
    return Codec == fjorn_codec::Fjorn0 ? "Fjorn0" : "Fjorn1";
}

// A small deterministic generator, so that every run writes the same levels.
struct Random
{
    uint32_t State;
    uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    int32_t Between(int32_t Low, int32_t High) { return Low + int32_t(Next() % uint32_t(High - Low + 1)); }
};

// Every band non-flat with a mix of zeros, short and long zero runs, large and small values;
// the detail bands at several quantisers (the contexts scale with Q).
// Dense: few zeros and no zero runs, so that literal runs grow long.
fjorn_coded_plane RandomPlane(int32_t PlaneWidth, int32_t PlaneHeight, uint32_t Seed, bool Dense = false)
{
    Random Generator{Seed};
    fjorn_coded_plane Plane;
    const uint32_t Quantisers[4] = {1, 2, 5, 13};
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        const fjorn_band Place = GetFjornBand(Band, PlaneWidth, PlaneHeight);
        Plane.Quantiser[Band] = Band == 0 ? 1 : Quantisers[Band % 4];
        Vector<int16_t>& Values = Plane.Values[Band];
        Values.assign(size_t(Place.Width) * size_t(Place.Height), 0);
        for (size_t At = 0; At < Values.size(); ++At)
        {
            if (Band == 0)
            {
                Values[At] = int16_t(Generator.Between(-3000, 3000));
                continue;
            }
            const uint32_t Kind = Generator.Next() % 8;
            if (Kind < (Dense ? 1u : 3u))
            {
                Values[At] = 0;
            }
            else if (!Dense && Kind == 3 && At + 40 < Values.size())
            {
                // A zero run of a random length up to 40.
                const size_t Run = size_t(Generator.Between(1, 40));
                At += Run - 1;
            }
            else
            {
                Values[At] = int16_t(Generator.Between(-60, 60));
            }
        }
    }
    return Plane;
}

void ExpectSameCodedValues(const fjorn_coded_plane& Expected, const fjorn_coded_plane& Actual, const std::string& What)
{
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        EXPECT_EQ(Actual.Quantiser[Band], Expected.Quantiser[Band]) << What << " band " << Band;
        ASSERT_EQ(Actual.Values[Band].size(), Expected.Values[Band].size()) << What << " band " << Band;
        for (size_t At = 0; At < Expected.Values[Band].size(); ++At)
        {
            ASSERT_EQ(Actual.Values[Band][At], Expected.Values[Band][At]) << What << " band " << Band << " sample " << At;
        }
    }
}

bool Decodes(fjorn_codec Codec, const std::vector<uint8_t>& Level, int32_t PlaneCount, int32_t PlaneWidth,
             int32_t PlaneHeight, std::string* Why)
{
    std::vector<fjorn_coded_plane> Planes(size_t(std::max(PlaneCount, 1)));
    return DecodeFjornPlanes(Codec, Level.data(), Level.size(), PlaneCount, PlaneWidth, PlaneHeight, Planes.data(),
                             Why);
}

TEST(FjornDecoding, EveryCodedValueComesBack)
{
    struct Size
    {
        int32_t Width, Height;
    };
    // 16 x 16: LL and the level-4 bands hold one sample each (always flat), level 3 four.
    const Size Sizes[] = {{16, 16}, {48, 32}, {64, 64}};
    for (fjorn_codec Codec : BothCodecs)
    {
        for (const Size& S : Sizes)
        {
            const std::string What = CodecName(Codec) + " " + std::to_string(S.Width) + "x" + std::to_string(S.Height);
            const std::vector<fjorn_coded_plane> Planes = {RandomPlane(S.Width, S.Height, 7),
                                                           fjorntest::FlatFjornPlane(S.Width, S.Height, -1234),
                                                           RandomPlane(S.Width, S.Height, 99, true)};
            std::vector<FjornWriteTrace> Traces;
            const std::vector<uint8_t> Level = WriteFjornLevel(Codec, Planes, S.Width, S.Height, &Traces);
            std::vector<fjorn_coded_plane> Decoded(Planes.size());
            std::string Why;
            ASSERT_TRUE(DecodeFjornPlanes(Codec, Level.data(), Level.size(), int32_t(Planes.size()), S.Width, S.Height,
                                          Decoded.data(), &Why))
                << What << ": " << Why;
            for (size_t Plane = 0; Plane < Planes.size(); ++Plane)
            {
                ExpectSameCodedValues(Planes[Plane], Decoded[Plane], What + " plane " + std::to_string(Plane));
            }
            if (S.Width == 64)
            {
                // The dense band reaches the largest plain literal symbol (59) and the chunked ones
                // (60: 128 literals, 61: 256).
                const std::vector<uint32_t>& Runs = Traces[2].RunSymbols;
                for (uint32_t Symbol : {59u, 60u, 61u})
                {
                    EXPECT_TRUE(std::find(Runs.begin(), Runs.end(), Symbol) != Runs.end())
                        << What << " run symbol " << Symbol;
                }
            }
        }
    }
}

// HL1 of a 64 x 64 plane (32 x 32 samples): five literals, a zero run of 4, one literal, a
// zero run of 1000, thirteen literals. The run of 4 is zero symbol 2 (coded as 4 - 2); the run
// of 1000 is 512 + 2 (symbol 252), 251 + 2 (symbol 251, 251 being the largest plain symbol)
// and the last 233 (symbol 231), each after a literal run symbol 0.
TEST(FjornDecoding, ZeroRunsOfFourAndOfAThousand)
{
    fjorn_coded_plane Plane = fjorntest::FlatFjornPlane(64, 64, 300);
    Vector<int16_t>& Band = Plane.Values[10];
    ASSERT_EQ(Band.size(), 1024u);
    const int16_t Head[] = {-9, 3, 1, -1, 2, 7};
    std::copy(std::begin(Head), std::end(Head), Band.begin());
    Band[10] = -4;
    for (size_t At = 1011; At < 1024; ++At)
    {
        Band[At] = int16_t(At % 2 == 0 ? At - 1000 : 1000 - int32_t(At));
    }
    for (fjorn_codec Codec : BothCodecs)
    {
        std::vector<FjornWriteTrace> Traces;
        const std::vector<uint8_t> Level = WriteFjornLevel(Codec, {Plane}, 64, 64, &Traces);
        EXPECT_EQ(Traces[0].RunSymbols, (std::vector<uint32_t>{5, 1, 0, 0, 13})) << CodecName(Codec);
        EXPECT_EQ(Traces[0].ZeroSymbols, (std::vector<uint32_t>{2, 252, 251, 231, 0})) << CodecName(Codec);
        fjorn_coded_plane Decoded;
        std::string Why;
        ASSERT_TRUE(DecodeFjornPlanes(Codec, Level.data(), Level.size(), 1, 64, 64, &Decoded, &Why))
            << CodecName(Codec) << ": " << Why;
        ExpectSameCodedValues(Plane, Decoded, CodecName(Codec));
    }
}

// A constant plane codes every band flat: the LL flat bit and value (17 raw bits) and per
// detail band Q, the flat bit and the value (33 raw bits): 413 bits, 13 words of raw stream.
TEST(FjornDecoding, ConstantPlaneIsFlatEverywhere)
{
    for (fjorn_codec Codec : BothCodecs)
    {
        const fjorn_coded_plane Plane = fjorntest::FlatFjornPlane(32, 32, 4 * 77);
        const std::vector<uint8_t> Level = WriteFjornLevel(Codec, {Plane}, 32, 32);
        ASSERT_GE(Level.size(), 12u);
        EXPECT_EQ(ReadUInt32LE(Level.data()), 2u * 32 * 32 + 32);
        EXPECT_EQ(ReadUInt32LE(Level.data() + 8), 13u * 4) << CodecName(Codec);
        fjorn_coded_plane Decoded;
        std::string Why;
        ASSERT_TRUE(DecodeFjornPlanes(Codec, Level.data(), Level.size(), 1, 32, 32, &Decoded, &Why)) << Why;
        ExpectSameCodedValues(Plane, Decoded, CodecName(Codec));
    }
}

// Rewrites the record of the only plane of a level with new A and B streams.
std::vector<uint8_t> WithStreams(const std::vector<uint8_t>& Level, size_t ASize, size_t BSize, uint32_t ALength,
                                 uint32_t BLength)
{
    std::vector<uint8_t> Out(Level.begin(), Level.begin() + 4);
    Out.resize(12);
    WriteUInt32LE(Out.data() + 4, ALength);
    WriteUInt32LE(Out.data() + 8, BLength);
    const uint32_t StoredA = ReadUInt32LE(Level.data() + 4);
    Out.insert(Out.end(), Level.begin() + 12, Level.begin() + 12 + std::ptrdiff_t(ASize));
    Out.insert(Out.end(), Level.begin() + 12 + std::ptrdiff_t(StoredA),
               Level.begin() + 12 + std::ptrdiff_t(StoredA) + std::ptrdiff_t(BSize));
    return Out;
}

TEST(FjornDecoding, DamagedLevelsAreRefused)
{
    for (fjorn_codec Codec : BothCodecs)
    {
        const std::vector<uint8_t> Level = WriteFjornLevel(Codec, {RandomPlane(32, 32, 5)}, 32, 32);
        const uint32_t A = ReadUInt32LE(Level.data() + 4);
        const uint32_t B = ReadUInt32LE(Level.data() + 8);
        ASSERT_EQ(Level.size(), 12u + A + B);
        std::string Why;
        ASSERT_TRUE(Decodes(Codec, Level, 1, 32, 32, &Why)) << Why;

        struct Case
        {
            const char* Name;
            std::vector<uint8_t> Bytes;
        };
        std::vector<Case> Cases;
        for (size_t Cut : {size_t(0), size_t(3), size_t(4), size_t(11), size_t(12), Level.size() / 2,
                           Level.size() - 4, Level.size() - 1})
        {
            Cases.push_back({"cut", std::vector<uint8_t>(Level.begin(), Level.begin() + std::ptrdiff_t(Cut))});
        }
        std::vector<uint8_t> Trailing = Level;
        Trailing.insert(Trailing.end(), 4, 0);
        Cases.push_back({"trailing bytes", Trailing});
        std::vector<uint8_t> Header = Level;
        WriteUInt32LE(Header.data(), ReadUInt32LE(Header.data()) + 1);
        Cases.push_back({"header", Header});
        std::vector<uint8_t> Partial = Level;
        WriteUInt32LE(Partial.data() + 4, A + 2);
        Cases.push_back({"A length not whole words", Partial});
        std::vector<uint8_t> Long = Level;
        WriteUInt32LE(Long.data() + 8, B + 4);
        Cases.push_back({"B length past the end", Long});
        std::vector<uint8_t> Huge = Level;
        WriteUInt32LE(Huge.data() + 4, 0xFFFFFFFCu);
        Cases.push_back({"A length near 4 GiB", Huge});
        Cases.push_back({"A stream short a word", WithStreams(Level, A - 4, B, A - 4, B)});
        Cases.push_back({"B stream short a word", WithStreams(Level, A, B - 4, A, B - 4)});
        for (const Case& C : Cases)
        {
            Why.clear();
            EXPECT_FALSE(Decodes(Codec, C.Bytes, 1, 32, 32, &Why)) << CodecName(Codec) << " " << C.Name;
            EXPECT_FALSE(Why.empty()) << CodecName(Codec) << " " << C.Name;
        }
        // The right bytes read as planes of another size or count.
        EXPECT_FALSE(Decodes(Codec, Level, 1, 32, 48, &Why));
        EXPECT_FALSE(Decodes(Codec, Level, 2, 32, 32, &Why));
        EXPECT_FALSE(Decodes(Codec, Level, 1, 20, 32, &Why));
        EXPECT_FALSE(Decodes(Codec, Level, 0, 32, 32, &Why));
    }
}

// The row flags say which plane rows had an all-zero HL1 / HH1 half; a row flagged empty that
// holds non-zero coded samples there, or a count of empty rows that the flags do not match,
// is damage.
TEST(FjornDecoding, RowFlagsMustAgreeWithTheBands)
{
    fjorn_coded_plane Plane = fjorntest::FlatFjornPlane(32, 32, 100);
    Plane.Values[12][16 * 5 + 3] = -2; // HH1 row 5: plane row 11
    Plane.Values[10][16 * 7] = 1;      // HL1 row 7: plane row 14; 30 rows stay empty
    for (fjorn_codec Codec : BothCodecs)
    {
        std::string Why;
        EXPECT_TRUE(Decodes(Codec, WriteFjornLevel(Codec, {Plane}, 32, 32), 1, 32, 32, &Why)) << Why;
        fjorntest::FjornWriteOptions AllEmpty;
        AllEmpty.AllRowsEmpty = true;
        EXPECT_FALSE(Decodes(Codec, WriteFjornLevel(Codec, {Plane}, 32, 32, nullptr, AllEmpty), 1, 32, 32, &Why));
        EXPECT_NE(Why.find("row 11 is flagged empty"), std::string::npos) << Why;
        for (int32_t Offset : {-1, 1})
        {
            fjorntest::FjornWriteOptions Miscounted;
            Miscounted.EmptyCountOffset = Offset;
            EXPECT_FALSE(
                Decodes(Codec, WriteFjornLevel(Codec, {Plane}, 32, 32, nullptr, Miscounted), 1, 32, 32, &Why))
                << CodecName(Codec) << " offset " << Offset;
        }
    }
}

// One Fjorn0 plane of 16 x 16 written field by field: LL and the level-4 bands flat, then band
// 4 (2 x 2 samples) with the raw fields and the coded symbols a case gives.
struct HandWrittenBand
{
    uint32_t LowFlat = 1;
    uint32_t LowLargest = 0;
    uint32_t Q = 1;
    uint32_t Largest = 1;
    uint32_t RunSymbol = 0;
    uint32_t ZeroSymbol = 0;
};

std::vector<uint8_t> HandWrittenLevel(const HandWrittenBand& Band)
{
    std::vector<uint8_t> A;
    std::vector<uint8_t> B;
    ArithmeticBitEncoder Coder;
    InitArithmeticBitEncoder(Coder, &A);
    RawBitWriter Raw;
    InitRawBitWriter(Raw, &B);
    WriteRawBits(Raw, Band.LowFlat, 1);
    if (Band.LowFlat == 0)
    {
        WriteRawBits(Raw, Band.LowLargest, 16);
    }
    WriteRawBits(Raw, 5, 16);
    for (int Flat = 1; Flat <= 3; ++Flat)
    {
        WriteRawBits(Raw, 1, 16);
        WriteRawBits(Raw, 1, 1);
        WriteRawBits(Raw, 0, 16);
    }
    WriteRawBits(Raw, Band.Q, 16);
    WriteRawBits(Raw, 0, 1);
    WriteRawBits(Raw, Band.Largest, 16);
    EncodeUniform(Coder, 1, 2); // the first sample, 1
    WriteRawBits(Raw, 0, 1);
    AdaptiveEscapeModel Runs;
    AdaptiveEscapeModel Zeros;
    InitModel(Runs, 64);
    InitModel(Zeros, 256);
    if (EncodeAdaptiveSymbol(Runs, Coder, Band.RunSymbol) == EscapeMarker)
    {
        WriteRawBits(Raw, Band.RunSymbol, 6);
    }
    if (EncodeAdaptiveSymbol(Zeros, Coder, Band.ZeroSymbol) == EscapeMarker)
    {
        WriteRawBits(Raw, Band.ZeroSymbol, 8);
    }
    FlushArithmetic(Coder);
    PadRawBits(Raw);
    std::vector<uint8_t> Level(12);
    WriteUInt32LE(Level.data(), 2 * 16 * 16 + 16);
    WriteUInt32LE(Level.data() + 4, uint32_t(A.size()));
    WriteUInt32LE(Level.data() + 8, uint32_t(B.size()));
    Level.insert(Level.end(), A.begin(), A.end());
    Level.insert(Level.end(), B.begin(), B.end());
    return Level;
}

TEST(FjornDecoding, OutOfRangeFieldsAndRunsAreRefused)
{
    struct Case
    {
        const char* Name;
        HandWrittenBand Band;
        const char* Reason; // a part of the reason given
    };
    const Case Cases[] = {
        {"quantiser 0", {1, 0, 0, 1, 1, 0}, "quantiser is 0"},
        {"magnitude above 32768", {1, 0, 1, 32769, 1, 0}, "out of range"},
        {"LL residual bound 65535", {0, 65535, 1, 1, 1, 0}, "out of range"},
        {"literals past the band", {1, 0, 1, 1, 59, 0}, "passes the end"},
        {"zeros past the band", {1, 0, 1, 1, 0, 2}, "passes the end"},
        {"a segment of nothing", {1, 0, 1, 1, 0, 0}, "codes no sample"},
    };
    for (const Case& C : Cases)
    {
        const std::vector<uint8_t> Level = HandWrittenLevel(C.Band);
        std::string Why;
        EXPECT_FALSE(Decodes(fjorn_codec::Fjorn0, Level, 1, 16, 16, &Why)) << C.Name;
        EXPECT_NE(Why.find(C.Reason), std::string::npos) << C.Name << ": " << Why;
    }
}

TEST(FjornDecoding, PlainPixelLevels)
{
    for (const uint32_t Flags : {0u, uint32_t(FjornHasAlpha)})
    {
        const uint32_t Channels = Flags != 0 ? 4 : 3;
        std::vector<uint8_t> Stored(16 * 16 * Channels);
        for (size_t At = 0; At < Stored.size(); ++At)
        {
            Stored[At] = uint8_t(At * 7 + 3);
        }
        std::vector<uint8_t> Pixels;
        std::string Why;
        ASSERT_TRUE(DecodeFjornImage(Stored.data(), Stored.size(), 16, 16, Flags, &Pixels, &Why)) << Why;
        ASSERT_EQ(Pixels.size(), 16u * 16 * 4);
        for (size_t Pixel = 0; Pixel < 256; ++Pixel)
        {
            for (uint32_t Channel = 0; Channel < 4; ++Channel)
            {
                const uint8_t Expected = Channel < Channels ? Stored[Pixel * Channels + Channel] : 255;
                ASSERT_EQ(Pixels[Pixel * 4 + Channel], Expected) << Pixel << " " << Channel;
            }
        }
        EXPECT_FALSE(DecodeFjornImage(Stored.data(), Stored.size() - 1, 16, 16, Flags, &Pixels, &Why));
        // 257 pixels are compressed, so plain bytes do not decode.
        std::vector<uint8_t> Larger(257 * Channels, 0);
        EXPECT_FALSE(DecodeFjornImage(Larger.data(), Larger.size(), 257, 1, Flags, &Pixels, &Why));
    }
    std::vector<uint8_t> Pixels;
    std::string Why;
    EXPECT_FALSE(DecodeFjornImage(nullptr, 0, 0, 4, 0, &Pixels, &Why));
}

// The encoder's colour planes of one pixel: luma (R + 2G + B) >> 2, R - G, B - G and A, or
// 4R, 4G, 4B and 4A unconverted.
TEST(FjornDecoding, ColourPlanesBackToPixels)
{
    struct Case
    {
        uint32_t Flags;
        float Planes[4];
        uint8_t Pixel[4];
    };
    const auto Luma = [](int R, int G, int B) { return float((R + 2 * G + B) >> 2); };
    const Case Cases[] = {
        {0, {0, 0, 0, 0}, {0, 0, 0, 255}},
        {0, {255, 0, 0, 0}, {255, 255, 255, 255}},
        {0, {Luma(255, 0, 0), 255, 0, 0}, {255, 0, 0, 255}},
        {0, {Luma(0, 255, 0), -255, -255, 0}, {0, 255, 0, 255}},
        {0, {Luma(0, 0, 255), 0, 255, 0}, {0, 0, 255, 255}},
        {0, {Luma(17, 200, 3), 17 - 200, 3 - 200, 0}, {17, 200, 3, 255}},
        {0, {Luma(1, 2, 4), -1, 2, 0}, {1, 2, 4, 255}},
        // Off by less than a half from the coded integers.
        {0, {Luma(90, 91, 92) + 0.4f, -1 - 0.3f, 1 + 0.2f, 0}, {90, 91, 92, 255}},
        {FjornHasAlpha, {Luma(9, 8, 7), 1, -1, 128}, {9, 8, 7, 128}},
        // Out of range: clamped.
        {FjornHasAlpha, {300, 0, 0, -5}, {255, 255, 255, 0}},
        {0, {-20, 0, 0, 0}, {0, 0, 0, 255}},
        {FjornRGBSpace, {4 * 10, 4 * 20 + 1, 4 * 30 + 2, 0}, {10, 20, 31, 255}},
        {FjornRGBSpace | FjornHasAlpha, {-8, 1100, 4 * 255, 4 * 64 - 1}, {0, 255, 255, 64}},
    };
    for (const Case& C : Cases)
    {
        std::vector<float> Planes(4 * 16 * 16, 0.0f);
        const float* Pointers[4];
        for (int Plane = 0; Plane < 4; ++Plane)
        {
            Planes[size_t(Plane) * 256] = C.Planes[Plane];
            Pointers[Plane] = Planes.data() + size_t(Plane) * 256;
        }
        uint8_t Pixel[4] = {1, 1, 1, 1};
        FjornPlanesToPixels(Pointers, 16, 16, 1, 1, C.Flags, Pixel);
        for (int Channel = 0; Channel < 4; ++Channel)
        {
            EXPECT_EQ(int(Pixel[Channel]), int(C.Pixel[Channel]))
                << "flags " << C.Flags << " planes " << C.Planes[0] << " " << C.Planes[1] << " " << C.Planes[2]
                << " channel " << Channel;
        }
    }
}

TEST(FjornDecoding, PixelsAreCroppedFromThePaddedPlanes)
{
    // Planes 32 x 16, unconverted; the level is 17 x 3, so row 2 starts at plane sample 64.
    std::vector<float> Planes(3 * 32 * 16, 0.0f);
    const float* Pointers[3] = {Planes.data(), Planes.data() + 512, Planes.data() + 1024};
    Planes[2 * 32 + 16] = 4 * 50;
    Planes[512 + 2 * 32 + 16] = 4 * 60;
    Planes[1024 + 2 * 32 + 16] = 4 * 70;
    Planes[2 * 32 + 17] = 4 * 99; // padding: not in the level
    std::vector<uint8_t> Pixels(17 * 3 * 4, 1);
    FjornPlanesToPixels(Pointers, 32, 16, 17, 3, FjornRGBSpace, Pixels.data());
    const uint8_t* Last = Pixels.data() + (2 * 17 + 16) * 4;
    EXPECT_EQ(Last[0], 50);
    EXPECT_EQ(Last[1], 60);
    EXPECT_EQ(Last[2], 70);
    EXPECT_EQ(Last[3], 255);
    EXPECT_EQ(Pixels[(1 * 17 + 0) * 4], 0); // row 1 starts at plane sample 32
}

// A constant image: every detail band 0 and LL flat. On a 32 x 32 plane levels 1 and 2 use
// the 9/7 pair in both directions (each multiplying a constant by 2 in 2D) and levels 3 and 4
// the two-tap pair (which keeps the average), so LL holds 4 x the plane value.
TEST(FjornDecoding, ConstantImageDecodesToItsColour)
{
    struct Case
    {
        uint32_t Flags;
        int16_t Planes[4];
        uint8_t Pixel[4];
    };
    // (200, 100, 50): luma (200 + 200 + 50) >> 2 = 112, R - G = 100, B - G = -50.
    const Case Cases[] = {
        {0, {4 * 112, 4 * 100, 4 * -50, 0}, {200, 100, 50, 255}},
        {FjornHasAlpha, {4 * 112, 4 * 100, 4 * -50, 4 * 128}, {200, 100, 50, 128}},
        {FjornRGBSpace, {4 * 800, 4 * 400, 4 * 200, 0}, {200, 100, 50, 255}},
    };
    for (fjorn_codec Codec : BothCodecs)
    {
        for (const Case& C : Cases)
        {
            const uint32_t Flags = C.Flags | (Codec == fjorn_codec::Fjorn1 ? uint32_t(FjornUseFjorn1) : 0u);
            const int PlaneCount = (C.Flags & FjornHasAlpha) != 0 ? 4 : 3;
            std::vector<fjorn_coded_plane> Planes;
            for (int Plane = 0; Plane < PlaneCount; ++Plane)
            {
                Planes.push_back(fjorntest::FlatFjornPlane(32, 32, C.Planes[Plane]));
            }
            const std::vector<uint8_t> Level = WriteFjornLevel(Codec, Planes, 32, 32);
            std::vector<uint8_t> Pixels;
            std::string Why;
            ASSERT_TRUE(DecodeFjornImage(Level.data(), Level.size(), 20, 20, Flags, &Pixels, &Why)) << Why;
            ASSERT_EQ(Pixels.size(), 20u * 20 * 4);
            for (size_t Pixel = 0; Pixel < 400; ++Pixel)
            {
                for (int Channel = 0; Channel < 4; ++Channel)
                {
                    ASSERT_EQ(int(Pixels[Pixel * 4 + size_t(Channel)]), int(C.Pixel[Channel]))
                        << CodecName(Codec) << " flags " << C.Flags << " pixel " << Pixel << " channel " << Channel;
                }
            }
            // The codec bit chooses the decoder: the other one refuses the level.
            EXPECT_FALSE(DecodeFjornImage(Level.data(), Level.size(), 20, 20, Flags ^ FjornUseFjorn1, &Pixels, &Why));
        }
    }
}

// A coded value q != 0 at quantiser Q stood for a magnitude in |q| Q .. |q| Q + Q - 1 and is
// put back at the middle of that interval; 0 stays 0 and LL is exact.
TEST(FjornDecoding, DequantisationTakesTheIntervalMiddle)
{
    fjorn_coded_plane Plane = fjorntest::FlatFjornPlane(16, 16, 0);
    Plane.Values[0][0] = -7;
    Plane.Quantiser[10] = 4;
    Plane.Values[10][0] = 3;  // 12 .. 15
    Plane.Values[10][1] = -2; // -8 .. -11
    Plane.Values[10][2] = 0;
    Plane.Quantiser[12] = 1;
    Plane.Values[12][9] = -5;
    std::vector<float> Samples(256, 99.0f);
    DequantiseFjornPlane(Plane, 16, 16, Samples.data());
    EXPECT_EQ(Samples[0], -7.0f);
    EXPECT_EQ(Samples[8], 13.5f);  // HL1 starts at column 8 of row 0
    EXPECT_EQ(Samples[9], -9.5f);
    EXPECT_EQ(Samples[10], 0.0f);
    EXPECT_EQ(Samples[3 * 16 + 9], -5.0f); // HH1 sample 9 is its row 1: plane row 3, column 9
    EXPECT_EQ(Samples[255], 0.0f);
}

} // namespace

namespace
{

using namespace zarvel;

std::vector<int16_t> SmoothPlane(int32_t Width, int32_t Height)
{
    std::vector<int16_t> Plane(size_t(Width) * size_t(Height));
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = 0; X < Width; ++X)
        {
            Plane[size_t(Y) * size_t(Width) + size_t(X)] =
                int16_t(std::lround(500.0 + 300.0 * std::sin(X / 7.0) * std::cos(Y / 5.0) + 2.0 * X - Y));
        }
    }
    return Plane;
}

std::vector<int16_t> NoisePlane(int32_t Width, int32_t Height, uint32_t Seed)
{
    uint32_t State = Seed;
    std::vector<int16_t> Plane(size_t(Width) * size_t(Height));
    for (int16_t& Sample : Plane)
    {
        State = State * 1664525u + 1013904223u;
        Sample = int16_t(int32_t((State >> 8) % 1021));
    }
    return Plane;
}

// Peak signal to noise ratio for samples of 0 .. 1020 (4 x a byte, the unconverted planes).
double PSNR(const std::vector<int16_t>& Original, const std::vector<float>& Reconstructed)
{
    double Sum = 0.0;
    for (size_t At = 0; At < Original.size(); ++At)
    {
        const double Error = double(Original[At]) - double(Reconstructed[At]);
        Sum += Error * Error;
    }
    const double Mean = Sum / double(Original.size());
    return Mean == 0.0 ? 1000.0 : 10.0 * std::log10(1020.0 * 1020.0 / Mean);
}

// The forward transform rounds every output to an integer, so the inverse can only come
// close; 50 dB over samples of 0 .. 1020 is an error of about 3 sample units RMS at most.
TEST(FjornInverseWavelet, InvertsTheForwardTransform)
{
    struct Case
    {
        const char* Name;
        int32_t Width, Height;
        bool Noise;
    };
    // 16 x 16 uses the two-tap pair from level 2 on; 32 x 176 is tall and narrow (two-tap
    // columns at levels 3 and 4, 9/7 rows down to level 4).
    const Case Cases[] = {{"smooth 16x16", 16, 16, false}, {"noise 16x16", 16, 16, true},
                          {"smooth 64x48", 64, 48, false}, {"noise 64x48", 64, 48, true},
                          {"smooth 32x176", 32, 176, false}, {"noise 128x128", 128, 128, true}};
    for (const Case& C : Cases)
    {
        const std::vector<int16_t> Original = C.Noise ? NoisePlane(C.Width, C.Height, 17) : SmoothPlane(C.Width, C.Height);
        std::vector<int16_t> Transformed = Original;
        FjornWaveletTransform(Transformed.data(), C.Width, C.Height);
        std::vector<float> Plane(Transformed.begin(), Transformed.end());
        FjornInverseWaveletTransform(Plane.data(), C.Width, C.Height);
        EXPECT_GT(PSNR(Original, Plane), 50.0) << C.Name;
    }
}

// A wrong filter or band order leaves the error near the signal's own size; check that the
// reconstruction is also pointwise close, not only on average.
TEST(FjornInverseWavelet, EverySampleIsClose)
{
    const std::vector<int16_t> Original = SmoothPlane(64, 64);
    std::vector<int16_t> Transformed = Original;
    FjornWaveletTransform(Transformed.data(), 64, 64);
    std::vector<float> Plane(Transformed.begin(), Transformed.end());
    FjornInverseWaveletTransform(Plane.data(), 64, 64);
    for (size_t At = 0; At < Original.size(); ++At)
    {
        ASSERT_NEAR(Plane[At], float(Original[At]), 4.0f) << At;
    }
}

// The real encoders and these decoders agree on every coded value, at a budget that keeps all
// quantisers at 1 and at one that makes the allocation quantise.
TEST(FjornDecoding, EncoderOutputDecodesToItsCodedValues)
{
    const int32_t Width = 64;
    const int32_t Height = 48;
    for (fjorn_codec Codec : BothCodecs)
    {
        for (uint32_t Budget : {1u << 20, 10u})
        {
            std::vector<std::vector<int16_t>> Samples = {SmoothPlane(Width, Height), NoisePlane(Width, Height, 3),
                                                         NoisePlane(Width, Height, 4)};
            int16_t* Planes[3] = {Samples[0].data(), Samples[1].data(), Samples[2].data()};
            const float Weight[3] = {6.0f, 1.0f, 1.0f};
            std::vector<uint8_t> Level;
            std::vector<fjorn_coded_plane> Coded(3);
            const uint32_t Bytes = Codec == fjorn_codec::Fjorn0
                                       ? CompressFjorn0(Level, Budget, Planes, Weight, 3, Width, Height, Coded.data())
                                       : CompressFjorn1(Level, Budget, Planes, Weight, 3, Width, Height, Coded.data());
            ASSERT_EQ(Bytes, Level.size());
            std::vector<fjorn_coded_plane> Decoded(3);
            std::string Why;
            ASSERT_TRUE(DecodeFjornPlanes(Codec, Level.data(), Level.size(), 3, Width, Height, Decoded.data(), &Why))
                << CodecName(Codec) << " budget " << Budget << ": " << Why;
            bool Quantised = false;
            for (size_t Plane = 0; Plane < 3; ++Plane)
            {
                ExpectSameCodedValues(Coded[Plane], Decoded[Plane],
                                      CodecName(Codec) + " budget " + std::to_string(Budget) + " plane " +
                                          std::to_string(Plane));
                for (uint32_t Q : Decoded[Plane].Quantiser)
                {
                    Quantised = Quantised || Q > 1;
                }
            }
            EXPECT_EQ(Quantised, Budget < 1000) << CodecName(Codec) << " budget " << Budget;
        }
    }
}

} // namespace
