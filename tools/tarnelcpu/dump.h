// The raw CPUID dump of a processor, in the format of `cpuid -r` that
// --replay reads back:
//
//     CPU 0:
//        0x00000001 0x00: eax=0x00a00f11 ebx=0x04100800 ecx=0xfffa3203 edx=0x178bfbfd
//
// Every basic leaf up to the maximum, every extended leaf up to the extended
// maximum (asked whatever the vendor: the dump is raw data, not detection),
// the sub-leaves of the leaves that have them, and leaf 2 as many times as
// its count byte says. Every enumeration ends at the leaf's own end marker
// or at a fixed bound, whichever comes first, so that a processor with
// broken answers still gives a finite dump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace tarnel::tool {

// Where a dump's answers come from: this processor, or a table in tests.
class CpuidSource {
 public:
  // False on a processor without CPUID (EFLAGS' ID bit cannot change).
  virtual bool HasCpuid() = 0;
  virtual CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) = 0;

 protected:
  ~CpuidSource() = default;
};

// The processor the tool runs on, through the x86 instructions.
class ThisProcessor final : public CpuidSource {
 public:
  bool HasCpuid() override;
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override;
};

// One line of a dump. Leaf 2's repeated executions are lines of sub-leaf 0,
// one after another: the reader takes repeated lines of a leaf as its
// successive executions.
struct DumpLine {
  uint32_t leaf = 0;
  uint32_t subLeaf = 0;
  CpuidRegisters registers;
};

// The bounds: no leaf gets more sub-leaves than this, and no range more
// leaves past its base (0 or 0x80000000) than kMaxLeafOffset.
constexpr uint32_t kMaxSubLeaves = 256;
constexpr uint32_t kMaxLeafOffset = 0xFFFF;

// Every line of one processor's dump, in the order `cpuid -r` writes them.
// Asks nothing of a processor without CPUID and then returns no line.
std::vector<DumpLine> ReadLeaves(CpuidSource& source);

// The lines as `cpuid -r` prints them, each ending in '\n'.
std::string FormatLines(const std::vector<DumpLine>& lines);

// What --dump says, and exits with 2, on a processor without CPUID.
constexpr const char* kNoCpuidProblem = "this processor has no CPUID instruction, so there is nothing to dump";

// The dump of the processor the caller runs on, headed "CPU 0:". Returns
// the problem, or an empty text with the dump appended to `out`.
std::string DumpCurrentProcessor(CpuidSource& source, std::string& out);

// One block headed "CPU n:" for each processor this process may run on, the
// thread pinned to each in turn (and its affinity restored afterwards).
// Returns the problem, or an empty text with the dump appended to `out`.
std::string DumpEveryProcessor(CpuidSource& source, std::string& out);

}  // namespace tarnel::tool
