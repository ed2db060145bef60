// Feeds arbitrary bytes to the ZV2 reader: the header and layout checks, the section
// decoders, the fixup map, and both walks of the record tree (JSON and summary), which decode
// every type definition, string and array reached from the root. Random bytes almost never
// carry a right CRC, so each input is also read once more with its CRC put right, to reach
// the checks behind it.
//
// The same bytes are also fed straight to the LZ decoders: byte 0 chooses the type, bytes
// 1 to 6 give three 16-bit contents sizes, the rest is the stored block. A decoder fed garbage
// must stop at its output size without reading or writing outside its buffers.

#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_crc.h"
#include "rt/zarvel_zimble.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr size_t CRCFieldOffset = zarvel::ZV2MagicBlockSize + 8; // in the file header

// A compressed section of a few bytes may claim up to 4 GiB of expanded data; the reader
// refuses a file whose sections claim more than its memory limit before expanding any, and
// this limit keeps the fuzzer inside its own memory limit.
constexpr uint64_t MemoryLimit = 64u << 20;

// The JSON goes nowhere: the walk and the writing are what is exercised, not the text.
class DiscardingSink final : public zarvel::ZV2JsonSink
{
  public:
    bool Write(const char*, size_t) override
    {
        return true;
    }
};

void ReadAndWalk(const uint8_t* Data, size_t Size)
{
    zarvel::ZV2File File;
    std::string Error;
    if (!zarvel::ReadZV2File(Data, Size, &File, &Error, MemoryLimit))
    {
        return;
    }
    DiscardingSink Sink;
    zarvel::WriteZV2Json(File, Sink, &Error);
    std::string Text;
    zarvel::WriteZV2Summary(File, &Text, &Error);
}

void Decode(const uint8_t* Data, size_t Size)
{
    if (Size < 7)
    {
        return;
    }
    const zarvel::ZimbleType Type = (Data[0] & 1) != 0 ? zarvel::ZimbleType::Zimble0 : zarvel::ZimbleType::Zimble1;
    uint32_t Sizes[3];
    uint32_t Total = 0;
    for (uint32_t Contents = 0; Contents < 3; ++Contents)
    {
        Sizes[Contents] = uint32_t(Data[1 + 2 * Contents]) | (uint32_t(Data[2 + 2 * Contents]) << 8);
        Total += Sizes[Contents];
    }
    std::vector<uint8_t> Out(Total);
    zarvel::ZimbleDecompress(Type, Data + 7, Size - 7, Sizes, 3, Out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Decode(Data, Size);
    ReadAndWalk(Data, Size);
    if (Size >= zarvel::ZV2CRCStart)
    {
        std::vector<uint8_t> Fixed(Data, Data + Size);
        zarvel::WriteUInt32LE(Fixed.data() + CRCFieldOffset,
                              zarvel::ComputeCRC32(Fixed.data() + zarvel::ZV2CRCStart, Size - zarvel::ZV2CRCStart));
        ReadAndWalk(Fixed.data(), Fixed.size());
    }
    return 0;
}
