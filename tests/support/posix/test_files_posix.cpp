// Temporary directories and runs of the tool on POSIX hosts.

#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zvntest
{

TempDirectory::TempDirectory()
{
    std::string Pattern = (std::filesystem::temp_directory_path() / "zvn2zv2_test_XXXXXX").string();
    if (mkdtemp(Pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    Root = Pattern;
}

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

ToolRun RunProgram(std::vector<std::string> Words)
{
    TempDirectory Scratch;
    const std::string OutPath = Scratch.Path("stdout");
    const std::string ErrPath = Scratch.Path("stderr");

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
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadWholeFile(OutPath), ReadWholeFile(ErrPath)};
}

} // namespace zvntest
