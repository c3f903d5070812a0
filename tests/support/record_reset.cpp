#include <cstring>

#include "detect/processor_record.h"
#include "simulated_test.h"

namespace tarnel {

void ResetProcessorRecord() {
  std::memset(record.descriptors, 0, sizeof record.descriptors);
  std::memset(record.vendor, 0, sizeof record.vendor);
  std::memset(record.name, 0, sizeof record.name);
  std::memset(record.brand, 0, sizeof record.brand);
  record.maxLevel = -1;
  record.maxExtLevel = 0;
  record.signature = 0;
  record.features = 0;
  record.extFeatures = 0;
  record.speedMHz.store(0);
  record.descriptorCount = 0;
  record.detected.store(0);
  detectionClaimed.store(0);
}

}  // namespace tarnel
