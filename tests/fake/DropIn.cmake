# rtvoice_drop_in_test(<target>): makes a test executable load the shipped
# rtvoice library with the fake voice engine (fake_voice_engine_core, named
# voice_engine_core) in place of the real one, and registers its tests.
#
# Linux: the executable links both; its run path names the fake's folder
# before the library folder, and the tests also run with LD_LIBRARY_PATH on
# the fake's folder, so the dynamic linker takes the fake
# libvoice_engine_core.so for the executable and for librtvoice.so alike.
# Windows: the executable is built into the fake's folder and rtvoice.dll is
# copied beside it; Windows loads the DLLs found beside the executable first.
function(rtvoice_drop_in_test target)
  set(fake_dir ${CMAKE_BINARY_DIR}/fake)
  target_link_libraries(${target} PRIVATE rtvoice fake_voice_engine_core GTest::gtest_main)
  if(WIN32)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${fake_dir})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:rtvoice> ${fake_dir}/)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  else()
    set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
    # Bound at start-up, so a process that loaded the real voice engine stops
    # at once on the missing fake::Control instead of in the first test.
    target_link_options(${target} PRIVATE "LINKER:-z,now"
      "LINKER:-rpath,${fake_dir}" "LINKER:-rpath,$<TARGET_FILE_DIR:rtvoice>")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "LD_LIBRARY_PATH=${fake_dir}")
  endif()
endfunction()
