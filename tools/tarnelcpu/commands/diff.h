// tarnelcpu --diff A B: two recorded processors compared, entry by entry as
// the dumps recorded them, and export by export as --replay reports them.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

// Reads the chosen processor of each of the two dumps (--cpu N of each,
// --cpu N,M: N of the first and M of the second, the first without --cpu)
// and writes, as text or JSON, the entries whose registers differ with the
// bits that do, the entries only one of them holds, and the exports whose
// values differ. The entries are paired by leaf, sub-leaf and execution:
// the n-th entry of a leaf and sub-leaf in one dump with the n-th of the
// same leaf and sub-leaf in the other, as the replay answers the n-th
// execution. Returns 0 when every export reports alike, 1 when one does
// not, 2 after the error line of a dump that cannot be read.
int Diff(const Options& options, Output& out);

}  // namespace tarnel::tool
