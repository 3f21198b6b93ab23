# What the browser build takes from the build machine: only GoogleTest, from its source package
# (googletest), compiled with Emscripten's compiler for the player's tests under Node. Threads stay
# off (no SharedArrayBuffer in the page, and none needed under Node).
if(VANTREL_BUILD_TESTS)
  set(VANTREL_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source (Debian package googletest)")
  if(NOT EXISTS ${VANTREL_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source was not found in ${VANTREL_GOOGLETEST_SOURCE} (install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${VANTREL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
