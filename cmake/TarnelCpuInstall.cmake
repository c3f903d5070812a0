# Installs the library (libtarnelcpu.so.1 on Linux; TarnelCpu.dll with its
# import library and .def on Windows) with its header, a CMake package
# (find_package(TarnelCpu), target TarnelCpu::tarnelcpu) and a pkg-config
# file. Components, for the packages: runtime (the library a program loads),
# development (header, link library, CMake and pkg-config files).
include(CMakePackageConfigHelpers)

set(TARNELCPU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TarnelCpu)

# The library target names its installed include directory itself (its
# INSTALL_INTERFACE include directory), so install(TARGETS) gives no INCLUDES
# DESTINATION, which would list the directory a second time in the export.

if(WIN32)
  # The DLL beside the programs, the import library where linkers look.
  install(TARGETS TarnelCpu EXPORT TarnelCpuTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/src/interface/TarnelCpu.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT development)
  set(TARNELCPU_PC_LIBRARY TarnelCpu)  # -lTarnelCpu finds libTarnelCpu.dll.a
else()
  install(TARGETS tarnelcpu EXPORT TarnelCpuTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  set(TARNELCPU_PC_LIBRARY tarnelcpu)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/tarnelcpu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT TarnelCpuTargets NAMESPACE TarnelCpu:: DESTINATION ${TARNELCPU_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnelCpuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarnelCpuConfig.cmake INSTALL_DESTINATION ${TARNELCPU_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnelCpuConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnelCpuConfig.cmake ${PROJECT_BINARY_DIR}/TarnelCpuConfigVersion.cmake
  DESTINATION ${TARNELCPU_CMAKE_DIR} COMPONENT development)

# The .pc file finds the prefix from where it lies itself, so that it stays
# right for the prefix `cmake --install --prefix` picks after configuring.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARNELCPU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TARNELCPU_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarnelcpu.pc.in ${PROJECT_BINARY_DIR}/tarnelcpu.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnelcpu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
