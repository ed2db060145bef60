#pragma once

// A map from native addresses to pointer-sized values, ordered by address; each key at most
// once. The tree writer maps every address it meets to its placement record.

#include <cstdint>

namespace zarvel
{

struct PointerMap;

PointerMap* NewPointerMap(); // null when memory runs out
void FreePointerMap(PointerMap* Map); // null is ignored

// Enters Key with Value; a key already present takes the new value. False, with "Out of
// space in pointer hash table" logged, when the key cannot be added.
bool AddToPointerMap(PointerMap* Map, const void* Key, uintptr_t Value);
// True and the value when Key is present; false and 0 otherwise.
bool LookupPointerMap(const PointerMap* Map, const void* Key, uintptr_t* Value);

} // namespace zarvel
