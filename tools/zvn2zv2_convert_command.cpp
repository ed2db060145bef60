/*
 * Parses the arguments of the convert command into a ConvertRequest, checks them, and then either
 * hands a source folder to RunBatchConvert or converts a single file through the zvn2zv2 library.
 * The library reports back through two callbacks, ShowMessage and ShowProgress, which share one
 * Console owned by RunConvert; it holds the streams and remembers what is on screen. Command line
 * mistakes end in Usage and exit code 2, later problems in Failure and exit code 1. The checks
 * come first, so a usage error found here leaves the destination untouched.
 */
#include "zvn2zv2_convert_command.h"

#include "zvn2zv2_batch_convert.h"
#include "zvn2zv2_command_line.h"
#include "zvn2zv2_console.h"
#include "zvn2zv2_tool_support.h"

#include "zvn2zv2/zvn2zv2.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// Printed as it stands by --help. The limits and exit codes it quotes are enforced elsewhere, such
// as 1 to 1024 in ParseJobCount and code 2 in Usage, so a change there needs the same change here.
const char* const ConvertHelp =
    "Usage: zvn2zv2 convert SRC.zvn DST.zv2 [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "                       [--strict] [--memory-limit SIZE] [--jobs N] [--verbose]\n"
    "                       [--show-settings]\n"
    "       zvn2zv2 convert SRC_DIR DST_DIR [the options above] [--report FILE.json]\n"
    "                       [--skip-newer]\n"
    "\n"
    "Converts the ZVN file SRC.zvn into the ZV2 file DST.zv2 with the export settings'\n"
    "defaults, then those of FILE.zes, then each --set in order. An existing DST.zv2 is\n"
    "replaced only when the new file was written whole.\n"
    "\n"
    "When SRC_DIR is a folder, every file below it whose name ends in .zvn (any case) is\n"
    "converted into the same relative path below DST_DIR with the extension .zv2, folders\n"
    "made as needed; symbolic links below SRC_DIR are not followed. A file that fails does\n"
    "not stop the others. Each file gets one line on standard output, the batch a summary:\n"
    "  SRC: converted to DST\n"
    "  SRC: converted to DST with N warnings, the first: TEXT\n"
    "  SRC: skipped: DST is newer\n"
    "  SRC: failed: REASON\n"
    "  N files: C converted (W with warnings), S skipped, F failed\n"
    "\n"
    "Options:\n"
    "  --settings FILE.zes  Load the settings file FILE.zes (see 'zvn2zv2 settings').\n"
    "  --set REQUESTER/LABEL=VALUE\n"
    "                       Set the item LABEL of the top-level settings REQUESTER (\"File\",\n"
    "                       \"Textures\", \"Materials\", \"Meshes\", \"Models\", \"Animations\") and\n"
    "                       every object below it, e.g. --set \"File/File compression=No compression\".\n"
    "                       LABEL may name a selected choice's setting as 'zvn2zv2 settings'\n"
    "                       lists it, e.g. --set \"Textures/No alpha/Compression=5\".\n"
    "  --strict             Fail (and write nothing) when the source is damaged, instead of\n"
    "                       converting what could be read with a warning for what was dropped.\n"
    "  --memory-limit SIZE  Memory the conversion may hold at once: bytes, or with K, M or G\n"
    "                       (powers of 1024); default 2G. Past it the conversion fails. A\n"
    "                       folder's conversions share it: each of the M running at once\n"
    "                       gets SIZE / M.\n"
    "  --jobs N             Threads to use, N from 1 to 1024; default: as many as the machine\n"
    "                       has. For a folder, min(N, files) conversions run at once, each\n"
    "                       with N / that many threads (at least 1).\n"
    "  --report FILE.json   For a folder: also write per file its source, destination,\n"
    "                       status, messages, time and sizes as JSON to FILE.json.\n"
    "  --skip-newer         For a folder: skip a file whose destination is newer than it.\n"
    "  --verbose            Begin each warning and error with the source location that\n"
    "                       reported it.\n"
    "  --show-settings      Show the settings window first (not available on a console: the\n"
    "                       conversion fails).\n"
    "  --                   What follows are file names, even when they begin with '-'.\n"
    "\n"
    "Prints \"Writing DST.zv2...\" on standard output; progress on standard error when it is a\n"
    "terminal (for a folder, a bar counting the files); warnings and errors on standard\n"
    "error. Ctrl-C cancels the export (for a folder, every file not yet written).\n"
    "\n"
    "Exit codes: 0 the file was written (for a folder: no file failed); 1 the source cannot\n"
    "be read, is not a ZVN file, is damaged (--strict), the settings file cannot be loaded,\n"
    "the memory limit was reached, DST.zv2 cannot be written, or the export failed or was\n"
    "cancelled (the reason on standard error); for a folder: a file failed, a folder below\n"
    "SRC_DIR cannot be read, DST_DIR cannot be made or the report cannot be written; 2 usage\n"
    "error (also a --set that names no setting, label or choice, DST.zv2 naming the source\n"
    "file, --report or --skip-newer for a single file, and --report naming a ZVN file).\n";

namespace
{

// Characters between the brackets of the progress bar. The row of # in ShowProgress must hold at
// least this many, or a full bar would come out short.
constexpr int BarWidth = 40;

// What the conversion reports, on the command's streams: messages on Err (without their
// source locations unless Verbose), the "Writing" line on Out once the export begins, and on
// a terminal the stages and a progress bar.
struct Console
{
    FILE* Out = nullptr;
    FILE* Err = nullptr;
    // Borrowed from the request's destination string, which must stay unchanged while the library
    // can still call back.
    const char* Destination = "";
    bool Verbose = false;
    bool ShowProgress = false;
    // Set only while a conversion runs; null means there is nothing to poll and the conversion
    // goes on.
    const InterruptCatcher* Interrupt = nullptr;
    bool Collecting = false;  // messages are kept in Collected instead of printed
    std::string Collected;    // the last message kept
    bool Writing = false;     // the "Writing" line was printed
    bool BarShown = false;    // the bar is the current line of Err
    // The stage name printed last, kept so that repeated reports of one stage print its name once.
    std::string Stage;
};

// Wipes the bar so that the next text on Err starts on an empty line. It does nothing when no bar
// is shown, so it can be called before any output.
void ClearBar(Console& Shown)
{
    if (Shown.BarShown)
    {
        // The bar line is 47 characters long: two brackets, 40 cells, a space, three digits and
        // the percent sign. Overwriting 48 with spaces covers it, and the second \r returns to the
        // start of the line.
        std::fprintf(Shown.Err, "\r%*s\r", BarWidth + 8, "");
        Shown.BarShown = false;
    }
}

std::string MessageText(const Console& Shown, const char* Text)
{
    return Shown.Verbose ? std::string(Text) : WithoutSourceLocation(Text);
}

// Message callback of the library; User is the Console registered in RunConvert. Depending on
// Collecting, a message is either kept for the caller to word its own error or printed at once.
void ShowMessage(void* User, int Type, const char* Text)
{
    Console& Shown = *static_cast<Console*>(User);
    // Relies on the message types being ordered by severity: whatever is numbered below a warning
    // is dropped, even with --verbose.
    if (Type < ZVN2ZV2_MESSAGE_WARNING)
    {
        return;
    }
    if (Shown.Collecting)
    {
        // Each message replaces the one before, so the caller finds the last one.
        Shown.Collected = MessageText(Shown, Text);
        return;
    }
    // Without this the message would be written over the bar or run on from it. The next progress
    // report draws the bar again below the message.
    ClearBar(Shown);
    std::fprintf(Shown.Err, "zvn2zv2: convert: %s\n", MessageText(Shown, Text).c_str());
}

// Progress callback of the library. It returns 1 to go on and 0 to cancel; since the interrupt
// flag is polled only here, Ctrl-C takes effect at the next progress report.
int ShowProgress(void* User, const char* Stage, double Fraction)
{
    Console& Shown = *static_cast<Console*>(User);
    // The export reports progress only once the scene was read and the settings applied.
    if (!Shown.Writing)
    {
        // Printed on the first report whether or not Err is a terminal, and flushed so that it
        // shows before the long work rather than at the end.
        std::fprintf(Shown.Out, "Writing %s...\n", Shown.Destination);
        std::fflush(Shown.Out);
        Shown.Writing = true;
    }
    if (Shown.ShowProgress)
    {
        if (Shown.Stage != Stage)
        {
            // A new stage takes over the line of the old bar, and its name ends with a newline so
            // that the bar continues beneath it.
            ClearBar(Shown);
            Shown.Stage = Stage;
            std::fprintf(Shown.Err, "%s\n", Stage);
        }
        // Keeps Filled between 0 and BarWidth. Beyond that range printf would get a negative width
        // or precision, which it reads as left alignment or as no precision at all.
        const double Clamped = Fraction < 0.0 ? 0.0 : Fraction > 1.0 ? 1.0 : Fraction;
        // Adding 0.5 before the cast rounds to the nearest cell. A fraction of 0.33 gives 13.2 +
        // 0.5, cut to 13 marks and 27 spaces, shown as 33%.
        const int Filled = static_cast<int>(Clamped * BarWidth + 0.5);
        std::fprintf(Shown.Err, "\r[%.*s%*s] %3d%%", Filled, "########################################",
                     BarWidth - Filled, "", static_cast<int>(Clamped * 100.0 + 0.5));
        // The bar line has no newline, so a buffered stream would hold it back without the flush.
        std::fflush(Shown.Err);
        Shown.BarShown = true;
    }
    return Shown.Interrupt != nullptr && Shown.Interrupt->Interrupted() ? 0 : 1;
}

// Reports a mistake in the command line itself and points to the help. It returns the exit code so
// that callers can print and leave in one statement.
int Usage(FILE* Err, const std::string& Text)
{
    std::fprintf(Err, "zvn2zv2: convert: %s\nTry 'zvn2zv2 convert --help'.\n", Text.c_str());
    return ExitUsage;
}

// Counterpart of Usage for a valid command line that could not be carried out; it leaves out the
// pointer to the help.
int Failure(FILE* Err, const std::string& Text)
{
    std::fprintf(Err, "zvn2zv2: convert: %s\n", Text.c_str());
    return ExitFailure;
}

// Lets a unique_ptr release the options through the library's own function on each of RunConvert's
// many return paths.
struct OptionsDeleter
{
    void operator()(zvn2zv2_options* Options) const { zvn2zv2_options_free(Options); }
};

// A number of jobs given on the command line: decimal digits only, from 1 to 1024.
bool ParseJobCount(std::string_view Text, int* Jobs)
{
    // The largest value, 1024, has four digits. Refusing longer text here keeps Value at 9999 or
    // less, so the sum below cannot overflow; it also refuses padded numbers such as 00008, while
    // 0008 passes as 8.
    if (Text.empty() || Text.size() > 4)
    {
        return false;
    }
    int Value = 0;
    for (const char Digit : Text)
    {
        // Signs, spaces and unit letters fail here too.
        if (Digit < '0' || Digit > '9')
        {
            return false;
        }
        Value = Value * 10 + (Digit - '0');
    }
    // Catches 0 and values such as 1025 that fit in four digits. Jobs is written only after this
    // test, so a refused text leaves it unchanged.
    if (Value < 1 || Value > 1024)
    {
        return false;
    }
    *Jobs = Value;
    return true;
}

} // namespace

// Returns the exit code of the command. Options and file names may be mixed in any order; a
// repeated option with a value replaces the earlier one, except --set, which adds up. Arguments
// are handled left to right, so --help wins only over mistakes that come after it.
int RunConvert(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    std::vector<std::string> Files;
    ConvertRequest Request;
    bool ShowSettings = false;
    bool OptionsEnded = false;
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        const std::string_view Argument = Arguments[Index];
        // A lone - counts as a file name, and so does an empty argument, which gets its own error
        // further down. The empty test must come before Argument[0] is read. After --, everything
        // lands here, including a second --.
        if (OptionsEnded || Argument.empty() || Argument == "-" || Argument[0] != '-')
        {
            Files.emplace_back(Argument);
        }
        else if (Argument == "--")
        {
            OptionsEnded = true;
        }
        else if (Argument == "-h" || Argument == "--help")
        {
            std::fputs(ConvertHelp, Out);
            return ExitSuccess;
        }
        else if (Argument == "--show-settings")
        {
            ShowSettings = true;
        }
        else if (Argument == "--strict")
        {
            Request.Strict = true;
        }
        else if (Argument == "--verbose")
        {
            Request.Verbose = true;
        }
        else if (Argument == "--skip-newer")
        {
            Request.SkipNewer = true;
        }
        else if (Argument == "--memory-limit" || Argument == "--settings" || Argument == "--set" ||
                 Argument == "--jobs" || Argument == "--report")
        {
            if (Index + 1 == Arguments.size())
            {
                return Usage(Err, std::string(Argument) + " needs a value");
            }
            // The next argument is taken as the value whatever it looks like, so --settings
            // --strict names a file called --strict. Advancing Index keeps the loop from reading
            // it again as an argument.
            const std::string_view Value = Arguments[++Index];
            if (Argument == "--memory-limit")
            {
                if (!ParseMemorySize(Value, &Request.MemoryLimit))
                {
                    return Usage(Err, "--memory-limit " + std::string(Value) +
                                          ": not a size (a positive number of bytes, or with K, M or G)");
                }
            }
            else if (Argument == "--jobs")
            {
                if (!ParseJobCount(Value, &Request.Jobs))
                {
                    return Usage(Err, "--jobs " + std::string(Value) + ": not a number of jobs (1 to 1024)");
                }
            }
            else if (Argument == "--settings")
            {
                if (Value.empty())
                {
                    return Usage(Err, "--settings: the file name is empty");
                }
                Request.SettingsFile = Value;
                Request.HasSettingsFile = true;
            }
            else if (Argument == "--report")
            {
                if (Value.empty())
                {
                    return Usage(Err, "--report: the file name is empty");
                }
                Request.ReportFile = Value;
                Request.HasReport = true;
            }
            else
            {
                // Kept as text in command line order; the library judges it once the options
                // object exists.
                Request.Assignments.emplace_back(Value);
            }
        }
        else
        {
            return Usage(Err, "unknown option " + std::string(Argument));
        }
    }
    if (Files.size() != 2)
    {
        return Usage(Err, Files.size() < 2 ? "a source and a destination are needed" : "more than two files given");
    }
    if (Files[0].empty() || Files[1].empty())
    {
        return Usage(Err, Files[0].empty() ? "the source file name is empty" : "the destination file name is empty");
    }
    Request.Source = Files[0];
    Request.Destination = Files[1];
    std::error_code Ignored;
    // The overload with an error code returns false instead of throwing, so a source that is
    // missing or cannot be examined is treated as a single file.
    const bool Batch = std::filesystem::is_directory(Request.Source, Ignored);
    if (!Batch && (Request.HasReport || Request.SkipNewer))
    {
        return Usage(Err, std::string(Request.HasReport ? "--report" : "--skip-newer") + " needs a source folder; " +
                              Request.Source + " is not one");
    }
    // Writing the destination would destroy the source it is read from.
    if (!Batch && IsSameFile(Request.Source.c_str(), Request.Destination.c_str()))
    {
        return Usage(Err, Request.Destination + ": the destination is the source file");
    }
    // Nor may the report overwrite a source.
    if (Request.HasReport && HoldsZVNMarker(Request.ReportFile.c_str()))
    {
        return Usage(Err, "--report " + Request.ReportFile + ": a ZVN file is in the way of the report");
    }

    // Null here is taken to mean that memory ran out.
    const std::unique_ptr<zvn2zv2_options, OptionsDeleter> Options(zvn2zv2_options_new());
    if (Options == nullptr)
    {
        return Failure(Err, "out of memory; " + Request.Destination + " was not written");
    }
    // The callbacks receive the address of this object, so it has to stay in place until the
    // conversion has returned.
    Console Shown;
    Shown.Out = Out;
    Shown.Err = Err;
    Shown.Destination = Request.Destination.c_str();
    Shown.Verbose = Request.Verbose;
    // Asks about Err because the bar is drawn there; redirecting standard output alone leaves the
    // bar on.
    Shown.ShowProgress = StreamIsTerminal(Err);
    zvn2zv2_options_on_message(Options.get(), ShowMessage, &Shown);
    // Each assignment is checked before anything is read, so a --set that names nothing is a
    // usage error whatever the source holds.
    Shown.Collecting = true;
    for (const std::string& Assignment : Request.Assignments)
    {
        if (zvn2zv2_options_set(Options.get(), Assignment.c_str()) != ZVN2ZV2_OK)
        {
            // The first refused assignment ends the command. The library's reason is shown when it
            // gave one, otherwise the assignment as typed.
            return Usage(Err, "--set " + (Shown.Collected.empty() ? Assignment : Shown.Collected));
        }
    }
    // From here on messages are printed as they arrive, which the settings file below depends on
    // to explain its failure.
    Shown.Collecting = false;
    const std::string NotWritten = Batch ? "nothing was converted" : Request.Destination + " was not written";
    // Tested after the assignments, so a bad --set is still reported as a usage error when both
    // are given.
    if (ShowSettings)
    {
        return Failure(Err, "the settings window cannot be shown on a console; " + NotWritten);
    }
    // A settings file that cannot be opened or loaded fails before the scene is read; the
    // reason has been printed.
    if (Request.HasSettingsFile &&
        zvn2zv2_options_load_settings(Options.get(), Request.SettingsFile.c_str()) != ZVN2ZV2_OK)
    {
        return Failure(Err, NotWritten);
    }
    if (Batch)
    {
        // Only the request is passed on. For a folder, the options object built above has served
        // to check the assignments and the settings file once, before the batch starts.
        return RunBatchConvert(Request, Out, Err);
    }
    zvn2zv2_options_set_memory_limit(Options.get(), Request.MemoryLimit);
    zvn2zv2_options_set_strict(Options.get(), Request.Strict ? 1 : 0);
    zvn2zv2_options_set_jobs(Options.get(), Request.Jobs);
    zvn2zv2_options_on_progress(Options.get(), ShowProgress, &Shown);

    const std::string& Source = Request.Source;
    const std::string& Destination = Request.Destination;
    const uint64_t MemoryLimit = Request.MemoryLimit;
    int Result;
    {
        // The inner scope limits the catcher to the conversion itself; when it closes, Ctrl-C is
        // handled as before.
        const InterruptCatcher Interrupt;
        Shown.Interrupt = &Interrupt;
        Result = zvn2zv2_convert(Source.c_str(), Destination.c_str(), Options.get());
        // Cleared before the catcher is destroyed, so that Shown does not keep a pointer to a dead
        // object.
        Shown.Interrupt = nullptr;
    }
    // The last bar is still the current line at this point, whatever the result was.
    ClearBar(Shown);
    // The library names the path and the reason of every other failure in its last message.
    switch (Result)
    {
    case ZVN2ZV2_OK:
        return ExitSuccess;
    case ZVN2ZV2_ERROR_MEMORY_LIMIT:
        // The limit is given in plain bytes even if it was typed with a unit: 512K appears as
        // 524288 bytes.
        return Failure(Err, Source + ": the conversion needs more memory than its limit of " +
                                std::to_string(MemoryLimit) + (MemoryLimit == 1 ? " byte" : " bytes") +
                                " (--memory-limit); " + Destination + " was not written");
    case ZVN2ZV2_ERROR_DAMAGED:
        return Failure(Err, Source + ": the file is damaged (--strict); " + Destination + " was not written");
    case ZVN2ZV2_ERROR_INVALID_ARGUMENT:
        // Counted as a usage error like those found above, hence exit code 2 instead of 1.
        return ExitUsage;
    default:
        return ExitFailure;
    }
}
