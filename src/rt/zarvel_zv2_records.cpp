/*
 * Copies the records reachable from a ZV2 file's root object into plain structures, locating
 * stored fields through the compiled-in type tables and pointers through the file's fixups.
 * ReadZV2Records clears the result and calls ReadRecords, which collects the places in the root's
 * arrays, indexes them and hands them to one RecordReader, so that references become list indexes.
 * An object or array must pass its bounds check before its fields are read, because the plain
 * field readers check nothing themselves. One running total of reached bytes limits the whole
 * read. The functions at the end query records already read.
 */
#include "rt/zarvel_zv2_records.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_printf_format.h"
#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_data_type.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <utility>

namespace zarvel
{

namespace
{

// The %llu conversions need exactly unsigned long long, while uint64_t is unsigned long on some
// platforms, so 64-bit values passed to Fail go through this cast.
unsigned long long U64(uint64_t Value)
{
    return static_cast<unsigned long long>(Value);
}

// Sharing in a hand-made file can make a small file reach the same data many times (a
// thousand animations naming one track group with a thousand tracks); the reader copies what
// it reaches, so it stops once it has copied this many times the bytes the sections hold,
// plus a little for small files. A file the exporter wrote reaches each record once and its
// pooled strings a few times.
constexpr uint64_t ReachedBytesPerSectionByte = 64;
// A fixed 16 MiB on top of the proportional part. With sections of 1000 bytes in total the limit
// is 64 * 1000 + 16777216 = 16841216 bytes.
constexpr uint64_t ReachedBytesAllowance = uint64_t(16) << 20;
// What one string costs beyond its text in a record read (the std::string itself).
constexpr uint64_t StringCost = sizeof(std::string);

// A place in the file with the compiled-in type of what lies there.
struct Located
{
    FileReference At;
    // Field offsets are computed from this type and not from the definition stored in the file, so
    // the file's records must have the compiled-in layout to be read correctly.
    const MemberDefinition* Type;
};

// Each record's place in the file, to its index among those read (the first, when a place is
// listed twice), so that references to it are matched in O(log n).
using PlaceIndex = std::map<std::pair<uint32_t, uint32_t>, int32_t>;

// Relies on emplace leaving an existing key alone: for the places A, B, A the map holds A -> 0 and
// B -> 1, and the third entry changes nothing.
PlaceIndex IndexPlaces(const std::vector<FileReference>& Places)
{
    PlaceIndex Index;
    for (size_t At = 0; At < Places.size(); ++At)
    {
        Index.emplace(std::make_pair(Places[At].SectionIndex, Places[At].Offset), static_cast<int32_t>(At));
    }
    return Index;
}

// One reader serves a whole ReadRecords call, so its byte count covers the root arrays and the
// records together. Methods returning bool give false on failure and leave the message to Fail or
// to the ZV2 reader functions, which get the same Error pointer; callers just pass the false on.
// Output written before a failure stays partly filled.
class RecordReader
{
  public:
    RecordReader(const ZV2File& File, std::string* Error) : File_(File), Error_(Error)
    {
        // The limit grows with the expanded section sizes, not with the size of the file on disk,
        // because the expanded data is what gets copied.
        uint64_t SectionBytes = 0;
        for (const ZV2Section& Section : File.Sections)
        {
            SectionBytes += Section.Data.size();
        }
        Budget_ = SectionBytes * ReachedBytesPerSectionByte + ReachedBytesAllowance;
    }

    // Returns false in every case so that a check can end with "return Fail(...)". The attribute
    // counts the implicit object argument as the first, which makes Format number 2 and the
    // variable arguments number 3.
    bool Fail(const char* Format, ...) ZARVEL_PRINTF_FORMAT(2, 3)
    {
        // vsnprintf cuts a longer message to 511 characters and a terminating NUL, so names of
        // unusual length cannot overrun the buffer.
        char Text[512];
        va_list Arguments;
        va_start(Arguments, Format);
        std::vsnprintf(Text, sizeof(Text), Format, Arguments);
        va_end(Arguments);
        if (Error_ != nullptr)
        {
            *Error_ = Text;
        }
        return false;
    }

    // Checks that an object of Type lies whole inside its section, and counts it as reached.
    bool CheckObject(const Located& Object, const char* What)
    {
        // The size is that of the compiled-in type. Once this check has passed, fields found by
        // MemberOffset can be read without further bounds checks, which the small readers below
        // depend on.
        const uint64_t Size = ObjectSize(Object.Type);
        uint64_t Available = 0;
        if (!BytesAvailable(File_, Object.At, &Available))
        {
            return Fail("%s at %u:%u lies outside every section", What, Object.At.SectionIndex, Object.At.Offset);
        }
        if (Available < Size)
        {
            return Fail("%s at %u:%u needs %llu bytes, its section has %llu %s left", What, Object.At.SectionIndex,
                        Object.At.Offset, U64(Size), U64(Available), ByteNoun(Available));
        }
        return Reach(Size);
    }

    // The file offset of a member by the packing rule; the names are the compiled-in ones.
    static uint32_t MemberOffset(const MemberDefinition* Type, const char* Name, const MemberDefinition** Member)
    {
        // Sums the sizes of the members that come before Name, with no alignment padding between
        // them. If a type began with two 4-byte members, the third would be at offset 8.
        uint32_t Offset = 0;
        for (const MemberDefinition* Each = Type; Each->MemberType != EndMember; ++Each)
        {
            if (std::strcmp(Each->Name, Name) == 0)
            {
                *Member = Each;
                return Offset;
            }
            Offset += MemberSize(*Each);
        }
        *Member = nullptr;
        // A name the type lacks gives offset 0, which is also the offset of the first member; just
        // the null *Member tells the two apart. Names passed in must therefore match the
        // compiled-in tables exactly.
        return 0;
    }

    // The field of a checked object; the member must exist.
    FileReference Field(const Located& Object, const char* Name, const MemberDefinition** Member = nullptr)
    {
        // Gives a place, not a value, and looks at no section data. The sum cannot wrap for a
        // checked object, since the object ends inside a section whose offsets fit in 32 bits.
        const MemberDefinition* Found = nullptr;
        const uint32_t Offset = MemberOffset(Object.Type, Name, &Found);
        if (Member != nullptr)
        {
            *Member = Found;
        }
        return {Object.At.SectionIndex, Object.At.Offset + Offset};
    }

    // Indexes the section list and its data with no checks, so At must come from an object or
    // array that has already been checked. The pointer aims into the file's own data and stays
    // valid as long as that data is not changed or moved.
    const uint8_t* Bytes(FileReference At) const
    {
        return File_.Sections[At.SectionIndex].Data.data() + At.Offset;
    }

    int32_t Int32(const Located& Object, const char* Name)
    {
        return ReadInt32LE(Bytes(Field(Object, Name)));
    }

    // Index picks a float inside a member that holds several, 4 bytes apart; the caller keeps it
    // below the member's width.
    float Real32(const Located& Object, const char* Name, uint32_t Index = 0)
    {
        return ReadReal32LE(Bytes(Field(Object, Name)) + 4 * Index);
    }

    void Real32s(const Located& Object, const char* Name, float* Out, uint32_t Count)
    {
        const uint8_t* From = Bytes(Field(Object, Name));
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            Out[Index] = ReadReal32LE(From + 4 * Index);
        }
    }

    // The stored form is 68 bytes with no gaps: Flags at 0, three Position floats at 4, four
    // Orientation floats at 16 and nine ScaleShear floats at 32. At runs on across the three
    // parts, so the order in Floats and Counts is the order in the file.
    void TransformAt(const Located& Object, const char* Name, Transform* Out)
    {
        const uint8_t* From = Bytes(Field(Object, Name));
        Out->Flags = ReadUInt32LE(From);
        float* Floats[3] = {Out->Position, Out->Orientation, &Out->ScaleShear[0][0]};
        const uint32_t Counts[3] = {3, 4, 9};
        uint32_t At = 4;
        for (uint32_t Part = 0; Part < 3; ++Part)
        {
            for (uint32_t Index = 0; Index < Counts[Part]; ++Index, At += 4)
            {
                Floats[Part][Index] = ReadReal32LE(From + At);
            }
        }
    }

    // An inline member has no pointer to follow: its object starts at the field itself, and its
    // type comes from the member's table entry. It is part of the checked parent, so callers read
    // its fields without another CheckObject.
    Located Inline(const Located& Object, const char* Name)
    {
        const MemberDefinition* Member = nullptr;
        const FileReference At = Field(Object, Name, &Member);
        return {At, Member->ReferencedType};
    }

    // A string field: empty when null.
    bool String(const Located& Object, const char* Name, std::string* Text)
    {
        // Cleared first so that a null pointer leaves an empty string and not the previous text. A
        // null pointer is a success, so callers cannot tell it from a stored empty string.
        Text->clear();
        FileReference Target;
        if (!FindPointerTarget(File_, Field(Object, Name), &Target))
        {
            return true;
        }
        // The fixed StringCost is charged along with the text, so a file that names an empty
        // string a great many times still uses up the limit.
        return ReadZV2String(File_, Target, Text, Error_) && Reach(StringCost + Text->size());
    }

    // A reference field: *Present false for a null one.
    Located Reference(const Located& Object, const char* Name, bool* Present)
    {
        // The target is only located here, not checked. Before reading its fields a caller must
        // see *Present true and pass the result to CheckObject; callers that merely match the
        // place through IndexOf need no such check.
        const MemberDefinition* Member = nullptr;
        const FileReference At = Field(Object, Name, &Member);
        Located Target = {{0, 0}, Member->ReferencedType};
        *Present = FindPointerTarget(File_, At, &Target.At);
        return Target;
    }

    // An array field (ReferenceToArrayMember, or ArrayOfReferencesMember whose elements are
    // 4-byte pointers): the count and the first element, checked to lie whole in the target's
    // section. A null pointer gives an empty array whatever the count.
    bool Array(const Located& Object, const char* Name, const char* What, uint32_t* Count, FileReference* Items)
    {
        const MemberDefinition* Member = nullptr;
        const FileReference At = Field(Object, Name, &Member);
        *Count = 0;
        *Items = {0, 0};
        // An array field is a 4-byte count followed by a 4-byte pointer, hence the + 4. The
        // pointer is looked up before the count is read, so a count beside a null pointer is
        // neither used nor rejected, even if negative.
        if (!FindPointerTarget(File_, {At.SectionIndex, At.Offset + 4}, Items))
        {
            return true;
        }
        const int32_t Stored = ReadInt32LE(Bytes(At));
        if (Stored < 0)
        {
            return Fail("%s at %u:%u: the count %d is negative", What, Object.At.SectionIndex, Object.At.Offset,
                        Stored);
        }
        const uint64_t ElementSize =
            Member->MemberType == ArrayOfReferencesMember ? 4 : ObjectSize(Member->ReferencedType);
        // Computed in 64 bits because a 32-bit product could wrap and pass the check below:
        // 1073741825 entries of 4 bytes need 4294967300 bytes, which would become 4.
        const uint64_t Size = uint64_t(Stored) * ElementSize;
        uint64_t Available = 0;
        if (!BytesAvailable(File_, *Items, &Available))
        {
            return Fail("%s at %u:%u: the array lies outside every section", What, Object.At.SectionIndex,
                        Object.At.Offset);
        }
        if (Size > Available)
        {
            return Fail("%s at %u:%u: %d %s of %llu bytes need %llu bytes at %u:%u, the section has %llu %s left", What,
                        Object.At.SectionIndex, Object.At.Offset, Stored, CountedNoun(Stored, "entry", "entries"),
                        U64(ElementSize), U64(Size), Items->SectionIndex, Items->Offset, U64(Available),
                        ByteNoun(Available));
        }
        *Count = static_cast<uint32_t>(Stored);
        // *Count is set only after the array was found to fit, so callers that resize a vector by
        // it cannot be made to allocate for entries the section does not hold. The bytes are
        // charged here even when a caller keeps just the count or the place.
        return Reach(Size);
    }

    // The Index-th pointer of an array of references; false for a null entry.
    bool Entry(FileReference Items, uint32_t Index, FileReference* Target)
    {
        // The 4 bytes of the entry itself are not read; its place is the key of the fixup. With
        // Items at 2:100, entry 3 is the pointer field at 2:112.
        return FindPointerTarget(File_, {Items.SectionIndex, Items.Offset + 4 * Index}, Target);
    }

    bool Floats(const Located& Object, const char* Name, const char* What, std::vector<float>* Out)
    {
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, Name, What, &Count, &Items))
        {
            return false;
        }
        Out->resize(Count);
        // With a null array pointer Items is the placeholder 0:0, so no address is formed from it
        // when there is nothing to read.
        const uint8_t* From = Count != 0 ? Bytes(Items) : nullptr;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            (*Out)[Index] = ReadReal32LE(From + 4 * size_t(Index));
        }
        return true;
    }

    // Curves are inline members of tracks here, so the check of the track array already covers
    // Degree and both array fields. The knots and controls lie elsewhere and are checked by
    // Floats. Their counts are not compared with each other or with Degree.
    bool Curve(const Located& Curve, ZV2Curve* Out)
    {
        Out->Degree = Int32(Curve, "Degree");
        return Floats(Curve, "Knots", "curve knots", &Out->Knots) &&
               Floats(Curve, "Controls", "curve controls", &Out->Controls);
    }

    // Needs no CheckObject because Skeleton has checked the whole bone array. ParentIndex is
    // copied as stored and is not compared with the number of bones, so code that follows it has
    // to check its range.
    bool Bone(const Located& Object, ZV2Bone* Out)
    {
        if (!String(Object, "Name", &Out->Name))
        {
            return false;
        }
        Out->ParentIndex = Int32(Object, "ParentIndex");
        TransformAt(Object, "Transform", &Out->Transform);
        Real32s(Object, "InverseWorldTransform", Out->InverseWorldTransform, 16);
        return true;
    }

    bool Skeleton(const Located& Object, ZV2Skeleton* Out)
    {
        if (!CheckObject(Object, "skeleton") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "Bones", "skeleton bones", &Count, &Items))
        {
            return false;
        }
        Out->Bones.resize(Count);
        // Bones lie back to back at the packed size. Items.Offset + Stride * Index stays within 32
        // bits because Array has shown that the last bone ends inside the section.
        const uint32_t Stride = ObjectSize(BoneType);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            if (!Bone({{Items.SectionIndex, Items.Offset + Stride * Index}, BoneType}, &Out->Bones[Index]))
            {
                return false;
            }
        }
        return true;
    }

    // References become indexes into the root's lists, so the skeletons and meshes themselves are
    // not read here. That lets ReadRecords read models before meshes.
    bool Model(const Located& Object, const PlaceIndex& SkeletonIndex, const PlaceIndex& MeshIndex,
               ZV2Model* Out)
    {
        if (!CheckObject(Object, "model") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        bool Present = false;
        const Located Skeleton = Reference(Object, "Skeleton", &Present);
        // If the root lists skeletons at 3:0 and 3:64 and this pointer leads to 3:64, the result
        // is 1. A null pointer and a skeleton missing from the root's list both give -1.
        Out->Skeleton = IndexOf(SkeletonIndex, Present, Skeleton.At);
        TransformAt(Object, "InitialPlacement", &Out->InitialPlacement);
        FileReference Items;
        if (!Array(Object, "MeshBindings", "model mesh bindings", &Out->MeshBindingCount, &Items))
        {
            return false;
        }
        Out->Meshes.resize(Out->MeshBindingCount);
        for (uint32_t Index = 0; Index < Out->MeshBindingCount; ++Index)
        {
            const Located Binding = {
                {Items.SectionIndex, Items.Offset + ObjectSize(ModelMeshBindingType) * Index},
                ModelMeshBindingType};
            const Located Bound = Reference(Binding, "Mesh", &Present);
            // A binding without a known mesh keeps its slot with -1, so Meshes has one entry for
            // each binding and stays in the file's order.
            Out->Meshes[Index] = IndexOf(MeshIndex, Present, Bound.At);
        }
        return true;
    }

    bool ArtToolInfo(const Located& Root, std::optional<ZV2ArtToolInfo>* Out)
    {
        bool Present = false;
        const Located Object = Reference(Root, "ArtToolInfo", &Present);
        Out->reset();
        if (!Present)
        {
            return true;
        }
        // The value is created before the object is checked and then filled in place. A failure
        // after this point leaves it present but incomplete, and the false result is what tells
        // the caller not to use it.
        ZV2ArtToolInfo& To = Out->emplace();
        if (!CheckObject(Object, "art tool info") || !String(Object, "FromArtToolName", &To.FromArtToolName))
        {
            return false;
        }
        To.UnitsPerMeter = Real32(Object, "UnitsPerMeter");
        Real32s(Object, "Origin", To.Origin, 3);
        Real32s(Object, "RightVector", To.RightVector, 3);
        Real32s(Object, "UpVector", To.UpVector, 3);
        Real32s(Object, "BackVector", To.BackVector, 3);
        return true;
    }

    // Reads the vector, transform and text tracks one after another, reusing Count and Items for
    // each array once the previous one is finished. The records in an array are covered by that
    // array's check; names, curve data and text entries are reached through pointers and checked
    // as they are read.
    bool TrackGroup(const Located& Object, ZV2TrackGroup* Out)
    {
        if (!CheckObject(Object, "track group") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "VectorTracks", "vector tracks", &Count, &Items))
        {
            return false;
        }
        Out->VectorTracks.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Track = {{Items.SectionIndex, Items.Offset + ObjectSize(VectorTrackType) * Index},
                                   VectorTrackType};
            ZV2VectorTrack& To = Out->VectorTracks[Index];
            if (!String(Track, "Name", &To.Name))
            {
                return false;
            }
            To.Dimension = Int32(Track, "Dimension");
            // The curve is part of the track record, so its place is the track's place plus the
            // offset of ValueCurve, while its knots and controls are arrays of their own.
            if (!Curve(Inline(Track, "ValueCurve"), &To.Curve))
            {
                return false;
            }
        }

        if (!Array(Object, "TransformTracks", "transform tracks", &Count, &Items))
        {
            return false;
        }
        Out->TransformTracks.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Track = {{Items.SectionIndex, Items.Offset + ObjectSize(TransformTrackType) * Index},
                                   TransformTrackType};
            ZV2TransformTrack& To = Out->TransformTracks[Index];
            if (!String(Track, "Name", &To.Name) || !Curve(Inline(Track, "PositionCurve"), &To.Position) ||
                !Curve(Inline(Track, "OrientationCurve"), &To.Orientation) ||
                !Curve(Inline(Track, "ScaleShearCurve"), &To.ScaleShear))
            {
                return false;
            }
        }

        if (!Floats(Object, "TransformLODErrors", "transform LOD errors", &Out->TransformLODErrors) ||
            !Array(Object, "TextTracks", "text tracks", &Count, &Items))
        {
            return false;
        }
        Out->TextTracks.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Track = {{Items.SectionIndex, Items.Offset + ObjectSize(TextTrackType) * Index},
                                   TextTrackType};
            ZV2TextTrack& To = Out->TextTracks[Index];
            // Separate from Count and Items, which the outer loop still needs: every text track
            // has its own entry array, sized and checked on its own.
            uint32_t EntryCount = 0;
            FileReference Entries;
            if (!String(Track, "Name", &To.Name) ||
                !Array(Track, "Entries", "text track entries", &EntryCount, &Entries))
            {
                return false;
            }
            To.Entries.resize(EntryCount);
            for (uint32_t Item = 0; Item < EntryCount; ++Item)
            {
                const Located Entry = {{Entries.SectionIndex, Entries.Offset + ObjectSize(TextTrackEntryType) * Item},
                                       TextTrackEntryType};
                To.Entries[Item].TimeStamp = Real32(Entry, "TimeStamp");
                if (!String(Entry, "Text", &To.Entries[Item].Text))
                {
                    return false;
                }
            }
        }

        TransformAt(Object, "InitialPlacement", &Out->InitialPlacement);
        Out->AccumulationFlags = Int32(Object, "AccumulationFlags");
        Real32s(Object, "LoopTranslation", Out->LoopTranslation, 3);
        bool Present = false;
        const Located Loop = Reference(Object, "PeriodicLoop", &Present);
        Out->HasPeriodicLoop = Present;
        // Set to a fresh value first, so that a group without a loop does not hold numbers from
        // elsewhere; HasPeriodicLoop says whether they came from the file.
        Out->PeriodicLoop = periodic_loop();
        if (Present)
        {
            // The loop is reached through a pointer, so the check of the track group does not
            // cover it.
            if (!CheckObject(Loop, "periodic loop"))
            {
                return false;
            }
            periodic_loop& To = Out->PeriodicLoop;
            To.Radius = Real32(Loop, "Radius");
            To.dAngle = Real32(Loop, "dAngle");
            To.dZ = Real32(Loop, "dZ");
            Real32s(Loop, "BasisX", To.BasisX, 3);
            Real32s(Loop, "BasisY", To.BasisY, 3);
            Real32s(Loop, "Axis", To.Axis, 3);
        }
        return true;
    }

    // Track groups are copied into the animation, not referred to by index. Two animations that
    // name the same group each get a full copy, and both copies count toward the sharing limit.
    bool Animation(const Located& Object, ZV2Animation* Out)
    {
        if (!CheckObject(Object, "animation") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        Out->Duration = Real32(Object, "Duration");
        Out->TimeStep = Real32(Object, "TimeStep");
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "TrackGroups", "animation track groups", &Count, &Items))
        {
            return false;
        }
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            FileReference Target;
            if (Entry(Items, Index, &Target))
            {
                // Null entries are skipped, so for A, null, B the list has two groups and B is at
                // index 1, not 2. The list grows as it goes, and the pointer from back() is used
                // up before the next emplace_back can move the elements.
                Out->TrackGroups.emplace_back();
                if (!TrackGroup({Target, TrackGroupType}, &Out->TrackGroups.back()))
                {
                    return false;
                }
            }
        }
        return true;
    }

    // At, when given, receives the place of the array in the file, or no value for a null pointer.
    // It is set even when the count is 0, so an empty array with a target differs from a null one.
    bool Int32s(const Located& Object, const char* Name, const char* What, std::vector<int32_t>* Out,
                std::optional<FileReference>* At = nullptr)
    {
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, Name, What, &Count, &Items))
        {
            return false;
        }
        // Array reports 0:0 for a null pointer, but 0:0 can also be a real place, so the pointer
        // is looked up again to tell the two apart.
        if (At != nullptr)
        {
            *At = HasArrayPointer(Object, Name) ? std::optional<FileReference>(Items) : std::nullopt;
        }
        Out->resize(Count);
        const uint8_t* From = Count != 0 ? Bytes(Items) : nullptr;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            (*Out)[Index] = ReadInt32LE(From + 4 * size_t(Index));
        }
        return true;
    }

    // The bytes are read as unsigned and then converted, so a stored 0xFFFE arrives as -2. Users
    // that want values from 32768 up have to convert back to uint16_t.
    bool Int16s(const Located& Object, const char* Name, const char* What, std::vector<int16_t>* Out,
                std::optional<FileReference>* At)
    {
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, Name, What, &Count, &Items))
        {
            return false;
        }
        *At = HasArrayPointer(Object, Name) ? std::optional<FileReference>(Items) : std::nullopt;
        Out->resize(Count);
        const uint8_t* From = Count != 0 ? Bytes(Items) : nullptr;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            (*Out)[Index] = static_cast<int16_t>(ReadUInt16LE(From + 2 * size_t(Index)));
        }
        return true;
    }

    // Whether the pointer of an array field (count, then pointer) has a target.
    bool HasArrayPointer(const Located& Object, const char* Name)
    {
        const FileReference At = Field(Object, Name);
        FileReference Target;
        return FindPointerTarget(File_, {At.SectionIndex, At.Offset + 4}, &Target);
    }

    // The index of the object at Target among the file's list in Index; -1 when absent.
    static int32_t IndexOf(const PlaceIndex& Index, bool Present,
                           FileReference Target)
    {
        // Present is tested first because Target means nothing for a null pointer. Only places
        // from the root's lists are in Index, so -1 can also stand for an object that exists in
        // the file but is not listed there.
        const auto Found = Present ? Index.find({Target.SectionIndex, Target.Offset}) : Index.end();
        return Found != Index.end() ? Found->second : -1;
    }

    // The members of the stored vertex format at Type, with their offsets and sizes by the
    // packing rule (an inline member takes its type's size and ignores its ArrayWidth).
    bool VertexFormat(FileReference Type, ZV2VertexData* Out)
    {
        // Unlike the records, which use compiled-in types, a vertex layout comes from the
        // definition stored in the file. Three Real32Member values followed by four
        // NormalUInt8Member values give offsets 0 and 12, sizes 12 and 4, and a VertexSize of 16.
        ZV2TypeDefinition Definition;
        if (!ReadTypeDefinition(File_, Type, &Definition, Error_))
        {
            return false;
        }
        uint64_t Offset = 0;
        // VertexData may call this a second time with the type from a marshalling fixup, so
        // members of an earlier attempt must not remain.
        Out->Format.clear();
        Out->Format.reserve(Definition.Members.size());
        for (ZV2Member& Member : Definition.Members)
        {
            if (!Reach(sizeof(ZV2VertexMember) + Member.Name.size()))
            {
                return false;
            }
            ZV2VertexMember To;
            To.Kind = Member.Kind;
            // Widths of 0, 1 and below all mean a single element; a width of 3 means three.
            To.Width = Member.ArrayWidth > 1 ? static_cast<uint32_t>(Member.ArrayWidth) : 1u;
            uint64_t Size = 0;
            if (Member.Kind == InlineMember)
            {
                // An inline member without a type has no members of its own and takes 0 bytes, so
                // Size stays 0 and this is not an error.
                if (Member.HasReferencedType && !ZV2ObjectSize(File_, Member.ReferencedType, &Size, Error_))
                {
                    return false;
                }
            }
            else
            {
                Size = uint64_t(MemberElementSize(Member.Kind)) * To.Width;
            }
            // The sum is made in 64 bits before the casts below, so Offset, Size and VertexSize
            // are stored without losing high bits.
            if (Offset + Size > UINT32_MAX)
            {
                return Fail("vertex format at %u:%u: its vertices are larger than 4 GiB", Type.SectionIndex,
                            Type.Offset);
            }
            To.Name = std::move(Member.Name);
            To.Offset = static_cast<uint32_t>(Offset);
            To.Size = static_cast<uint32_t>(Size);
            Offset += Size;
            Out->Format.push_back(std::move(To));
        }
        Out->VertexSize = static_cast<uint32_t>(Offset);
        // A definition with no members is read successfully but gives a VertexSize of 0 and an
        // unknown format, which is what makes VertexData try the marshalling fixups.
        Out->FormatKnown = !Out->Format.empty();
        return true;
    }

    // The type of the marshalling fixup that names the array at Items, if any: the one place a
    // file written without its variant types still keeps a vertex format (of mixed marshalling).
    // The fixups are indexed on first use (the first fixup of a place counts), so that many
    // vertex arrays do not each search them all.
    bool MarshallingType(FileReference Items, FileReference* Type)
    {
        // A flag is used rather than a test for an empty map, because a file without marshalling
        // fixups would otherwise be searched again for each vertex array.
        if (!MarshallingIndexed_)
        {
            MarshallingIndexed_ = true;
            for (uint32_t Section = 0; Section < File_.Sections.size(); ++Section)
            {
                for (const ZV2MarshallingFixup& Fixup : File_.Sections[Section].MarshallingFixups)
                {
                    MarshallingTypes_.emplace(std::make_pair(Section, Fixup.ObjectOffset), Fixup.TypeReference);
                }
            }
        }
        const auto Found = MarshallingTypes_.find({Items.SectionIndex, Items.Offset});
        if (Found == MarshallingTypes_.end())
        {
            return false;
        }
        *Type = Found->second;
        return true;
    }

    // Works in a fixed order: the format gives VertexSize, VertexSize gives the size of the array,
    // and only after that size has been checked are the bytes copied.
    bool VertexData(const Located& Object, ZV2VertexData* Out)
    {
        if (!CheckObject(Object, "vertex data"))
        {
            return false;
        }
        const FileReference Vertices = Field(Object, "Vertices");
        FileReference Type, Items;
        const bool HasType = FindPointerTarget(File_, Vertices, &Type);
        // This field has three 4-byte parts: the pointer to the vertex type at 0, the count at 4
        // and the pointer to the vertices at 8. Array cannot read it, since it expects the count
        // first and takes the element type from the compiled-in table.
        const bool HasItems = FindPointerTarget(File_, {Vertices.SectionIndex, Vertices.Offset + 8}, &Items);
        const int32_t Stored = ReadInt32LE(Bytes(Vertices) + 4);
        // The element size comes from the stored type, so an array without a type pointer cannot
        // be measured. A type pointer without an array is accepted and leaves just the format.
        if (HasItems && !HasType)
        {
            return Fail("vertex data at %u:%u: its vertex array has no format", Object.At.SectionIndex,
                        Object.At.Offset);
        }
        if (HasItems && Stored < 0)
        {
            return Fail("vertex data at %u:%u: the vertex count %d is negative", Object.At.SectionIndex,
                        Object.At.Offset, Stored);
        }
        if (HasType && !VertexFormat(Type, Out))
        {
            return false;
        }
        FileReference Marshalled;
        // The fallback is tried only when the named type had no members. If no fixup names the
        // array the read still succeeds, with the format unknown.
        if (HasItems && !Out->FormatKnown && MarshallingType(Items, &Marshalled) && !VertexFormat(Marshalled, Out))
        {
            return false;
        }
        if (HasItems)
        {
            Out->Vertices = Items;
            Out->VertexCount = static_cast<uint32_t>(Stored);
            // With 1000 vertices of 16 bytes this is 16000. When the format is unknown VertexSize
            // is 0, so Size is 0 and Bytes stays empty while VertexCount keeps the stored count;
            // users must not take a nonzero count as proof of vertex bytes.
            const uint64_t Size = uint64_t(Out->VertexCount) * Out->VertexSize;
            uint64_t Available = 0;
            if (!BytesAvailable(File_, Items, &Available))
            {
                return Fail("vertex data at %u:%u: the vertex array lies outside every section",
                            Object.At.SectionIndex, Object.At.Offset);
            }
            if (Size > Available)
            {
                return Fail("vertex data at %u:%u: %u %s of %u bytes need %llu bytes at %u:%u, the section has %llu "
                            "%s left",
                            Object.At.SectionIndex, Object.At.Offset, Out->VertexCount,
                            CountedNoun(Out->VertexCount, "vertex", "vertices"), Out->VertexSize, U64(Size),
                            Items.SectionIndex, Items.Offset, U64(Available), ByteNoun(Available));
            }
            // Charged before the copy, so vertex data shared by many meshes runs into the limit
            // before more memory is taken.
            if (!Reach(Size))
            {
                return false;
            }
            const uint8_t* From = Bytes(Items);
            Out->Bytes.assign(From, From + Size);
        }
        FileReference Sets;
        // Only the number of sets is kept, but the array must still fit in its section or the
        // vertex data is refused.
        return Array(Object, "VertexAnnotationSets", "vertex annotation sets", &Out->AnnotationSetCount, &Sets);
    }

    // The 32-bit and 16-bit index arrays are read independently, so both, one or neither may be
    // filled. For these two the place in the file is kept as well. Indices and group ranges are
    // copied as stored and not compared with vertex or triangle counts.
    bool Topology(const Located& Object, ZV2Topology* Out)
    {
        if (!CheckObject(Object, "triangle topology"))
        {
            return false;
        }
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "Groups", "triangle material groups", &Count, &Items))
        {
            return false;
        }
        Out->Groups.resize(Count);
        const uint32_t Stride = ObjectSize(TriMaterialGroupType);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Group = {{Items.SectionIndex, Items.Offset + Stride * Index}, TriMaterialGroupType};
            Out->Groups[Index] = {Int32(Group, "MaterialIndex"), Int32(Group, "TriFirst"), Int32(Group, "TriCount")};
        }
        FileReference Sets;
        return Int32s(Object, "Indices", "triangle indices", &Out->Indices, &Out->IndicesAt) &&
               Int16s(Object, "Indices16", "16-bit triangle indices", &Out->Indices16, &Out->Indices16At) &&
               Int32s(Object, "VertexToVertexMap", "vertex to vertex map", &Out->VertexToVertexMap) &&
               Int32s(Object, "VertexToTriangleMap", "vertex to triangle map", &Out->VertexToTriangleMap) &&
               Int32s(Object, "SideToNeighborMap", "side to neighbour map", &Out->SideToNeighborMap) &&
               Int32s(Object, "BonesForTriangle", "bones for triangle", &Out->BonesForTriangle) &&
               Int32s(Object, "TriangleToBoneIndices", "triangle to bone indices", &Out->TriangleToBoneIndices) &&
               Array(Object, "TriAnnotationSets", "triangle annotation sets", &Out->AnnotationSetCount, &Sets);
    }

    // MaterialIndex: each material's place in the file, to its index among those read.
    bool Mesh(const Located& Object, const PlaceIndex& MaterialIndex,
              ZV2Mesh* Out)
    {
        if (!CheckObject(Object, "mesh") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        bool Present = false;
        const Located Primary = Reference(Object, "PrimaryVertexData", &Present);
        // Present is tested before emplace runs, so a null pointer leaves the optional empty,
        // while vertex data that exists but has no vertices gives a value.
        if (Present && !VertexData(Primary, &Out->PrimaryVertexData.emplace()))
        {
            return false;
        }

        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "MorphTargets", "morph targets", &Count, &Items))
        {
            return false;
        }
        Out->MorphTargets.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Target = {{Items.SectionIndex, Items.Offset + ObjectSize(MorphTargetType) * Index},
                                    MorphTargetType};
            ZV2MorphTarget& To = Out->MorphTargets[Index];
            if (!String(Target, "ScalarName", &To.ScalarName))
            {
                return false;
            }
            const Located Data = Reference(Target, "VertexData", &Present);
            // Present was overwritten by the Reference call just above, so this tests the morph
            // target's own pointer and not that of the primary data.
            if (Present && !VertexData(Data, &To.VertexData.emplace()))
            {
                return false;
            }
        }

        const Located PrimaryTopology = Reference(Object, "PrimaryTopology", &Present);
        if (Present && !Topology(PrimaryTopology, &Out->PrimaryTopology.emplace()))
        {
            return false;
        }

        if (!Array(Object, "MaterialBindings", "material bindings", &Count, &Items))
        {
            return false;
        }
        Out->MaterialBindings.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Binding = {{Items.SectionIndex, Items.Offset + ObjectSize(MaterialBindingType) * Index},
                                     MaterialBindingType};
            const Located Bound = Reference(Binding, "Material", &Present);
            // A binding whose material is null or not in the root's list keeps its position with
            // -1, so the numbering of the bindings matches the file's.
            Out->MaterialBindings[Index] = IndexOf(MaterialIndex, Present, Bound.At);
        }

        if (!Array(Object, "BoneBindings", "bone bindings", &Count, &Items))
        {
            return false;
        }
        Out->BoneBindings.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Binding = {{Items.SectionIndex, Items.Offset + ObjectSize(BoneBindingType) * Index},
                                     BoneBindingType};
            ZV2BoneBinding& To = Out->BoneBindings[Index];
            Real32s(Binding, "OBBMin", To.OBBMin, 3);
            Real32s(Binding, "OBBMax", To.OBBMax, 3);
            if (!String(Binding, "BoneName", &To.BoneName) ||
                !Int32s(Binding, "TriangleIndices", "bone binding triangle indices", &To.TriangleIndices))
            {
                return false;
            }
        }
        return true;
    }

    // A map's target is turned into an index and not read, so materials that name each other, or
    // themselves, cause no endless recursion.
    bool Material(const Located& Object, const PlaceIndex& MaterialIndex, const PlaceIndex& TextureIndex,
                  ZV2Material* Out)
    {
        if (!CheckObject(Object, "material") || !String(Object, "Name", &Out->Name))
        {
            return false;
        }
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "Maps", "material maps", &Count, &Items))
        {
            return false;
        }
        Out->Maps.resize(Count);
        bool Present = false;
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Map = {{Items.SectionIndex, Items.Offset + ObjectSize(MaterialMapType) * Index},
                                 MaterialMapType};
            if (!String(Map, "Usage", &Out->Maps[Index].Usage))
            {
                return false;
            }
            const Located Target = Reference(Map, "Map", &Present);
            Out->Maps[Index].Map = IndexOf(MaterialIndex, Present, Target.At);
        }
        const Located Image = Reference(Object, "Texture", &Present);
        // HasTexture tells a null pointer from a texture that exists but is missing from the
        // root's list. In the second case Texture is -1 and TextureFromFileName is still filled
        // from the object itself.
        Out->HasTexture = Present;
        Out->TextureFromFileName.clear();
        Out->Texture = IndexOf(TextureIndex, Present, Image.At);
        // A material without a texture is complete at this point. Otherwise CheckObject must come
        // before String, which reads a field of the texture on the assumption that the object lies
        // inside its section.
        return !Present ||
               (CheckObject(Image, "texture") && String(Image, "FromFileName", &Out->TextureFromFileName));
    }

    bool Texture(const Located& Object, ZV2Texture* Out)
    {
        if (!CheckObject(Object, "texture") || !String(Object, "FromFileName", &Out->FromFileName))
        {
            return false;
        }
        Out->TextureType = Int32(Object, "TextureType");
        Out->Width = Int32(Object, "Width");
        Out->Height = Int32(Object, "Height");
        Out->Encoding = Int32(Object, "Encoding");
        Out->SubFormat = Int32(Object, "SubFormat");
        const Located Layout = Inline(Object, "Layout");
        Out->Layout.BytesPerPixel = Int32(Layout, "BytesPerPixel");
        // Both members hold four 32-bit integers side by side; taking the start address once
        // covers them, since Int32 reads just the first value of a member.
        const uint8_t* Shifts = Bytes(Field(Layout, "ShiftForComponent"));
        const uint8_t* Bits = Bytes(Field(Layout, "BitsForComponent"));
        for (uint32_t Component = 0; Component < 4; ++Component)
        {
            Out->Layout.ShiftForComponent[Component] = ReadInt32LE(Shifts + 4 * Component);
            Out->Layout.BitsForComponent[Component] = ReadInt32LE(Bits + 4 * Component);
        }
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Object, "Images", "texture images", &Count, &Items))
        {
            return false;
        }
        Out->Images.resize(Count);
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const Located Image = {{Items.SectionIndex, Items.Offset + ObjectSize(TextureImageType) * Index},
                                   TextureImageType};
            uint32_t LevelCount = 0;
            FileReference Levels;
            if (!Array(Image, "MIPLevels", "texture MIP levels", &LevelCount, &Levels))
            {
                return false;
            }
            std::vector<ZV2TextureLevel>& To = Out->Images[Index].Levels;
            To.resize(LevelCount);
            for (uint32_t Level = 0; Level < LevelCount; ++Level)
            {
                const Located Record = {
                    {Levels.SectionIndex, Levels.Offset + ObjectSize(TextureMipLevelType) * Level},
                    TextureMipLevelType};
                To[Level].Stride = Int32(Record, "Stride");
                FileReference Pixels;
                // The pixel bytes are checked to lie whole in their section but not copied.
                if (!Array(Record, "Pixels", "texture level pixels", &To[Level].ByteCount, &Pixels))
                {
                    return false;
                }
                To[Level].Pixels.reset();
                // An array with a target but no bytes gets a place and a ByteCount of 0; a null
                // pointer gets no place. TextureLevelBytes returns null for both.
                if (HasArrayPointer(Record, "Pixels"))
                {
                    To[Level].Pixels = Pixels;
                }
            }
        }
        return true;
    }

    // The targets of the non-null entries of one of the root's arrays of references.
    bool RootArray(const Located& Root, const char* Name, std::vector<FileReference>* Targets)
    {
        // Null entries are dropped, so later indexes count the remaining ones: A, null, B puts B
        // at index 1. The targets are not checked here; the method that reads each record does
        // that. The member name also serves as the label in messages.
        uint32_t Count = 0;
        FileReference Items;
        if (!Array(Root, Name, Name, &Count, &Items))
        {
            return false;
        }
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            FileReference Target;
            if (Entry(Items, Index, &Target))
            {
                Targets->push_back(Target);
            }
        }
        return true;
    }

  private:
    // Counts Bytes as reached; false once the sharing limit is passed.
    bool Reach(uint64_t Bytes)
    {
        // Callers with array sizes have already compared them with the section, so one addition is
        // small, and reading stops at the first total above the limit. A total equal to the limit
        // is still accepted.
        Reached_ += Bytes;
        if (Reached_ > Budget_)
        {
            return Fail("the records reach more than %llu bytes of data, %llu times what the sections hold: "
                        "they share data too often to be read",
                        U64(Budget_), U64(ReachedBytesPerSectionByte));
        }
        return true;
    }

    // Held by reference, so the file must outlive the reader and its sections must stay unchanged
    // while it runs.
    const ZV2File& File_;
    std::string* Error_;
    uint64_t Budget_ = 0;
    uint64_t Reached_ = 0;
    bool MarshallingIndexed_ = false;
    // (section, object offset) -> vertex type. Empty until MarshallingType is first called.
    std::map<std::pair<uint32_t, uint32_t>, FileReference> MarshallingTypes_;
};

// Reads the record at every place into Out, in order; false at the first that cannot be read.
template <typename Record, typename ReadOne>
bool ReadEach(const std::vector<FileReference>& Places, std::vector<Record>* Out, ReadOne Read)
{
    // Sized once before the loop, so the address given to Read stays valid during the call. Record
    // N comes from place N, which is what makes the indexes from IndexPlaces usable as indexes
    // into the finished lists.
    Out->resize(Places.size());
    for (size_t At = 0; At < Places.size(); ++At)
    {
        if (!Read(Places[At], &(*Out)[At]))
        {
            return false;
        }
    }
    return true;
}

bool ReadRecords(const ZV2File& File, ZV2Records* Records, std::string* Error)
{
    // A file without a root is valid and simply has no records. Returning here also keeps its 0:0
    // root reference from being read as an object.
    if (!File.HasRoot)
    {
        return true;
    }
    RecordReader Reader(File, Error);
    const Located Root = {File.Header.RootObjectReference, FileInfoType};
    std::vector<FileReference> Skeletons, Models, Animations, Textures, Materials, Meshes;
    // The root must be checked before RootArray reads its fields. An inline root reference check
    // made while loading covers where it starts, not whether a whole object of this type fits
    // there.
    if (!Reader.CheckObject(Root, "the root file_info") || !Reader.RootArray(Root, "Skeletons", &Skeletons) ||
        !Reader.RootArray(Root, "Textures", &Textures) ||
        !Reader.RootArray(Root, "Models", &Models) || !Reader.RootArray(Root, "Animations", &Animations) ||
        !Reader.RootArray(Root, "Materials", &Materials) || !Reader.RootArray(Root, "Meshes", &Meshes))
    {
        return false;
    }
    // Every skeleton's and material's place is known before the records that name them are
    // read (a material's map may name a later material).
    const PlaceIndex SkeletonIndex = IndexPlaces(Skeletons);
    const PlaceIndex MaterialIndex = IndexPlaces(Materials);
    // Models are read before meshes, so they need the mesh places in advance. An index built from
    // places alone is enough, because the lists later filled by ReadEach have the same order.
    const PlaceIndex MeshIndex = IndexPlaces(Meshes);
    const PlaceIndex TextureIndex = IndexPlaces(Textures);
    // The && chain stops at the first failure, so lists after it stay empty and the message
    // describes the first problem met. All of it draws on the same byte limit, so data shared
    // between lists is counted too.
    return Reader.ArtToolInfo(Root, &Records->ArtToolInfo) && ReadEach(Skeletons, &Records->Skeletons,
                    [&](FileReference At, ZV2Skeleton* Out) { return Reader.Skeleton({At, SkeletonType}, Out); }) &&
           ReadEach(Models, &Records->Models,
                    [&](FileReference At, ZV2Model* Out) {
                        return Reader.Model({At, ModelType}, SkeletonIndex, MeshIndex, Out);
                    }) &&
           ReadEach(Animations, &Records->Animations,
                    [&](FileReference At, ZV2Animation* Out) { return Reader.Animation({At, AnimationType}, Out); }) &&
           ReadEach(Textures, &Records->Textures,
                    [&](FileReference At, ZV2Texture* Out) { return Reader.Texture({At, TextureType}, Out); }) &&
           ReadEach(Materials, &Records->Materials,
                    [&](FileReference At, ZV2Material* Out) {
                        return Reader.Material({At, MaterialType}, MaterialIndex, TextureIndex, Out);
                    }) &&
           ReadEach(Meshes, &Records->Meshes, [&](FileReference At, ZV2Mesh* Out) {
               return Reader.Mesh({At, MeshType}, MaterialIndex, Out);
           });
}

} // namespace

// Any one of the conditions is enough: a 256 by 256 texture without images counts, and so does one
// with images whose Width is 0.
bool IsStoredByReference(const ZV2Texture& Texture)
{
    return Texture.Images.empty() || Texture.Width <= 0 || Texture.Height <= 0;
}

// Level must come from the same File, since it holds a place and not the bytes. The result points
// into that file's section data, has Level.ByteCount readable bytes and is valid only while the
// data stays in place.
const uint8_t* TextureLevelBytes(const ZV2File& File, const ZV2TextureLevel& Level)
{
    if (!Level.Pixels.has_value() || Level.ByteCount == 0 || Level.Pixels->SectionIndex >= File.Sections.size())
    {
        return nullptr;
    }
    const std::vector<uint8_t>& Data = File.Sections[Level.Pixels->SectionIndex].Data;
    // Widened to 64 bits so that a large Offset plus ByteCount cannot wrap to a small number and
    // pass.
    if (Data.size() < uint64_t(Level.Pixels->Offset) + Level.ByteCount)
    {
        return nullptr;
    }
    return Data.data() + Level.Pixels->Offset;
}

const ZV2VertexMember* FindVertexMember(const ZV2VertexData& Data, const std::string& Name)
{
    for (const ZV2VertexMember& Member : Data.Format)
    {
        if (Member.Name == Name)
        {
            return &Member;
        }
    }
    return nullptr;
}

// Gives one float per element of the named member, so a member of width 3 yields three values. On
// failure *Values is empty. A false result covers a missing name, a vertex past the end, absent
// vertex bytes and a kind that cannot be converted, with no message to tell them apart.
bool ReadVertexComponent(const ZV2VertexData& Data, uint32_t Vertex, const std::string& Name,
                         std::vector<float>* Values)
{
    Values->clear();
    const ZV2VertexMember* Member = FindVertexMember(Data, Name);
    // The byte test is needed besides the count, because VertexCount and Bytes are separate fields
    // and a caller may hold data where they disagree. Adding 1 in 64 bits keeps the largest vertex
    // number from wrapping to 0.
    if (Member == nullptr || Vertex >= Data.VertexCount ||
        Data.Bytes.size() < (uint64_t(Vertex) + 1) * Data.VertexSize)
    {
        return false;
    }
    // For vertex 2 of 16-byte vertices and a member at offset 12, this points at byte 2 * 16 + 12
    // = 44.
    const uint8_t* From = Data.Bytes.data() + size_t(Vertex) * Data.VertexSize + Member->Offset;
    const uint32_t ElementSize = Member->Kind == InlineMember ? 0 : MemberElementSize(Member->Kind);
    // Kinds are sorted out before *Values is resized, so a refused kind leaves it empty. The
    // second switch depends on this list: its default treats what remains as UInt32Member, so a
    // kind added here needs its own case there.
    switch (Member->Kind)
    {
    case Real32Member:
    case Int8Member:
    case UInt8Member:
    case BinormalInt8Member:
    case NormalUInt8Member:
    case Int16Member:
    case UInt16Member:
    case BinormalInt16Member:
    case NormalUInt16Member:
    case Int32Member:
    case UInt32Member:
        break;
    default:
        return false;
    }
    Values->resize(Member->Width);
    for (uint32_t Index = 0; Index < Member->Width; ++Index)
    {
        const uint8_t* Element = From + size_t(Index) * ElementSize;
        float Value = 0.0f;
        switch (Member->Kind)
        {
        case Real32Member:
            Value = ReadReal32LE(Element);
            break;
        case Int8Member:
            Value = static_cast<float>(static_cast<int8_t>(Element[0]));
            break;
        case UInt8Member:
            Value = static_cast<float>(Element[0]);
            break;
        case BinormalInt8Member:
            // 127 becomes 1 and -127 becomes -1, while -128 gives about -1.008, since nothing is
            // clamped.
            Value = static_cast<float>(static_cast<int8_t>(Element[0])) / 127.0f;
            break;
        case NormalUInt8Member:
            // Maps 0 to 0 and 255 to 1; 128 gives about 0.502.
            Value = static_cast<float>(Element[0]) / 255.0f;
            break;
        case Int16Member:
            Value = static_cast<float>(static_cast<int16_t>(ReadUInt16LE(Element)));
            break;
        case UInt16Member:
            Value = static_cast<float>(ReadUInt16LE(Element));
            break;
        case BinormalInt16Member:
            // As with the 8-bit form, the lowest value, -32768, comes out slightly below -1.
            Value = static_cast<float>(static_cast<int16_t>(ReadUInt16LE(Element))) / 32767.0f;
            break;
        case NormalUInt16Member:
            Value = static_cast<float>(ReadUInt16LE(Element)) / 65535.0f;
            break;
        case Int32Member:
            // A float holds integers exactly only up to 16777216 in size, so 16777217 becomes
            // 16777216 here; the unsigned case below rounds in the same way.
            Value = static_cast<float>(ReadInt32LE(Element));
            break;
        default: // UInt32Member
            Value = static_cast<float>(ReadUInt32LE(Element));
            break;
        }
        (*Values)[Index] = Value;
    }
    return true;
}

// Old contents of *Records are dropped even when the read then fails. After a false result the
// records may be partly filled and should not be used. Error may be null if no message is wanted.
bool ReadZV2Records(const ZV2File& File, ZV2Records* Records, std::string* Error)
{
    *Records = ZV2Records();
    try
    {
        return ReadRecords(File, Records, Error);
    }
    catch (const std::bad_alloc&)
    {
        // The records in memory can be larger than their stored form, so allocation may fail even
        // for data within the limits; this turns that into an ordinary false result.
        if (Error != nullptr)
        {
            *Error = "no memory for the records";
        }
        return false;
    }
}

} // namespace zarvel
