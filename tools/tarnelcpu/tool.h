// The tool as a function of its arguments, which each system's entry point
// calls: entry_posix.cpp's main(), entry_win32.cpp's own entry point.
#pragma once

namespace tarnel::tool {

// Runs the command line `argv` (argv[0] the program's name) and returns the
// exit status.
int RunTool(int argc, char** argv);

}  // namespace tarnel::tool
