#include "identify/vendors/vendor_table.h"

#include "text/bounded_text.h"

namespace tarnel {

const VendorRow* FindVendor(const char* vendor) {
  for (const VendorRow& row : kVendors) {
    if (EqualsIgnoringCase(vendor, row.vendor)) return &row;
  }
  return nullptr;
}

bool ReadsExtendedLeaves(const char* vendor) {
  const VendorRow* row = FindVendor(vendor);
  return row != nullptr && row->readsExtendedLeaves;
}

}  // namespace tarnel
