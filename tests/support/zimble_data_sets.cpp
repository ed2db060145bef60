/*
 * Builds byte buffers from constant seeds for exercising compressors: mixed pieces, two periodic
 * buffers and a whole scene file. Each public function starts its own Random and passes it down by
 * reference, so every draw depends on the ones before it, and adding, removing or reordering a
 * draw changes the bytes that follow. The Append functions share one contract: they extend Out
 * until it holds Size bytes in total, not Size more, which lets the mixed buffer call them through
 * one table of function pointers. The scene function instead gathers bones, textures, a grid and
 * key tracks, then hands them to a LegacySceneWriter.
 */
#include "zimble_data_sets.h"

#include "zvn_scene_writer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace zvntest
{

namespace
{

using Bytes = std::vector<uint8_t>;

// ---- Deterministic data ---------------------------------------------------------------------

// splitmix64: the same sequence on every platform and standard library.
class Random
{
  public:
    explicit Random(uint64_t Seed) : State(Seed) {}
    uint64_t Next()
    {
        // The state moves by a fixed odd step, and only the local copy is mixed, so the state
        // itself walks through all 2^64 values before it repeats.
        uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    // Bound must not be 0. The result lies in 0 to Bound - 1.
    uint32_t Below(uint32_t Bound) { return static_cast<uint32_t>(Next() % Bound); }
    // The shift leaves 24 bits, which a float holds exactly; the largest result is 16777215 /
    // 16777216, so rounding never yields 1.
    float Unit() { return static_cast<float>(Next() >> 40) / 16777216.0f; } // [0, 1)

  private:
    uint64_t State;
};

void PutFloat(Bytes& Out, float Value)
{
    uint8_t Raw[4];
    std::memcpy(Raw, &Value, 4);
    Out.insert(Out.end(), Raw, Raw + 4);
}

// Low byte first, whatever the host's byte order. A Size of 2 keeps only the low 16 bits of Value;
// Size may be at most 4, since a shift by 32 is undefined.
void PutWord(Bytes& Out, uint32_t Value, uint32_t Size)
{
    for (uint32_t Byte = 0; Byte < Size; ++Byte)
    {
        Out.push_back(static_cast<uint8_t>(Value >> (8 * Byte)));
    }
}

// A smooth periodic curve without the math library, so the bytes are the same everywhere:
// a parabola per half period, within 6% of a sine.
float Wave(float X)
{
    const float Turns = X / 6.2831853f;
    // The cast truncates towards zero, so negative turns are lowered by one first to keep the
    // phase from going below 0: -0.25 turns gives -1.25, cut to -1, and a phase of 0.75.
    const float Phase = Turns - static_cast<float>(static_cast<int64_t>(Turns < 0.0f ? Turns - 1.0f : Turns));
    const float Half = Phase < 0.5f ? Phase * 2.0f : Phase * 2.0f - 1.0f;
    // The parabola is 0 at both ends of the half period and 1 in the middle: X = 1.5708 is a
    // quarter turn, Half is 0.5 and Hump is 4 * 0.5 * 0.5 = 1.
    const float Hump = 4.0f * Half * (1.0f - Half);
    return Phase < 0.5f ? Hump : -Hump;
}

void AppendText(Bytes& Out, size_t Size, Random& R)
{
    static const char* const Words[] = {
        "mesh",  "bone",   "track",  "the",     "of",    "vertex", "index", "frame",   "a",      "texture",
        "node",  "scale",  "rotate", "weight",  "pass",  "field",  "key",   "channel", "skin",   "model",
        "form",  "shader", "normal", "tangent", "curve", "spline", "loop",  "material", "colour", "alpha"};
    while (Out.size() < Size)
    {
        // Lines have 3 to 11 words.
        const uint32_t Count = 3 + R.Below(9);
        for (uint32_t Word = 0; Word < Count; ++Word)
        {
            // Skewed towards the first words, as word frequencies are.
            const uint32_t Pick = R.Below(30) * R.Below(30) / 30;
            // The largest product gives 29 * 29 / 30 = 28, so the index stays inside the 30
            // entries.
            const char* Text = Words[Pick];
            Out.insert(Out.end(), Text, Text + std::strlen(Text));
            if (R.Below(6) == 0)
            {
                const uint32_t Whole = R.Below(2000); // drawn in this order on every compiler
                const uint32_t Hundredths = R.Below(100);
                char Number[24];
                const int Length = std::snprintf(Number, sizeof Number, " %u.%02u", Whole, Hundredths);
                Out.insert(Out.end(), Number, Number + Length);
            }
            Out.push_back(Word + 1 == Count ? '\n' : ' ');
        }
    }
    // The last line usually overshoots, so it is cut, perhaps inside a word, to end exactly at
    // Size.
    Out.resize(Size);
}

void AppendFloats(Bytes& Out, size_t Size, Random& R)
{
    // A small step, 0.01 to 0.06, keeps neighbouring values close, as in sampled curves.
    const float Step = 0.01f + R.Unit() * 0.05f;
    float X = R.Unit() * 10.0f;
    while (Out.size() < Size)
    {
        PutFloat(Out, Wave(X) * 3.0f);
        PutFloat(Out, Wave(X * 0.5f + 1.0f));
        // A staircase in steps of 1/8: X = 1.3 gives 10.4, cut to 10, stored as 1.25. Many
        // neighbouring triples therefore repeat this value exactly.
        PutFloat(Out, static_cast<float>(static_cast<int32_t>(X * 8.0f)) * 0.125f);
        X += Step;
    }
    Out.resize(Size);
}

void AppendIntegers(Bytes& Out, size_t Size, Random& R)
{
    // The width is drawn once, so a piece is a table of either 16-bit or 32-bit numbers
    // throughout.
    const uint32_t Width = R.Below(2) == 0 ? 2 : 4;
    uint32_t Value = R.Below(1000);
    while (Out.size() < Size)
    {
        // The values never fall before they are stored: four steps in five add 0 to 3, the others
        // up to 299. In a 16-bit table the stored value wraps past 65535.
        Value += R.Below(5) == 0 ? R.Below(300) : R.Below(4);
        PutWord(Out, Value, Width);
    }
    Out.resize(Size);
}

// Each record takes 40 bytes: a rising id, a single set bit, a 24-byte name, a float in [0, 1) and
// a zero word.
void AppendRecords(Bytes& Out, size_t Size, Random& R)
{
    uint32_t Id = R.Below(100000);
    while (Out.size() < Size)
    {
        PutWord(Out, Id++, 4);
        PutWord(Out, 1u << R.Below(8), 4);
        char Name[24] = {}; // zero-padded, as fixed-size name fields are
        std::snprintf(Name, sizeof Name, "object_%u", R.Below(500));
        Out.insert(Out.end(), Name, Name + sizeof Name);
        PutFloat(Out, R.Unit());
        PutWord(Out, 0, 4);
    }
    Out.resize(Size);
}

void AppendRandom(Bytes& Out, size_t Size, Random& R)
{
    while (Out.size() < Size)
    {
        Out.push_back(static_cast<uint8_t>(R.Next()));
    }
}

void AppendRuns(Bytes& Out, size_t Size, Random& R)
{
    while (Out.size() < Size)
    {
        // Zeros are twice as likely as 0xFF. The random byte pushed after each run separates it
        // from the next.
        const uint8_t Byte = R.Below(3) == 0 ? 0xFF : 0x00;
        Out.insert(Out.end(), 1 + R.Below(3000), Byte);
        Out.push_back(static_cast<uint8_t>(R.Next()));
    }
    Out.resize(Size);
}

// Copies of blocks of 1 to 4 KB from the last 512 KB, one byte in 200 changed.
void AppendCopies(Bytes& Out, size_t Size, Random& R)
{
    while (Out.size() < Size)
    {
        // Out must not be empty on entry: the length is capped at what exists, and a length of 0
        // would add nothing, so the loop would not end.
        const size_t Length = std::min<size_t>(1024 + R.Below(3072), Out.size());
        const size_t Back = std::min<size_t>(Out.size() - Length, 512 * 1024);
        // From + Length never passes the end as it stood before this copy, so the source holds
        // only earlier bytes and none that the loop below is adding.
        const size_t From = Out.size() - Length - R.Below(static_cast<uint32_t>(Back + 1));
        for (size_t Byte = 0; Byte < Length; ++Byte)
        {
            Out.push_back(R.Below(200) == 0 ? static_cast<uint8_t>(R.Next()) : Out[From + Byte]);
        }
    }
    Out.resize(Size);
}

} // namespace

Bytes MakeZimbleMixedData()
{
    // Reached exactly, because the last piece is clamped to what is left and every maker stops at
    // the size it is given.
    constexpr size_t Size = 4'000'000;
    using Maker = void (*)(Bytes&, size_t, Random&);
    // Shares by weight: text 4, floats 3, integers 2, records 2, random 2, runs 1, copies 2.
    static const Maker Kinds[] = {AppendText,    AppendText,    AppendText,   AppendText,    AppendFloats,
                                  AppendFloats,  AppendFloats,  AppendIntegers, AppendIntegers, AppendRecords,
                                  AppendRecords, AppendRandom,  AppendRandom, AppendRuns,    AppendCopies,
                                  AppendCopies};
    Random R(0x5EED);
    Bytes Data;
    // Leading text gives AppendCopies something to copy from, should it be the first kind picked.
    AppendText(Data, 16384, R);
    while (Data.size() < Size)
    {
        const size_t Piece = std::min<size_t>(16384 + R.Below(112 * 1024), Size - Data.size());
        // The bound 16 is the number of entries in Kinds and must change along with the table.
        Kinds[R.Below(16)](Data, Data.size() + Piece, R); // appends up to the new size
    }
    return Data;
}

Bytes MakeZimblePeriodicData()
{
    Random R(3);
    Bytes Data;
    while (Data.size() < 128 * 1024)
    {
        // The value follows from the position, giving 0, 50, 100, 0 and so on, so a replaced byte
        // does not shift the phase of those after it.
        Data.push_back(R.Below(997) == 0 ? static_cast<uint8_t>(R.Next()) : static_cast<uint8_t>(Data.size() % 3 * 50));
    }
    while (Data.size() < 256 * 1024)
    {
        Data.insert(Data.end(), 200 + R.Below(3000), static_cast<uint8_t>(R.Below(2) * 0xFF));
        const uint32_t Period = 2 + R.Below(6);
        const uint32_t Length = 50 + R.Below(400);
        for (uint32_t Byte = 0; Byte < Length; ++Byte)
        {
            // With Period 3 this writes 1, 2, 3, 1, 2, 3; periods run from 2 to 7.
            Data.push_back(static_cast<uint8_t>(Byte % Period + 1));
        }
    }
    Data.resize(256 * 1024);
    return Data;
}

// Adds one byte per round, so the result needs no trimming, and a Size of 0 gives an empty buffer.
Bytes MakeZimblePeriod3Data(uint32_t Size)
{
    Random R(33);
    Bytes Data;
    while (Data.size() < Size)
    {
        Data.push_back(R.Below(997) == 0 ? static_cast<uint8_t>(R.Next()) : static_cast<uint8_t>(Data.size() % 3 * 50));
    }
    return Data;
}

namespace
{

// A raw key: Time, Position f32[3], Orientation f32[4], ScaleShear f32[9] (68 bytes).
void PutRawKey(Bytes& Out, float Time, float Angle, const Vector3& Position)
{
    PutFloat(Out, Time);
    for (float Value : Position)
    {
        PutFloat(Out, Value);
    }
    // Sine stays within 0.5 either way. The last orientation component approximates the cosine by
    // 1 - s²/2, so the quaternion is only nearly of unit length: s = 0.5 gives 0.875 and a squared
    // length of about 1.04.
    const float Sine = Wave(Angle) * 0.5f;
    for (float Value : {0.0f, Sine * 0.3f, Sine, 1.0f - Sine * Sine * 0.5f})
    {
        PutFloat(Out, Value);
    }
    // Identity scale and shear.
    for (float Value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
    {
        PutFloat(Out, Value);
    }
}

Bytes TexturePixels(uint32_t Width, uint32_t Height, Random& R)
{
    Bytes Pixels;
    for (uint32_t Y = 0; Y < Height; ++Y)
    {
        for (uint32_t X = 0; X < Width; ++X)
        {
            // A checkerboard of 32-pixel squares. The brightest sum is 160 + 63 + 11 = 234, so no
            // channel wraps, and the three colour channels share one noise value per pixel.
            const bool Tile = ((X / 32) + (Y / 32)) % 2 == 0;
            const uint32_t Noise = R.Below(12);
            Pixels.push_back(static_cast<uint8_t>((Tile ? 160 : 60) + X * 64 / Width + Noise));
            Pixels.push_back(static_cast<uint8_t>((Tile ? 120 : 40) + Y * 64 / Height + Noise));
            Pixels.push_back(static_cast<uint8_t>((Tile ? 90 : 30) + Noise));
            Pixels.push_back(255);
        }
    }
    return Pixels;
}

} // namespace

Bytes MakeZimbleSceneData()
{
    Random R(0xC0FFEE);
    LegacySceneWriter Writer;

    std::vector<SceneBone> Bones;
    for (uint32_t Bone = 0; Bone < 48; ++Bone)
    {
        // The bones form a binary tree in which a parent comes before its children: bones 1 and 2
        // hang from 0, bone 5 from 2. The root names itself as parent.
        Bones.push_back({.Name = "bone_" + std::to_string(Bone), .Parent = Bone == 0 ? 0 : (Bone - 1) / 2,
                         .Position = {0.0f, Bone == 0 ? 0.0f : 0.5f, 0.0f}});
    }
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Skin = Writer.AddTexture(
        {.Name = "skin", .FileName = "skin.tga", .Images = {{512, 512, 1, TexturePixels(512, 512, R)}}});
    // Drawn after the skin's pixels from the same generator, so the two textures cannot trade
    // places without changing both. Its index is dropped, and the one material uses the skin.
    Writer.AddTexture({.Name = "detail", .FileName = "detail.tga", .Images = {{256, 256, 1, TexturePixels(256, 256, R)}}});

    constexpr uint32_t Side = 160;
    SceneMesh Grid;
    SceneVertexSet Set;
    std::vector<float> Coordinates;
    std::vector<std::vector<SceneVertexWeight>> Weights;
    for (uint32_t Row = 0; Row < Side; ++Row)
    {
        for (uint32_t Column = 0; Column < Side; ++Column)
        {
            const float X = static_cast<float>(Column) * 0.05f;
            const float Z = static_cast<float>(Row) * 0.05f;
            Set.Positions.push_back({X, Wave(X * 2.0f) * Wave(Z * 3.0f) * 0.2f, Z});
            Set.Normals.push_back({Wave(X * 2.0f + 1.57f) * -0.1f, 0.99f, Wave(Z * 3.0f + 1.57f) * -0.1f});
            Coordinates.insert(Coordinates.end(), {static_cast<float>(Column) / (Side - 1),
                                                   static_cast<float>(Row) / (Side - 1)});
            // Spreads the 48 bones along the rows. Row 10 gives 470 / 159 = 2 with remainder 152,
            // so bone 2 weighs 0.044 and bone 3 weighs 0.956. The last row gives bone 47 with
            // remainder 0 and so a single weight, which keeps Bone + 1 from reaching 48.
            const uint32_t Bone = Row * 47 / (Side - 1);
            const float Blend = static_cast<float>(Row * 47 % (Side - 1)) / (Side - 1);
            Weights.push_back(Blend == 0.0f ? std::vector<SceneVertexWeight>{{Bone, 1.0f}}
                                            : std::vector<SceneVertexWeight>{{Bone, 1.0f - Blend}, {Bone + 1, Blend}});
        }
    }
    Set.Fields = {{.Dimension = 2, .Values = Coordinates}};
    Grid.VertexSets = {Set};
    Grid.Weights = Weights;
    // Material 0 is a placeholder until AddMaterial returns the index below.
    SceneRenderPass Pass{.FormMesh = 0, .Material = 0, .Fields = {SceneAssignedField{0}}};
    for (uint32_t Row = 0; Row + 1 < Side; ++Row)
    {
        for (uint32_t Column = 0; Column + 1 < Side; ++Column)
        {
            const uint32_t A = Row * Side + Column;
            // Two triangles share the diagonal of each cell: for A = 0 they are 0, 1, 160 and 1,
            // 161, 160.
            const std::array<std::array<uint32_t, 3>, 2> Corners = {{{A, A + 1, A + Side}, {A + 1, A + Side + 1, A + Side}}};
            for (const auto& Triangle : Corners)
            {
                // The index is read before the triangle is pushed into Grid, so it names the one
                // added next. The corner numbers serve for positions, normals and coordinates
                // alike, as the grid stores one of each per vertex in the same order.
                Pass.Triangles.push_back({.MeshTriangle = static_cast<uint32_t>(Grid.Triangles.size()),
                                          .FieldIndices = {Triangle[0], Triangle[1], Triangle[2]}});
                Grid.Triangles.push_back({.Positions = Triangle, .Normals = Triangle});
            }
        }
    }
    const uint32_t Mesh = Writer.AddMesh(Grid);
    Pass.Material = Writer.AddMaterial({.DiffuseTexture = SceneDiffuseTexture{0, Skin, 0}});
    std::vector<uint32_t> MeshBones;
    for (uint32_t Bone = 0; Bone < Bones.size(); ++Bone)
    {
        // An identity list: mesh bone i is skeleton bone i, matching the numbers used in the
        // weights.
        MeshBones.push_back(Bone);
    }
    const uint32_t Form = Writer.AddForm(
        {.Skeletons = {{.Skeleton = Skeleton, .BoneChannels = Channels}}, .Meshes = {{.Mesh = Mesh, .MeshBones = MeshBones}}});
    Writer.AddModel(Form, {Pass});

    SceneAnimation Animation;
    for (uint32_t Bone = 0; Bone < Bones.size(); ++Bone)
    {
        Bytes Keys;
        for (uint32_t Key = 0; Key < 200; ++Key)
        {
            const float Time = static_cast<float>(Key) / 30.0f;
            // Later bones swing faster, bone 10 at twice the rate of bone 0, so tracks differ.
            // Each holds 200 keys of 68 bytes, 13600 bytes in all.
            PutRawKey(Keys, Time, Time * (1.0f + 0.1f * static_cast<float>(Bone)), Bones[Bone].Position);
        }
        Animation.TransformTracks.push_back({.Channel = Channels[Bone], .TrackType = 0, .Payload = Keys});
    }
    Writer.AddAnimation(Animation);
    Writer.SetExporterVersion({"2", "1", "bench"});
    return Writer.Write();
}

} // namespace zvntest
