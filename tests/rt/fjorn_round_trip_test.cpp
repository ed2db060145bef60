// Whole round trips of images generated here through the Fjorn texture path (BeginFjornTexture
// and EncodeImage), both codecs, luma/chroma and RGB planes, several compression strengths:
// the coded values the encoder reports come back exactly from the level's bytes, the decoded
// image has the level's size, and a pinned table holds every case's byte count and PSNR, so
// that any change to the codecs' output fails here until it is pinned again on purpose.

#include "rt/zarvel_fjorn0_compression.h"
#include "rt/zarvel_fjorn1_compression.h"
#include "rt/zarvel_fjorn_decoding.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_texture.h"
#include "rt/zarvel_texture_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

enum class image_kind
{
    Constant,
    Gradient,
    Noise,
    Photographic,
    Alpha, // the photographic colours under a varying alpha
};

const char* NameOf(image_kind Kind)
{
    switch (Kind)
    {
    case image_kind::Constant:
        return "Constant";
    case image_kind::Gradient:
        return "Gradient";
    case image_kind::Noise:
        return "Noise";
    case image_kind::Photographic:
        return "Photographic";
    case image_kind::Alpha:
        return "Alpha";
    }
    return "?";
}

struct Random
{
    uint32_t State;
    uint32_t Next()
    {
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
};

uint8_t Clamped(double Value)
{
    return uint8_t(std::clamp(std::lround(Value), 0l, 255l));
}

// Width x Height RGBA 8888 pixels, rows without gaps.
std::vector<uint8_t> MakeImage(image_kind Kind, int32_t Width, int32_t Height)
{
    std::vector<uint8_t> Pixels(size_t(Width) * size_t(Height) * 4);
    Random Noise{uint32_t(Width * 7919 + Height)};
    const double Pi = 3.14159265358979323846;
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = 0; X < Width; ++X)
        {
            uint8_t* Pixel = &Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * 4];
            Pixel[3] = 255;
            switch (Kind)
            {
            case image_kind::Constant:
                Pixel[0] = 30;
                Pixel[1] = 160;
                Pixel[2] = 90;
                break;
            case image_kind::Gradient:
                Pixel[0] = uint8_t(255 * X / (Width - 1));
                Pixel[1] = uint8_t(255 * Y / (Height - 1));
                Pixel[2] = uint8_t(255 * (X + Y) / (Width + Height - 2));
                break;
            case image_kind::Noise:
                for (int Channel = 0; Channel < 3; ++Channel)
                {
                    Pixel[Channel] = uint8_t(Noise.Next());
                }
                break;
            case image_kind::Photographic:
            case image_kind::Alpha:
            {
                // Smooth shading, a fine texture, a disc and a bar with sharp edges, mild noise.
                const double U = double(X) / Width;
                const double V = double(Y) / Height;
                const double Disc = std::hypot(U - 0.3, V - 0.4);
                const bool Bar = U > 0.55 && U < 0.85 && V > 0.5 && V < 0.9;
                for (int Channel = 0; Channel < 3; ++Channel)
                {
                    double Value = 120 + 60 * std::sin(2 * Pi * (X / 37.0) + Channel) * std::cos(2 * Pi * Y / 23.0) +
                                   18 * std::sin(2 * Pi * (X + 2 * Y) / 5.5 + 0.7 * Channel);
                    if (Disc < 0.2)
                    {
                        Value = (Channel == 0 ? 225 : 40) + 10 * std::cos(20 * Disc);
                    }
                    else if (Bar)
                    {
                        Value = Channel == 2 ? 200 : 25;
                    }
                    Pixel[Channel] = Clamped(Value + double(int32_t(Noise.Next() % 13) - 6));
                }
                if (Kind == image_kind::Alpha)
                {
                    // A radial fall-off with a hard-edged transparent notch.
                    const bool Notch = U > 0.1 && U < 0.25 && V > 0.7;
                    Pixel[3] = Notch ? 0 : Clamped(255 * (1.0 - 1.3 * std::hypot(U - 0.5, V - 0.5)));
                }
                break;
            }
            }
        }
    }
    return Pixels;
}

// The level the texture path gives: one level of Width x Height, encoded from the source as
// it is (the builder's size is the source's, so nothing is resampled).
std::vector<uint8_t> TextureLevel(const std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height, int32_t Strength,
                                  uint32_t Flags)
{
    TextureBuilder* Builder = BeginFjornTexture(Width, Height, Strength, Flags);
    EncodeImage(Builder, Width, Height, Width * 4, 1, Pixels.data());
    std::vector<uint8_t> Block(GetResultingTextureSize(Builder));
    const texture* Texture = EndTextureInPlace(Builder, Block.data());
    if (Texture == nullptr || Texture->Images.Count != 1 || Texture->Images.Items[0].MIPLevels.Count != 1)
    {
        return {};
    }
    const texture_mip_level& Level = Texture->Images.Items[0].MIPLevels.Items[0];
    return std::vector<uint8_t>(Level.Pixels.Items, Level.Pixels.Items + Level.Pixels.Count);
}

// The planes the texture builder compresses: padded to multiples of 16 by repeating the last
// column and row; luma (R + 2G + B) >> 2, R - G, B - G, A, or with FjornRGBSpace 4R, 4G, 4B, 4A.
std::vector<std::vector<int16_t>> MakePlanes(const std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height,
                                             uint32_t Flags, int32_t PlaneWidth, int32_t PlaneHeight)
{
    const size_t Count = (Flags & FjornHasAlpha) != 0 ? 4 : 3;
    const bool RGB = (Flags & FjornRGBSpace) != 0;
    std::vector<std::vector<int16_t>> Planes(Count, std::vector<int16_t>(size_t(PlaneWidth) * size_t(PlaneHeight)));
    for (int32_t Y = 0; Y < PlaneHeight; ++Y)
    {
        for (int32_t X = 0; X < PlaneWidth; ++X)
        {
            const size_t Source = size_t(std::min(Y, Height - 1)) * size_t(Width) + size_t(std::min(X, Width - 1));
            const uint8_t* P = &Pixels[Source * 4];
            const int32_t Values[4] = {RGB ? 4 * P[0] : (P[0] + 2 * P[1] + P[2]) >> 2, RGB ? 4 * P[1] : P[0] - P[1],
                                       RGB ? 4 * P[2] : P[2] - P[1], RGB ? 4 * P[3] : P[3]};
            for (size_t Plane = 0; Plane < Count; ++Plane)
            {
                Planes[Plane][size_t(Y) * size_t(PlaneWidth) + size_t(X)] = int16_t(Values[Plane]);
            }
        }
    }
    return Planes;
}

// PSNR in dB of the given channels of two RGBA images; infinity when they are equal.
double PSNR(const std::vector<uint8_t>& Source, const std::vector<uint8_t>& Decoded, int FirstChannel, int Channels)
{
    double Sum = 0.0;
    size_t Count = 0;
    for (size_t Pixel = 0; Pixel + 3 < Source.size(); Pixel += 4)
    {
        for (int Channel = FirstChannel; Channel < FirstChannel + Channels; ++Channel)
        {
            const double Error = double(Source[Pixel + size_t(Channel)]) - double(Decoded[Pixel + size_t(Channel)]);
            Sum += Error * Error;
            ++Count;
        }
    }
    if (Sum == 0.0)
    {
        return std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(255.0 * 255.0 / (Sum / double(Count)));
}

// The first coded value that differs, as text; empty when the planes agree everywhere.
std::string FirstDifference(const fjorn_coded_plane& Expected, const fjorn_coded_plane& Actual)
{
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        const std::string Where = "band " + std::to_string(Band);
        if (Actual.Quantiser[Band] != Expected.Quantiser[Band])
        {
            return Where + " quantiser";
        }
        if (Actual.Values[Band].size() != Expected.Values[Band].size())
        {
            return Where + " size";
        }
        for (size_t At = 0; At < Expected.Values[Band].size(); ++At)
        {
            if (Actual.Values[Band][At] != Expected.Values[Band][At])
            {
                return Where + " sample " + std::to_string(At);
            }
        }
    }
    return {};
}

const double Exact = std::numeric_limits<double>::infinity(); // decodes without error
const double NoAlpha = 0.0;                                     // the image has no alpha plane

constexpr fjorn_codec F0 = fjorn_codec::Fjorn0;
constexpr fjorn_codec F1 = fjorn_codec::Fjorn1;
constexpr bool YUV = false;
constexpr bool RGB = true;

struct Pinned
{
    image_kind Image;
    bool RGBSpace;
    int32_t Width, Height;
    fjorn_codec Codec;
    int32_t Strength;
    uint32_t Bytes;   // the level's byte count
    double PSNR;      // of R, G and B together, dB
    double AlphaPSNR; // of alpha, dB
};

using enum image_kind;

// The pinned outcomes, one row per case. Budget = BPP x PW x PH / strength bytes (BPP 3, or 4
// with alpha); both codecs aim at T0 = budget + 72 bytes per plane. PSNR is pinned rounded to
// 0.01 dB. Checked for plausibility before pinning:
// - The constant image takes 196 bytes at every size and strength: 4 header bytes, and per
//   plane 8 record bytes, the 4 flush bytes of an entropy stream that codes only empty row
//   flags (free at Z = PH) and 52 raw bytes (LL flat: 17 bits; 12 flat bands of 33 bits).
//   In RGB planes (4R, 4G, 4B) it decodes exactly. In luma/chroma planes every channel is off
//   by one (48.13 dB): the fixed-point 9/7 low-pass rounds at every level, so a luma of 110 in
//   an 80 x 48 plane gives LL 885 where the inverse's gain of 8 wants 880, and 110.625 rounds
//   to 111. Without the 4x of the RGB planes that rounding reaches the pixels; the same shows
//   as ~51 dB for the other images at strength 1 in luma/chroma against exact (or > 90 dB)
//   in RGB.
// - For each image, mode, size and codec the bytes and the PSNR never rise with the strength
//   (asserted below on the computed values as well).
// - Noise at strength 1 is near lossless: exact or above 90 dB with Fjorn0 in RGB, about 51 dB
//   in luma/chroma; Fjorn1 quantises a little to meet the budget and stays above 48 dB.
// - Fjorn1 lands within 2 % of T0 wherever the unquantised bands do not already fit, except:
//   at strength 1, noise in luma/chroma and the photographic image in RGB at 72 x 40 (+11 %,
//   +4 %: the estimate fits on the first pass, so they are encoded once at quantiser 1 and
//   overshoot); the gradient at strength 15 at 72 x 40 (-5 %: single band moves change it by
//   about 10 %, and the retries alternate between 932 and 1036 bytes); noise in RGB at
//   72 x 40, strengths 15 and 60 (-62 %, -32 %), and at 128 x 128, strength 60 (+17 %). In
//   those noise cases the allocation's Total runs far above the sum of the bands' current
//   rates (12028 against 1342 bits on the first pass at 128 x 128): the candidate search
//   lowers a band's rate when it adopts a quantiser no worse in rate and distortion, and
//   Total is not told, so the greedy steps quantise too far or run out of bands above the
//   target, and the retries do not converge. Kept as the codecs do it.
// - Fjorn0's rate estimate is about one bit per non-zero sample minus sum(n^2) / N per band:
//   far below the real cost, so at strengths up to about 8 (up to 15 for the alpha image in
//   luma/chroma, every strength for the gradient) the unquantised bands fit on the first pass
//   and are encoded once, up to 5 times over the budget. And since the estimate goes negative
//   once bands are quantised, a few quantised chroma bands bring Total under even the
//   smallest targets the retries reach: Fjorn0 has a size floor on hard images (strengths 15
//   and 60 give the same bytes) and cannot reach small budgets.
const Pinned Table[] = {
    {Constant, YUV, 72, 40, F0, 1, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F0, 4, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F0, 15, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F0, 60, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F1, 1, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F1, 4, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F1, 15, 196, 48.13, NoAlpha},
    {Constant, YUV, 72, 40, F1, 60, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F0, 1, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F0, 4, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F0, 15, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F0, 60, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F1, 1, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F1, 4, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F1, 15, 196, 48.13, NoAlpha},
    {Constant, YUV, 128, 128, F1, 60, 196, 48.13, NoAlpha},
    {Constant, RGB, 72, 40, F0, 1, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F0, 4, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F0, 15, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F0, 60, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F1, 1, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F1, 4, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F1, 15, 196, Exact, NoAlpha},
    {Constant, RGB, 72, 40, F1, 60, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F0, 1, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F0, 4, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F0, 15, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F0, 60, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F1, 1, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F1, 4, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F1, 15, 196, Exact, NoAlpha},
    {Constant, RGB, 128, 128, F1, 60, 196, Exact, NoAlpha},
    {Gradient, YUV, 72, 40, F0, 1, 2280, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F0, 4, 2280, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F0, 15, 2280, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F0, 60, 2280, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F1, 1, 2396, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F1, 4, 2396, 51.91, NoAlpha},
    {Gradient, YUV, 72, 40, F1, 15, 932, 50.59, NoAlpha},
    {Gradient, YUV, 72, 40, F1, 60, 412, 50.58, NoAlpha},
    {Gradient, YUV, 128, 128, F0, 1, 2772, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F0, 4, 2772, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F0, 15, 2772, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F0, 60, 2772, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F1, 1, 2888, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F1, 4, 2888, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F1, 15, 2888, 54.27, NoAlpha},
    {Gradient, YUV, 128, 128, F1, 60, 1032, 51.54, NoAlpha},
    {Noise, YUV, 72, 40, F0, 1, 12516, 50.81, NoAlpha},
    {Noise, YUV, 72, 40, F0, 4, 12516, 50.81, NoAlpha},
    {Noise, YUV, 72, 40, F0, 15, 4440, 15.52, NoAlpha},
    {Noise, YUV, 72, 40, F0, 60, 4440, 15.52, NoAlpha},
    {Noise, YUV, 72, 40, F1, 1, 12996, 50.81, NoAlpha},
    {Noise, YUV, 72, 40, F1, 4, 3152, 14.20, NoAlpha},
    {Noise, YUV, 72, 40, F1, 15, 996, 11.32, NoAlpha},
    {Noise, YUV, 72, 40, F1, 60, 400, 10.79, NoAlpha},
    {Noise, YUV, 128, 128, F0, 1, 55504, 50.95, NoAlpha},
    {Noise, YUV, 128, 128, F0, 4, 55504, 50.95, NoAlpha},
    {Noise, YUV, 128, 128, F0, 15, 23256, 13.93, NoAlpha},
    {Noise, YUV, 128, 128, F0, 60, 23256, 13.93, NoAlpha},
    {Noise, YUV, 128, 128, F1, 1, 48500, 48.30, NoAlpha},
    {Noise, YUV, 128, 128, F1, 4, 12668, 15.09, NoAlpha},
    {Noise, YUV, 128, 128, F1, 15, 3512, 11.61, NoAlpha},
    {Noise, YUV, 128, 128, F1, 60, 1024, 10.86, NoAlpha},
    {Noise, RGB, 72, 40, F0, 1, 15548, Exact, NoAlpha},
    {Noise, RGB, 72, 40, F0, 4, 15548, Exact, NoAlpha},
    {Noise, RGB, 72, 40, F0, 15, 4676, 15.99, NoAlpha},
    {Noise, RGB, 72, 40, F0, 60, 4676, 15.98, NoAlpha},
    {Noise, RGB, 72, 40, F1, 1, 11928, 53.11, NoAlpha},
    {Noise, RGB, 72, 40, F1, 4, 3136, 13.94, NoAlpha},
    {Noise, RGB, 72, 40, F1, 15, 376, 10.80, NoAlpha},
    {Noise, RGB, 72, 40, F1, 60, 276, 10.74, NoAlpha},
    {Noise, RGB, 128, 128, F0, 1, 69080, 92.04, NoAlpha},
    {Noise, RGB, 128, 128, F0, 4, 69080, 92.04, NoAlpha},
    {Noise, RGB, 128, 128, F0, 15, 18152, 14.38, NoAlpha},
    {Noise, RGB, 128, 128, F0, 60, 18152, 14.38, NoAlpha},
    {Noise, RGB, 128, 128, F1, 1, 48688, 51.65, NoAlpha},
    {Noise, RGB, 128, 128, F1, 4, 12688, 17.15, NoAlpha},
    {Noise, RGB, 128, 128, F1, 15, 3536, 11.39, NoAlpha},
    {Noise, RGB, 128, 128, F1, 60, 1216, 10.87, NoAlpha},
    {Photographic, YUV, 72, 40, F0, 1, 8308, 50.93, NoAlpha},
    {Photographic, YUV, 72, 40, F0, 4, 8308, 50.93, NoAlpha},
    {Photographic, YUV, 72, 40, F0, 15, 4536, 37.08, NoAlpha},
    {Photographic, YUV, 72, 40, F0, 60, 4536, 37.08, NoAlpha},
    {Photographic, YUV, 72, 40, F1, 1, 8544, 50.93, NoAlpha},
    {Photographic, YUV, 72, 40, F1, 4, 3108, 32.61, NoAlpha},
    {Photographic, YUV, 72, 40, F1, 15, 992, 24.84, NoAlpha},
    {Photographic, YUV, 72, 40, F1, 60, 412, 18.85, NoAlpha},
    {Photographic, YUV, 128, 128, F0, 1, 33908, 50.88, NoAlpha},
    {Photographic, YUV, 128, 128, F0, 4, 33908, 50.88, NoAlpha},
    {Photographic, YUV, 128, 128, F0, 15, 17280, 37.04, NoAlpha},
    {Photographic, YUV, 128, 128, F0, 60, 17280, 37.04, NoAlpha},
    {Photographic, YUV, 128, 128, F1, 1, 34480, 50.88, NoAlpha},
    {Photographic, YUV, 128, 128, F1, 4, 12596, 35.19, NoAlpha},
    {Photographic, YUV, 128, 128, F1, 15, 3468, 28.46, NoAlpha},
    {Photographic, YUV, 128, 128, F1, 60, 1032, 22.51, NoAlpha},
    {Photographic, RGB, 72, 40, F0, 1, 11852, Exact, NoAlpha},
    {Photographic, RGB, 72, 40, F0, 4, 11852, Exact, NoAlpha},
    {Photographic, RGB, 72, 40, F0, 15, 6428, 36.39, NoAlpha},
    {Photographic, RGB, 72, 40, F0, 60, 6428, 36.39, NoAlpha},
    {Photographic, RGB, 72, 40, F1, 1, 12232, Exact, NoAlpha},
    {Photographic, RGB, 72, 40, F1, 4, 3096, 33.60, NoAlpha},
    {Photographic, RGB, 72, 40, F1, 15, 992, 24.51, NoAlpha},
    {Photographic, RGB, 72, 40, F1, 60, 412, 20.16, NoAlpha},
    {Photographic, RGB, 128, 128, F0, 1, 49132, 95.05, NoAlpha},
    {Photographic, RGB, 128, 128, F0, 4, 49132, 95.05, NoAlpha},
    {Photographic, RGB, 128, 128, F0, 15, 24512, 36.84, NoAlpha},
    {Photographic, RGB, 128, 128, F0, 60, 24512, 36.84, NoAlpha},
    {Photographic, RGB, 128, 128, F1, 1, 50144, 95.05, NoAlpha},
    {Photographic, RGB, 128, 128, F1, 4, 12632, 36.02, NoAlpha},
    {Photographic, RGB, 128, 128, F1, 15, 3496, 26.17, NoAlpha},
    {Photographic, RGB, 128, 128, F1, 60, 1036, 21.93, NoAlpha},
    {Alpha, YUV, 72, 40, F0, 1, 9404, 50.93, 54.07},
    {Alpha, YUV, 72, 40, F0, 4, 9404, 50.93, 54.07},
    {Alpha, YUV, 72, 40, F0, 15, 9404, 50.93, 54.07},
    {Alpha, YUV, 72, 40, F0, 60, 6736, 40.70, 47.87},
    {Alpha, YUV, 72, 40, F1, 1, 9700, 50.93, 54.07},
    {Alpha, YUV, 72, 40, F1, 4, 4144, 35.46, 42.85},
    {Alpha, YUV, 72, 40, F1, 15, 1328, 25.62, 34.16},
    {Alpha, YUV, 72, 40, F1, 60, 552, 18.86, 20.39},
    {Alpha, YUV, 128, 128, F0, 1, 36276, 50.88, 54.47},
    {Alpha, YUV, 128, 128, F0, 4, 36276, 50.88, 54.47},
    {Alpha, YUV, 128, 128, F0, 15, 36276, 50.88, 54.47},
    {Alpha, YUV, 128, 128, F0, 60, 24648, 40.41, 52.60},
    {Alpha, YUV, 128, 128, F1, 1, 36928, 50.88, 54.47},
    {Alpha, YUV, 128, 128, F1, 4, 16976, 36.81, 47.10},
    {Alpha, YUV, 128, 128, F1, 15, 4656, 29.38, 40.47},
    {Alpha, YUV, 128, 128, F1, 60, 1384, 23.43, 29.62},
    {Alpha, RGB, 72, 40, F0, 1, 13776, Exact, Exact},
    {Alpha, RGB, 72, 40, F0, 4, 13776, Exact, Exact},
    {Alpha, RGB, 72, 40, F0, 15, 8012, 41.55, 51.57},
    {Alpha, RGB, 72, 40, F0, 60, 8012, 41.55, 51.57},
    {Alpha, RGB, 72, 40, F1, 1, 14240, Exact, Exact},
    {Alpha, RGB, 72, 40, F1, 4, 4136, 35.12, 50.75},
    {Alpha, RGB, 72, 40, F1, 15, 1292, 24.61, 35.26},
    {Alpha, RGB, 72, 40, F1, 60, 548, 20.75, 20.47},
    {Alpha, RGB, 128, 128, F0, 1, 55424, 95.05, Exact},
    {Alpha, RGB, 128, 128, F0, 4, 55424, 95.05, Exact},
    {Alpha, RGB, 128, 128, F0, 15, 30868, 41.12, 55.61},
    {Alpha, RGB, 128, 128, F0, 60, 30868, 41.12, 55.61},
    {Alpha, RGB, 128, 128, F1, 1, 56596, 95.05, Exact},
    {Alpha, RGB, 128, 128, F1, 4, 16836, 38.64, 54.21},
    {Alpha, RGB, 128, 128, F1, 15, 4716, 26.59, 48.03},
    {Alpha, RGB, 128, 128, F1, 60, 1380, 22.53, 30.48},
};

struct Outcome
{
    uint32_t Bytes = 0;
    double PSNR = 0.0;
    double AlphaPSNR = NoAlpha;
};

std::string Describe(const Pinned& Case)
{
    return std::string(NameOf(Case.Image)) + (Case.RGBSpace ? " RGB " : " YUV ") + std::to_string(Case.Width) + "x" +
           std::to_string(Case.Height) + (Case.Codec == F0 ? " Fjorn0" : " Fjorn1") + " strength " +
           std::to_string(Case.Strength);
}

std::string Row(const Pinned& Case, const Outcome& Got)
{
    auto Decibels = [](double Value) {
        if (std::isinf(Value))
        {
            return std::string("Exact");
        }
        if (Value == NoAlpha)
        {
            return std::string("NoAlpha");
        }
        char Text[32];
        std::snprintf(Text, sizeof(Text), "%.2f", Value);
        return std::string(Text);
    };
    return std::string("{") + NameOf(Case.Image) + ", " + (Case.RGBSpace ? "RGB" : "YUV") + ", " +
           std::to_string(Case.Width) + ", " + std::to_string(Case.Height) + ", " + (Case.Codec == F0 ? "F0" : "F1") +
           ", " + std::to_string(Case.Strength) + ", " + std::to_string(Got.Bytes) + ", " + Decibels(Got.PSNR) + ", " +
           Decibels(Got.AlphaPSNR) + "},";
}

void ExpectDecibels(double Pinned, double Got, const std::string& What)
{
    if (std::isinf(Pinned) || Pinned == NoAlpha)
    {
        EXPECT_EQ(Got, Pinned) << What;
    }
    else
    {
        EXPECT_NEAR(Got, Pinned, 0.006) << What;
    }
}

// One case through the texture path and back; failures name the case.
Outcome RoundTrip(const Pinned& Case)
{
    const bool HasAlpha = Case.Image == image_kind::Alpha;
    const uint32_t Flags = (HasAlpha ? uint32_t(FjornHasAlpha) : 0u) | (Case.RGBSpace ? uint32_t(FjornRGBSpace) : 0u) |
                           (Case.Codec == F1 ? uint32_t(FjornUseFjorn1) : 0u);
    const std::vector<uint8_t> Pixels = MakeImage(Case.Image, Case.Width, Case.Height);
    const std::vector<uint8_t> Level = TextureLevel(Pixels, Case.Width, Case.Height, Case.Strength, Flags);

    // The same planes compressed directly give the same bytes, and report their coded values.
    const int32_t PlaneWidth = (Case.Width + 15) / 16 * 16;
    const int32_t PlaneHeight = (Case.Height + 15) / 16 * 16;
    std::vector<std::vector<int16_t>> Planes =
        MakePlanes(Pixels, Case.Width, Case.Height, Flags, PlaneWidth, PlaneHeight);
    const int32_t Count = int32_t(Planes.size());
    int16_t* PlanePointers[4] = {};
    for (int32_t Plane = 0; Plane < Count; ++Plane)
    {
        PlanePointers[Plane] = Planes[size_t(Plane)].data();
    }
    const float Weight[4] = {Case.RGBSpace ? 1.0f : 6.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t Budget = uint32_t(Count * PlaneWidth * PlaneHeight / Case.Strength);
    std::vector<uint8_t> Direct;
    std::vector<fjorn_coded_plane> Coded(static_cast<size_t>(Count));
    const uint32_t Written =
        Case.Codec == F0
            ? CompressFjorn0(Direct, Budget, PlanePointers, Weight, Count, PlaneWidth, PlaneHeight, Coded.data())
            : CompressFjorn1(Direct, Budget, PlanePointers, Weight, Count, PlaneWidth, PlaneHeight, Coded.data());
    EXPECT_EQ(Written, Direct.size());
    EXPECT_TRUE(Direct == Level) << "the texture level is not what the codec writes from the builder's planes";

    std::vector<fjorn_coded_plane> Decoded(static_cast<size_t>(Count));
    std::string Why;
    EXPECT_TRUE(DecodeFjornPlanes(Case.Codec, Level.data(), Level.size(), Count, PlaneWidth, PlaneHeight,
                                  Decoded.data(), &Why))
        << Why;
    for (size_t Plane = 0; Plane < size_t(Count); ++Plane)
    {
        EXPECT_EQ(FirstDifference(Coded[Plane], Decoded[Plane]), "") << "plane " << Plane;
    }

    Outcome Got;
    Got.Bytes = uint32_t(Level.size());
    std::vector<uint8_t> Image;
    if (!DecodeFjornImage(Level.data(), Level.size(), Case.Width, Case.Height, Flags, &Image, &Why))
    {
        ADD_FAILURE() << "DecodeFjornImage: " << Why;
        return Got;
    }
    if (Image.size() != Pixels.size())
    {
        ADD_FAILURE() << "decoded " << Image.size() << " bytes for " << Pixels.size();
        return Got;
    }
    Got.PSNR = PSNR(Pixels, Image, 0, 3);
    if (HasAlpha)
    {
        Got.AlphaPSNR = PSNR(Pixels, Image, 3, 1);
    }
    else
    {
        EXPECT_EQ(PSNR(Pixels, Image, 3, 1), Exact) << "alpha of an image without alpha is not 255";
    }
    return Got;
}

TEST(FjornRoundTrip, CodedValuesComeBackAndOutcomesAreAsPinned)
{
    std::vector<Outcome> Outcomes;
    for (const Pinned& Case : Table)
    {
        SCOPED_TRACE(Describe(Case));
        const Outcome Got = RoundTrip(Case);
        Outcomes.push_back(Got);
        const std::string Repin = "now " + Row(Case, Got);
        EXPECT_EQ(Got.Bytes, Case.Bytes) << Repin;
        ExpectDecibels(Case.PSNR, Got.PSNR, Repin);
        ExpectDecibels(Case.AlphaPSNR, Got.AlphaPSNR, Repin);
    }
    // A stronger compression of the same case never gives more bytes or a better image, so a
    // table pinned again keeps that order too.
    for (size_t Index = 1; Index < std::size(Table); ++Index)
    {
        const Pinned& Before = Table[Index - 1];
        const Pinned& Case = Table[Index];
        if (Before.Image != Case.Image || Before.RGBSpace != Case.RGBSpace || Before.Width != Case.Width ||
            Before.Codec != Case.Codec || Before.Strength >= Case.Strength)
        {
            continue;
        }
        SCOPED_TRACE(Describe(Case));
        EXPECT_LE(Outcomes[Index].Bytes, Outcomes[Index - 1].Bytes);
        EXPECT_LE(Outcomes[Index].PSNR, Outcomes[Index - 1].PSNR);
        EXPECT_LE(Outcomes[Index].AlphaPSNR, Outcomes[Index - 1].AlphaPSNR);
    }
}

} // namespace
