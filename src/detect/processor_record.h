// The process-wide detection results. Written by the detection pass once per
// process (and `speedMHz` by the speed export); read everywhere else through
// CpuInfo's members.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarnel {

constexpr int32_t kDescriptorCapacity = 512;
constexpr uint32_t kVendorSize = 16;
constexpr uint32_t kNameSize = 128;
constexpr uint32_t kBrandSize = 64;

struct ProcessorRecord {
  uint8_t descriptors[kDescriptorCapacity];  // leaf-2 bytes in harvest order
  char vendor[kVendorSize];                  // 12 characters and NULs; empty without CPUID
  char name[kNameSize];                      // brand string, or the name from the tables
  char brand[kBrandSize];                    // leaves 0x80000002-4; empty when not read
  int32_t maxLevel;                          // EAX of leaf 0; -1 without CPUID
  uint32_t maxExtLevel;                      // EAX of leaf 0x80000000, for the vendors asked
  uint32_t signature;                        // EAX of leaf 1; 0x300 / 0x400 without CPUID
  uint32_t features;                         // EDX of leaf 1
  uint32_t extFeatures;                      // EDX of leaf 0x80000001
  // A speed above 0 is cached. Atomic because threads may store it at once.
  std::atomic<int32_t> speedMHz;
  int32_t descriptorCount;                   // bytes stored in `descriptors`, 0 to 512
  // 1 once the pass has completed. Stored with release order after every
  // other field, so a thread that loads 1 (acquire) sees the whole record.
  std::atomic<int32_t> detected;
};

extern ProcessorRecord record;

// The one-time guard of the detection pass: the first thread to set it runs
// the pass, every other thread waits for `detected`.
extern std::atomic<int32_t> detectionClaimed;

}  // namespace tarnel
