#pragma once

// The requesters of the exporter's settings, one function per kind of object, each making a
// fresh requester with every item at its default. The identifiers are the stable keys by
// which the export stages read the settings and the settings file stores them; the labels and
// help texts are what a user sees.

#include "ui/zarvel_requester.h"

#include <cstdint>

namespace zarvel
{

// Identifiers of the requesters.
enum ExportRequesterIdentifier : uint32_t
{
    RootSettingsIdentifier = 1,
    AnimationSettingsIdentifier = 4,
    MeshSettingsIdentifier = 6,
    MaterialSettingsIdentifier = 9,
    TextureSettingsIdentifier = 10,
    ModelSettingsIdentifier = 17,
    BoneAnimationSettingsIdentifier = 65,
    FileSettingsIdentifier = 69,
};

// Identifiers of the settings the exporter core reads by name.
enum ExportSettingIdentifier : uint32_t
{
    IncludeDataSetting = 2,        // "Include data in export"
    IncludeToolDataSetting = 66,   // "Include art tool specific data"
    IncludeReferenceSetting = 75,  // "Include reference in export"
};

// Each returns null when the arena is exhausted.
Requester* NewRootSettings(MemoryArena* Arena);
Requester* NewFileSettings(MemoryArena* Arena);
Requester* NewTextureSettings(MemoryArena* Arena);
Requester* NewMaterialSettings(MemoryArena* Arena);
Requester* NewMeshSettings(MemoryArena* Arena);
Requester* NewModelSettings(MemoryArena* Arena);
Requester* NewAnimationSettings(MemoryArena* Arena);
Requester* NewBoneAnimationSettings(MemoryArena* Arena);

} // namespace zarvel
