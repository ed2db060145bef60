#include "rt/zarvel_zv2_inspect.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_printf_format.h"
#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_string.h"
#include "rt/zarvel_zv2_records.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace zarvel
{

namespace
{

bool Fail(std::string* Error, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);

bool Fail(std::string* Error, const char* Format, ...)
{
    char Text[512];
    va_list Arguments;
    va_start(Arguments, Format);
    std::vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Error != nullptr)
    {
        *Error = Text;
    }
    return false;
}

void Append(std::string& Out, const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3);

void Append(std::string& Out, const char* Format, ...)
{
    char Text[256];
    va_list Arguments;
    va_start(Arguments, Format);
    const int Length = std::vsnprintf(Text, sizeof(Text), Format, Arguments);
    va_end(Arguments);
    if (Length > 0)
    {
        Out.append(Text, static_cast<size_t>(Length) < sizeof(Text) ? static_cast<size_t>(Length) : sizeof(Text) - 1);
    }
}

void AppendJsonString(std::string& Out, const std::string& Text)
{
    Out += '"';
    for (unsigned char Byte : Text)
    {
        if (Byte == '"' || Byte == '\\')
        {
            Out += '\\';
            Out += static_cast<char>(Byte);
        }
        else if (Byte < 0x20 || Byte > 0x7E)
        {
            // Names and strings are ASCII by intent; other bytes are shown as Latin-1 code
            // points so that the output stays valid UTF-8 whatever the file holds.
            Append(Out, "\\u%04X", Byte);
        }
        else
        {
            Out += static_cast<char>(Byte);
        }
    }
    Out += '"';
}

void AppendReal(std::string& Out, float Value)
{
    if (std::isnan(Value))
    {
        Out += "\"NaN\"";
    }
    else if (std::isinf(Value))
    {
        Out += Value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    }
    else
    {
        Append(Out, "%.9g", static_cast<double>(Value));
    }
}

std::string Place(FileReference Reference)
{
    return std::to_string(Reference.SectionIndex) + ":" + std::to_string(Reference.Offset);
}

FileReference Advance(FileReference Reference, uint64_t Bytes)
{
    return {Reference.SectionIndex, static_cast<uint32_t>(Reference.Offset + Bytes)};
}

// A type as the walk sees it: a stored definition in the file or a compiled-in one.
using TypeKey = std::tuple<bool, uint32_t, uint32_t, uintptr_t>;

struct TypeHandle
{
    const MemberDefinition* Compiled = nullptr;
    bool Stored = false;
    FileReference Location = {};

    bool IsNull() const
    {
        return !Stored && Compiled == nullptr;
    }
    TypeKey Key() const
    {
        return std::make_tuple(Stored, Location.SectionIndex, Location.Offset, reinterpret_cast<uintptr_t>(Compiled));
    }
};

struct WalkMember
{
    uint32_t Kind = 0;
    std::string Name;
    int32_t ArrayWidth = 0;
    TypeHandle Referenced; // the target type, or for SwitchableTypeMember the switch table
    const MemberDefinition* const* CompiledSwitchTable = nullptr;
    uint64_t Offset = 0; // in the object's file image
    uint64_t Size = 0;
};

struct WalkType
{
    std::vector<WalkMember> Members;
    uint64_t Size = 0;
    // Some member (inline members included) is followed by the walk; an array of a type
    // without one needs no walk of its elements to be checked.
    bool HasPointers = false;
};

uint32_t Width(int32_t ArrayWidth)
{
    return ArrayWidth > 1 ? static_cast<uint32_t>(ArrayWidth) : 1u;
}

bool IsFollowed(uint32_t Kind)
{
    switch (Kind)
    {
    case ReferenceMember:
    case ReferenceToArrayMember:
    case ArrayOfReferencesMember:
    case VariantReferenceMember:
    case SwitchableTypeMember:
    case ReferenceToVariantArrayMember:
    case StringMember:
        return true;
    default:
        return false;
    }
}

// What the walk keys its visits by: the kind of thing ('o' an object reached through a
// pointer, 'a' an array of consecutive objects, 'p' the pointer block of an
// ArrayOfReferencesMember), its place and its (element) type.
using VisitKey = std::tuple<char, uint32_t, uint32_t, TypeKey>;

// The JSON text on its way to the sink, handed over in pieces of about FlushSize bytes.
class JsonOutput
{
  public:
    explicit JsonOutput(ZV2JsonSink& Target) : Sink(Target)
    {
    }

    std::string Text;
    bool Failed = false; // the sink refused a piece; what follows is dropped

    void MaybeFlush()
    {
        if (Text.size() >= FlushSize)
        {
            Flush();
        }
    }
    void Flush()
    {
        if (!Text.empty() && !Failed && !Sink.Write(Text.data(), Text.size()))
        {
            Failed = true;
        }
        Text.clear();
    }

  private:
    static constexpr size_t FlushSize = 64 * 1024;
    ZV2JsonSink& Sink;
};

// Walks the record tree from the root, in two ways:
//  - the check walk (no output) reads every record once: each object once per (place, type),
//    each array once per (place, element type) up to the largest count met so far, so an
//    array reached again with a larger count walks only its new elements. It checks every
//    count, offset and type, counts what it met and keeps the largest count of each array;
//  - the print walk then writes the tree: each object and each array in full where it is
//    first reached (an array with the largest count any reference gives it), a $ref wherever
//    it is reached again. It runs once without output as part of the check (its nesting is
//    not the check walk's), and once more to write the JSON.
// Both are linear in the number of distinct records (objects, arrays and their elements,
// strings); resolved types and switch tables are read once per place and kept.
class TreeWalker
{
  public:
    explicit TreeWalker(const ZV2File& Source) : File(Source)
    {
    }

    ZV2WalkStatistics Counts;

    bool Check(FileReference Root, const TypeHandle& Type, std::string* Error)
    {
        Out = nullptr;
        Printing = false;
        Tally = &Counts;
        Seen.clear();
        return Object(Root, Type, 0, Error);
    }

    // After a successful Check of the same root. With a null Output it writes nothing and
    // only follows the order of printing, whose nesting differs from the check walk's (an
    // array's elements all lie under its first reference): run once so, it makes sure the
    // printing walk cannot fail on the nesting guard half way through its output.
    bool Print(FileReference Root, const TypeHandle& Type, JsonOutput* Output, std::string* Error)
    {
        Out = Output;
        Printing = true;
        Tally = &PrintCounts;
        Seen.clear();
        return Object(Root, Type, 0, Error);
    }

    // Resolves a type once: members, their offsets and the object size; inline members are
    // resolved first, with the types in progress to catch a type that inlines itself.
    bool Resolve(const TypeHandle& Handle, uint32_t Depth, const WalkType** Result, std::string* Error)
    {
        static const WalkType NoMembers;
        if (Handle.IsNull())
        {
            *Result = &NoMembers;
            return true;
        }
        const TypeKey Key = Handle.Key();
        if (const auto Found = Types.find(Key); Found != Types.end())
        {
            *Result = &Found->second;
            return true;
        }
        const std::string Where = Handle.Stored ? "type definition at " + Place(Handle.Location) : "compiled-in type";
        if (InProgress.count(Key) != 0)
        {
            return Fail(Error, "%s inlines itself", Where.c_str());
        }
        if (Depth >= MaxInlineNesting)
        {
            return Fail(Error, "%s: inline members nest deeper than %u levels", Where.c_str(), MaxInlineNesting);
        }
        WalkType Type;
        if (Handle.Stored)
        {
            ZV2TypeDefinition Stored;
            if (!ReadTypeDefinition(File, Handle.Location, &Stored, Error))
            {
                return false;
            }
            for (ZV2Member& Member : Stored.Members)
            {
                WalkMember Walk;
                Walk.Kind = Member.Kind;
                Walk.Name = std::move(Member.Name);
                Walk.ArrayWidth = Member.ArrayWidth;
                if (Member.HasReferencedType)
                {
                    Walk.Referenced.Stored = true;
                    Walk.Referenced.Location = Member.ReferencedType;
                }
                Type.Members.push_back(std::move(Walk));
            }
        }
        else
        {
            for (const MemberDefinition* Member = Handle.Compiled; Member->MemberType != EndMember; ++Member)
            {
                WalkMember Walk;
                Walk.Kind = Member->MemberType;
                Walk.Name = Member->Name != nullptr ? Member->Name : "";
                Walk.ArrayWidth = Member->ArrayWidth;
                Walk.Referenced.Compiled = Member->ReferencedType;
                Walk.CompiledSwitchTable = Member->SwitchTable;
                Type.Members.push_back(std::move(Walk));
            }
        }
        InProgress.insert(Key);
        for (WalkMember& Member : Type.Members)
        {
            Member.Offset = Type.Size;
            if (Member.Kind == InlineMember)
            {
                const WalkType* Inner = nullptr;
                if (!Resolve(Member.Referenced, Depth + 1, &Inner, Error))
                {
                    return false;
                }
                Member.Size = Inner->Size;
                Type.HasPointers = Type.HasPointers || Inner->HasPointers;
            }
            else
            {
                Member.Size = uint64_t(MemberElementSize(Member.Kind)) * Width(Member.ArrayWidth);
                Type.HasPointers = Type.HasPointers || IsFollowed(Member.Kind);
            }
            Type.Size += Member.Size;
            if (Type.Size > UINT32_MAX)
            {
                return Fail(Error, "%s: objects would be larger than 4 GiB", Where.c_str());
            }
        }
        InProgress.erase(Key);
        *Result = &Types.emplace(Key, std::move(Type)).first->second;
        return true;
    }

    // An object reached through a pointer.
    bool Object(FileReference At, const TypeHandle& Handle, uint32_t Depth, std::string* Error)
    {
        const WalkType* Type = nullptr;
        if (!Resolve(Handle, 0, &Type, Error) || !Fits(At, Type->Size, 1, "object", Error))
        {
            return false;
        }
        if (!Seen.emplace('o', At.SectionIndex, At.Offset, Handle.Key()).second)
        {
            ++Tally->SharedReferences;
            EmitReference(At);
            return true;
        }
        if (Depth >= MaxReferenceNesting)
        {
            return Fail(Error, "object at %s: pointers nest deeper than %u levels", Place(At).c_str(),
                        MaxReferenceNesting);
        }
        ++Tally->Objects;
        Emit("{\"$at\": \"" + Place(At) + "\"");
        if (!Members(At, *Type, Depth, true, Error))
        {
            return false;
        }
        Emit("}");
        return true;
    }

    bool RootMemberNames(const TypeHandle& Handle, std::vector<std::string>* Names, std::string* Error)
    {
        const WalkType* Type = nullptr;
        if (!Resolve(Handle, 0, &Type, Error))
        {
            return false;
        }
        for (const WalkMember& Member : Type->Members)
        {
            Names->push_back(Member.Name);
        }
        return true;
    }

  private:
    const ZV2File& File;
    JsonOutput* Out = nullptr; // null: nothing written (the check walk, or a trial print)
    bool Printing = false;
    ZV2WalkStatistics* Tally = &Counts;
    ZV2WalkStatistics PrintCounts; // what the print walk meets again; not reported
    std::map<TypeKey, WalkType> Types;
    std::set<TypeKey> InProgress;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<FileReference>> SwitchTables;
    std::set<std::pair<uint32_t, uint32_t>> CheckedStrings;
    std::set<VisitKey> Seen; // objects met, and arrays printed, in the current walk
    std::map<VisitKey, uint64_t> Largest; // arrays: the largest count met, all walked

    void Emit(const std::string& Text)
    {
        if (Out != nullptr)
        {
            Out->Text += Text;
        }
    }

    void EmitReference(FileReference At)
    {
        Emit("{\"$ref\": \"" + Place(At) + "\"}");
    }

    const uint8_t* Bytes(FileReference At) const
    {
        return File.Sections[At.SectionIndex].Data.data() + At.Offset;
    }

    // Count things of Size bytes at At lie inside At's section.
    bool Fits(FileReference At, uint64_t Size, uint64_t Count, const char* What, std::string* Error) const
    {
        uint64_t Available = 0;
        if (!BytesAvailable(File, At, &Available))
        {
            return Fail(Error, "%s at %s lies outside every section", What, Place(At).c_str());
        }
        if (Size != 0 && Count > Available / Size)
        {
            return Fail(Error, "%s at %s (%" PRIu64 " x %" PRIu64 " %s) runs past the end of its section", What,
                        Place(At).c_str(), Count, Size, ByteNoun(Size));
        }
        return true;
    }

    // Which elements a reference to an array walks, [*From, *To); false when it walks none
    // (and the print walk has written a $ref in its place). The check walk walks what no
    // earlier reference walked; the print walk walks every element, up to the largest count
    // the check walk met, where the array is first reached.
    bool ArrayVisit(char Kind, FileReference At, const TypeHandle& Handle, uint64_t Count, uint64_t* From,
                    uint64_t* To)
    {
        const VisitKey Key(Kind, At.SectionIndex, At.Offset, Handle.Key());
        if (!Printing)
        {
            const auto [Entry, New] = Largest.emplace(Key, Count);
            *From = 0;
            *To = Count;
            if (New)
            {
                ++Tally->Arrays;
                return true;
            }
            ++Tally->SharedReferences;
            if (Count <= Entry->second)
            {
                return false;
            }
            // Set before the walk: an element that reaches this array again sees it walked.
            *From = Entry->second;
            Entry->second = Count;
            return true;
        }
        if (!Seen.insert(Key).second)
        {
            ++Tally->SharedReferences;
            EmitReference(At);
            return false;
        }
        ++Tally->Arrays;
        const auto Found = Largest.find(Key);
        *From = 0;
        *To = Found != Largest.end() && Found->second > Count ? Found->second : Count;
        return true;
    }

    bool Pointer(FileReference Field, FileReference* Target) const
    {
        return FindPointerTarget(File, Field, Target);
    }

    // The members of an object at At, as "name": value pairs; Comma when something precedes.
    bool Members(FileReference At, const WalkType& Type, uint32_t Depth, bool Comma, std::string* Error)
    {
        for (const WalkMember& Member : Type.Members)
        {
            if (Out != nullptr)
            {
                Out->Text += Comma ? ", " : "";
                AppendJsonString(Out->Text, Member.Name);
                Out->Text += ": ";
            }
            Comma = true;
            if (!Value(Advance(At, Member.Offset), Member, Depth, Error))
            {
                return false;
            }
        }
        return true;
    }

    void Plain(std::string& Text, const uint8_t* Element, uint32_t Kind)
    {
        switch (Kind)
        {
        case TransformMember:
            Append(Text, "{\"Flags\": %" PRIu32 ", \"Position\": [", ReadUInt32LE(Element));
            for (int Index = 0; Index < 16; ++Index)
            {
                if (Index == 3)
                {
                    Text += "], \"Orientation\": [";
                }
                else if (Index == 7)
                {
                    Text += "], \"ScaleShear\": [";
                }
                else if (Index != 0)
                {
                    Text += ", ";
                }
                AppendReal(Text, ReadReal32LE(Element + 4 + 4 * Index));
            }
            Text += "]}";
            break;
        case Real32Member:
            AppendReal(Text, ReadReal32LE(Element));
            break;
        case Int8Member:
        case BinormalInt8Member:
            Append(Text, "%d", static_cast<int8_t>(Element[0]));
            break;
        case UInt8Member:
        case NormalUInt8Member:
            Append(Text, "%u", Element[0]);
            break;
        case Int16Member:
        case BinormalInt16Member:
            Append(Text, "%d", static_cast<int16_t>(ReadUInt16LE(Element)));
            break;
        case UInt16Member:
        case NormalUInt16Member:
            Append(Text, "%u", ReadUInt16LE(Element));
            break;
        case Int32Member:
            Append(Text, "%" PRId32, ReadInt32LE(Element));
            break;
        default: // UInt32Member
            Append(Text, "%" PRIu32, ReadUInt32LE(Element));
            break;
        }
    }

    // A string field: every one is counted and shown, its string checked once per place.
    bool String(FileReference Field, std::string* Error)
    {
        FileReference Target;
        if (!Pointer(Field, &Target))
        {
            Emit("null");
            return true;
        }
        ++Tally->Strings;
        std::string Text;
        if (Out == nullptr)
        {
            return !CheckedStrings.emplace(Target.SectionIndex, Target.Offset).second ||
                   ReadZV2String(File, Target, &Text, Error);
        }
        if (!ReadZV2String(File, Target, &Text, Error))
        {
            return false;
        }
        AppendJsonString(Out->Text, Text);
        return true;
    }

    // The entries of the switch table at Table, read once per place.
    bool SwitchEntries(FileReference Table, const std::vector<FileReference>** Entries, std::string* Error)
    {
        const std::pair<uint32_t, uint32_t> Key(Table.SectionIndex, Table.Offset);
        auto Found = SwitchTables.find(Key);
        if (Found == SwitchTables.end())
        {
            std::vector<FileReference> Read;
            if (!ReadSwitchTable(File, Table, &Read, Error))
            {
                return false;
            }
            ++Counts.SwitchTableReads;
            Found = SwitchTables.emplace(Key, std::move(Read)).first;
        }
        *Entries = &Found->second;
        return true;
    }

    // An array member whose stored count is 0 is shown as [] whatever its pointer: it holds
    // nothing to walk, and an empty array reads the same wherever it is (the writer stores no
    // pointer for it).
    bool CountIsZero(FileReference CountField) const { return ReadInt32LE(Bytes(CountField)) == 0; }

    // The element count of an array member: its stored count times its ArrayWidth.
    bool ArrayCount(FileReference CountField, const WalkMember& Member, uint64_t* Count, std::string* Error) const
    {
        const int32_t Stored = ReadInt32LE(Bytes(CountField));
        if (Stored < 0)
        {
            return Fail(Error, "member \"%s\" at %s: negative count %" PRId32, Member.Name.c_str(),
                        Place(CountField).c_str(), Stored);
        }
        *Count = uint64_t(Stored) * Width(Member.ArrayWidth);
        return true;
    }

    // Count consecutive objects of Handle at At: {"$at", "Count", "Items"}.
    bool Array(FileReference At, const TypeHandle& Handle, uint64_t Count, uint32_t Depth, std::string* Error)
    {
        const WalkType* Type = nullptr;
        if (!Resolve(Handle, 0, &Type, Error) || !Fits(At, Type->Size, Count, "array", Error))
        {
            return false;
        }
        uint64_t From = 0;
        uint64_t To = 0;
        if (!ArrayVisit('a', At, Handle, Count, &From, &To))
        {
            return true;
        }
        if (!Fits(At, Type->Size, To, "array", Error))
        {
            return false;
        }
        if (Depth >= MaxReferenceNesting)
        {
            return Fail(Error, "array at %s: pointers nest deeper than %u levels", Place(At).c_str(),
                        MaxReferenceNesting);
        }
        Emit("{\"$at\": \"" + Place(At) + "\", \"Count\": " + std::to_string(To));
        if (Type->Size != 0 && (Out != nullptr || Type->HasPointers))
        {
            // To x Size bytes are present, so the number of elements is bounded by the input.
            Emit(", \"Items\": [");
            for (uint64_t Index = From; Index < To; ++Index)
            {
                ++Tally->ElementVisits;
                Emit(Index != 0 ? ", {" : "{");
                if (!Members(Advance(At, Index * Type->Size), *Type, Depth + 1, false, Error))
                {
                    return false;
                }
                Emit("}");
                if (Out != nullptr)
                {
                    Out->MaybeFlush();
                }
            }
            Emit("]");
        }
        Emit("}");
        return true;
    }

    // The pointer block of an ArrayOfReferencesMember, Count pointers at At, each to an
    // object of Handle or null: {"$at", "Count", "Items"}.
    bool PointerBlock(FileReference At, const TypeHandle& Handle, uint64_t Count, uint32_t Depth, std::string* Error)
    {
        if (!Fits(At, 4, Count, "pointer block", Error))
        {
            return false;
        }
        uint64_t From = 0;
        uint64_t To = 0;
        if (!ArrayVisit('p', At, Handle, Count, &From, &To))
        {
            return true;
        }
        if (!Fits(At, 4, To, "pointer block", Error))
        {
            return false;
        }
        if (Depth >= MaxReferenceNesting)
        {
            return Fail(Error, "pointer block at %s: pointers nest deeper than %u levels", Place(At).c_str(),
                        MaxReferenceNesting);
        }
        Emit("{\"$at\": \"" + Place(At) + "\", \"Count\": " + std::to_string(To) + ", \"Items\": [");
        for (uint64_t Index = From; Index < To; ++Index)
        {
            ++Tally->ElementVisits;
            Emit(Index != 0 ? ", " : "");
            FileReference Entry;
            if (!Pointer(Advance(At, 4 * Index), &Entry))
            {
                Emit("null");
            }
            else if (!Object(Entry, Handle, Depth + 1, Error))
            {
                return false;
            }
            if (Out != nullptr)
            {
                Out->MaybeFlush();
            }
        }
        Emit("]}");
        return true;
    }

    bool TypeNames(FileReference TypeAt, const WalkType** Type, std::string* Error)
    {
        TypeHandle Handle;
        Handle.Stored = true;
        Handle.Location = TypeAt;
        if (!Resolve(Handle, 0, Type, Error))
        {
            return false;
        }
        if (Out != nullptr)
        {
            Out->Text += "{\"$type\": [";
            for (size_t Index = 0; Index < (*Type)->Members.size(); ++Index)
            {
                Out->Text += Index != 0 ? ", " : "";
                AppendJsonString(Out->Text, (*Type)->Members[Index].Name);
            }
            Out->Text += "]";
        }
        return true;
    }

    bool Value(FileReference At, const WalkMember& Member, uint32_t Depth, std::string* Error)
    {
        FileReference Target;
        switch (Member.Kind)
        {
        case InlineMember:
        {
            const WalkType* Type = nullptr;
            if (!Resolve(Member.Referenced, 0, &Type, Error))
            {
                return false;
            }
            if (Out == nullptr && !Type->HasPointers)
            {
                return true;
            }
            Emit("{");
            if (!Members(At, *Type, Depth, false, Error))
            {
                return false;
            }
            Emit("}");
            return true;
        }
        case ReferenceMember:
            if (!Pointer(At, &Target))
            {
                Emit("null");
                return true;
            }
            return Object(Target, Member.Referenced, Depth + 1, Error);
        case ReferenceToArrayMember:
        {
            uint64_t Count = 0;
            if (CountIsZero(At))
            {
                Emit("[]");
                return true;
            }
            if (!Pointer(Advance(At, 4), &Target))
            {
                Emit("null");
                return true;
            }
            return ArrayCount(At, Member, &Count, Error) && Array(Target, Member.Referenced, Count, Depth + 1, Error);
        }
        case ArrayOfReferencesMember:
        {
            uint64_t Count = 0;
            if (CountIsZero(At))
            {
                Emit("[]");
                return true;
            }
            if (!Pointer(Advance(At, 4), &Target))
            {
                Emit("null");
                return true;
            }
            return ArrayCount(At, Member, &Count, Error) &&
                   PointerBlock(Target, Member.Referenced, Count, Depth + 1, Error);
        }
        case VariantReferenceMember:
        {
            FileReference TypeAt;
            const WalkType* Type = nullptr;
            if (!Pointer(At, &TypeAt))
            {
                Emit("null");
                return true;
            }
            if (!TypeNames(TypeAt, &Type, Error))
            {
                return false;
            }
            Emit(", \"value\": ");
            if (!Pointer(Advance(At, 4), &Target))
            {
                Emit("null");
            }
            else if (Type->Members.empty())
            {
                // The writer left the variant's type out: the object is there, its layout is not.
                Emit("{\"$at\": \"" + Place(Target) + "\", \"$note\": \"type not stored\"}");
            }
            else
            {
                TypeHandle Handle;
                Handle.Stored = true;
                Handle.Location = TypeAt;
                if (!Object(Target, Handle, Depth + 1, Error))
                {
                    return false;
                }
            }
            Emit("}");
            return true;
        }
        case SwitchableTypeMember:
        {
            const uint32_t Selector = ReadUInt32LE(Bytes(At));
            Emit("{\"$selector\": " + std::to_string(Selector) + ", \"value\": ");
            if (!Pointer(Advance(At, 4), &Target))
            {
                Emit("null}");
                return true;
            }
            TypeHandle Handle;
            if (Member.Referenced.Stored)
            {
                const std::vector<FileReference>* Entries = nullptr;
                if (!SwitchEntries(Member.Referenced.Location, &Entries, Error))
                {
                    return false;
                }
                if (Selector >= Entries->size())
                {
                    return Fail(Error, "member \"%s\" at %s: selector %" PRIu32 " beyond its switch table (%zu entries)",
                                Member.Name.c_str(), Place(At).c_str(), Selector, Entries->size());
                }
                Handle.Stored = true;
                Handle.Location = (*Entries)[Selector];
            }
            else
            {
                if (Selector >= SwitchTableCount(Member.CompiledSwitchTable))
                {
                    return Fail(Error, "member \"%s\" at %s: selector %" PRIu32 " beyond its switch table",
                                Member.Name.c_str(), Place(At).c_str(), Selector);
                }
                Handle.Compiled = Member.CompiledSwitchTable[Selector];
            }
            if (!Object(Target, Handle, Depth + 1, Error))
            {
                return false;
            }
            Emit("}");
            return true;
        }
        case ReferenceToVariantArrayMember:
        {
            FileReference TypeAt;
            const WalkType* Type = nullptr;
            if (!Pointer(At, &TypeAt))
            {
                Emit("null");
                return true;
            }
            if (!TypeNames(TypeAt, &Type, Error))
            {
                return false;
            }
            Emit(", \"value\": ");
            uint64_t Count = 0;
            if (CountIsZero(Advance(At, 4)))
            {
                Emit("[]");
            }
            else if (!Pointer(Advance(At, 8), &Target))
            {
                Emit("null");
            }
            else if (!ArrayCount(Advance(At, 4), Member, &Count, Error))
            {
                return false;
            }
            else if (Type->Members.empty())
            {
                Emit("{\"$at\": \"" + Place(Target) + "\", \"Count\": " + std::to_string(Count) +
                     ", \"$note\": \"type not stored\"}");
            }
            else
            {
                TypeHandle Handle;
                Handle.Stored = true;
                Handle.Location = TypeAt;
                if (!Array(Target, Handle, Count, Depth + 1, Error))
                {
                    return false;
                }
            }
            Emit("}");
            return true;
        }
        case StringMember:
            return String(At, Error);
        default:
        {
            if (Out == nullptr)
            {
                return true; // plain data, inside the object that Fits checked
            }
            const uint32_t Count = Width(Member.ArrayWidth);
            const uint32_t Size = MemberElementSize(Member.Kind);
            Out->Text += Count > 1 ? "[" : "";
            for (uint32_t Index = 0; Index < Count; ++Index)
            {
                Out->Text += Index != 0 ? ", " : "";
                Plain(Out->Text, Bytes(At) + uint64_t(Index) * Size, Member.Kind);
                Out->MaybeFlush();
            }
            Out->Text += Count > 1 ? "]" : "";
            return true;
        }
        }
    }
};

// The root's type: the stored one, or the compiled-in file_info when the stored one is empty.
struct RootInfo
{
    TypeHandle Type;
    bool CompiledIn = false;
    std::vector<std::string> StoredNames;
};

bool FindRootType(const ZV2File& File, TreeWalker& Walker, RootInfo* Root, std::string* Error)
{
    Root->Type.Stored = true;
    Root->Type.Location = File.Header.RootTypeReference;
    if (!Walker.RootMemberNames(Root->Type, &Root->StoredNames, Error))
    {
        return false;
    }
    if (Root->StoredNames.empty())
    {
        Root->Type = TypeHandle();
        Root->Type.Compiled = FileInfoType;
        Root->CompiledIn = true;
    }
    return true;
}

const char* CompressionName(uint32_t Compression)
{
    switch (Compression)
    {
    case NoCompression:
        return "none";
    case Zimble0Compression:
        return "Zimble0";
    case Zimble1Compression:
        return "Zimble1";
    default:
        return "unknown";
    }
}

const char* SectionName(uint32_t Index)
{
    return Index < StandardSectionCount ? GetStandardSectionName(static_cast<int32_t>(Index))
                                        : "(non-standard section)";
}

bool IsFileInfoShaped(const WalkType& Type)
{
    const WalkType* Shape = &Type;
    uint32_t Index = 0;
    for (const MemberDefinition* Member = FileInfoType; Member->MemberType != EndMember; ++Member, ++Index)
    {
        if (Index >= Shape->Members.size() || Shape->Members[Index].Kind != Member->MemberType ||
            !StringsAreEqualLowercase(Shape->Members[Index].Name.c_str(), Member->Name))
        {
            return false;
        }
    }
    return Index == Shape->Members.size();
}

// Sinks for the JSON entry points that take a FILE or a string.
class FileSink final : public ZV2JsonSink
{
  public:
    explicit FileSink(FILE* Target) : File(Target)
    {
    }
    bool Write(const char* Text, size_t Size) override
    {
        return std::fwrite(Text, 1, Size, File) == Size;
    }

  private:
    FILE* File;
};

class StringSink final : public ZV2JsonSink
{
  public:
    explicit StringSink(std::string* Target) : Text(Target)
    {
    }
    bool Write(const char* Piece, size_t Size) override
    {
        Text->append(Piece, Size);
        return true;
    }

  private:
    std::string* Text;
};

// The root type found, the check walk done and the printing order tried; false for a corrupt
// tree. The summary and the JSON both go through here, so they accept the same files.
bool CheckTree(const ZV2File& File, TreeWalker& Walker, RootInfo* Root, std::string* Error)
{
    return FindRootType(File, Walker, Root, Error) &&
           Walker.Check(File.Header.RootObjectReference, Root->Type, Error) &&
           Walker.Print(File.Header.RootObjectReference, Root->Type, nullptr, Error);
}

void AppendSections(std::string& Out, const ZV2File& File)
{
    for (uint32_t Index = 0; Index < File.Sections.size(); ++Index)
    {
        const ZV2SectionHeader& Header = File.Sections[Index].Header;
        Out += Index != 0 ? ",\n    " : "\n    ";
        Append(Out, "{\"index\": %" PRIu32 ", \"name\": \"%s\", \"compression\": %" PRIu32, Index, SectionName(Index),
               Header.Compression);
        Append(Out, ", \"dataSize\": %" PRIu32 ", \"expandedDataSize\": %" PRIu32 ", \"alignment\": %" PRIu32,
               Header.DataSize, Header.ExpandedDataSize, Header.Alignment);
        Append(Out, ", \"first16BitOffset\": %" PRIu32 ", \"first8BitOffset\": %" PRIu32, Header.First16BitOffset,
               Header.First8BitOffset);
        Append(Out, ", \"pointerFixups\": %" PRIu32 ", \"marshallingFixups\": %" PRIu32 "}", Header.PointerFixupCount,
               Header.MarshallingFixupCount);
    }
}

// A name in double quotes, with quotes, backslashes and control bytes escaped (\", \\, \xNN);
// other bytes as they are.
void AppendQuoted(std::string& Out, const std::string& Text)
{
    Out += '"';
    for (const char Character : Text)
    {
        const unsigned char Byte = static_cast<unsigned char>(Character);
        if (Character == '"' || Character == '\\')
        {
            Out += '\\';
            Out += Character;
        }
        else if (Byte < 0x20 || Byte == 0x7F)
        {
            Append(Out, "\\x%02X", Byte);
        }
        else
        {
            Out += Character;
        }
    }
    Out += '"';
}

uint64_t CurveKnots(const ZV2Curve& Curve)
{
    return Curve.Knots.size();
}

// "N vertices (Position[3] Normal[3] ...)": the count and the stored format's member names
// with their widths, or what stands in their place.
void AppendVertices(std::string& Out, const std::optional<ZV2VertexData>& Data)
{
    if (!Data.has_value())
    {
        Out += "no vertex data";
        return;
    }
    Append(Out, "%" PRIu32 " %s (", Data->VertexCount, CountedNoun(Data->VertexCount, "vertex", "vertices"));
    if (!Data->FormatKnown)
    {
        Out += "format not stored";
    }
    for (size_t Index = 0; Index < Data->Format.size(); ++Index)
    {
        Out += Index == 0 ? "" : " ";
        Out += Data->Format[Index].Name;
        Append(Out, "[%" PRIu32 "]", Data->Format[Index].Width);
    }
    Out += ")";
}

// The name of material Index of the file's list, quoted; "(none)" for -1.
void AppendMaterialName(std::string& Out, const ZV2Records& Records, int32_t Index)
{
    if (Index < 0 || size_t(Index) >= Records.Materials.size())
    {
        Out += "(none)";
        return;
    }
    AppendQuoted(Out, Records.Materials[size_t(Index)].Name);
}

// One line per mesh: its vertices and format, triangles, material groups, bone bindings, the
// width of its indices and, when it has any, its morph targets.
void AppendMesh(std::string& Out, const ZV2Mesh& Mesh)
{
    Out += "mesh ";
    AppendQuoted(Out, Mesh.Name);
    Out += ": ";
    AppendVertices(Out, Mesh.PrimaryVertexData);
    uint64_t Triangles = 0, Groups = 0;
    const char* Indices = "no indices";
    if (Mesh.PrimaryTopology.has_value())
    {
        const ZV2Topology& Topology = *Mesh.PrimaryTopology;
        Groups = Topology.Groups.size();
        if (!Topology.Indices.empty())
        {
            Triangles = Topology.Indices.size() / 3;
            Indices = "32-bit indices";
        }
        else if (!Topology.Indices16.empty())
        {
            Triangles = Topology.Indices16.size() / 3;
            Indices = "16-bit indices";
        }
    }
    const uint64_t Bindings = Mesh.BoneBindings.size();
    Append(Out, ", %" PRIu64 " %s, %" PRIu64 " %s, %" PRIu64 " %s, %s", Triangles,
           CountedNoun(Triangles, "triangle", "triangles"), Groups,
           CountedNoun(Groups, "material group", "material groups"), Bindings,
           CountedNoun(Bindings, "bone binding", "bone bindings"), Indices);
    const uint64_t Targets = Mesh.MorphTargets.size();
    if (Targets != 0)
    {
        Append(Out, ", %" PRIu64 " %s", Targets, CountedNoun(Targets, "morph target", "morph targets"));
    }
    Out += "\n";
}

// One line per material: its texture's file name and its maps, each as usage -> material.
void AppendMaterial(std::string& Out, const ZV2Records& Records, const ZV2Material& Material)
{
    Out += "material ";
    AppendQuoted(Out, Material.Name);
    Out += ": ";
    if (Material.HasTexture)
    {
        Out += "texture ";
        AppendQuoted(Out, Material.TextureFromFileName);
    }
    else
    {
        Out += "no texture";
    }
    const uint64_t Maps = Material.Maps.size();
    if (Maps == 0)
    {
        Out += ", no maps\n";
        return;
    }
    Append(Out, ", %" PRIu64 " %s:", Maps, CountedNoun(Maps, "map", "maps"));
    for (size_t Index = 0; Index < Material.Maps.size(); ++Index)
    {
        Out += Index == 0 ? " " : ", ";
        AppendQuoted(Out, Material.Maps[Index].Usage);
        Out += " -> ";
        AppendMaterialName(Out, Records, Material.Maps[Index].Map);
    }
    Out += "\n";
}

// The pixel layouts with names, by which a texture's layout is shown.
struct NamedLayout
{
    const char* Name;
    int32_t BytesPerPixel;
    int32_t Shifts[4];
    int32_t Bits[4];
};

constexpr NamedLayout NamedLayouts[] = {
    {"RGB 555", 2, {0, 5, 10, 0}, {5, 5, 5, 0}},    {"RGB 565", 2, {0, 5, 11, 0}, {5, 6, 5, 0}},
    {"RGBA 5551", 2, {0, 5, 10, 15}, {5, 5, 5, 1}}, {"RGBA 4444", 2, {0, 4, 8, 12}, {4, 4, 4, 4}},
    {"RGB 888", 3, {0, 8, 16, 0}, {8, 8, 8, 0}},    {"RGBA 8888", 4, {0, 8, 16, 24}, {8, 8, 8, 8}},
    {"BGR 555", 2, {10, 5, 0, 0}, {5, 5, 5, 0}},    {"BGR 565", 2, {11, 5, 0, 0}, {5, 6, 5, 0}},
    {"BGRA 5551", 2, {10, 5, 0, 15}, {5, 5, 5, 1}}, {"BGRA 4444", 2, {8, 4, 0, 12}, {4, 4, 4, 4}},
    {"BGR 888", 3, {16, 8, 0, 0}, {8, 8, 8, 0}},    {"BGRA 8888", 4, {16, 8, 0, 24}, {8, 8, 8, 8}},
};

// "layout RGBA 8888", or for a layout without a name its bytes per pixel, shifts and bits.
void AppendLayout(std::string& Out, const pixel_layout& Layout)
{
    for (const NamedLayout& Named : NamedLayouts)
    {
        if (Named.BytesPerPixel == Layout.BytesPerPixel &&
            std::memcmp(Named.Shifts, Layout.ShiftForComponent, sizeof(Named.Shifts)) == 0 &&
            std::memcmp(Named.Bits, Layout.BitsForComponent, sizeof(Named.Bits)) == 0)
        {
            Append(Out, "layout %s", Named.Name);
            return;
        }
    }
    const int32_t* S = Layout.ShiftForComponent;
    const int32_t* B = Layout.BitsForComponent;
    Append(Out, "layout of %d bytes per pixel (shifts %d %d %d %d, bits %d %d %d %d)", Layout.BytesPerPixel, S[0],
           S[1], S[2], S[3], B[0], B[1], B[2], B[3]);
}

// One line per texture, by its index in the file's list: its name (the FromFileName, the only
// name a texture has), size, encoding and layout, images, levels over all images and the
// bytes of all levels; or that it is stored by reference.
void AppendTexture(std::string& Out, size_t Index, const ZV2Texture& Texture)
{
    Append(Out, "texture %zu ", Index);
    AppendQuoted(Out, Texture.FromFileName);
    if (IsStoredByReference(Texture))
    {
        Out += ": stored by reference\n";
        return;
    }
    Append(Out, ": %d x %d", Texture.Width, Texture.Height);
    if (Texture.TextureType == 1)
    {
        Out += " cube map";
    }
    else if (Texture.TextureType != 0)
    {
        Append(Out, " of type %d", Texture.TextureType);
    }
    switch (Texture.Encoding)
    {
    case 0:
        Out += ", user-defined encoding";
        break;
    case 1:
        Out += ", raw";
        break;
    case 2:
        Append(Out, ", S3TC format %d", Texture.SubFormat);
        break;
    case 3:
        Append(Out, ", Fjorn%d %s alpha", (Texture.SubFormat & 4) != 0 ? 1 : 0,
               (Texture.SubFormat & 1) != 0 ? "with" : "without");
        break;
    default:
        Append(Out, ", encoding %d", Texture.Encoding);
        break;
    }
    Out += ", ";
    AppendLayout(Out, Texture.Layout);
    uint64_t Levels = 0, Bytes = 0;
    for (const ZV2TextureImage& Image : Texture.Images)
    {
        Levels += Image.Levels.size();
        for (const ZV2TextureLevel& Level : Image.Levels)
        {
            Bytes += Level.ByteCount;
        }
    }
    const uint64_t Images = Texture.Images.size();
    Append(Out, ", %" PRIu64 " %s, %" PRIu64 " %s, %" PRIu64 " %s\n", Images, CountedNoun(Images, "image", "images"),
           Levels, CountedNoun(Levels, "level", "levels"), Bytes, ByteNoun(Bytes));
}

// One line per skeleton (its bones and the names of its roots, the bones without a parent), per
// animation (duration, time step, track groups, tracks of every kind, and the knots of all
// their curves), per mesh, per material and per texture.
void AppendRecords(std::string& Out, const ZV2Records& Records)
{
    for (const ZV2Skeleton& Skeleton : Records.Skeletons)
    {
        Out += "skeleton ";
        AppendQuoted(Out, Skeleton.Name);
        std::vector<const std::string*> Roots;
        for (const ZV2Bone& Bone : Skeleton.Bones)
        {
            if (Bone.ParentIndex == -1)
            {
                Roots.push_back(&Bone.Name);
            }
        }
        Append(Out, ": %zu %s, ", Skeleton.Bones.size(), CountedNoun(Skeleton.Bones.size(), "bone", "bones"));
        Out += Roots.empty() ? "no roots" : CountedNoun(Roots.size(), "root", "roots");
        for (size_t Index = 0; Index < Roots.size(); ++Index)
        {
            Out += Index == 0 ? " " : ", ";
            AppendQuoted(Out, *Roots[Index]);
        }
        Out += "\n";
    }
    for (const ZV2Animation& Animation : Records.Animations)
    {
        uint64_t Tracks = 0;
        uint64_t Knots = 0;
        for (const ZV2TrackGroup& Group : Animation.TrackGroups)
        {
            Tracks += Group.VectorTracks.size() + Group.TransformTracks.size() + Group.TextTracks.size();
            for (const ZV2VectorTrack& Track : Group.VectorTracks)
            {
                Knots += CurveKnots(Track.Curve);
            }
            for (const ZV2TransformTrack& Track : Group.TransformTracks)
            {
                Knots += CurveKnots(Track.Position) + CurveKnots(Track.Orientation) + CurveKnots(Track.ScaleShear);
            }
        }
        Out += "animation ";
        AppendQuoted(Out, Animation.Name);
        const uint64_t Groups = Animation.TrackGroups.size();
        Append(Out, ": %f s, time step %f s, %" PRIu64 " %s, %" PRIu64 " %s, %" PRIu64 " %s\n",
               static_cast<double>(Animation.Duration), static_cast<double>(Animation.TimeStep), Groups,
               CountedNoun(Groups, "track group", "track groups"), Tracks, CountedNoun(Tracks, "track", "tracks"),
               Knots, CountedNoun(Knots, "knot", "knots"));
    }
    for (const ZV2Mesh& Mesh : Records.Meshes)
    {
        AppendMesh(Out, Mesh);
    }
    for (const ZV2Material& Material : Records.Materials)
    {
        AppendMaterial(Out, Records, Material);
    }
    for (size_t Index = 0; Index < Records.Textures.size(); ++Index)
    {
        AppendTexture(Out, Index, Records.Textures[Index]);
    }
}

} // namespace

bool WalkZV2Tree(const ZV2File& File, ZV2WalkStatistics* Statistics, std::string* Error)
{
    *Statistics = ZV2WalkStatistics();
    if (!File.HasRoot)
    {
        return true;
    }
    TreeWalker Walker(File);
    RootInfo Root;
    if (!CheckTree(File, Walker, &Root, Error))
    {
        return false;
    }
    *Statistics = Walker.Counts;
    return true;
}

bool WriteZV2Json(const ZV2File& File, ZV2JsonSink& Sink, std::string* Error)
{
    // The whole tree is checked before anything is written, so a corrupt file gives no JSON.
    TreeWalker Walker(File);
    RootInfo Root;
    std::vector<std::string> Names;
    if (File.HasRoot && (!CheckTree(File, Walker, &Root, Error) || !Walker.RootMemberNames(Root.Type, &Names, Error)))
    {
        return false;
    }
    JsonOutput Output(Sink);
    std::string& Out = Output.Text;
    Append(Out, "{\n  \"size\": %" PRIu64 ",\n  \"version\": %" PRIu32 ",\n  \"typeTag\": \"0x%08" PRIX32
                "\",\n  \"crc\": \"0x%08" PRIX32 "\",\n  \"sections\": [",
           File.FileSize, File.Header.Version, File.Header.TypeTag, File.Header.CRC);
    AppendSections(Out, File);
    Out += File.Sections.empty() ? "],\n" : "\n  ],\n";
    if (!File.HasRoot)
    {
        Out += "  \"rootType\": null,\n  \"root\": null\n}\n";
    }
    else
    {
        Out += "  \"rootType\": {\"$at\": \"" + Place(File.Header.RootTypeReference) + "\", \"source\": ";
        Out += Root.CompiledIn ? "\"compiled-in file_info (the stored root type is empty)\"" : "\"stored\"";
        Out += ", \"members\": [";
        for (size_t Index = 0; Index < Names.size(); ++Index)
        {
            Out += Index != 0 ? ", " : "";
            AppendJsonString(Out, Names[Index]);
        }
        Out += "]},\n  \"root\": ";
        if (!Walker.Print(File.Header.RootObjectReference, Root.Type, &Output, Error))
        {
            Output.Flush();
            return false;
        }
        Out += "\n}\n";
    }
    Output.Flush();
    if (Output.Failed)
    {
        return Fail(Error, "cannot write the JSON output");
    }
    return true;
}

bool WriteZV2Json(const ZV2File& File, FILE* Out, std::string* Error)
{
    FileSink Sink(Out);
    if (!WriteZV2Json(File, Sink, Error))
    {
        return false;
    }
    if (std::fflush(Out) != 0 || std::ferror(Out) != 0)
    {
        return Fail(Error, "cannot write the JSON output");
    }
    return true;
}

bool WriteZV2Json(const ZV2File& File, std::string* Json, std::string* Error)
{
    Json->clear();
    StringSink Sink(Json);
    return WriteZV2Json(File, Sink, Error);
}

bool WriteZV2Summary(const ZV2File& File, std::string* Text, std::string* Error)
{
    std::string& Out = *Text;
    Out.clear();
    Append(Out, "Size: %" PRIu64 " bytes\nVersion: %" PRIu32 "\nType tag: 0x%08" PRIX32 "\nCRC: 0x%08" PRIX32
                " (ok)\nSections: %zu\n",
           File.FileSize, File.Header.Version, File.Header.TypeTag, File.Header.CRC, File.Sections.size());
    for (uint32_t Index = 0; Index < File.Sections.size(); ++Index)
    {
        const ZV2SectionHeader& Header = File.Sections[Index].Header;
        Append(Out, "  %s:\n", SectionName(Index));
        Append(Out, "    compression %" PRIu32 " (%s), data %" PRIu32 " %s, expanded %" PRIu32 " %s\n",
               Header.Compression, CompressionName(Header.Compression), Header.DataSize, ByteNoun(Header.DataSize),
               Header.ExpandedDataSize, ByteNoun(Header.ExpandedDataSize));
        const uint32_t EightBitPart = Header.ExpandedDataSize - Header.First8BitOffset;
        Append(Out, "    parts: 32-bit %" PRIu32 ", 16-bit %" PRIu32 ", 8-bit %" PRIu32 " %s; alignment %" PRIu32 "\n",
               Header.First16BitOffset, Header.First8BitOffset - Header.First16BitOffset, EightBitPart,
               ByteNoun(EightBitPart), Header.Alignment);
        Append(Out, "    fixups: %" PRIu32 " pointer, %" PRIu32 " marshalling\n", Header.PointerFixupCount,
               Header.MarshallingFixupCount);
    }
    if (!File.HasRoot)
    {
        Out += "Root: none (the file holds no data and no root references)\n";
        return true;
    }
    TreeWalker Walker(File);
    RootInfo Root;
    const WalkType* Type = nullptr;
    if (!CheckTree(File, Walker, &Root, Error) || !Walker.Resolve(Root.Type, 0, &Type, Error))
    {
        return false;
    }
    Out += "Root type at " + Place(File.Header.RootTypeReference) + ": ";
    if (Root.CompiledIn)
    {
        Out += "empty; read as the compiled-in file_info\n";
    }
    else
    {
        Out += std::to_string(Type->Members.size()) + " members\n";
    }
    Out += "  members:";
    for (const WalkMember& Member : Type->Members)
    {
        Out += " " + Member.Name;
    }
    Out += "\nRoot object at " + Place(File.Header.RootObjectReference) + "\n";
    if (IsFileInfoShaped(*Type))
    {
        // The walk has checked the whole root object against its section.
        const ZV2Section& Section = File.Sections[File.Header.RootObjectReference.SectionIndex];
        Out += "file_info arrays:";
        for (const WalkMember& Member : Type->Members)
        {
            if (Member.Kind == ReferenceToArrayMember || Member.Kind == ArrayOfReferencesMember)
            {
                const uint8_t* Field = Section.Data.data() + File.Header.RootObjectReference.Offset + Member.Offset;
                FileReference Items;
                const bool Present = FindPointerTarget(
                    File, Advance(File.Header.RootObjectReference, Member.Offset + 4), &Items);
                Out += " " + Member.Name + " " + std::to_string(Present ? ReadInt32LE(Field) : 0);
            }
        }
        Out += "\n";
    }
    Append(Out, "Records: %" PRIu64 " objects, %" PRIu64 " arrays, %" PRIu64 " strings, %" PRIu64
                " shared references\n",
           Walker.Counts.Objects, Walker.Counts.Arrays, Walker.Counts.Strings, Walker.Counts.SharedReferences);
    // The skeletons, animations, meshes and materials, read by the compiled-in record layouts
    // (the vertex formats by their stored definitions): when the file's own type table says the
    // root is a file_info, or when it has no type table and the root is read as the compiled-in
    // file_info like the rest of this summary.
    if (IsFileInfoShaped(*Type))
    {
        ZV2Records Records;
        std::string RecordError;
        if (!ReadZV2Records(File, &Records, &RecordError))
        {
            return Fail(Error, "records: %s", RecordError.c_str());
        }
        AppendRecords(Out, Records);
    }
    return true;
}

} // namespace zarvel
