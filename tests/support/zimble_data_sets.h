#pragma once

// The data sets of bench_zimble, made deterministically, so that a test can pin the streams
// the Zimble compressors store for them (the benchmark prints their CRCs).

#include <cstdint>
#include <vector>

namespace zvntest
{

// 4 MB: text lines, float arrays like vertex data, integer tables, fixed-size records, random
// bytes, runs, and copies of earlier blocks with small edits, in pieces of 16 to 128 KB.
std::vector<uint8_t> MakeZimbleMixedData();

// A large legacy scene (5.3 MB) written with the test scene writer: a skinned 160 x 160 vertex
// grid, two RGBA textures and an animation of 48 bones over 200 raw keys.
std::vector<uint8_t> MakeZimbleSceneData();

// 256 KB of period-3 bytes with a changed byte now and then, then long runs interleaved with
// short periods.
std::vector<uint8_t> MakeZimblePeriodicData();

// Size bytes of period-3 data with a changed byte now and then (about one in 997), as a mesh
// of many equal vertices gives.
std::vector<uint8_t> MakeZimblePeriod3Data(uint32_t Size);

} // namespace zvntest
