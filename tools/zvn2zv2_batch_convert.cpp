/*
 * Converts the ZVN files found below a folder on several threads and reports what became of each.
 * The calling thread first builds the complete list of outcomes, with destination clashes already
 * marked as failed. The workers, the calling thread among them, then draw indices from a shared
 * atomic counter, and each fills in only the outcome it drew. Printing, the count of finished
 * files and the progress bar are shared under one mutex. After the threads are joined, the
 * outcomes are totalled for the summary line, the exit code and the optional JSON report.
 */
#include "zvn2zv2_batch_convert.h"

#include "zvn2zv2_command_line.h"
#include "zvn2zv2_console.h"
#include "zvn2zv2_json_text.h"
#include "zvn2zv2_source_tree.h"
#include "zvn2zv2_tool_support.h"

#include "zvn2zv2/zvn2zv2.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

BatchShares ShareBatch(size_t FileCount, int Jobs, unsigned HardwareThreads, uint64_t MemoryLimit)
{
    // A positive Jobs wins over the hardware's count, and an unknown count of 0 is taken as 1.
    const uint64_t Threads = Jobs > 0 ? uint64_t(Jobs) : HardwareThreads > 0 ? HardwareThreads : 1;
    BatchShares Shares;
    // With 3 files and 8 threads, 3 conversions run at once with 8 / 3 = 2 threads each, and a
    // limit of 2 GiB gives each 715827882 bytes. An empty batch still gets 1, which keeps the
    // divisions below from dividing by zero.
    Shares.Files = static_cast<unsigned>(FileCount == 0 ? 1 : std::min<uint64_t>(FileCount, Threads));
    Shares.JobsPerFile = static_cast<int>(std::max<uint64_t>(1, Threads / Shares.Files));
    // A limit smaller than the number of conversions would divide to 0, so at least 1 byte is
    // kept.
    Shares.MemoryPerFile = std::max<uint64_t>(1, MemoryLimit / Shares.Files);
    return Shares;
}

bool ApplySettings(zvn2zv2_options* Options, const ConvertRequest& Request)
{
    // Stops at the first refused assignment, and the settings file is then not loaded at all.
    for (const std::string& Assignment : Request.Assignments)
    {
        if (zvn2zv2_options_set(Options, Assignment.c_str()) != ZVN2ZV2_OK)
        {
            return false;
        }
    }
    return !Request.HasSettingsFile ||
           zvn2zv2_options_load_settings(Options, Request.SettingsFile.c_str()) == ZVN2ZV2_OK;
}

namespace
{

constexpr int BarWidth = 40;

// Workers convert only files that are still Pending. A file marked Failed while the list is built
// keeps that status and is merely reported.
enum class FileStatus
{
    Pending,
    Converted,
    Warnings,
    Skipped,
    Failed,
};

// By the time the report is written no file is Pending any more, so the default stands for Failed.
const char* StatusName(FileStatus Status)
{
    switch (Status)
    {
    case FileStatus::Converted:
        return "converted";
    case FileStatus::Warnings:
        return "warnings";
    case FileStatus::Skipped:
        return "skipped";
    default:
        return "failed";
    }
}

struct FileMessage
{
    int Type = ZVN2ZV2_MESSAGE_WARNING;
    std::string Text;
};

// One source file of the batch and what became of it.
struct FileOutcome
{
    // The path below the source folder, from which the destination and its folders are derived.
    std::string Relative;
    std::string Source;
    std::string Destination;
    FileStatus Status = FileStatus::Pending;
    std::string Reason; // why it failed
    std::vector<FileMessage> Messages;
    double Seconds = 0.0;
    // Tells an unknown size from a size of 0: the report writes null for the former.
    bool HasSourceBytes = false;
    uint64_t SourceBytes = 0;
    bool HasDestinationBytes = false;
    uint64_t DestinationBytes = 0;
};

// What the workers share. Files has to be complete before the first worker starts, because they
// hold references into it and read its size without a lock.
struct Batch
{
    const ConvertRequest* Request = nullptr;
    FILE* Out = nullptr;
    FILE* Err = nullptr;
    BatchShares Shares;
    std::vector<FileOutcome> Files;
    // The next index to hand out. Being atomic, it gives each file to exactly one worker.
    std::atomic<size_t> Next = 0;
    const InterruptCatcher* Interrupt = nullptr;

    std::mutex Printing; // guards what follows and both streams
    size_t Finished = 0;
    bool ShowBar = false;
    bool BarShown = false;
};

// The messages of the file a worker converts; the message callback's user data.
struct WorkerMessages
{
    bool Verbose = false;
    // Set only while the library converts a file; messages at other times, such as those about
    // refused settings, go to Unattached.
    std::vector<FileMessage>* Into = nullptr;
    std::vector<FileMessage> Unattached; // messages while no file is being converted
};

// Keeps warnings and anything of a higher type and drops the rest. Unless Verbose is set, the text
// is stored without its source location.
void CollectMessage(void* User, int Type, const char* Text)
{
    WorkerMessages& Messages = *static_cast<WorkerMessages*>(User);
    if (Type < ZVN2ZV2_MESSAGE_WARNING)
    {
        return;
    }
    std::vector<FileMessage>& Into = Messages.Into != nullptr ? *Messages.Into : Messages.Unattached;
    Into.push_back({Type, Messages.Verbose ? std::string(Text) : WithoutSourceLocation(Text)});
}

// Returns 0 once an interrupt was seen and 1 otherwise. This is how Ctrl-C reaches a conversion
// that is already running; files not yet started are stopped by the check in ConvertFile.
int KeepGoing(void* User, const char*, double)
{
    const Batch& Shared = *static_cast<const Batch*>(User);
    return Shared.Interrupt != nullptr && Shared.Interrupt->Interrupted() ? 0 : 1;
}

// Errors are collected in the same list, so its size would not do as the count.
size_t WarningCount(const FileOutcome& File)
{
    size_t Count = 0;
    for (const FileMessage& Message : File.Messages)
    {
        Count += Message.Type == ZVN2ZV2_MESSAGE_WARNING ? 1 : 0;
    }
    return Count;
}

// Blanks the bar with spaces, 32 columns more than its width to cover the brackets and the counts,
// and returns to the start of the line. Callers hold Printing, or run when no worker is left.
void ClearBar(Batch& Shared)
{
    if (Shared.BarShown)
    {
        std::fprintf(Shared.Err, "\r%*s\r", BarWidth + 32, "");
        Shared.BarShown = false;
    }
}

// The caller holds Printing. With 3 of 8 files finished, Filled is 3 * 40 / 8 = 15, so 15 marks
// are cut from the string by the precision and 25 spaces follow. The string has to hold at least
// BarWidth marks, or a full bar comes out short.
void DrawBar(Batch& Shared)
{
    const size_t Total = Shared.Files.size();
    const int Filled = Total == 0 ? BarWidth : static_cast<int>(Shared.Finished * BarWidth / Total);
    std::fprintf(Shared.Err, "\r[%.*s%*s] %zu/%zu files", Filled, "########################################",
                 BarWidth - Filled, "", Shared.Finished, Total);
    std::fflush(Shared.Err);
    Shared.BarShown = true;
}

// The file's line on Out, then the bar again.
void Finish(Batch& Shared, const FileOutcome& File)
{
    // Held to the end, so that a file's line, the count and the bar of one worker never mix with
    // those of another.
    const std::lock_guard<std::mutex> Lock(Shared.Printing);
    ClearBar(Shared);
    switch (File.Status)
    {
    case FileStatus::Converted:
        std::fprintf(Shared.Out, "%s: converted to %s\n", File.Source.c_str(), File.Destination.c_str());
        break;
    case FileStatus::Warnings:
    {
        const size_t Count = WarningCount(File);
        std::string First;
        for (const FileMessage& Message : File.Messages)
        {
            if (Message.Type == ZVN2ZV2_MESSAGE_WARNING)
            {
                First = Message.Text;
                break;
            }
        }
        std::fprintf(Shared.Out, "%s: converted to %s with %zu warning%s, the first: %s\n", File.Source.c_str(),
                     File.Destination.c_str(), Count, Count == 1 ? "" : "s", First.c_str());
        break;
    }
    case FileStatus::Skipped:
        std::fprintf(Shared.Out, "%s: skipped: %s is newer\n", File.Source.c_str(), File.Destination.c_str());
        break;
    default:
        std::fprintf(Shared.Out, "%s: failed: %s\n", File.Source.c_str(), File.Reason.c_str());
        break;
    }
    // Out is flushed before the bar is drawn on Err, so the two appear in this order when both go
    // to one terminal.
    std::fflush(Shared.Out);
    ++Shared.Finished;
    if (Shared.ShowBar)
    {
        DrawBar(Shared);
    }
}

bool FileBytes(const std::string& Path, uint64_t* Bytes)
{
    std::error_code Error;
    const uintmax_t Size = fs::file_size(Path, Error);
    *Bytes = Error ? 0 : uint64_t(Size);
    return !Error;
}

// True when Destination exists and was modified after Source.
bool DestinationIsNewer(const std::string& Source, const std::string& Destination)
{
    std::error_code Error;
    // A missing destination ends here as an error and counts as not newer, so the file is
    // converted. Equal times give false below and lead to a conversion as well.
    const fs::file_time_type Made = fs::last_write_time(Destination, Error);
    if (Error)
    {
        return false;
    }
    const fs::file_time_type Changed = fs::last_write_time(Source, Error);
    return !Error && Made > Changed;
}

// Why a conversion failed: the library's last error, without the source's name that begins
// it (the file's line names the source already).
std::string FailureReason(int Result, const FileOutcome& File, const BatchShares& Shares)
{
    // These results get a fixed text that names the option involved, whatever messages were
    // collected.
    switch (Result)
    {
    case ZVN2ZV2_ERROR_MEMORY_LIMIT:
        return "the conversion needs more memory than its share of the limit, " + std::to_string(Shares.MemoryPerFile) +
               (Shares.MemoryPerFile == 1 ? " byte" : " bytes") + " (--memory-limit)";
    case ZVN2ZV2_ERROR_DAMAGED:
        return "the file is damaged (--strict)";
    case ZVN2ZV2_ERROR_CANCELLED:
        return "cancelled";
    default:
        break;
    }
    // Searched from the end, so the latest error is the one reported.
    for (auto Message = File.Messages.rbegin(); Message != File.Messages.rend(); ++Message)
    {
        if (Message->Type == ZVN2ZV2_MESSAGE_ERROR)
        {
            // For the source a/b.zvn, "a/b.zvn: bad header" becomes "bad header". A text that
            // begins otherwise is kept whole.
            const std::string Named = File.Source + ": ";
            return Message->Text.rfind(Named, 0) == 0 ? Message->Text.substr(Named.size()) : Message->Text;
        }
    }
    // Without any error message, the name of the result code has to serve as the reason.
    return zvn2zv2_result_name(Result);
}

// Fills in File without a lock, because only the worker that drew its index touches it. Each way
// out leaves a status other than Pending.
void ConvertFile(Batch& Shared, zvn2zv2_options* Options, WorkerMessages& Messages, FileOutcome& File)
{
    // Taken before anything can end the work on this file, so skipped and failed files report
    // their size too.
    File.HasSourceBytes = FileBytes(File.Source, &File.SourceBytes);
    if (Shared.Request->SkipNewer && DestinationIsNewer(File.Source, File.Destination))
    {
        File.Status = FileStatus::Skipped;
        File.HasDestinationBytes = FileBytes(File.Destination, &File.DestinationBytes);
        return;
    }
    // After an interrupt the workers still draw the remaining files, but each fails here at once.
    // That empties the list quickly and still gives every file its line. The check for a newer
    // destination comes first, so such files count as skipped even then.
    if (Shared.Interrupt->Interrupted())
    {
        File.Status = FileStatus::Failed;
        File.Reason = "cancelled";
        return;
    }
    std::string Error;
    if (!MakeDestinationFolders(Shared.Request->Destination, File.Relative, &Error))
    {
        File.Status = FileStatus::Failed;
        File.Reason = Error;
        return;
    }
    // Attached only for the duration of the call, since the next file has a list of its own.
    Messages.Into = &File.Messages;
    // The steady clock is not moved by changes to the system time, so the duration cannot come out
    // negative.
    const auto Start = std::chrono::steady_clock::now();
    const int Result = zvn2zv2_convert(File.Source.c_str(), File.Destination.c_str(), Options);
    File.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Messages.Into = nullptr;
    if (Result != ZVN2ZV2_OK)
    {
        File.Status = FileStatus::Failed;
        File.Reason = FailureReason(Result, File, Shared.Shares);
        return;
    }
    // Only warnings decide between the two, even if other messages were collected.
    File.Status = WarningCount(File) != 0 ? FileStatus::Warnings : FileStatus::Converted;
    File.HasDestinationBytes = FileBytes(File.Destination, &File.DestinationBytes);
}

// Lets unique_ptr release the options through the library instead of with delete.
struct OptionsDeleter
{
    void operator()(zvn2zv2_options* Options) const { zvn2zv2_options_free(Options); }
};

// Takes the next file until none is left, each converted with this worker's own options (so
// each conversion's messages reach only its own file).
void RunWorker(Batch& Shared)
{
    WorkerMessages Messages;
    Messages.Verbose = Shared.Request->Verbose;
    const std::unique_ptr<zvn2zv2_options, OptionsDeleter> Options(zvn2zv2_options_new());
    // When not empty, this worker cannot convert. It still draws files and fails each with this
    // reason, so none is left without an outcome.
    std::string Unusable;
    if (Options == nullptr)
    {
        Unusable = "out of memory";
    }
    else
    {
        zvn2zv2_options_on_message(Options.get(), CollectMessage, &Messages);
        // The settings were checked before the batch began; they fail here only when the
        // settings file changed since.
        if (!ApplySettings(Options.get(), *Shared.Request))
        {
            Unusable = Messages.Unattached.empty() ? "the settings cannot be loaded" : Messages.Unattached.back().Text;
        }
        zvn2zv2_options_set_memory_limit(Options.get(), Shared.Shares.MemoryPerFile);
        zvn2zv2_options_set_strict(Options.get(), Shared.Request->Strict ? 1 : 0);
        zvn2zv2_options_set_jobs(Options.get(), Shared.Shares.JobsPerFile);
        zvn2zv2_options_on_progress(Options.get(), KeepGoing, &Shared);
    }
    // The counter is raised as it is read. With 3 files and 2 workers, the indices 0, 1 and 2 go
    // out once each, and the workers stop on 3 and 4.
    for (size_t Index = Shared.Next++; Index < Shared.Files.size(); Index = Shared.Next++)
    {
        FileOutcome& File = Shared.Files[Index];
        if (File.Status == FileStatus::Pending)
        {
            if (Unusable.empty())
            {
                ConvertFile(Shared, Options.get(), Messages, File);
            }
            else
            {
                File.Status = FileStatus::Failed;
                File.Reason = Unusable;
            }
        }
        // Files that failed before the workers started pass through here as well, to get their
        // line and be counted in the bar.
        Finish(Shared, File);
    }
}

std::string JsonNumber(bool Has, uint64_t Value)
{
    return Has ? std::to_string(Value) : "null";
}

// CollectMessage lets nothing below a warning through, so what is not an error is shown as a
// warning.
const char* MessageTypeName(int Type)
{
    return Type == ZVN2ZV2_MESSAGE_ERROR ? "error" : "warning";
}

struct Counts
{
    size_t Converted = 0;
    size_t Warnings = 0;
    size_t Skipped = 0;
    size_t Failed = 0;
};

// A file with warnings counts under Converted too. Two clean files and one with warnings give
// Converted 3 and Warnings 1, so Converted, Skipped and Failed together make the total.
Counts CountOutcomes(const std::vector<FileOutcome>& Files)
{
    Counts Totals;
    for (const FileOutcome& File : Files)
    {
        Totals.Converted += File.Status == FileStatus::Converted || File.Status == FileStatus::Warnings ? 1 : 0;
        Totals.Warnings += File.Status == FileStatus::Warnings ? 1 : 0;
        Totals.Skipped += File.Status == FileStatus::Skipped ? 1 : 0;
        Totals.Failed += File.Status == FileStatus::Failed ? 1 : 0;
    }
    return Totals;
}

// Builds the JSON by hand. Paths, reasons and messages go through JsonString, which any new free
// text has to do as well; the status and type names are fixed words and are inserted as they are.
std::string ReportText(const ConvertRequest& Request, const std::vector<FileOutcome>& Files,
                       const std::vector<UnreadableFolder>& Unreadable, const Counts& Totals)
{
    std::string Text = "{\n  \"source\": " + JsonString(Request.Source) +
                       ",\n  \"destination\": " + JsonString(Request.Destination) + ",\n  \"files\": [";
    for (size_t Index = 0; Index < Files.size(); ++Index)
    {
        const FileOutcome& File = Files[Index];
        char Seconds[32];
        std::snprintf(Seconds, sizeof(Seconds), "%.3f", File.Seconds);
        // The separator goes before each entry, so no comma follows the last one.
        Text += Index == 0 ? "\n" : ",\n";
        Text += "    {\"source\": " + JsonString(File.Source) + ", \"destination\": " + JsonString(File.Destination) +
                ", \"status\": \"" + StatusName(File.Status) + "\", \"reason\": " +
                (File.Status == FileStatus::Failed ? JsonString(File.Reason) : std::string("null")) +
                ", \"messages\": [";
        for (size_t Message = 0; Message < File.Messages.size(); ++Message)
        {
            Text += std::string(Message == 0 ? "" : ", ") + "{\"type\": \"" + MessageTypeName(File.Messages[Message].Type) +
                    "\", \"text\": " + JsonString(File.Messages[Message].Text) + "}";
        }
        Text += std::string("], \"seconds\": ") + Seconds +
                ", \"source_bytes\": " + JsonNumber(File.HasSourceBytes, File.SourceBytes) +
                ", \"destination_bytes\": " + JsonNumber(File.HasDestinationBytes, File.DestinationBytes) + "}";
    }
    // An empty list is closed on the same line, as "[]".
    Text += Files.empty() ? "],\n  \"unreadable_folders\": [" : "\n  ],\n  \"unreadable_folders\": [";
    for (size_t Index = 0; Index < Unreadable.size(); ++Index)
    {
        Text += std::string(Index == 0 ? "\n" : ",\n") + "    {\"folder\": " + JsonString(Unreadable[Index].Path) +
                ", \"reason\": " + JsonString(Unreadable[Index].Reason) + "}";
    }
    Text += Unreadable.empty() ? "]" : "\n  ]";
    Text += ",\n  \"summary\": {\"files\": " + std::to_string(Files.size()) +
            ", \"converted\": " + std::to_string(Totals.Converted) +
            ", \"warnings\": " + std::to_string(Totals.Warnings) + ", \"skipped\": " + std::to_string(Totals.Skipped) +
            ", \"failed\": " + std::to_string(Totals.Failed) + "}\n}\n";
    return Text;
}

// Replaces an existing report. The binary mode keeps the line ends as they were built.
bool WriteReport(const std::string& Path, const std::string& Text, std::string* Error)
{
    FILE* File = std::fopen(Path.c_str(), "wb");
    if (File == nullptr)
    {
        *Error = std::strerror(errno);
        return false;
    }
    const bool Written = std::fwrite(Text.data(), 1, Text.size(), File) == Text.size();
    // Saved because fclose may change errno.
    const int WriteError = errno;
    // fclose comes first in the condition, so the file is closed after a failed write too. Its own
    // result matters because buffered text may reach the disk only now.
    if (std::fclose(File) != 0 || !Written)
    {
        *Error = std::strerror(Written ? errno : WriteError);
        return false;
    }
    return true;
}

// Makes DestinationRoot (and its parents) when it is missing; false with a reason when it is
// not a folder afterwards.
bool PrepareDestinationRoot(const std::string& Path, std::string* Error)
{
    std::error_code Failure;
    // Folders are created only when the path is known to be missing; an error of the query itself
    // is reported below.
    if (!fs::exists(Path, Failure) && !Failure)
    {
        fs::create_directories(Path, Failure);
    }
    if (Failure)
    {
        *Error = Failure.message();
        return false;
    }
    if (!fs::is_directory(Path, Failure))
    {
        *Error = "not a folder";
        return false;
    }
    return true;
}

} // namespace

// Failures of single files or folders do not stop the batch, but they do turn the exit code into a
// failure. Only a destination that cannot be prepared ends it early, before any search and without
// a report.
int RunBatchConvert(const ConvertRequest& Request, FILE* Out, FILE* Err)
{
    std::string Error;
    if (!PrepareDestinationRoot(Request.Destination, &Error))
    {
        std::fprintf(Err, "zvn2zv2: convert: %s: %s; nothing was converted\n", Request.Destination.c_str(),
                     Error.c_str());
        return ExitFailure;
    }
    const SourceTree Tree = FindZVNFiles(Request.Source);
    for (const UnreadableFolder& Folder : Tree.Unreadable)
    {
        std::fprintf(Err, "zvn2zv2: convert: %s: cannot read the folder: %s\n", Folder.Path.c_str(),
                     Folder.Reason.c_str());
    }

    Batch Shared;
    Shared.Request = &Request;
    Shared.Out = Out;
    Shared.Err = Err;
    Shared.Shares = ShareBatch(Tree.Files.size(), Request.Jobs, std::thread::hardware_concurrency(), Request.MemoryLimit);
    // The bar is redrawn with carriage returns, which would only clutter a file or a pipe.
    Shared.ShowBar = StreamIsTerminal(Err);
    // Two sources whose names differ only in the extension's case share a destination: the
    // first in order is converted, the others fail rather than overwrite it.
    std::map<std::string, std::string> Claimed;
    // Each source gets an outcome here, convertible or not, so that the printed lines, the totals
    // and the report cover the same files.
    for (const std::string& Relative : Tree.Files)
    {
        FileOutcome File;
        File.Relative = Relative;
        File.Source = JoinPath(Request.Source, Relative);
        if (!DestinationFor(Request.Destination, Relative, &File.Destination))
        {
            File.Status = FileStatus::Failed;
            File.Reason = "not a path below the source folder";
        }
        else if (const auto [At, New] = Claimed.emplace(File.Destination, File.Source); !New)
        {
            File.Status = FileStatus::Failed;
            File.Reason = "its destination " + File.Destination + " is that of " + At->second + " too";
        }
        Shared.Files.push_back(std::move(File));
    }

    {
        // Lives in this block only, so the previous Ctrl-C handling returns as soon as the workers
        // are done. It has to outlive them, as they ask it through Shared.Interrupt.
        const InterruptCatcher Interrupt;
        Shared.Interrupt = &Interrupt;
        std::vector<std::thread> Workers;
        try
        {
            // Starts at 1 because the calling thread is a worker too: a share of 3 files starts 2
            // threads.
            for (unsigned Worker = 1; Worker < Shared.Shares.Files; ++Worker)
            {
                Workers.emplace_back(RunWorker, std::ref(Shared));
            }
        }
        catch (const std::system_error&)
        {
            // Fewer threads than asked: the ones that started and this one share the files.
        }
        RunWorker(Shared);
        // The outcomes may be read without a lock only after these joins.
        for (std::thread& Worker : Workers)
        {
            Worker.join();
        }
        Shared.Interrupt = nullptr;
    }
    ClearBar(Shared);

    const Counts Totals = CountOutcomes(Shared.Files);
    const size_t Total = Shared.Files.size();
    std::fprintf(Out, "%zu file%s: %zu converted (%zu with warnings), %zu skipped, %zu failed\n", Total,
                 Total == 1 ? "" : "s", Totals.Converted, Totals.Warnings, Totals.Skipped, Totals.Failed);
    std::fflush(Out);
    // A folder that could not be read counts as a failure even when every file found was
    // converted.
    int Code = Totals.Failed != 0 || !Tree.Unreadable.empty() ? ExitFailure : ExitSuccess;
    // Written after failures and interrupts too. If the report cannot be written, an otherwise
    // successful batch fails.
    if (Request.HasReport &&
        !WriteReport(Request.ReportFile, ReportText(Request, Shared.Files, Tree.Unreadable, Totals), &Error))
    {
        std::fprintf(Err, "zvn2zv2: convert: %s: cannot write the report: %s\n", Request.ReportFile.c_str(),
                     Error.c_str());
        Code = ExitFailure;
    }
    return Code;
}
