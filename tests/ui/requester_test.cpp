// The requester model: items and their values, enabling, locking, copying, propagation by
// identifier and by path, and the requester block with its reading of damaged bytes.

#include "ui/zarvel_requester.h"

#include "export/settings_tree.h"
#include "export/zarvel_export_requesters.h"
#include "rt/zarvel_memory.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

using namespace zarvel;
using settingstest::Words;

class RequesterTest : public ::testing::Test
{
  protected:
    ~RequesterTest() override { DestroyMemoryArena(Arena); }

    MemoryArena* Arena = CreateMemoryArena();
};

std::vector<uint8_t> BlockOf(const Requester* Source)
{
    std::vector<uint8_t> Bytes(RequesterBlockSize(Source));
    EXPECT_EQ(WriteRequesterBlock(Source, Bytes.data()), Bytes.data() + Bytes.size());
    return Bytes;
}

bool ReadBlock(Requester* Target, const std::vector<uint8_t>& Bytes, bool Apply = true)
{
    BlockReader Reader = {Bytes.data(), Bytes.data() + Bytes.size(), Apply, false};
    return ReadRequesterBlock(Target, Reader);
}

// A requester with one item of every kind, a combobox whose second choice carries an item,
// and a child requester:
//   1 checkbox (off), 2 number 0..10 (1.5), 3 slider 0..12 (4, identity), 4 separator,
//   5 combobox of choices 50 = {10, 11 with checkbox 12 (on)}, selecting 11; child 20 with
//   checkbox 21 (off).
Requester* NewSampleRequester(MemoryArena* Arena)
{
    Requester* Sample = NewRequester(Arena, 100, "Sample", nullptr, "A requester of every kind of item.");
    AddCheckbox(Sample, 1, "Check", false, "help 1");
    AddNumber(Sample, 2, "Number", 0.0f, 10.0f, 1.5f, "help 2");
    AddSlider(Sample, 3, "Slider", 0, 12, 4, IdentitySliderMap, "help 3");
    AddSeparator(Sample, 4);
    RequesterItem* Combo = AddComboBox(Sample, 5, "Combo", "help 5");
    Requester* Choices = NewRequester(Arena, 50, "Choices", nullptr, nullptr);
    NewRequester(Arena, 10, "Ten", Choices, nullptr);
    Requester* Eleven = NewRequester(Arena, 11, "Eleven", Choices, nullptr);
    AddCheckbox(Eleven, 12, "Sub", true, "help 12");
    SetComboBoxChoices(Combo, Choices);
    SetComboBoxDefault(Combo, Eleven);
    Requester* Child = NewRequester(Arena, 20, "Child", Sample, nullptr);
    AddCheckbox(Child, 21, "Child check", false, "help 21");
    return Sample;
}

TEST_F(RequesterTest, NewItemsAreUnlockedHoldTheirDefaultsAndKeepTheirOrder)
{
    Requester* Sample = NewSampleRequester(Arena);
    ASSERT_NE(Sample, nullptr);
    std::vector<uint32_t> Order;
    for (const RequesterItem* Item = Sample->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        Order.push_back(Item->Identifier);
        EXPECT_EQ(Item->Locked, 0u);
        EXPECT_EQ(Item->EnablingItem, nullptr);
    }
    EXPECT_EQ(Order, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Sample->LastItem->Identifier, 5u);

    const RequesterItem* Number = FindItem(Sample, 2);
    EXPECT_EQ(Number->Kind, NumberItem);
    EXPECT_EQ(Number->Value.Number.Minimum, 0.0f);
    EXPECT_EQ(Number->Value.Number.Maximum, 10.0f);
    EXPECT_EQ(Number->Value.Number.Default, 1.5f);
    EXPECT_EQ(Number->Value.Number.Value, 1.5f);
    const RequesterItem* Slider = FindItem(Sample, 3);
    EXPECT_EQ(Slider->Value.Slider.Position, 4);
    EXPECT_EQ(Slider->Value.Slider.Default, 4);
    const RequesterItem* Separator = FindItem(Sample, 4);
    EXPECT_EQ(Separator->Kind, SeparatorItem);
    EXPECT_EQ(Separator->Label, nullptr);
    EXPECT_EQ(Separator->Help, nullptr);
    EXPECT_EQ(FindItem(Sample, 5)->Value.ComboBox.Selected->Identifier, 11u);

    // A new combobox has neither choices nor a selection; the setters ignore other kinds.
    RequesterItem* Bare = AddComboBox(Sample, 6, "Bare", nullptr);
    EXPECT_EQ(Bare->Value.ComboBox.Choices, nullptr);
    EXPECT_EQ(Bare->Value.ComboBox.Selected, nullptr);
    RequesterItem* Check = FindItem(Sample, 1);
    SetComboBoxChoices(Check, Sample);
    SetComboBoxDefault(Check, Sample);
    EXPECT_EQ(Check->Value.Checkbox.Value, 0);
    EXPECT_EQ(Check->Value.Checkbox.Default, 0);

    EXPECT_EQ(Sample->FirstChild, Sample->LastChild);
    EXPECT_EQ(FindChildRequester(Sample, 20), Sample->FirstChild);
    EXPECT_EQ(FindChildRequester(Sample, 21), nullptr);
}

TEST_F(RequesterTest, NullRequestersAndItemsAreIgnored)
{
    EXPECT_EQ(NewRequester(nullptr, 1, "No arena", nullptr, nullptr), nullptr);
    EXPECT_EQ(AddCheckbox(nullptr, 1, "x", true, nullptr), nullptr);
    EXPECT_EQ(AddNumber(nullptr, 1, "x", 0, 1, 0, nullptr), nullptr);
    EXPECT_EQ(AddSlider(nullptr, 1, "x", 0, 1, 0, IdentitySliderMap, nullptr), nullptr);
    EXPECT_EQ(AddSeparator(nullptr, 1), nullptr);
    EXPECT_EQ(AddComboBox(nullptr, 1, "x", nullptr), nullptr);
    EXPECT_EQ(FindItem(nullptr, 1), nullptr);
    EXPECT_EQ(FindChildRequester(nullptr, 1), nullptr);
    EXPECT_EQ(GetItemInteger(nullptr), 0);
    EXPECT_EQ(GetItemReal(nullptr), 0.0f);
    EXPECT_FALSE(IsItemEnabled(nullptr));
    EXPECT_EQ(GetEnablingDepth(nullptr), 0);
    EXPECT_EQ(CloneRequester(Arena, nullptr, nullptr), nullptr);
    SetItemInteger(nullptr, 1);
    SetItemReal(nullptr, 1.0f);
    SetEnablingItem(nullptr, nullptr);
    CopyItemValue(nullptr, nullptr, true);
    ApplyRequesterValues(nullptr, nullptr, true);
    KeepCommonItems(nullptr, nullptr);
    Requester* Sample = NewSampleRequester(Arena);
    const std::vector<uint8_t> Before = BlockOf(Sample);
    ApplyItemPath(nullptr, Sample, 1, std::vector<uint32_t>{1}.data(), true);
    ApplyItemPath(FindItem(Sample, 1), Sample, 1, nullptr, true);
    EXPECT_EQ(BlockOf(Sample), Before);
    EXPECT_EQ(RequesterBlockSize(nullptr), 12u);
}

TEST_F(RequesterTest, ItemIntegersRoundHalvesToEvenAndSlidersApplyTheirMap)
{
    Requester* Target = NewRequester(Arena, 1, "Numbers", nullptr, nullptr);
    RequesterItem* Number = AddNumber(Target, 1, "Number", -1e30f, 1e30f, 0.0f, nullptr);
    const struct
    {
        float Value;
        int32_t Integer;
    } Numbers[] = {
        {2.5f, 2},   {3.5f, 4},   {-2.5f, -2}, {2.4f, 2}, {2.6f, 3}, {0.5f, 0},
        {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& Case : Numbers)
    {
        Number->Value.Number.Value = Case.Value; // as a settings file may store it
        EXPECT_EQ(GetItemInteger(Number), Case.Integer) << Case.Value;
    }
    Number->Value.Number.Value = 2.5f;
    EXPECT_EQ(GetItemReal(Number), 2.5f);

    RequesterItem* Power = AddSlider(Target, 2, "Power", 0, 12, 2, PowerOfTwoSliderMap, nullptr);
    const struct
    {
        int32_t Position;
        int32_t Value;
    } Positions[] = {{0, 1}, {2, 4}, {12, 4096}, {31, INT32_MIN}, {32, 1}, {33, 2}, {-1, INT32_MIN}};
    for (const auto& Case : Positions)
    {
        Power->Value.Slider.Position = Case.Position;
        EXPECT_EQ(GetItemInteger(Power), Case.Value) << Case.Position;
    }
    Power->Value.Slider.Position = 5;
    EXPECT_EQ(GetItemReal(Power), 32.0f);
    RequesterItem* Linear = AddSlider(Target, 3, "Linear", 1, 8, 2, IdentitySliderMap, nullptr);
    EXPECT_EQ(GetItemInteger(Linear), 2);

    RequesterItem* Check = AddCheckbox(Target, 4, "Check", true, nullptr);
    EXPECT_EQ(GetItemInteger(Check), 1);
    EXPECT_EQ(GetItemReal(Check), 1.0f);
    EXPECT_EQ(GetItemInteger(AddSeparator(Target, 5)), 0);
    EXPECT_EQ(GetItemReal(AddComboBox(Target, 6, "Combo", nullptr)), 0.0f);
}

TEST_F(RequesterTest, SettingAValueClampsNumbersAndLeavesOtherKindsAlone)
{
    // On the file settings: "Units per Meter" (0.0001 to 1000), "Rescale scene on export" (a
    // checkbox) and "Object alignment" (a power-of-two slider at position 2), in this order.
    Requester* File = NewFileSettings(Arena);
    const struct
    {
        uint32_t Identifier;
        bool Integer; // SetItemInteger, else SetItemReal
        float Argument;
        float Result; // GetItemReal afterwards
    } Cases[] = {
        {145, false, 5000.0f, 1000.0f}, {145, false, 0.0f, 0.0001f}, {145, true, 7, 7.0f},
        {145, true, -7, 0.0001f},       {145, false, 2.25f, 2.25f},  {144, true, 7, 1.0f},
        {144, true, 0, 0.0f},           {144, false, 1.0f, 0.0f},    {74, true, 9, 4.0f},
        {74, false, 9.0f, 4.0f},
    };
    for (const auto& Case : Cases)
    {
        RequesterItem* Item = FindItem(File, Case.Identifier);
        ASSERT_NE(Item, nullptr);
        if (Case.Integer)
        {
            SetItemInteger(Item, static_cast<int32_t>(Case.Argument));
        }
        else
        {
            SetItemReal(Item, Case.Argument);
        }
        EXPECT_EQ(GetItemReal(Item), Case.Result) << Case.Identifier << " " << Case.Argument;
    }
}

TEST_F(RequesterTest, FindItemSearchesChoicesBeforeLaterItemsAndThenChildren)
{
    Requester* Target = NewRequester(Arena, 1, "Target", nullptr, nullptr);
    AddCheckbox(Target, 1, "First", false, nullptr);
    RequesterItem* Combo = AddComboBox(Target, 2, "Combo", nullptr);
    Requester* Choices = NewRequester(Arena, 3, "Choices", nullptr, nullptr);
    RequesterItem* InFirstChoice = AddCheckbox(NewRequester(Arena, 10, "A", Choices, nullptr), 5, "In A", false, nullptr);
    RequesterItem* InSecondChoice = AddCheckbox(NewRequester(Arena, 11, "B", Choices, nullptr), 5, "In B", false, nullptr);
    SetComboBoxChoices(Combo, Choices);
    RequesterItem* Later = AddCheckbox(Target, 5, "Later", false, nullptr);
    RequesterItem* InChild = AddCheckbox(NewRequester(Arena, 4, "Child", Target, nullptr), 6, "Child", false, nullptr);
    RequesterItem* Shadowed = AddCheckbox(Target->FirstChild, 1, "Shadowed", false, nullptr);

    EXPECT_EQ(FindItem(Target, 5), InFirstChoice);
    EXPECT_EQ(FindItem(FindChildRequester(Choices, 11), 5), InSecondChoice);
    EXPECT_NE(FindItem(Target, 5), Later);
    EXPECT_EQ(FindItem(Target, 6), InChild);
    EXPECT_NE(FindItem(Target, 1), Shadowed);
    EXPECT_EQ(FindItem(Target, 2), Combo);
    EXPECT_EQ(FindItem(Target, 10), nullptr); // choices are requesters, not items
    EXPECT_EQ(FindItem(Target, 99), nullptr);

    // In the texture settings, 24 is the "Compression" of the first Fjorn choice of "No alpha".
    Requester* Texture = NewTextureSettings(Arena);
    const RequesterItem* NoAlpha = FindItem(Texture, 19);
    EXPECT_EQ(FindItem(Texture, 24), FindItem(FindChildRequester(NoAlpha->Value.ComboBox.Choices, 21), 24));
}

TEST_F(RequesterTest, AnItemIsEnabledOnlyWhileEveryItemOfItsChainIsOn)
{
    Requester* Target = NewRequester(Arena, 1, "Chain", nullptr, nullptr);
    RequesterItem* Top = AddCheckbox(Target, 1, "Top", true, nullptr);
    RequesterItem* Middle = AddSlider(Target, 2, "Middle", 0, 3, 1, IdentitySliderMap, nullptr);
    RequesterItem* Bottom = AddNumber(Target, 3, "Bottom", 0, 1, 0, nullptr);
    SetEnablingItem(Middle, Top);
    SetEnablingItem(Bottom, Middle);
    EXPECT_TRUE(IsItemEnabled(Top));
    EXPECT_TRUE(IsItemEnabled(Bottom));
    EXPECT_EQ(GetEnablingDepth(Top), 0);
    EXPECT_EQ(GetEnablingDepth(Bottom), 2);

    Middle->Value.Slider.Position = 0;
    EXPECT_TRUE(IsItemEnabled(Middle));
    EXPECT_FALSE(IsItemEnabled(Bottom));
    Middle->Value.Slider.Position = 3;
    Top->Value.Checkbox.Value = 0;
    EXPECT_FALSE(IsItemEnabled(Middle));
    EXPECT_FALSE(IsItemEnabled(Bottom)); // its own enabling item is on, but not enabled

    // In the mesh settings, "Allow vertex colors" (84, off) disables what depends on it.
    Requester* Mesh = NewMeshSettings(Arena);
    for (uint32_t Dependant : {85u, 89u, 86u, 96u})
    {
        EXPECT_FALSE(IsItemEnabled(FindItem(Mesh, Dependant))) << Dependant;
    }
    SetItemInteger(FindItem(Mesh, 84), 1);
    for (uint32_t Dependant : {85u, 89u, 86u, 96u})
    {
        EXPECT_TRUE(IsItemEnabled(FindItem(Mesh, Dependant))) << Dependant;
    }
}

TEST_F(RequesterTest, ACloneIsIndependentAndEnabledByItsOwnItems)
{
    Requester* Source = NewFileSettings(Arena);
    FindItem(Source, 95)->Locked = 1;
    Requester* Parent = NewRequester(Arena, 7, "Parent", nullptr, nullptr);
    Requester* Copy = CloneRequester(Arena, Source, Parent);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Parent->FirstChild, Copy);
    EXPECT_EQ(Copy->Identifier, Source->Identifier);
    EXPECT_STREQ(Copy->Name, Source->Name);
    EXPECT_EQ(BlockOf(Copy), BlockOf(Source));
    EXPECT_EQ(FindItem(Copy, 95)->Locked, 1u);

    RequesterItem* Rescale = FindItem(Source, 144);
    RequesterItem* CopyRescale = FindItem(Copy, 144);
    RequesterItem* CopyUnits = FindItem(Copy, 145);
    EXPECT_NE(CopyRescale, Rescale);
    EXPECT_EQ(CopyUnits->EnablingItem, CopyRescale);
    SetItemInteger(Rescale, 1);
    SetItemReal(FindItem(Source, 145), 50.0f);
    EXPECT_FALSE(IsItemEnabled(CopyUnits));
    EXPECT_EQ(CopyUnits->Value.Number.Value, 1.0f);

    // Each combobox selects within its own copy of the choices.
    const RequesterItem* Compression = FindItem(Source, 70);
    const RequesterItem* CopyCompression = FindItem(Copy, 70);
    EXPECT_NE(CopyCompression->Value.ComboBox.Choices, Compression->Value.ComboBox.Choices);
    EXPECT_EQ(CopyCompression->Value.ComboBox.Selected,
              FindChildRequester(CopyCompression->Value.ComboBox.Choices, 133));
}

TEST_F(RequesterTest, CopyItemValueKeepsALockedTargetUnlessForced)
{
    Requester* Source = NewTextureSettings(Arena);
    Requester* Target = NewTextureSettings(Arena);
    // The source: "Generate MIP maps" on and locked, "Maximum width" at 512, "No alpha" on
    // S3TC, and the Fjorn1 choice of "No alpha" compressing at 40.
    RequesterItem* SourceMip = FindItem(Source, 27);
    SourceMip->Value.Checkbox.Value = 1;
    SourceMip->Locked = 1;
    FindItem(Source, 13)->Value.Slider.Position = 9;
    RequesterItem* SourceNoAlpha = FindItem(Source, 19);
    SourceNoAlpha->Value.ComboBox.Selected = FindChildRequester(SourceNoAlpha->Value.ComboBox.Choices, 22);
    FindItem(FindChildRequester(SourceNoAlpha->Value.ComboBox.Choices, 134), 24)->Value.Slider.Position = 40;

    RequesterItem* TargetMip = FindItem(Target, 27);
    RequesterItem* TargetWidth = FindItem(Target, 13);
    RequesterItem* TargetNoAlpha = FindItem(Target, 19);
    const RequesterItem* TargetFjorn =
        FindItem(FindChildRequester(TargetNoAlpha->Value.ComboBox.Choices, 134), 24);
    TargetMip->Locked = 1;
    TargetWidth->Locked = 1;
    TargetNoAlpha->Locked = 1;

    CopyItemValue(SourceMip, TargetMip, false);
    CopyItemValue(FindItem(Source, 13), TargetWidth, false);
    CopyItemValue(SourceNoAlpha, TargetNoAlpha, false);
    EXPECT_EQ(TargetMip->Value.Checkbox.Value, 0);
    EXPECT_EQ(TargetWidth->Value.Slider.Position, 8);
    EXPECT_EQ(GetItemInteger(TargetWidth), 256);
    EXPECT_EQ(TargetNoAlpha->Value.ComboBox.Selected->Identifier, 134u);
    EXPECT_EQ(TargetFjorn->Value.Slider.Position, 40); // the choices' sub-settings follow anyway

    FindItem(Source, 13)->Locked = 0;
    CopyItemValue(SourceMip, TargetMip, true);
    CopyItemValue(FindItem(Source, 13), TargetWidth, true);
    CopyItemValue(SourceNoAlpha, TargetNoAlpha, true);
    EXPECT_EQ(TargetMip->Value.Checkbox.Value, 1);
    EXPECT_EQ(TargetMip->Locked, 1u);
    EXPECT_EQ(GetItemInteger(TargetWidth), 512);
    EXPECT_EQ(TargetWidth->Locked, 0u); // forced: the lock is copied too
    EXPECT_EQ(TargetNoAlpha->Value.ComboBox.Selected,
              FindChildRequester(TargetNoAlpha->Value.ComboBox.Choices, 22));

    // Items of different kinds share only the lock; a selection without a match is none.
    RequesterItem* Check = FindItem(Target, 12);
    TargetWidth->Locked = 1;
    CopyItemValue(TargetWidth, Check, false);
    EXPECT_EQ(Check->Locked, 1u);
    EXPECT_EQ(Check->Value.Checkbox.Value, 1);
    SourceNoAlpha->Value.ComboBox.Selected = NewRequester(Arena, 999, "Elsewhere", nullptr, nullptr);
    CopyItemValue(SourceNoAlpha, TargetNoAlpha, true);
    EXPECT_EQ(TargetNoAlpha->Value.ComboBox.Selected, nullptr);
}

TEST_F(RequesterTest, ApplyItemPathWalksThroughAChoiceToItsSubSetting)
{
    Requester* Texture = NewTextureSettings(Arena);
    Requester* Other = NewRequester(Arena, 1, "Other", nullptr, nullptr);
    RequesterItem* Forty = AddSlider(Other, 24, "Compression", 1, 64, 40, IdentitySliderMap, nullptr);
    const uint32_t Path[] = {19, 134, 24};
    ApplyItemPath(Forty, Texture, 3, Path, false);

    const auto Compression = [&](uint32_t Combo, uint32_t Choice) {
        return FindItem(FindChildRequester(FindItem(Texture, Combo)->Value.ComboBox.Choices, Choice), 24)
            ->Value.Slider.Position;
    };
    EXPECT_EQ(Compression(19, 134), 40);
    EXPECT_EQ(Compression(19, 21), 15);
    EXPECT_EQ(Compression(36, 134), 15);

    // A path that leads nowhere changes nothing.
    const std::vector<uint8_t> Before = BlockOf(Texture);
    for (const std::vector<uint32_t>& Wrong : std::vector<std::vector<uint32_t>>{{19, 999, 24}, {999}, {19, 134, 999}})
    {
        ApplyItemPath(Forty, Texture, static_cast<uint32_t>(Wrong.size()), Wrong.data(), true);
        EXPECT_EQ(BlockOf(Texture), Before);
    }
    // One identifier: the first item FindItem finds, which is the first Fjorn choice's.
    ApplyItemPath(Forty, Texture, 1, Path + 2, false);
    EXPECT_EQ(Compression(19, 21), 40);
}

TEST_F(RequesterTest, ApplyRequesterValuesMatchesItemsAndChildrenByIdentifier)
{
    Requester* Source = NewSampleRequester(Arena);
    Requester* Target = NewSampleRequester(Arena);
    FindItem(Source, 1)->Value.Checkbox.Value = 1;
    FindItem(Source, 2)->Value.Number.Value = 7.0f;
    FindItem(Source, 12)->Value.Checkbox.Value = 0;
    FindItem(Source, 21)->Value.Checkbox.Value = 1;
    RequesterItem* Combo = FindItem(Source, 5);
    Combo->Value.ComboBox.Selected = FindChildRequester(Combo->Value.ComboBox.Choices, 10);
    ApplyRequesterValues(Source, Target, false);
    EXPECT_EQ(BlockOf(Target), BlockOf(Source));

    // Only what both have is copied: a mesh requester takes the inclusion block of another.
    Requester* Material = NewMaterialSettings(Arena);
    Requester* Mesh = NewMeshSettings(Arena);
    FindItem(Material, 75)->Value.Checkbox.Value = 0;
    ApplyRequesterValues(Material, Mesh, false);
    EXPECT_EQ(GetItemInteger(FindItem(Mesh, 75)), 0);
    EXPECT_EQ(GetItemInteger(FindItem(Mesh, 7)), 1);
}

TEST_F(RequesterTest, KeepCommonItemsNarrowsToWhatTheOtherHas)
{
    Requester* Mesh = NewMeshSettings(Arena);
    KeepCommonItems(NewMaterialSettings(Arena), Mesh);
    std::vector<uint32_t> Kept;
    for (const RequesterItem* Item = Mesh->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        Kept.push_back(Item->Identifier);
    }
    EXPECT_EQ(Kept, (std::vector<uint32_t>{75, 2, 66, 80}));
    EXPECT_EQ(Mesh->LastItem->Identifier, 80u);

    // A combobox keeps the choices both offer; without choices in the other it has none.
    Requester* Sample = NewSampleRequester(Arena);
    Requester* Other = NewSampleRequester(Arena);
    Requester* OtherChoices = FindItem(Other, 5)->Value.ComboBox.Choices;
    OtherChoices->FirstChild = OtherChoices->LastChild; // only choice 11 is left
    Other->FirstChild = nullptr;
    KeepCommonItems(Other, Sample);
    const Requester* Choices = FindItem(Sample, 5)->Value.ComboBox.Choices;
    EXPECT_EQ(Choices->FirstChild->Identifier, 11u);
    EXPECT_EQ(Choices->FirstChild, Choices->LastChild);
    EXPECT_EQ(Sample->FirstChild, nullptr);
    EXPECT_EQ(Sample->LastChild, nullptr);
    FindItem(Other, 5)->Value.ComboBox.Choices = nullptr;
    KeepCommonItems(Other, Sample);
    EXPECT_EQ(FindItem(Sample, 5)->Value.ComboBox.Choices, nullptr);

    KeepCommonItems(NewRequester(Arena, 1, "Empty", nullptr, nullptr), Sample);
    EXPECT_EQ(Sample->FirstItem, nullptr);
    EXPECT_EQ(Sample->LastItem, nullptr);
}

// The sample requester as its block: 32-bit words, in the block's layout.
std::vector<uint8_t> SampleBlock()
{
    return Words({0xCA5EEEEE, 4,                              // marker, item count (no separator)
                  1, 8, 1, 1,                                 // checkbox 1: locked, on
                  2, 8, 0x00000000, 0x3FC00000,               // number 2: 0.0 (unlocked), 1.5
                  3, 8, 0, 4,                                 // slider 3: unlocked, position 4
                  5, 76, 0, 11,                               // combobox 5: unlocked, selects 11
                  0xCA5EEEEE, 0, 2,                           //   its choices: no items, two children
                  10, 12, 0xCA5EEEEE, 0, 0,                   //   choice 10, empty
                  11, 28, 0xCA5EEEEE, 1, 12, 8, 0, 1, 0,      //   choice 11: checkbox 12 on
                  1,                                          // one child requester
                  20, 28, 0xCA5EEEEE, 1, 21, 8, 0, 0, 0});    // child 20: checkbox 21 off
}

TEST_F(RequesterTest, RequesterBlockHasItsFixedLayout)
{
    Requester* Sample = NewSampleRequester(Arena);
    RequesterItem* Check = FindItem(Sample, 1);
    Check->Value.Checkbox.Value = 1;
    Check->Locked = 1;
    EXPECT_EQ(RequesterBlockSize(Sample), 180u);
    EXPECT_EQ(BlockOf(Sample), SampleBlock());

    // A locked number stores 1.0 as its lock; a combobox without choices stores its lock only.
    Requester* Small = NewRequester(Arena, 1, "Small", nullptr, nullptr);
    AddNumber(Small, 7, "N", 0, 10, 2, nullptr)->Locked = 1;
    AddComboBox(Small, 8, "C", nullptr)->Locked = 1;
    EXPECT_EQ(BlockOf(Small), Words({0xCA5EEEEE, 2, 7, 8, 0x3F800000, 0x40000000, 8, 4, 1, 0}));
}

TEST_F(RequesterTest, ReadingABlockRestoresValuesAndLocksAsStored)
{
    Requester* Target = NewSampleRequester(Arena);
    ASSERT_TRUE(ReadBlock(Target, SampleBlock()));
    EXPECT_EQ(FindItem(Target, 1)->Locked, 1u);
    EXPECT_EQ(GetItemInteger(FindItem(Target, 1)), 1);
    EXPECT_EQ(BlockOf(Target), SampleBlock());

    // Values are taken as stored, out of range or not; locks of numbers are floats.
    Requester* Other = NewSampleRequester(Arena);
    const std::vector<uint8_t> Stored = Words({0xCA5EEEEE, 3, 2, 8, 0x3F800000, 0x459C4000, // number: locked, 5000
                                               3, 8, 7, 99,                                  // slider: locked, 99
                                               1, 8, 0, 2,                                   // checkbox: any non-zero
                                               0});
    ASSERT_TRUE(ReadBlock(Other, Stored));
    EXPECT_EQ(FindItem(Other, 2)->Value.Number.Value, 5000.0f);
    EXPECT_EQ(FindItem(Other, 2)->Locked, 1u);
    EXPECT_EQ(FindItem(Other, 3)->Value.Slider.Position, 99);
    EXPECT_EQ(FindItem(Other, 3)->Locked, 1u);
    EXPECT_EQ(FindItem(Other, 1)->Value.Checkbox.Value, 1);
}

TEST_F(RequesterTest, UnknownEntriesAreSkippedBySizeAndUnknownChoicesSelectNothing)
{
    Requester* Target = NewSampleRequester(Arena);
    const std::vector<uint8_t> Stored =
        Words({0xCA5EEEEE, 4,
               999, 12, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC,   // an item this requester no longer has
               2, 8, 0, 0x40400000,                           // number 2: 3.0
               5, 20, 0, 77, 0xCA5EEEEE, 0, 0,                 // combobox 5 selecting choice 77, none such
               3, 8, 0, 6,                                     // slider 3: 6
               2,
               55, 8, 0xDDDDDDDD, 0xEEEEEEEE,                  // a child this requester does not have
               20, 28, 0xCA5EEEEE, 1, 21, 8, 0, 1, 0});        // child 20: checkbox 21 on
    ASSERT_TRUE(ReadBlock(Target, Stored));
    EXPECT_EQ(FindItem(Target, 2)->Value.Number.Value, 3.0f);
    EXPECT_EQ(FindItem(Target, 5)->Value.ComboBox.Selected, nullptr);
    EXPECT_EQ(FindItem(Target, 3)->Value.Slider.Position, 6);
    EXPECT_EQ(FindItem(Target, 21)->Value.Checkbox.Value, 1);

    // Selected 0 leaves the selection as it was.
    Requester* Other = NewSampleRequester(Arena);
    ASSERT_TRUE(ReadBlock(Other, Words({0xCA5EEEEE, 1, 5, 20, 0, 0, 0xCA5EEEEE, 0, 0, 0})));
    EXPECT_EQ(FindItem(Other, 5)->Value.ComboBox.Selected->Identifier, 11u);
}

TEST_F(RequesterTest, AWrongMarkerIsLoggedAndEndsTheBlockAfterIt)
{
    Requester* Target = NewSampleRequester(Arena);
    const std::vector<uint8_t> Before = BlockOf(Target);
    std::vector<uint8_t> Stored = SampleBlock();
    Stored[0] ^= 1;
    zvntest::LogCapture Log;
    BlockReader Reader = {Stored.data(), Stored.data() + Stored.size(), true, false};
    EXPECT_TRUE(ReadRequesterBlock(Target, Reader));
    EXPECT_EQ(Reader.At, Stored.data() + 4);
    EXPECT_EQ(BlockOf(Target), Before);
    ASSERT_EQ(Log.Messages.size(), 1u);
    EXPECT_EQ(Log.Messages[0].Type, 3);
    EXPECT_EQ(Log.Messages[0].Origin, 10);
    EXPECT_NE(Log.Messages[0].Text.find("): Corrupted settings data encountered"), std::string::npos);

    // A wrong marker of a choices block inside an entry: the entries after it are still read.
    Stored = SampleBlock();
    Stored[4 * 18] ^= 1; // the choices block of combobox 5
    Stored[4 * 43] = 1;  // checkbox 21 on
    ASSERT_TRUE(ReadBlock(Target, Stored));
    EXPECT_EQ(GetItemInteger(FindItem(Target, 1)), 1);
    EXPECT_EQ(FindItem(Target, 21)->Value.Checkbox.Value, 1);
    EXPECT_EQ(Log.Messages.size(), 2u);
}

TEST_F(RequesterTest, BlocksThatRunPastTheirBytesAreRefusedWithoutReadingThem)
{
    const std::vector<uint8_t> Full = SampleBlock();
    // Every cut of a well-formed block leaves some count or size running past the end.
    for (size_t Length = 0; Length < Full.size(); ++Length)
    {
        const std::vector<uint8_t> Cut(Full.begin(), Full.begin() + static_cast<ptrdiff_t>(Length));
        Requester* Target = NewSampleRequester(Arena);
        EXPECT_FALSE(ReadBlock(Target, Cut, false)) << Length;
        EXPECT_EQ(BlockOf(Target), BlockOf(NewSampleRequester(Arena))) << Length; // a dry run changes nothing
    }
    // A size larger than what is left, at the top and inside an entry.
    std::vector<uint8_t> Inflated = SampleBlock();
    Inflated[4 * 15] = 0xFF; // combobox 5's entry size
    zvntest::LogCapture Log;
    EXPECT_FALSE(ReadBlock(NewSampleRequester(Arena), Inflated));
    EXPECT_EQ(Log.Messages.size(), 1u);
    std::vector<uint8_t> InnerCount = SampleBlock();
    InnerCount[4 * 20] = 3; // the choices' child count: a third child would lie past the entry
    EXPECT_FALSE(ReadBlock(NewSampleRequester(Arena), InnerCount, false));
    std::vector<uint8_t> HugeCount = SampleBlock();
    HugeCount[4 * 1 + 3] = 0xFF; // item count 0xFF000004
    EXPECT_FALSE(ReadBlock(NewSampleRequester(Arena), HugeCount, false));
    // A payload shorter than its kind needs reads on into the bytes after its entry (here the
    // child count), but never past the end of the bytes.
    EXPECT_TRUE(ReadBlock(NewSampleRequester(Arena), Words({0xCA5EEEEE, 1, 1, 4, 1, 0}), false));
    EXPECT_FALSE(ReadBlock(NewSampleRequester(Arena), Words({0xCA5EEEEE, 1, 1, 4, 1}), false));
}

} // namespace
