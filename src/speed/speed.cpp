// The speed export's steps are written once in traced_speed.h.
#include "speed/speed.h"

#include "speed/traced_speed.h"

namespace tarnel {

bool ReadRegistrySpeed(Registry& registry, int32_t* mhz) {
  NoSpeedTrace untraced;
  return ReadRegistrySpeedTraced(registry, mhz, untraced);
}

int32_t QuerySpeed(Registry& registry, Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features) {
  NoSpeedTrace untraced;
  return QuerySpeedTraced(registry, clock, scheduler, family, features, untraced);
}

int32_t NormalizeSpeed(int32_t raw) {
  NoSpeedTrace untraced;
  return NormalizeSpeedTraced(raw, untraced);
}

int32_t GetProcessorSpeed(const ProcessorRecord& record, Registry& registry, Clock& clock, Scheduler& scheduler,
                          SpeedCache& cache) {
  NoSpeedTrace untraced;
  return GetProcessorSpeedTraced(record, registry, clock, scheduler, cache, untraced);
}

}  // namespace tarnel
