/*
 * Turns the magic value that tags an object in a frame directory into its name as text. A constant
 * table pairs each known value with its spelling, and one lookup function halves the range of rows
 * until a single position is left, then checks whether that row really matches. No state changes
 * after compilation, so lookups may come in any order. The search trusts the order of the rows: a
 * row in the wrong place can make itself or other rows impossible to find.
 */
#include "export/zvn2zv2/legacy/zvn_magic_values.h"

namespace zvn2zv2
{

namespace
{

// One row of the table. It stays a plain aggregate so that the rows can be written as brace pairs
// and the whole table can be constexpr.
struct MagicValueName
{
    // The search key. It must rise from row to row; of two equal values only the first could ever
    // be found.
    uint32_t Value;
    // A string literal with static lifetime: callers may keep the pointer and must not free it.
    const char* Name;
};

// Sorted by value.
constexpr MagicValueName MagicValueNames[ZVNMagicValueCount] = {
    {FileDirectoryMagicValue, "FileDirectoryMagicValue"},
    {DEP_StandardFrameDirectoryMagicValue, "DEP_StandardFrameDirectoryMagicValue"},
    {NullFrameDirectoryMagicValue, "NullFrameDirectoryMagicValue"},
    {VersionFrameDirectoryMagicValue, "VersionFrameDirectoryMagicValue"},
    {StandardFrameDirectoryMagicValue, "StandardFrameDirectoryMagicValue"},
    {StringTableMagicValue, "StringTableMagicValue"},
    {DEP_TextureMapKeyMagicValue, "DEP_TextureMapKeyMagicValue"},
    {TextureMapMagicValue, "TextureMapMagicValue"},
    {DEP_TexturesSectionMagicValue, "DEP_TexturesSectionMagicValue"},
    {TextureMapImageMagicValue, "TextureMapImageMagicValue"},
    {TextureSectionMagicValue, "TextureSectionMagicValue"},
    {TextureImageSectionMagicValue, "TextureImageSectionMagicValue"},
    {DEP_ConfigurationKeyMagicValue, "DEP_ConfigurationKeyMagicValue"},
    {DEP_ConfigurationDeltaMagicValue, "DEP_ConfigurationDeltaMagicValue"},
    {DEP_TransformKeyMagicValue, "DEP_TransformKeyMagicValue"},
    {DEP_TransformDeltaMagicValue, "DEP_TransformDeltaMagicValue"},
    {DEP_BoneExtentsMagicValue, "DEP_BoneExtentsMagicValue"},
    {DEP_TransformExtents, "DEP_TransformExtents"},
    {DEP_TransformsSectionMagicValue, "DEP_TransformsSectionMagicValue"},
    {SkeletonMagicValue, "SkeletonMagicValue"},
    {BoneMagicValue, "BoneMagicValue"},
    {SkeletonSectionMagicValue, "SkeletonSectionMagicValue"},
    {BoneSectionMagicValue, "BoneSectionMagicValue"},
    {DEP_MeshKeyMagicValue, "DEP_MeshKeyMagicValue"},
    {MeshMagicValue, "MeshMagicValue"},
    {MeshSectionMagicValue, "MeshSectionMagicValue"},
    {MeshVertexSetMagicValue, "MeshVertexSetMagicValue"},
    {MeshVertexSetSectionMagicValue, "MeshVertexSetSectionMagicValue"},
    {DEP_WeightsKeyMagicValue, "DEP_WeightsKeyMagicValue"},
    {RESERVED_Weights, "RESERVED_Weights"},
    {MeshWeightsMagicValue, "MeshWeightsMagicValue"},
    {DEP_ScalarChannelMagicValue, "DEP_ScalarChannelMagicValue"},
    {MeshVerticesMagicValue, "MeshVerticesMagicValue"},
    {MeshNormalsMagicValue, "MeshNormalsMagicValue"},
    {MeshFieldMagicValue, "MeshFieldMagicValue"},
    {MeshFieldSectionMagicValue, "MeshFieldSectionMagicValue"},
    {DEP_IndexSetMagicValue, "DEP_IndexSetMagicValue"},
    {MeshTrianglesMagicValue, "MeshTrianglesMagicValue"},
    {VectorChannelMagicValue, "VectorChannelMagicValue"},
    {VectorChannelSectionMagicValue, "VectorChannelSectionMagicValue"},
    {TransformChannelMagicValue, "TransformChannelMagicValue"},
    {TransformChannelSectionMagicValue, "TransformChannelSectionMagicValue"},
    {FormMagicValue, "FormMagicValue"},
    {FormSectionMagicValue, "FormSectionMagicValue"},
    {FormBoneChannelsMagicValue, "FormBoneChannelsMagicValue"},
    {FormMeshMagicValue, "FormMeshMagicValue"},
    {FormVertexSetWeightsMagicValue, "FormVertexSetWeightsMagicValue"},
    {FormPoseWeightsMagicValue, "FormPoseWeightsMagicValue"},
    {FormMeshSectionMagicValue, "FormMeshSectionMagicValue"},
    {FormSkeletonSectionMagicValue, "FormSkeletonSectionMagicValue"},
    {FormSkeletonMagicValue, "FormSkeletonMagicValue"},
    {FormMeshBoneSectionMagicValue, "FormMeshBoneSectionMagicValue"},
    {FormMeshBoneMagicValue, "FormMeshBoneMagicValue"},
    {MaterialMagicValue, "MaterialMagicValue"},
    {MaterialSectionMagicValue, "MaterialSectionMagicValue"},
    {DEP_MaterialSimpleDiffuseColor, "DEP_MaterialSimpleDiffuseColor"},
    {DEP_MaterialSimpleDiffuseTexture, "DEP_MaterialSimpleDiffuseTexture"},
    {ModelMagicValue, "ModelMagicValue"},
    {ModelSectionMagicValue, "ModelSectionMagicValue"},
    {RenderPassMagicValue, "RenderPassMagicValue"},
    {RenderPassFieldSectionMagicValue, "RenderPassFieldSectionMagicValue"},
    {RenderPassFieldAssignmentMagicValue, "RenderPassFieldAssignmentMagicValue"},
    {RenderPassFieldConstantMagicValue, "RenderPassFieldConstantMagicValue"},
    {RenderPassTrianglesMagicValue, "RenderPassTrianglesMagicValue"},
    {RenderPassSectionMagicValue, "RenderPassSectionMagicValue"},
    {DataExtensionMagicValue, "DataExtensionMagicValue"},
    {DataExtensionPropertyMagicValue, "DataExtensionPropertyMagicValue"},
    {DataExtensionPropertyValueMagicValue, "DataExtensionPropertyValueMagicValue"},
    {DataExtensionSectionMagicValue, "DataExtensionSectionMagicValue"},
    {DataExtensionReferenceMagicValue, "DataExtensionReferenceMagicValue"},
    {DataExtensionPropertySectionMagicValue, "DataExtensionPropertySectionMagicValue"},
    {DataExtensionValueSectionMagicValue, "DataExtensionValueSectionMagicValue"},
    {RuntimeVersionMagicValue, "RuntimeVersionMagicValue"},
    {ExporterVersionMagicValue, "ExporterVersionMagicValue"},
    {ModelerAxisSystemMagicValue, "ModelerAxisSystemMagicValue"},
    {VersionSectionMagicValue, "VersionSectionMagicValue"},
    {DEP_SoundTrackKeyMagicValue, "DEP_SoundTrackKeyMagicValue"},
    {DEP_SoundTrackDeltaMagicValue, "DEP_SoundTrackDeltaMagicValue"},
    {DEP_SoundTrackEntryMagicValue, "DEP_SoundTrackEntryMagicValue"},
    {DEP_TextTrackKeyMagicValue, "DEP_TextTrackKeyMagicValue"},
    {DEP_TextTrackDeltaMagicValue, "DEP_TextTrackDeltaMagicValue"},
    {DEP_TextTrackEntryMagicValue, "DEP_TextTrackEntryMagicValue      "},
    {DEP_SoundTrackSectionMagicValue, "DEP_SoundTrackSectionMagicValue"},
    {DEP_TextTrackSectionMagicValue, "DEP_TextTrackSectionMagicValue"},
    {AnimationMagicValue, "AnimationMagicValue"},
    {AnimationVectorTrackSectionMagicValue, "AnimationVectorTrackSectionMagicValue"},
    {AnimationVectorTrackKeysMagicValue, "AnimationVectorTrackKeysMagicValue"},
    {AnimationTransformTrackSectionMagicValue, "AnimationTransformTrackSectionMagicValue"},
    {AnimationTransformTrackKeysMagicValue, "AnimationTransformTrackKeysMagicValue"},
    {AnimationSectionMagicValue, "AnimationSectionMagicValue"},
    {VARExtensionMagicValue, "VARExtensionMagicValue"},
    {ApplicationExtensionMagicValue, "ApplicationExtensionMagicValue"},
    {NullTerminatorMagicValue, "NullTerminatorMagicValue"},
};

} // namespace

// Finds the first row whose value is not below MagicValue, then tests it for equality. The result
// is never null for a filled table, because an unknown value gets a placeholder text. With rows
// 10, 20, 30, 40, 50 a search for 40 looks at rows 2, 4 and 3 and ends on row 3, a match; a search
// for 45 looks at the same rows but ends on row 4, whose 50 differs, so it is unknown.
const char* GetMagicValueName(uint32_t MagicValue)
{
    // Throughout the loop, rows before Low are below MagicValue and rows from High on are not.
    uint32_t Low = 0;
    // High is exclusive and starts at the declared array size. Fewer initializers than that size
    // would leave zero rows with null names at the end and break the order, so the count and the
    // rows have to change together.
    uint32_t High = ZVNMagicValueCount;
    while (Low < High)
    {
        // Rounding down keeps Middle below High, so the read stays inside the table and the range
        // shrinks on each pass: Low 3 and High 4 give 3.
        const uint32_t Middle = (Low + High) / 2;
        if (MagicValueNames[Middle].Value < MagicValue)
        {
            // This row is too small to match, so it is left out; without the + 1 a range of one
            // row would never shrink.
            Low = Middle + 1;
        }
        else
        {
            // This row may be the match itself, so it stays reachable as the position where Low
            // can end.
            High = Middle;
        }
    }
    // Low equals the count when MagicValue is above every row, so the bound has to be tested
    // before the row is read.
    if (Low < ZVNMagicValueCount && MagicValueNames[Low].Value == MagicValue)
    {
        return MagicValueNames[Low].Name;
    }
    return "(unknown enum)";
}

} // namespace zvn2zv2
