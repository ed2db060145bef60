#include "zvn2zv2_convert_command.h"

#include "zvn2zv2_command_line.h"

#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "rt/zarvel_log.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

const char* const ConvertHelp =
    "Usage: zvn2zv2 convert SRC.zvn DST.zv2 [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "                       [--show-settings]\n"
    "\n"
    "Converts the ZVN file SRC.zvn into the ZV2 file DST.zv2 with the export settings'\n"
    "defaults, then those of FILE.zes, then each --set in order. An existing DST.zv2 is\n"
    "replaced only when the new file was written whole.\n"
    "\n"
    "Options:\n"
    "  --settings FILE.zes  Load the settings file FILE.zes (see 'zvn2zv2 settings').\n"
    "  --set REQUESTER/LABEL=VALUE\n"
    "                       Set the item LABEL of the top-level settings REQUESTER (\"File\",\n"
    "                       \"Textures\", \"Materials\", \"Meshes\", \"Models\", \"Animations\") and\n"
    "                       every object below it, e.g. --set \"File/File compression=No compression\".\n"
    "  --show-settings      Show the settings window first (not available on a console: the\n"
    "                       conversion fails).\n"
    "\n"
    "Prints \"Writing DST.zv2...\" on standard output; progress on standard error when it is a\n"
    "terminal; warnings and errors on standard error. Ctrl-C cancels the export.\n"
    "\n"
    "Exit codes: 0 the file was written; 1 the source cannot be read, is not a ZVN file, or\n"
    "the export failed or was cancelled (the reason on standard error); 2 usage error (also\n"
    "a --set that names no setting, label or choice).\n";

namespace
{

volatile std::sig_atomic_t Interrupted = 0;

void Interrupt(int)
{
    Interrupted = 1;
}

bool CanOpenForReading(const std::string& Path)
{
    std::error_code Ignored;
    if (!std::filesystem::is_regular_file(Path, Ignored))
    {
        return false;
    }
    std::FILE* File = std::fopen(Path.c_str(), "rb");
    if (File == nullptr)
    {
        return false;
    }
    std::fclose(File);
    return true;
}

// Warnings and errors reach standard error before and after the export's own window, which
// shows them while it exists.
void PrintMessage(int32_t Type, int32_t, const char* Message, void* UserData)
{
    if (Type >= zarvel::WarningLogMessage)
    {
        std::fprintf(static_cast<FILE*>(UserData), "%s\n", Message);
    }
}

struct Assignments
{
    std::vector<zarvel::SettingAssignment> Items;
    std::string Error; // the first that did not apply
};

bool ApplyAssignments(zarvel::SettingsNode* Root, void* UserData)
{
    Assignments* List = static_cast<Assignments*>(UserData);
    for (const zarvel::SettingAssignment& Item : List->Items)
    {
        std::string Error;
        if (!zarvel::ApplySettingAssignment(Root, Item, &Error))
        {
            List->Error = "--set " + Item.Requester + "/" + Item.Label + "=" + Item.Value + ": " + Error;
            return false;
        }
    }
    return true;
}

int Usage(FILE* Err, const std::string& Text)
{
    std::fprintf(Err, "zvn2zv2: convert: %s\nTry 'zvn2zv2 convert --help'.\n", Text.c_str());
    return ExitUsage;
}

int Failure(FILE* Err, const std::string& Text)
{
    std::fprintf(Err, "zvn2zv2: convert: %s\n", Text.c_str());
    return ExitFailure;
}

} // namespace

int RunConvert(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    std::vector<std::string> Files;
    std::string SettingsFile;
    bool ShowSettings = false;
    Assignments List;
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        const std::string_view Argument = Arguments[Index];
        if (Argument == "-h" || Argument == "--help")
        {
            std::fputs(ConvertHelp, Out);
            return ExitSuccess;
        }
        if (Argument == "--show-settings")
        {
            ShowSettings = true;
        }
        else if (Argument == "--settings" || Argument == "--set")
        {
            if (Index + 1 == Arguments.size())
            {
                return Usage(Err, std::string(Argument) + " needs a value");
            }
            const std::string_view Value = Arguments[++Index];
            if (Argument == "--settings")
            {
                SettingsFile = Value;
                continue;
            }
            zarvel::SettingAssignment Item;
            std::string Error;
            if (!zarvel::ParseSettingAssignment(Value, &Item, &Error))
            {
                return Usage(Err, "--set " + std::string(Value) + ": " + Error);
            }
            List.Items.push_back(Item);
        }
        else if (Argument.size() > 1 && Argument[0] == '-')
        {
            return Usage(Err, "unknown option " + std::string(Argument));
        }
        else
        {
            Files.emplace_back(Argument);
        }
    }
    if (Files.size() != 2)
    {
        return Usage(Err, Files.size() < 2 ? "a source and a destination are needed" : "more than two files given");
    }
    // The export itself goes on with the defaults when its settings file cannot be read; a
    // batch user who named one wants to hear about it instead, so it is opened here first.
    if (!SettingsFile.empty() && !CanOpenForReading(SettingsFile))
    {
        return Failure(Err, SettingsFile + ": cannot open the settings file");
    }

    zarvel::ConsoleWindow Console = {Err, isatty(fileno(Err)) != 0, &Interrupted};
    const zarvel::ExportSettingsHook Hook = {ApplyAssignments, &List};
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Files[0].c_str();
    Request.DestFileName = Files[1].c_str();
    Request.ShowSettingsWindow = ShowSettings;
    Request.SettingsFileName = SettingsFile.empty() ? nullptr : SettingsFile.c_str();
    Request.Console = &Console;
    Request.Out = Out;
    Request.Hook = &Hook;

    const zarvel::LogCallback Saved = zarvel::GetLogCallback();
    const zarvel::LogCallback Printing = {PrintMessage, Err};
    zarvel::SetLogCallback(&Printing);
    Interrupted = 0;
    void (*SavedHandler)(int) = std::signal(SIGINT, Interrupt);
    const zvn2zv2::ConversionResult Result = zvn2zv2::ConvertZVNFile(Request);
    std::signal(SIGINT, SavedHandler == SIG_ERR ? SIG_DFL : SavedHandler);
    zarvel::SetLogCallback(&Saved);

    switch (Result)
    {
    case zvn2zv2::ConversionResult::Written:
        return ExitSuccess;
    case zvn2zv2::ConversionResult::SourceMissing:
        return Failure(Err, Files[0] + ": cannot open the source file");
    case zvn2zv2::ConversionResult::NotZVN:
        return Failure(Err, Files[0] + ": not a ZVN file (its file directory cannot be read)");
    case zvn2zv2::ConversionResult::NoScene:
        return Failure(Err, Files[0] + ": no scene could be built from the file");
    case zvn2zv2::ConversionResult::ExportFailed:
        break;
    }
    if (!List.Error.empty())
    {
        return Usage(Err, List.Error);
    }
    if (Interrupted != 0)
    {
        return Failure(Err, "cancelled; " + Files[1] + " was not written");
    }
    if (ShowSettings)
    {
        return Failure(Err, "the settings window cannot be shown on a console; " + Files[1] + " was not written");
    }
    return Failure(Err, "the export failed; " + Files[1] + " was not written");
}
