# Run after a link (cmake -DMAP=... -DSOURCE=... -DBINARY=... -P): makes the
# paths of the link map relative to the source tree and to the build tree,
# so that the map, which the Windows kit ships, is the same whatever folder
# the sources and the build are in. The linker writes the paths it was given:
# the linker script and the .def by their full paths.
file(READ "${MAP}" text)
string(REPLACE "${BINARY}/" "" text "${text}")
string(REPLACE "${SOURCE}/" "" text "${text}")
file(WRITE "${MAP}" "${text}")
