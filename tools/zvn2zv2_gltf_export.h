#pragma once

// `inspect FILE.zv2 --export-gltf OUT.glb`: a glTF 2.0 preview of what a ZV2 file holds, made
// from our reader's records: each model a node tree from its skeleton with a skin, each mesh a
// glTF mesh with one primitive per material group (snapshots as morph targets), each material
// a metallic-roughness material with its texture as PNG, each animation sampled into
// translation, rotation and scale channels; everything converted from the file's axes and
// units (its art tool information) to Y up, right-handed, metres.
//
// OUT.glb is one self-contained binary file. OUT.gltf is the JSON, with OUT.bin (the name
// cleaned as texture names are) and one NNN-NAME.png per texture beside it, named as
// --extract-textures names level 0 of image 0.

#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct GltfImageFile
{
    std::string Name;
    std::vector<uint8_t> Png;
};

struct GltfOutput
{
    std::vector<uint8_t> Glb;          // Binary
    std::string Json;                  // otherwise: the JSON text,
    std::vector<uint8_t> Bin;          // its buffer,
    std::vector<GltfImageFile> Images; // and its images
};

// The preview as glTF: Binary gives the .glb bytes in Out->Glb; otherwise Out->Json is the
// JSON text, naming BinName for its buffer (whose bytes go to Out->Bin) and each image by the
// name of its Out->Images entry. Each warning is one line on Err after
// "zvn2zv2: inspect: SOURCE: warning: ". False with a reason when the document cannot be made.
bool MakeGltf(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, bool Binary, const std::string& BinName,
              uint64_t MemoryLimit, const char* Source, FILE* Err, GltfOutput* Out, std::string* Why);

// Writes the preview to Path: binary when Path ends in ".glb", the JSON with its files beside
// it when it ends in ".gltf" (letter case ignored). Existing files are never overwritten. False,
// with the reason on Err, when the records cannot be exported or a file cannot be written.
bool ExportGltf(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, const std::string& Path,
                uint64_t MemoryLimit, const char* Source, FILE* Err);

// True when Path ends in ".glb" or ".gltf" (any letter case).
bool IsGltfPath(const std::string& Path);
