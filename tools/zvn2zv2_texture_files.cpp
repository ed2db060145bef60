/*
 * Extracts the textures of a ZV2 file as PNG files. ExtractTextures walks the textures, and
 * EncodeTextureLevelPng picks a decoder by encoding, gets packed RGB or RGBA pixels from it and
 * compresses them in memory. Success with an empty Png means there is nothing to write, while
 * false comes with a reason. The memory limit is checked before a level's pixels are allocated. A
 * texture's files are written only after all its wanted levels have been encoded.
 */
#include "zvn2zv2_texture_files.h"
#include "zvn2zv2_exclusive_file.h"

#include "rt/zarvel_fjorn_decoding.h"
#include "rt/zarvel_s3tc_decoder.h"
#include "rt/zarvel_texture.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <new>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace
{

// The ranges are spelled out so that the locale plays no part. Slashes, spaces, control characters
// and bytes of 0x80 or more are all refused.
bool IsKept(char Character)
{
    return (Character >= 'A' && Character <= 'Z') || (Character >= 'a' && Character <= 'z') ||
           (Character >= '0' && Character <= '9') || Character == '.' || Character == '_' || Character == '-';
}

// The output callback for stb_image_write. Context is the vector passed to stbi_write_png_to_func,
// and appending makes the result the same however many pieces the data arrives in.
void AppendBytes(void* Context, void* Data, int Size)
{
    std::vector<uint8_t>& Out = *static_cast<std::vector<uint8_t>*>(Context);
    const uint8_t* From = static_cast<const uint8_t*>(Data);
    Out.insert(Out.end(), From, From + Size);
}

const char* EncodingName(int32_t Encoding)
{
    switch (Encoding)
    {
    case 0:
        return "user-defined";
    case 2:
        return "S3TC";
    case 3:
        return "Fjorn";
    default:
        return "unknown";
    }
}

} // namespace

std::string SanitisedTextureName(const std::string& Name)
{
    // Bounds the length of the file name built from this. The work is done on bytes, so a two-byte
    // UTF-8 character turns into two underscores.
    std::string Out = Name.substr(0, 64);
    for (char& Character : Out)
    {
        if (!IsKept(Character))
        {
            Character = '_';
        }
    }
    // Keeps the result from being a hidden file's name, "." or "..". An empty name stays empty.
    if (!Out.empty() && Out[0] == '.')
    {
        Out[0] = '_';
    }
    return Out;
}

std::string TextureFileName(size_t Index, const std::string& Name, size_t Image, size_t Level)
{
    char Number[32];
    // The index keeps two textures with the same name apart. It is padded to at least three
    // digits: 7 gives "007-" and 1234 gives "1234-".
    std::snprintf(Number, sizeof(Number), "%03zu-", Index);
    std::string Out = Number + SanitisedTextureName(Name);
    // Image 0 and level 0 add nothing, so texture 3 named "wood" gives "003-wood.png", and level 2
    // of its image 1 gives "003-wood-image1-level2.png".
    if (Image != 0)
    {
        Out += "-image" + std::to_string(Image);
    }
    if (Level != 0)
    {
        Out += "-level" + std::to_string(Level);
    }
    return Out + ".png";
}

bool DecodeRawLevel(const zarvel::pixel_layout& Layout, int32_t Stride, const uint8_t* Bytes, uint64_t Size, int32_t Width,
                    int32_t Height, bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why)
{
    const int32_t BytesPerPixel = Layout.BytesPerPixel;
    // Must come before the arithmetic below, which divides by BytesPerPixel.
    if (BytesPerPixel < 1 || BytesPerPixel > 4)
    {
        *Why = "its layout has " + std::to_string(BytesPerPixel) + " bytes per pixel, not 1 to 4";
        return false;
    }
    for (int Component = 0; Component < 4; ++Component)
    {
        const int32_t Shift = Layout.ShiftForComponent[Component];
        const int32_t Bits = Layout.BitsForComponent[Component];
        // The sum is made in 64 bits so that a huge shift cannot overflow. With 2 bytes per pixel,
        // shift 11 and 5 bits end at 16 and pass, while shift 12 and 5 bits do not. A component of
        // 0 bits is absent, so its position is not checked against the pixel.
        if (Bits < 0 || Shift < 0 || (Bits > 0 && int64_t(Shift) + Bits > 8 * int64_t(BytesPerPixel)))
        {
            *Why = "component " + std::to_string(Component) + " of its layout lies outside the pixel";
            return false;
        }
    }
    // A stride may exceed the row, for padding, but not fall short of it: 10 pixels of 3 bytes
    // need at least 30. This also guarantees that each row starts after the pixels of the one
    // before.
    if (Width <= 0 || Height <= 0 || int64_t(Stride) < int64_t(Width) * BytesPerPixel)
    {
        *Why = "its stride " + std::to_string(Stride) + " is shorter than a row";
        return false;
    }
    const uint32_t Channels = Alpha ? 4 : 3;
    const zarvel::pixel_layout& Target = Alpha ? zarvel::RGBA8888PixelLayout : zarvel::RGB888PixelLayout;
    const uint64_t RowBytes = uint64_t(Width) * uint64_t(BytesPerPixel);
    const int32_t TargetStride = Width * int32_t(Channels);
    // Zeroed up front because the loop may stop early; rows it does not reach keep this value.
    // With null Bytes the whole image stays 0 and the result is still true.
    Pixels->assign(uint64_t(Width) * uint64_t(Height) * Channels, 0);
    std::vector<uint8_t> PartialRow;
    for (int32_t Y = 0; Y < Height && Bytes != nullptr; ++Y)
    {
        const uint64_t At = uint64_t(Y) * uint64_t(Stride);
        uint8_t* To = Pixels->data() + uint64_t(Y) * uint64_t(TargetStride);
        // Only the row's pixels must be present, not its full stride, so a last row stored without
        // padding is converted directly.
        if (At + RowBytes <= Size)
        {
            zarvel::ConvertPixelFormat(Width, 1, Layout, Stride, Bytes + At, Target, TargetStride, To);
            continue;
        }
        // A short payload fills what it holds: the whole pixels of its last row, the rest 0.
        const uint64_t Held = At < Size ? (Size - At) / uint64_t(BytesPerPixel) : 0;
        // With 8 bytes left and 3 bytes per pixel, Held is 2: two pixels are converted and the 2
        // odd bytes are dropped. The copy holds exactly those pixels, so its size can serve as the
        // stride.
        if (Held > 0)
        {
            PartialRow.assign(Bytes + At, Bytes + At + Held * uint64_t(BytesPerPixel));
            zarvel::ConvertPixelFormat(int32_t(Held), 1, Layout, int32_t(PartialRow.size()), PartialRow.data(), Target,
                                       TargetStride, To);
        }
        // The next row starts at least RowBytes further on, which is already past Size, so no
        // later row can hold anything.
        break;
    }
    return true;
}

bool DecodeFjornLevel(uint32_t FjornFlags, const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height,
                      bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why)
{
    std::vector<uint8_t> Decoded;
    // The decoder is given Why directly, so its own reason reaches the caller unchanged.
    if (!zarvel::DecodeFjornImage(Bytes, Size, Width, Height, FjornFlags, &Decoded, Why))
    {
        return false;
    }
    // The decoded image has four bytes per pixel, which is already the layout wanted with alpha,
    // so it is handed over without a copy.
    if (Alpha)
    {
        *Pixels = std::move(Decoded);
        return true;
    }
    const uint64_t Count = uint64_t(Width) * uint64_t(Height);
    // Without alpha the fourth byte of each pixel is dropped: pixel 5 is read at offset 20 and
    // written at offset 15.
    Pixels->resize(Count * 3);
    for (uint64_t Pixel = 0; Pixel < Count; ++Pixel)
    {
        std::copy_n(Decoded.data() + Pixel * 4, 3, Pixels->data() + Pixel * 3);
    }
    return true;
}

bool DecodeS3TCLevel(int32_t S3TCFormat, const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height,
                     bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why)
{
    if (S3TCFormat < 0 || S3TCFormat > 3)
    {
        *Why = "its S3TC format " + std::to_string(S3TCFormat) + " is not 0 to 3";
        return false;
    }
    // INT_MAX / 4 is the largest width whose row of four-byte pixels can be counted in an int, as
    // the stride Width * 4 below requires.
    if (Width <= 0 || Height <= 0 || Width > INT_MAX / 4)
    {
        *Why = "its size is " + std::to_string(Width) + " x " + std::to_string(Height);
        return false;
    }
    // Only whole blocks inside the level and inside its bytes are decoded; the pixels of the
    // rest (the right and bottom edges of sides that are not multiples of 4, and whatever a
    // short level lacks) stay 0.
    std::vector<uint8_t> Decoded(uint64_t(Width) * uint64_t(Height) * 4, 0);
    // Null bytes are no failure: the level comes out all 0, as in DecodeRawLevel.
    if (Bytes != nullptr)
    {
        zarvel::DecodeS3TCImage(S3TCFormat, Bytes, Size, Width, Height, Decoded.data());
    }
    const uint32_t Channels = Alpha ? 4 : 3;
    const zarvel::pixel_layout& Target = Alpha ? zarvel::RGBA8888PixelLayout : zarvel::RGB888PixelLayout;
    Pixels->assign(uint64_t(Width) * uint64_t(Height) * Channels, 0);
    // Changes the channel order from BGRA to RGBA, or to RGB when there is no alpha. Both images
    // are packed, so their strides are the width times the bytes per pixel.
    zarvel::ConvertPixelFormat(Width, Height, zarvel::BGRA8888PixelLayout, Width * 4, Decoded.data(), Target,
                               Width * int32_t(Channels), Pixels->data());
    return true;
}

bool EncodeTextureLevelPng(const zarvel::ZV2File& File, const zarvel::ZV2Texture& Texture, size_t Image, size_t Level,
                           uint64_t MemoryLimit, std::vector<uint8_t>* Png, std::string* Why)
{
    // Starts from empty because the caller takes an empty Png after success to mean that there is
    // no file to write.
    Png->clear();
    if (zarvel::IsStoredByReference(Texture))
    {
        *Why = "stored by reference";
        return false;
    }
    if (Texture.Encoding != zarvel::RawEncoding && Texture.Encoding != zarvel::FjornEncoding &&
        Texture.Encoding != zarvel::S3TCEncoding)
    {
        *Why = std::string("its ") + EncodingName(Texture.Encoding) + " encoding cannot be decoded";
        return false;
    }
    // An image or level that does not exist counts as success with nothing to write. The checks on
    // storage and encoding stand before this, so they still give a reason for a texture that has
    // no images.
    if (Image >= Texture.Images.size() || Level >= Texture.Images[Image].Levels.size())
    {
        return true;
    }
    // The layout's fourth component decides between three and four channels, whichever encoding is
    // used.
    const bool Alpha = Texture.Layout.BitsForComponent[3] > 0;
    // Each level halves the one before with a shift, as the builder made it.
    const int32_t Width = Level < 31 ? Texture.Width >> Level : 0;
    const int32_t Height = Level < 31 ? Texture.Height >> Level : 0;
    // Shifting can take one side to 0 before the other: 4 x 1 gives 2 x 0 at level 1, which has
    // nothing to write. Levels from 31 up are set to 0 without shifting, since shifting a 32-bit
    // value by 32 or more is undefined.
    if (Width == 0 || Height == 0)
    {
        return true;
    }
    // The output pixels, and what the Fjorn decoder holds beside them (the S3TC decoder, its
    // BGRA 8888 image).
    const uint64_t PixelBytes = uint64_t(Width) * uint64_t(Height) * 4;
    uint64_t Bytes = PixelBytes;
    if (Texture.Encoding == zarvel::FjornEncoding)
    {
        Bytes += zarvel::FjornImageDecodingBytes(Width, Height, uint32_t(Texture.SubFormat));
    }
    else if (Texture.Encoding == zarvel::S3TCEncoding)
    {
        // A 256 x 256 level thus counts 262144 bytes for the output and as many for the decoder's
        // image, 524288 in all. The output is counted at four bytes per pixel even when it will
        // have three.
        Bytes += PixelBytes;
    }
    // The width is tested as well because the row sizes passed on below are int products of up to
    // Width * 4.
    if (Bytes > MemoryLimit || Width > INT_MAX / 4)
    {
        *Why = "level " + std::to_string(Level) + " needs " + std::to_string(Bytes) +
               " bytes, more than the memory limit";
        return false;
    }
    // A level within the limit can still ask for more than the machine has; the exception becomes
    // a reason, so the caller can carry on with the next texture.
    try
    {
        std::vector<uint8_t> Pixels;
        const zarvel::ZV2TextureLevel& Stored = Texture.Images[Image].Levels[Level];
        std::string Reason;
        const uint8_t* LevelBytes = zarvel::TextureLevelBytes(File, Stored);
        bool Decoded = false;
        if (Texture.Encoding == zarvel::FjornEncoding)
        {
            Decoded = DecodeFjornLevel(uint32_t(Texture.SubFormat), LevelBytes, Stored.ByteCount, Width, Height, Alpha,
                                       &Pixels, &Reason);
        }
        else if (Texture.Encoding == zarvel::S3TCEncoding)
        {
            Decoded =
                DecodeS3TCLevel(Texture.SubFormat, LevelBytes, Stored.ByteCount, Width, Height, Alpha, &Pixels, &Reason);
        }
        else
        {
            Decoded = DecodeRawLevel(Texture.Layout, Stored.Stride, LevelBytes, Stored.ByteCount, Width, Height, Alpha,
                                     &Pixels, &Reason);
        }
        if (!Decoded)
        {
            *Why = "level " + std::to_string(Level) + " cannot be decoded: " + Reason;
            return false;
        }
        const int Channels = Alpha ? 4 : 3;
        if (stbi_write_png_to_func(AppendBytes, Png, Width, Height, Channels, Pixels.data(), Width * Channels) == 0)
        {
            // AppendBytes may have added data before the encoder failed, and a partial PNG must
            // not be left for the caller.
            Png->clear();
            *Why = "level " + std::to_string(Level) + " cannot be encoded as PNG";
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        Png->clear();
        *Why = "no memory to decode level " + std::to_string(Level);
        return false;
    }
    return true;
}

bool ExtractTextures(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, const std::string& Directory,
                     bool AllLevels, uint64_t MemoryLimit, const char* Source, FILE* Err)
{
    std::string Error;
    if (!EnsureDirectory(Directory, &Error))
    {
        std::fprintf(Err, "zvn2zv2: inspect: %s: %s: %s\n", Source, Directory.c_str(), Error.c_str());
        return false;
    }
    // Turns false only when a file cannot be written. A texture that cannot be decoded is a
    // warning and leaves the result as it is.
    bool Succeeded = true;
    for (size_t Index = 0; Index < Records.Textures.size(); ++Index)
    {
        const zarvel::ZV2Texture& Texture = Records.Textures[Index];
        // Every level is decoded before any file is written, so a texture that cannot be
        // decoded leaves no file and gets one warning.
        struct Output
        {
            std::string Name;
            std::vector<uint8_t> Png;
        };
        std::vector<Output> Outputs;
        std::string Why;
        bool Decoded = true;
        // A texture without images is still tried once, as image 0 and level 0, so that one stored
        // by reference or in an unknown encoding gets its warning. Decoded in both loop conditions
        // stops at the first level that fails.
        for (size_t Image = 0; Image < std::max<size_t>(Texture.Images.size(), 1) && Decoded; ++Image)
        {
            const size_t LevelCount = Image < Texture.Images.size() ? Texture.Images[Image].Levels.size() : 1;
            // Without AllLevels, level 0 of each image is the only one taken.
            for (size_t Level = 0; Level < (AllLevels ? LevelCount : 1) && Decoded; ++Level)
            {
                Output Out;
                Decoded = EncodeTextureLevelPng(File, Texture, Image, Level, MemoryLimit, &Out.Png, &Why);
                if (Decoded && !Out.Png.empty())
                {
                    Out.Name = TextureFileName(Index, Texture.FromFileName, Image, Level);
                    Outputs.push_back(std::move(Out));
                }
            }
        }
        if (!Decoded)
        {
            // The name comes from the file, so it is printed in its sanitised form, which keeps
            // control characters out of the message.
            std::fprintf(Err, "zvn2zv2: inspect: %s: warning: texture %zu \"%s\": %s; no file written\n", Source, Index,
                         SanitisedTextureName(Texture.FromFileName).c_str(), Why.c_str());
            continue;
        }
        for (const Output& Out : Outputs)
        {
            bool Taken = false;
            // A failed write is reported and remembered, but the remaining levels and textures are
            // still written.
            if (!WriteNewFileInDirectory(Directory, Out.Name, Out.Png, &Taken, &Error))
            {
                std::fprintf(Err, "zvn2zv2: inspect: %s: %s/%s: %s\n", Source, Directory.c_str(), Out.Name.c_str(),
                             Error.c_str());
                Succeeded = false;
            }
        }
    }
    return Succeeded;
}
