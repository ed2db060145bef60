// inspect --export-gltf on the test scenes, as a user runs it: every preview passes the glTF
// validator without errors and opens in assimp with the counts our reader gives; the preview
// read back holds the file's positions (in glTF's axes), weights and animation values; the
// same figure converted in other axes and units previews the same; the .gltf form writes its
// files beside the JSON and overwrites nothing.

#include "rt/zarvel_bytes.h"
#include "rt/zarvel_curve.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_transform.h"
#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"
#include "zvn2zv2_gltf_document.h"
#include "zvn2zv2_gltf_export.h"

#include "support/capture.h"
#include "support/test_files.h"
#include "support/zvn_gltf_scenes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace
{

using namespace zvntest;
using Matrix = std::array<double, 16>; // four columns of four, as glTF stores them

// Handed to the validator script through the ZVN2ZV2_GLTF_VALIDATOR environment variable; the
// package itself is looked for under node_modules inside this folder.
const std::string ValidatorDirectory = std::string(ZVN2ZV2_SOURCE_DIR) + "/build/gltf-validator";
const std::string ValidatorScript = std::string(ZVN2ZV2_SOURCE_DIR) + "/tests/gltf/validate.js";

// Reads in binary mode so that .glb and .zv2 bytes arrive unchanged. A file that cannot be opened
// gives an empty string rather than an error, so a caller sees the failure only in what it does
// with the text.
std::string ReadText(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// What the suite keeps for one scene: the two exported paths, and the same figure seen twice, once
// through our own reader (File, Records) and once through tinygltf (Model). The tests compare
// these two views and get them as const.
struct Exported
{
    std::string Glb;       // path of the .glb
    std::string Gltf;      // path of the .gltf (its own folder)
    std::string Warnings;  // what the export of the .glb printed on stderr
    zarvel::ZV2File File;
    zarvel::ZV2Records Records;
    tinygltf::Model Model; // the .glb read back
};

// Stands in for tinygltf's image decoder. It reports success without decoding, so a model with
// images loads whatever their contents; the pixel fields of the loaded images are therefore of no
// use to a test.
bool AcceptImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true;
}

class GltfExportTest : public ::testing::Test
{
  protected:
    // Every scene converted and exported once for all the tests.
    static void SetUpTestSuite()
    {
        // An ASSERT in this function returns from it at once, so a scene that fails to convert or
        // load leaves the scenes after it without an entry in the map.
        Scratch = new TempDirectory;
        Scenes = new std::map<std::string, Exported>;
        for (const GltfTestScene& Scene : MakeGltfTestScenes())
        {
            const std::string Zvn = Scratch->Path(Scene.Name + ".zvn");
            const std::string Zv2 = Scratch->Path(Scene.Name + ".zv2");
            WriteFileBytes(Zvn, Scene.File);
            std::vector<std::string> Convert = {"convert", Zvn, Zv2};
            for (const std::string& Setting : Scene.Settings)
            {
                // Each setting gets a --set of its own: a scene with two settings adds four words
                // to the command line.
                Convert.insert(Convert.end(), {"--set", Setting});
            }
            const ToolRun Converted = RunTool(Convert);
            ASSERT_EQ(Converted.ExitCode, 0) << Scene.Name << ": " << Converted.Err;
            // The entry comes into being here, after the conversion has passed, and is filled step
            // by step below. A failed ASSERT further down leaves it partly filled.
            Exported& Out = (*Scenes)[Scene.Name];
            Out.Glb = Scratch->Path(Scene.Name + ".glb");
            const ToolRun Run = RunTool({"inspect", Zv2, "--export-gltf", Out.Glb});
            ASSERT_EQ(Run.ExitCode, 0) << Scene.Name << ": " << Run.Err;
            Out.Warnings = Run.Err;
            // The .gltf form writes a buffer and images beside its JSON, so each scene gets a
            // folder of its own. The test that lists the figure's folder relies on nothing else
            // being put there.
            std::filesystem::create_directory(Scratch->Path(Scene.Name));
            Out.Gltf = Scratch->Path(Scene.Name + "/" + Scene.Name + ".gltf");
            const ToolRun Text = RunTool({"inspect", Zv2, "--export-gltf", Out.Gltf});
            ASSERT_EQ(Text.ExitCode, 0) << Scene.Name << ": " << Text.Err;

            const std::string Bytes = ReadText(Zv2);
            std::string Error;
            ASSERT_TRUE(zarvel::ReadZV2File(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), &Out.File,
                                            &Error));
            ASSERT_TRUE(zarvel::ReadZV2Records(Out.File, &Out.Records, &Error)) << Error;
            const std::string Glb = ReadText(Out.Glb);
            tinygltf::TinyGLTF Loader;
            // Must be set before the load, because tinygltf calls the image loader while it parses
            // the file.
            Loader.SetImageLoader(AcceptImage, nullptr);
            std::string Warning;
            ASSERT_TRUE(Loader.LoadBinaryFromMemory(&Out.Model, &Error, &Warning,
                                                    reinterpret_cast<const unsigned char*>(Glb.data()),
                                                    unsigned(Glb.size())))
                << Scene.Name << ": " << Error;
        }
    }

    static void TearDownTestSuite()
    {
        delete Scenes;
        delete Scratch;
        // Cleared so that no dangling pointer is left between this and another set-up of the
        // suite, as happens under --gtest_repeat.
        Scenes = nullptr;
        Scratch = nullptr;
    }

    static const Exported& Scene(const std::string& Name)
    {
        // at() throws for a name that no scene has, where operator[] would quietly add an empty
        // entry and let the tests run on empty records.
        return Scenes->at(Name);
    }

    // Static because googletest builds a new fixture object for each test, while the converted
    // scenes must outlive them all.
    static TempDirectory* Scratch;
    static std::map<std::string, Exported>* Scenes;
};

TempDirectory* GltfExportTest::Scratch = nullptr;
std::map<std::string, Exported>* GltfExportTest::Scenes = nullptr;

// ---- Reading the glTF back ----

const uint8_t* AccessorBytes(const tinygltf::Model& Model, int Accessor, size_t* Stride, size_t* Count)
{
    // An accessor leads to its view and the view to its buffer. An index of -1, which tinygltf
    // uses for "none", turns into a huge size_t here, so at() throws instead of reading out of
    // bounds.
    const tinygltf::Accessor& Of = Model.accessors.at(size_t(Accessor));
    const tinygltf::BufferView& View = Model.bufferViews.at(size_t(Of.bufferView));
    // The size of one element without padding: a VEC3 of floats is 3 * 4 = 12 bytes. A view with a
    // stride of 0 is tightly packed, and this size then serves as the stride.
    const size_t Element = size_t(tinygltf::GetComponentSizeInBytes(uint32_t(Of.componentType)) *
                                  tinygltf::GetNumComponentsInType(uint32_t(Of.type)));
    *Stride = View.byteStride != 0 ? View.byteStride : Element;
    *Count = Of.count;
    const std::vector<unsigned char>& Data = Model.buffers.at(size_t(View.buffer)).data;
    // The last element needs only its own bytes, not a whole stride. Three 12-byte elements at
    // stride 24 end at 2 * 24 + 12 = 60, not 72. The count of 0 is handled apart since Count - 1
    // would wrap around. EXPECT is used because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_LE(View.byteOffset + Of.byteOffset + (Of.count == 0 ? 0 : (Of.count - 1) * *Stride + Element), Data.size());
    return Data.data() + View.byteOffset + Of.byteOffset;
}

// Flattens an accessor into one list, element after element: three VEC3 give 9 floats and a MAT4
// gives 16 in column order. Callers find element N at N times the component count.
std::vector<float> Floats(const tinygltf::Model& Model, int Accessor)
{
    size_t Stride = 0, Count = 0;
    const uint8_t* At = AccessorBytes(Model, Accessor, &Stride, &Count);
    const tinygltf::Accessor& Of = Model.accessors[size_t(Accessor)];
    EXPECT_EQ(Of.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    const int Components = tinygltf::GetNumComponentsInType(uint32_t(Of.type));
    std::vector<float> Out;
    for (size_t Element = 0; Element < Count; ++Element)
    {
        for (int Component = 0; Component < Components; ++Component)
        {
            // The stride separates elements; the components within one element lie 4 bytes apart
            // whatever the stride.
            Out.push_back(zarvel::ReadReal32LE(At + Element * Stride + 4 * size_t(Component)));
        }
    }
    return Out;
}

// Widens 8-, 16- and 32-bit accessors to one type, so that callers need not know which width the
// exporter chose. Normalised values are returned raw: a full weight held in a byte comes back as
// 255, not 1.
std::vector<uint32_t> Integers(const tinygltf::Model& Model, int Accessor)
{
    size_t Stride = 0, Count = 0;
    const uint8_t* At = AccessorBytes(Model, Accessor, &Stride, &Count);
    const tinygltf::Accessor& Of = Model.accessors[size_t(Accessor)];
    const int Components = tinygltf::GetNumComponentsInType(uint32_t(Of.type));
    std::vector<uint32_t> Out;
    for (size_t Element = 0; Element < Count; ++Element)
    {
        for (int Component = 0; Component < Components; ++Component)
        {
            const uint8_t* Value = At + Element * Stride;
            switch (Of.componentType)
            {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                Out.push_back(Value[Component]);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                // Put together low byte first, as glTF stores it, whatever the byte order of the
                // machine: the bytes 0x2B 0x01 give 43 + 256 = 299.
                Out.push_back(uint32_t(Value[2 * Component]) | uint32_t(Value[2 * Component + 1]) << 8);
                break;
            default:
                Out.push_back(zarvel::ReadUInt32LE(Value + 4 * Component));
            }
        }
    }
    return Out;
}

Matrix Identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// A times B for column-major matrices, where the element at Row and Column sits at 4 * Column +
// Row. Applied to a point, the result does B first and then A, so a parent's matrix goes on the
// left.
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

// Builds translation * rotation * scale, with glTF's defaults for the parts a node leaves out.
// Only these three properties are read, so a node has to give its placement through them and not
// through its matrix property.
Matrix LocalMatrix(const tinygltf::Node& Node)
{
    const std::vector<double> T = Node.translation.empty() ? std::vector<double>{0, 0, 0} : Node.translation;
    const std::vector<double> Q = Node.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : Node.rotation;
    const std::vector<double> S = Node.scale.empty() ? std::vector<double>{1, 1, 1} : Node.scale;
    const double x = Q[0], y = Q[1], z = Q[2], w = Q[3];
    // The standard matrix of a unit quaternion stored as x, y, z, w. With z and w both 0.7071, the
    // first column becomes (0, 1, 0): a quarter turn about z that takes the x axis to y. A
    // quaternion that is not of unit length would give a distorted matrix.
    const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Matrix M = Identity();
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            // Multiplying whole columns puts the scale to the right of the rotation, so a point is
            // scaled along the node's own axes before it is turned.
            M[size_t(4 * Column + Row)] = R[Row][Column] * S[size_t(Column)];
        }
        // Elements 12 to 14 are the translation column; element 15 keeps the 1 from Identity.
        M[size_t(12 + Column)] = T[size_t(Column)];
    }
    return M;
}

// Every node's world matrix in the rest pose.
std::vector<Matrix> WorldMatrices(const tinygltf::Model& Model)
{
    // glTF lists only children, so the links are turned round first. A parent of -1 marks a root.
    std::vector<int> Parent(Model.nodes.size(), -1);
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        for (const int Child : Model.nodes[Node].children)
        {
            Parent[size_t(Child)] = int(Node);
        }
    }
    std::vector<Matrix> World(Model.nodes.size());
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        Matrix M = LocalMatrix(Model.nodes[Node]);
        // Climbs to the root and puts each ancestor's matrix on the left. Nothing is reused
        // between nodes, so parents may come after their children in the file. The climb ends only
        // because glTF nodes form trees.
        for (int Up = Parent[Node]; Up >= 0; Up = Parent[size_t(Up)])
        {
            M = Product(LocalMatrix(Model.nodes[size_t(Up)]), M);
        }
        World[Node] = M;
    }
    return World;
}

// Finds a bone's node by name. Nodes that carry a mesh are passed over, since a mesh may share its
// name with a bone. The first match wins; -1 means none, which callers must check before using it
// as an index.
int NodeNamed(const tinygltf::Model& Model, const std::string& Name)
{
    for (size_t Node = 0; Node < Model.nodes.size(); ++Node)
    {
        if (Model.nodes[Node].name == Name && Model.nodes[Node].mesh < 0)
        {
            return int(Node);
        }
    }
    return -1;
}

// The corner positions of every triangle of every primitive, in order, as the primitive's
// vertices give them. Cyclic: each triangle starts at its smallest corner (by x, then y, then
// z), keeping its winding, since a reversal of the winding may start a triangle elsewhere.
std::vector<float> CornerPositions(const tinygltf::Model& Model, bool Cyclic = false)
{
    std::vector<float> Out;
    for (const tinygltf::Mesh& Mesh : Model.meshes)
    {
        for (const tinygltf::Primitive& Primitive : Mesh.primitives)
        {
            // Going through the indices makes the result independent of how the exporter numbers
            // its vertices. Each primitive must have positions and indices; at() throws for one
            // that lacks them.
            const std::vector<float> Positions = Floats(Model, Primitive.attributes.at("POSITION"));
            const std::vector<uint32_t> Indices = Integers(Model, Primitive.indices);
            // Written as Triangle + 2 < size because size - 2 would wrap around for an empty list.
            for (size_t Triangle = 0; Triangle + 2 < Indices.size(); Triangle += 3)
            {
                std::array<std::array<float, 3>, 3> Corners;
                for (size_t Corner = 0; Corner < 3; ++Corner)
                {
                    std::copy_n(Positions.begin() + 3 * Indices[Triangle + Corner], 3, Corners[Corner].begin());
                }
                size_t First = 0;
                // With Cyclic false this loop never runs and First stays 0, so the corners keep
                // their stored order.
                for (size_t Corner = 1; Cyclic && Corner < 3; ++Corner)
                {
                    // std::array compares element by element, which gives the x, then y, then z
                    // order. With corners A, B, C and B the smallest, First is 1 and the loop
                    // below writes B, C, A: the same winding from another start.
                    First = Corners[Corner] < Corners[First] ? Corner : First;
                }
                for (size_t Corner = 0; Corner < 3; ++Corner)
                {
                    const std::array<float, 3>& P = Corners[(First + Corner) % 3];
                    Out.insert(Out.end(), P.begin(), P.end());
                }
            }
        }
    }
    return Out;
}

// The file's axes for the figure converted with the tool's coordinates: right x, up z, back
// -y, so glTF's (x, y, z) is the file's (x, z, -y).
std::array<float, 3> FromZUp(const float* P)
{
    // The point (1, 2, 3) becomes (1, 3, -2). Only the first three values are read, so a
    // quaternion may be passed as well to turn its axis part.
    return {P[0], P[2], -P[1]};
}

// ---- The validator and assimp ----

TEST_F(GltfExportTest, EveryPreviewPassesTheValidatorWithoutErrors)
{
    // A missing validator fails the test rather than skipping it, so a machine without it cannot
    // pass unnoticed.
    ASSERT_TRUE(std::filesystem::exists(ValidatorDirectory + "/node_modules/gltf-validator"))
        << "the glTF validator is not installed in " << ValidatorDirectory << ": run scripts/install-deps";
    // env sets the variable for the child process alone. All the files go to a single run of the
    // script, and the checks below sort its output by line.
    std::vector<std::string> Words = {"env", "ZVN2ZV2_GLTF_VALIDATOR=" + ValidatorDirectory, "node", ValidatorScript};
    for (const auto& [Name, Each] : *Scenes)
    {
        Words.push_back(Each.Glb);
        Words.push_back(Each.Gltf);
    }
    const ToolRun Run = RunProgram(Words);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    // One line per file, each with no error.
    std::istringstream Lines(Run.Out);
    std::string Line;
    size_t Files = 0;
    while (std::getline(Lines, Line))
    {
        // Lines indented by two blanks are details belonging to a file's line and are not counted
        // as files. rfind with position 0 tests only the start of the line.
        if (Line.rfind("  ", 0) == 0)
        {
            continue;
        }
        ++Files;
        // The colon and blank before the 0 matter: without them a line with "10 errors," would
        // match too.
        EXPECT_NE(Line.find(": 0 errors,"), std::string::npos) << Line;
    }
    // Two files per scene, the .glb and the .gltf. Without this count, a file that the script
    // passed over in silence would go unnoticed.
    EXPECT_EQ(Files, 2 * Scenes->size()) << Run.Out;
}

// ---- The preview renderer ----

// The .glb Glb with its first accessor claiming Count elements: the same chunks, the JSON
// chunk rewritten (padded with blanks) and the lengths of the header and the chunk with it.
std::string WithFirstAccessorCount(const std::string& Glb, uint64_t Count)
{
    // A .glb starts with a 12-byte header (magic, version, total length). The first chunk follows
    // with its length at byte 12, its type at 16 and its data, here the JSON, at 20.
    const uint32_t JsonLength = zarvel::ReadUInt32LE(reinterpret_cast<const uint8_t*>(Glb.data()) + 12);
    nlohmann::json Json = nlohmann::json::parse(Glb.substr(20, JsonLength));
    // Only the claim changes. The binary chunk is copied as it is, so the accessor now reaches
    // past the data it describes.
    Json["accessors"][0]["count"] = Count;
    std::string Text = Json.dump();
    // Chunks must end on a multiple of 4 bytes. A text of 101 bytes gets (4 - 1) % 4 = 3 blanks;
    // one of 100 gets none, thanks to the outer remainder.
    Text.append((4 - Text.size() % 4) % 4, ' ');
    // Copies the whole header, including the old total length, which is overwritten once the new
    // size is known.
    std::string Out = Glb.substr(0, 12);
    // Appends a 32-bit word low byte first, the order a .glb uses for its lengths and chunk types.
    const auto PutWord = [&](uint32_t Word) {
        for (int Shift = 0; Shift < 32; Shift += 8)
        {
            Out.push_back(char((Word >> Shift) & 0xFF));
        }
    };
    PutWord(uint32_t(Text.size()));
    PutWord(0x4E4F534Au); // "JSON"
    Out += Text;
    // What follows the JSON chunk, with its own length and type, moves along unchanged.
    Out += Glb.substr(20 + JsonLength);
    // Known only now that every chunk is in place. It goes into bytes 8 to 11 of the header, so
    // that the file is wrong in its accessor count alone and not in its container.
    const uint32_t Total = uint32_t(Out.size());
    for (int Byte = 0; Byte < 4; ++Byte)
    {
        Out[size_t(8 + Byte)] = char((Total >> (8 * Byte)) & 0xFF);
    }
    return Out;
}

TEST_F(GltfExportTest, ThePreviewRendererDrawsEveryPreviewAndRefusesAnAccessorPastItsBuffer)
{
    for (const auto& [Name, Each] : *Scenes)
    {
        const std::string Picture = Scratch->Path(Name + "-drawn.png");
        const ToolRun Drawn = RunProgram({ZVN2ZV2_RENDER_PREVIEW_PATH, Each.Glb, Picture, "--size", "64"});
        // This scene has nothing to draw, so the message is what counts and no picture is looked
        // for.
        if (Name == "textures") // images and no mesh
        {
            EXPECT_NE(Drawn.Err.find("nothing to draw"), std::string::npos) << Drawn.Err;
            continue;
        }
        EXPECT_EQ(Drawn.ExitCode, 0) << Name << ": " << Drawn.Err;
        EXPECT_TRUE(std::filesystem::exists(Picture)) << Name;
    }
    const std::string Damaged = Scratch->Path("damaged.glb");
    {
        // The inner block closes the stream, and so flushes it, before the renderer opens the
        // file.
        std::ofstream File(Damaged, std::ios::binary);
        // Even at one byte an element this count claims 100 MB, far more than such a small figure
        // holds.
        File << WithFirstAccessorCount(ReadText(Scene("figure").Glb), 100000000);
    }
    const std::string Picture = Scratch->Path("damaged.png");
    const ToolRun Refused = RunProgram({ZVN2ZV2_RENDER_PREVIEW_PATH, Damaged, Picture});
    EXPECT_EQ(Refused.ExitCode, 1) << Refused.Err;
    EXPECT_NE(Refused.Err.find("lies outside it"), std::string::npos) << Refused.Err;
    // A refused file must leave no picture behind, not even an unfinished one.
    EXPECT_FALSE(std::filesystem::exists(Picture));
}

// The counts `assimp info` prints, by their labels.
std::map<std::string, long> AssimpCounts(const std::string& Path)
{
    const ToolRun Run = RunProgram({"assimp", "info", Path, "-r"});
    EXPECT_EQ(Run.ExitCode, 0) << Path << ": " << Run.Out << Run.Err;
    std::map<std::string, long> Counts;
    std::istringstream Lines(Run.Out);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        const size_t Colon = Line.find(':');
        // Headings and other lines with no colon, or with nothing but blanks after it, hold no
        // count.
        if (Colon == std::string::npos || Line.find_first_not_of(" ", Colon + 1) == std::string::npos)
        {
            continue;
        }
        char* End = nullptr;
        // End shows whether any digits were read: for a value that is plain text it stays where
        // the parse began, and the line is dropped instead of being counted as 0.
        const long Value = std::strtol(Line.c_str() + Colon + 1, &End, 10);
        // The first line with a label wins, so a later line in the listing that repeats a label
        // cannot replace the count. "Meshes:   2" is stored as 2 under "Meshes".
        if (End != Line.c_str() + Colon + 1 && Counts.count(Line.substr(0, Colon)) == 0)
        {
            Counts[Line.substr(0, Colon)] = Value;
        }
    }
    return Counts;
}

// assimp, importing raw (no post-processing), makes one mesh per primitive and gives each the
// joints of its node's skin as bones.
TEST_F(GltfExportTest, AssimpOpensEveryPreviewWithTheCountsOfOurReader)
{
    for (const auto& [Name, Each] : *Scenes)
    {
        // A preview with nothing to place (textures and materials alone) has no scene, which
        // assimp refuses to open; the validator has checked it all the same.
        if (Each.Model.scenes.empty())
        {
            // The lack of a scene is accepted only if our reader finds no models either; otherwise
            // the exporter has lost something.
            EXPECT_TRUE(Each.Records.Models.empty()) << Name;
            continue;
        }
        long Groups = 0, Vertices = 0, Triangles = 0, Bones = 0;
        for (const zarvel::ZV2Model& Model : Each.Records.Models)
        {
            const long Joints =
                Model.Skeleton >= 0 ? long(Each.Records.Skeletons[size_t(Model.Skeleton)].Bones.size()) : 0;
            for (const int32_t MeshIndex : Model.Meshes)
            {
                const zarvel::ZV2Mesh& Mesh = Each.Records.Meshes.at(size_t(MeshIndex));
                // Counted once per mesh, while triangles and bones are added up per group. A
                // vertex repeated in two primitives would thus put assimp's count above this one.
                Vertices += long(Mesh.PrimaryVertexData->VertexCount);
                for (const zarvel::ZV2MaterialGroup& Group : Mesh.PrimaryTopology->Groups)
                {
                    ++Groups;
                    Triangles += Group.TriCount;
                    // The joints are counted anew for each group, because assimp lists the bones
                    // per mesh. Two meshes of two groups each on a skeleton of 3 bones make 4 * 3
                    // = 12.
                    Bones += Joints;
                }
            }
        }
        const std::map<std::string, long> Counts = AssimpCounts(Each.Glb);
        // A label missing from assimp's output becomes -1, which no expected sum can equal, so the
        // comparison fails with a readable message instead of at() throwing.
        EXPECT_EQ(Counts.count("Meshes") ? Counts.at("Meshes") : -1, Groups) << Name;
        EXPECT_EQ(Counts.count("Vertices") ? Counts.at("Vertices") : -1, Vertices) << Name;
        EXPECT_EQ(Counts.count("Faces") ? Counts.at("Faces") : -1, Triangles) << Name;
        EXPECT_EQ(Counts.count("Bones") ? Counts.at("Bones") : -1, Bones) << Name;
        EXPECT_EQ(Counts.count("Animations") ? Counts.at("Animations") : -1, long(Each.Records.Animations.size()))
            << Name;
    }
}

// ---- The preview read back ----

// Each triangle corner at its vertex's position in glTF's axes; the rest pose skinned with the
// skin's joints and inverse bind matrices leaves every vertex where it is.
TEST_F(GltfExportTest, PositionsComeInGltfAxesAndTheRestPoseSkinsToThem)
{
    const Exported& Figure = Scene("figure");
    std::vector<float> Expected;
    for (const int32_t MeshIndex : Figure.Records.Models.at(0).Meshes)
    {
        const zarvel::ZV2Mesh& Mesh = Figure.Records.Meshes.at(size_t(MeshIndex));
        const zarvel::ZV2Topology& Topology = *Mesh.PrimaryTopology;
        for (const zarvel::ZV2MaterialGroup& Group : Topology.Groups)
        {
            // TriFirst and TriCount count triangles, while Indices has three entries for each. A
            // group with TriFirst 2 and TriCount 4 covers the entries 6 to 17.
            for (int32_t At = 3 * Group.TriFirst; At < 3 * (Group.TriFirst + Group.TriCount); ++At)
            {
                std::vector<float> P;
                ASSERT_TRUE(zarvel::ReadVertexComponent(*Mesh.PrimaryVertexData, uint32_t(Topology.Indices.at(size_t(At))),
                                                        "Position", &P));
                const std::array<float, 3> Q = FromZUp(P.data());
                Expected.insert(Expected.end(), Q.begin(), Q.end());
            }
        }
    }
    const std::vector<float> Corners = CornerPositions(Figure.Model);
    // Has to be an ASSERT, since the loop below indexes both lists with the same position.
    ASSERT_EQ(Corners.size(), Expected.size());
    for (size_t At = 0; At < Corners.size(); ++At)
    {
        EXPECT_NEAR(Corners[At], Expected[At], 1e-5) << "corner element " << At;
    }

    const std::vector<Matrix> World = WorldMatrices(Figure.Model);
    for (const tinygltf::Node& Node : Figure.Model.nodes)
    {
        // Only a mesh drawn through a skin has joints to test; rigid meshes and plain nodes are
        // passed over.
        if (Node.mesh < 0 || Node.skin < 0)
        {
            continue;
        }
        const tinygltf::Skin& Skin = Figure.Model.skins[size_t(Node.skin)];
        // One matrix of 16 floats per joint, in the order of Skin.joints, so a vertex's joint
        // number indexes both lists.
        const std::vector<float> Inverse = Floats(Figure.Model, Skin.inverseBindMatrices);
        for (const tinygltf::Primitive& Primitive : Figure.Model.meshes[size_t(Node.mesh)].primitives)
        {
            const std::vector<float> Positions = Floats(Figure.Model, Primitive.attributes.at("POSITION"));
            const std::vector<uint32_t> Joints = Integers(Figure.Model, Primitive.attributes.at("JOINTS_0"));
            const std::vector<uint32_t> Weights = Integers(Figure.Model, Primitive.attributes.at("WEIGHTS_0"));
            for (size_t Vertex = 0; Vertex < Positions.size() / 3; ++Vertex)
            {
                double Skinned[3] = {};
                for (size_t Slot = 0; Slot < 4; ++Slot)
                {
                    const uint32_t Joint = Joints[4 * Vertex + Slot];
                    Matrix Bind;
                    std::copy_n(Inverse.begin() + 16 * Joint, 16, Bind.begin());
                    // In the rest pose a joint's world matrix undoes its inverse bind matrix, so
                    // their product leaves the vertex where it was. The mesh node's own transform
                    // is left out on purpose: glTF ignores it for skinned meshes.
                    const Matrix M = Product(World[size_t(Skin.joints.at(Joint))], Bind);
                    for (int Row = 0; Row < 3; ++Row)
                    {
                        // One row of the matrix times (x, y, z, 1): start from the translation,
                        // then add the three products.
                        double Value = M[size_t(12 + Row)];
                        for (int Column = 0; Column < 3; ++Column)
                        {
                            Value += M[size_t(4 * Column + Row)] * Positions[3 * Vertex + size_t(Column)];
                        }
                        // The weights are raw bytes here, so they are divided by 255: the weights
                        // 128 and 127 add up to exactly one whole. A sum other than 255 would pull
                        // the vertex towards the origin.
                        Skinned[Row] += Value * Weights[4 * Vertex + Slot] / 255.0;
                    }
                }
                for (int Axis = 0; Axis < 3; ++Axis)
                {
                    EXPECT_NEAR(Skinned[Axis], Positions[3 * Vertex + size_t(Axis)], 1e-4)
                        << Node.name << " vertex " << Vertex << " axis " << Axis;
                }
            }
        }
    }
}

// Per vertex, the bones (by name) and the 8-bit weights of the file, summing to 255.
TEST_F(GltfExportTest, WeightsAreTheFilesEightBitWeightsOnTheNamedBones)
{
    const Exported& Figure = Scene("figure");
    // The skinned mesh: the one whose vertices have weights.
    size_t MeshIndex = 0;
    // The bounds test comes first so that the search stops at the end of the list when no mesh has
    // weights; the ASSERT after the loop reports that case.
    while (MeshIndex < Figure.Records.Meshes.size() &&
           zarvel::FindVertexMember(*Figure.Records.Meshes[MeshIndex].PrimaryVertexData, "BoneWeights") == nullptr)
    {
        ++MeshIndex;
    }
    ASSERT_LT(MeshIndex, Figure.Records.Meshes.size());
    const zarvel::ZV2Mesh& Mesh = Figure.Records.Meshes[MeshIndex];
    const zarvel::ZV2VertexData& Data = *Mesh.PrimaryVertexData;
    const zarvel::ZV2Topology& Topology = *Mesh.PrimaryTopology;
    const tinygltf::Node* Node = nullptr;
    for (const tinygltf::Node& Each : Figure.Model.nodes)
    {
        // Matched by the mesh's name, the link this test uses between the records and the preview.
        // If several nodes carry a mesh of that name, the last one is kept.
        Node = Each.mesh >= 0 && Figure.Model.meshes[size_t(Each.mesh)].name == Mesh.Name ? &Each : Node;
    }
    ASSERT_NE(Node, nullptr);
    ASSERT_GE(Node->skin, 0);
    const tinygltf::Skin& Skin = Figure.Model.skins[size_t(Node->skin)];
    const tinygltf::Mesh& Exported = Figure.Model.meshes[size_t(Node->mesh)];
    // Primitives and groups are paired by position below, so their counts must agree first.
    ASSERT_EQ(Exported.primitives.size(), Topology.Groups.size());
    // Stored as normalised bytes (read as value / 255) or as plain bytes.
    const zarvel::ZV2VertexMember* Stored = zarvel::FindVertexMember(Data, "BoneWeights");
    ASSERT_NE(Stored, nullptr);
    const float Scale = Stored->Kind == zarvel::NormalUInt8Member ? 255.0f : 1.0f;
    size_t Checked = 0;
    for (size_t Group = 0; Group < Topology.Groups.size(); ++Group)
    {
        const tinygltf::Primitive& Primitive = Exported.primitives[Group];
        const std::vector<uint32_t> Indices = Integers(Figure.Model, Primitive.indices);
        const std::vector<uint32_t> Joints = Integers(Figure.Model, Primitive.attributes.at("JOINTS_0"));
        const std::vector<uint32_t> Weights = Integers(Figure.Model, Primitive.attributes.at("WEIGHTS_0"));
        for (size_t Corner = 0; Corner < Indices.size(); ++Corner)
        {
            // The exporter may renumber vertices, but corner N of a primitive is still corner N of
            // its group. That corner's entry in the file's own indices names the vertex to compare
            // with.
            const uint32_t Vertex = uint32_t(Topology.Indices.at(size_t(3 * Topology.Groups[Group].TriFirst) + Corner));
            std::vector<float> FileWeights, FileBones;
            ASSERT_TRUE(zarvel::ReadVertexComponent(Data, Vertex, "BoneWeights", &FileWeights));
            ASSERT_TRUE(zarvel::ReadVertexComponent(Data, Vertex, "BoneIndices", &FileBones));
            std::map<std::string, long> Should, Is;
            for (size_t Slot = 0; Slot < FileWeights.size(); ++Slot)
            {
                // Brings the weight back to the stored byte: 128 stored normalised is read as
                // 0.50196, and times 255 rounds to 128.
                const long Weight = std::lround(FileWeights[Slot] * Scale);
                if (Weight != 0)
                {
                    // BoneIndices point into the mesh's own BoneBindings, not into the skeleton,
                    // so the bone's name is looked up there. Adding up merges slots that name the
                    // same bone.
                    Should[Mesh.BoneBindings.at(size_t(FileBones[Slot])).BoneName] += Weight;
                }
            }
            long Sum = 0;
            for (size_t Slot = 0; Slot < 4; ++Slot)
            {
                const uint32_t Weight = Weights[4 * Indices[Corner] + Slot];
                Sum += Weight;
                if (Weight != 0)
                {
                    // The same lookup on the glTF side: joint number, then the skin's joint list,
                    // then the node's name. Comparing by name lets the two sides number and order
                    // their bones differently.
                    Is[Figure.Model.nodes[size_t(Skin.joints.at(Joints[4 * Indices[Corner] + Slot]))].name] += Weight;
                }
            }
            // Exactly 255 is asked for, since rounding each weight on its own could leave a sum of
            // 254 or 256.
            EXPECT_EQ(Sum, 255) << "vertex " << Vertex;
            EXPECT_EQ(Is, Should) << "vertex " << Vertex;
            ++Checked;
        }
    }
    // Makes sure that the loops above compared something: with no groups or no indices they would
    // pass without a single check.
    EXPECT_GT(Checked, 0u);
}

// Samples of a linear glTF channel at Time.
std::vector<float> SampleChannel(const tinygltf::Model& Model, const tinygltf::Animation& Animation, int Node,
                                 const std::string& Path, float Time)
{
    // Takes the first channel that drives this property of the node. With no such channel the
    // result is empty, which callers catch by checking its size.
    for (const tinygltf::AnimationChannel& Channel : Animation.channels)
    {
        if (Channel.target_node != Node || Channel.target_path != Path)
        {
            continue;
        }
        const tinygltf::AnimationSampler& Sampler = Animation.samplers.at(size_t(Channel.sampler));
        EXPECT_EQ(Sampler.interpolation, "LINEAR");
        const std::vector<float> Times = Floats(Model, Sampler.input);
        const std::vector<float> Values = Floats(Model, Sampler.output);
        // The number of values per key, 3 for a translation and 4 for a rotation. This holds for
        // linear samplers, which store one output per key.
        const size_t Width = Values.size() / Times.size();
        size_t After = 0;
        // Finds the first key that is not before Time. For keys 0, 0.5 and 1 and a Time of 0.25,
        // After is 1 and the blend is taken between the keys 0 and 1.
        while (After < Times.size() && Times[After] < Time)
        {
            ++After;
        }
        // A time at or before the first key, or past the last, holds that end's value, as glTF
        // asks for.
        if (After == 0 || After == Times.size())
        {
            const size_t At = After == 0 ? 0 : Times.size() - 1;
            return std::vector<float>(Values.begin() + ptrdiff_t(At * Width), Values.begin() + ptrdiff_t((At + 1) * Width));
        }
        // After is at least 1 here, and Times[After - 1] lies before Time, so the divisor is above
        // zero. A Time that falls exactly on a key gives 1 and so that key's own value.
        const float Blend = (Time - Times[After - 1]) / (Times[After] - Times[After - 1]);
        std::vector<float> Out(Width);
        for (size_t Component = 0; Component < Width; ++Component)
        {
            // Rotations are blended component by component as well and are not normalised
            // afterwards, so a caller that needs a unit quaternion has to divide by the length.
            Out[Component] = Values[(After - 1) * Width + Component] * (1 - Blend) + Values[After * Width + Component] * Blend;
        }
        return Out;
    }
    return {};
}

// The Root track's position and orientation at knots and between them: the file's curve in
// glTF's axes (a rotation's axis turns as a vector does), within what sampling at the time
// step leaves of a cubic.
TEST_F(GltfExportTest, AnimationChannelsFollowTheFilesCurves)
{
    const Exported& Figure = Scene("figure");
    ASSERT_EQ(Figure.Model.animations.size(), 1u);
    const tinygltf::Animation& Animation = Figure.Model.animations[0];
    const zarvel::ZV2TransformTrack* Track = nullptr;
    for (const zarvel::ZV2TransformTrack& Each : Figure.Records.Animations.at(0).TrackGroups.at(0).TransformTracks)
    {
        Track = Each.Name == "Root" ? &Each : Track;
    }
    ASSERT_NE(Track, nullptr);
    // A curve of degree 1 would be matched by linear keys without effort. A higher degree makes
    // the comparison test how finely the exporter samples.
    ASSERT_GT(Track->Position.Degree, 1);
    // The model's node is named after the figure too; the bone is the one a channel drives.
    int Bone = -1;
    for (const tinygltf::AnimationChannel& Channel : Animation.channels)
    {
        if (Figure.Model.nodes[size_t(Channel.target_node)].name == "Root")
        {
            Bone = Channel.target_node;
        }
    }
    ASSERT_GE(Bone, 0);
    for (const float Time : {0.0f, 0.25f, 0.3f, 0.5f, 0.61f, 1.0f})
    {
        float Position[3], Orientation[4];
        ASSERT_TRUE(zarvel::EvaluateCurveValues(3, false, Track->Position.Degree, int32_t(Track->Position.Knots.size()),
                                                Track->Position.Knots.data(), Track->Position.Controls.data(), Time,
                                                Position));
        ASSERT_TRUE(zarvel::EvaluateCurveValues(4, true, Track->Orientation.Degree,
                                                int32_t(Track->Orientation.Knots.size()),
                                                Track->Orientation.Knots.data(), Track->Orientation.Controls.data(),
                                                Time, Orientation));
        const std::array<float, 3> T = FromZUp(Position);
        const std::vector<float> Translation = SampleChannel(Figure.Model, Animation, Bone, "translation", Time);
        ASSERT_EQ(Translation.size(), 3u);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            EXPECT_NEAR(Translation[size_t(Axis)], T[size_t(Axis)], 1e-3) << "t " << Time << " axis " << Axis;
        }
        // The change of axes is itself a rotation (its determinant is +1), so it turns the axis
        // part of the quaternion and leaves the angle, and with it w, alone. A mirroring change of
        // axes would need a sign change too.
        const std::array<float, 3> Axis = FromZUp(Orientation);
        const float Q[4] = {Axis[0], Axis[1], Axis[2], Orientation[3]};
        const std::vector<float> Rotation = SampleChannel(Figure.Model, Animation, Bone, "rotation", Time);
        ASSERT_EQ(Rotation.size(), 4u);
        double Dot = 0, Length = 0;
        for (size_t Component = 0; Component < 4; ++Component)
        {
            Dot += double(Rotation[Component]) * Q[Component];
            // The squared length of the sampled rotation, which can be a little under 1 between
            // two keys.
            Length += double(Rotation[Component]) * Rotation[Component];
        }
        // The absolute value is taken because a quaternion and its negative are the same rotation.
        // The result is the cosine of half the angle between the two, so the tolerance of 1e-5
        // allows about 0.009 radians, or half a degree.
        EXPECT_NEAR(std::fabs(Dot) / std::sqrt(Length), 1.0, 1e-5) << "t " << Time;
    }
}

// The figure converted Y up, left-handed or in centimetres previews as the figure does: the
// same corners in the same order (a left-handed file turns its triangles back), the same rest
// pose and the same animation, in metres.
TEST_F(GltfExportTest, OtherAxesAndUnitsGiveTheSamePreview)
{
    const Exported& Figure = Scene("figure");
    // Compared in the cyclic form for every variant, because turning the triangles of the
    // left-handed file back may leave them starting at another corner.
    const std::vector<float> Corners = CornerPositions(Figure.Model, true);
    const std::vector<Matrix> World = WorldMatrices(Figure.Model);
    // Despite the variable's name this is the node of the bone Spine.
    const int Root = NodeNamed(Figure.Model, "Spine");
    ASSERT_GE(Root, 0);
    for (const char* Name : {"figure-y-up", "figure-left-handed", "figure-centimetres"})
    {
        const Exported& Other = Scene(Name);
        const std::vector<float> OtherCorners = CornerPositions(Other.Model, true);
        ASSERT_EQ(OtherCorners.size(), Corners.size()) << Name;
        for (size_t At = 0; At < Corners.size(); ++At)
        {
            EXPECT_NEAR(OtherCorners[At], Corners[At], 1e-4) << Name << " corner element " << At;
        }
        const std::vector<Matrix> OtherWorld = WorldMatrices(Other.Model);
        const int OtherRoot = NodeNamed(Other.Model, "Spine");
        ASSERT_GE(OtherRoot, 0) << Name;
        for (size_t Element = 0; Element < 16; ++Element)
        {
            // The whole matrix is compared, not just the position. Centimetres taken as metres
            // would show in the elements 12 to 14 as values 100 times too large, and a scale of
            // 0.01 left on a parent node would show in the first three columns.
            EXPECT_NEAR(OtherWorld[size_t(OtherRoot)][Element], World[size_t(Root)][Element], 1e-4)
                << Name << " Spine's world matrix element " << Element;
        }
        ASSERT_EQ(Other.Model.animations.size(), 1u) << Name;
        for (const float Time : {0.1f, 0.4f, 0.9f})
        {
            for (const char* Path : {"translation", "rotation"})
            {
                const std::vector<float> Is =
                    SampleChannel(Other.Model, Other.Model.animations[0], OtherRoot, Path, Time);
                const std::vector<float> Should =
                    SampleChannel(Figure.Model, Figure.Model.animations[0], Root, Path, Time);
                ASSERT_EQ(Is.size(), Should.size()) << Name << " " << Path;
                double Sign = 1;
                // Four values mean a rotation, where q and -q count as equal. The sign of the dot
                // product tells whether one side has to be flipped before the components are
                // compared; a translation keeps the sign 1.
                if (Is.size() == 4)
                {
                    double Dot = 0;
                    for (size_t Component = 0; Component < 4; ++Component)
                    {
                        Dot += double(Is[Component]) * Should[Component];
                    }
                    Sign = Dot < 0 ? -1 : 1;
                }
                for (size_t Component = 0; Component < Is.size(); ++Component)
                {
                    EXPECT_NEAR(Is[Component] * Sign, Should[Component], 1e-4)
                        << Name << " " << Path << " t " << Time << " component " << Component;
                }
            }
        }
    }
}

// ---- What the command writes and says ----

TEST_F(GltfExportTest, TheJsonFormWritesItsBufferAndImagesBesideItAndOverwritesNothing)
{
    const Exported& Figure = Scene("figure");
    const std::filesystem::path Folder = std::filesystem::path(Figure.Gltf).parent_path();
    std::set<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    {
        Names.insert(Entry.path().filename().string());
    }
    // Compares the complete listing, so a stray extra file fails the test just as a missing one
    // does.
    EXPECT_EQ(Names, (std::set<std::string>{"figure.gltf", "figure.bin", "000-cloth.tga.png"}));
    const std::string Json = ReadText(Figure.Gltf);
    // The search includes the blank after the colon, so it depends on how the JSON is laid out as
    // well as on what it says.
    EXPECT_NE(Json.find("\"uri\": \"figure.bin\""), std::string::npos);
    EXPECT_NE(Json.find("\"uri\": \"000-cloth.tga.png\""), std::string::npos);
    // The file's first bytes must be the PNG signature: the image is really converted, not merely
    // renamed from .tga.
    EXPECT_EQ(ReadText((Folder / "000-cloth.tga.png").string()).rfind("\x89PNG", 0), 0u);

    // A second export to the path that the suite's set-up has already written. It must exit with
    // 1, name the file and leave its bytes as they were.
    const std::string Before = ReadText(Figure.Glb);
    const ToolRun Again = RunTool({"inspect", Scratch->Path("figure.zv2"), "--export-gltf", Figure.Glb});
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_NE(Again.Err.find("figure.glb"), std::string::npos) << Again.Err;
    EXPECT_EQ(ReadText(Figure.Glb), Before);
}

TEST_F(GltfExportTest, ShearedBonesAreReducedToTheirScaleWithAWarning)
{
    // Tip's rest scale-shear has a shear; no other bone has one.
    EXPECT_NE(Scene("figure").Warnings.find("warning: bone \"Tip\": its scale-shear is not a pure scale"),
              std::string::npos)
        << Scene("figure").Warnings;
    // Guards against warning about bones whose scale-shear needs no reduction.
    EXPECT_EQ(Scene("figure").Warnings.find("bone \"Arm\""), std::string::npos) << Scene("figure").Warnings;
    EXPECT_EQ(Scene("sample").Warnings, "");
}

// Records made by hand, as the reader gives them: a mesh no model binds, with 16-bit indices
// and a snapshot; a material whose texture holds only its file name; no art tool information.
zarvel::ZV2Records HandMadeRecords()
{
    zarvel::ZV2Records Records;
    zarvel::ZV2Texture Far;
    // Naming the file is all this texture does: it has no pixels, which is what brings out the
    // "stored by reference" warning below.
    Far.FromFileName = "far.png";
    Records.Textures.push_back(Far);
    zarvel::ZV2Material Material;
    Material.Name = "Distant";
    Material.HasTexture = true;
    Material.Texture = 0;
    Records.Materials.push_back(Material);

    zarvel::ZV2VertexData Data;
    // Two members of three 4-byte floats, the position at byte 0 and the normal at byte 12.
    // Together they fill the VertexSize of 24, and three vertices need the 72 bytes set below.
    Data.Format = {{"Position", zarvel::Real32Member, 3, 0, 12}, {"Normal", zarvel::Real32Member, 3, 12, 12}};
    Data.FormatKnown = true;
    Data.VertexSize = 24;
    Data.VertexCount = 3;
    const float Vertices[3][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    Data.Bytes.resize(72);
    for (size_t At = 0; At < 18; ++At)
    {
        // The 18 floats are written in order, six to a vertex. Float 13 is vertex 13 / 6 = 2,
        // component 13 % 6 = 1: the y of the third corner, which is 1.
        zarvel::WriteReal32LE(Data.Bytes.data() + 4 * At, Vertices[At / 6][At % 6]);
    }
    zarvel::ZV2MorphTarget Smile;
    Smile.ScalarName = "Smile";
    // The target holds full vertices and not differences. Only one value is changed in it, so the
    // exporter has to subtract the mesh's own positions to get the displacement.
    Smile.VertexData = Data;
    // Byte 8 is the third float of the first vertex. The mesh takes its vertices from Data, where
    // this z is still 0.
    zarvel::WriteReal32LE(Smile.VertexData->Bytes.data() + 8, 0.5f); // vertex 0's z
    zarvel::ZV2Topology Topology;
    Topology.Groups = {{0, 0, 1}};
    // Only the 16-bit list is filled, so an exporter that read Indices alone would find no
    // triangle here.
    Topology.Indices16 = {0, 1, 2};
    zarvel::ZV2Mesh Mesh;
    Mesh.Name = "Face";
    Mesh.PrimaryVertexData = Data;
    Mesh.MorphTargets = {Smile};
    Mesh.PrimaryTopology = Topology;
    Mesh.MaterialBindings = {0};
    Records.Meshes.push_back(Mesh);
    return Records;
}

TEST(GltfExportRecords, SnapshotsBecomeMorphTargetsAndMissingPartsAreWarnedAbout)
{
    const zarvel::ZV2File File;
    const zarvel::ZV2Records Records = HandMadeRecords();
    CapturedOutput Err;
    GltfOutput Out;
    std::string Why;
    ASSERT_TRUE(MakeGltf(File, Records, true, "", zarvel::DefaultZV2MemoryLimit, "hand.zv2", Err.File(), &Out, &Why))
        << Why;
    // The whole of stderr is compared, so any further warning fails the test as well as a missing
    // one.
    EXPECT_EQ(Err.Text(), "zvn2zv2: inspect: hand.zv2: warning: the file has no art tool information: its data is "
                          "taken as Y up, right-handed, in metres\n"
                          "zvn2zv2: inspect: hand.zv2: warning: texture 0 \"far.png\": stored by reference; no "
                          "image\n");

    tinygltf::Model Model;
    tinygltf::TinyGLTF Loader;
    Loader.SetImageLoader(AcceptImage, nullptr);
    std::string Error, Warning;
    ASSERT_TRUE(Loader.LoadBinaryFromMemory(&Model, &Error, &Warning, Out.Glb.data(), unsigned(Out.Glb.size())))
        << Error;
    ASSERT_EQ(Model.meshes.size(), 1u);
    ASSERT_EQ(Model.meshes[0].primitives.size(), 1u);
    const tinygltf::Primitive& Primitive = Model.meshes[0].primitives[0];
    EXPECT_EQ(Model.accessors[size_t(Primitive.indices)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    EXPECT_EQ(Integers(Model, Primitive.indices), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Primitive.attributes.count("JOINTS_0"), 0u); // no model, no skin
    ASSERT_EQ(Primitive.targets.size(), 1u);
    // glTF stores a morph target as displacements: vertex 0 moves by 0.5 - 0 in z and the other
    // two stay put. The axes are unchanged because the data is taken as Y up.
    EXPECT_EQ(Floats(Model, Primitive.targets[0].at("POSITION")),
              (std::vector<float>{0, 0, 0.5f, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(Model.meshes[0].extras.Has("targetNames"));
    EXPECT_EQ(Model.meshes[0].extras.Get("targetNames").Get(0).Get<std::string>(), "Smile");
    // A default weight of 0 shows the mesh in its base shape until something drives the target.
    EXPECT_EQ(Model.meshes[0].weights, (std::vector<double>{0}));
    ASSERT_EQ(Model.materials.size(), 1u);
    EXPECT_EQ(Model.materials[0].name, "Distant");
    // The material survives without its image; -1 is tinygltf's value for no texture.
    EXPECT_EQ(Model.materials[0].pbrMetallicRoughness.baseColorTexture.index, -1);
    EXPECT_TRUE(Model.images.empty());
    ASSERT_EQ(Model.scenes.size(), 1u);
    // A mesh that no model binds still gets a node in the scene; otherwise the preview would not
    // show it.
    EXPECT_EQ(Model.scenes[0].nodes.size(), 1u);

    // Morph targets and 16-bit indices pass the validator too.
    TempDirectory Scratch;
    const std::string Path = Scratch.Path("hand.glb");
    WriteFileBytes(Path, Bytes(Out.Glb.begin(), Out.Glb.end()));
    const ToolRun Run = RunProgram({"env", "ZVN2ZV2_GLTF_VALIDATOR=" + ValidatorDirectory, "node", ValidatorScript, Path});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    EXPECT_NE(Run.Out.find(": 0 errors,"), std::string::npos) << Run.Out;
}

// The validator's word on a document made from Records.
std::string ValidatorSays(const zarvel::ZV2Records& Records, std::string* Warnings)
{
    CapturedOutput Err;
    GltfOutput Out;
    std::string Why;
    EXPECT_TRUE(MakeGltf(zarvel::ZV2File(), Records, true, "", zarvel::DefaultZV2MemoryLimit, "hand.zv2", Err.File(),
                         &Out, &Why))
        << Why;
    *Warnings = Err.Text();
    TempDirectory Scratch;
    const std::string Path = Scratch.Path("hand.glb");
    WriteFileBytes(Path, Bytes(Out.Glb.begin(), Out.Glb.end()));
    const ToolRun Run = RunProgram({"env", "ZVN2ZV2_GLTF_VALIDATOR=" + ValidatorDirectory, "node", ValidatorScript, Path});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out << Run.Err;
    return Run.Out;
}

TEST(GltfExportRecords, AFileWithNothingGivesADocumentWithoutAScene)
{
    std::string Warnings;
    // glTF allows no empty top-level arrays, so passing without errors means that collections with
    // no entries are left out of the JSON instead of being written as [].
    EXPECT_NE(ValidatorSays(zarvel::ZV2Records(), &Warnings).find(": 0 errors,"), std::string::npos);
}

// Two track groups of one animation that drive the same bone: glTF takes one channel per
// bone and property, so the later track is left out with a warning.
TEST(GltfExportRecords, ABoneDrivenTwiceKeepsItsFirstChannel)
{
    zarvel::ZV2Records Records;
    zarvel::ZV2Bone Hip;
    Hip.Name = "Hip";
    zarvel::MakeIdentityTransform(Hip.Transform);
    for (int Diagonal = 0; Diagonal < 4; ++Diagonal)
    {
        // The elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix. An identity inverse
        // fits this bone, whose own transform is the identity as well.
        Hip.InverseWorldTransform[5 * Diagonal] = 1;
    }
    Records.Skeletons.push_back({"Body", {Hip}});
    zarvel::ZV2Model Model;
    Model.Name = "Body";
    Model.Skeleton = 0;
    zarvel::MakeIdentityTransform(Model.InitialPlacement);
    Records.Models.push_back(Model);
    zarvel::ZV2TransformTrack Track;
    Track.Name = "Hip";
    // Degree 1, knots at 0 and 1, and two control points: the bone moves from the origin to y = 2
    // in one second. No other curve is given, which is why the warning below speaks of the
    // translation alone.
    Track.Position = {1, {0.0f, 1.0f}, {0, 0, 0, 0, 2, 0}};
    zarvel::ZV2TrackGroup Group;
    // The group has the model's name and its track has the bone's name; these are the only links
    // between the animation and the skeleton in these records.
    Group.Name = "Body";
    Group.TransformTracks = {Track};
    zarvel::ZV2Animation Walk;
    Walk.Name = "Walk";
    Walk.Duration = 1.0f;
    // The same group twice, so the second copy asks for a channel on the same node and property as
    // the first.
    Walk.TrackGroups = {Group, Group};
    Records.Animations.push_back(Walk);
    std::string Warnings;
    EXPECT_NE(ValidatorSays(Records, &Warnings).find(": 0 errors,"), std::string::npos);
    EXPECT_EQ(Warnings, "zvn2zv2: inspect: hand.zv2: warning: the file has no art tool information: its data is "
                        "taken as Y up, right-handed, in metres\n"
                        "zvn2zv2: inspect: hand.zv2: warning: animation \"Walk\": track \"Hip\": its bone's "
                        "translation is driven by an earlier track already; left out\n");
}

// A rigid mesh bound to the 300th bone of a chain: its vertices follow that bone alone, with
// 16-bit joints since a byte cannot name it.
TEST(GltfExportRecords, SkeletonsOfMoreThan256BonesGetSixteenBitJoints)
{
    zarvel::ZV2Records Records = HandMadeRecords();
    zarvel::ZV2Skeleton Chain = {"Chain", {}};
    for (int32_t Index = 0; Index < 300; ++Index)
    {
        zarvel::ZV2Bone Bone;
        Bone.Name = "Bone" + std::to_string(Index);
        // Each bone hangs from the one before it; the first gets -1, which makes it the root.
        Bone.ParentIndex = Index - 1;
        zarvel::MakeIdentityTransform(Bone.Transform);
        Bone.Transform.Position[1] = 0.01f;
        for (int Diagonal = 0; Diagonal < 4; ++Diagonal)
        {
            Bone.InverseWorldTransform[5 * Diagonal] = 1;
        }
        // Each bone sits 0.01 above its parent, so bone Index is at a height of 0.01 * (Index + 1)
        // and its inverse moves down by as much. For Bone299 that is -3. Element 13 is the y of
        // the translation.
        Bone.InverseWorldTransform[13] = -0.01f * float(Index + 1);
        Chain.Bones.push_back(Bone);
    }
    Records.Skeletons.push_back(Chain);
    // The vertices carry no weights or bone indices, so this single binding is what ties the whole
    // mesh to the bone.
    Records.Meshes[0].BoneBindings = {{"Bone299", {}, {}, {}}};
    zarvel::ZV2Model Model;
    Model.Name = "Chain";
    Model.Skeleton = 0;
    Model.Meshes = {0};
    Model.MeshBindingCount = 1;
    zarvel::MakeIdentityTransform(Model.InitialPlacement);
    Records.Models.push_back(Model);

    CapturedOutput Err;
    GltfOutput Out;
    std::string Why;
    ASSERT_TRUE(MakeGltf(zarvel::ZV2File(), Records, true, "", zarvel::DefaultZV2MemoryLimit, "hand.zv2", Err.File(),
                         &Out, &Why))
        << Why;
    tinygltf::Model Gltf;
    tinygltf::TinyGLTF Loader;
    Loader.SetImageLoader(AcceptImage, nullptr);
    std::string Error, Warning;
    ASSERT_TRUE(Loader.LoadBinaryFromMemory(&Gltf, &Error, &Warning, Out.Glb.data(), unsigned(Out.Glb.size())))
        << Error;
    const tinygltf::Primitive& Primitive = Gltf.meshes.at(0).primitives.at(0);
    const int Joints = Primitive.attributes.at("JOINTS_0");
    EXPECT_EQ(Gltf.accessors[size_t(Joints)].componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    // One set of four joints per vertex. The real joint stands in the first slot, and the unused
    // slots hold 0 together with a weight of 0.
    EXPECT_EQ(Integers(Gltf, Joints), (std::vector<uint32_t>{299, 0, 0, 0, 299, 0, 0, 0, 299, 0, 0, 0}));
    // The whole weight sits in the first slot as a raw 255, since Integers does not scale
    // normalised values.
    EXPECT_EQ(Integers(Gltf, Primitive.attributes.at("WEIGHTS_0")),
              (std::vector<uint32_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}));
    std::string Warnings;
    EXPECT_NE(ValidatorSays(Records, &Warnings).find(": 0 errors,"), std::string::npos);
}

TEST(GltfExportCommand, TheOutputMustBeNamedGlbOrGltf)
{
    // Two misuses: an extension that is neither .glb nor .gltf, and the option given without its
    // value.
    for (const std::vector<std::string>& Arguments :
         std::vector<std::vector<std::string>>{{"inspect", "a.zv2", "--export-gltf", "out.obj"},
                                               {"inspect", "a.zv2", "--export-gltf"}})
    {
        const ToolRun Run = RunTool(Arguments);
        // Wrong usage exits with 2, unlike the 1 of an export that was refused while running. The
        // test creates no a.zv2, so a complaint about the input file instead of the option would
        // fail here.
        EXPECT_EQ(Run.ExitCode, 2) << ::testing::PrintToString(Arguments);
        EXPECT_NE(Run.Err.find("--export-gltf"), std::string::npos) << Run.Err;
    }
}

} // namespace
