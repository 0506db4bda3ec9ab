# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64): the twin of
# the shipped 32-bit program, built from the same sources, which the tests run under Wine.
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DKV_GUI=OFF
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_kv_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-commun.cmake)

# Tests and other build-time runs of the Windows programs go through Wine.
find_program(_kv_wine NAMES wine64 wine)
if(_kv_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_kv_wine})
endif()
