# What both Windows cross builds share; the toolchain files set _kv_triplet and the
# processor, then include this file.
# The "posix" flavour of the compiler is used: its C++ library has std::thread, std::mutex and
# std::condition_variable. Programs are linked statically, so that they run on a bare Windows
# (or under Wine) without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)

find_program(_kv_gcc NAMES ${_kv_triplet}-gcc-posix ${_kv_triplet}-gcc REQUIRED)
find_program(_kv_gxx NAMES ${_kv_triplet}-g++-posix ${_kv_triplet}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${_kv_gcc})
set(CMAKE_CXX_COMPILER ${_kv_gxx})
set(CMAKE_RC_COMPILER ${_kv_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_kv_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
