# Derives the Microsoft names of the ABI from the public header, as
# Microsoft's compiler sees it (clang in MSVC mode), and compares them with
# the module-definition file that gives rtvoice.dll those names:
#   - the header compiles without a warning at a high level, as C++ and C
#     (alone: with every warning but two, see below);
#   - what a host imports (ImportProbe.cpp, HeaderProbe.c) is all in the
#     file, and the three functions are imported cdecl (undecorated);
#   - what a DLL built by that compiler would export from the members'
#     definitions (src/api/InterfaceClasses.cpp, dllexport) is exactly the
#     file's list of class members, data marked as data;
#   - the operations a host overrides are thiscall.
#
#   cmake -DCLANG=<clang> -DNM=<llvm-nm> -DREADOBJ=<llvm-readobj>
#         -DSOURCE_DIR=<project> -DWORK_DIR=<dir> -P CheckMsvcNames.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var CLANG NM READOBJ SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckMsvcNames.cmake: -D${var}=... is required")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
set(def ${SOURCE_DIR}/src/api/rtvoice.def)
set(flags --target=i686-pc-windows-msvc -fms-compatibility -fms-extensions
  -I${SOURCE_DIR}/include -Wall -Wextra -Wpedantic -Werror)

set(failures)
macro(fail text)
  list(APPEND failures "${text}")
endmacro()

# compile(<source> <object> <extra flags...>)
function(compile source object)
  execute_process(COMMAND ${CLANG} ${flags} ${ARGN} -c ${source} -o ${object}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MSVC-mode compile of ${source} failed:\n${out}")
  endif()
endfunction()

# The header alone with every warning clang has, but those about older C++
# standards and the missing virtual destructor: the interface classes have
# none on purpose, so that their dispatch tables are the same under every
# compiler.
file(WRITE ${WORK_DIR}/HeaderOnly.cpp "#include \"rtvoice/IVoiceEngine.h\"\n")
foreach(std c++11 c++17)
  compile(${WORK_DIR}/HeaderOnly.cpp ${WORK_DIR}/HeaderOnly.obj -std=${std}
    -Weverything -Wno-c++98-compat -Wno-c++98-compat-pedantic -Wno-non-virtual-dtor)
endforeach()
compile(${CMAKE_CURRENT_LIST_DIR}/ImportProbe.cpp ${WORK_DIR}/ImportProbe.obj -std=c++17)
compile(${CMAKE_CURRENT_LIST_DIR}/HeaderProbe.c ${WORK_DIR}/HeaderProbe.obj -std=c99)
compile(${SOURCE_DIR}/src/api/InterfaceClasses.cpp ${WORK_DIR}/InterfaceClasses.obj -std=c++17 -DRTVOICE_BUILD)

# The file's names ("A = B" exports A) and which of them are data.
file(STRINGS ${def} lines)
set(def_names)
set(def_data)
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^\"?([^\" =]+)\"?")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND def_names "${name}")
    if(line MATCHES "[ \t]DATA$")
      list(APPEND def_data "${name}")
    endif()
  endif()
endforeach()

# Host side: the imports of both probes.
set(imports)
foreach(obj ImportProbe HeaderProbe)
  execute_process(COMMAND ${NM} ${WORK_DIR}/${obj}.obj OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${obj}.obj failed")
  endif()
  string(REGEX MATCHALL "U __imp_[^\n]+" found "${out}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE "^U __imp_" "" name "${entry}")
    if(name MATCHES "^_([A-Za-z0-9_]+)$")
      # A cdecl function: an underscore before the name, nothing after it.
      set(name "${CMAKE_MATCH_1}")
    elseif(NOT name MATCHES "^\\?")
      fail("${obj} imports ${name}, not a cdecl function nor a C++ member")
    endif()
    list(APPEND imports "${name}")
    if(NOT name IN_LIST def_names)
      fail("${obj} imports ${name}, which src/api/rtvoice.def does not export")
    endif()
  endforeach()
  if(obj STREQUAL "ImportProbe")
    # Overrides: ?Name@Class@@UA<convention>..., E for thiscall.
    string(REGEX MATCHALL "T \\?[A-Za-z]+@Probe[A-Za-z]+@@UA.[^\n]*" overrides "${out}")
    list(LENGTH overrides count)
    if(NOT count EQUAL 2)
      fail("ImportProbe defines ${count} operations, expected 2: ${overrides}")
    endif()
    foreach(o IN LISTS overrides)
      if(NOT o MATCHES "@@UAE")
        fail("${o} is not thiscall")
      endif()
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES imports)

# DLL side: the export directives of the dllexport definitions.
execute_process(COMMAND ${READOBJ} --coff-directives ${WORK_DIR}/InterfaceClasses.obj
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READOBJ} --coff-directives failed")
endif()
string(REGEX MATCHALL "/EXPORT:\"[^\"]+\"(,DATA)?" directives "${out}")
set(members)
foreach(d IN LISTS directives)
  string(REGEX MATCH "\"([^\"]+)\"" _ "${d}")
  set(name "${CMAKE_MATCH_1}")
  list(APPEND members "${name}")
  if(NOT name IN_LIST def_names)
    fail("a DLL built by Microsoft's compiler exports ${name}; src/api/rtvoice.def does not")
  elseif(d MATCHES ",DATA$" AND NOT name IN_LIST def_data)
    fail("${name} is data, not marked DATA in src/api/rtvoice.def")
  elseif(NOT d MATCHES ",DATA$" AND name IN_LIST def_data)
    fail("${name} is code, marked DATA in src/api/rtvoice.def")
  endif()
endforeach()
foreach(name IN LISTS def_names)
  if(name MATCHES "^\\?" AND NOT name IN_LIST members)
    fail("src/api/rtvoice.def exports ${name}, which Microsoft's compiler does not make of the header")
  elseif(NOT name MATCHES "^\\?" AND NOT name IN_LIST imports)
    fail("src/api/rtvoice.def exports ${name}, which no host imports")
  endif()
endforeach()

list(JOIN def_names "\n  " listed)
message(STATUS "Microsoft names of the ABI:\n  ${listed}")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Microsoft names do not match:\n  ${text}")
endif()
