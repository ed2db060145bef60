#include "rt/zarvel_zv2_inspect.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_string.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace zarvel
{

namespace
{

bool Fail(std::string* Error, const char* Format, ...) __attribute__((format(printf, 2, 3)));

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

void Append(std::string& Out, const char* Format, ...) __attribute__((format(printf, 2, 3)));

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
struct TypeHandle
{
    const MemberDefinition* Compiled = nullptr;
    bool Stored = false;
    FileReference Location = {};

    bool IsNull() const
    {
        return !Stored && Compiled == nullptr;
    }
    auto Key() const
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
};

uint32_t Width(int32_t ArrayWidth)
{
    return ArrayWidth > 1 ? static_cast<uint32_t>(ArrayWidth) : 1u;
}

struct Statistics
{
    uint64_t Objects = 0;
    uint64_t Arrays = 0;
    uint64_t Strings = 0;
    uint64_t SharedReferences = 0;
};

class TreeWalker
{
  public:
    TreeWalker(const ZV2File& Source, std::string* Output) : File(Source), Out(Output)
    {
    }

    Statistics Counts;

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
        const auto Key = Handle.Key();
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
            }
            else
            {
                Member.Size = uint64_t(MemberElementSize(Member.Kind)) * Width(Member.ArrayWidth);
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
        if (!FirstVisit('o', At, Handle, 1))
        {
            return true;
        }
        if (Depth >= MaxReferenceNesting)
        {
            return Fail(Error, "object at %s: pointers nest deeper than %u levels", Place(At).c_str(),
                        MaxReferenceNesting);
        }
        ++Counts.Objects;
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

    bool ResolveRoot(const TypeHandle& Handle, const WalkType** Type, std::string* Error)
    {
        return Resolve(Handle, 0, Type, Error);
    }

  private:
    const ZV2File& File;
    std::string* Out; // null: walk without printing
    std::map<std::tuple<bool, uint32_t, uint32_t, uintptr_t>, WalkType> Types;
    std::set<std::tuple<bool, uint32_t, uint32_t, uintptr_t>> InProgress;
    std::set<std::tuple<char, uint32_t, uint32_t, std::tuple<bool, uint32_t, uint32_t, uintptr_t>, uint64_t>> Seen;

    void Emit(const std::string& Text)
    {
        if (Out != nullptr)
        {
            *Out += Text;
        }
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
            return Fail(Error, "%s at %s (%" PRIu64 " x %" PRIu64 " bytes) runs past the end of its section",
                        What, Place(At).c_str(), Count, Size);
        }
        return true;
    }

    // True the first time a thing is met; afterwards prints a reference to it instead.
    bool FirstVisit(char Kind, FileReference At, const TypeHandle& Handle, uint64_t Count)
    {
        if (Seen.emplace(Kind, At.SectionIndex, At.Offset, Handle.Key(), Count).second)
        {
            return true;
        }
        ++Counts.SharedReferences;
        Emit("{\"$ref\": \"" + Place(At) + "\"}");
        return false;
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
            if (Comma)
            {
                Emit(", ");
            }
            Comma = true;
            if (Out != nullptr)
            {
                AppendJsonString(*Out, Member.Name);
            }
            Emit(": ");
            if (!Value(Advance(At, Member.Offset), Member, Depth, Error))
            {
                return false;
            }
        }
        return true;
    }

    bool Plain(const uint8_t* Element, uint32_t Kind)
    {
        if (Out == nullptr)
        {
            return true;
        }
        switch (Kind)
        {
        case TransformMember:
            Append(*Out, "{\"Flags\": %" PRIu32 ", \"Position\": [", ReadUInt32LE(Element));
            for (int Index = 0; Index < 16; ++Index)
            {
                if (Index == 3)
                {
                    *Out += "], \"Orientation\": [";
                }
                else if (Index == 7)
                {
                    *Out += "], \"ScaleShear\": [";
                }
                else if (Index != 0)
                {
                    *Out += ", ";
                }
                AppendReal(*Out, ReadReal32LE(Element + 4 + 4 * Index));
            }
            *Out += "]}";
            break;
        case Real32Member:
            AppendReal(*Out, ReadReal32LE(Element));
            break;
        case Int8Member:
        case BinormalInt8Member:
            Append(*Out, "%d", static_cast<int8_t>(Element[0]));
            break;
        case UInt8Member:
        case NormalUInt8Member:
            Append(*Out, "%u", Element[0]);
            break;
        case Int16Member:
        case BinormalInt16Member:
            Append(*Out, "%d", static_cast<int16_t>(ReadUInt16LE(Element)));
            break;
        case UInt16Member:
        case NormalUInt16Member:
            Append(*Out, "%u", ReadUInt16LE(Element));
            break;
        case Int32Member:
            Append(*Out, "%" PRId32, ReadInt32LE(Element));
            break;
        default: // UInt32Member
            Append(*Out, "%" PRIu32, ReadUInt32LE(Element));
            break;
        }
        return true;
    }

    bool String(FileReference Field, std::string* Error)
    {
        FileReference Target;
        if (!Pointer(Field, &Target))
        {
            Emit("null");
            return true;
        }
        std::string Text;
        if (!ReadZV2String(File, Target, &Text, Error))
        {
            return false;
        }
        ++Counts.Strings;
        if (Out != nullptr)
        {
            AppendJsonString(*Out, Text);
        }
        return true;
    }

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
        if (!FirstVisit('a', At, Handle, Count))
        {
            return true;
        }
        if (Depth >= MaxReferenceNesting)
        {
            return Fail(Error, "array at %s: pointers nest deeper than %u levels", Place(At).c_str(),
                        MaxReferenceNesting);
        }
        ++Counts.Arrays;
        Emit("{\"$at\": \"" + Place(At) + "\", \"Count\": " + std::to_string(Count));
        if (Type->Size != 0)
        {
            // Count x Size bytes are present, so the number of elements is bounded by the input.
            Emit(", \"Items\": [");
            for (uint64_t Index = 0; Index < Count; ++Index)
            {
                Emit(Index != 0 ? ", {" : "{");
                if (!Members(Advance(At, Index * Type->Size), *Type, Depth + 1, false, Error))
                {
                    return false;
                }
                Emit("}");
            }
            Emit("]");
        }
        Emit("}");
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
        Emit("{\"$type\": [");
        for (size_t Index = 0; Index < (*Type)->Members.size(); ++Index)
        {
            Emit(Index != 0 ? ", " : "");
            if (Out != nullptr)
            {
                AppendJsonString(*Out, (*Type)->Members[Index].Name);
            }
        }
        Emit("]");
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
            if (!Pointer(Advance(At, 4), &Target))
            {
                Emit("null");
                return true;
            }
            if (!ArrayCount(At, Member, &Count, Error) || !Fits(Target, 4, Count, "pointer block", Error))
            {
                return false;
            }
            if (Depth + 1 >= MaxReferenceNesting)
            {
                return Fail(Error, "pointer block at %s: pointers nest deeper than %u levels", Place(Target).c_str(),
                            MaxReferenceNesting);
            }
            ++Counts.Arrays;
            Emit("{\"$at\": \"" + Place(Target) + "\", \"Count\": " + std::to_string(Count) + ", \"Items\": [");
            for (uint64_t Index = 0; Index < Count; ++Index)
            {
                Emit(Index != 0 ? ", " : "");
                FileReference Entry;
                if (!Pointer(Advance(Target, 4 * Index), &Entry))
                {
                    Emit("null");
                }
                else if (!Object(Entry, Member.Referenced, Depth + 2, Error))
                {
                    return false;
                }
            }
            Emit("]}");
            return true;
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
                std::vector<FileReference> Entries;
                if (!ReadSwitchTable(File, Member.Referenced.Location, &Entries, Error))
                {
                    return false;
                }
                if (Selector >= Entries.size())
                {
                    return Fail(Error, "member \"%s\" at %s: selector %" PRIu32 " beyond its switch table (%zu entries)",
                                Member.Name.c_str(), Place(At).c_str(), Selector, Entries.size());
                }
                Handle.Stored = true;
                Handle.Location = Entries[Selector];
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
            if (!Pointer(Advance(At, 8), &Target))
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
            const uint32_t Count = Width(Member.ArrayWidth);
            const uint32_t Size = MemberElementSize(Member.Kind);
            if (Count > 1)
            {
                Emit("[");
            }
            for (uint32_t Index = 0; Index < Count; ++Index)
            {
                Emit(Index != 0 ? ", " : "");
                Plain(Bytes(At) + uint64_t(Index) * Size, Member.Kind);
            }
            if (Count > 1)
            {
                Emit("]");
            }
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

} // namespace

bool WriteZV2Json(const ZV2File& File, std::string* Json, std::string* Error)
{
    std::string& Out = *Json;
    Out.clear();
    Append(Out, "{\n  \"size\": %" PRIu64 ",\n  \"version\": %" PRIu32 ",\n  \"typeTag\": \"0x%08" PRIX32
                "\",\n  \"crc\": \"0x%08" PRIX32 "\",\n  \"sections\": [",
           File.FileSize, File.Header.Version, File.Header.TypeTag, File.Header.CRC);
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
    Out += File.Sections.empty() ? "],\n" : "\n  ],\n";
    if (!File.HasRoot)
    {
        Out += "  \"rootType\": null,\n  \"root\": null\n}\n";
        return true;
    }
    TreeWalker Walker(File, &Out);
    RootInfo Root;
    if (!FindRootType(File, Walker, &Root, Error))
    {
        return false;
    }
    std::vector<std::string> Names;
    if (!Walker.RootMemberNames(Root.Type, &Names, Error))
    {
        return false;
    }
    Out += "  \"rootType\": {\"$at\": \"" + Place(File.Header.RootTypeReference) + "\", \"source\": ";
    Out += Root.CompiledIn ? "\"compiled-in file_info (the stored root type is empty)\"" : "\"stored\"";
    Out += ", \"members\": [";
    for (size_t Index = 0; Index < Names.size(); ++Index)
    {
        Out += Index != 0 ? ", " : "";
        AppendJsonString(Out, Names[Index]);
    }
    Out += "]},\n  \"root\": ";
    if (!Walker.Object(File.Header.RootObjectReference, Root.Type, 0, Error))
    {
        return false;
    }
    Out += "\n}\n";
    return true;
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
        Append(Out, "    compression %" PRIu32 " (%s), data %" PRIu32 " bytes, expanded %" PRIu32 " bytes\n",
               Header.Compression, CompressionName(Header.Compression), Header.DataSize, Header.ExpandedDataSize);
        Append(Out, "    parts: 32-bit %" PRIu32 ", 16-bit %" PRIu32 ", 8-bit %" PRIu32 " bytes; alignment %" PRIu32 "\n",
               Header.First16BitOffset, Header.First8BitOffset - Header.First16BitOffset,
               Header.ExpandedDataSize - Header.First8BitOffset, Header.Alignment);
        Append(Out, "    fixups: %" PRIu32 " pointer, %" PRIu32 " marshalling\n", Header.PointerFixupCount,
               Header.MarshallingFixupCount);
    }
    if (!File.HasRoot)
    {
        Out += "Root: none (the file holds no data and no root references)\n";
        return true;
    }
    TreeWalker Walker(File, nullptr);
    RootInfo Root;
    const WalkType* Type = nullptr;
    if (!FindRootType(File, Walker, &Root, Error) || !Walker.ResolveRoot(Root.Type, &Type, Error))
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
    if (!Walker.Object(File.Header.RootObjectReference, Root.Type, 0, Error))
    {
        return false;
    }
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
    return true;
}

} // namespace zarvel
