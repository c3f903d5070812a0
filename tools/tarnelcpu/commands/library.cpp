#include "commands/library.h"

#include "explain/notes.h"
#include "interface/export_table.h"
#include "platform/real_machine.h"
#include "report/escape.h"
#include "report/gather.h"
#include "report/say.h"
#include "report/text.h"
#include "report/json.h"
#include "system/system.h"

namespace tarnel::tool {

namespace {

// "tarnelcpu: PATH: problem"
void ComplainAboutLibrary(TextView path, TextView problem) {
  TextBuffer message;
  AppendShownPath(message, path);
  message.Append(": ").Append(problem);
  Complain(message);
}

// One export by name and, where it has an ordinal and the system numbers
// exports (`numbers`, which the lookup by ordinal tells), by ordinal too,
// which must give the same entry.
bool ResolveRow(const LoadedLibrary& library, TextView path, const ExportRow& row, void*& entry, bool& numbers) {
  void* byName = FindExport(library, row.name);
  if (byName == nullptr) {
    TextBuffer problem;
    ComplainAboutLibrary(path, Say(problem, "has no export %s", row.name));
    return false;
  }
  void* byOrdinal = row.numbered() ? FindExportByOrdinal(library, row.ordinal, numbers) : nullptr;
  if (row.numbered() && numbers && byOrdinal != byName) {
    TextBuffer problem;
    if (byOrdinal == nullptr) {
      Say(problem, "has no export at ordinal %u, which %s has in every TarnelCpu.dll", row.ordinal, row.name);
    } else {
      Say(problem, "exports %s by name at another entry than ordinal %u, which it has in every TarnelCpu.dll",
          row.name, row.ordinal);
    }
    ComplainAboutLibrary(path, problem);
    return false;
  }
  entry = byName;
  return true;
}

// The DLL's exports in ordinal order, so that of a library that lacks
// several the first is named; then, where the system does not number
// exports, those only the Linux library has.
bool Resolve(const LoadedLibrary& library, TextView path, ExportEntries& entries) {
  bool numbers = false;
  for (uint32_t ordinal = 1; ordinal <= HighestOrdinal(); ++ordinal) {
    const uint32_t row = RowOfOrdinal(ordinal);
    if (row != kExportCount && !ResolveRow(library, path, kExports[row], entries.byRow[row], numbers)) return false;
  }
  for (uint32_t row = 0; row < kExportCount && !numbers; ++row) {
    if (!kExports[row].numbered() && !ResolveRow(library, path, kExports[row], entries.byRow[row], numbers)) {
      return false;
    }
  }
  return true;
}

// Each export called through the system's guard, which the tool survives
// whatever the export does; after the first that fails, none: the report is
// then the one line that names it and says what happened.
class GuardedCalls final : public ExportCaller {
 public:
  uintptr_t Call(uint32_t row, void* entry, uintptr_t first, uintptr_t second, uintptr_t third) override {
    uintptr_t result = 0;
    if (failedRow_ == kExportCount && !CallLibrary(LibraryCall{entry, {first, second, third}}, result, problem_)) {
      failedRow_ = row;
    }
    return failedRow_ == kExportCount ? result : 0;
  }
  bool Failed() const { return failedRow_ != kExportCount; }
  // "CPU_GetVendor crashed: ..."
  void AppendFailure(TextBuffer& out) const { out.Append(kExports[failedRow_].name).Append(' ').Append(problem_); }

 private:
  uint32_t failedRow_ = kExportCount;
  TextBuffer problem_;  // what CallLibrary said of the failed call
};

// The report's own standard output after the library's code has run; one
// warning line when that code wrote there, since its bytes are left out.
void ReleaseOutputFrom(TextView loaded, HeldOutput& held) {
  uint64_t written = 0;
  bool counted = false;
  ReleaseOutput(held, written, counted);
  if (!counted || written == 0) return;
  TextBuffer problem;
  Say(problem, written == 1 ? "warning: the library wrote %u byte to standard output, which the report leaves out"
                            : "warning: the library wrote %u bytes to standard output, which the report leaves out",
      static_cast<uint32_t>(written > 0xFFFFFFFF ? 0xFFFFFFFF : written));
  ComplainAboutLibrary(loaded, problem);
}

}  // namespace

int ReportThroughLibrary(const Options& options, Output& out) {
  const TextView path = options.libraryPath;
  // From its loading to its unloading the library's code runs, and what it
  // prints must not land inside the report.
  HeldOutput held;
  HoldOutput(held);
  LoadedLibrary library;
  TextBuffer loaded;
  TextBuffer problem("cannot load: ");
  if (!OpenLibrary(path, library, loaded, problem)) {
    ReleaseOutputFrom(path, held);
    ComplainAboutLibrary(path, problem);
    return kExitError;
  }
  ExportEntries entries;
  if (!Resolve(library, loaded, entries)) {
    CloseLibrary(library);
    ReleaseOutputFrom(loaded, held);
    return kExitError;
  }
  GuardedCalls calls;
  const ReportValues report = ReportFromExports(entries, &calls);
  // Said before the library unloads, whose code may fail again on the way out.
  if (calls.Failed()) {
    TextBuffer failure;
    calls.AppendFailure(failure);
    ComplainAboutLibrary(loaded, failure);
  }
  CloseLibrary(library);
  ReleaseOutputFrom(loaded, held);
  if (calls.Failed()) return kExitError;

  // The host is this processor's, which the tool asks itself; the library
  // is a closed box.
  const Host host = HostOfThisProcessor(realCpuid);
  const HostAndReasons notes(host, nullptr, report, /*closedBox=*/options.explain);
  TextBuffer text;
  if (options.json) {
    AppendReportJson(text, report, &notes);
  } else {
    TextBuffer source;
    AppendShownPath(source, loaded);
    source.Append(" (through its exports)");
    AppendReportText(text, report, source, realCpuid.IdBitChangeable(), &notes);
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
