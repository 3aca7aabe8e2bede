# Installs the build tree into a fresh prefix, then configures, builds and
# runs a host project against that prefix alone, with the same compilers
# (and toolchain file, for a cross-build) as the tree itself.
#
# -DBUILD_DIR       the rtvoice build tree to install
# -DPREFIX          install prefix (emptied first)
# -DSOURCE, -DWORK  the host project and its build folder (emptied first)
# -DRUN             program of the host project to run, relative to WORK,
#                   and its arguments, as a list; empty to build only
# -DGENERATOR, -DBUILD_TYPE, -DC_COMPILER, -DCXX_COMPILER, -DTOOLCHAIN,
# -DEXE_LINK_FLAGS, -DEMULATOR   as in the tree
# -DPKGCONFIG=ON    instead of CMake, build SOURCE/main.cpp with the flags of
#                   `pkg-config --cflags --libs rtvoice` (Linux), and check
#                   the versioned library names
# -DVERSION, -DSO_FULL_VERSION  the project's version and the Linux
#                   libraries' full version (lib*.so.SO_FULL_VERSION)
cmake_minimum_required(VERSION 3.20)

foreach(var BUILD_DIR PREFIX SOURCE WORK GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "RunInstall.cmake: -D${var}=... is required")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "${what} failed (${rc}): ${cmd}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}" "${WORK}")
run("installing" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")

foreach(f include/rtvoice/IVoiceEngine.h include/rtvoice/RtVoiceVersion.h include/webrtc/voe_host.h)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
# The installed header names the project's version.
if(VERSION)
  file(READ "${PREFIX}/include/rtvoice/RtVoiceVersion.h" version_header)
  string(REPLACE "." ";" parts "${VERSION}")
  foreach(field MAJOR MINOR PATCH)
    list(POP_FRONT parts number)
    if(NOT version_header MATCHES "#define RTVOICE_VERSION_${field} ${number}\n")
      message(FATAL_ERROR "RtVoiceVersion.h does not give RTVOICE_VERSION_${field} ${number} (version ${VERSION})")
    endif()
  endforeach()
endif()
# A Windows install carries the import library that Microsoft's linker
# takes, beside the DLLs.
if(EXE_SUFFIX STREQUAL ".exe")
  foreach(f bin/rtvoice.dll bin/voice_engine_core.dll lib/rtvoice.lib)
    if(NOT EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "the install has no ${f}")
    endif()
  endforeach()
endif()
file(GLOB_RECURSE config "${PREFIX}/*/rtvoiceConfig.cmake")
if(NOT config)
  message(FATAL_ERROR "the install has no rtvoiceConfig.cmake")
endif()

if(PKGCONFIG)
  # The versioned names a packager expects: the real file, the SONAME link
  # and the link for building against it.
  file(GLOB pc_files "${PREFIX}/*/pkgconfig/rtvoice.pc" "${PREFIX}/*/*/pkgconfig/rtvoice.pc")
  if(NOT pc_files)
    message(FATAL_ERROR "the install has no rtvoice.pc")
  endif()
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
  foreach(lib rtvoice voice_engine_core)
    foreach(name lib${lib}.so lib${lib}.so.1 lib${lib}.so.${SO_FULL_VERSION})
      if(NOT EXISTS "${lib_dir}/${name}")
        message(FATAL_ERROR "the install has no ${lib_dir}/${name}")
      endif()
    endforeach()
    if(NOT IS_SYMLINK "${lib_dir}/lib${lib}.so" OR NOT IS_SYMLINK "${lib_dir}/lib${lib}.so.1")
      message(FATAL_ERROR "lib${lib}.so and lib${lib}.so.1 should be links to lib${lib}.so.${SO_FULL_VERSION}")
    endif()
  endforeach()

  # Only the installed file: PKG_CONFIG_LIBDIR replaces the system's folders.
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}")
  unset(ENV{PKG_CONFIG_PATH})
  execute_process(COMMAND pkg-config --cflags --libs rtvoice
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs rtvoice failed (${rc})")
  endif()
  execute_process(COMMAND pkg-config --variable=libdir rtvoice
    OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY "${WORK}")
  set(program "${WORK}/consumer")
  run("building ${SOURCE}/main.cpp with pkg-config's flags"
    ${CXX_COMPILER} -std=c++17 "${SOURCE}/main.cpp" -o "${program}" ${flags} "-Wl,-rpath,${pc_libdir}")
  # The program records the SONAMEs, not the unversioned names.
  execute_process(COMMAND readelf -d "${program}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  foreach(lib rtvoice voice_engine_core)
    if(NOT dynamic MATCHES "Shared library: \\[lib${lib}\\.so\\.1\\]")
      message(FATAL_ERROR "the consumer does not need lib${lib}.so.1:\n${dynamic}")
    endif()
  endforeach()
  run("running ${program}" "${program}")
  return()
endif()

# Only the prefix: a package found anywhere else would hide a broken install.
# rtvoice_DIR as well, since a cross-build looks for packages only below
# the target's root.
list(GET config 0 config)
get_filename_component(config_dir "${config}" DIRECTORY)
set(args -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" "-Drtvoice_DIR=${config_dir}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
if(C_COMPILER)
  list(APPEND args "-DCMAKE_C_COMPILER=${C_COMPILER}")
endif()
if(BUILD_TYPE)
  list(APPEND args "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(EXE_LINK_FLAGS)
  list(APPEND args "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINK_FLAGS}")
endif()
if(TOOLCHAIN)
  list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
run("configuring ${SOURCE} against the install" ${CMAKE_COMMAND} ${args})
run("building ${SOURCE}" ${CMAKE_COMMAND} --build "${WORK}")

if(RUN)
  list(POP_FRONT RUN program)
  set(program "${WORK}/${program}${EXE_SUFFIX}")
  run("running ${program}" ${EMULATOR} "${program}" ${RUN})
endif()
