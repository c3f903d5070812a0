// CpuInfo: the per-call object through which every export reaches the
// processor record. It has no data; its constructor runs the detection pass
// the first time any export is called in the process.
#pragma once

#include <cstdint>

#include "detect/processor_record.h"

namespace tarnel {

class CpuInfo {
 public:
  // After the first pass this is one load and test of `detected`.
  CpuInfo() {
    if (record.detected.load(std::memory_order_acquire) == 0) DetectOnce();
  }

  // Detection (src/detect).
  int32_t Is80386();
  uint32_t GetProcessorSignature();
  uint32_t GetProcessorFeatures();
  uint32_t GetProcessorType();
  uint32_t GetProcessorFamily();
  uint32_t GetProcessorModel();
  uint32_t GetProcessorStepping();
  uint32_t GetMMXSupport();
  uint32_t Get3DNowSupport();
  int32_t HasDescriptor(int32_t value);

  // Identification (src/interface).
  char* GetVendor(char* buffer, uint32_t length);

  // Naming (src/naming).
  int32_t LookupProcessorName(char* destination, uint32_t size);
  int32_t GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes);

  // Speed (src/speed).
  int32_t GetProcessorSpeed();

 private:
  // Runs the pass on the first thread to get here; the others wait for it.
  void DetectOnce();
  // The detection pass itself.
  void Detect();
  void HarvestDescriptors();
};

}  // namespace tarnel

// The decoders are small enough to inline into every export.
#include "detect/decoding.h"
