# Cross build of the same sources as 64-bit Windows programs. Used for the
# Windows tests on hosts whose kernel cannot run 32-bit code, where 32-bit
# Wine cannot start.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
