/*
 * Runs the settings command: parses the arguments, builds the settings tree of the source scene,
 * applies a settings file and then the single assignments to it, and prints or saves the result.
 * ParseSettingsArguments and LoadScene return -1 to go on and an exit code to stop, while
 * AdjustAndWrite returns the final exit code. The scene is loaded, changed and freed while one
 * ConversionContext is current, and LoadScene reads the memory budget from that context. Help and
 * the listing go to Out, error messages to Err.
 */
#include "zvn2zv2_settings_command.h"

#include "zvn2zv2_command_line.h"
#include "zvn2zv2_tool_support.h"

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"

#include <cstring>
#include <string>

namespace
{

const char* const SettingsHelp =
    "Usage: zvn2zv2 settings SRC.zvn [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "                        [--save FILE.zes]\n"
    "\n"
    "Builds the export settings SRC.zvn would get, every value at its default: the top-level\n"
    "settings (\"Settings\", \"File\", \"Textures\", \"Materials\", \"Meshes\", \"Models\",\n"
    "\"Animations\") and one node per texture, material, mesh, model, bone and animation.\n"
    "Prints them on standard output: a heading per node (its path, its settings' name and\n"
    "identifier) and a line per setting (identifier, label, value).\n"
    "\n"
    "Options:\n"
    "  --settings FILE.zes  Load the settings file FILE.zes first, as a conversion does.\n"
    "  --set REQUESTER/LABEL=VALUE\n"
    "                       Set the item LABEL of the top-level settings REQUESTER and every\n"
    "                       object below it that has not locked it, in order, e.g.\n"
    "                       --set \"Meshes/Allow vertex colors=on\". VALUE is on or off, a\n"
    "                       number, a slider's value or the name of a choice, as printed.\n"
    "                       A selected choice's setting is LABEL as printed (the combobox's\n"
    "                       label, \"/\", the setting's: \"Textures/No alpha/Compression=5\"), or\n"
    "                       the setting's label alone when one selected choice alone has it.\n"
    "  --save FILE.zes      Write the top-level settings to FILE.zes instead of printing.\n"
    "\n"
    "Exit codes: 0 done; 1 SRC.zvn cannot be read or is not a ZVN file, or a settings file\n"
    "cannot be read, is damaged or cannot be written (the reason on standard error); 2 usage\n"
    "error (also a --set that names no setting, label or value; the valid ones are printed).\n";

// Returns the exit code as well as printing, so that a caller can report and leave in one return
// statement.
int Usage(FILE* Err, const std::string& Text)
{
    std::fprintf(Err, "zvn2zv2: settings: %s\nTry 'zvn2zv2 settings --help'.\n", Text.c_str());
    return ExitUsage;
}

// What the arguments asked for. The three pointers refer to the argument text itself, so that text
// must outlive this object; null means the argument was not given.
struct SettingsOptions
{
    const char* Source = nullptr;
    const char* LoadFrom = nullptr;
    const char* SaveTo = nullptr;
    // Filled in step with AssignmentTexts: the same index gives the parsed assignment here and its
    // text as typed there, which AdjustAndWrite quotes when the assignment fails.
    std::vector<zarvel::SettingAssignment> Assignments;
    std::vector<std::string> AssignmentTexts;
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; null when Argument is
// not that option. Index moves past a separate value.
const char* OptionValue(const std::vector<std::string_view>& Arguments, size_t& Index, std::string_view Name,
                        bool* Missing)
{
    const std::string_view Argument = Arguments[Index];
    // The size test comes first so that the character after the name lies inside the view.
    // Requiring '=' there keeps "--settings" from being taken for "--set", and in "--set=A/B=on"
    // only the first '=' is removed, leaving "A/B=on".
    if (Argument.size() > Name.size() && Argument.substr(0, Name.size()) == Name && Argument[Name.size()] == '=')
    {
        // Callers use the result as a C string, so the views in Arguments must run up to a null
        // terminator, as views of main's arguments do.
        return Argument.data() + Name.size() + 1;
    }
    if (Argument != Name)
    {
        return nullptr;
    }
    // Missing tells this null apart from the null for a different option.
    if (Index + 1 == Arguments.size())
    {
        *Missing = true;
        return nullptr;
    }
    // The next argument is taken whatever it looks like, even with a leading dash. Index is left
    // on it, and the caller's loop then steps past it.
    return Arguments[++Index].data();
}

// Fills Options; an exit code when the command is done (help or a usage error), else -1.
int ParseSettingsArguments(const std::vector<std::string_view>& Arguments, SettingsOptions& Options, FILE* Out,
                           FILE* Err)
{
    bool OptionsEnded = false;
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        const std::string_view Argument = Arguments[Index];
        // A lone "-" counts as a file name, and so does whatever follows "--". The empty test
        // stands before Argument[0] because an empty view has no first character.
        if (OptionsEnded || Argument.empty() || Argument[0] != '-' || Argument == "-")
        {
            if (Argument.empty())
            {
                return Usage(Err, "the file name is empty");
            }
            if (Options.Source != nullptr)
            {
                return Usage(Err, "more than one file given: " + std::string(Argument));
            }
            Options.Source = Argument.data();
            continue;
        }
        if (Argument == "--")
        {
            OptionsEnded = true;
            continue;
        }
        if (Argument == "-h" || Argument == "--help")
        {
            // Arguments are handled in order, so help ends the command before later arguments are
            // looked at, but an error in an earlier one is reported instead of the help.
            std::fputs(SettingsHelp, Out);
            return ExitSuccess;
        }
        // Has to be reset for each argument. The chain below tries all three names before it looks
        // at Missing, because a null alone does not say whether the name failed to match or the
        // value was absent.
        bool Missing = false;
        if (const char* Text = OptionValue(Arguments, Index, "--set", &Missing))
        {
            zarvel::SettingAssignment Assignment;
            std::string Error;
            if (!zarvel::ParseSettingAssignment(Text, &Assignment, &Error))
            {
                return Usage(Err, "--set " + std::string(Text) + ": " + Error);
            }
            // Repeated --set options add up in order, whereas a repeated --settings or --save
            // replaces the earlier file name.
            Options.Assignments.push_back(Assignment);
            Options.AssignmentTexts.push_back(Text);
        }
        else if (const char* LoadFrom = OptionValue(Arguments, Index, "--settings", &Missing))
        {
            Options.LoadFrom = LoadFrom;
        }
        else if (const char* SaveTo = OptionValue(Arguments, Index, "--save", &Missing))
        {
            Options.SaveTo = SaveTo;
        }
        else if (Missing)
        {
            return Usage(Err, std::string(Argument) + " needs a value");
        }
        else
        {
            return Usage(Err, "unknown option " + std::string(Argument));
        }
        // Catches "--save=" and a separate empty value. It runs after each option, while Argument
        // still names the one that gave the empty text.
        if ((Options.LoadFrom != nullptr && Options.LoadFrom[0] == 0) ||
            (Options.SaveTo != nullptr && Options.SaveTo[0] == 0))
        {
            return Usage(Err, std::string(Argument) + ": the file name is empty");
        }
    }
    if (Options.Source == nullptr)
    {
        return Usage(Err, "no file given");
    }
    // A settings file saved over the scene (or over any other ZVN file) would destroy it.
    if (Options.SaveTo != nullptr && IsSameFile(Options.SaveTo, Options.Source))
    {
        return Usage(Err, "--save " + std::string(Options.SaveTo) + ": that is the source file");
    }
    if (Options.SaveTo != nullptr && HoldsZVNMarker(Options.SaveTo))
    {
        return Usage(Err, "--save " + std::string(Options.SaveTo) + ": that is a ZVN file, not a settings file");
    }
    return -1;
}

// Builds Scene from Source. The result is -1 when it was built; otherwise the reason has been
// printed and the result is ExitFailure. A context must be current, since the out-of-memory case
// reads its budget.
int LoadScene(const char* Source, zvn2zv2::SceneSettings& Scene, FILE* Err)
{
    switch (zvn2zv2::LoadSceneSettings(Source, Scene))
    {
    case zvn2zv2::SceneSettingsResult::Built:
        return -1;
    case zvn2zv2::SceneSettingsResult::SourceMissing:
        std::fprintf(Err, "zvn2zv2: settings: %s: cannot open the file\n", Source);
        return ExitFailure;
    case zvn2zv2::SceneSettingsResult::NotZVN:
        std::fprintf(Err, "zvn2zv2: settings: %s: not a ZVN file (no readable file directory)\n", Source);
        return ExitFailure;
    // Leaves the switch because this result has two messages: one when the budget's own limit was
    // reached, which names the limit, and one when memory ran out otherwise.
    case zvn2zv2::SceneSettingsResult::OutOfMemory:
        break;
    }
    if (zarvel::CurrentContext()->Budget->LimitReached.load())
    {
        std::fprintf(Err, "zvn2zv2: settings: %s: the settings need more memory than the limit of %llu bytes\n",
                     Source, static_cast<unsigned long long>(zarvel::CurrentContext()->Budget->Limit));
        return ExitFailure;
    }
    std::fprintf(Err, "zvn2zv2: settings: %s: out of memory while building the settings\n", Source);
    return ExitFailure;
}

// Loading, adjusting, then printing or saving the tree; the exit code.
int AdjustAndWrite(zarvel::SettingsNode* Root, const SettingsOptions& Options, FILE* Out, FILE* Err)
{
    // The file is loaded before the assignments are applied, so a --set on the command line
    // overrides the value the file gave.
    if (Options.LoadFrom != nullptr)
    {
        // A file with a damaged block still loads in part; here that is a failure too.
        CollectedMessages Messages;
        if (!zarvel::LoadSettingsFile(Root, Options.LoadFrom) || Messages.HasErrors())
        {
            Messages.Print(Err, "settings", Options.LoadFrom);
            return ExitFailure;
        }
    }
    for (size_t Index = 0; Index < Options.Assignments.size(); ++Index)
    {
        std::string Error;
        // Labels and values can be checked only against the built tree, so a bad --set that parsed
        // well is still a usage error here. It returns before anything is printed or saved, even
        // if earlier assignments have already changed the tree.
        if (!zarvel::ApplySettingAssignment(Root, Options.Assignments[Index], &Error))
        {
            return Usage(Err, "--set " + Options.AssignmentTexts[Index] + ": " + Error);
        }
    }
    if (Options.SaveTo == nullptr)
    {
        const std::string Listing = zarvel::FormatSettingsTree(Root);
        std::fwrite(Listing.data(), 1, Listing.size(), Out);
        return ExitSuccess;
    }
    // As with loading, the collector is set up before the call whose messages it is to print.
    CollectedMessages Messages;
    if (!zarvel::SaveSettingsFile(Root, Options.SaveTo))
    {
        Messages.Print(Err, "settings", Options.SaveTo);
        return ExitFailure;
    }
    return ExitSuccess;
}

} // namespace

int RunSettingsCommand(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    SettingsOptions Options;
    // Help ends the command with exit code 0, so the test has to let zero through as a finished
    // command; only a negative value means go on.
    if (const int Done = ParseSettingsArguments(Arguments, Options, Out, Err); Done >= 0)
    {
        return Done;
    }
    // The settings of a scene whose objects are used many times over can be as large as a
    // conversion's, so they are held to a conversion's memory limit.
    zarvel::ConversionContext Context(zvn2zv2::DefaultConversionMemoryLimit);
    // Declared after Context, so it is destroyed first and the context outlives its time as the
    // current one.
    const zarvel::ContextScope Scope(&Context);
    zvn2zv2::SceneSettings Scene;
    int Code = LoadScene(Options.Source, Scene, Err);
    // Scene.Root is used only after a successful load; a failed one keeps the exit code LoadScene
    // chose.
    if (Code < 0)
    {
        Code = AdjustAndWrite(Scene.Root, Options, Out, Err);
    }
    // Runs after a failed load too, and before Scope and Context are destroyed at the end of the
    // function.
    zvn2zv2::FreeSceneSettings(Scene);
    return Code;
}
