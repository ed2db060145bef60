#include "export/zvn2zv2/zvn2zv2_conversion.h"

#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/legacy/zvn_read_stream.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"

#include <optional>

namespace zvn2zv2
{

namespace
{

// Reads the directory, the legacy scene and the tool scene into File and Arena and exports;
// the caller releases File and Arena on every path.
ConversionResult Convert(const ConversionRequest& Request, LegacyReadStream& Stream, ZVNFile& File,
                         zarvel::MemoryArena* Arena)
{
    // A file whose directory cannot be read (no marker, a wrong magic, a short entry array)
    // has no entries to decode: nothing is exported.
    File.Load(&Stream);
    if (!File.IsLoaded())
    {
        return Stream.ReadFailed() ? ConversionResult::SourceUnreadable : ConversionResult::NotZVN;
    }
    LegacyScene Scene; // destroyed before the directory it points into
    LoadLegacyScene(Scene, File, AllSectionsFilter);
    ToolScene* Tool = BuildToolScene(Request.SourceFileName, Scene, Arena);
    // A read the platform failed left holes that look like damage; converting what arrived
    // would write a file without what the source holds.
    if (Stream.ReadFailed())
    {
        if (Tool != nullptr)
        {
            ReleaseAnimationTracks(*Tool);
        }
        return ConversionResult::SourceUnreadable;
    }
    if (Tool == nullptr)
    {
        return ConversionResult::NoScene;
    }
    if (zarvel::StrictDamageFound())
    {
        ReleaseAnimationTracks(*Tool);
        return ConversionResult::Damaged;
    }
    if (Request.Out != nullptr)
    {
        std::fprintf(Request.Out, "Writing %s...\n", Request.DestFileName);
        std::fflush(Request.Out);
    }
    // The export throws nothing: its fault guard turns every exception into a failed export.
    const bool Written = zarvel::ExportSceneToFile(MakeToolInterface(*Tool), Request.Console, Request.DestFileName,
                                                   Request.ShowSettingsWindow, Request.SettingsFileName, Request.Hook);
    ReleaseAnimationTracks(*Tool);
    return Written ? ConversionResult::Written : ConversionResult::ExportFailed;
}

ConversionResult ConvertInContext(const ConversionRequest& Request)
{
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    LegacyReadStream Stream(Request.SourceFileName);
    if (Arena == nullptr || !Stream.IsValid())
    {
        if (Arena != nullptr)
        {
            zarvel::DestroyMemoryArena(Arena);
        }
        // Without an arena no scene can be built from a source that does open.
        return Stream.IsValid() ? ConversionResult::NoScene : ConversionResult::SourceMissing;
    }
    // Reading a damaged scene can run out of memory (std::bad_alloc from its containers):
    // the conversion then fails like one without a scene, and nothing is thrown to the host.
    ZVNFile File;
    ConversionResult Result = ConversionResult::NoScene;
    try
    {
        Result = Convert(Request, Stream, File, Arena);
    }
    catch (...)
    {
        Result = ConversionResult::NoScene;
    }
    File.Destroy();
    zarvel::DestroyMemoryArena(Arena);
    return Result;
}

} // namespace

ConversionResult ConvertZVNFile(const ConversionRequest& Request)
{
    zarvel::ConversionContext* Context = Request.Context;
    std::optional<zarvel::ConversionContext> Own;
    if (Context == nullptr)
    {
        const zarvel::LogCallback Inherited = zarvel::GetLogCallback();
        try
        {
            Own.emplace(Request.MemoryLimit);
        }
        catch (const std::bad_alloc&)
        {
            return ConversionResult::NoScene; // not even a context could be made
        }
        Context = &*Own;
        Context->Strict = Request.Strict;
        Context->Jobs = Request.Jobs;
        Context->Callback = Request.Log.Function != nullptr ? Request.Log : Inherited;
        Context->Progress = Request.Progress;
    }
    ConversionResult Result;
    {
        const zarvel::ContextScope Scope(Context);
        Result = ConvertInContext(Request);
    }
    // Whatever failed first, a refused allocation is the reason the user can act on.
    if (Result != ConversionResult::Written && Context->Budget->LimitReached.load())
    {
        Result = ConversionResult::MemoryLimit;
    }
    else if (Result == ConversionResult::ExportFailed && Context->Strict && Context->DamageCount.load() != 0)
    {
        Result = ConversionResult::Damaged;
    }
    return Result;
}

} // namespace zvn2zv2
