# The project's one version, ABI.API.PATCH, said here and in the header:
#   ABI    the shared library's SONAME (libvantrel.so.ABI) and the Debian library package's name
#          (libvantrelABI); raised only when a program built against an older header could no
#          longer run
#   API    include/vantrel/vantrel.h's VANTREL_API_VERSION, read from there; raised whenever a
#          call, option or field is added
#   PATCH  counts the releases in between
# Every package, --version, the page and the library take it from VANTREL_VERSION. Run as a script
# (cmake -P cmake/version.cmake) it prints the version and the ABI number, for the packaging.
set(VANTREL_ABI_VERSION 1)
set(VANTREL_PATCH_VERSION 0)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/vantrel/vantrel.h _vantrel_api_line
  REGEX "^#define VANTREL_API_VERSION [0-9]+$")
string(REGEX REPLACE "^#define VANTREL_API_VERSION " "" VANTREL_API_VERSION "${_vantrel_api_line}")
if(NOT VANTREL_API_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "include/vantrel/vantrel.h: no line \"#define VANTREL_API_VERSION <number>\" to take the version from")
endif()
set(VANTREL_VERSION ${VANTREL_ABI_VERSION}.${VANTREL_API_VERSION}.${VANTREL_PATCH_VERSION})

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${VANTREL_VERSION} ${VANTREL_ABI_VERSION}")
endif()
