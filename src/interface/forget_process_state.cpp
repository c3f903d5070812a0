// Linked into the tests, never into the shipped libraries or the tool: a
// host has no way to make the library detect again.
#include <new>

#include "interface/process_state.h"

namespace tarnel {

void ForgetProcessState() { new (&processState) ProcessState(); }

}  // namespace tarnel
