// The requesters of the export settings against a table of every item written out by hand
// from the settings reference: identifier, label, kind, range, default and enabling item, in
// order; the choice lists with their defaults and sub-settings; the descriptions.

#include "export/zarvel_export_requesters.h"

#include "rt/zarvel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Kinds as the reference writes them: C checkbox, N number, S slider (x identity), P slider
// (2^ power of two), - separator, K combobox (Default: the default choice).
struct Row
{
    // Separators carry identifiers too, so they are matched like other rows. An identifier is
    // unique only within one requester: 96 appears in both the file and the mesh table with
    // different labels.
    uint32_t Id;
    // Null for separators; ExpectItems then requires both the label and the help of the item to be
    // null.
    const char* Label;
    // 'S' and 'P' both stand for a slider item and differ only in the map function that
    // ExpectItems expects.
    char Kind;
    // The range is compared for kinds N, S and P only; the zeros in C, K and separator rows are
    // filler.
    double Minimum;
    double Maximum;
    // Read according to Kind: 0 or 1 for a checkbox, the raw position for a slider, the identifier
    // of the selected choice for a combobox. With 'P' the position is an exponent, so a default of
    // 8 stands for 256 and not for 8.
    double Default;
    // Identifier of the controlling item in the same requester, or 0 for an item that nothing
    // controls. Since 0 has this meaning, no row can name an item 0 as its controller.
    uint32_t EnabledBy;
};

constexpr double On = 1;
constexpr double Off = 0;

// Leading block of the animation, bone animation, mesh, material, texture and model requesters;
// for materials it is the whole list. A change here therefore changes the expectation for six
// requesters at once.
const std::vector<Row> Inclusion = {
    {75, "Include reference in export", 'C', 0, 0, On, 0},
    {2, "Include data in export", 'C', 0, 0, On, 75},
    {66, "Include art tool specific data", 'C', 0, 0, On, 0},
    {80, nullptr, '-', 0, 0, 0, 0},
};

// Root and file settings do not start with the Inclusion block, so their tables stand alone.
const std::vector<Row> Root = {
    {147, "Main window width", 'N', 600, 4096, 640, 0},
    {148, "Main window height", 'N', 300, 4096, 480, 0},
    {67, "Auto close on exit", 'C', 0, 0, Off, 0},
};

// The order matters: FileRows numbers these names consecutively from 0x10001, so "animation" is
// 0x10001, "material", the sixth, is 0x10006 and "vertex_data", the 32nd, is 0x10020. Inserting a
// name in the middle shifts the expected identifier of each name after it.
const char* const RecordTypeNames[] = {
    "animation", "art_tool_info", "curve", "exporter_info", "material_map", "material", "bone_binding",
    "material_binding", "morph_target", "mesh", "model_mesh_binding", "model", "periodic_loop", "pixel_layout",
    "light_info", "camera_info", "bone", "skeleton", "strings", "texture_mip_level", "texture_image", "texture",
    "vector_track", "transform_track", "text_track_entry", "text_track", "track_group", "tri_material_group",
    "tri_annotation_set", "tri_topology", "vertex_annotation_set", "vertex_data",
};

// Fixed rows first, then one generated combobox row per record type, because those rows differ
// only in name and running identifier.
std::vector<Row> FileRows()
{
    // Order here is list order and not numeric order: combobox 132 comes before separator 131,
    // which closes the group of seven named section comboboxes beginning at 125.
    std::vector<Row> Rows = {
        {94, "Include exporter info", 'C', 0, 0, On, 0},
        {66, "Include art tool specific data", 'C', 0, 0, On, 0},
        {136, "Coordinate system", 'K', 0, 0, 142, 0},
        {144, "Rescale scene on export", 'C', 0, 0, Off, 0},
        {145, "Units per Meter", 'N', 0.0001, 1000, 1, 144},
        {146, nullptr, '-', 0, 0, 0, 0},
        {70, "File compression", 'K', 0, 0, 133, 0},
        {74, "Object alignment", 'P', 0, 12, 2, 0},
        {87, "Vertex object alignment", 'P', 0, 12, 5, 0},
        {95, "Include type table", 'C', 0, 0, On, 0},
        {96, "Include variant types", 'C', 0, 0, On, 0},
        {123, nullptr, '-', 0, 0, 0, 0},
        {125, "Types default", 'K', 0, 0, 124, 0},
        {126, "Objects default", 'K', 0, 0, 124, 0},
        {127, "Rigid vertices", 'K', 0, 0, 124, 0},
        {128, "Rigid indices", 'K', 0, 0, 124, 0},
        {129, "Deformable vertices", 'K', 0, 0, 124, 0},
        {130, "Deformable indices", 'K', 0, 0, 124, 0},
        {132, "Pixel data", 'K', 0, 0, 124, 0},
        {131, nullptr, '-', 0, 0, 0, 0},
    };
    // The generated range 0x10001 to 0x10020 stays clear of the small identifiers above. Adding
    // 0x8000 for the choice lists gives 0x18001 to 0x18020, still below the section choices that
    // start at 0x20000.
    uint32_t Id = 0x10001;
    for (const char* Name : RecordTypeNames)
    {
        // Choice 124 is "(allow default placement)", the same default as in the seven named
        // section comboboxes.
        Rows.push_back({Id++, Name, 'K', 0, 0, 124, 0});
    }
    return Rows;
}

// Shared by the animation and model requesters. The six axis checkboxes name 97 as their
// controller, so the block has to be used whole for that link to resolve inside one requester.
const std::vector<Row> MoveToOrigin = {
    {97, "Move to Origin", 'C', 0, 0, On, 0},
    {167, "X Translation", 'C', 0, 0, On, 97},
    {168, "Y Translation", 'C', 0, 0, On, 97},
    {169, "Z Translation", 'C', 0, 0, On, 97},
    {170, "X Orientation", 'C', 0, 0, On, 97},
    {171, "Y Orientation", 'C', 0, 0, On, 97},
    {172, "Z Orientation", 'C', 0, 0, On, 97},
};

// Shared by the animation and bone animation requesters. Enabling is a chain, and a row names only
// its direct controller: tolerance 152 depends on checkbox 114, which in turn depends on 52. The
// separators 55, 58 and 61 also hang on 52, unlike the separators in the other tables.
const std::vector<Row> Curves = {
    {68, "Reduce curves where possible", 'C', 0, 0, On, 0},
    {107, "Store unchanging tracks", 'C', 0, 0, On, 0},
    {52, "Compress animation data", 'C', 0, 0, On, 0},
    {53, "Position curve type", 'S', 0, 3, 2, 52},
    {149, "Position curve tolerance", 'N', 0.00001, 10000, 0.01, 52},
    {114, "Allow position jumps", 'C', 0, 0, Off, 52},
    {152, "Position jump tolerance", 'N', 0.00001, 10000, 10, 114},
    {115, "Allow position creasing", 'C', 0, 0, Off, 52},
    {153, "Position crease tolerance", 'N', 0.00001, 10000, 10, 115},
    {55, nullptr, '-', 0, 0, 0, 52},
    {56, "Orientation curve type", 'S', 0, 3, 2, 52},
    {150, "Orientation curve tolerance", 'N', 0.00001, 720, 1, 52},
    {117, "Allow orientation jumps", 'C', 0, 0, Off, 52},
    {154, "Orientation jump tolerance", 'N', 0.00001, 720, 10, 117},
    {118, "Allow orientation creasing", 'C', 0, 0, Off, 52},
    {155, "Orientation crease tolerance", 'N', 0.00001, 720, 10, 118},
    {58, nullptr, '-', 0, 0, 0, 52},
    {59, "Scale/shear curve type", 'S', 0, 3, 1, 52},
    {151, "Scale/shear curve tolerance", 'N', 0.00001, 10000, 0.001, 52},
    {120, "Allow scale/shear jumps", 'C', 0, 0, Off, 52},
    {156, "Scale/shear jump tolerance", 'N', 0.00001, 10000, 1, 120},
    {121, "Allow scale/shear creasing", 'C', 0, 0, Off, 52},
    {157, "Scale/shear crease tolerance", 'N', 0.00001, 10000, 1, 121},
    {61, nullptr, '-', 0, 0, 0, 52},
};

// Follows Inclusion in the mesh requester. The frame settings form a chain of two links: 166 is
// enabled by 165, and 165 by 164.
const std::vector<Row> MeshRows = {
    {174, "Bind meshes to nearest parent", 'C', 0, 0, Off, 0},
    {76, "Truncate vertex indices to 16-bit", 'C', 0, 0, Off, 0},
    {143, "Use clockwise triangles", 'C', 0, 0, Off, 0},
    {186, "Double 2-sided Triangles", 'C', 0, 0, Off, 0},
    {7, "Allow vertex weighting", 'C', 0, 0, On, 0},
    {8, "Bones per vertex", 'S', 1, 16, 4, 7},
    {81, "Allow texture coordinates", 'C', 0, 0, On, 0},
    {82, "Coords per vertex", 'S', 1, 64, 1, 81},
    {88, "Insert dummy coords if missing", 'C', 0, 0, On, 81},
    {83, "Elements per coord", 'S', 1, 4, 2, 81},
    {84, "Allow vertex colors", 'C', 0, 0, Off, 0},
    {85, "Colors per vertex", 'S', 1, 64, 1, 84},
    {89, "Insert dummy colors if missing", 'C', 0, 0, On, 84},
    {86, "Elements per color", 'S', 1, 4, 3, 84},
    {96, "Swap R and B channels", 'C', 0, 0, Off, 84},
    {99, "Include tangent vectors", 'C', 0, 0, Off, 0},
    {100, "Include binormal vectors", 'C', 0, 0, Off, 0},
    {101, "Include cross vectors", 'C', 0, 0, Off, 0},
    {98, "Include per-bone triangle arrays", 'C', 0, 0, Off, 0},
    {77, "Include topology information", 'C', 0, 0, Off, 0},
    {90, "Include vertex annotation", 'C', 0, 0, Off, 0},
    {91, "Use indexed vertex annotation", 'C', 0, 0, Off, 90},
    {92, "Include triangle annotation", 'C', 0, 0, Off, 0},
    {93, "Use indexed triangle annotation", 'C', 0, 0, Off, 92},
    {164, "Extract frame-by-frame", 'C', 0, 0, Off, 0},
    {165, "Set total frame count", 'C', 0, 0, Off, 164},
    {166, "Frame count", 'N', 1, 10000, 10, 165},
};

// Follows Inclusion in the texture requester. The size sliders are 'P', so a maximum width of 8 in
// the range 0 to 12 means 256 out of at most 4096, whereas the MIP level count between them is a
// plain 'S' with 12 meaning 12. The "no alpha" and "without alpha" comboboxes default to choice
// 134, the two alpha ones to 135.
const std::vector<Row> TextureRows = {
    {12, "Force width to closest power of 2", 'C', 0, 0, On, 0},
    {13, "Maximum width", 'P', 0, 12, 8, 0},
    {11, nullptr, '-', 0, 0, 0, 0},
    {15, "Force height to closest power of 2", 'C', 0, 0, On, 0},
    {16, "Maximum height", 'P', 0, 12, 8, 0},
    {14, nullptr, '-', 0, 0, 0, 0},
    {27, "Generate MIP maps", 'C', 0, 0, Off, 0},
    {30, "Minimum width", 'P', 0, 12, 0, 27},
    {31, "Minimum height", 'P', 0, 12, 0, 27},
    {29, "Maximum MIP map levels", 'S', 0, 12, 12, 27},
    {28, nullptr, '-', 0, 0, 0, 0},
    {19, "No alpha", 'K', 0, 0, 134, 0},
    {79, nullptr, '-', 0, 0, 0, 0},
    {36, "Alpha", 'K', 0, 0, 135, 0},
    {102, nullptr, '-', 0, 0, 0, 0},
    {103, "Normal/bump without alpha", 'K', 0, 0, 134, 0},
    {104, nullptr, '-', 0, 0, 0, 0},
    {105, "Normal/bump with alpha", 'K', 0, 0, 135, 0},
};

// Joins the parts in the order given, which becomes the expected item order. Taking vectors in a
// braced list lets a caller put single rows between the shared blocks.
std::vector<Row> Concat(std::initializer_list<std::vector<Row>> Parts)
{
    // The rows are copied, so the result stays valid after the temporary parts are destroyed; the
    // labels are string literals and outlive both.
    std::vector<Row> All;
    for (const std::vector<Row>& Part : Parts)
    {
        All.insert(All.end(), Part.begin(), Part.end());
    }
    return All;
}

// Walks the item list of Source alone and does not descend into combobox choices, so a sub-setting
// of a choice is not found here. Gives null when the identifier is absent and the first match if
// it occurs twice.
const RequesterItem* OwnItem(const Requester* Source, uint32_t Identifier)
{
    for (const RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        if (Item->Identifier == Identifier)
        {
            return Item;
        }
    }
    return nullptr;
}

// Every item of Source, in order, against Rows.
void ExpectItems(const Requester* Source, const std::vector<Row>& Rows)
{
    // A failed ASSERT returns from this helper only, so the calling test carries on with its next
    // requester.
    ASSERT_NE(Source, nullptr);
    // Item and Rows advance in step, which is what checks the order: one missing or swapped item
    // shows up as an identifier mismatch at that position.
    const RequesterItem* Item = Source->FirstItem;
    for (const Row& Expected : Rows)
    {
        SCOPED_TRACE(std::string(Source->Name) + " item " + std::to_string(Expected.Id));
        // Reached with null when the requester has fewer items than rows; stopping here keeps the
        // lines below from reading through it.
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->Identifier, Expected.Id);
        EXPECT_EQ(Item->Locked, 0u);
        if (Expected.Label == nullptr)
        {
            EXPECT_EQ(Item->Label, nullptr);
            EXPECT_EQ(Item->Help, nullptr);
        }
        else
        {
            EXPECT_STREQ(Item->Label, Expected.Label);
            // Has to be fatal, because building a std::string from a null pointer in the next line
            // is undefined.
            ASSERT_NE(Item->Help, nullptr);
            // Only the presence of a real text is checked here; the exact wording of selected help
            // texts is compared in separate tests.
            EXPECT_GT(std::string(Item->Help).size(), 10u);
        }
        // A missing controller is turned into 0 so that it can be compared with the 0 used in the
        // tables.
        EXPECT_EQ(Item->EnablingItem != nullptr ? Item->EnablingItem->Identifier : 0u, Expected.EnabledBy);
        if (Expected.EnabledBy != 0)
        {
            // Comparing pointers is stricter than comparing identifiers: 97 exists in both the
            // animation and the model requester, and a link to the wrong one would pass the
            // identifier check above.
            EXPECT_EQ(Item->EnablingItem, OwnItem(Source, Expected.EnabledBy)); // in this requester
        }
        switch (Expected.Kind)
        {
        case 'C':
            // The kind tells which part of Value applies, so a mismatch stops the check before
            // that part is read. The other cases do the same.
            ASSERT_EQ(Item->Kind, CheckboxItem);
            EXPECT_EQ(Item->Value.Checkbox.Default, Expected.Default);
            // A new item must start out at its default, so the current value is compared with the
            // same table entry.
            EXPECT_EQ(Item->Value.Checkbox.Value, Expected.Default);
            break;
        case 'N':
            ASSERT_EQ(Item->Kind, NumberItem);
            // The comparison is exact, so the table's double is first narrowed to float. A
            // fraction such as 0.0001 rounds differently in the two types and would otherwise
            // never compare equal.
            EXPECT_EQ(Item->Value.Number.Minimum, static_cast<float>(Expected.Minimum));
            EXPECT_EQ(Item->Value.Number.Maximum, static_cast<float>(Expected.Maximum));
            EXPECT_EQ(Item->Value.Number.Default, static_cast<float>(Expected.Default));
            EXPECT_EQ(Item->Value.Number.Value, static_cast<float>(Expected.Default));
            break;
        case 'S':
        case 'P':
            ASSERT_EQ(Item->Kind, SliderItem);
            EXPECT_EQ(Item->Value.Slider.Minimum, Expected.Minimum);
            EXPECT_EQ(Item->Value.Slider.Maximum, Expected.Maximum);
            EXPECT_EQ(Item->Value.Slider.Default, Expected.Default);
            EXPECT_EQ(Item->Value.Slider.Position, Expected.Default);
            // Range and position are compared unmapped, so the map is the one thing that tells an
            // 'S' row from a 'P' row.
            EXPECT_EQ(Item->Value.Slider.Map, Expected.Kind == 'S' ? IdentitySliderMap : PowerOfTwoSliderMap);
            break;
        case 'K':
            ASSERT_EQ(Item->Kind, ComboBoxItem);
            ASSERT_NE(Item->Value.ComboBox.Choices, nullptr);
            ASSERT_NE(Item->Value.ComboBox.Selected, nullptr);
            EXPECT_EQ(Item->Value.ComboBox.Selected->Identifier, Expected.Default);
            // The selected choice must be the very entry in this combobox's own list. Texture
            // comboboxes have lists with equal identifiers, so a selection pointing into a
            // neighbour's list would pass the identifier check alone.
            EXPECT_EQ(Item->Value.ComboBox.Selected,
                      FindChildRequester(Item->Value.ComboBox.Choices, Item->Value.ComboBox.Selected->Identifier));
            break;
        default:
            // Takes '-' and also a mistyped kind letter, which then fails unless the item really
            // is a separator.
            EXPECT_EQ(Item->Kind, SeparatorItem);
            break;
        }
        Item = Item->NextItem;
    }
    // Catches surplus items at the end, which the loop over Rows cannot see.
    EXPECT_EQ(Item, nullptr) << "more items than listed in " << Source->Name;
    // Choice lists hang on their combobox items and not on the requester as children, so this must
    // be empty even for settings with comboboxes.
    EXPECT_EQ(Source->FirstChild, nullptr);
}

// One expected choice of a combobox. Choices are requesters themselves, which is why they have a
// name and description and can hold items of their own.
struct ChoiceRow
{
    uint32_t Id;
    const char* Name;
};

// The choices of a combobox, in order, each with its description.
void ExpectChoices(const RequesterItem* Combo, uint32_t ListId, const char* ListName,
                   const std::vector<ChoiceRow>& Choices)
{
    // Combo is read here before the first assertion, so callers have to pass an existing combobox
    // item.
    SCOPED_TRACE("choices of " + std::to_string(Combo->Identifier));
    const Requester* List = Combo->Value.ComboBox.Choices;
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->Identifier, ListId);
    EXPECT_STREQ(List->Name, ListName);
    // The list itself holds only choices, as children; sub-settings belong to the individual
    // choice.
    EXPECT_EQ(List->FirstItem, nullptr);
    const Requester* Choice = List->FirstChild;
    for (const ChoiceRow& Expected : Choices)
    {
        // Null here means fewer choices than expected, and stops before the reads below.
        ASSERT_NE(Choice, nullptr);
        EXPECT_EQ(Choice->Identifier, Expected.Id);
        EXPECT_STREQ(Choice->Name, Expected.Name);
        ASSERT_NE(Choice->Description, nullptr);
        EXPECT_GT(std::string(Choice->Description).size(), 10u);
        Choice = Choice->NextSibling;
    }
    // Surplus choices at the end of the list are caught here.
    EXPECT_EQ(Choice, nullptr);
}

// GoogleTest builds a new fixture object for each test, so each test has its own arena and a
// change made to a setting in one cannot reach another.
class ExportRequestersTest : public ::testing::Test
{
  protected:
    // The tests do not free requesters one by one; they live in the arena, so no pointer to one
    // may be kept beyond the test.
    ~ExportRequestersTest() override { DestroyMemoryArena(Arena); }

    MemoryArena* Arena = CreateMemoryArena();
};

TEST_F(ExportRequestersTest, EveryRequesterHoldsExactlyItsItemsInOrderWithTheirDefaults)
{
    // Shared blocks are spliced in at the place where each requester repeats them. The animation
    // table, for example, is 4 inclusion rows, 1 oversampling row, 7 move-to-origin rows, 2 single
    // rows and 24 curve rows, 38 in total.
    const struct
    {
        Requester* Made;
        uint32_t Id;
        const char* Name;
        // Held by value, since several of these tables are temporaries returned by Concat or
        // FileRows.
        std::vector<Row> Rows;
    } Requesters[] = {
        {NewRootSettings(Arena), 1, "Root settings", Root},
        {NewFileSettings(Arena), 69, "File settings", FileRows()},
        {NewAnimationSettings(Arena), 4, "Animation settings",
         Concat({Inclusion, {{173, "Oversampling", 'S', 1, 8, 2, 0}}, MoveToOrigin,
                 {{185, "Root Motion Type", 'K', 0, 0, 176, 0}, {62, nullptr, '-', 0, 0, 0, 0}}, Curves})},
        {NewBoneAnimationSettings(Arena), 65, "Bone animation settings",
         Concat({Inclusion, {{62, nullptr, '-', 0, 0, 0, 0}}, Curves})},
        {NewMeshSettings(Arena), 6, "Mesh settings", Concat({Inclusion, MeshRows})},
        {NewMaterialSettings(Arena), 9, "Material settings", Inclusion},
        {NewTextureSettings(Arena), 10, "Texture settings", Concat({Inclusion, TextureRows})},
        {NewModelSettings(Arena), 17, "Model settings", Concat({Inclusion, MoveToOrigin})},
    };
    for (const auto& Expected : Requesters)
    {
        // Unlike the assertions inside ExpectItems, this one is in the test body and ends the
        // whole test.
        ASSERT_NE(Expected.Made, nullptr) << Expected.Name;
        EXPECT_EQ(Expected.Made->Identifier, Expected.Id);
        EXPECT_STREQ(Expected.Made->Name, Expected.Name);
        ExpectItems(Expected.Made, Expected.Rows);
    }
}

TEST_F(ExportRequestersTest, RequestersCarryTheirDescriptions)
{
    const struct
    {
        Requester* Made;
        const char* Description;
    } Requesters[] = {
        {NewRootSettings(Arena), "These are all the export settings."},
        {NewFileSettings(Arena),
         "These are settings that affect the entire file, such as what type of file compression should be used, and "
         "how separate file records should be aligned."},
        {NewAnimationSettings(Arena), "These settings control how the entire animation of the scene is exported."},
        {NewBoneAnimationSettings(Arena),
         "These settings control the export settings for the animation of a particular bone."},
        {NewMeshSettings(Arena), "These settings control how meshes are exported."},
        {NewMaterialSettings(Arena), "These settings affect how materials are exported."},
        {NewTextureSettings(Arena), "These settings control how textures are exported."},
        {NewModelSettings(Arena), "These settings are for the structural records in the exported file that say what "
                                  "constitutes each model in the scene."},
    };
    for (const auto& Expected : Requesters)
    {
        // The full text is compared, because ExpectItems does not look at the description of the
        // requester.
        EXPECT_STREQ(Expected.Made->Description, Expected.Description) << Expected.Made->Name;
    }
}

TEST_F(ExportRequestersTest, TheSameIdentifierMeansDifferentSettingsInDifferentRequesters)
{
    // Looking up 96 in two requesters shows that an identifier has a meaning only together with
    // the requester it is searched in.
    const RequesterItem* InFile = FindItem(NewFileSettings(Arena), 96);
    const RequesterItem* InMesh = FindItem(NewMeshSettings(Arena), 96);
    EXPECT_STREQ(InFile->Label, "Include variant types");
    // The defaults differ as well, 1 against 0, so a lookup in the wrong requester would also
    // yield the wrong value.
    EXPECT_EQ(GetItemInteger(InFile), 1);
    EXPECT_STREQ(InMesh->Label, "Swap R and B channels");
    EXPECT_EQ(GetItemInteger(InMesh), 0);

    // Help texts shared or varied between requesters.
    EXPECT_STREQ(FindItem(NewFileSettings(Arena), 66)->Help, FindItem(NewMeshSettings(Arena), 66)->Help);
    // Item 97 has the same label in both requesters but its help differs: "of a model" here, "in
    // an animation" below. One common text for the shared block would fail one of the two.
    EXPECT_STREQ(FindItem(NewModelSettings(Arena), 97)->Help,
                 "If this checkbox is checked, the initial displacement of the root bone of a model is extracted and "
                 "stored separately.");
    EXPECT_STREQ(FindItem(NewAnimationSettings(Arena), 97)->Help,
                 "If this checkbox is checked, the initial displacement of the root bone in an animation is extracted "
                 "and stored separately.");
    // The axis letter is part of the help text, so each axis checkbox needs its own string.
    EXPECT_STREQ(FindItem(NewModelSettings(Arena), 168)->Help,
                 "If this checkbox is checked, move-to-origin will be allowed to move the object to 0 along the Y "
                 "axis.");
    EXPECT_STREQ(FindItem(NewAnimationSettings(Arena), 172)->Help,
                 "If this checkbox is checked, move-to-origin will be allowed to rotate the object around the Z "
                 "axis.");
}

TEST_F(ExportRequestersTest, FileSettingsComboboxesOfferTheirChoices)
{
    // One instance serves the whole test, so the list pointers collected below come from the same
    // requester and can be compared.
    Requester* File = NewFileSettings(Arena);
    // Choice 142 is listed first although its number is the highest, since the order checked is
    // that of the list.
    ExpectChoices(FindItem(File, 136), 137, "Coordinate system",
                  {{142, "Use tool's coordinates"},
                   {138, "Right-handed, Y up"},
                   {139, "Right-handed, Z up"},
                   {140, "Left-handed, Y up"},
                   {141, "Left-handed, Z up"}});
    EXPECT_STREQ(FindChildRequester(FindItem(File, 136)->Value.ComboBox.Choices, 141)->Description,
                 "This setting gives the file a left-handed coordinate system with the Z axis pointing up.");
    ExpectChoices(FindItem(File, 70), 71, "File compression",
                  {{72, "No compression"}, {73, "Zimble-0 Compression"}, {133, "Zimble-1 Compression"}});

    // Every section combo, named and typed, has its own list under its identifier + 0x8000.
    const std::vector<ChoiceRow> Sections = {
        {124, "(allow default placement)"},
        {0x20000, "0 - StandardMainSection"},
        {0x20001, "1 - StandardRigidVertexSection"},
        {0x20002, "2 - StandardRigidIndexSection"},
        {0x20003, "3 - StandardDeformableVertexSection"},
        {0x20004, "4 - StandardDeformableIndexSection"},
        {0x20005, "5 - StandardTextureSection"},
        {0x20006, "6 - StandardDiscardableSection"},
        {0x20007, "7 - StandardUnloadedSection"},
    };
    std::vector<const Requester*> Lists;
    // Starting at 125 and following NextItem to the end covers the named section comboboxes and
    // then the generated record type ones.
    for (const RequesterItem* Item = FindItem(File, 125); Item != nullptr; Item = Item->NextItem)
    {
        // Separator 131 lies between the two groups and has no choices.
        if (Item->Kind != ComboBoxItem)
        {
            continue;
        }
        // Item 125 (0x7D) must have list 0x807D, and item 0x10001 list 0x18001. The list takes its
        // name from the item's label.
        ExpectChoices(Item, Item->Identifier + 0x8000, Item->Label, Sections);
        EXPECT_STREQ(Item->Help, "This combobox selects the file section in which to put this type of data.");
        EXPECT_STREQ(FindChildRequester(Item->Value.ComboBox.Choices, 0x20003)->Description,
                     "A section in the file format.");
        Lists.push_back(Item->Value.ComboBox.Choices);
    }
    // Seven named comboboxes plus the 32 record types; the count shows that the loop did not end
    // early or skip a combobox of another kind.
    EXPECT_EQ(Lists.size(), 7u + 32u);
    // The first list belongs to item 125 and the last to "vertex_data", so differing pointers rule
    // out one list shared by them.
    EXPECT_NE(Lists.front(), Lists.back());
}

TEST_F(ExportRequestersTest, RootMotionTypesCarryTheConstantMotionTolerances)
{
    const RequesterItem* RootMotion = FindItem(NewAnimationSettings(Arena), 185);
    ExpectChoices(RootMotion, 175, "Root Motion Types",
                  {{176, "No root motion accumulation"},
                   {177, "Constant Motion Extraction (CME)"},
                   {178, "Variable Delta Accumulation (VDA)"}});
    const Requester* Choices = RootMotion->Value.ComboBox.Choices;
    // Of the three types only 177 has sub-settings; the other two must have no items at all.
    EXPECT_EQ(FindChildRequester(Choices, 176)->FirstItem, nullptr);
    EXPECT_EQ(FindChildRequester(Choices, 178)->FirstItem, nullptr);
    // A choice is a requester, so the same item check works on it. Position tolerances reach up to
    // 10000, rotation tolerances only up to 360.
    ExpectItems(FindChildRequester(Choices, 177), {
                                                      {158, "X Position Tolerance", 'N', 0.00001, 10000, 10, 0},
                                                      {159, "Y Position Tolerance", 'N', 0.00001, 10000, 10, 0},
                                                      {160, "Z Position Tolerance", 'N', 0.00001, 10000, 10, 0},
                                                      {161, "X Rotation Tolerance", 'N', 0.00001, 360, 10, 0},
                                                      {162, "Y Rotation Tolerance", 'N', 0.00001, 360, 10, 0},
                                                      {163, "Z Rotation Tolerance", 'N', 0.00001, 360, 10, 0},
                                                  });
}

TEST_F(ExportRequestersTest, EveryTextureComboboxHasItsOwnCompressionTypes)
{
    const std::vector<ChoiceRow> Types = {
        {38, "Raw RGB 555"},
        {39, "Raw RGB 565"},
        {40, "Raw RGBA 5551"},
        {41, "Raw RGBA 4444"},
        {20, "Raw RGB 888"},
        {42, "Raw RGBA 8888"},
        {43, "Raw BGR 555 (no compression)"},
        {44, "Raw BGR 565 (no compression)"},
        {45, "Raw BGRA 5551 (no compression)"},
        {46, "Raw BGRA 4444 (no compression)"},
        {47, "Raw BGR 888 (no compression)"},
        {48, "Raw BGRA 8888 (no compression)"},
        {21, "Fjorn0 still-image compression"},
        {37, "Fjorn0 still-image compression with alpha channel"},
        {134, "Fjorn1 still-image compression"},
        {135, "Fjorn1 still-image compression with alpha channel"},
        {22, "4-bit S3TC no alpha"},
        {49, "4-bit S3TC 1-bit alpha"},
        {50, "8-bit S3TC explicit alpha"},
        {51, "8-bit S3TC interpolated alpha"},
        {34, "8-bit S3TC auto alpha"},
    };
    Requester* Texture = NewTextureSettings(Arena);
    const struct
    {
        uint32_t Combo;
        // Expected default of the YUV checkbox under this combobox: on for the two ordinary
        // texture comboboxes, off for the two normal/bump ones. The sub-settings therefore cannot
        // be built identically for all four.
        double YUV;
    } Combos[] = {{19, On}, {36, On}, {103, Off}, {105, Off}};
    for (const auto& Expected : Combos)
    {
        const RequesterItem* Combo = FindItem(Texture, Expected.Combo);
        // All four lists have the same identifier 23 and name, unlike the section lists of the
        // file settings, so identifiers cannot show that they are separate.
        ExpectChoices(Combo, 23, "Compression Types", Types);
        // These four choices are the ones expected to have sub-settings, and each must have its
        // own pair of items 24 and 106.
        for (uint32_t Fjorn : {21u, 37u, 134u, 135u})
        {
            SCOPED_TRACE("choice " + std::to_string(Fjorn) + " of " + std::to_string(Expected.Combo));
            ExpectItems(FindChildRequester(Combo->Value.ComboBox.Choices, Fjorn),
                        {{24, "Compression", 'S', 1, 64, 15, 0}, {106, "Compress in YUV space", 'C', 0, 0, Expected.YUV, 0}});
        }
        // A sample of the remaining 17 choices, taken from the raw and S3TC groups.
        for (uint32_t Plain : {38u, 20u, 22u, 34u})
        {
            EXPECT_EQ(FindChildRequester(Combo->Value.ComboBox.Choices, Plain)->FirstItem, nullptr);
        }
    }
    // The variant with an alpha channel is described by the same text as the one without.
    EXPECT_STREQ(FindChildRequester(FindItem(Texture, 19)->Value.ComboBox.Choices, 37)->Description,
                 FindChildRequester(FindItem(Texture, 19)->Value.ComboBox.Choices, 21)->Description);

    // Changing a sub-setting under one combobox's choice leaves the other comboboxes' alone.
    const auto Compression = [&](uint32_t Combo) {
        // Goes from the combobox through its own list to choice 134 and its item 24, so the same
        // identifiers lead to a different item for each combobox.
        return FindItem(FindChildRequester(FindItem(Texture, Combo)->Value.ComboBox.Choices, 134), 24);
    };
    EXPECT_NE(FindItem(Texture, 19)->Value.ComboBox.Choices, FindItem(Texture, 103)->Value.ComboBox.Choices);
    // 60 lies within the slider's range of 1 to 64 and differs from the default 15, so a shared
    // item would show. This write comes last because ExpectItems requires positions to equal their
    // defaults.
    Compression(19)->Value.Slider.Position = 60;
    EXPECT_EQ(Compression(103)->Value.Slider.Position, 15);
    EXPECT_EQ(Compression(36)->Value.Slider.Position, 15);
}

} // namespace
