// Feeds arbitrary bytes to the S3TC image decoders. Byte 0 chooses the S3TC format (its value
// modulo 5: 0 to 3, and 4 for a format that decodes nothing), bytes 1 and 2 the width and the
// height (each modulo 68, so sides of 0 to 67 pixels, multiples of 4 and not); the rest are
// the blocks. The blocks and the destination are copied into buffers of exactly their sizes,
// so a read past the blocks or a write past the image is caught, and the pixels that no whole
// block covers must come back as they were.

#include "rt/zarvel_s3tc_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 3)
    {
        return 0;
    }
    const int32_t Format = Data[0] % 5;
    const int32_t Width = Data[1] % 68;
    const int32_t Height = Data[2] % 68;
    const std::vector<uint8_t> Blocks(Data + 3, Data + Size);
    const uint8_t Fill = 0xA5;
    std::vector<uint8_t> Image(size_t(Width) * size_t(Height) * 4, Fill);
    zarvel::DecodeS3TCImage(Format, Blocks.data(), Blocks.size(), Width, Height, Image.data());

    // Whole blocks inside the image and inside the bytes, in row order.
    const size_t BlockSize = Format < 2 ? 8 : 16;
    const size_t BlocksPerRow = size_t(Width) / 4;
    const size_t Decodable = Format > 3 ? 0 : Blocks.size() / BlockSize;
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = 0; X < Width; ++X)
        {
            const bool InBlock = X < int32_t(BlocksPerRow * 4) && Y < Height / 4 * 4;
            const bool Decoded = InBlock && size_t(Y / 4) * BlocksPerRow + size_t(X / 4) < Decodable;
            if (!Decoded)
            {
                const uint8_t* Pixel = Image.data() + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
                if (Pixel[0] != Fill || Pixel[1] != Fill || Pixel[2] != Fill || Pixel[3] != Fill)
                {
                    __builtin_trap();
                }
            }
        }
    }
    return 0;
}
