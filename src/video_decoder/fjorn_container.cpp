#include "video_decoder/fjorn_container.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "video_decoder/fjorn_blitters.h"
#include "video_decoder/fjorn_frame_decoding.h"

#include <cstring>
#include <new>

namespace zarvel
{

struct FjornDecoder
{
    const uint8_t* Source;
    uint64_t SourceSize;
    uint32_t Version; // 'f', 'g', 'h' or 'i'
    uint32_t HeaderWidth;
    uint32_t HeaderHeight;
    uint32_t Width; // doubled when a doubling mode is in force
    uint32_t Height;
    uint32_t Frames;
    uint32_t CurrentFrame; // 1-based
    uint32_t LastDecoded;  // 0 before the first decode
    uint32_t OpenFlags;    // adjusted
    uint32_t VideoFlags;
    uint32_t Tracks;
    uint64_t IndexOffset;
    uint32_t ChromaWidth;
    uint32_t ChromaHeight;
    uint32_t LumaWidth;
    uint32_t LumaHeight;
    // Frame and alpha buffers; both entries of a pair are the same memory when every frame is
    // a key frame. Newest tells which holds the newest frame.
    uint8_t* Buffers[2];
    uint8_t* AlphaBuffers[2];
    uint32_t Newest;
    uint32_t LastSkipCount;
    void* FrameMemory;
    fjorn_change_mask Mask;
    fjorn_bundle_buffers Bundles;
};

namespace
{

// The last failure of FjornOpen or FjornDoFrame, per thread (the library runs on several
// threads at once). Always a constant text.
thread_local const char* LastError = "";

constexpr uint32_t MemorySourceFlag = 0x04000000;
constexpr uint32_t DoublingField = 0x70000000;
constexpr uint32_t MaximumSide = 16384;
constexpr uint64_t HeaderSize = 44;

uint64_t Align32(uint64_t Value)
{
    return (Value + 31) & ~uint64_t(31);
}

FjornDecoder* Fail(const char* Text)
{
    LastError = Text;
    return nullptr;
}

uint32_t IndexEntry(const FjornDecoder& Decoder, uint32_t Entry)
{
    return ReadUInt32LE(Decoder.Source + Decoder.IndexOffset + 4 * uint64_t(Entry));
}

} // namespace

FjornDecoder* FjornOpen(const uint8_t* Source, uint64_t SourceSize, uint32_t OpenFlags)
{
    // The preset audio track list and sound output are not part of this decoder: no sound is
    // ever configured, so bit 0x4000 changes nothing.
    LastError = "";
    if ((OpenFlags & MemorySourceFlag) == 0)
    {
        return Fail("Error opening file."); // only containers in memory are read
    }
    if (Source == nullptr || SourceSize < HeaderSize)
    {
        return Fail("Error reading Fjorn header.");
    }
    const uint8_t Version = Source[3];
    if (Source[0] != 'F' || Source[1] != 'J' || Source[2] != 'O' || Version < 'f' || Version > 'i')
    {
        return Fail("Not a Fjorn file.");
    }
    const uint32_t Frames = ReadUInt32LE(Source + 8);
    if (Frames == 0)
    {
        return Fail("The file doesn't contain any compressed frames yet.");
    }
    const uint32_t Width = ReadUInt32LE(Source + 20);
    const uint32_t Height = ReadUInt32LE(Source + 24);
    if (Width == 0 || Height == 0 || Width > MaximumSide || Height > MaximumSide)
    {
        return Fail("The frame size is out of range.");
    }
    const uint32_t VideoFlags = ReadUInt32LE(Source + 36);
    const uint32_t Tracks = ReadUInt32LE(Source + 40);
    const uint64_t IndexOffset = HeaderSize + 12 * uint64_t(Tracks);
    const uint64_t IndexEnd = IndexOffset + 4 * (uint64_t(Frames) + 1);
    if (IndexEnd > SourceSize)
    {
        return Fail("The frame index lies past the end of the file.");
    }
    // Every frame lies past the index and inside the file, in order. "All key frames" looks
    // at entries 0 .. Frames - 1 only (the end entry marks no frame).
    bool AllKeyFrames = true;
    uint64_t Previous = IndexEnd;
    for (uint32_t Entry = 0; Entry <= Frames; ++Entry)
    {
        const uint32_t Value = ReadUInt32LE(Source + IndexOffset + 4 * uint64_t(Entry));
        const uint64_t Offset = Value & ~1u;
        if (Offset < Previous || Offset > SourceSize)
        {
            return Fail("The frame index is damaged.");
        }
        Previous = Offset;
        if (Entry < Frames && (Value & 1) == 0)
        {
            AllKeyFrames = false;
        }
    }

    // Plane geometry from the header's size: chroma rounded up to 8, luma twice that.
    const uint32_t ChromaWidth = (((Width + 1) / 2) + 7) & ~7u;
    const uint32_t ChromaHeight = (((Height + 1) / 2) + 7) & ~7u;
    const uint32_t LumaWidth = 2 * ChromaWidth;
    const uint32_t LumaHeight = 2 * ChromaHeight;

    uint32_t Flags = (OpenFlags | (VideoFlags & FjornGrayscaleFlag)) & ~DoublingField;
    if ((VideoFlags & FjornVideoHasAlpha) == 0)
    {
        Flags &= ~FjornDecodeAlphaFlag;
    }
    uint32_t Doubling = (OpenFlags & DoublingField) >> 28;
    if (Doubling == 7)
    {
        Doubling = 0;
    }
    else if (Doubling == 0)
    {
        Doubling = (VideoFlags & DoublingField) >> 28;
    }
    Flags |= Doubling << 28;
    if (Version == 'f' || Version == 'g')
    {
        Flags |= FjornOlderBitstreamFlag | FjornOlderColorsFlag;
    }
    else if (Version == 'h')
    {
        Flags |= FjornOlderBitstreamFlag;
    }
    const bool DecodeAlpha = (Flags & FjornDecodeAlphaFlag) != 0;

    // The decoder block: the state, the change mask (with its terminating zero) and the nine
    // bundles, each piece on a 32-byte boundary.
    const uint32_t MaskStride = LumaWidth / 16;
    const uint32_t MaskRows = LumaHeight / 16;
    uint64_t BlockSize = Align32(sizeof(FjornDecoder));
    const uint64_t MaskOffset = BlockSize;
    BlockSize += Align32(uint64_t(MaskStride) * MaskRows + 1);
    uint64_t BundleOffsets[FjornBundleCount];
    for (uint32_t Bundle = 0; Bundle < FjornBundleCount; ++Bundle)
    {
        BundleOffsets[Bundle] = BlockSize;
        BlockSize += Align32(uint64_t(FjornBundleCapacity(Bundle, LumaWidth)) * sizeof(int16_t));
    }
    // The frame buffers: each LW x LH luma bytes and two CW x CH chroma planes; one buffer
    // when every frame is a key frame, else a pair; the alpha buffers likewise.
    const uint64_t FrameBytes = Align32(uint64_t(LumaWidth) * LumaHeight + 2 * uint64_t(ChromaWidth) * ChromaHeight);
    const uint64_t AlphaBytes = DecodeAlpha ? Align32(uint64_t(LumaWidth) * LumaHeight) : 0;
    const uint64_t Copies = AllKeyFrames ? 1 : 2;
    const uint64_t FrameMemorySize = Copies * (FrameBytes + AlphaBytes);
    if (BlockSize > UINT32_MAX || FrameMemorySize > UINT32_MAX)
    {
        return Fail("Out of memory.");
    }
    uint8_t* Block = static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, 32, static_cast<uint32_t>(BlockSize)));
    if (Block == nullptr)
    {
        return Fail("Out of memory.");
    }
    uint8_t* FrameMemory =
        static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, 32, static_cast<uint32_t>(FrameMemorySize)));
    if (FrameMemory == nullptr)
    {
        DeallocateCallback(ZARVEL_HERE, Block);
        return Fail("Out of memory.");
    }
    // Nothing uninitialised ever reaches a copy.
    std::memset(Block, 0, static_cast<size_t>(BlockSize));
    std::memset(FrameMemory, 0, static_cast<size_t>(FrameMemorySize));

    FjornDecoder* Decoder = new (Block) FjornDecoder{};
    Decoder->Source = Source;
    Decoder->SourceSize = SourceSize;
    Decoder->Version = Version;
    Decoder->HeaderWidth = Width;
    Decoder->HeaderHeight = Height;
    Decoder->Width = (Doubling == 3 || Doubling == 4 || Doubling == 5) ? 2 * Width : Width;
    Decoder->Height = (Doubling == 1 || Doubling == 2 || Doubling == 4 || Doubling == 5) ? 2 * Height : Height;
    Decoder->Frames = Frames;
    Decoder->CurrentFrame = 1;
    Decoder->LastDecoded = 0;
    Decoder->OpenFlags = Flags;
    Decoder->VideoFlags = VideoFlags;
    Decoder->Tracks = Tracks;
    Decoder->IndexOffset = IndexOffset;
    Decoder->ChromaWidth = ChromaWidth;
    Decoder->ChromaHeight = ChromaHeight;
    Decoder->LumaWidth = LumaWidth;
    Decoder->LumaHeight = LumaHeight;
    Decoder->FrameMemory = FrameMemory;
    Decoder->Buffers[0] = FrameMemory;
    Decoder->Buffers[1] = AllKeyFrames ? FrameMemory : FrameMemory + FrameBytes;
    uint8_t* Alpha = FrameMemory + Copies * FrameBytes;
    Decoder->AlphaBuffers[0] = DecodeAlpha ? Alpha : nullptr;
    Decoder->AlphaBuffers[1] = DecodeAlpha ? (AllKeyFrames ? Alpha : Alpha + AlphaBytes) : nullptr;
    Decoder->Newest = 0;
    Decoder->Mask = {Block + MaskOffset, MaskStride, MaskRows};
    for (uint32_t Bundle = 0; Bundle < FjornBundleCount; ++Bundle)
    {
        Decoder->Bundles.Entries[Bundle] = reinterpret_cast<int16_t*>(Block + BundleOffsets[Bundle]);
        Decoder->Bundles.Capacity[Bundle] = FjornBundleCapacity(Bundle, LumaWidth);
    }
    return Decoder;
}

uint32_t FjornDoFrame(FjornDecoder* Decoder)
{
    if (Decoder == nullptr)
    {
        LastError = "No decoder.";
        return 1;
    }
    if (Decoder->CurrentFrame == Decoder->LastDecoded)
    {
        return 0;
    }
    const uint32_t EntryValue = IndexEntry(*Decoder, Decoder->CurrentFrame - 1);
    const uint64_t Start = EntryValue & ~1u;
    const uint64_t End = IndexEntry(*Decoder, Decoder->CurrentFrame) & ~1u;
    // The audio packets are skipped; each lies inside its frame.
    uint64_t At = Start;
    for (uint32_t Track = 0; Track < Decoder->Tracks; ++Track)
    {
        if (At + 4 > End || At + 4 + ReadUInt32LE(Decoder->Source + At) > End)
        {
            LastError = "An audio packet runs past the end of its frame.";
            return 1;
        }
        At += 4 + uint64_t(ReadUInt32LE(Decoder->Source + At));
    }
    if (End - At > UINT32_MAX)
    {
        LastError = "A frame is too large.";
        return 1;
    }
    // Paired buffers: decode into the one not holding the newest frame, the other being the
    // reference. A single buffer is both.
    const uint32_t Target = Decoder->Newest ^ 1;
    std::memset(Decoder->Mask.Bytes, 0, uint64_t(Decoder->Mask.Stride) * Decoder->Mask.Rows);
    fjorn_frame_buffers Buffers = {};
    Buffers.DestPlanes = Decoder->Buffers[Target];
    Buffers.RefPlanes = Decoder->Buffers[Decoder->Newest];
    Buffers.DestAlpha = Decoder->AlphaBuffers[Target];
    Buffers.RefAlpha = Decoder->AlphaBuffers[Decoder->Newest];
    Buffers.Mask = Decoder->Mask;
    // The key-frame bit (EntryValue & 1) is not needed by the decode itself.
    const fjorn_decode_result Result =
        DecodeFjornVideoFrame(Buffers, Decoder->HeaderWidth, Decoder->HeaderHeight, Decoder->LumaWidth,
                              Decoder->LumaHeight, Decoder->Source + At, static_cast<uint32_t>(End - At),
                              Decoder->Bundles, Decoder->OpenFlags, Decoder->VideoFlags);
    // The frame counts as decoded even when damaged: what was decoded stays visible and the
    // same damage is not decoded again.
    Decoder->Newest = Target;
    Decoder->LastDecoded = Decoder->CurrentFrame;
    Decoder->LastSkipCount = Result.SkipCount;
    if (Result.Damage != nullptr)
    {
        LastError = Result.Damage;
        return 1;
    }
    return 0;
}

void FjornNextFrame(FjornDecoder* Decoder)
{
    if (Decoder != nullptr)
    {
        Decoder->CurrentFrame = Decoder->CurrentFrame >= Decoder->Frames ? 1 : Decoder->CurrentFrame + 1;
    }
}

uint32_t FjornCopyToBuffer(FjornDecoder* Decoder, void* Dest, int32_t DestPitch, uint32_t DestHeight, uint32_t DestX,
                           uint32_t DestY, uint32_t CopyFlags)
{
    if (Decoder == nullptr || Dest == nullptr)
    {
        return 0;
    }
    const bool HasAlpha = Decoder->AlphaBuffers[0] != nullptr;
    CopyFlags |= Decoder->OpenFlags & 0x70030000u;
    if (!HasAlpha)
    {
        CopyFlags &= ~FjornExchangeLumaAlphaFlag;
    }
    const uint8_t* Frame = Decoder->Buffers[Decoder->Newest];
    const uint64_t LumaBytes = uint64_t(Decoder->LumaWidth) * Decoder->LumaHeight;
    const uint64_t ChromaBytes = uint64_t(Decoder->ChromaWidth) * Decoder->ChromaHeight;
    fjorn_blit_source Source = {};
    Source.Luma = Frame;
    Source.FirstChroma = Frame + LumaBytes;
    Source.SecondChroma = Frame + LumaBytes + ChromaBytes;
    Source.Alpha = Decoder->AlphaBuffers[Decoder->Newest];
    Source.Stride = Decoder->LumaWidth;
    Source.Width = Decoder->HeaderWidth;
    Source.Height = Decoder->HeaderHeight;
    Source.Mask = Decoder->Mask.Bytes;
    Source.MaskStride = Decoder->Mask.Stride;
    const fjorn_blit_destination Destination = {static_cast<uint8_t*>(Dest), DestPitch, DestHeight, DestX, DestY};
    FjornBlit(Source, Destination, CopyFlags);
    return 0;
}

void FjornClose(FjornDecoder* Decoder)
{
    if (Decoder == nullptr)
    {
        return;
    }
    DeallocateCallback(ZARVEL_HERE, Decoder->FrameMemory);
    Decoder->~FjornDecoder();
    DeallocateCallback(ZARVEL_HERE, Decoder);
}

const char* FjornGetLastError()
{
    return LastError;
}

fjorn_frame_view FjornCurrentFrame(const FjornDecoder* Decoder)
{
    fjorn_frame_view View;
    if (Decoder == nullptr)
    {
        return View;
    }
    const uint8_t* Frame = Decoder->Buffers[Decoder->Newest];
    const uint64_t LumaBytes = uint64_t(Decoder->LumaWidth) * Decoder->LumaHeight;
    const uint64_t ChromaBytes = uint64_t(Decoder->ChromaWidth) * Decoder->ChromaHeight;
    View.Luma = Frame;
    View.FirstChroma = Frame + LumaBytes;
    View.SecondChroma = Frame + LumaBytes + ChromaBytes;
    View.Alpha = Decoder->AlphaBuffers[Decoder->Newest];
    View.LumaWidth = static_cast<int32_t>(Decoder->LumaWidth);
    View.LumaHeight = static_cast<int32_t>(Decoder->LumaHeight);
    View.ChromaWidth = static_cast<int32_t>(Decoder->ChromaWidth);
    View.ChromaHeight = static_cast<int32_t>(Decoder->ChromaHeight);
    View.Width = static_cast<int32_t>(Decoder->Width);
    View.Height = static_cast<int32_t>(Decoder->Height);
    return View;
}

} // namespace zarvel
