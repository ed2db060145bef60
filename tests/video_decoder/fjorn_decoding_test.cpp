// The Fjorn decoder against the test writer: every coding feature decodes to the planes of the
// writer's own model, and every damage knob decodes without stepping out of bounds (the
// sanitize preset runs these) and reports damage where a malformed stream must be reported.

#include "fjorn_container_writer.h"

#include "video_decoder/fjorn_container.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;
using namespace zarvel::fjorn_test;

std::vector<uint8_t> Plane(const uint8_t* P, size_t Size)
{
    return P ? std::vector<uint8_t>(P, P + Size) : std::vector<uint8_t>{};
}

// Opens, decodes frames 0..Last in order and compares each with the model.
void ExpectModelPlanes(const fjorn_container& C, uint32_t OpenFlags, const std::string& Name)
{
    const std::vector<uint8_t> Bytes = WriteFjornContainer(C);
    FjornDecoder* D = FjornOpen(Bytes.data(), Bytes.size(), OpenFlags);
    ASSERT_NE(D, nullptr) << Name << ": " << FjornGetLastError();
    const bool Alpha = (OpenFlags & FjornAlphaFlag) != 0;
    for (size_t F = 0; F < C.Frames.size(); ++F)
    {
        if (F > 0)
        {
            FjornNextFrame(D);
        }
        ASSERT_EQ(FjornDoFrame(D), 0u) << Name << " frame " << F << ": " << FjornGetLastError();
        const fjorn_model_frame M = ModelFjornFrames(C, F, Alpha);
        const fjorn_frame_view V = FjornCurrentFrame(D);
        ASSERT_EQ(V.LumaWidth, M.LW) << Name;
        ASSERT_EQ(V.LumaHeight, M.LH) << Name;
        const size_t LumaSize = size_t(M.LW) * size_t(M.LH), ChromaSize = size_t(M.CW) * size_t(M.CH);
        EXPECT_EQ(Plane(V.Luma, LumaSize), M.Luma) << Name << " luma, frame " << F;
        EXPECT_EQ(Plane(V.FirstChroma, ChromaSize), M.FirstChroma) << Name << " first chroma, frame " << F;
        EXPECT_EQ(Plane(V.SecondChroma, ChromaSize), M.SecondChroma) << Name << " second chroma, frame " << F;
        EXPECT_EQ(Plane(V.Alpha, M.Alpha.size()), M.Alpha) << Name << " alpha, frame " << F;
    }
    // The copy of whatever was decoded stays inside its buffer.
    std::vector<uint8_t> Pixels(size_t(C.Width) * C.Height * 4);
    EXPECT_EQ(FjornCopyToBuffer(D, Pixels.data(), int32_t(C.Width * 4), C.Height, 0, 0, 5 | FjornCopyAll), 0u);
    FjornClose(D);
}

fjorn_plane Blocks(std::vector<fjorn_block> B)
{
    fjorn_plane P;
    P.Blocks = std::move(B);
    return P;
}

fjorn_container Gray(uint32_t W, uint32_t H, std::vector<fjorn_block> Luma, char Version = 'i')
{
    fjorn_container C;
    C.Version = Version;
    C.Width = W;
    C.Height = H;
    C.VideoFlags = FjornGrayscaleFlag;
    fjorn_frame F;
    F.Luma = Blocks(std::move(Luma));
    C.Frames = {F};
    return C;
}

TEST(FjornDecoding, EveryBlockTypeMatchesTheModel)
{
    struct scene_case
    {
        const char* Name;
        char Version;
        uint32_t W, H, Flags;
        uint32_t Open;
        int RowsPerSegment;
    };
    const scene_case Cases[] = {
        {"1x1", 'i', 1, 1, 0, FjornOpenTexture, 1},
        {"16x16", 'i', 16, 16, 0, FjornOpenTexture, 1},
        {"17x17", 'i', 17, 17, 0, FjornOpenTexture, 1},
        {"64x48 version h", 'h', 64, 48, 0, FjornOpenTexture, 1},
        {"64x48 version g", 'g', 64, 48, 0, FjornOpenTexture, 1},
        {"64x48 version f, segments of three rows", 'f', 64, 48, 0, FjornOpenTexture, 3},
        {"40x72 segments of two rows", 'i', 40, 72, 0, FjornOpenTexture, 2},
        {"48x40 alpha", 'i', 48, 40, FjornAlphaFlag, FjornOpenTextureWithAlpha, 1},
        {"48x40 alpha skipped", 'i', 48, 40, FjornAlphaFlag, FjornOpenTexture, 1},
        {"33x31 grayscale", 'h', 33, 31, FjornGrayscaleFlag, FjornOpenTexture, 1},
        {"40x24 doubling mode in the header", 'i', 40, 24, 0x40000000u, FjornOpenTexture, 1},
    };
    for (const scene_case& S : Cases)
    {
        for (uint32_t Seed = 1; Seed <= 3; ++Seed)
        {
            fjorn_container C = FjornEveryBlockContainer(S.Version, S.W, S.H, S.Flags, 1, Seed);
            for (fjorn_frame& F : C.Frames)
            {
                for (fjorn_plane* P : {&F.Alpha, &F.Luma, &F.FirstChroma, &F.SecondChroma})
                {
                    P->Damage.RowsPerSegment = S.RowsPerSegment;
                }
            }
            ExpectModelPlanes(C, S.Open, std::string(S.Name) + " seed " + std::to_string(Seed));
        }
    }
}

TEST(FjornDecoding, MultiFrameContainers)
{
    // Paired buffers: frames 2 and 3 are inter frames whose Skip, Motion, Residue and Inter
    // blocks read the frame before. Then all key frames: one buffer, the reference the frame
    // being written (Motion overlapping its own block reads a snapshot).
    fjorn_container Paired = FjornEveryBlockContainer('i', 48, 32, 0, 3, 7);
    Paired.Frames[1].Key = false;
    Paired.Frames[2].Key = false;
    Paired.Tracks = {{16, 0x5622, 0}, {8, 0x2B11, 3}};
    for (fjorn_frame& F : Paired.Frames)
    {
        F.AudioPackets = {{1, 2, 3, 4, 5}, {}};
    }
    ExpectModelPlanes(Paired, FjornOpenTexture, "paired");
    ExpectModelPlanes(FjornEveryBlockContainer('h', 48, 32, FjornAlphaFlag, 3, 9), FjornOpenTextureWithAlpha,
                      "all key frames");

    fjorn_container Overlap = Gray(24, 8, {FjornFill(50), FjornMotion(-4, 0), FjornMotion(-3, 0)});
    Overlap.Frames.push_back(Overlap.Frames[0]);
    Overlap.Frames[1].Luma.Blocks = {FjornMotion(3, 0), FjornMotion(-5, 0), FjornSkip()};
    ExpectModelPlanes(Overlap, FjornOpenTexture, "self-overlapping motion");
}

TEST(FjornDecoding, RunEndingsResidueLimitsAndCoefficientPlanes)
{
    fjorn_block Run63;
    Run63.Type = RunBlock;
    Run63.Scan = 2;
    Run63.Runs = {{true, 15}, {false, 15}, {true, 15}, {true, 14}};
    Run63.Colors = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 30, 40, 99};
    fjorn_block Run64 = Run63;
    Run64.Scan = 15;
    Run64.Runs.back().Length = 15;
    Run64.Colors.pop_back();

    fjorn_block Limit0;
    Limit0.Type = ResidueBlock;
    Limit0.Limit = 0;
    Limit0.TopPlane = 3;
    Limit0.Residues = {{0, 9}, {5, -12}, {30, 3}};
    fjorn_block MidGroup = Limit0;
    MidGroup.Limit = 2; // three changes: slots 0, 1 of the group at 0, then stop inside it
    MidGroup.Residues = {{0, -8}, {1, 9}, {2, 10}, {3, 11}};
    fjorn_block Wrapping = Limit0;
    Wrapping.Limit = 127;
    Wrapping.TopPlane = 7;
    Wrapping.Residues = {{0, -200}, {9, 255}, {63, 129}};

    fjorn_block N15;
    N15.Type = IntraBlock;
    N15.DC = 1024;
    N15.N = 15;
    N15.Q = 15;
    N15.Coefficients = {{1, 32767}, {2, -32767}, {63, 16384}, {20, -1}};
    fjorn_block N1 = N15;
    N1.N = 1;
    N1.Q = 0;
    N1.Coefficients = {{3, 1}, {44, -1}, {60, 1}};
    fjorn_block Dc2047 = N15;
    Dc2047.N = 0;
    Dc2047.Q = 0;
    Dc2047.DC = 2047;
    Dc2047.Coefficients.clear();
    fjorn_block InterN = N15;
    InterN.Type = InterBlock;
    InterN.DC = -700;
    InterN.N = 6;
    InterN.Q = 7;
    InterN.MX = -8;
    InterN.Coefficients = {{4, 33}, {24, -63}, {47, 1}};

    ExpectModelPlanes(Gray(40, 16, {Run63, Run64, Limit0, MidGroup, Wrapping, N15, N1, Dc2047, InterN, FjornFill(1)}),
                      FjornOpenTexture, "runs, residues, coefficients");

    // DC 2047 alone at level 0 gives 0 in every pixel (worked by hand: 65504 + 127 >> 8 = 256).
    const std::vector<uint8_t> Bytes = WriteFjornContainer(Gray(8, 8, {Dc2047}));
    FjornDecoder* D = FjornOpen(Bytes.data(), Bytes.size(), FjornOpenTexture);
    ASSERT_NE(D, nullptr);
    ASSERT_EQ(FjornDoFrame(D), 0u);
    const fjorn_frame_view V = FjornCurrentFrame(D);
    for (int Y = 0; Y < 8; ++Y)
    {
        for (int X = 0; X < 8; ++X)
        {
            EXPECT_EQ(V.Luma[Y * V.LumaWidth + X], 0);
        }
    }
    FjornClose(D);
}

TEST(FjornDecoding, ScaledSubTypesPlaceholdersAndClipping)
{
    fjorn_block Intra;
    Intra.Type = IntraBlock;
    Intra.DC = 800;
    Intra.N = 4;
    Intra.Q = 3;
    Intra.Coefficients = {{1, 9}, {2, -5}};
    fjorn_block Invalid = FjornSkip();
    Invalid.Type = 2; // Motion is no sub-block type: the Scaled block writes nothing
    fjorn_block Placeholder;
    Placeholder.Type = ScaledBlock;
    std::array<uint8_t, 64> Raw{};
    for (size_t I = 0; I < 64; ++I)
    {
        Raw[I] = uint8_t(3 * I + 1);
    }
    fjorn_block Run;
    Run.Type = RunBlock;
    Run.Runs = {{true, 15}, {true, 15}, {true, 15}, {true, 15}};
    Run.Colors = {60, 70, 80, 90};
    // 48 x 24 luma: a 48-byte stride equal to the coded width, so the last Scaled block of row 2
    // (column 5) writes columns 40..55 and is clipped at 48.
    fjorn_container C = Gray(48, 24,
                             {FjornScaled(Run), FjornScaled(FjornFill(33)), FjornScaled(Intra),      // row 0
                              Placeholder, Placeholder, Placeholder,                                  // row 1
                              FjornScaled(FjornPattern(5, 250, {1, 2, 4, 8, 16, 32, 64, 128})),
                              FjornScaled(FjornRaw(Raw)), FjornFill(9), FjornScaled(Invalid)});
    ExpectModelPlanes(C, FjornOpenTexture, "scaled luma");

    // Chroma: coded width equals the stride, so a Scaled block in the last column writes past
    // the coded width; with an odd number of block rows the last row's Scaled blocks pass the
    // plane's height. Both are clipped to the plane.
    fjorn_container Chroma = FjornEveryBlockContainer('i', 40, 40, 0, 1, 4); // chroma 24 x 24: 3 x 3 blocks
    Chroma.Frames[0].FirstChroma.Blocks = {FjornFill(1), FjornFill(2), FjornScaled(FjornFill(3)),
                                           FjornFill(4), FjornFill(5), FjornFill(6),
                                           FjornFill(7), FjornScaled(FjornRaw(Raw))};
    ExpectModelPlanes(Chroma, FjornOpenTexture, "scaled chroma clipped");
}

TEST(FjornDecoding, SegmentsRepeatCodesAndBundleForms)
{
    // Rows 0..3 begin with 4, 8, 12 and 32 Skips: repeat codes 12..15 at a segment start (the
    // previous value is 0 there). Forty columns per row.
    std::vector<fjorn_block> B;
    const size_t Leading[4] = {4, 8, 12, 32};
    for (size_t Row = 0; Row < 4; ++Row)
    {
        for (size_t Column = 0; Column < 40; ++Column)
        {
            B.push_back(Column < Leading[Row] ? FjornSkip() : FjornFill(uint8_t(1 + Row * 40 + Column)));
        }
    }
    fjorn_container C = Gray(320, 32, B);
    C.Frames[0].Luma.Selections[BlockTypesSelection] = {13, fjorn_map_kind::Explicit, {6, 0, 15, 14, 13, 12}, 0, 0, {}};
    ExpectModelPlanes(C, FjornOpenTexture, "repeat codes at segment starts");

    // A fill of 40 Fill blocks from one 4-bit value, a Colors fill, motion fills with signs, a
    // Runs fill, and a bundle ended by a zero count while later rows need none.
    std::vector<fjorn_block> Fill(40, FjornFill(77));
    std::vector<fjorn_block> Moves(40, FjornMotion(0, -2));
    Fill.insert(Fill.end(), Moves.begin(), Moves.end());
    ExpectModelPlanes(Gray(320, 16, Fill), FjornOpenTexture, "fills");
}

TEST(FjornDecoding, PlaneBoundariesAndSizes)
{
    // Version 'h' has no luma size: each plane starts at the word after the last one the plane
    // before started. Tune the first chroma plane (the length of one explicit map) until it ends
    // exactly on a word boundary.
    bool Found = false;
    for (size_t Listed = 1; Listed <= 8 && !Found; ++Listed)
    {
        for (uint8_t Fill = 1; Fill < 40 && !Found; ++Fill)
        {
            fjorn_container C = FjornEveryBlockContainer('h', 16, 16, 0, 1, 11);
            fjorn_plane& P = C.Frames[0].FirstChroma;
            P.Blocks = {FjornFill(Fill)};
            P.Selections = {};
            P.Selections[PatternsSelection].Table = 4;
            P.Selections[PatternsSelection].Kind = fjorn_map_kind::Explicit;
            for (size_t I = 0; I < Listed; ++I)
            {
                P.Selections[PatternsSelection].Listed.push_back(uint8_t(I));
            }
            P.Selections[ColorsHighSelection].Table = 7;
            P.Selections[ColorsHighSelection].Kind = fjorn_map_kind::Merge;
            if (FjornPlaneBits(C, P, true) % 32 == 0)
            {
                Found = true;
                ExpectModelPlanes(C, FjornOpenTexture, "chroma ending on a word boundary");
            }
        }
    }
    EXPECT_TRUE(Found);

    // Version 'i': a luma size larger than the luma data (filler words); an alpha section
    // skipped by its size when the alpha plane is not decoded.
    fjorn_container Slack = FjornEveryBlockContainer('i', 24, 24, FjornAlphaFlag, 1, 5);
    Slack.Frames[0].LumaSlackWords = 3;
    Slack.Frames[0].AlphaSlackWords = 2;
    ExpectModelPlanes(Slack, FjornOpenTexture, "luma size with slack, alpha skipped");
    ExpectModelPlanes(Slack, FjornOpenTextureWithAlpha, "luma size with slack, alpha decoded");
}

// Damage that the decoder must survive and report.
TEST(FjornDecoding, DamageIsReported)
{
    struct damage_case
    {
        const char* Name;
        std::function<void(fjorn_container&)> Damage;
        bool OpenMayFail; // header or index damage: the open or the decode fails
    };
    auto Luma = [](fjorn_container& C) -> fjorn_plane& { return C.Frames[0].Luma; };
    const damage_case Cases[] = {
        {"oversized BlockTypes count", [&](fjorn_container& C) { Luma(C).Damage.OversizedCount = BlockTypesBundle; }, false},
        {"oversized Patterns count", [&](fjorn_container& C) { Luma(C).Damage.OversizedCount = PatternsBundle; }, false},
        {"oversized Runs count", [&](fjorn_container& C) { Luma(C).Damage.OversizedCount = RunsBundle; }, false},
        {"short BlockTypes segment", [&](fjorn_container& C) { Luma(C).Damage.ShortSegment = BlockTypesBundle; }, false},
        {"short Colors segment", [&](fjorn_container& C) { Luma(C).Damage.ShortSegment = ColorsBundle; }, false},
        {"short IntraDC segment", [&](fjorn_container& C) { Luma(C).Damage.ShortSegment = IntraDCBundle; }, false},
        {"short Runs segment", [&](fjorn_container& C) { Luma(C).Damage.ShortSegment = RunsBundle; }, false},
        {"ended Colors bundle", [&](fjorn_container& C) { Luma(C).Damage.EndedBundle = ColorsBundle; }, false},
        {"ended XMotion bundle", [&](fjorn_container& C) { Luma(C).Damage.EndedBundle = XMotionBundle; }, false},
        {"ended Patterns bundle", [&](fjorn_container& C) { Luma(C).Damage.EndedBundle = PatternsBundle; }, false},
        {"frame cut in the luma", [](fjorn_container& C) { C.Frames[0].TruncateTo = 40; }, false},
        {"frame cut in the chroma",
         [](fjorn_container& C) { C.Frames[0].TruncateTo = uint32_t(WriteFjornContainer(C).size() - 52 - 8); }, false},
        {"frame cut to nothing", [](fjorn_container& C) { C.Frames[0].TruncateTo = 0; }, false},
        {"huge luma size", [](fjorn_container& C) { C.Frames[0].LumaSizeField = 0xFFFFFFF0u; }, false},
        {"huge alpha size",
         [](fjorn_container& C) {
             C.VideoFlags |= FjornAlphaFlag;
             C.Frames[0].AlphaSizeField = 0x7FFFFFFFu;
         },
         false},
        {"huge audio packet",
         [](fjorn_container& C) {
             C.Tracks = {{4, 0, 0}};
             C.Frames[0].AudioPackets = {{1, 2, 3, 4}};
             C.Frames[0].FirstPacketSizeField = 0xFFFFFFFCu;
         },
         false},
        {"huge frame count", [](fjorn_container& C) { C.FramesField = 0xFFFFFFFFu; }, true},
        {"huge track count", [](fjorn_container& C) { C.TracksField = 0x40000000u; }, true},
        {"width 0", [](fjorn_container& C) { C.WidthField = 0; }, true},
        {"height above 16384", [](fjorn_container& C) { C.HeightField = 16385; }, true},
        {"end entry past the container", [](fjorn_container& C) { C.EndEntry = 0x7FFFFFF0u; }, true},
        {"unsorted index",
         [](fjorn_container& C) {
             C.Frames.push_back(C.Frames[0]);
             C.SwapFirstIndexEntries = true;
         },
         true},
    };
    for (const damage_case& Case : Cases)
    {
        fjorn_container C = FjornEveryBlockContainer('i', 64, 64, 0, 1, 21);
        Case.Damage(C);
        const std::vector<uint8_t> Bytes = WriteFjornContainer(C);
        FjornDecoder* D = FjornOpen(Bytes.data(), Bytes.size(), FjornOpenTextureWithAlpha);
        if (!D)
        {
            EXPECT_TRUE(Case.OpenMayFail) << Case.Name << ": " << FjornGetLastError();
            EXPECT_STRNE(FjornGetLastError(), "") << Case.Name;
            continue;
        }
        EXPECT_NE(FjornDoFrame(D), 0u) << Case.Name;
        EXPECT_STRNE(FjornGetLastError(), "") << Case.Name;
        std::vector<uint8_t> Pixels(64 * 64 * 4);
        FjornCopyToBuffer(D, Pixels.data(), 64 * 4, 64, 0, 0, 5 | FjornCopyAll);
        FjornClose(D);
    }

    // A container cut anywhere: never a read past the cut (the sanitizer watches), and a cut
    // inside the header or the index fails the open.
    const std::vector<uint8_t> Whole = WriteFjornContainer(FjornEveryBlockContainer('h', 24, 24, FjornAlphaFlag, 2, 3));
    for (size_t Size = 0; Size < Whole.size(); Size += 7)
    {
        const std::vector<uint8_t> Cut(Whole.begin(), Whole.begin() + std::ptrdiff_t(Size));
        FjornDecoder* D = FjornOpen(Cut.data(), Cut.size(), FjornOpenTextureWithAlpha);
        if (Size < 44 + 12)
        {
            EXPECT_EQ(D, nullptr) << "cut at " << Size;
        }
        if (D)
        {
            FjornDoFrame(D);
            FjornClose(D);
        }
    }
}

// Malformed streams that the decoder clips: the planes follow the clipping rules.
TEST(FjornDecoding, ClippedDamageFollowsTheClippingRules)
{
    struct clipped_case
    {
        const char* Name;
        fjorn_container C;
    };
    // Block types 0 6 6 6: the tail of two 6s is coded as four repeats.
    fjorn_container Overshoot = Gray(32, 8, {FjornSkip(), FjornFill(1), FjornFill(2), FjornFill(3)});
    Overshoot.Frames[0].Luma.Damage.OvershootRepeats = true;
    fjorn_container Outside = Gray(24, 16, {FjornFill(9), FjornMotion(-15, -15), FjornMotion(15, 15), FjornMotion(-15, 7),
                                            FjornMotion(15, -9), FjornMotion(12, 15)});
    fjorn_block Past;
    Past.Type = RunBlock;
    Past.Runs = {{false, 2}, {true, 15}, {true, 15}, {true, 15}, {true, 15}}; // 3 + 4 x 16 = 67
    Past.Colors = {1, 2, 3, 4, 5, 6, 7};
    fjorn_container Duplicates = Gray(16, 8, {FjornFill(0x71), FjornFill(0x17)});
    Duplicates.Frames[0].Luma.Selections[ColorsLowSelection] = {3, fjorn_map_kind::Explicit, {7, 1, 7, 1}, 0, 0, {}};
    std::vector<fjorn_block> Reserved(3, FjornSkip());
    for (fjorn_block& B : Reserved)
    {
        B.Type = 12;
    }
    std::vector<fjorn_block> Rows = Reserved;
    Rows.insert(Rows.end(), {FjornFill(4), FjornFill(5), FjornFill(6)});
    for (uint8_t T : {10, 11, 15})
    {
        for (fjorn_block& B : Reserved)
        {
            B.Type = T;
        }
        Rows.insert(Rows.end(), Reserved.begin(), Reserved.end());
    }
    fjorn_container Types = Gray(24, 40, Rows);
    const clipped_case Cases[] = {
        {"overshooting repeats", Overshoot},
        {"vectors out of the plane", Outside},
        {"duplicate symbol map", Duplicates},
        {"block types 10 to 15", Types},
        {"a run past pixel 64", Gray(8, 8, {Past})},
    };
    for (const clipped_case& Case : Cases)
    {
        const std::vector<uint8_t> Bytes = WriteFjornContainer(Case.C);
        FjornDecoder* D = FjornOpen(Bytes.data(), Bytes.size(), FjornOpenTexture);
        ASSERT_NE(D, nullptr) << Case.Name;
        // Reported as damage or not, the decode goes on and the planes follow the rules.
        if (FjornDoFrame(D) != 0)
        {
            EXPECT_STRNE(FjornGetLastError(), "") << Case.Name;
        }
        const fjorn_model_frame M = ModelFjornFrames(Case.C, 0, false);
        const fjorn_frame_view V = FjornCurrentFrame(D);
        EXPECT_EQ(Plane(V.Luma, M.Luma.size()), M.Luma) << Case.Name;
        FjornClose(D);
    }
}

} // namespace
namespace
{

// A segment may span block rows; a row that starts with its bundle used up reads a count, so a
// segment reaches only to the last row that takes its entries (a writer that ran on would put
// the decoder out of step).
TEST(FjornDecoding, SegmentsSpanRowsUpToTheLastRowThatNeedsThem)
{
    fjorn_block I1;
    I1.Type = IntraBlock;
    I1.DC = 100;
    fjorn_block I2 = I1;
    I2.DC = 300;
    fjorn_block R;
    R.Type = RunBlock;
    R.Colors = {1, 2, 3, 4};
    R.Runs = {{true, 15}, {true, 15}, {true, 15}, {true, 15}};
    const std::vector<std::vector<fjorn_block>> Cases = {
        {I1, I2, FjornFill(3)}, {FjornFill(3), I2, I1}, {I1, FjornFill(3), FjornFill(4)}, {R, FjornFill(9), R},
        {FjornFill(9), R, FjornSkip()}};
    for (size_t K = 0; K < Cases.size(); ++K)
    {
        for (int Rows = 1; Rows <= 3; ++Rows)
        {
            fjorn_container C = Gray(8, 24, Cases[K]);
            C.Frames[0].Luma.Damage.RowsPerSegment = Rows;
            ExpectModelPlanes(C, FjornOpenTexture, "case " + std::to_string(K) + ", rows " + std::to_string(Rows));
        }
    }
}

} // namespace
