# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (g++-mingw-w64-x86-64).
# Used for the standard-library modules of the Windows check, for Qt itself when
# scripts/build-windows-qt cross-builds it from Debian's source, and for the Windows program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNOK_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads flavour: its libstdc++ has std::thread, should the modules ever need it.
set(CMAKE_C_COMPILER ${VARNOK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime libraries by default, so that a lone program runs on Windows or under wine with
# no MinGW DLLs beside it. Qt's DLLs and the program built on them share the runtime DLLs
# instead (one C++ runtime across the DLL boundary): -DVARNOK_MINGW_STATIC_RUNTIME=OFF.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNOK_MINGW_STATIC_RUNTIME)
if(NOT DEFINED VARNOK_MINGW_STATIC_RUNTIME OR VARNOK_MINGW_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
