#include "export/zarvel_export_settings_window.h"

namespace zarvel
{

// A console cannot show the settings window: it fails as a window that cannot be created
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
