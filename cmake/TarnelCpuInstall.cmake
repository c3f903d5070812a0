# Installs the library (libtarnelcpu.so.1 and libtarnelcpu.a on Linux;
# TarnelCpu.dll with its import library and .def on Windows) with its header,
# a CMake package (find_package(TarnelCpu), target TarnelCpu::tarnelcpu, and
# on Linux TarnelCpu::tarnelcpu_static) and a pkg-config file. Components, for the packages: runtime (the library a program loads),
# development (header, link library, CMake and pkg-config files).
include(CMakePackageConfigHelpers)

set(TARNELCPU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarnelCpu)

# The library target names its installed include directory itself (its
# INSTALL_INTERFACE include directory), so install(TARGETS) gives no INCLUDES
# DESTINATION, which would list the directory a second time in the export.

if(WIN32)
  # The DLL beside the programs, the import libraries where linkers look:
  # libTarnelCpu.dll.a, from the link, for mingw-w64 (-lTarnelCpu); and
  # TarnelCpu.lib for Microsoft's linker and lld-link. Those refuse the
  # former under their default /SAFESEH, since its head and tail members are
  # objects without the @feat.00 symbol that declares them safe;
  # llvm-dlltool's import library has it. The .def for every other tool.
  install(TARGETS TarnelCpu EXPORT TarnelCpuTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  # Visual Basic 6's shim beside the DLL, and the module that declares the functions.
  if(TARGET TarnelCpuVB)
    install(FILES $<TARGET_FILE:TarnelCpuVB> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    # With CR LF, without which the development environment does not read a module.
    configure_file(${PROJECT_SOURCE_DIR}/bindings/vb6/TarnelCpu.bas ${PROJECT_BINARY_DIR}/TarnelCpu.bas
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/TarnelCpu.bas DESTINATION bindings/vb6 COMPONENT development)
  endif()
  # The static library (TarnelCpu::tarnelcpu_static), beside the import libraries.
  install(TARGETS TarnelCpuStatic EXPORT TarnelCpuTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  # The architecture the package's libraries are for, which it checks
  # against the program's (TarnelCpuArchitecture.cmake).
  set(TARNELCPU_PACKAGE_ARCHITECTURE ${TARNEL_WINDOWS_ARCHITECTURE})
  set(tarnel_def ${TARNEL_DEF_FILE})
  install(FILES ${tarnel_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  find_program(TARNELCPU_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS /usr/lib/llvm-14/bin
               DOC "llvm-dlltool, which makes TarnelCpu.lib from the .def")
  if(TARNELCPU_LLVM_DLLTOOL)
    set(tarnel_msvc_import_library ${PROJECT_BINARY_DIR}/TarnelCpu.lib)
    add_custom_command(OUTPUT ${tarnel_msvc_import_library}
      COMMAND ${TARNELCPU_LLVM_DLLTOOL} -m ${TARNEL_WINDOWS_DLLTOOL_MACHINE} -d ${tarnel_def} -l ${tarnel_msvc_import_library}
      DEPENDS ${tarnel_def}
      COMMENT "Making TarnelCpu.lib, the import library for Microsoft-style linkers")
    add_custom_target(tarnel_msvc_import_library ALL DEPENDS ${tarnel_msvc_import_library})
    install(FILES ${tarnel_msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  else()
    message(WARNING "llvm-dlltool not found (Debian: llvm): no TarnelCpu.lib for Microsoft-style linkers")
  endif()
  # Chooses between the two import libraries for the program that finds the package.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/TarnelCpuImportLibrary.cmake DESTINATION ${TARNELCPU_CMAKE_DIR}
          COMPONENT development)
  # Refuses a program of the other architecture, saying which kit it needs.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/TarnelCpuArchitecture.cmake.in
                 ${PROJECT_BINARY_DIR}/TarnelCpuArchitecture.cmake @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/TarnelCpuArchitecture.cmake DESTINATION ${TARNELCPU_CMAKE_DIR}
          COMPONENT development)
  # The link map beside the DLL, which is stripped: it names the function at
  # an address a crash report gives.
  install(FILES $<TARGET_FILE_DIR:TarnelCpu>/TarnelCpu.map DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT development)
  set(TARNELCPU_PC_LIBRARY TarnelCpu)  # -lTarnelCpu finds libTarnelCpu.dll.a
else()
  # libtarnelcpu.a for static linking (TarnelCpu::tarnelcpu_static), with
  # the development files.
  install(TARGETS tarnelcpu tarnelcpu_static EXPORT TarnelCpuTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  set(TARNELCPU_PC_LIBRARY tarnelcpu)

  # The functions' manual page, compressed as Debian has them (gzip -n, so
  # that every build and architecture gives the same bytes): man 3 tarnelcpu,
  # and man 3 and each export's name, through a link to it.
  set(tarnel_man3 ${PROJECT_BINARY_DIR}/man3)
  set(tarnel_library_page ${tarnel_man3}/tarnelcpu.3.gz)
  add_custom_command(OUTPUT ${tarnel_library_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tarnel_man3}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/src/interface/tarnelcpu.3 > ${tarnel_library_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/interface/tarnelcpu.3)
  add_custom_target(tarnel_library_manual_page ALL DEPENDS ${tarnel_library_page})
  set(tarnel_page_links)
  foreach(name ${TARNELCPU_EXPORT_NAMES})
    file(MAKE_DIRECTORY ${tarnel_man3})
    file(CREATE_LINK tarnelcpu.3.gz ${tarnel_man3}/${name}.3.gz SYMBOLIC)
    list(APPEND tarnel_page_links ${tarnel_man3}/${name}.3.gz)
  endforeach()
  install(FILES ${tarnel_library_page} ${tarnel_page_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT development)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/tarnelcpu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The Python binding's wheel, tarnelcpu-VERSION-py3-none-any.whl, made by
# bindings/python/make_wheel.py with no build backend: in the Windows kits
# (bindings/python), beside the packages (scripts/package), and installed by
# the binding's tests with every Python 3 here. make_wheel.py reads
# pyproject.toml with tomllib, of Python 3.11.
if(PROJECT_IS_TOP_LEVEL)
  find_package(Python3 3.11 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(tarnel_python ${PROJECT_SOURCE_DIR}/bindings/python)
    set(TARNELCPU_WHEEL ${PROJECT_BINARY_DIR}/wheel/tarnelcpu-${PROJECT_VERSION}-py3-none-any.whl)
    file(GLOB tarnel_python_modules CONFIGURE_DEPENDS ${tarnel_python}/tarnelcpu/*.py)
    add_custom_command(OUTPUT ${TARNELCPU_WHEEL}
      COMMAND Python3::Interpreter ${tarnel_python}/make_wheel.py --out ${PROJECT_BINARY_DIR}/wheel
              --license ${PROJECT_SOURCE_DIR}/LICENSE --version ${PROJECT_VERSION}
      DEPENDS ${tarnel_python}/make_wheel.py ${tarnel_python}/pyproject.toml ${tarnel_python}/README.md
              ${tarnel_python_modules} ${PROJECT_SOURCE_DIR}/LICENSE
      COMMENT "Making the Python binding's wheel")
    add_custom_target(tarnel_python_wheel ALL DEPENDS ${TARNELCPU_WHEEL})
    if(WIN32)
      install(FILES ${TARNELCPU_WHEEL} DESTINATION bindings/python COMPONENT development)
    endif()
  elseif(WIN32)
    message(WARNING "No Python 3.11 or later (Debian: python3): the kit holds no wheel of the Python binding")
  endif()
endif()

install(EXPORT TarnelCpuTargets NAMESPACE TarnelCpu:: DESTINATION ${TARNELCPU_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnelCpuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnelCpuConfig.cmake INSTALL_DESTINATION ${TARNELCPU_CMAKE_DIR})
# The Windows package says itself which architecture a program needs
# (TarnelCpuArchitecture.cmake), where the version file would only refuse
# a "1.1.0 (32bit)" in silence.
if(WIN32)
  set(tarnel_version_architecture ARCH_INDEPENDENT)
else()
  set(tarnel_version_architecture)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnelCpuConfigVersion.cmake COMPATIBILITY SameMajorVersion
                                 ${tarnel_version_architecture})
install(FILES ${PROJECT_BINARY_DIR}/TarnelCpuConfig.cmake ${PROJECT_BINARY_DIR}/TarnelCpuConfigVersion.cmake
  DESTINATION ${TARNELCPU_CMAKE_DIR} COMPONENT development)

# The pkg-config file. The Windows kits are unpacked wherever their users
# like: there the .pc finds the prefix from where it lies itself. Elsewhere
# it names the folders the install put the files in, as absolute paths
# (/usr/include, /usr/lib/x86_64-linux-gnu for the Debian packages), which
# pkg-config recognises as the system's and leaves out of the flags; it is
# written when installing, for the prefix of that install (cpack's, or the
# one `cmake --install --prefix` picks after configuring).
set(tarnel_pc_destination ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(WIN32)
  file(RELATIVE_PATH pc_to_prefix "/${tarnel_pc_destination}" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TARNELCPU_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnelcpu.pc.in ${PROJECT_BINARY_DIR}/tarnelcpu.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tarnelcpu.pc DESTINATION ${tarnel_pc_destination} COMPONENT development)
else()
  set(TARNELCPU_PC_PREFIX "@TARNELCPU_INSTALL_PREFIX@")  # filled in when installing
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnelcpu.pc.in ${PROJECT_BINARY_DIR}/tarnelcpu.pc.in @ONLY)
  install(CODE "set(TARNELCPU_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/tarnelcpu.pc.in\" \"${PROJECT_BINARY_DIR}/installed/tarnelcpu.pc\" @ONLY)
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${tarnel_pc_destination}\" TYPE FILE
     FILES \"${PROJECT_BINARY_DIR}/installed/tarnelcpu.pc\")" COMPONENT development)
endif()
