# Cross toolchain for the Windows x64 product, built with MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOVYR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${KOVYR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOVYR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${KOVYR_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KOVYR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A prefix named in CMAKE_PREFIX_PATH (an installed kovyrmgr, say) holds Windows
# packages too: as a root of its own it is searched as it is, not below the MinGW root.
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" kovyr_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${kovyr_env_prefixes})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
# Binaries need system DLLs only: the C++ runtime and winpthread go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
