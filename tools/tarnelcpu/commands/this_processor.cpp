#include "commands/this_processor.h"

#include "explain/notes.h"
#include "memory/boxed.h"
#include "platform/real_machine.h"
#include "report/gather.h"
#include "report/json.h"
#include "report/text.h"
#include "system/system.h"

namespace tarnel::tool {

namespace {

void WriteReport(const Options& options, TextBuffer& text, const ReportValues& report, const ReportNotes& notes) {
  if (options.json) {
    AppendReportJson(text, report, &notes);
  } else {
    AppendReportText(text, report, "this processor", realCpuid.IdBitChangeable(), &notes);
  }
}

}  // namespace

int ReportThisProcessor(const Options& options, Output& out) {
  const Host host = HostOfThisProcessor(realCpuid);
  TextBuffer text;
  if (options.explain) {
    // The report is made by the functions the exports call, on this
    // processor, in the run the explanation follows.
    ThisProcessorLeaves holds(realCpuid);
    TextBuffer record;
    TextBuffer registryNote;
    if (SpeedRecordOfSystem(record)) registryNote.Append("this system's registry gives the kernel's record, ").Append(record);
    const Boxed<ExplainedProcessor> explained;
    ExplainProcessor(*explained, realCpuid, realMachine, holds, "this processor", registryNote.c_str());
    WriteReport(options, text, explained->report, HostAndReasons(host, &explained->explanation, explained->report));
  } else {
    const ReportValues report = ReportFromExports(LinkedExports());
    WriteReport(options, text, report, HostAndReasons(host, nullptr, report));
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
