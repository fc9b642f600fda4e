# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threading model), tested under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TS_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TS_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TS_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TS_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${TS_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${TS_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables carry their C++ runtime inside, so Wine runs them without any DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Boost is used for its headers only: take the host's, without the rest of the host's /usr/include.
set(Boost_NO_BOOST_CMAKE ON)
if(NOT EXISTS ${CMAKE_BINARY_DIR}/cross-include/boost)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cross-include)
  file(CREATE_LINK /usr/include/boost ${CMAKE_BINARY_DIR}/cross-include/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cross-include CACHE PATH "Boost headers for the cross build")

# Every program built here runs through Wine, in a prefix of this build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
