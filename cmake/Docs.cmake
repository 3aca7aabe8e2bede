# Reference documentation with doxygen (Debian's package): the "docs" target
# writes docs/html into the build folder (scripts/release puts it into the
# archives); the release.docs test (tests/release) runs the same input into
# a folder of its own and fails on any warning.
find_program(RTVOICE_DOXYGEN doxygen)
if(RTVOICE_DOXYGEN)
  # rtvoice_doxyfile(<output folder> <variable>): a Doxyfile writing there.
  function(rtvoice_doxyfile output out_var)
    set(RTVOICE_DOCS_OUTPUT ${output})
    string(MD5 tag "${output}")
    set(file ${PROJECT_BINARY_DIR}/Doxyfile-${tag})
    configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${file} @ONLY)
    set(${out_var} ${file} PARENT_SCOPE)
  endfunction()
  rtvoice_doxyfile(${PROJECT_BINARY_DIR}/docs RTVOICE_DOXYFILE)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${PROJECT_BINARY_DIR}/docs/html
    COMMAND ${RTVOICE_DOXYGEN} ${RTVOICE_DOXYFILE}
    COMMENT "Reference documentation (docs/html)"
    VERBATIM)
endif()
