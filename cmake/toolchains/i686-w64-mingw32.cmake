# Cross build for 32-bit Windows with mingw-w64. The posix thread model: the win32 model's
# runtime has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZVN2ZV2_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZVN2ZV2_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVN2ZV2_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVN2ZV2_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZVN2ZV2_MINGW_TRIPLET}-ar)
set(CMAKE_RANLIB ${ZVN2ZV2_MINGW_TRIPLET}-ranlib)
set(CMAKE_OBJDUMP ${ZVN2ZV2_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZVN2ZV2_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic rounds every float and double operation as x86-64 does (the x87 unit keeps
# extended precision in registers), so the files written match the 64-bit builds' byte for
# byte.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
# The compiler's runtime and winpthread linked in: the programs and the DLL need nothing
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under wine, in the build tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/win32/wine-run)
