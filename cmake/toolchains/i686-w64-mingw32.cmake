# Cross build for 32-bit Windows with Debian's mingw-w64, tests run under Wine.
#   cmake -S . -B build-windows --toolchain cmake/toolchains/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MQTTDRV_MINGW_PREFIX i686-w64-mingw32)
# The -posix flavour: GCC 12's default Windows flavour has no std::mutex or std::thread.
set(CMAKE_C_COMPILER ${MQTTDRV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MQTTDRV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MQTTDRV_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${MQTTDRV_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${MQTTDRV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthread) goes into each binary, so a DLL or program
# imports nothing but Windows' own DLLs and the host's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs (tests, test discovery, tools) run under Wine in a private 32-bit prefix kept
# in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
