// Scenes with Fjorn textures of legacy formats 2 to 5, made by the container writer, built into
// the tool scene: the RGBA pixels follow from the writer's model of the planes and the colour
// conversion rule, computed here (formats 2 and 3 keep the surface's B, G, R, A byte order,
// formats 4 and 5 are converted to R, G, B, A).

#include "export/zvn2zv2/zvn2zv2_tool_scene.h"

#include "support/fjorn_container_writer.h"
#include "support/log_capture.h"
#include "support/memory_file_reader.h"
#include "support/zvn_scene_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

using namespace zvn2zv2;
using namespace zvntest;
namespace fjorn = zarvel::fjorn_test;

// Takes a written scene through the whole path: bytes under a file name, the ZVN reader, the
// legacy scene, then the tool scene. Tool can be null, so tests check it before use.
struct BuiltScene
{
    LegacyScene Legacy;
    zarvel::MemoryArena* Arena = zarvel::CreateMemoryArena();
    ToolScene* Tool = nullptr;

    explicit BuiltScene(const LegacySceneWriter& Writer)
    {
        MemoryFiles Files;
        Files.Add("scene.zvn", Writer.Write());
        LegacyReadStream Stream("scene.zvn");
        ZVNFile Reader;
        Reader.Load(&Stream);
        LoadLegacyScene(Legacy, Reader, AllSectionsFilter);
        Tool = BuildToolScene("scene.zvn", Legacy, Arena);
    }
    ~BuiltScene()
    {
        if (Tool != nullptr)
        {
            // The tracks have their own release call, which is made while the arena the scene was
            // built with still exists.
            ReleaseAnimationTracks(*Tool);
        }
        zarvel::DestroyMemoryArena(Arena);
    }
    // A copy would release the same tracks and destroy the same arena a second time.
    BuiltScene(const BuiltScene&) = delete;
    BuiltScene& operator=(const BuiltScene&) = delete;
};

int32_t Clamp(int32_t V)
{
    return std::clamp(V, 0, 255);
}

// The pixels a format's texture must hold: Width x Height, 4 bytes each, from the model planes.
std::vector<uint8_t> ExpectedPixels(const fjorn::fjorn_container& C, uint32_t Format, int32_t Width, int32_t Height)
{
    const bool Alpha = (C.VideoFlags & fjorn::FjornAlphaFlag) != 0;
    const fjorn::fjorn_model_frame M = fjorn::ModelFjornFrames(C, 0, true);
    const bool Older = C.Version == 'f' || C.Version == 'g';
    // Starts as zeros, so pixels outside the frame stay zero: an 8x8 frame fills only the top left
    // of a 16x16 image, while a 20x20 frame is cropped to its first 16 rows and columns.
    std::vector<uint8_t> Out(size_t(Width) * size_t(Height) * 4, 0);
    for (int32_t Y = 0; Y < std::min<int32_t>(Height, int32_t(C.Height)); ++Y)
    {
        for (int32_t X = 0; X < std::min<int32_t>(Width, int32_t(C.Width)); ++X)
        {
            // Luma 16 becomes 0, and anything darker is held there. Luma 126 gives (4 * 110 *
            // 19077) >> 16 = 128; luma 255 gives 278, which is why the sums below are clamped.
            const int32_t L = ((4 * std::max(M.Luma[size_t(Y * M.LW + X)] - 16, 0)) * 19077) >> 16;
            // One chroma sample serves a 2x2 block of pixels, and 128 stands for no colour. Luma
            // and chroma planes have their own row widths, LW and CW, which need not equal Width.
            const int32_t First = M.FirstChroma[size_t((Y / 2) * M.CW + X / 2)] - 128;
            const int32_t Second = M.SecondChroma[size_t((Y / 2) * M.CW + X / 2)] - 128;
            // For 'h' and 'i' the first chroma plane is V, the second U; the older versions
            // exchange the red and blue results.
            const int32_t Red = Clamp(L + (Older ? 66084 * Second : 52253 * First) / 32768);
            // The two terms are divided separately, and each division truncates towards zero;
            // adding them first could change the result by one. With L = 128, First = 10 and
            // Second = 0, green is 128 - 8 = 120, and red in version 'i' is 128 + 15 = 143.
            const int32_t Green = Clamp(L + (-26635 * First) / 32768 + (-12804 * Second) / 32768);
            const int32_t Blue = Clamp(L + (Older ? 52253 * First : 66084 * Second) / 32768);
            // Without an alpha plane the expected alpha is 0, not 255.
            const uint8_t A = Alpha ? M.Alpha[size_t(Y * M.LW + X)] : 0;
            const std::array<uint8_t, 4> Surface = {uint8_t(Blue), uint8_t(Green), uint8_t(Red), A};
            uint8_t* P = &Out[size_t(Y * Width + X) * 4];
            if (Format == 2 || Format == 3)
            {
                std::copy(Surface.begin(), Surface.end(), P);
            }
            else
            {
                P[0] = Surface[2];
                P[1] = Surface[1];
                P[2] = Surface[0];
                P[3] = Surface[3];
            }
        }
    }
    return Out;
}

TEST(FjornTextureScenes, FormatsTwoToFiveGiveTheRgbaPixels)
{
    struct texture_case
    {
        const char* Name;
        uint32_t Format;
        char Version;
        uint32_t FrameSize;  // the container's width and height
        int32_t HeaderSize;  // the legacy image header's
        bool AlphaPlane;
        bool Warns;
    };
    // The last two cases give the frame and the image header different sizes; these alone are
    // expected to log a message. The header's size decides the size of the texture.
    const texture_case Cases[] = {
        {"format 2", 2, 'i', 16, 16, false, false},
        {"format 4", 4, 'i', 16, 16, false, false},
        {"format 3 with alpha", 3, 'i', 16, 16, true, false},
        {"format 5 with alpha", 5, 'h', 16, 16, true, false},
        {"format 3 without an alpha plane", 3, 'i', 16, 16, false, false},
        {"format 4, older version", 4, 'g', 16, 16, false, false},
        {"format 2, older version", 2, 'f', 16, 16, false, false},
        {"20x20 frame in a 16x16 header", 5, 'i', 20, 16, true, true},
        {"8x8 frame in a 16x16 header", 4, 'i', 8, 16, false, true},
    };
    for (const texture_case& Case : Cases)
    {
        const fjorn::fjorn_container C = fjorn::FjornEveryBlockContainer(
            Case.Version, Case.FrameSize, Case.FrameSize, Case.AlphaPlane ? fjorn::FjornAlphaFlag : 0, 1, 13 + Case.Format);
        const std::vector<uint8_t> Container = fjorn::WriteFjornContainer(C);
        LegacySceneWriter Writer;
        Writer.AddTexture({.Name = "Brick",
                           .FileName = "brick.tga",
                           .Images = {{.Width = uint32_t(Case.HeaderSize),
                                       .Height = uint32_t(Case.HeaderSize),
                                       .Format = Case.Format,
                                       .Payload = Container}}});
        // Has to exist before the scene is built, so that messages logged during the build are
        // captured.
        LogCapture Log;
        const BuiltScene Built(Writer);
        // The assertions end the test at once, since the lines after them read through these
        // pointers.
        ASSERT_NE(Built.Tool, nullptr) << Case.Name;
        ASSERT_EQ(Built.Tool->TextureCount, 1) << Case.Name;
        const TextureRecord& T = Built.Tool->Textures[0];
        ASSERT_NE(T.Pixels, nullptr) << Case.Name;
        // HasAlpha follows the format, not the container: format 3 without an alpha plane still
        // reports 1, although its alpha bytes are all 0.
        EXPECT_EQ(T.HasAlpha, Case.Format == 3 || Case.Format == 5 ? 1 : 0) << Case.Name;
        const size_t Size = size_t(Case.HeaderSize) * size_t(Case.HeaderSize) * 4;
        EXPECT_EQ(std::vector<uint8_t>(T.Pixels, T.Pixels + Size),
                  ExpectedPixels(C, Case.Format, Case.HeaderSize, Case.HeaderSize))
            << Case.Name;
        const bool Named = std::any_of(Log.Messages.begin(), Log.Messages.end(), [](const LoggedMessage& M) {
            return M.Type == 2 && M.Text.find("Brick") != std::string::npos;
        });
        EXPECT_EQ(Named, Case.Warns) << Case.Name;
    }
}

} // namespace
