#include "export/zvn2zv2/zvn2zv2.h"

#include "export/zvn2zv2/zvn2zv2_conversion.h"
#include "export/zvn2zv2/zvn2zv2_dump.h"

#include <cstdio>

void ZVN2ZV2_CALL ZVN2ZV2DumpFile(const char* FileName)
{
    zvn2zv2::DumpZVNFile(FileName, stdout);
}

void ZVN2ZV2_CALL ZVN2ZV2ConvertZVNFile(const char* SourceFileName, const char* DestFileName, bool ShowSettingsWindow,
                                       const char* SettingsFileName)
{
    zvn2zv2::ConversionRequest Request;
    Request.SourceFileName = SourceFileName;
    Request.DestFileName = DestFileName;
    Request.ShowSettingsWindow = ShowSettingsWindow;
    Request.SettingsFileName = SettingsFileName;
    zvn2zv2::ConvertZVNFile(Request);
}
