#pragma once

// A test-only writer of Fjorn video containers, from the encoding side of the bitstream. It
// shares only the constant tables with the decoder. A container is described as plain records
// (header fields, audio tracks with packets, frames with key bits, per frame the planes as
// lists of blocks with their values); the writer packs the bundles and the per-block bits and
// computes its own model of the decoded planes, so that tests compare the decoder's planes with
// the model. Damage knobs make malformed containers of every kind the decoder must survive.
//
// The writer throws std::invalid_argument for a description it cannot encode (a value that
// the selected symbol map cannot reach, a colour byte the older variant cannot express, too few
// blocks for a plane, ...); tests describe only what they mean.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarvel::fjorn_test
{

// Bundles in their refill order.
enum fjorn_bundle : int
{
    BlockTypesBundle = 0,
    SubBlockTypesBundle,
    ColorsBundle,
    PatternsBundle,
    XMotionBundle,
    YMotionBundle,
    IntraDCBundle,
    InterDCBundle,
    RunsBundle,
    BundleCount
};

enum fjorn_block_type : uint8_t
{
    SkipBlock = 0,
    ScaledBlock = 1,
    MotionBlock = 2,
    RunBlock = 3,
    ResidueBlock = 4,
    IntraBlock = 5,
    FillBlock = 6,
    InterBlock = 7,
    PatternBlock = 8,
    RawBlock = 9,
};

enum class fjorn_map_kind : uint8_t
{
    Identity, // table 0 only: nothing but the 4-bit table number
    Explicit, // the values of code indices 0..n listed, the rest ascending
    Merge     // pair swaps and merge levels
};

// One code table selection with its symbol map.
struct fjorn_code_selection
{
    uint8_t Table = 0;
    fjorn_map_kind Kind = fjorn_map_kind::Identity;
    // Explicit: 1..8 values (duplicates allowed: a damage case).
    std::vector<uint8_t> Listed;
    // Merge: bit k swaps the pair (2k, 2k + 1); 0..3 merge levels; the choice bits the merges
    // read, taken in order while the merges need them (missing bits read as 0).
    uint8_t SwapBits = 0;
    uint8_t MergeLevels = 0;
    std::vector<uint8_t> MergeChoices;
};

// The symbol map (code index -> value) a selection gives, by the rule of the bitstream.
std::array<uint8_t, 16> FjornSymbolMap(const fjorn_code_selection& Selection);

// One run of a Run block: Length + 1 pixels (Length 0..15), each a new colour or all one.
struct fjorn_run
{
    bool Repeat = false;
    uint8_t Length = 0;
};

// A transform coefficient: slot 1..63 in scan index order, value with |Value| < 2^N.
struct fjorn_coefficient
{
    uint8_t Slot = 1;
    int32_t Value = 0;
};

// A residue slot value: Slot 0..63, Value -255..255 with its top bit at most TopPlane.
struct fjorn_residue
{
    uint8_t Slot = 0;
    int32_t Value = 0;
};

// One block of a plane in decode order. The fields a type does not use are ignored.
struct fjorn_block
{
    uint8_t Type = SkipBlock; // 0..9; 10..15 only through a fill of the BlockTypes bundle
    uint8_t SubType = 0;      // Scaled in an even block row: 3, 5, 6, 8, 9 or any other value
    // Scaled in an odd block row: the placeholder (nothing read or written); the writer knows
    // the row and ignores SubType there.
    int8_t MX = 0, MY = 0; // Motion, Residue, Inter: -15..15
    // Run: scan 0..15, runs, colours in the order taken (a Run ending on 63 pixels takes one
    // more). Fill: 1 colour; Pattern: 2; Raw: 64.
    uint8_t Scan = 0;
    std::vector<fjorn_run> Runs;
    std::vector<uint8_t> Colors;
    std::array<uint8_t, 8> Patterns{}; // Pattern: one byte per row, bit i = column i
    // Intra: IntraDC 0..2047; Inter: InterDC -1023..1023. N magnitude planes, level Q.
    int32_t DC = 0;
    uint8_t N = 0;
    uint8_t Q = 0;
    std::vector<fjorn_coefficient> Coefficients;
    // Residue: change limit 0..127, top plane 0..7.
    uint8_t Limit = 127;
    uint8_t TopPlane = 0;
    std::vector<fjorn_residue> Residues;
};

// Helpers for the common blocks.
fjorn_block FjornFill(uint8_t Color);
fjorn_block FjornSkip();
fjorn_block FjornMotion(int8_t MX, int8_t MY);
fjorn_block FjornRaw(const std::array<uint8_t, 64>& Colors);
fjorn_block FjornPattern(uint8_t C0, uint8_t C1, const std::array<uint8_t, 8>& Rows);
fjorn_block FjornScaled(const fjorn_block& Sub); // Sub.Type becomes the sub-block type

// Damage knobs of one plane; -1 is off.
struct fjorn_plane_damage
{
    int OversizedCount = -1; // this bundle's first segment counts one past what its field allows
                             // or past its capacity, whichever the field reaches
    int ShortSegment = -1;   // this bundle's first non-empty segment is one entry short
    int EndedBundle = -1;    // this bundle's first segment is a zero count though blocks need it
    bool OvershootRepeats = false; // a repeated tail that no code fits exactly uses the next
                                   // larger repeat code (the decoder clips it at the count)
    int RowsPerSegment = 1;  // block rows a segment covers at most (where it fits its capacity)
};

struct fjorn_plane
{
    // Code table selections in their reading order: BlockTypes, SubBlockTypes, sixteen Colors
    // high-nibble contexts, Colors low nibble, Patterns, XMotion, YMotion, Runs.
    std::array<fjorn_code_selection, 23> Selections{};
    std::vector<fjorn_block> Blocks;
    fjorn_plane_damage Damage;
};

// Index of a selection in fjorn_plane::Selections.
inline constexpr int BlockTypesSelection = 0;
inline constexpr int SubBlockTypesSelection = 1;
inline constexpr int ColorsHighSelection = 2; // + context 0..15
inline constexpr int ColorsLowSelection = 18;
inline constexpr int PatternsSelection = 19;
inline constexpr int XMotionSelection = 20;
inline constexpr int YMotionSelection = 21;
inline constexpr int RunsSelection = 22;

struct fjorn_audio_track
{
    uint32_t LargestPacket = 0;
    uint32_t Format = 0;
    uint32_t Identifier = 0;
};

struct fjorn_frame
{
    bool Key = true;
    std::vector<std::vector<uint8_t>> AudioPackets; // one per audio track
    fjorn_plane Alpha;  // written when the container's VideoFlags say alpha
    fjorn_plane Luma;
    fjorn_plane FirstChroma; // not written for grayscale containers
    fjorn_plane SecondChroma;
    // Version 'i': words of filler counted in the luma size after the luma data (a size that
    // disagrees with the decoded length). Alpha: filler words counted in the alpha size.
    uint32_t LumaSlackWords = 0;
    uint32_t AlphaSlackWords = 0;
    // When set, the frame's video part is these bytes instead of the planes (hand-made frames).
    std::optional<std::vector<uint8_t>> RawVideo;
    // When set, the frame's bytes end after this many bytes (the index says so).
    std::optional<uint32_t> TruncateTo;
    // Written in place of the first audio packet's size, the alpha size and the luma size.
    std::optional<uint32_t> FirstPacketSizeField;
    std::optional<uint32_t> AlphaSizeField;
    std::optional<uint32_t> LumaSizeField;
};

inline constexpr uint32_t FjornAlphaFlag = 0x00100000;
inline constexpr uint32_t FjornGrayscaleFlag = 0x00020000;

struct fjorn_container
{
    char Version = 'i'; // 'f', 'g', 'h' or 'i'
    uint32_t Width = 8;
    uint32_t Height = 8;
    uint32_t VideoFlags = 0; // alpha, grayscale, doubling mode << 28
    std::vector<fjorn_audio_track> Tracks;
    std::vector<fjorn_frame> Frames;
    // Header damage.
    std::optional<uint32_t> FramesField;       // written in place of the number of frames
    std::optional<uint32_t> TracksField;       // written in place of the number of tracks
    std::optional<uint32_t> WidthField, HeightField;
    bool SwapFirstIndexEntries = false; // frames 1 and 2 exchange their index entries (unsorted)
    std::optional<uint32_t> EndEntry;   // written in place of the end offset
};

// A plane that uses every block type: Scaled with each sub-type (and an invalid one) in even
// block rows with its placeholders below, Run with varied scans and both endings, Intra, Inter
// and Residue with varied values, motion vectors that stay inside the plane; non-identity code
// tables (explicit and merged maps). Deterministic for a Seed. Colours avoid 0 so that both
// bitstream variants can code them.
fjorn_plane FjornEveryBlockPlane(int32_t CodedWidth, int32_t CodedHeight, int32_t Stride, int32_t PlaneHeight,
                                 uint32_t Seed);

// A container of Frames frames (all key frames) whose planes are FjornEveryBlockPlane.
fjorn_container FjornEveryBlockContainer(char Version, uint32_t Width, uint32_t Height, uint32_t VideoFlags,
                                         size_t Frames, uint32_t Seed);

// The container's bytes.
std::vector<uint8_t> WriteFjornContainer(const fjorn_container& Container);

// The writer's model of the decoded planes of a frame: the frame buffer layout of the decoder.
struct fjorn_model_frame
{
    int32_t LW = 0, LH = 0, CW = 0, CH = 0;
    std::vector<uint8_t> Luma, FirstChroma, SecondChroma, Alpha;
};

// The planes after decoding frames 0..FrameIndex in order, opened with or without the alpha
// plane. Single or paired buffers as the decoder keeps them (single when every frame is a key
// frame; in paired mode the reference is the other buffer).
fjorn_model_frame ModelFjornFrames(const fjorn_container& Container, size_t FrameIndex, bool DecodeAlpha);

// Plane geometry and the bits a plane takes, for tests that aim at word boundaries.
struct fjorn_geometry
{
    int32_t LW, LH, CW, CH;
    int32_t LumaCodedWidth, LumaCodedHeight, ChromaCodedWidth, ChromaCodedHeight;
};
fjorn_geometry FjornGeometry(uint32_t Width, uint32_t Height);
// Bits the plane's data takes (before the padding to a whole word).
uint64_t FjornPlaneBits(const fjorn_container& Container, const fjorn_plane& Plane, bool Chroma);

// The inverse transform of the model: 64 coefficients in natural order, Intra or Inter table.
std::array<int32_t, 64> FjornModelInverseTransform(const std::array<int32_t, 64>& Natural, bool Intra, uint8_t Q);

// The colour byte to code so that the decoder yields Byte, for either variant.
uint8_t FjornCodedColor(uint8_t Byte, bool OlderVariant);

} // namespace zarvel::fjorn_test
