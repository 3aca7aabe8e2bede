# RTVOICE_SANITIZE=address,undefined or thread instruments every target of
# the tree (clang or gcc). A finding ends the process with a failure, so a
# test that trips a sanitizer fails instead of printing and going on.
if(RTVOICE_SANITIZE)
  if(MSVC OR MINGW)
    message(FATAL_ERROR "RTVOICE_SANITIZE needs a Linux build with clang or gcc")
  endif()
  set(_rtvoice_san -fsanitize=${RTVOICE_SANITIZE})
  add_compile_options(${_rtvoice_san} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${_rtvoice_san})
  message(STATUS "rtvoice: sanitizers ${RTVOICE_SANITIZE}")
endif()
