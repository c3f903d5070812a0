// tarnelcpu --measure: one frequency measurement of this processor, with no
// registry and no vendor gate, and the speed that normalisation makes of it.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

int Measure(const Options& options, Output& out);

}  // namespace tarnel::tool
