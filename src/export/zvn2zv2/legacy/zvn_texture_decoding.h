#pragma once

// Decoding of a legacy texture image into the tool scene's pixels: 4 bytes per pixel in the
// order red, green, blue, alpha (the RGBA 8888 layout), rows of Width x 4 bytes, top first.
//
// Image formats: 0 and 1 raw RGBA 8888 (1 with alpha); 2 to 5 a compressed still-image
// container (3 and 5 with alpha; 4 and 5 decode to BGRA 8888); 6 raw RGB 888; 7 no image;
// 8 to 10 S3TC blocks (9 and 10 with alpha; they decode to BGRA 8888); above 10 no image. Each
// family has a decoder object.

#include "rt/zarvel_record_types.h"

#include <cstdint>

namespace zvn2zv2
{

// What a decoder is told about an image (from its 12-byte header and its payload).
struct TextureImageInfo
{
    uint32_t Format;
    int32_t Width;
    int32_t Height;
    uint32_t PayloadSize;
    const char* Name = nullptr; // the texture's name, for messages about a damaged image
};

// Where a decoder writes: Stride bytes per row, Size bytes in all, in Layout. Kind 0 is
// plain pixels.
struct TextureOutputDescription
{
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    uint32_t Size;
    int32_t Kind;
    zarvel::pixel_layout Layout;
};

class TextureDecoder
{
  public:
    virtual bool CanDecode(const TextureImageInfo& Info) const = 0;
    virtual void DescribeOutput(const TextureImageInfo& Info, TextureOutputDescription& Output) const = 0;
    virtual void DescribeOutputForRequest(const TextureImageInfo& Info, TextureOutputDescription& Output) const
    {
        DescribeOutput(Info, Output);
    }
    // Writes at most Output.Size bytes into Destination from the PayloadSize bytes of Payload.
    virtual void Decode(const TextureImageInfo& Info, const uint8_t* Payload, const TextureOutputDescription& Output,
                        uint8_t* Destination) const = 0;
    virtual ~TextureDecoder() = default;
};

// True for formats 1, 3, 5, 9 and 10.
bool TextureFormatHasAlpha(uint32_t Format);

// False for the formats that carry no image (7 and above 10): such a texture keeps no pixels.
bool CanDecodeTextureImage(uint32_t Format);

// Decodes Info's image into Pixels (Width x Height x 4 bytes, which the caller supplies);
// every byte of Pixels is zeroed first, so whatever no decoder writes is 0. A payload shorter
// than the image fills what it holds; a longer one is cut to the image. False, with Pixels
// zeroed, when the temporary buffer a conversion needs cannot be had or the format cannot be
// decoded. A compressed image that cannot be decoded leaves Pixels zeroed, with a warning
// (damaged input) naming the texture; one whose own size differs from Info's is cropped or
// padded at the right and bottom, with a warning.
bool DecodeTextureImage(const TextureImageInfo& Info, const uint8_t* Payload, uint8_t* Pixels);

} // namespace zvn2zv2
