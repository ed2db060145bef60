// POSIX has no windows of its own: an owner asking for them is headless (the progress window
// and the message boxes then behave as with a null owner), so none of these is reached.

#include "ui/zarvel_platform_windows.h"

namespace zarvel
{

bool PlatformHasWindows()
{
    return false;
}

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
void ShowPlatformMessageBox(void*, const char*, const char*, MessageBoxKind) {}

} // namespace zarvel
