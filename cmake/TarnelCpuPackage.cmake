# Packages made by cpack (scripts/package runs it):
# - Linux: Debian packages, one per install component, for the architecture
#   of the build (amd64, or i386 with cmake/i386-linux.cmake):
#     libtarnelcpu1     the shared library (component runtime)
#     libtarnelcpu-dev  header, shared and static link libraries, CMake package,
#                       pkg-config file, the functions' manual page (development)
#     tarnelcpu         the command-line tool, its man page and completion (tool)
#   with their dependencies from dpkg-shlibdeps; the first two Multi-Arch: same;
# - Windows: a .zip for each architecture (TarnelCpu-VERSION-win32.zip and
#   -win64.zip, one layout): TarnelCpu.dll with its link map, its two import
#   libraries and .def, the static library, the header, the CMake package,
#   tarnelcpu.exe, the toolchain files for cross builds, README-Windows.txt,
#   LICENSE.txt and CHANGELOG.txt, a first program for clang-cl
#   (examples/clang-cl) and the Python binding's wheel (bindings/python).
# Only a build of this project on its own makes packages.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

# After a stripping install of TARGET into DESTINATION, removes the .comment
# section from it.
function(tarnel_remove_comment_when_stripping target destination component)
  if(IS_ABSOLUTE "${destination}")
    set(installed "\$ENV{DESTDIR}${destination}/$<TARGET_FILE_NAME:${target}>")
  else()
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()

set(CPACK_PACKAGE_NAME tarnelcpu)
set(CPACK_PACKAGE_VENDOR "The TarnelCpu authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Folders of mode 755 in every package, whatever the umask.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_folder_modes.cmake)

if(WIN32)
  # At the top of the archive, beside bin/, lib/ and include/: the readme of
  # the Windows kit (not the repository's, whose commands are for building
  # on Linux), with the line ends Notepad shows.
  # The licence and the changelog go the same way, named as Windows opens them.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README-Windows.txt ${PROJECT_BINARY_DIR}/README-Windows.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/CHANGELOG.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README-Windows.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
                ${PROJECT_BINARY_DIR}/CHANGELOG.txt
          DESTINATION . COMPONENT development EXCLUDE_FROM_ALL)
  # The toolchain files README-Windows.txt names, for cross builds from Linux
  # against the kit: mingw-w64 and clang-cl, for the kit's architecture.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/${TARNEL_WINDOWS_GNU_ARCH}-w64-mingw32.cmake
                ${PROJECT_SOURCE_DIR}/cmake/${TARNEL_WINDOWS_GNU_ARCH}-pc-windows-msvc-clang-cl.cmake
          DESTINATION toolchains COMPONENT development EXCLUDE_FROM_ALL)
  # A first program that clang-cl builds without a Windows SDK or C runtime
  # (README-Windows.txt: "clang-cl without a Windows SDK"), in
  # examples/clang-cl: its sources, its CMake project, and the .def files of
  # the Windows functions it and the static library import, with the 32-bit
  # names' decorations (ExitProcess@4) only in the 32-bit kit.
  set(tarnel_example ${PROJECT_SOURCE_DIR}/cmake/windows/example)
  foreach(dll kernel32 advapi32)
    file(READ ${tarnel_example}/${dll}.def definitions)  # its lines end in LF here
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tarnel_example}/${dll}.def)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(REGEX REPLACE "\n( +[A-Za-z]+)@[0-9]+" "\n\\1" definitions "${definitions}")  # the export lines
    endif()
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/example/${dll}.def CONTENT "${definitions}" @ONLY NEWLINE_STYLE CRLF)
    list(APPEND tarnel_example_files ${PROJECT_BINARY_DIR}/example/${dll}.def)
  endforeach()
  install(FILES ${tarnel_example}/first.c ${tarnel_example}/memory.c ${tarnel_example}/CMakeLists.txt
                ${tarnel_example_files}
          DESTINATION examples/clang-cl COMPONENT development EXCLUDE_FROM_ALL)
  # The tool's link map beside it, where its build makes one.
  if(TARGET tarnelcpu-tool)
    install(FILES $<TARGET_FILE_DIR:tarnelcpu-tool>/tarnelcpu.map DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT tool OPTIONAL)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME TarnelCpu-${PROJECT_VERSION}-${TARNEL_WINDOWS_ARCHITECTURE})
  # The library, what linking with it takes, and the tool; one archive of all.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL runtime development tool)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The link already stripped the DLL; stripping it again would rewrite the
  # image and give it a time stamp.
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development tool)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The TarnelCpu authors <authors@tarnelcpu.org>")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # A 32-bit build makes i386 packages (CPack would ask dpkg, which names
  # the machine's own architecture).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()

  # Each package's description begins with a synopsis of its own (the line
  # `dpkg -l` shows). CPack gives the lines after it one leading space and
  # turns an empty line into " .", which makes them Debian paragraphs; a line
  # written with a leading space would be shown verbatim. CPack would put a
  # package-wide summary, which it takes from the project's description,
  # above each of them: none.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
  set(about_the_library
"TarnelCpu tells a program which x86 processor it runs on: the vendor
string, the CPUID signature and its fields, the feature flags with MMX and
3DNow!, a processor name and the clock speed in MHz, through eleven plain C
functions.")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtarnelcpu1)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # A shlibs file, and a symbols file naming the release that brought each
  # export, for the packages that link with it (dpkg-shlibdeps reads them).
  # ldconfig runs from dpkg's trigger alone (the triggers file).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${TARNEL_DEBIAN_SYMBOLS_FILE})
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack adds a postinst and a postrm that call ldconfig as well, with no
  # setting to leave them out, and has no setting for the Multi-Arch field:
  # the script that finishes the packages takes the scripts out, and marks
  # the library and its development files "Multi-Arch: same", so that those
  # of amd64 and i386 install side by side. Every file the two share a path
  # in (the header, the documentation) is the same in both.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/finish_packages.cmake)
  set(CPACK_TARNEL_MULTIARCH_SAME libtarnelcpu1 libtarnelcpu-dev)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "x86 processor identification library
${about_the_library}

This package holds the shared library.")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarnelcpu-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtarnelcpu1 (= ${PROJECT_VERSION}-1)")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "x86 processor identification library - development files
${about_the_library}

This package holds the header, the link library and the static library
libtarnelcpu.a, the CMake package (find_package(TarnelCpu), targets
TarnelCpu::tarnelcpu and TarnelCpu::tarnelcpu_static), the pkg-config file
and the functions' manual page (man 3 tarnelcpu).")

  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tarnelcpu)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_TOOL_DESCRIPTION "report which x86 processor this is, or a recorded one
tarnelcpu prints what the TarnelCpu library reports: the vendor string, the
CPUID signature, the feature flags, the processor name and the clock speed,
as text or JSON, for this processor or for a recorded CPUID dump.")

  # Debian removes the .comment section (the compilers' version strings, from
  # the C runtime's start files) from the binaries it packages; strip keeps
  # it. A stripping install (cpack, cmake --install --strip) removes it too.
  tarnel_remove_comment_when_stripping(tarnelcpu ${CMAKE_INSTALL_LIBDIR} runtime)
  if(TARNELCPU_TOOLS)
    tarnel_remove_comment_when_stripping(tarnelcpu-tool ${CMAKE_INSTALL_BINDIR} tool)
  endif()

  # Debian wants a copyright file and compressed changelogs in every
  # package's documentation folder: the packaging's (changelog.Debian.gz)
  # and the project's own (changelog.gz, from CHANGELOG.md). Compressed with
  # gzip -n, so that builds and architectures give the same bytes. Installed
  # only for the packages (EXCLUDE_FROM_ALL: cpack installs each component by
  # name).
  set(TARNELCPU_RELEASE_DATE "Mon, 04 Jan 2027 12:00:00 +0000")  # of the CHANGELOG.md entry; fixed, so builds repeat
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  add_custom_command(OUTPUT ${debian_changelog}
    COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
  set(upstream_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${upstream_changelog}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${upstream_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  add_custom_target(tarnel_debian_changelog ALL DEPENDS ${debian_changelog} ${upstream_changelog})
  foreach(component runtime development tool)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${debian_changelog} ${upstream_changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()

include(CPack)
