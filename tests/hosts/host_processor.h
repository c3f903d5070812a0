// What the host learns from CPUID by executing it itself, read the way the
// library's detection rules say: the vendor of leaf 0, leaf 1 when leaf 0
// allows it, and the extended leaves only for the vendors whose row in the
// library's vendor table asks for them. The exports' results are checked
// against this.
#pragma once

#include <cstdint>
#include <string>

#include "identify/vendors/vendor_table.h"

namespace tarnel::hosts {

struct HostProcessor {
  std::string vendor;          // the 12 characters of leaf 0 (EBX, EDX, ECX)
  const VendorRow* vendorRow = nullptr;  // the vendor table's row of `vendor`; null for every other vendor
  int32_t maxLevel = -1;       // EAX of leaf 0
  bool asksExtendedLeaves = false;  // the vendor's row reads the extended leaves
  uint32_t maxExtLevel = 0;    // EAX of leaf 0x80000000, 0 when not asked
  uint32_t signature = 0;      // EAX of leaf 1, 0 without leaf 1
  uint32_t features = 0;       // EDX of leaf 1, 0 without leaf 1
  uint32_t extFeatures = 0;    // EDX of leaf 0x80000001, 0 when not read
  std::string brand;           // leaves 0x80000002-4 up to the first NUL, empty when not read
};

// Executes CPUID, so it needs a processor that has it: every machine that
// runs these hosts does. The library's answers without CPUID are checked on
// the simulated machine.
HostProcessor ReadHostProcessor();

// Vendor strings compare equal when they agree after mapping A-Z to a-z.
bool SameVendor(const std::string& vendor, const char* other);

}  // namespace tarnel::hosts
