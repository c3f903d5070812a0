// The tool as a function of its arguments, which each system's entry point
// calls: entry_posix.cpp's main(), entry_win32.cpp's own entry point.
#pragma once

namespace tarnel::tool {

// Runs the command line `argv` (argv[0] the program's name) and returns the
// exit status.
int RunTool(int argc, char** argv);

// On Windows (command_line_win32.cpp): runs the process's own command line,
// split into arguments as a C runtime splits it for main(), and returns the
// exit status.
int RunToolOnCommandLine();

}  // namespace tarnel::tool
