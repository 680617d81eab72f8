# Cross-builds for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# binutils-mingw-w64-x86-64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ASFW_MINGW_TRIPLE x86_64-w64-mingw32)
# The POSIX-threads flavour: its C++ library has std::mutex and std::thread,
# which googletest needs. Everything links it statically (see CMakeLists.txt).
set(CMAKE_C_COMPILER ${ASFW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ASFW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ASFW_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ASFW_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ASFW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
