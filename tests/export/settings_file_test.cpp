// Settings files: the layout written, what loading takes from a file and pushes down the
// tree, damaged files, and the messages of every failure.

#include "export/zarvel_export_ui_tunneling.h"

#include "export/settings_tree.h"
#include "export/zarvel_export_requesters.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_file_reader.h"
#include "rt/zarvel_memory.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zarvel;
using settingstest::SettingsTree;
using settingstest::ValuesOf;
using settingstest::Words;
using Bytes = std::vector<uint8_t>;

// A fresh directory for the files of one test, removed with everything in it.
class ScratchDirectory
{
  public:
    // EXPECT is used below because ASSERT returns from the function, which a constructor does not
    // permit. If no directory could be made, the failure is recorded, Root stays empty and the
    // test body still runs.
    ScratchDirectory()
    {
#if defined(_WIN32)
        // No mkdtemp: a random name, taken only when the folder could be made new.
        std::random_device Device;
        for (int Attempt = 0; Attempt < 100 && Root.empty(); ++Attempt)
        {
            const std::filesystem::path Candidate =
                std::filesystem::temp_directory_path() / ("zarvel_settings_" + std::to_string(Device()));
            std::error_code Failed;
            // create_directory returns false without an error when the folder already exists, so a
            // name in use by another run is passed over and the loop draws a new number.
            if (std::filesystem::create_directory(Candidate, Failed))
            {
                // generic_string gives forward slashes, matching the one Path puts in. Setting
                // Root is also what ends the loop.
                Root = Candidate.generic_string();
            }
        }
#else
        std::string Pattern = (std::filesystem::temp_directory_path() / "zarvel_settings_XXXXXX").string();
        // mkdtemp replaces the X characters inside Pattern itself, so after a success Pattern
        // holds the name of the directory created.
        Root = mkdtemp(Pattern.data()) != nullptr ? Pattern : std::string();
#endif
        EXPECT_FALSE(Root.empty());
    }
    ~ScratchDirectory()
    {
        std::error_code Ignored;
        // The overload taking an error code reports failure through it instead of throwing
        // filesystem_error, which must not escape a destructor.
        std::filesystem::remove_all(Root, Ignored);
    }
    // Two copies would share one directory, and the first to be destroyed would remove it under
    // the other.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Nothing is created here. An empty name gives the directory itself with a trailing slash,
    // which one failure case uses as a path that is not a regular file.
    std::string Path(const std::string& Name) const { return Root + "/" + Name; }

  private:
    std::string Root;
};

// A file that cannot be opened gives an empty vector, so a missing file shows up as a mismatch in
// the caller's comparison. Binary mode keeps line-ending bytes as they are.
Bytes ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// The stream's destructor flushes and closes the file on return, so the caller can load it
// straight away.
void WriteFile(const std::string& Path, const Bytes& Data)
{
    std::ofstream File(Path, std::ios::binary);
    File.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

Bytes SavedFile(const SettingsTree& Tree)
{
    Bytes Data(SettingsBlockSize(Tree.Root, 1));
    // The writer returns the position after its last byte. Equality with the end of the buffer
    // shows that the size function and the writer agree for the same depth, here 1: the root and
    // its top-level nodes, without the object nodes.
    EXPECT_EQ(WriteSettingsBlock(Tree.Root, 1, Data.data()), Data.data() + Data.size());
    return Data;
}

// Goes straight to the parser with bytes in memory, so tests of damaged data need neither a file
// nor a reader.
bool Load(SettingsTree& Tree, const Bytes& Data)
{
    return LoadSettingsData(Tree.Root, Data.data(), static_cast<uint32_t>(Data.size()));
}

// Blocks with their counts and sizes filled in.
uint32_t RealBits(float Value)
{
    // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000, not 1.
    return std::bit_cast<uint32_t>(Value);
}

// One shape serves requester items, the choices of a combobox and child nodes, since all three are
// stored as identifier, byte size and payload.
struct Entry
{
    uint32_t Identifier;
    Bytes Payload;
};

void Append(Bytes& Out, const Bytes& More)
{
    Out.insert(Out.end(), More.begin(), More.end());
}

// Writes the entry count, then identifier, size and payload for each entry. Size is in bytes and
// leaves out the 8 bytes of identifier and size: a single item {144, Words({0, 1})} becomes the
// words 1, 144, 8, 0, 1, or 20 bytes.
void PutEntries(Bytes& Out, const std::vector<Entry>& Entries)
{
    Append(Out, Words({static_cast<uint32_t>(Entries.size())}));
    for (const Entry& Each : Entries)
    {
        Append(Out, Words({Each.Identifier, static_cast<uint32_t>(Each.Payload.size())}));
        Append(Out, Each.Payload);
    }
}

// Marker, items, then children. With both lists empty the result is still 12 bytes: the marker and
// two zero counts.
Bytes RequesterBlock(const std::vector<Entry>& Items, const std::vector<Entry>& Children = {})
{
    Bytes Out = Words({0xCA5EEEEE});
    PutEntries(Out, Items);
    PutEntries(Out, Children);
    return Out;
}

// Requester must already be a complete block with its own marker. It is stored without a size in
// front, so a reader has to parse it to find the child count that follows.
Bytes SettingsBlock(const Bytes& Requester, const std::vector<Entry>& Children = {})
{
    Bytes Out = Words({0xCA5EBABA});
    Append(Out, Requester);
    PutEntries(Out, Children);
    return Out;
}

// A settings file with an empty root requester and one top-level entry.
Bytes FileWithOneEntry(uint32_t Identifier, const std::vector<Entry>& Items)
{
    // The root requester lists no items, so loading such a file gives the root no values. Only the
    // node named by Identifier receives any.
    return SettingsBlock(RequesterBlock({}), {{Identifier, SettingsBlock(RequesterBlock(Items))}});
}

TEST(SettingsFile, AllDefaultsSavedAndLoadedLeaveEveryValueAsItWas)
{
    ScratchDirectory Directory;
    SettingsTree Saved;
    ASSERT_TRUE(SaveSettingsFile(Saved.Root, Directory.Path("defaults.zes").c_str()));
    // The bytes on disk must match those built in memory, which lets the other tests use SavedFile
    // in place of a real file.
    EXPECT_EQ(ReadFile(Directory.Path("defaults.zes")), SavedFile(Saved));

    SettingsTree Loaded;
    const std::vector<Bytes> Before = ValuesOf(Loaded.Root);
    zvntest::LogCapture Log;
    ASSERT_TRUE(LoadSettingsFile(Loaded.Root, Directory.Path("defaults.zes").c_str()));
    EXPECT_TRUE(Log.Messages.empty());
    EXPECT_EQ(ValuesOf(Loaded.Root), Before);
    // Every object node equals its top-level node, or a fresh bone animation requester.
    MemoryArena* Arena = CreateMemoryArena();
    // BlockOf's bytes are held in a vector of their own, so the arena can go before the
    // comparisons below.
    const Bytes BoneAnimation = settingstest::BlockOf(NewBoneAnimationSettings(Arena));
    DestroyMemoryArena(Arena);
    for (SettingsNode* Top = Loaded.Root->FirstChild; Top != nullptr; Top = Top->NextSibling)
    {
        for (SettingsNode* Node : settingstest::AllNodes(Top))
        {
            EXPECT_EQ(settingstest::BlockOf(Node->Requester),
                      Node->Requester->Identifier == 65 ? BoneAnimation : settingstest::BlockOf(Top->Requester))
                << Node->Name;
        }
    }
}

// Walks the saved bytes by hand with the offset At, in step with the tree's sibling list, so both
// the layout and the order of the entries are checked.
TEST(SettingsFile, HoldsTheRootAndTheSixTopLevelNodesAtDepthOne)
{
    SettingsTree Tree;
    const Bytes Data = SavedFile(Tree);
    ASSERT_GE(Data.size(), 8u);
    EXPECT_EQ(ReadUInt32LE(Data.data()), 0xCA5EBABAu);
    EXPECT_EQ(ReadUInt32LE(Data.data() + 4), 0xCA5EEEEEu);
    // Skips the root's marker and its requester block, which brings At to the child count.
    size_t At = 4 + RequesterBlockSize(Tree.Root->Requester);
    ASSERT_EQ(ReadUInt32LE(Data.data() + At), 6u);
    At += 4;
    std::vector<uint32_t> Identifiers;
    for (const SettingsNode* Top = Tree.Root->FirstChild; Top != nullptr; Top = Top->NextSibling)
    {
        // Stops the test before an entry header is read beyond the buffer. It has to be ASSERT,
        // since the reads below would go ahead after a failed EXPECT.
        ASSERT_LE(At + 8, Data.size());
        Identifiers.push_back(ReadUInt32LE(Data.data() + At));
        const uint32_t Size = ReadUInt32LE(Data.data() + At + 4);
        const uint32_t RequesterSize = RequesterBlockSize(Top->Requester);
        // The 8 bytes are the node's own marker and its child count, on either side of the
        // requester block.
        EXPECT_EQ(Size, 8 + RequesterSize) << Top->Name; // no object nodes
        EXPECT_EQ(ReadUInt32LE(Data.data() + At + 8), 0xCA5EBABAu);
        EXPECT_EQ(ReadUInt32LE(Data.data() + At + 12), 0xCA5EEEEEu);
        EXPECT_EQ(ReadUInt32LE(Data.data() + At + 12 + RequesterSize), 0u) << Top->Name; // ChildCount
        // Moves past the identifier and size words, then past the payload.
        At += 8 + Size;
    }
    EXPECT_EQ(Identifiers, (std::vector<uint32_t>{69, 10, 9, 6, 17, 4}));
    EXPECT_EQ(At, Data.size());
    // The same file from a scene with other objects.
    SettingsTree Other(testtool::TwoHierarchiesScene());
    // Object nodes are not written at depth 1, so the objects of a scene leave no trace in the
    // file.
    EXPECT_EQ(SavedFile(Other), Data);
}

TEST(SettingsFile, ItemsTheRequesterNoLongerHasAreSkippedBySize)
{
    SettingsTree Tree;
    // 5555 names no item, so its 12 bytes are stepped over using the size. Were they not, the
    // entries after it would be read from the wrong place.
    const Bytes Data = FileWithOneEntry(69, {
                                                {5555, Words({0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC})},
                                                {144, Words({0, 1})},
                                                {146, Words({})}, // a separator's entry, if one were written
                                                {87, Words({0, 7})},
                                            });
    ASSERT_TRUE(Load(Tree, Data));
    const SettingsNode* File = Tree.At({"File"});
    EXPECT_TRUE(GetSettingBool(File, 144));
    // The file holds 7 and the getter returns 128, which is 2 to the 7th: the stored word is not
    // the number itself. Item 74 below has no entry and keeps its value.
    EXPECT_EQ(GetSettingInteger(File, 87), 128);
    EXPECT_EQ(GetSettingInteger(File, 74), 4);
}

// An entry shorter than its item's payload (a file written for another version of the item)
// is read as the item's kind says, taking the words after it, and the next entry still starts
// Size bytes on.
TEST(SettingsFile, APayloadLongerThanItsEntryReadsOnAndTheNextEntryStartsBySize)
{
    SettingsTree Tree;
    // Entry 144 has only its lock word, 0. Its value is read from the next word, the identifier
    // 87, and being nonzero it counts as true. The following entry is still found 4 bytes after
    // the payload's start, so 87 loads normally.
    const Bytes Data = FileWithOneEntry(69, {
                                                {144, Words({0})}, // its value word is the next entry's 87
                                                {87, Words({0, 7})},
                                            });
    ASSERT_TRUE(Load(Tree, Data));
    const SettingsNode* File = Tree.At({"File"});
    EXPECT_TRUE(GetSettingBool(File, 144));
    EXPECT_EQ(FindSettingItem(File, 144)->Locked, 0u);
    EXPECT_EQ(GetSettingInteger(File, 87), 128);
}

TEST(SettingsFile, LoadedNumbersAreNotClamped)
{
    SettingsTree Tree;
    // The first word is the lock and the second the value. The bits of 0.0f are all zero, so it
    // serves as an unlocked lock word.
    ASSERT_TRUE(Load(Tree, FileWithOneEntry(69, {{145, Words({RealBits(0.0f), RealBits(5000.0f)})}})));
    EXPECT_EQ(GetSettingReal(Tree.At({"File"}), 145), 5000.0f);
    EXPECT_EQ(FindSettingItem(Tree.At({"File"}), 145)->Locked, 0u);
}

TEST(SettingsFile, ASelectionNamingNoChoiceLeavesTheComboboxWithoutOne)
{
    SettingsTree Tree;
    const Bytes Choices = RequesterBlock({});
    // An unlocked combobox whose selection is 999, followed by the block of its choices, which is
    // empty here. With no match the selection is cleared rather than left at the earlier choice,
    // while combobox 136, absent from the file, keeps 142.
    Bytes Payload = Words({0, 999});
    Append(Payload, Choices);
    ASSERT_TRUE(Load(Tree, FileWithOneEntry(69, {{70, Payload}})));
    EXPECT_EQ(GetSettingChoice(Tree.At({"File"}), 70), 0u);
    EXPECT_EQ(FindSettingItem(Tree.At({"File"}), 70)->Value.ComboBox.Selected, nullptr);
    EXPECT_EQ(GetSettingChoice(Tree.At({"File"}), 136), 142u);
}

TEST(SettingsFile, LoadedValuesReachTheObjectsExceptWhereLocked)
{
    SettingsTree Tree;
    SettingsNode* Mesh = Tree.At({"Meshes", "M"});
    // Locked on the object before loading, so the push-down from "Meshes" has to leave this value
    // alone while item 143 of the same node changes.
    FindSettingItem(Mesh, 84)->Locked = 1;
    ASSERT_TRUE(Load(Tree, FileWithOneEntry(6, {
                                                   {84, Words({0, 1})},  // "Allow vertex colors" on
                                                   {143, Words({1, 1})}, // "Use clockwise triangles" on, locked
                                               })));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes"}), 84));
    EXPECT_FALSE(GetSettingBool(Mesh, 84));
    EXPECT_EQ(FindSettingItem(Mesh, 84)->Locked, 1u);
    EXPECT_TRUE(GetSettingBool(Mesh, 143));
    EXPECT_EQ(FindSettingItem(Mesh, 143)->Locked, 1u); // an unlocked item takes the lock as well

    // Sub-settings of choices reach the objects too.
    const Bytes Fjorn = RequesterBlock({{24, Words({0, 50})}});
    const Bytes Choices = RequesterBlock({}, {{134, Fjorn}});
    Bytes Payload = Words({0, 134});
    Append(Payload, Choices);
    ASSERT_TRUE(Load(Tree, FileWithOneEntry(10, {{19, Payload}})));
    EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "skin"}), 19, 24), 50);
    EXPECT_EQ(GetChoiceItemInteger(Tree.At({"Textures", "skin"}), 36, 24), 15);
}

TEST(SettingsFile, RootSettingsAreSavedAndLoaded)
{
    SettingsTree Saved;
    SetSettingInteger(Saved.Root, 67, 1);
    SetItemReal(FindSettingItem(Saved.Root, 147), 1024.0f);
    SetItemReal(FindSettingItem(Saved.Root, 148), 700.0f);
    SettingsTree Loaded;
    ASSERT_TRUE(Load(Loaded, SavedFile(Saved)));
    EXPECT_TRUE(GetSettingBool(Loaded.Root, 67));
    EXPECT_EQ(GetSettingReal(Loaded.Root, 147), 1024.0f);
    EXPECT_EQ(GetSettingReal(Loaded.Root, 148), 700.0f);
}

TEST(SettingsFile, AFileWithoutItsMarkerChangesNothingButThePushDownStillHappens)
{
    SettingsTree Saved;
    SetSettingInteger(Saved.At({"Meshes"}), 143, 1);
    Bytes Data = SavedFile(Saved);
    // The marker is stored low byte first, so this turns 0xCA5EBABA into 0xCA5EBABB. Sizes and
    // counts stay valid, which separates this case from data that runs past its end.
    Data[0] = 0xBB;

    SettingsTree Tree;
    SetSettingInteger(Tree.At({"Meshes"}), 99, 1); // changed at the top, not yet pushed down
    std::vector<Bytes> Expected = ValuesOf(Tree.Root);
    zvntest::LogCapture Log;
    // A wrong marker is logged as an error, yet the load returns true, unlike truncated data,
    // which returns false.
    ASSERT_TRUE(Load(Tree, Data));
    ASSERT_EQ(Log.Messages.size(), 1u);
    EXPECT_EQ(Log.Messages[0].Type, 3);
    EXPECT_EQ(Log.Messages[0].Origin, 10);
    EXPECT_NE(Log.Messages[0].Text.find("): Corrupted settings data encountered"), std::string::npos);
    // Item 143 was on in the file, so finding it off shows that nothing was taken from it. Item 99
    // reaching "M" shows that the push-down ran all the same.
    EXPECT_FALSE(GetSettingBool(Tree.At({"Meshes"}), 143));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), 99));
}

TEST(SettingsFile, BytesThatRunPastTheirEndAreRefusedAndChangeNothing)
{
    SettingsTree Saved;
    SetSettingInteger(Saved.At({"Meshes"}), 143, 1);
    SetSettingInteger(Saved.Root, 67, 1);
    const Bytes Data = SavedFile(Saved);
    SettingsTree Tree;
    const std::vector<Bytes> Fresh = ValuesOf(Tree.Root);
    // Tries every length up to 64, where the first markers and counts lie, then every 37th byte to
    // keep the run short: 64, 101, 138 and so on.
    for (size_t Length = 0; Length < Data.size(); Length += Length < 64 ? 1 : 37)
    {
        zvntest::LogCapture Log;
        EXPECT_FALSE(Load(Tree, Bytes(Data.begin(), Data.begin() + static_cast<ptrdiff_t>(Length)))) << Length;
        ASSERT_EQ(Log.Messages.size(), 1u) << Length;
        EXPECT_NE(Log.Messages[0].Text.find("Corrupted settings data encountered"), std::string::npos);
        // One tree is used for all lengths, so a value changed by one refused load would spoil the
        // checks after it. ASSERT stops at the first such length.
        ASSERT_EQ(ValuesOf(Tree.Root), Fresh) << Length;
    }
    // A top-level entry whose size is larger than what is left, and a requester's item count
    // whose entries run on past the end of the file.
    Bytes Inflated = Data;
    // The root's marker and the child count make up the 8 bytes around its requester block, so
    // this is the identifier of the first entry, with its size 4 bytes further on.
    const size_t FirstEntry = 8 + RequesterBlockSize(Saved.Root->Requester);
    WriteUInt32LE(Inflated.data() + FirstEntry + 4, static_cast<uint32_t>(Data.size()));
    EXPECT_FALSE(Load(Tree, Inflated));
    Bytes Counted = Data;
    // The first 8 skips the entry's identifier and size, the second the settings and requester
    // markers.
    WriteUInt32LE(Counted.data() + FirstEntry + 8 + 8, 1000); // "File settings" item count
    EXPECT_FALSE(Load(Tree, Counted));
    EXPECT_EQ(ValuesOf(Tree.Root), Fresh);
    // The undamaged bytes load into the same tree, so the refusals came from the damage and left
    // the tree usable.
    ASSERT_TRUE(Load(Tree, Data));
    EXPECT_TRUE(GetSettingBool(Tree.At({"Meshes", "M"}), 143));
}

TEST(SettingsFile, FilesThatCannotBeOpenedOrWrittenAreReported)
{
    ScratchDirectory Directory;
    SettingsTree Tree;
    const std::vector<Bytes> Fresh = ValuesOf(Tree.Root);
    const struct
    {
        std::string Path;
        bool Save;
        const char* Message;
    } Cases[] = {
        {Directory.Path("missing.zes"), false, "Unable to open settings file"},
        {Directory.Path(""), false, "Unable to open settings file"}, // a directory
        {Directory.Path("no/such/directory.zes"), true, "Unable to write settings file"},
    };
    for (const auto& Case : Cases)
    {
        zvntest::LogCapture Log;
        EXPECT_FALSE(Case.Save ? SaveSettingsFile(Tree.Root, Case.Path.c_str())
                               : LoadSettingsFile(Tree.Root, Case.Path.c_str()))
            << Case.Path;
        ASSERT_FALSE(Log.Messages.empty());
        // Only the last message is checked, since others may be logged before it. Its text is
        // compared from after "): ", leaving out the prefix that comes first.
        EXPECT_EQ(Log.Messages.back().Type, 3);
        EXPECT_EQ(Log.Messages.back().Origin, 10);
        const std::string& Text = Log.Messages.back().Text;
        EXPECT_EQ(Text.substr(Text.find("): ") + 3), Case.Message) << Case.Path;
        EXPECT_EQ(ValuesOf(Tree.Root), Fresh);
    }
}

// Readers that deliver fewer bytes than the file holds.
uint32_t ShortRead(const char*, int32_t, FileReader*, uint32_t, uint32_t ByteCount, void*)
{
    // Less than was asked for whenever ByteCount is above zero, so the caller sees an incomplete
    // read rather than a failed open.
    return ByteCount / 2;
}
void CloseShortReader(const char*, int32_t, FileReader* Reader)
{
    delete Reader;
}
// Ignores the path and always succeeds. The reader is made with new and carries CloseShortReader,
// which deletes it, so whoever opens it must close it through that callback.
FileReader* OpenShortReader(const char* SourceFile, int32_t SourceLine, const char*)
{
    return new FileReader{SourceFile, SourceLine, CloseShortReader, ShortRead, nullptr, nullptr, -1, nullptr};
}

// An allocator that refuses requests of one size.
uint32_t RefusedSize = 0;
// Picking out one size lets the other allocations of a load or save succeed, so the failure falls
// on the buffer under test.
void* RefusingAllocate(const char* SourceFile, int32_t SourceLine, uint32_t Alignment, uint32_t Size)
{
    return Size == RefusedSize ? nullptr : DefaultAllocate(SourceFile, SourceLine, Alignment, Size);
}

TEST(SettingsFile, ShortReadsAndAllocationFailuresAreReported)
{
    ScratchDirectory Directory;
    SettingsTree Tree;
    // Makes the file differ from the defaults, so that values taken from it by a failed load would
    // show in Fresh.
    SetSettingInteger(Tree.At({"Meshes"}), 143, 1);
    const std::string Path = Directory.Path("settings.zes");
    WriteFile(Path, SavedFile(Tree));
    SettingsTree Fresh;
    const std::vector<Bytes> Before = ValuesOf(Fresh.Root);

    const auto LastMessage = [](const zvntest::LogCapture& Log) {
        const std::string& Text = Log.Messages.back().Text;
        return Text.substr(Text.find("): ") + 3);
    };
    {
        zvntest::LogCapture Log;
        const OpenFileReaderFunction Saved = OpenFileReaderCallback;
        OpenFileReaderCallback = OpenShortReader;
        EXPECT_FALSE(LoadSettingsFile(Fresh.Root, Path.c_str()));
        // The callback is global, so it is put back at once. Left in place, it would make the
        // final load of this test read short too.
        OpenFileReaderCallback = Saved;
        EXPECT_EQ(LastMessage(Log), "Unable to read settings from file");
        EXPECT_EQ(ValuesOf(Fresh.Root), Before);
    }
    // Loading and saving both ask for a buffer of exactly the file's size, so this one value makes
    // either of them fail.
    RefusedSize = static_cast<uint32_t>(SavedFile(Tree).size());
    {
        zvntest::LogCapture Log;
        AllocateCallback = RefusingAllocate;
        // The result is kept and checked later, so the default allocator is back before the checks
        // and their own calls run.
        const bool Loaded = LoadSettingsFile(Fresh.Root, Path.c_str());
        AllocateCallback = DefaultAllocate;
        EXPECT_FALSE(Loaded);
        EXPECT_EQ(LastMessage(Log), "Unable to allocate file reading buffer");
        EXPECT_EQ(ValuesOf(Fresh.Root), Before);
    }
    {
        zvntest::LogCapture Log;
        AllocateCallback = RefusingAllocate;
        const bool Saved = SaveSettingsFile(Tree.Root, Directory.Path("other.zes").c_str());
        AllocateCallback = DefaultAllocate;
        EXPECT_FALSE(Saved);
        EXPECT_EQ(LastMessage(Log), "Unable to allocate settings buffer");
        // The buffer is obtained before the file is created, so a failed save leaves no empty file
        // behind.
        EXPECT_FALSE(std::filesystem::exists(Directory.Path("other.zes")));
    }
    // With both callbacks restored the same file loads into the same tree, and the value reaches
    // the object node.
    ASSERT_TRUE(LoadSettingsFile(Fresh.Root, Path.c_str()));
    EXPECT_TRUE(GetSettingBool(Fresh.At({"Meshes", "M"}), 143));
}

} // namespace
