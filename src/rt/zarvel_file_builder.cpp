#include "rt/zarvel_file_builder.h"

#include "rt/zarvel_context.h"
#include "rt/zarvel_file_compressor.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_stack_allocator.h"
#include "rt/zarvel_string.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace zarvel
{

namespace
{

constexpr uint32_t StreamCount = 3;
constexpr uint32_t TransferBufferSize = 64 * 1024;
constexpr uint32_t RecordsPerBlock = 256;
// Most threads that compress one file's sections at once, whatever the jobs ask for: a file
// has few sections, and each thread holds a whole section in memory.
constexpr uint32_t MaximumCompressionThreads = 64;

// The random part of a temporary name: 8 bytes from the random source, as 16 lowercase hex
// digits in the order drawn.
constexpr uint32_t RandomPartBytes = 8;
// Names tried for one file before giving up: with 64 random bits a taken name means that
// someone put a file there on purpose, so a few fresh draws end it.
constexpr uint32_t NameAttempts = 16;
// SectionState::CreatedFiles: bit k for the ".utf" file of stream k, this one for the ".ctf".
constexpr uint8_t CompressedFileCreated = 1u << StreamCount;

struct RandomPart
{
    char Text[2 * RandomPartBytes + 1];
};

struct PointerFixupRecord
{
    BuilderReference From;
    BuilderReference To;
    PointerFixupRecord* Next;
};

struct MarshallingRecord
{
    uint32_t Count;
    BuilderReference Type;
    BuilderReference Object;
    MarshallingRecord* Next;
};

struct SectionState
{
    ZV2SectionHeader Header;
    uint32_t StreamSize[StreamCount];
    FileWriter* StreamFile[StreamCount];
    PointerFixupRecord* FirstPointerFixup;
    PointerFixupRecord* LastPointerFixup;
    MarshallingRecord* FirstMarshalling;
    MarshallingRecord* LastMarshalling;
    // The random part of the ".ctf" name: the builder's, unless that name was taken when
    // the file was made and a fresh one was drawn.
    RandomPart CompressedPart;
    // Which of the section's temporary names this builder created: only those are deleted,
    // never a file someone else put under one of them.
    uint8_t CreatedFiles;
};

} // namespace

struct FileBuilder
{
    int32_t SectionCount;
    SectionState* Sections;
    uint32_t TypeTag;
    uint32_t ExtraTags[4];
    char TemporaryDirectory[BuilderNameLength];
    char NamePrefix[BuilderNameLength]; // the given base name and the process id
    char BaseName[BuilderNameLength];   // NamePrefix, '_', the random part
    BuilderReference RootObject;
    BuilderReference RootType;
    uint32_t Jobs; // threads that compress the sections at once; 0: one per processor
    bool Ok;
    StackAllocator PointerFixups;
    StackAllocator Marshallings;
};

namespace
{

// Draws a random part; false (logged) when the source had none.
bool DrawRandomPart(RandomPart* Part)
{
    uint8_t Bytes[RandomPartBytes];
    if (!GetRandomBytes(Bytes, sizeof(Bytes)))
    {
        Log(ErrorLogMessage, FileBuilderLogOrigin, "%s(%d): No random bytes for a temporary file name", ZARVEL_HERE);
        return false;
    }
    static const char Hex[] = "0123456789abcdef";
    for (uint32_t Index = 0; Index < RandomPartBytes; ++Index)
    {
        Part->Text[2 * Index] = Hex[Bytes[Index] >> 4];
        Part->Text[2 * Index + 1] = Hex[Bytes[Index] & 15];
    }
    Part->Text[2 * RandomPartBytes] = 0;
    return true;
}

void FormatBaseName(const FileBuilder* Builder, const RandomPart& Part, char* Name)
{
    FormatText(BuilderNameLength, Name, "%s_%s", Builder->NamePrefix, Part.Text);
}

void ReportNoUnusedName(const char* Kind, const char* Where)
{
    Log(ErrorLogMessage, FileBuilderLogOrigin, "%s(%d): Every %s file name tried in %s was taken", ZARVEL_HERE, Kind,
        Where);
}

void StreamFileName(const FileBuilder* Builder, int32_t Section, uint32_t Stream, char* Name)
{
    FormatText(BuilderNameLength, Name, "%s/%s_%d_%d.utf", Builder->TemporaryDirectory, Builder->BaseName, Section,
               static_cast<int32_t>(Stream));
}

void CompressedFileName(const FileBuilder* Builder, int32_t Section, char* Name)
{
    char Base[BuilderNameLength];
    FormatBaseName(Builder, Builder->Sections[Section].CompressedPart, Base);
    FormatText(BuilderNameLength, Name, "%s/%s_%d.ctf", Builder->TemporaryDirectory, Base, Section);
}

void CloseStreamFiles(FileBuilder* Builder)
{
    for (int32_t Section = 0; Section < Builder->SectionCount; ++Section)
    {
        for (FileWriter*& Stream : Builder->Sections[Section].StreamFile)
        {
            CloseFileWriter(Stream);
            Stream = nullptr;
        }
    }
}

// Deletes every temporary file the builder created (and only those).
void DeleteTemporaryFiles(FileBuilder* Builder)
{
    char Name[BuilderNameLength];
    for (int32_t Section = 0; Section < Builder->SectionCount; ++Section)
    {
        uint8_t& Created = Builder->Sections[Section].CreatedFiles;
        if ((Created & CompressedFileCreated) != 0)
        {
            CompressedFileName(Builder, Section, Name);
            DeleteFileByName(Name);
        }
        for (uint32_t Stream = 0; Stream < StreamCount; ++Stream)
        {
            if ((Created & (1u << Stream)) != 0)
            {
                StreamFileName(Builder, Section, Stream, Name);
                DeleteFileByName(Name);
            }
        }
        Created = 0;
    }
}

// Draws a base name and creates every spool file under it. A name already taken (by
// anything: a file, a link) drops the whole attempt, its own files deleted, and a new base
// name is drawn, so that all spool files share one base name. False (reported) on
// any other failure or when every attempt met a taken name; the caller destroys the builder.
bool CreateStreamFiles(FileBuilder* Builder)
{
    char Name[BuilderNameLength];
    for (uint32_t Attempt = 0; Attempt < NameAttempts; ++Attempt)
    {
        RandomPart Part;
        if (!DrawRandomPart(&Part))
        {
            return false;
        }
        FormatBaseName(Builder, Part, Builder->BaseName);
        bool Taken = false;
        for (int32_t Index = 0; Index < Builder->SectionCount && !Taken; ++Index)
        {
            SectionState& Section = Builder->Sections[Index];
            Section.CompressedPart = Part;
            for (uint32_t Stream = 0; Stream < StreamCount && !Taken; ++Stream)
            {
                StreamFileName(Builder, Index, Stream, Name);
                Section.StreamFile[Stream] = CreatePrivateFile(Name, &Taken);
                if (Section.StreamFile[Stream] == nullptr && !Taken)
                {
                    return false;
                }
                if (!Taken)
                {
                    Section.CreatedFiles |= uint8_t(1u << Stream);
                }
            }
        }
        if (!Taken)
        {
            return true;
        }
        CloseStreamFiles(Builder);
        DeleteTemporaryFiles(Builder);
    }
    ReportNoUnusedName("spool", Builder->TemporaryDirectory);
    return false;
}

// Creates section Index's ".ctf" file. It is made only at the end, so something may have
// taken its name since the spool files were made (their names are visible in the
// directory): then the section's ".ctf" name gets a random part of its own.
FileWriter* CreateCompressedFile(FileBuilder* Builder, int32_t Index)
{
    char Name[BuilderNameLength];
    SectionState& Section = Builder->Sections[Index];
    for (uint32_t Attempt = 0; Attempt < NameAttempts; ++Attempt)
    {
        CompressedFileName(Builder, Index, Name);
        bool Taken = false;
        FileWriter* Compressed = CreatePrivateFile(Name, &Taken);
        if (Compressed != nullptr)
        {
            Section.CreatedFiles |= CompressedFileCreated;
            return Compressed;
        }
        if (!Taken || !DrawRandomPart(&Section.CompressedPart))
        {
            return nullptr;
        }
    }
    ReportNoUnusedName("compressed section", Builder->TemporaryDirectory);
    return nullptr;
}

void DestroyBuilder(FileBuilder* Builder)
{
    CloseStreamFiles(Builder);
    DeleteTemporaryFiles(Builder);
    FreeStack(Builder->PointerFixups);
    FreeStack(Builder->Marshallings);
    DeallocateCallback(ZARVEL_HERE, Builder);
}

bool SectionExists(const FileBuilder* Builder, uint32_t Section)
{
    return Section < uint32_t(Builder->SectionCount);
}

void ReportOutOfRange(const char* What, uint32_t Section, int32_t Count)
{
    Log(ErrorLogMessage, FileBuilderLogOrigin, "%s(%d): %s %d is out of range [0, %d)", ZARVEL_HERE, What,
        static_cast<int32_t>(Section), Count);
}

FileReference Resolve(const FileBuilder* Builder, BuilderReference Reference)
{
    const SectionState& Section = Builder->Sections[Reference.SectionIndex];
    uint32_t Offset = Reference.Offset;
    for (uint32_t Stream = 0; Stream < Reference.Stream && Stream < StreamCount; ++Stream)
    {
        Offset += Section.StreamSize[Stream];
    }
    return {Reference.SectionIndex, Offset};
}

bool WriteZeros(FileWriter* Writer, uint32_t Count)
{
    static const uint8_t Zeros[4] = {0, 0, 0, 0};
    bool Written = true;
    while (Count > 4 && Written)
    {
        Written = WriteBytes(Writer, 4, Zeros);
        Count -= 4;
    }
    while (Count > 0 && Written)
    {
        Written = WriteBytes(Writer, 1, Zeros);
        --Count;
    }
    return Written;
}

// Compresses non-empty section Index into its ".ctf" file and sets its DataSize. It reads the
// builder's names and changes nothing but that section's state, so different sections may be
// compressed on different threads at once. Buffer: a transfer buffer of its caller's own.
bool CompressSection(FileBuilder* Builder, int32_t Index, void* Buffer)
{
    char Name[BuilderNameLength];
    SectionState& Section = Builder->Sections[Index];
    FileWriter* Compressed = CreateCompressedFile(Builder, Index);
    if (Compressed == nullptr)
    {
        return false;
    }
    FileCompression* Compression =
        BeginFileCompression(Section.Header.ExpandedDataSize, StreamCount, Section.Header.Compression, Compressed);
    bool Done = Compression != nullptr;
    for (uint32_t Stream = 0; Stream < StreamCount && Done; ++Stream)
    {
        StreamFileName(Builder, Index, Stream, Name);
        Done = CompressContentsOfFile(Compression, Section.StreamSize[Stream], Name, TransferBufferSize, Buffer);
    }
    if (Compression != nullptr)
    {
        uint32_t Stored = 0;
        Done = EndFileCompression(Compression, &Stored) && Done;
        Section.Header.DataSize = Stored;
    }
    CloseFileWriter(Compressed);
    return Done;
}

// The sections left to compress, shared by the threads that compress them. Each thread takes
// the next section off the list and holds only that one in memory, so no more sections are
// in memory at once than there are threads. After a failure no thread begins another.
struct SectionQueue
{
    FileBuilder* Builder;
    ConversionContext* Context; // the conversion the builder works for, bound by every thread
    const int32_t* Order;       // the non-empty sections, the largest first
    int32_t Count;
    uint8_t* Buffers;           // one transfer buffer per thread, TransferBufferSize bytes each
    std::atomic<int32_t> Next{0};
    std::atomic<uint32_t> NextBuffer{0};
    std::atomic<bool> Failed{false};
    std::mutex FaultLock;
    std::exception_ptr Fault; // the first exception a thread met, rethrown on the caller's
};

void CompressQueuedSections(SectionQueue& Queue, void* Buffer) noexcept
{
    try
    {
        while (!Queue.Failed.load(std::memory_order_relaxed))
        {
            const int32_t At = Queue.Next.fetch_add(1, std::memory_order_relaxed);
            if (At >= Queue.Count)
            {
                return;
            }
            if (!CompressSection(Queue.Builder, Queue.Order[At], Buffer))
            {
                Queue.Failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    catch (...)
    {
        Queue.Failed.store(true, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> Lock(Queue.FaultLock);
        if (!Queue.Fault)
        {
            Queue.Fault = std::current_exception();
        }
    }
}

// A worker thread: it works for the builder's conversion, so what it allocates is charged to
// that conversion's budget and what it logs reaches that conversion's callback.
void CompressionWorker(void* Argument)
{
    SectionQueue& Queue = *static_cast<SectionQueue*>(Argument);
    const ContextScope Scope(Queue.Context);
    const uint32_t Slot = Queue.NextBuffer.fetch_add(1, std::memory_order_relaxed);
    CompressQueuedSections(Queue, Queue.Buffers + size_t(Slot) * TransferBufferSize);
}

// The threads that compress the builder's sections: what its jobs ask for, no more than
// there are sections to compress (nor than MaximumCompressionThreads), at least one.
uint32_t CompressionThreadsFor(const FileBuilder* Builder)
{
    uint32_t Sections = 0;
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        Sections += Builder->Sections[Index].Header.ExpandedDataSize != 0 ? 1 : 0;
    }
    uint32_t Threads = ResolveJobs(Builder->Jobs);
    Threads = Threads < Sections ? Threads : Sections;
    Threads = Threads < MaximumCompressionThreads ? Threads : MaximumCompressionThreads;
    return Threads > 0 ? Threads : 1;
}

// Compresses the non-empty sections on Threads threads at once (the caller's among them),
// the largest first, so that the longest section does not start last. Every section's stream
// is independent of the others, so the stored blocks are those a single thread makes.
// Buffers: Threads transfer buffers; the caller's thread uses the first.
bool CompressSectionsConcurrently(FileBuilder* Builder, uint32_t Threads, uint8_t* Buffers)
{
    const uint32_t Workers = Threads - 1;
    // The worker threads' records, then the order of the sections, in one block.
    const size_t ThreadBytes = size_t(Workers) * sizeof(PlatformThread);
    constexpr uint32_t WorkAlignment =
        alignof(PlatformThread) > DefaultAlignment ? uint32_t(alignof(PlatformThread)) : DefaultAlignment;
    void* Work = AllocateCallback(ZARVEL_HERE, WorkAlignment,
                                  uint32_t(ThreadBytes + size_t(Builder->SectionCount) * sizeof(int32_t)));
    if (Work == nullptr)
    {
        return false;
    }
    PlatformThread* Started = static_cast<PlatformThread*>(Work);
    int32_t* Order = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(Work) + ThreadBytes);
    int32_t Count = 0;
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        const uint32_t Size = Builder->Sections[Index].Header.ExpandedDataSize;
        if (Size == 0)
        {
            continue;
        }
        // Insertion by size, larger first, equal sizes in index order: a handful of sections.
        int32_t At = Count++;
        while (At > 0 && Builder->Sections[Order[At - 1]].Header.ExpandedDataSize < Size)
        {
            Order[At] = Order[At - 1];
            --At;
        }
        Order[At] = Index;
    }

    SectionQueue Queue;
    Queue.Builder = Builder;
    Queue.Context = CurrentContext();
    Queue.Order = Order;
    Queue.Count = Count;
    Queue.Buffers = Buffers;
    Queue.NextBuffer.store(1, std::memory_order_relaxed); // the first is the caller's
    uint32_t Running = 0;
    while (Running < Workers && StartPlatformThread(&Started[Running], CompressionWorker, &Queue))
    {
        ++Running; // a thread the platform refuses is done without: the others take its share
    }
    CompressQueuedSections(Queue, Buffers);
    for (uint32_t Index = 0; Index < Running; ++Index)
    {
        JoinPlatformThread(&Started[Index]);
    }
    DeallocateCallback(ZARVEL_HERE, Work);
    if (Queue.Fault)
    {
        std::rethrow_exception(Queue.Fault);
    }
    return !Queue.Failed.load(std::memory_order_relaxed);
}

// Compresses every non-empty section into its ".ctf" file; DataSize is its stored size. One
// thread compresses them in index order and stops at the first failure; more share them.
bool CompressSections(FileBuilder* Builder, uint32_t Threads, uint8_t* Buffers)
{
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        Builder->Sections[Index].Header.DataSize = 0;
    }
    if (Threads > 1)
    {
        return CompressSectionsConcurrently(Builder, Threads, Buffers);
    }
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        if (Builder->Sections[Index].Header.ExpandedDataSize != 0 && !CompressSection(Builder, Index, Buffers))
        {
            return false;
        }
    }
    return true;
}

bool WriteFixupsAndData(FileBuilder* Builder, FileWriter* Writer, void* Buffer)
{
    char Name[BuilderNameLength];
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        const SectionState& Section = Builder->Sections[Index];
        for (const PointerFixupRecord* Fixup = Section.FirstPointerFixup; Fixup != nullptr; Fixup = Fixup->Next)
        {
            uint8_t Bytes[ZV2PointerFixupSize];
            EncodePointerFixup({Resolve(Builder, Fixup->From).Offset, Resolve(Builder, Fixup->To)}, Bytes);
            if (!WriteBytes(Writer, sizeof(Bytes), Bytes))
            {
                return false;
            }
        }
        for (const MarshallingRecord* Fixup = Section.FirstMarshalling; Fixup != nullptr; Fixup = Fixup->Next)
        {
            uint8_t Bytes[ZV2MarshallingFixupSize];
            EncodeMarshallingFixup({Fixup->Count, Resolve(Builder, Fixup->Object).Offset, Resolve(Builder, Fixup->Type)},
                                   Bytes);
            if (!WriteBytes(Writer, sizeof(Bytes), Bytes))
            {
                return false;
            }
        }
        if (Section.Header.DataSize != 0)
        {
            CompressedFileName(Builder, Index, Name);
            uint32_t Copied = 0;
            if (!CopyFileToWriter(Writer, Name, TransferBufferSize, Buffer, &Copied) ||
                Copied != Section.Header.DataSize)
            {
                return false;
            }
        }
    }
    return true;
}

bool WriteFile(FileBuilder* Builder, FileWriter* Writer, uint32_t Threads, uint8_t* Buffers)
{
    void* Buffer = Buffers;
    if (!CompressSections(Builder, Threads, Buffers))
    {
        return false;
    }
    const int64_t Start = GetWriterPosition(Writer);
    if (Start < 0 || SeekWriterAbsolute(Writer, Start + ZV2CRCStart) != Start + ZV2CRCStart)
    {
        return false;
    }
    BeginWriterCRC(Writer);

    std::vector<ZV2SectionHeader> Headers;
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        Headers.push_back(Builder->Sections[Index].Header);
    }
    uint32_t TotalSize = 0;
    if (!LayOutSections(Headers, &TotalSize))
    {
        EndWriterCRC(Writer);
        return false;
    }
    for (const ZV2SectionHeader& Header : Headers)
    {
        uint8_t Bytes[ZV2SectionHeaderSize];
        EncodeSectionHeader(Header, Bytes);
        if (!WriteBytes(Writer, sizeof(Bytes), Bytes))
        {
            EndWriterCRC(Writer);
            return false;
        }
    }
    if (!WriteFixupsAndData(Builder, Writer, Buffer))
    {
        EndWriterCRC(Writer);
        return false;
    }
    const uint32_t CRC = EndWriterCRC(Writer);
    const int64_t End = GetWriterPosition(Writer);
    if (End - Start != TotalSize || SeekWriterAbsolute(Writer, Start) != Start)
    {
        return false;
    }

    uint8_t Head[ZV2CRCStart];
    EncodeMagicBlock({ZV2HeaderSize(static_cast<uint32_t>(Builder->SectionCount)), 0}, Head);
    ZV2FileHeader Header = {};
    Header.Version = ZV2Version;
    Header.TotalSize = TotalSize;
    Header.CRC = CRC;
    Header.SectionArrayOffset = ZV2FileHeaderSize;
    Header.SectionCount = static_cast<uint32_t>(Builder->SectionCount);
    Header.RootTypeReference = Resolve(Builder, Builder->RootType);
    Header.RootObjectReference = Resolve(Builder, Builder->RootObject);
    Header.TypeTag = Builder->TypeTag;
    std::memcpy(Header.ExtraTags, Builder->ExtraTags, sizeof(Header.ExtraTags));
    EncodeFileHeader(Header, Head + ZV2MagicBlockSize);
    return WriteBytes(Writer, sizeof(Head), Head) && SeekWriterAbsolute(Writer, End) == End;
}

} // namespace

FileBuilder* BeginFile(int32_t SectionCount, uint32_t TypeTag, const char* TemporaryDirectory, const char* BaseName)
{
    if (SectionCount < 0)
    {
        return nullptr;
    }
    FileBuilder* Builder = nullptr;
    const uint32_t BuilderOffset = AggregateAddPointer(&Builder, sizeof(FileBuilder));
    AggregateAddMemberArray(BuilderOffset, offsetof(FileBuilder, SectionCount), offsetof(FileBuilder, Sections),
                            static_cast<uint32_t>(SectionCount), sizeof(SectionState));
    if (AggregateFinishAllocate(ZARVEL_HERE) == nullptr)
    {
        return nullptr;
    }
    SectionState* Sections = Builder->Sections;
    std::memset(static_cast<void*>(Builder), 0, sizeof(FileBuilder));
    Builder->SectionCount = SectionCount;
    Builder->Sections = Sections;
    std::memset(static_cast<void*>(Sections), 0, sizeof(SectionState) * size_t(SectionCount));
    for (int32_t Index = 0; Index < SectionCount; ++Index)
    {
        Sections[Index].Header.Alignment = 4;
    }
    Builder->TypeTag = TypeTag;
    Builder->Jobs = CurrentContext()->Jobs;
    CopyStringMaximum(Builder->TemporaryDirectory, BuilderNameLength, TemporaryDirectory);
    FormatText(BuilderNameLength, Builder->NamePrefix, "%s_%d", BaseName, GetProcessIdentifier());
    InitStackAllocator(Builder->PointerFixups, sizeof(PointerFixupRecord), RecordsPerBlock);
    InitStackAllocator(Builder->Marshallings, sizeof(MarshallingRecord), RecordsPerBlock);
    if (!CreateStreamFiles(Builder))
    {
        DestroyBuilder(Builder);
        return nullptr;
    }
    Builder->Ok = true;
    return Builder;
}

void SetSectionFormat(FileBuilder* Builder, int32_t SectionIndex, uint32_t Compression, uint32_t Alignment)
{
    if (!SectionExists(Builder, static_cast<uint32_t>(SectionIndex)))
    {
        ReportOutOfRange("SectionIndex", static_cast<uint32_t>(SectionIndex), Builder->SectionCount);
        return;
    }
    Builder->Sections[SectionIndex].Header.Compression = Compression;
    Builder->Sections[SectionIndex].Header.Alignment = Alignment == 0 ? 1 : Alignment;
}

BuilderReference WriteSectionData(FileBuilder* Builder, int32_t SectionIndex, uint32_t MarshallingFlags, uint32_t Size,
                                  const void* Data)
{
    if (!SectionExists(Builder, static_cast<uint32_t>(SectionIndex)))
    {
        ReportOutOfRange("InSectionIndex", static_cast<uint32_t>(SectionIndex), Builder->SectionCount);
        return {0, 0, 0};
    }
    const uint32_t Stream = MarshallingFlags == 0 || MarshallingFlags == 4 ? 0 : MarshallingFlags == 2 ? 1 : 2;
    SectionState& Section = Builder->Sections[SectionIndex];
    const BuilderReference Reference = {static_cast<uint32_t>(SectionIndex), Stream, Section.StreamSize[Stream]};
    if (Builder->Ok)
    {
        FileWriter* File = Section.StreamFile[Stream];
        Builder->Ok = Size == 0 || WriteBytes(File, Size, Data);
        Section.StreamSize[Stream] += Size;
        const uint32_t Alignment = Section.Header.Alignment;
        const uint32_t Padding = (Alignment - Section.StreamSize[Stream] % Alignment) % Alignment;
        if (Builder->Ok && Padding != 0)
        {
            Builder->Ok = WriteZeros(File, Padding);
        }
        Section.StreamSize[Stream] += Padding;
    }
    return Reference;
}

BuilderReference OffsetReference(BuilderReference Reference, uint32_t Delta)
{
    Reference.Offset += Delta;
    return Reference;
}

void AddPointerFixup(FileBuilder* Builder, BuilderReference From, uint32_t FromDelta, BuilderReference To)
{
    if (!SectionExists(Builder, From.SectionIndex))
    {
        ReportOutOfRange("From.SectionIndex", From.SectionIndex, Builder->SectionCount);
        return;
    }
    if (!SectionExists(Builder, To.SectionIndex))
    {
        ReportOutOfRange("To.SectionIndex", To.SectionIndex, Builder->SectionCount);
        return;
    }
    uint32_t Index = 0;
    if (!AllocateUnit(Builder->PointerFixups, &Index))
    {
        Builder->Ok = false; // a lost fixup would make a wrong file
        return;
    }
    PointerFixupRecord* Record = static_cast<PointerFixupRecord*>(GetUnit(Builder->PointerFixups, Index));
    *Record = {OffsetReference(From, FromDelta), To, nullptr};
    SectionState& Section = Builder->Sections[From.SectionIndex];
    (Section.LastPointerFixup != nullptr ? Section.LastPointerFixup->Next : Section.FirstPointerFixup) = Record;
    Section.LastPointerFixup = Record;
    ++Section.Header.PointerFixupCount;
}

void AddMarshallingFixup(FileBuilder* Builder, BuilderReference Type, BuilderReference Object, uint32_t Count)
{
    if (!SectionExists(Builder, Type.SectionIndex))
    {
        ReportOutOfRange("Type.SectionIndex", Type.SectionIndex, Builder->SectionCount);
        return;
    }
    if (!SectionExists(Builder, Object.SectionIndex))
    {
        ReportOutOfRange("Object.SectionIndex", Object.SectionIndex, Builder->SectionCount);
        return;
    }
    uint32_t Index = 0;
    if (!AllocateUnit(Builder->Marshallings, &Index))
    {
        Builder->Ok = false;
        return;
    }
    MarshallingRecord* Record = static_cast<MarshallingRecord*>(GetUnit(Builder->Marshallings, Index));
    *Record = {Count, Type, Object, nullptr};
    SectionState& Section = Builder->Sections[Object.SectionIndex];
    (Section.LastMarshalling != nullptr ? Section.LastMarshalling->Next : Section.FirstMarshalling) = Record;
    Section.LastMarshalling = Record;
    ++Section.Header.MarshallingFixupCount;
}

void SetBuilderJobs(FileBuilder* Builder, uint32_t Jobs)
{
    Builder->Jobs = Jobs;
}

void SetRootReferences(FileBuilder* Builder, BuilderReference RootType, BuilderReference RootObject)
{
    Builder->RootType = RootType;
    Builder->RootObject = RootObject;
}

bool EndFileToWriter(FileBuilder* Builder, FileWriter* Writer)
{
    CloseStreamFiles(Builder);
    for (int32_t Index = 0; Index < Builder->SectionCount; ++Index)
    {
        SectionState& Section = Builder->Sections[Index];
        Section.Header.First16BitOffset = Section.StreamSize[0];
        Section.Header.First8BitOffset = Section.StreamSize[0] + Section.StreamSize[1];
        Section.Header.ExpandedDataSize = Section.Header.First8BitOffset + Section.StreamSize[2];
    }
    bool Written = false;
    if (Builder->Ok)
    {
        // One transfer buffer for each thread that compresses; the first serves the rest.
        const uint32_t Threads = CompressionThreadsFor(Builder);
        uint8_t* Buffers =
            static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, Threads * TransferBufferSize));
        if (Buffers != nullptr)
        {
            // The compressors keep some working memory in the language's own containers,
            // which throw when it runs out: the builder and its temporary files go before the
            // failure goes on to the caller's fault guard.
            try
            {
                Written = WriteFile(Builder, Writer, Threads, Buffers);
            }
            catch (...)
            {
                DeallocateCallback(ZARVEL_HERE, Buffers);
                DestroyBuilder(Builder);
                throw;
            }
            DeallocateCallback(ZARVEL_HERE, Buffers);
        }
    }
    DestroyBuilder(Builder);
    return Written;
}

namespace
{

// Creates the partial file "<FileName>.<base name>.partial" beside the destination, private
// until it is renamed into place. The builder's base name is tried first; when that name is
// taken, the base name's random part is drawn anew. Null (reported) when none was created.
FileWriter* CreatePartialFile(const FileBuilder* Builder, const char* FileName, char* Partial, uint32_t PartialSize)
{
    char Base[BuilderNameLength];
    CopyStringMaximum(Base, BuilderNameLength, Builder->BaseName);
    for (uint32_t Attempt = 0; Attempt < NameAttempts; ++Attempt)
    {
        FormatText(PartialSize, Partial, "%s.%s.partial", FileName, Base);
        bool Taken = false;
        FileWriter* Writer = CreatePrivateFile(Partial, &Taken);
        if (Writer != nullptr || !Taken)
        {
            return Writer;
        }
        RandomPart Part;
        if (!DrawRandomPart(&Part))
        {
            return nullptr;
        }
        FormatBaseName(Builder, Part, Base);
    }
    ReportNoUnusedName("partial", FileName);
    return nullptr;
}

} // namespace

bool EndFile(FileBuilder* Builder, const char* FileName)
{
    return EndFile(Builder, FileName, nullptr, nullptr);
}

bool EndFile(FileBuilder* Builder, const char* FileName, bool (*Commit)(void* User), void* User)
{
    // The whole file goes to a name beside the destination and replaces it only when done.
    char Partial[2 * BuilderNameLength];
    if (StringLength(FileName) + StringLength(Builder->BaseName) + 10 > int32_t(sizeof(Partial)) - 1)
    {
        Log(ErrorLogMessage, FileBuilderLogOrigin, "%s(%d): The file name %s is too long", ZARVEL_HERE, FileName);
        CurrentContext()->DestinationFailed.store(true); // no partial file can be made beside it
        AbortFile(Builder);
        return false;
    }
    FileWriter* Writer = CreatePartialFile(Builder, FileName, Partial, sizeof(Partial));
    if (Writer == nullptr)
    {
        CurrentContext()->DestinationFailed.store(true);
        AbortFile(Builder);
        return false;
    }
    bool Written = false;
    try
    {
        Written = EndFileToWriter(Builder, Writer);
    }
    catch (...)
    {
        CloseFileWriter(Writer);
        DeleteFileByName(Partial);
        throw;
    }
    // What failed on the way is the destination's when its own file refused a write, its
    // permissions, its close or its rename; a compressor's or a spool file's failure is not.
    bool DestinationFailed = !Written && Writer->WriteFailed;
    // The file takes the destination's place, so it takes its permissions too: an existing
    // destination's, or what the umask gives a new file. Until now it was private.
    if (Written && !SetWriterPermissions(Writer, GetReplacementPermissions(FileName)))
    {
        Written = false;
        DestinationFailed = true;
    }
    // A close that fails may be where the file system says the data did not reach the disk.
    if (!CloseFileWriter(Writer) && Written)
    {
        Written = false;
        DestinationFailed = true;
    }
    bool Committed = false;
    if (Written && (Commit == nullptr || Commit(User)))
    {
        Committed = RenameFileByName(Partial, FileName);
        DestinationFailed = DestinationFailed || !Committed;
    }
    if (DestinationFailed)
    {
        CurrentContext()->DestinationFailed.store(true);
    }
    if (!Committed)
    {
        DeleteFileByName(Partial);
    }
    return Committed;
}

void AbortFile(FileBuilder* Builder)
{
    if (Builder != nullptr)
    {
        DestroyBuilder(Builder);
    }
}

const char* GetBuilderBaseName(const FileBuilder* Builder)
{
    return Builder->BaseName;
}

} // namespace zarvel
