/*
 * Lists a settings tree as indented text and applies textual edits to it. An edit is split into
 * three strings, the first two are looked up as a node and an item, the third is parsed according
 * to the item's kind and stored, and the result is then pushed to the nodes below. Listing and
 * lookup build label paths in the same way. Both follow only the selected choice of a combobox, so
 * the order of edits matters: selecting another choice changes which labels later edits can reach.
 * Nothing is kept between calls except what is stored in the caller's tree.
 */
#include "export/zarvel_settings_text.h"

#include "rt/zarvel_string.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace zarvel
{

namespace
{

// For display only: lookups compare the stored name, so typing "(unnamed)" does not find a
// nameless node. The result is the argument itself or a literal, so it must not outlive the name
// it was given.
const char* NameOrUnnamed(const char* Name)
{
    return Name != nullptr && Name[0] != '\0' ? Name : "(unnamed)";
}

// Fixed notation matters because ParseDecimal refuses exponents: a limit printed in an error
// message can be typed back as a value.
std::string FormatReal(float Value)
{
    // The shortest decimal text that reads back as the same float, without an exponent.
    char Text[64];
    // The buffer holds the longest cases: the largest float takes 39 digits, and the tiniest ones
    // about 50 characters with their leading zeros. to_chars writes no terminator, so the string
    // is built from the range up to Result.ptr.
    const std::to_chars_result Result = std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed);
    return Result.ec == std::errc() ? std::string(Text, Result.ptr) : std::string("?");
}

// Prefix is the path of combobox labels that leads to Source ("No alpha/"), empty for a
// node's own items: each line shows the label an assignment takes.
void AppendItems(std::string& Out, const Requester* Source, int Indent, const std::string& Prefix)
{
    // A null Source simply yields no lines, which is how a combobox without a selection ends the
    // recursion below.
    for (const RequesterItem* Item = Source != nullptr ? Source->FirstItem : nullptr; Item != nullptr;
         Item = Item->NextItem)
    {
        if (Item->Kind == SeparatorItem)
        {
            continue;
        }
        const std::string Label = Prefix + NameOrUnnamed(Item->Label);
        Out.append(static_cast<size_t>(Indent), ' ');
        Out += std::to_string(Item->Identifier) + " " + Label + " = " + FormatItemValue(Item);
        Out += Item->Locked != 0 ? " [locked]\n" : "\n";
        if (Item->Kind == ComboBoxItem)
        {
            // The deeper indent is only for the eye; the growing prefix is what makes the label
            // usable. Under "No alpha" the item "Compression" becomes "No alpha/Compression".
            AppendItems(Out, Item->Value.ComboBox.Selected, Indent + 2, Label + "/");
        }
    }
}

void AppendNode(std::string& Out, const SettingsNode* Node, const std::string& Path)
{
    // A node without a requester gets no paragraph, but its children are still visited and its
    // name still appears in their paths.
    if (Node->Requester != nullptr)
    {
        Out += Out.empty() ? "" : "\n";
        Out += Path + " (" + NameOrUnnamed(Node->Requester->Name) + ", " +
               std::to_string(Node->Requester->Identifier) + ")\n";
        AppendItems(Out, Node->Requester, 2, "");
    }
    for (const SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        const std::string Name = NameOrUnnamed(Child->Name);
        // The root's name is dropped from the paths below it, so a child of the root is "Textures"
        // and its own child "Textures/Checker". The test is on Parent, so a listing started at an
        // inner node keeps that node's name in front.
        AppendNode(Out, Child, Node->Parent == nullptr ? Name : Path + "/" + Name);
    }
}

// A null name matches nothing, not even an empty wanted text.
bool Matches(const char* Name, const std::string& Wanted)
{
    return Name != nullptr && StringsAreEqualLowercase(Name, Wanted.c_str());
}

// "a", "b", "c", quoted when Quote.
std::string ListOf(const std::vector<std::string>& Names, bool Quote)
{
    std::string Text;
    for (const std::string& Name : Names)
    {
        // The separator depends on Text being non-empty, so an unquoted list needs a non-empty
        // first entry. The callers ensure this by passing names through NameOrUnnamed or by
        // formatting numbers.
        Text += (Text.empty() ? "" : ", ") + (Quote ? "\"" + Name + "\"" : Name);
    }
    return Text;
}

std::string Quoted(const char* Text)
{
    return std::string("\"") + NameOrUnnamed(Text) + "\"";
}

// The root and its children, the nodes an assignment may name.
std::vector<SettingsNode*> TopLevelNodes(SettingsNode* Root)
{
    // The root comes first, so it wins over a child of the same name.
    std::vector<SettingsNode*> Nodes = {Root};
    for (SettingsNode* Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        Nodes.push_back(Child);
    }
    return Nodes;
}

SettingsNode* FindTopLevelNode(SettingsNode* Root, const std::string& Name, std::string* Error)
{
    std::vector<std::string> Valid;
    for (SettingsNode* Node : TopLevelNodes(Root))
    {
        // Both names of one node are tried before the next node, so an earlier node's requester
        // name beats a later node's own name.
        if (Matches(Node->Name, Name) || (Node->Requester != nullptr && Matches(Node->Requester->Name, Name)))
        {
            return Node;
        }
        Valid.push_back(NameOrUnnamed(Node->Name));
    }
    *Error = "no top-level settings named \"" + Name + "\"; valid names: " + ListOf(Valid, false);
    return nullptr;
}

// An item an assignment reaches and the identifiers that lead to it from the node's
// requester: the item's own, or a combobox's, its selected choice's, and so on down to the
// item (the path ApplyItemToTree follows in every node below).
struct ReachedItem
{
    RequesterItem* Item = nullptr;
    // The length is odd: one identifier for an own item and two more for each combobox passed. "No
    // alpha/Compression" gives 19, the selected choice's identifier, then 24, if those are the two
    // items' identifiers.
    std::vector<uint32_t> Path;
};

// Null stands both for an item that is no combobox and for a combobox with nothing selected, so
// callers need only one test.
const Requester* SelectedChoice(const RequesterItem* Item)
{
    return Item->Kind == ComboBoxItem ? Item->Value.ComboBox.Selected : nullptr;
}

// Path is taken by value: the caller's prefix stays as it was and can be extended again for the
// next item.
std::vector<uint32_t> Extended(std::vector<uint32_t> Path, std::initializer_list<uint32_t> More)
{
    Path.insert(Path.end(), More);
    return Path;
}

// Label is an item's own label, or "COMBOBOX/REST" where REST is reached the same way in the
// combobox's selected choice. Labels may hold "/" themselves, so every split is tried, the
// whole label first.
bool ReachByPath(const Requester* Source, std::string_view Label, ReachedItem* Reached)
{
    // A node may have no requester at all; its labels then match nothing.
    if (Source == nullptr)
    {
        return false;
    }
    for (RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        if (Item->Kind != SeparatorItem && Matches(Item->Label, std::string(Label)))
        {
            *Reached = {Item, {Item->Identifier}};
            return true;
        }
    }
    // Splits run from the left: "A/B/C" is tried as "A" with "B/C", then as "A/B" with "C". A
    // combobox that matches but lacks the rest does not end the search; later items and later
    // splits still get their turn.
    for (size_t Slash = Label.find('/'); Slash != std::string_view::npos; Slash = Label.find('/', Slash + 1))
    {
        const std::string ComboBox(Label.substr(0, Slash));
        for (RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
        {
            const Requester* Choice = SelectedChoice(Item);
            // Each attempt fills its own Inner, so a failed one leaves *Reached untouched.
            ReachedItem Inner;
            if (Choice != nullptr && Matches(Item->Label, ComboBox) &&
                ReachByPath(Choice, Label.substr(Slash + 1), &Inner))
            {
                Reached->Item = Inner.Item;
                Reached->Path = {Item->Identifier, Choice->Identifier};
                Reached->Path.insert(Reached->Path.end(), Inner.Path.begin(), Inner.Path.end());
                return true;
            }
        }
    }
    return false;
}

// Every item labelled Label in the selected choices of Source's comboboxes, and of theirs
// further down, with the path of combobox labels ("No alpha") that leads to each.
void CollectInSelectedChoices(const Requester* Source, const std::string& Label, const std::string& Prefix,
                              const std::vector<uint32_t>& Path, std::vector<ReachedItem>* Found,
                              std::vector<std::string>* ComboBoxes)
{
    // Source must not be null here, unlike in ReachByPath; the first caller checks it and the
    // recursion passes only existing choices.
    for (const RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        const Requester* Choice = SelectedChoice(Item);
        if (Choice == nullptr)
        {
            continue;
        }
        const std::vector<uint32_t> Inner = Extended(Path, {Item->Identifier, Choice->Identifier});
        const std::string Name = Prefix + NameOrUnnamed(Item->Label);
        for (RequesterItem* Sub = Choice->FirstItem; Sub != nullptr; Sub = Sub->NextItem)
        {
            if (Sub->Kind != SeparatorItem && Matches(Sub->Label, Label))
            {
                // Found and ComboBoxes grow together, so entries at the same index belong to each
                // other.
                Found->push_back({Sub, Extended(Inner, {Sub->Identifier})});
                ComboBoxes->push_back(Name);
            }
        }
        // Depth gives no preference: a label found one level down and again two levels down counts
        // as two matches, which makes the short form ambiguous.
        CollectInSelectedChoices(Choice, Label, Name + "/", Inner, Found, ComboBoxes);
    }
}

// The labels an assignment may name in Source, a selected choice's settings as paths
// ("No alpha/Compression"), in the order they are listed.
void CollectLabels(const Requester* Source, const std::string& Prefix, std::vector<std::string>* Labels)
{
    // A null Source leaves the list as it is, so the error for a node without a requester ends
    // with no labels.
    for (const RequesterItem* Item = Source != nullptr ? Source->FirstItem : nullptr; Item != nullptr;
         Item = Item->NextItem)
    {
        if (Item->Kind == SeparatorItem)
        {
            continue;
        }
        const std::string Label = Prefix + NameOrUnnamed(Item->Label);
        Labels->push_back(Label);
        if (const Requester* Choice = SelectedChoice(Item); Choice != nullptr)
        {
            CollectLabels(Choice, Label + "/", Labels);
        }
    }
}

// An item of the node's requester by its label, by a path through selected choices
// ("No alpha/Compression"), or by the label alone when exactly one selected choice holds it.
bool ReachLabelledItem(const SettingsNode* Node, const std::string& Label, ReachedItem* Reached, std::string* Error)
{
    // Own labels and full paths are settled first; the search by bare label runs only when they
    // fail, so it cannot make an exact match ambiguous.
    if (ReachByPath(Node->Requester, Label, Reached))
    {
        return true;
    }
    std::vector<ReachedItem> Found;
    std::vector<std::string> ComboBoxes;
    if (Node->Requester != nullptr)
    {
        CollectInSelectedChoices(Node->Requester, Label, "", {}, &Found, &ComboBoxes);
    }
    if (Found.size() == 1)
    {
        *Reached = Found.front();
        return true;
    }
    // Built by appending: the same text as one chain of operator+ draws a spurious -Wrestrict
    // from GCC 12 at -O3.
    std::string Text = "\"";
    // Several matches are refused rather than settled by order. If two comboboxes both lead to
    // "Compression", the message names both and shows the first as a full path to copy.
    if (!Found.empty())
    {
        Text += Label;
        Text += "\" is a setting of the selected choices of several comboboxes of \"";
        Text += NameOrUnnamed(Node->Name);
        Text += "\": ";
        Text += ListOf(ComboBoxes, true);
        Text += "; name one, as in \"";
        Text += ComboBoxes.front();
        Text += "/";
        Text += Label;
        Text += "\"";
        *Error = Text;
        return false;
    }
    std::vector<std::string> Valid;
    CollectLabels(Node->Requester, "", &Valid);
    Text += NameOrUnnamed(Node->Name);
    Text += "\" has no setting labelled \"";
    Text += Label;
    Text += "\"; valid labels: ";
    Text += ListOf(Valid, true);
    *Error = Text;
    return false;
}

// The whole text must be a number: "12px" stops at "p" and is refused, as are a leading space, a
// plus sign and a value beyond 32 bits. *Value may already have been written when the result is
// false, so use it only after true.
bool ParseWhole(const std::string& Text, int32_t* Value)
{
    const char* End = Text.data() + Text.size();
    const std::from_chars_result Result = std::from_chars(Text.data(), End, *Value);
    return Result.ec == std::errc() && Result.ptr == End;
}

bool ParseDecimal(const std::string& Text, float* Value)
{
    double Parsed = 0.0;
    const char* End = Text.data() + Text.size();
    const std::from_chars_result Result = std::from_chars(Text.data(), End, Parsed, std::chars_format::fixed);
    // "1e3" fails because fixed parsing stops at the "e". The finite test is needed because
    // from_chars accepts "inf" and "nan", and a NaN would pass both range comparisons in
    // SetNumber.
    if (Result.ec != std::errc() || Result.ptr != End || !std::isfinite(Parsed))
    {
        return false;
    }
    *Value = static_cast<float>(Parsed);
    return true;
}

// Only these words are taken, in any letter case; another number such as "2" is refused and leaves
// the item unchanged.
bool SetCheckbox(RequesterItem* Item, const std::string& Text)
{
    for (const char* On : {"on", "true", "yes", "1"})
    {
        if (StringsAreEqualLowercase(Text.c_str(), On))
        {
            Item->Value.Checkbox.Value = 1;
            return true;
        }
    }
    for (const char* Off : {"off", "false", "no", "0"})
    {
        if (StringsAreEqualLowercase(Text.c_str(), Off))
        {
            Item->Value.Checkbox.Value = 0;
            return true;
        }
    }
    return false;
}

bool SetNumber(RequesterItem* Item, const std::string& Text)
{
    float Value = 0.0f;
    const NumberValue& Number = Item->Value.Number;
    // Both limits are included. The comparison is made after rounding to float, so typing "0.1"
    // meets a minimum stored as the float nearest 0.1.
    if (!ParseDecimal(Text, &Value) || Value < Number.Minimum || Value > Number.Maximum)
    {
        return false;
    }
    SetItemReal(Item, Value);
    return true;
}

// The slider's values, position by position.
std::vector<int32_t> SliderValues(const RequesterItem* Item)
{
    std::vector<int32_t> Values;
    const SliderValue& Slider = Item->Value.Slider;
    // The counter is 64 bits wide so that the loop also ends when Maximum is the largest 32-bit
    // value. A Minimum above Maximum gives an empty list.
    for (int64_t Position = Slider.Minimum; Position <= Slider.Maximum; ++Position)
    {
        Values.push_back(Slider.Map != nullptr ? Slider.Map(static_cast<int32_t>(Position))
                                               : static_cast<int32_t>(Position));
    }
    return Values;
}

bool SetSlider(RequesterItem* Item, const std::string& Text)
{
    int32_t Wanted = 0;
    if (!ParseWhole(Text, &Wanted))
    {
        return false;
    }
    // The map only goes from position to value, so the way back is a search through every
    // position. This works for any map; where two positions share a value, the lower one is taken.
    const std::vector<int32_t> Values = SliderValues(Item);
    for (size_t Index = 0; Index < Values.size(); ++Index)
    {
        if (Values[Index] == Wanted)
        {
            // Indexes start at 0 but positions at Minimum. With Minimum 2 and values 4, 8, 16, the
            // text "8" is found at index 1 and position 3 is stored.
            Item->Value.Slider.Position = Item->Value.Slider.Minimum + static_cast<int32_t>(Index);
            return true;
        }
    }
    return false;
}

bool SetComboBox(RequesterItem* Item, const std::string& Text)
{
    for (Requester* Choice = Item->Value.ComboBox.Choices != nullptr ? Item->Value.ComboBox.Choices->FirstChild
                                                                     : nullptr;
         Choice != nullptr; Choice = Choice->NextSibling)
    {
        if (Matches(Choice->Name, Text))
        {
            // From here on, label lookups in this combobox go to the new choice's items, so an
            // edit to one of those must come after this one.
            Item->Value.ComboBox.Selected = Choice;
            return true;
        }
    }
    return false;
}

// What an item takes, for the error when a value does not fit.
std::string ValidValues(const RequesterItem* Item)
{
    // These descriptions must stay in step with what the setters called by SetItemFromText accept;
    // a new kind of item needs a case in both.
    switch (Item->Kind)
    {
    case CheckboxItem:
        return "on or off";
    case NumberItem:
        return "a number from " + FormatReal(Item->Value.Number.Minimum) + " to " +
               FormatReal(Item->Value.Number.Maximum);
    case SliderItem: {
        // Without a real mapping, value and position are the same and two limits describe them
        // all. A mapped slider may skip values, so each one is listed instead.
        if (Item->Value.Slider.Map == IdentitySliderMap || Item->Value.Slider.Map == nullptr)
        {
            return "a whole number from " + std::to_string(Item->Value.Slider.Minimum) + " to " +
                   std::to_string(Item->Value.Slider.Maximum);
        }
        std::vector<std::string> Values;
        for (int32_t Value : SliderValues(Item))
        {
            Values.push_back(std::to_string(Value));
        }
        return "one of " + ListOf(Values, false);
    }
    case ComboBoxItem: {
        std::vector<std::string> Names;
        for (const Requester* Choice = Item->Value.ComboBox.Choices != nullptr
                                           ? Item->Value.ComboBox.Choices->FirstChild
                                           : nullptr;
             Choice != nullptr; Choice = Choice->NextSibling)
        {
            Names.push_back(NameOrUnnamed(Choice->Name));
        }
        return "one of " + ListOf(Names, true);
    }
    default:
        return "nothing";
    }
}

bool SetItemFromText(RequesterItem* Item, const std::string& Text)
{
    switch (Item->Kind)
    {
    case CheckboxItem:
        return SetCheckbox(Item, Text);
    case NumberItem:
        return SetNumber(Item, Text);
    case SliderItem:
        return SetSlider(Item, Text);
    case ComboBoxItem:
        return SetComboBox(Item, Text);
    // Separators end up here; they hold no value, and the lookups pass over them.
    default:
        return false;
    }
}

} // namespace

std::string FormatItemValue(const RequesterItem* Item)
{
    if (Item == nullptr)
    {
        return "";
    }
    switch (Item->Kind)
    {
    case CheckboxItem:
        return Item->Value.Checkbox.Value != 0 ? "on" : "off";
    case NumberItem:
        return FormatReal(Item->Value.Number.Value);
    case SliderItem:
        // A slider is shown by its value, not its stored position, which is also the form
        // SetSlider expects.
        return std::to_string(GetItemInteger(Item));
    case ComboBoxItem:
        return Item->Value.ComboBox.Selected != nullptr ? NameOrUnnamed(Item->Value.ComboBox.Selected->Name)
                                                        : "(none)";
    default:
        return "";
    }
}

std::string FormatSettingsTree(const SettingsNode* Root)
{
    std::string Out;
    if (Root != nullptr)
    {
        AppendNode(Out, Root, NameOrUnnamed(Root->Name));
    }
    return Out;
}

bool ParseSettingAssignment(std::string_view Text, SettingAssignment* Assignment, std::string* Error)
{
    const size_t Slash = Text.find('/');
    // In "File/File compression=No compression" the slash is at 4 and the equals sign at 21, which
    // leaves a label of 16 characters. An equals sign before the slash stays in the requester's
    // name, and later ones stay in the value.
    const size_t Equals = Slash != std::string_view::npos ? Text.find('=', Slash + 1) : std::string_view::npos;
    // A text without a slash is caught here too, since Equals is then npos. The requester and the
    // label must not be empty; the value may be, and is left for the item to judge.
    if (Slash == 0 || Equals == std::string_view::npos || Equals == Slash + 1)
    {
        *Error = "expected REQUESTER/LABEL=VALUE (for example \"File/File compression=No compression\"), not \"" +
                 std::string(Text) + "\"";
        return false;
    }
    *Assignment = {std::string(Text.substr(0, Slash)), std::string(Text.substr(Slash + 1, Equals - Slash - 1)),
                   std::string(Text.substr(Equals + 1))};
    return true;
}

bool ApplySettingAssignment(SettingsNode* Root, const SettingAssignment& Assignment, std::string* Error)
{
    if (Root == nullptr)
    {
        *Error = "there are no settings";
        return false;
    }
    SettingsNode* Node = FindTopLevelNode(Root, Assignment.Requester, Error);
    ReachedItem Reached;
    // The null test must come first; in that case FindTopLevelNode has already written the error.
    if (Node == nullptr || !ReachLabelledItem(Node, Assignment.Label, &Reached, Error))
    {
        return false;
    }
    RequesterItem* Item = Reached.Item;
    // The setters store only after accepting the text, so a refusal leaves the tree unchanged. The
    // lock of the named item itself is not tested here.
    if (!SetItemFromText(Item, Assignment.Value))
    {
        *Error = Quoted(Item->Label) + " takes " + ValidValues(Item) + ", not \"" + Assignment.Value + "\"";
        return false;
    }
    // As an edit of a top-level node does: every object below takes the value unless locked.
    for (SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        // The named node already has its value, so the push starts at its children. It must follow
        // the store above, because Item is the source handed down. For the root, the children are
        // all the other top-level nodes.
        ApplyItemToTree(Item, Child, static_cast<uint32_t>(Reached.Path.size()), Reached.Path.data(), false,
                        false);
    }
    return true;
}

} // namespace zarvel
