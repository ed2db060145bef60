/*
 * Turns the compressed bytes of one frame into planes of pixels, block by 8 x 8 block.
 * DecodeFjornVideoFrame finds where each plane's data begins and hands the planes to
 * DecodeFjornPlane in stream order: alpha, luma, then two chroma planes. For each plane a
 * plane_decoder reads the code tables first, then at the start of each block row refills value
 * queues ("bundles"), from which the blocks take types, colours, vectors and DC values; some block
 * types also read bits directly from the stream. The bundle memory and the change mask are shared
 * by the planes of a frame, so planes must be decoded one after another. Damage is either mended,
 * with the first text kept, or stops the plane and with it the frame.
 */
#include "video_decoder/fjorn_frame_decoding.h"

#include "rt/zarvel_bytes.h"
#include "video_decoder/fjorn_tables.h"

#include <cstring>

namespace zarvel
{

namespace
{

// Damage texts (constants, so a result can carry them without owning memory).
constexpr const char* DataEndsEarly = "The frame's data ends before its planes do.";
constexpr const char* CountBeyondCapacity = "A bundle's count is beyond its capacity.";
constexpr const char* BundleExhausted = "A block reads more values than its bundle holds.";
constexpr const char* RepeatOvershoots = "A repeat code runs past its segment.";
constexpr const char* RunOvershoots = "A run passes the block's 64th pixel.";
constexpr const char* VectorOutside = "A motion vector points outside the plane.";
constexpr const char* BadBlockType = "A block type is out of range.";
constexpr const char* BadSectionSize = "A plane's size field lies outside the frame.";

// The most entries one 8 x 8 block takes from each bundle.
constexpr uint32_t PerBlock[FjornBundleCount] = {1, 1, 64, 8, 1, 1, 1, 1, 48};

// Counts the bits needed to write Value, 0 for 0: 551 lies between 512 and 1023 and gives 10. The
// constructor of plane_decoder sizes the count fields with it.
uint32_t BitLength(uint32_t Value)
{
    uint32_t Bits = 0;
    while (Value != 0)
    {
        ++Bits;
        Value >>= 1;
    }
    return Bits;
}

// Prefix decoding by a 7-bit look-ahead: Lookup[table][next 7 bits] gives the code index and
// the codeword's length. Built once (function-local static: thread-safe initialisation).
struct prefix_lookup
{
    uint8_t Index[16][128];
    uint8_t Length[16][128];
};

// Fills the table from FjornCodeWords on the first call; later calls return the same object.
// Relies on codeword lengths of at most 7, the width of the look-ahead.
const prefix_lookup& PrefixLookup()
{
    static const prefix_lookup Lookup = [] {
        prefix_lookup Result = {};
        for (uint32_t Table = 0; Table < 16; ++Table)
        {
            for (uint32_t Code = 0; Code < 16; ++Code)
            {
                const fjorn_code_word Word = FjornCodeWords[Table][Code];
                // The codeword sits in the low bits because the reader delivers the earliest bit
                // lowest. Whatever follows it must lead to the same code, so a 4-bit word fills 1
                // << 3 = 8 entries.
                for (uint32_t High = 0; High < (1u << (7 - Word.Length)); ++High)
                {
                    const uint32_t Bits = (High << Word.Length) | Word.Bits;
                    Result.Index[Table][Bits] = static_cast<uint8_t>(Code);
                    Result.Length[Table][Bits] = Word.Length;
                }
            }
        }
        return Result;
    }();
    return Lookup;
}

// Bits of Size bytes, least significant bit of each byte first (which is the order of
// little-endian 32-bit words read from their low bit up). Nothing past Size is read: a read
// that would pass it sets Overrun and yields 0 bits.
class bit_reader
{
  public:
    // The size in bits is kept in 64 bits, as a byte count of 2^29 or more times 8 would not fit
    // in 32.
    bit_reader(const uint8_t* Bytes, uint32_t ByteCount) : Data(Bytes), Size(ByteCount), SizeBits(uint64_t(ByteCount) * 8)
    {
    }

    // Takes Count bits, the first one read ending up as bit 0 of the result. A Count of 0 is an
    // ordinary case (plane 0 of DecodeCoefficients asks for it) and succeeds even at the end of
    // the data.
    uint32_t Read(uint32_t Count)
    {
        if (Count == 0)
        {
            return 0;
        }
        if (Position + Count > SizeBits)
        {
            Overrun = true;
            // Moving to the end makes each later read of one or more bits fail too, so decoding
            // cannot pick up again in the middle of a value.
            Position = SizeBits;
            return 0;
        }
        const uint32_t Value = static_cast<uint32_t>(Window() & ((uint64_t(1) << Count) - 1));
        Position += Count;
        return Value;
    }

    // The code index of the next codeword of Table.
    uint32_t ReadCode(uint32_t Table)
    {
        const prefix_lookup& Lookup = PrefixLookup();
        const uint32_t Bits = static_cast<uint32_t>(Window() & 0x7F);
        const uint32_t Length = Lookup.Length[Table][Bits];
        // The look-ahead may contain zeros from beyond the data, so a match counts only when the
        // codeword's own bits fit. Near the end a 3-bit word is still accepted with exactly 3 bits
        // left.
        if (Position + Length > SizeBits)
        {
            Overrun = true;
            Position = SizeBits;
            return 0;
        }
        Position += Length;
        return Lookup.Index[Table][Bits];
    }

    // Set once and never cleared. Callers do not test single reads; they look at this flag through
    // Healthy().
    bool Overrun = false;
    // In bits from the start of Data, at most SizeBits.
    uint64_t Position = 0;

    // Whole 32-bit words the reader has started.
    uint64_t WordsStarted() const { return (Position + 31) / 32; }

  private:
    // Up to 57 bits from Position on; bytes past Size read as 0 (a look-ahead, never consumed).
    uint64_t Window() const
    {
        // Eight bytes are loaded from the byte that holds Position, and up to 7 already consumed
        // bits are shifted out, which leaves at least 64 - 7 = 57.
        const uint64_t Byte = Position >> 3;
        uint64_t Value = 0;
        // Stops at Size, so the last bytes of the data are never overread. With Position at the
        // end the loop does not run and the result is 0.
        for (uint32_t I = 0; I < 8 && Byte + I < Size; ++I)
        {
            Value |= uint64_t(Data[Byte + I]) << (8 * I);
        }
        return Value >> (Position & 7);
    }

    const uint8_t* Data;
    uint64_t Size;
    uint64_t SizeBits;
};

// A code table and the symbol map that turns its code indices into values.
struct code_selection
{
    uint32_t Table = 0;
    // The identity, which stays in force for table 0.
    uint8_t Map[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

// Reads 4 bits of table number and, for a table other than 0, the map in one of two forms chosen
// by the next bit. The number of bits taken depends on the content, so selections can only be read
// in sequence.
code_selection ReadCodeSelection(bit_reader& Bits)
{
    code_selection Selection;
    Selection.Table = Bits.Read(4);
    if (Selection.Table == 0)
    {
        // No map bits follow table 0; reading any here would shift everything after it.
        return Selection;
    }
    if (Bits.Read(1) == 1)
    {
        // An explicit list of the first n + 1 values; the values not listed follow in
        // ascending order. With duplicates in the list more values are unlisted than slots
        // remain: the fill stops at 16.
        const uint32_t Listed = Bits.Read(3) + 1;
        bool Used[16] = {};
        for (uint32_t I = 0; I < Listed; ++I)
        {
            const uint32_t Value = Bits.Read(4);
            Selection.Map[I] = static_cast<uint8_t>(Value);
            Used[Value] = true;
        }
        uint32_t Next = Listed;
        // For the list 5, 0, 9 the remaining slots get 1, 2, 3, 4, 6, 7, 8, 10 and so on. For the
        // list 5, 5 there are 15 unlisted values for 14 slots, so 15 gets no code.
        for (uint32_t Value = 0; Value < 16 && Next < 16; ++Value)
        {
            if (!Used[Value])
            {
                Selection.Map[Next++] = static_cast<uint8_t>(Value);
            }
        }
        return Selection;
    }
    // Merge shuffle: pair swaps, then up to three levels of bit-driven merges.
    const uint32_t Levels = Bits.Read(2);
    uint8_t* Sequence = Selection.Map;
    // Swaps and merges only move entries about, so this form gives a permutation of 0..15, which
    // the list form does not when it holds duplicates.
    for (uint32_t Pair = 0; Pair < 8; ++Pair)
    {
        if (Bits.Read(1) == 1)
        {
            const uint8_t First = Sequence[2 * Pair];
            Sequence[2 * Pair] = Sequence[2 * Pair + 1];
            Sequence[2 * Pair + 1] = First;
        }
    }
    // Runs of 2, 4 and 8 are merged at levels 1, 2 and 3. Levels comes from two bits, so 2 * Run
    // never exceeds the 16 entries; with 0 only the pair swaps apply.
    for (uint32_t Level = 1; Level <= Levels; ++Level)
    {
        const uint32_t Run = 1u << Level; // length of each of the two runs merged
        for (uint32_t Start = 0; Start < 16; Start += 2 * Run)
        {
            // Merging needs a separate buffer, since writing in place would overwrite entries of
            // the first run that are still to be taken.
            uint8_t Merged[16];
            uint32_t A = 0;
            uint32_t B = 0;
            uint32_t Out = 0;
            while (A < Run && B < Run)
            {
                // A set bit takes from the second run. As soon as one run is used up the order of
                // the rest is settled, so the two loops below copy it without reading bits.
                Merged[Out++] = Bits.Read(1) == 1 ? Sequence[Start + Run + B++] : Sequence[Start + A++];
            }
            while (A < Run)
            {
                Merged[Out++] = Sequence[Start + A++];
            }
            while (B < Run)
            {
                Merged[Out++] = Sequence[Start + Run + B++];
            }
            std::memcpy(Sequence + Start, Merged, 2 * Run);
        }
    }
    return Selection;
}

// A queue of decoded values: those from ReadPosition up to End are still unread. Refill loads a
// new segment at index 0 only when the old one is used up, so unread values are never overwritten.
struct bundle_state
{
    // Memory lent by the caller through fjorn_bundle_buffers; nothing here frees it.
    int16_t* Entries = nullptr;
    uint32_t Capacity = 0;
    // Width of the count field in front of each segment. It follows from the coded plane width and
    // is part of the stream format, so a wrong width would misread everything after it.
    uint32_t LengthBits = 0;
    uint32_t ReadPosition = 0;
    uint32_t End = 0;
    // Set by a count of 0. From then on no count is read for this bundle in this plane, and a
    // block that still asks for a value stops the decode.
    bool Ended = false;
};

// The work list of the bit-plane coders: entries are removed in place (kind None), singles are
// inserted before the front and groups appended at the back, so indices never move. At most
// 64 singles go in front and 9 groups at the back of the 4 to 6 starting entries.
enum entry_kind : uint8_t
{
    // A removed entry; it stays in the array and the walk passes over it without reading a bit.
    NoEntry,
    // One slot that is not significant yet.
    SingleEntry,
    // The four slots from Slot on.
    GroupEntry,
    // Sixteen slots from Slot on, that is four groups not yet told apart.
    BlockEntry,
    // Twenty slots: four that are tested at once when the head opens, and the sixteen of the block
    // it then becomes.
    HeadEntry
};

struct work_list
{
    // Leaves 80 places on either side: enough for the 64 singles in front and, behind, for 6
    // starting entries plus 9 groups.
    static constexpr int32_t Origin = 80;
    static constexpr int32_t Capacity = 160;
    uint8_t Slot[Capacity] = {};
    entry_kind Kind[Capacity] = {};
    int32_t Front = Origin;
    int32_t Back = Origin;

    void Append(uint8_t Index, entry_kind EntryKind)
    {
        if (Back < Capacity)
        {
            Slot[Back] = Index;
            Kind[Back++] = EntryKind;
        }
    }
    // Puts a single before the front. A pass already under way began at the old Front, so it does
    // not meet this entry; the next pass does.
    void Prepend(uint8_t Index)
    {
        if (Front > 0)
        {
            --Front;
            Slot[Front] = Index;
            Kind[Front] = SingleEntry;
        }
    }
};

// Adds as unsigned numbers, because signed overflow is undefined in C++ and damaged coefficients
// can reach any size. The result wraps the same way on each platform.
inline int32_t WrapAdd(int32_t A, int32_t B)
{
    return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}
inline int32_t WrapSub(int32_t A, int32_t B)
{
    return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}
// (A x K) >> 11, the product wrapping at 32 bits, the shift arithmetic.
inline int32_t FixedMul(int32_t A, int32_t K)
{
    // K counts in units of 1/2048, so 2896 multiplies by about 1.414: 100 gives 289600 >> 11 =
    // 141. The shift rounds down, so -100 gives -142 and not -141.
    return static_cast<int32_t>(static_cast<uint32_t>(A) * static_cast<uint32_t>(K)) >> 11;
}

// An 8-point inverse cosine transform in one dimension. The even inputs give E0..E3, the odd ones
// O4..O7, and each output pair is a sum and a difference of the two halves. An input with only X0
// set yields X0 in all eight outputs. The order of the multiplications and shifts fixes the
// rounding, so rearranging them algebraically would change pixels.
void Butterfly(const int32_t* In, int32_t Step, int32_t* Out, int32_t OutStep)
{
    const int32_t X0 = In[0], X1 = In[Step], X2 = In[2 * Step], X3 = In[3 * Step];
    const int32_t X4 = In[4 * Step], X5 = In[5 * Step], X6 = In[6 * Step], X7 = In[7 * Step];
    const int32_t A0 = WrapAdd(X0, X4);
    const int32_t A1 = WrapSub(X0, X4);
    const int32_t A2 = WrapAdd(X2, X6);
    const int32_t A3 = WrapSub(FixedMul(WrapSub(X2, X6), 2896), A2);
    const int32_t E0 = WrapAdd(A0, A2);
    const int32_t E3 = WrapSub(A0, A2);
    const int32_t E1 = WrapAdd(A1, A3);
    const int32_t E2 = WrapSub(A1, A3);
    const int32_t Z11 = WrapAdd(X1, X7);
    const int32_t Z12 = WrapSub(X1, X7);
    const int32_t Z13 = WrapAdd(X5, X3);
    const int32_t Z10 = WrapSub(X5, X3);
    const int32_t O7 = WrapAdd(Z11, Z13);
    const int32_t Z5 = FixedMul(WrapAdd(Z10, Z12), 3784);
    const int32_t O6 = WrapAdd(WrapSub(FixedMul(Z10, -5352), O7), Z5);
    const int32_t O5 = WrapSub(FixedMul(WrapSub(Z11, Z13), 2896), O6);
    const int32_t O4 = WrapAdd(WrapSub(FixedMul(Z12, 2217), Z5), O5);
    Out[0] = WrapAdd(E0, O7);
    Out[7 * OutStep] = WrapSub(E0, O7);
    Out[1 * OutStep] = WrapAdd(E1, O6);
    Out[6 * OutStep] = WrapSub(E1, O6);
    Out[2 * OutStep] = WrapAdd(E2, O5);
    Out[5 * OutStep] = WrapSub(E2, O5);
    // In this last pair the sum goes to output 4 and the difference to output 3, the reverse of
    // the three pairs above.
    Out[4 * OutStep] = WrapAdd(E3, O4);
    Out[3 * OutStep] = WrapSub(E3, O4);
}

// The inverse transform of 64 coefficient slots (slot order) at the given table level into 64
// output bytes in raster order: the low 8 bits of each result, not clamped.
void InverseTransform(const int16_t* Slots, const uint32_t* Dequantisation, uint8_t* Output)
{
    int32_t D[64];
    for (uint32_t P = 0; P < 64; ++P)
    {
        // P is a raster position: the scan table tells which slot holds its coefficient, while the
        // dequantisation factors are already in raster order.
        const uint32_t Coefficient = static_cast<uint32_t>(static_cast<int32_t>(Slots[FjornScanIndex[P]]));
        // The multiplication is unsigned so that it wraps, and the cast back to signed comes
        // before the shift so that negative products keep their sign.
        D[P] = static_cast<int32_t>(Coefficient * Dequantisation[P]) >> 11;
    }
    int32_t Columns[64];
    // Columns first, rows second. Since each pass rounds inside FixedMul, swapping the two would
    // not give the same bytes.
    for (uint32_t U = 0; U < 8; ++U)
    {
        Butterfly(D + U, 8, Columns + U, 8);
    }
    for (uint32_t V = 0; V < 8; ++V)
    {
        int32_t Row[8];
        Butterfly(Columns + 8 * V, 1, Row, 1);
        for (uint32_t U = 0; U < 8; ++U)
        {
            // Divides by 256 with rounding, an exact half going down: 384 gives 511 >> 8 = 1, 385
            // gives 2. Negative results survive as their low byte, -3 as 253, which the Inter
            // block relies on when it adds modulo 256.
            Output[8 * V + U] = static_cast<uint8_t>(WrapAdd(Row[U], 127) >> 8);
        }
    }
}

// Decodes one plane and is then discarded: the bit position, colour context and bundle state run
// on from the first block to the last and are not reset, so Run can be called only once per
// object.
class plane_decoder
{
  public:
    plane_decoder(uint8_t* Target, const uint8_t* Reference, const fjorn_plane_geometry& Geometry,
                  const uint8_t* Data, uint32_t Size, const fjorn_change_mask& ChangeMask, uint32_t Step,
                  const fjorn_bundle_buffers& Buffers, uint32_t OpenFlags)
        : Dest(Target), Ref(Reference), Plane(Geometry), Bits(Data, Size), Mask(ChangeMask), MaskStep(Step),
          Older((OpenFlags & FjornOlderBitstreamFlag) != 0)
    {
        for (uint32_t B = 0; B < FjornBundleCount; ++B)
        {
            Bundles[B].Entries = Buffers.Entries[B];
            // Without memory the capacity is 0, so the first non-zero count for this bundle stops
            // the decode before anything is written.
            Bundles[B].Capacity = Buffers.Entries[B] != nullptr ? Buffers.Capacity[B] : 0;
            // A sub-block type belongs to a block 16 pixels wide, so a row needs half as many.
            const uint32_t Width = B == FjornSubBlockTypesBundle ? Plane.CodedWidth / 2 : Plane.CodedWidth;
            // At a coded width of 320 a row has 40 blocks; with 64 entries per block that is 511 +
            // 2560 = 3071, a 12-bit field. Such a field can hold up to 4095, which is why Refill
            // still compares the count with the capacity.
            Bundles[B].LengthBits = BitLength(511 + (Width / 8) * PerBlock[B]);
        }
    }

    // Reads the code selections in the fixed order of the stream, then the block rows. Row and
    // column loops both end as soon as Healthy() fails, and blocks written by then stay in the
    // plane.
    fjorn_decode_result Run()
    {
        BlockTypesCode = ReadCodeSelection(Bits);
        SubBlockTypesCode = ReadCodeSelection(Bits);
        // Sixteen codes, one for each possible high nibble of the preceding colour value.
        for (code_selection& High : ColorHighCodes)
        {
            High = ReadCodeSelection(Bits);
        }
        ColorLowCode = ReadCodeSelection(Bits);
        PatternsCode = ReadCodeSelection(Bits);
        XMotionCode = ReadCodeSelection(Bits);
        YMotionCode = ReadCodeSelection(Bits);
        RunsCode = ReadCodeSelection(Bits);

        const uint32_t BlockRows = Plane.CodedHeight / 8;
        const uint32_t BlockColumns = Plane.CodedWidth / 8;
        for (uint32_t Row = 0; Row < BlockRows && Healthy(); ++Row)
        {
            // Has to come before the first block of the row, as the counts and segments lie in the
            // stream ahead of the bits that the row's blocks read themselves.
            Refill();
            // A mask row covers 16 luma rows: two block rows of luma or alpha, but a single one of
            // half-height chroma. Luma block rows 6 and 7 both give mask row 3.
            MaskRow = MaskStep == 1 ? Row / 2 : Row;
            for (uint32_t Column = 0; Column < BlockColumns && Healthy();)
            {
                const uint32_t Type = static_cast<uint32_t>(Next(FjornBlockTypesBundle));
                if (!Healthy())
                {
                    break;
                }
                DecodeBlock(Type, Column, Row);
                // A Scaled block spans two columns and has one type entry for both, in the odd row
                // as well as in the even one.
                Column += Type == 1 ? 2 : 1;
            }
        }
        fjorn_decode_result Result;
        Result.SkipCount = SkipCount;
        // The next plane starts on a 32-bit boundary counted from this plane's start: after 33
        // bits two words are started, so the offset is 8 bytes.
        Result.NextWord = static_cast<uint32_t>(Bits.WordsStarted() * 4);
        Result.Damage = Damage;
        if (!Healthy())
        {
            // The reason for stopping replaces the text of any damage mended earlier. If no Stop
            // was recorded, the bit reader ran out of data.
            Result.Damage = Stopped != nullptr ? Stopped : DataEndsEarly;
            Result.Stopped = true;
        }
        return Result;
    }

  private:
    // Once false it stays false, since neither Stopped nor Overrun is ever reset.
    bool Healthy() const { return Stopped == nullptr && !Bits.Overrun; }
    // Damage the decode cannot go past.
    void Stop(const char* Text)
    {
        if (Stopped == nullptr)
        {
            Stopped = Text;
        }
    }
    // Damage mended on the spot; the decode goes on and the result names the first one.
    void Mend(const char* Text)
    {
        if (Damage == nullptr)
        {
            Damage = Text;
        }
    }

    uint32_t Symbol(const code_selection& Code) { return Code.Map[Bits.ReadCode(Code.Table)]; }

    // After a stop the caller gets 0 and goes on, so the block in hand may still be written with
    // zeros in it; Run's loop ends right after that block.
    int32_t Next(uint32_t Bundle)
    {
        bundle_state& State = Bundles[Bundle];
        if (State.ReadPosition >= State.End)
        {
            Stop(BundleExhausted);
            return 0;
        }
        return State.Entries[State.ReadPosition++];
    }
    uint8_t NextColor() { return static_cast<uint8_t>(Next(FjornColorsBundle)); }

    uint8_t ReadColorValue()
    {
        // The preceding value's high nibble picks the table for this one, so colours can only be
        // decoded in stream order.
        const uint32_t High = Symbol(ColorHighCodes[ColorContext]);
        // The context is the coded high nibble, before the older variant's transform.
        ColorContext = High;
        const uint32_t Low = Symbol(ColorLowCode);
        uint32_t Byte = 16 * High + Low;
        // Older streams store a sign bit and a 7-bit magnitude: 5 becomes 133, 0x85 becomes 123,
        // and both 0 and 0x80 become 128.
        if (Older)
        {
            // Sign-magnitude bytes around 128.
            Byte = Byte < 128 ? 128 + (Byte & 0x7F) : (128 - (Byte & 0x7F)) & 0xFF;
        }
        return static_cast<uint8_t>(Byte);
    }

    // A sign bit follows only a non-zero magnitude, so zero is one bit shorter. With 4 bits the
    // range is -15..15.
    int32_t ReadSigned(uint32_t MagnitudeBits)
    {
        const int32_t Magnitude = static_cast<int32_t>(Bits.Read(MagnitudeBits));
        return Magnitude != 0 && Bits.Read(1) == 1 ? -Magnitude : Magnitude;
    }

    // Visits the bundles in index order, the order of their segments in the stream. A bundle with
    // values left over has no count here, so whether bits are read depends on how much the
    // previous rows consumed.
    void Refill()
    {
        for (uint32_t B = 0; B < FjornBundleCount && Healthy(); ++B)
        {
            bundle_state& State = Bundles[B];
            if (State.Ended || State.ReadPosition < State.End)
            {
                continue;
            }
            const uint32_t Count = Bits.Read(State.LengthBits);
            if (!Healthy())
            {
                return;
            }
            if (Count == 0)
            {
                State.Ended = true;
                continue;
            }
            // Checked before filling, because FillSegment trusts Count and writes that many
            // entries.
            if (Count > State.Capacity)
            {
                Stop(CountBeyondCapacity);
                return;
            }
            FillSegment(B, State.Entries, Count);
            State.ReadPosition = 0;
            State.End = Count;
        }
    }

    // Decodes Count values, at least 1, in the bundle's own coding. Types, colours, motion and
    // runs begin with a bit that, when set, means one value for the whole segment; patterns and DC
    // values have no such bit.
    void FillSegment(uint32_t Bundle, int16_t* Entries, uint32_t Count)
    {
        switch (Bundle)
        {
        case FjornBlockTypesBundle:
        case FjornSubBlockTypesBundle:
        {
            const code_selection& Code = Bundle == FjornBlockTypesBundle ? BlockTypesCode : SubBlockTypesCode;
            if (Bits.Read(1) == 1)
            {
                Fill(Entries, Count, static_cast<int16_t>(Bits.Read(4)));
                return;
            }
            // A repeat code at the very start of a segment therefore repeats 0.
            int16_t Previous = 0;
            for (uint32_t N = 0; N < Count && Healthy();)
            {
                const uint32_t Value = Symbol(Code);
                // Symbols 0..11 are values and 12..15 repeat the last value 4, 8, 12 or 32 times:
                // the symbols 2 and 13 give nine entries of 2.
                if (Value < 12)
                {
                    Previous = static_cast<int16_t>(Value);
                    Entries[N++] = Previous;
                    continue;
                }
                constexpr uint32_t Repeats[4] = {4, 8, 12, 32};
                uint32_t Repeat = Repeats[Value - 12];
                // With 10 entries wanted and 9 present, a repeat of 4 is cut to 1, which keeps the
                // writes inside the segment.
                if (Repeat > Count - N)
                {
                    Mend(RepeatOvershoots);
                    Repeat = Count - N;
                }
                Fill(Entries + N, Repeat, Previous);
                N += Repeat;
            }
            return;
        }
        case FjornColorsBundle:
            if (Bits.Read(1) == 1)
            {
                // One colour is read for the whole segment, and it updates the colour context
                // once.
                Fill(Entries, Count, ReadColorValue());
                return;
            }
            for (uint32_t N = 0; N < Count && Healthy(); ++N)
            {
                Entries[N] = ReadColorValue();
            }
            return;
        case FjornPatternsBundle:
            for (uint32_t N = 0; N < Count && Healthy(); ++N)
            {
                const uint32_t Low = Symbol(PatternsCode);
                const uint32_t High = Symbol(PatternsCode);
                // Two symbols make one row of 8 pixels, the low nibble read first.
                Entries[N] = static_cast<int16_t>(Low | (High << 4));
            }
            return;
        case FjornXMotionBundle:
        case FjornYMotionBundle:
        {
            const code_selection& Code = Bundle == FjornXMotionBundle ? XMotionCode : YMotionCode;
            if (Bits.Read(1) == 1)
            {
                Fill(Entries, Count, static_cast<int16_t>(ReadSigned(4)));
                return;
            }
            for (uint32_t N = 0; N < Count && Healthy(); ++N)
            {
                const int32_t Magnitude = static_cast<int32_t>(Symbol(Code));
                // As in ReadSigned, a sign bit is present only after a magnitude other than 0.
                Entries[N] = static_cast<int16_t>(Magnitude != 0 && Bits.Read(1) == 1 ? -Magnitude : Magnitude);
            }
            return;
        }
        case FjornIntraDCBundle:
        case FjornInterDCBundle:
        {
            // Values wrap at 16 bits.
            uint32_t Previous = Bundle == FjornIntraDCBundle ? Bits.Read(11) : static_cast<uint32_t>(ReadSigned(10));
            // Entry 0 always exists, since Refill does not call this with a count of 0. The first
            // value is absolute (11 bits unsigned for intra, 10 bits and a sign for inter); the
            // rest are differences.
            Entries[0] = static_cast<int16_t>(static_cast<uint16_t>(Previous));
            for (uint32_t N = 1; N < Count && Healthy();)
            {
                // Up to 8 differences share one width. After 100, a width of 3 with +5 and -2
                // gives 105 and 103; a width of 0 repeats the last value for the whole group
                // without reading more bits.
                const uint32_t Group = Count - N < 8 ? Count - N : 8;
                const uint32_t DeltaBits = Bits.Read(4);
                for (uint32_t I = 0; I < Group; ++I, ++N)
                {
                    if (DeltaBits != 0)
                    {
                        Previous += static_cast<uint32_t>(ReadSigned(DeltaBits));
                    }
                    Entries[N] = static_cast<int16_t>(static_cast<uint16_t>(Previous));
                }
            }
            return;
        }
        case FjornRunsBundle:
            if (Bits.Read(1) == 1)
            {
                Fill(Entries, Count, static_cast<int16_t>(Bits.Read(4)));
                return;
            }
            for (uint32_t N = 0; N < Count && Healthy(); ++N)
            {
                // Stored as read, one less than the run's length; DecodeRun adds the 1.
                Entries[N] = static_cast<int16_t>(Symbol(RunsCode));
            }
            return;
        default:
            return;
        }
    }

    static void Fill(int16_t* Entries, uint32_t Count, int16_t Value)
    {
        for (uint32_t N = 0; N < Count; ++N)
        {
            Entries[N] = Value;
        }
    }

    void MarkChanged(uint32_t Column)
    {
        // Luma columns 6 and 7 (step 1) and chroma column 3 (step 2) all mark byte 3, the same
        // 16-pixel-wide area.
        const uint32_t Byte = (Column * MaskStep) / 2;
        // The check is needed because a Scaled block also marks Column + 1, which may lie beyond
        // the last column.
        if (MaskRow < Mask.Rows && Byte < Mask.Stride)
        {
            Mask.Bytes[MaskRow * Mask.Stride + Byte] = 1;
        }
    }

    // The 8 x 8 reference block at (X + MX, Y + MY), its origin clamped into the plane, read
    // whole before anything is written (a block that overlaps its own reference sees the
    // reference as it was).
    void ReadReference(uint32_t X, uint32_t Y, int32_t MX, int32_t MY, uint8_t* Block)
    {
        // Signed 64-bit sums, so that a vector leading left of or above the plane shows up as
        // negative instead of wrapping.
        int64_t SX = int64_t(X) + MX;
        int64_t SY = int64_t(Y) + MY;
        // Never negative, as DecodeFjornPlane rejects planes smaller than 8 in either direction.
        // The limits are those of the stored plane, so a vector may also reach into the part
        // beyond the coded size.
        const int64_t MaxX = int64_t(Plane.Stride) - 8;
        const int64_t MaxY = int64_t(Plane.Height) - 8;
        if (SX < 0 || SY < 0 || SX > MaxX || SY > MaxY)
        {
            Mend(VectorOutside);
            SX = SX < 0 ? 0 : (SX > MaxX ? MaxX : SX);
            SY = SY < 0 ? 0 : (SY > MaxY ? MaxY : SY);
        }
        for (uint32_t J = 0; J < 8; ++J)
        {
            // The whole block is copied from Ref into the caller's buffer first, which matters
            // when Ref and Dest are the same memory.
            std::memcpy(Block + 8 * J, Ref + (uint64_t(SY) + J) * Plane.Stride + uint64_t(SX), 8);
        }
    }

    // Writes an 8 x 8 block at (X, Y), clipped to the plane.
    void WriteBlock(uint32_t X, uint32_t Y, const uint8_t* Block)
    {
        for (uint32_t J = 0; J < 8 && Y + J < Plane.Height; ++J)
        {
            const uint32_t Width = X + 8 <= Plane.Stride ? 8 : (X < Plane.Stride ? Plane.Stride - X : 0);
            std::memcpy(Dest + uint64_t(Y + J) * Plane.Stride + X, Block + 8 * J, Width);
        }
    }

    // Writes an 8 x 8 source block doubled over the 16 x 16 area at (X, Y), clipped to the
    // plane (not to the coded area: a chroma plane's last block column or an odd last block row
    // would otherwise reach past the plane).
    void WriteDoubled(uint32_t X, uint32_t Y, const uint8_t* Block)
    {
        for (uint32_t J = 0; J < 16 && Y + J < Plane.Height; ++J)
        {
            uint8_t* Row = Dest + uint64_t(Y + J) * Plane.Stride;
            for (uint32_t I = 0; I < 16 && X + I < Plane.Stride; ++I)
            {
                Row[X + I] = Block[8 * (J / 2) + I / 2];
            }
        }
    }

    // Fills the block along one of 16 scan orders, in runs of one colour or of separate colours.
    // Each run has at least one pixel, so the loop always moves on; if the decode stops halfway,
    // the pixels not reached stay 0.
    void DecodeRun(uint8_t* Block)
    {
        const uint8_t* Scan = FjornRunScans[Bits.Read(4)];
        uint32_t Filled = 0;
        while (Filled < 63 && Healthy())
        {
            const bool Same = Bits.Read(1) == 1;
            // Gives 1..16 from the stored 0..15.
            uint32_t Length = static_cast<uint32_t>(Next(FjornRunsBundle) & 0xF) + 1;
            if (Filled + Length > 64)
            {
                Mend(RunOvershoots);
                Length = 64 - Filled;
            }
            if (Same)
            {
                const uint8_t Color = NextColor();
                for (uint32_t I = 0; I < Length; ++I)
                {
                    Block[Scan[Filled++]] = Color;
                }
            }
            else
            {
                for (uint32_t I = 0; I < Length; ++I)
                {
                    Block[Scan[Filled++]] = NextColor();
                }
            }
        }
        // A single remaining pixel leaves no choice of length, so the stream holds just its
        // colour, with no flag bit and no run entry.
        if (Filled == 63)
        {
            Block[Scan[63]] = NextColor();
        }
    }

    // One pass over a bit-plane work list: every entry is tested with a bit, and a set bit
    // makes a single slot significant, splits a group into its four slots (each tested with a
    // bit: 0 significant, 1 prepended for the next pass), turns a head into a block of groups
    // and a block into three more groups. PassEnded() ends the pass early (a residue's limit).
    template <typename SignificantFn, typename StoppedFn>
    void WalkSignificance(work_list& List, SignificantFn&& Significant, StoppedFn&& PassEnded)
    {
        const auto TestSlots = [&](uint32_t First) {
            for (uint32_t Slot = First; Slot < First + 4 && !PassEnded(); ++Slot)
            {
                if (Bits.Read(1) == 0)
                {
                    Significant(Slot);
                }
                else
                {
                    List.Prepend(static_cast<uint8_t>(Slot));
                }
            }
        };
        // E starts at the Front of this moment, which leaves singles prepended during the pass for
        // the next one. Back is read again each time round, so groups appended by a block are
        // still visited in this pass.
        for (int32_t E = List.Front; E < List.Back && !PassEnded() && Healthy(); ++E)
        {
            // An entry that turns into another kind is visited again with a fresh bit.
            while (List.Kind[E] != NoEntry && !PassEnded() && Healthy() && Bits.Read(1) == 1)
            {
                const uint32_t Slot = List.Slot[E];
                switch (List.Kind[E])
                {
                case SingleEntry:
                    List.Kind[E] = NoEntry;
                    Significant(Slot);
                    break;
                case GroupEntry:
                    List.Kind[E] = NoEntry;
                    TestSlots(Slot);
                    break;
                case HeadEntry:
                    // The entry is changed before its slots are tested. Head 24 tests slots 24..27
                    // and stays in place as a block at 28, which the loop then asks about with a
                    // new bit.
                    List.Kind[E] = BlockEntry;
                    List.Slot[E] = static_cast<uint8_t>(Slot + 4);
                    TestSlots(Slot);
                    break;
                case BlockEntry:
                    // The entry keeps its own slot as the first group and three more go to the
                    // back: a block at 28 becomes groups at 28, 32, 36 and 40.
                    List.Kind[E] = GroupEntry;
                    List.Append(static_cast<uint8_t>(Slot + 4), GroupEntry);
                    List.Append(static_cast<uint8_t>(Slot + 8), GroupEntry);
                    List.Append(static_cast<uint8_t>(Slot + 12), GroupEntry);
                    break;
                default:
                    break;
                }
            }
        }
    }

    // Slots 1..63 of a transform block, bit-plane coded.
    void DecodeCoefficients(int16_t* Slots)
    {
        const uint32_t Planes = Bits.Read(4);
        work_list List;
        // The heads cover slots 4..23, 24..43 and 44..63, the singles 1..3. Slot 0 is absent
        // because the DC value comes from a bundle.
        List.Append(4, HeadEntry);
        List.Append(24, HeadEntry);
        List.Append(44, HeadEntry);
        List.Append(1, SingleEntry);
        List.Append(2, SingleEntry);
        List.Append(3, SingleEntry);
        // Runs from plane Planes - 1 down to 0; with Planes 0 the block has nothing but its DC
        // value.
        for (uint32_t Pass = Planes; Pass-- > 0 && Healthy();)
        {
            const auto Significant = [&](uint32_t Slot) {
                // The lower bits are read in one go, so a slot is final once significant: in plane
                // 3 it gets 8 plus three bits, 8..15. The highest plane is 14, whose largest value
                // 32767 still fits 16 bits.
                const int32_t Magnitude = static_cast<int32_t>((1u << Pass) + Bits.Read(Pass));
                Slots[Slot] = static_cast<int16_t>(Bits.Read(1) == 1 ? -Magnitude : Magnitude);
            };
            WalkSignificance(List, Significant, [] { return false; });
        }
    }

    // The residue of a Residue block: 64 signed 8-bit slots, at most Limit + 1 changes.
    void DecodeResidue(int8_t* Slots, uint32_t Limit)
    {
        const uint32_t TopPlane = Bits.Read(3);
        work_list List;
        List.Append(4, HeadEntry);
        List.Append(24, HeadEntry);
        List.Append(44, HeadEntry);
        // Slots 0..3 start as a group here, because a residue has no separate DC value.
        List.Append(0, GroupEntry);
        uint8_t SignificantSlots[64];
        uint32_t SignificantCount = 0;
        uint32_t Changes = 0;
        bool Done = false;
        // After each change: stop once the counter has reached the limit.
        const auto Changed = [&]() {
            // With a Limit of 2 the first two changes raise the counter and the third sets Done,
            // which makes three changes in all.
            if (Changes == Limit)
            {
                Done = true;
            }
            else
            {
                ++Changes;
            }
        };
        const auto Wrap = [](int32_t Value) { return static_cast<int8_t>(static_cast<uint8_t>(Value & 0xFF)); };
        for (int32_t Pass = static_cast<int32_t>(TopPlane); Pass >= 0 && !Done && Healthy(); --Pass)
        {
            // For plane 7 the step is -128, which adds the same as +128 modulo 256.
            const int32_t Step = Wrap(1 << Pass);
            // Slots found in higher planes are refined first; those that turn significant below
            // get their first refinement in the next plane.
            const uint32_t AtStart = SignificantCount;
            for (uint32_t I = 0; I < AtStart && !Done && Healthy(); ++I)
            {
                if (Bits.Read(1) == 1)
                {
                    int8_t& Slot = Slots[SignificantSlots[I]];
                    // Moves the value away from zero: in plane 3 a slot of 16 becomes 24 and one
                    // of -16 becomes -24.
                    Slot = Wrap(Slot >= 0 ? Slot + Step : Slot - Step);
                    Changed();
                }
            }
            const auto Significant = [&](uint32_t Slot) {
                if (SignificantCount < 64)
                {
                    SignificantSlots[SignificantCount++] = static_cast<uint8_t>(Slot);
                }
                // The sign bit is read in plane 7 as well, though both signs then give -128.
                Slots[Slot] = Wrap(Bits.Read(1) == 1 ? -Step : Step);
                Changed();
            };
            // Testing Done inside the walk ends it even in the middle of a group; reading on would
            // take bits that belong to the next block.
            WalkSignificance(List, Significant, [&] { return Done; });
        }
    }

    void DecodeIntra(uint8_t* Block)
    {
        int16_t Slots[64] = {};
        Slots[0] = static_cast<int16_t>(Next(FjornIntraDCBundle));
        DecodeCoefficients(Slots);
        // The 4-bit level lies after the coefficients in the stream, so it must be read after
        // DecodeCoefficients.
        InverseTransform(Slots, FjornIntraDequantisation[Bits.Read(4)], Block);
    }

    void DecodePattern(uint8_t* Block)
    {
        const uint8_t Color0 = NextColor();
        const uint8_t Color1 = NextColor();
        for (uint32_t J = 0; J < 8; ++J)
        {
            const uint32_t Pattern = static_cast<uint32_t>(Next(FjornPatternsBundle));
            for (uint32_t I = 0; I < 8; ++I)
            {
                // Bit 0 is the leftmost pixel, and a set bit selects the second colour: pattern 3
                // paints the first two pixels in Color1.
                Block[8 * J + I] = (Pattern >> I) & 1 ? Color1 : Color0;
            }
        }
    }

    void DecodeFill(uint8_t* Block) { std::memset(Block, NextColor(), 64); }

    void DecodeRaw(uint8_t* Block)
    {
        for (uint32_t P = 0; P < 64; ++P)
        {
            Block[P] = NextColor();
        }
    }

    void DecodeBlock(uint32_t Type, uint32_t Column, uint32_t Row)
    {
        const uint32_t X = Column * 8;
        const uint32_t Y = Row * 8;
        uint8_t Block[64] = {};
        switch (Type)
        {
        case 0: // Skip
        {
            const uint32_t Byte = (Column * MaskStep) / 2;
            // Counts a skipped block only if its mask area is still clear. The mask is shared, so
            // an area changed by an earlier block or plane of this frame does not count.
            if (MaskRow < Mask.Rows && Byte < Mask.Stride && Mask.Bytes[MaskRow * Mask.Stride + Byte] == 0)
            {
                ++SkipCount;
            }
            // The copy is needed although nothing changed: when Dest and Ref are separate buffers,
            // Dest still holds other pixels here.
            ReadReference(X, Y, 0, 0, Block);
            WriteBlock(X, Y, Block);
            return;
        }
        case 1: // Scaled: written from the even row; the odd row's entry is a placeholder.
            MarkChanged(Column);
            MarkChanged(Column + 1);
            // The even row already wrote all 16 rows, so the odd row takes no sub-type and no
            // values; taking any would rob later blocks of theirs.
            if (Row % 2 == 0)
            {
                const uint32_t SubType = static_cast<uint32_t>(Next(FjornSubBlockTypesBundle));
                switch (SubType)
                {
                case 3:
                    DecodeRun(Block);
                    break;
                case 5:
                    DecodeIntra(Block);
                    break;
                case 6:
                    DecodeFill(Block);
                    break;
                case 8:
                    DecodePattern(Block);
                    break;
                case 9:
                    DecodeRaw(Block);
                    break;
                default:
                    return; // writes nothing
                }
                WriteDoubled(X, Y, Block);
            }
            return;
        case 2: // Motion
        {
            const int32_t MX = Next(FjornXMotionBundle);
            const int32_t MY = Next(FjornYMotionBundle);
            ReadReference(X, Y, MX, MY, Block);
            break;
        }
        case 3:
            DecodeRun(Block);
            break;
        case 4: // Residue
        {
            const int32_t MX = Next(FjornXMotionBundle);
            const int32_t MY = Next(FjornYMotionBundle);
            ReadReference(X, Y, MX, MY, Block);
            int8_t Residue[64] = {};
            // The limit is an argument and so is read before the plane number that DecodeResidue
            // reads first, as the stream has it.
            DecodeResidue(Residue, Bits.Read(7));
            for (uint32_t P = 0; P < 64; ++P)
            {
                // Adds modulo 256 without clamping: 250 plus 10 gives 4.
                Block[P] = static_cast<uint8_t>(Block[P] + static_cast<uint8_t>(Residue[FjornScanIndex[P]]));
            }
            break;
        }
        case 5:
            DecodeIntra(Block);
            break;
        case 6:
            DecodeFill(Block);
            break;
        case 7: // Inter
        {
            const int32_t MX = Next(FjornXMotionBundle);
            const int32_t MY = Next(FjornYMotionBundle);
            ReadReference(X, Y, MX, MY, Block);
            int16_t Slots[64] = {};
            Slots[0] = static_cast<int16_t>(Next(FjornInterDCBundle));
            DecodeCoefficients(Slots);
            uint8_t Output[64];
            InverseTransform(Slots, FjornInterDequantisation[Bits.Read(4)], Output);
            for (uint32_t P = 0; P < 64; ++P)
            {
                // Wraps as well, which restores negative differences: 100 plus 253 (that is -3)
                // gives 97.
                Block[P] = static_cast<uint8_t>(Block[P] + Output[P]);
            }
            break;
        }
        case 8:
            DecodePattern(Block);
            break;
        case 9:
            DecodeRaw(Block);
            break;
        default:
            // 10 and 11 never occur, 12..15 only through a segment's fill value: such a block
            // reads and writes nothing and takes one column.
            Mend(BadBlockType);
            return;
        }
        // Reached by types 2 to 9. Skip leaves the mask alone, and Scaled has marked its areas and
        // written its pixels itself.
        MarkChanged(Column);
        WriteBlock(X, Y, Block);
    }

    uint8_t* Dest;
    // May be the same memory as Dest.
    const uint8_t* Ref;
    fjorn_plane_geometry Plane;
    bit_reader Bits;
    fjorn_change_mask Mask;
    // Half mask areas per block column: 1 for luma and alpha, 2 for chroma.
    uint32_t MaskStep;
    uint32_t MaskRow = 0;
    bool Older;
    bundle_state Bundles[FjornBundleCount];
    code_selection BlockTypesCode, SubBlockTypesCode, ColorHighCodes[16], ColorLowCode, PatternsCode, XMotionCode,
        YMotionCode, RunsCode;
    // High nibble of the last colour read, carried across segments and rows; 0 at the start of the
    // plane.
    uint32_t ColorContext = 0;
    uint32_t SkipCount = 0;
    const char* Stopped = nullptr;
    const char* Damage = nullptr;
};

} // namespace

// Gives the entries to allocate for one bundle, 0 for an unknown one: 512 plus what a full row of
// blocks can take. At width 640 a bundle with 64 entries per block gets 512 + 80 * 64 = 5632.
// Sized for luma, it also suffices for the narrower chroma planes.
uint32_t FjornBundleCapacity(uint32_t Bundle, uint32_t LumaWidth)
{
    if (Bundle >= FjornBundleCount)
    {
        return 0;
    }
    const uint32_t Width = Bundle == FjornSubBlockTypesBundle ? LumaWidth / 2 : LumaWidth;
    return 512 + (Width / 8) * PerBlock[Bundle];
}

fjorn_decode_result DecodeFjornPlane(uint8_t* Dest, const uint8_t* Ref, const fjorn_plane_geometry& Plane,
                                     const uint8_t* Data, uint32_t Size, uint32_t Offset,
                                     const fjorn_change_mask& Mask, uint32_t MaskStep,
                                     const fjorn_bundle_buffers& Bundles, uint32_t OpenFlags)
{
    fjorn_decode_result Result;
    // These conditions are what the block code builds on: coded blocks inside the stored plane and
    // room for at least one 8 x 8 reference. An Offset equal to Size passes and ends as data that
    // stops too early.
    if (Offset > Size || Plane.CodedWidth > Plane.Stride || Plane.CodedHeight > Plane.Height || Plane.Stride < 8 ||
        Plane.Height < 8)
    {
        Result.NextWord = Offset;
        Result.Damage = BadSectionSize;
        Result.Stopped = true;
        return Result;
    }
    plane_decoder Decoder(Dest, Ref, Plane, Data + Offset, Size - Offset, Mask, MaskStep, Bundles, OpenFlags);
    Result = Decoder.Run();
    // Run counts from the plane's own start; callers need the position from the start of Data.
    Result.NextWord += Offset;
    return Result;
}

fjorn_decode_result DecodeFjornVideoFrame(const fjorn_frame_buffers& Buffers, uint32_t Width, uint32_t Height,
                                          uint32_t LumaWidth, uint32_t LumaHeight, const uint8_t* Data,
                                          uint32_t Size, const fjorn_bundle_buffers& Bundles, uint32_t OpenFlags,
                                          uint32_t VideoFlags)
{
    fjorn_decode_result Failed;
    Failed.Damage = BadSectionSize;
    Failed.Stopped = true;
    // The first mended damage of any plane is kept; damage that stops a plane stops the frame.
    const char* Mended = nullptr;
    // Records the plane's damage if it is the first and tells whether the frame must stop. It has
    // to be called for each plane before the next result replaces it.
    const auto Keep = [&Mended](const fjorn_decode_result& Plane) {
        if (Mended == nullptr)
        {
            Mended = Plane.Damage;
        }
        return Plane.Stopped;
    };
    // Coded sizes are rounded up to whole blocks and may be smaller than the stored planes: a
    // width of 100 codes 104 luma and 56 chroma columns, in planes 112 and 56 wide.
    const fjorn_plane_geometry Luma = {(Width + 7) & ~7u, (Height + 7) & ~7u, LumaWidth, LumaHeight};
    const fjorn_plane_geometry Chroma = {(((Width + 1) / 2) + 7) & ~7u, (((Height + 1) / 2) + 7) & ~7u,
                                         LumaWidth / 2, LumaHeight / 2};
    uint32_t LumaStart = 0;
    if ((VideoFlags & FjornVideoHasAlpha) != 0)
    {
        // A size that counts itself; the alpha plane follows it and the luma data begins
        // after it, whether or not the alpha plane is decoded.
        if (Size < 4)
        {
            return Failed;
        }
        const uint32_t AlphaSize = ReadUInt32LE(Data);
        if (AlphaSize < 4 || AlphaSize > Size)
        {
            return Failed;
        }
        if ((OpenFlags & FjornDecodeAlphaFlag) != 0 && Buffers.DestAlpha != nullptr)
        {
            const fjorn_decode_result Alpha = DecodeFjornPlane(Buffers.DestAlpha, Buffers.RefAlpha, Luma, Data, Size,
                                                               4, Buffers.Mask, 1, Bundles, OpenFlags);
            if (Keep(Alpha))
            {
                return Alpha;
            }
        }
        LumaStart = AlphaSize;
    }
    uint32_t ChromaStart = 0;
    fjorn_decode_result Result;
    // Newer streams state the length of the luma data; older ones do not, so there chroma begins
    // at the first word after the point where the luma decode ended.
    if ((OpenFlags & FjornOlderBitstreamFlag) == 0)
    {
        // The luma plane's size counts itself; the chroma data begins that far from it, whatever
        // length the luma decode itself reaches.
        if (uint64_t(LumaStart) + 4 > Size)
        {
            return Failed;
        }
        const uint32_t LumaSize = ReadUInt32LE(Data + LumaStart);
        if (LumaSize < 4 || uint64_t(LumaStart) + LumaSize > Size)
        {
            return Failed;
        }
        Result = DecodeFjornPlane(Buffers.DestPlanes, Buffers.RefPlanes, Luma, Data, Size, LumaStart + 4, Buffers.Mask,
                                  1, Bundles, OpenFlags);
        ChromaStart = LumaStart + LumaSize;
    }
    else
    {
        Result = DecodeFjornPlane(Buffers.DestPlanes, Buffers.RefPlanes, Luma, Data, Size, LumaStart, Buffers.Mask, 1,
                                  Bundles, OpenFlags);
        ChromaStart = Result.NextWord;
    }
    // Comes before ChromaStart is used, as a stopped luma decode does not reach the true end of
    // its data.
    if (Keep(Result))
    {
        return Result;
    }
    if ((OpenFlags & FjornGrayscaleFlag) != 0)
    {
        // One luma block is a quarter of a 16 x 16 area, so 400 skipped blocks become 100. Without
        // grayscale the count returned is that of the second chroma plane, whose blocks already
        // cover such an area.
        Result.SkipCount /= 4;
        Result.Damage = Mended;
        return Result;
    }
    const uint64_t LumaBytes = uint64_t(LumaWidth) * LumaHeight;
    const uint64_t ChromaBytes = uint64_t(Chroma.Stride) * Chroma.Height;
    for (uint32_t Plane = 0; Plane < 2; ++Plane)
    {
        // The chroma planes follow luma in the same buffer: with luma 112 x 112 they begin at
        // 12544 and at 12544 + 3136 = 15680.
        const uint64_t At = LumaBytes + Plane * ChromaBytes;
        Result = DecodeFjornPlane(Buffers.DestPlanes + At, Buffers.RefPlanes + At, Chroma, Data, Size, ChromaStart,
                                  Buffers.Mask, 2, Bundles, OpenFlags);
        if (Keep(Result))
        {
            return Result;
        }
        // The second chroma plane has no size field or offset of its own; it begins at the word
        // after the first.
        ChromaStart = Result.NextWord;
    }
    // Result belongs to the last plane, so its text is replaced by the first damage mended
    // anywhere in the frame, or null if there was none.
    Result.Damage = Mended;
    return Result;
}

} // namespace zarvel
