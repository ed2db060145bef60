#pragma once

// `zvn2zv2 convert SRC_DIR DST_DIR`: every ZVN file below a folder, several at once.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct zvn2zv2_options;

// What the convert command was asked, as its options give it.
struct ConvertRequest
{
    std::string Source;
    std::string Destination;
    std::string SettingsFile;
    bool HasSettingsFile = false;
    std::vector<std::string> Assignments;
    bool Strict = false;
    bool Verbose = false;
    uint64_t MemoryLimit = 2ull << 30;
    int Jobs = 0; // 0: the machine's hardware concurrency
    std::string ReportFile;
    bool HasReport = false;
    bool SkipNewer = false;
};

// How a batch shares its threads and memory: Files conversions run at once, each with
// JobsPerFile threads and MemoryPerFile bytes. Jobs is --jobs (0: HardwareThreads, itself 0
// when unknown, taken as 1); Files is min(FileCount, Jobs) and at least 1, JobsPerFile
// max(1, Jobs / Files), MemoryPerFile max(1, MemoryLimit / Files).
struct BatchShares
{
    unsigned Files = 1;
    int JobsPerFile = 1;
    uint64_t MemoryPerFile = 1;
};
BatchShares ShareBatch(size_t FileCount, int Jobs, unsigned HardwareThreads, uint64_t MemoryLimit);

// Loads the request's assignments and settings file into Options, as a single conversion
// does (the assignments checked first); false when one is refused (the reason went to the
// options' message callback).
bool ApplySettings(zvn2zv2_options* Options, const ConvertRequest& Request);

// Converts every ZVN file below Request.Source into Request.Destination, printing one line
// per file and a summary on Out; the exit code.
int RunBatchConvert(const ConvertRequest& Request, FILE* Out, FILE* Err);
