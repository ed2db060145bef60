#pragma once

// A glTF 2.0 document built piece by piece over one binary buffer, then written as a .glb or as
// JSON naming a .bin file: every array gets its own buffer view, 4-byte aligned, and an
// accessor; positions and sampler inputs carry their bounds.

// Every user of the header sees the same configuration: images are PNG bytes made by the tool
// itself, so the library's own image reading and writing are left out.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

struct GltfPrimitiveAttributes
{
    int32_t Position = -1, Normal = -1, Tangent = -1, TexCoord0 = -1, Color0 = -1, Joints0 = -1, Weights0 = -1;
};

struct GltfMorphTarget
{
    int32_t Position = -1;
};

struct GltfPrimitive
{
    GltfPrimitiveAttributes Attributes;
    int32_t Indices = -1;
    int32_t Material = -1;
    std::vector<GltfMorphTarget> Targets;
};

class GltfDocument
{
  public:
    GltfDocument();

    // Accessors, each returning its index. Floats: Components per element (1 to 4, or 16 for
    // matrices); Bounds adds min and max; Vertices marks the view as vertex data.
    int32_t AddFloats(const std::vector<float>& Values, int Components, bool Bounds, bool Vertices);
    // Unsigned bytes, four per vertex; Normalised for weights.
    int32_t AddBytes(const std::vector<uint8_t>& Values, int Components, bool Normalised);
    // Joint indices, four per vertex, as unsigned bytes (all below 256) or shorts (Wide).
    int32_t AddJoints(const std::vector<uint16_t>& Joints, bool Wide);
    // Triangle indices as 32-bit (Wide) or 16-bit unsigned integers.
    int32_t AddIndices(const std::vector<uint32_t>& Indices, bool Wide);
    // Animation times in seconds, with their bounds.
    int32_t AddTimes(const std::vector<float>& Times);

    int32_t AddPngImage(const std::string& Name, const std::vector<uint8_t>& Png); // in the buffer
    int32_t AddImageFile(const std::string& Uri);                                // beside the JSON
    int32_t AddTexture(int32_t Image);
    // A metallic-roughness material, matte and not metallic; Texture -1 for none.
    int32_t AddMaterial(const std::string& Name, int32_t Texture);

    int32_t AddNode(const std::string& Name, const float Translation[3], const float Rotation[4], const float Scale[3]);
    void AddChild(int32_t Parent, int32_t Child);
    int32_t AddSkin(const std::string& Name, const std::vector<int32_t>& Joints, const std::vector<float>& InverseBinds,
                    int32_t Skeleton);
    int32_t AddMesh(const std::string& Name, const std::vector<GltfPrimitive>& Primitives,
                    const std::vector<std::string>& TargetNames);
    bool MeshIsSkinned(int32_t Mesh) const;
    int32_t AddMeshNode(const std::string& Name, int32_t Mesh, int32_t Skin);

    void AddChannel(tinygltf::Animation& Animation, int32_t Input, int32_t Output, int32_t Node, const char* Path);
    void AddAnimation(tinygltf::Animation Animation);
    void SetScene(const std::vector<int32_t>& Nodes); // none for no nodes

    bool WriteGlb(std::vector<uint8_t>* Glb, std::string* Why);
    // The JSON text naming BinName as its buffer's file, and the buffer's bytes.
    bool WriteGltf(const std::string& BinName, std::string* Json, std::vector<uint8_t>* Bin, std::string* Why);

  private:
    int32_t AddView(const void* Bytes, size_t Size, int Target);
    int32_t AddAccessor(int32_t View, int ComponentType, size_t Count, int Type, bool Normalised);

    tinygltf::Model Model_;
    std::vector<uint8_t> Bin_;
};
