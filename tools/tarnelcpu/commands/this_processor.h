// tarnelcpu with no command: what the exports linked into the tool report
// for this processor.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

int ReportThisProcessor(const Options& options, Output& out);

}  // namespace tarnel::tool
