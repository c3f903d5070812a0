# Compiler settings shared by every target.

# The WebAssembly of the page (cmake/wasm32-wasi.cmake) is a build of its own:
# no library, no real machine, no packages.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  set(TARNEL_PAGE_BUILD ON)
else()
  set(TARNEL_PAGE_BUILD OFF)
endif()
# Where the image's size counts more than its speed: tarnelcpu.exe, made to
# fit where TarnelCpu.dll does, and the page's module, which a browser loads
# whole. Code that is elsewhere fast rather than small (the replay, the
# tool's own) is small there.
if(WIN32 OR TARNEL_PAGE_BUILD)
  set(TARNEL_SMALL_CODE ON)
else()
  set(TARNEL_SMALL_CODE OFF)
endif()

# Linux Release builds (what the Debian packages hold) are hardened as
# Debian hardens its own packages: every symbol bound at load time, so that
# the linker's default RELRO leaves the whole GOT read-only (-z now), and the
# C library's checked forms of memcpy, read and the like wherever the compiler
# can tell the size of the buffer (_FORTIFY_SOURCE, which needs the
# optimizer). Level 3 also checks sizes known only at run time, as where the
# library reads a file into its caller's array, which level 2 leaves
# unchecked; a C library or compiler without it takes it for level 2.
# Windows has neither. A _FORTIFY_SOURCE already in the flags is left alone.
if(NOT WIN32 AND NOT TARNEL_PAGE_BUILD)
  add_link_options($<$<CONFIG:Release>:LINKER:-z,now>)
  if(NOT "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_RELEASE} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE}"
         MATCHES "_FORTIFY_SOURCE")
    add_compile_options($<$<CONFIG:Release>:-D_FORTIFY_SOURCE=3>)
  endif()
endif()

# Warnings on every target of ours; errors only where TARNELCPU_WERROR asks
# (scripts/build and CI do).
function(tarnel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(TARNELCPU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The library's own code: no exceptions, RTTI or unwind tables (nothing
# unwinds through it), no compiler identification strings in the image, and
# on 32-bit builds the i386 instruction set, since the library runs on
# processors from the 80386 on and must hold no CMOV or later instruction.
# There the coprocessor is off as well: an 80386 or 486SX may have none, and
# floating point in the library must fail to compile or link rather than slip in.
# And arrays keep their ABI alignment instead of GCC's 32 bytes, which serves
# vector loads that i386 code never makes; the tables take less room.
# Release builds it at -O2, as RelWithDebInfo does, not -O3: the library runs
# its code once per process, and -O3's unrolling only makes the DLL larger.
#
# 64-bit Windows keeps the unwind tables: there the system itself walks every
# frame by them (.pdata, .xdata) when an exception passes through, as an
# access violation on a host's bad buffer does on its way to the host's
# handler, and a frame without them would end the process instead. They are
# data, with no runtime behind them.
function(tarnel_library_code target)
  tarnel_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-ident $<$<CONFIG:Release>:-O2>)
  if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8))
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
  # The page's core as small as the rest of its module.
  if(TARNEL_PAGE_BUILD)
    target_compile_options(${target} PRIVATE -Os)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT TARNEL_PAGE_BUILD)
    target_compile_options(${target} PRIVATE -march=i386 -mtune=generic -mno-80387 -malign-data=abi)
  endif()
endfunction()

# TARGET's link map MAP with its paths made relative to the source and the
# build tree after every link (cmake/relative_link_map.cmake).
function(tarnel_relative_link_map target map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DSOURCE=${PROJECT_SOURCE_DIR} -DBINARY=${PROJECT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/relative_link_map.cmake
    VERBATIM)
endfunction()

