// Feeds arbitrary bytes to the settings file loader: the checked walk, the read into the
// sample's settings tree and the push-down to every object node; then every setting of every
// node is read and listed, and the tree is written again, which must load back.

#include "sample_settings.h"

#include "export/zarvel_export_requesters.h"
#include "export/zarvel_settings_text.h"
#include "rt/zarvel_memory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

// Every getter on every item of every node, and on identifiers in use elsewhere.
uint32_t ReadEverySetting(const zarvel::SettingsNode* Node)
{
    uint32_t Sum = 0;
    for (const zarvel::RequesterItem* Item = Node->Requester->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        Sum += static_cast<uint32_t>(zarvel::GetSettingInteger(Node, Item->Identifier));
        Sum += std::bit_cast<uint32_t>(zarvel::GetSettingReal(Node, Item->Identifier)); // any float, even huge
        Sum += zarvel::GetSettingChoice(Node, Item->Identifier);
        Sum += static_cast<uint32_t>(zarvel::GetChoiceItemInteger(Node, Item->Identifier, 24));
        Sum += zarvel::IsItemEnabled(Item) ? 1 : 0;
    }
    Sum += zarvel::IsDataIncluded(Node) ? 1 : 0;
    Sum += static_cast<uint32_t>(zarvel::GetSettingInteger(Node, 74) + zarvel::CountLockedItems(Node));
    for (const zarvel::SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        Sum += ReadEverySetting(Child);
    }
    return Sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > UINT32_MAX)
    {
        return 0;
    }
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    zarvel::SettingsNode* Root = fuzzsettings::NewSampleTree(Arena);
    zarvel::LoadSettingsData(Root, Data, static_cast<uint32_t>(Size));
    volatile uint32_t Sum = ReadEverySetting(Root);
    Sum = Sum + static_cast<uint32_t>(zarvel::FormatSettingsTree(Root).size());

    // What was loaded, written again as a settings file, is always a well-formed file.
    std::vector<uint8_t> Written(zarvel::SettingsBlockSize(Root, 1));
    zarvel::WriteSettingsBlock(Root, 1, Written.data());
    zarvel::SettingsNode* Again = fuzzsettings::NewSampleTree(Arena);
    if (!zarvel::LoadSettingsData(Again, Written.data(), static_cast<uint32_t>(Written.size())))
    {
        __builtin_trap();
    }

    // The same bytes as a lone requester block, applied without the checked walk first.
    zarvel::BlockReader Reader = {Data, Data + Size, true, false};
    zarvel::ReadRequesterBlock(zarvel::NewTextureSettings(Arena), Reader);
    if (Reader.At < Data || Reader.At > Data + Size)
    {
        __builtin_trap();
    }
    zarvel::DestroyMemoryArena(Arena);
    return 0;
}
