/*
 * Runs the zvn2zv2 command line: it picks the command, parses the arguments of dump and inspect
 * itself and hands those of convert and settings to their own functions. Results and requested
 * help go to Out, usage errors to Err, and each path returns an exit code instead of ending the
 * process. Arguments travel as string views over the caller's zero-terminated strings, and the
 * commands pass their data() on as C strings, so a view has to cover a whole argument. Inspect
 * reads the file into memory, checks and prints it, and only then writes textures or a glTF file.
 */
#include "zvn2zv2_command_line.h"
#include "zvn2zv2_convert_command.h"
#include "zvn2zv2_gltf_export.h"
#include "zvn2zv2_settings_command.h"
#include "zvn2zv2_texture_files.h"

#include "export/zvn2zv2/zvn2zv2_dump.h"
#include "zvn2zv2/zvn2zv2.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

namespace
{

// Printed on Out when asked for, but on Err when no command was given.
const char* const MainHelp =
    "Usage: zvn2zv2 COMMAND [ARGUMENTS]\n"
    "\n"
    "Converts legacy ZVN character art (skeletons, meshes, materials, textures,\n"
    "animations) into ZV2 files.\n"
    "\n"
    "Commands:\n"
    "  convert SRC.zvn DST.zv2 [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "          [--strict] [--memory-limit SIZE] [--jobs N] [--verbose] [--show-settings]\n"
    "                  Convert a ZVN file into a ZV2 file.\n"
    "  convert SRC_DIR DST_DIR [the options above] [--report FILE.json] [--skip-newer]\n"
    "                  Convert every ZVN file below a folder.\n"
    "  dump SRC.zvn    Print the file directory and every frame directory of a ZVN file.\n"
    "  inspect FILE.zv2 [--json] [--memory-limit SIZE] [--extract-textures DIR [--all-levels]]\n"
    "          [--export-gltf OUT.glb|OUT.gltf]\n"
    "                  Check a ZV2 file and print a summary, or its record tree as JSON;\n"
    "                  write its textures as PNG files, or a glTF preview of it.\n"
    "  settings SRC.zvn [--settings FILE.zes] [--set REQUESTER/LABEL=VALUE]...\n"
    "           [--save FILE.zes]\n"
    "                  List the export settings a ZVN file would get, or save them.\n"
    "\n"
    "Options:\n"
    "  -h, --help      Show this help; after a command, show the command's help.\n"
    "  --version       Print the version and exit.\n"
    "  --              After a command: what follows are file names.\n"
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

// The default limit named here is plain text; the value used is zarvel::DefaultZV2MemoryLimit, so
// a change to one needs a change to the other.
const char* const InspectHelp =
    "Usage: zvn2zv2 inspect FILE.zv2 [--json] [--memory-limit SIZE]\n"
    "                       [--extract-textures DIR [--all-levels]]\n"
    "                       [--export-gltf OUT.glb|OUT.gltf]\n"
    "\n"
    "Reads FILE.zv2: checks its header, CRC and section layout, expands every section,\n"
    "resolves the pointer fixups, decodes the stored type definitions and walks the record\n"
    "tree from the root object. Prints a summary (sections, root type, the counts of the\n"
    "root's arrays) on standard output, or with --json the whole record tree as JSON.\n"
    "\n"
    "Options:\n"
    "  --json               Print the record tree as JSON.\n"
    "  --memory-limit SIZE  Refuse a file whose sections expand to more than SIZE bytes\n"
    "                       (K, M, G: powers of 1024; default 1G).\n"
    "  --extract-textures DIR\n"
    "                       Also write the top MIP level of every texture as\n"
    "                       DIR/NNN-NAME.png (NNN the texture's index, NAME its file name\n"
    "                       made safe); DIR is created when absent, no file is overwritten.\n"
    "                       A texture stored by reference or that cannot be decoded gets a\n"
    "                       warning and no file.\n"
    "  --all-levels         With --extract-textures: write every MIP level.\n"
    "  --export-gltf OUT.glb|OUT.gltf\n"
    "                       Also write a glTF 2.0 preview: the skeletons as node trees\n"
    "                       with skins, the meshes with their materials and textures, the\n"
    "                       animations, in Y up, right-handed metres. OUT.glb is one\n"
    "                       binary file; OUT.gltf is the JSON with OUT.bin and the\n"
    "                       textures' NNN-NAME.png files beside it. No file is overwritten.\n"
    "\n"
    "Exit codes: 0 the file was read; 1 the file cannot be read, is corrupt or expands\n"
    "past the memory limit, or a texture or glTF file cannot be written (the reason is\n"
    "printed on standard error); 2 usage error.\n";

} // namespace

// Reads a positive decimal number with an optional unit letter: "64K" gives 64 * 1024 = 65536.
// Bytes is written only on success, so a caller's default survives a refused text.
bool ParseMemorySize(std::string_view Text, uint64_t* Bytes)
{
    uint64_t Unit = 1;
    if (!Text.empty())
    {
        switch (Text.back())
        {
        case 'K':
        case 'k':
            Unit = uint64_t(1) << 10;
            break;
        case 'M':
        case 'm':
            Unit = uint64_t(1) << 20;
            break;
        case 'G':
        case 'g':
            Unit = uint64_t(1) << 30;
            break;
        default:
            break;
        }
    }
    // Drops the last character only when it was a unit. A lone "K" leaves nothing and is refused
    // like an empty text.
    const std::string_view Digits = Unit == 1 ? Text : Text.substr(0, Text.size() - 1);
    if (Digits.empty())
    {
        return false;
    }
    uint64_t Value = 0;
    for (const char Digit : Digits)
    {
        // Signs, spaces and decimal points are refused here too, so "1.5G" is no size.
        if (Digit < '0' || Digit > '9')
        {
            return false;
        }
        const uint64_t Next = uint64_t(Digit - '0');
        // Tested before multiplying, since the product would wrap around unnoticed. After
        // 1844674407370955161 a final 5 still fits and gives the largest 64-bit value, while a 6
        // is refused.
        if (Value > (UINT64_MAX - Next) / 10)
        {
            return false;
        }
        Value = Value * 10 + Next;
    }
    // The largest 64-bit value is kept out: it stands for "no limit" inside the library.
    if (Value == 0 || Value > UINT64_MAX / Unit || Value * Unit == UINT64_MAX)
    {
        return false;
    }
    *Bytes = Value * Unit;
    return true;
}

namespace
{

bool IsHelp(std::string_view Argument)
{
    return Argument == "-h" || Argument == "--help";
}

// An argument that begins with '-' and is more than "-" (a file of that name).
bool IsOption(std::string_view Argument)
{
    return Argument.size() > 1 && Argument[0] == '-';
}

// Text and Detail are printed with nothing between them, so Text brings its own trailing space or
// colon. Returning the exit code lets callers report and leave in one statement.
int UsageError(FILE* Err, const char* Text, const char* Detail)
{
    std::fprintf(Err, "zvn2zv2: %s%s\nTry 'zvn2zv2 --help'.\n", Text, Detail);
    return ExitUsage;
}

int RunDump(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    const char* Source = nullptr;
    bool OptionsEnded = false;
    for (std::string_view Argument : Arguments)
    {
        // Only the first "--" ends the options; a second one is taken as a file name.
        if (!OptionsEnded && Argument == "--")
        {
            OptionsEnded = true;
            continue;
        }
        if (!OptionsEnded && IsHelp(Argument))
        {
            std::fputs(DumpHelp, Out);
            return ExitSuccess;
        }
        if (!OptionsEnded && IsOption(Argument))
        {
            return UsageError(Err, "dump: unknown option ", Argument.data());
        }
        // Tested here because an empty argument is not an option and would otherwise be taken as
        // the source.
        if (Argument.empty())
        {
            return UsageError(Err, "dump: the file name is empty", "");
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

// The whole file, read through the runtime's file reader like every file the library reads;
// false with a reason when it cannot be read. Files beyond 4 GiB cannot be ZV2 files (their
// sizes are 32-bit), so they are refused before anything is allocated.
bool ReadWholeFile(const char* Path, std::vector<uint8_t>* Bytes, std::string* Error)
{
    // Asked first to give a directory its own reason. If the question itself fails, the open below
    // decides.
    std::error_code Failure;
    if (std::filesystem::is_directory(Path, Failure))
    {
        *Error = "cannot open the file: it is a directory";
        return false;
    }
    // Cleared so that a value found after a failed open comes from the open and not from an
    // earlier call.
    errno = 0;
    zarvel::FileReader* Reader = zarvel::OpenFileReaderCallback(ZARVEL_HERE, Path);
    if (Reader == nullptr)
    {
        // The reader opens regular files alone and says nothing of what else it refused.
        *Error = errno != 0 ? std::string("cannot open the file: ") + std::strerror(errno)
                            : std::string("cannot open the file: it is not a regular file");
        return false;
    }
    // The reader is closed on every path, a full heap's std::bad_alloc included.
    bool Read = false;
    try
    {
        const uintmax_t Size = std::filesystem::file_size(Path, Failure);
        // The size is needed before reading, both to refuse large files and to allocate once.
        if (Failure)
        {
            *Error = "cannot read the file: " + Failure.message();
        }
        else if (Size > UINT32_MAX)
        {
            *Error = "the file is larger than 4 GiB, too large for a ZV2 file";
        }
        else
        {
            // May throw when memory runs out, which is why the reader is closed in the catch block
            // below.
            Bytes->resize(static_cast<size_t>(Size));
            // 32 bits are enough, because larger files were refused above.
            uint32_t Got = 0;
            // Cleared for the same reason as errno above: a code found after a short read then
            // belongs to this loop.
            zarvel::SetLastPlatformError(0);
            while (Got < Size)
            {
                // Asks for at most 1 MiB at a time, so a file of 2.5 MiB takes at least three
                // reads. A read may bring less than asked, as Got advances by what arrived.
                const uint32_t Ask = static_cast<uint32_t>(std::min<uintmax_t>(Size - Got, uint32_t(1) << 20));
                const uint32_t Arrived = Reader->ReadAtMost(ZARVEL_HERE, Reader, Got, Ask, Bytes->data() + Got);
                // Nothing arrived, be it an error or an early end; without this the loop would
                // never finish.
                if (Arrived == 0)
                {
                    break;
                }
                Got += Arrived;
            }
            // A file that became shorter after its size was taken fails here. An empty file passes
            // with no bytes and is left to the ZV2 reader to judge.
            Read = Got == Size;
            if (!Read)
            {
                // A code of 0 means that no error was recorded, so only the general reason is
                // given.
                const int32_t Code = zarvel::GetLastPlatformError();
                *Error = Code != 0 ? std::string("cannot read the file: ") + std::strerror(Code) : "cannot read the file";
            }
        }
    }
    catch (...)
    {
        Reader->CloseFileReader(ZARVEL_HERE, Reader);
        // Passed on to RunCommandLine, which turns a std::bad_alloc into a message and an exit
        // code.
        throw;
    }
    Reader->CloseFileReader(ZARVEL_HERE, Reader);
    return Read;
}

// Parses all arguments before it opens anything, so a usage error leaves no output files behind.
// An option given twice takes its last value, while a second file name is an error.
int RunInspect(const std::vector<std::string_view>& Arguments, FILE* Out, FILE* Err)
{
    const char* Source = nullptr;
    bool Json = false;
    const char* TextureDirectory = nullptr;
    const char* GltfPath = nullptr;
    bool AllLevels = false;
    uint64_t MemoryLimit = zarvel::DefaultZV2MemoryLimit;
    bool OptionsEnded = false;
    // Counts by index because some options take the following argument as their value.
    for (size_t Index = 0; Index < Arguments.size(); ++Index)
    {
        const std::string_view Argument = Arguments[Index];
        if (!OptionsEnded && Argument == "--")
        {
            OptionsEnded = true;
            continue;
        }
        // After "--" everything is a file name, even when it begins with a dash. A lone "-" is one
        // at any place.
        if (OptionsEnded || !IsOption(Argument))
        {
            if (Argument.empty())
            {
                return UsageError(Err, "inspect: the file name is empty", "");
            }
            if (Source != nullptr)
            {
                return UsageError(Err, "inspect: more than one file given: ", Argument.data());
            }
            Source = Argument.data();
            continue;
        }
        if (IsHelp(Argument))
        {
            std::fputs(InspectHelp, Out);
            return ExitSuccess;
        }
        if (Argument == "--json")
        {
            Json = true;
            continue;
        }
        if (Argument == "--all-levels")
        {
            AllLevels = true;
            continue;
        }
        if (Argument == "--extract-textures")
        {
            if (Index + 1 == Arguments.size())
            {
                return UsageError(Err, "inspect: --extract-textures needs a directory", "");
            }
            // The next argument is the value whatever it looks like: "--extract-textures --json"
            // names a directory "--json".
            TextureDirectory = Arguments[++Index].data();
            if (*TextureDirectory == '\0')
            {
                return UsageError(Err, "inspect: --extract-textures: the directory name is empty", "");
            }
            continue;
        }
        if (Argument == "--export-gltf")
        {
            if (Index + 1 == Arguments.size())
            {
                return UsageError(Err, "inspect: --export-gltf needs a file name", "");
            }
            GltfPath = Arguments[++Index].data();
            // Checked while parsing, so a wrong ending is reported before the file is read.
            if (!IsGltfPath(GltfPath))
            {
                return UsageError(Err, "inspect: --export-gltf: the file name must end in .glb or .gltf: ", GltfPath);
            }
            continue;
        }
        if (Argument == "--memory-limit")
        {
            if (Index + 1 == Arguments.size())
            {
                return UsageError(Err, "inspect: --memory-limit needs a size", "");
            }
            const std::string_view Size = Arguments[++Index];
            // MemoryLimit keeps its default unless the size is accepted. It later bounds the
            // reading of the file and is handed to the texture and glTF writers too.
            if (!ParseMemorySize(Size, &MemoryLimit))
            {
                return UsageError(Err,
                                  "inspect: --memory-limit takes a positive number of bytes with an optional K, M "
                                  "or G (powers of 1024), not ",
                                  std::string("'").append(Size).append("'").c_str());
            }
            continue;
        }
        return UsageError(Err, "inspect: unknown option ", Argument.data());
    }
    if (Source == nullptr)
    {
        return UsageError(Err, "inspect: no file given", "");
    }
    // Can be judged only after the loop, since the two options may come in either order.
    if (AllLevels && TextureDirectory == nullptr)
    {
        return UsageError(Err, "inspect: --all-levels needs --extract-textures", "");
    }
    std::vector<uint8_t> Bytes;
    // The steps below share this text. They are joined so that the first failure skips the rest
    // and leaves its own reason here.
    std::string Error;
    zarvel::ZV2File File;
    // Filled only by the summary. With --json it stays empty, and the later write to Out adds
    // nothing.
    std::string Text;
    // The JSON goes to Out as the walk writes it; the walk checks the whole tree first, so a
    // corrupt file writes none of it.
    if (!ReadWholeFile(Source, &Bytes, &Error) ||
        !zarvel::ReadZV2File(Bytes.data(), Bytes.size(), &File, &Error, MemoryLimit) ||
        !(Json ? zarvel::WriteZV2Json(File, Out, &Error) : zarvel::WriteZV2Summary(File, &Text, &Error)))
    {
        std::fprintf(Err, "zvn2zv2: inspect: %s: %s\n", Source, Error.c_str());
        return ExitFailure;
    }
    std::fwrite(Text.data(), 1, Text.size(), Out);
    if (TextureDirectory != nullptr || GltfPath != nullptr)
    {
        // The typed records are needed only for textures and glTF, so a plain inspection neither
        // reads them nor fails because of them.
        zarvel::ZV2Records Records;
        if (!zarvel::ReadZV2Records(File, &Records, &Error))
        {
            std::fprintf(Err, "zvn2zv2: inspect: %s: records: %s\n", Source, Error.c_str());
            return ExitFailure;
        }
        // Puts the summary or JSON out before the writers below print warnings on Err, which keeps
        // the order when both go to one terminal.
        std::fflush(Out);
        bool Written = true;
        if (TextureDirectory != nullptr)
        {
            Written = ExtractTextures(File, Records, TextureDirectory, AllLevels, MemoryLimit, Source, Err);
        }
        if (GltfPath != nullptr)
        {
            // The export is called before the old result is tested, so a failed texture extraction
            // does not prevent it; either failure still gives the failing exit code.
            Written = ExportGltf(File, Records, GltfPath, MemoryLimit, Source, Err) && Written;
        }
        if (!Written)
        {
            return ExitFailure;
        }
    }
    return ExitSuccess;
}

} // namespace

namespace
{

// Arguments[0] is the program's name and Arguments[1] the command. The commands receive only what
// follows, so they never see their own name.
int RunCommand(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err)
{
    // Also guards the access to Arguments[1] and the range built from Arguments + 2 below.
    if (ArgumentCount < 2)
    {
        std::fputs(MainHelp, Err);
        return ExitUsage;
    }
    const std::string_view Command = Arguments[1];
    std::vector<std::string_view> Rest(Arguments + 2, Arguments + ArgumentCount);
    if (IsHelp(Command) || Command == "--version")
    {
        // Help and version stand alone here: "--version dump" is a usage error. Help for one
        // command is asked after its name.
        if (!Rest.empty())
        {
            return UsageError(Err, Arguments[1], " takes no arguments");
        }
        if (IsHelp(Command))
        {
            std::fputs(MainHelp, Out);
        }
        else
        {
            std::fprintf(Out, "zvn2zv2 %s\n", zvn2zv2_version());
        }
        return ExitSuccess;
    }
    if (Command == "dump")
    {
        return RunDump(Rest, Out, Err);
    }
    if (Command == "inspect")
    {
        return RunInspect(Rest, Out, Err);
    }
    if (Command == "convert")
    {
        return RunConvert(Rest, Out, Err);
    }
    if (Command == "settings")
    {
        return RunSettingsCommand(Rest, Out, Err);
    }
    // The same failure for both cases; only the wording depends on whether the argument looks like
    // an option.
    return UsageError(Err, IsOption(Command) ? "unknown option " : "unknown command ", Arguments[1]);
}

} // namespace

// Only std::bad_alloc is turned into an exit code; exceptions of other types pass through to the
// caller.
int RunCommandLine(int ArgumentCount, const char* const* Arguments, FILE* Out, FILE* Err)
{
    // The commands keep what they read in the language's own containers; when the heap refuses
    // one, the command fails like any other, with its reason, instead of ending the process.
    try
    {
        return RunCommand(ArgumentCount, Arguments, Out, Err);
    }
    catch (const std::bad_alloc&)
    {
        // A fixed text written with fputs, so that the report itself builds no string while memory
        // is short.
        std::fputs("zvn2zv2: out of memory\n", Err);
        return ExitFailure;
    }
}
