// The process: its heap, its identifier and its file creation mask.

#include "rt/zarvel_platform.h"
#include "rt/posix/posix_zarvel_fault.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zarvel
{

namespace
{

// The kernel's text about the process: lines of "Name:\tvalue", among them
// "Umask:\t0022" (octal) near the top.
constexpr char ProcessStatusName[] = "/proc/self/status";
constexpr char UmaskField[] = "Umask:";
constexpr uint32_t StatusBufferSize = 4096; // the field sits in the first few lines

// Parses the octal value after the field name: optional blanks, then 1 to 4 octal digits
// ending the line or the text. False for anything else.
bool ParseUmaskValue(const char* At, const char* End, uint32_t* Mask)
{
    while (At < End && (*At == ' ' || *At == '\t'))
    {
        ++At;
    }
    uint32_t Value = 0;
    uint32_t Digits = 0;
    while (At < End && *At >= '0' && *At <= '7' && Digits < 5)
    {
        Value = Value * 8 + static_cast<uint32_t>(*At - '0');
        ++Digits;
        ++At;
    }
    if (Digits == 0 || Digits > 4 || (At < End && *At != '\n') || Value > 0777)
    {
        return false;
    }
    *Mask = Value;
    return true;
}

} // namespace

void* PlatformHeapAllocate(size_t Size)
{
    if (FailedByPlan(FaultPoint::Allocation))
    {
        return nullptr;
    }
    return std::malloc(Size);
}

void PlatformHeapFree(void* Memory)
{
    std::free(Memory);
}

int32_t GetProcessIdentifier()
{
    return static_cast<int32_t>(getpid());
}

bool GetFileCreationMask(uint32_t* Mask)
{
    int Handle = -1;
    do
    {
        Handle = open(ProcessStatusName, O_RDONLY | O_CLOEXEC);
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0)
    {
        return false;
    }
    char Text[StatusBufferSize];
    uint32_t Length = 0;
    while (Length < sizeof(Text))
    {
        const ssize_t Got = read(Handle, Text + Length, sizeof(Text) - Length);
        if (Got < 0 && errno == EINTR)
        {
            continue;
        }
        if (Got <= 0)
        {
            break;
        }
        Length += static_cast<uint32_t>(Got);
    }
    close(Handle);

    // Each line starts at the text's start or after a '\n'; the field is matched whole at a
    // line's start only.
    const uint32_t FieldLength = sizeof(UmaskField) - 1;
    const char* const End = Text + Length;
    for (const char* Line = Text; Line < End;)
    {
        const char* LineEnd = static_cast<const char*>(std::memchr(Line, '\n', size_t(End - Line)));
        if (LineEnd == nullptr)
        {
            LineEnd = End; // the last line, or one cut by the buffer (then it cannot parse)
        }
        if (uint32_t(LineEnd - Line) > FieldLength && std::memcmp(Line, UmaskField, FieldLength) == 0)
        {
            return LineEnd != End && ParseUmaskValue(Line + FieldLength, LineEnd + 1, Mask);
        }
        Line = LineEnd + 1;
    }
    return false;
}

} // namespace zarvel
