# Gives every folder of a package's tree mode 755, whatever the umask of the
# one who makes the packages: the folders install() makes on its way to a
# file take their mode from the umask (install()'s own modes, 644 and 755,
# are the files'), and a package holds them as they are. Under umask 077
# they would be 700, and installed, no user but root could read the CMake
# package or the copyright file.
#
# Run by cpack once it has installed a package's files and before it packs
# them (CPACK_PRE_BUILD_SCRIPTS: the tree is CPACK_TEMPORARY_INSTALL_DIRECTORY);
# cmake/debian/finish_packages.cmake calls tarnel_open_folders on the trees
# it unpacks.
function(tarnel_open_folders tree)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  set(folders "${tree}")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      list(APPEND folders "${entry}")
    endif()
  endforeach()
  file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
endfunction()

if(CPACK_TEMPORARY_INSTALL_DIRECTORY)
  tarnel_open_folders("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
