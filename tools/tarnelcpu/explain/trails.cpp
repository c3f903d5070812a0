#include "explain/trails.h"

#include "identify/traced_pass.h"
#include "speed/traced_speed.h"

namespace tarnel::tool {

RegistryReading* SpeedTrail::Reading() {
  if (!readingOpen_) {
    if (readingCount == kMaxReadings) return nullptr;
    readings[readingCount++] = RegistryReading{};
    readingOpen_ = true;
  }
  return &readings[readingCount - 1];
}

void SpeedTrail::Step(SpeedStep step) {
  steps.Add(step);
  if (step == SpeedStep::kKeyNotOpened) {
    if (RegistryReading* reading = Reading()) reading->opened = false;
    readingOpen_ = false;
  } else if (step == SpeedStep::kNoValueRead) {
    Reading();  // a key that opened and has no value names at all still is a reading
    readingOpen_ = false;
  }
}

void SpeedTrail::RegistryQuery(const char* valueName, bool succeeded, uint32_t type, uint32_t size, bool holdsNumber,
                               int32_t number) {
  RegistryReading* reading = Reading();
  if (reading != nullptr && reading->queryCount < 3) {
    reading->queries[reading->queryCount++] = {valueName, succeeded, type, size, holdsNumber, number};
  }
  if (holdsNumber) readingOpen_ = false;
}

ProcessorRecord DetectWithTrail(CpuidSource& processor, PassTrail& trail) { return DetectTraced(processor, trail); }

int32_t GetProcessorSpeedWithTrail(const ProcessorRecord& record, Registry& registry, Clock& clock,
                                   Scheduler& scheduler, SpeedCache& cache, SpeedTrail& trail) {
  return GetProcessorSpeedTraced(record, registry, clock, scheduler, cache, trail);
}

int32_t NormalizeSpeedWithTrail(int32_t raw, SpeedTrail& trail) { return NormalizeSpeedTraced(raw, trail); }

}  // namespace tarnel::tool
