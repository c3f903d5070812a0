// The name lookup: the vendor's generic name first, then the first row of
// its table (or of the family-only table of every other vendor) that covers
// the family and model. Its steps are written once in traced_pass.h.
#include "identify/name_lookup.h"

#include "identify/traced_pass.h"

namespace tarnel {

int32_t LookupProcessorName(const ProcessorRecord& record, char* destination, uint32_t size) {
  NoPassTrace untraced;
  return LookupProcessorNameTraced(record, destination, size, untraced);
}

}  // namespace tarnel
