# The project's one version number (project() in the top CMakeLists.txt)
# carried to what a user sees of a release:
#   - rtvoice/RtVoiceVersion.h, RTVOICE_VERSION_MAJOR/MINOR/PATCH, installed
#     beside the public header;
#   - on Windows the DLLs' VERSIONINFO resource (file properties);
#   - on Linux the libraries' full version (cmake/Install.cmake) and the
#     names of the archives and packages (scripts/release).
set(RTVOICE_COMPANY "The rtvoice project")

# The Linux SONAME's number counts breaks of the binary interface, not
# releases; the libraries' full version is it followed by the release's
# minor and patch numbers (project version 0.1.0: librtvoice.so.1.1.0).
set(RTVOICE_SOVERSION 1)
set(RTVOICE_SO_FULL_VERSION ${RTVOICE_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})

set(RTVOICE_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/RtVoiceVersion.h.in
  ${RTVOICE_GENERATED_INCLUDE_DIR}/rtvoice/RtVoiceVersion.h @ONLY)
foreach(target rtvoice rtvoice_static)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${RTVOICE_GENERATED_INCLUDE_DIR}>)
endforeach()

if(WIN32)
  enable_language(RC)
  # rtvoice_version_resource(<target> <description>)
  function(rtvoice_version_resource target description)
    set(RTVOICE_RC_NAME ${target})
    set(RTVOICE_RC_DESCRIPTION "${description}")
    set(rc ${PROJECT_BINARY_DIR}/versioninfo/${target}.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionInfo.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endfunction()
  rtvoice_version_resource(rtvoice "rtvoice voice-call engine library")
  rtvoice_version_resource(voice_engine_core "rtvoice voice engine (Opus, speexdsp, libsndfile)")
endif()
