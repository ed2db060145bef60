#pragma once

// The requester model. A requester is a titled group of items (checkboxes, numbers,
// sliders, separators and comboboxes) that may contain further requesters; every setting a
// user can influence is one item, addressed by a numeric identifier. An identifier is unique
// within its requester and the choices of its comboboxes only: the same number may mean
// different settings in different requesters.
//
// A combobox offers the children of its Choices requester; a choice's identifier is the
// combobox's value, and the choice's own items are sub-settings that belong to it.
//
// Requesters and items live in the arena their requester was made from and are released with
// it. Every operation accepts null requesters and items: builders then return null, reads
// give 0 or false, changes do nothing.
//
// The requester block is the serialised form of a requester's values (32-bit little-endian
// throughout, no header, alignment or checksum):
//
//   u32 0xCA5EEEEE, u32 ItemCount, ItemCount x (u32 Identifier, u32 Size, Size payload bytes),
//   u32 ChildCount, ChildCount x (u32 Identifier, u32 Size, the child's requester block)
//
// Items are written in order when their payload is not empty (never separators); every
// child requester is written. Payloads: checkbox u32 Locked, u32 Value; number f32 Locked
// (0.0 or 1.0), f32 Value; slider u32 Locked, i32 Position; combobox u32 Locked, then only
// when it has Choices u32 Selected (0 for none) and the Choices requester block.

#include <cstdint>

namespace zarvel
{

struct MemoryArena;
struct Requester;

enum RequesterItemKind : uint32_t
{
    CheckboxItem = 1,
    NumberItem = 2,
    SliderItem = 4,
    SeparatorItem = 6,
    ComboBoxItem = 7,
};

// How a slider's position becomes its value.
using SliderMapFunction = int32_t (*)(int32_t Position);
int32_t IdentitySliderMap(int32_t Position);   // the position itself
int32_t PowerOfTwoSliderMap(int32_t Position); // 1 shifted left by the position modulo 32

struct CheckboxValue
{
    uint8_t Default;
    uint8_t Value;
};

struct NumberValue
{
    float Maximum;
    float Minimum;
    float Default;
    float Value;
};

struct SliderValue
{
    int32_t Maximum;
    int32_t Minimum;
    int32_t Default;
    int32_t Position;
    SliderMapFunction Map;
};

struct ComboBoxValue
{
    Requester* Choices;  // its children are the choices; may be null
    Requester* Selected; // one of those children, or null
};

// The value area; which member is in use follows the item's Kind (separators use none).
union RequesterItemValue
{
    CheckboxValue Checkbox;
    NumberValue Number;
    SliderValue Slider;
    ComboBoxValue ComboBox;
};

struct RequesterItem
{
    const char* Label; // null for separators
    const char* Help;  // null for separators
    uint32_t Identifier;
    uint32_t Locked; // a locked item keeps its value when values are pushed down without force
    RequesterItem* EnablingItem; // usable only while that item's integer value is not 0
    RequesterItem* CopyLink;     // scratch: the copy made by the latest CloneRequester
    uint32_t Kind;               // a RequesterItemKind
    RequesterItemValue Value;
    RequesterItem* NextItem;
};

struct Requester
{
    MemoryArena* Arena; // where its items and copies are allocated
    const char* Name;
    const char* Description; // may be null
    uint32_t Identifier;     // unique among the children of one requester
    Requester* FirstChild;
    Requester* LastChild;
    RequesterItem* FirstItem;
    RequesterItem* LastItem;
    Requester* NextSibling;
};

// Building. Texts are kept as given (not copied) and must outlive the arena. A new item is
// unlocked, holds its default and is appended to the requester's items; a new requester is
// appended to Parent's children when Parent is not null. Each returns null when the arena is
// exhausted or the requester (arena) is null.
Requester* NewRequester(MemoryArena* Arena, uint32_t Identifier, const char* Name, Requester* Parent,
                        const char* Description);
RequesterItem* AddCheckbox(Requester* Target, uint32_t Identifier, const char* Label, bool Default, const char* Help);
RequesterItem* AddNumber(Requester* Target, uint32_t Identifier, const char* Label, float Minimum, float Maximum,
                         float Default, const char* Help);
RequesterItem* AddSlider(Requester* Target, uint32_t Identifier, const char* Label, int32_t Minimum, int32_t Maximum,
                         int32_t Default, SliderMapFunction Map, const char* Help);
RequesterItem* AddSeparator(Requester* Target, uint32_t Identifier);
// A combobox without choices and without a selection.
RequesterItem* AddComboBox(Requester* Target, uint32_t Identifier, const char* Label, const char* Help);
// Both are ignored unless Item is a combobox. SetComboBoxDefault sets Selected.
void SetComboBoxChoices(RequesterItem* Item, Requester* Choices);
void SetComboBoxDefault(RequesterItem* Item, Requester* Choice);
void SetEnablingItem(RequesterItem* Item, RequesterItem* EnablingItem);

// The direct child with Identifier, or null.
Requester* FindChildRequester(const Requester* Parent, uint32_t Identifier);
// Depth first: the requester's items in order, searching into each combobox's Choices
// before going on, then its children in order. The first hit wins, so an identifier used by
// a sub-setting of several choices finds the first choice's item.
RequesterItem* FindItem(const Requester* Target, uint32_t Identifier);

// Checkbox: Value; number: Value rounded to the nearest integer, ties to even (NaN gives 0,
// values beyond the int32 range the nearest limit); slider: Map(Position); others 0.
int32_t GetItemInteger(const RequesterItem* Item);
// Number: Value; checkbox and slider: GetItemInteger; others 0.
float GetItemReal(const RequesterItem* Item);
// Checkbox: Value = (Value != 0); number: SetItemReal. Other kinds are left alone.
void SetItemInteger(RequesterItem* Item, int32_t Value);
// Number: Value clamped to [Minimum, Maximum]. Other kinds are left alone.
void SetItemReal(RequesterItem* Item, float Value);
// True without an enabling item, else while the enabling item is enabled and not 0.
bool IsItemEnabled(const RequesterItem* Item);
// The number of enabling items in the chain above Item.
int32_t GetEnablingDepth(const RequesterItem* Item);

// A deep copy of Source under Parent (may be null), made from Arena: items with their locks
// and values, enabling links pointing at the copies, each combobox with its own copy of its
// choices (Selected the copy's choice of the same identifier), then the children in order.
// An enabling item must precede the items it enables in the same requester. Null when the
// arena is exhausted or Source is null.
Requester* CloneRequester(MemoryArena* Arena, Requester* Source, Requester* Parent);
// Narrows Target to what Other has: items that FindItem does not find in Other are unlinked,
// combobox choices are narrowed recursively (or cleared when Other's combobox has none), and
// children without a child of the same identifier in Other are unlinked, the others
// narrowed.
void KeepCommonItems(const Requester* Other, Requester* Target);
// Unless Target is locked (or Force): Target takes Source's Locked flag and, when both are of
// the same kind, its value (a combobox selects its own choice with the identifier of
// Source's selection, or nothing). Whatever the lock, two comboboxes then apply their
// choices' sub-settings with ApplyRequesterValues.
void CopyItemValue(const RequesterItem* Source, RequesterItem* Target, bool Force);
// Every item of Target takes the value of the item FindItem finds in Source with its
// identifier; every child of Target is applied from Source's child of the same identifier.
void ApplyRequesterValues(const Requester* Source, Requester* Target, bool Force);
// Follows Path from Target to one item and copies SourceItem's value onto it: each step finds
// the identifier with FindItem; a combobox followed by more identifiers takes the next one
// as the identifier of one of its choices and the walk goes on in that choice.
void ApplyItemPath(const RequesterItem* SourceItem, Requester* Target, uint32_t PathLength, const uint32_t* Path,
                   bool Force);

constexpr uint32_t RequesterBlockMarker = 0xCA5EEEEEu;

// The bytes of a settings or requester block being read. Every read is checked against End:
// a count or size that runs past it sets Overrun and ends the reading, so nothing outside the
// bytes is touched. With Apply false the bytes are only checked, in the same walk the real
// read takes: nothing changes and nothing is logged.
struct BlockReader
{
    const uint8_t* At;
    const uint8_t* End;
    bool Apply;
    bool Overrun;
    const uint8_t* Outer = nullptr; // end of the whole buffer (null: End is)
};

// Takes the next u32; false (and Overrun) when fewer than 4 bytes are left.
bool TakeUInt32(BlockReader& Reader, uint32_t* Value);
// Takes a block's marker; false (and Overrun) when fewer than 4 bytes are left. *Matches
// tells whether it is Expected; when not, "Corrupted settings data encountered" is logged
// (when applying).
bool TakeMarker(BlockReader& Reader, uint32_t Expected, bool* Matches);

// A block that starts with Marker: ReadBody() reads the rest. A block with another marker ends
// after it, unread (and logged, see TakeMarker). False when the block ran past the bytes.
template <typename ReadBodyFunction>
bool ReadMarkedBlock(BlockReader& Reader, uint32_t Marker, ReadBodyFunction&& ReadBody)
{
    bool Matches = false;
    if (!TakeMarker(Reader, Marker, &Matches))
    {
        return false;
    }
    return !Matches || ReadBody();
}
// The reader for the next Size bytes, and Reader moved past them; an empty reader with Overrun
// set (and Reader's Overrun set) when fewer bytes are left. Its Outer is the end of the whole
// buffer, for payloads read past a Size that is too short for them.
BlockReader TakeEntry(BlockReader& Reader, uint32_t Size);

// Reads a u32 Count and Count entries of the form u32 Identifier, u32 Size, Size bytes, handing
// each to Read(Identifier, EntryReader), which reads what it knows and may leave the rest: the
// next entry starts Size bytes after the last. False when an entry ran past the bytes.
template <typename ReadEntry>
bool ReadCountedEntries(BlockReader& Reader, ReadEntry&& Read)
{
    uint32_t Count = 0;
    if (!TakeUInt32(Reader, &Count))
    {
        return false;
    }
    // Every entry takes at least its 8-byte header, so the loop ends with the bytes.
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        uint32_t Identifier = 0;
        uint32_t Size = 0;
        if (!TakeUInt32(Reader, &Identifier) || !TakeUInt32(Reader, &Size))
        {
            return false;
        }
        BlockReader Entry = TakeEntry(Reader, Size);
        if (Reader.Overrun)
        {
            return false;
        }
        Read(Identifier, Entry);
        if (Entry.Overrun)
        {
            Reader.Overrun = true;
            return false;
        }
    }
    return true;
}

// The size in bytes of Source's requester block (12 for a null requester).
uint32_t RequesterBlockSize(const Requester* Source);
// Writes the block at Buffer (RequesterBlockSize bytes) and returns the position after it.
uint8_t* WriteRequesterBlock(const Requester* Source, uint8_t* Buffer);
// Reads a requester block into Target (may be null: the block is skipped). Values are taken
// as stored, not clamped; entries for items or children Target does not have are skipped by
// their size. A block that does not start with its marker logs "Corrupted settings data
// encountered" and is left after its marker. False when the block ran past the reader's end
// (also logged when applying): what was read before stays.
bool ReadRequesterBlock(Requester* Target, BlockReader& Reader);

} // namespace zarvel
