/*
 * Copies a decoded planar frame (luma, two half-size chroma planes, optional alpha) into a
 * caller's buffer in one of several pixel layouts. FjornBlit takes the layout from the low four
 * bits of the flags and hands a local copy of the source to one of three routines: planar, packed
 * 4:2:2, or RGB. Each routine clips to the destination and, unless FjornCopyAllFlag is set, writes
 * just the pixels whose 16x16 block is marked in the mask, so the destination must still hold the
 * previous picture. The RGB routine converts pixel by pixel through FjornConvertPixel and the
 * constant tables. No state survives a call.
 */
#include "video_decoder/fjorn_blitters.h"

#include <array>
#include <cstddef>

namespace zarvel
{

namespace
{

// (Factor x (c - 128)) / 32768 for c = 0..255; C++ division truncates toward zero, which is
// the rule (CR[0] = -204, where a shift would give -205).
constexpr std::array<int16_t, 256> ColorTerms(int32_t Factor)
{
    // The entries need 16 bits: the largest factor, 66084, gives -258 for c = 0 and 256 for c =
    // 255.
    std::array<int16_t, 256> Table = {};
    for (int32_t C = 0; C < 256; ++C)
    {
        Table[static_cast<size_t>(C)] = static_cast<int16_t>((Factor * (C - 128)) / 32768);
    }
    return Table;
}

// The factors are fixed point with 15 fraction bits, so 52253 stands for about 1.59. The tables
// are built at compile time, which leaves one lookup and an addition per term at run time.
constexpr std::array<int16_t, 256> RedFromV = ColorTerms(52253);
constexpr std::array<int16_t, 256> GreenFromV = ColorTerms(-26635);
constexpr std::array<int16_t, 256> GreenFromU = ColorTerms(-12804);
constexpr std::array<int16_t, 256> BlueFromU = ColorTerms(66084);

// Sums are clamped once, at the end: luma alone reaches 278 and a chroma term can push a sum below
// 0.
inline uint8_t Clamp(int32_t Value)
{
    return static_cast<uint8_t>(Value < 0 ? 0 : (Value > 255 ? 255 : Value));
}

// Luma scaled to full range (255 / 219 in 16.16 fixed point), 0..278, not clamped.
inline int32_t LumaTerm(uint8_t Y)
{
    // Levels below 16 count as 16, so the term is never negative.
    const int32_t Above = Y > 16 ? Y - 16 : 0;
    // 4 x 19077 = 76308 is the 16.16 factor. The shift drops the fraction: Y = 235 gives 219 x
    // 76308 >> 16 = 254, and Y = 255 gives 278.
    return (4 * Above * 19077) >> 16;
}

// The shifts and positions of a 16-bit packing: blue, green, red.
struct packing16
{
    // A component loses its lowest Shift bits and is then moved up to Position, so 8 - Shift bits
    // of it remain.
    uint8_t BlueShift, BluePosition, GreenShift, GreenPosition, RedShift, RedPosition;
};

// Surface 7 keeps 4 bits per component and leaves the top four bits free; 8 and 9 keep 5 bits each
// and leave the top bit free. 10, 11 and 12 fill all 16 bits, as 5-6-5, 5-5-6 and 4-6-6 (red,
// green, blue).
packing16 Packing16For(uint32_t Surface)
{
    switch (Surface)
    {
    case 7:
        return {4, 0, 4, 4, 4, 8};
    case 10:
        return {3, 0, 2, 5, 3, 11};
    case 11:
        return {2, 0, 3, 6, 3, 11};
    case 12:
        return {2, 0, 2, 6, 4, 12};
    default: // 8 and 9
        return {3, 0, 3, 5, 3, 10};
    }
}

// The final 2 covers the 16-bit surfaces 7 to 12; the planar and packed YUV surfaces never get
// here, because FjornBlit sends them elsewhere.
uint32_t BytesPerPixel(uint32_t Surface)
{
    if (Surface == 1 || Surface == 2)
    {
        return 3;
    }
    if (Surface >= 3 && Surface <= 6)
    {
        return 4;
    }
    return 2;
}

// Where the destination's rows are and how many of them and of their pixels are usable.
struct destination_window
{
    uint8_t* FirstRow; // the row that receives destination row 0 (the frame's top row at Y)
    // Signed: row r starts at FirstRow + r x Pitch, which walks to lower addresses in a bottom-up
    // buffer.
    int64_t Pitch;
    uint64_t Rows;     // rows available from FirstRow on
    uint64_t Columns;  // pixels available from X on
    uint32_t X;
};

// Turns the destination into a first row, a signed step and the room left. False means that
// nothing can be written, and Window must then not be used.
bool MakeWindow(const fjorn_blit_destination& Destination, uint32_t PixelBytes, destination_window& Window)
{
    // Y below Height is what keeps Height - Y, here and in the bottom-up row calculation, from
    // wrapping.
    if (Destination.Bytes == nullptr || Destination.Pitch == 0 || Destination.Y >= Destination.Height)
    {
        return false;
    }
    // The pitch is widened before it is negated, so even the lowest 32-bit value has a valid
    // magnitude.
    const uint64_t Magnitude = Destination.Pitch < 0 ? uint64_t(-int64_t(Destination.Pitch)) : uint64_t(Destination.Pitch);
    // Bytes at the row's end that do not make a whole pixel are left out: 1000 bytes at 3 per
    // pixel give 333 pixels and one unused byte.
    const uint64_t RowPixels = Magnitude / PixelBytes;
    if (Destination.X >= RowPixels)
    {
        return false;
    }
    Window.Columns = RowPixels - Destination.X;
    Window.Rows = Destination.Height - Destination.Y;
    Window.Pitch = Destination.Pitch;
    Window.X = Destination.X;
    // A bottom-up buffer: the frame's row 0 goes to row Height - Y - 1, later rows upward.
    Window.FirstRow = Destination.Pitch < 0 ? Destination.Bytes + (Destination.Height - Destination.Y - 1) * Magnitude
                                            : Destination.Bytes + uint64_t(Destination.Y) * Magnitude;
    return true;
}

// The mask has one byte per 16x16 luma block: pixel (40, 20) looks at byte 1 x MaskStride + 2.
// Callers test the copy-all flag first, so Mask is not read when that flag is set.
bool Changed(const fjorn_blit_source& Source, uint32_t X, uint32_t Y)
{
    return Source.Mask[(Y / 16) * Source.MaskStride + X / 16] != 0;
}

// Copies one to one: the doubling field and the alpha plane play no part here. X counts bytes,
// since a luma pixel is one byte.
void BlitYV12(const fjorn_blit_source& Source, const fjorn_blit_destination& Destination, uint32_t CopyFlags)
{
    // A planar buffer has no bottom-up form: nothing is copied for a negative pitch.
    if (Destination.Bytes == nullptr || Destination.Pitch <= 0 || Destination.Y >= Destination.Height)
    {
        return;
    }
    const uint64_t Pitch = uint64_t(Destination.Pitch);
    if (Destination.X >= Pitch)
    {
        return;
    }
    const bool All = (CopyFlags & FjornCopyAllFlag) != 0;
    const bool Grayscale = (CopyFlags & FjornCopyGrayscaleFlag) != 0;
    const bool Older = (CopyFlags & FjornCopyOlderColorsFlag) != 0;
    // An even rectangle at the top left.
    const uint32_t Width = Source.Width & ~1u;
    const uint32_t Height = Source.Height & ~1u;
    // Clipped to the row's end; the check of X against Pitch above keeps the subtraction from
    // wrapping.
    const uint64_t Columns = Width < Pitch - Destination.X ? Width : Pitch - Destination.X;
    const uint64_t Rows = Height < Destination.Height - Destination.Y ? Height : Destination.Height - Destination.Y;
    for (uint64_t Y = 0; Y < Rows; ++Y)
    {
        uint8_t* Row = Destination.Bytes + (Destination.Y + Y) * Pitch + Destination.X;
        for (uint64_t X = 0; X < Columns; ++X)
        {
            if (All || Changed(Source, uint32_t(X), uint32_t(Y)))
            {
                Row[X] = Source.Luma[Y * Source.Stride + X];
            }
        }
    }
    // The V plane then the U plane, each a quarter of the luma plane, rows Pitch / 2 apart.
    const uint64_t ChromaPitch = Pitch / 2;
    // The chroma planes follow the full luma plane of the destination, whatever the size of the
    // frame. With Pitch 640 and Height 480, V starts at byte 307200 and U 76800 bytes later, at
    // 384000.
    uint8_t* Planes[2] = {Destination.Bytes + Pitch * Destination.Height,
                          Destination.Bytes + Pitch * Destination.Height + (Pitch * Destination.Height) / 4};
    // Listed in the order of Planes. The older rule swaps the two source planes, so SecondChroma
    // lands in the V plane.
    const uint8_t* From[2] = {Older ? Source.SecondChroma : Source.FirstChroma,
                              Older ? Source.FirstChroma : Source.SecondChroma};
    const uint64_t ChromaX = Destination.X / 2;
    const uint64_t ChromaY = Destination.Y / 2;
    // An odd pitch can get here: with Pitch 5 and X 4 both halves are 2. Without this test the
    // subtraction below would wrap; the luma has been written by then.
    if (ChromaX >= ChromaPitch)
    {
        return;
    }
    const uint64_t ChromaColumns = Width / 2 < ChromaPitch - ChromaX ? Width / 2 : ChromaPitch - ChromaX;
    // Taken from the clipped luma rows, rounded down: 5 rows of luma bring 2 rows of chroma.
    const uint64_t ChromaRows = Rows / 2;
    for (uint32_t Plane = 0; Plane < 2; ++Plane)
    {
        for (uint64_t Y = 0; Y < ChromaRows; ++Y)
        {
            uint8_t* Row = Planes[Plane] + (ChromaY + Y) * ChromaPitch + ChromaX;
            for (uint64_t X = 0; X < ChromaColumns; ++X)
            {
                // A chroma sample belongs to the luma pixel at twice its position, so the mask is
                // asked there and a marked block covers 8x8 samples.
                if (All || Changed(Source, uint32_t(2 * X), uint32_t(2 * Y)))
                {
                    // 128 is the neutral chroma value. Grayscale has to write it, or colours from
                    // an earlier picture would remain in the planes.
                    Row[X] = Grayscale ? 128 : From[Plane][Y * (Source.Stride / 2) + X];
                }
            }
        }
    }
}

// Packed 4:2:2 (YUY2: Y0 U Y1 V; UYVY: U Y0 V Y1), pixel pairs.
void BlitPackedYUV(const fjorn_blit_source& Source, const fjorn_blit_destination& Destination, uint32_t CopyFlags,
                   uint32_t Surface)
{
    // A copy, so that the start can be moved without changing the caller's destination. Two pixels
    // share one U and V, so writing has to begin on an even pixel: X = 5 becomes 6 and the source
    // starts at its column 1.
    fjorn_blit_destination Even = Destination;
    uint32_t FirstColumn = 0;
    if (Even.X % 2 == 1)
    {
        // An odd start moves one pixel right, dropping that column.
        ++Even.X;
        FirstColumn = 1;
    }
    destination_window Window;
    // The width test also keeps Width - FirstColumn below from wrapping for an empty source.
    if (!MakeWindow(Even, 2, Window) || Source.Width <= FirstColumn)
    {
        return;
    }
    // Modes 3, 4 and 5 double the width. Modes 1 and 4 write each source row twice; modes 2 and 5
    // write it once and leave the row after it untouched. Other values copy one to one.
    const uint32_t Mode = (CopyFlags & FjornCopyDoublingField) >> 28;
    const uint32_t WidthFactor = (Mode == 3 || Mode == 4 || Mode == 5) ? 2 : 1;
    const uint32_t RowCopies = (Mode == 1 || Mode == 4) ? 2 : 1;
    const uint32_t RowSpacing = (Mode == 2 || Mode == 5) ? 2 : 1;
    const bool All = (CopyFlags & FjornCopyAllFlag) != 0;
    const bool Grayscale = (CopyFlags & FjornCopyGrayscaleFlag) != 0;
    const bool Older = (CopyFlags & FjornCopyOlderColorsFlag) != 0;
    // Both the source columns and the window are rounded down to even counts, so the loop never
    // writes half a pair.
    const uint64_t SourceColumns = (Source.Width - FirstColumn) & ~1u;
    const uint64_t DestColumns = SourceColumns * WidthFactor < Window.Columns ? SourceColumns * WidthFactor
                                                                              : Window.Columns & ~uint64_t(1);
    for (uint32_t SY = 0; SY < Source.Height; ++SY)
    {
        for (uint32_t Copy = 0; Copy < RowCopies; ++Copy)
        {
            // Source row 3 goes to rows 6 and 7 in mode 1, and to row 6 alone in mode 2.
            const uint64_t DestRow = uint64_t(SY) * RowCopies * RowSpacing + Copy;
            if (DestRow >= Window.Rows)
            {
                // Destination rows only increase, so once one is outside the window all later ones
                // are too.
                return;
            }
            uint8_t* Row = Window.FirstRow + int64_t(DestRow) * Window.Pitch + uint64_t(Window.X) * 2;
            const uint8_t* Luma = Source.Luma + uint64_t(SY) * Source.Stride;
            const uint64_t ChromaRow = uint64_t(SY / 2) * (Source.Stride / 2);
            for (uint64_t Column = 0; Column < DestColumns; Column += 2)
            {
                // Column is even, so at double width S0 and S1 are the same source pixel: columns
                // 2 and 3 both give 1. At single width they are neighbours.
                const uint32_t S0 = FirstColumn + uint32_t(Column / WidthFactor);
                const uint32_t S1 = FirstColumn + uint32_t((Column + 1) / WidthFactor);
                if (!All && !Changed(Source, S0, SY))
                {
                    continue;
                }
                // A pair takes the chroma of its first pixel. Chroma rows are half as long as luma
                // rows and serve two source rows each.
                const uint8_t First = Grayscale ? 128 : Source.FirstChroma[ChromaRow + S0 / 2];
                const uint8_t Second = Grayscale ? 128 : Source.SecondChroma[ChromaRow + S0 / 2];
                // Versions 'h', 'i': first is V, second U; 'f', 'g': first goes where U goes.
                const uint8_t U = Older ? First : Second;
                const uint8_t V = Older ? Second : First;
                uint8_t* Pair = Row + Column * 2;
                if (Surface == 13)
                {
                    Pair[0] = Luma[S0];
                    Pair[1] = U;
                    Pair[2] = Luma[S1];
                    Pair[3] = V;
                }
                else
                {
                    Pair[0] = U;
                    Pair[1] = Luma[S0];
                    Pair[2] = V;
                    Pair[3] = Luma[S1];
                }
            }
        }
    }
}

// Handles surfaces 1 to 12. The doubling modes work as in BlitPackedYUV, but pixels stand alone
// here, so odd starts and widths need no adjustment.
void BlitColor(const fjorn_blit_source& Source, const fjorn_blit_destination& Destination, uint32_t CopyFlags,
               uint32_t Surface)
{
    const uint32_t PixelBytes = BytesPerPixel(Surface);
    destination_window Window;
    if (!MakeWindow(Destination, PixelBytes, Window))
    {
        return;
    }
    const uint32_t Mode = (CopyFlags & FjornCopyDoublingField) >> 28;
    const uint32_t WidthFactor = (Mode == 3 || Mode == 4 || Mode == 5) ? 2 : 1;
    const uint32_t RowCopies = (Mode == 1 || Mode == 4) ? 2 : 1;
    const uint32_t RowSpacing = (Mode == 2 || Mode == 5) ? 2 : 1;
    const bool All = (CopyFlags & FjornCopyAllFlag) != 0;
    const bool Grayscale = (CopyFlags & FjornCopyGrayscaleFlag) != 0;
    const bool Older = (CopyFlags & FjornCopyOlderColorsFlag) != 0;
    const bool HasAlpha = Source.Alpha != nullptr;
    // For the 24-bit and 32-bit surfaces this is just the fallback entry, and the switch below
    // does not use it.
    const packing16 Packing = Packing16For(Surface);
    const uint64_t DestColumns =
        uint64_t(Source.Width) * WidthFactor < Window.Columns ? uint64_t(Source.Width) * WidthFactor : Window.Columns;
    for (uint32_t SY = 0; SY < Source.Height; ++SY)
    {
        const uint8_t* Luma = Source.Luma + uint64_t(SY) * Source.Stride;
        // The alpha plane has the size and stride of the luma plane.
        const uint8_t* Alpha = HasAlpha ? Source.Alpha + uint64_t(SY) * Source.Stride : nullptr;
        const uint64_t ChromaRow = uint64_t(SY / 2) * (Source.Stride / 2);
        for (uint32_t Copy = 0; Copy < RowCopies; ++Copy)
        {
            const uint64_t DestRow = uint64_t(SY) * RowCopies * RowSpacing + Copy;
            if (DestRow >= Window.Rows)
            {
                return;
            }
            uint8_t* Row = Window.FirstRow + int64_t(DestRow) * Window.Pitch + uint64_t(Window.X) * PixelBytes;
            for (uint64_t Column = 0; Column < DestColumns; ++Column)
            {
                const uint32_t SX = uint32_t(Column / WidthFactor);
                if (!All && !Changed(Source, SX, SY))
                {
                    continue;
                }
                const uint8_t First = Grayscale ? 128 : Source.FirstChroma[ChromaRow + SX / 2];
                const uint8_t Second = Grayscale ? 128 : Source.SecondChroma[ChromaRow + SX / 2];
                const fjorn_rgb Color = FjornConvertPixel(Luma[SX], First, Second, Older, Grayscale);
                // Without an alpha plane, surfaces 5 and 6 get 0 in byte 3.
                const uint8_t A = HasAlpha ? Alpha[SX] : 0;
                uint8_t* Pixel = Row + Column * PixelBytes;
                switch (Surface)
                {
                case 1:
                case 3:
                case 5:
                    Pixel[0] = Color.B;
                    Pixel[1] = Color.G;
                    Pixel[2] = Color.R;
                    if (Surface != 1)
                    {
                        // Surface 5 without an alpha plane is the 32-bit format: byte 3 is 0.
                        Pixel[3] = Surface == 5 ? A : 0;
                    }
                    break;
                // The even surfaces are the odd ones with red and blue exchanged in memory.
                // Surfaces 3 and 4 write 0 to byte 3 even when the source has alpha.
                case 2:
                case 4:
                case 6:
                    Pixel[0] = Color.R;
                    Pixel[1] = Color.G;
                    Pixel[2] = Color.B;
                    if (Surface != 2)
                    {
                        Pixel[3] = Surface == 6 ? A : 0;
                    }
                    break;
                default:
                {
                    // On surface 10, red 255, green 128 and blue 8 give 31 << 11 | 32 << 5 | 1 =
                    // 0xFC01.
                    uint32_t Value = (uint32_t(Color.B >> Packing.BlueShift) << Packing.BluePosition) |
                                     (uint32_t(Color.G >> Packing.GreenShift) << Packing.GreenPosition) |
                                     (uint32_t(Color.R >> Packing.RedShift) << Packing.RedPosition);
                    // Alpha fits just where the packing leaves bits free: its upper four bits on
                    // surface 7, a single bit on surface 8, set from 128 up. Surface 9 has the
                    // same colour layout as 8 but its top bit stays 0.
                    if (HasAlpha && Surface == 7)
                    {
                        Value |= uint32_t(A >> 4) << 12;
                    }
                    else if (HasAlpha && Surface == 8 && A >= 128)
                    {
                        Value |= 0x8000;
                    }
                    // Stored byte by byte, low byte first, so the result depends on neither the
                    // host's byte order nor the alignment of the row.
                    Pixel[0] = static_cast<uint8_t>(Value);
                    Pixel[1] = static_cast<uint8_t>(Value >> 8);
                    break;
                }
                }
            }
        }
    }
}

} // namespace

// A byte index cannot leave the 256 entries, so these four lookups need no range check. This one
// runs from -204 at 0 through 0 at 128 to 202 at 255.
int32_t FjornRedFromV(uint8_t V)
{
    return RedFromV[V];
}
// Falls as V rises, from 104 to -103; it is added, not subtracted.
int32_t FjornGreenFromV(uint8_t V)
{
    return GreenFromV[V];
}
// Also added, from 50 down to -49.
int32_t FjornGreenFromU(uint8_t U)
{
    return GreenFromU[U];
}
// Runs from -258 to 256, wider than a byte in either direction.
int32_t FjornBlueFromU(uint8_t U)
{
    return BlueFromU[U];
}

// Y = 81, First = 240, Second = 90 gives L = 75, red 75 + 178 = 253, green 75 - 91 + 14 = -2 and
// blue 75 - 76 = -1, both clamped to 0. With Older the result is blue 253 instead.
fjorn_rgb FjornConvertPixel(uint8_t Y, uint8_t First, uint8_t Second, bool Older, bool Grayscale)
{
    const int32_t L = LumaTerm(Y);
    // Neither chroma value is used here, so callers may pass anything for them.
    if (Grayscale)
    {
        const uint8_t Gray = Clamp(L);
        return {Gray, Gray, Gray};
    }
    // First is V and second U; the older rule exchanges only the red and blue outputs.
    const uint8_t Red = Clamp(L + RedFromV[First]);
    // Green takes a different factor from each chroma value. Exchanging First and Second on the
    // way in would therefore change green, which is why the older rule swaps the finished outputs.
    const uint8_t Green = Clamp(L + GreenFromV[First] + GreenFromU[Second]);
    const uint8_t Blue = Clamp(L + BlueFromU[Second]);
    return Older ? fjorn_rgb{Blue, Green, Red} : fjorn_rgb{Red, Green, Blue};
}

// Chroma planes must be present unless grayscale is asked for, and Mask unless everything is
// copied; Luma is the one source plane tested here.
void FjornBlit(const fjorn_blit_source& Source, const fjorn_blit_destination& Destination, uint32_t CopyFlags)
{
    const uint32_t Surface = CopyFlags & 0xF;
    if (Surface == 0 || Source.Luma == nullptr)
    {
        return;
    }
    // Copies the description, not the planes, so the exchange below stays invisible to the caller.
    // Without an alpha plane the exchange flag has no effect.
    fjorn_blit_source Frame = Source;
    if ((CopyFlags & FjornExchangeLumaAlphaFlag) != 0 && Frame.Alpha != nullptr)
    {
        // The alpha plane is converted as luma and the luma written as alpha.
        const uint8_t* Luma = Frame.Luma;
        Frame.Luma = Frame.Alpha;
        Frame.Alpha = Luma;
    }
    // The two YUV routines never read Alpha, so after an exchange their output simply shows the
    // alpha plane as luma.
    if (Surface == 15)
    {
        BlitYV12(Frame, Destination, CopyFlags);
    }
    else if (Surface == 13 || Surface == 14)
    {
        BlitPackedYUV(Frame, Destination, CopyFlags, Surface);
    }
    else
    {
        BlitColor(Frame, Destination, CopyFlags, Surface);
    }
}

} // namespace zarvel
