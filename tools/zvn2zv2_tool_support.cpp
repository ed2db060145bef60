/*
 * Gathers a step's warnings and errors while a collector object lives, so that they can be printed
 * later under the command's name, and tests whether a file holds the ZVN marker. The constructor
 * puts a static callback in place with the object as its user data, and the destructor puts back
 * the callback found before. Source locations stay in the stored texts and are cut only on
 * printing.
 */
#include "zvn2zv2_tool_support.h"

#include "export/zvn2zv2/legacy/zvn_container.h"

#include <string_view>
#include <sys/stat.h>

CollectedMessages::CollectedMessages() : Previous(zarvel::GetLogCallback())
{
    const zarvel::LogCallback Collecting = {Collect, this};
    zarvel::SetLogCallback(&Collecting);
}

CollectedMessages::~CollectedMessages()
{
    // Collectors that overlap must end in reverse order of creation, as each restores the callback
    // it found.
    zarvel::SetLogCallback(&Previous);
}

void CollectedMessages::Print(FILE* Err, const char* Command, const char* Subject) const
{
    for (const std::string& Text : Texts)
    {
        std::fprintf(Err, "zvn2zv2: %s: %s: %s\n", Command, Subject, WithoutSourceLocation(Text.c_str()).c_str());
    }
}

void CollectedMessages::Collect(int32_t Type, int32_t, const char* Text, void* UserData)
{
    CollectedMessages& Messages = *static_cast<CollectedMessages*>(UserData);
    if (Type >= zarvel::WarningLogMessage)
    {
        Messages.Texts.push_back(Text);
    }
    // Warnings are stored but not counted, so HasErrors stays false after warnings alone.
    Messages.ErrorCount += Type >= zarvel::ErrorLogMessage ? 1 : 0;
}

namespace
{

// The length of "file(line)" at Text: a file name (no space or parenthesis), "(", decimal
// digits, ")"; 0 when Text does not begin with one.
size_t SourceLocationLength(std::string_view Text)
{
    size_t Index = 0;
    while (Index < Text.size() && Text[Index] != '(' && Text[Index] != ' ' && Text[Index] != ')')
    {
        ++Index;
    }
    if (Index == 0 || Index == Text.size() || Text[Index] != '(')
    {
        return 0;
    }
    // Index now marks the first digit: for "a.cpp(12)" it is 6, Digits stops at 8 on the ")", and
    // the result is 9. Empty parentheses give 0.
    size_t Digits = ++Index;
    while (Digits < Text.size() && Text[Digits] >= '0' && Text[Digits] <= '9')
    {
        ++Digits;
    }
    return Digits > Index && Digits < Text.size() && Text[Digits] == ')' ? Digits + 1 : 0;
}

} // namespace

std::string WithoutSourceLocation(const char* Text)
{
    std::string_view Rest = Text;
    const size_t Leading = SourceLocationLength(Rest);
    if (Leading != 0 && Rest.substr(Leading, 2) == ": ")
    {
        Rest.remove_prefix(Leading + 2);
    }
    const size_t At = Rest.rfind(" at ");
    // The location must run to the end of the text, so an " at " inside a sentence is kept.
    if (At != std::string_view::npos && SourceLocationLength(Rest.substr(At + 4)) == Rest.size() - At - 4)
    {
        Rest = Rest.substr(0, At);
    }
    return std::string(Rest);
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
    // Checked before opening, since fopen on a named pipe could block.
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
