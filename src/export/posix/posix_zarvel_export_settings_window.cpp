#include "export/zarvel_export_settings_window.h"

namespace zarvel
{

// POSIX has no settings window (a console cannot show one): it fails as a window that cannot be created
// does, and the export that asked for it is not made.
bool ShowExportSettingsWindow(StringTable*, ToolNodeGraph*, const ToolInterface&, MemoryArena*, SettingsNode*,
                              WindowHandle, bool* AutoClose)
{
    if (AutoClose != nullptr)
    {
        *AutoClose = false;
    }
    return false;
}

} // namespace zarvel
