/*
 * Checks the fixed-size records of the ZV2 format, the layout of its sections and the names of the
 * standard ones. Each record is encoded into a byte buffer, single words are read back at literal
 * offsets, and the buffer is then decoded. The literal offsets matter because a field order wrong
 * in the encoder and decoder alike would still survive the round trip. The layout cases work on
 * section headers alone, with no file written.
 */
#include "rt/zarvel_zv2_format.h"

#include "rt/zarvel_bytes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace zarvel;

TEST(ZV2Format, RecordsEncodeToTheirByteImagesAndBack)
{
    uint8_t Magic[ZV2MagicBlockSize];
    EncodeMagicBlock({440, 0}, Magic);
    const uint8_t Expected[16] = {0xB8, 0x67, 0xB0, 0xCA, 0xF8, 0x6D, 0xB1, 0x0F,
                                  0x84, 0x72, 0x8C, 0x7E, 0x5E, 0x19, 0x00, 0x1E};
    EXPECT_EQ(std::vector<uint8_t>(Magic, Magic + 16), std::vector<uint8_t>(Expected, Expected + 16));
    EXPECT_EQ(ReadUInt32LE(Magic + 16), 440u);
    EXPECT_EQ(ReadUInt32LE(Magic + 24), 0u);
    ZV2MagicBlock Block = {};
    EXPECT_TRUE(DecodeMagicBlock(Magic, &Block));
    EXPECT_EQ(Block.HeaderSize, 440u);
    // One flipped bit in the last of the 16 signature bytes must be enough for the decoder to
    // refuse the block.
    Magic[15] ^= 1;
    EXPECT_FALSE(DecodeMagicBlock(Magic, &Block));

    // Neighbouring fields hold different values, so a swapped pair shows up. Words are packed
    // without gaps: the two references take bytes 20 to 35, which puts TypeTag at 36 and
    // ExtraTags[3] at 40 + 3 * 4 = 52.
    const ZV2FileHeader Header = {6, 1000, 0xDEADBEEF, 56, 8, {6, 16}, {0, 4}, 0x80000011, {1, 2, 3, 4}};
    uint8_t HeaderBytes[ZV2FileHeaderSize];
    EncodeFileHeader(Header, HeaderBytes);
    EXPECT_EQ(ReadUInt32LE(HeaderBytes + 8), 0xDEADBEEFu);   // CRC
    EXPECT_EQ(ReadUInt32LE(HeaderBytes + 20), 6u);           // RootTypeReference.SectionIndex
    EXPECT_EQ(ReadUInt32LE(HeaderBytes + 32), 4u);           // RootObjectReference.Offset
    EXPECT_EQ(ReadUInt32LE(HeaderBytes + 36), 0x80000011u);  // TypeTag
    EXPECT_EQ(ReadUInt32LE(HeaderBytes + 52), 4u);           // ExtraTags[3]
    const ZV2FileHeader Back = DecodeFileHeader(HeaderBytes);
    EXPECT_EQ(Back.TotalSize, 1000u);
    EXPECT_EQ(Back.RootTypeReference.Offset, 16u);
    EXPECT_EQ(Back.ExtraTags[2], 3u);

    const ZV2SectionHeader Section = {2, 500, 40, 96, 4, 64, 80, 400, 3, 436, 4};
    uint8_t SectionBytes[ZV2SectionHeaderSize];
    EncodeSectionHeader(Section, SectionBytes);
    EXPECT_EQ(ReadUInt32LE(SectionBytes + 20), 64u); // First16BitOffset
    EXPECT_EQ(ReadUInt32LE(SectionBytes + 40), 4u);  // MarshallingFixupCount
    const ZV2SectionHeader SectionBack = DecodeSectionHeader(SectionBytes);
    EXPECT_EQ(SectionBack.First8BitOffset, 80u);
    EXPECT_EQ(SectionBack.PointerFixupOffset, 400u);

    // Sized for the larger of the two records, 16 bytes, so the 12-byte pointer fixup can use the
    // same buffer first.
    uint8_t FixupBytes[ZV2MarshallingFixupSize];
    EncodePointerFixup({12, {3, 44}}, FixupBytes);
    EXPECT_EQ(ReadUInt32LE(FixupBytes + 4), 3u);
    EXPECT_EQ(DecodePointerFixup(FixupBytes).To.Offset, 44u);
    EncodeMarshallingFixup({5, 20, {6, 32}}, FixupBytes);
    EXPECT_EQ(ReadUInt32LE(FixupBytes + 0), 5u);
    EXPECT_EQ(ReadUInt32LE(FixupBytes + 12), 32u);
    EXPECT_EQ(DecodeMarshallingFixup(FixupBytes).ObjectOffset, 20u);
}

TEST(ZV2Format, OnePassLayout)
{
    // Eight empty sections: 88 + 352 bytes, every array at the end of the headers.
    std::vector<ZV2SectionHeader> Empty(8, ZV2SectionHeader{});
    uint32_t Total = 0;
    ASSERT_TRUE(LayOutSections(Empty, &Total));
    EXPECT_EQ(Total, 440u);
    EXPECT_EQ(ZV2HeaderSize(8), 440u);
    for (const ZV2SectionHeader& Section : Empty)
    {
        // A section without fixups or data still gets real offsets, equal to the end of the
        // headers, not zero.
        EXPECT_EQ(Section.PointerFixupOffset, 440u);
        EXPECT_EQ(Section.DataOffset, 440u);
    }

    // Section 0: two pointer fixups, one marshalling fixup, 20 bytes; section 1: 8 bytes.
    std::vector<ZV2SectionHeader> Sections(2, ZV2SectionHeader{});
    Sections[0].PointerFixupCount = 2;
    Sections[0].MarshallingFixupCount = 1;
    Sections[0].DataSize = 20;
    Sections[1].DataSize = 8;
    ASSERT_TRUE(LayOutSections(Sections, &Total));
    // 88 + 2 * 44 bytes of headers end at 176; two 12-byte pointer fixups follow.
    EXPECT_EQ(Sections[0].PointerFixupOffset, 176u);
    EXPECT_EQ(Sections[0].MarshallingFixupOffset, 176u + 24);
    EXPECT_EQ(Sections[0].DataOffset, 176u + 24 + 16);
    // Section 0 ends at 216 + 20 = 236. Section 1 has no fixups, so its data starts there too.
    EXPECT_EQ(Sections[1].PointerFixupOffset, 236u);
    EXPECT_EQ(Sections[1].DataOffset, 236u);
    EXPECT_EQ(Total, 244u);

    std::vector<ZV2SectionHeader> Huge(2, ZV2SectionHeader{});
    // Section 0 alone still fits: 176 + 0xFFFFFF00 = 0xFFFFFFB0, 80 bytes short of 2^32. The 1200
    // bytes of fixups in section 1 pass that limit, so the layout must fail and not wrap round.
    Huge[0].DataSize = 0xFFFFFF00u;
    Huge[1].PointerFixupCount = 100;
    EXPECT_FALSE(LayOutSections(Huge, &Total));
}

TEST(ZV2Format, StandardSectionNames)
{
    EXPECT_STREQ(GetStandardSectionName(0), "0 - StandardMainSection");
    EXPECT_STREQ(GetStandardSectionName(5), "5 - StandardTextureSection");
    EXPECT_STREQ(GetStandardSectionName(7), "7 - StandardUnloadedSection");
    // Capturing starts after the valid lookups, so the two messages counted below belong to
    // indices 8 and -1.
    zvntest::LogCapture Log;
    EXPECT_STREQ(GetStandardSectionName(8), "(non-standard section)");
    EXPECT_STREQ(GetStandardSectionName(-1), "(non-standard section)");
    ASSERT_EQ(Log.Messages.size(), 2u);
    EXPECT_EQ(Log.Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Log.Messages[0].Origin, FileFormatLogOrigin);
    const std::string& Text = Log.Messages[0].Text;
    // Compares only what follows the first "): ", which keeps the test independent of the prefix
    // before it.
    EXPECT_EQ(Text.substr(Text.find("): ") + 3), "SectionIndex 8 is out of range [0, 8)");
}

} // namespace
