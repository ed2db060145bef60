// The C interface (include/zvn2zv2/zvn2zv2.h) over the conversion driver. Every call binds a
// context of its own for its length, so what it logs reaches only the callbacks of the
// options it was given, and nothing is thrown across the interface.

#include "zvn2zv2/zvn2zv2.h"

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_settings_text.h"
#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "export/zvn2zv2/zvn2zv2_dump.h"
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct zvn2zv2_options
{
    // The settings file's bytes as read and checked by zvn2zv2_options_load_settings.
    bool HasSettings = false;
    std::vector<uint8_t> Settings;
    std::vector<zarvel::SettingAssignment> Assignments; // in the order they were set
    void (*Message)(void* User, int Type, const char* Text) = nullptr;
    void* MessageUser = nullptr;
    int (*Progress)(void* User, const char* Stage, double Fraction) = nullptr;
    void* ProgressUser = nullptr;
    uint64_t MemoryLimit = zvn2zv2::DefaultConversionMemoryLimit;
    bool Strict = false;
    int Jobs = 0; // threads a conversion may use; 0: one per processor
};

namespace
{

// What one call reports to, and what the conversion's hook and progress learnt on the way.
struct CallState
{
    const zvn2zv2_options* Options;
    int Errors = 0;               // error messages logged while counting
    bool Counting = false;        // ... counted only while this is set
    bool SettingsRefused = false; // the hook could not apply the settings
};

void ForwardMessage(int32_t Type, int32_t, const char* Text, void* UserData)
{
    CallState& State = *static_cast<CallState*>(UserData);
    if (Type == zarvel::IgnoredLogMessage)
    {
        return;
    }
    if (State.Counting && Type >= zarvel::ErrorLogMessage)
    {
        ++State.Errors;
    }
    if (State.Options != nullptr && State.Options->Message != nullptr)
    {
        State.Options->Message(State.Options->MessageUser, Type, Text);
    }
}

int ForwardProgress(void* User, const char* Stage, double Fraction)
{
    CallState& State = *static_cast<CallState*>(User);
    if (State.Options == nullptr || State.Options->Progress == nullptr)
    {
        return 1;
    }
    return State.Options->Progress(State.Options->ProgressUser, Stage != nullptr ? Stage : "", Fraction);
}

// A context with the call's callbacks, bound to the calling thread while it lives.
struct CallContext
{
    explicit CallContext(CallState& State, uint64_t MemoryLimit = zarvel::NoMemoryLimit) : Context(MemoryLimit)
    {
        Context.Callback = {ForwardMessage, &State};
        Context.Progress = {ForwardProgress, &State};
    }
    zarvel::ConversionContext Context;
};

// Checks Bytes as a settings file: loaded into the settings of an empty scene without an
// error (a damaged block still loads in part; here that is a refusal too).
int CheckSettings(const std::vector<uint8_t>& Bytes, CallState& State)
{
    zvn2zv2::SceneSettings Empty;
    int Result = ZVN2ZV2_ERROR_INTERNAL;
    if (zvn2zv2::BuildEmptySceneSettings(Empty) == zvn2zv2::SceneSettingsResult::Built)
    {
        State.Errors = 0;
        State.Counting = true;
        const bool Loaded = zarvel::LoadSettingsData(Empty.Root, Bytes.data(), static_cast<uint32_t>(Bytes.size()));
        State.Counting = false;
        Result = Loaded && State.Errors == 0 ? ZVN2ZV2_OK : ZVN2ZV2_ERROR_SETTINGS;
    }
    zvn2zv2::FreeSceneSettings(Empty);
    return Result;
}

// Reads the whole of Path into Bytes; false with the reason logged. Settings files hold 32-bit
// sizes, so a file of 4 GiB or more cannot be one.
bool ReadSettingsFile(const char* Path, std::vector<uint8_t>& Bytes)
{
    std::error_code Error;
    if (std::filesystem::is_directory(Path, Error))
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                    "%s(%d): %s: cannot open the settings file: it is a directory", ZARVEL_HERE, Path);
        return false;
    }
    std::FILE* File = std::fopen(Path, "rb");
    if (File == nullptr)
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: cannot open the settings file: %s",
                    ZARVEL_HERE, Path, std::strerror(errno));
        return false;
    }
    Bytes.clear();
    uint8_t Buffer[65536];
    bool Read = true;
    size_t Got;
    // The stream is closed on every path, a full heap's std::bad_alloc included.
    try
    {
        while (Read && (Got = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0)
        {
            if (Bytes.size() + Got > UINT32_MAX)
            {
                zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                            "%s(%d): %s: the file is too large for a settings file", ZARVEL_HERE, Path);
                Read = false;
                break;
            }
            Bytes.insert(Bytes.end(), Buffer, Buffer + Got);
        }
    }
    catch (...)
    {
        std::fclose(File);
        throw;
    }
    if (Read && std::ferror(File) != 0)
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: cannot read the settings file",
                    ZARVEL_HERE, Path);
        Read = false;
    }
    std::fclose(File);
    return Read;
}

bool IsEmpty(const char* Text)
{
    return Text == nullptr || Text[0] == 0;
}

// The settings the options hold, applied by the export to the scene's settings tree before
// anything is shown or written: the file first, then each assignment in order.
bool ApplyOptions(zarvel::SettingsNode* Root, void* UserData)
{
    CallState& State = *static_cast<CallState*>(UserData);
    const zvn2zv2_options& Options = *State.Options;
    if (Options.HasSettings)
    {
        State.Errors = 0;
        State.Counting = true;
        const bool Loaded =
            zarvel::LoadSettingsData(Root, Options.Settings.data(), static_cast<uint32_t>(Options.Settings.size()));
        State.Counting = false;
        if (!Loaded || State.Errors != 0)
        {
            State.SettingsRefused = true;
            return false;
        }
    }
    for (const zarvel::SettingAssignment& Item : Options.Assignments)
    {
        std::string Error;
        if (!zarvel::ApplySettingAssignment(Root, Item, &Error))
        {
            zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s/%s=%s: %s", ZARVEL_HERE,
                        Item.Requester.c_str(), Item.Label.c_str(), Item.Value.c_str(), Error.c_str());
            State.SettingsRefused = true;
            return false;
        }
    }
    return true;
}

int FailedExportResult(const CallState& State, const zarvel::ConversionContext& Context, const char* Source,
                       const char* Destination)
{
    if (State.SettingsRefused)
    {
        return ZVN2ZV2_ERROR_SETTINGS;
    }
    if (Context.Cancelled.load())
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                    "%s(%d): %s: cancelled; %s was not written", ZARVEL_HERE, Source,
                    Destination);
        return ZVN2ZV2_ERROR_CANCELLED;
    }
    if (Context.DestinationFailed.load())
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                    "%s(%d): %s: cannot write the destination file", ZARVEL_HERE, Destination);
        return ZVN2ZV2_ERROR_DESTINATION;
    }
    zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: the export failed; %s was not written",
                ZARVEL_HERE, Source, Destination);
    return ZVN2ZV2_ERROR_INTERNAL;
}

int Convert(const char* Source, const char* Destination, const zvn2zv2_options& Options, CallState& State)
{
    CallContext Call(State, Options.MemoryLimit);
    zarvel::ConversionContext& Context = Call.Context;
    Context.Strict = Options.Strict;
    Context.Jobs = static_cast<uint32_t>(Options.Jobs);
    const zarvel::ContextScope Scope(&Context);
    // Writing the destination would destroy the source it is read from (links and other
    // spellings of one file included).
    std::error_code Error;
    if (std::filesystem::equivalent(Source, Destination, Error))
    {
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: the destination is the source file",
                    ZARVEL_HERE, Destination);
        return ZVN2ZV2_ERROR_DESTINATION;
    }
    const zarvel::ExportSettingsHook Hook = {ApplyOptions, &State};
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = Source;
    Request.DestFileName = Destination;
    Request.Out = nullptr;
    Request.Hook = &Hook;
    Request.Context = &Context;
    switch (zvn2zv2::ConvertZVNFile(Request))
    {
    case zvn2zv2::ConversionResult::Written:
        return ZVN2ZV2_OK;
    case zvn2zv2::ConversionResult::SourceMissing:
    {
        // The reader says nothing of a file it cannot open: the reason is asked again here.
        std::FILE* File = std::fopen(Source, "rb");
        const char* Reason = File == nullptr ? std::strerror(errno) : "it cannot be read";
        if (File != nullptr)
        {
            std::fclose(File);
        }
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: cannot open the source file: %s",
                    ZARVEL_HERE, Source, Reason);
        return ZVN2ZV2_ERROR_SOURCE;
    }
    case zvn2zv2::ConversionResult::SourceUnreadable:
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                    "%s(%d): %s: cannot read the source file; %s was not written", ZARVEL_HERE, Source, Destination);
        return ZVN2ZV2_ERROR_SOURCE;
    case zvn2zv2::ConversionResult::NotZVN:
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                    "%s(%d): %s: not a ZVN file (its file directory cannot be read)", ZARVEL_HERE, Source);
        return ZVN2ZV2_ERROR_NOT_ZVN;
    case zvn2zv2::ConversionResult::NoScene:
        zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: no scene could be built from the file",
                    ZARVEL_HERE, Source);
        return ZVN2ZV2_ERROR_NOT_ZVN;
    case zvn2zv2::ConversionResult::MemoryLimit:
        return ZVN2ZV2_ERROR_MEMORY_LIMIT;
    case zvn2zv2::ConversionResult::Damaged:
        return ZVN2ZV2_ERROR_DAMAGED;
    case zvn2zv2::ConversionResult::ExportFailed:
        break;
    }
    return FailedExportResult(State, Context, Source, Destination);
}

// Logs through the options' callback, on a context of its own, that an argument is missing.
int InvalidArgument(const zvn2zv2_options* Options, const char* What)
{
    CallState State{Options};
    CallContext Call(State);
    const zarvel::ContextScope Scope(&Call.Context);
    zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s", ZARVEL_HERE, What);
    return ZVN2ZV2_ERROR_INVALID_ARGUMENT;
}

// The dump's text, handed to the caller's writer as the dump writes it.
struct DumpWriter
{
    void (*Write)(void* User, const char* Text, size_t Length);
    void* User;
};

// The dump into Stream; when it throws (its containers met a full heap), Stream is closed
// before the failure goes on, so no open stream is left pointing at the caller's writer.
zvn2zv2::DumpResult DumpClosing(const char* Source, std::FILE* Stream)
{
    try
    {
        return zvn2zv2::DumpZVNFile(Source, Stream);
    }
    catch (...)
    {
        std::fclose(Stream);
        throw;
    }
}

#if defined(__GLIBC__)
ssize_t WriteDumpText(void* Cookie, const char* Text, size_t Length)
{
    const DumpWriter& Writer = *static_cast<const DumpWriter*>(Cookie);
    if (Length != 0)
    {
        Writer.Write(Writer.User, Text, Length);
    }
    return static_cast<ssize_t>(Length);
}

zvn2zv2::DumpResult DumpThrough(const char* Source, DumpWriter& Writer, bool* Opened)
{
    const cookie_io_functions_t Functions = {nullptr, WriteDumpText, nullptr, nullptr};
    std::FILE* Stream = fopencookie(&Writer, "w", Functions);
    *Opened = Stream != nullptr;
    if (Stream == nullptr)
    {
        return zvn2zv2::DumpResult::DirectoryUnreadable;
    }
    const zvn2zv2::DumpResult Result = DumpClosing(Source, Stream);
    std::fclose(Stream); // writes what is still buffered
    return Result;
}
#else
// Without custom streams: the dump goes to a temporary file, which is then handed over.
zvn2zv2::DumpResult DumpThrough(const char* Source, DumpWriter& Writer, bool* Opened)
{
    std::FILE* Stream = std::tmpfile();
    *Opened = Stream != nullptr;
    if (Stream == nullptr)
    {
        return zvn2zv2::DumpResult::DirectoryUnreadable;
    }
    const zvn2zv2::DumpResult Result = DumpClosing(Source, Stream);
    std::rewind(Stream);
    char Buffer[4096];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof(Buffer), Stream)) > 0)
    {
        Writer.Write(Writer.User, Buffer, Got);
    }
    std::fclose(Stream);
    return Result;
}
#endif

} // namespace

extern "C" {

zvn2zv2_options* ZVN2ZV2_CDECL zvn2zv2_options_new(void)
{
    try
    {
        return new zvn2zv2_options;
    }
    catch (...)
    {
        return nullptr;
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_free(zvn2zv2_options* options)
{
    delete options;
}

int ZVN2ZV2_CDECL zvn2zv2_options_load_settings(zvn2zv2_options* options, const char* zes_path)
{
    if (options == nullptr || IsEmpty(zes_path))
    {
        return InvalidArgument(options, options == nullptr ? "No options given." : "No settings file named.");
    }
    try
    {
        CallState State{options};
        CallContext Call(State);
        const zarvel::ContextScope Scope(&Call.Context);
        std::vector<uint8_t> Bytes;
        if (!ReadSettingsFile(zes_path, Bytes))
        {
            return ZVN2ZV2_ERROR_SETTINGS;
        }
        const int Result = CheckSettings(Bytes, State);
        if (Result != ZVN2ZV2_OK)
        {
            zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin,
                        "%s(%d): %s: the settings file cannot be loaded", ZARVEL_HERE, zes_path);
            return Result;
        }
        options->Settings.swap(Bytes);
        options->HasSettings = true;
        return ZVN2ZV2_OK;
    }
    catch (...)
    {
        return ZVN2ZV2_ERROR_INTERNAL;
    }
}

int ZVN2ZV2_CDECL zvn2zv2_options_set(zvn2zv2_options* options, const char* assignment)
{
    if (options == nullptr || assignment == nullptr)
    {
        return InvalidArgument(options, options == nullptr ? "No options given." : "No assignment given.");
    }
    try
    {
        CallState State{options};
        CallContext Call(State);
        const zarvel::ContextScope Scope(&Call.Context);
        zarvel::SettingAssignment Item;
        std::string Error;
        if (!zarvel::ParseSettingAssignment(assignment, &Item, &Error))
        {
            zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: %s", ZARVEL_HERE, assignment,
                        Error.c_str());
            return ZVN2ZV2_ERROR_SETTINGS;
        }
        // An assignment names a top-level node or the root, which every scene has: one that
        // applies to the settings of an empty scene applies to every scene's. What a choice's
        // setting names depends on the choices selected, so the assignment is checked on the
        // settings it will meet: after the settings file and the earlier assignments (both
        // checked already; one an earlier check accepted is not reported again).
        zvn2zv2::SceneSettings Empty;
        int Result = ZVN2ZV2_ERROR_INTERNAL;
        if (zvn2zv2::BuildEmptySceneSettings(Empty) == zvn2zv2::SceneSettingsResult::Built)
        {
            if (options->HasSettings)
            {
                zarvel::LoadSettingsData(Empty.Root, options->Settings.data(),
                                         static_cast<uint32_t>(options->Settings.size()));
            }
            for (const zarvel::SettingAssignment& Earlier : options->Assignments)
            {
                std::string Ignored;
                zarvel::ApplySettingAssignment(Empty.Root, Earlier, &Ignored);
            }
            Result = zarvel::ApplySettingAssignment(Empty.Root, Item, &Error) ? ZVN2ZV2_OK : ZVN2ZV2_ERROR_SETTINGS;
        }
        zvn2zv2::FreeSceneSettings(Empty);
        if (Result == ZVN2ZV2_ERROR_SETTINGS)
        {
            zarvel::Log(zarvel::ErrorLogMessage, zarvel::ExporterLogOrigin, "%s(%d): %s: %s", ZARVEL_HERE, assignment,
                        Error.c_str());
        }
        if (Result == ZVN2ZV2_OK)
        {
            options->Assignments.push_back(Item);
        }
        return Result;
    }
    catch (...)
    {
        return ZVN2ZV2_ERROR_INTERNAL;
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_on_message(zvn2zv2_options* options,
                                             void (*callback)(void* user, int type, const char* text), void* user)
{
    if (options != nullptr)
    {
        options->Message = callback;
        options->MessageUser = user;
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_on_progress(zvn2zv2_options* options,
                                              int (*callback)(void* user, const char* stage, double fraction),
                                              void* user)
{
    if (options != nullptr)
    {
        options->Progress = callback;
        options->ProgressUser = user;
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_set_memory_limit(zvn2zv2_options* options, unsigned long long bytes)
{
    if (options != nullptr)
    {
        options->MemoryLimit = bytes == 0 || bytes >= zarvel::NoMemoryLimit ? zarvel::NoMemoryLimit : uint64_t(bytes);
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_set_strict(zvn2zv2_options* options, int strict)
{
    if (options != nullptr)
    {
        options->Strict = strict != 0;
    }
}

void ZVN2ZV2_CDECL zvn2zv2_options_set_jobs(zvn2zv2_options* options, int jobs)
{
    if (options != nullptr)
    {
        options->Jobs = jobs < 0 ? 0 : jobs;
    }
}

int ZVN2ZV2_CDECL zvn2zv2_convert(const char* source, const char* destination, const zvn2zv2_options* options)
{
    if (IsEmpty(source) || IsEmpty(destination))
    {
        return InvalidArgument(options, IsEmpty(source) ? "No source file named." : "No destination file named.");
    }
    try
    {
        const zvn2zv2_options Defaults;
        CallState State{options != nullptr ? options : &Defaults};
        return Convert(source, destination, *State.Options, State);
    }
    catch (...)
    {
        return ZVN2ZV2_ERROR_INTERNAL;
    }
}

int ZVN2ZV2_CDECL zvn2zv2_dump(const char* source, void (*write)(void* user, const char* text, size_t length),
                              void* user)
{
    if (IsEmpty(source) || write == nullptr)
    {
        return ZVN2ZV2_ERROR_INVALID_ARGUMENT;
    }
    try
    {
        // A context of its own with no callbacks: the dump's text is its whole report.
        zarvel::ConversionContext Context;
        const zarvel::ContextScope Scope(&Context);
        DumpWriter Writer = {write, user};
        bool Opened = false;
        const zvn2zv2::DumpResult Result = DumpThrough(source, Writer, &Opened);
        if (!Opened)
        {
            return ZVN2ZV2_ERROR_INTERNAL;
        }
        switch (Result)
        {
        case zvn2zv2::DumpResult::Dumped:
            return ZVN2ZV2_OK;
        case zvn2zv2::DumpResult::CannotOpen:
            return ZVN2ZV2_ERROR_SOURCE;
        case zvn2zv2::DumpResult::DirectoryUnreadable:
            break;
        }
        return ZVN2ZV2_ERROR_NOT_ZVN;
    }
    catch (...)
    {
        return ZVN2ZV2_ERROR_INTERNAL;
    }
}

const char* ZVN2ZV2_CDECL zvn2zv2_result_name(int result)
{
    switch (result)
    {
    case ZVN2ZV2_OK:
        return "ZVN2ZV2_OK";
    case ZVN2ZV2_ERROR_SOURCE:
        return "ZVN2ZV2_ERROR_SOURCE";
    case ZVN2ZV2_ERROR_NOT_ZVN:
        return "ZVN2ZV2_ERROR_NOT_ZVN";
    case ZVN2ZV2_ERROR_SETTINGS:
        return "ZVN2ZV2_ERROR_SETTINGS";
    case ZVN2ZV2_ERROR_DESTINATION:
        return "ZVN2ZV2_ERROR_DESTINATION";
    case ZVN2ZV2_ERROR_MEMORY_LIMIT:
        return "ZVN2ZV2_ERROR_MEMORY_LIMIT";
    case ZVN2ZV2_ERROR_CANCELLED:
        return "ZVN2ZV2_ERROR_CANCELLED";
    case ZVN2ZV2_ERROR_DAMAGED:
        return "ZVN2ZV2_ERROR_DAMAGED";
    case ZVN2ZV2_ERROR_INTERNAL:
        return "ZVN2ZV2_ERROR_INTERNAL";
    case ZVN2ZV2_ERROR_INVALID_ARGUMENT:
        return "ZVN2ZV2_ERROR_INVALID_ARGUMENT";
    default:
        return "unknown result";
    }
}

const char* ZVN2ZV2_CDECL zvn2zv2_version(void)
{
    return ZVN2ZV2_VERSION;
}

} // extern "C"
