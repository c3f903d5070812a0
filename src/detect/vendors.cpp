#include "detect/vendors.h"

#include "text/bounded_text.h"

namespace tarnel {

const VendorRow* FindVendor(const char* vendor) {
  for (const VendorRow& row : kVendors) {
    if (EqualsIgnoringCase(vendor, row.vendor)) return &row;
  }
  return nullptr;
}

}  // namespace tarnel
