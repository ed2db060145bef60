/*
 * Keeps a std::map behind a type the header leaves opaque, so callers hold only a pointer that
 * NewPointerMap makes and FreePointerMap gives back.
 */
#include "rt/zarvel_pointer_map.h"

#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include <map>
#include <new>

namespace zarvel
{

struct PointerMap
{
    std::map<uintptr_t, uintptr_t> Entries;
};

PointerMap* NewPointerMap()
{
    void* Memory = AllocateCallback(ZARVEL_HERE, DefaultAlignment, sizeof(PointerMap));
    return Memory == nullptr ? nullptr : new (Memory) PointerMap();
}

void FreePointerMap(PointerMap* Map)
{
    if (Map != nullptr)
    {
        // The destructor frees the map's nodes, so it must run before the block holding the map is
        // returned.
        Map->~PointerMap();
        DeallocateCallback(ZARVEL_HERE, Map);
    }
}

bool AddToPointerMap(PointerMap* Map, const void* Key, uintptr_t Value)
{
    // Nodes come from std::map's default allocator, not AllocateCallback, so running out of memory
    // throws; the exception ends here.
    try
    {
        Map->Entries[reinterpret_cast<uintptr_t>(Key)] = Value;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        Log(ErrorLogMessage, PointerHashLogOrigin, "%s(%d): Out of space in pointer hash table", ZARVEL_HERE);
        return false;
    }
}

bool LookupPointerMap(const PointerMap* Map, const void* Key, uintptr_t* Value)
{
    const auto Found = Map->Entries.find(reinterpret_cast<uintptr_t>(Key));
    *Value = Found == Map->Entries.end() ? 0 : Found->second;
    return Found != Map->Entries.end();
}

} // namespace zarvel
