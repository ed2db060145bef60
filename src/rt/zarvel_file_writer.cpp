// The file writer's positioning and running CRC: through SeekFile and the writer record alone,
// the same on every platform (opening, writing and closing are the platform folder's).

#include "rt/zarvel_file_writer.h"

#include "rt/zarvel_crc.h"
#include "rt/zarvel_file_reader.h"

namespace zarvel
{

int64_t GetWriterPosition(FileWriter* Writer)
{
    return SeekFile(Writer->Handle, 0, SeekFromCurrent);
}

int64_t SeekWriterAbsolute(FileWriter* Writer, int64_t Offset)
{
    return SeekFile(Writer->Handle, Offset, SeekFromStart);
}

int64_t SeekWriterRelative(FileWriter* Writer, int64_t Delta)
{
    return SeekFile(Writer->Handle, Delta, SeekFromCurrent);
}

int64_t SeekWriterFromEnd(FileWriter* Writer, int64_t Delta)
{
    return SeekFile(Writer->Handle, Delta, SeekFromEnd);
}

void BeginWriterCRC(FileWriter* Writer)
{
    Writer->CRCActive = true;
    Writer->RunningCRC = CRC32InitialValue;
}

uint32_t EndWriterCRC(FileWriter* Writer)
{
    Writer->CRCActive = false;
    return ~Writer->RunningCRC;
}

} // namespace zarvel
