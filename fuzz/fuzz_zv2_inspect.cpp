// Feeds arbitrary bytes to the ZV2 reader: the header and layout checks, the fixup map, and
// both walks of the record tree (JSON and summary), which decode every type definition,
// string and array reached from the root. Random bytes almost never carry a right CRC, so
// each input is also read once more with its CRC put right, to reach the checks behind it.

#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_crc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr size_t CRCFieldOffset = zarvel::ZV2MagicBlockSize + 8; // in the file header

void ReadAndWalk(const uint8_t* Data, size_t Size)
{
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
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
