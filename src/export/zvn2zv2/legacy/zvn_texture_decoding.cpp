#include "export/zvn2zv2/legacy/zvn_texture_decoding.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_s3tc_decoder.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_texture.h"
#include "video_decoder/fjorn_container.h"

#include <cstring>

namespace zvn2zv2
{

using namespace zarvel;

namespace
{

// Bytes of a Width x Height image of BytesPerPixel bytes, in 64 bits (0 for no area).
uint64_t ImageBytes(const TextureImageInfo& Info, uint32_t BytesPerPixel)
{
    if (Info.Width <= 0 || Info.Height <= 0)
    {
        return 0;
    }
    return uint64_t(Info.Width) * uint64_t(Info.Height) * BytesPerPixel;
}

// Raw pixels: formats 0 and 1 (RGBA 8888) and 6 (RGB 888), copied as they are.
class RawTextureDecoder final : public TextureDecoder
{
  public:
    bool CanDecode(const TextureImageInfo& Info) const override
    {
        return Info.Format == 0 || Info.Format == 1 || Info.Format == 6;
    }
    void DescribeOutput(const TextureImageInfo& Info, TextureOutputDescription& Output) const override
    {
        const bool ThreeBytes = Info.Format == 6;
        const uint32_t BytesPerPixel = ThreeBytes ? 3u : 4u;
        const uint64_t Size = ImageBytes(Info, BytesPerPixel);
        Output.Width = Info.Width;
        Output.Height = Info.Height;
        Output.Stride = Info.Width > 0 ? Info.Width * static_cast<int32_t>(BytesPerPixel) : 0;
        Output.Size = Size <= UINT32_MAX ? static_cast<uint32_t>(Size) : 0;
        Output.Kind = 0;
        Output.Layout = ThreeBytes ? RGB888PixelLayout : RGBA8888PixelLayout;
    }
    void Decode(const TextureImageInfo& Info, const uint8_t* Payload, const TextureOutputDescription& Output,
                uint8_t* Destination) const override
    {
        const uint32_t Count = Info.PayloadSize < Output.Size ? Info.PayloadSize : Output.Size;
        if (Count > 0 && Payload != nullptr)
        {
            std::memcpy(Destination, Payload, Count);
        }
    }
};

const RawTextureDecoder RawDecoder;

const char* TextureName(const TextureImageInfo& Info)
{
    return Info.Name != nullptr ? Info.Name : "(unnamed)";
}

// Fjorn containers: formats 2 to 5 (3 and 5 with an alpha plane). The first frame is copied
// as surface 5 (blue, green, red, alpha in memory) at the top left with the output's stride:
// formats 2 and 3 describe it as RGBA 8888 and 4 and 5 as BGRA 8888, so red and blue end up
// exchanged between the two pairs.
class FjornTextureDecoder final : public TextureDecoder
{
  public:
    bool CanDecode(const TextureImageInfo& Info) const override { return Info.Format >= 2 && Info.Format <= 5; }
    void DescribeOutput(const TextureImageInfo& Info, TextureOutputDescription& Output) const override
    {
        const uint64_t Size = ImageBytes(Info, 4);
        Output.Width = Info.Width;
        Output.Height = Info.Height;
        Output.Stride = Info.Width > 0 ? Info.Width * 4 : 0;
        Output.Size = Size <= UINT32_MAX ? static_cast<uint32_t>(Size) : 0;
        Output.Kind = 0;
        Output.Layout = Info.Format >= 4 ? BGRA8888PixelLayout : RGBA8888PixelLayout;
    }
    void Decode(const TextureImageInfo& Info, const uint8_t* Payload, const TextureOutputDescription& Output,
                uint8_t* Destination) const override
    {
        if (Payload == nullptr || Output.Stride <= 0 || Output.Height <= 0 ||
            uint64_t(Output.Stride) * uint64_t(Output.Height) > Output.Size)
        {
            return;
        }
        // Both layouts have alpha bits and neither puts red below blue in the way the copy
        // asks, so the copy is always surface 5 with the alpha plane requested.
        FjornDecoder* Decoder = FjornOpen(Payload, Info.PayloadSize, FjornOpenTextureWithAlpha);
        if (Decoder == nullptr)
        {
            LogDamage(LegacyReaderLogOrigin, "%s(%d): Texture %s: its image cannot be opened (%s); it stays black",
                      ZARVEL_HERE, TextureName(Info), FjornGetLastError());
            return;
        }
        if (FjornDoFrame(Decoder) != 0)
        {
            // Nothing of a damaged frame is kept: the image stays zeroed.
            LogDamage(LegacyReaderLogOrigin, "%s(%d): Texture %s: its image is damaged (%s); it stays black",
                      ZARVEL_HERE, TextureName(Info), FjornGetLastError());
            FjornClose(Decoder);
            return;
        }
        const fjorn_frame_view Frame = FjornCurrentFrame(Decoder);
        if (Frame.Width != Info.Width || Frame.Height != Info.Height)
        {
            LogDamage(LegacyReaderLogOrigin,
                      "%s(%d): Texture %s: its image is %d x %d pixels in a %d x %d texture; it is cropped or padded "
                      "with black at the right and bottom",
                      ZARVEL_HERE, TextureName(Info), Frame.Width, Frame.Height, Info.Width, Info.Height);
        }
        // The copy is clipped to the destination's Width x Height.
        FjornCopyToBuffer(Decoder, Destination, Output.Stride, static_cast<uint32_t>(Output.Height), 0, 0,
                          5 | FjornCopyAll);
        FjornClose(Decoder);
    }
};

const FjornTextureDecoder FjornDecoderObject;

// S3TC blocks: formats 8 (DXT1), 9 (DXT2/3) and 10 (DXT4/5), decoded as BGRA 8888 (the
// decoders' output) and converted by the caller. Only the blocks wholly inside the payload are
// decoded, whatever Width and Height claim; the rest of the image stays as the caller zeroed
// it, as do the right and bottom edges of an image whose sides are not multiples of 4.
class S3TCTextureDecoder final : public TextureDecoder
{
  public:
    bool CanDecode(const TextureImageInfo& Info) const override { return Info.Format >= 8 && Info.Format <= 10; }
    void DescribeOutput(const TextureImageInfo& Info, TextureOutputDescription& Output) const override
    {
        const uint64_t Size = ImageBytes(Info, 4);
        Output.Width = Info.Width;
        Output.Height = Info.Height;
        Output.Stride = Info.Width > 0 ? Info.Width * 4 : 0;
        Output.Size = Size <= UINT32_MAX ? static_cast<uint32_t>(Size) : 0;
        Output.Kind = 0;
        Output.Layout = BGRA8888PixelLayout;
    }
    void Decode(const TextureImageInfo& Info, const uint8_t* Payload, const TextureOutputDescription& Output,
                uint8_t* Destination) const override
    {
        // The decoders write Width x Height x 4 bytes at most, rows Width x 4 bytes apart.
        if (Payload == nullptr || ImageBytes(Info, 4) == 0 || ImageBytes(Info, 4) > Output.Size)
        {
            return;
        }
        // Formats 8, 9 and 10 are S3TC formats 0 (DXT1), 2 (DXT2/3) and 3 (DXT4/5).
        const int32_t S3TCFormat = Info.Format == 8 ? 0 : static_cast<int32_t>(Info.Format) - 7;
        DecodeS3TCImage(S3TCFormat, Payload, Info.PayloadSize, Info.Width, Info.Height, Destination);
    }
};

const S3TCTextureDecoder S3TCDecoderObject;

// The decoders in the order they are asked.
const TextureDecoder* const Decoders[] = {&RawDecoder, &FjornDecoderObject, &S3TCDecoderObject};

const TextureDecoder* DecoderFor(const TextureImageInfo& Info)
{
    for (const TextureDecoder* Decoder : Decoders)
    {
        if (Decoder->CanDecode(Info))
        {
            return Decoder;
        }
    }
    return nullptr;
}

} // namespace

bool TextureFormatHasAlpha(uint32_t Format)
{
    return Format == 1 || Format == 3 || Format == 5 || Format == 9 || Format == 10;
}

bool CanDecodeTextureImage(uint32_t Format)
{
    return DecoderFor({Format, 0, 0, 0}) != nullptr;
}

bool DecodeTextureImage(const TextureImageInfo& Info, const uint8_t* Payload, uint8_t* Pixels)
{
    const uint64_t PixelBytes = ImageBytes(Info, 4);
    if (PixelBytes == 0 || PixelBytes > UINT32_MAX)
    {
        return false;
    }
    std::memset(Pixels, 0, static_cast<size_t>(PixelBytes));
    const TextureDecoder* Decoder = DecoderFor(Info);
    // Strides are 32-bit signed: a row of 4-byte pixels must fit one (the image stays zeroed).
    if (Decoder == nullptr || uint64_t(Info.Width) * 4u > uint64_t(INT32_MAX))
    {
        return false;
    }
    TextureOutputDescription Output = {};
    Decoder->DescribeOutput(Info, Output);
    if (std::memcmp(&Output.Layout, &RGBA8888PixelLayout, sizeof(pixel_layout)) == 0)
    {
        // Already the tool scene's layout: straight into the pixels.
        Decoder->Decode(Info, Payload, Output, Pixels);
        return true;
    }
    // Another layout: through a zeroed temporary buffer of the image's 32-bit size, then
    // converted.
    void* Temporary = AllocateCallback(ZARVEL_HERE, 4, static_cast<uint32_t>(PixelBytes));
    if (Temporary == nullptr)
    {
        return false;
    }
    std::memset(Temporary, 0, static_cast<size_t>(PixelBytes));
    if (Output.Size > PixelBytes)
    {
        Output.Size = static_cast<uint32_t>(PixelBytes);
    }
    Decoder->Decode(Info, Payload, Output, static_cast<uint8_t*>(Temporary));
    ConvertPixelFormat(Info.Width, Info.Height, Output.Layout, Output.Stride, Temporary, RGBA8888PixelLayout,
                       Info.Width * 4, Pixels);
    DeallocateCallback(ZARVEL_HERE, Temporary);
    return true;
}

} // namespace zvn2zv2
