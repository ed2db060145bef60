#pragma once

// Encoders of S3TC blocks and images. Source pixels are RGBA 8888 (bytes R, G, B, A). Colours
// are compared in the quantised space of their top bits (R5, G6, B5), with sums of absolute
// channel differences as the error; endpoints come from a bounded, exhaustive search over a few
// candidates per channel, so the same pixels always give the same bytes.
//
// Blocks, 4 x 4 pixels, pixel p = 4 x row + column:
// - colour (DXT1 form, 8 bytes): colour 0 and colour 1 as little-endian RGB 565 words, then 32
//   bits of 2-bit indices, pixel p at bits 2p. Colour 0 > colour 1 is the four-colour mode,
//   otherwise the three-colour mode whose index 3 is transparent;
// - explicit alpha (8 bytes): 64 bits of 4-bit alpha, pixel p at bits 4p;
// - interpolated alpha (8 bytes): alpha 0, alpha 1, then 48 bits of 3-bit indices, pixel p at
//   bits 3p; alpha 0 > alpha 1 gives eight levels, otherwise six with 0 and 255 as levels 6, 7.
// Images are rows of Width / 4 blocks stored one after another, Height / 4 rows top to bottom;
// only whole blocks are encoded.

#include <cstdint>

namespace zarvel
{

// Each block encoder reads 16 pixels at Pixels, StrideInPixels pixels from one row of the block
// to the next, writes one 8-byte block and returns its error.

// Opaque colour block (alpha ignored), always in four-colour mode.
uint32_t EncodeS3TCColorBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block);
// Colour block with 1-bit alpha: a pixel is opaque when its alpha is at least 128. With a
// transparent pixel the block is in three-colour mode and the transparent pixels take index 3.
// Returns the alpha error (255 - A of each opaque pixel, A of each transparent one) plus the
// colour error.
uint32_t EncodeS3TCColorBlockWithAlpha(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block);
// Explicit alpha: the top nibble of each alpha byte; error the sum of |A - 17 x (A >> 4)|.
uint32_t EncodeS3TCExplicitAlphaBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block);
// Interpolated alpha. The error counts each distinct alpha value of the block once: the sum
// over them of the distance to the nearest level the chosen pair can represent.
uint32_t EncodeS3TCInterpolatedAlphaBlock(const uint8_t* Pixels, int32_t StrideInPixels, uint8_t* Block);

// One channel's endpoint pair Low <= High refined over the ValueCount values (each carried by
// Counts[i] pixels) in 0 .. Limit (31 or 63): the pair of four candidates whose two endpoints
// and two thirds fit the values best, the first of the six pairs on a tie. A pair less than 2
// apart is kept.
struct S3TCChannelPair
{
    int32_t Low;
    int32_t High;
};
S3TCChannelPair RefineChannelEndpoints(const uint8_t* Values, const uint8_t* Counts, int32_t ValueCount,
                                       int32_t Limit, S3TCChannelPair Pair);

// The bytes of the whole blocks of a Width x Height image in S3TCFormat (0 .. 3): 8 per block
// for formats 0 and 1, 16 for 2 and 3; 0 for any other format.
uint64_t S3TCBlockBytes(int32_t S3TCFormat, int32_t Width, int32_t Height);

// The image encoders: the whole blocks of a Width x Height image (SourceStride bytes per row)
// into Destination, which holds DestinationSize bytes; blocks that would not fit are not
// written. Format 0 is opaque DXT1, 1 DXT1 with 1-bit alpha, 2 DXT2/3 (explicit alpha, then an
// opaque colour block), 3 DXT4/5 (interpolated alpha, then an opaque colour block). Returns the
// summed error of the blocks, or false through Known for a format outside 0 .. 3 (nothing
// written).
uint64_t EncodeS3TCImage(int32_t S3TCFormat, uint8_t* Destination, uint64_t DestinationSize,
                         const uint8_t* SourcePixels, int32_t SourceStride, int32_t Width, int32_t Height,
                         bool* Known = nullptr);

// Encodes the image as DXT2/3 and, unless its explicit alpha error E3 is 0, also tries
// interpolated alpha for every block (error E5); keeps DXT4/5 when E5 <= E3, else DXT2/3. The
// choice holds for the whole image. Kept receives the S3TC format kept (2 or 3); returns the
// colour error plus the alpha error of the form kept.
uint64_t EncodeBestMatchS3TCImage(uint8_t* Destination, uint64_t DestinationSize, const uint8_t* SourcePixels,
                                  int32_t SourceStride, int32_t Width, int32_t Height, int32_t& Kept);

} // namespace zarvel
