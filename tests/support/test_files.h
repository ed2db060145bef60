#pragma once

// Files and processes for tests: unique temporary paths and running the command line tool.
// The platform's parts are in posix/ and win32/.

#include <string>
#include <sys/stat.h>
#include <vector>

namespace zvntest
{

// A unique path in a fresh directory under the system's temporary directory; the directory
// and everything in it is removed when the object goes.
class TempDirectory
{
  public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::string Path(const std::string& Name) const;

  private:
    std::string Root;
};

struct ToolRun
{
    int ExitCode = 0;
    std::string Out = {};
    std::string Err = {};
};

// Sets the process's umask for one scope (tests only: the product never sets it).
class ScopedUmask
{
  public:
    explicit ScopedUmask(mode_t Mask) : Previous(umask(Mask)) {}
    ~ScopedUmask() { umask(Previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t Previous;
};

// Points the platform's temporary directory at Directory for one scope (TMPDIR on POSIX,
// TMP on Windows), restoring the variable as it was afterwards. Tests only.
class ScopedTemporaryDirectoryVariable
{
  public:
    explicit ScopedTemporaryDirectoryVariable(const std::string& Directory);
    ~ScopedTemporaryDirectoryVariable();
    ScopedTemporaryDirectoryVariable(const ScopedTemporaryDirectoryVariable&) = delete;
    ScopedTemporaryDirectoryVariable& operator=(const ScopedTemporaryDirectoryVariable&) = delete;

  private:
    bool WasSet = false;
    std::string Previous = {};
};

// Runs the built command line tool with Arguments (no shell involved).
ToolRun RunTool(const std::vector<std::string>& Arguments);
// Runs the program Words[0] (looked up in PATH when it has no '/') with the rest as its
// arguments; throws when it cannot be started. POSIX hosts only (the tests that run other
// programs than the tool are not built for Windows).
ToolRun RunProgram(std::vector<std::string> Words);

// The bytes of the file Path; empty when it cannot be read.
std::string ReadWholeFile(const std::string& Path);

} // namespace zvntest
