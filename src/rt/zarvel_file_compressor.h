#pragma once

// The file compressor: turns a section's three spooled parts into its stored block. Type 0
// stores the parts concatenated; types 1 (Zimble0) and 2 (Zimble1) are the LZ compressors
// with adaptive arithmetic coding.

#include "rt/zarvel_file_writer.h"

#include <cstdint>

namespace zarvel
{

struct FileCompression;

// Null (with "Unrecognized compression type %d" for an unknown type) when it cannot start.
FileCompression* BeginFileCompression(uint32_t ExpandedDataSize, uint32_t ContentsCount, uint32_t Type,
                                      FileWriter* Writer);
// Compresses the next contents, FileSize bytes read from FileName.
bool CompressContentsOfFile(FileCompression* State, uint32_t FileSize, const char* FileName, uint32_t BufferSize,
                            void* Buffer);
// Finishes the stored block; CompressedSize receives its size. Frees the state in every case.
bool EndFileCompression(FileCompression* State, uint32_t* CompressedSize);

} // namespace zarvel
