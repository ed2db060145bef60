#include "rt/zarvel_s3tc_decoder.h"

#include "rt/zarvel_bytes.h"

#include <array>

namespace zarvel
{

namespace
{

// Expansion of 5- and 6-bit colour channels to 8 bits: v x 255 / 31 and v x 255 / 63,
// truncating (so 5-bit 4 gives 32, not the 33 that bit replication would give). Built at
// compile time: nothing is initialised at run time and nothing is shared mutably.
constexpr std::array<uint8_t, 32> Expand5 = [] {
    std::array<uint8_t, 32> Table{};
    for (uint32_t Value = 0; Value < 32; ++Value)
    {
        Table[Value] = static_cast<uint8_t>(Value * 255 / 31);
    }
    return Table;
}();

constexpr std::array<uint8_t, 64> Expand6 = [] {
    std::array<uint8_t, 64> Table{};
    for (uint32_t Value = 0; Value < 64; ++Value)
    {
        Table[Value] = static_cast<uint8_t>(Value * 255 / 63);
    }
    return Table;
}();

struct rgb
{
    uint32_t R;
    uint32_t G;
    uint32_t B;
};

rgb ExpandRGB565(uint16_t Colour)
{
    return {Expand5[(Colour >> 11) & 31], Expand6[(Colour >> 5) & 63], Expand5[Colour & 31]};
}

// The 32-bit pixel A << 24 | R << 16 | G << 8 | B.
uint32_t PackPixel(rgb Colour, uint32_t Alpha)
{
    return (Alpha << 24) | (Colour.R << 16) | (Colour.G << 8) | Colour.B;
}

// The four pixels a DXT1-form colour block's 2-bit indices select, alpha 255 except for the
// transparent black of the three-colour form (index 3, the pixel value 0). The four-colour
// rule applies when colour 0 > colour 1 or when FourColourOnly is set; interpolants are
// taken per channel on the expanded 8-bit values, truncating.
std::array<uint32_t, 4> ColourPalette(const uint8_t* Block, bool FourColourOnly)
{
    const uint16_t Colour0 = ReadUInt16LE(Block);
    const uint16_t Colour1 = ReadUInt16LE(Block + 2);
    const rgb C0 = ExpandRGB565(Colour0);
    const rgb C1 = ExpandRGB565(Colour1);
    std::array<uint32_t, 4> Palette{};
    Palette[0] = PackPixel(C0, 255);
    Palette[1] = PackPixel(C1, 255);
    if (FourColourOnly || Colour0 > Colour1)
    {
        Palette[2] = PackPixel({(2 * C0.R + C1.R) / 3, (2 * C0.G + C1.G) / 3, (2 * C0.B + C1.B) / 3}, 255);
        Palette[3] = PackPixel({(C0.R + 2 * C1.R) / 3, (C0.G + 2 * C1.G) / 3, (C0.B + 2 * C1.B) / 3}, 255);
    }
    else
    {
        Palette[2] = PackPixel({(C0.R + C1.R) / 2, (C0.G + C1.G) / 2, (C0.B + C1.B) / 2}, 255);
        Palette[3] = 0;
    }
    return Palette;
}

// Decodes one 8-byte DXT1-form colour block into 16 pixels, p = 4 x row + column.
void DecodeColourBlock(const uint8_t* Block, bool FourColourOnly, std::array<uint32_t, 16>& Pixels)
{
    const std::array<uint32_t, 4> Palette = ColourPalette(Block, FourColourOnly);
    const uint32_t Indices = ReadUInt32LE(Block + 4);
    for (uint32_t Pixel = 0; Pixel < 16; ++Pixel)
    {
        Pixels[Pixel] = Palette[(Indices >> (2 * Pixel)) & 3];
    }
}

// Replaces the alpha byte of each pixel.
void SetAlpha(std::array<uint32_t, 16>& Pixels, const std::array<uint32_t, 16>& Alpha)
{
    for (uint32_t Pixel = 0; Pixel < 16; ++Pixel)
    {
        Pixels[Pixel] = (Pixels[Pixel] & 0x00FFFFFFu) | (Alpha[Pixel] << 24);
    }
}

// 64 bits of 4-bit alpha, pixel p at bits 4p; a nibble n stands for 17 x n.
void DecodeExplicitAlpha(const uint8_t* Block, std::array<uint32_t, 16>& Alpha)
{
    for (uint32_t Pixel = 0; Pixel < 16; ++Pixel)
    {
        const uint32_t Nibble = (Block[Pixel / 2] >> (4 * (Pixel % 2))) & 15;
        Alpha[Pixel] = 17 * Nibble;
    }
}

// Alpha 0, alpha 1, then 48 bits of 3-bit indices, pixel p at bits 3p. With alpha 0 > alpha 1
// the eight levels are a0, a1 and (6a0 + a1) / 7 ... (a0 + 6a1) / 7; otherwise a0, a1,
// (4a0 + a1) / 5 ... (a0 + 4a1) / 5, then 0 and 255. Divisions truncate.
void DecodeInterpolatedAlpha(const uint8_t* Block, std::array<uint32_t, 16>& Alpha)
{
    const uint32_t A0 = Block[0];
    const uint32_t A1 = Block[1];
    std::array<uint32_t, 8> Levels{};
    Levels[0] = A0;
    Levels[1] = A1;
    if (A0 > A1)
    {
        for (uint32_t Level = 2; Level < 8; ++Level)
        {
            Levels[Level] = ((8 - Level) * A0 + (Level - 1) * A1) / 7;
        }
    }
    else
    {
        for (uint32_t Level = 2; Level < 6; ++Level)
        {
            Levels[Level] = ((6 - Level) * A0 + (Level - 1) * A1) / 5;
        }
        Levels[6] = 0;
        Levels[7] = 255;
    }
    uint64_t Indices = 0;
    for (uint32_t Byte = 0; Byte < 6; ++Byte)
    {
        Indices |= uint64_t(Block[2 + Byte]) << (8 * Byte);
    }
    for (uint32_t Pixel = 0; Pixel < 16; ++Pixel)
    {
        Alpha[Pixel] = Levels[(Indices >> (3 * Pixel)) & 7];
    }
}

} // namespace

void DecodeS3TCImage(int32_t S3TCFormat, const uint8_t* Blocks, uint64_t Size, int32_t Width, int32_t Height,
                     uint8_t* Destination)
{
    if (S3TCFormat < 0 || S3TCFormat > 3 || Blocks == nullptr || Destination == nullptr || Width < 4 || Height < 4)
    {
        return;
    }
    const uint64_t BlockSize = S3TCFormat < 2 ? 8 : 16;
    const uint64_t BlocksPerRow = uint64_t(Width) / 4;
    const uint64_t BlockRows = uint64_t(Height) / 4;
    // Only blocks wholly inside Size: a short payload decodes its leading whole blocks.
    const uint64_t AvailableBlocks = Size / BlockSize;
    const uint64_t RowBytes = uint64_t(Width) * 4;
    std::array<uint32_t, 16> Pixels{};
    std::array<uint32_t, 16> Alpha{};
    for (uint64_t BlockRow = 0; BlockRow < BlockRows; ++BlockRow)
    {
        for (uint64_t Column = 0; Column < BlocksPerRow; ++Column)
        {
            const uint64_t Index = BlockRow * BlocksPerRow + Column;
            if (Index >= AvailableBlocks)
            {
                return;
            }
            const uint8_t* Block = Blocks + Index * BlockSize;
            if (S3TCFormat < 2)
            {
                // DXT1 with and without 1-bit alpha decode alike: colour 0 <= colour 1 selects
                // the three-colour form with transparent black.
                DecodeColourBlock(Block, false, Pixels);
            }
            else
            {
                // Reading: the colour halves of DXT2/3 and DXT4/5 always use the four-colour
                // rule, whatever the order of colour 0 and colour 1, as those formats define.
                DecodeColourBlock(Block + 8, true, Pixels);
                if (S3TCFormat == 2)
                {
                    DecodeExplicitAlpha(Block, Alpha);
                }
                else
                {
                    DecodeInterpolatedAlpha(Block, Alpha);
                }
                SetAlpha(Pixels, Alpha);
            }
            for (uint32_t Pixel = 0; Pixel < 16; ++Pixel)
            {
                const uint64_t X = Column * 4 + Pixel % 4;
                const uint64_t Y = BlockRow * 4 + Pixel / 4;
                WriteUInt32LE(Destination + Y * RowBytes + X * 4, Pixels[Pixel]);
            }
        }
    }
}

} // namespace zarvel
