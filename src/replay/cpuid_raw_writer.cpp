#include "replay/cpuid_raw_writer.h"

namespace tarnel {

namespace {

constexpr uint32_t kBasicBase = 0x00000000;
constexpr uint32_t kHypervisorBase = 0x40000000;
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kTransmetaBase = 0x80860000;  // Transmeta's processors
constexpr uint32_t kCentaurBase = 0xC0000000;    // Centaur's, VIA's and Zhaoxin's
// Leaf 1 ECX bit 31: a hypervisor says it is there, and answers from 0x40000000 on.
constexpr uint32_t kHypervisorBit = 0x80000000;
// A hypervisor's range is 256 leaves: beyond them, its maximum is no maximum.
constexpr uint32_t kHypervisorLeaves = 0xFF;
constexpr uint32_t kDescriptorLeaf = 2;
constexpr uint32_t kExecutionCountMask = 0xFF;  // leaf 2: the low byte of EAX
constexpr uint32_t kXsaveLastComponent = 62;   // sub-leaves 2..62 describe state components
constexpr uint32_t kLastMaskBit = 31;

enum class Register : uint8_t { kEax, kEbx, kEcx, kEdx };

uint32_t RegisterValue(const CpuidRegisters& r, Register which) {
  switch (which) {
    case Register::kEax: return r.eax;
    case Register::kEbx: return r.ebx;
    case Register::kEcx: return r.ecx;
    case Register::kEdx: return r.edx;
  }
  return 0;
}

// How the sub-leaves after sub-leaf 0 are found. Sub-leaf 0 is always
// written, so that every leaf up to the maximum is in the dump.
enum class Walk : uint8_t {
  kUpToCount,        // 1 .. the field of sub-leaf 0, a count of further sub-leaves
  kThroughEndMarker, // on from `first`, each written, up to and including the first whose field is 0
  kWhileValid,       // on from 1 while the field is not 0; the first with 0 is not written
  kBitsOf,           // each n in 1..31 whose bit is set in the field of sub-leaf 0
  kXsaveComponents,  // 1, then each n in 2..62 set in sub-leaf 0's EDX:EAX or sub-leaf 1's EDX:ECX
};

struct SubLeafRule {
  uint32_t leaf;
  Walk walk;
  Register where;  // the register that holds the field
  uint32_t field;  // its bits
  uint8_t first;   // kThroughEndMarker: sub-leaves before this one are written without a test
};

// The leaves with sub-leaves and where each enumeration ends, as `cpuid -r`
// (Debian's cpuid 20230120) walks them; 0x1E and 0x24 from the Intel SDM
// (sub-leaf 0's EAX is the highest sub-leaf). Every other leaf, 0x1A
// (hybrid information, one sub-leaf) among them, is dumped at sub-leaf 0.
// clang-format off
constexpr SubLeafRule kSubLeafRules[] = {
    // leaf       walk                      where           field        first
    {0x00000004, Walk::kThroughEndMarker, Register::kEax, 0x0000001F,  0},  // cache type 0: no more caches
    {0x00000007, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // highest sub-leaf
    {0x0000000B, Walk::kThroughEndMarker, Register::kEcx, 0x0000FF00,  0},  // level type 0: invalid
    {0x0000000D, Walk::kXsaveComponents,  Register::kEax, 0x00000000,  0},  // state components
    {0x0000000F, Walk::kBitsOf,           Register::kEdx, 0x00000002,  0},  // L3 monitoring
    {0x00000010, Walk::kBitsOf,           Register::kEbx, 0xFFFFFFFE,  0},  // allocation resource types
    {0x00000012, Walk::kThroughEndMarker, Register::kEax, 0x0000000F,  2},  // SGX: section type 0: invalid
    {0x00000014, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // processor trace
    {0x00000017, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // SoC vendor
    {0x00000018, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // address translation
    {0x0000001B, Walk::kThroughEndMarker, Register::kEax, 0x00000FFF,  1},  // PCONFIG: type 0: invalid
    {0x0000001D, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // tile palettes
    {0x0000001E, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // TMUL
    {0x0000001F, Walk::kThroughEndMarker, Register::kEcx, 0x0000FF00,  1},  // level type 0: invalid
    {0x00000020, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // HRESET
    {0x00000023, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // performance monitoring
    {0x00000024, Walk::kUpToCount,        Register::kEax, 0xFFFFFFFF,  0},  // AVX10
    {0x8000001D, Walk::kWhileValid,       Register::kEax, 0x0000001F,  0},  // cache type 0: no more caches
    {0x80000020, Walk::kBitsOf,           Register::kEbx, 0xFFFFFFFE,  0},  // QoS resource types
    {0x80000026, Walk::kThroughEndMarker, Register::kEcx, 0x0000FF00,  1},  // level type 0: invalid
};
// clang-format on

const SubLeafRule* RuleFor(uint32_t leaf) {
  for (const SubLeafRule& rule : kSubLeafRules) {
    if (rule.leaf == leaf) return &rule;
  }
  return nullptr;
}

class LeafReader {
 public:
  LeafReader(CpuidSource& processor, Array<CpuidEntry>& lines) : processor_(processor), lines_(lines) {}

  // Executes `leaf` at `subLeaf`, writes the line and returns the answer.
  CpuidRegisters Write(uint32_t leaf, uint32_t subLeaf) {
    const CpuidRegisters r = processor_.Cpuid(leaf, subLeaf);
    lines_.Append(CpuidEntry{leaf, subLeaf, r});
    return r;
  }

  void WriteLeaf(uint32_t leaf) {
    if (leaf == kDescriptorLeaf) return WriteDescriptorExecutions();
    const CpuidRegisters first = Write(leaf, 0);
    if (const SubLeafRule* rule = RuleFor(leaf)) WriteSubLeaves(*rule, first);
  }

 private:
  // The count byte of the first execution says how many executions give all
  // descriptors; a count of 0 still means the one that was made.
  void WriteDescriptorExecutions() {
    const uint32_t count = Write(kDescriptorLeaf, 0).eax & kExecutionCountMask;
    for (uint32_t execution = 1; execution < count; ++execution) Write(kDescriptorLeaf, 0);
  }

  void WriteSubLeaves(const SubLeafRule& rule, const CpuidRegisters& first) {
    const uint32_t field = RegisterValue(first, rule.where) & rule.field;
    switch (rule.walk) {
      case Walk::kUpToCount:
        for (uint32_t sub = 1; sub <= field && sub < kMaxSubLeaves; ++sub) Write(rule.leaf, sub);
        return;
      case Walk::kThroughEndMarker: {
        if (rule.first == 0 && field == 0) return;
        for (uint32_t sub = 1; sub < kMaxSubLeaves; ++sub) {
          const CpuidRegisters r = Write(rule.leaf, sub);
          if (sub >= rule.first && (RegisterValue(r, rule.where) & rule.field) == 0) return;
        }
        return;
      }
      case Walk::kWhileValid: {
        if (field == 0) return;
        for (uint32_t sub = 1; sub < kMaxSubLeaves; ++sub) {
          const CpuidRegisters r = processor_.Cpuid(rule.leaf, sub);
          if ((RegisterValue(r, rule.where) & rule.field) == 0) return;
          lines_.Append(CpuidEntry{rule.leaf, sub, r});
        }
        return;
      }
      case Walk::kBitsOf:
        for (uint32_t sub = 1; sub <= kLastMaskBit; ++sub) {
          if ((field >> sub) & 1) Write(rule.leaf, sub);
        }
        return;
      case Walk::kXsaveComponents: {
        const CpuidRegisters second = Write(rule.leaf, 1);
        // Components the XCR0 register can enable, and those IA32_XSS can.
        const uint64_t userComponents = (uint64_t{first.edx} << 32) | first.eax;
        const uint64_t supervisorComponents = (uint64_t{second.edx} << 32) | second.ecx;
        const uint64_t components = userComponents | supervisorComponents;
        for (uint32_t sub = 2; sub <= kXsaveLastComponent; ++sub) {
          if ((components >> sub) & 1) Write(rule.leaf, sub);
        }
        return;
      }
    }
  }

  CpuidSource& processor_;
  Array<CpuidEntry>& lines_;
};

// Leaves `base` + 1 up to `maximum`, never more than kMaxLeafOffset past the base.
void WriteRange(LeafReader& reader, uint32_t base, uint32_t maximum) {
  const uint32_t last = maximum - base > kMaxLeafOffset ? base + kMaxLeafOffset : maximum;
  for (uint32_t leaf = base + 1; leaf <= last; ++leaf) reader.WriteLeaf(leaf);
}

// Whether `maximum`, the EAX of a range's first leaf, lies in the range:
// only then is it one. Processors without the range answer its leaves with
// whatever they please (often the highest basic leaf's values).
bool MaximumOfRange(uint32_t maximum, uint32_t base, uint32_t span) {
  return maximum >= base && maximum - base <= span;
}

// A range that only some processors have (0x80860000, 0xC0000000): written
// when its first leaf answers a maximum in it, and otherwise not at all.
void WriteRangeWhereAnswered(CpuidSource& processor, LeafReader& reader, uint32_t base) {
  const uint32_t maximum = processor.Cpuid(base, 0).eax;
  if (!MaximumOfRange(maximum, base, kMaxLeafOffset)) return;
  reader.Write(base, 0);
  WriteRange(reader, base, maximum);
}

// The hypervisor's leaves: where leaf 1 says a hypervisor is there, its
// first leaf in any case; and its range where that leaf answers a maximum in
// it, hypervisor bit or not (an emulator may answer the range without it).
void WriteHypervisorRange(CpuidSource& processor, LeafReader& reader, bool hypervisorBit) {
  const uint32_t maximum = processor.Cpuid(kHypervisorBase, 0).eax;
  const bool answered = MaximumOfRange(maximum, kHypervisorBase, kHypervisorLeaves);
  if (!hypervisorBit && !answered) return;
  reader.Write(kHypervisorBase, 0);
  if (answered) WriteRange(reader, kHypervisorBase, maximum);
}

}  // namespace

Array<CpuidEntry> WalkLeaves(CpuidSource& processor) {
  Array<CpuidEntry> lines;
  if (!processor.IdBitChangeable()) return lines;
  LeafReader reader(processor, lines);

  // Leaf 0's EAX is the highest basic leaf.
  reader.WriteLeaf(kBasicBase);
  const uint32_t basicMaximum = lines[0].registers.eax;
  WriteRange(reader, kBasicBase, basicMaximum);

  // The ranges in ascending order, as `cpuid -r` writes them.
  const bool hypervisorBit = lines.Size() > 1 && lines[1].leaf == 1 && (lines[1].registers.ecx & kHypervisorBit) != 0;
  WriteHypervisorRange(processor, reader, hypervisorBit);

  // Every vendor is asked. Only an answer that looks like an extended
  // maximum is one: processors without extended leaves answer 0x80000000
  // with whatever they please (often the highest basic leaf's values).
  const uint32_t extendedMaximum = reader.Write(kExtendedBase, 0).eax;
  if (extendedMaximum >= kExtendedBase && extendedMaximum - kExtendedBase <= kMaxLeafOffset) {
    WriteRange(reader, kExtendedBase, extendedMaximum);
  }
  WriteRangeWhereAnswered(processor, reader, kTransmetaBase);
  WriteRangeWhereAnswered(processor, reader, kCentaurBase);
  return lines;
}

void AppendLines(TextBuffer& out, const Array<CpuidEntry>& lines) {
  for (const CpuidEntry& line : lines) {
    out.Append("   0x").AppendHex(line.leaf, 8).Append(" 0x").AppendHex(line.subLeaf, 2);
    out.Append(": eax=0x").AppendHex(line.registers.eax, 8);
    out.Append(" ebx=0x").AppendHex(line.registers.ebx, 8);
    out.Append(" ecx=0x").AppendHex(line.registers.ecx, 8);
    out.Append(" edx=0x").AppendHex(line.registers.edx, 8).Append('\n');
  }
}

void AppendBlock(TextBuffer& out, uint32_t number, const Array<CpuidEntry>& lines) {
  out.Append("CPU ").AppendUnsigned(number).Append(":\n");
  AppendLines(out, lines);
}

}  // namespace tarnel
