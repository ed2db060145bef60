#include "export/zarvel_export_operations.h"

#include "export/zarvel_export_fault_guard.h"
#include "export/zarvel_export_requesters.h"
#include "export/zarvel_export_settings_window.h"
#include "export/zarvel_exporter_version.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_scene_parser.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_file_writer.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_zv2_format.h"
#include "ui/zarvel_progress_window.h"

namespace zarvel
{

namespace
{

constexpr int32_t FileSectionCount = 8;
constexpr uint32_t FileTypeTag = 0x80000011;
constexpr const char* TemporaryBaseName = "ZarvelExport";
constexpr const char* ProgressTitle = "Zarvel " ZARVEL_EXPORTER_VERSION_TEXT " is Exporting a ZV2 File";

// File settings read here.
constexpr uint32_t FileCompressionSetting = 70;
constexpr uint32_t NoCompressionChoice = 72;
constexpr uint32_t Zimble0CompressionChoice = 73;
constexpr uint32_t Zimble1CompressionChoice = 133;
constexpr uint32_t ObjectAlignmentSetting = 74;
constexpr uint32_t VertexAlignmentSetting = 87;

constexpr uint32_t FatalTextSize = 65536;

void WarnZimble0IsObsolete(WindowHandle Console)
{
    // The box has no owner; the console shows it where the export's other output goes.
    ShowMessageBox(Console, "Zimble 0 compression is obsolete",
                   "Zimble 0 compression is now obsolete and will shortly be removed.\n"
                   "Please change your File settings to use Zimble 1 compression.\n"
                   "If there is a compelling reason to still use Zimble 0, please contact Nortessa",
                   WarningMessageBox);
}

SectionFormats ReadSectionFormats(const SettingsNode* FileSettings, WindowHandle Console)
{
    SectionFormats Formats = {NoCompression, 4, 32};
    switch (GetSettingChoice(FileSettings, FileCompressionSetting))
    {
    case Zimble0CompressionChoice:
        WarnZimble0IsObsolete(Console);
        Formats.Compression = Zimble0Compression;
        break;
    case Zimble1CompressionChoice:
        Formats.Compression = Zimble1Compression;
        break;
    case NoCompressionChoice:
    default:
        Formats.Compression = NoCompression;
        break;
    }
    Formats.ObjectAlignment = static_cast<uint32_t>(GetSettingInteger(FileSettings, ObjectAlignmentSetting));
    Formats.VertexAlignment = static_cast<uint32_t>(GetSettingInteger(FileSettings, VertexAlignmentSetting));
    return Formats;
}

// Seven sections take the file settings' format; the texture section (5) keeps the
// builder's initial one: stored, alignment 4.
void FormatSections(FileBuilder* Builder, const SectionFormats& Formats)
{
    const struct
    {
        int32_t Section;
        uint32_t Alignment;
    } Sections[] = {{0, Formats.ObjectAlignment}, {1, Formats.VertexAlignment}, {2, Formats.ObjectAlignment},
                    {3, Formats.VertexAlignment}, {4, Formats.ObjectAlignment}, {6, Formats.ObjectAlignment},
                    {7, Formats.ObjectAlignment}};
    for (const auto& Entry : Sections)
    {
        SetSectionFormat(Builder, Entry.Section, Formats.Compression, Entry.Alignment);
    }
}

// Called after the fault guard caught a fault, so nothing may leave it: the text is formatted
// on the stack, and a box that cannot be shown (a log callback that throws) is given up; the
// export fails either way.
void ShowFatalError(WindowHandle Parent) noexcept
{
    try
    {
        char Text[FatalTextSize];
        FormatText(FatalTextSize, Text,
                   "The Zarvel exporter reported an unexpected fatal error condition.  Please report this error to "
                   "%s and include the art files that caused the error.  After saving your work, shut down the art "
                   "tool and restart it to make sure it is not left in an unstable state.",
                   SupportAddress);
        ShowMessageBox(Parent, "Zarvel Notification", Text, InformationMessageBox);
    }
    catch (...)
    {
    }
}

// A container that the conversion's memory limit refused throws std::bad_alloc through the
// export; that is no unexpected fault but the limit the user set, already reported with its
// message, so the export fails without the fatal error box.
void ShowFaultUnlessLimitReached(GuardedStep Outcome, WindowHandle Parent) noexcept
{
    if (Outcome == GuardedStep::OutOfMemory && CurrentContext()->Budget->LimitReached.load())
    {
        return;
    }
    ShowFatalError(Parent);
}

// Builds, parses and packages the file; true when it was written. The builder is finished or
// aborted on every path that returns; an exception leaves it to the caller.
bool BuildFile(SceneParser* Parser, const SettingsNode* FileSettings, WindowHandle Parent,
               ProgressWindow* Progress, const char* DestFileName, FileBuilder*& Builder)
{
    Builder = BeginFile(FileSectionCount, FileTypeTag, GetTemporaryDirectory().Text, TemporaryBaseName);
    bool Success = false;
    if (Builder == nullptr)
    {
        Log(ErrorLogMessage, FileOutputLogOrigin, "%s(%d): Unable to create file writing buffer.", ZARVEL_HERE);
    }
    else
    {
        FormatSections(Builder, ReadSectionFormats(FileSettings, Parent));
        Success = ParseScene(Parser, Builder, Progress);
        Success = ContinueExport(Progress) && Success;
        // A strict conversion writes nothing from damaged input: what was dropped would be
        // missing from the file without a trace.
        if (Success && StrictDamageFound())
        {
            Log(ErrorLogMessage, ExporterLogOrigin,
                "%s(%d): The source is damaged and the export is strict: nothing is written.", ZARVEL_HERE);
            Success = false;
        }
        // A stage that met the memory limit went on without what it could not hold (a mesh,
        // a texture stored by reference): writing that file would report as converted a file
        // that lacks them. The limit's message has been logged already.
        if (Success && CurrentContext()->Budget->LimitReached.load())
        {
            Success = false;
        }
    }
    if (Success)
    {
        BeginProgressStage(Progress, "Packaging file");
        AdvanceProgress(Progress, "");
        Success = ContinueExport(Progress);
    }
    if (Success)
    {
        FileBuilder* Finishing = Builder;
        Builder = nullptr; // EndFile destroys it, written or not
        // "Export Complete" is shown once the file is whole and before it replaces the
        // destination, so that a cancellation at that step too leaves the destination as it was.
        Success = EndFile(
            Finishing, DestFileName,
            [](void* User) {
                ProgressWindow* Window = static_cast<ProgressWindow*>(User);
                BeginProgressStage(Window, "Export Complete");
                AdvanceProgress(Window, "");
                return ContinueExport(Window);
            },
            Progress);
        if (!Success)
        {
            BeginProgressStage(Progress, "Export Aborted");
            AdvanceProgress(Progress, "");
        }
    }
    else
    {
        BeginProgressStage(Progress, "Export Aborted");
        AdvanceProgress(Progress, "");
        AbortFile(Builder);
        Builder = nullptr;
    }
    return Success;
}

} // namespace

namespace
{

bool Export(SceneParser* Parser, WindowHandle Parent, const char* DestFileName, bool ShowSettingsWindow,
            const char* SettingsFileName, const ExportSettingsHook* Hook)
{
    if (SettingsFileName != nullptr)
    {
        LoadSettingsFile(Parser->Settings, SettingsFileName);
    }
    if (Hook != nullptr && !Hook->Apply(Parser->Settings, Hook->UserData))
    {
        return false;
    }
    bool AutoClose = true;
    if (ShowSettingsWindow)
    {
        AutoClose = false;
        if (!ShowExportSettingsWindow(Parser->StringTable, Parser->NodeGraph, Parser->Tool, Parser->Arena,
                                      Parser->Settings, Parent, &AutoClose))
        {
            return false;
        }
        StoreSceneSettings(Parser);
    }
    const SettingsNode* FileSettings = FindSettingsChild(Parser->Settings, FileSettingsIdentifier);
    ProgressWindow* Progress = CreateProgressWindow(Parent, AutoClose);
    SetProgressTitle(Progress, ProgressTitle);
    FileBuilder* Builder = nullptr;
    bool Success = false;
    const GuardedStep Outcome = RunUnderFaultGuard(
        [&] { Success = BuildFile(Parser, FileSettings, Parent, Progress, DestFileName, Builder); });
    if (Outcome != GuardedStep::Completed)
    {
        // The fault may have left the builder anywhere: its temporary files go, the
        // destination is never written.
        Success = false;
        AbortFile(Builder);
        ShowFaultUnlessLimitReached(Outcome, Parent);
    }
    FinishProgressWindow(Progress);
    DestroyProgressWindow(Progress);
    return Success;
}

} // namespace

bool ExportSceneToFile(const ToolInterface& Tool, WindowHandle Parent, const char* DestFileName,
                       bool ShowSettingsWindow, const char* SettingsFileName, const ExportSettingsHook* Hook)
{
    // Nothing may be thrown out of an export: a fault while the parser and its settings are
    // made or adjusted fails the export with the same box as one inside the build.
    SceneParser* Parser = nullptr;
    bool Success = false;
    const GuardedStep Outcome = RunUnderFaultGuard(
        [&]
        {
            Parser = CreateSceneParser(Tool);
            Success = Parser != nullptr &&
                      Export(Parser, Parent, DestFileName, ShowSettingsWindow, SettingsFileName, Hook);
        });
    if (Outcome != GuardedStep::Completed)
    {
        Success = false;
        ShowFaultUnlessLimitReached(Outcome, Parent);
    }
    FreeSceneParser(Parser);
    return Success;
}

} // namespace zarvel
