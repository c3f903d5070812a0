// Sixty-four threads make their first export calls at once, released by a
// barrier, neighbouring threads through different exports; repeated many
// times. Every thread must see the same complete values, and the detection
// pass must run once. Run under ThreadSanitizer in CI, where a data race
// fails the test too.
//
// Three forms: in this process on a simulated processor, where every CPUID
// execution is counted; and in many fresh processes on the real processor,
// once through the shipped shared library loaded with dlopen and once with
// the real machine behind a CPUID counter.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "race_linked.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

constexpr int kThreads = 64;
constexpr int kRounds = 60;
constexpr int kFreshProcesses = 20;

const race::Exports kLinkedExports = race::LinkedExports();

class FirstCallStressTest : public ExportsTest {
 protected:
  // A processor whose pass has plenty to do, so that threads overlap inside
  // it: extended leaves, a brand string, three leaf-2 executions; an
  // OverDrive with MMX, so the name gets both suffixes; a recorded speed.
  void SetUpProcessor() {
    machine.SetVendor("AuthenticAMD", 2);
    machine.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
    machine.SetLeaf(0x80000001, 0, 0, 0, 0x80800000);
    machine.SetBrand("AMD-K6(tm)-III Processor");
    machine.SetLeaf(1, 0x1591, 0, 0, 0x008021BF);
    machine.cpuid[2] = {{0x00000103, 0, 0, 0x0C040843}, {0x00000003, 0x40, 0, 0}, {0x00000003, 0, 0x41, 0}};
    machine.registryKeyPresent = true;
    machine.registryValues["~MHz"] = {0xC2, 0x01, 0, 0};  // 450
  }
};

TEST_F(FirstCallStressTest, OnePassAndTheSameValuesInEveryThread) {
  SetUpProcessor();
  // The reference: one thread alone, on a fresh record.
  const race::Seen alone = race::ReadEverything(kLinkedExports);
  ASSERT_STREQ(alone.Vendor(), "AuthenticAMD");
  ASSERT_STREQ(alone.Name(), "AMD-K6(tm)-III Processor Overdrive (MMX)");
  ASSERT_STREQ(alone.texts[kNameRow][0], "AMD-K6(tm)-III Processor");
  ASSERT_EQ(alone.Number(kSignatureRow), 0x1591u);
  ASSERT_EQ(alone.Number(k3DNowRow), 0x80000000u);
  ASSERT_EQ(alone.Speed(), 450);

  for (int round = 0; round < kRounds; ++round) {
    ForgetProcessState();
    machine.ClearCounts();
    const std::vector<race::Seen> seen = race::Race(kLinkedExports, kThreads);
    ASSERT_EQ(machine.CpuidCount(0), 1u) << "round " << round << ": the pass ran more than once";
    ASSERT_EQ(machine.CpuidCount(2), 3u) << "round " << round;
    ASSERT_EQ(machine.idTests, 1u) << "round " << round;
    for (size_t t = 0; t < seen.size(); ++t) {
      ASSERT_TRUE(seen[t] == alone) << "round " << round << ", thread " << t << " saw vendor '" << seen[t].Vendor()
                                    << "', name '" << seen[t].Name() << "', speed " << seen[t].Speed();
    }
  }
}

// Runs `program` in fresh processes; each must pass its own checks, and all
// must report the same values.
void RaceInFreshProcesses(const std::string& program, const std::vector<std::string>& arguments) {
  std::string firstValues;
  for (int p = 0; p < kFreshProcesses; ++p) {
    const ChildResult child = RunChildProgram(program, arguments);
    ASSERT_TRUE(child.started) << program;
    ASSERT_EQ(child.exitStatus, 0) << "process " << p << ":\n" << child.output;
    const std::string values = LineStartingWith(child.output, "values:");
    ASSERT_FALSE(values.empty()) << child.output;
    if (p == 0) firstValues = values;
    EXPECT_EQ(values, firstValues) << "process " << p;
  }
}

TEST(FreshProcessRaceTest, SharedLibraryGivesEveryThreadTheSameValues) {
  RaceInFreshProcesses(TARNEL_RACE_LIBRARY, {TARNEL_SHARED_LIBRARY, std::to_string(kThreads)});
}

TEST(FreshProcessRaceTest, RealProcessorIsExaminedOnce) {
  RaceInFreshProcesses(TARNEL_RACE_COUNTED, {std::to_string(kThreads)});
}

}  // namespace
}  // namespace tarnel
