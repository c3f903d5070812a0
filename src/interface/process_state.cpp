#include "interface/process_state.h"

#include "detect/detection_pass.h"
#include "platform/machine.h"

namespace tarnel {

constinit ProcessState processState;

void DetectOnce() {
  if (processState.detectionClaimed.exchange(1, std::memory_order_acq_rel) == 0) {
    Machine& machine = ActiveMachine();
    processState.record = Detect(machine);
    processState.detected.store(1, std::memory_order_release);
    return;
  }
  while (processState.detected.load(std::memory_order_acquire) == 0) ActiveMachine().YieldThread();
}

}  // namespace tarnel
