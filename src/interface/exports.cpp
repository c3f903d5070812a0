// The exports, one plain function each, as export_table.h lists them. Each
// makes sure the record is detected (the first call of any export in the
// process runs the pass), calls one function of it with its own arguments,
// and returns what that gives; the speed export answers a speed it found
// before without looking further.
#define TARNELCPU_BUILDING
#include "tarnelcpu.h"

#include "identify/decoding.h"
#include "identify/processor_name.h"
#include "interface/process_state.h"
#include "speed/speed.h"

using namespace tarnel;

extern "C" {

uint32_t TARNELCPU_CALL CPU_Get3DNowSupport(void) { return Get3DNowSupport(DetectedRecord()); }
uint32_t TARNELCPU_CALL CPU_GetMMXSupport(void) { return GetMMXSupport(DetectedRecord()); }
uint32_t TARNELCPU_CALL CPU_GetProcessorFamily(void) { return GetProcessorFamily(DetectedRecord()); }
uint32_t TARNELCPU_CALL CPU_GetProcessorFeatures(void) { return GetProcessorFeatures(DetectedRecord()); }

// One entry point for two names: the model export returns the family field.
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorModel(void) __attribute__((alias("CPU_GetProcessorFamily")));

int32_t TARNELCPU_CALL CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes) {
  return GetProcessorName(DetectedRecord(), buffer, length, addSuffixes);
}
uint32_t TARNELCPU_CALL CPU_GetProcessorSignature(void) { return GetProcessorSignature(DetectedRecord()); }
int32_t TARNELCPU_CALL CPU_GetProcessorSpeed(void) { return SpeedOfProcess(); }
uint32_t TARNELCPU_CALL CPU_GetProcessorStepping(void) { return GetProcessorStepping(DetectedRecord()); }
uint32_t TARNELCPU_CALL CPU_GetProcessorType(void) { return GetProcessorType(DetectedRecord()); }
char* TARNELCPU_CALL CPU_GetVendor(char* buffer, uint32_t length) { return GetVendor(DetectedRecord(), buffer, length); }

}  // extern "C"
