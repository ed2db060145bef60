#pragma once

// Damage the legacy reader skipped or cut, gathered so that it is reported once per kind with
// a count ("3 bones are shorter than their 68 bytes; ..."), not once per object.
//
// A DamageTally belongs to one walk (one frame directory, or one build of the tool scene);
// Report hands each kind to LogDamage with the legacy reader's origin and empties the tally.

#include "rt/zarvel_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvn2zv2
{

// What was damaged and what the reader did instead, in the singular and the plural.
struct DamageKind
{
    const char* NounOne;       // "bone"
    const char* NounMany;      // "bones"
    const char* PredicateOne;  // "is shorter than its 68 bytes; its missing fields read as defaults"
    const char* PredicateMany; // "are shorter than their 68 bytes; their missing fields read as defaults"
};

class DamageTally
{
  public:
    // Counts Count more of Kind. Within counts the damage to one section's objects apart from
    // another's: it is named after the noun ("3 skeletons (SkeletonSectionMagicValue) ...");
    // 0 for none.
    void Add(const DamageKind& Kind, uint32_t Within = 0, uint32_t Count = 1);
    bool IsEmpty() const { return Items.empty(); }
    // The count so far of Kind within Within.
    uint64_t CountOf(const DamageKind& Kind, uint32_t Within = 0) const;
    // One LogDamage per kind, in the order each kind was first met, each message starting with
    // Subject and ": " when Subject is not empty; then the tally is empty.
    void Report(const std::string& Subject);

  private:
    struct Item
    {
        const DamageKind* Kind;
        uint32_t Within;
        uint64_t Count;
    };
    zarvel::Vector<Item> Items;
};

// "Frame directory 1 (StandardFrameDirectoryMagicValue)": how reports name a frame directory.
std::string FrameDirectorySubject(uint32_t Index, uint32_t MagicValue);

} // namespace zvn2zv2
