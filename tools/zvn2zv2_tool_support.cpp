#include "zvn2zv2_tool_support.h"

#include "export/zvn2zv2/legacy/zvn_container.h"

#include <cstring>
#include <sys/stat.h>

CollectedMessages::CollectedMessages() : Previous(zarvel::GetLogCallback())
{
    const zarvel::LogCallback Collecting = {Collect, this};
    zarvel::SetLogCallback(&Collecting);
}

CollectedMessages::~CollectedMessages()
{
    zarvel::SetLogCallback(&Previous);
}

void CollectedMessages::Print(FILE* Err, const char* Command, const char* Subject) const
{
    for (const std::string& Text : Texts)
    {
        std::fprintf(Err, "zvn2zv2: %s: %s: %s\n", Command, Subject, WithoutSourceLocation(Text.c_str()));
    }
}

void CollectedMessages::Collect(int32_t Type, int32_t, const char* Text, void* UserData)
{
    CollectedMessages& Messages = *static_cast<CollectedMessages*>(UserData);
    if (Type >= zarvel::WarningLogMessage)
    {
        Messages.Texts.push_back(Text);
    }
    Messages.ErrorCount += Type >= zarvel::ErrorLogMessage ? 1 : 0;
}

const char* WithoutSourceLocation(const char* Text)
{
    // A file name (no space, no parenthesis), "(", decimal digits, "): ".
    size_t Index = 0;
    while (Text[Index] != 0 && Text[Index] != '(' && Text[Index] != ' ' && Text[Index] != ')')
    {
        ++Index;
    }
    if (Index == 0 || Text[Index] != '(')
    {
        return Text;
    }
    size_t Digits = ++Index;
    while (Text[Digits] >= '0' && Text[Digits] <= '9')
    {
        ++Digits;
    }
    if (Digits == Index || std::strncmp(Text + Digits, "): ", 3) != 0)
    {
        return Text;
    }
    return Text + Digits + 3;
}

bool IsSameFile(const char* First, const char* Second)
{
    struct stat A;
    struct stat B;
    return stat(First, &A) == 0 && stat(Second, &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

namespace
{
uint32_t ReadFromStdioFile(void* Context, uint32_t Position, uint32_t Count, uint8_t* Buffer)
{
    std::FILE* File = static_cast<std::FILE*>(Context);
    if (std::fseek(File, static_cast<long>(Position), SEEK_SET) != 0)
    {
        return 0;
    }
    return static_cast<uint32_t>(std::fread(Buffer, 1, Count, File));
}
} // namespace

bool HoldsZVNMarker(const char* FileName)
{
    struct stat Status;
    if (stat(FileName, &Status) != 0 || !S_ISREG(Status.st_mode))
    {
        return false;
    }
    std::FILE* File = std::fopen(FileName, "rb");
    if (File == nullptr)
    {
        return false;
    }
    uint32_t FileBase = 0;
    const bool Found = zvn2zv2::FindZVNMarker(ReadFromStdioFile, File, &FileBase);
    std::fclose(File);
    return Found;
}
