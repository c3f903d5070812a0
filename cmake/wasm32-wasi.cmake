# WebAssembly for the page that reads dropped dumps, with Debian's clang and
# lld and its WebAssembly C library (wasi-libc):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake
# CMake knows no WebAssembly system: Generic, a system of its own.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# A test program of CMake's own would need a start-up the page's module does not have.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
