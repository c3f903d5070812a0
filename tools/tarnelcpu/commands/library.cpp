#include "commands/library.h"

#include "platform/real_machine.h"
#include "report/escape.h"
#include "report/gather.h"
#include "report/text.h"
#include "report/json.h"
#include "report/keys.h"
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

// Every export by name, and by ordinal where the system has ordinals.
bool Resolve(const LoadedLibrary& library, TextView path, ExportEntries& entries) {
  for (const report::ExportName& name : report::kExportNames) {
    void* byName = FindExport(library, name.name);
    if (byName == nullptr) {
      ComplainAboutLibrary(path, TextBuffer("has no export ").Append(name.name).View());
      return false;
    }
    bool ordinals = false;
    void* byOrdinal = FindExportByOrdinal(library, name.ordinal, ordinals);
    if (ordinals && byOrdinal != byName) {
      TextBuffer problem;
      if (byOrdinal == nullptr) {
        problem.Append("has no export at ordinal ").AppendUnsigned(name.ordinal).Append(", which ");
        problem.Append(name.name).Append(" has in every TarnelCpu.dll");
      } else {
        problem.Append("exports ").Append(name.name).Append(" by name at another entry than ordinal ");
        problem.AppendUnsigned(name.ordinal).Append(", which it has in every TarnelCpu.dll");
      }
      ComplainAboutLibrary(path, problem);
      return false;
    }
    entries.byOrdinal[name.ordinal] = byName;
  }
  return true;
}

// The report's own standard output after the library's code has run; one
// warning line when that code wrote there, since its bytes are left out.
void ReleaseOutputFrom(TextView loaded, HeldOutput& held) {
  uint64_t written = 0;
  bool counted = false;
  ReleaseOutput(held, written, counted);
  if (!counted || written == 0) return;
  TextBuffer problem("warning: the library wrote ");
  problem.AppendUnsigned(static_cast<uint32_t>(written > 0xFFFFFFFF ? 0xFFFFFFFF : written));
  problem.Append(written == 1 ? " byte" : " bytes").Append(" to standard output, which the report leaves out");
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
  const ReportValues report = ReportFromExports(entries);
  CloseLibrary(library);
  ReleaseOutputFrom(loaded, held);

  TextBuffer text;
  if (options.json) {
    AppendReportJson(text, report);
  } else {
    TextBuffer source;
    AppendShownPath(source, loaded);
    source.Append(" (through its exports)");
    AppendReportText(text, report, source, realCpuid.IdBitChangeable());
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
