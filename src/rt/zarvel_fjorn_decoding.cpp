/*
 * Decodes Fjorn0 and Fjorn1 images to four-byte pixels. DecodeFjornImage copies small images as
 * plain pixels; for larger ones it pads the size to multiples of 16 and has DecodeFjornPlanes
 * check the stream and fill one fjorn_coded_plane per plane. Each plane is then dequantised into
 * floats, run through the inverse wavelet transform and finally combined into pixels. PlaneDecoder
 * reads two streams side by side, one entropy coded and one of raw bits, so the order of its reads
 * is part of the format. Failures return false with a reason in Why.
 */
#include "rt/zarvel_fjorn_decoding.h"

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_entropy_coders.h"
#include "rt/zarvel_texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zarvel
{

namespace
{

// The two codecs share the whole plane layout and differ only in the coder and the models
// behind these calls.
struct Fjorn0Coding
{
    using Model = AdaptiveEscapeModel;
    using Decoder = ArithmeticBitDecoder;

    static void InitDecoder(Decoder& Coder, const uint8_t* Data, uint32_t Size)
    {
        InitArithmeticBitDecoder(Coder, Data, Size);
    }
    static void InitSymbols(Model& M, uint32_t Alphabet) { InitModel(M, Alphabet); }
    static uint32_t Symbol(Model& M, Decoder& Coder) { return DecodeAdaptiveSymbol(M, Coder); }
    static bool Learn(Model& M, uint32_t Symbol) { return CompleteAdaptiveEscape(M, Symbol); }
    static uint32_t Uniform(Decoder& Coder, uint32_t N) { return DecodeUniform(Coder, N); }
    static uint32_t Target(Decoder& Coder, uint32_t Total) { return DecodeTarget(Coder, Total); }
    static void Update(Decoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        DecodeRange(Coder, CumLow, Freq, Total);
    }
    static bool Complete(const Decoder& Coder) { return ArithmeticStreamComplete(Coder); }
};

// Offers the same calls as Fjorn0Coding over the range decoder and deferred models. PlaneDecoder
// is written against this set, so a call added to one struct is needed in the other too.
struct Fjorn1Coding
{
    using Model = DeferredModel;
    using Decoder = RangeDecoder;

    static void InitDecoder(Decoder& Coder, const uint8_t* Data, uint32_t Size)
    {
        InitRangeDecoder(Coder, Data, Size);
    }
    static void InitSymbols(Model& M, uint32_t Alphabet) { InitDeferredModel(M, Alphabet - 1, Alphabet); }
    static uint32_t Symbol(Model& M, Decoder& Coder) { return DecodeDeferredSymbol(M, Coder); }
    static bool Learn(Model& M, uint32_t Symbol) { return CompleteDeferredEscape(M, Symbol); }
    static uint32_t Uniform(Decoder& Coder, uint32_t N) { return DecodeUniformRange(Coder, N); }
    static uint32_t Target(Decoder& Coder, uint32_t Total) { return DecodeFractionTarget(Coder, Total); }
    static void Update(Decoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        DecodeRangeUpdate(Coder, CumLow, Freq, Total);
    }
    static bool Complete(const Decoder& Coder) { return RangeStreamComplete(Coder); }
};

// The models hold at most 65535 symbols (their slots are 16-bit), so an LL band's largest
// residual M is at most 65534; a detail band's values are 16-bit samples, |v| <= 32768.
constexpr uint32_t LargestResidualBound = 65534;
constexpr uint32_t LargestMagnitudeBound = 32768;

// Samples a run symbol stands for: the inverse of FjornRunChunk's symbol choice.
uint32_t ChunkOfSymbol(uint32_t Symbol, uint32_t Limit, const uint32_t (&Thresholds)[4])
{
    // With limit 63, symbol 59 stands for 59 samples, 60 for 128 and 63 for 1024. Symbol must not
    // exceed Limit, or the index would leave the table.
    return Symbol + 4 <= Limit ? Symbol : Thresholds[Symbol - (Limit - 3)];
}

// Decodes one plane with fresh coder state. Coder_ reads stream A and Raw_ reads stream B; each
// has its own position, so a skipped or added read in either one shifts every later field of that
// stream.
template <typename Coding>
class PlaneDecoder
{
  public:
    PlaneDecoder(const uint8_t* A, uint32_t ASize, const uint8_t* B, uint32_t BSize, int32_t PlaneWidth,
                 int32_t PlaneHeight, std::string* Why)
        : PlaneWidth_(PlaneWidth), PlaneHeight_(PlaneHeight), Why_(Why)
    {
        Coding::InitDecoder(Coder_, A, ASize);
        InitRawBitReader(Raw_, B, BSize);
    }

    // The bands come in order 0 to 12, followed by the row flags, which are checked against the
    // finished bands 10 and 12.
    bool Decode(fjorn_coded_plane& Plane)
    {
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            // Fail puts this number in front of its reason, so a message names the band being
            // decoded.
            Band_ = Band;
            const fjorn_band Place = GetFjornBand(Band, PlaneWidth_, PlaneHeight_);
            // The zeros matter: DecodeDetailBand handles a zero run by moving on without writing.
            Plane.Values[Band].assign(size_t(Place.Width) * size_t(Place.Height), 0);
            Plane.Quantiser[Band] = 1;
            const bool Decoded = Band == 0 ? DecodeLowBand(Place, Plane.Values[Band])
                                           : DecodeDetailBand(Place, Plane.Quantiser[Band], Plane.Values[Band]);
            if (!Decoded)
            {
                return false;
            }
        }
        // The fields after the bands belong to the whole plane, so their messages carry no band
        // number.
        Band_ = -1;
        if (!DecodeRowFlags(Plane))
        {
            return false;
        }
        // Truncation is tested once, after the last field, instead of at every read. Until then
        // the values may come from past the end of a stream, which is why the band code
        // range-checks what it decodes.
        if (!Coding::Complete(Coder_))
        {
            return Fail("its coded stream ends before its last symbol");
        }
        if (Raw_.OverrunBits != 0)
        {
            return Fail("its raw bit stream ends " + std::to_string(Raw_.OverrunBits) + " bits before its last field");
        }
        return true;
    }

  private:
    bool Fail(const std::string& Reason)
    {
        *Why_ = Band_ >= 0 ? "band " + std::to_string(Band_) + ": " + Reason : Reason;
        return false;
    }

    // A symbol of a model whose escapes are coded uniformly in the coded stream.
    bool DecodeMagnitude(typename Coding::Model& Model, uint32_t Alphabet, uint32_t& Value)
    {
        // An escape announces a value the model does not hold yet. The value follows with equal
        // probability for each of the Alphabet symbols, and Learn then adds it. A value that Learn
        // refuses as already known means a damaged stream.
        Value = Coding::Symbol(Model, Coder_);
        if (Value == EscapeMarker)
        {
            Value = Coding::Uniform(Coder_, Alphabet);
            if (!Coding::Learn(Model, Value))
            {
                return Fail("an escaped magnitude " + std::to_string(Value) + " was known already");
            }
        }
        return Value < Alphabet || Fail("a magnitude lies outside its model");
    }

    // A run symbol, whose escapes are coded as Bits raw bits.
    bool DecodeRunSymbol(typename Coding::Model& Model, uint32_t Bits, uint32_t& Value)
    {
        Value = Coding::Symbol(Model, Coder_);
        if (Value == EscapeMarker)
        {
            // The bit counts match the alphabets exactly: 6 bits for the 64 literal run symbols
            // and 8 for the 256 zero run symbols. An escaped symbol therefore cannot exceed its
            // limit in ChunkOfSymbol.
            Value = ReadRawBits(Raw_, Bits);
            if (!Coding::Learn(Model, Value))
            {
                return Fail("an escaped run symbol " + std::to_string(Value) + " was known already");
            }
        }
        return true;
    }

    // Gives a magnitude its sign bit (only non-zero values have one) and checks that it is a
    // 16-bit sample.
    bool Signed(uint32_t Magnitude, int32_t& Value)
    {
        Value = int32_t(Magnitude);
        // The test for zero must come first: zero has no sign bit in the stream, and reading one
        // would shift all later raw fields.
        if (Magnitude != 0 && ReadRawBits(Raw_, 1) != 0)
        {
            Value = -Value;
        }
        // A magnitude of 32768 is valid only with its sign bit set, as -32768; without it the
        // value does not fit 16 bits and is refused.
        return Value <= INT16_MAX || Fail("a value of " + std::to_string(Value) + " is not a 16-bit sample");
    }

    int16_t ReadSample() { return static_cast<int16_t>(ReadRawBits(Raw_, 16)); }

    // LL: lossless, each sample predicted from its neighbours above and to the left.
    bool DecodeLowBand(const fjorn_band& Place, Vector<int16_t>& Values)
    {
        // A set bit marks a flat band, for which a single raw sample follows and fills the whole
        // band.
        if (ReadRawBits(Raw_, 1) != 0)
        {
            std::fill(Values.begin(), Values.end(), ReadSample());
            return true;
        }
        const uint32_t Largest = ReadRawBits(Raw_, 16);
        // The first sample has no neighbour to predict it, so it is stored raw. The band has at
        // least one sample, since plane sides are positive multiples of 16.
        Values[0] = ReadSample();
        if (Largest > LargestResidualBound)
        {
            return Fail("its largest residual " + std::to_string(Largest) + " is out of range");
        }
        typename Coding::Model Model;
        // Residual magnitudes run from 0 to Largest, which makes Largest + 1 symbols.
        Coding::InitSymbols(Model, Largest + 1);
        const int32_t Width = Place.Width;
        for (int32_t Y = 0; Y < Place.Height; ++Y)
        {
            // Row 0 starts at column 1 because its first sample is already known.
            for (int32_t X = Y == 0 ? 1 : 0; X < Width; ++X)
            {
                uint32_t Magnitude = 0;
                int32_t Residual = 0;
                if (!DecodeMagnitude(Model, Largest + 1, Magnitude) || !Signed(Magnitude, Residual))
                {
                    return false;
                }
                const size_t At = size_t(Y) * size_t(Width) + size_t(X);
                int32_t Prediction = 0;
                // Row 0 predicts from the left and column 0 from above. Both neighbours are
                // finished samples, not residuals, so the band has to be decoded in row order.
                if (Y == 0)
                {
                    Prediction = Values[At - 1];
                }
                else if (X == 0)
                {
                    Prediction = Values[At - size_t(Width)];
                }
                else
                {
                    // Truncating toward zero, as the encoder predicts.
                    Prediction = (int32_t(Values[At - size_t(Width)]) + int32_t(Values[At - 1])) / 2;
                }
                // With 5 above and -8 to the left the prediction is -3 / 2 = -1, where a shift
                // would give -2; a residual of 4 then makes the sample 3. The sum is formed in 32
                // bits so that the range check sees it before narrowing.
                const int32_t Value = Prediction + Residual;
                if (Value < INT16_MIN || Value > INT16_MAX)
                {
                    return Fail("a residual takes a sample to " + std::to_string(Value));
                }
                Values[At] = static_cast<int16_t>(Value);
            }
        }
        return true;
    }

    bool DecodeDetailBand(const fjorn_band& Place, uint32_t& Quantiser, Vector<int16_t>& Values)
    {
        // The quantiser precedes the flat bit, so it is present for flat bands as well.
        Quantiser = ReadRawBits(Raw_, 16);
        if (Quantiser == 0)
        {
            return Fail("its quantiser is 0");
        }
        if (ReadRawBits(Raw_, 1) != 0)
        {
            std::fill(Values.begin(), Values.end(), ReadSample());
            return true;
        }
        const uint32_t Largest = ReadRawBits(Raw_, 16);
        if (Largest > LargestMagnitudeBound)
        {
            return Fail("its largest magnitude " + std::to_string(Largest) + " is out of range");
        }
        const uint32_t Alphabet = Largest + 1;
        // Four neighbours of at most Largest sum to at most 4 x Largest, and the context divides
        // by 4, so Largest x Quantiser bounds the value whose bit length is taken. Largest 5 and
        // quantiser 3 give 15, which is 4 bits, hence contexts 0 to 4 and five models.
        const uint32_t Contexts = std::min<uint32_t>(FjornBitLength(uint64_t(Largest) * Quantiser), 15) + 1;
        std::array<typename Coding::Model, 16> Magnitudes;
        for (uint32_t Context = 0; Context < Contexts; ++Context)
        {
            Coding::InitSymbols(Magnitudes[Context], Alphabet);
        }
        typename Coding::Model Runs;
        typename Coding::Model Zeros;
        Coding::InitSymbols(Runs, FjornLiteralRunLimit + 1);
        Coding::InitSymbols(Zeros, FjornZeroRunLimit + 1);

        int32_t Value = 0;
        // The first value has no neighbours to form a context, so it is coded uniformly over the
        // alphabet, with its sign among the raw bits.
        if (!Signed(Coding::Uniform(Coder_, Alphabet), Value))
        {
            return false;
        }
        Values[0] = static_cast<int16_t>(Value);

        const size_t Count = Values.size();
        const int32_t Width = Place.Width;
        size_t Position = 1;
        bool AfterZeroRun = false;
        while (Position < Count)
        {
            // A segment: a literal run symbol, a zero run symbol, the literals, the zeros.
            uint32_t RunSymbol = 0;
            uint32_t ZeroSymbol = 0;
            // Both run symbols precede the segment's literals in the stream, literal run first.
            // The short-circuit keeps that order and stops at the first failure.
            if (!DecodeRunSymbol(Runs, 6, RunSymbol) || !DecodeRunSymbol(Zeros, 8, ZeroSymbol))
            {
                return false;
            }
            const uint32_t Literals = ChunkOfSymbol(RunSymbol, FjornLiteralRunLimit, FjornLiteralRunThresholds);
            // Zero runs are coded as length - 2 and are at least 3 long, so symbol 0 is no run.
            const uint32_t Zeroes =
                ZeroSymbol == 0 ? 0 : ChunkOfSymbol(ZeroSymbol, FjornZeroRunLimit, FjornZeroRunThresholds) + 2;
            // Without this check a segment of no samples would leave Position unchanged, and the
            // loop would depend on the stream to move on. Zero symbol 1 means 3 zeros, 251 means
            // 253, and 252 means 512 + 2 = 514.
            if (Literals == 0 && Zeroes == 0)
            {
                return Fail("a segment at sample " + std::to_string(Position) + " codes no sample");
            }
            // Position never exceeds Count, so the subtraction cannot wrap. Checking the whole run
            // here keeps the writes in the loop below inside the band.
            if (Literals > Count - Position)
            {
                return Fail("a run of " + std::to_string(Literals) + " literals at sample " +
                            std::to_string(Position) + " passes the end of the band");
            }
            for (uint32_t Literal = 0; Literal < Literals; ++Literal, ++Position)
            {
                const int32_t X = int32_t(Position % size_t(Width));
                const int32_t Y = int32_t(Position / size_t(Width));
                // The context reads quantised neighbours from Values, so each literal must be
                // stored before the next one is decoded.
                const uint32_t Context = FjornLiteralContext(Values.data(), Width, X, Y, AfterZeroRun, Quantiser);
                // Only the literal directly after a zero run ignores its left neighbour, so the
                // flag is used up here.
                AfterZeroRun = false;
                uint32_t Magnitude = 0;
                // Only the first Contexts models were initialised, and this keeps the index within
                // them.
                if (Context >= Contexts)
                {
                    return Fail("a literal's context " + std::to_string(Context) + " has no model");
                }
                if (!DecodeMagnitude(Magnitudes[Context], Alphabet, Magnitude) || !Signed(Magnitude, Value))
                {
                    return false;
                }
                Values[Position] = static_cast<int16_t>(Value);
            }
            // This is checked after the literals, since they have moved Position forward.
            if (Zeroes > Count - Position)
            {
                return Fail("a run of " + std::to_string(Zeroes) + " zeros at sample " + std::to_string(Position) +
                            " passes the end of the band");
            }
            Position += Zeroes;
            // The flag carries over to the next segment, whose first literal may follow this run.
            // If that segment has no literals, the flag stays set for the one after it.
            AfterZeroRun = AfterZeroRun || Zeroes > 0;
        }
        return true;
    }

    // The plane rows whose HL1 / HH1 half was all zero before quantisation. They carry nothing
    // the reconstruction needs, but a row flagged empty must hold only zeros there.
    bool DecodeRowFlags(const fjorn_coded_plane& Plane)
    {
        const uint32_t Rows = uint32_t(PlaneHeight_);
        // The number of empty rows comes first, uniformly over 0 to Rows, and then sets the fixed
        // odds of the flag of each row.
        const uint32_t Empty = Coding::Uniform(Coder_, Rows + 1);
        uint32_t Flagged = 0;
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            // With 16 rows and 4 empty ones, a target of 0 to 3 means empty and takes the range
            // from 0 with width 4; any other target takes the range from 4 with width 12. Update
            // must use the interval the target fell in, or the decoder loses step with the stream.
            const bool IsEmpty = Coding::Target(Coder_, Rows) < Empty;
            Coding::Update(Coder_, IsEmpty ? 0 : Empty, IsEmpty ? Empty : Rows - Empty, Rows);
            if (!IsEmpty)
            {
                continue;
            }
            ++Flagged;
            // Even plane rows hold HL1 rows, odd ones HH1 rows, in their right half.
            const Vector<int16_t>& Band = Plane.Values[Row % 2 == 0 ? 10 : 12];
            // Each of these bands holds every second plane row, so Row / 2 is the row inside the
            // band: plane row 5 is row 2 of HH1.
            const size_t Width = size_t(PlaneWidth_ / 2);
            const auto First = Band.begin() + std::ptrdiff_t(size_t(Row / 2) * Width);
            if (std::any_of(First, First + std::ptrdiff_t(Width), [](int16_t Sample) { return Sample != 0; }))
            {
                return Fail("row " + std::to_string(Row) + " is flagged empty but holds non-zero samples");
            }
        }
        // The odds do not change as flags are read, so nothing in the loop forces the flags to add
        // up to the announced count; it has to be compared here.
        if (Flagged != Empty)
        {
            return Fail(std::to_string(Flagged) + " rows are flagged empty where " + std::to_string(Empty) +
                        " were counted");
        }
        return true;
    }

    int32_t PlaneWidth_;
    int32_t PlaneHeight_;
    std::string* Why_;
    int32_t Band_ = -1;
    typename Coding::Decoder Coder_;
    RawBitReader Raw_;
};

// Plane sizes the stream layout can describe: the header 2 x PW x PH + PH is 32-bit and the
// row count is coded over an alphabet of PH + 1 <= 2^16.
bool PlaneSizeFits(int64_t PlaneWidth, int64_t PlaneHeight)
{
    // The limits on both sides are tested before the product, which then stays far below the
    // 64-bit range.
    return PlaneWidth > 0 && PlaneHeight > 0 && PlaneWidth % 16 == 0 && PlaneHeight % 16 == 0 &&
           PlaneHeight < 65536 && PlaneWidth < (int64_t(1) << 31) &&
           2 * PlaneWidth * PlaneHeight + PlaneHeight <= int64_t(UINT32_MAX);
}

// Reads a 4-byte header, then for each plane two 4-byte lengths followed by stream A and stream B.
// Planes must have room for PlaneCount entries. When a later plane fails, the earlier ones have
// already been filled.
template <typename Coding>
bool DecodePlanes(const uint8_t* Bytes, uint64_t Size, int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight,
                  fjorn_coded_plane* Planes, std::string* Why)
{
    if (Size < 4)
    {
        *Why = "it holds " + std::to_string(Size) + " bytes, less than its header";
        return false;
    }
    // The header only repeats the plane size: 16 x 16 planes give 2 x 256 + 16 = 528. A mismatch
    // means the stream belongs to another size.
    const uint64_t Expected = 2 * uint64_t(PlaneWidth) * uint64_t(PlaneHeight) + uint64_t(PlaneHeight);
    const uint32_t Header = ReadUInt32LE(Bytes);
    if (Header != Expected)
    {
        *Why = "its header " + std::to_string(Header) + " does not describe planes of " + std::to_string(PlaneWidth) +
               " x " + std::to_string(PlaneHeight) + " (" + std::to_string(Expected) + ")";
        return false;
    }
    uint64_t Offset = 4;
    for (int32_t Plane = 0; Plane < PlaneCount; ++Plane)
    {
        const std::string Name = "plane " + std::to_string(Plane);
        // The checks keep Offset at or below Size, so this unsigned difference cannot wrap.
        if (Size - Offset < 8)
        {
            *Why = Name + ": its record is cut short";
            return false;
        }
        const uint32_t ASize = ReadUInt32LE(Bytes + Offset);
        const uint32_t BSize = ReadUInt32LE(Bytes + Offset + 4);
        Offset += 8;
        if (ASize % 4 != 0 || BSize % 4 != 0)
        {
            *Why = Name + ": its stream lengths " + std::to_string(ASize) + " and " + std::to_string(BSize) +
                   " are not whole words";
            return false;
        }
        // The sum is taken in 64 bits, as two large 32-bit lengths could wrap to a small total and
        // pass.
        if (uint64_t(ASize) + BSize > Size - Offset)
        {
            *Why = Name + ": its streams of " + std::to_string(ASize) + " and " + std::to_string(BSize) +
                   " bytes pass the end of the level (" + std::to_string(Size - Offset) + " bytes left)";
            return false;
        }
        // A new decoder for each plane restarts coders and models, so no plane depends on what
        // another one taught them.
        PlaneDecoder<Coding> Decoder(Bytes + Offset, ASize, Bytes + Offset + ASize, BSize, PlaneWidth, PlaneHeight,
                                     Why);
        if (!Decoder.Decode(Planes[Plane]))
        {
            *Why = Name + ": " + *Why;
            return false;
        }
        Offset += uint64_t(ASize) + BSize;
    }
    // The planes must use up the input exactly; leftover bytes are an error as well.
    if (Offset != Size)
    {
        *Why = std::to_string(Size - Offset) + " bytes follow the last plane";
        return false;
    }
    return true;
}

// Two-tap pair: low = (a + b) / 2, high = a - b. Line holds the lows in its first half and
// the highs in its second; Out receives a, b, a, b, ...
void SynthesiseTwoTap(const float* Line, int32_t Count, float* Out)
{
    // The pair 10 and 4 is held as low 7 and high 6, and comes back as 7 + 3 and 7 - 3.
    const int32_t Half = Count / 2;
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        const float Low = Line[Index];
        const float High = Line[Half + Index];
        Out[2 * Index] = Low + 0.5f * High;
        Out[2 * Index + 1] = Low - 0.5f * High;
    }
}

// The 9/7 pair inverted through its lifting factorisation. The encoder's analysis filters are
// the lifting steps below followed by low = Zeta x s and high = -d / Zeta (in 16.16 fixed
// point); symmetric extension of the samples about the first and last sample is, for the
// lifted signals, the repetition of their first (d) or last (s) value at the edge. Count is
// even and at least 10; Scratch holds Count floats.
void Synthesise97(const float* Line, int32_t Count, float* Out, float* Scratch)
{
    constexpr double Alpha = -1.586134342059924;
    constexpr double Beta = -0.052980118572961;
    constexpr double Gamma = 0.882911075530934;
    constexpr double Delta = 0.443506852043971;
    constexpr double Zeta = 1.149604398860241;
    const int32_t Half = Count / 2;
    float* S = Scratch;
    float* D = Scratch + Half;
    // Undoes the final scaling first: s = low / Zeta and d = -high x Zeta. Working on copies in
    // Scratch leaves Line unchanged.
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        S[Index] = float(double(Line[Index]) / Zeta);
        D[Index] = float(-double(Line[Half + Index]) * Zeta);
    }
    // These two supply the edge repetition: Previous at index 0 returns the first value, and Next
    // at the last index returns the last one.
    const auto Previous = [](const float* Signal, int32_t Index) { return Signal[Index > 0 ? Index - 1 : 0]; };
    const auto Next = [Half](const float* Signal, int32_t Index) { return Signal[Index + 1 < Half ? Index + 1 : Half - 1]; };
    // The four lifting steps are undone from last to first: Delta, Gamma, Beta, Alpha. Each loop
    // changes one half and reads only the other besides the element itself, so it can work in
    // place; merging or reordering loops would mix old and new values.
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        S[Index] = float(S[Index] - Delta * (double(Previous(D, Index)) + D[Index]));
    }
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        D[Index] = float(D[Index] - Gamma * (double(S[Index]) + Next(S, Index)));
    }
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        S[Index] = float(S[Index] - Beta * (double(Previous(D, Index)) + D[Index]));
    }
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        D[Index] = float(D[Index] - Alpha * (double(S[Index]) + Next(S, Index)));
    }
    // The s values are the even samples and the d values the odd ones.
    for (int32_t Index = 0; Index < Half; ++Index)
    {
        Out[2 * Index] = S[Index];
        Out[2 * Index + 1] = D[Index];
    }
}

// Out must not overlap Line, since interleaved output would overwrite highs that are still to be
// read. Only the 9/7 branch uses Scratch.
void Synthesise(float* Line, int32_t Count, bool NineSeven, float* Out, float* Scratch)
{
    if (NineSeven)
    {
        Synthesise97(Line, Count, Out, Scratch);
    }
    else
    {
        SynthesiseTwoTap(Line, Count, Out);
    }
}

// Rounds to the nearest integer and clamps to Low .. High (values of a damaged level may be
// far outside).
int32_t RoundClamped(float Value, int32_t Low, int32_t High)
{
    // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2.
    const float Rounded = std::floor(Value + 0.5f);
    // The negated comparison also catches NaN, which fails every comparison and so becomes Low.
    if (!(Rounded >= float(Low)))
    {
        return Low;
    }
    // The upper bound is tested before the conversion, because converting a float outside the
    // range of int32_t is undefined.
    return Rounded >= float(High) ? High : int32_t(Rounded);
}

uint8_t ToByte(int32_t Value)
{
    return static_cast<uint8_t>(std::clamp(Value, 0, 255));
}

} // namespace

// Checks the plane count and size before any input is read, then picks the coder and models for
// the codec. Planes needs PlaneCount entries, and Why must point to a string, as failures write to
// it unconditionally.
bool DecodeFjornPlanes(fjorn_codec Codec, const uint8_t* Bytes, uint64_t Size, int32_t PlaneCount,
                       int32_t PlaneWidth, int32_t PlaneHeight, fjorn_coded_plane* Planes, std::string* Why)
{
    if (PlaneCount < 1 || PlaneCount > 4)
    {
        *Why = std::to_string(PlaneCount) + " planes, not 1 to 4";
        return false;
    }
    if (!PlaneSizeFits(PlaneWidth, PlaneHeight))
    {
        *Why = "planes of " + std::to_string(PlaneWidth) + " x " + std::to_string(PlaneHeight) +
               " cannot be coded";
        return false;
    }
    // Null input is treated as empty, so the header check reports it and nothing is read through
    // the pointer.
    if (Bytes == nullptr)
    {
        Size = 0;
    }
    return Codec == fjorn_codec::Fjorn0
               ? DecodePlanes<Fjorn0Coding>(Bytes, Size, PlaneCount, PlaneWidth, PlaneHeight, Planes, Why)
               : DecodePlanes<Fjorn1Coding>(Bytes, Size, PlaneCount, PlaneWidth, PlaneHeight, Planes, Why);
}

void DequantiseFjornPlane(const fjorn_coded_plane& Coded, int32_t PlaneWidth, int32_t PlaneHeight, float* Plane)
{
    std::fill(Plane, Plane + size_t(PlaneWidth) * size_t(PlaneHeight), 0.0f);
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        const fjorn_band Place = GetFjornBand(Band, PlaneWidth, PlaneHeight);
        const Vector<int16_t>& Values = Coded.Values[Band];
        // A band without the expected number of samples is left at the zeros written above, so a
        // default-constructed plane yields an all-zero result.
        if (Values.size() != size_t(Place.Width) * size_t(Place.Height))
        {
            continue;
        }
        // The encoder divides by Q truncating toward zero, so a coded v != 0 stood for a
        // magnitude in |v| Q .. |v| Q + Q - 1: it is put back at the middle of that interval.
        // Zero stands for the dead zone -(Q - 1) .. Q - 1 around 0 and stays 0. LL (Q = 1) is
        // exact.
        const float Q = Band == 0 ? 1.0f : float(std::max<uint32_t>(Coded.Quantiser[Band], 1));
        // With Q = 5 a coded -3 stood for magnitudes 15 to 19 and becomes -(15 + 2) = -17. With Q
        // = 1 Middle is 0 and values stay as they are.
        const float Middle = (Q - 1.0f) * 0.5f;
        for (int32_t Y = 0; Y < Place.Height; ++Y)
        {
            float* Row = Plane + size_t(Place.FirstRow + Place.RowStep * Y) * size_t(PlaneWidth) + size_t(Place.FirstColumn);
            const int16_t* From = Values.data() + size_t(Y) * size_t(Place.Width);
            for (int32_t X = 0; X < Place.Width; ++X)
            {
                const float Magnitude = float(std::abs(int32_t(From[X])));
                const float Value = Magnitude == 0.0f ? 0.0f : Magnitude * Q + Middle;
                Row[X] = From[X] < 0 ? -Value : Value;
            }
        }
    }
}

// Works in place on one plane. The output of a level is the low-pass quarter of the next finer
// one, which is why the levels must run from 4 down to 1.
void FjornInverseWaveletTransform(float* Plane, int32_t PlaneWidth, int32_t PlaneHeight)
{
    const int32_t Longest = std::max(PlaneWidth, PlaneHeight);
    // One allocation serves as three lines: input, output and lifting scratch, each long enough
    // for a row or a column.
    std::vector<float> Line(size_t(Longest) * 3);
    float* In = Line.data();
    float* Out = In + Longest;
    float* Scratch = Out + Longest;
    // Levels coarsest first; each undoes the forward level's horizontal pass, then its
    // vertical pass, with the filters the forward level chose for its band size.
    for (int32_t Level = 4; Level >= 1; --Level)
    {
        // For a 64 x 32 plane, level 4 covers 8 columns on 4 rows spaced 8 apart, and level 3
        // covers 16 columns on 8 rows spaced 4 apart.
        const int32_t Width = PlaneWidth >> (Level - 1);
        const int32_t Height = PlaneHeight >> (Level - 1);
        const size_t RowStep = size_t(1) << (Level - 1);
        // These limits have to match the forward transform, as another filter would not undo it.
        // They also meet Synthesise97's minimum of 10 samples. In the 64 x 32 example, level 4
        // uses the two-tap pair both ways, while level 3 uses 9/7 for rows only.
        const bool Horizontal97 = Width >= 12;
        const bool Vertical97 = Height >= 10;
        for (int32_t Y = 0; Y < Height; ++Y)
        {
            // The columns of a level are packed to the left of the row and only its rows are
            // spaced apart, so a row can be copied as one block.
            float* Row = Plane + size_t(Y) * RowStep * size_t(PlaneWidth);
            std::memcpy(In, Row, size_t(Width) * sizeof(float));
            Synthesise(In, Width, Horizontal97, Out, Scratch);
            std::memcpy(Row, Out, size_t(Width) * sizeof(float));
        }
        const size_t Stride = RowStep * size_t(PlaneWidth);
        for (int32_t X = 0; X < Width; ++X)
        {
            // The vertical pass left its low-pass outputs on the even rows and its high-pass
            // outputs on the odd rows of its row set (not in halves, as the columns are).
            for (int32_t Y = 0; Y < Height; ++Y)
            {
                // Gathers the even rows into the first half and the odd rows into the second, the
                // form Synthesise expects: with Height 8, row 5 goes to In[4 + 2].
                In[(Y % 2) * (Height / 2) + Y / 2] = Plane[size_t(Y) * Stride + size_t(X)];
            }
            Synthesise(In, Height, Vertical97, Out, Scratch);
            for (int32_t Y = 0; Y < Height; ++Y)
            {
                Plane[size_t(Y) * Stride + size_t(X)] = Out[Y];
            }
        }
    }
}

void FjornPlanesToPixels(const float* const* Planes, int32_t PlaneWidth, int32_t PlaneHeight, int32_t Width,
                         int32_t Height, uint32_t FjornFlags, uint8_t* Pixels)
{
    const bool Alpha = (FjornFlags & FjornHasAlpha) != 0;
    const bool Unconverted = (FjornFlags & FjornRGBSpace) != 0;
    // Padding beyond the image is dropped here. The clipped Width is also the row length of
    // Pixels, while the planes keep PlaneWidth as theirs.
    Width = std::min(Width, PlaneWidth);
    Height = std::min(Height, PlaneHeight);
    for (int32_t Y = 0; Y < Height; ++Y)
    {
        for (int32_t X = 0; X < Width; ++X)
        {
            const size_t At = size_t(Y) * size_t(PlaneWidth) + size_t(X);
            uint8_t* Pixel = Pixels + (size_t(Y) * size_t(Width) + size_t(X)) * 4;
            // Far beyond any sample of a sound level, and small enough for the sums below.
            constexpr int32_t Bound = 1 << 20;
            if (Unconverted)
            {
                for (int32_t Channel = 0; Channel < (Alpha ? 4 : 3); ++Channel)
                {
                    // Unconverted planes hold four times the byte value, hence the factor 0.25
                    // before rounding.
                    Pixel[Channel] = ToByte(RoundClamped(Planes[Channel][At] * 0.25f, -Bound, Bound));
                }
            }
            else
            {
                const int32_t Luma = RoundClamped(Planes[0][At], -Bound, Bound);
                const int32_t RedLessGreen = RoundClamped(Planes[1][At], -Bound, Bound);
                const int32_t BlueLessGreen = RoundClamped(Planes[2][At], -Bound, Bound);
                // Y = (R + 2G + B) >> 2 = G + (U + V) >> 2 exactly, with U = R - G, V = B - G.
                const int32_t Green = Luma - ((RedLessGreen + BlueLessGreen) >> 2);
                // R = 200, G = 100, B = 50 are held as Y = 112, U = 100, V = -50. Green is then
                // 112 - (50 >> 2) = 100, and adding it to U and V gives 200 and 50 again.
                Pixel[0] = ToByte(RedLessGreen + Green);
                Pixel[1] = ToByte(Green);
                Pixel[2] = ToByte(BlueLessGreen + Green);
                if (Alpha)
                {
                    Pixel[3] = ToByte(RoundClamped(Planes[3][At], -Bound, Bound));
                }
            }
            // Without an alpha plane each pixel is made opaque.
            if (!Alpha)
            {
                Pixel[3] = 255;
            }
        }
    }
}

// Estimates memory for the coded 16-bit values, the float samples and the output pixels, counted
// as if all existed at once. A coded 100 x 100 image with three planes pads to 112 x 112, giving
// 12544 x 3 x 6 + 40000 = 265792. Plain images give 0, as they need no planes.
uint64_t FjornImageDecodingBytes(int32_t Width, int32_t Height, uint32_t FjornFlags)
{
    if (Width <= 0 || Height <= 0 || int64_t(Width) * int64_t(Height) < FjornPlainPixelLimit)
    {
        return 0;
    }
    const uint64_t Planes = (FjornFlags & FjornHasAlpha) != 0 ? 4 : 3;
    const uint64_t Padded = (uint64_t(Width) + 15) / 16 * 16 * ((uint64_t(Height) + 15) / 16 * 16);
    return Padded * Planes * (sizeof(int16_t) + sizeof(float)) + uint64_t(Width) * uint64_t(Height) * 4;
}

// Out is only written once the input has been accepted, so on failure it keeps its former
// contents.
bool DecodeFjornImage(const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height, uint32_t FjornFlags,
                      std::vector<uint8_t>* Out, std::string* Why)
{
    if (Width <= 0 || Height <= 0)
    {
        *Why = "a level of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels";
        return false;
    }
    if (Bytes == nullptr)
    {
        Size = 0;
    }
    const bool Alpha = (FjornFlags & FjornHasAlpha) != 0;
    const uint32_t Channels = Alpha ? 4 : 3;
    const uint64_t PixelCount = uint64_t(Width) * uint64_t(Height);
    // The pixel count alone decides between plain and coded data, by the same limit as in
    // FjornImageDecodingBytes; the two tests have to agree.
    if (int64_t(PixelCount) < FjornPlainPixelLimit)
    {
        // Plain pixels, rows without gaps.
        if (Size != PixelCount * Channels)
        {
            *Why = "its " + std::to_string(Size) + " bytes are not the " + std::to_string(PixelCount * Channels) +
                   " bytes of its plain pixels";
            return false;
        }
        // Filling with 255 first gives three-channel pixels their alpha, since the copy below then
        // writes only the first three bytes of each.
        Out->assign(PixelCount * 4, 255);
        for (uint64_t Pixel = 0; Pixel < PixelCount; ++Pixel)
        {
            std::memcpy(Out->data() + Pixel * 4, Bytes + Pixel * Channels, Channels);
        }
        return true;
    }
    // Rounds up to a multiple of 16, so 100 becomes 112. This is done in 64 bits because adding 15
    // could overflow a 32-bit width, and the values are narrowed only after PlaneSizeFits has
    // accepted them.
    const int64_t PlaneWidth = (int64_t(Width) + 15) / 16 * 16;
    const int64_t PlaneHeight = (int64_t(Height) + 15) / 16 * 16;
    if (!PlaneSizeFits(PlaneWidth, PlaneHeight))
    {
        *Why = "a level of " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels cannot be coded";
        return false;
    }
    const fjorn_codec Codec = (FjornFlags & FjornUseFjorn1) != 0 ? fjorn_codec::Fjorn1 : fjorn_codec::Fjorn0;
    const int32_t PlaneCount = int32_t(Channels);
    std::array<fjorn_coded_plane, 4> Coded;
    if (!DecodeFjornPlanes(Codec, Bytes, Size, PlaneCount, int32_t(PlaneWidth), int32_t(PlaneHeight), Coded.data(),
                           Why))
    {
        return false;
    }
    const size_t PlaneSize = size_t(PlaneWidth) * size_t(PlaneHeight);
    // One buffer holds the planes one after another, and Planes points into it, so it must not be
    // resized before the pixels are written.
    Vector<float> Samples(PlaneSize * size_t(PlaneCount));
    const float* Planes[4] = {};
    for (int32_t Plane = 0; Plane < PlaneCount; ++Plane)
    {
        float* Target = Samples.data() + PlaneSize * size_t(Plane);
        DequantiseFjornPlane(Coded[size_t(Plane)], int32_t(PlaneWidth), int32_t(PlaneHeight), Target);
        // The coded values are no longer needed once dequantised, so they are freed before the
        // next plane is processed.
        Coded[size_t(Plane)] = fjorn_coded_plane();
        FjornInverseWaveletTransform(Target, int32_t(PlaneWidth), int32_t(PlaneHeight));
        Planes[Plane] = Target;
    }
    Out->assign(PixelCount * 4, 0);
    // The planes are at least as large as the image, so nothing is clipped and the rows fill Out
    // without gaps.
    FjornPlanesToPixels(Planes, int32_t(PlaneWidth), int32_t(PlaneHeight), Width, Height, FjornFlags, Out->data());
    return true;
}

} // namespace zarvel
