#include "rt/zarvel_file_compressor.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_zimble.h"
#include "rt/zarvel_zv2_format.h"

#include <new>

namespace zarvel
{

struct FileCompression
{
    uint32_t Type;
    FileWriter* Writer;
    uint32_t BytesCopied; // type 0
    // Types 1 and 2: the coder is kept across the contents; Encoder.Stored is the output
    // buffer. It is reserved for (ExpandedDataSize * 9 + 7) / 8 plus the headers, which holds
    // every ordinary section, and grows instead of overflowing when input that defeats the
    // models needs more.
    ZimbleEncoder Encoder;
    // The reservation is the compressor's largest buffer; it is charged to the conversion
    // the builder works for (the rare growth past it is not).
    MemoryBudget* Budget;
    uint64_t Charged;
};

namespace
{

bool IsKnownType(uint32_t Type)
{
    return Type == NoCompression || Type == Zimble0Compression || Type == Zimble1Compression;
}

void ReportUnknownType(uint32_t Type)
{
    Log(ErrorLogMessage, FileCompressionLogOrigin, "%s(%d): Unrecognized compression type %d", ZARVEL_HERE,
        static_cast<int32_t>(Type));
}

// The output buffer of the LZ types: (ExpandedDataSize * 9 + 7) / 8 bytes of code plus the
// headers and the coder's final words.
size_t OutputBoundOf(uint32_t ExpandedDataSize, uint32_t ContentsCount)
{
    return (uint64_t(ExpandedDataSize) * 9 + 7) / 8 + (uint64_t(ContentsCount) * 3 + 9) * 4;
}

// Reads exactly FileSize bytes of FileName into a fresh block with 8 zero bytes after them.
uint8_t* ReadContents(const char* FileName, uint32_t FileSize)
{
    uint8_t* Block = static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, size_t(FileSize) + 8));
    if (Block == nullptr)
    {
        return nullptr;
    }
    FillBytes(8, 0, Block + FileSize);
    FileReader* Reader = OpenFileReaderCallback(ZARVEL_HERE, FileName);
    uint32_t Read = 0;
    if (Reader != nullptr)
    {
        while (Read < FileSize)
        {
            const uint32_t Got = Reader->ReadAtMost(ZARVEL_HERE, Reader, Read, FileSize - Read, Block + Read);
            if (Got == 0)
            {
                break;
            }
            Read += Got;
        }
        Reader->CloseFileReader(ZARVEL_HERE, Reader);
    }
    if (Reader == nullptr || Read != FileSize)
    {
        DeallocateCallback(ZARVEL_HERE, Block);
        return nullptr;
    }
    return Block;
}

void FreeState(FileCompression* State)
{
    if (State->Charged != 0)
    {
        ReleaseMemory(State->Budget, State->Charged);
    }
    State->~FileCompression();
    DeallocateCallback(ZARVEL_HERE, State);
}

} // namespace

FileCompression* BeginFileCompression(uint32_t ExpandedDataSize, uint32_t ContentsCount, uint32_t Type,
                                      FileWriter* Writer)
{
    if (!IsKnownType(Type))
    {
        ReportUnknownType(Type);
        return nullptr;
    }
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(FileCompression));
    if (Memory == nullptr)
    {
        return nullptr;
    }
    FileCompression* State = new (Memory) FileCompression{Type, Writer, 0, {}, CurrentContext()->Budget, 0};
    if (Type != NoCompression)
    {
        const size_t Bound = OutputBoundOf(ExpandedDataSize, ContentsCount);
        if (!ChargeMemory(State->Budget, Bound))
        {
            ReportMemoryLimit(State->Budget, Bound, ZARVEL_HERE);
            FreeState(State);
            return nullptr;
        }
        State->Charged = Bound;
        try
        {
            BeginZimbleEncoder(State->Encoder, static_cast<ZimbleType>(Type), ContentsCount);
            State->Encoder.Stored.reserve(Bound);
        }
        catch (const std::bad_alloc&)
        {
            FreeState(State);
            return nullptr;
        }
    }
    return State;
}

bool CompressContentsOfFile(FileCompression* State, uint32_t FileSize, const char* FileName, uint32_t BufferSize,
                            void* Buffer)
{
    if (!IsKnownType(State->Type))
    {
        ReportUnknownType(State->Type);
        return false;
    }
    if (State->Type == NoCompression)
    {
        uint32_t Copied = 0;
        const bool Written = CopyFileToWriter(State->Writer, FileName, BufferSize, Buffer, &Copied);
        State->BytesCopied += Copied;
        // A read that failed part way ends the copy early, as the end of the file would: the
        // contents are whole only when every byte of them arrived.
        return Written && Copied == FileSize;
    }
    uint8_t* Contents = ReadContents(FileName, FileSize);
    if (Contents == nullptr)
    {
        return false;
    }
    bool Done;
    try
    {
        Done = ZimbleCompressContents(State->Encoder, Contents, FileSize, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        Done = false;
    }
    DeallocateCallback(ZARVEL_HERE, Contents);
    return Done;
}

bool EndFileCompression(FileCompression* State, uint32_t* CompressedSize)
{
    bool Done = true;
    *CompressedSize = 0;
    if (!IsKnownType(State->Type))
    {
        ReportUnknownType(State->Type);
        Done = false;
    }
    else if (State->Type == NoCompression)
    {
        *CompressedSize = State->BytesCopied;
    }
    else
    {
        Done = FinishZimbleEncoder(State->Encoder);
        const std::vector<uint8_t>& Stored = State->Encoder.Stored;
        if (Done)
        {
            *CompressedSize = static_cast<uint32_t>(Stored.size());
            Done = WriteBytes(State->Writer, *CompressedSize, Stored.data());
        }
    }
    FreeState(State);
    return Done;
}

} // namespace zarvel
