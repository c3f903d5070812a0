# Installs the Linux shared library with its header, a CMake package
# (find_package(TarnelCpu)) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tarnelcpu EXPORT TarnelCpuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TarnelCpuTargets NAMESPACE TarnelCpu:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TarnelCpu)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TarnelCpuConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TarnelCpuConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TarnelCpu)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TarnelCpuConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TarnelCpuConfig.cmake ${CMAKE_BINARY_DIR}/TarnelCpuConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TarnelCpu)

# The .pc file finds the prefix from where it lies itself, so that it stays
# right for the prefix `cmake --install --prefix` picks after configuring.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARNELCPU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TARNELCPU_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/tarnelcpu.pc.in ${CMAKE_BINARY_DIR}/tarnelcpu.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tarnelcpu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
