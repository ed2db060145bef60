// Opening containers, decoding their frames and the frame layout (alpha section, luma size
// prefix, chroma planes), on containers assembled byte by byte in the tests.

#include "video_decoder/fjorn_container.h"

#include "rt/zarvel_bytes.h"
#include "video_decoder/fjorn_test_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using fjorn_test::bit_packer;
using fjorn_test::IdentitySelections;
using namespace fjorn_test;

// Keeps a container's bytes and the decoder opened on them together, so a test that leaves early
// through a failed ASSERT still closes the decoder. Decoder is null when the open fails, so tests
// check it before use.
struct opened
{
    // Must stay declared before Decoder: members are initialised in declaration order, and Decoder
    // is opened on the address and size of this vector. Destruction helps too, as the destructor
    // body closes the decoder before the bytes are freed.
    std::vector<uint8_t> Bytes;
    FjornDecoder* Decoder = nullptr;
    explicit opened(std::vector<uint8_t> Container, uint32_t Flags = FjornOpenTexture)
        : Bytes(std::move(Container)), Decoder(FjornOpen(Bytes.data(), Bytes.size(), Flags))
    {
    }
    ~opened() { FjornClose(Decoder); }
};

// One damaged container and the exact error text its open must leave behind.
struct open_failure
{
    // Becomes the suffix of the test's name, so it has to be unique in the list and made of
    // letters, digits or underscores.
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Message;
};

// Builds the damaged containers from one valid container with a single frame and no change but the
// one under test, so the message can be traced to that field. With no tracks the header takes
// bytes 0 to 43, the index entry of the frame is at 44, the end entry at 48, and the frame's data
// starts at 52.
std::vector<open_failure> OpenFailures()
{
    container_spec Good;
    Good.Frames = {VideoPart(true, 1, 2, 3)};
    const std::vector<uint8_t> Valid = MakeContainer(Good);
    std::vector<open_failure> Cases;
    // One byte less than the 44-byte header.
    Cases.push_back({"Short", std::vector<uint8_t>(Valid.begin(), Valid.begin() + 43), "Error reading Fjorn header."});
    auto Signature = Valid;
    Signature[3] = 'j';
    Cases.push_back({"Signature", Signature, "Not a Fjorn file."});
    auto NoFrames = Valid;
    WriteUInt32LE(NoFrames.data() + 8, 0);
    Cases.push_back({"NoFrames", NoFrames, "The file doesn't contain any compressed frames yet."});
    auto ZeroWidth = Valid;
    WriteUInt32LE(ZeroWidth.data() + 20, 0);
    Cases.push_back({"ZeroWidth", ZeroWidth, "The frame size is out of range."});
    auto TallHeight = Valid;
    // One more than 16384, the largest height accepted.
    WriteUInt32LE(TallHeight.data() + 24, 16385);
    Cases.push_back({"TallHeight", TallHeight, "The frame size is out of range."});
    auto ManyTracks = Valid;
    // The value also catches 32-bit arithmetic: 12 x 0x40000000 is 3 x 2^32, which would wrap to 0
    // and make the index seem to fit.
    WriteUInt32LE(ManyTracks.data() + 40, 0x40000000); // 12 x tracks far past the size
    Cases.push_back({"ManyTracks", ManyTracks, "The frame index lies past the end of the file."});
    auto ManyFrames = Valid;
    // The index has one entry more than there are frames, and 0xFFFFFFFF + 1 wraps to 0 in 32
    // bits, so a wrapped sum would hide the oversized index.
    WriteUInt32LE(ManyFrames.data() + 8, 0xFFFFFFFF);
    Cases.push_back({"ManyFrames", ManyFrames, "The frame index lies past the end of the file."});
    auto PastEnd = Valid;
    WriteUInt32LE(PastEnd.data() + 48, static_cast<uint32_t>(Valid.size()) + 4); // end entry
    Cases.push_back({"EndPastSize", PastEnd, "The frame index is damaged."});
    auto IntoIndex = Valid;
    // 45 is offset 44 with the low bit set. That bit marks a key frame and is not part of the
    // offset, which here points at the index itself instead of at 52 or later.
    WriteUInt32LE(IntoIndex.data() + 44, 45); // frame 1 inside the index (key bit set)
    Cases.push_back({"FrameInsideIndex", IntoIndex, "The frame index is damaged."});
    container_spec Two = Good;
    Two.Frames.push_back(VideoPart(true, 4, 5, 6));
    auto Unsorted = MakeContainer(Two);
    // Entries 0 and 1 exchanged: frame 2 is listed before frame 1.
    const uint32_t Second = ReadUInt32LE(Unsorted.data() + 48);
    // The entry at 48 was saved in Second first, since this write destroys it. Afterwards the
    // entry at 44 holds the larger offset, so the offsets no longer rise.
    WriteUInt32LE(Unsorted.data() + 48, ReadUInt32LE(Unsorted.data() + 44));
    WriteUInt32LE(Unsorted.data() + 44, Second);
    Cases.push_back({"Unsorted", Unsorted, "The frame index is damaged."});
    return Cases;
}

class FjornOpenFailures : public ::testing::TestWithParam<open_failure>
{
};

TEST_P(FjornOpenFailures, FailWithTheirMessage)
{
    const open_failure& Case = GetParam();
    EXPECT_EQ(FjornOpen(Case.Bytes.data(), Case.Bytes.size(), FjornOpenTexture), nullptr);
    EXPECT_STREQ(FjornGetLastError(), Case.Message);
}

INSTANTIATE_TEST_SUITE_P(Headers, FjornOpenFailures, ::testing::ValuesIn(OpenFailures()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FjornContainer, OpensOnlyContainersInMemory)
{
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 1, 2, 3)};
    const auto Bytes = MakeContainer(Spec);
    // The bytes are the same ones that open successfully below; clearing this single flag bit is
    // what makes the open fail. Doing it first also leaves an error text behind, without which the
    // later check for an empty text would prove nothing.
    EXPECT_EQ(FjornOpen(Bytes.data(), Bytes.size(), FjornOpenTexture & ~0x04000000u), nullptr);
    EXPECT_STREQ(FjornGetLastError(), "Error opening file.");
    opened Open(Bytes);
    ASSERT_NE(Open.Decoder, nullptr);
    EXPECT_STREQ(FjornGetLastError(), ""); // cleared by a successful open
}

// A frame size as the header gives it, followed by the plane sizes expected from it.
struct geometry_case
{
    uint32_t Width;
    uint32_t Height;
    int32_t LumaWidth;
    int32_t LumaHeight;
    int32_t ChromaWidth;
    int32_t ChromaHeight;
};

class FjornGeometry : public ::testing::TestWithParam<geometry_case>
{
};

// Reads the view without decoding a frame, which shows that the plane layout is settled by the
// open alone.
TEST_P(FjornGeometry, PlanesAreRoundedFromTheChromaSize)
{
    const geometry_case Case = GetParam();
    container_spec Spec;
    Spec.Width = Case.Width;
    Spec.Height = Case.Height;
    // Eight zero bytes are enough here because the frame is never decoded; the index just needs a
    // frame to point at.
    Spec.Frames = {std::vector<uint8_t>(8, 0)};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_EQ(View.LumaWidth, Case.LumaWidth);
    EXPECT_EQ(View.LumaHeight, Case.LumaHeight);
    EXPECT_EQ(View.ChromaWidth, Case.ChromaWidth);
    EXPECT_EQ(View.ChromaHeight, Case.ChromaHeight);
    // The size from the header is reported unrounded beside the plane sizes.
    EXPECT_EQ(View.Width, int32_t(Case.Width));
    EXPECT_EQ(View.Height, int32_t(Case.Height));
    // The planes lie back to back in the order luma, first chroma, second chroma, without gaps.
    // For 17 x 17 the first chroma plane starts 32 x 32 = 1024 bytes after the luma and the second
    // 16 x 16 = 256 bytes after that.
    EXPECT_EQ(View.SecondChroma - View.FirstChroma, Case.ChromaWidth * Case.ChromaHeight);
    EXPECT_EQ(View.FirstChroma - View.Luma, Case.LumaWidth * Case.LumaHeight);
}

// CW = ((W + 1) / 2 + 7) rounded down to 8, LW = 2 CW.
INSTANTIATE_TEST_SUITE_P(Sizes, FjornGeometry,
                         ::testing::Values(geometry_case{1, 1, 16, 16, 8, 8}, geometry_case{16, 16, 16, 16, 8, 8},
                                           geometry_case{17, 17, 32, 32, 16, 16},
                                           geometry_case{20, 3, 32, 16, 16, 8}));

TEST(FjornContainer, DecodesAllThreePlanesOfVersionI)
{
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 40, 50, 60)};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_EQ(View.Luma[0], 40);
    // The last pixel of the 8 x 8 block, at row 7 and column 7 with a luma stride of 16.
    EXPECT_EQ(View.Luma[7 * 16 + 7], 40);
    EXPECT_EQ(View.Luma[8], 0); // outside the coded area
    EXPECT_EQ(View.FirstChroma[0], 50);
    // Index 63 is the last pixel of an 8 x 8 chroma plane.
    EXPECT_EQ(View.SecondChroma[63], 60);
    EXPECT_EQ(View.Alpha, nullptr);
}

TEST(FjornContainer, OlderVersionsChainThePlanesWithoutASizeAndTransformColours)
{
    // Version 'h': no luma size; colour bytes are sign-magnitude around 128:
    // 0x85 gives 128 - 5 = 123, 0x05 gives 128 + 5 = 133.
    container_spec Spec;
    Spec.Version = 'h';
    // The first argument leaves out the luma size. The third colour, 0x00, has magnitude 0 and so
    // decodes to 128 itself.
    Spec.Frames = {VideoPart(false, 0x85, 0x05, 0x00)};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_EQ(View.Luma[0], 123);
    EXPECT_EQ(View.FirstChroma[0], 133);
    EXPECT_EQ(View.SecondChroma[0], 128);
}

TEST(FjornContainer, ChromaStartsWhereTheLumaSizeSaysNotWhereTheLumaEnds)
{
    // The luma size claims two padding words more than the plane takes.
    std::vector<uint8_t> Video;
    const std::vector<uint8_t> Luma = FillPlane(1, 70);
    // The size counts its own 4 bytes as well as the plane and the 8 bytes of padding. A decoder
    // that went on from the end of the luma would take the 0xFF bytes for the first chroma plane.
    Put32(Video, static_cast<uint32_t>(Luma.size()) + 4 + 8);
    Append(Video, Luma);
    Append(Video, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Append(Video, FillPlane(1, 80));
    // The second chroma plane has no size in front of it; it is found from where the first one
    // ends.
    Append(Video, FillPlane(1, 90));
    container_spec Spec;
    Spec.Frames = {Video};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_EQ(View.Luma[0], 70);
    EXPECT_EQ(View.FirstChroma[0], 80);
    EXPECT_EQ(View.SecondChroma[0], 90);
}

TEST(FjornContainer, AlphaSectionIsDecodedOrSkippedBySize)
{
    // The alpha section: a size that counts itself, the plane, and a padding word.
    std::vector<uint8_t> Video;
    const std::vector<uint8_t> Alpha = FillPlane(1, 200);
    // 4 of the 8 extra bytes are the size field itself and 4 are the padding word.
    Put32(Video, static_cast<uint32_t>(Alpha.size()) + 8);
    Append(Video, Alpha);
    Append(Video, {0xFF, 0xFF, 0xFF, 0xFF});
    Append(Video, VideoPart(true, 10, 20, 30));
    container_spec Spec;
    // Marks the container as having an alpha section in its frames. Whether that section is
    // decoded depends on the flags given to the open, which is why the same container is opened in
    // two ways.
    Spec.VideoFlags = 0x00100000;
    Spec.Frames = {Video};
    {
        opened Open(MakeContainer(Spec), FjornOpenTextureWithAlpha);
        ASSERT_NE(Open.Decoder, nullptr);
        ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
        const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
        ASSERT_NE(View.Alpha, nullptr);
        EXPECT_EQ(View.Alpha[0], 200);
        // A luma of 10 shows that the video part was found through the section's size, past the
        // padding word.
        EXPECT_EQ(View.Luma[0], 10);
        EXPECT_EQ(View.SecondChroma[0], 30);
    }
    {
        opened Open(MakeContainer(Spec), FjornOpenTexture);
        ASSERT_NE(Open.Decoder, nullptr);
        ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
        const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
        EXPECT_EQ(View.Alpha, nullptr);
        // Without the skip, the alpha section's size and plane would be read as the luma's, and
        // this pixel would not be 10.
        EXPECT_EQ(View.Luma[0], 10);
        EXPECT_EQ(View.FirstChroma[0], 20);
    }
}

// Asking for alpha is not enough: the container's own flags decide whether a frame starts with an
// alpha section. Here it starts with the luma size, which must not be taken for the size of an
// alpha section.
TEST(FjornContainer, AlphaRequestedWithoutAnAlphaPlaneOpensWithoutAlpha)
{
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 10, 20, 30)};
    opened Open(MakeContainer(Spec), FjornOpenTextureWithAlpha);
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    EXPECT_EQ(FjornCurrentFrame(Open.Decoder).Alpha, nullptr);
    EXPECT_EQ(FjornCurrentFrame(Open.Decoder).Luma[0], 10);
}

TEST(FjornContainer, GrayscaleFramesLeaveTheChromaPlanesUntouched)
{
    container_spec Spec;
    Spec.VideoFlags = 0x00020000;
    std::vector<uint8_t> Video;
    const std::vector<uint8_t> Luma = FillPlane(1, 99);
    // The luma size is present, and counts itself, even though no chroma follows it. The frame
    // ends with the luma, so an attempt to decode chroma would run out of data.
    Put32(Video, static_cast<uint32_t>(Luma.size()) + 4);
    Append(Video, Luma);
    Spec.Frames = {Video};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_EQ(View.Luma[0], 99);
    // The planes hold zeros before the first decode, so a zero here means nothing was written.
    EXPECT_EQ(View.FirstChroma[0], 0);
    EXPECT_EQ(View.SecondChroma[0], 0);
}

TEST(FjornContainer, AudioPacketsAreSkippedAndMustFitTheirFrame)
{
    container_spec Spec;
    Spec.Tracks = 2;
    std::vector<uint8_t> Frame;
    // Each track has one packet in the frame: a 32-bit size that, unlike the luma size, does not
    // count itself, then that many bytes. The second packet is empty but still takes its 4 size
    // bytes, so the video part starts at byte 4 + 3 + 4 = 11, which is not a multiple of 4.
    Put32(Frame, 3);
    Append(Frame, {1, 2, 3});
    Put32(Frame, 0);
    Append(Frame, VideoPart(true, 11, 22, 33));
    Spec.Frames = {Frame};
    {
        opened Open(MakeContainer(Spec));
        ASSERT_NE(Open.Decoder, nullptr);
        ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
        EXPECT_EQ(FjornCurrentFrame(Open.Decoder).Luma[0], 11);
    }
    // Overwrites the first packet's size with the largest positive signed 32-bit value, where
    // adding even the 4 bytes of the size field would overflow a signed sum.
    WriteUInt32LE(Spec.Frames[0].data(), 0x7FFFFFFF);
    opened Open(MakeContainer(Spec));
    // The open still succeeds, because packet sizes are checked when the frame is decoded.
    ASSERT_NE(Open.Decoder, nullptr);
    EXPECT_NE(FjornDoFrame(Open.Decoder), 0u);
    EXPECT_STREQ(FjornGetLastError(), "An audio packet runs past the end of its frame.");
}

TEST(FjornContainer, KeyFramesShareOneBufferOtherwiseTheReferenceIsTheOtherBuffer)
{
    // Frame 2 is all Skip blocks: with a pair of buffers it copies frame 1 from the other one.
    bit_packer Skip;
    IdentitySelections(Skip);
    Skip.Put(1, 10).Put(1, 1).Put(0, 4).Put(0, 9);
    for (int I = 0; I < 7; ++I)
    {
        Skip.Put(0, 10);
    }
    std::vector<uint8_t> SkipFrame;
    const auto SkipPlane = Skip.Words();
    // One set of words serves for all three planes, since each consists of Skip blocks; the size
    // in front covers the luma copy and its own 4 bytes.
    Put32(SkipFrame, static_cast<uint32_t>(SkipPlane.size()) + 4);
    Append(SkipFrame, SkipPlane);
    Append(SkipFrame, SkipPlane);
    Append(SkipFrame, SkipPlane);
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 5, 6, 7), SkipFrame};
    // One frame that is not a key frame is enough to give the decoder a pair of buffers.
    Spec.KeyFrames = {true, false};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u);
    // Kept as an address to tell the two buffers apart, not for its pixels.
    const uint8_t* First = FjornCurrentFrame(Open.Decoder).Luma;
    FjornNextFrame(Open.Decoder);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u) << FjornGetLastError();
    const fjorn_frame_view View = FjornCurrentFrame(Open.Decoder);
    EXPECT_NE(View.Luma, First);
    // The second frame carries no colours of its own, so 5 and 7 can only have come from the first
    // frame's buffer.
    EXPECT_EQ(View.Luma[0], 5);
    EXPECT_EQ(View.SecondChroma[0], 7);
    // Wrapping after the last frame and decoding frame 1 again flips back.
    FjornNextFrame(Open.Decoder);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u);
    EXPECT_EQ(FjornCurrentFrame(Open.Decoder).Luma, First);

    container_spec Keys = Spec;
    // The frame data is unchanged; marking both frames as key frames is what selects the single
    // buffer, so the address taken before the decode must still hold after it.
    Keys.KeyFrames = {true, true};
    opened Shared(MakeContainer(Keys));
    ASSERT_NE(Shared.Decoder, nullptr);
    const uint8_t* Before = FjornCurrentFrame(Shared.Decoder).Luma;
    ASSERT_EQ(FjornDoFrame(Shared.Decoder), 0u);
    EXPECT_EQ(FjornCurrentFrame(Shared.Decoder).Luma, Before);
}

TEST(FjornContainer, TruncatedPlanesAreReportedNotReadPast)
{
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 1, 2, 3)};
    const auto Full = MakeContainer(Spec);
    // Cut the container inside the frame (the index's end entry adjusted so it opens). The
    // last chroma plane uses 195 bits of its 7 words, so any cut of 4 bytes or more cuts data.
    for (size_t Cut = 4; Cut < Spec.Frames[0].size(); Cut += 3)
    {
        auto Bytes = Full;
        Bytes.resize(Full.size() - Cut);
        // Without this the end entry would lie past the shortened container, and the open would
        // fail before the frame was reached.
        WriteUInt32LE(Bytes.data() + 48, static_cast<uint32_t>(Bytes.size()));
        // A heap copy of exactly the cut size, so a read past it fails under the sanitizers.
        std::vector<uint8_t> Exact(Bytes);
        opened Open(Exact);
        ASSERT_NE(Open.Decoder, nullptr) << Cut;
        EXPECT_NE(FjornDoFrame(Open.Decoder), 0u) << Cut;
        // The exact text is left open, as the cut falls in a different part of the frame from one
        // round to the next.
        EXPECT_STRNE(FjornGetLastError(), "") << Cut;
    }
}

TEST(FjornContainer, DoFrameDecodesAFrameOnce)
{
    // A pair of buffers: decoding the same frame again would flip to the other one.
    container_spec Spec;
    Spec.Frames = {VideoPart(true, 1, 2, 3), VideoPart(true, 4, 5, 6)};
    // The second frame is never decoded; it is there to make the decoder use two buffers, so that
    // a repeated decode would show as a changed address.
    Spec.KeyFrames = {true, false};
    opened Open(MakeContainer(Spec));
    ASSERT_NE(Open.Decoder, nullptr);
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u);
    const uint8_t* Luma = FjornCurrentFrame(Open.Decoder).Luma;
    // A repeated call without FjornNextFrame reports success and leaves the current buffer in
    // place.
    ASSERT_EQ(FjornDoFrame(Open.Decoder), 0u);
    EXPECT_EQ(FjornCurrentFrame(Open.Decoder).Luma, Luma);
    // A null decoder is answered with an error result.
    EXPECT_NE(FjornDoFrame(nullptr), 0u);
}

} // namespace
