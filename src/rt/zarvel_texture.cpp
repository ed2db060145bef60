#include "rt/zarvel_texture.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <algorithm>
#include <cstdint>

namespace zarvel
{

// BytesPerPixel; shifts R, G, B, A; bits R, G, B, A.
const pixel_layout RGB555PixelLayout = {2, {0, 5, 10, 0}, {5, 5, 5, 0}};
const pixel_layout RGB565PixelLayout = {2, {0, 5, 11, 0}, {5, 6, 5, 0}};
const pixel_layout RGBA5551PixelLayout = {2, {0, 5, 10, 15}, {5, 5, 5, 1}};
const pixel_layout RGBA4444PixelLayout = {2, {0, 4, 8, 12}, {4, 4, 4, 4}};
const pixel_layout RGB888PixelLayout = {3, {0, 8, 16, 0}, {8, 8, 8, 0}};
const pixel_layout RGBA8888PixelLayout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
const pixel_layout BGR555PixelLayout = {2, {10, 5, 0, 0}, {5, 5, 5, 0}};
const pixel_layout BGR565PixelLayout = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
const pixel_layout BGRA5551PixelLayout = {2, {10, 5, 0, 15}, {5, 5, 5, 1}};
const pixel_layout BGRA4444PixelLayout = {2, {8, 4, 0, 12}, {4, 4, 4, 4}};
const pixel_layout BGR888PixelLayout = {3, {16, 8, 0, 0}, {8, 8, 8, 0}};
const pixel_layout BGRA8888PixelLayout = {4, {16, 8, 0, 24}, {8, 8, 8, 8}};

namespace
{

// One component's move from the source field to the destination field: the pixel shifted
// left by Shift (right by -Shift when negative), then masked. A component absent from either
// side, or whose shift would reach 32 bits or more, contributes nothing (Mask 0).
struct ComponentMove
{
    int32_t Shift;
    uint32_t Mask;
};

ComponentMove MoveFor(const pixel_layout& Source, const pixel_layout& Dest, int Component)
{
    const int64_t s = Source.ShiftForComponent[Component];
    const int64_t b = Source.BitsForComponent[Component];
    const int64_t S = Dest.ShiftForComponent[Component];
    const int64_t B = Dest.BitsForComponent[Component];
    if (B <= 0 || b <= 0)
    {
        return {0, 0};
    }
    const int64_t k = S + B - s - b;
    if (k >= 32 || k <= -32)
    {
        return {0, 0};
    }
    // The destination field keeps the top bits of the source: bits max(S, S + B - b) up to
    // S + B - 1, cut to the 32 bits of a pixel word.
    const int64_t Low = std::clamp<int64_t>(std::max(S, S + B - b), 0, 32);
    const int64_t High = std::clamp<int64_t>(S + B, 0, 32); // one past the top bit
    if (High <= Low)
    {
        return {static_cast<int32_t>(k), 0};
    }
    const uint64_t Mask = ((uint64_t(1) << High) - 1) & ~((uint64_t(1) << Low) - 1);
    return {static_cast<int32_t>(k), static_cast<uint32_t>(Mask)};
}

uint32_t ReadPixel(const uint8_t* Bytes, int32_t BytesPerPixel)
{
    uint32_t Value = 0;
    for (int32_t Index = 0; Index < BytesPerPixel; ++Index)
    {
        Value |= uint32_t(Bytes[Index]) << (8 * Index);
    }
    return Value;
}

void WritePixel(uint8_t* Bytes, int32_t BytesPerPixel, uint32_t Value)
{
    for (int32_t Index = 0; Index < BytesPerPixel; ++Index)
    {
        Bytes[Index] = static_cast<uint8_t>(Value >> (8 * Index));
    }
}

uint32_t SaturatedSize(uint64_t Size)
{
    return Size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(Size);
}

} // namespace

void ConvertPixelFormat(int32_t Width, int32_t Height, const pixel_layout& SourceLayout, int32_t SourceStride,
                        const void* SourcePixels, const pixel_layout& DestLayout, int32_t DestStride, void* DestPixels)
{
    const int32_t SourceBPP = SourceLayout.BytesPerPixel;
    const int32_t DestBPP = DestLayout.BytesPerPixel;
    // A pixel is at most one 32-bit word.
    if (Width <= 0 || Height <= 0 || SourcePixels == nullptr || DestPixels == nullptr || SourceBPP < 1 ||
        SourceBPP > 4 || DestBPP < 1 || DestBPP > 4)
    {
        return;
    }
    ComponentMove Moves[4];
    for (int Component = 0; Component < 4; ++Component)
    {
        Moves[Component] = MoveFor(SourceLayout, DestLayout, Component);
    }
    const auto* SourceRow = static_cast<const uint8_t*>(SourcePixels);
    auto* DestRow = static_cast<uint8_t*>(DestPixels);
    const int64_t SourceRowBytes = int64_t(SourceBPP) * Width;
    const int64_t DestRowBytes = int64_t(DestBPP) * Width;
    for (int32_t Row = 0; Row < Height; ++Row)
    {
        for (int32_t Column = 0; Column < Width; ++Column)
        {
            const int64_t SourceAt = int64_t(SourceBPP) * Column;
            const int64_t DestAt = int64_t(DestBPP) * Column;
            // Whole words while the row holds them; the last pixel (and any pixel without
            // four bytes left in its row) exactly its own bytes.
            const uint32_t Pixel = (Column + 1 < Width && SourceRowBytes - SourceAt >= 4)
                                       ? ReadUInt32LE(SourceRow + SourceAt)
                                       : ReadPixel(SourceRow + SourceAt, SourceBPP);
            uint32_t Result = 0;
            for (const ComponentMove& Move : Moves)
            {
                if (Move.Mask == 0)
                {
                    continue;
                }
                const uint32_t Moved = Move.Shift >= 0 ? Pixel << Move.Shift : Pixel >> -Move.Shift;
                Result += Moved & Move.Mask;
            }
            if (Column + 1 < Width && DestRowBytes - DestAt >= 4)
            {
                WriteUInt32LE(DestRow + DestAt, Result);
            }
            else
            {
                WritePixel(DestRow + DestAt, DestBPP, Result);
            }
        }
        SourceRow += SourceStride;
        DestRow += DestStride;
    }
}

// Saturates at the largest 32-bit size; the builder computes its own sizes in 64 bits.
uint32_t GetRawImageSize(const pixel_layout& Layout, int32_t Stride, int32_t Width, int32_t Height)
{
    (void)Layout;
    (void)Width;
    if (Stride <= 0 || Height <= 0)
    {
        return 0;
    }
    return SaturatedSize(uint64_t(Stride) * uint64_t(Height));
}

uint32_t GetS3TCImageSize(int32_t Format, int32_t Width, int32_t Height)
{
    if (Format < S3TCRGB555 || Format > S3TCRGBA8888Interpolated)
    {
        Log(ErrorLogMessage, TextureLogOrigin, "%s(%d): Unrecognized S3TC texture format (%d)", ZARVEL_HERE, Format);
        return 0;
    }
    if (Width <= 0 || Height <= 0)
    {
        return 0;
    }
    const uint64_t Product = uint64_t(Width) * uint64_t(Height);
    return SaturatedSize(Format <= S3TCRGBA5551 ? Product / 2 : Product);
}

uint32_t GetFjornImageSizeBound(int32_t Width, int32_t Height, uint32_t Flags, int32_t Compression)
{
    // Unsigned 32-bit arithmetic throughout, divisions truncating.
    const uint32_t BPP = (Flags & FjornHasAlpha) != 0 ? 4u : 3u;
    const uint32_t W = static_cast<uint32_t>(Width);
    const uint32_t H = static_cast<uint32_t>(Height);
    if (W * H < 257u)
    {
        return BPP * W * H;
    }
    const uint32_t PW = (W + 15u) & ~15u;
    const uint32_t PH = (H + 15u) & ~15u;
    const uint32_t Budget = BPP * PW * PH / static_cast<uint32_t>(std::max(Compression, 1));
    const uint32_t Factor = (Flags & FjornUseFjorn1) != 0 ? 3u : 30u;
    const uint32_t Scaled = std::min((Budget + 72u * BPP) * Factor, PW * PH * BPP * 4u);
    const uint32_t Blocks = ((PW * PH / 256u) * BPP * 3u) / 2u;
    return std::max({Scaled, Blocks, 16384u});
}

int32_t ClosestPowerOf2(int32_t Value)
{
    int32_t Exponent = 0;
    while (Exponent < 30 && (int64_t(1) << (Exponent + 1)) <= Value)
    {
        ++Exponent;
    }
    const int64_t Lower = int64_t(1) << Exponent;
    const int64_t Upper = Lower * 2;
    if (Value - Lower < Upper - Value || Upper > INT32_MAX)
    {
        // 2^31 does not fit: the largest power of 2 that does is the answer then.
        return static_cast<int32_t>(Lower);
    }
    return static_cast<int32_t>(Upper);
}

void FindAllowedTextureDimensions(int32_t MinWidth, int32_t MinHeight, int32_t MaxWidth, int32_t MaxHeight,
                                  uint32_t Flags, int32_t& Width, int32_t& Height)
{
    if ((Flags & 1u) != 0)
    {
        Width = ClosestPowerOf2(Width);
    }
    Width = std::min(std::max(Width, MinWidth), MaxWidth);
    if ((Flags & 2u) != 0)
    {
        Height = ClosestPowerOf2(Height);
    }
    Height = std::min(std::max(Height, MinHeight), MaxHeight);
}

} // namespace zarvel
