// Temporary directories and runs of the tool on Windows.

#include "support/test_files.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <mutex>
#include <random>
#include <stdexcept>
#include <windows.h>

namespace zvntest
{

namespace
{

// One argument as the C runtime's command line parser reads it back: in quotes, with the
// backslashes before a quote (and before the closing quote) doubled.
std::string QuoteArgument(const std::string& Argument)
{
    std::string Quoted = "\"";
    size_t Backslashes = 0;
    for (const char Character : Argument)
    {
        if (Character == '\\')
        {
            ++Backslashes;
            continue;
        }
        Quoted.append(Character == '"' ? 2 * Backslashes + 1 : Backslashes, '\\');
        Backslashes = 0;
        Quoted.push_back(Character);
    }
    Quoted.append(2 * Backslashes, '\\');
    Quoted.push_back('"');
    return Quoted;
}

HANDLE CreateInheritableFile(const std::string& Path)
{
    SECURITY_ATTRIBUTES Inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &Inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The tool's standard streams are in text mode, so every line break arrives as "\r\n";
// the tests compare the text as the tool wrote it.
std::string WithoutCarriageReturns(const std::string& Text)
{
    std::string Plain;
    Plain.reserve(Text.size());
    for (size_t At = 0; At < Text.size(); ++At)
    {
        if (!(Text[At] == '\r' && At + 1 < Text.size() && Text[At + 1] == '\n'))
        {
            Plain.push_back(Text[At]);
        }
    }
    return Plain;
}

} // namespace

TempDirectory::TempDirectory()
{
    std::random_device Device;
    const std::filesystem::path Base = std::filesystem::temp_directory_path();
    for (int Attempt = 0; Attempt < 100; ++Attempt)
    {
        const std::filesystem::path Candidate = Base / ("zvn2zv2_test_" + std::to_string(Device()));
        if (CreateDirectoryA(Candidate.string().c_str(), nullptr))
        {
            Root = Candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

// GetTempPath reads TMP first. The C runtime's copy of the environment and the process's
// own are both set, for this process and for the programs it starts.
ScopedTemporaryDirectoryVariable::ScopedTemporaryDirectoryVariable(const std::string& Directory)
{
    const char* Saved = std::getenv("TMP");
    WasSet = Saved != nullptr;
    Previous = WasSet ? Saved : "";
    _putenv_s("TMP", Directory.c_str());
    SetEnvironmentVariableA("TMP", Directory.c_str());
}

ScopedTemporaryDirectoryVariable::~ScopedTemporaryDirectoryVariable()
{
    _putenv_s("TMP", WasSet ? Previous.c_str() : "");
    SetEnvironmentVariableA("TMP", WasSet ? Previous.c_str() : nullptr);
}

ToolRun RunTool(const std::vector<std::string>& Arguments)
{
    TempDirectory Scratch;
    const std::string OutPath = Scratch.Path("stdout");
    const std::string ErrPath = Scratch.Path("stderr");

    std::string CommandLine = QuoteArgument(ZVN2ZV2_TOOL_PATH);
    for (const std::string& Argument : Arguments)
    {
        CommandLine += " " + QuoteArgument(Argument);
    }
    // Every inheritable handle open at CreateProcess goes to the child: tools started from
    // two threads at once would each hold the other's output files (and keep them from being
    // removed). The handles live only inside this lock.
    static std::mutex StartLock;
    std::unique_lock<std::mutex> Starting(StartLock);
    const HANDLE Out = CreateInheritableFile(OutPath);
    const HANDLE Err = CreateInheritableFile(ErrPath);
    if (Out == INVALID_HANDLE_VALUE || Err == INVALID_HANDLE_VALUE)
    {
        throw std::runtime_error("cannot create the tool's output files");
    }
    STARTUPINFOA Startup = {};
    Startup.cb = sizeof(Startup);
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = INVALID_HANDLE_VALUE;
    Startup.hStdOutput = Out;
    Startup.hStdError = Err;
    PROCESS_INFORMATION Process = {};
    const BOOL Started = CreateProcessA(ZVN2ZV2_TOOL_PATH, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &Startup, &Process);
    CloseHandle(Out);
    CloseHandle(Err);
    Starting.unlock();
    if (!Started)
    {
        throw std::runtime_error("cannot start the tool");
    }
    WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD ExitCode = 0;
    GetExitCodeProcess(Process.hProcess, &ExitCode);
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    return {static_cast<int>(ExitCode), WithoutCarriageReturns(ReadWholeFile(OutPath)),
            WithoutCarriageReturns(ReadWholeFile(ErrPath))};
}

LoadedLibrary::LoadedLibrary(const std::string& Path)
{
    Handle = reinterpret_cast<void*>(LoadLibraryA(Path.c_str()));
    if (Handle == nullptr)
    {
        Failure = "LoadLibrary failed with error " + std::to_string(GetLastError());
    }
}

LoadedLibrary::~LoadedLibrary()
{
    if (Handle != nullptr)
    {
        FreeLibrary(static_cast<HMODULE>(Handle));
    }
}

void* LoadedLibrary::Find(const char* Name) const
{
    return Handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Handle), Name)) : nullptr;
}

// The names the platform's usual C++ compiler gives void __stdcall ZVN2ZV2DumpFile(const char*)
// and void __stdcall ZVN2ZV2ConvertZVNFile(const char*, const char*, bool, const char*).
const char* const DumpEntryPointName = "?ZVN2ZV2DumpFile@@YGXPBD@Z";
const char* const ConvertEntryPointName = "?ZVN2ZV2ConvertZVNFile@@YGXPBD0_N0@Z";

namespace
{

// Descriptor Target (1 or 2) now writes to the file Path, in binary mode so that a line break
// stays one byte; returns a copy of what it wrote to before, or -1.
int Redirect(int Target, const std::string& Path)
{
    std::fflush(Target == 1 ? stdout : stderr);
    const int Saved = _dup(Target);
    const int File = _open(Path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (Saved < 0 || File < 0 || _dup2(File, Target) < 0)
    {
        if (Saved >= 0)
        {
            _close(Saved);
        }
        if (File >= 0)
        {
            _close(File);
        }
        return -1;
    }
    _close(File);
    return Saved;
}

void Restore(int Target, int Saved)
{
    if (Saved >= 0)
    {
        std::fflush(Target == 1 ? stdout : stderr);
        _dup2(Saved, Target);
        _close(Saved);
    }
}

} // namespace

RedirectedStandardStreams::RedirectedStandardStreams(const std::string& OutPath, const std::string& ErrPath)
    : SavedOut(Redirect(1, OutPath)), SavedErr(Redirect(2, ErrPath))
{
}

RedirectedStandardStreams::~RedirectedStandardStreams()
{
    Restore(1, SavedOut);
    Restore(2, SavedErr);
}

// The C runtime has no streams of the program's own: a temporary file (binary, removed when
// closed) keeps the text, which is read back when asked for.
WatchedStream::WatchedStream(Watcher WatchText, void* WatchData)
    : Watch(WatchText), Data(WatchData), Stream(std::tmpfile())
{
    if (Stream == nullptr)
    {
        throw std::runtime_error("tmpfile failed");
    }
    setvbuf(Stream, nullptr, _IONBF, 0);
}

WatchedStream::~WatchedStream()
{
    std::fclose(Stream);
}

bool WatchedStream::SeesEveryWrite()
{
    return false;
}

std::string WatchedStream::Text()
{
    std::fflush(Stream);
    const long End = std::ftell(Stream);
    std::string Bytes(End > 0 ? size_t(End) : 0, '\0');
    std::rewind(Stream);
    Bytes.resize(std::fread(Bytes.data(), 1, Bytes.size(), Stream));
    std::fseek(Stream, 0, SEEK_END);
    return Bytes;
}

} // namespace zvntest
