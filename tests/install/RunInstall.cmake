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

foreach(f include/rtvoice/IVoiceEngine.h include/webrtc/voe_host.h)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()
file(GLOB_RECURSE config "${PREFIX}/*/rtvoiceConfig.cmake")
if(NOT config)
  message(FATAL_ERROR "the install has no rtvoiceConfig.cmake")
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
