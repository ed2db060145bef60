#include "zvn2zv2_command_line.h"

#include "export/zvn2zv2/zvn2zv2_dump.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace
{

const char* const MainHelp =
    "Usage: zvn2zv2 COMMAND [ARGUMENTS]\n"
    "\n"
    "Converts legacy ZVN character art (skeletons, meshes, materials, textures,\n"
    "animations) into ZV2 files.\n"
    "\n"
    "Commands:\n"
    "  dump SRC.zvn    Print the file directory and every frame directory of a ZVN file.\n"
    "\n"
    "Options:\n"
    "  -h, --help      Show this help; after a command, show the command's help.\n"
    "  --version       Print the version and exit.\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

const char* const DumpHelp =
    "Usage: zvn2zv2 dump SRC.zvn\n"
    "\n"
    "Prints the file directory of SRC.zvn and every frame directory, with the names of\n"
    "their magic values, on standard output.\n"
    "\n"
    "Exit codes: 0 the directory was read; 1 the file cannot be opened or its directory\n"
    "cannot be read (the reason is printed on standard output); 2 usage error.\n";

bool IsHelp(std::string_view Argument)
{
    return Argument == "-h" || Argument == "--help";
}

int UsageError(FILE* Err, const char* Text, const char* Detail)
{
    std::fprintf(Err, "zvn2zv2: %s%s\nTry 'zvn2zv2 --help'.\n", Text, Detail);
    return ExitUsage;
}

int RunDump(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    const char* Source = nullptr;
    for (std::string_view Argument : Arguments)
    {
        if (IsHelp(Argument))
        {
            std::fputs(DumpHelp, Out);
            return ExitSuccess;
        }
        if (Argument.size() > 1 && Argument[0] == '-')
        {
            return UsageError(Err, "dump: unknown option ", Argument.data());
        }
        if (Source != nullptr)
        {
            return UsageError(Err, "dump: more than one file given: ", Argument.data());
        }
        Source = Argument.data();
    }
    if (Source == nullptr)
    {
        return UsageError(Err, "dump: no file given", "");
    }
    const zvn2zv2::DumpResult Result = zvn2zv2::DumpZVNFile(Source, Out);
    return Result == zvn2zv2::DumpResult::Dumped ? ExitSuccess : ExitFailure;
}

} // namespace

int RunCommandLine(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err)
{
    if (ArgumentCount < 2)
    {
        std::fputs(MainHelp, Err);
        return ExitUsage;
    }
    const std::string_view Command = Arguments[1];
    std::vector<std::string_view> Rest(Arguments + 2, Arguments + ArgumentCount);
    if (IsHelp(Command))
    {
        std::fputs(MainHelp, Out);
        return ExitSuccess;
    }
    if (Command == "--version")
    {
        std::fprintf(Out, "zvn2zv2 %s\n", ZVN2ZV2_VERSION);
        return ExitSuccess;
    }
    if (Command == "dump")
    {
        return RunDump(Rest, Out, Err);
    }
    return UsageError(Err, "unknown command ", Arguments[1]);
}
