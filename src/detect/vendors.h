// What the library does with each vendor string: one row a vendor. Adding a
// vendor is adding a row. Vendor strings are compared without regard to
// ASCII letter case; a string without a row is read only through the
// standard leaves, never measured, and named by its family alone.
#pragma once

#include "naming/name_tables.h"

namespace tarnel {

struct VendorRow {
  const char* vendor;          // the 12 characters of CPUID leaf 0
  bool readsExtendedLeaves;    // asked for leaves 0x80000000 and up (brand string, 3DNow!)
  bool measuredForSpeed;       // its clock is measured when the registry holds no speed
  NameTable names;             // its names by family and model
  const char* genericName;     // family, then model; the name when no row of `names` matches
};

// In the order the vendor strings are tested (each string matches one row at most).
inline constexpr VendorRow kVendors[] = {
    // vendor          extended  measured  names                      generic name
    {"GenuineIntel",   false,    true,     TableOf(kIntelNames),      "Intel CPU - Family %d Model %d"},
    {"AuthenticAMD",   true,     false,    TableOf(kAmdNames),        "AMD CPU - Family %d Model %d"},
    {"CyrixInstead",   true,     false,    TableOf(kCyrixNames),      "Cyrix CPU - Family %d Model %d"},
    {"CentaurHauls",   true,     false,    TableOf(kCentaurNames),    "IDT CPU - Family %d Model %d"},
};

// The row of `vendor`, or null for every other vendor string.
const VendorRow* FindVendor(const char* vendor);

}  // namespace tarnel
