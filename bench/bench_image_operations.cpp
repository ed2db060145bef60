// Times the image resampler on the two jobs the texture builder gives it:
//
//   1. one 4096 x 4096 RGBA image resized to 256 x 256;
//   2. a full MIP chain from 2048 x 2048: levels 1024 x 1024 down to 1 x 1, each resampled from
//      the 2048 x 2048 source (level 0, at the source's size, is the source itself).
//
//   bench_image_operations [REPEATS]     (default 3; the best run of each is reported)
//
// Each job runs with the cubic filter (the builder's) and the box filter. Where stb_image_resize
// is installed (libstb-dev; scripts/install-bench-deps), stbir_resize_uint8 does the same jobs
// on the same images beside it. Its default filter when shrinking is the same cubic (B = C =
// 1/3), but it maps pixel centres where this resampler aligns the corner samples, so the two do
// comparable, not identical, work; the largest byte difference between their 256 x 256 results
// is printed as a check that both did the job. Only this program includes it, never the product.

#include "rt/zarvel_image_operations.h"

#if ZVN2ZV2_HAVE_STB_IMAGE_RESIZE
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using namespace zarvel;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Start, Clock::time_point End)
{
    return std::chrono::duration<double>(End - Start).count();
}

// A square RGBA image of smooth gradients with some noise, so that every channel varies.
std::vector<uint8_t> MakeImage(int32_t Size)
{
    std::vector<uint8_t> Pixels(size_t(Size) * size_t(Size) * 4u);
    uint32_t Noise = 12345u;
    for (int32_t Y = 0; Y < Size; ++Y)
    {
        for (int32_t X = 0; X < Size; ++X)
        {
            Noise = Noise * 1664525u + 1013904223u;
            uint8_t* Pixel = Pixels.data() + (size_t(Y) * size_t(Size) + size_t(X)) * 4u;
            Pixel[0] = uint8_t((X * 255) / Size);
            Pixel[1] = uint8_t((Y * 255) / Size);
            Pixel[2] = uint8_t(((X + Y) * 127) / Size + (Noise >> 28));
            Pixel[3] = uint8_t(Noise >> 24);
        }
    }
    return Pixels;
}

struct Job
{
    const char* Name;
    int32_t SourceSize;
    std::vector<int32_t> DestSizes;
};

// Seconds of the best of Repeats runs of Run().
template <typename Function>
double Best(int32_t Repeats, Function Run)
{
    double BestSeconds = 0.0;
    for (int32_t Repeat = 0; Repeat < Repeats; ++Repeat)
    {
        const Clock::time_point Start = Clock::now();
        if (!Run())
        {
            return -1.0;
        }
        const double Taken = Seconds(Start, Clock::now());
        BestSeconds = (Repeat == 0 || Taken < BestSeconds) ? Taken : BestSeconds;
    }
    return BestSeconds;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    const int32_t Repeats = ArgumentCount > 1 ? std::atoi(Arguments[1]) : 3;
    if (Repeats < 1)
    {
        std::fprintf(stderr, "usage: bench_image_operations [REPEATS]\n");
        return 2;
    }

    std::vector<int32_t> Chain;
    for (int32_t Size = 1024; Size >= 1; Size /= 2)
    {
        Chain.push_back(Size);
    }
    const Job Jobs[] = {{"resize 4096x4096 -> 256x256", 4096, {256}}, {"MIP chain from 2048x2048", 2048, Chain}};

    std::printf("%-30s %-10s %12s", "job", "filter", "seconds");
#if ZVN2ZV2_HAVE_STB_IMAGE_RESIZE
    std::printf(" %14s %8s", "stbir seconds", "ratio");
#endif
    std::printf("\n");

    std::vector<uint8_t> Ours;
    for (const Job& Each : Jobs)
    {
        const std::vector<uint8_t> Source = MakeImage(Each.SourceSize);
        const int32_t SourceStride = Each.SourceSize * 4;
        std::vector<uint8_t> Dest(size_t(Each.DestSizes[0]) * size_t(Each.DestSizes[0]) * 4u);
        const struct
        {
            const char* Name;
            int32_t Filter;
        } Filters[] = {{"cubic", CubicFilter}, {"box", BoxFilter}};
        for (const auto& Filter : Filters)
        {
            const double Taken = Best(Repeats, [&] {
                for (const int32_t Size : Each.DestSizes)
                {
                    if (!ResampleImage(Filter.Filter, Each.SourceSize, Each.SourceSize, SourceStride, Source.data(),
                                       Size, Size, Size * 4, Dest.data()))
                    {
                        return false;
                    }
                }
                return true;
            });
            if (Taken < 0.0)
            {
                std::fprintf(stderr, "ResampleImage failed on %s\n", Each.Name);
                return 1;
            }
            if (Each.DestSizes.size() == 1 && Filter.Filter == CubicFilter)
            {
                Ours = Dest;
            }
            std::printf("%-30s %-10s %12.4f", Each.Name, Filter.Name, Taken);
#if ZVN2ZV2_HAVE_STB_IMAGE_RESIZE
            // stbir_resize_uint8 always uses its default filter (the cubic when shrinking), so
            // it stands beside the cubic row only.
            if (Filter.Filter == CubicFilter)
            {
                const double Theirs = Best(Repeats, [&] {
                    for (const int32_t Size : Each.DestSizes)
                    {
                        if (stbir_resize_uint8(Source.data(), Each.SourceSize, Each.SourceSize, SourceStride,
                                               Dest.data(), Size, Size, Size * 4, 4) == 0)
                        {
                            return false;
                        }
                    }
                    return true;
                });
                std::printf(" %14.4f %8.2f", Theirs, Theirs > 0.0 ? Taken / Theirs : 0.0);
                if (Each.DestSizes.size() == 1)
                {
                    int32_t Largest = 0;
                    for (size_t Byte = 0; Byte < Dest.size(); ++Byte)
                    {
                        const int32_t Difference = std::abs(int32_t(Dest[Byte]) - int32_t(Ours[Byte]));
                        Largest = Difference > Largest ? Difference : Largest;
                    }
                    std::printf("  (largest byte difference %d)", Largest);
                }
            }
#endif
            std::printf("\n");
        }
    }
    return 0;
}
