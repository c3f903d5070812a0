#include "identify/decoding.h"

#include "text/bounded_text.h"

namespace tarnel {

char* GetVendor(const ProcessorRecord& r, char* buffer, uint32_t length) {
  if (buffer == nullptr) return nullptr;
  BoundedCopy(buffer, r.vendor, length);
  return buffer;
}

}  // namespace tarnel
