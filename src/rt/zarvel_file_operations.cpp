// Copying a file into a writer: through the file reader and writer operations alone, the same
// on every platform.

#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_file_writer.h"
#include "rt/zarvel_source_location.h"

namespace zarvel
{

bool CopyFileToWriter(FileWriter* Writer, const char* FileName, uint32_t BufferSize, void* Buffer,
                      uint32_t* BytesCopied)
{
    uint32_t Total = 0;
    if (BytesCopied != nullptr)
    {
        *BytesCopied = 0;
    }
    FileReader* Reader = OpenFileReaderCallback(ZARVEL_HERE, FileName);
    if (Reader == nullptr)
    {
        return false;
    }
    bool Written = true;
    for (;;)
    {
        const uint32_t Read = Reader->ReadAtMost(ZARVEL_HERE, Reader, Total, BufferSize, Buffer);
        if (Read == 0)
        {
            break;
        }
        // After a failed write the rest is still read (and counted) but not written, so a
        // failure is reported once.
        if (Written)
        {
            Written = WriteBytes(Writer, Read, Buffer);
        }
        Total += Read;
    }
    Reader->CloseFileReader(ZARVEL_HERE, Reader);
    if (BytesCopied != nullptr)
    {
        *BytesCopied = Total;
    }
    return Written;
}

} // namespace zarvel
