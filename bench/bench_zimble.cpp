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
//   period3    4 MB of period-3 bytes with a changed byte now and then (about one in 997), as
//              a mesh of many equal vertices gives: nearly every earlier position of the same
//              phase matches up to the next changed byte, the worst case of the match finder.
//   zeros      4 MB of zero bytes: one run.
//   random     4 MB of random bytes: nothing to match.
//   blocks     4 MB of one random 16 KB block repeated, a byte changed in each copy: every
//              position has hundreds of long candidates of the same length.
//   period64   4 MB of a random 64-byte pattern repeated with a changed byte now and then.
// Converted ZV2 sections do not exist yet, so the legacy scene data stands in for them: it holds
// the same kinds of payload (meshes, textures, animation keys) that the converter will put into
// sections. Each data set is given to the Zimble encoders as ONE contents; the file compressor
// gives a section as three contents (its 32-, 16- and 8-bit streams) that share one coder but
// rebuild the models for each, which only matters for small sections.
//
// zlib, zstd and xz are linked into this program alone, never into the product.

#include "rt/zarvel_crc.h"
#include "rt/zarvel_zimble.h"
#include "zimble_data_sets.h"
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

// Deterministic pseudo-random bytes (a 64-bit linear congruential generator's high bytes).
Bytes RandomBytes(size_t Size, uint64_t Seed)
{
    Bytes Data(Size);
    uint64_t State = Seed * 0x9E3779B97F4A7C15ull;
    for (uint8_t& Byte : Data)
    {
        State = State * 6364136223846793005ull + 1442695040888963407ull;
        Byte = static_cast<uint8_t>(State >> 56);
    }
    return Data;
}

// Pattern repeated up to Size bytes, with the byte at every EditEvery-th position changed.
Bytes Repeated(const Bytes& Pattern, size_t Size, size_t EditEvery)
{
    Bytes Data(Size);
    for (size_t Index = 0; Index < Size; ++Index)
    {
        Data[Index] = Pattern[Index % Pattern.size()];
        if (Index % EditEvery == EditEvery - 1)
        {
            Data[Index] = static_cast<uint8_t>(Data[Index] + 1 + Index / EditEvery);
        }
    }
    return Data;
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
        {"mixed", zvntest::MakeZimbleMixedData},
        {"sample", [&] { return zvntest::ReadFileBytes(SamplePath); }},
        {"scene", zvntest::MakeZimbleSceneData},
        {"periodic", zvntest::MakeZimblePeriodicData},
        {"period3", [] { return zvntest::MakeZimblePeriod3Data(4'000'000); }},
        {"zeros", [] { return Bytes(4'000'000, 0); }},
        {"random", [] { return RandomBytes(4'000'000, 1); }},
        {"blocks", [] { return Repeated(RandomBytes(16384, 2), 4'000'000, 16384); }},
        {"period64", [] { return Repeated(RandomBytes(64, 3), 4'000'000, 997); }},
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
