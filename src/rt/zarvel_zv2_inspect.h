#pragma once

// What `zvn2zv2 inspect` prints about a ZV2 file read by ReadZV2File: a summary, or the whole
// record tree as JSON. Both walk the tree from the root object with its root type, following
// every pointer depth first, so a corrupt tree fails either way.
//
// The JSON tree:
//  - an object reached through a pointer: {"$at": "section:offset", member: value, ...};
//    inline members and array elements are plain {member: value, ...};
//  - a thing already printed (shared, or reached again through a cycle):
//    {"$ref": "section:offset"};
//  - ReferenceToArrayMember and ArrayOfReferencesMember:
//    {"$at": ..., "Count": n, "Items": [...]} (elements of a zero-size type are not listed);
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

#include <string>

namespace zarvel
{

// Pointers followed from the root before the walk gives up.
constexpr uint32_t MaxReferenceNesting = 256;

// The whole file as JSON (header, sections, root type, record tree) in *Json.
bool WriteZV2Json(const ZV2File& File, std::string* Json, std::string* Error);

// The summary: header, sections, the root type's members, the counts of the root's arrays
// when the root is a file_info, and how many records the tree holds.
bool WriteZV2Summary(const ZV2File& File, std::string* Text, std::string* Error);

} // namespace zarvel
