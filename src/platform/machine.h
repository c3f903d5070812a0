// The platform seam: everything the library needs from the processor and the
// operating system, and nothing else, in four pieces.
//
// The core (identify, speed, interface) never executes an instruction or
// calls the operating system itself; it asks the piece it is given. The detection pass asks a CPUID source alone; the speed functions
// the registry, the clock and the scheduler they use. A machine is the four
// together, as the exports and the tool's reports take them: the real
// machine (x86 instructions plus Win32 or our own Linux services), the
// simulated machine of the tests, or a recorded dump (src/replay) with the
// few pieces a recording cannot hold.
#pragma once

#include "platform/clock.h"
#include "platform/cpuid_source.h"
#include "platform/registry.h"
#include "platform/scheduler.h"

namespace tarnel {

struct Machine {
  CpuidSource& cpuid;
  Clock& clock;
  Registry& registry;
  Scheduler& scheduler;
};

// The machine the exports talk to; only src/interface asks for it, and passes
// its pieces on. The shipped libraries and the tool link a version that always
// answers the real machine; tests link one that can be pointed at a
// simulated machine before the first export call.
const Machine& ActiveMachine();

}  // namespace tarnel
