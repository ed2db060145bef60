/*
 * Codes given band values into the byte layout of a Fjorn0 or Fjorn1 level. WriteFjornLevel puts
 * down one size word and then runs a new PlaneWriter for each plane, with the codec choosing the
 * Coding parameter and so the models and the entropy coder. A plane fills two streams side by
 * side, A_ from the entropy coder and B_ from the raw bit writer, and appends both behind a header
 * with their sizes. The coder's state runs on from band to band and into the row flags, so the
 * order of the writes is part of the format. FlatFjornPlane builds a simple plane to feed in or to
 * change first.
 */
#include "fjorn_test_writer.h"

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_bytes.h"
#include "rt/zarvel_entropy_coders.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace fjorntest
{

using namespace zarvel;

namespace
{

// PlaneWriter reaches the coder and its models through these static members alone, so Fjorn1Coding
// has to offer the same names and signatures. The choice is made at compile time.
struct Fjorn0Coding
{
    using Model = AdaptiveEscapeModel;
    using Encoder = ArithmeticBitEncoder;
    static void InitEncoder(Encoder& Coder, std::vector<uint8_t>* Out) { InitArithmeticBitEncoder(Coder, Out); }
    static void InitSymbols(Model& M, uint32_t Alphabet) { InitModel(M, Alphabet); }
    // True means the model coded an escape in place of the symbol. The caller then has to send the
    // value itself, or it is lost from the stream.
    static bool Escaped(Model& M, Encoder& Coder, uint32_t Symbol)
    {
        return EncodeAdaptiveSymbol(M, Coder, Symbol) == EscapeMarker;
    }
    static void Uniform(Encoder& Coder, uint32_t Value, uint32_t N) { EncodeUniform(Coder, Value, N); }
    static void Interval(Encoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        EncodeRange(Coder, CumLow, Freq, Total);
    }
    // The flush comes first, so that the count is taken once the coder's last bytes are out.
    static uint32_t Finish(Encoder& Coder)
    {
        FlushArithmetic(Coder);
        return ArithmeticBytesWritten(Coder);
    }
};

struct Fjorn1Coding
{
    using Model = DeferredModel;
    using Encoder = RangeEncoder;
    static void InitEncoder(Encoder& Coder, std::vector<uint8_t>* Out) { InitRangeEncoder(Coder, Out); }
    // The deferred model takes the largest symbol next to the alphabet size: an alphabet of 64 has
    // symbols 0 to 63 and is passed as 63 and 64. Alphabet has to be at least 1, or the
    // subtraction wraps.
    static void InitSymbols(Model& M, uint32_t Alphabet) { InitDeferredModel(M, Alphabet - 1, Alphabet); }
    static bool Escaped(Model& M, Encoder& Coder, uint32_t Symbol)
    {
        return EncodeDeferredSymbol(M, Coder, Symbol) == EscapeMarker;
    }
    static void Uniform(Encoder& Coder, uint32_t Value, uint32_t N) { EncodeUniformRange(Coder, Value, N); }
    static void Interval(Encoder& Coder, uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        EncodeFraction(Coder, CumLow, Freq, Total);
    }
    static uint32_t Finish(Encoder& Coder)
    {
        FlushRange(Coder);
        return BytesWritten(Coder);
    }
};

// Samples come in widened from int16_t, so -32768 gives 32768 without overflow.
uint32_t Magnitude(int32_t Value)
{
    return uint32_t(std::abs(Value));
}

// One object serves one Write call: the constructor sets up the coder and the bit writer on A_ and
// B_, and nothing resets them afterwards.
template <typename Coding>
class PlaneWriter
{
  public:
    PlaneWriter(int32_t PlaneWidth, int32_t PlaneHeight, FjornWriteTrace* Trace, const FjornWriteOptions& Options)
        : PlaneWidth_(PlaneWidth), PlaneHeight_(PlaneHeight), Trace_(Trace), Options_(Options)
    {
        Coding::InitEncoder(Coder_, &A_);
        InitRawBitWriter(Raw_, &B_);
    }

    void Write(const fjorn_coded_plane& Plane, std::vector<uint8_t>& Out)
    {
        for (int32_t Band = 0; Band < FjornBandCount; ++Band)
        {
            const fjorn_band Place = GetFjornBand(Band, PlaneWidth_, PlaneHeight_);
            if (Band == 0)
            {
                WriteLowBand(Place, Plane.Values[0]);
            }
            else
            {
                WriteDetailBand(Place, Plane.Quantiser[Band], Plane.Values[Band]);
            }
        }
        WriteRowFlags(Plane);
        // Rounds up to whole 4-byte words: 5 bytes become 8, and 8 stay 8. The coder is finished
        // after the row flags because they go through it too.
        const uint32_t ALength = (Coding::Finish(Coder_) + 3) / 4 * 4;
        A_.resize(ALength, 0); // the range coder's 1 to 3 padding bytes are zero
        // Done before B_.size() goes into the header, so that the stored size includes the
        // padding.
        PadRawBits(Raw_);
        uint8_t Header[8];
        WriteUInt32LE(Header, ALength);
        WriteUInt32LE(Header + 4, uint32_t(B_.size()));
        Out.insert(Out.end(), Header, Header + 8);
        Out.insert(Out.end(), A_.begin(), A_.end());
        Out.insert(Out.end(), B_.begin(), B_.end());
    }

  private:
    // A zero gets no bit. The magnitude is coded before the sign, so a decoder knows whether a bit
    // follows.
    void Sign(int32_t Value)
    {
        if (Value != 0)
        {
            WriteRawBits(Raw_, Value < 0 ? 1 : 0, 1);
        }
    }

    // An empty band would count as flat, and the callers then read V[0], so a band needs at least
    // one sample.
    static bool Flat(const Vector<int16_t>& Values)
    {
        return std::all_of(Values.begin(), Values.end(), [&](int16_t Sample) { return Sample == Values[0]; });
    }

    // A flat band is a 1 bit and its value. Otherwise the first sample goes out raw and the others
    // as differences from a prediction: the left neighbour in the first row, the one above in the
    // first column, and the mean of both elsewhere.
    void WriteLowBand(const fjorn_band& Place, const Vector<int16_t>& V)
    {
        if (Flat(V))
        {
            WriteRawBits(Raw_, 1, 1);
            WriteRawBits(Raw_, uint16_t(V[0]), 16);
            return;
        }
        const int32_t W = Place.Width;
        std::vector<int32_t> Residuals(V.size(), 0);
        uint32_t Largest = 0;
        for (size_t At = 1; At < V.size(); ++At)
        {
            const size_t X = At % size_t(W);
            const size_t Y = At / size_t(W);
            int32_t Prediction = 0;
            if (Y == 0)
            {
                Prediction = V[At - 1];
            }
            else if (X == 0)
            {
                Prediction = V[At - size_t(W)];
            }
            else
            {
                // The division truncates towards zero, which a decoder has to repeat: 7 above and
                // 4 to the left predict 5, so a sample of 3 leaves -2, while -3 and 0 predict -1.
                Prediction = (int32_t(V[At - size_t(W)]) + int32_t(V[At - 1])) / 2;
            }
            Residuals[At] = V[At] - Prediction;
            Largest = std::max(Largest, Magnitude(Residuals[At]));
        }
        WriteRawBits(Raw_, 0, 1);
        // The widest difference, 32767 - (-32768) = 65535, just fits the 16 bits.
        WriteRawBits(Raw_, Largest, 16);
        WriteRawBits(Raw_, uint16_t(V[0]), 16);
        typename Coding::Model Model;
        Coding::InitSymbols(Model, Largest + 1);
        for (size_t At = 1; At < V.size(); ++At)
        {
            if (Coding::Escaped(Model, Coder_, Magnitude(Residuals[At])))
            {
                Coding::Uniform(Coder_, Magnitude(Residuals[At]), Largest + 1);
            }
            Sign(Residuals[At]);
        }
    }

    // The trace gets the symbol whether or not it escapes. An escaped symbol goes to the raw
    // stream, not the coder, so Bits has to cover the model's alphabet: 6 for 64 symbols, 8 for
    // 256.
    void WriteRunSymbol(typename Coding::Model& Model, uint32_t Symbol, uint32_t Bits, std::vector<uint32_t>* Trace)
    {
        if (Trace != nullptr)
        {
            Trace->push_back(Symbol);
        }
        if (Coding::Escaped(Model, Coder_, Symbol))
        {
            WriteRawBits(Raw_, Symbol, Bits);
        }
    }

    void WriteDetailBand(const fjorn_band& Place, uint32_t Q, const Vector<int16_t>& V)
    {
        WriteRawBits(Raw_, Q, 16);
        if (Flat(V))
        {
            WriteRawBits(Raw_, 1, 1);
            WriteRawBits(Raw_, uint16_t(V[0]), 16);
            return;
        }
        uint32_t Largest = 0;
        for (int16_t Sample : V)
        {
            Largest = std::max(Largest, Magnitude(Sample));
        }
        WriteRawBits(Raw_, 0, 1);
        WriteRawBits(Raw_, Largest, 16);
        // The cap keeps the count within the 16 entries of Magnitudes. Models from Contexts
        // upwards stay uninitialised, so FjornLiteralContext has to return less than this. The
        // product is taken in 64 bits because Largest can reach 32768 and Q is a 32-bit value.
        const uint32_t Contexts = std::min<uint32_t>(FjornBitLength(uint64_t(Largest) * Q), 15) + 1;
        std::array<typename Coding::Model, 16> Magnitudes;
        for (uint32_t Context = 0; Context < Contexts; ++Context)
        {
            Coding::InitSymbols(Magnitudes[Context], Largest + 1);
        }
        typename Coding::Model Runs;
        typename Coding::Model Zeros;
        Coding::InitSymbols(Runs, 64);
        Coding::InitSymbols(Zeros, 256);
        // The first sample stands outside the runs and is coded without a model, which is why
        // Position starts at 1.
        Coding::Uniform(Coder_, Magnitude(V[0]), Largest + 1);
        Sign(V[0]);

        const size_t N = V.size();
        size_t Position = 1;
        uint32_t Literals = 0;
        uint32_t Zeroes = 0;
        bool AfterZeroRun = false;
        while (Position < N)
        {
            // New runs are looked for once both counts are used up; a run longer than one chunk
            // carries on over several passes.
            if (Literals == 0 && Zeroes == 0)
            {
                // Literals up to the first run of more than 3 zeros followed by a non-zero
                // sample; zeros that reach the end of the band join the literals.
                size_t Walk = Position;
                // For 5 0 0 7 0 0 0 0 9, the 5 counts 1, the two zeros and the 7 count 3 more, and
                // the four zeros end the walk: Literals is 4 and Zeroes is 4. The 9 is left to the
                // next walk.
                uint32_t Counted = 0;
                for (;;)
                {
                    uint32_t Run = 0;
                    while (Walk < N && V[Walk] == 0)
                    {
                        ++Run;
                        ++Walk;
                    }
                    if (Walk == N)
                    {
                        Literals = Counted + Run;
                        break;
                    }
                    if (Run > 3)
                    {
                        Literals = Counted;
                        Zeroes = Run;
                        break;
                    }
                    Counted += Run + 1;
                    ++Walk;
                }
            }
            const fjorn_run_chunk Chunk = FjornRunChunk(Literals, FjornLiteralRunLimit, FjornLiteralRunThresholds);
            WriteRunSymbol(Runs, Chunk.Symbol, 6, Trace_ != nullptr ? &Trace_->RunSymbols : nullptr);
            Literals -= Chunk.Chunk;
            fjorn_run_chunk ZeroChunk = {0, 0};
            if (Literals == 0 && Zeroes > 0)
            {
                // Zero runs are coded less 2. Zeroes is at least 3 here, so the value passed is at
                // least 1; symbol 0 with an empty chunk is written when no zero run follows.
                ZeroChunk = FjornRunChunk(Zeroes - 2, FjornZeroRunLimit, FjornZeroRunThresholds);
                ZeroChunk.Chunk += 2;
            }
            Zeroes -= ZeroChunk.Chunk;
            // A rest of 1 or 2 zeros is too short for another chunk. Position has not moved past
            // them, so the next walk counts them among the literals.
            if (Zeroes < 3)
            {
                Zeroes = 0;
            }
            WriteRunSymbol(Zeros, ZeroChunk.Symbol, 8, Trace_ != nullptr ? &Trace_->ZeroSymbols : nullptr);
            for (uint32_t Literal = 0; Literal < Chunk.Chunk; ++Literal, ++Position)
            {
                const uint32_t Context =
                    FjornLiteralContext(V.data(), Place.Width, int32_t(Position % size_t(Place.Width)),
                                        int32_t(Position / size_t(Place.Width)), AfterZeroRun, Q);
                AfterZeroRun = false;
                if (Coding::Escaped(Magnitudes[Context], Coder_, Magnitude(V[Position])))
                {
                    Coding::Uniform(Coder_, Magnitude(V[Position]), Largest + 1);
                }
                Sign(V[Position]);
            }
            Position += ZeroChunk.Chunk;
            // The flag is cleared by a literal, not by a pass, so it survives passes that hold
            // zeros alone and reaches the first literal after them.
            AfterZeroRun = AfterZeroRun || ZeroChunk.Chunk > 0;
        }
    }

    // Even rows are looked up in band 10 and odd rows in band 12, at row Row / 2: row 5 reads row
    // 2 of band 12. Both bands have to be PlaneWidth / 2 samples wide.
    void WriteRowFlags(const fjorn_coded_plane& Plane)
    {
        const uint32_t Rows = uint32_t(PlaneHeight_);
        const size_t Half = size_t(PlaneWidth_ / 2);
        std::vector<bool> Empty(Rows);
        uint32_t Count = 0;
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            const Vector<int16_t>& Band = Plane.Values[Row % 2 == 0 ? 10 : 12];
            const auto First = Band.begin() + std::ptrdiff_t(size_t(Row / 2) * Half);
            Empty[Row] = Options_.AllRowsEmpty ||
                         std::all_of(First, First + std::ptrdiff_t(Half), [](int16_t Sample) { return Sample == 0; });
            Count += Empty[Row] ? 1 : 0;
        }
        // The shifted count also splits the intervals below. With 8 rows and a count of 3, an
        // empty row takes 0 to 2 out of 8 and any other row 3 to 7.
        Count = uint32_t(int32_t(Count) + Options_.EmptyCountOffset);
        Coding::Uniform(Coder_, Count, Rows + 1);
        for (uint32_t Row = 0; Row < Rows; ++Row)
        {
            if (Empty[Row])
            {
                Coding::Interval(Coder_, 0, Count, Rows);
            }
            else
            {
                Coding::Interval(Coder_, Count, Rows - Count, Rows);
            }
        }
    }

    int32_t PlaneWidth_;
    int32_t PlaneHeight_;
    FjornWriteTrace* Trace_;
    FjornWriteOptions Options_;
    std::vector<uint8_t> A_;
    std::vector<uint8_t> B_;
    typename Coding::Encoder Coder_;
    RawBitWriter Raw_;
};

} // namespace

std::vector<uint8_t> WriteFjornLevel(fjorn_codec Codec, const std::vector<fjorn_coded_plane>& Planes, int32_t PlaneWidth,
                                     int32_t PlaneHeight, std::vector<FjornWriteTrace>* Traces,
                                     const FjornWriteOptions& Options)
{
    std::vector<uint8_t> Out(4);
    // A 16 x 8 plane gives 2 * 128 + 8 = 264. The number of planes does not enter into it.
    WriteUInt32LE(Out.data(), uint32_t(2 * PlaneWidth * PlaneHeight + PlaneHeight));
    if (Traces != nullptr)
    {
        // Sized once before the loop, so the element pointers handed to the plane writers stay
        // valid; earlier contents are dropped.
        Traces->assign(Planes.size(), FjornWriteTrace());
    }
    for (size_t Plane = 0; Plane < Planes.size(); ++Plane)
    {
        FjornWriteTrace* Trace = Traces != nullptr ? &(*Traces)[Plane] : nullptr;
        if (Codec == fjorn_codec::Fjorn0)
        {
            PlaneWriter<Fjorn0Coding>(PlaneWidth, PlaneHeight, Trace, Options).Write(Planes[Plane], Out);
        }
        else
        {
            PlaneWriter<Fjorn1Coding>(PlaneWidth, PlaneHeight, Trace, Options).Write(Planes[Plane], Out);
        }
    }
    return Out;
}

fjorn_coded_plane FlatFjornPlane(int32_t PlaneWidth, int32_t PlaneHeight, int16_t Low)
{
    fjorn_coded_plane Plane;
    for (int32_t Band = 0; Band < FjornBandCount; ++Band)
    {
        const fjorn_band Place = GetFjornBand(Band, PlaneWidth, PlaneHeight);
        Plane.Quantiser[Band] = 1;
        Plane.Values[Band].assign(size_t(Place.Width) * size_t(Place.Height), Band == 0 ? Low : 0);
    }
    return Plane;
}

} // namespace fjorntest
