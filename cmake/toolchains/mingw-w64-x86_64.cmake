# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model: std::thread needs it). The programs link statically, so they run
# under Wine or on Windows without the MinGW runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SOLVARA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SOLVARA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SOLVARA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SOLVARA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SOLVARA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# DWARF 4, not GCC 12's default 5: Wine's DbgHelp reads up to 4, and stack
# traces then have names and lines.
set(CMAKE_C_FLAGS_INIT "-gdwarf-4")
set(CMAKE_CXX_FLAGS_INIT "-gdwarf-4")

# ctest runs the test programs through Wine (Debian's wine64 keeps its
# loader out of PATH).
find_program(SOLVARA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SOLVARA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SOLVARA_WINE64})
endif()
