#pragma once

// `inspect --extract-textures DIR`: every texture's MIP levels decoded and written as PNG
// files into DIR.

#include "rt/zarvel_zv2_reader.h"
#include "rt/zarvel_zv2_records.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A texture's name made safe as part of one file name: A-Z a-z 0-9 . _ - kept, every other
// byte '_', at most 64 characters, and a leading '.' made '_'.
std::string SanitisedTextureName(const std::string& Name);

// "NNN-NAME.png" for level 0 of image 0; "-imageI" after NAME for the images after the first,
// "-levelL" after that for the levels after the first. NNN: Index, at least three digits.
std::string TextureFileName(size_t Index, const std::string& Name, size_t Image, size_t Level);

// Decodes a raw level of Width x Height pixels in Layout, Stride bytes per row, from the Size
// bytes at Bytes into 8-bit RGBA (Alpha true) or RGB, row after row without padding, with the
// runtime's layout conversion. Each component is the top 8 bits of the stored one, a narrower one placed at the top with its
// low bits zero; a component the layout lacks is 0. Bytes past Size read as 0. False with a
// reason for a layout that does not describe pixels (1 to 4 bytes, every component inside
// them) or a stride shorter than a row.
bool DecodeRawLevel(const zarvel::pixel_layout& Layout, int32_t Stride, const uint8_t* Bytes, uint64_t Size, int32_t Width,
                    int32_t Height, bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why);

// Decodes one Fjorn level (Width x Height pixels, the texture's FjornFlags) into rows of RGBA
// (Alpha) or RGB bytes. False with a reason for a damaged level.
bool DecodeFjornLevel(uint32_t FjornFlags, const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height,
                      bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why);

// Decodes one S3TC level (Width x Height pixels, S3TC format 0 to 3) into rows of RGBA
// (Alpha) or RGB bytes. Only the whole 4 x 4 blocks inside the level and inside its Size bytes
// are decoded; every other pixel is 0. False with a reason for a format outside 0 to 3.
bool DecodeS3TCLevel(int32_t S3TCFormat, const uint8_t* Bytes, uint64_t Size, int32_t Width, int32_t Height,
                     bool Alpha, std::vector<uint8_t>* Pixels, std::string* Why);

// Decodes level Level of image Image of Texture and encodes it as PNG into *Png (emptied
// first); true with an empty *Png for a level the texture lacks or of zero width or height.
// False with a reason for a texture stored by reference, an encoding without a decoder, a
// level that cannot be decoded, or one whose decoding (as below) passes MemoryLimit.
bool EncodeTextureLevelPng(const zarvel::ZV2File& File, const zarvel::ZV2Texture& Texture, size_t Image, size_t Level,
                           uint64_t MemoryLimit, std::vector<uint8_t>* Png, std::string* Why);

// Writes the top level of every image of every texture (AllLevels: every level) into
// Directory, which is created when absent. A texture stored by reference, or one that cannot
// be decoded, gets no file and one warning on Err; a level of zero width or height gets no file.
// A level whose width x height x 4 bytes (with a compressed Fjorn level's decoding memory, or
// an S3TC level's second width x height x 4 bytes) pass MemoryLimit cannot be decoded. False when a file cannot be created or written (an
// existing one is never overwritten); every other file is still written. Messages start with "zvn2zv2: inspect: SOURCE: ".
bool ExtractTextures(const zarvel::ZV2File& File, const zarvel::ZV2Records& Records, const std::string& Directory,
                     bool AllLevels, uint64_t MemoryLimit, const char* Source, FILE* Err);
