// The Win32 progress window. Not yet built: it cannot be made, so an export asking for it goes
// on without a window.

#include "ui/zarvel_platform_windows.h"

namespace zarvel
{

PlatformProgressWindow* CreatePlatformProgressWindow(void*, bool)
{
    return nullptr;
}

void SetPlatformProgressTitle(PlatformProgressWindow*, const char*) {}
void SetPlatformProgressTotal(PlatformProgressWindow*, int32_t) {}
void BeginPlatformProgressStage(PlatformProgressWindow*, const char*) {}
void AdvancePlatformProgress(PlatformProgressWindow*, const char*) {}
void AppendPlatformProgressLog(PlatformProgressWindow*, const char*) {}

bool PlatformProgressCancelled(PlatformProgressWindow*)
{
    return false;
}

void CancelPlatformProgressWindow(PlatformProgressWindow*) {}
void FinishPlatformProgressWindow(PlatformProgressWindow*) {}
void DestroyPlatformProgressWindow(PlatformProgressWindow*) {}

} // namespace zarvel
