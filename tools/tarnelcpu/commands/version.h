// tarnelcpu --version: the version of the tool, which is the library's.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

int ShowVersion(const Options& options, Output& out);

}  // namespace tarnel::tool
