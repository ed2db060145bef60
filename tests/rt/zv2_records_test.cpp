// The record reader on files written by our tree writer and file builder: skeletons, models
// and animations with every kind of track come back field by field, and damaged records are
// refused with a message instead of being read past their bytes.

#include "rt/zarvel_zv2_records.h"

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_file_builder.h"
#include "rt/zarvel_file_data_tree_writer.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_track_group_builder.h"
#include "rt/zarvel_zv2_inspect.h"
#include "rt/zarvel_zv2_reader.h"
#include "support/test_files.h"
#include "support/zvn_test_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// A transform whose every float is distinct: Base + its place.
Transform Numbered(float Base, uint32_t Flags)
{
    Transform T;
    T.Flags = Flags;
    float* Floats[3] = {T.Position, T.Orientation, &T.ScaleShear[0][0]};
    const int Counts[3] = {3, 4, 9};
    int Place = 0;
    for (int Part = 0; Part < 3; ++Part)
    {
        for (int Index = 0; Index < Counts[Part]; ++Index)
        {
            Floats[Part][Index] = Base + float(Place++) / 100;
        }
    }
    return T;
}

void ExpectSameTransform(const Transform& Is, const Transform& Should, const std::string& What)
{
    EXPECT_EQ(Is.Flags, Should.Flags) << What;
    EXPECT_EQ(0, std::memcmp(Is.Position, Should.Position, sizeof(Is.Position))) << What;
    EXPECT_EQ(0, std::memcmp(Is.Orientation, Should.Orientation, sizeof(Is.Orientation))) << What;
    EXPECT_EQ(0, std::memcmp(Is.ScaleShear, Should.ScaleShear, sizeof(Is.ScaleShear))) << What;
}

std::vector<float> Values(const ArrayReference<float>& Array)
{
    return Array.Count > 0 ? std::vector<float>(Array.Items, Array.Items + Array.Count) : std::vector<float>();
}

void ExpectSameCurve(const ZV2Curve& Is, const curve& Should, const std::string& What)
{
    EXPECT_EQ(Is.Degree, Should.Degree) << What;
    EXPECT_EQ(Is.Knots, Values(Should.Knots)) << What;
    EXPECT_EQ(Is.Controls, Values(Should.Controls)) << What;
}

std::string Text(const char* String)
{
    return String != nullptr ? String : "";
}

struct AlignedDelete
{
    void operator()(uint8_t* Memory) const
    {
        ::operator delete(Memory, std::align_val_t(alignof(track_group)));
    }
};

// The records of a file: two skeletons in the file's list, one only a model refers to,
// three models and an animation with a full track group, an empty one and a null entry.
struct RecordTree
{
    bone BodyBones[3] = {};
    bone PropBone = {};
    bone StrayBone = {};
    bone TwinBones[2] = {};
    skeleton Body = {};
    skeleton Prop = {};
    skeleton Twins = {};
    skeleton Stray = {};
    skeleton* Skeletons[3] = {&Body, &Prop, &Twins};
    model_mesh_binding Bindings[2] = {};
    model Hero = {}, Ghost = {}, Orphan = {};
    model* Models[3] = {&Hero, &Ghost, &Orphan};
    std::unique_ptr<uint8_t, AlignedDelete> FullBlock, EmptyBlock;
    track_group* Full = nullptr;
    track_group* Empty = nullptr;
    periodic_loop Loop = {2.5f, 0.75f, -1.25f, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    track_group* Groups[3] = {};
    animation Walk = {};
    animation* Animations[1] = {&Walk};
    file_info Info = {};

    std::vector<float> Knots = {0.0f, 0.25f, 0.5f, 1.0f};
    std::vector<float> Controls = std::vector<float>(64);

    static track_group* Finish(TrackGroupBuilder* Builder, std::unique_ptr<uint8_t, AlignedDelete>* Block)
    {
        const uint32_t Size = GetResultingTrackGroupSize(Builder);
        Block->reset(static_cast<uint8_t*>(::operator new(Size, std::align_val_t(alignof(track_group)))));
        return EndTrackGroupInPlace(Builder, Block->get());
    }

    RecordTree()
    {
        const char* BoneNames[3] = {"Hips", "Spine", "Head"};
        for (int Index = 0; Index < 3; ++Index)
        {
            bone& Bone = BodyBones[Index];
            InitializeDefaultObject(BoneType, &Bone);
            Bone.Name = BoneNames[Index];
            Bone.ParentIndex = Index - 1;
            Bone.Transform = Numbered(float(10 * Index), uint32_t(Index));
            for (int Element = 0; Element < 16; ++Element)
            {
                Bone.InverseWorldTransform[Element] = float(100 * Index + Element);
            }
        }
        InitializeDefaultObject(BoneType, &PropBone);
        PropBone.Name = nullptr; // reads as empty
        PropBone.ParentIndex = -1;
        PropBone.Transform = Numbered(-5.0f, 7);
        const char* TwinNames[2] = {"Left \"A\"", "Right\\B"};
        for (int Index = 0; Index < 2; ++Index)
        {
            InitializeDefaultObject(BoneType, &TwinBones[Index]);
            TwinBones[Index].Name = TwinNames[Index];
            TwinBones[Index].ParentIndex = -1;
        }
        InitializeDefaultObject(BoneType, &StrayBone);
        StrayBone.Name = "Stray";
        Body = {"Body", {3, BodyBones}};
        Prop = {"Prop", {1, &PropBone}};
        Twins = {"Twins", {2, TwinBones}};
        Stray = {"Stray", {1, &StrayBone}};

        InitializeDefaultObject(ModelType, &Hero);
        Hero.Name = "Hero";
        Hero.Skeleton = &Body;
        Hero.InitialPlacement = Numbered(50.0f, 3);
        Hero.MeshBindings = {2, Bindings};
        InitializeDefaultObject(ModelType, &Ghost);
        Ghost.Name = "Ghost";
        InitializeDefaultObject(ModelType, &Orphan);
        Orphan.Name = "Orphan";
        Orphan.Skeleton = &Stray; // not among the file's skeletons

        for (size_t Index = 0; Index < Controls.size(); ++Index)
        {
            Controls[Index] = float(Index) / 8;
        }
        TrackGroupBuilder* Builder = BeginTrackGroup("Walk", true);
        BeginTransformTrack(Builder, "Spine");
        SetTransformTrackPosition(Builder, 3, 4, Knots.data(), 4, Controls.data());
        SetTransformTrackOrientation(Builder, 1, 2, Knots.data(), 2, Controls.data() + 1);
        SetTransformTrackScaleShear(Builder, 0, 0, nullptr, 1, Controls.data() + 2);
        EndTransformTrack(Builder);
        BeginTransformTrack(Builder, "Hips");
        SetTransformTrackOrientation(Builder, 0, 0, nullptr, 3, Controls.data() + 3); // uncompressed
        EndTransformTrack(Builder);
        PushVectorTrack(Builder, "Blink", 2, 1, 3, Knots.data(), 3, Controls.data() + 4);
        BeginTextTrack(Builder, "Events");
        AddTextEntry(Builder, 0.5f, "step");
        AddTextEntry(Builder, 0.25f, nullptr);
        EndTextTrack(Builder);
        Full = Finish(Builder, &FullBlock);
        Full->InitialPlacement = Numbered(70.0f, 5);
        Full->AccumulationFlags = 1 | 2;
        Full->LoopTranslation[0] = 1.5f;
        Full->LoopTranslation[1] = -2.5f;
        Full->LoopTranslation[2] = 3.5f;
        Full->PeriodicLoop = &Loop;
        Empty = Finish(BeginTrackGroup(nullptr, false), &EmptyBlock);
        Groups[0] = Full;
        Groups[1] = nullptr; // skipped by the reader
        Groups[2] = Empty;

        InitializeDefaultObject(AnimationType, &Walk);
        Walk.Name = "Walk";
        Walk.Duration = 1.0f;
        Walk.TimeStep = 1.0f / 120;
        Walk.TrackGroups = {3, Groups};

        InitializeDefaultObject(FileInfoType, &Info);
        Info.FromFileName = "figure.zvn";
        Info.Skeletons = {3, Skeletons};
        Info.Models = {3, Models};
        Info.TrackGroups = {1, &Full};
        Info.Animations = {1, Animations};
    }
};

class RecordsTest : public ::testing::Test
{
  protected:
    zvntest::TempDirectory Scratch;

    // Writes the tree (track groups and skeletons in sections of their own, strings in a third)
    // and reads the file back.
    ZV2File WriteAndRead(const file_info& Root, uint32_t WriterFlags = 0)
    {
        FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Root, 6, 0);
        SetWriterFlags(Writer, WriterFlags);
        SetTypeSection(Writer, TrackGroupType, 2);
        SetTypeSection(Writer, SkeletonType, 3);
        SetTypeSection(Writer, StringsType, 4);
        FileBuilder* Builder = BeginFile(8, 0x80000011, Scratch.Path("").c_str(), "ZarvelExport");
        EXPECT_NE(Builder, nullptr);
        EXPECT_TRUE(WriteFileDataTree(Writer, Builder));
        const std::string Destination = Scratch.Path("records.zv2");
        EXPECT_TRUE(EndFile(Builder, Destination.c_str()));
        EndFileDataTreeWriting(Writer);
        const zvntest::Bytes Bytes = zvntest::ReadFileBytes(Destination);
        ZV2File File;
        std::string Error;
        EXPECT_TRUE(ReadZV2File(Bytes.data(), Bytes.size(), &File, &Error)) << Error;
        return File;
    }
};

TEST_F(RecordsTest, SkeletonsModelsAndAnimationsReadBackFieldByField)
{
    const RecordTree Tree;
    ASSERT_NE(Tree.Full, nullptr);
    ASSERT_NE(Tree.Empty, nullptr);
    const ZV2File File = WriteAndRead(Tree.Info);
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(File, &Records, &Error)) << Error;

    ASSERT_EQ(Records.Skeletons.size(), 3u);
    const skeleton* Skeletons[3] = {&Tree.Body, &Tree.Prop, &Tree.Twins};
    for (size_t Index = 0; Index < 3; ++Index)
    {
        const ZV2Skeleton& Is = Records.Skeletons[Index];
        const skeleton& Should = *Skeletons[Index];
        EXPECT_EQ(Is.Name, Should.Name);
        ASSERT_EQ(Is.Bones.size(), size_t(Should.Bones.Count));
        for (size_t Bone = 0; Bone < Is.Bones.size(); ++Bone)
        {
            const std::string What = Is.Name + " bone " + std::to_string(Bone);
            const bone& Source = Should.Bones.Items[Bone];
            EXPECT_EQ(Is.Bones[Bone].Name, Text(Source.Name)) << What;
            EXPECT_EQ(Is.Bones[Bone].ParentIndex, Source.ParentIndex) << What;
            ExpectSameTransform(Is.Bones[Bone].Transform, Source.Transform, What);
            EXPECT_EQ(0, std::memcmp(Is.Bones[Bone].InverseWorldTransform, Source.InverseWorldTransform,
                                     sizeof(Source.InverseWorldTransform)))
                << What;
        }
    }
    EXPECT_EQ(Records.Skeletons[1].Bones[0].Name, "");

    ASSERT_EQ(Records.Models.size(), 3u);
    EXPECT_EQ(Records.Models[0].Name, "Hero");
    EXPECT_EQ(Records.Models[0].Skeleton, 0);
    ExpectSameTransform(Records.Models[0].InitialPlacement, Tree.Hero.InitialPlacement, "Hero");
    EXPECT_EQ(Records.Models[0].MeshBindingCount, 2u);
    EXPECT_EQ(Records.Models[1].Name, "Ghost");
    EXPECT_EQ(Records.Models[1].Skeleton, -1); // null
    EXPECT_EQ(Records.Models[1].MeshBindingCount, 0u);
    ExpectSameTransform(Records.Models[1].InitialPlacement, Tree.Ghost.InitialPlacement, "Ghost");
    EXPECT_EQ(Records.Models[2].Skeleton, -1); // a skeleton the file's list does not hold

    ASSERT_EQ(Records.Animations.size(), 1u);
    const ZV2Animation& Walk = Records.Animations[0];
    EXPECT_EQ(Walk.Name, "Walk");
    EXPECT_EQ(Walk.Duration, 1.0f);
    EXPECT_EQ(Walk.TimeStep, 1.0f / 120);
    ASSERT_EQ(Walk.TrackGroups.size(), 2u); // the null entry is skipped

    const ZV2TrackGroup& Full = Walk.TrackGroups[0];
    const track_group& Source = *Tree.Full;
    EXPECT_EQ(Full.Name, "Walk");
    ASSERT_EQ(Full.TransformTracks.size(), 2u);
    for (size_t Index = 0; Index < 2; ++Index)
    {
        const ZV2TransformTrack& Is = Full.TransformTracks[Index];
        const transform_track& Should = Source.TransformTracks.Items[Index];
        EXPECT_EQ(Is.Name, Should.Name);
        ExpectSameCurve(Is.Position, Should.PositionCurve, Is.Name + " position");
        ExpectSameCurve(Is.Orientation, Should.OrientationCurve, Is.Name + " orientation");
        ExpectSameCurve(Is.ScaleShear, Should.ScaleShearCurve, Is.Name + " scale/shear");
    }
    // In name order, as the builder laid them out; the uncompressed track keeps 3 controls.
    EXPECT_EQ(Full.TransformTracks[0].Name, "Hips");
    EXPECT_EQ(Full.TransformTracks[0].Orientation.Controls.size(), 12u);
    EXPECT_EQ(Full.TransformTracks[1].Position.Knots, Tree.Knots);
    ASSERT_EQ(Full.VectorTracks.size(), 1u);
    EXPECT_EQ(Full.VectorTracks[0].Name, "Blink");
    EXPECT_EQ(Full.VectorTracks[0].Dimension, 2);
    ExpectSameCurve(Full.VectorTracks[0].Curve, Source.VectorTracks.Items[0].ValueCurve, "Blink");
    EXPECT_EQ(Full.VectorTracks[0].Curve.Controls.size(), 6u);
    ASSERT_EQ(Full.TransformLODErrors.size(), 2u);
    for (float Value : Full.TransformLODErrors)
    {
        uint32_t Bits = 0;
        std::memcpy(&Bits, &Value, 4);
        EXPECT_EQ(Bits, 0x7F0FFFFFu);
    }
    ASSERT_EQ(Full.TextTracks.size(), 1u);
    EXPECT_EQ(Full.TextTracks[0].Name, "Events");
    ASSERT_EQ(Full.TextTracks[0].Entries.size(), 2u);
    EXPECT_EQ(Full.TextTracks[0].Entries[0].TimeStamp, 0.5f);
    EXPECT_EQ(Full.TextTracks[0].Entries[0].Text, "step");
    EXPECT_EQ(Full.TextTracks[0].Entries[1].TimeStamp, 0.25f);
    EXPECT_EQ(Full.TextTracks[0].Entries[1].Text, "");
    ExpectSameTransform(Full.InitialPlacement, Source.InitialPlacement, "track group placement");
    EXPECT_EQ(Full.AccumulationFlags, 3);
    EXPECT_EQ(Full.LoopTranslation[0], 1.5f);
    EXPECT_EQ(Full.LoopTranslation[1], -2.5f);
    EXPECT_EQ(Full.LoopTranslation[2], 3.5f);
    ASSERT_TRUE(Full.HasPeriodicLoop);
    EXPECT_EQ(0, std::memcmp(&Full.PeriodicLoop, &Tree.Loop, sizeof(periodic_loop)));

    const ZV2TrackGroup& Empty = Walk.TrackGroups[1];
    EXPECT_EQ(Empty.Name, "");
    EXPECT_TRUE(Empty.VectorTracks.empty());
    EXPECT_TRUE(Empty.TransformTracks.empty());
    EXPECT_TRUE(Empty.TransformLODErrors.empty());
    EXPECT_TRUE(Empty.TextTracks.empty());
    EXPECT_EQ(Empty.AccumulationFlags, 2);
    EXPECT_FALSE(Empty.HasPeriodicLoop);
    EXPECT_EQ(Empty.InitialPlacement.Orientation[3], 1.0f);
}

TEST_F(RecordsTest, AFileWithoutRecordsGivesNone)
{
    file_info Info;
    InitializeDefaultObject(FileInfoType, &Info);
    const ZV2File File = WriteAndRead(Info);
    ZV2Records Records;
    Records.Skeletons.resize(3); // replaced, not added to
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(File, &Records, &Error)) << Error;
    EXPECT_TRUE(Records.Skeletons.empty());
    EXPECT_TRUE(Records.Models.empty());
    EXPECT_TRUE(Records.Animations.empty());

    ZV2File Rootless; // no sections, no root
    ASSERT_TRUE(ReadZV2Records(Rootless, &Records, &Error)) << Error;
    EXPECT_TRUE(Records.Skeletons.empty());
}

// ---- The summary's record lines ----

std::string SummaryOf(const ZV2File& File)
{
    std::string Summary, Error;
    EXPECT_TRUE(WriteZV2Summary(File, &Summary, &Error)) << Error;
    return Summary;
}

// After the record counts: one line per skeleton and per animation. Walk's tracks: Hips and
// Spine, Blink and Events in the full group, none in the empty one; its knots: Spine's 4
// position and 2 orientation knots and Blink's 3.
TEST_F(RecordsTest, TheSummaryEndsWithALinePerSkeletonAndAnimation)
{
    const RecordTree Tree;
    const std::string Summary = SummaryOf(WriteAndRead(Tree.Info));
    const std::string Lines =
        "skeleton \"Body\": 3 bones, root \"Hips\"\n"
        "skeleton \"Prop\": 1 bone, root \"\"\n"
        "skeleton \"Twins\": 2 bones, roots \"Left \\\"A\\\"\", \"Right\\\\B\"\n"
        "animation \"Walk\": 1.000000 s, time step 0.008333 s, 2 track groups, 4 tracks, 9 knots\n";
    const size_t Records = Summary.find("\nRecords: ");
    ASSERT_NE(Records, std::string::npos) << Summary;
    const size_t LineEnd = Summary.find('\n', Records + 1);
    EXPECT_EQ(Summary.substr(LineEnd + 1), Lines) << Summary;
}

TEST_F(RecordsTest, TheSummaryHasRecordLinesOnlyWhenThereAreRecords)
{
    file_info Info;
    InitializeDefaultObject(FileInfoType, &Info);
    const RecordTree Tree;
    const struct
    {
        const char* What;
        const file_info* Root;
        uint32_t Flags;
        bool Lines;
    } Cases[] = {
        {"no skeletons or animations", &Info, 0, false},
        // Without a type table the root is read as the compiled-in file_info, and so are its
        // records.
        {"no type table", &Tree.Info, WriteEmptyRootType, true},
    };
    for (const auto& Case : Cases)
    {
        const std::string Summary = SummaryOf(WriteAndRead(*Case.Root, Case.Flags));
        EXPECT_NE(Summary.find("Records: "), std::string::npos) << Case.What;
        EXPECT_EQ(Summary.find("skeleton \"") != std::string::npos, Case.Lines) << Case.What << ": " << Summary;
        EXPECT_EQ(Summary.find("animation \"") != std::string::npos, Case.Lines) << Case.What << ": " << Summary;
        if (!Case.Lines)
        {
            // The summary then ends with the record counts.
            EXPECT_EQ(Summary.rfind("\nRecords: "), Summary.rfind('\n', Summary.size() - 2)) << Case.What;
        }
    }
}

// ---- Damaged records ----

// The target of the pointer field at Object + Offset; the test fails without one.
FileReference Follow(const ZV2File& File, FileReference Object, uint32_t Offset)
{
    FileReference Target = {99, 99};
    EXPECT_TRUE(FindPointerTarget(File, {Object.SectionIndex, Object.Offset + Offset}, &Target))
        << Object.SectionIndex << ":" << Object.Offset << " + " << Offset;
    return Target;
}

FileReference Plus(FileReference At, uint32_t Offset)
{
    return {At.SectionIndex, At.Offset + Offset};
}

void PutWord(ZV2File& File, FileReference At, uint32_t Value)
{
    WriteUInt32LE(File.Sections[At.SectionIndex].Data.data() + At.Offset, Value);
}

void Retarget(ZV2File& File, FileReference Field, FileReference Target)
{
    File.Pointers[{Field.SectionIndex, Field.Offset}] = Target;
}

// Offsets in the file images (packed, 4-byte pointers).
constexpr uint32_t SkeletonsField = 28; // file_info: count, then pointer
constexpr uint32_t AnimationsField = 76;
constexpr uint32_t BonesField = 4;             // skeleton
constexpr uint32_t AnimationTrackGroups = 12;  // animation
constexpr uint32_t TransformTracksField = 12;  // track_group
constexpr uint32_t PeriodicLoopField = 120;    // track_group
constexpr uint32_t PositionKnotsField = 4 + 4; // transform_track: Name, then the curve's Degree
constexpr uint32_t NameField = 0;
constexpr uint32_t TransformTrackSize = 64;

struct Places
{
    FileReference Skeleton, FirstBone, Group, FirstTransformTrack;
};

Places Find(const ZV2File& File)
{
    Places At;
    const FileReference Root = File.Header.RootObjectReference;
    At.Skeleton = Follow(File, Follow(File, Root, SkeletonsField + 4), 0);
    At.FirstBone = Follow(File, At.Skeleton, BonesField + 4);
    const FileReference Animation = Follow(File, Follow(File, Root, AnimationsField + 4), 0);
    At.Group = Follow(File, Follow(File, Animation, AnimationTrackGroups + 4), 0);
    At.FirstTransformTrack = Follow(File, At.Group, TransformTracksField + 4);
    return At;
}

TEST_F(RecordsTest, DamagedRecordsAreRefusedWithAMessage)
{
    const RecordTree Tree;
    const ZV2File Written = WriteAndRead(Tree.Info);
    const Places At = Find(Written);
    const auto EndOf = [&](uint32_t Section, uint32_t Back) {
        return FileReference{Section, uint32_t(Written.Sections[Section].Data.size()) - Back};
    };
    const struct
    {
        const char* What;
        std::function<void(ZV2File&)> Damage;
        const char* Message;
    } Cases[] = {
        {"a bone count far past the section",
         [&](ZV2File& File) { PutWord(File, Plus(At.Skeleton, BonesField), 0x7FFFFFFF); }, "skeleton bones"},
        {"a bone count one past the section's bones",
         [&](ZV2File& File) {
             const uint64_t Left = File.Sections[At.FirstBone.SectionIndex].Data.size() - At.FirstBone.Offset;
             PutWord(File, Plus(At.Skeleton, BonesField), uint32_t(Left / 156 + 1));
         },
         "skeleton bones"},
        {"a negative bone count", [&](ZV2File& File) { PutWord(File, Plus(At.Skeleton, BonesField), 0xFFFFFFFF); },
         "is negative"},
        // The second track, Spine, has position knots (Hips has none, and a null array is empty).
        {"a knot count past the section",
         [&](ZV2File& File) {
             PutWord(File, Plus(At.FirstTransformTrack, TransformTrackSize + PositionKnotsField), 0x40000000);
         },
         "curve knots"},
        {"a track count past the section",
         [&](ZV2File& File) { PutWord(File, Plus(At.Group, TransformTracksField), 0x01000000); }, "transform tracks"},
        {"a periodic loop cut by the section's end",
         [&](ZV2File& File) { Retarget(File, Plus(At.Group, PeriodicLoopField), EndOf(At.Group.SectionIndex, 4)); },
         "periodic loop"},
        {"a skeleton outside every section",
         [&](ZV2File& File) {
             const FileReference Block = Follow(File, File.Header.RootObjectReference, SkeletonsField + 4);
             Retarget(File, Block, {42, 0});
         },
         "outside every section"},
        {"a bone name without its end",
         [&](ZV2File& File) {
             const FileReference Name = Follow(File, At.FirstBone, NameField);
             std::vector<uint8_t>& Data = File.Sections[Name.SectionIndex].Data;
             std::fill(Data.begin() + Name.Offset, Data.end(), uint8_t('x'));
         },
         "string"},
        {"a root cut by the section's end",
         [&](ZV2File& File) {
             File.Header.RootObjectReference = EndOf(File.Header.RootObjectReference.SectionIndex, 8);
         },
         "the root file_info"},
    };
    for (const auto& Case : Cases)
    {
        ZV2File File = Written;
        Case.Damage(File);
        ZV2Records Records;
        std::string Error;
        EXPECT_FALSE(ReadZV2Records(File, &Records, &Error)) << Case.What;
        EXPECT_NE(Error.find(Case.Message), std::string::npos) << Case.What << ": " << Error;
        // The summary reads the same records (its own walk may be the first to object).
        std::string Summary;
        EXPECT_FALSE(WriteZV2Summary(File, &Summary, &Error)) << Case.What;
    }
}

} // namespace
