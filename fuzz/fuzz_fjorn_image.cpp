// Feeds arbitrary bytes to the Fjorn still-image decoders. Byte 0 chooses the level: bit 0 the
// codec (Fjorn1 when set), bit 1 alpha (four planes), bit 2 unconverted colour, bits 3 to 5 one
// of eight level sizes (two of them small enough for plain pixels); the rest is the level's
// bytes, given both to the plane decoder and to the image decoder. Neither may read outside
// the bytes, whatever they hold.

#include "rt/zarvel_fjorn_decoding.h"
#include "rt/zarvel_texture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

struct LevelSize
{
    int32_t Width, Height;
};

// Padded to 16: 32 x 32, plain, 32 x 16, 48 x 32, 64 x 16, 16 x 64, plain, 48 x 48.
constexpr LevelSize Sizes[8] = {{20, 20}, {16, 16}, {17, 16}, {40, 24}, {64, 16}, {16, 64}, {8, 8}, {48, 48}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
    {
        return 0;
    }
    const uint8_t Choice = Data[0];
    const LevelSize Level = Sizes[(Choice >> 3) & 7];
    uint32_t Flags = 0;
    Flags |= (Choice & 1) != 0 ? uint32_t(zarvel::FjornUseFjorn1) : 0u;
    Flags |= (Choice & 2) != 0 ? uint32_t(zarvel::FjornHasAlpha) : 0u;
    Flags |= (Choice & 4) != 0 ? uint32_t(zarvel::FjornRGBSpace) : 0u;
    // Copied so that reads past the bytes given are caught.
    const std::vector<uint8_t> Bytes(Data + 1, Data + Size);
    std::string Why;
    std::vector<uint8_t> Pixels;
    zarvel::DecodeFjornImage(Bytes.data(), Bytes.size(), Level.Width, Level.Height, Flags, &Pixels, &Why);

    const int32_t PlaneWidth = (Level.Width + 15) / 16 * 16;
    const int32_t PlaneHeight = (Level.Height + 15) / 16 * 16;
    const int32_t PlaneCount = (Flags & zarvel::FjornHasAlpha) != 0 ? 4 : 3;
    zarvel::fjorn_coded_plane Planes[4];
    zarvel::DecodeFjornPlanes((Flags & zarvel::FjornUseFjorn1) != 0 ? zarvel::fjorn_codec::Fjorn1
                                                                     : zarvel::fjorn_codec::Fjorn0,
                              Bytes.data(), Bytes.size(), PlaneCount, PlaneWidth, PlaneHeight, Planes, &Why);
    return 0;
}
