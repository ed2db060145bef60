/*
 * Turns arbitrary bytes into a quoted JSON string in one pass from left to right. JsonString deals
 * with ASCII bytes itself and asks Utf8SequenceLength about a byte of 0x80 or more; the length it
 * gets back decides whether a whole sequence is copied or a single byte is replaced. No state is
 * kept between calls.
 */
#include "zvn2zv2_json_text.h"

#include <cstdint>
#include <cstdio>

namespace
{

// The length of the valid UTF-8 sequence at Bytes[Index] that starts with a byte of 0x80 or
// more; 0 when it is not one (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8SequenceLength(std::string_view Bytes, size_t Index)
{
    const uint8_t Lead = static_cast<uint8_t>(Bytes[Index]);
    size_t Length;
    // Low and High bound the second byte, and four lead bytes narrow them. E0 80 80, an overlong
    // form, fails because 0x80 is below the 0xA0 that E0 asks for.
    uint8_t Low = 0x80;
    uint8_t High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF)
    {
        Length = 2;
    }
    else if (Lead >= 0xE0 && Lead <= 0xEF)
    {
        Length = 3;
        Low = Lead == 0xE0 ? 0xA0 : 0x80;
        High = Lead == 0xED ? 0x9F : 0xBF;
    }
    else if (Lead >= 0xF0 && Lead <= 0xF4)
    {
        Length = 4;
        Low = Lead == 0xF0 ? 0x90 : 0x80;
        High = Lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
    {
        // Reached by stray continuation bytes (0x80 to 0xBF), by C0 and C1, which could only start
        // overlong forms, and by F5 and above.
        return 0;
    }
    // A sequence cut off by the end of Bytes is refused here, before the loop could read past it.
    // Index is below the size, so the subtraction cannot wrap.
    if (Bytes.size() - Index < Length)
    {
        return 0;
    }
    for (size_t Next = 1; Next < Length; ++Next)
    {
        const uint8_t Byte = static_cast<uint8_t>(Bytes[Index + Next]);
        // Only the second byte has the narrowed range; the others are plain continuations.
        if (Byte < (Next == 1 ? Low : 0x80) || Byte > (Next == 1 ? High : 0xBF))
        {
            return 0;
        }
    }
    return Length;
}

} // namespace

std::string JsonString(std::string_view Bytes)
{
    std::string Text = "\"";
    for (size_t Index = 0; Index < Bytes.size();)
    {
        const uint8_t Byte = static_cast<uint8_t>(Bytes[Index]);
        if (Byte >= 0x80)
        {
            const size_t Length = Utf8SequenceLength(Bytes, Index);
            if (Length == 0)
            {
                Text += "\\ufffd";
                ++Index;
            }
            else
            {
                Text.append(Bytes.substr(Index, Length));
                Index += Length;
            }
            continue;
        }
        switch (Byte)
        {
        case '"':
            Text += "\\\"";
            break;
        case '\\':
            Text += "\\\\";
            break;
        case '\n':
            Text += "\\n";
            break;
        case '\t':
            Text += "\\t";
            break;
        case '\r':
            Text += "\\r";
            break;
        case '\b':
            Text += "\\b";
            break;
        case '\f':
            Text += "\\f";
            break;
        default:
            if (Byte < 0x20)
            {
                char Escape[8];
                std::snprintf(Escape, sizeof(Escape), "\\u%04x", static_cast<unsigned>(Byte));
                Text += Escape;
            }
            else
            {
                Text += static_cast<char>(Byte);
            }
            break;
        }
        ++Index;
    }
    return Text + "\"";
}
