/*
 * Gathers damage as a list of items, one per pair of kind and section, and turns the list into log
 * messages. Add merges into the list or appends to it, CountOf looks into it, and Report writes
 * one message per item in list order and then empties it.
 */
#include "export/zvn2zv2/legacy/zvn_damage.h"

#include "export/zvn2zv2/legacy/zvn_magic_values.h"
#include "rt/zarvel_log.h"
#include "rt/zarvel_source_location.h"

namespace zvn2zv2
{

void DamageTally::Add(const DamageKind& Kind, uint32_t Within, uint32_t Count)
{
    // A zero count must not create an item, or Report would log "0 bones".
    if (Count == 0)
    {
        return;
    }
    for (Item& Existing : Items)
    {
        // Kinds are matched by address, not by text, so a caller must pass the same DamageKind
        // object each time and keep it alive until Report has run.
        if (Existing.Kind == &Kind && Existing.Within == Within)
        {
            Existing.Count += Count;
            return;
        }
    }
    Items.push_back({&Kind, Within, Count});
}

uint64_t DamageTally::CountOf(const DamageKind& Kind, uint32_t Within) const
{
    for (const Item& Existing : Items)
    {
        if (Existing.Kind == &Kind && Existing.Within == Within)
        {
            return Existing.Count;
        }
    }
    return 0;
}

void DamageTally::Report(const std::string& Subject)
{
    for (const Item& Reported : Items)
    {
        const bool One = Reported.Count == 1;
        std::string Text = Subject.empty() ? std::string() : Subject + ": ";
        Text += std::to_string(Reported.Count);
        Text += ' ';
        Text += One ? Reported.Kind->NounOne : Reported.Kind->NounMany;
        if (Reported.Within != 0)
        {
            Text += " (";
            Text += GetMagicValueName(Reported.Within);
            Text += ')';
        }
        Text += ' ';
        Text += One ? Reported.Kind->PredicateOne : Reported.Kind->PredicateMany;
        Text += '.';
        zarvel::LogDamage(zarvel::LegacyReaderLogOrigin, "%s(%d): %s", ZARVEL_HERE, Text.c_str());
    }
    Items.clear();
}

std::string FrameDirectorySubject(uint32_t Index, uint32_t MagicValue)
{
    return "Frame directory " + std::to_string(Index) + " (" + GetMagicValueName(MagicValue) + ")";
}

} // namespace zvn2zv2
