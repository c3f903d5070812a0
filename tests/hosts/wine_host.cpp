// A Windows program (32-bit or 64-bit) that uses TarnelCpu.dll the way hosts do: loads it
// by name, finds every export by name and by ordinal, calls each through a C
// function pointer and checks the answers against the processor and the
// registry as this program reads them itself. Runs under Wine in the tests;
// it first notes the Windows version Wine reports.
//
//   tarnel_wine_host [--json]
//
// Prints one line per check and exits 1 when any failed. With --json the
// check lines go to stderr and stdout holds one JSON object of the results.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host_checks.h"
#include "windows_host.h"

using namespace tarnel::hosts;

int main(int argc, char** argv) {
  const bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
  if (argc > 2 || (argc == 2 && !json)) {
    std::fprintf(stderr, "usage: tarnel_wine_host [--json]\n");
    return 2;
  }
  // The JSON goes to Linux readers as well: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  Report report(json ? stderr : stdout);
  NoteWindowsVersion(report);

  HMODULE module = LoadLibraryA(kLibraryName);
  if (!report.Check(module != nullptr, Format("LoadLibraryA(\"%s\")", kLibraryName),
                    Format("error %u", static_cast<unsigned>(GetLastError())))) {
    return 1;
  }
  report.Note("loaded " + ModulePath(module));

  CheckExportDirectory(module, report);
  const ResolvedExports exports = ResolveExports(module, report);
  // Calling through a missing address would crash: only when all were found.
  const bool callable = CheckEntryPoints(exports, report);
  ExportResults results;
  if (callable) {
    ExportCalls calls(exports);
    results = CheckExports(calls, ReadHostProcessor(), ReadRegistrySpeed, report);
  }
  report.Check(FreeLibrary(module) != 0, "FreeLibrary");

  if (json && callable) PrintJson(stdout, results);
  report.Note(Format("%d checks, %d failed", report.checks(), report.failures()));
  return report.failures() == 0 ? 0 : 1;
}
