// Rate, distortion and speed of the two Fjorn still-image codecs on photographs, beside
// baseline JPEG (libjpeg-turbo) and JPEG 2000 (openjpeg) at equal bytes.
//
//   bench_fjorn_images [REPEATS]     (default 1; the best encode and decode time is reported)
//
// The photographs are the astronaut, chelsea and coffee sample images of python3-skimage
// (scripts/install-bench-deps installs them and both codecs). Each is resampled to 256 x 256
// and 1024 x 1024 with the texture builder's cubic filter; the 4096 x 4096 image tiles the
// 1024 x 1024 one 4 x 4. Every image goes through the texture builder's Fjorn path (planes in
// luma/chroma, no alpha) with Fjorn0 and Fjorn1 at several "Compression" strengths and back
// through our decoder; the other two codecs are then set to the same byte count (JPEG: the
// quality whose output is largest without passing it; JPEG 2000: a rate of that many bytes)
// and decoded, and every result's PSNR over R, G and B against the source is printed. Only
// this program links the two codecs, never the product.

#include "rt/zarvel_fjorn_decoding.h"
#include "rt/zarvel_image_operations.h"
#include "rt/zarvel_record_types.h"
#include "rt/zarvel_texture.h"
#include "rt/zarvel_texture_builder.h"

#include <jpeglib.h>
#include <openjpeg.h>

#include "bench_photographs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::time_point Start, Clock::time_point End)
{
    return std::chrono::duration<double>(End - Start).count();
}

using benchphotos::Image;
using benchphotos::LoadPhoto;
using benchphotos::Resized;
using benchphotos::Tiled;

// PSNR over R, G and B; Decoded has Channels bytes per pixel.
double PSNR(const Image& Source, const uint8_t* Decoded, int Channels)
{
    // Both buffers are interleaved, but their pixel strides differ: Source has 4 bytes per pixel,
    // Decoded has Channels (4 from the Fjorn decoder, 3 from the other two codecs). C stops at 2,
    // so alpha never counts.
    double Sum = 0;
    const size_t Pixels = size_t(Source.Width) * size_t(Source.Height);
    for (size_t P = 0; P < Pixels; ++P)
    {
        for (int C = 0; C < 3; ++C)
        {
            const double D = double(Source.RGBA[P * 4 + C]) - double(Decoded[P * Channels + C]);
            Sum += D * D;
        }
    }
    const double MSE = Sum / double(Pixels * 3);
    // Identical pictures have an error of 0, which would divide by zero, so they get the fixed
    // value 99. Otherwise an MSE of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
    return MSE == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / MSE);
}

// ---- Fjorn, through the texture builder ------------------------------------------------

struct FjornResult
{
    uint64_t Bytes = 0;
    // The times start at a huge value so that the first std::min in RunFjorn takes the measured
    // one.
    double EncodeSeconds = 1e30, DecodeSeconds = 1e30, PSNR = 0;
};

// Runs the whole encode and decode Repeats times and keeps the smallest time of each separately,
// so the two may come from different rounds. Bytes and PSNR are simply those of the last round. A
// failure ends the program, so callers need not check the result.
FjornResult RunFjorn(const Image& Source, int32_t Compression, uint32_t Flags, int Repeats)
{
    FjornResult Result;
    for (int Repeat = 0; Repeat < Repeats; ++Repeat)
    {
        const Clock::time_point Start = Clock::now();
        zarvel::TextureBuilder* Builder = zarvel::BeginFjornTexture(Source.Width, Source.Height, Compression, Flags);
        zarvel::EncodeImage(Builder, Source.Width, Source.Height, Source.Width * 4, 1, Source.RGBA.data());
        // The size is asked for after EncodeImage and rounded up to whole 64-bit words, which also
        // gives the memory 8-byte alignment: 17 bytes become (17 + 7) / 8 = 3 words. The
        // allocation falls inside the encode time.
        std::vector<uint64_t> Memory((zarvel::GetResultingTextureSize(Builder) + 7) / 8);
        zarvel::texture* Texture = zarvel::EndTextureInPlace(Builder, Memory.data());
        const Clock::time_point Encoded = Clock::now();
        // The null test must come first, as the others read through Texture. Exactly one image
        // with one level is required because only that level is measured and decoded below.
        if (Texture == nullptr || Texture->Images.Count != 1 || Texture->Images.Items[0].MIPLevels.Count != 1)
        {
            std::fprintf(stderr, "bench_fjorn_images: the texture builder made no Fjorn level\n");
            std::exit(1);
        }
        const zarvel::texture_mip_level& Level = Texture->Images.Items[0].MIPLevels.Items[0];
        // Counts the level's pixel data alone, not the whole texture in Memory. This number
        // becomes the byte budget of the JPEG and JPEG 2000 runs.
        Result.Bytes = uint64_t(Level.Pixels.Count);
        std::vector<uint8_t> Decoded;
        std::string Why;
        const Clock::time_point DecodeStart = Clock::now();
        if (!zarvel::DecodeFjornImage(Level.Pixels.Items, uint64_t(Level.Pixels.Count), Source.Width, Source.Height,
                                      uint32_t(Texture->SubFormat), &Decoded, &Why))
        {
            std::fprintf(stderr, "bench_fjorn_images: our decoder refused a Fjorn level: %s\n", Why.c_str());
            std::exit(1);
        }
        // Taken before the PSNR is computed, so that the comparison with the source is not charged
        // to the decoder.
        const Clock::time_point End = Clock::now();
        Result.EncodeSeconds = std::min(Result.EncodeSeconds, Seconds(Start, Encoded));
        Result.DecodeSeconds = std::min(Result.DecodeSeconds, Seconds(DecodeStart, End));
        Result.PSNR = PSNR(Source, Decoded.data(), 4);
    }
    return Result;
}

// ---- JPEG ------------------------------------------------------------------------------

Bytes EncodeJPEG(const Image& Source, int Quality)
{
    jpeg_compress_struct Info;
    jpeg_error_mgr Errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, which is why no call below
    // is checked.
    Info.err = jpeg_std_error(&Errors);
    jpeg_create_compress(&Info);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    // With a null pointer and a size of 0, libjpeg allocates the output buffer itself and enlarges
    // it as needed. Out and Size are final only after jpeg_finish_compress, and the buffer is the
    // caller's to free.
    jpeg_mem_dest(&Info, &Out, &Size);
    Info.image_width = JDIMENSION(Source.Width);
    Info.image_height = JDIMENSION(Source.Height);
    Info.input_components = 4;
    // A libjpeg-turbo extension that takes the RGBA rows as they are and ignores the fourth byte,
    // so no RGB copy is needed.
    Info.in_color_space = JCS_EXT_RGBA;
    // The defaults depend on in_color_space, so that is set first; they also reset the
    // quantisation tables, so the quality must be set afterwards.
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, Quality, TRUE);
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height)
    {
        // JSAMPROW is not const, though the compressor only reads the row. jpeg_write_scanlines
        // advances next_scanline, which is what moves this loop on.
        JSAMPROW Row = const_cast<JSAMPROW>(&Source.RGBA[size_t(Info.next_scanline) * size_t(Source.Width) * 4]);
        jpeg_write_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    Bytes Result(Out, Out + Size);
    std::free(Out);
    return Result;
}

// Source supplies only the dimensions of the output buffer; its pixels are not read. Data must
// therefore be a JPEG of that same size.
Bytes DecodeJPEG(const Bytes& Data, const Image& Source)
{
    jpeg_decompress_struct Info;
    jpeg_error_mgr Errors;
    Info.err = jpeg_std_error(&Errors);
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, Data.data(), static_cast<unsigned long>(Data.size()));
    jpeg_read_header(&Info, TRUE);
    // jpeg_read_header chooses a default output colour space, so this override has to stand
    // between it and jpeg_start_decompress. It fixes the 3 bytes per pixel that the row arithmetic
    // below relies on.
    Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&Info);
    Bytes Pixels(size_t(Source.Width) * size_t(Source.Height) * 3);
    while (Info.output_scanline < Info.output_height)
    {
        JSAMPROW Row = &Pixels[size_t(Info.output_scanline) * size_t(Source.Width) * 3];
        jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    jpeg_destroy_decompress(&Info);
    return Pixels;
}

// The JPEG of the largest size not above Budget (quality 1 when even that is larger); its PSNR.
double JPEGAtBytes(const Image& Source, uint64_t Budget, uint64_t* Size)
{
    // A binary search over the quality, which relies on the size growing with it. The first probe
    // is (1 + 100) / 2 = 50; if that fits, Low becomes 51 and the next probe is 75. At most seven
    // probes are made.
    int Low = 1, High = 100;
    Bytes Best = EncodeJPEG(Source, 1);
    while (Low <= High)
    {
        const int Quality = (Low + High) / 2;
        Bytes Made = EncodeJPEG(Source, Quality);
        if (Made.size() <= Budget)
        {
            // Low only rises after a fit, so each later fit has a higher quality than the one it
            // replaces.
            Best = std::move(Made);
            Low = Quality + 1;
        }
        else
        {
            High = Quality - 1;
        }
    }
    *Size = Best.size();
    const Bytes Decoded = DecodeJPEG(Best, Source);
    return PSNR(Source, Decoded.data(), 3);
}

// ---- JPEG 2000 ---------------------------------------------------------------------------

struct MemoryStream
{
    Bytes Data;
    size_t Position = 0;
};

// Writes at the cursor, over bytes already there after a seek back, and grows Data only when the
// write passes its end: with 12 bytes stored, 4 bytes at position 10 make it 14.
OPJ_SIZE_T StreamWrite(void* Buffer, OPJ_SIZE_T Count, void* User)
{
    MemoryStream& S = *static_cast<MemoryStream*>(User);
    if (S.Position + Count > S.Data.size())
    {
        S.Data.resize(S.Position + Count);
    }
    std::memcpy(S.Data.data() + S.Position, Buffer, Count);
    S.Position += Count;
    return Count;
}

OPJ_SIZE_T StreamRead(void* Buffer, OPJ_SIZE_T Count, void* User)
{
    MemoryStream& S = *static_cast<MemoryStream*>(User);
    if (S.Position >= S.Data.size())
    {
        // OpenJPEG takes -1, not 0, as the end of the stream. A read that meets the end first
        // returns what is left: of 10 bytes, a request for 5 at position 8 yields 2, and the next
        // call yields -1.
        return OPJ_SIZE_T(-1);
    }
    const size_t N = std::min<size_t>(Count, S.Data.size() - S.Position);
    std::memcpy(Buffer, S.Data.data() + S.Position, N);
    S.Position += N;
    return N;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T Count, void* User)
{
    MemoryStream& S = *static_cast<MemoryStream*>(User);
    // The sum is signed so that a negative Count moves back. The cursor may pass the end of Data:
    // a later write then fills the gap with zeros, and a later read reports the end.
    S.Position = size_t(OPJ_OFF_T(S.Position) + Count);
    return Count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T To, void* User)
{
    static_cast<MemoryStream*>(User)->Position = size_t(To);
    return OPJ_TRUE;
}

opj_stream_t* MakeStream(MemoryStream* S, bool Input)
{
    opj_stream_t* Stream = opj_stream_create(1 << 16, Input ? OPJ_TRUE : OPJ_FALSE);
    // The null argument is the function that would free the user data, so destroying the stream
    // leaves S to the caller. S must outlive the stream.
    opj_stream_set_user_data(Stream, S, nullptr);
    // The length is taken once, here, so an input's Data must be filled before MakeStream is
    // called.
    opj_stream_set_user_data_length(Stream, S->Data.size());
    opj_stream_set_read_function(Stream, StreamRead);
    opj_stream_set_write_function(Stream, StreamWrite);
    opj_stream_set_skip_function(Stream, StreamSkip);
    opj_stream_set_seek_function(Stream, StreamSeek);
    return Stream;
}

// A JPEG 2000 code stream of about Budget bytes (one quality layer); its PSNR.
double JPEG2000AtBytes(const Image& Source, uint64_t Budget, uint64_t* Size)
{
    opj_cparameters_t Parameters;
    opj_set_default_encoder_parameters(&Parameters);
    Parameters.tcp_numlayers = 1;
    // OpenJPEG's rate is a compression ratio, not a byte count: a 256 x 256 image has 196608 bytes
    // of RGB, so a budget of 16384 asks for a ratio of 12.
    Parameters.tcp_rates[0] = float(double(Source.Width) * double(Source.Height) * 3.0 / double(Budget));
    Parameters.cp_disto_alloc = 1;
    Parameters.tcp_mct = 1;
    opj_image_cmptparm_t Components[3];
    // Zeroing also sets the fields that the loop leaves alone, such as each component's offset.
    std::memset(Components, 0, sizeof(Components));
    for (opj_image_cmptparm_t& C : Components)
    {
        C.dx = C.dy = 1;
        C.w = OPJ_UINT32(Source.Width);
        C.h = OPJ_UINT32(Source.Height);
        C.prec = 8;
        C.sgnd = 0;
    }
    opj_image_t* Picture = opj_image_create(3, Components, OPJ_CLRSPC_SRGB);
    // opj_image_create does not derive the picture's extent from the components, so it is set here
    // before the encoder is set up.
    Picture->x1 = OPJ_UINT32(Source.Width);
    Picture->y1 = OPJ_UINT32(Source.Height);
    const size_t Pixels = size_t(Source.Width) * size_t(Source.Height);
    for (int C = 0; C < 3; ++C)
    {
        for (size_t P = 0; P < Pixels; ++P)
        {
            // OpenJPEG keeps one plane of 32-bit integers per component, so the interleaved bytes
            // are spread out and alpha is dropped.
            Picture->comps[C].data[P] = Source.RGBA[P * 4 + size_t(C)];
        }
    }
    MemoryStream Out;
    // A bare code stream without the JP2 file boxes, so the size compared is that of the coded
    // picture. The decoder below must be created for the same format.
    opj_codec_t* Encoder = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(Encoder, &Parameters, Picture);
    opj_stream_t* Stream = MakeStream(&Out, false);
    opj_start_compress(Encoder, Picture, Stream);
    opj_encode(Encoder, Stream);
    opj_end_compress(Encoder, Stream);
    opj_stream_destroy(Stream);
    opj_destroy_codec(Encoder);
    opj_image_destroy(Picture);
    Out.Data.resize(Out.Position);
    *Size = Out.Data.size();

    MemoryStream In;
    // A separate stream starts with its cursor at 0, whereas Out's stands at the end of what was
    // written.
    In.Data = Out.Data;
    opj_dparameters_t Decoding;
    opj_set_default_decoder_parameters(&Decoding);
    opj_codec_t* Decoder = opj_create_decompress(OPJ_CODEC_J2K);
    opj_setup_decoder(Decoder, &Decoding);
    opj_stream_t* InStream = MakeStream(&In, true);
    opj_image_t* Decoded = nullptr;
    double Result = 0;
    // The calls run in this order and stop at the first failure, as each needs the one before.
    // Result then stays 0, so a failed decode shows as a PSNR of 0.00 in the table.
    if (opj_read_header(InStream, Decoder, &Decoded) && opj_decode(Decoder, InStream, Decoded) &&
        opj_end_decompress(Decoder, InStream) && Decoded->numcomps >= 3)
    {
        Bytes RGB(Pixels * 3);
        for (int C = 0; C < 3; ++C)
        {
            for (size_t P = 0; P < Pixels; ++P)
            {
                // Without the clamp a sample outside the byte range would wrap: -3 would become
                // 253 and distort the PSNR.
                RGB[P * 3 + size_t(C)] = uint8_t(std::clamp(Decoded->comps[C].data[P], 0, 255));
            }
        }
        Result = PSNR(Source, RGB.data(), 3);
    }
    opj_image_destroy(Decoded);
    opj_stream_destroy(InStream);
    opj_destroy_codec(Decoder);
    return Result;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    // atoi gives 0 for text that is not a number, and the maximum turns that and negative values
    // into one repeat.
    const int Repeats = ArgumentCount > 1 ? std::max(1, std::atoi(Arguments[1])) : 1;
    const char* Names[] = {"astronaut", "chelsea", "coffee"};
    const int32_t Strengths[] = {4, 8, 15, 30, 60};
    std::printf("%-10s %5s %-6s %4s %9s %6s %9s %9s %7s | %9s %7s | %9s %7s\n", "image", "size", "codec", "str",
                "bytes", "bpp", "enc s", "dec s", "PSNR", "JPEG B", "PSNR", "J2K B", "PSNR");
    for (const char* Name : Names)
    {
        Image Photo;
        const std::string Path = std::string(ZVN2ZV2_PHOTO_DIRECTORY) + "/" + Name + ".png";
        if (!LoadPhoto(Path, &Photo))
        {
            std::fprintf(stderr, "bench_fjorn_images: cannot read %s (scripts/install-bench-deps)\n", Path.c_str());
            return 1;
        }
        const Image Small = Resized(Photo, 256);
        const Image Medium = Resized(Photo, 1024);
        const Image Large = Tiled(Medium, 4);
        for (const Image* Source : {&Small, &Medium, &Large})
        {
            for (const uint32_t Flags : {0u, uint32_t(zarvel::FjornUseFjorn1)})
            {
                for (const int32_t Strength : Strengths)
                {
                    // Fjorn has to run first, because its byte count is the budget for both other
                    // codecs.
                    const FjornResult Fjorn = RunFjorn(*Source, Strength, Flags, Repeats);
                    uint64_t JPEGBytes = 0, J2KBytes = 0;
                    const double JPEGPSNR = JPEGAtBytes(*Source, Fjorn.Bytes, &JPEGBytes);
                    const double J2KPSNR = JPEG2000AtBytes(*Source, Fjorn.Bytes, &J2KBytes);
                    // For example, 8192 bytes for 256 x 256 pixels are 65536 bits over 65536
                    // pixels, or 1.000.
                    const double BitsPerPixel = 8.0 * double(Fjorn.Bytes) / (double(Source->Width) * Source->Height);
                    std::printf("%-10s %5d %-6s %4d %9llu %6.3f %9.4f %9.4f %7.2f | %9llu %7.2f | %9llu %7.2f\n", Name,
                                Source->Width, Flags != 0 ? "Fjorn1" : "Fjorn0", Strength,
                                static_cast<unsigned long long>(Fjorn.Bytes), BitsPerPixel, Fjorn.EncodeSeconds,
                                Fjorn.DecodeSeconds, Fjorn.PSNR, static_cast<unsigned long long>(JPEGBytes), JPEGPSNR,
                                static_cast<unsigned long long>(J2KBytes), J2KPSNR);
                    // Shows each row as soon as it is ready even when the output goes to a pipe or
                    // file, where it would otherwise wait in the buffer.
                    std::fflush(stdout);
                }
            }
        }
    }
    return 0;
}
