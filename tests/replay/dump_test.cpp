// tarnelcpu --dump: which leaves and sub-leaves a processor's dump holds and
// where each enumeration stops (end markers, counts, masks, and the fixed
// bounds that hold against processors whose answers never end), that it
// holds whatever the detection pass reads, the line format, the reader
// taking a dump back, and the sub-leaf CPUID of this processor.
#include "capture/live_dump.h"
#include "replay/cpuid_raw_writer.h"
#include "replay/dump_formats.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/real_machine.h"
#include "platform/simulated/simulated_machine.h"
#include "platform/x86/instructions.h"
#include "replay/cpuid_dump.h"

namespace tarnel {

bool operator==(const CpuidRegisters& a, const CpuidRegisters& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

namespace {

using LeafAndSub = std::pair<uint32_t, uint32_t>;
using Lines = std::vector<CpuidEntry>;

constexpr uint32_t kExtendedBase = 0x80000000;

Lines LinesOfDump(CpuidSource& processor) {
  const Array<CpuidEntry> lines = ReadLeaves(processor);
  return Lines(lines.begin(), lines.end());
}

// The (leaf, sub-leaf) of every line for `leaf`, in dump order.
std::vector<LeafAndSub> LinesOf(const Lines& lines, uint32_t leaf) {
  std::vector<LeafAndSub> found;
  for (const CpuidEntry& line : lines) {
    if (line.leaf == leaf) found.emplace_back(line.leaf, line.subLeaf);
  }
  return found;
}

std::vector<LeafAndSub> SubLeaves(uint32_t leaf, std::vector<uint32_t> subLeaves) {
  std::vector<LeafAndSub> expected;
  for (uint32_t sub : subLeaves) expected.emplace_back(leaf, sub);
  return expected;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> range;
  for (uint32_t n = first; n <= last; ++n) range.push_back(n);
  return range;
}

// A processor answering from tables: by leaf and sub-leaf, else one answer
// for every sub-leaf of a leaf (as a leaf without sub-leaves ignores ECX),
// else zeros; its highest leaf (basic or extended) is `leaf`.
void WithHighestLeaf(SimulatedMachine& machine, uint32_t leaf, const std::map<LeafAndSub, CpuidRegisters>& answers,
                     const std::map<uint32_t, CpuidRegisters>& everySubLeaf = {}) {
  for (const auto& [key, registers] : answers) machine.SetSubLeaf(key.first, key.second, registers);
  for (const auto& [everyLeaf, registers] : everySubLeaf) machine.SetLeaf(everyLeaf, registers);
  if (leaf >= kExtendedBase) {
    machine.SetSubLeaf(0, 0, {1, 0, 0, 0});
    machine.SetSubLeaf(kExtendedBase, 0, {leaf, 0, 0, 0});
  } else {
    machine.SetSubLeaf(0, 0, {leaf, 0, 0, 0});
  }
}

struct SubLeafCase {
  const char* name;
  uint32_t leaf;
  std::map<LeafAndSub, CpuidRegisters> answers;
  std::map<uint32_t, CpuidRegisters> everySubLeaf;
  std::vector<uint32_t> expected;  // the sub-leaves dumped
};

const SubLeafCase kSubLeafCases[] = {
    // name, leaf, answers {{leaf, sub}, {eax, ebx, ecx, edx}}, the same for every sub-leaf, sub-leaves dumped
    {"leaf 4 up to and including the null cache", 0x04,
     {{{0x04, 0}, {0x121, 0, 0, 0}}, {{0x04, 1}, {0x122, 0, 0, 0}}, {{0x04, 2}, {0x143, 0, 0, 0}}, {{0x04, 3}, {0, 0, 0, 0}}},
     {}, {0, 1, 2, 3}},
    {"leaf 4 without caches: sub-leaf 0 alone", 0x04, {}, {}, {0}},
    {"leaf 4 that never ends is cut at the bound", 0x04, {}, {{0x04, {0x121, 0, 0, 0}}}, Range(0, kMaxSubLeaves - 1)},
    {"leaf 7 up to sub-leaf 0's EAX", 0x07, {{{0x07, 0}, {2, 0, 0, 0}}}, {}, {0, 1, 2}},
    {"leaf 7 with an absurd count is cut at the bound", 0x07, {{{0x07, 0}, {0xFFFFFFFF, 0, 0, 0}}}, {},
     Range(0, kMaxSubLeaves - 1)},
    {"leaf 0xB up to and including level type 0", 0x0B,
     {{{0x0B, 0}, {1, 2, 0x100, 0}}, {{0x0B, 1}, {4, 16, 0x201, 0}}, {{0x0B, 2}, {0, 0, 0x002, 0}}}, {}, {0, 1, 2}},
    {"leaf 0xB that never ends is cut at the bound", 0x0B, {}, {{0x0B, {1, 2, 0x100, 0}}},
     Range(0, kMaxSubLeaves - 1)},
    {"leaf 0xD: 0, 1 and the components XCR0 or IA32_XSS can enable", 0x0D,
     {{{0x0D, 0}, {0x207, 0, 0, 0x1}}, {{0x0D, 1}, {0xF, 0, 0x1800, 0}}}, {}, {0, 1, 2, 9, 11, 12, 32}},
    {"leaf 0xD with every bit set stops at component 62", 0x0D,
     {{{0x0D, 0}, {0xFFFFFFFF, 0, 0, 0xFFFFFFFF}}}, {}, Range(0, 62)},
    {"leaf 0xF: sub-leaf 1 when EDX bit 1 says L3 monitoring", 0x0F, {{{0x0F, 0}, {0, 0, 0, 0x6}}}, {}, {0, 1}},
    {"leaf 0x10: the resource types set in EBX", 0x10, {{{0x10, 0}, {0, 0x80000007, 0, 0}}}, {}, {0, 1, 2, 31}},
    {"leaf 0x12: 0, 1, then sections up to and including an invalid one", 0x12,
     {{{0x12, 0}, {1, 0, 0, 0}}, {{0x12, 2}, {1, 0, 0, 0}}, {{0x12, 3}, {1, 0, 0, 0}}}, {}, {0, 1, 2, 3, 4}},
    {"leaf 0x12 whose sections never end is cut at the bound", 0x12, {}, {{0x12, {1, 0, 0, 0}}},
     Range(0, kMaxSubLeaves - 1)},
    {"leaf 0x1A: one sub-leaf", 0x1A, {}, {{0x1A, {0x40000001, 0, 0, 0}}}, {0}},
    {"leaf 0x1B up to and including type 0", 0x1B, {{{0x1B, 1}, {1, 0, 0, 0}}}, {}, {0, 1, 2}},
    {"leaf 0x1F tests level types from sub-leaf 1", 0x1F, {{{0x1F, 1}, {0, 0, 0x201, 0}}}, {}, {0, 1, 2}},
    {"leaf 0x24 up to sub-leaf 0's EAX", 0x24, {{{0x24, 0}, {1, 0, 0, 0}}}, {}, {0, 1}},
    {"leaf 0x8000001D while valid; the null cache is not written", 0x8000001D,
     {{{0x8000001D, 0}, {0x121, 0, 0, 0}}, {{0x8000001D, 1}, {0x143, 0, 0, 0}}, {{0x8000001D, 2}, {0x100, 5, 6, 7}}}, {},
     {0, 1}},
    {"leaf 0x8000001D without caches: sub-leaf 0 alone", 0x8000001D, {}, {{0x8000001D, {0x100, 1, 2, 3}}}, {0}},
    {"leaf 0x8000001D that never ends is cut at the bound", 0x8000001D, {}, {{0x8000001D, {0x121, 0, 0, 0}}},
     Range(0, kMaxSubLeaves - 1)},
    {"leaf 0x80000020: the resource types set in EBX", 0x80000020, {{{0x80000020, 0}, {0, 0x6, 0, 0}}}, {}, {0, 1, 2}},
    {"leaf 0x80000026 tests level types from sub-leaf 1", 0x80000026, {{{0x80000026, 1}, {0, 0, 0x200, 0}}}, {},
     {0, 1, 2}},
};

TEST(DumpSubLeaves, EachLeafEndsAtItsMarkerOrTheBound) {
  for (const SubLeafCase& c : kSubLeafCases) {
    SimulatedMachine machine;
    WithHighestLeaf(machine, c.leaf, c.answers, c.everySubLeaf);
    EXPECT_EQ(LinesOf(LinesOfDump(machine), c.leaf), SubLeaves(c.leaf, c.expected)) << c.name;
  }
}

TEST(DumpSubLeaves, SubLeavesCarryTheirOwnAnswers) {
  SimulatedMachine machine;
  WithHighestLeaf(machine, 0x0B, {{{0x0B, 0}, {1, 2, 0x100, 7}}, {{0x0B, 1}, {4, 16, 0x201, 7}}});
  const Lines lines = LinesOfDump(machine);
  std::vector<CpuidRegisters> leafB;
  for (const CpuidEntry& line : lines) {
    if (line.leaf == 0x0B) leafB.push_back(line.registers);
  }
  const std::vector<CpuidRegisters> expected = {{1, 2, 0x100, 7}, {4, 16, 0x201, 7}, {0, 0, 0, 0}};
  EXPECT_EQ(leafB, expected);
}

TEST(DumpDescriptors, Leaf2IsExecutedAsOftenAsItsCountByteSays) {
  const std::vector<CpuidRegisters> executions = {{0x03020103, 1, 2, 3}, {0x00000000, 4, 5, 6}, {0x00000000, 7, 8, 9}};
  const struct {
    const char* name;
    uint32_t count;
    size_t lines;
  } cases[] = {
      // name                      count byte  lines of leaf 2
      {"three executions",          3,          3},
      {"one execution",             1,          1},
      {"a count of 0 is still one", 0,          1},
      {"the largest count",         255,        255},
  };
  for (const auto& c : cases) {
    SimulatedMachine machine;
    WithHighestLeaf(machine, 2, {});
    std::vector<CpuidRegisters> answers = executions;
    answers[0].eax = (executions[0].eax & ~0xFFu) | c.count;
    machine.cpuid[2] = answers;
    const Lines lines = LinesOfDump(machine);
    Lines leaf2;
    for (const CpuidEntry& line : lines) {
      if (line.leaf == 2) leaf2.push_back(line);
    }
    ASSERT_EQ(leaf2.size(), c.lines) << c.name;
    for (size_t i = 0; i < leaf2.size(); ++i) {
      // Successive executions, each as sub-leaf 0: the reader's form of repetition.
      EXPECT_EQ(leaf2[i].subLeaf, 0u) << c.name;
      EXPECT_EQ(leaf2[i].registers, answers[i < answers.size() ? i : answers.size() - 1])
          << c.name << ", execution " << i;
    }
  }
}

TEST(DumpRanges, BasicAndExtendedLeavesUpToTheirMaximaWithinTheBound) {
  const struct {
    const char* name;
    uint32_t basicMaximum;
    uint32_t extendedAnswer;  // EAX of 0x80000000
    uint32_t lastBasic;
    uint32_t lastExtended;    // 0x80000000 alone when it is no maximum
  } cases[] = {
      // name                                            basic max   0x80000000 EAX  last basic  last extended
      {"both ranges",                                    3,          0x80000004,     3,          0x80000004},
      {"a Pentium's answer to 0x80000000 is no maximum", 3,          0x00000543,     3,          0x80000000},
      {"0x80000000 that names only itself",              1,          0x80000000,     1,          0x80000000},
      {"the highest extended maximum believed",          1,          0x8000FFFF,     1,          0x8000FFFF},
      {"an extended maximum beyond the bound",           1,          0x80010000,     1,          0x80000000},
      {"an extended maximum of all ones",                1,          0xFFFFFFFF,     1,          0x80000000},
      {"a basic maximum beyond the bound is cut",        0xFFFFFFFF, 0,              0xFFFF,     0x80000000},
  };
  for (const auto& c : cases) {
    SimulatedMachine machine;
    machine.SetSubLeaf(0, 0, {c.basicMaximum, 0x756E6547, 0x6C65746E, 0x49656E69});
    machine.SetSubLeaf(kExtendedBase, 0, {c.extendedAnswer, 0, 0, 0});
    const Lines lines = LinesOfDump(machine);
    uint32_t lastBasic = 0;
    uint32_t lastExtended = 0;
    uint32_t previous = 0;
    bool ascending = true;
    for (const CpuidEntry& line : lines) {
      ascending = ascending && line.leaf >= previous;
      previous = line.leaf;
      (line.leaf < kExtendedBase ? lastBasic : lastExtended) = line.leaf;
    }
    EXPECT_TRUE(ascending) << c.name;
    EXPECT_EQ(lines.front().leaf, 0u) << c.name;
    EXPECT_EQ(lastBasic, c.lastBasic) << c.name;
    EXPECT_EQ(lastExtended, c.lastExtended) << c.name;
    // Every leaf of both ranges is there, none twice at sub-leaf 0.
    EXPECT_EQ(LinesOf(lines, c.lastBasic).front().second, 0u) << c.name;
    EXPECT_EQ(LinesOf(lines, kExtendedBase).size(), 1u) << c.name;
  }
}

// The ranges only some processors have: the hypervisor's where leaf 1 says
// there is one or its first leaf answers a maximum in its 256 leaves, and
// Transmeta's and Centaur's where their first leaf answers a maximum in them.
TEST(DumpRanges, TheHypervisorsAndTheOtherRangesWhereAnswered) {
  constexpr uint32_t kBit = 0x80000000;  // leaf 1 ECX bit 31
  const struct {
    const char* name;
    uint32_t leaf1Ecx;
    uint32_t hypervisorAnswer;  // EAX of 0x40000000
    uint32_t transmetaAnswer;   // EAX of 0x80860000
    uint32_t centaurAnswer;     // EAX of 0xC0000000
    std::vector<uint32_t> written;  // the leaves of the three ranges the dump holds
  } cases[] = {
      {"a hypervisor's range up to its maximum", kBit, 0x40000002, 0, 0, {0x40000000, 0x40000001, 0x40000002}},
      {"the bit with a maximum beyond 256 leaves: the first leaf alone", kBit, 0x40000100, 0, 0, {0x40000000}},
      {"the bit and a leaf that answers zeros: the first leaf alone", kBit, 0, 0, 0, {0x40000000}},
      {"a maximum in the range without the bit", 0, 0x40000001, 0, 0, {0x40000000, 0x40000001}},
      {"neither: no hypervisor's leaf", 0, 0x00000016, 0, 0, {}},
      {"Transmeta's range", 0, 0, 0x80860002, 0, {0x80860000, 0x80860001, 0x80860002}},
      {"Centaur's range", 0, 0, 0, 0xC0000001, {0xC0000000, 0xC0000001}},
      {"answers that are no maxima", 0, 0, 0x00000016, 0x80000008, {}},
  };
  for (const auto& c : cases) {
    SimulatedMachine machine;
    machine.SetSubLeaf(0, 0, {1, 0x756E6547, 0x6C65746E, 0x49656E69});
    machine.SetSubLeaf(1, 0, {0x306C3, 0, c.leaf1Ecx, 0});
    machine.SetSubLeaf(0x40000000, 0, {c.hypervisorAnswer, 0x4B4D564B, 0x564B4D56, 0x4D});
    machine.SetSubLeaf(0x80860000, 0, {c.transmetaAnswer, 0, 0, 0});
    machine.SetSubLeaf(0xC0000000, 0, {c.centaurAnswer, 0, 0, 0});
    const Lines lines = LinesOfDump(machine);
    std::vector<uint32_t> written;
    uint32_t previous = 0;
    bool ascending = true;
    for (const CpuidEntry& line : lines) {
      ascending = ascending && line.leaf >= previous;
      previous = line.leaf;
      const bool optional = (line.leaf & 0xFFFFFF00) == 0x40000000 || (line.leaf & 0xFFFF0000) == 0x80860000 ||
                            (line.leaf & 0xFFFF0000) == 0xC0000000;
      if (optional) written.push_back(line.leaf);
    }
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_TRUE(ascending) << c.name;
  }
}

TEST(DumpWithoutCpuid, NothingIsAskedAndThereIsNoDump) {
  SimulatedMachine machine;
  machine.idBitChangeable = false;
  EXPECT_TRUE(LinesOfDump(machine).empty());
  TextBuffer out;
  EXPECT_FALSE(AppendDump(out, machine, 0));
  EXPECT_EQ(out.View(), TextView(""));
  EXPECT_EQ(machine.CpuidTotal(), 0u);
}

// Whatever the maxima say, the dump holds what the detection pass reads, so
// that its replay detects the same processor: an extended maximum beyond
// the bound still has the pass read 0x80000001 to 0x80000004 of a vendor it
// asks, and a replay of the dump must find them.
TEST(DumpHoldsWhatThePassReads, EvenWhereTheWalkStops) {
  const struct {
    const char* name;
    const char* vendor;
    uint32_t extendedMaximum;
    std::vector<uint32_t> extendedLeaves;  // the extended leaves dumped
  } cases[] = {
      // name                                             vendor          0x80000000 EAX  extended leaves dumped
      {"AMD with an extended maximum beyond the bound",   "AuthenticAMD", 0x90000000,     {kExtendedBase, 0x80000001, 0x80000002, 0x80000003, 0x80000004}},
      {"AMD with an extended maximum of 0x80010000",      "AuthenticAMD", 0x80010000,     {kExtendedBase, 0x80000001, 0x80000002, 0x80000003, 0x80000004}},
      {"Intel's extended leaves are not read by the pass", "GenuineIntel", 0x90000000,     {kExtendedBase}},
      {"AMD within the bound: the walk alone",            "AuthenticAMD", 0x80000002,     {kExtendedBase, 0x80000001, 0x80000002}},
  };
  for (const auto& c : cases) {
    SimulatedMachine machine;
    machine.SetVendor(c.vendor, 1);
    machine.SetLeaf(1, 0x00100F22, 0, 0, 0x178BFBFF);
    machine.SetLeaf(kExtendedBase, c.extendedMaximum, 0, 0, 0);
    machine.SetLeaf(0x80000001, 0x00100F22, 0, 0, 0xEFD3FBFF);
    machine.SetBrand("AMD Phenom(tm) 9550 Quad-Core Processor");
    const Lines lines = LinesOfDump(machine);
    std::vector<uint32_t> extended;
    uint32_t previous = 0;
    bool ascending = true;
    for (const CpuidEntry& line : lines) {
      ascending = ascending && line.leaf >= previous;
      previous = line.leaf;
      if (line.leaf >= kExtendedBase) extended.push_back(line.leaf);
    }
    EXPECT_EQ(extended, c.extendedLeaves) << c.name;
    EXPECT_TRUE(ascending) << c.name;
    for (const CpuidEntry& line : lines) {
      if (line.leaf == 0x80000001) {
        EXPECT_EQ(line.registers.edx, 0xEFD3FBFFu) << c.name;
      }
    }
  }
}

TEST(DumpFormat, LinesAreThoseOfCpuidRaw) {
  Array<CpuidEntry> lines;
  lines.Append({0x00000001, 0x00, {0x00a00f11, 0x04100800, 0xfffa3203, 0x178bfbfd}});
  lines.Append({0x8000001D, 0x03, {0x00038163, 0x03C0003F, 0x00007FFF, 0x00000001}});
  lines.Append({0x0000000D, 0x3E, {0xFFFFFFFF, 0, 0, 0}});
  lines.Append({0x00000004, 0x123, {0, 0, 0, 0}});  // a sub-leaf past two digits keeps them all
  TextBuffer text;
  AppendLines(text, lines);
  EXPECT_EQ(std::string(text.c_str()),
            "   0x00000001 0x00: eax=0x00a00f11 ebx=0x04100800 ecx=0xfffa3203 edx=0x178bfbfd\n"
            "   0x8000001d 0x03: eax=0x00038163 ebx=0x03c0003f ecx=0x00007fff edx=0x00000001\n"
            "   0x0000000d 0x3e: eax=0xffffffff ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
            "   0x00000004 0x123: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n");
}

// The reader gets back every leaf's sub-leaf 0, the sub-leaves and leaf 2's executions.
TEST(DumpRoundTrip, TheReaderTakesBackWhatTheProcessorAnswered) {
  const std::map<LeafAndSub, CpuidRegisters> answers = {
      {{0x00, 0}, {0x0000000B, 0x756E6547, 0x6C65746E, 0x49656E69}},
      {{0x01, 0}, {0x000006F6, 0x00020800, 0x0000E3BD, 0xBFEBFBFF}},
      {{0x04, 0}, {0x04000121, 0x01C0003F, 0x0000003F, 0x00000001}},
      {{0x04, 1}, {0x04000143, 0x03C0003F, 0x00000FFF, 0x00000001}},
      {{0x0B, 0}, {0x00000001, 0x00000002, 0x00000100, 0x00000000}},
      {{0x0B, 1}, {0x00000004, 0x00000004, 0x00000201, 0x00000000}},
      {{kExtendedBase, 0}, {0x80000004, 0, 0, 0}},
      {{0x80000002, 0}, {0x65746E49, 0x2952286C, 0x726F4320, 0x4D542865}},
  };
  const std::vector<CpuidRegisters> descriptorExecutions = {{0x05B0B102, 0x005657F0, 0, 0x2CB43049},
                                                            {0x00000000, 0, 0, 0x00000040}};
  SimulatedMachine machine;
  for (const auto& [key, registers] : answers) machine.SetSubLeaf(key.first, key.second, registers);
  machine.subLeaves[{2, 0}] = descriptorExecutions;
  TextBuffer text;
  ASSERT_TRUE(AppendDump(text, machine, 0));

  CpuidDump dump;
  DumpError error;
  ASSERT_TRUE(ParseCpuidDump(text, dump, error)) << error.line << ": " << error.message.c_str();
  EXPECT_EQ(dump.format, &kCpuidRawReader);
  // Every leaf's sub-leaf 0, and the sub-leaves the walk wrote.
  std::map<LeafAndSub, std::vector<CpuidRegisters>> expected;
  auto answerOf = [&answers](uint32_t leaf, uint32_t sub) {
    auto found = answers.find({leaf, sub});
    return found == answers.end() ? CpuidRegisters{} : found->second;
  };
  for (uint32_t leaf = 0; leaf <= 0x0B; ++leaf) expected[{leaf, 0}] = {answerOf(leaf, 0)};
  expected[{2, 0}] = descriptorExecutions;
  expected[{0x04, 1}] = {answerOf(0x04, 1)};
  expected[{0x04, 2}] = {CpuidRegisters{}};  // the null cache that ends the walk
  expected[{0x0B, 1}] = {answerOf(0x0B, 1)};
  expected[{0x0B, 2}] = {CpuidRegisters{}};  // level type 0
  for (uint32_t leaf = kExtendedBase; leaf <= 0x80000004; ++leaf) expected[{leaf, 0}] = {answerOf(leaf, 0)};
  std::map<LeafAndSub, std::vector<CpuidRegisters>> found;
  for (const CpuidEntry& entry : dump.entries) found[{entry.leaf, entry.subLeaf}].push_back(entry.registers);
  EXPECT_EQ(found, expected);
}

// This processor: the sub-leaf reaches ECX. Leaves 0xB and 0x1F echo it in
// ECX bits 7-0, and their sub-leaves differ.
TEST(ThisProcessorDump, TheSubLeafReachesTheInstruction) {
  ASSERT_TRUE(realCpuid.IdBitChangeable());
  const CpuidRegisters leaf0 = x86::Cpuid(0, 0);
  EXPECT_EQ(realCpuid.Cpuid(0, 0), leaf0);

  const Lines lines = LinesOfDump(realCpuid);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().registers, leaf0);
  uint32_t topologyLines = 0;
  for (const CpuidEntry& line : lines) {
    if ((line.leaf == 0x0B || line.leaf == 0x1F) && (line.registers.ecx & 0xFF00) != 0) {
      EXPECT_EQ(line.registers.ecx & 0xFF, line.subLeaf) << std::hex << "leaf 0x" << line.leaf;
      ++topologyLines;
    }
  }
  if (topologyLines < 2) GTEST_SKIP() << "this processor reports no topology leaf with two levels";
}

}  // namespace
}  // namespace tarnel
