/*
 * Encodes plain scene descriptions as a tree of entries, each with a magic value, data and
 * children. An Add method encodes its object at once, appends it to the list for its kind and
 * returns its one-based number; later objects store that number as a reference, so what they refer
 * to is added first. Names and property values go through a shared string table and are stored as
 * zero-based indices. Build gathers the lists into a standard directory and, depending on the
 * placement, a version directory, and Write turns the result into bytes.
 */
#include "zvn_scene_writer.h"

#include "rt/zarvel_bytes.h"

namespace zvntest
{

using namespace zvn2zv2;

namespace
{

// Writes four bytes per value and no count. Vector3, quaternions, scale-shears and the twelve axis
// values all go through here.
template <size_t Count>
void PutReal32s(Bytes& Out, const std::array<float, Count>& Values)
{
    for (float Value : Values)
    {
        PutReal32(Out, Value);
    }
}

// No count is written, so the length of the entry's data is the only sign of how many words there
// are. An empty list gives empty data.
Bytes UInt32Array(const std::vector<uint32_t>& Words)
{
    Bytes Out;
    for (uint32_t Word : Words)
    {
        PutUInt32(Out, Word);
    }
    return Out;
}

// Twelve bytes per vector, again with no count.
Bytes Vector3Array(const std::vector<Vector3>& Vectors)
{
    Bytes Out;
    for (const Vector3& Vector : Vectors)
    {
        PutReal32s(Out, Vector);
    }
    return Out;
}

FrameEntry Entry(uint32_t Magic, Bytes Data = {}, std::vector<FrameEntry> Children = {})
{
    return FrameEntry{Magic, std::move(Data), std::move(Children)};
}

// Fixed size: 4 + 12 + 16 + 36 = 68 bytes. The bone's name is not part of it; AddBoneChannels
// stores the name through the bone's transform channel.
FrameEntry BoneEntry(const SceneBone& Bone)
{
    Bytes Data;
    PutUInt32(Data, Bone.Parent);
    PutReal32s(Data, Bone.Position);
    PutReal32s(Data, Bone.Orientation);
    PutReal32s(Data, Bone.ScaleShear);
    return Entry(BoneMagicValue, std::move(Data));
}

// Children come in a fixed order: positions, normals, then the field section, which is present
// even when there are no fields.
FrameEntry VertexSetEntry(const SceneVertexSet& VertexSet)
{
    FrameEntry Fields = Entry(MeshFieldSectionMagicValue);
    for (const SceneMeshField& Field : VertexSet.Fields)
    {
        Bytes Data;
        PutUInt32(Data, Field.Dimension);
        // The dimension comes first, then the flat values. Six coordinate pairs of dimension 2
        // take 4 + 6 * 8 = 52 bytes.
        Data = Concat({Data, Real32Bytes(Field.Values)});
        Fields.Children.push_back(Entry(MeshFieldMagicValue, std::move(Data)));
    }
    return Entry(MeshVertexSetMagicValue, {},
                 {Entry(MeshVerticesMagicValue, Vector3Array(VertexSet.Positions)),
                  Entry(MeshNormalsMagicValue, Vector3Array(VertexSet.Normals)), std::move(Fields)});
}

// A header of the vertex count and two zero words, then for each vertex its own weight count and
// that many bone and weight pairs. A vertex with one weight takes 12 bytes and one with two takes
// 20, so four of the first and two of the second make 12 + 48 + 40 = 100 bytes.
Bytes WeightsData(const std::vector<std::vector<SceneVertexWeight>>& Weights)
{
    Bytes Out;
    PutUInt32(Out, static_cast<uint32_t>(Weights.size()));
    PutUInt32(Out, 0);
    PutUInt32(Out, 0);
    for (const std::vector<SceneVertexWeight>& Vertex : Weights)
    {
        PutUInt32(Out, static_cast<uint32_t>(Vertex.size()));
        for (const SceneVertexWeight& Weight : Vertex)
        {
            PutUInt32(Out, Weight.Bone);
            PutReal32(Out, Weight.Weight);
        }
    }
    return Out;
}

// Fields keep the order of Pass.Fields, because materials and triangle indices refer to them by
// that order.
FrameEntry RenderPassEntry(const SceneRenderPass& Pass)
{
    FrameEntry Fields = Entry(RenderPassFieldSectionMagicValue);
    for (const SceneRenderPassField& Field : Pass.Fields)
    {
        if (const SceneAssignedField* Assigned = std::get_if<SceneAssignedField>(&Field))
        {
            Fields.Children.push_back(Entry(RenderPassFieldAssignmentMagicValue, UInt32Bytes({Assigned->MeshField})));
        }
        else
        {
            // std::get throws if the variant holds neither kind, so a new kind of field needs a
            // branch of its own here. The constant's bytes are written as given.
            Fields.Children.push_back(
                Entry(RenderPassFieldConstantMagicValue, std::get<SceneConstantField>(Field).Words));
        }
    }
    Bytes Triangles;
    PutUInt32(Triangles, static_cast<uint32_t>(Pass.Triangles.size()));
    // Triangles have no length of their own, so each must carry the same number of indices: three
    // for each assigned field. With two assigned fields a triangle is 1 + 6 = 7 words.
    for (const SceneRenderPassTriangle& Triangle : Pass.Triangles)
    {
        PutUInt32(Triangles, Triangle.MeshTriangle);
        for (uint32_t Index : Triangle.FieldIndices)
        {
            PutUInt32(Triangles, Index);
        }
    }
    return Entry(RenderPassMagicValue, UInt32Bytes({Pass.FormMesh, Pass.Material}),
                 {std::move(Fields), Entry(RenderPassTrianglesMagicValue, std::move(Triangles))});
}

// A 12-byte header of three u32, then the payload: texture images and tracks.
Bytes HeaderAndPayload(const std::array<uint32_t, 3>& Header, const Bytes& Payload)
{
    return Concat({UInt32Bytes({Header[0], Header[1], Header[2]}), Payload});
}

} // namespace

// Lets callers pass a braced list of floats.
Bytes Real32Bytes(std::initializer_list<float> Values)
{
    // The explicit vector selects the other overload; passing Values on directly would call this
    // function again without end.
    return Real32Bytes(std::vector<float>(Values));
}

// Four bytes per value with no count; callers that need a count or dimension write it in front.
Bytes Real32Bytes(const std::vector<float>& Values)
{
    Bytes Out;
    for (float Value : Values)
    {
        PutReal32(Out, Value);
    }
    return Out;
}

// Returns a zero-based index, unlike the object numbers from Append. A text seen before gets its
// earlier index back, so each distinct string is stored once.
uint32_t LegacySceneWriter::StringTable::Intern(const std::string& Text)
{
    const auto Found = Indices.find(Text);
    if (Found != Indices.end())
    {
        return Found->second;
    }
    // Taken before the append, so it is the place the new string is about to fill. Strings and
    // Indices must change together or later lookups would give wrong indices.
    const uint32_t Index = static_cast<uint32_t>(Strings.size());
    Strings.push_back(Text);
    Indices.emplace(Text, Index);
    return Index;
}

// StringCount u32, ByteCount u32, the zero-terminated strings back to back, then zero padding
// to a multiple of four bytes (not counted in ByteCount).
FrameEntry LegacySceneWriter::StringTable::Encode() const
{
    Bytes Characters;
    for (const std::string& Text : Strings)
    {
        Characters.insert(Characters.end(), Text.begin(), Text.end());
        // The terminator counts towards ByteCount, so an empty string still takes one byte.
        Characters.push_back(0);
    }
    Bytes Data;
    PutUInt32(Data, static_cast<uint32_t>(Strings.size()));
    PutUInt32(Data, static_cast<uint32_t>(Characters.size()));
    Data.insert(Data.end(), Characters.begin(), Characters.end());
    // Rounds up to the next multiple of four. A table holding just "Root" has 8 + 5 = 13 bytes,
    // and (13 + 3) / 4 * 4 = 16, so three zeros are added while ByteCount stays 5.
    Data.resize((Data.size() + 3) / 4 * 4, 0);
    return Entry(StringTableMagicValue, std::move(Data));
}

// The size is read after the append, so the first object of a section is number 1 and 0 is never
// returned.
uint32_t LegacySceneWriter::Append(std::vector<FrameEntry>& Section, FrameEntry Object)
{
    Section.push_back(std::move(Object));
    return static_cast<uint32_t>(Section.size());
}

// Uses the main table, which goes into the standard directory. Version strings have a separate
// table.
uint32_t LegacySceneWriter::InternString(const std::string& Text)
{
    return MainStrings.Intern(Text);
}

// The result nests as extension, property section, property, value section, value. A section is
// filled before it is moved into its parent, because the local copy is given up by the move.
uint32_t LegacySceneWriter::AddDataExtension(const std::string& Name, const std::vector<SceneProperty>& Properties)
{
    // Strings are interned in pre-order: the extension's name, then each property's name
    // followed by its values.
    FrameEntry Extension = Entry(DataExtensionMagicValue, UInt32Bytes({InternString(Name)}));
    FrameEntry PropertySection = Entry(DataExtensionPropertySectionMagicValue);
    for (const SceneProperty& Property : Properties)
    {
        FrameEntry Object = Entry(DataExtensionPropertyMagicValue, UInt32Bytes({InternString(Property.Name)}));
        FrameEntry Values = Entry(DataExtensionValueSectionMagicValue);
        for (const std::string& Value : Property.Values)
        {
            // Word 0 is not used by string values; the payload of a value starts at offset 8.
            Values.Children.push_back(
                Entry(DataExtensionPropertyValueMagicValue, UInt32Bytes({0, InternString(Value)})));
        }
        Object.Children.push_back(std::move(Values));
        PropertySection.Children.push_back(std::move(Object));
    }
    Extension.Children.push_back(std::move(PropertySection));
    return Append(DataExtensions, std::move(Extension));
}

// Each call adds a new extension, even with equal properties; only the strings are shared.
uint32_t LegacySceneWriter::AddStandardExtension(const std::vector<SceneProperty>& Properties)
{
    return AddDataExtension("__Standard", Properties);
}

// Adds two objects: an extension holding the bone's name, then a channel that refers to it. The
// returned number is the channel's.
uint32_t LegacySceneWriter::AddTransformChannel(const std::string& BoneName)
{
    return AddTransformChannelReferencing({AddStandardExtension({{"__ObjectName", {BoneName}}})});
}

// Takes the extension numbers directly, so a channel can refer to several extensions or none. The
// numbers are not checked.
uint32_t LegacySceneWriter::AddTransformChannelReferencing(const std::vector<uint32_t>& References)
{
    return Append(TransformChannels, Entry(TransformChannelMagicValue, {},
                                           {Entry(DataExtensionReferenceMagicValue, UInt32Array(References))}));
}

// Channels come back in bone order, so element i belongs to bone i. Bones with equal names still
// get a channel each.
std::vector<uint32_t> LegacySceneWriter::AddBoneChannels(const std::vector<SceneBone>& Bones)
{
    std::vector<uint32_t> Channels;
    for (const SceneBone& Bone : Bones)
    {
        Channels.push_back(AddTransformChannel(Bone.Name));
    }
    return Channels;
}

// The extension with the two names is added first because the texture stores its number. Images
// keep the order given, and their payload is not checked against width, height or format.
uint32_t LegacySceneWriter::AddTexture(const SceneTexture& Texture)
{
    const uint32_t Extension =
        AddStandardExtension({{"__ObjectName", {Texture.Name}}, {"__FileName", {Texture.FileName}}});
    FrameEntry Images = Entry(TextureImageSectionMagicValue);
    for (const SceneTextureImage& Image : Texture.Images)
    {
        Images.Children.push_back(Entry(TextureMapImageMagicValue,
                                        HeaderAndPayload({Image.Width, Image.Height, Image.Format}, Image.Payload)));
    }
    return Append(Textures,
                  Entry(TextureMapMagicValue, {},
                        {Entry(DataExtensionReferenceMagicValue, UInt32Bytes({Extension})), std::move(Images)}));
}

// Parent values refer to bones by their place in this list, so the order given here must be kept.
uint32_t LegacySceneWriter::AddSkeleton(const std::vector<SceneBone>& Bones)
{
    FrameEntry BoneSection = Entry(BoneSectionMagicValue);
    for (const SceneBone& Bone : Bones)
    {
        BoneSection.Children.push_back(BoneEntry(Bone));
    }
    return Append(Skeletons, Entry(SkeletonMagicValue, {}, {std::move(BoneSection)}));
}

uint32_t LegacySceneWriter::AddMesh(const SceneMesh& Mesh)
{
    FrameEntry VertexSets = Entry(MeshVertexSetSectionMagicValue);
    for (const SceneVertexSet& VertexSet : Mesh.VertexSets)
    {
        VertexSets.Children.push_back(VertexSetEntry(VertexSet));
    }
    // Six words per triangle, the three position indices and then the three normal indices, with
    // no count: four triangles take 96 bytes.
    Bytes Triangles;
    for (const SceneTriangle& Triangle : Mesh.Triangles)
    {
        for (uint32_t Index : Triangle.Positions)
        {
            PutUInt32(Triangles, Index);
        }
        for (uint32_t Index : Triangle.Normals)
        {
            PutUInt32(Triangles, Index);
        }
    }
    FrameEntry Object =
        Entry(MeshMagicValue, {}, {std::move(VertexSets), Entry(MeshTrianglesMagicValue, std::move(Triangles))});
    // Unset weights leave the entry out altogether, while a set but empty list still writes one,
    // with a vertex count of 0.
    if (Mesh.Weights)
    {
        Object.Children.push_back(Entry(MeshWeightsMagicValue, WeightsData(*Mesh.Weights)));
    }
    return Append(Meshes, std::move(Object));
}

// Only the parts that are set become children, in the order colour, texture. A default
// SceneMaterial gives an entry with no data and no children but still takes a number that passes
// can refer to.
uint32_t LegacySceneWriter::AddMaterial(const SceneMaterial& Material)
{
    FrameEntry Object = Entry(MaterialMagicValue);
    if (Material.DiffuseColor)
    {
        Object.Children.push_back(Entry(DEP_MaterialSimpleDiffuseColor, *Material.DiffuseColor));
    }
    if (Material.DiffuseTexture)
    {
        const SceneDiffuseTexture& Texture = *Material.DiffuseTexture;
        Object.Children.push_back(
            Entry(DEP_MaterialSimpleDiffuseTexture,
                  UInt32Bytes({Texture.ColorField, Texture.Texture, Texture.TextureCoordinateField})));
    }
    return Append(Materials, std::move(Object));
}

// Skeletons and meshes are stored by the numbers AddSkeleton and AddMesh returned. Render passes
// pick a mesh by its place in Form.Meshes, so that order matters to the model.
uint32_t LegacySceneWriter::AddForm(const SceneForm& Form)
{
    FrameEntry FormSkeletons = Entry(FormSkeletonSectionMagicValue);
    for (const SceneFormSkeleton& Skeleton : Form.Skeletons)
    {
        FormSkeletons.Children.push_back(Entry(FormSkeletonMagicValue, UInt32Bytes({Skeleton.Skeleton}),
                                               {Entry(FormBoneChannelsMagicValue, UInt32Array(Skeleton.BoneChannels)),
                                                Entry(FormPoseWeightsMagicValue, UInt32Array(Skeleton.PoseWeights))}));
    }
    FrameEntry FormMeshes = Entry(FormMeshSectionMagicValue);
    for (const SceneFormMesh& Mesh : Form.Meshes)
    {
        FrameEntry MeshBones = Entry(FormMeshBoneSectionMagicValue);
        for (uint32_t Bone : Mesh.MeshBones)
        {
            // Each mesh bone is an entry of its own with one word of data, whereas bone channels
            // are packed together in a single entry.
            MeshBones.Children.push_back(Entry(FormMeshBoneMagicValue, UInt32Bytes({Bone})));
        }
        FormMeshes.Children.push_back(
            Entry(FormMeshMagicValue, UInt32Bytes({Mesh.Mesh}),
                  {Entry(FormVertexSetWeightsMagicValue, UInt32Array(Mesh.VertexSetWeights)), std::move(MeshBones)}));
    }
    return Append(Forms, Entry(FormMagicValue, {}, {std::move(FormSkeletons), std::move(FormMeshes)}));
}

// Passes are encoded here, so later changes to the caller's copies have no effect. The form number
// is the model's own data.
uint32_t LegacySceneWriter::AddModel(uint32_t Form, const std::vector<SceneRenderPass>& RenderPasses)
{
    FrameEntry Passes = Entry(RenderPassSectionMagicValue);
    for (const SceneRenderPass& Pass : RenderPasses)
    {
        Passes.Children.push_back(RenderPassEntry(Pass));
    }
    return Append(Models, Entry(ModelMagicValue, UInt32Bytes({Form}), {std::move(Passes)}));
}

// Both track sections are written even when empty, unlike the top-level sections, which are
// dropped.
uint32_t LegacySceneWriter::AddAnimation(const SceneAnimation& Animation)
{
    FrameEntry VectorTracks = Entry(AnimationVectorTrackSectionMagicValue);
    for (const SceneVectorTrack& Track : Animation.VectorTracks)
    {
        VectorTracks.Children.push_back(
            Entry(AnimationVectorTrackKeysMagicValue, HeaderAndPayload(Track.Header, Track.Payload)));
    }
    FrameEntry TransformTracks = Entry(AnimationTransformTrackSectionMagicValue);
    for (const SceneTransformTrack& Track : Animation.TransformTracks)
    {
        // The header order is channel, unused word, track type, so the type is the third word and
        // not the second.
        TransformTracks.Children.push_back(
            Entry(AnimationTransformTrackKeysMagicValue,
                  HeaderAndPayload({Track.Channel, Track.Unused, Track.TrackType}, Track.Payload)));
    }
    return Append(Animations, Entry(AnimationMagicValue, {}, {std::move(VectorTracks), std::move(TransformTracks)}));
}

// Only stored here and encoded by the version directory, so it may be called at any time before
// Build. A later call replaces the earlier value.
void LegacySceneWriter::SetAxisSystem(const std::array<float, 12>& Axes)
{
    AxisSystem = Axes;
}

void LegacySceneWriter::SetRuntimeVersion(const std::array<std::string, 4>& Strings)
{
    RuntimeVersion = Strings;
}

void LegacySceneWriter::SetExporterVersion(const std::array<std::string, 3>& Strings)
{
    ExporterVersion = Strings;
}

// Read when Build runs; the placement decides both whether a version directory is written and on
// which side of the standard one.
void LegacySceneWriter::SetVersionPlacement(VersionPlacement Where)
{
    Placement = Where;
}

// Copies the lists rather than moving them, so the writer stays usable and Build can be called
// again after more objects are added.
FrameDirectory LegacySceneWriter::BuildStandardFrameDirectory() const
{
    FrameDirectory Directory;
    Directory.MagicValue = StandardFrameDirectoryMagicValue;
    Directory.Entries.push_back(MainStrings.Encode());
    // The order of this table is the order of the sections in the directory, after the string
    // table. Pointers avoid copying a list before it is known to be needed.
    const std::pair<uint32_t, const std::vector<FrameEntry>*> Sections[] = {
        {DataExtensionSectionMagicValue, &DataExtensions},
        {TransformChannelSectionMagicValue, &TransformChannels},
        {TextureSectionMagicValue, &Textures},
        {SkeletonSectionMagicValue, &Skeletons},
        {MeshSectionMagicValue, &Meshes},
        {MaterialSectionMagicValue, &Materials},
        {FormSectionMagicValue, &Forms},
        {ModelSectionMagicValue, &Models},
        {AnimationSectionMagicValue, &Animations},
    };
    for (const auto& [Magic, Objects] : Sections)
    {
        // A kind with no objects gets no section at all, rather than an empty one.
        if (!Objects->empty())
        {
            Directory.Entries.push_back(Entry(Magic, {}, *Objects));
        }
    }
    return Directory;
}

FrameDirectory LegacySceneWriter::BuildVersionFrameDirectory() const
{
    // The version strings are interned in their own table, runtime strings first.
    StringTable Strings;
    // Four string indices for the runtime and, below, three for the exporter. An exporter string
    // equal to a runtime string reuses its index.
    Bytes Runtime;
    for (const std::string& Text : RuntimeVersion)
    {
        PutUInt32(Runtime, Strings.Intern(Text));
    }
    Bytes Exporter;
    for (const std::string& Text : ExporterVersion)
    {
        PutUInt32(Exporter, Strings.Intern(Text));
    }
    FrameEntry ExporterEntry = Entry(ExporterVersionMagicValue, std::move(Exporter));
    // Without a call to SetAxisSystem the exporter entry has no children.
    if (AxisSystem)
    {
        Bytes Axes;
        PutReal32s(Axes, *AxisSystem);
        ExporterEntry.Children.push_back(Entry(ModelerAxisSystemMagicValue, std::move(Axes)));
    }

    FrameDirectory Directory;
    Directory.MagicValue = VersionFrameDirectoryMagicValue;
    // The table can be encoded only now, once both loops have interned their strings, yet it must
    // be the first entry.
    Directory.Entries.push_back(Strings.Encode());
    Directory.Entries.push_back(Entry(VersionSectionMagicValue, {},
                                      {Entry(RuntimeVersionMagicValue, std::move(Runtime)), std::move(ExporterEntry)}));
    return Directory;
}

// At most one of the two tests holds, so there is one version directory or none. The spec's other
// members keep their defaults for the caller to change, such as a prefix.
ZVNFileSpec LegacySceneWriter::Build() const
{
    ZVNFileSpec Spec;
    if (Placement == VersionPlacement::BeforeStandard)
    {
        Spec.FrameDirectories.push_back(BuildVersionFrameDirectory());
    }
    Spec.FrameDirectories.push_back(BuildStandardFrameDirectory());
    if (Placement == VersionPlacement::AfterStandard)
    {
        Spec.FrameDirectories.push_back(BuildVersionFrameDirectory());
    }
    return Spec;
}

// For callers that want the bytes with no change to the spec in between.
Bytes LegacySceneWriter::Write() const
{
    return WriteZVN(Build());
}

} // namespace zvntest
