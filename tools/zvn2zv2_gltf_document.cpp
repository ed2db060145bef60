/*
 * Gathers arrays into one growing byte buffer and records glTF objects that refer to it and to
 * each other by index. Array methods encode their values as little-endian bytes, append them as a
 * view and wrap that view in an accessor whose index goes back to the caller. Meshes, skins and
 * animation channels take such indices, so the pieces they name have to be added first. The two
 * writers come last: the binary one attaches the gathered bytes to the model and serialises it,
 * and the JSON one takes its text out of that binary result.
 */
#include "zvn2zv2_gltf_document.h"

#include "rt/zarvel_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

GltfDocument::GltfDocument()
{
    Model_.asset.version = "2.0";
    Model_.asset.generator = "zvn2zv2 inspect --export-gltf";
}

// Appends the bytes to Bin_ and describes the range they take, so a view's offset is fixed once it
// is made. Later calls may only add behind it.
int32_t GltfDocument::AddView(const void* Bytes, size_t Size, int Target)
{
    // glTF wants an accessor's data aligned to its component size, and 4 covers the bytes, shorts,
    // 32-bit integers and floats used here. With 6 bytes in the buffer, two zeros go in and the
    // view starts at 8.
    while (Bin_.size() % 4 != 0)
    {
        Bin_.push_back(0);
    }
    tinygltf::BufferView View;
    View.buffer = 0;
    View.byteOffset = Bin_.size();
    View.byteLength = Size;
    View.target = Target;
    const uint8_t* From = static_cast<const uint8_t*>(Bytes);
    Bin_.insert(Bin_.end(), From, From + Size);
    Model_.bufferViews.push_back(View);
    return int32_t(Model_.bufferViews.size() - 1);
}

// Covers the whole view from its first byte, as no two accessors share a view here. Count is in
// elements, not in single numbers: 12 floats of a three-component type count as 4.
int32_t GltfDocument::AddAccessor(int32_t View, int ComponentType, size_t Count, int Type, bool Normalised)
{
    tinygltf::Accessor Accessor;
    Accessor.bufferView = View;
    Accessor.byteOffset = 0;
    Accessor.componentType = ComponentType;
    Accessor.count = Count;
    Accessor.type = Type;
    Accessor.normalized = Normalised;
    Model_.accessors.push_back(Accessor);
    return int32_t(Model_.accessors.size() - 1);
}

namespace
{

// The value 16, used for inverse bind matrices, is what reaches the default; the counts 1 to 4
// have their own cases.
int TypeOf(int Components)
{
    switch (Components)
    {
    case 1:
        return TINYGLTF_TYPE_SCALAR;
    case 2:
        return TINYGLTF_TYPE_VEC2;
    case 3:
        return TINYGLTF_TYPE_VEC3;
    case 4:
        return TINYGLTF_TYPE_VEC4;
    default:
        return TINYGLTF_TYPE_MAT4;
    }
}

} // namespace

// Values holds whole elements one after another, so its size has to be a multiple of Components. A
// false Vertices gives the view target 0, which is no target, as for animation and matrix data.
int32_t GltfDocument::AddFloats(const std::vector<float>& Values, int Components, bool Bounds, bool Vertices)
{
    // Little-endian floats, as glTF stores them.
    std::vector<uint8_t> Bytes(Values.size() * 4);
    for (size_t At = 0; At < Values.size(); ++At)
    {
        zarvel::WriteReal32LE(Bytes.data() + 4 * At, Values[At]);
    }
    const int32_t View = AddView(Bytes.data(), Bytes.size(), Vertices ? TINYGLTF_TARGET_ARRAY_BUFFER : 0);
    const int32_t Accessor =
        AddAccessor(View, TINYGLTF_COMPONENT_TYPE_FLOAT, Values.size() / size_t(Components), TypeOf(Components), false);
    // An empty array gets no bounds, because the infinities they start from would otherwise be
    // left in the document.
    if (Bounds && !Values.empty())
    {
        // Starting from the infinities lets the first value of each component replace both ends.
        // The bounds are kept per component, not over the whole array.
        std::vector<double> Min(size_t(Components), std::numeric_limits<double>::infinity());
        std::vector<double> Max(size_t(Components), -std::numeric_limits<double>::infinity());
        for (size_t At = 0; At < Values.size(); ++At)
        {
            // With three components, the value at position 7 is component 1, the y of the third
            // element.
            const size_t Component = At % size_t(Components);
            Min[Component] = std::min(Min[Component], double(Values[At]));
            Max[Component] = std::max(Max[Component], double(Values[At]));
        }
        Model_.accessors[size_t(Accessor)].minValues = Min;
        Model_.accessors[size_t(Accessor)].maxValues = Max;
    }
    return Accessor;
}

int32_t GltfDocument::AddBytes(const std::vector<uint8_t>& Values, int Components, bool Normalised)
{
    const int32_t View = AddView(Values.data(), Values.size(), TINYGLTF_TARGET_ARRAY_BUFFER);
    return AddAccessor(View, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, Values.size() / size_t(Components),
                       TypeOf(Components), Normalised);
}

// Without Wide each joint is cut to its low 8 bits, so the caller has to pass Wide as soon as a
// joint number can exceed 255.
int32_t GltfDocument::AddJoints(const std::vector<uint16_t>& Joints, bool Wide)
{
    if (!Wide)
    {
        return AddBytes(std::vector<uint8_t>(Joints.begin(), Joints.end()), 4, false);
    }
    std::vector<uint8_t> Bytes(Joints.size() * 2);
    for (size_t At = 0; At < Joints.size(); ++At)
    {
        // Low byte first, as glTF stores shorts: joint 258 (0x0102) becomes the bytes 2 and 1.
        Bytes[2 * At] = uint8_t(Joints[At]);
        Bytes[2 * At + 1] = uint8_t(Joints[At] >> 8);
    }
    const int32_t View = AddView(Bytes.data(), Bytes.size(), TINYGLTF_TARGET_ARRAY_BUFFER);
    return AddAccessor(View, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, Joints.size() / 4, TINYGLTF_TYPE_VEC4, false);
}

// The 16-bit form keeps only the low half of an index, so the caller has to choose Wide when an
// index may exceed 65535. The view is marked as element data, unlike the vertex arrays.
int32_t GltfDocument::AddIndices(const std::vector<uint32_t>& Indices, bool Wide)
{
    const size_t Width = Wide ? 4 : 2;
    std::vector<uint8_t> Bytes(Indices.size() * Width);
    for (size_t At = 0; At < Indices.size(); ++At)
    {
        if (Wide)
        {
            zarvel::WriteUInt32LE(Bytes.data() + 4 * At, Indices[At]);
        }
        else
        {
            Bytes[2 * At] = uint8_t(Indices[At]);
            Bytes[2 * At + 1] = uint8_t(Indices[At] >> 8);
        }
    }
    const int32_t View = AddView(Bytes.data(), Bytes.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    return AddAccessor(View, Wide ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                       Indices.size(), TINYGLTF_TYPE_SCALAR, false);
}

// glTF demands min and max on the input of an animation sampler, hence the bounds. The view is not
// vertex data and gets no target.
int32_t GltfDocument::AddTimes(const std::vector<float>& Times)
{
    return AddFloats(Times, 1, true, false);
}

// The image names a buffer view instead of a file. The MIME type is needed with it, since there is
// no file name to tell the format from.
int32_t GltfDocument::AddPngImage(const std::string& Name, const std::vector<uint8_t>& Png)
{
    tinygltf::Image Image;
    Image.name = Name;
    Image.mimeType = "image/png";
    Image.bufferView = AddView(Png.data(), Png.size(), 0);
    Model_.images.push_back(Image);
    return int32_t(Model_.images.size() - 1);
}

// Only the name is recorded; the caller has to write the picture's bytes to a file of exactly this
// name.
int32_t GltfDocument::AddImageFile(const std::string& Uri)
{
    tinygltf::Image Image;
    Image.name = Uri;
    Image.uri = Uri;
    Model_.images.push_back(Image);
    return int32_t(Model_.images.size() - 1);
}

// No sampler is named, so the glTF defaults for wrapping and filtering apply.
int32_t GltfDocument::AddTexture(int32_t Image)
{
    tinygltf::Texture Texture;
    Texture.source = Image;
    Model_.textures.push_back(Texture);
    return int32_t(Model_.textures.size() - 1);
}

// The metallic factor must be written out, because glTF takes a missing one as 1, fully metallic.
int32_t GltfDocument::AddMaterial(const std::string& Name, int32_t Texture)
{
    tinygltf::Material Material;
    Material.name = Name;
    Material.pbrMetallicRoughness.metallicFactor = 0.0;
    Material.pbrMetallicRoughness.roughnessFactor = 1.0;
    Material.pbrMetallicRoughness.baseColorTexture.index = Texture;
    Model_.materials.push_back(Material);
    return int32_t(Model_.materials.size() - 1);
}

// Rotation is in the order x, y, z, w, so its default is 0, 0, 0, 1. A node has no parent until
// AddChild or SetScene places it.
int32_t GltfDocument::AddNode(const std::string& Name, const float Translation[3], const float Rotation[4],
                              const float Scale[3])
{
    tinygltf::Node Node;
    Node.name = Name;
    // Parts equal to the default are left out, so the JSON of a rest pose stays short.
    if (Translation[0] != 0.0f || Translation[1] != 0.0f || Translation[2] != 0.0f)
    {
        Node.translation = {Translation[0], Translation[1], Translation[2]};
    }
    if (Rotation[0] != 0.0f || Rotation[1] != 0.0f || Rotation[2] != 0.0f || Rotation[3] != 1.0f)
    {
        Node.rotation = {Rotation[0], Rotation[1], Rotation[2], Rotation[3]};
    }
    if (Scale[0] != 1.0f || Scale[1] != 1.0f || Scale[2] != 1.0f)
    {
        Node.scale = {Scale[0], Scale[1], Scale[2]};
    }
    Model_.nodes.push_back(Node);
    return int32_t(Model_.nodes.size() - 1);
}

// Both nodes must exist already. glTF allows a node one parent at most, which is left to the
// caller: nothing here looks for an earlier one.
void GltfDocument::AddChild(int32_t Parent, int32_t Child)
{
    Model_.nodes[size_t(Parent)].children.push_back(Child);
}

// InverseBinds holds 16 floats per joint, column by column, in the order of Joints. The vertices'
// joint numbers count places in this list, not node indices.
int32_t GltfDocument::AddSkin(const std::string& Name, const std::vector<int32_t>& Joints,
                              const std::vector<float>& InverseBinds, int32_t Skeleton)
{
    tinygltf::Skin Skin;
    Skin.name = Name;
    Skin.joints.assign(Joints.begin(), Joints.end());
    Skin.inverseBindMatrices = AddFloats(InverseBinds, 16, false, false);
    Skin.skeleton = Skeleton;
    Model_.skins.push_back(Skin);
    return int32_t(Model_.skins.size() - 1);
}

// TargetNames has to match the Targets of every primitive in number and order, because a morph
// target is tied to its name and weight by position alone.
int32_t GltfDocument::AddMesh(const std::string& Name, const std::vector<GltfPrimitive>& Primitives,
                              const std::vector<std::string>& TargetNames)
{
    tinygltf::Mesh Mesh;
    Mesh.name = Name;
    for (const GltfPrimitive& From : Primitives)
    {
        tinygltf::Primitive Primitive;
        const std::pair<const char*, int32_t> Attributes[] = {
            {"POSITION", From.Attributes.Position}, {"NORMAL", From.Attributes.Normal},
            {"TANGENT", From.Attributes.Tangent},   {"TEXCOORD_0", From.Attributes.TexCoord0},
            {"COLOR_0", From.Attributes.Color0},    {"JOINTS_0", From.Attributes.Joints0},
            {"WEIGHTS_0", From.Attributes.Weights0}};
        for (const auto& Attribute : Attributes)
        {
            // An attribute left at -1 must not appear in the map at all, as glTF has no way to
            // write an absent accessor there.
            if (Attribute.second >= 0)
            {
                Primitive.attributes[Attribute.first] = Attribute.second;
            }
        }
        Primitive.indices = From.Indices;
        Primitive.material = From.Material;
        Primitive.mode = TINYGLTF_MODE_TRIANGLES;
        for (const GltfMorphTarget& Target : From.Targets)
        {
            Primitive.targets.push_back({{"POSITION", Target.Position}});
        }
        Mesh.primitives.push_back(Primitive);
    }
    if (!TargetNames.empty())
    {
        // Weights of zero show the mesh in its undeformed shape until something sets them.
        Mesh.weights.assign(TargetNames.size(), 0.0);
        tinygltf::Value::Array Names;
        for (const std::string& Target : TargetNames)
        {
            Names.emplace_back(Target);
        }
        tinygltf::Value::Object Extras;
        // glTF has no field for the names of morph targets; the targetNames list in the extras is
        // the usual convention that importers look for.
        Extras["targetNames"] = tinygltf::Value(Names);
        Mesh.extras = tinygltf::Value(Extras);
    }
    Model_.meshes.push_back(Mesh);
    return int32_t(Model_.meshes.size() - 1);
}

// Looking at the first primitive is enough as long as a mesh's primitives all carry the same
// attributes, which the exporter ensures by building them from one set of arrays.
bool GltfDocument::MeshIsSkinned(int32_t Mesh) const
{
    const tinygltf::Mesh& Of = Model_.meshes[size_t(Mesh)];
    return !Of.primitives.empty() && Of.primitives[0].attributes.count("JOINTS_0") != 0;
}

// Skin is -1 for a mesh that does not bend. A skin may only be given when the mesh has joint
// attributes, which MeshIsSkinned tells.
int32_t GltfDocument::AddMeshNode(const std::string& Name, int32_t Mesh, int32_t Skin)
{
    tinygltf::Node Node;
    Node.name = Name;
    Node.mesh = Mesh;
    Node.skin = Skin;
    Model_.nodes.push_back(Node);
    return int32_t(Model_.nodes.size() - 1);
}

// Adds one sampler per channel to the caller's animation, which is not part of the document until
// AddAnimation gets it. Several channels may share one Input accessor.
void GltfDocument::AddChannel(tinygltf::Animation& Animation, int32_t Input, int32_t Output, int32_t Node,
                              const char* Path)
{
    tinygltf::AnimationSampler Sampler;
    Sampler.input = Input;
    Sampler.output = Output;
    Sampler.interpolation = "LINEAR";
    Animation.samplers.push_back(Sampler);
    tinygltf::AnimationChannel Channel;
    // The index counts samplers within this animation only, so it is read right after the sampler
    // is pushed.
    Channel.sampler = int(Animation.samplers.size() - 1);
    Channel.target_node = Node;
    Channel.target_path = Path;
    Animation.channels.push_back(Channel);
}

void GltfDocument::AddAnimation(tinygltf::Animation Animation)
{
    Model_.animations.push_back(std::move(Animation));
}

void GltfDocument::SetScene(const std::vector<int32_t>& Nodes)
{
    // glTF has no empty scene: a document without nodes has none.
    Model_.scenes.clear();
    Model_.defaultScene = -1;
    if (Nodes.empty())
    {
        return;
    }
    tinygltf::Scene Scene;
    Scene.nodes.assign(Nodes.begin(), Nodes.end());
    Model_.scenes = {Scene};
    Model_.defaultScene = 0;
}

// The buffer list is rebuilt from Bin_ on each call, so a second call does not add a second
// buffer.
bool GltfDocument::WriteGlb(std::vector<uint8_t>* Glb, std::string* Why)
{
    Model_.buffers.clear();
    // A document without binary data lists no buffer, since glTF does not allow one of length
    // zero.
    if (!Bin_.empty())
    {
        tinygltf::Buffer Buffer;
        // Copied rather than moved, because WriteGltf still hands out Bin_ after this call.
        Buffer.data = Bin_;
        Model_.buffers.push_back(std::move(Buffer));
    }
    std::ostringstream Stream;
    tinygltf::TinyGLTF Writer;
    if (!Writer.WriteGltfSceneToStream(&Model_, Stream, false, true))
    {
        *Why = "the glTF document cannot be written";
        return false;
    }
    const std::string Bytes = Stream.str();
    Glb->assign(Bytes.begin(), Bytes.end());
    return true;
}

bool GltfDocument::WriteGltf(const std::string& BinName, std::string* Json, std::vector<uint8_t>* Bin,
                             std::string* Why)
{
    std::vector<uint8_t> Glb;
    if (!WriteGlb(&Glb, Why))
    {
        return false;
    }
    // The JSON chunk of the binary form (12-byte header, then the chunk's length and type),
    // given the buffer's file name: the writer names no file for a stream.
    if (Glb.size() < 20)
    {
        *Why = "the glTF document cannot be written";
        return false;
    }
    // The chunk's length stands at byte 12, its type at 16 and its text from 20 on, which is why
    // at least 20 bytes are required first.
    const uint32_t Length = zarvel::ReadUInt32LE(Glb.data() + 12);
    if (Length > Glb.size() - 20)
    {
        *Why = "the glTF document cannot be written";
        return false;
    }
    nlohmann::json Document = nlohmann::json::parse(Glb.begin() + 20, Glb.begin() + 20 + Length);
    // With no bytes there is no buffers entry, and indexing into it here would create one that
    // describes nothing.
    if (!Bin_.empty())
    {
        Document["buffers"][0]["uri"] = BinName;
    }
    *Json = Document.dump(2) + "\n";
    *Bin = Bin_;
    return true;
}
