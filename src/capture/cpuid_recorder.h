// A processor with every CPUID execution written down: what the dump of this
// processor adds to the walk, and the leaves an explanation may cite.
#pragma once

#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "replay/cpuid_dump.h"

namespace tarnel {

// The processor as the detection pass sees it, with every CPUID execution
// written down in order; the EFLAGS tests go to it unchanged.
class CpuidRecorder final : public CpuidSource {
 public:
  explicit CpuidRecorder(CpuidSource& processor) : processor_(processor) {}
  const Array<CpuidEntry>& Executions() const { return executions_; }

  bool IdBitChangeable() override { return processor_.IdBitChangeable(); }
  bool AcBitChangeable() override { return processor_.AcBitChangeable(); }
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override {
    const CpuidRegisters r = processor_.Cpuid(leaf, subLeaf);
    executions_.Append(CpuidEntry{leaf, subLeaf, r});
    return r;
  }

 private:
  CpuidSource& processor_;
  Array<CpuidEntry> executions_;
};

}  // namespace tarnel
