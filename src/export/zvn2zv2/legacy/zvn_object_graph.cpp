/*
 * Walks the entries of a frame directory with index-range cursors and decodes string tables,
 * reference lists and data extensions from them. A cursor starts at the root, narrows to one
 * entry's children with FirstChild and moves on with Next, which may be called only while IsValid
 * holds. Object bytes are reached through bounded views that point into the directory's data, so
 * decoded extensions depend on that data staying alive. Names are stored as string indices, so the
 * string table has to be loaded before properties are looked up. Decoders count damage in the
 * cursor's tally and carry on with defaults.
 */
#include "export/zvn2zv2/legacy/zvn_object_graph.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_string.h"

namespace zvn2zv2
{

uint32_t ObjectBytes::Word(uint32_t Offset, uint32_t Default) const
{
    return Has(Offset, 4) ? zarvel::ReadUInt32LE(Data + Offset) : Default;
}

float ObjectBytes::Real(uint32_t Offset, float Default) const
{
    return Has(Offset, 4) ? zarvel::ReadReal32LE(Data + Offset) : Default;
}

// An Offset equal to Size is still accepted: of 12 bytes, From(8) has 4, From(12) has none but
// keeps a pointer, and From(13) is null.
ObjectBytes ObjectBytes::From(uint32_t Offset) const
{
    if (Data == nullptr || Offset > Size)
    {
        return {};
    }
    return {Data + Offset, Size - Offset};
}

// For a count of 3 and the four bytes 'a', 0, 'b', 'c', this finds "a" at 0 and "bc" at 2, then
// runs out and returns false with two usable strings. Loading again invalidates pointers that
// Lookup handed out before.
bool StringTable::Load(ObjectBytes Object)
{
    const uint32_t StringCount = Object.Word(0);
    const uint32_t Stated = Object.Word(4);
    const ObjectBytes Text = Object.From(8);
    const uint32_t ByteCount = Stated < Text.Size ? Stated : Text.Size;

    // The copy gets a terminator of its own, so that a last string without one stays inside.
    Bytes.assign(Text.Data, Text.Data + ByteCount);
    Bytes.push_back(0);
    Strings.clear();
    // Never more strings than bytes can start them, whatever StringCount says.
    const uint32_t Possible = ByteCount < StringCount ? ByteCount : StringCount;
    Strings.reserve(Possible);
    uint32_t At = 0;
    while (Strings.size() < StringCount && At < ByteCount)
    {
        // The pointer goes into Bytes, which must therefore not grow or change once this loop has
        // begun.
        Strings.push_back(Bytes.data() + At);
        while (At < ByteCount && Bytes[At] != 0)
        {
            ++At;
        }
        ++At; // past the zero byte
    }
    // Strings the bytes did not hold are null (Lookup answers null past the ones found); they
    // are not stored, because a damaged count may be in the billions.
    return Object.Has(0, 8) && Stated <= Text.Size && Strings.size() == StringCount;
}

const char* StringTable::Lookup(uint32_t Index) const
{
    return Index < Strings.size() ? Strings[Index] : nullptr;
}

LegacyString::LegacyString()
{
    // The parentheses value-initialize the representation, so Length is 0 although the member has
    // no initializer.
    static const std::shared_ptr<const Representation> Empty = std::make_shared<const Representation>();
    Shared = Empty;
}

LegacyString& LegacyString::operator=(const char* Text)
{
    if (Text == nullptr)
    {
        *this = LegacyString();
        return *this;
    }
    // A new representation is built and the old one is left untouched, so other strings sharing it
    // keep their text. It is complete before Shared lets go of the old one, so Text may even point
    // into this string.
    Shared = std::make_shared<const Representation>(
        Representation{static_cast<uint32_t>(zarvel::StringLength(Text)), std::string(Text)});
    return *this;
}

const char* LegacyString::Get() const
{
    return Shared->Characters.c_str();
}

uint32_t LegacyString::GetLength() const
{
    return Shared->Length;
}

FrameCursor RootCursor(const FrameDirectoryView* File, StringTable* Strings, bool SkipChildren, DamageTally* Damage)
{
    // Without a File the range is empty, so IsValid fails before anything reads through the null
    // pointer.
    return {File, Strings, SkipChildren, 0, File != nullptr ? File->GetEntryCount() : 0, Damage};
}

bool IsValid(const FrameCursor& Cursor)
{
    return Cursor.Index < Cursor.End;
}

void Next(FrameCursor& Cursor)
{
    // The sum needs 64 bits: at index 3 a damaged count of 4294967295 would wrap back to 3 in 32
    // bits, and the walk would never end.
    uint64_t Index = Cursor.Index;
    if (Cursor.SkipChildren)
    {
        // Descendants directly follow their entry, so index 3 with 4 descendants moves on to 8.
        // Without SkipChildren the walk enters them instead.
        Index += Cursor.File->GetEntry(Cursor.Index).DescendantCount;
    }
    Index += 1;
    // A descendant count beyond the end just ends the walk.
    Cursor.Index = Index < Cursor.End ? static_cast<uint32_t>(Index) : Cursor.End;
}

FrameCursor FirstChild(const FrameCursor& Cursor)
{
    FrameCursor Child = Cursor;
    // Set whatever the parent cursor does, so that Next steps from sibling to sibling and not into
    // grandchildren.
    Child.SkipChildren = true;
    if (!IsValid(Cursor))
    {
        Child.Index = Child.End = Cursor.End;
        return Child;
    }
    // One past the last descendant: index 3 with 4 descendants gives the range 4 to 8, and with
    // none 4 to 4, which is empty.
    const uint64_t End = uint64_t(Cursor.Index) + Cursor.File->GetEntry(Cursor.Index).DescendantCount + 1;
    Child.Index = Cursor.Index + 1;
    Child.End = End < Cursor.End ? static_cast<uint32_t>(End) : Cursor.End;
    return Child;
}

uint32_t CountChildren(const FrameCursor& Cursor)
{
    uint32_t Count = 0;
    for (FrameCursor Child = FirstChild(Cursor); IsValid(Child); Next(Child))
    {
        ++Count;
    }
    return Count;
}

uint32_t GetMagic(const FrameCursor& Cursor)
{
    return IsValid(Cursor) ? Cursor.File->GetEntry(Cursor.Index).MagicValue : 0;
}

ObjectBytes GetObject(const FrameCursor& Cursor, uint32_t Skip)
{
    if (!IsValid(Cursor))
    {
        return {};
    }
    const ObjectBytes Whole = {Cursor.File->GetObjectData(Cursor.Index), Cursor.File->GetObjectSize(Cursor.Index)};
    // From also turns a null data pointer into size 0, so a stated size without data is never
    // trusted.
    return Whole.From(Skip);
}

const uint8_t* GetData(const FrameCursor& Cursor, uint32_t Skip)
{
    return GetObject(Cursor, Skip).Data;
}

uint32_t GetSize(const FrameCursor& Cursor, uint32_t Skip)
{
    return GetObject(Cursor, Skip).Size;
}

const char* GetString(const FrameCursor& Cursor, uint32_t Index)
{
    return Cursor.Strings != nullptr ? Cursor.Strings->Lookup(Index) : nullptr;
}

void NoteDamage(const FrameCursor& Cursor, const DamageKind& Kind)
{
    if (Cursor.Damage != nullptr)
    {
        Cursor.Damage->Add(Kind);
    }
}

bool HasDataInside(const FrameCursor& Cursor)
{
    return IsValid(Cursor) && Cursor.File->HasDataInside(Cursor.Index);
}

namespace
{

constexpr DamageKind CutReferenceLists = {
    "data extension reference list", "data extension reference lists",
    "ends inside an index; the partial index was dropped", "end inside an index; the partial indices were dropped"};
constexpr DamageKind CutExtensionObjects = {
    "data extension object", "data extension objects",
    "is too short for its name or string index; the name or value it lacks reads as missing",
    "are too short for their names or string indices; the names or values they lack read as missing"};
} // namespace

// False can also mean that the data lies outside the directory, so it does not prove that Needed
// bytes are there.
bool NoteIfShort(const FrameCursor& Cursor, uint32_t Needed, const DamageKind& Kind)
{
    if (!HasDataInside(Cursor) || GetObject(Cursor).Has(0, Needed))
    {
        return false;
    }
    NoteDamage(Cursor, Kind);
    return true;
}

bool NoteIfPartial(const FrameCursor& Cursor, uint32_t ElementSize, const DamageKind& Kind, uint32_t Skip)
{
    // The zero test guards the division. A 14-byte array of 4-byte elements leaves 2 bytes and is
    // counted; an empty one is not.
    if (!HasDataInside(Cursor) || ElementSize == 0 || GetObject(Cursor, Skip).Size % ElementSize == 0)
    {
        return false;
    }
    NoteDamage(Cursor, Kind);
    return true;
}

void ReadReferenceList(ReferenceList& List, const FrameCursor& Cursor)
{
    NoteIfPartial(Cursor, 4, CutReferenceLists);
    const ObjectBytes Object = GetObject(Cursor);
    // Only whole indices are kept: 14 bytes give three, and the last 2 bytes are dropped.
    List.Indices.resize(Object.CountOf(4));
    for (uint32_t Index = 0; Index < List.Indices.size(); ++Index)
    {
        List.Indices[Index] = Object.Word(4 * Index);
    }
}

// Descends from property section to property to value section to value, passing over children with
// other magic values together with their subtrees.
void DecodeDataExtension(DataExtension& Extension, const FrameCursor& Cursor)
{
    Extension = DataExtension();
    if (GetMagic(Cursor) != DataExtensionMagicValue)
    {
        return;
    }
    Extension.Data = GetObject(Cursor);
    NoteIfShort(Cursor, 4, CutExtensionObjects);
    for (FrameCursor Child = FirstChild(Cursor); IsValid(Child); Next(Child))
    {
        if (GetMagic(Child) != DataExtensionPropertySectionMagicValue)
        {
            continue;
        }
        // If there are several property sections, the last one replaces those before it; value
        // sections below do the same.
        Extension.Properties.clear();
        for (FrameCursor Property = FirstChild(Child); IsValid(Property); Next(Property))
        {
            if (GetMagic(Property) != DataExtensionPropertyMagicValue)
            {
                continue;
            }
            // The reference stays good because no property is added until this one is finished.
            DataExtensionProperty& Decoded = Extension.Properties.emplace_back();
            Decoded.Data = GetObject(Property);
            NoteIfShort(Property, 4, CutExtensionObjects);
            for (FrameCursor Values = FirstChild(Property); IsValid(Values); Next(Values))
            {
                if (GetMagic(Values) != DataExtensionValueSectionMagicValue)
                {
                    continue;
                }
                Decoded.Values.clear();
                for (FrameCursor Value = FirstChild(Values); IsValid(Value); Next(Value))
                {
                    if (GetMagic(Value) == DataExtensionPropertyValueMagicValue)
                    {
                        NoteIfShort(Value, 8, CutExtensionObjects);
                        Decoded.Values.push_back({GetObject(Value), GetObject(Value, 8)});
                    }
                }
            }
        }
    }
}

const DataExtension* FindDataExtension(const zarvel::Vector<DataExtension>& Extensions, const StringTable& Strings,
                                       const ReferenceList& List, const char* Name)
{
    for (uint32_t Index : List.Indices)
    {
        if (Index >= Extensions.size())
        {
            continue;
        }
        const DataExtension& Extension = Extensions[Index];
        // UINT32_MAX stands in for a missing name word, so that Lookup gives null and not string
        // 0.
        if (zarvel::StringsAreEqual(Strings.Lookup(Extension.Data.Word(0, UINT32_MAX)), Name))
        {
            return &Extension;
        }
    }
    return nullptr;
}

const char* GetPropertyString(const StringTable& Strings, const DataExtension* Extension, const char* Name)
{
    if (Extension == nullptr)
    {
        return nullptr;
    }
    for (const DataExtensionProperty& Property : Extension->Properties)
    {
        if (zarvel::StringsAreEqual(Strings.Lookup(Property.Data.Word(0, UINT32_MAX)), Name))
        {
            // The first property with this name decides, even when it has no values; later ones of
            // the same name are not tried.
            return Property.Values.empty() ? nullptr : Strings.Lookup(Property.Values[0].Data.Word(4, UINT32_MAX));
        }
    }
    return nullptr;
}

const char* GetStandardProperty(const zarvel::Vector<DataExtension>& Extensions, const StringTable& Strings,
                                const ReferenceList& List, const char* Name)
{
    // A missing extension arrives as null, which GetPropertyString answers with null.
    return GetPropertyString(Strings, FindDataExtension(Extensions, Strings, List, "__Standard"), Name);
}

} // namespace zvn2zv2
