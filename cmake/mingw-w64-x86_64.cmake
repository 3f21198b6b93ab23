# Cross-build for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64).
#
# The posix-thread flavour of the compiler: the default win32 flavour of GCC 12 has no std::thread
# or std::mutex, which the music's feeder thread needs. Everything is linked statically, so the
# executables need no DLL beside them (the C++ runtime and winpthreads are inside).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross root only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release programs go out without their symbol tables (half the size). The windows preset also
# builds for size: -Os, and each function in a section of its own that the linker drops when
# nothing calls it (-ffunction-sections, --gc-sections): vantrel.exe 1.93 MiB -> 1.61 MiB. Not
# -fdata-sections: mingw's GCC then keeps zero-filled arrays (the fire's 67 KB) in the file.
# libstdc++'s iostreams and locales would add 1.02 MiB on their own (any stream, std::filesystem
# or CLI11 draws them in whole), so vantrel.exe uses none of them (getopt_long, printf,
# SHCreateDirectoryExA): it is 668,672 bytes, of which the linked pictures and music are 207 KB,
# our own code 205 KB, libstdc++ 139 KB (46 KB of it the demangler of the terminate handler) and
# the C runtime and winpthreads 113 KB. scripts/package.sh windows fails above 1,000,000 bytes.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs run under Wine (see tests/win32/run_under_wine.sh for the full environment).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-exec.sh)
