# What the Windows images (TarnelCpu.dll, tarnelcpu.exe, TarnelCpuVB.dll)
# share, for 32-bit and for 64-bit Windows alike: no compiler runtime, the
# header fields of the oldest Windows of their kind, and the same bytes from
# every build of one commit.
#
# The facts that differ between the two, one row each:
#   fact                      32-bit Windows      64-bit Windows
#   architecture, in names    win32               win64
#   bits                      32                  64
#   entry point symbol        _DllMain@12         DllMain     (x64 decorates no name)
#   C symbol prefix           _                   (none)
#   OS and subsystem version  4.0 (95, NT 4.0)    5.2 (XP x64 and Server 2003 x64, the first)
#   DLL image base            0x62640000          0x162640000 (above 4 GiB, as x64 DLLs are)
#   llvm-dlltool machine      i386                i386:x86-64
#   machine, as the tests say i386                x86-64
#   mingw-w64's architecture  i686                x86_64
#   Visual Studio platform    Win32               x64
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TARNEL_WINDOWS_ARCHITECTURE win64)
  set(TARNEL_WINDOWS_BITS 64)
  set(TARNEL_WINDOWS_DLL_ENTRY DllMain)
  set(TARNEL_WINDOWS_C_PREFIX "")
  set(TARNEL_WINDOWS_LOADER_VERSION 5 2)
  set(TARNEL_WINDOWS_DLL_BASE 0x162640000)
  set(TARNEL_WINDOWS_DLLTOOL_MACHINE i386:x86-64)
  set(TARNEL_WINDOWS_PE_MACHINE x86-64)
  set(TARNEL_WINDOWS_GNU_ARCH x86_64)
  set(TARNEL_WINDOWS_VS_PLATFORM x64)
else()
  set(TARNEL_WINDOWS_ARCHITECTURE win32)
  set(TARNEL_WINDOWS_BITS 32)
  set(TARNEL_WINDOWS_DLL_ENTRY _DllMain@12)
  set(TARNEL_WINDOWS_C_PREFIX "_")
  set(TARNEL_WINDOWS_LOADER_VERSION 4 0)
  set(TARNEL_WINDOWS_DLL_BASE 0x62640000)
  set(TARNEL_WINDOWS_DLLTOOL_MACHINE i386)
  set(TARNEL_WINDOWS_PE_MACHINE i386)
  set(TARNEL_WINDOWS_GNU_ARCH i686)
  set(TARNEL_WINDOWS_VS_PLATFORM Win32)
endif()
list(GET TARNEL_WINDOWS_LOADER_VERSION 0 tarnel_major)
list(GET TARNEL_WINDOWS_LOADER_VERSION 1 tarnel_minor)
math(EXPR tarnel_pointer_bytes "${CMAKE_SIZEOF_VOID_P}")

# Link options of an image without a compiler runtime: no start-up files, no
# C or C++ library, no libgcc; imports from KERNEL32 and ADVAPI32 only. The
# caller names the entry point. Nothing runs before it to patch references,
# so data imports must fail at link time; static constructors fail the link
# (no_constructors.ld), since nothing would run them.
function(tarnel_windows_image target)
  target_link_options(${target} PRIVATE
    -nostdlib -nostartfiles
    -Wl,--disable-auto-import,--disable-runtime-pseudo-reloc
    # Header fields that the first Windows of this kind reads.
    -Wl,--major-os-version,${tarnel_major},--minor-os-version,${tarnel_minor}
    -Wl,--major-subsystem-version,${tarnel_major},--minor-subsystem-version,${tarnel_minor}
    # No time stamp: two builds of one commit give the same bytes.
    -Wl,--no-insert-timestamp
    -Wl,--defsym,__tarnel_pointer_bytes=${tarnel_pointer_bytes}
    ${PROJECT_SOURCE_DIR}/src/interface/no_constructors.ld
    $<$<NOT:$<CONFIG:Debug>>:-s>)
  target_link_libraries(${target} PRIVATE kernel32 advapi32)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/interface/no_constructors.ld)
endfunction()

# The version resource of a Windows image, from src/interface/TarnelCpu.rc.in:
# the project's version with the image's name, description and file type
# (0x1 a program, 0x2 a DLL). An object library of its own, so that the C++
# flags never reach the resource compiler.
function(tarnel_version_resource target file description file_type)
  get_filename_component(TARNEL_RC_NAME ${file} NAME_WE)
  set(TARNEL_RC_FILE ${file})
  set(TARNEL_RC_DESCRIPTION ${description})
  set(TARNEL_RC_FILE_TYPE ${file_type})
  configure_file(${PROJECT_SOURCE_DIR}/src/interface/TarnelCpu.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${TARNEL_RC_NAME}.rc
                 @ONLY)
  add_library(${target}_version_resource OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${TARNEL_RC_NAME}.rc)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_version_resource>)
endfunction()
