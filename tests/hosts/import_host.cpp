// A Windows program (32-bit or 64-bit) linked at build time against TarnelCpu.dll's
// import library, as a host built with the DLL's import library is: the
// loader finds the DLL and binds its imports before main runs. Checks
// that its import table names the DLL and each of its functions, that each
// bound address is the DLL's export of that name and ordinal, runs the same
// checks as the LoadLibrary host on those addresses, and calls every export
// directly as compiled code does. Runs under Wine in the tests; it first notes
// the Windows version Wine reports.
//
//   tarnel_import_host [--json]
//
// Prints one line per check and exits 1 when any failed. With --json the
// check lines go to stderr and stdout holds one JSON object of the results.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_checks.h"
#include "windows_host.h"

using namespace tarnel;
using namespace tarnel::hosts;

namespace {

constexpr uint32_t kWholeNameLength = 128;  // room for any text an export gives

// The import descriptor of this program that names `dll`, or null.
const IMAGE_IMPORT_DESCRIPTOR* ImportDescriptorFor(const uint8_t* image, const char* dll) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (entry.VirtualAddress == 0) return nullptr;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + entry.VirtualAddress); d->Name != 0;
       ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(image + d->Name), dll) == 0) return d;
  }
  return nullptr;
}


// This program's import table as the loader left it: the descriptor naming
// the DLL, its lookup table with the names the import library put there, and
// beside it the address table, where the loader wrote each bound address.
// Checks that the DLL's functions (the export table's rows with an
// ordinal) are imported by name and returns the bound addresses by row. (Not &CPU_GetVendor and the like: for an
// imported function the compiler may give the address of the import
// library's jump stub instead.)
ResolvedExports BoundImports(Report& report) {
  ResolvedExports bound;
  bound.numberedOnly = true;
  const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const IMAGE_IMPORT_DESCRIPTOR* descriptor = ImportDescriptorFor(image, kLibraryName);
  if (!report.Check(descriptor != nullptr, Format("the program's import table names %s", kLibraryName))) {
    return bound;
  }
  const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor->OriginalFirstThunk);
  const auto* addresses = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor->FirstThunk);
  std::string listed;
  std::string unexpected;
  uint32_t count = 0;
  for (; descriptor->OriginalFirstThunk != 0 && lookup[count].u1.AddressOfData != 0; ++count) {
    const auto entry = lookup[count].u1.Ordinal;
    if (IMAGE_SNAP_BY_ORDINAL(entry)) {
      unexpected += Format(" #%u (by ordinal)", static_cast<unsigned>(IMAGE_ORDINAL(entry)));
      continue;
    }
    const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(image + lookup[count].u1.AddressOfData);
    const char* name = reinterpret_cast<const char*>(byName->Name);
    listed += Format(" %s (hint %u)", name, static_cast<unsigned>(byName->Hint));
    const uint32_t row = FindRow(name);
    if (row == kExportCount || !kExports[row].numbered()) {
      unexpected += Format(" %s", name);
    } else {
      bound.byRow[row] = reinterpret_cast<void*>(addresses[count].u1.Function);
    }
  }
  report.Note(Format("imports from %s:%s", kLibraryName, listed.c_str()));
  report.Check(descriptor->OriginalFirstThunk != 0, "the import descriptor keeps its lookup table of names");
  report.Check(unexpected.empty(), "every import names one of the DLL's functions", "also" + unexpected);
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!bound.Expected(row)) continue;
    report.Check(bound.byRow[row] != nullptr, Format("%s is imported by name and bound", kExports[row].name));
  }
  const uint32_t dllExports = NumberedExportCount();
  report.Check(count == dllExports, Format("%u imports from the DLL", dllExports), Format("%u", count));
  return bound;
}

// Each address the loader bound is the DLL's own export of that name and
// ordinal, not a stub of the import library's.
void CheckImportsAreExports(const ResolvedExports& imported, const ResolvedExports& exported, Report& report) {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!imported.Expected(row)) continue;
    report.Check(imported.byRow[row] == exported.byRow[row],
                 Format("the import of %s is the DLL's export", kExports[row].name),
                 Format("import %p, export %p", imported.byRow[row], exported.byRow[row]));
  }
}

std::string Hex(uint32_t value) { return Format("0x%08X", static_cast<unsigned>(value)); }
std::string Decimal(int32_t value) { return Format("%d", static_cast<int>(value)); }

// A direct call of an export and what the checks found through the bound
// address, for one of its report's keys.
struct DirectCall {
  uint32_t row;
  int32_t addSuffixes;  // which text of a text with suffixes
  std::string direct;
  std::string checked;
};

// The direct calls of the export of `row`, of kind `kKind`, through `call`,
// which calls it by its name as compiled code calls an imported function.
template <ExportKind kKind, typename Call>
void AddDirectCalls(std::vector<DirectCall>& calls, uint32_t row, const ExportResults& results, Call call) {
  const ExportResult& checked = results.rows[row];
  if constexpr (kKind == ExportKind::kUnsigned) {
    calls.push_back({row, 0, Hex(call()), Hex(checked.number)});
  } else if constexpr (kKind == ExportKind::kSigned) {
    calls.push_back({row, 0, Decimal(call()), Decimal(static_cast<int32_t>(checked.number))});
  } else if constexpr (kKind == ExportKind::kText) {
    char text[kWholeNameLength + 1] = {};
    call(text, kWholeNameLength);
    calls.push_back({row, 0, text, checked.texts[0]});
  } else {
    for (int32_t addSuffixes : {0, 1}) {
      char text[kWholeNameLength + 1] = {};
      call(text, kWholeNameLength, addSuffixes);
      calls.push_back({row, addSuffixes, text, checked.texts[addSuffixes]});
    }
  }
}

// Every export of the DLL (a row of the table with an ordinal) called by its
// name, as compiled code calls an imported function: the table's macro gives
// each row's name to call, and a row without an ordinal is left out while
// compiling, so that this program imports only what the DLL exports.
std::vector<DirectCall> DirectCalls(const ExportResults& results) {
  std::vector<DirectCall> calls;
#define TARNEL_DIRECT_CALLS(name, ordinal, kind, entry, value)                                                  \
  if constexpr ((ordinal) != kNoOrdinal) {                                                                      \
    AddDirectCalls<ExportKind::kind>(calls, FindRow(#name), results,                                             \
                                     [](auto... arguments) { return name(arguments...); });                     \
  }
  TARNELCPU_EXPORT_TABLE(TARNEL_DIRECT_CALLS)
#undef TARNEL_DIRECT_CALLS
  return calls;
}

// Every export called as compiled code calls an imported function gives what
// the checks found through the same addresses, and every export of the DLL is
// called so.
void CheckDirectCalls(const ExportResults& results, Report& report) {
  bool called[kExportCount] = {};
  for (const DirectCall& c : DirectCalls(results)) {
    called[c.row] = true;
    const std::string key = std::string(kExports[c.row].name) + (c.addSuffixes != 0 ? kWithSuffixes : "");
    report.Check(c.direct == c.checked, Format("a direct call gives %s %s", key.c_str(), Quoted(c.checked).c_str()),
                 "got " + Quoted(c.direct));
  }
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (kExports[row].numbered()) report.Check(called[row], Format("%s is called directly", kExports[row].name));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
  if (argc > 2 || (argc == 2 && !json)) {
    std::fprintf(stderr, "usage: tarnel_import_host [--json]\n");
    return 2;
  }
  // The JSON goes to Linux readers as well: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  Report report(json ? stderr : stdout);
  NoteWindowsVersion(report);

  // The loader refuses to start a program whose imports it cannot bind, so
  // the DLL is there by now.
  HMODULE module = GetModuleHandleA(kLibraryName);
  if (!report.Check(module != nullptr, Format("%s was loaded with the program", kLibraryName))) return 1;
  report.Note("loaded " + ModulePath(module));

  const ResolvedExports imported = BoundImports(report);
  CheckExportDirectory(module, report);
  const ResolvedExports exported = ResolveExports(module, report);
  CheckImportsAreExports(imported, exported, report);
  // Calling through a missing address would crash: only when all were found.
  const bool callable = CheckEntryPoints(imported, report);
  ExportResults results;
  if (callable) {
    ExportCalls calls(imported);
    results = CheckExports(calls, ReadHostProcessor(), ReadRegistrySpeed, report);
    CheckDirectCalls(results, report);
  }

  if (json && callable) PrintJson(stdout, results);
  report.Note(Format("%d checks, %d failed", report.checks(), report.failures()));
  return report.failures() == 0 ? 0 : 1;
}
