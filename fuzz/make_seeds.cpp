// Writes the seed corpora of the fuzz targets: zvn2zv2_fuzz_seeds DIR

#include "fjorn_test_writer.h"
#include "sample_settings.h"
#include "zvn_sample.h"
#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"
#include "zv2_test_writer.h"

#include "export/zarvel_export_requesters.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_zimble.h"
#include "video_decoder/fjorn_test_bits.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace zvntest;
using namespace zvn2zv2;

namespace
{

// Small ZV2 files built by hand: the empty file, a tree that uses every kind of member, and a
// file whose root type was left out (read through the compiled-in file_info).
std::vector<Bytes> ZV2Seeds()
{
    using namespace zarvel;
    std::vector<Bytes> Seeds;
    Seeds.push_back(ZV2TestFile().Write());

    ZV2TestFile Tree;
    // A record of this type takes 6 bytes: a 32-bit integer and two single bytes.
    const FileReference Leaf = Tree.AddType(6, {{Int32Member, "Int32"}, {UInt8Member, "Mark", std::nullopt, 2}});
    // Eight zero bytes whose first four become a pointer to Leaf; the root's Switch member names
    // this block as its type.
    const FileReference Switch = Tree.Add(6, Bytes(8, 0));
    Tree.AddPointer(Switch, Leaf);
    const FileReference Nested = Tree.AddType(6, {{Int16Member, "A"}, {NormalUInt16Member, "B"}});
    Tree.RootType = Tree.AddType(6, {{ReferenceMember, "Object", Leaf},
                                     {StringMember, "Name"},
                                     {ArrayOfReferencesMember, "Refs", Leaf},
                                     {ReferenceToArrayMember, "Array", Leaf},
                                     {VariantReferenceMember, "Variant"},
                                     {SwitchableTypeMember, "Switch", Switch},
                                     {ReferenceToVariantArrayMember, "Variants"},
                                     {TransformMember, "Transform"},
                                     {Real32Member, "Real", std::nullopt, 3},
                                     {InlineMember, "Nested", Nested}});
    // The terms are the members' sizes in order, 136 bytes in all. They put Object at 0, Name at
    // 4, Refs at 8, Array at 16, Variant at 24, Switch at 32, Variants at 40, Transform at 52,
    // Real at 120 and Nested at 132. The offsets written below follow from this, so a changed
    // member moves all those after it.
    Bytes Root(4 + 4 + 8 + 8 + 8 + 8 + 12 + 68 + 12 + 4, 0);
    WriteUInt32LE(Root.data() + 8, 2);  // Refs.Count
    WriteUInt32LE(Root.data() + 16, 2); // Array.Count
    WriteUInt32LE(Root.data() + 44, 1); // Variants.Count
    WriteReal32LE(Root.data() + 120, 1.5f); // Real[0]
    // Has to be the first thing added to section 0: the pointers below name the root's fields as
    // {0, offset}, which holds only while the root starts at offset 0.
    Tree.RootObject = Tree.Add(0, Root);
    // Two Leaf records of 6 bytes: Int32 9 with Mark 1, 2, then Int32 8 with Mark 3, 4. That
    // matches the count of 2 in Array.
    const FileReference Object = Tree.Add(0, {9, 0, 0, 0, 1, 2, 8, 0, 0, 0, 3, 4});
    // Room for the two pointers that Refs.Count promises. Only the first is filled in, so the walk
    // also meets a null reference inside an array.
    const FileReference Block = Tree.Add(0, Bytes(8, 0));
    Tree.AddPointer({0, 0}, Object);
    Tree.AddPointer({0, 4}, Tree.AddString(0, "seed"));
    Tree.AddPointer({0, 12}, Block);
    Tree.AddPointer(Block, Object);
    // The same object is reached through several members, so the walks also meet shared records.
    Tree.AddPointer({0, 20}, Object);
    Tree.AddPointer({0, 24}, Leaf);
    Tree.AddPointer({0, 28}, Object);
    // The first four bytes of Switch, at 32, stay zero; its object pointer is the second four.
    Tree.AddPointer({0, 36}, Object);
    Tree.AddPointer({0, 40}, Leaf);
    Tree.AddPointer({0, 48}, Object);
    // Covers two records of type Leaf at the object's offset, the same count as the data holds.
    Tree.Sections[0].MarshallingFixups.push_back({2, Object.Offset, Leaf});
    Seeds.push_back(Tree.Write());

    ZV2TestFile Untyped;
    // Zero bytes stand where the root's type definition would be, so no member is described here.
    Untyped.RootType = Untyped.Add(6, Bytes(32, 0));
    Bytes FileInfo(92, 0);
    WriteUInt32LE(FileInfo.data() + 20, 1); // Materials.Count
    Untyped.RootObject = Untyped.Add(0, FileInfo);
    // A list of one pointer, to match Materials.Count. The chain runs from the root's offset 24 to
    // this list, from the list to the material, and from there to the name.
    const FileReference Materials = Untyped.Add(0, Bytes(4, 0));
    const FileReference Material = Untyped.Add(0, Bytes(24, 0));
    Untyped.AddPointer({0, 8}, Untyped.AddString(0, "figure.zvn"));
    Untyped.AddPointer({0, 24}, Materials);
    Untyped.AddPointer(Materials, Material);
    Untyped.AddPointer(Material, Untyped.AddString(0, "Skin"));
    Seeds.push_back(Untyped.Write());

    // A mesh read through the compiled-in file_info: two vertices of a stored format of mixed
    // marshalling (with its marshalling fixup), one triangle, a bone binding with a triangle
    // list, a morph target sharing the vertex data, and a material with a texture and a map to
    // itself.
    ZV2TestFile Meshed;
    Meshed.RootType = Meshed.Add(6, Bytes(32, 0));
    Bytes MeshedInfo(92, 0);
    WriteUInt32LE(MeshedInfo.data() + 20, 1); // Materials.Count
    WriteUInt32LE(MeshedInfo.data() + 52, 1); // Meshes.Count
    // Added to section 0 before anything else, so that {0, 24} and {0, 56} at the end of this
    // block fall inside it.
    Meshed.RootObject = Meshed.Add(0, MeshedInfo);
    const FileReference Format = Meshed.AddType(6, {{Real32Member, "Position", std::nullopt, 3},
                                                    {NormalUInt8Member, "BoneWeights", std::nullopt, 2}});
    // A vertex is 12 bytes of position and 2 of weights, so the second one starts at byte 14.
    Bytes Vertices(2 * 14, 0);
    WriteReal32LE(Vertices.data() + 14, 1.0f);
    // Bytes 12 and 26 are the first weight of each vertex: 255 is the full normalised weight, and
    // the second weight stays 0.
    Vertices[12] = Vertices[26] = 255;
    const FileReference VertexArray = Meshed.Add(1, Vertices);
    Meshed.Sections[1].MarshallingFixups.push_back({2, VertexArray.Offset, Format});
    // The format pointer is at 0, the vertex count at 4 and the pointer to the vertices at 8; the
    // rest stays zero.
    Bytes VertexData(20, 0);
    WriteUInt32LE(VertexData.data() + 4, 2);
    const FileReference Data = Meshed.Add(0, VertexData);
    Meshed.AddPointer(Data, Format);
    Meshed.AddPointer({Data.SectionIndex, Data.Offset + 8}, VertexArray);
    // Three 32-bit indices, of which only the middle one is set: the triangle is 0, 1, 0 and stays
    // within the two vertices.
    Bytes Indices(12, 0);
    WriteUInt32LE(Indices.data() + 4, 1);
    const FileReference IndexArray = Meshed.Add(2, Indices);
    Bytes Topology(72, 0);
    WriteUInt32LE(Topology.data() + 8, 3); // Indices.Count
    const FileReference TopologyAt = Meshed.Add(0, Topology);
    Meshed.AddPointer({TopologyAt.SectionIndex, TopologyAt.Offset + 12}, IndexArray);
    Bytes Binding(36, 0);
    WriteUInt32LE(Binding.data() + 28, 1); // TriangleIndices.Count
    const FileReference BindingAt = Meshed.Add(0, Binding);
    Meshed.AddPointer(BindingAt, Meshed.AddString(0, "Root"));
    // The triangle list is one 32-bit zero, so the binding names triangle 0, the only one there
    // is.
    Meshed.AddPointer({BindingAt.SectionIndex, BindingAt.Offset + 32}, Meshed.Add(0, Bytes(4, 0)));
    const FileReference Target = Meshed.Add(0, Bytes(8, 0));
    // Points at the same vertex data as the mesh itself, so that block is reached along two paths.
    Meshed.AddPointer({Target.SectionIndex, Target.Offset + 4}, Data);
    // Left empty here because the material does not exist yet; its pointer is added once
    // MaterialAt is known.
    const FileReference MaterialBinding = Meshed.Add(0, Bytes(4, 0));
    Bytes MeshRecord(44, 0);
    WriteUInt32LE(MeshRecord.data() + 8, 1);  // MorphTargets.Count
    WriteUInt32LE(MeshRecord.data() + 20, 1); // MaterialBindings.Count
    WriteUInt32LE(MeshRecord.data() + 28, 1); // BoneBindings.Count
    const FileReference MeshAt = Meshed.Add(0, MeshRecord);
    Meshed.AddPointer(MeshAt, Meshed.AddString(0, "Body"));
    Meshed.AddPointer({MeshAt.SectionIndex, MeshAt.Offset + 4}, Data);
    Meshed.AddPointer({MeshAt.SectionIndex, MeshAt.Offset + 12}, Target);
    Meshed.AddPointer({MeshAt.SectionIndex, MeshAt.Offset + 16}, TopologyAt);
    Meshed.AddPointer({MeshAt.SectionIndex, MeshAt.Offset + 24}, MaterialBinding);
    Meshed.AddPointer({MeshAt.SectionIndex, MeshAt.Offset + 32}, BindingAt);
    const FileReference Texture = Meshed.Add(0, Bytes(76, 0));
    Meshed.AddPointer(Texture, Meshed.AddString(0, "skin.png"));
    Bytes MaterialRecord(24, 0);
    WriteUInt32LE(MaterialRecord.data() + 4, 1); // Maps.Count
    const FileReference MaterialAt = Meshed.Add(0, MaterialRecord);
    const FileReference Map = Meshed.Add(0, Bytes(8, 0));
    Meshed.AddPointer(Map, Meshed.AddString(0, "Bump"));
    // Closes the loop: the material's map leads back to the material. A walk that followed
    // references without noticing the repeat would not end.
    Meshed.AddPointer({Map.SectionIndex, Map.Offset + 4}, MaterialAt);
    Meshed.AddPointer(MaterialAt, Meshed.AddString(0, "Skin"));
    Meshed.AddPointer({MaterialAt.SectionIndex, MaterialAt.Offset + 8}, Map);
    Meshed.AddPointer({MaterialAt.SectionIndex, MaterialAt.Offset + 12}, Texture);
    Meshed.AddPointer(MaterialBinding, MaterialAt);
    // The root holds counts and pointers to lists, not the records themselves, so a one-pointer
    // list stands between the root and the material, and another between the root and the mesh.
    const FileReference MaterialList = Meshed.Add(0, Bytes(4, 0));
    Meshed.AddPointer(MaterialList, MaterialAt);
    const FileReference MeshList = Meshed.Add(0, Bytes(4, 0));
    Meshed.AddPointer(MeshList, MeshAt);
    Meshed.AddPointer({0, 24}, MaterialList);
    Meshed.AddPointer({0, 56}, MeshList);
    Seeds.push_back(Meshed.Write());

    // The tree again with every section compressed, once per LZ type; each section's data is
    // one contents (the 32-bit part) followed by two empty ones.
    for (ZimbleType Type : {ZimbleType::Zimble0, ZimbleType::Zimble1})
    {
        // Works on a copy, so the second LZ type starts again from uncompressed sections.
        ZV2TestFile Compressed = Tree;
        for (ZV2TestSection& Section : Compressed.Sections)
        {
            if (Section.Data.empty())
            {
                continue;
            }
            ZimbleEncoder Encoder;
            // The 3 has to match the number of ZimbleCompressContents calls that follow, the empty
            // contents included.
            BeginZimbleEncoder(Encoder, Type, 3);
            ZimbleCompressContents(Encoder, Section.Data.data(), static_cast<uint32_t>(Section.Data.size()), nullptr);
            ZimbleCompressContents(Encoder, nullptr, 0, nullptr);
            ZimbleCompressContents(Encoder, nullptr, 0, nullptr);
            FinishZimbleEncoder(Encoder);
            // Taken before Data is replaced by the stored block two lines down; afterwards the
            // expanded size would be lost.
            Section.ExpandedDataSize = static_cast<uint32_t>(Section.Data.size());
            Section.Compression = static_cast<uint32_t>(Type);
            Section.Data = Encoder.Stored;
        }
        Seeds.push_back(Compressed.Write());
    }
    return Seeds;
}

// Direct decoder inputs: a type byte, three 16-bit contents sizes, then a stored block.
std::vector<Bytes> DecoderSeeds()
{
    using namespace zarvel;
    std::vector<Bytes> Seeds;
    // A short run that repeats with a period of 3, an empty contents, and 300 equal bytes, which
    // need both bytes of their size field.
    const std::vector<Bytes> Contents = {Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 9}, Bytes{}, Bytes(300, 0x55)};
    for (ZimbleType Type : {ZimbleType::Zimble0, ZimbleType::Zimble1})
    {
        ZimbleEncoder Encoder;
        BeginZimbleEncoder(Encoder, Type, 3);
        // The fuzz target looks only at bit 0 of this byte: set means Zimble0, clear means
        // Zimble1.
        Bytes Seed = {static_cast<uint8_t>(Type)};
        for (const Bytes& Data : Contents)
        {
            ZimbleCompressContents(Encoder, Data.data(), static_cast<uint32_t>(Data.size()), nullptr);
            // Low byte first, as the target reads it: 300 is stored as 0x2C, 0x01. The sizes 10, 0
            // and 300 fill bytes 1 to 6, so the stored block starts at byte 7.
            Seed.push_back(static_cast<uint8_t>(Data.size()));
            Seed.push_back(static_cast<uint8_t>(Data.size() >> 8));
        }
        FinishZimbleEncoder(Encoder);
        // Appended only after FinishZimbleEncoder, when the header of sizes is complete as well.
        Seed.insert(Seed.end(), Encoder.Stored.begin(), Encoder.Stored.end());
        Seeds.push_back(Seed);
    }
    return Seeds;
}

// Settings files of the sample's tree: all defaults; values, locks and choices changed
// (numbers out of range, as a file may hold them); and damaged copies. Last, a lone
// requester block.
std::vector<Bytes> SettingsSeeds()
{
    using namespace zarvel;
    std::vector<Bytes> Seeds;
    MemoryArena* Arena = CreateMemoryArena();
    SettingsNode* Root = fuzzsettings::NewSampleTree(Arena);
    // Measures the tree first, then writes it into a buffer of exactly that size. It captures by
    // reference, so each call saves the tree as it stands at that moment.
    const auto Saved = [&] {
        Bytes Data(SettingsBlockSize(Root, 1));
        WriteSettingsBlock(Root, 1, Data.data());
        return Data;
    };
    Seeds.push_back(Saved());

    SettingsNode* File = FindSettingsChild(Root, FileSettingsIdentifier);
    SettingsNode* Textures = FindSettingsChild(Root, TextureSettingsIdentifier);
    SettingsNode* Meshes = FindSettingsChild(Root, MeshSettingsIdentifier);
    RequesterItem* Compression = FindSettingItem(File, 70);
    // The selection is a pointer into the combo box's own choices, so it is looked up by
    // identifier there.
    Compression->Value.ComboBox.Selected = FindChildRequester(Compression->Value.ComboBox.Choices, 72);
    // Stored straight into the item's field, without going through a setter, so the number reaches
    // the file as given.
    FindSettingItem(File, 145)->Value.Number.Value = 5000.0f;
    FindSettingItem(File, 74)->Value.Slider.Position = 12;
    RequesterItem* NoAlpha = FindSettingItem(Textures, 19);
    NoAlpha->Value.ComboBox.Selected = FindChildRequester(NoAlpha->Value.ComboBox.Choices, 22);
    FindSettingItem(Textures, 24)->Value.Slider.Position = 40;
    FindSettingItem(Meshes, 84)->Value.Checkbox.Value = 1;
    FindSettingItem(Meshes, 84)->Locked = 1;
    SetSettingInteger(Root, 67, 1);
    // Kept as the undamaged base: each damaged copy below changes one thing in it, so a loader
    // gets past everything before that point.
    const Bytes Changed = Saved();
    Seeds.push_back(Changed);

    Bytes Unmarked = Changed;
    // Flipping all eight bits makes sure the first byte differs, whatever it was.
    Unmarked[0] ^= 0xFF;
    Seeds.push_back(Unmarked);
    // Steps over 8 bytes and the root's own requester block to reach the first child's entry.
    const size_t FirstEntry = 8 + RequesterBlockSize(Root->Requester);
    Bytes InnerUnmarked = Changed;
    InnerUnmarked[FirstEntry + 12] ^= 0xFF; // the "File settings" requester block
    Seeds.push_back(InnerUnmarked);
    Bytes Inflated = Changed;
    // The value is 4294967040, so near the top of 32 bits that adding 256 already wraps to 0. It
    // exercises the loader's bounds arithmetic, not just a size that is a little too large.
    WriteUInt32LE(Inflated.data() + FirstEntry + 4, 0xFFFFFF00u);
    Seeds.push_back(Inflated);
    Seeds.push_back(Bytes(Changed.begin(), Changed.begin() + static_cast<ptrdiff_t>(Changed.size() / 2)));

    // The settings target also applies its input to a new texture settings node as a bare
    // requester block, without the checked walk, and this seed has that form.
    Bytes Texture(RequesterBlockSize(Textures->Requester));
    WriteRequesterBlock(Textures->Requester, Texture.data());
    Seeds.push_back(Texture);
    DestroyMemoryArena(Arena);
    return Seeds;
}

// Fjorn levels for fuzz_fjorn_image: a choice byte (bit 0 Fjorn1, bit 1 alpha, bits 3 to 5 the
// level size: 0 is 20 x 20 on 32 x 32 planes, 1 is 16 x 16 in plain pixels), then the level.
std::vector<Bytes> FjornSeeds()
{
    using namespace zarvel;
    std::vector<Bytes> Seeds;
    for (fjorn_codec Codec : {fjorn_codec::Fjorn0, fjorn_codec::Fjorn1})
    {
        // Bit 0 of the choice byte, which the target reads as Fjorn1 when set.
        const uint8_t CodecBit = Codec == fjorn_codec::Fjorn1 ? 1 : 0;
        // Made anew for each codec, because the planes are changed below after the flat level is
        // written. They are 32 x 32 since size 0, 20 x 20, is padded to multiples of 16.
        std::vector<fjorn_coded_plane> Planes = {fjorntest::FlatFjornPlane(32, 32, 448),
                                                 fjorntest::FlatFjornPlane(32, 32, 400),
                                                 fjorntest::FlatFjornPlane(32, 32, -200)};
        Bytes Flat = {CodecBit};
        const Bytes FlatLevel = fjorntest::WriteFjornLevel(Codec, Planes, 32, 32);
        Flat.insert(Flat.end(), FlatLevel.begin(), FlatLevel.end());
        Seeds.push_back(Flat);
        // LL, HL1 and HH1 not flat, with literals, a zero run and quantisers above 1; a fourth
        // plane for alpha.
        for (fjorn_coded_plane& Plane : Planes)
        {
            Plane.Values[0] = {448, -3, 17, 5};
            Plane.Quantiser[10] = 3;
            // Sets every seventh value to something from -2 to 2: positions 0, 7, 14, 21 and 28
            // get -2, 0, 2, -1 and 1. The values between keep what the flat plane had.
            for (size_t At = 0; At < Plane.Values[10].size(); At += 7)
            {
                Plane.Values[10][At] = int16_t(At % 5) - 2;
            }
            Plane.Values[12][40] = 9;
        }
        // Added after the loop, so the alpha plane stays flat while the other three are busy.
        Planes.push_back(fjorntest::FlatFjornPlane(32, 32, 1020));
        // Bit 1 tells the target to expect four planes, so it has to go with the fourth plane
        // added above.
        Bytes Busy = {uint8_t(CodecBit | 2)};
        const Bytes BusyLevel = fjorntest::WriteFjornLevel(Codec, Planes, 32, 32);
        Busy.insert(Busy.end(), BusyLevel.begin(), BusyLevel.end());
        Seeds.push_back(Busy);
    }
    // The choice byte is 8, which selects size 1, 16 x 16. The level is then 768 bytes, three for
    // each pixel, and the byte values run from 0 to 255 three times over.
    Bytes Plain = {uint8_t(1 << 3)};
    for (int Byte = 0; Byte < 16 * 16 * 3; ++Byte)
    {
        Plain.push_back(uint8_t(Byte));
    }
    Seeds.push_back(Plain);
    return Seeds;
}

// S3TC images for fuzz_s3tc_image: a format byte, a width byte and a height byte, then the
// blocks: 8 x 8 images of every format with both colour orders and both alpha modes, a
// 6 x 6 image with more blocks than it holds and an 8 x 8 image one byte short.
std::vector<Bytes> S3TCSeeds()
{
    // Colour 0 > colour 1 (four colours), then colour 0 < colour 1 (three in DXT1).
    const Bytes ColourFour = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1};
    // The same two end colours in the opposite order, with the same index bytes.
    const Bytes ColourThree = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x1B, 0x4E, 0xB1};
    // Explicit nibbles 0 to 15; interpolated alpha with 8 levels, then with 6.
    const Bytes Explicit = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const Bytes EightLevels = {255, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    // The first alpha, 1, is below the second, 255, which selects the six-level mode; in
    // EightLevels 255 is above 0.
    const Bytes SixLevels = {1, 255, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
    std::vector<Bytes> Seeds;
    for (uint8_t Format = 0; Format < 4; ++Format)
    {
        // The target takes these bytes modulo 5, 68 and 68, which leaves them as they are. An
        // image of 8 x 8 pixels needs four blocks of 4 x 4.
        Bytes Seed = {Format, 8, 8};
        for (int Block = 0; Block < 4; ++Block)
        {
            // Formats 2 and 3 put 8 bytes of alpha ahead of the colour, which makes 16-byte
            // blocks; formats 0 and 1 have only the 8 colour bytes.
            if (Format == 2)
            {
                Seed.insert(Seed.end(), Explicit.begin(), Explicit.end());
            }
            else if (Format == 3)
            {
                // Alpha alternates with each block while colour changes after two, so the four
                // blocks of format 3 cover each pairing of alpha mode and colour order once.
                const Bytes& Alpha = Block % 2 == 0 ? EightLevels : SixLevels;
                Seed.insert(Seed.end(), Alpha.begin(), Alpha.end());
            }
            const Bytes& Colour = Block < 2 ? ColourFour : ColourThree;
            Seed.insert(Seed.end(), Colour.begin(), Colour.end());
        }
        Seeds.push_back(Seed);
    }
    // Only one whole block fits, since 6 / 4 is 1 on each side, yet three are given. The target
    // checks that the pixels outside that 4 x 4 corner are left alone.
    Bytes Small = {3, 6, 6};
    for (int Block = 0; Block < 3; ++Block)
    {
        Small.insert(Small.end(), EightLevels.begin(), EightLevels.end());
        Small.insert(Small.end(), ColourFour.begin(), ColourFour.end());
    }
    Seeds.push_back(Small);
    // Seeds[0] is the format 0 image with 32 bytes of blocks. One byte less leaves 31, so 31 / 8 =
    // 3 blocks can be decoded and the fourth must stay untouched.
    Bytes Short = Seeds[0];
    Short.pop_back();
    Seeds.push_back(Short);
    return Seeds;
}

} // namespace

// Writes one directory of numbered seed files below DIR for each fuzz target, named after the
// target. Returns 2 when the argument count is wrong, before anything is created.
int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 2)
    {
        std::fprintf(stderr, "usage: zvn2zv2_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path Dump = std::filesystem::path(Arguments[1]) / "fuzz_zvn_dump";
    std::filesystem::create_directories(Dump);
    int Count = 0;
    // Numbers the files in the order of the calls, from seed0; Count is captured by reference, so
    // it carries over from one call to the next.
    auto Seed = [&](const Bytes& File) { WriteFileBytes((Dump / ("seed" + std::to_string(Count++))).string(), File); };

    Seed(WriteZVN(MakeSampleSpec()));

    ZVNFileSpec Empty;
    Seed(WriteZVN(Empty));

    ZVNFileSpec AfterZeros;
    // 37 is not a multiple of 4, so the zeros also shift what follows off a 4-byte boundary.
    AfterZeros.Prefix = ZeroBytes(37);
    FrameDirectory& Nested = AfterZeros.AddFrameDirectory();
    FrameEntry& Section = Nested.Add(MeshSectionMagicValue, {1, 2, 3, 4});
    // Three levels deep: the section holds a mesh and the mesh a vertex set, each with a few
    // payload bytes too short to be a real record.
    Section.Children.push_back({MeshMagicValue, {5, 6}, {{MeshVertexSetMagicValue, {7}, {}}}});
    Nested.Add(0xCA5E7777, {8});
    Seed(WriteZVN(AfterZeros));

    ZVNFileSpec Damaged;
    Damaged.Prefix = Concat({NonZeroBytes(1), ZeroBytes(511)});
    FrameDirectory& Cut = Damaged.AddFrameDirectory();
    // Claims 40 entries although only one is added, so a reader that trusts the count runs past
    // the end.
    Cut.NumberOfEntries = 40;
    Cut.Add(BoneMagicValue, {1});
    FrameDirectory Tiny;
    // The whole directory is these four bytes, given as they are.
    Tiny.RawBytes = Bytes{9, 0, 0, 0};
    Damaged.FrameDirectories.push_back(Tiny);
    Seed(WriteZVN(Damaged));
    // A figure animated by a spline track: degree 3 curves sharing one knot vector of 4 knots.
    LegacySceneWriter Splined;
    const std::vector<SceneBone> Bones = {{.Name = "Root", .Parent = 0}, {.Name = "Tip", .Parent = 0}};
    const std::vector<uint32_t> Channels = Splined.AddBoneChannels(Bones);
    const uint32_t Skeleton = Splined.AddSkeleton(Bones);
    Splined.AddForm({.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}});
    // Ten 32-bit values, 40 bytes: the three degrees, the knot count and six zeros. The knots and
    // the three groups of control points have to follow in this order, which makes 40 + 16 + 48 +
    // 64 + 144 = 312 bytes.
    Bytes Spline = UInt32Bytes({3, 3, 3, 4, 0, 0, 0, 0, 0, 0});
    for (float Knot : {0.0f, 0.25f, 0.75f, 1.0f})
    {
        PutReal32(Spline, Knot);
    }
    // Positions: x moves from 0 to 3 over the four control points.
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {float(Point), 0.0f, 0.0f})
            PutReal32(Spline, Value);
    }
    // Orientations, four numbers each. Past the first point they are longer than unit length: the
    // last is 0, 0, 0.3, 1.
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {0.0f, 0.0f, 0.1f * float(Point), 1.0f})
            PutReal32(Spline, Value);
    }
    // Nine numbers a point, the 3 x 3 identity each time, so scale and shear do not change.
    for (int Point = 0; Point < 4; ++Point)
    {
        for (float Value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            PutReal32(Spline, Value);
    }
    // Channels[1] belongs to the second bone, Tip; Root has no track in this animation.
    Splined.AddAnimation({.TransformTracks = {{.Channel = Channels[1], .TrackType = 1, .Payload = Spline}}});
    Seed(Splined.Write());

    // The end-to-end conversion starts from the same legacy files.
    const std::filesystem::path Convert = std::filesystem::path(Arguments[1]) / "fuzz_zvn_convert";
    std::filesystem::create_directories(Convert);
    // Has to come after the last Seed call, or later files would be missing from the copy.
    // Overwriting lets the program run again on the same DIR, where the copy would otherwise fail
    // on the files already there.
    std::filesystem::copy(Dump, Convert,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

    const std::filesystem::path Inspect = std::filesystem::path(Arguments[1]) / "fuzz_zv2_inspect";
    std::filesystem::create_directories(Inspect);
    // Shared by both loops below, so the decoder inputs continue the numbering instead of
    // replacing the ZV2 files. They belong in one directory because the target gives each input to
    // both the reader and the LZ decoders.
    int InspectCount = 0;
    for (const Bytes& File : ZV2Seeds())
    {
        WriteFileBytes((Inspect / ("seed" + std::to_string(InspectCount++))).string(), File);
    }
    for (const Bytes& Input : DecoderSeeds())
    {
        WriteFileBytes((Inspect / ("seed" + std::to_string(InspectCount++))).string(), Input);
    }

    // Small Fjorn containers made by the tests' bit packer: versions 'i' and 'h', with alpha,
    // grayscale, audio packets and a second frame that is not a key frame.
    const std::filesystem::path Fjorn = std::filesystem::path(Arguments[1]) / "fuzz_fjorn_video";
    std::filesystem::create_directories(Fjorn);
    {
        using namespace fjorn_test;
        std::vector<container_spec> Specs(4);
        Specs[0].Frames = {VideoPart(true, 81, 240, 90)};
        Specs[1].Version = 'h';
        // The first argument of VideoPart goes with the version: false for 'h', true in the specs
        // that keep the default.
        Specs[1].Frames = {VideoPart(false, 10, 20, 30), VideoPart(false, 40, 50, 60)};
        // One flag for each frame, in the same order as Frames; the key frame comes first, so the
        // second has something to build on.
        Specs[1].KeyFrames = {true, false};
        std::vector<uint8_t> Alpha;
        const std::vector<uint8_t> Plane = FillPlane(1, 200);
        // This size is four more than the number of plane bytes, whereas the audio packet's size
        // further down counts just the two bytes after it.
        Put32(Alpha, static_cast<uint32_t>(Plane.size()) + 4);
        Append(Alpha, Plane);
        Append(Alpha, VideoPart(true, 1, 2, 3));
        // Set on the one spec whose frame begins with an alpha plane; the flag and the frame's
        // layout have to agree.
        Specs[2].VideoFlags = 0x00100000;
        Specs[2].Frames = {Alpha};
        std::vector<uint8_t> Audio;
        Put32(Audio, 2);
        Append(Audio, {7, 7});
        Append(Audio, VideoPart(true, 1, 2, 3));
        // One track, so the frame carries one audio packet ahead of its video part.
        Specs[3].Tracks = 1;
        Specs[3].Frames = {Audio};
        int FjornCount = 0;
        for (const container_spec& Spec : Specs)
        {
            const std::vector<uint8_t> Container = MakeContainer(Spec);
            WriteFileBytes((Fjorn / ("seed" + std::to_string(FjornCount++))).string(),
                           Bytes(Container.begin(), Container.end()));
        }
    }

    const std::filesystem::path Settings = std::filesystem::path(Arguments[1]) / "fuzz_settings_file";
    std::filesystem::create_directories(Settings);
    int SettingsCount = 0;
    for (const Bytes& File : SettingsSeeds())
    {
        WriteFileBytes((Settings / ("seed" + std::to_string(SettingsCount++))).string(), File);
    }

    const std::filesystem::path FjornImage = std::filesystem::path(Arguments[1]) / "fuzz_fjorn_image";
    std::filesystem::create_directories(FjornImage);
    int FjornImageCount = 0;
    for (const Bytes& Level : FjornSeeds())
    {
        WriteFileBytes((FjornImage / ("seed" + std::to_string(FjornImageCount++))).string(), Level);
    }

    const std::filesystem::path S3TCImage = std::filesystem::path(Arguments[1]) / "fuzz_s3tc_image";
    std::filesystem::create_directories(S3TCImage);
    int S3TCImageCount = 0;
    for (const Bytes& Image : S3TCSeeds())
    {
        WriteFileBytes((S3TCImage / ("seed" + std::to_string(S3TCImageCount++))).string(), Image);
    }
    return 0;
}
