// What each of the eleven exports returned, one call each: what a test host
// prints, key by key as the tool reports it (tools/tarnelcpu/report/keys.h).
#pragma once

#include <cstdint>
#include <string>

namespace tarnel::hosts {

struct ExportResults {
  std::string vendor;            // CPU_GetVendor, up to its first NUL
  uint32_t signature = 0;        // CPU_GetProcessorSignature
  uint32_t type = 0;             // CPU_GetProcessorType
  uint32_t family = 0;           // CPU_GetProcessorFamily
  uint32_t model = 0;            // CPU_GetProcessorModel: the family field, by design
  uint32_t stepping = 0;         // CPU_GetProcessorStepping
  uint32_t features = 0;         // CPU_GetProcessorFeatures
  uint32_t mmx = 0;              // CPU_GetMMXSupport
  uint32_t threeDNow = 0;        // CPU_Get3DNowSupport
  std::string name;              // CPU_GetProcessorName, addSuffixes 0; empty when it gave 0
  std::string nameWithSuffixes;  // CPU_GetProcessorName, addSuffixes 1
  int32_t speed = 0;             // CPU_GetProcessorSpeed; 0 when no speed was found
};

}  // namespace tarnel::hosts
