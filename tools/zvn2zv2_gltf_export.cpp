/*
 * Turns the records of a ZV2 file into a glTF document and writes it as one .glb, or as JSON with
 * a .bin and PNG files beside it. A basis map is settled first and then applied to every position,
 * direction, transform and inverse bind matrix. Materials, models with their bones and meshes, and
 * animations follow in that order, since animations look up the bone nodes the models made. The
 * exporter object holds the document, the caches and the node lists these steps share. What cannot
 * be carried over is left out or reduced with a warning, while a failure to build or write the
 * document makes the result false.
 */
#include "zvn2zv2_gltf_export.h"
#include "zvn2zv2_exclusive_file.h"
#include "zvn2zv2_gltf_document.h"
#include "zvn2zv2_texture_files.h"

#include "rt/zarvel_curve.h"
#include "rt/zarvel_data_type.h"
#include "rt/zarvel_transform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>

namespace
{

// The affine map from the file's axes and units to glTF's (x right, y up, z towards the
// viewer, metres): x' = Linear x + Offset. Linear is a scaled orthogonal matrix (possibly a
// reflection), so it carries rotations to rotations by conjugation.
struct Basis
{
    // The defaults are the identity, which is what stays in use when the file says nothing usable
    // about its axes and units.
    double Linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double Inverse[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Already in metres and glTF axes. It is not applied to vertices or bones; Run puts it on one
    // node above them.
    double Offset[3] = {};
    bool Mirrors = false; // det(Linear) < 0: triangles change their winding
};

// Expands along the first row. The caller looks only at the sign: a matrix with the diagonal 1, 1,
// -1 gives -1, a reflection.
double Determinant(const double M[3][3])
{
    return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
           M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
}

void Multiply(double C[3][3], const double A[3][3], const double B[3][3])
{
    // The product is built aside and copied at the end, so C may be the same matrix as A or B. The
    // conversions below depend on that when they multiply in place.
    double Out[3][3];
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            Out[Row][Column] = A[Row][0] * B[0][Column] + A[Row][1] * B[1][Column] + A[Row][2] * B[2][Column];
        }
    }
    std::memcpy(C, Out, sizeof(Out));
}

void Apply(double Out[3], const double M[3][3], const double V[3])
{
    // Built aside for the same reason: Out and V may be one array.
    double R[3];
    for (int Row = 0; Row < 3; ++Row)
    {
        R[Row] = M[Row][0] * V[0] + M[Row][1] * V[1] + M[Row][2] * V[2];
    }
    std::memcpy(Out, R, sizeof(R));
}

// B maps glTF axes to the file's: its columns are the file's right, up and back vectors, in
// file units per metre. Linear is B's inverse. False (the identity kept) with a reason when the
// axes are not orthogonal of one length or the units are not positive.
bool MakeBasis(const zarvel::ZV2ArtToolInfo& Tool, Basis* Out, std::string* Why)
{
    const float* Axes[3] = {Tool.RightVector, Tool.UpVector, Tool.BackVector};
    // Written as a negated comparison so that a NaN fails it too.
    if (!(Tool.UnitsPerMeter > 0.0f) || !std::isfinite(Tool.UnitsPerMeter))
    {
        *Why = "its units per metre are not positive";
        return false;
    }
    double B[3][3];
    double Lengths[3];
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            // Each axis vector becomes a column, so B times a point in glTF axes gives the point
            // in the file's axes.
            B[Row][Axis] = double(Axes[Axis][Row]);
        }
        Lengths[Axis] = std::sqrt(B[0][Axis] * B[0][Axis] + B[1][Axis] * B[1][Axis] + B[2][Axis] * B[2][Axis]);
        // A zero-length axis would make the later division meaningless; the negated form also
        // refuses a NaN length.
        if (!(Lengths[Axis] > 1e-6) || !std::isfinite(Lengths[Axis]))
        {
            *Why = "one of its axes is zero";
            return false;
        }
    }
    // The three rounds compare axes 0 and 1, 1 and 2, then 2 and 0, which is every pair.
    for (int First = 0; First < 3; ++First)
    {
        const int Second = (First + 1) % 3;
        const double Dot = B[0][First] * B[0][Second] + B[1][First] * B[1][Second] + B[2][First] * B[2][Second];
        // Both tolerances are relative to the axis lengths, so axes of length 100 are judged like
        // axes of length 1. Out is still untouched when this fails.
        if (std::fabs(Dot) > 1e-4 * Lengths[First] * Lengths[Second] ||
            std::fabs(Lengths[First] - Lengths[Second]) > 1e-4 * Lengths[First])
        {
            *Why = "its axes are not orthogonal and of one length";
            return false;
        }
    }
    // B^-1 = B^T / |axis|^2 for orthogonal axes of one length; then scaled to metres.
    const double Scale = 1.0 / (Lengths[0] * Lengths[0] * double(Tool.UnitsPerMeter));
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            // For a file with z up in centimetres (right 1,0,0; up 0,0,1; back 0,-1,0; 100 units
            // per metre) Scale is 0.01, and the point (100, 200, 300) becomes (1, 3, -2).
            Out->Linear[Row][Column] = B[Column][Row] * Scale;
        }
    }
    // Inverse = B * UnitsPerMeter (B B^T = |axis|^2 I).
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            Out->Inverse[Row][Column] = B[Row][Column] * double(Tool.UnitsPerMeter);
        }
    }
    // The file's origin has to land on zero: Linear (x - Origin) equals Linear x minus Linear
    // Origin, so the offset is the mapped origin negated.
    const double Origin[3] = {Tool.Origin[0], Tool.Origin[1], Tool.Origin[2]};
    Apply(Out->Offset, Out->Linear, Origin);
    for (double& Value : Out->Offset)
    {
        Value = -Value;
    }
    Out->Mirrors = Determinant(Out->Linear) < 0.0;
    return true;
}

// A local transform in glTF's form after the basis change: T' = Linear T Linear^-1.
struct Trs
{
    float Translation[3];
    float Rotation[4]; // x, y, z, w, unit length
    float Scale[3];
    bool Sheared;      // the scale-shear had parts off its diagonal, now dropped
};

// Position passes through Linear alone, since it is relative to a parent and the offset is applied
// once at the top. Rotation and scale-shear are each conjugated, so the units cancel out and a
// rotation stays one even under a reflection. The three parts do not influence each other.
Trs ConvertTransform(const Basis& Map, const float Position[3], const float Orientation[4],
                     const float ScaleShear[3][3])
{
    Trs Out = {};
    const double P[3] = {Position[0], Position[1], Position[2]};
    double T[3];
    Apply(T, Map.Linear, P);
    double Length = 0;
    for (int Index = 0; Index < 4; ++Index)
    {
        Length += double(Orientation[Index]) * Orientation[Index];
    }
    Length = std::sqrt(Length);
    // Stays the identity rotation when the quaternion has no usable length, so that a zero or
    // infinite one does not spread NaN through the node.
    float Q[4] = {0, 0, 0, 1};
    if (Length > 1e-12 && std::isfinite(Length))
    {
        for (int Index = 0; Index < 4; ++Index)
        {
            Q[Index] = float(Orientation[Index] / Length);
        }
    }
    float RotationMatrix[3][3];
    zarvel::QuaternionToMatrix(RotationMatrix, Q);
    double R[3][3], S[3][3];
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            R[Row][Column] = RotationMatrix[Row][Column];
            S[Row][Column] = ScaleShear[Row][Column];
        }
    }
    // Read from right to left: a vector in glTF axes goes to the file's axes, is turned there and
    // comes back.
    Multiply(R, Map.Linear, R);
    Multiply(R, R, Map.Inverse);
    // With z up in the file, a scale of (1, 1, 2) turns into (1, 2, 1), as the file's z axis is
    // glTF's y.
    Multiply(S, Map.Linear, S);
    Multiply(S, S, Map.Inverse);
    float Turned[3][3];
    for (int Row = 0; Row < 3; ++Row)
    {
        for (int Column = 0; Column < 3; ++Column)
        {
            Turned[Row][Column] = float(R[Row][Column]);
        }
    }
    zarvel::MatrixToQuaternion(Out.Rotation, Turned);
    // glTF wants unit quaternions, so the rounding left by the way through a float matrix is
    // divided out.
    double RotationLength = 0;
    for (float Value : Out.Rotation)
    {
        RotationLength += double(Value) * Value;
    }
    RotationLength = std::sqrt(RotationLength);
    for (float& Value : Out.Rotation)
    {
        Value = float(Value / RotationLength);
    }
    double Largest = 0;
    double OffDiagonal = 0;
    for (int Row = 0; Row < 3; ++Row)
    {
        Out.Translation[Row] = float(T[Row]);
        // Only the diagonal fits into a glTF scale; the entries beside it are measured below and
        // then dropped.
        Out.Scale[Row] = float(S[Row][Row]);
        Largest = std::max(Largest, std::fabs(S[Row][Row]));
        for (int Column = 0; Column < 3; ++Column)
        {
            if (Column != Row)
            {
                OffDiagonal = std::max(OffDiagonal, std::fabs(S[Row][Column]));
            }
        }
    }
    // The tolerance grows with the scale but never falls below 1e-5: a largest scale of 100 allows
    // 0.001 off the diagonal, one of 0.01 still allows 0.00001.
    Out.Sheared = OffDiagonal > 1e-5 * std::max(Largest, 1.0);
    return Out;
}

// The inverse world matrix (four columns of four) after the basis change: A M A^-1 with A
// the linear part only; the origin offset sits on a node above everything.
void ConvertInverseWorld(const Basis& Map, const float In[16], float Out[16])
{
    // The 16 floats lie column after column, so entry (Row, Column) is at 4 * Column + Row and the
    // translation at 12 to 14.
    double M[3][3];
    double T[3];
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            M[Row][Column] = In[4 * Column + Row];
        }
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        T[Row] = In[12 + Row];
    }
    Multiply(M, Map.Linear, M);
    Multiply(M, M, Map.Inverse);
    // The translation goes through Linear only. Vertices are converted the same way, so matrix and
    // vertices still agree; the offset arrives through the joints' own nodes.
    Apply(T, Map.Linear, T);
    for (int Column = 0; Column < 3; ++Column)
    {
        for (int Row = 0; Row < 3; ++Row)
        {
            Out[4 * Column + Row] = float(M[Row][Column]);
        }
        // The bottom row is written as 0, 0, 0, 1 instead of being copied, because glTF requires
        // exactly that of an inverse bind matrix.
        Out[4 * Column + 3] = 0.0f;
    }
    for (int Row = 0; Row < 3; ++Row)
    {
        Out[12 + Row] = float(T[Row]);
    }
    Out[15] = 1.0f;
}

// Scales V to length one in place. A vector too short or not finite has no direction to keep and
// becomes Fallback, which the callers choose with length one.
void Normalise(float V[3], const float Fallback[3])
{
    const double Length = std::sqrt(double(V[0]) * V[0] + double(V[1]) * V[1] + double(V[2]) * V[2]);
    if (!(Length > 1e-12) || !std::isfinite(Length))
    {
        std::copy_n(Fallback, 3, V);
        return;
    }
    for (int Index = 0; Index < 3; ++Index)
    {
        V[Index] = float(V[Index] / Length);
    }
}

// Used for positions as well as directions. For positions the offset is left out on purpose, as
// the Origin node made in Run adds it.
void ApplyLinear(const Basis& Map, float V[3])
{
    const double In[3] = {V[0], V[1], V[2]};
    double Out[3];
    Apply(Out, Map.Linear, In);
    for (int Index = 0; Index < 3; ++Index)
    {
        V[Index] = float(Out[Index]);
    }
}

// The first member whose name starts with Prefix ("TextureCoordinates", "DiffuseColor": the
// channel number follows, and colours take the first channels).
const zarvel::ZV2VertexMember* FindMemberWithPrefix(const zarvel::ZV2VertexData& Data, const char* Prefix)
{
    for (const zarvel::ZV2VertexMember& Member : Data.Format)
    {
        // rfind with start 0 can match only at the very beginning, so this is a test for a prefix:
        // "TextureCoordinates0" passes. Members are tried in the order of the vertex format.
        if (Member.Name.rfind(Prefix, 0) == 0)
        {
            return &Member;
        }
    }
    return nullptr;
}

// Floats of member Member of every vertex, Width each (missing elements 0).
std::vector<float> ReadAll(const zarvel::ZV2VertexData& Data, const zarvel::ZV2VertexMember& Member, uint32_t Width)
{
    // Filled with zeros first, so a vertex that cannot be read, or has fewer elements than Width,
    // keeps zeros in the gaps.
    std::vector<float> Out(size_t(Data.VertexCount) * Width, 0.0f);
    std::vector<float> Values;
    for (uint32_t Vertex = 0; Vertex < Data.VertexCount; ++Vertex)
    {
        if (zarvel::ReadVertexComponent(Data, Vertex, Member.Name, &Values))
        {
            // Surplus elements are cut off: a four-element member read with Width 3 gives its
            // first three. With Width 3, vertex 2 starts at float 6.
            std::copy_n(Values.begin(), std::min<size_t>(Values.size(), Width), Out.begin() + size_t(Vertex) * Width);
        }
    }
    return Out;
}

// 8-bit weights of up to four joints that sum to 255: duplicates merged, the heaviest four
// kept, rounded and the rounding's remainder given to the heaviest.
void QuantiseWeights(std::vector<std::pair<int32_t, double>>& Influences, uint16_t Joints[4], uint8_t Weights[4],
                     int32_t FallbackJoint)
{
    // Sorting by joint brings equal joints next to each other, which is what lets the loop below
    // merge them by looking at the last entry alone. The caller's list is reordered by it.
    std::sort(Influences.begin(), Influences.end());
    std::vector<std::pair<int32_t, double>> Merged;
    for (const auto& Each : Influences)
    {
        if (!(Each.second > 0.0))
        {
            continue;
        }
        if (!Merged.empty() && Merged.back().first == Each.first)
        {
            Merged.back().second += Each.second;
        }
        else
        {
            Merged.push_back(Each);
        }
    }
    // Heaviest first, so that cutting the list to four drops the lightest. Being stable, it keeps
    // equal weights in joint order and the result repeatable.
    std::stable_sort(Merged.begin(), Merged.end(), [](const auto& A, const auto& B) { return A.second > B.second; });
    if (Merged.size() > 4)
    {
        Merged.resize(4);
    }
    // The sum is taken after the cut, so the weights that remain are scaled up to make one whole
    // again.
    double Sum = 0;
    for (const auto& Each : Merged)
    {
        Sum += Each.second;
    }
    std::fill_n(Joints, 4, uint16_t(0));
    std::fill_n(Weights, 4, uint8_t(0));
    // glTF needs the weights of a vertex to sum to one, so a vertex without influences is tied
    // fully to the fallback joint.
    if (Merged.empty() || !(Sum > 0.0))
    {
        Joints[0] = uint16_t(FallbackJoint);
        Weights[0] = 255;
        return;
    }
    int Total = 0;
    for (size_t Slot = 0; Slot < Merged.size(); ++Slot)
    {
        Joints[Slot] = uint16_t(Merged[Slot].first);
        Weights[Slot] = uint8_t(std::lround(Merged[Slot].second / Sum * 255.0));
        Total += Weights[Slot];
    }
    // Four equal weights are 63.75 each and round to 64, 256 in all, so the first becomes 63. Four
    // roundings are off by 2 at most, and the heaviest of four has at least about a quarter, so
    // this cannot leave the byte's range.
    Weights[0] = uint8_t(int(Weights[0]) + 255 - Total);
    // Zero-weight slots repeat no used joint: they name a joint of the vertex with weight.
    for (size_t Slot = 1; Slot < 4; ++Slot)
    {
        // A weight of 0.001 gives 0.255 and rounds to 0, so its slot is set back to joint 0 like
        // one never filled. Slot 0 is passed over, as the heaviest weight does not round to zero.
        if (Weights[Slot] == 0)
        {
            Joints[Slot] = 0;
        }
    }
}

// A mesh's vertex attributes; empty vectors for the attributes it lacks.
struct VertexArrays
{
    // Flat arrays with 3 floats per vertex for positions and normals, 4 for tangents and 2 for
    // texture coordinates. Each that is filled covers all vertices of the mesh, in the file's
    // order.
    std::vector<float> Positions, Normals, Tangents, TexCoords, Colors;
    uint32_t ColorWidth = 3;
    // Four per vertex, in step with Weights; the two are filled together or both stay empty.
    std::vector<uint16_t> Joints; // skeleton bones
    bool WideJoints = false;      // more than 256 bones: 16-bit joints
    std::vector<uint8_t> Weights;
    std::vector<std::vector<float>> Targets; // per snapshot, position displacements
};

// The elements of Values (Width per vertex) of the vertices in Used, in that order.
template <typename Value>
std::vector<Value> Gather(const std::vector<Value>& Values, size_t Width, const std::vector<uint32_t>& Used)
{
    // With Width 3 and Used holding 5 and 2, the result is elements 15 to 17 followed by 6 to 8.
    // The vertices are not checked here, so the callers have to pass numbers within Values.
    std::vector<Value> Out;
    Out.reserve(Used.size() * Width);
    for (const uint32_t Vertex : Used)
    {
        Out.insert(Out.end(), Values.begin() + ptrdiff_t(Vertex * Width), Values.begin() + ptrdiff_t((Vertex + 1) * Width));
    }
    return Out;
}

// Holds one export from start to end. File and records are kept by reference and must outlive it,
// and Run is meant for one call, since the document and the node lists only grow.
class Exporter
{
  public:
    Exporter(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, bool Binary, uint64_t MemoryLimit,
             const char* Source, FILE* Err)
        : File_(File), Records_(Records), Binary_(Binary), MemoryLimit_(MemoryLimit), Source_(Source), Err_(Err)
    {
    }

    bool Run(GltfOutput* Out, const std::string& BinName, std::string* Why);

  private:
    // Reports a loss and lets the export go on; failures that end it go through Why instead.
    void Warn(const std::string& Text)
    {
        std::fprintf(Err_, "zvn2zv2: inspect: %s: warning: %s\n", Source_, Text.c_str());
    }

    void SetBasis();
    GltfPrimitive AddVertices(const VertexArrays& Arrays, std::vector<uint32_t>* Indices);
    int32_t TextureImage(int32_t Texture);
    void AddMaterials();
    int32_t AddMesh(int32_t Mesh, int32_t Skeleton);
    void AddModels();
    void AddAnimations();
    void AddAnimationTrack(tinygltf::Animation& Animation, const zarvel::ZV2Animation& Source,
                           const zarvel::ZV2TransformTrack& Track, int32_t Node);
    // (node, path) pairs the animation being made drives already: glTF allows one channel each.
    std::set<std::pair<int32_t, std::string>> Driven_;

    const zarvel::ZV2File& File_;
    const zarvel::ZV2Records& Records_;
    bool Binary_;
    // Handed to the texture encoder.
    uint64_t MemoryLimit_;
    const char* Source_;
    FILE* Err_;

    Basis Map_;
    GltfDocument Document_;
    // Filled only for the JSON form; the binary form keeps its pictures in the buffer.
    std::vector<GltfImageFile> ImageFiles_;
    std::vector<int32_t> TextureOfZV2Texture_; // glTF texture, -1 none, -2 not tried
    // The skeleton is part of the key because joint numbers are places in its bone list: one mesh
    // under two skeletons needs two glTF meshes.
    std::map<std::pair<int32_t, int32_t>, int32_t> MeshOf_; // (mesh, skeleton) -> glTF mesh
    // Model nodes and meshes that belong to no model. Run hangs them below the origin node, or
    // puts them at the scene's top when there is no offset.
    std::vector<int32_t> TopNodes_;   // below the origin node
    std::vector<int32_t> SceneNodes_; // at the scene's top (skinned meshes)
    // Per model, its bone nodes in skeleton order.
    std::vector<std::vector<int32_t>> BoneNodes_;
};

// Must run before anything is converted. Neither outcome stops the export: without usable
// information Map_ is the identity, and a warning says how the data is then understood.
void Exporter::SetBasis()
{
    if (!Records_.ArtToolInfo.has_value())
    {
        Warn("the file has no art tool information: its data is taken as Y up, right-handed, in metres");
        return;
    }
    std::string Why;
    if (!MakeBasis(*Records_.ArtToolInfo, &Map_, &Why))
    {
        Map_ = Basis();
        Warn("the art tool information cannot be used (" + Why + "): the data is taken as Y up, right-handed, in metres");
    }
}

// Returns the index of a glTF texture, not of an image, or -1 for none. A texture is encoded at
// its first use and the answer remembered, so materials sharing it share one image, and a failure
// is warned about once.
int32_t Exporter::TextureImage(int32_t Texture)
{
    if (Texture < 0 || size_t(Texture) >= Records_.Textures.size())
    {
        return -1;
    }
    // A reference into the cache, so the assignments below are remembered. It stays valid because
    // Run sizes the vector beforehand and nothing resizes it.
    int32_t& Known = TextureOfZV2Texture_[size_t(Texture)];
    if (Known != -2)
    {
        return Known;
    }
    // Set before the attempt, so that the early return below leaves the texture marked as failed
    // rather than untried.
    Known = -1;
    const zarvel::ZV2Texture& Source = Records_.Textures[size_t(Texture)];
    std::vector<uint8_t> Png;
    std::string Why;
    if (!EncodeTextureLevelPng(File_, Source, 0, 0, MemoryLimit_, &Png, &Why) || Png.empty())
    {
        Warn("texture " + std::to_string(Texture) + " \"" + SanitisedTextureName(Source.FromFileName) +
             "\": " + (Why.empty() ? std::string("it has no pixels") : Why) + "; no image");
        return Known;
    }
    // One name serves both as the URI in the JSON and as the name of the file written later; they
    // have to be identical for a viewer to find the picture.
    const std::string Name = TextureFileName(size_t(Texture), Source.FromFileName, 0, 0);
    const int32_t Image = Binary_ ? Document_.AddPngImage(Name, Png) : Document_.AddImageFile(Name);
    if (!Binary_)
    {
        // The bytes may be moved away here because the JSON form stored only the name.
        ImageFiles_.push_back({Name, std::move(Png)});
    }
    Known = Document_.AddTexture(Image);
    return Known;
}

// Gives each primitive its own compact vertex arrays and rewrites Indices to match them. Vertices
// no triangle of the group uses are left out, and a vertex shared by two groups is written twice.
// Indices and material of the result are left for the caller to set.
GltfPrimitive Exporter::AddVertices(const VertexArrays& Arrays, std::vector<uint32_t>* Indices)
{
    // The vertices in the order the triangles first use them, and the indices renumbered.
    std::vector<uint32_t> Used;
    std::map<uint32_t, uint32_t> Renumbered;
    for (uint32_t& Index : *Indices)
    {
        // emplace keeps an entry that exists, so only a first use gets a new number, the current
        // size of Used. The indices 7, 3, 7, 9 become 0, 1, 0, 2 and Used becomes 7, 3, 9.
        const auto Placed = Renumbered.emplace(Index, uint32_t(Used.size()));
        if (Placed.second)
        {
            Used.push_back(Index);
        }
        Index = Placed.first->second;
    }
    GltfPrimitive Primitive;
    GltfPrimitiveAttributes& Out = Primitive.Attributes;
    // Positions are the attribute for which glTF requires min and max, so bounds are asked for
    // here and for the morph targets, but not for the others.
    Out.Position = Document_.AddFloats(Gather(Arrays.Positions, 3, Used), 3, true, true);
    if (!Arrays.Normals.empty())
    {
        Out.Normal = Document_.AddFloats(Gather(Arrays.Normals, 3, Used), 3, false, true);
    }
    if (!Arrays.Tangents.empty())
    {
        Out.Tangent = Document_.AddFloats(Gather(Arrays.Tangents, 4, Used), 4, false, true);
    }
    if (!Arrays.TexCoords.empty())
    {
        Out.TexCoord0 = Document_.AddFloats(Gather(Arrays.TexCoords, 2, Used), 2, false, true);
    }
    if (!Arrays.Colors.empty())
    {
        Out.Color0 =
            Document_.AddFloats(Gather(Arrays.Colors, Arrays.ColorWidth, Used), int(Arrays.ColorWidth), false, true);
    }
    // Joints and weights must appear together in glTF. The weights are normalised bytes, so 255
    // reads as 1.
    if (!Arrays.Joints.empty())
    {
        Out.Joints0 = Document_.AddJoints(Gather(Arrays.Joints, 4, Used), Arrays.WideJoints);
        Out.Weights0 = Document_.AddBytes(Gather(Arrays.Weights, 4, Used), 4, true);
    }
    // Each target is gathered with the same Used list as the positions, which keeps displacement
    // and vertex in step after the renumbering.
    for (const std::vector<float>& Target : Arrays.Targets)
    {
        GltfMorphTarget Morph;
        Morph.Position = Document_.AddFloats(Gather(Target, 3, Used), 3, true, false);
        Primitive.Targets.push_back(Morph);
    }
    return Primitive;
}

// Adds one glTF material for each of the file's, in order and even without a picture, so that an
// index into the file's materials is also the glTF index. AddMesh uses such indices unchanged.
void Exporter::AddMaterials()
{
    for (const zarvel::ZV2Material& Material : Records_.Materials)
    {
        // A material without a texture of its own shows the texture of the first material its
        // maps name that has one (the converter gives a textured legacy material a plain
        // material whose "Diffuse Color" map is the textured one).
        int32_t Texture = Material.Texture;
        // Stops at the first map that yields a texture. Only the named material's own texture is
        // looked at; its maps are not followed further.
        for (size_t Map = 0; Map < Material.Maps.size() && Texture < 0; ++Map)
        {
            const int32_t Mapped = Material.Maps[Map].Map;
            if (Mapped >= 0)
            {
                Texture = Records_.Materials[size_t(Mapped)].Texture;
            }
        }
        Document_.AddMaterial(Material.Name, TextureImage(Texture));
    }
}

// Returns the glTF mesh for a mesh bound to a skeleton (-1 for none), or -1 when nothing of it can
// be exported. All vertices are converted first and then shared out to one primitive per material
// group.
int32_t Exporter::AddMesh(int32_t MeshIndex, int32_t SkeletonIndex)
{
    const auto Known = MeshOf_.find({MeshIndex, SkeletonIndex});
    if (Known != MeshOf_.end())
    {
        return Known->second;
    }
    // A reference into a std::map stays valid while others are added. Starting at -1 means each
    // early return below leaves the mesh known as not exportable, so it is not tried or warned
    // about again for this skeleton.
    int32_t& Result = MeshOf_[{MeshIndex, SkeletonIndex}];
    Result = -1;
    const zarvel::ZV2Mesh& Mesh = Records_.Meshes[size_t(MeshIndex)];
    const std::string What = "mesh \"" + Mesh.Name + "\"";
    if (!Mesh.PrimaryVertexData.has_value() || !Mesh.PrimaryVertexData->FormatKnown ||
        Mesh.PrimaryVertexData->VertexCount == 0 || !Mesh.PrimaryTopology.has_value())
    {
        Warn(What + ": it has no vertices or no triangles; not exported");
        return Result;
    }
    const zarvel::ZV2VertexData& Data = *Mesh.PrimaryVertexData;
    const zarvel::ZV2VertexMember* Position = zarvel::FindVertexMember(Data, "Position");
    if (Position == nullptr)
    {
        Warn(What + ": its vertices have no position; not exported");
        return Result;
    }
    const uint32_t Count = Data.VertexCount;
    // Every attribute of every vertex, in glTF's axes; each primitive takes the vertices its
    // triangles use.
    VertexArrays Arrays;

    // Kept as a local copy besides the one in Arrays, because the snapshots further down are
    // stored as differences from these converted positions.
    std::vector<float> Positions = ReadAll(Data, *Position, 3);
    for (uint32_t Vertex = 0; Vertex < Count; ++Vertex)
    {
        float* P = &Positions[size_t(Vertex) * 3];
        ApplyLinear(Map_, P);
    }
    Arrays.Positions = Positions;

    const float Up[3] = {0, 1, 0};
    const float Right[3] = {1, 0, 0};
    std::vector<float> Normals;
    if (const zarvel::ZV2VertexMember* Normal = zarvel::FindVertexMember(Data, "Normal"))
    {
        Normals = ReadAll(Data, *Normal, 3);
        for (uint32_t Vertex = 0; Vertex < Count; ++Vertex)
        {
            float* N = &Normals[size_t(Vertex) * 3];
            // The map is a scaled orthogonal one: normals turn as directions do.
            ApplyLinear(Map_, N);
            // Linear carries the change of units, so a unit normal leaves it with another length.
            // A zero normal becomes straight up, as glTF accepts only unit vectors.
            Normalise(N, Up);
        }
        Arrays.Normals = Normals;
    }
    if (const zarvel::ZV2VertexMember* Tangent = zarvel::FindVertexMember(Data, "Tangent"))
    {
        // Tangents are exported only beside normals: the frame is built from both, and the steps
        // below need N.
        if (!Normals.empty())
        {
            std::vector<float> Tangents3 = ReadAll(Data, *Tangent, 3);
            const zarvel::ZV2VertexMember* Binormal = zarvel::FindVertexMember(Data, "Binormal");
            std::vector<float> Binormals = Binormal != nullptr ? ReadAll(Data, *Binormal, 3) : std::vector<float>();
            std::vector<float> Tangents(size_t(Count) * 4);
            for (uint32_t Vertex = 0; Vertex < Count; ++Vertex)
            {
                float T[3];
                std::copy_n(&Tangents3[size_t(Vertex) * 3], 3, T);
                ApplyLinear(Map_, T);
                const float* N = &Normals[size_t(Vertex) * 3];
                // The tangent made perpendicular to the normal, as glTF asks of a frame.
                const float Along = T[0] * N[0] + T[1] * N[1] + T[2] * N[2];
                for (int Axis = 0; Axis < 3; ++Axis)
                {
                    // Takes away the part along the normal. For N = (0, 1, 0) and T = (0.6, 0.8,
                    // 0), Along is 0.8 and (0.6, 0, 0) remains, which is then brought to length
                    // one.
                    T[Axis] -= Along * N[Axis];
                }
                // Picks the x axis unless the normal lies close to it, and the y axis then, so
                // that the cross product below cannot vanish for a unit normal. For N = (0, 1, 0)
                // the fallback tangent is (0, 0, -1).
                const float Other[3] = {std::fabs(N[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(N[0]) < 0.9f ? 0.0f : 1.0f, 0};
                float Fallback[3] = {N[1] * Other[2] - N[2] * Other[1], N[2] * Other[0] - N[0] * Other[2],
                                     N[0] * Other[1] - N[1] * Other[0]};
                Normalise(Fallback, Right);
                // A tangent that was zero or parallel to the normal has nothing left at this point
                // and takes the fallback, which is perpendicular to N as well.
                Normalise(T, Fallback);
                float W = 1.0f;
                if (!Binormals.empty())
                {
                    // Handedness: the binormal against normal x tangent.
                    float B[3];
                    std::copy_n(&Binormals[size_t(Vertex) * 3], 3, B);
                    ApplyLinear(Map_, B);
                    const float Cross[3] = {N[1] * T[2] - N[2] * T[1], N[2] * T[0] - N[0] * T[2],
                                            N[0] * T[1] - N[1] * T[0]};
                    // The binormal went through the same map as N and T, so under a mirroring map
                    // the sign comes out reversed without special care. Without binormals W stays
                    // 1.
                    W = Cross[0] * B[0] + Cross[1] * B[1] + Cross[2] * B[2] < 0.0f ? -1.0f : 1.0f;
                }
                std::copy_n(T, 3, &Tangents[size_t(Vertex) * 4]);
                Tangents[size_t(Vertex) * 4 + 3] = W;
            }
            Arrays.Tangents = std::move(Tangents);
        }
    }
    if (const zarvel::ZV2VertexMember* Coordinates = FindMemberWithPrefix(Data, "TextureCoordinates"))
    {
        // Texture coordinates do not depend on the axes and are passed on unchanged. Only the
        // first channel found is exported.
        Arrays.TexCoords = ReadAll(Data, *Coordinates, 2);
    }
    if (const zarvel::ZV2VertexMember* Color = FindMemberWithPrefix(Data, "DiffuseColor"))
    {
        // The fourth component, alpha, is exported only when the file has one; otherwise the
        // colour has three.
        const uint32_t Width = Color->Width >= 4 ? 4 : 3;
        std::vector<float> Colors = ReadAll(Data, *Color, Width);
        for (float& Value : Colors)
        {
            // glTF colours lie between 0 and 1. The test for finite values comes first because
            // clamping does not remove a NaN.
            Value = std::isfinite(Value) ? std::clamp(Value, 0.0f, 1.0f) : 0.0f;
        }
        Arrays.Colors = std::move(Colors);
        Arrays.ColorWidth = Width;
    }

    // Joints are the skeleton's bones (the model's skin lists every bone in skeleton order);
    // the vertices' bone indices name the mesh's bone bindings.
    if (SkeletonIndex >= 0 && !Mesh.BoneBindings.empty() && !Records_.Skeletons[size_t(SkeletonIndex)].Bones.empty())
    {
        const zarvel::ZV2Skeleton& Skeleton = Records_.Skeletons[size_t(SkeletonIndex)];
        // Maps a place in the mesh's binding list to a place in the skeleton's bone list. An entry
        // never resolved keeps 0, the first bone.
        std::vector<int32_t> JointOfBinding(Mesh.BoneBindings.size(), 0);
        bool Unknown = false;
        for (size_t Binding = 0; Binding < Mesh.BoneBindings.size(); ++Binding)
        {
            // The two lists are joined by bone name. If bindings 0 and 1 name bones 4 and 2, a
            // vertex index of 1 becomes joint 2.
            const auto Found =
                std::find_if(Skeleton.Bones.begin(), Skeleton.Bones.end(),
                             [&](const zarvel::ZV2Bone& Bone) { return Bone.Name == Mesh.BoneBindings[Binding].BoneName; });
            // Joints are stored in 16 bits, so a bone past 65535 cannot be named even when it is
            // found.
            if (Found == Skeleton.Bones.end() || Found - Skeleton.Bones.begin() > 65535)
            {
                Unknown = true;
                continue;
            }
            JointOfBinding[Binding] = int32_t(Found - Skeleton.Bones.begin());
        }
        if (Unknown)
        {
            Warn(What + ": a bone binding names no bone of skeleton \"" + Skeleton.Name +
                 "\" (or one past the 65536th); its vertices go to the first bone");
        }
        std::vector<uint16_t> Joints(size_t(Count) * 4);
        std::vector<uint8_t> Weights(size_t(Count) * 4);
        const zarvel::ZV2VertexMember* BoneWeights = zarvel::FindVertexMember(Data, "BoneWeights");
        const zarvel::ZV2VertexMember* BoneIndices = zarvel::FindVertexMember(Data, "BoneIndices");
        bool OutOfRange = false;
        std::vector<std::pair<int32_t, double>> Influences;
        std::vector<float> WeightValues, IndexValues;
        for (uint32_t Vertex = 0; Vertex < Count; ++Vertex)
        {
            Influences.clear();
            if (BoneWeights != nullptr && BoneIndices != nullptr &&
                zarvel::ReadVertexComponent(Data, Vertex, BoneWeights->Name, &WeightValues) &&
                zarvel::ReadVertexComponent(Data, Vertex, BoneIndices->Name, &IndexValues))
            {
                for (size_t Slot = 0; Slot < std::min(WeightValues.size(), IndexValues.size()); ++Slot)
                {
                    const float Index = IndexValues[Slot];
                    // The indices come as floats. The negated comparison refuses a NaN along with
                    // negative values before the conversion to an array index.
                    if (!(Index >= 0.0f) || Index >= float(JointOfBinding.size()))
                    {
                        // A slot without weight may hold any index and is skipped silently; only a
                        // weight that is really lost leads to the warning.
                        OutOfRange = OutOfRange || WeightValues[Slot] > 0.0f;
                        continue;
                    }
                    Influences.push_back({JointOfBinding[size_t(Index)], double(WeightValues[Slot])});
                }
            }
            // A mesh without weights moves with its first bone binding.
            QuantiseWeights(Influences, &Joints[size_t(Vertex) * 4], &Weights[size_t(Vertex) * 4], JointOfBinding[0]);
        }
        if (OutOfRange)
        {
            Warn(What + ": a vertex names a bone binding the mesh does not have; that weight is dropped");
        }
        Arrays.Joints = std::move(Joints);
        // Joint numbers start at 0, so 256 bones still fit in a byte (0 to 255) and 257 do not.
        Arrays.WideJoints = Skeleton.Bones.size() > 256;
        Arrays.Weights = std::move(Weights);
    }

    // Snapshots: displacements of positions (and normals) from the primary vertices.
    std::vector<std::string> TargetNames;
    for (const zarvel::ZV2MorphTarget& Target : Mesh.MorphTargets)
    {
        const zarvel::ZV2VertexMember* TargetPosition =
            Target.VertexData.has_value() ? zarvel::FindVertexMember(*Target.VertexData, "Position") : nullptr;
        // Displacements are matched to vertices by position in the array, so a snapshot with
        // another vertex count cannot be used at all.
        if (TargetPosition == nullptr || Target.VertexData->VertexCount != Count)
        {
            Warn(What + ": snapshot \"" + Target.ScalarName +
                 "\" has no positions for the mesh's vertices; not exported");
            continue;
        }
        std::vector<float> Moved = ReadAll(*Target.VertexData, *TargetPosition, 3);
        for (uint32_t Vertex = 0; Vertex < Count; ++Vertex)
        {
            float* P = &Moved[size_t(Vertex) * 3];
            ApplyLinear(Map_, P);
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                // Both sides are in glTF axes and metres, so the difference is too: a vertex at x
                // = 1 that the snapshot puts at 1.5 gets 0.5.
                P[Axis] -= Positions[size_t(Vertex) * 3 + size_t(Axis)];
            }
        }
        // Target and name are added together, and a skipped snapshot adds neither, which keeps the
        // two lists in step as GltfDocument::AddMesh requires.
        Arrays.Targets.push_back(std::move(Moved));
        TargetNames.push_back(Target.ScalarName);
    }

    // One primitive per material group, its indices in the width the file uses.
    const zarvel::ZV2Topology& Topology = *Mesh.PrimaryTopology;
    // The 32-bit list wins when it has entries; with both lists empty Wide is true and IndexCount
    // is 0, so each group is refused below.
    const bool Wide = !Topology.Indices.empty() || Topology.Indices16.empty();
    const size_t IndexCount = Wide ? Topology.Indices.size() : Topology.Indices16.size();
    std::vector<zarvel::ZV2MaterialGroup> Groups = Topology.Groups;
    if (Groups.empty())
    {
        // Without groups the whole mesh is one group from triangle 0 with material binding 0. 36
        // indices make 12 triangles, and an incomplete triangle at the end is ignored.
        Groups.push_back({0, 0, int32_t(std::min<size_t>(IndexCount / 3, INT32_MAX))});
    }
    std::vector<GltfPrimitive> Primitives;
    for (size_t GroupIndex = 0; GroupIndex < Groups.size(); ++GroupIndex)
    {
        const zarvel::ZV2MaterialGroup& Group = Groups[GroupIndex];
        const std::string Which = What + " material group " + std::to_string(GroupIndex);
        // The sum is made in 64 bits so that two large 32-bit numbers cannot wrap round and pass.
        // A group of 5 triangles from triangle 10 needs 45 indices.
        if (Group.TriFirst < 0 || Group.TriCount <= 0 ||
            (uint64_t(Group.TriFirst) + uint64_t(Group.TriCount)) * 3 > IndexCount)
        {
            Warn(Which + ": its triangles are not among the mesh's; not exported");
            continue;
        }
        std::vector<uint32_t> Indices(size_t(Group.TriCount) * 3);
        bool Outside = false;
        for (size_t At = 0; At < Indices.size(); ++At)
        {
            const size_t From = size_t(Group.TriFirst) * 3 + At;
            // The 16-bit value is taken as unsigned, so the bits 0xFFFF mean 65535 and not -1.
            // Both widths then meet in 64 bits, where a negative 32-bit index is still seen as
            // negative.
            const int64_t Index = Wide ? int64_t(Topology.Indices[From]) : int64_t(uint16_t(Topology.Indices16[From]));
            Outside = Outside || Index < 0 || Index >= int64_t(Count);
            Indices[At] = uint32_t(Index);
        }
        // Refused before AddVertices is called, because gathering the vertices does not check
        // their numbers.
        if (Outside)
        {
            Warn(Which + ": an index names no vertex; not exported");
            continue;
        }
        // A reflection turns each triangle's front to the back. Swapping two corners, (0, 1, 2) to
        // (0, 2, 1), turns it round again.
        if (Map_.Mirrors)
        {
            for (size_t At = 0; At < Indices.size(); At += 3)
            {
                std::swap(Indices[At + 1], Indices[At + 2]);
            }
        }
        // Has to come before AddIndices, as it renumbers Indices to the primitive's own vertices.
        // The new numbers stay within the file's width, since 16-bit indices can name no more than
        // 65536 different vertices.
        GltfPrimitive Primitive = AddVertices(Arrays, &Indices);
        Primitive.Indices = Document_.AddIndices(Indices, Wide);
        const int32_t Binding = Group.MaterialIndex;
        // The group names a place in the mesh's binding list, and that entry names the material. A
        // place outside the list gives -1, no material.
        Primitive.Material = Binding >= 0 && size_t(Binding) < Mesh.MaterialBindings.size()
                                 ? Mesh.MaterialBindings[size_t(Binding)]
                                 : -1;
        Primitives.push_back(Primitive);
    }
    if (Primitives.empty())
    {
        Warn(What + ": no material group could be exported; not exported");
        return Result;
    }
    // Stored through the reference into MeshOf_, so the next model that uses this pair gets the
    // same mesh.
    Result = Document_.AddMesh(Mesh.Name, Primitives, TargetNames);
    return Result;
}

// Builds for each model a node, its bones and skin, then its meshes; meshes no model names are
// added at the end. The skin has to exist before the meshes, because it decides whether they are
// built with joints.
void Exporter::AddModels()
{
    std::vector<bool> Bound(Records_.Meshes.size(), false);
    // One list per model, left empty for a model without a skeleton, so that AddAnimations can
    // index it by model.
    BoneNodes_.resize(Records_.Models.size());
    for (size_t ModelIndex = 0; ModelIndex < Records_.Models.size(); ++ModelIndex)
    {
        const zarvel::ZV2Model& Model = Records_.Models[ModelIndex];
        const zarvel::Transform& Placement = Model.InitialPlacement;
        const Trs Placed = ConvertTransform(Map_, Placement.Position, Placement.Orientation, Placement.ScaleShear);
        if (Placed.Sheared)
        {
            Warn("model \"" + Model.Name + "\": its placement's scale-shear is not a pure scale; reduced to its scale");
        }
        const int32_t ModelNode = Document_.AddNode(Model.Name, Placed.Translation, Placed.Rotation, Placed.Scale);
        TopNodes_.push_back(ModelNode);
        int32_t Skin = -1;
        const int32_t SkeletonIndex = Model.Skeleton;
        if (SkeletonIndex >= 0)
        {
            const zarvel::ZV2Skeleton& Skeleton = Records_.Skeletons[size_t(SkeletonIndex)];
            std::vector<int32_t>& Nodes = BoneNodes_[ModelIndex];
            std::vector<float> InverseBinds;
            for (size_t BoneIndex = 0; BoneIndex < Skeleton.Bones.size(); ++BoneIndex)
            {
                const zarvel::ZV2Bone& Bone = Skeleton.Bones[BoneIndex];
                const zarvel::Transform& Local = Bone.Transform;
                const Trs Rest = ConvertTransform(Map_, Local.Position, Local.Orientation, Local.ScaleShear);
                if (Rest.Sheared)
                {
                    Warn("bone \"" + Bone.Name + "\": its scale-shear is not a pure scale; reduced to its scale");
                }
                const int32_t Node = Document_.AddNode(Bone.Name, Rest.Translation, Rest.Rotation, Rest.Scale);
                // Nodes are added in bone order, so a bone's index is its place here and also its
                // joint number in the skin.
                Nodes.push_back(Node);
                // A parent comes before its children; anything else hangs from the model.
                const int32_t Parent = Bone.ParentIndex;
                // Nodes holds only the bones handled so far, so a parent has to come earlier. This
                // also rules out loops in the hierarchy.
                if (Parent >= 0 && size_t(Parent) < BoneIndex)
                {
                    Document_.AddChild(Nodes[size_t(Parent)], Node);
                }
                else
                {
                    // -1 is the ordinary mark of a root bone and needs no warning.
                    if (Parent != -1)
                    {
                        Warn("bone \"" + Bone.Name + "\": its parent index " + std::to_string(Parent) +
                             " names no earlier bone; placed below the model");
                    }
                    Document_.AddChild(ModelNode, Node);
                }
                float Matrix[16];
                ConvertInverseWorld(Map_, Bone.InverseWorldTransform, Matrix);
                // Appended once per bone, in step with Nodes, since the skin matches matrices to
                // joints by position.
                InverseBinds.insert(InverseBinds.end(), Matrix, Matrix + 16);
            }
            if (!Nodes.empty())
            {
                // The model's node is named as the skeleton root because every bone hangs below
                // it, directly or through other bones.
                Skin = Document_.AddSkin(Skeleton.Name, Nodes, InverseBinds, ModelNode);
            }
        }
        for (const int32_t MeshIndex : Model.Meshes)
        {
            if (MeshIndex < 0)
            {
                continue;
            }
            // Marked even if the export of the mesh then fails, so that the loop for unused meshes
            // does not try it again.
            Bound[size_t(MeshIndex)] = true;
            // Without a skin the skeleton is withheld as well, so the mesh gets no joint
            // attributes that nothing would explain.
            const int32_t Mesh = AddMesh(MeshIndex, Skin >= 0 ? SkeletonIndex : -1);
            if (Mesh < 0)
            {
                continue;
            }
            // A mesh without bone bindings stays rigid even in a model with a skin; glTF does not
            // allow a skin on a node whose mesh has no joints.
            const bool Skinned = Skin >= 0 && Document_.MeshIsSkinned(Mesh);
            const int32_t Node = Document_.AddMeshNode(Records_.Meshes[size_t(MeshIndex)].Name, Mesh,
                                                       Skinned ? Skin : -1);
            // A skinned mesh's node transform is ignored by glTF; it is kept at the top.
            if (Skinned)
            {
                // The placement and the origin offset still reach such a mesh, because its joints
                // lie below the model's node.
                SceneNodes_.push_back(Node);
            }
            else
            {
                Document_.AddChild(ModelNode, Node);
            }
        }
    }
    // Meshes outside any model have no placement or skeleton; they are exported rigid, in place.
    for (size_t MeshIndex = 0; MeshIndex < Records_.Meshes.size(); ++MeshIndex)
    {
        if (Bound[MeshIndex])
        {
            continue;
        }
        const int32_t Mesh = AddMesh(int32_t(MeshIndex), -1);
        if (Mesh >= 0)
        {
            TopNodes_.push_back(Document_.AddMeshNode(Records_.Meshes[MeshIndex].Name, Mesh, -1));
        }
    }
}

// Most samples one track gets from the time step; a finer grid than that keeps to the knots.
constexpr double MaxStepSamples = 100000;

// Samples the three curves at one common list of times, converts each sample to glTF axes and adds
// up to three channels with linear interpolation. Curves of any degree thus become straight
// pieces, and the time step's grid keeps them close to the original.
void Exporter::AddAnimationTrack(tinygltf::Animation& Animation, const zarvel::ZV2Animation& Source,
                                 const zarvel::ZV2TransformTrack& Track, int32_t Node)
{
    // Times: every knot of the track's curves, and the time step's grid where knots lie
    // farther apart than a step, within [0, Duration].
    const double Duration = std::isfinite(Source.Duration) && Source.Duration > 0.0f ? Source.Duration : 0.0;
    // Both ends are always sampled, so the track spans the whole animation. With a duration of 0
    // the two times fall together and one sample is left.
    std::vector<double> Times = {0.0, Duration};
    const zarvel::ZV2Curve* Curves[3] = {&Track.Position, &Track.Orientation, &Track.ScaleShear};
    for (const zarvel::ZV2Curve* Curve : Curves)
    {
        for (const float Knot : Curve->Knots)
        {
            if (std::isfinite(Knot))
            {
                Times.push_back(std::clamp(double(Knot), 0.0, Duration));
            }
        }
    }
    std::sort(Times.begin(), Times.end());
    const double Step = Source.TimeStep;
    // Limits the number of samples: a duration of 10 with a step of 0.00001 would need 1000000, so
    // the grid is skipped and the knots alone are used.
    if (std::isfinite(Step) && Step > 0.0 && Duration / Step <= MaxStepSamples)
    {
        // Collected apart, because adding to Times would disturb the loop that walks over it.
        std::vector<double> Grid;
        for (size_t At = 1; At < Times.size(); ++At)
        {
            // Stopping half a step before the next knot avoids a sample almost on top of it.
            // Between 0 and 1 with a step of 0.3, 0.3 and 0.6 are added but 0.9 is not.
            for (double Time = Times[At - 1] + Step; Time < Times[At] - Step * 0.5; Time += Step)
            {
                Grid.push_back(Time);
            }
        }
        Times.insert(Times.end(), Grid.begin(), Grid.end());
        std::sort(Times.begin(), Times.end());
    }
    std::vector<float> Inputs;
    for (const double Time : Times)
    {
        // Strictly increasing in float, as glTF asks of sampler inputs.
        if (Inputs.empty() || float(Time) > Inputs.back())
        {
            Inputs.push_back(float(Time));
        }
    }
    const size_t Count = Inputs.size();
    std::vector<float> Translations, Rotations, Scales;
    bool Sheared = false;
    // One flag per curve: after a single failure the curve is not evaluated again and its channel
    // is left out as a whole.
    bool Failed[3] = {};
    for (size_t Sample = 0; Sample < Count; ++Sample)
    {
        // Identity values stand in for a part without a curve, so the conversion below has a full
        // transform. No channel is made from them.
        float Position[3] = {0, 0, 0};
        float Orientation[4] = {0, 0, 0, 1};
        float ScaleShear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        float* Values[3] = {Position, Orientation, &ScaleShear[0][0]};
        const int32_t Dimensions[3] = {3, 4, 9};
        for (int Part = 0; Part < 3; ++Part)
        {
            const zarvel::ZV2Curve& Curve = *Curves[Part];
            if (Curve.Knots.empty() || Failed[Part])
            {
                continue;
            }
            // The evaluator gets bare pointers, so the number of controls is checked first: an
            // orientation curve with 10 knots needs 40 floats.
            if (Curve.Controls.size() < Curve.Knots.size() * size_t(Dimensions[Part]) ||
                !zarvel::EvaluateCurveValues(Dimensions[Part], Part == 1, Curve.Degree, int32_t(Curve.Knots.size()),
                                             Curve.Knots.data(), Curve.Controls.data(), Inputs[Sample], Values[Part]))
            {
                Failed[Part] = true;
            }
        }
        const Trs Converted = ConvertTransform(Map_, Position, Orientation, ScaleShear);
        Sheared = Sheared || Converted.Sheared;
        Translations.insert(Translations.end(), Converted.Translation, Converted.Translation + 3);
        float Rotation[4];
        std::copy_n(Converted.Rotation, 4, Rotation);
        // Each quaternion on the side of the one before, so interpolation takes the short way.
        if (Sample > 0)
        {
            const float* Before = &Rotations[Rotations.size() - 4];
            // A quaternion and its negative are the same rotation, and a negative dot product
            // means the two samples lie on opposite sides. Negating the later one changes no pose.
            if (Before[0] * Rotation[0] + Before[1] * Rotation[1] + Before[2] * Rotation[2] + Before[3] * Rotation[3] <
                0.0f)
            {
                for (float& Value : Rotation)
                {
                    Value = -Value;
                }
            }
        }
        Rotations.insert(Rotations.end(), Rotation, Rotation + 4);
        Scales.insert(Scales.end(), Converted.Scale, Converted.Scale + 3);
    }
    const char* Paths[3] = {"translation", "rotation", "scale"};
    const std::vector<float>* Outputs[3] = {&Translations, &Rotations, &Scales};
    // The times are added when the first channel needs them and then shared by the others, so a
    // track with nothing left to export writes no times.
    int32_t Input = -1;
    for (int Part = 0; Part < 3; ++Part)
    {
        // A part without knots is not animated: with no channel, the bone keeps its rest value.
        if (Curves[Part]->Knots.empty())
        {
            continue;
        }
        if (Failed[Part])
        {
            Warn("animation \"" + Source.Name + "\": track \"" + Track.Name + "\": its " + Paths[Part] +
                 " curve cannot be evaluated; left out");
            continue;
        }
        // insert reports false if the pair is there already, so test and record are one step. The
        // first track wins.
        if (!Driven_.insert({Node, Paths[Part]}).second)
        {
            Warn("animation \"" + Source.Name + "\": track \"" + Track.Name + "\": its bone's " + Paths[Part] +
                 " is driven by an earlier track already; left out");
            continue;
        }
        if (Input < 0)
        {
            Input = Document_.AddTimes(Inputs);
        }
        Document_.AddChannel(Animation, Input, Document_.AddFloats(*Outputs[Part], Part == 1 ? 4 : 3, false, false),
                             Node, Paths[Part]);
    }
    if (Sheared && !Track.ScaleShear.Knots.empty())
    {
        Warn("animation \"" + Source.Name + "\": track \"" + Track.Name +
             "\": a scale-shear that is not a pure scale is reduced to its scale");
    }
}

// Makes one glTF animation out of all track groups of a ZV2 animation, finding the node of each
// track by bone name. It needs BoneNodes_ and so must run after AddModels.
void Exporter::AddAnimations()
{
    for (const zarvel::ZV2Animation& Source : Records_.Animations)
    {
        tinygltf::Animation Animation;
        Animation.name = Source.Name;
        // The rule of one channel for each node and path applies within an animation, so the
        // record starts afresh for each.
        Driven_.clear();
        for (const zarvel::ZV2TrackGroup& Group : Source.TrackGroups)
        {
            // The group drives the model of its name, or else any model with bones of the
            // tracks' names.
            std::vector<size_t> Candidates;
            for (size_t Model = 0; Model < Records_.Models.size(); ++Model)
            {
                if (Records_.Models[Model].Name == Group.Name)
                {
                    // Models of the group's name go to the front and the rest follow in file
                    // order: for models A, B, C and a group named B the order is B, A, C.
                    Candidates.insert(Candidates.begin(), Model);
                }
                else
                {
                    Candidates.push_back(Model);
                }
            }
            size_t Unmatched = 0;
            for (const zarvel::ZV2TransformTrack& Track : Group.TransformTracks)
            {
                int32_t Node = -1;
                // The search ends at the first model with a bone of that name, so a track drives
                // one node even if several models share a skeleton.
                for (size_t Candidate = 0; Candidate < Candidates.size() && Node < 0; ++Candidate)
                {
                    const size_t Model = Candidates[Candidate];
                    const int32_t SkeletonIndex = Records_.Models[Model].Skeleton;
                    if (SkeletonIndex < 0)
                    {
                        continue;
                    }
                    const std::vector<zarvel::ZV2Bone>& Bones = Records_.Skeletons[size_t(SkeletonIndex)].Bones;
                    // Bones and BoneNodes_ run in parallel, so the place found in one gives the
                    // node in the other.
                    for (size_t Bone = 0; Bone < Bones.size() && Bone < BoneNodes_[Model].size(); ++Bone)
                    {
                        if (Bones[Bone].Name == Track.Name)
                        {
                            Node = BoneNodes_[Model][Bone];
                            break;
                        }
                    }
                }
                if (Node < 0)
                {
                    // Counted rather than reported one by one, so a group made for another
                    // skeleton gives a single warning.
                    ++Unmatched;
                    continue;
                }
                AddAnimationTrack(Animation, Source, Track, Node);
            }
            if (Unmatched != 0)
            {
                Warn("animation \"" + Source.Name + "\": track group \"" + Group.Name + "\": " +
                     std::to_string(Unmatched) + (Unmatched == 1 ? " track names" : " tracks name") +
                     " no bone of a model; left out");
            }
        }
        // glTF does not allow an animation without channels.
        if (Animation.channels.empty())
        {
            Warn("animation \"" + Source.Name + "\": no track drives a bone; not exported");
            continue;
        }
        Document_.AddAnimation(std::move(Animation));
    }
}

bool Exporter::Run(GltfOutput* Out, const std::string& BinName, std::string* Why)
{
    // Marks each texture as not tried yet; this must come before AddMaterials, which is what asks
    // for the pictures.
    TextureOfZV2Texture_.assign(Records_.Textures.size(), -2);
    SetBasis();
    AddMaterials();
    AddModels();
    AddAnimations();
    std::vector<int32_t> Scene = SceneNodes_;
    // An origin of exactly zero needs no extra node, and the top nodes then go straight into the
    // scene.
    const bool Offset = Map_.Offset[0] != 0.0 || Map_.Offset[1] != 0.0 || Map_.Offset[2] != 0.0;
    if (Offset)
    {
        const float Translation[3] = {float(Map_.Offset[0]), float(Map_.Offset[1]), float(Map_.Offset[2])};
        const float Rotation[4] = {0, 0, 0, 1};
        const float Scale[3] = {1, 1, 1};
        // Carries the offset once for everything below it. Skinned meshes stay outside, since
        // their joints are below this node and pass the offset on.
        const int32_t Origin = Document_.AddNode("Origin", Translation, Rotation, Scale);
        for (const int32_t Node : TopNodes_)
        {
            Document_.AddChild(Origin, Node);
        }
        Scene.insert(Scene.begin(), Origin);
    }
    else
    {
        // Top nodes go before the skinned meshes, in the order the models were read.
        Scene.insert(Scene.begin(), TopNodes_.begin(), TopNodes_.end());
    }
    Document_.SetScene(Scene);
    if (Binary_)
    {
        return Document_.WriteGlb(&Out->Glb, Why);
    }
    // The pictures leave through the result here; in the binary form they are in the buffer
    // already.
    Out->Images = std::move(ImageFiles_);
    return Document_.WriteGltf(BinName, &Out->Json, &Out->Bin, Why);
}

// Ignores the case of Text but not of Suffix, which has to be given in lower case: "Model.GLB"
// ends with ".glb".
bool EndsWith(const std::string& Text, const char* Suffix)
{
    const size_t Length = std::strlen(Suffix);
    if (Text.size() < Length)
    {
        return false;
    }
    for (size_t At = 0; At < Length; ++At)
    {
        const char Character = Text[Text.size() - Length + At];
        if (std::tolower(static_cast<unsigned char>(Character)) != Suffix[At])
        {
            return false;
        }
    }
    return true;
}

} // namespace

// Tells by the ending alone; the file is not looked at.
bool IsGltfPath(const std::string& Path)
{
    return EndsWith(Path, ".glb") || EndsWith(Path, ".gltf");
}

// Builds the document in memory and writes no file. Running out of memory is turned into an
// ordinary failure with a reason; other exceptions pass through.
bool MakeGltf(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, bool Binary, const std::string& BinName,
              uint64_t MemoryLimit, const char* Source, FILE* Err, GltfOutput* Out, std::string* Why)
{
    try
    {
        Exporter Export(File, Records, Binary, MemoryLimit, Source, Err);
        return Export.Run(Out, BinName, Why);
    }
    catch (const std::bad_alloc&)
    {
        *Why = "no memory to make the glTF document";
        return false;
    }
}

bool ExportGltf(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, const std::string& Path,
                uint64_t MemoryLimit, const char* Source, FILE* Err)
{
    const size_t Slash = Path.rfind('/');
    // "a.glb" gives ".", "/a.glb" gives "/" and "out/a.glb" gives "out". The root is a case of its
    // own, because cutting at the slash would leave an empty name.
    const std::string Directory = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    // Any path that does not end in .glb is written in the JSON form.
    const bool Binary = EndsWith(Path, ".glb");
    const std::string Stem = Name.substr(0, Name.rfind('.'));
    // Settled before the document is made, because the JSON has to name the file. "out/robot.gltf"
    // has the stem "robot", while ".gltf" has an empty one and falls back to "buffer".
    const std::string BinName = SanitisedTextureName(Stem.empty() ? std::string("buffer") : Stem) + ".bin";
    GltfOutput Out;
    std::string Why;
    if (!MakeGltf(File, Records, Binary, BinName, MemoryLimit, Source, Err, &Out, &Why))
    {
        std::fprintf(Err, "zvn2zv2: inspect: %s: %s: %s\n", Source, Path.c_str(), Why.c_str());
        return false;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Files;
    if (Binary)
    {
        Files.push_back({Name, std::move(Out.Glb)});
    }
    else
    {
        Files.push_back({Name, std::vector<uint8_t>(Out.Json.begin(), Out.Json.end())});
        // Without binary data the JSON names no buffer, so no .bin file is made.
        if (!Out.Bin.empty())
        {
            Files.push_back({BinName, std::move(Out.Bin)});
        }
        for (GltfImageFile& Image : Out.Images)
        {
            Files.push_back({Image.Name, std::move(Image.Png)});
        }
    }
    // One file that cannot be written does not stop the others. Those already written stay, and
    // the result is false if any failed.
    bool Succeeded = true;
    for (const auto& Each : Files)
    {
        bool Taken = false;
        std::string Error;
        if (!WriteNewFileInDirectory(Directory, Each.first, Each.second, &Taken, &Error))
        {
            std::fprintf(Err, "zvn2zv2: inspect: %s: %s/%s: %s\n", Source, Directory.c_str(), Each.first.c_str(),
                         Error.c_str());
            Succeeded = false;
        }
    }
    return Succeeded;
}
