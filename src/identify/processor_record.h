// What the detection pass learns about the processor, as a value.
//
// `ProcessorRecord{}` is the state before any detection: all zero but
// `maxLevel`, which is -1 (a record of static storage starts so too). The
// arrays take their zeros from that value-initialisation rather than from
// member initialisers, which lets the compiler clear a new record instead of
// copying a 744-byte image of it into the DLL; so write the braces.
#pragma once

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
  int32_t maxLevel = -1;                     // EAX of leaf 0; -1 without CPUID
  uint32_t maxExtLevel = 0;                  // EAX of leaf 0x80000000, for the vendors asked
  uint32_t signature = 0;                    // EAX of leaf 1; 0x300 / 0x400 without CPUID
  uint32_t features = 0;                     // EDX of leaf 1
  uint32_t extFeatures = 0;                  // EDX of leaf 0x80000001
  int32_t descriptorCount = 0;               // bytes stored in `descriptors`, 0 to 512
};

}  // namespace tarnel
