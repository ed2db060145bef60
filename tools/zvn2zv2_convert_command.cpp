#include "zvn2zv2_convert_command.h"

#include "zvn2zv2_command_line.h"
#include "zvn2zv2_tool_support.h"

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"
#include "rt/zarvel_log.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

const char* const ConvertHelp =
    "Usage: zvn2zv2 convert SRC.zvn DST.zv2 [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "                       [--strict] [--memory-limit SIZE] [--show-settings]\n"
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
    "  --strict             Fail (and write nothing) when the source is damaged, instead of\n"
    "                       converting what could be read with a warning for what was dropped.\n"
    "  --memory-limit SIZE  Memory the conversion may hold at once: bytes, or with K, M or G\n"
    "                       (powers of 1024); default 2G. Past it the conversion fails.\n"
    "  --show-settings      Show the settings window first (not available on a console: the\n"
    "                       conversion fails).\n"
    "\n"
    "Prints \"Writing DST.zv2...\" on standard output; progress on standard error when it is a\n"
    "terminal; warnings and errors on standard error. Ctrl-C cancels the export.\n"
    "\n"
    "Exit codes: 0 the file was written; 1 the source cannot be read, is not a ZVN file, is\n"
    "damaged (--strict), the settings file cannot be loaded, the memory limit was reached, or\n"
    "the export failed or was cancelled (the reason on standard error); 2 usage error (also\n"
    "a --set that names no setting, label or choice, and DST.zv2 naming the source file).\n";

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

// The settings file and the --set assignments, applied by the export before anything is
// shown or written. The settings file is loaded here rather than by the export, which goes
// on with the defaults when it cannot be loaded; a user who named one wants to hear instead.
struct Assignments
{
    const char* SettingsFile = nullptr;
    FILE* Err = nullptr;
    bool SettingsFileFailed = false;
    std::vector<zarvel::SettingAssignment> Items;
    std::string Error; // the first that did not apply
};

bool ApplyAssignments(zarvel::SettingsNode* Root, void* UserData)
{
    Assignments* List = static_cast<Assignments*>(UserData);
    if (List->SettingsFile != nullptr)
    {
        // A file with a damaged block still loads in part; here that is a failure too.
        CollectedMessages Messages;
        if (!zarvel::LoadSettingsFile(Root, List->SettingsFile) || Messages.HasErrors())
        {
            Messages.Print(List->Err, "convert", List->SettingsFile);
            List->SettingsFileFailed = true;
            return false;
        }
    }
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

// True when FileName loads without an error into the settings of an empty scene; the errors
// are printed otherwise.
bool SettingsFileLoads(const char* FileName, FILE* Err)
{
    zvn2zv2::SceneSettings Empty;
    bool Loaded = zvn2zv2::BuildEmptySceneSettings(Empty) == zvn2zv2::SceneSettingsResult::Built;
    if (Loaded)
    {
        CollectedMessages Messages;
        Loaded = zarvel::LoadSettingsFile(Empty.Root, FileName) && !Messages.HasErrors();
        if (!Loaded)
        {
            Messages.Print(Err, "convert", FileName);
        }
    }
    zvn2zv2::FreeSceneSettings(Empty);
    return Loaded;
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
    bool Strict = false;
    uint64_t MemoryLimit = zvn2zv2::DefaultConversionMemoryLimit;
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
        else if (Argument == "--strict")
        {
            Strict = true;
        }
        else if (Argument == "--memory-limit")
        {
            if (Index + 1 == Arguments.size())
            {
                return Usage(Err, "--memory-limit needs a value");
            }
            const std::string_view Value = Arguments[++Index];
            if (!ParseMemorySize(Value, &MemoryLimit))
            {
                return Usage(Err, "--memory-limit " + std::string(Value) +
                                      ": not a size (a positive number of bytes, or with K, M or G)");
            }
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
    // Writing the destination would destroy the source it is read from.
    if (IsSameFile(Files[0].c_str(), Files[1].c_str()))
    {
        return Usage(Err, Files[1] + ": the destination is the source file");
    }
    // A settings file that cannot be opened or loaded fails before the scene is read: it is
    // loaded once into the settings of an empty scene, which hold every node a settings file
    // has. The export loads it again into the scene's own settings.
    if (!SettingsFile.empty() && !CanOpenForReading(SettingsFile))
    {
        return Failure(Err, SettingsFile + ": cannot open the settings file");
    }
    if (!SettingsFile.empty() && !SettingsFileLoads(SettingsFile.c_str(), Err))
    {
        return Failure(Err, SettingsFile + ": the settings file cannot be loaded; " + Files[1] + " was not written");
    }
    List.SettingsFile = SettingsFile.empty() ? nullptr : SettingsFile.c_str();
    List.Err = Err;

    zarvel::ConsoleWindow Console = {Err, isatty(fileno(Err)) != 0, &Interrupted};
    const zarvel::ExportSettingsHook Hook = {ApplyAssignments, &List};
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Files[0].c_str();
    Request.DestFileName = Files[1].c_str();
    Request.ShowSettingsWindow = ShowSettings;
    Request.SettingsFileName = nullptr; // loaded by the hook, which fails on a damaged file
    Request.Console = &Console;
    Request.Out = Out;
    Request.Hook = &Hook;
    Request.MemoryLimit = MemoryLimit;
    Request.Strict = Strict;
    Request.Log = {PrintMessage, Err};

    Interrupted = 0;
    void (*SavedHandler)(int) = std::signal(SIGINT, Interrupt);
    const zvn2zv2::ConversionResult Result = zvn2zv2::ConvertZVNFile(Request);
    std::signal(SIGINT, SavedHandler == SIG_ERR ? SIG_DFL : SavedHandler);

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
    case zvn2zv2::ConversionResult::MemoryLimit:
        return Failure(Err, Files[0] + ": the conversion needs more memory than its limit of " +
                                std::to_string(MemoryLimit) + " bytes (--memory-limit); " + Files[1] +
                                " was not written");
    case zvn2zv2::ConversionResult::Damaged:
        return Failure(Err, Files[0] + ": the file is damaged (--strict); " + Files[1] + " was not written");
    case zvn2zv2::ConversionResult::ExportFailed:
        break;
    }
    if (List.SettingsFileFailed)
    {
        return Failure(Err, List.SettingsFile + std::string(": the settings file cannot be loaded; ") + Files[1] +
                                " was not written");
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
