#pragma once

// Pieces the commands share: collecting a step's log messages to print when it fails, and
// the checks that keep a command from writing over its own input.

#include "rt/zarvel_log.h"

#include <cstdio>
#include <string>
#include <vector>

// Collects the log messages of one step (on the calling thread's context) while it lives.
class CollectedMessages
{
  public:
    CollectedMessages();
    ~CollectedMessages();
    CollectedMessages(const CollectedMessages&) = delete;
    CollectedMessages& operator=(const CollectedMessages&) = delete;

    bool HasErrors() const { return ErrorCount != 0; }

    // Each warning or error without its "file(line): " prefix, after
    // "zvn2zv2: Command: Subject: ".
    void Print(FILE* Err, const char* Command, const char* Subject) const;

  private:
    static void Collect(int32_t Type, int32_t Origin, const char* Text, void* UserData);

    zarvel::LogCallback Previous;
    std::vector<std::string> Texts;
    int ErrorCount = 0;
};

// Text without the source locations the runtime puts in its messages: the leading
// "file(line): " of the module that logged it, and a platform error's closing
// " at file(line)".
std::string WithoutSourceLocation(const char* Text);

// True when both names lead to one existing file (same device and inode), so links and other
// spellings of a name are caught.
bool IsSameFile(const char* First, const char* Second);

// True when FileName is an existing file in which the ZVN marker is found.
bool HoldsZVNMarker(const char* FileName);
