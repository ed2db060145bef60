/*
 * Builds the tree of settings nodes, answers questions about a node's settings and turns a tree
 * into bytes and back. Value lookups climb to the nearest ancestor that has a requester, while the
 * apply, count and block functions work on the requesters the nodes hold themselves. The block
 * functions depend on each other: the size function and the writer visit the same children at the
 * same depths, so a buffer sized by the one fits the other as long as Node and Depth match and the
 * tree does not change in between.
 */
#include "export/zarvel_export_ui.h"

#include "export/zarvel_export_requesters.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_memory.h"

namespace zarvel
{

SettingsNode* NewSettingsNode(MemoryArena* Arena, const char* Name, SettingsNode* Parent, Requester* Settings)
{
    if (Arena == nullptr)
    {
        return nullptr;
    }
    SettingsNode* Node = static_cast<SettingsNode*>(ArenaAllocate(Arena, sizeof(SettingsNode)));
    if (Node == nullptr)
    {
        return nullptr;
    }
    *Node = {Parent, Name, Name, Settings, nullptr, nullptr, nullptr};
    if (Parent != nullptr)
    {
        // LastChild is null just when the list is empty. Appending behind it needs no walk and
        // keeps siblings in the order they were made, which is also their order in a written
        // settings block.
        if (Parent->LastChild != nullptr)
        {
            Parent->LastChild->NextSibling = Node;
        }
        else
        {
            Parent->FirstChild = Node;
        }
        Parent->LastChild = Node;
    }
    return Node;
}

// The result is the ancestor's requester itself and not a copy, so a change made through it shows
// on every node that inherits it.
Requester* GetEffectiveRequester(const SettingsNode* Node)
{
    for (; Node != nullptr; Node = Node->Parent)
    {
        if (Node->Requester != nullptr)
        {
            return Node->Requester;
        }
    }
    return nullptr;
}

// Siblings may share an identifier; the one made first is then returned.
SettingsNode* FindSettingsChild(const SettingsNode* Node, uint32_t Identifier)
{
    for (SettingsNode* Child = Node != nullptr ? Node->FirstChild : nullptr; Child != nullptr;
         Child = Child->NextSibling)
    {
        if (Child->Requester != nullptr && Child->Requester->Identifier == Identifier)
        {
            return Child;
        }
    }
    return nullptr;
}

int32_t CountChildNodes(const SettingsNode* Node)
{
    int32_t Count = 0;
    for (const SettingsNode* Child = Node != nullptr ? Node->FirstChild : nullptr; Child != nullptr;
         Child = Child->NextSibling)
    {
        ++Count;
    }
    return Count;
}

namespace
{

// Descends into everything under a combobox's Choices without looking at Selected, so locks in
// choices that are not selected count too. A locked combobox with two locked items below its
// choices gives 1 + 2 = 3.
int32_t CountLockedRequesterItems(const Requester* Source)
{
    if (Source == nullptr)
    {
        return 0;
    }
    int32_t Count = 0;
    for (const RequesterItem* Item = Source->FirstItem; Item != nullptr; Item = Item->NextItem)
    {
        Count += Item->Locked != 0 ? 1 : 0;
        if (Item->Kind == ComboBoxItem)
        {
            Count += CountLockedRequesterItems(Item->Value.ComboBox.Choices);
        }
    }
    for (const Requester* Child = Source->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        Count += CountLockedRequesterItems(Child);
    }
    return Count;
}

} // namespace

// Uses the node's own requester and not the effective one, so a node that inherits gives 0 and its
// ancestor's locks are not counted again.
int32_t CountLockedItems(const SettingsNode* Node)
{
    return Node != nullptr ? CountLockedRequesterItems(Node->Requester) : 0;
}

void ApplyRequesterToTree(const Requester* Source, SettingsNode* Node, bool Force, bool ChildForce)
{
    if (Node == nullptr)
    {
        return;
    }
    ApplyRequesterValues(Source, Node->Requester, Force);
    for (SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        // ChildForce fills both places, so Force acts on the starting node alone: with Force false
        // and ChildForce true, that node gets false and everything below it true.
        ApplyRequesterToTree(Source, Child, ChildForce, ChildForce);
    }
}

void ApplyItemToTree(const RequesterItem* SourceItem, SettingsNode* Node, uint32_t PathLength, const uint32_t* Path,
                     bool Force, bool ChildForce)
{
    if (Node == nullptr)
    {
        return;
    }
    ApplyItemPath(SourceItem, Node->Requester, PathLength, Path, Force);
    for (SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        // Path goes down unchanged because it leads to an item inside a requester, not through the
        // tree.
        ApplyItemToTree(SourceItem, Child, PathLength, Path, ChildForce, ChildForce);
    }
}

RequesterItem* FindSettingItem(const SettingsNode* Node, uint32_t Identifier)
{
    return FindItem(GetEffectiveRequester(Node), Identifier);
}

int32_t GetSettingInteger(const SettingsNode* Node, uint32_t Identifier)
{
    return GetItemInteger(FindSettingItem(Node, Identifier));
}

float GetSettingReal(const SettingsNode* Node, uint32_t Identifier)
{
    return GetItemReal(FindSettingItem(Node, Identifier));
}

bool GetSettingBool(const SettingsNode* Node, uint32_t Identifier)
{
    return GetSettingInteger(Node, Identifier) != 0;
}

namespace
{

// Kind is tested before Value.ComboBox is read, as that member has meaning for comboboxes only. A
// missing item, another kind or an empty selection all give null.
const Requester* SelectedChoice(const SettingsNode* Node, uint32_t Identifier)
{
    const RequesterItem* Item = FindSettingItem(Node, Identifier);
    return Item != nullptr && Item->Kind == ComboBoxItem ? Item->Value.ComboBox.Selected : nullptr;
}

} // namespace

// Since 0 stands for "no choice", a choice whose own identifier were 0 could not be told from it.
uint32_t GetSettingChoice(const SettingsNode* Node, uint32_t Identifier)
{
    const Requester* Choice = SelectedChoice(Node, Identifier);
    return Choice != nullptr ? Choice->Identifier : 0;
}

int32_t GetChoiceItemInteger(const SettingsNode* Node, uint32_t ComboIdentifier, uint32_t Identifier)
{
    return GetItemInteger(FindItem(SelectedChoice(Node, ComboIdentifier), Identifier));
}

bool GetChoiceItemBool(const SettingsNode* Node, uint32_t ComboIdentifier, uint32_t Identifier)
{
    return GetChoiceItemInteger(Node, ComboIdentifier, Identifier) != 0;
}

// On a node without its own requester this writes into the ancestor's, and so changes all nodes
// that share it.
void SetSettingInteger(const SettingsNode* Node, uint32_t Identifier, int32_t Value)
{
    SetItemInteger(FindSettingItem(Node, Identifier), Value);
}

bool IsIncluded(const SettingsNode* Node)
{
    return GetSettingBool(Node, IncludeReferenceSetting);
}

// Leaving out the reference overrides the data setting: with 75 off and 2 on, the result is false.
bool IsDataIncluded(const SettingsNode* Node)
{
    return IsIncluded(Node) && GetSettingBool(Node, IncludeDataSetting);
}

// Unlike IsDataIncluded this does not ask IsIncluded, so it can be true for an object whose
// reference is left out.
bool IsToolDataIncluded(const SettingsNode* Node)
{
    return GetSettingBool(Node, IncludeToolDataSetting);
}

// The settings block.

namespace
{

constexpr uint32_t ChildEntryHeaderSize = 8; // Identifier, Size

// Node must not be null here; both callers test it first. They share this filter so that the size
// and the written entries cover the same children.
template <typename Visit>
void ForEachChildWithRequester(const SettingsNode* Node, Visit&& Visitor)
{
    for (const SettingsNode* Child = Node->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        if (Child->Requester != nullptr)
        {
            Visitor(Child);
        }
    }
}

} // namespace

// Example at depth 1: a node with a 100-byte requester block and two children with blocks of 40
// and 60 bytes takes (8 + 100) + (8 + 8 + 40) + (8 + 8 + 60) = 240 bytes.
uint32_t SettingsBlockSize(const SettingsNode* Node, uint32_t Depth)
{
    uint32_t Size = 8 + RequesterBlockSize(Node != nullptr ? Node->Requester : nullptr); // marker, ChildCount
    if (Node != nullptr && Depth > 0)
    {
        ForEachChildWithRequester(Node, [&](const SettingsNode* Child) {
            Size += ChildEntryHeaderSize + SettingsBlockSize(Child, Depth - 1);
        });
    }
    return Size;
}

uint8_t* WriteSettingsBlock(const SettingsNode* Node, uint32_t Depth, uint8_t* Buffer)
{
    WriteUInt32LE(Buffer, SettingsBlockMarker);
    uint8_t* At = WriteRequesterBlock(Node != nullptr ? Node->Requester : nullptr, Buffer + 4);
    // The count precedes the entries but is known only after the walk, so its four bytes are kept
    // free and filled at the end. At depth 0 it is written as 0.
    uint8_t* CountAt = At;
    At += 4;
    uint32_t Count = 0;
    if (Node != nullptr && Depth > 0)
    {
        ForEachChildWithRequester(Node, [&](const SettingsNode* Child) {
            WriteUInt32LE(At, Child->Requester->Identifier);
            // The size leaves out the entry's own 8-byte header and must be taken with the same
            // depth as the write below, or a reader skipping the entry would land in the wrong
            // place.
            WriteUInt32LE(At + 4, SettingsBlockSize(Child, Depth - 1));
            At = WriteSettingsBlock(Child, Depth - 1, At + ChildEntryHeaderSize);
            ++Count;
        });
    }
    WriteUInt32LE(CountAt, Count);
    return At;
}

// The block does not store its depth; the nested reads follow the child counts in the data.
// Entries are matched by identifier and not by position, so the tree's children may stand in
// another order than when the block was written.
bool ReadSettingsBlock(SettingsNode* Node, BlockReader& Reader)
{
    const auto ReadChild = [&](uint32_t Identifier, BlockReader& Entry) {
        if (SettingsNode* Child = FindSettingsChild(Node, Identifier))
        {
            ReadSettingsBlock(Child, Entry);
        }
    };
    return ReadMarkedBlock(Reader, SettingsBlockMarker, [&] {
        return ReadRequesterBlock(Node != nullptr ? Node->Requester : nullptr, Reader) &&
               ReadCountedEntries(Reader, ReadChild);
    });
}

} // namespace zarvel
