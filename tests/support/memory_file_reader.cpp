/*
 * Serves registered byte vectors as files through the process-wide open callback. The constructor
 * installs Open, which looks a name up and hands out a heap-allocated reader; Close and ReadAtMost
 * get back to that reader through UserData. The open callback carries no object, so Current stands
 * in for it, and readers have to be closed before the MemoryFiles goes.
 */
#include "memory_file_reader.h"

#include <cstring>
#include <stdexcept>

namespace zvntest
{

namespace
{
MemoryFiles* Current = nullptr;

struct MemoryReader
{
    zarvel::FileReader Reader; // first member: the record handed out
    const std::vector<uint8_t>* Data;
};
} // namespace

MemoryFiles::MemoryFiles() : PreviousCallback(zarvel::OpenFileReaderCallback)
{
    // Thrown before anything is replaced, so the object already installed keeps working.
    if (Current != nullptr)
    {
        throw std::logic_error("only one MemoryFiles at a time");
    }
    Current = this;
    zarvel::OpenFileReaderCallback = Open;
}

MemoryFiles::~MemoryFiles()
{
    zarvel::OpenFileReaderCallback = PreviousCallback;
    Current = nullptr;
}

void MemoryFiles::Add(const std::string& Name, std::vector<uint8_t> Data)
{
    Files[Name] = std::move(Data);
}

zarvel::FileReader* MemoryFiles::Open(const char* SourceFile, int32_t SourceLine, const char* FileName)
{
    if (FileName == nullptr)
    {
        return nullptr;
    }
    auto Found = Current->Files.find(FileName);
    if (Found == Current->Files.end())
    {
        return nullptr;
    }
    MemoryReader* Reader = new MemoryReader{};
    Reader->Reader = {SourceFile, SourceLine, Close, ReadAtMost, nullptr, nullptr, zarvel::InvalidPlatformFileHandle,
                      Reader};
    // Map elements do not move, so this pointer survives later calls of Add with other names.
    Reader->Data = &Found->second;
    zarvel::LinkFileReader(&Reader->Reader);
    ++Current->OpenReaders;
    return &Reader->Reader;
}

void MemoryFiles::Close(const char*, int32_t, zarvel::FileReader* Reader)
{
    if (Reader == nullptr)
    {
        return;
    }
    zarvel::UnlinkFileReader(Reader);
    --Current->OpenReaders;
    delete static_cast<MemoryReader*>(Reader->UserData);
}

uint32_t MemoryFiles::ReadAtMost(const char*, int32_t, zarvel::FileReader* Reader, uint32_t FilePosition,
                                 uint32_t ByteCount, void* Buffer)
{
    const std::vector<uint8_t>& Data = *static_cast<MemoryReader*>(Reader->UserData)->Data;
    ++Current->ReadCalls;
    // Reads are clipped at the end: with 10 bytes, asking for 4 at position 8 gives 2, and
    // position 10 gives 0.
    if (FilePosition >= Data.size())
    {
        return 0;
    }
    const size_t Available = Data.size() - FilePosition;
    const uint32_t Count = ByteCount < Available ? ByteCount : static_cast<uint32_t>(Available);
    if (Count != 0)
    {
        std::memcpy(Buffer, Data.data() + FilePosition, Count);
    }
    Current->BytesRead += Count;
    return Count;
}

} // namespace zvntest
