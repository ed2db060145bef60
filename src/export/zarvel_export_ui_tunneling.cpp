/*
 * Builds the settings tree of a scene and carries its upper levels to and from a settings file.
 * BuildExportSettings makes a root, six category nodes with default requesters and, given a graph,
 * nodes for the scene's objects, which it links from the graph nodes. SaveSettingsFile stores the
 * root and the categories only. Loading therefore needs a tree that is already built:
 * LoadSettingsFile fetches the bytes, and LoadSettingsData checks them, reads them into root and
 * categories and then hands each category's values down to the nodes below it.
 */
#include "export/zarvel_export_ui_tunneling.h"

#include "export/zarvel_export_requesters.h"
#include "export/zarvel_tool_interface.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_file_writer.h"
#include "rt/zarvel_format.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_platform.h"
#include "rt/zarvel_string.h"
#include "rt/zarvel_source_location.h"

namespace zarvel
{

namespace
{

using RequesterMaker = Requester* (*)(MemoryArena* Arena);

// A node with a fresh requester of its own.
SettingsNode* NewDefinedNode(MemoryArena* Arena, const char* Name, SettingsNode* Parent, RequesterMaker Make)
{
    // The requester comes first, so when it cannot be made nothing has been appended to Parent
    // yet.
    Requester* Settings = Make(Arena);
    return Settings != nullptr ? NewSettingsNode(Arena, Name, Parent, Settings) : nullptr;
}

// A node for one object, with its own copy of the requester it would otherwise share.
SettingsNode* NewObjectNode(MemoryArena* Arena, const char* Name, SettingsNode* Parent)
{
    // The lookup starts at Parent because the new node does not exist yet. A bone under "Models"
    // thus copies its group's requester, which was itself copied from the category. Later changes
    // to the category do not reach the copy by themselves; ApplyRequesterToTree has to bring them.
    Requester* Settings = CloneRequester(Arena, GetEffectiveRequester(Parent), nullptr);
    return Settings != nullptr ? NewSettingsNode(Arena, Name, Parent, Settings) : nullptr;
}

// One object node under Parent per graph node of a list, stored in the graph node's Settings.
template <typename Node, typename NameOf>
bool AddObjectNodes(MemoryArena* Arena, SettingsNode* Parent, Node* First, Node* Node::*Next, NameOf&& Name)
{
    // Next is a pointer to member because the lists are threaded through different fields: Next
    // for textures and materials, NextInGraph for meshes, NextInGroup for bones.
    for (Node* At = First; At != nullptr; At = At->*Next)
    {
        // Stored before the test, so the object that failed is left with null while those before
        // it keep their nodes.
        At->Settings = NewObjectNode(Arena, Name(At), Parent);
        if (At->Settings == nullptr)
        {
            return false;
        }
    }
    return true;
}

// Bundles what the walks below need to ask for names. Tool is held by reference, so a SceneNames
// must not outlive the interface it was made from.
struct SceneNames
{
    StringTable* Strings;
    const ToolInterface& Tool;

    const char* BoneName(BoneNode* Bone) const { return Tool.GetBoneName(Tool.Context, Bone, Strings); }
};

// The groups under "Models", each with its bones.
bool AddModelNodes(MemoryArena* Arena, SettingsNode* Models, ToolNodeGraph* Graph, const SceneNames& Names)
{
    for (NodeGroup* Group = FirstGroup(Graph); Group != nullptr; Group = NextGroup(Graph, Group))
    {
        Group->Settings = NewObjectNode(Arena, GetGroupName(Names.Tool, Group, Names.Strings), Models);
        if (Group->Settings == nullptr)
        {
            return false;
        }
        // NewSettingsNode has set this to the group's name; the title has to name what the list
        // holds instead. It can be set at any time after the node is made.
        Group->Settings->ChildListName = "Bones";
        if (!AddObjectNodes(Arena, Group->Settings, Group->FirstBone, &BoneNode::NextInGroup,
                            [&](BoneNode* Bone) { return Names.BoneName(Bone); }))
        {
            return false;
        }
    }
    return true;
}

// Every animation's track groups, one per node group, each with its bones; the group and bone
// nodes keep the nodes of the animation walked last.
bool AddAnimationNodes(MemoryArena* Arena, SettingsNode* Animations, ToolNodeGraph* Graph, const SceneNames& Names)
{
    // The groups and bones are repeated under every animation, so the tree grows with the product:
    // 3 animations over 2 groups of 10 bones each make 3 x (1 + 2 + 20) = 69 nodes.
    for (AnimationNode* Animation = Graph->FirstAnimation; Animation != nullptr; Animation = Animation->Next)
    {
        Animation->Settings =
            NewObjectNode(Arena, Names.Tool.GetAnimationName(Names.Tool.Context, Animation, Names.Strings), Animations);
        if (Animation->Settings == nullptr)
        {
            return false;
        }
        Animation->Settings->ChildListName = "Track Groups";
        for (NodeGroup* Group = FirstGroup(Graph); Group != nullptr; Group = NextGroup(Graph, Group))
        {
            SettingsNode* Track =
                NewObjectNode(Arena, GetGroupName(Names.Tool, Group, Names.Strings), Animation->Settings);
            if (Track == nullptr)
            {
                return false;
            }
            Track->ChildListName = "Bones";
            // Kept apart from Group->Settings, which holds the group's node under "Models", so
            // that this walk leaves that link alone.
            Group->AnimationSettings = Track;
            for (BoneNode* Bone = Group->FirstBone; Bone != nullptr; Bone = Bone->NextInGroup)
            {
                // Bones under "Models" copy their group's requester, but these get a fresh one of
                // another kind, so they take no values from Track.
                Bone->AnimationSettings = NewDefinedNode(Arena, Names.BoneName(Bone), Track, NewBoneAnimationSettings);
                if (Bone->AnimationSettings == nullptr)
                {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// One failed node makes the whole result null. Nothing is released here, as the nodes already made
// belong to Arena. The order in which the categories are made is their order in the settings file.
SettingsNode* BuildExportSettings(StringTable* Strings, ToolNodeGraph* Graph, const ToolInterface& Tool,
                                  MemoryArena* Arena)
{
    SettingsNode* Root = NewDefinedNode(Arena, "Settings", nullptr, NewRootSettings);
    // The "File" node is not kept in a variable because no object nodes go below it.
    if (Root == nullptr || NewDefinedNode(Arena, "File", Root, NewFileSettings) == nullptr)
    {
        return nullptr;
    }
    SettingsNode* Textures = NewDefinedNode(Arena, "Textures", Root, NewTextureSettings);
    SettingsNode* Materials = NewDefinedNode(Arena, "Materials", Root, NewMaterialSettings);
    SettingsNode* Meshes = NewDefinedNode(Arena, "Meshes", Root, NewMeshSettings);
    SettingsNode* Models = NewDefinedNode(Arena, "Models", Root, NewModelSettings);
    SettingsNode* Animations = NewDefinedNode(Arena, "Animations", Root, NewAnimationSettings);
    // One test serves all five, since each was made under Root and none depends on another.
    if (Textures == nullptr || Materials == nullptr || Meshes == nullptr || Models == nullptr || Animations == nullptr)
    {
        return nullptr;
    }
    // Without a scene the tree ends at the categories, which is still as deep as a settings file
    // reaches.
    if (Graph == nullptr)
    {
        return Root;
    }
    const SceneNames Names = {Strings, Tool};
    // The chain stops at the first list that fails, and the lists after it are not walked.
    const bool Complete =
        AddObjectNodes(Arena, Textures, Graph->FirstTexture, &TextureNode::Next,
                       [&](TextureNode* Texture) { return Tool.GetTextureName(Tool.Context, Texture, Strings); }) &&
        AddObjectNodes(Arena, Materials, Graph->FirstMaterial, &MaterialNode::Next,
                       [&](MaterialNode* Material) { return Tool.GetMaterialName(Tool.Context, Material, Strings); }) &&
        AddObjectNodes(Arena, Meshes, Graph->FirstMesh, &MeshNode::NextInGraph,
                       [&](MeshNode* Mesh) { return Tool.GetMeshName(Tool.Context, Mesh, Strings); }) &&
        AddModelNodes(Arena, Models, Graph, Names) && AddAnimationNodes(Arena, Animations, Graph, Names);
    // A tool may keep settings of its own per object and for the whole scene; the tool
    // interface has no such store, so every node keeps its defaults here.
    return Complete ? Root : nullptr;
}

bool SaveSettingsFile(const SettingsNode* Root, const char* FileName)
{
    // Depth 1 covers the root and the categories but no single objects. The WriteSettingsBlock
    // call below must use the same depth, or the block would not match the buffer.
    const uint32_t Size = SettingsBlockSize(Root, 1);
    uint8_t* Buffer = static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, Size));
    if (Buffer == nullptr)
    {
        // ZARVEL_HERE supplies both arguments of "%s(%d)", so none may be added for them.
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to allocate settings buffer", ZARVEL_HERE);
        return false;
    }
    WriteSettingsBlock(Root, 1, Buffer);
    // The block goes to a private file beside FileName that takes its place once written
    // whole, so a save that fails part way (a full disk) leaves the old settings file as it was.
    bool Written = false;
    // The suffix takes 1 + 16 + 8 = 25 characters (dot, two 8-digit hex numbers, ".partial") and
    // the terminator one more, so 32 leaves 6 to spare. A 5-character FileName gives 37 bytes, of
    // which 31 are used.
    const uint32_t PartialSize = uint32_t(StringLength(FileName)) + 32;
    char* Partial = static_cast<char*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, PartialSize));
    uint32_t Random[2] = {0, 0};
    FileWriter* Writer = nullptr;
    // The 64 random bits make it unlikely that two saves running at once pick the same name. If
    // the name buffer or the random bytes cannot be had, Writer stays null and the error branch
    // below handles it.
    if (Partial != nullptr && GetRandomBytes(Random, sizeof(Random)))
    {
        FormatText(PartialSize, Partial, "%s.%08x%08x.partial", FileName, Random[0], Random[1]);
        bool Taken = false;
        Writer = CreatePrivateFile(Partial, &Taken);
    }
    if (Writer == nullptr)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to write settings file", ZARVEL_HERE);
    }
    else
    {
        // The permissions are set before the rename, so the file already has them when it appears
        // under FileName.
        Written = WriteBytes(Writer, Size, Buffer) &&
                  SetWriterPermissions(Writer, GetReplacementPermissions(FileName));
        // The close stands on the left so that it runs even after a failed write; the other way
        // round, && would skip it and leave the writer open. Its result counts because a write
        // error may surface only at the close.
        Written = CloseFileWriter(Writer) && Written;
        Written = Written && RenameFileByName(Partial, FileName);
        if (!Written)
        {
            // Covers a failed write, close or rename alike, so that failed saves do not pile up
            // partial files beside the settings.
            DeleteFileByName(Partial);
            Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to write settings file", ZARVEL_HERE);
        }
    }
    DeallocateCallback(ZARVEL_HERE, Partial);
    DeallocateCallback(ZARVEL_HERE, Buffer);
    return Written;
}

bool LoadSettingsFile(SettingsNode* Root, const char* FileName)
{
    FileReader* Reader = OpenFileReaderCallback(ZARVEL_HERE, FileName);
    if (Reader == nullptr)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to open settings file", ZARVEL_HERE);
        return false;
    }
    const uint32_t Size = GetFileSizeByName(FileName);
    bool Loaded = false;
    uint8_t* Buffer = static_cast<uint8_t*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, Size));
    if (Buffer == nullptr)
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to allocate file reading buffer", ZARVEL_HERE);
    }
    else
    {
        // A short read counts as a failure, so LoadSettingsData is not given a buffer that is only
        // partly filled.
        if (Reader->ReadAtMost(ZARVEL_HERE, Reader, 0, Size, Buffer) == Size)
        {
            Loaded = LoadSettingsData(Root, Buffer, Size);
        }
        else
        {
            Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Unable to read settings from file", ZARVEL_HERE);
        }
        DeallocateCallback(ZARVEL_HERE, Buffer);
    }
    // Reached on every path after a successful open, including a failed allocation, so the reader
    // is closed exactly once.
    Reader->CloseFileReader(ZARVEL_HERE, Reader);
    return Loaded;
}

bool LoadSettingsData(SettingsNode* Root, const uint8_t* Data, uint32_t Size)
{
    // The whole walk is made once without changing anything, so that bytes that run past their
    // end are refused before any value is taken from them.
    BlockReader Check = {Data, Data + Size, false, false};
    if (!ReadSettingsBlock(Root, Check))
    {
        Log(ErrorLogMessage, ExporterLogOrigin, "%s(%d): Corrupted settings data encountered", ZARVEL_HERE);
        return false;
    }
    // Check has moved on through the data, so the second pass needs a reader that starts again at
    // Data. The true in third place is what sets this pass apart and lets it store values. Its
    // result is not looked at, because the same bytes have just passed the same walk.
    BlockReader Read = {Data, Data + Size, true, false};
    ReadSettingsBlock(Root, Read);
    for (SettingsNode* Top = Root != nullptr ? Root->FirstChild : nullptr; Top != nullptr; Top = Top->NextSibling)
    {
        // The object nodes hold copies made when the tree was built, and the file has no entries
        // for them. Without this step a value loaded into "Textures" would leave each texture at
        // its default. Top is both the source and the first target; the root's own values are not
        // handed down.
        ApplyRequesterToTree(Top->Requester, Top, false, false);
    }
    return true;
}

} // namespace zarvel
