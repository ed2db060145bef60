#pragma once

// Fjorn containers held in memory: open, decode a frame, copy it into a pixel buffer, close.
// A container is a 44-byte header, the audio track tables, a frame index and the frames; each
// frame's video part holds an optional alpha plane, a luma plane and two chroma planes at half
// resolution (4:2:0). The system decodes only the first frame of a legacy texture container,
// but every block type and copy is supported.

#include <cstdint>

namespace zarvel
{

struct FjornDecoder; // the state of one open container; owned by the caller until FjornClose

// Open flags the system passes for a texture without and with alpha.
inline constexpr uint32_t FjornOpenTexture = 0x7C084000;
inline constexpr uint32_t FjornOpenTextureWithAlpha = 0x7C184000;
// Copy flag: convert every pixel of the frame (without it only the blocks the change mask marks).
inline constexpr uint32_t FjornCopyAll = 0x80000000;

// Opens the SourceSize bytes at Source (OpenFlags must have 0x04000000: a container in memory),
// which stay valid until FjornClose. Null on failure, with the reason in FjornGetLastError.
FjornDecoder* FjornOpen(const uint8_t* Source, uint64_t SourceSize, uint32_t OpenFlags);

// Decodes the current frame (frame 1 right after the open) unless it is the frame decoded last.
// 0 on success; non-zero when the frame is damaged (the reason in FjornGetLastError).
uint32_t FjornDoFrame(FjornDecoder* Decoder);

// Makes the next frame current (wrapping after the last); the next FjornDoFrame decodes it.
void FjornNextFrame(FjornDecoder* Decoder);

// Converts the decoded frame into Dest, rows DestPitch bytes apart (negative: bottom-up),
// DestHeight rows, the frame's top-left pixel at (DestX, DestY), clipped to the destination.
// The low 4 bits of CopyFlags select the surface (pixel format). 0 normally.
uint32_t FjornCopyToBuffer(FjornDecoder* Decoder, void* Dest, int32_t DestPitch, uint32_t DestHeight, uint32_t DestX,
                           uint32_t DestY, uint32_t CopyFlags);

// Frees the frame buffers and the decoder; null is ignored.
void FjornClose(FjornDecoder* Decoder);

// The text of the last failure of FjornOpen or FjornDoFrame on the calling thread.
const char* FjornGetLastError();

// The decoded planes of the newest frame, for tests and tools: luma LumaWidth x LumaHeight
// bytes (the row stride is LumaWidth), the two chroma planes ChromaWidth x ChromaHeight in the
// frame buffer's order (for versions 'h' and 'i' V then U), and the alpha plane (null when not
// decoded). The width and height are the (possibly doubled) frame size in pixels.
struct fjorn_frame_view
{
    const uint8_t* Luma = nullptr;
    const uint8_t* FirstChroma = nullptr;
    const uint8_t* SecondChroma = nullptr;
    const uint8_t* Alpha = nullptr;
    int32_t LumaWidth = 0;
    int32_t LumaHeight = 0;
    int32_t ChromaWidth = 0;
    int32_t ChromaHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};
fjorn_frame_view FjornCurrentFrame(const FjornDecoder* Decoder);

} // namespace zarvel
