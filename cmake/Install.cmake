# cmake --install puts the public header, the two libraries, the voice
# engine's headers (hosts use webrtc/voe_host.h) and a CMake package in
# place, so that another project writes
#   find_package(rtvoice CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE rtvoice::rtvoice)
# rtvoice::rtvoice carries the ABI header and the library and brings the
# voice engine along; rtvoice::voice_engine_core is there on its own for a
# host that only wants the engine.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RTVOICE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/rtvoice)

# Installed libraries find each other beside themselves. On Linux both carry
# a versioned SONAME (librtvoice.so.1 -> librtvoice.so.1.1.0, with the
# unversioned link for building against it): the SONAME's number counts
# breaks of the binary interface, the 56 operations in their order, not
# releases; the file's full version is that number followed by the
# release's minor and patch numbers (cmake/Version.cmake).
if(NOT WIN32)
  set_target_properties(rtvoice voice_engine_core PROPERTIES
    INSTALL_RPATH "$ORIGIN"
    VERSION ${RTVOICE_SO_FULL_VERSION}
    SOVERSION ${RTVOICE_SOVERSION})
endif()

install(TARGETS rtvoice voice_engine_core voice_engine_headers
  EXPORT rtvoiceTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The import library for hosts built by Microsoft's compiler
# (cmake/LibraryExports.cmake), beside mingw's librtvoice.dll.a.
if(RTVOICE_MSVC_IMPORT_LIB)
  install(FILES ${RTVOICE_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/rtvoice/IVoiceEngine.h
  ${RTVOICE_GENERATED_INCLUDE_DIR}/rtvoice/RtVoiceVersion.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rtvoice)
file(GLOB RTVOICE_VOICE_ENGINE_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/voice_engine/include/webrtc/*.h)
install(FILES ${RTVOICE_VOICE_ENGINE_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/webrtc)

install(EXPORT rtvoiceTargets
  NAMESPACE rtvoice::
  DESTINATION ${RTVOICE_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rtvoiceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rtvoiceConfig.cmake
  INSTALL_DESTINATION ${RTVOICE_INSTALL_CMAKEDIR})
# 0.x releases make no promise across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rtvoiceConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rtvoiceConfig.cmake ${PROJECT_BINARY_DIR}/rtvoiceConfigVersion.cmake
  DESTINATION ${RTVOICE_INSTALL_CMAKEDIR})

# pkg-config, for hosts built without CMake:
#   c++ app.cpp $(pkg-config --cflags --libs rtvoice)
# The file finds the prefix from its own place, so an install moved with
# --prefix or DESTDIR stays right.
file(RELATIVE_PATH RTVOICE_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RTVOICE_PC_TO_PREFIX "${RTVOICE_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rtvoice.pc.in ${PROJECT_BINARY_DIR}/rtvoice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/rtvoice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
