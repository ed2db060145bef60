// The coordinate step of ParseScene: the file settings choose the axes and units the exported
// records are converted to, and a tool basis that cannot be converted leaves them as they are.

#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_ui.h"
#include "export/zarvel_scene_parser.h"
#include "export/zarvel_tool_node_graph.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_record_types.h"
#include "support/log_capture.h"
#include "ui/zarvel_requester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// Ids that the lookups below use to find the file settings node and its items, so they must match
// the ids the settings tree is built with.
constexpr uint32_t FileSettingsNode = 69;
constexpr uint32_t CoordinateSystem = 136;
constexpr uint32_t RescaleScene = 144;
constexpr uint32_t UnitsPerMeter = 145;

// One row of the table: the settings and tool basis to export with, and what the conversion must
// then produce.
struct CoordinateCase
{
    const char* Label;
    uint32_t Choice;
    bool Rescale;
    float Units;         // "Units per Meter"
    float ToolUnits;     // the tool's units per meter
    bool ToolAxes;       // false: the tool reports no axes at all
    float Expected[3];   // the child bone's position, two units up in the tool
    bool Warned;         // a basis conversion warning
};

// The child starts at (0, 2, 0). A Z up choice moves its height to z, giving (0, 0, 2). Rescaling
// multiplies by Units / ToolUnits, so 2 units per meter from a tool of 4 gives 2 * 2 / 4 = 1. The
// last two rows expect the untouched position plus a warning.
const CoordinateCase Cases[] = {
    {"tool's coordinates", 142, false, 1.0f, 1.0f, true, {0, 2, 0}, false},
    {"right-handed Y up without rescaling is left alone", 138, false, 1.0f, 1.0f, true, {0, 2, 0}, false},
    {"right-handed Z up", 139, false, 1.0f, 1.0f, true, {0, 0, 2}, false},
    {"left-handed Z up", 141, false, 1.0f, 1.0f, true, {0, 0, 2}, false},
    {"left-handed Y up mirrors z only", 140, false, 1.0f, 1.0f, true, {0, 2, 0}, false},
    {"rescaled to twice the units", 138, true, 2.0f, 1.0f, true, {0, 4, 0}, false},
    {"rescaled from a tool of 4 units per meter", 142, true, 2.0f, 4.0f, true, {0, 1, 0}, false},
    {"a tool of no units keeps its values", 139, false, 1.0f, 0.0f, true, {0, 2, 0}, true},
    {"a tool without axes keeps its values", 139, true, 2.0f, 1.0f, false, {0, 2, 0}, true},
};

TEST(CoordinateSystemStep, ConvertsToTheChosenAxesAndUnits)
{
    for (const CoordinateCase& Case : Cases)
    {
        // Adds the row's label to failure messages, since every row fails on the same source
        // lines.
        SCOPED_TRACE(Case.Label);
        testtool::TestScene Scene;
        Scene.UnitsPerMeter = Case.ToolUnits;
        if (!Case.ToolAxes)
        {
            Scene.RightVector[0] = Scene.UpVector[1] = Scene.BackVector[2] = 0.0f;
        }
        testtool::TestBone Root;
        Root.Name = "Root";
        testtool::TestBone Child;
        Child.Name = "Child";
        // Parent is an index into Scene.Bones, so Root has to stay first in the list below.
        Child.Parent = 0;
        Child.Rest = Child.Current = testtool::Translation(0.0f, 2.0f, 0.0f);
        Scene.Bones = {Root, Child};
        const ToolInterface Tool = testtool::Interface(Scene);
        SceneParser* Parser = CreateSceneParser(Tool);
        // A failed ASSERT returns from the whole test, so the remaining rows do not run either.
        ASSERT_NE(Parser, nullptr);
        SettingsNode* File = FindSettingsChild(Parser->Settings, FileSettingsNode);
        ASSERT_NE(File, nullptr);
        RequesterItem* Combo = FindSettingItem(File, CoordinateSystem);
        ASSERT_NE(Combo, nullptr);
        Combo->Value.ComboBox.Selected = FindChildRequester(Combo->Value.ComboBox.Choices, Case.Choice);
        // Reading the choice back confirms that the combo box offers this id, before a wrong
        // selection could show up as a wrong position.
        ASSERT_EQ(GetSettingChoice(File, CoordinateSystem), Case.Choice);
        SetItemInteger(FindSettingItem(File, RescaleScene), Case.Rescale ? 1 : 0);
        SetItemReal(FindSettingItem(File, UnitsPerMeter), Case.Units);
        FileBuilder* Builder = BeginFile(8, 0x80000011, testing::TempDir().c_str(), "CoordinateSystemStep");
        ASSERT_NE(Builder, nullptr);

        // A fresh capture for each row keeps one row's warnings out of the next row's count.
        zvntest::LogCapture Log;
        // The parse must succeed in the warning rows too: an unusable basis skips the conversion
        // but does not fail the export.
        EXPECT_TRUE(ParseScene(Parser, Builder, nullptr));

        const NodeGroup* Group = Scene.Bones[0].Node->Group;
        ASSERT_NE(Group->Skeleton, nullptr);
        // Guards the index below: Items[1] is Child, the second bone of the scene.
        ASSERT_EQ(Group->Skeleton->Bones.Count, 2);
        const Transform& Moved = Group->Skeleton->Bones.Items[1].Transform;
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // Dividing by a tool's 0 units per meter would give an infinity or NaN here.
            EXPECT_TRUE(std::isfinite(Moved.Position[Axis]));
            EXPECT_NEAR(Moved.Position[Axis], Case.Expected[Axis], 1e-5f) << "axis " << Axis;
        }
        uint32_t Warnings = 0;
        for (const zvntest::LoggedMessage& Message : Log.Messages)
        {
            // Messages from other origins are ignored, so unrelated logging cannot change the
            // count.
            if (Message.Origin == BasisConversionLogOrigin)
            {
                EXPECT_EQ(Message.Type, WarningLogMessage) << Message.Text;
                EXPECT_NE(Message.Text.find("the coordinate system is not converted"), std::string::npos)
                    << Message.Text;
                ++Warnings;
            }
        }
        // An exact count, so a warning repeated within one parse fails as well.
        EXPECT_EQ(Warnings, Case.Warned ? 1u : 0u);
        // The checks read the records in memory, so the file is dropped without being finished,
        // and only after the last use of Moved.
        AbortFile(Builder);
        FreeSceneParser(Parser);
    }
}

} // namespace
