// The methods' steps are written once in traced_measure.h.
#include "speed/measure.h"

#include "speed/traced_measure.h"

namespace tarnel {

// Not a step of a template: a function that returned the methods' results
// through an inlined template would keep them in a temporary and could no
// longer end in a jump to the method.
FreqInfo MeasureFrequency(Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features) {
  switch (MethodFor(family, features)) {
    case MeasureMethod::kTimeStamp:
      return MeasureByTimeStamp(clock, scheduler);
    case MeasureMethod::kLoopTiming:
      return MeasureByLoopTiming(clock, LoopCyclesFor(family));
    case MeasureMethod::kNone:
      break;
  }
  return kNothingMeasured;
}

FreqInfo MeasureByLoopTiming(Clock& clock, uint32_t cycles) {
  NoSpeedTrace untraced;
  return MeasureByLoopTimingTraced(clock, cycles, untraced);
}

FreqInfo MeasureByTimeStamp(Clock& clock, Scheduler& scheduler) {
  NoSpeedTrace untraced;
  return MeasureByTimeStampTraced(clock, scheduler, untraced);
}

}  // namespace tarnel
