// The tool on the process's own command line, on Windows: what
// tarnelcpu.exe's entry point runs. Here rather than in entry_win32.cpp,
// which the link keeps apart as the image's entry point, so that the link
// optimizes it with the rest of the tool's code.
#include <windows.h>

#include "system/unicode.h"
#include "system/windows_command_line.h"
#include "tool.h"

namespace tarnel::tool {

namespace {

using GetCommandLineWFunction = LPWSTR(WINAPI*)(void);

// The command line in the tool's bytes: on Windows NT UTF-8 made from the
// wide command line, which holds any file name; on Windows 95 and 98 the
// ANSI one, which is all they have.
void ReadCommandLine(TextBuffer& out) {
  const bool windowsNt = (GetVersion() & 0x80000000) == 0;
  const HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
  const auto getCommandLineW = windowsNt && kernel32 != nullptr
                                   ? reinterpret_cast<GetCommandLineWFunction>(
                                         reinterpret_cast<void*>(GetProcAddress(kernel32, "GetCommandLineW")))
                                   : nullptr;
  if (getCommandLineW != nullptr) {
    AppendUtf8(out, reinterpret_cast<const uint16_t*>(getCommandLineW()));
  } else {
    out.Append(GetCommandLineA());
  }
}

}  // namespace

int RunToolOnCommandLine() {
  TextBuffer commandLine;
  ReadCommandLine(commandLine);
  SplitArguments arguments;
  SplitCommandLine(commandLine, arguments);
  Array<char*> argv;
  for (const size_t start : arguments.starts) argv.Append(const_cast<char*>(arguments.text.c_str() + start));
  const int argc = static_cast<int>(argv.Size());
  argv.Append(nullptr);
  return RunTool(argc, argv.begin());
}

}  // namespace tarnel::tool
