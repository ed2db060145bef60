#include "rt/zarvel_texture_builder.h"

#include "rt/zarvel_fjorn0_compression.h"
#include "rt/zarvel_fjorn1_compression.h"
#include "rt/zarvel_fjorn_allocation.h"
#include "rt/zarvel_image_operations.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_s3tc_encoder.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_texture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarvel
{

namespace
{

constexpr int32_t MaximumMIPLevels = 32;

// One image: its level records and a pixel area holding the encoded bytes of all its levels
// back to back, allocated as one block with the node.
struct ImageNode
{
    int32_t MIPLevelCount;
    texture_mip_level* Levels;
    uint8_t* Pixels;
    ImageNode* Next;
};

} // namespace

struct TextureBuilder
{
    int32_t TextureType;
    int32_t Encoding;
    int32_t ImageCount;
    uint64_t MIPRecordBytes; // native bytes of every level record added
    uint64_t PixelBytes;     // encoded bytes of every level added
    ImageNode* FirstImage;
    ImageNode* LastImage;
    int32_t Filter;
    int32_t Width;
    int32_t Height;
    pixel_layout Layout;
    int32_t SubFormat; // S3TCBestMatch for a best-match builder until a level is encoded
    // A best-match builder whose choice between formats 2 and 3 is made: by the first level
    // that holds a whole block, and kept for every level after it.
    bool BestMatch;
    bool BestMatchDecided;
    int32_t StrideAlignment;
    int32_t Compression;
    uint32_t FjornFlags;
};

namespace
{

TextureBuilder* BeginTexture(int32_t Width, int32_t Height, int32_t Encoding, int32_t SubFormat,
                             const pixel_layout& Layout)
{
    if (Width < 0 || Height < 0)
    {
        return nullptr;
    }
    auto* Builder =
        static_cast<TextureBuilder*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(TextureBuilder)));
    if (Builder == nullptr)
    {
        return nullptr;
    }
    *Builder = TextureBuilder{};
    Builder->TextureType = 0;
    Builder->Encoding = Encoding;
    Builder->Filter = CubicFilter;
    Builder->Width = Width;
    Builder->Height = Height;
    Builder->Layout = Layout;
    Builder->SubFormat = SubFormat;
    Builder->StrideAlignment = 1;
    return Builder;
}

// Walks the levels of one image: level 0 at the builder's size, each further level halved
// with a shift. A level at the source's size uses the source pixels as they are; any other
// level with pixels is resampled from the whole source into a buffer of its own. A level
// with no pixels (a zero width or height, or a source of zero size, which cannot be
// resampled) has null Pixels.
struct LevelIterator
{
    const TextureBuilder* Builder;
    int32_t SourceWidth;
    int32_t SourceHeight;
    int32_t SourceStride;
    const void* SourcePixels; // null in the size pass
    int32_t Remaining;
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    const void* Pixels;
    void* Buffer;
};

void PrepareLevel(LevelIterator& Level)
{
    Level.Pixels = nullptr;
    Level.Stride = 0;
    if (Level.Remaining <= 0 || Level.SourcePixels == nullptr)
    {
        return;
    }
    if (Level.Width == Level.SourceWidth && Level.Height == Level.SourceHeight)
    {
        Level.Pixels = Level.SourcePixels;
        Level.Stride = Level.SourceStride;
        return;
    }
    if (Level.Width <= 0 || Level.Height <= 0 || Level.SourceWidth <= 0 || Level.SourceHeight <= 0)
    {
        return;
    }
    const uint64_t Bytes = uint64_t(Level.Width) * uint64_t(Level.Height) * 4u;
    if (Bytes <= UINT32_MAX && int64_t(Level.Width) * 4 <= INT32_MAX)
    {
        Level.Buffer = AllocateCallback(ZARVEL_HERE, DefaultAlignment, static_cast<uint32_t>(Bytes));
    }
    if (Level.Buffer == nullptr)
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Out of memory in texture image builder", ZARVEL_HERE);
        Level.Remaining = 0;
        Level.Width = 0;
        Level.Height = 0;
        return;
    }
    Level.Stride = Level.Width * 4;
    if (!ResampleImage(Level.Builder->Filter, Level.SourceWidth, Level.SourceHeight, Level.SourceStride,
                       Level.SourcePixels, Level.Width, Level.Height, Level.Stride, Level.Buffer))
    {
        // Reported by the resampler; the level is encoded from zeros, never from
        // uninitialised bytes.
        FillBytes(static_cast<uint32_t>(Bytes), 0, Level.Buffer);
    }
    Level.Pixels = Level.Buffer;
}

LevelIterator StartLevels(const TextureBuilder& Builder, int32_t SourceWidth, int32_t SourceHeight,
                          int32_t SourceStride, int32_t LevelCount, const void* SourcePixels)
{
    LevelIterator Level = {&Builder,     SourceWidth, SourceHeight, SourceStride, SourcePixels, LevelCount,
                           Builder.Width, Builder.Height, 0,          nullptr,      nullptr};
    PrepareLevel(Level);
    return Level;
}

void FreeLevelBuffer(LevelIterator& Level)
{
    if (Level.Buffer != nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Level.Buffer);
        Level.Buffer = nullptr;
    }
}

void NextLevel(LevelIterator& Level)
{
    FreeLevelBuffer(Level);
    --Level.Remaining;
    Level.Width >>= 1;
    Level.Height >>= 1;
    PrepareLevel(Level);
}

// BytesPerPixel x Width rounded up to a multiple of the alignment.
int64_t AlignedStride(const TextureBuilder& Builder, int32_t Width)
{
    const int64_t Alignment = Builder.StrideAlignment > 0 ? Builder.StrideAlignment : 1;
    const int64_t Bytes = int64_t(Builder.Layout.BytesPerPixel > 0 ? Builder.Layout.BytesPerPixel : 0) * Width;
    return (Bytes + Alignment - 1) / Alignment * Alignment;
}

int32_t S3TCFormatOf(const TextureBuilder& Builder)
{
    return Builder.SubFormat == S3TCBestMatch ? int32_t(S3TCRGBA8888Mapped) : Builder.SubFormat;
}

int64_t S3TCStride(int32_t Format, int32_t Width)
{
    return Format <= S3TCRGBA5551 ? Width / 2 : Width;
}

uint32_t FjornBytesPerPixel(const TextureBuilder& Builder)
{
    return (Builder.FjornFlags & FjornHasAlpha) != 0 ? 4u : 3u;
}

// The bytes a level takes in the pixel area, in 64 bits (0 for an empty level). Fjorn levels
// are measured by encoding them (EncodeImage).
uint64_t LevelSize(const TextureBuilder& Builder, int32_t Width, int32_t Height)
{
    if (Width <= 0 || Height <= 0)
    {
        return 0;
    }
    switch (Builder.Encoding)
    {
    case RawEncoding:
    {
        // A row a 32-bit stride cannot step over is refused like a block past 32 bits.
        const int64_t Stride = AlignedStride(Builder, Width);
        return Stride > INT32_MAX ? uint64_t(UINT32_MAX) + 1 : uint64_t(Stride) * uint64_t(Height);
    }
    case S3TCEncoding:
    {
        const int32_t Format = S3TCFormatOf(Builder);
        if (Format < S3TCRGB555 || Format > S3TCRGBA8888Interpolated)
        {
            return GetS3TCImageSize(Format, Width, Height); // 0, reported
        }
        const uint64_t Product = uint64_t(Width) * uint64_t(Height);
        return Format <= S3TCRGBA5551 ? Product / 2 : Product;
    }
    default:
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Unrecognized texture encoding %d.", ZARVEL_HERE,
            Builder.Encoding);
        return 0;
    }
}

// The Fjorn texture encoder: one level (Width x Height RGBA 8888 pixels, Stride bytes per row)
// into Output. Levels under 257 pixels are stored as plain pixels in the decoded layout;
// larger ones are padded to multiples of 16 by repeating the last column and row, split into
// planes and compressed with the codec the flags choose. Output holds exactly the bytes
// written (empty when the level could not be compressed).
void EncodeFjornLevel(const TextureBuilder& Builder, int32_t Width, int32_t Height, int32_t Stride,
                      const uint8_t* Pixels, std::vector<uint8_t>& Output)
{
    Output.clear();
    const uint32_t BPP = FjornBytesPerPixel(Builder);
    if (uint64_t(Width) * uint64_t(Height) < 257u)
    {
        Output.resize(size_t(BPP) * size_t(Width) * size_t(Height));
        ConvertPixelFormat(Width, Height, RGBA8888PixelLayout, Stride, Pixels,
                           BPP == 4 ? RGBA8888PixelLayout : RGB888PixelLayout, static_cast<int32_t>(BPP) * Width,
                           Output.data());
        return;
    }
    const int64_t PlaneWidth = (int64_t(Width) + 15) / 16 * 16;
    const int64_t PlaneHeight = (int64_t(Height) + 15) / 16 * 16;
    if (PlaneWidth > FjornMaximumPlaneSide || PlaneHeight > FjornMaximumPlaneSide)
    {
        return;
    }
    const uint64_t Strength = uint64_t(Builder.Compression > 1 ? Builder.Compression : 1);
    const uint64_t Budget = uint64_t(BPP) * uint64_t(PlaneWidth) * uint64_t(PlaneHeight) / Strength;
    const bool RGBSpace = (Builder.FjornFlags & FjornRGBSpace) != 0;
    // Luma errors weigh six times the chroma errors; unconverted colours weigh alike.
    const float Weight[4] = {RGBSpace ? 1.0f : 6.0f, 1.0f, 1.0f, 1.0f};

    const size_t Samples = size_t(PlaneWidth) * size_t(PlaneHeight);
    Vector<int16_t> Planes[4];
    int16_t* PlanePointers[4] = {};
    for (uint32_t Plane = 0; Plane < BPP; ++Plane)
    {
        Planes[Plane].assign(Samples, 0);
        PlanePointers[Plane] = Planes[Plane].data();
    }
    for (int64_t Y = 0; Y < PlaneHeight; ++Y)
    {
        // Rows past the image repeat its last row, columns past it its last column.
        const uint8_t* Row = Pixels + static_cast<std::ptrdiff_t>(Y < Height ? Y : Height - 1) * Stride;
        for (int64_t X = 0; X < PlaneWidth; ++X)
        {
            const uint8_t* Pixel = Row + size_t(X < Width ? X : Width - 1) * 4u;
            const int32_t R = Pixel[0];
            const int32_t G = Pixel[1];
            const int32_t B = Pixel[2];
            const int32_t A = Pixel[3];
            int32_t Values[4];
            if (RGBSpace)
            {
                Values[0] = 4 * R;
                Values[1] = 4 * G;
                Values[2] = 4 * B;
            }
            else
            {
                Values[0] = (R + 2 * G + B) >> 2;
                Values[1] = R - G;
                Values[2] = B - G;
            }
            Values[3] = RGBSpace ? 4 * A : A;
            const size_t At = size_t(Y) * size_t(PlaneWidth) + size_t(X);
            for (uint32_t Plane = 0; Plane < BPP; ++Plane)
            {
                Planes[Plane][At] = static_cast<int16_t>(Values[Plane]);
            }
        }
    }
    const uint32_t ClampedBudget = Budget > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Budget);
    const int32_t Count = static_cast<int32_t>(BPP);
    if ((Builder.FjornFlags & FjornUseFjorn1) != 0)
    {
        CompressFjorn1(Output, ClampedBudget, PlanePointers, Weight, Count, static_cast<int32_t>(PlaneWidth),
                       static_cast<int32_t>(PlaneHeight));
    }
    else
    {
        CompressFjorn0(Output, ClampedBudget, PlanePointers, Weight, Count, static_cast<int32_t>(PlaneWidth),
                       static_cast<int32_t>(PlaneHeight));
    }
}

// Encodes one level into Destination (LevelBytes bytes, already zeroed) and fills its record.
// Fjorn levels come already encoded in Encoded.
void EncodeLevel(TextureBuilder& Builder, const LevelIterator& Level, uint64_t LevelBytes, uint8_t* Destination,
                 const std::vector<uint8_t>* Encoded, texture_mip_level& Record)
{
    Record = texture_mip_level{};
    if (Builder.Encoding == S3TCEncoding && !Builder.BestMatch &&
        (Builder.SubFormat < S3TCRGB555 || Builder.SubFormat > S3TCRGBA8888Interpolated) && Level.Pixels != nullptr)
    {
        // The size pass gave the level no bytes (reported there); it is left unwritten.
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Unrecognized S3TC texture type (%d)", ZARVEL_HERE,
            Builder.SubFormat);
        return;
    }
    if (LevelBytes == 0 || (Level.Pixels == nullptr && Encoded == nullptr))
    {
        return;
    }
    switch (Builder.Encoding)
    {
    case RawEncoding:
    {
        const int64_t Stride = AlignedStride(Builder, Level.Width);
        ConvertPixelFormat(Level.Width, Level.Height, RGBA8888PixelLayout, Level.Stride, Level.Pixels, Builder.Layout,
                           static_cast<int32_t>(Stride), Destination);
        Record.Stride = static_cast<int32_t>(Stride);
        break;
    }
    case S3TCEncoding:
    {
        // Only whole blocks are written; the level's bytes past them stay zero.
        const uint8_t* Pixels = static_cast<const uint8_t*>(Level.Pixels);
        if (Builder.BestMatch && !Builder.BestMatchDecided)
        {
            // The first level holding a whole block chooses for the image and every level
            // after it, so the recorded format is the one all levels are in. (Letting each
            // level choose would leave the record with the last level's choice, and a level
            // under 4 x 4 pixels always chooses explicit alpha.) Levels before it hold no
            // block and choose explicit alpha, as does a texture with no whole block at all.
            int32_t Kept = S3TCRGBA8888Mapped;
            EncodeBestMatchS3TCImage(Destination, LevelBytes, Pixels, Level.Stride, Level.Width, Level.Height,
                                     Kept);
            Builder.SubFormat = Kept;
            Builder.BestMatchDecided = Level.Width >= 4 && Level.Height >= 4;
        }
        else
        {
            EncodeS3TCImage(Builder.SubFormat, Destination, LevelBytes, Pixels, Level.Stride, Level.Width,
                            Level.Height);
        }
        Record.Stride = static_cast<int32_t>(S3TCStride(Builder.SubFormat, Level.Width));
        break;
    }
    case FjornEncoding:
        // Encoded before the node was allocated (EncodeImage): the level is copied in at
        // its actual size.
        if (Encoded == nullptr || Encoded->size() != LevelBytes)
        {
            return;
        }
        CopyBytes(static_cast<uint32_t>(LevelBytes), Encoded->data(), Destination);
        break;
    default:
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Unrecognized texture encoding %d.", ZARVEL_HERE,
            Builder.Encoding);
        return;
    }
    Record.Pixels.Count = static_cast<int32_t>(LevelBytes);
    Record.Pixels.Items = Destination;
}

// The members of the finished block, in order: the texture record, its image array, the
// pixel bytes and the level records.
void AddTextureMembers(const TextureBuilder& Builder, texture** Texture, uint8_t** PixelArea,
                       texture_mip_level** Records)
{
    const uint32_t Offset = AggregateAddPointer(Texture, sizeof(texture));
    AggregateAddMemberArray(Offset, offsetof(texture, Images) + offsetof(ArrayReference<texture_image>, Count),
                            offsetof(texture, Images) + offsetof(ArrayReference<texture_image>, Items),
                            static_cast<uint32_t>(Builder.ImageCount), sizeof(texture_image));
    AggregateAddPointer(PixelArea, static_cast<uint32_t>(Builder.PixelBytes));
    AggregateAddPointer(Records, static_cast<uint32_t>(Builder.MIPRecordBytes));
}

// The finished block's size in 64 bits, measured as the aggregate lays it out (each member
// rounded up to the allocation alignment).
uint64_t ResultingSize(uint64_t ImageCount, uint64_t PixelBytes, uint64_t MIPRecordBytes)
{
    constexpr uint64_t Alignment = DefaultAlignment;
    const auto Round = [](uint64_t Size) { return (Size + Alignment - 1) / Alignment * Alignment; };
    return Round(sizeof(texture)) + Round(ImageCount * sizeof(texture_image)) + Round(PixelBytes) + MIPRecordBytes;
}

} // namespace

TextureBuilder* BeginRawTexture(int32_t Width, int32_t Height, const pixel_layout& Layout, int32_t StrideAlignment)
{
    TextureBuilder* Builder = BeginTexture(Width, Height, RawEncoding, 0, Layout);
    if (Builder != nullptr)
    {
        Builder->StrideAlignment = StrideAlignment;
    }
    return Builder;
}

TextureBuilder* BeginS3TCTexture(int32_t Width, int32_t Height, int32_t Format)
{
    const pixel_layout& Layout = Format == S3TCRGB555     ? BGR565PixelLayout
                                 : Format == S3TCRGBA5551 ? BGRA5551PixelLayout
                                                          : BGRA8888PixelLayout;
    TextureBuilder* Builder = BeginTexture(Width, Height, S3TCEncoding, Format, Layout);
    if (Builder != nullptr)
    {
        // S3TCBestMatch asks for the choice between formats 2 and 3 whichever Begin passes it.
        Builder->BestMatch = Format == S3TCBestMatch;
    }
    return Builder;
}

TextureBuilder* BeginBestMatchS3TCTexture(int32_t Width, int32_t Height)
{
    TextureBuilder* Builder = BeginTexture(Width, Height, S3TCEncoding, S3TCBestMatch, BGRA8888PixelLayout);
    if (Builder != nullptr)
    {
        Builder->BestMatch = true;
    }
    return Builder;
}

TextureBuilder* BeginFjornTexture(int32_t Width, int32_t Height, int32_t Compression, uint32_t FjornFlags)
{
    TextureBuilder* Builder =
        BeginTexture(Width, Height, FjornEncoding, static_cast<int32_t>(FjornFlags),
                     (FjornFlags & FjornHasAlpha) != 0 ? RGBA8888PixelLayout : RGB888PixelLayout);
    if (Builder != nullptr)
    {
        Builder->Compression = Compression;
        Builder->FjornFlags = FjornFlags;
    }
    return Builder;
}

void EncodeImage(TextureBuilder* Builder, int32_t SourceWidth, int32_t SourceHeight, int32_t SourceStride,
                 int32_t MIPLevelCount, const void* SourcePixels)
{
    if (Builder == nullptr)
    {
        return;
    }
    const int32_t LevelCount =
        MIPLevelCount < 0 ? 0 : (MIPLevelCount > MaximumMIPLevels ? MaximumMIPLevels : MIPLevelCount);

    // Size pass. Fjorn levels are encoded here already, into buffers that grow as needed:
    // the size bound of a Fjorn level is only a bound, and the finished block holds the bytes
    // actually written.
    uint64_t LevelBytes[MaximumMIPLevels] = {};
    uint64_t Sum = 0;
    const bool Fjorn = Builder->Encoding == FjornEncoding;
    std::vector<uint8_t> FjornLevels[MaximumMIPLevels];
    if (Fjorn)
    {
        LevelIterator Level =
            StartLevels(*Builder, SourceWidth, SourceHeight, SourceStride, LevelCount, SourcePixels);
        for (int32_t Index = 0; Index < LevelCount; ++Index)
        {
            if (Level.Pixels != nullptr && Level.Width > 0 && Level.Height > 0)
            {
                EncodeFjornLevel(*Builder, Level.Width, Level.Height, Level.Stride,
                                 static_cast<const uint8_t*>(Level.Pixels), FjornLevels[Index]);
            }
            LevelBytes[Index] = FjornLevels[Index].size();
            Sum += LevelBytes[Index];
            NextLevel(Level);
        }
        FreeLevelBuffer(Level);
    }
    else
    {
        LevelIterator Level = StartLevels(*Builder, SourceWidth, SourceHeight, SourceStride, LevelCount, nullptr);
        for (int32_t Index = 0; Index < LevelCount; ++Index)
        {
            LevelBytes[Index] = LevelSize(*Builder, Level.Width, Level.Height);
            Sum += LevelBytes[Index];
            NextLevel(Level);
        }
    }

    // The node with its records and pixel area, refused when it or the finished block
    // could not be allocated in 32 bits.
    const uint64_t RecordBytes = uint64_t(LevelCount) * sizeof(texture_mip_level);
    const uint64_t NodeBytes = sizeof(ImageNode) + RecordBytes + Sum + 2u * DefaultAlignment;
    const uint64_t Finished =
        ResultingSize(uint64_t(Builder->ImageCount) + 1, Builder->PixelBytes + Sum, Builder->MIPRecordBytes + RecordBytes);
    ImageNode* Node = nullptr;
    if (NodeBytes <= UINT32_MAX && Finished <= UINT32_MAX && Builder->ImageCount < INT32_MAX)
    {
        const uint32_t Offset = AggregateAddPointer(&Node, sizeof(ImageNode));
        AggregateAddMemberPointer(Offset, offsetof(ImageNode, Levels), static_cast<uint32_t>(RecordBytes));
        AggregateAddMemberPointer(Offset, offsetof(ImageNode, Pixels), static_cast<uint32_t>(Sum));
        AggregateFinishAllocate(ZARVEL_HERE);
    }
    if (Node == nullptr)
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Out of memory in texture image builder", ZARVEL_HERE);
        return;
    }
    Node->MIPLevelCount = LevelCount;
    Node->Next = nullptr;
    FillBytes(static_cast<uint32_t>(Sum), 0, Node->Pixels);
    if (Builder->LastImage != nullptr)
    {
        Builder->LastImage->Next = Node;
    }
    else
    {
        Builder->FirstImage = Node;
    }
    Builder->LastImage = Node;
    Builder->ImageCount += 1;
    Builder->MIPRecordBytes += RecordBytes;
    Builder->PixelBytes += Sum;

    // Encode pass (Fjorn levels are copied from their buffers; their pixels are not needed
    // again).
    LevelIterator Level = StartLevels(*Builder, SourceWidth, SourceHeight, SourceStride, LevelCount,
                                      Fjorn ? nullptr : SourcePixels);
    uint64_t Cursor = 0;
    for (int32_t Index = 0; Index < LevelCount; ++Index)
    {
        texture_mip_level& Record = Node->Levels[Index];
        EncodeLevel(*Builder, Level, LevelBytes[Index], Node->Pixels + Cursor, Fjorn ? &FjornLevels[Index] : nullptr,
                    Record);
        // A level left out (no pixels, or the buffer could not be had) keeps its share of
        // the area, zeroed, so the levels after it stay where the size pass put them.
        Cursor += LevelBytes[Index];
        NextLevel(Level);
    }
    FreeLevelBuffer(Level);
}

uint32_t GetResultingTextureSize(const TextureBuilder* Builder)
{
    if (Builder == nullptr)
    {
        return 0;
    }
    // EncodeImage keeps this within 32 bits.
    texture* Texture = nullptr;
    uint8_t* PixelArea = nullptr;
    texture_mip_level* Records = nullptr;
    AddTextureMembers(*Builder, &Texture, &PixelArea, &Records);
    return AggregateFinishMeasure(ZARVEL_HERE);
}

texture* EndTextureInPlace(TextureBuilder* Builder, void* Memory)
{
    if (Builder == nullptr)
    {
        return nullptr;
    }
    texture* Result = nullptr;
    uint8_t* PixelArea = nullptr;
    texture_mip_level* Records = nullptr;
    if (Memory != nullptr)
    {
        // Every byte of the block is written: the gaps the alignment leaves, the record's
        // file name and extended data (null) and the shares of levels left out are zeros.
        FillBytes(GetResultingTextureSize(Builder), 0, Memory);
        AddTextureMembers(*Builder, &Result, &PixelArea, &Records);
        if (AggregateFinishPlace(ZARVEL_HERE, Memory) == nullptr)
        {
            Result = nullptr;
        }
    }
    if (Result != nullptr)
    {
        Result->TextureType = Builder->TextureType;
        Result->Width = Builder->Width;
        Result->Height = Builder->Height;
        Result->Encoding = Builder->Encoding;
        Result->SubFormat = Builder->SubFormat;
        Result->Layout = Builder->Layout;
        if (Builder->ImageCount == 0)
        {
            Result->Images.Items = nullptr;
        }
        int32_t ImageIndex = 0;
        uint64_t PixelCursor = 0;
        uint64_t RecordCursor = 0;
        for (const ImageNode* Node = Builder->FirstImage; Node != nullptr; Node = Node->Next, ++ImageIndex)
        {
            texture_image& Image = Result->Images.Items[ImageIndex];
            Image.MIPLevels.Count = Node->MIPLevelCount;
            Image.MIPLevels.Items = Node->MIPLevelCount > 0 ? Records + RecordCursor : nullptr;
            for (int32_t Index = 0; Index < Node->MIPLevelCount; ++Index)
            {
                const texture_mip_level& From = Node->Levels[Index];
                texture_mip_level& To = Records[RecordCursor++];
                To.Stride = From.Stride;
                To.Pixels.Count = From.Pixels.Count;
                To.Pixels.Items = nullptr;
                if (From.Pixels.Count > 0)
                {
                    To.Pixels.Items = PixelArea + PixelCursor;
                    CopyBytes(static_cast<uint32_t>(From.Pixels.Count), From.Pixels.Items, To.Pixels.Items);
                    PixelCursor += uint64_t(From.Pixels.Count);
                }
            }
        }
    }
    for (ImageNode* Node = Builder->FirstImage; Node != nullptr;)
    {
        ImageNode* Next = Node->Next;
        DeallocateCallback(ZARVEL_HERE, Node);
        Node = Next;
    }
    DeallocateCallback(ZARVEL_HERE, Builder);
    return Result;
}

} // namespace zarvel
