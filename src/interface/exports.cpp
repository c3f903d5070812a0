// The eleven exports. Each does the same four things: reserve a CpuInfo on
// its stack, construct it (the detection pass on the first call in the
// process), call one member with its own arguments, return what that gives.
#define TARNELCPU_BUILDING
#include "tarnelcpu.h"

#include "interface/cpu_info.h"

using tarnel::CpuInfo;

extern "C" {

uint32_t TARNELCPU_CALL CPU_Get3DNowSupport(void) { return CpuInfo().Get3DNowSupport(); }
uint32_t TARNELCPU_CALL CPU_GetMMXSupport(void) { return CpuInfo().GetMMXSupport(); }
uint32_t TARNELCPU_CALL CPU_GetProcessorFamily(void) { return CpuInfo().GetProcessorFamily(); }
uint32_t TARNELCPU_CALL CPU_GetProcessorFeatures(void) { return CpuInfo().GetProcessorFeatures(); }

// One entry point for two names: the model export returns the family field.
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorModel(void) __attribute__((alias("CPU_GetProcessorFamily")));

int32_t TARNELCPU_CALL CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes) {
  return CpuInfo().GetProcessorName(buffer, length, addSuffixes);
}
uint32_t TARNELCPU_CALL CPU_GetProcessorSignature(void) { return CpuInfo().GetProcessorSignature(); }
int32_t TARNELCPU_CALL CPU_GetProcessorSpeed(void) { return CpuInfo().GetProcessorSpeed(); }
uint32_t TARNELCPU_CALL CPU_GetProcessorStepping(void) { return CpuInfo().GetProcessorStepping(); }
uint32_t TARNELCPU_CALL CPU_GetProcessorType(void) { return CpuInfo().GetProcessorType(); }
char* TARNELCPU_CALL CPU_GetVendor(char* buffer, uint32_t length) { return CpuInfo().GetVendor(buffer, length); }

}  // extern "C"
