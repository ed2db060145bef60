#pragma once

// A test-only writer of Fjorn0 and Fjorn1 still-image levels from given coded values: it
// takes the values a plane's bands were coded with (no wavelet, no allocation) and codes them
// with the entropy coders and models exactly as the encoders lay a level out — the header,
// per plane the LL prediction, the band headers, the run segmentation, the literal contexts,
// the sign bits and the row flags. The decoder tests and the fuzz seeds use it.

#include "rt/zarvel_fjorn_bands.h"
#include "rt/zarvel_fjorn_decoding.h"

#include <cstdint>
#include <vector>

namespace fjorntest
{

// The symbols the run and zero models were given, per plane and band in coding order, so
// that tests can check the segmentation against its documented examples.
struct FjornWriteTrace
{
    std::vector<uint32_t> RunSymbols;
    std::vector<uint32_t> ZeroSymbols;
};

// Row flags written on purpose wrong, for the decoders' checks of them.
struct FjornWriteOptions
{
    bool AllRowsEmpty = false;        // every row flagged empty, whatever HL1 and HH1 hold
    int32_t EmptyCountOffset = 0;     // added to the count of empty rows coded before the flags
};

// A plane with every band filled from Values (band b's Width x Height coded samples) and
// Quantiser; a band whose samples are all equal is coded flat. Rows whose HL1 / HH1 half is
// all zero are flagged empty.
std::vector<uint8_t> WriteFjornLevel(zarvel::fjorn_codec Codec, const std::vector<zarvel::fjorn_coded_plane>& Planes,
                                     int32_t PlaneWidth, int32_t PlaneHeight,
                                     std::vector<FjornWriteTrace>* Traces = nullptr,
                                     const FjornWriteOptions& Options = {});

// A plane of PlaneWidth x PlaneHeight with every band flat: LL at Low, detail bands at 0.
zarvel::fjorn_coded_plane FlatFjornPlane(int32_t PlaneWidth, int32_t PlaneHeight, int16_t Low);

} // namespace fjorntest
