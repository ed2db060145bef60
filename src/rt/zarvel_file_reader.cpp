// The process-wide list of open file readers and the replaceable open callback: the same on
// every platform (the readers themselves are the platform folder's).

#include "rt/zarvel_file_reader.h"

#include <mutex>

namespace zarvel
{

namespace
{

// The sentinel's self-links are set statically, so the list is valid before its first use;
// the lock guards the list for readers opened and closed on several threads at once.
FileReader OpenReaderSentinel = {__FILE_NAME__, __LINE__, nullptr, nullptr, &OpenReaderSentinel, &OpenReaderSentinel,
                                 InvalidPlatformFileHandle, nullptr};
std::mutex OpenReaderLock;

} // namespace

OpenFileReaderFunction OpenFileReaderCallback = DefaultOpenFileReader;

FileReader& GetOpenFileReaderSentinel()
{
    return OpenReaderSentinel;
}

void LinkFileReader(FileReader* Reader)
{
    std::lock_guard<std::mutex> Lock(OpenReaderLock);
    FileReader& Sentinel = OpenReaderSentinel;
    Reader->Prev = Sentinel.Prev;
    Reader->Next = &Sentinel;
    Sentinel.Prev->Next = Reader;
    Sentinel.Prev = Reader;
}

void UnlinkFileReader(FileReader* Reader)
{
    std::lock_guard<std::mutex> Lock(OpenReaderLock);
    Reader->Prev->Next = Reader->Next;
    Reader->Next->Prev = Reader->Prev;
    Reader->Prev = nullptr;
    Reader->Next = nullptr;
}

} // namespace zarvel
