#pragma once

// The settings tree: one node per object of the scene (the file as a whole, every texture,
// material, mesh, node group, bone and animation), each with its own copy of the requester
// of its kind, so that any object can be exported differently from the others. The exporter
// reads a setting of an object by its numeric identifier with the getters below.
//
// Nodes live in the arena they were made from. Every operation accepts a null node; getters
// then give 0 or false, as they do for an identifier the node's requester lacks (so asking a
// material for a mesh setting yields "off").
//
// The settings block is the serialised form of a node and, to a given depth, its children
// (32-bit little-endian, no header, alignment or checksum):
//
//   u32 0xCA5EBABA, the node's requester block, u32 ChildCount,
//   ChildCount x (u32 the child's requester identifier, u32 Size, the child's settings block)
//
// Only children that have a requester are written, and none at depth 0.

#include "ui/zarvel_requester.h"

#include <cstdint>

namespace zarvel
{

struct SettingsNode
{
    SettingsNode* Parent; // null for the root
    const char* Name;     // the object's name (may be null)
    const char* ChildListName; // title of the list of its children; Name unless set
    zarvel::Requester* Requester; // null: the nearest ancestor's are used
    SettingsNode* FirstChild;
    SettingsNode* LastChild;
    SettingsNode* NextSibling;
};

// A node appended to Parent's children (Parent may be null), or null when the arena is
// exhausted. Name is kept as given.
SettingsNode* NewSettingsNode(MemoryArena* Arena, const char* Name, SettingsNode* Parent, Requester* Settings);
// The requester of the node or of its nearest ancestor that has one.
Requester* GetEffectiveRequester(const SettingsNode* Node);
// The direct child whose requester has Identifier.
SettingsNode* FindSettingsChild(const SettingsNode* Node, uint32_t Identifier);
// The number of direct children.
int32_t CountChildNodes(const SettingsNode* Node);
// The number of locked items of the node's own requester: its items, the sub-settings of its
// comboboxes' choices and the items of its child requesters.
int32_t CountLockedItems(const SettingsNode* Node);

// ApplyRequesterValues(Source, Node's requester, Force), then the same for every child with
// ChildForce (and ChildForce below it).
void ApplyRequesterToTree(const Requester* Source, SettingsNode* Node, bool Force, bool ChildForce);
// ApplyItemPath on Node's requester with Force, then on every descendant with ChildForce.
void ApplyItemToTree(const RequesterItem* SourceItem, SettingsNode* Node, uint32_t PathLength, const uint32_t* Path,
                     bool Force, bool ChildForce);

// The getters, on the node's effective requester.
RequesterItem* FindSettingItem(const SettingsNode* Node, uint32_t Identifier);
int32_t GetSettingInteger(const SettingsNode* Node, uint32_t Identifier);
float GetSettingReal(const SettingsNode* Node, uint32_t Identifier);
bool GetSettingBool(const SettingsNode* Node, uint32_t Identifier);
// The identifier of the selected choice of a combobox, or 0.
uint32_t GetSettingChoice(const SettingsNode* Node, uint32_t Identifier);
// GetItemInteger of the item with Identifier in the selected choice of combobox
// ComboIdentifier (only that choice is searched).
int32_t GetChoiceItemInteger(const SettingsNode* Node, uint32_t ComboIdentifier, uint32_t Identifier);
bool GetChoiceItemBool(const SettingsNode* Node, uint32_t ComboIdentifier, uint32_t Identifier);
void SetSettingInteger(const SettingsNode* Node, uint32_t Identifier, int32_t Value);
// "Include reference in export" (75).
bool IsIncluded(const SettingsNode* Node);
// IsIncluded and "Include data in export" (2).
bool IsDataIncluded(const SettingsNode* Node);
// "Include art tool specific data" (66).
bool IsToolDataIncluded(const SettingsNode* Node);

constexpr uint32_t SettingsBlockMarker = 0xCA5EBABAu;

uint32_t SettingsBlockSize(const SettingsNode* Node, uint32_t Depth);
// Writes the block at Buffer (SettingsBlockSize bytes) and returns the position after it.
uint8_t* WriteSettingsBlock(const SettingsNode* Node, uint32_t Depth, uint8_t* Buffer);
// Reads a settings block into Node: its requester block into Node's requester, then each
// child entry into the child FindSettingsChild finds (others are skipped by their size). A
// block without its marker logs "Corrupted settings data encountered" and is not read. False
// when the block ran past the reader's end (see BlockReader): what was read before stays.
bool ReadSettingsBlock(SettingsNode* Node, BlockReader& Reader);

} // namespace zarvel
