// The Win32 settings window. Not yet built: it cannot be made, so the export that asked for it
// is not made.

#include "export/zarvel_export_settings_window.h"

namespace zarvel
{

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
