#pragma once

// A sieve: sorts fixed-size units into numbered groups, each a stack of units carved from
// blocks of SieveUnitsPerBlock, so that a unit's address never changes.

#include <cstdint>

namespace zarvel
{

struct Sieve;

constexpr uint32_t SieveUnitsPerBlock = 1024;

Sieve* NewSieve(uint32_t GroupCount, uint32_t UnitSize); // null when memory runs out
void FreeSieve(Sieve* Sieve); // null is ignored
// A new unit at the end of Group; null when no memory is left or Group does not exist.
void* AddToSieveGroup(Sieve* Sieve, uint32_t Group);
uint32_t SieveGroupCount(const Sieve* Sieve, uint32_t Group); // units in Group
// Copies the units of Group, in the order added, into Destination; returns their count.
uint32_t CopySieveGroup(const Sieve* Sieve, uint32_t Group, void* Destination);
// Empties every group.
void ClearSieve(Sieve* Sieve);

} // namespace zarvel
