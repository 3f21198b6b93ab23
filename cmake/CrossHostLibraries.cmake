# Libraries the Windows cross-build takes from the build machine's Debian packages, as source or
# headers (nothing compiled for Linux goes into a Windows program).
#
# CLI11 (libcli11-dev) is headers only. Its CMake package would put /usr/include on the include
# path, and with it the Linux C library's headers; so only the CLI folder is exposed, through a
# folder of its own in the build tree.
find_path(VANTREL_HOST_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VANTREL_HOST_CLI11_DIR)
  message(FATAL_ERROR "CLI11's headers were not found in /usr/include/CLI (install libcli11-dev)")
endif()
set(_cli11_root ${CMAKE_BINARY_DIR}/host-headers/cli11)
file(MAKE_DIRECTORY ${_cli11_root})
file(CREATE_LINK ${VANTREL_HOST_CLI11_DIR}/CLI ${_cli11_root}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_cli11_root})

# GoogleTest from its source package (googletest), compiled with the cross compiler.
if(VANTREL_BUILD_TESTS)
  set(VANTREL_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source (Debian package googletest)")
  if(NOT EXISTS ${VANTREL_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source was not found in ${VANTREL_GOOGLETEST_SOURCE} (install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VANTREL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
