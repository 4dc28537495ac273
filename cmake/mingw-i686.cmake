# Cross toolchain: 32-bit Windows (i686) with mingw-w64.
set(SETUPKIT_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
