#pragma once

// The objects of a frame directory as a walkable graph: the cursor over its entry tree,
// string tables, reference-counted strings, data extensions (named properties) and
// reference lists.
//
// Every read goes through ObjectBytes, which knows how many bytes an object has: a word
// beyond them reads as absent, so a damaged object yields empty or default values, never a
// read outside the frame directory.

#include "export/zvn2zv2/legacy/zvn_damage.h"
#include "export/zvn2zv2/legacy/zvn_file.h"
#include "rt/zarvel_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvn2zv2
{

// The data of one object: Size bytes at Data (null when there are none).
struct ObjectBytes
{
    const uint8_t* Data = nullptr;
    uint32_t Size = 0;

    bool Has(uint32_t Offset, uint32_t Count) const { return uint64_t(Offset) + Count <= Size; }
    // The u32 or f32 at Offset, or Default when it lies beyond the data.
    uint32_t Word(uint32_t Offset, uint32_t Default = 0) const;
    float Real(uint32_t Offset, float Default = 0.0f) const;
    // The bytes from Offset on (empty when Offset lies beyond the data).
    ObjectBytes From(uint32_t Offset) const;
    // Number of whole ElementSize-byte elements.
    uint32_t CountOf(uint32_t ElementSize) const { return ElementSize == 0 ? 0 : Size / ElementSize; }
};

class StringTable
{
  public:
    // Replaces the contents from a string-table object: StringCount u32, ByteCount u32, then
    // the bytes. String 0 starts at the first byte, each further one after the next zero
    // byte; strings not found before the bytes end stay null. ByteCount is cut to the bytes
    // present, and a string running to the end is terminated in the copy. False when the
    // object was cut: its 8-byte header, its ByteCount bytes or its StringCount strings are
    // not all there.
    bool Load(ObjectBytes Object);
    const char* Lookup(uint32_t Index) const; // null when Index >= StringCount
    uint32_t GetStringCount() const { return static_cast<uint32_t>(Strings.size()); }

  private:
    zarvel::Vector<char> Bytes;
    zarvel::Vector<const char*> Strings;
};

// A reference-counted string. Every LegacyString starts out referring to the one static empty
// representation; assigning a C string makes a new one (null gives the empty string).
class LegacyString
{
  public:
    LegacyString();
    LegacyString& operator=(const char* Text);
    const char* Get() const;
    uint32_t GetLength() const;

  private:
    struct Representation
    {
        uint32_t Length;
        std::string Characters;
    };
    std::shared_ptr<const Representation> Shared;
};

// Walks the entry tree of one frame directory. A copy is an independent cursor.
struct FrameCursor
{
    const FrameDirectoryView* File = nullptr;
    StringTable* Strings = nullptr; // where string tables met load to, and lookups read from
    bool SkipChildren = true;
    uint32_t Index = 0;
    uint32_t End = 0;
    DamageTally* Damage = nullptr; // where decoders count the damage they meet; null to count none
};

FrameCursor RootCursor(const FrameDirectoryView* File, StringTable* Strings, bool SkipChildren = true,
                       DamageTally* Damage = nullptr);
bool IsValid(const FrameCursor& Cursor);
void Next(FrameCursor& Cursor);
// A cursor over the current entry's children, never beyond the current cursor's end.
FrameCursor FirstChild(const FrameCursor& Cursor);
uint32_t CountChildren(const FrameCursor& Cursor);
uint32_t GetMagic(const FrameCursor& Cursor);
ObjectBytes GetObject(const FrameCursor& Cursor, uint32_t Skip = 0);
const uint8_t* GetData(const FrameCursor& Cursor, uint32_t Skip = 0);
uint32_t GetSize(const FrameCursor& Cursor, uint32_t Skip = 0);
const char* GetString(const FrameCursor& Cursor, uint32_t Index);

// Whether the current entry's data lies within the frame directory (FrameDirectoryView::
// HasDataInside). Damage inside an object is judged only then: the check of the entry tree
// reports the rest.
bool HasDataInside(const FrameCursor& Cursor);
// Counts one Kind in the cursor's tally (nothing without one).
void NoteDamage(const FrameCursor& Cursor, const DamageKind& Kind);
// Counts Kind when the current object is shorter than Needed bytes, and answers whether it
// was. An object whose data lies outside the frame directory is not counted again here: the
// check of the entry tree has reported it.
bool NoteIfShort(const FrameCursor& Cursor, uint32_t Needed, const DamageKind& Kind);
// The same for an array of ElementSize-byte elements that ends inside an element.
bool NoteIfPartial(const FrameCursor& Cursor, uint32_t ElementSize, const DamageKind& Kind, uint32_t Skip = 0);

// The indices (1-based, into the scene's data extensions) an object refers to.
struct ReferenceList
{
    zarvel::Vector<uint32_t> Indices;
};

// Replaces List with the u32 indices of a DataExtensionReferenceMagicValue object.
void ReadReferenceList(ReferenceList& List, const FrameCursor& Cursor);

struct DataExtensionValue
{
    ObjectBytes Data;    // word 1: a string index, for string values
    ObjectBytes Payload; // from offset 8 on
};

struct DataExtensionProperty
{
    ObjectBytes Data; // word 0: the property's name
    zarvel::Vector<DataExtensionValue> Values;
};

struct DataExtension
{
    ObjectBytes Data; // word 0: the extension's name
    zarvel::Vector<DataExtensionProperty> Properties;
};

// Decodes a DataExtensionMagicValue object (another magic leaves Extension empty).
void DecodeDataExtension(DataExtension& Extension, const FrameCursor& Cursor);

// Property lookup, with names from Strings (exact, case-sensitive comparison).
const DataExtension* FindDataExtension(const zarvel::Vector<DataExtension>& Extensions, const StringTable& Strings,
                                       const ReferenceList& List, const char* Name);
const char* GetPropertyString(const StringTable& Strings, const DataExtension* Extension, const char* Name);
const char* GetStandardProperty(const zarvel::Vector<DataExtension>& Extensions, const StringTable& Strings,
                                const ReferenceList& List, const char* Name);

} // namespace zvn2zv2
