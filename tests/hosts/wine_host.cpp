// A 32-bit Windows program that uses TarnelCpu.dll the way hosts do: loads it
// by name, finds every export by name and by ordinal, calls each through a C
// function pointer and checks the answers against the processor and the
// registry as this program reads them itself. Runs under Wine in the tests.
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

using namespace tarnel::hosts;

namespace {

constexpr const char* kLibraryName = "TarnelCpu.dll";
constexpr const char* kProcessorZeroKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kSpeedValue = "~MHz";

// The speed Windows records for processor 0, read the ordinary way: a
// REG_DWORD in MHz.
RecordedSpeed ReadRegistrySpeed() {
  RecordedSpeed recorded;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProcessorZeroKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return recorded;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG status = RegQueryValueExA(key, kSpeedValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
    recorded.found = true;
    recorded.mhz = static_cast<int32_t>(value);
    recorded.source = std::string("HKLM\\") + kProcessorZeroKey + "\\" + kSpeedValue;
  }
  return recorded;
}

// Reads the export directory of the loaded module: exactly the eleven names,
// sorted, each with its ordinal, and no function without a name.
void CheckExportDirectory(HMODULE module, Report& report) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (!report.Check(dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
                        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC,
                    "the module is a 32-bit PE image")) {
    return;
  }
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  report.Check(directory->Base == 1, "ordinals start at 1", Format("base %u", static_cast<unsigned>(directory->Base)));
  report.Check(directory->NumberOfFunctions == kExportCount, "eleven ordinals",
               Format("%u", static_cast<unsigned>(directory->NumberOfFunctions)));
  if (!report.Check(directory->NumberOfNames == kExportCount, "eleven names",
                    Format("%u", static_cast<unsigned>(directory->NumberOfNames)))) {
    return;
  }
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + directory->AddressOfNameOrdinals);
  for (uint32_t i = 0; i < kExportCount; ++i) {
    const char* name = reinterpret_cast<const char*>(base + nameRvas[i]);
    const uint32_t ordinal = nameOrdinals[i] + directory->Base;
    report.Check(std::strcmp(name, kExportNames[i].name) == 0 && ordinal == kExportNames[i].ordinal,
                 Format("name %u is %s, ordinal %u", i + 1, kExportNames[i].name, kExportNames[i].ordinal),
                 Format("found %s, ordinal %u", name, ordinal));
  }
}

// Looks every export up by name and by ordinal; both must give one address.
ResolvedExports ResolveExports(HMODULE module, Report& report) {
  ResolvedExports exports;
  for (const ExportName& e : kExportNames) {
    const auto byName = reinterpret_cast<void*>(GetProcAddress(module, e.name));
    const auto byOrdinal = reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal)));
    report.Check(byName != nullptr && byName == byOrdinal,
                 Format("%s by name and ordinal %u: one address", e.name, e.ordinal),
                 Format("by name %p, by ordinal %p", byName, byOrdinal));
    exports.byOrdinal[e.ordinal] = byName;
  }
  return exports;
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
  if (argc > 2 || (argc == 2 && !json)) {
    std::fprintf(stderr, "usage: tarnel_wine_host [--json]\n");
    return 2;
  }
  // The JSON goes to Linux readers as well: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  Report report(json ? stderr : stdout);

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
