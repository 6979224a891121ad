# Cross-compilation for 32-bit Windows (the deliverable) with the MinGW-w64
# posix-thread compilers; the win32-thread variant lacks std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QVL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
