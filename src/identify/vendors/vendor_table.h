// What the library does with each vendor string: one row a vendor. Adding a
// vendor is adding a file of its names to this folder and a row here.
// Vendor strings are compared without regard to ASCII letter case; a string
// without a row is read only through the standard leaves, never measured,
// and named by its family alone (other_vendors.h).
#pragma once

#include "identify/vendors/amd.h"
#include "identify/vendors/centaur.h"
#include "identify/vendors/cyrix.h"
#include "identify/vendors/intel.h"
#include "identify/vendors/name_rows.h"
#include "identify/vendors/other_vendors.h"

namespace tarnel {

struct VendorRow {
  const char* vendor;                // the 12 characters of CPUID leaf 0
  bool readsExtendedLeaves;          // asked for leaves 0x80000000 and up (brand string, 3DNow!)
  bool measuredForSpeed;             // its clock is measured when the registry holds no speed
  NameTable names;                   // its names by family and model
  DescriptorTable descriptorNames;   // for its rows of kind kByDescriptor
  const char* genericName;           // family, then model; the name when no row of `names` matches
};

// In the order the vendor strings are tested (each string matches one row at most).
inline constexpr VendorRow kVendors[] = {
    // vendor         extended  measured  names                    descriptor names                generic name
    {"GenuineIntel",  false,    true,     TableOf(kIntelNames),    TableOf(kIntelDescriptorNames), "Intel CPU - Family %d Model %d"},
    {"AuthenticAMD",  true,     false,    TableOf(kAmdNames),      kNoDescriptorNames,             "AMD CPU - Family %d Model %d"},
    {"CyrixInstead",  true,     false,    TableOf(kCyrixNames),    kNoDescriptorNames,             "Cyrix CPU - Family %d Model %d"},
    {"CentaurHauls",  true,     false,    TableOf(kCentaurNames),  kNoDescriptorNames,             "IDT CPU - Family %d Model %d"},
};

// The names of every vendor string without a row.
inline constexpr NameTable kOtherVendorTable = TableOf(kOtherVendorNames);

// The row of `vendor`, or null for every other vendor string.
const VendorRow* FindVendor(const char* vendor);

// Whether the detection pass asks `vendor`'s processor for its extended leaves.
bool ReadsExtendedLeaves(const char* vendor);

}  // namespace tarnel
