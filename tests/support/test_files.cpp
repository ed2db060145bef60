#include "support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TempDirectory::~TempDirectory()
{
    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
}

std::string TempDirectory::Path(const std::string& Name) const
{
    return Root + "/" + Name;
}

namespace
{
std::string Slurp(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}
} // namespace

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
    const int Failed = posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed != 0)
    {
        throw std::runtime_error("cannot start " + Words[0]);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, Slurp(OutPath), Slurp(ErrPath)};
}

} // namespace zvntest
