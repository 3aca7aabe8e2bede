# Reads the export table of the shipped library and fails on anything that
# is not part of its ABI:
#   functions  CreateIVoiceEngine, DestroyIVoiceEngine, IsVoiceDeviceEqualNormal
#              (undecorated), and of IVoiceEngine and IVETransport only the
#              default constructor, copy constructor and copy assignment;
#   data       the two classes' dispatch tables and type information;
#   ELF only   the linker's own markers (_edata, _end, __bss_start), which
#              are not functions;
#   PE only    the same members and dispatch tables of both classes under
#              the names Microsoft's compiler gives them, for hosts it
#              builds (src/api/rtvoice.def).
# Each of the functions and both dispatch tables must be there, and on PE
# every Microsoft name. A DLL must
# not import a MinGW runtime DLL (libstdc++, libgcc_s, libwinpthread).
#
#   cmake -DLIBRARY=<rtvoice.dll|librtvoice.so> -DFORMAT=pe|elf
#         -DDUMP=<objdump for PE | nm for ELF> -DCXXFILT=<c++filt> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.20)

foreach(var LIBRARY FORMAT DUMP CXXFILT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckExports.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library at ${LIBRARY}")
endif()

# Each entry: mangled name and a kind, F for a function, D for data.
set(names)
set(kinds)
if(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${DUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DUMP} -p failed (${rc})")
  endif()
  # The name table follows "[Ordinal/Name Pointer] Table" as lines
  # "\t[   n] name" (binutils 2.40; older ones print "\t[n] name").
  # The MinGW runtime is linked in statically: the DLL needs no runtime DLL
  # of its own beside it (none is there under Wine, nor in a host's folder).
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" import "${import}")
    if(import MATCHES "^lib(stdc\\+\\+|gcc_s|winpthread)")
      message(FATAL_ERROR "${LIBRARY} imports the MinGW runtime DLL ${import}")
    endif()
  endforeach()

  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  if(at LESS 0)
    message(FATAL_ERROR "${LIBRARY} has no export name table:\n${dump}")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 table)
  # Square brackets would stop CMake from splitting the list at ";".
  string(REPLACE "[" "{" table "${table}")
  string(REPLACE "]" "}" table "${table}")
  string(REPLACE "\n" ";" lines "${table}")
  list(REMOVE_AT lines 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*{ *[0-9]+} (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
      # A PE export does not say what it is; the demangled name decides.
      list(APPEND kinds "?")
    elseif(line MATCHES "^[ \t]*$" AND names)
      break()
    endif()
  endforeach()
elseif(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${DUMP} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DUMP} -D --defined-only failed (${rc})")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      list(APPEND names "${CMAKE_MATCH_2}")
      # T text, W weak function, i indirect function; the rest is data.
      if(CMAKE_MATCH_1 MATCHES "^[TtWi]$")
        list(APPEND kinds "F")
      else()
        list(APPEND kinds "D")
      endif()
    endif()
  endforeach()
else()
  message(FATAL_ERROR "FORMAT must be pe or elf, not ${FORMAT}")
endif()

if(NOT names)
  message(FATAL_ERROR "${LIBRARY} exports nothing:\n${dump}")
endif()

# Demangle all names in one run, one per line, in order.
string(REPLACE ";" "\n" mangled "${names}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/exports-mangled.txt" "${mangled}\n")
execute_process(COMMAND ${CXXFILT}
  INPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/exports-mangled.txt"
  OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CXXFILT} failed (${rc})")
endif()
string(STRIP "${demangled}" demangled)
string(REPLACE "[" "{" demangled "${demangled}")
string(REPLACE "]" "}" demangled "${demangled}")
string(REPLACE "\n" ";" demangled "${demangled}")

set(classes "IVoiceEngine|IVETransport")
set(required
  "CreateIVoiceEngine" "DestroyIVoiceEngine" "IsVoiceDeviceEqualNormal")
foreach(cls IVoiceEngine IVETransport)
  list(APPEND required
    "${cls}::${cls}()" "${cls}::${cls}(${cls} const&)"
    "${cls}::operator=(${cls} const&)" "vtable for ${cls}")
endforeach()

# The Microsoft names (c++filt leaves them as they are), with what each one
# is, for the listing.
set(msvc_names)
set(msvc_meanings)
if(FORMAT STREQUAL "pe")
  foreach(cls IVoiceEngine IVETransport)
    list(APPEND msvc_names "??0${cls}@@QAE@XZ" "??0${cls}@@QAE@ABV0@@Z"
      "??4${cls}@@QAEAAV0@ABV0@@Z" "??_7${cls}@@6B@")
    list(APPEND msvc_meanings "${cls}::${cls}()" "${cls}::${cls}(${cls} const&)"
      "${cls}::operator=(${cls} const&)" "dispatch table of ${cls}")
  endforeach()
  list(APPEND required ${msvc_names})
endif()

set(bad)
set(seen)
set(listing)
list(LENGTH names count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET names ${i} name)
  list(GET kinds ${i} kind)
  list(GET demangled ${i} plain)
  list(APPEND seen "${plain}")
  set(ok FALSE)
  list(FIND msvc_names "${name}" msvc_at)
  if(msvc_at GREATER_EQUAL 0)
    list(GET msvc_meanings ${msvc_at} meaning)
    list(APPEND listing "${name}  (Microsoft name: ${meaning})")
    set(ok TRUE)
  else()
    list(APPEND listing "${plain}")
  endif()
  if(ok)
  elseif(plain MATCHES "^(vtable|typeinfo|typeinfo name) for (${classes})$")
    # Data of the classes; as an ELF function it would be a fault.
    if(NOT kind STREQUAL "F")
      set(ok TRUE)
    endif()
  elseif(NOT kind STREQUAL "D")
    if(plain MATCHES "^(CreateIVoiceEngine|DestroyIVoiceEngine|IsVoiceDeviceEqualNormal)$")
      set(ok TRUE)
    elseif(plain MATCHES "^(${classes})::(${classes})\\((.*)\\)$"
           AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      if(CMAKE_MATCH_3 STREQUAL "" OR CMAKE_MATCH_3 STREQUAL "${CMAKE_MATCH_1} const&")
        set(ok TRUE)
      endif()
    elseif(plain MATCHES "^(${classes})::operator=\\((${classes}) const&\\)$"
           AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      set(ok TRUE)
    endif()
  elseif(FORMAT STREQUAL "elf" AND plain MATCHES "^(_edata|_end|__bss_start)$")
    set(ok TRUE)
  endif()
  if(NOT ok)
    list(APPEND bad "  ${name}  (${plain})")
  endif()
endforeach()

set(missing)
foreach(r IN LISTS required)
  if(NOT r IN_LIST seen)
    list(APPEND missing "  ${r}")
  endif()
endforeach()

list(JOIN listing "\n  " seen_text)
message(STATUS "${LIBRARY} exports:\n  ${seen_text}")
if(bad OR missing)
  list(JOIN bad "\n" bad_text)
  list(JOIN missing "\n" missing_text)
  message(FATAL_ERROR "export table of ${LIBRARY} is wrong\n"
    "exported but not part of the ABI:\n${bad_text}\n"
    "part of the ABI but not exported:\n${missing_text}")
endif()
