// Settings as text: the listing of a tree and "REQUESTER/LABEL=VALUE" assignments.

#include "export/zarvel_settings_text.h"

#include "export/settings_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using settingstest::SettingsTree;

// Runs the two steps in order: the text is split first, and the tree is touched only when that
// succeeded. The && stops at the first failure, so a malformed text leaves Tree as it was, and
// Error holds the message of the step that refused. The tests read Error only after a false
// result.
bool Assign(SettingsTree& Tree, const std::string& Text, std::string* Error)
{
    SettingAssignment Assignment;
    return ParseSettingAssignment(Text, &Assignment, Error) && ApplySettingAssignment(Tree.Root, Assignment, Error);
}

TEST(SettingAssignment, SplitsAtTheFirstSlashAndTheFirstEqualsSignAfterIt)
{
    // The requester ends at the first slash and the label at the first equals sign after it, so a
    // label may hold slashes and a value may hold equals signs. "Animations/Scale/shear curve
    // type=3" gives "Animations", "Scale/shear curve type" and "3"; "File/x=a=b" gives the value
    // "a=b". An empty value is accepted here, since only the item it is applied to can tell
    // whether it fits.
    const struct
    {
        const char* Text;
        const char* Requester;
        const char* Label;
        const char* Value;
    } Good[] = {
        {"File/File compression=No compression", "File", "File compression", "No compression"},
        {"Animations/Scale/shear curve type=3", "Animations", "Scale/shear curve type", "3"},
        {"Textures/Normal/bump with alpha=Raw RGB 565", "Textures", "Normal/bump with alpha", "Raw RGB 565"},
        {"Meshes/Frame count=", "Meshes", "Frame count", ""},
        {"File/x=a=b", "File", "x", "a=b"},
    };
    for (const auto& Case : Good)
    {
        SettingAssignment Assignment;
        std::string Error;
        ASSERT_TRUE(ParseSettingAssignment(Case.Text, &Assignment, &Error)) << Case.Text;
        EXPECT_EQ(Assignment.Requester, Case.Requester);
        EXPECT_EQ(Assignment.Label, Case.Label);
        EXPECT_EQ(Assignment.Value, Case.Value);
    }
    // The requester and the label must not be empty, and both separators are needed in this order.
    // "File=on" has no slash. "=File/x" has both signs, but none of its equals signs comes after
    // the slash, so it is refused as well.
    for (const char* Bad : {"", "File", "File=on", "/Label=on", "File/=on", "File/Label", "=File/x"})
    {
        SettingAssignment Assignment;
        std::string Error;
        EXPECT_FALSE(ParseSettingAssignment(Bad, &Assignment, &Error)) << Bad;
        EXPECT_NE(Error.find("REQUESTER/LABEL=VALUE"), std::string::npos) << Bad;
    }
}

TEST(SettingAssignment, SetsATopLevelItemAndPassesItDownExceptWhereLocked)
{
    SettingsTree Tree;
    // The lock has to be in place before the assignments run. It covers item 143 of M alone; item
    // 84 of the same node stays open and serves as the counterpart in the checks below.
    FindSettingItem(Tree.At({"Meshes", "M"}), 143)->Locked = 1;
    std::string Error;
    // Between them these texts cover the accepted spellings: names and labels in another case, a
    // requester given by its type ("Mesh settings") instead of its node name ("Meshes"), on, yes
    // and true for a switch, and a choice given by its label.
    const char* const Assignments[] = {
        "Meshes/Allow vertex colors=on",
        "meshes/use CLOCKWISE triangles=yes",
        "Mesh settings/Bones per vertex=7",
        "File/Units per Meter=0.25",
        "File/Object alignment=4096",
        "File/File compression=no compression",
        "Textures/No alpha=4-bit S3TC no alpha",
        "Settings/Auto close on exit=true",
    };
    for (const char* Text : Assignments)
    {
        EXPECT_TRUE(Assign(Tree, Text, &Error)) << Text << ": " << Error;
    }
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes"}), 84));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), 84));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes"}), 143));
    // "Meshes" took yes for item 143, but the locked item in M kept its old value, off.
    EXPECT_FALSE(GetSettingBool(Tree.At({"Meshes", "M"}), 143));
    EXPECT_EQ(GetSettingInteger(Tree.At({"Meshes", "M"}), 8), 7);
    // Compared exactly, which works because 0.25 has an exact float representation.
    EXPECT_EQ(GetSettingReal(Tree.At({"File"}), 145), 0.25f);
    EXPECT_EQ(GetSettingInteger(Tree.At({"File"}), 74), 4096);
    // A choice is read back as the identifier of the selected entry: 72 is "No compression" in
    // this combobox, and 22 below is "4-bit S3TC no alpha" under "No alpha".
    EXPECT_EQ(GetSettingChoice(Tree.At({"File"}), 70), 72u);
    EXPECT_EQ(GetSettingChoice(Tree.At({"Textures", "skin"}), 19), 22u);
    EXPECT_EQ(GetSettingChoice(Tree.At({"Textures", "Blank"}), 19), 22u);
    // The root is a valid target too: "Settings/Auto close on exit" changes the root node itself.
    EXPECT_TRUE(GetSettingBool(Tree.Root, 67));
}

TEST(SettingAssignment, ErrorsNameWhatIsValid)
{
    // The cases go from an unknown requester through an unknown label to values that do not fit
    // the item. Numbers must be plain decimals: "1e2" would be 100 and within 0.0001 to 1000, yet
    // it is refused for its form, while "5000" is refused for its range. An empty value passes the
    // split but fails here, because a number item needs digits.
    const struct
    {
        const char* Text;
        // Pieces that must occur somewhere in the message, so the wording between them stays free.
        std::vector<std::string> Mentions;
    } Cases[] = {
        {"Lights/Intensity=1",
         {"no top-level settings named \"Lights\"", "Settings, File, Textures, Materials, Meshes, Models, Animations"}},
        {"File/Compression=on",
         {"\"File\" has no setting labelled \"Compression\"", "\"Include exporter info\"", "\"File compression\"",
          "\"vertex_data\""}},
        {"Meshes/Allow vertex colors=maybe", {"\"Allow vertex colors\" takes on or off, not \"maybe\""}},
        {"File/Units per Meter=5000", {"\"Units per Meter\" takes a number from 0.0001 to 1000, not \"5000\""}},
        {"File/Units per Meter=1e2", {"takes a number from 0.0001 to 1000"}},
        {"File/Units per Meter=nan", {"takes a number"}},
        {"File/Units per Meter=", {"takes a number"}},
        {"Meshes/Bones per vertex=17", {"\"Bones per vertex\" takes a whole number from 1 to 16, not \"17\""}},
        {"Meshes/Bones per vertex=2.5", {"a whole number from 1 to 16"}},
        {"File/Object alignment=3",
         {"\"Object alignment\" takes one of 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, not \"3\""}},
        {"File/File compression=gzip",
         {"\"File compression\" takes one of \"No compression\", \"Zimble-0 Compression\", \"Zimble-1 Compression\", "
          "not \"gzip\""}},
    };
    for (const auto& Case : Cases)
    {
        SettingsTree Tree;
        // Taken before the attempt and compared afterwards. It holds the values and locks of the
        // whole tree, so a change that reached only a child node before the refusal would show up
        // as well.
        const std::vector<std::vector<uint8_t>> Before = settingstest::ValuesOf(Tree.Root);
        std::string Error;
        EXPECT_FALSE(Assign(Tree, Case.Text, &Error)) << Case.Text;
        for (const std::string& Mention : Case.Mentions)
        {
            EXPECT_NE(Error.find(Mention), std::string::npos) << Case.Text << ": " << Error;
        }
        EXPECT_EQ(settingstest::ValuesOf(Tree.Root), Before) << Case.Text;
    }
}

// The texture comboboxes that carry choice settings (all four select a Fjorn choice, whose
// settings are "Compression" (24, 1 to 64, default 15) and "Compress in YUV space" (106)).
constexpr uint32_t NoAlpha = 19;
// Labelled just "Alpha" in the texts, so its compression is reached as
// "Textures/Alpha/Compression".
constexpr uint32_t WithAlpha = 36;
constexpr uint32_t NormalWithoutAlpha = 103;
constexpr uint32_t NormalWithAlpha = 105;

// Three of the four select a choice without settings, leaving "Normal/bump without alpha".
const std::vector<std::string> OnlyNormalWithoutAlphaCompresses = {
    "Textures/No alpha=4-bit S3TC no alpha", "Textures/Alpha=8-bit S3TC auto alpha",
    "Textures/Normal/bump with alpha=8-bit S3TC auto alpha"};

TEST(SettingAssignment, ReachesTheSettingsOfASelectedChoice)
{
    // A setting of a selected choice can be named in two ways. The full form puts the combobox
    // label in front, as in "No alpha/Compression". The short form, "Compression" alone, works
    // when exactly one selected choice under the requester has such a setting, which is why the
    // last two cases first run the assignments that leave a single one.
    const struct
    {
        // Assignments made first, in this order, to select other choices.
        std::vector<std::string> Before;
        const char* Text;
        uint32_t ComboBox; // whose choice's setting changes
        uint32_t Identifier;
        int32_t Value;
    } Cases[] = {
        {{}, "Textures/No alpha/Compression=5", NoAlpha, 24, 5},
        {{}, "Texture settings/Alpha/Compression=64", WithAlpha, 24, 64},
        {{}, "Textures/Normal/bump with alpha/Compression=7", NormalWithAlpha, 24, 7}, // "/" in the combobox label
        {{}, "textures/NORMAL/BUMP WITHOUT ALPHA/compress in yuv space=on", NormalWithoutAlpha, 106, 1},
        {OnlyNormalWithoutAlphaCompresses, "Textures/Compression=9", NormalWithoutAlpha, 24, 9},
        {OnlyNormalWithoutAlphaCompresses, "Textures/compress in YUV space=yes", NormalWithoutAlpha, 106, 1},
    };
    for (const auto& Case : Cases)
    {
        SettingsTree Tree;
        std::string Error;
        for (const std::string& Text : Case.Before)
        {
            ASSERT_TRUE(Assign(Tree, Text, &Error)) << Text << ": " << Error;
        }
        // A lock on the choice setting in one object keeps it there.
        const Requester* BlankChoice =
            FindSettingItem(Tree.At({"Textures", "Blank"}), Case.ComboBox)->Value.ComboBox.Selected;
        ASSERT_NE(BlankChoice, nullptr);
        // The item belongs to the requester of the selected choice and not to the texture node's
        // own list, so it is searched for in the choice's list.
        RequesterItem* BlankItem = BlankChoice->FirstItem;
        while (BlankItem != nullptr && BlankItem->Identifier != Case.Identifier)
        {
            BlankItem = BlankItem->NextItem;
        }
        ASSERT_NE(BlankItem, nullptr);
        BlankItem->Locked = 1;
        // Read before the assignment, as the value the locked item must still have afterwards.
        const int32_t Kept = GetItemInteger(BlankItem);

        ASSERT_TRUE(Assign(Tree, Case.Text, &Error)) << Case.Text << ": " << Error;
        // The assignment goes to the top-level node and must arrive in the unlocked child "skin"
        // as well.
        for (const SettingsNode* Node : {Tree.At({"Textures"}), Tree.At({"Textures", "skin"})})
        {
            EXPECT_EQ(GetChoiceItemInteger(Node, Case.ComboBox, Case.Identifier), Case.Value) << Case.Text;
        }
        EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "Blank"}), Case.ComboBox, Case.Identifier), Kept)
            << Case.Text;
        // The other comboboxes' choices keep their compression (0: a choice without one).
        for (uint32_t Other : {NoAlpha, WithAlpha, NormalWithoutAlpha, NormalWithAlpha})
        {
            // Read from the top-level node but used for "skin" below. That holds because the
            // assignments in Before are passed down, so both nodes have the same choice selected.
            const uint32_t Choice = GetSettingChoice(Tree.At({"Textures"}), Other);
            if (Other != Case.ComboBox)
            {
                // Choices 134 and 135 carry a compression setting, whose default is 15. After "No
                // alpha" was switched to choice 22, the expected number for that combobox is 0.
                EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "skin"}), Other, 24),
                          Choice == 134 || Choice == 135 ? 15 : 0)
                    << Case.Text << " " << Other;
            }
        }
    }
}

TEST(SettingAssignment, ChoiceSettingsThatCannotBeReachedAreRefused)
{
    // Refusals come from a short label that several selected choices share, a combobox whose
    // present choice has no such setting, a value outside 1 to 64, an unknown setting, one
    // combobox label put in front of another, and a combobox label used under the wrong requester.
    const struct
    {
        std::vector<std::string> Before;
        const char* Text;
        std::vector<std::string> Mentions;
        // Pieces that must not occur. The message quotes the rejected label itself, so a bare "No
        // alpha/Compression" would be found there; the leading comma restricts the search to
        // entries of the list of valid labels. In the case where no selected choice has settings,
        // a slash before Compression would betray a leftover full label.
        std::vector<std::string> Absent;
    } Cases[] = {
        {{},
         "Textures/Compression=5",
         {"\"Compression\" is a setting of the selected choices of several comboboxes of \"Textures\": \"No alpha\", "
          "\"Alpha\", \"Normal/bump without alpha\", \"Normal/bump with alpha\"",
          "\"No alpha/Compression\""},
         {}},
        {{"Textures/No alpha=4-bit S3TC no alpha"}, // the Fjorn choice is no longer selected
         "Textures/No alpha/Compression=5",
         {"\"Textures\" has no setting labelled \"No alpha/Compression\"", "\"Alpha/Compression\"",
          "\"Normal/bump with alpha/Compress in YUV space\""},
         {", \"No alpha/Compression\""}}, // not among the valid labels
        {{"Textures/No alpha=4-bit S3TC no alpha", "Textures/Alpha=8-bit S3TC auto alpha",
          "Textures/Normal/bump with alpha=8-bit S3TC auto alpha",
          "Textures/Normal/bump without alpha=8-bit S3TC auto alpha"},
         "Textures/Compression=5",
         {"\"Textures\" has no setting labelled \"Compression\""},
         {"/Compression\""}},
        {{}, "Textures/No alpha/Compression=65", {"\"Compression\" takes a whole number from 1 to 64, not \"65\""}, {}},
        {OnlyNormalWithoutAlphaCompresses, "Textures/Compression=0", {"takes a whole number from 1 to 64, not \"0\""}, {}},
        {{}, "Textures/No alpha/Quality=5", {"has no setting labelled \"No alpha/Quality\""}, {}},
        {{}, "Textures/Alpha/No alpha/Compression=5", {"has no setting labelled"}, {}},
        {{}, "File/No alpha/Compression=5", {"\"File\" has no setting labelled"}, {}},
    };
    for (const auto& Case : Cases)
    {
        SettingsTree Tree;
        std::string Error;
        for (const std::string& Text : Case.Before)
        {
            ASSERT_TRUE(Assign(Tree, Text, &Error)) << Text << ": " << Error;
        }
        // Taken after the preparing assignments, whose changes are intended; only the refused one
        // must leave no trace.
        const std::vector<std::vector<uint8_t>> Before = settingstest::ValuesOf(Tree.Root);
        EXPECT_FALSE(Assign(Tree, Case.Text, &Error)) << Case.Text;
        for (const std::string& Mention : Case.Mentions)
        {
            EXPECT_NE(Error.find(Mention), std::string::npos) << Case.Text << ": " << Error;
        }
        for (const std::string& Mention : Case.Absent)
        {
            EXPECT_EQ(Error.find(Mention), std::string::npos) << Case.Text << ": " << Error;
        }
        EXPECT_EQ(settingstest::ValuesOf(Tree.Root), Before) << Case.Text;
    }
}

TEST(SettingsListing, ShowsEveryNodeWithItsItemsAndTheSelectedChoicesSubSettings)
{
    SettingsTree Tree;
    FindSettingItem(Tree.At({"Textures", "skin"}), 12)->Locked = 1;
    // Changed in "skin" alone, so the part that shows "Generate MIP maps = on" followed by item 30
    // depends on the listing using this node's own values.
    SetSettingInteger(Tree.At({"Textures", "skin"}), 27, 1);
    const std::string Listing = FormatSettingsTree(Tree.Root);
    // A backward search that starts at position 0 can match only there, so this tests the
    // beginning of the listing. It fixes the heading format, the order of the items and the blank
    // line between nodes.
    EXPECT_EQ(Listing.rfind("Settings (Root settings, 1)\n"
                            "  147 Main window width = 640\n"
                            "  148 Main window height = 480\n"
                            "  67 Auto close on exit = off\n"
                            "\n"
                            "File (File settings, 69)\n"
                            "  94 Include exporter info = on\n"
                            "  66 Include art tool specific data = on\n"
                            "  136 Coordinate system = Use tool's coordinates\n"
                            "  144 Rescale scene on export = off\n"
                            "  145 Units per Meter = 1\n"
                            "  70 File compression = Zimble-1 Compression\n"
                            "  74 Object alignment = 4\n"
                            "  87 Vertex object alignment = 32\n",
                            0),
              0u);
    // Most parts span several lines, so they check order and nesting as well as single entries. A
    // heading gives the path below the root, the type and its number. Settings of a selected
    // choice follow their combobox with two more spaces of indent and carry the full label, such
    // as "No alpha/Compression", which an assignment accepts.
    const char* const Expected[] = {
        "\n  125 Types default = (allow default placement)\n",
        "\n  65568 vertex_data = (allow default placement)\n\nTextures (Texture settings, 10)\n",
        "\nTextures/skin (Texture settings, 10)\n  75 Include reference in export = on\n",
        "\n  12 Force width to closest power of 2 = on [locked]\n  13 Maximum width = 256\n"
        "  15 Force height to closest power of 2 = on\n",
        "\n  27 Generate MIP maps = on\n  30 Minimum width = 1\n",
        "\n  19 No alpha = Fjorn1 still-image compression\n    24 No alpha/Compression = 15\n"
        "    106 No alpha/Compress in YUV space = on\n  36 Alpha = Fjorn1 still-image compression with alpha channel\n",
        "\n  105 Normal/bump with alpha = Fjorn1 still-image compression with alpha channel\n"
        "    24 Normal/bump with alpha/Compression = 15\n"
        "    106 Normal/bump with alpha/Compress in YUV space = off\n\nTextures/Blank (Texture settings, 10)\n",
        "\nModels/A/B (Model settings, 17)\n",
        "\nAnimations/Wave/A/B (Bone animation settings, 65)\n  75 Include reference in export = on\n",
        "\n  185 Root Motion Type = No root motion accumulation\n  68 Reduce curves where possible = on\n",
        "\n  149 Position curve tolerance = 0.01\n",
        "\n  151 Scale/shear curve tolerance = 0.001\n",
    };
    for (const char* Part : Expected)
    {
        EXPECT_NE(Listing.find(Part), std::string::npos) << Part;
    }
    EXPECT_EQ(Listing.find(" 80 "), std::string::npos); // separators are left out
    EXPECT_EQ(Listing.back(), '\n');
}

TEST(SettingsListing, ValuesAreShownAsTheyAreEntered)
{
    SettingsTree Tree;
    RequesterItem* Units = FindSettingItem(Tree.At({"File"}), 145);
    // Numbers appear as short plain decimals without an exponent, because an assignment refuses
    // exponents. 0.00001 must therefore come out as "0.00001" and not as "1e-05", and 1 has no
    // decimal point.
    const struct
    {
        float Value;
        const char* Text;
    } Numbers[] = {{1.0f, "1"}, {0.0001f, "0.0001"}, {0.00001f, "0.00001"}, {5000.0f, "5000"}, {2.5f, "2.5"}};
    for (const auto& Case : Numbers)
    {
        // Written straight into the item, past the range check of an assignment, so 0.00001 and
        // 5000 can be shown although the item accepts 0.0001 to 1000.
        Units->Value.Number.Value = Case.Value;
        EXPECT_EQ(FormatItemValue(Units), Case.Text);
    }
    RequesterItem* Compression = FindSettingItem(Tree.At({"File"}), 70);
    // A combobox may have nothing selected; formatting must handle the null pointer and say so.
    Compression->Value.ComboBox.Selected = nullptr;
    EXPECT_EQ(FormatItemValue(Compression), "(none)");
    EXPECT_EQ(FormatItemValue(FindSettingItem(Tree.At({"File"}), 87)), "32");
    // A null item gives an empty text, so the result of a failed lookup can be passed on directly.
    EXPECT_EQ(FormatItemValue(nullptr), "");
}

} // namespace
