# The voice engine's libraries for the 32-bit Windows build: opus, speexdsp
# and libsndfile, built static from Debian's source packages by
# cmake/windows-deps.sh into RTVOICE_WINDOWS_DEPS_DIR/prefix (set by the
# toolchain file) at configure time. The script returns at once when that
# prefix is complete; the first run takes about a minute (download and
# build). pkg-config then sees these libraries only, never the build
# machine's.
if(NOT RTVOICE_WINDOWS_DEPS_DIR)
  message(FATAL_ERROR "the Windows build needs cmake/toolchain-mingw-i686.cmake")
endif()
include(ProcessorCount)
ProcessorCount(_rtv_jobs)
if(DEFINED ENV{RTV_JOBS})
  set(_rtv_jobs $ENV{RTV_JOBS})
elseif(_rtv_jobs EQUAL 0 OR _rtv_jobs GREATER 4)
  set(_rtv_jobs 4)
endif()
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows-deps.sh ${RTVOICE_WINDOWS_DEPS_DIR} ${_rtv_jobs}
  RESULT_VARIABLE _rtv_deps_rc)
if(NOT _rtv_deps_rc EQUAL 0)
  message(FATAL_ERROR "building the Windows libraries failed (cmake/windows-deps.sh ${RTVOICE_WINDOWS_DEPS_DIR})")
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${RTVOICE_WINDOWS_DEPS_DIR}/prefix/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
