/*
 * Shows one message in the first place its owner offers: a platform box, else two lines flushed to
 * the owner's stream, else, with no owner or no stream, a warning in the log.
 */
#include "ui/zarvel_platform_windows.h"
#include "ui/zarvel_window.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

namespace zarvel
{

void ShowMessageBox(WindowHandle Owner, const char* Caption, const char* Text, MessageBoxKind Kind)
{
    if (Owner != nullptr && Owner->PlatformWindows && PlatformHasWindows())
    {
        ShowPlatformMessageBox(Owner->PlatformParent, Caption, Text, Kind);
        return;
    }
    if (Owner == nullptr || Owner->Stream == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): %s: %s", ZARVEL_HERE, Caption, Text);
        return;
    }
    std::fprintf(Owner->Stream, "%s\n%s\n", Caption, Text);
    std::fflush(Owner->Stream);
}

} // namespace zarvel
