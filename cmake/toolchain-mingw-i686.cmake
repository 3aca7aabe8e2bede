# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix threading
# model, so std::thread and std::mutex work). Test binaries run under 32-bit
# Wine through CMAKE_CROSSCOMPILING_EMULATOR, so ctest treats them like
# native ones.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#   cmake --build build-win -j && ctest --test-dir build-win
#
# Wine gets a private prefix under the build directory (override with
# RTVOICE_WINEPREFIX); cmake/wine-run.sh creates it on first use without a
# display.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(RTVOICE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RTVOICE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTVOICE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RTVOICE_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${RTVOICE_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump for PE files")

# SSE2 maths for every file (Windows 8 and later require SSE2): faster than
# x87 and the same floating-point results as x86-64, Opus output included.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# opus, speexdsp and libsndfile for Windows, built by cmake/WindowsDeps.cmake
# (override the folder with RTVOICE_WINDOWS_DEPS_DIR to share one between
# build folders).
if(DEFINED ENV{RTVOICE_WINDOWS_DEPS_DIR})
  set(RTVOICE_WINDOWS_DEPS_DIR "$ENV{RTVOICE_WINDOWS_DEPS_DIR}")
else()
  set(RTVOICE_WINDOWS_DEPS_DIR "${CMAKE_BINARY_DIR}/windows-deps")
endif()

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RTVOICE_MINGW_TRIPLE} ${RTVOICE_WINDOWS_DEPS_DIR}/prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEFINED ENV{RTVOICE_WINEPREFIX})
  set(RTVOICE_WINEPREFIX "$ENV{RTVOICE_WINEPREFIX}")
else()
  set(RTVOICE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/env "RTVOICE_WINEPREFIX=${RTVOICE_WINEPREFIX}" /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
