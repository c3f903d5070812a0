#include "interface/process_state.h"

#include "identify/detection_pass.h"
#include "platform/machine.h"

namespace tarnel {

constinit ProcessState processState;

void DetectOnce() {
  const Machine& machine = ActiveMachine();
  if (processState.detectionClaimed.exchange(1, std::memory_order_acq_rel) == 0) {
    processState.record = Detect(machine.cpuid);
    processState.detected.store(1, std::memory_order_release);
    return;
  }
  while (processState.detected.load(std::memory_order_acquire) == 0) machine.scheduler.YieldThread();
}

}  // namespace tarnel
