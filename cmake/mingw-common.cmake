# Shared part of the two mingw-w64 toolchain files. The -posix compilers are
# required: the -win32 thread model of GCC 12 has no std::mutex.
set(CMAKE_C_COMPILER ${TK_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TK_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TK_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
