/*
 * Builds trees of settings in an arena, looks up and changes their values, and moves those values
 * between trees or through a binary block. A requester links items and child requesters, and a
 * combobox item points to a further requester whose children are its choices, so searching,
 * cloning and storing recurse through both. Two trees are matched by identifier, not by position
 * or pointer, so their shapes may differ. Unlinking a record does not free it, as its memory
 * belongs to the arena. Before writing a block, measure the same unchanged tree with
 * RequesterBlockSize to get the buffer's size.
 */
#include "ui/zarvel_requester.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace zarvel
{

int32_t IdentitySliderMap(int32_t Position)
{
    return Position;
}

// The slider's position is the exponent: position 10 gives 1024. The mask keeps the shift count
// within 0 to 31, since shifting a 32-bit value by more is undefined, so position 32 wraps round
// to 1.
int32_t PowerOfTwoSliderMap(int32_t Position)
{
    return static_cast<int32_t>(1u << (static_cast<uint32_t>(Position) & 31u));
}

namespace
{

// One zero-filled record from Arena.
template <typename Record>
Record* NewArenaRecord(MemoryArena* Arena)
{
    Record* Made = static_cast<Record*>(ArenaAllocate(Arena, sizeof(Record)));
    if (Made != nullptr)
    {
        // The zero fill is what gives a new record null links, no lock and no enabling item; the
        // callers set just the fields that differ.
        FillBytes(sizeof(Record), 0, Made);
    }
    return Made;
}

// Appends at the tail through LastItem, so items keep the order in which they were added, which
// cloning and block writing follow too. A null Target gives null, and the setters accept a null
// item, so a run of building calls can go on after a failed allocation.
RequesterItem* NewItem(Requester* Target, uint32_t Identifier, uint32_t Kind, const char* Label, const char* Help)
{
    if (Target == nullptr || Target->Arena == nullptr)
    {
        return nullptr;
    }
    RequesterItem* Item = NewArenaRecord<RequesterItem>(Target->Arena);
    if (Item == nullptr)
    {
        return nullptr;
    }
    Item->Label = Label;
    Item->Help = Help;
    Item->Identifier = Identifier;
    Item->Kind = Kind;
    if (Target->LastItem != nullptr)
    {
        Target->LastItem->NextItem = Item;
    }
    else
    {
        Target->FirstItem = Item;
    }
    Target->LastItem = Item;
    return Item;
}

bool IsComboBox(const RequesterItem* Item)
{
    return Item != nullptr && Item->Kind == ComboBoxItem;
}

// Gives null for a null item, another kind or a combobox without choices, and the recursive
// functions take that null as an empty tree. The kind is tested first because Value holds a
// different member for each kind.
Requester* ChoicesOf(const RequesterItem* Item)
{
    return IsComboBox(Item) ? Item->Value.ComboBox.Choices : nullptr;
}

// The choice of Choices with the identifier of Selected, or null.
Requester* MatchingChoice(const Requester* Choices, const Requester* Selected)
{
    return Selected != nullptr ? FindChildRequester(Choices, Selected->Identifier) : nullptr;
}

int32_t RoundToInt32(float Value)
{
    if (std::isnan(Value))
    {
        return 0;
    }
    // The default rounding mode rounds halves to even.
    const double Rounded = std::nearbyint(static_cast<double>(Value));
    // Compared as double, which holds both int32 limits exactly; a float cannot represent
    // 2147483647.
    if (Rounded >= 2147483647.0)
    {
        return INT32_MAX;
    }
    if (Rounded <= -2147483648.0)
    {
        return INT32_MIN;
    }
    return static_cast<int32_t>(Rounded);
}

} // namespace

// Links the new requester as the last child of Parent. With a null Parent it stands alone, as the
// root of a tree or the holder of a combobox's choices. Name and Description are stored as
// pointers, so the texts must outlive the requester.
Requester* NewRequester(MemoryArena* Arena, uint32_t Identifier, const char* Name, Requester* Parent,
                        const char* Description)
{
    if (Arena == nullptr)
    {
        return nullptr;
    }
    Requester* Made = NewArenaRecord<Requester>(Arena);
    if (Made == nullptr)
    {
        return nullptr;
    }
    Made->Arena = Arena;
    Made->Name = Name;
    Made->Description = Description;
    Made->Identifier = Identifier;
    if (Parent != nullptr)
    {
        if (Parent->LastChild != nullptr)
        {
            Parent->LastChild->NextSibling = Made;
        }
        else
        {
            Parent->FirstChild = Made;
        }
        Parent->LastChild = Made;
    }
    return Made;
}

RequesterItem* AddCheckbox(Requester* Target, uint32_t Identifier, const char* Label, bool Default, const char* Help)
{
    RequesterItem* Item = NewItem(Target, Identifier, CheckboxItem, Label, Help);
    if (Item != nullptr)
    {
        // Default fills both fields, so the item starts at its default and the later setters
        // change the value alone.
        Item->Value.Checkbox = {Default, Default};
    }
    return Item;
}

RequesterItem* AddNumber(Requester* Target, uint32_t Identifier, const char* Label, float Minimum, float Maximum,
                         float Default, const char* Help)
{
    RequesterItem* Item = NewItem(Target, Identifier, NumberItem, Label, Help);
    if (Item != nullptr)
    {
        // Maximum comes before Minimum here, the reverse of the parameters. Default is stored as
        // given; clamping happens in SetItemReal.
        Item->Value.Number = {Maximum, Minimum, Default, Default};
    }
    return Item;
}

RequesterItem* AddSlider(Requester* Target, uint32_t Identifier, const char* Label, int32_t Minimum, int32_t Maximum,
                         int32_t Default, SliderMapFunction Map, const char* Help)
{
    RequesterItem* Item = NewItem(Target, Identifier, SliderItem, Label, Help);
    if (Item != nullptr)
    {
        // Position and default are slider positions, not mapped results: with PowerOfTwoSliderMap
        // a default of 8 reads back as 256. A null Map makes the position itself the result.
        Item->Value.Slider = {Maximum, Minimum, Default, Default, Map};
    }
    return Item;
}

RequesterItem* AddSeparator(Requester* Target, uint32_t Identifier)
{
    return NewItem(Target, Identifier, SeparatorItem, nullptr, nullptr);
}

RequesterItem* AddComboBox(Requester* Target, uint32_t Identifier, const char* Label, const char* Help)
{
    return NewItem(Target, Identifier, ComboBoxItem, Label, Help);
}

// Stores the pointer without copying the tree, so changes made to Choices afterwards show through
// the combobox. Items of another kind are left alone, since writing here would overwrite their own
// value.
void SetComboBoxChoices(RequesterItem* Item, Requester* Choices)
{
    if (IsComboBox(Item))
    {
        Item->Value.ComboBox.Choices = Choices;
    }
}

// Choice is expected to be a child of the combobox's choices: cloning, copying and reading find
// the selection again by its identifier among those children.
void SetComboBoxDefault(RequesterItem* Item, Requester* Choice)
{
    if (IsComboBox(Item))
    {
        Item->Value.ComboBox.Selected = Choice;
    }
}

// Add the enabling item to the requester before the items that depend on it, because
// CloneRequester resolves this link in a single forward pass. The links must not form a loop, or
// the walks along them would not end.
void SetEnablingItem(RequesterItem* Item, RequesterItem* EnablingItem)
{
    if (Item != nullptr)
    {
        Item->EnablingItem = EnablingItem;
    }
}

// Looks at direct children alone, unlike FindItem, and returns the first one when identifiers
// repeat.
Requester* FindChildRequester(const Requester* Parent, uint32_t Identifier)
{
    for (Requester* Child = Parent != nullptr ? Parent->FirstChild : nullptr; Child != nullptr;
         Child = Child->NextSibling)
    {
        if (Child->Identifier == Identifier)
        {
            return Child;
        }
    }
    return nullptr;
}

// Searches depth first: each item, then the items inside its choices, then the child requesters.
// All choices are searched, selected or not. When an identifier occurs twice, the first in this
// order wins, so identifiers should be unique across the whole tree.
RequesterItem* FindItem(const Requester* Target, uint32_t Identifier)
{
    if (Target == nullptr)
    {
        return nullptr;
    }
    for (RequesterItem* Item = Target->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        if (Item->Identifier == Identifier)
        {
            return Item;
        }
        if (RequesterItem* InChoices = FindItem(ChoicesOf(Item), Identifier))
        {
            return InChoices;
        }
    }
    for (Requester* Child = Target->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        if (RequesterItem* InChild = FindItem(Child, Identifier))
        {
            return InChild;
        }
    }
    return nullptr;
}

// Gives the effective value: a slider's position goes through its map and a number is rounded.
// Comboboxes and separators answer 0, which IsItemEnabled takes as off.
int32_t GetItemInteger(const RequesterItem* Item)
{
    if (Item == nullptr)
    {
        return 0;
    }
    switch (Item->Kind)
    {
    case CheckboxItem:
        return Item->Value.Checkbox.Value;
    case NumberItem:
        return RoundToInt32(Item->Value.Number.Value);
    case SliderItem:
        return Item->Value.Slider.Map != nullptr ? Item->Value.Slider.Map(Item->Value.Slider.Position)
                                                 : Item->Value.Slider.Position;
    default:
        return 0;
    }
}

float GetItemReal(const RequesterItem* Item)
{
    if (Item == nullptr)
    {
        return 0.0f;
    }
    switch (Item->Kind)
    {
    case NumberItem:
        return Item->Value.Number.Value;
    case CheckboxItem:
    case SliderItem:
        // Goes through GetItemInteger so that a slider's map applies here too, while a number
        // above is returned without rounding.
        return static_cast<float>(GetItemInteger(Item));
    default:
        return 0.0f;
    }
}

void SetItemInteger(RequesterItem* Item, int32_t Value)
{
    if (Item == nullptr)
    {
        return;
    }
    if (Item->Kind == CheckboxItem)
    {
        Item->Value.Checkbox.Value = Value != 0;
    }
    else if (Item->Kind == NumberItem)
    {
        SetItemReal(Item, static_cast<float>(Value));
    }
}

// Clamps to the item's range: with limits 0 and 1, a value of 3 is stored as 1. CopyItemValue and
// block reading store directly and do not pass through this clamp.
void SetItemReal(RequesterItem* Item, float Value)
{
    if (Item == nullptr || Item->Kind != NumberItem)
    {
        return;
    }
    const NumberValue& Number = Item->Value.Number;
    Item->Value.Number.Value = Value < Number.Minimum ? Number.Minimum : Value > Number.Maximum ? Number.Maximum : Value;
}

// The whole chain must be on: if A is enabled by B and B by C, switching C off disables A even
// while B is checked. The test uses the rounded integer, so an enabling number of 0.4 counts as
// off.
bool IsItemEnabled(const RequesterItem* Item)
{
    if (Item == nullptr)
    {
        return false;
    }
    for (const RequesterItem* Enabling = Item->EnablingItem; Enabling != nullptr; Enabling = Enabling->EnablingItem)
    {
        if (GetItemInteger(Enabling) == 0)
        {
            return false;
        }
    }
    return true;
}

// Counts the links up to an item that nothing enables: with A enabled by B and B by C, A has depth
// 2 and C has 0.
int32_t GetEnablingDepth(const RequesterItem* Item)
{
    int32_t Depth = 0;
    for (const RequesterItem* Enabling = Item != nullptr ? Item->EnablingItem : nullptr; Enabling != nullptr;
         Enabling = Enabling->EnablingItem)
    {
        ++Depth;
    }
    return Depth;
}

// Makes a deep copy of items, choices and children, with the texts shared by pointer. Source is
// not const because each of its items gets a CopyLink to its copy, so two threads must not clone
// the same tree at once. A failed allocation anywhere gives null, and what was already copied
// stays in the arena.
Requester* CloneRequester(MemoryArena* Arena, Requester* Source, Requester* Parent)
{
    if (Source == nullptr)
    {
        return nullptr;
    }
    Requester* Copy = NewRequester(Arena, Source->Identifier, Source->Name, Parent, Source->Description);
    if (Copy == nullptr)
    {
        return nullptr;
    }
    for (RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        RequesterItem* Made = NewItem(Copy, Item->Identifier, Item->Kind, Item->Label, Item->Help);
        if (Made == nullptr)
        {
            return nullptr;
        }
        Made->Locked = Item->Locked;
        // Copies defaults, limits and the slider map along with the value. For a combobox this
        // also copies pointers into the source tree, which the steps below replace.
        Made->Value = Item->Value;
        Item->CopyLink = Made;
        // The enabling item precedes the items it enables, so its copy is already made.
        Made->EnablingItem = Item->EnablingItem != nullptr ? Item->EnablingItem->CopyLink : nullptr;
        if (Requester* Choices = ChoicesOf(Item))
        {
            Requester* CopiedChoices = CloneRequester(Arena, Choices, nullptr);
            if (CopiedChoices == nullptr)
            {
                return nullptr;
            }
            Made->Value.ComboBox.Choices = CopiedChoices;
            // The selection is looked up again among the copied choices; keeping the old pointer
            // would tie the copy to the source tree.
            Made->Value.ComboBox.Selected = MatchingChoice(CopiedChoices, Item->Value.ComboBox.Selected);
        }
        else if (IsComboBox(Item))
        {
            Made->Value.ComboBox.Selected = nullptr;
        }
    }
    for (Requester* Child = Source->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        if (CloneRequester(Arena, Child, Copy) == nullptr)
        {
            return nullptr;
        }
    }
    return Copy;
}

namespace
{

// Unlinks from a list (First to Last along Next) every member for which Keep is false.
template <typename Member, typename KeepFunction>
void KeepListMembers(Member*& First, Member*& Last, Member* Member::*Next, KeepFunction&& Keep)
{
    Member* Kept = nullptr;
    for (Member* At = First; At != nullptr; At = At->*Next)
    {
        if (Keep(At))
        {
            (Kept != nullptr ? Kept->*Next : First) = At;
            Kept = At;
        }
    }
    (Kept != nullptr ? Kept->*Next : First) = nullptr;
    Last = Kept;
}

} // namespace

// Trims Target to what Other also has, leaving Other untouched and the remaining values of Target
// as they were. Items are matched anywhere in Other by FindItem, children just among its direct
// children. A null Other changes nothing instead of emptying Target.
void KeepCommonItems(const Requester* Other, Requester* Target)
{
    if (Other == nullptr || Target == nullptr)
    {
        return;
    }
    KeepListMembers(Target->FirstItem, Target->LastItem, &RequesterItem::NextItem, [&](RequesterItem* Item) {
        const RequesterItem* Match = FindItem(Other, Item->Identifier);
        if (Match != nullptr && IsComboBox(Item))
        {
            // A match without choices, which includes a match of another kind, must clear them
            // here, because the recursive call returns at once on a null Other and would leave the
            // list whole.
            if (ChoicesOf(Match) == nullptr)
            {
                Item->Value.ComboBox.Choices = nullptr;
            }
            KeepCommonItems(ChoicesOf(Match), Item->Value.ComboBox.Choices);
        }
        return Match != nullptr;
    });
    KeepListMembers(Target->FirstChild, Target->LastChild, &Requester::NextSibling, [&](Requester* Child) {
        const Requester* Match = FindChildRequester(Other, Child->Identifier);
        KeepCommonItems(Match, Child);
        return Match != nullptr;
    });
}

// Without Force, a locked target keeps its value and its lock. The lock is copied together with
// the value, so once a locked source has been applied, later unforced copies leave the item alone.
// Limits and defaults of the target stay as they are.
void CopyItemValue(const RequesterItem* Source, RequesterItem* Target, bool Force)
{
    if (Source == nullptr || Target == nullptr)
    {
        return;
    }
    if (Force || Target->Locked == 0)
    {
        Target->Locked = Source->Locked;
        // Items that share an identifier but differ in kind pass on the lock alone, since their
        // values have different layouts.
        if (Source->Kind == Target->Kind)
        {
            switch (Target->Kind)
            {
            case CheckboxItem:
                Target->Value.Checkbox.Value = Source->Value.Checkbox.Value;
                break;
            case NumberItem:
                Target->Value.Number.Value = Source->Value.Number.Value;
                break;
            case SliderItem:
                Target->Value.Slider.Position = Source->Value.Slider.Position;
                break;
            case ComboBoxItem:
                // The selection becomes the target's own choice with the same identifier, or null
                // when it has none.
                Target->Value.ComboBox.Selected =
                    MatchingChoice(Target->Value.ComboBox.Choices, Source->Value.ComboBox.Selected);
                break;
            default:
                break;
            }
        }
    }
    // The sub-settings of the choices follow whatever the combobox's own lock says.
    if (IsComboBox(Source) && IsComboBox(Target))
    {
        ApplyRequesterValues(Source->Value.ComboBox.Choices, Target->Value.ComboBox.Choices, Force);
    }
}

// Walks Target, not Source, so settings that exist only in Source are ignored and those only in
// Target keep their values.
void ApplyRequesterValues(const Requester* Source, Requester* Target, bool Force)
{
    if (Source == nullptr || Target == nullptr)
    {
        return;
    }
    for (RequesterItem* Item = Target->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        if (const RequesterItem* Match = FindItem(Source, Item->Identifier))
        {
            CopyItemValue(Match, Item, Force);
        }
    }
    for (Requester* Child = Target->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        if (const Requester* Match = FindChildRequester(Source, Child->Identifier))
        {
            ApplyRequesterValues(Match, Child, Force);
        }
    }
}

// Path lists identifiers from the outside in, with a combobox followed by the choice to enter. For
// the path 5, 7, 9, where 5 is a combobox, the search finds 5, moves into its choice 7 and then
// finds item 9 there. A step that finds nothing ends the call without a change, and an empty path
// leaves Found null, which CopyItemValue ignores.
void ApplyItemPath(const RequesterItem* SourceItem, Requester* Target, uint32_t PathLength, const uint32_t* Path,
                   bool Force)
{
    if (SourceItem == nullptr || Path == nullptr)
    {
        return;
    }
    const Requester* At = Target;
    RequesterItem* Found = nullptr;
    uint32_t Index = 0;
    while (Index < PathLength)
    {
        Found = FindItem(At, Path[Index]);
        if (Found == nullptr)
        {
            return;
        }
        // The length test keeps Path[Index + 1] inside the array. A path ending at the combobox
        // targets the combobox itself, and so does one ending at a choice, since Found still
        // points to the combobox.
        if (IsComboBox(Found) && PathLength - Index > 1)
        {
            At = FindChildRequester(ChoicesOf(Found), Path[Index + 1]);
            if (At == nullptr)
            {
                return;
            }
            Index += 2;
        }
        else
        {
            Index += 1;
        }
    }
    CopyItemValue(SourceItem, Found, Force);
}

// The requester block.

namespace
{

constexpr uint32_t EntryHeaderSize = 8;   // Identifier, Size
constexpr uint32_t FixedPayloadSize = 8; // Locked and the value of a checkbox, number or slider

void LogCorruptedSettings()
{
    Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Corrupted settings data encountered", ZARVEL_HERE);
}

// Logs just the first overrun of a reader, and only when values are being applied, so a pass with
// Apply false stays silent.
void MarkOverrun(BlockReader& Reader)
{
    if (!Reader.Overrun && Reader.Apply)
    {
        LogCorruptedSettings();
    }
    Reader.Overrun = true;
}

// Must agree byte for byte with WritePayload, which fills the space measured here. Zero means that
// the item is not stored at all, as for a separator. A combobox with an empty choices requester
// takes 8 + 12 = 20 bytes, one without choices 4.
uint32_t PayloadSize(const RequesterItem* Item)
{
    switch (Item->Kind)
    {
    case CheckboxItem:
    case NumberItem:
    case SliderItem:
        return FixedPayloadSize;
    case ComboBoxItem:
        // Locked, then with choices Selected and the choices block.
        return Item->Value.ComboBox.Choices != nullptr ? 8 + RequesterBlockSize(Item->Value.ComboBox.Choices) : 4;
    default:
        return 0;
    }
}

uint8_t* PutUInt32(uint8_t* At, uint32_t Value)
{
    WriteUInt32LE(At, Value);
    return At + 4;
}

uint8_t* WritePayload(const RequesterItem* Item, uint8_t* At)
{
    const uint32_t Locked = Item->Locked != 0 ? 1 : 0;
    switch (Item->Kind)
    {
    case CheckboxItem:
        At = PutUInt32(At, Locked);
        return PutUInt32(At, Item->Value.Checkbox.Value != 0 ? 1 : 0);
    case NumberItem:
        // A number's lock is stored as a float, 1.0 or 0.0, where the other kinds store an
        // integer; ReadPayload decodes it the same way.
        At = PutUInt32(At, std::bit_cast<uint32_t>(Locked != 0 ? 1.0f : 0.0f));
        return PutUInt32(At, std::bit_cast<uint32_t>(Item->Value.Number.Value));
    case SliderItem:
        At = PutUInt32(At, Locked);
        return PutUInt32(At, static_cast<uint32_t>(Item->Value.Slider.Position));
    case ComboBoxItem: {
        At = PutUInt32(At, Locked);
        const ComboBoxValue& Combo = Item->Value.ComboBox;
        if (Combo.Choices == nullptr)
        {
            return At;
        }
        // Zero stands for no selection, so a choice whose identifier is 0 cannot be told from none
        // when read back.
        At = PutUInt32(At, Combo.Selected != nullptr ? Combo.Selected->Identifier : 0);
        return WriteRequesterBlock(Combo.Choices, At);
    }
    default:
        return At;
    }
}

// Reads one payload (the bytes of its entry) into Item, by Item's kind.
void ReadPayload(RequesterItem* Item, BlockReader& Entry)
{
    uint32_t Locked = 0;
    uint32_t Value = 0;
    switch (Item->Kind)
    {
    case CheckboxItem:
    case NumberItem:
    case SliderItem: {
        // The two words are read as the kind says even when the entry's Size is shorter (a
        // file written for another version of the item): the bytes after the entry are read
        // then, within the buffer, and the next entry still starts Size bytes on.
        BlockReader Words = {Entry.At, Entry.Outer != nullptr ? Entry.Outer : Entry.End, Entry.Apply, false};
        if (!TakeUInt32(Words, &Locked) || !TakeUInt32(Words, &Value))
        {
            // The failed read marked and logged Words, which is a separate reader, so the flag is
            // set on Entry directly to pass the overrun on without a second log line.
            Entry.Overrun = true;
            return;
        }
        // With Apply false both words have been taken to check that they fit, and the item is left
        // unchanged.
        if (!Entry.Apply)
        {
            return;
        }
        if (Item->Kind == CheckboxItem)
        {
            Item->Locked = Locked != 0;
            Item->Value.Checkbox.Value = Value != 0;
        }
        else if (Item->Kind == NumberItem)
        {
            Item->Locked = std::bit_cast<float>(Locked) != 0.0f;
            Item->Value.Number.Value = std::bit_cast<float>(Value); // as stored: loading does not clamp
        }
        else
        {
            Item->Locked = Locked != 0;
            Item->Value.Slider.Position = static_cast<int32_t>(Value);
        }
        return;
    }
    case ComboBoxItem: {
        if (!TakeUInt32(Entry, &Locked))
        {
            return;
        }
        if (Entry.Apply)
        {
            Item->Locked = Locked != 0;
        }
        Requester* Choices = Item->Value.ComboBox.Choices;
        // The order follows WritePayload: lock, selected identifier, choices block. Any failure
        // ends here before the selection changes, though the lock has already been stored.
        if (Choices == nullptr || !TakeUInt32(Entry, &Value) || !ReadRequesterBlock(Choices, Entry))
        {
            return;
        }
        // A stored 0 keeps the current selection, while an identifier that matches no choice sets
        // it to null.
        if (Entry.Apply && Value != 0)
        {
            Item->Value.ComboBox.Selected = FindChildRequester(Choices, Value);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

// On failure the position and *Value stay unchanged and the reader is marked. Every later call on
// that reader then fails as well, so a caller may check once after several reads.
bool TakeUInt32(BlockReader& Reader, uint32_t* Value)
{
    if (Reader.Overrun || Reader.End - Reader.At < 4)
    {
        MarkOverrun(Reader);
        return false;
    }
    *Value = ReadUInt32LE(Reader.At);
    Reader.At += 4;
    return true;
}

// The return value says whether a word could be read, not whether it matched. A wrong marker still
// returns true with *Matches false, and *Matches is not written when the read fails.
bool TakeMarker(BlockReader& Reader, uint32_t Expected, bool* Matches)
{
    uint32_t Marker = 0;
    if (!TakeUInt32(Reader, &Marker))
    {
        return false;
    }
    *Matches = Marker == Expected;
    if (!*Matches && Reader.Apply)
    {
        LogCorruptedSettings();
    }
    return true;
}

// Cuts the next Size bytes off as a reader of their own and moves Reader past them, so an entry
// that is not fully read does not disturb the next one. If too few bytes are left, the result is
// empty and already marked as overrun.
BlockReader TakeEntry(BlockReader& Reader, uint32_t Size)
{
    if (Reader.Overrun || static_cast<size_t>(Reader.End - Reader.At) < Size)
    {
        MarkOverrun(Reader);
        return {Reader.At, Reader.At, Reader.Apply, true};
    }
    // The outermost end is handed down through nested entries, because ReadPayload may read a
    // fixed payload past a short entry but not past that end.
    const BlockReader Entry = {Reader.At, Reader.At + Size, Reader.Apply, false,
                               Reader.Outer != nullptr ? Reader.Outer : Reader.End};
    Reader.At += Size;
    return Entry;
}

// Counts the fixed 12 bytes even for a null Source, matching the empty block written for it. One
// checkbox makes 12 + 8 + 8 = 28 bytes.
uint32_t RequesterBlockSize(const Requester* Source)
{
    uint32_t Size = 12; // marker, ItemCount, ChildCount
    if (Source == nullptr)
    {
        return Size;
    }
    for (const RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        const uint32_t Payload = PayloadSize(Item);
        Size += Payload != 0 ? EntryHeaderSize + Payload : 0;
    }
    for (const Requester* Child = Source->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        Size += EntryHeaderSize + RequesterBlockSize(Child);
    }
    return Size;
}

// Buffer must hold RequesterBlockSize(Source) bytes, as no bound is checked while writing. Returns
// the position just after the block, which lets nested blocks follow one another.
uint8_t* WriteRequesterBlock(const Requester* Source, uint8_t* Buffer)
{
    uint8_t* At = PutUInt32(Buffer, RequesterBlockMarker);
    // The count's place is reserved and filled in after the loop, because items without a payload
    // are skipped and the number is not known beforehand.
    uint8_t* CountAt = At;
    At += 4;
    uint32_t Count = 0;
    for (const RequesterItem* Item = Source != nullptr ? Source->FirstItem : nullptr; Item != nullptr;
         Item = Item->NextItem)
    {
        const uint32_t Payload = PayloadSize(Item);
        if (Payload == 0)
        {
            continue;
        }
        At = PutUInt32(At, Item->Identifier);
        At = PutUInt32(At, Payload);
        At = WritePayload(Item, At);
        ++Count;
    }
    WriteUInt32LE(CountAt, Count);

    CountAt = At;
    At += 4;
    Count = 0;
    for (const Requester* Child = Source != nullptr ? Source->FirstChild : nullptr; Child != nullptr;
         Child = Child->NextSibling)
    {
        At = PutUInt32(At, Child->Identifier);
        At = PutUInt32(At, RequesterBlockSize(Child));
        At = WriteRequesterBlock(Child, At);
        ++Count;
    }
    WriteUInt32LE(CountAt, Count);
    return At;
}

// Fills an existing tree and creates nothing: entries whose identifier is not in Target are
// ignored, and items without an entry keep their values. The result covers the marker and entry
// lists, as the two callbacks do not report failures of their own.
bool ReadRequesterBlock(Requester* Target, BlockReader& Reader)
{
    const auto ReadItem = [&](uint32_t Identifier, BlockReader& Entry) {
        if (RequesterItem* Item = FindItem(Target, Identifier))
        {
            ReadPayload(Item, Entry);
        }
    };
    const auto ReadChild = [&](uint32_t Identifier, BlockReader& Entry) {
        if (Requester* Child = FindChildRequester(Target, Identifier))
        {
            ReadRequesterBlock(Child, Entry);
        }
    };
    return ReadMarkedBlock(Reader, RequesterBlockMarker, [&] {
        // Items come before children, as WriteRequesterBlock stores them; if the item list fails,
        // the position of the child list is unknown and it is not tried.
        return ReadCountedEntries(Reader, ReadItem) && ReadCountedEntries(Reader, ReadChild);
    });
}

} // namespace zarvel
