// The file writer's positioning and running CRC: through SeekFile and the writer record alone,
// the same on every platform (opening, writing and closing are the platform folder's).

#include "rt/zarvel_file_writer.h"

#include "rt/zarvel_crc.h"
#include "rt/zarvel_file_reader.h"

namespace zarvel
{

namespace
{

// A move of the file that fails leaves its bytes short of what was meant: a failure of the file
// as a failed write is.
int64_t Moved(FileWriter* Writer, int64_t Position)
{
    if (Position < 0)
    {
        Writer->WriteFailed = true;
    }
    return Position;
}

} // namespace

int64_t GetWriterPosition(FileWriter* Writer)
{
    return Moved(Writer, SeekFile(Writer->Handle, 0, SeekFromCurrent));
}

int64_t SeekWriterAbsolute(FileWriter* Writer, int64_t Offset)
{
    return Moved(Writer, SeekFile(Writer->Handle, Offset, SeekFromStart));
}

int64_t SeekWriterRelative(FileWriter* Writer, int64_t Delta)
{
    return Moved(Writer, SeekFile(Writer->Handle, Delta, SeekFromCurrent));
}

int64_t SeekWriterFromEnd(FileWriter* Writer, int64_t Delta)
{
    return Moved(Writer, SeekFile(Writer->Handle, Delta, SeekFromEnd));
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
