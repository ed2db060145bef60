// Temporary directories and runs of the tool on POSIX hosts.

#include "support/test_files.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zvntest
{

// mkdtemp replaces the X characters in place, so Pattern holds the real path afterwards.
TempDirectory::TempDirectory()
{
    std::string Pattern = (std::filesystem::temp_directory_path() / "zvn2zv2_test_XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    Root = Pattern;
}

// The old value is copied because setenv may invalidate the pointer from getenv. WasSet tells a
// variable that was unset from one that was empty, so that the destructor can restore either
// state.
ScopedTemporaryDirectoryVariable::ScopedTemporaryDirectoryVariable(const std::string& Directory)
{
    const char* Saved = std::getenv("TMPDIR");
    WasSet = Saved != nullptr;
    Previous = WasSet ? Saved : "";
    setenv("TMPDIR", Directory.c_str(), 1);
}

ScopedTemporaryDirectoryVariable::~ScopedTemporaryDirectoryVariable()
{
    if (WasSet)
    {
        setenv("TMPDIR", Previous.c_str(), 1);
    }
    else
    {
        unsetenv("TMPDIR");
    }
}

ToolRun RunTool(const std::vector<std::string>& Arguments)
{
    std::vector<std::string> Words = {ZVN2ZV2_TOOL_PATH};
    Words.insert(Words.end(), Arguments.begin(), Arguments.end());
    return RunProgram(Words);
}

// The child's output goes to files, not pipes, so a talkative child cannot block on a full pipe
// while waitpid waits for it. Words is taken by value because argv needs writable strings.
ToolRun RunProgram(std::vector<std::string> Words)
{
    TempDirectory Scratch;
    const std::string OutPath = Scratch.Path("stdout");
    const std::string ErrPath = Scratch.Path("stderr");

    // These pointers refer into Words, which must not change until the child has been started. The
    // closing null ends the list for posix_spawnp.
    std::vector<char*> Argv;
    for (std::string& Word : Words)
    {
        Argv.push_back(Word.data());
    }
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t Child;
    // Searched on PATH, so that a test may run the build machine's own programs (node, assimp).
    const int Failed = posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed != 0)
    {
        throw std::runtime_error("cannot start " + Words[0]);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    // A child ended by a signal has no exit code and is reported as -1. Both files are read before
    // Scratch is destroyed at the end of the function.
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadWholeFile(OutPath), ReadWholeFile(ErrPath)};
}

LoadedLibrary::LoadedLibrary(const std::string& Path) : Handle(dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // dlerror describes the latest failure, so its text is copied at once, before another dl call
    // can replace it.
    if (Handle == nullptr)
    {
        Failure = dlerror();
    }
}

LoadedLibrary::~LoadedLibrary()
{
    if (Handle != nullptr)
    {
        dlclose(Handle);
    }
}

void* LoadedLibrary::Find(const char* Name) const
{
    return Handle != nullptr ? dlsym(Handle, Name) : nullptr;
}

// The Itanium C++ names of void ZVN2ZV2DumpFile(const char*) and
// void ZVN2ZV2ConvertZVNFile(const char*, const char*, bool, const char*).
const char* const DumpEntryPointName = "_Z15ZVN2ZV2DumpFilePKc";
const char* const ConvertEntryPointName = "_Z21ZVN2ZV2ConvertZVNFilePKcS0_bS0_";

namespace
{

// Descriptor Target now writes to the file Path; returns a copy of what it wrote to before,
// or -1.
int Redirect(int Target, const std::string& Path)
{
    // Text still in the stdio buffer belongs to the old target, so it is flushed before the
    // descriptor changes.
    std::fflush(Target == 1 ? stdout : stderr);
    const int Saved = dup(Target);
    const int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // If any step fails, Target keeps its old destination and both new descriptors are closed. The
    // -1 then makes Restore do nothing.
    if (Saved < 0 || File < 0 || dup2(File, Target) < 0)
    {
        if (Saved >= 0)
        {
            close(Saved);
        }
        if (File >= 0)
        {
            close(File);
        }
        return -1;
    }
    close(File);
    return Saved;
}

void Restore(int Target, int Saved)
{
    if (Saved >= 0)
    {
        // Flushed while Target still points to the file; otherwise buffered text would turn up on
        // the restored stream.
        std::fflush(Target == 1 ? stdout : stderr);
        dup2(Saved, Target);
        close(Saved);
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

// The write callback for fopencookie, with the WatchedStream as its cookie. It reports the full
// Size as taken, since a smaller number would count as a write error.
struct WatchedStreamWrites
{
    static ssize_t Write(void* Self, const char* Text, size_t Size)
    {
        static_cast<WatchedStream*>(Self)->Record(Text, Size);
        return static_cast<ssize_t>(Size);
    }
};

WatchedStream::WatchedStream(Watcher WatchText, void* WatchData) : Watch(WatchText), Data(WatchData)
{
    cookie_io_functions_t Functions = {};
    Functions.write = WatchedStreamWrites::Write;
    Stream = fopencookie(this, "w", Functions);
    if (Stream == nullptr)
    {
        throw std::runtime_error("fopencookie failed");
    }
    // Without a buffer, text reaches Record as it is written and not at some later flush;
    // SeesEveryWrite relies on this.
    setvbuf(Stream, nullptr, _IONBF, 0);
}

WatchedStream::~WatchedStream()
{
    std::fclose(Stream);
}

bool WatchedStream::SeesEveryWrite()
{
    return true;
}

std::string WatchedStream::Text()
{
    std::fflush(Stream);
    return Written;
}

} // namespace zvntest
