#include "rt/zarvel_file_compressor.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_zv2_format.h"

namespace zarvel
{

struct FileCompression
{
    uint32_t Type;
    FileWriter* Writer;
    uint32_t BytesCopied; // type 0
};

namespace
{

// The compressors that exist so far; the two LZ types join this with their coders.
bool IsKnownType(uint32_t Type)
{
    return Type == NoCompression;
}

void ReportUnknownType(uint32_t Type)
{
    Log(ErrorLogMessage, FileCompressionLogOrigin, "%s(%d): Unrecognized compression type %d", ZARVEL_HERE,
        static_cast<int32_t>(Type));
}

} // namespace

FileCompression* BeginFileCompression(uint32_t, uint32_t, uint32_t Type, FileWriter* Writer)
{
    if (!IsKnownType(Type))
    {
        ReportUnknownType(Type);
        return nullptr;
    }
    FileCompression* State =
        static_cast<FileCompression*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileCompression)));
    if (State != nullptr)
    {
        *State = {Type, Writer, 0};
    }
    return State;
}

bool CompressContentsOfFile(FileCompression* State, uint32_t, const char* FileName, uint32_t BufferSize, void* Buffer)
{
    if (!IsKnownType(State->Type))
    {
        ReportUnknownType(State->Type);
        return false;
    }
    uint32_t Copied = 0;
    const bool Written = CopyFileToWriter(State->Writer, FileName, BufferSize, Buffer, &Copied);
    State->BytesCopied += Copied;
    return Written;
}

bool EndFileCompression(FileCompression* State, uint32_t* CompressedSize)
{
    bool Done = true;
    if (!IsKnownType(State->Type))
    {
        ReportUnknownType(State->Type);
        Done = false;
    }
    *CompressedSize = State->BytesCopied;
    DeallocateCallback(ZARVEL_HERE, State);
    return Done;
}

} // namespace zarvel
