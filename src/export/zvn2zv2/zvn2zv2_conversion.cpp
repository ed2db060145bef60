#include "export/zvn2zv2/zvn2zv2_conversion.h"

#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"
#include "export/zvn2zv2/legacy/zvn_read_stream.h"
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"
#include "rt/zarvel_memory.h"

namespace zvn2zv2
{

ConversionResult ConvertZVNFile(const ConversionRequest& Request)
{
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    LegacyReadStream Stream(Request.SourceFileName);
    if (Arena == nullptr || !Stream.IsValid())
    {
        if (Arena != nullptr)
        {
            zarvel::DestroyMemoryArena(Arena);
        }
        return ConversionResult::SourceMissing;
    }

    // A file whose directory cannot be read (no marker, a wrong magic, a short entry array)
    // has no entries to decode: nothing is exported.
    ZVNFile File;
    File.Load(&Stream);
    ConversionResult Result = ConversionResult::NotZVN;
    if (File.IsLoaded())
    {
        LegacyScene Scene; // destroyed before the directory it points into
        LoadLegacyScene(Scene, File, AllSectionsFilter);
        ToolScene* Tool = BuildToolScene(Request.SourceFileName, Scene, Arena);
        Result = ConversionResult::NoScene;
        if (Tool != nullptr)
        {
            std::fprintf(Request.Out, "Writing %s...\n", Request.DestFileName);
            std::fflush(Request.Out);
            const bool Written =
                zarvel::ExportSceneToFile(reinterpret_cast<zarvel::ToolScene*>(Tool), Request.Console,
                                          Request.DestFileName, Request.ShowSettingsWindow, Request.SettingsFileName,
                                          Request.Hook);
            ReleaseAnimationTracks(*Tool);
            Result = Written ? ConversionResult::Written : ConversionResult::ExportFailed;
        }
    }
    File.Destroy();
    zarvel::DestroyMemoryArena(Arena);
    return Result;
}

} // namespace zvn2zv2
