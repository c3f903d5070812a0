#include "commands/this_processor.h"

#include "platform/real_machine.h"
#include "report/gather.h"
#include "report/json.h"
#include "report/text.h"

namespace tarnel::tool {

int ReportThisProcessor(const Options& options, Output& out) {
  const ReportValues report = ReportFromExports(LinkedExports());
  TextBuffer text;
  if (options.json) {
    AppendReportJson(text, report);
  } else {
    AppendReportText(text, report, "this processor", realCpuid.IdBitChangeable());
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
