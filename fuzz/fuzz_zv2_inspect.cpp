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

// A compressed section may claim up to 4 GB of expanded data. The reader's output grows only
// with what decodes, but a valid stream may expand that far, so inputs claiming more than
// this are not read (the fuzzer's memory limit).
constexpr uint64_t ExpansionLimit = 64u << 20;

bool ClaimsTooMuch(const uint8_t* Data, size_t Size)
{
    if (Size < zarvel::ZV2CRCStart)
    {
        return false;
    }
    const uint32_t Count = zarvel::DecodeFileHeader(Data + zarvel::ZV2MagicBlockSize).SectionCount;
    uint64_t Total = 0;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const size_t At = zarvel::ZV2CRCStart + size_t(zarvel::ZV2SectionHeaderSize) * Index;
        if (At + zarvel::ZV2SectionHeaderSize > Size)
        {
            break;
        }
        Total += zarvel::DecodeSectionHeader(Data + At).ExpandedDataSize;
    }
    return Total > ExpansionLimit;
}

void ReadAndWalk(const uint8_t* Data, size_t Size)
{
    if (ClaimsTooMuch(Data, Size))
    {
        return;
    }
    zarvel::ZV2File File;
    std::string Error;
    if (!zarvel::ReadZV2File(Data, Size, &File, &Error))
    {
        return;
    }
    std::string Text;
    zarvel::WriteZV2Json(File, &Text, &Error);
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
