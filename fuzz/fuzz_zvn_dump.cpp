// Feeds arbitrary bytes to both readers of the ZVN directory: the dump (marker search, file
// directory, every frame directory and its entry tree) and the converter's ZVNFile with
// every accessor of every frame directory.

#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/zvn2zv2_dump.h"

#include "support/memory_file_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{

void WalkFrameDirectories(const char* Name)
{
    zvn2zv2::LegacyReadStream Stream(Name);
    zvn2zv2::ZVNFile File;
    File.Load(&Stream);
    volatile uint32_t Sum = 0;
    for (uint32_t Index = 0; Index < File.GetFrameDirectoryCount(); ++Index)
    {
        if (!File.LoadFrameDirectory(Index))
        {
            continue;
        }
        const uint32_t Count = File.GetFrameEntryCount();
        for (uint32_t Entry = 0; Entry <= Count; ++Entry)
        {
            const uint8_t* Data = File.GetObjectData(Entry);
            const uint32_t Size = File.GetObjectSize(Entry);
            Sum = Sum + File.GetFrameEntry(Entry).MagicValue;
            if (Data != nullptr && Size != 0)
            {
                Sum = Sum + Data[0] + Data[Size - 1];
            }
        }
    }
    File.Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static FILE* Sink = std::fopen("/dev/null", "w");
    zvntest::MemoryFiles Files;
    Files.Add("input.zvn", std::vector<uint8_t>(Data, Data + Size));
    zvn2zv2::DumpZVNFile("input.zvn", Sink);
    WalkFrameDirectories("input.zvn");
    return 0;
}
