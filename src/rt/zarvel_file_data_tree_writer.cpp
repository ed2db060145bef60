/*
 * Walks a graph of in-memory objects from its root, guided by the member definitions that describe
 * each type, and hands the file builder packed blocks plus a fixup for each pointer it follows.
 * The shared state is a map from address to record: a record holds the planned section and, once
 * its block is written, the place in the builder. Records are marked before their targets are
 * followed, so shared data is written once and cycles end. A caller begins a writer, may then
 * place types and objects in sections, writes one or more times and ends it; records outlive a
 * write, the string table does not.
 */
#include "rt/zarvel_file_data_tree_writer.h"

#include "rt/zarvel_context.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_object_image.h"
#include "rt/zarvel_pointer_map.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_string_table.h"
#include "rt/zarvel_zv2_format.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zarvel
{

namespace
{

// Where one address met by the writer goes and whether it was written in this pass.
struct PlacementRecord
{
    // The writer's Pass when this record was last written. Raising Pass by one therefore makes
    // every record count as unwritten again without touching the array.
    uint32_t LastPass;         // 0: never written
    BuilderReference Location; // SectionIndex is the planned section until written
    uint8_t Fixed;             // placed by PlaceObject: arrays do not inherit their owner's section
    int32_t ObjectSection;     // for a type definition: where objects of that type go
};

// The record array starts at this many records and grows past it, so no record is lost.
constexpr size_t InitialRecordCapacity = 0x20000;

} // namespace

// State that lasts from one write to the next. The root and every address in Map are borrowed, and
// an address is the identity of what it points to, so the objects must stay in place and alive
// until the last write.
struct FileDataTreeWriter
{
    const MemberDefinition* RootType;
    const void* RootObject;
    uint32_t Pass = 0;
    uint32_t Flags = 0;
    int32_t DefaultTypeSection;
    int32_t DefaultObjectSection;
    Vector<PlacementRecord> Records; // indexed by the pointer map's values
    // Owned by the writer and released by FreeWriter, not by the destructor.
    PointerMap* Map = nullptr;
};

namespace
{

using RecordIndex = uint32_t;
// Returned when no record could be made. Fixup skips it, so the pointer field keeps its zero and
// the walk goes on; Failed_ is set by then and makes the whole write return false.
constexpr RecordIndex NoRecord = 0xFFFFFFFFu;

// One write: the writer, the builder and the string table that makes equal strings share one
// copy (and so one record). Records may move while the array grows: hold indices only.
class TreeWrite
{
public:
    TreeWrite(FileDataTreeWriter& Writer, FileBuilder* Builder, StringTable* Strings)
        : W_(Writer), Builder_(Builder), Strings_(Strings)
    {
    }

    bool Run()
    {
        const RecordIndex Root = WriteObject(W_.RootType, W_.RootObject);
        // With WriteEmptyRootType only the type named in the file changes; the object above was
        // still packed and followed by its real type.
        const RecordIndex RootType = WriteType((W_.Flags & WriteEmptyRootType) != 0 ? EmptyType : W_.RootType);
        if (Root != NoRecord && RootType != NoRecord)
        {
            SetRootReferences(Builder_, Location(RootType), Location(Root));
        }
        return !Failed_;
    }

private:
    PlacementRecord& At(RecordIndex Index) { return W_.Records[Index]; }
    BuilderReference Location(RecordIndex Index) { return W_.Records[Index].Location; }

    // The record of Address, made on first sight in the section its type's record gives
    // objects of that type (Type null: the null address's record, DefaultTypeSection).
    RecordIndex Find(const void* Address, const MemberDefinition* Type)
    {
        // A miss asks for the type's record, and a miss there asks for the null address. That
        // record is made when the writer begins, so the recursion is at most three calls deep;
        // without it the lookup of null would call itself without end.
        uintptr_t Value = 0;
        if (LookupPointerMap(W_.Map, Address, &Value))
        {
            return static_cast<RecordIndex>(Value);
        }
        const RecordIndex TypeRecord = Find(Type, nullptr);
        if (TypeRecord == NoRecord)
        {
            return NoRecord;
        }
        // Example with DefaultTypeSection 1 and DefaultObjectSection 4: the first object of an
        // unseen type makes a type record planned for section 1 whose ObjectSection is 4, and then
        // its own record planned for section 4.
        return MakeRecord(W_, Address, At(TypeRecord).ObjectSection, W_.DefaultObjectSection, Failed_);
    }

    // The first-visit test: true when the record was already written in this pass.
    bool Visited(RecordIndex Index)
    {
        // This marks as well as tests: a caller that gets false has taken on the duty to write the
        // block, because later visits in this pass will rely on its Location.
        if (At(Index).LastPass == W_.Pass)
        {
            return true;
        }
        At(Index).LastPass = W_.Pass;
        return false;
    }

    // Callers pass the result of the write as To, so the target's block has been handed to the
    // builder before Location(To) is read. Before that the record holds only a planned section and
    // no valid offset.
    void Fixup(BuilderReference From, uint32_t Delta, RecordIndex To)
    {
        if (To != NoRecord)
        {
            AddPointerFixup(Builder_, From, Delta, Location(To));
        }
    }

    BuilderReference Write(int32_t Section, uint32_t Flags, const Vector<uint8_t>& Bytes)
    {
        return WriteSectionData(Builder_, Section, Flags, static_cast<uint32_t>(Bytes.size()), Bytes.data());
    }

    // Count objects of Type in native form (stride NativeObjectSize) packed one after another.
    Vector<uint8_t> Pack(const MemberDefinition* Type, const void* Objects, uint32_t Count)
    {
        // Size is the length of one object in the file, Stride the distance between objects in
        // memory. Padding or a different pointer width can make them differ.
        const uint32_t Size = ObjectSize(Type);
        const uint32_t Stride = NativeObjectSize(Type);
        Vector<uint8_t> Image(size_t(Size) * Count);
        const uint8_t* Native = static_cast<const uint8_t*>(Objects);
        // Equal sizes alone do not prove equal layouts. Two 4-byte members stored natively at
        // offsets 4 and 0 give Size 8 and Stride 8, yet copying would swap them; HasImageLayout
        // catches this at the first member, 4 against 0.
        if (!TypeContainsPointers(Type) && Stride == Size && HasImageLayout(Type))
        {
            std::memcpy(Image.data(), Native, Image.size()); // plain data laid out as its image
            return Image;
        }
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            PackObject(Type, Native + size_t(Index) * Stride, Image.data() + size_t(Index) * Size);
        }
        return Image;
    }

    // Compares the running sum of packed sizes with each native offset. A 1-byte member followed
    // by a 4-byte one at native offset 4 fails, since the sum is then 1. An inline member gives up
    // at once because its inner layout is not examined here; false merely selects the slower
    // PackObject.
    static bool HasImageLayout(const MemberDefinition* Type)
    {
        uint32_t Offset = 0;
        for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
        {
            if (Member->MemberType == InlineMember || Member->NativeOffset != Offset)
            {
                return false;
            }
            Offset += MemberSize(*Member);
        }
        return true;
    }

    // Object must already have its final Location, so this runs after the block is written. It
    // uses the real type, whose definition thus enters the file even when the flags name EmptyType
    // elsewhere.
    void NoteMixedMarshalling(const MemberDefinition* Type, RecordIndex Object, uint32_t Count)
    {
        if (IsMixedMarshalling(TypeMarshallingFlags(Type)))
        {
            const RecordIndex TypeRecord = WriteType(Type);
            if (TypeRecord != NoRecord)
            {
                AddMarshallingFixup(Builder_, Location(TypeRecord), Location(Object), Count);
            }
        }
    }

    // The block is written and its Location stored before the members are followed. A member that
    // leads back here, directly or round a cycle, then finds the record visited and gets a fixup
    // to the right place.
    RecordIndex WriteObject(const MemberDefinition* Type, const void* Address)
    {
        const RecordIndex Index = Find(Address, Type);
        if (Index == NoRecord || Visited(Index))
        {
            return Index;
        }
        const Vector<uint8_t> Image = Pack(Type, Address, 1);
        At(Index).Location = Write(static_cast<int32_t>(Location(Index).SectionIndex), TypeMarshallingFlags(Type), Image);
        NoteMixedMarshalling(Type, Index, 1);
        WriteMembers(Type, Location(Index), static_cast<const uint8_t*>(Address));
        return Index;
    }

    // The section set for the element type plays no part here. Unless PlaceObject fixed it, an
    // array goes to the section of the owner that reaches it first: shared by owners in sections 2
    // and 5 and reached from 2, it is written to 2 and both fixups lead there.
    RecordIndex WriteArray(const MemberDefinition* Type, uint32_t OwnerSection, uint32_t Count, const void* Address)
    {
        const RecordIndex Index = Find(Address, nullptr);
        if (Index == NoRecord)
        {
            return Index;
        }
        // An array already written in this pass stays where it is: moving its planned section
        // now would point the new fixup into the wrong section.
        if (At(Index).Fixed == 0 && At(Index).LastPass != W_.Pass)
        {
            At(Index).Location.SectionIndex = OwnerSection;
        }
        if (Visited(Index))
        {
            return Index;
        }
        const Vector<uint8_t> Image = Pack(Type, Address, Count);
        At(Index).Location = Write(static_cast<int32_t>(Location(Index).SectionIndex), TypeMarshallingFlags(Type), Image);
        NoteMixedMarshalling(Type, Index, Count);
        if (TypeContainsPointers(Type))
        {
            const uint32_t Size = ObjectSize(Type);
            const uint32_t Stride = NativeObjectSize(Type);
            const BuilderReference Start = Location(Index);
            // File and memory positions advance by different steps. With Size 12 and Stride 16,
            // element 3 is read from byte 48 of the native array while its fixups start from byte
            // 36 of the block.
            for (uint32_t Element = 0; Element < Count; ++Element)
            {
                WriteMembers(Type, OffsetReference(Start, Element * Size),
                             static_cast<const uint8_t*>(Address) + size_t(Element) * Stride);
            }
        }
        return Index;
    }

    // Copy must come from the string table, since equal texts share a block only by sharing an
    // address. The lookup by StringsType lets SetTypeSection choose where strings go.
    RecordIndex WriteString(const char* Copy)
    {
        const RecordIndex Index = Find(Copy, StringsType);
        if (Index == NoRecord || Visited(Index))
        {
            return Index;
        }
        // Flag 1 selects the 8-bit part, and the length includes the closing zero: "abc" takes 4
        // bytes before padding.
        At(Index).Location = WriteSectionData(Builder_, static_cast<int32_t>(Location(Index).SectionIndex), 1,
                                              static_cast<uint32_t>(std::strlen(Copy) + 1), Copy);
        return Index;
    }

    RecordIndex WriteInternedString(const char* Text)
    {
        const char* Copy = InternString(Strings_, Text);
        if (Copy == nullptr)
        {
            Failed_ = true;
            return NoRecord;
        }
        return WriteString(Copy);
    }

    RecordIndex WriteSwitchTable(const MemberDefinition* const* Table)
    {
        const RecordIndex Index = Find(Table, nullptr);
        if (Index == NoRecord || Visited(Index))
        {
            return Index;
        }
        // One entry more than Count is written and gets no fixup, so it stays zero: 3 types give 4
        // entries.
        const uint32_t Count = SwitchTableCount(Table);
        At(Index).Location = Write(static_cast<int32_t>(Location(Index).SectionIndex), 4,
                                   Vector<uint8_t>(ZV2SwitchTableEntrySize * (size_t(Count) + 1), 0));
        for (uint32_t Entry = 0; Entry < Count; ++Entry)
        {
            Fixup(Location(Index), ZV2SwitchTableEntrySize * Entry, WriteType(Table[Entry]));
        }
        return Index;
    }

    RecordIndex WriteType(const MemberDefinition* Type)
    {
        const RecordIndex Index = Find(Type, nullptr);
        if (Index == NoRecord || Visited(Index))
        {
            return Index;
        }
        // Member records: kind and width; the name and referenced-type pointers become
        // fixups; the reserved words stay zero.
        const uint32_t Members = MemberCount(Type);
        Vector<uint8_t> Image(TypeDefinitionSize(Type), 0);
        for (uint32_t Member = 0; Member < Members; ++Member)
        {
            uint8_t* Record = Image.data() + ZV2MemberRecordSize * Member;
            WriteUInt32LE(Record + ZV2MemberKindOffset, Type[Member].MemberType);
            WriteUInt32LE(Record + ZV2MemberArrayWidthOffset, static_cast<uint32_t>(Type[Member].ArrayWidth));
        }
        // The block goes out before any fixup because fixups need its place. Storing Location
        // first also lets a type that refers to itself, or two that refer to each other, resolve
        // to finished places.
        At(Index).Location = Write(static_cast<int32_t>(Location(Index).SectionIndex), 4, Image);
        for (uint32_t Member = 0; Member < Members; ++Member)
        {
            const MemberDefinition& Definition = Type[Member];
            const BuilderReference Start = Location(Index);
            const uint32_t Record = ZV2MemberRecordSize * Member;
            Fixup(Start, Record + ZV2MemberNameOffset, WriteInternedString(Definition.Name));
            switch (Definition.MemberType)
            {
            case InlineMember:
            case ReferenceMember:
            case ReferenceToArrayMember:
            case ArrayOfReferencesMember:
                if (Definition.ReferencedType != nullptr)
                {
                    Fixup(Start, Record + ZV2MemberReferencedTypeOffset, WriteType(Definition.ReferencedType));
                }
                break;
            // The table of possible types takes the same slot that other kinds use for their
            // single referenced type.
            case SwitchableTypeMember:
                if (Definition.SwitchTable != nullptr)
                {
                    Fixup(Start, Record + ZV2MemberReferencedTypeOffset, WriteSwitchTable(Definition.SwitchTable));
                }
                break;
            // Variant kinds carry their type in each value, so WriteMember adds that fixup and the
            // definition has none.
            default:
                break;
            }
        }
        return Index;
    }

    const MemberDefinition* VariantType(const MemberDefinition* Type) const
    {
        return (W_.Flags & WriteEmptyVariantTypes) != 0 ? EmptyType : Type;
    }

    // Offset adds up packed sizes while NativeOffset gives the place in memory. The sum must match
    // the image PackObject lays out, or the fixups would land on the wrong fields.
    void WriteMembers(const MemberDefinition* Type, BuilderReference Start, const uint8_t* Native)
    {
        uint32_t Offset = 0;
        for (const MemberDefinition* Member = Type; Member != nullptr && Member->MemberType != EndMember; ++Member)
        {
            WriteMember(*Member, OffsetReference(Start, Offset), Native + Member->NativeOffset);
            Offset += MemberSize(*Member);
        }
    }

    // Element count of an array member: its count times the member's width, 0 when negative.
    static uint32_t ArrayCount(const MemberDefinition& Member, int32_t Count)
    {
        // A count of 5 with width 3 gives 15 elements; -1 gives 0, for which the callers write no
        // array.
        return Count > 0 ? static_cast<uint32_t>(Count) * MemberArrayWidth(Member) : 0;
    }

    void WriteMember(const MemberDefinition& Member, BuilderReference Field, const uint8_t* Native)
    {
        // An inline member's bytes are already part of the owner's block, so it needs no block or
        // fixup of its own; only the pointers inside it are followed.
        if (Member.MemberType == InlineMember)
        {
            WriteMembers(Member.ReferencedType, Field, Native);
            return;
        }
        if (!IsPointerKind(Member.MemberType))
        {
            return; // plain data, written with its object
        }
        const ReferenceValue Value = ReadReference(Member, Native);
        switch (Member.MemberType)
        {
        case ReferenceMember:
            if (Value.Target != nullptr)
            {
                Fixup(Field, 0, WriteObject(Member.ReferencedType, Value.Target));
            }
            break;
        case ReferenceToArrayMember:
        {
            const uint32_t Count = ArrayCount(Member, Value.Count);
            if (Count != 0 && Value.Target != nullptr)
            {
                Fixup(Field, 4, WriteArray(Member.ReferencedType, Field.SectionIndex, Count, Value.Target));
            }
            break;
        }
        case ArrayOfReferencesMember:
        {
            const uint32_t Count = ArrayCount(Member, Value.Count);
            if (Count != 0 && Value.Target != nullptr)
            {
                // The pointers themselves: a block of their own, never shared.
                const BuilderReference Block = WriteSectionData(Builder_, static_cast<int32_t>(Field.SectionIndex), 0,
                                                                4 * Count, Vector<uint8_t>(4 * size_t(Count)).data());
                AddPointerFixup(Builder_, Field, 4, Block);
                // The entries are native pointers, while the block has 4 bytes for each, so they
                // are followed rather than copied. A null entry keeps its zero, and entries naming
                // the same object lead to one shared block.
                const void* const* Entries = static_cast<const void* const*>(Value.Target);
                for (uint32_t Entry = 0; Entry < Count; ++Entry)
                {
                    if (Entries[Entry] != nullptr)
                    {
                        Fixup(Block, 4 * Entry, WriteObject(Member.ReferencedType, Entries[Entry]));
                    }
                }
            }
            break;
        }
        case VariantReferenceMember:
            // Without a type the target cannot be packed, so the whole field is left without
            // fixups. With a type but a null target, the type is still recorded.
            if (Value.Type != nullptr)
            {
                Fixup(Field, 0, WriteType(VariantType(Value.Type)));
                if (Value.Target != nullptr)
                {
                    Fixup(Field, 4, WriteObject(Value.Type, Value.Target));
                }
            }
            break;
        case SwitchableTypeMember:
            // A selector past the table names no type and leaves the pointer zero: with 3 entries,
            // only selectors 0 to 2 are followed.
            if (Value.Target != nullptr && Value.Selector < SwitchTableCount(Member.SwitchTable))
            {
                Fixup(Field, 4, WriteObject(Member.SwitchTable[Value.Selector], Value.Target));
            }
            break;
        case ReferenceToVariantArrayMember:
            if (Value.Type != nullptr)
            {
                Fixup(Field, 0, WriteType(VariantType(Value.Type)));
                // An empty array still has its type recorded above. The array pointer lies 8 bytes
                // into the field here, not 4 as in the other array kinds.
                const uint32_t Count = ArrayCount(Member, Value.Count);
                if (Count != 0 && Value.Target != nullptr)
                {
                    Fixup(Field, 8, WriteArray(Value.Type, Field.SectionIndex, Count, Value.Target));
                }
            }
            break;
        case StringMember:
            Fixup(Field, 0, WriteInternedString(static_cast<const char*>(Value.Target)));
            break;
        default:
            break;
        }
    }

public:
    static RecordIndex MakeRecord(FileDataTreeWriter& Writer, const void* Address, int32_t Section,
                                  int32_t ObjectSection, bool& Failed)
    {
        const RecordIndex Index = static_cast<RecordIndex>(Writer.Records.size());
        try
        {
            Writer.Records.push_back(
                PlacementRecord{0, BuilderReference{static_cast<uint32_t>(Section), 0, 0}, 0, ObjectSection});
        }
        catch (const std::bad_alloc&)
        {
            Failed = true;
            return NoRecord;
        }
        // The map stores positions in Records. If it cannot take the address, the record just
        // added is removed again, so no record is left that a lookup could not reach.
        if (!AddToPointerMap(Writer.Map, Address, Index))
        {
            Writer.Records.pop_back();
            Failed = true;
            return NoRecord;
        }
        return Index;
    }

private:
    FileDataTreeWriter& W_;
    FileBuilder* Builder_;
    StringTable* Strings_;
    bool Failed_ = false;
};

// The record of Address for placement calls, made (as for a lookup with no type) if needed.
RecordIndex PlacementOf(FileDataTreeWriter* Writer, const void* Address)
{
    uintptr_t Value = 0;
    if (LookupPointerMap(Writer->Map, Address, &Value))
    {
        return static_cast<RecordIndex>(Value);
    }
    bool Failed = false;
    return TreeWrite::MakeRecord(*Writer, Address, Writer->DefaultTypeSection, Writer->DefaultObjectSection, Failed);
}

// The writer was built by placement new in memory from AllocateCallback, so it needs an explicit
// destructor call, which releases Records, and then DeallocateCallback instead of delete.
void FreeWriter(FileDataTreeWriter* Writer)
{
    FreePointerMap(Writer->Map);
    Writer->~FileDataTreeWriter();
    DeallocateCallback(ZARVEL_HERE, Writer);
}

} // namespace

// Returns null when memory runs out at any step, after freeing what was already made. The root
// object is only remembered here, not read.
FileDataTreeWriter* BeginFileDataTreeWriting(const MemberDefinition* RootType, const void* RootObject,
                                             int32_t DefaultTypeSection, int32_t DefaultObjectSection)
{
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileDataTreeWriter));
    if (Memory == nullptr)
    {
        return nullptr;
    }
    FileDataTreeWriter* Writer = new (Memory) FileDataTreeWriter();
    Writer->RootType = RootType;
    Writer->RootObject = RootObject;
    Writer->DefaultTypeSection = DefaultTypeSection;
    Writer->DefaultObjectSection = DefaultObjectSection;
    Writer->Map = NewPointerMap();
    // Both failures below meet in one exit. When this is set, the later test stops before
    // MakeRecord, which would otherwise use a missing map.
    bool Failed = Writer->Map == nullptr;
    if (!Failed)
    {
        try
        {
            Writer->Records.reserve(InitialRecordCapacity);
        }
        catch (const std::bad_alloc&)
        {
            Failed = true;
        }
    }
    // The null address: things looked up with no type start in DefaultTypeSection.
    if (Failed ||
        TreeWrite::MakeRecord(*Writer, nullptr, DefaultTypeSection, DefaultTypeSection, Failed) == NoRecord)
    {
        FreeWriter(Writer);
        return nullptr;
    }
    return Writer;
}

// Affects objects first met after the call, because an object's record takes its section on first
// sight; call it before the first write. The type's own definition stays where it is, and
// PlaceObject with the type's address moves that.
void SetTypeSection(FileDataTreeWriter* Writer, const MemberDefinition* Type, int32_t SectionIndex)
{
    const RecordIndex Index = PlacementOf(Writer, Type);
    if (Index != NoRecord)
    {
        Writer->Records[Index].ObjectSection = SectionIndex;
    }
}

// Applies to this one address from the next write on, also between two writes, and takes
// precedence over the section set for its type.
void PlaceObject(FileDataTreeWriter* Writer, const void* Address, int32_t SectionIndex)
{
    const RecordIndex Index = PlacementOf(Writer, Address);
    if (Index != NoRecord)
    {
        Writer->Records[Index].Location.SectionIndex = static_cast<uint32_t>(SectionIndex);
        Writer->Records[Index].Fixed = 1;
    }
}

// Replaces the whole set, so flags meant to hold together must be passed in one call.
void SetWriterFlags(FileDataTreeWriter* Writer, uint32_t Flags)
{
    Writer->Flags = Flags;
}

// The builder stays the caller's whatever happens: after false it may hold part of the tree, and
// this function neither finishes nor aborts it.
bool WriteFileDataTree(FileDataTreeWriter* Writer, FileBuilder* Builder)
{
    // Must come before the walk. The first write runs as pass 1, which no fresh record with
    // LastPass 0 can match.
    ++Writer->Pass;
    StringTable* Strings = NewStringTable();
    if (Strings == nullptr)
    {
        Log(ErrorLogMessage, FileBuilderLogOrigin, "%s(%d): Unable to create file string table builder", ZARVEL_HERE);
        return false;
    }
    // Freed also when the write throws (the vectors of the packed images can run out of memory).
    const std::unique_ptr<StringTable, decltype(&FreeStringTable)> StringsGuard(Strings, &FreeStringTable);
    TreeWrite Write(*Writer, Builder, Strings);
    return Write.Run();
}

// Null is ignored, so the result of a failed begin can be passed as well.
void EndFileDataTreeWriting(FileDataTreeWriter* Writer)
{
    if (Writer != nullptr)
    {
        FreeWriter(Writer);
    }
}

} // namespace zarvel
