#pragma once

// What `zvn2zv2 inspect` prints about a ZV2 file read by ReadZV2File: a summary, or the whole
// record tree as JSON. Both walk the tree from the root object with its root type, following
// every pointer depth first, so a corrupt tree fails either way.
//
// The walk is linear in the file's size: it visits each object once per (place, type) and each
// array once per (place, element type); an array reached again with a larger count walks only
// the elements it had not walked. Stored types and switch tables are decoded once per place.
//
// The JSON tree:
//  - an object reached through a pointer: {"$at": "section:offset", member: value, ...};
//    inline members and array elements are plain {member: value, ...};
//  - a thing already printed (shared, or reached again through a cycle):
//    {"$ref": "section:offset"};
//  - ReferenceToArrayMember and ArrayOfReferencesMember:
//    {"$at": ..., "Count": n, "Items": [...]} (elements of a zero-size type are not listed).
//    Each array (and pointer block) is shown in full once, where it is first reached, with the
//    largest count that any reference gives it (an element-type key: the same place read with
//    another type is another array); every other reference to it is a $ref;
//  - VariantReferenceMember: {"$type": [member names], "value": object};
//    ReferenceToVariantArrayMember: {"$type": [...], "$at": ..., "Count": n, "Items": [...]};
//    SwitchableTypeMember: {"$selector": s, "value": object}. A variant whose stored type is
//    empty (the writer left variant types out) shows its place but not its contents;
//  - null pointers as null, strings as JSON strings (bytes above 0x7F as \u00XX), numbers in
//    their kinds (reals that are not finite as the strings "NaN", "Infinity", "-Infinity"),
//    transforms as {"Flags", "Position", "Orientation", "ScaleShear"}, members with an
//    ArrayWidth above 1 as arrays.
// When the stored root type is empty (the writer's "no type table" mode), the root is read as
// the compiled-in file_info and everything it references by the compiled-in record types.

#include "rt/zarvel_zv2_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zarvel
{

// Pointers followed from the root before the walk gives up.
constexpr uint32_t MaxReferenceNesting = 256;

// What a walk of the record tree met, each thing counted once however often it is referenced.
struct ZV2WalkStatistics
{
    uint64_t Objects = 0;          // distinct objects reached through pointers, the root included
    uint64_t Arrays = 0;           // distinct arrays and pointer blocks (ArrayOfReferencesMember)
    uint64_t Strings = 0;          // string fields of the records walked that point at a string
    uint64_t SharedReferences = 0; // references to an object or array reached before
    // Array elements whose members the walk read (elements of types without pointers need
    // none) and pointer-block entries it followed: each at most once.
    uint64_t ElementVisits = 0;
    uint64_t SwitchTableReads = 0; // switch tables decoded, each once per place
};

// Walks the tree and checks it, as the summary and the JSON do (a walk that counts, then one in
// the order the JSON is printed, whose nesting differs); true with all zero counts for a file
// without a root.
bool WalkZV2Tree(const ZV2File& File, ZV2WalkStatistics* Statistics, std::string* Error);

// Receives the JSON text in order, in pieces of some tens of kilobytes; false when it cannot
// take a piece, which ends the output with an error.
class ZV2JsonSink
{
  public:
    virtual bool Write(const char* Text, size_t Size) = 0;

  protected:
    ~ZV2JsonSink() = default;
};

// The whole file as JSON (header, sections, root type, record tree), written as it goes: the
// tree is checked first, as WalkZV2Tree does (nothing is written for a corrupt tree), then
// written in one more walk. The text is never held whole in memory.
bool WriteZV2Json(const ZV2File& File, ZV2JsonSink& Out, std::string* Error);
// The same to a stdio stream (flushed at the end; a write error fails) or into a string.
bool WriteZV2Json(const ZV2File& File, FILE* Out, std::string* Error);
bool WriteZV2Json(const ZV2File& File, std::string* Json, std::string* Error);

// The summary: header, sections, the root type's members, the counts of the root's arrays
// when the root is a file_info, and how many records the tree holds (ZV2WalkStatistics'
// objects, arrays, strings and shared references). When the file's stored type table says
// the root is a file_info, then one line per skeleton and per animation, from ReadZV2Records:
//   skeleton "Body": 3 bones, root "Hips"
//   animation "Walk": 1.000000 s, time step 0.008333 s, 1 track group, 12 tracks, 340 knots
// (roots: the bones whose ParentIndex is -1; tracks of every kind over all track groups; knots
// of every curve; names quoted with \", \\ and \xNN for control bytes), then per mesh and per
// material, then per texture (its index in the file's list, its FromFileName, which is the
// only name a texture has, size, encoding, layout, images, levels over all images and bytes):
//   texture 0 "skin.png": 64 x 32, raw, layout RGBA 8888, 1 image, 7 levels, 10920 bytes
//   texture 1 "far.png": stored by reference
// (stored by reference: no image, or a zero width or height). Records that cannot be read fail
// the summary.
bool WriteZV2Summary(const ZV2File& File, std::string* Text, std::string* Error);

} // namespace zarvel
