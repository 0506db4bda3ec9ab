# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686): the program
# the users install. The suite's Access driver and DAO 3.6 exist only for 32-bit processes.
#   cmake -S . -B build-mingw32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake -DKV_GUI=OFF
# Nothing built here runs on these machines (their kernel runs no 32-bit code): its tests
# run from the 64-bit twin (toolchain-mingw64.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_kv_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-commun.cmake)
