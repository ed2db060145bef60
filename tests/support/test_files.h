#pragma once

// Files and processes for tests: unique temporary paths, running the command line tool,
// loading the shared library, redirecting the standard streams and watching a stream. The
// platform's parts are in posix/ and win32/.

#include <cstdio>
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

// The shared library at Path, loaded for one scope (dlopen, LoadLibrary).
class LoadedLibrary
{
  public:
    explicit LoadedLibrary(const std::string& Path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool Loaded() const { return Handle != nullptr; }
    const std::string& Error() const { return Failure; } // why it did not load
    // The address the library exports under Name; null when it exports none.
    void* Find(const char* Name) const;

  private:
    void* Handle = nullptr;
    std::string Failure = {};
};

// The names under which the library exports its two entry points on this platform: the
// decorated names a host's C++ compiler looks up.
extern const char* const DumpEntryPointName;
extern const char* const ConvertEntryPointName;

// Points the process's standard output and standard error at the files OutPath and ErrPath
// (created or emptied, written without line-break translation) for one scope. The shared
// library shares this process's C runtime, so what it prints lands there too.
class RedirectedStandardStreams
{
  public:
    RedirectedStandardStreams(const std::string& OutPath, const std::string& ErrPath);
    ~RedirectedStandardStreams();
    RedirectedStandardStreams(const RedirectedStandardStreams&) = delete;
    RedirectedStandardStreams& operator=(const RedirectedStandardStreams&) = delete;

    bool Redirected() const { return SavedOut >= 0 && SavedErr >= 0; }

  private:
    int SavedOut = -1;
    int SavedErr = -1;
};

// A write-only, unbuffered stream that keeps what is written to it. Where the C runtime can
// call back on a write (POSIX), Watch is called after every write with all the text so far,
// before the writer goes on; the Windows C runtime cannot, so there the text goes to a
// temporary file and Watch is never called (SeesEveryWrite says which).
class WatchedStream
{
  public:
    using Watcher = void (*)(const std::string& TextSoFar, void* Data);
    WatchedStream(Watcher Watch, void* Data);
    ~WatchedStream();
    WatchedStream(const WatchedStream&) = delete;
    WatchedStream& operator=(const WatchedStream&) = delete;

    static bool SeesEveryWrite();
    std::FILE* File() const { return Stream; }
    // Everything written so far.
    std::string Text();

  private:
    friend struct WatchedStreamWrites; // the platform's write callback
    void Record(const char* Text, size_t Size);

    Watcher Watch;
    void* Data;
    std::string Written = {};
    std::FILE* Stream = nullptr;
};

} // namespace zvntest
