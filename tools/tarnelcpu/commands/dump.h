// tarnelcpu --dump: the raw CPUID dump, in the cpuid -r format that --replay
// reads back, of this processor (or of each processor this process may run
// on), or of the processor recorded in a dump.
#pragma once

#include "cli/options.h"
#include "cli/output.h"

namespace tarnel::tool {

// What --dump says, and exits with 2, on a processor without CPUID.
constexpr const char* kNoCpuidProblem = "this processor has no CPUID instruction, so there is nothing to dump";

// --dump [--all-cpus]: this machine's processors.
int DumpThisMachine(const Options& options, Output& out);

// --replay FILE --dump: the recorded processor's dump.
int ReplayAsDump(const Options& options, Output& out);

}  // namespace tarnel::tool
