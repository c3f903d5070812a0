// A Windows program (32-bit or 64-bit) linked at build time against TarnelCpu.dll's
// import library, as a host built with the DLL's import library is: the
// loader finds the DLL and binds the eleven imports before main runs. Checks
// that its import table names the DLL and the eleven functions, that each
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

#include "host_checks.h"
#include "tarnelcpu/report/keys.h"
#include "windows_host.h"

using namespace tarnel::hosts;
namespace report_keys = tarnel::report;

namespace {

constexpr uint32_t kWholeNameLength = 128;
constexpr uint32_t kVendorLength = 13;  // twelve characters and a NUL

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

const ExportName* ExportNamed(const char* name) {
  for (const ExportName& e : kExportNames) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

// This program's import table as the loader left it: the descriptor naming
// the DLL, its lookup table with the names the import library put there, and
// beside it the address table, where the loader wrote each bound address.
// Checks that the eleven functions are imported by name and returns the
// bound addresses by ordinal. (Not &CPU_GetVendor and the like: for an
// imported function the compiler may give the address of the import
// library's jump stub instead.)
ResolvedExports BoundImports(Report& report) {
  ResolvedExports bound;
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
    const ExportName* e = ExportNamed(name);
    if (e == nullptr) {
      unexpected += Format(" %s", name);
    } else {
      bound.byOrdinal[e->ordinal] = reinterpret_cast<void*>(addresses[count].u1.Function);
    }
  }
  report.Note(Format("imports from %s:%s", kLibraryName, listed.c_str()));
  report.Check(descriptor->OriginalFirstThunk != 0, "the import descriptor keeps its lookup table of names");
  report.Check(unexpected.empty(), "every import names one of the eleven functions", "also" + unexpected);
  for (const ExportName& e : kExportNames) {
    report.Check(bound.byOrdinal[e.ordinal] != nullptr, Format("%s is imported by name and bound", e.name));
  }
  report.Check(count == kExportCount, "eleven imports from the DLL", Format("%u", count));
  return bound;
}

// Each address the loader bound is the DLL's own export of that name and
// ordinal, not a stub of the import library's.
void CheckImportsAreExports(const ResolvedExports& imported, const ResolvedExports& exported, Report& report) {
  for (const ExportName& e : kExportNames) {
    report.Check(imported.byOrdinal[e.ordinal] == exported.byOrdinal[e.ordinal],
                 Format("the import of %s is the DLL's export", e.name),
                 Format("import %p, export %p", imported.byOrdinal[e.ordinal], exported.byOrdinal[e.ordinal]));
  }
}

std::string Hex(uint32_t value) { return Format("0x%08X", static_cast<unsigned>(value)); }
std::string Decimal(int64_t value) { return Format("%lld", static_cast<long long>(value)); }

std::string VendorByDirectCall() {
  char vendor[kVendorLength] = {};
  CPU_GetVendor(vendor, sizeof vendor - 1);
  return vendor;
}

std::string NameByDirectCall(int32_t addSuffixes) {
  char name[kWholeNameLength + 1] = {};
  CPU_GetProcessorName(name, kWholeNameLength, addSuffixes);
  return name;
}

// Every export called as compiled code calls an imported function gives what
// the checks found through the same addresses.
void CheckDirectCalls(const ExportResults& r, Report& report) {
  struct DirectCall {
    report_keys::Key key;
    std::string direct;
    std::string checked;
  };
  // report key                        a direct call                      what the checks found
  const DirectCall calls[] = {
      {report_keys::kVendor,           VendorByDirectCall(),              r.vendor},
      {report_keys::kSignature,        Hex(CPU_GetProcessorSignature()),  Hex(r.signature)},
      {report_keys::kType,             Decimal(CPU_GetProcessorType()),   Decimal(r.type)},
      {report_keys::kFamily,           Decimal(CPU_GetProcessorFamily()), Decimal(r.family)},
      {report_keys::kModel,            Decimal(CPU_GetProcessorModel()),  Decimal(r.model)},
      {report_keys::kStepping,         Decimal(CPU_GetProcessorStepping()), Decimal(r.stepping)},
      {report_keys::kFeatures,         Hex(CPU_GetProcessorFeatures()),   Hex(r.features)},
      {report_keys::kMmx,              Hex(CPU_GetMMXSupport()),          Hex(r.mmx)},
      {report_keys::k3DNow,            Hex(CPU_Get3DNowSupport()),        Hex(r.threeDNow)},
      {report_keys::kName,             NameByDirectCall(0),               r.name},
      {report_keys::kNameWithSuffixes, NameByDirectCall(1),               r.nameWithSuffixes},
      {report_keys::kSpeed,            Decimal(CPU_GetProcessorSpeed()),  Decimal(r.speed)},
  };
  for (const DirectCall& c : calls) {
    report.Check(c.direct == c.checked,
                 Format("a direct call gives %s %s", report_keys::kKeys[c.key], Quoted(c.checked).c_str()),
                 "got " + Quoted(c.direct));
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
