// For tests: the machine the core talks to can be chosen before the first
// export call. The shipped libraries and the tool do not link this.
#pragma once

#include "platform/machine.h"

namespace tarnel {

// Makes `machine` the active machine; it must outlive its use. Call it before
// any export is called, or after resetting the processor record in tests.
void UseMachine(const Machine& machine);
// Goes back to the real machine.
void UseRealMachine();

}  // namespace tarnel
