// Conversion of objects between type definitions by member names (vertex formats, mostly).

#include "rt/zarvel_data_type.h"

#include "rt/zarvel_format.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_object_image.h"
#include "rt/zarvel_string.h"
#include "rt/zarvel_transform.h"

#include <cmath>
#include <cstring>

namespace zarvel
{

namespace
{

// Normalised kinds are left out, so each kind passes either this test or the FullScale one, never
// both. Real32Member, strings, transforms and references pass neither.
bool IsIntegerKind(uint32_t Kind)
{
    switch (Kind)
    {
    case Int8Member:
    case UInt8Member:
    case Int16Member:
    case UInt16Member:
    case Int32Member:
    case UInt32Member:
        return true;
    default:
        return false;
    }
}

// The full-scale value of a normalised kind (0 for the others).
int32_t FullScale(uint32_t Kind)
{
    switch (Kind)
    {
    case BinormalInt8Member:
        return 127;
    case NormalUInt8Member:
        return 255;
    case BinormalInt16Member:
        return 32767;
    case NormalUInt16Member:
        return 65535;
    default:
        return 0;
    }
}

// The kinds ConvertElement can write. ConvertMembers tests only the destination with it; a source
// of another kind still goes through and yields 0, except a string, which is parsed.
bool IsNumericKind(uint32_t Kind)
{
    return Kind == Real32Member || IsIntegerKind(Kind) || FullScale(Kind) != 0;
}

// The raw integer stored in an integer or normalised element.
int64_t RawInteger(uint32_t Kind, const uint8_t* Element)
{
    // The 64-bit result holds the signed and unsigned 32-bit ranges alike. The cast decides the
    // sign: a stored byte 0xFF is -1 for the Int8 kinds and 255 for the UInt8 kinds.
    switch (Kind)
    {
    case Int8Member:
    case BinormalInt8Member:
        return static_cast<int8_t>(Element[0]);
    case UInt8Member:
    case NormalUInt8Member:
        return Element[0];
    case Int16Member:
    case BinormalInt16Member:
    {
        int16_t Value;
        // Copied rather than read through a cast pointer, because packed vertex formats have no
        // padding and may put the element at an odd address.
        std::memcpy(&Value, Element, 2);
        return Value;
    }
    case UInt16Member:
    case NormalUInt16Member:
    {
        uint16_t Value;
        std::memcpy(&Value, Element, 2);
        return Value;
    }
    case Int32Member:
    {
        int32_t Value;
        std::memcpy(&Value, Element, 4);
        return Value;
    }
    case UInt32Member:
    {
        uint32_t Value;
        std::memcpy(&Value, Element, 4);
        return Value;
    }
    default:
        return 0;
    }
}

float ReadReal32(const uint8_t* Element)
{
    float Value;
    std::memcpy(&Value, Element, 4);
    return Value;
}

const char* ReadString(const uint8_t* Element)
{
    // The element holds a native pointer to the text, not the characters, so it is copied at the
    // host's pointer size.
    const char* Text;
    std::memcpy(&Text, Element, sizeof(Text));
    return Text;
}

// The real value of a source element, as a Real32 destination receives it.
float RealValue(uint32_t Kind, const uint8_t* Element)
{
    switch (Kind)
    {
    case Real32Member:
        return ReadReal32(Element);
    case BinormalInt8Member:
        // The signed range is not symmetric: 127 gives 1.0, while -128 gives about -1.008,
        // slightly below -1.
        return static_cast<float>(RawInteger(Kind, Element)) * (1.0f / 127.0f);
    case NormalUInt8Member:
        return static_cast<float>(RawInteger(Kind, Element)) * (1.0f / 255.0f);
    case BinormalInt16Member:
        return static_cast<float>(RawInteger(Kind, Element)) * (1.0f / 32767.0f);
    case NormalUInt16Member:
        return static_cast<float>(RawInteger(Kind, Element)) * (1.0f / 65535.0f);
    case StringMember:
        return static_cast<float>(ParseReal(ReadString(Element), true));
    default:
        // Integers beyond 2^24 lose low bits in a float: 16777217 becomes 16777216. References and
        // transforms give 0.
        return IsIntegerKind(Kind) ? static_cast<float>(RawInteger(Kind, Element)) : 0.0f;
    }
}

// The low 32 bits of the integer nearest to Value (ties to even); 0 when it is not finite.
// Large values wrap rather than clamp, as the stored low bits of a wider integer would.
uint32_t NearestIntegerLowBits(double Value)
{
    // fmod of an infinity is NaN, and casting NaN to an integer is undefined, so both are stopped
    // here.
    if (!std::isfinite(Value))
    {
        return 0;
    }
    // fmod keeps the sign of its first operand, and casting a negative double to unsigned is
    // undefined, hence the shift below. For example -1.0 becomes 4294967295, whose low 8, 16 or 32
    // bits all read as -1 in a signed member, and 4294967301.0 becomes 5.
    double Wrapped = std::fmod(std::nearbyint(Value), 4294967296.0);
    if (Wrapped < 0)
    {
        Wrapped += 4294967296.0;
    }
    return static_cast<uint32_t>(Wrapped);
}

// The integer value of a source element, as an integer destination receives it (low bits).
uint32_t IntegerValue(uint32_t Kind, const uint8_t* Element)
{
    if (IsIntegerKind(Kind))
    {
        // Negative values keep their sign extension, so an Int8 -1 becomes 0xFFFFFFFF and still
        // reads as -1 in a wider signed destination.
        return static_cast<uint32_t>(RawInteger(Kind, Element));
    }
    if (const int32_t Scale = FullScale(Kind))
    {
        // A normalised value only says which side of zero it is on.
        const int64_t Half = Scale / 2;
        const int64_t Raw = RawInteger(Kind, Element);
        // The threshold is half of full scale. With NormalUInt8Member Half is 127, so 128 gives 1
        // and 127 gives 0; with BinormalInt8Member it is 63, so 64 gives 1, -64 gives -1 and
        // anything between gives 0. Unsigned kinds never reach the negative case.
        return Raw > Half ? 1u : Raw < -Half ? static_cast<uint32_t>(-1) : 0u;
    }
    if (Kind == Real32Member)
    {
        return NearestIntegerLowBits(ReadReal32(Element));
    }
    if (Kind == StringMember)
    {
        return static_cast<uint32_t>(ParseInteger(ReadString(Element)));
    }
    return 0;
}

// Keeps just the bytes that fit, low byte first: 300 (0x12C) stored in a UInt8Member leaves 0x2C,
// or 44. The order agrees with the memcpy reads of RawInteger on a little-endian host.
void StoreLowBits(uint32_t Kind, uint32_t Value, uint8_t* Element)
{
    const uint32_t Size = MemberElementSize(Kind);
    for (uint32_t Byte = 0; Byte < Size; ++Byte)
    {
        Element[Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
    }
}

// DestinationKind must be numeric: the last branch takes whatever is neither real nor normalised
// for an integer. ConvertMembers checks this beforehand and copies equal kinds itself.
void ConvertElement(uint32_t SourceKind, const uint8_t* Source, uint32_t DestinationKind, uint8_t* Destination)
{
    if (DestinationKind == Real32Member)
    {
        const float Value = RealValue(SourceKind, Source);
        std::memcpy(Destination, &Value, 4);
    }
    else if (const int32_t Scale = FullScale(DestinationKind))
    {
        // Scaled in single precision, then rounded; out-of-range values are not clamped.
        const float Scaled = RealValue(SourceKind, Source) * static_cast<float>(Scale);
        // For NormalUInt8Member, 0.5 scales to 127.5 and rounds to the even 128, while 2.0 scales
        // to 510 (0x1FE) and wraps to 254. An integer source of 1 counts as full scale and stores
        // 255.
        StoreLowBits(DestinationKind, NearestIntegerLowBits(Scaled), Destination);
    }
    else
    {
        StoreLowBits(DestinationKind, IntegerValue(SourceKind, Source), Destination);
    }
}

// The text of a source element for a StringMember destination, or false when there is none.
bool ElementText(uint32_t Kind, const uint8_t* Element, char* Text, uint32_t TextSize)
{
    if (Kind == Real32Member || FullScale(Kind) != 0)
    {
        FormatText(TextSize, Text, "%f", static_cast<double>(RealValue(Kind, Element)));
        return true;
    }
    // Needs its own format: as a signed number 4294967295 would print as -1. The narrower unsigned
    // kinds fit in an int32_t and share the signed branch.
    if (Kind == UInt32Member)
    {
        FormatText(TextSize, Text, "%u", static_cast<uint32_t>(RawInteger(Kind, Element)));
        return true;
    }
    if (IsIntegerKind(Kind))
    {
        FormatText(TextSize, Text, "%d", static_cast<int32_t>(RawInteger(Kind, Element)));
        return true;
    }
    return false;
}

const char* PlaceText(const ConversionStringBuffer* Strings, const char* Text)
{
    if (Strings == nullptr || Strings->Start == nullptr || Strings->UsedBytes == nullptr)
    {
        return nullptr;
    }
    const uint32_t Length = static_cast<uint32_t>(std::strlen(Text));
    const uint64_t Used = *Strings->UsedBytes;
    // The sum is 64-bit, so it cannot wrap. Rounding may push the count past Capacity: "abcd"
    // takes 5 of 6 bytes and leaves a count of 8. Later texts then fail this test, and a text that
    // fails leaves the count unchanged.
    if (Used + Length + 1 > Strings->Capacity)
    {
        return nullptr;
    }
    char* Placed = Strings->Start + Used;
    std::memcpy(Placed, Text, Length + 1);
    *Strings->UsedBytes = static_cast<uint32_t>((Used + Length + 1 + 3) / 4 * 4);
    // The result points into the caller's buffer, which must therefore outlive the destination
    // object.
    return Placed;
}

// The destination type drives the walk: source members without a match are ignored, and
// destination members sharing a name are all filled from the first source match. Source and
// Destination must not overlap, since defaults are written before the source is read.
void ConvertMembers(const MemberDefinition* SourceType, const uint8_t* Source, const MemberDefinition* DestinationType,
                    uint8_t* Destination, bool Defaulting, const ConversionStringBuffer* Strings)
{
    for (const MemberDefinition* Member = DestinationType; Member != nullptr && Member->MemberType != EndMember;
         ++Member)
    {
        uint8_t* To = Destination + Member->NativeOffset;
        if (Defaulting)
        {
            // Must come before the conversion, which may fill only part of the member: a width of
            // 4 fed from a width of 3 keeps the default in its last element.
            InitializeDefaultMember(*Member, To);
        }

        uint32_t SourceOffset = 0;
        const MemberDefinition* From = FindMemberByName(SourceType, 0, Member->Name, &SourceOffset);
        if (From == nullptr)
        {
            continue;
        }
        const uint8_t* FromBytes = Source + SourceOffset;
        if (From->MemberType == InlineMember)
        {
            // Only an inline destination has room for the members of a nested type.
            if (Member->MemberType == InlineMember)
            {
                ConvertMembers(From->ReferencedType, FromBytes, Member->ReferencedType, To, Defaulting, Strings);
            }
            continue;
        }
        if (From->MemberType == Member->MemberType)
        {
            const uint32_t FromSize = NativeMemberSize(*From);
            const uint32_t ToSize = NativeMemberSize(*Member);
            // The smaller size bounds both the read and the write: Real32 widths 4 and 3 copy 12
            // bytes. Strings and references are copied as pointers, so both objects then share the
            // target, and referenced objects are not converted to the destination's type.
            std::memcpy(To, FromBytes, FromSize < ToSize ? FromSize : ToSize);
            continue;
        }
        if (Member->MemberType == StringMember)
        {
            char Text[64];
            // Only the first element of a source array is turned into text. When there is no text
            // or no room, null is stored, and in a merge this replaces the pointer already there.
            const char* Placed = ElementText(From->MemberType, FromBytes, Text, sizeof(Text)) ? PlaceText(Strings, Text)
                                                                                            : nullptr;
            std::memcpy(To, &Placed, sizeof(Placed));
            continue;
        }
        if (!IsNumericKind(Member->MemberType))
        {
            continue; // references and transforms are not made from other kinds
        }
        const uint32_t FromWidth = MemberArrayWidth(*From);
        const uint32_t ToWidth = MemberArrayWidth(*Member);
        const uint32_t Count = FromWidth < ToWidth ? FromWidth : ToWidth;
        // The native size matters for the source, as it may be an array of strings, whose pointers
        // are wider in memory than in the file image. The destination is numeric here and contains
        // no pointers.
        const uint32_t FromStep = NativeElementSize(From->MemberType);
        const uint32_t ToStep = MemberElementSize(Member->MemberType);
        for (uint32_t Element = 0; Element < Count; ++Element)
        {
            ConvertElement(From->MemberType, FromBytes + Element * FromStep, Member->MemberType, To + Element * ToStep);
        }
    }
}

} // namespace

void ConvertObject(const MemberDefinition* SourceType, const void* Source, const MemberDefinition* DestinationType,
                   void* Destination, const ConversionStringBuffer* Strings)
{
    ConvertMembers(SourceType, static_cast<const uint8_t*>(Source), DestinationType, static_cast<uint8_t*>(Destination),
                   true, Strings);
}

void MergeObject(const MemberDefinition* SourceType, const void* Source, const MemberDefinition* DestinationType,
                 void* Destination, const ConversionStringBuffer* Strings)
{
    // The flag is passed on to nested inline types, so their unmatched members keep their values
    // too. A matched member is still overwritten, even with 0 when a numeric one meets a
    // reference.
    ConvertMembers(SourceType, static_cast<const uint8_t*>(Source), DestinationType, static_cast<uint8_t*>(Destination),
                   false, Strings);
}

} // namespace zarvel
