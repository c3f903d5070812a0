# 64-bit Windows with a Microsoft-style toolchain, from Linux: clang-cl
# (MSVC's command line and ABI) and lld-link (MSVC's linker, with its
# defaults). Debian's clang-tools-14 and lld packages have both.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-pc-windows-msvc-clang-cl.cmake
#
# There is no Windows SDK and no C runtime here. So programs built with it
# link with /NODEFAULTLIB and no standard libraries, bring their own entry
# point (/ENTRY), and import from libraries they make from a module-definition
# file of the functions they call: CMAKE_DLLTOOL is llvm-dlltool for that
#   llvm-dlltool -k -m i386:x86-64 -d kernel32.def -l kernel32.lib
# CMake's own compiler checks build static libraries, which need no entry point.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# Debian names the LLVM 14 programs with a suffix, or keeps them unsuffixed in LLVM's own bin/.
set(tarnel_llvm_dirs /usr/lib/llvm-14/bin)
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-14 PATHS ${tarnel_llvm_dirs} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl clang-cl-14 PATHS ${tarnel_llvm_dirs} REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 PATHS ${tarnel_llvm_dirs} REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-14 PATHS ${tarnel_llvm_dirs} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-14 PATHS ${tarnel_llvm_dirs})
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-14 PATHS ${tarnel_llvm_dirs})
find_program(CMAKE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS ${tarnel_llvm_dirs} REQUIRED)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)

# No C runtime: no security cookie (/GS- : its check lives in the C
# runtime), no default-library names in the objects (/Zl), and no default
# libraries at link time.
set(CMAKE_C_FLAGS_INIT "/GS- /Zl")
set(CMAKE_CXX_FLAGS_INIT "/GS- /Zl")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "/NODEFAULTLIB")
endforeach()
# CMake would add kernel32.lib, user32.lib and the rest of the SDK's list.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries every C program links; none without a Windows SDK")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries every C++ program links; none without a Windows SDK")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Programs built for Windows run under Wine, in a 64-bit prefix (WINEARCH=win64).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
