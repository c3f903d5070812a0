// The processor's own answers: CPUID, and the two EFLAGS tests that tell
// whether it has CPUID at all and, when it has not, whether it is an 80386.
// The real processor, the simulated one of the tests and a recorded dump
// (replay/replayed_machine.h) each are one.
#pragma once

#include <cstdint>

namespace tarnel {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

class CpuidSource {
 public:
  // EFLAGS ID-bit test: true when bit 21 can be inverted, i.e. CPUID exists.
  virtual bool IdBitChangeable() = 0;
  // EFLAGS AC-bit test: false on an 80386, whose bit 18 cannot be changed.
  virtual bool AcBitChangeable() = 0;
  // CPUID with `leaf` in EAX and `subLeaf` in ECX. The detection pass reads
  // leaves whose answer does not depend on ECX and asks them with sub-leaf 0;
  // the dump of a processor asks every sub-leaf of the leaves that have them.
  virtual CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) = 0;

 protected:
  constexpr CpuidSource() = default;
  ~CpuidSource() = default;
};

}  // namespace tarnel
