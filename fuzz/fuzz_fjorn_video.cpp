// Feeds arbitrary bytes to the Fjorn video decoder as a container in memory: open, decode every
// frame, and copy each to a few surfaces (24-bit, 32-bit with alpha, a 16-bit one, packed and
// planar YUV), once top-down and once bottom-up into a destination smaller than the frame, so
// clipping is exercised too. A damaged container must be reported, never read or written
// outside its buffers.
//
// The header's width and height are capped for the fuzzer so one input costs little: a frame
// of 16384 x 16384 is valid but needs over a gigabyte of buffers.

#include "video_decoder/fjorn_container.h"

#include "rt/zarvel_bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

constexpr uint32_t MaximumFuzzedSide = 256;
constexpr uint32_t MaximumFuzzedFrames = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace zarvel;
    if (Size >= 28 && (ReadUInt32LE(Data + 20) > MaximumFuzzedSide || ReadUInt32LE(Data + 24) > MaximumFuzzedSide))
    {
        return 0;
    }
    // An exact heap copy: any read past the input is caught.
    const std::vector<uint8_t> Bytes(Data, Data + Size);
    for (const uint32_t Flags : {FjornOpenTexture, FjornOpenTextureWithAlpha})
    {
        FjornDecoder* Decoder = FjornOpen(Bytes.data(), Bytes.size(), Flags);
        if (Decoder == nullptr)
        {
            continue;
        }
        const fjorn_frame_view View = FjornCurrentFrame(Decoder);
        const uint32_t Frames = Size >= 12 ? ReadUInt32LE(Data + 8) : 1;
        const uint32_t Width = static_cast<uint32_t>(View.Width);
        const uint32_t Height = static_cast<uint32_t>(View.Height);
        for (uint32_t Frame = 0; Frame < Frames && Frame < MaximumFuzzedFrames; ++Frame)
        {
            FjornDoFrame(Decoder);
            for (const uint32_t Surface : {1u, 5u, 8u, 13u, 15u})
            {
                const uint32_t Pitch = Width * 4;
                std::vector<uint8_t> Full(size_t(Pitch) * Height * 2);
                FjornCopyToBuffer(Decoder, Full.data(), static_cast<int32_t>(Pitch), Height, 0, 0,
                                  Surface | FjornCopyAll);
                std::vector<uint8_t> Small(size_t(Pitch / 2 + 1) * (Height / 2 + 1) * 2);
                FjornCopyToBuffer(Decoder, Small.data(), -static_cast<int32_t>(Pitch / 2 + 1), Height / 2 + 1, 1, 1,
                                  Surface | (Frame % 2 == 0 ? FjornCopyAll : 0));
            }
            FjornNextFrame(Decoder);
        }
        FjornClose(Decoder);
    }
    return 0;
}
