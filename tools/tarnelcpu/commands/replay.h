// tarnelcpu --replay: recorded CPUID dumps, one report each, from the files
// and directories the user names.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

// Replays every dump the paths name: each path itself (a file whatever it
// is, '-' standard input), and for a directory every regular file below it,
// each directory's entries sorted by name and each directory once however
// links lead back to it. Each report is written as soon as it is made. A
// dump or a path that cannot be read gives its one error line on standard
// error, and the others go on; a write that fails ends the replay. Returns
// the exit status.
int Replay(const Options& options, Output& out);

}  // namespace tarnel::tool
