# What the shipped library exports. The export macro in the public header
# marks the ABI; the settings here keep everything else out of the table
# (tests/exports checks the result).
if(MINGW)
  # src/CMakeLists.txt links with -Wl,--kill-at -Wl,--exclude-all-symbols,
  # so only __declspec(dllexport) names are exported, undecorated. But
  # mingw g++ also exports the type information of every class derived
  # from a dllexport class in a translation unit that sees the attribute
  # (the façade CRtVoiceEngineManager, for one). So only the files that
  # define the ABI see the class attribute; every other file of the library
  # is compiled with the attribute off (RTVOICE_STATIC), which changes
  # nothing else about the code.
  set(_rtvoice_abi_sources "api/ExportedFunctions.cpp" "api/InterfaceClasses.cpp")
  get_target_property(_rtvoice_sources rtvoice SOURCES)
  get_target_property(_rtvoice_source_dir rtvoice SOURCE_DIR)
  foreach(_src IN LISTS _rtvoice_sources)
    file(RELATIVE_PATH _rel ${_rtvoice_source_dir} ${_src})
    if(NOT _rel IN_LIST _rtvoice_abi_sources)
      set_property(SOURCE ${_src} TARGET_DIRECTORY rtvoice APPEND PROPERTY COMPILE_DEFINITIONS RTVOICE_STATIC)
    endif()
  endforeach()

  # The names Microsoft's compiler gives the same ABI, from the module
  # definition file, and the import library rtvoice.lib that such a host
  # links, made by llvm-dlltool from the same list with the library's
  # internal names dropped (each line "A = B" becomes "A").
  set(_rtvoice_def ${PROJECT_SOURCE_DIR}/src/api/rtvoice.def)
  target_sources(rtvoice PRIVATE ${_rtvoice_def})
  # Microsoft's dispatch-table symbol names the first slot, two words (offset
  # to the top, type information) after the start of mingw's table. The
  # linker defines it, as every file that uses a table has a copy of it
  # until the linker keeps one.
  target_link_options(rtvoice PRIVATE
    "LINKER:--defsym,_rtvMsvcTransportTable=__ZTV12IVETransport+8"
    "LINKER:--defsym,_rtvMsvcEngineTable=__ZTV12IVoiceEngine+8")
  set_property(TARGET rtvoice APPEND PROPERTY LINK_DEPENDS ${_rtvoice_def})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_rtvoice_def})
  file(READ ${_rtvoice_def} _rtvoice_def_text)
  string(REGEX REPLACE "[ \t]*=[ \t]*[A-Za-z_][A-Za-z0-9_]*" "" _rtvoice_def_text "${_rtvoice_def_text}")
  set(RTVOICE_IMPORT_DEF ${PROJECT_BINARY_DIR}/rtvoice-import.def)
  file(WRITE ${RTVOICE_IMPORT_DEF} "${_rtvoice_def_text}")
  find_program(RTVOICE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  set(RTVOICE_MSVC_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/rtvoice.lib)
  add_custom_command(OUTPUT ${RTVOICE_MSVC_IMPORT_LIB}
    COMMAND ${RTVOICE_DLLTOOL} -m i386 -D rtvoice.dll -d ${RTVOICE_IMPORT_DEF} -l ${RTVOICE_MSVC_IMPORT_LIB}
    DEPENDS ${RTVOICE_IMPORT_DEF}
    COMMENT "MSVC import library rtvoice.lib"
    VERBATIM)
  add_custom_target(rtvoice_msvc_import_lib ALL DEPENDS ${RTVOICE_MSVC_IMPORT_LIB})
  add_dependencies(rtvoice rtvoice_msvc_import_lib)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # -fvisibility=hidden alone lets libstdc++'s template instantiations
  # through; the version script names the ABI and hides the rest.
  set(_rtvoice_map ${CMAKE_CURRENT_LIST_DIR}/rtvoice.map)
  target_link_options(rtvoice PRIVATE -Wl,--version-script=${_rtvoice_map})
  set_property(TARGET rtvoice APPEND PROPERTY LINK_DEPENDS ${_rtvoice_map})
endif()
