/*
 * Turns transformed sample planes into one coded level appended to a byte vector. The entry point
 * picks a coder adapter by codec, and the templates below it run the same band logic over either
 * one. For each plane the bands are coded in index order, the low band as prediction residuals and
 * the detail bands as quantised values split into literals and zero runs, with the row flags last.
 * Two streams grow side by side: model-coded symbols go straight into the output, while raw bits
 * collect in a separate buffer that can be appended once the entropy stream is finished. A decoder
 * has to read both in the same order.
 */
#include "rt/zarvel_fjorn_plane_encoder.h"

#include "rt/zarvel_adaptive_models.h"
#include "rt/zarvel_entropy_coders.h"

#include <cstdlib>

namespace zarvel
{

namespace
{

// The entropy-coded half of a plane record, one adapter per codec: Symbol codes through a
// model and tells whether it escaped; Uniform codes a value of N equally likely ones; Fraction
// an interval [CumLow, CumLow + Freq) of Total.
struct Fjorn0Coder
{
    using Model = AdaptiveEscapeModel;
    ArithmeticBitEncoder Coder{};

    explicit Fjorn0Coder(std::vector<uint8_t>* Output)
    {
        InitArithmeticBitEncoder(Coder, Output);
    }
    static void Start(Model& M, uint32_t Symbols)
    {
        InitModel(M, Symbols);
    }
    // True means the model had no code for Value and sent an escape, so the caller must send the
    // value itself next, by Uniform or as raw bits.
    bool Symbol(Model& M, uint32_t Value)
    {
        return EncodeAdaptiveSymbol(M, Coder, Value) == EscapeMarker;
    }
    void Uniform(uint32_t Value, uint32_t N)
    {
        EncodeUniform(Coder, Value, N);
    }
    void Fraction(uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        EncodeRange(Coder, CumLow, Freq, Total);
    }
    // Flushes; the stream is whole words already.
    uint32_t Finish(std::vector<uint8_t>&)
    {
        FlushArithmetic(Coder);
        return ArithmeticBytesWritten(Coder);
    }
};

struct Fjorn1Coder
{
    using Model = DeferredModel;
    RangeEncoder Coder{};

    explicit Fjorn1Coder(std::vector<uint8_t>* Output)
    {
        InitRangeEncoder(Coder, Output);
    }
    static void Start(Model& M, uint32_t Symbols)
    {
        InitDeferredModel(M, Symbols - 1, Symbols);
    }
    bool Symbol(Model& M, uint32_t Value)
    {
        return EncodeDeferredSymbol(M, Coder, Value) == EscapeMarker;
    }
    void Uniform(uint32_t Value, uint32_t N)
    {
        EncodeUniformRange(Coder, Value, N);
    }
    void Fraction(uint32_t CumLow, uint32_t Freq, uint32_t Total)
    {
        EncodeFraction(Coder, CumLow, Freq, Total);
    }
    // Flushes and pads the stream to whole words with zero bytes, so that the output is the
    // same for the same input (the padding is not part of the coded stream).
    uint32_t Finish(std::vector<uint8_t>& Output)
    {
        // The flush must come first, since it can still add bytes to the count taken next.
        FlushRange(Coder);
        const uint32_t Bytes = BytesWritten(Coder);
        // Rounds up to a multiple of 4: 5 bytes become 8, so three zeros are added. The resize
        // works at the end of Output, so nothing else may be appended there while the coder is
        // running.
        const uint32_t Padded = (Bytes + 3u) & ~3u;
        Output.resize(Output.size() + (Padded - Bytes), 0);
        return Padded;
    }
};

// Overwrites four bytes that must already exist, lowest byte first: 0x01020304 is stored as 04 03
// 02 01. This lets lengths be filled in after the data they describe.
void PutWord(std::vector<uint8_t>& Output, size_t At, uint32_t Value)
{
    for (uint32_t Byte = 0; Byte < 4; ++Byte)
    {
        Output[At + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
    }
}

// Widening to 32 bits before the call keeps -32768 valid: its magnitude is 32768.
uint32_t Magnitude(int32_t Value)
{
    return static_cast<uint32_t>(std::abs(Value));
}

// The samples of one band of a transformed plane, row by row.
Vector<int16_t> BandSamples(const int16_t* Plane, int32_t PlaneWidth, const fjorn_band& Band)
{
    Vector<int16_t> Samples(static_cast<size_t>(Band.Width) * static_cast<size_t>(Band.Height));
    for (int32_t Y = 0; Y < Band.Height; ++Y)
    {
        // A band's columns are adjacent but its rows may be interleaved with others: FirstRow 1
        // and RowStep 2 put band row 3 at plane row 7.
        const int16_t* Row =
            Plane + (static_cast<size_t>(Band.FirstRow) + static_cast<size_t>(Band.RowStep) * static_cast<size_t>(Y)) *
                        static_cast<size_t>(PlaneWidth) +
            static_cast<size_t>(Band.FirstColumn);
        for (int32_t X = 0; X < Band.Width; ++X)
        {
            Samples[static_cast<size_t>(Y) * static_cast<size_t>(Band.Width) + static_cast<size_t>(X)] = Row[X];
        }
    }
    return Samples;
}

// An empty vector counts as equal, but the callers then read the first sample, so a band must not
// be empty.
bool AllEqual(const Vector<int16_t>& Samples)
{
    for (const int16_t Value : Samples)
    {
        if (Value != Samples[0])
        {
            return false;
        }
    }
    return true;
}

template <typename Coder>
void EncodeLowBand(Coder& A, RawBitWriter& B, const Vector<int16_t>& V, const fjorn_band& Band, bool Flat)
{
    // Flat is the caller's finding and is not rechecked here. One sample then stands for the whole
    // band, so it may be set only when the samples are all the same.
    if (Flat)
    {
        WriteRawBits(B, 1, 1);
        WriteRawBits(B, static_cast<uint16_t>(V[0]), 16);
        return;
    }
    const int32_t W = Band.Width;
    const auto At = [&](int32_t X, int32_t Y) -> int32_t { return V[static_cast<size_t>(Y) * size_t(W) + size_t(X)]; };
    // Residuals against the left sample (row 0), the sample above (column 0) or the truncated
    // mean of both; the first sample is sent raw.
    Vector<int32_t> Residual(V.size(), 0);
    uint32_t M = 0;
    for (int32_t Y = 0; Y < Band.Height; ++Y)
    {
        for (int32_t X = 0; X < W; ++X)
        {
            int32_t R = 0;
            if (X == 0 && Y == 0)
            {
                // Leaves the first residual at 0 and out of M; the coding loop below starts at
                // index 1 to match.
                continue;
            }
            if (Y == 0)
            {
                R = At(X, 0) - At(X - 1, 0);
            }
            else if (X == 0)
            {
                R = At(0, Y) - At(0, Y - 1);
            }
            else
            {
                // The division truncates towards zero: 4 above and -7 to the left predict -1,
                // where a shift would give -2. A decoder must round the same way or the error
                // spreads to later samples.
                R = At(X, Y) - (At(X, Y - 1) + At(X - 1, Y)) / 2;
            }
            Residual[static_cast<size_t>(Y) * size_t(W) + size_t(X)] = R;
            M = Magnitude(R) > M ? Magnitude(R) : M;
        }
    }
    WriteRawBits(B, 0, 1);
    // M fits 16 bits because two 16-bit samples differ by at most 65535. It sets the model's
    // alphabet, 0 to M, so it has to be known before the first residual is decoded.
    WriteRawBits(B, M, 16);
    WriteRawBits(B, static_cast<uint16_t>(V[0]), 16);
    typename Coder::Model Model;
    Coder::Start(Model, M + 1);
    for (size_t Index = 1; Index < Residual.size(); ++Index)
    {
        const int32_t R = Residual[Index];
        if (A.Symbol(Model, Magnitude(R)))
        {
            A.Uniform(Magnitude(R), M + 1);
        }
        // Zero has no sign, so its bit is left out.
        if (R != 0)
        {
            WriteRawBits(B, R < 0 ? 1u : 0u, 1);
        }
    }
}

// Literal count L and zero run Z from Position: zeros up to the next non-zero sample make a
// zero run when more than 3 of them precede it; shorter runs join the literals. At the end of
// the band everything counted is literals.
void FindRuns(const Vector<int16_t>& V, size_t Position, uint32_t& L, uint32_t& Z)
{
    size_t Walk = Position;
    while (true)
    {
        size_t Zeros = 0;
        while (Walk + Zeros < V.size() && V[Walk + Zeros] == 0)
        {
            ++Zeros;
        }
        if (Walk + Zeros >= V.size())
        {
            L = static_cast<uint32_t>(V.size() - Position);
            Z = 0;
            return;
        }
        // For 5 0 0 7 0 0 0 0 9 the two zeros are absorbed, then four are found at index 4, giving
        // L = 4 and Z = 4. A non-zero Z is therefore at least 4.
        if (Zeros > 3)
        {
            L = static_cast<uint32_t>(Walk - Position);
            Z = static_cast<uint32_t>(Zeros);
            return;
        }
        Walk += Zeros + 1; // the zeros and the non-zero sample join the literals
    }
}

// Quantises V in place, so the caller is left with the values as coded, which it may hand on.
template <typename Coder>
void EncodeDetailBand(Coder& A, RawBitWriter& B, Vector<int16_t>& V, const fjorn_band& Band, uint32_t Q)
{
    if (Q > 1)
    {
        for (int16_t& Value : V)
        {
            // Truncation widens the range that becomes zero: with Q = 4, the values -3 to 3 give
            // 0, and -7 gives -1.
            Value = static_cast<int16_t>(Value / static_cast<int32_t>(Q));
        }
    }
    WriteRawBits(B, Q, 16);
    // Tested after quantising, so a band whose samples all shrink to zero also takes this short
    // form.
    if (AllEqual(V))
    {
        WriteRawBits(B, 1, 1);
        WriteRawBits(B, static_cast<uint16_t>(V[0]), 16);
        return;
    }
    uint32_t M = 0;
    for (const int16_t Value : V)
    {
        M = Magnitude(Value) > M ? Magnitude(Value) : M;
    }
    WriteRawBits(B, 0, 1);
    WriteRawBits(B, M, 16);
    // C is the highest context in use, capped to fit the sixteen models. M = 5 and Q = 3 give 15,
    // four bits long, so C = 4 and models 0 to 4 are started.
    const uint32_t C = FjornBitLength(uint64_t(M) * Q) < 15 ? FjornBitLength(uint64_t(M) * Q) : 15u;
    typename Coder::Model MagnitudeModels[16];
    for (uint32_t Context = 0; Context <= C; ++Context)
    {
        Coder::Start(MagnitudeModels[Context], M + 1);
    }
    typename Coder::Model RunModel;
    typename Coder::Model ZeroModel;
    Coder::Start(RunModel, FjornLiteralRunLimit + 1);
    Coder::Start(ZeroModel, FjornZeroRunLimit + 1);

    const auto Sign = [&](int32_t Value) {
        if (Value != 0)
        {
            WriteRawBits(B, Value < 0 ? 1u : 0u, 1);
        }
    };
    // The first sample belongs to no run and goes out without a model, which is why the loop
    // starts at position 1.
    A.Uniform(Magnitude(V[0]), M + 1);
    Sign(V[0]);

    size_t Position = 1;
    uint32_t L = 0;
    uint32_t Z = 0;
    bool AfterZeroRun = false;
    while (Position < V.size())
    {
        // L and Z carry over between rounds: a run too long for one chunk is continued, and a new
        // search starts once both are used up.
        if (L == 0 && Z == 0)
        {
            FindRuns(V, Position, L, Z);
        }
        const fjorn_run_chunk Literals = FjornRunChunk(L, FjornLiteralRunLimit, FjornLiteralRunThresholds);
        if (A.Symbol(RunModel, Literals.Symbol))
        {
            WriteRawBits(B, Literals.Symbol, 6);
        }
        L -= Literals.Chunk;
        fjorn_run_chunk Zeros{};
        // Zeros may follow only when the literals before them are finished; otherwise an empty
        // zero chunk is coded. Z is at least 3 here, so taking off 2 leaves at least 1, and the 2
        // is added back to the chunk.
        if (L == 0 && Z > 0)
        {
            Zeros = FjornRunChunk(Z - 2, FjornZeroRunLimit, FjornZeroRunThresholds);
            Zeros.Chunk += 2;
        }
        Z -= Zeros.Chunk;
        if (Z < 3)
        {
            // One or two zeros left over are coded with the next literals.
            Z = 0;
        }
        // Both run symbols precede the literal values, so a decoder knows both counts before it
        // reads the samples.
        if (A.Symbol(ZeroModel, Zeros.Symbol))
        {
            WriteRawBits(B, Zeros.Symbol, 8);
        }
        for (uint32_t Index = 0; Index < Literals.Chunk; ++Index, ++Position)
        {
            // Turns the running index back into band coordinates: with width 8, position 19 is
            // column 3 of row 2.
            const int32_t X = static_cast<int32_t>(Position % size_t(Band.Width));
            const int32_t Y = static_cast<int32_t>(Position / size_t(Band.Width));
            const uint32_t Context = FjornLiteralContext(V.data(), Band.Width, X, Y, AfterZeroRun, Q);
            // Just the first literal after a zero run gets the flag; it stays set through rounds
            // that have no literals.
            AfterZeroRun = false;
            const int32_t Value = V[Position];
            // Contexts above C share model C, since the models beyond it were never started.
            if (A.Symbol(MagnitudeModels[Context < C ? Context : C], Magnitude(Value)))
            {
                A.Uniform(Magnitude(Value), M + 1);
            }
            Sign(Value);
        }
        if (Zeros.Chunk > 0)
        {
            // The zeros are skipped without coding any value; the run symbol already covers them.
            Position += Zeros.Chunk;
            AfterZeroRun = true;
        }
    }
}

template <typename Coder>
void EncodeRowFlags(Coder& A, const int16_t* Plane, int32_t PlaneWidth, int32_t PlaneHeight)
{
    Vector<uint8_t> Empty(static_cast<size_t>(PlaneHeight), 0);
    uint32_t EmptyRows = 0;
    for (int32_t Row = 0; Row < PlaneHeight; ++Row)
    {
        bool AllZero = true;
        // Looks at the right half of the row in the unquantised plane, so a row whose samples
        // quantise to zero still counts as non-empty.
        for (int32_t Column = PlaneWidth / 2; Column < PlaneWidth && AllZero; ++Column)
        {
            AllZero = Plane[static_cast<size_t>(Row) * size_t(PlaneWidth) + size_t(Column)] == 0;
        }
        Empty[static_cast<size_t>(Row)] = AllZero ? 1 : 0;
        EmptyRows += AllZero ? 1u : 0u;
    }
    const uint32_t Rows = static_cast<uint32_t>(PlaneHeight);
    // The count can be anything from 0 to Rows, hence Rows + 1 choices. It comes first because it
    // sets the probabilities of the flags.
    A.Uniform(EmptyRows, Rows + 1);
    for (int32_t Row = 0; Row < PlaneHeight; ++Row)
    {
        if (Empty[static_cast<size_t>(Row)] != 0)
        {
            // With 4 empty rows of 16, an empty row takes [0, 4) and any other [4, 16), so the
            // commoner kind costs less. If all rows are alike, the interval is the full range and
            // the zero-width one is never used.
            A.Fraction(0, EmptyRows, Rows);
        }
        else
        {
            A.Fraction(EmptyRows, Rows - EmptyRows, Rows);
        }
    }
}

template <typename Coder>
void EncodePlane(std::vector<uint8_t>& Output, const int16_t* Plane, const fjorn_band_histogram* Histograms,
                 const fjorn_band_allocation* Bands, int32_t PlaneWidth, int32_t PlaneHeight, fjorn_coded_plane* Coded)
{
    // Kept as an offset, not a pointer, because Output may reallocate as it grows.
    const size_t Header = Output.size();
    Output.resize(Header + 8, 0);
    std::vector<uint8_t> Raw;
    RawBitWriter B{};
    InitRawBitWriter(B, &Raw);
    // Created after the two length words are reserved, so its stream begins right behind them.
    Coder A(&Output);
    for (int32_t Index = 0; Index < FjornBandCount; ++Index)
    {
        const fjorn_band Band = GetFjornBand(Index, PlaneWidth, PlaneHeight);
        Vector<int16_t> Values = BandSamples(Plane, PlaneWidth, Band);
        uint32_t Q = 1;
        if (Index == 0)
        {
            EncodeLowBand(A, B, Values, Band, Histograms[0].Flat);
        }
        else
        {
            // Flat bands and quantisers of 0 or 1 are coded unquantised, so the division never
            // sees zero.
            Q = !Histograms[Index].Flat && Bands[Index].Q > 1 ? Bands[Index].Q : 1u;
            EncodeDetailBand(A, B, Values, Band, Q);
        }
        if (Coded != nullptr)
        {
            Coded->Quantiser[Index] = Q;
            // Moved out only after coding, when detail values are already quantised.
            Coded->Values[Index] = std::move(Values);
        }
    }
    EncodeRowFlags(A, Plane, PlaneWidth, PlaneHeight);
    const uint32_t CodedBytes = A.Finish(Output);
    // Padding must precede the size taken below, so that the stored length includes it.
    PadRawBits(B);
    PutWord(Output, Header, CodedBytes);
    PutWord(Output, Header + 4, static_cast<uint32_t>(Raw.size()));
    Output.insert(Output.end(), Raw.begin(), Raw.end());
}

} // namespace

// Appends to whatever Destination already holds and returns just the number of bytes added.
// Histograms and Bands are laid out plane by plane, FjornBandCount entries each. Coded may be
// null; otherwise it needs one entry per plane.
uint32_t EncodeFjornPlanes(fjorn_codec Codec, std::vector<uint8_t>& Destination, const int16_t* const* Planes,
                           const fjorn_band_histogram* Histograms, const fjorn_band_allocation* Bands,
                           int32_t PlaneCount, int32_t PlaneWidth, int32_t PlaneHeight, fjorn_coded_plane* Coded)
{
    const size_t Start = Destination.size();
    Destination.resize(Start + 4, 0);
    // A 16 x 16 plane gives 2 x 256 + 16 = 528, whatever the number of planes.
    PutWord(Destination, Start, 2u * uint32_t(PlaneWidth) * uint32_t(PlaneHeight) + uint32_t(PlaneHeight));
    for (int32_t Plane = 0; Plane < PlaneCount; ++Plane)
    {
        const size_t Offset = static_cast<size_t>(Plane) * FjornBandCount;
        fjorn_coded_plane* PlaneValues = Coded != nullptr ? Coded + Plane : nullptr;
        if (Codec == fjorn_codec::Fjorn0)
        {
            EncodePlane<Fjorn0Coder>(Destination, Planes[Plane], Histograms + Offset, Bands + Offset, PlaneWidth,
                                     PlaneHeight, PlaneValues);
        }
        else
        {
            EncodePlane<Fjorn1Coder>(Destination, Planes[Plane], Histograms + Offset, Bands + Offset, PlaneWidth,
                                     PlaneHeight, PlaneValues);
        }
    }
    return static_cast<uint32_t>(Destination.size() - Start);
}

} // namespace zarvel
