#pragma once

// A Win32 file handle kept in the runtime's PlatformFileHandle (an int). Handles are 32-bit
// values on every Windows, sign-extended on 64-bit ones, so the int holds one whole, and
// INVALID_HANDLE_VALUE ((HANDLE)-1) is InvalidPlatformFileHandle (-1).

#include "rt/zarvel_file_reader.h"

#include <cstdint>
#include <windows.h>

namespace zarvel
{

inline HANDLE ToWin32Handle(PlatformFileHandle Handle)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(Handle));
}

inline PlatformFileHandle FromWin32Handle(HANDLE Handle)
{
    return static_cast<PlatformFileHandle>(reinterpret_cast<intptr_t>(Handle));
}

static_assert(sizeof(PlatformFileHandle) >= 4, "a Win32 handle value fits in 32 bits");

} // namespace zarvel
