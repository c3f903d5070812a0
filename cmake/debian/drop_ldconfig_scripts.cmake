# Run by cpack once it has made the .deb files (CPACK_POST_BUILD_SCRIPTS).
#
# CPack's DEB generator gives every package with a shared library under
# /usr/lib a postinst and a postrm that call ldconfig, and has no setting to
# leave them out. libtarnelcpu1 activates dpkg's ldconfig trigger (its
# triggers file), so those scripts would only run ldconfig a second time.
# This rebuilds each package that has them without them, with dpkg-deb; a
# maintainer script that does anything besides ldconfig is left alone.
find_program(TARNEL_DPKG_DEB dpkg-deb REQUIRED)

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

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${TARNEL_DPKG_DEB}" --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(dropped)
  foreach(name IN ITEMS postinst postrm)
    set(script "${tree}/DEBIAN/${name}")
    if(EXISTS "${script}")
      tarnel_only_runs_ldconfig("${script}" ldconfig_only)
      if(ldconfig_only)
        file(REMOVE "${script}")
        list(APPEND dropped ${name})
      endif()
    endif()
  endforeach()
  if(dropped)
    # The same compression CPack uses; owner and group root, as CPack gives.
    execute_process(COMMAND "${TARNEL_DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    get_filename_component(name "${package}" NAME)
    message(STATUS "${name}: without the ${dropped} that called ldconfig")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
