# Compiler settings shared by every target.

# Warnings on every target of ours; errors only where TARNELCPU_WERROR asks
# (scripts/build and CI do).
function(tarnel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(TARNELCPU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The library's own code: no exceptions or RTTI, and on 32-bit builds the
# i386 instruction set, since the library runs on processors from the 80386 on
# and must hold no CMOV or later instruction.
function(tarnel_library_code target)
  tarnel_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -march=i386 -mtune=generic)
  endif()
endfunction()
