# Run by cpack once it has made the .deb files (CPACK_POST_BUILD_SCRIPTS):
# gives each package what CPack's DEB generator cannot, and rebuilds every
# one with dpkg-deb.
#
# - Members of mode 644 in the .deb's own archive. CPack gives debian-binary,
#   control.tar.gz and data.tar.gz the modes its files of them got from the
#   umask (600 under umask 077); dpkg-deb writes 644 whatever the umask.
# - No maintainer scripts that only run ldconfig. CPack gives every package
#   with a shared library under /usr/lib a postinst and a postrm that call
#   it, and has no setting to leave them out. libtarnelcpu1 activates dpkg's
#   ldconfig trigger (its triggers file), so those scripts would only run
#   ldconfig a second time. A maintainer script that does anything besides
#   ldconfig is left alone.
# - "Multi-Arch: same" for the packages named in
#   CPACK_TARNEL_MULTIARCH_SAME, which CPack has no setting for either: the
#   library and its development files of several architectures install side
#   by side (libtarnelcpu1:amd64 and libtarnelcpu1:i386).
find_program(TARNEL_DPKG_DEB dpkg-deb REQUIRED)
include("${CMAKE_CURRENT_LIST_DIR}/../package_folder_modes.cmake")

# dpkg-deb, under umask 022: unpacked by a user other than root, the files
# would take their modes from the umask.
set(tarnel_dpkg_deb sh -c "umask 022 && exec \"\$0\" \"\$@\"" "${TARNEL_DPKG_DEB}")

# True when SCRIPT, comments, blank lines and `set -e` aside, is CPack's
# "run ldconfig on configure" (postinst) or "on remove" (postrm) and nothing
# else.
function(tarnel_only_runs_ldconfig script result)
  file(READ "${script}" text)
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")  # comments and the #! line
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  string(REGEX REPLACE "^set -e " "" text "${text}")
  if(text MATCHES "^(if \\[ \"\\$1\" = \"[a-z-]+\" \\]; then ldconfig fi|ldconfig)$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Removes TREE's maintainer scripts that only run ldconfig; appends what it
# did to the list named CHANGES_VARIABLE.
function(tarnel_drop_ldconfig_scripts tree changes_variable)
  set(done ${${changes_variable}})
  foreach(name IN ITEMS postinst postrm)
    set(script "${tree}/DEBIAN/${name}")
    if(EXISTS "${script}")
      tarnel_only_runs_ldconfig("${script}" ldconfig_only)
      if(ldconfig_only)
        file(REMOVE "${script}")
        list(APPEND done "without the ${name} that called ldconfig")
      endif()
    endif()
  endforeach()
  set(${changes_variable} ${done} PARENT_SCOPE)
endfunction()

# Adds "Multi-Arch: same" after the Architecture field of TREE's control
# file when its package is one of CPACK_TARNEL_MULTIARCH_SAME; appends what
# it did to the list named CHANGES_VARIABLE.
function(tarnel_mark_multiarch_same tree changes_variable)
  set(control "${tree}/DEBIAN/control")
  file(READ "${control}" text)
  if(NOT text MATCHES "(^|\n)Package: ([^\n]+)\n")
    message(FATAL_ERROR "${control} names no package")
  endif()
  set(package "${CMAKE_MATCH_2}")
  if(NOT package IN_LIST CPACK_TARNEL_MULTIARCH_SAME OR text MATCHES "\nMulti-Arch:")
    return()
  endif()
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+\n)" "\\1\\2Multi-Arch: same\n" text "${text}")
  if(NOT text MATCHES "(^|\n)Multi-Arch: same\n")
    message(FATAL_ERROR "${control} has no Architecture field to put Multi-Arch after")
  endif()
  file(WRITE "${control}" "${text}")
  set(${changes_variable} ${${changes_variable}} "Multi-Arch: same" PARENT_SCOPE)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${tarnel_dpkg_deb} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(package_changes)
  tarnel_drop_ldconfig_scripts("${tree}" package_changes)
  tarnel_mark_multiarch_same("${tree}" package_changes)
  # The same compression CPack uses; owner and group root, as CPack gives.
  tarnel_open_folders("${tree}")
  execute_process(COMMAND ${tarnel_dpkg_deb} --root-owner-group -Zgzip --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  if(package_changes)
    get_filename_component(name "${package}" NAME)
    list(JOIN package_changes ", " package_changes)
    message(STATUS "${name}: ${package_changes}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
