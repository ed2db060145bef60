/*
 * Turns a ZVN file, or no file at all, into a settings tree that can be inspected without
 * exporting. Both entry points end in the same build step, which makes the arena, the tool scene,
 * the node graph and the tree in that order, each from the one before. Every result is stored in
 * the caller's scene as soon as it exists, so a failure halfway leaves the finished part there for
 * the release function.
 */
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zvn2zv2/legacy/zvn_file.h"
#include "export/zvn2zv2/legacy/zvn_read_stream.h"
#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"

namespace zvn2zv2
{

namespace
{

// The tool scene of Scene.Legacy, its node graph and its settings tree.
SceneSettingsResult BuildSettings(const char* FileName, SceneSettings& Scene)
{
    Scene.Arena = zarvel::CreateMemoryArena();
    Scene.Tool = Scene.Arena != nullptr ? BuildToolScene(FileName, Scene.Legacy, Scene.Arena) : nullptr;
    if (Scene.Tool == nullptr)
    {
        return SceneSettingsResult::OutOfMemory;
    }
    const zarvel::ToolInterface Tool = MakeToolInterface(*Scene.Tool);
    Scene.Graph = Tool.BuildToolNodeGraph(Tool.Context);
    Scene.Root =
        Scene.Graph != nullptr ? zarvel::BuildExportSettings(nullptr, Scene.Graph, Tool, Scene.Arena) : nullptr;
    return Scene.Root != nullptr ? SceneSettingsResult::Built : SceneSettingsResult::OutOfMemory;
}

} // namespace

SceneSettingsResult LoadSceneSettings(const char* FileName, SceneSettings& Scene)
{
    {
        LegacyReadStream Stream(FileName);
        if (!Stream.IsValid())
        {
            return SceneSettingsResult::SourceMissing;
        }
        ZVNFile File;
        File.Load(&Stream);
        const bool Loaded = File.IsLoaded();
        if (Loaded)
        {
            LoadLegacyScene(Scene.Legacy, File, AllSectionsFilter); // keeps the bytes it points into
        }
        // Loaded was saved above because the directory is destroyed here on both outcomes, before
        // the result is chosen.
        File.Destroy();
        if (!Loaded)
        {
            return SceneSettingsResult::NotZVN;
        }
    }
    return BuildSettings(FileName, Scene);
}

SceneSettingsResult BuildEmptySceneSettings(SceneSettings& Scene)
{
    return BuildSettings("", Scene);
}

void FreeSceneSettings(SceneSettings& Scene)
{
    if (Scene.Graph != nullptr)
    {
        // The graph goes first: releasing it needs the tool scene, which lies in the arena
        // destroyed last.
        const zarvel::ToolInterface Tool = MakeToolInterface(*Scene.Tool);
        Tool.ReleaseToolNodeGraph(Tool.Context, Scene.Graph);
    }
    if (Scene.Tool != nullptr)
    {
        // Track objects are not arena memory, so destroying the arena alone would leak them.
        ReleaseAnimationTracks(*Scene.Tool);
    }
    if (Scene.Arena != nullptr)
    {
        zarvel::DestroyMemoryArena(Scene.Arena);
    }
    Scene.Legacy = LegacyScene();
    Scene.Arena = nullptr;
    Scene.Tool = nullptr;
    Scene.Graph = nullptr;
    Scene.Root = nullptr;
}

} // namespace zvn2zv2
