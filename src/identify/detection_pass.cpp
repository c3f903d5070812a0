#include "identify/detection_pass.h"

#include "identify/traced_pass.h"

namespace tarnel {

int32_t Is80386(CpuidSource& processor) { return processor.AcBitChangeable() ? 0 : 1; }

ProcessorRecord Detect(CpuidSource& processor) {
  NoPassTrace untraced;
  return DetectTraced(processor, untraced);
}

}  // namespace tarnel
