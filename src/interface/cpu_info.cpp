// CpuInfo's identification member that belongs to the library frame.
#include "interface/cpu_info.h"

#include "text/bounded_text.h"

namespace tarnel {

// A null buffer receives nothing and gives back null: copying into it would
// crash the host.
char* CpuInfo::GetVendor(char* buffer, uint32_t length) {
  if (buffer == nullptr) return nullptr;
  BoundedCopy(buffer, record.vendor, length);
  return buffer;
}

}  // namespace tarnel
