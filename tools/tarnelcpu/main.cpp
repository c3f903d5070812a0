// Prints what the eleven exports report for this processor.
#include <cstdio>

#include "tarnelcpu.h"

int main() {
  char vendor[13] = {};
  char name[128] = {};
  char nameWithSuffixes[128] = {};
  CPU_GetVendor(vendor, sizeof vendor);
  CPU_GetProcessorName(name, sizeof name, 0);
  CPU_GetProcessorName(nameWithSuffixes, sizeof nameWithSuffixes, 1);
  std::printf("vendor     %s\n", vendor);
  std::printf("signature  0x%08X (type %u, family %u, stepping %u)\n", CPU_GetProcessorSignature(),
              CPU_GetProcessorType(), CPU_GetProcessorFamily(), CPU_GetProcessorStepping());
  std::printf("features   0x%08X  MMX 0x%08X  3DNow! 0x%08X\n", CPU_GetProcessorFeatures(), CPU_GetMMXSupport(),
              CPU_Get3DNowSupport());
  std::printf("name       %s\n", name);
  std::printf("           %s\n", nameWithSuffixes);
  std::printf("speed      %d MHz\n", CPU_GetProcessorSpeed());
  return 0;
}
