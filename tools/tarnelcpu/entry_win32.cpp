// tarnelcpu.exe's entry point: the image's own, since it links no C runtime
// that would split the command line and call main(). Windows calls it with
// nothing; it exits through ExitProcess with the tool's status.
#include <windows.h>

#include "system/windows_command_line.h"
#include "tool.h"
#include "system/unicode.h"

namespace {

using GetCommandLineWFunction = LPWSTR(WINAPI*)(void);

// The command line in the tool's bytes: on Windows NT UTF-8 made from the
// wide command line, which holds any file name; on Windows 95 and 98 the
// ANSI one, which is all they have.
void ReadCommandLine(tarnel::TextBuffer& out) {
  const bool windowsNt = (GetVersion() & 0x80000000) == 0;
  const HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
  const auto getCommandLineW = windowsNt && kernel32 != nullptr
                                   ? reinterpret_cast<GetCommandLineWFunction>(
                                         reinterpret_cast<void*>(GetProcAddress(kernel32, "GetCommandLineW")))
                                   : nullptr;
  if (getCommandLineW != nullptr) {
    tarnel::tool::AppendUtf8(out, reinterpret_cast<const uint16_t*>(getCommandLineW()));
  } else {
    out.Append(GetCommandLineA());
  }
}

}  // namespace

extern "C" [[noreturn]] void __cdecl ToolEntry() {
  tarnel::TextBuffer commandLine;
  ReadCommandLine(commandLine);
  tarnel::tool::SplitArguments arguments;
  tarnel::tool::SplitCommandLine(commandLine, arguments);
  tarnel::Array<char*> argv;
  for (const size_t start : arguments.starts) argv.Append(const_cast<char*>(arguments.text.c_str() + start));
  const int argc = static_cast<int>(argv.Size());
  argv.Append(nullptr);
  ExitProcess(static_cast<UINT>(tarnel::tool::RunTool(argc, argv.begin())));
}

// A class with pure virtual functions may need this in its virtual table; it
// is reached only through a call that C++ forbids.
extern "C" void __cxa_pure_virtual() { ExitProcess(3); }
