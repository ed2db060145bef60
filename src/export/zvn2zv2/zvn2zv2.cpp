#include "export/zvn2zv2/zvn2zv2.h"

#include "export/zvn2zv2/zvn2zv2_dump.h"

#include <cstdio>

void ZVN2ZV2_CALL ZVN2ZV2DumpFile(const char* FileName)
{
    zvn2zv2::DumpZVNFile(FileName, stdout);
}
