// tarnelcpu.exe's entry point: the image's own, since it links no C runtime
// that would split the command line and call main(). Windows calls it with
// nothing; it exits through ExitProcess with the tool's status. What it
// runs is the tool's own code (command_line_win32.cpp), which the link
// optimizes as one program with the rest: this file stays apart only so
// that the image's map names it as the entry point's object.
#include <windows.h>

#include "tool.h"

extern "C" [[noreturn]] void __cdecl ToolEntry() {
  ExitProcess(static_cast<UINT>(tarnel::tool::RunToolOnCommandLine()));
}

// A class with pure virtual functions may need this in its virtual table; it
// is reached only through a call that C++ forbids.
extern "C" void __cxa_pure_virtual() { ExitProcess(3); }
