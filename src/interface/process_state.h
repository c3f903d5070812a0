// The only state of the process: one processor record, the once-guard of
// the detection pass, and the cached speed. Everything else in the library is
// a function of what it is given.
#pragma once

#include <atomic>
#include <cstdint>

#include "identify/processor_record.h"
#include "platform/machine.h"
#include "speed/speed.h"

namespace tarnel {

struct ProcessState {
  ProcessorRecord record{};                   // as before any detection, until the first export call
  std::atomic<int32_t> detectionClaimed{0};   // set by the thread that runs the pass
  // 1 once `record` is complete. Stored with release order after the record,
  // so a thread that loads 1 (acquire) sees the whole record.
  std::atomic<int32_t> detected{0};
  SpeedCache speedMHz{0};
};

// Constant-initialised: in place, and as above, before any code of the
// process runs. Loading the library examines nothing.
extern ProcessState processState;

// Runs the detection pass on the active machine once per process: the first
// thread to get here runs it, every other thread waits for it.
void DetectOnce();

// The record, detected on the first call of any export. After the first pass
// this is one load and test.
inline const ProcessorRecord& DetectedRecord() {
  if (processState.detected.load(std::memory_order_acquire) == 0) DetectOnce();
  return processState.record;
}

// The speed export for this process: a speed found before is answered at
// once (it was found after the record, so there is nothing to detect);
// otherwise the record's speed on the active machine, kept when above 0.
inline int32_t SpeedOfProcess() {
  const int32_t cached = processState.speedMHz.load(std::memory_order_relaxed);
  if (cached > 0) return cached;
  const Machine& machine = ActiveMachine();
  return GetProcessorSpeed(DetectedRecord(), machine.registry, machine.clock, machine.scheduler,
                           processState.speedMHz);
}

// Tests only (the shipped libraries and the tool do not link it): puts the process state back as it was at load, from its definition
// above. No export may be running.
void ForgetProcessState();

}  // namespace tarnel
