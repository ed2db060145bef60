// Compresses and decompresses the same data with the two Zimble section compressors and, for
// comparison only, with zlib level 9, zstd level 19 and xz (LZMA) preset 6, and prints one
// table row per data set and codec: input size, stored size, ratio (input / stored),
// compression and decompression speed in MB/s (MB = 10^6 bytes, best of the timed runs), and
// the CRC-32 of the stored stream, so that a faster encoder is seen to write the same bytes.
// Every decompression is checked to reproduce the input exactly; a mismatch ends the program
// with exit code 1.
//
//   bench_zimble [--seconds S] [--only NAME] [--codec NAME] [SAMPLE.zvn]
//
//   --seconds S  time each operation for at least S seconds (default 1; every operation runs
//                at least once)
//   --only NAME  only the data sets whose name contains NAME
//   --codec NAME only the codecs whose name contains NAME
//   SAMPLE.zvn   the bundled sample (default: examples/sample.zvn of the source tree)
//
// Data sets:
//   mixed      4 MB made here, deterministically: text lines, float arrays like vertex data,
//              integer tables, fixed-size records, random bytes, runs, and copies of earlier
//              blocks with small edits, interleaved in pieces of 16 to 128 KB.
//   sample     the bytes of the bundled sample ZVN file (3 KB).
//   scene      a large legacy scene (5.3 MB) written with the test scene writer: a
//              skinned 160 x 160 vertex grid with normals, texture coordinates, weights and a
//              render pass, two RGBA textures (512 x 512 and 256 x 256), and an animation of 48
//              bones over 200 raw keys.
//   periodic   256 KB of the inputs that make a match finder's chains long: period-3 bytes with
//              a changed byte now and then, and long runs interleaved with short periods.
// Converted ZV2 sections do not exist yet, so the legacy scene data stands in for them: it holds
// the same kinds of payload (meshes, textures, animation keys) that the converter will put into
// sections. Each data set is given to the Zimble encoders as ONE contents; the file compressor
// gives a section as three contents (its 32-, 16- and 8-bit streams) that share one coder but
// rebuild the models for each, which only matters for small sections.
//
// zlib, zstd and xz are linked into this program alone, never into the product.

#include "rt/zarvel_crc.h"
#include "rt/zarvel_zimble.h"
#include "zvn_scene_writer.h"
#include "zvn_test_writer.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef ZVN2ZV2_SAMPLE_PATH
#define ZVN2ZV2_SAMPLE_PATH "examples/sample.zvn"
#endif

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
        uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    uint32_t Below(uint32_t Bound) { return static_cast<uint32_t>(Next() % Bound); }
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
    const float Phase = Turns - static_cast<float>(static_cast<int64_t>(Turns < 0.0f ? Turns - 1.0f : Turns));
    const float Half = Phase < 0.5f ? Phase * 2.0f : Phase * 2.0f - 1.0f;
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
        const uint32_t Count = 3 + R.Below(9);
        for (uint32_t Word = 0; Word < Count; ++Word)
        {
            // Skewed towards the first words, as word frequencies are.
            const uint32_t Pick = R.Below(30) * R.Below(30) / 30;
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
    Out.resize(Size);
}

void AppendFloats(Bytes& Out, size_t Size, Random& R)
{
    const float Step = 0.01f + R.Unit() * 0.05f;
    float X = R.Unit() * 10.0f;
    while (Out.size() < Size)
    {
        PutFloat(Out, Wave(X) * 3.0f);
        PutFloat(Out, Wave(X * 0.5f + 1.0f));
        PutFloat(Out, static_cast<float>(static_cast<int32_t>(X * 8.0f)) * 0.125f);
        X += Step;
    }
    Out.resize(Size);
}

void AppendIntegers(Bytes& Out, size_t Size, Random& R)
{
    const uint32_t Width = R.Below(2) == 0 ? 2 : 4;
    uint32_t Value = R.Below(1000);
    while (Out.size() < Size)
    {
        Value += R.Below(5) == 0 ? R.Below(300) : R.Below(4);
        PutWord(Out, Value, Width);
    }
    Out.resize(Size);
}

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
        const size_t Length = std::min<size_t>(1024 + R.Below(3072), Out.size());
        const size_t Back = std::min<size_t>(Out.size() - Length, 512 * 1024);
        const size_t From = Out.size() - Length - R.Below(static_cast<uint32_t>(Back + 1));
        for (size_t Byte = 0; Byte < Length; ++Byte)
        {
            Out.push_back(R.Below(200) == 0 ? static_cast<uint8_t>(R.Next()) : Out[From + Byte]);
        }
    }
    Out.resize(Size);
}

Bytes MakeMixed()
{
    constexpr size_t Size = 4'000'000;
    using Maker = void (*)(Bytes&, size_t, Random&);
    // Shares by weight: text 4, floats 3, integers 2, records 2, random 2, runs 1, copies 2.
    static const Maker Kinds[] = {AppendText,    AppendText,    AppendText,   AppendText,    AppendFloats,
                                  AppendFloats,  AppendFloats,  AppendIntegers, AppendIntegers, AppendRecords,
                                  AppendRecords, AppendRandom,  AppendRandom, AppendRuns,    AppendCopies,
                                  AppendCopies};
    Random R(0x5EED);
    Bytes Data;
    AppendText(Data, 16384, R);
    while (Data.size() < Size)
    {
        const size_t Piece = std::min<size_t>(16384 + R.Below(112 * 1024), Size - Data.size());
        Kinds[R.Below(16)](Data, Data.size() + Piece, R); // appends up to the new size
    }
    return Data;
}

Bytes MakePeriodic()
{
    Random R(3);
    Bytes Data;
    while (Data.size() < 128 * 1024)
    {
        Data.push_back(R.Below(997) == 0 ? static_cast<uint8_t>(R.Next()) : static_cast<uint8_t>(Data.size() % 3 * 50));
    }
    while (Data.size() < 256 * 1024)
    {
        Data.insert(Data.end(), 200 + R.Below(3000), static_cast<uint8_t>(R.Below(2) * 0xFF));
        const uint32_t Period = 2 + R.Below(6);
        const uint32_t Length = 50 + R.Below(400);
        for (uint32_t Byte = 0; Byte < Length; ++Byte)
        {
            Data.push_back(static_cast<uint8_t>(Byte % Period + 1));
        }
    }
    Data.resize(256 * 1024);
    return Data;
}

// A raw key: Time, Position f32[3], Orientation f32[4], ScaleShear f32[9] (68 bytes).
void PutRawKey(Bytes& Out, float Time, float Angle, const zvntest::Vector3& Position)
{
    PutFloat(Out, Time);
    for (float Value : Position)
    {
        PutFloat(Out, Value);
    }
    const float Sine = Wave(Angle) * 0.5f;
    for (float Value : {0.0f, Sine * 0.3f, Sine, 1.0f - Sine * Sine * 0.5f})
    {
        PutFloat(Out, Value);
    }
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

Bytes MakeScene()
{
    using namespace zvntest;
    Random R(0xC0FFEE);
    LegacySceneWriter Writer;

    std::vector<SceneBone> Bones;
    for (uint32_t Bone = 0; Bone < 48; ++Bone)
    {
        Bones.push_back({.Name = "bone_" + std::to_string(Bone), .Parent = Bone == 0 ? 0 : (Bone - 1) / 2,
                         .Position = {0.0f, Bone == 0 ? 0.0f : 0.5f, 0.0f}});
    }
    const std::vector<uint32_t> Channels = Writer.AddBoneChannels(Bones);
    const uint32_t Skeleton = Writer.AddSkeleton(Bones);
    const uint32_t Skin = Writer.AddTexture(
        {.Name = "skin", .FileName = "skin.tga", .Images = {{512, 512, 1, TexturePixels(512, 512, R)}}});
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
            const uint32_t Bone = Row * 47 / (Side - 1);
            const float Blend = static_cast<float>(Row * 47 % (Side - 1)) / (Side - 1);
            Weights.push_back(Blend == 0.0f ? std::vector<SceneVertexWeight>{{Bone, 1.0f}}
                                            : std::vector<SceneVertexWeight>{{Bone, 1.0f - Blend}, {Bone + 1, Blend}});
        }
    }
    Set.Fields = {{.Dimension = 2, .Values = Coordinates}};
    Grid.VertexSets = {Set};
    Grid.Weights = Weights;
    SceneRenderPass Pass{.FormMesh = 0, .Material = 0, .Fields = {SceneAssignedField{0}}};
    for (uint32_t Row = 0; Row + 1 < Side; ++Row)
    {
        for (uint32_t Column = 0; Column + 1 < Side; ++Column)
        {
            const uint32_t A = Row * Side + Column;
            const std::array<std::array<uint32_t, 3>, 2> Corners = {{{A, A + 1, A + Side}, {A + 1, A + Side + 1, A + Side}}};
            for (const auto& Triangle : Corners)
            {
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
            PutRawKey(Keys, Time, Time * (1.0f + 0.1f * static_cast<float>(Bone)), Bones[Bone].Position);
        }
        Animation.TransformTracks.push_back({.Channel = Channels[Bone], .TrackType = 0, .Payload = Keys});
    }
    Writer.AddAnimation(Animation);
    Writer.SetExporterVersion({"2", "1", "bench"});
    return Writer.Write();
}

// ---- Codecs ---------------------------------------------------------------------------------

struct Codec
{
    const char* Name;
    std::function<Bytes(const Bytes&)> Compress;
    std::function<bool(const Bytes& Stored, Bytes& Out)> Decompress; // Out arrives sized
};

Bytes ZimbleCompress(zarvel::ZimbleType Type, const Bytes& Data)
{
    zarvel::ZimbleEncoder Encoder;
    zarvel::BeginZimbleEncoder(Encoder, Type, 1);
    zarvel::ZimbleCompressContents(Encoder, Data.data(), static_cast<uint32_t>(Data.size()), nullptr);
    zarvel::FinishZimbleEncoder(Encoder);
    return std::move(Encoder.Stored);
}

bool ZimbleDecompress(zarvel::ZimbleType Type, const Bytes& Stored, Bytes& Out)
{
    const uint32_t Size = static_cast<uint32_t>(Out.size());
    return zarvel::ZimbleDecompress(Type, Stored.data(), Stored.size(), &Size, 1, Out.data());
}

std::vector<Codec> Codecs()
{
    using zarvel::ZimbleType;
    return {
        {"Zimble0", [](const Bytes& D) { return ZimbleCompress(ZimbleType::Zimble0, D); },
         [](const Bytes& S, Bytes& O) { return ZimbleDecompress(ZimbleType::Zimble0, S, O); }},
        {"Zimble1", [](const Bytes& D) { return ZimbleCompress(ZimbleType::Zimble1, D); },
         [](const Bytes& S, Bytes& O) { return ZimbleDecompress(ZimbleType::Zimble1, S, O); }},
        {"zlib -9",
         [](const Bytes& D) {
             uLongf Size = compressBound(D.size());
             Bytes Out(Size);
             if (compress2(Out.data(), &Size, D.data(), D.size(), 9) != Z_OK)
             {
                 return Bytes();
             }
             Out.resize(Size);
             return Out;
         },
         [](const Bytes& S, Bytes& O) {
             uLongf Size = O.size();
             return uncompress(O.data(), &Size, S.data(), S.size()) == Z_OK && Size == O.size();
         }},
        {"zstd -19",
         [](const Bytes& D) {
             Bytes Out(ZSTD_compressBound(D.size()));
             const size_t Size = ZSTD_compress(Out.data(), Out.size(), D.data(), D.size(), 19);
             if (ZSTD_isError(Size))
             {
                 return Bytes();
             }
             Out.resize(Size);
             return Out;
         },
         [](const Bytes& S, Bytes& O) {
             const size_t Size = ZSTD_decompress(O.data(), O.size(), S.data(), S.size());
             return !ZSTD_isError(Size) && Size == O.size();
         }},
        {"xz -6",
         [](const Bytes& D) {
             Bytes Out(lzma_stream_buffer_bound(D.size()));
             size_t Size = 0;
             if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, D.data(), D.size(), Out.data(), &Size,
                                         Out.size()) != LZMA_OK)
             {
                 return Bytes();
             }
             Out.resize(Size);
             return Out;
         },
         [](const Bytes& S, Bytes& O) {
             uint64_t Limit = UINT64_MAX;
             size_t In = 0;
             size_t Size = 0;
             return lzma_stream_buffer_decode(&Limit, 0, nullptr, S.data(), &In, S.size(), O.data(), &Size,
                                              O.size()) == LZMA_OK &&
                    Size == O.size();
         }},
    };
}

// ---- Timing ---------------------------------------------------------------------------------

// Best time of one run, repeating until MinSeconds have passed in total (at least once).
template <typename Work>
double BestSeconds(double MinSeconds, Work&& Run)
{
    double Best = 1e30;
    double Spent = 0.0;
    do
    {
        const auto Start = std::chrono::steady_clock::now();
        Run();
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        Best = std::min(Best, Took.count());
        Spent += Took.count();
    } while (Spent < MinSeconds);
    return Best;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    double MinSeconds = 1.0;
    std::string Only;
    std::string OnlyCodec;
    std::string SamplePath = ZVN2ZV2_SAMPLE_PATH;
    for (int Index = 1; Index < ArgumentCount; ++Index)
    {
        const std::string Argument = Arguments[Index];
        if (Argument == "--seconds" && Index + 1 < ArgumentCount)
        {
            MinSeconds = std::atof(Arguments[++Index]);
        }
        else if (Argument == "--only" && Index + 1 < ArgumentCount)
        {
            Only = Arguments[++Index];
        }
        else if (Argument == "--codec" && Index + 1 < ArgumentCount)
        {
            OnlyCodec = Arguments[++Index];
        }
        else if (!Argument.empty() && Argument[0] != '-')
        {
            SamplePath = Argument;
        }
        else
        {
            std::fprintf(stderr, "usage: bench_zimble [--seconds S] [--only NAME] [--codec NAME] [SAMPLE.zvn]\n");
            return 2;
        }
    }

    struct DataSet
    {
        const char* Name;
        std::function<Bytes()> Make;
    };
    const DataSet DataSets[] = {
        {"mixed", MakeMixed},
        {"sample", [&] { return zvntest::ReadFileBytes(SamplePath); }},
        {"scene", MakeScene},
        {"periodic", MakePeriodic},
    };

    std::printf("%-9s %-9s %10s %10s %7s %10s %10s  %-8s\n", "data", "codec", "input", "stored", "ratio", "comp MB/s",
                "dec MB/s", "crc");
    bool AllExact = true;
    for (const DataSet& Set : DataSets)
    {
        if (std::string(Set.Name).find(Only) == std::string::npos)
        {
            continue;
        }
        const Bytes Data = Set.Make();
        if (Data.empty())
        {
            std::fprintf(stderr, "%s: no data (is %s readable?)\n", Set.Name, SamplePath.c_str());
            AllExact = false;
            continue;
        }
        for (const Codec& C : Codecs())
        {
            if (std::string(C.Name).find(OnlyCodec) == std::string::npos)
            {
                continue;
            }
            Bytes Stored;
            const double CompressSeconds = BestSeconds(MinSeconds, [&] { Stored = C.Compress(Data); });
            Bytes Out(Data.size());
            bool Decoded = true;
            const double DecompressSeconds =
                BestSeconds(MinSeconds, [&] { Decoded = C.Decompress(Stored, Out) && Decoded; });
            // Every run decodes into the same buffer, so the last output is checked; the first
            // run wrote into zeros.
            const bool Exact = Decoded && Out == Data;
            const double MB = static_cast<double>(Data.size()) / 1e6;
            std::printf("%-9s %-9s %10zu %10zu %7.3f %10.2f %10.2f  %08x%s\n", Set.Name, C.Name, Data.size(),
                        Stored.size(),
                        Stored.empty() ? 0.0 : static_cast<double>(Data.size()) / static_cast<double>(Stored.size()),
                        MB / CompressSeconds, MB / DecompressSeconds, zarvel::ComputeCRC32(Stored.data(), Stored.size()),
                        Exact ? "" : "  DECOMPRESSION MISMATCH");
            std::fflush(stdout);
            AllExact = AllExact && Exact && !Stored.empty();
        }
    }
    return AllExact ? 0 : 1;
}
