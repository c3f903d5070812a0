// tarnelcpu --library PATH: the report through the exports of a TarnelCpu
// library loaded at run time, so that a user can see what a given
// TarnelCpu.dll (or libtarnelcpu.so) reports on their machine.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

// Loads the library, finds each export of the export table by name (and on
// Windows by ordinal as well, which must give the same entry; there only the
// exports with an ordinal), calls them and writes the report. A library that cannot be loaded, or that lacks an
// export or numbers one otherwise, gives one error line and status 2; so
// does one whose export crashes or does not return as a C function does,
// and the line names that export.
int ReportThroughLibrary(const Options& options, Output& out);

}  // namespace tarnel::tool
