#pragma once

// The sample figure decoded once, from memory, with its tool node graph: the scene whose
// settings trees the settings fuzz target reads files into and its seeds are written from.

#include "export/zarvel_export_ui_tunneling.h"
#include "export/zvn2zv2/zvn2zv2_scene_settings.h"
#include "export/zvn2zv2/zvn2zv2_zarvel_tool_interface.h"

#include "memory_file_reader.h"
#include "zvn_sample.h"

namespace fuzzsettings
{

inline zvn2zv2::SceneSettings& SampleScene()
{
    static zvn2zv2::SceneSettings Scene;
    static const bool Loaded = [] {
        zvntest::MemoryFiles Files;
        Files.Add("sample.zvn", zvntest::WriteZVN(zvntest::MakeSampleSpec()));
        return zvn2zv2::LoadSceneSettings("sample.zvn", Scene) == zvn2zv2::SceneSettingsResult::Built;
    }();
    if (!Loaded)
    {
        __builtin_trap();
    }
    return Scene;
}

// A fresh settings tree for the sample, every value at its default, in Arena.
inline zarvel::SettingsNode* NewSampleTree(zarvel::MemoryArena* Arena)
{
    zvn2zv2::SceneSettings& Scene = SampleScene();
    return zarvel::BuildExportSettings(nullptr, Scene.Graph, zvn2zv2::MakeToolInterface(*Scene.Tool), Arena);
}

} // namespace fuzzsettings
