// The test writer of Fjorn video containers and its model of the decoded planes. Written from
// the encoding side of the bitstream; it shares only the constant tables with the decoder.

#include "fjorn_container_writer.h"

#include "video_decoder/fjorn_tables.h"

#include <algorithm>
#include <list>
#include <stdexcept>
#include <string>

namespace zarvel::fjorn_test
{
namespace
{

// Encodes a described video into container bytes and computes separately the pixels that a decoder
// should produce from it. WriteFjornContainer builds each frame through VideoPart and
// plane_writer, which first gathers bundle entries per block row and then emits the segments due
// at each row, followed by that row's own bits. ModelFjornFrames walks the same blocks through
// ModelPlane and paints them into buffers. Both paths share AssignRows, CodeCoefficients and
// CodeResidue, so they agree on block positions and coded values. The seeded generators at the end
// produce varied input for both. Descriptions that the format cannot express throw
// std::invalid_argument.
[[noreturn]] void Refuse(const std::string& Why)
{
    throw std::invalid_argument("fjorn_container_writer: " + Why);
}

// Little-endian 32-bit words, each filled from its least significant bit upward.
struct bit_writer
{
    std::vector<uint32_t> Words;
    // Exact number of bits written so far. Words holds this count rounded up to whole words, so
    // the position inside the last word can only be told from here.
    uint64_t Bits = 0;

    // Bits of Value at or above Count are dropped, and a Count of 0 writes nothing, which the
    // coefficient coder relies on at plane 0. Put(5, 3) on an empty writer sets bits 0 and 2 of
    // the first word. Count must not pass 32, the width of the shifted value.
    void Put(uint32_t Value, uint32_t Count)
    {
        for (uint32_t Bit = 0; Bit < Count; ++Bit)
        {
            // A word is added only when its first bit arrives. That keeps Words.back() valid below
            // and leaves no empty word at the end, which would lengthen the plane.
            if (Bits % 32 == 0)
            {
                Words.push_back(0);
            }
            Words.back() |= ((Value >> Bit) & 1u) << (Bits % 32);
            ++Bits;
        }
    }
    // Copies bit by bit because the target usually stands in the middle of a word. Other must be a
    // different writer: appending a writer to itself would raise Other.Bits with every Put, and
    // the loop would not end.
    void Append(const bit_writer& Other)
    {
        for (uint64_t Bit = 0; Bit < Other.Bits; ++Bit)
        {
            Put((Other.Words[Bit / 32] >> (Bit % 32)) & 1u, 1);
        }
    }
};

// Writes into W when it is not null; the same walk serves the map and the bits.
std::array<uint8_t, 16> BuildSymbolMap(const fjorn_code_selection& S, bit_writer* W)
{
    auto Put = [&](uint32_t V, uint32_t N) {
        if (W)
        {
            W->Put(V, N);
        }
    };
    std::array<uint8_t, 16> Map{};
    if (S.Table > 15)
    {
        Refuse("code table above 15");
    }
    Put(S.Table, 4);
    // Table 0 writes its four selection bits and no map description, so a map other than the
    // identity could not be expressed in the stream.
    if (S.Table == 0)
    {
        if (S.Kind != fjorn_map_kind::Identity)
        {
            Refuse("table 0 always has the identity map");
        }
        for (int I = 0; I < 16; ++I)
        {
            Map[I] = uint8_t(I);
        }
        return Map;
    }
    // A 1 bit announces a listed map: the count minus one in 3 bits, then 4 bits per value.
    // Listing 5 and 2 gives the map 5, 2, 0, 1, 3, 4, 6 and so on up to 15.
    if (S.Kind == fjorn_map_kind::Explicit)
    {
        if (S.Listed.empty() || S.Listed.size() > 8)
        {
            Refuse("an explicit map lists 1 to 8 values");
        }
        Put(1, 1);
        Put(uint32_t(S.Listed.size() - 1), 3);
        // Marks the listed values so that the fill below skips them. Listing 5 twice leaves 15
        // unlisted values for 14 places, so 15 drops out of the map and symbol_coder later refuses
        // to code it.
        bool Used[16] = {};
        size_t Out = 0;
        for (uint8_t V : S.Listed)
        {
            Put(V & 15u, 4);
            Map[Out++] = uint8_t(V & 15u);
            Used[V & 15u] = true;
        }
        // The unlisted values fill the rest in ascending order; with duplicates listed there
        // are more of them than places, and the map ends at 16.
        for (int V = 0; V < 16 && Out < 16; ++V)
        {
            if (!Used[V])
            {
                Map[Out++] = uint8_t(V);
            }
        }
        return Map;
    }
    // Merge shuffle (also the identity of a non-zero table: no swaps, no merges).
    const uint8_t Levels = S.Kind == fjorn_map_kind::Merge ? S.MergeLevels : 0;
    const uint8_t Swaps = S.Kind == fjorn_map_kind::Merge ? S.SwapBits : 0;
    if (Levels > 3)
    {
        Refuse("at most 3 merge levels");
    }
    Put(0, 1);
    Put(Levels, 2);
    std::vector<uint8_t> Seq(16);
    for (int I = 0; I < 16; ++I)
    {
        Seq[I] = uint8_t(I);
    }
    // Eight swap bits are written even when no merge level follows. Bit K exchanges the neighbours
    // 2K and 2K + 1, so SwapBits of 1 starts the sequence with 1, 0, 2, 3.
    for (int K = 0; K < 8; ++K)
    {
        const uint32_t Bit = (Swaps >> K) & 1u;
        Put(Bit, 1);
        if (Bit)
        {
            std::swap(Seq[2 * K], Seq[2 * K + 1]);
        }
    }
    // Runs on through all merges and levels, so MergeChoices is one flat list in writing order. A
    // choice past its end counts as 0, which takes from the left run.
    size_t Choice = 0;
    for (int Level = 1; Level <= Levels; ++Level)
    {
        // Level 1 merges runs of 2 into 4, level 2 runs of 4 into 8, and level 3 runs of 8 into
        // all 16, which is why three levels are the most allowed.
        const size_t Run = size_t(1) << Level; // length of each merged input run
        std::vector<uint8_t> Next;
        for (size_t Start = 0; Start < 16; Start += 2 * Run)
        {
            size_t A = 0, B = 0;
            // One bit picks the run that gives the next value, and only while both runs still have
            // some. Merging 0, 1 with 2, 3 by the choices 1, 0, 0 gives 2, 0, 1; the remaining 3
            // is copied without a bit. The number of bits written therefore depends on the choices
            // themselves.
            while (A < Run && B < Run)
            {
                const uint32_t Bit = Choice < S.MergeChoices.size() ? (S.MergeChoices[Choice] & 1u) : 0u;
                ++Choice;
                Put(Bit, 1);
                Next.push_back(Bit ? Seq[Start + Run + B++] : Seq[Start + A++]);
            }
            while (A < Run)
            {
                Next.push_back(Seq[Start + A++]);
            }
            while (B < Run)
            {
                Next.push_back(Seq[Start + Run + B++]);
            }
        }
        Seq = Next;
    }
    std::copy(Seq.begin(), Seq.end(), Map.begin());
    return Map;
}

// Counts the bits needed to hold X: 0 gives 0, 1 gives 1, 5 gives 3 and 512 gives 10. PutDC
// depends on the 0 result to mark a group without differences.
uint32_t BitLength(uint32_t X)
{
    uint32_t N = 0;
    while (X)
    {
        ++N;
        X >>= 1;
    }
    return N;
}

// One coded symbol table: the selection's table and the inverse of its map.
struct symbol_coder
{
    uint8_t Table = 0;
    // For each value, the position in the map that yields it, or -1 when the map does not contain
    // it.
    std::array<int, 16> IndexOf{};

    // Passes no writer, so building a coder emits nothing; plane_writer::Write emits the map's
    // bits in a separate call with the same selection.
    explicit symbol_coder(const fjorn_code_selection& S)
        : Table(S.Table)
    {
        const std::array<uint8_t, 16> Map = BuildSymbolMap(S, nullptr);
        IndexOf.fill(-1);
        // Walks downward so that the lowest position wins when a value is listed twice. With a map
        // starting 5, 5 the value 5 ends with index 0.
        for (int I = 15; I >= 0; --I)
        {
            IndexOf[Map[I]] = I;
        }
    }
    // The code table is indexed by position in the map, not by the value, so the value goes
    // through IndexOf first. Values outside the map are refused here, before any of their bits are
    // written.
    void Put(bit_writer& W, uint32_t Value) const
    {
        if (Value > 15 || IndexOf[Value] < 0)
        {
            Refuse("value " + std::to_string(Value) + " unreachable through the symbol map");
        }
        const fjorn_code_word Word = FjornCodeWords[Table][IndexOf[Value]];
        W.Put(Word.Bits, Word.Length);
    }
};

// ---- Bit-plane coding of coefficients and residues, shared by the bits and the model ----

enum entry_kind
{
    HeadEntry,
    BlockEntry,
    GroupEntry,
    SingleEntry
};
// A set of consecutive slots, beginning at Index, that have not yet become significant. Entries
// split into smaller ones as planes go down, and a slot leaves the list once it is coded.
struct list_entry
{
    entry_kind Kind;
    int Index;
};

// A head covers 20 slots: 4 that are tested one by one when it opens and the 16 of the block entry
// it then becomes. A block splits into four groups of 4.
int EntrySpan(entry_kind Kind)
{
    return Kind == HeadEntry ? 20 : Kind == BlockEntry ? 16 : Kind == GroupEntry ? 4 : 1;
}

// V must be above the smallest 32-bit integer, whose negation overflows.
uint32_t Magnitude(int32_t V)
{
    return uint32_t(V < 0 ? -V : V);
}

// Coefficient slots 1..63 (slot 0 untouched); writes the bits and returns the slot values.
std::array<int32_t, 64> CodeCoefficients(const fjorn_block& B, bit_writer* W)
{
    std::array<int32_t, 64> Target{};
    for (const fjorn_coefficient& C : B.Coefficients)
    {
        // N is tested before it is used as a shift count, and it must also fit the 4-bit field
        // written by CollectBlock. With N at 0 only the value 0 passes, and no plane is coded at
        // all.
        if (C.Slot < 1 || C.Slot > 63 || B.N > 15 || Magnitude(C.Value) >= (1u << B.N))
        {
            Refuse("coefficient outside slots 1..63 or 2^N");
        }
        // When a slot is given more than once, the last value stands.
        Target[C.Slot] = C.Value;
    }
    auto Put = [&](uint32_t V, uint32_t N) {
        if (W)
        {
            W->Put(V, N);
        }
    };
    std::array<int32_t, 64> Out{};
    // The heads at 4, 24 and 44 cover slots 4 to 63 and the singles cover 1 to 3. The list is kept
    // from plane to plane, and its order decides the order of the bits, so a change in how entries
    // are inserted changes the stream.
    std::list<list_entry> List = {{HeadEntry, 4}, {HeadEntry, 24}, {HeadEntry, 44},
                                  {SingleEntry, 1}, {SingleEntry, 2}, {SingleEntry, 3}};
    for (int P = int(B.N) - 1; P >= 0; --P)
    {
        const uint32_t Step = 1u << P;
        auto Significant = [&](int Slot) { return Magnitude(Target[Slot]) >= Step; };
        auto MakeSignificant = [&](int Slot) {
            // A slot still in the list was below twice Step at this plane, so the rest above Step
            // fits in P bits. The value 5 becomes significant at plane 2, where Step is 4: it
            // writes 1 in two bits and then the sign. The whole value is thus finished in one go,
            // with no refinement in lower planes.
            Put(Magnitude(Target[Slot]) - Step, uint32_t(P));
            Put(Target[Slot] < 0 ? 1u : 0u, 1);
            Out[Slot] = Target[Slot];
        };
        // The bit has the opposite sense to the one written for a list entry: here 0 means
        // significant and 1 means not yet.
        auto TestSlots = [&](int K) {
            for (int Slot = K; Slot < K + 4; ++Slot)
            {
                if (Significant(Slot))
                {
                    Put(0, 1);
                    MakeSignificant(Slot);
                }
                else
                {
                    Put(1, 1);
                    // Goes in front of the walk's position, so the slot is not tested again in
                    // this plane but comes early in the next one. Inserting into a std::list
                    // leaves the iterator It valid.
                    List.push_front({SingleEntry, Slot});
                }
            }
        };
        auto It = List.begin();
        while (It != List.end())
        {
            // One bit tells whether anything in the entry's span becomes significant at this
            // plane. On 0 the entry stays as it is for the next plane; on 1 it is coded or split
            // below.
            bool Any = false;
            for (int Slot = It->Index; Slot < It->Index + EntrySpan(It->Kind); ++Slot)
            {
                Any = Any || Significant(Slot);
            }
            Put(Any ? 1u : 0u, 1);
            if (!Any)
            {
                ++It;
                continue;
            }
            switch (It->Kind)
            {
            case SingleEntry:
                MakeSignificant(It->Index);
                It = List.erase(It);
                break;
            case GroupEntry:
            {
                // The index is copied out first because erasing destroys the entry. The order
                // matters for the stream too: TestSlots puts the slots that stay insignificant at
                // the front as singles.
                const int K = It->Index;
                It = List.erase(It);
                TestSlots(K);
                break;
            }
            case HeadEntry:
            {
                // The head turns into its 16-slot block in place, and It does not advance. The
                // next turn of the loop therefore tests that block within the same plane.
                const int I = It->Index;
                *It = {BlockEntry, I + 4};
                TestSlots(I);
                break;
            }
            case BlockEntry:
            {
                const int J = It->Index;
                *It = {GroupEntry, J};
                // The first group replaces the block in place and is tested next. The other three
                // go to the end, so this plane reaches them only after all entries that already
                // stood behind the block.
                List.push_back({GroupEntry, J + 4});
                List.push_back({GroupEntry, J + 8});
                List.push_back({GroupEntry, J + 12});
                break;
            }
            }
        }
    }
    return Out;
}

// Residue slots (8-bit signed, wrapping), stopping after Limit + 1 changes.
std::array<int8_t, 64> CodeResidue(const fjorn_block& B, bit_writer* W)
{
    std::array<int32_t, 64> Target{};
    // Both bounds come from the fields written below: 7 bits for the limit and 3 for the top
    // plane.
    if (B.TopPlane > 7 || B.Limit > 127)
    {
        Refuse("residue top plane above 7 or limit above 127");
    }
    for (const fjorn_residue& R : B.Residues)
    {
        // A top plane of 2 allows magnitudes up to 7. A larger one would have a bit above the
        // first coded plane and could never be announced.
        if (R.Slot > 63 || Magnitude(R.Value) >= (2u << B.TopPlane))
        {
            Refuse("residue outside slots 0..63 or its top plane");
        }
        Target[R.Slot] = R.Value;
    }
    auto Put = [&](uint32_t V, uint32_t N) {
        if (W)
        {
            W->Put(V, N);
        }
    };
    Put(B.Limit, 7);
    Put(B.TopPlane, 3);
    std::array<int8_t, 64> R{};
    // Slot 0 takes part here, unlike in CodeCoefficients, and is covered by the group at the end
    // of the list.
    std::list<list_entry> List = {{HeadEntry, 4}, {HeadEntry, 24}, {HeadEntry, 44}, {GroupEntry, 0}};
    // Kept in the order of discovery, which is also the order in which later planes write the
    // refinement bits.
    std::vector<int> SignificantSlots;
    uint32_t Changes = 0;
    bool Stopped = false;
    // After every change: stop when the counter has reached the limit.
    auto Change = [&]() {
        // The counter is compared before it is raised, so the change that meets the limit still
        // counts. With a limit of 2 the first two changes raise the counter to 2 and the third one
        // stops the coding, which leaves three changes in the result. A limit of 0 allows one.
        if (Changes == B.Limit)
        {
            Stopped = true;
        }
        else
        {
            ++Changes;
        }
    };
    for (int P = B.TopPlane; P >= 0 && !Stopped; --P)
    {
        // At plane 7 the step wraps to -128, so a slot that first appears there holds -128
        // whichever sign was written.
        const int8_t Step = int8_t(uint8_t(1u << P));
        const uint32_t Bit = 1u << P;
        // Taken before the plane's own discoveries, so a slot found in this plane gets its first
        // refinement bit in the next one. In the top plane there is nothing to refine.
        const size_t Refined = SignificantSlots.size();
        for (size_t I = 0; I < Refined && !Stopped; ++I)
        {
            const int Slot = SignificantSlots[I];
            const uint32_t Refine = (Magnitude(Target[Slot]) & Bit) ? 1u : 0u;
            Put(Refine, 1);
            if (Refine)
            {
                // The direction follows the sign of the wrapped running value, not that of the
                // target. A target of 200 with enough limit becomes -128 at plane 7, then -192,
                // which wraps to 64, at plane 6, and 72 at plane 3. Callers must therefore use the
                // returned values and not the requested ones.
                R[Slot] = int8_t(uint8_t(R[Slot] >= 0 ? R[Slot] + Step : R[Slot] - Step));
                // Only a refinement that alters the value counts toward the limit; a refinement
                // bit of 0 costs nothing.
                Change();
            }
        }
        auto Significant = [&](int Slot) { return Magnitude(Target[Slot]) >= Bit && Magnitude(Target[Slot]) < 2 * Bit; };
        auto MakeSignificant = [&](int Slot) {
            SignificantSlots.push_back(Slot);
            const bool Negative = Target[Slot] < 0;
            Put(Negative ? 1u : 0u, 1);
            R[Slot] = int8_t(uint8_t(Negative ? -Step : Step));
            Change();
        };
        auto TestSlots = [&](int K) {
            // When the limit is met inside a group, the remaining slots of the four get no bits,
            // because the stream of this block ends at that change.
            for (int Slot = K; Slot < K + 4 && !Stopped; ++Slot)
            {
                if (Significant(Slot))
                {
                    Put(0, 1);
                    MakeSignificant(Slot);
                }
                else
                {
                    Put(1, 1);
                    List.push_front({SingleEntry, Slot});
                }
            }
        };
        auto It = List.begin();
        while (It != List.end() && !Stopped)
        {
            bool Any = false;
            for (int Slot = It->Index; Slot < It->Index + EntrySpan(It->Kind); ++Slot)
            {
                Any = Any || Significant(Slot);
            }
            Put(Any ? 1u : 0u, 1);
            if (!Any)
            {
                ++It;
                continue;
            }
            switch (It->Kind)
            {
            case SingleEntry:
                MakeSignificant(It->Index);
                It = List.erase(It);
                break;
            case GroupEntry:
            {
                const int K = It->Index;
                It = List.erase(It);
                TestSlots(K);
                break;
            }
            case HeadEntry:
            {
                const int I = It->Index;
                *It = {BlockEntry, I + 4};
                TestSlots(I);
                break;
            }
            case BlockEntry:
            {
                const int J = It->Index;
                *It = {GroupEntry, J};
                List.push_back({GroupEntry, J + 4});
                List.push_back({GroupEntry, J + 8});
                List.push_back({GroupEntry, J + 12});
                break;
            }
            }
        }
    }
    return R;
}

// ---- Planes ----

struct plane_shape
{
    int32_t CodedWidth, CodedHeight, Stride, Height;
    int32_t LumaWidth; // LW: the bundles' capacities
    int MaskStep;
};

// Indexed by bundle number, so its order must match the bundle constants. Both Capacity and
// FieldWidth multiply it by the number of blocks in a row.
const uint32_t PerBlock[BundleCount] = {1, 1, 64, 8, 1, 1, 1, 1, 48};

// Uses the luma width for chroma planes as well. With a luma width of 32 and a factor of 64 this
// gives 512 + 4 * 64 = 768 entries. Sub-block types use half the width because a Scaled block
// spans two columns.
uint32_t Capacity(int Bundle, const plane_shape& S)
{
    const uint32_t Width = uint32_t(Bundle == SubBlockTypesBundle ? S.LumaWidth / 2 : S.LumaWidth);
    return 512 + (Width / 8) * PerBlock[Bundle];
}

// Works from the plane's own coded width, unlike Capacity. A coded width of 24 and a factor of 64
// give 511 + 192 = 703, which needs a 10-bit count. Since the two widths differ, the field may be
// able to state more entries than the bundle can hold, or fewer.
uint32_t FieldWidth(int Bundle, const plane_shape& S)
{
    const uint32_t Width = uint32_t(Bundle == SubBlockTypesBundle ? S.CodedWidth / 2 : S.CodedWidth);
    return BitLength(511 + (Width / 8) * PerBlock[Bundle]);
}

// Picks the sub-block types whose data Write collects for a Scaled block. For other types only the
// type number itself enters the stream.
bool IsSubType(uint8_t T)
{
    return T == RunBlock || T == IntraBlock || T == FillBlock || T == PatternBlock || T == RawBlock;
}

// Rows of blocks: the block indices of each block row.
std::vector<std::vector<size_t>> AssignRows(const fjorn_plane& Plane, const plane_shape& S)
{
    const int32_t Rows = (S.CodedHeight + 7) / 8;
    const int32_t Columns = (S.CodedWidth + 7) / 8;
    std::vector<std::vector<size_t>> Out(static_cast<size_t>(Rows));
    size_t Next = 0;
    for (int32_t R = 0; R < Rows; ++R)
    {
        // A Scaled block takes two columns in every row that lists it, so the row below it needs a
        // Scaled entry of its own. One that begins in the last column simply ends the row.
        for (int32_t C = 0; C < Columns;)
        {
            if (Next >= Plane.Blocks.size())
            {
                Refuse("too few blocks for the plane");
            }
            Out[size_t(R)].push_back(Next);
            C += Plane.Blocks[Next].Type == ScaledBlock ? 2 : 1;
            ++Next;
        }
    }
    // Surplus blocks are refused because they would belong to no row and would be dropped from
    // both the stream and the model.
    if (Next != Plane.Blocks.size())
    {
        Refuse("more blocks than the plane holds");
    }
    return Out;
}

// The colours a Run block takes, checked against its runs.
size_t RunColorCount(const fjorn_block& B)
{
    uint32_t Filled = 0;
    size_t Colors = 0;
    size_t Run = 0;
    // Stops at 63 because a lone last pixel is coded as a single colour without a run. Runs of
    // length 15, 15, 15 and 14 fill 16 + 16 + 16 + 15 = 63 pixels and so leave one colour to add.
    while (Filled < 63)
    {
        if (Run >= B.Runs.size())
        {
            Refuse("a Run block's runs end before pixel 63");
        }
        const fjorn_run& R = B.Runs[Run++];
        if (R.Length > 15)
        {
            Refuse("run length above 15");
        }
        // Only new colours are held to 64 pixels, since each of them takes an entry of its own. A
        // repeated colour may run past the end: it takes one entry whatever its length, and
        // ModelSourceBlock cuts its pixels at 64.
        if (!R.Repeat && Filled + R.Length + 1u > 64)
        {
            Refuse("a run of new colours past pixel 64");
        }
        Colors += R.Repeat ? 1 : R.Length + 1u;
        Filled += R.Length + 1u;
    }
    if (Run != B.Runs.size())
    {
        Refuse("runs after pixel 63");
    }
    return Colors + (Filled == 63 ? 1 : 0);
}

// The bundle entries and the per-block bits of one block (or a Scaled sub-block).
void CollectBlock(const fjorn_block& B, uint8_t Type, std::vector<int32_t> (&Entries)[BundleCount], bit_writer& Bits)
{
    auto Colors = [&](size_t Count) {
        // The count must match exactly. Entries carry no block number and are taken in sequence,
        // so one colour too many or too few would shift those of the blocks that follow.
        if (B.Colors.size() != Count)
        {
            Refuse("block type " + std::to_string(Type) + " takes " + std::to_string(Count) + " colours");
        }
        for (uint8_t C : B.Colors)
        {
            Entries[ColorsBundle].push_back(C);
        }
    };
    auto Motion = [&]() {
        // The magnitude must fit the 4 bits that PutMotion uses when all vectors of a segment are
        // equal.
        if (B.MX < -15 || B.MX > 15 || B.MY < -15 || B.MY > 15)
        {
            Refuse("motion beyond -15..15");
        }
        Entries[XMotionBundle].push_back(B.MX);
        Entries[YMotionBundle].push_back(B.MY);
    };
    // The type comes as an argument because a Scaled block keeps its own kind in B.Type and passes
    // its sub-type here.
    switch (Type)
    {
    case MotionBlock:
        Motion();
        break;
    case RunBlock:
        // The scan number and repeat flags go into the row's bits, while run lengths and colours
        // go into bundles. The runs are checked by RunColorCount before their flags and lengths
        // are added.
        Bits.Put(B.Scan, 4);
        {
            const size_t Count = RunColorCount(B);
            for (const fjorn_run& R : B.Runs)
            {
                Bits.Put(R.Repeat ? 1u : 0u, 1);
                Entries[RunsBundle].push_back(R.Length);
            }
            Colors(Count);
        }
        break;
    case ResidueBlock:
        Motion();
        // Only the bits matter here, so the returned values are dropped. The model calls the same
        // function without a writer to get the values.
        CodeResidue(B, &Bits);
        break;
    case IntraBlock:
    case InterBlock:
        if (Type == InterBlock)
        {
            Motion();
            if (B.DC < -1023 || B.DC > 1023)
            {
                Refuse("InterDC beyond -1023..1023");
            }
        }
        else if (B.DC < 0 || B.DC > 2047)
        {
            Refuse("IntraDC beyond 0..2047");
        }
        Entries[Type == IntraBlock ? IntraDCBundle : InterDCBundle].push_back(B.DC);
        // N comes first because it sets the number of planes in the coefficient bits; Q follows
        // after them.
        Bits.Put(B.N, 4);
        CodeCoefficients(B, &Bits);
        Bits.Put(B.Q, 4);
        break;
    case FillBlock:
        Colors(1);
        break;
    case PatternBlock:
        Colors(2);
        for (uint8_t P : B.Patterns)
        {
            Entries[PatternsBundle].push_back(P);
        }
        break;
    case RawBlock:
        Colors(64);
        break;
    default:
        break; // Skip, 10..15, and sub-block types that write nothing
    }
}

struct plane_writer
{
    // Held by reference, so the plane must outlive the writer.
    const fjorn_plane& Plane;
    plane_shape Shape;
    bool OlderVariant;
    bit_writer W;
    // One coder per entry of Plane.Selections, in the same order, and empty until Write fills it.
    // The Put methods index it by selection number.
    std::vector<symbol_coder> Coders;
    // High half of the last coded colour, which chooses the coder for the next high half. It
    // carries over from one segment and row to the next and starts at 0 for each plane.
    uint32_t ColorContext = 0;

    void PutRepeatList(int Bundle, const std::vector<int32_t>& E)
    {
        const symbol_coder& Coder = Coders[Bundle == BlockTypesBundle ? BlockTypesSelection : SubBlockTypesSelection];
        // Starting from 0 lets a segment open with a repeat code when its first entries are type
        // 0.
        int32_t Previous = 0;
        size_t I = 0;
        while (I < E.size())
        {
            size_t Same = 0;
            while (I + Same < E.size() && E[I + Same] == Previous)
            {
                ++Same;
            }
            const uint32_t Repeats[4] = {4, 8, 12, 32};
            if (Same >= 4)
            {
                // Picks the longest repeat that fits. Six entries of type 3 become a listed 3,
                // then symbol 12 for four repeats, then another listed 3, since fewer than four
                // are left over.
                int Code = 3;
                while (Repeats[Code] > Same)
                {
                    --Code;
                }
                Coder.Put(W, uint32_t(12 + Code));
                I += Repeats[Code];
            }
            else if (Plane.Damage.OvershootRepeats && Same > 0 && I + Same == E.size())
            {
                Coder.Put(W, 12); // four repeats where fewer are left
                I = E.size();
            }
            else
            {
                // Symbols 12 to 15 mean 4, 8, 12 and 32 repeats in this list, so a type with one
                // of those numbers would be taken for a repeat.
                if (E[I] < 0 || E[I] >= 12)
                {
                    Refuse("a listed block type must be below 12 (12..15 only through a fill)");
                }
                Coder.Put(W, uint32_t(E[I]));
                Previous = E[I];
                ++I;
            }
        }
    }

    // The high half goes first, through the coder chosen by the previous colour. With context 0 a
    // coded 0x37 writes 3 through the first of the high coders, sets the context to 3 and then
    // writes 7 through the single low coder. The context must change only after the high half is
    // written.
    void PutColor(uint8_t Byte)
    {
        const uint8_t Coded = FjornCodedColor(Byte, OlderVariant);
        Coders[size_t(ColorsHighSelection) + ColorContext].Put(W, Coded >> 4);
        ColorContext = Coded >> 4u;
        Coders[ColorsLowSelection].Put(W, Coded & 15u);
    }

    static bool AllSame(const std::vector<int32_t>& E)
    {
        return std::all_of(E.begin(), E.end(), [&](int32_t V) { return V == E.front(); });
    }

    // Equal vectors take a short form with a 4-bit magnitude and no symbol coder: three entries of
    // -5 write 1, then 5 in four bits, then the sign bit 1. A zero has no sign bit in either form.
    void PutMotion(const symbol_coder& Coder, const std::vector<int32_t>& E)
    {
        if (E.size() >= 2 && AllSame(E))
        {
            W.Put(1, 1);
            W.Put(Magnitude(E[0]), 4);
            if (E[0] != 0)
            {
                W.Put(E[0] < 0 ? 1u : 0u, 1);
            }
            return;
        }
        W.Put(0, 1);
        for (int32_t M : E)
        {
            Coder.Put(W, Magnitude(M));
            if (M != 0)
            {
                W.Put(M < 0 ? 1u : 0u, 1);
            }
        }
    }

    // The first value is written in full, and the rest as differences in groups of up to eight
    // that share one bit width. For 100, 103, 98 the differences are 3 and -5, so the width 3 is
    // written, then 3 with sign 0 and 5 with sign 1. E must not be empty.
    void PutDC(int Bundle, const std::vector<int32_t>& E)
    {
        if (Bundle == IntraDCBundle)
        {
            W.Put(uint32_t(E[0]), 11);
        }
        else
        {
            W.Put(Magnitude(E[0]), 10);
            if (E[0] != 0)
            {
                W.Put(E[0] < 0 ? 1u : 0u, 1);
            }
        }
        int32_t Previous = E[0];
        for (size_t Start = 1; Start < E.size(); Start += 8)
        {
            const size_t End = std::min(E.size(), Start + 8);
            uint32_t Largest = 0;
            for (size_t I = Start; I < End; ++I)
            {
                Largest = std::max(Largest, Magnitude(E[I] - (I == Start ? Previous : E[I - 1])));
            }
            // A width of 0 says that the whole group repeats the previous value, and nothing
            // follows it. The DC ranges checked in CollectBlock keep differences within 2047, so
            // the width is at most 11 and fits its 4 bits.
            const uint32_t N = BitLength(Largest);
            W.Put(N, 4);
            for (size_t I = Start; I < End; ++I)
            {
                const int32_t D = E[I] - (I == Start ? Previous : E[I - 1]);
                if (N > 0)
                {
                    W.Put(Magnitude(D), N);
                    if (D != 0)
                    {
                        W.Put(D < 0 ? 1u : 0u, 1);
                    }
                }
            }
            Previous = E[End - 1];
        }
    }

    // E must hold at least one entry, because several forms read the first one. Write guarantees
    // this by skipping the call after a count of 0.
    void PutSegment(int Bundle, const std::vector<int32_t>& E)
    {
        switch (Bundle)
        {
        case BlockTypesBundle:
        case SubBlockTypesBundle:
            // A single entry normally goes into the list form, but types from 12 up can only be
            // written as a fill, so they take that form even when alone.
            if (AllSame(E) && (E.size() >= 2 || E[0] >= 12))
            {
                W.Put(1, 1);
                W.Put(uint32_t(E[0]), 4);
            }
            else
            {
                W.Put(0, 1);
                PutRepeatList(Bundle, E);
            }
            break;
        case ColorsBundle:
            if (E.size() >= 2 && AllSame(E))
            {
                W.Put(1, 1);
                // A filled segment moves the colour context on as one listed colour would, however
                // many entries it stands for.
                PutColor(uint8_t(E[0]));
            }
            else
            {
                W.Put(0, 1);
                for (int32_t C : E)
                {
                    PutColor(uint8_t(C));
                }
            }
            break;
        case PatternsBundle:
            for (int32_t P : E)
            {
                // The low half comes first here, the reverse of the order used for colours, and
                // both halves share one coder. There is no flag bit and no short form for equal
                // patterns.
                Coders[PatternsSelection].Put(W, uint32_t(P) & 15u);
                Coders[PatternsSelection].Put(W, uint32_t(P) >> 4);
            }
            break;
        case XMotionBundle:
            PutMotion(Coders[XMotionSelection], E);
            break;
        case YMotionBundle:
            PutMotion(Coders[YMotionSelection], E);
            break;
        case IntraDCBundle:
        case InterDCBundle:
            PutDC(Bundle, E);
            break;
        case RunsBundle:
            if (E.size() >= 2 && AllSame(E))
            {
                W.Put(1, 1);
                W.Put(uint32_t(E[0]), 4);
            }
            else
            {
                W.Put(0, 1);
                for (int32_t N : E)
                {
                    Coders[RunsSelection].Put(W, uint32_t(N));
                }
            }
            break;
        default:
            break;
        }
    }

    void Write()
    {
        // All maps stand at the start of the plane, before the first segment. The writer and the
        // coder get the same selection, so the map in the stream matches the one used to code
        // values.
        for (const fjorn_code_selection& S : Plane.Selections)
        {
            BuildSymbolMap(S, &W);
            Coders.emplace_back(S);
        }
        const std::vector<std::vector<size_t>> Rows = AssignRows(Plane, Shape);
        const size_t RowCount = Rows.size();
        // Per row: each bundle's entries and the per-block bits.
        std::vector<std::array<std::vector<int32_t>, BundleCount>> Entries(RowCount);
        std::vector<bit_writer> RowBits(RowCount);
        // The entries of every row are collected before anything is emitted, because a segment
        // written at one row may hold the entries of several later rows.
        for (size_t R = 0; R < RowCount; ++R)
        {
            std::vector<int32_t> E[BundleCount];
            for (size_t Index : Rows[R])
            {
                const fjorn_block& B = Plane.Blocks[Index];
                E[BlockTypesBundle].push_back(B.Type);
                if (B.Type == ScaledBlock)
                {
                    // A Scaled block covers two block rows but carries its data only in the even
                    // one. The odd row adds just the block type.
                    if (R % 2 == 0)
                    {
                        E[SubBlockTypesBundle].push_back(B.SubType);
                        if (IsSubType(B.SubType))
                        {
                            CollectBlock(B, B.SubType, E, RowBits[R]);
                        }
                    }
                }
                else
                {
                    CollectBlock(B, B.Type, E, RowBits[R]);
                }
            }
            for (int Bundle = 0; Bundle < BundleCount; ++Bundle)
            {
                Entries[R][size_t(Bundle)] = std::move(E[Bundle]);
            }
        }
        // The row at which each bundle's next count is due. A segment that covers rows 0 to 2
        // moves this to 3, and the bundle is passed over in between.
        size_t NextSegment[BundleCount] = {};
        // Set once a count of 0 has been written. After that no further count or entry is emitted
        // for the bundle.
        bool Ended[BundleCount] = {};
        bool Touched[BundleCount] = {};
        bool Shortened[BundleCount] = {};
        for (size_t R = 0; R < RowCount; ++R)
        {
            for (int Bundle = 0; Bundle < BundleCount; ++Bundle)
            {
                if (Ended[Bundle] || NextSegment[Bundle] != R)
                {
                    continue;
                }
                const uint32_t Field = FieldWidth(Bundle, Shape);
                // A segment must fit both the bundle's capacity and its count field. With a luma
                // width of 32, a coded width of 24 and a factor of 64 these are 768 and 1023, so
                // 768 applies.
                const uint32_t Limit = std::min(Capacity(Bundle, Shape), (1u << Field) - 1u);
                std::vector<int32_t> Segment;
                size_t End = R;
                size_t Taken = 0;
                // One past the last row that brought entries. Take a segment that starts at row 2
                // with three rows allowed, where rows 2 and 3 have entries and row 4 has none: the
                // walk ends at 5, but this stays at 4, so the next count falls due at row 4.
                size_t LastNeeded = 0;
                while (End < RowCount)
                {
                    const std::vector<int32_t>& Row = Entries[End][size_t(Bundle)];
                    // Leading rows without entries are always taken in, because the segment may
                    // close only once it holds something. An empty segment would write a count of
                    // 0 and end the bundle although later rows still need it.
                    if (!Segment.empty() &&
                        (Taken >= size_t(std::max(1, Plane.Damage.RowsPerSegment)) || Segment.size() + Row.size() > Limit))
                    {
                        break;
                    }
                    // Counts are due only at the start of a row, so a single row cannot be split
                    // over two segments.
                    if (Row.size() > Limit)
                    {
                        Refuse("a block row needs more entries than a segment holds");
                    }
                    Segment.insert(Segment.end(), Row.begin(), Row.end());
                    ++End;
                    ++Taken;
                    if (!Row.empty())
                    {
                        LastNeeded = End;
                    }
                }
                // Rows after the last one that takes entries would start with the bundle
                // exhausted, where the decoder reads a count: the segment ends before them.
                End = std::max(LastNeeded, R + 1);
                const bool First = !Touched[Bundle];
                Touched[Bundle] = true;
                // Empties the bundle's first segment, which writes a count of 0 and ends the
                // bundle although its blocks may still ask for entries.
                if (First && Plane.Damage.EndedBundle == Bundle)
                {
                    Segment.clear();
                }
                // Removes one entry from the first segment that has any, and does so once per
                // bundle. If that was the only entry, the count becomes 0 and the bundle ends
                // here.
                if (!Shortened[Bundle] && !Segment.empty() && Plane.Damage.ShortSegment == Bundle)
                {
                    Shortened[Bundle] = true;
                    Segment.pop_back();
                }
                if (First && Plane.Damage.OversizedCount == Bundle)
                {
                    // The largest count the field can state. It serves this kind of damage only
                    // when it is above the capacity, so narrower fields are refused. The segment's
                    // real entries still follow the false count.
                    const uint32_t Most = (1u << Field) - 1u;
                    if (Most <= Capacity(Bundle, Shape))
                    {
                        Refuse("the count field cannot pass this bundle's capacity");
                    }
                    W.Put(Most, Field);
                }
                else
                {
                    W.Put(uint32_t(Segment.size()), Field);
                }
                if (Segment.empty())
                {
                    Ended[Bundle] = true;
                    continue;
                }
                PutSegment(Bundle, Segment);
                NextSegment[Bundle] = End;
            }
            // The row's own bits come after all segments due at this row, so the entries that its
            // blocks take have been written before them.
            W.Append(RowBits[R]);
        }
    }
};

// The chroma shape still carries the luma width, since Capacity is computed from it for all
// planes.
plane_shape ShapeOf(const fjorn_container& C, bool Chroma)
{
    const fjorn_geometry G = FjornGeometry(C.Width, C.Height);
    if (Chroma)
    {
        return {G.ChromaCodedWidth, G.ChromaCodedHeight, G.CW, G.CH, G.LW, 2};
    }
    return {G.LumaCodedWidth, G.LumaCodedHeight, G.LW, G.LH, G.LW, 1};
}

bool OlderVariant(const fjorn_container& C)
{
    return C.Version != 'i';
}

// Each plane gets a new writer, so its coders and colour context start afresh. The plane ends on a
// whole word, with the unused high bits of the last one left at 0.
std::vector<uint32_t> PlaneWords(const fjorn_container& C, const fjorn_plane& Plane, bool Chroma)
{
    plane_writer Writer{Plane, ShapeOf(C, Chroma), OlderVariant(C), {}, {}, 0};
    Writer.Write();
    return Writer.W.Words;
}

void PutU32(std::vector<uint8_t>& Out, uint32_t V)
{
    for (int I = 0; I < 4; ++I)
    {
        Out.push_back(uint8_t(V >> (8 * I)));
    }
}

// Every word goes out with its lowest byte first through PutU32, which matches the bit order of
// bit_writer.
void PutWords(std::vector<uint8_t>& Out, const std::vector<uint32_t>& Words)
{
    for (uint32_t W : Words)
    {
        PutU32(Out, W);
    }
}

std::vector<uint8_t> VideoPart(const fjorn_container& C, const fjorn_frame& F)
{
    // Raw bytes replace the entire video part, including the size fields, and the planes of the
    // frame are not encoded.
    if (F.RawVideo)
    {
        return *F.RawVideo;
    }
    std::vector<uint8_t> Out;
    if (C.VideoFlags & FjornAlphaFlag)
    {
        const std::vector<uint32_t> Words = PlaneWords(C, F.Alpha, false);
        // The size counts bytes and includes the field itself and the slack: 10 words with 2 slack
        // words give 4 * (1 + 10 + 2) = 52. An explicit field value replaces this without changing
        // what follows.
        PutU32(Out, F.AlphaSizeField.value_or(uint32_t(4 * (1 + Words.size() + F.AlphaSlackWords))));
        PutWords(Out, Words);
        PutWords(Out, std::vector<uint32_t>(F.AlphaSlackWords, 0xA5A5A5A5u));
    }
    const std::vector<uint32_t> Luma = PlaneWords(C, F.Luma, false);
    // Only version 'i' has a size field ahead of the luma plane. The slack is tied to the same
    // version, since without the field nothing would tell where the chroma planes begin.
    if (C.Version == 'i')
    {
        PutU32(Out, F.LumaSizeField.value_or(uint32_t(4 * (1 + Luma.size() + F.LumaSlackWords))));
    }
    PutWords(Out, Luma);
    if (C.Version == 'i')
    {
        PutWords(Out, std::vector<uint32_t>(F.LumaSlackWords, 0x5A5A5A5Au));
    }
    if (!(C.VideoFlags & FjornGrayscaleFlag))
    {
        PutWords(Out, PlaneWords(C, F.FirstChroma, true));
        PutWords(Out, PlaneWords(C, F.SecondChroma, true));
    }
    return Out;
}

// ---- The model ----

struct model_plane
{
    // Points into a buffer owned by ModelFjornFrames and is not freed here.
    uint8_t* Pixels;
    int32_t Stride, Height;
};

void ModelSourceBlock(const fjorn_block& B, uint8_t Type, std::array<uint8_t, 64>& Out, bool& Writes,
                      const std::array<uint8_t, 64>& Prediction)
{
    Writes = true;
    switch (Type)
    {
    case RunBlock:
    {
        size_t Color = 0;
        uint32_t Filled = 0;
        for (const fjorn_run& R : B.Runs)
        {
            // A repeated run takes its colour once before the loop; a run of new colours takes one
            // per pixel inside it.
            const uint8_t Shared = R.Repeat ? B.Colors[Color++] : 0;
            for (uint32_t I = 0; I <= R.Length && Filled < 64; ++I)
            {
                Out[FjornRunScans[B.Scan & 15u][Filled++]] = R.Repeat ? Shared : B.Colors[Color++];
            }
        }
        // Matches the extra colour counted by RunColorCount when the runs stop one pixel short.
        if (Filled == 63)
        {
            Out[FjornRunScans[B.Scan & 15u][63]] = B.Colors[Color];
        }
        break;
    }
    case ResidueBlock:
    {
        const std::array<int8_t, 64> R = CodeResidue(B, nullptr);
        for (int P = 0; P < 64; ++P)
        {
            // Added as bytes, so the sum wraps instead of being clamped: 250 plus 10 gives 4, and
            // 100 plus -3 gives 97.
            Out[size_t(P)] = uint8_t(Prediction[size_t(P)] + uint8_t(R[FjornScanIndex[P]]));
        }
        break;
    }
    case IntraBlock:
    case InterBlock:
    {
        const std::array<int32_t, 64> Slots = CodeCoefficients(B, nullptr);
        std::array<int32_t, 64> Natural{};
        for (int P = 1; P < 64; ++P)
        {
            Natural[size_t(P)] = Slots[FjornScanIndex[P]];
        }
        // Slot 0 is left out of the coefficient coding, so the DC value is put in here before the
        // transform.
        Natural[0] = int16_t(uint16_t(B.DC));
        const std::array<int32_t, 64> T = FjornModelInverseTransform(Natural, Type == IntraBlock, B.Q);
        for (int P = 0; P < 64; ++P)
        {
            Out[size_t(P)] = uint8_t((Type == InterBlock ? Prediction[size_t(P)] : 0) + uint8_t(T[size_t(P)]));
        }
        break;
    }
    case FillBlock:
        Out.fill(B.Colors[0]);
        break;
    case PatternBlock:
        for (int J = 0; J < 8; ++J)
        {
            for (int I = 0; I < 8; ++I)
            {
                // The lowest bit of a pattern row is its leftmost pixel. A row of 0x01 gives one
                // pixel of the second colour followed by seven of the first.
                Out[size_t(J * 8 + I)] = (B.Patterns[size_t(J)] >> I) & 1u ? B.Colors[1] : B.Colors[0];
            }
        }
        break;
    case RawBlock:
        std::copy(B.Colors.begin(), B.Colors.end(), Out.begin());
        break;
    default:
        // Tells ModelPlane to leave the target pixels as they are, so whatever the buffer held
        // before stays visible.
        Writes = false;
        break;
    }
}

// The 64 reference pixels at (X, Y), the origin clamped into the plane.
std::array<uint8_t, 64> ReadReference(const model_plane& Ref, int32_t X, int32_t Y)
{
    // Clamps the origin and not the single pixels, so the block read is always a whole 8 by 8
    // area. With a stride of 32 an X of -3 becomes 0 and an X of 30 becomes 24.
    X = std::clamp(X, 0, Ref.Stride - 8);
    Y = std::clamp(Y, 0, Ref.Height - 8);
    std::array<uint8_t, 64> Out{};
    for (int J = 0; J < 8; ++J)
    {
        for (int I = 0; I < 8; ++I)
        {
            Out[size_t(J * 8 + I)] = Ref.Pixels[(Y + J) * Ref.Stride + X + I];
        }
    }
    return Out;
}

void ModelPlane(const fjorn_container& C, const fjorn_plane& Plane, bool Chroma, model_plane Dest, model_plane Ref)
{
    const plane_shape S = ShapeOf(C, Chroma);
    const std::vector<std::vector<size_t>> Rows = AssignRows(Plane, S);
    for (size_t R = 0; R < Rows.size(); ++R)
    {
        int32_t X = 0;
        const int32_t Y = int32_t(R) * 8;
        for (size_t Index : Rows[R])
        {
            const fjorn_block& B = Plane.Blocks[Index];
            std::array<uint8_t, 64> Out{};
            bool Writes = false;
            if (B.Type == ScaledBlock)
            {
                if (R % 2 == 0)
                {
                    // Out also fills the prediction parameter. The types accepted by IsSubType do
                    // not read a prediction, so sharing the array has no effect on them.
                    ModelSourceBlock(B, B.SubType, Out, Writes, Out);
                    for (int J = 0; J < 16 && Writes; ++J)
                    {
                        for (int I = 0; I < 16; ++I)
                        {
                            // A Scaled block that begins in the last column or row can reach past
                            // the buffer, so each pixel is tested. Every source pixel covers 2 by
                            // 2 target pixels: row 5, column 9 takes source pixel 2 * 8 + 4 = 20.
                            if (X + I < Dest.Stride && Y + J < Dest.Height)
                            {
                                Dest.Pixels[(Y + J) * Dest.Stride + X + I] = Out[size_t((J / 2) * 8 + I / 2)];
                            }
                        }
                    }
                }
                X += 16;
                continue;
            }
            // Motion applies to these three types only. A Skip block reads the reference at its
            // own position, and other types get a prediction of zeros. The reference is copied
            // before the block is painted, which matters when Dest and Ref are the same buffer.
            const bool Moves = B.Type == MotionBlock || B.Type == ResidueBlock || B.Type == InterBlock;
            const std::array<uint8_t, 64> Prediction =
                B.Type == SkipBlock || Moves ? ReadReference(Ref, X + (Moves ? B.MX : 0), Y + (Moves ? B.MY : 0))
                                             : std::array<uint8_t, 64>{};
            if (B.Type == SkipBlock || B.Type == MotionBlock)
            {
                Out = Prediction;
                Writes = true;
            }
            else
            {
                ModelSourceBlock(B, B.Type, Out, Writes, Prediction);
            }
            for (int J = 0; J < 8 && Writes; ++J)
            {
                for (int I = 0; I < 8; ++I)
                {
                    Dest.Pixels[(Y + J) * Dest.Stride + X + I] = Out[size_t(J * 8 + I)];
                }
            }
            X += 8;
        }
    }
}

} // namespace

std::array<uint8_t, 16> FjornSymbolMap(const fjorn_code_selection& Selection)
{
    return BuildSymbolMap(Selection, nullptr);
}

fjorn_block FjornFill(uint8_t Color)
{
    fjorn_block B;
    B.Type = FillBlock;
    B.Colors = {Color};
    return B;
}

// Sets no member, so the result rests entirely on the defaults of fjorn_block.
fjorn_block FjornSkip()
{
    return fjorn_block{};
}

fjorn_block FjornMotion(int8_t MX, int8_t MY)
{
    fjorn_block B;
    B.Type = MotionBlock;
    B.MX = MX;
    B.MY = MY;
    return B;
}

fjorn_block FjornRaw(const std::array<uint8_t, 64>& Colors)
{
    fjorn_block B;
    B.Type = RawBlock;
    B.Colors.assign(Colors.begin(), Colors.end());
    return B;
}

fjorn_block FjornPattern(uint8_t C0, uint8_t C1, const std::array<uint8_t, 8>& Rows)
{
    fjorn_block B;
    B.Type = PatternBlock;
    B.Colors = {C0, C1};
    B.Patterns = Rows;
    return B;
}

fjorn_block FjornScaled(const fjorn_block& Sub)
{
    fjorn_block B = Sub;
    B.SubType = Sub.Type;
    B.Type = ScaledBlock;
    return B;
}

uint8_t FjornCodedColor(uint8_t Byte, bool Older)
{
    if (!Older)
    {
        return Byte;
    }
    // The older variant maps b < 128 to 128 + b and b >= 128 to 128 - (b AND 0x7F): 0 has no
    // coding, 128 has two (0 is used).
    if (Byte >= 128)
    {
        // 200 is coded as 72 and 128 as 0. Below 128 the last line applies, so 1 is coded as 255
        // and 127 as 129.
        return uint8_t(Byte - 128);
    }
    if (Byte == 0)
    {
        Refuse("colour 0 cannot be coded in the older variant");
    }
    return uint8_t(256 - Byte);
}

// Chroma sizes are rounded up to 8 first and luma buffers are twice that, so a buffer may be wider
// than the coded area. A width of 20 gives a chroma width of 16, a luma buffer of 32 and a coded
// luma width of 24.
fjorn_geometry FjornGeometry(uint32_t Width, uint32_t Height)
{
    fjorn_geometry G{};
    G.CW = int32_t(((Width + 1) / 2 + 7) & ~7u);
    G.CH = int32_t(((Height + 1) / 2 + 7) & ~7u);
    G.LW = 2 * G.CW;
    G.LH = 2 * G.CH;
    G.LumaCodedWidth = int32_t((Width + 7) & ~7u);
    G.LumaCodedHeight = int32_t((Height + 7) & ~7u);
    G.ChromaCodedWidth = G.CW;
    G.ChromaCodedHeight = G.CH;
    return G;
}

// Encodes the plane in full to obtain the exact bit count, before rounding up to whole words.
uint64_t FjornPlaneBits(const fjorn_container& Container, const fjorn_plane& Plane, bool Chroma)
{
    plane_writer Writer{Plane, ShapeOf(Container, Chroma), OlderVariant(Container), {}, {}, 0};
    Writer.Write();
    return Writer.W.Bits;
}

std::array<int32_t, 64> FjornModelInverseTransform(const std::array<int32_t, 64>& Natural, bool Intra, uint8_t Q)
{
    const uint32_t(&Table)[64] = Intra ? FjornIntraDequantisation[Q & 15u] : FjornInterDequantisation[Q & 15u];
    // 32-bit wrapping arithmetic throughout, computed unsigned.
    auto Mul = [](uint32_t A, int32_t K) { return uint32_t(int32_t(A * uint32_t(K)) >> 11); };
    // One 8-point pass, built from sums and differences. The odd part is chained: O6 needs O7, O5
    // needs O6 and O4 needs O5, so these lines cannot change places. The last pair is reversed
    // against the others, with the sum in R[4] and the difference in R[3].
    auto Butterfly = [&](uint32_t (&X)[8], uint32_t (&R)[8]) {
        const uint32_t A0 = X[0] + X[4], A1 = X[0] - X[4], A2 = X[2] + X[6];
        const uint32_t A3 = Mul(X[2] - X[6], 2896) - A2;
        const uint32_t E0 = A0 + A2, E3 = A0 - A2, E1 = A1 + A3, E2 = A1 - A3;
        const uint32_t Z11 = X[1] + X[7], Z12 = X[1] - X[7], Z13 = X[5] + X[3], Z10 = X[5] - X[3];
        const uint32_t O7 = Z11 + Z13;
        const uint32_t Z5 = Mul(Z10 + Z12, 3784);
        const uint32_t O6 = Mul(Z10, -5352) - O7 + Z5;
        const uint32_t O5 = Mul(Z11 - Z13, 2896) - O6;
        const uint32_t O4 = Mul(Z12, 2217) - Z5 + O5;
        R[0] = E0 + O7;
        R[7] = E0 - O7;
        R[1] = E1 + O6;
        R[6] = E1 - O6;
        R[2] = E2 + O5;
        R[5] = E2 - O5;
        R[4] = E3 + O4;
        R[3] = E3 - O4;
    };
    uint32_t D[64];
    for (int P = 0; P < 64; ++P)
    {
        // The coefficient is cut to 16 signed bits before it is multiplied. The product keeps its
        // low 32 bits and is then shifted as a signed number.
        const int32_t C = int16_t(uint16_t(uint32_t(Natural[size_t(P)])));
        D[P] = uint32_t(int32_t(uint32_t(C) * Table[P]) >> 11);
    }
    uint32_t Mid[64];
    // Columns come first and rows second. The multiplications drop fraction bits, so the other
    // order could give slightly different pixels.
    for (int U = 0; U < 8; ++U)
    {
        uint32_t X[8], R[8];
        for (int V = 0; V < 8; ++V)
        {
            X[V] = D[V * 8 + U];
        }
        Butterfly(X, R);
        for (int V = 0; V < 8; ++V)
        {
            Mid[V * 8 + U] = R[V];
        }
    }
    std::array<int32_t, 64> Out{};
    for (int V = 0; V < 8; ++V)
    {
        uint32_t X[8], R[8];
        for (int U = 0; U < 8; ++U)
        {
            X[U] = Mid[V * 8 + U];
        }
        Butterfly(X, R);
        for (int U = 0; U < 8; ++U)
        {
            // Adding 127 before the shift rounds an exact half down: 128 gives 0 and 129 gives 1.
            // The result is reduced to its low byte and not clamped, so 300 comes out as 44.
            Out[size_t(V * 8 + U)] = (int32_t(R[U] + 127u) >> 8) & 0xFF;
        }
    }
    return Out;
}

std::vector<uint8_t> WriteFjornContainer(const fjorn_container& C)
{
    if (C.Version < 'f' || C.Version > 'i')
    {
        Refuse("version outside 'f'..'i'");
    }
    const uint32_t Tracks = uint32_t(C.Tracks.size());
    std::vector<std::vector<uint8_t>> Frames;
    for (const fjorn_frame& F : C.Frames)
    {
        std::vector<uint8_t> Bytes;
        for (uint32_t T = 0; T < Tracks; ++T)
        {
            // A track without a packet for this frame still gets a size field of 0, so the number
            // of size fields always equals the number of tracks.
            const std::vector<uint8_t> Packet = T < F.AudioPackets.size() ? F.AudioPackets[T] : std::vector<uint8_t>{};
            PutU32(Bytes, T == 0 && F.FirstPacketSizeField ? *F.FirstPacketSizeField : uint32_t(Packet.size()));
            Bytes.insert(Bytes.end(), Packet.begin(), Packet.end());
        }
        const std::vector<uint8_t> Video = VideoPart(C, F);
        Bytes.insert(Bytes.end(), Video.begin(), Video.end());
        // Cutting happens before the padding below, so a frame cut to 7 bytes still occupies 8. A
        // value at or past the frame's length changes nothing.
        if (F.TruncateTo && *F.TruncateTo < Bytes.size())
        {
            Bytes.resize(*F.TruncateTo);
        }
        // Frames start on even offsets (bit 0 of an index entry is the key bit).
        if (Bytes.size() % 2)
        {
            Bytes.push_back(0);
        }
        Frames.push_back(std::move(Bytes));
    }
    const uint32_t FrameCount = uint32_t(Frames.size());
    std::vector<uint32_t> Index;
    // The fixed header has 11 words, each track adds three, and the index has one entry more than
    // there are frames. One track and two frames give 44 + 12 + 12 = 68, so a key frame placed
    // there is indexed as 69.
    uint32_t Offset = 44 + 12 * Tracks + 4 * (FrameCount + 1);
    uint32_t Largest = 0;
    for (size_t I = 0; I < Frames.size(); ++I)
    {
        Index.push_back(Offset | (C.Frames[I].Key ? 1u : 0u));
        Offset += uint32_t(Frames[I].size());
        Largest = std::max(Largest, uint32_t(Frames[I].size()));
    }
    // The extra entry holds the end of the last frame, which equals the file's length unless it is
    // overridden.
    Index.push_back(C.EndEntry.value_or(Offset));
    // Three entries mean at least two frames, so the closing entry is never one of those
    // exchanged.
    if (C.SwapFirstIndexEntries && Index.size() >= 3)
    {
        std::swap(Index[0], Index[1]);
    }
    std::vector<uint8_t> Out;
    Out.reserve(44 + 12 * size_t(Tracks) + 4 * Index.size() + (Offset - 44));
    PutU32(Out, 0x004F4A46u | (uint32_t(uint8_t(C.Version)) << 24)); // "FJO" and the version
    // Offset has by now advanced past the last frame and equals the total length; the field leaves
    // out the first 8 bytes.
    PutU32(Out, Offset - 8);
    PutU32(Out, C.FramesField.value_or(FrameCount));
    PutU32(Out, Largest);
    PutU32(Out, FrameCount);
    PutU32(Out, C.WidthField.value_or(C.Width));
    PutU32(Out, C.HeightField.value_or(C.Height));
    PutU32(Out, 30);
    PutU32(Out, 1);
    PutU32(Out, C.VideoFlags);
    PutU32(Out, C.TracksField.value_or(Tracks));
    // Track data is stored field by field and not track by track: all largest packets, then all
    // formats, then all identifiers.
    for (const fjorn_audio_track& T : C.Tracks)
    {
        PutU32(Out, T.LargestPacket);
    }
    for (const fjorn_audio_track& T : C.Tracks)
    {
        PutU32(Out, T.Format);
    }
    for (const fjorn_audio_track& T : C.Tracks)
    {
        PutU32(Out, T.Identifier);
    }
    for (uint32_t E : Index)
    {
        PutU32(Out, E);
    }
    for (const std::vector<uint8_t>& F : Frames)
    {
        Out.insert(Out.end(), F.begin(), F.end());
    }
    return Out;
}

fjorn_model_frame ModelFjornFrames(const fjorn_container& C, size_t FrameIndex, bool DecodeAlpha)
{
    const fjorn_geometry G = FjornGeometry(C.Width, C.Height);
    const size_t LumaSize = size_t(G.LW) * size_t(G.LH);
    const size_t ChromaSize = size_t(G.CW) * size_t(G.CH);
    // With key frames only, a single buffer serves as both target and reference. Otherwise two
    // buffers take turns.
    const bool AllKey = std::all_of(C.Frames.begin(), C.Frames.end(), [](const fjorn_frame& F) { return F.Key; });
    const bool Alpha = DecodeAlpha && (C.VideoFlags & FjornAlphaFlag);
    struct buffer
    {
        std::vector<uint8_t> Planes, Alpha;
    };
    std::vector<buffer> Buffers(AllKey ? 1 : 2);
    for (buffer& B : Buffers)
    {
        // The zeros are what the first frame sees when it refers to earlier pixels.
        B.Planes.assign(LumaSize + 2 * ChromaSize, 0);
        B.Alpha.assign(Alpha ? LumaSize : 0, 0);
    }
    size_t Newest = 0;
    // Every frame from the first one is modelled, since later frames may build on earlier pixels.
    // An index past the end gives the last frame.
    for (size_t F = 0; F <= FrameIndex && F < C.Frames.size(); ++F)
    {
        // The first frame goes into buffer 1 and reads buffer 0. The target then still holds the
        // frame before the reference, so a block that writes nothing shows pixels from two frames
        // back.
        const size_t Target = AllKey ? 0 : 1 - Newest;
        buffer& Dest = Buffers[Target];
        buffer& Ref = Buffers[AllKey ? 0 : Newest];
        const fjorn_frame& Frame = C.Frames[F];
        if (Alpha)
        {
            ModelPlane(C, Frame.Alpha, false, {Dest.Alpha.data(), G.LW, G.LH}, {Ref.Alpha.data(), G.LW, G.LH});
        }
        ModelPlane(C, Frame.Luma, false, {Dest.Planes.data(), G.LW, G.LH}, {Ref.Planes.data(), G.LW, G.LH});
        if (!(C.VideoFlags & FjornGrayscaleFlag))
        {
            ModelPlane(C, Frame.FirstChroma, true, {Dest.Planes.data() + LumaSize, G.CW, G.CH},
                       {Ref.Planes.data() + LumaSize, G.CW, G.CH});
            ModelPlane(C, Frame.SecondChroma, true, {Dest.Planes.data() + LumaSize + ChromaSize, G.CW, G.CH},
                       {Ref.Planes.data() + LumaSize + ChromaSize, G.CW, G.CH});
        }
        // Changed only after all planes are done, so that each of them reads the same reference
        // frame.
        Newest = Target;
    }
    fjorn_model_frame Out;
    Out.LW = G.LW;
    Out.LH = G.LH;
    Out.CW = G.CW;
    Out.CH = G.CH;
    const buffer& B = Buffers[Newest];
    Out.Luma.assign(B.Planes.begin(), B.Planes.begin() + std::ptrdiff_t(LumaSize));
    Out.FirstChroma.assign(B.Planes.begin() + std::ptrdiff_t(LumaSize),
                           B.Planes.begin() + std::ptrdiff_t(LumaSize + ChromaSize));
    Out.SecondChroma.assign(B.Planes.begin() + std::ptrdiff_t(LumaSize + ChromaSize), B.Planes.end());
    Out.Alpha = B.Alpha;
    return Out;
}

} // namespace zarvel::fjorn_test

namespace zarvel::fjorn_test
{
namespace
{

struct random_values
{
    uint32_t State;
    // Below must not be 0. The low 8 bits of the state are dropped because in a generator of this
    // kind they repeat after short periods.
    uint32_t Next(uint32_t Below)
    {
        State = State * 1664525u + 1013904223u;
        return (State >> 8) % Below;
    }
    // Covers both ends evenly: a Most of 15 takes one of 31 values and shifts it to -15..15.
    int32_t Signed(int32_t Most) { return int32_t(Next(uint32_t(2 * Most + 1))) - Most; }
    // Starts at 1 because FjornCodedColor refuses 0 in the older variant.
    uint8_t Color() { return uint8_t(1 + Next(255)); }
};

fjorn_code_selection VariedSelection(random_values& R)
{
    fjorn_code_selection S;
    S.Table = uint8_t(R.Next(16));
    if (S.Table == 0)
    {
        return S;
    }
    if (R.Next(2))
    {
        // A permutation prefix: distinct values.
        const size_t Count = 1 + R.Next(8);
        while (S.Listed.size() < Count)
        {
            const uint8_t V = uint8_t(R.Next(16));
            if (std::find(S.Listed.begin(), S.Listed.end(), V) == S.Listed.end())
            {
                S.Listed.push_back(V);
            }
        }
        S.Kind = fjorn_map_kind::Explicit;
    }
    else
    {
        S.Kind = fjorn_map_kind::Merge;
        S.SwapBits = uint8_t(R.Next(256));
        S.MergeLevels = uint8_t(R.Next(4));
        // Three levels can ask for up to 12 + 14 + 15 = 41 choices. Beyond these 24,
        // BuildSymbolMap takes 0.
        for (int I = 0; I < 24; ++I)
        {
            S.MergeChoices.push_back(uint8_t(R.Next(2)));
        }
    }
    return S;
}

fjorn_block VariedBlock(uint8_t Type, random_values& R, int32_t X, int32_t Y, int32_t Stride, int32_t Height)
{
    fjorn_block B;
    B.Type = Type;
    auto Vector = [&]() {
        // The vector is limited so that the referenced block lies inside the plane. X and Y must
        // lie inside it too, or the lower bound would pass the upper one.
        B.MX = int8_t(std::clamp(R.Signed(15), -X, Stride - 8 - X));
        B.MY = int8_t(std::clamp(R.Signed(15), -Y, Height - 8 - Y));
    };
    switch (Type)
    {
    case MotionBlock:
        Vector();
        break;
    case RunBlock:
    {
        B.Scan = uint8_t(R.Next(16));
        // Covers both endings of a Run block: runs that stop at 63 and need a last single colour,
        // and runs that fill all 64 pixels.
        const uint32_t End = R.Next(2) ? 63 : 64;
        uint32_t Filled = 0;
        while (Filled < End)
        {
            fjorn_run Run;
            Run.Repeat = R.Next(3) != 0;
            Run.Length = uint8_t(std::min<uint32_t>(R.Next(16), End - Filled - 1));
            // With 50 pixels filled, a length of 12 would stop at 63 and is raised to 13, which
            // reaches 64. With 47 filled, a length of 15 cannot grow and drops to 14, which leaves
            // 62 and another run to come.
            if (End == 64 && Filled + Run.Length + 1u == 63)
            {
                // Stopping at 63 would end the block there: step to 64 or stay below 63.
                Run.Length = uint8_t(Run.Length < 15 ? Run.Length + 1 : Run.Length - 1);
            }
            Filled += Run.Length + 1u;
            B.Runs.push_back(Run);
            for (uint32_t I = 0; I < (Run.Repeat ? 1u : Run.Length + 1u); ++I)
            {
                B.Colors.push_back(R.Color());
            }
        }
        if (Filled == 63)
        {
            B.Colors.push_back(R.Color());
        }
        break;
    }
    case ResidueBlock:
        Vector();
        // At most 11 residues with 8 planes each make 88 changes, so a limit of 127 is never met,
        // while the small limits can stop the coding early.
        B.Limit = uint8_t(R.Next(2) ? 127 : R.Next(20));
        B.TopPlane = uint8_t(R.Next(8));
        for (uint32_t I = 0, Count = R.Next(12); I < Count; ++I)
        {
            B.Residues.push_back({uint8_t(R.Next(64)), R.Signed(int32_t((2u << B.TopPlane) - 1))});
        }
        break;
    case IntraBlock:
    case InterBlock:
        if (Type == InterBlock)
        {
            Vector();
            B.DC = R.Signed(1023);
        }
        else
        {
            B.DC = int32_t(R.Next(2048));
        }
        B.N = uint8_t(R.Next(11));
        B.Q = uint8_t(R.Next(16));
        // With N at 0 no value but 0 is allowed, so no coefficients are drawn.
        for (uint32_t I = 0, Count = B.N ? R.Next(10) : 0; I < Count; ++I)
        {
            B.Coefficients.push_back({uint8_t(1 + R.Next(63)), R.Signed(int32_t((1u << B.N) - 1))});
        }
        break;
    case FillBlock:
        B.Colors = {R.Color()};
        break;
    case PatternBlock:
        B.Colors = {R.Color(), R.Color()};
        for (uint8_t& P : B.Patterns)
        {
            P = uint8_t(R.Next(256));
        }
        break;
    case RawBlock:
        for (int I = 0; I < 64; ++I)
        {
            B.Colors.push_back(R.Color());
        }
        break;
    default:
        break;
    }
    return B;
}

} // namespace

fjorn_plane FjornEveryBlockPlane(int32_t CodedWidth, int32_t CodedHeight, int32_t Stride, int32_t PlaneHeight,
                                 uint32_t Seed)
{
    // All choices below come from this one state, so equal arguments give an equal plane. Adding
    // or reordering a draw changes everything generated after it.
    random_values R{Seed * 2654435761u + 1u};
    fjorn_plane Plane;
    for (fjorn_code_selection& S : Plane.Selections)
    {
        S = VariedSelection(R);
    }
    const int32_t Columns = (CodedWidth + 7) / 8;
    const int32_t Rows = (CodedHeight + 7) / 8;
    const uint8_t SubTypes[6] = {RunBlock, IntraBlock, FillBlock, PatternBlock, RawBlock, 2};
    // Marks the left column of each Scaled block in the row above.
    std::vector<bool> ScaledAbove(size_t(Columns) + 1, false);
    for (int32_t Row = 0; Row < Rows; ++Row)
    {
        std::vector<bool> ScaledHere(size_t(Columns) + 1, false);
        for (int32_t Column = 0; Column < Columns;)
        {
            const int32_t X = Column * 8, Y = Row * 8;
            // The lower half of a Scaled block needs its own entry, or AssignRows would count the
            // columns wrongly. The walk is sure to land on the marked column, because odd rows
            // step by two only over such placeholders.
            if (Row % 2 == 1 && ScaledAbove[size_t(Column)])
            {
                fjorn_block Placeholder;
                Placeholder.Type = ScaledBlock;
                Plane.Blocks.push_back(Placeholder);
                Column += 2;
                continue;
            }
            uint8_t Type = uint8_t((uint32_t(Column) + 3u * uint32_t(Row) + Seed + R.Next(3)) % 10);
            // Scaled blocks start only in even rows, where Write collects their data, so an odd
            // row gets a Fill block instead.
            if (Type == ScaledBlock && Row % 2 == 1)
            {
                Type = FillBlock;
            }
            if (Type == ScaledBlock)
            {
                const uint8_t Sub = SubTypes[R.Next(6)];
                fjorn_block B = VariedBlock(Sub, R, X, Y, Stride, PlaneHeight);
                Plane.Blocks.push_back(FjornScaled(B));
                ScaledHere[size_t(Column)] = true;
                Column += 2;
                continue;
            }
            Plane.Blocks.push_back(VariedBlock(Type, R, X, Y, Stride, PlaneHeight));
            ++Column;
        }
        ScaledAbove = ScaledHere;
    }
    return Plane;
}

fjorn_container FjornEveryBlockContainer(char Version, uint32_t Width, uint32_t Height, uint32_t VideoFlags,
                                         size_t Frames, uint32_t Seed)
{
    fjorn_container C;
    C.Version = Version;
    C.Width = Width;
    C.Height = Height;
    C.VideoFlags = VideoFlags;
    const fjorn_geometry G = FjornGeometry(Width, Height);
    for (size_t F = 0; F < Frames; ++F)
    {
        // Frames are 17 apart and the planes use offsets 1 to 4, so planes of neighbouring frames
        // get different seeds.
        const uint32_t S = Seed + 17u * uint32_t(F);
        fjorn_frame Frame;
        // All four planes are generated whatever VideoFlags says. The writer and the model pick
        // those that the flags call for.
        Frame.Alpha = FjornEveryBlockPlane(G.LumaCodedWidth, G.LumaCodedHeight, G.LW, G.LH, S + 1);
        Frame.Luma = FjornEveryBlockPlane(G.LumaCodedWidth, G.LumaCodedHeight, G.LW, G.LH, S + 2);
        Frame.FirstChroma = FjornEveryBlockPlane(G.ChromaCodedWidth, G.ChromaCodedHeight, G.CW, G.CH, S + 3);
        Frame.SecondChroma = FjornEveryBlockPlane(G.ChromaCodedWidth, G.ChromaCodedHeight, G.CW, G.CH, S + 4);
        C.Frames.push_back(std::move(Frame));
    }
    return C;
}

} // namespace zarvel::fjorn_test
