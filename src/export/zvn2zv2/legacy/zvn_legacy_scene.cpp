/*
 * Decodes the frame directories of a legacy ZVN file into a LegacyScene and answers questions
 * about the decoded objects. LoadLegacyScene moves each wanted frame directory's bytes into the
 * scene, checks the entry tree and walks the top-level entries, and DispatchSection sends each
 * section to the decoder that fills its array. Decoded objects mostly hold ObjectBytes that point
 * into those bytes, so they are usable only while the scene keeps them. Damage is counted during
 * the walk and reported once per frame directory. The accessors at the end read single fields on
 * demand and give defaults for what is missing.
 */
#include "export/zvn2zv2/legacy/zvn_legacy_scene.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_counted_noun.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

#include <string>

namespace zvn2zv2
{

namespace
{

// Damage met while decoding objects, one kind per object layout. Each names what the reader
// read instead, so that a user can judge what the conversion lost.
constexpr DamageKind CutStringTables = {"string table", "string tables",
                                        "runs past its data; the strings it lacks read as empty",
                                        "run past their data; the strings they lack read as empty"};
// The 68 bytes are a 4-byte parent index, 3 position floats, 4 orientation floats and 9
// scale-shear floats: 4 + 12 + 16 + 36.
constexpr DamageKind ShortBones = {"bone", "bones", "is shorter than its 68 bytes; its missing fields read as defaults",
                                   "are shorter than their 68 bytes; their missing fields read as defaults"};
constexpr DamageKind ShortFormSkeletons = {"form skeleton", "form skeletons", "has no skeleton index; it reads as 0",
                                           "have no skeleton index; they read as 0"};
constexpr DamageKind PartialBoneChannels = {"bone channel array", "bone channel arrays",
                                            "ends inside an index; the partial index was dropped",
                                            "end inside an index; the partial indices were dropped"};
constexpr DamageKind ShortFormMeshes = {"form mesh", "form meshes", "has no mesh index; it reads as 0",
                                        "have no mesh index; they read as 0"};
constexpr DamageKind ShortMeshBones = {"form mesh bone", "form mesh bones", "has no bone index; it reads as 0",
                                       "have no bone index; they read as 0"};
constexpr DamageKind PartialPositions = {"vertex position array", "vertex position arrays",
                                         "ends inside a position; the partial position was dropped",
                                         "end inside a position; the partial positions were dropped"};
constexpr DamageKind PartialNormals = {"normal array", "normal arrays",
                                       "ends inside a normal; the partial normal was dropped",
                                       "end inside a normal; the partial normals were dropped"};
constexpr DamageKind BrokenFields = {
    "mesh field", "mesh fields",
    "lacks its Dimension, has none, or ends inside an element; what makes no whole element was dropped",
    "lack their Dimension, have none, or end inside an element; what makes no whole element was dropped"};
constexpr DamageKind PartialTriangles = {"mesh triangle array", "mesh triangle arrays",
                                         "ends inside a triangle; the partial triangle was dropped",
                                         "end inside a triangle; the partial triangles were dropped"};
constexpr DamageKind CutWeights = {"mesh weight array", "mesh weight arrays",
                                   "runs past its data; the vertices without a whole record are unweighted",
                                   "run past their data; the vertices without a whole record are unweighted"};
constexpr DamageKind ShortModels = {"model", "models", "has no form index; it reads as 0",
                                    "have no form index; they read as 0"};
constexpr DamageKind ShortRenderPasses = {
    "render pass", "render passes", "is shorter than its 8 bytes; the form mesh or material it lacks reads as 0",
    "are shorter than their 8 bytes; the form meshes or materials they lack read as 0"};
constexpr DamageKind ShortFieldAssignments = {"render-pass field assignment", "render-pass field assignments",
                                              "has no mesh field index; it reads as 0",
                                              "have no mesh field index; they read as 0"};
constexpr DamageKind PartialConstants = {"render-pass constant field", "render-pass constant fields",
                                         "ends inside a word; the partial word was dropped",
                                         "end inside a word; the partial words were dropped"};
constexpr DamageKind CutPassTriangles = {"render-pass triangle array", "render-pass triangle arrays",
                                         "runs past its data; the triangles it lacks were dropped",
                                         "run past their data; the triangles they lack were dropped"};
constexpr DamageKind ShortDiffuseTextures = {"diffuse texture", "diffuse textures",
                                             "is shorter than its 12 bytes; the fields it lacks read as 0",
                                             "are shorter than their 12 bytes; the fields they lack read as 0"};
constexpr DamageKind ShortTextureImages = {"texture image", "texture images",
                                           "is shorter than its 12-byte header; what it lacks reads as 0",
                                           "are shorter than their 12-byte header; what they lack reads as 0"};
constexpr DamageKind ShortTracks = {"animation track", "animation tracks",
                                    "is shorter than its 12-byte header; what it lacks reads as 0",
                                    "are shorter than their 12-byte header; what they lack reads as 0"};
constexpr DamageKind ShortAxisSystems = {"axis system", "axis systems",
                                         "is shorter than its 48 bytes; it was dropped",
                                         "are shorter than their 48 bytes; they were dropped"};
constexpr DamageKind ShortVersions = {"version entry", "version entries",
                                      "is shorter than its string indices; the strings it lacks read as empty",
                                      "are shorter than their string indices; the strings they lack read as empty"};

// Damage to the entry tree, counted once per object of a section (whatever in the object's
// subtree is damaged), or once per top-level entry that is no known section.
#define ZVN_OUTSIDE_ONE "runs past the directory's data; what lay outside it was dropped"
#define ZVN_OUTSIDE_MANY "run past the directory's data; what lay outside them was dropped"
#define ZVN_OVERFLOW_ONE "claims more entries than its parent holds; its entry tree was cut at the parent's end"
#define ZVN_OVERFLOW_MANY "claim more entries than their parent holds; their entry trees were cut at the parent's end"
// The rows must stand in the order of TreeSections, with the top-level entry last, because
// TreeNounOf's result indexes both tables made from them.
#define ZVN_TREE_KINDS(One, Many)                                                                                      \
    {                                                                                                                  \
        {"data extension", "data extensions", One, Many}, {"transform channel", "transform channels", One, Many},      \
            {"mesh", "meshes", One, Many}, {"skeleton", "skeletons", One, Many}, {"texture", "textures", One, Many},   \
            {"material", "materials", One, Many}, {"form", "forms", One, Many}, {"model", "models", One, Many},        \
            {"animation", "animations", One, Many}, {"top-level entry", "top-level entries", One, Many},               \
    }
// A section added here needs a row at the same place in ZVN_TREE_KINDS, or damage would be
// reported under another section's noun.
constexpr uint32_t TreeSections[] = {
    DataExtensionSectionMagicValue, TransformChannelSectionMagicValue, MeshSectionMagicValue,
    SkeletonSectionMagicValue,      TextureSectionMagicValue,          MaterialSectionMagicValue,
    FormSectionMagicValue,          ModelSectionMagicValue,            AnimationSectionMagicValue,
};
// The index after the last section, which is the row for top-level entries.
constexpr size_t TopLevelNoun = std::size(TreeSections);
// Two tables of the same shape, so one noun index picks the wording for either sort of damage.
constexpr DamageKind OutsideKinds[TopLevelNoun + 1] = ZVN_TREE_KINDS(ZVN_OUTSIDE_ONE, ZVN_OUTSIDE_MANY);
constexpr DamageKind OverflowKinds[TopLevelNoun + 1] = ZVN_TREE_KINDS(ZVN_OVERFLOW_ONE, ZVN_OVERFLOW_MANY);
#undef ZVN_TREE_KINDS
#undef ZVN_OUTSIDE_ONE
#undef ZVN_OUTSIDE_MANY
#undef ZVN_OVERFLOW_ONE
#undef ZVN_OVERFLOW_MANY

// Gives the table row for a section's objects, or TopLevelNoun for a magic value that is none of
// the nine sections.
size_t TreeNounOf(uint32_t SectionMagic)
{
    for (size_t Index = 0; Index < std::size(TreeSections); ++Index)
    {
        if (TreeSections[Index] == SectionMagic)
        {
            return Index;
        }
    }
    return TopLevelNoun;
}

// Walks the entry tree as the frame cursor does (children end at their parent's end, however
// many descendants an entry claims) and counts the entries whose data lies outside the frame
// directory and the entries whose descendants run past their parent. Iterative, with the
// ends of the open ancestors on a heap stack, so that a deep tree cannot exhaust the call
// stack. Standard says the top level holds sections whose children are the objects damage
// is counted for.
void CheckEntryTree(const FrameDirectoryView& View, bool Standard, DamageTally& Damage)
{
    // Only entries present in the bytes are walked; ReportCutEntries speaks of those the header
    // states beyond them.
    const uint32_t Count = View.GetEntryCount();
    zarvel::Vector<uint32_t> Ends; // exclusive ends of the open ancestors, innermost last
    uint32_t TopLevel = 0;
    size_t Noun = TopLevelNoun; // of the current top-level entry's objects
    uint32_t Owner = 0;         // the entry that damage met now is counted for
    // No entry has this index, so the first damage found always counts.
    uint32_t LastOutside = UINT32_MAX;
    uint32_t LastOverflow = UINT32_MAX;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        // Several ancestors can end at the same entry, so all that are finished are closed before
        // the depth is judged.
        while (!Ends.empty() && Ends.back() <= Index)
        {
            Ends.pop_back();
        }
        const FrameDirectoryEntry Entry = View.GetEntry(Index);
        // With no ancestor open, this entry is at the top level and owns its damage until a child
        // of a known section takes over.
        if (Ends.empty())
        {
            TopLevel = Owner = Index;
            Noun = Standard ? TreeNounOf(Entry.MagicValue) : TopLevelNoun;
        }
        else if (Ends.size() == 1 && Noun != TopLevelNoun)
        {
            // A direct child of a known section is one object, such as a mesh. Deeper entries
            // leave Owner alone, so their damage counts for that object.
            Owner = Index;
        }
        // False for the section entry itself, whose own damage is worded as that of a top-level
        // entry.
        const bool SectionObject = Owner != TopLevel;
        const size_t Kind = SectionObject ? Noun : TopLevelNoun;
        const uint32_t Within = View.GetEntry(SectionObject ? TopLevel : Owner).MagicValue;
        const uint32_t ParentEnd = Ends.empty() ? Count : Ends.back();
        // Formed in 64 bits, since a damaged DescendantCount near the 32-bit limit would otherwise
        // wrap to a small end and hide the overflow.
        const uint64_t End = uint64_t(Index) + 1 + Entry.DescendantCount;
        // Comparing with the last owner counts an object once, however many entries in its subtree
        // overflow. One remembered index is enough because an owner's entries follow each other
        // without a gap.
        if (End > ParentEnd && LastOverflow != Owner)
        {
            Damage.Add(OverflowKinds[Kind], Within);
            LastOverflow = Owner;
        }
        // Counted apart from overflow, so an object with both sorts of damage appears in both
        // messages.
        if (!View.HasDataInside(Index) && LastOutside != Owner)
        {
            Damage.Add(OutsideKinds[Kind], Within);
            LastOutside = Owner;
        }
        // Cut to the parent's end, so the ends never grow from the outside inwards and testing the
        // innermost is enough. Say entry 0 has 2 descendants and ends at 3, and entry 1 claims 5:
        // its end 7 becomes 3, entry 2 counts as its child, and entry 3 closes both and is
        // top-level again. A leaf pushes Index + 1 and is closed at the next entry.
        Ends.push_back(End < ParentEnd ? static_cast<uint32_t>(End) : ParentEnd);
    }
}

// Calls Handle(child cursor) for each child of Cursor whose magic is Magic.
template <typename Handler>
void ForEachChild(const FrameCursor& Cursor, uint32_t Magic, Handler&& Handle)
{
    // Children with another magic value are passed over without being noted as damage.
    for (FrameCursor Child = FirstChild(Cursor); IsValid(Child); Next(Child))
    {
        if (GetMagic(Child) == Magic)
        {
            Handle(Child);
        }
    }
}

// Gives null for an index past the end. The pointer goes stale when the array is resized or
// replaced.
template <typename Element>
const Element* ElementAt(const zarvel::Vector<Element>& Array, uint32_t Index)
{
    return Index < Array.size() ? &Array[Index] : nullptr;
}

// Takes the references from the cursor's children without checking the cursor's own magic value,
// unlike the skeleton, mesh and form decoders.
void DecodeTransformChannel(ReferenceList& Channel, const FrameCursor& Cursor)
{
    Channel = ReferenceList();
    ForEachChild(Cursor, DataExtensionReferenceMagicValue,
                 [&](const FrameCursor& Child) { ReadReferenceList(Channel, Child); });
}

void DecodeSkeleton(LegacySkeleton& Skeleton, const FrameCursor& Cursor)
{
    // Reset before the magic check, so an object of the wrong kind leaves an empty skeleton and
    // still fills its place in the array.
    Skeleton = LegacySkeleton();
    if (GetMagic(Cursor) != SkeletonMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, BoneSectionMagicValue, [&](const FrameCursor& Section) {
        // Clearing here means that the last bone section wins if an object has more than one; the
        // other decoders treat repeated sections the same way.
        Skeleton.Bones.clear();
        ForEachChild(Section, BoneMagicValue, [&](const FrameCursor& Bone) {
            // A short bone is noted but still stored, so the parent indices of the other bones
            // keep pointing at the right ones.
            NoteIfShort(Bone, 68, ShortBones);
            Skeleton.Bones.push_back(GetObject(Bone));
        });
    });
}

void DecodeForm(LegacyForm& Form, const FrameCursor& Cursor)
{
    Form = LegacyForm();
    if (GetMagic(Cursor) != FormMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, FormSkeletonSectionMagicValue, [&](const FrameCursor& Section) {
        Form.FormSkeletons.clear();
        ForEachChild(Section, FormSkeletonMagicValue, [&](const FrameCursor& Child) {
            // The reference is used only until the next emplace_back, which may move the elements.
            LegacyFormSkeleton& Skeleton = Form.FormSkeletons.emplace_back();
            Skeleton.Data = GetObject(Child);
            NoteIfShort(Child, 4, ShortFormSkeletons);
            // If the entry repeats, the last pose weights replace the earlier ones, as do the
            // other single arrays in this decoder.
            ForEachChild(Child, FormPoseWeightsMagicValue,
                         [&](const FrameCursor& Weights) { Skeleton.PoseWeights = GetObject(Weights); });
            ForEachChild(Child, FormBoneChannelsMagicValue,
                         [&](const FrameCursor& Channels) {
                             // The stray bytes are only noted here; GetBoneChannelCount leaves
                             // them out because it counts whole 4-byte indices.
                             NoteIfPartial(Channels, 4, PartialBoneChannels);
                             Skeleton.BoneChannels = GetObject(Channels);
                         });
        });
    });
    ForEachChild(Cursor, FormMeshSectionMagicValue, [&](const FrameCursor& Section) {
        Form.FormMeshes.clear();
        ForEachChild(Section, FormMeshMagicValue, [&](const FrameCursor& Child) {
            // Added even when the data is too short, so that form mesh indices keep matching the
            // order of the children.
            LegacyFormMesh& Mesh = Form.FormMeshes.emplace_back();
            Mesh.Data = GetObject(Child);
            NoteIfShort(Child, 4, ShortFormMeshes);
            ForEachChild(Child, FormVertexSetWeightsMagicValue,
                         [&](const FrameCursor& Weights) { Mesh.VertexSetWeights = GetObject(Weights); });
            ForEachChild(Child, FormMeshBoneSectionMagicValue, [&](const FrameCursor& Bones) {
                // Belongs to the form mesh added just above, so each mesh has its own bone list.
                Mesh.MeshBones.clear();
                ForEachChild(Bones, FormMeshBoneMagicValue,
                             [&](const FrameCursor& Bone) {
                                 NoteIfShort(Bone, 4, ShortMeshBones);
                                 Mesh.MeshBones.push_back(GetObject(Bone));
                             });
            });
        });
    });
}

// One position per vertex, in 32-bit words from the start of the records, for every record
// that lies whole within the data. The walk stops at the first record that runs past the end,
// so that vertex and all after it are unweighted.
zarvel::Vector<uint32_t> FindWeightRecords(ObjectBytes Weights)
{
    zarvel::Vector<uint32_t> Positions;
    // The count stands in the first word of a 12-byte header, and the records start right behind
    // that header.
    const uint32_t VertexCount = Weights.Word(0);
    const ObjectBytes Records = Weights.From(12);
    const uint64_t WordCount = Records.Size / 4;
    uint64_t At = 0;
    // The stated count only limits the walk and reserves nothing, so a damaged count cannot cause
    // a large allocation.
    while (Positions.size() < VertexCount && At < WordCount)
    {
        // A record is a pair count and then two words per pair. Words 2, b, w, b, w, 1, b, w hold
        // a record from 0 to 5 and one from 5 to 8, so Positions becomes 0 and 5. A count of 0
        // still takes one word, so each step moves forward and the loop ends.
        const uint64_t End = At + 1 + 2 * uint64_t(Records.Word(static_cast<uint32_t>(4 * At)));
        if (End > WordCount)
        {
            break;
        }
        // At is below WordCount, which is at most 2^30, so it fits 32 bits, as does the byte
        // offset 4 * At used above.
        Positions.push_back(static_cast<uint32_t>(At));
        At = End;
    }
    return Positions;
}

// A mesh field is its Dimension u32, then whole elements of Dimension floats: a field without
// its Dimension, with data but no floats per element, or ending inside an element is damaged.
void NoteFieldDamage(const FrameCursor& Field)
{
    // Data outside the frame directory is left to CheckEntryTree, so it is not counted a second
    // time here.
    if (NoteIfShort(Field, 4, BrokenFields) || !HasDataInside(Field))
    {
        return;
    }
    const ObjectBytes Data = GetObject(Field);
    const uint64_t ElementSize = uint64_t(Data.Word(0)) * 4;
    const uint32_t Elements = Data.Size - 4;
    // With Dimension 3 an element has 12 bytes, so a field of 32 bytes holds 28 after the
    // Dimension, two elements and 4 stray bytes, and is noted. A Dimension of 0 is noted only when
    // data follows it.
    if (Elements != 0 && (ElementSize == 0 || Elements % ElementSize != 0))
    {
        NoteDamage(Field, BrokenFields);
    }
}

// Mostly stores where each array lies and notes its damage; numbers are read later by the
// accessors. Only the weights are walked here, because their records vary in length.
void DecodeMesh(LegacyMesh& Mesh, const FrameCursor& Cursor)
{
    Mesh = LegacyMesh();
    if (GetMagic(Cursor) != MeshMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, MeshVertexSetSectionMagicValue, [&](const FrameCursor& Section) {
        Mesh.VertexSets.clear();
        // One set per vertex set child, in file order, which is the order GetVertexSet indexes.
        ForEachChild(Section, MeshVertexSetMagicValue, [&](const FrameCursor& Child) {
            LegacyVertexSet& Set = Mesh.VertexSets.emplace_back();
            // The parts may come in any order, as each case fills a different member of the set.
            for (FrameCursor Part = FirstChild(Child); IsValid(Part); Next(Part))
            {
                switch (GetMagic(Part))
                {
                case MeshVerticesMagicValue:
                    // A position is three floats, 12 bytes; a normal below has the same size.
                    NoteIfPartial(Part, 12, PartialPositions);
                    Set.Positions = GetObject(Part);
                    break;
                case MeshNormalsMagicValue:
                    NoteIfPartial(Part, 12, PartialNormals);
                    Set.Normals = GetObject(Part);
                    break;
                case MeshFieldSectionMagicValue:
                    Set.Fields.clear();
                    for (FrameCursor Field = FirstChild(Part); IsValid(Field); Next(Field))
                    {
                        // A damaged field is stored all the same: dropping it would shift the
                        // index of each field after it.
                        NoteFieldDamage(Field);
                        Set.Fields.push_back(GetObject(Field)); // one field per child, whatever its magic
                    }
                    break;
                default:
                    break;
                }
            }
        });
    });
    ForEachChild(Cursor, MeshTrianglesMagicValue, [&](const FrameCursor& Child) {
        // A triangle is six 4-byte indices, three for positions and three for normals.
        NoteIfPartial(Child, 24, PartialTriangles);
        Mesh.Triangles = GetObject(Child);
    });
    ForEachChild(Cursor, MeshWeightsMagicValue, [&](const FrameCursor& Child) {
        Mesh.Weights = GetObject(Child);
        // Must follow the assignment of Weights. The positions found here let the accessors reach
        // any vertex without walking the records again.
        Mesh.WeightRecords = FindWeightRecords(Mesh.Weights);
        // A header that is not all there, or vertices the records ran out before.
        if (!NoteIfShort(Child, 12, CutWeights) && HasDataInside(Child) &&
            Mesh.WeightRecords.size() < Mesh.Weights.Word(0))
        {
            NoteDamage(Child, CutWeights);
        }
    });
}

// Expects a fresh Pass, since it does not reset the whole of it as the object decoders do.
void DecodeRenderPass(LegacyRenderPass& Pass, const FrameCursor& Cursor)
{
    Pass.Data = GetObject(Cursor);
    NoteIfShort(Cursor, 8, ShortRenderPasses);
    ForEachChild(Cursor, RenderPassFieldSectionMagicValue, [&](const FrameCursor& Section) {
        Pass.Fields.clear();
        // Starts again with each field section, in step with Fields, because the ordinals below
        // index into the triangle records.
        Pass.AssignedCount = 0;
        for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
        {
            LegacyRenderPassField& Field = Pass.Fields.emplace_back();
            Field.Data = GetObject(Child);
            // Stays 0 unless the field has a constant, and 0 is how the accessors recognise a
            // field that takes its indices from the triangle records.
            Field.ConstantCount = 0;
            if (GetMagic(Child) == RenderPassFieldConstantMagicValue)
            {
                NoteIfPartial(Child, 4, PartialConstants);
                Field.Constant = Field.Data;
                // Whole words only, so 10 bytes of constant data give 2 words.
                Field.ConstantCount = Field.Data.CountOf(4);
            }
            else if (GetMagic(Child) == RenderPassFieldAssignmentMagicValue)
            {
                NoteIfShort(Child, 4, ShortFieldAssignments);
            }
            // Fields without constant words are numbered among themselves: assigned, constant,
            // assigned gives the ordinals 0, 0 and 1 and an AssignedCount of 2. A constant field
            // without one whole word is numbered too.
            Field.AssignedOrdinal = Field.ConstantCount == 0 ? Pass.AssignedCount++ : 0;
        }
    });
    // The fields come first, so the record size is known when the triangles are judged.
    ForEachChild(Cursor, RenderPassTrianglesMagicValue, [&](const FrameCursor& Child) {
        Pass.Triangles = GetObject(Child);
        // Compares the whole records present with the count stated in the first word; data outside
        // the frame directory has been counted already.
        if (!NoteIfShort(Child, 4, CutPassTriangles) && HasDataInside(Child) &&
            GetRenderPassTriangleCount(Pass) < Pass.Triangles.Word(0))
        {
            NoteDamage(Child, CutPassTriangles);
        }
    });
}

void DecodeModel(LegacyModel& Model, const FrameCursor& Cursor)
{
    Model = LegacyModel();
    if (GetMagic(Cursor) != ModelMagicValue)
    {
        return;
    }
    Model.Data = GetObject(Cursor);
    NoteIfShort(Cursor, 4, ShortModels);
    ForEachChild(Cursor, RenderPassSectionMagicValue, [&](const FrameCursor& Section) {
        // The render passes of a later section replace those of an earlier one.
        Model.RenderPasses.clear();
        ForEachChild(Section, RenderPassMagicValue,
                     [&](const FrameCursor& Child) { DecodeRenderPass(Model.RenderPasses.emplace_back(), Child); });
    });
}

// A material without a diffuse texture entry keeps HasDiffuseTexture false and an empty
// DiffuseTexture, whose fields all read as 0.
void DecodeMaterial(LegacyMaterial& Material, const FrameCursor& Cursor)
{
    Material = LegacyMaterial();
    if (GetMagic(Cursor) != MaterialMagicValue)
    {
        return;
    }
    ForEachChild(Cursor, DEP_MaterialSimpleDiffuseColor,
                 [&](const FrameCursor& Child) { Material.DiffuseColor = GetObject(Child); });
    ForEachChild(Cursor, DEP_MaterialSimpleDiffuseTexture, [&](const FrameCursor& Child) {
        NoteIfShort(Child, 12, ShortDiffuseTextures);
        Material.DiffuseTexture = GetObject(Child);
        // Kept as a flag of its own, because a texture entry with short or missing data reads as
        // zeros just like no entry at all.
        Material.HasDiffuseTexture = true;
    });
}

// Does not check the cursor's magic value; whatever references and images its children hold are
// taken.
void DecodeTexture(LegacyTexture& Texture, const FrameCursor& Cursor)
{
    Texture = LegacyTexture();
    ForEachChild(Cursor, DataExtensionReferenceMagicValue,
                 [&](const FrameCursor& Child) { ReadReferenceList(Texture.References, Child); });
    ForEachChild(Cursor, TextureImageSectionMagicValue, [&](const FrameCursor& Section) {
        Texture.Images.clear();
        ForEachChild(Section, TextureMapImageMagicValue, [&](const FrameCursor& Child) {
            NoteIfShort(Child, 12, ShortTextureImages);
            // The header and what follows its 12 bytes are stored as two ranges, so the image data
            // can be used without adding the header size.
            Texture.Images.push_back({GetObject(Child), GetObject(Child, 12)});
        });
    });
}

// Shared by vector and transform tracks, which differ only in the magic value of their entries;
// both have a 12-byte header before the data.
void DecodeTracks(zarvel::Vector<LegacyTrack>& Tracks, const FrameCursor& Section, uint32_t KeysMagic)
{
    Tracks.clear();
    ForEachChild(Section, KeysMagic, [&](const FrameCursor& Child) {
        NoteIfShort(Child, 12, ShortTracks);
        Tracks.push_back({GetObject(Child), GetObject(Child, 12)});
    });
}

void DecodeAnimation(LegacyAnimation& Animation, const FrameCursor& Cursor)
{
    Animation = LegacyAnimation();
    if (GetMagic(Cursor) != AnimationMagicValue)
    {
        return;
    }
    // Each section fills its own array, so the order of the two in the file does not matter.
    ForEachChild(Cursor, AnimationVectorTrackSectionMagicValue, [&](const FrameCursor& Section) {
        DecodeTracks(Animation.VectorTracks, Section, AnimationVectorTrackKeysMagicValue);
    });
    ForEachChild(Cursor, AnimationTransformTrackSectionMagicValue, [&](const FrameCursor& Section) {
        DecodeTracks(Animation.TransformTracks, Section, AnimationTransformTrackKeysMagicValue);
    });
}

// Sizes the array to the section's children plus the empty element 0 and decodes child k
// into element k.
template <typename Element, typename Decoder>
void DecodeSection(zarvel::Vector<Element>& Array, const FrameCursor& Section, Decoder&& Decode)
{
    // A second section of the same kind replaces the first one's elements. Clearing before the
    // resize gives each element its default value again.
    Array.clear();
    // Three children give four elements, with the objects at 1 to 3. Sizing the array first lets
    // each child be decoded in place, without elements moving.
    Array.resize(size_t(CountChildren(Section)) + 1);
    size_t Index = 1;
    for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
    {
        // The index moves on even when the decoder finds the wrong magic value and leaves the
        // element empty, so the objects behind it keep their numbers.
        Decode(Array[Index++], Child);
    }
}

// Strings are looked up while the section is read, so the version string table has to be loaded by
// then.
void ReadVersionSection(LegacyScene& Scene, const FrameCursor& Section)
{
    for (FrameCursor Child = FirstChild(Section); IsValid(Child); Next(Child))
    {
        const ObjectBytes Data = GetObject(Child);
        if (GetMagic(Child) == RuntimeVersionMagicValue)
        {
            NoteIfShort(Child, 16, ShortVersions);
            for (uint32_t Index = 0; Index < 4; ++Index)
            {
                // A missing word reads as UINT32_MAX instead of 0, because 0 could name a real
                // string while the missing one must come out empty.
                Scene.Version.RuntimeVersion[Index] = GetString(Child, Data.Word(4 * Index, UINT32_MAX));
            }
        }
        else if (GetMagic(Child) == ExporterVersionMagicValue)
        {
            NoteIfShort(Child, 12, ShortVersions);
            for (uint32_t Index = 0; Index < 3; ++Index)
            {
                // The same rule for missing words as for the runtime version, with three strings
                // in 12 bytes instead of four in 16.
                Scene.Version.ExporterVersion[Index] = GetString(Child, Data.Word(4 * Index, UINT32_MAX));
            }
            ForEachChild(Child, ModelerAxisSystemMagicValue, [&](const FrameCursor& Axes) {
                const ObjectBytes AxisData = GetObject(Axes);
                NoteIfShort(Axes, 48, ShortAxisSystems);
                // Only a whole axis system is taken; a cut one would mix old and new values.
                if (AxisData.Has(0, 48))
                {
                    for (uint32_t Index = 0; Index < 12; ++Index)
                    {
                        Scene.Version.AxisSystem[Index] = AxisData.Real(4 * Index);
                    }
                }
            });
        }
    }
}

void LoadStringTable(StringTable& Table, const FrameCursor& Cursor)
{
    // A table whose data lies outside the frame directory was counted by CheckEntryTree; only one
    // whose strings run out within its data is noted here.
    if (!Table.Load(GetObject(Cursor)) && HasDataInside(Cursor))
    {
        NoteDamage(Cursor, CutStringTables);
    }
}

// Handles the top-level entries in file order, with the cursor tied to the version string table,
// not the main one.
void ReadVersionFrameDirectory(LegacyScene& Scene, const FrameDirectoryView& View, DamageTally& Damage)
{
    for (FrameCursor Cursor = RootCursor(&View, &Scene.VersionStringTable, true, &Damage); IsValid(Cursor);
         Next(Cursor))
    {
        if (GetMagic(Cursor) == StringTableMagicValue)
        {
            LoadStringTable(Scene.VersionStringTable, Cursor);
        }
        else if (GetMagic(Cursor) == VersionSectionMagicValue)
        {
            ReadVersionSection(Scene, Cursor);
        }
    }
}

// A frame directory that could not be read whole: one message saying why.
void ReportUnreadFrameDirectory(const ZVNFile& File, uint32_t Index)
{
    const uint32_t Magic = File.GetFileDirectoryEntry(Index).MagicValue;
    const uint32_t Start = File.GetFileDirectoryEntry(Index).FileRelativeLocationLow;
    // Index + 1 is a real entry, because frame directories are counted as one fewer than the file
    // directory's entries.
    const uint32_t End = File.GetFileDirectoryEntry(Index + 1).FileRelativeLocationLow;
    const std::string Subject = FrameDirectorySubject(Index, Magic);
    // Messages give positions in the file, so the marker's position is added, in 64 bits, to the
    // location relative to it.
    const uint64_t At = uint64_t(File.GetFileBase()) + Start;
    // An end before the start makes the size meaningless, and End - Start below would wrap to a
    // huge number, so this case is told apart first.
    if (End < Start)
    {
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                          "%s(%d): %s cannot be read: it ends at byte %s, before it starts at byte %s; it was "
                          "skipped.",
                          ZARVEL_HERE, Subject.c_str(), std::to_string(uint64_t(File.GetFileBase()) + End).c_str(),
                          std::to_string(At).c_str());
        return;
    }
    // With the order of the locations in order, what remains is a range whose bytes did not all
    // arrive.
    zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                      "%s(%d): %s cannot be read: its %u %s at byte %s %s past the end of the file; it was "
                      "skipped.",
                      ZARVEL_HERE, Subject.c_str(), End - Start, zarvel::ByteNoun(End - Start),
                      std::to_string(At).c_str(), End - Start == 1 ? "runs" : "run");
}

// A frame directory too short for its header, or whose header states more entries than its
// bytes hold.
void ReportCutEntries(const FrameDirectoryView& View, uint32_t Index, uint32_t Magic)
{
    const std::string Subject = FrameDirectorySubject(Index, Magic);
    // Without a whole header both entry counts read as 0, so the comparison below would find
    // nothing to report.
    if (View.GetSize() < FrameDirectoryHeaderSize)
    {
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                          "%s(%d): %s is %u %s long, shorter than its 16-byte header; it holds nothing.",
                          ZARVEL_HERE, Subject.c_str(), View.GetSize(), zarvel::ByteNoun(View.GetSize()));
        return;
    }
    const uint32_t Stated = View.GetStatedEntryCount();
    const uint32_t Present = View.GetEntryCount();
    // A directory of 100 bytes has room for (100 - 16) / 12 = 7 entries; if it states 10, the
    // message says 3 were dropped. Stating fewer than there is room for is normal, since object
    // data follows the entries.
    if (Stated > Present)
    {
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin,
                          "%s(%d): %s states %u entries, but its bytes hold only %u; the %u past its data were "
                          "dropped.",
                          ZARVEL_HERE, Subject.c_str(), Stated, Present, Stated - Present);
    }
}

} // namespace

// Decodes one top-level entry into the array its magic value stands for. An entry with an unknown
// magic value, or a section the filter leaves out, changes nothing in the scene.
void DispatchSection(LegacyScene& Scene, const FrameCursor& Cursor, uint32_t SectionFilter)
{
    switch (GetMagic(Cursor))
    {
    case StringTableMagicValue:
        // Loaded whatever the filter says, because names and properties of the other objects are
        // looked up in it.
        LoadStringTable(Scene.MainStringTable, Cursor);
        break;
    case DataExtensionSectionMagicValue:
        // Each bit of the filter admits one section; an array whose bit is missing stays empty,
        // and its count is then 0.
        if (SectionFilter & DataExtensionSectionFilter)
            DecodeSection(Scene.DataExtensions, Cursor, DecodeDataExtension);
        break;
    case TransformChannelSectionMagicValue:
        if (SectionFilter & TransformChannelSectionFilter)
            DecodeSection(Scene.TransformChannels, Cursor, DecodeTransformChannel);
        break;
    case MeshSectionMagicValue:
        if (SectionFilter & MeshSectionFilter)
            DecodeSection(Scene.Meshes, Cursor, DecodeMesh);
        break;
    case SkeletonSectionMagicValue:
        if (SectionFilter & SkeletonSectionFilter)
            DecodeSection(Scene.Skeletons, Cursor, DecodeSkeleton);
        break;
    case TextureSectionMagicValue:
        if (SectionFilter & TextureSectionFilter)
            DecodeSection(Scene.Textures, Cursor, DecodeTexture);
        break;
    case MaterialSectionMagicValue:
        if (SectionFilter & MaterialSectionFilter)
            DecodeSection(Scene.Materials, Cursor, DecodeMaterial);
        break;
    case FormSectionMagicValue:
        if (SectionFilter & FormSectionFilter)
            DecodeSection(Scene.Forms, Cursor, DecodeForm);
        break;
    case ModelSectionMagicValue:
        if (SectionFilter & ModelSectionFilter)
            DecodeSection(Scene.Models, Cursor, DecodeModel);
        break;
    case AnimationSectionMagicValue:
        if (SectionFilter & AnimationSectionFilter)
            DecodeSection(Scene.Animations, Cursor, DecodeAnimation);
        break;
    default:
        break;
    }
}

void LoadLegacyScene(LegacyScene& Scene, ZVNFile& File, uint32_t SectionFilter)
{
    // Starts from an empty scene, so nothing of an earlier load remains, even when no frame
    // directory can be read.
    Scene = LegacyScene();
    for (uint32_t Index = 0; Index < File.GetFrameDirectoryCount(); ++Index)
    {
        const uint32_t Magic = File.GetFileDirectoryEntry(Index).MagicValue;
        // Frame directories of other kinds are skipped without a message and without reading their
        // bytes.
        if (Magic != StandardFrameDirectoryMagicValue && Magic != VersionFrameDirectoryMagicValue)
        {
            continue;
        }
        if (!File.LoadFrameDirectory(Index))
        {
            ReportUnreadFrameDirectory(File, Index);
            continue; // did not arrive whole
        }
        // The scene keeps the bytes; moving the buffer keeps its address.
        Scene.FrameDirectoryBytes.push_back(File.TakeFrameDirectory());
        // The reference is good only until the next push_back, which happens in the next round of
        // the loop.
        const zarvel::Vector<uint8_t>& Bytes = Scene.FrameDirectoryBytes.back();
        const FrameDirectoryView View(Bytes.data(), static_cast<uint32_t>(Bytes.size()));
        // Comes before the tree is walked, since the walk covers only the entries that are present
        // and says nothing of the rest.
        ReportCutEntries(View, Index, Magic);
        // One tally per frame directory, so the counts in a message belong to the directory it
        // names.
        DamageTally Damage;
        // Only a standard directory has sections whose children are counted as objects; in a
        // version directory, damage counts for the top-level entry it lies under.
        CheckEntryTree(View, Magic == StandardFrameDirectoryMagicValue, Damage);
        if (Magic == VersionFrameDirectoryMagicValue)
        {
            ReadVersionFrameDirectory(Scene, View, Damage);
        }
        else
        {
            // The sections are decoded in file order. If two standard directories hold the same
            // section, the later one's objects replace the earlier one's.
            for (FrameCursor Cursor = RootCursor(&View, &Scene.MainStringTable, true, &Damage); IsValid(Cursor);
                 Next(Cursor))
            {
                DispatchSection(Scene, Cursor, SectionFilter);
            }
        }
        // Comes last, when both the tree check and the decoders have added their damage to the
        // tally.
        Damage.Report(FrameDirectorySubject(Index, Magic));
    }
}

// The counts of these arrays include the empty element 0: a section with three children gives 4,
// and a section that was never loaded gives 0. A loop over real objects therefore starts at 1, and
// index 0 gives an empty object, not null, once the section was loaded.
uint32_t GetDataExtensionCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.DataExtensions.size()); }
const DataExtension* GetDataExtension(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.DataExtensions, Index); }
uint32_t GetTransformChannelCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.TransformChannels.size()); }
const ReferenceList* GetTransformChannel(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.TransformChannels, Index); }
uint32_t GetTextureCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Textures.size()); }
const LegacyTexture* GetTexture(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Textures, Index); }
uint32_t GetSkeletonCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Skeletons.size()); }
const LegacySkeleton* GetSkeleton(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Skeletons, Index); }
uint32_t GetMeshCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Meshes.size()); }
const LegacyMesh* GetMesh(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Meshes, Index); }
uint32_t GetFormCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Forms.size()); }
const LegacyForm* GetForm(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Forms, Index); }
uint32_t GetMaterialCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Materials.size()); }
const LegacyMaterial* GetMaterial(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Materials, Index); }
uint32_t GetModelCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Models.size()); }
const LegacyModel* GetModel(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Models, Index); }
uint32_t GetAnimationCount(const LegacyScene& Scene) { return static_cast<uint32_t>(Scene.Animations.size()); }
const LegacyAnimation* GetAnimation(const LegacyScene& Scene, uint32_t Index) { return ElementAt(Scene.Animations, Index); }

// Null when there is no such channel; otherwise the name is looked up among the data extensions
// that the channel refers to.
const char* GetTransformChannelName(const LegacyScene& Scene, uint32_t Channel)
{
    const ReferenceList* List = GetTransformChannel(Scene, Channel);
    return List == nullptr ? nullptr
                           : GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, *List, "__ObjectName");
}

// The names come from the data extensions, so a scene loaded with a filter that leaves these out
// has none to search.
const char* GetTextureName(const LegacyScene& Scene, const LegacyTexture& Texture)
{
    return GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, Texture.References, "__ObjectName");
}

const char* GetTextureFileName(const LegacyScene& Scene, const LegacyTexture& Texture)
{
    return GetStandardProperty(Scene.DataExtensions, Scene.MainStringTable, Texture.References, "__FileName");
}

// Counts the references that point at no loaded data extension. If that section was filtered out,
// its array is empty and each reference counts.
uint32_t CountReferencesOutside(const LegacyScene& Scene, const ReferenceList& List)
{
    uint32_t Count = 0;
    for (uint32_t Index : List.Indices)
    {
        Count += Index >= Scene.DataExtensions.size() ? 1 : 0;
    }
    return Count;
}

uint32_t GetBoneCount(const LegacySkeleton& Skeleton)
{
    return static_cast<uint32_t>(Skeleton.Bones.size());
}

namespace
{
// Bone data: ParentIndex u32 at 0, Position f32[3] at 4, Orientation f32[4] at 16,
// ScaleShear f32[9] at 32; each field defaults on its own when the data is short.
ObjectBytes BoneData(const LegacySkeleton& Skeleton, uint32_t Bone)
{
    // Empty bytes for a bone that does not exist make its fields read as the same defaults as
    // those of a cut bone.
    return Bone < Skeleton.Bones.size() ? Skeleton.Bones[Bone] : ObjectBytes{};
}

// The default applies to each float alone: a bone cut at 40 bytes keeps its ScaleShear floats at
// 32 and 36 and takes the other seven from the defaults.
void ReadReals(ObjectBytes Data, uint32_t Offset, uint32_t Count, const float* Defaults, float* Values)
{
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        Values[Index] = Data.Real(Offset + 4 * Index, Defaults[Index]);
    }
}
} // namespace

// A missing parent index reads as 0, just like a bone that names bone 0 as its parent.
uint32_t GetBoneParentIndex(const LegacySkeleton& Skeleton, uint32_t Bone)
{
    return BoneData(Skeleton, Bone).Word(0);
}

void GetBonePosition(const LegacySkeleton& Skeleton, uint32_t Bone, float Position[3])
{
    static const float Zero[3] = {0, 0, 0};
    ReadReals(BoneData(Skeleton, Bone), 4, 3, Zero, Position);
}

void GetBoneOrientation(const LegacySkeleton& Skeleton, uint32_t Bone, float Orientation[4])
{
    // The rotation that changes nothing, with the real part last, so a bone without an orientation
    // is not turned.
    static const float Identity[4] = {0, 0, 0, 1};
    ReadReals(BoneData(Skeleton, Bone), 16, 4, Identity, Orientation);
}

void GetBoneScaleShear(const LegacySkeleton& Skeleton, uint32_t Bone, float ScaleShear[9])
{
    // The 3x3 identity matrix, so a bone without these floats is neither scaled nor sheared.
    static const float Identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ReadReals(BoneData(Skeleton, Bone), 32, 9, Identity, ScaleShear);
}

const LegacyFormSkeleton* GetFormSkeleton(const LegacyForm& Form, uint32_t Index) { return ElementAt(Form.FormSkeletons, Index); }
const LegacyFormMesh* GetFormMesh(const LegacyForm& Form, uint32_t Index) { return ElementAt(Form.FormMeshes, Index); }
// Reads as 0 when the form skeleton is too short to hold an index; index 0 is the empty element of
// the skeleton array.
uint32_t GetFormSkeletonIndex(const LegacyFormSkeleton& FormSkeleton) { return FormSkeleton.Data.Word(0); }
uint32_t GetBoneChannelCount(const LegacyFormSkeleton& FormSkeleton) { return FormSkeleton.BoneChannels.CountOf(4); }
uint32_t GetBoneChannel(const LegacyFormSkeleton& FormSkeleton, uint32_t Bone)
{
    // The check on the count also keeps 4 * Bone within 32 bits, since the index then lies inside
    // the data.
    return Bone < GetBoneChannelCount(FormSkeleton) ? FormSkeleton.BoneChannels.Word(4 * Bone) : 0;
}
uint32_t GetFormMeshIndex(const LegacyFormMesh& FormMesh) { return FormMesh.Data.Word(0); }
uint32_t GetMeshBoneCount(const LegacyFormMesh& FormMesh) { return static_cast<uint32_t>(FormMesh.MeshBones.size()); }
uint32_t GetMeshBone(const LegacyFormMesh& FormMesh, uint32_t Index)
{
    // An index past the end and an entry with too little data both give 0, so a caller that must
    // tell them apart has to compare with GetMeshBoneCount first.
    return Index < FormMesh.MeshBones.size() ? FormMesh.MeshBones[Index].Word(0) : 0;
}

namespace
{
// Only whole elements can be reached, so the pointer always has ElementSize bytes behind it;
// otherwise the result is null.
const uint8_t* ElementOf(ObjectBytes Data, uint32_t ElementSize, uint32_t Index)
{
    return Index < Data.CountOf(ElementSize) ? Data.Data + size_t(Index) * ElementSize : nullptr;
}
} // namespace

// A partial position at the end does not count: 40 bytes hold three positions and 4 bytes that are
// left out.
uint32_t GetPositionCount(const LegacyVertexSet& Set) { return Set.Positions.CountOf(12); }
const uint8_t* GetPosition(const LegacyVertexSet& Set, uint32_t Index) { return ElementOf(Set.Positions, 12, Index); }
uint32_t GetNormalCount(const LegacyVertexSet& Set) { return Set.Normals.CountOf(12); }
const uint8_t* GetNormal(const LegacyVertexSet& Set, uint32_t Index) { return ElementOf(Set.Normals, 12, Index); }
uint32_t GetFieldCount(const LegacyVertexSet& Set) { return static_cast<uint32_t>(Set.Fields.size()); }

uint32_t GetFieldDimension(const LegacyVertexSet& Set, uint32_t Field)
{
    // A field that does not exist has Dimension 0, which makes its element count 0 and keeps the
    // functions below from indexing Fields out of range.
    return Field < Set.Fields.size() ? Set.Fields[Field].Word(0) : 0;
}

uint32_t GetFieldElementCount(const LegacyVertexSet& Set, uint32_t Field)
{
    // Formed in 64 bits: a Dimension of 0x40000000 makes 2^32 bytes, which would be 0 in 32 bits.
    // The next check turns away both zero and sizes beyond 32 bits.
    const uint64_t ElementSize = uint64_t(GetFieldDimension(Set, Field)) * 4;
    if (ElementSize == 0 || ElementSize > UINT32_MAX)
    {
        return 0; // a field without floats per element has no elements
    }
    // The elements start behind the 4-byte Dimension, and a partial one at the end is not counted.
    return Set.Fields[Field].From(4).CountOf(static_cast<uint32_t>(ElementSize));
}

const uint8_t* GetFieldElement(const LegacyVertexSet& Set, uint32_t Field, uint32_t Element)
{
    if (Element >= GetFieldElementCount(Set, Field))
    {
        return nullptr;
    }
    // With Dimension 2, element 3 starts at 4 + 3 * 2 * 4 = 28.
    return Set.Fields[Field].Data + 4 + size_t(Element) * GetFieldDimension(Set, Field) * 4;
}

// Takes the null that GetPosition, GetNormal and GetFieldElement give for a bad index and reads it
// as 0. Index itself is not checked, so the caller keeps it below the number of floats in the
// element.
float ReadElementReal(const uint8_t* Element, uint32_t Index)
{
    return Element != nullptr ? zarvel::ReadReal32LE(Element + 4 * size_t(Index)) : 0.0f;
}

const LegacyVertexSet* GetVertexSet(const LegacyMesh& Mesh, uint32_t Index) { return ElementAt(Mesh.VertexSets, Index); }
// Whole triangles of 24 bytes; the index accessors below rely on this count as their bound.
uint32_t GetTriangleCount(const LegacyMesh& Mesh) { return Mesh.Triangles.CountOf(24); }

uint32_t GetTrianglePositionIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner)
{
    // The three position indices come first in a triangle: triangle 2, corner 1 is read at 24 * 2
    // + 4 = 52.
    return Triangle < GetTriangleCount(Mesh) && Corner < 3 ? Mesh.Triangles.Word(24 * Triangle + 4 * Corner) : 0;
}

uint32_t GetTriangleNormalIndex(const LegacyMesh& Mesh, uint32_t Triangle, uint32_t Corner)
{
    // The normal indices follow 12 bytes behind the position indices, so triangle 2, corner 1 is
    // read at 64.
    return Triangle < GetTriangleCount(Mesh) && Corner < 3 ? Mesh.Triangles.Word(24 * Triangle + 12 + 4 * Corner) : 0;
}

namespace
{
// The word at Word of the weight records.
uint32_t WeightWord(const LegacyMesh& Mesh, uint64_t Word)
{
    // Words count from behind the 12-byte header, like the positions in WeightRecords. The limit
    // keeps 4 * Word from wrapping in the cast.
    return Word < UINT32_MAX / 4 ? Mesh.Weights.From(12).Word(static_cast<uint32_t>(4 * Word)) : 0;
}
} // namespace

uint32_t GetVertexWeightCount(const LegacyMesh& Mesh, uint32_t Vertex)
{
    // A record starts with its pair count. A vertex without a whole record has no position in
    // WeightRecords and so has no weights.
    return Vertex < Mesh.WeightRecords.size() ? WeightWord(Mesh, Mesh.WeightRecords[Vertex]) : 0;
}

uint32_t GetVertexWeightBone(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair)
{
    if (Pair >= GetVertexWeightCount(Mesh, Vertex))
    {
        return 0;
    }
    // Pairs follow the count as bone, then weight. For the record at word 5, pair 0 has its bone
    // at word 6 and its weight at word 7.
    return WeightWord(Mesh, Mesh.WeightRecords[Vertex] + 1 + 2 * uint64_t(Pair));
}

float GetVertexWeight(const LegacyMesh& Mesh, uint32_t Vertex, uint32_t Pair)
{
    if (Pair >= GetVertexWeightCount(Mesh, Vertex))
    {
        return 0.0f;
    }
    // The word behind the bone index holds the bits of a float, so it is reinterpreted and not
    // converted as a number.
    return std::bit_cast<float>(WeightWord(Mesh, Mesh.WeightRecords[Vertex] + 2 + 2 * uint64_t(Pair)));
}

// A model too short for its form index gives 0, which selects the empty element of the form array.
uint32_t GetModelFormIndex(const LegacyModel& Model) { return Model.Data.Word(0); }
const LegacyRenderPass* GetRenderPass(const LegacyModel& Model, uint32_t Index) { return ElementAt(Model.RenderPasses, Index); }
uint32_t GetRenderPassFormMesh(const LegacyRenderPass& Pass) { return Pass.Data.Word(0); }
uint32_t GetRenderPassMaterial(const LegacyRenderPass& Pass) { return Pass.Data.Word(4); }

namespace
{
// A record is the mesh triangle's index, then for each of the 3 corners one index per assigned
// field. With 2 assigned fields that is 1 + 3 * 2 = 7 words. AssignedCount must therefore be final
// before any triangle is read.
uint32_t RecordWords(const LegacyRenderPass& Pass)
{
    return 1 + 3 * Pass.AssignedCount;
}
} // namespace

uint32_t GetRenderPassTriangleCount(const LegacyRenderPass& Pass)
{
    // The first word states the count, and the records behind it decide how many can be read.
    // Taking the smaller of the two keeps the accessors below inside the data.
    const uint32_t Stated = Pass.Triangles.Word(0);
    const uint32_t Present = Pass.Triangles.From(4).CountOf(4 * RecordWords(Pass));
    return Stated < Present ? Stated : Present;
}

uint32_t GetRenderPassMeshTriangle(const LegacyRenderPass& Pass, uint32_t Triangle)
{
    // The index is the record's first word: with records of 7 words, triangle 2 is read at 4 + 4 *
    // 7 * 2 = 60.
    return Triangle < GetRenderPassTriangleCount(Pass) ? Pass.Triangles.Word(4 + 4 * RecordWords(Pass) * Triangle) : 0;
}

uint32_t GetRenderPassFieldIndex(const LegacyRenderPass& Pass, uint32_t Field, uint32_t Triangle, uint32_t Corner)
{
    // A constant field has no place in the records and its ordinal of 0 belongs to another field,
    // so it is turned away here.
    if (Field >= Pass.Fields.size() || Pass.Fields[Field].ConstantCount != 0 || Corner >= 3 ||
        Triangle >= GetRenderPassTriangleCount(Pass))
    {
        return 0;
    }
    // Indices are grouped by corner, then by ordinal. With 2 assigned fields, corner 1 and ordinal
    // 1 give word 1 + 2 * 1 + 1 = 4, and for triangle 2 the offset is 4 + 4 * (7 * 2 + 4) = 76.
    const uint32_t Word = 1 + Pass.AssignedCount * Corner + Pass.Fields[Field].AssignedOrdinal;
    return Pass.Triangles.Word(4 + 4 * (RecordWords(Pass) * Triangle + Word));
}

// Null both for a field that does not exist and for one that takes its values through the triangle
// records. The pointer has GetRenderPassConstantCount words behind it.
const uint8_t* GetRenderPassConstant(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() && Pass.Fields[Field].ConstantCount != 0 ? Pass.Fields[Field].Constant.Data
                                                                                : nullptr;
}

uint32_t GetRenderPassConstantCount(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() ? Pass.Fields[Field].ConstantCount : 0;
}

// The mesh field index is the first word of an assigned field. In a constant field the same word
// is the start of the constant, so the constant count tells a caller how to take it.
uint32_t GetRenderPassMeshField(const LegacyRenderPass& Pass, uint32_t Field)
{
    return Field < Pass.Fields.size() ? Pass.Fields[Field].Data.Word(0) : 0;
}

// Worth asking before the three accessors below, as they give 0 both for a missing texture and for
// a stored 0.
bool MaterialHasTexture(const LegacyMaterial& Material) { return Material.HasDiffuseTexture; }
uint32_t GetMaterialColorField(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(0); }
uint32_t GetMaterialTextureIndex(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(4); }
uint32_t GetMaterialTextureCoordinateField(const LegacyMaterial& Material) { return Material.DiffuseTexture.Word(8); }

// Width, height and format are the three words of the 12-byte header; those that a cut header
// lacks read as 0.
uint32_t GetTextureImageWidth(const LegacyTextureImage& Image) { return Image.Header.Word(0); }
uint32_t GetTextureImageHeight(const LegacyTextureImage& Image) { return Image.Header.Word(4); }
uint32_t GetTextureImageFormat(const LegacyTextureImage& Image) { return Image.Header.Word(8); }
// The channel is the header's first word and the type its third, at byte 8.
uint32_t GetTransformTrackChannel(const LegacyTrack& Track) { return Track.Header.Word(0); }
uint32_t GetTrackType(const LegacyTrack& Track) { return Track.Header.Word(8); }

} // namespace zvn2zv2
