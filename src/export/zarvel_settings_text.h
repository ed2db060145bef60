#pragma once

// Settings as text, for command lines: a listing of a whole settings tree, and assignments of
// the form "REQUESTER/LABEL=VALUE" that set one item of the root or of a top-level node, or
// of the selected choice of one of its comboboxes.

#include "export/zarvel_export_ui.h"

#include <string>
#include <string_view>

namespace zarvel
{

// An item's value as text: "on" or "off"; a number in its shortest decimal form; a slider's
// value (its position mapped); the name of a combobox's selected choice, or "(none)".
std::string FormatItemValue(const RequesterItem* Item);

// One paragraph per node that has a requester, in tree order: a heading with the path of
// names from the root's children down ("Textures/Checker"; the root is "Settings"), the
// requester's name and identifier, then one line per item other than separators:
//
//   Textures/Checker (Texture settings, 10)
//     75 Include reference in export = on
//     19 No alpha = Fjorn1 still-image compression
//       24 No alpha/Compression = 15
//
// The items of a combobox's selected choice follow it, indented, each labelled with the path
// an assignment takes ("No alpha/Compression"); " [locked]" ends the line of a locked item. A
// node without a name (or with an empty one) is shown as "(unnamed)".
std::string FormatSettingsTree(const SettingsNode* Root);

struct SettingAssignment
{
    std::string Requester; // a top-level node's name ("File") or its requester's ("File settings")
    std::string Label;
    std::string Value;
};

// Splits "REQUESTER/LABEL=VALUE" at its first "/" and the first "=" after it (labels may hold
// "/"). False, with the reason in *Error, when the text does not have that form.
bool ParseSettingAssignment(std::string_view Text, SettingAssignment* Assignment, std::string* Error);

// Sets the item labelled Label of the node named Requester, the root ("Settings") or one of
// its children, and pushes the value down to every node below it except where an item is
// locked. Label is one of the node's own labels; or a combobox's label, "/" and a label of
// its selected choice ("No alpha/Compression"); or a label of a selected choice alone when
// exactly one selected choice of the node has it (when several have it, *Error names their
// comboboxes). A node's own label wins over a choice's. Names, labels and choices are matched without regard to case. Values: a checkbox
// takes on/off (also true/false, yes/no, 1/0); a number a decimal number within its range; a
// slider one of its values (for a power-of-two slider a power of two); a combobox the name of
// one of its choices. False, with *Error naming the valid names, labels or values, when the
// assignment does not match; the tree is then unchanged.
bool ApplySettingAssignment(SettingsNode* Root, const SettingAssignment& Assignment, std::string* Error);

} // namespace zarvel
