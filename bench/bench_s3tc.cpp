// Speed and quality of the S3TC encoders on photographs, beside libsquish at its default and
// best settings.
//
//   bench_s3tc [PHOTO ...]     (default: astronaut chelsea coffee)
//
// The photographs are the sample images of python3-skimage, prepared as bench_fjorn_images
// prepares them: resampled to 256 x 256 and 1024 x 1024 with the texture builder's cubic
// filter, and the 1024 x 1024 one tiled 4 x 4 for 4096 x 4096. They have no alpha of their own,
// so the forms with alpha get a radial fall-off (255 at the centre, 0 past the corners' inner
// quarter); the opaque forms encode alpha 255. Each form is encoded once and timed; PSNR over
// R, G and B (and over alpha for the forms with alpha) against the source, through our decoder
// for our blocks and libsquish's own decompression for its blocks. For 1-bit alpha the colour
// PSNR counts the pixels that are opaque in the source. Only this program links libsquish,
// never the product.

#include "rt/zarvel_image_operations.h"
#include "rt/zarvel_s3tc_decoder.h"
#include "rt/zarvel_s3tc_encoder.h"

#include <squish.h>

#include "bench_photographs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::time_point Start, Clock::time_point End)
{
    return std::chrono::duration<double>(End - Start).count();
}

using benchphotos::Image;
using benchphotos::LoadPhoto;
using benchphotos::Resized;
using benchphotos::Tiled;

Image WithAlpha(const Image& From, bool Fall)
{
    Image Out = From;
    for (int32_t Y = 0; Y < Out.Height; ++Y)
    {
        for (int32_t X = 0; X < Out.Width; ++X)
        {
            const double U = (X + 0.5) / Out.Width - 0.5, V = (Y + 0.5) / Out.Height - 0.5;
            const double A = Fall ? 255.0 * (1.0 - 1.6 * std::hypot(U, V)) : 255.0;
            Out.RGBA[(size_t(Y) * Out.Width + size_t(X)) * 4 + 3] = uint8_t(std::clamp(std::lround(A), 0l, 255l));
        }
    }
    return Out;
}

// PSNR of Source against Decoded (RGBA, same layout) over R, G, B or over alpha; with
// OpaqueOnly only pixels whose source alpha is at least 128.
double PSNR(const Image& Source, const Bytes& Decoded, bool Alpha, bool OpaqueOnly)
{
    double Sum = 0.0, Count = 0.0;
    for (size_t At = 0; At < Source.RGBA.size(); At += 4)
    {
        if (OpaqueOnly && Source.RGBA[At + 3] < 128)
        {
            continue;
        }
        for (size_t C = Alpha ? 3 : 0; C < (Alpha ? 4u : 3u); ++C)
        {
            const double D = double(Source.RGBA[At + C]) - double(Decoded[At + C]);
            Sum += D * D;
            Count += 1.0;
        }
    }
    return Sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / (Sum / Count));
}

struct Outcome
{
    double EncodeSeconds;
    double ColorPSNR, AlphaPSNR;
    int Kept;
};

// Our encoder (Form 0 .. 3, or -1 for the best match) and our decoder; BGRA back to RGBA.
Outcome Ours(const Image& Source, int Form)
{
    const int Format = Form < 0 ? 2 : Form;
    Bytes Blocks(zarvel::S3TCBlockBytes(Format, Source.Width, Source.Height));
    Outcome Result = {};
    Result.Kept = Form;
    const Clock::time_point Start = Clock::now();
    if (Form < 0)
    {
        int32_t Kept = 0;
        zarvel::EncodeBestMatchS3TCImage(Blocks.data(), Blocks.size(), Source.RGBA.data(), Source.Width * 4,
                                         Source.Width, Source.Height, Kept);
        Result.Kept = Kept;
    }
    else
    {
        zarvel::EncodeS3TCImage(Form, Blocks.data(), Blocks.size(), Source.RGBA.data(), Source.Width * 4,
                                Source.Width, Source.Height);
    }
    Result.EncodeSeconds = Seconds(Start, Clock::now());
    Bytes Decoded(Source.RGBA.size(), 0);
    zarvel::DecodeS3TCImage(Result.Kept, Blocks.data(), Blocks.size(), Source.Width, Source.Height, Decoded.data());
    for (size_t At = 0; At < Decoded.size(); At += 4)
    {
        std::swap(Decoded[At], Decoded[At + 2]);
    }
    Result.ColorPSNR = PSNR(Source, Decoded, false, Result.Kept == 1);
    Result.AlphaPSNR = PSNR(Source, Decoded, true, false);
    return Result;
}

Outcome Squish(const Image& Source, int Form, int Fit)
{
    const int Kind = Form <= 1 ? squish::kDxt1 : (Form == 2 ? squish::kDxt3 : squish::kDxt5);
    const int Flags = Kind | Fit;
    Bytes Blocks(size_t(squish::GetStorageRequirements(Source.Width, Source.Height, Flags)));
    Outcome Result = {};
    Result.Kept = Form;
    const Clock::time_point Start = Clock::now();
    squish::CompressImage(Source.RGBA.data(), Source.Width, Source.Height, Blocks.data(), Flags);
    Result.EncodeSeconds = Seconds(Start, Clock::now());
    Bytes Decoded(Source.RGBA.size(), 0);
    squish::DecompressImage(Decoded.data(), Source.Width, Source.Height, Blocks.data(), Flags);
    Result.ColorPSNR = PSNR(Source, Decoded, false, Form == 1);
    Result.AlphaPSNR = PSNR(Source, Decoded, true, false);
    return Result;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    std::vector<std::string> Names;
    for (int Index = 1; Index < ArgumentCount; ++Index)
    {
        Names.push_back(Arguments[Index]);
    }
    if (Names.empty())
    {
        Names = {"astronaut", "chelsea", "coffee"};
    }
    const char* FormNames[] = {"DXT1", "DXT1a", "DXT3", "DXT5"};
    std::printf("%-10s %5s %-6s | %9s %7s %7s | %9s %7s %7s | %9s %7s %7s\n", "image", "size", "form", "ours s",
                "RGB dB", "A dB", "sq def s", "RGB dB", "A dB", "sq best s", "RGB dB", "A dB");
    for (const std::string& Name : Names)
    {
        Image Photo;
        const std::string Path = std::string(ZVN2ZV2_PHOTO_DIRECTORY) + "/" + Name + ".png";
        if (!LoadPhoto(Path, &Photo))
        {
            std::fprintf(stderr, "bench_s3tc: cannot read %s (scripts/install-bench-deps)\n", Path.c_str());
            return 1;
        }
        const Image Medium = Resized(Photo, 1024);
        const Image Sizes[] = {Resized(Photo, 256), Medium, Tiled(Medium, 4)};
        for (const Image& Each : Sizes)
        {
            const Image Opaque = WithAlpha(Each, false);
            const Image Faded = WithAlpha(Each, true);
            for (int Form = -1; Form < 4; ++Form)
            {
                const Image& Source = Form == 0 ? Opaque : Faded;
                const Outcome Mine = Ours(Source, Form);
                char Label[16];
                std::snprintf(Label, sizeof(Label), "%s", Form < 0 ? (Mine.Kept == 2 ? "best:3" : "best:5")
                                                                  : FormNames[Form]);
                std::printf("%-10s %5d %-6s | %9.3f %7.2f %7.2f", Name.c_str(), Each.Width, Label, Mine.EncodeSeconds,
                            Mine.ColorPSNR, Mine.AlphaPSNR);
                if (Form >= 0)
                {
                    const Outcome Default = Squish(Source, Form, squish::kColourClusterFit);
                    const Outcome Best = Squish(Source, Form, squish::kColourIterativeClusterFit);
                    std::printf(" | %9.3f %7.2f %7.2f | %9.3f %7.2f %7.2f", Default.EncodeSeconds, Default.ColorPSNR,
                                Default.AlphaPSNR, Best.EncodeSeconds, Best.ColorPSNR, Best.AlphaPSNR);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
