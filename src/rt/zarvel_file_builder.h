#pragma once

// The file builder: assembles a ZV2 file from data blocks, pointer fixups and marshalling
// fixups handed to it in any order. Each section's three parts (32-bit, 16-bit, 8-bit data)
// are spooled to temporary files as they arrive; only when the file is finished is each
// section compressed and the file written in one pass.
//
// Sections are compressed on as many threads as the builder's jobs allow (SetBuilderJobs),
// each section's stream independent of the others, and the file is assembled in section
// order: the bytes do not depend on the number of threads.
//
// Temporary files are "%s/%s_%d_%d.utf" (directory, base name, section, part) and
// "%s/%s_%d.ctf" (directory, base name, section). The base name is the given name, the
// process id and a random part of 16 lowercase hex digits (8 bytes from GetRandomBytes, in
// the order drawn): "ZarvelExport_4711_0123456789abcdef". Every temporary file is created
// exclusively and private to its owner (mode 0600): a name already taken, by a file or a
// symbolic link, is never opened or followed, and a fresh random part is drawn instead (for
// all spool files at once at BeginFile; for that file alone later on). Only files the builder
// created are ever deleted.
//
// EndFile writes the destination as "<FileName>.<base name>.partial" beside it, created the
// same way, and renames it into place only when the whole file was written: a failed or
// aborted file leaves an existing destination untouched and nothing else behind. Just before
// the rename the file gets the destination's permissions: an existing destination keeps its
// own, a new one gets 0666 less the umask, as if it had been created directly.

#include "rt/zarvel_file_writer.h"
#include "rt/zarvel_zv2_format.h"

#include <cstdint>

namespace zarvel
{

// A place inside the builder: a section, one of its three parts, a byte offset in the part.
struct BuilderReference
{
    uint32_t SectionIndex;
    uint32_t Stream; // 0: 32-bit part, 1: 16-bit part, 2: 8-bit part
    uint32_t Offset;
};

struct FileBuilder;

constexpr uint32_t BuilderNameLength = 512;

FileBuilder* BeginFile(int32_t SectionCount, uint32_t TypeTag, const char* TemporaryDirectory, const char* BaseName);
void SetSectionFormat(FileBuilder* Builder, int32_t SectionIndex, uint32_t Compression, uint32_t Alignment);
// Appends Size bytes to the part MarshallingFlags chooses (0 and 4: part 0; 2: part 1;
// anything else: part 2), padded with zeros to the section's alignment; returns where the
// first byte went (all zero when the section does not exist).
BuilderReference WriteSectionData(FileBuilder* Builder, int32_t SectionIndex, uint32_t MarshallingFlags, uint32_t Size,
                                  const void* Data);
BuilderReference OffsetReference(BuilderReference Reference, uint32_t Delta);
void AddPointerFixup(FileBuilder* Builder, BuilderReference From, uint32_t FromDelta, BuilderReference To);
void AddMarshallingFixup(FileBuilder* Builder, BuilderReference Type, BuilderReference Object, uint32_t Count);
void SetRootReferences(FileBuilder* Builder, BuilderReference RootType, BuilderReference RootObject);
// Threads that compress the sections at once when the file is finished, the finishing thread
// among them; 0: one per processor the process may use. BeginFile takes the jobs of the
// conversion the calling thread works for (rt/zarvel_context.h). The threads bind that same
// conversion, so their memory is charged to its budget and their messages reach its callback.
// Each holds one section in memory at a time. Whatever the count, every stored section and the
// file are byte for byte what one thread writes.
void SetBuilderJobs(FileBuilder* Builder, uint32_t Jobs);
// Finish the file and destroy the builder; true only when every write succeeded.
bool EndFile(FileBuilder* Builder, const char* FileName);
// EndFile, asking Commit(User) once the whole file is written beside FileName and before it
// takes FileName's place: false discards it, and FileName stays as it was (a cancellation that
// arrives while the file is finished still leaves the old destination).
bool EndFile(FileBuilder* Builder, const char* FileName, bool (*Commit)(void* User), void* User);
bool EndFileToWriter(FileBuilder* Builder, FileWriter* Writer);
void AbortFile(FileBuilder* Builder); // null is ignored

// The temporary base name the builder really uses, random part included (for tests and
// messages).
const char* GetBuilderBaseName(const FileBuilder* Builder);

} // namespace zarvel
