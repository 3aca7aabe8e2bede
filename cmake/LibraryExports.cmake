# What the shipped library exports. The export macro in the public header
# marks the ABI; these link options keep everything else out of the table
# (tests/exports checks the result).
if(MINGW)
  # Set in src/CMakeLists.txt: -Wl,--kill-at -Wl,--exclude-all-symbols, so
  # only __declspec(dllexport) names are exported, undecorated.
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_rtvoice_map ${CMAKE_CURRENT_LIST_DIR}/rtvoice.map)
  target_link_options(rtvoice PRIVATE -Wl,--version-script=${_rtvoice_map})
  set_property(TARGET rtvoice APPEND PROPERTY LINK_DEPENDS ${_rtvoice_map})
endif()
