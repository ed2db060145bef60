#pragma once

// A settings tree built for a test scene, with the graph and the arena it lives in, released
// when the object goes.

#include "export/test_tool/test_tool.h"
#include "export/zarvel_export_ui_tunneling.h"
#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include <string>
#include <utility>
#include <vector>

namespace settingstest
{

class SettingsTree
{
  public:
    explicit SettingsTree(testtool::TestScene Made = testtool::ChainScene())
        : Scene(std::move(Made)), Tool(testtool::Interface(Scene)), Graph(Tool.BuildToolNodeGraph(Tool.Context)),
          Arena(zarvel::CreateMemoryArena()), Root(zarvel::BuildExportSettings(nullptr, Graph, Tool, Arena))
    {
        EXPECT_NE(Root, nullptr);
    }
    ~SettingsTree()
    {
        Tool.ReleaseToolNodeGraph(Tool.Context, Graph);
        zarvel::DestroyMemoryArena(Arena);
    }
    SettingsTree(const SettingsTree&) = delete;
    SettingsTree& operator=(const SettingsTree&) = delete;

    // The node at the end of a path of names from the root, or null.
    zarvel::SettingsNode* At(const std::vector<std::string>& Path) const
    {
        zarvel::SettingsNode* Node = Root;
        for (const std::string& Name : Path)
        {
            zarvel::SettingsNode* Child = Node != nullptr ? Node->FirstChild : nullptr;
            while (Child != nullptr && (Child->Name == nullptr || Name != Child->Name))
            {
                Child = Child->NextSibling;
            }
            Node = Child;
        }
        return Node;
    }

    testtool::TestScene Scene; // must not change while the graph lives
    zarvel::ToolInterface Tool; // answers from Scene
    zarvel::ToolNodeGraph* Graph;
    zarvel::MemoryArena* Arena;
    zarvel::SettingsNode* Root;
};

// 32-bit little-endian words as bytes, the unit of settings and requester blocks.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> Values)
{
    std::vector<uint8_t> Bytes;
    for (uint32_t Value : Values)
    {
        for (int Shift = 0; Shift < 32; Shift += 8)
        {
            Bytes.push_back(static_cast<uint8_t>(Value >> Shift));
        }
    }
    return Bytes;
}

// Every node of the tree, root first, in tree order.
inline std::vector<zarvel::SettingsNode*> AllNodes(zarvel::SettingsNode* Root)
{
    std::vector<zarvel::SettingsNode*> Nodes;
    if (Root == nullptr)
    {
        return Nodes;
    }
    Nodes.push_back(Root);
    for (zarvel::SettingsNode* Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling)
    {
        const std::vector<zarvel::SettingsNode*> Below = AllNodes(Child);
        Nodes.insert(Nodes.end(), Below.begin(), Below.end());
    }
    return Nodes;
}

// The values and locks of a requester, as its requester block.
inline std::vector<uint8_t> BlockOf(const zarvel::Requester* Source)
{
    std::vector<uint8_t> Bytes(zarvel::RequesterBlockSize(Source));
    zarvel::WriteRequesterBlock(Source, Bytes.data());
    return Bytes;
}

// The values and locks of every node of a tree, in tree order.
inline std::vector<std::vector<uint8_t>> ValuesOf(zarvel::SettingsNode* Root)
{
    std::vector<std::vector<uint8_t>> Values;
    for (zarvel::SettingsNode* Node : AllNodes(Root))
    {
        Values.push_back(BlockOf(Node->Requester));
    }
    return Values;
}

} // namespace settingstest
