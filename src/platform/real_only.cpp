// The shipped libraries' choice of machine: always the real one, with no way
// for a host to change it.
#include "platform/real_machine.h"

namespace tarnel {

const Machine& ActiveMachine() { return realMachine; }

}  // namespace tarnel
