#include "export/zarvel_material_export.h"

#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_interface.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_source_location.h"
#include "rt/zarvel_texture.h"
#include "rt/zarvel_texture_builder.h"

#include <cstdint>

namespace zarvel
{

namespace
{

// Texture settings.
constexpr uint32_t ForceWidthSetting = 12;  // "Force width to closest power of 2"
constexpr uint32_t MaximumWidthSetting = 13;
constexpr uint32_t ForceHeightSetting = 15; // "Force height to closest power of 2"
constexpr uint32_t MaximumHeightSetting = 16;
constexpr uint32_t NoAlphaFormatSetting = 19; // "No alpha"
constexpr uint32_t GenerateMIPMapsSetting = 27;
constexpr uint32_t MaximumMIPLevelsSetting = 29;
constexpr uint32_t MinimumWidthSetting = 30;
constexpr uint32_t MinimumHeightSetting = 31;
constexpr uint32_t AlphaFormatSetting = 36; // "Alpha"
constexpr uint32_t PixelDataSetting = 132;  // "Pixel data", a file settings section
constexpr int32_t DefaultPixelDataSection = 5;
constexpr int32_t RawStrideAlignment = 4;

// The raw choices of "No alpha" and "Alpha" and the layouts they store.
struct RawTextureChoice
{
    uint32_t Identifier;
    const pixel_layout* Layout;
};
constexpr RawTextureChoice RawTextureChoices[] = {
    {38, &RGB555PixelLayout},   {39, &RGB565PixelLayout},   {40, &RGBA5551PixelLayout}, {41, &RGBA4444PixelLayout},
    {20, &RGB888PixelLayout},   {42, &RGBA8888PixelLayout}, {43, &BGR555PixelLayout},   {44, &BGR565PixelLayout},
    {45, &BGRA5551PixelLayout}, {46, &BGRA4444PixelLayout}, {47, &BGR888PixelLayout},   {48, &BGRA8888PixelLayout},
};

// The Fjorn0/Fjorn1 choices and the FjornFlags they begin with; "Compress in YUV space" off
// adds FjornRGBSpace, and the choice's "Compression" is the compression strength.
struct FjornTextureChoice
{
    uint32_t Identifier;
    uint32_t Flags;
};
constexpr FjornTextureChoice FjornTextureChoices[] = {
    {21, 0},
    {37, FjornHasAlpha},
    {134, FjornUseFjorn1},
    {135, FjornUseFjorn1 | FjornHasAlpha},
};
constexpr uint32_t CompressionSetting = 24;      // "Compression", in a Fjorn choice
constexpr uint32_t CompressInYUVSetting = 106;   // "Compress in YUV space", in a Fjorn choice

// The S3TC choices and the S3TC format each begins; "8-bit S3TC auto alpha" chooses between
// explicit and interpolated alpha while encoding.
struct S3TCTextureChoice
{
    uint32_t Identifier;
    int32_t Format;
};
constexpr S3TCTextureChoice S3TCTextureChoices[] = {
    {22, S3TCRGB555},         {49, S3TCRGBA5551}, {50, S3TCRGBA8888Mapped}, {51, S3TCRGBA8888Interpolated},
    {34, S3TCBestMatch},
};

const FjornTextureChoice* FjornChoiceOf(uint32_t Choice)
{
    for (const FjornTextureChoice& Fjorn : FjornTextureChoices)
    {
        if (Fjorn.Identifier == Choice)
        {
            return &Fjorn;
        }
    }
    return nullptr;
}

const pixel_layout* RawLayoutOf(uint32_t Choice)
{
    for (const RawTextureChoice& Raw : RawTextureChoices)
    {
        if (Raw.Identifier == Choice)
        {
            return Raw.Layout;
        }
    }
    return nullptr;
}

const S3TCTextureChoice* S3TCChoiceOf(uint32_t Choice)
{
    for (const S3TCTextureChoice& S3TC : S3TCTextureChoices)
    {
        if (S3TC.Identifier == Choice)
        {
            return &S3TC;
        }
    }
    return nullptr;
}

// The level count of a W x H texture: 1 without MIP maps; with them one level per halving
// while both sides stay at their minima, and at most 1 + "Maximum MIP map levels" levels. The
// top level is always kept, even below the minima.
int32_t MIPLevelCountOf(const SettingsNode* Settings, int32_t Width, int32_t Height)
{
    if (!GetSettingBool(Settings, GenerateMIPMapsSetting))
    {
        return 1;
    }
    const int32_t MinimumWidth = GetSettingInteger(Settings, MinimumWidthSetting);
    const int32_t MinimumHeight = GetSettingInteger(Settings, MinimumHeightSetting);
    const int64_t Bound = 1 + int64_t(GetSettingInteger(Settings, MaximumMIPLevelsSetting));
    int32_t Levels = 0;
    while (Width >= MinimumWidth && Height >= MinimumHeight && Width > 0 && Height > 0 && Levels < Bound)
    {
        ++Levels;
        Width >>= 1;
        Height >>= 1;
    }
    return Levels > 0 ? Levels : 1;
}

// Builder with the image encoded into it. The codecs keep some of their working memory in the
// language's own containers, which throw when it runs out: the builder is then given back
// before the failure goes on to the export's fault guard.
TextureBuilder* Encoded(TextureBuilder* Builder, int32_t Width, int32_t Height, int32_t Stride, int32_t Levels,
                        const void* Pixels)
{
    try
    {
        EncodeImage(Builder, Width, Height, Stride, Levels, Pixels);
    }
    catch (...)
    {
        EndTextureInPlace(Builder, nullptr);
        throw;
    }
    return Builder;
}

// The builder for the tool's image, or null (with a message naming the texture) when it is
// stored by reference only.
TextureBuilder* EncodeToolImage(const ToolInterface& Tool, TextureNode* Node, TextureNode* Image, const char* Name)
{
    const SettingsNode* Settings = Node->Settings;
    const bool HasAlpha = Tool.TextureHasAlpha(Tool.Context, Image);
    const int32_t Width = Tool.GetTextureWidth(Tool.Context, Image);
    const int32_t Height = Tool.GetTextureHeight(Tool.Context, Image);
    const int32_t Stride = Tool.GetTextureStride(Tool.Context, Image);
    const uint8_t* Pixels = Tool.GetTexturePixels(Tool.Context, Image);
    // An image without area cannot be resampled (its scale would divide by zero).
    if (Width <= 0 || Height <= 0 || Pixels == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Texture %s stored by reference only", ZARVEL_HERE, Name);
        return nullptr;
    }

    int32_t AllowedWidth = Width;
    int32_t AllowedHeight = Height;
    const uint32_t Flags = (GetSettingBool(Settings, ForceWidthSetting) ? 1u : 0u) |
                           (GetSettingBool(Settings, ForceHeightSetting) ? 2u : 0u);
    FindAllowedTextureDimensions(1, 1, GetSettingInteger(Settings, MaximumWidthSetting),
                                 GetSettingInteger(Settings, MaximumHeightSetting), Flags, AllowedWidth,
                                 AllowedHeight);
    const int32_t Levels = MIPLevelCountOf(Settings, AllowedWidth, AllowedHeight);

    const uint32_t FormatSetting = HasAlpha ? AlphaFormatSetting : NoAlphaFormatSetting;
    const uint32_t Choice = GetSettingChoice(Settings, FormatSetting);
    const pixel_layout* Layout = RawLayoutOf(Choice);
    if (const FjornTextureChoice* Fjorn = FjornChoiceOf(Choice))
    {
        const bool YUV = GetChoiceItemInteger(Settings, FormatSetting, CompressInYUVSetting) != 0;
        const uint32_t FjornFlags = Fjorn->Flags | (YUV ? 0u : uint32_t(FjornRGBSpace));
        return Encoded(BeginFjornTexture(AllowedWidth, AllowedHeight,
                                         GetChoiceItemInteger(Settings, FormatSetting, CompressionSetting), FjornFlags),
                       Width, Height, Stride, Levels, Pixels);
    }
    if (const S3TCTextureChoice* S3TC = S3TCChoiceOf(Choice))
    {
        return Encoded(S3TC->Format == S3TCBestMatch ? BeginBestMatchS3TCTexture(AllowedWidth, AllowedHeight)
                                                     : BeginS3TCTexture(AllowedWidth, AllowedHeight, S3TC->Format),
                       Width, Height, Stride, Levels, Pixels);
    }
    if (Layout == nullptr)
    {
        Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Unrecognized image format identifier for texture %s",
            ZARVEL_HERE, Name);
        return nullptr;
    }
    // The source is the tool's image at its own size; the builder resamples every level.
    return Encoded(BeginRawTexture(AllowedWidth, AllowedHeight, *Layout, RawStrideAlignment), Width, Height, Stride,
                   Levels, Pixels);
}

void PlacePixels(ParseContext& Context, const texture& Texture)
{
    if (Context.Writer == nullptr)
    {
        return;
    }
    const int32_t Section = SectionSetting(Context.FileSettings, PixelDataSetting, DefaultPixelDataSection);
    for (int32_t Image = 0; Image < Texture.Images.Count; ++Image)
    {
        const ArrayReference<texture_mip_level>& Levels = Texture.Images.Items[Image].MIPLevels;
        for (int32_t Level = 0; Level < Levels.Count; ++Level)
        {
            if (Levels.Items[Level].Pixels.Items != nullptr)
            {
                PlaceObject(Context.Writer, Levels.Items[Level].Pixels.Items, Section);
            }
        }
    }
}

// The map list of Material: Count entries from the arena, none filled yet. False when the
// arena is exhausted (the material then keeps no maps).
bool AllocateMaps(MemoryArena* Arena, int32_t Count, material& Material)
{
    Material.Maps = {0, nullptr};
    if (Count <= 0)
    {
        return true;
    }
    const uint64_t Size = uint64_t(Count) * sizeof(material_map);
    if (Size > UINT32_MAX)
    {
        return false;
    }
    Material.Maps.Items = static_cast<material_map*>(ArenaAllocate(Arena, static_cast<uint32_t>(Size)));
    return Material.Maps.Items != nullptr;
}

// A map is kept only when it leads to an exported material and says what it is used for.
void FillMaps(ParseContext& Context, MaterialNode* Node, material& Material)
{
    const ToolInterface& Tool = *Context.Tool;
    MaterialNode* Maps = Tool.GetMaterialMaps(Tool.Context, Node);
    if (Maps == nullptr)
    {
        return;
    }
    const int32_t Count = Tool.GetMaterialMapCount(Tool.Context, Maps);
    if (AllocateMaps(Context.Arena, Count, Material))
    {
        for (int32_t Index = 0; Index < Count; ++Index)
        {
            MaterialNode* Map = Tool.GetMaterialMap(Tool.Context, Maps, Index);
            if (Map == nullptr || Map->Material == nullptr)
            {
                continue;
            }
            const char* Usage = Tool.GetMaterialMapUsage(Tool.Context, Maps, Context.StringTable, Index);
            if (Usage == nullptr || Usage[0] == '\0')
            {
                continue;
            }
            material_map& Entry = Material.Maps.Items[Material.Maps.Count++];
            InitializeDefaultObject(MaterialMapType, &Entry);
            Entry.Usage = Usage;
            Entry.Map = Map->Material;
        }
    }
    Tool.ReleaseMaterialMaps(Tool.Context, Maps);
}

} // namespace

void ExportTexture(ParseContext& Context, TextureNode* Node)
{
    const ToolInterface& Tool = *Context.Tool;
    const char* Name = Tool.GetTextureName(Tool.Context, Node, Context.StringTable);
    if (Name == nullptr)
    {
        Name = ""; // for the messages only
    }
    const bool DataIncluded = IsDataIncluded(Node->Settings);
    TextureBuilder* Builder = nullptr;
    if (DataIncluded)
    {
        if (TextureNode* Image = Tool.GetTextureImage(Tool.Context, Node))
        {
            try
            {
                Builder = EncodeToolImage(Tool, Node, Image, Name);
            }
            catch (...)
            {
                Tool.ReleaseTextureImage(Tool.Context, Image);
                throw;
            }
            Tool.ReleaseTextureImage(Tool.Context, Image);
        }
        else
        {
            Log(WarningLogMessage, ExporterLogOrigin, "%s(%d): Texture %s stored by reference only", ZARVEL_HERE,
                Name);
        }
    }
    if (Builder == nullptr)
    {
        Builder = BeginRawTexture(0, 0, RGBA8888PixelLayout, RawStrideAlignment);
    }
    texture* Texture =
        EndTextureInPlace(Builder, ArenaAllocate(Context.Arena, GetResultingTextureSize(Builder)));
    if (Texture == nullptr)
    {
        return;
    }
    ArrayOfReferences<texture>& Textures = Context.FileInfo.Textures;
    // The list holds one entry per texture node, and this runs once per included node.
    if (Textures.Count < Context.Capacity.Textures)
    {
        Textures.Items[Textures.Count++] = Texture;
    }
    Texture->FromFileName = Tool.GetTextureFileName(Tool.Context, Node);
    Node->Texture = Texture;
    PlacePixels(Context, *Texture);
    if (DataIncluded)
    {
        Tool.AttachToolData(Tool.Context, Node, &Texture->ExtendedData);
    }
}

void CreateMaterialRecord(ParseContext& Context, MaterialNode* Node)
{
    material* Material = static_cast<material*>(ArenaAllocate(Context.Arena, sizeof(material)));
    if (Material == nullptr)
    {
        return;
    }
    InitializeDefaultObject(MaterialType, Material);
    ArrayOfReferences<material>& Materials = Context.FileInfo.Materials;
    // The list holds one entry per material node, and this runs once per included node.
    if (Materials.Count < Context.Capacity.Materials)
    {
        Materials.Items[Materials.Count++] = Material;
    }
    const ToolInterface& Tool = *Context.Tool;
    Material->Name = Tool.GetMaterialName(Tool.Context, Node, Context.StringTable);
    Node->Material = Material;
}

void ExportMaterial(ParseContext& Context, MaterialNode* Node, int32_t& MaterialIndex)
{
    // The first pass made the records in this same order, so record MaterialIndex of the
    // file's list is the node's own; it is reached through the node, so that a record the
    // first pass could not make (the node has none) shifts no other material's filling.
    ++MaterialIndex;
    if (Node->Material == nullptr)
    {
        return;
    }
    material& Material = *Node->Material;
    const ToolInterface& Tool = *Context.Tool;
    if (IsDataIncluded(Node->Settings))
    {
        FillMaps(Context, Node, Material);
    }
    if (TextureNode* Texture = Tool.GetMaterialTexture(Tool.Context, Node))
    {
        Material.Texture = Texture->Texture; // null until that texture is exported
    }
    if (IsToolDataIncluded(Node->Settings))
    {
        Tool.AttachToolData(Tool.Context, Node, &Material.ExtendedData);
    }
}

} // namespace zarvel
