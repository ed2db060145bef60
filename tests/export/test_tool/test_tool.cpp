// The test tool's answers to the tool interface, all read from the TestScene that is the
// table's context. Queries the test scene has nothing for answer 0, false or null, or do nothing.

#include "export/test_tool/test_tool.h"

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_source_location.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace testtool
{

zarvel::Transform IdentityTransform()
{
    zarvel::Transform Identity;
    zarvel::MakeIdentityTransform(Identity);
    return Identity;
}

// The orientation (0, 0, 0, 1) and the unit ScaleShear turn and stretch nothing, so the result
// differs from IdentityTransform only in its position.
zarvel::Transform Translation(float X, float Y, float Z)
{
    const float Position[3] = {X, Y, Z};
    const float Orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float ScaleShear[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    zarvel::Transform Moved;
    zarvel::SetTransform(Moved, Position, Orientation, ScaleShear);
    return Moved;
}

// AddNodes stores the record's address in ToolBone as a void pointer, and this casts it back. The
// node must already be linked, and the scene's vectors must not grow or be replaced while its
// graph is in use, or the pointer dangles. The other overloads rest on the same rule.
TestBone& RecordOf(zarvel::BoneNode* Node)
{
    return *static_cast<TestBone*>(Node->ToolBone);
}

TestMesh& RecordOf(zarvel::MeshNode* Node)
{
    return *static_cast<TestMesh*>(Node->ToolMesh);
}

TestMaterial& RecordOf(zarvel::MaterialNode* Node)
{
    return *static_cast<TestMaterial*>(Node->ToolMaterial);
}

TestTexture& RecordOf(zarvel::TextureNode* Node)
{
    return *static_cast<TestTexture*>(Node->ToolTexture);
}

TestAnimation& RecordOf(zarvel::AnimationNode* Node)
{
    return *static_cast<TestAnimation*>(Node->ToolAnimation);
}

namespace
{

// The context Interface put in the table.
TestScene& SceneOf(void* Tool)
{
    return *static_cast<TestScene*>(Tool);
}

// The 64-bit index takes int and int32_t callers without loss. A Size of 2 accepts 0 and 1 and
// turns down -1 and 2, and a Size of 0 accepts nothing.
bool InRange(size_t Size, int64_t Index)
{
    return Index >= 0 && static_cast<uint64_t>(Index) < Size;
}

// The record at Index, or null for -1 and any other index out of range.
template <typename Record>
Record* At(std::vector<Record>& Records, int64_t Index)
{
    return InRange(Records.size(), Index) ? &Records[static_cast<size_t>(Index)] : nullptr;
}

// The result is null in two cases: the index names no record, or the record has no node because no
// graph is linked to it. The return type comes from the record's Node member. decltype does not
// evaluate Records[0], so an empty vector is fine.
template <typename Record>
auto NodeAt(std::vector<Record>& Records, int64_t Index) -> decltype(Records[0].Node)
{
    Record* Found = At(Records, Index);
    return Found != nullptr ? Found->Node : nullptr;
}

int32_t CountOf(size_t Size)
{
    return static_cast<int32_t>(Size);
}

// The sizes are taken from the arrays inside From, because array parameters are really pointers
// and sizeof on them would give a pointer's size. The targets must have room for 3, 4 and 9
// floats.
void CopyParts(const zarvel::Transform& From, float Position[3], float Orientation[4], float ScaleShear[9])
{
    std::memcpy(Position, From.Position, sizeof(From.Position));
    std::memcpy(Orientation, From.Orientation, sizeof(From.Orientation));
    std::memcpy(ScaleShear, From.ScaleShear, sizeof(From.ScaleShear));
}

// The parent walks stop after as many steps as there are bones, so that a scene with a
// parent cycle still gives an answer instead of hanging the test.
zarvel::Transform WorldTransform(TestScene& Scene, const TestBone& Bone)
{
    // The walk starts at the bone's own Current and puts each ancestor in front of it, nearest
    // first. In JoinedHierarchiesScene, D at (0, 1, 0) under C at (5, 0, 0) comes out at (5, 1,
    // 0).
    zarvel::Transform World = Bone.Current;
    const TestBone* Parent = At(Scene.Bones, Bone.Parent);
    // A chain without a cycle has at most one ancestor fewer than there are bones, so the step
    // limit does not cut a proper hierarchy short.
    for (size_t Step = 0; Parent != nullptr && Step < Scene.Bones.size(); ++Step)
    {
        zarvel::PreMultiplyBy(World, Parent->Current);
        Parent = At(Scene.Bones, Parent->Parent);
    }
    return World;
}

// A root has depth 0, and B in ChainScene has depth 1. Two bones that name each other as parent
// give 2, the number of bones, where the limit ends the walk.
int32_t Depth(TestScene& Scene, const TestBone& Bone)
{
    int32_t Ancestors = 0;
    for (const TestBone* Parent = At(Scene.Bones, Bone.Parent);
         Parent != nullptr && static_cast<size_t>(Ancestors) < Scene.Bones.size();
         Parent = At(Scene.Bones, Parent->Parent))
    {
        ++Ancestors;
    }
    return Ancestors;
}

template <typename Record>
void ForgetNodes(std::vector<Record>& Records)
{
    for (Record& Each : Records)
    {
        Each.Node = nullptr;
    }
}

// NodeAt reads these pointers to answer parent, bone, material and texture queries, so every
// record list has to be cleared together or some answers would still name nodes of an earlier
// graph.
void ForgetNodes(TestScene& Scene)
{
    ForgetNodes(Scene.Bones);
    ForgetNodes(Scene.Textures);
    ForgetNodes(Scene.Materials);
    ForgetNodes(Scene.Meshes);
    ForgetNodes(Scene.Animations);
}

// One node per record in order, record and node linked both ways; false when an Add fails.
template <typename Record, typename Add, typename Node>
bool AddNodes(std::vector<Record>& Records, Add AddNode, void* Node::*ToolRecord)
{
    for (Record& Each : Records)
    {
        Node* Added = AddNode(Each);
        // Records linked before the failure keep their nodes. The caller has to clear them when it
        // frees the graph.
        if (Added == nullptr)
        {
            return false;
        }
        // ToolRecord picks the void pointer field of this node type that RecordOf later reads. It
        // receives the address of the element in the scene's vector, not of a copy.
        Added->*ToolRecord = &Each;
        Each.Node = Added;
    }
    return true;
}

// A small scene record maker for the ready-made scenes.
TestBone MakeBone(std::string Name, int Parent, const zarvel::Transform& Rest)
{
    TestBone Bone;
    Bone.Name = std::move(Name);
    Bone.Parent = Parent;
    Bone.Rest = Rest;
    // Current starts equal to Rest, so a new scene is in its rest pose before any animation has
    // been sampled.
    Bone.Current = Rest;
    return Bone;
}

// A one-triangle mesh in the z = 0 plane, facing +z, with one material slot (naming no
// material unless the scene sets one): a triangle needs a slot of its mesh to be exported.
TestMesh MakeTriangleMesh(std::string Name, std::vector<int> Bones)
{
    TestMesh Mesh;
    Mesh.Name = std::move(Name);
    Mesh.Bones = std::move(Bones);
    Mesh.Materials = {-1};
    Mesh.Positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    TestTriangle Triangle;
    // This order runs counterclockwise seen from +z: the edges (1, 0, 0) and (0, 1, 0) have the
    // cross product (0, 0, 1), which agrees with the normals set below.
    Triangle.Vertices = {0, 1, 2};
    for (size_t Corner = 0; Corner < 3; ++Corner)
    {
        Triangle.Normals[Corner] = {0.0f, 0.0f, 1.0f};
        Triangle.Colors[Corner] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The first two texture coordinates repeat the corner's x and y, so corner 1 gets (1, 0,
        // 0, 0).
        Triangle.TextureCoordinates[Corner] = {Mesh.Positions[Corner][0], Mesh.Positions[Corner][1], 0.0f, 0.0f};
    }
    Mesh.Triangles = {Triangle};
    return Mesh;
}

} // namespace

// Bone B hangs under A, and the mesh is bound to B alone, so it is answered as rigid and has no
// skin. The mesh's slot leads to material 0 and from there to texture 0, which gives a full chain
// of references to follow.
TestScene ChainScene()
{
    TestScene Scene;
    Scene.Bones = {MakeBone("A", -1, IdentityTransform()), MakeBone("B", 0, Translation(0.0f, 1.0f, 0.0f))};

    TestTexture Skin;
    Skin.Name = "skin";
    Skin.FileName = "skin.png";
    Skin.HasPixels = true;
    Skin.Width = 2;
    Skin.Height = 1;
    // One row of two pixels at four bytes each makes 2 * 1 * 4 = 8 bytes, which agrees with the
    // stride GetTextureStride works out. Changing the width or height means changing this list
    // too.
    Skin.Pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    // This texture gets no file name, so its node is added with a null name and GetTextureFileName
    // answers null.
    TestTexture Blank;
    Blank.Name = "Blank";
    Scene.Textures = {Skin, Blank};

    TestMaterial Material;
    Material.Name = "Skin";
    Material.Texture = 0;
    Scene.Materials = {Material};

    TestMesh Mesh = MakeTriangleMesh("M", {1});
    Mesh.Materials = {0};
    Scene.Meshes = {Mesh};

    TestAnimation Wave;
    Wave.Name = "Wave";
    Wave.FrameCount = 2;
    // There is one pose per frame, and each pose holds one transform per bone in the order of
    // Scene.Bones. A stays put while B goes from (0, 1, 0) to (1, 1, 0).
    Wave.Poses = {{IdentityTransform(), Translation(0.0f, 1.0f, 0.0f)},
                  {IdentityTransform(), Translation(1.0f, 1.0f, 0.0f)}};
    Scene.Animations = {Wave};
    return Scene;
}

// Both roots come before both children, so the bones of one hierarchy are not next to each other
// in the list: B at index 2 belongs to A at 0, and D at index 3 to C at 1. The mesh is bound to B,
// so it joins A's group and C's group has no mesh.
TestScene TwoHierarchiesScene()
{
    TestScene Scene;
    Scene.Bones = {MakeBone("A", -1, IdentityTransform()), MakeBone("C", -1, Translation(5.0f, 0.0f, 0.0f)),
                   MakeBone("B", 0, Translation(0.0f, 1.0f, 0.0f)), MakeBone("D", 1, Translation(0.0f, 1.0f, 0.0f))};
    Scene.Meshes = {MakeTriangleMesh("MB", {2})};
    return Scene;
}

// A and C are separate roots, but the mesh is bound to a bone under each of them, so the graph
// builder merges both hierarchies into one group.
TestScene JoinedHierarchiesScene()
{
    TestScene Scene;
    Scene.Bones = {MakeBone("A", -1, IdentityTransform()), MakeBone("B", 0, Translation(0.0f, 1.0f, 0.0f)),
                   MakeBone("C", -1, Translation(5.0f, 0.0f, 0.0f)), MakeBone("D", 2, Translation(0.0f, 1.0f, 0.0f))};
    TestMesh Bridge = MakeTriangleMesh("Bridge", {1, 3});
    // The first number of a pair is a position in the mesh's own bone list, not in the scene's.
    // Vertex 0 follows entry 0, which is B, vertex 1 follows entry 1, which is D, and vertex 2
    // takes half from each.
    Bridge.Weights = {{{0, 1.0f}}, {{1, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}};
    Scene.Meshes = {Bridge};
    return Scene;
}

// With no bones at all the mesh is not rigid: GetMeshSkin answers the mesh itself with a bone
// count of 0, and GetMeshRigidBone answers null. No binding merges its group with the bone's.
TestScene UnboundMeshScene()
{
    TestScene Scene;
    Scene.Bones = {MakeBone("A", -1, IdentityTransform())};
    Scene.Meshes = {MakeTriangleMesh("Loose", {})};
    return Scene;
}

} // namespace testtool

namespace zarvel
{

using testtool::At;
using testtool::CountOf;
using testtool::InRange;
using testtool::NodeAt;
using testtool::RecordOf;
using testtool::SceneOf;
using testtool::TestBone;
using testtool::TestMesh;
using testtool::TestScene;
using testtool::TestTriangle;

namespace
{

// The snapshot the mesh is posed at, or null at rest.
testtool::TestSnapshot* PosedSnapshot(TestMesh& Mesh)
{
    return At(Mesh.Snapshots, Mesh.PosedSnapshot);
}

// The positions and triangles the mesh shows now.
std::vector<std::array<float, 3>>& PositionsOf(TestMesh& Mesh)
{
    testtool::TestSnapshot* Posed = PosedSnapshot(Mesh);
    // A snapshot without positions of its own shows the mesh's, so a snapshot may replace the
    // triangles alone.
    return Posed != nullptr && !Posed->Positions.empty() ? Posed->Positions : Mesh.Positions;
}

// The choice is made apart from the one for positions, so a snapshot that only moves vertices
// keeps the mesh's triangles.
std::vector<TestTriangle>& TrianglesOf(TestMesh& Mesh)
{
    testtool::TestSnapshot* Posed = PosedSnapshot(Mesh);
    return Posed != nullptr && !Posed->Triangles.empty() ? Posed->Triangles : Mesh.Triangles;
}

// The current triangle, or null when the iterator is past the end.
const TestTriangle* CurrentTriangle(TriangleIterator* Iterator)
{
    // The triangle is looked up afresh on each call, so an iterator follows whatever snapshot the
    // mesh is posed at now rather than the one it was made under.
    return At(TrianglesOf(RecordOf(Iterator->Node)), Iterator->Index);
}

// Annotation set handles are the test scene's own set records.
ToolAnnotationSet* HandleOf(testtool::TestAnnotationSet* Set)
{
    // The cast changes only the type, so null stays null. The handle is the address of an element
    // in one of the mesh's set vectors and holds only as long as that vector is not resized.
    return reinterpret_cast<ToolAnnotationSet*>(Set);
}

testtool::TestAnnotationSet* SetOf(ToolAnnotationSet* Handle)
{
    return reinterpret_cast<testtool::TestAnnotationSet*>(Handle);
}

// A set that names no type counts as plain int32 values. Null is answered only for a null handle.
const MemberDefinition* AnnotationTypeOf(ToolAnnotationSet* Handle)
{
    const testtool::TestAnnotationSet* Set = SetOf(Handle);
    if (Set == nullptr)
    {
        return nullptr;
    }
    return Set->Type != nullptr ? Set->Type : Int32ElementType;
}

// The annotation of item Index as one object of the set's type: an int32 written into the
// first member of whatever type the set has.
bool WriteAnnotation(ToolAnnotationSet* Handle, int32_t Index, void* Slot)
{
    testtool::TestAnnotationSet* Set = SetOf(Handle);
    // An item may lack a value even when its index is in range. The optional keeps that case apart
    // from a stored 0, and on both failures the slot is left untouched.
    const std::optional<int32_t>* Value = Set != nullptr ? At(Set->Values, Index) : nullptr;
    if (Value == nullptr || !Value->has_value())
    {
        return false;
    }
    const MemberDefinition* Type = AnnotationTypeOf(Handle);
    if (Type[0].MemberType == EndMember)
    {
        return true; // an empty type's object has nothing to write
    }
    // The value as a one-member object named like the type's first member.
    const MemberDefinition Source[] = {{Int32Member, Type[0].Name, nullptr, nullptr, 1, 0},
                                       {EndMember, nullptr, nullptr, nullptr, 0, sizeof(int32_t)}};
    // The value is taken out of the optional so that Source describes a bare int32_t that starts
    // at the address passed on.
    const int32_t Stored = **Value;
    ConvertObject(Source, &Stored, Type, Slot);
    return true;
}

// Values selects normals, colors or texture coordinates, and Size follows from it, so exactly 3 or
// 4 floats are written. Past the last triangle, or for a corner outside 0 to 2, they are all 0,
// which leaves the caller's array set in every case.
template <size_t Size>
void CopyCorner(std::array<std::array<float, Size>, 3> TestTriangle::*Values, TriangleIterator* Iterator,
                int32_t Corner, float* Out)
{
    const TestTriangle* Triangle = CurrentTriangle(Iterator);
    const bool Known = Triangle != nullptr && InRange(3, Corner);
    for (size_t Index = 0; Index < Size; ++Index)
    {
        Out[Index] = Known ? (Triangle->*Values)[static_cast<size_t>(Corner)][Index] : 0.0f;
    }
}

// Null means the vertex has no weight list, as for every vertex of a mesh whose Weights is empty.
std::vector<testtool::TestWeight>* WeightsOf(MeshNode* Skin, int32_t Vertex)
{
    return At(RecordOf(Skin).Weights, Vertex);
}

// Nodes for all records have to exist before any groups are merged, since the merging below goes
// through the records' Node pointers. On failure the result is null and no record is left linked.
ToolNodeGraph* BuildToolNodeGraph(void* Tool)
{
    TestScene& Scene = SceneOf(Tool);
    // ReleaseToolNodeGraph leaves the links in the records, so they are dropped here, before the
    // early return below can leave them naming nodes of an earlier graph.
    testtool::ForgetNodes(Scene);
    ToolNodeGraph* Graph = NewToolNodeGraph();
    if (Graph == nullptr)
    {
        return nullptr;
    }
    // The && chain stops at the first list that could not be added in full, so nothing more is
    // asked of a graph that is about to be freed.
    const bool Complete =
        testtool::AddNodes(
            Scene.Bones, [Graph](TestBone&) { return AddBoneNode(Graph); }, &BoneNode::ToolBone) &&
        testtool::AddNodes(
            Scene.Textures,
            [Graph](testtool::TestTexture& Texture)
            { return AddTextureNode(Graph, Texture.FileName.empty() ? nullptr : Texture.FileName.c_str()); },
            &TextureNode::ToolTexture) &&
        testtool::AddNodes(
            Scene.Materials, [Graph](testtool::TestMaterial&) { return AddMaterialNode(Graph); },
            &MaterialNode::ToolMaterial) &&
        testtool::AddNodes(
            Scene.Meshes, [Graph](TestMesh&) { return AddMeshNode(Graph); }, &MeshNode::ToolMesh) &&
        testtool::AddNodes(
            Scene.Animations, [Graph](testtool::TestAnimation&) { return AddAnimationNode(Graph); },
            &AnimationNode::ToolAnimation);
    if (!Complete)
    {
        FreeToolNodeGraph(Graph);
        // The records added before the failure still name nodes of the graph just freed, so their
        // links have to go as well.
        testtool::ForgetNodes(Scene);
        return nullptr;
    }
    // Bindings first, then parent links: after both, a group is one hierarchy with the meshes
    // bound to it.
    for (TestMesh& Mesh : Scene.Meshes)
    {
        for (int Bone : Mesh.Bones)
        {
            // A bone index that names no record is passed over, so a mesh with such a binding
            // still gets a graph.
            if (BoneNode* Bound = NodeAt(Scene.Bones, Bone))
            {
                MergeNodeGroups(Graph, Bound->Group, Mesh.Node->Group);
            }
        }
    }
    for (TestBone& Bone : Scene.Bones)
    {
        if (BoneNode* Parent = NodeAt(Scene.Bones, Bone.Parent))
        {
            // In JoinedHierarchiesScene the bindings have already joined B, D and the mesh, and
            // these links add A and C, which makes one group. In TwoHierarchiesScene the same
            // steps leave two.
            MergeNodeGroups(Graph, Parent->Group, Bone.Node->Group);
        }
    }
    return Graph;
}

void ReleaseToolNodeGraph(void*, ToolNodeGraph* Graph)
{
    FreeToolNodeGraph(Graph);
}

// The text belongs to the scene, as with the other names here that come from c_str. The pointer
// holds only until that string is changed or destroyed.
const char* GetArtToolName(void* Tool)
{
    return SceneOf(Tool).ArtToolName.c_str();
}

void GetArtToolRevision(void* Tool, int32_t* Major, int32_t* Minor)
{
    *Major = SceneOf(Tool).MajorRevision;
    *Minor = SceneOf(Tool).MinorRevision;
}

void GetArtToolAxes(void* Tool, float* UnitsPerMeter, float RightVector[3], float UpVector[3], float BackVector[3])
{
    const TestScene& Scene = SceneOf(Tool);
    *UnitsPerMeter = Scene.UnitsPerMeter;
    std::memcpy(RightVector, Scene.RightVector, sizeof(Scene.RightVector));
    std::memcpy(UpVector, Scene.UpVector, sizeof(Scene.UpVector));
    std::memcpy(BackVector, Scene.BackVector, sizeof(Scene.BackVector));
}

// A source named "throw" makes the tool throw while the scene is parsed.
const char* GetSourceFileName(void* Tool)
{
    if (SceneOf(Tool).SourceFileName == "throw")
    {
        throw std::runtime_error("the test tool was asked to fail on the source name");
    }
    return SceneOf(Tool).SourceFileName.c_str();
}

const char* GetBoneName(void*, BoneNode* Bone, StringTable*)
{
    return RecordOf(Bone).Name.c_str();
}

// A root's parent index of -1 is out of range, which is how a root comes to answer null.
BoneNode* GetBoneParent(void* Tool, BoneNode* Bone)
{
    return NodeAt(SceneOf(Tool).Bones, RecordOf(Bone).Parent);
}

int32_t GetBoneDepth(void* Tool, BoneNode* Bone)
{
    return testtool::Depth(SceneOf(Tool), RecordOf(Bone));
}

// The local parts are the bone's Current relative to its parent. The world parts are worked out
// anew on each call, so they reflect the last SampleAnimation or ResetToRestPose with nothing to
// refresh.
void GetBoneTransforms(void* Tool, BoneNode* Bone, float LocalPosition[3], float LocalOrientation[4],
                       float LocalScaleShear[9], float WorldPosition[3], float WorldOrientation[4],
                       float WorldScaleShear[9])
{
    const TestBone& Record = RecordOf(Bone);
    testtool::CopyParts(Record.Current, LocalPosition, LocalOrientation, LocalScaleShear);
    testtool::CopyParts(testtool::WorldTransform(SceneOf(Tool), Record), WorldPosition, WorldOrientation,
                        WorldScaleShear);
}

// Both kinds of pose are undone: the bones return to Rest, and the meshes drop their snapshot and
// show their own positions and triangles again. The logs of sampling and posing calls are kept.
void ResetToRestPose(void* Tool)
{
    for (TestBone& Bone : SceneOf(Tool).Bones)
    {
        Bone.Current = Bone.Rest;
    }
    for (TestMesh& Mesh : SceneOf(Tool).Meshes)
    {
        Mesh.PosedSnapshot = -1;
    }
}

bool BoneHasLightInfo(void*, BoneNode* Bone)
{
    return RecordOf(Bone).HasLightInfo;
}

bool BoneHasCameraInfo(void*, BoneNode* Bone)
{
    return RecordOf(Bone).HasCameraInfo;
}

const char* GetTextureName(void*, TextureNode* Texture, StringTable*)
{
    return RecordOf(Texture).Name.c_str();
}

// The same name the graph builder was given: null for none.
const char* GetTextureFileName(void*, TextureNode* Texture)
{
    const std::string& FileName = RecordOf(Texture).FileName;
    return FileName.empty() ? nullptr : FileName.c_str();
}

// HasPixels alone decides whether there is an image. A texture with the flag set and no pixel data
// still gives a handle, and GetTexturePixels then answers null for it.
TextureNode* GetTextureImage(void*, TextureNode* Texture)
{
    return RecordOf(Texture).HasPixels ? Texture : nullptr;
}

bool TextureHasAlpha(void*, TextureNode* Image)
{
    return RecordOf(Image).HasAlpha;
}

int32_t GetTextureWidth(void*, TextureNode* Image)
{
    return RecordOf(Image).Width;
}

int32_t GetTextureHeight(void*, TextureNode* Image)
{
    return RecordOf(Image).Height;
}

// Four bytes per pixel with no padding at the end of a row: a width of 2 gives 8.
int32_t GetTextureStride(void*, TextureNode* Image)
{
    return RecordOf(Image).Width * 4;
}

const uint8_t* GetTexturePixels(void*, TextureNode* Image)
{
    const std::vector<uint8_t>& Pixels = RecordOf(Image).Pixels;
    return Pixels.empty() ? nullptr : Pixels.data();
}

// The image handle is the texture node itself: nothing to hand back.
void ReleaseTextureImage(void*, TextureNode*)
{
}

const char* GetMaterialName(void*, MaterialNode* Material, StringTable*)
{
    return RecordOf(Material).Name.c_str();
}

TextureNode* GetMaterialTexture(void* Tool, MaterialNode* Material)
{
    return NodeAt(SceneOf(Tool).Textures, RecordOf(Material).Texture);
}

// The material stands for its own list of maps, so the handle passed to the map queries leads
// straight back to the same record.
MaterialNode* GetMaterialMaps(void*, MaterialNode* Material)
{
    return Material;
}

int32_t GetMaterialMapCount(void*, MaterialNode* Maps)
{
    return CountOf(RecordOf(Maps).Maps.size());
}

// Two lookups follow each other: Index picks a map of this material, and the map holds the index
// of a material in the scene. Null comes back if either one finds nothing.
MaterialNode* GetMaterialMap(void* Tool, MaterialNode* Maps, int32_t Index)
{
    const testtool::TestMaterialMap* Map = At(RecordOf(Maps).Maps, Index);
    return Map != nullptr ? NodeAt(SceneOf(Tool).Materials, Map->Material) : nullptr;
}

const char* GetMaterialMapUsage(void*, MaterialNode* Maps, StringTable*, int32_t Index)
{
    const testtool::TestMaterialMap* Map = At(RecordOf(Maps).Maps, Index);
    return Map != nullptr ? Map->Usage.c_str() : nullptr;
}

// The map handle is the material node itself: nothing to hand back.
void ReleaseMaterialMaps(void*, MaterialNode*)
{
}

// A mesh named "throw" makes the tool throw, for the export's fault guard.
const char* GetMeshName(void*, MeshNode* Mesh, StringTable*)
{
    if (RecordOf(Mesh).Name == "throw")
    {
        throw std::runtime_error("the test tool was asked to fail on a mesh name");
    }
    return RecordOf(Mesh).Name.c_str();
}

int32_t GetMeshType(void*, MeshNode* Mesh)
{
    return RecordOf(Mesh).Type;
}

// Geometry and mesh are the same node, so a snapshot posed on the mesh shows at once in the
// geometry queries, even through a handle obtained earlier.
MeshNode* GetMeshGeometry(void*, MeshNode* Mesh)
{
    return Mesh;
}

void ReleaseMeshGeometry(void*, MeshNode*)
{
}

// The count belongs to the pose shown now. A snapshot may hold a different number of vertices, so
// a count taken before PoseMeshSnapshot may not fit afterwards.
int32_t GetMeshVertexCount(void*, MeshNode* Geometry)
{
    return CountOf(PositionsOf(RecordOf(Geometry)).size());
}

int32_t GetMeshTriangleCount(void*, MeshNode* Geometry)
{
    return CountOf(TrianglesOf(RecordOf(Geometry)).size());
}

int32_t GetMeshMaterialCount(void*, MeshNode* Geometry)
{
    return CountOf(RecordOf(Geometry).Materials.size());
}

int32_t GetMeshColorChannelCount(void*, MeshNode* Geometry)
{
    return RecordOf(Geometry).ColorChannelCount;
}

int32_t GetMeshTextureCoordinateChannelCount(void*, MeshNode* Geometry)
{
    return RecordOf(Geometry).TextureCoordinateChannelCount;
}

void GetMeshVertexPosition(void*, MeshNode* Geometry, int32_t Vertex, float Position[3])
{
    const std::array<float, 3>* Found = At(PositionsOf(RecordOf(Geometry)), Vertex);
    for (size_t Axis = 0; Axis < 3; ++Axis)
    {
        Position[Axis] = Found != nullptr ? (*Found)[Axis] : 0.0f;
    }
}

// A slot can exist and still name no material. The slot MakeTriangleMesh adds holds -1, so it is
// counted by GetMeshMaterialCount but answers null here.
MaterialNode* GetMeshMaterial(void* Tool, MeshNode* Geometry, int32_t Slot)
{
    const int* Material = At(RecordOf(Geometry).Materials, Slot);
    return Material != nullptr ? NodeAt(SceneOf(Tool).Materials, *Material) : nullptr;
}

// Exactly one bone makes a mesh rigid, and its bone then comes from GetMeshRigidBone. With none or
// several, the mesh node itself serves as the skin handle.
MeshNode* GetMeshSkin(void*, MeshNode* Mesh)
{
    return RecordOf(Mesh).Bones.size() == 1 ? nullptr : Mesh;
}

void ReleaseMeshSkin(void*, MeshNode*)
{
}

// The first bone is answered whatever the number of bones, so it is GetMeshSkin's null that tells
// a caller the mesh is rigid.
BoneNode* GetMeshRigidBone(void* Tool, MeshNode* Mesh)
{
    const int* Bone = At(RecordOf(Mesh).Bones, 0);
    return Bone != nullptr ? NodeAt(SceneOf(Tool).Bones, *Bone) : nullptr;
}

int32_t GetSkinBoneCount(void*, MeshNode* Skin)
{
    return CountOf(RecordOf(Skin).Bones.size());
}

// Index counts within the skin's own list. In JoinedHierarchiesScene, index 1 of the bridge mesh
// holds scene bone 3, which is D.
BoneNode* GetSkinBone(void* Tool, MeshNode* Skin, int32_t Index)
{
    const int* Bone = At(RecordOf(Skin).Bones, Index);
    return Bone != nullptr ? NodeAt(SceneOf(Tool).Bones, *Bone) : nullptr;
}

int32_t GetVertexWeightCount(void*, MeshNode* Skin, int32_t Vertex)
{
    const std::vector<testtool::TestWeight>* Weights = WeightsOf(Skin, Vertex);
    return Weights != nullptr ? CountOf(Weights->size()) : 0;
}

// The bone written out is a position in the skin's list, as GetSkinBone takes it. With
// CheckWeightBones off, a pair passes whatever bone it names, so a test can hand over a wrong
// index: -1 arrives as 4294967295. On false neither output is written.
bool GetVertexWeight(void*, MeshNode* Skin, int32_t Vertex, int32_t Index, uint32_t* Bone, float* Weight)
{
    std::vector<testtool::TestWeight>* Weights = WeightsOf(Skin, Vertex);
    const testtool::TestWeight* Pair = Weights != nullptr ? At(*Weights, Index) : nullptr;
    // A pair naming a bone the skin does not have is no weight.
    if (Pair == nullptr || (RecordOf(Skin).CheckWeightBones && !InRange(RecordOf(Skin).Bones.size(), Pair->Bone)))
    {
        return false;
    }
    *Bone = static_cast<uint32_t>(Pair->Bone);
    *Weight = Pair->Weight;
    return true;
}

int32_t GetMeshSnapshotCount(void*, MeshNode* Mesh)
{
    return CountOf(RecordOf(Mesh).Snapshots.size());
}

void PoseMeshSnapshot(void*, MeshNode* Mesh, int32_t Snapshot, int32_t SnapshotCount)
{
    TestMesh& Record = RecordOf(Mesh);
    // The call is noted with both of its arguments before it takes effect, so a test can check
    // which snapshots were asked for and in what order.
    Record.SnapshotPoses.emplace_back(Snapshot, SnapshotCount);
    // The index is stored unchecked. One that names no snapshot is harmless, because PosedSnapshot
    // then finds null and the mesh shows its own shape.
    Record.PosedSnapshot = Snapshot;
}

int32_t GetTriangleAnnotationSetCount(void*, MeshNode* Geometry)
{
    return CountOf(RecordOf(Geometry).TriangleAnnotationSets.size());
}

ToolAnnotationSet* GetTriangleAnnotationSet(void*, MeshNode* Geometry, int32_t Set)
{
    return HandleOf(At(RecordOf(Geometry).TriangleAnnotationSets, Set));
}

const char* GetTriangleAnnotationSetName(void*, ToolAnnotationSet* Set, StringTable*)
{
    return SetOf(Set) != nullptr ? SetOf(Set)->Name.c_str() : nullptr;
}

const MemberDefinition* GetTriangleAnnotationType(void*, ToolAnnotationSet* Set)
{
    return AnnotationTypeOf(Set);
}

// Triangle indexes the set's values directly, whatever triangle count the mesh shows at the
// moment.
bool GetTriangleAnnotation(void*, ToolAnnotationSet* Set, int32_t Triangle, void* Slot)
{
    return WriteAnnotation(Set, Triangle, Slot);
}

// The sets of all meshes count their releases together on the mesh they belong to.
void CountRelease(void* Tool, ToolAnnotationSet* Handle)
{
    // The handle is only compared by address and never read, so null or a handle from elsewhere
    // counts nothing. The search is needed because a set does not know its mesh.
    for (TestMesh& Mesh : SceneOf(Tool).Meshes)
    {
        // Triangle and vertex sets live in two vectors of the same type, and both release queries
        // come through here, so both are searched.
        for (auto* Sets : {&Mesh.TriangleAnnotationSets, &Mesh.VertexAnnotationSets})
        {
            for (testtool::TestAnnotationSet& Set : *Sets)
            {
                if (&Set == SetOf(Handle))
                {
                    ++Mesh.ReleasedAnnotationSets;
                }
            }
        }
    }
}

void ReleaseTriangleAnnotationSet(void* Tool, ToolAnnotationSet* Set)
{
    CountRelease(Tool, Set);
}

int32_t GetVertexAnnotationSetCount(void*, MeshNode* Geometry)
{
    return CountOf(RecordOf(Geometry).VertexAnnotationSets.size());
}

ToolAnnotationSet* GetVertexAnnotationSet(void*, MeshNode* Geometry, int32_t Set)
{
    return HandleOf(At(RecordOf(Geometry).VertexAnnotationSets, Set));
}

const char* GetVertexAnnotationSetName(void*, ToolAnnotationSet* Set, StringTable*)
{
    return SetOf(Set) != nullptr ? SetOf(Set)->Name.c_str() : nullptr;
}

const MemberDefinition* GetVertexAnnotationType(void*, ToolAnnotationSet* Set)
{
    return AnnotationTypeOf(Set);
}

bool GetVertexAnnotation(void*, ToolAnnotationSet* Set, int32_t Vertex, void* Slot)
{
    return WriteAnnotation(Set, Vertex, Slot);
}

void ReleaseVertexAnnotationSet(void* Tool, ToolAnnotationSet* Set)
{
    CountRelease(Tool, Set);
}

// From the runtime's allocator, so that tests which make allocations fail reach it too.
TriangleIterator* NewTriangleIterator(void*, MeshNode* Geometry)
{
    // The caller owns the iterator and gives it back through FreeTriangleIterator. It starts at
    // triangle 0, so for a mesh without triangles it is invalid from the start. A failed
    // allocation is passed on as null.
    TriangleIterator* Iterator =
        static_cast<TriangleIterator*>(AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(TriangleIterator)));
    if (Iterator != nullptr)
    {
        *Iterator = {Geometry, 0};
    }
    return Iterator;
}

bool IsTriangleIteratorValid(void*, TriangleIterator* Iterator)
{
    return CurrentTriangle(Iterator) != nullptr;
}

// There is no stop at the end. Further steps only move the index on, and the iterator stays
// invalid.
void AdvanceTriangleIterator(void*, TriangleIterator* Iterator)
{
    ++Iterator->Index;
}

void FreeTriangleIterator(void*, TriangleIterator* Iterator)
{
    // The memory came from AllocateCallback and has to go back through its counterpart.
    DeallocateCallback(ZARVEL_HERE, Iterator);
}

// Past the end the answer is 0, which is also a real slot, so only IsTriangleIteratorValid can
// tell the two apart.
uint32_t GetTriangleMaterialSlot(void*, TriangleIterator* Iterator)
{
    const TestTriangle* Triangle = CurrentTriangle(Iterator);
    return Triangle != nullptr ? static_cast<uint32_t>(Triangle->MaterialSlot) : 0;
}

uint32_t GetTriangleVertexIndex(void*, TriangleIterator* Iterator, int32_t Corner)
{
    const TestTriangle* Triangle = CurrentTriangle(Iterator);
    if (Triangle == nullptr || !InRange(3, Corner))
    {
        return 0;
    }
    return static_cast<uint32_t>(Triangle->Vertices[static_cast<size_t>(Corner)]);
}

void GetTriangleNormal(void*, TriangleIterator* Iterator, int32_t Corner, float Normal[3])
{
    CopyCorner(&TestTriangle::Normals, Iterator, Corner, Normal);
}

// The channel argument is ignored, so every color channel of a mesh reads the same values. Texture
// coordinates are handled the same way.
void GetTriangleColor(void*, TriangleIterator* Iterator, int32_t Corner, int32_t, float Color[4])
{
    CopyCorner(&TestTriangle::Colors, Iterator, Corner, Color);
}

void GetTriangleTextureCoordinates(void*, TriangleIterator* Iterator, int32_t Corner, int32_t,
                                   float TextureCoordinates[4])
{
    CopyCorner(&TestTriangle::TextureCoordinates, Iterator, Corner, TextureCoordinates);
}

bool IsTriangleTwoSided(void*, TriangleIterator* Iterator)
{
    const TestTriangle* Triangle = CurrentTriangle(Iterator);
    return Triangle != nullptr && Triangle->TwoSided;
}

const char* GetAnimationName(void*, AnimationNode* Animation, StringTable*)
{
    return RecordOf(Animation).Name.c_str();
}

int32_t GetAnimationFrameCount(void*, AnimationNode* Animation)
{
    return RecordOf(Animation).FrameCount;
}

float GetAnimationTimeStep(void*, AnimationNode* Animation)
{
    return RecordOf(Animation).TimeStep;
}

void SampleAnimation(void* Tool, AnimationNode* Animation, int32_t Frame, int32_t FrameCountForSampling)
{
    std::vector<TestBone>& Bones = SceneOf(Tool).Bones;
    // The call is logged before the frame is looked up, so requests for frames without a pose are
    // recorded too.
    RecordOf(Animation).SampleCalls.emplace_back(Frame, FrameCountForSampling);
    const std::vector<Transform>* Pose = At(RecordOf(Animation).Poses, Frame);
    if (Pose == nullptr)
    {
        return;
    }
    // The shorter list ends the loop, so bones the pose does not cover keep their Current. In
    // ChainScene, frame 1 puts B at (1, 1, 0), while frame 2 has no pose and returned above with
    // the bones unchanged.
    for (size_t Bone = 0; Bone < Pose->size() && Bone < Bones.size(); ++Bone)
    {
        Bones[Bone].Current = (*Pose)[Bone];
    }
}

// The test scenes have no vector tracks.
const char* GetVectorTrackName(void*, AnimationNode*, int32_t)
{
    return nullptr;
}

void SampleVectorTrack(void*, float* Value, AnimationNode*, int32_t, int32_t)
{
    if (Value != nullptr)
    {
        *Value = 0.0f;
    }
}

// The bone's text track Track: the Track-th of the animation's text tracks that name it.
const testtool::TestTextTrack* BoneTextTrack(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track)
{
    int32_t Seen = 0;
    for (const testtool::TestTextTrack& Text : RecordOf(Animation).TextTracks)
    {
        // Seen goes up only for tracks that name this bone, because && skips the increment
        // otherwise. With tracks for B, A and B, track 1 of B is the third entry. The null test
        // comes first because a track naming no bone also resolves to null and would match a null
        // Bone. A negative Track matches nothing.
        if (Bone != nullptr && NodeAt(SceneOf(Tool).Bones, Text.Bone) == Bone && Seen++ == Track)
        {
            return &Text;
        }
    }
    return nullptr;
}

const testtool::TestTextEntry* TextEntry(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track,
                                         int32_t Entry)
{
    const testtool::TestTextTrack* Text = BoneTextTrack(Tool, Animation, Bone, Track);
    // At takes a non-const vector and the track here is const, so the same range check is written
    // out.
    return Text != nullptr && InRange(Text->Entries.size(), Entry) ? &Text->Entries[static_cast<size_t>(Entry)]
                                                                   : nullptr;
}

// Tracks are counted by asking for the next one until none is found, so the count cannot disagree
// with the indexes BoneTextTrack accepts.
int32_t GetBoneTextTrackCount(void* Tool, AnimationNode* Animation, BoneNode* Bone)
{
    int32_t Count = 0;
    while (BoneTextTrack(Tool, Animation, Bone, Count) != nullptr)
    {
        ++Count;
    }
    return Count;
}

int32_t GetTextTrackEntryCount(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track)
{
    const testtool::TestTextTrack* Text = BoneTextTrack(Tool, Animation, Bone, Track);
    return Text != nullptr ? CountOf(Text->Entries.size()) : 0;
}

float GetTextTrackEntryTime(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track, int32_t Entry)
{
    const testtool::TestTextEntry* Found = TextEntry(Tool, Animation, Bone, Track, Entry);
    return Found != nullptr ? Found->TimeStamp : 0.0f;
}

const char* GetTextTrackEntryText(void* Tool, AnimationNode* Animation, BoneNode* Bone, int32_t Track, int32_t Entry)
{
    const testtool::TestTextEntry* Found = TextEntry(Tool, Animation, Bone, Track, Entry);
    return Found != nullptr ? Found->Text.c_str() : nullptr;
}

// Only the node's address is noted, in order of the calls. The reference is left as it was, so no
// data gets attached.
void AttachToolData(void* Tool, void* Node, VariantReference*)
{
    SceneOf(Tool).ToolDataRequests.push_back(Node);
}

int32_t GetUserDataCount(void*, void*)
{
    return 0;
}

// Context holds the scene's address, so the scene has to outlive the table and stay where it is in
// memory.
ToolInterface TableFor(TestScene& Scene)
{
    ToolInterface Interface = {};
    Interface.Context = &Scene;
// The query list is expanded into one assignment per entry, each taking the function of the same
// name above. A query added to the list without a function of that name and a fitting signature
// stops this from compiling instead of leaving a null entry.
#define TEST_TOOL_SET_QUERY(Name) Interface.Name = Name;
    ZARVEL_TOOL_INTERFACE_QUERIES(TEST_TOOL_SET_QUERY)
#undef TEST_TOOL_SET_QUERY
    return Interface;
}

} // namespace

} // namespace zarvel

zarvel::ToolInterface testtool::Interface(TestScene& Scene)
{
    return zarvel::TableFor(Scene);
}
