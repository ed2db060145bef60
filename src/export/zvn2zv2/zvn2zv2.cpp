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
    // The export's windows are the platform's: on Windows the settings window (when asked for),
    // the progress window and the message boxes, owned by no window; headless elsewhere.
    zarvel::ConsoleWindow Windows = {nullptr, false, nullptr, true, nullptr};
    zvn2zv2::ConversionRequest Request;
    Request.Console = &Windows;
    Request.SourceFileName = SourceFileName;
    Request.DestFileName = DestFileName;
    Request.ShowSettingsWindow = ShowSettingsWindow;
    Request.SettingsFileName = SettingsFileName;
    zvn2zv2::ConvertZVNFile(Request);
}
