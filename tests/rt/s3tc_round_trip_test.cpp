// Round trips through the S3TC encoders and decoders: synthetic photographs and gradients in
// every form, with a pinned table of PSNR so that any change to the blocks the encoders choose
// fails here until it is pinned again on purpose. Alpha that the form keeps exactly (1-bit and
// explicit 4-bit) is checked pixel for pixel.

#include "rt/zarvel_s3tc_decoder.h"
#include "rt/zarvel_s3tc_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

enum class image_kind
{
    Gradient,
    Photographic,
    PhotographicWithAlpha,
};

uint8_t Clamped(double Value)
{
    return uint8_t(std::clamp(std::lround(Value), 0l, 255l));
}

// Width x Height RGBA 8888 pixels, rows without gaps. The photographs have smooth shading, a
// fine texture, a disc and a bar with sharp edges and mild noise; with alpha, a radial fall-off
// with a hard-edged transparent notch.
std::vector<uint8_t> MakeImage(image_kind Kind, int32_t Width, int32_t Height)
{
    std::vector<uint8_t> Pixels(size_t(Width) * size_t(Height) * 4);
    uint32_t Noise = uint32_t(Width * 7919 + Height);
    const double Pi = 3.14159265358979323846;
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = 0; X < Width; ++X)
        {
            uint8_t* Pixel = &Pixels[(size_t(Y) * size_t(Width) + size_t(X)) * 4];
            Pixel[3] = 255;
            if (Kind == image_kind::Gradient)
            {
                Pixel[0] = uint8_t(255 * X / (Width - 1));
                Pixel[1] = uint8_t(255 * Y / (Height - 1));
                Pixel[2] = uint8_t(255 * (X + Y) / (Width + Height - 2));
                Pixel[3] = uint8_t(255 * (Width - 1 - X) / (Width - 1));
                continue;
            }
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
                Noise = Noise * 1664525u + 1013904223u;
                Pixel[Channel] = Clamped(Value + double(int32_t((Noise >> 8) % 13) - 6));
            }
            if (Kind == image_kind::PhotographicWithAlpha)
            {
                const bool Notch = U > 0.1 && U < 0.25 && V > 0.7;
                Pixel[3] = Notch ? 0 : Clamped(255 * (1.0 - 1.3 * std::hypot(U - 0.5, V - 0.5)));
            }
        }
    }
    return Pixels;
}

// PSNR in dB over the given channels of the pixels inside whole blocks (with OpaqueOnly, of
// those whose source alpha is at least 128); the decoded image is BGRA. Infinity when they are
// equal.
double PSNR(const std::vector<uint8_t>& Source, const std::vector<uint8_t>& Decoded, int32_t Width, int32_t Height,
            int FirstChannel, int Channels, bool OpaqueOnly = false)
{
    const int BGRA[4] = {2, 1, 0, 3}; // decoded byte of R, G, B, A
    double Sum = 0.0;
    double Count = 0.0;
    for (int32_t Y = 0; Y < Height / 4 * 4; ++Y)
    {
        for (int32_t X = 0; X < Width / 4 * 4; ++X)
        {
            const size_t At = (size_t(Y) * size_t(Width) + size_t(X)) * 4;
            if (OpaqueOnly && Source[At + 3] < 128)
            {
                continue;
            }
            for (int C = FirstChannel; C < FirstChannel + Channels; ++C)
            {
                const double Difference = double(Source[At + size_t(C)]) - double(Decoded[At + size_t(BGRA[C])]);
                Sum += Difference * Difference;
                Count += 1.0;
            }
        }
    }
    return Sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / (Sum / Count));
}

constexpr int32_t BestMatch = -1;

struct Pinned
{
    image_kind Kind;
    int32_t Width, Height;
    int32_t Form; // an S3TC format, or BestMatch
    int32_t Kept; // the format decoded: Form, or the one the best match keeps
    double ColorPSNR, AlphaPSNR;
};

// Plausibility, checked before pinning. Colour: four colours per block between 5-6-5
// endpoints give about 37 dB on the gradient (steps of 4 per pixel) and about 26.5 dB on the
// photographs, whose period-5.5 texture and noise of +-6 no 4 x 4 block of four colours
// follows; the colour blocks of formats 0, 2 and 3 are the same, so their colour PSNR is equal.
// 1-bit alpha is measured on its opaque pixels. Alpha: the opaque form decodes 255 (exact on
// opaque photographs, 4.7 dB on the gradient's ramp); 1-bit alpha of a ramp errs by up to 127
// (about 11 dB, 9 on the photograph's radial fall-off); 4-bit nibbles err by up to 15, about 8
// on average, 32 to 33 dB; interpolated alpha follows smooth ramps to within a step or two (49
// to 55 dB), less on the small image whose blocks hold more of the notch's edges. The best
// match keeps interpolated alpha, whose error is the smaller on both.
const Pinned Table[] = {
    {image_kind::Gradient, 64, 64, 0, 0, 37.04, 4.72},
    {image_kind::Gradient, 64, 64, 1, 1, 37.47, 10.86},
    {image_kind::Gradient, 64, 64, 2, 2, 37.04, 32.63},
    {image_kind::Gradient, 64, 64, 3, 3, 37.04, 55.05},
    {image_kind::Gradient, 64, 64, BestMatch, 3, 37.04, 55.05},
    {image_kind::Photographic, 64, 48, 0, 0, 26.55, INFINITY},
    {image_kind::PhotographicWithAlpha, 64, 48, 1, 1, 27.32, 9.00},
    {image_kind::PhotographicWithAlpha, 64, 48, 2, 2, 26.55, 33.13},
    {image_kind::PhotographicWithAlpha, 64, 48, 3, 3, 26.55, 49.29},
    {image_kind::PhotographicWithAlpha, 64, 48, BestMatch, 3, 26.55, 49.29},
    {image_kind::PhotographicWithAlpha, 30, 22, 3, 3, 25.76, 42.17}, // edges outside whole blocks
};

const char* NameOf(image_kind Kind)
{
    return Kind == image_kind::Gradient       ? "Gradient"
           : Kind == image_kind::Photographic ? "Photographic"
                                              : "PhotographicWithAlpha";
}

std::string Decibels(double Value)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.2f", Value);
    return Text;
}

TEST(S3TCRoundTrip, EveryFormDecodesAsPinned)
{
    for (const Pinned& Case : Table)
    {
        const std::string What = std::string(NameOf(Case.Kind)) + " " + std::to_string(Case.Width) + " x " +
                                 std::to_string(Case.Height) + ", form " + std::to_string(Case.Form);
        SCOPED_TRACE(What);
        const std::vector<uint8_t> Source = MakeImage(Case.Kind, Case.Width, Case.Height);
        const int32_t Stride = Case.Width * 4;
        const int32_t Format = Case.Form == BestMatch ? 2 : Case.Form;
        std::vector<uint8_t> Blocks(S3TCBlockBytes(Format, Case.Width, Case.Height));
        int32_t Kept = Case.Form;
        if (Case.Form == BestMatch)
        {
            EncodeBestMatchS3TCImage(Blocks.data(), Blocks.size(), Source.data(), Stride, Case.Width, Case.Height,
                                     Kept);
        }
        else
        {
            EncodeS3TCImage(Case.Form, Blocks.data(), Blocks.size(), Source.data(), Stride, Case.Width, Case.Height);
        }
        EXPECT_EQ(Kept, Case.Kept);
        std::vector<uint8_t> Decoded(Source.size(), 0);
        DecodeS3TCImage(Kept, Blocks.data(), Blocks.size(), Case.Width, Case.Height, Decoded.data());

        // 1-bit alpha's transparent pixels decode as black whatever their colour: its colour is
        // measured on the opaque pixels (the transparent ones are checked below).
        const double Color = PSNR(Source, Decoded, Case.Width, Case.Height, 0, 3, Kept == 1);
        const double Alpha = PSNR(Source, Decoded, Case.Width, Case.Height, 3, 1);
        const std::string Row = "{image_kind::" + std::string(NameOf(Case.Kind)) + ", " + std::to_string(Case.Width) +
                                ", " + std::to_string(Case.Height) + ", " + std::to_string(Case.Form) + ", " +
                                std::to_string(Kept) + ", " + Decibels(Color) + ", " + Decibels(Alpha) + "},";
        EXPECT_NEAR(Color, Case.ColorPSNR, 0.006) << Row;
        if (std::isinf(Case.AlphaPSNR))
        {
            EXPECT_EQ(Alpha, Case.AlphaPSNR) << Row;
        }
        else
        {
            EXPECT_NEAR(Alpha, Case.AlphaPSNR, 0.006) << Row;
        }

        // Alpha that the form keeps exactly: 1-bit alpha decodes 255 or 0 by the 128 threshold
        // (a transparent pixel decodes as black), explicit alpha as 17 x the top nibble; the
        // opaque form decodes 255 everywhere.
        for (int32_t Y = 0; Y < Case.Height / 4 * 4; ++Y)
        {
            for (int32_t X = 0; X < Case.Width / 4 * 4; ++X)
            {
                const size_t At = (size_t(Y) * size_t(Case.Width) + size_t(X)) * 4;
                const int A = Source[At + 3];
                const int Expected = Kept == 0   ? 255
                                     : Kept == 1 ? (A >= 128 ? 255 : 0)
                                     : Kept == 2 ? 17 * (A >> 4)
                                                 : -1;
                if (Expected >= 0)
                {
                    ASSERT_EQ(Decoded[At + 3], Expected) << X << ", " << Y;
                }
                if (Kept == 1 && A < 128)
                {
                    ASSERT_EQ(Decoded[At] | Decoded[At + 1] | Decoded[At + 2], 0) << X << ", " << Y;
                }
            }
        }
    }
}

} // namespace
