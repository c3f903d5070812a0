// The report as a short text for people: a label and a value a line.
#pragma once

#include "report/gather.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

class ReportNotes;

// `source` says where the processor came from ("this processor", a dump);
// `hasCpuid` whether it has CPUID at all (a vendor can be empty without
// that: a dump whose vendor registers are all NUL). The lines of `notes`
// (the host's, the reasons) follow the exports' values.
void AppendReportText(TextBuffer& out, const ReportValues& report, TextView source, bool hasCpuid,
                      const ReportNotes* notes = nullptr);

// One "label  value" line starts here, the values of every line in one
// column; the caller appends the value and the line end.
TextBuffer& Label(TextBuffer& out, TextView label);

}  // namespace tarnel::tool
