/*
 * Builds the trees of export settings, one requester per kind of setting group, out of constant
 * tables. The New...Settings functions pass blocks of ItemDefinition to NewDefinedRequester, which
 * adds them in order through AddItems and AddItem. A combobox entry calls its ChoicesMaker, which
 * builds a separate list of choice requesters and may go back into AddItems to give a choice
 * sub-settings of its own. Enabling links are resolved by identifier inside the requester being
 * filled, so an enabling item must be added before the items that depend on it. The arena passed
 * in is the only state the functions share, and a failed allocation travels up as null or false
 * until the outermost function returns null instead of a half-filled requester.
 */
#include "export/zarvel_export_requesters.h"

#include "rt/zarvel_record_types.h"
#include "rt/zarvel_zv2_format.h"

#include <initializer_list>
#include <span>

namespace zarvel
{

namespace
{

// Declared ahead because the two types refer to each other: ChoicesMaker takes an ItemDefinition,
// and ItemDefinition holds a ChoicesMaker.
struct ItemDefinition;
// Makes the choices requester of a combobox item.
using ChoicesMaker = Requester* (*)(MemoryArena* Arena, const ItemDefinition& Item);

// One item of a requester as its table lists it.
struct ItemDefinition
{
    // Selects the branch of AddItem and with it the fields that are read; the helpers below fill
    // the fields a kind has no use for with zero or null.
    uint32_t Kind;
    // Has to be unique within one requester only, since links are looked up there: 96 is "Include
    // variant types" in the file settings and "Swap R and B channels" in the mesh settings.
    uint32_t Identifier;
    // Null for separators, which carry neither a label nor a help text.
    const char* Label;
    // Kept as double for both kinds. AddItem narrows the limits to float for a number and converts
    // them to int32_t for a slider, where they are positions and not mapped values.
    double Minimum; // numbers and sliders
    double Maximum;
    // A double holds any 32-bit integer exactly, so a slider position or a choice identifier such
    // as 142 comes back unchanged when AddItem casts it.
    double Default; // checkbox: 0 or 1; slider: the position; combobox: the default choice
    // Read for sliders only and null for the other kinds.
    SliderMapFunction Map;
    // Must be set for a combobox, because AddItem calls it without a test; the other kinds leave
    // it null.
    ChoicesMaker Choices;
    // Zero is reserved for "none", so no item that enables others may have the identifier 0.
    uint32_t EnabledBy; // the enabling item, earlier in the same requester; 0 for none
    const char* Help;
};

// This helper and the four after it are constexpr so that the tables can be constants with static
// storage. They fill ItemDefinition by position, so a field added or moved in the struct has to be
// followed in all five.
constexpr ItemDefinition Check(uint32_t Identifier, const char* Label, bool Default, uint32_t EnabledBy,
                               const char* Help)
{
    return {CheckboxItem, Identifier, Label, 0, 0, Default ? 1.0 : 0.0, nullptr, nullptr, EnabledBy, Help};
}

// The limits and the default are in the unit of the setting itself. They become floats when the
// item is made, so 0.00001 turns into the nearest float and a later comparison should be made in
// float too.
constexpr ItemDefinition Number(uint32_t Identifier, const char* Label, double Minimum, double Maximum,
                                double Default, uint32_t EnabledBy, const char* Help)
{
    return {NumberItem, Identifier, Label, Minimum, Maximum, Default, nullptr, nullptr, EnabledBy, Help};
}

// Minimum, Maximum and Default are slider positions and Map turns a position into the value it
// stands for. With PowerOfTwo, a default of 5 therefore means 32 and not 5.
constexpr ItemDefinition Slider(uint32_t Identifier, const char* Label, int32_t Minimum, int32_t Maximum,
                                int32_t Default, SliderMapFunction Map, uint32_t EnabledBy, const char* Help)
{
    return {SliderItem, Identifier, Label, double(Minimum), double(Maximum), double(Default), Map, nullptr, EnabledBy,
            Help};
}

// A separator needs an identifier like any other item, and it may also hang on an enabling item:
// Separator(55, 52) follows the "Compress animation data" checkbox together with the curve
// settings around it.
constexpr ItemDefinition Separator(uint32_t Identifier, uint32_t EnabledBy = 0)
{
    return {SeparatorItem, Identifier, nullptr, 0, 0, 0, nullptr, nullptr, EnabledBy, nullptr};
}

// Default is the identifier of a choice, not its index in the list, and Choices must produce a
// choice with that identifier. EnabledBy is fixed at 0, so a combobox made this way does not
// depend on another item.
constexpr ItemDefinition Combo(uint32_t Identifier, const char* Label, ChoicesMaker Choices, uint32_t Default,
                               const char* Help)
{
    return {ComboBoxItem, Identifier, Label, 0, 0, double(Default), nullptr, Choices, 0, Help};
}

// The slider position is the value itself, as for bones per vertex or MIP map levels.
constexpr SliderMapFunction Linear = IdentitySliderMap;
// The slider position is an exponent, so the range 0 to 12 used in the tables stands for 1 to
// 4096.
constexpr SliderMapFunction PowerOfTwo = PowerOfTwoSliderMap;

// Choices.

struct ChoiceDefinition
{
    // The number by which a combobox default and AddChoiceItems find this choice. The tables are
    // not sorted by it and have gaps, so a choice must be looked up and not indexed.
    uint32_t Identifier;
    const char* Name;
    const char* Help;
};

// Makes a requester without a parent and hangs one child requester under it for each entry, in
// table order. A choice is a full requester and not a plain string, which is what lets
// AddChoiceItems put settings inside it. Returns null if any allocation fails; the requesters made
// up to then are not released here but stay in the arena.
Requester* NewChoices(MemoryArena* Arena, uint32_t Identifier, const char* Name,
                      std::span<const ChoiceDefinition> Choices)
{
    // The list has no parent because it belongs to a combobox item, and AddItem makes that
    // connection with SetComboBoxChoices once the list is complete.
    Requester* List = NewRequester(Arena, Identifier, Name, nullptr, nullptr);
    if (List == nullptr)
    {
        return nullptr;
    }
    for (const ChoiceDefinition& Choice : Choices)
    {
        // Passing List as the parent is what attaches the choice, so the returned pointer is
        // needed only for the failure test.
        if (NewRequester(Arena, Choice.Identifier, Choice.Name, List, Choice.Help) == nullptr)
        {
            return nullptr;
        }
    }
    return List;
}

// The items of Definitions added to Target in order; false when the arena ran out.
bool AddItems(Requester* Target, std::span<const ItemDefinition> Definitions);

// A choice of Choices carrying the items of Definitions as its sub-settings.
bool AddChoiceItems(Requester* Choices, uint32_t Choice, std::span<const ItemDefinition> Definitions)
{
    // The result is false both when the list has no such choice and when the arena ran out. A
    // mistyped choice identifier in a table thus makes the whole settings requester fail instead
    // of silently dropping the sub-settings.
    Requester* Found = FindChildRequester(Choices, Choice);
    return Found != nullptr && AddItems(Found, Definitions);
}

// The default of the combobox that uses this table, 142, must stay in it; it is the choice that
// leaves the coordinate system of the tool as it is.
constexpr ChoiceDefinition CoordinateSystemChoices[] = {
    {142, "Use tool's coordinates", "This setting passes through the tool's coordinate system unchanged."},
    {138, "Right-handed, Y up", "This setting gives the file a right-handed coordinate system with the Y axis pointing up."},
    {139, "Right-handed, Z up", "This setting gives the file a right-handed coordinate system with the Z axis pointing up."},
    {140, "Left-handed, Y up", "This setting gives the file a left-handed coordinate system with the Y axis pointing up."},
    {141, "Left-handed, Z up", "This setting gives the file a left-handed coordinate system with the Z axis pointing up."},
};

// The unnamed parameter is there to fit the ChoicesMaker signature. This list is the same wherever
// it is used, so nothing in the item matters to it.
Requester* MakeCoordinateSystems(MemoryArena* Arena, const ItemDefinition&)
{
    return NewChoices(Arena, 137, "Coordinate system", CoordinateSystemChoices);
}

// The identifiers are setting numbers and not the compression types 0, 1 and 2 that SectionFormats
// holds, so a selected choice has to be translated before it is used as a type. The file settings
// start with 133.
constexpr ChoiceDefinition FileCompressionChoices[] = {
    {72, "No compression", "This setting disables all file-level compression."},
    {73, "Zimble-0 Compression",
     "This setting enables an older version of Zimble file compression, Nortessa' custom compressor."},
    {133, "Zimble-1 Compression", "This setting enables Zimble file compression, Nortessa' custom compressor."},
};

// The identifier 71 of the list is distinct from 70, the combobox that owns it, and from the
// choices below it.
Requester* MakeFileCompressions(MemoryArena* Arena, const ItemDefinition&)
{
    return NewChoices(Arena, 71, "File compression", FileCompressionChoices);
}

constexpr const char* SectionHelp = "This combobox selects the file section in which to put this type of data.";
// Serves both as the identifier of the first choice in a section list and as the default of the
// section comboboxes, so the two cannot drift apart.
constexpr uint32_t DefaultPlacementChoice = 124;
// MakeSections serves many comboboxes, and this offset gives each its own list identifier:
// combobox 125 gets 32893 and combobox 126 gets 32894. The sum stays distinct from the small
// setting identifiers in the tables.
constexpr uint32_t SectionChoicesOffset = 0x8000; // a section combo's choices: its identifier plus this
// The section number can be recovered by subtracting this base, so section 3 is choice 131075. The
// base lies above the list identifiers that the tables here produce with SectionChoicesOffset,
// which keeps the two ranges apart.
constexpr uint32_t FirstSectionChoice = 0x20000;  // the choice of section s: this plus s

// "(allow default placement)" and one choice per standard section, under the combo's name.
Requester* MakeSections(MemoryArena* Arena, const ItemDefinition& Item)
{
    // The array can be local because NewChoices reads it before returning and passes on only the
    // string pointers, which refer to literals and outlive the call.
    const ChoiceDefinition DefaultPlacement[] = {
        {DefaultPlacementChoice, "(allow default placement)",
         "When this option is selected, then the type will be stored wherever it would normally go in the file "
         "format, which is in part determined by where other types are going."},
    };
    // Unlike the other makers, this one reads the item: the identifier and label of the combobox
    // give the list its identifier and name. The single entry goes in first, so the default
    // placement precedes the numbered sections.
    Requester* List = NewChoices(Arena, Item.Identifier + SectionChoicesOffset, Item.Label, DefaultPlacement);
    // The test of List also covers a failed NewChoices: the loop is then skipped and the null is
    // returned below.
    for (uint32_t Section = 0; Section < StandardSectionCount && List != nullptr; ++Section)
    {
        if (NewRequester(Arena, FirstSectionChoice + Section, GetStandardSectionName(static_cast<int32_t>(Section)),
                         List, "A section in the file format.") == nullptr)
        {
            return nullptr;
        }
    }
    return List;
}

// Of these three choices only 177 has sub-settings, which MakeRootMotionTypes adds after the list
// is built.
constexpr ChoiceDefinition RootMotionChoices[] = {
    {176, "No root motion accumulation", "This setting leaves the animation as-is, with no motion accumulation."},
    {177, "Constant Motion Extraction (CME)",
     "This setting stores root motion as a constant movement plus a non-constant offset."},
    {178, "Variable Delta Accumulation (VDA)",
     "This setting stores root motion as a regular curve, and calculates accumulation at run-time."},
};

// One text for six settings, the position and rotation tolerances on the three axes.
constexpr const char* ToleranceHelp =
    "This slider controls the metric used to determine whether or not a root bone has been displaced for purposes of "
    "accumulation, or whether it has effectively stayed in the same place (modulo small differences between the "
    "first and last frame).";

// Placed inside choice 177, so these settings belong to constant motion extraction and not to the
// animation requester itself. The lower limit is above zero on every axis; the upper limit is
// 10000 for positions and 360 for rotations.
constexpr ItemDefinition ConstantMotionItems[] = {
    Number(158, "X Position Tolerance", 0.00001, 10000, 10, 0, ToleranceHelp),
    Number(159, "Y Position Tolerance", 0.00001, 10000, 10, 0, ToleranceHelp),
    Number(160, "Z Position Tolerance", 0.00001, 10000, 10, 0, ToleranceHelp),
    Number(161, "X Rotation Tolerance", 0.00001, 360, 10, 0, ToleranceHelp),
    Number(162, "Y Rotation Tolerance", 0.00001, 360, 10, 0, ToleranceHelp),
    Number(163, "Z Rotation Tolerance", 0.00001, 360, 10, 0, ToleranceHelp),
};

// Works in two steps because a choice must exist before it can take items: the list is made from
// the table, then choice 177 is found in it and filled. If the second step fails, the list is
// dropped and null is returned, so a list without its tolerances does not get out.
Requester* MakeRootMotionTypes(MemoryArena* Arena, const ItemDefinition&)
{
    Requester* List = NewChoices(Arena, 175, "Root Motion Types", RootMotionChoices);
    return AddChoiceItems(List, 177, ConstantMotionItems) ? List : nullptr;
}

// The four texture comboboxes, with and without alpha, for colour and for normal or bump maps, all
// offer this complete table and differ only in their defaults and in the YUV setting. The order is
// not that of the identifiers: 20 comes fifth, after 41. The defaults 134 and 135 must remain in
// it.
constexpr ChoiceDefinition TextureFormatChoices[] = {
    {38, "Raw RGB 555", "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel RGB data."},
    {39, "Raw RGB 565",
     "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel RGB data, with the green "
     "channel using an extra bit."},
    {40, "Raw RGBA 5551",
     "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel RGB data, with a 1 bit alpha "
     "channel."},
    {41, "Raw RGBA 4444", "This setting stores textures as uncompressed, 2-byte per pixel, 4-bit per channel RGBA data."},
    {20, "Raw RGB 888", "This setting stores textures as uncompressed, 3-byte per pixel, 8-bit per channel RGB data."},
    {42, "Raw RGBA 8888",
     "This setting stores textures as uncompressed, 4-byte per pixel, 8-bit per channel RGBA data."},
    {43, "Raw BGR 555 (no compression)",
     "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel BGR data."},
    {44, "Raw BGR 565 (no compression)",
     "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel BGR data, with the green "
     "channel using an extra bit."},
    {45, "Raw BGRA 5551 (no compression)",
     "This setting stores textures as uncompressed, 2-byte per pixel, 5-bit per channel BGR data, with a 1 bit alpha "
     "channel."},
    {46, "Raw BGRA 4444 (no compression)",
     "This setting stores textures as uncompressed, 2-byte per pixel, 4-bit per channel BGRA data."},
    {47, "Raw BGR 888 (no compression)",
     "This setting stores textures as uncompressed, 3-byte per pixel, 8-bit per channel BGR data."},
    {48, "Raw BGRA 8888 (no compression)",
     "This setting stores textures as uncompressed, 4-byte per pixel, 8-bit per channel BGRA data."},
    {21, "Fjorn0 still-image compression",
     "This is a backwards-compatibility option for storing images with Fjorn0 image compression."},
    {37, "Fjorn0 still-image compression with alpha channel",
     "This is a backwards-compatibility option for storing images with Fjorn0 image compression."},
    {134, "Fjorn1 still-image compression", "This setting stores textures as Fjorn1-compressed images."},
    {135, "Fjorn1 still-image compression with alpha channel",
     "This setting stores textures as Fjorn1-compressed images with an alpha channel."},
    {22, "4-bit S3TC no alpha", "This setting stores textures as 4-bit-per-pixel S3TC compressed images."},
    {49, "4-bit S3TC 1-bit alpha",
     "This setting stores textures as 4-bit-per-pixel S3TC compressed images, but trades some image quality for the "
     "ability to store 1-bit of alpha information per pixel (basically, an alpha mask)."},
    {50, "8-bit S3TC explicit alpha",
     "This setting stores textures as 8-bit-per-pixel S3TC compressed images with an explicitly encoded alpha "
     "channel."},
    {51, "8-bit S3TC interpolated alpha",
     "This setting stores textures as 8-bit-per-pixel S3TC compressed images with the alpha channel encoded in the "
     "same compressed fashion as the the colors."},
    {34, "8-bit S3TC auto alpha",
     "This setting tries both 8-bit-per-pixel S3TC formats and picks whichever one more faithfully reproduces the "
     "source texture."},
};

// Each number here must also occur in TextureFormatChoices. AddChoiceItems reports a missing one
// as a failure, and that would make NewTextureSettings return null.
constexpr uint32_t FjornChoices[] = {21, 37, 134, 135};

// The texture formats; each Fjorn choice carries its compression ratio and whether it
// compresses in YUV space (on by default for colour textures, off for normal and bump maps).
Requester* MakeTextureFormats(MemoryArena* Arena, bool CompressInYUV)
{
    // Built on each call because the checkbox default depends on CompressInYUV. The items made
    // from it take over the values and the pointers to literals, not the address of this array, so
    // it may go out of scope afterwards.
    const ItemDefinition FjornItems[] = {
        Slider(24, "Compression", 1, 64, 15, Linear, 0, "Fjorn's compression ratio is adjustable."),
        Check(106, "Compress in YUV space", CompressInYUV, 0,
              "This setting makes Fjorn convert the texture to YUV prior to compressing."),
    };
    Requester* List = NewChoices(Arena, 23, "Compression Types", TextureFormatChoices);
    // Every Fjorn choice receives its own slider and checkbox, which makes eight items per list.
    // The texture requester has four such lists, so a ratio set under one choice of one combobox
    // is a different item from the ratio under another, although both have the identifier 24.
    for (uint32_t Choice : FjornChoices)
    {
        if (!AddChoiceItems(List, Choice, FjornItems))
        {
            return nullptr;
        }
    }
    return List;
}

// A ChoicesMaker receives only the arena and the item, so the YUV default cannot be passed through
// the table. This wrapper and the next one fix it to on and off.
Requester* MakeColorTextureFormats(MemoryArena* Arena, const ItemDefinition&)
{
    return MakeTextureFormats(Arena, true);
}

Requester* MakeNormalTextureFormats(MemoryArena* Arena, const ItemDefinition&)
{
    return MakeTextureFormats(Arena, false);
}

// Building requesters from the tables.

RequesterItem* FindOwnItem(const Requester* Target, uint32_t Identifier)
{
    // Walks the items of this one requester in the order they were added and returns the first
    // match. It does not descend into combobox choices, so an item inside a choice cannot be
    // linked to an item outside it. Null means that no such item has been added yet.
    for (RequesterItem* Item = Target->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        if (Item->Identifier == Identifier)
        {
            return Item;
        }
    }
    return nullptr;
}

// Turns one table entry into a live item at the end of Target and returns it, or null on failure.
// The enabling link is not made here but in AddItems, since it needs the items that came before.
RequesterItem* AddItem(Requester* Target, const ItemDefinition& Item)
{
    switch (Item.Kind)
    {
    case CheckboxItem:
        return AddCheckbox(Target, Item.Identifier, Item.Label, Item.Default != 0, Item.Help);
    case NumberItem:
        // The table values are doubles and a number item works in float, so the limits and the
        // default are rounded here; 0.00001 has no exact float.
        return AddNumber(Target, Item.Identifier, Item.Label, static_cast<float>(Item.Minimum),
                         static_cast<float>(Item.Maximum), static_cast<float>(Item.Default), Item.Help);
    case SliderItem:
        // The casts lose nothing, because the Slider helper took these values as int32_t in the
        // first place.
        return AddSlider(Target, Item.Identifier, Item.Label, static_cast<int32_t>(Item.Minimum),
                         static_cast<int32_t>(Item.Maximum), static_cast<int32_t>(Item.Default), Item.Map, Item.Help);
    case ComboBoxItem: {
        // The combobox joins Target before its choices exist. If the choices then fail, it stays
        // behind without a list, which is acceptable only because the null returned here makes the
        // callers give up the whole requester.
        RequesterItem* Made = AddComboBox(Target, Item.Identifier, Item.Label, Item.Help);
        // The choices go into the arena of the requester that owns the combobox, so both live
        // equally long. The whole item is passed on since MakeSections derives its list from the
        // identifier and label.
        Requester* Choices = Made != nullptr ? Item.Choices(Target->Arena, Item) : nullptr;
        if (Choices == nullptr)
        {
            return nullptr;
        }
        SetComboBoxChoices(Made, Choices);
        // Must come after the list is built, as the default is a pointer to one of its choices:
        // for the file compression combobox, 133 is looked up in the list just made and leads to
        // the Zimble-1 choice.
        SetComboBoxDefault(Made, FindChildRequester(Choices, static_cast<uint32_t>(Item.Default)));
        return Made;
    }
    // Separators end up here, and so would any kind without a case of its own.
    default:
        return AddSeparator(Target, Item.Identifier);
    }
}

// Can be entered again while it is running. For texture combobox 19, AddItem calls
// MakeColorTextureFormats, which calls AddChoiceItems for choice 134, which calls this function on
// that choice with the Fjorn items. Each level fills a different requester, so the calls do not
// disturb each other.
bool AddItems(Requester* Target, std::span<const ItemDefinition> Definitions)
{
    for (const ItemDefinition& Definition : Definitions)
    {
        RequesterItem* Made = AddItem(Target, Definition);
        // Stops at the first failure and leaves the items already added in Target, so a caller
        // must discard Target when the result is false.
        if (Made == nullptr)
        {
            return false;
        }
        if (Definition.EnabledBy != 0)
        {
            // The search covers what Target holds so far, including items of earlier blocks. Links
            // may form a chain: number 152 is enabled by checkbox 114, which is enabled by
            // checkbox 52. This works because 52 comes before 114 and 114 before 152 in the table.
            SetEnablingItem(Made, FindOwnItem(Target, Definition.EnabledBy));
        }
    }
    return true;
}

// Concatenates the blocks into one requester, so several object kinds can share a table. The order
// of Blocks sets the order of the items, and it matters for links across blocks, such as the axis
// checkboxes that need item 97 from the block before them. Each call makes new items, so two
// requesters built from one table do not share values.
Requester* NewDefinedRequester(MemoryArena* Arena, uint32_t Identifier, const char* Name, const char* Description,
                               std::initializer_list<std::span<const ItemDefinition>> Blocks)
{
    // The requester is made without a parent; placing it in a larger tree is left to the caller.
    Requester* Made = NewRequester(Arena, Identifier, Name, nullptr, Description);
    for (std::span<const ItemDefinition> Block : Blocks)
    {
        // The null test sits inside the loop so that a failed NewRequester and a failed block take
        // the same exit.
        if (Made == nullptr || !AddItems(Made, Block))
        {
            return nullptr;
        }
    }
    return Made;
}

// The tables.

constexpr const char* IncludeToolDataHelp = "This checkbox controls whether or not extra attributes and properties of "
                                            "this item will be included in the exported file.";

// At the start of every requester of an object.
constexpr ItemDefinition InclusionItems[] = {
    Check(75, "Include reference in export", true, 0,
          "This checkbox controls whether or not there is any mention of this item in the exported file "
          "whatsoever."),
    Check(2, "Include data in export", true, 75,
          "This checkbox controls whether or not the data of this item will be stored."),
    Check(66, "Include art tool specific data", true, 0, IncludeToolDataHelp),
    Separator(80),
};

// Holds settings of the export's own windows rather than of an object, which is why the root
// requester leaves out InclusionItems. The limits and defaults of the two sizes are 600 to 4096
// with 640 for the width, and 300 to 4096 with 480 for the height.
constexpr ItemDefinition RootItems[] = {
    Number(147, "Main window width", 600, 4096, 640, 0,
           "This value controls the width of the export settings window."),
    Number(148, "Main window height", 300, 4096, 480, 0,
           "This value controls the height of the export settings window."),
    Check(67, "Auto close on exit", false, 0,
          "If this checkbox is checked, the export progress window will automatically close itself when the export "
          "is complete."),
};

// The file requester has no "Include reference" or "Include data" checkbox, so it lists checkbox
// 66 itself instead of using InclusionItems. The alignment sliders store exponents: the defaults 2
// and 5 stand for 4 and 32 bytes, and the top position 12 stands for 4096. Separator 131 ends the
// fixed part, and NewFileSettings appends the comboboxes of the record types after it.
constexpr ItemDefinition FileItems[] = {
    Check(94, "Include exporter info", true, 0,
          "When checked, the name and version of this exporter will be included in the exported file."),
    Check(66, "Include art tool specific data", true, 0, IncludeToolDataHelp),
    Combo(136, "Coordinate system", MakeCoordinateSystems, 142,
          "This combobox controls what coordinate system the file will be natively stored in."),
    Check(144, "Rescale scene on export", false, 0,
          "When checked, the scene will be rescaled during export to the desired units per meter that you specify "
          "in the associated units per meter edit box."),
    Number(145, "Units per Meter", 0.0001, 1000, 1, 144,
           "If scene rescaling is enabled, this value controls the desired output units per meter to which to "
           "scale."),
    Separator(146),
    Combo(70, "File compression", MakeFileCompressions, 133,
          "This combobox controls what type of compression is used to compress the exported file."),
    Slider(74, "Object alignment", 0, 12, 2, PowerOfTwo, 0,
           "This slider controls the alignment of individual records in the resulting file."),
    Slider(87, "Vertex object alignment", 0, 12, 5, PowerOfTwo, 0,
           "This slider controls the alignment of vertex buffers in the resulting file."),
    Check(95, "Include type table", true, 0,
          "When checked, structural information will be included in the file that defines the file format, such "
          "any version of Zarvel greater than (or equal to) 2.0 will be able to read it."),
    Check(96, "Include variant types", true, 0,
          "When checked, the exported file will include structural information necessary to parse extended and "
          "flexible data fields, such as vertex arrays and art tool extensions."),
    Separator(123),
    Combo(125, "Types default", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(126, "Objects default", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(127, "Rigid vertices", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(128, "Rigid indices", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(129, "Deformable vertices", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(130, "Deformable indices", MakeSections, DefaultPlacementChoice, SectionHelp),
    Combo(132, "Pixel data", MakeSections, DefaultPlacementChoice, SectionHelp),
    Separator(131),
};

// The move-to-origin axes, after "Move to Origin" (97) in the animation and model requesters.
constexpr ItemDefinition MoveToOriginAxisItems[] = {
    Check(167, "X Translation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to move the object to 0 along the X axis."),
    Check(168, "Y Translation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to move the object to 0 along the Y axis."),
    Check(169, "Z Translation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to move the object to 0 along the Z axis."),
    Check(170, "X Orientation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to rotate the object around the X axis."),
    Check(171, "Y Orientation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to rotate the object around the Y axis."),
    Check(172, "Z Orientation", true, 97,
          "If this checkbox is checked, move-to-origin will be allowed to rotate the object around the Z axis."),
};

// "Move to Origin" must stay in this block, ahead of MoveToOriginAxisItems, because the six axis
// checkboxes look up 97 when they are added. The oversampling slider is linear, so its default of
// 2 means a factor of two.
constexpr ItemDefinition AnimationItems[] = {
    Slider(173, "Oversampling", 1, 8, 2, Linear, 0,
           "This slider controls the amount of oversampling for the animation."),
    Check(97, "Move to Origin", true, 0,
          "If this checkbox is checked, the initial displacement of the root bone in an animation is extracted and "
          "stored separately."),
};

// The default 176 leaves the motion as it is. The tolerances are not listed here, as they belong
// to choice 177 of the list that MakeRootMotionTypes builds.
constexpr ItemDefinition RootMotionItems[] = {
    Combo(185, "Root Motion Type", MakeRootMotionTypes, 176,
          "This setting selects how you would like looping animations that move the model (such as forward-moving "
          "walk cycles) to be played back at run-time."),
    Separator(62),
};

// A bone animation has no root motion settings and keeps only the separator, with the same
// identifier 62 that ends RootMotionItems, in front of the curve settings.
constexpr ItemDefinition BoneAnimationItems[] = {
    Separator(62),
};

// At the end of the animation and bone animation requesters.
constexpr ItemDefinition CurveItems[] = {
    Check(68, "Reduce curves where possible", true, 0,
          "If this checkbox is checked, the exporter will look at all the curves it generates to see whether or not "
          "they can be simplified to lower degree splines than you may have requested."),
    Check(107, "Store unchanging tracks", true, 0,
          "If this checkbox is checked, the exporter will store tracks that do not change over the course of the "
          "animation."),
    Check(52, "Compress animation data", true, 0,
          "If this checkbox is checked, all animation data will be compressed as b-spline curves."),
    Slider(53, "Position curve type", 0, 3, 2, Linear, 52,
           "This slider controls the degree of the b-spline curve used to fit the translational movement of the "
           "animation."),
    Number(149, "Position curve tolerance", 0.00001, 10000, 0.01, 52,
           "This is the amount of leeway to give the compressor when fitting the translational movement of the "
           "animation, expressed in the art tool's system units."),
    Check(114, "Allow position jumps", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use discontinuous jumps in the position of "
          "an object if it thinks it matches the motion best."),
    Number(152, "Position jump tolerance", 0.00001, 10000, 10, 114,
           "This value determines how big a jump the position of an object must make before the motion fitter "
           "decides that it has 'teleported' and should simply jump from one place to another."),
    Check(115, "Allow position creasing", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use sharp creases in the position curve of "
          "an object if it thinks it matches the motion best."),
    Number(153, "Position crease tolerance", 0.00001, 10000, 10, 115,
           "This value determines how sharp a turn the position of an object must make before the motion fitter "
           "decides that it should turn stiffly instead of smoothly."),
    Separator(55, 52),
    Slider(56, "Orientation curve type", 0, 3, 2, Linear, 52,
           "This slider controls the degree of the b-spline curve used to fit the rotational movement of the "
           "animation."),
    Number(150, "Orientation curve tolerance", 0.00001, 720, 1, 52,
           "This is the amount of leeway to give the compressor when fitting the rotational movement of the "
           "animation, expressed in degrees of rotation."),
    Check(117, "Allow orientation jumps", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use discontinuous jumps in the orientation "
          "of an object if it thinks it matches the motion best."),
    Number(154, "Orientation jump tolerance", 0.00001, 720, 10, 117,
           "This value determines how big a jump the orientation of an object must make before the motion fitter "
           "decides that it has 'teleported' and should simply jump from one heading to another."),
    Check(118, "Allow orientation creasing", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use sharp creases in the orientation curve "
          "of an object if it thinks it matches the motion best."),
    Number(155, "Orientation crease tolerance", 0.00001, 720, 10, 118,
           "This value determines how sharp a turn the orientation of an object must make before the motion fitter "
           "decides that it should turn stiffly instead of smoothly."),
    Separator(58, 52),
    Slider(59, "Scale/shear curve type", 0, 3, 1, Linear, 52,
           "This slider controls the degree of the b-spline curve used to fit the scaling and shearing of the "
           "animation."),
    Number(151, "Scale/shear curve tolerance", 0.00001, 10000, 0.001, 52,
           "This is the amount of leeway to give the compressor when fitting the scaling and shearing of the "
           "animation."),
    Check(120, "Allow scale/shear jumps", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use discontinuous jumps in the scaling and "
          "shearing of an object if it thinks it matches the motion best."),
    Number(156, "Scale/shear jump tolerance", 0.00001, 10000, 1, 120,
           "This value determines how big a jump the scaling and shearing of an object must make before the motion "
           "fitter decides that it has 'warped' and should simply jump from one scale to another."),
    Check(121, "Allow scale/shear creasing", false, 52,
          "If this checkbox is checked, the motion fitter is allowed to use sharp creases in the scaling and "
          "shearing curve of an object if it thinks it matches the motion best."),
    Number(157, "Scale/shear crease tolerance", 0.00001, 10000, 1, 121,
           "This value determines how sharp a scale an object must make before the motion fitter decides that it "
           "should scale stitfly instead of smoothly."),
    Separator(61, 52),
};

// Most of the limits here hang on the checkbox that allows the feature: 8 on 7, the coordinate
// settings 82, 88 and 83 on 81, and the colour settings on 84. The frame count is two links deep,
// as 166 needs 165 and 165 needs 164. A checkbox moved below its dependants would no longer be
// found when they are added.
constexpr ItemDefinition MeshItems[] = {
    Check(174, "Bind meshes to nearest parent", false, 0,
          "If this checkbox is checked, the mesh will look for parent bones that have been included in the file if "
          "their own bone has specifically been unincluded by the user."),
    Check(76, "Truncate vertex indices to 16-bit", false, 0,
          "If this checkbox is checked, then the index list for each mesh will show up as 16-bit values in the "
          "exported file, rather than 32-bit values which is the default."),
    Check(143, "Use clockwise triangles", false, 0,
          "If this checkbox is checked, the triangles for each mesh will be wound clockwise, instead of the "
          "default, which is counter-clockwise."),
    Check(186, "Double 2-sided Triangles", false, 0,
          "If this checkbox is checked, the exporter will double any triangles marked as two-sided, with one set of "
          "triangles having opposite winding and normals."),
    Check(7, "Allow vertex weighting", true, 0,
          "If this checkbox is checked, vertices which are smooth skinned to a skeleton will be exported as such."),
    Slider(8, "Bones per vertex", 1, 16, 4, Linear, 7,
           "This slider controls how many bones can influence any given vertex."),
    Check(81, "Allow texture coordinates", true, 0,
          "If this checkbox is checked, texture coordinates will be allowed in the exported file."),
    Slider(82, "Coords per vertex", 1, 64, 1, Linear, 81,
           "This slider controls the maximum number of texture coordinates a vertex is allowed to have."),
    Check(88, "Insert dummy coords if missing", true, 81,
          "If this checkbox is checked, and a mesh does not have the number of texture channels indicated by the "
          "\"Coords per vertex\" slider, dummy coords will be inserted to fill in."),
    Slider(83, "Elements per coord", 1, 4, 2, Linear, 81,
           "This slider controls the maximum number of elements in a single texture coordinate."),
    Check(84, "Allow vertex colors", false, 0,
          "If this checkbox is checked, vertex colors will be allowed in the exported file."),
    Slider(85, "Colors per vertex", 1, 64, 1, Linear, 84,
           "This slider controls the maximum number of vertex colors a vertex is allowed to have."),
    Check(89, "Insert dummy colors if missing", true, 84,
          "If this checkbox is checked, and a mesh does not have the number of vertex color channels indicated by "
          "the \"Color per vertex\" slider, white colors will be inserted to fill in."),
    Slider(86, "Elements per color", 1, 4, 3, Linear, 84,
           "This slider controls the maximum number of elements in a single vertex color."),
    Check(96, "Swap R and B channels", false, 84,
          "If this checkbox is checked, all vertex colors for this mesh will have their red and blue channels "
          "swapped."),
    Check(99, "Include tangent vectors", false, 0,
          "If this checkbox is checked, the exporter will compute and store tangent vectors for all the vertices "
          "in the mesh."),
    Check(100, "Include binormal vectors", false, 0,
          "If this checkbox is checked, the exporter will compute and store binormal vectors for all the vertices "
          "in the mesh."),
    Check(101, "Include cross vectors", false, 0,
          "If this checkbox is checked, the exporter will compute and store tangent-cross-binormal vectors for all "
          "the vertices in the mesh."),
    Check(98, "Include per-bone triangle arrays", false, 0,
          "When this checkbox is checked, the exported file will include an triangle index array for each bone "
          "used by this mesh."),
    Check(77, "Include topology information", false, 0,
          "When this checkbox is checked, the exported file will include information such as which triangles were "
          "neighboring eachother, which vertices were generated due to material boundaries, etc."),
    Check(90, "Include vertex annotation", false, 0,
          "When this checkbox is checked, the exported file will include any vertex-based, non-rendering data that "
          "exists in the art tool."),
    Check(91, "Use indexed vertex annotation", false, 90,
          "When this checkbox is checked, vertex annotation will be stored in the file as index/data pairs."),
    Check(92, "Include triangle annotation", false, 0,
          "When this checkbox is checked, the exported file will include any triangle-based, non-rendering data "
          "that exists in the art tool."),
    Check(93, "Use indexed triangle annotation", false, 92,
          "When this checkbox is checked, triangle annotation will be stored in the file as index/data pairs."),
    Check(164, "Extract frame-by-frame", false, 0,
          "When this checkbox is checked, the exported file will include a snapshot of this mesh for various "
          "frames in the animation, depending on the parameters you specify."),
    Check(165, "Set total frame count", false, 164,
          "When this checkbox is checked, you must specify a total number of frames to export for this mesh's "
          "snapshots."),
    Number(166, "Frame count", 1, 10000, 10, 165,
           "This value specifies the total number of frames to capture for this mesh."),
};

// Widths and heights are exponents: the default 8 of "Maximum width" is 256 pixels, and the
// default 0 of the MIP map minimums is 1 pixel. "Maximum MIP map levels" has the same range of 0
// to 12 but is linear, so its 12 means twelve levels. The four comboboxes share one format table;
// those for textures without alpha start with 134 and those with alpha start with 135.
constexpr ItemDefinition TextureItems[] = {
    Check(12, "Force width to closest power of 2", true, 0,
          "When this checkbox is checked, textures are resized to ensure that their widths are a power of 2 (which "
          "is required for most 3D hardware)."),
    Slider(13, "Maximum width", 0, 12, 8, PowerOfTwo, 0,
           "All textures are resized to ensure that their widths are not greater than the value of this slider."),
    Separator(11),
    Check(15, "Force height to closest power of 2", true, 0,
          "When this checkbox is checked, textures are resized to ensure that their heights are a power of 2 (which "
          "is required for most 3D hardware)."),
    Slider(16, "Maximum height", 0, 12, 8, PowerOfTwo, 0,
           "All textures are resized to ensure that their heights are not greater than the value of this slider."),
    Separator(14),
    Check(27, "Generate MIP maps", false, 0,
          "When this checkbox is checked, the exporter will automatically generate MIP map images for this "
          "texture."),
    Slider(30, "Minimum width", 0, 12, 0, PowerOfTwo, 27,
           "When MIP maps are being generated, they will only be generated until this minimum width is reached."),
    Slider(31, "Minimum height", 0, 12, 0, PowerOfTwo, 27,
           "When MIP maps are being generated, they will only be generated until this minimum height is reached."),
    Slider(29, "Maximum MIP map levels", 0, 12, 12, Linear, 27,
           "When MIP maps are being generated, at most this many MIP levels will be generated (they may stop sooner "
           "because they've hit the minimum width or height)."),
    Separator(28),
    Combo(19, "No alpha", MakeColorTextureFormats, 134,
          "This combobox controls the texture format for textures that have no alpha channel."),
    Separator(79),
    Combo(36, "Alpha", MakeColorTextureFormats, 135,
          "This combobox controls the texture format for textures that have alpha channels."),
    Separator(102),
    Combo(103, "Normal/bump without alpha", MakeNormalTextureFormats, 134,
          "This combobox controls the texture format for textures that are in the normal-map/bump-map channel, and "
          "have no alpha channels."),
    Separator(104),
    Combo(105, "Normal/bump with alpha", MakeNormalTextureFormats, 135,
          "This combobox controls the texture format for textures that are in the normal-map/bump-map channel, and "
          "have an alpha channel."),
};

// Has the same identifier as the checkbox in AnimationItems but its own help text. It is a block
// of its own so that it can stand directly before the shared axis checkboxes, which refer to 97.
constexpr ItemDefinition ModelItems[] = {
    Check(97, "Move to Origin", true, 0,
          "If this checkbox is checked, the initial displacement of the root bone of a model is extracted and "
          "stored separately."),
};

} // namespace

// Makes only the root requester. The requesters of the file and of the objects come from the other
// functions and are not attached here.
Requester* NewRootSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, RootSettingsIdentifier, "Root settings", "These are all the export settings.",
                               {RootItems});
}

// Built in two stages, since the number of record types and their names come from the format's
// table and not from this code: the fixed items first, then one combobox per record type. A new
// record type in that table gets its combobox without a change here.
Requester* NewFileSettings(MemoryArena* Arena)
{
    Requester* Made = NewDefinedRequester(
        Arena, FileSettingsIdentifier, "File settings",
        "These are settings that affect the entire file, such as what type of file compression should be used, and "
        "how separate file records should be aligned.",
        {FileItems});
    // One placement combo per record type of the format, in the order of its table.
    for (uint32_t Index = 0; Index < NamedRecordTypeCount && Made != nullptr; ++Index)
    {
        // An array of one entry, so that the combobox goes through AddItems like the table items.
        // Its identifier comes from the record type and has to differ from those in FileItems, as
        // both end up in the same requester; it also sets the identifier of the section list, by
        // adding SectionChoicesOffset.
        const ItemDefinition Placement[] = {Combo(NamedRecordTypes[Index].PlacementSettingIdentifier,
                                                  NamedRecordTypes[Index].Name, MakeSections, DefaultPlacementChoice,
                                                  SectionHelp)};
        // A failure here abandons the file requester with the comboboxes added so far; returning
        // it would leave some record types without a placement setting.
        if (!AddItems(Made, Placement))
        {
            return nullptr;
        }
    }
    return Made;
}

// The largest tree of the seven object and file requesters' fixed tables in depth: a texture
// combobox holds a list, the list holds formats, and the Fjorn formats hold settings again. A
// failure at any of these levels makes the result null.
Requester* NewTextureSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, TextureSettingsIdentifier, "Texture settings",
                               "These settings control how textures are exported.", {InclusionItems, TextureItems});
}

// A material has no settings beyond the shared inclusion block, so that block is the whole
// requester.
Requester* NewMaterialSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, MaterialSettingsIdentifier, "Material settings",
                               "These settings affect how materials are exported.", {InclusionItems});
}

// InclusionItems comes first, as in the other object requesters, so checkbox 75 exists when
// "Include data in export" is linked to it.
Requester* NewMeshSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, MeshSettingsIdentifier, "Mesh settings",
                               "These settings control how meshes are exported.", {InclusionItems, MeshItems});
}

// ModelItems has to come before MoveToOriginAxisItems: in the reverse order the axis checkboxes
// would be added before checkbox 97 and the search for it would find nothing.
Requester* NewModelSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, ModelSettingsIdentifier, "Model settings",
                               "These settings are for the structural records in the exported file that say what "
                               "constitutes each model in the scene.",
                               {InclusionItems, ModelItems, MoveToOriginAxisItems});
}

// The block order carries two needs: AnimationItems supplies checkbox 97 to the axis block after
// it, and CurveItems resolves its links within itself, so it can stand last. The root motion
// combobox comes between them and depends on neither.
Requester* NewAnimationSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, AnimationSettingsIdentifier, "Animation settings",
                               "These settings control how the entire animation of the scene is exported.",
                               {InclusionItems, AnimationItems, MoveToOriginAxisItems, RootMotionItems, CurveItems});
}

// Shares CurveItems with the animation requester but gets separate items with the same identifiers
// and defaults, so the curve settings of a bone can differ from those of the entire animation. It
// leaves out oversampling, move-to-origin and root motion.
Requester* NewBoneAnimationSettings(MemoryArena* Arena)
{
    return NewDefinedRequester(Arena, BoneAnimationSettingsIdentifier, "Bone animation settings",
                               "These settings control the export settings for the animation of a particular bone.",
                               {InclusionItems, BoneAnimationItems, CurveItems});
}

} // namespace zarvel
