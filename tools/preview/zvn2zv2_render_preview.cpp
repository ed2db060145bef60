// zvn2zv2_render_preview IN.glb OUT.png [--size PIXELS] [--time SECONDS] [--yaw DEGREES]
//
// A small software rasteriser for the pictures in the README: it draws the previews that
// `inspect --export-gltf` writes, offscreen. The skins are posed by the first animation at the
// given time (the rest pose without --time), the triangles are filled with their base colour
// texture (nearest texel) under one directional light, seen orthographically from the front
// (+z) turned by the yaw about y and tilted down a little, framed to their bounds; the bones
// are drawn on top as lines from parent to child. Rendered at twice the size and averaged down.

#include "zvn2zv2_gltf_document.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace
{

using Vector = std::array<double, 3>;
using Matrix = std::array<double, 16>; // four columns of four

// The matrix product A * B, so the result applies B first and A second. Entry (Row, Column) lies
// at 4 * Column + Row, which puts a translation at 12, 13 and 14; every matrix in this program
// keeps that layout.
Matrix Product(const Matrix& A, const Matrix& B)
{
    Matrix C = {};
    for (int Column = 0; Column < 4; ++Column)
    {
        for (int Row = 0; Row < 4; ++Row)
        {
            for (int K = 0; K < 4; ++K)
            {
                C[size_t(4 * Column + Row)] += A[size_t(4 * K + Row)] * B[size_t(4 * Column + K)];
            }
        }
    }
    return C;
}

// W is 1 for a point and 0 for a direction: with 0 the translation in M[12..14] drops out, so a
// normal is turned but not moved. The bottom row is not read, which is enough because the matrices
// built here are affine.
Vector Apply(const Matrix& M, const Vector& P, double W)
{
    Vector Out;
    for (int Row = 0; Row < 3; ++Row)
    {
        Out[size_t(Row)] = M[size_t(12 + Row)] * W + M[size_t(Row)] * P[0] + M[size_t(4 + Row)] * P[1] +
                           M[size_t(8 + Row)] * P[2];
    }
    return Out;
}

// The image callback for tinygltf. It leaves each image as 8 bit RGBA, tightly packed with the top
// row first, and Fill depends on that when it steps four bytes per texel. Returning false makes
// the load of the whole model fail with the text in Error.
bool LoadImage(tinygltf::Image* Image, const int, std::string* Error, std::string*, int, int,
               const unsigned char* Bytes, int Size, void*)
{
    int Width = 0, Height = 0, Channels = 0;
    // The last argument asks for four channels whatever the file has; Channels only receives the
    // file's own count and is not used further.
    unsigned char* Pixels = stbi_load_from_memory(Bytes, Size, &Width, &Height, &Channels, 4);
    if (Pixels == nullptr)
    {
        *Error = "an image cannot be decoded";
        return false;
    }
    Image->width = Width;
    Image->height = Height;
    Image->component = 4;
    Image->bits = 8;
    // The model takes its own copy, so the decoder's buffer can be released straight after.
    Image->image.assign(Pixels, Pixels + size_t(Width) * size_t(Height) * 4);
    stbi_image_free(Pixels);
    return true;
}

// Whether accessor Index lies whole inside its view and buffer, with Components components
// (0: any) of the component types Allowed, and at least Count elements. Floats and Integers
// below read only accessors this admitted.
bool AccessorFits(const tinygltf::Model& Model, int Index, int Components, std::initializer_list<int> Allowed,
                  size_t Count = 0)
{
    if (Index < 0 || size_t(Index) >= Model.accessors.size())
    {
        return false;
    }
    const tinygltf::Accessor& Of = Model.accessors[size_t(Index)];
    // The operands are ordered: the view index is tested before anything is looked up by it.
    // Sparse accessors are refused because Floats and Integers read the plain view only and would
    // miss the replaced elements.
    if (Of.bufferView < 0 || size_t(Of.bufferView) >= Model.bufferViews.size() || Of.sparse.isSparse ||
        std::find(Allowed.begin(), Allowed.end(), Of.componentType) == Allowed.end() || Of.count < Count)
    {
        return false;
    }
    const tinygltf::BufferView& View = Model.bufferViews[size_t(Of.bufferView)];
    const int Have = tinygltf::GetNumComponentsInType(uint32_t(Of.type));
    const int Size = tinygltf::GetComponentSizeInBytes(uint32_t(Of.componentType));
    if (Have <= 0 || Size <= 0 || (Components != 0 && Have != Components) || View.buffer < 0 ||
        size_t(View.buffer) >= Model.buffers.size())
    {
        return false;
    }
    const size_t Element = size_t(Have) * size_t(Size);
    // A stride of 0 means the elements are packed one after the other.
    const size_t Stride = View.byteStride != 0 ? View.byteStride : Element;
    const size_t Buffer = Model.buffers[size_t(View.buffer)].data.size();
    // Written as subtractions from values already known to be larger, since adding offset and
    // length from the file could wrap around and pass.
    if (View.byteOffset > Buffer || View.byteLength > Buffer - View.byteOffset || Of.byteOffset > View.byteLength)
    {
        return false;
    }
    const size_t Room = View.byteLength - Of.byteOffset;
    // The last element needs only its own size, not a full stride. With 12 byte elements, a stride
    // of 16 and 44 bytes of room, (44 - 12) / 16 is 2, so three elements fit: the third starts at
    // 32 and ends at 44. An empty accessor fits without any room.
    return Of.count == 0 || (Element <= Room && (Of.count - 1) <= (Room - Element) / Stride);
}

constexpr std::initializer_list<int> FloatComponents = {TINYGLTF_COMPONENT_TYPE_FLOAT};
constexpr std::initializer_list<int> IntegerComponents = {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT};

// Also refuses the negative index that stands for no node, so callers need no test of their own.
bool NodeIndexFits(const tinygltf::Model& Model, int Index)
{
    return Index >= 0 && size_t(Index) < Model.nodes.size();
}

// Every index and byte range the drawing follows, checked once after loading, so that a damaged
// or foreign file is refused instead of read out of bounds: the node tree (each node at most one
// parent, no cycle), meshes, skins, materials and textures, the animation's samplers, and each
// primitive's attributes (as many as its positions) and indices (each below that count).
bool ModelCanBeDrawn(const tinygltf::Model& Model)
{
    // Parent is -1 for a root. WorldMatrices builds the same table without any checks and relies
    // on this function having passed the model.
    std::vector<int> Parent(Model.nodes.size(), -1);
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        for (const int Child : Model.nodes[Node].children)
        {
            // A child that already has a parent is refused, which also catches a child listed
            // twice by the same node. The index test comes first because the second operand reads
            // Parent at that index.
            if (!NodeIndexFits(Model, Child) || Parent[size_t(Child)] >= 0 || size_t(Child) == Node)
            {
                return false;
            }
            Parent[size_t(Child)] = int(Node);
        }
    }
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        size_t Steps = 0;
        for (int Up = Parent[Node]; Up >= 0; Up = Parent[size_t(Up)])
        {
            // A climb without a cycle takes fewer steps than there are nodes: with 5 nodes at most
            // 4. Going over the node count therefore proves a loop, which would otherwise keep
            // WorldMatrices climbing forever.
            if (++Steps > Model.nodes.size())
            {
                return false;
            }
        }
    }
    for (const tinygltf::Skin& Skin : Model.skins)
    {
        for (const int Joint : Skin.joints)
        {
            if (!NodeIndexFits(Model, Joint))
            {
                return false;
            }
        }
        // The matrices are required here: a skin that names no accessor has index -1 and is
        // refused, because PosedTriangles copies 16 floats for each joint.
        if (!AccessorFits(Model, Skin.inverseBindMatrices, 16, FloatComponents,
                          Skin.joints.size()))
        {
            return false;
        }
    }
    for (const tinygltf::Animation& Animation : Model.animations)
    {
        for (const tinygltf::AnimationChannel& Channel : Animation.channels)
        {
            // The sampler index is tested first, as the later operands look the sampler up by it.
            // The output may have any number of components, since translation and scale have three
            // and rotation four; the input must be one float per key.
            if (Channel.sampler < 0 || size_t(Channel.sampler) >= Animation.samplers.size() ||
                !NodeIndexFits(Model, Channel.target_node) ||
                !AccessorFits(Model, Animation.samplers[size_t(Channel.sampler)].input, 1, FloatComponents) ||
                !AccessorFits(Model, Animation.samplers[size_t(Channel.sampler)].output, 0, FloatComponents))
            {
                return false;
            }
        }
    }
    for (const tinygltf::Texture& Texture : Model.textures)
    {
        // A texture without a source image is refused, so PosedTriangles can follow Texture.source
        // without a test.
        if (Texture.source < 0 || size_t(Texture.source) >= Model.images.size())
        {
            return false;
        }
    }
    for (const tinygltf::Material& Material : Model.materials)
    {
        const int Texture = Material.pbrMetallicRoughness.baseColorTexture.index;
        // PosedTriangles reads the first three factors by position. A negative texture index just
        // means an untextured material and passes.
        if (Material.pbrMetallicRoughness.baseColorFactor.size() < 3 ||
            (Texture >= 0 && size_t(Texture) >= Model.textures.size()))
        {
            return false;
        }
    }
    for (const tinygltf::Node& Node : Model.nodes)
    {
        // Negative mesh and skin indices mean the node has none and are allowed.
        if ((Node.mesh >= 0 && size_t(Node.mesh) >= Model.meshes.size()) ||
            (Node.skin >= 0 && size_t(Node.skin) >= Model.skins.size()))
        {
            return false;
        }
    }
    for (const tinygltf::Mesh& Mesh : Model.meshes)
    {
        for (const tinygltf::Primitive& Primitive : Mesh.primitives)
        {
            const auto Attribute = Primitive.attributes.find("POSITION");
            // Positions and indices are both required, so a primitive drawn without an index
            // accessor is refused. A negative material passes and later gets the default grey of
            // Triangle.
            if (Attribute == Primitive.attributes.end() || !AccessorFits(Model, Attribute->second, 3, FloatComponents) ||
                (Primitive.material >= 0 && size_t(Primitive.material) >= Model.materials.size()) ||
                !AccessorFits(Model, Primitive.indices, 1, IntegerComponents))
            {
                return false;
            }
            const size_t Vertices = Model.accessors[size_t(Attribute->second)].count;
            // The attributes that may be missing, with the form PosedTriangles expects. Weights
            // are accepted only as integers because they are read through Integers and scaled by
            // 255 there.
            const struct
            {
                const char* Name;
                int Components;
                std::initializer_list<int> Types;
            } Optional[] = {{"NORMAL", 3, FloatComponents},
                            {"TEXCOORD_0", 2, FloatComponents},
                            {"JOINTS_0", 4, IntegerComponents},
                            {"WEIGHTS_0", 4, IntegerComponents}};
            for (const auto& Each : Optional)
            {
                const auto Found = Primitive.attributes.find(Each.Name);
                // Vertices is passed as the least count, since these arrays are looked up with the
                // same vertex number as the positions. A longer array is harmless.
                if (Found != Primitive.attributes.end() &&
                    !AccessorFits(Model, Found->second, Each.Components, Each.Types, Vertices))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

// Copies a float accessor into a flat list: component C of element E is at E * Components + C,
// whatever the stride was in the file. It does no checks of its own on the byte range, so the
// accessor must have passed AccessorFits.
std::vector<float> Floats(const tinygltf::Model& Model, int Accessor)
{
    const tinygltf::Accessor& Of = Model.accessors.at(size_t(Accessor));
    const tinygltf::BufferView& View = Model.bufferViews.at(size_t(Of.bufferView));
    const int Components = tinygltf::GetNumComponentsInType(uint32_t(Of.type));
    const size_t Stride = View.byteStride != 0 ? View.byteStride : size_t(Components) * 4;
    const unsigned char* At = Model.buffers.at(size_t(View.buffer)).data.data() + View.byteOffset + Of.byteOffset;
    std::vector<float> Out;
    for (size_t Element = 0; Element < Of.count; ++Element)
    {
        for (int Component = 0; Component < Components; ++Component)
        {
            float Value;
            // Copied with memcpy because the offsets come from the file and need not be aligned
            // for a float.
            std::memcpy(&Value, At + Element * Stride + 4 * size_t(Component), 4);
            Out.push_back(Value);
        }
    }
    return Out;
}

// The integer counterpart of Floats, with the same precondition and the same flat order. One, two
// and four byte components all come out widened to 32 bits.
std::vector<uint32_t> Integers(const tinygltf::Model& Model, int Accessor)
{
    const tinygltf::Accessor& Of = Model.accessors.at(size_t(Accessor));
    const tinygltf::BufferView& View = Model.bufferViews.at(size_t(Of.bufferView));
    const int Components = tinygltf::GetNumComponentsInType(uint32_t(Of.type));
    const int Size = tinygltf::GetComponentSizeInBytes(uint32_t(Of.componentType));
    const size_t Stride = View.byteStride != 0 ? View.byteStride : size_t(Components * Size);
    const unsigned char* At = Model.buffers.at(size_t(View.buffer)).data.data() + View.byteOffset + Of.byteOffset;
    std::vector<uint32_t> Out;
    for (size_t Element = 0; Element < Of.count; ++Element)
    {
        for (int Component = 0; Component < Components; ++Component)
        {
            // Starting from zero matters, as only Size bytes are overwritten. On a little endian
            // machine the bytes 34 12 (hex) land in the low half and give 0x1234, with the upper
            // half still zero.
            uint32_t Value = 0;
            std::memcpy(&Value, At + Element * Stride + size_t(Component * Size), size_t(Size));
            Out.push_back(Value);
        }
    }
    return Out;
}

// Node TRS, overridden by the first animation's channels at Time (linear, as exported).
struct Pose
{
    // The three lists run in parallel and are indexed by node number, one entry for every node of
    // the model.
    std::vector<Vector> Translation, Scale;
    // Quaternions in the order x, y, z, w; Animate stores them at unit length.
    std::vector<std::array<double, 4>> Rotation;
};

// Takes each node's own values and fills in the neutral ones where the file has none: no
// translation, the identity quaternion and a scale of 1. Animate then replaces single entries, so
// nodes and paths without a channel keep these.
Pose RestPose(const tinygltf::Model& Model)
{
    Pose Out;
    for (const tinygltf::Node& Node : Model.nodes)
    {
        Out.Translation.push_back(Node.translation.empty() ? Vector{0, 0, 0}
                                                           : Vector{Node.translation[0], Node.translation[1],
                                                                    Node.translation[2]});
        Out.Rotation.push_back(Node.rotation.empty()
                                   ? std::array<double, 4>{0, 0, 0, 1}
                                   : std::array<double, 4>{Node.rotation[0], Node.rotation[1], Node.rotation[2],
                                                           Node.rotation[3]});
        Out.Scale.push_back(Node.scale.empty() ? Vector{1, 1, 1} : Vector{Node.scale[0], Node.scale[1], Node.scale[2]});
    }
    return Out;
}

// Changes the given pose in place, so Out must already have an entry for every node, as RestPose
// makes it. A model without animations leaves it unchanged, and so does a channel whose path is
// none of the three handled below.
void Animate(const tinygltf::Model& Model, double Time, Pose* Out)
{
    if (Model.animations.empty())
    {
        return;
    }
    const tinygltf::Animation& Animation = Model.animations[0];
    for (const tinygltf::AnimationChannel& Channel : Animation.channels)
    {
        const tinygltf::AnimationSampler& Sampler = Animation.samplers.at(size_t(Channel.sampler));
        const std::vector<float> Times = Floats(Model, Sampler.input);
        const std::vector<float> Values = Floats(Model, Sampler.output);
        if (Times.empty())
        {
            continue;
        }
        // Values per key, derived from the two lengths: 12 values over 4 keys give 3, a
        // translation or scale; 16 over 4 give 4, a rotation.
        const size_t Width = Values.size() / Times.size();
        size_t After = 0;
        // Finds the first key at or after Time. With keys 0, 1, 2 and Time 1.5 it stops at 2, so
        // Before is 1 and the blend below is 0.5.
        while (After < Times.size() && Times[After] < Time)
        {
            ++After;
        }
        const size_t Before = After == 0 ? 0 : After - 1;
        // Outside the keys the nearest one is held. Before the first key both indices are 0; past
        // the last, After has run to the list's size and is pulled back onto Before. Equal indices
        // give blend 0, which also avoids dividing by a zero interval.
        After = std::min(After, Times.size() - 1);
        const double Blend = After == Before ? 0.0 : (Time - Times[Before]) / (Times[After] - Times[Before]);
        std::array<double, 4> Value = {};
        // At most four components are taken because Value holds four; the ones a narrower output
        // lacks stay 0.
        for (size_t Component = 0; Component < Width && Component < 4; ++Component)
        {
            Value[Component] =
                Values[Before * Width + Component] * (1 - Blend) + Values[After * Width + Component] * Blend;
        }
        const size_t Node = size_t(Channel.target_node);
        if (Channel.target_path == "translation")
        {
            Out->Translation[Node] = {Value[0], Value[1], Value[2]};
        }
        else if (Channel.target_path == "scale")
        {
            Out->Scale[Node] = {Value[0], Value[1], Value[2]};
        }
        else if (Channel.target_path == "rotation")
        {
            // Blending two unit quaternions component by component gives a shorter one, and the
            // matrix formula in WorldMatrices is a pure rotation only for unit length. A zero
            // quaternion is divided by 1 to avoid NaN, and that formula turns it into the
            // identity.
            const double Length = std::sqrt(Value[0] * Value[0] + Value[1] * Value[1] + Value[2] * Value[2] +
                                            Value[3] * Value[3]);
            for (double& Each : Value)
            {
                Each /= Length > 0 ? Length : 1;
            }
            Out->Rotation[Node] = Value;
        }
    }
}

// Gives one matrix per node that takes its local space to world space. Parents may come after
// their children in the file, so all local matrices are built before any are combined. The child
// indices and the climb are unchecked here and need a model that ModelCanBeDrawn accepted.
std::vector<Matrix> WorldMatrices(const tinygltf::Model& Model, const Pose& Posed)
{
    std::vector<int> Parent(Model.nodes.size(), -1);
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        for (const int Child : Model.nodes[Node].children)
        {
            Parent[size_t(Child)] = int(Node);
        }
    }
    std::vector<Matrix> Local(Model.nodes.size());
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        const auto& [x, y, z, w] = Posed.Rotation[Node];
        const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        Matrix M = {};
        for (int Column = 0; Column < 3; ++Column)
        {
            for (int Row = 0; Row < 3; ++Row)
            {
                // Scaling whole columns of the rotation amounts to rotation times scale, so a node
                // is scaled first, then rotated, then translated.
                M[size_t(4 * Column + Row)] = R[Row][Column] * Posed.Scale[Node][size_t(Column)];
            }
            M[size_t(12 + Column)] = Posed.Translation[Node][size_t(Column)];
        }
        M[15] = 1;
        Local[Node] = M;
    }
    std::vector<Matrix> World(Model.nodes.size());
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        Matrix M = Local[Node];
        for (int Up = Parent[Node]; Up >= 0; Up = Parent[size_t(Up)])
        {
            // The parent goes on the left because it applies after the child. For a node C under B
            // under A this builds Local[B] * Local[C] first, then Local[A] * Local[B] * Local[C].
            M = Product(Local[size_t(Up)], M);
        }
        World[Node] = M;
    }
    return World;
}

// A vertex after posing: position and normal in world space. U and V stay 0 when the primitive has
// no texture coordinates.
struct Corner
{
    Vector Position, Normal;
    double U = 0, V = 0;
};

struct Triangle
{
    std::array<Corner, 3> Corners;
    // Points into Model.images and owns nothing, so the model must outlive the triangles and its
    // image list must not change. Null means plain colour.
    const tinygltf::Image* Texture = nullptr;
    // Multiplies the texel if there is a texture, and is the surface colour itself if there is
    // none.
    std::array<double, 3> Color = {0.8, 0.8, 0.8};
};

// Every triangle of every mesh node, posed, in world space.
std::vector<Triangle> PosedTriangles(const tinygltf::Model& Model, const std::vector<Matrix>& World)
{
    std::vector<Triangle> Out;
    for (size_t NodeIndex = 0; NodeIndex < Model.nodes.size(); ++NodeIndex)
    {
        const tinygltf::Node& Node = Model.nodes[NodeIndex];
        if (Node.mesh < 0)
        {
            continue;
        }
        // One matrix per joint of the skin, in the skin's own order, since JOINTS_0 holds
        // positions in that list and not node numbers.
        std::vector<Matrix> Joints;
        if (Node.skin >= 0)
        {
            const tinygltf::Skin& Skin = Model.skins[size_t(Node.skin)];
            const std::vector<float> Inverse = Floats(Model, Skin.inverseBindMatrices);
            for (size_t Joint = 0; Joint < Skin.joints.size(); ++Joint)
            {
                Matrix Bind;
                std::copy_n(Inverse.begin() + ptrdiff_t(16 * Joint), 16, Bind.begin());
                // The inverse bind matrix first takes a vertex from the mesh's bind pose into the
                // joint's space, then the joint's world matrix puts it where the joint is now. In
                // the bind pose the two cancel out.
                Joints.push_back(Product(World[size_t(Skin.joints[Joint])], Bind));
            }
        }
        for (const tinygltf::Primitive& Primitive : Model.meshes[size_t(Node.mesh)].primitives)
        {
            const std::vector<float> Positions = Floats(Model, Primitive.attributes.at("POSITION"));
            const auto Has = [&](const char* Name) { return Primitive.attributes.count(Name) != 0; };
            const std::vector<float> Normals = Has("NORMAL") ? Floats(Model, Primitive.attributes.at("NORMAL"))
                                                             : std::vector<float>();
            const std::vector<float> Coordinates =
                Has("TEXCOORD_0") ? Floats(Model, Primitive.attributes.at("TEXCOORD_0")) : std::vector<float>();
            // Without joints or either attribute the mesh falls back to the plain node transform.
            const bool Skinned = !Joints.empty() && Has("JOINTS_0") && Has("WEIGHTS_0");
            const std::vector<uint32_t> JointsOf =
                Skinned ? Integers(Model, Primitive.attributes.at("JOINTS_0")) : std::vector<uint32_t>();
            const std::vector<uint32_t> WeightsOf =
                Skinned ? Integers(Model, Primitive.attributes.at("WEIGHTS_0")) : std::vector<uint32_t>();
            // Builds one finished corner from a vertex number. The number must be below the vertex
            // count, which the index loop further down tests before calling.
            const auto Place = [&](uint32_t Vertex) {
                Corner Placed;
                const Vector P = {Positions[3 * Vertex], Positions[3 * Vertex + 1], Positions[3 * Vertex + 2]};
                const Vector N = Normals.empty() ? Vector{0, 0, 1}
                                                 : Vector{Normals[3 * Vertex], Normals[3 * Vertex + 1],
                                                          Normals[3 * Vertex + 2]};
                if (Skinned)
                {
                    // The sums start from zero. The skinned branch leaves out the mesh node's own
                    // world matrix, because the joint matrices already lead to world space.
                    Placed.Position = {0, 0, 0};
                    Placed.Normal = {0, 0, 0};
                    for (size_t Slot = 0; Slot < 4; ++Slot)
                    {
                        // A stored byte of 255 is a full weight and 51 is 0.2. The sum is not
                        // normalised afterwards, so a vertex lands right when its four weights add
                        // up to 255.
                        const double Weight = WeightsOf[4 * Vertex + Slot] / 255.0;
                        const uint32_t Joint = JointsOf[4 * Vertex + Slot];
                        // Unused slots carry weight 0 and are skipped. The joint number comes from
                        // vertex data that was checked for its byte range only, so its value is
                        // tested here before it picks a matrix.
                        if (Weight == 0 || Joint >= Joints.size())
                        {
                            continue;
                        }
                        const Vector Moved = Apply(Joints[Joint], P, 1), Turned = Apply(Joints[Joint], N, 0);
                        for (size_t Axis = 0; Axis < 3; ++Axis)
                        {
                            Placed.Position[Axis] += Weight * Moved[Axis];
                            Placed.Normal[Axis] += Weight * Turned[Axis];
                        }
                    }
                }
                else
                {
                    Placed.Position = Apply(World[NodeIndex], P, 1);
                    Placed.Normal = Apply(World[NodeIndex], N, 0);
                }
                // Scale in the matrices and blending between joints both change the length, while
                // the lighting in Fill expects unit normals. A normal that cancelled out to zero
                // stays zero and receives only the ambient share of the light.
                const double Length = std::sqrt(Placed.Normal[0] * Placed.Normal[0] + Placed.Normal[1] * Placed.Normal[1] +
                                                Placed.Normal[2] * Placed.Normal[2]);
                for (double& Each : Placed.Normal)
                {
                    Each /= Length > 0 ? Length : 1;
                }
                if (!Coordinates.empty())
                {
                    Placed.U = Coordinates[2 * Vertex];
                    Placed.V = Coordinates[2 * Vertex + 1];
                }
                return Placed;
            };
            // Colour and texture are the same for the whole primitive, so they are set once here
            // and copied into each triangle.
            Triangle Base;
            if (Primitive.material >= 0)
            {
                const tinygltf::Material& Material = Model.materials[size_t(Primitive.material)];
                const std::vector<double>& Factor = Material.pbrMetallicRoughness.baseColorFactor;
                Base.Color = {Factor[0], Factor[1], Factor[2]};
                const int Texture = Material.pbrMetallicRoughness.baseColorTexture.index;
                // Without coordinates every pixel would sample the same texel, so such a primitive
                // keeps its plain colour.
                if (Texture >= 0 && !Coordinates.empty())
                {
                    Base.Texture = &Model.images[size_t(Model.textures[size_t(Texture)].source)];
                }
            }
            const std::vector<uint32_t> Indices = Integers(Model, Primitive.indices);
            const size_t Vertices = Positions.size() / 3;
            // Indices are taken in threes and a remainder is dropped: 7 indices give two
            // triangles.
            for (size_t At = 0; At + 2 < Indices.size(); At += 3)
            {
                // The accessor check covers where the indices lie, not what they say, so their
                // values are compared with the vertex count before Place reads by them.
                if (Indices[At] >= Vertices || Indices[At + 1] >= Vertices || Indices[At + 2] >= Vertices)
                {
                    continue; // a corner that names no vertex
                }
                Triangle Each = Base;
                for (size_t Index = 0; Index < 3; ++Index)
                {
                    Each.Corners[Index] = Place(Indices[At + Index]);
                }
                Out.push_back(Each);
            }
        }
    }
    return Out;
}

// A square picture with row 0 at the top; pixel (X, Y) is at Y * Size + X in both lists. Depth
// grows towards the eye, so it has to start at the lowest value for the first surface to win.
// Colours are fractions where 1 is full brightness.
struct Canvas
{
    int Size = 0;
    std::vector<double> Depth;
    std::vector<std::array<double, 3>> Color;
};

// The view: turned by Yaw about y, tilted by Pitch about x; x right, y up, z towards the eye.
Vector View(const Vector& P, double Yaw, double Pitch)
{
    // With a yaw of 30 degrees the point (0, 0, 1) goes to X = 0.5 and Z = 0.866, so what faced
    // the viewer swings to the right.
    const double X = std::cos(Yaw) * P[0] + std::sin(Yaw) * P[2];
    const double Z = -std::sin(Yaw) * P[0] + std::cos(Yaw) * P[2];
    // A positive pitch lowers points that are near the eye and raises those far away, which is the
    // look from slightly above.
    return {X, std::cos(Pitch) * P[1] - std::sin(Pitch) * Z, std::sin(Pitch) * P[1] + std::cos(Pitch) * Z};
}

// Draws one triangle with a depth test. Screen holds the same corners as Each in pixels, with the
// view depth as third value, while normals and Light are both in world space, so turning the view
// does not move the light across the model.
void Fill(Canvas& Out, const Triangle& Each, const std::array<Vector, 3>& Screen, const Vector& Light)
{
    // The bounding box is cut to the canvas. For a triangle wholly outside, the lower limit ends
    // up above the upper one and the loops do nothing.
    const double MinX = std::max(0.0, std::floor(std::min({Screen[0][0], Screen[1][0], Screen[2][0]})));
    const double MaxX = std::min(double(Out.Size - 1), std::ceil(std::max({Screen[0][0], Screen[1][0], Screen[2][0]})));
    const double MinY = std::max(0.0, std::floor(std::min({Screen[0][1], Screen[1][1], Screen[2][1]})));
    const double MaxY = std::min(double(Out.Size - 1), std::ceil(std::max({Screen[0][1], Screen[1][1], Screen[2][1]})));
    // Twice the signed area; the sign tells the winding. A triangle seen edge on has none, and
    // dividing by it would give no usable weights.
    const double Area = (Screen[1][0] - Screen[0][0]) * (Screen[2][1] - Screen[0][1]) -
                        (Screen[2][0] - Screen[0][0]) * (Screen[1][1] - Screen[0][1]);
    if (std::fabs(Area) < 1e-12)
    {
        return;
    }
    for (int Y = int(MinY); Y <= int(MaxY); ++Y)
    {
        for (int X = int(MinX); X <= int(MaxX); ++X)
        {
            // Pixels are sampled at their centres.
            const double Px = X + 0.5, Py = Y + 0.5;
            double B[3];
            for (int Corner = 0; Corner < 3; ++Corner)
            {
                const Vector& P = Screen[size_t((Corner + 1) % 3)];
                const Vector& Q = Screen[size_t((Corner + 2) % 3)];
                // The weight of a corner is the area of the triangle formed by the pixel and the
                // opposite edge, over the whole: 1 at the corner, 0 on that edge, and the three
                // add up to 1. Dividing by the signed area cancels the winding, so inside points
                // get positive weights for front and back faces alike.
                B[Corner] = ((Q[0] - P[0]) * (Py - P[1]) - (Px - P[0]) * (Q[1] - P[1])) / Area;
            }
            if (B[0] < 0 || B[1] < 0 || B[2] < 0)
            {
                continue;
            }
            // The view is orthographic, so depth, texture coordinates and normals can be blended
            // linearly on the screen without a perspective correction.
            const double Z = B[0] * Screen[0][2] + B[1] * Screen[1][2] + B[2] * Screen[2][2];
            const size_t Pixel = size_t(Y) * size_t(Out.Size) + size_t(X);
            // Larger is nearer. At equal depth the triangle drawn first stays.
            if (Z <= Out.Depth[Pixel])
            {
                continue;
            }
            Out.Depth[Pixel] = Z;
            std::array<double, 3> Base = Each.Color;
            if (Each.Texture != nullptr && Each.Texture->width > 0)
            {
                const double U = B[0] * Each.Corners[0].U + B[1] * Each.Corners[1].U + B[2] * Each.Corners[2].U;
                const double V = B[0] * Each.Corners[0].V + B[1] * Each.Corners[1].V + B[2] * Each.Corners[2].V;
                const int Width = Each.Texture->width, Height = Each.Texture->height;
                // The texture repeats: U = 1.25 and U = -0.75 both keep the fraction 0.25, which
                // is texel 16 of 64. The clamp is for a tiny negative U, whose fraction can round
                // up to exactly 1 and would give texel 64.
                const int Tx = std::clamp(int(std::floor((U - std::floor(U)) * Width)), 0, Width - 1);
                const int Ty = std::clamp(int(std::floor((V - std::floor(V)) * Height)), 0, Height - 1);
                const unsigned char* Texel = &Each.Texture->image[size_t(Ty * Width + Tx) * 4];
                Base = {Base[0] * Texel[0] / 255.0, Base[1] * Texel[1] / 255.0, Base[2] * Texel[2] / 255.0};
            }
            Vector N = {};
            for (int Corner = 0; Corner < 3; ++Corner)
            {
                for (size_t Axis = 0; Axis < 3; ++Axis)
                {
                    N[Axis] += B[Corner] * Each.Corners[size_t(Corner)].Normal[Axis];
                }
            }
            // Both sides lit alike: a preview shows back faces too.
            const double Lit = 0.35 + 0.65 * std::fabs(N[0] * Light[0] + N[1] * Light[1] + N[2] * Light[2]);
            Out.Color[Pixel] = {Base[0] * Lit, Base[1] * Lit, Base[2] * Lit};
        }
    }
}

// Stamps a filled disc of radius Width along the way from From to To. It neither reads nor writes
// the depth, so it covers whatever was drawn before. Equal end points give a single round dot,
// which main uses for the joints.
void Line(Canvas& Out, const Vector& From, const Vector& To, const std::array<double, 3>& Color, double Width)
{
    const double Length = std::hypot(To[0] - From[0], To[1] - From[1]);
    // Two stamps per pixel of length leave no gaps. The minimum of 1 keeps the division below
    // defined for a line of length zero.
    const int Steps = std::max(1, int(Length * 2));
    for (int Step = 0; Step <= Steps; ++Step)
    {
        const double T = double(Step) / Steps;
        const double X = From[0] + (To[0] - From[0]) * T, Y = From[1] + (To[1] - From[1]) * T;
        for (int Dy = -int(Width); Dy <= int(Width); ++Dy)
        {
            for (int Dx = -int(Width); Dx <= int(Width); ++Dx)
            {
                const int Px = int(X) + Dx, Py = int(Y) + Dy;
                // The canvas limits are tested for each pixel, so a line may run partly or wholly
                // outside. The last condition trims the square of offsets to a disc.
                if (Px >= 0 && Py >= 0 && Px < Out.Size && Py < Out.Size && Dx * Dx + Dy * Dy <= Width * Width)
                {
                    Out.Color[size_t(Py) * size_t(Out.Size) + size_t(Px)] = Color;
                }
            }
        }
    }
}

// Returns the exit status 2 for a wrong command line, apart from the 1 that main gives when
// reading, drawing or writing fails.
int Usage()
{
    std::fprintf(stderr, "usage: zvn2zv2_render_preview IN.glb OUT.png [--size PIXELS] [--time SECONDS] "
                         "[--yaw DEGREES]\n");
    return 2;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount < 3)
    {
        return Usage();
    }
    int Size = 512;
    // A negative time means no animation, so the rest pose is drawn; --time 0 is different and
    // takes the pose at time 0.
    double Time = -1, Yaw = 30;
    for (int Index = 3; Index < ArgumentCount; ++Index)
    {
        const std::string Option = Arguments[Index];
        // Every option takes a value, so an option in last place is an error. This test also keeps
        // the ++Index below inside the arguments.
        if (Index + 1 == ArgumentCount)
        {
            return Usage();
        }
        const double Value = std::atof(Arguments[++Index]);
        // A size outside 16 to 4096 matches none of the branches and ends in the usage text. The
        // upper limit bounds the memory: at 4096 the canvas is 8192 by 8192 pixels of 32 bytes
        // each, 2 GiB.
        if (Option == "--size" && Value >= 16 && Value <= 4096)
        {
            Size = int(Value);
        }
        else if (Option == "--time")
        {
            Time = Value;
        }
        else if (Option == "--yaw")
        {
            Yaw = Value;
        }
        else
        {
            return Usage();
        }
    }
    tinygltf::Model Model;
    tinygltf::TinyGLTF Loader;
    // Has to be set before loading, since the images are decoded during the load.
    Loader.SetImageLoader(LoadImage, nullptr);
    std::string Error, Warning;
    if (!Loader.LoadBinaryFromFile(&Model, &Error, &Warning, Arguments[1]))
    {
        std::fprintf(stderr, "zvn2zv2_render_preview: %s: %s\n", Arguments[1], Error.c_str());
        return 1;
    }
    // Everything below follows indices from the file without testing them again, apart from vertex
    // and joint numbers, so this must stay ahead of the first use of the model.
    if (!ModelCanBeDrawn(Model))
    {
        std::fprintf(stderr, "zvn2zv2_render_preview: %s: an index or byte range of the file lies outside it\n",
                     Arguments[1]);
        return 1;
    }
    Pose Posed = RestPose(Model);
    if (Time >= 0)
    {
        Animate(Model, Time, &Posed);
    }
    const std::vector<Matrix> World = WorldMatrices(Model, Posed);
    const std::vector<Triangle> Triangles = PosedTriangles(Model, World);

    // The pitch is in radians, about 14 degrees.
    const double YawRadians = Yaw * 3.14159265358979323846 / 180, Pitch = 0.25;
    // The bones: joint positions, parent to child.
    std::vector<std::pair<Vector, Vector>> Bones;
    for (const tinygltf::Skin& Skin : Model.skins)
    {
        for (const int Joint : Skin.joints)
        {
            for (const int Child : Model.nodes[size_t(Joint)].children)
            {
                // Only children that belong to the same skin make a bone, so meshes or helper
                // nodes hung under a joint get no line.
                if (std::find(Skin.joints.begin(), Skin.joints.end(), Child) != Skin.joints.end())
                {
                    Bones.push_back({Apply(World[size_t(Joint)], {0, 0, 0}, 1), Apply(World[size_t(Child)], {0, 0, 0}, 1)});
                }
            }
        }
    }
    // Framing: the bounds of everything drawn, in view space, with a margin.
    double Low[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    // The bounds start inside out, lowest above highest, so the first point included sets both. If
    // nothing is included they stay that way, which is the test for an empty picture further down.
    double High[2] = {-Low[0], -Low[1]};
    const auto Include = [&](const Vector& P) {
        const Vector V = View(P, YawRadians, Pitch);
        for (int Axis = 0; Axis < 2; ++Axis)
        {
            Low[Axis] = std::min(Low[Axis], V[size_t(Axis)]);
            High[Axis] = std::max(High[Axis], V[size_t(Axis)]);
        }
    };
    for (const Triangle& Each : Triangles)
    {
        for (const Corner& C : Each.Corners)
        {
            Include(C.Position);
        }
    }
    for (const auto& Bone : Bones)
    {
        Include(Bone.first);
        Include(Bone.second);
    }
    if (Low[0] > High[0])
    {
        std::fprintf(stderr, "zvn2zv2_render_preview: %s: nothing to draw\n", Arguments[1]);
        return 1;
    }
    Canvas Out;
    // Twice the width and height, so four samples are averaged into each pixel of the result. Line
    // widths are in these finer pixels and come out half as wide.
    Out.Size = 2 * Size;
    Out.Depth.assign(size_t(Out.Size) * size_t(Out.Size), -std::numeric_limits<double>::max());
    Out.Color.resize(Out.Depth.size());
    for (int Y = 0; Y < Out.Size; ++Y)
    {
        // The background fades from 0.93 in the top row to about 0.75 in the bottom one, with a
        // faint blue tint.
        const double Shade = 0.93 - 0.18 * Y / Out.Size;
        for (int X = 0; X < Out.Size; ++X)
        {
            Out.Color[size_t(Y) * size_t(Out.Size) + size_t(X)] = {Shade, Shade, Shade * 1.02};
        }
    }
    // The larger side decides, so the picture keeps its proportions. The factor 1.2 leaves a
    // twelfth of the canvas free at each end of that side. The floor of 1e-6 keeps the scale
    // finite when all points coincide.
    const double Extent = std::max({High[0] - Low[0], High[1] - Low[1], 1e-6}) * 1.2;
    // For bounds 2 wide and 1 high at size 512, the canvas is 1024 and the extent 2.4, so one unit
    // is about 427 pixels and the model reaches from about 85 to 939 across.
    const double Scale = Out.Size / Extent;
    const double CenterX = (Low[0] + High[0]) / 2, CenterY = (Low[1] + High[1]) / 2;
    const auto ToScreen = [&](const Vector& P) {
        const Vector V = View(P, YawRadians, Pitch);
        // Y is subtracted the other way round because rows count downwards while y points up.
        // Depth is passed on unscaled, as it is only compared.
        return Vector{(V[0] - CenterX) * Scale + Out.Size / 2.0, (CenterY - V[1]) * Scale + Out.Size / 2.0, V[2]};
    };
    Vector Light = {0.4, 0.6, 0.7};
    const double LightLength = std::sqrt(Light[0] * Light[0] + Light[1] * Light[1] + Light[2] * Light[2]);
    for (double& Each : Light)
    {
        // With unit length here and in the normals, the product in Fill stays within 1.
        Each /= LightLength;
    }
    for (const Triangle& Each : Triangles)
    {
        Fill(Out, Each, {ToScreen(Each.Corners[0].Position), ToScreen(Each.Corners[1].Position),
                         ToScreen(Each.Corners[2].Position)},
             Light);
    }
    // The bones come after all triangles because Line overwrites without a depth test; drawn
    // earlier they would vanish behind the skin.
    for (const auto& Bone : Bones)
    {
        Line(Out, ToScreen(Bone.first), ToScreen(Bone.second), {0.95, 0.45, 0.1}, 3);
        // A dot at the parent end, laid over the start of the line. A joint without a child in the
        // skin gets none.
        Line(Out, ToScreen(Bone.first), ToScreen(Bone.first), {0.2, 0.2, 0.2}, 7);
    }
    std::vector<unsigned char> Pixels(size_t(Size) * size_t(Size) * 3);
    for (int Y = 0; Y < Size; ++Y)
    {
        for (int X = 0; X < Size; ++X)
        {
            for (size_t Channel = 0; Channel < 3; ++Channel)
            {
                double Sum = 0;
                for (int Dy = 0; Dy < 2; ++Dy)
                {
                    for (int Dx = 0; Dx < 2; ++Dx)
                    {
                        // Adds up the 2 by 2 block belonging to this pixel: output pixel (3, 1)
                        // takes columns 6 and 7 of rows 2 and 3.
                        Sum += Out.Color[size_t(2 * Y + Dy) * size_t(Out.Size) + size_t(2 * X + Dx)][Channel];
                    }
                }
                // Adding 0.5 before the cast rounds to the nearest value: a mean of 0.5 becomes
                // 128. The clamp comes first, because converting a number outside the range of the
                // byte type is undefined and base colours from the file may exceed 1.
                Pixels[(size_t(Y) * size_t(Size) + size_t(X)) * 3 + Channel] =
                    static_cast<unsigned char>(std::clamp(Sum / 4 * 255 + 0.5, 0.0, 255.0));
            }
        }
    }
    // The last argument is the length of a row in bytes, with no padding between rows; a result of
    // 0 means the write failed.
    if (stbi_write_png(Arguments[2], Size, Size, 3, Pixels.data(), Size * 3) == 0)
    {
        std::fprintf(stderr, "zvn2zv2_render_preview: %s cannot be written\n", Arguments[2]);
        return 1;
    }
    return 0;
}
