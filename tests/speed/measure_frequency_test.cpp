// MeasureFrequency's choice of method, and MeasureByLoopTiming, on the
// simulated machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "simulated_test.h"
#include "speed/measure.h"
#include "speed_scripts.h"

namespace tarnel {
namespace {

constexpr FreqInfo kZero = {0, 0, 0, 0};
constexpr uint32_t kAllButTimeStamp = ~kTimeStampFeature;
const std::vector<uint32_t> kTenRunsOf1000 = std::vector<uint32_t>(10, 1000);

class MeasureFrequencyTest : public SimulatedTest {
 protected:
  void SetUp() override {
    SimulatedTest::SetUp();
    machine.counterFrequency = kOneMegahertz;
    UseFallbackSteps(machine);
  }
};

// --- the choice of method ---------------------------------------------------

class TimeStampForEveryFamilyTest : public MeasureFrequencyTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TimeStampForEveryFamilyTest, TimeStampBitSelectsTheTimeStampMethod) {
  TimeStampScript(machine).TrialsWithResults({448, 448, 448});

  const FreqInfo f = MeasureFrequency(machine, machine, GetParam(), kTimeStampFeature);

  EXPECT_EQ(f, (FreqInfo{3 * 448000, 3000, 448, 448}));
  EXPECT_EQ(machine.priorityReads, 3u) << "time-stamp trials";
  EXPECT_EQ(machine.timingLoops, 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, TimeStampForEveryFamilyTest, ::testing::Range(0u, 16u));

TEST_F(MeasureFrequencyTest, OtherFeatureBitsDoNotSelectTheTimeStampMethod) {
  ScriptLoopRuns(machine, kTenRunsOf1000);
  const FreqInfo f = MeasureFrequency(machine, machine, 6, kAllButTimeStamp);
  EXPECT_EQ(f, (FreqInfo{152000, 1000, 152, 152}));
  EXPECT_EQ(machine.timingLoops, 10u);
  EXPECT_EQ(machine.priorityReads, 0u);
}

// Without a time-stamp counter: the family's clocks per iteration times 4000
// iterations, or nothing for a family the table does not cover.
struct LoopFamilyCase {
  uint32_t family;
  uint32_t cycles;  // 0: nothing is measured
};

void PrintTo(const LoopFamilyCase& c, std::ostream* os) { *os << "family " << c.family; }

class LoopTimingFamilyTest : public MeasureFrequencyTest, public ::testing::WithParamInterface<LoopFamilyCase> {};

TEST_P(LoopTimingFamilyTest, PassesTheFamilysLoopClocks) {
  const LoopFamilyCase& c = GetParam();
  ScriptLoopRuns(machine, kTenRunsOf1000);  // the loop takes 1000 microseconds

  const FreqInfo f = MeasureFrequency(machine, machine, c.family, 0);

  if (c.cycles == 0) {
    EXPECT_EQ(f, kZero);
    EXPECT_EQ(machine.timingLoops, 0u);
  } else {
    EXPECT_EQ(f, (FreqInfo{c.cycles, 1000, c.cycles / 1000, c.cycles / 1000}));
    EXPECT_EQ(machine.timingLoops, 10u);
  }
  EXPECT_EQ(machine.priorityReads, 0u) << "loop timing leaves the priority alone";
}

INSTANTIATE_TEST_SUITE_P(
    Families, LoopTimingFamilyTest,
    ::testing::Values(
        // family  whole-loop cycles
        LoopFamilyCase{0,  0},
        LoopFamilyCase{1,  0},
        LoopFamilyCase{2,  0},
        LoopFamilyCase{3,  460000},
        LoopFamilyCase{4,  188000},
        LoopFamilyCase{5,  172000},
        LoopFamilyCase{6,  152000},
        LoopFamilyCase{7,  152000},
        LoopFamilyCase{8,  152000},
        LoopFamilyCase{9,  152000},
        LoopFamilyCase{10, 152000},
        LoopFamilyCase{11, 152000},
        // Beyond the table: nothing can be measured.
        LoopFamilyCase{12, 0},
        LoopFamilyCase{13, 0},
        LoopFamilyCase{14, 0},
        LoopFamilyCase{15, 0}));

TEST_F(MeasureFrequencyTest, FamiliesBelowThreeWithoutTimeStampDoNotTouchTheCounter) {
  for (uint32_t family : {0u, 1u, 2u}) {
    EXPECT_EQ(MeasureFrequency(machine, machine, family, kAllButTimeStamp), kZero) << "family " << family;
  }
  EXPECT_EQ(machine.frequencyQueries, 0u);
  EXPECT_EQ(machine.counterReads, 0u);
  EXPECT_EQ(machine.timingLoops, 0u);
}

// --- loop timing --------------------------------------------------------------------

TEST_F(MeasureFrequencyTest, LoopTimingWorkedExample) {
  // 3,000,000 counts a second, family 4, fastest run 6,797 ticks:
  // 2,265.67 microseconds round to 2,266; 188,000 / 2,266 = 82.97, so 82 and 83.
  machine.counterFrequency = 3000000;
  ScriptLoopRuns(machine, {7000, 6900, 6797, 6800, 9000, 6798, 7100, 12000, 6850, 6999});

  const FreqInfo f = MeasureFrequency(machine, machine, 4, 0);

  EXPECT_EQ(f, (FreqInfo{188000, 2266, 82, 83}));
  EXPECT_EQ(machine.timingLoops, 10u);
  EXPECT_EQ(machine.counterReads, 20u) << "two readings around each of the 10 runs";
  EXPECT_TRUE(machine.counterScript.empty());
}

// The fastest of the 10 runs counts, wherever it lies among them.
struct FastestRunCase {
  const char* label;
  std::vector<uint32_t> elapsed;
  uint64_t firstStart;
};

void PrintTo(const FastestRunCase& c, std::ostream* os) { *os << c.label; }

class FastestRunTest : public MeasureFrequencyTest, public ::testing::WithParamInterface<FastestRunCase> {};

TEST_P(FastestRunTest, KeepsTheFastestOfTenRuns) {
  const FastestRunCase& c = GetParam();
  ScriptLoopRuns(machine, c.elapsed, c.firstStart);
  // At 1 MHz the fastest run of 1,500 ticks is 1,500 microseconds (1,501 would be 1,501).
  EXPECT_EQ(MeasureByLoopTiming(machine, 188000), (FreqInfo{188000, 1500, 125, 125}));
  EXPECT_EQ(machine.timingLoops, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FastestRunTest,
    ::testing::Values(
        FastestRunCase{"First", {1500, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700}, 0x5000},
        FastestRunCase{"Last", {1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1500}, 0x5000},
        FastestRunCase{"AmongNearMisses", {9000, 1650, 1501, 1500, 1501, 5000, 1700, 1502, 1800, 1500}, 0x5000},
        // The first run starts 0x500 below a multiple of 2^32, so the low word
        // of the counter wraps inside the fastest run.
        FastestRunCase{"CounterWrapsInsideTheFastestRun",
                       {1500, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700, 1700}, 0x00000003FFFFFB00ull}),
    [](const ::testing::TestParamInfo<FastestRunCase>& p) { return p.param.label; });

// The two roundings: microseconds to nearest, then the frequency to nearest,
// each up only when the remainder exceeds half the divisor rounded down.
struct LoopRoundingCase {
  const char* label;
  uint64_t frequency;
  uint32_t fastest;  // ticks
  uint32_t cycles;
  FreqInfo expected;
};

void PrintTo(const LoopRoundingCase& c, std::ostream* os) { *os << c.label; }

class LoopRoundingTest : public MeasureFrequencyTest, public ::testing::WithParamInterface<LoopRoundingCase> {};

TEST_P(LoopRoundingTest, RoundsUpOnlyPastTheHalf) {
  const LoopRoundingCase& c = GetParam();
  machine.counterFrequency = c.frequency;
  ScriptLoopRuns(machine, std::vector<uint32_t>(10, c.fastest));
  EXPECT_EQ(MeasureByLoopTiming(machine, c.cycles), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Roundings, LoopRoundingTest,
    ::testing::Values(
        // 2,001 ticks at 2 MHz: 1,000.5 microseconds, an exact half, round down.
        LoopRoundingCase{"MicrosecondsExactHalfDown", 2000000, 2001, 188000, {188000, 1000, 188, 188}},
        // 2,002 ticks at 3 MHz: 667.33 microseconds round down ...
        LoopRoundingCase{"MicrosecondsBelowHalfDown", 3000000, 2002, 188000, {188000, 667, 281, 282}},
        // ... 2,003 ticks: 667.67 round up.
        LoopRoundingCase{"MicrosecondsAboveHalfUp", 3000000, 2003, 188000, {188000, 668, 281, 281}},
        // 188,000 / 8,000 = 23.5: an exact half, round down.
        LoopRoundingCase{"FrequencyExactHalfDown", 1000000, 8000, 188000, {188000, 8000, 23, 23}},
        // 188,000 / 7,999 = 23.503: up.
        LoopRoundingCase{"FrequencyAboveHalfUp", 1000000, 7999, 188000, {188000, 7999, 23, 24}},
        // 50,000 ticks x 100,000 exceeds 2^32: at 10 MHz still 5,000 microseconds
        // (wrapped in 32 bits it would read as 705).
        LoopRoundingCase{"FiftyThousandTickRun", kTenMegahertz, 50000, 188000, {188000, 5000, 37, 38}},
        // The highest frequency 32 bits hold: F / 10 = 429,496,729.
        LoopRoundingCase{"FrequencyOf2To32Less1", 0xFFFFFFFFu, 42950, 188000, {188000, 10, 18800, 18800}}),
    [](const ::testing::TestParamInfo<LoopRoundingCase>& p) { return p.param.label; });

// --- what cannot be measured ---------------------------------------------------------

TEST_F(MeasureFrequencyTest, LoopTimingWithFailingFrequencyQueryGivesZeroOnce) {
  machine.counterFrequency.reset();
  EXPECT_EQ(MeasureFrequency(machine, machine, 4, 0), kZero);
  EXPECT_EQ(machine.frequencyQueries, 1u) << "no retry";
  EXPECT_EQ(machine.timingLoops, 0u);
}

struct UnmeasurableCase {
  const char* label;
  uint64_t frequency;
  std::vector<uint32_t> elapsed;
};

void PrintTo(const UnmeasurableCase& c, std::ostream* os) { *os << c.label; }

class UnmeasurableLoopTest : public MeasureFrequencyTest, public ::testing::WithParamInterface<UnmeasurableCase> {};

TEST_P(UnmeasurableLoopTest, GivesZero) {
  const UnmeasurableCase& c = GetParam();
  machine.counterFrequency = c.frequency;
  ScriptLoopRuns(machine, c.elapsed);
  EXPECT_EQ(MeasureByLoopTiming(machine, 188000), kZero);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, UnmeasurableLoopTest,
    ::testing::Values(
        // Below 10 counts a second F / 10 is 0, a divisor.
        UnmeasurableCase{"NineCountsASecond", 9, kTenRunsOf1000},
        // 2^32 counts a second or more do not fit 32 bits: nothing is measured.
        UnmeasurableCase{"FrequencyOf2To32", uint64_t{1} << 32, kTenRunsOf1000},
        UnmeasurableCase{"FrequencyJustAbove32Bits", (uint64_t{1} << 32) + 3000000, std::vector<uint32_t>(10, 6797)},
        // A TSC-based counter at 4.5 GHz: its low word alone is 205 MHz.
        UnmeasurableCase{"CounterAt4Point5Gigahertz", 4500000000u, std::vector<uint32_t>(10, 45000)},
        // A counter that did not advance during one run: 0 microseconds.
        UnmeasurableCase{"CounterStillDuringARun", kOneMegahertz,
                         {1000, 1000, 1000, 0, 1000, 1000, 1000, 1000, 1000, 1000}},
        // At 4 GHz a 1-tick run is 0.00025 microseconds: rounds to 0.
        UnmeasurableCase{"RunRoundingToZeroMicroseconds", 4000000000u, std::vector<uint32_t>(10, 1)}),
    [](const ::testing::TestParamInfo<UnmeasurableCase>& p) { return p.param.label; });

}  // namespace
}  // namespace tarnel
