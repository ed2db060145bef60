// The record reader on files written by our tree writer and file builder: skeletons, models,
// animations with every kind of track, meshes with vertex formats made at run time and
// materials come back field by field, and damaged records are refused with a message instead
// of being read past their bytes.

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
#include <initializer_list>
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
    // The loop below writes sixteen floats: Position gets Base + 0.00 to 0.02, Orientation Base +
    // 0.03 to 0.06 and ScaleShear Base + 0.07 to 0.15. With Base 50, Orientation[0] is 50.03 and
    // the last shear value is 50.15. A reader that swapped two parts or slipped by one float would
    // therefore fail the comparison.
    Transform T;
    T.Flags = Flags;
    // Counts runs parallel to Floats, so entry N of one must describe entry N of the other.
    // ScaleShear is a 3 x 3 array, entered at its first element and walked as nine floats in a
    // row.
    float* Floats[3] = {T.Position, T.Orientation, &T.ScaleShear[0][0]};
    const int Counts[3] = {3, 4, 9};
    int Place = 0;
    for (int Part = 0; Part < 3; ++Part)
    {
        for (int Index = 0; Index < Counts[Part]; ++Index)
        {
            // Place is not reset between the parts. That keeps the values distinct over the whole
            // transform and not just within one part.
            Floats[Part][Index] = Base + float(Place++) / 100;
        }
    }
    return T;
}

// The floats are compared by their bytes, so a value that was converted or rounded on its way
// through the file fails even when it is close. What goes into each message because the helper is
// called from loops, where the line of the failure does not tell which bone or group is meant.
void ExpectSameTransform(const Transform& Is, const Transform& Should, const std::string& What)
{
    EXPECT_EQ(Is.Flags, Should.Flags) << What;
    EXPECT_EQ(0, std::memcmp(Is.Position, Should.Position, sizeof(Is.Position))) << What;
    EXPECT_EQ(0, std::memcmp(Is.Orientation, Should.Orientation, sizeof(Is.Orientation))) << What;
    EXPECT_EQ(0, std::memcmp(Is.ScaleShear, Should.ScaleShear, sizeof(Is.ScaleShear))) << What;
}

// An array with a count of zero may carry a null pointer, as the knots of a constant curve do
// here. The count is tested first so that no pointer arithmetic is done on it.
std::vector<float> Values(const ArrayReference<float>& Array)
{
    return Array.Count > 0 ? std::vector<float>(Array.Items, Array.Items + Array.Count) : std::vector<float>();
}

// The source curve keeps count and pointer pairs while the read one owns vectors, so Values brings
// the source into the same form. The vector comparison then covers the number of floats as well as
// their values.
void ExpectSameCurve(const ZV2Curve& Is, const curve& Should, const std::string& What)
{
    EXPECT_EQ(Is.Degree, Should.Degree) << What;
    EXPECT_EQ(Is.Knots, Values(Should.Knots)) << What;
    EXPECT_EQ(Is.Controls, Values(Should.Controls)) << What;
}

// Making a std::string from a null pointer is undefined, and the reader is expected to return an
// empty string for a null name. This gives the expected side the same form.
std::string Text(const char* String)
{
    return String != nullptr ? String : "";
}

// Finish gets its memory from the aligned form of operator new, and such memory has to go back
// through the aligned form of operator delete with the same alignment. The default deleter of
// unique_ptr would not do that, so changing the alignment in one place means changing it in both.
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
    // The arrays and records here hold addresses of other members of the same object. A copied
    // tree would still point into the one it was copied from, so the tests build a tree in place
    // and pass it on by reference.
    skeleton* Skeletons[3] = {&Body, &Prop, &Twins};
    mesh Sword = {};
    mesh* Meshes[1] = {&Sword};
    // The first binding stays without a mesh and the second names Sword. The pair shows that a
    // null mesh keeps its position in the list instead of being dropped.
    model_mesh_binding Bindings[2] = {};
    model Hero = {}, Ghost = {}, Orphan = {};
    model* Models[3] = {&Hero, &Ghost, &Orphan};
    // The two blocks own the memory that the track groups are built in. Full and Empty are plain
    // pointers to the finished groups and are valid for as long as the tree is.
    std::unique_ptr<uint8_t, AlignedDelete> FullBlock, EmptyBlock;
    track_group* Full = nullptr;
    track_group* Empty = nullptr;
    periodic_loop Loop = {2.5f, 0.75f, -1.25f, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    track_group* Groups[3] = {};
    animation Walk = {};
    animation* Animations[1] = {&Walk};
    art_tool_info Tool = {"Modeller", 1, 2, 100.0f, {1, 2, 3}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    file_info Info = {};

    std::vector<float> Knots = {0.0f, 0.25f, 0.5f, 1.0f};
    // The tracks below start reading at offsets 0 to 4 of this array. The longest use is twelve
    // floats from offset 3, which ends at 15, so 64 leaves ample room for other curves.
    std::vector<float> Controls = std::vector<float>(64);

    // The size has to be asked for while the builder is still open, because the caller supplies
    // the memory that the group is then finished in. The block takes ownership before the group is
    // built into it, and the returned pointer is what the tree links to. The builder must not be
    // used after this call.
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
            // The indices become -1, 0 and 1, which makes a chain: Hips is the root, Spine hangs
            // from Hips and Head from Spine. The summary then has exactly one root to name for
            // this skeleton.
            Bone.ParentIndex = Index - 1;
            // Bases 0, 10 and 20 keep the three bones apart, since one transform spans just 0.15.
            // The flags 0, 1 and 2 differ as well, so exchanged bones would show.
            Bone.Transform = Numbered(float(10 * Index), uint32_t(Index));
            for (int Element = 0; Element < 16; ++Element)
            {
                // Bone 1 gets 100 to 115 and bone 2 gets 200 to 215. These are whole numbers,
                // exact as floats, so the byte comparison in the test has no rounding to allow
                // for.
                Bone.InverseWorldTransform[Element] = float(100 * Index + Element);
            }
        }
        InitializeDefaultObject(BoneType, &PropBone);
        PropBone.Name = nullptr; // reads as empty
        PropBone.ParentIndex = -1;
        PropBone.Transform = Numbered(-5.0f, 7);
        // The quotation marks and the backslash must come back unchanged in the records but
        // escaped in the summary. Two bones without a parent also give that skeleton two roots,
        // which the summary words differently from one.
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

        // The defaults are filled in first and the fields of interest are set over them. Doing it
        // the other way round would lose the values set here. The same order is kept for the other
        // records initialized in this way.
        InitializeDefaultObject(ModelType, &Hero);
        Hero.Name = "Hero";
        Hero.Skeleton = &Body;
        Hero.InitialPlacement = Numbered(50.0f, 3);
        InitializeDefaultObject(MeshType, &Sword);
        Sword.Name = "Sword";
        Bindings[0] = {nullptr};
        Bindings[1] = {&Sword};
        Hero.MeshBindings = {2, Bindings};
        InitializeDefaultObject(ModelType, &Ghost);
        Ghost.Name = "Ghost";
        InitializeDefaultObject(ModelType, &Orphan);
        Orphan.Name = "Orphan";
        Orphan.Skeleton = &Stray; // not among the file's skeletons

        for (size_t Index = 0; Index < Controls.size(); ++Index)
        {
            // Eighths are exact in binary, so no value changes on its way into a float. The starts
            // differ too: a curve from offset 1 begins with 0.125 and one from offset 4 with 0.5,
            // so curves that were mixed up do not compare equal.
            Controls[Index] = float(Index) / 8;
        }
        TrackGroupBuilder* Builder = BeginTrackGroup("Walk", true);
        // Spine is added before Hips on purpose. The test expects Hips first in the finished
        // group, so the order in the result cannot simply be the order of these calls.
        BeginTransformTrack(Builder, "Spine");
        // Degree 3 with 4 knots and 4 controls of 3 floats, which takes 12 floats. The orientation
        // below is degree 1 with 2 knots and 2 controls of 4 floats. The scale/shear is a single
        // control of 9 floats with no knots at all, so the three curves differ in every count.
        SetTransformTrackPosition(Builder, 3, 4, Knots.data(), 4, Controls.data());
        SetTransformTrackOrientation(Builder, 1, 2, Knots.data(), 2, Controls.data() + 1);
        SetTransformTrackScaleShear(Builder, 0, 0, nullptr, 1, Controls.data() + 2);
        EndTransformTrack(Builder);
        BeginTransformTrack(Builder, "Hips");
        SetTransformTrackOrientation(Builder, 0, 0, nullptr, 3, Controls.data() + 3); // uncompressed
        EndTransformTrack(Builder);
        // Dimension 2, degree 1, 3 knots and 3 controls, so 3 x 2 = 6 floats are taken from offset
        // 4. Together with the 4 and 2 knots of Spine this gives the 9 knots the summary reports.
        PushVectorTrack(Builder, "Blink", 2, 1, 3, Knots.data(), 3, Controls.data() + 4);
        BeginTextTrack(Builder, "Events");
        // The later time is entered first. The test expects 0.5 before 0.25, so the entries are to
        // keep the order in which they were added. The null text of the second must come back as
        // an empty string.
        AddTextEntry(Builder, 0.5f, "step");
        AddTextEntry(Builder, 0.25f, nullptr);
        EndTextTrack(Builder);
        // The fields below are set directly on the finished group, so they have to follow Finish:
        // there is no group to write to before it. Each gets a value that differs from what the
        // test finds in the empty group or tells its components apart.
        Full = Finish(Builder, &FullBlock);
        Full->InitialPlacement = Numbered(70.0f, 5);
        Full->AccumulationFlags = 1 | 2;
        Full->LoopTranslation[0] = 1.5f;
        Full->LoopTranslation[1] = -2.5f;
        Full->LoopTranslation[2] = 3.5f;
        Full->PeriodicLoop = &Loop;
        // This group has neither a name nor a track, and nothing is set on it afterwards. What the
        // test finds in it is therefore what the builder leaves there.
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
        Info.ArtToolInfo = &Tool;
        Info.Meshes = {1, Meshes};
        Info.Skeletons = {3, Skeletons};
        Info.Models = {3, Models};
        // Full is reached twice, from this list and through Walk, while Empty hangs from Walk
        // alone. The address of the member Full serves as an array of one pointer.
        Info.TrackGroups = {1, &Full};
        Info.Animations = {1, Animations};
    }
};

class RecordsTest : public ::testing::Test
{
  protected:
    // Holds both the temporary files of the builder and the finished file. Being a member of the
    // fixture, it lasts for the whole test and each test gets its own.
    zvntest::TempDirectory Scratch;

    // Writes the tree (track groups and skeletons in sections of their own, strings in a third)
    // and reads the file back.
    ZV2File WriteAndRead(const file_info& Root, uint32_t WriterFlags = 0)
    {
        // The flags and the section choices have to be made before WriteFileDataTree, since they
        // decide how and where objects are written. Spreading types over several sections makes
        // the reader follow pointers from one section to another instead of staying within one.
        FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Root, 6, 0);
        SetWriterFlags(Writer, WriterFlags);
        SetTypeSection(Writer, TrackGroupType, 2);
        SetTypeSection(Writer, SkeletonType, 3);
        SetTypeSection(Writer, StringsType, 4);
        FileBuilder* Builder = BeginFile(8, 0x80000011, Scratch.Path("").c_str(), "ZarvelExport");
        // The checks in this helper are EXPECT and not ASSERT because it returns a value, and the
        // fatal macros can be used only in functions that return void. A failure here is reported,
        // but the test goes on with whatever was read.
        EXPECT_NE(Builder, nullptr);
        EXPECT_TRUE(WriteFileDataTree(Writer, Builder));
        const std::string Destination = Scratch.Path("records.zv2");
        EXPECT_TRUE(EndFile(Builder, Destination.c_str()));
        EndFileDataTreeWriting(Writer);
        // Bytes is gone when the function returns. That is fine because the sections of File own
        // their data in vectors, so the returned file can also be copied and altered.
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
    // These two are fatal because the test reads through Tree.Full further down. A builder that
    // failed should end the test here with a clear message.
    ASSERT_NE(Tree.Full, nullptr);
    ASSERT_NE(Tree.Empty, nullptr);
    const ZV2File File = WriteAndRead(Tree.Info);
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(File, &Records, &Error)) << Error;

    ASSERT_EQ(Records.Skeletons.size(), 3u);
    // The expected order is that of the skeleton list in the file. Stray is left out although a
    // model refers to it, so the count of three above also shows that it was not added.
    const skeleton* Skeletons[3] = {&Tree.Body, &Tree.Prop, &Tree.Twins};
    for (size_t Index = 0; Index < 3; ++Index)
    {
        const ZV2Skeleton& Is = Records.Skeletons[Index];
        const skeleton& Should = *Skeletons[Index];
        EXPECT_EQ(Is.Name, Should.Name);
        // The sizes must match before the loop starts, because the same index is used on both
        // sides. With a shorter source the loop would read past its bones.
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
    // A model refers to its skeleton by position in Records.Skeletons, so 0 is Body. A null
    // pointer and a skeleton missing from the list both give -1, as the checks for Ghost and
    // Orphan show.
    EXPECT_EQ(Records.Models[0].Skeleton, 0);
    ExpectSameTransform(Records.Models[0].InitialPlacement, Tree.Hero.InitialPlacement, "Hero");
    EXPECT_EQ(Records.Models[0].MeshBindingCount, 2u);
    EXPECT_EQ(Records.Models[0].Meshes, (std::vector<int32_t>{-1, 0})); // a null mesh, then Sword
    EXPECT_EQ(Records.Models[1].Name, "Ghost");
    EXPECT_EQ(Records.Models[1].Skeleton, -1); // null
    EXPECT_EQ(Records.Models[1].MeshBindingCount, 0u);
    EXPECT_TRUE(Records.Models[1].Meshes.empty());
    ASSERT_TRUE(Records.ArtToolInfo.has_value());
    EXPECT_EQ(Records.ArtToolInfo->FromArtToolName, "Modeller");
    EXPECT_EQ(Records.ArtToolInfo->UnitsPerMeter, 100.0f);
    EXPECT_EQ(Records.ArtToolInfo->Origin[2], 3.0f);
    EXPECT_EQ(Records.ArtToolInfo->RightVector[0], 1.0f);
    EXPECT_EQ(Records.ArtToolInfo->UpVector[2], 1.0f);
    EXPECT_EQ(Records.ArtToolInfo->BackVector[1], -1.0f);
    ExpectSameTransform(Records.Models[1].InitialPlacement, Tree.Ghost.InitialPlacement, "Ghost");
    EXPECT_EQ(Records.Models[2].Skeleton, -1); // a skeleton the file's list does not hold

    ASSERT_EQ(Records.Animations.size(), 1u);
    // The size was just checked with a fatal assertion, so taking the first element is valid. The
    // references taken from here on point into Records, which must stay unchanged while they are
    // used.
    const ZV2Animation& Walk = Records.Animations[0];
    EXPECT_EQ(Walk.Name, "Walk");
    EXPECT_EQ(Walk.Duration, 1.0f);
    EXPECT_EQ(Walk.TimeStep, 1.0f / 120);
    ASSERT_EQ(Walk.TrackGroups.size(), 2u); // the null entry is skipped

    const ZV2TrackGroup& Full = Walk.TrackGroups[0];
    // The comparison is with the group the builder produced and not with the calls that described
    // it. Both sides are thus in the same track order, and the builder's own arrangement is part
    // of what must survive the file.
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
    // Three controls of four floats each make 12. The size counts floats, not controls, and the
    // same holds for the 6 values of Blink, which are three controls of two.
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
        // The value is copied into an integer so that the exact bit pattern can be checked.
        // Comparing floats would need a decimal constant that rounds to the same bits.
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
    // The flags set in the tree were 1 and 2, which combine to 3. The empty group below has 2, so
    // this value cannot have come from a group that was left as built.
    EXPECT_EQ(Full.AccumulationFlags, 3);
    EXPECT_EQ(Full.LoopTranslation[0], 1.5f);
    EXPECT_EQ(Full.LoopTranslation[1], -2.5f);
    EXPECT_EQ(Full.LoopTranslation[2], 3.5f);
    ASSERT_TRUE(Full.HasPeriodicLoop);
    // The loop is compared as one block of bytes, which covers its scalars and vectors in a single
    // check. HasPeriodicLoop is asserted first because the contents mean nothing without it.
    EXPECT_EQ(0, std::memcmp(&Full.PeriodicLoop, &Tree.Loop, sizeof(periodic_loop)));

    const ZV2TrackGroup& Empty = Walk.TrackGroups[1];
    EXPECT_EQ(Empty.Name, "");
    EXPECT_TRUE(Empty.VectorTracks.empty());
    EXPECT_TRUE(Empty.TransformTracks.empty());
    EXPECT_TRUE(Empty.TransformLODErrors.empty());
    EXPECT_TRUE(Empty.TextTracks.empty());
    // Nothing in the tree sets these fields on the empty group. The 2 here and the 1 in the
    // orientation below must come from the builder, which shows that an empty group is read in
    // full and not skipped like the null entry.
    EXPECT_EQ(Empty.AccumulationFlags, 2);
    EXPECT_FALSE(Empty.HasPeriodicLoop);
    EXPECT_EQ(Empty.InitialPlacement.Orientation[3], 1.0f);
}

TEST_F(RecordsTest, AFileWithoutRecordsGivesNone)
{
    // The defaults leave the lists without entries, so this file has a valid root but nothing
    // under it. The reader is expected to succeed and return empty lists, not to report an error.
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
    // Takes the file by const reference, so a temporary from WriteAndRead can be passed straight
    // in. If writing fails, the check reports the message and the caller compares whatever text
    // there is.
    std::string Summary, Error;
    EXPECT_TRUE(WriteZV2Summary(File, &Summary, &Error)) << Error;
    return Summary;
}

// After the record counts: one line per skeleton and per animation. Walk's tracks: Hips and
// Spine, Blink and Events in the full group, none in the empty one; its knots: Spine's 4
// position and 2 orientation knots and Blink's 3. Sword, the mesh of Hero's second binding,
// holds nothing but its name.
TEST_F(RecordsTest, TheSummaryEndsWithALinePerSkeletonAndAnimation)
{
    const RecordTree Tree;
    const std::string Summary = SummaryOf(WriteAndRead(Tree.Info));
    // The lines show the wording at its edges: one bone against several, root against roots, and
    // an empty pair of quotes for the unnamed bone. The time step is 1/120 = 0.008333 to six
    // places. The four tracks are two transform tracks, one vector track and one text track. The
    // models get no line of their own.
    const std::string Lines =
        "skeleton \"Body\": 3 bones, root \"Hips\"\n"
        "skeleton \"Prop\": 1 bone, root \"\"\n"
        "skeleton \"Twins\": 2 bones, roots \"Left \\\"A\\\"\", \"Right\\\\B\"\n"
        "animation \"Walk\": 1.000000 s, time step 0.008333 s, 2 track groups, 4 tracks, 9 knots\n"
        "mesh \"Sword\": no vertex data, 0 triangles, 0 material groups, 0 bone bindings, no indices\n";
    // The leading line break ties the match to the start of a line, so a name that contains the
    // same word is not taken for it. The search for the end of the line starts one further on,
    // because at the position found it would return that same line break.
    const size_t Records = Summary.find("\nRecords: ");
    ASSERT_NE(Records, std::string::npos) << Summary;
    const size_t LineEnd = Summary.find('\n', Records + 1);
    EXPECT_EQ(Summary.substr(LineEnd + 1), Lines) << Summary;
}

// The same two markers are looked for in both cases, and Lines tells whether they should be there.
// The count line itself is expected either way, so a summary that stopped early does not pass as
// one without records.
TEST_F(RecordsTest, TheSummaryHasRecordLinesOnlyWhenThereAreRecords)
{
    file_info Info;
    InitializeDefaultObject(FileInfoType, &Info);
    const RecordTree Tree;
    // The table keeps pointers to Info and Tree, so both are declared before it and outlive it.
    // Flags is handed through to the writer and changes how the root type is stored, not what the
    // tree holds.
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
        // The text ends in a line break at position size - 1, so searching backwards from size - 2
        // finds the break before the last line. In "A\nRecords: 0\n", which has 13 characters,
        // that is position 1, the same place where the count line is found. Equal positions mean
        // that no line follows the counts.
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
    // The lookup replaces this starting value when the field holds a pointer. A field is named by
    // its section and offset, so the object's own offset has to be added before asking.
    FileReference Target = {99, 99};
    EXPECT_TRUE(FindPointerTarget(File, {Object.SectionIndex, Object.Offset + Offset}, &Target))
        << Object.SectionIndex << ":" << Object.Offset << " + " << Offset;
    return Target;
}

FileReference Plus(FileReference At, uint32_t Offset)
{
    // The section stays the same, since a record does not cross from one section into another.
    // Nothing is checked here, so the caller must choose an offset inside the record.
    return {At.SectionIndex, At.Offset + Offset};
}

void PutWord(ZV2File& File, FileReference At, uint32_t Value)
{
    // Overwrites four bytes in place, low byte first, and leaves the size of the section as it
    // was. A count raised this way has no data to back it, which is exactly what the damage cases
    // want. The place must have at least four bytes left in its section.
    WriteUInt32LE(File.Sections[At.SectionIndex].Data.data() + At.Offset, Value);
}

void Retarget(ZV2File& File, FileReference Field, FileReference Target)
{
    // Pointers are kept in a map beside the section bytes, so writing to the bytes would not
    // redirect anything. The assignment replaces an entry that is there and adds one that is not.
    File.Pointers[{Field.SectionIndex, Field.Offset}] = Target;
}

// Offsets in the file images (packed, 4-byte pointers).
constexpr uint32_t SkeletonsField = 28; // file_info: count, then pointer
// An array field is a count of 4 bytes followed by a pointer of 4, so the pointer is found at the
// field's offset + 4. For the skeletons that is 28 + 4 = 32, and for the animations 76 + 4 = 80.
constexpr uint32_t AnimationsField = 76;
constexpr uint32_t BonesField = 4;             // skeleton
constexpr uint32_t AnimationTrackGroups = 12;  // animation
constexpr uint32_t TransformTracksField = 12;  // track_group
constexpr uint32_t PeriodicLoopField = 120;    // track_group
constexpr uint32_t PositionKnotsField = 4 + 4; // transform_track: Name, then the curve's Degree
constexpr uint32_t NameField = 0;
// The name takes 4 bytes, and each of the three curves takes 4 for its degree and 8 each for knots
// and controls, which is 20. So 4 + 3 x 20 = 64.
constexpr uint32_t TransformTrackSize = 64;

// These are places, not pointers into memory. They are found once in the undamaged file and hold
// equally for each copy of it, because copying changes neither sections nor offsets.
struct Places
{
    FileReference Skeleton, FirstBone, Group, FirstTransformTrack;
};

// Walks from the root to the records that are damaged later. A list of pointers needs two steps,
// first to the array and then through its first entry, while bones and transform tracks lie
// directly in their arrays and need just one.
Places Find(const ZV2File& File)
{
    Places At;
    const FileReference Root = File.Header.RootObjectReference;
    At.Skeleton = Follow(File, Follow(File, Root, SkeletonsField + 4), 0);
    At.FirstBone = Follow(File, At.Skeleton, BonesField + 4);
    const FileReference Animation = Follow(File, Follow(File, Root, AnimationsField + 4), 0);
    // The first entry of Walk's list is the full group. It is the one to damage, because it has
    // tracks and a periodic loop, which the other entries lack.
    At.Group = Follow(File, Follow(File, Animation, AnimationTrackGroups + 4), 0);
    At.FirstTransformTrack = Follow(File, At.Group, TransformTracksField + 4);
    return At;
}

TEST_F(RecordsTest, DamagedRecordsAreRefusedWithAMessage)
{
    const RecordTree Tree;
    // Stays untouched during the test. The places and section sizes used by the cases are measured
    // on it, and the loop below damages copies.
    const ZV2File Written = WriteAndRead(Tree.Info);
    const Places At = Find(Written);
    // Gives a place Back bytes before the end of a section. A record that is longer than Back and
    // starts there is cut off, which tests the length of the record itself and not that of an
    // array it owns.
    const auto EndOf = [&](uint32_t Section, uint32_t Back) {
        return FileReference{Section, uint32_t(Written.Sections[Section].Data.size()) - Back};
    };
    // A case changes one thing and names a part of the message expected for it. This ties the
    // refusal to the damaged field: a reader that failed for some other reason would not mention
    // it. The lambdas refer to local variables of the test, so they can be called only while it
    // runs.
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
             // A bone takes 156 bytes in the file. If 1000 bytes were left, 1000 / 156 = 6 bones
             // would fit and the count would become 7, which needs 1092. This is the smallest
             // count that has to be refused, so it catches a limit that is off by one.
             const uint64_t Left = File.Sections[At.FirstBone.SectionIndex].Data.size() - At.FirstBone.Offset;
             PutWord(File, Plus(At.Skeleton, BonesField), uint32_t(Left / 156 + 1));
         },
         "skeleton bones"},
        {"a negative bone count", [&](ZV2File& File) { PutWord(File, Plus(At.Skeleton, BonesField), 0xFFFFFFFF); },
         "is negative"},
        // The second track, Spine, has position knots (Hips has none, and a null array is empty).
        {"a knot count past the section",
         [&](ZV2File& File) {
             // The place is 64 + 8 = 72 bytes after the first track, which is the knot count of
             // the second. The count times 4 bytes is 2^32, which becomes 0 in 32 bits. A size
             // check done in 32 bits would take the array for an empty one and let it through.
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
             // Block is the array of skeleton pointers, and its first entry is what gets
             // redirected. The list itself stays readable, so the reader meets the bad place when
             // it follows the entry.
             const FileReference Block = Follow(File, File.Header.RootObjectReference, SkeletonsField + 4);
             Retarget(File, Block, {42, 0});
         },
         "outside every section"},
        {"a bone name without its end",
         [&](ZV2File& File) {
             // The fill runs from the name to the end of the section, so no terminating zero is
             // left for it to stop at. Overwriting just the zero after the name would not do,
             // because the search could then end at the zero of a later string.
             const FileReference Name = Follow(File, At.FirstBone, NameField);
             std::vector<uint8_t>& Data = File.Sections[Name.SectionIndex].Data;
             std::fill(Data.begin() + Name.Offset, Data.end(), uint8_t('x'));
         },
         "string"},
        {"a root cut by the section's end",
         [&](ZV2File& File) {
             // The root is moved to 8 bytes before the end of its own section. The section exists
             // and the place is inside it, so checking the start alone would not be enough.
             File.Header.RootObjectReference = EndOf(File.Header.RootObjectReference.SectionIndex, 8);
         },
         "the root file_info"},
    };
    for (const auto& Case : Cases)
    {
        // A fresh copy per case keeps the damage from adding up. Without it, later cases would be
        // refused because of an earlier one, with a message that has nothing to do with them.
        ZV2File File = Written;
        Case.Damage(File);
        ZV2Records Records;
        std::string Error;
        EXPECT_FALSE(ReadZV2Records(File, &Records, &Error)) << Case.What;
        // Looks for a part of the message and not for the whole text, so the message may also say
        // where the record lies without upsetting the test.
        EXPECT_NE(Error.find(Case.Message), std::string::npos) << Case.What << ": " << Error;
        // The summary reads the same records (its own walk may be the first to object).
        std::string Summary;
        EXPECT_FALSE(WriteZV2Summary(File, &Summary, &Error)) << Case.What;
    }
}

// ---- Meshes and materials ----

// Vertex formats made at run time, laid out as their file images. Skinned: mixed marshalling
// (Real32 with 8-bit members); rigid: 4-byte members only.
struct VertexFormats
{
    // A row gives the stored kind, the name and the width, and the row of EndMember closes the
    // list. BoneIndices in the rigid format below has a width of 0, and the test expects it to be
    // read back as one component.
    MemberDefinition Skinned[6] = {
        {Real32Member, "Position", nullptr, nullptr, 3, 0},    {NormalUInt8Member, "BoneWeights", nullptr, nullptr, 2, 0},
        {UInt8Member, "BoneIndices", nullptr, nullptr, 2, 0},  {Real32Member, "Normal", nullptr, nullptr, 3, 0},
        {Real32Member, "TextureCoordinates0", nullptr, nullptr, 2, 0}, {EndMember, nullptr, nullptr, nullptr, 0, 0},
    };
    MemberDefinition Rigid[5] = {
        {Real32Member, "Position", nullptr, nullptr, 3, 0}, {UInt32Member, "BoneIndices", nullptr, nullptr, 0, 0},
        {Real32Member, "Normal", nullptr, nullptr, 3, 0},   {Real32Member, "DiffuseColor0", nullptr, nullptr, 4, 0},
        {EndMember, nullptr, nullptr, nullptr, 0, 0},
    };
    VertexFormats()
    {
        SetPackedNativeOffsets(Skinned);
        SetPackedNativeOffsets(Rigid);
    }
};

// The terms follow the rows of the format: 3 floats, 2 bytes, 2 bytes, 3 floats and 2 floats make
// 36. The members start at 0, 12, 14, 16 and 28. For the rigid vertex the sum is 44, with starts
// at 0, 12, 16 and 28.
constexpr uint32_t SkinnedVertexSize = 12 + 2 + 2 + 12 + 8;
constexpr uint32_t RigidVertexSize = 12 + 4 + 12 + 16;

void PutReals(uint8_t*& At, std::initializer_list<float> Values)
{
    // The pointer is taken by reference and moved on by 4 for each float, so calls in a row fill a
    // vertex member by member. The caller has to have room for the values, as no end is checked
    // here.
    for (float Value : Values)
    {
        WriteReal32LE(At, Value);
        At += 4;
    }
}

// Three materials (one outside the file's list), three meshes: a skinned one with morph
// targets, a rigid one with 16-bit indices, and one stored by name only.
struct MeshTree
{
    // The vertex data made in the constructor points to these formats and to the byte vectors
    // below. Those vectors must not be resized or assigned once their addresses have been taken,
    // and the tree must not be copied.
    VertexFormats Formats;
    std::vector<uint8_t> SkinnedBytes = std::vector<uint8_t>(3 * SkinnedVertexSize);
    std::vector<uint8_t> MorphBytes = std::vector<uint8_t>(3 * SkinnedVertexSize);
    std::vector<uint8_t> RigidBytes = std::vector<uint8_t>(4 * RigidVertexSize);
    vertex_data SkinnedData = {}, MorphData = {}, RigidData = {};
    morph_target Targets[2] = {};
    // The fields are the material, the first triangle and the number of triangles. The two groups
    // cover triangles 0 and 1, which matches the 6 indices below at 3 per triangle.
    tri_material_group SkinnedGroups[2] = {{0, 0, 1}, {1, 1, 1}};
    int32_t SkinnedIndices[6] = {0, 1, 2, 2, 1, 0};
    int32_t VertexToVertex[3] = {0, 1, 2};
    int32_t VertexToTriangle[3] = {0, 0, 1};
    int32_t Neighbors[6] = {5, 4, 3, 2, 1, 0};
    int32_t BonesForTriangle[3] = {0, 2, 3};
    int32_t TriangleToBones[3] = {0, 1, 1};
    tri_topology SkinnedTopology = {};
    tri_material_group RigidGroup = {0, 0, 1};
    int16_t RigidIndices16[3] = {3, 2, -1}; // -1: the reader keeps the stored sign
    tri_topology RigidTopology = {};
    texture SkinTexture = {};
    texture* Textures[1] = {&SkinTexture};
    material Skin = {}, Rough = {}, Unlisted = {};
    material_map SkinMaps[2] = {};
    // The null entry in the middle shifts what follows. Rough is third here but second in the
    // records read back, so references to it must come out as 1 and not 2.
    material* Materials[3] = {&Skin, nullptr, &Rough};
    material_binding SkinnedMaterials[3] = {};
    material_binding RigidMaterial = {};
    int32_t HipTriangles[2] = {0, 1};
    int32_t SpineTriangles[1] = {1};
    bone_binding SkinnedBones[2] = {};
    bone_binding RigidBone = {};
    mesh Body = {}, Rigid = {}, Stub = {};
    mesh* Meshes[3] = {&Body, &Rigid, &Stub};
    file_info Info = {};

    MeshTree()
    {
        // The members are written in the order of the format with no gaps, 36 bytes per vertex. A
        // change to the format has to be repeated here, because nothing ties the two together but
        // the sum in SkinnedVertexSize.
        uint8_t* At = SkinnedBytes.data();
        for (int Vertex = 0; Vertex < 3; ++Vertex)
        {
            PutReals(At, {float(Vertex), 2.0f * Vertex, -1.0f});
            *At++ = uint8_t(128 + Vertex); // weights that sum to 255
            *At++ = uint8_t(127 - Vertex);
            *At++ = uint8_t(Vertex % 2); // bones
            *At++ = 1;
            PutReals(At, {0.0f, 0.0f, 1.0f, 0.25f * Vertex, 1.0f - 0.25f * Vertex});
        }
        // The copy has to be made after the skinned vertices are filled and before MorphData takes
        // the address, since an assignment may give the vector a new buffer. The two arrays then
        // differ in a single float, which changes from -1 to 5.
        MorphBytes = SkinnedBytes;
        WriteReal32LE(MorphBytes.data() + 8, 5.0f); // vertex 0's z
        At = RigidBytes.data();
        for (int Vertex = 0; Vertex < 4; ++Vertex)
        {
            PutReals(At, {-float(Vertex), 0.5f, 0.0f});
            // Values from 70000 up do not fit in 16 bits, so a reader that took just the low half
            // would be caught. They are still small enough for a float to hold exactly, which the
            // comparison in the test relies on.
            WriteUInt32LE(At, 70000u + uint32_t(Vertex));
            At += 4;
            PutReals(At, {1.0f, 0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 1.0f});
        }
        // The members are the format with its count and bytes, then a second array that is left
        // empty. The format travels with the data, so the reader can learn the layout of a vertex
        // from the file.
        SkinnedData = {{Formats.Skinned, 3, SkinnedBytes.data()}, {0, nullptr}};
        MorphData = {{Formats.Skinned, 3, MorphBytes.data()}, {0, nullptr}};
        RigidData = {{Formats.Rigid, 4, RigidBytes.data()}, {0, nullptr}};
        Targets[0] = {"Smile", &MorphData};
        // A target with neither name nor data keeps its position. The test expects two targets,
        // the second with an empty name and no vertex data.
        Targets[1] = {nullptr, nullptr};

        InitializeDefaultObject(TriTopologyType, &SkinnedTopology);
        SkinnedTopology.Groups = {2, SkinnedGroups};
        SkinnedTopology.Indices = {6, SkinnedIndices};
        SkinnedTopology.VertexToVertexMap = {3, VertexToVertex};
        SkinnedTopology.VertexToTriangleMap = {3, VertexToTriangle};
        SkinnedTopology.SideToNeighborMap = {6, Neighbors};
        SkinnedTopology.BonesForTriangle = {3, BonesForTriangle};
        SkinnedTopology.TriangleToBoneIndices = {3, TriangleToBones};
        // Only the 16-bit array is set, and the 32-bit one stays at its default. The reader is
        // expected to report the two separately, not to convert one into the other.
        InitializeDefaultObject(TriTopologyType, &RigidTopology);
        RigidTopology.Groups = {1, &RigidGroup};
        RigidTopology.Indices16 = {3, RigidIndices16};

        InitializeDefaultObject(TextureType, &SkinTexture);
        SkinTexture.FromFileName = "skin.png";
        InitializeDefaultObject(MaterialType, &Skin);
        Skin.Name = "Skin";
        Skin.Texture = &SkinTexture;
        SkinMaps[0] = {"Bump", &Rough}; // a material later in the list
        SkinMaps[1] = {"Gloss", nullptr};
        Skin.Maps = {2, SkinMaps};
        InitializeDefaultObject(MaterialType, &Rough);
        Rough.Name = "Rough";
        InitializeDefaultObject(MaterialType, &Unlisted);
        Unlisted.Name = "Unlisted";

        // The three bindings stand for the possible outcomes: a material in the list, none at all,
        // and one the list does not hold. They are read as 1, -1 and -1, so the last two cannot be
        // told apart afterwards.
        SkinnedMaterials[0] = {&Rough};
        SkinnedMaterials[1] = {nullptr};
        SkinnedMaterials[2] = {&Unlisted};
        RigidMaterial = {&Skin};
        // The corners of the boxes have unequal components and the triangle lists differ in
        // length. Swapped corners, axes or bindings would therefore show. The rigid mesh's binding
        // below has no name and no triangles.
        SkinnedBones[0] = {"Hips", {-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}, {2, HipTriangles}};
        SkinnedBones[1] = {"Spine", {0.5f, 0.5f, 0.5f}, {0.75f, 1.5f, 2.5f}, {1, SpineTriangles}};
        RigidBone = {nullptr, {0, 0, 0}, {0, 0, 0}, {0, nullptr}};

        InitializeDefaultObject(MeshType, &Body);
        Body.Name = "Body";
        Body.PrimaryVertexData = &SkinnedData;
        Body.MorphTargets = {2, Targets};
        Body.PrimaryTopology = &SkinnedTopology;
        Body.MaterialBindings = {3, SkinnedMaterials};
        Body.BoneBindings = {2, SkinnedBones};
        InitializeDefaultObject(MeshType, &Rigid);
        Rigid.Name = "Rigid";
        Rigid.PrimaryVertexData = &RigidData;
        Rigid.PrimaryTopology = &RigidTopology;
        Rigid.MaterialBindings = {1, &RigidMaterial};
        Rigid.BoneBindings = {1, &RigidBone};
        InitializeDefaultObject(MeshType, &Stub);
        Stub.Name = "Stub";

        InitializeDefaultObject(FileInfoType, &Info);
        Info.Textures = {1, Textures};
        Info.Materials = {3, Materials};
        Info.Meshes = {3, Meshes};
    }
};

class MeshRecordsTest : public RecordsTest
{
  protected:
    // The vertex arrays in the rigid vertex section, the index arrays in the rigid index
    // section, as the mesh export places them; the rest follows its owners.
    ZV2File WriteMeshes(const MeshTree& Tree, uint32_t WriterFlags = 0)
    {
        // Differs from WriteAndRead in placing single arrays by address instead of placing types.
        // Both kinds of call have to come before WriteFileDataTree.
        FileDataTreeWriter* Writer = BeginFileDataTreeWriting(FileInfoType, &Tree.Info, 6, 0);
        SetWriterFlags(Writer, WriterFlags);
        // An array is recognized by its address, so these must be the same pointers that the tree
        // holds. The test later checks that the vertices are found in section 1 and the indices in
        // section 2.
        for (const void* Vertices : {Tree.SkinnedBytes.data(), Tree.MorphBytes.data(), Tree.RigidBytes.data()})
        {
            PlaceObject(Writer, Vertices, 1);
        }
        PlaceObject(Writer, Tree.SkinnedIndices, 2);
        PlaceObject(Writer, Tree.RigidIndices16, 2);
        FileBuilder* Builder = BeginFile(8, 0x80000011, Scratch.Path("").c_str(), "ZarvelExport");
        EXPECT_NE(Builder, nullptr);
        EXPECT_TRUE(WriteFileDataTree(Writer, Builder));
        const std::string Destination = Scratch.Path("meshes.zv2");
        EXPECT_TRUE(EndFile(Builder, Destination.c_str()));
        EndFileDataTreeWriting(Writer);
        const zvntest::Bytes Bytes = zvntest::ReadFileBytes(Destination);
        ZV2File File;
        std::string Error;
        EXPECT_TRUE(ReadZV2File(Bytes.data(), Bytes.size(), &File, &Error)) << Error;
        return File;
    }
};

// One expected row of a vertex format as the reader reports it. The rows are listed in format
// order and without the end record.
struct MemberShape
{
    const char* Name;
    uint32_t Kind, Width, Offset;
};

void ExpectFormat(const ZV2VertexData& Data, const std::vector<MemberShape>& Should, uint32_t Size)
{
    EXPECT_TRUE(Data.FormatKnown);
    EXPECT_EQ(Data.VertexSize, Size);
    // A fatal check leaves just this helper, and the test that called it goes on. It is needed
    // because the loop uses the same index for both lists.
    ASSERT_EQ(Data.Format.size(), Should.size());
    for (size_t Index = 0; Index < Should.size(); ++Index)
    {
        EXPECT_EQ(Data.Format[Index].Name, Should[Index].Name);
        EXPECT_EQ(Data.Format[Index].Kind, Should[Index].Kind) << Should[Index].Name;
        EXPECT_EQ(Data.Format[Index].Width, Should[Index].Width) << Should[Index].Name;
        EXPECT_EQ(Data.Format[Index].Offset, Should[Index].Offset) << Should[Index].Name;
    }
}

// The values come back as floats whatever the stored kind is, which lets the tests compare each
// component with a plain list. If the read fails, the message names the component and the vertex.
std::vector<float> Component(const ZV2VertexData& Data, uint32_t Vertex, const char* Name)
{
    std::vector<float> Values;
    EXPECT_TRUE(ReadVertexComponent(Data, Vertex, Name, &Values)) << Name << " of vertex " << Vertex;
    return Values;
}

// The offsets add up from the widths: 12 bytes of position, two pairs of single bytes and 12 bytes
// of normal put the texture coordinates at 28. Two tests use this table, since the format should
// read the same with and without variant types.
const std::vector<MemberShape> SkinnedShape = {{"Position", Real32Member, 3, 0},
                                               {"BoneWeights", NormalUInt8Member, 2, 12},
                                               {"BoneIndices", UInt8Member, 2, 14},
                                               {"Normal", Real32Member, 3, 16},
                                               {"TextureCoordinates0", Real32Member, 2, 28}};

TEST_F(MeshRecordsTest, MeshesAndMaterialsReadBackFieldByField)
{
    const MeshTree Tree;
    const ZV2File File = WriteMeshes(Tree);
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(File, &Records, &Error)) << Error;

    // Fatal because the two materials are indexed just below. The order is that of the file's
    // list, and it is also the numbering used by maps and mesh bindings.
    ASSERT_EQ(Records.Materials.size(), 2u); // the null entry is skipped
    const ZV2Material& Skin = Records.Materials[0];
    EXPECT_EQ(Skin.Name, "Skin");
    EXPECT_TRUE(Skin.HasTexture);
    EXPECT_EQ(Skin.TextureFromFileName, "skin.png");
    EXPECT_EQ(Skin.Texture, 0);
    ASSERT_EQ(Skin.Maps.size(), 2u);
    EXPECT_EQ(Skin.Maps[0].Usage, "Bump");
    // The index points forward to a material that has not been read when Skin's maps are reached.
    // A reader that looked among the finished materials alone would give -1 here.
    EXPECT_EQ(Skin.Maps[0].Map, 1); // Rough, read after Skin
    EXPECT_EQ(Skin.Maps[1].Usage, "Gloss");
    EXPECT_EQ(Skin.Maps[1].Map, -1);
    EXPECT_EQ(Records.Materials[1].Name, "Rough");
    EXPECT_FALSE(Records.Materials[1].HasTexture);
    EXPECT_EQ(Records.Materials[1].Texture, -1);
    EXPECT_TRUE(Records.Materials[1].Maps.empty());

    ASSERT_EQ(Records.Meshes.size(), 3u);
    const ZV2Mesh& Body = Records.Meshes[0];
    EXPECT_EQ(Body.Name, "Body");
    ASSERT_TRUE(Body.PrimaryVertexData.has_value());
    const ZV2VertexData& Skinned = *Body.PrimaryVertexData;
    ExpectFormat(Skinned, SkinnedShape, SkinnedVertexSize);
    EXPECT_EQ(Skinned.VertexCount, 3u);
    // The raw bytes must equal the source, whatever the format says about them. The component
    // checks that follow then test the interpretation separately from the copy.
    EXPECT_EQ(Skinned.Bytes, Tree.SkinnedBytes);
    ASSERT_TRUE(Skinned.Vertices.has_value());
    EXPECT_EQ(Skinned.Vertices->SectionIndex, 1u);
    // Each stored kind read as floats: NormalUInt8 as value/255, UInt8 as its value.
    EXPECT_EQ(Component(Skinned, 2, "Position"), (std::vector<float>{2.0f, 4.0f, -1.0f}));
    EXPECT_EQ(Component(Skinned, 2, "BoneWeights"), (std::vector<float>{130.0f / 255.0f, 125.0f / 255.0f}));
    EXPECT_EQ(Component(Skinned, 1, "BoneIndices"), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(Component(Skinned, 1, "TextureCoordinates0"), (std::vector<float>{0.25f, 0.75f}));

    ASSERT_EQ(Body.MorphTargets.size(), 2u);
    EXPECT_EQ(Body.MorphTargets[0].ScalarName, "Smile");
    ASSERT_TRUE(Body.MorphTargets[0].VertexData.has_value());
    EXPECT_EQ(Body.MorphTargets[0].VertexData->Bytes, Tree.MorphBytes);
    // Vertex 0 of the morph data differs from the base mesh in its z alone, 5 instead of -1. This
    // shows that the target has its own array and does not share the primary one.
    EXPECT_EQ(Component(*Body.MorphTargets[0].VertexData, 0, "Position"), (std::vector<float>{0.0f, 0.0f, 5.0f}));
    EXPECT_EQ(Body.MorphTargets[0].VertexData->Vertices->SectionIndex, 1u);
    EXPECT_EQ(Body.MorphTargets[1].ScalarName, "");
    EXPECT_FALSE(Body.MorphTargets[1].VertexData.has_value());

    ASSERT_TRUE(Body.PrimaryTopology.has_value());
    const ZV2Topology& Topology = *Body.PrimaryTopology;
    ASSERT_EQ(Topology.Groups.size(), 2u);
    EXPECT_EQ(Topology.Groups[1].MaterialIndex, 1);
    EXPECT_EQ(Topology.Groups[1].TriFirst, 1);
    EXPECT_EQ(Topology.Groups[1].TriCount, 1);
    EXPECT_EQ(Topology.Indices, (std::vector<int32_t>{0, 1, 2, 2, 1, 0}));
    ASSERT_TRUE(Topology.IndicesAt.has_value());
    EXPECT_EQ(Topology.IndicesAt->SectionIndex, 2u);
    EXPECT_TRUE(Topology.Indices16.empty());
    // A missing array has no place in the file, so both the list and its location are empty. The
    // rigid mesh shows the reverse, with the 16-bit array present and the 32-bit one absent.
    EXPECT_FALSE(Topology.Indices16At.has_value());
    EXPECT_EQ(Topology.VertexToVertexMap, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Topology.VertexToTriangleMap, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(Topology.SideToNeighborMap, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(Topology.BonesForTriangle, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Topology.TriangleToBoneIndices, (std::vector<int32_t>{0, 1, 1}));

    // Rough, a null material, and one the file's list does not hold.
    EXPECT_EQ(Body.MaterialBindings, (std::vector<int32_t>{1, -1, -1}));
    ASSERT_EQ(Body.BoneBindings.size(), 2u);
    EXPECT_EQ(Body.BoneBindings[1].BoneName, "Spine");
    // Twelve bytes are three floats. The second binding is the one checked because its two corners
    // have no component in common.
    EXPECT_EQ(0, std::memcmp(Body.BoneBindings[1].OBBMin, Tree.SkinnedBones[1].OBBMin, 12));
    EXPECT_EQ(0, std::memcmp(Body.BoneBindings[1].OBBMax, Tree.SkinnedBones[1].OBBMax, 12));
    EXPECT_EQ(Body.BoneBindings[0].TriangleIndices, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Body.BoneBindings[1].TriangleIndices, (std::vector<int32_t>{1}));

    const ZV2Mesh& Rigid = Records.Meshes[1];
    ASSERT_TRUE(Rigid.PrimaryVertexData.has_value());
    ExpectFormat(*Rigid.PrimaryVertexData,
                 {{"Position", Real32Member, 3, 0},
                  {"BoneIndices", UInt32Member, 1, 12},
                  {"Normal", Real32Member, 3, 16},
                  {"DiffuseColor0", Real32Member, 4, 28}},
                 RigidVertexSize);
    // The stored integer 70003 comes back as a float without loss, since whole numbers up to 2^24
    // are exact.
    EXPECT_EQ(Component(*Rigid.PrimaryVertexData, 3, "BoneIndices"), (std::vector<float>{70003.0f}));
    EXPECT_EQ(Component(*Rigid.PrimaryVertexData, 3, "DiffuseColor0"),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    ASSERT_TRUE(Rigid.PrimaryTopology.has_value());
    EXPECT_TRUE(Rigid.PrimaryTopology->Indices.empty());
    EXPECT_FALSE(Rigid.PrimaryTopology->IndicesAt.has_value());
    EXPECT_EQ(Rigid.PrimaryTopology->Indices16, (std::vector<int16_t>{3, 2, -1}));
    ASSERT_TRUE(Rigid.PrimaryTopology->Indices16At.has_value());
    EXPECT_EQ(Rigid.PrimaryTopology->Indices16At->SectionIndex, 2u);
    EXPECT_EQ(Rigid.MaterialBindings, (std::vector<int32_t>{0}));
    ASSERT_EQ(Rigid.BoneBindings.size(), 1u);
    EXPECT_EQ(Rigid.BoneBindings[0].BoneName, "");
    EXPECT_TRUE(Rigid.BoneBindings[0].TriangleIndices.empty());

    // A mesh with no data at all is still listed, so that indices into the mesh list stay right.
    // Its missing parts are absent optionals and not empty objects, which lets a caller tell the
    // two apart.
    const ZV2Mesh& Stub = Records.Meshes[2];
    EXPECT_EQ(Stub.Name, "Stub");
    EXPECT_FALSE(Stub.PrimaryVertexData.has_value());
    EXPECT_FALSE(Stub.PrimaryTopology.has_value());
    EXPECT_TRUE(Stub.MorphTargets.empty());
    EXPECT_TRUE(Stub.MaterialBindings.empty());
    EXPECT_TRUE(Stub.BoneBindings.empty());
}

TEST_F(MeshRecordsTest, AComponentIsReadOnlyWhereTheVertexHasIt)
{
    const MeshTree Tree;
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(WriteMeshes(Tree), &Records, &Error)) << Error;
    // The reference points into Records, so that must outlive the loop below. The primary data is
    // read without a check because the tree gives this mesh its vertices.
    const ZV2VertexData& Skinned = *Records.Meshes[0].PrimaryVertexData;
    // The names test for an exact match, including the digit at the end and the letter case.
    // Vertex 3 is the first one outside an array of three. The last index times 36 overflows 32
    // bits, so the refusal should rest on comparing the index with the count and not on a computed
    // offset.
    const struct
    {
        const char* What;
        uint32_t Vertex;
        const char* Name;
    } Cases[] = {
        {"a component the format lacks", 0, "Tangent"},
        {"another texture channel", 0, "TextureCoordinates1"},
        {"a name in other letter case", 0, "position"},
        {"the vertex after the last", 3, "Position"},
        {"a vertex far past the array", 0xFFFFFFFFu, "Position"},
    };
    for (const auto& Case : Cases)
    {
        // Starts with a value in it so that the check for an empty list means something. A failed
        // read is expected to clear the output and not to leave old numbers for a caller to use by
        // mistake.
        std::vector<float> Values = {9.0f};
        EXPECT_FALSE(ReadVertexComponent(Skinned, Case.Vertex, Case.Name, &Values)) << Case.What;
        EXPECT_TRUE(Values.empty()) << Case.What;
    }
}

// Without variant types the vertex_data's type field names the empty type; a format of mixed
// marshalling is still kept once for its marshalling fixup, one of 4-byte members is not.
TEST_F(MeshRecordsTest, WithoutVariantTypesOnlyAMixedFormatIsKnown)
{
    const MeshTree Tree;
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(WriteMeshes(Tree, WriteEmptyVariantTypes), &Records, &Error)) << Error;
    const ZV2VertexData& Skinned = *Records.Meshes[0].PrimaryVertexData;
    ExpectFormat(Skinned, SkinnedShape, SkinnedVertexSize);
    EXPECT_EQ(Skinned.Bytes, Tree.SkinnedBytes);
    // The number of vertices and their place in the file can be read without the format, but the
    // size of a vertex cannot. With a size of 0 there is no telling how many bytes belong to the
    // array, so none are copied and components cannot be read.
    const ZV2VertexData& Rigid = *Records.Meshes[1].PrimaryVertexData;
    EXPECT_FALSE(Rigid.FormatKnown);
    EXPECT_TRUE(Rigid.Format.empty());
    EXPECT_EQ(Rigid.VertexSize, 0u);
    EXPECT_EQ(Rigid.VertexCount, 4u);
    EXPECT_TRUE(Rigid.Bytes.empty());
    ASSERT_TRUE(Rigid.Vertices.has_value());
    EXPECT_EQ(Rigid.Vertices->SectionIndex, 1u);
    std::vector<float> Values;
    EXPECT_FALSE(ReadVertexComponent(Rigid, 0, "Position", &Values));
}

// Hand-counted from the tree: Body's 6 indices are 2 triangles in 2 groups; Rigid's 3
// 16-bit indices one triangle; Stub has nothing but its name. Materials after the meshes,
// then Skin's texture, which has no pixels.
TEST_F(MeshRecordsTest, TheSummaryHasALinePerMeshAndMaterial)
{
    const MeshTree Tree;
    const std::string Summary = SummaryOf(WriteMeshes(Tree));
    // The kind of index, the number of morph targets and the singular forms each have an example
    // here. Body has a part for morph targets and the other meshes have none. A map without a
    // material is shown as (none) and not left out.
    const std::string Lines =
        "mesh \"Body\": 3 vertices (Position[3] BoneWeights[2] BoneIndices[2] Normal[3] TextureCoordinates0[2]), "
        "2 triangles, 2 material groups, 2 bone bindings, 32-bit indices, 2 morph targets\n"
        "mesh \"Rigid\": 4 vertices (Position[3] BoneIndices[1] Normal[3] DiffuseColor0[4]), 1 triangle, "
        "1 material group, 1 bone binding, 16-bit indices\n"
        "mesh \"Stub\": no vertex data, 0 triangles, 0 material groups, 0 bone bindings, no indices\n"
        "material \"Skin\": texture \"skin.png\", 2 maps: \"Bump\" -> \"Rough\", \"Gloss\" -> (none)\n"
        "material \"Rough\": no texture, no maps\n"
        "texture 0 \"skin.png\": stored by reference\n";
    const size_t Records = Summary.find("\nRecords: ");
    ASSERT_NE(Records, std::string::npos) << Summary;
    const size_t LineEnd = Summary.find('\n', Records + 1);
    EXPECT_EQ(Summary.substr(LineEnd + 1), Lines) << Summary;

    // Just the start of the line is checked, up to the triangle count. The number of vertices is
    // still known here, so the placeholder stands where the members would be listed.
    const std::string Untyped = SummaryOf(WriteMeshes(Tree, WriteEmptyVariantTypes));
    EXPECT_NE(Untyped.find("mesh \"Rigid\": 4 vertices (format not stored), 1 triangle"), std::string::npos)
        << Untyped;
}

// Offsets in the file images.
constexpr uint32_t MeshesField = 52;            // file_info
// Array fields are 8 bytes wide, so the materials at 20 end where the skeletons start at 28.
constexpr uint32_t MaterialsField = 20;         // file_info
constexpr uint32_t PrimaryVertexDataField = 4;  // mesh
constexpr uint32_t MorphTargetsField = 8;       // mesh
constexpr uint32_t PrimaryTopologyField = 16;   // mesh
// The fields before it account for the 28 bytes: the topology pointer at 16 takes 4 and the
// material bindings take 8. In a bone_binding the same number has another source, 4 bytes of name
// and two corners of 12.
constexpr uint32_t BoneBindingsField = 28;      // mesh
constexpr uint32_t TriangleIndicesField = 28;   // bone_binding
constexpr uint32_t IndicesField = 8;            // tri_topology
constexpr uint32_t MapsField = 4;               // material
constexpr uint32_t TextureField = 12;           // material
constexpr uint32_t VertexCountField = 4;        // vertex_data: format, count, pointer
constexpr uint32_t ArrayWidthField = 12;        // a stored member record

TEST_F(MeshRecordsTest, DamagedMeshesAndMaterialsAreRefusedWithAMessage)
{
    const MeshTree Tree;
    const ZV2File Written = WriteMeshes(Tree);
    // The lambdas below use places found in the undamaged file. They stay right in the copies
    // because the cases change counts and pointers but do not move any record.
    const FileReference Root = Written.Header.RootObjectReference;
    const FileReference Body = Follow(Written, Follow(Written, Root, MeshesField + 4), 0);
    const FileReference Skin = Follow(Written, Follow(Written, Root, MaterialsField + 4), 0);
    const FileReference Skinned = Follow(Written, Body, PrimaryVertexDataField);
    // The format is the first field of the vertex data, so it is followed at offset 0. It leads to
    // the stored member records, whose first one describes Position.
    const FileReference Format = Follow(Written, Skinned, 0);
    const FileReference Topology = Follow(Written, Body, PrimaryTopologyField);
    const FileReference Bindings = Follow(Written, Body, BoneBindingsField + 4);
    const auto EndOf = [&](uint32_t Section, uint32_t Back) {
        return FileReference{Section, uint32_t(Written.Sections[Section].Data.size()) - Back};
    };
    // Some numbers are chosen for their products. A width of 0x40000000 with 4-byte floats makes
    // Position alone 4 GiB, more than 32 bits can hold, and the other members add to that. The
    // case without a format removes the pointer from the map and leaves the vertices in place, so
    // the reader has an array it cannot measure. 0xFFFFFFFF is -1 as a signed count and needs its
    // own message.
    const struct
    {
        const char* What;
        std::function<void(ZV2File&)> Damage;
        const char* Message;
    } Cases[] = {
        {"a vertex count far past the section",
         [&](ZV2File& File) { PutWord(File, Plus(Skinned, VertexCountField), 0x7FFFFFFF); }, "vertices"},
        {"a vertex count one past the section's vertices",
         [&](ZV2File& File) {
             // The pointer to the vertices is at 8, after the format and the count. With 100 bytes
             // left, 100 / 36 = 2 vertices would fit and the count would become 3, which needs
             // 108.
             const FileReference Items = Follow(File, Skinned, 8);
             const uint64_t Left = File.Sections[Items.SectionIndex].Data.size() - Items.Offset;
             PutWord(File, Plus(Skinned, VertexCountField), uint32_t(Left / SkinnedVertexSize + 1));
         },
         "vertices"},
        {"a negative vertex count",
         [&](ZV2File& File) { PutWord(File, Plus(Skinned, VertexCountField), 0xFFFFFFFF); }, "is negative"},
        {"a vertex array without its format", [&](ZV2File& File) { File.Pointers.erase({Skinned.SectionIndex, Skinned.Offset}); },
         "has no format"},
        {"a vertex format of members wider than 4 GiB",
         [&](ZV2File& File) { PutWord(File, Plus(Format, ArrayWidthField), 0x40000000); }, "larger than 4 GiB"},
        {"a vertex format without its end record",
         [&](ZV2File& File) { Retarget(File, Skinned, EndOf(Format.SectionIndex, 16)); }, "end record"},
        {"an index count past the section",
         [&](ZV2File& File) { PutWord(File, Plus(Topology, IndicesField), 0x20000000); }, "triangle indices"},
        {"a topology cut by the section's end",
         [&](ZV2File& File) { Retarget(File, Plus(Body, PrimaryTopologyField), EndOf(Topology.SectionIndex, 8)); },
         "triangle topology"},
        {"a morph target count past the section",
         [&](ZV2File& File) { PutWord(File, Plus(Body, MorphTargetsField), 0x10000000); }, "morph targets"},
        {"a bone binding's triangle count past the section",
         [&](ZV2File& File) { PutWord(File, Plus(Bindings, TriangleIndicesField), 0x7FFFFFF0); },
         "bone binding triangle indices"},
        {"a map count past the section",
         [&](ZV2File& File) { PutWord(File, Plus(Skin, MapsField), 0x08000000); }, "material maps"},
        {"a texture cut by the section's end",
         [&](ZV2File& File) {
             // The place of the texture is looked up just for its section. The pointer is then
             // moved to 8 bytes before the end there, too close for a whole texture record.
             const FileReference Texture = Follow(File, Skin, TextureField);
             Retarget(File, Plus(Skin, TextureField), EndOf(Texture.SectionIndex, 8));
         },
         "texture"},
    };
    for (const auto& Case : Cases)
    {
        // Working on a copy keeps Written intact for the next case and for the sizes that EndOf
        // takes from it.
        ZV2File File = Written;
        Case.Damage(File);
        ZV2Records Records;
        std::string Error;
        EXPECT_FALSE(ReadZV2Records(File, &Records, &Error)) << Case.What;
        EXPECT_NE(Error.find(Case.Message), std::string::npos) << Case.What << ": " << Error;
        std::string Summary;
        // The summary must refuse the same file. Just the failure is checked, since its message
        // may come from another step than the record reader's.
        EXPECT_FALSE(WriteZV2Summary(File, &Summary, &Error)) << Case.What;
    }
}

// ---- Textures ----

// Four textures in the file's list (and a null entry the reader skips): a raw RGBA 8888 one
// with two levels, a raw BGR 565 one whose rows are padded to 4 bytes, one stored by reference
// (no image, zero size), and a compressed one with alpha on the second codec.
struct TextureTree
{
    uint8_t Top[32] = {};    // 4 x 2 RGBA 8888, stride 16
    uint8_t Half[8] = {};    // 2 x 1, stride 8
    uint8_t Padded[8] = {};  // 3 x 1 BGR 565, stride 8 (6 bytes of pixels)
    uint8_t Packed[20] = {}; // bytes of a compressed level; never decoded here
    texture_mip_level ColorLevels[2] = {};
    texture_mip_level PaddedLevel = {};
    texture_mip_level PackedLevel = {};
    texture_image ColorImage = {}, PaddedImage = {}, PackedImage = {};
    texture Color = {}, Wide = {}, Far = {}, Packed1 = {};
    texture* Textures[5] = {&Color, &Wide, nullptr, &Far, &Packed1};
    file_info Info = {};

    TextureTree()
    {
        // The values run from 1 to 31 x 7 + 1 = 218, so none wraps around in a byte and the 32 are
        // distinct. A level read from the wrong offset cannot match them.
        for (uint32_t Index = 0; Index < sizeof(Top); ++Index)
        {
            Top[Index] = uint8_t(Index * 7 + 1);
        }
        // A level gives its stride first and then the count and address of its bytes. The count is
        // stride times rows, 16 x 2 = 32 and 8 x 1 = 8. The compressed level has a stride of 0, so
        // its size can come from the count alone.
        ColorLevels[0] = {16, {32, Top}};
        ColorLevels[1] = {8, {8, Half}};
        PaddedLevel = {8, {8, Padded}};
        PackedLevel = {0, {20, Packed}};
        ColorImage = {{2, ColorLevels}};
        PaddedImage = {{1, &PaddedLevel}};
        PackedImage = {{1, &PackedLevel}};

        InitializeDefaultObject(TextureType, &Color);
        Color.FromFileName = "skin.png";
        Color.Width = 4;
        Color.Height = 2;
        Color.Encoding = 1;
        Color.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        Color.Images = {1, &ColorImage};
        InitializeDefaultObject(TextureType, &Wide);
        Wide.FromFileName = "maps/wide.tga";
        Wide.TextureType = 1;
        Wide.Width = 3;
        Wide.Height = 1;
        Wide.Encoding = 1;
        // The first component starts at bit 11 and the third at bit 0, which is why the summary
        // names the layout BGR. The widths 5, 6 and 5 make 16 bits, the 2 bytes per pixel, and the
        // fourth component has no bits. Three pixels take 6 bytes of the 8-byte row.
        Wide.Layout = {2, {11, 5, 0, 0}, {5, 6, 5, 0}};
        Wide.Images = {1, &PaddedImage};
        InitializeDefaultObject(TextureType, &Far);
        Far.FromFileName = "far.png";
        // A layout is given although there are no pixels, so the test shows that a layout alone
        // does not make a texture count as stored in the file.
        Far.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        InitializeDefaultObject(TextureType, &Packed1);
        Packed1.FromFileName = nullptr;
        Packed1.Width = 17;
        Packed1.Height = 16;
        Packed1.Encoding = 3;
        Packed1.SubFormat = 1 | 4;
        Packed1.Layout = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
        Packed1.Images = {1, &PackedImage};

        InitializeDefaultObject(FileInfoType, &Info);
        // With the null entry in third place, Far and Packed1 move up and are read back as 2 and
        // 3. The summary numbers its lines in the same way.
        Info.Textures = {5, Textures};
    }
};

TEST_F(RecordsTest, TexturesReadBackFieldByField)
{
    const TextureTree Tree;
    const ZV2File File = WriteAndRead(Tree.Info);
    ZV2Records Records;
    std::string Error;
    ASSERT_TRUE(ReadZV2Records(File, &Records, &Error)) << Error;
    ASSERT_EQ(Records.Textures.size(), 4u); // the null entry is skipped

    const ZV2Texture& Color = Records.Textures[0];
    EXPECT_EQ(Color.FromFileName, "skin.png");
    EXPECT_EQ(Color.TextureType, 0);
    EXPECT_EQ(Color.Width, 4);
    EXPECT_EQ(Color.Height, 2);
    EXPECT_EQ(Color.Encoding, 1);
    EXPECT_EQ(Color.SubFormat, 0);
    EXPECT_EQ(Color.Layout.BytesPerPixel, 4);
    // The fixed array is copied into a vector so that one check covers the four components and a
    // failure prints them.
    EXPECT_EQ(std::vector<int32_t>(Color.Layout.ShiftForComponent, Color.Layout.ShiftForComponent + 4),
              (std::vector<int32_t>{0, 8, 16, 24}));
    EXPECT_EQ(std::vector<int32_t>(Color.Layout.BitsForComponent, Color.Layout.BitsForComponent + 4),
              (std::vector<int32_t>{8, 8, 8, 8}));
    EXPECT_FALSE(IsStoredByReference(Color));
    ASSERT_EQ(Color.Images.size(), 1u);
    ASSERT_EQ(Color.Images[0].Levels.size(), 2u);
    const ZV2TextureLevel& Top = Color.Images[0].Levels[0];
    EXPECT_EQ(Top.Stride, 16);
    EXPECT_EQ(Top.ByteCount, 32u);
    // The level record tells how many bytes there are, and the bytes themselves are asked for
    // through the file. File therefore has to stay alive while the pointer is used. The null check
    // is fatal because the next line reads 32 bytes through it.
    const uint8_t* TopBytes = TextureLevelBytes(File, Top);
    ASSERT_NE(TopBytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(TopBytes, TopBytes + 32), std::vector<uint8_t>(Tree.Top, Tree.Top + 32));
    EXPECT_EQ(Color.Images[0].Levels[1].Stride, 8);
    EXPECT_EQ(Color.Images[0].Levels[1].ByteCount, 8u);

    const ZV2Texture& Wide = Records.Textures[1];
    EXPECT_EQ(Wide.FromFileName, "maps/wide.tga");
    EXPECT_EQ(Wide.TextureType, 1);
    EXPECT_EQ(Wide.Layout.ShiftForComponent[0], 11);
    EXPECT_EQ(Wide.Layout.BitsForComponent[1], 6);
    ASSERT_EQ(Wide.Images.size(), 1u);
    ASSERT_EQ(Wide.Images[0].Levels.size(), 1u);
    EXPECT_EQ(Wide.Images[0].Levels[0].Stride, 8);

    const ZV2Texture& Far = Records.Textures[2];
    EXPECT_EQ(Far.FromFileName, "far.png");
    EXPECT_TRUE(Far.Images.empty());
    EXPECT_TRUE(IsStoredByReference(Far));

    const ZV2Texture& Packed = Records.Textures[3];
    EXPECT_EQ(Packed.FromFileName, ""); // a null name reads as empty
    EXPECT_EQ(Packed.Encoding, 3);
    // The tree sets 1 | 4, and the combined value must come back whole, with neither bit taken
    // out.
    EXPECT_EQ(Packed.SubFormat, 5);
    ASSERT_EQ(Packed.Images.size(), 1u);
    EXPECT_EQ(Packed.Images[0].Levels[0].ByteCount, 20u);
}

// Only an image with a positive width and height holds pixels of its own.
TEST(TextureRecords, StoredByReferenceMeansNoImageOrNoArea)
{
    // The first case is the only one with pixels. The others lack an image, a width or a height,
    // and the last has a negative width, so a test against zero alone would not be enough.
    const struct
    {
        int32_t Width, Height;
        size_t Images;
        bool ByReference;
    } Cases[] = {{4, 2, 1, false}, {0, 0, 0, true}, {4, 2, 0, true}, {0, 2, 1, true}, {4, 0, 1, true},
                 {-1, 2, 1, true}};
    for (const auto& Case : Cases)
    {
        ZV2Texture Texture;
        Texture.Width = Case.Width;
        Texture.Height = Case.Height;
        // The images added here have no levels. The first case shows that having an image and an
        // area is what counts, whatever the image holds.
        Texture.Images.resize(Case.Images);
        EXPECT_EQ(IsStoredByReference(Texture), Case.ByReference)
            << Case.Width << " x " << Case.Height << ", " << Case.Images << " images";
    }
}

// Hand-made from the tree: 32 + 8 bytes in 2 levels; 8 bytes in 1; a size of 0 and no image;
// the compressed texture's 20 bytes. The textures follow everything else.
TEST_F(RecordsTest, TheSummaryHasALinePerTexture)
{
    const TextureTree Tree;
    const std::string Summary = SummaryOf(WriteAndRead(Tree.Info));
    // The byte totals add up the levels, 32 + 8 = 40 for the first texture. Sizes are those of the
    // top level, and the padding of the second is included in its 8 bytes. The texture without a
    // name keeps its empty quotes.
    const std::string Lines =
        "texture 0 \"skin.png\": 4 x 2, raw, layout RGBA 8888, 1 image, 2 levels, 40 bytes\n"
        "texture 1 \"maps/wide.tga\": 3 x 1 cube map, raw, layout BGR 565, 1 image, 1 level, 8 bytes\n"
        "texture 2 \"far.png\": stored by reference\n"
        "texture 3 \"\": 17 x 16, Fjorn1 with alpha, layout RGBA 8888, 1 image, 1 level, 20 bytes\n";
    const size_t Records = Summary.find("\nRecords: ");
    ASSERT_NE(Records, std::string::npos) << Summary;
    const size_t LineEnd = Summary.find('\n', Records + 1);
    EXPECT_EQ(Summary.substr(LineEnd + 1), Lines) << Summary;
}

// Offsets in the file images.
constexpr uint32_t TexturesField = 12;  // file_info
// Six fields of 4 bytes come before the layout at 24. The layout takes 4 bytes for the pixel size
// and 16 each for shifts and widths, which is 36, so the images start at 60.
constexpr uint32_t ImagesField = 60;    // texture
constexpr uint32_t LayoutField = 24;    // texture
constexpr uint32_t LevelsField = 0;     // texture_image
// The stride comes first, so the pixel count is at 4 and the pointer to the bytes at 8.
constexpr uint32_t PixelsField = 4;     // texture_mip_level

TEST_F(RecordsTest, DamagedTexturesAreRefusedWithAMessage)
{
    const TextureTree Tree;
    const ZV2File Written = WriteAndRead(Tree.Info);
    const FileReference Root = Written.Header.RootObjectReference;
    // The list of textures holds pointers, so two steps lead to the first one. Images and levels
    // lie directly in their arrays, and a single step reaches the first of each.
    const FileReference Color = Follow(Written, Follow(Written, Root, TexturesField + 4), 0);
    const FileReference Image = Follow(Written, Color, ImagesField + 4);
    const FileReference Level = Follow(Written, Image, LevelsField + 4);
    // The damage goes down the tree from images over levels to pixels, and each step must be
    // refused with a message of its own. The two negative counts are the lowest 32-bit integer and
    // -1, so a check that merely compares with -1 or negates the number would not do.
    const struct
    {
        const char* What;
        std::function<void(ZV2File&)> Damage;
        const char* Message;
    } Cases[] = {
        {"an image count past the section", [&](ZV2File& File) { PutWord(File, Plus(Color, ImagesField), 0x01000000); },
         "texture images"},
        {"a negative image count", [&](ZV2File& File) { PutWord(File, Plus(Color, ImagesField), 0x80000000); },
         "is negative"},
        {"a level count past the section", [&](ZV2File& File) { PutWord(File, Plus(Image, LevelsField), 0x00100000); },
         "texture MIP levels"},
        {"a pixel count one past the section",
         [&](ZV2File& File) {
             // Pixels are counted in bytes, so one more than what is left is the smallest count
             // that has to fail. No division is needed, unlike for bones and vertices.
             const FileReference Pixels = Follow(File, Level, PixelsField + 4);
             const uint64_t Left = File.Sections[Pixels.SectionIndex].Data.size() - Pixels.Offset;
             PutWord(File, Plus(Level, PixelsField), uint32_t(Left + 1));
         },
         "texture level pixels"},
        {"a negative pixel count", [&](ZV2File& File) { PutWord(File, Plus(Level, PixelsField), 0xFFFFFFFF); },
         "is negative"},
        {"a texture cut by the section's end",
         [&](ZV2File& File) {
             // The record is made to start 24 + 8 = 32 bytes before the end. Its first fields and
             // the pixel size in the layout can still be read, and the section ends within the
             // layout. A reader that checked just the first fields would run past the end.
             const uint32_t Size = uint32_t(File.Sections[Color.SectionIndex].Data.size());
             Retarget(File, Plus(Follow(File, Root, TexturesField + 4), 0),
                      {Color.SectionIndex, Size - LayoutField - 8});
         },
         "texture"},
    };
    for (const auto& Case : Cases)
    {
        // Damage is done to a copy, because the places found above are valid for the file as it
        // was written.
        ZV2File File = Written;
        Case.Damage(File);
        ZV2Records Records;
        std::string Error;
        EXPECT_FALSE(ReadZV2Records(File, &Records, &Error)) << Case.What;
        EXPECT_NE(Error.find(Case.Message), std::string::npos) << Case.What << ": " << Error;
        std::string Summary;
        EXPECT_FALSE(WriteZV2Summary(File, &Summary, &Error)) << Case.What;
    }
}

} // namespace
